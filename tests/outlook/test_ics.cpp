// Calendar files in and out of the embedded store: what one store exports,
// another imports to the same items (series with changed and deleted
// occurrences included); rules of other programs map onto Outlook's patterns;
// an import that fails leaves the folder as it was.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "CalveroError.h"
#include "DateTimeValue.h"
#include "IcsCalendar.h"
#include "StoreFixture.h"

namespace {

// The header is already CR LF and the events use bare LF. Turning every LF into CR LF makes the
// header lines "\r\r\n", and the second replace turns those back into "\r\n".
QByteArray IcsFile(const QByteArray& AEvents) {
  QByteArray text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + AEvents + "END:VCALENDAR\r\n";
  return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

// The export without the stamps of the saves, which differ between stores.
std::string WithoutStamps(const QByteArray& AText) {
  QString text = QString::fromUtf8(AText);
  // The pattern includes the line end, so each DTSTAMP line is removed whole and no empty line is
  // left.
  text.remove(QRegularExpression(QStringLiteral("DTSTAMP:[0-9TZ]+\r\n")));
  return text.toStdString();
}

// Time values compared to the minute.
qint64 Minutes(TDateTime AValue) {
  // The tests treat TDateTime as days, so multiplying by 1440 gives minutes: 0.5 gives 720.
  // Rounding hides floating-point error below half a minute.
  return qRound64(AValue * 24 * 60);
}

// fSession's store is written and exported, and fOther's store receives imports, so the two never
// share items.
class IcsTest : public ::testing::Test {
 protected:
  IcsTest() : fSession(fStore.NewSession()), fOther(fOtherStore.NewSession()) {}

  IRDOFolderPtr Calendar(IRDOSession* ASession) {
    return ASession->GetDefaultFolder(olFolderCalendar);
  }

  // With a zone, start and end are wall-clock times in that zone; without one, they are set
  // directly. The parse result is dereferenced, so the strings must parse. The item is not saved
  // here, and callers call Save.
  IRDOAppointmentItemPtr Add(const QString& ASubject, const QString& AZone, const QString& AStart,
                             const QString& AEnd) {
    auto item =
        QueryAs<IRDOAppointmentItem>(Calendar(fSession.get())->Items()->Add(olAppointmentItem));
    item->SetSubject(ASubject);
    if (!AZone.isEmpty()) {
      IRDOTimezonePtr zone = fSession->Timezones()->ItemByName(AZone);
      item->SetStartTimeZone(zone.get());
      item->SetEndTimeZone(zone.get());
      item->SetStartInStartTimeZone(*TryParseIsoDateTime(AStart, true));
      item->SetEndInEndTimeZone(*TryParseIsoDateTime(AEnd, true));
    } else {
      item->SetStart(*TryParseIsoDateTime(AStart, true));
      item->SetEnd(*TryParseIsoDateTime(AEnd, true));
    }
    return item;
  }

  // The only appointment of the other store with that subject.
  IRDOAppointmentItemPtr Find(const QString& ASubject) {
    IRDOItemsPtr items = Calendar(fOther.get())->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      auto item = QueryAs<IRDOAppointmentItem>(items->Item(i));
      if (item && item->Subject() == ASubject) return item;
    }
    return {};
  }

  TTempStore fStore;
  TTempStore fOtherStore;
  IRDOSessionPtr fSession;
  IRDOSessionPtr fOther;
};

TEST_F(IcsTest, WhatOneStoreExportsAnotherImportsToTheSameItems) {
  auto series = Add(QStringLiteral("Planning"), QStringLiteral("W. Europe Standard Time"),
                    QStringLiteral("2026-03-02 09:00"), QStringLiteral("2026-03-02 10:30"));
  series->SetBody(QStringLiteral("Agenda\r\n1. Numbers"));
  series->SetLocation(QStringLiteral("Room 2"));
  series->SetCategories(QStringLiteral("Work; Team"));
  IRDORecipientPtr organizer = series->Recipients()->Add(QStringLiteral("Bob Ray"));
  organizer->SetAddress(QStringLiteral("bob@example.com"));
  organizer->SetFields(PR_RECIPIENT_FLAGS, recipOrganizer);
  IRDORecipientPtr attendee = series->Recipients()->Add(QStringLiteral("Ann Lee"));
  attendee->SetAddress(QStringLiteral("ann@example.com"));
  IRDORecipientPtr room = series->Recipients()->Add(QStringLiteral("Room 2"));
  room->SetType(olResource);
  IRDORecurrencePatternPtr pattern = series->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursWeekly);
  pattern->SetDayOfWeekMask(2 | 8);  // Monday and Wednesday
  // Six Monday and Wednesday occurrences from Monday 2 March are 2, 4, 9, 11, 16 and 18 March.
  pattern->SetOccurrences(6);
  series->Save();
  // The pattern is fetched again after Save before occurrences are taken from it.
  pattern = series->GetRecurrencePattern();
  // Removing the 4 March occurrence gives the deleted exception.
  pattern->GetOccurrence(EncodeDate(2026, 3, 4))->Delete(dfRemove);
  // Moving 9 March and renaming it gives the changed exception, so the series has two exceptions
  // in all.
  IRDOAppointmentItemPtr moved = pattern->GetOccurrence(EncodeDate(2026, 3, 9));
  moved->SetSubject(QStringLiteral("Planning (moved)"));
  moved->SetStartUTC(EncodeDateTime(2026, 3, 9, 13, 0, 0, 0));
  moved->SetEndUTC(EncodeDateTime(2026, 3, 9, 14, 0, 0, 0));
  moved->Save();

