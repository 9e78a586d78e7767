#include "AnswerSpool.h"

#include "CalveroError.h"

void TAnswerSpool::Line(const QString& AText) {
  QByteArray bytes = AText.toUtf8();
  bytes += "\r\n";
  if (!fFile && fMemory.size() + bytes.size() > fLimit) {
    fFile = std::make_unique<QTemporaryFile>();
    if (!fFile->open() || fFile->write(fMemory) != fMemory.size())
      throw ECalveroError(QStringLiteral("Cannot write a temporary file for the answer"));
    fMemory = QByteArray();
  }
  if (fFile) {
    if (fFile->write(bytes) != bytes.size())
      throw ECalveroError(QStringLiteral("Cannot write a temporary file for the answer"));
  } else {
    fMemory += bytes;
  }
  fSize += bytes.size();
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
