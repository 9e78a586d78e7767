#pragma once

// Loading, saving and deleting items in the profile database, with the folder
// policies, modification stamps, global object ids and the clip range of series.

#include <QHash>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ItemData.h"
#include "StoreRecords.h"

class TStoreDatabase;

// An item with the columns of AColumns besides those that place it.
std::optional<TItemData> LoadItem(TStoreDatabase& ADatabase, qint64 AId,
                                  TItemColumns AColumns = icAllColumns);
std::optional<TItemData> LoadItemByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID);
// Ids of the items of a folder in the order they were created.
QList<qint64> LoadFolderItemIds(TStoreDatabase& ADatabase, qint64 AFolderId);
// The bits of the named columns of the items table ("subject", ...); raises
// EOutlookError for a name that is not one.
TItemColumns ItemColumnsOf(const QStringList& ANames);
// Items of a walk kept until the walk comes to them, each handed out once.
class TItemRows {
 public:
  explicit TItemRows(TItemColumns AColumns) : fColumns(AColumns) {}
  // The columns that the items hold besides those that place them.
  TItemColumns Columns() const { return fColumns; }
  qsizetype Count() const { return qsizetype(fItems.size()); }
  // About the memory that the items took when they were kept.
  qsizetype Bytes() const { return fBytes; }
  void Append(TItemData AItem);
  bool Has(qsizetype AIndex) const {
    return AIndex >= 0 && AIndex < Count() && !fTaken[size_t(AIndex)];
  }
  // The item, which is given up.
  TItemData Take(qsizetype AIndex);
  // About the memory that the item takes.
  static qsizetype Size(const TItemData& AItem);

 private:
  TItemColumns fColumns;
  std::deque<TItemData> fItems;  // grows without moving what it holds
  std::vector<bool> fTaken;
  qsizetype fBytes = 0;
};

// The ids of the items of a folder, in the order of their ids, that AMatches
// accepts; it sees each item with its id and the columns of AFilterColumns
// alone. With AKept, the accepted items are kept there as well, from the
// first on, as long as the kept rows take no more than AKeepBytes.
QList<qint64> SelectFolderItems(TStoreDatabase& ADatabase, qint64 AFolderId,
                                TItemColumns AFilterColumns,
                                const std::function<bool(const TItemData&)>& AMatches,
                                TItemRows* AKept = nullptr, qsizetype AKeepBytes = 0);
// The items of the ids that exist, by id, read in few queries, with the
// columns of AColumns besides those that place them; the props column is left
// to decode when asked for (TItemProps), as it is for the items that
// SelectFolderItems keeps.
QHash<qint64, TItemData> LoadItems(TStoreDatabase& ADatabase, const QList<qint64>& AIds,
                                   TItemColumns AColumns = icAllColumns);
// The changed and deleted occurrences of a series, by their series date.
QList<TItemData> LoadExceptions(TStoreDatabase& ADatabase, qint64 AMasterId);
// The exceptions whose original date lies in [AFrom, ATo], in the same order.
QList<TItemData> LoadExceptionsBetween(TStoreDatabase& ADatabase, qint64 AMasterId, TDateTime AFrom,
                                       TDateTime ATo);

// Saves the item (new or existing); sets its id, entry id, stamps and the
// values the store derives. Raises EOutlookError when the folder refuses.
void SaveItem(TStoreDatabase& ADatabase, TItemData& AItem);
// AFlags 1 moves the item to Deleted Items (an item there is removed), 0 removes it.
// An occurrence of a series becomes a deleted occurrence.
void DeleteItem(TStoreDatabase& ADatabase, TItemData& AItem, int AFlags);
// Counts a look-up by entry id; false when the folder's look-up limit is reached.
bool CountLookup(TStoreDatabase& ADatabase, const TItemData& AItem);

// The folder whose policies apply to the item (a series' folder for its exceptions).
std::optional<TFolderData> PolicyFolder(TStoreDatabase& ADatabase, const TItemData& AItem);

// The zone in which a series repeats: the start zone, or local time.
class QTimeZone;
QTimeZone SeriesZone(const TItemData& AItem);

// The occurrence starts (UTC) of a series item between the two UTC values.
QList<TDateTime> SeriesOccurrencesUtc(const TItemData& AItem, TDateTime AToUtc, int AMaxCount);
