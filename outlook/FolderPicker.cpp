#include "FolderPicker.h"

#include <mutex>

namespace {

std::mutex gPickerLock;
TFolderPickerFunc gPicker;

void AddFolders(QList<TFolderTreeEntry>& AList, IRDOStore* AStore, IRDOFolder* AParent,
                const QString& APath, int ADepth) {
  IRDOFoldersPtr folders = AParent->Folders();
  const int count = folders->Count();
  for (int i = 1; i <= count; ++i) {
    IRDOFolderPtr folder = folders->Item(i);
    TFolderTreeEntry entry;
    entry.StoreID = AStore->EntryID();
    entry.StoreName = AStore->Name();
    entry.EntryID = folder->EntryID();
    entry.Name = folder->Name();
    entry.Path = APath.isEmpty() ? entry.Name : APath + QLatin1Char('/') + entry.Name;
    entry.Depth = ADepth;
    entry.DefaultItemType = folder->DefaultItemType();
    AList.append(entry);
    AddFolders(AList, AStore, folder.get(), entry.Path, ADepth + 1);
  }
}

}  // namespace

QList<TFolderTreeEntry> FolderTree(IRDOSession* ASession) {
  QList<TFolderTreeEntry> result;
  IRDOStoresPtr stores = ASession->Stores();
  const int count = stores->Count();
  for (int i = 1; i <= count; ++i) {
    IRDOStorePtr store = stores->Item(i);
    IRDOFolderPtr root = store->IPMRootFolder();
    AddFolders(result, store.get(), root.get(), QString(), 0);
  }
  return result;
}

TFolderPickerFunc SetFolderPicker(TFolderPickerFunc APicker) {
  std::lock_guard lock(gPickerLock);
  std::swap(gPicker, APicker);
  return APicker;
}

IRDOFolderPtr PickFolder(IRDOSession* ASession, IRDOFolder* AInitialFolder, const QString& ACaption,
                         int AFolderType) {
  TFolderPickerFunc picker;
  {
    std::lock_guard lock(gPickerLock);
    picker = gPicker;
  }
  if (!picker || !ASession) return {};
  return picker(ASession, AInitialFolder, ACaption, AFolderType);
}
