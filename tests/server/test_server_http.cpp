// The real vandora-server over HTTP(S): the session a user runs against the
// demo data, the download folder, the team page and the test hooks.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <chrono>

#include "FieldCodec.h"
#include "ServerProcess.h"
#include "ServerTestClient.h"
#include "TestCertificates.h"

namespace {

// Indexes every line after the leading "OK" by its ID field. A later line with the same ID
// replaces the earlier one, so size() counts distinct IDs.
std::map<QString, std::unique_ptr<TNameValueList>> Entries(const THttpResult& AResult) {
  std::map<QString, std::unique_ptr<TNameValueList>> entries;
  for (int i = 1; i < AResult.Lines.size(); ++i) {
    auto entry = ParseEntry(AResult.Lines[i]);
    entries[entry->Value(QStringLiteral("ID"))] = std::move(entry);
  }
  return entries;
}

// A date relative to today in yyyyMMdd, the form the entry fields use. For example, Day(-7) is the
// date one week ago.
QString Day(int AOffset) {
  return QDate::currentDate().addDays(AOffset).toString(QStringLiteral("yyyyMMdd"));
}

TEST(ServerHttp, DemoSessionFromResolveToDelete) {
  TServerProcess server;
  const QString team = server.SeedDemo("Demo Team", "alice", "s3cret pass");
  server.Start();
  const TServerTestClient client(server.Port());

  // The team was seeded as "Demo Team" and is resolved as "demo team". The answer is OK, the
  // server's host and the team's identifier, one per line.
  const THttpResult resolved = client.Post({{"Resolve", "demo team"}, {"Language", "1"}});
  EXPECT_EQ(resolved.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(resolved.Lines, QStringList({"OK", server.Host(), team}));
  const QString token = client.Login(team, "alice", "s3cret pass");
  ASSERT_EQ(token.size(), 64);

  // The listing window runs from 30 days back to 90 days ahead, with entries of all participants.
  const TFormList window = {
      {"DaysBefore", Day(-30)}, {"DaysAfter", Day(90)}, {"ParticipantOnly", "0"}};
  auto all = client.Act(team, token, "Calendar", window);
  ASSERT_EQ(all.Lines.value(0), "OK");
  auto entries = Entries(all);
  ASSERT_EQ(entries.size(), 4u);
  int series = 0;
  for (const auto& [id, entry] : entries) {
    EXPECT_EQ(entry->Value("SynchStatus"), "C");
    if (entry->Value("RecurrenceType") != "W") continue;
    ++series;
    // RecurrenceDeleted holds last week's date. RecurrenceChanged is itself an encoded entry whose
    // single field is named by today's date and holds the moved occurrence, which starts at 14:00
    // today.
    EXPECT_EQ(entry->Value("RecurrenceDeleted"), Day(-7));
    const auto changed = ParseEntry(entry->Value("RecurrenceChanged"));
    ASSERT_EQ(changed->Count(), 1);
    EXPECT_EQ(changed->At(0).Name, Day(0));
    EXPECT_EQ(ParseEntry(changed->At(0).Value)->Value("StartDateTime"), Day(0) + "1400");
  }
  EXPECT_EQ(series, 1);
  EXPECT_EQ(Entries(client.Act(team, token, "Contacts")).size(), 6u);
  EXPECT_EQ(Entries(client.Act(team, token, "Tasks")).size(), 4u);

  const QString data =
      "UID=new-1|Title=Lunch|Availability=2|Sensitivity=0|Timezone=Europe/Berlin|StartDateTime=" +
      Day(1) + "1200|EndDateTime=" + Day(1) + "1300";
  // A successful insert answers with three lines: OK, the new entry's ID and its checksum.
  const THttpResult inserted = client.Act(
      team, token, "CalInsert",
      {{"AccessString", "1=10,2=11"}, {"AccessRead", "0"}, {"AccessWrite", "0"}, {"Data", data}});
  ASSERT_EQ(inserted.Lines.size(), 3);
  const QString id = inserted.Lines[1], checksum = inserted.Lines[2];

  // The client reports each ID it knows with its checksum, one "ID|checksum" line each. Because
  // every checksum matches, all five entries come back with status U instead of C.
  QString known;
  for (const auto& [eid, entry] : entries)
    known += eid + "|" + entry->Value("MD5Checksum") + "\r\n";
  known += id + "|" + checksum + "\r\n";
  TFormList withData = window;
  withData.push_back({"Data", known});
  entries = Entries(client.Act(team, token, "Calendar", withData));
  ASSERT_EQ(entries.size(), 5u);
  for (const auto& [eid, entry] : entries)
    EXPECT_EQ(entry->Value("SynchStatus"), "U") << eid.toStdString();
  EXPECT_EQ(entries.at(id)->Value("MD5Checksum"), checksum);

  // Adding a Location changes the stored entry, so the checksum in the answer differs from the one
  // returned by the insert.
  const THttpResult updated = client.Act(team, token, "CalUpdate",
                                         {{"DetailID", id}, {"Data", data + "|Location=Canteen"}});
  ASSERT_EQ(updated.Lines.size(), 2);
  EXPECT_NE(updated.Lines[1], checksum);
  // Without the Access fields the insert is answered with this fixed pair. The count of 5 further
  // down shows that no entry was made.
  EXPECT_EQ(client.Act(team, token, "CalInsert", {{"Data", data}}).Lines,
            QStringList({"OK", "DDDDDDDD", "DDDDDDDD"}));
  // Once deleted, the entry is still listed because the client still reports it as known; it now
  // has status D.
  EXPECT_EQ(client.Act(team, token, "CalDelete", {{"DetailID", id}}).Lines, QStringList{"OK"});
  entries = Entries(client.Act(team, token, "Calendar", withData));
  EXPECT_EQ(entries.at(id)->Value("SynchStatus"), "D");
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerHttp, AnswersHttp10FormPostsOnBothPaths) {
  TServerProcess server;
  server.Start();
  for (const char* path : {"/cgi-bin/vd_sync.pl", "/kestrana/Calvero.do"}) {
    const std::string body = "Check=check";
    // A hand-built HTTP/1.0 request, so the test sees the raw status line and body without httplib
    // in between. Content-Length is computed from the body.
    const std::string answer = RawExchange(
        server.Port(),
        std::string("POST ") + path +
            " HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/3.0 (compatible; Calverix)\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_NE(answer.find(" 200 "), std::string::npos) << answer;
    // After the blank line that ends the headers, the body is OK, the server's name and the
    // protocol version, each ending in CR LF.
    EXPECT_TRUE(answer.ends_with("\r\n\r\nOK\r\nVandora reference server\r\n1.8\r\n")) << answer;
  }
}

TEST(ServerHttp, DownloadFolderServesRangesAndNothingOutside) {
  TServerProcess server;
  QDir().mkpath(server.TempPath("download"));
  // The bytes follow (i * 7919) >> 3, so a range shifted by even one byte does not compare equal
  // to the expected slice.
  QByteArray content(250000, '\0');
  for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7919) >> 3);
  QFile file(server.TempPath("download/Calvero4_x64.exe"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  file.close();
  server.Start({"--download-dir", server.TempPath("download")});
  const TServerTestClient client(server.Port());

  const THttpResult head = client.Get("/vd/download/Calvero4_x64.exe", {}, true);
  EXPECT_EQ(head.Status, 200);
  EXPECT_EQ(head.Header("Accept-Ranges"), "bytes");
  EXPECT_EQ(head.Header("Content-Length"), "250000");
  EXPECT_TRUE(head.Body.empty());
  // Ranges are inclusive: bytes=0-99999 is 100000 bytes, compared against content.mid(from, to -
  // from + 1). The three ranges together cover all 250000 bytes.
  for (const auto& [from, to] :
       {std::pair{0, 99999}, std::pair{100000, 199999}, std::pair{200000, 249999}}) {
    const THttpResult part =
        client.Get("/vd/download/Calvero4_x64.exe",
                   {{"Range", "bytes=" + std::to_string(from) + "-" + std::to_string(to)}});
    EXPECT_EQ(part.Status, 206);
    EXPECT_EQ(part.Header("Content-Range"),
              "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/250000");
    EXPECT_TRUE(QByteArray::fromStdString(part.Body) == content.mid(from, to - from + 1)) << from;
  }
  EXPECT_EQ(client.Get("/vd/download/Calvero4_x64.exe").Body.size(), 250000u);
  // Only the .exe was written, so the .chk path is a missing file. The other three paths try to
  // leave the folder, once with an encoded slash, or to reach a dot file; all must give 404.
  for (const char* path : {"/vd/download/Calvero4_x64.chk", "/vd/download/..%2Fserver.sqlite",
                           "/vd/download/../server.sqlite", "/vd/download/.hidden"})
    EXPECT_EQ(client.Get(path).Status, 404) << path;
}

TEST(ServerHttp, TeamPageNeedsATokenOfThatTeam) {
  TServerProcess server;
  // The name holds <, & and >, so the page must escape it as HTML.
  const QString team = server.SeedDemo("<Demo & Co>", "alice", "pw");
  const QString other = server.SeedDemo("Other", "bob", "pw2");
  server.Start();
  const TServerTestClient client(server.Port());
  const QString token = client.Login(team, "alice", "pw");
  const QString foreign = client.Login(other, "bob", "pw2");
  // The page takes the team and the token from the query string; with nothing after AutoLogin= it
  // gets no token at all.
  const std::string page = "/cgi-bin/vd_enterteam.pl?VDID=" + team.toStdString() + "&AutoLogin=";
  const THttpResult ok = client.Get(page + token.toStdString());
  EXPECT_EQ(ok.Status, 200);
  // The name must appear only in its escaped form, never as raw markup.
  EXPECT_NE(ok.Body.find("&lt;Demo &amp; Co&gt;"), std::string::npos);
  EXPECT_EQ(ok.Body.find("<Demo"), std::string::npos);
  // A valid token of another team is refused just like a missing token.
  EXPECT_EQ(client.Get(page + foreign.toStdString()).Status, 403);
  EXPECT_EQ(client.Get(page).Status, 403);
}

TEST(ServerHttp, InjectedFailuresAndTheRequestLog) {
  TServerProcess server;
  const QString team = server.SeedDemo("Demo", "alice", "pass-word-1");
  // Each --fail applies to the Nth request counted from 1, and the login is request 1. So requests
  // 2 to 5 get a 500, a dropped connection, a shortened body and a body cut below its
  // Content-Length, and request 6 is answered normally.
  server.Start({"--fail", "http500,nth=2", "--fail", "drop,nth=3", "--fail", "truncate,nth=4",
                "--fail", "cut,nth=5", "--request-log", server.TempPath("requests.jsonl")});
  const TServerTestClient client(server.Port());
  const QString token = client.Login(team, "alice", "pass-word-1");  // request 1
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(client.Act(team, token, "Tasks").Status, 500);         // 2
  EXPECT_FALSE(client.Act(team, token, "Tasks").Answered);         // 3
  const THttpResult truncated = client.Act(team, token, "Tasks");  // 4
  EXPECT_EQ(truncated.Status, 200);
  EXPECT_EQ(truncated.Lines.value(0), "OK");
  // The full answer is OK plus four task lines. The truncated one still has status 200 and starts
  // with OK, but has fewer than four lines.
  EXPECT_LT(truncated.Lines.size(), 4);
  // A body shorter than its Content-Length makes httplib report no result, so Answered is false.
  EXPECT_FALSE(client.Act(team, token, "Tasks").Answered);          // 5: body cut short
  EXPECT_EQ(Entries(client.Act(team, token, "Tasks")).size(), 4u);  // 6
  server.Stop();

  QFile log(server.TempPath("requests.jsonl"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  // Neither the password nor the token may appear anywhere in the log. Their fields are written as
  // "***", while the user name is kept.
  EXPECT_FALSE(text.contains("pass-word-1"));
  EXPECT_FALSE(text.contains(token.toUtf8()));
  const QList<QByteArray> lines = text.trimmed().split('\n');
  // The log has one JSON object per line, one for each of the six requests, faulted ones included.
  ASSERT_EQ(lines.size(), 6);
  const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
  EXPECT_EQ(first["path"].toString(), "/cgi-bin/vd_sync.pl");
  EXPECT_EQ(first["fields"].toObject()["Password"].toString(), "***");
  EXPECT_EQ(first["fields"].toObject()["Username"].toString(), "alice");
  EXPECT_EQ(first["answer"].toString(), "OK");
  EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object()["fault"].toString(), "http500");
  EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object()["fault"].toString(), "drop");
  EXPECT_EQ(QJsonDocument::fromJson(lines[5]).object()["fields"].toObject()["AutoLogin"].toString(),
            "***");
}

TEST(ServerHttp, DelaysEveryAnswer) {
  TServerProcess server;
  server.Start({"--delay-ms", "300"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(TServerTestClient(server.Port()).Post({{"Check", "check"}}).Lines.value(0), "OK");
  // Measured on the client side, so the time covers the whole exchange and must be at least the
  // configured delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// One port, one server: a second server on a port in use ends with a clear
// message instead of sharing it; a port that is free again can be taken.
TEST(ServerHttp, RefusesAPortThatIsInUse) {
  TServerProcess first;
  first.Start();
  const QString listen = first.Host();
  // Starts another server with its own database on the very address the first one is listening on.
  auto serve = [&](QProcess& AProcess) {
    AProcess.start(TServerProcess::Executable(),
                   {"serve", "--db", first.TempPath("second.sqlite"), "--listen", listen});
  };
  QProcess second;
  serve(second);
  // The second server must end by itself with exit code 1 and exactly this message. If it kept
  // running, waitForFinished would time out.
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second server runs on a port in use";
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_EQ(second.readAllStandardError().trimmed(),
            "vandora-server: Cannot listen on 127.0.0.1:" + QByteArray::number(first.Port()) +
                ": the port is already in use");
  // The refused second server leaves the first one answering.
  EXPECT_EQ(TServerTestClient(first.Port()).Post({{"Check", "check"}}).Lines.value(0), "OK");

  first.Stop();
  QProcess third;
  serve(third);
  ASSERT_TRUE(third.waitForReadyRead(10000));
  // Once the first server has stopped, a new one on the same address gets the port and prints this
  // as its first line.
  EXPECT_EQ(third.readLine().trimmed(), "listening on " + listen.toUtf8());
  third.terminate();
  EXPECT_TRUE(third.waitForFinished(10000));
}

// Help is asked for on every command and answered with the usage on standard
// output; a wrong command line gets the usage on standard error.
TEST(ServerHttp, HelpOnEveryCommand) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString db = folder.filePath("help.sqlite");
  struct TCase {
    QStringList Args;
    int ExitCode;
    const char* Usage;  // a line the usage shown holds
  };
  const QList<TCase> cases = {
      {{"--help"}, 0, "vandora-server serve --db FILE"},
      {{"-h"}, 0, "vandora-server admin --db FILE teams"},
      {{"help"}, 0, "vandora-server serve --db FILE"},
      {{"serve", "--help"}, 0, "vandora-server serve --db FILE"},
      {{"serve", "--db", db, "-h"}, 0, "--listen defaults to"},
      {{"admin", "--help"}, 0, "vandora-server admin --db FILE add-team"},
      {{"admin", "--db", db, "add-user", "--help"}, 0, "vandora-server admin --db FILE add-user"},
      {{"seed-demo", "--help"}, 0, "vandora-server admin --db FILE seed-demo"},
      {{"list", "-h"}, 0, "vandora-server admin --db FILE list"},
      {{}, 2, "vandora-server serve --db FILE"},
      {{"frobnicate"}, 2, "vandora-server serve --db FILE"},
      {{"admin"}, 2, "vandora-server admin --db FILE add-team"},
      {{"admin", "--db", db, "frobnicate"}, 2, "vandora-server admin --db FILE add-team"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    QProcess program;
    program.start(TServerProcess::Executable(), c.Args);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), c.ExitCode);
    const QByteArray out = program.readAllStandardOutput();
    const QByteArray err = program.readAllStandardError();
    // Exit code 0 means help was asked for, so the usage must be on standard output. Code 2 means
    // a wrong command line, so it must be on standard error. The other stream must stay empty.
    const QByteArray& usage = c.ExitCode == 0 ? out : err;
    EXPECT_TRUE(usage.contains("Usage:\n") && usage.contains(c.Usage)) << out.data() << err.data();
    EXPECT_TRUE((c.ExitCode == 0 ? err : out).isEmpty()) << out.data() << err.data();
  }
  // A wrong option is a wrong command line too.
  const QList<QPair<QStringList, const char*>> wrongOptions = {
      {{"serve", "--db", db, "--bogus"}, "vandora-server: The option --bogus needs a value"},
      {{"serve", "--db", db, "--bogus", "1"}, "vandora-server: Unknown option --bogus"},
      {{"serve", "--db", db, "--threads", "many"},
       "vandora-server: The option --threads needs a whole number"},
      {{"serve", "--db", db, "now"}, "vandora-server: Unexpected argument now"},
      {{"admin", "teams"}, "vandora-server: The option --db is required"},
  };
  for (const auto& [args, message] : wrongOptions) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess program;
    program.start(TServerProcess::Executable(), args);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 2);
    EXPECT_EQ(program.readAllStandardError().trimmed(), message);
  }
  // Every command above used the same path, so this checks that none of them created a database
  // file.
  EXPECT_FALSE(QFile::exists(db)) << "neither help nor a wrong command makes a database";
}

// A mistyped --db makes no empty database: every admin command that works on
// the teams of a database refuses a missing file by its path; only add-team
// and seed-demo, which begin a database, make one.
TEST(ServerHttp, AdminCommandsRefuseAMissingDatabase) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString typo = folder.filePath("tpyo.sqlite");
  const QString ics = folder.filePath("one.ics");
  {
    QFile file(ics);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The calendar file is valid, so the import can fail only because the database is missing.
    file.write(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20270101T100000Z\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
  }
  const QList<QStringList> refused = {
      {"check"},
      {"teams"},
      {"list", "--team", "Demo"},
      {"import", "--team", "Demo", ics},
      {"add-user", "--team", "Demo", "--user", "bo", "--password", "pw"},
      {"add-group", "--team", "Demo", "--id", "7", "--name", "Staff"},
      {"add-profile", "--team", "Demo", "--name", "Work"},
      {"set-default-access", "--team", "Demo", "--access", "7=RW"},
  };
  for (const QStringList& args : refused) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess program;
    // Each command gets the mistyped path. It must exit with code 1, name the path and "no
    // database" on standard error, print nothing on standard output and leave no file behind.
    program.start(TServerProcess::Executable(), QStringList{"admin", "--db", typo} + args);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(typo) && err.contains("no database")) << err.toStdString();
    EXPECT_EQ(program.readAllStandardOutput(), "");
    EXPECT_FALSE(QFile::exists(typo));
  }
  // The commands that begin a database make it, and the others find it then.
  QProcess add;
  // add-team creates the database at the same path, and check then finds it and prints "ok".
  add.start(TServerProcess::Executable(), {"admin", "--db", typo, "add-team", "--name", "Demo"});
  ASSERT_TRUE(add.waitForFinished(10000));
  EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().data();
  QProcess check;
  check.start(TServerProcess::Executable(), {"admin", "--db", typo, "check"});
  ASSERT_TRUE(check.waitForFinished(10000));
  EXPECT_EQ(check.exitCode(), 0);
  EXPECT_EQ(check.readAllStandardOutput().trimmed(), "ok");
}

