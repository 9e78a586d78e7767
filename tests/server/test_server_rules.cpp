// Entry rules, form decoding and the test-hook options of the server.
#include <gtest/gtest.h>

#include "EntryRules.h"
#include "FieldCodec.h"
#include "HttpFrontend.h"
#include "RequestError.h"
#include "ServerSecurity.h"
#include "SyncService.h"
#include "TestHooks.h"

namespace {

// Turns literal pairs into a TNameValueList through SetValue, in the order given.
TNameValueList List(std::initializer_list<std::pair<const char*, const char*>> APairs) {
  TNameValueList list;
  for (const auto& [n, v] : APairs) list.SetValue(QString::fromUtf8(n), QString::fromUtf8(v));
  return list;
}

}  // namespace

// Of eight pieces only Title and X-Custom remain: server names such as ID, MD5Checksum,
// SynchStatus, capabilities and _Local go, and "junk" without '=' is dropped here, though a Data
// of only "junk" is refused in the next test.
TEST(ServerRules, PrepareFieldsKeepsUnknownNamesAndDropsServerNames) {
  const TNameValueList fields = PrepareFields(
      ekTasks, QStringLiteral("ID=9|Title=a[PI]b[EQ]c[ESC]d][CR]e|X-Custom=1|MD5Checksum=x|"
                              "SynchStatus=C|capabilities=1|_Local=1|junk"));
  ASSERT_EQ(fields.Count(), 2);
  // Markers decode as [PI] to '|', [EQ] to '=', [ESC] to '[' and [CR] to CRLF.
  EXPECT_EQ(fields.Value(QStringLiteral("Title")), QStringLiteral("a|b=c[d]\r\ne"));
  EXPECT_EQ(fields.Value(QStringLiteral("X-Custom")), QStringLiteral("1"));
}

TEST(ServerRules, PrepareFieldsRefusesWhatClientsCannotRead) {
  struct TCase {
    TEntryKind Kind;
    const char* Data;
  } cases[] = {
      {ekTasks, ""},
      {ekTasks, "junk"},
      {ekTasks, "Title=a\r\nb"},
      {ekTasks, "Title=a\nb"},
      {ekTasks, "DueDate=2012030"},
      {ekTasks, "DueDate=20120231"},
      {ekTasks, "PercentComplete=x"},
      {ekCalendar, "Title=no start"},
      {ekCalendar, "StartDateTime=201203051400|Availability=busy"},
      {ekContacts, "Birthday=1980-04-15"},
      {ekContacts, "Na\tme=1"},
  };
  // Refused are empty or nameless data, raw line breaks, a seven-digit or impossible date, a
  // non-numeric percent, a calendar entry without a start, a word as Availability, a dashed
  // birthday and a tab in a name.
  for (const TCase& c : cases)
    EXPECT_THROW(PrepareFields(c.Kind, QString::fromUtf8(c.Data)), ERequestError) << c.Data;
}

TEST(ServerRules, ChecksumIgnoresFieldOrderButNotValues) {
  const QString a = FieldsChecksum(List({{"Title", "x"}, {"Importance", "1"}}));
  EXPECT_EQ(a, FieldsChecksum(List({{"Importance", "1"}, {"Title", "x"}})));
  EXPECT_NE(a, FieldsChecksum(List({{"Title", "y"}, {"Importance", "1"}})));
  // The checksum is 32 characters in upper case.
  EXPECT_EQ(a.size(), 32);
  EXPECT_EQ(a, a.toUpper());
}

