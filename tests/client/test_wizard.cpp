// The connection wizard, the access-rights dialog and the folder picker, against
// a real vandora-server and the embedded store.
#include <sqlite3.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "../engine/EngineHarness.h"
#include "ClientFixture.h"
#include "FolderSelect.h"
#include "Main.h"
#include "ScriptedServer.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchAccessRights.h"
#include "SynchAddFolder.h"
#include "SynchManager.h"
#include "Vandora.h"

namespace {

const QString kPassword = QStringLiteral("pw-Demo-4711");

// Types into a field as the user does (the change events run).
void Type(QWidget* AWidget, const QString& AText) {
  // Clearing first makes the typed text replace whatever the field held, so a retry such as the
  // second password in the first test does not append to the old text.
  if (auto* edit = qobject_cast<QLineEdit*>(AWidget)) edit->clear();
  // An editable combo box is emptied through clearEditText and the keys then go to its inner line
  // edit; the combo must be editable, because Qt's lineEdit() gives null otherwise.
  if (auto* box = qobject_cast<QComboBox*>(AWidget)) {
    box->clearEditText();
    AWidget = box->lineEdit();
  }
  // keyClicks sends a press and release for each character, so the text-change handlers that
  // enable Next run after every key, as they would for a user.
  QTest::keyClicks(AWidget, AText);
}

// Picks the folder of that entry identifier in the folder picker that opens next.
TDialogAnswer<TFormSelectFolder> PickInPicker(const QString& AEntryID, int AFolderType,
                                              const QString& AUnselectable = QString()) {
  // The lambda captures by value because it runs later, when the picker opens, after PickInPicker
  // has returned. OK must be disabled until a row is chosen, and a folder of another kind, when
  // one is given, must not be selectable.
  return TDialogAnswer<TFormSelectFolder>([=](TFormSelectFolder* d) {
    EXPECT_EQ(d->windowTitle(), "Select a folder");
    EXPECT_FALSE(d->ButtonOk->isEnabled());
    if (!AUnselectable.isEmpty()) {
      QTreeWidgetItem* other = d->ItemOf(AUnselectable);
      // An ASSERT in the lambda ends only this callback; the test body goes on, and the failure is
      // recorded.
      ASSERT_NE(other, nullptr);
      EXPECT_FALSE(other->flags() & Qt::ItemIsSelectable) << "only folders of the kind";
    }
    QTreeWidgetItem* item = d->ItemOf(AEntryID);
    ASSERT_NE(item, nullptr);
    // AFolderType is only written to the failure message; the picker's filtering is not driven by
    // it here.
    EXPECT_TRUE(item->flags() & Qt::ItemIsSelectable) << AFolderType;
    // Making the row current is the selection change that enables OK, which the next check
    // expects.
    d->TreeFolders->setCurrentItem(item);
    EXPECT_TRUE(d->ButtonOk->isEnabled());
    d->ButtonOk->click();
  });
}

// Each test gets a fresh temporary store, a server process seeded with one demo team and user
// "alice", default calendar and contacts folders, and a sync manager logged on to the store.
class WizardTest : public ClientTest {
 protected:
  void SetUp() override {
    TTempStore::Loader();
    // The team ID returned by the seed is kept in fTeamID and used by Login and AddProfile; the
    // Kestrana test replaces it with a team of its own.
    fTeamID = fServer.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"), kPassword);
    fServer.Start();
    fSession = fStore.NewSession();
    // Both folders are needed because the picker checks select one kind and expect the other kind
    // to be unselectable.
    fCalendar = fSession->GetDefaultFolder(olFolderCalendar);
    fContacts = fSession->GetDefaultFolder(olFolderContacts);
    InitAppFolder();
    LoadSettings();
    // This is set after LoadSettings, which would otherwise overwrite it with the loaded value.
    Settings().AutoMode = 0;
    // Tests may override this flag; with it off the wizard shows clickable labels in place of the
    // direction buttons.
    UseTaskDialogs = true;
    fManager = std::make_unique<TSynchManager>();
    fManager->LogOnOutlook();
    // The picker installed here is removed in TearDown by SetFolderPicker({}).
    InstallFolderPicker();
  }

  void TearDown() override {
    // Waits until no sync thread runs, so the manager is not destroyed while a run started by a
    // test is still going.
    if (fManager) WaitFor([&] { return fManager->RunningThreads() == 0; });
    SetFolderPicker({});
    fManager.reset();
  }

