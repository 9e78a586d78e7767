#include <QSet>

#include "ItemFilter.h"
#include "ItemRepository.h"
#include "StoreObjects.h"

// ---- TFolder

TFolder::TFolder(TContextPtr AContext, const TFolderData& AData)
    : fContext(std::move(AContext)), fData(AData) {}

void* TFolder::FindInterface(const TGUID& AIID) {
  if (AIID == IRDOFolder::IID) return static_cast<IRDOFolder*>(this);
  return TComObject<IRDOFolder2>::FindInterface(AIID);
}

TFolderData TFolder::Reload() {
  auto folder = LoadFolder(fContext->Database(), fData.Id);
  if (!folder)
    throw EOutlookError(QStringLiteral("The folder \"%1\" no longer exists").arg(fData.Name));
  fData = *folder;
  return fData;
}

template <typename TChange>
void TFolder::ChangeFolder(TChange AChange) {
  TFolderData data = Reload();
  AChange(data);
  UpdateFolder(fContext->Database(), data);
  fData = data;
}

QString TFolder::StoreID() {
  auto store = LoadStore(fContext->Database(), fData.StoreId);
  return store ? store->EntryID : QString();
}

void TFolder::SetName(const QString& AName) {
  if (AName.trimmed().isEmpty()) throw EOutlookError(QStringLiteral("A folder needs a name"));
  ChangeFolder([&](TFolderData& AData) { AData.Name = AName; });
}

IRDOFolderPtr TFolder::Parent() {
  if (!fData.ParentId) return {};
  auto parent = LoadFolder(fContext->Database(), fData.ParentId);
  if (!parent) return {};
  return MakeFolderObject(fContext, *parent);
}

IRDOStorePtr TFolder::Store() {
  auto store = LoadStore(fContext->Database(), fData.StoreId);
  if (!store) throw EOutlookError(QStringLiteral("The store of the folder no longer exists"));
  return MakeStoreObject(fContext, *store);
}

IRDOItemsPtr TFolder::Items() {
  fContext->Database();  // raises when the session was logged off
  return MakeCom<TItems>(fContext, fData, std::nullopt);
}

IRDOFoldersPtr TFolder::Folders() {
  return MakeCom<TFolders>(fContext, fData);
}

QString TFolder::FolderPath() {
  QStringList names;
  TFolderData folder = fData;
  while (folder.ParentId) {
    names.prepend(folder.Name);
    auto parent = LoadFolder(fContext->Database(), folder.ParentId);
    if (!parent) break;
    folder = *parent;
  }
  return names.join(QLatin1Char('/'));
}

int TFolder::Policies() {
  return Reload().Policies;
}

void TFolder::SetPolicies(int APolicies) {
  if (APolicies & ~(fpRefuseCreate | fpIgnoreSubjectChange | fpRefuseDelete | fpMoveOnDelete |
                    fpRefuseSeriesChange)) {
    throw EOutlookError(QStringLiteral("Unknown folder policy %1").arg(APolicies));
  }
  ChangeFolder([&](TFolderData& AData) { AData.Policies = APolicies; });
}

int TFolder::SaveLimit() {
  return Reload().SaveLimit;
}

void TFolder::SetSaveLimit(int ALimit) {
  if (ALimit < 0) throw EOutlookError(QStringLiteral("Invalid save limit %1").arg(ALimit));
  ChangeFolder([&](TFolderData& AData) { AData.SaveLimit = ALimit; });
}

int TFolder::LookupLimit() {
  return Reload().LookupLimit;
}

void TFolder::SetLookupLimit(int ALimit) {
  if (ALimit < 0) throw EOutlookError(QStringLiteral("Invalid look-up limit %1").arg(ALimit));
  ChangeFolder([&](TFolderData& AData) { AData.LookupLimit = ALimit; });
}

IRDOFolderPtr MakeFolderObject(const TContextPtr& AContext, const TFolderData& AData) {
  return MakeCom<TFolder>(AContext, AData);
}

// ---- TFolders

TFolders::TFolders(TContextPtr AContext, const TFolderData& AParent)
    : fContext(std::move(AContext)), fParent(AParent) {
  fFolders = LoadChildFolders(fContext->Database(), fParent.Id);
}

IRDOFolderPtr TFolders::Item(int AIndex) {
  if (AIndex < 1 || AIndex > fFolders.size()) {
    throw EOutlookError(QStringLiteral("Folder index %1 out of range").arg(AIndex));
  }
  return MakeFolderObject(fContext, fFolders[AIndex - 1]);
}

IRDOFolderPtr TFolders::Add(const QString& AName, int ADefaultItemType) {
  for (const TFolderData& folder : LoadChildFolders(fContext->Database(), fParent.Id)) {
    if (folder.Name.compare(AName.trimmed(), Qt::CaseInsensitive) == 0) {
      throw EOutlookError(QStringLiteral("A folder \"%1\" already exists").arg(AName.trimmed()));
    }
  }
  const TFolderData folder = CreateFolder(fContext->Database(), fParent.StoreId, fParent.Id,
                                          AName.trimmed(), ADefaultItemType, 0);
  fFolders.append(folder);
  return MakeFolderObject(fContext, folder);
}

// ---- TItems

TItems::TItems(TContextPtr AContext, const TFolderData& AFolder, std::optional<QList<qint64>> AIds)
    : fContext(std::move(AContext)), fFolder(AFolder), fIds(std::move(AIds)) {}

