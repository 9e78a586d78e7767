// Item records against the embedded store: built from Outlook items, written
// into them, and carried from the server through Outlook back to the server.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include "../common/TestAppFolder.h"

#include "FieldCodec.h"
#include "Redemption.h"
#include "StoreFixture.h"
#include "SynchAppointment.h"
#include "SynchTask.h"
#include "SynchTime.h"
#include "TZUtils.h"
#include "TimezoneTable.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

// Turns a digit stamp into a TDateTime through TSynchTime::ToDateTime. The tests pass both the day
// form ("20120305") and the minute form ("201203051400").
TDateTime At(const char* ADigits) {
  return TSynchTime::ToDateTime(QString::fromLatin1(ADigits));
}

// A fresh embedded store for each test, with its calendar and task folder.
class RecordsInStore : public ::testing::Test {
 protected:
  // Each test gets its own fixture object and so its own fStore. Every test therefore opens a
  // fresh session and takes the default calendar and task folders from that session.
  void SetUp() override {
    Session = fStore.NewSession();
    Calendar = Session->GetDefaultFolder(olFolderCalendar);
    Tasks = Session->GetDefaultFolder(olFolderTasks);
  }
  // The folder pointers are dropped before the session logs off, so nothing taken from the session
  // is still held when it closes. The null check covers a SetUp that stopped before the session
  // was opened.
  void TearDown() override {
    Calendar.reset();
    Tasks.reset();
    if (Session) Session->Logoff();
    Session.reset();
  }

  // Adds a new item to the calendar and queries it for the appointment interface. The item is not
  // saved here; each caller decides when to save.
  IRDOAppointmentItemPtr NewAppointment() {
    return QueryAs<IRDOAppointmentItem>(Calendar->Items()->Add(olAppointmentItem));
  }
  // Does the same as NewAppointment for the task folder; the new task is left unsaved.
  IRDOTaskItemPtr NewTask() { return QueryAs<IRDOTaskItem>(Tasks->Items()->Add(olTaskItem)); }
  // Reopens an item by entry id through the session. Assertions then read what the store holds,
  // not the state cached in a live item pointer.
  IRDOAppointmentItemPtr OpenAppointment(const QString& AEntryID) {
    return QueryAs<IRDOAppointmentItem>(Session->GetMessageFromID(AEntryID));
  }
  // Reopens a task by entry id, for the same reason as OpenAppointment.
  IRDOTaskItemPtr OpenTask(const QString& AEntryID) {
    return QueryAs<IRDOTaskItem>(Session->GetMessageFromID(AEntryID));
  }

  // As the calendar synchroniser does: a new item that carries the record's
  // identity, written by the record, and read back from the store.
  IRDOAppointmentItemPtr WriteNew(const TSynchAppointment& ARecord) {
    // The sequence is: create the item, give it the record's global id, save it once, let the
    // record write into it, then reopen it. The test reads the item as the store has it, not as
    // the last write left the object.
    IRDOAppointmentItemPtr item = NewAppointment();
    // The global id is set only when the record carries one. Otherwise the item keeps the id the
    // store assigns on its own.
    if (!ARecord.OLGOID.isEmpty()) item->SetGlobalAppointmentID(QString::fromUtf8(ARecord.OLGOID));
    item->SetFlagStatus(0);
    item->Save();
    // The first argument is true here, where the item is newly made. The task and series-rewrite
    // tests pass false for an item that already exists.
    ARecord.UpdateOutlook(true, item.get(), Session.get());
    return OpenAppointment(item->EntryID());
  }
  // Server entry -> Outlook -> server.
  QString ServerOutlookServer(const QString& ALine) {
    // The server line is parsed into a record and written into a new item. A record is then built
    // back from the stored item with no category and no marker, and its field text is returned.
    // AppointmentRoundTrips compares this text with the line it started from.
    TSynchAppointment fromServer(*ParseEntry(ALine));
    IRDOAppointmentItemPtr item = WriteNew(fromServer);
    return TSynchAppointment(item.get(), QString(), QString()).GetVandoraData();
  }

  // The embedded store behind every session of one test. It lives exactly as long as the fixture
  // object.
  TTempStore fStore;
  IRDOSessionPtr Session;
  IRDOFolderPtr Calendar;
  IRDOFolderPtr Tasks;
};

// ---- tasks ----------------------------------------------------------------

TEST_F(RecordsInStore, TaskReportExampleFromOutlook) {
  // The task is saved before the record reads it, so it has an entry id and a modification time
  // for the record to take.
  IRDOTaskItemPtr task = NewTask();
  task->SetSubject(QStringLiteral("Report"));
  task->SetDueDate(At("20120305"));
  task->SetPercentComplete(50);
  task->SetImportance(1);
  task->Save();

  // "Sync" is the category and "S" the marker of the connection. Neither appears on this task, so
  // the title and categories pass through unchanged.
  TSynchTask record(OpenTask(task->EntryID()).get(), QStringLiteral("Sync"), QStringLiteral("S"));
  // A record read from Outlook takes the item's entry id, and uses its last modification time as
  // the checksum. The server id stays empty because the task has never been on the server.
  EXPECT_EQ(record.OLEntryID, task->EntryID());
  EXPECT_EQ(record.OLChecksum, task->LastModificationTime());
  EXPECT_TRUE(record.VDEntryID.isEmpty());
  // The field order is Title, DueDate, PercentComplete, Importance. The comparison is on the exact
  // text, so a change in that order fails here.
  EXPECT_EQ(record.GetVandoraData(),
            QStringLiteral("Title=Report|DueDate=20120305|PercentComplete=50|Importance=1"));
}

