// The launcher's window at work against a real vandora-server serving a
// release folder: offers, downloads, verifies and starts the setup program, or
// starts the client.
#include <gtest/gtest.h>

#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CheckPrevious.h"
#include "LauncherFixture.h"
#include "LauncherTest.h"
#include "ScriptedServer.h"
#include "Updater.h"
#include "VersionFile.h"

namespace {
// RequestedRanges filters the request log by this server path, so it must match the URL the
// launcher downloads from.
const QString SetupPath = QStringLiteral("/vd/download/Calvero4_x64.exe");

using Launcher = TLauncherTest;
}  // namespace

TEST_F(Launcher, OffersTheNewVersionDownloadsInChunksAndInstallsIt) {
  Configure();
  {
    // The block ends the run's lifetime before the request log and the started programs are
    // checked.
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    TStartupMain& w = run.Window;
    ASSERT_TRUE(w.isVisible());
    EXPECT_TRUE(w.PanelUpdate->isVisible());
    EXPECT_FALSE(w.PanelError->isVisible());
    EXPECT_EQ(w.EditInstalled->text(), "4.6");
    EXPECT_EQ(w.EditAvailable->text(), "4.7");
    EXPECT_EQ(w.MemoFeatures->toPlainText(), "English notes of 4.7");
    EXPECT_EQ(w.BtnUpdate->text(), "Update");
    EXPECT_EQ(w.BtnExit->text(), "Later");
    EXPECT_EQ(w.windowTitle(), "Calvero Online Update");
    EXPECT_EQ(w.size(), QSize(375, 277));
    // No program may be started before the user chooses Update.
    EXPECT_TRUE(StartedPrograms().isEmpty());

    // The download runs while the window keeps handling events: the progress
    // bar moves chunk by chunk and the buttons stay disabled meanwhile.
    QList<int> shown;
    // The lambda records every value the bar shows, so the count of steps can be checked after the
    // download.
    QObject::connect(w.ProgressBar, &QProgressBar::valueChanged, [&](int v) { shown << v; });
    QTest::mouseClick(w.BtnUpdate, Qt::LeftButton);
    // The window is busy right after the click, so the download runs asynchronously rather than
    // inside the click handler.
    EXPECT_TRUE(w.IsBusy());
    EXPECT_FALSE(w.BtnUpdate->isEnabled());
    EXPECT_FALSE(w.BtnExit->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 20000))
        << w.LabelError->text().toStdString();
    // At least three steps are expected, because the file exceeds 200000 bytes and so needs three
    // or more 100000-byte ranges.
    EXPECT_GE(shown.size(), 3);
    EXPECT_EQ(w.ProgressBar->maximum(),
              int(QFileInfo(fRelease.File(QStringLiteral("Calvero4_x64.exe"))).size()));
  }
  // The setup program came in ranges of 100000 bytes...
  const qint64 size = QFileInfo(fRelease.File(QStringLiteral("Calvero4_x64.exe"))).size();
  ASSERT_GT(size, 200000);
  QStringList expected;
  // Range ends are inclusive, hence the -1. For example, a size of 250000 gives "bytes=0-99999",
  // "bytes=100000-199999" and "bytes=200000-249999".
  for (qint64 p = 0; p < size; p += 100000)
    expected << QStringLiteral("bytes=%1-%2").arg(p).arg(std::min(p + 100000, size) - 1);
  // The exact sequence of Range headers is compared, so a repeated, reordered or differently sized
  // request fails the test.
  EXPECT_EQ(RequestedRanges(ReadRequestLog(fLog), SetupPath), expected);
  // ...was verified, started, installed 4.7 and started the new launcher.
  ASSERT_TRUE(WaitForStart(QStringLiteral("launcher")));
  EXPECT_EQ(fInstallation.InstalledVersion(), "4.7");
  // Calvero4.vd is the local copy of the server's version file, and it must not remain after the
  // run.
  EXPECT_FALSE(QFileInfo::exists(fApp.Path(QStringLiteral("Calvero4.vd"))));

  // The next start finds no update and starts the client.
  TLauncherRun next(fInstallation.Folder(), fKey.PublicPem);
  // With nothing new to offer, the launcher closes without ever becoming visible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.Closed(); }, 15000));
  EXPECT_FALSE(next.Window.isVisible());
  ASSERT_TRUE(WaitForStart(QStringLiteral("client 4.7")));
  // The settings are reloaded from disk to see what the launcher saved after the update.
  LoadSettings();
  EXPECT_EQ(Settings().InstalledVersion, "4.7");
  EXPECT_EQ(Settings().InstalledChecksum, fRelease.ModuleChecksum());
}

