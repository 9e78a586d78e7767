#pragma once

#include <QString>
#include <QStringList>

#include "Synchronizer.h"

// The counters of one run, in the order the workers report them.
struct TSynchResults {
  int OLAdded = 0, OLChanged = 0, OLDeleted = 0, OLDuplicated = 0;
  int VDAdded = 0, VDChanged = 0, VDDeleted = 0;
  // Single writes that failed (the next run does them again).
  int OLFailed = 0, VDFailed = 0;
  // The server entries that could not be read (their IDs; counted in
  // OLFailed): the next run reads them again.
  QStringList Unreadable = {};
};

// The number of changes of a run; linked duplicates count only when asked for.
int ChangeCount(const TSynchResults& AResults, bool AWithDuplicates = false);
// "No changes", "1 change" or "N changes" (duplicates not counted).
QString ResultText(const TSynchResults& AResults);
// The detail of a result: changes per direction (German, as the row's tool tip
// always is), and a line with the failed writes when there were any.
QString ResultToolTip(const TSynchResults& AResults);
// "Failed: N in Outlook, M on the server ..." for a run with failed writes,
// naming the server entries that could not be read; empty otherwise.
QString FailedText(const TSynchResults& AResults);
// The message of a worker's final status; empty for ssOk and ssDryRun.
// AListFilename is the connection's state list (named by ssDamagedList).
// ADetail is the server's error text (ssConnectFailed), the description of
// the deletions that were not confirmed (ssMassDeletion) or the BusyText of
// the run lock's holder (ssBusy).
QString StatusErrorText(TSynchStatus AStatus, const QString& ADetail, const QString& AStoreName,
                        const QString& AFolderName, const QString& AListFilename = QString());
// Why a run was not started because of its connection's run lock: the
// holder (process ID, host, since when) and the lock file, or why the lock
// file cannot be made.
QString BusyText(const TRunLockHolder& AHolder);
QString DryRunText();
// A worker's progress title ("Starting...", "synchronizing...") in the
// language of the settings, for outputs that keep to one language (the
// client's row shows the titles as the worker reports them).
QString ProgressTitleText(const QString& ATitle);
// "This synchronization would delete N of M appointments in Outlook" (and/or
// on the server), for the sides whose deletions exceed the guard's limit.
// AFolderType: 1 calendar, 2 contacts, 3 tasks.
QString MassDeletionDescription(const TMassDeletion& ADeletions, int AFolderType);
// The question that asks whether they may be deleted.
QString MassDeletionQuestion(const QString& ADescription);
