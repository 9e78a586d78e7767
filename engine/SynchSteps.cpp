// The steps of a run that every kind of item shares: the analysis of one
// Outlook item, the server listing, and the writes on both sides. The workers
// fill in what differs through the hooks of TSynchronizer.
#include <algorithm>

#include <QCryptographicHash>
#include <QSet>

#include "AccessCheckMark.h"
#include "CalveroError.h"
#include "FieldCodec.h"
#include "Log.h"
#include "Synchronizer.h"
#include "UserInterface.h"
#include "Vandora.h"

QString TSynchronizer::EntryDigest(const TSynchData& ARecord) {
  return QString::fromLatin1(
      QCryptographicHash::hash(ARecord.GetVandoraData().toUtf8(), QCryptographicHash::Md5).toHex());
}

QString TSynchronizer::SentDigest(const QString& AData) {
  try {
    const std::unique_ptr<TNameValueList> fields = ParseEntry(AData);
    if (!fields) return {};
    return EntryDigest(*VandoraRecord(*fields));
  } catch (const std::exception&) {
    return {};
  }
}

void TSynchronizer::LogItem(const QString& AHead, const QString& AName, const QString& ATail) {
  if (!Logging()) return;
  Log(AHead + QStringLiteral(" \"") + AName + QLatin1Char('"') + ATail);
}

void TSynchronizer::AnalyzeKnownItem(TSynchItem* ARow, IRDOMail* AItem, const QString& AName) {
  if (ARow->OLStatus() != sisUnknown) return;
  if (!HasCategory(AItem->Categories(), Category)) {
    RemoveMarks(AItem, MarksSubject());
    ARow->SetOLUnselected();
    LogItem(ItemNoun(), AName, QStringLiteral(" lost Category"));
    return;
  }
  if (AItem->LastModificationTime() > ARow->OLChecksum()) {
    ARow->SetOLChanged(OutlookRecord(AItem));
    NoteOutlookItem(ARow, AItem);
    if (Logging()) LogItem(QStringLiteral("Changed ") + ItemNoun(), AName);
  } else {
    ARow->SetOLUnchanged();
    if (Logging()) LogItem(QStringLiteral("Unchanged ") + ItemNoun(), AName);
  }
  if (AddMarks(AItem, MarksSubject())) ARow->RefreshOLChecksum(AItem->LastModificationTime());
}

void TSynchronizer::AnalyzeNewItem(IRDOMail* AItem, const QString& AName) {
  if (!HasCategory(AItem->Categories(), Category)) return;
  std::unique_ptr<TSynchData> record;
  try {
    // The test item of an access check is nobody's item: this run's check is
    // over, but another connection's check of the folder may run beside this
    // walk, or may have left its item behind.
    if (IsAccessCheckItem(AItem)) {
      LogItem(QStringLiteral("Passing over the test item of an access check"), AName);
      return;
    }
    record = OutlookRecord(AItem);
  } catch (const std::exception&) {
    // An item that another session deleted since the folder was listed (such
    // a test item, say) is passed over as if it had gone a moment earlier.
    if (FindItem(AItem->EntryID())) throw;
    LogItem(ItemNoun(), AName, QStringLiteral(" was deleted meanwhile"));
    return;
  }
  // A record without a duplicate key is known by its content where it must be
  // recognised again (a copy that an interrupted run made, a fresh start).
  const QString contentKey = HasDuplicateKey(record->OLGOID) ? QString() : ContentKey(record.get());
  if (IsOneWay()) {
    // A one-way connection takes only the copies that an interrupted run of
    // its own made, so that they are linked again instead of made twice.
    bool pending = false;
    if (contentKey.isEmpty()) {
      for (const QByteArray& key : SplitCommaText(record->OLGOID))
        if (!key.isEmpty() && SynchList->IsPendingInsert(key)) pending = true;
    } else {
      pending = SynchList->IsPendingInsert(PendingContentKey(contentKey));
    }
    if (!pending) return;
  }
  // A run that shows its actions (a plan or a dry run) names them from the
  // whole record.
  if (SynchType != SynchTypeDryRun && !CollectPlan)
    record = std::make_unique<TSynchOutgoing>(*record, RecordName(record.get()), contentKey);
  auto newRow = std::make_unique<TSynchItem>();
  newRow->SetOLAdded(std::move(record));
  NoteOutlookItem(newRow.get(), AItem);
  TSynchItem* added = SynchList->Add(std::move(newRow));
  if (Logging()) LogItem(QStringLiteral("New ") + ItemNoun(), AName);
  if (AddMarks(AItem, MarksSubject())) added->RefreshOLChecksum(AItem->LastModificationTime());
  added->Relevant = true;
}

