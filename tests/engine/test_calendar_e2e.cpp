/*
 * End-to-end tests of a calendar connection between the embedded Outlook store and the demo
 * server, all built on the CalendarE2E fixture. Each test drives whole runs and judges them by the
 * run's status and result counters, the items on each side, the state file, the server's request
 * log and the connection log. Most tests begin with a run that brings the server's entries into
 * Outlook. They then change one side or the server's behaviour and run again, and many end with
 * one more run that must report no changes.
 */
#include "E2EFixture.h"

#include <QRegularExpression>
#include <functional>

#include "FieldCodec.h"
#include "SynchAppointment.h"

namespace {

TEST_F(CalendarE2E, FirstRunCreatesTheWindowThenNothingChanges) {
  const auto server = ServerEntries();
  // The checks below need several entries, one of them a series with exceptions.
  ASSERT_GE(server.size(), 3);
  TRun first = Run();
  ASSERT_EQ(first.Status, ssOk) << first.Error.toStdString();
  EXPECT_EQ(first.Results.OLAdded, server.size());
  // The first run only writes to Outlook; nothing is sent back to the server.
  EXPECT_EQ(first.Results.VDAdded + first.Results.VDChanged + first.Results.VDDeleted, 0);

  const auto outlook = OutlookItems();
  ASSERT_EQ(outlook.size(), server.size());
  int series = 0;
  for (const auto& entry : server) {
    // Each Outlook subject is the server title with the connection's "[Demo] " marker in front.
    const QString subject = QStringLiteral("[Demo] ") + entry.Value("Title");
    ASSERT_TRUE(outlook.contains(subject)) << subject.toStdString();
    IRDOAppointmentItemPtr item = outlook.value(subject);
    EXPECT_TRUE(item->Categories().contains("Demo Team"));
    // Only recurring entries go on to the exception checks.
    if (entry.Value("RecurrenceType").isEmpty()) continue;
    ++series;
    ASSERT_TRUE(item->IsRecurring());
    IRDOExceptionsPtr exceptions = item->GetRecurrencePattern()->Exceptions();
    int deleted = 0, changed = 0;
    // RDO collections count from 1. An exception either removes one occurrence (Deleted) or
    // changes it.
    for (int i = 1; i <= exceptions->Count(); ++i)
      exceptions->Item(i)->Deleted() ? ++deleted : ++changed;
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(changed, 1);
  }
  // Exactly one series is expected among the demo entries.
  EXPECT_EQ(series, 1);

  // Marks where the request log stands, so only the second run's requests are examined.
  const int requestsBefore = RequestLog().size();
  TRun second = Run();
  EXPECT_EQ(second.Status, ssOk);
  EXPECT_EQ(Total(second.Results), 0);
  EXPECT_EQ(ResultText(second.Results), "No changes");
  const QStringList requests = RequestLog().mid(requestsBefore);
  // The listing body escapes line breaks as \r\n, one per known entry, so the count below shows
  // every known entry is sent once.
  const QStringList listings = requests.filter("\"Action\":\"Calendar\"");
  ASSERT_EQ(listings.size(), 1) << requests.join('\n').toStdString();
  EXPECT_EQ(listings[0].count("\\r\\n"), server.size()) << "every known entry is sent once";
  // With nothing changed, the second run neither inserts nor updates on the server.
  EXPECT_EQ(requests.filter("Insert").size() + requests.filter("Update").size(), 0);
}

TEST_F(CalendarE2E, ChangesTravelBothWaysAndTheServerWins) {
  ASSERT_EQ(Run().Status, ssOk);
  auto outlook = OutlookItems();
  const QStringList subjects = outlook.keys();
  ASSERT_GE(subjects.size(), 3);
  // One change in Outlook, one on the server, one on both sides.
  IRDOAppointmentItemPtr local = outlook.value(subjects[0]);
  local->SetLocation("Room 7");
  local->Save();
  // Server titles are the Outlook subjects without the marker.
  const QString remoteTitle = QString(subjects[1]).remove("[Demo] ");
  const QString bothTitle = QString(subjects[2]).remove("[Demo] ");
  outlook.value(subjects[2])->SetLocation("Outlook side");
  outlook.value(subjects[2])->Save();
  for (const QString& title : {remoteTitle, bothTitle})
    SetServerField(ServerIDByTitle(title), "Location", "Server side");
  TRun run = Run();
  ASSERT_EQ(run.Status, ssOk) << run.Error.toStdString();
  // Only the first item's change reaches the server. The third was changed on both sides and the
  // server's value wins, so Outlook takes two changes.
  EXPECT_EQ(run.Results.VDChanged, 1);
  EXPECT_EQ(run.Results.OLChanged, 2);
  const auto entries = ServerEntries();
  EXPECT_EQ(
      entries.value(ServerIDByTitle(QString(subjects[0]).remove("[Demo] "))).Value("Location"),
      "Room 7");
  outlook = OutlookItems();
  EXPECT_EQ(outlook.value(subjects[1])->Location(), "Server side");
  EXPECT_EQ(outlook.value(subjects[2])->Location(), "Server side") << "the server wins";
  EXPECT_EQ(Total(Run().Results), 0) << "and everything is in line afterwards";
}

TEST_F(CalendarE2E, ServerTextsReachOutlookAsTheyAre) {
  // Changed entries with characters beyond ASCII, one of them beyond the
  // basic plane, and an escaped line break.
  ASSERT_EQ(Run().Status, ssOk);
  const QStringList subjects = OutlookItems().keys();
  ASSERT_GE(subjects.size(), 3);
  // Non-ASCII letters, a euro sign and a pipe, a character outside the basic plane, and a CRLF
  // pair. Each must arrive in Outlook unaltered.
  const QStringList locations{QStringLiteral("Fl\u00fcgel \u20ac|5"),
                              QStringLiteral("Saal \U0001F600 \u00df"),
                              QStringLiteral("Zeile 1\r\nZeile 2")};
  for (int i = 0; i < 3; ++i)
    SetServerField(ServerIDByTitle(QString(subjects[i]).remove("[Demo] ")), "Location",
                   locations[i]);
  TRun run = Run();
  ASSERT_EQ(run.Status, ssOk) << run.Error.toStdString();
  EXPECT_EQ(run.Results.OLChanged, 3);
  const auto outlook = OutlookItems();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outlook.value(subjects[i])->Location(), locations[i]) << i;
}