  // Without a config the wizard is in add mode and opens on the server-kind page; with one it is
  // in edit mode and opens on the login page. The form is shown so clicks and visibility checks
  // act on a live window.
  std::unique_ptr<TFormAddFolder> NewForm(const TSynchFolder* AConfig = nullptr) {
    auto form = std::make_unique<TFormAddFolder>(nullptr);
    EXPECT_TRUE(form->SetDialogData(AConfig));
    form->show();
    return form;
  }

  // Server kind, then the login page filled in and Next pressed.
  void Login(TFormAddFolder& AForm, QToolButton* AKind, const QString& APassword,
             const QString& AServer = QString()) {
    // The kind button is clicked only on the server page; in edit mode, or on a retry after a
    // failed login, the form is already on the login page.
    if (AForm.CurrentPage() == TFormAddFolder::TabServer) AKind->click();
    ASSERT_EQ(AForm.CurrentPage(), TFormAddFolder::TabLogin);
    Type(AForm.EditServer, AServer.isEmpty() ? "http://" + fServer.Host() : AServer);
    Type(AForm.EditTeamID, fTeamID);
    Type(AForm.EditUsername, QStringLiteral("alice"));
    Type(AForm.EditPassword, APassword);
    // Next enables only once server, team, user and password are all filled, so this catches a
    // field the typing did not reach.
    ASSERT_TRUE(AForm.ButtonNext->isEnabled());
    AForm.ButtonNext->click();
  }

  // The admin tool's output is returned as the new profile's ID, which the Kestrana test compares
  // with the stored KsProfile->ID.
  QString AddProfile(const QString& AName, const QString& AKinds) {
    return fServer.Admin({"add-profile", "--team", fTeamID, "--name", AName, "--kinds", AKinds});
  }

