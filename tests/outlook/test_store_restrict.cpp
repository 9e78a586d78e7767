// Restrict with the calendar filter: exactly the appointments that touch the
// window, judged by start and end in UTC or, for a series, by its clip range.

#include <gtest/gtest.h>

#include <QSet>

#include "CalendarFilter.h"
#include "StoreFixture.h"

namespace {

TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0) {
  return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0, 0);
}

class RestrictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = Store.NewSession();
    Calendar = Session->GetDefaultFolder(olFolderCalendar);
  }
  void Add(const QString& ASubject, TDateTime AStart, TDateTime AEnd, bool AAllDay = false) {
    auto item = QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
    item->SetSubject(ASubject);
    item->SetAllDayEvent(AAllDay);
    item->SetStart(AStart);
    item->SetEnd(AEnd);
    item->Save();
  }
  QSet<QString> Subjects(const QString& AFilter) {
    QSet<QString> result;
    IRDOItemsPtr items = Calendar->Items()->Restrict(AFilter);
    for (int i = 1; i <= items->Count(); ++i) result.insert(items->Item(i)->Subject());
    return result;
  }

  TTempStore Store;
  IRDOSessionPtr Session;
  IRDOFolderPtr Calendar;
};

TEST_F(RestrictTest, CalendarWindowSelectsWhatTouchesIt) {
  // Window: FROM 2012-03-10 (after 23:59 of it) to TO 2012-03-20 (up to 00:00 of it).
  struct {
    const char* Subject;
    TDateTime Start, End;
    bool AllDay, Selected;
  } cases[] = {
      {"before", At(2012, 3, 1, 10), At(2012, 3, 1, 11), false, false},
      {"ends at 23:59 of the first day", At(2012, 3, 10, 22), At(2012, 3, 10, 23, 59), false,
       false},
      {"ends just after the first day", At(2012, 3, 10, 23), At(2012, 3, 11, 0, 30), false, true},
      {"inside", At(2012, 3, 15, 10), At(2012, 3, 15, 11), false, true},
      {"starts at 00:00 of the last day", At(2012, 3, 20), At(2012, 3, 20, 1), false, true},
      {"starts later on the last day", At(2012, 3, 20, 9), At(2012, 3, 20, 10), false, false},
      {"after", At(2012, 4, 1, 10), At(2012, 4, 1, 11), false, false},
      {"spanning", At(2012, 2, 1), At(2012, 5, 1), false, true},
      {"all-day inside", At(2012, 3, 12), At(2012, 3, 13), true, true},
      {"all-day on the first day", At(2012, 3, 10), At(2012, 3, 11), true, true},
      {"all-day before", At(2012, 3, 9), At(2012, 3, 10), true, false},
  };
  QSet<QString> expected;
  for (const auto& c : cases) {
    Add(QLatin1String(c.Subject), c.Start, c.End, c.AllDay);
    if (c.Selected) expected.insert(QLatin1String(c.Subject));
  }
  // A series that began long before and whose clip range reaches into the window.
  auto series = QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
  series->SetSubject(QStringLiteral("series into the window"));
  series->SetStart(At(2012, 1, 2, 9));
  series->SetEnd(At(2012, 1, 2, 10));
  IRDORecurrencePatternPtr pattern = series->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursWeekly);
  pattern->SetDayOfWeekMask(2);
  pattern->SetPatternEndDate(At(2012, 3, 12));
  series->Save();
  expected.insert(QStringLiteral("series into the window"));
  // A series that ended before the window.
  auto ended = QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
  ended->SetSubject(QStringLiteral("series ended"));
  ended->SetStart(At(2012, 1, 2, 9));
  ended->SetEnd(At(2012, 1, 2, 10));
  ended->GetRecurrencePattern()->SetOccurrences(3);
  ended->Save();

  const QSet<QString> selected =
      Subjects(CalendarWindowFilter(QStringLiteral("2012-03-10"), QStringLiteral("2012-03-20")));
  EXPECT_EQ(selected, expected) << QStringList(selected.values()).join(", ").toStdString();
}

