#include "CalendarSynchronizer.h"

#include <QDateTime>

#include "CalendarFilter.h"
#include "CalveroError.h"
#include "FieldCodec.h"
#include "GlobalObjectId.h"
#include "Log.h"
#include "SynchAppointment.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {
QString Quoted(const QString& AText) {
  return QLatin1Char('"') + AText + QLatin1Char('"');
}

QString IsoDate(TDateTime AValue) {
  return DateTimeToQDate(AValue).toString(QStringLiteral("yyyy-MM-dd"));
}
}  // namespace

QString BuildCalendarFilter(TDateTime ACurrentDay) {
  const TDateTime today = DateOf(ACurrentDay);
  return CalendarWindowFilter(IsoDate(today - Settings().CalendarDaysBefore),
                              IsoDate(today + Settings().CalendarDaysAfter));
}

TCalendarSynchronizer::TCalendarSynchronizer() : TSynchronizer(olAppointmentItem) {}

void TCalendarSynchronizer::AssignNewItemKey(TSynchItem* AItem) {
  // An entry without a UID: its copy gets a new identity of its own now
  // instead of one from the store when it is saved.
  if (AItem->VDData() && AItem->VDData()->OLGOID.isEmpty())
    AItem->VDData()->OLGOID = NewGlobalObjectID();
}

IRDOAppointmentItemPtr TCalendarSynchronizer::FindAppointment(const QString& AEntryID) {
  return QueryAs<IRDOAppointmentItem>(FindItem(AEntryID));
}

void TCalendarSynchronizer::AnalyzeOutlook() {
  auto logItem = [this](const QString& AHead, const QString& ASubject, const QString& ATail = {}) {
    Log(AHead + QLatin1Char(' ') + Quoted(ASubject) + ATail);
  };
  try {
    IRDOItemsPtr items = Folder->Items()->Restrict(BuildCalendarFilter(CurrentDay));
    const int count = items->Count();
    SetTitle(QStringLiteral("Outlook..."));
    for (int i = 1; i <= count; ++i) {
      SetStepProgress(i, count);
      IRDOAppointmentItemPtr item = QueryAs<IRDOAppointmentItem>(items->Item(i));
      if (!item) continue;
      const QString subject = item->Subject();
      logItem(QStringLiteral("Analyzing Appointment"), subject);
      TSynchItem* row = SynchList->FindByOutlookID(item->EntryID());
      if (row) {
        row->Relevant = true;
        if (row->OLStatus() != sisUnknown) continue;
        if (HasCategory(item->Categories(), Category)) {
          if (item->LastModificationTime() > row->OLChecksum()) {
            row->SetOLChanged(std::make_unique<TSynchAppointment>(item.get(), Category, Marker));
            row->SetNewStartEnd(item.get(), Session.get());
            logItem(QStringLiteral("Changed Appointment"), subject);
          } else {
            row->SetOLUnchanged();
            logItem(QStringLiteral("Unchanged Appointment"), subject);
          }
          if (AddMarks(item.get(), true)) row->RefreshOLChecksum(item->LastModificationTime());
        } else {
          RemoveMarks(item.get(), true);
          row->SetOLUnselected();
          logItem(QStringLiteral("Appointment"), subject, QStringLiteral(" lost Category"));
        }
      } else if (HasCategory(item->Categories(), Category) &&
                 (!IsOneWay() || SynchList->IsPendingInsert(item->GlobalAppointmentID()))) {
        // (A one-way connection takes only the copies that an interrupted run of
        // its own made, so that they are linked again instead of made twice.)
        auto newRow = std::make_unique<TSynchItem>();
        newRow->SetOLAdded(std::make_unique<TSynchAppointment>(item.get(), Category, Marker));
        newRow->SetNewStartEnd(item.get(), Session.get());
        TSynchItem* added = SynchList->Add(std::move(newRow));
        logItem(QStringLiteral("New Appointment"), subject);
        if (AddMarks(item.get(), true)) added->RefreshOLChecksum(item->LastModificationTime());
        added->Relevant = true;
      }
    }
    // Rows that the restriction did not return: moved out of the window, or gone.
    for (int i = 0; i < SynchList->Count(); ++i) {
      TSynchItem* row = SynchList->Get(i);
      if (row->OLEntryID().isEmpty() || row->OLStatus() != sisUnknown || !row->Relevant) continue;
      IRDOAppointmentItemPtr item = FindAppointment(row->OLEntryID());
      if (item && IsInConnectionFolder(item.get())) {
        if (item->LastModificationTime() > row->OLChecksum()) {
          row->SetOLChanged(std::make_unique<TSynchAppointment>(item.get(), Category, Marker));
          row->SetNewStartEnd(item.get(), Session.get());
          logItem(QStringLiteral("Appointment"), item->Subject(),
                  QStringLiteral(" moved out of scope"));
        }
        if (AddMarks(item.get(), true) && row->OLStatus() == sisChanged)
          row->RefreshOLChecksum(item->LastModificationTime());
      } else {
        row->SetOLDeleted();
        Log(QStringLiteral("Appointment deleted"));
      }
    }
  } catch (const std::exception& e) {
    SynchStatus = ssMissingFolder;
    ShowInfo(ErrorClassName(e) +
             QStringLiteral(" error raised while analyzing Outlook calendar: ") + CRLF +
             ErrorMessage(e));
  }
}