  TTempStore fStore;
  TServerProcess fServer;
  QString fTeamID;
  IRDOSessionPtr fSession;
  IRDOFolderPtr fCalendar, fContacts;
  std::unique_ptr<TSynchManager> fManager;
};

TEST_F(WizardTest, NewClassicConnectionThroughEveryPageIsStoredAndSynchronised) {
  // The main form is built on the manager so that BtnAddTeam opens the wizard and stores the
  // finished connection in that manager.
  std::unique_ptr<TFormMainCalvero> mainForm = std::make_unique<TFormMainCalvero>(*fManager);
  UseTaskDialogs = true;
  // Every check on the wizard runs inside this answer, because the wizard is modal and BtnAddTeam
  // returns only after it closes.
  auto walk = TDialogAnswer<TFormAddFolder>([&](TFormAddFolder* f) {
    EXPECT_EQ(f->windowTitle(), "Add connection");
    EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabServer);
    EXPECT_TRUE(f->ButtonNext->isHidden());
    EXPECT_TRUE(f->ButtonPrevious->isHidden());
    EXPECT_TRUE(f->ButtonOk->isHidden());
    f->ButtonVandoraClassic->click();
    EXPECT_EQ(f->LabelTeamID->text(), "Team-ID:");
    EXPECT_EQ(f->EditServer->count(), 4);
    EXPECT_EQ(f->EditServer->currentText(), "");
    EXPECT_FALSE(f->ButtonNext->isEnabled());
    EXPECT_FALSE(f->ButtonPrevious->isHidden());

    // A wrong password: the server's text, the page stays.
    Login(*f, f->ButtonVandoraClassic, QStringLiteral("wrong"));
    EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabLogin);
    ASSERT_EQ(fApp.Bridge.Infos.size(), 1);
    EXPECT_EQ(fApp.Bridge.Infos[0], "Login failed: Wrong team, user name or password");
    EXPECT_EQ(f->EditServer->currentText(), fServer.Host()) << "the host form stays";
    EXPECT_FALSE(f->CheckBoxSSL->isChecked()) << "http:// turns SSL off";

    // The form is still on the login page, so only the password is typed again and Next pressed,
    // without going back to the kind page.
    Type(f->EditPassword, kPassword);
    f->ButtonNext->click();
    ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabType);
    EXPECT_TRUE(f->ButtonTasks->isHidden()) << "no tasks on the classic server";
    EXPECT_FALSE(f->ButtonContacts->isHidden());
    f->ButtonAppointments->click();
    ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabMode);
    f->ButtonTwoWay->click();
    ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabFolder);
    EXPECT_FALSE(f->ButtonNext->isEnabled());
    EXPECT_TRUE(f->ComboBoxProfile->isHidden());
    {
      // The answer object lives only for this block, around the one click that opens the picker;
      // the contacts folder must show as unselectable for an appointments connection.
      auto pick = PickInPicker(fCalendar->EntryID(), FolderTypeCalendar, fContacts->EntryID());
      f->ButtonSelectFolder->click();
      EXPECT_TRUE(pick.Answered());
    }
    // The folder field shows the parent folder's name, ": " and the folder's name.
    EXPECT_EQ(f->EditFolder->text(), fCalendar->Parent()->Name() + ": " + fCalendar->Name());
    EXPECT_TRUE(f->ButtonNext->isEnabled());

    // Another item type forgets the folder.
    f->ButtonPrevious->click();
    f->ButtonPrevious->click();
    ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabType);
    // Changing the item type clears the chosen folder and its FolderID, and hides the
    // participant-only box, which shows only for appointments.
    f->ButtonContacts->click();
    EXPECT_EQ(f->EditFolder->text(), "");
    EXPECT_TRUE(f->GetDialogData()->FolderID.isEmpty());
    EXPECT_TRUE(f->CheckBoxParticipantOnly->isHidden());
    f->ButtonPrevious->click();
    f->ButtonAppointments->click();
    EXPECT_FALSE(f->CheckBoxParticipantOnly->isHidden());
    f->ButtonTwoWay->click();
    {
      auto pick = PickInPicker(fCalendar->EntryID(), FolderTypeCalendar);
      f->ButtonSelectFolder->click();
    }
    f->ButtonNext->click();
    // On the config page, the last one, OK takes the place of Next.
    ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabConfig);
    EXPECT_FALSE(f->ButtonOk->isHidden());
    EXPECT_TRUE(f->ButtonNext->isHidden());
    // Delete is allowed by default when two-way is chosen directly; the second test shows that
    // coming from one-way leaves it off.
    EXPECT_TRUE(f->CheckBoxAllowDelete->isChecked());
    EXPECT_FALSE(f->EditCategory->isEnabled());
    // The category field is enabled only once the marker box is checked.
    f->CheckBoxUseMarker->click();
    EXPECT_TRUE(f->EditCategory->isEnabled());
    // The marker is typed with spaces around it; the stored value "Demo" shows it is trimmed.
    Type(f->EditMarker, QStringLiteral(" Demo "));
    Type(f->EditCategory, QStringLiteral("Demo Team"));
    f->ButtonOk->click();
  });
  mainForm->BtnAddTeam->click();
  ASSERT_TRUE(walk.Answered());

  // Accepting the wizard stores exactly one folder in the manager, and every answer given on the
  // pages is checked on it.
  ASSERT_EQ(fManager->Folders().size(), 1u);
  const TSynchFolder& stored = *fManager->Folders()[0]->Folder;
  EXPECT_EQ(stored.Server, fServer.Host());
  EXPECT_EQ(stored.ServerType, ServerTypeVandora);
  EXPECT_FALSE(stored.UseSSL);
  EXPECT_EQ(stored.TeamID, fTeamID);
  EXPECT_EQ(stored.TeamName, "Demo Team");
  EXPECT_EQ(stored.UserName, "alice");
  // A login token is stored in place of the password, which the file check below confirms never
  // reaches the config file.
  EXPECT_FALSE(stored.AutoLogin.isEmpty());
  EXPECT_EQ(stored.FolderID, fCalendar->EntryID());
  EXPECT_EQ(stored.StoreID, fCalendar->Store()->EntryID());
  EXPECT_EQ(stored.OutlookMarker, "Demo");
  EXPECT_EQ(stored.Category, "Demo Team");
  EXPECT_EQ(stored.SynchType, SynchTypeTwoWay);
  EXPECT_TRUE(stored.AllowDelete);
  const QByteArray file = fApp.Read(stored.ConfigID + ".cfg");
  // The saved config file has 21 CRLF line endings.
  EXPECT_EQ(file.count("\r\n"), 21);
  EXPECT_FALSE(file.contains(kPassword.toUtf8())) << "the password is never stored";

  // The spy is connected before the run starts so that a quickly emitted RunFinished is not
  // missed.
  QSignalSpy finished(fManager.get(), &TSynchManagerCore::RunFinished);
  fManager->StartSynch(stored.ConfigID, false);
  ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(fManager->Folders()[0]->Status, ssOk) << fManager->Folders()[0]->Error.toStdString();
  // The finished run must leave the calendar with at least three items, which shows the stored
  // connection reaches the server.
  EXPECT_GE(fCalendar->Items()->Count(), 3);
}

