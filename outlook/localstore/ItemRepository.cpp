/*
 * Reads and writes rows of the items table and applies folder policies on save and delete. Reads
 * go through SelectSql and the Columns table: a statement selects the place columns (or only the
 * id) followed by the columns of a bit set in bit order. ReadColumns walks the same table to read
 * them back and records which bits were read in TItemData::Columns. Writes bind the WRITE_COLUMNS
 * list in a fixed order shared by InsertRow and UpdateRow. SaveItem and DeleteItem run inside a
 * transaction, check the policies of the governing folder (the master's folder for an exception),
 * and keep a recurring master's dates, clip range and exceptions consistent through PrepareSeries.
 */
#include "ItemRepository.h"

#include "GlobalObjectId.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>

#include "Redemption.h"
#include "StoreDatabase.h"
#include "TimeConv.h"

namespace {

// The columns that place an item, read with every item.
#define PLACE_COLUMNS "id, store_id, folder_id, master_id, orig_date, deleted, item_type"
// Must equal the number of names in PLACE_COLUMNS, because ReadItem starts reading bit columns at
// this index.
constexpr int PlaceColumnCount = 7;

// Reads the seven place columns from index 0. A NULL folder or master becomes 0, matching
// InsertRow, which stores 0 as NULL.
void ReadPlace(const TQuery& q, TItemData& d) {
  d.Id = q.Int64(0);
  d.StoreId = q.Int64(1);
  d.FolderId = q.IsNull(2) ? 0 : q.Int64(2);
  d.MasterId = q.IsNull(3) ? 0 : q.Int64(3);
  d.OrigDate = q.Double(4);
  d.Deleted = q.Int(5) != 0;
  d.ItemType = q.Int(6);
}

// The further columns, in the order of their bits.
struct TColumn {
  TItemColumns Bit;
  const char* Name;
  // Reads the value at the given statement column into the item.
  void (*Read)(const TQuery&, int, TItemData&);
};

// An entry's position is its bit's index, which the static_assert below enforces. SelectSql and
// ReadColumns both iterate this array, so the order of selected columns and the order of reading
// always agree.
constexpr TColumn Columns[] = {
    {icEntryID, "entry_id", [](const TQuery& q, int c, TItemData& d) { d.EntryID = q.Text(c); }},
    {icCreated, "created", [](const TQuery& q, int c, TItemData& d) { d.Created = q.Int64(c); }},
    {icLastMod, "last_mod", [](const TQuery& q, int c, TItemData& d) { d.LastMod = q.Int64(c); }},
    {icSubject, "subject", [](const TQuery& q, int c, TItemData& d) { d.Subject = q.Text(c); }},
    {icBody, "body", [](const TQuery& q, int c, TItemData& d) { d.Body = q.Text(c); }},
    {icCategories, "categories",
     [](const TQuery& q, int c, TItemData& d) { d.Categories = q.Text(c); }},
    {icSensitivity, "sensitivity",
     [](const TQuery& q, int c, TItemData& d) { d.Sensitivity = q.Int(c); }},
    {icImportance, "importance",
     [](const TQuery& q, int c, TItemData& d) { d.Importance = q.Int(c); }},
    {icFlagStatus, "flag_status",
     [](const TQuery& q, int c, TItemData& d) { d.FlagStatus = q.Int(c); }},
    {icStartUtc, "start_utc",
     [](const TQuery& q, int c, TItemData& d) { d.StartUtc = q.Double(c); }},
    {icEndUtc, "end_utc", [](const TQuery& q, int c, TItemData& d) { d.EndUtc = q.Double(c); }},
    {icAllDay, "all_day", [](const TQuery& q, int c, TItemData& d) { d.AllDay = q.Int(c) != 0; }},
    {icStartTz, "start_tz", [](const TQuery& q, int c, TItemData& d) { d.StartTz = q.Text(c); }},
    {icEndTz, "end_tz", [](const TQuery& q, int c, TItemData& d) { d.EndTz = q.Text(c); }},
    {icBusy, "busy", [](const TQuery& q, int c, TItemData& d) { d.BusyStatus = q.Int(c); }},
    {icLocation, "location", [](const TQuery& q, int c, TItemData& d) { d.Location = q.Text(c); }},
    {icGlobalId, "goid", [](const TQuery& q, int c, TItemData& d) { d.GlobalId = q.Text(c); }},
    {icRecurrence, "recurrence",
     [](const TQuery& q, int c, TItemData& d) {
       // Resets first, so a NULL value clears any rule left over in a reused item.
       d.Recurrence.reset();
       if (!q.IsNull(c)) d.Recurrence = TRecurrenceRule::FromJson(q.Text(c));
     }},
    {icClipStart, "clip_start",
     [](const TQuery& q, int c, TItemData& d) { d.ClipStartUtc = q.Double(c); }},
    {icClipEnd, "clip_end",
     [](const TQuery& q, int c, TItemData& d) { d.ClipEndUtc = q.Double(c); }},
    {icRecipients, "recipients",
     [](const TQuery& q, int c, TItemData& d) { d.Recipients = RecipientsFromJson(q.Text(c)); }},
    {icProps, "props",
     [](const TQuery& q, int c, TItemData& d) { d.Props = TItemProps::FromJson(q.Utf8(c)); }},
    {icSaveCount, "save_count",
     [](const TQuery& q, int c, TItemData& d) { d.SaveCount = q.Int(c); }},
    {icLookupCount, "lookup_count",
     [](const TQuery& q, int c, TItemData& d) { d.LookupCount = q.Int(c); }},
};

// Checked at compile time: entry i must carry bit 1<<i, and the bits together must equal
// icAllColumns. A missing or misplaced column therefore fails the build.
constexpr bool ColumnsInBitOrder() {
  TItemColumns all = 0;
  for (std::size_t i = 0; i < std::size(Columns); ++i) {
    if (Columns[i].Bit != 1u << i) return false;
    all |= Columns[i].Bit;
  }
  return all == icAllColumns;
}
static_assert(ColumnsInBitOrder(), "one column per bit of TItemColumns, in bit order");

// "SELECT <place columns>, <the columns of the bits> FROM items " + the
// tail; without APlace the id alone comes first.
QByteArray SelectSql(TItemColumns AColumns, const char* ATail, bool APlace = true) {
  // For example, icSubject|icBody with the tail "WHERE id = ?" gives "SELECT id, store_id, ...,
  // item_type, subject, body FROM items WHERE id = ?". With APlace false it gives "SELECT id,
  // subject, body FROM items WHERE id = ?".
  QByteArray sql(APlace ? "SELECT " PLACE_COLUMNS : "SELECT id");
  for (const TColumn& column : Columns)
    if (AColumns & column.Bit) sql.append(", ").append(column.Name);
  return sql.append(" FROM items ").append(ATail);
}

// The columns of AWanted from column AFirst of a statement of SelectSql that
// selected the columns of ASelected. The props column stays as read until a
// property is asked for (TItemProps), so that a walk that asks for none does
// not decode it.
void ReadColumns(const TQuery& q, int AFirst, TItemColumns ASelected, TItemColumns AWanted,
                 TItemData& d) {
  // The column index advances for every selected column, even one that is not wanted. With subject
  // and body selected from index 7 and only body wanted, subject at 7 is skipped and body is read
  // at 8.
  for (const TColumn& column : Columns) {
    if (!(ASelected & column.Bit)) continue;
    if (AWanted & column.Bit) column.Read(q, AFirst, d);
    ++AFirst;
  }
  // Columns records only the wanted bits, and SaveItem and DeleteItem check this before writing.
  d.Columns = AWanted;
}

// An item of a statement of SelectSql with the same columns.
TItemData ReadItem(const TQuery& q, TItemColumns AColumns) {
  TItemData d;
  ReadPlace(q, d);
  ReadColumns(q, PlaceColumnCount, AColumns, AColumns, d);
  return d;
}

// The statement text of whole items with the tail, made once.
#define WHOLE_ITEMS_SQL(Tail)                                    \
  [] {                                                           \
    static const QByteArray sql = SelectSql(icAllColumns, Tail); \
    return sql.constData();                                      \
  }()

// The value columns of an item, bound from 1 in the order of WriteColumns.
#define WRITE_COLUMNS                                                                     \
  "subject, body, categories, sensitivity, importance, flag_status, start_utc, end_utc, " \
  "all_day, start_tz, end_tz, busy, location, goid, recurrence, clip_start, clip_end, "   \
  "recipients, props, last_mod, deleted"
// One placeholder per column of WRITE_COLUMNS.
#define WRITE_PLACEHOLDERS "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"

// Counts a character in a compile-time string, for the check below that there is one placeholder
// per written column (21 columns separated by 20 commas).
constexpr int CountOf(std::string_view AText, char AChar) {
  int n = 0;
  for (char c : AText) n += c == AChar ? 1 : 0;
  return n;
}
static_assert(CountOf(WRITE_PLACEHOLDERS, '?') == CountOf(WRITE_COLUMNS, ',') + 1,
              "WRITE_PLACEHOLDERS must match WRITE_COLUMNS");

// Binds parameters 1 to 21 in WRITE_COLUMNS order, and callers bind their extra columns from 22
// on. Booleans become 1 or 0. A missing recurrence is stored as NULL, which the icRecurrence
// reader turns back into an empty rule.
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
  // A fixed far-future date used as the clip end of a series whose last occurrence is reported as
  // 0.
  return EncodeDateTime(4500, 8, 31, 23, 59, 0, 0);
}

