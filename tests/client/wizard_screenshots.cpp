// Screenshots of the connection wizard under a real X server (Xvfb): every
// page of a new connection on the classic server, the direction page in both
// variants, the folder and settings pages of a Kestrana connection with its
// profile list, the login page of an edited connection, the access-rights
// dialog and the folder picker. The logins go against a real vandora-server
// and the embedded store.
//
//   wizard_screenshots --out DIR --lang en|de [--tag NAME]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QCommandLinkButton>
#include <QCursor>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>

#include "../engine/EngineHarness.h"
#include "FolderSelect.h"
#include "ScreenshotTool.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchAccessRights.h"
#include "SynchAddFolder.h"
#include "SynchManager.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {

const QString kPassword = QStringLiteral("pw-Demo-4711");

// Messages of the wizard are printed, not shown (none is expected).
class TPrintBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override {
    std::fprintf(stderr, "info: %s\n", qPrintable(AText));
  }
  void ShowMessage(const QString& AText) override { ShowInfo(AText); }
  int AskYesNoCancel(const QString& AText) override {
    ShowInfo(AText);
    return mrCancel;
  }
  void OpenURL(const QString&) override {}
};

void Fill(TFormAddFolder& AForm, const QString& AServer, const QString& ATeam) {
  AForm.EditServer->setEditText(AServer);
  AForm.EditTeamID->setText(ATeam);
  AForm.EditUsername->setText(QStringLiteral("alice"));
  AForm.EditPassword->setText(kPassword);
  AForm.TeamLoginChange();
}

// Picks the folder of that entry identifier in the picker that opens next.
void PickNext(const QString& AEntryID) {
  auto* timer = new QTimer();
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, AEntryID] {
    auto* picker = qobject_cast<TFormSelectFolder*>(QApplication::activeModalWidget());
    if (!picker) return;
    timer->stop();
    timer->deleteLater();
    picker->TreeFolders->setCurrentItem(picker->ItemOf(AEntryID));
    picker->ButtonOk->click();
  });
  timer->start();
}

