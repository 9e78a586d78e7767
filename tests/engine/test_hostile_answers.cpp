// Runs against hostile and broken servers. A relay sits between the client and
// a real vandora-server: it passes every request on and plays the listing
// answer back mutated, cut, random, huge, stalled, redirected or in a wrong
// character set. A run against such an answer never crashes, ends within the
// transport's timeouts, changes nothing on either side when it fails, never
// stores what it must not, and the next clean run brings both sides in line.
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <mutex>

#include "E2EFixture.h"
#include "FieldCodec.h"
#include "HTTPClient.h"
#include "ScriptedServer.h"
#include "TextFile.h"

namespace {

// Every appointment of the calendar as text, by entry ID: what a run may
// change (its modification time included).
QMap<QString, QString> OutlookSnapshot(IRDOFolder* ACalendar) {
  QMap<QString, QString> result;
  IRDOItemsPtr items = ACalendar->Items();
  for (int i = 1; i <= items->Count(); ++i) {
    IRDOAppointmentItemPtr a = QueryAs<IRDOAppointmentItem>(items->Item(i));
    if (!a) continue;
    result.insert(a->EntryID(),
                  QStringList({a->Subject(), TSynchTime::ToString(a->Start()),
                               TSynchTime::ToString(a->End()), a->Location(), a->Categories(),
                               TSynchTime::ToString(a->LastModificationTime())})
                      .join(QLatin1Char('|')));
  }
  return result;
}

// The first line of a state file that is not a whole row of six fields with a
// server ID and checksum free of control characters; empty when all are whole.
QString FirstBadStateLine(const QByteArray& AData) {
  if (!AData.isEmpty() && !AData.endsWith("\r\n")) return QStringLiteral("(no final CR LF)");
  for (const QString& line : QString::fromUtf8(AData).split(QStringLiteral("\r\n"))) {
    if (line.isEmpty()) continue;
    const QStringList fields = line.split(QLatin1Char('|'));
    bool bad = fields.size() != 6 || fields[2].isEmpty() || fields[3].isEmpty();
    for (const QChar c : line)
      if (c.category() == QChar::Other_Control) bad = true;
    if (bad) return line;
  }
  return {};
}

QByteArray RandomBytes(int ASize, quint32 ASeed) {
  QRandomGenerator random(ASeed);
  QByteArray data(ASize, '\0');
  for (char& c : data) c = static_cast<char>(random.bounded(256));
  return data;
}

class HostileAnswers : public CalendarE2E {
 protected:
  using TMutation = std::function<TScriptedAnswer(const QByteArray& ABody)>;

  void SetUp() override {
    CalendarE2E::SetUp();
    // A stalled answer ends after one second, an endless one after 256 KiB.
    SetDefaultHTTPLimits({1000, 256 * 1024});
    fRelay.SetResponder([this](const TRecordedRequest& ARequest) { return Relay(ARequest); });
    EditConnection([this](TSynchFolder& f) { f.Server = fRelay.HostText(); });
    // Logs on: the connection log is one of the files that must stay private.
    QFile marker(fApp.Path(QStringLiteral("log.txt.txt")));
    marker.open(QIODevice::WriteOnly, PrivateFilePermissions);
  }
  void TearDown() override { SetDefaultHTTPLimits(THTTPLimits()); }

  // Passes the request on to the real server. The team lives at the relay, as
  // far as the client knows; the listing answer goes through the mutation.
  std::optional<TScriptedAnswer> Relay(const TRecordedRequest& ARequest) {
    if (!ARequest.FormValue(QStringLiteral("Resolve")).isEmpty())
      return TScriptedAnswer::Text("OK\r\n" + fRelay.HostText().toUtf8() + "\r\n" +
                                   fTeamID.toUtf8() + "\r\n");
    THTTPResponse response;
    try {
      THTTPClient backend(false);
      backend.SetMaxAnswerSize(THTTPLimits().MaxAnswerSize);
      response = backend.Post(
          QStringLiteral("http://") + fServer.Host() + QString::fromUtf8(ARequest.Path),
          ARequest.Body);
    } catch (const std::exception&) {
      return TScriptedAnswer::Error(502);
    }
    if (ARequest.FormValue(QStringLiteral("Action")) == QLatin1String("Calendar")) {
      std::lock_guard lock(fLock);
      if (fMutation) return fMutation(response.Body);
    }
    return TScriptedAnswer::Text(response.Body);
  }

