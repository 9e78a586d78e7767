#pragma once

#include "Synchronizer.h"

// The worker of a contact connection: every contact of the folder takes part.
// Contacts carry the connection's category but no marker; new contacts on
// both sides are paired by their identity keys (e-mail addresses or name).
class TContactSynchronizer : public TSynchronizer {
  Q_OBJECT
 public:
  TContactSynchronizer();

  // Proves that contacts can be created, written, found and deleted in the
  // connection's folder; sets a failure status otherwise.
  void CheckContactAccess();

 protected:
  void AnalyzeOutlook() override;
  void CheckAccess() override { CheckContactAccess(); }

  QString ItemNoun() const override { return QStringLiteral("Contact"); }
  QString ActionPrefix() const override { return QStringLiteral("Con"); }
  bool MarksSubject() const override { return false; }
  std::unique_ptr<TSynchData> OutlookRecord(IRDOMail* AItem) override;
  std::unique_ptr<TSynchData> VandoraRecord(const TNameValueList& AEntry) override;
  bool ListVandoraEntries(TVandoraEntryList& AEntries) override;
  QString RecordName(TSynchData* ARecord) const override;
  QString LogName(IRDOMail* AItem) override;
  QString ItemName(IRDOMail* AItem) override;
  void WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) override;
  bool LogsApplyErrors() const override { return false; }
  // The name and the company.
  QString ContentKey(const TSynchData* AData) const override;
};
