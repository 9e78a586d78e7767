#pragma once

#include <QThread>
#include <functional>
#include <memory>

#include "Log.h"
#include "Redemption.h"
#include "RunLock.h"
#include "RunPlan.h"
#include "Settings.h"
#include "SynchList.h"
#include "Transport.h"

class ISynchManager;
class TJournal;
class TSynchFolder;
class TNameValueList;
class TVandoraEntryList;

// The outcome of a run.
enum TSynchStatus : int {
  ssOk = 0,
  ssMissingOutlook = 1,
  ssMissingFolder = 2,
  ssWrongOutlook = 3,
  ssConnectFailed = 4,
  ssOutlookReadFailed = 5,
  ssOutlookWriteFailed = 6,
  ssOutlookRedemptionFailed = 7,
  ssOutlookSearchFailed = 8,
  ssOutlookDeleteFailed = 9,
  ssDryRun = 10,
  // The state list is not the one the last run saved: nothing was changed.
  ssDamagedList = 11,
  // Another run of the same connection holds its run lock: nothing was done.
  ssBusy = 12,
  // The run would have deleted most of the items of one side and that was
  // not confirmed: nothing was exchanged.
  ssMassDeletion = 13,
};

// The deletions a run's actions would make on each side, and the items of
// that side that take part in the run.
struct TMassDeletion {
  int OLDeleted = 0, OLItems = 0;
  int VDDeleted = 0, VDItems = 0;
  // More than half of the side's items and more than ten.
  static bool Exceeds(int ADeleted, int AItems) { return ADeleted > 10 && 2 * ADeleted > AItems; }
  bool OLExceeds() const { return Exceeds(OLDeleted, OLItems); }
  bool VDExceeds() const { return Exceeds(VDDeleted, VDItems); }
  bool Any() const { return OLExceeds() || VDExceeds(); }
};
// Counts them from the calculated actions of the list.
TMassDeletion CountDeletions(const TSynchList& AList);

// A new Outlook item kept, until its insert, as what the insert sends: the
// server's field text (UTF-8) and the item's name, with the identities of its
// record. A first run holds one per item until the exchange, and a whole
// record with the texts it was read from takes several times the memory.
class TSynchOutgoing final : public TSynchData {
 public:
  // AContentKey: the content that identifies a record without a duplicate key
  // (kept for those alone, so that the item need not be read again).
  TSynchOutgoing(const TSynchData& ARecord, const QString& AName,
                 const QString& AContentKey = QString());
  QString GetVandoraData() const override {
    return QString::fromUtf8(QByteArrayView(fData).sliced(fNameSize));
  }
  QString Name() const { return QString::fromUtf8(QByteArrayView(fData).first(fNameSize)); }
  const QString& ContentKey() const { return fContentKey; }

 private:
  // The name and then the field text, in one block.
  QByteArray fData;
  qsizetype fNameSize;
  QString fContentKey;
};

// One synchronisation run of one connection on its own thread. The item-type
// specific steps are filled in by the calendar, contact and task workers.
// Reports go to the manager on the main thread while the worker waits. A
// worker runs once and deletes itself after its end handler ran.
class TSynchronizer : public QThread {
  Q_OBJECT
 public:
  TSynchronizer();
  ~TSynchronizer() override;

  void Config(ISynchManager* ASynchManager, const TSynchFolder& AConfig, const QString& AFilename,
              bool IsDryRun);

  bool IsSingleThreadRun() const { return SynchIsSingleThreadRun; }
  void SetIsSingleThreadRun(bool AValue) { SynchIsSingleThreadRun = AValue; }
  // Called on the main thread when the run has ended, before the worker frees itself.
  void SetOnTerminate(std::function<void(TSynchronizer*)> AHandler);
  // Starts the run (at the lowest priority above idle).
  void Begin();

  QString GetConfigID() const { return ConfigID; }
  TSynchStatus GetStatus() const { return SynchStatus; }
  QString GetVandoraError() const { return TeamError; }
  // What the status message names: the server's error text, the deletions
  // that were not confirmed, or who holds the connection's run lock.
  QString GetStatusDetail() const;
  // Whether the worker holds its connection's run lock (taken by Config); a
  // worker without it ends as ssBusy and touches nothing.
  bool HoldsRunLock() const { return fRunLock && fRunLock->IsLocked(); }
  // Who held the run lock when the worker could not take it.
  TRunLockHolder RunLockHolder() const { return fRunLock ? fRunLock->Holder() : TRunLockHolder(); }

