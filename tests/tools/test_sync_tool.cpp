// calvero-sync from a terminal, a script or cron: its command line, its
// commands and what it prints.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>

#include "E2EFixture.h"
#include "ExitCodes.h"
#include "SynchAppointment.h"
#include "TextFile.h"

namespace {

struct TToolResult {
  int ExitCode = -1;
  QString Out, Err;
};

class SyncTool : public CalendarE2E {
 protected:
  // calvero-sync with AArgs, standard input AInput (not a terminal).
  TToolResult Tool(const QStringList& AArgs, const QByteArray& AInput = {}) {
    QProcess p;
    p.start(TServerProcess::Program(QStringLiteral("calvero-sync")), AArgs);
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write(AInput);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(90000)) << AArgs.join(' ').toStdString();
    TToolResult r;
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // What an exchange changes: the server's entries and the number of Outlook
  // items (a run may stamp keys on new Outlook items before it exchanges).
  std::pair<QMap<QString, QString>, int> Exchanged() {
    QMap<QString, QString> s = Snapshot();
    s.removeIf([](auto AItem) { return AItem.key().startsWith(QStringLiteral("OL ")); });
    return {s, fCalendar->Items()->Count()};
  }
  static std::string Show(const TToolResult& AResult) {
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
        .arg(AResult.ExitCode)
        .arg(AResult.Out, AResult.Err)
        .toStdString();
  }
};

TEST_F(SyncTool, WrongCommandLinesRunNothing) {
  const QString id = fConfigID;
  const QStringList requests = RequestLog();
  const QList<QStringList> cases = {
      {},
      {QStringLiteral("frobnicate")},
      {QStringLiteral("--bogus"), QStringLiteral("run")},
      {QStringLiteral("run"), QStringLiteral("--dryrun"), id},
      {QStringLiteral("run"), id, QStringLiteral("--bogus")},
      {QStringLiteral("run"), id, QStringLiteral("extra")},
      {QStringLiteral("run"), id, QStringLiteral("-x")},
      {QStringLiteral("run"), id, QStringLiteral("--answer")},
      {QStringLiteral("run"), id, QStringLiteral("--answer=maybe")},
      {QStringLiteral("run"), id, QStringLiteral("--dry-run=yes")},
      {QStringLiteral("run"), QStringLiteral("--dry-run")},
      {QStringLiteral("run"), id, QStringLiteral("--language"), QStringLiteral("fr")},
      {QStringLiteral("list"), QStringLiteral("stray")},
      {QStringLiteral("remove-connection"), id},
      {QStringLiteral("remove-connection"), id, QStringLiteral("--keep-items"),
       QStringLiteral("--delete-items")},
      {QStringLiteral("remove-connection"), QStringLiteral("--keep-items")},
      {QStringLiteral("edit-connection"), id},
      {QStringLiteral("edit-connection"), id, QStringLiteral("--category"), QStringLiteral("X")},
      {QStringLiteral("edit-connection"), id, QStringLiteral("--access"), QStringLiteral("7=12")},
      {QStringLiteral("edit-connection"), id, QStringLiteral("--direction"),
       QStringLiteral("one-way"), QStringLiteral("--allow-delete"), QStringLiteral("yes")},
      {QStringLiteral("login"), id},
      // A password is never taken from the command line.
      {QStringLiteral("add-connection"), QStringLiteral("--server"), fServer.Host(),
       QStringLiteral("--type"), QStringLiteral("1"), QStringLiteral("--http"),
       QStringLiteral("--team"), fTeamID, QStringLiteral("--user"), fUser,
       QStringLiteral("--password"), kPassword, QStringLiteral("--folder"),
       QStringLiteral("Calendar")},
  };
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const TToolResult r = Tool(args);
    EXPECT_EQ(r.ExitCode, ecUsage) << Show(r);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Usage: calvero-sync"))) << Show(r);
    EXPECT_TRUE(r.Out.isEmpty()) << Show(r);
  }
  // Nothing ran: the server was never asked and no state list was written.
  EXPECT_EQ(RequestLog(), requests);
  EXPECT_FALSE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".dat")));
  EXPECT_EQ(QDir(AppFolder()).entryList({QStringLiteral("*.cfg")}).size(), 1);
}

