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

  TItemData& Data() { return fData; }
  const TContextPtr& Context() const { return fContext; }

  QString EntryID() override { return fData.EntryID; }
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
    return fData.LastMod ? UtcToLocal(MSecsToUtcDateTime(fData.LastMod)) : 0;
  }
  TDateTime CreationTime() override {
    return fData.Created ? UtcToLocal(MSecsToUtcDateTime(fData.Created)) : 0;
  }
  QString Subject() override { return fData.Subject; }
  void SetSubject(const QString& AValue) override { fData.Subject = AValue; }
  QString Body() override { return fData.Body; }
  void SetBody(const QString& AValue) override { fData.Body = AValue; }
  QString Categories() override { return fData.Categories; }
  void SetCategories(const QString& AValue) override { fData.Categories = AValue; }
  int Sensitivity() override { return fData.Sensitivity; }
  void SetSensitivity(int AValue) override {
    if (AValue < 0 || AValue > 3)
      throw EOutlookError(QStringLiteral("Invalid sensitivity %1").arg(AValue));
    fData.Sensitivity = AValue;
  }
  int Importance() override { return fData.Importance; }
  void SetImportance(int AValue) override {
    if (AValue < 0 || AValue > 2)
      throw EOutlookError(QStringLiteral("Invalid importance %1").arg(AValue));
    fData.Importance = AValue;
  }
  int FlagStatus() override { return fData.FlagStatus; }
  void SetFlagStatus(int AValue) override { fData.FlagStatus = AValue; }

  IRDOFolderPtr Parent() override {
    TStoreDatabase& database = fContext->Database();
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
    TItemData data = fData.Clone();
    BeforeSave(data);
    const auto fault = fContext->Faults.Count(TStoreFaults::foSave, data.Subject);
    if (fault == TStoreFaults::fmBefore) fContext->Faults.Raise(TStoreFaults::foSave);
    SaveItem(fContext->Database(), data);
    fData = std::move(data);
    AfterSave();
    if (fault == TStoreFaults::fmAfter) fContext->Faults.Raise(TStoreFaults::foSave);
  }
  void Delete(int AFlags) override {
    if (AFlags != dfRemove && AFlags != dfMoveToDeletedItems) {
      throw EOutlookError(QStringLiteral("Invalid delete flags %1").arg(AFlags));
    }
    const auto fault = fContext->Faults.Count(TStoreFaults::foDelete, fData.Subject);
    if (fault == TStoreFaults::fmBefore) fContext->Faults.Raise(TStoreFaults::foDelete);
    DeleteItem(fContext->Database(), fData, AFlags);
    if (fault == TStoreFaults::fmAfter) fContext->Faults.Raise(TStoreFaults::foDelete);
  }
  QVariant Fields(const QVariant& ANameOrTag) override {
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeySubject) return fData.Subject;
    if (key == KeyBody) return fData.Body;
    QVariant special;
    if (SpecialField(key, special)) return special;
    return fData.Props.value(FieldPrefix + key);
  }
  QStringList FieldNames() override {
    QStringList names;
    for (auto it = fData.Props.cbegin(); it != fData.Props.cend(); ++it)
      if (it.key().startsWith(FieldPrefix))
        names << MapiSchemaNamespace + it.key().mid(FieldPrefix.size());
    return names;
  }
  void SetFields(const QVariant& ANameOrTag, const QVariant& AValue) override {
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeySubject) {
      fData.Subject = AValue.toString();
    } else if (key == KeyBody) {
      fData.Body = AValue.toString();
    } else if (!SetSpecialField(key, AValue)) {
      if (AValue.isValid()) {
        fData.Props.insert(FieldPrefix + key, AValue);
      } else {
        fData.Props.remove(FieldPrefix + key);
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

  // Helpers for values kept in the item's properties.
  QString TextProp(const char* AName) const {
    return fData.Props.value(QLatin1String(AName)).toString();
  }
  void SetTextProp(const char* AName, const QString& AValue) {
    if (AValue.isEmpty()) {
      fData.Props.remove(QLatin1String(AName));
    } else {
      fData.Props.insert(QLatin1String(AName), AValue);
    }
  }
  int IntProp(const char* AName, int ADefault = 0) const {
    const QVariant v = fData.Props.value(QLatin1String(AName));
    return v.isValid() ? static_cast<int>(v.toDouble()) : ADefault;
  }
  void SetIntProp(const char* AName, int AValue) {
    fData.Props.insert(QLatin1String(AName), AValue);
  }
  TDateTime DateProp(const char* AName) const {
    const QVariant v = fData.Props.value(QLatin1String(AName));
    return v.isValid() ? v.toDouble() : NoDateValue;
  }
  void SetDateProp(const char* AName, TDateTime AValue) {
    if (IsNoDate(AValue)) {
      fData.Props.remove(QLatin1String(AName));
    } else {
      fData.Props.insert(QLatin1String(AName), AValue);
    }
  }

  TContextPtr fContext;
  TItemData fData;
};
