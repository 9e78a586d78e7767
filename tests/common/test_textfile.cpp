/*
 * Checks that TTextLineWriter produces exactly the bytes EncodeTextLines gives for the same lines,
 * in both encodings and with only owner permissions. It also checks that a writer destroyed
 * without Commit leaves the earlier file untouched, and that construction fails with EInOutError
 * when the folder does not exist.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "CalveroError.h"
#include "TextFile.h"

namespace {

QByteArray ReadAll(const QString& AName) {
  QFile f(AName);
  // Returning "(missing)" instead of an empty array means an unopenable file can never pass as an
  // empty expected content.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

TEST(TextLineWriter, WritesTheBytesOfTheWholeTextInEitherEncoding) {
  // Lines over several blocks of the writer, with characters beyond ASCII and
  // empty lines; the byte-order mark of UTF-8 comes once.
  QStringList lines;
  // Every fifth line (i = 0, 5, 10, …) is empty and the others carry a non-ASCII tail, so empty
  // lines and multi-byte characters fall inside and across block boundaries.
  for (int i = 0; i < 9000; ++i)
    lines << (i % 5 ? QStringLiteral("line %1 \u00fc\u20ac").arg(i) : QString());
  for (const TTextEncoding encoding : {TTextEncoding::System, TTextEncoding::Utf8}) {
    QTemporaryDir dir;
    const QString name = dir.filePath("f.txt");
    TTextLineWriter writer(name, encoding, PrivateFilePermissions);
    for (const QString& line : lines) writer.Add(line);
    writer.Commit();
    EXPECT_EQ(ReadAll(name), EncodeTextLines(lines, encoding));
    const QFileDevice::Permissions mode = QFile(name).permissions();
    EXPECT_TRUE(mode.testFlags(PrivateFilePermissions));
    // Besides the owner bits being set, no group or other read or write bit may be set.
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther));
  }
}

TEST(TextLineWriter, AWriterEndedWithoutCommitLeavesTheOldFile) {
  QTemporaryDir dir;
  const QString name = dir.filePath("f.txt");
  WriteTextLines(name, {"old"}, TTextEncoding::System, PrivateFilePermissions);
  {
    TTextLineWriter writer(name, TTextEncoding::System, PrivateFilePermissions);
    // Enough lines to fill several of the writer's blocks before the writer is dropped without
    // Commit.
    for (int i = 0; i < 20000; ++i) writer.Add(QStringLiteral("new line %1").arg(i));
  }
  // The old content with its CRLF ending must survive the abandoned write.
  EXPECT_EQ(ReadAll(name), "old\r\n");
  EXPECT_THROW(TTextLineWriter(dir.filePath("no/such/dir/f.txt"), TTextEncoding::System,
                               PrivateFilePermissions),
               EInOutError);
}

}  // namespace