void TSynchronizer::AnalyzeAllItems(const QString& AColumns) {
  try {
    IRDOItemsPtr items = Folder->Items();
    items->SetColumns(AColumns);
    const int count = items->Count();
    SetTitle(QStringLiteral("Outlook..."));
    for (int i = 1; i <= count; ++i) {
      SetStepProgress(i, count);
      IRDOMailPtr item = items->Item(i);
      if (!item || item->ItemType() != ItemType()) continue;
      // The name is for the connection log alone.
      const QString name = Logging() ? LogName(item.get()) : QString();
      if (TSynchItem* row = SynchList->FindByOutlookID(item->EntryID()))
        AnalyzeKnownItem(row, item.get(), name);
      else
        AnalyzeNewItem(item.get(), name);
    }
    // Every item of the folder was read: a row whose item was not among them
    // was deleted or moved away.
    for (int i = 0; i < SynchList->Count(); ++i) {
      TSynchItem* row = SynchList->Get(i);
      if (row->OLEntryID().isEmpty() || row->OLStatus() != sisUnknown || !row->Relevant) continue;
      row->SetOLDeleted();
      Log(ItemNoun() + QStringLiteral(" deleted"));
    }
  } catch (const std::exception& e) {
    // (A batch of marks that could not be committed keeps its own status.)
    if (SynchStatus == ssOk) SynchStatus = ssMissingFolder;
    ShowInfo(ErrorClassName(e) + CRLF + ErrorMessage(e));
  }
}

