// Screenshots of the client's windows under a real X server (Xvfb): the main
// window idle with three rows, during a run, after Exit was refused during
// the run, after a run with one failed row and after a row was removed
// through its menu, a row's menu, the remove question and both pages of the
// settings dialog. The run goes against a real vandora-server and the
// embedded store.
//
//   client_screenshots --out DIR --lang en|de [--tag NAME]
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "../engine/EngineHarness.h"
#include "ConnectionSetup.h"
#include "Main.h"
#include "ScreenshotTool.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchFrame.h"
#include "SynchManager.h"
#include "SynchSettings.h"
#include "TaskDialog.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {

QString Connect(TServerProcess& AServer, const QString& ATeamID, IRDOFolder* AFolder,
                int AFolderType, int ASynchType, const QString& ACategory,
                const QString& AServerOverride = QString()) {
  TLoginInput input;
  input.Server = AServer.Host();
  input.ServerType = ServerTypeVandora;
  input.Team = ATeamID;
  input.UserName = QStringLiteral("alice");
  input.Password = QStringLiteral("pw-Demo-4711");
  const TLoginResult login = CheckLogin(input);
  if (!login.Success) throw std::runtime_error(login.Error.toStdString());
  TCalendarConnection c;
  c.Server = AServerOverride.isEmpty() ? login.Server : AServerOverride;
  c.ServerType = login.ServerType;
  c.TeamID = login.TeamID;
  c.TeamName = login.TeamName;
  c.AutoLogin = login.AutoLogin;
  c.UserName = login.UserName;
  c.Category = ACategory;
  c.SynchType = ASynchType;
  c.Marker = QStringLiteral("Demo");
  const QString id = SaveCalendarConnection(AFolder, c);
  TSynchFolder f(id, ConfigFileName(AppFolder(), id));
  f.FolderType = AFolderType;
  f.StoreName = QStringLiteral("Personal Folders");
  if (!ACategory.isEmpty() && ACategory != login.TeamName) f.TeamName = ACategory;
  f.Save();
  return id;
}

