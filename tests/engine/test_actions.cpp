/*
 * Tests the shared decision and execution logic of TSynchronizer through a subclass whose
 * type-specific steps do nothing except record calls. A test builds rows in the list with Row,
 * calls CalculateActions to pick an action per row, and then calls ExchangeData to carry the
 * actions out. The expected action depends on each side's status, the sync type, AllowDelete,
 * pending deletions, duplicates and content pairing. ExchangeData's questions go to the
 * TTestAppFolder bridge, which answers with its preset Answer and keeps the question texts.
 * Settings().Duplicates and Settings().MassDeletionGuard are global and are set per case.
 */
#include <gtest/gtest.h>

#include "../common/TestAppFolder.h"
#include "FakeSynchData.h"
#include "RunTexts.h"
#include "Synchronizer.h"

namespace {

// A worker whose type-specific steps only record what they were asked to do.
class TRecordingSynchronizer : public TSynchronizer {
 public:
  TRecordingSynchronizer() : TSynchronizer(1) {
    // The list is only filled in memory here; its file path lies in a folder that does not exist.
    SynchList = std::make_unique<TSynchList>(QStringLiteral("/nonexistent/x.dat"));
    SynchType = SynchTypeTwoWay;
    AllowDelete = true;
  }
  QStringList Calls;

  // Creates a row with Outlook entry "olN", checksum 1.0, server entry "vdN" and checksum "sum",
  // where N is the row count before adding. It then sets each side's status, and sisUnknown leaves
  // that side untouched. New data gets "newolN" or "newvdN". For example, a first row with sisNew
  // on the Outlook side reports "newol0" in recorded calls.
  TSynchItem* Row(TSynchItemStatus AOL, TSynchItemStatus AVD, const QString& AGOID = {}) {
    auto row = std::make_unique<TSynchItem>(QStringLiteral("ol%1").arg(SynchList->Count()), 1.0,
                                            QStringLiteral("vd%1").arg(SynchList->Count()),
                                            QStringLiteral("sum"));
    const QString n = QString::number(SynchList->Count());
    if (AOL == sisNew)
      row->SetOLAdded(std::make_unique<TFakeData>(AGOID, "newol" + n, ""));
    else if (AOL == sisChanged)
      row->SetOLChanged(std::make_unique<TFakeData>(AGOID, "ol" + n, ""));
    else if (AOL == sisDeleted)
      row->SetOLDeleted();
    else if (AOL == sisUnchanged)
      row->SetOLUnchanged();
    if (AVD == sisNew)
      row->SetVDAdded(std::make_unique<TFakeData>(AGOID, "", "newvd" + n));
    else if (AVD == sisChanged)
      row->SetVDChanged(std::make_unique<TFakeData>(AGOID, "", "vd" + n));
    else if (AVD == sisDeleted)
      row->SetVDDeleted();
    else if (AVD == sisUnchanged)
      row->SetVDUnchanged(QString());
    // The list takes ownership; the returned pointer stays valid while the list holds the row.
    return SynchList->Add(std::move(row));
  }

