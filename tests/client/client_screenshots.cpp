// Screenshots of the client's windows under a real X server (Xvfb): the main
// window idle with three rows, during a run and after a run with one failed
// row, a row's menu, the remove question and both pages of the settings
// dialog. The run goes against a real vandora-server and the embedded store.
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
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "../engine/EngineHarness.h"
#include "Main.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchFrame.h"
#include "SynchManager.h"
#include "SynchSettings.h"
#include "TaskDialog.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {

void Wait(int AMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

bool WaitUntil(const std::function<bool()>& ADone, int AMilliseconds) {
  for (int waited = 0; !ADone(); waited += 20) {
    if (waited > AMilliseconds) return false;
    Wait(20);
  }
  return true;
}

class TShooter {
 public:
  TShooter(const QString& ADir, const QString& ATag) : fDir(ADir), fTag(ATag) {}
  // The screen's pixels of the area (in the screen's coordinates) as a PNG.
  void Area(const QString& AName, const QRect& AArea, int ASettle = 300) {
    Wait(ASettle);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, AArea.x(), AArea.y(), AArea.width(), AArea.height());
    const QString file = fDir.filePath(AName + QLatin1Char('-') + fTag + QStringLiteral(".png"));
    if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
  }
  void Window(const QString& AName, QWidget* AWindow, const QRect& AExtra = QRect(),
              int ASettle = 300) {
    QRect area = AWindow->frameGeometry();
    if (AExtra.isValid()) area = area.united(AExtra);
    Area(AName, area, ASettle);
  }

 private:
  QDir fDir;
  QString fTag;
};

QString Connect(TServerProcess& AServer, const QString& ATeamID, IRDOFolder* AFolder,
                int AFolderType, int ASynchType, const QString& ACategory,
                const QString& AServerOverride = QString()) {
  QString resServer, resTeamID, error, server, teamID, teamName, userName, autoLogin;
  int resType = 0;
  if (!ResolveTeam(AServer.Host(), ServerTypeVandora, false, ATeamID, resServer, resType, resTeamID,
                   error) ||
      !LoginTeam(resServer, resType, false, resTeamID, QStringLiteral("alice"),
                 QStringLiteral("pw-Demo-4711"), server, teamID, teamName, userName, autoLogin,
                 error))
    throw std::runtime_error(error.toStdString());
  TCalendarConnection c;
  c.Server = AServerOverride.isEmpty() ? server : AServerOverride;
  c.ServerType = resType;
  c.TeamID = teamID;
  c.TeamName = teamName;
  c.AutoLogin = autoLogin;
  c.UserName = userName;
  c.Category = ACategory;
  c.SynchType = ASynchType;
  c.Marker = QStringLiteral("Demo");
  const QString id = SaveCalendarConnection(AFolder, c);
  TSynchFolder f(id, ConfigFileName(AppFolder(), id));
  f.FolderType = AFolderType;
  f.StoreName = QStringLiteral("Personal Folders");
  if (!ACategory.isEmpty() && ACategory != teamName) f.TeamName = ACategory;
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
  WaitUntil([&] { return finished.count() > 0; }, 120000);
  shoot.Window(QStringLiteral("main-after-run"), &form);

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
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  QApplication::setFont(font);
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("out"), QStringLiteral("folder of the PNGs"), QStringLiteral("DIR")});
  parser.addOption({QStringLiteral("lang"), QStringLiteral("en or de"), QStringLiteral("LANG")});
  parser.addOption(
      {QStringLiteral("tag"), QStringLiteral("suffix of the file names"), QStringLiteral("TAG")});
  parser.process(app);
  const QString lang = parser.value(QStringLiteral("lang")).isEmpty()
                           ? QStringLiteral("en")
                           : parser.value(QStringLiteral("lang"));
  QString tag = parser.value(QStringLiteral("tag"));
  if (tag.isEmpty()) tag = lang;
  QDir().mkpath(parser.value(QStringLiteral("out")));
  try {
    return Run(parser.value(QStringLiteral("out")), lang, tag);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "client_screenshots: %s\n", e.what());
    return 1;
  }
}
