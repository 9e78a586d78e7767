#pragma once

#include <QFrame>

#include "RunTexts.h"

class QLabel;
class QMenu;
class QProgressBar;
class QAction;

// One connection's row in the main window: the folder-type picture, the
// Outlook folder (and, while the mouse is over the row, its store), the
// direction, the team (and its server), a progress bar with the phase title
// during a run and the result afterwards, and a context menu with the actions
// on the connection. Created, filled and destroyed by the manager.
class TTeamFrame : public QFrame {
  Q_OBJECT
 public:
  // The row places itself into AOwner (the rows panel) at 1,1.
  explicit TTeamFrame(QWidget* AOwner);

  // Index := AIndex; name "TF" + index; left 1, top AIndex * 27.
  void SetIndex(int AIndex);
  int GetIndex() const { return Index; }
  void SetConfigID(const QString& AConfigID) { ConfigID = AConfigID; }
  QString GetConfigID() const { return ConfigID; }
  void SetServerType(int AServerType);
  void SetFolderType(int AFolderType);
  void SetSynchType(int ASynchType);
  void SetFolderName(const QString& AFolderName);
  void SetTeamName(const QString& ATeamName);
  void SetStoreName(const QString& AStoreName);
  void SetTeamServer(const QString& ATeamServer);
  void SetProgressText(const QString& AText);
  void SetProgress(int AProgress);
  void SetResults(int AOLAdded, int AOLChanged, int AOLDeleted, int AOLDuplicated, int AVDAdded,
                  int AVDChanged, int AVDDeleted);
  // The same with the writes that failed (a line of their own in the tool tip).
  void SetResults(const TSynchResults& AResults);
  void SetError(const QString& AErrorMessage);

  // The controls, for the manager's tests and the screenshots.
  QLabel* ImageCalendar = nullptr;
  QLabel* ImageContact = nullptr;
  QLabel* ImageTask = nullptr;
  QLabel* LabelStoreName = nullptr;
  QLabel* LabelFolderName = nullptr;
  QLabel* ImageMode1 = nullptr;
  QLabel* ImageMode4 = nullptr;
  QLabel* LabelTeamServer = nullptr;
  QLabel* LabelTeamName = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* ProgressText = nullptr;
  QLabel* TextResult = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* MnuSync = nullptr;
  QAction* MnuSyncDry = nullptr;
  QAction* MnuEnterTeam = nullptr;
  QAction* MnuEdit = nullptr;
  QAction* MnuRemove = nullptr;

 protected:
  void enterEvent(QEnterEvent* AEvent) override;
  void leaveEvent(QEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

 private:
  void MnuSyncClick();
  void MnuSyncDryClick();
  void MnuEnterTeamClick();
  void MnuEditClick();
  void MnuRemoveClick();
  void SetHover(bool AHover);
  void DrawPictures();

  int Index = 0;
  QString ConfigID;
};
