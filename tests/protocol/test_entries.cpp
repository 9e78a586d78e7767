// The entry list of a listing and the evaluation of a listing answer.
#include <gtest/gtest.h>

#include "CalveroError.h"
#include "TestAppFolder.h"
#include "Vandora.h"

TEST(VandoraEntryList, KnownEntriesFindGetAndCheckData) {
  TVandoraEntryList list(10);
  EXPECT_EQ(list.BuildCheckData(), "");
  list.AddForCheck(QStringLiteral("A1"), QStringLiteral("c1"));
  list.AddForCheck(QStringLiteral("b2"), QString());
  list.AddForCheck(QStringLiteral("A1"), QStringLiteral("second"));
  EXPECT_EQ(list.BuildCheckData(), "A1|c1\r\nb2|\r\nA1|second\r\n");

  ASSERT_NE(list.Find("A1"), nullptr);
  EXPECT_EQ(list.Find("A1")->SynchChecksum, "c1");  // the first of equal identifiers
  EXPECT_EQ(list.Find("a1"), nullptr);              // case-sensitive
  EXPECT_EQ(list.Get(1)->SynchID, "b2");
  EXPECT_EQ(list.Get(1)->SynchStatus, "X");
  EXPECT_FALSE(list.Get(1)->HasData());
  EXPECT_EQ(list.Get(1)->SynchData(), nullptr);
  EXPECT_EQ(list.Get(list.Count()), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("A1"), nullptr);
}

TEST(VandoraEntryList, SetAnswerUpdatesKnownAndAppendsUnknownInOrder) {
  TVandoraEntryList list;
  list.AddForCheck(QStringLiteral("1"), QStringLiteral("old"));
  list.SetAnswer("1", "C", "ID=1|Title=first", "c1");
  list.SetAnswer("1", "U", "ID=1|Title=second|Note=a[PI]b", "c2");  // replaces the first
  list.SetAnswer("9", "C", "ID=9");
  list.SetAnswer("5", "D", "ID=5");

  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0)->SynchStatus, "U");
  EXPECT_EQ(list.Get(0)->SynchChecksum, "old");
  EXPECT_EQ(list.Get(0)->AnswerChecksum, "c2");
  const std::unique_ptr<TNameValueList> fields = list.Get(0)->SynchData();
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->Value("Title"), "second");
  EXPECT_EQ(fields->Value("Note"), "a|b");
  EXPECT_EQ(list.Get(1)->SynchID, "9");
  EXPECT_EQ(list.Get(1)->SynchChecksum, "");
  EXPECT_EQ(list.Get(2)->SynchID, "5");
  EXPECT_EQ(list.Find("5"), list.Get(2));
  // Released once taken: the entry keeps its status, not its line.
  list.Get(0)->ReleaseData();
  EXPECT_FALSE(list.Get(0)->HasData());
  EXPECT_EQ(list.Get(0)->SynchStatus, "U");

  // An entry handed over is the caller's; the list neither gives nor finds it
  // again, and finds no other entry by identifier from then on.
  const std::unique_ptr<TVandoraEntry> taken = list.Take(1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->SynchID, "9");
  EXPECT_EQ(list.Get(1), nullptr);
  EXPECT_EQ(list.Take(1), nullptr);
  EXPECT_EQ(list.Find("9"), nullptr);
  EXPECT_EQ(list.Find("5"), nullptr);
  EXPECT_EQ(list.Take(3), nullptr);
  EXPECT_EQ(list.Get(2)->SynchID, "5");
}

namespace {
struct TListingCase {
  const char* Name;
  QString Answer;
  bool Result;
  QString Error;
  // ID:status:checksum per entry, in list order, after the answer.
  QStringList Entries;
};
}  // namespace

