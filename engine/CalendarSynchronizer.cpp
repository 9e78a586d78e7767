/*
 * Calendar part of the synchronizer: turns appointments into TSynchAppointment records and writes
 * records back into appointments. Both sides are limited to a window of days around CurrentDay
 * that the settings define. ContentKey gives a text that pairs records by subject and times.
 * AnalyzeOutlook walks the restricted folder, then revisits the known rows that the restriction
 * did not return, in order to spot items that were moved or deleted.
 */
#include "CalendarSynchronizer.h"

#include <QDateTime>
#include <QTimeZone>

#include "CalendarFilter.h"
#include "CalveroError.h"
#include "FieldCodec.h"
#include "GlobalObjectId.h"
#include "Log.h"
#include "SynchAppointment.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {
QString IsoDate(TDateTime AValue) {
  return DateTimeToQDate(AValue).toString(QStringLiteral("yyyy-MM-dd"));
}
}  // namespace

QString BuildCalendarFilter(TDateTime ACurrentDay) {
  // Drops the time of day, so the window bounds are whole days: with 30 days before and 90 after,
  // the window runs from today-30 to today+90.
  const TDateTime today = DateOf(ACurrentDay);
  return CalendarWindowFilter(IsoDate(today - Settings().CalendarDaysBefore),
                              IsoDate(today + Settings().CalendarDaysAfter));
}

TCalendarSynchronizer::TCalendarSynchronizer() : TSynchronizer(olAppointmentItem) {}

void TCalendarSynchronizer::AssignNewItemKey(TSynchItem* AItem) {
  // An entry without a UID: its copy gets a new identity of its own now
  // instead of one from the store when it is saved.
  if (AItem->HasVDData() && AItem->VDKey().isEmpty())
    AItem->VDData()->OLGOID = NewGlobalObjectID().toUtf8();
}

QString TCalendarSynchronizer::ContentKey(const TSynchData* AData) const {
  const auto* record = static_cast<const TSynchAppointment*>(AData);
  // A missing record or one without a start time gives an empty key.
  if (!record || record->StartDateTime == 0) return {};
  // All-day items by their days; timed ones as instants, whatever zone each
  // side keeps them in.
  auto moment = [record](TDateTime AValue) {
    // All-day items are keyed by date alone, so the zone a side keeps them in cannot change the
    // key.
    if (record->AllDay) return DateTimeToQDate(AValue).toString(QStringLiteral("yyyyMMdd"));
    QDateTime wall = DateTimeToQDateTime(AValue);
    // Keeps one QTimeZone per zone name and thread, so each name is built only once per thread and
    // no lock is needed.
    thread_local QHash<QString, QTimeZone> zones;
    auto it = zones.find(record->Timezone);
    if (it == zones.end())
      it = zones.insert(record->Timezone, QTimeZone(record->Timezone.toUtf8()));
    const QTimeZone& zone = *it;
    // When the name gives no valid zone, the wall time keeps the zone that DateTimeToQDateTime
    // gave it.
    if (zone.isValid()) wall = QDateTime(wall.date(), wall.time(), zone);
    // Minute resolution in UTC. For example, 10:20 in Europe/Berlin in winter (UTC+1) becomes
    // 0920.
    return wall.toUTC().toString(QStringLiteral("yyyyMMddHHmm"));
  };
  // A control character keeps the fields apart, so a subject cannot run into the times.
  const QChar separator(0x1F);
  return record->Subject.trimmed() + separator + moment(record->StartDateTime) + separator +
         moment(record->EndDateTime) + separator +
         (record->AllDay ? QLatin1Char('1') : QLatin1Char('0'));
}

IRDOAppointmentItemPtr TCalendarSynchronizer::FindAppointment(const QString& AEntryID) {
  return QueryAs<IRDOAppointmentItem>(FindItem(AEntryID));
}

std::unique_ptr<TSynchData> TCalendarSynchronizer::OutlookRecord(IRDOMail* AItem) {
  IRDOAppointmentItemPtr appointment = QueryAs<IRDOAppointmentItem>(AItem);
  // Raises rather than returning no record.
  if (!appointment) throw EOutlookError(QStringLiteral("The item is not an appointment"));
  return std::make_unique<TSynchAppointment>(appointment.get(), Category, Marker);
}

std::unique_ptr<TSynchData> TCalendarSynchronizer::VandoraRecord(const TNameValueList& AEntry) {
  return std::make_unique<TSynchAppointment>(AEntry);
}

QString TCalendarSynchronizer::RecordName(TSynchData* ARecord) const {
  return static_cast<TSynchAppointment*>(ARecord)->Subject;
}

void TCalendarSynchronizer::NoteOutlookItem(TSynchItem* ARow, IRDOMail* AItem) {
  if (IRDOAppointmentItemPtr appointment = QueryAs<IRDOAppointmentItem>(AItem))
    ARow->SetNewStartEnd(appointment.get(), Session.get());
}

