// The synchronisation interface of the server, driven in the test process
// against a real database: logins, tokens, listings, writes, duplicates and
// the answers to bad requests.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "AnswerSpool.h"
#include "FieldCodec.h"
#include "ServerStore.h"
#include "SyncService.h"

namespace {

using TFields = std::vector<std::pair<QString, QString>>;

// Each test gets a fresh database in its own temporary directory, two teams with one user each and
// a login token per user; the helpers turn name/value pairs into a form and pass it straight to
// the service's Handle, with no network in between.
class ServiceTest : public ::testing::Test {
 protected:
  // The store is made before the service because the service is given a reference to it. A login
  // answer carries the token as its sixth line; if a login fails, value(5) is empty and the size
  // checks stop the test before any body runs.
  void SetUp() override {
    ASSERT_TRUE(fDir.isValid());
    fStore = std::make_unique<TServerStore>(fDir.filePath(QStringLiteral("server.sqlite")));
    // ResolveAndLogin shows that Resolve answers with this address when the request's host is not
    // a usable host name.
    fService =
        std::make_unique<TSyncService>(*fStore, TSyncOptions{{}, QStringLiteral("127.0.0.1:1")});
    // An empty first argument leaves the identifier to the store; the returned Ident is what every
    // request sends as VDID.
    fTeamA = fStore->AddTeam({}, QStringLiteral("Alpha")).Ident;
    fTeamB = fStore->AddTeam({}, QStringLiteral("Beta")).Ident;
    fStore->AddUser(fTeamA, QStringLiteral("alice"), QStringLiteral("pw-a"),
                    QStringLiteral("Alice Doe"), QStringLiteral("alice@example.com"));
    fStore->AddUser(fTeamB, QStringLiteral("bob"), QStringLiteral("pw-b"), {}, {});
    fTokenA = Login(fTeamA, QStringLiteral("alice"), QStringLiteral("pw-a")).Lines.value(5);
    fTokenB = Login(fTeamB, QStringLiteral("bob"), QStringLiteral("pw-b")).Lines.value(5);
    ASSERT_EQ(fTokenA.size(), 64);
    ASSERT_EQ(fTokenB.size(), 64);
  }

  // Pairs are added in the given order; AHost plays the request's Host header, which only Resolve
  // is shown to echo.
  TSyncAnswer Post(const TFields& AFields, const QString& AHost = {}) {
    TFormFields fields;
    for (const auto& [n, v] : AFields) fields.Add(n, v);
    return fService->Handle(fields, AHost);
  }

  // A login form carries neither Action nor AutoLogin; Language picks the language of the answer's
  // message, as the Resolve case with Language 2 shows.
  TSyncAnswer Login(const QString& ATeam, const QString& AUser, const QString& APassword) {
    return Post({{"VDID", ATeam}, {"Username", AUser}, {"Password", APassword}, {"Language", "1"}});
  }

  // An action with the fields every client request carries.
  TSyncAnswer Act(const QString& ATeam, const QString& AToken, const QString& AAction,
                  TFields AExtra = {}) {
    // The fixed fields come first and the extras after them. BadRequestsAreRefusedAndStoreNothing
    // shows that SyncVersion 1.7 is answered NOKVER and that a request without SyncVersion is
    // refused.
    TFields fields = {{"VDID", ATeam},
                      {"AutoLogin", AToken},
                      {"Action", AAction},
                      {"SyncVersion", "1.8"},
                      {"SyncCapabilities", "1"}};
    fields.insert(fields.end(), AExtra.begin(), AExtra.end());
    return Post(fields);
  }

  // Inserts and returns {id, checksum}.
  std::pair<QString, QString> Insert(const QString& AAction, const QString& AData,
                                     const QString& ATeam = {}, const QString& AToken = {}) {
    const TSyncAnswer a = Act(ATeam.isEmpty() ? fTeamA : ATeam, AToken.isEmpty() ? fTokenA : AToken,
                              AAction, {{"Data", AData}});
    EXPECT_EQ(a.Status(), QStringLiteral("OK")) << a.Text().toStdString();
    return {a.Lines.value(1), a.Lines.value(2)};
  }

  // The answer lines of a listing, parsed, by entry identifier.
  std::map<QString, std::unique_ptr<TNameValueList>> List(const QString& AAction,
                                                          TFields AExtra = {},
                                                          const QString& ATeam = {},
                                                          const QString& AToken = {}) {
    const TSyncAnswer a =
        Act(ATeam.isEmpty() ? fTeamA : ATeam, AToken.isEmpty() ? fTokenA : AToken, AAction, AExtra);
    EXPECT_EQ(a.Status(), QStringLiteral("OK")) << a.Text().toStdString();
    std::map<QString, std::unique_ptr<TNameValueList>> entries;
    for (int i = 1; i < a.Lines.size(); ++i) {
      auto entry = ParseEntry(a.Lines[i]);
      const QString id = entry->Value(QStringLiteral("ID"));
      EXPECT_FALSE(entries.count(id)) << "answered twice: " << id.toStdString();
      entries[id] = std::move(entry);
    }
    return entries;
  }

  // The tests below read U as unchanged, C as changed or new to the client and D as deleted or
  // unknown; "absent" means the entry was not answered at all.
  static QString Status(const std::map<QString, std::unique_ptr<TNameValueList>>& AEntries,
                        const QString& AId) {
    auto it = AEntries.find(AId);
    return it == AEntries.end() ? QStringLiteral("absent")
                                : it->second->Value(QStringLiteral("SynchStatus"));
  }

