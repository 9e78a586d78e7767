/*
 * Copies an item's values into a JSON object keyed by the names of the operations that read them,
 * and writes such an object back. SnapshotItem and RestoreItem dispatch by kind: an appointment
 * gets its own fields, recipients and series pattern with exceptions, and any other item gets the
 * common fields plus contact or task fields. Restoring an appointment follows a set order: fields
 * and pattern are written, the master is saved, and only then are occurrences fetched by their
 * original date and deleted or changed, since GetOccurrence raises for a master that is not saved
 * yet.
 */
#include "ItemSnapshot.h"

#include <QJsonArray>

#include "CalveroError.h"

namespace {

// Item values go into the snapshot under the names of their operations.
#define CALVERO_SNAPSHOT_TEXT(Name) ASnapshot.insert(QStringLiteral(#Name), AContact->Name());
// Expanded over CALVERO_CONTACT_TEXT_PROPERTIES, so FirstName, for example, is read from the key
// "FirstName" and written by SetFirstName; a missing key writes an empty text.
#define CALVERO_RESTORE_TEXT(Name) AContact->Set##Name(Text(ASnapshot, QStringLiteral(#Name)));

QString Text(const QJsonObject& AObject, const QString& AName) {
  return AObject.value(AName).toString();
}
// A missing or non-integer value gives ADefault.
int Int(const QJsonObject& AObject, const QString& AName, int ADefault = 0) {
  return AObject.value(AName).toInt(ADefault);
}
// A missing date reads as NoDateValue, which the setters take as no date, so restoring clears it.
TDateTime Date(const QJsonObject& AObject, const QString& AName) {
  return AObject.value(AName).toDouble(NoDateValue);
}

void SnapshotCommon(IRDOMail* AItem, QJsonObject& ASnapshot) {
  // Kept so that RestoreItem can refuse a snapshot of another item type.
  ASnapshot.insert(QStringLiteral("ItemType"), AItem->ItemType());
  ASnapshot.insert(QStringLiteral("Subject"), AItem->Subject());
  ASnapshot.insert(QStringLiteral("Body"), AItem->Body());
  ASnapshot.insert(QStringLiteral("Categories"), AItem->Categories());
  ASnapshot.insert(QStringLiteral("Sensitivity"), AItem->Sensitivity());
  ASnapshot.insert(QStringLiteral("Importance"), AItem->Importance());
  ASnapshot.insert(QStringLiteral("FlagStatus"), AItem->FlagStatus());
  QJsonObject fields;
  // FieldNames lists only properties written by SetFields that have no operation of their own, so
  // these do not repeat the values above.
  for (const QString& name : AItem->FieldNames())
    fields.insert(name, QJsonValue::fromVariant(AItem->Fields(name)));
  ASnapshot.insert(QStringLiteral("Fields"), fields);
}

void RestoreCommon(IRDOMail* AItem, const QJsonObject& ASnapshot) {
  AItem->SetSubject(Text(ASnapshot, QStringLiteral("Subject")));
  AItem->SetBody(Text(ASnapshot, QStringLiteral("Body")));
  AItem->SetCategories(Text(ASnapshot, QStringLiteral("Categories")));
  AItem->SetSensitivity(Int(ASnapshot, QStringLiteral("Sensitivity")));
  // A missing importance defaults to 1, normal.
  AItem->SetImportance(Int(ASnapshot, QStringLiteral("Importance"), 1));
  AItem->SetFlagStatus(Int(ASnapshot, QStringLiteral("FlagStatus")));
  // Properties the item holds now but the snapshot does not are dropped.
  const QJsonObject fields = ASnapshot.value(QStringLiteral("Fields")).toObject();
  for (const QString& name : AItem->FieldNames())
    if (!fields.contains(name)) AItem->SetFields(name, QVariant());
  for (auto it = fields.begin(); it != fields.end(); ++it)
    AItem->SetFields(it.key(), it.value().toVariant());
}

// An appointment or a changed occurrence without its pattern.
void SnapshotAppointment(IRDOAppointmentItem* AItem, QJsonObject& ASnapshot) {
  SnapshotCommon(AItem, ASnapshot);
  ASnapshot.insert(QStringLiteral("BusyStatus"), AItem->BusyStatus());
  ASnapshot.insert(QStringLiteral("Location"), AItem->Location());
  ASnapshot.insert(QStringLiteral("AllDayEvent"), AItem->AllDayEvent());
  IRDOTimezonePtr startZone = AItem->StartTimeZone(), endZone = AItem->EndTimeZone();
  // Zones are kept by their Windows key name, empty for none; Zone turns an empty name back into
  // no zone.
  ASnapshot.insert(QStringLiteral("StartTimeZone"), startZone ? startZone->Name() : QString());
  ASnapshot.insert(QStringLiteral("EndTimeZone"), endZone ? endZone->Name() : QString());
  ASnapshot.insert(QStringLiteral("StartUTC"), AItem->StartUTC());
  ASnapshot.insert(QStringLiteral("EndUTC"), AItem->EndUTC());
  QJsonArray recipients;
  IRDORecipientsPtr list = AItem->Recipients();
  // Recipient indexes are 1-based.
  for (int i = 1; i <= list->Count(); ++i) {
    IRDORecipientPtr r = list->Item(i);
    recipients.append(QJsonObject{
        {QStringLiteral("Name"), r->Name()},
        {QStringLiteral("Address"), r->Address()},
        {QStringLiteral("Type"), r->Type()},
        {QStringLiteral("Flags"), r->Fields(PR_RECIPIENT_FLAGS).toInt()},
        {QStringLiteral("SmtpAddress"), r->Fields(PR_SMTP_ADDRESS).toString()},
        {QStringLiteral("Resolved"), r->Resolved()},
    });
  }
  ASnapshot.insert(QStringLiteral("Recipients"), recipients);
}

IRDOTimezonePtr Zone(IRDOSession* ASession, const QString& AName) {
  if (AName.isEmpty()) return {};
  IRDOTimezonePtr zone = ASession->Timezones()->ItemByName(AName);
  // An unknown zone name raises rather than leaving the appointment without a zone.
  if (!zone) throw EOutlookError(QStringLiteral("Unknown time zone \"%1\"").arg(AName));
  return zone;
}

void RestoreAppointment(IRDOSession* ASession, IRDOAppointmentItem* AItem,
                        const QJsonObject& ASnapshot) {
  RestoreCommon(AItem, ASnapshot);
  // A missing busy status defaults to 2, busy.
  AItem->SetBusyStatus(Int(ASnapshot, QStringLiteral("BusyStatus"), 2));
  AItem->SetLocation(Text(ASnapshot, QStringLiteral("Location")));
  AItem->SetAllDayEvent(ASnapshot.value(QStringLiteral("AllDayEvent")).toBool());
  // Zones are set before the UTC times; since setting a zone keeps the instant, the stored
  // instants land as saved in the restored zones.
  AItem->SetStartTimeZone(Zone(ASession, Text(ASnapshot, QStringLiteral("StartTimeZone"))).get());
  AItem->SetEndTimeZone(Zone(ASession, Text(ASnapshot, QStringLiteral("EndTimeZone"))).get());
  // The start moves the end along: the end comes after it.
  AItem->SetStartUTC(Date(ASnapshot, QStringLiteral("StartUTC")));
  AItem->SetEndUTC(Date(ASnapshot, QStringLiteral("EndUTC")));
  IRDORecipientsPtr list = AItem->Recipients();
  // Cleared first so that the recipients end up exactly as in the snapshot, with none added twice.
  list->Clear();
  for (const QJsonValue& value : ASnapshot.value(QStringLiteral("Recipients")).toArray()) {
    const QJsonObject r = value.toObject();
    IRDORecipientPtr recipient = list->Add(Text(r, QStringLiteral("Name")));
    recipient->SetAddress(Text(r, QStringLiteral("Address")));
    recipient->SetType(Int(r, QStringLiteral("Type"), olRequired));
    // Resolve runs before the flags and SMTP address are written, so the snapshot's values are the
    // last ones written, over what Resolve set.
    if (r.value(QStringLiteral("Resolved")).toBool()) recipient->Resolve();
    recipient->SetFields(PR_RECIPIENT_FLAGS, Int(r, QStringLiteral("Flags"), 1));
    const QString smtp = Text(r, QStringLiteral("SmtpAddress"));
    // An empty SMTP address clears the property instead of writing an empty text.
    recipient->SetFields(PR_SMTP_ADDRESS, smtp.isEmpty() ? QVariant() : QVariant(smtp));
  }
}

void SnapshotSeries(IRDOAppointmentItem* AItem, QJsonObject& ASnapshot) {
  // The global ID is kept for every appointment, not only for a series master.
  ASnapshot.insert(QStringLiteral("GlobalAppointmentID"), AItem->GlobalAppointmentID());
  // Only a master gets a "Recurrence" key; RestorePattern takes its absence as a single
  // appointment.
  if (AItem->RecurrenceState() != olApptMaster) return;
  IRDORecurrencePatternPtr p = AItem->GetRecurrencePattern();
  QJsonObject pattern{
      {QStringLiteral("RecurrenceType"), p->RecurrenceType()},
      {QStringLiteral("Interval"), p->Interval()},
      {QStringLiteral("Instance"), p->Instance()},
      {QStringLiteral("DayOfWeekMask"), p->DayOfWeekMask()},
      {QStringLiteral("DayOfMonth"), p->DayOfMonth()},
      {QStringLiteral("MonthOfYear"), p->MonthOfYear()},
      {QStringLiteral("PatternStartDate"), p->PatternStartDate()},
      {QStringLiteral("EndType"), p->EndType()},
      {QStringLiteral("Occurrences"), p->Occurrences()},
      {QStringLiteral("PatternEndDate"), p->PatternEndDate()},
  };
  QJsonArray exceptions;
  IRDOExceptionsPtr list = p->Exceptions();
  for (int i = 1; i <= list->Count(); ++i) {
    IRDOExceptionPtr e = list->Item(i);
    QJsonObject exception{{QStringLiteral("OriginalDate"), e->OriginalDate()},
                          {QStringLiteral("Deleted"), e->Deleted()}};
    // A deleted exception keeps only its date and flag, since IRDOException::Item raises for a
    // deleted one.
    if (!e->Deleted()) {
      QJsonObject item;
      // A changed occurrence is stored through SnapshotAppointment alone, so it holds no pattern
      // of its own.
      SnapshotAppointment(e->Item().get(), item);
      exception.insert(QStringLiteral("Item"), item);
    }
    exceptions.append(exception);
  }
  pattern.insert(QStringLiteral("Exceptions"), exceptions);
  ASnapshot.insert(QStringLiteral("Recurrence"), pattern);
}

// Before the save: the pattern (a series that has none becomes a single appointment).
void RestorePattern(IRDOAppointmentItem* AItem, const QJsonObject& ASnapshot) {
  const QString id = Text(ASnapshot, QStringLiteral("GlobalAppointmentID"));
  // An empty saved ID leaves the item's own; the ID is written only when it differs.
  if (!id.isEmpty() && id != AItem->GlobalAppointmentID()) AItem->SetGlobalAppointmentID(id);
  // Whatever pattern and occurrences the item has now go; the snapshot's come back.
  if (AItem->IsRecurring()) AItem->ClearRecurrencePattern();
  if (!ASnapshot.contains(QStringLiteral("Recurrence"))) return;
  const QJsonObject r = ASnapshot.value(QStringLiteral("Recurrence")).toObject();
  // Asking for the pattern turns a single appointment into a series once it is saved.
  IRDORecurrencePatternPtr p = AItem->GetRecurrencePattern();
  // Missing values default to weekly, every 1.
  p->SetRecurrenceType(Int(r, QStringLiteral("RecurrenceType"), olRecursWeekly));
  p->SetInterval(Int(r, QStringLiteral("Interval"), 1));
  p->SetInstance(Int(r, QStringLiteral("Instance")));
  p->SetDayOfWeekMask(Int(r, QStringLiteral("DayOfWeekMask")));
  p->SetDayOfMonth(Int(r, QStringLiteral("DayOfMonth")));
  p->SetMonthOfYear(Int(r, QStringLiteral("MonthOfYear")));
  p->SetPatternStartDate(Date(r, QStringLiteral("PatternStartDate")));
  // Setting Occurrences or PatternEndDate also sets the end kind; a missing EndType gives no end.
  switch (Int(r, QStringLiteral("EndType"), retNoEnd)) {
    case retAfterCount:
      p->SetOccurrences(Int(r, QStringLiteral("Occurrences"), 1));
      break;
    case retByDate:
      p->SetPatternEndDate(Date(r, QStringLiteral("PatternEndDate")));
      break;
    default:
      p->SetNoEndDate(true);
      break;
  }
}

// After the save: the deleted and changed occurrences.
void RestoreExceptions(IRDOSession* ASession, IRDOAppointmentItem* AItem,
                       const QJsonObject& ASnapshot) {
  const QJsonObject r = ASnapshot.value(QStringLiteral("Recurrence")).toObject();
  const QJsonArray exceptions = r.value(QStringLiteral("Exceptions")).toArray();
  // No pattern or no exceptions in the snapshot: nothing to do.
  if (exceptions.isEmpty()) return;
  IRDORecurrencePatternPtr p = AItem->GetRecurrencePattern();
  for (const QJsonValue& value : exceptions) {
    const QJsonObject e = value.toObject();
    // Called after the master's save, because GetOccurrence raises for an unsaved master or a date
    // without an occurrence.
    IRDOAppointmentItemPtr occurrence = p->GetOccurrence(Date(e, QStringLiteral("OriginalDate")));
    if (e.value(QStringLiteral("Deleted")).toBool()) {
      occurrence->Delete(dfRemove);
    } else {
      // The changed occurrence gets its full appointment values, times and recipients included,
      // and is saved on its own.
      RestoreAppointment(ASession, occurrence.get(), e.value(QStringLiteral("Item")).toObject());
      occurrence->Save();
    }
  }
}

void SnapshotContact(IRDOContactItem* AContact, QJsonObject& ASnapshot) {
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_SNAPSHOT_TEXT)
  ASnapshot.insert(QStringLiteral("Birthday"), AContact->Birthday());
  ASnapshot.insert(QStringLiteral("BusinessAddress"), AContact->BusinessAddress());
  ASnapshot.insert(QStringLiteral("HomeAddress"), AContact->HomeAddress());
  ASnapshot.insert(QStringLiteral("OtherAddress"), AContact->OtherAddress());
  ASnapshot.insert(QStringLiteral("SelectedMailingAddress"), AContact->SelectedMailingAddress());
}

