// Every server operation against a scripted server: the fields it sends, in
// order, and what it makes of canned answers.
#include <gtest/gtest.h>

#include "Log.h"
#include "ScriptedServer.h"
#include "TestAppFolder.h"
#include "Vandora.h"

namespace {
// Error text that the resolve, login and default-access cases expect when their answer is empty,
// has no known status word or has too few lines.
const QString ConnectFailed = QStringLiteral("Unable to connect to server!");

// Each test gets a fresh application folder and scripted server. Members are built in declaration
// order, so the folder exists before the server and is destroyed after it.
class Operations : public ::testing::Test {
 protected:
  // Plays one answer (200, UTF-8) for the next request.
  void Answer(const QString& ABody) { fServer.Enqueue(TScriptedAnswer::Text(ABody.toUtf8())); }
  // QList::last needs a non-empty list, so this is only valid once a request has been recorded.
  // After a loop it is the request of the last case.
  TRecordedRequest Last() const { return fServer.Requests().last(); }
  QString Host() const { return fServer.HostText(); }

  TTestAppFolder fApp;
  TScriptedServer fServer;
};
}  // namespace

// Each case plays one answer. A refused host clears both server and team ID, while an empty server
// line still leaves the team ID read from the third line.
TEST_F(Operations, ResolveTeam) {
  struct {
    QString Answer;
    bool Result;
    QString Server, TeamID, Error;
  } cases[] = {
      {"OK\r\nHTTPS://team.example.org:8443\r\nT42", true, "team.example.org:8443", "T42", ""},
      {"OK\r\nhttp://a.example\r\nT1\r\nextra", true, "a.example", "T1", ""},
      {"OK\r\n\r\nT1", false, "", "T1", ""},
      {"OK\r\n[::1]:8080\r\nT1", true, "[::1]:8080", "T1", ""},
      // The server of the answer is stored with the connection and asked on
      // every later run: anything but a host and port is refused.
      {"OK\r\nbad host\r\nT1", false, "", "", ""},
      {"OK\r\nevil.example/path\r\nT1", false, "", "", ""},
      {"OK\r\nuser@evil.example\r\nT1", false, "", "", ""},
      {"OK\r\nhost:port\r\nT1", false, "", "", ""},
      {"OK\r\nhost\x01\r\nT1", false, "", "", ""},
      {"OK\r\nhost", false, "", "", ConnectFailed},
      {"NOK\r\nUnknown team", false, "", "", "Unknown team"},
      {"NOK", false, "", "", ConnectFailed},
      {"", false, "", "", ConnectFailed},
      {"Bad Gateway\r\nx\r\ny", false, "", "", ConnectFailed},
  };
  // Outputs start as "stale", so every expectation proves the call overwrote them, on failure as
  // on success.
  for (const auto& c : cases) {
    Answer(c.Answer);
    QString server = "stale", teamID = "stale", error = "stale";
    int type = -1;
    EXPECT_EQ(ResolveTeam(Host(), ServerTypeVandora, false, QString::fromUtf8("Mein Team ü"),
                          server, type, teamID, error),
              c.Result)
        << c.Answer.toStdString();
    EXPECT_EQ(server, c.Server) << c.Answer.toStdString();
    EXPECT_EQ(teamID, c.TeamID) << c.Answer.toStdString();
    EXPECT_EQ(error, c.Error) << c.Answer.toStdString();
    // When a known type is asked for, the type output is set to that type whatever the answer.
    EXPECT_EQ(type, ServerTypeVandora);
  }
  // These checks see only the last case's request. The Resolve value carries the non-ASCII team
  // name unchanged, and Language stays "1" until the setting is changed below.
  EXPECT_EQ(Last().Target, "/cgi-bin/vd_sync.pl");
  EXPECT_EQ(Last().FormNames(), QStringList({"Resolve", "Language"}));
  EXPECT_EQ(Last().FormValue("Resolve"), QString::fromUtf8("Mein Team ü"));
  EXPECT_EQ(Last().FormValue("Language"), "1");

  // Setting the language to 2 changes both the Language field sent and the language of the
  // connect-failure text. The Kestrana type sends to its own path.
  Settings().Language = 2;
  Answer("");
  QString server, teamID, error;
  int type = 0;
  EXPECT_FALSE(ResolveTeam(Host(), ServerTypeKestrana, false, "t", server, type, teamID, error));
  EXPECT_EQ(error, "Keine Verbindung zum Server!");
  EXPECT_EQ(Last().Target, "/kestrana/Calvero.do");
  EXPECT_EQ(Last().FormValue("Language"), "2");
}