TEST_F(WizardTest, HttpsSchemeTurnsSslOnAndDirectionRulesAndLabelVariant) {
  // With task dialogs off, the direction choices are labels: the two-way button is hidden and its
  // label is shown.
  UseTaskDialogs = false;
  auto f = NewForm();
  EXPECT_TRUE(f->ButtonTwoWay->isHidden());
  EXPECT_FALSE(f->LabelTwoWay->isHidden());
  // Nothing listens on port 1: the login fails, the text is the bare host, SSL is on.
  Login(*f, f->ButtonVandoraClassic, kPassword, QStringLiteral("HTTPS://127.0.0.1:1"));
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabLogin);
  EXPECT_EQ(f->EditServer->currentText(), "127.0.0.1:1");
  EXPECT_TRUE(f->CheckBoxSSL->isChecked());
  ASSERT_EQ(fApp.Bridge.Infos.size(), 1);
  EXPECT_EQ(fApp.Bridge.Infos[0], "Login failed: Unable to connect to server!");

  // The form stays on the login page after the failure, so this Login skips the kind click and
  // uses the real host.
  Login(*f, f->ButtonVandoraClassic, kPassword);
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabType);
  f->ButtonAppointments->click();
  // One-way unchecks delete and disables both the delete box and the access-rights button.
  QTest::mouseClick(f->LabelOneWay, Qt::LeftButton);
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabFolder);
  EXPECT_EQ(f->GetDialogData()->SynchType, SynchTypeOneWay);
  EXPECT_FALSE(f->CheckBoxAllowDelete->isChecked());
  EXPECT_FALSE(f->CheckBoxAllowDelete->isEnabled());
  EXPECT_FALSE(f->ButtonEditAccess->isEnabled());
  f->ButtonPrevious->click();
  // Going back to two-way re-enables the delete box, but it stays unchecked as one-way left it.
  QTest::mouseClick(f->LabelTwoWay, Qt::LeftButton);
  EXPECT_EQ(f->GetDialogData()->SynchType, SynchTypeTwoWay);
  EXPECT_FALSE(f->CheckBoxAllowDelete->isChecked());
  EXPECT_TRUE(f->CheckBoxAllowDelete->isEnabled());
  EXPECT_TRUE(f->ButtonEditAccess->isEnabled());
}

TEST_F(WizardTest, SameFolderAndCategoryIsRefused) {
  auto f = NewForm();
  TSynchFolder* data = f->GetDialogData();
  // FolderID is set directly and TabConfigValidate is called directly, so no login or page walk is
  // needed.
  data->FolderID = QStringLiteral("F1");
  // Two existing connections: one on F1 with an empty category, one on F2 with the category
  // "Team".
  f->SetConfigList({{"100", "F1", "S1", ""}, {"101", "F2", "S1", "Team"}});
  // Both categories empty on the same folder.
  EXPECT_FALSE(f->TabConfigValidate());
  ASSERT_EQ(fApp.Bridge.Infos.size(), 1);
  EXPECT_EQ(fApp.Bridge.Infos[0],
            "The category \"\" is already in use! \r\nPlease select a new category for a "
            "connection to this team.");
  // A refused category also paints the category label red.
  EXPECT_EQ(f->LabelCategory->palette().color(QPalette::WindowText), QColor(Qt::red));
  f->CheckBoxUseMarker->click();
  // "  team " is trimmed to "team" both in the stored data and in the field, and it differs from
  // the empty category already on F1.
  Type(f->EditCategory, QStringLiteral("  team "));
  EXPECT_TRUE(f->TabConfigValidate()) << "another category on the same folder is fine";
  EXPECT_EQ(data->Category, "team");
  EXPECT_EQ(f->EditCategory->text(), "team");
  // The category of a connection on another folder does not count.
  data->FolderID = QStringLiteral("F3");
  Type(f->EditCategory, QStringLiteral("Team"));
  EXPECT_TRUE(f->TabConfigValidate());
  EXPECT_NE(f->LabelCategory->palette().color(QPalette::WindowText), QColor(Qt::red));
  EXPECT_EQ(fApp.Bridge.Infos.size(), 1);
}