TEST_F(SyncTool, HelpVersionAndBothOptionForms) {
  const QStringList requests = RequestLog();
  const TToolResult help = Tool({QStringLiteral("--help")});
  EXPECT_EQ(help.ExitCode, ecOk);
  for (const char* word :
       {"add-connection", "list", "run", "Exit codes:", "  6  nothing exchanged"})
    EXPECT_TRUE(help.Out.contains(QLatin1String(word))) << word << Show(help);
  const TToolResult runHelp = Tool({QStringLiteral("run"), QStringLiteral("--help")});
  EXPECT_EQ(runHelp.ExitCode, ecOk);
  EXPECT_TRUE(runHelp.Out.startsWith(QStringLiteral("Usage: calvero-sync run [CONFIGID]")))
      << Show(runHelp);
  EXPECT_TRUE(runHelp.Out.contains(QStringLiteral("--answer yes|no|cancel"))) << Show(runHelp);
  EXPECT_EQ(Tool({QStringLiteral("help"), QStringLiteral("run")}).Out, runHelp.Out);
  const TToolResult version = Tool({QStringLiteral("--version")});
  EXPECT_EQ(version.ExitCode, ecOk);
  EXPECT_EQ(version.Out.trimmed(), QStringLiteral("calvero-sync ") + ProgramVersion);
  EXPECT_EQ(RequestLog(), requests);

  // --opt=value and --opt value are the same.
  const TToolResult joined =
      Tool({QStringLiteral("run"), QStringLiteral("--answer=cancel"), fConfigID});
  EXPECT_EQ(joined.ExitCode, ecOk) << Show(joined);
  const TToolResult apart = Tool(
      {QStringLiteral("run"), fConfigID, QStringLiteral("--answer"), QStringLiteral("cancel")});
  EXPECT_EQ(apart.ExitCode, ecOk) << Show(apart);
  EXPECT_TRUE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".dat")));
}

// Edit-connection changes only what the wizard's edit mode lets a user change;
// every other line of the connection file stays as it was.
TEST_F(SyncTool, EditConnectionChangesOnlyWhatItMay) {
  struct TCase {
    QStringList Args;
    QMap<int, QString> Changed;  // line number (1-based) -> new value
  };
  // Lines: 1 SynchType, 10 ParticipantOnly, 11 OutlookMarker, 18 AccessString, 19 AllowDelete.
  const QList<TCase> cases = {
      {{QStringLiteral("--marker"), QStringLiteral(" Team "),
        QStringLiteral("--participant-only=yes"), QStringLiteral("--access"),
        QStringLiteral("7=10,9=11")},
       {{10, QStringLiteral("True")},
        {11, QStringLiteral("Team")},
        {18, QStringLiteral("7=10,9=11")}}},
      {{QStringLiteral("--allow-delete"), QStringLiteral("no")}, {{19, QStringLiteral("False")}}},
      // One-way never deletes on the server.
      {{QStringLiteral("--direction"), QStringLiteral("one-way")},
       {{1, QStringLiteral("1")}, {19, QStringLiteral("False")}}},
  };
  const QString file = AppFolder() + fConfigID + QStringLiteral(".cfg");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    EditConnection([](TSynchFolder& f) {
      f.SynchType = SynchTypeTwoWay;
      f.AllowDelete = true;
    });
    QStringList expected = ReadTextLines(file, TTextEncoding::Utf8);
    for (auto [line, value] : c.Changed.asKeyValueRange()) expected[line - 1] = value;
    const TToolResult r = Tool(QStringList{QStringLiteral("edit-connection"), fConfigID} + c.Args);
    EXPECT_EQ(r.ExitCode, ecOk) << Show(r);
    EXPECT_EQ(ReadTextLines(file, TTextEncoding::Utf8).join('\n').toStdString(),
              expected.join('\n').toStdString());
  }
}

