#include "ItemRepository.h"

#include "GlobalObjectId.h"

#include <QDateTime>
#include <QTimeZone>
#include <limits>
#include <map>
#include <string_view>

#include "Redemption.h"
#include "StoreDatabase.h"
#include "TimeConv.h"

namespace {

#define ITEM_COLUMNS                                                                             \
  "id, entry_id, store_id, folder_id, master_id, orig_date, deleted, item_type, created, "       \
  "last_mod, subject, body, categories, sensitivity, importance, flag_status, start_utc, "       \
  "end_utc, all_day, start_tz, end_tz, busy, location, goid, recurrence, clip_start, clip_end, " \
  "recipients, props, save_count, lookup_count"

TItemData ReadItem(const TQuery& q) {
  TItemData d;
  d.Id = q.Int64(0);
  d.EntryID = q.Text(1);
  d.StoreId = q.Int64(2);
  d.FolderId = q.IsNull(3) ? 0 : q.Int64(3);
  d.MasterId = q.IsNull(4) ? 0 : q.Int64(4);
  d.OrigDate = q.Double(5);
  d.Deleted = q.Int(6) != 0;
  d.ItemType = q.Int(7);
  d.Created = q.Int64(8);
  d.LastMod = q.Int64(9);
  d.Subject = q.Text(10);
  d.Body = q.Text(11);
  d.Categories = q.Text(12);
  d.Sensitivity = q.Int(13);
  d.Importance = q.Int(14);
  d.FlagStatus = q.Int(15);
  d.StartUtc = q.Double(16);
  d.EndUtc = q.Double(17);
  d.AllDay = q.Int(18) != 0;
  d.StartTz = q.Text(19);
  d.EndTz = q.Text(20);
  d.BusyStatus = q.Int(21);
  d.Location = q.Text(22);
  d.GlobalId = q.Text(23);
  if (!q.IsNull(24)) d.Recurrence = TRecurrenceRule::FromJson(q.Text(24));
  d.ClipStartUtc = q.Double(25);
  d.ClipEndUtc = q.Double(26);
  d.Recipients = RecipientsFromJson(q.Text(27));
  d.Props = PropsFromJson(q.Text(28));
  d.SaveCount = q.Int(29);
  d.LookupCount = q.Int(30);
  return d;
}

// The value columns of an item, bound from 1 in the order of WriteColumns.
#define WRITE_COLUMNS                                                                     \
  "subject, body, categories, sensitivity, importance, flag_status, start_utc, end_utc, " \
  "all_day, start_tz, end_tz, busy, location, goid, recurrence, clip_start, clip_end, "   \
  "recipients, props, last_mod, deleted"
// One placeholder per column of WRITE_COLUMNS.
#define WRITE_PLACEHOLDERS "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"

constexpr int CountOf(std::string_view AText, char AChar) {
  int n = 0;
  for (char c : AText) n += c == AChar ? 1 : 0;
  return n;
}
static_assert(CountOf(WRITE_PLACEHOLDERS, '?') == CountOf(WRITE_COLUMNS, ',') + 1,
              "WRITE_PLACEHOLDERS must match WRITE_COLUMNS");

void BindValues(TQuery& q, const TItemData& d) {
  q.Bind(1, d.Subject).Bind(2, d.Body).Bind(3, d.Categories);
  q.Bind(4, d.Sensitivity).Bind(5, d.Importance).Bind(6, d.FlagStatus);
  q.Bind(7, d.StartUtc).Bind(8, d.EndUtc).Bind(9, d.AllDay ? 1 : 0);
  q.Bind(10, d.StartTz).Bind(11, d.EndTz).Bind(12, d.BusyStatus);
  q.Bind(13, d.Location).Bind(14, d.GlobalId);
  if (d.Recurrence) {
    q.Bind(15, d.Recurrence->ToJson());
  } else {
    q.BindNull(15);
  }
  q.Bind(16, d.ClipStartUtc).Bind(17, d.ClipEndUtc);
  q.Bind(18, RecipientsToJson(d.Recipients)).Bind(19, PropsToJson(d.Props));
  q.Bind(20, d.LastMod).Bind(21, d.Deleted ? 1 : 0);
}

// The end of the clip range of a series without end.
TDateTime EndlessClip() {
  return EncodeDateTime(4500, 8, 31, 23, 59, 0, 0);
}

TFolderData RequireFolder(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto folder = PolicyFolder(ADatabase, AItem);
  if (!folder) throw EOutlookError(QStringLiteral("The folder of the item no longer exists"));
  return *folder;
}

// Series: the master starts at its first occurrence; the clip range spans the
// series; exceptions that no longer fall on an occurrence are dropped.
void PrepareSeries(TStoreDatabase& ADatabase, TItemData& AItem) {
  if (AItem.ItemType != olAppointmentItem || AItem.MasterId != 0) return;
  if (AItem.Id && (AItem.DropExceptions || !AItem.Recurrence)) {
    ADatabase.Query("DELETE FROM items WHERE master_id = ?")->Bind(1, AItem.Id).Run();
  }
  AItem.DropExceptions = false;
  if (!AItem.Recurrence) {
    AItem.ClipStartUtc = AItem.StartUtc;
    AItem.ClipEndUtc = AItem.EndUtc;
    return;
  }
  const QTimeZone zone = SeriesZone(AItem);
  const TDateTime duration = AItem.EndUtc - AItem.StartUtc;
  const TDateTime wallStart = UtcToZone(AItem.StartUtc, zone);
  const QList<TDateTime> first = ExpandOccurrences(*AItem.Recurrence, wallStart, NoDateValue, 1);
  if (first.isEmpty()) throw EOutlookError(QStringLiteral("The series has no occurrence"));
  AItem.StartUtc = ZoneToUtc(first.first(), zone);
  AItem.EndUtc = AItem.StartUtc + duration;
  if (AItem.Recurrence->PatternStartDate == 0)
    AItem.Recurrence->PatternStartDate = DateOf(first.first());
  const TDateTime last = LastOccurrence(*AItem.Recurrence, first.first());
  AItem.ClipStartUtc = AItem.StartUtc;
  AItem.ClipEndUtc = last == 0 ? EndlessClip() : ZoneToUtc(last, zone) + duration;
  if (!AItem.Id) return;
  // One expansion up to the last exception: the first occurrence of each day.
  QList<QPair<qint64, TDateTime>> exceptions;
  TDateTime lastWall = 0;
  for (const TItemData& exception : LoadExceptions(ADatabase, AItem.Id)) {
    const TDateTime wallOrig = UtcToZone(LocalToUtc(exception.OrigDate), zone);
    exceptions.append({exception.Id, wallOrig});
    if (exceptions.size() == 1 || wallOrig > lastWall) lastWall = wallOrig;
  }
  if (exceptions.isEmpty()) return;
  std::map<TDateTime, TDateTime> firstOfDay;
  for (TDateTime occurrence : ExpandOccurrences(*AItem.Recurrence, first.first(), lastWall,
                                                std::numeric_limits<int>::max())) {
    firstOfDay.try_emplace(DateOf(occurrence), occurrence);
  }
  for (const auto& [id, wallOrig] : exceptions) {
    const auto it = firstOfDay.find(DateOf(wallOrig));
    const TDateTime onDay = it == firstOfDay.end() ? 0 : it->second;
    if (onDay != wallOrig) ADatabase.Query("DELETE FROM items WHERE id = ?")->Bind(1, id).Run();
  }
}

void InsertRow(TStoreDatabase& ADatabase, TItemData& AItem) {
  auto q = ADatabase.Query("INSERT INTO items(" WRITE_COLUMNS
                           ", entry_id, store_id, folder_id, master_id, orig_date, item_type, "
                           "created, save_count) VALUES(" WRITE_PLACEHOLDERS
                           ", ?, ?, ?, ?, ?, ?, ?, ?)");
  BindValues(*q, AItem);
  q->Bind(22, AItem.EntryID).Bind(23, AItem.StoreId);
  if (AItem.FolderId) {
    q->Bind(24, AItem.FolderId);
  } else {
    q->BindNull(24);
  }
  if (AItem.MasterId) {
    q->Bind(25, AItem.MasterId);
  } else {
    q->BindNull(25);
  }
  q->Bind(26, AItem.OrigDate).Bind(27, AItem.ItemType).Bind(28, AItem.Created);
  q->Bind(29, AItem.SaveCount);
  q->Run();
  AItem.Id = ADatabase.LastInsertRowId();
}

void UpdateRow(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto q = ADatabase.Query("UPDATE items SET (" WRITE_COLUMNS ", save_count) = (" WRITE_PLACEHOLDERS
                           ", ?) WHERE id = ?");
  BindValues(*q, AItem);
  q->Bind(22, AItem.SaveCount).Bind(23, AItem.Id);
  q->Run();
}

void TouchMaster(TStoreDatabase& ADatabase, qint64 AMasterId, qint64 AStamp) {
  ADatabase.Query("UPDATE items SET last_mod = ? WHERE id = ?")
      ->Bind(1, AStamp)
      .Bind(2, AMasterId)
      .Run();
}

}  // namespace

