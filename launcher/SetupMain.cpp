// The setup program of a release ("Calvero4_x64.exe"): this program with the
// release's files appended. It installs them into a folder and then starts the
// launcher installed there.
#include <signal.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

#include "AppFolder.h"
#include "CalveroError.h"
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
  InitAppFolder();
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

int Usage() {
  Print(stderr,
        QStringLiteral("usage: Calvero4_x64.exe [--no-start] [FOLDER]\n"
                       "Installs this release of Calvero into FOLDER (default: %1) and starts its "
                       "launcher.\n"
                       "  --list      list the files of this release and end")
            .arg(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/Calvero")));
  return 2;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QString package = QCoreApplication::applicationFilePath();
  QStringList args = app.arguments().mid(1);
  bool start = true;
  if (args.removeAll(QStringLiteral("--no-start")) > 0) start = false;
  try {
    if (args.value(0) == QStringLiteral("--list")) {
      for (const QString& name : ReadSetupPackageNames(package)) Print(stdout, name);
      return 0;
    }
    if (args.size() > 1 || args.value(0).startsWith(QLatin1Char('-'))) return Usage();
    const QString target =
        QDir(args.isEmpty()
                 ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/Calvero")
                 : args.first())
            .absolutePath();
    InstallSetupPackage(package, target, HaltWhenAsked);
    QString version, checksum, notes;
    ReadVersionFile(QDir(target).filePath(ModuleVersionFileName), version, checksum, notes);
    const QString done = QStringLiteral("Calvero %1 installed in %2").arg(version, target);
    Print(stdout, done);
    Note(done);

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
  } catch (const std::exception& e) {
    const QString text = QStringLiteral("Setup failed: ") + ErrorMessage(e);
    Print(stderr, text);
    Note(text);
    return 1;
  }
}
