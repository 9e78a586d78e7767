/*
 * Checks the installed module, asks the server for a newer release, offers it, downloads its
 * setup, waits for a running client to end, and then starts either the setup or the client. The
 * steps are chained through TStepEvent events posted to the window and dispatched by event and
 * HandleStep. FormCreate posts the module check. That check posts the update check, whose result
 * leads to an offer, a client start or the no-update notice. Network work runs on the worker
 * thread held in fWorker through RunInBackground, whose completion callback runs on the window's
 * thread. Closing is refused while IsBusy holds, and a close removes the local copies of the
 * version file and its signature.
 */
#include "StartupMain.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "AppFolder.h"
#include "CalveroError.h"
#include "CheckPrevious.h"
#include "Log.h"
#include "Settings.h"
#include "SetupPackage.h"
#include "Updater.h"
#include "VersionFile.h"

namespace {
// A step posted to the window, as a window message would be.
class TStepEvent : public QEvent {
 public:
  // The type number is registered on the first call only and the same number is returned on every
  // later call, so event can tell these events from all others.
  static QEvent::Type Kind() {
    static const QEvent::Type kind = QEvent::Type(QEvent::registerEventType());
    return kind;
  }
  explicit TStepEvent(int AMessage) : QEvent(Kind()), Message(AMessage) {}
  const int Message;
};

QLabel* BoldLabel(QWidget* AParent) {
  auto* label = new QLabel(AParent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

QLineEdit* ReadOnlyEdit(QWidget* AParent) {
  auto* edit = new QLineEdit(AParent);
  edit->setReadOnly(true);
  return edit;
}

// Clamps a 64-bit byte count into the int range that QProgressBar takes: a negative value becomes
// 0, and 3000000000 becomes 2147483647.
int ProgressValue(qint64 AValue) {
  return int(std::clamp<qint64>(AValue, 0, std::numeric_limits<int>::max()));
}

QString ModuleNotFoundText() {
  return GetLangText(QStringLiteral("Module \"Calvero4_x64.dat\" could not be found!"),
                     QStringLiteral("Modul \"Calvero4_x64.dat\" ist nicht vorhanden!"));
}

QString ErrorTitle() {
  return GetLangText(QStringLiteral("Error:"), QStringLiteral("Fehler:"));
}

// A folder whose files this user may replace.
bool CanChangeFolder(const QString& AFolder) {
  // access with W_OK and X_OK asks whether this process may create, rename and remove entries in
  // the folder; access checks with the real user and group IDs.
  return ::access(QFile::encodeName(AFolder).constData(), W_OK | X_OK) == 0;
}

// Rounds up to whole seconds: 1 and 1000 both give "1", 1001 gives "2", and 0 gives "0".
QString Seconds(int AMilliseconds) {
  return QString::number((AMilliseconds + 999) / 1000);
}
}  // namespace

// The program folder is kept absolute and with a trailing slash, so file names are appended to it
// directly, as in fProgramFolder + ModuleFileName. The flags ask for a tool window with a title
// bar but no close, minimize or maximize buttons.
TStartupMain::TStartupMain(const QString& AProgramFolder, const QByteArray& AReleaseKey,
                           QWidget* AParent)
    : QWidget(AParent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fProgramFolder(QDir(AProgramFolder).absolutePath() + QLatin1Char('/')),
      fReleaseKey(AReleaseKey) {
  setFixedSize(375, 277);
  setWindowTitle(QStringLiteral("Calvero Online Update"));

  // Only the widgets are built here; their texts and their first visibility are set by FormCreate.
  BtnUpdate = new QPushButton(this);
  BtnUpdate->setDefault(true);
  BtnExit = new QPushButton(this);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setTextVisible(false);

  PanelUpdate = new QWidget(this);
  LabelUpdatesFound = BoldLabel(PanelUpdate);
  LabelInstalled = new QLabel(PanelUpdate);
  EditInstalled = ReadOnlyEdit(PanelUpdate);
  LabelAvailable = new QLabel(PanelUpdate);
  EditAvailable = ReadOnlyEdit(PanelUpdate);
  MemoFeatures = new QPlainTextEdit(PanelUpdate);
  MemoFeatures->setReadOnly(true);
  MemoFeatures->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LabelFeatures = new QLabel(PanelUpdate);
  LabelNoAccess = new QLabel(PanelUpdate);
  LabelNoAccess->setWordWrap(true);
  // Stays hidden until OfferUpdate finds that this user cannot change the program folder.
  LabelNoAccess->hide();
  LabelInstalled->setBuddy(EditInstalled);
  LabelAvailable->setBuddy(EditAvailable);

  PanelError = new QWidget(this);
  LabelError = BoldLabel(PanelError);
  LabelError->setWordWrap(true);
  LabelError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  EditChecksum = ReadOnlyEdit(PanelError);

  auto* versions = new QHBoxLayout;
  // Each label is placed above its edit, and the two columns stand side by side.
  for (auto [label, edit] :
       {std::pair{LabelInstalled, EditInstalled}, std::pair{LabelAvailable, EditAvailable}}) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(label);
    column->addWidget(edit);
    versions->addLayout(column);
  }
  auto* update = new QVBoxLayout(PanelUpdate);
  update->setContentsMargins(0, 0, 0, 0);
  update->addWidget(LabelUpdatesFound);
  update->addLayout(versions);
  update->addWidget(LabelNoAccess);
  update->addWidget(LabelFeatures);
  update->addWidget(MemoFeatures, 1);

  auto* error = new QVBoxLayout(PanelError);
  error->setContentsMargins(0, 0, 0, 0);
  error->addWidget(LabelError, 1);
  error->addWidget(EditChecksum);

  // The two panels take the same place.
  auto* panels = new QStackedLayout;
  // StackAll keeps both panels in the layout at once; which one shows is chosen with show and hide
  // in FormCreate, ShowError and EndClientThenSetup, not through the current index.
  panels->setStackingMode(QStackedLayout::StackAll);
  panels->addWidget(PanelUpdate);
  panels->addWidget(PanelError);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ProgressBar, 1);
  buttons->addStretch();
  buttons->addWidget(BtnUpdate);
  buttons->addWidget(BtnExit);

  auto* main = new QVBoxLayout(this);
  main->addLayout(panels, 1);
  main->addLayout(buttons);

  connect(BtnUpdate, &QPushButton::clicked, this, &TStartupMain::BtnUpdateClick);
  connect(BtnExit, &QPushButton::clicked, this, &TStartupMain::BtnExitClick);
}

// The wait and the end request are dropped first. A worker thread that still runs is then waited
// for before it is deleted, since Qt treats deleting a running QThread as a fatal error.
// FormDestroy also removes the local version copies when the window was never closed.
TStartupMain::~TStartupMain() {
  StopWaitingForClient();
  if (fWorker) {
    fWorker->wait();
    delete fWorker;
  }
  FormDestroy();
}

// Must run before the window is used. It resets the module state, sets all texts through
// GetLangText, and shows the update panel with the Update button, the progress bar and the
// checksum hidden.
void TStartupMain::FormCreate() {
  InitAppFolder();
  LoadSettings();
  mainExecFilename.clear();
  fModuleFound = false;
  fModuleValid = false;

  setWindowTitle(QStringLiteral("Calvero Online Update"));
  BtnUpdate->setText(QStringLiteral("Update"));
  BtnExit->setText(GetLangText(QStringLiteral("Later"), QStringLiteral("Später")));
  LabelUpdatesFound->setText(GetLangText(QStringLiteral("Calvero Update Available"),
                                         QStringLiteral("Calvero Update verfügbar")));
  LabelInstalled->setText(
      GetLangText(QStringLiteral("Installed Version"), QStringLiteral("Installierte Version")));
  LabelAvailable->setText(
      GetLangText(QStringLiteral("Available Version"), QStringLiteral("Verfügbare Version")));
  LabelFeatures->setText(
      GetLangText(QStringLiteral("New Features..."), QStringLiteral("Neue Features")));
  LabelError->setText(GetLangText(QStringLiteral("Error"), QStringLiteral("Fehler")));

  PanelUpdate->show();
  PanelError->hide();
  BtnUpdate->hide();
  ProgressBar->hide();
  EditChecksum->hide();

  // Posted rather than called, so the check starts from the event loop after FormCreate has
  // returned.
  PostStep(WM_VerifyModule);
}

// Each step goes through the window's event queue, so steps run one after another from the event
// loop and never nested inside the caller.
void TStartupMain::PostStep(int AMessage) {
  QCoreApplication::postEvent(this, new TStepEvent(AMessage));
}

// StepHandled is emitted after each step, so a listener learns which step has just run; every
// other event goes to QWidget.
bool TStartupMain::event(QEvent* AEvent) {
  if (AEvent->type() == TStepEvent::Kind()) {
    const int message = static_cast<TStepEvent*>(AEvent)->Message;
    HandleStep(message);
    emit StepHandled(message);
    return true;
  }
  return QWidget::event(AEvent);
}

// A number that matches no case is ignored.
void TStartupMain::HandleStep(int AMessage) {
  switch (AMessage) {
    case WM_VerifyModule:
      VerifyInstalledModule();
      break;
    case WM_CheckUpdate:
      CheckForUpdate();
      break;
    case WM_StartClient:
      StartClient();
      break;
    case WM_StartSetup:
      StartSetup();
      break;
    case WM_NoUpdate:
      ShowNoUpdate();
      break;
  }
}

// Settings errors are only logged. A pending installation is finished before the module is looked
// at, so the check sees the files that the rename phase left. There are three outcomes: a missing
// module shows an error; a valid one records its version and posts the update check; a present but
// invalid one shows the error together with its computed checksum.
void TStartupMain::VerifyInstalledModule() {
  try {
    InitAppFolder();
    LoadSettings();
  } catch (const std::exception& e) {
    // The settings cannot be written: the check goes on with what was read.
    WriteLog(QStringLiteral("The settings cannot be saved: ") + ErrorMessage(e));
  }
  // A setup that was ended while it renamed the new files into place is
  // finished first; one ended earlier left the old installation as it was.
  try {
    // A failure here is logged, and the check goes on with whatever files are in place.
    if (CompletePendingInstall(fProgramFolder))
      WriteLog(QStringLiteral("Finished an interrupted installation in ") + fProgramFolder);
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("An interrupted installation cannot be finished: ") + ErrorMessage(e));
  }