std::optional<TItemData> LoadItem(TStoreDatabase& ADatabase, qint64 AId) {
  auto q = ADatabase.Query("SELECT " ITEM_COLUMNS " FROM items WHERE id = ?");
  q->Bind(1, AId);
  if (!q->Next()) return std::nullopt;
  return ReadItem(*q);
}

std::optional<TItemData> LoadItemByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID) {
  auto q = ADatabase.Query("SELECT " ITEM_COLUMNS " FROM items WHERE entry_id = ?");
  q->Bind(1, AEntryID.toUpper());
  if (!q->Next()) return std::nullopt;
  return ReadItem(*q);
}

QList<qint64> LoadFolderItemIds(TStoreDatabase& ADatabase, qint64 AFolderId) {
  QList<qint64> result;
  auto q = ADatabase.Query("SELECT id FROM items WHERE folder_id = ? ORDER BY id");
  q->Bind(1, AFolderId);
  while (q->Next()) result.append(q->Int64(0));
  return result;
}

void ForEachFolderItem(TStoreDatabase& ADatabase, qint64 AFolderId, const QStringList& AColumns,
                       const std::function<void(const TItemData&)>& AVisit) {
  using TReader = void (*)(const TQuery&, int, TItemData&);
  static const QHash<QString, TReader> readers = {
      {QStringLiteral("entry_id"),
       [](const TQuery& q, int c, TItemData& d) { d.EntryID = q.Text(c); }},
      {QStringLiteral("subject"),
       [](const TQuery& q, int c, TItemData& d) { d.Subject = q.Text(c); }},
      {QStringLiteral("body"), [](const TQuery& q, int c, TItemData& d) { d.Body = q.Text(c); }},
      {QStringLiteral("categories"),
       [](const TQuery& q, int c, TItemData& d) { d.Categories = q.Text(c); }},
      {QStringLiteral("location"),
       [](const TQuery& q, int c, TItemData& d) { d.Location = q.Text(c); }},
      {QStringLiteral("goid"),
       [](const TQuery& q, int c, TItemData& d) { d.GlobalId = q.Text(c); }},
      {QStringLiteral("sensitivity"),
       [](const TQuery& q, int c, TItemData& d) { d.Sensitivity = q.Int(c); }},
      {QStringLiteral("importance"),
       [](const TQuery& q, int c, TItemData& d) { d.Importance = q.Int(c); }},
      {QStringLiteral("busy"),
       [](const TQuery& q, int c, TItemData& d) { d.BusyStatus = q.Int(c); }},
      {QStringLiteral("all_day"),
       [](const TQuery& q, int c, TItemData& d) { d.AllDay = q.Int(c) != 0; }},
      {QStringLiteral("recurrence"),
       [](const TQuery& q, int c, TItemData& d) {
         d.Recurrence.reset();
         if (!q.IsNull(c)) d.Recurrence = TRecurrenceRule::FromJson(q.Text(c));
       }},
      {QStringLiteral("start_utc"),
       [](const TQuery& q, int c, TItemData& d) { d.StartUtc = q.Double(c); }},
      {QStringLiteral("end_utc"),
       [](const TQuery& q, int c, TItemData& d) { d.EndUtc = q.Double(c); }},
      {QStringLiteral("clip_start"),
       [](const TQuery& q, int c, TItemData& d) { d.ClipStartUtc = q.Double(c); }},
      {QStringLiteral("clip_end"),
       [](const TQuery& q, int c, TItemData& d) { d.ClipEndUtc = q.Double(c); }},
      {QStringLiteral("last_mod"),
       [](const TQuery& q, int c, TItemData& d) { d.LastMod = q.Int64(c); }},
      {QStringLiteral("created"),
       [](const TQuery& q, int c, TItemData& d) { d.Created = q.Int64(c); }},
      {QStringLiteral("props"),
       [](const TQuery& q, int c, TItemData& d) { d.Props = PropsFromJson(q.Text(c)); }},
  };
  // Only names of the table above reach the statement.
  QList<TReader> read;
  QByteArray sql("SELECT id");
  for (const QString& column : AColumns) {
    const TReader reader = readers.value(column);
    if (!reader) throw EOutlookError(QStringLiteral("Unknown item column \"%1\"").arg(column));
    read.append(reader);
    sql.append(", ").append(column.toLatin1());
  }
  sql.append(" FROM items WHERE folder_id = ? ORDER BY id");
  auto q = ADatabase.Query(sql.constData());
  q->Bind(1, AFolderId);
  TItemData item;
  while (q->Next()) {
    item.Id = q->Int64(0);
    for (int i = 0; i < read.size(); ++i) read[i](*q, i + 1, item);
    AVisit(item);
  }
}