// Throws when PolicyFolder finds no folder, whether the folder itself is gone or, for an
// exception, its master is.
TFolderData RequireFolder(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto folder = PolicyFolder(ADatabase, AItem);
  if (!folder) throw EOutlookError(QStringLiteral("The folder of the item no longer exists"));
  return *folder;
}

// Series: the master starts at its first occurrence; the clip range spans the
// series; exceptions that no longer fall on an occurrence are dropped.
void PrepareSeries(TStoreDatabase& ADatabase, TItemData& AItem) {
  // Only top-level appointments are series masters; exceptions and other item types pass through
  // unchanged.
  if (AItem.ItemType != olAppointmentItem || AItem.MasterId != 0) return;
  // Stored exceptions are removed when the caller asks for it or when the item is no longer
  // recurring.
  if (AItem.Id && (AItem.DropExceptions || !AItem.Recurrence)) {
    ADatabase.Query("DELETE FROM items WHERE master_id = ?")->Bind(1, AItem.Id).Run();
  }
  // Reset so that a later save does not drop the exceptions again.
  AItem.DropExceptions = false;
  if (!AItem.Recurrence) {
    AItem.ClipStartUtc = AItem.StartUtc;
    AItem.ClipEndUtc = AItem.EndUtc;
    return;
  }
  // Occurrences are expanded in the series zone's wall time and converted back to UTC, keeping the
  // stored duration. A 09:00–10:00 master whose rule first falls a day later is moved to that day
  // and still lasts one hour.
  const QTimeZone zone = SeriesZone(AItem);
  const TDateTime duration = AItem.EndUtc - AItem.StartUtc;
  const TDateTime wallStart = UtcToZone(AItem.StartUtc, zone);
  const QList<TDateTime> first = ExpandOccurrences(*AItem.Recurrence, wallStart, NoDateValue, 1);
  if (first.isEmpty()) throw EOutlookError(QStringLiteral("The series has no occurrence"));
  AItem.StartUtc = ZoneToUtc(first.first(), zone);
  AItem.EndUtc = AItem.StartUtc + duration;
  // A rule without a pattern start takes the date of the first occurrence.
  if (AItem.Recurrence->PatternStartDate == 0)
    AItem.Recurrence->PatternStartDate = DateOf(first.first());
  const TDateTime last = LastOccurrence(*AItem.Recurrence, first.first());
  AItem.ClipStartUtc = AItem.StartUtc;
  // A LastOccurrence of 0 means the series has no end, so the clip range runs to EndlessClip.
  // Otherwise the range ends at the last occurrence plus the duration.
  AItem.ClipEndUtc = last == 0 ? EndlessClip() : ZoneToUtc(last, zone) + duration;
  // A new master has no stored exceptions to check.
  if (!AItem.Id) return;
  // One expansion up to the last exception: the first occurrence of each day.
  QList<QPair<qint64, TDateTime>> exceptions;
  TDateTime lastWall = 0;
  for (const TItemData& exception : LoadExceptions(ADatabase, AItem.Id)) {
    // OrigDate is kept in local time, so it is converted to UTC and then to the series zone before
    // comparing it with the expansion.
    const TDateTime wallOrig = UtcToZone(LocalToUtc(exception.OrigDate), zone);
    exceptions.append({exception.Id, wallOrig});
    if (exceptions.size() == 1 || wallOrig > lastWall) lastWall = wallOrig;
  }
  if (exceptions.isEmpty()) return;
  // Maps each day to an occurrence on that day; try_emplace keeps the first one the expansion
  // yields for that day.
  std::map<TDateTime, TDateTime> firstOfDay;
  for (TDateTime occurrence : ExpandOccurrences(*AItem.Recurrence, first.first(), lastWall,
                                                std::numeric_limits<int>::max())) {
    firstOfDay.try_emplace(DateOf(occurrence), occurrence);
  }
  // An exception survives only if its original time equals the first occurrence of its day. If a
  // rule moves from 09:00 to 10:00, an exception whose original time was 09:00 on that day is
  // deleted.
  for (const auto& [id, wallOrig] : exceptions) {
    const auto it = firstOfDay.find(DateOf(wallOrig));
    const TDateTime onDay = it == firstOfDay.end() ? 0 : it->second;
    if (onDay != wallOrig) ADatabase.Query("DELETE FROM items WHERE id = ?")->Bind(1, id).Run();
  }
}

