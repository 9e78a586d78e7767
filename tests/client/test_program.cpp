// The real program "Calvero4_x64.dat" under its own Xvfb: one copy per user,
// the window shown at once without connections, living in the notification
// area with connections, and a run started with a click on its window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "../common/TestAppFolder.h"
#include "../engine/EngineHarness.h"
#include "CheckPrevious.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "Vandora.h"

namespace {

const QString kPassword = QStringLiteral("pw-Demo-4711");
const QString kTitle = QStringLiteral("Calvero ") + ProgramVersion;

bool Poll(const std::function<bool()>& ADone, int AMilliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!ADone()) {
    if (clock.elapsed() > AMilliseconds) return false;
    QThread::msleep(100);
  }
  return true;
}

class ProgramUnderX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_client_program";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xwininfo", "xdotool", "trayer"})
      if (QStandardPaths::findExecutable(tool).isEmpty())
        GTEST_SKIP() << tool << " is missing (scripts/install-deps installs it)";
    fX.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    ASSERT_TRUE(fX.waitForStarted(5000));
    ASSERT_TRUE(Poll(
        [&] {
          fX.waitForReadyRead(100);
          fDisplayOut += fX.readAllStandardOutput();
          return fDisplayOut.contains('\n');
        },
        20000));
    fDisplay = ":" + QString::fromLatin1(fDisplayOut).trimmed();
    InitAppFolder();
    Settings().AutoMode = 0;
    SaveSettings();
  }

  void TearDown() override {
    for (auto& p : fProcesses) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(2000);
    }
    if (fX.state() != QProcess::NotRunning) {
      fX.terminate();
      fX.waitForFinished(5000);
    }
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", fDisplay);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("XAUTHORITY");
    return env;
  }

  QProcess* Start(const QString& AProgram, const QStringList& AArgs = {}) {
    auto* p = new QProcess();
    p->setProcessEnvironment(Environment());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(AProgram, AArgs);
    EXPECT_TRUE(p->waitForStarted(5000)) << AProgram.toStdString();
    fProcesses.emplace_back(p);
    return p;
  }
  QProcess* StartClient() { return Start(TServerProcess::Program("Calvero4_x64.dat")); }

  // What xwininfo says of the top-level window with that title (empty when there is none).
  QString WindowInfo(const QString& AName) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start("xwininfo", {"-display", fDisplay, "-name", AName});
    p.waitForFinished(5000);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
  }
  bool IsViewable(const QString& AName) const {
    return WindowInfo(AName).contains("Map State: IsViewable");
  }
  QPoint Origin(const QString& AName) const {
    const QString info = WindowInfo(AName);
    const auto x = QRegularExpression("Absolute upper-left X:\\s+(-?\\d+)").match(info);
    const auto y = QRegularExpression("Absolute upper-left Y:\\s+(-?\\d+)").match(info);
    return {x.captured(1).toInt(), y.captured(1).toInt()};
  }
  void Click(const QPoint& AAt) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start("xdotool",
            {"mousemove", QString::number(AAt.x()), QString::number(AAt.y()), "click", "1"});
    p.waitForFinished(5000);
  }

  TTestAppFolder fApp;
  // A private Outlook store for the programs (CALVERO_STORE).
  TTempStore fStore;
  QProcess fX;
  QByteArray fDisplayOut;
  QString fDisplay;
  std::vector<std::unique_ptr<QProcess>> fProcesses;
};

TEST_F(ProgramUnderX, WithoutConnectionsTheWindowShowsAndASecondCopyEnds) {
  QProcess* first = StartClient();
  ASSERT_TRUE(Poll([&] { return IsViewable(kTitle); }, 30000)) << "the window did not show";
  QProcess* second = StartClient();
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
  EXPECT_TRUE(IsViewable(kTitle));
}

TEST_F(ProgramUnderX, LivesInTheNotificationAreaShowsOnRequestAndRuns) {
  TTempStore::Loader();
  TServerProcess server;
  const QString teamID = server.SeedDemo("Demo Team", "alice", kPassword);
  server.Start();
  IRDOSessionPtr session = fStore.NewSession();
  IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
  QString resServer, resTeamID, error, host, id, name, user, token;
  int resType = 0;
  ASSERT_TRUE(ResolveTeam(server.Host(), ServerTypeVandora, false, teamID, resServer, resType,
                          resTeamID, error));
  ASSERT_TRUE(LoginTeam(resServer, resType, false, resTeamID, "alice", kPassword, host, id, name,
                        user, token, error));
  TCalendarConnection c;
  c.Server = host;
  c.TeamID = id;
  c.TeamName = name;
  c.AutoLogin = token;
  c.UserName = user;
  c.Category = "Demo Team";
  SaveCalendarConnection(calendar.get(), c);

  // A notification area for the client to live in.
  Start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100",
                   "--height", "24"});
  ASSERT_TRUE(Poll([&] { return IsViewable("panel"); }, 20000)) << "no notification area";

  QProcess* first = StartClient();
  // With a connection the first copy starts in the notification area only:
  // its window listens for show requests, but stays hidden.
  ASSERT_TRUE(Poll([&] { return QFile::exists(WindowSocketName(MainWindowClassName)); }, 30000));
  QThread::msleep(1000);
  ASSERT_EQ(first->state(), QProcess::Running);
  ASSERT_FALSE(IsViewable(kTitle));
  QProcess* second = StartClient();
  ASSERT_TRUE(second->waitForFinished(30000));
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(Poll([&] { return IsViewable(kTitle); }, 20000))
      << "the first copy did not show its window";

  // Synchronize (the first tool button) runs the connection.
  const QPoint origin = Origin(kTitle);
  Click(origin + QPoint(8 + 20, 8 + 20));
  ASSERT_TRUE(Poll(
      [&] {
        InitSettings();
        LoadSettings();
        return Settings().LastSynch.DTValue() != 0;
      },
      90000))
      << "the run did not end";
  EXPECT_GE(calendar->Items()->Count(), 3) << "the team's appointments arrived";
  EXPECT_EQ(first->state(), QProcess::Running);
}

}  // namespace
