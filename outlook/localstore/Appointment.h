#pragma once

// Appointments with their recipients, recurrence pattern and exceptions.

#include "ItemBase.h"

class TAppointment : public TItemBase<IRDOAppointmentItem> {
 public:
  TAppointment(TContextPtr AContext, TItemData AData);

  QString GlobalAppointmentID() override { return fData.GlobalId; }
  void SetGlobalAppointmentID(const QString& AValue) override;
  int BusyStatus() override { return fData.BusyStatus; }
  void SetBusyStatus(int AValue) override;
  QString Location() override { return fData.Location; }
  void SetLocation(const QString& AValue) override { fData.Location = AValue; }
  bool AllDayEvent() override { return fData.AllDay; }
  void SetAllDayEvent(bool AValue) override { fData.AllDay = AValue; }
  TDateTime Start() override { return UtcToLocal(fData.StartUtc); }
  void SetStart(TDateTime AValue) override { MoveStart(LocalToUtc(AValue)); }
  TDateTime End() override { return UtcToLocal(fData.EndUtc); }
  void SetEnd(TDateTime AValue) override { fData.EndUtc = LocalToUtc(AValue); }
  TDateTime StartUTC() override { return fData.StartUtc; }
  void SetStartUTC(TDateTime AValue) override { MoveStart(AValue); }
  TDateTime EndUTC() override { return fData.EndUtc; }
  void SetEndUTC(TDateTime AValue) override { fData.EndUtc = AValue; }
  TDateTime StartInStartTimeZone() override;
  void SetStartInStartTimeZone(TDateTime AValue) override;
  TDateTime EndInEndTimeZone() override;
  void SetEndInEndTimeZone(TDateTime AValue) override;
  IRDOTimezonePtr StartTimeZone() override { return Zone(fData.StartTz); }
  void SetStartTimeZone(IRDOTimezone* AValue) override { fData.StartTz = ZoneName(AValue); }
  IRDOTimezonePtr EndTimeZone() override { return Zone(fData.EndTz); }
  void SetEndTimeZone(IRDOTimezone* AValue) override { fData.EndTz = ZoneName(AValue); }
  IRDORecipientsPtr Recipients() override;
  bool IsRecurring() override { return fData.Recurrence.has_value() || fData.MasterId != 0; }
  int RecurrenceState() override;
  IRDORecurrencePatternPtr GetRecurrencePattern() override;
  void ClearRecurrencePattern() override;

  // For the pattern object.
  TRecurrenceRule& Rule();
  void MarkPatternChanged() { fPatternChanged = true; }
  bool PatternChanged() const { return fPatternChanged; }
  bool PatternCleared() const { return fPatternCleared; }

 protected:
  void BeforeSave(TItemData& AData) override;
  void AfterSave() override;
  bool SpecialField(const QString& AKey, QVariant& AValue) override;

 private:
  void MoveStart(TDateTime AStartUtc);
  IRDOTimezonePtr Zone(const QString& AName);
  static QString ZoneName(IRDOTimezone* AZone);
  bool fPatternChanged = false;
  bool fPatternCleared = false;
};

// The next full hour (local), the start of a new appointment.
TDateTime DefaultAppointmentStart();