int Run(const QString& AOut, const QString& ALanguage, const QString& ATag) {
  QTemporaryDir appDir;
  qputenv("CALVERO_APPFOLDER", appDir.filePath(QStringLiteral("app")).toUtf8());
  TTempStore store;
  TTempStore::Loader();
  TServerProcess server;
  const QString teamID =
      server.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"), kPassword);
  server.Admin({"add-group", "--team", teamID, "--id", "3", "--name", "Guests"});
  server.Admin(
      {"add-profile", "--team", teamID, "--name", "Sales contacts", "--kinds", "contacts"});
  server.Admin(
      {"add-profile", "--team", teamID, "--name", "Project calendar", "--kinds", "calendar,tasks"});
  server.Start();

  InitSettings({ALanguage});
  InitAppFolder();
  LoadSettings();
  static TPrintBridge bridge;
  SetUserInterfaceBridge(&bridge);
  TSynchManager manager;
  manager.LogOnOutlook();
  InstallFolderPicker();
  IRDOSessionPtr session = store.NewSession();
  IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
  IRDOFolderPtr contacts = session->GetDefaultFolder(olFolderContacts);
  TShooter shoot(AOut, ATag, 8);
  QCursor::setPos(0, 0);  // no button under the mouse
  const QString host = QStringLiteral("http://") + server.Host();

  // A new connection on the classic server, page by page.
  UseTaskDialogs = true;
  {
    TFormAddFolder form(nullptr);
    form.SetDialogData(nullptr);
    form.show();
    form.move(40, 40);
    shoot.Window(QStringLiteral("wizard-1-server"), &form);
    form.ButtonVandoraClassic->click();
    Fill(form, host, teamID);
    shoot.Window(QStringLiteral("wizard-2-login"), &form);
    form.ButtonNext->click();
    form.ButtonAppointments->setFocus();
    shoot.Window(QStringLiteral("wizard-3-type-classic"), &form);
    form.ButtonAppointments->click();
    shoot.Window(QStringLiteral("wizard-4-mode"), &form);
    form.ButtonTwoWay->click();
    shoot.Window(QStringLiteral("wizard-5-folder-empty"), &form);
    PickNext(calendar->EntryID());
    form.ButtonSelectFolder->click();
    shoot.Window(QStringLiteral("wizard-5-folder"), &form);
    form.ButtonNext->click();
    form.CheckBoxUseMarker->click();
    form.EditMarker->setText(QStringLiteral("Demo"));
    form.EditCategory->setText(QStringLiteral("Demo Team"));
    shoot.Window(QStringLiteral("wizard-6-config"), &form);

    // The access-rights dialog with the team's groups.
    std::unique_ptr<TNameValueList> groups;
    QString access, error;
    const TSynchFolder& data = *form.GetDialogData();
    if (!GetDefaultAccess(data.Server, data.ServerType, data.UseSSL, data.TeamID, data.AutoLogin,
                          groups, access, error))
      throw std::runtime_error(error.toStdString());
    TFormAccess dialog(&form, groups.get(), access);
    dialog.show();
    dialog.move(form.geometry().center() - dialog.rect().center());
    shoot.Window(QStringLiteral("access-rights"), &dialog);
  }

  // The direction page with labels instead of command links.
  UseTaskDialogs = false;
  {
    TFormAddFolder form(nullptr);
    form.SetDialogData(nullptr);
    form.show();
    form.move(40, 40);
    form.ButtonVandoraClassic->click();
    Fill(form, host, teamID);
    form.ButtonNext->click();
    form.ButtonAppointments->click();
    shoot.Window(QStringLiteral("wizard-4-mode-labels"), &form);
  }
  UseTaskDialogs = true;

  // A Kestrana connection: the tasks button, the profile list, no miscellaneous box.
  {
    TFormAddFolder form(nullptr);
    form.SetDialogData(nullptr);
    form.show();
    form.move(40, 40);
    form.ButtonKestranaServer->click();
    Fill(form, host, teamID);
    shoot.Window(QStringLiteral("wizard-2-login-kestrana"), &form);
    form.ButtonNext->click();
    shoot.Window(QStringLiteral("wizard-3-type-kestrana"), &form);
    form.ButtonContacts->click();
    form.ButtonOneWay->click();
    PickNext(contacts->EntryID());
    form.ButtonSelectFolder->click();
    form.ComboBoxProfile->setCurrentIndex(0);
    form.TabFolderEvalButtonNext();
    shoot.Window(QStringLiteral("wizard-5-folder-kestrana"), &form);
    form.ButtonNext->click();
    shoot.Window(QStringLiteral("wizard-6-config-kestrana"), &form);
  }

  // An existing connection: the login page with "Edit login", then pressed.
  {
    TSynchFolder config;
    config.ConfigID = QStringLiteral("1569496495");
    config.SynchType = SynchTypeTwoWay;
    config.FolderType = FolderTypeCalendar;
    config.FolderID = calendar->EntryID();
    config.StoreID = calendar->StoreID();
    config.FolderName = calendar->Name();
    config.Server = server.Host();
    config.ServerType = ServerTypeVandora;
    config.TeamID = teamID;
    config.TeamName = QStringLiteral("Demo Team");
    config.UserName = QStringLiteral("alice");
    config.AutoLogin = QStringLiteral("token");
    config.Category = QStringLiteral("Demo Team");
    config.OutlookMarker = QStringLiteral("Demo");
    config.AllowDelete = true;
    TFormAddFolder form(nullptr);
    form.SetDialogData(&config);
    form.show();
    form.move(40, 40);
    shoot.Window(QStringLiteral("wizard-edit-login"), &form);
    form.ButtonEditLogin->click();
    shoot.Window(QStringLiteral("wizard-edit-login-pressed"), &form);
    form.ButtonNext->setEnabled(true);
  }

  // The folder picker with the calendar chosen.
  {
    TFormSelectFolder picker(
        nullptr, FolderTree(session.get()), calendar->EntryID(),
        GetLangText(QStringLiteral("Select a folder"), QStringLiteral("Einen Ordner auswählen")),
        FolderTypeCalendar);
    picker.show();
    picker.move(40, 40);
    shoot.Window(QStringLiteral("folder-picker"), &picker);
  }
  SetFolderPicker({});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunScreenshotProgram(argc, argv, "wizard_screenshots", Run);
}