QHash<qint64, TItemData> LoadItems(TStoreDatabase& ADatabase, const QList<qint64>& AIds) {
  // One statement with a fixed number of ids; unused places hold 0, which is
  // no item's id.
  constexpr int Batch = 64;
  static const QByteArray sql = [] {
    QByteArray text("SELECT " ITEM_COLUMNS " FROM items WHERE id IN (?");
    for (int i = 1; i < Batch; ++i) text.append(", ?");
    return text.append(')');
  }();
  QHash<qint64, TItemData> result;
  result.reserve(AIds.size());
  for (qsizetype from = 0; from < AIds.size(); from += Batch) {
    auto q = ADatabase.Query(sql.constData());
    for (int i = 0; i < Batch; ++i)
      q->Bind(i + 1, from + i < AIds.size() ? AIds[from + i] : qint64(0));
    while (q->Next()) {
      TItemData item = ReadItem(*q);
      const qint64 id = item.Id;
      result.insert(id, std::move(item));
    }
  }
  return result;
}

QList<TItemData> LoadExceptionsBetween(TStoreDatabase& ADatabase, qint64 AMasterId, TDateTime AFrom,
                                       TDateTime ATo) {
  QList<TItemData> result;
  auto q = ADatabase.Query("SELECT " ITEM_COLUMNS
                           " FROM items WHERE master_id = ? AND orig_date BETWEEN ? AND ? "
                           "ORDER BY orig_date, id");
  q->Bind(1, AMasterId).Bind(2, AFrom).Bind(3, ATo);
  while (q->Next()) result.append(ReadItem(*q));
  return result;
}