// Removing a connection keeps or deletes its Outlook items, takes every file
// beside its state list along and leaves the server alone.
TEST_F(SyncTool, RemoveConnectionKeepsOrDeletesItsItems) {
  int foreign = 0;  // items in the folder that belong to no connection
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "keep" : "delete");
    const TToolResult run = Tool({QStringLiteral("run"), fConfigID});
    ASSERT_EQ(run.ExitCode, ecOk) << Show(run);
    const int items = fCalendar->Items()->Count();
    ASSERT_GT(items, 0);
    const auto server = ServerEntries();
    const QString list = AppFolder() + fConfigID + QStringLiteral(".dat");
    fApp.Write(fConfigID + QStringLiteral(".dat.pending"), "left over\r\n");
    const TToolResult r =
        Tool({QStringLiteral("remove-connection"), fConfigID,
              keep ? QStringLiteral("--keep-items") : QStringLiteral("--delete-items")});
    EXPECT_EQ(r.ExitCode, ecOk) << Show(r);
    EXPECT_EQ(
        QDir(AppFolder()).entryList({fConfigID + QStringLiteral("*")}).join(' ').toStdString(), "");
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_EQ(fCalendar->Items()->Count(), keep ? items : foreign) << Show(r);
    EXPECT_EQ(ServerEntries().keys(), server.keys());
    if (keep) {
      // The kept items now belong to no connection: the next connection
      // makes its own copies, and deleting those leaves these alone.
      for (auto& item : OutlookItems()) {
        item->SetCategories(QString());
        item->Save();
      }
      foreign = items;
      fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true);
    }
  }
}

// A token the server no longer accepts: runs fail until "login" stores a new one.
TEST_F(SyncTool, LoginRenewsARevokedToken) {
  EditConnection([](TSynchFolder& f) { f.AutoLogin = QStringLiteral("revoked-token-1234"); });
  EXPECT_EQ(Tool({QStringLiteral("run"), fConfigID}).ExitCode, ecFailed);
  const TToolResult wrong =
      Tool({QStringLiteral("login"), fConfigID, QStringLiteral("--password-stdin")},
           "not-the-password\n");
  EXPECT_EQ(wrong.ExitCode, ecFailed) << Show(wrong);
  EXPECT_TRUE(wrong.Err.startsWith(QStringLiteral("Login failed: "))) << Show(wrong);
  const TToolResult login =
      Tool({QStringLiteral("login"), fConfigID, QStringLiteral("--password-stdin")},
           kPassword.toUtf8() + "\n");
  EXPECT_EQ(login.ExitCode, ecOk) << Show(login);
  EXPECT_FALSE(login.Out.contains(kPassword) || login.Err.contains(kPassword));
  const TSynchFolder stored(fConfigID, AppFolder() + fConfigID + QStringLiteral(".cfg"));
  EXPECT_NE(stored.AutoLogin, QStringLiteral("revoked-token-1234"));
  EXPECT_EQ(stored.UserName, fUser);
  // A password file counts with its first line only.
  const QString passwordFile = fServer.TempPath(QStringLiteral("password.txt"));
  {
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPassword.toUtf8() + "\r\nsecond line\n");
  }
  const TToolResult fromFile =
      Tool({QStringLiteral("login"), fConfigID, QStringLiteral("--password-file"), passwordFile});
  EXPECT_EQ(fromFile.ExitCode, ecOk) << Show(fromFile);
  const TToolResult run = Tool({QStringLiteral("run"), fConfigID});
  EXPECT_EQ(run.ExitCode, ecOk) << Show(run);
  EXPECT_GT(fCalendar->Items()->Count(), 0);
}

