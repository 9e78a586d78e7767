/*
 * Tests TSynchTime, the calendar window, the date fragments and the field codec. TSynchTime holds
 * a date and time as a 17-character text from year to millisecond, padded from shorter inputs, and
 * converts to and from TDateTime. The codec escapes values so that they can sit in name=value
 * entries joined by '|', parses those entries with names compared regardless of case, and also
 * handles categories, title markers and hex text. The random tests take their seed from TTestSeed.
 */
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <limits>
#include <utility>
#include <vector>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Settings.h"
#include "SynchTime.h"
#include "TestSeed.h"

namespace {

TEST(SynchTime, ValueIsNormalisedByLength) {
  struct Case {
    const char* in;
    const char* stored;
  } cases[] = {
      {"20240131", "20240131000000000"},
      {"2024013112", "20240131120000000"},
      {"202401311230", "20240131123000000"},
      {"20240131123059", "20240131123059000"},
      {"20240131123059123", "20240131123059123"},
      {"202401311230591", ""},
      {"", ""},
      {"2024", ""},
      {"abcdefgh", "abcdefgh000000000"},  // characters are not validated here
  };
  for (const auto& c : cases) {
    TSynchTime t(QString::fromLatin1(c.in));
    EXPECT_EQ(t.Value(), QString::fromLatin1(c.stored)) << c.in;
  }
}

TEST(SynchTime, DateTimeRoundTripsToTheMillisecond) {
  // 2024-02-29 13:05:07.009 becomes "20240229130507009", and reading it back gives the same
  // TDateTime.
  TSynchTime t(EncodeDateTime(2024, 2, 29, 13, 5, 7, 9));
  EXPECT_EQ(t.Value(), "20240229130507009");
  EXPECT_DOUBLE_EQ(TSynchTime(t.Value()).DTValue(), EncodeDateTime(2024, 2, 29, 13, 5, 7, 9));
  // Every millisecond of a day survives the trip through the text form.
  for (int ms = 0; ms < 86400000; ms += 86399) {
    TDateTime v = EncodeDate(2031, 7, 15) + ms / 86400000.0;
    EXPECT_EQ(TSynchTime::ToDateTime(TSynchTime::ToString(v)),
              EncodeDateTime(2031, 7, 15, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000))
        << ms;
  }
  // Zero stands for no time: it gives an empty text, and the empty value gives zero.
  EXPECT_EQ(TSynchTime(0.0).Value(), "");
  EXPECT_EQ(TSynchTime().DTValue(), 0.0);
  EXPECT_EQ(TSynchTime::ToDateTime(0, 0), 0.0);
  // 12:30 is 12.5 hours, 12.5/24 of a day.
  EXPECT_NEAR(TSynchTime::ToDateTime(12, 30), 12.5 / 24, 1e-9);
  EXPECT_EQ(TSynchTime::ToString(0.0), "");
}

TEST(SynchTime, MalformedValuesRaiseConversionErrors) {
  // A letter, month 13, February 30 and hour 25 must all throw.
  for (const char* bad : {"2024013a", "20241331", "20240230", "20240101250000000"}) {
    const QString text = QString::fromLatin1(bad);
    EXPECT_THROW(TSynchTime(text).DTValue(), EConvertError) << bad;
    // The same as a text of 17 characters read from a line.
    const QString full = text.leftJustified(17, u'0');
    EXPECT_THROW(TSynchTime::ToDateTime(QStringView(full)), EConvertError) << bad;
  }
}

TEST(SynchTime, IsEqualComparesTextsExactly) {
  TSynchTime t(QStringLiteral("20240131"));
  // A text is compared with the stored 17-character form, so the short form of the same date is
  // unequal.
  EXPECT_FALSE(t.IsEqual(QStringLiteral("20240131")));
  EXPECT_TRUE(t.IsEqual(QStringLiteral("20240131000000000")));
  EXPECT_TRUE(t.IsEqual(EncodeDate(2024, 1, 31)));
  EXPECT_TRUE(t.IsEqual(TSynchTime(EncodeDate(2024, 1, 31))));
  EXPECT_FALSE(t.IsEqual(EncodeDateTime(2024, 1, 31, 0, 0, 0, 1)));
  // Texts that are not all digits compare as texts, with digit texts too.
  const TSynchTime odd(QStringLiteral("2024013a"));
  EXPECT_TRUE(odd.IsEqual(QStringLiteral("2024013a000000000")));
  EXPECT_TRUE(odd.IsEqual(TSynchTime(QStringLiteral("2024013a000000000"))));
  EXPECT_FALSE(odd.IsEqual(t));
  // A last character that is not an ASCII digit makes the texts unequal.
  EXPECT_FALSE(t.IsEqual(QStringLiteral("2024013100000000\u0660")));
  EXPECT_TRUE(TSynchTime(QStringLiteral("20240131000000000")).IsEqual(t));
  EXPECT_TRUE(TSynchTime().IsEmpty());
  EXPECT_TRUE(TSynchTime().IsEqual(QString()));
  EXPECT_FALSE(t.IsEmpty());
}

TEST(SynchTime, FragmentsAreEmptyOutsideTheDateRange) {
  struct Case {
    TDateTime v;
    const char *date, *hour, *minute, *stamp;
  } cases[] = {
      {0.0, "", "", "", ""},
      {-3.25, "", "", "", ""},
      {NoDateValue, "", "", "", ""},
      {NoDateValue + 1, "", "", "", ""},
      {949997.5, "45001231", "12", "00", "450012311200"},
      {EncodeDateTime(2012, 3, 5, 14, 7, 0, 0), "20120305", "14", "07", "201203051407"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DatePart(c.v), c.date) << c.v;
    EXPECT_EQ(HourPart(c.v), c.hour) << c.v;
    EXPECT_EQ(MinutePart(c.v), c.minute) << c.v;
    EXPECT_EQ(MinuteStamp(c.v), c.stamp) << c.v;
  }
}

TEST(SynchTime, CalendarWindowBoundsAreInclusiveWholeDays) {
  InitSettings();
  Settings().CalendarDaysBefore = 30;
  Settings().CalendarDaysAfter = 360;
  // The time of day of today is ignored: with 30 days before and 360 after, the window runs from
  // the whole day day-30 to the whole day day+360.
  const TDateTime today = EncodeDateTime(2026, 6, 1, 15, 0, 0, 0);
  const TDateTime day = EncodeDate(2026, 6, 1);
  struct Case {
    TDateTime start, end;
    bool in;
  } cases[] = {
      {day + 360 + 0.99, day + 361, true},  // starts on the last day
      {day + 361, day + 362, false},        // starts the day after
      {day - 40, day - 30 + 0.01, true},    // ends on the first day
      {day - 40, day - 31 + 0.99, false},   // ends the day before
      {day - 100, day + 1000, true},        // spans the window
  };
  for (const auto& c : cases) EXPECT_EQ(IsInCalendarWindow(today, c.start, c.end), c.in) << c.start;
  // With no days after, even an appointment on the following day is outside.
  Settings().CalendarDaysAfter = 0;
  EXPECT_FALSE(IsInCalendarWindow(today, day + 1, day + 1));
  // Back to the defaults for the tests that follow.
  InitSettings();
}

TEST(FieldCodec, EscapingAndEntryLines) {
  // '=' becomes [EQ], '|' becomes [PI] and '[' becomes [ESC], while ']' stays; a tab becomes
  // [TAB], a CR LF pair becomes [CR], and a lone CR or LF stays as it is.
  EXPECT_EQ(EscapeField("a=b|c[d]"), "a[EQ]b[PI]c[ESC]d]");
  EXPECT_EQ(EscapeField("[EQ]"), "[ESC]EQ]");
  EXPECT_EQ(UnescapeField("[ESC]EQ]"), "[EQ]");
  EXPECT_EQ(EscapeField("a\tb\r\nc\rd\ne"), "a[TAB]b[CR]c\rd\ne");

  // A leading empty piece is kept and a trailing one dropped; an empty text gives no pieces.
  EXPECT_EQ(SplitText("|a||b|", '|'), (QStringList{"", "a", "", "b"}));
  EXPECT_TRUE(SplitText("", '|').isEmpty());
  EXPECT_EQ(SplitText("abc", '|'), QStringList{"abc"});

  auto entry = ParseEntry("ID=7|Title=x[EQ]y|Empty=|junk");
  // Pieces without '=' and names with an empty value are dropped, so only ID and Title count;
  // names match regardless of case.
  ASSERT_EQ(entry->Count(), 2);
  EXPECT_EQ(entry->Value("id"), "7");
  EXPECT_EQ(entry->Value("Title"), "x=y");
  EXPECT_EQ(ParseEntry("A=1|a=2")->Value("A"), "2");  // a repeated name keeps the last value
  // One value read straight from the line is the value of the parsed list.
  // Names also compare by Unicode case folding ("\u017F" folds to "s", the
  // Kelvin sign to "k"); the values of several names come from one pass.
  const QStringView names[] = {u"A",    u"id", u"Title", u"Empty", u"",
                               u"junk", u"s",  u"K",     u"\u00E4"};
  // For each line, EntryValue, EntryValues and ParseEntry must give the same value for every name.
  for (const char* line : {"ID=7|Title=x[EQ]y|Empty=|junk", "A=1|a=2", "a=1|A=", "A=|a=3|x",
                           "=5|A==b", "", "|||A=1|", "A=[CR]|Title", "\u017F=1|S=2|\u017F=3",
                           "\u212A=k|AA=2|\u00C4=u", "iD=1|I=2|ID2=3|Id=4[ESC]"}) {
    const QString text = QString::fromUtf8(line);
    QString values[std::size(names)];
    EntryValues(text, names, values);
    for (size_t i = 0; i < std::size(names); ++i) {
      const QString name = names[i].toString();
      EXPECT_EQ(EntryValue(text, name), ParseEntry(text)->Value(name))
          << line << " / " << name.toStdString();
      EXPECT_EQ(values[i], ParseEntry(text)->Value(name)) << line << " / " << name.toStdString();
    }
  }

  TNameValueList list;
  list.Append("Title", "a|b");
  list.Append("_Local", "1");
  list.Append("", "x");
  // Names starting with '_' and empty names are left out, and values are escaped.
  EXPECT_EQ(BuildEntry(list), "Title=a[PI]b");
}

// Names compare as Qt compares texts without regard to case: every code unit
// up to U+024F and the letters that fold to ASCII or come in other widths,
// against every ASCII character, alone and inside longer names, both ways.
TEST(FieldCodec, NamesCompareAsQtFoldsCase) {
  std::vector<char16_t> units;
  // Every code unit below 0x250, plus the listed letters and a lone high and low surrogate.
  for (char16_t c = 0; c < 0x250; ++c) units.push_back(c);
  for (char16_t c : {u'\u0130', u'\u1E9E', u'\u212A', u'\u212B', u'\uFB00', u'\uFF21', u'\uFF41',
                     char16_t(0xD800), char16_t(0xDC00)})
    units.push_back(c);
  QStringList wrong;
  for (char16_t a : units) {
    for (char16_t b = 0; b < 0x80; ++b) {
      const QChar x(a), y(b);
      // Three shapes: the characters alone, after "Ab"/"aB", and before "x"/"X".
      const std::pair<QString, QString> pairs[] = {{QString(x), QString(y)},
                                                   {"Ab" + QString(x), "aB" + QString(y)},
                                                   {x + QString("x"), y + QString("X")}};
      for (const auto& [one, other] : pairs) {
        const bool same = one.compare(other, Qt::CaseInsensitive) == 0;
        TNameValueList list;
        list.Append(one, "1");
        // SameName in both orders and Contains must all agree with Qt's case-insensitive compare.
        if (TNameValueList::SameName(one, other) != same ||
            TNameValueList::SameName(other, one) != same || list.Contains(other) != same)
          wrong << QStringLiteral("%1/%2").arg(int(a), 0, 16).arg(int(b), 0, 16);
      }
    }
  }
  // Lists the first 20 mismatches as hex pairs.
  EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 20).join(' ').toStdString();
}

