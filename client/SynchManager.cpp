/*
 * Links the synchronization core to the main window: it keeps one TTeamFrame per connection, keyed
 * by ConfigID, lays the rows out in Folders() order, and forwards the core's per-index progress
 * calls to the row at that index. The Register calls hand over the form, the rows panel, the
 * buttons and the status bar, and most uses check these for null. Editing and removing a
 * connection are refused with a beep while any synch thread runs, and fInDialog keeps timer-driven
 * runs from starting while a dialog is open. Removing can delete the connection's Outlook items on
 * a worker thread while a local event loop keeps the window painting.
 */
#include "SynchManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QThread>

#include "AppFolder.h"
#include "CalveroError.h"
#include "ConnectionWizard.h"
#include "Log.h"
#include "Main.h"
#include "RedemptionLoader.h"
#include "Settings.h"
#include "StatusBar.h"
#include "SynchFrame.h"
#include "SynchList.h"
#include "Synchronizer.h"
#include "TaskDialog.h"
#include "UserInterface.h"

namespace {
// The one manager reachable through GetSynchManager: each constructor replaces it, and a
// destructor clears it only if it is still that instance.
TSynchManager* gSynchManager = nullptr;

// The rows' place: one row every 27 pixels, each 32 high.
constexpr int RowPitch = 27;
// With three rows, the content height in Show is (3 - 1) * 27 + 32 + 2 = 88 pixels.
constexpr int RowHeight = 32;
// A date and time in the user's short format; numeric where the system names no locale.
QString ShortDateTime(const QDateTime& AValue) {
  const QLocale locale = QLocale::system();
  // The C locale stands for "no locale named", so a fixed year-month-day pattern is used instead
  // of the locale's short formats.
  if (locale.language() == QLocale::C) return AValue.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return locale.toString(AValue.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(AValue.time(), QLocale::ShortFormat);
}
}  // namespace

// Null before any manager exists or after the registered one is destroyed; the row menu handlers
// check for that.
TSynchManager* GetSynchManager() {
  return gSynchManager;
}

void DefaultBeep() {
  QApplication::beep();
}

TSynchManager::TSynchManager() {
  gSynchManager = this;
}

TSynchManager::~TSynchManager() {
  if (gSynchManager == this) gSynchManager = nullptr;
}

QString TSynchManager::BlockReasonText() {
  return GetLangText(QStringLiteral("Synchronization in progress, please wait..."),
                     QStringLiteral("Synchronisation läuft, bitte warten..."));
}

void TSynchManager::RegisterMainForm(TFormMainCalvero* AForm) {
  fMainForm = AForm;
}

void TSynchManager::RegisterTeamPanel(QScrollArea* APanel) {
  fMainPanel = APanel;
}

void TSynchManager::RegisterButtons(QAbstractButton* ABtnSynchronize, QAbstractButton* ABtnAddTeam,
                                    QAbstractButton* ABtnSettings) {
  fBtnSynchronize = ABtnSynchronize;
  fBtnAddTeam = ABtnAddTeam;
  fBtnSettings = ABtnSettings;
}

void TSynchManager::RegisterStatusBar(TStatusBar* AStatusBar) {
  fStatusBar = AStatusBar;
  // The status bar is filled at once, so it is correct before any run or settings change.
  UpdateStatusBar();
}

TTeamFrame* TSynchManager::Frame(const QString& AConfigID) const {
  return fFrames.value(AConfigID);
}

TTeamFrame* TSynchManager::FrameAt(int AIndex) const {
  // The index is the position in Folders(), the same order Show uses for row indices. An index out
  // of range, or a connection with no row yet, gives null, and the Show* forwards then do nothing.
  if (AIndex < 0 || AIndex >= static_cast<int>(Folders().size())) return nullptr;
  return Frame(Folders()[static_cast<size_t>(AIndex)]->Folder->ConfigID);
}

void TSynchManager::RepaintMainForm() {
  if (fMainForm) fMainForm->update();
}

void TSynchManager::Show() {
  // Nothing is laid out until the form, the panel and its content widget are all present; rows of
  // removed connections are deleted by RemoveFolder, not here.
  if (!fMainForm || !fMainPanel || !fMainPanel->widget()) return;
  QWidget* rows = fMainPanel->widget();
  const auto& folders = Folders();
  for (size_t i = 0; i < folders.size(); ++i) {
    const TSynchFolder& f = *folders[i]->Folder;
    TTeamFrame* frame = Frame(f.ConfigID);
    // A row is filled from the stored settings only when it is created; later changes reach it
    // through the Show* forwards or EditFolder.
    if (!frame) {
      frame = new TTeamFrame(rows);
      frame->SetIndex(static_cast<int>(i));
      frame->SetConfigID(f.ConfigID);
      frame->SetSynchType(f.SynchType);
      frame->SetServerType(f.ServerType);
      frame->SetFolderType(f.FolderType);
      frame->SetFolderName(f.FolderName);
      frame->SetStoreName(f.StoreName);
      frame->SetTeamName(f.TeamName);
      frame->SetTeamServer(f.Server);
      frame->show();
      fFrames.insert(f.ConfigID, frame);
    }
    // After a removal, every row behind it gets an index one lower and moves up one pitch.
    if (frame->GetIndex() != static_cast<int>(i)) frame->SetIndex(static_cast<int>(i));
  }
  // The scroll box's content holds every row; its bar appears when they do not fit.
  const int count = static_cast<int>(folders.size());
  // No connections give a height of 0, not the 2-pixel margin.
  rows->setFixedHeight(count == 0 ? 0 : (count - 1) * RowPitch + RowHeight + 2);
  fMainPanel->update();
  if (fBtnSynchronize) fBtnSynchronize->setEnabled(HasFolders());
}

void TSynchManager::UpdateStatusBar() {
  if (!fStatusBar) return;
  // AutoMode 0 to 4 name the schedule; any other value leaves panel 0 as it was.
  switch (Settings().AutoMode) {
    case 0:
      fStatusBar->SetPanelText(0, GetLangText(QStringLiteral("Manual"), QStringLiteral("Manuell")));
      break;
    case 1:
      fStatusBar->SetPanelText(0, GetLangText(QStringLiteral("Daily"), QStringLiteral("Täglich")));
      break;
    case 2:
      fStatusBar->SetPanelText(0,
                               GetLangText(QStringLiteral("Hourly"), QStringLiteral("Stündlich")));
      break;
    case 3:
      fStatusBar->SetPanelText(0, GetLangText(QStringLiteral("30 min"), QStringLiteral("30 Min.")));
      break;
    case 4:
      fStatusBar->SetPanelText(0, GetLangText(QStringLiteral("15 min"), QStringLiteral("15 Min.")));
      break;
  }
  QString last;
  try {
    const TDateTime value = Settings().LastSynch.DTValue();
    // A stored zero means no run yet, and panel 1 stays empty; a value that cannot be read or
    // converted is shown the same way.
    if (value != 0) last = ShortDateTime(DateTimeToQDateTime(value));
  } catch (const std::exception&) {
    // an unreadable time shows as never
  }
  fStatusBar->SetPanelText(1, last);
  fStatusBar->SetPanelText(2, ErrorText());
}

void TSynchManager::EditFolder(const QString& AConfigID) {
  // The wizard is not opened while any synch thread runs; the user only hears a beep.
  if (RunningThreads() > 0) {
    DefaultBeep();
    return;
  }
  // Every connection's ConfigID, folder, store and category is passed to the wizard.
  std::vector<TSynchConfigUsage> usages;
  for (const auto& info : Folders())
    usages.push_back({info->Folder->ConfigID, info->Folder->FolderID, info->Folder->StoreID,
                      info->Folder->Category});
  const TSynchFolder* config = AConfigID.isEmpty() ? nullptr : GetFolder(AConfigID);
  // Set around the modal wizard so that OnTimer starts no run meanwhile.
  fInDialog = true;
  std::unique_ptr<TSynchFolder> data = RunConnectionWizard(fMainForm, config, usages);
  fInDialog = false;
  // A null result means the wizard was cancelled and nothing is stored.
  if (data) {
    TSynchFolder* stored = StoreFolder(*data);
    // An existing row only gets its synch type updated; a new connection gets its row from Show.
    if (!AConfigID.isEmpty() && stored)
      if (TTeamFrame* frame = Frame(AConfigID)) frame->SetSynchType(stored->SynchType);
  }
  Show();
}

TSynchFolder* TSynchManager::StoreFolder(const TSynchFolder& AData) {
  TSynchFolder* target = nullptr;
  // An empty ConfigID creates a new connection with a fresh identifier and file name; a non-empty
  // one that is not found returns null and stores nothing.
  if (!AData.ConfigID.isEmpty()) {
    target = GetFolder(AData.ConfigID);
    if (!target) return nullptr;
  } else {
    auto folder = std::make_unique<TSynchFolder>();
    folder->ConfigID = NewConfigID(AppFolder());
    folder->Filename = GetFilenameSynchConfig(folder->ConfigID);
    target = AddFolder(std::move(folder));
  }
  const QString id = target->ConfigID;
  const QString filename = target->Filename;
  *target = AData;
  target->ConfigID = id;
  target->Filename = filename;
  RegisterLogSecret(target->AutoLogin);
  try {
    // A failed save is only reported: the in-memory settings keep the new values, and the target
    // is still returned.
    target->Save();
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
  }
  Show();
  return target;
}

// Returns mrYes to delete the items, mrNo to keep them, or whatever the dialog gives when closed
// otherwise. The German text uses a separate dative plural for the task dialog's question.
int TSynchManager::AskRemoveItems(int AFolderType) {
  QString kind, kindDe, kindDe2;
  switch (AFolderType) {
    case FolderTypeCalendar:
      kind = QStringLiteral("appointments");
      kindDe = QStringLiteral("Termine");
      kindDe2 = QStringLiteral("Terminen");
      break;
    case FolderTypeContacts:
      kind = QStringLiteral("contacts");
      kindDe = QStringLiteral("Kontakte");
      kindDe2 = QStringLiteral("Kontakten");
      break;
    default:
      kind = QStringLiteral("tasks");
      kindDe = QStringLiteral("Aufgaben");
      kindDe2 = QStringLiteral("Aufgaben");
      break;
  }
  if (!UseTaskDialogs)
    return UserInterface().AskYesNoCancel(
        GetLangText(QStringLiteral("Remove the ") + kind +
                        QStringLiteral(" related to this team from your Outlook folder?"),
                    QStringLiteral("Sollen die zum Team gehörenden ") + kindDe +
                        QStringLiteral(" aus dem Outlook Ordner entfernt werden?")));
  TTaskDialog dialog(
      fMainForm,
      GetLangText(QStringLiteral("Delete connection"), QStringLiteral("Verbindung löschen")),
      GetLangText(QStringLiteral("What do you want to do with the ") + kind +
                      QStringLiteral(" in this Outlook folder?"),
                  QStringLiteral("Was möchten Sie mit den ") + kindDe2 +
                      QStringLiteral(" in diesem Outlook Ordner machen?")));
  dialog.AddCommandLink(
      GetLangText(QStringLiteral("Keep ") + kind, kindDe + QStringLiteral(" behalten")), mrNo,
      true);
  dialog.AddCommandLink(
      GetLangText(QStringLiteral("Delete ") + kind, kindDe + QStringLiteral(" löschen")), mrYes);
  return dialog.Execute();
}

QString TSynchManager::RemoveItems(const TSynchFolder& AFolder) {
  // The lambda captures these locals by reference, which holds because the function waits for the
  // thread before it returns.
  const TSynchFolder config(AFolder);
  const QString listFile = GetFilenameSynchList(AFolder.ConfigID);
  IRDOSessionPtr shared = GetOutlookSession();
  QString error;
  // The items are deleted on a thread of their own with a session that shares
  // the manager's logon, so that the window keeps repainting meanwhile.
  QThread* thread = QThread::create([&] {
    try {
      IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
      // With a shared session the new one reuses its MAPI object and needs no logon of its own;
      // without one it logs on itself.
      if (shared)
        session->SetMAPIOBJECT(shared->MAPIOBJECT().get());
      else
        session->Logon();
      RemoveConnectionItems(session.get(), &config, listFile);
    } catch (const std::exception& e) {
      error = ErrorMessage(e);
    }
  });
  QEventLoop loop;
  // Connected before start: the finished signal reaches the loop as a queued call, so even a
  // thread that ends before exec() still quits the loop.
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  thread->start();
  // Paint and timer events go on while the items are deleted, but clicks and keys are held back.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // finished is emitted before the thread has fully ended, so wait() is needed before delete.
  thread->wait();
  delete thread;
  QApplication::restoreOverrideCursor();
  return error;
}

void TSynchManager::RemoveFolder(const QString& AConfigID) {
  // A copy: the identifier may belong to the row that is destroyed below.
  const QString id = AConfigID;
  if (RunningThreads() >= 1) {
    DefaultBeep();
    return;
  }
  SetButtonsEnabled(false);
  RepaintMainForm();
  fInDialog = true;
  if (const TSynchFolder* folder = GetFolder(id)) {
    const int answer = AskRemoveItems(folder->FolderType);
    // Yes deletes the items and the connection, No removes only the connection, and any other
    // answer removes nothing.
    bool remove = answer == mrYes || answer == mrNo;
    if (answer == mrYes) {
      const QString error = RemoveItems(*folder);
      if (!error.isEmpty()) {
        // The connection stays, so that nothing it knows is lost; the user may try again.
        remove = false;
        ShowInfo(GetLangText(QStringLiteral("The items could not be removed from Outlook: "),
                             QStringLiteral("Die Einträge konnten nicht aus Outlook entfernt "
                                            "werden: ")) +
                 error);
      }
    }
    // If TakeFolder fails, the row and the files stay.
    if (remove && TakeFolder(id)) {
      // The row goes once the event that chose the removal has been handled
      // in full: that is an event of the row's own menu.
      if (TTeamFrame* frame = Frame(id)) {
        frame->hide();
        frame->deleteLater();
      }
      fFrames.remove(id);
      // The connection's settings file and list files are deleted; whether the deletion succeeds
      // is not checked.
      QFile::remove(GetFilenameSynchConfig(id));
      TSynchList::RemoveFiles(GetFilenameSynchList(id));
    }
  }
  fInDialog = false;
  SetButtonsEnabled(true);
  // Show gives the remaining rows their new indices and updates the Synchronize button.
  Show();
}

void TSynchManager::OnTimer() {
  // Ticks that come while a dialog is open are dropped, not kept for later.
  if (!fInDialog) TSynchManagerCore::OnTimer();
}

void TSynchManager::ShowProgressTitle(int AIndex, const QString& ATitle) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetProgressText(ATitle);
}

