#include <gtest/gtest.h>

#include "../common/TestAppFolder.h"
#include "FakeSynchData.h"
#include "SynchList.h"
#include "TextFile.h"

namespace {

class SynchListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAppFolder();
    fPath = fApp.Path("42.dat");
  }
  void WriteFile(const QStringList& ALines) {
    WriteTextLines(fPath, ALines, TTextEncoding::System, PrivateFilePermissions);
  }
  TTestAppFolder fApp;
  QString fPath;
};

TEST_F(SynchListTest, LoadReadsRowsAndSkipsMalformedLines) {
  Settings().LastSynch.SetValue("20240101120000000");
  WriteFile({"OL1||VD1|C1||",  // no checksum, no dates
             "OL2|20240105101112013|VD2|C2|20240205090000000|20240205100000000",
             "short|a|b|c",  // four separators: skipped
             "OL3|20240105101112013|VD3|C3|20240205090000000|2024020510|extra",
             "OL4|2024x105101112013|VD4|C4||",  // damaged time
             // a damaged start: a row without dates, saved as one
             "OL5||VD5|C5|2024020509000000X|20240205100000000"});
  TSynchList list(fPath);
  list.Load(EncodeDate(2024, 3, 6));
  ASSERT_EQ(list.Count(), 5) << "a damaged time does not end the load";
  EXPECT_EQ(list.Get(4)->EndDate.Value(), "");
  EXPECT_TRUE(list.Get(4)->Relevant);
  EXPECT_EQ(list.SavedLines().value(4), "OL5|20240101120000000|VD5|C5||");
  const TSynchItem* r1 = list.Get(0);
  EXPECT_EQ(r1->OLEntryID(), "OL1");
  EXPECT_EQ(r1->OLChecksum(), EncodeDateTime(2024, 1, 1, 12, 0, 0, 0)) << "LastSynch stands in";
  EXPECT_EQ(r1->VDEntryID(), "VD1");
  EXPECT_TRUE(r1->Relevant);
  EXPECT_EQ(r1->StartDate.Value(), "");
  EXPECT_EQ(list.Get(1)->OLChecksum(), EncodeDateTime(2024, 1, 5, 10, 11, 12, 13));
  EXPECT_EQ(list.Get(2)->EndDate.Value(), "") << "the sixth field keeps the extra separator";
  EXPECT_EQ(r1->OLStatus(), sisUnknown);
  EXPECT_EQ(r1->Action, siaNone);
  EXPECT_EQ(list.Get(3)->OLChecksum(), r1->OLChecksum()) << "it counts as no time";
}

TEST_F(SynchListTest, RelevanceFollowsTheWindowOfTheLoadDay) {
  Settings().CalendarDaysBefore = 30;
  Settings().CalendarDaysAfter = 360;
  WriteFile({"OL|20240105101112013|VD|C|20240205090000000|20240205100000000"});
  struct Case {
    TDateTime day;
    bool relevant;
  } cases[] = {{EncodeDate(2024, 2, 5) - 360, true},
               {EncodeDate(2024, 2, 5) - 361, false},
               {EncodeDate(2024, 3, 6), true},
               {EncodeDate(2024, 3, 7), false}};
  for (const auto& c : cases) {
    TSynchList list(fPath);
    list.Load(c.day);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0)->Relevant, c.relevant) << c.day;
  }
}