  const QString versionFile = fProgramFolder + ModuleVersionFileName;
  mainExecFilename = fProgramFolder + ModuleFileName;
  // StartClient reads both flags again and refuses to start the client unless both hold.
  fModuleFound = QFileInfo(mainExecFilename).isFile();
  fModuleValid = VerifyModule(mainExecFilename, versionFile);
  if (!fModuleFound) {
    ShowError(ErrorTitle(), ModuleNotFoundText());
    return;
  }
  if (fModuleValid) {
    QString version, checksum, notes;
    TSettings& settings = Settings();
    // The settings are written only when the version file states something other than what they
    // hold, so an unchanged start does not rewrite them; a failed save does not stop the update
    // check.
    if (ReadVersionFile(versionFile, version, checksum, notes) &&
        (checksum != settings.InstalledChecksum || version != settings.InstalledVersion)) {
      settings.InstalledChecksum = checksum;
      settings.InstalledVersion = version;
      try {
        SaveSettings();
      } catch (const std::exception& e) {
        WriteLog(QStringLiteral("The installed version cannot be recorded: ") + ErrorMessage(e));
      }
    }
    PostStep(WM_CheckUpdate);
    return;
  }
  EditChecksum->show();
  ShowError(ErrorTitle(),
            GetLangText(QStringLiteral("Main module \"Calvero4_x64.dat\" is invalid!"),
                        QStringLiteral("Hauptmodul \"Calvero4_x64.dat\" ist ungültig!")));
}

