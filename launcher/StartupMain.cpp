#include "StartupMain.h"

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
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "AppFolder.h"
#include "CalveroError.h"
#include "Log.h"
#include "Settings.h"
#include "SetupPackage.h"
#include "Updater.h"
#include "VersionFile.h"

namespace {
// A step posted to the window, as a window message would be.
class TStepEvent : public QEvent {
 public:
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
}  // namespace

TStartupMain::TStartupMain(const QString& AProgramFolder, const QByteArray& AReleaseKey,
                           QWidget* AParent)
    : QWidget(AParent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      fProgramFolder(QDir(AProgramFolder).absolutePath() + QLatin1Char('/')),
      fReleaseKey(AReleaseKey) {
  setFixedSize(375, 277);
  setWindowTitle(QStringLiteral("Calvero Online Update"));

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
  LabelInstalled->setBuddy(EditInstalled);
  LabelAvailable->setBuddy(EditAvailable);

  PanelError = new QWidget(this);
  LabelError = BoldLabel(PanelError);
  LabelError->setWordWrap(true);
  LabelError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  EditChecksum = ReadOnlyEdit(PanelError);

  auto* versions = new QHBoxLayout;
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
  update->addWidget(LabelFeatures);
  update->addWidget(MemoFeatures, 1);

  auto* error = new QVBoxLayout(PanelError);
  error->setContentsMargins(0, 0, 0, 0);
  error->addWidget(LabelError, 1);
  error->addWidget(EditChecksum);

  // The two panels take the same place.
  auto* panels = new QStackedLayout;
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

TStartupMain::~TStartupMain() {
  if (fWorker) {
    fWorker->wait();
    delete fWorker;
  }
  FormDestroy();
}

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

  PostStep(WM_VerifyModule);
}

void TStartupMain::PostStep(int AMessage) {
  QCoreApplication::postEvent(this, new TStepEvent(AMessage));
}

bool TStartupMain::event(QEvent* AEvent) {
  if (AEvent->type() == TStepEvent::Kind()) {
    const int message = static_cast<TStepEvent*>(AEvent)->Message;
    HandleStep(message);
    emit StepHandled(message);
    return true;
  }
  return QWidget::event(AEvent);
}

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
    if (CompletePendingInstall(fProgramFolder))
      WriteLog(QStringLiteral("Finished an interrupted installation in ") + fProgramFolder);
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("An interrupted installation cannot be finished: ") + ErrorMessage(e));
  }

  const QString versionFile = fProgramFolder + ModuleVersionFileName;
  mainExecFilename = fProgramFolder + ModuleFileName;
  fModuleFound = QFileInfo(mainExecFilename).isFile();
  fModuleValid = VerifyModule(mainExecFilename, versionFile);
  if (!fModuleFound) {
    ShowError(ErrorTitle(), ModuleNotFoundText());
    return;
  }
  if (fModuleValid) {
    QString version, checksum, notes;
    TSettings& settings = Settings();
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

bool TStartupMain::VerifyModule(const QString& AModuleFile, const QString& AVersionFile) {
  if (!QFileInfo(AModuleFile).isFile() || !QFileInfo(AVersionFile).isFile()) return false;
  const QString computed = FileMD5(AModuleFile);
  EditChecksum->setText(computed);
  QString version, checksum, notes;
  return !computed.isEmpty() && ReadVersionFile(AVersionFile, version, checksum, notes) &&
         checksum == computed;
}

void TStartupMain::CheckForUpdate() {
  struct TResult {
    bool Fetched = false;
    QString Version, Checksum, Notes;
  };
  auto result = std::make_shared<TResult>();
  const QString folder = AppFolder();
  RunInBackground(
      [result, folder] {
        result->Fetched =
            FetchVersionInfo(QString(), folder, result->Version, result->Checksum, result->Notes);
      },
      [this, result] {
        const TSettings& settings = Settings();
        if (result->Fetched && (result->Version != settings.InstalledVersion ||
                                result->Checksum != settings.InstalledChecksum)) {
          OfferUpdate(result->Version, result->Notes);
        } else {
          PostStep(settings.UpdateMode ? WM_NoUpdate : WM_StartClient);
        }
      });
}

void TStartupMain::OfferUpdate(const QString& AVersion, const QString& ANotes) {
  EditInstalled->setText(Settings().InstalledVersion);
  EditAvailable->setText(AVersion);
  MemoFeatures->setPlainText(ANotes);
  BtnUpdate->setVisible(true);
  BtnUpdate->setEnabled(true);
  BtnExit->setVisible(true);
  BtnExit->setEnabled(true);
  ShowInFront();
}

void TStartupMain::BtnUpdateClick() {
  if (IsBusy()) return;
  BtnUpdate->setEnabled(false);
  BtnExit->setEnabled(false);
  ProgressBar->setValue(0);
  ProgressBar->show();
  repaint();

  auto verified = std::make_shared<bool>(false);
  const QString folder = AppFolder();
  const QByteArray key = fReleaseKey;
  QPointer<QProgressBar> bar = ProgressBar;
  RunInBackground(
      [verified, folder, key, bar] {
        // The window keeps running meanwhile; the progress goes to it.
        *verified =
            FetchInstaller(QString(), folder, key, [bar](qint64 AMaximum, qint64 APosition) {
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

void TStartupMain::DownloadFinished(bool ASuccess) {
  BtnUpdate->setEnabled(true);
  BtnExit->setEnabled(true);
  ProgressBar->hide();
  repaint();
  if (ASuccess) {
    PostStep(WM_StartSetup);
    return;
  }
  ShowError(GetLangText(QStringLiteral("Error during download:"),
                        QStringLiteral("Fehler beim Download:")),
            GetLangText(QStringLiteral("Sorry, the downloaded file is invalid.") + CRLF +
                            QStringLiteral("Please try again later!"),
                        QStringLiteral("Leider ist die neue Version ungültig.") + CRLF +
                            QStringLiteral("Bitte versuchen Sie es später nocheinmal!")));
}

void TStartupMain::StartClient() {
  if (!fModuleFound || !fModuleValid) {
    ShowError(ErrorTitle(), ModuleNotFoundText());
    return;
  }
  if (StartProgram(mainExecFilename, {})) PostClose();
}

void TStartupMain::StartSetup() {
  // The setup installs into the folder of this launcher and starts the new
  // launcher from there when it is done.
  if (StartProgram(AppFolder() + LocalSetupName, {QDir::toNativeSeparators(fProgramFolder)}))
    PostClose();
}

bool TStartupMain::StartProgram(const QString& AProgram, const QStringList& AArguments) {
  // A process of its own, in the launcher's environment and current folder.
  if (QProcess::startDetached(AProgram, AArguments, QDir::currentPath())) return true;
  ShowError(ErrorTitle(), GetLangText(QStringLiteral("Start of Calvero has failed!"),
                                      QStringLiteral("Starten von Calvero ist fehlgeschlagen!")));
  return false;
}

void TStartupMain::ShowNoUpdate() {
  ShowError(QString(),
            GetLangText(QStringLiteral("No updates found on the server.") + CRLF +
                            QStringLiteral("This program is up to date!"),
                        QStringLiteral("Kein Update auf dem Server verfügbar.") + CRLF +
                            QStringLiteral("Dieses Programm ist auf dem neusten Stand!")));
}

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
}

void TStartupMain::BtnExitClick() {
  if (IsBusy()) return;
  // "Later" and "Exit" start the client, except in update mode.
  if (!Settings().UpdateMode) {
    HandleStep(WM_StartClient);
    emit StepHandled(WM_StartClient);
  }
  PostClose();
}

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

void TStartupMain::PostClose() {
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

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

void TStartupMain::FormDestroy() {
  const QString copy = AppFolder() + LocalVersionCopyName;
  if (QFile::exists(copy)) QFile::remove(copy);
}

void TStartupMain::RunInBackground(std::function<void()> AWork, std::function<void()> ADone) {
  fWorker = QThread::create(std::move(AWork));
  connect(fWorker, &QThread::finished, this, [this, done = std::move(ADone)] {
    QThread* worker = fWorker;
    fWorker = nullptr;
    worker->wait();
    delete worker;
    done();
  });
  fWorker->start();
}
