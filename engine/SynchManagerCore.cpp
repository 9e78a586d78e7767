/*
 * Keeps the list of connections and runs their synchronizers. The constructor loads every
 * connection file of the application folder. StartWorker starts one worker thread per connection,
 * and SynchThreadTerminated collects each worker's status, results and plan when it ends. A run
 * goes in passes: when any contact connection exists, the first pass starts the contact
 * connections alone, and the rest start once the last worker of that pass has ended. fLock guards
 * the folder list and fRunningThreads. The Report methods store names that workers report into the
 * connection files, and OnTimer starts a run whenever IsRunDue says one is due.
 */
#include "SynchManagerCore.h"

#include <QDir>

#include "AppFolder.h"
#include "CalendarSynchronizer.h"
#include "CalveroError.h"
#include "ContactSynchronizer.h"
#include "LastResult.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "Settings.h"
#include "Synchronizer.h"
#include "TaskSynchronizer.h"
#include "UserInterface.h"
#include "Vandora.h"

// Returns a new worker that the caller owns, or null for an unknown folder type; StartWorker logs
// a null result and does not start the connection.
TSynchronizer* CreateSynchronizer(int AFolderType) {
  switch (AFolderType) {
    case FolderTypeCalendar:
      return new TCalendarSynchronizer();
    case FolderTypeContacts:
      return new TContactSynchronizer();
    case FolderTypeTasks:
      return new TTaskSynchronizer();
    default:
      return nullptr;
  }
}

// The connection ID is the file name without its four-character ".cfg" suffix, so "abc.cfg" gives
// "abc". A file whose reading throws is reported and skipped, and the other files still load.
TSynchManagerCore::TSynchManagerCore() {
  InitAppFolder();
  const QDir dir(AppFolder());
  for (const QString& name : dir.entryList({QStringLiteral("*.cfg")}, QDir::Files | QDir::Hidden)) {
    const QString id = name.chopped(4);
    try {
      auto info = std::make_unique<TFolderInfo>();
      info->Folder = std::make_unique<TSynchFolder>(id, dir.filePath(name));
      RegisterLogSecret(info->Folder->AutoLogin);
      fFolders.push_back(std::move(info));
    } catch (const std::exception& e) {
      ShowInfo(GetLangText(QStringLiteral("The connection file \"%1\" cannot be read and is "
                                          "skipped: %2"),
                           QStringLiteral("Die Verbindungsdatei \"%1\" kann nicht gelesen werden "
                                          "und wird übersprungen: %2"))
                   .arg(name, ErrorMessage(e)));
    }
  }
}

TSynchManagerCore::~TSynchManagerCore() {
  LogOffOutlook();
}

void TSynchManagerCore::LogOnOutlook() {
  try {
    fOutlookSession = RedemptionLoader().new_RDOSession();
    fOutlookSession->Logon();
  } catch (const std::exception& e) {
    WriteLog(ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e));
    ShowErrorMessage(
        GetLangText(QStringLiteral("Sorry: access to Outlook data failed!"),
                    QStringLiteral("Der Zugriff auf Outlook ist leider gescheitert!")));
  }
}

// Errors from Logoff are swallowed so that the session is always released, including when called
// from the destructor.
void TSynchManagerCore::LogOffOutlook() {
  if (!fOutlookSession) return;
  try {
    fOutlookSession->Logoff();
  } catch (const std::exception&) {
  }
  fOutlookSession.reset();
}

QString TSynchManagerCore::GetFilenameSynchConfig(const QString& AConfigID) {
  return AppFolder() + AConfigID + QStringLiteral(".cfg");
}

QString TSynchManagerCore::GetFilenameSynchList(const QString& AConfigID) {
  return AppFolder() + AConfigID + QStringLiteral(".dat");
}

// This is a linear search over the folders, and an empty ID never matches, not even a folder whose
// ConfigID is empty.
int TSynchManagerCore::IndexOf(const QString& AConfigID) const {
  if (AConfigID.isEmpty()) return -1;
  for (size_t i = 0; i < fFolders.size(); ++i)
    if (fFolders[i]->Folder->ConfigID == AConfigID) return static_cast<int>(i);
  return -1;
}

bool TSynchManagerCore::HasFolder(const QString& AConfigID) const {
  return IndexOf(AConfigID) >= 0;
}

TSynchFolder* TSynchManagerCore::GetFolder(const QString& AConfigID) const {
  const int i = IndexOf(AConfigID);
  return i < 0 ? nullptr : fFolders[static_cast<size_t>(i)]->Folder.get();
}

void TSynchManagerCore::SaveFolder(const QString& AConfigID) {
  if (TSynchFolder* folder = GetFolder(AConfigID)) folder->Save();
}

