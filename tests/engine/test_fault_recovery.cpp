// Runs that overlap, fail half-way, die or find their state damaged: nothing
// is lost, nothing that a user deleted comes back, nothing is made twice, and
// every run that did not do all its work says so.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <cstdio>
#include <functional>
#include <random>

#include "E2EFixture.h"
#include "FieldCodec.h"
#include "ItemSnapshot.h"
#include "Journal.h"
#include "RunLock.h"

namespace {

// The seed of random moments; CALVERO_FAULT_SEED repeats another run.
unsigned FaultSeed() {
  bool ok = false;
  const unsigned seed = qEnvironmentVariable("CALVERO_FAULT_SEED").toUInt(&ok);
  return ok ? seed : 20261215u;
}

// SIGKILL to a running child; nothing when it has ended already (its ID
// would be 0, and kill(0) would hit this whole process group).
void KillChild(QProcess& AProcess) {
  const qint64 pid = AProcess.processId();
  if (pid > 0 && AProcess.state() == QProcess::Running) ::kill(static_cast<pid_t>(pid), SIGKILL);
  AProcess.waitForFinished(10000);
}

class FaultRecovery : public CalendarE2E {
 protected:
  // "calvero-sync run CONFIGID [AOptions]"; returns its exit code and what it printed.
  int SyncTool(QString* AOutput = nullptr, const QStringList& AOptions = {}) {
    return Tool(QStringList{QStringLiteral("run"), fConfigID} + AOptions, AOutput);
  }
  int Tool(const QStringList& AArgs, QString* AOutput = nullptr) {
    QProcess sync;
    sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")), AArgs);
    EXPECT_TRUE(sync.waitForFinished(90000));
    if (AOutput)
      *AOutput = QString::fromUtf8(sync.readAllStandardOutput() + sync.readAllStandardError());
    return sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -1;
  }

  // Starts "calvero-sync run CONFIGID" and returns once its progress shows
  // AShown ("synchronizing...": the exchange), the run ended, or a minute
  // passed; AOutput collects its standard error.
  void StartSyncUntil(QProcess& ASync, QByteArray& AOutput, const char* AShown) {
    ASync.setReadChannel(QProcess::StandardError);
    ASync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
                {QStringLiteral("run"), fConfigID, QStringLiteral("--progress")});
    ASSERT_TRUE(ASync.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    while (!AOutput.contains(AShown) && ASync.state() == QProcess::Running &&
           clock.elapsed() < 60000) {
      ASync.waitForReadyRead(1);
      AOutput += ASync.readAllStandardError();
    }
  }

  static QString Title(const QString& ASubject) {
    return RemoveMarker(ASubject, QStringLiteral("Demo"));
  }

  // Every item of both sides by title: its location and start, or "twice".
  struct TSides {
    QMap<QString, QString> Outlook, Server;
    bool operator==(const TSides& AOther) const {
      return Outlook == AOther.Outlook && Server == AOther.Server;
    }
  };
  TSides Sides() {
    TSides sides;
    auto put = [](QMap<QString, QString>& AMap, const QString& ATitle, const QString& AValue) {
      AMap.insert(ATitle, AMap.contains(ATitle) ? QStringLiteral("twice") : AValue);
    };
    IRDOItemsPtr items = fCalendar->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto a = QueryAs<IRDOAppointmentItem>(items->Item(i)))
        put(sides.Outlook, Title(a->Subject()),
            a->Location() + QLatin1Char('|') + TSynchTime::ToString(a->Start()));
    for (const auto& fields : ServerEntries())
      put(sides.Server, fields.Value(QStringLiteral("Title")),
          fields.Value(QStringLiteral("Location")) + QLatin1Char('|') +
              fields.Value(QStringLiteral("StartDateTime")));
    return sides;
  }
  static std::string Show(const TSides& ASides) {
    QStringList lines;
    for (const auto& [title, value] : ASides.Outlook.asKeyValueRange())
      lines << QStringLiteral("OL ") + title + QStringLiteral(": ") + value;
    for (const auto& [title, value] : ASides.Server.asKeyValueRange())
      lines << QStringLiteral("VD ") + title + QStringLiteral(": ") + value;
    return lines.join(QLatin1Char('\n')).toStdString();
  }
  // Both sides hold the same titles, each once.
  void ExpectInLine(const TSides& ASides) {
    EXPECT_EQ(ASides.Outlook.keys().join(", ").toStdString(),
              ASides.Server.keys().join(", ").toStdString());
    EXPECT_FALSE(ASides.Outlook.values().contains("twice") ||
                 ASides.Server.values().contains("twice"))
        << Show(ASides);
  }

  IRDOAppointmentItemPtr OutlookItem(const QString& ATitle) {
    const auto items = OutlookItems();
    return items.value(QStringLiteral("[Demo] ") + ATitle);
  }

  int DeletedItemsCount() {
    return fSession->GetDefaultFolder(olFolderDeletedItems)->Items()->Count();
  }
};