// A server that cannot be reached is named with its port and the cause, in
// the language of the call; TLS spoken to a plain HTTP server points to --http.
TEST_F(SyncTool, ConnectionErrorsNameHostPortAndCause) {
  int closedPort = 0;
  {
    QTcpServer socket;
    ASSERT_TRUE(socket.listen(QHostAddress::LocalHost, 0));
    closedPort = socket.serverPort();
  }
  const QString closed = QStringLiteral("127.0.0.1:%1").arg(closedPort);
  const QString dash = QStringLiteral(" \u2013 ");
  const QString noTLS = QStringLiteral("(") + fServer.Host() + dash +
                        "the server does not speak TLS (HTTPS) on this port)";
  const QString passwordFile = fServer.TempPath(QStringLiteral("password.txt"));
  {
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPassword.toUtf8());
  }
  auto addConnection = [&](const QString& AServer) {
    return QStringList{QStringLiteral("add-connection"),
                       QStringLiteral("--server"),
                       AServer,
                       QStringLiteral("--type"),
                       QStringLiteral("1"),
                       QStringLiteral("--team"),
                       fTeamID,
                       QStringLiteral("--user"),
                       fUser,
                       QStringLiteral("--password-file"),
                       passwordFile,
                       QStringLiteral("--folder"),
                       QStringLiteral("Calendar")};
  };
  const TSynchFolder original(fConfigID, AppFolder() + fConfigID + QStringLiteral(".cfg"));
  struct TCase {
    const char* Name;
    QStringList Args;
    QString Server;  // of the stored connection
    bool UseSSL;
    QString Said;
    QString Hint;  // empty: no hint
  };
  const QList<TCase> cases = {
      {"add-connection, nobody listens", addConnection(closed) << QStringLiteral("--http"),
       original.Server, false,
       "Login failed: Unable to connect to server! (" + closed + dash + "connection refused)", ""},
      {"add-connection, TLS to plain HTTP", addConnection(fServer.Host()), original.Server, false,
       "Login failed: Unable to connect to server! " + noTLS,
       "The server seems to speak plain HTTP there: give --http."},
      {"login, TLS to plain HTTP",
       {QStringLiteral("login"), fConfigID, QStringLiteral("--https"),
        QStringLiteral("--password-file"), passwordFile},
       original.Server,
       false,
       "Login failed: Unable to connect to server! " + noTLS,
       "give --http."},
      {"run, nobody listens",
       {QStringLiteral("run"), fConfigID},
       closed,
       false,
       "Cancelled! Internet connection failed (" + closed + dash + "connection refused)",
       ""},
      {"run, German",
       {QStringLiteral("run"), fConfigID, QStringLiteral("--language=de")},
       closed,
       false,
       "Abgebrochen! Internetverbindung gescheitert! (" + closed + dash + "Verbindung abgelehnt)",
       ""},
      {"run, TLS to plain HTTP",
       {QStringLiteral("run"), fConfigID},
       original.Server,
       true,
       "Cancelled! Internet connection failed " + noTLS,
       "switch the connection to it with: calvero-sync login " + fConfigID + " --http"},
  };
  const QStringList requests = RequestLog();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EditConnection([&](TSynchFolder& f) {
      f.Server = c.Server;
      f.UseSSL = c.UseSSL;
    });
    const TToolResult r = Tool(c.Args);
    EXPECT_EQ(r.ExitCode, ecFailed) << Show(r);
    const QString said = r.Out + r.Err;
    EXPECT_TRUE(said.contains(c.Said)) << c.Said.toStdString() << "\n" << Show(r);
    if (c.Hint.isEmpty())
      EXPECT_FALSE(said.contains(QStringLiteral("plain HTTP"))) << Show(r);
    else
      EXPECT_TRUE(said.contains(QLatin1Char('\n') +
                                QStringLiteral("The server seems to speak plain HTTP there: ")) &&
                  said.contains(c.Hint))
          << Show(r);
  }
  // The list names the cause of the last run's failure.
  const TToolResult list = Tool({QStringLiteral("list")});
  EXPECT_TRUE(list.Out.contains(QStringLiteral("Internet connection failed ") + noTLS))
      << Show(list);
  // No request got through and nothing was stored.
  EXPECT_EQ(RequestLog(), requests);
  EXPECT_EQ(QDir(AppFolder()).entryList({QStringLiteral("*.cfg")}).size(), 1);
  EXPECT_EQ(TSynchFolder(fConfigID, AppFolder() + fConfigID + QStringLiteral(".cfg")).AutoLogin,
            original.AutoLogin);
}

// A cron job (no terminal, no --answer) that meets the duplicates question
// exchanges nothing, ends with its own code and says why on standard error.
TEST_F(SyncTool, UnansweredDuplicatesQuestionHasItsOwnCode) {
  ASSERT_EQ(Tool({QStringLiteral("run"), fConfigID}).ExitCode, ecOk);
  // The same appointment made independently on both sides.
  const TDateTime start = Today() + 5 + 9.0 / 24;
  IRDOAppointmentItemPtr local =
      NewOutlookAppointment(QStringLiteral("Planning (Outlook)"), start, "Demo Team");
  local->SetGlobalAppointmentID(TSynchAppointment::UIDToGlobalObjectID("dup-1@example.com"));
  local->Save();
  InsertServerAppointment(QStringLiteral("dup-1@example.com"), QStringLiteral("Planning (server)"),
                          start);
  NewOutlookAppointment(QStringLiteral("Another"), start + 1, "Demo Team");
  const auto before = Exchanged();

  const TToolResult cron = Tool({QStringLiteral("run")});
  EXPECT_EQ(cron.ExitCode, ecUnanswered) << Show(cron);
  EXPECT_TRUE(cron.Err.contains(QStringLiteral("duplicates were found")) &&
              cron.Err.contains(QStringLiteral("--answer yes|no")))
      << Show(cron);
  EXPECT_EQ(Exchanged(), before) << "nothing was exchanged";
  // The question and its automatic answer in the language of the call.
  const TToolResult german = Tool({QStringLiteral("run"), QStringLiteral("--language=de")});
  EXPECT_EQ(german.ExitCode, ecUnanswered) << Show(german);
  EXPECT_TRUE(german.Err.contains(QStringLiteral("Dubletten bei der Synchronisation erkannt")) &&
              german.Err.contains(
                  QStringLiteral("-> abbrechen (kein Terminal zum Antworten; siehe --answer)")))
      << Show(german);
  EXPECT_FALSE(german.Err.contains(QStringLiteral("no terminal"))) << Show(german);
  const TToolResult list = Tool({QStringLiteral("list")});
  EXPECT_TRUE(
      list.Out.contains(QStringLiteral("nothing exchanged (duplicates question unanswered)")))
      << Show(list);

  const TToolResult answered =
      Tool({QStringLiteral("run"), QStringLiteral("--answer"), QStringLiteral("no")});
  EXPECT_EQ(answered.ExitCode, ecOk) << Show(answered);
  EXPECT_TRUE(answered.Out.contains(QStringLiteral("Duplicates skipped: 1"))) << Show(answered);
}