// With ServerTypeAny the Vandora script is asked first, and the Kestrana path only when the script
// gives no readable answer.
TEST_F(Operations, ResolveTeamOfUnknownTypeAsksVandoraFirst) {
  QString server, teamID, error;
  int type = -1;
  // A Vandora server answers the first request.
  Answer("OK\r\nvd.example\r\nV1");
  EXPECT_TRUE(ResolveTeam(Host(), ServerTypeAny, false, "team", server, type, teamID, error));
  EXPECT_EQ(type, ServerTypeVandora);
  // A readable answer from the first request ends the probe.
  EXPECT_EQ(fServer.RequestCount(), 1);

  // A "NOK" is an answer too: no second request.
  fServer.ClearRequests();
  // A NOK answer still fixes the type as Vandora and passes its second line on as the error.
  Answer("NOK\r\nNo such team");
  EXPECT_FALSE(ResolveTeam(Host(), ServerTypeAny, false, "team", server, type, teamID, error));
  EXPECT_EQ(type, ServerTypeVandora);
  EXPECT_EQ(error, "No such team");
  EXPECT_EQ(fServer.RequestCount(), 1);

  // A Kestrana server refuses the Vandora script (the HTTPS retry finds no
  // TLS on this plain server), then answers on its own path.
  fServer.ClearRequests();
  // From here the responder picks each answer by path instead of taking it from the queue. Every
  // other path gets 404.
  fServer.SetResponder([](const TRecordedRequest& r) -> std::optional<TScriptedAnswer> {
    if (r.Path == "/kestrana/Calvero.do") return TScriptedAnswer::Text("OK\r\nks.example\r\nK7");
    return TScriptedAnswer::Error(404);
  });
  EXPECT_TRUE(ResolveTeam(Host(), ServerTypeAny, false, "team", server, type, teamID, error));
  EXPECT_EQ(type, ServerTypeKestrana);
  EXPECT_EQ(server, "ks.example");
  EXPECT_EQ(teamID, "K7");
  const auto requests = fServer.Requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].Path, "/cgi-bin/vd_sync.pl");
  EXPECT_EQ(requests[1].Path, "/kestrana/Calvero.do");

  // Nobody answers: the type stays unknown.
  fServer.SetResponder([](const TRecordedRequest&) { return TScriptedAnswer::Error(500); });
  // The type output goes back to ServerTypeAny even though the previous call left it as Kestrana.
  EXPECT_FALSE(ResolveTeam(Host(), ServerTypeAny, false, "team", server, type, teamID, error));
  EXPECT_EQ(type, ServerTypeAny);
  EXPECT_EQ(error, ConnectFailed);
}