TSynchFolder* TSynchManagerCore::AddFolder(std::unique_ptr<TSynchFolder> AFolder) {
  auto info = std::make_unique<TFolderInfo>();
  info->Folder = std::move(AFolder);
  fFolders.push_back(std::move(info));
  return fFolders.back()->Folder.get();
}

// Returns null while a worker thread still runs for the connection. Otherwise it removes the
// entry, which moves every later folder's index down by one.
std::unique_ptr<TSynchFolder> TSynchManagerCore::TakeFolder(const QString& AConfigID) {
  const int i = IndexOf(AConfigID);
  if (i < 0 || fFolders[static_cast<size_t>(i)]->Thread) return nullptr;
  std::unique_ptr<TSynchFolder> folder = std::move(fFolders[static_cast<size_t>(i)]->Folder);
  fFolders.erase(fFolders.begin() + i);
  return folder;
}

// Callers hold fLock. The results, mass-deletion text and connection failure are cleared before
// the run lock is checked, so a busy connection shows none of its previous results. Progress 101
// is the same value that SynchThreadTerminated reports when a worker ends. Only the first worker
// to start signals RunStateChanged(true).
bool TSynchManagerCore::StartWorker(TFolderInfo& AInfo, bool IsDryRun, bool ASingle) {
  TSynchronizer* worker = CreateSynchronizer(AInfo.Folder->FolderType);
  if (!worker) {
    WriteFolderLog(AInfo.Folder->ConfigID, QStringLiteral("No synchronizer for folder type ") +
                                               QString::number(AInfo.Folder->FolderType));
    return false;
  }
  worker->Config(this, *AInfo.Folder, GetFilenameSynchList(AInfo.Folder->ConfigID), IsDryRun);
  AInfo.Started = true;
  AInfo.Results = {};
  AInfo.MassDeletion.clear();
  AInfo.ConnectionFailure = {};
  if (!worker->HoldsRunLock()) {
    // Another program runs this connection now: this run is not started.
    const QString busy = BusyText(worker->RunLockHolder());
    delete worker;
    AInfo.HasResult = false;
    AInfo.Status = ssBusy;
    AInfo.Error = StatusErrorText(ssBusy, busy, QString(), QString());
    WriteFolderLog(AInfo.Folder->ConfigID, QStringLiteral("Another run of this connection is in "
                                                          "progress; not started."));
    if (fErrorText.isEmpty()) fErrorText = AInfo.Error;
    const int i = IndexOf(AInfo.Folder->ConfigID);
    ShowProgress(i, 101);
    ShowError(i, AInfo.Error);
    return false;
  }
  worker->SetIsSingleThreadRun(ASingle);
  worker->CollectPlan = fCollectPlan;
  AInfo.Plan.clear();
  // The worker calls back through SynchThreadTerminated when it ends, and that method takes fLock
  // itself.
  worker->SetOnTerminate([this](TSynchronizer* AWorker) { SynchThreadTerminated(AWorker); });
  AInfo.Thread = worker;
  AInfo.HasResult = false;
  worker->Begin();
  if (fRunningThreads++ == 0) RunStateChanged(true);
  return true;
}

// Pass selection works like this: StartSynch(true) with one calendar and one contact connection
// starts only the contact worker, and its end starts the calendar. Without any contact connection,
// IsFirstRun turns false and every connection starts at once.
void TSynchManagerCore::StartSynch(bool IsFirstRun) {
  SetButtonsEnabled(false);
  QMutexLocker lock(&fLock);
  if (fRunningThreads != 0) return;
  fErrorText.clear();
  if (IsFirstRun) {
    bool hasContacts = false;
    for (const auto& info : fFolders)
      if (info->Folder->FolderType == FolderTypeContacts) hasContacts = true;
    IsFirstRun = hasContacts;
  }
  for (auto& info : fFolders) {
    const bool isContacts = info->Folder->FolderType == FolderTypeContacts;
    if (IsFirstRun != isContacts) continue;
    StartWorker(*info, false, false);
  }
  // This is reached when every connection of the pass was busy or the pass has none. fInTerminated
  // means SynchThreadTerminated called this method and will itself enable the buttons and emit
  // RunFinished, so they are not done twice here.
  if (fRunningThreads == 0) {
    // Nothing to run in this pass: go on with the next one or end the run here.
    if (IsFirstRun) {
      StartSynch(false);
      return;
    }
    if (!fInTerminated) {
      SetButtonsEnabled(true);
      emit RunFinished();
    }
  }
}