void TCalendarSynchronizer::PrepareNewItem(IRDOMail* AItem, TSynchData* ARecord) {
  IRDOAppointmentItemPtr appointment = QueryAs<IRDOAppointmentItem>(AItem);
  if (!appointment) return;
  // A record that already has a global ID, for example one that AssignNewItemKey gave it, passes
  // it to the new item before the item is first saved.
  if (!ARecord->OLGOID.isEmpty())
    appointment->SetGlobalAppointmentID(QString::fromUtf8(ARecord->OLGOID));
  appointment->SetFlagStatus(0);
}

void TCalendarSynchronizer::WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) {
  auto* record = static_cast<TSynchAppointment*>(ARecord);
  IRDOAppointmentItemPtr appointment = QueryAs<IRDOAppointmentItem>(AItem);
  if (!appointment) throw EOutlookError(QStringLiteral("The item is not an appointment"));
  // The marker is removed before it is added, so a subject carries it only once.
  record->Categories = AddCategory(record->Categories, Category);
  record->Subject = AddMarker(RemoveMarker(record->Subject, Marker), Marker);
  record->UpdateOutlook(IsNew, appointment.get(), Session.get());
}

void TCalendarSynchronizer::BeforeOutlookDelete(IRDOMail* AItem) {
  IRDOAppointmentItemPtr appointment = QueryAs<IRDOAppointmentItem>(AItem);
  if (appointment && appointment->IsRecurring()) appointment->ClearRecurrencePattern();
}

bool TCalendarSynchronizer::ListVandoraEntries(TVandoraEntryList& AEntries) {
  // Only the first eight characters of each time text are sent as the range bounds.
  const QString from = TSynchTime::ToString(CurrentDay - Settings().CalendarDaysBefore).left(8);
  const QString to = TSynchTime::ToString(CurrentDay + Settings().CalendarDaysAfter).left(8);
  return GetCalendarEntries(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                            ParticipantOnly, from, to, AEntries, TeamError);
}

void TCalendarSynchronizer::AnalyzeOutlook() {
  try {
    IRDOItemsPtr items = Folder->Items()->Restrict(BuildCalendarFilter(CurrentDay));
    const int count = items->Count();
    SetTitle(QStringLiteral("Outlook..."));
    // Items are counted from 1.
    for (int i = 1; i <= count; ++i) {
      SetStepProgress(i, count);
      IRDOAppointmentItemPtr item = QueryAs<IRDOAppointmentItem>(items->Item(i));
      if (!item) continue;
      const QString subject = item->Subject();
      LogItem(QStringLiteral("Analyzing Appointment"), subject);
      // Relevant lets the second pass consider the row.
      if (TSynchItem* row = SynchList->FindByOutlookID(item->EntryID())) {
        row->Relevant = true;
        AnalyzeKnownItem(row, item.get(), subject);
      } else {
        AnalyzeNewItem(item.get(), subject);
      }
    }
    // Rows that the restriction did not return: moved out of the window, or gone.
    for (int i = 0; i < SynchList->Count(); ++i) {
      TSynchItem* row = SynchList->Get(i);
      // Skips rows without an entry ID, rows whose status the first pass already set, and rows
      // that are not relevant.
      if (row->OLEntryID().isEmpty() || row->OLStatus() != sisUnknown || !row->Relevant) continue;
      IRDOAppointmentItemPtr item = FindAppointment(row->OLEntryID());
      // An item that is found outside the connection folder counts as deleted.
      if (item && IsInConnectionFolder(item.get())) {
        // For these rows, OLChecksum holds the last modification time seen, so a later time means
        // the item was changed.
        if (item->LastModificationTime() > row->OLChecksum()) {
          row->SetOLChanged(std::make_unique<TSynchAppointment>(item.get(), Category, Marker));
          row->SetNewStartEnd(item.get(), Session.get());
          LogItem(QStringLiteral("Appointment"), item->Subject(),
                  QStringLiteral(" moved out of scope"));
        }
        // When writing the marks changed the item, the stored time is refreshed so that the marks
        // alone do not count as a change.
        if (AddMarks(item.get(), true) && row->OLStatus() == sisChanged)
          row->RefreshOLChecksum(item->LastModificationTime());
      } else {
        row->SetOLDeleted();
        Log(QStringLiteral("Appointment deleted"));
      }
    }
  } catch (const std::exception& e) {
    // (A batch of marks that could not be committed keeps its own status.)
    if (SynchStatus == ssOk) SynchStatus = ssMissingFolder;
    ShowInfo(ErrorClassName(e) +
             QStringLiteral(" error raised while analyzing Outlook calendar: ") + CRLF +
             ErrorMessage(e));
  }
}
