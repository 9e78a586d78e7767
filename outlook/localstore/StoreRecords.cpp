/*
 * Maps rows of the stores and folders tables to TStoreData and TFolderData, and creates new
 * stores, folders, entry IDs and modification stamps. Each reader builds a SELECT from
 * STORE_COLUMNS or FOLDER_COLUMNS and decodes rows by column position with ReadStore or
 * ReadFolder. CreateStore inserts the store row and then builds its folder tree through
 * CreateFolder, which draws each folder's entry ID from NewEntryID. NewEntryID and
 * NextModificationStamp each advance a per-store counter and then read it back, so they rely on
 * the caller's transaction to keep the two statements together.
 */
#include "StoreRecords.h"

#include <cstdio>

#include <QDateTime>
#include <QUuid>

#include "Redemption.h"
#include "StoreDatabase.h"

namespace {

// Column indexes follow the order of STORE_COLUMNS; changing either one means changing both.
TStoreData ReadStore(const TQuery& AQuery) {
  TStoreData store;
  store.Id = AQuery.Int64(0);
  store.EntryID = AQuery.Text(1);
  store.Name = AQuery.Text(2);
  store.Kind = AQuery.Int(3);
  store.IsDefault = AQuery.Int(4) != 0;
  return store;
}

#define STORE_COLUMNS "id, entry_id, name, kind, is_default"
#define FOLDER_COLUMNS                                                                       \
  "id, store_id, parent_id, entry_id, name, item_type, default_kind, policies, save_limit, " \
  "lookup_limit"

// Indexes follow FOLDER_COLUMNS. A NULL parent_id becomes 0, which mirrors CreateFolder storing
// NULL for a parent of 0.
TFolderData ReadFolder(const TQuery& AQuery) {
  TFolderData folder;
  folder.Id = AQuery.Int64(0);
  folder.StoreId = AQuery.Int64(1);
  folder.ParentId = AQuery.IsNull(2) ? 0 : AQuery.Int64(2);
  folder.EntryID = AQuery.Text(3);
  folder.Name = AQuery.Text(4);
  folder.ItemType = AQuery.Int(5);
  folder.DefaultKind = AQuery.Int(6);
  folder.Policies = AQuery.Int(7);
  folder.SaveLimit = AQuery.Int(8);
  folder.LookupLimit = AQuery.Int(9);
  return folder;
}

// Reads only the first row, so callers whose query can match several rows get just one of them.
std::optional<TFolderData> FirstFolder(TQuery& AQuery) {
  if (!AQuery.Next()) return std::nullopt;
  return ReadFolder(AQuery);
}

}  // namespace

TStoreData CreateStore(TStoreDatabase& ADatabase, const QString& AName, bool AIsDefault) {
  TStoreDatabase::TTransaction transaction(ADatabase);
  TStoreData store;
  // The store's entry ID is the literal eight-character prefix followed by the 32 upper-case hex
  // digits of a random UUID, 40 characters in all; every folder and item ID of the store starts
  // with it.
  store.EntryID = QStringLiteral("00000000") +
                  QString::fromLatin1(QUuid::createUuid().toRfc4122().toHex()).toUpper();
  store.Name = AName;
  store.IsDefault = AIsDefault;
  ADatabase.Query("INSERT INTO stores(entry_id, name, kind, is_default) VALUES(?, ?, 0, ?)")
      ->Bind(1, store.EntryID)
      .Bind(2, AName)
      .Bind(3, AIsDefault ? 1 : 0)
      .Run();
  store.Id = ADatabase.LastInsertRowId();
  // A parent of 0 makes this the row with a NULL parent_id, which is the row LoadRootFolder looks
  // up.
  const TFolderData root =
      CreateFolder(ADatabase, store.Id, 0, QStringLiteral("Top of Information Store"), 0, 0);
  CreateFolder(ADatabase, store.Id, root.Id, QStringLiteral("Calendar"), olAppointmentItem,
               olFolderCalendar);
  CreateFolder(ADatabase, store.Id, root.Id, QStringLiteral("Contacts"), olContactItem,
               olFolderContacts);
  CreateFolder(ADatabase, store.Id, root.Id, QStringLiteral("Tasks"), olTaskItem, olFolderTasks);
  CreateFolder(ADatabase, store.Id, root.Id, QStringLiteral("Deleted Items"), olMailItem,
               olFolderDeletedItems);
  // Commit is reached only after the store row and all five folders are inserted; an exception
  // from any CreateFolder leaves before this line.
  transaction.Commit();
  return store;
}

