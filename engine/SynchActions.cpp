// The decision table, the merging of duplicates and the exchange loop.
#include <QCryptographicHash>
#include <QSet>
#include <algorithm>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Log.h"
#include "RunTexts.h"
#include "Settings.h"
#include "SynchContact.h"
#include "SynchFolder.h"
#include "Synchronizer.h"
#include "UserInterface.h"

namespace {

// The head of a pending insert's key that records the content of an item
// without a duplicate key (a digest follows).
constexpr QByteArrayView kContentKeyHead = "content:";

// The most recently registered candidate under the first of the keys that has
// one whose action is not ASkip. Candidates looked at are taken off the lists
// (a row is matched at most once); AKey tells the key that matched.
TSynchItem* TakeCandidate(const QByteArray& AKeys, TSynchList::TAddedItems::TIndex& ACandidates,
                          TSynchItemAction ASkip, QByteArray& AKey) {
  if (AKeys.isEmpty()) return nullptr;
  for (const QByteArray& key : SplitCommaText(AKeys)) {
    // An empty key (a contact without address, name and company) identifies nothing.
    if (key.isEmpty()) continue;
    auto it = ACandidates.find(key);
    if (it == ACandidates.end()) continue;
    while (!it->isEmpty()) {
      TSynchItem* other = it->takeLast();
      if (other->Action == ASkip) continue;
      AKey = key;
      return other;
    }
  }
  return nullptr;
}

// One item new on both sides: the server's row takes the Outlook identity and
// becomes the duplicate; the Outlook row is dropped.
void MergeDuplicate(TSynchItem* AServerRow, TSynchItem* AOutlookRow, const TSynchList& AList,
                    const QByteArray& AKey) {
  AServerRow->Action = siaDuplicated;
  AServerRow->Recovered = AList.IsPendingInsert(AKey);
  AServerRow->TakeOLIdentity(*AOutlookRow);
  AOutlookRow->SetOLStatus(sisUnchanged);
  AOutlookRow->Action = siaForget;
}

}  // namespace

void TSynchronizer::ResumePendingDeletions() {
  // Server entries whose Outlook item the user deleted: their rows stayed.
  for (const QString& id : SynchList->PendingVDDeletions()) {
    TSynchItem* row = SynchList->FindByVandoraID(id);
    if (!row || row->Held || !row->OLEntryID().isEmpty() || row->OLStatus() != sisUnknown) continue;
    if (row->VDStatus() == sisNew) row->SetVDStatus(sisUnchanged);
    row->SetOLStatus(sisDeleted);
  }
  // Outlook items whose server entry was deleted: their rows were dropped.
  const QSet<QString> outlookIDs = SynchList->PendingOLDeletions();
  for (const QString& id : outlookIDs) {
    // Recorded again should the deletion fail again.
    SynchList->RemovePendingOLDeletion(id);
    TSynchItem* row = SynchList->FindByOutlookID(id);
    if (row) {
      if (!row->Held && row->VDEntryID().isEmpty() && row->VDStatus() == sisUnknown &&
          (row->OLStatus() == sisNew || row->OLStatus() == sisChanged ||
           row->OLStatus() == sisUnchanged))
        row->SetVDStatus(sisDeleted);
      continue;
    }
    // Not analysed in this run (outside the window, or one-way): still the
    // connection's item, it is deleted now.
    IRDOMailPtr item = FindItem(id);
    if (!item || !IsInConnectionFolder(item.get()) || !HasCategory(item->Categories(), Category))
      continue;
    auto newRow =
        std::make_unique<TSynchItem>(id, item->LastModificationTime(), QString(), QString());
    newRow->SetOLStatus(sisUnchanged);
    newRow->SetVDStatus(sisDeleted);
    SynchList->Add(std::move(newRow));
  }
}

