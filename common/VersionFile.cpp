#include "VersionFile.h"

#include <QCryptographicHash>
#include <QFile>

#include "CalveroError.h"
#include "Settings.h"
#include "TextFile.h"

bool ReadVersionFile(const QString& AFileName, QString& AVersion, QString& AChecksum,
                     QString& ANotes) {
  QStringList lines;
  try {
    lines = ReadTextLines(AFileName, TTextEncoding::System);
  } catch (const std::exception&) {
    return false;
  }
  if (lines.size() < 3) return false;
  AVersion = lines[0];
  AChecksum = lines[1];
  const QString separator = lines[2];
  QStringList english;
  QStringList german;
  int i = 3;
  for (; i < lines.size() && lines[i] != separator; ++i) english << lines[i];
  for (++i; i < lines.size(); ++i) german << lines[i];
  ANotes = GetLangText(english.join(QStringLiteral("\r\n")), german.join(QStringLiteral("\r\n")));
  return true;
}

QString FileMD5(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(QCryptographicHash::Md5);
  if (!hash.addData(&file)) return QString();
  return QString::fromLatin1(hash.result().toHex().toUpper());
}