// True only when the module exists, its MD5 is not empty, the version file exists and can be read,
// and the checksum it states equals the computed one as a case-sensitive string.
bool TStartupMain::VerifyModule(const QString& AModuleFile, const QString& AVersionFile) {
  if (!QFileInfo(AModuleFile).isFile()) return false;
  // The module's checksum is shown whatever the version file says, also
  // when it is missing.
  const QString computed = FileMD5(AModuleFile);
  EditChecksum->setText(computed);
  if (!QFileInfo(AVersionFile).isFile()) return false;
  QString version, checksum, notes;
  return !computed.isEmpty() && ReadVersionFile(AVersionFile, version, checksum, notes) &&
         checksum == computed;
}

// The worker lambda captures copies of the folder, key and deadline, not this, so the worker
// thread reads no window state. Its result reaches the second lambda through the shared TResult,
// and that lambda runs on the window's thread after the worker has finished.
void TStartupMain::CheckForUpdate() {
  struct TResult {
    bool Fetched = false;
    QString Version, Checksum, Notes;
  };
  auto result = std::make_shared<TResult>();
  const QString folder = AppFolder();
  const QByteArray key = fReleaseKey;
  // A normal start waits for the server only briefly: the client starts as
  // when the server is unreachable.
  const QDeadlineTimer deadline = Settings().UpdateMode ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                        : QDeadlineTimer(VersionCheckTimeLimitMs);
  RunInBackground(
      [result, folder, key, deadline] {
        result->Fetched = FetchVersionInfo(QString(), folder, key, deadline, result->Version,
                                           result->Checksum, result->Notes);
      },
      [this, result] {
        // When nothing was fetched, or the offer is not wanted, update mode shows the no-update
        // notice and a normal start starts the client.
        if (result->Fetched && IsWantedOffer(result->Version, result->Checksum))
          OfferUpdate(result->Version, result->Checksum, result->Notes);
        else
          PostStep(Settings().UpdateMode ? WM_NoUpdate : WM_StartClient);
      });
}