  auto holiday = Add(QStringLiteral("Holiday"), {}, QStringLiteral("2026-12-24"),
                     QStringLiteral("2026-12-27"));
  holiday->SetAllDayEvent(true);
  holiday->SetBusyStatus(0);
  holiday->Save();
  auto call = Add(QStringLiteral("Call"), QStringLiteral("UTC"), QStringLiteral("2026-05-01 15:00"),
                  QStringLiteral("2026-05-01 15:30"));
  call->SetSensitivity(2);
  call->SetImportance(2);
  call->Save();
  auto floating = Add(QStringLiteral("Lunch"), {}, QStringLiteral("2026-05-02 12:00"),
                      QStringLiteral("2026-05-02 13:00"));
  floating->SetSensitivity(1);
  floating->SetBusyStatus(3);
  floating->Save();
  auto yearly = Add(QStringLiteral("Review"), QStringLiteral("Pacific Standard Time"),
                    QStringLiteral("2026-11-27 08:00"), QStringLiteral("2026-11-27 09:00"));
  IRDORecurrencePatternPtr nth = yearly->GetRecurrencePattern();
  nth->SetRecurrenceType(olRecursYearNth);
  // Instance 5 with mask 32 means the last Friday. Interval 12 counts months, as the yearly cases
  // of the rule table show.
  nth->SetInstance(5);
  nth->SetDayOfWeekMask(32);  // the last Friday
  nth->SetMonthOfYear(11);
  nth->SetInterval(12);
  nth->SetPatternEndDate(EncodeDate(2030, 12, 31));
  yearly->Save();

  const QByteArray exported = ExportIcs(fSession.get(), Calendar(fSession.get()).get());
  // Five items are expected: Planning, Holiday, Call, Lunch and Review. The exceptions stay inside
  // their series.
  EXPECT_EQ(ImportIcs(fOther.get(), Calendar(fOther.get()).get(), exported), 5);
  const QByteArray again = ExportIcs(fOther.get(), Calendar(fOther.get()).get());
  // A second export from the importing store must match the first line for line, apart from the
  // DTSTAMP lines.
  EXPECT_EQ(WithoutStamps(again), WithoutStamps(exported));