TEST(ListingAnswer, TableOfAnswers) {
  TTestAppFolder app;
  const TListingCase cases[] = {
      {"ok with line break", "OK\r\n", true, "", {"k1:X:c1", "k2:X:c2"}},
      {"answers and unknown ids in answer order",
       "OK\r\nID=n2|SynchStatus=C|Title=b\r\nID=k2|SynchStatus=U|MD5Checksum=c9\r\n"
       "\r\nID=n1|SynchStatus=C\nID=k1|SynchStatus=D\r",
       true,
       "",
       {"k1:D:c1", "k2:U:c2", "n2:C:", "n1:C:"}},
      {"lines without identifier are skipped",
       "OK\r\njunk\r\nSynchStatus=D\r\n=x|ID=\r\nID=k1\n",
       true,
       "",
       {"k1::c1", "k2:X:c2"}},
      // A complete answer ends with a line break; without one the answer was
      // cut inside its last line and is refused as a whole.
      {"ok alone", "OK", false, "", {"k1:X:c1", "k2:X:c2"}},
      {"cut inside the last line",
       "OK\r\nID=n1|SynchStatus=C|Title=full\r\nID=k1|SynchStatus=U|MD5Checksum=c",
       false,
       "",
       {"k1:X:c1", "k2:X:c2"}},
      // Identifiers and checksums go into the state list as they are: a value
      // with "|" or a control character (after unescaping) could forge a row
      // there or be refused by the server in every later listing.
      {"forged identifiers and checksums are skipped",
       "OK\r\nID=k1|SynchStatus=U|MD5Checksum=x[CR]OL9||k9|forged||\r\n"
       "ID=a[PI]b|SynchStatus=C\r\nID=n[TAB]1|SynchStatus=C\r\n"
       "ID=k2|SynchStatus=D|MD5Checksum=\x01\r\nID=n3\x7f|SynchStatus=C\r\n"
       "ID=n2|SynchStatus=C|MD5Checksum=m2\r\n",
       true,
       "",
       {"k1:X:c1", "k2:X:c2", "n2:C:"}},
      // Names compare as texts without regard to case (a long s folds to s);
      // a byte order mark inside the answer is a character of its line.
      {"names and values beyond ASCII",
       QString::fromUtf8("OK\r\nid=n1|\u017FynchStatus=C|md5checksum=\u00E4\r\n"
                         "\uFEFFID=n2|SynchStatus=C\r\nID=\uFEFFn3|SynchStatus=C\r\n"),
       true,
       "",
       {"k1:X:c1", "k2:X:c2", "n1:C:", QChar(0xFEFF) + QStringLiteral("n3:C:")}},
      {"nok", "NOK\r\nNo access", false, "No access", {"k1:X:c1", "k2:X:c2"}},
      {"nok beyond ASCII",
       QString::fromUtf8("NOK\r\nKein Zugriff f\u00FCr dich"),
       false,
       QString::fromUtf8("Kein Zugriff f\u00FCr dich"),
       {"k1:X:c1", "k2:X:c2"}},
      {"nok alone", "NOK", false, "", {"k1:X:c1", "k2:X:c2"}},
      {"empty answer", "", false, "", {"k1:X:c1", "k2:X:c2"}},
      {"other status", "ERROR\r\nx", false, "", {"k1:X:c1", "k2:X:c2"}},
      {"lower-case ok", "ok\r\nID=n1|SynchStatus=C", false, "", {"k1:X:c1", "k2:X:c2"}},
  };
  for (const auto& c : cases) {
    TVandoraEntryList list;
    list.AddForCheck(QStringLiteral("k1"), QStringLiteral("c1"));
    list.AddForCheck(QStringLiteral("k2"), QStringLiteral("c2"));
    QString error = QStringLiteral("stale");
    EXPECT_EQ(ApplyListingAnswer(c.Answer, list, error), c.Result) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
    QStringList entries;
    for (const auto& e : list)
      entries << e->SynchID + ':' + e->SynchStatus + ':' + e->SynchChecksum;
    EXPECT_EQ(entries, c.Entries) << c.Name;
  }
  EXPECT_FALSE(IsUpdateRequired());
}

// The entries keep their identifier, status and checksum once the answer and
// their lines are gone (the memory they held is then used for other texts).
TEST(ListingAnswer, EntriesKeepTheirValuesBeyondTheAnswer) {
  TTestAppFolder app;
  TVandoraEntryList list;
  list.AddForCheck(QStringLiteral("k1"), QStringLiteral("c1"));
  {
    QString error;
    ASSERT_TRUE(
        ApplyListingAnswer(QStringLiteral("OK\r\nID=n[EQ]1|SynchStatus=C|MD5Checksum=m[EQ]1\r\n"
                                          "ID=k1|SynchStatus=U|MD5Checksum=m2\r\n"
                                          "ID=n2|SynchStatus=Q|MD5Checksum=m3\r\n"),
                           list, error));
  }
  for (const auto& e : list) e->ReleaseData();
  const QStringList reuse(64, QString(40, u'x'));
  QStringList entries;
  for (const auto& e : list) entries << e->SynchID + ':' + e->SynchStatus + ':' + e->AnswerChecksum;
  EXPECT_EQ(entries, QStringList({"k1:U:m2", "n=1:C:m=1", "n2:Q:m3"}));
}