void TSynchManager::ShowProgress(int AIndex, int AProgress) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetProgress(AProgress);
}

void TSynchManager::ShowResults(int AIndex, const TSynchResults& AResults) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetResults(AResults);
}

void TSynchManager::ShowError(int AIndex, const QString& AError) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetError(AError);
}

void TSynchManager::ShowFolderName(int AIndex, const QString& AName) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetFolderName(AName);
}

void TSynchManager::ShowStoreName(int AIndex, const QString& AName) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetStoreName(AName);
}

void TSynchManager::ShowTeamServer(int AIndex, const QString& AServer) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetTeamServer(AServer);
}

void TSynchManager::ShowTeamName(int AIndex, const QString& AName) {
  if (TTeamFrame* frame = FrameAt(AIndex)) frame->SetTeamName(AName);
}

void TSynchManager::SetButtonsEnabled(bool AEnabled) {
  // Buttons that were never registered or are null are skipped.
  for (QAbstractButton* button : {fBtnSynchronize.data(), fBtnAddTeam.data(), fBtnSettings.data()})
    if (button) button->setEnabled(AEnabled);
  // Synchronize needs a connection to run.
  if (AEnabled && fBtnSynchronize) fBtnSynchronize->setEnabled(HasFolders());
  RepaintMainForm();
}