void TCalendarSynchronizer::AnalyzeVandora() {
  TVandoraEntryList entries(SynchList->Count() + 10);
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (!row->VDEntryID().isEmpty() && !row->VDChecksum().isEmpty() && row->Relevant)
      entries.AddForCheck(row->VDEntryID(), row->VDChecksum());
  }
  const QString from = TSynchTime::ToString(CurrentDay - Settings().CalendarDaysBefore).left(8);
  const QString to = TSynchTime::ToString(CurrentDay + Settings().CalendarDaysAfter).left(8);
  TeamError.clear();
  if (!GetCalendarEntries(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                          ParticipantOnly, from, to, entries, TeamError)) {
    SynchStatus = ssConnectFailed;
    return;
  }
  const int count = entries.Count();
  if (count == 0) return;
  SetTitle(QStringLiteral("vandora..."));
  for (int i = 0; i < count; ++i) {
    SetStepProgress(i + 1, count);
    TVandoraEntry* entry = entries.Get(i);
    TSynchItem* row = SynchList->FindByVandoraID(entry->SynchID);
    if (entry->SynchStatus == SynchStatusUnchanged) {
      if (row)
        row->SetVDUnchanged(
            entry->SynchData ? entry->SynchData->Value(QStringLiteral("MD5Checksum")) : QString());
    } else if (entry->SynchStatus == SynchStatusChanged) {
      if (!entry->SynchData) continue;
      std::unique_ptr<TSynchAppointment> record;
      try {
        record = std::make_unique<TSynchAppointment>(*entry->SynchData);
      } catch (const std::exception& e) {
        // An entry that cannot be read is left for the next run.
        Log(ErrorClassName(e) + QStringLiteral(" error raised reading entry ") + entry->SynchID +
            QStringLiteral(": ") + ErrorMessage(e));
        continue;
      }
      if (row) {
        row->SetVDChanged(std::move(record));
      } else {
        auto newRow = std::make_unique<TSynchItem>();
        newRow->SetVDAdded(std::move(record));
        SynchList->Add(std::move(newRow));
      }
    } else if (entry->SynchStatus == SynchStatusDeleted) {
      if (row) row->SetVDDeleted();
    }
  }
}

