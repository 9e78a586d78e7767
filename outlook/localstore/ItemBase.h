/*
 * The template gives every item object its shared IRDOMail behaviour over one TItemData row.
 * Getters go through With, which returns the held data when its Columns bits cover the asked
 * column. Otherwise With calls Data, which reads the whole row through ReadWhole and replaces the
 * held data. Setters always go through Data, so a partly read item is made whole before it
 * changes. Subclasses hook in through BeforeSave, AfterSave and the two special-field methods.
 */
#pragma once

// The part every item object shares (IRDOMail): its data, save and delete,
// and properties by tag or DASL name.

#include "ItemRepository.h"
#include "PropertyKeys.h"
#include "StoreObjects.h"
#include "TimeConv.h"

template <class I>
class TItemBase : public TComObject<I> {
 public:
  TItemBase(TContextPtr AContext, TItemData AData)
      : fContext(std::move(AContext)), fData(std::move(AData)) {}

  // The whole data of the item. An item read with a column list reads the
  // rest of its row first, once.
  TItemData& Data() {
    // Any Columns value other than icAllColumns marks an item read with a column list, and
    // ReadWhole then replaces fData with the loaded row.
    if (fData.Columns != icAllColumns) ReadWhole();
    return fData;
  }
  const TContextPtr& Context() const { return fContext; }

  QString EntryID() override { return With(icEntryID).EntryID; }
  int ItemType() override { return fData.ItemType; }
  QString MessageClass() override {
    switch (fData.ItemType) {
      case olAppointmentItem:
        return QStringLiteral("IPM.Appointment");
      case olContactItem:
        return QStringLiteral("IPM.Contact");
      case olTaskItem:
        return QStringLiteral("IPM.Task");
      default:
        return QStringLiteral("IPM.Note");
    }
  }
  TDateTime LastModificationTime() override {
    const qint64 stamp = With(icLastMod).LastMod;
    // A stamp of 0 means unset and gives the zero TDateTime rather than the converted epoch.
    return stamp ? UtcToLocal(MSecsToUtcDateTime(stamp)) : 0;
  }
  TDateTime CreationTime() override {
    const qint64 stamp = With(icCreated).Created;
    return stamp ? UtcToLocal(MSecsToUtcDateTime(stamp)) : 0;
  }
  QString Subject() override { return With(icSubject).Subject; }
  void SetSubject(const QString& AValue) override { Data().Subject = AValue; }
  QString Body() override { return With(icBody).Body; }
  void SetBody(const QString& AValue) override { Data().Body = AValue; }
  QString Categories() override { return With(icCategories).Categories; }
  void SetCategories(const QString& AValue) override { Data().Categories = AValue; }
  int Sensitivity() override { return With(icSensitivity).Sensitivity; }
  void SetSensitivity(int AValue) override {
    // The range check runs before Data, so a rejected value throws without forcing a whole read;
    // Importance below allows only 0 to 2.
    if (AValue < 0 || AValue > 3)
      throw EOutlookError(QStringLiteral("Invalid sensitivity %1").arg(AValue));
    Data().Sensitivity = AValue;
  }
  int Importance() override { return With(icImportance).Importance; }
  void SetImportance(int AValue) override {
    if (AValue < 0 || AValue > 2)
      throw EOutlookError(QStringLiteral("Invalid importance %1").arg(AValue));
    Data().Importance = AValue;
  }
  int FlagStatus() override { return With(icFlagStatus).FlagStatus; }
  void SetFlagStatus(int AValue) override { Data().FlagStatus = AValue; }

