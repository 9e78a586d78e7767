// The setup program of a release ("Calvero4_x64.exe"): this program with the
// release's files appended. It installs them into a folder and then starts the
// launcher installed there. When it cannot install, it says why in a window
// (in the language of the user's settings), starts the installed client again
// and notes the release, so that the launcher does not offer it again at once.
#include <signal.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

#include "AppFolder.h"
#include "CalveroError.h"
#include "Settings.h"
#include "SetupPackage.h"
#include "TextFile.h"
#include "Updater.h"
#include "VersionFile.h"

namespace {
void Print(FILE* AStream, const QString& AText) {
  std::fputs(qPrintable(AText + QLatin1Char('\n')), AStream);
  std::fflush(AStream);
}

// Keeps a line per installation in the application folder, so that a setup
// started without a terminal can still be followed.
void Note(const QString& AText) {
  try {
    InitAppFolder();
  } catch (const std::exception&) {
    return;
  }
  AppendTextLine(
      AppFolder() + QStringLiteral("setup.log"),
      QStringLiteral("[%1] %2").arg(QDateTime::currentDateTime().toString(Qt::ISODate), AText),
      TTextEncoding::Utf8, true);
}

// Tests end the setup at a chosen point as if it had been killed there.
void HaltWhenAsked(TSetupPoint APoint) {
  static const QByteArray wanted = qgetenv("CALVERO_SETUP_HALT");
  static const char* const names[] = {"staged", "committed", "renamed"};
  if (wanted == names[int(APoint)]) ::raise(SIGKILL);
}

QString DefaultFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Calvero");
}

int Usage() {
  Print(stderr,
        QStringLiteral("usage: Calvero4_x64.exe [--no-start] [FOLDER]\n"
                       "Installs this release of Calvero into FOLDER (default: %1) and starts its "
                       "launcher.\n"
                       "  --no-start  install only: start nothing and show no window\n"
                       "  --list      list the files of this release and end\n"
                       "  --version   show the version that this release installs and end")
            .arg(DefaultFolder()));
  return 2;
}

// True when a window of this program can be seen: a display to show it on.
bool CanShowWindows() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
  const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (platform.isEmpty()) return x11 || wayland;
  if (platform == QStringLiteral("xcb")) return x11;
  if (platform.startsWith(QStringLiteral("wayland"))) return wayland;
  // Platforms that draw into memory only show nobody anything.
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

// The settings' language; nothing is written when there are no settings.
void LoadLanguage() {
  try {
    InitAppFolder();
    if (QFileInfo::exists(AppFolder() + SettingsFileName)) LoadSettings();
  } catch (const std::exception&) {
    // English, then.
  }
}

// What went wrong, for the user.
QString CauseText(const std::exception& AError, const QString& ATarget, const QString& APackage) {
  const auto* setupError = dynamic_cast<const ESetupError*>(&AError);
  const TSetupFailure kind = setupError ? setupError->Kind() : TSetupFailure::Other;
  const QString folder = QDir::toNativeSeparators(ATarget);
  // The system's own words, or what the setup was doing when it has none.
  QString system = setupError ? setupError->SystemText() : QString();
  if (system.isEmpty()) system = ErrorMessage(AError);
  switch (kind) {
    case TSetupFailure::NotWritable:
      return GetLangText(QStringLiteral("You cannot change the folder %1, in which Calvero is "
                                        "installed. An administrator must install this update."),
                         QStringLiteral("Sie können den Ordner %1, in dem Calvero installiert ist, "
                                        "nicht ändern. Ein Administrator muss dieses Update "
                                        "installieren."))
          .arg(folder);
    case TSetupFailure::Damaged:
      return GetLangText(QStringLiteral("The setup program %1 is damaged. Please download the "
                                        "update again."),
                         QStringLiteral("Das Setup-Programm %1 ist beschädigt. Bitte laden Sie das "
                                        "Update erneut herunter."))
          .arg(QDir::toNativeSeparators(APackage));
    case TSetupFailure::Busy:
      return GetLangText(
                 QStringLiteral("Another setup is installing Calvero into the folder %1 "
                                "right now. Please wait until it has finished."),
                 QStringLiteral("Ein anderes Setup installiert Calvero gerade in den Ordner "
                                "%1. Bitte warten Sie, bis es fertig ist."))
          .arg(folder);
    case TSetupFailure::DiskFull:
      return GetLangText(QStringLiteral("There is not enough space for the update in the folder "
                                        "%1 (%2). Please make room and try again."),
                         QStringLiteral("Für das Update ist im Ordner %1 nicht genug Platz (%2). "
                                        "Bitte schaffen Sie Platz und versuchen Sie es erneut."))
          .arg(folder, system);
    case TSetupFailure::Other:
      break;
  }
  return GetLangText(QStringLiteral("Calvero could not be installed in the folder %1 (%2)."),
                     QStringLiteral("Calvero konnte nicht im Ordner %1 installiert werden (%2)."))
      .arg(folder, system);
}