TEST_F(RecordsInStore, TaskCategoryOfTheConnectionIsRemoved) {
  struct TCase {
    const char* Categories;
    const char* Expected;
  };
  // Only an exact match of the connection name "Sync" is dropped, so the lowercase "sync"
  // survives. The remaining categories are joined again with "; ", which turns "Work;sync" into
  // "Work; sync". A list holding only the connection's category becomes empty.
  for (const TCase& c : {TCase{"Work; Sync; Private", "Work; Private"}, TCase{"Sync", ""},
                         TCase{"Work;sync", "Work; sync"}}) {
    IRDOTaskItemPtr task = NewTask();
    task->SetSubject(QStringLiteral("[S] Plan"));
    task->SetCategories(QString::fromLatin1(c.Categories));
    task->Save();
    // The record is read from the live item just after saving, without reopening it.
    TSynchTask record(task.get(), QStringLiteral("Sync"), QStringLiteral("S"));
    EXPECT_EQ(record.Categories, QString::fromLatin1(c.Expected)) << c.Categories;
    // the connection's marker stays in Outlook, as for appointments
    EXPECT_EQ(record.Title, QStringLiteral("Plan"));
  }
}

TEST_F(RecordsInStore, TaskStatusAndCompletionFromTheServer) {
  struct TCase {
    int StatusBefore;
    const char* Entry;
    int Status;
    bool Complete;
    int Percent;
  };
  // The status numbers are Outlook's task states: 0 not started, 1 in progress, 2 complete, 3
  // waiting, 4 deferred. A server entry without a completion date leaves waiting and deferred
  // alone. It turns a complete task into an in-progress one and an in-progress task into a
  // not-started one, as each row shows.
  const TCase cases[] = {
      {3, "Title=w|PercentComplete=40", 3, false, 40},  // waiting keeps its status
      {4, "Title=d|PercentComplete=0", 4, false, 0},    // deferred keeps its status
      {2, "Title=p|PercentComplete=40", 1, false, 40},  // reopened: in progress
      {1, "Title=n", 0, false, 0},                      // not started
      // a completion date of 4501-01-01 is Outlook's empty date: not completed
      {1, "Title=e|DateCompleted=45010101", 0, false, 0},
  };
  for (const TCase& c : cases) {
    IRDOTaskItemPtr task = NewTask();
    task->SetSubject(QStringLiteral("t"));
    // A complete task is reached through MarkComplete rather than SetStatus(2), so it carries
    // everything Outlook sets when a task is finished.
    if (c.StatusBefore == 2)
      task->MarkComplete();
    else
      task->SetStatus(c.StatusBefore);
    task->Save();
    // The second record argument is false because the task already exists and was saved above.
    TSynchTask(*ParseEntry(QString::fromLatin1(c.Entry))).UpdateOutlook(false, task.get());
    IRDOTaskItemPtr back = OpenTask(task->EntryID());
    EXPECT_EQ(back->Status(), c.Status) << c.Entry;
    EXPECT_EQ(back->Complete(), c.Complete) << c.Entry;
    EXPECT_EQ(back->PercentComplete(), c.Percent) << c.Entry;
    // In every row the completion date stays at or past NoDateValue, the empty date. This includes
    // the row whose server date is that empty date itself.
    EXPECT_GE(back->DateCompleted(), NoDateValue) << c.Entry;
  }

  // completed on the server: complete in Outlook, with the server's date
  IRDOTaskItemPtr task = NewTask();
  // The task starts out waiting, so the test shows that a server completion date overrides a
  // status kept in the rows above.
  task->SetStatus(3);
  task->Save();
  TSynchTask(*ParseEntry(QStringLiteral("Title=Done|DateCompleted=20120301|DueDate=20120305")))
      .UpdateOutlook(false, task.get());
  IRDOTaskItemPtr back = OpenTask(task->EntryID());
  EXPECT_TRUE(back->Complete());
  EXPECT_EQ(back->Status(), 2);
  // Only the day part is checked, because the server sends the completion as a date without a
  // time.
  EXPECT_EQ(DatePart(back->DateCompleted()), QStringLiteral("20120301"));
  TSynchTask read(back.get(), QString(), QString());
  // DateCompleted comes between DueDate and PercentComplete. PercentComplete=100 and Importance=1
  // are not in the server's entry; they come from the completed task in Outlook.
  EXPECT_EQ(read.GetVandoraData(),
            QStringLiteral("Title=Done|DueDate=20120305|DateCompleted=20120301|"
                           "PercentComplete=100|Importance=1"));
}

TEST_F(RecordsInStore, TaskRoundTripKeepsEveryField) {
  // The Title and Description hold the codec's bracket escape tokens, and a lone "]". All of these
  // must come back from Outlook rendered as the same text. The fields are listed in the record's
  // own output order, so the whole line can be compared as one string.
  const QString line = QStringLiteral(
      "Title=a[PI]b[EQ]c[ESC]d]|Description=line 1[CR]line[TAB]2|Categories=Work; Home|"
      "DueDate=20120305|PercentComplete=25|Importance=2");
  IRDOTaskItemPtr task = NewTask();
  // The task is never saved by the test itself. Reopening it by entry id finds what UpdateOutlook
  // left in the store.
  TSynchTask(*ParseEntry(line)).UpdateOutlook(true, task.get());
  TSynchTask back(OpenTask(task->EntryID()).get(), QString(), QString());
  EXPECT_EQ(back.GetVandoraData(), line);

  // no due date on the server: none in Outlook, none sent back
  IRDOTaskItemPtr undated = NewTask();
  // Without a DueDate the output has no DueDate field either. PercentComplete=0 and Importance=1
  // still appear, as the new task's own values.
  TSynchTask(*ParseEntry(QStringLiteral("Title=u"))).UpdateOutlook(true, undated.get());
  EXPECT_EQ(TSynchTask(OpenTask(undated->EntryID()).get(), QString(), QString()).GetVandoraData(),
            QStringLiteral("Title=u|PercentComplete=0|Importance=1"));
}

