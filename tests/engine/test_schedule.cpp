#include <gtest/gtest.h>

#include "SynchManagerCore.h"

namespace {

TEST(Schedule, AutomaticRunsFollowTheClock) {
  const QDate today(2026, 6, 1);
  auto at = [&](int AHour, int AMinute, int ASecond = 0, int ADays = 0) {
    return QDateTime(today.addDays(ADays), QTime(AHour, AMinute, ASecond));
  };
  auto last = [&](int AHour, int AMinute, int ASecond = 0, int ADays = 0) {
    return QDateTimeToDateTime(at(AHour, AMinute, ASecond, ADays));
  };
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
  for (const auto& c : cases)
    EXPECT_EQ(TSynchManagerCore::IsRunDue(c.mode, c.lastSynch, c.now), c.due)
        << "mode " << c.mode << " at " << c.now.toString().toStdString();
}

}  // namespace
