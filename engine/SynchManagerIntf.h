#pragma once

#include <QString>
#include <QStringList>

#include "Redemption.h"

// The manager's interface as the workers, the connection rows and the main
// window see it. Every operation but GetOutlookSession runs on the main thread;
// workers hand their reports over and wait.
class ISynchManager {
 public:
  virtual ~ISynchManager() = default;

  // The manager's logged-on Outlook session (called directly by workers).
  virtual IRDOSessionPtr GetOutlookSession() = 0;
  virtual bool HasFolders() = 0;
  virtual void EditFolder(const QString& AConfigID) = 0;
  virtual void RemoveFolder(const QString& AConfigID) = 0;
  virtual void StartSynch(bool IsFirstRun) = 0;
  virtual void StartSynch(const QString& AConfigID, bool IsDryRun) = 0;

  virtual void ReportFolderName(const QString& AConfigID, const QString& AName) = 0;
  virtual void ReportStoreID(const QString& AConfigID, const QString& AStoreID) = 0;
  virtual void ReportStoreName(const QString& AConfigID, const QString& AStoreName) = 0;
  virtual void ReportTeamServer(const QString& AConfigID, const QString& AServer) = 0;
  virtual void ReportTeamName(const QString& AConfigID, const QString& AName) = 0;
  virtual void ReportUserName(const QString& AConfigID, const QString& AName) = 0;
  virtual void ReportProgressTitle(const QString& AConfigID, const QString& ATitle) = 0;
  virtual void ReportProgress(const QString& AConfigID, int AProgress) = 0;
  virtual void ReportResults(const QString& AConfigID, int AOLAdded, int AOLChanged, int AOLDeleted,
                             int AOLDuplicated, int AVDAdded, int AVDChanged, int AVDDeleted) = 0;
  // Single writes of the run that failed, in Outlook and on the server, and
  // the IDs of the server entries that could not be read (counted among the
  // failures in Outlook); sent right before ReportResults of a run that did
  // not fail as a whole.
  virtual void ReportFailures(const QString&, int /*AOLFailed*/, int /*AVDFailed*/,
                              const QStringList& /*AUnreadable*/) {}

  virtual void Show() = 0;
  virtual void UpdateStatusBar() = 0;
  virtual void EnterTeam(const QString& AConfigID) = 0;
  virtual void OnTimer() = 0;
};
