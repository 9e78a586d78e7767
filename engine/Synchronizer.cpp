/*
 * Carries one connection's run on its own thread, from setup to the last report. Config copies the
 * connection on the main thread, SetOnTerminate arranges the cleanup and Begin starts the thread.
 * There run calls Execute, which takes the run lock, opens the Outlook folder, loads the state
 * list, analyses Outlook inside a store transaction, analyses the server, then calculates,
 * exchanges and saves. SynchStatus, shared by every step, decides whether the list is saved and
 * which counts reach the manager. Reports go to the main thread through Synchronize, which commits
 * any open batch of Outlook writes first.
 */
#include "Synchronizer.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Journal.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "RunTexts.h"
#include "SynchFolder.h"
#include "SynchManagerIntf.h"
#include "TextFile.h"
#include "Transport.h"
#include "Vandora.h"

// The name and the data share one UTF-8 buffer, name first, and fNameSize marks the split: a
// 3-byte name with 20 bytes of data gives 23 bytes with fNameSize 3. The IDs and checksums are
// copied so that the row still links both sides.
TSynchOutgoing::TSynchOutgoing(const TSynchData& ARecord, const QString& AName,
                               const QString& AContentKey)
    : fNameSize(0), fContentKey(AContentKey) {
  // (Made at its size: a conversion leaves room for three bytes a character.)
  const QByteArray name = AName.toUtf8(), text = ARecord.GetVandoraData().toUtf8();
  fData.reserve(name.size() + text.size());
  fData.append(name).append(text);
  fNameSize = name.size();
  VDEntryID = ARecord.VDEntryID;
  VDChecksum = ARecord.VDChecksum;
  VDCapabilities = ARecord.VDCapabilities;
  OLEntryID = ARecord.OLEntryID;
  OLGOID = ARecord.OLGOID;
  OLChecksum = ARecord.OLChecksum;
  Sensitivity = ARecord.Sensitivity;
}

TSynchronizer::TSynchronizer() : TSynchronizer(0) {}

// The day is taken once, so the list's Load and HoldRows use the same day even if the run crosses
// midnight.
TSynchronizer::TSynchronizer(int AItemType) : fItemType(AItemType) {
  CurrentDay = Today();
}

// Blocks until run has returned, so members are not freed under a running thread.
TSynchronizer::~TSynchronizer() {
  wait();
}

// Must be set before Begin, or the finished signal can come before the connection exists. The
// queued connection to the application object runs the handler on the main thread after run has
// returned; only then is the worker freed.
void TSynchronizer::SetOnTerminate(std::function<void(TSynchronizer*)> AHandler) {
  // Free on terminate: the end handler runs on the main thread, then the
  // worker is deleted there.
  fOnTerminate = std::move(AHandler);
  connect(
      this, &QThread::finished, QCoreApplication::instance(),
      [this] {
        fOnTerminate(this);
        deleteLater();
      },
      Qt::QueuedConnection);
}

void TSynchronizer::Begin() {
  start(QThread::LowestPriority);
}

// Runs on the main thread before Begin; the worker keeps its own copies, so it never reads the
// TSynchFolder during the run. A dry run overrides the connection's synch type.
void TSynchronizer::Config(ISynchManager* ASynchManager, const TSynchFolder& AConfig,
                           const QString& AFilename, bool IsDryRun) {
  SynchManager = ASynchManager;
  ConfigID = AConfig.ConfigID;
  SynchType = IsDryRun ? SynchTypeDryRun : AConfig.SynchType;
  FolderID = AConfig.FolderID;
  StoreID = AConfig.StoreID;
  Category = AConfig.Category;
  Marker = AConfig.OutlookMarker;
  TeamUseSSL = AConfig.UseSSL;
  TeamServer = AConfig.Server;
  TeamServerType = AConfig.ServerType;
  TeamID = AConfig.TeamID;
  TeamLogin = AConfig.AutoLogin;
  RegisterLogSecret(TeamLogin);
  TeamAccessString = AConfig.AccessString;
  TeamAccessRead = AConfig.AccessRead;
  TeamAccessWrite = AConfig.AccessWrite;
  ParticipantOnly = AConfig.ParticipantOnly;
  AllowDelete = AConfig.AllowDelete;
  TeamError.clear();
  // Made first, so that every Log and Step below goes to the run log and not to the folder log.
  fRunLog = std::make_unique<TRunLog>(ConfigID);
  SynchList = std::make_unique<TSynchList>(AFilename);
  // One run per connection at a time, whichever program starts it.
  fRunLock = std::make_unique<TRunLock>(AFilename);
  fRunLock->TryLock();
  fJournal = std::make_unique<TJournal>(AFilename);
  Step(QString(61, QLatin1Char('-')));
  Log(QStringLiteral("Synchronizer ") + TeamID + QStringLiteral(" started"));
  if (!fRunLock->TakenOver().isEmpty()) Log(fRunLock->TakenOver());
}

