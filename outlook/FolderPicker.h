#pragma once

// The folder picker of the Outlook session and the folder tree it shows. The
// picker itself is a dialog, so the program that has windows installs it; code
// without widgets only calls PickFolder.

#include <QList>
#include <QString>

#include <functional>

#include "Redemption.h"

// One folder of the tree, in the order a picker shows it (stores in their order,
// each folder followed by its subfolders).
struct TFolderTreeEntry {
  QString StoreID;
  QString StoreName;
  QString EntryID;
  QString Name;
  QString Path;   // names from the store's root, separated by "/"
  int Depth = 0;  // 0 for the top folders of a store
  int DefaultItemType = 0;
};

// Every folder of every store of the session.
QList<TFolderTreeEntry> FolderTree(IRDOSession* ASession);

// Shows the folders of AFolderType (any type for a negative value) with
// AInitialFolder (may be null) selected; returns the chosen folder or null.
using TFolderPickerFunc = std::function<IRDOFolderPtr(
    IRDOSession* ASession, IRDOFolder* AInitialFolder, const QString& ACaption, int AFolderType)>;

// Installs the picker and returns the previous one (an empty one: no picker).
TFolderPickerFunc SetFolderPicker(TFolderPickerFunc APicker);

// The session's folder picker: null when no picker is installed or nothing was chosen.
IRDOFolderPtr PickFolder(IRDOSession* ASession, IRDOFolder* AInitialFolder, const QString& ACaption,
                         int AFolderType);