TEST_F(CalendarE2E, DeletionsTravelBothWays) {
  // Runs twice on one calendar; the second round starts from whatever the first round left behind.
  for (bool allowDelete : {true, false}) {
    SCOPED_TRACE(allowDelete ? "AllowDelete" : "no AllowDelete");
    // AllowDelete governs only whether Outlook deletions reach the server. Server deletions remove
    // the Outlook item either way.
    EditConnection([&](TSynchFolder& f) { f.AllowDelete = allowDelete; });
    // Links the current state, so each round's changes below are the only ones the next run sees.
    ASSERT_EQ(Run().Status, ssOk);
    auto outlook = OutlookItems();
    ASSERT_GE(outlook.size(), 2);
    const QString localTitle = QString(outlook.firstKey()).remove("[Demo] ");
    const QString serverGone = QString(outlook.lastKey()).remove("[Demo] ");
    // One item deleted in Outlook; another entry is deleted on the server just below.
    outlook.first()->Delete(dfRemove);
    const QString serverID = ServerIDByTitle(serverGone);
    ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, "CalDelete",
                            serverID));
    TRun run = Run();
    ASSERT_EQ(run.Status, ssOk);
    EXPECT_EQ(run.Results.OLDeleted, 1);
    EXPECT_FALSE(OutlookItems().contains("[Demo] " + serverGone));
    // The Outlook deletion removes the server entry only when AllowDelete is set.
    EXPECT_EQ(ServerIDByTitle(localTitle).isEmpty(), allowDelete);
    EXPECT_EQ(run.Results.VDDeleted, allowDelete ? 1 : 0);
  }
}