TEST(FieldCodec, EscapeRoundTripsRandomTexts) {
  // The alphabet contains the pieces of the escape codes, so random texts often look like escapes
  // already.
  const QString alphabet = QStringLiteral("[]=|\t\r\nabcEQPISCTABR ü€");
  const TTestSeed seed;
  QRandomGenerator random(seed);
  auto* rng = &random;
  for (int n = 0; n < 2000; ++n) {
    QString text;
    const int len = rng->bounded(30);
    for (int i = 0; i < len; ++i) text += alphabet.at(rng->bounded(alphabet.size()));
    ASSERT_EQ(UnescapeField(EscapeField(text)), text) << text.toStdString();
    // A value survives a whole entry line too.
    TNameValueList list;
    list.Append("V", text);
    // An empty value is dropped from an entry, so it cannot come back from ParseEntry.
    if (!text.isEmpty()) {
      ASSERT_EQ(ParseEntry(BuildEntry(list))->Value("V"), text);
    }
  }
}

TEST(FieldCodec, CategoriesAndMarkers) {
  EXPECT_TRUE(HasCategory("Work; Team A", "team a"));
  // HasCategory ignores case but RemoveCategory needs the exact text; the remaining parts are
  // trimmed and joined with "; ".
  EXPECT_EQ(RemoveCategory("Work; Team A", "team a"), "Work; Team A");
  EXPECT_EQ(RemoveCategory("Work;Team A ; x", "Team A"), "Work; x");
  EXPECT_EQ(RemoveCategory("Team A", "Team A"), "");
  // An empty category is always present, and an empty list holds none.
  EXPECT_TRUE(HasCategory("anything", ""));
  EXPECT_FALSE(HasCategory("", "x"));
  EXPECT_EQ(AddCategory("", "Team"), "Team");
  EXPECT_EQ(AddCategory("Work", "Team"), "Work; Team");
  // A category already present in another case is not added again.
  EXPECT_EQ(AddCategory("Work; TEAM", "Team"), "Work; TEAM");

  EXPECT_EQ(AddMarker("Meeting", "Team"), "[Team] Meeting");
  EXPECT_EQ(AddMarker("Meeting", ""), "Meeting");
  // A leading bracketed part and its space are removed whatever marker is given, but not for an
  // empty marker, at the end of a title or without a closing bracket.
  EXPECT_EQ(RemoveMarker("[Team] Meeting", "x"), "Meeting");
  EXPECT_EQ(RemoveMarker("[a]] b", "a"), "b");
  EXPECT_EQ(RemoveMarker("Meeting [x]", "x"), "Meeting [x]");
  EXPECT_EQ(RemoveMarker("[Team] Meeting", ""), "[Team] Meeting");
  EXPECT_EQ(RemoveMarker("[open", "x"), "[open");
}

