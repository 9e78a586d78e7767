// The client's manager, rows, buttons and status bar with runs against a real
// vandora-server and the embedded store.
#include <QCommandLinkButton>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../engine/EngineHarness.h"
#include "ClientFixture.h"
#include "ConnectionSetup.h"
#include "Main.h"
#include "ServerProcess.h"
#include "StatusBar.h"
#include "StoreFixture.h"
#include "SynchFrame.h"
#include "SynchManager.h"
#include "TaskDialog.h"
#include "Vandora.h"

namespace {

// The password seeded for alice on the test server; each login in AddConnection must use the same
// one or CheckLogin fails.
const QString kPassword = QStringLiteral("pw-Demo-4711");

// Calls AOnShow whenever the watched widget is shown.
class TShowWatch : public QObject {
 public:
  TShowWatch(QWidget* AWidget, std::function<void()> AOnShow) : fOnShow(std::move(AOnShow)) {
    AWidget->installEventFilter(this);
  }
  // Returns false, so the Show event still reaches the widget and the filter only observes. It
  // fires on every show, so callers that want the first show only must skip repeats themselves.
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Show) fOnShow();
    return false;
  }

 private:
  std::function<void()> fOnShow;
};

class ManagerE2E : public ClientTest {
 protected:
  // The store loader comes before the first session, and the team is seeded before the server
  // starts. Every test starts with AutoMode 0; tests that need another mode set it themselves.
  void SetUp() override {
    TTempStore::Loader();
    fTeamID = fServer.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"), kPassword);
    fServer.Start();
    fSession = fStore.NewSession();
    fCalendar = fSession->GetDefaultFolder(olFolderCalendar);
    InitAppFolder();
    LoadSettings();
    Settings().AutoMode = 0;
  }

  // Waits until no worker thread is left before destroying anything. The form is reset before the
  // manager because it was built on a reference to that manager.
  void TearDown() override {
    if (fManager) WaitFor([&] { return fManager->RunningThreads() == 0; });
    fForm.reset();
    fManager.reset();
  }

  // A connection to the demo team; AServer overrides the server's address.
  QString AddConnection(const QString& ACategory, int AFolderType = FolderTypeCalendar,
                        const QString& AServer = QString()) {
    // Logs in against the live server, so the connection gets the team name, server and auto-login
    // the server reports. EXPECT rather than ASSERT lets the helper go on even when the login
    // fails.
    TLoginInput input;
    input.Server = fServer.Host();
    input.ServerType = ServerTypeVandora;
    input.Team = fTeamID;
    input.UserName = QStringLiteral("alice");
    input.Password = kPassword;
    const TLoginResult login = CheckLogin(input);
    EXPECT_TRUE(login.Success) << login.Error.toStdString();
    TCalendarConnection c;
    // The override lets a test point a row at an address where nothing answers, while the login
    // itself still goes to the real server.
    c.Server = AServer.isEmpty() ? login.Server : AServer;
    c.ServerType = login.ServerType;
    c.TeamID = login.TeamID;
    c.TeamName = login.TeamName;
    c.AutoLogin = login.AutoLogin;
    c.UserName = login.UserName;
    c.Category = ACategory;
    c.Marker = QStringLiteral("Demo");
    const QString id = SaveCalendarConnection(fCalendar.get(), c);
    // The connection is always saved through the calendar folder first. For contacts or tasks, its
    // config is then rewritten to name that default folder instead.
    if (AFolderType != FolderTypeCalendar) {
      // Any type other than contacts falls to the tasks folder.
      const int olFolder = AFolderType == FolderTypeContacts ? olFolderContacts : olFolderTasks;
      IRDOFolderPtr folder = fSession->GetDefaultFolder(olFolder);
      TSynchFolder f(id, ConfigFileName(AppFolder(), id));
      f.FolderType = AFolderType;
      f.FolderID = folder->EntryID();
      f.FolderName = folder->Name();
      f.Save();
    }
    return id;
  }

  // The program as it starts: the manager logs on, then the main window.
  void Open() {
    // Same order as the program's start. The spy is made after the manager exists so that
    // RunAndWait can count every RunFinished from the first run on.
    fManager = std::make_unique<TSynchManager>();
    fManager->LogOnOutlook();
    fForm = std::make_unique<TFormMainCalvero>(*fManager);
    fFinished = std::make_unique<QSignalSpy>(fManager.get(), &TSynchManagerCore::RunFinished);
  }