TEST_F(Launcher, OfferAndErrorTextsInGerman) {
  Configure(2);
  TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(run.WaitSettled());
  TStartupMain& w = run.Window;
  EXPECT_EQ(w.LabelUpdatesFound->text(), QString::fromUtf8("Calvero Update verfügbar"));
  EXPECT_EQ(w.LabelInstalled->text(), "Installierte Version");
  EXPECT_EQ(w.LabelAvailable->text(), QString::fromUtf8("Verfügbare Version"));
  EXPECT_EQ(w.LabelFeatures->text(), "Neue Features");
  EXPECT_EQ(w.BtnExit->text(), QString::fromUtf8("Später"));
  EXPECT_EQ(w.MemoFeatures->toPlainText(), QString::fromUtf8("Deutsche Notizen zu 4.7 für Sie"));

  // A release signed by another key is refused, in German.
  const TKeyPair other = MakeKeyPair();
  // The package is re-signed with a key the launcher does not know, so verification must fail.
  WriteFile(
      fRelease.File(QStringLiteral("Calvero4_x64.exe.sig")),
      SignData(ReadFile(fRelease.File(QStringLiteral("Calvero4_x64.exe"))), other.PrivatePem));
  // Return presses the default button "Update". The keyboard stays with the
  // buttons meanwhile: nothing moves into the fields of the offer.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  // Return triggers the default button "Update" without focus ever moving into the fields.
  QTest::keyClick(&w, Qt::Key_Return);
  EXPECT_TRUE(w.IsBusy());
  for (QWidget* field : QList<QWidget*>{w.EditInstalled, w.EditAvailable, w.MemoFeatures})
    EXPECT_FALSE(field->hasFocus()) << field->metaObject()->className();
  EXPECT_FALSE(w.EditInstalled->hasSelectedText());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.IsBusy(); }, 20000));
  // After the failure the focus rests on the exit button, whose text has changed from "Später" to
  // "Ende".
  EXPECT_TRUE(w.BtnExit->hasFocus());
  EXPECT_EQ(ErrorText(run),
            QString::fromUtf8("Fehler beim Download:\r\nLeider ist die neue Version "
                              "ungültig.\r\nBitte versuchen Sie es später nocheinmal!"));
  EXPECT_EQ(w.BtnExit->text(), "Ende");
}

