/*
 * Serves files from one configured folder by bare name. The constructor fixes the folder's
 * canonical path once, and Locate admits only names that resolve to a regular file lying directly
 * inside that folder. ContentType picks the header type from the name's ending alone.
 */
#include "DownloadFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

TDownloadFolder::TDownloadFolder(const QString& AFolder) {
  // Qt gives an empty canonical path for a folder that does not exist, so a missing folder leaves
  // the object unconfigured and every Locate fails.
  if (!AFolder.isEmpty()) fFolder = QFileInfo(AFolder).canonicalFilePath();
}

std::optional<QString> TDownloadFolder::Locate(const QString& AName) const {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,200}$"));
  if (fFolder.isEmpty() || !plainName.match(AName).hasMatch()) return std::nullopt;
  const QFileInfo info(QDir(fFolder).filePath(AName));
  if (!info.exists() || !info.isFile()) return std::nullopt;
  const QString canonical = info.canonicalFilePath();
  // The canonical path resolves links, so a link inside the folder that points anywhere else ends
  // up in another directory and is refused.
  if (QFileInfo(canonical).absolutePath() != fFolder) return std::nullopt;
  return canonical;
}

QString TDownloadFolder::ContentType(const QString& AName) {
  if (AName.endsWith(QLatin1String(".chk"), Qt::CaseInsensitive) ||
      AName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
    return QStringLiteral("text/plain");
  return QStringLiteral("application/octet-stream");
}