void TSynchronizer::RelinkPendingOutlookCopies() {
  if (SynchList->PendingInserts().isEmpty()) return;
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* copy = SynchList->Get(i);
    if (copy->OLStatus() != sisNew || !copy->OLData() || copy->Action != siaNone) continue;
    // (A copy without a duplicate key was recorded by its content.)
    for (const QByteArray& key : PendingKeys(*copy, true)) {
      const QString serverID = SynchList->PendingInserts().value(key);
      if (serverID.isEmpty()) continue;
      TSynchItem* row = SynchList->FindByVandoraID(serverID);
      if (!row || row == copy || !row->OLEntryID().isEmpty() || row->Action != siaNone || row->Held)
        continue;
      if (row->VDStatus() != sisNew && row->VDStatus() != sisUnchanged &&
          row->VDStatus() != sisChanged)
        continue;
      row->TakeOLIdentity(*copy);
      // A server change made since then still goes into the copy.
      row->Action = row->VDStatus() == sisChanged ? siaOLUpdate : siaDuplicated;
      row->Recovered = true;
      copy->SetOLStatus(sisUnchanged);
      copy->Action = siaForget;
      break;
    }
  }
}

QByteArray TSynchronizer::PendingContentKey(const QString& AContentKey) {
  if (AContentKey.isEmpty()) return {};
  return kContentKeyHead.toByteArray() +
         QCryptographicHash::hash(AContentKey.toUtf8(), QCryptographicHash::Md5).toHex();
}

QByteArrayList TSynchronizer::PendingKeys(const TSynchItem& ARow, bool AOutlookSide) {
  const TSynchData* record = AOutlookSide ? ARow.OLData() : ARow.VDData();
  QByteArrayList keys;
  if (!record) return keys;
  for (QByteArray& key : SplitCommaText(record->OLGOID))
    if (!key.isEmpty()) keys.append(std::move(key));
  if (keys.isEmpty()) {
    const QByteArray key =
        PendingContentKey(AOutlookSide ? OutlookContentKey(ARow) : ContentKey(record));
    if (!key.isEmpty()) keys.append(key);
  }
  return keys;
}

QString TSynchronizer::OutlookContentKey(const TSynchItem& ARow) {
  const auto* outgoing = dynamic_cast<const TSynchOutgoing*>(ARow.OLData());
  if (!outgoing) return ContentKey(ARow.OLData());
  if (!outgoing->ContentKey().isEmpty()) return outgoing->ContentKey();
  // A new item kept as the text it sends is read again.
  try {
    IRDOMailPtr item = FindItem(ARow.OLEntryID());
    return item ? ContentKey(OutlookRecord(item.get()).get()) : QString();
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised reading ") + ItemNoun() +
        QStringLiteral(" again, it is not paired by its content: ") + QString::fromUtf8(e.what()));
    return {};
  }
}

void TSynchronizer::PairByContent() {
  // Outside a fresh start only a copy that an interrupted run made itself is
  // paired by its content: one without a duplicate key, whose content that
  // run recorded.
  const bool recordedOnly = !FreshStart;
  if (recordedOnly) {
    const auto& pending = SynchList->PendingInserts();
    if (std::none_of(pending.keyBegin(), pending.keyEnd(),
                     [](const QByteArray& AKey) { return AKey.startsWith(kContentKeyHead); }))
      return;
  }
  const auto contentKey = [&](const QString& AKey) {
    return recordedOnly && !SynchList->IsPendingInsert(PendingContentKey(AKey)) ? QString() : AKey;
  };
  // Only new server entries are paired: without any, the content keys of the
  // Outlook items (a time-zone conversion each) are not worked out at all.
  const auto serverCandidate = [recordedOnly](const TSynchItem* ARow) {
    return ARow->Action == siaOLInsert && ARow->VDStatus() == sisNew && ARow->HasVDData() &&
           !(recordedOnly && HasDuplicateKey(ARow->VDKey()));
  };
  bool anyServerCandidate = false;
  for (int i = 0; i < SynchList->Count() && !anyServerCandidate; ++i)
    anyServerCandidate = serverCandidate(SynchList->Get(i));
  if (!anyServerCandidate) return;
  QHash<QString, QList<TSynchItem*>> outlookRows;
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (row->OLStatus() != sisNew || !row->OLData() ||
        (row->Action != siaVDInsert && row->Action != siaNone) ||
        (recordedOnly && HasDuplicateKey(row->OLData()->OLGOID)))
      continue;
    const QString key = contentKey(OutlookContentKey(*row));
    if (!key.isEmpty()) outlookRows[key].append(row);
  }
  if (outlookRows.isEmpty()) return;
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (!serverCandidate(row)) continue;
    const QString key = contentKey(ContentKey(row->VDData()));
    if (key.isEmpty()) continue;
    auto it = outlookRows.find(key);
    if (it == outlookRows.end() || it->isEmpty()) continue;
    TSynchItem* other = it->takeLast();
    row->Action = siaDuplicated;
    // A copy that an interrupted run of its own made is linked without asking.
    for (const QByteArray& pending : PendingKeys(*other, true))
      if (SynchList->IsPendingInsert(pending)) row->Recovered = true;
    row->TakeOLIdentity(*other);
    other->SetOLStatus(sisUnchanged);
    other->Action = siaForget;
  }
}