TEST_F(WizardTest, EditModeSkipsPagesRenewsTheTokenAndKeepsTheCategory) {
  TCalendarConnection c;
  QString resServer, resTeamID, error, server, teamID, teamName, userName, autoLogin;
  int resType = 0;
  // The team is resolved and logged in to directly, giving the real token a stored connection
  // would hold.
  ASSERT_TRUE(ResolveTeam(fServer.Host(), ServerTypeVandora, false, fTeamID, resServer, resType,
                          resTeamID, error));
  ASSERT_TRUE(LoginTeam(resServer, resType, false, resTeamID, "alice", kPassword, server, teamID,
                        teamName, userName, autoLogin, error));
  c.Server = server;
  c.TeamID = teamID;
  c.TeamName = teamName;
  c.AutoLogin = autoLogin;
  c.UserName = userName;
  c.Category = QStringLiteral("Demo Team");
  // The connection is saved against the calendar folder, and the returned ID is used to load the
  // folder config from the app folder, as the client would for an existing connection.
  const QString id = SaveCalendarConnection(fCalendar.get(), c);
  const TSynchFolder config(id, ConfigFileName(AppFolder(), id));

  auto f = NewForm(&config);
  EXPECT_EQ(f->windowTitle(), "Edit connection");
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabLogin);
  // Edit mode shows "Team ID:", while a new classic connection shows "Team-ID:".
  EXPECT_EQ(f->LabelTeamID->text(), "Team ID:");
  EXPECT_FALSE(f->EditServer->isEnabled());
  EXPECT_FALSE(f->EditTeamID->isEnabled());
  EXPECT_TRUE(f->EditUsername->isHidden());
  EXPECT_FALSE(f->ButtonEditLogin->isHidden());
  EXPECT_TRUE(f->ButtonPrevious->isHidden());
  // Next is enabled with no password typed, since the stored token is still there to be used.
  EXPECT_TRUE(f->ButtonNext->isEnabled());

  f->ButtonNext->click();
  // The item type of an existing connection cannot change, so Next goes from the login page
  // straight to the mode page.
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabMode) << "TabType is skipped";
  f->ButtonPrevious->click();
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabLogin);

  // Edit login: a new check with the password gives a new token.
  f->ButtonEditLogin->click();
  EXPECT_FALSE(f->ButtonNext->isEnabled());
  EXPECT_FALSE(f->CheckBoxSSL->isHidden());
  Type(f->EditUsername, QStringLiteral("alice"));
  Type(f->EditPassword, kPassword);
  f->ButtonNext->click();
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabMode)
      << fApp.Bridge.Infos.join('\n').toStdString();
  // The fresh check yields a new, non-empty token, different from the one saved with the
  // connection.
  EXPECT_NE(f->GetDialogData()->AutoLogin, config.AutoLogin);
  EXPECT_FALSE(f->GetDialogData()->AutoLogin.isEmpty());

  f->ButtonOneWay->click();
  // The folder of an existing connection is fixed, so choosing a direction goes straight to the
  // config page.
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabConfig) << "TabFolder is skipped";
  f->ButtonPrevious->click();
  EXPECT_EQ(f->CurrentPage(), TFormAddFolder::TabMode);
  f->ButtonTwoWay->click();
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabConfig);
  EXPECT_FALSE(f->EditCategory->isEnabled());
  // Because the connection already has a category, the marker box is disabled and stays on.
  EXPECT_FALSE(f->CheckBoxUseMarker->isEnabled()) << "a category keeps the box on";
  EXPECT_EQ(f->EditCategory->text(), "Demo Team");
  f->ButtonOk->click();
  EXPECT_EQ(f->result(), QDialog::Accepted);
  EXPECT_EQ(f->GetDialogData()->Category, "Demo Team");
  EXPECT_EQ(f->GetDialogData()->FolderID, config.FolderID);
  EXPECT_EQ(f->GetDialogData()->ConfigID, id);
}