// Binds the WRITE_COLUMNS values, then parameters 22 to 29, storing folder 0 and master 0 as NULL.
// AItem.Id is set to the new row id.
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

// Writes the same values as InsertRow plus save_count. An update never changes the entry id,
// store, folder, master, original date, type or creation time.
void UpdateRow(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto q = ADatabase.Query("UPDATE items SET (" WRITE_COLUMNS ", save_count) = (" WRITE_PLACEHOLDERS
                           ", ?) WHERE id = ?");
  BindValues(*q, AItem);
  q->Bind(22, AItem.SaveCount).Bind(23, AItem.Id);
  q->Run();
}

// Gives the master the exception's stamp, so a change to an exception also counts as a change to
// its series.
void TouchMaster(TStoreDatabase& ADatabase, qint64 AMasterId, qint64 AStamp) {
  ADatabase.Query("UPDATE items SET last_mod = ? WHERE id = ?")
      ->Bind(1, AStamp)
      .Bind(2, AMasterId)
      .Run();
}

}  // namespace

// A full read reuses the statement text built once by WHOLE_ITEMS_SQL, while other column sets
// build their text on each call. Returns nullopt when no row has the id.
std::optional<TItemData> LoadItem(TStoreDatabase& ADatabase, qint64 AId, TItemColumns AColumns) {
  auto q = AColumns == icAllColumns
               ? ADatabase.Query(WHOLE_ITEMS_SQL("WHERE id = ?"))
               : ADatabase.Query(SelectSql(AColumns, "WHERE id = ?").constData());
  q->Bind(1, AId);
  if (!q->Next()) return std::nullopt;
  return ReadItem(*q, AColumns);
}

