#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "Redemption.h"
#include "SynchData.h"

// The record of one calendar entry. A changed occurrence of a series is a
// record of its own (a sub-record in RecurrenceChanged) that carries its series
// date in RecurrenceOrigDate and no recurrence fields.
//
// OLGOID holds the global object id as upper-case hexadecimal text (class id,
// instance date, creation time, reserved bytes, little-endian data length,
// data); a server UID is wrapped into such an id with the "vCal-Uid" marker.
//
// Times: all-day records use the item's local start and end; timed records use
// the start and end in the appointment's own time zone.
class TSynchAppointment : public TSynchData {
 public:
  // From an Outlook appointment. AOrigDate is empty except for the sub-record of
  // a changed occurrence (its series date, YYYYMMDD).
  TSynchAppointment(IRDOAppointmentItem* IAppointment, const QString& ACategory,
                    const QString& AMarker, const QString& AOrigDate = QString());
  // From a server entry. Raises EConvertError on a strict field that is empty or
  // not a number, and on an unreadable date.
  explicit TSynchAppointment(const TNameValueList& AVandoraEntry,
                             const QString& AOrigDate = QString());

  // Writes the record into the appointment and saves it. The session gives the
  // time zones (the local zone for all-day records, the zone of Timezone for
  // timed ones). IsNew is not used by appointments.
  void UpdateOutlook(bool IsNew, IRDOAppointmentItem* IAppointment, IRDOSession* ASession) const;
  QString GetVandoraData() const override;

  QString Subject;
  QString Body;
  QString Location;
  int BusyStatus = 0;
  QString Categories;
  TDateTime StartDateTime = 0;
  TDateTime EndDateTime = 0;
  QString Timezone;          // Olson name
  QStringList Participants;  // lines EscapeField(name) "=" EscapeField(address), or a bare name
  QStringList Resources;
  bool AllDay = false;

  // Recurrence (master of a series only).
  bool IsRecurring = false;
  int RecurrenceType = 0;
  TDateTime RecurrenceStartDate = 0;
  TDateTime RecurrenceEndDate = 0;  // 0 = none
  int RecurrenceOccurrences = 0;    // 0 = none
  TDateTime RecurrenceStartTime = 0;
  int RecurrenceDuration = 0;  // minutes
  int RecurrenceInterval = 0;
  int RecurrenceInstance = 0;
  int RecurrenceDayOfWeekMask = 0;
  int RecurrenceDayOfMonth = 0;
  int RecurrenceMonthOfYear = 0;
  QString RecurrenceDeleted;  // YYYYMMDD dates separated by one blank
  std::vector<std::unique_ptr<TSynchAppointment>> RecurrenceChanged;
  QString RecurrenceOrigDate;  // sub-record: series date YYYYMMDD

  // The global object id that carries a server UID, and back.
  static QString UIDToGlobalObjectID(const QString& AUID);
  static QString GlobalObjectIDToUID(const QString& AGlobalObjectID);

  // The "|"-delimited server text of a participant or resource list and back
  // (strict delimiting; a line holding a double quote is quoted).
  static QString ListToText(const QStringList& ALines);
  static QStringList TextToList(const QString& AText);

 private:
  void ReadRecipients(IRDOAppointmentItem* IAppointment);
  void WriteRecipients(IRDOAppointmentItem* IAppointment) const;
  void SetZone(IRDOAppointmentItem* IAppointment, IRDOTimezone* AZone) const;
  // The session's zone for Timezone; none when Outlook knows no zone for it.
  IRDOTimezonePtr FindZone(IRDOSession* ASession) const;

  // Recurrence steps (AppointmentRecurrence.cpp).
  void ResetRecurrence();
  void ReadRecurrenceFromOutlook(IRDOAppointmentItem* IAppointment, const QString& ACategory,
                                 const QString& AMarker, const QString& AOrigDate);
  void ReadRecurrenceFromEntry(const TNameValueList& AVandoraEntry, const QString& AOrigDate);
  void WriteRecurrence(IRDOAppointmentItem* IAppointment, IRDOSession* ASession) const;
  void AddRecurrenceFields(TNameValueList& AFields) const;
};
