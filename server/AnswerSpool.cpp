/*
 * Collects an answer body line by line, each line ending in CR LF. Line encodes text to UTF-8, and
 * Utf8Line copies bytes that are already UTF-8. In memory mode both go through Grown, which moves
 * the whole buffer to a temporary file once it passes the limit; in file mode they go through
 * Write. fSize counts the bytes in either mode, so Size and Read cover the complete body, and
 * Clear returns the spool to memory mode.
 */
#include "AnswerSpool.h"

#include <algorithm>

#include "CalveroError.h"

namespace {
// Appends the UTF-8 of AText and CR LF to ABuffer, without a copy in between.
// A text with surrogates goes through QString::toUtf8, which writes a lone one
// otherwise than the encoder.
void AppendLine(QStringEncoder& AEncoder, QByteArray& ABuffer, QStringView AText) {
  if (std::any_of(AText.begin(), AText.end(), [](QChar c) { return c.isSurrogate(); })) {
    ABuffer += AText.toUtf8();
    ABuffer += "\r\n";
    return;
  }
  const qsizetype start = ABuffer.size();
  // Reserves the encoder's worst case plus two bytes for CR LF, encodes in place, then cuts the
  // buffer back to where the encoder stopped.
  ABuffer.resize(start + AEncoder.requiredSpace(AText.size()) + 2);
  char* end = AEncoder.appendToBuffer(ABuffer.data() + start, AText);
  *end++ = '\r';
  *end++ = '\n';
  ABuffer.truncate(end - ABuffer.constData());
}
}  // namespace

void TAnswerSpool::Line(QStringView AText) {
  if (!fFile) {
    const qsizetype before = fMemory.size();
    AppendLine(fEncoder, fMemory, AText);
    Grown(fMemory.size() - before);
    return;
  }
  fLine.truncate(0);
  AppendLine(fEncoder, fLine, AText);
  Write(fLine);
}

void TAnswerSpool::Utf8Line(QByteArrayView AText) {
  QByteArray& buffer = fFile ? fLine : fMemory;
  if (fFile) fLine.truncate(0);
  const qsizetype start = buffer.size();
  buffer.resize(start + AText.size() + 2);
  char* to = std::copy(AText.begin(), AText.end(), buffer.data() + start);
  to[0] = '\r';
  to[1] = '\n';
  if (fFile)
    Write(fLine);
  else
    Grown(AText.size() + 2);
}

void TAnswerSpool::Grown(qsizetype AAdded) {
  fSize += AAdded;
  // The line that carries the buffer past the limit moves to the file together with everything
  // before it. After that fFile is set, and every later line takes the Write path.
  if (fMemory.size() <= fLimit) return;
  // Beyond the limit everything moves to the file.
  fFile = std::make_unique<QTemporaryFile>();
  if (!fFile->open() || fFile->write(fMemory) != fMemory.size())
    throw ECalveroError(QStringLiteral("Cannot write a temporary file for the answer"));
  fMemory = QByteArray();
}

void TAnswerSpool::Write(const QByteArray& ALine) {
  if (fFile->write(ALine) != ALine.size())
    throw ECalveroError(QStringLiteral("Cannot write a temporary file for the answer"));
  fSize += ALine.size();
}

QByteArray TAnswerSpool::Read(qint64 AOffset, qint64 ALength) {
  if (!fFile) return fMemory.mid(AOffset, ALength);
  if (!fFile->seek(AOffset)) return {};
  return fFile->read(ALength);
}

void TAnswerSpool::Clear() {
  fFile.reset();
  fMemory = QByteArray();
  fSize = 0;
}