// The entry id is compared in its upper-case form.
std::optional<TItemData> LoadItemByEntryID(TStoreDatabase& ADatabase, const QString& AEntryID) {
  auto q = ADatabase.Query(WHOLE_ITEMS_SQL("WHERE entry_id = ?"));
  q->Bind(1, AEntryID.toUpper());
  if (!q->Next()) return std::nullopt;
  return ReadItem(*q, icAllColumns);
}

// Turns stored column names into bits by an exact, case-sensitive match against the Columns table.
// Place columns such as folder_id have no bit, so they raise EOutlookError like any other unknown
// name.
TItemColumns ItemColumnsOf(const QStringList& ANames) {
  TItemColumns result = 0;
  for (const QString& name : ANames) {
    const auto it = std::find_if(std::begin(Columns), std::end(Columns),
                                 [&](const TColumn& c) { return name == QLatin1String(c.Name); });
    if (it == std::end(Columns))
      throw EOutlookError(QStringLiteral("Unknown item column \"%1\"").arg(name));
    result |= it->Bit;
  }
  return result;
}

// Returns ids in ascending order, which lets LoadItems read them as one range.
QList<qint64> LoadFolderItemIds(TStoreDatabase& ADatabase, qint64 AFolderId) {
  QList<qint64> result;
  auto q = ADatabase.Query("SELECT id FROM items WHERE folder_id = ? ORDER BY id");
  q->Bind(1, AFolderId);
  while (q->Next()) result.append(q->Int64(0));
  return result;
}