QList<TStoreData> LoadStores(TStoreDatabase& ADatabase) {
  QList<TStoreData> result;
  auto query = ADatabase.Query("SELECT " STORE_COLUMNS " FROM stores ORDER BY id");
  while (query->Next()) result.append(ReadStore(*query));
  return result;
}

std::optional<TStoreData> LoadStore(TStoreDatabase& ADatabase, qint64 AId) {
  auto query = ADatabase.Query("SELECT " STORE_COLUMNS " FROM stores WHERE id = ?");
  query->Bind(1, AId);
  if (!query->Next()) return std::nullopt;
  return ReadStore(*query);
}

std::optional<TStoreData> LoadStoreByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID) {
  auto query = ADatabase.Query("SELECT " STORE_COLUMNS " FROM stores WHERE entry_id = ?");
  // Entry IDs are stored in upper case, so the lookup upper-cases its argument to match them in
  // any case.
  query->Bind(1, AEntryID.toUpper());
  if (!query->Next()) return std::nullopt;
  return ReadStore(*query);
}

TStoreData LoadDefaultStore(TStoreDatabase& ADatabase) {
  auto query =
      ADatabase.Query("SELECT " STORE_COLUMNS " FROM stores ORDER BY is_default DESC, id LIMIT 1");
  if (!query->Next()) throw EOutlookError(QStringLiteral("The profile has no store"));
  return ReadStore(*query);
}

std::optional<TFolderData> LoadFolder(TStoreDatabase& ADatabase, qint64 AId) {
  auto query = ADatabase.Query("SELECT " FOLDER_COLUMNS " FROM folders WHERE id = ?");
  query->Bind(1, AId);
  return FirstFolder(*query);
}

std::optional<TFolderData> LoadFolderByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID) {
  auto query = ADatabase.Query("SELECT " FOLDER_COLUMNS " FROM folders WHERE entry_id = ?");
  query->Bind(1, AEntryID.toUpper());
  return FirstFolder(*query);
}

std::optional<TFolderData> LoadDefaultFolder(TStoreDatabase& ADatabase, qint64 AStoreId,
                                             int AKind) {
  // The query has no ORDER BY, so if several folders of a store share a default_kind, which one
  // comes back depends on the database.
  auto query = ADatabase.Query("SELECT " FOLDER_COLUMNS
                               " FROM folders WHERE store_id = ? AND default_kind = ?");
  query->Bind(1, AStoreId).Bind(2, AKind);
  return FirstFolder(*query);
}

TFolderData LoadRootFolder(TStoreDatabase& ADatabase, qint64 AStoreId) {
  auto query = ADatabase.Query("SELECT " FOLDER_COLUMNS
                               " FROM folders WHERE store_id = ? AND parent_id IS NULL");
  query->Bind(1, AStoreId);
  auto folder = FirstFolder(*query);
  if (!folder) throw EOutlookError(QStringLiteral("The store has no root folder"));
  return *folder;
}

QList<TFolderData> LoadChildFolders(TStoreDatabase& ADatabase, qint64 AFolderId) {
  QList<TFolderData> result;
  auto query =
      ADatabase.Query("SELECT " FOLDER_COLUMNS " FROM folders WHERE parent_id = ? ORDER BY id");
  query->Bind(1, AFolderId);
  while (query->Next()) result.append(ReadFolder(*query));
  return result;
}

