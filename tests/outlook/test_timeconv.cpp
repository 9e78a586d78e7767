#include <gtest/gtest.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>

#include "TestSeed.h"
#include "TimeConv.h"

namespace {

// The conversion as Qt's date-time classes carry it out, the reference for
// the store's own arithmetic.
TDateTime QtUtcToZone(TDateTime AUtc, const QTimeZone& AZone) {
  return QDateTimeToDateTime(DateTimeToQDateTime(AUtc, Qt::UTC).toTimeZone(AZone));
}

qint64 MSecsOf(int AYear, int AMonth, int ADay, int AHour = 0) {
  return QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, 0), Qt::UTC).toMSecsSinceEpoch();
}

// Moments around each transition of the zone between 1900 and 2200 (the
// millisecond before, at and after it, an hour either side), and random ones.
QList<qint64> Moments(const QTimeZone& AZone, QRandomGenerator& ARandom) {
  QList<qint64> moments;
  for (const QTimeZone::OffsetData& t :
       AZone.transitions(QDateTime::fromMSecsSinceEpoch(MSecsOf(1900, 1, 1), Qt::UTC),
                         QDateTime::fromMSecsSinceEpoch(MSecsOf(2200, 1, 1), Qt::UTC))) {
    const qint64 at = t.atUtc.toMSecsSinceEpoch();
    for (qint64 delta : {-3600000LL, -1LL, 0LL, 1LL, 3600000LL}) moments.append(at + delta);
  }
  for (int i = 0; i < 2000; ++i)
    moments.append(MSecsOf(1900, 1, 1) +
                   ARandom.bounded(MSecsOf(2200, 1, 1) - MSecsOf(1900, 1, 1)));
  return moments;
}

// The same value to the last bit as Qt gives, whatever zone was asked before
// (the offsets are kept between calls), in zones with and without daylight
// saving, half-hour shifts and a skipped day.
TEST(TimeConv, UtcToZoneGivesQtsValueToTheBit) {
  TTestSeed seed;
  QRandomGenerator random(seed);
  const char* names[] = {"UTC",          "Europe/Berlin",       "America/New_York", "Asia/Kolkata",
                         "Pacific/Apia", "Australia/Lord_Howe", "America/Sao_Paulo"};
  QList<QTimeZone> zones;
  for (const char* name : names) {
    const QTimeZone zone(name);
    ASSERT_TRUE(zone.isValid()) << name;
    zones.append(zone);
  }
  int checked = 0;
  for (const QTimeZone& zone : zones) {
    for (qint64 ms : Moments(zone, random)) {
      const TDateTime utc = MSecsToUtcDateTime(ms);
      ASSERT_EQ(utc, QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))) << ms;
      // Alternating with another zone, so that the kept offset must be checked.
      const QTimeZone& other = zones[static_cast<int>(ms & 1) * (zones.size() - 1)];
      ASSERT_EQ(UtcToZone(utc, zone), QtUtcToZone(utc, zone))
          << zone.id().constData() << " at " << ms;
      ASSERT_EQ(UtcToZone(utc, other), QtUtcToZone(utc, other))
          << other.id().constData() << " at " << ms;
      ++checked;
    }
  }
  EXPECT_GT(checked, 7 * 2000);
  // Past the transitions a zone lists, summer and winter times one after the other.
  const QTimeZone berlin("Europe/Berlin");
  for (int month : {1, 7, 1, 7}) {
    const TDateTime utc = EncodeDateTime(2197, month, 15, 12, 0, 0, 0);
    EXPECT_EQ(UtcToZone(utc, berlin), QtUtcToZone(utc, berlin)) << month;
  }
}

// The value a conversion gives, or the text of the error it raises.
template <typename F>
QString Outcome(F AConvert) {
  try {
    return QString::number(AConvert(), 'g', 17);
  } catch (const std::exception& e) {
    return QStringLiteral("error: ") + QString::fromUtf8(e.what());
  }
}

// Values that are not whole milliseconds, before 1899 and at the ends of the
// range below the no-date values convert as Qt converts them (or fail as it
// fails); no-date values pass.
TEST(TimeConv, UtcToZoneEdgeValues) {
  const QTimeZone berlin("Europe/Berlin");
  for (TDateTime value :
       {1e-9, 0.5, 45000.123456789, 45000.99999999, -1.5, -693593.0, 949997.5, 949997.99999999}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Outcome([&] { return UtcToZone(value, berlin); }),
              Outcome([&] { return QtUtcToZone(value, berlin); }));
  }
  EXPECT_EQ(UtcToZone(0, berlin), 0);
  EXPECT_EQ(UtcToZone(NoDateValue, berlin), NoDateValue);
  for (qint64 ms : {-2209161600001LL, -2209161600000LL, -1LL, 0LL, 253402300799999LL})
    EXPECT_EQ(Outcome([&] { return MSecsToUtcDateTime(ms); }), Outcome([&] {
                return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
              }))
        << ms;
}

}  // namespace