  void SetMutation(TMutation AMutation) {
    std::lock_guard lock(fLock);
    fMutation = std::move(AMutation);
  }

  // Both sides and the state file, as a run may leave them.
  struct TSnapshot {
    QMap<QString, QString> Outlook;
    QMap<QString, QString> Server;
    QByteArray State;
  };
  TSnapshot Snapshot() {
    TSnapshot s;
    s.Outlook = OutlookSnapshot(fCalendar.get());
    for (const auto& [id, fields] : ServerEntries().asKeyValueRange())
      s.Server.insert(id, BuildEntry(fields));
    s.State = StateFile();
    return s;
  }

  TScriptedServer fRelay;
  std::mutex fLock;
  TMutation fMutation;
};

TEST_F(HostileAnswers, NothingChangesOnAFailedRunAndTheNextCleanRunConverges) {
  ASSERT_EQ(Run().Status, ssOk);
  // A change on each side is pending: a server title with a character beyond
  // ASCII, and a place in Outlook.
  const auto outlook = OutlookItems();
  ASSERT_GE(outlook.size(), 3);
  const QString remoteTitle = QString(outlook.keys()[0]).remove(QStringLiteral("[Demo] "));
  SetServerField(ServerIDByTitle(remoteTitle), QStringLiteral("Title"),
                 remoteTitle + QString::fromUtf8(" für alle"));
  IRDOAppointmentItemPtr local = outlook.value(outlook.keys()[1]);
  local->SetLocation(QStringLiteral("Room 7"));
  local->Save();

  struct {
    const char* Name;
    TMutation Mutation;
  } failing[] = {
      {"cut inside a line",
       [](const QByteArray& ABody) {
         QByteArray cut = ABody.left(ABody.size() / 2);
         while (cut.endsWith('\n') || cut.endsWith('\r')) cut.chop(1);
         return TScriptedAnswer::Text(cut);
       }},
      {"shorter than announced",
       [](const QByteArray& ABody) {
         TScriptedAnswer answer = TScriptedAnswer::Text(ABody);
         answer.Truncate = true;
         return answer;
       }},
      {"random", [](const QByteArray&) { return TScriptedAnswer::Text(RandomBytes(4096, 7), ""); }},
      {"endless",
       [](const QByteArray& ABody) {
         TScriptedAnswer answer = TScriptedAnswer::Text(ABody);
         answer.Endless = true;
         return answer;
       }},
      {"stalled",
       [](const QByteArray& ABody) {
         TScriptedAnswer answer = TScriptedAnswer::Text(ABody);
         answer.Stall = true;
         return answer;
       }},
      {"redirect loop",
       [this](const QByteArray&) {
         return TScriptedAnswer::Redirect("http://" + fRelay.HostText().toUtf8() +
                                          "/cgi-bin/vd_sync.pl");
       }},
      {"status line not valid in its character set",
       [](const QByteArray& ABody) { return TScriptedAnswer::Text("O\xFCK" + ABody.mid(2)); }},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.Name);
    const TSnapshot before = Snapshot();
    SetMutation(c.Mutation);
    const TRun run = Run();
    SetMutation({});
    EXPECT_EQ(run.Status, ssConnectFailed);
    EXPECT_LT(run.Seconds, 20);
    const TSnapshot after = Snapshot();
    EXPECT_EQ(after.Outlook, before.Outlook);
    EXPECT_EQ(after.Server, before.Server);
    EXPECT_EQ(after.State, before.State);
  }