// An offer is refused when it equals the installed version and checksum, or when CompareVersions
// cannot order it or finds it older. The same version with another checksum gives an order of 0
// and passes. For example, installed 4.2 with checksum A and offered 4.2 with checksum B is
// offered, unless its setup failed recently outside update mode.
bool TStartupMain::IsWantedOffer(const QString& AVersion, const QString& AChecksum) const {
  const TSettings& settings = Settings();
  if (AVersion == settings.InstalledVersion && AChecksum == settings.InstalledChecksum)
    return false;
  // Never back to an older version, whatever the server offers.
  const std::optional<int> order = CompareVersions(AVersion, settings.InstalledVersion);
  if (!order || *order < 0) {
    WriteLog(QStringLiteral("The server offers version %1, which is not newer than the installed "
                            "%2; it is not offered")
                 .arg(AVersion, settings.InstalledVersion));
    return false;
  }
  // A release whose setup failed just now is not offered again at every
  // start; asked for explicitly, it is.
  if (!settings.UpdateMode &&
      SetupFailedRecently(AppFolder(), AVersion, AChecksum, QDateTime::currentDateTimeUtc())) {
    WriteLog(QStringLiteral("The setup of version %1 failed less than an hour ago; it is not "
                            "offered again yet")
                 .arg(AVersion));
    return false;
  }
  return true;
}

// The offer is stored so that BtnUpdateClick downloads exactly this version and checksum. When the
// program folder cannot be changed, the Update button is hidden and disabled, and the label names
// the folder in native separators.
void TStartupMain::OfferUpdate(const QString& AVersion, const QString& AChecksum,
                               const QString& ANotes) {
  fOfferVersion = AVersion;
  fOfferChecksum = AChecksum;
  EditInstalled->setText(Settings().InstalledVersion);
  EditAvailable->setText(AVersion);
  MemoFeatures->setPlainText(ANotes);
  // An installation for all users that this user cannot change: the offer
  // says so instead of downloading a setup that cannot install.
  const bool canInstall = CanChangeFolder(fProgramFolder);
  LabelNoAccess->setText(
      GetLangText(QStringLiteral("Calvero is installed in the folder %1, which you cannot change. "
                                 "An administrator must install this update."),
                  QStringLiteral("Calvero ist im Ordner %1 installiert, den Sie nicht ändern "
                                 "können. Ein Administrator muss dieses Update installieren."))
          .arg(QDir::toNativeSeparators(QDir(fProgramFolder).absolutePath())));
  LabelNoAccess->setVisible(!canInstall);
  BtnUpdate->setVisible(canInstall);
  BtnUpdate->setEnabled(canInstall);
  BtnExit->setVisible(true);
  BtnExit->setEnabled(true);
  ShowInFront();
}

