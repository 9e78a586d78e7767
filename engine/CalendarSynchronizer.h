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
  void OutlookApply(TSynchItem* AItem) override;
  void OutlookDelete(TSynchItem* AItem) override;
  void OutlookDuplicated(TSynchItem* AItem) override;
  void AnalyzeVandora() override;
  void VandoraInsert(TSynchItem* AItem) override;
  void VandoraUpdate(TSynchItem* AItem) override;
  void VandoraDelete(TSynchItem* AItem) override;
  void CheckAccess() override { CheckCalendarAccess(); }
  void AssignNewItemKey(TSynchItem* AItem) override;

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