  // Waits for the end of the run that ACommand starts.
  void RunAndWait(const std::function<void()>& ACommand) {
    // Takes the count before the command, so a finish from an earlier run cannot satisfy the wait.
    // Checks inside ACommand run while the run is still going, because the command only starts it.
    const int before = fFinished->count();
    ACommand();
    // Inside a void helper, ASSERT only returns from the helper; the test body continues after a
    // timeout.
    ASSERT_TRUE(WaitFor([&] { return fFinished->count() > before; })) << "the run did not end";
  }

  // Gives nullptr once the row's connection has been removed.
  TTeamFrame* Row(const QString& AConfigID) { return fManager->Frame(AConfigID); }
  // Counts only the default calendar, so contact and task items never show up here.
  int OutlookCount() { return fCalendar->Items()->Count(); }

  TTempStore fStore;
  TServerProcess fServer;
  QString fTeamID;
  IRDOSessionPtr fSession;
  IRDOFolderPtr fCalendar;
  std::unique_ptr<TSynchManager> fManager;
  std::unique_ptr<TFormMainCalvero> fForm;
  std::unique_ptr<QSignalSpy> fFinished;
};

TEST_F(ManagerE2E, RunFromTheWindowShowsResultsOnTheRows) {
  const QString good = AddConnection(QStringLiteral("Demo Team"));
  // Refused at once: nothing listens on port 1.
  const QString bad =
      AddConnection(QStringLiteral("Other"), FolderTypeCalendar, QStringLiteral("127.0.0.1:1"));
  {
    // Stores a stale folder name before Open. The row shows it until the run reports the real
    // calendar name, which also replaces it in the saved config.
    TSynchFolder f(good, ConfigFileName(AppFolder(), good));
    f.FolderName = QStringLiteral("Old name");
    f.Save();
  }
  Open();
  ASSERT_EQ(fManager->Folders().size(), 2u);
  // Rows are named and stacked in the order the connections were added. The second row sits 27
  // pixels below the first.
  EXPECT_EQ(Row(good)->objectName(), "TF0");
  EXPECT_EQ(Row(bad)->objectName(), "TF1");
  EXPECT_EQ(Row(bad)->y(), 27);
  EXPECT_EQ(Row(good)->LabelFolderName->text(), "Old name");
  EXPECT_TRUE(fForm->BtnSynch->isEnabled());
  EXPECT_EQ(Settings().LastSynch.DTValue(), 0);

  RunAndWait([&] {
    // Checked straight after the click, while both rows' workers are still running: one thread per
    // connection.
    fForm->BtnSynch->click();
    // The buttons wait for the run, and the session may not end meanwhile.
    EXPECT_FALSE(fForm->BtnSynch->isEnabled());
    EXPECT_FALSE(fForm->BtnAddTeam->isEnabled());
    EXPECT_FALSE(fForm->BtnSettings->isEnabled());
    EXPECT_TRUE(fManager->BlockReasonCreated());
    EXPECT_EQ(fManager->RunningThreads(), 2);
  });
  EXPECT_TRUE(fForm->BtnSynch->isEnabled());
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
  EXPECT_FALSE(fManager->BlockReasonCreated());
  EXPECT_EQ(fFinished->count(), 1);

  // The good row: the server's appointments arrived; the reported folder name replaced the old one.
  const auto& info = *fManager->Folders()[0];
  // Index 0 is the good connection because it was added first.
  ASSERT_EQ(info.Status, ssOk) << info.Error.toStdString();
  EXPECT_GE(info.Results.OLAdded, 3);
  EXPECT_EQ(Row(good)->TextResult->text(), ResultText(info.Results));
  EXPECT_TRUE(Row(good)->TextResult->text().endsWith(" changes"));
  EXPECT_TRUE(Row(good)->ProgressBar->isHidden());
  EXPECT_EQ(Row(good)->LabelFolderName->text(), fCalendar->Name());
  EXPECT_EQ(TSynchFolder(good, ConfigFileName(AppFolder(), good)).FolderName, fCalendar->Name());
  // The calendar was empty before the run, so its count must equal exactly what the run reports it
  // added.
  EXPECT_EQ(OutlookCount(), info.Results.OLAdded);

  // The bad row: cancelled, the error as its tool tip and in the status bar.
  EXPECT_EQ(Row(bad)->TextResult->text(), "Cancelled!");
  EXPECT_FALSE(Row(bad)->TextResult->toolTip().isEmpty());
  EXPECT_EQ(fForm->StatusBar->PanelText(2), Row(bad)->TextResult->toolTip());

  // The time of the run is stored and shown.
  EXPECT_NE(Settings().LastSynch.DTValue(), 0);
  EXPECT_FALSE(fForm->StatusBar->PanelText(1).isEmpty());
  // Rebuilding the settings and reloading them from disk proves that LastSynch was saved, not only
  // set in memory.
  InitSettings();
  LoadSettings();
  EXPECT_NE(Settings().LastSynch.DTValue(), 0);
}