TEST_F(SynchListTest, SaveKeepsOnlySurvivingRowsAndRoundTrips) {
  TSynchList list(fPath);
  list.Load(Today());
  EXPECT_TRUE(QFile::exists(fPath)) << "a missing file is created empty";
  EXPECT_EQ(QFile::permissions(fPath),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
      << "and private, as every state list";
  const TDateTime stamp = EncodeDateTime(2024, 2, 29, 23, 59, 59, 999);
  struct Row {
    const char *ol, *vd, *sum;
    TSynchItemAction action;
    bool kept;
  } rows[] = {{"A", "1", "x", siaNone, true},      {"", "2", "y", siaOLInsert, true},
              {"C", "3", "z", siaForget, false},   {"D", "4", "w", siaOLDelete, false},
              {"E", "5", "v", siaVDDelete, false}, {"F", "6", "", siaNone, false},
              {"G", "", "u", siaNone, false}};
  for (const auto& r : rows) {
    TSynchItem* item = list.Add(std::make_unique<TSynchItem>(r.ol, stamp, r.vd, r.sum));
    item->Action = r.action;
  }
  ASSERT_TRUE(list.Save());
  const QByteArray raw = fApp.Read("42.dat");
  EXPECT_EQ(raw, "A|20240229235959999|1|x||\r\n|20240229235959999|2|y||\r\n");
  TSynchList again(fPath);
  again.Load(Today());
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.Get(0)->OLChecksum(), stamp) << "the modification time keeps its milliseconds";
}

TEST_F(SynchListTest, LookupsFindTheFirstRowAndFollowIdChanges) {
  TSynchList list(fPath);
  TSynchItem* a = list.Add(std::make_unique<TSynchItem>("X", 0, "", ""));
  TSynchItem* b = list.Add(std::make_unique<TSynchItem>("X", 0, "V2", "c"));
  TSynchItem* c = list.Add(std::make_unique<TSynchItem>("", 0, "", ""));
  EXPECT_EQ(list.FindByOutlookID("X"), a);
  EXPECT_EQ(list.FindByOutlookID(""), nullptr);
  EXPECT_EQ(list.FindByOutlookID("x"), nullptr) << "case-sensitive";
  EXPECT_EQ(list.FindByVandoraID(""), a) << "an empty ID finds the first row without one";
  a->SetOLDeleted();
  EXPECT_EQ(list.FindByOutlookID("X"), b);
  c->SetOLSynched("X", 1);
  EXPECT_EQ(list.FindByOutlookID("X"), b);
  b->SetOLSynched("Y", 1);
  EXPECT_EQ(list.FindByOutlookID("X"), c);
  a->SetVDSynched("V9", "s");
  EXPECT_EQ(list.FindByVandoraID(""), c);
  EXPECT_EQ(list.FindByVandoraID("V9"), a);
  b->SetVDDeleted();
  EXPECT_EQ(list.FindByVandoraID("V2"), nullptr);
}

TEST_F(SynchListTest, NewRowsAreRegisteredUnderEveryKey) {
  TSynchList list(fPath);
  auto ol = std::make_unique<TSynchItem>();
  ol->SetOLAdded(std::make_unique<TFakeData>("a@x.org,\"b, c@y.org\"", "OL1"));
  TSynchItem* olRow = list.Add(std::move(ol));
  auto vd = std::make_unique<TSynchItem>();
  vd->SetVDAdded(std::make_unique<TFakeData>("K1", "", "VD1"));
  TSynchItem* vdRow = list.Add(std::move(vd));
  list.Add(std::make_unique<TSynchItem>("OL9", 0, "VD9", "c"));  // an old row: not registered
  EXPECT_EQ(list.AddedOLItems().value("a@x.org"), QList<TSynchItem*>{olRow});
  EXPECT_EQ(list.AddedOLItems().value("b, c@y.org"), QList<TSynchItem*>{olRow});
  EXPECT_EQ(list.AddedVDItems().value("K1"), QList<TSynchItem*>{vdRow});
  EXPECT_EQ(list.AddedOLItems().size() + list.AddedVDItems().size(), 3);
}

TEST(CommaText, BlanksAndCommasSeparateQuotedPartsKeepThem) {
  EXPECT_EQ(SplitCommaText("a b,,\"c\"\"d\""), (QStringList{"a", "b", "", "c\"d"}));
  EXPECT_EQ(SplitCommaText("\"b, c@y.org\",a@x.org"), (QStringList{"b, c@y.org", "a@x.org"}));
}

}  // namespace