// Statuses without their own text return TeamError, which stays empty unless a step set it.
QString TSynchronizer::GetStatusDetail() const {
  switch (SynchStatus) {
    case ssMassDeletion:
      return MassDeletionText;
    case ssBusy:
      return BusyText(RunLockHolder());
    default:
      return TeamError;
  }
}

// Without a run log (before Config) the text goes to the connection's folder log.
void TSynchronizer::Log(const QString& AText) {
  if (fRunLog)
    fRunLog->Write(AText);
  else
    WriteFolderLog(ConfigID, AText);
}

void TSynchronizer::Step(const QString& AText) {
  if (fRunLog)
    fRunLog->Trace(FolderName, AText);
  else
    TraceStep(ConfigID, FolderName, AText);
}

// Counts as on when there is no run log yet.
bool TSynchronizer::Logging() const {
  return !fRunLog || fRunLog->Enabled();
}

// The main thread may write to the store during the report, so this thread's open transaction is
// committed first and a fresh one opened afterwards, only if one was open. Called on the main
// thread, or without an application, the report runs directly, since a blocking queued call to
// one's own thread would never return. A commit that throws stops the report from being sent.
void TSynchronizer::Synchronize(const std::function<void()>& AReport) {
  // The main thread may write to the store while this thread waits for it;
  // the writes that follow go into a new batch.
  const bool batched = fBatchOpen;
  CommitOutlookBatch();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    AReport();
  else
    QMetaObject::invokeMethod(app, AReport, Qt::BlockingQueuedConnection);
  if (batched) OpenOutlookBatch();
}

// Progress goes back to 0, so the first percent of the new step is reported.
void TSynchronizer::SetTitle(const QString& ATitle) {
  SynchProgress = 0;
  SynchTitle = ATitle;
  if (SynchManager)
    Synchronize([this] { SynchManager->ReportProgressTitle(ConfigID, SynchTitle); });
}

// The 64-bit product keeps AStep times 100 from overflowing. Step 1 of 200 gives 0% and is
// skipped; step 3 gives 1%; further steps that still give 1% are skipped too, so a step sends at
// most 100 reports.
void TSynchronizer::SetStepProgress(int AStep, int ACount) {
  if (ACount <= 0) return;
  const int progress = static_cast<int>(static_cast<qint64>(AStep) * 100 / ACount);
  if (progress <= 0 || progress == SynchProgress) return;
  SynchProgress = progress;
  if (!SynchManager) return;
  // The writes of the batch so far are committed as before every report, so
  // that a kill leaves what it left before; a batch that wrote nothing is kept
  // open. The report itself is handed over without waiting for the main
  // thread: it reads nothing of this thread's and writes nothing, and it
  // comes before the reports that follow it.
  if (fBatchOpen && fBatchRows > 0) {
    CommitOutlookBatch();
    OpenOutlookBatch();
  }
  QCoreApplication* app = QCoreApplication::instance();
  // thread() is the thread the worker object lives on, the main thread, so this branch is a call
  // made there.
  if (!app || QThread::currentThread() == thread()) {
    SynchManager->ReportProgress(ConfigID, progress);
    return;
  }
  // Dropped with this worker should it be freed first.
  QMetaObject::invokeMethod(
      this,
      [manager = SynchManager, id = ConfigID, progress] { manager->ReportProgress(id, progress); },
      Qt::QueuedConnection);
}

