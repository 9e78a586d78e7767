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
  void Click(const QPoint& AAt, int AButton = 1) const {
    XDo({"mousemove", QString::number(AAt.x()), QString::number(AAt.y()), "click",
         QString::number(AButton)});
  }
  void XDo(const QStringList& AArgs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start("xdotool", AArgs);
    p.waitForFinished(5000);
  }
  QString XWinInfo(const QStringList& AArgs) const {
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start("xwininfo", QStringList{"-display", fDisplay} + AArgs);
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  // A notification area for the client to live in.
  void StartTray() {
    Start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100",
                     "--height", "24"});
    ASSERT_TRUE(Poll([&] { return IsViewable("panel"); }, 20000)) << "no notification area";
  }
  // The centre of the client's icon in the notification area (null while it has none).
  QPoint TrayIcon() const {
    static const QRegularExpression line(
        R"("Calvero": \("Calvero4_x64.dat" "Calvero"\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+))");
    const auto m = line.match(XWinInfo({"-name", "panel", "-tree"}));
    if (!m.hasMatch()) return {};
    return {m.captured(3).toInt() + m.captured(1).toInt() / 2,
            m.captured(4).toInt() + m.captured(2).toInt() / 2};
  }
  // The identifier of a shown top-level window of the client titled "Calvero"
  // and higher than the icon (its menu or a message box), or empty.
  QString ShownPopup() const {
    static const QRegularExpression line(
        R"((0x[0-9a-f]+) "Calvero": \("Calvero4_x64.dat" "Calvero"\)\s+\d+x(\d+))");
    for (auto it = line.globalMatch(XWinInfo({"-root", "-children"})); it.hasNext();) {
      const auto m = it.next();
      if (m.captured(2).toInt() > 30 &&
          XWinInfo({"-id", m.captured(1)}).contains("Map State: IsViewable"))
        return m.captured(1);
    }
    return {};
  }
  // Opens the icon's menu with a right click and chooses its last command,
  // Exit, with the keys.
  void ChooseExitFromTheTrayMenu() {
    const QPoint icon = TrayIcon();
    ASSERT_FALSE(icon.isNull()) << "the client has no icon in the notification area";
    Click(icon, 3);
    ASSERT_TRUE(Poll([&] { return !ShownPopup().isEmpty(); }, 10000)) << "no menu on the icon";
    XDo({"key", "Up", "key", "Return"});
  }
  bool EndsWithin(QProcess* AProcess, int AMilliseconds) {
    return AProcess->waitForFinished(AMilliseconds) &&
           AProcess->exitStatus() == QProcess::NormalExit && AProcess->exitCode() == 0;
  }
  TDateTime LastSynch() const {
    InitSettings();
    LoadSettings();
    return Settings().LastSynch.DTValue();
  }
  // A calendar connection of the store's calendar to the demo team of AServer.
  void Connect(TServerProcess& AServer, const QString& ATeamID) {
    IRDOSessionPtr session = fStore.NewSession();
    IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
    QString resServer, resTeamID, error, host, id, name, user, token;
    int resType = 0;
    ASSERT_TRUE(ResolveTeam(AServer.Host(), ServerTypeVandora, false, ATeamID, resServer, resType,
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
  }
  // Starts the client with a connection (it lives in the notification area)
  // and shows its window with a click on the icon.
  QProcess* StartClientAndShowIt() {
    QProcess* client = StartClient();
    EXPECT_TRUE(Poll([&] { return !TrayIcon().isNull(); }, 30000)) << "no icon";
    Click(TrayIcon());
    EXPECT_TRUE(Poll([&] { return IsViewable(kTitle); }, 20000)) << "the window did not show";
    return client;
  }
  // A click on the Synchronize button (the first tool button) of the window.
  void ClickSynchronize() const { Click(Origin(kTitle) + QPoint(8 + 20, 8 + 20)); }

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

// Exit in the notification area's menu ends the program, whether its window
// is shown or hidden; the window opens in the middle of the screen.
TEST_F(ProgramUnderX, ExitFromTheNotificationMenuEndsTheProgramShownOrHidden) {
  StartTray();
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "window shown" : "window hidden");
    QProcess* client = StartClient();
    // Without connections the window shows at once.
    ASSERT_TRUE(Poll([&] { return IsViewable(kTitle); }, 30000)) << "the window did not show";
    EXPECT_EQ(Origin(kTitle), QPoint((1280 - 482) / 2, (1024 - 308) / 2));
    ASSERT_TRUE(Poll([&] { return !TrayIcon().isNull(); }, 20000)) << "no icon";
    if (!shown) {
      Click(TrayIcon());
      ASSERT_TRUE(Poll([&] { return !IsViewable(kTitle); }, 20000)) << "the window stayed";
    }
    ChooseExitFromTheTrayMenu();
    EXPECT_TRUE(EndsWithin(client, 20000)) << "Exit did not end the program";
    if (client->state() != QProcess::NotRunning) {
      client->kill();
      client->waitForFinished(5000);
    }
  }
}

// During a run Exit is refused and the program runs on; after the run Exit ends it.
TEST_F(ProgramUnderX, ExitIsRefusedWhileARunGoesOn) {
  TTempStore::Loader();
  TServerProcess server;
  const QString teamID = server.SeedDemo("Demo Team", "alice", kPassword);
  // Slow answers: the run lasts several seconds.
  server.Start({"--delay-ms", "2000"});
  Connect(server, teamID);
  StartTray();
  QProcess* client = StartClientAndShowIt();
  ClickSynchronize();
  ChooseExitFromTheTrayMenu();
  ASSERT_EQ(LastSynch(), 0) << "the run ended before Exit was chosen";
  ASSERT_TRUE(Poll([&] { return LastSynch() != 0; }, 90000)) << "the run did not end";
  QThread::msleep(1000);
  ASSERT_EQ(client->state(), QProcess::Running) << "Exit during the run ended the program";
  EXPECT_TRUE(IsViewable(kTitle));
  ChooseExitFromTheTrayMenu();
  EXPECT_TRUE(EndsWithin(client, 20000)) << "Exit after the run did not end the program";
}

// A server that requires a newer client: after the run the program says so
// and ends when the user has read it.
TEST_F(ProgramUnderX, NewerClientRequiredEndsTheProgram) {
  TTempStore::Loader();
  TServerProcess server;
  const QString teamID = server.SeedDemo("Demo Team", "alice", kPassword);
  server.Start({"--sync-version", "9.9"});
  Connect(server, teamID);
  StartTray();
  QProcess* client = StartClientAndShowIt();
  ClickSynchronize();
  QString box;
  ASSERT_TRUE(Poll(
      [&] {
        box = ShownPopup();
        return !box.isEmpty();
      },
      60000))
      << "no message";
  XDo({"windowfocus", "--sync", box});
  XDo({"key", "Return"});
  EXPECT_TRUE(EndsWithin(client, 20000)) << "the program did not end";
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