TEST_F(Launcher, NothingNewStartsTheClientOrShowsTheUpToDateNote) {
  struct TCase {
    const char* Name;
    bool SameRelease;  // the server offers what is installed
    bool Reachable;
    bool UpdateMode;
  };
  const QList<TCase> cases = {
      {"same version and checksum", true, true, false},
      {"server unreachable", false, false, false},
      {"update mode, same version", true, true, true},
      {"update mode, server unreachable", false, false, true},
  };
  // The server's version file equals the installed one.
  const QByteArray served = ReadFile(fRelease.File(QStringLiteral("Calvero4_x64.chk")));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    // Serving the installed version file means nothing is new. The release's own 4.7 file is
    // served only in the unreachable cases, where it is never fetched.
    ServeVersionFile(
        fRelease.Folder(),
        c.SameRelease ? ReadFile(fInstallation.File(QStringLiteral("Calvero4_x64.chk"))) : served,
        &fKey);
    // UpdateMode is set in Settings before Configure and the run, so the launcher sees it.
    Settings().UpdateMode = c.UpdateMode;
    // Nothing listens on port 1 of the loopback address, so the connection is refused and the
    // server counts as unreachable.
    Configure(1, c.Reachable ? QString() : QStringLiteral("127.0.0.1:1"));
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    // Without update mode, the launcher quietly starts the client. In update mode, it shows the
    // up-to-date note and starts nothing.
    if (!c.UpdateMode) {
      EXPECT_TRUE(run.Closed());
      EXPECT_FALSE(run.Window.isVisible());
      EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
    } else {
      ASSERT_TRUE(run.Window.isVisible());
      EXPECT_TRUE(run.Window.PanelError->isVisible());
      EXPECT_EQ(ErrorText(run),
                "\r\nNo updates found on the server.\r\nThis program is up to date!");
      EXPECT_EQ(run.Window.BtnExit->text(), "Exit");
      EXPECT_FALSE(run.Window.BtnUpdate->isVisible());
      QTest::mouseClick(run.Window.BtnExit, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 5000));
      // The 300 ms pause gives a late-started program time to appear before the check that none
      // started.
      QTest::qWait(300);
      EXPECT_TRUE(StartedPrograms().isEmpty());
    }
    // The local copy of the server's version file is gone once the launcher ends.
    EXPECT_FALSE(QFileInfo::exists(fApp.Path(QStringLiteral("Calvero4.vd"))));
  }
  // UpdateMode is reset so the tests that follow start with it off.
  Settings().UpdateMode = false;
}

TEST_F(Launcher, SameVersionTextWithAnotherChecksumIsOffered) {
  // The version text equals the installed "4.6", but the checksum is that of the 4.7 module. The
  // offer must therefore be driven by the checksum as well as by the version text.
  ServeVersionFile(fRelease.Folder(),
                   VersionFileText(QStringLiteral("4.6"), fRelease.ModuleChecksum()), &fKey);
  Configure();
  TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(run.WaitSettled());
  ASSERT_TRUE(run.Window.isVisible());
  EXPECT_TRUE(run.Window.BtnUpdate->isVisible());
  EXPECT_EQ(run.Window.EditInstalled->text(), "4.6");
  EXPECT_EQ(run.Window.EditAvailable->text(), "4.6");
}