// Walks a folder in id order with one statement that reads only the filter's columns and the
// columns to keep, and returns the ids of matching items. Matching items are also appended to
// AKept until one would push the estimated total past AKeepBytes. From that item on, keeping stops
// for the rest of the walk, though matches are still returned.
QList<qint64> SelectFolderItems(TStoreDatabase& ADatabase, qint64 AFolderId,
                                TItemColumns AFilterColumns,
                                const std::function<bool(const TItemData&)>& AMatches,
                                TItemRows* AKept, qsizetype AKeepBytes) {
  const TItemColumns kept = AKept ? AKept->Columns() : 0;
  const TItemColumns selected = AFilterColumns | kept;
  // Without items to keep, the id alone places an item for the filter.
  auto q = ADatabase.Query(
      SelectSql(selected, "WHERE folder_id = ? ORDER BY id", AKept != nullptr).constData());
  q->Bind(1, AFolderId);
  // Bit columns start after the place columns, or after the lone id when nothing is kept.
  const int first = AKept ? PlaceColumnCount : 1;
  QList<qint64> result;
  bool keeping = AKept != nullptr;
  TItemData item;
  while (q->Next()) {
    item.Id = q->Int64(0);
    // One item is reused across rows. Only the filter's columns are read before AMatches, so a
    // rejected row costs no more than that.
    ReadColumns(*q, first, selected, AFilterColumns, item);
    if (!AMatches(item)) continue;
    result.append(item.Id);
    if (!keeping) continue;
    // The filter's columns are read already: the kept item takes them over.
    TItemData keptItem = std::move(item);
    ReadPlace(*q, keptItem);
    // Only the kept columns that the filter did not already read are left to read.
    ReadColumns(*q, first, selected, kept & ~AFilterColumns, keptItem);
    keptItem.Columns = kept;
    // Items past the limit are read again when the walk comes to them.
    keeping = AKept->Bytes() + TItemRows::Size(keptItem) <= AKeepBytes;
    if (keeping) AKept->Append(std::move(keptItem));
  }
  return result;
}

// Adds the item's estimated size to the running total that SelectFolderItems checks.
void TItemRows::Append(TItemData AItem) {
  fBytes += Size(AItem);
  fItems.push_back(std::move(AItem));
  fTaken.push_back(false);
}

// Moves the item out and marks its slot taken. The index must be in range, and the slot is left
// holding a moved-from item.
TItemData TItemRows::Take(qsizetype AIndex) {
  fTaken[size_t(AIndex)] = true;
  return std::move(fItems[size_t(AIndex)]);
}

// A rough estimate: the struct size, plus 32 and two bytes per character for each non-empty text,
// 256 per recipient and per recurrence rule, and what Props reports. An item whose only text is
// the subject "Meeting" adds 32 + 14 = 46.
qsizetype TItemRows::Size(const TItemData& AItem) {
  // The texts in UTF-16 with their headers; a list or map at a guess.
  qsizetype size = qsizetype(sizeof(TItemData));
  for (const QString* text : {&AItem.EntryID, &AItem.Subject, &AItem.Body, &AItem.Categories,
                              &AItem.StartTz, &AItem.EndTz, &AItem.Location, &AItem.GlobalId})
    if (!text->isEmpty()) size += 32 + 2 * text->size();
  size += 256 * (AItem.Recipients.size() + (AItem.Recurrence ? 1 : 0)) + AItem.Props.MemorySize();
  return size;
}