const QList<qint64>& TItems::Ids() {
  if (!fIds) fIds = LoadFolderItemIds(fContext->Database(), fFolder.Id);
  return *fIds;
}

IRDOMailPtr TItems::Item(int AIndex) {
  const QList<qint64>& ids = Ids();
  if (AIndex < 1 || AIndex > ids.size()) {
    throw EOutlookError(QStringLiteral("Item index %1 out of range").arg(AIndex));
  }
  // Items are read a few dozen at a time, in one query, as the caller walks
  // the collection; each is handed out once and read again when asked again.
  // With a column list they hold only its columns and read the rest of their
  // row when something else is asked of them.
  const qsizetype index = AIndex - 1;
  if (fBatchFrom < 0 || index < fBatchFrom || index >= fBatchFrom + Batch) {
    // A caller that asked half the items of the last batch for more than the
    // column list (a first run takes every item) gets whole items from now on.
    if (fBatchFrom >= 0 && (*fWholeReads - fWholeReadsBefore) * 2 >= Batch)
      fItemColumns = icAllColumns;
    fWholeReadsBefore = *fWholeReads;
    // Onwards from the index, or the batch before it for a caller walking back.
    fBatchFrom =
        fBatchFrom >= 0 && index < fBatchFrom ? qMax<qsizetype>(0, index - Batch + 1) : index;
    ReadBatch();
  }
  if (fBatchKept && fKept->Has(index)) {
    TItemData data = fKept->Take(index);
    data.WholeReads = fWholeReads;
    return MakeItemObject(fContext, std::move(data));
  }
  const qint64 id = ids[index];
  if (auto it = fBatch.find(id); it != fBatch.end()) {
    TItemData data = std::move(*it);
    fBatch.erase(it);
    if (data.Columns != icAllColumns) data.WholeReads = fWholeReads;
    return MakeItemObject(fContext, std::move(data));
  }
  // An item that another session deleted since the collection was read is
  // not there any more: the caller gets none and walks on, as it would had
  // the item been deleted a moment earlier.
  auto item = LoadItem(fContext->Database(), id, fItemColumns);
  if (!item) return {};
  return MakeItemObject(fContext, std::move(*item));
}

void TItems::ReadBatch() {
  const QList<qint64>& ids = Ids();
  const qsizetype end = qMin(fBatchFrom + Batch, ids.size());
  TStoreDatabase& database = fContext->Database();
  // Kept items serve while the walk asks for their columns and nothing was
  // written since they were read, by this session or another one.
  if (fKept && (fKept->Columns() != fItemColumns || fBatchFrom >= fKept->Count() ||
                database.ChangeCount() != fKeptChanges || database.DataVersion() != fKeptVersion))
    fKept.reset();
  fBatchKept = fKept != nullptr;
  for (qsizetype i = fBatchFrom; fBatchKept && i < end; ++i) fBatchKept = fKept->Has(i);
  if (fBatchKept)
    fBatch.clear();
  else
    fBatch = LoadItems(database, ids.mid(fBatchFrom, Batch), fItemColumns);
}

IRDOMailPtr TItems::Add(int AType) {
  if (AType != olAppointmentItem && AType != olContactItem && AType != olTaskItem) {
    throw EOutlookError(QStringLiteral("Items of type %1 cannot be added").arg(AType));
  }
  TItemData data;
  data.ItemType = AType;
  data.StoreId = fFolder.StoreId;
  data.FolderId = fFolder.Id;
  return MakeItemObject(fContext, std::move(data));
}

IRDOItemsPtr TItems::Restrict(const QString& AFilter) {
  const TItemFilter filter(AFilter);
  // A collection of a whole folder need not know its ids for this.
  std::optional<QSet<qint64>> current;
  if (fIds) current.emplace(fIds->cbegin(), fIds->cend());
  auto result = MakeCom<TItems>(fContext, fFolder, QList<qint64>());
  if (!filter.Columns().isEmpty()) result->SetColumns(filter.Columns().join(QStringLiteral(", ")));
  // The conditions are weighed on the columns they read. With a column list
  // the items that match are kept as well, up to a few megabytes, so that a
  // walk need not read them again; whole items are read when asked for.
  constexpr qsizetype KeepBytes = 8 << 20;
  std::unique_ptr<TItemRows> kept;
  if (result->fItemColumns != icAllColumns)
    kept = std::make_unique<TItemRows>(result->fItemColumns);
  TStoreDatabase& database = fContext->Database();
  const qint64 version = database.DataVersion();
  const qint64 changes = database.ChangeCount();
  result->fIds = SelectFolderItems(
      database, fFolder.Id, ItemColumnsOf(filter.StoredColumns()),
      [&](const TItemData& AItem) {
        return (!current || current->contains(AItem.Id)) && filter.Matches(AItem);
      },
      kept.get(), KeepBytes);
  if (kept && kept->Count() > 0) {
    result->fKept = std::move(kept);
    result->fKeptVersion = version;
    result->fKeptChanges = changes;
  }
  return result;
}

void TItems::SetColumns(const QString& AColumns) {
  const QStringList properties = ParseColumnList(AColumns);
  // The entry id identifies an item to its caller: every item holds it.
  const TItemColumns columns =
      properties.isEmpty() ? icAllColumns : ItemColumnsOf(StoredColumnsOf(properties)) | icEntryID;
  fColumns = AColumns;
  if (columns != fItemColumns) {
    fItemColumns = columns;
    fBatch.clear();
    fBatchFrom = -1;
    fBatchKept = false;
    fKept.reset();
  }
}