  // Identifiers and checksums that could forge a row of the state file or be
  // refused by the server: those entries are skipped, the run goes on.
  SetMutation([](const QByteArray& ABody) {
    QByteArray body = ABody;
    const qsizetype first = body.indexOf("|MD5Checksum=");
    body.replace("|MD5Checksum=", "|MD5Checksum=[TAB]");
    if (first >= 0)
      body.insert(first + 13, "x[CR]FORGED[PI]20240101000000000[PI]666[PI]forged[PI][PI][CR]");
    return TScriptedAnswer::Text(body);
  });
  const TRun mutated = Run();
  SetMutation({});
  EXPECT_EQ(mutated.Status, ssOk) << mutated.Error.toStdString();
  EXPECT_EQ(FirstBadStateLine(StateFile()), "") << StateFile().toStdString();
  EXPECT_FALSE(StateFile().contains("FORGED"));

  // Clean answers again: both changes arrive, and then nothing is left to do.
  const TRun clean = Run();
  ASSERT_EQ(clean.Status, ssOk) << clean.Error.toStdString();
  const TRun settled = Run();
  ASSERT_EQ(settled.Status, ssOk) << settled.Error.toStdString();
  EXPECT_EQ(Total(settled.Results), 0);
  const auto server = ServerEntries();
  const auto items = OutlookItems();
  EXPECT_EQ(items.size(), server.size());
  for (const auto& entry : server) {
    const QString subject = QStringLiteral("[Demo] ") + entry.Value(QStringLiteral("Title"));
    ASSERT_TRUE(items.contains(subject)) << subject.toStdString();
    EXPECT_EQ(items.value(subject)->Location(), entry.Value(QStringLiteral("Location")));
  }
  EXPECT_TRUE(
      items.contains(QStringLiteral("[Demo] ") + remoteTitle + QString::fromUtf8(" für alle")));
  EXPECT_EQ(items.value(outlook.keys()[1])->Location(), "Room 7");

  // Every file that the runs made in the application folder is private.
  for (const QFileInfo& file : QDir(AppFolder()).entryInfoList(QDir::Files | QDir::Hidden))
    EXPECT_EQ(file.permissions() & QFileDevice::Permissions::fromInt(0x00FF),
              QFileDevice::Permissions())
        << file.fileName().toStdString();
  EXPECT_TRUE(QFile::exists(fApp.Path(fConfigID + QStringLiteral(".log"))));
}