void TSynchronizer::CalculateActions() {
  if (SynchStatus != ssOk) return;
  RelinkPendingOutlookCopies();
  ResumePendingDeletions();
  // The scans shorten the candidate lists; nothing needs them afterwards.
  TSynchList::TAddedItems added = SynchList->TakeAddedItems();
  const bool oneWay = IsOneWay();
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (row->Held) continue;  // its server entry could not be read
    if (row->Action == siaDuplicated) continue;
    row->Action = siaNone;
    const TSynchItemStatus ol = row->OLStatus(), vd = row->VDStatus();
    if (ol == sisDeleted && vd == sisDeleted) {
      row->Action = siaForget;
    } else if (vd == sisNew) {
      row->Action = siaOLInsert;
      QByteArray key;
      TSynchItem* other =
          row->HasVDData() ? TakeCandidate(row->VDKey(), added.OL(), siaForget, key) : nullptr;
      if (other) MergeDuplicate(row, other, *SynchList, key);
    } else if (vd == sisChanged) {
      row->Action = siaOLUpdate;
    } else if (vd == sisDeleted) {
      row->Action = siaOLDelete;
    } else if (ol == sisNew) {
      row->Action = oneWay ? siaNone : siaVDInsert;
      QByteArray key;
      TSynchItem* other = row->OLData()
                              ? TakeCandidate(row->OLData()->OLGOID, added.VD(), siaDuplicated, key)
                              : nullptr;
      if (other) MergeDuplicate(other, row, *SynchList, key);
    } else if (ol == sisChanged) {
      row->Action = oneWay ? siaNone : siaVDUpdate;
    } else if (ol == sisDeleted) {
      row->Action = !oneWay && AllowDelete ? siaVDDelete : siaNone;
    }
  }
  // Only where no key matched: items new on both sides with the same content
  // (on a fresh start; otherwise the copies of an interrupted run alone).
  PairByContent();
}

TMassDeletion CountDeletions(const TSynchList& AList) {
  TMassDeletion result;
  for (int i = 0; i < AList.Count(); ++i) {
    const TSynchItem* row = AList.Get(i);
    if (!row->Relevant) continue;
    if (!row->OLEntryID().isEmpty() && row->OLStatus() != sisDeleted) ++result.OLItems;
    if (!row->VDEntryID().isEmpty() && row->VDStatus() != sisDeleted) ++result.VDItems;
    if (row->Action == siaOLDelete && !row->OLEntryID().isEmpty()) ++result.OLDeleted;
    if (row->Action == siaVDDelete) ++result.VDDeleted;
  }
  return result;
}