void TSynchronizer::AnalyzeVandora() {
  TVandoraEntryList entries(SynchList->Count() + 10);
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (!row->VDEntryID().isEmpty() && !row->VDChecksum().isEmpty() && row->Relevant)
      entries.AddForCheck(row->VDEntryID(), row->VDChecksum());
  }
  TeamError.clear();
  if (!ListVandoraEntries(entries)) {
    SynchStatus = ssConnectFailed;
    ConnectionFailure = LastRequestFailure();
    return;
  }
  const int count = entries.Count();
  if (count == 0) return;
  SetTitle(QStringLiteral("vandora..."));
  SynchList->SetVDRecordMaker(
      [this](const TNameValueList& AEntry) { return VandoraRecord(AEntry); });
  // The server IDs of the entries that could not be read: their rows are held.
  QSet<QString> held;
  for (int i = 0; i < count; ++i) {
    SetStepProgress(i + 1, count);
    // Each entry is freed once its row has what it needs: a first run's
    // listing names every entry of the team.
    const std::unique_ptr<TVandoraEntry> entry = entries.Take(i);
    if (!entry->ReadError.isEmpty()) {
      SkipUnreadableEntry(entry->SynchID, entry->ReadError);
      held.insert(entry->SynchID);
      continue;
    }
    TSynchItem* row = SynchList->FindByVandoraID(entry->SynchID);
    // An update of an earlier run whose answer was lost: the entry shows
    // whether the server carried it out.
    const QString unconfirmed = row ? SynchList->UnconfirmedUpdate(entry->SynchID) : QString();
    std::unique_ptr<TSynchData> record;
    QByteArray line;
    if (entry->SynchStatus == SynchStatusChanged) {
      if (!entry->HasData()) continue;
      // The row keeps the entry's line (UTF-8, as the answer gave it) instead
      // of its record until the exchange asks for it. The record is still read
      // here, so that an entry that cannot be read is found now.
      line = entry->SynchLine;
      try {
        const std::unique_ptr<TNameValueList> fields = entry->SynchData();
        entry->ReleaseData();
        record = VandoraRecord(*fields);
      } catch (const std::exception& e) {
        SkipUnreadableEntry(entry->SynchID,
                            ErrorClassName(e) + QStringLiteral(": ") + ErrorMessage(e));
        held.insert(entry->SynchID);
        continue;
      }
    }
    if (row) SynchList->RemoveUnconfirmedUpdate(entry->SynchID);
    if (entry->SynchStatus == SynchStatusUnchanged) {
      if (row) row->SetVDUnchanged(entry->AnswerChecksum);
    } else if (entry->SynchStatus == SynchStatusChanged) {
      if (row && !unconfirmed.isEmpty() && EntryDigest(*record) == unconfirmed) {
        // The change is that run's own write: the entry is in line with the
        // data sent, and a later change in Outlook goes out as an update.
        row->SetVDUnchanged(record->VDChecksum);
        LogItem(QStringLiteral("Confirmed update of ") + ItemNoun(), RecordName(record.get()));
      } else if (row) {
        row->SetVDChanged(std::move(record));
        row->KeepVDDataAsLine(std::move(line));
      } else {
        auto newRow = std::make_unique<TSynchItem>();
        newRow->SetVDAdded(std::move(record));
        SynchList->Add(std::move(newRow))->KeepVDDataAsLine(std::move(line));
      }
    } else if (entry->SynchStatus == SynchStatusDeleted) {
      if (row) row->SetVDDeleted();
    }
  }
  // A line that named no entry that can be read is counted; it has no name.
  for (const int line : entries.UnreadableLines()) {
    Log(QStringLiteral("Line %1 of the answer could not be read; it names no entry.").arg(line));
    ++StatOLFailed;
  }
  // What the analysis of Outlook found for their items waits as well: a row
  // whose entry is not known in this run is neither written nor sent.
  SynchList->HoldRows(held, CurrentDay);
}

void TSynchronizer::SkipUnreadableEntry(const QString& AEntryID, const QString& AReason) {
  Log(QStringLiteral("Entry ") + AEntryID + QStringLiteral(" could not be read (") + AReason +
      QStringLiteral("); it is left as it is, and the next run tries again."));
  UnreadableEntries.append(AEntryID);
  ++StatOLFailed;
}

void TSynchronizer::OutlookApply(TSynchItem* AItem) {
  TSynchData* record = AItem->VDData();
  if (!record) return;
  if (!AItem->OLEntryID().isEmpty() && AItem->OLChecksum() == 0) return;
  Step(QStringLiteral("OutlookApply: ") + RecordName(record));
  const bool isNew = AItem->OLEntryID().isEmpty();
  IRDOMailPtr item;
  try {
    if (!isNew) {
      item = FindItem(AItem->OLEntryID());
      ++StatOLChanged;
      if (!item)
        throw EOutlookError(ItemNoun() + QLatin1Char(' ') + AItem->OLEntryID() +
                            QStringLiteral(" not found"));
    } else {
      item = NewItems()->Add(ItemType());
      if (!item || item->ItemType() != ItemType())
        throw EOutlookError(QStringLiteral("The folder did not create the new item"));
      PrepareNewItem(item.get(), record);
    }
    if (!isNew) JournalItem(QStringLiteral("overwritten"), item.get());
    // The connection's marks go into the record, so that the item is written
    // complete in one save: a run that ends between two saves would leave an
    // item without its category (a new one then is never found again; a known
    // one counts as having left the connection and its entry is deleted).
    WriteRecord(record, isNew, item.get());
    if (isNew) ++StatOLAdded;
    AddMarks(item.get(), MarksSubject());
    // The saved item holds what its save stored (entry ID, modification time,
    // time span): nothing to read again.
    if (item->EntryID().isEmpty()) throw EOutlookError(ItemNoun() + QStringLiteral(" not saved"));
    AItem->SetOLSynched(item->EntryID(), item->LastModificationTime());
    NoteOutlookItem(AItem, item.get());
  } catch (const std::exception& e) {
    if (LogsApplyErrors())
      Log(ErrorClassName(e) + QStringLiteral(" error raised during OutlookApply:") + CRLF +
          ErrorMessage(e));
    // Keep the server's change pending so that the next run applies it again.
    AItem->RevertVDChecksum();
    // A new item that exists already must not be made a second time.
    if (isNew && item) AbandonNewItem(AItem, item.get());
  }
}