// ---- appointments -------------------------------------------------------------

TEST_F(RecordsInStore, AppointmentReviewExampleFromOutlook) {
  IRDOAppointmentItemPtr item = NewAppointment();
  item->SetSubject(QStringLiteral("Review"));
  // Availability 2 is the value this item is given and the value the expected line carries back.
  item->SetBusyStatus(2);
  item->SetSensitivity(0);
  // The Windows zone name "W. Europe Standard Time" must come out as the Olson name Europe/Berlin.
  IRDOTimezonePtr berlin =
      Session->Timezones()->ItemByName(QStringLiteral("W. Europe Standard Time"));
  ASSERT_TRUE(berlin);
  item->SetStartTimeZone(berlin.get());
  item->SetEndTimeZone(berlin.get());
  // Times are set as wall-clock times in the item's own zone, and come back as the same wall-clock
  // digits.
  item->SetStartInStartTimeZone(At("201203051400"));
  item->SetEndInEndTimeZone(At("201203051530"));
  item->Save();

  TSynchAppointment record(OpenAppointment(item->EntryID()).get(), QString(), QString());
  EXPECT_FALSE(record.OLGOID.isEmpty());  // the store gives every item an id
  record.OLGOID.clear();                  // the example has none
  EXPECT_EQ(record.GetVandoraData(),
            QStringLiteral("Title=Review|Availability=2|Sensitivity=0|Timezone=Europe/Berlin|"
                           "StartDateTime=201203051400|EndDateTime=201203051530"));
}

TEST_F(RecordsInStore, AppointmentRoundTrips) {
  // An all-day appointment is written in the local zone of the session, and
  // that zone is what it sends back.
  QString localZone;
  // The session's current Windows zone is turned into an Olson name. An all-day line can only
  // round-trip if it already names that zone.
  TTimezoneConverter::Create()->WindowsToOlsonTz(Session->Timezones()->CurrentTimeZone()->Name(),
                                                 localZone);
  const QString allDay = QStringLiteral(
                             "UID=allday-1|Title=Fair|Availability=3|Sensitivity=0|Timezone=%1|"
                             "StartDateTime=20120305|EndDateTime=20120306")
                             .arg(localZone);
  // The Latin-1 bytes are kept in a named QByteArray so that the pointer stored in lines stays
  // valid for the whole loop.
  const QByteArray allDayLatin1 = allDay.toLatin1();
  const char* lines[] = {
      allDayLatin1.constData(),
      // timed in Berlin, with every text field
      "UID=berlin-1|Title=Review [x]|Description=Agenda[CR]1. a[PI]b|Location=Room 5|"
      "Availability=1|Categories=Work; Team|Sensitivity=2|Timezone=Europe/Berlin|"
      "StartDateTime=201207101400|EndDateTime=201207101530",
      // participants and resources, with and without e-mail addresses
      "UID=people-1|Title=Meet|Availability=2|"
      "Participants=Ann Lee=ann@example.com|Bob=|=carl@example.org|"
      "Resources=Room 5=room5@example.com|Beamer=|Sensitivity=0|Timezone=Europe/Berlin|"
      "StartDateTime=201203051400|EndDateTime=201203051500",
  };
  for (const char* l : lines) {
    // the field text as the server sends it, and the record's own rendering of it
    const QString line = TSynchAppointment(*ParseEntry(QString::fromLatin1(l))).GetVandoraData();
    EXPECT_EQ(ServerOutlookServer(line), line) << l;
  }
}

TEST_F(RecordsInStore, AppointmentInNewYorkKeepsItsTimes) {
  const QString line = QStringLiteral(
      "UID=ny-1|Title=Call|Availability=2|Sensitivity=0|Timezone=America/New_York|"
      "StartDateTime=201207101400|EndDateTime=201207101500");
  // WriteNew reopens the item from the store, so zone names and times below come from saved data.
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(line)));
  // The zone is asserted before Name() is called on it, so a missing zone fails the test instead
  // of dereferencing null.
  ASSERT_TRUE(item->StartTimeZone());
  EXPECT_EQ(item->StartTimeZone()->Name(), QStringLiteral("Eastern Standard Time"));
  EXPECT_EQ(item->EndTimeZone()->Name(), QStringLiteral("Eastern Standard Time"));
  // 14:00 in New York in summer is 18:00 UTC
  EXPECT_EQ(MinuteStamp(item->StartUTC()), QStringLiteral("201207101800"));
  // every field comes back unchanged, the zone too
  EXPECT_EQ(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData(), line);
}

