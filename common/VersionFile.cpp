/*
 * Reads and interprets version files, and compares and checksums modules. ReadVersionFile loads
 * the bytes and hands them to ParseVersionFile, which splits the decoded lines into version,
 * checksum and two note blocks. CompareVersions first normalises both texts through VersionParts,
 * then compares them part by part. FileMD5 hashes a file as it is read.
 */
#include "VersionFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <algorithm>

#include "CalveroError.h"
#include "Settings.h"
#include "TextFile.h"

bool ReadVersionFile(const QString& AFileName, QString& AVersion, QString& AChecksum,
                     QString& ANotes) {
  QByteArray data;
  // A read failure raises, and is turned into false here.
  try {
    data = ReadFileBytes(AFileName);
  } catch (const std::exception&) {
    return false;
  }
  return ParseVersionFile(data, AVersion, AChecksum, ANotes);
}

bool ParseVersionFile(const QByteArray& AData, QString& AVersion, QString& AChecksum,
                      QString& ANotes) {
  const QStringList lines = DecodeTextLines(AData, TTextEncoding::System);
  // With fewer than three lines, false is returned and the outputs are left untouched.
  if (lines.size() < 3) return false;
  AVersion = lines[0];
  AChecksum = lines[1];
  const QString separator = lines[2];
  QStringList english;
  QStringList german;
  int i = 3;
  for (; i < lines.size() && lines[i] != separator; ++i) english << lines[i];
  // ++i steps over the second separator; when the first loop reached the end, i is past the size
  // and nothing is added.
  for (++i; i < lines.size(); ++i) german << lines[i];
  ANotes = GetLangText(english.join(QStringLiteral("\r\n")), german.join(QStringLiteral("\r\n")));
  return true;
}

namespace {
// The dotted parts of a version as numbers without leading zeros; empty when
// the text is not a dotted number.
std::optional<QList<QStringView>> VersionParts(const QString& AVersion) {
  QList<QStringView> parts;
  // A doubled, leading or trailing dot gives an empty part and rejects the text, as does an empty
  // text.
  for (QStringView part : QStringView(AVersion).split(QLatin1Char('.'))) {
    if (part.isEmpty()) return std::nullopt;
    for (QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    while (part.size() > 1 && part.front() == QLatin1Char('0')) part = part.mid(1);
    parts << part;
  }
  return parts;
}
}  // namespace

std::optional<int> CompareVersions(const QString& ALeft, const QString& ARight) {
  const auto left = VersionParts(ALeft);
  const auto right = VersionParts(ARight);
  if (!left || !right) return std::nullopt;
  static const QStringView zero = u"0";
  for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
    const QStringView a = i < left->size() ? left->at(i) : zero;
    const QStringView b = i < right->size() ? right->at(i) : zero;
    // Numbers of any length: the longer one is larger, else the digits decide.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // The parts are equally long here, so comparing the digits as text orders them as numbers. For
    // "4.10" against "4.9", the second parts differ in length (2 against 1), so the result is 1.
    if (const int digits = a.compare(b); digits != 0) return digits < 0 ? -1 : 1;
  }
  return 0;
}

QString FileMD5(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QCryptographicHash hash(QCryptographicHash::Md5);
  // Reads the file to its end; a read error gives an empty result.
  if (!hash.addData(&file)) return QString();
  return QString::fromLatin1(hash.result().toHex().toUpper());
}