TEST_F(WizardTest, KestranaProfilesByItemTypeAndDeletedProfile) {
  // A team of its own with exactly three profiles, two of them for contacts.
  fTeamID = fServer.Admin({"add-team", "--name", "Kestrana Team"});
  fServer.Admin({"add-user", "--team", fTeamID, "--user", "alice", "--password", kPassword});
  AddProfile(QStringLiteral("Zeta contacts"), QStringLiteral("contacts"));
  AddProfile(QStringLiteral("Calendar only"), QStringLiteral("calendar"));
  const QString alpha =
      AddProfile(QStringLiteral("Alpha all"), QStringLiteral("calendar,contacts,tasks"));
  auto f = NewForm();
  f->ButtonKestranaServer->click();
  EXPECT_EQ(f->LabelTeamID->text(), "Customer:");
  EXPECT_EQ(f->EditServer->count(), 4);
  Login(*f, f->ButtonKestranaServer, kPassword);
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabType)
      << fApp.Bridge.Infos.join('\n').toStdString();
  EXPECT_FALSE(f->ButtonTasks->isHidden());
  f->ButtonContacts->click();
  f->ButtonTwoWay->click();
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabFolder);
  EXPECT_FALSE(f->ComboBoxProfile->isHidden());
  // Only the two profiles that include contacts are offered, and "Alpha all" is listed first
  // though it was added after "Zeta contacts".
  ASSERT_EQ(f->ComboBoxProfile->count(), 2);
  EXPECT_EQ(f->ComboBoxProfile->itemText(0), "Alpha all");
  EXPECT_EQ(f->ComboBoxProfile->itemText(1), "Zeta contacts");
  {
    auto pick = PickInPicker(fContacts->EntryID(), FolderTypeContacts, fCalendar->EntryID());
    f->ButtonSelectFolder->click();
  }
  EXPECT_FALSE(f->ButtonNext->isEnabled()) << "no profile chosen yet";
  f->ComboBoxProfile->setCurrentIndex(0);
  // The index is set in code, so the check that enables Next is called directly to run again.
  f->TabFolderEvalButtonNext();
  EXPECT_TRUE(f->ButtonNext->isEnabled());
  f->ButtonNext->click();
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabConfig);
  // The "various" group is hidden for a Kestrana connection.
  EXPECT_TRUE(f->GroupBoxVarious->isHidden());
  f->ButtonOk->click();
  ASSERT_EQ(f->result(), QDialog::Accepted);
  const TSynchFolder data(*f->GetDialogData());
  EXPECT_EQ(data.ServerType, ServerTypeKestrana);
  EXPECT_EQ(data.FolderType, FolderTypeContacts);
  EXPECT_EQ(data.KsProfile->ID, alpha);
  EXPECT_FALSE(data.KsProfile->AutoLogin.isEmpty());
  // The connection stores the chosen profile's token as its own login token.
  EXPECT_EQ(data.AutoLogin, data.KsProfile->AutoLogin) << "the profile's token is stored";
  TVandoraEntryList entries(0);
  QString error;
  // The stored token is good for fetching contact entries from the server.
  EXPECT_TRUE(GetContactEntries(data.Server, data.ServerType, data.UseSSL, data.TeamID,
                                data.AutoLogin, entries, error))
      << error.toStdString();

  // The profile is deleted on the server: editing the login fails with the profile text.
  TSynchFolder stored(data);
  stored.ConfigID = QStringLiteral("4711");
  {
    // The profile's row is deleted straight from the server's SQLite file, bypassing the admin
    // tool.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(fServer.DatabaseFile().toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql = "DELETE FROM profiles WHERE ident = '" + alpha.toUtf8() + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  // Earlier messages are cleared so that the single expected message belongs to this edit attempt.
  fApp.Bridge.Infos.clear();
  auto e = NewForm(&stored);
  e->ButtonEditLogin->click();
  Type(e->EditUsername, QStringLiteral("alice"));
  Type(e->EditPassword, kPassword);
  e->ButtonNext->click();
  // With the profile gone, the renewed login fails and the form stays on the login page.
  EXPECT_EQ(e->CurrentPage(), TFormAddFolder::TabLogin);
  ASSERT_EQ(fApp.Bridge.Infos.size(), 1);
  EXPECT_EQ(fApp.Bridge.Infos[0],
            "Login failed: Failed to update the sync-profile. It may have been disabled or "
            "deleted. If the profile has been deleted, you must cancel the editing, delete the "
            "connection and create a new one.");
}