// Two runs of one connection at once: the second is refused (busy), whether
// it is started in this process or by a second program during the exchange
// of the first; nothing is deleted or doubled.
TEST_F(FaultRecovery, ASecondRunOfTheSameConnectionIsRefused) {
  ASSERT_EQ(Run().Status, ssOk);
  {
    TRunLock other(AppFolder() + fConfigID + QStringLiteral(".dat"));
    ASSERT_TRUE(other.TryLock());
    NewOutlookAppointment(QStringLiteral("Waiting"), Today() + 2 + 0.5, "Demo Team");
    const auto before = Snapshot();
    TRun busy = Run();
    EXPECT_EQ(busy.Status, ssBusy);
    // The message names the holder (this process) and the lock file.
    const QString holder = QStringLiteral("(process %1 on \"%2\" since ")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QSysInfo::machineHostName());
    const QString file = QStringLiteral(", lock file \"%1\"); it was not started again.")
                             .arg(TRunLock::LockFilename(AppFolder() + fConfigID + ".dat"));
    EXPECT_TRUE(
        busy.Error.startsWith("This connection is being synchronized by another run " + holder) &&
        busy.Error.endsWith(file))
        << busy.Error.toStdString();
    EXPECT_EQ(Snapshot(), before) << "the refused run touched nothing";
    QString output;
    EXPECT_EQ(SyncTool(&output), 4) << output.toStdString();
  }
  for (int i = 0; i < 150; ++i) {
    const TDateTime start = Today() + 1 + i % 100 + (8 + i % 9) / 24.0;
    InsertServerAppointment(QStringLiteral("busy-%1@example.com").arg(i),
                            QStringLiteral("Server %1").arg(i), start);
    NewOutlookAppointment(QStringLiteral("Outlook %1").arg(i), start, "Demo Team");
  }
  // A slow server keeps the first run in its exchange for seconds.
  RestartServer({"--delay-ms", "15"});
  QProcess first;
  QByteArray progress;
  ASSERT_NO_FATAL_FAILURE(StartSyncUntil(first, progress, "synchronizing..."));
  ASSERT_TRUE(progress.contains("synchronizing..."))
      << progress.toStdString() << first.readAllStandardOutput().toStdString() << " exit "
      << first.exitCode();
  QString output;
  EXPECT_EQ(SyncTool(&output), 4) << output.toStdString();
  EXPECT_TRUE(output.contains("being synchronized by another run")) << output.toStdString();
  ASSERT_TRUE(first.waitForFinished(90000));
  EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  RestartServer();
  EXPECT_EQ(Total(Run().Results), 0);
  EXPECT_EQ(DeletedItemsCount(), 0) << "nothing of the first run was deleted";
  const TSides sides = Sides();
  ExpectInLine(sides);
  EXPECT_EQ(sides.Outlook.size(), 150 * 2 + 1 + 5 - 1) << Show(sides);
}

// A write that fails (the server refuses it, drops the connection before or
// after carrying it out, Outlook refuses a deletion) makes the run partial:
// the failed writes are counted, and the next run does them, so that nothing
// is lost, doubled or brought back.
TEST_F(FaultRecovery, FailedWritesAreCountedAndDoneByTheNextRun) {
  // A question would stop a run that nobody answers: none may be asked.
  Settings().Duplicates = 0;
  fApp.Bridge.Answer = mrCancel;
  ASSERT_EQ(Run().Status, ssOk);
  const QStringList titles = [this] {
    QStringList t;
    for (const QString& subject : OutlookItems().keys()) t << Title(subject);
    return t;
  }();
  ASSERT_GE(titles.size(), 4);
  // Outlook refuses deletions when nothing may be moved to Deleted Items.
  IRDOFolder2Ptr folder2 = QueryAs<IRDOFolder2>(fSession->GetDefaultFolder(olFolderDeletedItems));
  ASSERT_TRUE(folder2);
  struct Case {
    const char* name;
    std::function<void()> change;
    QStringList fail;  // server rule
    int policy;        // policy of the Deleted Items folder
    int outlookFailed, serverFailed;
    QString gone, present, serverLocation;  // title that must be gone / present everywhere
  };
  const QString located = titles[0];
  const Case cases[] = {
      {"insert refused",
       [&] { NewOutlookAppointment("New A", Today() + 3 + 0.5, "Demo Team"); },
       {"http500,action=CalInsert"},
       fpNone,
       0,
       1,
       {},
       "New A",
       {}},
      {"insert carried out, answer lost",
       [&] { NewOutlookAppointment("New B", Today() + 3 + 0.6, "Demo Team"); },
       {"drop,action=CalInsert,when=after"},
       fpNone,
       0,
       1,
       {},
       "New B",
       {}},
      {"update dropped",
       [&] {
         IRDOAppointmentItemPtr item = OutlookItem(located);
         item->SetLocation("Room 12");
         item->Save();
       },
       {"drop,action=CalUpdate"},
       fpNone,
       0,
       1,
       {},
       located,
       "Room 12"},
      {"deletion refused",
       [&] { OutlookItem(titles[1])->Delete(dfRemove); },
       {"http500,action=CalDelete"},
       fpNone,
       0,
       1,
       titles[1],
       {},
       {}},
      {"deletion carried out, answer lost",
       [&] { OutlookItem(titles[2])->Delete(dfRemove); },
       {"drop,action=CalDelete,when=after"},
       fpNone,
       0,
       1,
       titles[2],
       {},
       {}},
      {"Outlook refuses the deletion",
       [&] {
         ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                 "CalDelete", ServerIDByTitle(titles[3])));
       },
       {},
       fpRefuseCreate,
       1,
       0,
       titles[3],
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    RestartServer(c.fail.isEmpty() ? QStringList{} : QStringList{"--fail", c.fail.first()});
    folder2->SetPolicies(c.policy);
    TRun failed = Run();
    EXPECT_EQ(failed.Status, ssOk);
    EXPECT_EQ(failed.Results.OLFailed, c.outlookFailed);
    EXPECT_EQ(failed.Results.VDFailed, c.serverFailed);
    EXPECT_TRUE(ResultToolTip(failed.Results).contains("Failed: "));
    folder2->SetPolicies(fpNone);
    RestartServer();
    TRun next = Run();
    EXPECT_EQ(next.Status, ssOk) << next.Error.toStdString();
    EXPECT_EQ(next.Results.OLFailed + next.Results.VDFailed, 0);
    EXPECT_TRUE(fApp.Bridge.Questions.isEmpty()) << fApp.Bridge.Questions.join("\n").toStdString();
    EXPECT_EQ(Total(Run().Results), 0) << "in line after one run";
    const TSides sides = Sides();
    ExpectInLine(sides);
    if (!c.gone.isEmpty()) {
      EXPECT_FALSE(sides.Outlook.contains(c.gone)) << "a deletion came back";
      EXPECT_FALSE(sides.Server.contains(c.gone)) << "a deletion came back";
    }
    if (!c.present.isEmpty()) {
      EXPECT_TRUE(sides.Server.contains(c.present)) << Show(sides);
    }
    if (!c.serverLocation.isEmpty()) {
      EXPECT_TRUE(sides.Server.value(c.present).startsWith(c.serverLocation + "|")) << Show(sides);
    }
  }
  // calvero-sync says "partial" by its exit code.
  NewOutlookAppointment("New C", Today() + 3 + 0.7, "Demo Team");
  RestartServer({"--fail", "http500,action=CalInsert"});
  QString output;
  EXPECT_EQ(SyncTool(&output), 3) << output.toStdString();
  EXPECT_TRUE(output.contains("Failed: 0 in Outlook, 1 on the server")) << output.toStdString();
}