// The dry run lists every action it plans; the real run that follows does
// exactly these.
TEST_F(SyncTool, DryRunPlanIsWhatTheRunDoes) {
  ASSERT_EQ(Tool({QStringLiteral("run"), fConfigID}).ExitCode, ecOk);
  // Changes on both sides: new, changed and deleted, in Outlook and on the server.
  auto items = OutlookItems();
  ASSERT_GE(items.size(), 3);
  auto it = items.begin();
  (it++).value()->Delete(dfMoveToDeletedItems);
  IRDOAppointmentItemPtr changed = (it++).value();
  changed->SetLocation(QStringLiteral("Room 4"));
  changed->Save();
  InsertServerAppointment(QStringLiteral("plan-1@example.com"), QStringLiteral("New on the server"),
                          Today() + 6 + 0.5);
  const QString serverSide = ServerIDByTitle(RemoveMarker(it.key(), QStringLiteral("Demo")));
  ASSERT_FALSE(serverSide.isEmpty());
  SetServerField(serverSide, QStringLiteral("Location"), QStringLiteral("Hall"));
  NewOutlookAppointment(QStringLiteral("New in Outlook"), Today() + 4 + 0.5, "Demo Team");
  const auto before = Exchanged();

  auto actionsOf = [](const TToolResult& AResult) {
    const QJsonObject c = QJsonDocument::fromJson(AResult.Out.toUtf8())
                              .object()[QStringLiteral("connections")]
                              .toArray()
                              .at(0)
                              .toObject();
    QStringList actions;
    for (const auto& a : c[QStringLiteral("actions")].toArray())
      actions << QString::fromUtf8(QJsonDocument(a.toObject()).toJson(QJsonDocument::Compact));
    actions.sort();
    return std::make_pair(actions, c[QStringLiteral("results")].toObject());
  };
  const TToolResult dry = Tool(
      {QStringLiteral("run"), fConfigID, QStringLiteral("--dry-run"), QStringLiteral("--json")});
  ASSERT_EQ(dry.ExitCode, ecOk) << Show(dry);

  EXPECT_EQ(Exchanged(), before) << "a dry run changes nothing";
  const auto [planned, plannedCounts] = actionsOf(dry);
  for (const char* reason : {"new-in-outlook", "changed-in-outlook", "deleted-in-outlook",
                             "new-on-server", "changed-on-server"})
    EXPECT_EQ(planned.filter(QStringLiteral("\"reason\":\"%1\"").arg(QLatin1String(reason))).size(),
              1)
        << reason << "\n"
        << planned.join('\n').toStdString();
  EXPECT_EQ(planned.size(), 5) << planned.join('\n').toStdString();
  EXPECT_EQ(planned.filter(QStringLiteral("\"name\":\"New on the server\"")).size(), 1);

  // The same plan as text: one line per action, then the counters.
  const TToolResult text = Tool({QStringLiteral("run"), fConfigID, QStringLiteral("--dry-run")});
  EXPECT_EQ(text.ExitCode, ecOk) << Show(text);
  EXPECT_TRUE(
      text.Out.contains(QStringLiteral("Server -> Outlook  add          \"New on the server\"")))
      << Show(text);
  EXPECT_TRUE(text.Out.contains(QStringLiteral("(deleted in Outlook)"))) << Show(text);

  // With the progress lines too: the workers' log lines and the main thread's
  // progress share standard error.
  const TToolResult real = Tool({QStringLiteral("run"), fConfigID, QStringLiteral("--json"),
                                 QStringLiteral("-v"), QStringLiteral("--progress")});
  ASSERT_EQ(real.ExitCode, ecOk) << Show(real);
  EXPECT_TRUE(real.Err.contains(QStringLiteral("] 100%"))) << Show(real);
  // -v: the connection log on standard error, without its marker file.
  EXPECT_TRUE(
      real.Err.contains(QStringLiteral("Synchronizer ") + fTeamID + QStringLiteral(" started")))
      << Show(real);
  // Item by item, as the log file would have it.
  for (const QString& line : {QStringLiteral("New Appointment \"[Demo] New in Outlook\""),
                              QStringLiteral("Changed Appointment \"") + changed->Subject()})
    EXPECT_TRUE(real.Err.contains(line)) << line.toStdString() << "\n" << Show(real);
  EXPECT_FALSE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".log")));
  const auto [done, doneCounts] = actionsOf(real);
  EXPECT_EQ(done.join('\n').toStdString(), planned.join('\n').toStdString());
  EXPECT_EQ(doneCounts, plannedCounts);
  EXPECT_NE(Exchanged(), before);
  // Nothing is left to do.
  EXPECT_EQ(actionsOf(Tool({QStringLiteral("run"), fConfigID, QStringLiteral("--dry-run"),
                            QStringLiteral("--json")}))
                .first,
            QStringList());
}

