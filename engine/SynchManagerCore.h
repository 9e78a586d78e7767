#pragma once

#include <QObject>
#include <QRecursiveMutex>
#include <memory>
#include <vector>

#include "RunPlan.h"
#include "RunTexts.h"
#include "SynchFolder.h"
#include "SynchManagerIntf.h"
#include "Transport.h"

class TSynchronizer;

// The part of the synchronisation manager that has no windows: the
// connections, the Outlook session, the runs in two passes (contacts first,
// then calendars and tasks), the outcome of each worker and the schedule.
// The client's manager adds the rows, dialogs and status bar on top; the
// terminal tool uses it as it is. Lives on the main thread.
class TSynchManagerCore : public QObject, public ISynchManager {
  Q_OBJECT
 public:
  struct TFolderInfo {
    std::unique_ptr<TSynchFolder> Folder;
    TSynchronizer* Thread = nullptr;  // the running worker; it frees itself
    // Outcome of the connection's last run in this process.
    bool HasResult = false;
    // A worker was started for it in this process.
    bool Started = false;
    TSynchResults Results;
    TSynchStatus Status = ssOk;
    QString Error;
    // With ssConnectFailed: why the server gave no answer (Failed false when it answered).
    TRequestFailure ConnectionFailure;
    // The actions of the last run, when the manager collects them.
    std::vector<TPlannedAction> Plan;
    // The deletions the guard stopped, or that a dry run found the guard
    // would ask about; empty otherwise.
    QString MassDeletion;
  };

  // Reads every connection file of the application folder. A file that cannot
  // be read is skipped and named in an information box.
  TSynchManagerCore();
  ~TSynchManagerCore() override;

  // Creates the manager's Outlook session and logs it on; on failure the user
  // is told and the manager works on (each worker then reports its failure).
  void LogOnOutlook();
  void LogOffOutlook();

  static QString GetFilenameSynchConfig(const QString& AConfigID);
  static QString GetFilenameSynchList(const QString& AConfigID);
  bool HasFolder(const QString& AConfigID) const;
  TSynchFolder* GetFolder(const QString& AConfigID) const;
  void SaveFolder(const QString& AConfigID);
  const std::vector<std::unique_ptr<TFolderInfo>>& Folders() const { return fFolders; }
  // Appends a new connection (the caller has saved its file) and returns it.
  TSynchFolder* AddFolder(std::unique_ptr<TSynchFolder> AFolder);
  // Takes a connection out of the list (nullptr when there is none or its
  // worker is running); its files stay.
  std::unique_ptr<TSynchFolder> TakeFolder(const QString& AConfigID);
  int RunningThreads() const { return fRunningThreads; }
  // Whether the workers note every action of their exchange (TFolderInfo::Plan).
  void SetCollectPlan(bool AValue) { fCollectPlan = AValue; }
  const QString& ErrorText() const { return fErrorText; }

  // ISynchManager
  IRDOSessionPtr GetOutlookSession() override { return fOutlookSession; }
  bool HasFolders() override { return !fFolders.empty(); }
  void EditFolder(const QString&) override {}
  void RemoveFolder(const QString&) override {}
  void StartSynch(bool IsFirstRun) override;
  void StartSynch(const QString& AConfigID, bool IsDryRun) override;
  void ReportFolderName(const QString& AConfigID, const QString& AName) override;
  void ReportStoreID(const QString& AConfigID, const QString& AStoreID) override;
  void ReportStoreName(const QString& AConfigID, const QString& AStoreName) override;
  void ReportTeamServer(const QString& AConfigID, const QString& AServer) override;
  void ReportTeamName(const QString& AConfigID, const QString& AName) override;
  void ReportUserName(const QString&, const QString&) override {}
  void ReportProgressTitle(const QString& AConfigID, const QString& ATitle) override;
  void ReportProgress(const QString& AConfigID, int AProgress) override;
  void ReportResults(const QString& AConfigID, int AOLAdded, int AOLChanged, int AOLDeleted,
                     int AOLDuplicated, int AVDAdded, int AVDChanged, int AVDDeleted) override;
  void ReportFailures(const QString& AConfigID, int AOLFailed, int AVDFailed,
                      const QStringList& AUnreadable) override;
  void Show() override {}
  void UpdateStatusBar() override {}
  void EnterTeam(const QString& AConfigID) override;
  void OnTimer() override;

  // Whether an automatic run is due now (the schedule of the AutoMode setting).
  static bool IsRunDue(int AAutoMode, TDateTime ALastSynch, const QDateTime& ANow);

 signals:
  // The last worker of a run has ended (after the bookkeeping).
  void RunFinished();

 protected:
  // What the windows show; the terminal tool and the client fill these in.
  virtual void ShowProgressTitle(int, const QString&) {}
  virtual void ShowProgress(int, int) {}
  virtual void ShowResults(int, const TSynchResults&) {}
  virtual void ShowError(int, const QString&) {}
  virtual void ShowFolderName(int, const QString&) {}
  virtual void ShowStoreName(int, const QString&) {}
  virtual void ShowTeamServer(int, const QString&) {}
  virtual void ShowTeamName(int, const QString&) {}
  virtual void SetButtonsEnabled(bool) {}
  // A run has begun or ended (the client registers the shutdown block).
  virtual void RunStateChanged(bool) {}
  // The server demanded a newer client after the run.
  virtual void UpdateRequired() {}

  int IndexOf(const QString& AConfigID) const;
  void SynchThreadTerminated(TSynchronizer* AWorker);

 private:
  bool StartWorker(TFolderInfo& AInfo, bool IsDryRun, bool ASingle);
  // A value a worker reported: stored in the connection, its file saved, shown.
  void StoreReported(const QString& AConfigID, QString TSynchFolder::*AField, const QString& AValue,
                     void (TSynchManagerCore::*AShow)(int, const QString&));

  std::vector<std::unique_ptr<TFolderInfo>> fFolders;
  IRDOSessionPtr fOutlookSession;
  int fRunningThreads = 0;
  bool fInTerminated = false;
  bool fCollectPlan = false;
  QString fErrorText;
  QRecursiveMutex fLock;
};

// The worker of a folder type (1 calendar, 2 contacts, 3 tasks), or nullptr
// for a type that has none.
TSynchronizer* CreateSynchronizer(int AFolderType);