// A server appointment lands at the right universal time in its own zone and
// sends that zone back, in summer and in winter: zones the forward table names
// under another Windows name than CLDR, "UTC" (no forward entry), a forward
// entry without a Windows name, and zones of reverse entries with daylight
// saving.
TEST_F(RecordsInStore, AppointmentZonesSurviveTheRoundTrip) {
  // Each zone is tried at 14:00 on a January day and on a July day, one in each half of the year.
  // For northern zones and for Hobart in the south, this covers both standard and daylight time.
  struct TCase {
    const char* Olson;
    const char* WindowsName;  // of the zone set on the item
    const char* Back;         // the "Timezone" sent back
  };
  // America/Metlakatla is written as "Alaskan Standard Time", and that Windows name is read back
  // as America/Anchorage. The zone sent back goes through the item's Windows zone, not the text
  // the server sent.
  const TCase cases[] = {
      {"Asia/Singapore", "Singapore Standard Time", "Asia/Singapore"},
      {"UTC", "UTC", "UTC"},
      {"America/Metlakatla", "Alaskan Standard Time", "America/Anchorage"},
      {"America/New_York", "Eastern Standard Time", "America/New_York"},
      {"America/Chicago", "Central Standard Time", "America/Chicago"},
      {"Europe/London", "GMT Standard Time", "Europe/London"},
      {"Australia/Hobart", "Tasmania Standard Time", "Australia/Hobart"},
      {"Europe/Berlin", "W. Europe Standard Time", "Europe/Berlin"},
  };
  for (const TCase& c : cases) {
    for (const char* start : {"202601151400", "202607101400"}) {
      SCOPED_TRACE(std::string(c.Olson) + " " + start);
      // Start and end are the same minute, so each item has zero duration. The test only looks at
      // the start.
      const QString line = QStringLiteral(
                               "UID=tz-1|Title=Call|Availability=2|Sensitivity=0|Timezone=%1|"
                               "StartDateTime=%2|EndDateTime=%2")
                               .arg(QLatin1String(c.Olson), QLatin1String(start));
      IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(line)));
      ASSERT_TRUE(item->StartTimeZone());
      EXPECT_EQ(item->StartTimeZone()->Name(), QLatin1String(c.WindowsName));
      EXPECT_EQ(item->EndTimeZone()->Name(), QLatin1String(c.WindowsName));
      const QDateTime wall = QDateTime::fromString(QLatin1String(start), "yyyyMMddHHmm");
      // The expected universal time comes from Qt's own zone data for the Olson name, independent
      // of the conversion under test. For New York on 202607101400, summer offset −4, this gives
      // 202607101800.
      const QDateTime utc(wall.date(), wall.time(), QTimeZone(c.Olson));
      EXPECT_EQ(MinuteStamp(item->StartUTC()), utc.toUTC().toString("yyyyMMddHHmm"));
      const auto back =
          ParseEntry(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData());
      EXPECT_EQ(back->Value(QStringLiteral("Timezone")), QLatin1String(c.Back));
      // The start must come back as the server's wall-clock digits in the zone that is sent back.
      EXPECT_EQ(back->Value(QStringLiteral("StartDateTime")), QLatin1String(start));
    }
  }
}

// Every Windows name of the forward table is a zone of the store: it can be set
// on an appointment, and a wall-clock time set in it reads back unchanged.
TEST_F(RecordsInStore, EveryForwardValueCanBeSetInTheStore) {
  // One unsaved item is reused for every zone. Only setting a zone and reading the wall time back
  // are checked, never saving.
  IRDOAppointmentItemPtr item = NewAppointment();
  QSet<QString> names;
  // Several forward entries share one Windows name, and the set keeps each name once. The empty
  // name of entries without a Windows name is removed, since it names no zone.
  for (int i = 0; i < TimezoneForwardCount; ++i) names.insert(TimezoneForwardTable[i].Value);
  names.remove(QString());
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    IRDOTimezonePtr zone = Session->Timezones()->ItemByName(name);
    ASSERT_TRUE(zone);
    ASSERT_NO_THROW(item->SetStartTimeZone(zone.get()));
    ASSERT_TRUE(item->StartTimeZone());
    // The wall time is written after the zone is set, so it is read in that zone. If the zone were
    // ignored, the time could shift and the check would fail.
    item->SetStartInStartTimeZone(At("202607101400"));
    EXPECT_EQ(MinuteStamp(item->StartInStartTimeZone()), QStringLiteral("202607101400"));
  }
}

// A zone that the store does not know leaves the item's zone as it is, and the
// general log names it.
TEST_F(RecordsInStore, ZoneThatCannotBeSetIsLogged) {
  TTestAppFolder app;
  // The log file is touched before the write, so the read below finds a file even when nothing was
  // logged.
  app.Touch(QStringLiteral("log.txt"));
  const QString line = QStringLiteral(
      "UID=tz-2|Title=Mars call|Availability=2|Sensitivity=0|Timezone=Mars/Olympus|"
      "StartDateTime=202607101400|EndDateTime=202607101500");
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(line)));
  // A new item has no start zone. Since this zone cannot be set, the item still has none after the
  // write.
  EXPECT_FALSE(item->StartTimeZone());
  const QString log = QString::fromLocal8Bit(app.Read(QStringLiteral("log.txt")));
  // The log line must name both the quoted zone and the item's subject, so a reader can tell which
  // item lost its zone.
  EXPECT_TRUE(log.contains(QLatin1String("\"Mars/Olympus\"")) && log.contains("Mars call"))
      << log.toStdString();
}

TEST_F(RecordsInStore, AppointmentTimeZonesReadFromOutlook) {
  struct TCase {
    const char* WindowsName;  // nullptr: no zone
    const char* Sent;         // nullptr: no "Timezone" field
  };
  // With no zone on the item, Europe/Berlin is sent. "GMT Standard Time" is sent as Europe/London.
  // "Paraguay Standard Time" yields no Olson name, so no Timezone field is sent, and Value then
  // gives an empty string.
  for (const TCase& c :
       {TCase{nullptr, "Europe/Berlin"}, TCase{"GMT Standard Time", "Europe/London"},
        TCase{"Paraguay Standard Time", nullptr}}) {
    IRDOAppointmentItemPtr item = NewAppointment();
    item->SetSubject(QStringLiteral("z"));
    if (c.WindowsName) {
      IRDOTimezonePtr zone = Session->Timezones()->ItemByName(QString::fromLatin1(c.WindowsName));
      ASSERT_TRUE(zone) << c.WindowsName;
      item->SetStartTimeZone(zone.get());
      item->SetEndTimeZone(zone.get());
    }
    item->SetStartInStartTimeZone(At("201203051400"));
    item->SetEndInEndTimeZone(At("201203051500"));
    item->Save();
    const auto fields =
        ParseEntry(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData());
    EXPECT_EQ(fields->Value(QStringLiteral("Timezone")),
              c.Sent ? QString::fromLatin1(c.Sent) : QString());
  }
}

