/*
 * Shows a flat, depth-ordered folder list as a tree grouped by store, lets the user choose one
 * folder of a wanted kind, and installs that dialog as the program's folder picker. Every folder
 * row stores its index into the copied list, so Selected and ItemOf map rows back to entries. OK
 * is enabled only while such a row is selected.
 */
#include "FolderSelect.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Artwork.h"
#include "Settings.h"

namespace {

// Holds the row's index into fFolders; store rows have none, so Selected treats them as no choice.
constexpr int RoleIndex = Qt::UserRole + 1;

// Item types 1, 2 and 3 have their own pictures; any other type gives an empty name, and the row
// gets the style's folder icon.
QString KindPicture(int AItemType) {
  switch (AItemType) {
    case 1:
      return QStringLiteral("calendar");
    case 2:
      return QStringLiteral("contact");
    case 3:
      return QStringLiteral("task");
  }
  return QString();
}

}  // namespace

TFormSelectFolder::TFormSelectFolder(QWidget* AOwner, const QList<TFolderTreeEntry>& AFolders,
                                     const QString& AInitialEntryID, const QString& ACaption,
                                     int AFolderType)
    : QDialog(AOwner), fFolders(AFolders) {
  setObjectName(QStringLiteral("FormSelectFolder"));
  setWindowTitle(ACaption);
  resize(360, 420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);

  TreeFolders = new QTreeWidget(this);
  TreeFolders->setObjectName(QStringLiteral("TreeFolders"));
  TreeFolders->setHeaderHidden(true);
  TreeFolders->setColumnCount(1);
  TreeFolders->setIconSize(QSize(16, 16));
  TreeFolders->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(TreeFolders, 1);

  // The disabled text colour greys out the folders that cannot be chosen.
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  QHash<QString, QTreeWidgetItem*> stores;
  QList<QTreeWidgetItem*> parents;  // by depth, of the current store
  QTreeWidgetItem* initial = nullptr;
  for (int i = 0; i < fFolders.size(); ++i) {
    const TFolderTreeEntry& f = fFolders[i];
    // A reference into the hash: creating the store row fills the slot, so later folders of the
    // same store reuse it.
    QTreeWidgetItem*& store = stores[f.StoreID];
    if (!store) {
      store = new QTreeWidgetItem(TreeFolders, {f.StoreName});
      store->setIcon(0, ArtIcon(QStringLiteral("calvero")));
      store->setFlags(Qt::ItemIsEnabled);
      store->setExpanded(true);
      // A new store starts with no parents, so depths never reach into the previous store's
      // folders.
      parents.clear();
    }
    // Cutting parents to Depth leaves the latest folder one level up at Depth - 1. After A (depth
    // 0) and B (depth 1), a folder of depth 2 goes under B. A gap in depth leaves a null entry,
    // and the folder falls back to the store row.
    parents.resize(f.Depth);
    QTreeWidgetItem* parent = f.Depth > 0 && parents.size() >= f.Depth && parents[f.Depth - 1]
                                  ? parents[f.Depth - 1]
                                  : store;
    auto* item = new QTreeWidgetItem(parent, {f.Name});
    item->setData(0, RoleIndex, i);
    const QString picture = KindPicture(f.DefaultItemType);
    item->setIcon(0,
                  picture.isEmpty() ? style()->standardIcon(QStyle::SP_DirIcon) : ArtIcon(picture));
    // A negative AFolderType makes every folder choosable.
    const bool choosable = AFolderType < 0 || f.DefaultItemType == AFolderType;
    if (choosable) {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    } else {
      item->setFlags(Qt::ItemIsEnabled);
      item->setForeground(0, grey);
    }
    parents.append(item);
    if (!AInitialEntryID.isEmpty() && f.EntryID == AInitialEntryID) initial = item;
  }
  TreeFolders->expandAll();
  // The initial folder is preselected only when it can be chosen.
  if (initial && (initial->flags() & Qt::ItemIsSelectable)) {
    TreeFolders->setCurrentItem(initial);
    TreeFolders->scrollToItem(initial);
  }

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  ButtonOk = new QPushButton(QStringLiteral("OK"), this);
  ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
  ButtonOk->setDefault(true);
  ButtonCancel =
      new QPushButton(GetLangText(QStringLiteral("Cancel"), QStringLiteral("Abbrechen")), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  buttons->addWidget(ButtonOk);
  buttons->addWidget(ButtonCancel);
  layout->addLayout(buttons);
  // OK, like a double click, accepts only with a folder row selected; double-clicking a store row
  // or a greyed row does nothing.
  connect(ButtonOk, &QPushButton::clicked, this, [this] {
    if (Selected()) accept();
  });
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(TreeFolders, &QTreeWidget::itemSelectionChanged, this, &TFormSelectFolder::UpdateButtons);
  connect(TreeFolders, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
    if (Selected()) accept();
  });
  UpdateButtons();
}

// The pointer points into fFolders and stays valid only while the dialog lives.
const TFolderTreeEntry* TFormSelectFolder::Selected() const {
  const QList<QTreeWidgetItem*> items = TreeFolders->selectedItems();
  if (items.isEmpty()) return nullptr;
  const QVariant index = items.first()->data(0, RoleIndex);
  if (!index.isValid()) return nullptr;
  return &fFolders[index.toInt()];
}

// Linear search over every row; gives nullptr when no folder has that entry ID.
QTreeWidgetItem* TFormSelectFolder::ItemOf(const QString& AEntryID) const {
  for (QTreeWidgetItemIterator it(TreeFolders); *it; ++it) {
    const QVariant index = (*it)->data(0, RoleIndex);
    if (index.isValid() && fFolders[index.toInt()].EntryID == AEntryID) return *it;
  }
  return nullptr;
}

void TFormSelectFolder::UpdateButtons() {
  ButtonOk->setEnabled(Selected() != nullptr);
}

// Each call reads the folder tree from the session again and opens the dialog over the active
// window. A cancel or no choice gives an empty pointer; otherwise the folder is fetched by its
// entry and store IDs.
void InstallFolderPicker() {
  SetFolderPicker([](IRDOSession* ASession, IRDOFolder* AInitialFolder, const QString& ACaption,
                     int AFolderType) -> IRDOFolderPtr {
    const QList<TFolderTreeEntry> folders = FolderTree(ASession);
    TFormSelectFolder form(QApplication::activeWindow(), folders,
                           AInitialFolder ? AInitialFolder->EntryID() : QString(), ACaption,
                           AFolderType);
    if (form.exec() != QDialog::Accepted) return {};
    const TFolderTreeEntry* chosen = form.Selected();
    if (!chosen) return {};
    return ASession->GetFolderFromID(chosen->EntryID, chosen->StoreID);
  });
}