void TSynchronizer::OutlookDelete(TSynchItem* AItem) {
  try {
    if (AItem->OLEntryID().isEmpty()) return;
    IRDOMailPtr item = FindItem(AItem->OLEntryID());
    if (!item) return;
    JournalItem(QStringLiteral("deleted"), item.get());
    AItem->SetOLSynched(item->EntryID(), 0);
    BeforeOutlookDelete(item.get());
    item->Delete(DeleteFlagFor(item.get()));
    ++StatOLDeleted;
  } catch (const std::exception&) {
    // not counted
  }
}

void TSynchronizer::OutlookDuplicated(TSynchItem* AItem) {
  try {
    if (AItem->OLEntryID().isEmpty()) return;
    IRDOMailPtr item = FindItem(AItem->OLEntryID());
    if (!item) return;
    Step(QStringLiteral("OutlookDuplicated: ") + ItemName(item.get()));
    AItem->SetOLSynched(item->EntryID(), item->LastModificationTime());
    NoteOutlookItem(AItem, item.get());
    ++StatOLDuplicated;
  } catch (const std::exception&) {
  }
}

void TSynchronizer::VandoraInsert(TSynchItem* AItem) {
  TSynchData* record = AItem->OLData();
  if (!record) return;
  const auto* outgoing = dynamic_cast<const TSynchOutgoing*>(record);
  Step(QStringLiteral("VandoraInsert: ") + (outgoing ? outgoing->Name() : RecordName(record)));
  QString newID, newChecksum;
  if (!InsertEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   ActionPrefix() + QStringLiteral("Insert"), record->GetVandoraData(),
                   TeamAccessString, TeamAccessRead, TeamAccessWrite, newID, newChecksum))
    return;
  if (newID == DuplicateEntryMarker && newChecksum == DuplicateEntryMarker) {
    OutlookDelete(AItem);
    Log(QStringLiteral("Removed duplicate ") + ItemNoun());
    return;
  }
  AItem->SetVDSynched(newID, newChecksum);
  ++StatVDAdded;
}

void TSynchronizer::VandoraUpdate(TSynchItem* AItem) {
  TSynchData* record = AItem->OLData();
  if (!record) return;
  Step(QStringLiteral("VandoraUpdate: ") + RecordName(record));
  QString newChecksum;
  const QString data = record->GetVandoraData();
  if (!UpdateEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   ActionPrefix() + QStringLiteral("Update"), AItem->VDEntryID(), data,
                   TeamAccessString, TeamAccessRead, TeamAccessWrite, newChecksum)) {
    // Keep the Outlook change pending so that the next run sends it again,
    // and remember what was sent: the server may have carried it out.
    AItem->RevertOLChecksum();
    SynchList->AddUnconfirmedUpdate(AItem->VDEntryID(), SentDigest(data));
    return;
  }
  SynchList->RemoveUnconfirmedUpdate(AItem->VDEntryID());
  AItem->SetVDSynched(AItem->VDEntryID(), newChecksum);
  ++StatVDChanged;
}

void TSynchronizer::VandoraDelete(TSynchItem* AItem) {
  if (!DeleteEntry(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin,
                   ActionPrefix() + QStringLiteral("Delete"), AItem->VDEntryID()))
    return;
  AItem->SetVDSynched(AItem->VDEntryID(), QString());
  ++StatVDDeleted;
}
