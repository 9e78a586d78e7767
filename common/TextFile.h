#pragma once

#include <QCryptographicHash>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>
#include <QStringEncoder>
#include <QStringList>

// Text files of the system: read with byte-order-mark detection, written with
// CR LF line ends.

enum class TTextEncoding {
  System,  // the locale's 8-bit encoding (the "ANSI code page")
  Utf8,
};

// Splits a text into lines: CR LF, LF or a lone CR end a line; a last line
// without line end counts; an empty text has no lines.
QStringList SplitLines(const QString& AText);
// The same lines as views into AText; AAllEnded tells whether every line ends
// with CR LF (no lone CR or LF, no last line without end).
QList<QStringView> SplitLineViews(QStringView AText, bool& AAllEnded);

// Reads the whole file and splits it into lines (CR LF, LF or a lone CR end a
// line; a last line without line end counts). A byte-order mark decides the
// encoding, otherwise ADefault is used. Raises EInOutError when the file
// cannot be opened or read.
QStringList ReadTextLines(const QString& AFileName, TTextEncoding ADefault);
// The two halves of ReadTextLines: the bytes of a file (raises EInOutError),
// and their lines.
QByteArray ReadFileBytes(const QString& AFileName);
QStringList DecodeTextLines(const QByteArray& AData, TTextEncoding ADefault);
// The same without a copy per line: the decoded text, with ALines set to views
// into it (valid as long as the returned text lives). ARoundTrip tells whether
// EncodeTextLines(lines, ADefault) gives back AData byte for byte (the
// byte-order mark as written, nothing the encoding cannot read, every line
// ended by CR LF).
QString DecodeText(const QByteArray& AData, TTextEncoding ADefault, QList<QStringView>& ALines,
                   bool& ARoundTrip);

// Writes the lines, each followed by CR LF, through a temporary file that
// replaces the old one only when everything was written, so that a failure
// never leaves a half-written file. UTF-8 files start with a byte-order mark.
// Raises EInOutError on failure.
void WriteTextLines(const QString& AFileName, const QStringList& ALines, TTextEncoding AEncoding,
                    QFileDevice::Permissions APermissions);
// The bytes that WriteTextLines writes for the lines, and writing bytes
// through a temporary file.
QByteArray EncodeTextLines(const QStringList& ALines, TTextEncoding AEncoding);
void WriteFileBytes(const QString& AFileName, const QByteArray& AData,
                    QFileDevice::Permissions APermissions);

// Writes lines as WriteTextLines does, a block of bytes at a time, so that a
// long file is never held whole: the old file is replaced by Commit, and stays
// as it was when the writer ends without it. AHash, when given, is fed every
// byte written. Raises EInOutError on failure.
class TTextLineWriter {
 public:
  TTextLineWriter(const QString& AFileName, TTextEncoding AEncoding,
                  QFileDevice::Permissions APermissions, QCryptographicHash* AHash = nullptr);
  TTextLineWriter(const TTextLineWriter&) = delete;
  TTextLineWriter& operator=(const TTextLineWriter&) = delete;

  void Add(QStringView ALine);
  // Writes what the lines added so far gave (AHash has then seen all of it).
  void Flush();
  void Commit();

 private:
  QString fFileName;
  QSaveFile fFile;
  QStringEncoder fEncoder;
  QByteArray fBuffer;
  QCryptographicHash* fHash;
};

// Appends one line (CR LF) to the file, creating it (mode 0600) when ACreate
// is true. Returns false on any failure; never raises.
bool AppendTextLine(const QString& AFileName, const QString& ALine, TTextEncoding AEncoding,
                    bool ACreate);

// Permissions of files that hold secrets (settings, connection files): 0600.
inline constexpr QFileDevice::Permissions PrivateFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;