TFolderData CreateFolder(TStoreDatabase& ADatabase, qint64 AStoreId, qint64 AParentId,
                         const QString& AName, int AItemType, int ADefaultKind) {
  // Both checks run before the transaction opens, so a rejected call writes nothing and uses up no
  // entry ID.
  if (AName.trimmed().isEmpty()) throw EOutlookError(QStringLiteral("A folder needs a name"));
  if (AItemType < olMailItem || AItemType > olTaskItem) {
    throw EOutlookError(QStringLiteral("Unknown item type %1").arg(AItemType));
  }
  TStoreDatabase::TTransaction transaction(ADatabase);
  TFolderData folder;
  folder.StoreId = AStoreId;
  folder.ParentId = AParentId;
  // This call is inside the transaction, as NewEntryID requires.
  folder.EntryID = NewEntryID(ADatabase, AStoreId, EntryKindFolder);
  folder.Name = AName;
  folder.ItemType = AItemType;
  folder.DefaultKind = ADefaultKind;
  // Policies and the two limits are not inserted, so the row takes the table's defaults while the
  // returned record keeps 0 for them.
  auto query = ADatabase.Query(
      "INSERT INTO folders(store_id, parent_id, entry_id, name, item_type, default_kind) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  query->Bind(1, AStoreId);
  if (AParentId) {
    query->Bind(2, AParentId);
  } else {
    query->BindNull(2);
  }
  query->Bind(3, folder.EntryID).Bind(4, AName).Bind(5, AItemType).Bind(6, ADefaultKind).Run();
  folder.Id = ADatabase.LastInsertRowId();
  transaction.Commit();
  return folder;
}

// Writes only the name, policies and limits. Store, parent, entry ID and item type cannot change
// here, and an unknown Id updates no row without any error.
void UpdateFolder(TStoreDatabase& ADatabase, const TFolderData& AFolder) {
  ADatabase
      .Query(
          "UPDATE folders SET name = ?, policies = ?, save_limit = ?, lookup_limit = ? "
          "WHERE id = ?")
      ->Bind(1, AFolder.Name)
      .Bind(2, AFolder.Policies)
      .Bind(3, AFolder.SaveLimit)
      .Bind(4, AFolder.LookupLimit)
      .Bind(5, AFolder.Id)
      .Run();
}

// Both counters are read back with a plain query: an UPDATE with RETURNING
// builds a temporary table on every call, which made them the dearest
// statements of a save. Callers hold a transaction, so nobody comes between.
QString NewEntryID(TStoreDatabase& ADatabase, qint64 AStoreId, int AKind) {
  ADatabase.Query("UPDATE stores SET next_id = next_id + 1 WHERE id = ?")->Bind(1, AStoreId).Run();
  // The UPDATE has already run, so next_id - 1 is the value before the increment. For example,
  // with next_id at 5, this call gets sequence 5 and leaves 6 for the next call.
  auto query = ADatabase.Query("SELECT entry_id, next_id - 1 FROM stores WHERE id = ?");
  query->Bind(1, AStoreId);
  if (!query->Next()) throw EOutlookError(QStringLiteral("Unknown store"));
  const QString storeId = query->Text(0);
  const qint64 sequence = query->Int64(1);
  query.reset();
  // The store's ID, the kind in two and the sequence in sixteen hexadecimal
  // digits, upper case.
  char tail[8 + 16 + 1];
  // With kind 1 and sequence 5 the tail is "01" followed by "0000000000000005", giving 58
  // characters after a 40-character store ID.
  std::snprintf(tail, sizeof tail, "%02X%016llX", static_cast<unsigned>(AKind),
                static_cast<unsigned long long>(sequence));
  QString id = storeId + QLatin1String(tail);
  // Exactly as long as it is: callers keep the IDs of whole folders.
  id.squeeze();
  return id;
}

qint64 NextModificationStamp(TStoreDatabase& ADatabase, qint64 AStoreId) {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // For example, with last_mod at 1000 and the clock at 1000 the stamp becomes 1001, and with the
  // clock at 5000 it becomes 5000. Stamps of a store therefore rise strictly even if the clock
  // stands still or goes back.
  ADatabase.Query("UPDATE stores SET last_mod = MAX(last_mod + 1, ?) WHERE id = ?")
      ->Bind(1, now)
      .Bind(2, AStoreId)
      .Run();
  auto query = ADatabase.Query("SELECT last_mod FROM stores WHERE id = ?");
  query->Bind(1, AStoreId);
  // Also reached when AStoreId names no store, since the UPDATE then changes nothing and no row
  // comes back.
  if (!query->Next()) throw EOutlookError(QStringLiteral("Unknown store"));
  return query->Int64(0);
}