TEST_F(CalendarE2E, OneWayKeepsNewOutlookItemsLocal) {
  // With a one-way connection, new Outlook items are neither sent nor marked.
  EditConnection([](TSynchFolder& f) { f.SynchType = SynchTypeOneWay; });
  ASSERT_EQ(Run().Status, ssOk);
  NewOutlookAppointment("Private", Today() + 2 + 0.5, "Demo Team");
  TRun run = Run();
  EXPECT_EQ(Total(run.Results), 0);
  EXPECT_TRUE(ServerIDByTitle("Private").isEmpty());
  // The subject has no "[Demo] " marker, so the item was left untouched.
  EXPECT_TRUE(OutlookItems().contains("Private")) << "not even marked: it takes no part";
}

TEST_F(CalendarE2E, NewOutlookItemReachesTheServerOnce) {
  ASSERT_EQ(Run().Status, ssOk);
  NewOutlookAppointment("Lunch", Today() + 3 + 0.5, "Demo Team");
  // Its category "Other" is not the connection's "Demo Team", so this item takes no part.
  NewOutlookAppointment("Not mine", Today() + 3 + 0.6, "Other");
  TRun run = Run();
  EXPECT_EQ(run.Results.VDAdded, 1);
  EXPECT_FALSE(ServerIDByTitle("Lunch").isEmpty());
  EXPECT_TRUE(ServerIDByTitle("Not mine").isEmpty());
  // The item sent to the server receives the marker in its Outlook subject.
  EXPECT_TRUE(OutlookItems().contains("[Demo] Lunch"));
  EXPECT_EQ(Total(Run().Results), 0);
}

TEST_F(CalendarE2E, LostCategoryDeletesTheServerEntryAndStopsUpdates) {
  for (bool allowDelete : {true, false}) {
    SCOPED_TRACE(allowDelete ? "AllowDelete" : "no AllowDelete");
    EditConnection([&](TSynchFolder& f) { f.AllowDelete = allowDelete; });
    ASSERT_EQ(Run().Status, ssOk);
    auto outlook = OutlookItems();
    IRDOAppointmentItemPtr item = outlook.first();
    const QString title = QString(outlook.firstKey()).remove("[Demo] ");
    // Clearing the categories takes the item out of the connection.
    item->SetCategories("");
    item->Save();
    ASSERT_EQ(Run().Status, ssOk);
    // The subject no longer carries the marker.
    EXPECT_TRUE(OutlookItems().contains(title)) << "the marker is gone";
    const QString id = ServerIDByTitle(title);
    // The server entry is deleted only when AllowDelete is set.
    EXPECT_EQ(id.isEmpty(), allowDelete);
    if (!allowDelete) {
      // Without AllowDelete the entry survives, yet its later server changes must no longer reach
      // the unmarked item.
      SetServerField(id, "Location", "Changed on the server");
      ASSERT_EQ(Run().Status, ssOk);
      EXPECT_NE(OutlookItems().value(title)->Location(), "Changed on the server");
    }
    // Start the next round from a clean calendar.
    while (fCalendar->Items()->Count() > 0) fCalendar->Items()->Item(1)->Delete(dfRemove);
    QFile::remove(AppFolder() + fConfigID + ".dat");
  }
}

