#pragma once

#include "Synchronizer.h"

// The worker of a calendar connection: appointments inside the calendar
// window on both sides, followed up by entry ID when they leave it.
class TCalendarSynchronizer : public TSynchronizer {
  Q_OBJECT
 public:
  TCalendarSynchronizer();

 protected:
  void AnalyzeOutlook() override;
  void CheckAccess() override { CheckCalendarAccess(); }
  void AssignNewItemKey(TSynchItem* AItem) override;
  // Subject, start, end (as instants) and the all-day flag.
  QString ContentKey(const TSynchData* AData) const override;
  IRDOMailPtr FindTestItem(const QString& AKey) override;

  QString ItemNoun() const override { return QStringLiteral("Appointment"); }
  QString ActionPrefix() const override { return QStringLiteral("Cal"); }
  std::unique_ptr<TSynchData> OutlookRecord(IRDOMail* AItem) override;
  std::unique_ptr<TSynchData> VandoraRecord(const TNameValueList& AEntry) override;
  bool ListVandoraEntries(TVandoraEntryList& AEntries) override;
  QString RecordName(TSynchData* ARecord) const override;
  void WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) override;
  void PrepareNewItem(IRDOMail* AItem, TSynchData* ARecord) override;
  void NoteOutlookItem(TSynchItem* ARow, IRDOMail* AItem) override;
  void BeforeOutlookDelete(IRDOMail* AItem) override;

 public:
  // Proves that appointments can be created, written, found and deleted in
  // the connection's folder; sets a failure status otherwise.
  void CheckCalendarAccess();

 private:
  IRDOAppointmentItemPtr FindAppointment(const QString& AEntryID);
};

// The restriction that selects the appointments touching the calendar window
// around ACurrentDay.
QString BuildCalendarFilter(TDateTime ACurrentDay);