TEST_F(RecordsInStore, AppointmentUIDThroughOutlook) {
  // The UID "abc" is wrapped into a global object id of 112 hexadecimal digits. The UID is
  // recovered from that id when the item is read back.
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(
      QStringLiteral("UID=abc|Title=u|Availability=2|Sensitivity=0|StartDateTime=201203051400"))));
  EXPECT_EQ(item->GlobalAppointmentID().length(), 112);
  TSynchAppointment back(item.get(), QString(), QString());
  EXPECT_EQ(ParseEntry(back.GetVandoraData())->Value(QStringLiteral("UID")), QStringLiteral("abc"));

  // an id of the store's own making is sent whole and comes back unchanged
  IRDOAppointmentItemPtr own = NewAppointment();
  own->SetSubject(QStringLiteral("own"));
  own->Save();
  const QString goid = own->GlobalAppointmentID();
  // An id made by the store begins with this fixed prefix. The test asserts it, so the case below
  // really uses an id of the store's own form.
  ASSERT_TRUE(goid.startsWith(QLatin1String("040000008200E00074C5B7101A82E008")));
  TSynchAppointment ownRecord(own.get(), QString(), QString());
  const QString uid = ParseEntry(ownRecord.GetVandoraData())->Value(QStringLiteral("UID"));
  // An id of the store's own form is not unwrapped. It goes out whole as the UID, and a record
  // parsed from that text keeps the same text as its global id.
  EXPECT_EQ(uid, goid);
  EXPECT_EQ(QString::fromUtf8(TSynchAppointment(*ParseEntry(ownRecord.GetVandoraData())).OLGOID),
            goid);
}

// A UID with characters from U+0100 to U+0FFF (three hexadecimal digits each)
// still gives a valid global object id: the item is written, and the size field
// counts the bytes of its data.
TEST_F(RecordsInStore, AppointmentUIDBeyondLatin1IsWritten) {
  for (const QString& uid : {QStringLiteral("\u0100"), QStringLiteral("a\u0904b-\u00E9"),
                             QStringLiteral("x\u1234\u0FFFy")}) {
    SCOPED_TRACE(uid.toStdString());
    TSynchAppointment record(*ParseEntry(
        QStringLiteral("UID=%1|Title=u|Availability=2|Sensitivity=0|StartDateTime=201203051400")
            .arg(uid)));
    IRDOAppointmentItemPtr item;
    ASSERT_NO_THROW(item = WriteNew(record));
    const QString goid = item->GlobalAppointmentID();
    // The id written into the item is exactly the one the record built from the UID.
    EXPECT_EQ(goid, QString::fromUtf8(record.OLGOID));
    ASSERT_GT(goid.length(), 80);
    // The size field is the eight hexadecimal digits at offset 72, in little-endian byte order.
    // The pairs are reversed to read them as one number. For example, "06000000" becomes
    // "00000006", six bytes, which must match twelve digits after position 80.
    const QString size = goid.mid(72, 8);
    const QString sizeBE = size.mid(6, 2) + size.mid(4, 2) + size.mid(2, 2) + size.mid(0, 2);
    EXPECT_EQ(sizeBE.toInt(nullptr, 16) * 2, goid.length() - 80);
    // it is sent back as a UID again (not necessarily the same text)
    const QString back =
        ParseEntry(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData())
            ->Value(QStringLiteral("UID"));
    EXPECT_FALSE(back.isEmpty());
    // The id is not of the store's own form, so the UID sent back differs from the id text.
    EXPECT_NE(back, goid);
  }
}

TEST_F(RecordsInStore, AppointmentMarkerAndCategory) {
  struct TCase {
    const char* Subject;
    const char* Marker;
    const char* Expected;
  };
  // With a marker, a bracketed prefix is removed from the subject even when it is not that marker,
  // as "[Other] Weekly" shows. With an empty marker the subject stays as it is. In every case the
  // connection's category "Team" is dropped from "Team; Work".
  for (const TCase& c :
       {TCase{"[Team] Weekly", "Team", "Weekly"}, TCase{"[Other] Weekly", "Team", "Weekly"},
        TCase{"[Team] Weekly", "", "[Team] Weekly"}}) {
    IRDOAppointmentItemPtr item = NewAppointment();
    item->SetSubject(QString::fromLatin1(c.Subject));
    item->SetCategories(QStringLiteral("Team; Work"));
    item->Save();
    TSynchAppointment record(item.get(), QStringLiteral("Team"), QString::fromLatin1(c.Marker));
    EXPECT_EQ(record.Subject, QString::fromLatin1(c.Expected));
    EXPECT_EQ(record.Categories, QStringLiteral("Work"));
  }
}