// Starts the client that is installed in the folder; returns its version, or
// nothing when there is none to start.
QString StartInstalledClient(const QString& ATarget) {
  const QString module = QDir(ATarget).filePath(ModuleFileName);
  if (!QFileInfo(module).isExecutable()) return {};
  QString version, checksum, notes;
  ReadVersionFile(QDir(ATarget).filePath(ModuleVersionFileName), version, checksum, notes);
  if (!QProcess::startDetached(module, {}, ATarget)) {
    Note(QStringLiteral("The installed Calvero %1 could not be started").arg(module));
    return {};
  }
  return version.isEmpty() ? QStringLiteral("?") : version;
}

// Tells the user that the installation failed, why, and what runs now.
int Fail(const std::exception& AError, const QString& ATarget, const QString& APackage,
         bool AStart) {
  LoadLanguage();
  QString version, checksum;
  try {
    ReadSetupPackageVersion(APackage, version, checksum);
  } catch (const std::exception&) {
    // A package that states no version is noted nowhere.
  }
  const QString heading =
      version.isEmpty()
          ? GetLangText(QStringLiteral("The update of Calvero was not installed."),
                        QStringLiteral("Das Update von Calvero wurde nicht installiert."))
          : GetLangText(QStringLiteral("The update to Calvero %1 was not installed."),
                        QStringLiteral("Das Update auf Calvero %1 wurde nicht installiert."))
                .arg(version);
  const QString cause = CauseText(AError, ATarget, APackage);
  Print(stderr, QStringLiteral("Setup failed: ") + ErrorMessage(AError));
  Note(QStringLiteral("Setup failed: %1 %2 [%3]").arg(heading, cause, ErrorMessage(AError)));
  if (!version.isEmpty())
    RecordSetupFailure(AppFolder(), version, checksum, QDateTime::currentDateTimeUtc());
  if (!AStart) return 1;

  // The user is not left without a client.
  const QString running = StartInstalledClient(ATarget);
  QString text = cause;
  if (!running.isEmpty())
    text += QStringLiteral("\n\n") + GetLangText(QStringLiteral("Calvero %1 has been started."),
                                                 QStringLiteral("Calvero %1 wurde gestartet."))
                                         .arg(running);
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Calvero Setup"), heading,
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("SetupFailure"));
    box.setInformativeText(text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
  }
  return 1;
}
}  // namespace

int main(int argc, char* argv[]) {
  bool start = true;
  for (int i = 1; i < argc; ++i)
    if (qstrcmp(argv[i], "--no-start") == 0) start = false;
  // Windows only for a setup that the user (or the launcher) started to
  // install and run Calvero, and only where they can be seen.
  std::unique_ptr<QCoreApplication> app;
  if (start && CanShowWindows())
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);
  InitSettings();
  const QString package = QCoreApplication::applicationFilePath();
  QStringList args = app->arguments().mid(1);
  args.removeAll(QStringLiteral("--no-start"));
  try {
    if (args.value(0) == QStringLiteral("--list")) {
      for (const QString& name : ReadSetupPackageNames(package)) Print(stdout, name);
      return 0;
    }
    if (args.value(0) == QStringLiteral("--version")) {
      QString version, checksum;
      ReadSetupPackageVersion(package, version, checksum);
      Print(stdout, version);
      return 0;
    }
  } catch (const std::exception& e) {
    Print(stderr, ErrorMessage(e));
    return 1;
  }
  if (args.size() > 1 || args.value(0).startsWith(QLatin1Char('-'))) return Usage();
  const QString target = QDir(args.isEmpty() ? DefaultFolder() : args.first()).absolutePath();
  try {
    InstallSetupPackage(package, target, HaltWhenAsked);
  } catch (const std::exception& e) {
    return Fail(e, target, package, start);
  }
  QString version, checksum, notes;
  ReadVersionFile(QDir(target).filePath(ModuleVersionFileName), version, checksum, notes);
  const QString done = QStringLiteral("Calvero %1 installed in %2").arg(version, target);
  Print(stdout, done);
  Note(done);
  try {
    InitAppFolder();
    ClearSetupFailure(AppFolder());
  } catch (const std::exception&) {
    // Without an application folder there is no note to clear.
  }

  const QString launcher = QDir(target).filePath(LauncherProgramName);
  if (start && QFileInfo(launcher).isExecutable()) {
    // The launcher that started this setup may still be ending; the new one
    // would otherwise take it for a running launcher and end at once.
    QLockFile guard(AppFolder() + UpdaterMutexName + QStringLiteral(".lock"));
    guard.setStaleLockTime(0);
    if (guard.tryLock(15000)) guard.unlock();
    if (!QProcess::startDetached(launcher, {}, target))
      Note(QStringLiteral("The launcher %1 could not be started").arg(launcher));
  }
  return 0;
}
