#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QThread>
#include <functional>

#include "../common/TestAppFolder.h"
#include "FakeSynchData.h"
#include "RunLock.h"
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

TEST_F(SynchListTest, ALargeListIsSavedWhole) {
  // Rows over several blocks of the encoding, some of them dropped.
  TSynchList list(fPath);
  list.Load(Today());
  for (int i = 0; i < 2500; ++i) {
    TSynchItem* item = list.Add(std::make_unique<TSynchItem>(
        QStringLiteral("OL%1\u00fc").arg(i), 0, QStringLiteral("VD%1").arg(i),
        i % 7 ? QStringLiteral("c%1").arg(i) : QString()));
    if (i % 11 == 0) item->Action = siaForget;
  }
  const QStringList lines = list.SavedLines();
  ASSERT_EQ(lines.size(), 1947);  // neither a multiple of 7 nor of 11
  EXPECT_EQ(lines.last(), QStringLiteral("OL2498\u00fc||VD2498|c2498||"));
  ASSERT_TRUE(list.Save());
  EXPECT_EQ(fApp.Read("42.dat"), EncodeTextLines(lines, TTextEncoding::System));
  TSynchList again(fPath);
  again.Load(Today());
  EXPECT_EQ(again.Count(), lines.size());
}

TEST_F(SynchListTest, PendingInsertsAreWrittenInTheOrderOfTheirLines) {
  TSynchList list(fPath);
  list.Load(Today());
  // Keys that start other keys, with and without a server ID, a tab inside a
  // key, and enough keys for several blocks of the encoding.
  QHash<QByteArray, QString> inserts{{"A", "zz"}, {"A\tz", ""}, {"A\x01", ""},
                                     {"AB", "1"}, {"B", ""},    {"\u00e4", "9"}};
  for (int i = 0; i < 2100; ++i)
    inserts.insert("K" + QByteArray::number(i * 7919 % 2100), i % 3 ? QString::number(i) : "");
  ASSERT_TRUE(list.RecordPendingInserts(inserts));
  QStringList lines;
  for (auto it = inserts.cbegin(); it != inserts.cend(); ++it) {
    const QString key = QString::fromUtf8(it.key());
    lines << (it.value().isEmpty() ? key : key + '\t' + it.value());
  }
  lines.sort();
  EXPECT_EQ(fApp.Read("42.dat.pending"), EncodeTextLines(lines, TTextEncoding::System));
  TSynchList again(fPath);
  again.Load(Today());
  EXPECT_EQ(again.PendingInserts().value("AB"), "1");
  EXPECT_EQ(again.PendingInserts().value("\u00e4"), "9");
  EXPECT_TRUE(again.IsPendingInsert("K0"));

  // Keys given as views into a key text join those still pending; for a key
  // in both, the new server ID holds, and of a key given twice the later one.
  fApp.Write("42.dat.pending", EncodeTextLines({"AB\t1", "B"}, TTextEncoding::System));
  TSynchList third(fPath);
  third.Load(Today());
  ASSERT_TRUE(third.IsPendingInsert("B"));
  QByteArrayList made;
  const QByteArray keyText = "AB,\"n\"\"q\"";
  const QList<QByteArrayView> keys = SplitCommaTextViews(keyText, made);
  ASSERT_EQ(keys, (QList<QByteArrayView>{"AB", "n\"q"}));
  const QString three = "3", two = "2";
  ASSERT_TRUE(third.RecordPendingInserts({{keys[0], &three}, {keys[1], nullptr}, {keys[0], &two}}));
  EXPECT_EQ(fApp.Read("42.dat.pending"),
            EncodeTextLines({"AB\t2", "B", "n\"q"}, TTextEncoding::System));
}