 protected:
  void Record(const char* AOp, TSynchItem* AItem) {
    // Each call is recorded as "Operation:OLEntryID", which is the form the expected call lists
    // use.
    Calls.append(QLatin1String(AOp) + QLatin1Char(':') + AItem->OLEntryID());
  }
  void AnalyzeOutlook() override {}
  void AnalyzeVandora() override {}
  void CheckAccess() override {}
  QString ItemNoun() const override { return QStringLiteral("Item"); }
  QString ActionPrefix() const override { return QStringLiteral("Item"); }
  std::unique_ptr<TSynchData> OutlookRecord(IRDOMail*) override { return {}; }
  std::unique_ptr<TSynchData> VandoraRecord(const TNameValueList&) override { return {}; }
  bool ListVandoraEntries(TVandoraEntryList&) override { return true; }
  QString RecordName(TSynchData*) const override { return {}; }
  void WriteRecord(TSynchData*, bool, IRDOMail*) override {}
  void OutlookApply(TSynchItem* AItem) override { Record("OutlookApply", AItem); }
  void OutlookDelete(TSynchItem* AItem) override { Record("OutlookDelete", AItem); }
  void OutlookDuplicated(TSynchItem* AItem) override { Record("OutlookDuplicated", AItem); }
  void VandoraInsert(TSynchItem* AItem) override { Record("VandoraInsert", AItem); }
  void VandoraUpdate(TSynchItem* AItem) override { Record("VandoraUpdate", AItem); }
  void VandoraDelete(TSynchItem* AItem) override { Record("VandoraDelete", AItem); }
  // Records pair by the part of their key before "#".
  QString ContentKey(const TSynchData* AData) const override {
    // "lunch#a" and "lunch#c" share the content key "lunch", while "dinner#b" does not.
    return QString::fromUtf8(AData->OLGOID).section(QLatin1Char('#'), 0, 0);
  }
};

// Types 1, 4 and 9 appear as plain numbers. The rows show that 1 never sends Outlook changes or
// deletions to the server, that 9 decides like 4, and that a conflict on both sides goes to the
// server.
TEST(CalculateActions, DecisionTable) {
  TTestAppFolder app;
  struct Case {
    TSynchItemStatus ol, vd;
    int synchType;
    bool allowDelete;
    TSynchItemAction expected;
  } cases[] = {
      {sisDeleted, sisDeleted, 4, true, siaForget},
      {sisUnknown, sisNew, 4, true, siaOLInsert},
      {sisChanged, sisChanged, 4, true, siaOLUpdate},  // the server wins
      {sisChanged, sisDeleted, 4, true, siaOLDelete},
      {sisNew, sisUnknown, 4, true, siaVDInsert},
      {sisNew, sisUnknown, 1, true, siaNone},
      {sisNew, sisUnknown, 9, true, siaVDInsert},  // a dry run counts as two-way
      {sisChanged, sisUnchanged, 4, true, siaVDUpdate},
      {sisChanged, sisUnchanged, 1, true, siaNone},
      {sisDeleted, sisUnchanged, 4, true, siaVDDelete},
      {sisDeleted, sisUnchanged, 4, false, siaNone},
      {sisDeleted, sisUnchanged, 1, true, siaNone},
      {sisUnchanged, sisUnchanged, 4, true, siaNone},
      {sisUnknown, sisUnknown, 4, true, siaNone},
  };
  for (const auto& c : cases) {
    TRecordingSynchronizer s;
    s.SynchType = c.synchType;
    s.AllowDelete = c.allowDelete;
    TSynchItem* row = s.Row(c.ol, c.vd);
    // A stale action is preset so the test proves that CalculateActions overwrites every row's
    // action, including with siaNone.
    row->Action = siaVDInsert;  // left over from nothing: every line resets it
    s.CalculateActions();
    EXPECT_EQ(row->Action, c.expected) << c.ol << "/" << c.vd << " type " << c.synchType;
  }
  TRecordingSynchronizer failed;
  TSynchItem* row = failed.Row(sisNew, sisUnknown);
  // A failed connection status makes CalculateActions leave every row at siaNone, even a new
  // Outlook item.
  failed.SynchStatus = ssConnectFailed;
  failed.CalculateActions();
  EXPECT_EQ(row->Action, siaNone);
}

// All three rows share key "K". The Outlook row merges into server2, the last server row added,
// which becomes siaDuplicated and takes the Outlook entry ID and checksum. The Outlook row is then
// forgotten and marked unchanged, and server1 is left as a plain Outlook insert.
TEST(CalculateActions, DuplicatesAreMergedIntoTheLastRegisteredServerRow) {
  TTestAppFolder app;
  TRecordingSynchronizer s;
  TSynchItem* outlookNew = s.Row(sisNew, sisUnknown, "K");
  TSynchItem* server1 = s.Row(sisUnknown, sisNew, "K");
  TSynchItem* server2 = s.Row(sisUnknown, sisNew, "K");
  s.CalculateActions();
  EXPECT_EQ(outlookNew->Action, siaForget);
  EXPECT_EQ(outlookNew->OLStatus(), sisUnchanged);
  EXPECT_EQ(server2->Action, siaDuplicated);
  EXPECT_EQ(server2->OLEntryID(), outlookNew->OLEntryID());
  EXPECT_EQ(server2->OLChecksum(), outlookNew->OLChecksum());
  EXPECT_EQ(server1->Action, siaOLInsert);
  EXPECT_EQ(server1->OLEntryID(), "ol1") << "the other server row keeps what it had";
}

// Deletions that an earlier run could not carry out are done now: a server
// entry whose Outlook item the user deleted (its row kept, without an Outlook
// item), unless the server changed it since (the server wins) or deleted it.
TEST(CalculateActions, PendingDeletionsAreResumed) {
  TTestAppFolder app;
  struct Case {
    TSynchItemStatus vd;
    TSynchItemAction expected;
  } cases[] = {
      {sisUnchanged, siaVDDelete},
      {sisNew, siaVDDelete},  // listed as unknown: it is still the deleted item
      {sisChanged, siaOLUpdate},
      {sisDeleted, siaOLDelete},  // gone on both sides: nothing is left to delete
  };
  for (const auto& c : cases) {
    TRecordingSynchronizer s;
    // A kept row with no Outlook entry ID whose server entry is "vd9", standing for an Outlook
    // item the user deleted.
    TSynchItem* row = s.SynchList->Add(std::make_unique<TSynchItem>("", 1.0, "vd9", "sum"));
    if (c.vd == sisNew)
      row->SetVDAdded(std::make_unique<TFakeData>("K", "", "vd9"));
    else if (c.vd == sisChanged)
      row->SetVDChanged(std::make_unique<TFakeData>("K", "", "vd9"));
    else if (c.vd == sisDeleted)
      row->SetVDDeleted();
    else
      row->SetVDUnchanged(QString());
    // Marks "vd9" as a server deletion still owed from an earlier run; the server status then
    // decides between doing it, updating Outlook or deleting the row's Outlook side.
    s.SynchList->AddPendingVDDeletion("vd9");
    s.CalculateActions();
    EXPECT_EQ(row->Action, c.expected) << c.vd;
  }
  // An Outlook item whose server entry was deleted: found again as new.
  TRecordingSynchronizer s;
  auto added = std::make_unique<TSynchItem>();
  added->SetOLAdded(std::make_unique<TFakeData>("K", "ol7", ""));
  TSynchItem* row = s.SynchList->Add(std::move(added));
  // An Outlook item that reappears as new but is listed as a pending Outlook deletion is deleted
  // rather than sent to the server.
  s.SynchList->AddPendingOLDeletion("ol7");
  s.CalculateActions();
  EXPECT_EQ(row->Action, siaOLDelete);
}

// Items new on both sides that share no key are paired by their content, one
// to one, on a fresh start (a list without rows); with a key, the key decides.
// Any other run keeps them apart.
TEST(CalculateActions, NewItemsWithoutKeyArePairedByContentOnAFreshStart) {
  // On a fresh start, "lunch#c" pairs with "lunch#a" through key "lunch". The server row becomes
  // siaDuplicated with the local entry ID, and the local row is forgotten. "lunch#d" finds no
  // partner left and "dinner#b" has none, so both stay inserts. Without a fresh start, nothing
  // pairs.
  TTestAppFolder app;
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "fresh start" : "later run");
    TRecordingSynchronizer s;
    s.FreshStart = fresh;
    TSynchItem* local = s.Row(sisNew, sisUnknown, "lunch#a");
    TSynchItem* other = s.Row(sisNew, sisUnknown, "dinner#b");
    TSynchItem* server = s.Row(sisUnknown, sisNew, "lunch#c");
    TSynchItem* second = s.Row(sisUnknown, sisNew, "lunch#d");
    s.CalculateActions();
    EXPECT_EQ(server->Action, fresh ? siaDuplicated : siaOLInsert);
    if (fresh) {
      EXPECT_EQ(server->OLEntryID(), local->OLEntryID());
    }
    EXPECT_EQ(local->Action, fresh ? siaForget : siaVDInsert);
    EXPECT_EQ(second->Action, siaOLInsert) << "a row is paired at most once";
    EXPECT_EQ(other->Action, siaVDInsert);
  }
}