// The transport session lives for the whole run and ends with it.
void TSynchronizer::run() {
  // The run's requests share one HTTP client and its connection.
  const TTransportSession transport;
  try {
    Execute();
  } catch (const std::exception& e) {
    // Nothing may leave the thread, and a run that broke off is no success:
    // the list is not saved and the manager shows a failure.
    Log(ErrorClassName(e) + QStringLiteral(" error raised: ") + ErrorMessage(e));
    // A status a step already set stays; only a run that still counted as fine becomes
    // ssMissingFolder. Execute's closing report is not sent on this path.
    if (SynchStatus == ssOk || SynchStatus == ssDryRun) SynchStatus = ssMissingFolder;
    Step(QStringLiteral("Synchronization failed."));
  }
  // Released on every path, including a thrown run.
  if (fRunLock) fRunLock->Unlock();
}

void TSynchronizer::Execute() {
  Step(QString(61, QLatin1Char('-')));
  Step(QStringLiteral("Synchronization started."));
  Step(QStringLiteral("All threads initialized."));
  SetTitle(QStringLiteral("Starting..."));
  // When another run of the connection holds the lock, nothing in Outlook or on the server is
  // touched.
  if (!fRunLock || !fRunLock->TryLock()) {
    SynchStatus = ssBusy;
    Log(QStringLiteral("Another run of this connection is in progress."));
    Step(QStringLiteral("Synchronization failed."));
    return;
  }
  StartOutlook();
  // The old test item is removed and access is checked only when the folder was found.
  if (SynchStatus == ssOk) {
    RemoveTestItem();
    CheckAccess();
  }
  // The Outlook objects are released before returning; this path sends no ReportResults.
  if (SynchStatus != ssOk) {
    Step(QStringLiteral("Synchronization failed."));
    Folder.reset();
    Store.reset();
    Session.reset();
    return;
  }
  FolderName = Folder->Name();
  // The manager stores each reported value in the connection and saves its file, so the folder
  // name, store name and resolved server persist.
  Synchronize([this] { SynchManager->ReportFolderName(ConfigID, FolderName); });
  StoreName = Folder->Store()->Name();
  Synchronize([this] { SynchManager->ReportStoreName(ConfigID, StoreName); });
  GuessServer();
  Synchronize([this] { SynchManager->ReportTeamServer(ConfigID, TeamServer); });

  Step(QStringLiteral("Loading Synch-List..."));
  SynchList->Load(CurrentDay);
  // With a damaged list both analyses are skipped, but CalculateActions and ExchangeData still
  // run; the save below is skipped because the status is no longer ssOk.
  if (SynchList->IsDamaged()) {
    // Taken as it is, a damaged list makes items look new or gone on both
    // sides; neither side is touched, not even by the marks of the analysis.
    SynchStatus = ssDamagedList;
    Log(QStringLiteral("The state list is damaged (") + SynchList->Damage() +
        QStringLiteral("); nothing is changed."));
  } else {
    // An empty list means a first run, in which every item is new on both sides.
    FreshStart = SynchList->Count() == 0;
    Log(QStringLiteral("done."));
    Step(QStringLiteral("Analyzing Outlook data..."));
    {
      // The batch interface is taken only for a real run that does not stop at steps; the open
      // transaction is committed before the server is asked.
      const TOutlookBatches batches(this);
      OpenOutlookBatch();
      AnalyzeOutlook();
      CommitOutlookBatch();
    }
    Log(QStringLiteral("done."));
    Step(QStringLiteral("Analyzing vandora data..."));
    AnalyzeVandora();
    Log(QStringLiteral("done."));
  }
  Step(QStringLiteral("Calculating next actions..."));
  CalculateActions();
  Log(QStringLiteral("done."));
  Step(QStringLiteral("Doing data exchange..."));
  ExchangeData();
  Log(QStringLiteral("done."));
  Step(QStringLiteral("Saving Synch-List..."));
  // A dry run and a failed run leave the saved list as it was.
  if (SynchStatus == ssOk) SynchList->Save();
  Log(QStringLiteral("done."));

  // The list and the Outlook objects are released before the closing report.
  SynchList->Clear();
  SynchList.reset();
  fNewItems.reset();
  Folder.reset();
  Store.reset();
  Session.reset();
  SynchProgress = 100;
  if (!fJournal->Run().isEmpty())
    Log(QStringLiteral("Deleted and overwritten Outlook items are kept in the journal run ") +
        fJournal->Run());
  if (StatOLFailed + StatVDFailed > 0)
    Log(QStringLiteral("Failed writes: %1 in Outlook, %2 on the server.")
            .arg(StatOLFailed)
            .arg(StatVDFailed));
  // Failures go before the results, as the manager expects. A run that failed reports zeros, so no
  // counts are shown for it.
  Synchronize([this] {
    SynchManager->ReportProgress(ConfigID, SynchProgress);
    if (SynchStatus == ssOk || SynchStatus == ssDryRun)
      SynchManager->ReportFailures(ConfigID, StatOLFailed, StatVDFailed, UnreadableEntries);
    if (SynchStatus == ssOk || SynchStatus == ssDryRun)
      SynchManager->ReportResults(ConfigID, StatOLAdded, StatOLChanged, StatOLDeleted,
                                  StatOLDuplicated, StatVDAdded, StatVDChanged, StatVDDeleted);
    else
      SynchManager->ReportResults(ConfigID, 0, 0, 0, 0, 0, 0, 0);
  });
  Step(QStringLiteral("Synchronization finished."));
  Log(QString());
}