// A login answer is read as status, team ID, team name, a fourth line, user and token. Six lines
// are needed; only the team name may be empty.
TEST_F(Operations, LoginTeam) {
  struct {
    QString Answer;
    bool Result;
    QString TeamID, TeamName, User, Token, Error;
  } cases[] = {
      {"OK\r\nT1\r\nThe Team\r\nx\r\nJane\r\ntok-123", true, "T1", "The Team", "Jane", "tok-123",
       ""},
      {"OK\r\nT1\r\n\r\nx\r\nJane\r\ntok-123\r\n", true, "T1", "", "Jane", "tok-123", ""},
      {"OK\r\nT1\r\nThe Team\r\nx\r\nJane", false, "", "", "", "", ConnectFailed},
      {"OK\r\n\r\nThe Team\r\nx\r\nJane\r\ntok", false, "", "", "", "", ""},
      {"OK\r\nT1\r\nThe Team\r\n\r\nJane\r\ntok", false, "", "", "", "", ""},
      {"OK\r\nT1\r\nThe Team\r\nx\r\n\r\ntok", false, "", "", "", "", ""},
      {"OK\r\nT1\r\nThe Team\r\nx\r\nJane\r\n\r\n", false, "", "", "", "", ""},
      {"NOK\r\nWrong password", false, "", "", "", "", "Wrong password"},
      {"", false, "", "", "", "", ConnectFailed},
  };
  for (const auto& c : cases) {
    Answer(c.Answer);
    QString server, teamID, teamName, user, token, error;
    EXPECT_EQ(LoginTeam(Host(), ServerTypeVandora, false, "T1", "jane", "s3cret pw", server, teamID,
                        teamName, user, token, error),
              c.Result)
        << c.Answer.toStdString();
    // The server output is set to the host only on success.
    EXPECT_EQ(server, c.Result ? Host() : QString());
    EXPECT_EQ(teamID, c.TeamID);
    EXPECT_EQ(teamName, c.TeamName);
    EXPECT_EQ(user, c.User);
    EXPECT_EQ(token, c.Token);
    // Empty value lines fail with an empty error. Only a short or empty answer brings the
    // connect-failure text.
    EXPECT_EQ(error, c.Error) << c.Answer.toStdString();
  }
  // Fields go in this order, and the password is sent as given, space included.
  EXPECT_EQ(Last().FormNames(), QStringList({"VDID", "Username", "Password", "Language"}));
  EXPECT_EQ(Last().FormValue("Password"), "s3cret pw");
  // Neither the password nor the token can reach a log line.
  EXPECT_EQ(MaskSecrets("pw s3cret pw token tok-123"), "pw ******** token ********");
}

// After the status, each line is one profile of "|"-separated Name=Value pairs. "[PI]" in a value
// becomes "|", and an empty line still yields a profile without a Name.
TEST_F(Operations, GetProfiles) {
  struct {
    QString Answer;
    bool Result;
    QStringList Names;  // "Name" of each profile
    QString Error;
  } cases[] = {
      {"OK\r\nID=1|Name=Work|AutoLogin=p-tok-1\r\n\r\nID=3|Name=a[PI]b",
       true,
       {"Work", "", "a|b"},
       ""},
      {"OK\r\n", false, {}, "Failed to get the sync profiles!"},
      {"NOK\r\nNot allowed", false, {}, "Not allowed"},
      {"", false, {}, "Failed to get the sync profiles!"},
  };
  for (const auto& c : cases) {
    Answer(c.Answer);
    // The list starts with one profile, so the expectations show the call replaces the list rather
    // than adding to it, and leaves it empty on failure.
    TDynStringListArray profiles;
    profiles.push_back(std::make_unique<TNameValueList>());
    QString error;
    // "OK" with a line break holds no profile line and fails with the profile-specific text.
    EXPECT_EQ(GetProfiles(Host(), ServerTypeKestrana, false, "T1", "tok-9", profiles, error),
              c.Result);
    QStringList names;
    for (const auto& p : profiles) names << p->Value("Name");
    EXPECT_EQ(names, c.Names) << c.Answer.toStdString();
    EXPECT_EQ(error, c.Error);
  }
  EXPECT_EQ(Last().FormNames(),
            QStringList({"VDID", "AutoLogin", "Action", "SyncVersion", "SyncCapabilities"}));
  EXPECT_EQ(Last().FormValue("Action"), "Profiles");
  EXPECT_EQ(Last().FormValue("SyncVersion"), "1.8");
  EXPECT_EQ(Last().FormValue("SyncCapabilities"), "1");
  // Once the first answer has been read, its AutoLogin value is masked in log text.
  EXPECT_EQ(MaskSecrets("p-tok-1"), "********");

  Answer("OK\r\nx");
  TDynStringListArray profiles;
  QString error;
  // An empty token leaves the AutoLogin field out of the form, and a single profile line is
  // enough.
  EXPECT_TRUE(GetProfiles(Host(), ServerTypeKestrana, false, "T1", QString(), profiles, error));
  EXPECT_EQ(Last().FormNames(), QStringList({"VDID", "Action", "SyncVersion", "SyncCapabilities"}));
}