// A single entry spans its start and end days, and an end before the start is clamped to the
// start. A series to a date uses RecurrenceStartDate and RecurrenceEndDate. By count, 3
// occurrences at interval 2 give an end 42 days, 3 × 2 weeks, after the start. With no end, the
// range runs to 99991231.
TEST(ServerRules, CalendarRangeCoversTheWholeSeries) {
  struct TCase {
    const char* Name;
    TNameValueList Fields;
    const char* Start;
    const char* End;
  } cases[] = {
      {"single", List({{"StartDateTime", "202603051400"}, {"EndDateTime", "202603061500"}}),
       "20260305", "20260306"},
      {"end before start",
       List({{"StartDateTime", "202603051400"}, {"EndDateTime", "202603011500"}}), "20260305",
       "20260305"},
      {"series to a date",
       List({{"StartDateTime", "202603051400"},
             {"EndDateTime", "202603051500"},
             {"RecurrenceType", "W"},
             {"RecurrenceStartDate", "20260301"},
             {"RecurrenceEndDate", "20260601"}}),
       "20260301", "20260601"},
      {"series by count",
       List({{"StartDateTime", "202603051400"},
             {"EndDateTime", "202603051500"},
             {"RecurrenceType", "W"},
             {"RecurrenceOccurrences", "3"},
             {"RecurrenceInterval", "2"}}),
       "20260305", "20260416"},
      {"endless series",
       List({{"StartDateTime", "20260305"}, {"EndDateTime", "20260305"}, {"RecurrenceType", "Y"}}),
       "20260305", "99991231"},
  };
  for (const TCase& c : cases) {
    const TEntryFacts facts = AnalyzeFields(ekCalendar, c.Fields);
    EXPECT_EQ(facts.StartDay, QLatin1String(c.Start)) << c.Name;
    EXPECT_EQ(facts.EndDay, QLatin1String(c.End)) << c.Name;
  }
}

// Matching is expected by name or address, compared in lower case.
TEST(ServerRules, ParticipantsAreReadWithQuotingAndEscapes) {
  // Lines: a plain one, one whose name holds a quote (quoted, quote doubled),
  // and a bare name.
  const QString participants =
      QStringLiteral("Ann Lee=ann@example.com|\"Bob \"\"B\"\" Roe=bob@x.org\"|") +
      EscapeField(QStringLiteral("Carl=Sagan"));
  const TEntryFacts facts = AnalyzeFields(
      ekCalendar,
      List({{"StartDateTime", "20260305"}, {"Participants", participants.toUtf8().constData()}}));
  EXPECT_TRUE(IsParticipant(facts.Participants, {QStringLiteral("ann@example.com")}));
  EXPECT_TRUE(IsParticipant(facts.Participants, {QStringLiteral("bob \"b\" roe")}));
  EXPECT_TRUE(IsParticipant(facts.Participants, {QStringLiteral("bob@x.org")}));
  EXPECT_TRUE(IsParticipant(facts.Participants, {QStringLiteral("carl=sagan")}));
  // Neither an empty key nor a part of a name such as "ann" counts as a participant.
  EXPECT_FALSE(IsParticipant(facts.Participants, {QString(), QStringLiteral("ann")}));
}

TEST(ServerRules, ContactIdentityKeys) {
  // With e-mail addresses there is one key per address: the lower-cased address plus first and
  // last name, without the company. With no address, the key is name plus company.
  EXPECT_EQ(AnalyzeFields(ekContacts, List({{"FirstName", "Ann"},
                                            {"LastName", "Lee"},
                                            {"Company", "Acme"},
                                            {"EMail", "A@x.org"},
                                            {"EMail3", "b@y.org"}}))
                .Keys,
            QStringList({QStringLiteral("contact:a@x.organnlee"),
                         QStringLiteral("contact:b@y.organnlee")}));
  EXPECT_EQ(AnalyzeFields(ekContacts,
                          List({{"FirstName", "Ann"}, {"LastName", "Lee"}, {"Company", "Acme"}}))
                .Keys,
            QStringList({QStringLiteral("contact:annleeacme")}));
  // A contact without a name, and any task, yields no identity key.
  EXPECT_TRUE(AnalyzeFields(ekContacts, List({{"Remark", "no name"}})).Keys.isEmpty());
  EXPECT_TRUE(AnalyzeFields(ekTasks, List({{"Title", "t"}})).Keys.isEmpty());
}

