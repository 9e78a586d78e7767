/*
 * Checks what a run does with an appointment that exists in Outlook and on the server under the
 * same UID but was never linked, and with an Outlook copy that carries the identity of an
 * appointment already synchronised. CreateOnBothSides plants such a pair, and one run then decides
 * its fate. That decision comes from the Duplicates setting and, in mode 0, from the answer given
 * to the single question the run asks. Every case checks the counters, the questions asked, the
 * subject the Outlook item ends with and that neither side gained a second copy. A last run with
 * nothing to do then shows the pair stays linked.
 */
#include "E2EFixture.h"
#include "FieldCodec.h"
#include "SynchAppointment.h"

namespace {

class CalendarDuplicates : public CalendarE2E {
 protected:
  // The same appointment created independently on both sides (same UID).
  void CreateOnBothSides(const QString& AUID, int ACase) {
    // Both copies share one start, five days from today at 9:00. TDateTime counts in days, so
    // 9.0/24 adds nine hours.
    const TDateTime start = Today() + 5 + 9.0 / 24;
    IRDOAppointmentItemPtr local = NewOutlookAppointment(
        QStringLiteral("Planning %1 (Outlook)").arg(ACase), start, "Demo Team");
    // The global ID is derived from the UID, so the run sees both copies as one appointment rather
    // than as two new ones.
    local->SetGlobalAppointmentID(TSynchAppointment::UIDToGlobalObjectID(AUID));
    local->Save();
    InsertServerAppointment(AUID, QStringLiteral("Planning %1 (server)").arg(ACase), start);
  }
};

// Table-driven: every case plants a fresh pair under its own UID and runs the connection against
// it.
TEST_F(CalendarDuplicates, ModesDecideWhatHappensToTheOutlookCopy) {
  // This first run brings the demo entries into Outlook, so later runs only meet the planted
  // pairs.
  ASSERT_EQ(Run().Status, ssOk);
  // Mode 0 asks once and follows the answer. Yes takes the server version, no keeps the Outlook
  // copy as a linked duplicate, and cancel ends as a dry run. Modes 1 and 2 never ask: mode 1
  // keeps the Outlook copy and mode 2 takes the server version.
  struct Case {
    int mode;
    int answer;
    TSynchStatus status;
    const char* outlookSubject;  // what the Outlook item is called afterwards
    int duplicated, changed;
  } cases[] = {
      {0, mrYes, ssOk, "[Demo] Planning %1 (server)", 0, 1},
      {0, mrNo, ssOk, "[Demo] Planning %1 (Outlook)", 1, 0},
      {0, mrCancel, ssDryRun, "[Demo] Planning %1 (Outlook)", 0, 0},
      {1, mrCancel, ssOk, "[Demo] Planning %1 (Outlook)", 1, 0},
      {2, mrCancel, ssOk, "[Demo] Planning %1 (server)", 0, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " answer " << c.answer);
    Settings().Duplicates = c.mode;
    fApp.Bridge.Answer = c.answer;
    // Cleared so the question count below covers only this case's run.
    fApp.Bridge.Questions.clear();
    const QString uid = QStringLiteral("dup-%1@example.com").arg(++n);
    CreateOnBothSides(uid, n);
    // Taken after the server entry was inserted, so an equal count afterwards means the run added
    // nothing there.
    const int serverBefore = ServerEntries().size();
    TRun run = Run();
    EXPECT_EQ(run.Status, c.status);
    EXPECT_EQ(fApp.Bridge.Questions.size(), c.mode == 0 ? 1 : 0);
    EXPECT_EQ(run.Results.OLDuplicated, c.duplicated);
    EXPECT_EQ(run.Results.OLChanged, c.changed);
    EXPECT_EQ(run.Results.OLAdded + run.Results.VDAdded, 0) << "no second copy on either side";
    EXPECT_EQ(ServerEntries().size(), serverBefore);
    const auto outlook = OutlookItems();
    EXPECT_TRUE(outlook.contains(QString::fromLatin1(c.outlookSubject).arg(n)))
        << outlook.keys().join(", ").toStdString();
    // Outlook ends with one item per server entry, so the planted pair is now a single Outlook
    // item.
    EXPECT_EQ(outlook.size(), serverBefore);
    // A cancelled run linked nothing. Mode 1 lets a plain run link the pair, so the check below
    // and the next case start settled.
    if (c.status == ssDryRun) {
      // Cancelled: nothing was linked; settle it for the next case.
      Settings().Duplicates = 1;
      ASSERT_EQ(Run().Status, ssOk);
    }
    // A further run with nothing to do shows the pair is linked for good.
    EXPECT_EQ(Total(Run().Results), 0) << "linked for good";
  }
}

TEST_F(CalendarDuplicates, ServerRefusalRemovesTheOutlookCopy) {
  ASSERT_EQ(Run().Status, ssOk);
  // A copy of a synchronised appointment that carries the same identity.
  // One that came from a server entry with a UID (its id wraps that UID).
  IRDOAppointmentItemPtr original;
  // Picks an item whose global ID contains this fixed marker text, which the comment above ties to
  // items created from a server entry with a UID.
  for (const auto& item : OutlookItems())
    if (item->GlobalAppointmentID().contains("7643616C2D556964")) original = item;
  ASSERT_TRUE(original);
  IRDOAppointmentItemPtr copy = NewOutlookAppointment("Copy", original->Start(), "Demo Team");
  // The copied global ID gives the new item the same identity as the synchronised original.
  copy->SetGlobalAppointmentID(original->GlobalAppointmentID());
  copy->Save();
  // Touching log.txt makes the run write the connection's log, which the last check reads.
  fApp.Touch("log.txt");
  const int serverBefore = ServerEntries().size();
  TRun run = Run();
  EXPECT_EQ(run.Status, ssOk);
  // The copy is removed from Outlook and counted as one Outlook deletion, and nothing new reaches
  // the server.
  EXPECT_EQ(run.Results.OLDeleted, 1);
  EXPECT_EQ(run.Results.VDAdded, 0);
  EXPECT_FALSE(OutlookItems().contains("[Demo] Copy"));
  EXPECT_EQ(ServerEntries().size(), serverBefore);
  EXPECT_TRUE(fApp.Read(fConfigID + ".log").contains("Removed duplicate Appointment"));
}

}  // namespace