TEST(FieldCodec, Hex) {
  // Characters below 0x100 take two hex digits and larger ones four, so "FFFFFF0061" is 0xFF,
  // 0xFFFF, 0x00 and 'a'.
  EXPECT_EQ(TextToHex("Az"), "417A");
  EXPECT_EQ(TextToHex(QString(QChar(0x0A))), "0A");
  // whole bytes also beyond 255
  EXPECT_EQ(TextToHex(QString(QChar(0x0100)) + QChar(0x0FFF) + QChar(0x1234)), "01000FFF1234");
  EXPECT_EQ(TextToHex(QString(QChar(0x00FF)) + QChar(0xFFFF) + QChar(0x0000) + "a"), "FFFFFF0061");
  EXPECT_EQ(TextToHex(QString()), "");
  EXPECT_EQ(HexToText("417A"), "Az");
  // An odd last digit is dropped; a character that is not a hex digit, a space included, throws.
  EXPECT_EQ(HexToText("417"), "A");
  EXPECT_THROW(HexToText("4G"), EConvertError);
  EXPECT_THROW(HexToText(" 1"), EConvertError);
}

}  // namespace

namespace {

TEST(SynchTime, ValuesOutsideTheYearRangeAreRefused) {
  // Values far outside the supported years, NaN and infinity are refused with EConvertError.
  for (double bad : {3e6, -700000.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()})
    EXPECT_THROW(TSynchTime{bad}, EConvertError) << bad;
  // The last millisecond of year 9999 still fits in 17 characters.
  EXPECT_EQ(TSynchTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)).Value().size(), 17);
}

}  // namespace
