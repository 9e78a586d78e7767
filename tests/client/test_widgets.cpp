// The connection row, the settings dialog and the main window without a server.
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include "ClientFixture.h"
#include "GuiBridge.h"
#include "Main.h"
#include "StatusBar.h"
#include "SynchAddFolder.h"
#include "SynchFrame.h"
#include "SynchManager.h"
#include "SynchSettings.h"
#include "TaskDialog.h"

namespace {

using TeamFrame = ClientTest;

// The question before a mass deletion: a warning whose default is no, asked
// from a worker thread while the main thread shows it.
TEST(GuiBridge, MassDeletionIsAWarningThatDefaultsToNo) {
  EnsureApplication();
  for (const auto button : {QMessageBox::Yes, QMessageBox::No}) {
    QString text;
    bool warned = false, defaultNo = false;
    TDialogAnswer<QMessageBox> answer([&](QMessageBox* ABox) {
      text = ABox->text();
      warned = ABox->icon() == QMessageBox::Warning;
      defaultNo = ABox->defaultButton() == ABox->button(QMessageBox::No);
      ABox->button(button)->click();
    });
    TGuiBridge bridge;
    // confirmed starts as the opposite of the answer this pass expects, so a call that never
    // writes it fails the check below. For Yes it starts false, for No it starts true.
    bool confirmed = button != QMessageBox::Yes;
    // The question is asked from a second thread, and the lambda writes confirmed by reference.
    // confirmed is read only after wait() has returned.
    std::unique_ptr<QThread> worker(QThread::create(
        [&] { confirmed = bridge.ConfirmMassDeletion(QStringLiteral("Delete 12 of 12?")); }));
    worker->start();
    EXPECT_TRUE(WaitFor([&] { return worker->isFinished(); }, 30000));
    worker->wait();
    // Answered() proves the box really appeared. The captured text, icon and default button come
    // from the moment just before the chosen button was clicked.
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(confirmed, button == QMessageBox::Yes);
    EXPECT_EQ(text, "Delete 12 of 12?");
    EXPECT_TRUE(warned);
    EXPECT_TRUE(defaultNo);
  }
}

TEST_F(TeamFrame, ResultTextsAndDetails) {
  // Each case gives a language, the seven counts passed to SetResults in order, the expected short
  // text and a piece the tool tip must contain.
  struct Case {
    int language;
    int counts[7];
    const char* text;
    const char* toolTipPart;
  } cases[] = {
      {1, {0, 0, 0, 0, 0, 0, 0}, "No changes", "Server -> Client: 0 hinzugefügt"},
      {1, {1, 0, 0, 5, 0, 0, 0}, "1 change", "\nDuplikate übersprungen: 5"},
      {1, {2, 0, 0, 0, 1, 0, 0}, "3 changes", "Server <- Client: 1 hinzugefügt, 0 aktualisiert"},
      {2, {0, 1, 1, 0, 0, 0, 1}, "3 Änderungen", "0 hinzugefügt, 1 aktualisiert, 1 gelöscht"},
      {2, {0, 0, 0, 0, 0, 0, 0}, "Keine Änderungen", "Server <- Client: 0 hinzugefügt"},
  };
  for (const auto& c : cases) {
    Settings().Language = c.language;
    QWidget panel;
    // Each case builds a fresh frame, so no earlier result carries over. Before SetResults, the
    // label reads "...".
    TTeamFrame frame(&panel);
    EXPECT_EQ(frame.TextResult->text(), "...");
    const int* n = c.counts;
    frame.SetResults(n[0], n[1], n[2], n[3], n[4], n[5], n[6]);
    EXPECT_EQ(frame.TextResult->text(), QString::fromUtf8(c.text));
    EXPECT_TRUE(frame.TextResult->toolTip().contains(QString::fromUtf8(c.toolTipPart)))
        << frame.TextResult->toolTip().toStdString();
    // The duplicates line appears in the tool tip only when the fourth count is not zero.
    EXPECT_EQ(frame.TextResult->toolTip().contains("Duplikate"), n[3] != 0);
    EXPECT_FALSE(frame.TextResult->isHidden());
  }
  // Writes that failed get a line of their own, which names the server
  // entries that could not be read.
  Settings().Language = 1;
  QWidget panel;
  TTeamFrame frame(&panel);
  // VDFailed alone already adds the failed line, with 0 given for Outlook. Setting OLFailed and
  // Unreadable afterwards adds the unread server identifiers after a semicolon, joined with ", ".
  TSynchResults partial{1, 0, 0, 0, 0, 0, 0};
  partial.VDFailed = 2;
  frame.SetResults(partial);
  EXPECT_TRUE(frame.TextResult->toolTip().endsWith(
      "\nFailed: 0 in Outlook, 2 on the server (the next run tries again)"))
      << frame.TextResult->toolTip().toStdString();
  partial.OLFailed = 2;
  partial.Unreadable = {"4711", "4712"};
  frame.SetResults(partial);
  EXPECT_TRUE(frame.TextResult->toolTip().endsWith(
      "\nFailed: 2 in Outlook, 2 on the server (the next run tries again); server entries that "
      "could not be read: 4711, 4712"))
      << frame.TextResult->toolTip().toStdString();
}

// The bar and the result label take turns. SetProgressText shows the bar and hides the result. A
// value of 100 keeps the bar. A value of 101 hides it, resets it to 0 and shows the result again.
TEST_F(TeamFrame, ProgressThenResultOrError) {
  QWidget panel;
  TTeamFrame frame(&panel);
  EXPECT_TRUE(frame.ProgressBar->isHidden());
  frame.SetProgressText("Reading Outlook");
  EXPECT_FALSE(frame.ProgressBar->isHidden());
  EXPECT_TRUE(frame.TextResult->isHidden());
  EXPECT_EQ(frame.ProgressText->text(), "Reading Outlook");
  frame.SetProgress(100);
  EXPECT_FALSE(frame.ProgressBar->isHidden());
  EXPECT_EQ(frame.ProgressBar->value(), 100);
  frame.SetProgress(101);
  EXPECT_TRUE(frame.ProgressBar->isHidden());
  EXPECT_FALSE(frame.TextResult->isHidden());
  EXPECT_EQ(frame.ProgressBar->value(), 0);
  frame.SetResults(1, 0, 0, 0, 0, 0, 0);
  // SetError replaces the earlier result. The label reads "Cancelled!", and the message moves into
  // the tool tip.
  frame.SetError("Internet connection failed");
  EXPECT_EQ(frame.TextResult->text(), "Cancelled!");
  EXPECT_EQ(frame.TextResult->toolTip(), "Internet connection failed");
  Settings().Language = 2;
  // A second frame is built after the switch to language 2, and its error text is German.
  TTeamFrame german(&panel);
  german.SetError("x");
  EXPECT_EQ(german.TextResult->text(), "Abgebrochen!");
}

TEST_F(TeamFrame, PlaceNamePicturesAndMenu) {
  QWidget panel;
  TTeamFrame frame(&panel);
  // Index 3 gives the object name "TF3" and the geometry checked below. GetIndex returns the same
  // index.
  frame.SetIndex(3);
  EXPECT_EQ(frame.objectName(), "TF3");
  EXPECT_EQ(frame.geometry(), QRect(1, 81, 450, 32));
  EXPECT_EQ(frame.GetIndex(), 3);

  struct Case {
    int folderType;
    QLabel* shown;
  } pictures[] = {{FolderTypeCalendar, frame.ImageCalendar},
                  {FolderTypeContacts, frame.ImageContact},
                  {FolderTypeTasks, frame.ImageTask},
                  {7, frame.ImageTask}};
  for (const auto& c : pictures) {
    frame.SetFolderType(c.folderType);
    for (QLabel* p : {frame.ImageCalendar, frame.ImageContact, frame.ImageTask})
      EXPECT_EQ(p->isHidden(), p != c.shown) << c.folderType;
  }
  frame.SetSynchType(SynchTypeOneWay);
  EXPECT_FALSE(frame.ImageMode1->isHidden());
  EXPECT_TRUE(frame.ImageMode4->isHidden());
  frame.SetSynchType(SynchTypeTwoWay);
  EXPECT_TRUE(frame.ImageMode1->isHidden());
  EXPECT_FALSE(frame.ImageMode4->isHidden());
  // A synch type of 0 shows neither mode picture.
  frame.SetSynchType(0);
  EXPECT_TRUE(frame.ImageMode1->isHidden() && frame.ImageMode4->isHidden());

  QStringList captions;
  for (QAction* a : frame.PopupMenu->actions()) captions << a->text();
  EXPECT_EQ(captions, QStringList({"Synchronize", "Synchronize (dry run)", "Enter team",
                                   "Edit connection", "Remove connection"}));
  // The Enter team command is visible only for the Vandora server type.
  frame.SetServerType(ServerTypeVandora);
  EXPECT_TRUE(frame.MnuEnterTeam->isVisible());
  frame.SetServerType(ServerTypeKestrana);
  EXPECT_FALSE(frame.MnuEnterTeam->isVisible());

  // Names: the folder and team names carry their tool tips; store and server
  // show only while the mouse is over the row.
  frame.SetFolderName("Calendar");
  frame.SetTeamName("Demo Team");
  frame.SetStoreName("Personal Folders");
  frame.SetTeamServer("127.0.0.1:8080");
  EXPECT_EQ(frame.LabelFolderName->toolTip(), "Calendar");
  EXPECT_EQ(frame.LabelTeamName->toolTip(), "Demo Team");
  EXPECT_FALSE(frame.LabelFolderName->isHidden());
  EXPECT_TRUE(frame.LabelStoreName->isHidden());
  // An enter event shows the store and server labels, and a leave event hides them again; the
  // store label keeps its text while hidden.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&frame, &enter);
  EXPECT_FALSE(frame.LabelStoreName->isHidden());
  EXPECT_FALSE(frame.LabelTeamServer->isHidden());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&frame, &leave);
  EXPECT_TRUE(frame.LabelStoreName->isHidden());
  EXPECT_TRUE(frame.LabelTeamServer->isHidden());
  EXPECT_EQ(frame.LabelStoreName->text(), "Personal Folders");
}

