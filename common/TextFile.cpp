/*
 * Reads and writes text files as lists of lines ending in CRLF, with a UTF-8 byte-order mark
 * written whenever UTF-8 is chosen. Reading runs ReadFileBytes and then DecodeText, which picks
 * the encoding from a byte-order mark or the given default and splits the text with
 * SplitLineViews. WriteFileBytes writes through QSaveFile, TTextLineWriter encodes and writes in
 * blocks, and AppendTextLine adds one line to a log. Failures raise EInOutError, except in
 * AppendTextLine, which returns false.
 */
#include "TextFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

#include "CalveroError.h"

namespace {
QStringConverter::Encoding ToQt(TTextEncoding AEncoding) {
  return AEncoding == TTextEncoding::Utf8 ? QStringConverter::Utf8 : QStringConverter::System;
}
}  // namespace

// CR, LF and CRLF each end a line, and AAllEnded stays true only when every line, the last
// included, ended in CRLF. For a CR LF b LF c the views are a, b and c with AAllEnded false; an
// empty text gives no lines and true. The views point into AText, which must outlive them.
QList<QStringView> SplitLineViews(QStringView AText, bool& AAllEnded) {
  QList<QStringView> lines;
  AAllEnded = true;
  const qsizetype length = AText.size();
  // The next CR and LF are each looked for once (a vectorised search), not
  // character by character.
  qsizetype cr = AText.indexOf(u'\r'), lf = AText.indexOf(u'\n');
  qsizetype start = 0;
  while (cr >= 0 || lf >= 0) {
    const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
    lines.append(AText.mid(start, end - start));
    // CR directly followed by LF is one line end, and both positions are searched again from after
    // the LF.
    if (end == cr && lf == cr + 1) {
      start = lf + 1;
      cr = AText.indexOf(u'\r', start);
      lf = AText.indexOf(u'\n', start);
      continue;
    }
    AAllEnded = false;
    start = end + 1;
    // Only the position just used is searched again; the other one already lies beyond it.
    if (end == cr)
      cr = AText.indexOf(u'\r', start);
    else
      lf = AText.indexOf(u'\n', start);
  }
  if (start < length) {
    lines.append(AText.mid(start));
    AAllEnded = false;
  }
  return lines;
}

QStringList SplitLines(const QString& AText) {
  bool allEnded = false;
  QStringList lines;
  for (const QStringView line : SplitLineViews(AText, allEnded)) lines.append(line.toString());
  return lines;
}

QStringList ReadTextLines(const QString& AFileName, TTextEncoding ADefault) {
  return DecodeTextLines(ReadFileBytes(AFileName), ADefault);
}