bool TSynchronizer::MassDeletionConfirmed() {
  const TMassDeletion deletions = CountDeletions(*SynchList);
  if (!deletions.Any()) return true;
  const QString text = MassDeletionDescription(deletions, fItemType);
  Log(QStringLiteral("Mass deletion: %1 of %2 items in Outlook, %3 of %4 on the server.")
          .arg(deletions.OLDeleted)
          .arg(deletions.OLItems)
          .arg(deletions.VDDeleted)
          .arg(deletions.VDItems));
  if (SynchType == SynchTypeDryRun) {
    // The dry run deletes nothing; it tells what a real run would ask.
    MassDeletionText = text;
    return true;
  }
  if (!Settings().MassDeletionGuard) {
    Log(QStringLiteral("The mass deletion guard is off."));
    return true;
  }
  if (UserInterface().ConfirmMassDeletion(MassDeletionQuestion(text))) {
    Log(QStringLiteral("The mass deletion was confirmed."));
    return true;
  }
  Log(QStringLiteral("The mass deletion was not confirmed; nothing is exchanged."));
  MassDeletionText = text;
  return false;
}

namespace {
// Appointments and tasks have no first name or e-mail address: those places stay empty.
QString DryRunName(TSynchData* AData, const QString& AHead) {
  if (!AData) return AHead;
  const auto* contact = dynamic_cast<const TSynchContact*>(AData);
  return AHead + QString::fromUtf8(AData->OLGOID) + QStringLiteral(" Name: ") +
         (contact ? contact->FirstName : QString()) + QStringLiteral(" Email: ") +
         (contact ? contact->EMail : QString());
}
}  // namespace