// An entry whose line is not valid in the answer's character set does not
// block the connection: it is skipped and named by its server ID in the run's
// result (the row's tool tip), the connection log and the output of
// calvero-sync (exit 3, partial); its Outlook item and its row stay as they
// are, and the other entries are applied. Each run tries it again; once the
// server sends it whole it arrives.
TEST_F(HostileAnswers, AnEntryThatCannotBeDecodedIsSkippedAndTheOthersAreApplied) {
  ASSERT_EQ(Run().Status, ssOk);
  const auto outlook = OutlookItems();
  ASSERT_GE(outlook.size(), 2);
  const QString titleA = QString(outlook.keys()[0]).remove(QStringLiteral("[Demo] "));
  const QString titleB = QString(outlook.keys()[1]).remove(QStringLiteral("[Demo] "));
  const QString idA = ServerIDByTitle(titleA), idB = ServerIDByTitle(titleB);
  ASSERT_FALSE(idA.isEmpty() || idB.isEmpty());
  // A: a title beyond ASCII on the server and a change in Outlook; B: a plain
  // change on the server; C: new on the server, beyond ASCII.
  const QString titleAOnServer = titleA + QString::fromUtf8(" f\u00FCr alle");
  SetServerField(idA, QStringLiteral("Title"), titleAOnServer);
  SetServerField(idB, QStringLiteral("Location"), QStringLiteral("Room 9"));
  const QString titleC = QString::fromUtf8("Caf\u00E9");
  InsertServerAppointment(QStringLiteral("cafe@example.com"), titleC, Today() + 3 + 0.5);
  const QString idC = ServerIDByTitle(titleC);
  IRDOAppointmentItemPtr itemA = outlook.value(outlook.keys()[0]);
  itemA->SetLocation(QStringLiteral("Mine"));
  itemA->Save();
  const QString itemABefore = OutlookSnapshot(fCalendar.get()).value(itemA->EntryID());
  const auto rowOf = [&](const QString& AServerID) {
    for (const QByteArray& line : StateFile().split('\n'))
      if (line.contains("|" + AServerID.toUtf8() + "|")) return line;
    return QByteArray();
  };
  const QByteArray rowA = rowOf(idA);
  ASSERT_FALSE(rowA.isEmpty());
  const qsizetype requests = RequestLog().size();

  // Latin-1 declared as UTF-8: the lines of ASCII alone stay valid.
  SetMutation([](const QByteArray& ABody) {
    return TScriptedAnswer::Text(QString::fromUtf8(ABody).toLatin1());
  });
  const TRun run = Run();
  ASSERT_EQ(run.Status, ssOk) << run.Error.toStdString();
  QStringList unreadable = run.Results.Unreadable;
  unreadable.sort();
  QStringList expected{idA, idC};
  expected.sort();
  EXPECT_EQ(unreadable, expected);
  EXPECT_EQ(run.Results.OLFailed, 2);
  EXPECT_EQ(run.Results.OLChanged, 1) << "the other entry is applied";
  EXPECT_EQ(Total(run.Results), 1);
  const QString tip = ResultToolTip(run.Results);
  EXPECT_TRUE(tip.contains(idA) && tip.contains(idC)) << tip.toStdString();
  EXPECT_EQ(OutlookItems().value(QStringLiteral("[Demo] ") + titleB)->Location(), "Room 9");
  EXPECT_EQ(OutlookSnapshot(fCalendar.get()).value(itemA->EntryID()), itemABefore)
      << "its Outlook item is untouched";
  EXPECT_FALSE(OutlookItems().contains(QStringLiteral("[Demo] ") + titleC));
  EXPECT_EQ(rowOf(idA), rowA) << "its row is as it was";
  EXPECT_TRUE(RequestLog().mid(requests).filter(QStringLiteral("CalUpdate")).isEmpty())
      << "its Outlook change does not overwrite the server's";
  EXPECT_TRUE(QString::fromUtf8(fApp.Read(fConfigID + QStringLiteral(".log")))
                  .contains(QStringLiteral("Entry ") + idA + QStringLiteral(" could not be read")));

  // From the terminal: partial (exit 3), the entries named; tried again.
  QProcess sync;
  sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
             {QStringLiteral("run"), fConfigID});
  ASSERT_TRUE(sync.waitForFinished(90000));
  const QString output =
      QString::fromUtf8(sync.readAllStandardOutput() + sync.readAllStandardError());
  EXPECT_EQ(sync.exitCode(), 3) << output.toStdString();
  EXPECT_TRUE(output.contains(idA) && output.contains(idC)) << output.toStdString();
  // The outcome kept for the list names them too.
  QProcess list;
  list.start(TServerProcess::Program(QStringLiteral("calvero-sync")), {QStringLiteral("list")});
  ASSERT_TRUE(list.waitForFinished(60000));
  const QString listed = QString::fromUtf8(list.readAllStandardOutput());
  EXPECT_TRUE(listed.contains(idA) && listed.contains(idC)) << listed.toStdString();

  // Sent whole again: the server's change wins, the new entry arrives.
  SetMutation({});
  const TRun clean = Run();
  ASSERT_EQ(clean.Status, ssOk) << clean.Error.toStdString();
  EXPECT_EQ(clean.Results.OLFailed, 0);
  EXPECT_EQ(clean.Results.OLChanged, 1);
  EXPECT_EQ(clean.Results.OLAdded, 1);
  const auto items = OutlookItems();
  EXPECT_TRUE(items.contains(QStringLiteral("[Demo] ") + titleAOnServer));
  EXPECT_TRUE(items.contains(QStringLiteral("[Demo] ") + titleC));
  EXPECT_EQ(Total(Run().Results), 0);
}