TEST_F(SynchListTest, InsertsPendingAlreadyLeaveTheFileAsItIs) {
  // (Lines in an order the list does not write, so that a rewrite shows.)
  const QByteArray file = EncodeTextLines({"B", "A\t1"}, TTextEncoding::System);
  const QString one = "1", two = "2";
  const QByteArray a = "A", b = "B";
  struct TCase {
    const char* Name;
    std::vector<TSynchList::TPendingInsert> Inserts;
    bool Rewritten;
  };
  TCase cases[] = {
      {"none", {}, false},
      {"some of them as they are", {{a, &one}}, false},
      {"all of them as they are", {{b, nullptr}, {a, &one}}, false},
      {"one with another server ID", {{a, &two}}, true},
  };
  for (TCase& c : cases) {
    fApp.Write("42.dat.pending", file);
    TSynchList list(fPath);
    list.Load(Today());
    ASSERT_TRUE(list.RecordPendingInserts(std::move(c.Inserts))) << c.Name;
    EXPECT_EQ(fApp.Read("42.dat.pending") != file, c.Rewritten) << c.Name;
  }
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

  // The keys outlive the records they were read from (the exchange frees
  // those), and are handed over whole, once.
  olRow->ReleaseRecords();
  vdRow->ReleaseRecords();
  QStringList filler;
  for (int i = 0; i < 100; ++i) filler.append(QString(10 + i % 20, QChar(u'#')));
  TSynchList::TAddedItems added = list.TakeAddedItems();
  EXPECT_EQ(added.OL().value("a@x.org"), QList<TSynchItem*>{olRow});
  EXPECT_EQ(added.OL().value("b, c@y.org"), QList<TSynchItem*>{olRow});
  EXPECT_EQ(added.VD().value("K1"), QList<TSynchItem*>{vdRow});
  EXPECT_EQ(added.OL().size() + added.VD().size(), 3);
  QByteArrayList keys;
  for (auto it = added.OL().cbegin(); it != added.OL().cend(); ++it)
    keys.append(it.key().toByteArray());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (QByteArrayList{"a@x.org", "b, c@y.org"}));
  // The matching shortens the lists it is handed; they are not made again.
  added.VD()["K1"].clear();
  EXPECT_TRUE(added.VD().value("K1").isEmpty());
  TSynchList::TAddedItems again = list.TakeAddedItems();
  EXPECT_TRUE(again.OL().isEmpty());
  EXPECT_TRUE(again.VD().isEmpty());
}