int Run(const QString& AOut, const QString& ALanguage, const QString& ATag) {
  QTemporaryDir appDir;
  qputenv("CALVERO_APPFOLDER", appDir.filePath(QStringLiteral("app")).toUtf8());
  TTempStore store;
  TTempStore::Loader();
  TServerProcess server;
  const QString teamID = server.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"),
                                         QStringLiteral("pw-Demo-4711"));
  // Slow answers keep the run on the screen long enough to be seen.
  server.Start({QStringLiteral("--delay-ms"), QStringLiteral("2500")});

  InitSettings({ALanguage});
  InitAppFolder();
  LoadSettings();
  Settings().AutoMode = 2;
  SaveSettings();

  IRDOSessionPtr session = store.NewSession();
  IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
  IRDOFolderPtr contacts = session->GetDefaultFolder(olFolderContacts);
  Connect(server, teamID, calendar.get(), FolderTypeCalendar, SynchTypeTwoWay,
          QStringLiteral("Demo Team"));
  {
    const QString id = Connect(server, teamID, calendar.get(), FolderTypeContacts, SynchTypeOneWay,
                               QStringLiteral("Demo Team"));
    TSynchFolder f(id, ConfigFileName(AppFolder(), id));
    f.FolderID = contacts->EntryID();
    f.FolderName = contacts->Name();
    f.Save();
  }
  // Nothing listens on port 1: this row fails.
  Connect(server, teamID, calendar.get(), FolderTypeCalendar, SynchTypeTwoWay,
          QStringLiteral("Project Team"), QStringLiteral("127.0.0.1:1"));

  TSynchManager manager;
  manager.LogOnOutlook();
  TFormMainCalvero form(manager);
  form.ShowWindow();
  form.move(40, 40);
  TShooter shoot(AOut, ATag);
  QSignalSpy finished(&manager, &TSynchManagerCore::RunFinished);

  shoot.Window(QStringLiteral("main-idle"), &form);

  // The row menu over the first row, the mouse over it (store and server shown).
  TTeamFrame* row = manager.Frame(manager.Folders()[0]->Folder->ConfigID);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(row, &enter);
  row->PopupMenu->popup(row->mapToGlobal(QPoint(60, 20)));
  Wait(200);
  shoot.Window(QStringLiteral("row-menu"), &form, row->PopupMenu->geometry());
  row->PopupMenu->hide();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(row, &leave);

  // During the run.
  form.BtnSynch->click();
  // The first phase of the run (the slow server keeps it there for a while).
  WaitUntil([&] { return !row->ProgressBar->isHidden() && !row->ProgressText->text().isEmpty(); },
            30000);
  shoot.Window(QStringLiteral("main-running"), &form, QRect(), 100);
  // Exit in the notification menu during the run: refused, the run goes on.
  QSignalSpy exits(&form, &TFormMainCalvero::ExitRequested);
  form.MnuExit->trigger();
  if (!exits.isEmpty() || finished.count() > 0)
    std::fprintf(stderr, "Exit was not refused during the run\n");
  shoot.Window(QStringLiteral("main-exit-refused"), &form, QRect(), 100);
  WaitUntil([&] { return finished.count() > 0; }, 120000);
  shoot.Window(QStringLiteral("main-after-run"), &form);

  // The last row removed through its own menu (right click, keys), its items kept.
  {
    QPointer<TTeamFrame> last = manager.Frame(manager.Folders().back()->Folder->ConfigID);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<TTaskDialog*>(QApplication::activeModalWidget())) {
        answer.stop();
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
          if (b->text() ==
              GetLangText(QStringLiteral("Keep appointments"), QStringLiteral("Termine behalten")))
            b->click();
      }
    });
    answer.start(50);
    QTest::mouseClick(form.windowHandle(), Qt::RightButton, {}, last->mapTo(&form, QPoint(60, 16)));
    WaitUntil([&] { return last->PopupMenu->isVisible(); }, 5000);
    while (last->PopupMenu->activeAction() != last->MnuRemove)
      QTest::keyClick(last->PopupMenu, Qt::Key_Down);
    QTest::keyClick(last->PopupMenu, Qt::Key_Return);
    if (!WaitUntil([&] { return last.isNull(); }, 10000))
      std::fprintf(stderr, "the row was not removed\n");
    // The mouse leaves the window.
    QTest::mouseMove(form.windowHandle(), QPoint(-50, -50));
    shoot.Window(QStringLiteral("main-after-remove"), &form);
  }

  // The remove question (not answered).
  {
    TTaskDialog dialog(
        &form,
        GetLangText(QStringLiteral("Delete connection"), QStringLiteral("Verbindung löschen")),
        GetLangText(QStringLiteral("What do you want to do with the appointments "
                                   "in this Outlook folder?"),
                    QStringLiteral("Was möchten Sie mit den Terminen in diesem "
                                   "Outlook Ordner machen?")));
    dialog.AddCommandLink(
        GetLangText(QStringLiteral("Keep appointments"), QStringLiteral("Termine behalten")), mrNo,
        true);
    dialog.AddCommandLink(
        GetLangText(QStringLiteral("Delete appointments"), QStringLiteral("Termine löschen")),
        mrYes);
    dialog.show();
    dialog.move(form.geometry().center() - dialog.rect().center());
    shoot.Window(QStringLiteral("remove-question"), &dialog);
  }

  // The settings dialog, both pages, filled as the main window fills it.
  {
    TFormSettings dialog(&form);
    dialog.SetLanguage(Settings().Language);
    dialog.SetAutoMode(Settings().AutoMode);
    dialog.SetServer(Settings().Server);
    dialog.SetDuplicates(Settings().Duplicates);
    dialog.SetProtocol(Settings().Protocol);
    dialog.SetCalendarDaysBefore(Settings().CalendarDaysBefore);
    dialog.SetCalendarDaysAfter(Settings().CalendarDaysAfter);
    dialog.SetProxyUsage(true);
    dialog.EditProxyAddress->setText(QStringLiteral("proxy.example.org"));
    dialog.EditProxyPort->setText(QStringLiteral("3128"));
    dialog.EditProxyUser->setText(QStringLiteral("alice"));
    dialog.EditProxyPassword->setText(QStringLiteral("secret"));
    dialog.show();
    dialog.move(form.geometry().center() - dialog.rect().center());
    shoot.Window(QStringLiteral("settings-general"), &dialog);
    dialog.PCSettings->setCurrentIndex(1);
    shoot.Window(QStringLiteral("settings-connection"), &dialog);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return RunScreenshotProgram(argc, argv, "client_screenshots", Run);
}
