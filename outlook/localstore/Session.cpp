/*
 * Implements the session, store collection, store and time zone objects over one shared
 * TSessionContext. TSession opens a TStoreDatabase for a profile path and stores it in that
 * context, which every TStores, TStore and item object made from the session holds; a later Open
 * or Logoff therefore swaps or drops the connection under all of them. The session's explicit
 * transaction is reset before the database is replaced or dropped, because it refers to that
 * database. Look-ups by entry id load a row, wrap it through the Make...Object functions, and
 * raise EOutlookError when nothing is found.
 */
#include "ItemRepository.h"
#include "StoreObjects.h"
#include "TimeConv.h"

#include <algorithm>

// ---- TSession

TSession::TSession() : fContext(std::make_shared<TSessionContext>()) {}

// An open transaction is rolled back here, while the database it refers to still exists in the
// context.
TSession::~TSession() {
  fTransaction.reset();
}

void* TSession::FindInterface(const TGUID& AIID) {
  // Asked for IRDOSession, the session hands out itself cast to that interface; any other id is
  // left to TComObject.
  if (AIID == IRDOSession::IID) return static_cast<IRDOSession*>(this);
  return TComObject<IRDOSession2>::FindInterface(AIID);
}

// A session keeps at most one explicit transaction. It is the outer one when nothing else is
// running, so saves made meanwhile become savepoints inside it. Database() raises when the session
// is not logged on.
void TSession::BeginTransaction() {
  if (fTransaction) throw EOutlookError(QStringLiteral("A transaction is open already"));
  fTransaction = std::make_unique<TStoreDatabase::TTransaction>(fContext->Database());
}

void TSession::CommitTransaction() {
  if (!fTransaction) throw EOutlookError(QStringLiteral("No transaction is open"));
  // The transaction ends whether the commit succeeds or not.
  std::unique_ptr<TStoreDatabase::TTransaction> transaction = std::move(fTransaction);
  // If COMMIT raises, the moved transaction is destroyed on leaving and rolls back.
  transaction->Commit();
}

// Destroying the uncommitted transaction rolls it back. Unlike commit, this does nothing and
// raises nothing when none is open.
void TSession::RollbackTransaction() {
  fTransaction.reset();
}

// The new database is opened before anything is assigned. A failing open therefore leaves the
// previous Db and Faults in place, though the transaction is already gone. Fault counts restart
// with each open.
void TSession::Open(const QString& APath) {
  fTransaction.reset();
  TStoreFaults faults = TStoreFaults::FromEnvironment();
  auto database = std::make_unique<TStoreDatabase>(APath);
  fContext->Db = std::move(database);
  fContext->Faults = std::move(faults);
  fLogon = MakeCom<TLogon>(APath);
}

// Only the profile name is used; ProfilePath raises for a bare name that is not allowed.
void TSession::Logon(const QString& AProfileName, const QString&, bool, bool, qintptr, bool) {
  Open(ProfilePath(AProfileName));
}

void TSession::Logoff() {
  fTransaction.reset();
  // Afterwards every object sharing the context raises from Database() until the next open.
  fContext->Db.reset();
  fLogon.reset();
}

bool TSession::LoggedOn() {
  return fContext->Db != nullptr;
}

QString TSession::ProfileName() {
  return fContext->Db ? fContext->Db->Path() : QString();
}

// The logon object carries only the profile path. Another session passes it to SetMAPIOBJECT to
// open the same file with its own connection.
IInterfacePtr TSession::MAPIOBJECT() {
  if (!fLogon) throw EOutlookError(QStringLiteral("The Outlook session is not logged on"));
  return IInterfacePtr(fLogon.get());
}

void TSession::SetMAPIOBJECT(IInterface* AObject) {
  // A null object logs off. Any other object must answer ICalveroLogon.
  if (!AObject) {
    Logoff();
    return;
  }
  auto logon = QueryAs<ICalveroLogon>(AObject);
  if (!logon) throw EOutlookError(QStringLiteral("The object is not a logon of this library"));
  Open(logon->ProfilePath());
}