TEST_F(WizardTest, AccessRightsFromTheServer) {
  // The dialog names each group's combo "ComboBoxGroup" followed by the group's ID, so this
  // group's box is "ComboBoxGroupg1".
  fServer.Admin({"add-group", "--team", fTeamID, "--id", "g1", "--name", "Staff"});
  auto f = NewForm();
  Login(*f, f->ButtonVandoraClassic, kPassword);
  ASSERT_EQ(f->CurrentPage(), TFormAddFolder::TabType);
  auto answer = TDialogAnswer<TFormAccess>([](TFormAccess* d) {
    EXPECT_EQ(d->windowTitle(), "Edit Access Rights ");
    auto* box = d->findChild<QComboBox*>("ComboBoxGroupg1");
    ASSERT_NE(box, nullptr);
    // Index 1 writes "10" for the group; the access dialog test shows index 0 gives "00" and index
    // 2 gives "11".
    box->setCurrentIndex(1);
    d->ButtonOk->click();
  });
  // The access dialog is opened after login because the groups it lists come from the server.
  f->ButtonEditAccessClick();
  ASSERT_TRUE(answer.Answered());
  EXPECT_TRUE(f->GetDialogData()->AccessString.contains("g1=10"))
      << f->GetDialogData()->AccessString.toStdString();
}

// The server takes longer than a click: the dialog repaints, and Cancel ends it at once.
TEST_F(WizardTest, StalledServerLeavesTheDialogUsable) {
  TScriptedServer slow;
  // The answer is delayed 4000 ms, and the test expects Cancel to end the wait well within 3000
  // ms.
  TScriptedAnswer late = TScriptedAnswer::Text("OK\r\n127.0.0.1\r\nT1\r\n");
  late.DelayMs = 4000;
  slow.SetDefaultAnswer(late);
  auto f = NewForm();
  int paints = 0, paintsWhileBusy = 0;
  // The filter only counts paint events and returns false, so the form still receives and handles
  // them.
  struct TPaintCounter : QObject {
    int* Count;
    bool eventFilter(QObject*, QEvent* AEvent) override {
      if (AEvent->type() == QEvent::Paint) ++*Count;
      return false;
    }
  } counter;
  counter.Count = &paints;
  f->installEventFilter(&counter);
  bool busySeen = false, cursorSeen = false, pictureSeen = false;
  // This timer fires 300 ms into Login's Next click, which does not return until the form's wait
  // ends; it can fire only because the form keeps the event loop running while it waits.
  QTimer::singleShot(300, [&] {
    busySeen = f->Busy();
    cursorSeen =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    pictureSeen = !f->ImageConnect->isHidden();
    const int before = paints;
    f->update();
    // update() asks for a repaint, and the count rising within a second shows the busy form still
    // paints.
    WaitFor([&] { return paints > before; }, 1000);
    paintsWhileBusy = paints - before;
    // Cancel is clicked from inside the wait, while the request is still pending.
    f->ButtonCancel->click();
  });
  QElapsedTimer clock;
  clock.start();
  Login(*f, f->ButtonVandoraClassic, kPassword, "http://" + slow.HostText());
  // A time under 3000 ms, below the 4000 ms delay, shows that Cancel ended the wait rather than
  // the answer arriving.
  EXPECT_LT(clock.elapsed(), 3000) << "Cancel did not end the wait";
  EXPECT_TRUE(busySeen);
  EXPECT_TRUE(cursorSeen);
  EXPECT_TRUE(pictureSeen);
  EXPECT_GT(paintsWhileBusy, 0) << "the window did not repaint";
  EXPECT_EQ(f->result(), QDialog::Rejected);
  EXPECT_FALSE(f->isVisible());
  EXPECT_FALSE(f->Busy());
  // The late answer produces no message, and the wait cursor set during the request is gone.
  EXPECT_TRUE(fApp.Bridge.Infos.isEmpty()) << "no message for a request left behind";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// calvero-sync add-connection stores what the wizard stores for the same answers.
TEST_F(WizardTest, CommandLineStoresWhatTheWizardStores) {
  auto f = NewForm();
  Login(*f, f->ButtonVandoraClassic, kPassword);
  f->ButtonAppointments->click();
  f->ButtonOneWay->click();
  {
    auto pick = PickInPicker(fCalendar->EntryID(), FolderTypeCalendar);
    f->ButtonSelectFolder->click();
  }
  f->ButtonNext->click();
  f->CheckBoxUseMarker->click();
  Type(f->EditMarker, QStringLiteral("M"));
  Type(f->EditCategory, QStringLiteral("Cat"));
  // Participant-only is checked here and passed on the command line as --participant-only, so both
  // paths carry the same answers.
  f->CheckBoxParticipantOnly->setChecked(true);
  f->ButtonOk->click();
  ASSERT_EQ(f->result(), QDialog::Accepted);
  TSynchFolder wizard(*f->GetDialogData());
  // A fixed config ID and a temp file name let the wizard's config be saved outside the app folder
  // for comparison.
  wizard.ConfigID = QStringLiteral("1");
  wizard.Filename = fServer.TempPath(QStringLiteral("wizard.cfg"));
  wizard.Save();

  QProcess sync;
  sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
             {"add-connection", "--server", "http://" + fServer.Host(), "--type", "1", "--team",
              fTeamID, "--user", "alice", "--password-stdin", "--folder", fCalendar->EntryID(),
              "--one-way", "--category", "Cat", "--marker", "M", "--participant-only"});
  // With --password-stdin the password is written as one line, and closing the channel lets the
  // tool see the end of input.
  sync.write(kPassword.toUtf8() + "\n");
  sync.closeWriteChannel();
  ASSERT_TRUE(sync.waitForFinished(60000));
  ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
  // The tool prints the new config ID, which names the file it wrote in the app folder.
  const QString id = QString::fromUtf8(sync.readAllStandardOutput()).trimmed();
  QFile wizardFile(wizard.Filename);
  ASSERT_TRUE(wizardFile.open(QIODevice::ReadOnly));
  QList<QByteArray> a = wizardFile.readAll().split('\n');
  QList<QByteArray> b = fApp.Read(id + ".cfg").split('\n');
  // Both files must have the same line count before the token line at index 6 is dropped from
  // each.
  ASSERT_EQ(a.size(), b.size());
  // Each login issues its own token (line 7); every other line is the same.
  a.removeAt(6);
  b.removeAt(6);
  EXPECT_EQ(a, b);
}

}  // namespace