// An update that the server carried out but whose answer was lost makes the
// server's entry look changed at the next run, by the run's own write. It is
// not taken for a change of someone else's: a newer change in Outlook goes to
// the server instead of being overwritten there. A change on the server made
// after the lost answer still wins as any server change does.
TEST_F(FaultRecovery, AnUpdateWhoseAnswerWasLostIsNotTakenForAServerChange) {
  ASSERT_EQ(Run().Status, ssOk);
  const QString title = QStringLiteral("Project review");
  struct Case {
    const char* name;
    QString serverLocation;  // set on the server between the two runs; empty: none
    QString expected;        // where both sides end
  };
  const Case cases[] = {
      {"only Outlook changed since", {}, "L2"},
      {"the server changed too", "Server room", "Server room"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IRDOAppointmentItemPtr item = OutlookItem(title);
    ASSERT_TRUE(item);
    item->SetLocation("L1");
    item->Save();
    RestartServer({"--fail", "drop,when=after,action=CalUpdate"});
    TRun failed = Run();
    EXPECT_EQ(failed.Status, ssOk);
    EXPECT_EQ(failed.Results.VDFailed, 1);
    const QString unconfirmed = AppFolder() + fConfigID + QStringLiteral(".dat.unconfirmed");
    EXPECT_TRUE(QFile::exists(unconfirmed));
    RestartServer();
    ASSERT_TRUE(Sides().Server.value(title).startsWith("L1|")) << "the update was carried out";
    item = OutlookItem(title);
    item->SetLocation("L2");
    item->Save();
    if (!c.serverLocation.isEmpty())
      SetServerField(ServerIDByTitle(title), "Location", c.serverLocation);
    TRun next = Run();
    EXPECT_EQ(next.Status, ssOk) << next.Error.toStdString();
    EXPECT_EQ(next.Results.OLFailed + next.Results.VDFailed, 0);
    EXPECT_EQ(Total(Run().Results), 0) << "in line after one run";
    EXPECT_FALSE(QFile::exists(unconfirmed)) << "the update is settled";
    const TSides sides = Sides();
    ExpectInLine(sides);
    EXPECT_TRUE(sides.Outlook.value(title).startsWith(c.expected + "|")) << Show(sides);
    EXPECT_TRUE(sides.Server.value(title).startsWith(c.expected + "|")) << Show(sides);
  }
}

// A damaged state list is refused: the run ends with its own status and
// message, keeps a copy, and neither side changes. Started afresh (the list
// deleted), items without a UID are paired by their content instead of being
// made a second time on both sides.
TEST_F(FaultRecovery, ADamagedStateListChangesNothingAndAFreshStartDoublesNothing) {
  ASSERT_EQ(Run().Status, ssOk);
  NewOutlookAppointment("Local", Today() + 2 + 0.5, "Demo Team");
  ASSERT_EQ(Run().Status, ssOk);
  const QString list = AppFolder() + fConfigID + QStringLiteral(".dat");
  const QByteArray saved = StateFile();
  const QByteArray firstLine = saved.left(saved.indexOf("\r\n") + 2);
  struct Case {
    const char* name;
    std::function<void()> damage;
  } cases[] = {
      {"cut inside a line", [&] { fApp.Write(fConfigID + ".dat", saved.chopped(9)); }},
      {"cut to its first line", [&] { fApp.Write(fConfigID + ".dat", firstLine); }},
      {"emptied", [&] { fApp.Write(fConfigID + ".dat", {}); }},
      {"random bytes",
       [&] {
         std::mt19937 random(FaultSeed());
         QByteArray bytes;
         for (int i = 0; i < 300; ++i) bytes.append(char(random() & 0xFF));
         fApp.Write(fConfigID + ".dat", bytes);
       }},
      {"a row twice", [&] { fApp.Write(fConfigID + ".dat", saved + firstLine); }},
      {"a directory in its place",
       [&] {
         QFile::remove(list);
         QDir().mkpath(list);
       }},
  };
  const auto before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    TRun run = Run();
    EXPECT_EQ(run.Status, ssDamagedList);
    EXPECT_TRUE(run.Error.contains(list) && run.Error.contains("delete"))
        << run.Error.toStdString();
    EXPECT_TRUE(fApp.Bridge.Questions.isEmpty()) << "no duplicates question";
    EXPECT_EQ(Snapshot(), before) << "both sides are untouched";
    if (QFileInfo(list).isFile()) {
      EXPECT_EQ(fApp.Read(fConfigID + ".dat.damaged"), fApp.Read(fConfigID + ".dat"));
      EXPECT_TRUE(run.Error.contains(".damaged"));
    }
    QString output;
    EXPECT_EQ(SyncTool(&output), 5) << output.toStdString();
    EXPECT_EQ(Snapshot(), before);
    QDir(list).removeRecursively();
    fApp.Write(fConfigID + ".dat", saved);
  }
  // Started afresh: every item is new on both sides; those with a UID pair by
  // their key, those without one (an all-day and a timed entry of the demo
  // team) by their content. Skip links them all without a change.
  ASSERT_TRUE(QFile::remove(list));
  Settings().Duplicates = 1;
  const int items = OutlookItems().size();
  TRun fresh = Run();
  ASSERT_EQ(fresh.Status, ssOk) << fresh.Error.toStdString();
  EXPECT_EQ(fresh.Results.OLDuplicated, items);
  EXPECT_EQ(fresh.Results.OLAdded + fresh.Results.VDAdded, 0) << "nothing made a second time";
  EXPECT_EQ(Snapshot().size(), before.size());
  EXPECT_EQ(Total(Run().Results), 0);
  ExpectInLine(Sides());
}