// The rows show how Settings().Duplicates acts. Mode 1 and an unknown mode 5 treat the pair as
// duplicates without asking, and mode 2 applies the server row to Outlook. Mode 0 asks once: Yes
// applies, No treats them as duplicates, and Cancel does nothing and leaves status ssDryRun.
TEST(ExchangeData, DuplicateModesAndDryRun) {
  struct Case {
    int mode;
    int answer;  // of the question, when asked
    QStringList expectedCalls;
    TSynchStatus status;
    bool asked;
  } cases[] = {
      {1, mrYes, {"OutlookDuplicated:newol0"}, ssOk, false},
      {2, mrNo, {"OutlookApply:newol0"}, ssOk, false},
      {0, mrYes, {"OutlookApply:newol0"}, ssOk, true},
      {0, mrNo, {"OutlookDuplicated:newol0"}, ssOk, true},
      {0, mrCancel, {}, ssDryRun, true},
      {5, mrYes, {"OutlookDuplicated:newol0"}, ssOk, false},  // unknown modes skip
  };
  for (const auto& c : cases) {
    TTestAppFolder app;
    app.Bridge.Answer = c.answer;
    Settings().Duplicates = c.mode;
    TRecordingSynchronizer s;
    s.Row(sisNew, sisUnknown, "K");
    s.Row(sisUnknown, sisNew, "K");
    s.CalculateActions();
    s.ExchangeData();
    EXPECT_EQ(s.Calls, c.expectedCalls) << "mode " << c.mode << " answer " << c.answer;
    EXPECT_EQ(s.SynchStatus, c.status);
    EXPECT_EQ(app.Bridge.Questions.size(), c.asked ? 1 : 0);
    if (c.asked) {
      // The question names the number of duplicate pairs found, here one.
      EXPECT_TRUE(app.Bridge.Questions[0].startsWith("1 duplicates were found"));
    }
  }
}