TEST_F(ManagerE2E, DryRunFromTheRowMenuAndTheEndOfTheSession) {
  const QString id = AddConnection(QStringLiteral("Demo Team"));
  Open();
  QSignalSpy exits(fForm.get(), &TFormMainCalvero::ExitRequested);
  RunAndWait([&] {
    Row(id)->MnuSyncDry->trigger();
    // The session asks to end during the run: refused, the window shows.
    EXPECT_FALSE(fForm->QueryEndSession());
    EXPECT_TRUE(fForm->isVisible());
  });
  EXPECT_EQ(fForm->StatusBar->PanelText(2), "Dry run! Nothing changed.");
  EXPECT_EQ(fManager->Folders()[0]->Status, ssDryRun);
  EXPECT_GE(fManager->Folders()[0]->Results.OLAdded, 3);
  // The results still count at least three additions while the calendar stays empty: a dry run
  // reports, but does not write.
  EXPECT_EQ(OutlookCount(), 0) << "a dry run changes nothing";
  EXPECT_NE(Settings().LastSynch.DTValue(), 0);
  // After the run the program ends by itself.
  EXPECT_TRUE(WaitFor([&] { return exits.count() == 1; }, 5000));
}

TEST_F(ManagerE2E, EnterTeamOpensTheTeamPage) {
  const QString id = AddConnection(QStringLiteral("Demo Team"));
  Open();
  Row(id)->MnuEnterTeam->trigger();
  const TSynchFolder* f = fManager->GetFolder(id);
  // The test app folder's bridge records every URL the client opens instead of opening it.
  ASSERT_EQ(fApp.Bridge.URLs.size(), 1);
  EXPECT_EQ(fApp.Bridge.URLs[0], "http://" + f->Server + "/cgi-bin/vd_enterteam.pl?VDID=" +
                                     f->TeamID + "&AutoLogin=" + f->AutoLogin);
  // An unknown config ID opens nothing, so the list stays at one.
  fManager->EnterTeam("no-such-id");
  EXPECT_EQ(fApp.Bridge.URLs.size(), 1);
}

// Answers the remove question of the task dialog with the command link (or Cancel) of that text.
TDialogAnswer<TTaskDialog> AnswerRemove(const QString& AButton) {
  // Returned as a prvalue: C++17's guaranteed elision makes the caller's variable this very
  // object. That matters because the timer's lambda captured this, and a QTimer member can be
  // neither copied nor moved.
  return TDialogAnswer<TTaskDialog>([AButton](TTaskDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Delete connection");
    EXPECT_EQ(d->findChild<QLabel*>("Title")->text(),
              "What do you want to do with the appointments in this Outlook folder?");
    QAbstractButton* b = ButtonByText(d, AButton);
    // An ASSERT inside the lambda only leaves the lambda, so no button is clicked.
    ASSERT_NE(b, nullptr) << AButton.toStdString();
    b->click();
  });
}