// A new item whose writing failed after it had been saved (here the last save
// of a series) is not left behind: the next runs make no second copy, and
// once Outlook takes the writes again the series is there once.
TEST_F(FaultRecovery, AnItemThatFailedAfterItsSaveIsNotMadeTwice) {
  IRDOFolder2Ptr folder2 = QueryAs<IRDOFolder2>(fCalendar);
  ASSERT_TRUE(folder2);
  folder2->SetPolicies(fpRefuseSeriesChange);
  TRun first = Run();
  EXPECT_EQ(first.Status, ssOk);
  EXPECT_EQ(first.Results.OLFailed, 1) << "the series";
  const int items = OutlookItems().size();
  TRun second = Run();
  EXPECT_EQ(second.Results.OLFailed, 1);
  EXPECT_EQ(OutlookItems().size(), items) << "no copy per run";
  folder2->SetPolicies(fpNone);
  TRun healed = Run();
  EXPECT_EQ(healed.Status, ssOk);
  EXPECT_EQ(healed.Results.OLFailed, 0);
  EXPECT_EQ(Total(Run().Results), 0);
  const TSides sides = Sides();
  ExpectInLine(sides);
  int series = 0;
  for (const auto& item : OutlookItems()) series += item->IsRecurring() ? 1 : 0;
  EXPECT_EQ(series, 1);
}

// An access check that stopped half-way leaves no test item behind, and one
// that a killed run left is removed by the next run.
TEST_F(FaultRecovery, NoTestItemIsLeftInTheCalendar) {
  auto testItems = [this] {
    int count = 0;
    IRDOItemsPtr items = fCalendar->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOAppointmentItemPtr a = QueryAs<IRDOAppointmentItem>(items->Item(i));
      if (a && DateOf(a->Start()) == Today() - 100) ++count;
    }
    return count;
  };
  IRDOFolder2Ptr folder2 = QueryAs<IRDOFolder2>(fCalendar);
  ASSERT_TRUE(folder2);
  folder2->SetPolicies(fpIgnoreSubjectChange);
  EXPECT_EQ(Run().Status, ssOutlookWriteFailed);
  folder2->SetPolicies(fpNone);
  EXPECT_EQ(testItems(), 0) << "the stopped check took its item away";
  ASSERT_EQ(Run().Status, ssOk);
  // Killed during the check: the calendar holds the item that the check was
  // about to delete, and the check remembered it.
  std::mt19937 random(FaultSeed());
  int leftBehind = 0;
  for (int round = 0; round < 40 && leftBehind == 0; ++round) {
    QProcess sync;
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(StartSyncUntil(sync, output, "Starting..."));
    QThread::usleep(std::uniform_int_distribution<int>(0, 25000)(random));
    KillChild(sync);
    leftBehind = testItems();
  }
  std::printf("[ faults   ] a test item left by a killed run: %s\n", leftBehind ? "yes" : "no");
  ASSERT_EQ(Run().Status, ssOk);
  EXPECT_EQ(testItems(), 0);
}

