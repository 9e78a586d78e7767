// Updating while the client runs: the launcher asks the running client to end
// before the setup replaces it, waits for it with the window saying so, and
// installs nothing when it does not end.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "CheckPrevious.h"
#include "LauncherFixture.h"
#include "LauncherTest.h"

namespace {
using ClientEnd = TLauncherTest;

// Starts a program with the test's application folder on the offscreen platform.
std::unique_ptr<QProcess> StartProgram(const QString& AProgram,
                                       const QProcessEnvironment& AEnvironment) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(AEnvironment);
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process->start(AProgram);
  EXPECT_TRUE(process->waitForStarted(5000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return IsInstanceRunning(SynchronizerMutexName) &&
               QFile::exists(WindowSocketName(MainWindowClassName));
      },
      30000))
      << "the program does not listen";
  return process;
}

void Stop(QProcess& AProcess) {
  if (AProcess.state() == QProcess::NotRunning) return;
  AProcess.kill();
  AProcess.waitForFinished(5000);
}
}  // namespace

TEST_F(ClientEnd, TheRunningClientEndsBeforeTheNewVersionIsInstalledAndStarted) {
  if (!QFileInfo::exists(TServerProcess::Program(QStringLiteral("Calvero4_x64.dat"))))
    GTEST_SKIP() << "the client is not part of this build";
  QTemporaryDir store;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("CALVERO_STORE"), store.filePath(QStringLiteral("profile.sqlite")));
  // The real client, idle, with its window open.
  auto client = StartProgram(TServerProcess::Program(QStringLiteral("Calvero4_x64.dat")), env);
  QString installedWhenItEnded;
  QObject::connect(client.get(), &QProcess::finished,
                   [&] { installedWhenItEnded = fInstallation.InstalledVersion(); });

  Configure();
  TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
  ASSERT_TRUE(run.WaitSettled());
  QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 30000)) << ErrorText(run).toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client->state() == QProcess::NotRunning; }, 10000))
      << "the client did not end";
  EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(client->exitCode(), 0);
  // It had ended before anything was replaced; then the new version came
  // and its launcher started (which starts the new client).
  EXPECT_EQ(installedWhenItEnded, "4.6");
  ASSERT_TRUE(WaitForStart(QStringLiteral("launcher")));
  EXPECT_EQ(fInstallation.InstalledVersion(), "4.7");
  Stop(*client);
}

TEST_F(ClientEnd, AClientThatDoesNotEndKeepsItsVersionAndTheUserIsTold) {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const auto before = fInstallation.Snapshot();
  struct TCase {
    int Language;
    QString Waiting;
    QString Failed;
    QString Exit;
  };
  const QList<TCase> cases = {
      {1,
       QStringLiteral("Waiting for Calvero to end...\r\nCalvero finishes its current "
                      "synchronization and ends. Then the update is installed and Calvero starts "
                      "again. This takes at most 2 seconds."),
       QStringLiteral("Update not installed:\r\nCalvero did not end within 2 seconds, so nothing "
                      "was installed. Calvero keeps running; please try the update again later."),
       QStringLiteral("Exit")},
      {2,
       QString::fromUtf8("Warten auf das Ende von Calvero...\r\nCalvero beendet die laufende "
                         "Synchronisation und sich selbst. Dann wird das Update installiert und "
                         "Calvero neu gestartet. Das dauert höchstens 2 Sekunden."),
       QString::fromUtf8("Update nicht installiert:\r\nCalvero hat sich nicht innerhalb von 2 "
                         "Sekunden beendet, daher wurde nichts installiert. Calvero läuft weiter; "
                         "bitte versuchen Sie das Update später noch einmal."),
       QStringLiteral("Ende")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Language);
    // A client that holds its guard and listens, but never ends on request.
    auto hung = StartProgram(TServerProcess::Program(QStringLiteral("instance_probe")), env);
    Configure(c.Language);
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    run.Window.SetClientEndWaitLimit(2000);
    ASSERT_TRUE(run.WaitSettled());
    QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorText(run) == c.Waiting; }, 20000))
        << ErrorText(run).toStdString();
    EXPECT_TRUE(run.Window.IsBusy());
    EXPECT_FALSE(run.Window.BtnExit->isEnabled());
    EXPECT_TRUE(run.Window.ProgressBar->isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Window.IsBusy(); }, 10000));
    EXPECT_EQ(ErrorText(run), c.Failed);
    EXPECT_EQ(run.Window.BtnExit->text(), c.Exit);
    EXPECT_TRUE(run.Window.BtnExit->isEnabled());
    // Nothing was installed, the setup never ran, the client runs on.
    EXPECT_EQ(fInstallation.Snapshot(), before);
    EXPECT_FALSE(QFileInfo::exists(fApp.Path(QStringLiteral("setup.log"))));
    EXPECT_EQ(hung->state(), QProcess::Running);
    Stop(*hung);
  }
}