// The worker's session takes over the manager's logged-on MAPI object instead of logging on
// itself; without a logged-on manager session it has none, and the status becomes
// ssMissingOutlook.
void TSynchronizer::StartOutlook() {
  Store.reset();
  Folder.reset();
  // The session shares the manager's logon; without a logged-on session of the
  // manager there is none to share (the manager has told the user why).
  QString failure;
  try {
    IRDOSessionPtr shared = SynchManager ? SynchManager->GetOutlookSession() : IRDOSessionPtr();
    Session.reset();
    if (shared && shared->LoggedOn()) {
      Session = RedemptionLoader().new_RDOSession();
      Session->SetMAPIOBJECT(shared->MAPIOBJECT().get());
    }
  } catch (const std::exception& e) {
    failure = ErrorClassName(e) + QStringLiteral(" error raised: ") + ErrorMessage(e);
    Session.reset();
  }
  Log(QStringLiteral("Starting Outlook..."));
  if (!Session) {
    SynchStatus = ssMissingOutlook;
    Log(QStringLiteral("No Outlook installed"));
    if (!failure.isEmpty()) Log(failure);
    return;
  }
  Log(QStringLiteral("Outlook started ok"));
  try {
    // With no store recorded, every store is tried for FolderID; each store whose folder has this
    // worker's item type overwrites StoreID, so the last match wins and no match leaves it empty.
    // The result is reported either way.
    if (StoreID.isEmpty()) {
      IRDOStoresPtr stores = Session->Stores();
      const int count = stores->Count();
      for (int i = 1; i <= count; ++i) {
        IRDOStorePtr store = stores->Item(i);
        IRDOFolderPtr folder;
        try {
          folder = store->GetFolderFromID(FolderID);
        } catch (const std::exception&) {
          folder.reset();
        }
        if (folder && folder->DefaultItemType() == fItemType) StoreID = store->EntryID();
      }
      Synchronize([this] {
        if (SynchManager) SynchManager->ReportStoreID(ConfigID, StoreID);
      });
    }
    Store = Session->Stores()->UnwrapStore(Session->GetStoreFromID(StoreID).get());
    Folder = Store->GetFolderFromID(FolderID);
  } catch (const std::exception&) {
    Folder.reset();
  }
  if (Folder) {
    Log(QStringLiteral("Outlook Folder ") + FolderID + QStringLiteral(" found"));
  } else {
    SynchStatus = ssMissingFolder;
    Log(QStringLiteral("Outlook Folder ") + FolderID + QStringLiteral(" NOT found"));
  }
}

// When the team cannot be resolved, the configured server, type and team ID stay; otherwise all
// three are replaced by the resolved values.
void TSynchronizer::GuessServer() {
  Log(QStringLiteral("Looking for vandora server ") + TeamServer + QStringLiteral(", ") + TeamID);
  QString server, teamID, error;
  int serverType = 0;
  if (!ResolveTeam(TeamServer, TeamServerType, TeamUseSSL, TeamID, server, serverType, teamID,
                   error)) {
    Log(QStringLiteral("Guessing Server \"") + TeamServer + QLatin1Char('"'));
    return;
  }
  if (server != TeamServer)
    Log(QStringLiteral("Changing Server \"") + TeamServer + QStringLiteral("\" to \"") + server +
        QLatin1Char('"'));
  else
    Log(QStringLiteral("Using Server \"") + server + QLatin1Char('"'));
  TeamServer = server;
  TeamServerType = serverType;
  TeamID = teamID;
}

