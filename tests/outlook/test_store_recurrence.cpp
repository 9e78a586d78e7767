// Series in the embedded store: occurrences by date, changed and deleted
// occurrences, clearing the pattern, and every recurrence type.

#include <gtest/gtest.h>

#include "StoreFixture.h"

namespace {

// One millisecond as a fraction of a day, because TDateTime counts in days. It is the tolerance
// for clip-end comparisons, whose value goes through a time zone conversion and a double field.
constexpr double OneMs = 1.0 / 86400000;

// Builds a local time with zero seconds and milliseconds. Hour and minute default to midnight, so
// At(2012, 3, 5) is a bare date, which is the form GetOccurrence and PatternStartDate take.
TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
}

class RecurrenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh session on its own temporary store, and the default calendar folder
    // of that session.
    Session = Store.NewSession();
    Calendar = Session->GetDefaultFolder(olFolderCalendar);
  }
  IRDOAppointmentItemPtr NewAppointment(TDateTime AStart, TDateTime AEnd) {
    // The item stays unsaved so callers can set a pattern before Save. The subject "Series" later
    // tells an unchanged occurrence from a changed one.
    auto item = QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
    item->SetSubject(QStringLiteral("Series"));
    item->SetStart(AStart);
    item->SetEnd(AEnd);
    return item;
  }
  IRDOAppointmentItemPtr Reopen(const QString& AEntryID) {
    // Opens the message through a new session on the same store, so the checks read what was saved
    // rather than what the given item object holds.
    return QueryAs<IRDOAppointmentItem>(Store.NewSession()->GetMessageFromID(AEntryID));
  }

  TDateTime Utc(TDateTime ALocal) {
    // Converts with the session's current time zone. Tests use it because the clip end field holds
    // UTC while At gives local times.
    return Session->Timezones()->CurrentTimeZone()->LocalTimeToUtc(ALocal);
  }
  TDateTime Local(TDateTime AUtc) {
    return Session->Timezones()->CurrentTimeZone()->UtcToLocalTime(AUtc);
  }

  TTempStore Store;
  IRDOSessionPtr Session;
  IRDOFolderPtr Calendar;
};

