#include "AppFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString ResolveAppFolder() {
  QString overridden = qEnvironmentVariable("CALVERO_APPFOLDER");
  if (!overridden.isEmpty()) {
    QString path = QDir::cleanPath(QDir(overridden).absolutePath());
    return path + QLatin1Char('/');
  }
  QString base = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  if (base.isEmpty() || !QFileInfo(base).isDir())
    base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir::cleanPath(base) + QStringLiteral("/.Calvero/");
}
}  // namespace

QString AppFolder() {
  return ResolveAppFolder();
}

void InitAppFolder() {
  const QString folder = ResolveAppFolder();
  QDir dir(folder);
  if (dir.exists()) return;
  // One level only, as the folder lives directly in the profile.
  // Created private at once (no moment with the umask's permissions).
  QDir parent(QFileInfo(folder.chopped(1)).absolutePath());
  parent.mkdir(QFileInfo(folder.chopped(1)).fileName(),
               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
