// Screenshots of the launcher's windows in English and German: the update
// offer, the error panel and the up-to-date note, each reached the way a user
// reaches it (a real server, an installation, a release).
//   launcher-screenshots OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>

#include "LauncherFixture.h"
#include "VersionFile.h"

namespace {
bool Shoot(TLauncherRun& ARun, const QString& AFile) {
  if (!ARun.WaitSettled() || !ARun.Window.isVisible()) {
    std::fprintf(stderr, "the window for %s did not appear\n", qPrintable(AFile));
    return false;
  }
  QTest::qWait(200);  // let the window paint
  if (!ARun.Window.grab().save(AFile)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(AFile));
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
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher-screenshots: %s\n", e.what());
    return 1;
  }
  return ok ? 0 : 1;
}