// Each call returns a new collection, which reads the list of stores when it is made.
IRDOStoresPtr TSession::Stores() {
  return MakeCom<TStores>(fContext);
}

IRDOStorePtr TSession::GetStoreFromID(const QString& AStoreID) {
  auto store = LoadStoreByEntryID(fContext->Database(), AStoreID);
  if (!store) throw EOutlookError(QStringLiteral("Unknown store id \"%1\"").arg(AStoreID));
  return MakeStoreObject(fContext, *store);
}

IRDOFolderPtr TSession::GetFolderFromID(const QString& AEntryID, const QString& AStoreID) {
  // With a store id the look-up goes through that store, which also rejects a folder of another
  // store.
  if (!AStoreID.isEmpty()) return GetStoreFromID(AStoreID)->GetFolderFromID(AEntryID);
  auto folder = LoadFolderByEntryID(fContext->Database(), AEntryID);
  if (!folder) throw EOutlookError(QStringLiteral("Unknown folder id \"%1\"").arg(AEntryID));
  return MakeFolderObject(fContext, *folder);
}

IRDOMailPtr TSession::GetMessageFromID(const QString& AEntryID, const QString& AStoreID) {
  // As with folders, a given store id routes through that store's check. Without one, an item of
  // any store is found.
  if (!AStoreID.isEmpty()) return GetStoreFromID(AStoreID)->GetMessageFromID(AEntryID);
  auto item = FindItemObject(fContext, AEntryID);
  if (!item) throw EOutlookError(QStringLiteral("Unknown item id \"%1\"").arg(AEntryID));
  return item;
}

IRDOFolderPtr TSession::GetDefaultFolder(int AKind) {
  return MakeStoreObject(fContext, LoadDefaultStore(fContext->Database()))->GetDefaultFolder(AKind);
}

IRDOTimezonesPtr TSession::Timezones() {
  return MakeCom<TTimezones>();
}

// ---- TStores

TStores::TStores(TContextPtr AContext) : fContext(std::move(AContext)) {
  // The list is read once. Stores created later by others are not seen, but AddStore on this
  // object appends its own.
  fStores = LoadStores(fContext->Database());
}

int TStores::Count() {
  return fStores.size();
}

IRDOStorePtr TStores::Item(int AIndex) {
  // The index is 1-based: with 3 stores, Item(3) is fStores[2], and 0 or 4 raise.
  if (AIndex < 1 || AIndex > fStores.size()) {
    throw EOutlookError(QStringLiteral("Store index %1 out of range").arg(AIndex));
  }
  return MakeStoreObject(fContext, fStores[AIndex - 1]);
}

IRDOStorePtr TStores::DefaultStore() {
  return MakeStoreObject(fContext, LoadDefaultStore(fContext->Database()));
}

IRDOStorePtr TStores::UnwrapStore(IRDOStore* AStore) {
  if (!AStore) throw EOutlookError(QStringLiteral("No store given"));
  // The store is read again by its entry id, so the result belongs to this session even when
  // AStore came from elsewhere.
  auto store = LoadStoreByEntryID(fContext->Database(), AStore->EntryID());
  if (!store) throw EOutlookError(QStringLiteral("Unknown store id \"%1\"").arg(AStore->EntryID()));
  return MakeStoreObject(fContext, *store);
}

IRDOStorePtr TStores::AddStore(const QString& AName) {
  // The name is trimmed before it is checked and stored: "  Archive " becomes "Archive", and a
  // blank name is refused.
  if (AName.trimmed().isEmpty()) throw EOutlookError(QStringLiteral("A store needs a name"));
  const TStoreData store = CreateStore(fContext->Database(), AName.trimmed(), false);
  fStores.append(store);
  return MakeStoreObject(fContext, store);
}

// ---- TStore

TStore::TStore(TContextPtr AContext, const TStoreData& AData)
    : fContext(std::move(AContext)), fData(AData) {}

