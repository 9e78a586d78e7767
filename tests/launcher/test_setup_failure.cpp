// A setup that cannot install: its window says why in the user's language,
// the installed client starts again, and the launcher does not offer the same
// release again within the hour. The setup programs run on an X display of
// their own, where their windows are found and answered as a user would.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QLockFile>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "LauncherFixture.h"
#include "LauncherTest.h"
#include "TextFile.h"

namespace {
const QString SetupWindowTitle = QStringLiteral("Calvero Setup");

class SetupFailure : public TLauncherTest {
 protected:
  void SetUp() override {
    const QString missing = TXDisplay::MissingTool();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString() << " is missing";
    TLauncherTest::SetUp();
    fX = std::make_unique<TXDisplay>();
    ASSERT_TRUE(fX->Started()) << "Xvfb did not start";
    fX->UseForChildren();
  }

  // The last line of "setup.log".
  QString LastSetupNote() const {
    const QStringList lines = QString::fromUtf8(fApp.Read(QStringLiteral("setup.log")))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.value(lines.size() - 1);
  }

  std::unique_ptr<TXDisplay> fX;
};

QString Native(const QString& APath) {
  return QDir::toNativeSeparators(APath);
}
}  // namespace

TEST_F(SetupFailure, TellsItsCauseStartsTheClientAndTheOfferWaitsAnHour) {
  const QString folder = fInstallation.Folder();
  const QString damagedSetup = fApp.Path(QStringLiteral("damaged/Calvero4_x64.exe"));
  struct TCase {
    const char* Name;
    int Language;
    bool ByHand;  // run by the user instead of the launcher
    // Makes the failure happen; returns what must live until the setup ended.
    std::function<std::shared_ptr<void>()> Cause;
    QString Heading;
    QString Text;
  };
  const QList<TCase> cases = {
      {"folder not writable", 1, false,
       [&]() -> std::shared_ptr<void> {
         auto condition = std::make_shared<TFolderCondition>(folder, TFolderCondition::ReadOnly);
         EXPECT_EQ(condition->Problem(), QString());
         return condition;
       },
       QStringLiteral("The update to Calvero 4.7 was not installed."),
       QStringLiteral("You cannot change the folder %1, in which Calvero is installed. An "
                      "administrator must install this update.")
           .arg(Native(folder))},
      {"disk full", 2, false,
       [&]() -> std::shared_ptr<void> {
         auto condition = std::make_shared<TFolderCondition>(folder, TFolderCondition::DiskFull);
         if (!condition->Problem().isEmpty()) return {};
         return condition;
       },
       QString::fromUtf8("Das Update auf Calvero 4.7 wurde nicht installiert."),
       QString::fromUtf8("Für das Update ist im Ordner %1 nicht genug Platz (%2). Bitte schaffen "
                         "Sie Platz und versuchen Sie es erneut.")
           .arg(Native(folder), QString::fromLocal8Bit(strerror(ENOSPC)))},
      {"another setup at work", 1, false,
       [&]() -> std::shared_ptr<void> {
         auto lock = std::make_shared<QLockFile>(QDir(folder).filePath(".Calvero-setup.lock"));
         EXPECT_TRUE(lock->tryLock(0));
         return lock;
       },
       QStringLiteral("The update to Calvero 4.7 was not installed."),
       QStringLiteral("Another setup is installing Calvero into the folder %1 right now. Please "
                      "wait until it has finished.")
           .arg(Native(folder))},
      {"damaged package", 2, true,
       [&]() -> std::shared_ptr<void> {
         QByteArray data = ReadFile(fRelease.File(QStringLiteral("Calvero4_x64.exe")));
         data[data.indexOf("Calvero stand-in module 4.7")] = 'K';
         QDir().mkpath(QFileInfo(damagedSetup).path());
         WriteFile(damagedSetup, data, true);
         return std::make_shared<int>(0);
       },
       QString::fromUtf8("Das Update auf Calvero 4.7 wurde nicht installiert."),
       QString::fromUtf8("Das Setup-Programm %1 ist beschädigt. Bitte laden Sie das Update "
                         "erneut herunter.")
           .arg(Native(damagedSetup))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    QFile::remove(fApp.Path(QStringLiteral("Calvero4.failed")));
    Configure(c.Language);
    std::shared_ptr<void> cause;
    if (c.ByHand) {
      cause = c.Cause();
      ASSERT_TRUE(QProcess::startDetached(damagedSetup, {folder}));
    } else {
      TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
      ASSERT_TRUE(run.WaitSettled());
      ASSERT_TRUE(run.Window.BtnUpdate->isVisible());
      cause = c.Cause();
      if (!cause) {
        std::printf("[  SKIPPED ] %s: no file system of its own for a full disk\n", c.Name);
        continue;
      }
      QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 20000))
          << ErrorText(run).toStdString();
    }
    const auto before = fInstallation.Snapshot();

    // The window, once the setup has given up (another setup's lock is
    // waited for half a minute first).
    const QString window = fX->WaitForWindow(SetupWindowTitle, 60000);
    ASSERT_FALSE(window.isEmpty()) << "no window of the setup";
    EXPECT_EQ(LastSetupNote().section(QStringLiteral("] "), 1).section(QStringLiteral(" ["), 0, 0),
              QStringLiteral("Setup failed: ") + c.Heading + QLatin1Char(' ') + c.Text);
    // The installed client runs again; the installation is as it was.
    EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
    EXPECT_EQ(fInstallation.Snapshot(), before);
    fX->PressKey(window, QStringLiteral("Return"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fX->IsShown(SetupWindowTitle); }, 10000));
    cause.reset();
    if (c.ByHand) continue;

    // The next start within the hour offers nothing and starts the client...
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    {
      TLauncherRun next(fInstallation.Folder(), fKey.PublicPem);
      ASSERT_TRUE(next.WaitSettled());
      EXPECT_TRUE(next.Closed());
      EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
    }
    // ...and once the hour has passed, the offer is back.
    QStringList note =
        ReadTextLines(fApp.Path(QStringLiteral("Calvero4.failed")), TTextEncoding::Utf8);
    ASSERT_EQ(note.size(), 3);
    note[2] = QDateTime::currentDateTimeUtc().addSecs(-3601).toString(Qt::ISODate);
    WriteTextLines(fApp.Path(QStringLiteral("Calvero4.failed")), note, TTextEncoding::Utf8,
                   PrivateFilePermissions);
    TLauncherRun later(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(later.WaitSettled());
    EXPECT_TRUE(later.Window.BtnUpdate->isVisible());
  }
}