TEST_F(Launcher, InvalidModuleShowsItsChecksumAndExitFindsNoModule) {
  struct TCase {
    const char* Name;
    std::optional<QByteArray> VersionFile;  // none: the file is missing
  };
  const QList<TCase> cases = {
      {"another checksum than the module's MD5",
       VersionFileText(QStringLiteral("4.6"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"))},
      {"version file missing", std::nullopt},
      {"version file of two lines", QByteArray("4.6\r\n") + Module46Checksum().toLatin1() + "\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The file is removed first, so the nullopt case leaves it missing.
    QFile::remove(fInstallation.File(QStringLiteral("Calvero4_x64.chk")));
    if (c.VersionFile)
      WriteFile(fInstallation.File(QStringLiteral("Calvero4_x64.chk")), *c.VersionFile);
    Configure();
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    TStartupMain& w = run.Window;
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(ErrorText(run), "Error:\r\nMain module \"Calvero4_x64.dat\" is invalid!");
    EXPECT_TRUE(w.EditChecksum->isVisible());
    // The field shows the real MD5 of the installed module, whatever the version file says.
    EXPECT_EQ(w.EditChecksum->text(), Module46Checksum());
    // The server was not asked.
    EXPECT_TRUE(ReadRequestLog(fLog).isEmpty());

    // Escape presses the cancel button "Exit".
    QTest::keyClick(&w, Qt::Key_Escape);
    // After Escape, the text switches to the not-found message before the window closes.
    EXPECT_EQ(ErrorText(run), "Error:\r\nModule \"Calvero4_x64.dat\" could not be found!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 5000));
    QTest::qWait(300);
    EXPECT_TRUE(StartedPrograms().isEmpty());
  }
}

TEST_F(Launcher, MissingModuleIsReported) {
  QFile::remove(fInstallation.File(QStringLiteral("Calvero4_x64.dat")));
  Configure(2);
  TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(run.WaitSettled());
  EXPECT_EQ(ErrorText(run), "Fehler:\r\nModul \"Calvero4_x64.dat\" ist nicht vorhanden!");
  // With no module, there is no checksum to show.
  EXPECT_FALSE(run.Window.EditChecksum->isVisible());
}

TEST_F(Launcher, BadSignatureStartsNothingAndChangesNothing) {
  const QString sig = fRelease.File(QStringLiteral("Calvero4_x64.exe.sig"));
  const QByteArray good = ReadFile(sig);
  QByteArray changed = good;
  // Flipping the lowest bit of the first byte changes the signature by exactly one byte.
  changed[0] = char(changed[0] ^ 1);
  const TKeyPair other = MakeKeyPair();
  struct TCase {
    const char* Name;
    std::optional<QByteArray> Signature;
    QByteArray Key;
  };
  const QList<TCase> cases = {
      {"changed by one byte", changed, fKey.PublicPem},
      {"missing", std::nullopt, fKey.PublicPem},
      {"signed by another key",
       SignData(ReadFile(fRelease.File(QStringLiteral("Calvero4_x64.exe"))), other.PrivatePem),
       fKey.PublicPem},
  };
  // A single snapshot is taken before the loop, and every case must leave the installation equal
  // to it.
  const auto before = fInstallation.Snapshot();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(sig);
    if (c.Signature) WriteFile(sig, *c.Signature);
    Configure();
    TLauncherRun run(fInstallation.Folder(), c.Key);
    ASSERT_TRUE(run.WaitSettled());
    ASSERT_TRUE(run.Window.BtnUpdate->isVisible());
    QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Window.IsBusy(); }, 20000));
    EXPECT_EQ(ErrorText(run),
              "Error during download:\r\nSorry, the downloaded file is "
              "invalid.\r\nPlease try again later!");
    // The Update button is hidden after the failure, so the same window offers no retry.
    EXPECT_FALSE(run.Window.BtnUpdate->isVisible());
    // The downloaded setup program must not remain in the app folder.
    EXPECT_FALSE(QFileInfo::exists(fApp.Path(QStringLiteral("Calvero4.exe"))));
    QTest::qWait(300);
    EXPECT_TRUE(StartedPrograms().isEmpty());
    EXPECT_EQ(fInstallation.Snapshot(), before);
  }
}

TEST_F(Launcher, SetupKilledHalfwayLeavesTheOldVersionStarting) {
  Configure();
  // The launcher's environment is inherited by the setup it starts, which then halts after
  // staging.
  qputenv("CALVERO_SETUP_HALT", "staged");
  {
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 20000));
  }
  // The setup ends itself after its first staged file, as if killed there;
  // its lock in the installation folder names its process.
  const QString lock = fInstallation.File(QStringLiteral(".Calvero-setup.lock"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadFile(lock).isEmpty(); }, 10000));
  // The first line of the lock holds the process id.
  const QString pid = QString::fromLatin1(ReadFile(lock).split('\n').first());
  const auto ended = [&] {
    // A missing status file means the process is gone. The state "Z" means it has exited but is
    // not yet reaped.
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    return status.isEmpty() || status.contains("State:\tZ");
  };
  ASSERT_TRUE(QTest::qWaitFor(ended, 10000));
  EXPECT_TRUE(QFileInfo(fInstallation.File(QStringLiteral(".Calvero-setup"))).isDir());
  // The variable is unset so later setups run through.
  qunsetenv("CALVERO_SETUP_HALT");
  EXPECT_EQ(fInstallation.InstalledVersion(), "4.6");

  // With the update withdrawn, the old version starts.
  ServeVersionFile(fRelease.Folder(),
                   ReadFile(fInstallation.File(QStringLiteral("Calvero4_x64.chk"))), &fKey);
  TLauncherRun next(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(QTest::qWaitFor([&] { return next.Closed(); }, 15000));
  EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
  EXPECT_FALSE(QFileInfo::exists(fInstallation.File(QStringLiteral(".Calvero-setup"))));
}