TEST_F(ManagerE2E, RemoveWithCancelKeepAndDelete) {
  const QString first = AddConnection(QStringLiteral("Demo Team"));
  const QString second = AddConnection(QStringLiteral("Second"));
  Open();
  RunAndWait([&] { fForm->BtnSynch->click(); });
  const int items = OutlookCount();
  ASSERT_GE(items, 6) << "both connections brought the team's appointments";
  // Sums two bools: 2 when both the .cfg and .dat files exist, 0 when both are gone.
  auto files = [&](const QString& AID) {
    return QFile::exists(fApp.Path(AID + ".cfg")) + QFile::exists(fApp.Path(AID + ".dat"));
  };
  ASSERT_EQ(files(first), 2);

  {
    // The watcher is made before the trigger, because the trigger opens the modal dialog and its
    // timer has to fire inside that dialog's event loop. The block ends it so that it cannot
    // answer a later dialog.
    auto answer = AnswerRemove("Cancel");
    Row(first)->MnuRemove->trigger();
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_EQ(fManager->Folders().size(), 2u);
  EXPECT_EQ(files(first), 2);
  // Cancel leaves the connection, its files and its items as they were.
  EXPECT_EQ(OutlookCount(), items);
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());

  {
    auto answer = AnswerRemove("Keep appointments");
    Row(first)->MnuRemove->trigger();
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_EQ(fManager->Folders().size(), 1u);
  EXPECT_EQ(Row(first), nullptr);
  // Keeping the appointments still deletes both of the connection's files.
  EXPECT_EQ(files(first), 0);
  EXPECT_EQ(OutlookCount(), items);
  // The remaining row moved up.
  EXPECT_EQ(Row(second)->objectName(), "TF0");
  EXPECT_EQ(Row(second)->y(), 0);

  {
    auto answer = AnswerRemove("Delete appointments");
    Row(second)->MnuRemove->trigger();
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_TRUE(fManager->Folders().empty());
  EXPECT_EQ(files(second), 0);
  // Both connections brought the same team's appointments, so deleting the second's items takes
  // exactly half; for example, 6 items leave 3.
  EXPECT_EQ(OutlookCount(), items / 2) << "only the second connection's items went";
  // With no rows left, there is nothing to synchronise, but a team can still be added.
  EXPECT_FALSE(fForm->BtnSynch->isEnabled());
  EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
}

// The row's own menu as the user works it: a right click on the row opens it,
// the keys or the mouse choose "Remove connection". The row goes, and its menu
// with it, only once the menu has finished with the event that chose the
// command; the program goes on (its rows, buttons and files as after any removal).
TEST_F(ManagerE2E, RemoveThroughTheRowMenuWithKeysAndMouse) {
  const QString first = AddConnection(QStringLiteral("Demo Team"));
  const QString second = AddConnection(QStringLiteral("Second"));
  Open();
  RunAndWait([&] { fForm->BtnSynch->click(); });
  const int items = OutlookCount();
  ASSERT_GE(items, 6);
  // The first case works the menu with keys and keeps the items; the second uses the mouse and
  // deletes them. ItemsLeft is the calendar count after each step in turn: items, then items / 2.
  struct {
    QString ID;
    const char* Answer;
    bool Keys;
    int ItemsLeft;
  } cases[] = {{first, "Keep appointments", true, items},
               {second, "Delete appointments", false, items / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    // Both pointers turn null when their objects are deleted, which is how the wait below sees the
    // removal.
    QPointer<TTeamFrame> row = Row(c.ID);
    ASSERT_TRUE(row);
    QPointer<QMenu> menu = row->PopupMenu;
    // The click goes to the window handle, so the row point is mapped into the form's coordinates.
    QTest::mouseClick(fForm->windowHandle(), Qt::RightButton, {},
                      row->mapTo(fForm.get(), QPoint(60, 16)));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }, 5000)) << "no menu on a right click";
    bool handling = false, deletedWhileHandling = false;
    // Records whether the menu died while the key or click that chose Remove was still being
    // dispatched.
    QObject::connect(menu, &QObject::destroyed, [&] { deletedWhileHandling = handling; });
    auto answer = AnswerRemove(QString::fromUtf8(c.Answer));
    if (c.Keys) {
      // At most 10 presses, so a missing Remove action fails the ASSERT instead of looping for
      // ever.
      for (int i = 0; i < 10 && menu->activeAction() != row->MnuRemove; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
      ASSERT_EQ(menu->activeAction(), row->MnuRemove);
      handling = true;
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      handling = true;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(row->MnuRemove).center());
    }
    handling = false;
    EXPECT_FALSE(deletedWhileHandling)
        << "the menu was deleted while it still handled the event that chose the command";
    // The removal is deferred until after the menu's event, so the test waits for the answer, the
    // row and the menu together.
    ASSERT_TRUE(WaitFor([&] { return answer.Answered() && row.isNull() && menu.isNull(); }, 10000))
        << "the row was not removed";
    EXPECT_FALSE(fManager->HasFolder(c.ID));
    EXPECT_FALSE(QFile::exists(fApp.Path(c.ID + ".cfg")));
    EXPECT_FALSE(QFile::exists(fApp.Path(c.ID + ".dat")));
    EXPECT_EQ(OutlookCount(), c.ItemsLeft);
    EXPECT_TRUE(fForm->BtnAddTeam->isEnabled());
  }
  EXPECT_TRUE(fManager->Folders().empty());
  EXPECT_FALSE(fForm->BtnSynch->isEnabled());
}