void TSynchManager::RunStateChanged(bool ARunning) {
  // Only a change of the running state acts, so repeated calls with the same value do nothing.
  if (ARunning == fBlockReasonCreated) return;
  fBlockReasonCreated = ARunning;
  if (fMainForm) fMainForm->SetBlockReason(ARunning ? BlockReasonText() : QString());
  // When the last run ends after a shutdown was requested, EndSession is queued so it runs after
  // the current call has returned.
  if (!ARunning && fMainForm && fMainForm->IsShutdownRequested())
    QMetaObject::invokeMethod(fMainForm, &TFormMainCalvero::EndSession, Qt::QueuedConnection);
}

void TSynchManager::UpdateRequired() {
  if (fMainForm) fMainForm->ShowWindow();
  DefaultBeep();
  ShowMessage(GetLangText(
      QStringLiteral("Synchronization requires a new version of Calvero!\n"
                     "This program will terminate now for security reasons.\n\n"
                     "Please start \"Calvero Online Update\" to get a new version!"),
      QStringLiteral("Zur Synchronisation benötigen Sie eine neue Version von Calvero!\n"
                     "Zu Ihrer Sicherheit wird sich dieses Programm nun beenden.\n\n"
                     "Bitte starten Sie \"Calvero Online Update\" um die neuste Version zu "
                     "laden!")));
  // Pending events are handled before TerminateRequested is emitted, so the window can repaint
  // after the message box closes.
  QCoreApplication::processEvents();
  emit TerminateRequested();
}