// An Outlook that cannot be reached at the start: an error box says so.
TEST_F(ClientTest, OutlookThatCannotBeReachedIsAnErrorBox) {
  // The earlier CALVERO_STORE value is kept here and put back at the end. If it was unset before,
  // it is unset again, so later tests see the same environment.
  const QByteArray store = qgetenv("CALVERO_STORE");
  // A profile database below a file cannot be opened.
  qputenv("CALVERO_STORE", "/dev/null/profile.sqlite");
  TGuiBridge gui;
  // The GUI bridge shows the error as a message box. The previous bridge is restored after the
  // loop.
  IUserInterfaceBridge* previous = SetUserInterfaceBridge(&gui);
  for (const int language : {1, 2}) {
    Settings().Language = language;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    TDialogAnswer<QMessageBox> answer([&](QMessageBox* ABox) {
      text = ABox->text();
      icon = ABox->icon();
      ABox->button(QMessageBox::Ok)->click();
    });
    TSynchManager manager;
    manager.LogOnOutlook();
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(text, language == 1
                        ? QStringLiteral("Sorry: access to Outlook data failed!")
                        : QStringLiteral("Der Zugriff auf Outlook ist leider gescheitert!"));
    // After the failure the manager has either no session or one that is not logged on.
    EXPECT_FALSE(manager.GetOutlookSession() && manager.GetOutlookSession()->LoggedOn());
  }
  SetUserInterfaceBridge(previous);
  if (store.isNull())
    qunsetenv("CALVERO_STORE");
  else
    qputenv("CALVERO_STORE", store);
}

