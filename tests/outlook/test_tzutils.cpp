#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <thread>
#include <vector>

#include "TZUtils.h"
#include "TimezoneTable.h"

namespace {

struct TLookupCase {
  bool Forward;
  const char* Key;
  bool Found;
  const char* Value;
};

// Readable case names in test output.
void PrintTo(const TLookupCase& ACase, std::ostream* AOut) {
  *AOut << (ACase.Forward ? "Olson " : "Windows ") << '"' << ACase.Key << '"';
}

class TimezoneLookup : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(TimezoneLookup, GivesTheTableValue) {
  const TLookupCase& c = GetParam();
  TTimezoneConverter* converter = TTimezoneConverter::Create();
  QString value = QStringLiteral("stale");
  const bool found = c.Forward ? converter->OlsonToWindowsTz(QString::fromLatin1(c.Key), value)
                               : converter->WindowsToOlsonTz(QString::fromLatin1(c.Key), value);
  EXPECT_EQ(found, c.Found) << c.Key;
  EXPECT_EQ(value, QString::fromLatin1(c.Value)) << c.Key;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TimezoneLookup,
    ::testing::Values(TLookupCase{true, "Europe/Berlin", true, "W. Europe Standard Time"},
                      TLookupCase{false, "W. Europe Standard Time", true, "Europe/Berlin"},
                      TLookupCase{true, "Europe/Paris", true, "Central European Standard Time"},
                      TLookupCase{false, "Central European Standard Time", true, "CET"},
                      TLookupCase{false, "Romance Standard Time", true, "Europe/Brussels"},
                      // reverse entries with the rules of their Windows zone
                      TLookupCase{false, "GMT Standard Time", true, "Europe/London"},
                      TLookupCase{false, "Eastern Standard Time", true, "America/New_York"},
                      TLookupCase{false, "Central Standard Time", true, "America/Chicago"},
                      TLookupCase{false, "Tasmania Standard Time", true, "Australia/Hobart"},
                      TLookupCase{false, "Greenwich Standard Time", true, "UTC"},
                      TLookupCase{false, "UTC", true, "UTC"},
                      TLookupCase{true, "Africa/Ceuta", true, "Central European Standard Time"},
                      TLookupCase{true, "UTC", false, ""}, TLookupCase{true, "CET", false, ""},
                      TLookupCase{false, "Paraguay Standard Time", true, ""},
                      TLookupCase{true, "America/Metlakatla", true, ""},
                      TLookupCase{true, "Antarctica/Macquarie", true, ""},
                      TLookupCase{true, "europe/berlin", false, ""},
                      TLookupCase{true, " Europe/Berlin", false, ""},
                      TLookupCase{true, "Africa/Casablanca", true, "Greenwich Standard Time"},
                      TLookupCase{true, "Pacific/Easter", true, "Central Standard Time (Mexico)"},
                      TLookupCase{true, "America/New_York", true, "Eastern Standard Time"},
                      TLookupCase{true, "Asia/Kolkata", true, "India Standard Time"},
                      // generated from the zone data: names not fixed by hand
                      TLookupCase{true, "America/Halifax", true, "Atlantic Standard Time"},
                      TLookupCase{true, "Asia/Tokyo", true, "Tokyo Standard Time"},
                      TLookupCase{true, "Africa/Nairobi", true, "E. Africa Standard Time"},
                      TLookupCase{false, "Dateline Standard Time", true, "Etc/GMT+12"}));

TEST(TimezoneTables, HoldTheFixedShape) {
  TTimezoneConverter* converter = TTimezoneConverter::Create();
  EXPECT_EQ(converter->ReverseCount(), 101);
  EXPECT_EQ(converter->ForwardCount(), 412);

  int europe = 0;
  for (int i = 0; i < TimezoneForwardCount; ++i) {
    const QString key = QString::fromLatin1(TimezoneForwardTable[i].Key);
    EXPECT_FALSE(key.startsWith(QLatin1String("Etc/"))) << qPrintable(key);
    EXPECT_TRUE(key.contains(QLatin1Char('/'))) << qPrintable(key);
    if (key.startsWith(QLatin1String("Europe/"))) ++europe;
    // Every generated value is a real Windows key name; only the two fixed
    // entries are empty.
    if (QByteArray(TimezoneForwardTable[i].Value).isEmpty()) {
      EXPECT_TRUE(key == QLatin1String("America/Metlakatla") ||
                  key == QLatin1String("Antarctica/Macquarie"))
          << qPrintable(key);
    }
  }
  EXPECT_EQ(europe, 55);
}

// "Romance Standard Time" is known to the reverse table only.
TEST(TimezoneTables, RomanceIsNoForwardValue) {
  for (int i = 0; i < TimezoneForwardCount; ++i)
    EXPECT_STRNE(TimezoneForwardTable[i].Value, "Romance Standard Time")
        << TimezoneForwardTable[i].Key;
}

// Every reverse entry names a zone with the offsets of its Windows zone (the
// zone CLDR names for it and territory "001") in January and in July of this
// year. An empty value (no zone) and the Windows names that CLDR no longer
// lists are kept as they are.
TEST(TimezoneTables, ReverseEntriesKeepTheOffsetsOfTheirWindowsZone) {
  const int year = QDate::currentDate().year();
  QStringList unmapped, empty;
  for (int i = 0; i < TimezoneReverseCount; ++i) {
    const QString windowsName = QString::fromLatin1(TimezoneReverseTable[i].Key);
    const QByteArray olson = TimezoneReverseTable[i].Value;
    if (olson.isEmpty()) {
      empty.append(windowsName);
      continue;
    }
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(windowsName.toLatin1());
    if (iana.isEmpty()) {
      unmapped.append(windowsName);
      continue;
    }
    const QTimeZone windowsZone(iana);
    const QTimeZone olsonZone(olson);
    ASSERT_TRUE(windowsZone.isValid()) << iana.constData();
    ASSERT_TRUE(olsonZone.isValid()) << olson.constData();
    for (int month : {1, 7}) {
      const QDateTime at(QDate(year, month, 15), QTime(12, 0), Qt::UTC);
      EXPECT_EQ(olsonZone.offsetFromUtc(at), windowsZone.offsetFromUtc(at))
          << qPrintable(windowsName) << " -> " << olson.constData() << " in month " << month;
    }
  }
  EXPECT_EQ(empty.join(QLatin1String(", ")).toStdString(), "Paraguay Standard Time");
  EXPECT_EQ(unmapped.join(QLatin1String(", ")).toStdString(),
            "Kamchatka Standard Time, Mid-Atlantic Standard Time");
}

TEST(TimezoneConverter, TwoThreadsGetOneInstanceBuiltOnce) {
  // The converter may already exist from another test of this program; either
  // way it is built at most once.
  std::vector<TTimezoneConverter*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = TTimezoneConverter::Create(); });
  for (auto& t : threads) t.join();
  for (TTimezoneConverter* c : seen) EXPECT_EQ(c, seen.front());
  EXPECT_EQ(TTimezoneConverter::BuildCount(), 1);
}

}  // namespace