// A dry run calls no step and counts each of the five rows in exactly one statistic. Its status is
// ssDryRun only when some action exists.
TEST(ExchangeData, DryRunOnlyCounts) {
  TTestAppFolder app;
  TRecordingSynchronizer s;
  s.SynchType = SynchTypeDryRun;
  s.Row(sisNew, sisUnknown);
  s.Row(sisUnknown, sisNew);
  s.Row(sisChanged, sisUnchanged);
  s.Row(sisDeleted, sisUnchanged);
  s.Row(sisUnchanged, sisDeleted);
  s.CalculateActions();
  s.ExchangeData();
  EXPECT_TRUE(s.Calls.isEmpty());
  EXPECT_EQ(s.SynchStatus, ssDryRun);
  EXPECT_EQ(s.StatVDAdded + s.StatOLAdded + s.StatVDChanged + s.StatVDDeleted + s.StatOLDeleted, 5);

  TRecordingSynchronizer idle;
  idle.SynchType = SynchTypeDryRun;
  idle.Row(sisUnchanged, sisUnchanged);
  idle.CalculateActions();
  idle.ExchangeData();
  EXPECT_EQ(idle.SynchStatus, ssOk) << "a dry run without actions stays ok";
}

TEST(ExchangeData, SecondRowOfOneServerEntryIsRemoved) {
  TTestAppFolder app;
  TRecordingSynchronizer s;
  TSynchItem* first = s.Row(sisChanged, sisUnchanged);
  TSynchItem* second = s.Row(sisChanged, sisUnchanged);
  // Both rows now point at server entry "vd0" with checksum "same", so two rows claim one server
  // entry.
  second->SetVDSynched(first->VDEntryID(), "same");
  first->SetVDSynched(first->VDEntryID(), "same");
  s.CalculateActions();
  s.ExchangeData();
  // Both updates run first; afterwards the second row's Outlook item is deleted and the row is
  // forgotten, while the first keeps its update.
  EXPECT_EQ(s.Calls, (QStringList{"VandoraUpdate:ol0", "VandoraUpdate:ol1", "OutlookDelete:ol1"}));
  EXPECT_EQ(second->Action, siaForget);
  EXPECT_EQ(first->Action, siaVDUpdate);
}

