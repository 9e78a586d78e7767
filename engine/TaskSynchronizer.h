#pragma once

#include "Synchronizer.h"

// The worker of a task connection: every task of the folder takes part. Tasks
// carry the connection's category and the marker on their subject; they take
// no part in duplicate detection.
class TTaskSynchronizer : public TSynchronizer {
  Q_OBJECT
 public:
  TTaskSynchronizer();

  // Proves that tasks can be created, written, found and deleted in the
  // connection's folder; sets a failure status otherwise.
  void CheckTaskAccess();

 protected:
  void AnalyzeOutlook() override;
  void CheckAccess() override { CheckTaskAccess(); }

  QString ItemNoun() const override { return QStringLiteral("Task"); }
  QString ActionPrefix() const override { return QStringLiteral("Task"); }
  std::unique_ptr<TSynchData> OutlookRecord(IRDOMail* AItem) override;
  std::unique_ptr<TSynchData> VandoraRecord(const TNameValueList& AEntry) override;
  bool ListVandoraEntries(TVandoraEntryList& AEntries) override;
  QString RecordName(TSynchData* ARecord) const override;
  void WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) override;
  bool LogsApplyErrors() const override { return false; }
  // The subject and the due date.
  QString ContentKey(const TSynchData* AData) const override;
};