// An empty result covers an empty ID, no store, a lookup error and an item of another type;
// callers treat it as gone.
IRDOMailPtr TSynchronizer::FindItem(const QString& AEntryID) {
  if (AEntryID.isEmpty() || !Store) return {};
  try {
    IRDOMailPtr item = Store->GetMessageFromID(AEntryID);
    if (item && item->ItemType() == fItemType) return item;
  } catch (const std::exception&) {
  }
  return {};
}

// The folder is compared by both entry ID and store ID.
bool TSynchronizer::IsInConnectionFolder(IRDOMail* AItem) {
  if (!AItem || !Folder) return false;
  IRDOFolderPtr parent = AItem->Parent();
  return parent && parent->EntryID() == Folder->EntryID() && parent->StoreID() == Folder->StoreID();
}

// The marker is removed before it is added, so the subject ends with one marker. The item is saved
// only when something changed, and that save counts toward the batch. The true result tells
// callers that the save changed the modification time, so they refresh the row's checksum.
bool TSynchronizer::AddMarks(IRDOMail* AItem, bool AWithSubject) {
  bool changed = false;
  const QString categories = AItem->Categories();
  const QString newCategories = AddCategory(categories, Category);
  if (newCategories != categories) {
    AItem->SetCategories(newCategories);
    changed = true;
  }
  if (AWithSubject) {
    const QString subject = AItem->Subject();
    const QString newSubject = AddMarker(RemoveMarker(subject, Marker), Marker);
    if (newSubject != subject) {
      AItem->SetSubject(newSubject);
      changed = true;
    }
  }
  if (changed) {
    AItem->Save();
    CountOutlookWrite();
  }
  return changed;
}

// The counterpart of AddMarks: saves and counts only when a category or marker was there to
// remove.
bool TSynchronizer::RemoveMarks(IRDOMail* AItem, bool AWithSubject) {
  bool changed = false;
  const QString categories = AItem->Categories();
  const QString newCategories = RemoveCategory(categories, Category);
  if (newCategories != categories) {
    AItem->SetCategories(newCategories);
    changed = true;
  }
  if (AWithSubject) {
    const QString subject = AItem->Subject();
    const QString newSubject = RemoveMarker(subject, Marker);
    if (newSubject != subject) {
      AItem->SetSubject(newSubject);
      changed = true;
    }
  }
  if (changed) {
    AItem->Save();
    CountOutlookWrite();
  }
  return changed;
}

// No effect without a batch interface or with a transaction already open. When opening fails the
// interface is dropped, so later writes are saved one by one.
void TSynchronizer::OpenOutlookBatch() {
  if (!fBatch || fBatchOpen) return;
  try {
    fBatch->BeginTransaction();
    fBatchOpen = true;
    fBatchRows = 0;
  } catch (const std::exception& e) {
    // The writes go on one by one.
    Log(ErrorClassName(e) + QStringLiteral(" error raised opening a store transaction: ") +
        ErrorMessage(e));
    fBatch.reset();
  }
}

// The flag is cleared before committing, so a failed commit does not leave a transaction counted
// as open. The failure sets ssOutlookWriteFailed and is rethrown; run keeps that status because it
// is not ssOk.
void TSynchronizer::CommitOutlookBatch() {
  if (!fBatchOpen) return;
  fBatchOpen = false;
  try {
    fBatch->CommitTransaction();
  } catch (const std::exception& e) {
    fBatch.reset();
    SynchStatus = ssOutlookWriteFailed;
    Log(ErrorClassName(e) + QStringLiteral(" error raised committing Outlook writes: ") +
        ErrorMessage(e));
    throw;
  }
}

TSynchronizer::TOutlookBatches::TOutlookBatches(TSynchronizer* AWorker) : Worker(AWorker) {
  if (Worker->SynchType != SynchTypeDryRun && !Worker->StopsAtSteps())
    Worker->fBatch = QueryAs<IRDOSession2>(Worker->Session);
}

// The write that brings the count to OutlookBatchSize commits the transaction and opens a new one,
// whose count starts again at 0.
void TSynchronizer::CountOutlookWrite() {
  if (!fBatchOpen || ++fBatchRows < OutlookBatchSize) return;
  CommitOutlookBatch();
  OpenOutlookBatch();
}