QByteArray ReadFileBytes(const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EInOutError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EInOutError(
        QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
  return data;
}

QStringList DecodeTextLines(const QByteArray& AData, TTextEncoding ADefault) {
  QList<QStringView> views;
  bool roundTrip = false;
  // text is held here because the views point into it until they are copied.
  const QString text = DecodeText(AData, ADefault, views, roundTrip);
  QStringList lines;
  lines.reserve(views.size());
  for (const QStringView line : views) lines.append(line.toString());
  return lines;
}

QString DecodeText(const QByteArray& AData, TTextEncoding ADefault, QList<QStringView>& ALines,
                   bool& ARoundTrip) {
  QStringConverter::Encoding encoding = ToQt(ADefault);
  auto bom = QStringConverter::encodingForData(AData);
  qsizetype skip = 0;
  if (bom) {
    encoding = *bom;
    // The four-byte UTF-32 little-endian mark is tested before the two-byte mark it begins with.
    // The big-endian mark is built with an explicit length because its leading NUL bytes would
    // otherwise end the C string.
    if (AData.startsWith("\xEF\xBB\xBF"))
      skip = 3;
    else if (AData.startsWith("\xFF\xFE\x00\x00") ||
             AData.startsWith(QByteArray("\x00\x00\xFE\xFF", 4)))
      skip = 4;
    else if (AData.startsWith("\xFF\xFE") || AData.startsWith("\xFE\xFF"))
      skip = 2;
  }
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(QByteArrayView(AData.constData() + skip, AData.size() - skip));
  bool allEnded = false;
  ALines = SplitLineViews(text, allEnded);
  // A byte-order mark is written only for UTF-8, and then always. Without a
  // mark the encoding writes CR and LF as those bytes alone, so the line ends
  // of the text are those of the bytes.
  const bool markAsWritten = ADefault == TTextEncoding::Utf8 ? skip == 3 : !bom;
  // True when EncodeTextLines in ADefault would give back the same mark and line ends. A file
  // without a mark read with the UTF-8 default gives false, as does a file with a UTF-8 mark read
  // with the system default.
  ARoundTrip = markAsWritten && !decoder.hasError() && allEnded;
  return text;
}

QByteArray EncodeTextLines(const QStringList& ALines, TTextEncoding AEncoding) {
  QStringEncoder encoder(ToQt(AEncoding));
  QByteArray data;
  // Every line, the last included, gets CRLF, so SplitLineViews reports all lines ended when the
  // bytes are read back.
  if (AEncoding == TTextEncoding::Utf8) data.append("\xEF\xBB\xBF");
  for (const QString& line : ALines) {
    data.append(encoder.encode(line));
    data.append("\r\n");
  }
  return data;
}

void WriteFileBytes(const QString& AFileName, const QByteArray& AData,
                    QFileDevice::Permissions APermissions) {
  QSaveFile file(AFileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EInOutError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
  file.setPermissions(APermissions);
  if (file.write(AData) != AData.size() || !file.commit())
    throw EInOutError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
}

namespace {
// The bytes gathered before a write of the line writer.
constexpr qsizetype LineWriterBlock = 64 * 1024;
}  // namespace

TTextLineWriter::TTextLineWriter(const QString& AFileName, TTextEncoding AEncoding,
                                 QFileDevice::Permissions APermissions, QCryptographicHash* AHash)
    : fFileName(AFileName), fFile(AFileName), fEncoder(ToQt(AEncoding)), fHash(AHash) {
  if (!fFile.open(QIODevice::WriteOnly))
    throw EInOutError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, fFile.errorString()));
  fFile.setPermissions(APermissions);
  fBuffer.reserve(LineWriterBlock + 4096);
  if (AEncoding == TTextEncoding::Utf8) fBuffer.append("\xEF\xBB\xBF");
}

void TTextLineWriter::Add(QStringView ALine) {
  const qsizetype used = fBuffer.size();
  // requiredSpace gives an upper bound for the encoded line, plus two bytes for CRLF; the buffer
  // is then cut back to the bytes actually written.
  fBuffer.resize(used + fEncoder.requiredSpace(ALine.size()) + 2);
  char* end = fEncoder.appendToBuffer(fBuffer.data() + used, ALine);
  *end++ = '\r';
  *end++ = '\n';
  fBuffer.resize(end - fBuffer.constData());
  // Writes come in blocks of at least 64 KiB, except the last one at Commit.
  if (fBuffer.size() >= LineWriterBlock) Flush();
}

void TTextLineWriter::Flush() {
  // The hash receives exactly the bytes written to the file, byte-order mark included.
  if (fHash) fHash->addData(fBuffer);
  if (fFile.write(fBuffer) != fBuffer.size())
    throw EInOutError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(fFileName, fFile.errorString()));
  fBuffer.clear();
}

void TTextLineWriter::Commit() {
  Flush();
  if (!fFile.commit())
    throw EInOutError(
        QStringLiteral("Cannot write file \"%1\". %2").arg(fFileName, fFile.errorString()));
}

void WriteTextLines(const QString& AFileName, const QStringList& ALines, TTextEncoding AEncoding,
                    QFileDevice::Permissions APermissions) {
  TTextLineWriter writer(AFileName, AEncoding, APermissions);
  for (const QString& line : ALines) writer.Add(line);
  writer.Commit();
}

bool AppendTextLine(const QString& AFileName, const QString& ALine, TTextEncoding AEncoding,
                    bool ACreate) {
  // Without ACreate a missing file stays missing and false is returned; failures to open or write
  // also return false instead of throwing.
  if (!ACreate && !QFile::exists(AFileName)) return false;
  QFile file(AFileName);
  // A file created here is private from its first moment.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append, PrivateFilePermissions)) return false;
  QStringEncoder encoder(ToQt(AEncoding));
  QByteArray data = encoder.encode(ALine);
  data.append("\r\n");
  // One write call per line keeps lines of concurrent writers whole.
  bool ok = file.write(data) == data.size();
  file.close();
  return ok;
}