void RestoreContact(IRDOContactItem* AContact, const QJsonObject& ASnapshot) {
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_RESTORE_TEXT)
  AContact->SetBirthday(Date(ASnapshot, QStringLiteral("Birthday")));
  // A whole address that was written as one text (not made of its parts).
  const QString business = Text(ASnapshot, QStringLiteral("BusinessAddress"));
  // Reading gives the text made of the parts when no whole text was written, so the whole text is
  // written only when it differs; an address equal to its parts stays made of parts.
  if (AContact->BusinessAddress() != business) AContact->SetBusinessAddress(business);
  const QString home = Text(ASnapshot, QStringLiteral("HomeAddress"));
  if (AContact->HomeAddress() != home) AContact->SetHomeAddress(home);
  const QString other = Text(ASnapshot, QStringLiteral("OtherAddress"));
  if (AContact->OtherAddress() != other) AContact->SetOtherAddress(other);
  // A missing selection gives 0, none.
  AContact->SetSelectedMailingAddress(Int(ASnapshot, QStringLiteral("SelectedMailingAddress")));
}

void SnapshotTask(IRDOTaskItem* ATask, QJsonObject& ASnapshot) {
  // Only the task's own fields; SnapshotItem adds the common ones.
  ASnapshot.insert(QStringLiteral("DueDate"), ATask->DueDate());
  ASnapshot.insert(QStringLiteral("Status"), ATask->Status());
  ASnapshot.insert(QStringLiteral("Complete"), ATask->Complete());
  ASnapshot.insert(QStringLiteral("PercentComplete"), ATask->PercentComplete());
  ASnapshot.insert(QStringLiteral("DateCompleted"), ATask->DateCompleted());
}

