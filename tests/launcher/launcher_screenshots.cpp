// Screenshots of the launcher's windows in English and German: the update
// offer (also to a user who cannot change the installation), the error panel,
// the up-to-date note, the wait for a running client to end, and the window
// of a setup that could not install, each reached the way a user reaches it
// (a real server, an installation, a release). Run on an X display (the
// setup's window is a program of its own).
//   launcher-screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "CheckPrevious.h"
#include "LauncherFixture.h"
#include "Updater.h"
#include "VersionFile.h"

namespace {
// The window as it is now.
bool Grab(TLauncherRun& ARun, const QString& AFile) {
  QTest::qWait(200);  // let the window paint
  if (!ARun.Window.grab().save(AFile)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(AFile));
    return false;
  }
  std::printf("%s\n", qPrintable(AFile));
  return true;
}

// The window once it waits for the user.
bool Shoot(TLauncherRun& ARun, const QString& AFile) {
  if (!ARun.WaitSettled() || !ARun.Window.isVisible()) {
    std::fprintf(stderr, "the window for %s did not appear\n", qPrintable(AFile));
    return false;
  }
  return Grab(ARun, AFile);
}

// Saves what the display shows (only the setup's window is open then).
bool ShootScreen(const QString& AFile) {
  QProcess grab;
  grab.start(TServerProcess::Program(QStringLiteral("calvero-screengrab")), {AFile});
  if (!grab.waitForFinished(30000) || grab.exitCode() != 0) {
    std::fprintf(stderr, "cannot grab %s\n", qPrintable(AFile));
    return false;
  }
  std::printf("%s\n", qPrintable(AFile));
  return true;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (app.arguments().size() != 2) {
    std::fprintf(stderr, "usage: launcher-screenshots OUTPUT-FOLDER\n");
    return 2;
  }
  const QDir out(app.arguments().at(1));
  QDir().mkpath(out.path());
  bool ok = true;
  try {
    TTestAppFolder appFolder;
    const TKeyPair key = MakeKeyPair();
    // The release notes of the repository, as a release would show them.
    const TRelease release(
        QStringLiteral("4.7"), key,
        ReadFile(QStringLiteral(CALVERO_SOURCE_DIR "/scripts/release-notes/4.7.txt")));
    TServerProcess server;
    server.Start({QStringLiteral("--download-dir"), release.Folder()});
    for (const auto& [language, suffix] : {std::pair{1, "en"}, std::pair{2, "de"}}) {
      TInstallation installation(QStringLiteral("4.6"));
      const QString checksum = FileMD5(installation.File(QStringLiteral("Calvero4_x64.dat")));
      Settings().UpdateMode = false;
      WriteLauncherSettings(server.Host(), language, QStringLiteral("4.6"), checksum);
      {
        TLauncherRun offer(installation.Folder(), key.PublicPem);
        ok &= Shoot(offer, out.filePath(QStringLiteral("launcher-offer-%1.png").arg(suffix)));
      }
      {
        TInstallation broken(QStringLiteral("4.6"));
        WriteFile(broken.File(QStringLiteral("Calvero4_x64.chk")),
                  VersionFileText(QStringLiteral("4.6"),
                                  QStringLiteral("0123456789ABCDEF0123456789ABCDEF")));
        TLauncherRun error(broken.Folder(), key.PublicPem);
        ok &= Shoot(error, out.filePath(QStringLiteral("launcher-error-%1.png").arg(suffix)));
      }
      {
        // Update mode against a server that offers what is installed.
        TInstallation current(QStringLiteral("4.7"));
        WriteFile(current.File(QStringLiteral("Calvero4_x64.chk")),
                  ReadFile(release.File(QStringLiteral("Calvero4_x64.chk"))));
        WriteFile(current.File(QStringLiteral("Calvero4_x64.dat")),
                  StandInModule(QStringLiteral("4.7")), true);
        Settings().UpdateMode = true;
        WriteLauncherSettings(server.Host(), language, QStringLiteral("4.7"),
                              release.ModuleChecksum());
        TLauncherRun upToDate(current.Folder(), key.PublicPem);
        ok &= Shoot(upToDate, out.filePath(QStringLiteral("launcher-uptodate-%1.png").arg(suffix)));
      }
      Settings().UpdateMode = false;
      WriteLauncherSettings(server.Host(), language, QStringLiteral("4.6"), checksum);
      {
        // "Update" while a client runs that does not end at once.
        QFile::remove(AppFolder() + QStringLiteral("started.txt"));
        QProcess client;
        client.start(TServerProcess::Program(QStringLiteral("instance_probe")));
        TLauncherRun waiting(installation.Folder(), key.PublicPem);
        const bool shown =
            QTest::qWaitFor([] { return IsInstanceRunning(SynchronizerMutexName); }, 10000) &&
            waiting.WaitSettled() && waiting.Window.BtnUpdate->isVisible();
        if (shown) QTest::mouseClick(waiting.Window.BtnUpdate, Qt::LeftButton);
        if (shown &&
            QTest::qWaitFor(
                [&] { return waiting.Window.LabelError->isVisible() && waiting.Window.IsBusy(); },
                20000)) {
          QTest::qWait(1500);  // the progress moves on
          ok &= Grab(waiting, out.filePath(QStringLiteral("launcher-waiting-%1.png").arg(suffix)));
        } else {
          std::fprintf(stderr, "the launcher did not wait for the client\n");
          ok = false;
        }
        // The client ends: the launcher goes on with the setup.
        client.kill();
        client.waitForFinished(5000);
        ok &= QTest::qWaitFor([&] { return waiting.Closed(); }, 20000);
        // The setup has installed and started the new launcher.
        ok &= WaitForStart(QStringLiteral("launcher"));
      }
      {
        // An installation for all users that this user cannot change.
        TInstallation system(QStringLiteral("4.6"));
        const TFolderCondition readOnly(system.Folder(), TFolderCondition::ReadOnly);
        TLauncherRun offer(system.Folder(), key.PublicPem);
        ok &= Shoot(offer, out.filePath(QStringLiteral("launcher-noaccess-%1.png").arg(suffix)));
      }
      {
        // A setup that cannot write into the installation folder.
        TInstallation locked(QStringLiteral("4.6"));
        TLauncherRun offer(locked.Folder(), key.PublicPem);
        if (offer.WaitSettled()) {
          const TFolderCondition readOnly(locked.Folder(), TFolderCondition::ReadOnly);
          QTest::mouseClick(offer.Window.BtnUpdate, Qt::LeftButton);
          ok &= QTest::qWaitFor([&] { return offer.Closed(); }, 20000);
          const TXDisplay display(qEnvironmentVariable("DISPLAY"));
          const QString window = display.WaitForWindow(QStringLiteral("Calvero Setup"));
          if (window.isEmpty()) {
            std::fprintf(stderr, "the setup showed no window\n");
            ok = false;
          } else {
            QTest::qWait(500);
            ok &= ShootScreen(out.filePath(QStringLiteral("setup-failure-%1.png").arg(suffix)));
            display.PressKey(window, QStringLiteral("Return"));
            ok &= QTest::qWaitFor([&] { return !display.IsShown(QStringLiteral("Calvero Setup")); },
                                  10000);
          }
          // The next language's offer is not held back by this failure.
          ClearSetupFailure(AppFolder());
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher-screenshots: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