// A run lock whose holder cannot be running any more is taken over: an empty
// or unreadable file, a process of this host that has ended, a host started
// again since, a lock of another host not renewed for longer than a run's
// renewal allows. One whose holder may run ends the run busy, and the message
// names the holder and the lock file.
TEST_F(SyncTool, StaleRunLocksAreTakenOverLiveOnesNamed) {
  const QString lock = AppFolder() + fConfigID + QStringLiteral(".dat.lock");
  const QByteArray host = QSysInfo::machineHostName().toUtf8();
  const QByteArray ids = QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
  const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
  const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
  // A process of this host that runs while the cases do.
  QProcess running;
  running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
  ASSERT_TRUE(running.waitForStarted());
  const QByteArray live = QByteArray::number(running.processId());
  // A process of this host that has ended (its ID taken while it ran).
  QProcess gone;
  gone.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
  ASSERT_TRUE(gone.waitForStarted());
  const QByteArray ended = QByteArray::number(gone.processId());
  ASSERT_TRUE(gone.waitForFinished());
  const QByteArray since = "2026-01-05T08:00:00.000Z";
  const QString sinceShown = QDateTime::fromString(QString::fromLatin1(since), Qt::ISODateWithMs)
                                 .toLocalTime()
                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QByteArray otherHost = "4242\ncalvero-sync\nother-box\n0123abcd\n4567ef\n" + since + '\n';
  struct TCase {
    const char* Name;
    QByteArray Content;
    int AgeMinutes;  // since the file was last modified (renewed)
    QString Holder;  // empty: taken over; else the busy message names it
  };
  const QList<TCase> cases = {
      {"empty, left by a crash or a full disk", "", 30, {}},
      {"unreadable", "\x01\x02 no lines of a lock\n", 30, {}},
      {"its process has ended", ended + "\ncalvero-sync\n" + host + '\n' + ids, 0, {}},
      {"this host was started again since",
       self + '\n' + program + '\n' + host + '\n' + QSysInfo::machineUniqueId() +
           "\nanother-boot\n",
       0,
       {}},
      {"another host, not renewed for eleven minutes", otherHost, 11, {}},
      {"another host, renewed a minute ago", otherHost, 1,
       QStringLiteral("process 4242 on \"other-box\" since ") + sinceShown},
      {"a process of this host that runs", live + "\nsleep\n" + host + '\n' + ids + since + '\n', 0,
       QStringLiteral("process ") + QString::fromLatin1(live) + QStringLiteral(" on \"") +
           QString::fromUtf8(host) + QStringLiteral("\" since ") + sinceShown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      QFile file(lock);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(c.Content);
      ASSERT_TRUE(file.flush());
      ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * c.AgeMinutes),
                                   QFileDevice::FileModificationTime));
    }
    const TToolResult r = Tool({QStringLiteral("run"), fConfigID});
    if (c.Holder.isEmpty()) {
      EXPECT_EQ(r.ExitCode, ecOk) << Show(r);
      EXPECT_FALSE(QFile::exists(lock)) << "the run took the lock over and released it";
      continue;
    }
    EXPECT_EQ(r.ExitCode, ecBusy) << Show(r);
    const QString said = QStringLiteral("This connection is being synchronized by another run (") +
                         c.Holder + QStringLiteral(", lock file \"") + lock +
                         QStringLiteral("\"); it was not started again.");
    EXPECT_TRUE(r.Out.contains(said)) << said.toStdString() << "\n" << Show(r);
    EXPECT_EQ(fApp.Read(fConfigID + QStringLiteral(".dat.lock")), c.Content)
        << "a held lock is left as it is";
    const TToolResult german =
        Tool({QStringLiteral("run"), fConfigID, QStringLiteral("--language=de")});
    EXPECT_EQ(german.ExitCode, ecBusy);
    EXPECT_TRUE(german.Out.contains(QStringLiteral("Sperrdatei \"") + lock) &&
                german.Out.contains(QStringLiteral("Prozess ")))
        << Show(german);
  }
  running.kill();
  running.waitForFinished();
}