  // The Outlook item type of the worker (1 appointment, 2 contact, 3 task).
  int ItemType() const { return fItemType; }

  // Fields of the run (public as the engine's steps and tests read them).
  ISynchManager* SynchManager = nullptr;
  QString ConfigID;
  TDateTime CurrentDay = 0;
  int SynchType = 0;
  QString FolderID, StoreID, FolderName, StoreName;
  QString Category;
  QString Marker;
  bool TeamUseSSL = false;
  QString TeamServer;
  int TeamServerType = 0;
  QString TeamID;
  QString TeamLogin;
  QString TeamError;
  // Why the listing got no answer at all (ssConnectFailed without a server text).
  TRequestFailure ConnectionFailure;
  QString TeamAccessString;
  int TeamAccessRead = 0, TeamAccessWrite = 0;
  bool ParticipantOnly = false;
  bool AllowDelete = false;
  // The state list held no rows when the run began: the connection's first
  // run, or one started afresh after its list was found damaged. Only then
  // are items that are new on both sides and share no key paired by their
  // content; in every other run such items are two items.
  bool FreshStart = false;
  bool SynchIsSingleThreadRun = false;
  std::unique_ptr<TSynchList> SynchList;
  TSynchStatus SynchStatus = ssOk;
  int SynchProgress = 0;
  QString SynchTitle;
  IRDOSessionPtr Session;
  IRDOStorePtr Store;
  IRDOFolderPtr Folder;
  int StatOLAdded = 0, StatOLChanged = 0, StatOLDeleted = 0, StatOLDuplicated = 0;
  int StatVDAdded = 0, StatVDChanged = 0, StatVDDeleted = 0;
  // Single writes of the exchange that failed (in Outlook, on the server);
  // the next run does them again.
  int StatOLFailed = 0, StatVDFailed = 0;
  // Server entries of the listing that could not be read (their IDs): each is
  // left as it is on both sides, counted among the failed writes in Outlook,
  // and tried again by the next run.
  QStringList UnreadableEntries;
  // When set, every action of the exchange is noted in Plan (what a dry run
  // would do, or what a real run did).
  bool CollectPlan = false;
  std::vector<TPlannedAction> Plan;
  // The deletions that the guard stopped (or, in a dry run, would have asked
  // about); empty otherwise.
  QString MassDeletionText;

  // The decision table and the exchange loop.
  void CalculateActions();
  void ExchangeData();

 protected:
  explicit TSynchronizer(int AItemType);
  void run() override;

  // The eight steps of a run. Every kind of item reads its Outlook folder in
  // its own way; the other steps are shared and differ by the hooks below.
  virtual void AnalyzeOutlook() = 0;
  virtual void OutlookApply(TSynchItem* AItem);
  virtual void OutlookDelete(TSynchItem* AItem);
  virtual void OutlookDuplicated(TSynchItem* AItem);
  virtual void AnalyzeVandora();
  virtual void VandoraInsert(TSynchItem* AItem);
  virtual void VandoraUpdate(TSynchItem* AItem);
  virtual void VandoraDelete(TSynchItem* AItem);
  // The access check of the item type (leaves ssOk or sets a failure status).
  virtual void CheckAccess() = 0;