void RestoreTask(IRDOTaskItem* ATask, const QJsonObject& ASnapshot) {
  ATask->SetDueDate(Date(ASnapshot, QStringLiteral("DueDate")));
  ATask->SetStatus(Int(ASnapshot, QStringLiteral("Status")));
  const bool complete = ASnapshot.value(QStringLiteral("Complete")).toBool();
  // Status goes first, Complete only on a change, and percent and date after it, so the snapshot's
  // values are the last written.
  if (ATask->Complete() != complete) ATask->SetComplete(complete);
  ATask->SetPercentComplete(Int(ASnapshot, QStringLiteral("PercentComplete")));
  ATask->SetDateCompleted(Date(ASnapshot, QStringLiteral("DateCompleted")));
}

}  // namespace

QJsonObject SnapshotItem(IRDOMail* AItem) {
  QJsonObject snapshot;
  if (auto appointment = QueryAs<IRDOAppointmentItem>(AItem)) {
    SnapshotAppointment(appointment.get(), snapshot);
    SnapshotSeries(appointment.get(), snapshot);
  } else {
    SnapshotCommon(AItem, snapshot);
    // Both checks run; an item that is neither contact nor task keeps only the common fields.
    if (auto contact = QueryAs<IRDOContactItem>(AItem)) SnapshotContact(contact.get(), snapshot);
    if (auto task = QueryAs<IRDOTaskItem>(AItem)) SnapshotTask(task.get(), snapshot);
  }
  return snapshot;
}

void RestoreItem(IRDOSession* ASession, IRDOMail* AItem, const QJsonObject& ASnapshot) {
  // A snapshot without ItemType is read as -1.
  if (AItem->ItemType() != Int(ASnapshot, QStringLiteral("ItemType"), -1))
    throw EConvertError(QStringLiteral("The saved item is of another type"));
  if (auto appointment = QueryAs<IRDOAppointmentItem>(AItem)) {
    RestoreAppointment(ASession, appointment.get(), ASnapshot);
    // The pattern follows the fields, the master is saved, and only then are the exceptions
    // restored.
    RestorePattern(appointment.get(), ASnapshot);
    AItem->Save();
    RestoreExceptions(ASession, appointment.get(), ASnapshot);
    return;
  }
  RestoreCommon(AItem, ASnapshot);
  if (auto contact = QueryAs<IRDOContactItem>(AItem)) RestoreContact(contact.get(), ASnapshot);
  if (auto task = QueryAs<IRDOTaskItem>(AItem)) RestoreTask(task.get(), ASnapshot);
  // One save after every value is written.
  AItem->Save();
}