TEST_F(RecordsInStore, RecipientAnalysis) {
  IRDOAppointmentItemPtr item = NewAppointment();
  item->SetSubject(QStringLiteral("People"));
  IRDORecipientsPtr recipients = item->Recipients();
  IRDORecipientPtr organiser = recipients->Add(QStringLiteral("Olga Boss (olga@example.com)"));
  organiser->SetAddress(QStringLiteral("olga@example.com"));
  // The recipient flags mark Olga as organiser. She must be missing from the participants read
  // below.
  organiser->SetFields(QVariant::fromValue(PR_RECIPIENT_FLAGS), 3);
  IRDORecipientPtr smtp = recipients->Add(QStringLiteral("Ann Lee (ANN@example.com)"));
  smtp->SetAddress(QStringLiteral("ann@example.com"));
  recipients->Add(QStringLiteral("Bob Roe <bob@example.org>"));
  IRDORecipientPtr optional = recipients->Add(QStringLiteral("Cy (cy@example.net)"));
  optional->SetType(olOptional);
  recipients->Add(QStringLiteral("Dee"));
  // A resource whose name holds "=" is read as "Room[EQ]5=". The escape keeps the name from being
  // split at its own "=".
  IRDORecipientPtr room = recipients->Add(QStringLiteral("Room=5"));
  room->SetType(olResource);
  item->Save();

  TSynchAppointment record(OpenAppointment(item->EntryID()).get(), QString(), QString());
  // Each participant becomes "name=address", from both the "(address)" and the "<address>" forms.
  // Dee has no address and becomes "Dee=". The optional attendee Cy is listed with the others.
  EXPECT_EQ(record.Participants,
            (QStringList{QStringLiteral("Ann Lee=ann@example.com"),
                         QStringLiteral("Bob Roe=bob@example.org"),
                         QStringLiteral("Cy=cy@example.net"), QStringLiteral("Dee=")}));
  EXPECT_EQ(record.Resources, QStringList{QStringLiteral("Room[EQ]5=")});

  // written back: every participant is a required attendee, the organiser is gone
  IRDOAppointmentItemPtr copy = WriteNew(record);
  IRDORecipientsPtr written = copy->Recipients();
  // The copy has five recipients: the four participants and the one resource, with no organiser.
  ASSERT_EQ(written->Count(), 5);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(written->Item(i)->Type(), olRequired) << i;
  EXPECT_EQ(written->Item(5)->Type(), olResource);
  EXPECT_EQ(written->Item(5)->Name(), QStringLiteral("Room=5"));
  // A participant with an address is written as "name (address)", the form its display name had in
  // the source item.
  EXPECT_EQ(written->Item(3)->Name(), QStringLiteral("Cy (cy@example.net)"));
  EXPECT_EQ(TSynchAppointment(copy.get(), QString(), QString()).Participants, record.Participants);

  // an empty line of the server's list names nobody and adds no blank attendee
  IRDOAppointmentItemPtr sparse = WriteNew(TSynchAppointment(
      *ParseEntry(QStringLiteral("Title=s|Availability=2|Sensitivity=0|StartDateTime=201203051400|"
                                 "Participants=") +
                  EscapeField(QStringLiteral("Ann=ann@example.com||Bob=|")))));
  EXPECT_EQ(TSynchAppointment(sparse.get(), QString(), QString()).Participants,
            (QStringList{QStringLiteral("Ann=ann@example.com"), QStringLiteral("Bob=")}));
}

// ---- recurrence ---------------------------------------------------------------

const char* const WeeklySeries =
    "UID=series-1|Title=Jour fixe|Availability=2|Sensitivity=0|Timezone=Europe/Berlin|"
    "StartDateTime=201203051400|EndDateTime=201203051500|RecurrenceType=W|"
    "RecurrenceStartDate=20120305|RecurrenceOccurrences=10|RecurrenceInterval=1|"
    "RecurrenceDayOfWeekMask=10";

// The series is weekly for ten occurrences. Day mask 10 is Monday (2) plus Wednesday (8) in
// Outlook's day values, which from 20120305 gives Mondays and Wednesdays up to 20120404.
TEST_F(RecordsInStore, WeeklySeriesRoundTripWithDeletedAndChangedOccurrences) {
  // the changed occurrence's own text holds "|" and "="
  TNameValueList changedFixed;
  {
    // The changed occurrence is built as a field list of its own, stored under its original date
    // and escaped into one field of the master line.
    TNameValueList inner;
    inner.Append(QStringLiteral("Title"), QStringLiteral("a|b=c"));
    inner.Append(QStringLiteral("Location"), QStringLiteral("x=y"));
    inner.Append(QStringLiteral("Availability"), QStringLiteral("1"));
    inner.Append(QStringLiteral("Sensitivity"), QStringLiteral("0"));
    inner.Append(QStringLiteral("Timezone"), QStringLiteral("Europe/Berlin"));
    inner.Append(QStringLiteral("StartDateTime"), QStringLiteral("201203121600"));
    inner.Append(QStringLiteral("EndDateTime"), QStringLiteral("201203121730"));
    changedFixed.Append(QStringLiteral("20120312"), BuildEntry(inner));
  }
  const QString line = QString::fromLatin1(WeeklySeries) + QStringLiteral("|RecurrenceChanged=") +
                       EscapeField(BuildEntry(changedFixed)) +
                       QStringLiteral("|RecurrenceDeleted=20120307");
  TSynchAppointment fromServer(*ParseEntry(line));
  // Parsing must keep "a|b=c" whole. The two levels of escaping may not leak the sub-record's
  // separators into the master.
  ASSERT_EQ(fromServer.RecurrenceChanged.size(), 1u);
  ASSERT_EQ(fromServer.RecurrenceChanged.front()->Subject, QStringLiteral("a|b=c"));

  IRDOAppointmentItemPtr item = WriteNew(fromServer);
  EXPECT_TRUE(item->IsRecurring());
  EXPECT_EQ(item->RecurrenceState(), olApptMaster);
  IRDORecurrencePatternPtr pattern = item->GetRecurrencePattern();
  EXPECT_EQ(pattern->RecurrenceType(), olRecursWeekly);
  EXPECT_EQ(pattern->Occurrences(), 10);
  EXPECT_EQ(pattern->DayOfWeekMask(), 10);
  // There are two exceptions: the deleted Wednesday 20120307 and the changed Monday 20120312.
  EXPECT_EQ(pattern->Exceptions()->Count(), 2);

  TSynchAppointment back(item.get(), QString(), QString());
  EXPECT_EQ(back.RecurrenceDeleted, QStringLiteral("20120307"));
  ASSERT_EQ(back.RecurrenceChanged.size(), 1u);
  const TSynchAppointment& sub = *back.RecurrenceChanged.front();
  EXPECT_EQ(sub.Subject, QStringLiteral("a|b=c"));
  EXPECT_EQ(sub.Location, QStringLiteral("x=y"));
  EXPECT_EQ(sub.RecurrenceOrigDate, QStringLiteral("20120312"));
  EXPECT_EQ(MinuteStamp(sub.StartDateTime), QStringLiteral("201203121600"));
  EXPECT_EQ(MinuteStamp(sub.EndDateTime), QStringLiteral("201203121730"));

  // the master's fields are all kept; the sub-record is compared field by field
  const auto sent = ParseEntry(back.GetVandoraData());
  const auto expected = ParseEntry(fromServer.GetVandoraData());
  for (const TNameValueList::TPair& pair : expected->Items()) {
    if (pair.Name == QLatin1String("RecurrenceChanged")) continue;
    EXPECT_EQ(sent->Value(pair.Name), pair.Value) << qPrintable(pair.Name);
  }
  EXPECT_EQ(sent->Count(), expected->Count());
  // The nested value is parsed twice, first into the list keyed by original date, then into the
  // occurrence's own fields.
  const auto sentSub = ParseEntry(ParseEntry(sent->Value(QStringLiteral("RecurrenceChanged")))
                                      ->Value(QStringLiteral("20120312")));
  const auto expectedSub =
      ParseEntry(ParseEntry(expected->Value(QStringLiteral("RecurrenceChanged")))
                     ->Value(QStringLiteral("20120312")));
  // Only the fields the server sent are checked. The sub-record sent back may carry more fields.
  for (const TNameValueList::TPair& pair : expectedSub->Items())
    EXPECT_EQ(sentSub->Value(pair.Name), pair.Value) << qPrintable(pair.Name);
}

