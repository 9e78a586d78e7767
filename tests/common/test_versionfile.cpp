/*
 * Tests the version-file reader, the file hash and version comparison. ReadVersionFile takes the
 * version from the first line and the checksum from the second. Its notes come from the block
 * between "---" lines that matches the global Settings().Language: 1 picks the first block and 2
 * the second. It must skip a UTF-8 byte-order mark and decode the notes as UTF-8. FileMD5 and
 * CompareVersions are checked against fixed expected values.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "Settings.h"
#include "VersionFile.h"

namespace {

void WriteBytes(const QString& AName, const QByteArray& ABytes) {
  QFile f(AName);
  // A fatal assertion inside a void helper only leaves the helper, so the calling test goes on
  // after a failed open.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(ABytes);
}

TEST(VersionFile, NotesInTheUsersLanguageAndInvalidFiles) {
  QTemporaryDir dir;
  const QString name = dir.filePath("Calvero4_x64.chk");
  WriteBytes(name,
             "\xEF\xBB\xBF"
             "4.7\r\n0123456789ABCDEF0123456789ABCDEF\r\n---\r\nFaster\r\nSafer\r\n---\r\n"
             "Schneller\r\nSicherer \xC3\xBC\r\n");
  QString version, checksum, notes;
  // Language is global state, so it is set before each read and put back to 1 at the end.
  Settings().Language = 1;
  ASSERT_TRUE(ReadVersionFile(name, version, checksum, notes));
  EXPECT_EQ(version, "4.7");
  EXPECT_EQ(checksum, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(notes, "Faster\r\nSafer");
  Settings().Language = 2;
  ASSERT_TRUE(ReadVersionFile(name, version, checksum, notes));
  EXPECT_EQ(notes, QString::fromUtf8("Schneller\r\nSicherer \xC3\xBC"));
  Settings().Language = 1;

  // Fewer than three lines, or no file at all, is invalid.
  WriteBytes(name, "4.7\r\nABC\r\n");
  EXPECT_FALSE(ReadVersionFile(name, version, checksum, notes));
  EXPECT_FALSE(ReadVersionFile(dir.filePath("missing.chk"), version, checksum, notes));
  // Exactly three lines: valid, both note blocks empty.
  WriteBytes(name, "4.7\nABC\n--");
  ASSERT_TRUE(ReadVersionFile(name, version, checksum, notes));
  EXPECT_EQ(checksum, "ABC");
  EXPECT_TRUE(notes.isEmpty());
}

TEST(VersionFile, FileMD5IsUpperCaseHexOrEmpty) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath("m"), "abc");
  // The upper-case hex MD5 of "abc"; a file that cannot be read gives an empty string.
  EXPECT_EQ(FileMD5(dir.filePath("m")), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(FileMD5(dir.filePath("none")), "");
}

TEST(VersionFile, VersionsCompareAsNumbersPerDottedPart) {
  struct TCase {
    const char* Left;
    const char* Right;
    // std::nullopt means the two strings have no order because one of them is not a dotted number.
    std::optional<int> Order;
  };
  // Parts compare as numbers: "4.10" beats "4.9" and "4.07" equals "4.7". A missing trailing part
  // counts as zero, so "4.7" equals "4.7.0", while "4.7.1" still beats "4.7". A part longer than
  // 64 bits must still compare digit by digit. A sign, an empty part, a letter or a non-ASCII
  // digit rejects the whole comparison.
  const TCase cases[] = {
      {"4.10", "4.9", 1},
      {"4.9", "4.10", -1},
      {"4.7", "4.7", 0},
      {"4.7", "4.7.0", 0},
      {"4.07", "4.7", 0},
      {"4.7.1", "4.7", 1},
      {"5", "4.99.99", 1},
      {"4.123456789012345678901", "4.123456789012345678900", 1},
      // Not dotted numbers: no order at all.
      {"4.7b", "4.7", std::nullopt},
      {"4..7", "4.7", std::nullopt},
      {"4.7.", "4.7", std::nullopt},
      {"", "4.7", std::nullopt},
      {"4.7", "-4.7", std::nullopt},
      {"4.7", "4.\u0667", std::nullopt},
  };
  for (const TCase& c : cases) {
    // Labels each failure with the pair being compared.
    SCOPED_TRACE(std::string(c.Left) + " vs " + c.Right);
    EXPECT_EQ(CompareVersions(QString::fromUtf8(c.Left), QString::fromUtf8(c.Right)), c.Order);
  }
}

}  // namespace