  IRDOFolderPtr Parent() override {
    TStoreDatabase& database = fContext->Database();
    // Uses fData directly, since the placing columns are held by every item; an empty result gives
    // a null folder, where Store throws instead.
    auto folder = PolicyFolder(database, fData);
    if (!folder) return {};
    return MakeFolderObject(fContext, *folder);
  }
  IRDOStorePtr Store() override {
    auto store = LoadStore(fContext->Database(), fData.StoreId);
    if (!store) throw EOutlookError(QStringLiteral("The store of the item no longer exists"));
    return MakeStoreObject(fContext, *store);
  }
  void Save() override {
    // Works on a clone so that a throw from BeforeSave, the fault check or SaveItem leaves fData
    // unchanged; the clone shares no recipient with the held data.
    TItemData data = Data().Clone();
    BeforeSave(data);
    const auto fault = fContext->Faults.Count(TStoreFaults::foSave, data.Subject);
    // A fault before the save writes nothing; one after it comes once the row is stored, adopted
    // and AfterSave has run, so the caller sees an error for a completed save.
    if (fault == TStoreFaults::fmBefore) fContext->Faults.Raise(TStoreFaults::foSave);
    SaveItem(fContext->Database(), data);
    fData = std::move(data);
    AfterSave();
    if (fault == TStoreFaults::fmAfter) fContext->Faults.Raise(TStoreFaults::foSave);
  }
  void Delete(int AFlags) override {
    // Only these two flags pass, and any other throws before the row is read.
    if (AFlags != dfRemove && AFlags != dfMoveToDeletedItems) {
      throw EOutlookError(QStringLiteral("Invalid delete flags %1").arg(AFlags));
    }
    TItemData& data = Data();
    const auto fault = fContext->Faults.Count(TStoreFaults::foDelete, data.Subject);
    if (fault == TStoreFaults::fmBefore) fContext->Faults.Raise(TStoreFaults::foDelete);
    DeleteItem(fContext->Database(), data, AFlags);
    if (fault == TStoreFaults::fmAfter) fContext->Faults.Raise(TStoreFaults::foDelete);
  }
  QVariant Fields(const QVariant& ANameOrTag) override {
    // Subject and Body come from their columns, then the subclass's SpecialField, and only then a
    // property stored under FieldPrefix plus the key; a missing one gives an invalid QVariant.
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeySubject) return Subject();
    if (key == KeyBody) return Body();
    QVariant special;
    if (SpecialField(key, special)) return special;
    return With(icProps).Props.value(FieldPrefix + key);
  }
  QStringList FieldNames() override {
    QStringList names;
    // Only names under FieldPrefix are listed, with MapiSchemaNamespace in place of the prefix, so
    // the unprefixed names of the TextProp helpers never appear.
    const QVariantMap& props = With(icProps).Props.Map();
    for (auto it = props.cbegin(); it != props.cend(); ++it)
      if (it.key().startsWith(FieldPrefix))
        names << MapiSchemaNamespace + it.key().mid(FieldPrefix.size());
    return names;
  }
  void SetFields(const QVariant& ANameOrTag, const QVariant& AValue) override {
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeySubject) {
      Data().Subject = AValue.toString();
    } else if (key == KeyBody) {
      Data().Body = AValue.toString();
    } else if (!SetSpecialField(key, AValue)) {
      // An invalid QVariant deletes the property rather than storing it.
      if (AValue.isValid()) {
        Data().Props.insert(FieldPrefix + key, AValue);
      } else {
        Data().Props.remove(FieldPrefix + key);
      }
    }
  }

 protected:
  void* FindInterface(const TGUID& AIID) override {
    if (AIID == IRDOMail::IID) return static_cast<IRDOMail*>(this);
    return TComObject<I>::FindInterface(AIID);
  }
  // Checks and completes the data to be saved; raises EOutlookError for bad values.
  virtual void BeforeSave(TItemData&) {}
  virtual void AfterSave() {}
  // Properties with a meaning of their own in this kind of item.
  virtual bool SpecialField(const QString&, QVariant&) { return false; }
  virtual bool SetSpecialField(const QString&, const QVariant&) { return false; }

  // The data when it holds the columns, else the whole data.
  const TItemData& With(TItemColumns AColumns) {
    // For example, with Columns = icSubject|icBody, asking icSubject returns fData, while asking
    // icProps calls Data and reads the whole row.
    return (fData.Columns & AColumns) == AColumns ? fData : Data();
  }
  // The data of what places the item (id, folder, series, type), which every item holds.
  const TItemData& Place() const { return fData; }

  // Helpers for values kept in the item's properties.
  QString TextProp(const char* AName) {
    // These helpers use the bare name with no FieldPrefix, unlike Fields and SetFields.
    return With(icProps).Props.value(QLatin1String(AName)).toString();
  }
  void SetTextProp(const char* AName, const QString& AValue) {
    // Empty text removes the property, so TextProp reads empty whether it was cleared or never
    // set.
    if (AValue.isEmpty()) {
      Data().Props.remove(QLatin1String(AName));
    } else {
      Data().Props.insert(QLatin1String(AName), AValue);
    }
  }
  int IntProp(const char* AName, int ADefault = 0) {
    const QVariant v = With(icProps).Props.value(QLatin1String(AName));
    return v.isValid() ? static_cast<int>(v.toDouble()) : ADefault;
  }
  void SetIntProp(const char* AName, int AValue) {
    Data().Props.insert(QLatin1String(AName), AValue);
  }
  TDateTime DateProp(const char* AName) {
    const QVariant v = With(icProps).Props.value(QLatin1String(AName));
    // A missing date reads as NoDateValue, and SetDateProp removes on a no-date value, so the two
    // round-trip.
    return v.isValid() ? v.toDouble() : NoDateValue;
  }
  void SetDateProp(const char* AName, TDateTime AValue) {
    if (IsNoDate(AValue)) {
      Data().Props.remove(QLatin1String(AName));
    } else {
      Data().Props.insert(QLatin1String(AName), AValue);
    }
  }

  TContextPtr fContext;

 private:
  void ReadWhole() {
    auto whole = LoadItem(fContext->Database(), fData.Id);
    // A row gone from the database throws instead of leaving partial data in place.
    if (!whole) throw EOutlookError(QStringLiteral("The item no longer exists"));
    // WholeReads is a counter shared across a collection's walk and is bumped only when one is
    // attached, before fData is replaced.
    if (fData.WholeReads) ++*fData.WholeReads;
    fData = std::move(*whole);
  }

  TItemData fData;
};
