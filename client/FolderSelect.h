#pragma once

#include <QDialog>

#include "FolderPicker.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The folder picker window of the Outlook session: every store with its
// folders, each with the picture of its item kind; only folders of the asked
// kind can be chosen.
class TFormSelectFolder : public QDialog {
  Q_OBJECT
 public:
  // AFolderType: 1 calendar, 2 contacts, 3 tasks; negative: any kind.
  TFormSelectFolder(QWidget* AOwner, const QList<TFolderTreeEntry>& AFolders,
                    const QString& AInitialEntryID, const QString& ACaption, int AFolderType);

  // The chosen folder's tree entry, or nullptr.
  const TFolderTreeEntry* Selected() const;
  // The tree item of a folder, or nullptr.
  QTreeWidgetItem* ItemOf(const QString& AEntryID) const;

  QTreeWidget* TreeFolders = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;

 private:
  void UpdateButtons();

  QList<TFolderTreeEntry> fFolders;
};

// Installs the folder picker window behind PickFolder (for the program with windows).
void InstallFolderPicker();