using SettingsDialog = ClientTest;

TEST_F(SettingsDialog, ListsCarryTheirValues) {
  TFormSettings dialog(nullptr);
  EXPECT_EQ(dialog.PCSettings->currentIndex(), 0);
  dialog.SetAutoMode(3);
  EXPECT_EQ(dialog.ComboBoxAutoMode->currentText(), "Every 30 min.");
  EXPECT_EQ(dialog.GetAutoMode(), 3);
  // 45 is not in the list, so nothing is selected and the getter reports -1.
  dialog.SetCalendarDaysBefore(45);
  EXPECT_EQ(dialog.ComboBoxDaysBefore->currentIndex(), -1);
  EXPECT_EQ(dialog.GetCalendarDaysBefore(), -1);
  dialog.SetCalendarDaysAfter(240);
  EXPECT_EQ(dialog.ComboBoxDaysAfter->currentText(), "240 days");
  EXPECT_EQ(dialog.GetCalendarDaysAfter(), 240);
  dialog.SetLanguage(2);
  EXPECT_EQ(dialog.ComboBoxLanguage->currentText(), "German");
  EXPECT_EQ(dialog.GetLanguage(), 2);
  dialog.SetDuplicates(2);
  EXPECT_EQ(dialog.GetDuplicates(), 2);
  // Values outside a list, such as 9 duplicates or protocol 5, read back as -1. Setting protocol 1
  // afterwards selects an entry again.
  dialog.SetDuplicates(9);
  EXPECT_EQ(dialog.GetDuplicates(), -1);
  dialog.SetProtocol(2);
  EXPECT_EQ(dialog.GetProtocol(), 2);
  dialog.SetProtocol(5);
  EXPECT_EQ(dialog.GetProtocol(), -1);
  dialog.SetProtocol(1);
  EXPECT_EQ(dialog.GetProtocol(), 1);

  // The proxy fields follow the box and keep their texts when disabled.
  dialog.EditProxyAddress->setText("proxy.example");
  dialog.SetProxyUsage(false);
  EXPECT_FALSE(dialog.EditProxyAddress->isEnabled());
  EXPECT_FALSE(dialog.LabelProxyPassword->isEnabled());
  EXPECT_EQ(dialog.EditProxyAddress->text(), "proxy.example");
  // Clicking the box turns the proxy usage back on, and the fields follow it.
  dialog.CheckBoxUseProxy->click();
  EXPECT_TRUE(dialog.EditProxyAddress->isEnabled());
  EXPECT_TRUE(dialog.EditProxyPort->isEnabled());
  EXPECT_TRUE(dialog.GetProxyUsage());
  EXPECT_EQ(dialog.EditProxyPassword->echoMode(), QLineEdit::Password);
}