IRDOFolderPtr TStore::IPMRootFolder() {
  return MakeFolderObject(fContext, LoadRootFolder(fContext->Database(), fData.Id));
}

IRDOFolderPtr TStore::GetDefaultFolder(int AKind) {
  auto folder = LoadDefaultFolder(fContext->Database(), fData.Id, AKind);
  if (!folder)
    throw EOutlookError(QStringLiteral("The store has no default folder of kind %1").arg(AKind));
  return MakeFolderObject(fContext, *folder);
}

IRDOFolderPtr TStore::GetFolderFromID(const QString& AEntryID) {
  auto folder = LoadFolderByEntryID(fContext->Database(), AEntryID);
  // A folder of another store gets the same error as an unknown id.
  if (!folder || folder->StoreId != fData.Id) {
    throw EOutlookError(QStringLiteral("Unknown folder id \"%1\"").arg(AEntryID));
  }
  return MakeFolderObject(fContext, *folder);
}

IRDOMailPtr TStore::GetMessageFromID(const QString& AEntryID) {
  auto item = FindItemObject(fContext, AEntryID);
  // The item is looked up (and counted against its look-up limit) first. Only then is it rejected
  // unless the upper-cased id begins with this store's entry id as stored.
  if (!item || !AEntryID.toUpper().startsWith(fData.EntryID)) {
    throw EOutlookError(QStringLiteral("Unknown item id \"%1\"").arg(AEntryID));
  }
  return item;
}

IRDOStorePtr MakeStoreObject(const TContextPtr& AContext, const TStoreData& AData) {
  return MakeCom<TStore>(AContext, AData);
}

IRDOMailPtr FindItemObject(const TContextPtr& AContext, const QString& AEntryID) {
  // An empty id gives null without a query.
  if (AEntryID.isEmpty()) return {};
  TStoreDatabase& database = AContext->Database();
  auto item = LoadItemByEntryID(database, AEntryID);
  if (!item) return {};
  // When CountLookup refuses the look-up, the item is reported as not found.
  if (!CountLookup(database, *item)) return {};
  return MakeItemObject(AContext, std::move(*item));
}

// ---- Time zones

const QStringList& TTimezones::Names() {
  // The list is built on first use and cached. IANA ids without a Windows id are dropped, and
  // several ids that map to one Windows name are kept once after sorting. The index order stays
  // stable.
  if (fNames.isEmpty()) {
    QStringList names;
    for (const QByteArray& iana : QTimeZone::availableTimeZoneIds()) {
      const QByteArray windows = QTimeZone::ianaIdToWindowsId(iana);
      if (!windows.isEmpty()) names.append(QString::fromUtf8(windows));
    }
    names.append(QStringLiteral("UTC"));
    names.sort();
    names.removeDuplicates();
    fNames = names;
  }
  return fNames;
}

int TTimezones::Count() {
  return Names().size();
}

IRDOTimezonePtr TTimezones::Item(int AIndex) {
  if (AIndex < 1 || AIndex > Names().size()) {
    throw EOutlookError(QStringLiteral("Time zone index %1 out of range").arg(AIndex));
  }
  return ItemByName(Names()[AIndex - 1]);
}

IRDOTimezonePtr TTimezones::ItemByName(const QString& AName) {
  const QTimeZone zone = ZoneOfWindowsName(AName);
  // A name that gives no valid zone yields null rather than an error.
  if (!zone.isValid()) return {};
  // A zone found by another of its names is the zone of its listed key name.
  return MakeCom<TTimezone>(ListedWindowsName(AName), zone);
}

IRDOTimezonePtr TTimezones::CurrentTimeZone() {
  return MakeCom<TTimezone>(CurrentWindowsZoneName(), LocalZone());
}

TDateTime TTimezone::UtcToLocalTime(TDateTime AUtc) {
  return UtcToZone(AUtc, fZone);
}

TDateTime TTimezone::LocalTimeToUtc(TDateTime ALocal) {
  return ZoneToUtc(ALocal, fZone);
}