TEST_F(RestrictTest, ConditionsColumnsAndErrors) {
  Add(QStringLiteral("Alpha"), At(2012, 3, 1, 10), At(2012, 3, 1, 11));
  Add(QStringLiteral("Beta 'quoted'"), At(2012, 3, 2, 10), At(2012, 3, 2, 11));
  EXPECT_EQ(Subjects(QStringLiteral("[Subject] = 'alpha'")),
            QSet<QString>{QStringLiteral("Alpha")});
  EXPECT_EQ(Subjects(QStringLiteral("Subject = 'Beta ''quoted'''")),
            QSet<QString>{QStringLiteral("Beta 'quoted'")});
  EXPECT_EQ(Subjects(QStringLiteral("NOT (Subject = 'Alpha') AND Start >= '2012-03-02'")),
            QSet<QString>{QStringLiteral("Beta 'quoted'")});
  EXPECT_EQ(Subjects(QStringLiteral("BusyStatus = 2 AND AllDayEvent = 'False'")).size(), 2);

  IRDOItemsPtr items = Calendar->Items();
  EXPECT_NO_THROW(
      items->SetColumns(QStringLiteral("EntryID, Subject, Categories, LastModificationTime ")));
  EXPECT_EQ(items->Count(), 2);
  for (const char* bad :
       {"Subject LIKE 'A%'", "Subject = ", "Subject = 'x' AND", "(Subject = 'x'", "Nonsense = 1",
        "Start = 'yesterday'", "SELECT Subject WHERE Subject = 'x'",
        "Subject = 'x' ; DROP TABLE items", "\"/mapi/id/unknown\" = 1"}) {
    EXPECT_THROW(items->Restrict(QLatin1String(bad)), ECalveroError) << bad;
  }
  EXPECT_THROW(items->SetColumns(QStringLiteral("EntryID, Bogus")), ECalveroError);
  EXPECT_EQ(Calendar->Items()->Count(), 2);
}

// Whatever columns the conditions read, the items of a collection come whole
// and in order, walked either way, asked for twice, or gone meanwhile.
TEST_F(RestrictTest, ItemsComeWholeInOrder) {
  constexpr int Count = 150;  // more than are read at a time
  for (int i = 0; i < Count; ++i) {
    auto item = QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
    item->SetSubject(QStringLiteral("Item %1").arg(i));
    item->SetBody(QStringLiteral("Body %1").arg(i));
    item->SetStart(At(2012, 3, 1 + i % 28, 10));
    item->SetEnd(At(2012, 3, 1 + i % 28, 11));
    item->Recipients()->Add(QStringLiteral("Ann Lee (ann%1@example.com)").arg(i));
    item->Save();
  }
  const auto check = [](IRDOItemsPtr AItems, int AIndex, int ANumber) {
    SCOPED_TRACE(testing::Message() << "index " << AIndex);
    auto item = QueryAs<IRDOAppointmentItem>(AItems->Item(AIndex));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Subject(), QStringLiteral("Item %1").arg(ANumber));
    EXPECT_EQ(item->Body(), QStringLiteral("Body %1").arg(ANumber));
    ASSERT_EQ(item->Recipients()->Count(), 1);
    EXPECT_EQ(item->Recipients()->Item(1)->Name(),
              QStringLiteral("Ann Lee (ann%1@example.com)").arg(ANumber));
  };
  struct {
    const char* Filter;
    int Selected;
  } cases[] = {{"Start >= '2012-03-01'", Count},
               {"Body <> 'Body 3' AND IsRecurring = 0", Count - 1},
               {"Subject = 'Item 7' OR Body = 'Body 8'", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    IRDOItemsPtr items = Calendar->Items()->Restrict(QLatin1String(c.Filter));
    ASSERT_EQ(items->Count(), c.Selected);
    if (c.Selected == 2) {
      check(items, 1, 7);
      check(items, 2, 8);
    }
  }
  IRDOItemsPtr items = Calendar->Items()->Restrict(QStringLiteral("Start >= '2012-03-01'"));
  for (int i = Count; i >= 1; --i) check(items, i, i - 1);
  for (int i = 1; i <= Count; ++i) check(items, i, i - 1);
  check(items, 70, 69);
  check(items, 70, 69);
  const QString gone = items->Item(100)->EntryID();
  IRDOItemsPtr walked = Calendar->Items();
  walked->Item(1);
  Session->GetMessageFromID(gone)->Delete(dfRemove);
  check(walked, 99, 98);
  // Deleted since the collection was read: none, and the walk goes on.
  EXPECT_FALSE(walked->Item(100));
  check(walked, 101, 100);
}