// Everything calvero-sync says comes in the language of the settings, or of
// --language for one call.
TEST_F(SyncTool, OneLanguagePerOutput) {
  const QStringList english = {
      "added",   "changed", "deleted", "changes", "change",     "Cancelled",  "Dry run",
      "Nothing", "never",   "Usage",   "Unknown", "connection", "Connection", "failed",
      "yes",     "no",      "two-way", "marker",  "options",    "Starting",   "synchronizing"};
  const QStringList german = {
      "hinzugefügt", "aktualisiert", "gelöscht",      "Änderungen", "Änderung",   "Abgebrochen",
      "Testlauf",    "nie",          "Aufruf",        "Unbekannte", "Verbindung", "ja",
      "nein",        "beidseitig",   "Markierung",    "Optionen",   "hinzufügen", "Kennwort",
      "Kalender",    "gestartet",    "synchronisiere"};
  struct TCase {
    int Language;
    QStringList Extra;  // arguments added to every call
    const QStringList& Foreign;
  };
  const QList<TCase> cases = {{2, {}, english},
                              {1, {}, german},
                              {1, {QStringLiteral("--language"), QStringLiteral("de")}, english},
                              {2, {QStringLiteral("--language=en")}, german}};
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "settings " << c.Language << " " << c.Extra.join(' ').toStdString());
    Settings().Language = c.Language;
    SaveSettings();
    ++n;
    NewOutlookAppointment(QStringLiteral("Visit %1").arg(n), Today() + n + 0.5, "Demo Team");
    QString all;
    for (const QStringList& args : QList<QStringList>{
             {QStringLiteral("run"), fConfigID, QStringLiteral("--dry-run")},
             {QStringLiteral("run"), fConfigID},
             // The progress lines, as on a terminal.
             {QStringLiteral("run"), fConfigID, QStringLiteral("--progress")},
             {QStringLiteral("list")},
             {QStringLiteral("edit-connection"), fConfigID, QStringLiteral("--marker"),
              QStringLiteral("Demo")},
             {QStringLiteral("run"), QStringLiteral("4711")},
             {QStringLiteral("run"), QStringLiteral("--bogus")},
             {QStringLiteral("remove-connection"), fConfigID},
             {QStringLiteral("login"), fConfigID, QStringLiteral("--password-stdin")},
             {QStringLiteral("run"), QStringLiteral("--help")}}) {
      const TToolResult r = Tool(args + c.Extra);
      all += r.Out + r.Err;
    }
    for (const QString& word : c.Foreign) {
      // Words of option names and values ("remove-connection", "yes|no") are the same in both.
      const QRegularExpression pattern(QStringLiteral("(?<![-\\w|])") + word +
                                       QStringLiteral("(?![-\\w|])"));
      EXPECT_FALSE(all.contains(pattern)) << word.toStdString() << "\n" << all.toStdString();
    }
    // The settings file keeps its language.
    InitSettings();
    LoadSettings();
    EXPECT_EQ(Settings().Language, c.Language);
  }
}

}  // namespace