// A realistic run (changes, new items and deletions on both sides) with its
// i-th request failed, for every i and for failures before and after the
// server carried the request out: the failed run says so, and after clean
// runs both sides end exactly as after the run without a failure.
class FailedRequest : public FaultRecovery {
 protected:
  // A fresh team and calendar folder, synchronised, then changed on both sides.
  void Prepare(int AIndex) {
    fServer.Stop();
    fUser = QStringLiteral("user%1").arg(AIndex);
    fTeamID = fServer.SeedDemo(QStringLiteral("Team %1").arg(AIndex), fUser, kPassword);
    fServer.Start({QStringLiteral("--request-log"), RequestLogPath()});
    fCalendar = fSession->GetDefaultFolder(olFolderCalendar)
                    ->Folders()
                    ->Add(QStringLiteral("Calendar %1").arg(AIndex), olAppointmentItem);
    fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true);
    ASSERT_EQ(Run().Status, ssOk);
    NewOutlookAppointment("Local new", Today() + 2 + 9.0 / 24, "Demo Team");
    IRDOAppointmentItemPtr review = OutlookItem("Project review");
    ASSERT_TRUE(review);
    review->SetLocation("Room 3");
    review->Save();
    OutlookItem("Dentist")->Delete(dfMoveToDeletedItems);
    InsertServerAppointment(QStringLiteral("remote-%1@example.com").arg(AIndex), "Remote new",
                            Today() + 4 + 10.0 / 24);
    SetServerField(ServerIDByTitle("Company holiday"), "Location", "Everywhere");
    ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, "CalDelete",
                            ServerIDByTitle("Team meeting")));
  }
  // The run under the failure rule, then clean runs; returns the failed run
  // and the action of the request that failed (empty when none did).
  TRun RunWithFailure(const QString& ARule, QString& AAction) {
    const int logged = RequestLog().size();
    RestartServer(ARule.isEmpty() ? QStringList{} : QStringList{"--fail", ARule});
    TRun run = Run();
    for (const QString& line : RequestLog().mid(logged)) {
      const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
      if (entry.contains("fault"))
        AAction = entry.value("fields").toObject().value("Action").toString();
    }
    RestartServer();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Run().Status, ssOk);
    return run;
  }
};

TEST_F(FailedRequest, EveryRequestOfARunMayFail) {
  Settings().Duplicates = 0;  // a question asked would stop the run: none may be
  fApp.Bridge.Answer = mrCancel;
  int index = 0;
  Prepare(++index);
  const int before = RequestLog().size();
  QString none;
  ASSERT_EQ(RunWithFailure({}, none).Status, ssOk);
  // The requests of the changed run: all but those of the two clean runs (a
  // Resolve and a listing each).
  const int requests = RequestLog().size() - before - 4;
  const TSides expected = Sides();
  ExpectInLine(expected);
  ASSERT_FALSE(expected.Server.contains("Dentist"));
  ASSERT_FALSE(expected.Outlook.contains("Team meeting"));
  std::printf("[ faults   ] a run of %d requests\n", requests);
  ASSERT_GE(requests, 5);
  for (const char* kind : {"http500", "drop,when=after"}) {
    for (int i = 1; i <= requests; ++i) {
      const QString rule = QStringLiteral("%1,nth=%2").arg(kind).arg(i);
      SCOPED_TRACE(rule.toStdString());
      Prepare(++index);
      QString action;
      TRun failed = RunWithFailure(rule, action);
      std::printf("[ faults   ] %-22s %-10s -> %d, %d failed\n", qPrintable(rule),
                  qPrintable(action), failed.Status,
                  failed.Results.OLFailed + failed.Results.VDFailed);
      if (action == QLatin1String("Calendar")) {
        EXPECT_EQ(failed.Status, ssConnectFailed);
      } else if (action.startsWith(QLatin1String("Cal"))) {
        EXPECT_TRUE(failed.Status != ssOk || failed.Results.VDFailed > 0)
            << "a failed write reported as success";
      }
      EXPECT_TRUE(fApp.Bridge.Questions.isEmpty())
          << fApp.Bridge.Questions.join('\n').toStdString();
      EXPECT_EQ(Total(Run().Results), 0) << "in line after the clean runs";
      const TSides sides = Sides();
      EXPECT_TRUE(sides == expected) << Show(sides) << "\n---- expected:\n" << Show(expected);
    }
  }
}