TEST_F(SettingsDialog, GermanTexts) {
  Settings().Language = 2;
  // The language is set before the dialog is built, so its title, buttons and list entries are
  // German.
  TFormSettings dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Einstellungen");
  EXPECT_EQ(dialog.ButtonCancel->text(), "Abbrechen");
  dialog.SetAutoMode(4);
  EXPECT_EQ(dialog.ComboBoxAutoMode->currentText(), "Alle 15 Minuten");
  dialog.SetLanguage(1);
  EXPECT_EQ(dialog.ComboBoxLanguage->currentText(), "Englisch");
}

// The main window with a manager over an empty application folder.
class MainWindow : public ClientTest {
 protected:
  void SetUp() override {
    // The form holds a reference to the manager, so the manager is made first. TearDown destroys
    // the form before the manager, so the form never outlives it.
    fManager = std::make_unique<TSynchManager>();
    fForm = std::make_unique<TFormMainCalvero>(*fManager);
  }
  void TearDown() override {
    fForm.reset();
    fManager.reset();
  }
  std::unique_ptr<TSynchManager> fManager;
  std::unique_ptr<TFormMainCalvero> fForm;
};

TEST_F(MainWindow, WithoutConnectionsVisibleAndSynchronizeDisabled) {
  EXPECT_TRUE(fForm->isVisible());
  EXPECT_EQ(fForm->size(), QSize(482, 308));
  // In the middle of the screen.
  EXPECT_EQ(fForm->geometry().center(),
            QGuiApplication::primaryScreen()->availableGeometry().center());
  EXPECT_FALSE(fForm->BtnSynch->isEnabled());
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
  EXPECT_TRUE(fForm->BtnSettings->isEnabled());
  // The timer ticks every minute and is running even though the status bar shows "Hourly" as the
  // mode.
  EXPECT_EQ(fForm->SynchTimer->interval(), 60000);
  EXPECT_TRUE(fForm->SynchTimer->isActive());
  EXPECT_EQ(fForm->StatusBar->PanelText(0), "Hourly");
  EXPECT_EQ(fForm->StatusBar->PanelText(1), "");
  EXPECT_TRUE(UseTaskDialogs);
  QStringList menu;
  for (QAction* a : fForm->PopupMenuTray->actions()) menu << a->text();
  EXPECT_EQ(menu, QStringList({"Synchronize", "Settings", "Exit"}));
  EXPECT_EQ(GetSynchManager(), fManager.get());

  // Add connection opens the wizard; Cancel adds nothing.
  TDialogAnswer<TFormAddFolder> answer([](TFormAddFolder* d) {
    EXPECT_EQ(d->windowTitle(), "Add connection");
    d->ButtonCancel->click();
  });
  fForm->BtnAddTeam->click();
  ASSERT_TRUE(answer.Answered());
  EXPECT_TRUE(fManager->Folders().empty());
  EXPECT_TRUE(fApp.Bridge.Infos.isEmpty());
}