TEST_F(CalendarE2E, ItemMovedBeyondTheWindowIsFollowedByItsID) {
  ASSERT_EQ(Run().Status, ssOk);
  auto outlook = OutlookItems();
  IRDOAppointmentItemPtr item;
  for (auto& a : outlook)
    if (!a->IsRecurring() && !a->AllDayEvent()) item = a;
  ASSERT_TRUE(item);
  const QString title = item->Subject().remove("[Demo] ");
  // Twenty days past CalendarDaysAfter puts the item outside the synchronised window.
  item->SetStart(Today() + Settings().CalendarDaysAfter + 20 + 0.5);
  item->SetEnd(Today() + Settings().CalendarDaysAfter + 20 + 0.55);
  item->Save();
  TRun run = Run();
  // The move itself is still sent to the server as a change.
  EXPECT_EQ(run.Results.VDChanged, 1);
  // The entry now lies outside the window, so it is no longer listed; its row stays.
  EXPECT_TRUE(ServerIDByTitle(title).isEmpty());
  // The state file keeps the item's row, found by the first eight characters of the new start's
  // time string.
  EXPECT_TRUE(StateFile().contains(TSynchTime::ToString(item->Start()).left(8).toLatin1()));
}

TEST_F(CalendarE2E, RowsDeletedOnBothSidesVanish) {
  ASSERT_EQ(Run().Status, ssOk);
  // State rows end with CRLF, so counting them counts rows.
  const int rowsBefore = StateFile().count("\r\n");
  auto outlook = OutlookItems();
  const QString title = QString(outlook.firstKey()).remove("[Demo] ");
  outlook.first()->Delete(dfRemove);
  ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, "CalDelete",
                          ServerIDByTitle(title)));
  ASSERT_EQ(Run().Status, ssOk);
  // Deleted on both sides, the row is dropped from the state file.
  EXPECT_EQ(StateFile().count("\r\n"), rowsBefore - 1);
}

TEST_F(CalendarE2E, DryRunChangesNothing) {
  TRun dry = Run(true);
  EXPECT_EQ(dry.Status, ssDryRun);
  // A dry run still counts what it would add.
  EXPECT_GT(dry.Results.OLAdded, 0);
  EXPECT_TRUE(OutlookItems().isEmpty());
  // Neither Outlook nor the state file is written during a dry run.
  EXPECT_TRUE(StateFile().isEmpty());
  ASSERT_EQ(Run().Status, ssOk);
  const QByteArray state = StateFile();
  const auto server = ServerEntries();
  TRun idle = Run(true);
  // A dry run that finds nothing to do ends as ssOk, not ssDryRun.
  EXPECT_EQ(idle.Status, ssOk) << "no action: a dry run stays ok";
  EXPECT_EQ(StateFile(), state);
  EXPECT_EQ(ServerEntries().keys(), server.keys());
}

TEST_F(CalendarE2E, FailuresEndWithTheirStatus) {
  ASSERT_EQ(Run().Status, ssOk);
  const QByteArray state = StateFile();
  // Server down.
  fServer.Stop();
  TRun down = Run();
  EXPECT_EQ(down.Status, ssConnectFailed);
  EXPECT_EQ(down.Error, "Internet connection failed");
  EXPECT_EQ(StateFile(), state) << "the state file is unchanged byte for byte";
  // A folder that ignores subject changes.
  IRDOFolder2Ptr folder2 = QueryAs<IRDOFolder2>(fCalendar);
  ASSERT_TRUE(folder2);
  // The folder ignores subject changes, so the access check's direct write fails.
  folder2->SetPolicies(fpIgnoreSubjectChange);
  fApp.Touch("log.txt");
  TRun write = Run();
  EXPECT_EQ(write.Status, ssOutlookWriteFailed);
  EXPECT_TRUE(fApp.Read(fConfigID + ".log").contains(": Direct write access failed."));
  folder2->SetPolicies(fpNone);
  // An unknown folder.
  EditConnection([](TSynchFolder& f) { f.FolderID = "00DEADBEEF"; });
  TRun missing = Run();
  EXPECT_EQ(missing.Status, ssMissingFolder);
  EXPECT_TRUE(fApp.Read(fConfigID + ".log").contains("Outlook Folder 00DEADBEEF NOT found"));
}