// Runs one connection, possibly as a dry run. It is marked single so that its end starts no second
// pass, and an unknown ID or a failed start ends the run at once.
void TSynchManagerCore::StartSynch(const QString& AConfigID, bool IsDryRun) {
  SetButtonsEnabled(false);
  QMutexLocker lock(&fLock);
  if (fRunningThreads != 0) return;
  fErrorText.clear();
  const int i = IndexOf(AConfigID);
  if (i < 0 || !StartWorker(*fFolders[static_cast<size_t>(i)], IsDryRun, true)) {
    SetButtonsEnabled(true);
    emit RunFinished();
  }
}

// A dry-run text takes precedence over errors in fErrorText, and otherwise the first error of the
// run is kept. When the connection was removed during the run, only the running count drops.
void TSynchManagerCore::SynchThreadTerminated(TSynchronizer* AWorker) {
  QMutexLocker lock(&fLock);
  const QString id = AWorker->GetConfigID();
  const bool single = AWorker->IsSingleThreadRun();
  const int i = IndexOf(id);
  bool secondPass = false;
  if (i >= 0) {
    TFolderInfo& info = *fFolders[static_cast<size_t>(i)];
    const TSynchStatus status = AWorker->GetStatus();
    QString error = StatusErrorText(status, AWorker->GetStatusDetail(), info.Folder->StoreName,
                                    info.Folder->FolderName, GetFilenameSynchList(id));
    if (status == ssDryRun && fErrorText.isEmpty()) fErrorText = DryRunText();
    if (fErrorText.isEmpty()) fErrorText = error;
    info.Status = status;
    info.Error = error;
    info.ConnectionFailure =
        status == ssConnectFailed ? AWorker->ConnectionFailure : TRequestFailure();
    info.Plan = std::move(AWorker->Plan);
    // The terminal tool's list shows why the server gave no answer.
    if (AWorker->SynchType != SynchTypeDryRun)
      SaveLastResult(GetFilenameSynchList(id),
                     {true, QDateTime::currentDateTime(), status, info.Results,
                      error + RequestFailureSuffix(info.ConnectionFailure)});
    info.MassDeletion = AWorker->MassDeletionText;
    ShowProgress(i, 101);
    if (!error.isEmpty()) ShowError(i, error);
    info.Thread = nullptr;
    secondPass = info.Folder->FolderType == FolderTypeContacts;
  }
  --fRunningThreads;
  // Once the contact pass has ended, the remaining connections start. If any of them started,
  // fRunningThreads is non-zero again and the run's end steps below wait for their workers.
  if (fRunningThreads == 0 && !single && secondPass) {
    fInTerminated = true;
    StartSynch(false);
    fInTerminated = false;
  }
  if (fRunningThreads == 0) {
    SetButtonsEnabled(true);
    // IsRunDue compares against this time when OnTimer decides on the next automatic run.
    Settings().LastSynch.SetDTValue(Now());
    try {
      SaveSettings();
    } catch (const std::exception& e) {
      WriteLog(ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e));
    }
    RunStateChanged(false);
  }
  UpdateStatusBar();
  // The lock is released before RunFinished and UpdateRequired are emitted, so that handlers of
  // these can start a new run.
  lock.unlock();
  if (fRunningThreads == 0) {
    if (IsUpdateRequired()) {
      Settings().AutoMode = 0;
      UpdateRequired();
    }
    emit RunFinished();
  }
}

// A value equal to the stored one causes neither a save nor a display. A failed save is only
// logged, and the value stays in memory.
void TSynchManagerCore::StoreReported(const QString& AConfigID, QString TSynchFolder::*AField,
                                      const QString& AValue,
                                      void (TSynchManagerCore::*AShow)(int, const QString&)) {
  const int i = IndexOf(AConfigID);
  if (i < 0) return;
  TSynchFolder& f = *fFolders[static_cast<size_t>(i)]->Folder;
  if (f.*AField == AValue) return;
  f.*AField = AValue;
  // The new value stays in memory; the file is written again with the next report.
  try {
    f.Save();
  } catch (const std::exception& e) {
    WriteLog(ErrorClassName(e) + QStringLiteral(" error raised saving ") + f.Filename +
             QStringLiteral(": ") + ErrorMessage(e));
  }
  if (AShow) (this->*AShow)(i, AValue);
}

void TSynchManagerCore::ReportFolderName(const QString& AConfigID, const QString& AName) {
  StoreReported(AConfigID, &TSynchFolder::FolderName, AName, &TSynchManagerCore::ShowFolderName);
}

void TSynchManagerCore::ReportStoreID(const QString& AConfigID, const QString& AStoreID) {
  // The store ID is stored but not displayed, so no show method is passed.
  StoreReported(AConfigID, &TSynchFolder::StoreID, AStoreID, nullptr);
}

void TSynchManagerCore::ReportStoreName(const QString& AConfigID, const QString& AStoreName) {
  StoreReported(AConfigID, &TSynchFolder::StoreName, AStoreName, &TSynchManagerCore::ShowStoreName);
}