TEST_F(RecurrenceTest, WeeklySeriesWithChangedAndDeletedOccurrences) {
  auto master = NewAppointment(At(2012, 3, 5, 14), At(2012, 3, 5, 15));
  IRDORecurrencePatternPtr pattern = master->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursWeekly);
  pattern->SetPatternStartDate(At(2012, 3, 5));
  pattern->SetOccurrences(10);
  pattern->SetInterval(1);
  pattern->SetDayOfWeekMask(2 | 8);  // Monday and Wednesday
  master->Save();
  EXPECT_TRUE(master->IsRecurring());
  EXPECT_EQ(master->RecurrenceState(), olApptMaster);

  // Mondays and Wednesdays from Monday 5 March, ten of them: the tenth is Wednesday 4 April, which
  // becomes the pattern end date and, with the 15:00 end, the clip end.
  const TDateTime dates[] = {At(2012, 3, 5),  At(2012, 3, 7),  At(2012, 3, 12), At(2012, 3, 14),
                             At(2012, 3, 19), At(2012, 3, 21), At(2012, 3, 26), At(2012, 3, 28),
                             At(2012, 4, 2),  At(2012, 4, 4)};
  for (TDateTime date : dates) {
    IRDOAppointmentItemPtr occurrence = pattern->GetOccurrence(date);
    EXPECT_EQ(occurrence->Start(), date + EncodeTime(14, 0, 0, 0));
    EXPECT_EQ(occurrence->End(), date + EncodeTime(15, 0, 0, 0));
    EXPECT_EQ(occurrence->RecurrenceState(), olApptOccurrence);
    EXPECT_TRUE(occurrence->IsRecurring());
  }
  // 6 March is a Tuesday, 4 March precedes the pattern start, and 9 April lies past the tenth
  // occurrence, so each lookup must throw.
  for (TDateTime none : {At(2012, 3, 6), At(2012, 3, 4), At(2012, 4, 9)}) {
    EXPECT_THROW(pattern->GetOccurrence(none), ECalveroError);
  }
  EXPECT_NEAR(master->Fields(DaslClipEnd).toDouble(), Utc(At(2012, 4, 4, 15)), OneMs);

  // Both steps add an exception to the saved series. Saving the changed occurrence turns its state
  // from occurrence to exception.
  pattern->GetOccurrence(At(2012, 3, 7))->Delete(dfRemove);
  IRDOAppointmentItemPtr changed = pattern->GetOccurrence(At(2012, 3, 14));
  changed->SetSubject(QStringLiteral("Moved"));
  changed->SetStart(At(2012, 3, 14, 16));
  changed->SetEnd(At(2012, 3, 14, 17));
  changed->Save();
  EXPECT_EQ(changed->RecurrenceState(), olApptException);

  auto again = Reopen(master->EntryID());
  IRDORecurrencePatternPtr stored = again->GetRecurrencePattern();
  EXPECT_EQ(stored->RecurrenceType(), olRecursWeekly);
  EXPECT_EQ(stored->DayOfWeekMask(), 10);
  EXPECT_EQ(stored->Occurrences(), 10);
  // Setting a count gives the after-count end type. Duration is in minutes, taken from the
  // master's 14:00 to 15:00.
  EXPECT_EQ(stored->EndType(), retAfterCount);
  EXPECT_EQ(stored->Duration(), 60);
  EXPECT_EQ(stored->PatternEndDate(), At(2012, 4, 4));
  IRDOExceptionsPtr exceptions = stored->Exceptions();
  ASSERT_EQ(exceptions->Count(), 2);
  // Exceptions are numbered from 1 in order of original date. An original date keeps the series
  // time 14:00, not the moved time. A deleted exception has no item to open.
  EXPECT_EQ(exceptions->Item(1)->OriginalDate(), At(2012, 3, 7, 14));
  EXPECT_TRUE(exceptions->Item(1)->Deleted());
  EXPECT_THROW(exceptions->Item(1)->Item(), ECalveroError);
  EXPECT_EQ(exceptions->Item(2)->OriginalDate(), At(2012, 3, 14, 14));
  EXPECT_FALSE(exceptions->Item(2)->Deleted());
  EXPECT_EQ(exceptions->Item(2)->Item()->Subject(), QStringLiteral("Moved"));
  EXPECT_EQ(exceptions->Item(2)->Item()->Start(), At(2012, 3, 14, 16));
  // The changed occurrence is found by its series date; the deleted one is gone.
  EXPECT_EQ(stored->GetOccurrence(At(2012, 3, 14))->Subject(), QStringLiteral("Moved"));
  EXPECT_THROW(stored->GetOccurrence(At(2012, 3, 7)), ECalveroError);
  // The reopened copy was read after the exceptions were saved, so its modification time is later
  // than the one the first master object holds.
  EXPECT_GT(again->LastModificationTime(), master->LastModificationTime());

  // Clearing and making the same pattern anew drops the exceptions too.
  auto remade = Reopen(master->EntryID());
  // Clearing drops the exceptions at once. Building the same pattern again does not bring them
  // back: 14 March shows the series subject again.
  remade->ClearRecurrencePattern();
  EXPECT_EQ(remade->GetRecurrencePattern()->Exceptions()->Count(), 0);
  IRDORecurrencePatternPtr same = remade->GetRecurrencePattern();
  same->SetRecurrenceType(olRecursWeekly);
  same->SetPatternStartDate(At(2012, 3, 5));
  same->SetOccurrences(10);
  same->SetDayOfWeekMask(2 | 8);
  remade->Save();
  EXPECT_EQ(Reopen(master->EntryID())->GetRecurrencePattern()->Exceptions()->Count(), 0);
  EXPECT_EQ(same->GetOccurrence(At(2012, 3, 14))->Subject(), QStringLiteral("Series"));
  pattern->GetOccurrence(At(2012, 3, 7))->Delete(dfRemove);

  // This object still holds the pattern read before the remake. Clearing it makes the item
  // non-recurring before Save, and the saved result has a blank pattern with no end.
  again->ClearRecurrencePattern();
  EXPECT_FALSE(again->IsRecurring());
  again->Save();
  auto single = Reopen(master->EntryID());
  EXPECT_FALSE(single->IsRecurring());
  EXPECT_EQ(single->RecurrenceState(), olApptNotRecurring);
  IRDORecurrencePatternPtr fresh = single->GetRecurrencePattern();
  EXPECT_EQ(fresh->Exceptions()->Count(), 0);
  EXPECT_EQ(fresh->EndType(), retNoEnd);
}