// The series dates of a timed series are days in its own zone, while Outlook
// finds occurrences by their local day. Far from the machine's zone the two
// differ (Auckland in the morning is the evening before in Europe and America,
// Honolulu in the evening the next morning); the deleted and the changed
// occurrence still land on their dates and are sent back with them.
TEST_F(RecordsInStore, SeriesFarFromTheLocalZoneKeepsItsSeriesDates) {
  struct TCase {
    const char* Zone;
    const char* Time;
  };
  // Auckland at 09:00 and Honolulu at 20:00 fall on a different calendar day in most other zones.
  // The dates the record uses are days in the series' own zone.
  for (const TCase& c : {TCase{"Pacific/Auckland", "0900"}, TCase{"Pacific/Honolulu", "2000"}}) {
    SCOPED_TRACE(c.Zone);
    TNameValueList changed;
    // The 20120312 occurrence moves to 20120313 at the same wall time, so its start day differs
    // from its original date.
    changed.SetValue(QStringLiteral("20120312"),
                     QStringLiteral("Title=moved|Availability=2|Sensitivity=0|Timezone=%1|"
                                    "StartDateTime=20120313%2|EndDateTime=20120313%2")
                         .arg(QLatin1String(c.Zone), QLatin1String(c.Time)));
    const QString line = QStringLiteral(
                             "UID=far-1|Title=Far|Availability=2|Sensitivity=0|Timezone=%1|"
                             "StartDateTime=20120305%2|EndDateTime=20120305%2|RecurrenceType=W|"
                             "RecurrenceStartDate=20120305|RecurrenceOccurrences=10|"
                             "RecurrenceInterval=1|RecurrenceDayOfWeekMask=10|"
                             "RecurrenceDeleted=20120307 20120314|RecurrenceChanged=")
                             .arg(QLatin1String(c.Zone), QLatin1String(c.Time)) +
                         EscapeField(BuildEntry(changed));
    IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(line)));
    // The three exceptions are the two deleted Wednesdays and the one moved Monday.
    EXPECT_EQ(item->GetRecurrencePattern()->Exceptions()->Count(), 3);
    TSynchAppointment back(item.get(), QString(), QString());
    EXPECT_EQ(back.RecurrenceDeleted, QStringLiteral("20120307 20120314"));
    ASSERT_EQ(back.RecurrenceChanged.size(), 1u);
    EXPECT_EQ(back.RecurrenceChanged.front()->RecurrenceOrigDate, QStringLiteral("20120312"));
    EXPECT_EQ(back.RecurrenceChanged.front()->Subject, QStringLiteral("moved"));
    // The moved start must come back as the same wall-clock minute in the series' zone.
    EXPECT_EQ(MinuteStamp(back.RecurrenceChanged.front()->StartDateTime),
              QStringLiteral("20120313") + QLatin1String(c.Time));
  }
}

TEST_F(RecordsInStore, SeriesReadFromOutlookSendsItsStartAlsoAtMidnight) {
  IRDOAppointmentItemPtr item = NewAppointment();
  item->SetSubject(QStringLiteral("Early"));
  // The start at 00:00 is the case under test: hour and minute must both be sent as "00" and not
  // left out.
  item->SetStartInStartTimeZone(At("201203050000"));
  item->SetEndInEndTimeZone(At("201203050030"));
  // The pattern is taken and set before the single save, so the item is stored as a series
  // straight away.
  IRDORecurrencePatternPtr pattern = item->GetRecurrencePattern();
  pattern->SetRecurrenceType(olRecursDaily);
  pattern->SetInterval(2);
  pattern->SetNoEndDate(true);
  item->Save();

  const auto sent =
      ParseEntry(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData());
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceType")), QStringLiteral("D"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceStartHour")), QStringLiteral("00"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceStartMinute")), QStringLiteral("00"));
  // The duration is the minutes between start and end: 00:00 to 00:30 gives 30.
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceDuration")), QStringLiteral("30"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceInterval")), QStringLiteral("2"));
  // A series without an end is sent with zero occurrences and no end date.
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceOccurrences")), QStringLiteral("0"));
  EXPECT_FALSE(sent->Contains(QStringLiteral("RecurrenceEndDate")));
}