// A line that cannot be read (not valid in the declared character set, or
// with a value that cannot be kept) is put aside alone: its entry is marked
// with the reason and carries nothing of the line, a line that names no entry
// that can be read is counted by its number, and every other entry is applied.
// Only an answer whose status line cannot be read is refused as a whole.
TEST(ListingAnswer, ALineThatCannotBeReadIsPutAsideAlone) {
  TTestAppFolder app;
  const QByteArray body =
      "OK\r\n"
      "ID=k1|SynchStatus=C|MD5Checksum=m1|Title=F\xFCr alle\r\n"  // Latin-1
      "ID=n1|SynchStatus=C|MD5Checksum=m2|Title=Lunch\r\n"
      "ID=n\xFC|SynchStatus=C|MD5Checksum=m3\r\n"  // the ID itself
      "ID=k2|SynchStatus=U|MD5Checksum=m[TAB]4\r\n"
      "ID=n2|SynchStatus=C|MD5Checksum=m5|Title=F\xC3\xBCr alle\r\n";
  TVandoraEntryList list;
  list.AddForCheck(QStringLiteral("k1"), QStringLiteral("c1"));
  list.AddForCheck(QStringLiteral("k2"), QStringLiteral("c2"));
  QString error;
  ASSERT_TRUE(ApplyListingLines(DecodeAnswerLines(body, "utf-8"), list, error));
  EXPECT_EQ(error, "");
  QStringList entries;
  for (const auto& e : list)
    entries << e->SynchID + ':' + e->SynchStatus + ':' + e->AnswerChecksum + ':' +
                   (e->HasData() ? e->SynchData()->Value("Title") : QStringLiteral("-")) + ':' +
                   e->ReadError;
  EXPECT_EQ(entries, QStringList({"k1:X::-:it is not valid in the character set utf-8",
                                  "k2:X::-:its MD5Checksum cannot be kept",
                                  "n1:C:m2:Lunch:", QString::fromUtf8("n2:C:m5:Für alle:")}));
  EXPECT_EQ(list.UnreadableLines(), QList<int>{4});

  // The status line itself cannot be read: nothing of the answer is taken.
  EXPECT_THROW(DecodeAnswerLines("O\xFFK\r\nID=n1|SynchStatus=C\r\n", "utf-8"), EConvertError);
}

TEST(ListingAnswer, NokVerSetsTheUpdateFlag) {
  TTestAppFolder app;
  TVandoraEntryList list;
  QString error;
  EXPECT_FALSE(ApplyListingAnswer(QStringLiteral("NOKVER\r\nPlease update to 5.0"), list, error));
  EXPECT_EQ(error, "Update required");
  EXPECT_TRUE(IsUpdateRequired());
  EXPECT_EQ(Settings().UpdateText, "Please update to 5.0");
  // A later good listing does not clear it.
  EXPECT_TRUE(ApplyListingAnswer(QStringLiteral("OK\r\n"), list, error));
  EXPECT_TRUE(IsUpdateRequired());

  Settings().Language = 2;
  EXPECT_FALSE(ApplyListingAnswer(QStringLiteral("NOKVER"), list, error));
  EXPECT_EQ(error, QString::fromUtf8("Update benötigt"));
}

TEST(ListingAnswer, HundredThousandEntryLines) {
  TVandoraEntryList list(100010);
  QString answer = QStringLiteral("OK\r\n");
  for (int i = 0; i < 100000; ++i) {
    list.AddForCheck(QString::number(i), QStringLiteral("c"));
    answer += QStringLiteral("ID=%1|SynchStatus=U|MD5Checksum=m%1\r\n").arg(i * 2);
  }
  QString error;
  ASSERT_TRUE(ApplyListingAnswer(answer, list, error));
  // Even identifiers below 100000 were known; the other half is new.
  EXPECT_EQ(list.Count(), 150000);
  EXPECT_EQ(list.Get(2)->SynchStatus, "U");
  EXPECT_EQ(list.Get(2)->SynchData()->Value("MD5Checksum"), "m2");
  EXPECT_EQ(list.Get(3)->SynchStatus, "X");
  EXPECT_EQ(list.Get(100000)->SynchID, "100000");
  EXPECT_EQ(list.Get(149999)->SynchID, "199998");
}