TEST_F(RecurrenceTest, EveryTypeExpands) {
  // A zero Count or EndDate means unset (see the ifs below). Instance 5 means the last week, mask
  // 32 is Friday, and yearly types use an interval of 12 months. Where the day is missing, the
  // month's last day is used: the 31st gives 29 February 2012 and 30 April, and 29 February gives
  // the 28th in 2013 and 2014.
  struct TCase {
    const char* Name;
    TDateTime Start;
    int Type, Interval, Instance, Mask, Day, Month, Count;
    TDateTime EndDate;
    std::vector<TDateTime> Dates;  // every occurrence, in order
  } cases[] = {
      {"daily every 2nd day",
       At(2012, 3, 5, 9),
       olRecursDaily,
       2,
       0,
       0,
       0,
       0,
       3,
       0,
       {At(2012, 3, 5), At(2012, 3, 7), At(2012, 3, 9)}},
      {"weekly Tue and Thu, start on Monday",
       At(2012, 3, 5, 9),
       olRecursWeekly,
       1,
       0,
       4 | 16,
       0,
       0,
       0,
       At(2012, 3, 13),
       {At(2012, 3, 6), At(2012, 3, 8), At(2012, 3, 13)}},
      {"monthly on the 31st",
       At(2012, 1, 31, 9),
       olRecursMonthly,
       1,
       0,
       0,
       31,
       0,
       0,
       At(2012, 4, 30),
       {At(2012, 1, 31), At(2012, 2, 29), At(2012, 3, 31), At(2012, 4, 30)}},
      {"monthly last Friday",
       At(2012, 3, 1, 9),
       olRecursMonthNth,
       1,
       5,
       32,
       0,
       0,
       2,
       0,
       {At(2012, 3, 30), At(2012, 4, 27)}},
      {"yearly 29 February",
       At(2012, 2, 29, 9),
       olRecursYearly,
       12,
       0,
       0,
       29,
       2,
       3,
       0,
       {At(2012, 2, 29), At(2013, 2, 28), At(2014, 2, 28)}},
      {"yearly 2nd Tuesday of November",
       At(2012, 1, 1, 9),
       olRecursYearNth,
       12,
       2,
       4,
       0,
       11,
       2,
       0,
       {At(2012, 11, 13), At(2013, 11, 12)}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each master lasts one hour (1/24 of a day). The pattern start below drops the time of day.
    auto master = NewAppointment(c.Start, c.Start + 1.0 / 24);
    IRDORecurrencePatternPtr pattern = master->GetRecurrencePattern();
    pattern->SetRecurrenceType(c.Type);
    pattern->SetPatternStartDate(DateOf(c.Start));
    pattern->SetInterval(c.Interval);
    pattern->SetInstance(c.Instance);
    pattern->SetDayOfWeekMask(c.Mask);
    pattern->SetDayOfMonth(c.Day);
    pattern->SetMonthOfYear(c.Month);
    if (c.Count) pattern->SetOccurrences(c.Count);
    if (c.EndDate) pattern->SetPatternEndDate(c.EndDate);
    // Save moves the master to the first date the pattern gives. In the weekly case, Monday 5
    // March is neither Tuesday nor Thursday, so the master starts on Tuesday 6 March at 09:00.
    master->Save();

    // The master starts at the first occurrence.
    EXPECT_EQ(master->Start(), c.Dates.front() + TimeOf(c.Start));
    for (TDateTime date : c.Dates) {
      EXPECT_EQ(pattern->GetOccurrence(date)->Start(), date + TimeOf(c.Start));
    }
    // The days just outside the first and last occurrence must have none, which bounds the
    // expansion on both sides.
    EXPECT_THROW(pattern->GetOccurrence(c.Dates.front() - 1), ECalveroError);
    EXPECT_THROW(pattern->GetOccurrence(c.Dates.back() + 1), ECalveroError);
    // The end date is derived when only a count is set. For example, three occurrences every
    // second day from 5 March end on 9 March.
    EXPECT_EQ(pattern->PatternEndDate(), c.Dates.back());
    EXPECT_NEAR(Local(master->Fields(DaslClipEnd).toDouble()),
                c.Dates.back() + TimeOf(c.Start) + 1.0 / 24, OneMs);
  }
}

TEST_F(RecurrenceTest, OpenEndedSeriesAndBadPatterns) {
  auto master = NewAppointment(At(2012, 3, 5, 9), At(2012, 3, 5, 10));
  IRDORecurrencePatternPtr pattern = master->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursDaily);
  pattern->SetInterval(1);
  pattern->SetNoEndDate(true);
  // An occurrence of an unsaved series cannot be opened.
  EXPECT_THROW(pattern->GetOccurrence(At(2012, 3, 6)), ECalveroError);
  master->Save();
  EXPECT_EQ(pattern->GetOccurrence(At(2030, 1, 1))->Start(), At(2030, 1, 1, 9));
  // An open-ended series has its clip end far in the future, past the year 4500, while its pattern
  // end date reports NoDateValue.
  EXPECT_GT(master->Fields(DaslClipEnd).toDouble(), At(4500, 1, 1));
  EXPECT_EQ(pattern->PatternEndDate(), NoDateValue);

  // Setters check their value at once: type 4, day 32 and zero occurrences each throw.
  EXPECT_THROW(pattern->SetRecurrenceType(4), ECalveroError);
  EXPECT_THROW(pattern->SetDayOfMonth(32), ECalveroError);
  EXPECT_THROW(pattern->SetOccurrences(0), ECalveroError);
}

}  // namespace