TEST_F(RecordsInStore, SeriesWithoutEndAndEndDate) {
  const QString base = QStringLiteral(
      "Title=s|Availability=2|Sensitivity=0|StartDateTime=201203051000|EndDateTime=201203051100|"
      "RecurrenceType=D|RecurrenceInterval=1|RecurrenceDayOfWeekMask=0");
  // The base line has neither an occurrence count nor an end date, so the written series has no
  // end.
  IRDOAppointmentItemPtr open = WriteNew(TSynchAppointment(*ParseEntry(base)));
  EXPECT_TRUE(open->GetRecurrencePattern()->NoEndDate());
  EXPECT_EQ(open->GetRecurrencePattern()->EndType(), retNoEnd);

  // Adding only an end date turns the series into one that ends by date, and that date is sent
  // back.
  IRDOAppointmentItemPtr dated = WriteNew(
      TSynchAppointment(*ParseEntry(base + QStringLiteral("|RecurrenceEndDate=20120320"))));
  EXPECT_EQ(dated->GetRecurrencePattern()->EndType(), retByDate);
  const auto sent =
      ParseEntry(TSynchAppointment(dated.get(), QString(), QString()).GetVandoraData());
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceEndDate")), QStringLiteral("20120320"));
}

TEST_F(RecordsInStore, OccurrencesThatDoNotExistAreSkipped) {
  // five deleted dates, one of them (a Tuesday) not in the series; a changed
  // occurrence on a date the series does not have
  TNameValueList changed;
  // 20120306 is a Tuesday, which the Monday/Wednesday series does not have, so this changed
  // occurrence has nothing to land on.
  changed.SetValue(QStringLiteral("20120306"),
                   QStringLiteral("Title=ghost|Availability=2|Sensitivity=0|"
                                  "StartDateTime=201203061400|EndDateTime=201203061500"));
  // The double space gives an empty token among the deleted dates. The Tuesday 20120313 is not an
  // occurrence. Both are dropped, and the four real dates come back separated by single spaces.
  const QString line = QString::fromLatin1(WeeklySeries) +
                       QStringLiteral(
                           "|RecurrenceDeleted=20120305 20120307  20120313 20120314 "
                           "20120319|RecurrenceChanged=") +
                       EscapeField(BuildEntry(changed));
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(line)));
  // The skipped "ghost" occurrence must not overwrite the master's subject.
  EXPECT_EQ(item->Subject(), QStringLiteral("Jour fixe"));
  TSynchAppointment back(item.get(), QString(), QString());
  EXPECT_EQ(back.RecurrenceDeleted, QStringLiteral("20120305 20120307 20120314 20120319"));
  EXPECT_TRUE(back.RecurrenceChanged.empty());
}

TEST_F(RecordsInStore, RewrittenSeriesHasOnlyTheRecordsOccurrences) {
  TNameValueList changed;
  changed.SetValue(QStringLiteral("20120312"),
                   QStringLiteral("Title=moved|Availability=2|Sensitivity=0|"
                                  "StartDateTime=201203121600|EndDateTime=201203121700"));
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(
      *ParseEntry(QString::fromLatin1(WeeklySeries) +
                  QStringLiteral("|RecurrenceDeleted=20120307|RecurrenceChanged=") +
                  EscapeField(BuildEntry(changed)))));
  // The first write leaves one deleted and one changed occurrence as exceptions.
  ASSERT_EQ(item->GetRecurrencePattern()->Exceptions()->Count(), 2);

  // the pattern is cleared first, so the old deleted and changed occurrences go
  TSynchAppointment(*ParseEntry(QString::fromLatin1(WeeklySeries)))
      .UpdateOutlook(false, item.get(), Session.get());
  TSynchAppointment back(OpenAppointment(item->EntryID()).get(), QString(), QString());
  EXPECT_TRUE(back.IsRecurring);
  EXPECT_EQ(back.RecurrenceDeleted, QString());
  EXPECT_TRUE(back.RecurrenceChanged.empty());
}

TEST_F(RecordsInStore, AllDaySeriesFromTheServer) {
  IRDOAppointmentItemPtr item = WriteNew(TSynchAppointment(*ParseEntry(QStringLiteral(
      "Title=Holiday|Availability=3|Sensitivity=0|StartDateTime=20120305|EndDateTime=20120305|"
      "RecurrenceType=Y|RecurrenceDayOfMonth=5|RecurrenceMonthOfYear=3|"
      "RecurrenceOccurrences=3"))));
  // An entry with date-only start and end in Outlook's availability 3 is written as an all-day
  // event. The test does not show which of the two decides it.
  EXPECT_TRUE(item->AllDayEvent());
  // A yearly all-day occurrence lasts one day, 1440 minutes. The same value is sent back as
  // RecurrenceDuration.
  EXPECT_EQ(item->GetRecurrencePattern()->Duration(), 1440);
  const auto sent =
      ParseEntry(TSynchAppointment(item.get(), QString(), QString()).GetVandoraData());
  // Start and end come back as the same date, as the server sent them, not as the next day's
  // midnight.
  EXPECT_EQ(sent->Value(QStringLiteral("StartDateTime")), QStringLiteral("20120305"));
  EXPECT_EQ(sent->Value(QStringLiteral("EndDateTime")), QStringLiteral("20120305"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceType")), QStringLiteral("Y"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceDuration")), QStringLiteral("1440"));
  EXPECT_EQ(sent->Value(QStringLiteral("RecurrenceOccurrences")), QStringLiteral("3"));
}

}  // namespace