// The server or the client killed at random moments of exchanges with
// deletions, changes and new items on both sides: nothing deleted comes back,
// nothing is lost, nothing doubled. CALVERO_KILL_ROUNDS sets the number of
// kills (a few by default).
TEST_F(FaultRecovery, KilledServersAndClientsLoseNothing) {
  Settings().Duplicates = 0;
  fApp.Bridge.Answer = mrCancel;
  ASSERT_EQ(Run().Status, ssOk);
  const unsigned seed = FaultSeed();
  bool ok = false;
  int rounds = qEnvironmentVariable("CALVERO_KILL_ROUNDS").toInt(&ok);
  if (!ok || rounds <= 0) rounds = 6;
  std::printf("[ faults   ] seed %u, %d kills (CALVERO_FAULT_SEED, CALVERO_KILL_ROUNDS)\n", seed,
              rounds);
  std::mt19937 random(seed);
  QSet<QString> expected, deleted;
  QString history;
  for (const QString& subject : OutlookItems().keys()) expected << Title(subject);
  int serial = 0;
  for (int round = 1; round <= rounds; ++round) {
    // New items on both sides, and deletions of synchronised ones on both sides.
    for (int i = 0; i < 25; ++i) {
      const TDateTime start = Today() + 1 + (serial % 150) + (8 + i % 9) / 24.0;
      const QString server = QStringLiteral("Server %1").arg(++serial);
      const QString local = QStringLiteral("Outlook %1").arg(serial);
      InsertServerAppointment(QStringLiteral("kill-%1@example.com").arg(serial), server, start);
      NewOutlookAppointment(local, start, "Demo Team");
      expected << server << local;
    }
    QStringList synced(expected.begin(), expected.end());
    synced.sort();
    std::shuffle(synced.begin(), synced.end(), random);
    // Only pairs that the state list holds: those the user sees synchronised.
    QSet<QString> listedOutlook, listedServer;
    for (const QByteArray& line : StateFile().split('\n')) {
      const QList<QByteArray> fields = line.split('|');
      if (fields.size() < 6) continue;
      listedOutlook << QString::fromLatin1(fields[0]);
      listedServer << QString::fromLatin1(fields[2]);
    }
    int deletions = 0;
    for (const QString& title : synced) {
      if (deletions == 12) break;
      const bool inOutlook = deletions % 2 == 0;
      if (inOutlook) {
        IRDOAppointmentItemPtr item = OutlookItem(title);
        const QString id = ServerIDByTitle(title);
        if (!item || !listedOutlook.contains(item->EntryID()) || !listedServer.contains(id))
          continue;
        item->Delete(dfMoveToDeletedItems);
      } else {
        IRDOAppointmentItemPtr item = OutlookItem(title);
        const QString id = ServerIDByTitle(title);
        if (!item || !listedOutlook.contains(item->EntryID()) || !listedServer.contains(id))
          continue;
        ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                "CalDelete", id));
      }
      ++deletions;
      expected.remove(title);
      deleted << title;
      history += QStringLiteral("round %1: %2 deleted in %3\n")
                     .arg(round)
                     .arg(title, inOutlook ? QStringLiteral("Outlook") : QStringLiteral("server"));
    }
    // The run, and a kill once its exchange is under way.
    const bool killServer = round % 2 == 1;
    const int delayMs = std::uniform_int_distribution<int>(0, 120)(random);
    QProcess sync;
    QByteArray output;
    ASSERT_NO_FATAL_FAILURE(StartSyncUntil(sync, output, "synchronizing..."));
    const bool inExchange = !sync.waitForFinished(delayMs);
    if (killServer) {
      fServer.Kill();
      if (sync.state() != QProcess::NotRunning) {
        ASSERT_TRUE(sync.waitForFinished(90000));
      }
      RestartServer();
    } else if (inExchange) {
      KillChild(sync);
    }
    std::printf("[ faults   ] round %d: %s killed after %d ms%s (exit %d)\n", round,
                killServer ? "server" : "client", delayMs, inExchange ? "" : ", run had ended",
                sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -9);
  }
  QString output;
  EXPECT_EQ(SyncTool(&output), 0) << output.toStdString();
  EXPECT_EQ(SyncTool(&output), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("No changes")) << output.toStdString();
  EXPECT_TRUE(fApp.Bridge.Questions.isEmpty());
  const TSides sides = Sides();
  ExpectInLine(sides);
  const QSet<QString> inOutlook(sides.Outlook.keyBegin(), sides.Outlook.keyEnd());
  const QSet<QString> onServer(sides.Server.keyBegin(), sides.Server.keyEnd());
  EXPECT_TRUE(inOutlook == expected)
      << "lost: " << QStringList((expected - inOutlook).values()).join(", ").toStdString()
      << "; back or extra: "
      << QStringList((inOutlook - expected).values()).join(", ").toStdString();
  EXPECT_TRUE(onServer == expected)
      << "lost: " << QStringList((expected - onServer).values()).join(", ").toStdString()
      << "; back or extra: "
      << QStringList((onServer - expected).values()).join(", ").toStdString();
  EXPECT_TRUE((inOutlook & deleted).isEmpty() && (onServer & deleted).isEmpty())
      << "deletions came back\n"
      << history.toStdString();
}

// A run that would delete most of one side's items waits for a yes: the
// client's question, calvero-sync's option, or the setting that switches the
// guard off.
enum class TConfirm { Answer, Option, GuardOff };

class MassDeletion : public FaultRecovery, public ::testing::WithParamInterface<TConfirm> {};