void TCalendarSynchronizer::OutlookApply(TSynchItem* AItem) {
  auto* record = static_cast<TSynchAppointment*>(AItem->VDData());
  if (!record) return;
  if (!AItem->OLEntryID().isEmpty() && AItem->OLChecksum() == 0) return;
  Step(QStringLiteral("OutlookApply: ") + record->Subject);
  const bool isNew = AItem->OLEntryID().isEmpty();
  try {
    IRDOAppointmentItemPtr item;
    if (!isNew) {
      item = FindAppointment(AItem->OLEntryID());
      ++StatOLChanged;
      if (!item)
        throw EOutlookError(QStringLiteral("Appointment ") + AItem->OLEntryID() +
                            QStringLiteral(" not found"));
    } else {
      item = QueryAs<IRDOAppointmentItem>(NewItems()->Add(olAppointmentItem));
      if (!item) throw EOutlookError(QStringLiteral("The folder did not create an appointment"));
      if (!record->OLGOID.isEmpty()) item->SetGlobalAppointmentID(record->OLGOID);
      item->SetFlagStatus(0);
    }
    // The connection's marks go into the record, so that the item is written
    // complete in one save: a run that ends between two saves would leave an
    // item without its category (a new one then is never found again; a known
    // one counts as having left the connection and its entry is deleted).
    record->Categories = AddCategory(record->Categories, Category);
    record->Subject = AddMarker(RemoveMarker(record->Subject, Marker), Marker);
    record->UpdateOutlook(isNew, item.get(), Session.get());
    if (isNew) ++StatOLAdded;
    AddMarks(item.get(), true);
    IRDOAppointmentItemPtr saved = FindAppointment(item->EntryID());
    if (!saved)
      throw EOutlookError(QStringLiteral("Appointment ") + item->EntryID() +
                          QStringLiteral(" not found after saving"));
    AItem->SetOLSynched(saved->EntryID(), saved->LastModificationTime());
    AItem->SetNewStartEnd(saved.get(), Session.get());
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised during OutlookApply:") + CRLF +
        ErrorMessage(e));
    // Keep the server's change pending so that the next run applies it again.
    AItem->RevertVDChecksum();
  }
}

void TCalendarSynchronizer::OutlookDelete(TSynchItem* AItem) {
  try {
    if (AItem->OLEntryID().isEmpty()) return;
    IRDOAppointmentItemPtr item = FindAppointment(AItem->OLEntryID());
    if (!item) return;
    AItem->SetOLSynched(item->EntryID(), 0);
    if (item->IsRecurring()) item->ClearRecurrencePattern();
    item->Delete(DeleteFlagFor(item.get()));
    ++StatOLDeleted;
  } catch (const std::exception&) {
    // not counted
  }
}

void TCalendarSynchronizer::OutlookDuplicated(TSynchItem* AItem) {
  try {
    if (AItem->OLEntryID().isEmpty()) return;
    IRDOAppointmentItemPtr item = FindAppointment(AItem->OLEntryID());
    if (!item) return;
    Step(QStringLiteral("OutlookDuplicated: ") + item->Subject());
    AItem->SetOLSynched(item->EntryID(), item->LastModificationTime());
    AItem->SetNewStartEnd(item.get(), Session.get());
    ++StatOLDuplicated;
  } catch (const std::exception&) {
  }
}

void TCalendarSynchronizer::VandoraInsert(TSynchItem* AItem) {
  auto* record = static_cast<TSynchAppointment*>(AItem->OLData());
  if (!record) return;
  Step(QStringLiteral("VandoraInsert: ") + record->Subject);
  QString newID, newChecksum;
  if (!InsertEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   QStringLiteral("CalInsert"), record->GetVandoraData(), TeamAccessString,
                   TeamAccessRead, TeamAccessWrite, newID, newChecksum))
    return;
  if (newID == DuplicateEntryMarker && newChecksum == DuplicateEntryMarker) {
    OutlookDelete(AItem);
    Log(QStringLiteral("Removed duplicate Appointment"));
    return;
  }
  AItem->SetVDSynched(newID, newChecksum);
  ++StatVDAdded;
}

void TCalendarSynchronizer::VandoraUpdate(TSynchItem* AItem) {
  auto* record = static_cast<TSynchAppointment*>(AItem->OLData());
  if (!record) return;
  Step(QStringLiteral("VandoraUpdate: ") + record->Subject);
  QString newChecksum;
  if (!UpdateEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   QStringLiteral("CalUpdate"), AItem->VDEntryID(), record->GetVandoraData(),
                   TeamAccessString, TeamAccessRead, TeamAccessWrite, newChecksum)) {
    // Keep the Outlook change pending so that the next run sends it again.
    AItem->RevertOLChecksum();
    return;
  }
  AItem->SetVDSynched(AItem->VDEntryID(), newChecksum);
  ++StatVDChanged;
}

void TCalendarSynchronizer::VandoraDelete(TSynchItem* AItem) {
  if (!DeleteEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   QStringLiteral("CalDelete"), AItem->VDEntryID()))
    return;
  AItem->SetVDSynched(AItem->VDEntryID(), QString());
  ++StatVDDeleted;
}
