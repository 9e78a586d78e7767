#pragma once

#include <QByteArray>
#include <QString>
#include <QStringEncoder>
#include <QTemporaryFile>

#include <memory>

// The body of a long answer, written line by line: in memory up to a limit,
// beyond it in a temporary file (removed with the object). So a listing of a
// large folder is complete, and its length known, before the first byte is
// sent, without being held in memory.
class TAnswerSpool {
 public:
  explicit TAnswerSpool(qint64 AMemoryLimit = 1024 * 1024) : fLimit(AMemoryLimit) {}

  // Appends the line as UTF-8 with CR LF. Raises ECalveroError when the
  // temporary file cannot be written.
  void Line(QStringView AText);
  // Appends a line that is UTF-8 already, with CR LF.
  void Utf8Line(QByteArrayView AText);
  qint64 Size() const { return fSize; }
  // Up to ALength bytes from AOffset.
  QByteArray Read(qint64 AOffset, qint64 ALength);
  void Clear();

 private:
  qint64 fLimit;
  qint64 fSize = 0;
  QByteArray fMemory;
  std::unique_ptr<QTemporaryFile> fFile;
  QStringEncoder fEncoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
  QByteArray fLine;  // a line on its way to the file
  // Counts the bytes just added to the memory; beyond the limit moves them to the file.
  void Grown(qsizetype AAdded);
  void Write(const QByteArray& ALine);
};