TEST_F(ManagerE2E, RemoveWithThePlainQuestion) {
  const QString id = AddConnection(QStringLiteral("Demo Team"));
  // Language 2 makes the question appear in German, as the expected text shows.
  Settings().Language = 2;
  Open();
  // Without task dialogs, the question goes through the bridge, which answers mrNo. The global is
  // restored straight after, so later tests get task dialogs again.
  UseTaskDialogs = false;
  fApp.Bridge.Answer = mrNo;
  Row(id)->MnuRemove->trigger();
  UseTaskDialogs = true;
  ASSERT_EQ(fApp.Bridge.Questions.size(), 1);
  EXPECT_EQ(fApp.Bridge.Questions[0],
            "Sollen die zum Team gehörenden Termine aus dem Outlook Ordner entfernt werden?");
  EXPECT_TRUE(fManager->Folders().empty());
}

TEST_F(ManagerE2E, TimerStartsTheRunWhenDue) {
  const QString id = AddConnection(QStringLiteral("Demo Team"));
  Open();
  Settings().AutoMode = 3;
  // A run just now means nothing is due: no worker starts, and the timer keeps running.
  Settings().LastSynch.SetDTValue(Now());
  fForm->SynchTimerTimer();
  EXPECT_EQ(fManager->RunningThreads(), 0) << "synchronised just now";
  EXPECT_TRUE(fForm->SynchTimer->isActive());
  // In days: Today() - 1 plus 23/24 (23 hours) plus 50/1440 (50 minutes).
  Settings().LastSynch.SetDTValue(Today() - 1 + 23.0 / 24 + 50.0 / 1440);  // yesterday 23:50
  RunAndWait([&] {
    fForm->SynchTimerTimer();
    // One thread for the single connection.
    EXPECT_EQ(fManager->RunningThreads(), 1);
  });
  EXPECT_EQ(fManager->Folders()[0]->Status, ssOk);
  // The new run time falls after the start of today.
  EXPECT_GT(Settings().LastSynch.DTValue(), Today());
}

TEST_F(ManagerE2E, NewerClientRequiredEndsTheProgramAfterTheRun) {
  const QString id = AddConnection(QStringLiteral("Demo Team"));
  Open();
  Settings().AutoMode = 2;
  QSignalSpy terminate(fManager.get(), &TSynchManager::TerminateRequested);
  // The next run reports that a newer client is needed. Afterwards the manager asks once to
  // terminate, switches automatic runs off and shows the message.
  SetUpdateRequired(QStringLiteral("Please update"));
  RunAndWait([&] { Row(id)->MnuSync->trigger(); });
  EXPECT_EQ(terminate.count(), 1);
  EXPECT_EQ(Settings().AutoMode, 0);
  ASSERT_EQ(fApp.Bridge.Messages.size(), 1);
  EXPECT_TRUE(fApp.Bridge.Messages[0].startsWith(
      "Synchronization requires a new version of Calvero!\n"
      "This program will terminate now for security reasons.\n\n"
      "Please start \"Calvero Online Update\" to get a new version!"));
  // Termination is only requested through the signal; the window is still shown.
  EXPECT_TRUE(fForm->isVisible());
}