TEST_F(MainWindow, SettingsOkWritesBackAndUpdatesTheStatusBar) {
  // AutoMode 3 shows as "30 min" in the status bar and "Every 30 min." in the dialog. 45 days
  // before matches no list entry.
  Settings().AutoMode = 3;
  Settings().CalendarDaysBefore = 45;
  fManager->UpdateStatusBar();
  EXPECT_EQ(fForm->StatusBar->PanelText(0), "30 min");
  TDialogAnswer<TFormSettings> answer([](TFormSettings* d) {
    EXPECT_EQ(d->ComboBoxAutoMode->currentText(), "Every 30 min.");
    EXPECT_EQ(d->ComboBoxDaysBefore->currentIndex(), -1);
    d->ComboBoxAutoMode->setCurrentIndex(d->ComboBoxAutoMode->findText("Manually"));
    d->EditServer->setText("sync.example.org");
    // Ok writes every field back, including the unmatched days-before list, which is why
    // CalendarDaysBefore becomes -1.
    d->ButtonOk->click();
  });
  fForm->BtnSettings->click();
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(fForm->StatusBar->PanelText(0), "Manual");
  EXPECT_EQ(Settings().AutoMode, 0);
  EXPECT_EQ(Settings().CalendarDaysBefore, -1);
  EXPECT_EQ(Settings().Server, "sync.example.org");
  // Saved: a fresh load reads the same values.
  InitSettings();
  LoadSettings();
  EXPECT_EQ(Settings().AutoMode, 0);
  EXPECT_EQ(Settings().Server, "sync.example.org");
}