// The visibility check stops a click or an Enter press while no offer is shown.
void TStartupMain::BtnUpdateClick() {
  if (IsBusy() || !BtnUpdate->isVisible()) return;
  // The keyboard stays with the window while its buttons are disabled,
  // instead of moving into the fields of the offer.
  setFocus(Qt::OtherFocusReason);
  BtnUpdate->setEnabled(false);
  BtnExit->setEnabled(false);
  ProgressBar->setValue(0);
  ProgressBar->show();
  // repaint paints the disabled buttons and the empty bar at once instead of at the next pass of
  // the event loop.
  repaint();

  auto verified = std::make_shared<bool>(false);
  const QString folder = AppFolder();
  const QByteArray key = fReleaseKey;
  const QString version = fOfferVersion;
  const QString checksum = fOfferChecksum;
  // The progress callback runs on the worker thread, so each update is queued to the bar's thread
  // instead of touching the widget from the worker.
  QPointer<QProgressBar> bar = ProgressBar;
  RunInBackground(
      [verified, folder, key, version, checksum, bar] {
        // The window keeps running meanwhile; the progress goes to it.
        *verified = FetchInstaller(QString(), folder, key, version, checksum,
                                   [bar](qint64 AMaximum, qint64 APosition) {
                                     QMetaObject::invokeMethod(
                                         bar,
                                         [bar, AMaximum, APosition] {
                                           bar->setMaximum(ProgressValue(AMaximum));
                                           bar->setValue(ProgressValue(APosition));
                                         },
                                         Qt::QueuedConnection);
                                   });
      },
      [this, verified] { DownloadFinished(*verified); });
}

// On success, control moves on to ending the client. On failure, the buttons are enabled again,
// but ShowError hides the Update button, which leaves only Exit.
void TStartupMain::DownloadFinished(bool ASuccess) {
  if (ASuccess) {
    EndClientThenSetup();
    return;
  }
  BtnUpdate->setEnabled(true);
  BtnExit->setEnabled(true);
  ProgressBar->hide();
  repaint();
  ShowError(GetLangText(QStringLiteral("Error during download:"),
                        QStringLiteral("Fehler beim Download:")),
            GetLangText(QStringLiteral("Sorry, the downloaded file is invalid.") + CRLF +
                            QStringLiteral("Please try again later!"),
                        QStringLiteral("Leider ist die neue Version ungültig.") + CRLF +
                            QStringLiteral("Bitte versuchen Sie es später nocheinmal!")));
}

// With no instance holding SynchronizerMutexName, the setup is posted at once. Otherwise an end
// request is sent, the waiting text replaces the offer, and WaitForClientEnd is polled every 100
// ms until the client ends or fClientEndWaitLimit milliseconds pass.
void TStartupMain::EndClientThenSetup() {
  if (!IsInstanceRunning(SynchronizerMutexName)) {
    PostStep(WM_StartSetup);
    return;
  }
  // The setup would replace the module under the running client: the client
  // is asked to end first (it finishes a run that is going on).
  WriteLog(QStringLiteral("Asking the running Calvero to end before the update"));
  fEndRequest = std::make_unique<TEndRequest>(MainWindowClassName);
  fEndRequest->Send();
  PanelUpdate->hide();
  PanelError->show();
  EditChecksum->hide();
  LabelError->setText(
      GetLangText(QStringLiteral("Waiting for Calvero to end...") + CRLF +
                      QStringLiteral("Calvero finishes its current synchronization and ends. Then "
                                     "the update is installed and Calvero starts again. This "
                                     "takes at most %1 seconds."),
                  QStringLiteral("Warten auf das Ende von Calvero...") + CRLF +
                      QStringLiteral("Calvero beendet die laufende Synchronisation und sich "
                                     "selbst. Dann wird das Update installiert und Calvero neu "
                                     "gestartet. Das dauert höchstens %1 Sekunden."))
          .arg(Seconds(fClientEndWaitLimit)));
  // The bar counts milliseconds. The minimum of 1 keeps a limit of 0 from giving the range 0 to 0,
  // which QProgressBar shows as a busy indicator.
  ProgressBar->setMaximum(std::max(fClientEndWaitLimit, 1));
  ProgressBar->setValue(0);
  ProgressBar->show();
  fEndWaitClock.start();
  fEndWait = new QTimer(this);
  fEndWait->setInterval(100);
  connect(fEndWait, &QTimer::timeout, this, &TStartupMain::WaitForClientEnd);
  fEndWait->start();
}