  // The other store holds the series as Outlook does, not only the same text.
  auto copy = Find(QStringLiteral("Planning"));
  ASSERT_TRUE(copy);
  // The global appointment ID is carried across, so both copies identify the same meeting.
  EXPECT_EQ(copy->GlobalAppointmentID(), series->GlobalAppointmentID());
  EXPECT_EQ(copy->StartTimeZone()->Name(), QStringLiteral("W. Europe Standard Time"));
  EXPECT_EQ(Minutes(copy->StartInStartTimeZone()), Minutes(EncodeDateTime(2026, 3, 2, 9, 0, 0, 0)));
  EXPECT_EQ(copy->Body(), QStringLiteral("Agenda\r\n1. Numbers"));
  // The organizer, the attendee and the room resource are all kept.
  EXPECT_EQ(copy->Recipients()->Count(), 3);
  IRDORecurrencePatternPtr copied = copy->GetRecurrencePattern();
  EXPECT_EQ(copied->DayOfWeekMask(), 2 | 8);
  EXPECT_EQ(copied->Occurrences(), 6);
  IRDOExceptionsPtr exceptions = copied->Exceptions();
  ASSERT_EQ(exceptions->Count(), 2);
  int deleted = 0;
  // The order of the exceptions is not assumed, so each is classified by Deleted and exactly one
  // must be deleted.
  for (int i = 1; i <= 2; ++i) {
    IRDOExceptionPtr e = exceptions->Item(i);
    if (e->Deleted()) {
      ++deleted;
      EXPECT_EQ(DateOf(e->OriginalDate()), EncodeDate(2026, 3, 4));
    } else {
      EXPECT_EQ(e->Item()->Subject(), QStringLiteral("Planning (moved)"));
      EXPECT_EQ(Minutes(e->Item()->StartUTC()), Minutes(EncodeDateTime(2026, 3, 9, 13, 0, 0, 0)));
    }
  }
  EXPECT_EQ(deleted, 1);
  auto review = Find(QStringLiteral("Review"));
  ASSERT_TRUE(review);
  EXPECT_EQ(review->GetRecurrencePattern()->Instance(), 5);
  EXPECT_EQ(review->GetRecurrencePattern()->PatternEndDate(), EncodeDate(2030, 12, 31));
  EXPECT_FALSE(Find(QStringLiteral("Lunch"))->StartTimeZone());
  EXPECT_EQ(Find(QStringLiteral("Lunch"))->Sensitivity(), 1);
  EXPECT_EQ(Find(QStringLiteral("Holiday"))->End(), EncodeDate(2026, 12, 27));
}

TEST_F(IcsTest, RulesOfOtherProgramsMapOntoOutlooksPatterns) {
  struct TCase {
    const char* Rule;
    int Type, Interval, Mask, Instance, DayOfMonth, Month;
  };
  // A zero in Mask, Instance, DayOfMonth or Month leaves that field unchecked. Every event starts
  // on Tuesday 3 March 2026. Weekdays MO to FR give mask 2+4+8+16+32 = 62, "-1FR" gives instance 5
  // (last) with mask 32, and yearly intervals count months: INTERVAL=2 gives 24, with day 3 and
  // month 3 taken from the start.
  const TCase cases[] = {
      {"FREQ=DAILY;INTERVAL=3", olRecursDaily, 3, 0, 0, 0, 0},
      {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", olRecursWeekly, 1, 62, 0, 0, 0},
      {"FREQ=WEEKLY", olRecursWeekly, 1, 4, 0, 0, 0},  // the day of the start, a Tuesday
      {"FREQ=MONTHLY;BYMONTHDAY=31", olRecursMonthly, 1, 0, 0, 31, 0},
      {"FREQ=MONTHLY;BYDAY=-1FR", olRecursMonthNth, 1, 32, 5, 0, 0},
      {"FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2", olRecursMonthNth, 1, 4, 2, 0, 0},
      {"FREQ=YEARLY;INTERVAL=2", olRecursYearly, 24, 0, 0, 3, 3},
      {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", olRecursYearNth, 12, 16, 4, 0, 11},
  };
  QByteArray events;
  // UID and SUMMARY are both the rule text, so Find can locate each event by its rule. COUNT=5 and
  // a one-hour DURATION are added to every event.
  for (const TCase& c : cases)
    events += QByteArray("BEGIN:VEVENT\nUID:") + c.Rule + "\nSUMMARY:" + c.Rule +
              "\nDTSTART;TZID=Europe/Berlin:20260303T100000\n"
              "DURATION:PT1H\nRRULE:" +
              c.Rule + ";COUNT=5\nEND:VEVENT\n";
  ASSERT_EQ(ImportIcs(fOther.get(), Calendar(fOther.get()).get(), IcsFile(events)),
            static_cast<int>(std::size(cases)));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rule);
    auto item = Find(QString::fromLatin1(c.Rule));
    ASSERT_TRUE(item);
    // The end comes from DURATION:PT1H, so each imported item must last 60 minutes.
    EXPECT_EQ(Minutes(item->EndUTC() - item->StartUTC()), 60);
    IRDORecurrencePatternPtr p = item->GetRecurrencePattern();
    EXPECT_EQ(p->RecurrenceType(), c.Type);
    EXPECT_EQ(p->Interval(), c.Interval);
    EXPECT_EQ(p->Occurrences(), 5);
    if (c.Mask) {
      EXPECT_EQ(p->DayOfWeekMask(), c.Mask);
    }
    if (c.Instance) {
      EXPECT_EQ(p->Instance(), c.Instance);
    }
    if (c.DayOfMonth) {
      EXPECT_EQ(p->DayOfMonth(), c.DayOfMonth);
    }
    if (c.Month) {
      EXPECT_EQ(p->MonthOfYear(), c.Month);
    }
  }
}