// Without an Outlook session of the manager (never logged on, or logged off
// again) the worker stops at once: no folder search, and the log goes straight
// from "Starting Outlook..." to "No Outlook installed".
TEST_F(CalendarE2E, NoOutlookSessionEndsAsMissingOutlook) {
  // Two ways to lack a session: none ever opened, or a logon followed by Logoff. Each case's
  // function is handed to RunConnection along with the manager.
  const std::pair<const char*, std::function<void(TSynchManagerCore&)>> cases[] = {
      {"no session", [](TSynchManagerCore&) {}},
      {"logged off",
       [](TSynchManagerCore& AManager) {
         AManager.LogOnOutlook();
         AManager.GetOutlookSession()->Logoff();
       }},
  };
  for (const auto& [name, openOutlook] : cases) {
    SCOPED_TRACE(name);
    fApp.Touch("log.txt");
    // Deleting the old log means the lines read below come from this run alone.
    QFile::remove(fApp.Path(fConfigID + ".log"));
    TRun run = RunConnection(fConfigID, false, openOutlook);
    ASSERT_TRUE(run.Ended);
    EXPECT_EQ(run.Status, ssMissingOutlook);
    EXPECT_EQ(run.Error, "No Outlook installed!");
    QStringList lines =
        QString::fromLocal8Bit(fApp.Read(fConfigID + ".log")).split(QRegularExpression("\r?\n"));
    // Keeps the text after the first "] ", dropping each line's bracketed prefix.
    for (QString& line : lines) line = line.section("] ", 1);
    const int start = lines.indexOf("Starting Outlook...");
    // Requiring start >= 1 guarantees that lines[start - 1] exists.
    ASSERT_GE(start, 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[start - 1], "All threads initialized.");
    EXPECT_EQ(lines[start + 1], "No Outlook installed");
    EXPECT_EQ(lines[start + 2], "Synchronization failed.");
  }
}

// A server write that fails keeps the change pending: the next run sends it
// again instead of losing it.
TEST_F(CalendarE2E, FailedServerWritesAreRetriedByTheNextRun) {
  ASSERT_EQ(Run().Status, ssOk);
  // Restarts the server with extra arguments while keeping the request log, then points the
  // connection at fServer.Host() again.
  auto restart = [this](const QStringList& AArgs) {
    fServer.Stop();
    fServer.Start(QStringList{QStringLiteral("--request-log"), RequestLogPath()} + AArgs);
    EditConnection([this](TSynchFolder& f) { f.Server = fServer.Host(); });
  };
  IRDOAppointmentItemPtr item = OutlookItems().first();
  const QString title = item->Subject().remove("[Demo] ");
  item->SetLocation("Changed while the server fails");
  item->Save();
  NewOutlookAppointment("Created while the server fails", Today() + 4 + 0.5, "Demo Team");
  // The server answers HTTP 500 to every update and insert.
  restart({"--fail", "http500,action=CalUpdate", "--fail", "http500,action=CalInsert"});
  TRun failed = Run();
  // The failed writes do not fail the run: it ends ok and counts neither write.
  EXPECT_EQ(failed.Status, ssOk);
  EXPECT_EQ(failed.Results.VDChanged + failed.Results.VDAdded, 0);
  restart({});
  TRun retried = Run();
  EXPECT_EQ(retried.Status, ssOk);
  // After a plain restart, the next run sends both pending writes.
  EXPECT_EQ(retried.Results.VDChanged, 1);
  EXPECT_EQ(retried.Results.VDAdded, 1);
  const auto server = ServerEntries();
  EXPECT_EQ(server.value(ServerIDByTitle(title)).Value("Location"),
            "Changed while the server fails");
  EXPECT_FALSE(ServerIDByTitle("Created while the server fails").isEmpty());
  EXPECT_EQ(Total(Run().Results), 0);
}

}  // namespace