// The login answers of a Kestrana server go into the connection file, one
// value per line; a value with a line break is refused with the login error
// and nothing is stored.
TEST(AddConnection, ServerValuesWithLineBreaksFailTheLogin) {
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "test_engine_e2e";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  TTempStore::Loader();
  TTempStore store;
  store.NewSession();
  QTemporaryDir dir;
  QFile password(dir.filePath(QStringLiteral("password")));
  ASSERT_TRUE(password.open(QIODevice::WriteOnly));
  password.write("secret\n");
  password.close();

  struct {
    const char* Name;
    QByteArray ProfileToken;
    QString Stored;  // the token stored, empty when nothing may be stored
  } cases[] = {
      {"clean values", "ptok-1", QStringLiteral("ptok-1")},
      {"CR LF in the profile's token", "ptok[CR]9|x", QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestAppFolder app;
    InitAppFolder();
    TScriptedServer server;
    const QByteArray host = server.HostText().toUtf8();
    server.SetResponder([&](const TRecordedRequest& r) -> std::optional<TScriptedAnswer> {
      if (!r.FormValue(QStringLiteral("Resolve")).isEmpty())
        return TScriptedAnswer::Text("OK\r\n" + host + "\r\nT1\r\n");
      if (!r.FormValue(QStringLiteral("Username")).isEmpty())
        return TScriptedAnswer::Text("OK\r\nT1\r\nTeam One\r\nx\r\nalice\r\nlogin-tok\r\n");
      if (r.FormValue(QStringLiteral("Action")) == QLatin1String("Profiles"))
        return TScriptedAnswer::Text("OK\r\nID=P1|AutoLogin=" + c.ProfileToken +
                                     "|Name=Calendar|SyncCalendar=-1|SyncContacts=0|"
                                     "SyncTasks=0\r\n");
      return std::nullopt;
    });
    QProcess sync;
    sync.start(
        TServerProcess::Program(QStringLiteral("calvero-sync")),
        {QStringLiteral("add-connection"), QStringLiteral("--server"), QString::fromUtf8(host),
         QStringLiteral("--type"), QStringLiteral("2"), QStringLiteral("--http"),
         QStringLiteral("--team"), QStringLiteral("T1"), QStringLiteral("--user"),
         QStringLiteral("alice"), QStringLiteral("--password-file"), password.fileName(),
         QStringLiteral("--folder"), QStringLiteral("Calendar")});
    ASSERT_TRUE(sync.waitForFinished(60000));
    const QString errors = QString::fromUtf8(sync.readAllStandardError());
    const QStringList files = QDir(AppFolder()).entryList({QStringLiteral("*.cfg")});
    if (c.Stored.isEmpty()) {
      EXPECT_EQ(sync.exitCode(), 1) << errors.toStdString();
      EXPECT_TRUE(errors.startsWith(QStringLiteral("Login failed: "))) << errors.toStdString();
      EXPECT_EQ(files, QStringList());
      continue;
    }
    EXPECT_EQ(sync.exitCode(), 0) << errors.toStdString();
    ASSERT_EQ(files.size(), 1);
    const QString id = QString(files[0]).remove(QStringLiteral(".cfg"));
    const TSynchFolder stored(id, AppFolder() + files[0]);
    EXPECT_EQ(stored.AutoLogin, c.Stored);
    EXPECT_EQ(stored.KsProfile->ID, "P1");
    EXPECT_EQ(ReadTextLines(AppFolder() + files[0], TTextEncoding::Utf8).size(), 21);
  }
}

}  // namespace