void TSynchronizer::ExchangeData() {
  if (SynchStatus != ssOk) return;
  int actions = 0, duplicates = 0;
  for (int i = 0; i < SynchList->Count(); ++i) {
    const TSynchItemAction action = SynchList->Get(i)->Action;
    if (action == siaNone) continue;
    ++actions;
    // Copies that an interrupted run made itself are linked without asking.
    if (action == siaDuplicated && !SynchList->Get(i)->Recovered) ++duplicates;
  }
  if (actions == 0) return;
  if (!MassDeletionConfirmed()) {
    SynchStatus = ssMassDeletion;
    return;
  }

  int answer = Settings().Duplicates == 2 ? mrYes : mrNo;
  if (Settings().Duplicates == 0 && duplicates > 0) {
    answer = UserInterface().AskYesNoCancel(GetLangText(
        QString::number(duplicates) +
            QStringLiteral(" duplicates were found during the synchronization. Are all duplicates "
                           "to be updated in Outlook (changes in Outlook will be lost)?"),
        QStringLiteral("Es wurden ") + QString::number(duplicates) +
            QStringLiteral(" Dubletten bei der Synchronisation erkannt. Sollen alle Dubletten in "
                           "Outlook aktualisiert werden (Änderungen in Outlook gehen verloren)?")));
    if (answer == mrCancel) {
      SynchStatus = ssDryRun;
      return;
    }
  }

  // Before anything is inserted: the keys of the copies this run makes, so
  // that a run that does not get to save its list leaves them recognisable.
  if (SynchType != SynchTypeDryRun) {
    // (The keys look into the key texts of the rows' records, which live
    // until the rows are exchanged; a first run records a key per item.)
    // (Counted first, so that the array is made once at its size.)
    std::vector<TSynchList::TPendingInsert> inserts;
    QByteArrayList unquoted;
    // (When counting, the key of an item's content is not worked out.)
    const auto forEachInsert = [&](bool ACounting, auto&& AOnInsert) {
      for (int i = 0; i < SynchList->Count(); ++i) {
        TSynchItem* row = SynchList->Get(i);
        // An item without a duplicate key is recorded by its content.
        const auto byContent = [&](const auto& AContentKey, const QString* AServerID) {
          if (ACounting) {
            AOnInsert(QByteArrayView(), AServerID);
            return;
          }
          const QByteArray key = PendingContentKey(AContentKey());
          if (key.isEmpty()) return;
          unquoted.append(key);
          AOnInsert(QByteArrayView(unquoted.constLast()), AServerID);
        };
        if (row->Action == siaVDInsert && row->OLData()) {
          if (!HasDuplicateKey(row->OLData()->OLGOID)) {
            byContent([&] { return OutlookContentKey(*row); }, nullptr);
            continue;
          }
          for (QByteArrayView key : SplitCommaTextViews(row->OLData()->OLGOID, unquoted))
            if (!key.isEmpty()) AOnInsert(key, nullptr);
        } else if ((row->Action == siaOLInsert || row->Action == siaOLUpdate) &&
                   row->OLEntryID().isEmpty() && row->HasVDData()) {
          AssignNewItemKey(row);
          if (!HasDuplicateKey(row->VDKey())) {
            // (The record is not kept: a first run holds every entry as its line.)
            byContent(
                [&] {
                  QString key;
                  row->PeekVDData([&](const TSynchData* ARecord) {
                    if (ARecord) key = ContentKey(ARecord);
                  });
                  return key;
                },
                &row->VDEntryID());
            continue;
          }
          for (QByteArrayView key : SplitCommaTextViews(row->VDKey(), unquoted))
            if (!key.isEmpty()) AOnInsert(key, &row->VDEntryID());
        }
      }
    };
    size_t count = 0;
    forEachInsert(true, [&count](QByteArrayView, const QString*) { ++count; });
    inserts.reserve(count);
    unquoted.clear();
    forEachInsert(false, [&inserts](QByteArrayView AKey, const QString* AServerID) {
      inserts.emplace_back(AKey, AServerID);
    });
    if (!SynchList->RecordPendingInserts(std::move(inserts)))
      Log(QStringLiteral("The pending inserts could not be recorded in ") +
          SynchList->PendingFilename());
    // Those an earlier run left are in the file as well; the exchange looks
    // none of them up.
    SynchList->ReleasePendingInserts();
  }

  SetTitle(QStringLiteral("synchronizing..."));
  // A run that breaks off drops the writes not yet committed, as a kill would.
  const TOutlookBatches batches(this);
  QSet<QString> seenServerIDs;
  const int count = SynchList->Count();
  for (int k = 1; k <= count; ++k) {
    TSynchItem* row = SynchList->Get(k - 1);
    SetStepProgress(k, count);
    if (answer == mrYes && row->Action == siaDuplicated && !row->Recovered)
      row->Action = siaOLUpdate;
    if (CollectPlan && row->Action != siaNone && row->Action != siaForget)
      Plan.push_back(PlannedAction(*row));
    if (SynchType == SynchTypeDryRun) {
      switch (row->Action) {
        case siaVDUpdate:
          ++StatVDChanged;
          break;
        case siaVDInsert:
          ++StatVDAdded;
          Log(DryRunName(row->OLData(), QStringLiteral("siaVDInsert: ")));
          break;
        case siaVDDelete:
          ++StatVDDeleted;
          break;
        case siaOLUpdate:
          ++StatOLChanged;
          break;
        case siaOLInsert:
          ++StatOLAdded;
          Log(DryRunName(row->VDData(), QStringLiteral("siaOLInsert: ")));
          break;
        case siaOLDelete:
          ++StatOLDeleted;
          break;
        case siaDuplicated:
          ++StatOLDuplicated;
          break;
        default:
          break;
      }
      SynchStatus = ssDryRun;
      continue;
    }
    ExchangeRow(row);
    if (row->Action != siaOLDelete && row->Action != siaVDDelete && row->Action != siaForget &&
        !row->VDEntryID().isEmpty() && !row->VDChecksum().isEmpty()) {
      // A second Outlook item linked to the same server entry is removed.
      if (seenServerIDs.contains(row->VDEntryID())) {
        OutlookDelete(row);
        row->Action = siaForget;
      } else {
        seenServerIDs.insert(row->VDEntryID());
      }
    }
    row->ReleaseRecords();
  }
  CommitOutlookBatch();
}