// Tokyo Standard Time is resolved by its Windows name, and 09:00 there is 00:00 UTC. "Custom Plus
// Five" exists only in the file's VTIMEZONE at +0500, so 09:00 gives 04:00 UTC and 09:30 gives
// 04:30 UTC.
TEST_F(IcsTest, ZonesByWindowsNameOrOnlyInTheFileGiveTheRightInstant) {
  const QByteArray file = IcsFile(
      "BEGIN:VTIMEZONE\nTZID:Custom Plus Five\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
      "TZOFFSETFROM:+0500\nTZOFFSETTO:+0500\nEND:STANDARD\nEND:VTIMEZONE\n"
      "BEGIN:VEVENT\nUID:a\nSUMMARY:Windows\n"
      "DTSTART;TZID=Tokyo Standard Time:20260601T090000\n"
      "DTEND;TZID=Tokyo Standard Time:20260601T100000\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:b\nSUMMARY:Custom\nDTSTART;TZID=Custom Plus Five:20260601T090000\n"
      "DTEND;TZID=Custom Plus Five:20260601T093000\nEND:VEVENT\n");
  ASSERT_EQ(ImportIcs(fOther.get(), Calendar(fOther.get()).get(), file), 2);
  EXPECT_EQ(Find(QStringLiteral("Windows"))->StartTimeZone()->Name(),
            QStringLiteral("Tokyo Standard Time"));
  EXPECT_EQ(Minutes(Find(QStringLiteral("Windows"))->StartUTC()),
            Minutes(EncodeDateTime(2026, 6, 1, 0, 0, 0, 0)));
  EXPECT_EQ(Minutes(Find(QStringLiteral("Custom"))->StartUTC()),
            Minutes(EncodeDateTime(2026, 6, 1, 4, 0, 0, 0)));
  EXPECT_EQ(Minutes(Find(QStringLiteral("Custom"))->EndUTC()),
            Minutes(EncodeDateTime(2026, 6, 1, 4, 30, 0, 0)));
}

TEST_F(IcsTest, AFailedImportLeavesTheFolderAsItWas) {
  // The first event is valid, and the hourly rule of the second has no matching pattern, so the
  // whole import must fail.
  const QByteArray file = IcsFile(
      "BEGIN:VEVENT\nUID:good\nSUMMARY:Good\nDTSTART:20260601T090000Z\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:hourly\nSUMMARY:Every hour\nDTSTART:20260601T090000Z\n"
      "RRULE:FREQ=HOURLY\nEND:VEVENT\n");
  try {
    ImportIcs(fOther.get(), Calendar(fOther.get()).get(), file);
    FAIL() << "the hourly rule was taken";
  } catch (const ECalveroError& e) {
    // The error names the rejected event by its summary.
    EXPECT_TRUE(e.Message().contains(QStringLiteral("Every hour"))) << e.Message().toStdString();
  }
  // The good event that came first is not kept either.
  EXPECT_EQ(Calendar(fOther.get())->Items()->Count(), 0);
  // Text that is not a calendar at all is also refused with ECalveroError.
  EXPECT_THROW(ImportIcs(fOther.get(), Calendar(fOther.get()).get(), "no calendar"), ECalveroError);
  // The session stays usable for the next import.
  EXPECT_EQ(ImportIcs(fOther.get(), Calendar(fOther.get()).get(),
                      IcsFile("BEGIN:VEVENT\nUID:x\nSUMMARY:Later\n"
                              "DTSTART;VALUE=DATE:20260601\nEND:VEVENT\n")),
            1);
}

}  // namespace
