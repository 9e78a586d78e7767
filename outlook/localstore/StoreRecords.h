#pragma once

// Stores and folders as rows of the profile database, entry ids and
// modification stamps.

#include <QList>
#include <QString>

#include <optional>

class TStoreDatabase;

struct TStoreData {
  qint64 Id = 0;
  QString EntryID;
  QString Name;
  int Kind = 0;
  bool IsDefault = false;
};

struct TFolderData {
  qint64 Id = 0;
  qint64 StoreId = 0;
  qint64 ParentId = 0;  // 0 for the root folder of a store
  QString EntryID;
  QString Name;
  int ItemType = 0;
  int DefaultKind = 0;  // olFolderCalendar, ... for the default folders, else 0
  int Policies = 0;
  int SaveLimit = 0;
  int LookupLimit = 0;
};

// Creates a store with its root folder, Calendar, Contacts, Tasks and Deleted Items.
TStoreData CreateStore(TStoreDatabase& ADatabase, const QString& AName, bool AIsDefault);
QList<TStoreData> LoadStores(TStoreDatabase& ADatabase);
std::optional<TStoreData> LoadStore(TStoreDatabase& ADatabase, qint64 AId);
std::optional<TStoreData> LoadStoreByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID);
TStoreData LoadDefaultStore(TStoreDatabase& ADatabase);

std::optional<TFolderData> LoadFolder(TStoreDatabase& ADatabase, qint64 AId);
std::optional<TFolderData> LoadFolderByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID);
std::optional<TFolderData> LoadDefaultFolder(TStoreDatabase& ADatabase, qint64 AStoreId, int AKind);
TFolderData LoadRootFolder(TStoreDatabase& ADatabase, qint64 AStoreId);
QList<TFolderData> LoadChildFolders(TStoreDatabase& ADatabase, qint64 AFolderId);
TFolderData CreateFolder(TStoreDatabase& ADatabase, qint64 AStoreId, qint64 AParentId,
                         const QString& AName, int AItemType, int ADefaultKind);
void UpdateFolder(TStoreDatabase& ADatabase, const TFolderData& AFolder);

// A new entry id in the store: the store id, a kind byte and a sequence number,
// all upper-case hexadecimal. Call inside a transaction.
QString NewEntryID(TStoreDatabase& ADatabase, qint64 AStoreId, int AKind);
// The modification time of a save in the store, in milliseconds since the
// epoch (UTC): the current time, or one millisecond after the last stamp of
// the store when the clock has not moved on. Call inside a transaction.
qint64 NextModificationStamp(TStoreDatabase& ADatabase, qint64 AStoreId);

inline constexpr int EntryKindFolder = 1;
inline constexpr int EntryKindItem = 2;
