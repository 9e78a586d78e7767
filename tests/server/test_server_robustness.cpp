// The real vandora-server under load and under attack: parallel writers lose
// nothing, malformed requests are refused without harm.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "FieldCodec.h"
#include "ServerProcess.h"
#include "ServerTestClient.h"
#include "TestSeed.h"

namespace {

TEST(ServerRobustness, ParallelWritersLoseNothing) {
  constexpr int kClients = 8, kEntries = 100;  // 100 inserts and 100 updates per client
  TServerProcess server;
  const QString team = server.Admin({"add-team", "--name", "Busy"});
  server.Admin({"add-user", "--team", team, "--user", "u", "--password", "pw"});
  server.Start();
  // Every thread reuses this one token, so the same session is used concurrently.
  const QString token = TServerTestClient(server.Port()).Login(team, "u", "pw");
  ASSERT_FALSE(token.isEmpty());

  // The mutex guards checksums and failureTexts. failures is atomic, so it is counted without the
  // lock.
  std::mutex lock;
  std::map<QString, QString> checksums;  // what the clients were told last
  std::atomic<int> failures{0};
  QStringList failureTexts;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      const TServerTestClient client(server.Port());
      auto note = [&](const THttpResult& AResult) {
        if (AResult.Lines.value(0) == "OK") return true;
        ++failures;
        std::lock_guard<std::mutex> guard(lock);
        failureTexts << QString::fromStdString(AResult.Body);
        return false;
      };
      std::vector<QString> ids;
      for (int i = 0; i < kEntries; ++i) {
        const THttpResult r = client.Act(
            team, token, "TaskInsert",
            {{"Data", QStringLiteral("Title=client %1 task %2|PercentComplete=0").arg(c).arg(i)}});
        // A failed insert has no id, so it is also left out of the update loop.
        if (!note(r)) continue;
        ids.push_back(r.Lines.value(1));
        std::lock_guard<std::mutex> guard(lock);
        checksums[r.Lines.value(1)] = r.Lines.value(2);
      }
      // Each thread updates its own entries only after all its inserts, while other threads are
      // still inserting or updating.
      for (const QString& id : ids) {
        const THttpResult r = client.Act(
            team, token, "TaskUpdate",
            {{"DetailID", id}, {"Data", "Title=updated " + id + "|PercentComplete=100"}});
        if (!note(r)) continue;
        std::lock_guard<std::mutex> guard(lock);
        checksums[id] = r.Lines.value(1);
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(failures.load(), 0) << failureTexts.join(" / ").toStdString();
  // The map collapses duplicate ids, so 800 keys also proves that every id the server handed out
  // is distinct.
  ASSERT_EQ(checksums.size(), size_t(kClients * kEntries));

  QString known;
  // Each line is "id|checksum" as the client last heard it, the state a syncing client would send.
  for (const auto& [id, sum] : checksums) known += id + "|" + sum + "\r\n";
  const THttpResult listing =
      TServerTestClient(server.Port()).Act(team, token, "Tasks", {{"Data", known}});
  // One header line plus one line per entry: 801 for 800 entries.
  ASSERT_EQ(listing.Lines.size(), kClients * kEntries + 1) << listing.Body.substr(0, 300);
  // Each checksum sent is the last one the server gave, so all 800 entries must come back with
  // SynchStatus U.
  for (int i = 1; i < listing.Lines.size(); ++i)
    ASSERT_EQ(ParseEntry(listing.Lines[i])->Value("SynchStatus"), "U")
        << listing.Lines[i].toStdString();
  // The server's error output must not mention "locked" after the parallel writes.
  EXPECT_FALSE(server.ErrorOutput().contains("locked"));
}

// A request that the server must refuse, of one of several kinds.
std::string HostileRequest(QRandomGenerator& ARandom, const QString& ATeam, const QString& AToken,
                           const QString& AForeignTeam, const QString& AForeignToken) {
  // Binary text takes any byte from 0 to 255. Otherwise it takes 32 plus 0 to 94, printable ASCII
  // 32 to 126. Latin-1 turns each byte into one character.
  auto randomText = [&](int ALength, bool ABinary) {
    QByteArray bytes;
    for (int i = 0; i < ALength; ++i)
      bytes += static_cast<char>(ABinary ? ARandom.bounded(256) : 32 + ARandom.bounded(95));
    return QString::fromLatin1(bytes);
  };
  // A valid session goes with every kind but 0 and 3, so only the added part is at fault.
  const TFormList base = {
      {"VDID", ATeam}, {"AutoLogin", AToken}, {"SyncVersion", "1.8"}, {"SyncCapabilities", "1"}};
  auto with = [&](TFormList AExtra) {
    TFormList fields = base;
    fields.insert(fields.end(), AExtra.begin(), AExtra.end());
    return TServerTestClient::EncodeForm(fields);
  };
  switch (ARandom.bounded(8)) {
    // Names start with "x", so the form has no VDID, session or Action.
    case 0: {  // random names and values
      TFormList fields;
      for (int i = ARandom.bounded(1, 6); i > 0; --i)
        fields.push_back({"x" + randomText(ARandom.bounded(1, 10), false),
                          randomText(ARandom.bounded(1, 40), true)});
      return TServerTestClient::EncodeForm(fields);
    }
    // "bad..." has its '|' removed, so the second line can never split into id and checksum.
    case 1:  // listing with a broken Data line
      return with({{"Action", "Tasks"},
                   {"Data", "1|abc\r\nbad" + randomText(ARandom.bounded(1, 30), false).remove('|') +
                                "\r\n"}});
    case 2:  // insert with a line break or a bad date in Data
      return with({{"Action", ARandom.bounded(2) ? "TaskInsert" : "CalInsert"},
                   {"Data", ARandom.bounded(2)
                                ? "Title=" + randomText(20, false) + "\r\nX=1"
                                : "StartDateTime=" + QString::number(ARandom.bounded(100000)) +
                                      "|DueDate=2026"}});
    // The five pairs are a foreign token for this team, this token for the foreign team, the token
    // with its 64th character changed to differ, no token, and 64 random characters.
    case 3: {  // a token of another team, a forged token, no token
      const std::pair<QString, QString> pairs[] = {
          {ATeam, AForeignToken},
          {AForeignTeam, AToken},
          {ATeam, AToken.left(63) + (AToken.endsWith('0') ? "1" : "0")},
          {ATeam, QString()},
          {ATeam, randomText(64, false)}};
      const auto& [vdid, login] = pairs[ARandom.bounded(5)];
      return TServerTestClient::EncodeForm({{"VDID", vdid},
                                            {"AutoLogin", login},
                                            {"Action", ARandom.bounded(2) ? "Tasks" : "TaskDelete"},
                                            {"DetailID", "1"},
                                            {"SyncVersion", "1.8"}});
    }
    case 4:  // unknown actions
      return with({{"Action", randomText(ARandom.bounded(1, 12), false)}});
    // The ids are zero, negative, text with SQL, very large, and exponent notation.
    case 5:  // updates and deletes with odd identifiers
      return with({{"Action", ARandom.bounded(2) ? "TaskUpdate" : "CalDelete"},
                   {"DetailID", QStringList{"0", "-5", "1;DROP TABLE entries", "99999999",
                                            "1e3"}[ARandom.bounded(5)]},
                   {"Data", "Title=x"}});
    case 6:  // invalid UTF-8 in a value that would otherwise be stored
      // %C3 followed by %28 is a lead byte without a continuation byte, and %FF never occurs in
      // UTF-8.
      return with({{"Action", "TaskInsert"}}) + "&Data=Title%3D%C3%28%FF";
    default:  // values far beyond the body limit
      return with({{"Action", "TaskInsert"},
                   {"Data", "Title=" + QString(ARandom.bounded(120000, 400000), 'x')}});
  }
}

TEST(ServerRobustness, ThousandMalformedRequestsAreRefused) {
  TServerProcess server;
  const QString team = server.SeedDemo("Target", "alice", "pw");
  const QString foreignTeam = server.SeedDemo("Attacker", "mallory", "pw2");
  server.Start({"--max-body", "100000"});
  const TServerTestClient client(server.Port());
  const QString token = client.Login(team, "alice", "pw");
  const QString foreignToken = client.Login(foreignTeam, "mallory", "pw2");
  const THttpResult before = client.Act(team, token, "Tasks");

  // A fixed seed replays the same 1000 requests each run, so a failure can be reproduced.
  const TTestSeed seed(20261214);
  QRandomGenerator random(seed);
  int refused = 0;
  for (int i = 0; i < 1000; ++i) {
    const THttpResult result =
        client.PostBody(HostileRequest(random, team, token, foreignTeam, foreignToken));
    // Refused means an answer with a status of 400 or more or a first line starting NOK. A dropped
    // connection or an OK fails.
    const bool ok =
        result.Answered && (result.Status >= 400 || result.Lines.value(0).startsWith("NOK"));
    EXPECT_TRUE(ok) << i << ": " << result.Status << " " << result.Body.substr(0, 200);
    refused += ok;
  }
  EXPECT_EQ(refused, 1000);
  // The server must still answer a plain check after the 1000 requests.
  EXPECT_EQ(client.Post({{"Check", "check"}}).Lines.value(0), "OK");
  EXPECT_EQ(client.Act(team, token, "Tasks").Body, before.Body) << "the target team is unchanged";
  // A clean exit code and an "ok" from the admin check show the server and its store survived.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Admin({"check"}), "ok");
}

}  // namespace
