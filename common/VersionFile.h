#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The version file of an installed or offered client module ("Calvero4_x64.chk"):
// line 1 the version text, line 2 the module's MD5 (32 upper-case hexadecimal
// digits), line 3 a separator line, then the English release notes up to the
// next separator line and the German notes after it. Shared by the launcher and
// the tester.

// Reads the version file with byte-order-mark detection (otherwise the locale's
// 8-bit encoding). False when the file cannot be read or has fewer than three
// lines. ANotes is the block in the user's language (GetLangText), its lines
// joined with CR LF.
bool ReadVersionFile(const QString& AFileName, QString& AVersion, QString& AChecksum,
                     QString& ANotes);
// The same for the bytes of a version file (as downloaded or as a setup
// program carries it).
bool ParseVersionFile(const QByteArray& AData, QString& AVersion, QString& AChecksum,
                      QString& ANotes);

// Compares two version texts as numbers per dotted part ("4.10" is newer than
// "4.9"; a missing part counts as 0, so "4.7" equals "4.7.0"): negative when
// ALeft is older, 0 when equal, positive when newer. Empty when either text is
// not made of decimal numbers separated by single dots.
std::optional<int> CompareVersions(const QString& ALeft, const QString& ARight);

// The MD5 of the whole file as 32 upper-case hexadecimal digits, or empty when
// the file does not exist or cannot be read.
QString FileMD5(const QString& AFileName);
