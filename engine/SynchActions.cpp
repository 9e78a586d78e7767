// The decision table, the merging of duplicates and the exchange loop.
#include <QSet>

#include "CalveroError.h"
#include "Log.h"
#include "Settings.h"
#include "SynchContact.h"
#include "SynchFolder.h"
#include "Synchronizer.h"
#include "UserInterface.h"

namespace {

// The most recently registered candidate under the first of the keys that has
// one whose action is not ASkip. Candidates looked at are taken off the lists
// (a row is matched at most once); AKey tells the key that matched.
TSynchItem* TakeCandidate(const QString& AKeys, QHash<QString, QList<TSynchItem*>>& ACandidates,
                          TSynchItemAction ASkip, QString& AKey) {
  if (AKeys.isEmpty()) return nullptr;
  for (const QString& key : SplitCommaText(AKeys)) {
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
                    const QString& AKey) {
  AServerRow->Action = siaDuplicated;
  AServerRow->Recovered = AList.IsPendingInsert(AKey);
  AServerRow->TakeOLIdentity(*AOutlookRow);
  AOutlookRow->SetOLStatus(sisUnchanged);
  AOutlookRow->Action = siaForget;
}

// Outlook items that an interrupted run created from server entries (recorded
// with the entry's ID) are linked to the row of that entry again.
void RelinkPendingOutlookCopies(TSynchList& AList) {
  if (AList.PendingInserts().isEmpty()) return;
  for (int i = 0; i < AList.Count(); ++i) {
    TSynchItem* copy = AList.Get(i);
    if (copy->OLStatus() != sisNew || !copy->OLData() || copy->Action != siaNone) continue;
    for (const QString& key : SplitCommaText(copy->OLData()->OLGOID)) {
      const QString serverID = AList.PendingInserts().value(key);
      if (serverID.isEmpty()) continue;
      TSynchItem* row = AList.FindByVandoraID(serverID);
      if (!row || row == copy || !row->OLEntryID().isEmpty() || row->Action != siaNone) continue;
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

}  // namespace

void TSynchronizer::CalculateActions() {
  if (SynchStatus != ssOk) return;
  RelinkPendingOutlookCopies(*SynchList);
  // The scans shorten the candidate lists; the list's own maps stay as registered.
  QHash<QString, QList<TSynchItem*>> addedOL = SynchList->AddedOLItems();
  QHash<QString, QList<TSynchItem*>> addedVD = SynchList->AddedVDItems();
  const bool oneWay = IsOneWay();
  for (int i = 0; i < SynchList->Count(); ++i) {
    TSynchItem* row = SynchList->Get(i);
    if (row->Action == siaDuplicated) continue;
    row->Action = siaNone;
    const TSynchItemStatus ol = row->OLStatus(), vd = row->VDStatus();
    if (ol == sisDeleted && vd == sisDeleted) {
      row->Action = siaForget;
    } else if (vd == sisNew) {
      row->Action = siaOLInsert;
      QString key;
      TSynchItem* other =
          row->VDData() ? TakeCandidate(row->VDData()->OLGOID, addedOL, siaForget, key) : nullptr;
      if (other) MergeDuplicate(row, other, *SynchList, key);
    } else if (vd == sisChanged) {
      row->Action = siaOLUpdate;
    } else if (vd == sisDeleted) {
      row->Action = siaOLDelete;
    } else if (ol == sisNew) {
      row->Action = oneWay ? siaNone : siaVDInsert;
      QString key;
      TSynchItem* other = row->OLData()
                              ? TakeCandidate(row->OLData()->OLGOID, addedVD, siaDuplicated, key)
                              : nullptr;
      if (other) MergeDuplicate(other, row, *SynchList, key);
    } else if (ol == sisChanged) {
      row->Action = oneWay ? siaNone : siaVDUpdate;
    } else if (ol == sisDeleted) {
      row->Action = !oneWay && AllowDelete ? siaVDDelete : siaNone;
    }
  }
}

namespace {
// Appointments and tasks have no first name or e-mail address: those places stay empty.
QString DryRunName(TSynchData* AData, const QString& AHead) {
  if (!AData) return AHead;
  const auto* contact = dynamic_cast<const TSynchContact*>(AData);
  return AHead + AData->OLGOID + QStringLiteral(" Name: ") +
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
    QHash<QString, QString> inserts;
    for (int i = 0; i < SynchList->Count(); ++i) {
      TSynchItem* row = SynchList->Get(i);
      if (row->Action == siaVDInsert && row->OLData()) {
        for (const QString& key : SplitCommaText(row->OLData()->OLGOID))
          if (!key.isEmpty()) inserts.insert(key, {});
      } else if ((row->Action == siaOLInsert || row->Action == siaOLUpdate) &&
                 row->OLEntryID().isEmpty() && row->VDData()) {
        AssignNewItemKey(row);
        for (const QString& key : SplitCommaText(row->VDData()->OLGOID))
          if (!key.isEmpty()) inserts.insert(key, row->VDEntryID());
      }
    }
    if (!SynchList->RecordPendingInserts(inserts))
      Log(QStringLiteral("The pending inserts could not be recorded in ") +
          SynchList->PendingFilename());
  }

  SetTitle(QStringLiteral("synchronizing..."));
  QSet<QString> seenServerIDs;
  const int count = SynchList->Count();
  for (int k = 1; k <= count; ++k) {
    TSynchItem* row = SynchList->Get(k - 1);
    SetStepProgress(k, count);
    if (answer == mrYes && row->Action == siaDuplicated && !row->Recovered)
      row->Action = siaOLUpdate;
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
    switch (row->Action) {
      case siaVDUpdate:
        VandoraUpdate(row);
        break;
      case siaVDInsert:
        VandoraInsert(row);
        break;
      case siaVDDelete:
        VandoraDelete(row);
        break;
      case siaOLUpdate:
      case siaOLInsert:
        OutlookApply(row);
        break;
      case siaOLDelete:
        OutlookDelete(row);
        break;
      case siaDuplicated:
        OutlookDuplicated(row);
        break;
      default:
        break;
    }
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
  }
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