TEST_F(MainWindow, SettingsCancelChangesNothing) {
  LoadSettings();
  // The file's bytes and the settings in memory are both taken before the dialog. Cancel must
  // leave both untouched, even after four fields were changed.
  const QByteArray before = fApp.Read("Calvero.config");
  const TSettings old = Settings();
  TDialogAnswer<TFormSettings> answer([](TFormSettings* d) {
    d->ComboBoxAutoMode->setCurrentIndex(0);
    d->ComboBoxLanguage->setCurrentIndex(1);
    d->CheckBoxUseProxy->click();
    d->EditProxyUser->setText("someone");
    d->ButtonCancel->click();
  });
  fForm->MnuSettings->trigger();
  ASSERT_TRUE(answer.Answered());
  EXPECT_EQ(Settings().AutoMode, old.AutoMode);
  EXPECT_EQ(Settings().Language, old.Language);
  EXPECT_EQ(Settings().ProxyUsage, old.ProxyUsage);
  EXPECT_EQ(Settings().ProxyUser, old.ProxyUser);
  EXPECT_EQ(fApp.Read("Calvero.config"), before);
}

TEST_F(MainWindow, ShowRequestCloseAndExit) {
  // Without a notification area (the offscreen platform has none) the window
  // stays visible; a show request leaves a visible window as it is.
  ASSERT_FALSE(fForm->HasTrayIcon());
  // ShowRequest shows a hidden window, and a second request changes nothing. TrayIconClicked
  // toggles the window between hidden and shown.
  fForm->hide();
  fForm->ShowRequest();
  EXPECT_TRUE(fForm->isVisible());
  fForm->ShowRequest();
  EXPECT_TRUE(fForm->isVisible());
  fForm->TrayIconClicked();
  EXPECT_FALSE(fForm->isVisible());
  fForm->TrayIconClicked();
  EXPECT_TRUE(fForm->isVisible());

  QSignalSpy exits(fForm.get(), &TFormMainCalvero::ExitRequested);
  // Busy (a run or a removal): neither closing nor Exit ends the program.
  fForm->BtnAddTeam->setEnabled(false);
  EXPECT_FALSE(fForm->close());
  fForm->MnuExit->trigger();
  EXPECT_EQ(exits.count(), 0);
  // Refusing the end of the session still records that a shutdown was requested.
  EXPECT_FALSE(fForm->QueryEndSession());
  EXPECT_TRUE(fForm->IsShutdownRequested());
  fForm->BtnAddTeam->setEnabled(true);
  EXPECT_TRUE(fForm->QueryEndSession());
  // Once idle, Exit emits ExitRequested, and close() emits it a second time, which gives a count
  // of 2.
  fForm->MnuExit->trigger();
  EXPECT_EQ(exits.count(), 1);
  EXPECT_TRUE(fForm->close());
  EXPECT_EQ(exits.count(), 2);
}