  // Members are destroyed in reverse order, so the service goes before the store it references and
  // the database goes before its directory is removed.
  QTemporaryDir fDir;
  std::unique_ptr<TServerStore> fStore;
  std::unique_ptr<TSyncService> fService;
  QString fTeamA, fTeamB, fTokenA, fTokenB;
};

TEST_F(ServiceTest, ResolveAndLogin) {
  // Resolve finds a team by name regardless of letter case and surrounding spaces, and answers
  // with the host the request came to.
  for (const char* typed : {"Alpha", "alpha", " ALPHA "}) {
    const TSyncAnswer a =
        Post({{"Resolve", typed}, {"Language", "1"}}, QStringLiteral("sync.example.com:8443"));
    EXPECT_EQ(a.Lines, QStringList({"OK", "sync.example.com:8443", fTeamA})) << typed;
  }
  // Resolving by identifier works too: the third line is team B's identifier.
  EXPECT_EQ(Post({{"Resolve", fTeamB}}, QStringLiteral("host")).Lines.value(2), fTeamB);
  // A Host header that is not a host name is not echoed.
  EXPECT_EQ(Post({{"Resolve", "Alpha"}}, QStringLiteral("evil\r\nline")).Lines.value(1),
            QStringLiteral("127.0.0.1:1"));
  // With Language 2 the message comes back in German.
  EXPECT_EQ(Post({{"Resolve", "Gamma"}, {"Language", "2"}}).Lines,
            QStringList({"NOK", "Team nicht gefunden"}));

  // The user name is matched regardless of case; the fourth and fifth lines give the full name and
  // the stored name, "alice", not the "ALICE" that was typed.
  const TSyncAnswer ok = Login(fTeamA, QStringLiteral("ALICE"), QStringLiteral("pw-a"));
  // Six lines: OK, team identifier, team name, full name, user name and token.
  ASSERT_EQ(ok.Lines.size(), 6);
  EXPECT_EQ(ok.Lines.mid(0, 5), QStringList({"OK", fTeamA, "Alpha", "Alice Doe", "alice"}));
  // fTokenA came from the login in SetUp, so this shows a second login does not reuse it. The
  // cases below all get the same message, so the answer never tells which of team, user or
  // password was wrong.
  EXPECT_NE(ok.Lines[5], fTokenA) << "every login gets a new token";
  // Wrong password, unknown user, a user of another team, unknown team: one answer.
  for (const auto& [team, user, password] :
       {std::tuple{fTeamA, "alice", "pw-b"}, std::tuple{fTeamA, "carol", "pw-a"},
        std::tuple{fTeamA, "bob", "pw-b"}, std::tuple{QStringLiteral("999"), "alice", "pw-a"},
        std::tuple{fTeamA, "alice", ""}})
    EXPECT_EQ(Login(team, QString::fromLatin1(user), QString::fromLatin1(password)).Lines,
              QStringList({"NOK", "Wrong team, user name or password"}))
        << user << " " << password;
  // Check needs no login and answers with a product line and the sync version.
  EXPECT_EQ(Post({{"Check", "check"}}).Lines,
            QStringList({"OK", "Vandora reference server", "1.8"}));
}

TEST_F(ServiceTest, ListingAnswersUnchangedChangedDeletedAndNew) {
  // Four tasks: the client will send id1 as it is, id2 with its old checksum, and id3 after it was
  // deleted; id4 is never sent.
  const auto [id1, sum1] = Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=one"));
  const auto [id2, sum2] = Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=two"));
  const auto [id3, sum3] = Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=three"));
  const auto [id4, sum4] = Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=four"));
  // A successful delete is answered with OK and nothing else.
  EXPECT_EQ(Act(fTeamA, fTokenA, QStringLiteral("TaskDelete"), {{"DetailID", id3}}).Lines,
            QStringList{"OK"});
  const TSyncAnswer updated = Act(fTeamA, fTokenA, QStringLiteral("TaskUpdate"),
                                  {{"DetailID", id2}, {"Data", "Title=two, changed"}});
  ASSERT_EQ(updated.Status(), QStringLiteral("OK"));
  EXPECT_NE(updated.Lines.value(1), sum2);

  // Data is one "id|checksum" line per entry the client holds, each ended by CR LF. Six answers
  // are expected: id1 to id4, plus 999999 and not-a-number, which exist nowhere and so are
  // answered as deleted.
  const QString data = id1 + "|" + sum1 + "\r\n" + id2 + "|" + sum2 + "\r\n" + id3 + "|" + sum3 +
                       "\r\n999999|ABC\r\nnot-a-number|x\r\n";
  const auto entries = List(QStringLiteral("Tasks"), {{"Data", data}});
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_EQ(Status(entries, id1), "U");
  EXPECT_EQ(entries.at(id1)->Value("MD5Checksum"), sum1);
  // ID, SynchStatus and MD5Checksum make the three fields of an unchanged entry.
  EXPECT_EQ(entries.at(id1)->Count(), 3) << "an unchanged entry carries no fields";
  EXPECT_EQ(Status(entries, id2), "C");
  EXPECT_EQ(entries.at(id2)->Value("Title"), "two, changed");
  EXPECT_EQ(entries.at(id2)->Value("MD5Checksum"), updated.Lines.value(1));
  EXPECT_EQ(Status(entries, id3), "D");
  EXPECT_EQ(Status(entries, "999999"), "D");
  EXPECT_EQ(Status(entries, "not-a-number"), "D");
  EXPECT_EQ(Status(entries, id4), "C") << "new to the client";
  EXPECT_EQ(entries.at(id4)->Value("MD5Checksum"), sum4);

  // Deleting twice is fine; updating a deleted entry is not.
  EXPECT_EQ(Act(fTeamA, fTokenA, QStringLiteral("TaskDelete"), {{"DetailID", id3}}).Status(), "OK");
  // Once an entry is deleted, an update of it is answered as if the entry did not exist.
  EXPECT_EQ(
      Act(fTeamA, fTokenA, QStringLiteral("TaskUpdate"), {{"DetailID", id3}, {"Data", "Title=x"}})
          .Lines,
      QStringList({"NOK", "The entry does not exist"}));
}

// The exact answer: the entries the client sent in its order (also a number
// written with a leading zero, which names the same entry under its own text),
// then the entries new to it in the order of their ids. An entry read whole is
// answered with the line a listing without Data gives it.
TEST_F(ServiceTest, ListingLinesFollowTheClientsOrder) {
  // Six tasks a to f. The contact and the task of team B must not appear in team A's task listing;
  // c is deleted and b updated below.
  std::vector<std::pair<QString, QString>> t;
  for (const char* title : {"a", "b", "c", "d", "e", "f"})
    t.push_back(Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=") + title));
  Insert(QStringLiteral("ConInsert"), QStringLiteral("LastName=other kind"));
  Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=other team"), fTeamB, fTokenB);
  ASSERT_EQ(Act(fTeamA, fTokenA, QStringLiteral("TaskDelete"), {{"DetailID", t[2].first}}).Status(),
            QStringLiteral("OK"));
  ASSERT_EQ(Act(fTeamA, fTokenA, QStringLiteral("TaskUpdate"),
                {{"DetailID", t[1].first}, {"Data", "Title=b2"}})
                .Status(),
            QStringLiteral("OK"));
  // Without Data the listing answers every live task of the team as new: OK plus a, b, d, e and f,
  // with c, the contact and B's task all left out.
  const QStringList whole = Act(fTeamA, fTokenA, QStringLiteral("Tasks")).Lines;
  ASSERT_EQ(whole.size(), 6);  // OK and a, b, d, e, f
  // The trailing '|' in the prefix keeps an identifier such as 1 from matching the line of 12.
  const auto wholeLine = [&](const QString& AId) {
    for (const QString& line : whole)
      if (line.startsWith(QStringLiteral("ID=") + AId + QLatin1Char('|'))) return line;
    return QString();
  };
  const auto unchanged = [&](const QString& AId, const QString& ASum) {
    return QStringLiteral("ID=") + AId + QStringLiteral("|SynchStatus=U|MD5Checksum=") + ASum;
  };
  // Trace: d with its checksum gives U; b with its old checksum gives its whole line; "0" plus a's
  // id gives U under the text "0…"; a itself, being different text, gives U again; deleted c and
  // both unknown ids give D; e with an empty checksum gives its whole line; d again with "again"
  // is a repetition and is skipped; f was never sent and closes the answer.
  const QString data = t[3].first + "|" + t[3].second + "\r\n" + t[1].first + "|" + t[1].second +
                       "\r\n0" + t[0].first + "|" + t[0].second + "\r\n" + t[0].first + "|" +
                       t[0].second + "\r\n" + t[2].first + "|" + t[2].second +
                       "\r\n999999|x\r\nnot[a]number|x\r\n" + t[4].first + "|\r\n" + t[3].first +
                       "|again\r\n";
  // The '[' of the unknown identifier comes back as [ESC], the same escaping that shows '=' as
  // [EQ] elsewhere.
  const QStringList expected = {QStringLiteral("OK"),
                                unchanged(t[3].first, t[3].second),
                                wholeLine(t[1].first),
                                unchanged("0" + t[0].first, t[0].second),
                                unchanged(t[0].first, t[0].second),
                                "ID=" + t[2].first + "|SynchStatus=D",
                                QStringLiteral("ID=999999|SynchStatus=D"),
                                QStringLiteral("ID=not[ESC]a]number|SynchStatus=D"),
                                wholeLine(t[4].first),
                                wholeLine(t[5].first)};
  // The whole line list is compared, so both order and count count here.
  EXPECT_EQ(Act(fTeamA, fTokenA, QStringLiteral("Tasks"), {{"Data", data}}).Lines, expected);
}

// A repeated identifier is answered once, at its first place, wherever the
// repetition comes: in an ascending run or after the order broke.
TEST_F(ServiceTest, RepeatedIdentifiersAreAnsweredOnce) {
  // Three tasks, each sent below with its right checksum (U) or, when repeated, with a wrong one.
  std::vector<std::pair<QString, QString>> t;
  for (const char* title : {"a", "b", "c"})
    t.push_back(Insert(QStringLiteral("TaskInsert"), QStringLiteral("Title=") + title));
  const auto unchanged = [&](int AIndex) {
    return QStringLiteral("ID=") + t[AIndex].first + QStringLiteral("|SynchStatus=U|MD5Checksum=") +
           t[AIndex].second;
  };
  // Trace of the last case: 2 and -3 name entry 2 twice, then 0, -1 (entry 0 again) and 1; only
  // the first places are answered, giving 2, 0, 1, all U, because the repeats with a wrong
  // checksum are dropped.
  struct TCase {
    std::vector<int> Sent;  // -(i + 1): entry i again, with another checksum
    std::vector<int> Answered;
  } cases[] = {
      {{0, 1, -2, 2}, {0, 1, 2}},
      {{0, 1, 2, -1}, {0, 1, 2}},
      {{1, 0, 2, -2, -1}, {1, 0, 2}},
      {{2, -3, 0, -1, 1}, {2, 0, 1}},
  };
  for (const TCase& c : cases) {
    QString data;
    for (const int i : c.Sent)
      data += i >= 0 ? t[i].first + "|" + t[i].second + "\r\n" : t[-i - 1].first + "|other\r\n";
    QStringList expected = {QStringLiteral("OK")};
    for (const int i : c.Answered) expected << unchanged(i);
    EXPECT_EQ(Act(fTeamA, fTokenA, QStringLiteral("Tasks"), {{"Data", data}}).Lines, expected)
        << data.toStdString();
  }
}

// Each place of a line, after every kind of character: a control character
// refuses the listing, any other character is part of the checksum.
TEST_F(ServiceTest, ControlCharactersAnywhereInAKnownEntryAreRefused) {
  // The test places zero to eight U+FFFF characters before the character under test, so it sits at
  // every place of the checksum. Only values below 0x20 (tab, 0x1F, NUL) refuse the listing; DEL
  // 0x7F and wide characters are accepted. Team A holds no entries here, so ids 1 and 2 are both
  // answered D.
  for (int place = 0; place < 9; ++place) {
    for (const char16_t c :
         {u'\t', u'\x1F', u'\0', u' ', u'\x7F', u'\x120', u'\x8000', u'\xFFE0'}) {
      const QString data = QStringLiteral("1|") + QString(place, QChar(0xFFFF)) + QChar(c) +
                           QStringLiteral("yz\r\n2|a\r\n");
      const QStringList lines =
          Act(fTeamA, fTokenA, QStringLiteral("Tasks"), {{"Data", data}}).Lines;
      if (c < 0x20)
        EXPECT_EQ(lines, QStringList({"NOK", "Invalid line 1 in Data"})) << place << " " << int(c);
      else
        EXPECT_EQ(lines, QStringList({"OK", "ID=1|SynchStatus=D", "ID=2|SynchStatus=D"}))
            << place << " " << int(c);
    }
  }
}

TEST_F(ServiceTest, FieldsTravelUnchanged) {
  // Unknown names, escapes of every kind, a nested changed occurrence.
  TNameValueList sub;
  // The '|', '=' and '[' must survive escaping inside a nested entry.
  sub.SetValue(QStringLiteral("Title"), QStringLiteral("moved|=["));
  sub.SetValue(QStringLiteral("StartDateTime"), QStringLiteral("202603121400"));
  TNameValueList changed;
  // The nested entry is stored under a date-like name, one field inside another.
  changed.SetValue(QStringLiteral("20260312"), BuildEntry(sub));
  TNameValueList fields;
  // A tab, a CR LF, the literal text "[EQ]" and a non-ASCII letter must all come back as they were
  // sent; the literal [EQ] must not turn into '='.
  fields.SetValue(QStringLiteral("Title"),
                  QStringLiteral("Tab\there, CRLF\r\nthere, [EQ] literal, ü"));
  fields.SetValue(QStringLiteral("StartDateTime"), QStringLiteral("202603051400"));
  fields.SetValue(QStringLiteral("RecurrenceType"), QStringLiteral("W"));
  fields.SetValue(QStringLiteral("RecurrenceChanged"), BuildEntry(changed));
  // A name the service has no use for must still be stored and answered.
  fields.SetValue(QStringLiteral("FutureField"), QStringLiteral("kept"));
  const auto [id, sum] = Insert(QStringLiteral("CalInsert"), BuildEntry(fields));
  const auto entries = List(QStringLiteral("Calendar"));
  ASSERT_EQ(Status(entries, id), "C");
  const TNameValueList& got = *entries.at(id);
  // Every field sent is compared with what the listing gives back.
  for (const auto& pair : fields.Items())
    EXPECT_EQ(got.Value(pair.Name), pair.Value) << pair.Name.toStdString();
  // The nested value is parsed twice, once per level, to reach the inner Title.
  const auto inner = ParseEntry(ParseEntry(got.Value("RecurrenceChanged"))->Value("20260312"));
  EXPECT_EQ(inner->Value("Title"), "moved|=[");
  // Contacts say that every field is kept.
  const auto [cid, csum] =
      Insert(QStringLiteral("ConInsert"), QStringLiteral("FirstName=Ann|Sensitivity=0"));
  EXPECT_EQ(List(QStringLiteral("Contacts")).at(cid)->Value("Capabilities"), "1");
}

// The window fields carry dates in yyyyMMdd form; start and end times may be given with or without
// hour and minute.
TEST_F(ServiceTest, CalendarWindowAndParticipants) {
  auto cal = [&](const QString& AData) { return Insert(QStringLiteral("CalInsert"), AData).first; };
  // Against the window of March 2026: inside lies in it; before and after lie outside; spanning
  // overlaps its start; the weekly series runs into it; and the yearly series has no end date. The
  // four that reach the window are expected as C.
  const QString inside = cal("Title=in|StartDateTime=202603101000|EndDateTime=202603101100");
  const QString before = cal("Title=before|StartDateTime=202602010900|EndDateTime=202602011000");
  const QString after = cal("Title=after|StartDateTime=20260501|EndDateTime=20260501");
  const QString spanning = cal("Title=span|StartDateTime=20260201|EndDateTime=20260305");
  const QString series =
      cal("Title=weekly|StartDateTime=202601051000|EndDateTime=202601051100|"
          "RecurrenceType=W|RecurrenceStartDate=20260105|RecurrenceEndDate=20260310");
  const QString endless =
      cal("Title=yearly|StartDateTime=20200101|EndDateTime=20200101|RecurrenceType=Y");
  // Carol's appointment, with Alice among the participants by address only.
  fStore->AddUser(fTeamA, QStringLiteral("carol"), QStringLiteral("pw-c"),
                  QStringLiteral("Carol Poe"), QStringLiteral("carol@example.com"));
  const QString carolToken =
      Login(fTeamA, QStringLiteral("carol"), QStringLiteral("pw-c")).Lines.value(5);
  // EscapeField makes the participant list a single field value. The address is written in
  // capitals, yet Alice still counts as a participant below, so addresses are matched regardless
  // of case.
  const QString invited = Insert(QStringLiteral("CalInsert"),
                                 "Title=invite|StartDateTime=202603111000|Participants=" +
                                     EscapeField("Someone=ALICE@example.com|Other=o@x.org"),
                                 fTeamA, carolToken)
                              .first;
  // ParticipantOnly must stay the third pair, since onlyMine[2] is changed below.
  const TFields window = {
      {"DaysBefore", "20260301"}, {"DaysAfter", "20260331"}, {"ParticipantOnly", "0"}};
  auto entries = List(QStringLiteral("Calendar"), window);
  EXPECT_EQ(Status(entries, inside), "C");
  EXPECT_EQ(Status(entries, before), "absent");
  EXPECT_EQ(Status(entries, after), "absent");
  EXPECT_EQ(Status(entries, spanning), "C");
  EXPECT_EQ(Status(entries, series), "C");
  EXPECT_EQ(Status(entries, endless), "C");
  // A known entry is answered whatever the window.
  entries = List(QStringLiteral("Calendar"),
                 {{"DaysBefore", "20260301"}, {"DaysAfter", "20260331"}, {"Data", before + "|x"}});
  EXPECT_EQ(Status(entries, before), "C");

  // ParticipantOnly: Bob (team A's second user) sees only what he takes part in or created.
  fStore->AddUser(fTeamA, QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob Roe"),
                  QStringLiteral("bob@example.com"));
  // This bob belongs to team A; team B's user of the same name does not clash with him.
  const QString bobToken =
      Login(fTeamA, QStringLiteral("bob"), QStringLiteral("pw")).Lines.value(5);
  // "bob roe" with an empty value names Bob by his full name, regardless of case, and makes him a
  // participant.
  const QString byName =
      Insert(QStringLiteral("CalInsert"),
             "Title=by name|StartDateTime=202603121000|Participants=" + EscapeField("bob roe="),
             fTeamA, fTokenA)
          .first;
  const QString own =
      Insert(QStringLiteral("CalInsert"), "Title=own|StartDateTime=202603131000", fTeamA, bobToken)
          .first;
  TFields onlyMine = window;
  onlyMine[2].second = "1";
  // Bob sees the entry that names him and the one he created; Carol's invitation to Alice and
  // Alice's own entry are left out.
  entries = List(QStringLiteral("Calendar"), onlyMine, fTeamA, bobToken);
  EXPECT_EQ(Status(entries, byName), "C");
  EXPECT_EQ(Status(entries, own), "C");
  EXPECT_EQ(Status(entries, invited), "absent");
  EXPECT_EQ(Status(entries, inside), "absent");
  // Alice gets the invitation through her address, but not Bob's own entry.
  entries = List(QStringLiteral("Calendar"), onlyMine);  // Alice
  EXPECT_EQ(Status(entries, invited), "C");
  EXPECT_EQ(Status(entries, own), "absent");
}

TEST_F(ServiceTest, DuplicatesAreRefusedWithTheMarker) {
  // A duplicate is answered OK with this marker instead of an identifier and checksum.
  const QStringList marker = {"OK", "DDDDDDDD", "DDDDDDDD"};
  const QString appt = QStringLiteral("UID=abc-1|Title=a|StartDateTime=202603051400");
  const auto [id, sum] = Insert(QStringLiteral("CalInsert"), appt);
  // The same UID in the same team is a duplicate even when the other fields differ.
  EXPECT_EQ(Act(fTeamA, fTokenA, "CalInsert", {{"Data", appt + "|Title=other"}}).Lines, marker);
  // Another team may hold the same UID.
  const TSyncAnswer other = Act(fTeamB, fTokenB, "CalInsert", {{"Data", appt}});
  EXPECT_EQ(other.Status(), "OK");
  EXPECT_NE(other.Lines.value(1), "DDDDDDDD");
  // After the delete the UID is free again.
  Act(fTeamA, fTokenA, "CalDelete", {{"DetailID", id}});
  EXPECT_NE(Act(fTeamA, fTokenA, "CalInsert", {{"Data", appt}}).Lines.value(1), "DDDDDDDD");

  // Per the table, contacts with the same first and last name, regardless of case, are duplicates
  // when their email or their company matches regardless of case. They are not duplicates when
  // these differ, when only the new contact has an email, or when neither contact has a name.
  struct TCase {
    const char* Existing;
    const char* New;
    bool Duplicate;
  } contacts[] = {
      {"FirstName=Ann|LastName=Lee|EMail=ann@x.org",
       "FirstName=ann|LastName=LEE|EMail=ANN@x.org|Company=Z", true},
      {"FirstName=Ann|LastName=Lee|EMail=ann@x.org", "FirstName=Ann|LastName=Lee|EMail=other@x.org",
       false},
      {"FirstName=Ann|LastName=Lee|Company=Acme", "FirstName=Ann|LastName=Lee|Company=acme", true},
      {"FirstName=Ann|LastName=Lee|Company=Acme", "FirstName=Ann|LastName=Lee|Company=Other",
       false},
      {"FirstName=Ann|LastName=Lee", "FirstName=Ann|LastName=Lee|EMail=ann@x.org", false},
      {"Remark=nobody", "Remark=nobody", false},
  };
  int number = 0;
  for (const TCase& c : contacts) {
    // A fresh team per case, so that earlier cases leave nothing behind.
    const TTeam team = fStore->AddTeam({}, QStringLiteral("Contacts %1").arg(++number));
    fStore->AddUser(team.Ident, "u", "p", {}, {});
    const QString token = Login(team.Ident, "u", "p").Lines.value(5);
    ASSERT_NE(Insert("ConInsert", QString::fromLatin1(c.Existing), team.Ident, token).first,
              "DDDDDDDD");
    // The answer is compared with the marker and the result with the case's expected flag.
    EXPECT_EQ(
        Act(team.Ident, token, "ConInsert", {{"Data", QString::fromLatin1(c.New)}}).Lines == marker,
        c.Duplicate)
        << c.Existing << " / " << c.New;
  }
}

TEST_F(ServiceTest, TokensOnlyReachTheirOwnTeam) {
  const auto [idB, sumB] = Insert("TaskInsert", "Title=secret of B", fTeamB, fTokenB);
  const QStringList denied = {"NOK", "Access denied: please log in to the team again"};
  // Team A's token naming team B, a token with one digit changed, none at all.
  QString forged = fTokenB;
  forged[40] = forged[40] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  // All four pairs are refused with the same message whatever the action, even DefaultAccess,
  // which writes nothing.
  for (const auto& [team, token] : {std::pair{fTeamB, fTokenA}, std::pair{fTeamB, forged},
                                    std::pair{fTeamB, QString()}, std::pair{QString(), fTokenB}})
    for (const char* action : {"Tasks", "TaskInsert", "DefaultAccess"})
      EXPECT_EQ(Act(team, token, action, {{"Data", "Title=x"}}).Lines, denied) << action;
  // With its own team named, A's token cannot reach B's entry either.
  const auto entries = List("Tasks", {{"Data", idB + "|" + sumB}});
  // To team A, B's entry looks deleted, and no field of it is answered.
  EXPECT_EQ(Status(entries, idB), "D");
  EXPECT_EQ(
      Act(fTeamA, fTokenA, "TaskUpdate", {{"DetailID", idB}, {"Data", "Title=stolen"}}).Status(),
      "NOK");
  EXPECT_EQ(Act(fTeamA, fTokenA, "TaskDelete", {{"DetailID", idB}}).Status(), "NOK");
  EXPECT_EQ(Act(fTeamA, fTokenA, "CalDelete", {{"DetailID", idB}}).Status(), "NOK");
  // B's own listing still has the entry with its original checksum, so the refused update and
  // deletes changed nothing.
  const auto mine = List("Tasks", {{"Data", idB + "|" + sumB}}, fTeamB, fTokenB);
  EXPECT_EQ(Status(mine, idB), "U") << "B's entry is untouched";
}

TEST_F(ServiceTest, ProfilesIssueTokensForTheirKinds) {
  // With calendar and tasks turned off, the profile leaves only contacts.
  TProfile contactsOnly;
  contactsOnly.Ident = QStringLiteral("P1");
  contactsOnly.Name = QStringLiteral("Contacts | only");
  contactsOnly.SyncCalendar = contactsOnly.SyncTasks = false;
  fStore->AddProfile(fTeamA, contactsOnly);
  const TSyncAnswer first = Act(fTeamA, fTokenA, "Profiles");
  // One profile gives OK plus one entry line, carrying its identifier, name, flags and a token.
  ASSERT_EQ(first.Lines.size(), 2);
  const auto profile = ParseEntry(first.Lines[1]);
  EXPECT_EQ(profile->Value("ID"), "P1");
  // The '|' in the name comes back after escaping and parsing.
  EXPECT_EQ(profile->Value("Name"), "Contacts | only");
  EXPECT_EQ(profile->Value("SyncCalendar"), "0");
  // Flags are answered as 0 for off and -1 for on.
  EXPECT_EQ(profile->Value("SyncContacts"), "-1");
  const QString profileToken = profile->Value("AutoLogin");
  // The profile's token may list contacts but not the calendar, and only in its own team.
  EXPECT_EQ(Act(fTeamA, profileToken, "Contacts").Status(), "OK");
  EXPECT_EQ(Act(fTeamA, profileToken, "Calendar").Status(), "NOK");
  EXPECT_EQ(Act(fTeamB, profileToken, "Contacts").Status(), "NOK");
  // Asking again replaces the profile's token of this login.
  const QString second =
      ParseEntry(Act(fTeamA, fTokenA, "Profiles").Lines.value(1))->Value("AutoLogin");
  EXPECT_EQ(Act(fTeamA, second, "Contacts").Status(), "OK");
  EXPECT_EQ(Act(fTeamA, profileToken, "Contacts").Status(), "NOK");
}

TEST_F(ServiceTest, DefaultAccess) {
  // With no groups the request is refused.
  EXPECT_EQ(Act(fTeamA, fTokenA, "DefaultAccess").Lines,
            QStringList({"NOK", "The team has no groups"}));
  fStore->AddGroup(fTeamA, "7", "Staff");
  fStore->AddGroup(fTeamA, "9", "Board = top");
  EXPECT_EQ(Act(fTeamA, fTokenA, "DefaultAccess").Lines,
            QStringList({"OK", "7=Staff|9=Board [EQ] top", "7=11,9=11"}));
  fStore->SetDefaultAccess(fTeamA, "7=10,9=00");
  EXPECT_EQ(Act(fTeamA, fTokenA, "DefaultAccess").Lines.value(2), "7=10,9=00");
  // A digit 2 in an access value is refused by the store with ECalveroError.
  EXPECT_THROW(fStore->SetDefaultAccess(fTeamA, "7=12"), ECalveroError);
}

TEST_F(ServiceTest, BadRequestsAreRefusedAndStoreNothing) {
  // The only task. The final listing checks that no refused request stored anything beside it.
  const QString id = Insert("TaskInsert", "Title=keep").first;
  struct TCase {
    const char* Action;
    TFields Extra;
    const char* Message;
  } cases[] = {
      {"Explode", {}, "Unknown action"},
      {"Tasks", {{"Data", "12345\r\n"}}, "Invalid line 1 in Data"},
      {"Tasks", {{"Data", "1|a\r\n|b\r\n"}}, "Invalid line 2 in Data"},
      {"Tasks", {{"Data", "1|a\r\n\r\n2|b\tc\r\n"}}, "Invalid line 3 in Data"},
      {"Tasks", {{"Data", "1|a\rb"}}, "Invalid line 1 in Data"},
      {"Tasks", {{"Data", "1|a\r\r\n"}}, "Invalid line 1 in Data"},
      {"Calendar", {{"DaysBefore", "2026-03-01"}}, "Invalid calendar window"},
      {"Calendar", {{"ParticipantOnly", "yes"}}, "Invalid value of ParticipantOnly"},
      {"TaskInsert", {}, "The entry has no data"},
      {"TaskInsert", {{"Data", "Title=a\r\nb"}}, "The entry data must be one line"},
      {"TaskInsert", {{"Data", "DueDate=20261332"}}, "Invalid date in field DueDate"},
      {"TaskInsert", {{"Data", "Title=a"}, {"AccessString", "7=1"}}, "Invalid access string"},
      {"TaskInsert", {{"Data", "Title=a"}, {"AccessRead", "x"}}, "Invalid value of AccessRead"},
      {"CalInsert", {{"Data", "Title=no start"}}, "The appointment has no start"},
      {"TaskUpdate", {{"DetailID", "-1"}, {"Data", "Title=a"}}, "Invalid entry identifier"},
      {"TaskUpdate", {{"DetailID", "99999"}, {"Data", "Title=a"}}, "The entry does not exist"},
      {"TaskDelete", {{"DetailID", "1 OR 1=1"}}, "Invalid entry identifier"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Act(fTeamA, fTokenA, c.Action, c.Extra).Lines, QStringList({"NOK", c.Message}))
        << c.Action;
  // SyncVersion 1.7 is answered with its own status, NOKVER, while a request with no SyncVersion
  // gets plain NOK.
  const TSyncAnswer old =
      Post({{"VDID", fTeamA}, {"AutoLogin", fTokenA}, {"Action", "Tasks"}, {"SyncVersion", "1.7"}});
  EXPECT_EQ(old.Status(), "NOKVER");
  EXPECT_EQ(
      Post(
          {{"VDID", fTeamA}, {"AutoLogin", fTokenA}, {"Action", "TaskInsert"}, {"Data", "Title=x"}})
          .Status(),
      "NOK");
  // A form with neither Resolve, Check, a login nor an action is an unknown request.
  EXPECT_EQ(Post({{"Nothing", "here"}}).Lines, QStringList({"NOK", "Unknown request"}));
  const auto entries = List("Tasks");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Status(entries, id), "C");
}

}  // namespace

namespace {

// Gives an empty array when the file cannot be opened, for example when no -wal file exists.
QByteArray FileBytes(const QString& AName) {
  QFile file(AName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test searches the database file and its write-ahead log, where recent writes may still sit,
// for the plain password, the whole token and the token from its seventeenth character on.
TEST_F(ServiceTest, SecretsAreStoredOnlyAsHashes) {
  const QString password = QStringLiteral("correct horse battery");
  fStore->AddUser(fTeamA, QStringLiteral("carol"), password, {}, {});
  const QString token = Login(fTeamA, QStringLiteral("carol"), password).Lines.value(5);
  ASSERT_EQ(token.size(), 64);
  const QString base = fDir.filePath(QStringLiteral("server.sqlite"));
  const QByteArray stored = FileBytes(base) + FileBytes(base + QStringLiteral("-wal"));
  ASSERT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(password.toUtf8()));
  EXPECT_FALSE(stored.contains(token.toUtf8()));
  EXPECT_FALSE(stored.contains(token.mid(16).toUtf8())) << "the secret half of the token";
}

// A spool holds each line as its UTF-8 and CR LF, in memory and in its file
// alike (also a lone surrogate, which the encoding replaces), whether the line
// came as text or as UTF-8.
TEST(AnswerSpool, HoldsTheUtf8OfItsLines) {
  // The lines are plain ASCII, an empty line, a line made from UTF-8 bytes, and two lines with an
  // unpaired surrogate, one leading and one trailing.
  const QString lines[] = {QStringLiteral("ID=1|SynchStatus=U"), QString(),
                           QString::fromUtf8("Title=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC"),
                           QString(QChar(0xD800)) + QStringLiteral("x"),
                           QStringLiteral("end") + QChar(0xDC00)};
  // 1 << 20 is 1048576 bytes, far above all that is written; 30 is passed early, since the first
  // line alone is 18 bytes plus CR LF, twice 40 bytes.
  for (const qint64 limit : {qint64(1) << 20, qint64(30)}) {
    SCOPED_TRACE(limit);
    TAnswerSpool spool(limit);
    QByteArray expected;
    for (const QString& line : lines) {
      // Each line goes in twice, once as text and once as bytes, and expected is built the same
      // way.
      spool.Line(line);
      spool.Utf8Line(line.toUtf8());
      expected += line.toUtf8() + "\r\n" + line.toUtf8() + "\r\n";
    }
    EXPECT_EQ(spool.Size(), expected.size());
    EXPECT_EQ(spool.Read(0, spool.Size()), expected);
    // Read takes an offset and a length, here the bytes from 5 to 34.
    EXPECT_EQ(spool.Read(5, 30), expected.mid(5, 30));
  }
}

TEST(ServerStore, KeepsDataAcrossOpeningsAndRefusesANewerSchema) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("server.sqlite"));
  {
    // The braces close each store before the file is opened again.
    TServerStore store(name);
    store.AddTeam(QStringLiteral("T1"), QStringLiteral("Kept"));
  }
  {
    TServerStore store(name);
    ASSERT_TRUE(store.FindTeam(QStringLiteral("T1")));
    EXPECT_EQ(store.FindTeam(QStringLiteral("T1"))->Name, QStringLiteral("Kept"));
    // A second connection reads and raises user_version while the store still holds the file open.
    TSqlConnection connection(name);
    EXPECT_EQ(connection.UserVersion(), CurrentSchemaVersion());
    connection.Exec("PRAGMA user_version=" + std::to_string(CurrentSchemaVersion() + 1));
  }
  // The schema version now lies one above what this code knows, so opening the store fails.
  EXPECT_THROW(TServerStore store(name), EDatabaseError);
}

// A file with the entry index of the first schema (made by an older server)
// has the index of live checksums instead after its next opening, its data
// untouched.
TEST(ServerStore, AnOlderFileGetsTheIndexOfLiveChecksums) {
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("server.sqlite"));
  // Lists the names of the indexes on the entries table, sorted, and resets the statement before
  // its connection closes.
  const auto entryIndexes = [&] {
    TSqlConnection connection(name);
    TSqlStatement& st = connection.Prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'entries' "
        "ORDER BY name");
    QStringList names;
    while (st.Step()) names << st.Text(0);
    st.Reset();
    return names;
  };
  {
    TServerStore store(name);
    store.AddTeam(QStringLiteral("T1"), QStringLiteral("Kept"));
  }
  const QStringList current = {QStringLiteral("entries_live_checksums")};
  ASSERT_EQ(entryIndexes(), current);
  // The current index is replaced by the one of the first schema, so the next opening must undo
  // this.
  TSqlConnection(name).Exec(
      "DROP INDEX entries_live_checksums; CREATE INDEX entries_team_kind ON entries(team_id, "
      "kind)");
  TServerStore store(name);
  // Exactly one index remains, so the old one was dropped as well as the current one restored.
  EXPECT_EQ(entryIndexes(), current);
  EXPECT_EQ(store.FindTeam(QStringLiteral("T1"))->Name, QStringLiteral("Kept"));
}

}  // namespace

TEST(ServerStore, UtcTimeTextIsQtsIsoFormat) {
  // Cases cover milliseconds that need zero padding (42 written as 042), the last instant of a
  // day, midnight, a two-digit year, a five-digit year and the current time.
  const QDateTime times[] = {
      QDateTime(QDate(2026, 1, 31), QTime(9, 5, 7, 42), Qt::UTC),
      QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59, 999), Qt::UTC),
      QDateTime(QDate(1999, 2, 3), QTime(0, 0, 0, 0), Qt::UTC),
      QDateTime(QDate(12, 7, 8), QTime(10, 20, 30, 5), Qt::UTC),
      QDateTime(QDate(10123, 7, 8), QTime(10, 20, 30, 5), Qt::UTC),
      QDateTime::currentDateTimeUtc(),
  };
  for (const QDateTime& time : times)
    EXPECT_EQ(UtcTimeText(time), time.toString(Qt::ISODateWithMs)) << time.toMSecsSinceEpoch();
}