TEST_F(Launcher, AServerThatNeverAnswersHoldsTheClientBackForTheVersionCheckOnly) {
  // A server that takes every connection and answers none within the test.
  TServerProcess silent;
  // A delay of 600000 ms is ten minutes, far beyond any wait in this test.
  silent.Start({QStringLiteral("--download-dir"), fRelease.Folder(), QStringLiteral("--delay-ms"),
                QStringLiteral("600000")});
  Configure(1, silent.Host());
  {
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    // The client starts as when the server is unreachable, without a window.
    EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6"), 40000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 5000));
    EXPECT_FALSE(run.Window.isVisible());
    silent.Kill();
  }

  // The download of the setup program is not held to that limit: here the
  // server takes longer to answer its first request than the whole version
  // check may take.
  TScriptedServer slow;
  slow.SetResponder([&](const TRecordedRequest& ARequest) -> std::optional<TScriptedAnswer> {
    // The last path segment names a file in the release folder. An empty or missing file gets a
    // 404.
    const QString name = QString::fromUtf8(ARequest.Path).section(QLatin1Char('/'), -1);
    const QByteArray data = ReadFile(fRelease.File(name));
    if (data.isEmpty()) return TScriptedAnswer::Error(404);
    TScriptedAnswer answer = TScriptedAnswer::Text(data, "application/octet-stream");
    // Only the HEAD request for the setup program is delayed, by 11000 ms, so the version check's
    // own requests answer at once.
    if (name == QStringLiteral("Calvero4_x64.exe") && ARequest.Method == "HEAD")
      answer.DelayMs = 11000;
    return answer;
  });
  QFile::remove(fApp.Path(QStringLiteral("started.txt")));
  Configure(1, slow.HostText());
  TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(run.WaitSettled());
  ASSERT_TRUE(run.Window.BtnUpdate->isVisible());
  QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 40000)) << ErrorText(run).toStdString();
  ASSERT_TRUE(WaitForStart(QStringLiteral("launcher")));
  EXPECT_EQ(fInstallation.InstalledVersion(), "4.7");
}

TEST(LauncherProgram, SecondLauncherAsksTheClientToShowAndEnds) {
  TTestAppFolder app;
  // A folder without a module: the first launcher stops at its error panel
  // and never reaches a server.
  QTemporaryDir folder;
  const QString launcher = folder.filePath(QStringLiteral("calvero-launcher"));
  ASSERT_TRUE(QFile::copy(TServerProcess::Program(QStringLiteral("calvero-launcher")), launcher));
  // The unreachable server and the folder without a module keep the first launcher at its error
  // panel.
  WriteLauncherSettings(QStringLiteral("127.0.0.1:1"), 1, QStringLiteral("4.6"), QString());
  TShowRequestListener client;
  // The listener registers under the client's window class name, so the second launcher's show
  // request reaches it.
  ASSERT_TRUE(client.Listen(MainWindowClassName));
  QSignalSpy shown(&client, &TShowRequestListener::ShowRequested);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets both launchers run without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(launcher);
  ASSERT_TRUE(first.waitForStarted());
  // Once the lock file exists, the first launcher holds the updater lock. Starting the second one
  // earlier could make it the first.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QFileInfo::exists(AppFolder() + UpdaterMutexName + QStringLiteral(".lock")); },
      10000));
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(launcher);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(second.exitCode(), 0);
  // Exactly one show request must arrive, and the first launcher must keep running.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 5000));
  EXPECT_EQ(first.state(), QProcess::Running);
  first.kill();
  first.waitForFinished();
}
