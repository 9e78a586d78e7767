/*
 * Checks two pure helpers against fixed inputs: when an automatic run is due for each schedule
 * mode, and the appointment query built from the calendar window in the settings.
 */
#include <gtest/gtest.h>

#include "CalendarSynchronizer.h"
#include "SynchManagerCore.h"

namespace {

TEST(Schedule, AutomaticRunsFollowTheClock) {
  const QDate today(2026, 6, 1);
  // Builds a clock time on the fixed day, shifted by ADays; the fixed date makes day and hour
  // changes reproducible.
  auto at = [&](int AHour, int AMinute, int ASecond = 0, int ADays = 0) {
    return QDateTime(today.addDays(ADays), QTime(AHour, AMinute, ASecond));
  };
  // The same moment as a TDateTime, the form IsRunDue takes for the last run; a zero TDateTime
  // means never synchronised.
  auto last = [&](int AHour, int AMinute, int ASecond = 0, int ADays = 0) {
    return QDateTimeToDateTime(at(AHour, AMinute, ASecond, ADays));
  };
  // mode is the schedule (0 manual, 1 daily, 2 hourly, 3 and 4 interval-based), lastSynch the
  // previous run, now the clock, and due the expected answer.
  struct Case {
    int mode;
    TDateTime lastSynch;
    QDateTime now;
    bool due;
  } cases[] = {
      {0, 0, at(10, 0), false},                 // manual: never
      {1, 0, at(10, 0), true},                  // never synchronised
      {7, 0, at(10, 0), true},                  // any mode above 0 when never synchronised
      {7, last(9, 0), at(10, 0, 0, 1), false},  // an unknown mode is never due otherwise
      {1, last(0, 5), at(23, 59), false},       // daily: the same day
      {1, last(23, 59), at(0, 0, 0, 1), true},  // daily: the next day
      {2, last(10, 59), at(11, 0), true},       // hourly: the clock hour changed
      {2, last(10, 0), at(10, 59), false},
      {3, last(10, 0, 59), at(10, 30), false},   // 600 + 30 < 630 is false
      {3, last(10, 0, 59), at(10, 31), true},    // 600 + 30 < 631
      {3, last(23, 50, 0, -1), at(0, 0), true},  // yesterday: due after midnight
      {4, last(10, 0), at(10, 15), false},
      {4, last(10, 0), at(10, 16), true},
  };
  // The second mode-4 pair shows a quarter hour is not yet due and one more minute is; for mode 3,
  // seconds of the last run are dropped, so 10:00:59 counts as minute 600.
  for (const auto& c : cases)
    EXPECT_EQ(TSynchManagerCore::IsRunDue(c.mode, c.lastSynch, c.now), c.due)
        << "mode " << c.mode << " at " << c.now.toString().toStdString();
}

}  // namespace

namespace {

TEST(CalendarFilter, SelectsTheWindowOfTheSettings) {
  InitSettings();
  // With the window 30 days back and 360 ahead, 2026-12-14 gives 2027-12-09 00:00 as the upper
  // start bound and 2026-11-14 23:59 as the lower end bound; the time of day of the reference
  // moment plays no part.
  Settings().CalendarDaysBefore = 30;
  Settings().CalendarDaysAfter = 360;
  const QString s = QStringLiteral(
      "\"http://schemas.microsoft.com/mapi/id/{00062002-0000-0000-C000-000000000046}/82350040\"");
  const QString e = QStringLiteral(
      "\"http://schemas.microsoft.com/mapi/id/{00062002-0000-0000-C000-000000000046}/82360040\"");
  // An appointment matches when it overlaps the window by either pair of properties, the named
  // start and end or StartUTC and EndUTC.
  EXPECT_EQ(BuildCalendarFilter(EncodeDateTime(2026, 12, 14, 15, 30, 0, 0)),
            "SELECT " + s + ", " + e +
                ", EntryID, Subject, Categories, LastModificationTime FROM Folder WHERE (" + s +
                " <= '2027-12-09 00:00:00' AND " + e +
                " >  '2026-11-14 23:59:00') OR (StartUTC <= '2027-12-09 00:00:00' AND EndUTC > "
                "'2026-11-14 23:59:00')");
}

}  // namespace