TEST_P(MassDeletion, AnEmptiedTeamDeletesNothingUntilConfirmed) {
  for (int i = 0; i < 12; ++i)
    InsertServerAppointment(QStringLiteral("mass-%1").arg(i), QStringLiteral("Mass %1").arg(i),
                            Today() + 1 + i + 0.5);
  ASSERT_EQ(Run().Status, ssOk);
  const int items = OutlookItems().size();
  ASSERT_GT(items, 12);
  for (const QString& id : ServerEntries().keys())
    ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("CalDelete"), id));
  const auto emptied = Snapshot();
  const QString named = QStringLiteral("would delete %1 of %1 appointments in Outlook").arg(items);

  fApp.Bridge.Answer = mrNo;
  TRun refused = Run();
  EXPECT_EQ(refused.Status, ssMassDeletion);
  EXPECT_TRUE(refused.Error.contains(named)) << refused.Error.toStdString();
  ASSERT_EQ(fApp.Bridge.Questions.size(), 1);
  EXPECT_TRUE(fApp.Bridge.Questions[0].contains(named)) << fApp.Bridge.Questions[0].toStdString();
  EXPECT_EQ(Snapshot(), emptied) << "nothing deleted in Outlook";

  QString output;
  EXPECT_EQ(SyncTool(&output), 7) << output.toStdString();
  EXPECT_TRUE(output.contains(named)) << output.toStdString();
  EXPECT_TRUE(output.contains("--allow-mass-delete"));
  EXPECT_EQ(Snapshot(), emptied);

  // The dry run shows the deletions and what a real run would ask about.
  TRun dry = Run(true);
  EXPECT_EQ(dry.Status, ssDryRun);
  EXPECT_EQ(dry.Results.OLDeleted, items);
  EXPECT_TRUE(dry.MassDeletion.contains(named));
  EXPECT_EQ(SyncTool(&output, {QStringLiteral("--dry-run")}), 0);
  EXPECT_TRUE(output.contains(named)) << output.toStdString();
  EXPECT_EQ(Snapshot(), emptied);
  EXPECT_EQ(fApp.Bridge.Questions.size(), 1) << "a dry run asks nothing";

  switch (GetParam()) {
    case TConfirm::Answer: {
      fApp.Bridge.Answer = mrYes;
      TRun confirmed = Run();
      EXPECT_EQ(confirmed.Status, ssOk) << confirmed.Error.toStdString();
      EXPECT_EQ(confirmed.Results.OLDeleted, items);
      break;
    }
    case TConfirm::Option:
      EXPECT_EQ(SyncTool(&output, {QStringLiteral("--allow-mass-delete")}), 0)
          << output.toStdString();
      break;
    case TConfirm::GuardOff: {
      Settings().MassDeletionGuard = false;
      TRun unguarded = Run();
      EXPECT_EQ(unguarded.Status, ssOk);
      EXPECT_EQ(fApp.Bridge.Questions.size(), 1) << "no question with the guard off";
      break;
    }
  }
  EXPECT_TRUE(OutlookItems().isEmpty());
  EXPECT_EQ(Total(Run().Results), 0);
}

INSTANTIATE_TEST_SUITE_P(Confirmed, MassDeletion,
                         ::testing::Values(TConfirm::Answer, TConfirm::Option, TConfirm::GuardOff));

// The whole content of every Outlook item, by subject.
QMap<QString, QByteArray> Contents(const QMap<QString, IRDOAppointmentItemPtr>& AItems) {
  QMap<QString, QByteArray> result;
  for (auto it = AItems.begin(); it != AItems.end(); ++it)
    result.insert(it.key(), QJsonDocument(SnapshotItem(it.value().get())).toJson());
  return result;
}

TEST_F(FaultRecovery, RestoreGivesBackWhatARunDeletedAndOverwrote) {
  ASSERT_EQ(Run().Status, ssOk);
  const auto outlook = OutlookItems();
  const auto before = Contents(outlook);
  QString series, other, changed;
  for (auto it = outlook.begin(); it != outlook.end(); ++it) {
    if (it.value()->IsRecurring())
      series = Title(it.key());
    else if (other.isEmpty())
      other = Title(it.key());
    else if (changed.isEmpty())
      changed = Title(it.key());
  }
  ASSERT_FALSE(series.isEmpty() || other.isEmpty() || changed.isEmpty());
  const QString location = outlook.value(QStringLiteral("[Demo] ") + changed)->Location();
  for (const QString& title : {series, other})
    ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("CalDelete"), ServerIDByTitle(title)));
  SetServerField(ServerIDByTitle(changed), QStringLiteral("Location"), QStringLiteral("Elsewhere"));
  TRun run = Run();
  ASSERT_EQ(run.Status, ssOk) << run.Error.toStdString();
  EXPECT_EQ(run.Results.OLDeleted, 2);
  EXPECT_EQ(run.Results.OLChanged, 1);
  ASSERT_NE(Contents(OutlookItems()), before);

  // One file for the run, private.
  const QString list = fApp.Path(fConfigID + QStringLiteral(".dat"));
  const QStringList runs = TJournal::Runs(list);
  ASSERT_EQ(runs.size(), 1);
  const auto groupAndOthers = QFileDevice::Permissions::fromInt(0x00FF);
  EXPECT_EQ(QFileInfo(TJournal::FolderOf(list)).permissions() & groupAndOthers,
            QFileDevice::Permissions());
  EXPECT_EQ(QFileInfo(TJournal::FolderOf(list) + "/" + runs[0] + ".jsonl").permissions(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                QFileDevice::WriteUser);

  QString output;
  EXPECT_EQ(Tool({QStringLiteral("restore"), fConfigID, QStringLiteral("--list")}, &output), 0);
  EXPECT_TRUE(output.contains(runs[0] + "\t2 deleted, 1 overwritten")) << output.toStdString();
  EXPECT_EQ(Tool({QStringLiteral("restore"), fConfigID}, &output), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("2 items made anew, 1 item given its earlier content"))
      << output.toStdString();
  EXPECT_EQ(Contents(OutlookItems()), before) << "the items are back as they were";
  // Given again, the restore says so and changes nothing.
  const auto restored = Snapshot();
  for (const QStringList& args : {QStringList{QStringLiteral("restore"), fConfigID},
                                  QStringList{QStringLiteral("restore"), fConfigID, runs[0],
                                              QStringLiteral("--language=de")}}) {
    EXPECT_EQ(Tool(args, &output), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Run %1 was restored already").arg(runs[0])) ||
                output.contains(QStringLiteral("Lauf %1 wurde bereits").arg(runs[0])))
        << output.toStdString();
    EXPECT_EQ(Snapshot(), restored) << "nothing was made twice";
  }
  EXPECT_EQ(Tool({QStringLiteral("restore"), fConfigID, QStringLiteral("--list")}, &output), 0);
  EXPECT_TRUE(output.contains(runs[0] + "\t2 deleted, 1 overwritten, restored "))
      << output.toStdString();

  // The next run takes them to the server again; nothing is doubled.
  TRun after = Run();
  EXPECT_EQ(after.Status, ssOk) << after.Error.toStdString();
  EXPECT_EQ(Contents(OutlookItems()), before);
  for (const QString& title : {series, other}) EXPECT_FALSE(ServerIDByTitle(title).isEmpty());
  EXPECT_EQ(ServerEntries().value(ServerIDByTitle(changed)).Value("Location"), location)
      << "the earlier content wins over the server's change";
  EXPECT_EQ(Total(Run().Results), 0);
}