TEST_F(ManagerE2E, ContactsPassThenCalendarsAndTasks) {
  std::unique_ptr<TSynchronizer> contacts(CreateSynchronizer(FolderTypeContacts));
  std::unique_ptr<TSynchronizer> tasks(CreateSynchronizer(FolderTypeTasks));
  // Skipped in builds without contact or task synchronisers. The probes are freed at once because
  // they only test for presence.
  if (!contacts || !tasks) GTEST_SKIP() << "no contact or task synchroniser in this build";
  contacts.reset();
  tasks.reset();
  // The contact connections are added interleaved with the others, so a contacts-first order can
  // only come from the manager, not from the order of adding.
  const QString c1 = AddConnection(QStringLiteral("C1"), FolderTypeContacts);
  const QString cal = AddConnection(QStringLiteral("Demo Team"));
  const QString c2 = AddConnection(QStringLiteral("C2"), FolderTypeContacts);
  const QString task = AddConnection(QStringLiteral("T"), FolderTypeTasks);
  Open();
  // When a row's bar first shows: whether both contact workers had ended then.
  auto ended = [&](const QString& AID) {
    for (const auto& info : fManager->Folders())
      if (info->Folder->ConfigID == AID) return info->Started && !info->Thread;
    return false;
  };
  QStringList order;
  QMap<QString, bool> contactsEnded;
  std::vector<std::unique_ptr<TShowWatch>> watches;
  // Each watch records a row's first appearance of its progress bar, and whether both contact
  // workers had ended by then.
  for (const QString& id : {c1, c2, cal, task})
    watches.push_back(std::make_unique<TShowWatch>(Row(id)->ProgressBar, [&, id] {
      if (order.contains(id)) return;
      order << id;
      contactsEnded[id] = ended(c1) && ended(c2);
    }));
  int lastSynchWrites = 0;
  TDateTime lastSeen = 0;
  RunAndWait([&] {
    fForm->BtnSynch->click();
    // Right after the click, only the two contact workers run.
    EXPECT_EQ(fManager->RunningThreads(), 2) << "the contact pass";
    // Polls LastSynch during the whole run, counting each change. Both passes together must write
    // it once.
    ASSERT_TRUE(WaitFor([&] {
      if (Settings().LastSynch.DTValue() != lastSeen) {
        lastSeen = Settings().LastSynch.DTValue();
        ++lastSynchWrites;
      }
      return fFinished->count() > 0;
    }));
  });
  EXPECT_EQ(lastSynchWrites, 1);
  EXPECT_EQ(fFinished->count(), 1);
  for (const auto& info : fManager->Folders()) {
    EXPECT_TRUE(info->Started);
    EXPECT_EQ(info->Status, ssOk) << info->Folder->FolderType << ": " << info->Error.toStdString();
  }
  ASSERT_EQ(order.size(), 4);
  // The first two bars to show belong to the contacts, in either order.
  EXPECT_TRUE(QSet<QString>({order[0], order[1]}) == QSet<QString>({c1, c2}))
      << order.join(',').toStdString();
  EXPECT_TRUE(contactsEnded[cal]);
  EXPECT_TRUE(contactsEnded[task]);

  // A single contact run has no second pass.
  RunAndWait([&] { Row(c1)->MnuSync->trigger(); });
  // A run of a single contact row leaves no workers behind: no second pass starts.
  EXPECT_EQ(fManager->RunningThreads(), 0);
}

// With only contact rows, the run ends after the contact pass: the button comes back and the run
// time is stored.
TEST_F(ManagerE2E, OnlyContactConnectionsEndAfterTheirPass) {
  std::unique_ptr<TSynchronizer> contacts(CreateSynchronizer(FolderTypeContacts));
  if (!contacts) GTEST_SKIP() << "no contact synchroniser in this build";
  contacts.reset();
  AddConnection(QStringLiteral("C1"), FolderTypeContacts);
  AddConnection(QStringLiteral("C2"), FolderTypeContacts);
  Open();
  RunAndWait([&] { fForm->BtnSynch->click(); });
  EXPECT_TRUE(fForm->BtnSynch->isEnabled());
  EXPECT_NE(Settings().LastSynch.DTValue(), 0);
}

}  // namespace
