#pragma once

#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QSessionManager;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class TShowRequestListener;
class TStatusBar;
class TSynchManager;

// The client's main window: a small fixed window with the three tool buttons,
// the rows of the connections, a status bar, the notification-area icon with
// its menu and the one-minute timer of the automatic runs. Closing or
// minimising it only hides it while a notification area exists; without one
// it stays visible and closing it ends the program. Exit in the icon's menu,
// the end of the desktop session and a server that requires a newer client
// end the program whether the window is shown or not; a run or a removal in
// progress refuses Exit and holds the end of the session.
class TFormMainCalvero : public QWidget {
  Q_OBJECT
 public:
  explicit TFormMainCalvero(TSynchManager& AManager);
  ~TFormMainCalvero() override;

  bool IsShutdownRequested() const { return ShutdownRequested; }
  // Shows the window, raises it and gives it the focus.
  void ShowWindow();
  // The session asks whether it may end: true when no run is going on;
  // otherwise the window is shown and the program ends after the run.
  bool QueryEndSession();
  // Ends the program (after a run that held the end of the session).
  void EndSession();
  // Runs the program's event loop until the program ends; returns its result.
  int Exec();
  // Ends the program from whatever state it is in: every event loop ends,
  // also that of a dialog still open (the wizard, the settings).
  void EndProgram();
  // The reason shown while a run holds the end of the session (empty: none).
  void SetBlockReason(const QString& AReason);
  bool HasTrayIcon() const;

  // Show request of a second copy or the launcher.
  void ShowRequest();
  // The launcher asks the program to end before it installs an update: it
  // ends as at the end of the session, after a run that is going on; the
  // request is withdrawn when the launcher gives up waiting.
  void EndRequest();
  void EndRequestWithdrawn();
  // The notification-area icon was clicked (left button).
  void TrayIconClicked();

  QToolButton* BtnSynch = nullptr;
  QToolButton* BtnAddTeam = nullptr;
  QToolButton* BtnSettings = nullptr;
  QWidget* PanelTeamList = nullptr;
  QScrollArea* ScrollBoxTeamList = nullptr;
  TStatusBar* StatusBar = nullptr;
  QMenu* PopupMenuTray = nullptr;
  QAction* MnuSynch = nullptr;
  QAction* MnuSettings = nullptr;
  QAction* MnuExit = nullptr;
  QTimer* SynchTimer = nullptr;
  QSystemTrayIcon* TrayIcon = nullptr;

  void BtnSynchClick();
  void BtnAddTeamClick();
  void BtnSettingsClick();
  void MnuSynchClick();
  void MnuSettingsClick();
  void MnuExitClick();
  void SynchTimerTimer();

 signals:
  // The program ends (Exit from the menu, end of session, closing without a
  // notification area, a newer client required).
  void ExitRequested();

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  void FormCreate();
  void HideToTray();
  void CommitDataRequest(QSessionManager& ASession);

  TSynchManager& fManager;
  TShowRequestListener* fShowListener = nullptr;
  bool ShutdownRequested = false;
  bool fInEventLoop = false;
};