void TSynchronizer::ExchangeRow(TSynchItem* ARow) {
  fRowFailed = false;
  const bool outlookOnly = ARow->Action == siaOLUpdate || ARow->Action == siaOLInsert ||
                           ARow->Action == siaOLDelete || ARow->Action == siaDuplicated;
  if (outlookOnly)
    OpenOutlookBatch();
  else if (ARow->Action != siaNone && ARow->Action != siaForget)
    CommitOutlookBatch();  // a server request: what it relies on is committed first
  const QString outlookID = ARow->OLEntryID();
  bool outlookFailed = false, serverFailed = false;
  switch (ARow->Action) {
    case siaVDUpdate:
      VandoraUpdate(ARow);
      serverFailed = ARow->OLData() && ARow->VDStatus() != sisSynchronized;
      break;
    case siaVDInsert:
      VandoraInsert(ARow);
      // (A server that refuses the item as a duplicate has its Outlook copy removed.)
      serverFailed = ARow->OLData() && ARow->VDStatus() != sisSynchronized &&
                     ARow->OLStatus() != sisSynchronized;
      // An entry made without a checksum cannot be saved with its row either.
      if (ARow->OLData() && ARow->VDStatus() == sisSynchronized && ARow->VDChecksum().isEmpty())
        serverFailed = true;
      if (serverFailed)
        for (const QByteArray& key : PendingKeys(*ARow, true))
          SynchList->KeepPendingInsert(key, QString());
      break;
    case siaVDDelete:
      VandoraDelete(ARow);
      if (ARow->VDStatus() != sisSynchronized) {
        // The row stays until the entry is gone: dropped, its entry would come
        // back into Outlook with the next run.
        serverFailed = true;
        SynchList->AddPendingVDDeletion(ARow->VDEntryID());
        ARow->Action = siaNone;
      }
      break;
    case siaOLUpdate:
    case siaOLInsert: {
      const bool writes = ARow->VDData() && (outlookID.isEmpty() || ARow->OLChecksum() != 0);
      OutlookApply(ARow);
      outlookFailed = writes && (fRowFailed || ARow->OLStatus() != sisSynchronized);
      // A copy of an entry that came without a checksum is not saved with its
      // row: the next run must still know it as its own.
      if ((outlookFailed || ARow->VDChecksum().isEmpty()) && outlookID.isEmpty() && ARow->VDData())
        for (const QByteArray& key : PendingKeys(*ARow, false))
          SynchList->KeepPendingInsert(key, ARow->VDEntryID());
      break;
    }
    case siaOLDelete: {
      const int deleted = StatOLDeleted;
      OutlookDelete(ARow);
      if (StatOLDeleted == deleted && !outlookID.isEmpty()) {
        IRDOMailPtr item = FindItem(outlookID);
        if (item && IsInConnectionFolder(item.get())) {
          // Its row is dropped; the item would go to the server again.
          outlookFailed = true;
          SynchList->AddPendingOLDeletion(outlookID);
        }
      }
      break;
    }
    case siaDuplicated:
      OutlookDuplicated(ARow);
      break;
    default:
      break;
  }
  if (outlookFailed) ++StatOLFailed;
  if (serverFailed) ++StatVDFailed;
  if (outlookOnly && fBatchOpen && ++fBatchRows >= OutlookBatchSize) CommitOutlookBatch();
}

void RemoveConnectionItems(IRDOSession* ASession, const TSynchFolder* AConfig,
                           const QString& AFilename) {
  if (!AConfig) return;
  TSynchList list(AFilename);
  list.Load(Today());
  IRDOStorePtr store;
  IRDOFolderPtr folder;
  if (ASession) {
    try {
      store = ASession->Stores()->UnwrapStore(ASession->GetStoreFromID(AConfig->StoreID).get());
      folder = store->GetFolderFromID(AConfig->FolderID);
    } catch (const std::exception&) {
      folder.reset();
    }
  }
  if (folder) {
    for (int i = 0; i < list.Count(); ++i) {
      const QString id = list.Get(i)->OLEntryID();
      if (id.isEmpty()) continue;
      try {
        IRDOMailPtr item = store->GetMessageFromID(id);
        // Only appointments, contacts and tasks are the connection's items.
        if (!item || item->ItemType() < olAppointmentItem || item->ItemType() > olTaskItem)
          continue;
        IRDOStorePtr itemStore = item->Store();
        const int flag = itemStore && itemStore->StoreKind() == 7 ? dfRemove : dfMoveToDeletedItems;
        item->Delete(flag);
      } catch (const std::exception&) {
        // this row is skipped
      }
    }
  }
  list.Clear();
}
