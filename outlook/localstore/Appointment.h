/*
 * Declares the local store's appointment item, built on the shared item base, together with the
 * hooks its recurrence pattern object uses to reach and flag the series rule.
 */
#pragma once

// Appointments with their recipients, recurrence pattern and exceptions.

#include "ItemBase.h"

class TAppointment : public TItemBase<IRDOAppointmentItem> {
 public:
  TAppointment(TContextPtr AContext, TItemData AData);

  QString GlobalAppointmentID() override { return With(icGlobalId).GlobalId; }
  void SetGlobalAppointmentID(const QString& AValue) override;
  int BusyStatus() override { return With(icBusy).BusyStatus; }
  void SetBusyStatus(int AValue) override;
  QString Location() override { return With(icLocation).Location; }
  void SetLocation(const QString& AValue) override { Data().Location = AValue; }
  bool AllDayEvent() override { return With(icAllDay).AllDay; }
  void SetAllDayEvent(bool AValue) override { Data().AllDay = AValue; }
  // Times are kept in UTC; the plain Start and End convert to and from local time.
  TDateTime Start() override { return UtcToLocal(With(icStartUtc).StartUtc); }
  // Setting the start moves the end with it, while setting the end moves only the end.
  void SetStart(TDateTime AValue) override { MoveStart(LocalToUtc(AValue)); }
  TDateTime End() override { return UtcToLocal(With(icEndUtc).EndUtc); }
  void SetEnd(TDateTime AValue) override { Data().EndUtc = LocalToUtc(AValue); }
  TDateTime StartUTC() override { return With(icStartUtc).StartUtc; }
  void SetStartUTC(TDateTime AValue) override { MoveStart(AValue); }
  TDateTime EndUTC() override { return With(icEndUtc).EndUtc; }
  void SetEndUTC(TDateTime AValue) override { Data().EndUtc = AValue; }
  TDateTime StartInStartTimeZone() override;
  void SetStartInStartTimeZone(TDateTime AValue) override;
  TDateTime EndInEndTimeZone() override;
  void SetEndInEndTimeZone(TDateTime AValue) override;
  IRDOTimezonePtr StartTimeZone() override { return Zone(With(icStartTz).StartTz); }
  void SetStartTimeZone(IRDOTimezone* AValue) override { Data().StartTz = ZoneName(AValue); }
  IRDOTimezonePtr EndTimeZone() override { return Zone(With(icEndTz).EndTz); }
  void SetEndTimeZone(IRDOTimezone* AValue) override { Data().EndTz = ZoneName(AValue); }
  IRDORecipientsPtr Recipients() override;
  // True for any part of a series: an occurrence or exception by its master id, and a master by
  // its rule.
  bool IsRecurring() override {
    return Place().MasterId != 0 || With(icRecurrence).Recurrence.has_value();
  }
  int RecurrenceState() override;
  IRDORecurrencePatternPtr GetRecurrencePattern() override;
  void ClearRecurrencePattern() override;

  // For the pattern object.
  TRecurrenceRule& Rule();
  // Set by every pattern setter and when a default rule is created; reset by a save or by clearing
  // the pattern.
  void MarkPatternChanged() { fPatternChanged = true; }
  bool PatternChanged() const { return fPatternChanged; }
  // Set when a stored pattern is cleared, and read by the save to drop the series' exceptions.
  bool PatternCleared() const { return fPatternCleared; }

 protected:
  void BeforeSave(TItemData& AData) override;
  void AfterSave() override;
  bool SpecialField(const QString& AKey, QVariant& AValue) override;

 private:
  // Keeps the appointment's length when its start changes.
  void MoveStart(TDateTime AStartUtc);
  IRDOTimezonePtr Zone(const QString& AName);
  static QString ZoneName(IRDOTimezone* AZone);
  bool fPatternChanged = false;
  bool fPatternCleared = false;
};

// The next full hour (local), the start of a new appointment.
TDateTime DefaultAppointmentStart();