void TSynchManagerCore::ReportTeamServer(const QString& AConfigID, const QString& AServer) {
  StoreReported(AConfigID, &TSynchFolder::Server, AServer, &TSynchManagerCore::ShowTeamServer);
}

void TSynchManagerCore::ReportTeamName(const QString& AConfigID, const QString& AName) {
  StoreReported(AConfigID, &TSynchFolder::TeamName, AName, &TSynchManagerCore::ShowTeamName);
}

void TSynchManagerCore::ReportProgressTitle(const QString& AConfigID, const QString& ATitle) {
  const int i = IndexOf(AConfigID);
  if (i >= 0) ShowProgressTitle(i, ATitle);
}

void TSynchManagerCore::ReportProgress(const QString& AConfigID, int AProgress) {
  const int i = IndexOf(AConfigID);
  if (i >= 0) ShowProgress(i, AProgress);
}

// The failure counts and unreadable list come from ReportFailures, which therefore has to be
// called first for the same run.
void TSynchManagerCore::ReportResults(const QString& AConfigID, int AOLAdded, int AOLChanged,
                                      int AOLDeleted, int AOLDuplicated, int AVDAdded,
                                      int AVDChanged, int AVDDeleted) {
  const int i = IndexOf(AConfigID);
  if (i < 0) return;
  TFolderInfo& info = *fFolders[static_cast<size_t>(i)];
  info.HasResult = true;
  // (The failed writes came with ReportFailures just before.)
  const TSynchResults failures = info.Results;
  info.Results = {AOLAdded,          AOLChanged,         AOLDeleted, AOLDuplicated,
                  AVDAdded,          AVDChanged,         AVDDeleted, failures.OLFailed,
                  failures.VDFailed, failures.Unreadable};
  ShowResults(i, info.Results);
}

void TSynchManagerCore::ReportFailures(const QString& AConfigID, int AOLFailed, int AVDFailed,
                                       const QStringList& AUnreadable) {
  const int i = IndexOf(AConfigID);
  if (i < 0) return;
  TFolderInfo& info = *fFolders[static_cast<size_t>(i)];
  info.Results.OLFailed = AOLFailed;
  info.Results.VDFailed = AVDFailed;
  info.Results.Unreadable = AUnreadable;
}

void TSynchManagerCore::EnterTeam(const QString& AConfigID) {
  const TSynchFolder* f = GetFolder(AConfigID);
  if (!f) return;
  // The link is built from the connection's protocol, server, team ID and auto-login value.
  OpenURL(GetProtocolName(f->UseSSL) + QStringLiteral("://") + f->Server +
          QStringLiteral("/cgi-bin/vd_enterteam.pl?VDID=") + f->TeamID +
          QStringLiteral("&AutoLogin=") + f->AutoLogin);
}

// A mode of 0 or less is never due, no previous run (0) is always due, and a mode above 4 is not
// due. A different day is always due; on the same day, mode 1 waits for a new day, mode 2 for a
// new hour, mode 3 for more than 30 minutes and mode 4 for more than 15. For example, last 10:20
// and now 10:36 gives 635 < 636, so mode 4 is due, while mode 3 gives 650 < 636, which is not.
bool TSynchManagerCore::IsRunDue(int AAutoMode, TDateTime ALastSynch, const QDateTime& ANow) {
  if (AAutoMode <= 0) return false;
  if (ALastSynch == 0) return true;
  if (AAutoMode > 4) return false;
  const QDateTime last = DateTimeToQDateTime(ALastSynch);
  if (last.date() != ANow.date()) return true;
  const int lastMinute = last.time().hour() * 60 + last.time().minute();
  const int nowMinute = ANow.time().hour() * 60 + ANow.time().minute();
  switch (AAutoMode) {
    case 1:
      return false;
    case 2:
      return last.time().hour() != ANow.time().hour();
    case 3:
      return lastMinute + 30 < nowMinute;
    case 4:
      return lastMinute + 15 < nowMinute;
  }
  return false;
}

// A LastSynch value that cannot be converted counts as no previous run, which makes a run due.
// StartSynch is called after the lock is released because it takes fLock itself, and it starts
// with the contact pass.
void TSynchManagerCore::OnTimer() {
  bool due = false;
  {
    QMutexLocker lock(&fLock);
    if (!fFolders.empty() && fRunningThreads == 0) {
      TDateTime last = 0;
      try {
        last = Settings().LastSynch.DTValue();
      } catch (const EConvertError&) {
        last = 0;
      }
      due = IsRunDue(Settings().AutoMode, last, QDateTime::currentDateTime());
    }
  }
  if (due) StartSynch(true);
}