// Returns the found items keyed by id; ids without a row are simply absent.
QHash<qint64, TItemData> LoadItems(TStoreDatabase& ADatabase, const QList<qint64>& AIds,
                                   TItemColumns AColumns) {
  // One statement with a fixed number of ids; unused places hold 0, which is
  // no item's id.
  constexpr int Batch = 64;
  static const QByteArray tail = [] {
    QByteArray text("WHERE id IN (?");
    for (int i = 1; i < Batch; ++i) text.append(", ?");
    return text.append(')');
  }();
  QHash<qint64, TItemData> result;
  result.reserve(AIds.size());
  // Ids in order and close together (a walk of a folder) are read as one
  // range of rows, which spares a look-up per id; the rows between them that
  // are not asked for are passed over before their columns are read.
  const bool ascending = std::is_sorted(AIds.cbegin(), AIds.cend());
  // The range path is taken when the span between the first and last id is under four times their
  // count. For ids 10, 12 and 15 the span is 5, which is under 12.
  if (!AIds.isEmpty() && ascending && AIds.last() - AIds.first() < 4 * AIds.size()) {
    auto q = ADatabase.Query(SelectSql(AColumns, "WHERE id BETWEEN ? AND ?").constData());
    q->Bind(1, AIds.first()).Bind(2, AIds.last());
    auto next = AIds.cbegin();
    while (q->Next()) {
      const qint64 id = q->Int64(0);
      // The search resumes from the previous match, because both the rows and the ids ascend.
      next = std::lower_bound(next, AIds.cend(), id);
      if (next == AIds.cend() || *next != id) continue;
      result.emplace(id, ReadItem(*q, AColumns));
    }
    return result;
  }
  const QByteArray sql = SelectSql(AColumns, tail.constData());
  // Otherwise ids are read in batches of 64 using one prepared text. A final batch of 6 ids binds
  // those 6 and 58 zeros.
  for (qsizetype from = 0; from < AIds.size(); from += Batch) {
    auto q = ADatabase.Query(sql.constData());
    for (int i = 0; i < Batch; ++i)
      q->Bind(i + 1, from + i < AIds.size() ? AIds[from + i] : qint64(0));
    while (q->Next()) {
      TItemData item = ReadItem(*q, AColumns);
      const qint64 id = item.Id;
      result.emplace(id, std::move(item));
    }
  }
  return result;
}

// Returns the exceptions of a master whose original date lies in [AFrom, ATo], both ends included,
// ordered by original date.
QList<TItemData> LoadExceptionsBetween(TStoreDatabase& ADatabase, qint64 AMasterId, TDateTime AFrom,
                                       TDateTime ATo) {
  QList<TItemData> result;
  auto q = ADatabase.Query(
      WHOLE_ITEMS_SQL("WHERE master_id = ? AND orig_date BETWEEN ? AND ? ORDER BY orig_date, id"));
  q->Bind(1, AMasterId).Bind(2, AFrom).Bind(3, ATo);
  while (q->Next()) result.append(ReadItem(*q, icAllColumns));
  return result;
}

QList<TItemData> LoadExceptions(TStoreDatabase& ADatabase, qint64 AMasterId) {
  QList<TItemData> result;
  auto q = ADatabase.Query(WHOLE_ITEMS_SQL("WHERE master_id = ? ORDER BY orig_date, id"));
  q->Bind(1, AMasterId);
  while (q->Next()) result.append(ReadItem(*q, icAllColumns));
  return result;
}

// Finds the folder whose policies govern the item; an exception uses its master's folder, and the
// master is read with place columns only. Returns nullopt when the master or the folder is gone.
std::optional<TFolderData> PolicyFolder(TStoreDatabase& ADatabase, const TItemData& AItem) {
  if (AItem.MasterId) {
    auto master = LoadItem(ADatabase, AItem.MasterId, 0);
    if (!master) return std::nullopt;
    return LoadFolder(ADatabase, master->FolderId);
  }
  return LoadFolder(ADatabase, AItem.FolderId);
}

// All-day series, and series whose start zone name is not recognised, use the local zone.
QTimeZone SeriesZone(const TItemData& AItem) {
  if (!AItem.AllDay) {
    const QTimeZone zone = ZoneOfWindowsName(AItem.StartTz);
    if (zone.isValid()) return zone;
  }
  return LocalZone();
}

// Returns a series' occurrence starts in UTC, expanded from its stored start in the series zone.
// An AToUtc at or beyond NoDateValue means no end limit. An item without recurrence gives an empty
// list.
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