TEST(ServerRules, FormBodyDecoding) {
  // '+' becomes a space and %26 and %3D stay inside the value. A piece without '=' is a name with
  // an empty value. Broken escapes such as %zz or a cut %4 are kept literally, and lower-case hex
  // like %7c is accepted.
  const auto pairs = DecodeFormBody("a+b=c%26d%3D%C3%BC&empty=&flag&x=%zz%4&y=%7c%7C%4A");
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a b", "c&d=\xC3\xBC"}));
  EXPECT_EQ(pairs[1].second, "");
  EXPECT_EQ(pairs[2].first, "flag");
  EXPECT_EQ(pairs[3].second, "%zz%4");
  EXPECT_EQ(pairs[4].second, "||J") << "an escape that ends the body";
}

TEST(ServerRules, FormFieldsAreStrictUtf8) {
  struct TCase {
    const char* Body;
    bool Valid;
    QString Value;
  } cases[] = {
      {"v=plain+ascii%21", true, QStringLiteral("plain ascii!")},
      {"v=%C3%BC%E2%82%AC", true, QString::fromUtf8("\xC3\xBC\xE2\x82\xAC")},
      {"v=a%FFb", false, {}},
      {"v=%C0%80", false, {}},
      {"v=%C3", false, {}},
  };
  // ReadFormFields returns false for %FF, for the overlong %C0%80 and for a lone %C3 lead byte cut
  // off at the end.
  for (const TCase& c : cases) {
    TFormFields fields;
    EXPECT_EQ(ReadFormFields(c.Body, fields), c.Valid) << c.Body;
    if (c.Valid) {
      EXPECT_EQ(fields.Value(QStringLiteral("v")), c.Value) << c.Body;
    }
  }
}

TEST(ServerRules, TokenVerifierHashIsLowerHexSha256) {
  // Hashes stored by earlier servers must keep matching.
  EXPECT_EQ(HashVerifier(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Both digests are 64 lower-case hex characters.
  EXPECT_EQ(HashVerifier(QString()),
            QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(ServerRules, FailRules) {
  TFailRule rule = ParseFailRule(QStringLiteral("drop,every=3,action=CalInsert,when=after"));
  EXPECT_EQ(rule.Kind, fkDrop);
  EXPECT_EQ(rule.Every, 3);
  EXPECT_TRUE(rule.After);
  // A rule without "when" is expected to default to After.
  EXPECT_TRUE(ParseFailRule(QStringLiteral("truncate")).After);
  // Refused are an unknown kind, every=0, an unknown when value and an unknown key.
  for (const char* bad : {"explode", "http500,every=0", "drop,when=later", "cut,colour=red"})
    EXPECT_THROW(ParseFailRule(QString::fromLatin1(bad)), ECalveroError) << bad;

  // The Calendar rule fires only on the second Calendar request; the Tasks request does not
  // advance its count, and the third Calendar request does not fire. The drop rule counts only
  // /kestrana paths, since the four earlier requests did not make its first match fire.
  TFailInjector injector;
  injector.AddRule(ParseFailRule(QStringLiteral("http500,nth=2,action=Calendar")));
  injector.AddRule(ParseFailRule(QStringLiteral("drop,every=2,path=/kestrana")));
  EXPECT_FALSE(injector.Decide(QStringLiteral("/cgi-bin/vd_sync.pl"), QStringLiteral("Calendar")));
  EXPECT_FALSE(injector.Decide(QStringLiteral("/cgi-bin/vd_sync.pl"), QStringLiteral("Tasks")));
  const auto second =
      injector.Decide(QStringLiteral("/cgi-bin/vd_sync.pl"), QStringLiteral("Calendar"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Kind, fkHttp500);
  EXPECT_FALSE(injector.Decide(QStringLiteral("/cgi-bin/vd_sync.pl"), QStringLiteral("Calendar")));
  EXPECT_FALSE(injector.Decide(QStringLiteral("/kestrana/Calvero.do"), QString()));
  const auto drop = injector.Decide(QStringLiteral("/kestrana/Calvero.do"), QString());
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->Kind, fkDrop);
}