// A list that is not the one the last save wrote loads no rows and counts as
// damaged; lists that a save left behind, whole, always load.
TEST_F(SynchListTest, DamagedListsAreRecognisedAndSoundOnesLoad) {
  auto saveRows = [this](int ACount) {
    TSynchList list(fPath);
    list.Load(Today());
    for (int i = 0; i < ACount; ++i)
      list.Add(std::make_unique<TSynchItem>(QStringLiteral("OL%1").arg(i), 1.5,
                                            QStringLiteral("VD%1").arg(i), QStringLiteral("c")));
    EXPECT_TRUE(list.Save());
  };
  const QByteArray rowLine = "OL1|18991231120000000|VD1|c||\r\n";
  struct Case {
    const char* name;
    std::function<void()> damage;
    bool damaged;
    int rows;  // rows loaded when sound
  } cases[] = {
      {"sound", [] {}, false, 3},
      {"cut inside a line", [&] { fApp.Write("42.dat", fApp.Read("42.dat").chopped(7)); }, true, 0},
      {"cut at a line boundary",
       [&] { fApp.Write("42.dat", fApp.Read("42.dat").left(rowLine.size())); }, true, 0},
      {"emptied", [&] { fApp.Write("42.dat", {}); }, true, 0},
      {"random bytes", [&] { fApp.Write("42.dat", QByteArray("\x93\x01|\xFFzz\r\n\x02", 9)); },
       true, 0},
      {"a row twice", [&] { fApp.Write("42.dat", fApp.Read("42.dat") + rowLine); }, true, 0},
      {"a directory in its place",
       [&] {
         QFile::remove(fPath);
         QDir().mkpath(fPath);
       },
       true, 0},
      {"gone (started afresh)", [&] { QFile::remove(fPath); }, false, 0},
      {"saved before digests were kept", [&] { QFile::remove(fPath + ".sum"); }, false, 3},
      {"no digest, a row twice",
       [&] {
         QFile::remove(fPath + ".sum");
         fApp.Write("42.dat", fApp.Read("42.dat") + rowLine);
       },
       true, 0},
      {"no digest, cut inside a line",
       [&] {
         QFile::remove(fPath + ".sum");
         fApp.Write("42.dat", fApp.Read("42.dat").chopped(3));
       },
       true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(fPath).removeRecursively();
    QFile::remove(fPath);
    QFile::remove(fPath + ".sum");
    saveRows(3);
    c.damage();
    TSynchList list(fPath);
    list.Load(Today());
    EXPECT_EQ(list.IsDamaged(), c.damaged) << list.Damage().toStdString();
    EXPECT_EQ(list.Count(), c.rows);
    // Nor do the rows of a damaged list stay findable by their IDs.
    EXPECT_EQ(list.FindByOutlookID("OL0") != nullptr, c.rows > 0);
    EXPECT_EQ(list.FindByVandoraID("VD0") != nullptr, c.rows > 0);
    if (c.damaged && QFileInfo(fPath).isFile()) {
      EXPECT_EQ(list.DamagedCopy(), fPath + ".damaged");
      EXPECT_EQ(fApp.Read("42.dat.damaged"), fApp.Read("42.dat")) << "the copy is kept";
    }
  }
  QDir(fPath).removeRecursively();
}

// A save that ends between its steps (the digests recorded, the list not yet
// replaced) leaves a list that loads: the old one.
TEST_F(SynchListTest, ASaveThatEndsHalfWayLeavesALoadableList) {
  TSynchList list(fPath);
  list.Load(Today());
  list.Add(std::make_unique<TSynchItem>("OL1", 1.5, "VD1", "c"));
  ASSERT_TRUE(list.Save());
  const QByteArray old = fApp.Read("42.dat");
  list.Add(std::make_unique<TSynchItem>("OL2", 1.5, "VD2", "c"));
  ASSERT_TRUE(list.Save());
  fApp.Write("42.dat", old);
  TSynchList again(fPath);
  again.Load(Today());
  EXPECT_FALSE(again.IsDamaged()) << again.Damage().toStdString();
  EXPECT_EQ(again.Count(), 1);
}

// A run in which no row changed leaves the list and its side files as they
// are; a changed row writes them, and a later save that changes nothing drops
// the digest of the list before.
TEST_F(SynchListTest, ASaveWritesOnlyWhatChanged) {
  const QDateTime past = QDateTime::currentDateTime().addDays(-2);
  const auto age = [&](const char* AName) {
    QFile file(fApp.Path(AName));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
  };
  const auto written = [&](const char* AName) {
    return QFileInfo(fApp.Path(AName)).lastModified() != past;
  };
  {
    TSynchList list(fPath);
    list.Load(Today());
    list.Add(std::make_unique<TSynchItem>("OL1", 1.5, "VD1", "c"));
    list.Add(std::make_unique<TSynchItem>("", 1.5, "VD2", "c"));
    list.AddPendingVDDeletion("VD2");
    ASSERT_TRUE(list.Save());
  }
  for (const char* name : {"42.dat", "42.dat.sum", "42.dat.deletions"}) age(name);
  {
    TSynchList list(fPath);
    list.Load(Today());
    ASSERT_EQ(list.Count(), 2);
    list.Get(0)->SetOLUnchanged();
    list.Get(1)->SetVDUnchanged("c");
    ASSERT_TRUE(list.Save());
    for (const char* name : {"42.dat", "42.dat.sum", "42.dat.deletions"})
      EXPECT_FALSE(written(name)) << name;
    list.Get(0)->SetVDSynched("VD1", "d");
    ASSERT_TRUE(list.Save());
    EXPECT_TRUE(written("42.dat"));
    EXPECT_EQ(ReadTextLines(fApp.Path("42.dat.sum"), TTextEncoding::System).size(), 2);
  }
  age("42.dat");
  TSynchList list(fPath);
  list.Load(Today());
  EXPECT_FALSE(list.IsDamaged());
  EXPECT_EQ(list.Get(0)->VDChecksum(), "d");
  EXPECT_EQ(list.PendingVDDeletions(), QSet<QString>{"VD2"});
  ASSERT_TRUE(list.Save());
  EXPECT_FALSE(written("42.dat"));
  EXPECT_EQ(ReadTextLines(fApp.Path("42.dat.sum"), TTextEncoding::System).size(), 1)
      << "only the list in place counts as sound";
}

// Whatever the file held and whatever the run changed, the saved file holds
// exactly the lines of the rows (a run that changed nothing may keep the file
// as it is only when those lines are the file).
TEST_F(SynchListTest, ASaveAlwaysLeavesTheLinesOfTheRows) {
  const QByteArray row1 = "OL1|20240229235959999|VD1|c1|20240301090000000|20240301100000000";
  const QByteArray row2 = "OL2|20240301120000000|VD2|c2||";
  const QByteArray sound = row1 + "\r\n" + row2 + "\r\n";
  const auto keep = [](TSynchList&) {};
  struct TCase {
    const char* Name;
    QByteArray File;
    std::function<void(TSynchList&)> Change;
  } cases[] = {
      {"nothing changed", sound, keep},
      {"line feeds alone", row1 + "\n" + row2 + "\n", keep},
      {"a lone carriage return", row1 + "\r" + row2 + "\r\n", keep},
      {"a last line without end", row1 + "\r\n" + row2, keep},
      {"a carriage return ending the file", row1 + "\r\n" + row2 + "\r", keep},
      {"a line feed before the carriage return", row1 + "\n\r" + row2 + "\r\n", keep},
      {"a line feed starting the file", "\n" + sound, keep},
      {"a byte-order mark", "\xEF\xBB\xBF" + sound, keep},
      {"a mark starting a later line", row1 + "\r\n\xEF\xBB\xBF" + row2 + "\r\n", keep},
      {"an empty line", row1 + "\r\n\r\n" + row2 + "\r\n", keep},
      {"a malformed line", row1 + "\r\nnonsense\r\n" + row2 + "\r\n", keep},
      {"bytes that are no text", row1 + "\r\nOL\xFF|20240301120000000|VD3|c3||\r\n", keep},
      {"times at the ends of the range",
       "OL1|00010101000000000|VD1|c1||\r\nOL2|99991231235959999|VD2|c2||\r\n"
       "OL3|18991229235959999|VD3|c3||\r\nOL4|18991230000000000|VD4|c4||\r\n"
       "OL5|18991230000000001|VD5|c5||\r\n",
       keep},
      {"a short checksum time", "OL1|20240229235959|VD1|c1||\r\n", keep},
      {"a damaged checksum time", "OL1|20241399235959999|VD1|c1||\r\n", keep},
      {"one date alone", "OL1|20240229235959999|VD1|c1|20240301090000000|\r\n", keep},
      {"a short date", "OL1|20240229235959999|VD1|c1|20240301|20240302\r\n", keep},
      {"no server checksum", "OL1|20240229235959999|VD1|||\r\n" + sound, keep},
      {"a new Outlook time", sound,
       [](TSynchList& AList) { AList.Get(0)->SetOLSynched("OL1", 45000.5); }},
      {"a new server checksum", sound,
       [](TSynchList& AList) { AList.Get(1)->SetVDSynched("VD2", "c3"); }},
      {"a new Outlook ID", sound,
       [](TSynchList& AList) { AList.Get(0)->SetOLSynched("OL9", AList.Get(0)->OLChecksum()); }},
      {"a new server ID", sound,
       [](TSynchList& AList) { AList.Get(1)->SetVDSynched("VD9", AList.Get(1)->VDChecksum()); }},
      {"an Outlook item deleted", sound, [](TSynchList& AList) { AList.Get(0)->SetOLDeleted(); }},
      {"a row forgotten", sound, [](TSynchList& AList) { AList.Get(1)->Action = siaForget; }},
      {"a row added", sound,
       [](TSynchList& AList) {
         AList.Add(std::make_unique<TSynchItem>("OL3", 45000.5, "VD3", "c3"));
       }},
      {"a change taken back", sound,
       [](TSynchList& AList) {
         AList.Get(0)->SetOLChanged(std::make_unique<TFakeData>(QString(), "OL1"));
         AList.Get(0)->RevertOLChecksum();
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSynchList::RemoveFiles(fPath);
    fApp.Write("42.dat", c.File);
    WriteTextLines(
        fPath + ".sum",
        {QString::fromLatin1(QCryptographicHash::hash(c.File, QCryptographicHash::Md5).toHex())},
        TTextEncoding::System, PrivateFilePermissions);
    TSynchList list(fPath);
    list.Load(Today());
    ASSERT_FALSE(list.IsDamaged()) << list.Damage().toStdString();
    c.Change(list);
    ASSERT_TRUE(list.Save());
    const QByteArray expected = EncodeTextLines(list.SavedLines(), TTextEncoding::System);
    EXPECT_EQ(fApp.Read("42.dat"), expected);
    TSynchList again(fPath);
    again.Load(Today());
    EXPECT_FALSE(again.IsDamaged()) << again.Damage().toStdString();
    EXPECT_EQ(again.SavedLines(), list.SavedLines());
  }
}

// Deletions that failed survive the save of the list and come back with the load.
TEST_F(SynchListTest, PendingDeletionsSurviveTheSave) {
  TSynchList list(fPath);
  list.Load(Today());
  list.Add(std::make_unique<TSynchItem>("", 1.5, "VD1", "c"));     // its Outlook item deleted
  list.Add(std::make_unique<TSynchItem>("OL2", 1.5, "VD2", "c"));  // a row in line
  list.AddPendingVDDeletion("VD1");
  list.AddPendingVDDeletion("VD2");  // not pending: its row has an Outlook item
  list.AddPendingOLDeletion("OL3");
  ASSERT_TRUE(list.Save());
  TSynchList again(fPath);
  again.Load(Today());
  EXPECT_EQ(again.PendingVDDeletions(), QSet<QString>{"VD1"});
  EXPECT_EQ(again.PendingOLDeletions(), QSet<QString>{"OL3"});
  EXPECT_EQ(again.Count(), 2);
}

// One run per connection: a second lock of the same list is refused until the
// first is released; a lock left by a process that died is taken over.
TEST_F(SynchListTest, RunLockIsExclusiveAndOutlivesNoProcess) {
  TRunLock first(fPath), second(fPath), other(fApp.Path("43.dat"));
  ASSERT_TRUE(first.TryLock());
  EXPECT_FALSE(second.TryLock());
  EXPECT_TRUE(other.TryLock()) << "another connection runs at the same time";
  first.Unlock();
  EXPECT_TRUE(second.TryLock());
  second.Unlock();
  // The lock file of a process that has ended: a real one with its process ID replaced.
  QByteArray contents;
  {
    TRunLock held(fPath);
    ASSERT_TRUE(held.TryLock());
    contents = fApp.Read("42.dat.lock");
  }
  QProcess gone;
  gone.start("sleep", {"0.1"});
  ASSERT_TRUE(gone.waitForStarted());
  const qint64 pid = gone.processId();
  ASSERT_TRUE(gone.waitForFinished());
  contents = QByteArray::number(pid) + contents.mid(contents.indexOf('\n'));
  fApp.Write("42.dat.lock", contents);
  TRunLock after(fPath);
  EXPECT_TRUE(after.TryLock());
}

// The lock file is private and renewed while it is held, and it is the lock
// of older versions too: a QLockFile of the same name is refused while this
// lock is held, and this lock while a lock file of an older version names a
// process that runs.
TEST_F(SynchListTest, RunLockFileIsPrivateRenewedAndUnderstoodByOlderVersions) {
  const QString file = TRunLock::LockFilename(fPath);
  QByteArray contents;
  {
    TRunLock held(fPath, std::chrono::milliseconds(20));
    ASSERT_TRUE(held.TryLock());
    EXPECT_EQ(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    TRunLockHolder holder;
    ASSERT_TRUE(TRunLock::ParseHolder(fApp.Read("42.dat.lock"), holder));
    EXPECT_EQ(holder.Pid, QCoreApplication::applicationPid());
    EXPECT_EQ(holder.Host, QSysInfo::machineHostName());
    EXPECT_LE(qAbs(holder.Since.secsTo(QDateTime::currentDateTime())), 60);
    // An hour without renewal would make another host take it over.
    const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
    {
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(file).lastModified() <= old.addSecs(60) && clock.elapsed() < 30000)
      QThread::msleep(10);
    EXPECT_GT(QFileInfo(file).lastModified(), old.addSecs(60)) << "the holder renews its lock";
    QLockFile older(file);
    older.setStaleLockTime(0);
    EXPECT_FALSE(older.tryLock(0));
    qint64 pid = 0;
    ASSERT_TRUE(older.getLockInfo(&pid, nullptr, nullptr));
    EXPECT_EQ(pid, QCoreApplication::applicationPid());
  }
  EXPECT_FALSE(QFile::exists(file));
  // The five lines of an older version's lock, of a process that runs: held
  // until that process ends.
  QProcess running;
  running.start("sleep", {"600"});
  ASSERT_TRUE(running.waitForStarted());
  fApp.Write("42.dat.lock", QByteArray::number(running.processId()) + "\nsleep\n" +
                                QSysInfo::machineHostName().toUtf8() + '\n' +
                                QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() +
                                '\n');
  TRunLock refused(fPath);
  EXPECT_FALSE(refused.TryLock());
  EXPECT_EQ(refused.Holder().Pid, running.processId());
  EXPECT_EQ(refused.Holder().LockFile, file);
  EXPECT_TRUE(refused.Holder().Since.isValid()) << "the time of an older lock is its file's";
  running.kill();
  running.waitForFinished();
  EXPECT_TRUE(refused.TryLock());
  refused.Unlock();
  // A lock that names this process but that no lock of this process holds was
  // left by an earlier process with the same ID (a container started again).
  {
    TRunLock held(fPath);
    ASSERT_TRUE(held.TryLock());
    contents = fApp.Read("42.dat.lock");
  }
  fApp.Write("42.dat.lock", contents);
  TRunLock again(fPath);
  EXPECT_TRUE(again.TryLock());
  EXPECT_TRUE(again.TakenOver().contains("is this process's now"))
      << again.TakenOver().toStdString();
}

TEST(CommaText, BlanksAndCommasSeparateQuotedPartsKeepThem) {
  EXPECT_EQ(SplitCommaText("a b,,\"c\"\"d\""), (QByteArrayList{"a", "b", "", "c\"d"}));
  EXPECT_EQ(SplitCommaText("\"b, c@y.org\",a@x.org"), (QByteArrayList{"b, c@y.org", "a@x.org"}));
  // Without quotes as with them.
  EXPECT_EQ(SplitCommaText("a b,,c"), (QByteArrayList{"a", "b", "", "c"}));
  EXPECT_EQ(SplitCommaText(" x , y ,"), (QByteArrayList{"x", "y", ""}));
  EXPECT_EQ(SplitCommaText("\t "), QByteArrayList{});
}

}  // namespace