// On each tick: a client that has ended leads to the setup, and one past the limit leads to an
// error with nothing installed. Otherwise the request is sent again and the bar moves on; with a
// limit of 30000, after 12300 ms the bar stands at 12300 of 30000.
void TStartupMain::WaitForClientEnd() {
  if (!IsInstanceRunning(SynchronizerMutexName)) {
    WriteLog(QStringLiteral("Calvero has ended; the update is installed"));
    StopWaitingForClient();
    PostStep(WM_StartSetup);
    return;
  }
  const qint64 waited = fEndWaitClock.elapsed();
  if (waited >= fClientEndWaitLimit) {
    // Nothing is installed under a client that still runs; it stays.
    WriteLog(QStringLiteral("Calvero did not end; the update is not installed"));
    StopWaitingForClient();
    BtnUpdate->setEnabled(true);
    BtnExit->setEnabled(true);
    ShowError(GetLangText(QStringLiteral("Update not installed:"),
                          QStringLiteral("Update nicht installiert:")),
              GetLangText(QStringLiteral("Calvero did not end within %1 seconds, so nothing was "
                                         "installed. Calvero keeps running; please try the update "
                                         "again later."),
                          QStringLiteral("Calvero hat sich nicht innerhalb von %1 Sekunden "
                                         "beendet, daher wurde nichts installiert. Calvero läuft "
                                         "weiter; bitte versuchen Sie das Update später noch "
                                         "einmal."))
                  .arg(Seconds(fClientEndWaitLimit)));
    return;
  }
  // A client that did not listen yet is asked again.
  fEndRequest->Send();
  ProgressBar->setValue(int(waited));
}

// Deleting the timer stops its ticks. A second call does nothing more, because deleting nullptr
// and resetting an empty pointer are both no-ops; the destructor relies on this.
void TStartupMain::StopWaitingForClient() {
  delete fEndWait;
  fEndWait = nullptr;
  // Withdraws the request of a client that is still there.
  fEndRequest.reset();
}

// The window closes only when the start succeeded; on failure, StartProgram has already shown its
// error.
void TStartupMain::StartClient() {
  if (!fModuleFound || !fModuleValid) {
    ShowError(ErrorTitle(), ModuleNotFoundText());
    return;
  }
  if (StartProgram(mainExecFilename, {})) PostClose();
}

// The one argument is the program folder in native separators, and the window closes only when the
// setup has started.
void TStartupMain::StartSetup() {
  // The setup installs into the folder of this launcher and starts the new
  // launcher from there when it is done.
  if (StartProgram(AppFolder() + LocalSetupName, {QDir::toNativeSeparators(fProgramFolder)}))
    PostClose();
}

// startDetached lets the program outlive the launcher, and it returns false when the program
// cannot be started.
bool TStartupMain::StartProgram(const QString& AProgram, const QStringList& AArguments) {
  // A process of its own, in the launcher's environment and current folder.
  if (QProcess::startDetached(AProgram, AArguments, QDir::currentPath())) return true;
  ShowError(ErrorTitle(), GetLangText(QStringLiteral("Start of Calvero has failed!"),
                                      QStringLiteral("Starten von Calvero ist fehlgeschlagen!")));
  return false;
}

