#pragma once

// The objects of the embedded store behind the interfaces of Redemption.h.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>

#include "ComObject.h"
#include "ItemData.h"
#include "ItemRepository.h"
#include "Redemption.h"
#include "SessionContext.h"
#include "StoreRecords.h"

class TLogon : public TComObject<ICalveroLogon> {
 public:
  explicit TLogon(const QString& APath) : fPath(APath) {}
  QString ProfilePath() override { return fPath; }

 private:
  QString fPath;
};

class TSession : public TComObject<IRDOSession2> {
 public:
  TSession();
  ~TSession() override;
  void Logon(const QString& AProfileName, const QString& APassword, bool AShowDialog,
             bool ANewSession, qintptr AParentWindowHandle, bool ANoMail) override;
  void Logoff() override;
  bool LoggedOn() override;
  QString ProfileName() override;
  IInterfacePtr MAPIOBJECT() override;
  void SetMAPIOBJECT(IInterface* AObject) override;
  IRDOStoresPtr Stores() override;
  IRDOStorePtr GetStoreFromID(const QString& AStoreID) override;
  IRDOFolderPtr GetFolderFromID(const QString& AEntryID, const QString& AStoreID) override;
  IRDOMailPtr GetMessageFromID(const QString& AEntryID, const QString& AStoreID) override;
  IRDOFolderPtr GetDefaultFolder(int AKind) override;
  IRDOTimezonesPtr Timezones() override;
  void BeginTransaction() override;
  void CommitTransaction() override;
  void RollbackTransaction() override;

 protected:
  void* FindInterface(const TGUID& AIID) override;

 private:
  void Open(const QString& APath);
  TContextPtr fContext;
  std::unique_ptr<TStoreDatabase::TTransaction> fTransaction;
  TComPtr<TLogon> fLogon;
};

class TStores : public TComObject<IRDOStores> {
 public:
  explicit TStores(TContextPtr AContext);
  int Count() override;
  IRDOStorePtr Item(int AIndex) override;
  IRDOStorePtr DefaultStore() override;
  IRDOStorePtr UnwrapStore(IRDOStore* AStore) override;
  IRDOStorePtr AddStore(const QString& AName) override;

 private:
  TContextPtr fContext;
  QList<TStoreData> fStores;
};

class TStore : public TComObject<IRDOStore> {
 public:
  TStore(TContextPtr AContext, const TStoreData& AData);
  QString EntryID() override { return fData.EntryID; }
  QString Name() override { return fData.Name; }
  int StoreKind() override { return fData.Kind; }
  IRDOFolderPtr IPMRootFolder() override;
  IRDOFolderPtr GetDefaultFolder(int AKind) override;
  IRDOFolderPtr GetFolderFromID(const QString& AEntryID) override;
  IRDOMailPtr GetMessageFromID(const QString& AEntryID) override;

 private:
  TContextPtr fContext;
  TStoreData fData;
};

class TFolder : public TComObject<IRDOFolder2> {
 public:
  TFolder(TContextPtr AContext, const TFolderData& AData);
  QString EntryID() override { return fData.EntryID; }
  QString StoreID() override;
  QString Name() override { return fData.Name; }
  void SetName(const QString& AName) override;
  IRDOFolderPtr Parent() override;
  IRDOStorePtr Store() override;
  int DefaultItemType() override { return fData.ItemType; }
  IRDOItemsPtr Items() override;
  IRDOFoldersPtr Folders() override;
  QString FolderPath() override;
  int Policies() override;
  void SetPolicies(int APolicies) override;
  int SaveLimit() override;
  void SetSaveLimit(int ALimit) override;
  int LookupLimit() override;
  void SetLookupLimit(int ALimit) override;

 protected:
  void* FindInterface(const TGUID& AIID) override;

 private:
  TFolderData Reload();
  // Applies AChange to the current row of the folder and writes it back.
  template <typename TChange>
  void ChangeFolder(TChange AChange);
  TContextPtr fContext;
  TFolderData fData;
};

class TFolders : public TComObject<IRDOFolders> {
 public:
  TFolders(TContextPtr AContext, const TFolderData& AParent);
  int Count() override { return fFolders.size(); }
  IRDOFolderPtr Item(int AIndex) override;
  IRDOFolderPtr Add(const QString& AName, int ADefaultItemType) override;

 private:
  TContextPtr fContext;
  TFolderData fParent;
  QList<TFolderData> fFolders;
};

class TItems : public TComObject<IRDOItems> {
 public:
  // The items of the ids, or all items of the folder (read when first needed).
  TItems(TContextPtr AContext, const TFolderData& AFolder, std::optional<QList<qint64>> AIds);
  int Count() override { return Ids().size(); }
  IRDOMailPtr Item(int AIndex) override;
  IRDOMailPtr Add(int AType) override;
  IRDOItemsPtr Restrict(const QString& AFilter) override;
  void SetColumns(const QString& AColumns) override;
  QString Columns() override { return fColumns; }

 private:
  const QList<qint64>& Ids();
  TContextPtr fContext;
  TFolderData fFolder;
  std::optional<QList<qint64>> fIds;
  QString fColumns;
  // The columns that items handed out hold: those of the column list, or all
  // once the walk showed that its caller asks for more.
  TItemColumns fItemColumns = icAllColumns;
  // How many items of the walk read their whole row, and that count when the
  // batch was read.
  std::shared_ptr<int> fWholeReads = std::make_shared<int>(0);
  int fWholeReadsBefore = 0;
  // Items are read this many at a time.
  static constexpr qsizetype Batch = 64;
  // The items of the ids from fBatchFrom on that were read and not yet handed out.
  QHash<qint64, TItemData> fBatch;
  qsizetype fBatchFrom = -1;
  // The items that Restrict read for the walk (of the first ids, with the
  // columns of the list), as long as nothing in the store changed since:
  // the store's data version and this session's count of changed rows then.
  std::unique_ptr<TItemRows> fKept;
  qint64 fKeptVersion = 0;
  qint64 fKeptChanges = 0;
  // Whether the items of the ids from fBatchFrom on come from fKept.
  bool fBatchKept = false;
  // The items of the ids from fBatchFrom on: read anew into fBatch, or those
  // of fKept.
  void ReadBatch();
};

class TTimezones : public TComObject<IRDOTimezones> {
 public:
  int Count() override;
  IRDOTimezonePtr Item(int AIndex) override;
  IRDOTimezonePtr ItemByName(const QString& AName) override;
  IRDOTimezonePtr CurrentTimeZone() override;

 private:
  const QStringList& Names();
  QStringList fNames;
};

class TTimezone : public TComObject<IRDOTimezone> {
 public:
  TTimezone(const QString& AName, const QTimeZone& AZone) : fName(AName), fZone(AZone) {}
  QString Name() override { return fName; }
  QString IanaName() override { return QString::fromUtf8(fZone.id()); }
  TDateTime UtcToLocalTime(TDateTime AUtc) override;
  TDateTime LocalTimeToUtc(TDateTime ALocal) override;

 private:
  QString fName;
  QTimeZone fZone;
};

// Objects for stored or new items, by item type.
IRDOMailPtr MakeItemObject(const TContextPtr& AContext, TItemData AData);
IRDOFolderPtr MakeFolderObject(const TContextPtr& AContext, const TFolderData& AData);
IRDOStorePtr MakeStoreObject(const TContextPtr& AContext, const TStoreData& AData);
// An item by entry id, honouring the look-up limit of its folder; null when none.
IRDOMailPtr FindItemObject(const TContextPtr& AContext, const QString& AEntryID);