// The access-rights dialog on its own.
class AccessDialogTest : public ClientTest {};

TEST_F(AccessDialogTest, PreselectionAndResult) {
  TNameValueList groups;
  groups.Append("g1", "Group one");
  groups.Append("g2", "Group two");
  groups.Append("g3", "Group three");
  // Each case gives the starting access string, the expected combo index for g1 to g3, and the
  // string read back without changes.
  struct TCase {
    QString Start;
    int Expected[3];
    QString Result;
  };
  // Worked case two: "g3=10, g2=00" sets g3 to index 1; " g2" matches no group, so g2 stays at the
  // default index 2, and the result lists g1=11,g2=11,g3=10.
  const TCase cases[] = {
      {"g1=00,g2=10", {0, 1, 2}, "g1=00,g2=10,g3=11"},
      // Only the comma separates: " g2" names no group.
      {"g3=10, g2=00", {2, 2, 1}, "g1=11,g2=11,g3=10"},
      {"", {2, 2, 2}, "g1=11,g2=11,g3=11"},
      {"g1=01,g2=11,g3=00", {2, 2, 0}, "g1=11,g2=11,g3=00"},
  };
  for (const TCase& c : cases) {
    // Each form is built from the same three groups and the case's starting string.
    TFormAccess form(nullptr, &groups, c.Start);
    for (int i = 0; i < 3; ++i) {
      auto* box = form.findChild<QComboBox*>("ComboBoxGroupg" + QString::number(i + 1));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->currentIndex(), c.Expected[i]) << c.Start.toStdString() << " group " << i;
      // Every group's combo offers exactly three levels.
      EXPECT_EQ(box->count(), 3);
    }
    // The result lists all groups in order g1, g2, g3, and a group missing from the start string
    // or holding an unknown value such as "01" comes back as "11".
    EXPECT_EQ(form.GetUserAccess(), c.Result) << c.Start.toStdString();
  }
  TFormAccess form(nullptr, &groups, "g1=00");
  // Every group gets one label in the scroll box, so three groups give three labels.
  auto labels = form.ScrollBoxGroups->widget()->findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 3);
  EXPECT_EQ(labels[1]->text(), "Group two:");
  EXPECT_EQ(labels[1]->y(), 27 + 13);
  form.findChild<QComboBox*>("ComboBoxGroupg2")->setCurrentIndex(0);
  // Lowering g2 to index 0 changes only its entry, to "00".
  EXPECT_EQ(form.GetUserAccess(), "g1=00,g2=00,g3=11");
  // With Language set to 2, a newly built dialog shows German texts in its title and in its combo
  // entries.
  Settings().Language = 2;
  TFormAccess german(nullptr, &groups, "");
  EXPECT_EQ(german.windowTitle(), "Berechtigungen anpassen");
  EXPECT_EQ(german.findChild<QComboBox*>("ComboBoxGroupg1")->itemText(2), "Betrachten und Ändern");
}