  // What differs between the kinds of item in the shared steps.
  // The word for an item in log texts ("Appointment", "Contact", "Task").
  virtual QString ItemNoun() const = 0;
  // The head of the server's write actions ("Cal", "Con", "Task").
  virtual QString ActionPrefix() const = 0;
  // Whether the connection's marker goes onto the subject (not for contacts).
  virtual bool MarksSubject() const { return true; }
  // The record of an Outlook item and of a server entry; raise on bad data.
  virtual std::unique_ptr<TSynchData> OutlookRecord(IRDOMail* AItem) = 0;
  virtual std::unique_ptr<TSynchData> VandoraRecord(const TNameValueList& AEntry) = 0;
  // The server listing of the kind; false (with TeamError) when it failed.
  virtual bool ListVandoraEntries(TVandoraEntryList& AEntries) = 0;
  // The name of a record in step messages, of an Outlook item in log texts
  // and of an item in the "OutlookDuplicated: " step message.
  virtual QString RecordName(TSynchData* ARecord) const = 0;
  virtual QString LogName(IRDOMail* AItem) { return AItem->Subject(); }
  virtual QString ItemName(IRDOMail* AItem) { return AItem->Subject(); }
  // Writes the record with the connection's marks into the item and saves it.
  virtual void WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) = 0;
  // A new item before the record is written into it.
  virtual void PrepareNewItem(IRDOMail*, TSynchData*) {}
  // A row that was given an Outlook item (the calendar keeps its time span).
  virtual void NoteOutlookItem(TSynchItem*, IRDOMail*) {}
  // Before an Outlook item is deleted.
  virtual void BeforeOutlookDelete(IRDOMail*) {}
  // Whether a failed OutlookApply is written to the log.
  virtual bool LogsApplyErrors() const { return true; }
  // Before the exchange: a server entry about to be created in Outlook whose
  // record has no duplicate key gets the one its Outlook copy will carry, so
  // that the copy can be recognised should the run end before it is saved.
  virtual void AssignNewItemKey(TSynchItem*) {}
  // The content that identifies a record when no duplicate key matches (an
  // item new on both sides is paired by it); empty: the record is not paired.
  virtual QString ContentKey(const TSynchData*) const { return {}; }

  // The test item of the access check is remembered in a file beside the
  // state list before it is created (with its entry ID once it is saved), so
  // that one that a run left behind (killed during the check) is removed by
  // the next run.
  QString TestItemFilename() const;
  void RememberTestItem(const QString& AKey, const QString& AEntryID);
  // Removes the remembered test item if it is still in the folder; forgets it
  // when it is gone.
  void RemoveTestItem();
  // A test item by the key it was given before it was saved (when the run
  // ended before its entry ID was remembered); none by default.
  virtual IRDOMailPtr FindTestItem(const QString&) { return {}; }

  // Shared helpers of the steps.
  void Execute();
  // The part of AnalyzeOutlook that is the same for every kind: an item that
  // has a row (category test, change test, marks), and an item without one.
  void AnalyzeKnownItem(TSynchItem* ARow, IRDOMail* AItem, const QString& AName);
  void AnalyzeNewItem(IRDOMail* AItem, const QString& AName);
  // AnalyzeOutlook of a folder whose items all take part (contacts, tasks):
  // every item is read with that column list, and a row whose item was not
  // among them is marked deleted.
  void AnalyzeAllItems(const QString& AColumns);
  void LogItem(const QString& AHead, const QString& AName, const QString& ATail = {});
  // The five stages of an access check on a new item of the worker's type:
  // create and find it, write it directly, write it through its record, find
  // it again, delete it. Each step returns whether its stage passed; an error
  // stops the check at its stage. Sets the status and logs the stage's line.
  struct TAccessCheckSteps {
    QString Name;  // "CheckCalendarAccess", ...
    // The identity of the test item, set before it is saved: FindTestItem
    // looks for it, and every run passes over an item that carries it (a new
    // one when empty).
    QString Key;
    std::function<void(IRDOMail*)> Prepare;
    std::function<bool(IRDOMail*)> DirectWrite;
    std::function<bool(IRDOMail*)> RecordWrite;
    std::function<void(IRDOMail*)> Rename;
  };
  void RunAccessCheck(const TAccessCheckSteps& ASteps);
  void StartOutlook();
  void GuessServer();
  void Log(const QString& AText);
  void Step(const QString& AText);
  // Whether this run writes connection log lines (worth building them).
  bool Logging() const;
  // Whether traced steps wait for the user (the stop marker).
  bool StopsAtSteps() const { return !fRunLog || fRunLog->Stops(); }
  void SetTitle(const QString& ATitle);
  // Reports the percentage of the step when it changed, without waiting for
  // the main thread.
  void SetStepProgress(int AStep, int ACount);
  // Runs AReport on the main thread and waits for it.
  void Synchronize(const std::function<void()>& AReport);
  IRDOMailPtr FindItem(const QString& AEntryID);
  bool IsInConnectionFolder(IRDOMail* AItem);
  bool AddMarks(IRDOMail* AItem, bool AWithSubject);
  bool RemoveMarks(IRDOMail* AItem, bool AWithSubject);
  bool IsOneWay() const { return SynchType == SynchTypeOneWay; }
  // The folder's item collection that new items are added to, fetched once per
  // run: fetching it lists every item of the folder, so one per new item made
  // a first sync quadratic in the number of items.
  IRDOItems* NewItems();
  // The delete flag for an item of that store: 0 for store kind 7, else 1.
  static int DeleteFlagFor(IRDOMail* AItem);
  // For OutlookApply that failed after it had created the new item: the item
  // is removed again so that the next run does not make a second one; when
  // even that fails, it is linked to the row with a server checksum that makes
  // the next run write it again. Never raises.
  void AbandonNewItem(TSynchItem* AItem, IRDOMail* ANewItem);
  // Keeps the content of an Outlook item in the connection's journal before
  // the run deletes ("deleted") or overwrites ("overwritten") it; raises
  // EInOutError when it could not be kept (the item must then stay as it is).
  void JournalItem(const QString& AAction, IRDOMail* AItem);
  // A type-specific step tells that the row's write failed although the row
  // looks written (AbandonNewItem does so).
  void MarkWriteFailed() { fRowFailed = true; }

 private:
  // Carries out one row's action and counts a write that failed.
  void ExchangeRow(TSynchItem* ARow);
  // The Outlook writes of the exchange are gathered into transactions of the
  // store when its session offers them (IRDOSession2), up to
  // OutlookBatchSize rows each. A write not yet committed is lost with a
  // killed process as if the run had ended before it, so the batch is
  // committed before anything outside the store can come to rely on it: a
  // server request, a journal record, a report to the main thread (which
  // might write to the store itself while a blocking report waits) and the
  // state list. A commit that fails
  // sets ssOutlookWriteFailed and raises: the run ends without saving its list.
  // The marks that the analysis writes into the items are batched the same
  // way: what a kill loses of them, the next run's analysis writes again, and
  // the batch is committed before the server is asked for its listing.
  void OpenOutlookBatch();
  void CommitOutlookBatch();
  void DropOutlookBatch() noexcept;
  // Batches for the writes that follow, as far as the session offers them;
  // the guard drops what is left open (the run broke off).
  struct TOutlookBatches {
    explicit TOutlookBatches(TSynchronizer* AWorker);
    ~TOutlookBatches() { Worker->DropOutlookBatch(); }
    TSynchronizer* Worker;
  };
  // Counts a save of the marks; a full batch is committed and a new one opened.
  void CountOutlookWrite();
  // An entry of the listing that could not be read: logged, named and counted.
  void SkipUnreadableEntry(const QString& AEntryID, const QString& AReason);
  // Failed deletions of earlier runs that are still to do, before the table.
  void ResumePendingDeletions();
  // Items new on both sides without a matching key, paired by their content:
  // on a fresh start all of them, otherwise only the copies that an
  // interrupted run made itself (their content recorded as a pending insert).
  void PairByContent();
  // Outlook items that an interrupted run created from server entries
  // (recorded with the entry's ID) are linked to the row of that entry again.
  void RelinkPendingOutlookCopies();
  // The content key of the Outlook side of a row.
  QString OutlookContentKey(const TSynchItem& ARow);
  // What a pending insert of an item records: the duplicate keys of the
  // record of one side of a row, or for a record without any the key of its
  // content (PendingContentKey; none when the content identifies nothing).
  static QByteArray PendingContentKey(const QString& AContentKey);
  QByteArrayList PendingKeys(const TSynchItem& ARow, bool AOutlookSide);
  // False when the actions would delete most of one side's items and the
  // user did not confirm it (the setting can switch the question off).
  bool MassDeletionConfirmed();
  // The digest of a record's data as it would be sent to the server; the
  // same for the data a run sent and for the entry as read back from the server.
  static QString EntryDigest(const TSynchData& ARecord);
  // The digest of the data that VandoraUpdate sends, read as an entry would
  // be; empty when it cannot be read so.
  QString SentDigest(const QString& AData);

  std::unique_ptr<TRunLock> fRunLock;
  // The connection log of this run, from Config on.
  std::unique_ptr<TRunLog> fRunLog;
  std::unique_ptr<TJournal> fJournal;
  bool fRowFailed = false;
  int fItemType = 0;
  IRDOItemsPtr fNewItems;
  static constexpr int OutlookBatchSize = 500;
  IRDOSession2Ptr fBatch;
  bool fBatchOpen = false;
  int fBatchRows = 0;
  std::function<void(TSynchronizer*)> fOnTerminate;
};

// Deletes from Outlook every item that a removed connection's state list
// records (the manager's step when the user chose to delete the items).
void RemoveConnectionItems(IRDOSession* ASession, const TSynchFolder* AConfig,
                           const QString& AFilename);