// The second line lists groups as "id=name" pairs split by "|", with "[EQ]" standing for "=" in a
// name. The third line is the access string. All three lines are needed, even when the answer ends
// with a line break after the second.
TEST_F(Operations, GetDefaultAccess) {
  struct {
    QString Answer;
    bool Result;
    QString Groups, Access, Error;
  } cases[] = {
      {"OK\r\n7=Sales|9=Dev[EQ]Ops\r\nR7W9", true, "7=Sales,9=Dev=Ops", "R7W9", ""},
      {"OK\r\n\r\nR", true, "", "R", ""},
      {"OK\r\n7=Sales\r\n", false, "", "", ConnectFailed},
      {"OK\r\n7=Sales", false, "", "", ConnectFailed},
      {"NOK\r\nNo rights", false, "", "", "No rights"},
  };
  for (const auto& c : cases) {
    Answer(c.Answer);
    // The groups list is created only on success; otherwise the pointer stays null.
    std::unique_ptr<TNameValueList> groups;
    QString access, error;
    EXPECT_EQ(
        GetDefaultAccess(Host(), ServerTypeVandora, false, "T1", "tok", groups, access, error),
        c.Result);
    EXPECT_EQ(groups ? groups->ToLines().join(',') : QString(), c.Groups);
    EXPECT_EQ(groups != nullptr, c.Result);
    EXPECT_EQ(access, c.Access);
    EXPECT_EQ(error, c.Error) << c.Answer.toStdString();
  }
  EXPECT_EQ(Last().FormValue("Action"), "DefaultAccess");
  EXPECT_EQ(Last().FormNames(),
            QStringList({"VDID", "AutoLogin", "Action", "SyncVersion", "SyncCapabilities"}));
}