// The question comes only when more than ten items and more than half of a side would be deleted.
// For example, 11 of 21 Outlook items asks, while 11 of 22 and 10 of 10 do not. No or Cancel stops
// every deletion with ssMassDeletion, and Yes deletes all. Both sides are named in one question.
TEST(ExchangeData, MassDeletionIsAskedForFirst) {
  // Server deletions remove Outlook items; Outlook deletions remove server entries.
  struct Case {
    const char* name;
    int serverDeleted, outlookDeleted, unchanged;
    bool guard, dryRun;
    int answer;
    const char* question;  // the part naming count and side; nullptr: not asked
    TSynchStatus status;
    int deleteCalls;
  } cases[] = {
      {"most of Outlook, refused", 11, 0, 10, true, false, mrNo,
       "would delete 11 of 21 appointments in Outlook.", ssMassDeletion, 0},
      {"most of Outlook, cancelled", 11, 0, 10, true, false, mrCancel,
       "would delete 11 of 21 appointments in Outlook.", ssMassDeletion, 0},
      {"most of Outlook, confirmed", 11, 0, 10, true, false, mrYes,
       "would delete 11 of 21 appointments in Outlook.", ssOk, 11},
      {"most of the server, refused", 0, 12, 0, true, false, mrNo,
       "would delete 12 of 12 appointments on the server.", ssMassDeletion, 0},
      {"both sides", 11, 11, 0, true, false, mrNo,
       "would delete 11 of 11 appointments in Outlook and 11 of 11 appointments on the server.",
       ssMassDeletion, 0},
      {"exactly half", 11, 0, 11, true, false, mrNo, nullptr, ssOk, 11},
      {"ten are few", 10, 0, 0, true, false, mrNo, nullptr, ssOk, 10},
      {"guard off", 11, 0, 0, false, false, mrNo, nullptr, ssOk, 11},
      {"dry run", 11, 0, 0, true, true, mrNo, nullptr, ssDryRun, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestAppFolder app;
    app.Bridge.Answer = c.answer;
    Settings().MassDeletionGuard = c.guard;
    TRecordingSynchronizer s;
    if (c.dryRun) s.SynchType = SynchTypeDryRun;
    // Server deletions remove Outlook items, so the Outlook total here is serverDeleted plus
    // unchanged, for example 11 + 10 = 21.
    for (int i = 0; i < c.serverDeleted; ++i) s.Row(sisUnchanged, sisDeleted);
    for (int i = 0; i < c.outlookDeleted; ++i) s.Row(sisDeleted, sisUnchanged);
    for (int i = 0; i < c.unchanged; ++i) s.Row(sisUnchanged, sisUnchanged);
    s.CalculateActions();
    s.ExchangeData();
    EXPECT_EQ(s.SynchStatus, c.status);
    EXPECT_EQ(s.Calls.filter("Delete:").size(), c.deleteCalls) << s.Calls.join(' ').toStdString();
    ASSERT_EQ(app.Bridge.Questions.size(), c.question ? 1 : 0);
    if (c.question) {
      EXPECT_TRUE(app.Bridge.Questions[0].contains(c.question))
          << app.Bridge.Questions[0].toStdString();
    }
    // What the guard stopped names the deletions in the run's message; a dry
    // run names what a real run would ask about.
    EXPECT_EQ(s.MassDeletionText.isEmpty(), c.status != ssMassDeletion && !c.dryRun);
    if (c.status == ssMassDeletion) {
      // The status message starts with the guard's text followed by " Nothing was changed".
      EXPECT_TRUE(StatusErrorText(s.SynchStatus, s.GetStatusDetail(), {}, {})
                      .startsWith(s.MassDeletionText + " Nothing was changed"));
    }
    if (c.dryRun) {
      // In a dry run, each server deletion is counted as an Outlook deletion to be made.
      EXPECT_EQ(s.StatOLDeleted, c.serverDeleted);
    }
  }
}

// Row 0 (1 of 2 Outlook items, deleted by the server) and row 1 (1 of 2 server entries, deleted in
// Outlook) count as deletions. Row 1 is no longer an Outlook item, and row 3, gone on both sides,
// counts on neither side. Row 4 is not Relevant and is left out.
TEST(CountDeletions, CountsOnlyRowsThatTakePart) {
  TTestAppFolder app;
  TRecordingSynchronizer s;
  s.Row(sisUnchanged, sisDeleted);
  s.Row(sisDeleted, sisUnchanged);
  s.Row(sisUnchanged, sisUnchanged);
  s.Row(sisDeleted, sisDeleted);
  s.Row(sisUnchanged, sisUnchanged)->Relevant = false;  // outside the calendar window
  s.CalculateActions();
  const TMassDeletion d = CountDeletions(*s.SynchList);
  EXPECT_EQ(d.OLDeleted, 1);
  EXPECT_EQ(d.OLItems, 2) << "the item deleted in Outlook is no longer one of its items";
  EXPECT_EQ(d.VDDeleted, 1);
  EXPECT_EQ(d.VDItems, 2);
}

}  // namespace