// Rolls back without throwing, so it can run while an exception is on its way.
void TSynchronizer::DropOutlookBatch() noexcept {
  if (fBatchOpen) {
    fBatchOpen = false;
    try {
      fBatch->RollbackTransaction();
    } catch (...) {
    }
  }
  fBatch.reset();
}

// Fetched once and kept until Execute releases it at the end of the run.
IRDOItems* TSynchronizer::NewItems() {
  if (!fNewItems) fNewItems = Folder->Items();
  return fNewItems.get();
}

// A store of kind 7 removes the item outright; any other store moves it to Deleted Items.
int TSynchronizer::DeleteFlagFor(IRDOMail* AItem) {
  IRDOStorePtr store = AItem->Store();
  return store && store->StoreKind() == 7 ? dfRemove : dfMoveToDeletedItems;
}

// Called when writing a new item failed. Without an entry ID the item was never saved and nothing
// exists. Otherwise it is removed; if it is still in the connection folder afterwards, the write
// counts as failed and the item is linked to the entry so that the next run overwrites it instead
// of creating a second one.
void TSynchronizer::AbandonNewItem(TSynchItem* AItem, IRDOMail* ANewItem) {
  QString entryID;
  try {
    entryID = ANewItem->EntryID();
  } catch (const std::exception&) {
  }
  if (entryID.isEmpty()) return;  // never saved: nothing exists
  try {
    if (IRDOMailPtr saved = FindItem(entryID)) saved->Delete(dfRemove);
    IRDOMailPtr left = FindItem(entryID);
    if (!left || !IsInConnectionFolder(left.get())) {
      Log(QStringLiteral("The half-written item was removed again."));
      return;
    }
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised removing a half-written item: ") +
        ErrorMessage(e));
  }
  MarkWriteFailed();
  try {
    // A checksum the server never gives: the next run receives the entry as
    // changed and writes the whole item again.
    AItem->SetOLSynched(entryID, ANewItem->LastModificationTime());
    AItem->SetVDSynched(AItem->VDEntryID(), QStringLiteral("0"));
    Log(QStringLiteral("The half-written item is linked and written again by the next run."));
  } catch (const std::exception&) {
  }
}

// Committed first, so that the journal never keeps content that a killed run would roll back.
void TSynchronizer::JournalItem(const QString& AAction, IRDOMail* AItem) {
  // What the journal keeps must not be a content that a kill could undo.
  CommitOutlookBatch();
  if (fJournal) fJournal->Record(AAction, AItem);
}

QString TSynchronizer::TestItemFilename() const {
  return SynchList ? SynchList->Filename() + QStringLiteral(".check") : QString();
}

// Stores the key and the entry ID on two lines; a failure is only logged.
void TSynchronizer::RememberTestItem(const QString& AKey, const QString& AEntryID) {
  try {
    WriteTextLines(TestItemFilename(), {AKey, AEntryID}, TTextEncoding::System,
                   PrivateFilePermissions);
  } catch (const std::exception& e) {
    Log(ErrorMessage(e));
  }
}

// An unreadable file gives empty lines, so both the key and the entry ID are empty. Without an
// entry ID the item is looked up by its key. If the item is still in the folder after the delete,
// the file stays and the next run tries again; in every other case the file is removed, including
// when no item was found.
void TSynchronizer::RemoveTestItem() {
  const QString filename = TestItemFilename();
  if (filename.isEmpty() || !QFile::exists(filename)) return;
  QStringList lines;
  try {
    lines = ReadTextLines(filename, TTextEncoding::System);
  } catch (const std::exception&) {
  }
  const QString key = lines.value(0), entryID = lines.value(1);
  try {
    IRDOMailPtr item = entryID.isEmpty() ? FindTestItem(key) : FindItem(entryID);
    if (item && IsInConnectionFolder(item.get())) {
      Log(QStringLiteral("Removing the test item of an earlier access check."));
      const QString id = item->EntryID();
      item->Delete(dfRemove);
      item = FindItem(id);
      if (item && IsInConnectionFolder(item.get())) return;  // tried again next time
    }
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised removing the test item: ") +
        ErrorMessage(e));
    return;
  }
  QFile::remove(filename);
}