TEST_F(Operations, ListingsSendKnownEntriesAndRecordAnswers) {
  TVandoraEntryList entries;
  // AddForCheck records an ID with its checksum. These are sent as "ID|checksum" lines in the Data
  // field, in the order added.
  entries.AddForCheck(QStringLiteral("E1"), QStringLiteral("m1"));
  entries.AddForCheck(QStringLiteral("E2"), QStringLiteral("m2"));
  Answer("OK\r\nID=E9|SynchStatus=C|Subject=new\r\nID=E1|SynchStatus=U|MD5Checksum=m1\r\n");
  QString error = "stale";
  // The true flag becomes ParticipantOnly "1", and the two date strings are sent unchanged as
  // DaysBefore and DaysAfter.
  EXPECT_TRUE(GetCalendarEntries(Host(), ServerTypeVandora, false, "T1", "tok", true, "20240101",
                                 "20241231", entries, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Last().FormNames(),
            QStringList({"VDID", "AutoLogin", "Action", "SyncVersion", "SyncCapabilities",
                         "DaysBefore", "DaysAfter", "ParticipantOnly", "Data"}));
  EXPECT_EQ(Last().FormValue("Action"), "Calendar");
  EXPECT_EQ(Last().FormValue("DaysBefore"), "20240101");
  EXPECT_EQ(Last().FormValue("DaysAfter"), "20241231");
  EXPECT_EQ(Last().FormValue("ParticipantOnly"), "1");
  EXPECT_EQ(Last().FormValue("Data"), "E1|m1\r\nE2|m2\r\n");
  // E1 keeps its place and takes status U. E2, missing from the answer, is marked X. The new E9 is
  // appended with its data fields parsed.
  ASSERT_EQ(entries.Count(), 3);
  EXPECT_EQ(entries.Get(0)->SynchStatus, "U");
  EXPECT_EQ(entries.Get(1)->SynchStatus, "X");
  EXPECT_EQ(entries.Get(2)->SynchID, "E9");
  EXPECT_EQ(entries.Get(2)->SynchData()->Value("Subject"), "new");

  // Without known entries no Data field is sent; "OK" and a line break alone is
  // an empty success.
  struct {
    const char* Action;
    std::function<bool(TVandoraEntryList&, QString&)> Call;
  } listings[] = {{"Calendar",
                   [&](TVandoraEntryList& l, QString& e) {
                     return GetCalendarEntries(Host(), ServerTypeVandora, false, "T1", "tok", false,
                                               "a", "b", l, e);
                   }},
                  {"Contacts",
                   [&](TVandoraEntryList& l, QString& e) {
                     return GetContactEntries(Host(), ServerTypeVandora, false, "T1", "tok", l, e);
                   }},
                  {"Tasks", [&](TVandoraEntryList& l, QString& e) {
                     return GetTaskEntries(Host(), ServerTypeVandora, false, "T1", "tok", l, e);
                   }}};
  // Each listing gets an empty success, a NOK with its message, and an empty answer. Unlike login
  // and resolve, the empty answer leaves an empty error.
  for (const auto& listing : listings) {
    TVandoraEntryList empty;
    Answer("OK\r\n");
    EXPECT_TRUE(listing.Call(empty, error)) << listing.Action;
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(Last().FormValue("Action"), listing.Action);
    EXPECT_FALSE(Last().FormNames().contains("Data")) << listing.Action;
    // Contacts and tasks send only the common fields. The calendar adds its range and
    // ParticipantOnly, "0" here from the false flag.
    if (QLatin1String(listing.Action) != QLatin1String("Calendar"))
      EXPECT_EQ(Last().FormNames(),
                QStringList({"VDID", "AutoLogin", "Action", "SyncVersion", "SyncCapabilities"}));
    else
      EXPECT_EQ(Last().FormValue("ParticipantOnly"), "0");

    Answer("NOK\r\nTeam locked");
    EXPECT_FALSE(listing.Call(empty, error));
    EXPECT_EQ(error, "Team locked");
    Answer("");
    EXPECT_FALSE(listing.Call(empty, error));
    // The error still held "Team locked" from the call before, so this proves the empty answer
    // clears it.
    EXPECT_EQ(error, "");
  }
  // The update flag starts false here. The NOKVER answer to the contact listing sets it and gives
  // the fixed error "Update required".
  EXPECT_FALSE(IsUpdateRequired());
  Answer("NOKVER\r\n4.7");
  EXPECT_FALSE(listings[1].Call(entries, error));
  EXPECT_EQ(error, "Update required");
  EXPECT_TRUE(IsUpdateRequired());
}

TEST_F(Operations, WritesSendTheirFieldsAndReadConfirmations) {
  const QString data = QStringLiteral("Subject=a[PI]b|Start=20240101120000000");
  struct {
    QString Answer;
    bool Result;
    QString ID, Checksum;
  } inserts[] = {
      {"OK\r\nN1\r\nsum1\r\n", true, "N1", "sum1"},
      {"OK\r\nDDDDDDDD\r\nDDDDDDDD\n", true, "DDDDDDDD", "DDDDDDDD"},
      {"OK\r\nN1\r\n", false, "", ""},
      // Cut inside its last line: the checksum may be cut too.
      {"OK\r\nN1\r\nsum1", false, "", ""},
      // Identifier and checksum go into the state list: values that could
      // break a line of it (or be refused by the server later) are refused.
      {"OK\r\nN1\r\nsum\t1", false, "", ""},
      {"OK\r\nN|1\r\nsum1", false, "", ""},
      {"OK\r\nN1\r\n\r\nmore", false, "", ""},
      {"OK\r\n\x01\r\nsum1", false, "", ""},
      {"NOK\r\nrefused\r\nx", false, "", ""},
      {"", false, "", ""},
  };
  // Every failing answer leaves both ID and checksum empty.
  for (const auto& c : inserts) {
    Answer(c.Answer);
    QString id = "stale", checksum = "stale";
    // The empty access string sends no AccessString field, while read and write access go out as
    // "3" and "0". The answer needs an ID and a checksum ending in a line break, and a bare "\n"
    // is enough.
    EXPECT_EQ(InsertEntry(Host(), ServerTypeVandora, false, "T1", "tok", "CalInsert", data, "", 3,
                          0, id, checksum),
              c.Result);
    EXPECT_EQ(id, c.ID);
    EXPECT_EQ(checksum, c.Checksum);
  }
  EXPECT_EQ(Last().FormNames(),
            QStringList({"VDID", "AutoLogin", "Action", "AccessRead", "AccessWrite", "SyncVersion",
                         "SyncCapabilities", "Data"}));
  EXPECT_EQ(Last().FormValue("Data"), data);
  EXPECT_EQ(Last().FormValue("AccessRead"), "3");
  EXPECT_EQ(Last().FormValue("AccessWrite"), "0");

  struct {
    QString Answer;
    bool Result;
    QString Checksum;
  } updates[] = {
      {"OK\r\nsum2\r\n", true, "sum2"}, {"OK\r\nsum2", false, ""}, {"OK", false, ""},
      {"NOK\r\nx", false, ""},          {"OK\r\n\r\n", false, ""}, {"OK\r\nsum|2\r\n", false, ""},
      {"OK\r\nsum\x7f\r\n", false, ""}};
  // Update reads only a checksum, under the insert rules: non-empty, ended by a line break,
  // without "|" or control characters such as DEL.
  for (const auto& c : updates) {
    Answer(c.Answer);
    QString checksum = "stale";
    // DetailID carries the entry ID and AccessString the group text, both placed before the access
    // numbers.
    EXPECT_EQ(UpdateEntry(Host(), ServerTypeVandora, false, "T1", "tok", "ConUpdate", "E5", data,
                          "G7", 1, 2, checksum),
              c.Result);
    EXPECT_EQ(checksum, c.Checksum);
  }
  EXPECT_EQ(Last().FormNames(),
            QStringList({"VDID", "AutoLogin", "Action", "DetailID", "AccessString", "AccessRead",
                         "AccessWrite", "SyncVersion", "SyncCapabilities", "Data"}));
  EXPECT_EQ(Last().FormValue("Action"), "ConUpdate");
  EXPECT_EQ(Last().FormValue("DetailID"), "E5");
  EXPECT_EQ(Last().FormValue("AccessString"), "G7");

  struct {
    QString Answer;
    bool Result;
  } deletes[] = {{"OK", true}, {"OK\r\n", true}, {"NOK\r\ngone", false}, {"", false}};
  // A delete needs only the OK status; no line break or further line is required.
  for (const auto& c : deletes) {
    Answer(c.Answer);
    EXPECT_EQ(DeleteEntry(Host(), ServerTypeVandora, false, "T1", "tok", "TaskDelete", "E5"),
              c.Result);
  }
  EXPECT_EQ(Last().FormNames(), QStringList({"VDID", "AutoLogin", "Action", "DetailID",
                                             "SyncVersion", "SyncCapabilities"}));
  EXPECT_EQ(Last().FormValue("Action"), "TaskDelete");
}

// CheckServer takes its server and protocol from the settings, not from arguments.
TEST_F(Operations, CheckServerUsesTheSettings) {
  Settings().Server = Host();
  Settings().Protocol = ProtocolHTTP;
  struct {
    QString Answer;
    int Result;
  } cases[] = {{"OK\r\nVandora 9\r\n1.8", 0},
               {"OK\r\n\r\n1.9", 1},
               {"OK\r\n1.8", 2},
               {"NOK\r\nx\r\n1.8", 2},
               {"", 2}};
  // The first two three-line OK answers give 0 and 1. A short, NOK or empty answer gives 2.
  for (const auto& c : cases) {
    Answer(c.Answer);
    EXPECT_EQ(CheckServer(), c.Result) << c.Answer.toStdString();
  }
  // The check posts a bare "Check=check" body to the Vandora script, over plain HTTP as the
  // settings ask.
  EXPECT_EQ(Last().Target, "/cgi-bin/vd_sync.pl");
  EXPECT_EQ(Last().Body, "Check=check");
  EXPECT_FALSE(Last().Secure);
}

// A fixed seed makes the megabyte of bytes the same on every run, so a failure can be repeated.
TEST_F(Operations, HostileAnswersFailCleanly) {
  QByteArray random(1 << 20, '\0');
  quint32 seed = 99;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  // Forcing the first byte to 'x' keeps the body from starting with any status word, so each call
  // below must fail.
  random[0] = 'x';  // never a status word
  fServer.SetDefaultAnswer(TScriptedAnswer::Text(random));
  QString s, id, name, user, token, error;
  int type = 0;
  EXPECT_FALSE(ResolveTeam(Host(), ServerTypeAny, false, "t", s, type, id, error));
  EXPECT_FALSE(
      LoginTeam(Host(), ServerTypeVandora, false, "t", "u", "p", s, id, name, user, token, error));
  TDynStringListArray profiles;
  EXPECT_FALSE(GetProfiles(Host(), ServerTypeKestrana, false, "t", "tok", profiles, error));
  std::unique_ptr<TNameValueList> groups;
  EXPECT_FALSE(GetDefaultAccess(Host(), ServerTypeVandora, false, "t", "tok", groups, s, error));
  TVandoraEntryList entries;
  EXPECT_FALSE(GetContactEntries(Host(), ServerTypeVandora, false, "t", "tok", entries, error));
  // The failed listing adds no entries.
  EXPECT_EQ(entries.Count(), 0);
  EXPECT_FALSE(
      InsertEntry(Host(), ServerTypeVandora, false, "t", "tok", "CalInsert", "x", "", 0, 0, id, s));
  EXPECT_EQ(CheckServer(), 2);
}

// Here the random bytes follow a valid status line and end with a line break, so parsing runs over
// them. Only the shape of what is kept is checked.
TEST_F(Operations, HostileContentAfterOkIsParsedSafely) {
  QByteArray random(1 << 20, '\0');
  quint32 seed = 7;
  for (char& c : random) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  fServer.SetDefaultAnswer(TScriptedAnswer::Text("OK\r\n" + random + "\r\n", "text/plain"));
  QString s, error;
  TDynStringListArray profiles;
  // Neither result is checked; the call must only leave no null profile in the list.
  GetProfiles(Host(), ServerTypeKestrana, false, "t", "tok", profiles, error);
  for (const auto& profile : profiles) EXPECT_TRUE(profile);
  std::unique_ptr<TNameValueList> groups;
  GetDefaultAccess(Host(), ServerTypeVandora, false, "t", "tok", groups, s, error);
  TVandoraEntryList entries;
  entries.AddForCheck("1", "A");
  // The listing must succeed because the answer begins with OK and ends with a line break. Any
  // entry it keeps must have an ID.
  ASSERT_TRUE(GetContactEntries(Host(), ServerTypeVandora, false, "t", "tok", entries, error));
  for (int i = 0; i < entries.Count(); ++i)
    EXPECT_FALSE(entries.Get(i)->SynchID.isEmpty()) << "an entry without an ID is never taken";
}