// Runs the program's event loop as the client does, with AStart called at its
// beginning; returns the loop's result once the program ended, or -1 when it
// is still running after a minute.
int RunProgram(TFormMainCalvero& AForm, const std::function<void()>& AStart) {
  // AStart is queued with a zero timer, so it runs inside the loop that Exec starts.
  QTimer::singleShot(0, AStart);
  QTimer stop;
  stop.setSingleShot(true);
  // If the program is still running after 60 seconds, the loop ends with -1, so a hang fails the
  // test instead of blocking it.
  QObject::connect(&stop, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  stop.start(60000);
  return AForm.Exec();
}

// Exit in the notification menu (its own action) ends the program while the
// wizard or the settings dialog is open: the dialog's event loop ends with
// the program's.
TEST_F(MainWindow, ExitFromTheMenuEndsTheProgramWithADialogOpen) {
  // For each dialog, Exit is triggered from inside that dialog's own loop. The program loop must
  // then end with 0, and no modal widget may remain.
  for (QToolButton* button : {fForm->BtnAddTeam, fForm->BtnSettings}) {
    SCOPED_TRACE(button->objectName().toStdString());
    QSignalSpy exits(fForm.get(), &TFormMainCalvero::ExitRequested);
    QString dialog;
    TDialogAnswer<QDialog> answer([&](QDialog* ADialog) {
      dialog = ADialog->windowTitle();
      fForm->MnuExit->trigger();
    });
    EXPECT_EQ(RunProgram(*fForm, [&] { button->click(); }), 0);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialog, button == fForm->BtnAddTeam ? "Add connection" : "Settings");
    EXPECT_EQ(exits.count(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// The end of the desktop session asks every window to close. While a removal
// waits for its answer that is refused (the question closes, the connection
// stays); once the program is idle again it ends.
TEST_F(MainWindow, EndOfTheSessionIsRefusedWhileARemovalWaits) {
  // The form and manager are destroyed first, so a new manager starts after the task connection
  // has been saved to a fresh configuration file.
  fForm.reset();
  fManager.reset();
  TSynchFolder f;
  InitAppFolder();
  f.ConfigID = NewConfigID(AppFolder());
  f.Filename = ConfigFileName(AppFolder(), f.ConfigID);
  f.FolderType = FolderTypeTasks;
  f.FolderName = "Tasks";
  f.Save();
  fManager = std::make_unique<TSynchManager>();
  fForm = std::make_unique<TFormMainCalvero>(*fManager);
  QSignalSpy exits(fForm.get(), &TFormMainCalvero::ExitRequested);
  // Quitting while the removal question is open stands in for the end of the session. The question
  // must close and the removal must not go ahead.
  TDialogAnswer<TTaskDialog> answer([](TTaskDialog*) { QCoreApplication::quit(); });
  bool ranOn = false;
  const int result = RunProgram(*fForm, [&] {
    fManager->Frame(f.ConfigID)->MnuRemove->trigger();
    // ranOn is checked right after the removal returns. At that point there must be no exit yet,
    // the connection must still exist and the buttons must be enabled.
    ranOn = exits.isEmpty() && fManager->HasFolder(f.ConfigID) && fForm->BtnAddTeam->isEnabled();
    QCoreApplication::quit();
  });
  EXPECT_TRUE(answer.Answered());
  EXPECT_TRUE(ranOn) << "the program ended, or removed the connection, during the removal";
  EXPECT_EQ(result, 0);
  // Exactly one ExitRequested is expected, after the removal. The configuration file still exists
  // on disk.
  EXPECT_EQ(exits.count(), 1);
  EXPECT_TRUE(QFile::exists(f.Filename));
}

}  // namespace

namespace {

// A connection of a kind that has no synchroniser: no worker starts, and the
// buttons come back at once.
TEST_F(MainWindow, ButtonsComeBackWhenNoWorkerStarts) {
  // A new manager is needed so that it reads the connection saved below with the unknown folder
  // type 7.
  fForm.reset();
  fManager.reset();
  TSynchFolder f;
  InitAppFolder();
  f.ConfigID = NewConfigID(AppFolder());
  f.Filename = ConfigFileName(AppFolder(), f.ConfigID);
  f.FolderType = 7;
  f.SynchType = SynchTypeTwoWay;
  f.FolderName = "Notes";
  f.TeamName = "Demo Team";
  f.Save();
  fManager = std::make_unique<TSynchManager>();
  fForm = std::make_unique<TFormMainCalvero>(*fManager);
  QSignalSpy finished(fManager.get(), &TSynchManagerCore::RunFinished);
  ASSERT_TRUE(fForm->BtnSynch->isEnabled());
  fForm->BtnSynch->click();
  // With no worker, RunFinished is emitted before click() returns. The buttons are enabled again
  // straight away.
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(fForm->BtnSynch->isEnabled());
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
  EXPECT_TRUE(fForm->BtnSettings->isEnabled());
  // A run started from the row's menu behaves the same way and leaves no threads running.
  fManager->Frame(f.ConfigID)->MnuSync->trigger();
  EXPECT_EQ(finished.count(), 2);
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
  EXPECT_EQ(fManager->RunningThreads(), 0);
}

}  // namespace