// All checks and writes run in one transaction that is committed only at the end, so a throw
// before Commit leaves it uncommitted.
void SaveItem(TStoreDatabase& ADatabase, TItemData& AItem) {
  TStoreDatabase::TTransaction transaction(ADatabase);
  const TFolderData folder = RequireFolder(ADatabase, AItem);
  const bool isNew = AItem.Id == 0;
  // fpRefuseCreate refuses only new top-level items; new exceptions of an existing series are
  // still accepted.
  if (isNew && AItem.MasterId == 0 && (folder.Policies & fpRefuseCreate)) {
    throw EOutlookError(
        QStringLiteral("The folder \"%1\" does not accept new items").arg(folder.Name));
  }
  if (AItem.Columns != icAllColumns)
    throw EOutlookError(QStringLiteral("An item read in part cannot be saved"));
  if (!isNew) {
    const bool keepSubject = folder.Policies & fpIgnoreSubjectChange;
    // Only the save count is read from the stored row, plus the subject and props when
    // fpIgnoreSubjectChange is set.
    auto stored =
        LoadItem(ADatabase, AItem.Id, icSaveCount | (keepSubject ? icSubject | icProps : 0));
    if (!stored) throw EOutlookError(QStringLiteral("The item no longer exists"));
    // Under fpIgnoreSubjectChange the stored subject wins. For contacts, FirstName and LastName
    // are also restored, or removed, to match the stored props.
    if (keepSubject) {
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
    // The stored save count and folder override the caller's values, so a save can neither reset
    // the count nor move the item.
    AItem.SaveCount = stored->SaveCount;
    AItem.FolderId = stored->FolderId;
  }
  // With SaveLimit 3, an item can be saved while its count is 0, 1 or 2; at 3 the save is refused.
  // A limit of 0 or less means there is no limit.
  if (folder.SaveLimit > 0 && AItem.SaveCount >= folder.SaveLimit) {
    throw EOutlookError(
        QStringLiteral("The folder \"%1\" refuses further changes of the item").arg(folder.Name));
  }
  // One stamp serves as the last modification time, the creation time of a new item and the
  // master's touch.
  const qint64 stamp = NextModificationStamp(ADatabase, AItem.StoreId);
  AItem.LastMod = stamp;
  ++AItem.SaveCount;
  if (AItem.ItemType == olAppointmentItem && AItem.MasterId == 0 && AItem.GlobalId.isEmpty()) {
    AItem.GlobalId = NewGlobalObjectID();
  }
  // Runs before the write so the master's adjusted start and clip range are what gets stored. For
  // a new master it only computes dates, because no exceptions exist yet.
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

// Works on full items only. An exception or occurrence is written as a row marked deleted under
// its master; a top-level item is moved to Deleted Items or removed together with its exceptions.
void DeleteItem(TStoreDatabase& ADatabase, TItemData& AItem, int AFlags) {
  if (AItem.Columns != icAllColumns)
    throw EOutlookError(QStringLiteral("An item read in part cannot be deleted"));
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
    // A deleted occurrence that has no row yet gets one, so the series remembers the deletion.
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
  // A top-level item that was never saved has nothing to delete.
  if (AItem.Id == 0) return;
  const bool move = AFlags == dfMoveToDeletedItems || (folder.Policies & fpMoveOnDelete);
  // An item already in the Deleted Items folder is removed outright, even when a move was asked
  // for.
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
    // Exceptions are deleted first, then the master. The item's Id and EntryID are cleared so it
    // reads as unsaved.
    ADatabase.Query("DELETE FROM items WHERE master_id = ?")->Bind(1, AItem.Id).Run();
    ADatabase.Query("DELETE FROM items WHERE id = ?")->Bind(1, AItem.Id).Run();
    AItem.Id = 0;
    AItem.EntryID.clear();
  }
  transaction.Commit();
}

// Counts one lookup and reports whether the item is still within its folder's LookupLimit. Without
// a folder, or with a limit of 0 or less, it counts nothing and returns true. With limit 2, the
// first two calls return true and the third sees a count of 3 and returns false; a missing row
// also gives false.
bool CountLookup(TStoreDatabase& ADatabase, const TItemData& AItem) {
  auto folder = PolicyFolder(ADatabase, AItem);
  if (!folder || folder->LookupLimit <= 0) return true;
  TStoreDatabase::TTransaction transaction(ADatabase);
  auto q = ADatabase.Query(
      "UPDATE items SET lookup_count = lookup_count + 1 WHERE id = ? RETURNING lookup_count");
  q->Bind(1, AItem.Id);
  const bool found = q->Next() && q->Int64(0) <= folder->LookupLimit;
  // The statement is released before Commit, so no statement of the transaction is still open when
  // it commits.
  q.reset();
  transaction.Commit();
  return found;
}