// With an empty title, the label text begins with the CRLF line break, followed by the notice.
void TStartupMain::ShowNoUpdate() {
  ShowError(QString(),
            GetLangText(QStringLiteral("No updates found on the server.") + CRLF +
                            QStringLiteral("This program is up to date!"),
                        QStringLiteral("Kein Update auf dem Server verfügbar.") + CRLF +
                            QStringLiteral("Dieses Programm ist auf dem neusten Stand!")));
}

// Switches to the error panel, hides Update and the progress bar, and turns the other button into
// Exit. Focusing Exit makes both Enter and Escape end the window.
void TStartupMain::ShowError(const QString& ATitle, const QString& AText) {
  BtnUpdate->hide();
  ProgressBar->hide();
  BtnExit->setText(GetLangText(QStringLiteral("Exit"), QStringLiteral("Ende")));
  BtnExit->setVisible(true);
  BtnExit->setEnabled(true);
  PanelUpdate->hide();
  PanelError->show();
  LabelError->setText(ATitle + CRLF + AText);
  ShowInFront();
  BtnExit->setFocus(Qt::OtherFocusReason);
}

// The client start runs directly instead of being posted, because the close that follows is queued
// first; StepHandled is emitted just as event would emit it. In update mode, the window only
// closes.
void TStartupMain::BtnExitClick() {
  if (IsBusy()) return;
  // "Later" and "Exit" start the client, except in update mode.
  if (!Settings().UpdateMode) {
    HandleStep(WM_StartClient);
    emit StepHandled(WM_StartClient);
  }
  PostClose();
}

// The window is centred only when it is not yet shown, so a window the user has moved stays where
// it is. It is then un-minimized, raised and activated.
void TStartupMain::ShowInFront() {
  if (!isVisible()) {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - rect().center());
  }
  show();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
}

// Queued, so the close runs from the event loop after the current handler has returned.
void TStartupMain::PostClose() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// While busy, the close is ignored and the window stays open; otherwise the local files are
// removed and Closed is emitted.
void TStartupMain::closeEvent(QCloseEvent* AEvent) {
  // A download or version check in progress cannot be left behind.
  if (IsBusy()) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  FormDestroy();
  emit Closed();
}

// Enter clicks the focused button when it is visible and otherwise Update; Escape clicks Exit. A
// button is clicked only when it is visible and enabled; every other case gets QWidget's handling.
void TStartupMain::keyPressEvent(QKeyEvent* AEvent) {
  QPushButton* button = nullptr;
  if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
    // The focused button first, as with any dialog.
    button = qobject_cast<QPushButton*>(focusWidget());
    if (!button || !button->isVisible()) button = BtnUpdate;
  } else if (AEvent->key() == Qt::Key_Escape)
    button = BtnExit;
  if (button && button->isVisible() && button->isEnabled()) {
    button->click();
    return;
  }
  QWidget::keyPressEvent(AEvent);
}

// Runs on close and again in the destructor; the exists check makes the second run find nothing to
// remove.
void TStartupMain::FormDestroy() {
  for (const QString& name : {LocalVersionCopyName, LocalVersionSignatureName}) {
    const QString copy = AppFolder() + name;
    if (QFile::exists(copy)) QFile::remove(copy);
  }
}

// QThread::create runs AWork on a new thread. The finished signal reaches this window's thread,
// because this is the connection's context object.
void TStartupMain::RunInBackground(std::function<void()> AWork, std::function<void()> ADone) {
  fWorker = QThread::create(std::move(AWork));
  connect(fWorker, &QThread::finished, this, [this, done = std::move(ADone)] {
    QThread* worker = fWorker;
    // fWorker is cleared before done runs, so done may call RunInBackground again and the
    // destructor never waits on a thread that is already deleted.
    fWorker = nullptr;
    // wait returns once the thread has fully exited, so the delete never hits a thread that still
    // runs.
    worker->wait();
    delete worker;
    done();
  });
  fWorker->start();
}