// A restore does not make anew an item that is there again: one whose
// deletion Outlook refused (the same entry ID), one that came back from the
// server (the same identity). Counts of one are said as one.
TEST_F(FaultRecovery, RestoreMakesNoItemTwice) {
  ASSERT_EQ(Run().Status, ssOk);
  const int demo = static_cast<int>(OutlookItems().size());
  InsertServerAppointment(QStringLiteral("back-1@example.com"), QStringLiteral("Comes back"),
                          Today() + 3 + 0.5);
  InsertServerAppointment(QStringLiteral("gone-1@example.com"), QStringLiteral("Stays gone"),
                          Today() + 4 + 0.5);
  InsertServerAppointment(QStringLiteral("kept-1@example.com"), QStringLiteral("Refused"),
                          Today() + 5 + 0.5);
  ASSERT_EQ(Run().Status, ssOk);
  ASSERT_EQ(OutlookItems().size(), demo + 3);
  auto deleteOnServer = [&](const QString& ATitle) {
    ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("CalDelete"), ServerIDByTitle(ATitle)));
  };
  deleteOnServer(QStringLiteral("Comes back"));
  deleteOnServer(QStringLiteral("Stays gone"));
  ASSERT_EQ(Run().Results.OLDeleted, 2);
  const QString list = fApp.Path(fConfigID + QStringLiteral(".dat"));
  const QString both = TJournal::Runs(list).value(0);
  // Someone puts "Comes back" on the server again: the next run makes it anew
  // in Outlook with its identity.
  InsertServerAppointment(QStringLiteral("back-1@example.com"), QStringLiteral("Comes back"),
                          Today() + 3 + 0.5);
  ASSERT_EQ(Run().Results.OLAdded, 1);
  // Outlook refuses to delete "Refused" (nothing may go to Deleted Items); the
  // journal holds it all the same.
  deleteOnServer(QStringLiteral("Refused"));
  IRDOFolder2Ptr deletedItems =
      QueryAs<IRDOFolder2>(fSession->GetDefaultFolder(olFolderDeletedItems));
  deletedItems->SetPolicies(fpRefuseCreate);
  EXPECT_EQ(Run().Results.OLFailed, 1);
  deletedItems->SetPolicies(fpNone);
  const QStringList runs = TJournal::Runs(list);
  ASSERT_EQ(runs.size(), 2);
  ASSERT_EQ(runs[0], both);
  ASSERT_EQ(OutlookItems().size(), demo + 2);

  struct TCase {
    QString Run;
    const char* Said;
    int Items;  // in Outlook afterwards
  };
  const QList<TCase> cases = {
      {runs[1], "0 items made anew, 0 items given their earlier content, 1 item there already",
       demo + 2},
      {both, "1 item made anew, 0 items given their earlier content, 1 item there already",
       demo + 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Said);
    QString output;
    EXPECT_EQ(Tool({QStringLiteral("restore"), fConfigID, c.Run}, &output), 0)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String(c.Said))) << output.toStdString();
    const auto sides = Sides();
    EXPECT_EQ(OutlookItems().size(), c.Items) << Show(sides);
    EXPECT_FALSE(sides.Outlook.values().contains("twice")) << Show(sides);
  }
  QString output;
  EXPECT_EQ(
      Tool({QStringLiteral("restore"), fConfigID, both, QStringLiteral("--language=de")}, &output),
      0);
  EXPECT_TRUE(output.contains(QStringLiteral("Lauf %1 wurde bereits am ").arg(both)))
      << output.toStdString();
  EXPECT_EQ(OutlookItems().size(), demo + 3);
}

TEST_F(FaultRecovery, TheJournalKeepsTheLastTenRuns) {
  const QString list = fApp.Path(fConfigID + QStringLiteral(".dat"));
  IRDOAppointmentItemPtr item = NewOutlookAppointment("Kept", Today() + 1, "Demo Team");
  QStringList made;
  for (int i = 0; i < TJournal::KeptRuns + 2; ++i) {
    TJournal journal(list);
    EXPECT_TRUE(journal.Run().isEmpty()) << "no file until something is recorded";
    journal.Record(QStringLiteral("deleted"), item.get());
    made << journal.Run();
  }
  EXPECT_EQ(TJournal::Runs(list), made.mid(2));
  const QList<TJournal::TEntry> entries = TJournal::Read(list, made.last());
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].EntryID, item->EntryID());
  EXPECT_EQ(entries[0].Item.value("Subject").toString(), "Kept");
}

}  // namespace