QList<TItemData> LoadExceptions(TStoreDatabase& ADatabase, qint64 AMasterId) {
  QList<TItemData> result;
  auto q = ADatabase.Query("SELECT " ITEM_COLUMNS
                           " FROM items WHERE master_id = ? ORDER BY orig_date, id");
  q->Bind(1, AMasterId);
  while (q->Next()) result.append(ReadItem(*q));
  return result;
}

std::optional<TFolderData> PolicyFolder(TStoreDatabase& ADatabase, const TItemData& AItem) {
  if (AItem.MasterId) {
    auto master = LoadItem(ADatabase, AItem.MasterId);
    if (!master) return std::nullopt;
    return LoadFolder(ADatabase, master->FolderId);
  }
  return LoadFolder(ADatabase, AItem.FolderId);
}

QTimeZone SeriesZone(const TItemData& AItem) {
  if (!AItem.AllDay) {
    const QTimeZone zone = ZoneOfWindowsName(AItem.StartTz);
    if (zone.isValid()) return zone;
  }
  return LocalZone();
}

QList<TDateTime> SeriesOccurrencesUtc(const TItemData& AItem, TDateTime AToUtc, int AMaxCount) {
  QList<TDateTime> result;
  if (!AItem.Recurrence) return result;
  const QTimeZone zone = SeriesZone(AItem);
  const TDateTime limit = AToUtc >= NoDateValue ? NoDateValue : UtcToZone(AToUtc, zone);
  for (TDateTime wall :
       ExpandOccurrences(*AItem.Recurrence, UtcToZone(AItem.StartUtc, zone), limit, AMaxCount)) {
    result.append(ZoneToUtc(wall, zone));
  }
  return result;
}