// A stop signal that comes right after the server said it listens, before
// it has begun to accept, still ends it (it used to be lost now and then,
// and the server ran on).
TEST(ServerHttp, EndsOnAStopSignalRightAfterItListens) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The signal arrives at a slightly different moment in each round, so the case is repeated 40
  // times to hit the short gap between the "listening on" line and the start of accepting.
  for (int round = 0; round < 40; ++round) {
    QProcess server;
    server.start(TServerProcess::Executable(),
                 {"serve", "--db", folder.filePath("stop.sqlite"), "--listen", "0"});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    ASSERT_TRUE(server.readLine().startsWith("listening on "));
    // The stop signal is sent as soon as the first line of output has been read.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(5000)) << "round " << round;
    // Being stopped by the signal counts as a normal end, with exit code 0.
    EXPECT_EQ(server.exitCode(), 0);
  }
}

TEST(ServerHttp, ServesHttpsWithTheGivenCertificate) {
  TTestCertificates certificates;
  TServerProcess server;
  const QString team = server.SeedDemo("Demo", "alice", "pw");
  server.Start({"--cert", certificates.ServerCertFile(), "--key", certificates.ServerKeyFile()});
  // The client trusts only this CA file.
  QFile ca(server.TempPath("ca.pem"));
  ASSERT_TRUE(ca.open(QIODevice::WriteOnly));
  ca.write(certificates.CaPem());
  ca.close();
  httplib::SSLClient client("127.0.0.1", server.Port());
  client.set_ca_cert_path(server.TempPath("ca.pem").toStdString().c_str());
  // With verification on, a result here shows that the server presents the given certificate and
  // that it chains to the test CA.
  client.enable_server_certificate_verification(true);
  const std::string body = TServerTestClient::EncodeForm({{"Resolve", team}});
  auto result = client.Post("/kestrana/Calvero.do", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  // The same resolve answer as over plain HTTP, OK, host and team, now carried over TLS on the
  // alternate path.
  EXPECT_EQ(result->body,
            "OK\r\n" + server.Host().toStdString() + "\r\n" + team.toStdString() + "\r\n");
  // Plain HTTP on the TLS port gets no answer.
  EXPECT_FALSE(TServerTestClient(server.Port()).Post({{"Check", "check"}}).Lines.value(0) == "OK");
}

}  // namespace
