/*
 * Tests the single-instance guard. The fixture starts copies of instance_probe from
 * CALVERO_BIN_DIR, all sharing one temporary application folder, and reads the lines they print. A
 * first copy prints "first" and keeps running; a later copy asks it to show itself, prints
 * "second" and ends. The last test calls CheckPreviousInstance in this process with two guard
 * names.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "AppFolder.h"
#include "CheckPrevious.h"

namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    fEnv = QProcessEnvironment::systemEnvironment();
    // Every probe gets the same folder, so all copies compete for one guard.
    fEnv.insert("CALVERO_APPFOLDER", fDir.path() + "/app");
    fProgram = qEnvironmentVariable("CALVERO_BIN_DIR") + "/instance_probe";
  }
  QProcess* Start() {
    auto* p = new QProcess();
    p->setProcessEnvironment(fEnv);
    p->start(fProgram, {});
    EXPECT_TRUE(p->waitForStarted(5000));
    fProcesses.emplace_back(p);
    return p;
  }
  static QByteArray ReadLine(QProcess* AProcess) {
    // Waits at most 100 times 100 ms; if no line comes, the result is empty and the assertion
    // fails instead of hanging.
    for (int i = 0; i < 100 && !AProcess->canReadLine(); ++i) AProcess->waitForReadyRead(100);
    return AProcess->readLine().trimmed();
  }
  void TearDown() override {
    // Probes still running are killed; the probe also quits by itself after 20 seconds.
    for (auto& p : fProcesses) {
      p->kill();
      p->waitForFinished(2000);
    }
  }

  QTemporaryDir fDir;
  QProcessEnvironment fEnv;
  QString fProgram;
  std::vector<std::unique_ptr<QProcess>> fProcesses;
};

TEST_F(SingleInstance, SecondCopyAsksTheFirstToShowAndEnds) {
  QProcess* first = Start();
  ASSERT_EQ(ReadLine(first), "first");
  QProcess* second = Start();
  // The second copy must end by itself once it has handed over to the first.
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->readAllStandardOutput().trimmed(), "second");
  EXPECT_EQ(ReadLine(first), "shown");
}

TEST_F(SingleInstance, EndingTheFirstReleasesTheGuard) {
  // The guard must come free both after an orderly stop and after a kill that runs no clean-up.
  for (bool crash : {false, true}) {
    QProcess* first = Start();
    ASSERT_EQ(ReadLine(first), "first");
    if (crash)
      first->kill();  // no clean-up at all
    else
      first->terminate();
    ASSERT_TRUE(first->waitForFinished(5000));
    QProcess* next = Start();
    EXPECT_EQ(ReadLine(next), "first") << (crash ? "after a crash" : "after an orderly end");
    next->kill();
    next->waitForFinished(2000);
  }
}

}  // namespace

namespace {

TEST(SingleInstanceGuard, EachNameIsItsOwnGuard) {
  QTemporaryDir dir;
  qputenv("CALVERO_APPFOLDER", QByteArray(dir.path().toUtf8() + "/app"));
  EXPECT_FALSE(CheckPreviousInstance("GuardA"));
  EXPECT_FALSE(CheckPreviousInstance("GuardB")) << "another name is another guard";
  // GuardA is still held by this process, so asking for it again reports a previous instance.
  EXPECT_TRUE(CheckPreviousInstance("GuardA")) << "a name already held is not new";
  EXPECT_TRUE(QFile::exists(AppFolder() + "GuardB.lock"));
  // Like every file of the application folder, private to the user.
  EXPECT_EQ(QFile::permissions(AppFolder() + "GuardB.lock"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
  // Keeps the variable from leaking into later tests of the same process.
  qunsetenv("CALVERO_APPFOLDER");
}

}  // namespace