void SaveItem(TStoreDatabase& ADatabase, TItemData& AItem) {
  TStoreDatabase::TTransaction transaction(ADatabase);
  const TFolderData folder = RequireFolder(ADatabase, AItem);
  const bool isNew = AItem.Id == 0;
  if (isNew && AItem.MasterId == 0 && (folder.Policies & fpRefuseCreate)) {
    throw EOutlookError(
        QStringLiteral("The folder \"%1\" does not accept new items").arg(folder.Name));
  }
  if (!isNew) {
    auto stored = LoadItem(ADatabase, AItem.Id);
    if (!stored) throw EOutlookError(QStringLiteral("The item no longer exists"));
    if (folder.Policies & fpIgnoreSubjectChange) {
      AItem.Subject = stored->Subject;
      // A contact's subject is its name.
      if (AItem.ItemType == olContactItem) {
        for (const QString& name : {QStringLiteral("FirstName"), QStringLiteral("LastName")}) {
          if (stored->Props.contains(name))
            AItem.Props.insert(name, stored->Props.value(name));
          else
            AItem.Props.remove(name);
        }
      }
    }
    if ((folder.Policies & fpRefuseSeriesChange) && AItem.MasterId == 0 && AItem.Recurrence)
      throw EOutlookError(
          QStringLiteral("The folder \"%1\" refuses changes of a series").arg(folder.Name));
    AItem.SaveCount = stored->SaveCount;
    AItem.FolderId = stored->FolderId;
  }
  if (folder.SaveLimit > 0 && AItem.SaveCount >= folder.SaveLimit) {
    throw EOutlookError(
        QStringLiteral("The folder \"%1\" refuses further changes of the item").arg(folder.Name));
  }
  const qint64 stamp = NextModificationStamp(ADatabase, AItem.StoreId);
  AItem.LastMod = stamp;
  ++AItem.SaveCount;
  if (AItem.ItemType == olAppointmentItem && AItem.MasterId == 0 && AItem.GlobalId.isEmpty()) {
    AItem.GlobalId = NewGlobalObjectID();
  }
  PrepareSeries(ADatabase, AItem);
  if (isNew) {
    AItem.Created = stamp;
    AItem.EntryID = NewEntryID(ADatabase, AItem.StoreId, EntryKindItem);
    InsertRow(ADatabase, AItem);
  } else {
    UpdateRow(ADatabase, AItem);
  }
  if (AItem.MasterId) TouchMaster(ADatabase, AItem.MasterId, stamp);
  transaction.Commit();
}

void DeleteItem(TStoreDatabase& ADatabase, TItemData& AItem, int AFlags) {
  TStoreDatabase::TTransaction transaction(ADatabase);
  const TFolderData folder = RequireFolder(ADatabase, AItem);
  if (folder.Policies & fpRefuseDelete) {
    throw EOutlookError(
        QStringLiteral("The folder \"%1\" does not allow deleting items").arg(folder.Name));
  }
  if (AItem.MasterId) {
    // An occurrence: remembered as deleted in its series.
    const qint64 stamp = NextModificationStamp(ADatabase, AItem.StoreId);
    AItem.Deleted = true;
    AItem.LastMod = stamp;
    if (AItem.Id == 0) {
      AItem.Created = stamp;
      AItem.EntryID = NewEntryID(ADatabase, AItem.StoreId, EntryKindItem);
      InsertRow(ADatabase, AItem);
    } else {
      UpdateRow(ADatabase, AItem);
    }
    TouchMaster(ADatabase, AItem.MasterId, stamp);
    transaction.Commit();
    return;
  }
  if (AItem.Id == 0) return;
  const bool move = AFlags == dfMoveToDeletedItems || (folder.Policies & fpMoveOnDelete);
  if (move && folder.DefaultKind != olFolderDeletedItems) {
    auto deleted = LoadDefaultFolder(ADatabase, AItem.StoreId, olFolderDeletedItems);
    if (!deleted) throw EOutlookError(QStringLiteral("The store has no Deleted Items folder"));
    // Moved in, the item is new there: a folder that refuses new items refuses it.
    if (deleted->Policies & fpRefuseCreate)
      throw EOutlookError(
          QStringLiteral("The folder \"%1\" does not accept new items").arg(deleted->Name));
    AItem.LastMod = NextModificationStamp(ADatabase, AItem.StoreId);
    AItem.FolderId = deleted->Id;
    ADatabase.Query("UPDATE items SET folder_id = ?, last_mod = ? WHERE id = ?")
        ->Bind(1, deleted->Id)
        .Bind(2, AItem.LastMod)
        .Bind(3, AItem.Id)
        .Run();
  } else {
    ADatabase.Query("DELETE FROM items WHERE master_id = ?")->Bind(1, AItem.Id).Run();
    ADatabase.Query("DELETE FROM items WHERE id = ?")->Bind(1, AItem.Id).Run();
    AItem.Id = 0;
    AItem.EntryID.clear();
  }
  transaction.Commit();
}

bool CountLookup(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto folder = PolicyFolder(ADatabase, AItem);
  if (!folder || folder->LookupLimit <= 0) return true;
  TStoreDatabase::TTransaction transaction(ADatabase);
  auto q = ADatabase.Query(
      "UPDATE items SET lookup_count = lookup_count + 1 WHERE id = ? RETURNING lookup_count");
  q->Bind(1, AItem.Id);
  const bool found = q->Next() && q->Int64(0) <= folder->LookupLimit;
  q.reset();
  transaction.Commit();
  return found;
}