// A restriction with a column list keeps what its scan read for the walk, up
// to a limit of memory: the walk still sees the items in order as they are
// when it comes to them, whatever was written since and by whom.
TEST_F(RestrictTest, WalksWithAColumnListSeeTheItemsAsTheyAre) {
  const QString filter =
      CalendarWindowFilter(QStringLiteral("2012-03-01"), QStringLiteral("2012-03-31"));
  // Long subjects: the items pass the limit of what is kept about halfway.
  struct {
    const char* Name;
    int Count;
    int SubjectLength;
  } sizes[] = {{"small items", 150, 10}, {"large items", 80, 100000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.Name);
    TTempStore store;
    IRDOSessionPtr session = store.NewSession();
    IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
    QStringList entryIDs, subjects;
    int count = size.Count;
    for (int i = 0; i < count; ++i) {
      auto item = QueryAs<IRDOAppointmentItem>(calendar->Items()->Add(olAppointmentItem));
      item->SetSubject(QStringLiteral("Item %1 ").arg(i) +
                       QString(size.SubjectLength, QLatin1Char('x')));
      item->SetBody(QStringLiteral("Body %1").arg(i));
      item->SetStart(At(2012, 3, 2 + i % 28, 10));
      item->SetEnd(At(2012, 3, 2 + i % 28, 11));
      item->Save();
      entryIDs << item->EntryID();
      subjects << item->Subject();
    }
    // Written after the scan: by another session, by this one, or nothing.
    enum { wNone, wOther, wSame };
    for (int writer : {wNone, wOther, wSame}) {
      SCOPED_TRACE(writer);
      IRDOItemsPtr items = calendar->Items()->Restrict(filter);
      ASSERT_EQ(items->Count(), count);
      const int changed = count - 7, removed = count - 5;
      QStringList expected = subjects;
      if (writer != wNone) {
        IRDOSessionPtr other = writer == wOther ? store.NewSession() : session;
        IRDOMailPtr item = other->GetMessageFromID(entryIDs[changed]);
        expected[changed] = QStringLiteral("Changed %1").arg(writer);
        item->SetSubject(expected[changed]);
        item->Save();
        other->GetMessageFromID(entryIDs[removed])->Delete(dfRemove);
      }
      for (int i = 0; i < count; ++i) {
        IRDOMailPtr item = items->Item(i + 1);
        if (writer != wNone && i == removed) {
          EXPECT_FALSE(item) << "a removed item";
          continue;
        }
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->EntryID(), entryIDs[i]);
        EXPECT_TRUE(item->Subject() == expected[i])
            << i << ": " << item->Subject().left(20).toStdString();
        // Outside the column list: the rest of the row, as it is.
        if (i % 40 == 0) {
          EXPECT_EQ(item->Body(), QStringLiteral("Body %1").arg(i));
        }
      }
      if (writer == wOther) {
        subjects = expected;
        subjects.removeAt(removed);
        entryIDs.removeAt(removed);
        --count;
      }
    }
  }
}

}  // namespace
