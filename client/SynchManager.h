#pragma once

#include <QHash>
#include <QPointer>

#include "SynchManagerCore.h"

class QAbstractButton;
class QScrollArea;
class TFormMainCalvero;
class TStatusBar;
class TTeamFrame;

// Questions are task dialogs with command links rather than plain message
// dialogs (set by the main window when it is created).
inline bool UseTaskDialogs = false;

// The client's synchronisation manager: the windowless core plus the rows of
// the main window, its buttons and status bar, and the add, edit and remove
// dialogs. One instance per process, reached through GetSynchManager.
class TSynchManager : public TSynchManagerCore {
  Q_OBJECT
 public:
  // Reads the connection files; the Outlook logon is LogOnOutlook's.
  TSynchManager();
  ~TSynchManager() override;

  void RegisterMainForm(TFormMainCalvero* AForm);
  void RegisterTeamPanel(QScrollArea* APanel);
  void RegisterButtons(QAbstractButton* ABtnSynchronize, QAbstractButton* ABtnAddTeam,
                       QAbstractButton* ABtnSettings);
  void RegisterStatusBar(TStatusBar* AStatusBar);

  // ISynchManager
  void EditFolder(const QString& AConfigID) override;
  void RemoveFolder(const QString& AConfigID) override;
  void Show() override;
  void UpdateStatusBar() override;
  // No automatic run starts while a dialog of the manager is open.
  void OnTimer() override;

  // Stores the wizard's data in the connection of its identifier, or in a new
  // connection when the identifier is empty; saves its file and shows its row.
  TSynchFolder* StoreFolder(const TSynchFolder& AData);
  // The row of a connection, or nullptr.
  TTeamFrame* Frame(const QString& AConfigID) const;
  // A shutdown-block reason is registered (a run is going on).
  bool BlockReasonCreated() const { return fBlockReasonCreated; }
  static QString BlockReasonText();

 signals:
  // The program must end now (the server demanded a newer client).
  void TerminateRequested();

 protected:
  void ShowProgressTitle(int AIndex, const QString& ATitle) override;
  void ShowProgress(int AIndex, int AProgress) override;
  void ShowResults(int AIndex, const TSynchResults& AResults) override;
  void ShowError(int AIndex, const QString& AError) override;
  void ShowFolderName(int AIndex, const QString& AName) override;
  void ShowStoreName(int AIndex, const QString& AName) override;
  void ShowTeamServer(int AIndex, const QString& AServer) override;
  void ShowTeamName(int AIndex, const QString& AName) override;
  void SetButtonsEnabled(bool AEnabled) override;
  void RunStateChanged(bool ARunning) override;
  void UpdateRequired() override;

  // What to do with the items of a connection being removed: mrYes deletes
  // them, mrNo keeps them, mrCancel keeps the connection.
  virtual int AskRemoveItems(int AFolderType);

 private:
  TTeamFrame* FrameAt(int AIndex) const;
  void RepaintMainForm();
  // Deletes the items that the connection's state list records, off the GUI
  // thread; returns an error text, empty on success.
  QString RemoveItems(const TSynchFolder& AFolder);
  void AfterRun();

  QPointer<TFormMainCalvero> fMainForm;
  QPointer<QScrollArea> fMainPanel;
  QPointer<QAbstractButton> fBtnSynchronize, fBtnAddTeam, fBtnSettings;
  QPointer<TStatusBar> fStatusBar;
  QHash<QString, QPointer<TTeamFrame>> fFrames;
  bool fBlockReasonCreated = false;
  bool fInDialog = false;
};

// The program's one manager; nullptr before it is created and after it ended.
TSynchManager* GetSynchManager();

// A default beep (the answer to a command that cannot run now).
void DefaultBeep();
