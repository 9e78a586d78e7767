// What the launcher offers and installs: only what the distributor signed, the
// version file as much as the setup program, never an older version than the
// installed one, and only a setup program of the version that was offered.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "LauncherFixture.h"
#include "LauncherTest.h"
#include "VersionFile.h"

namespace {
using UpdateOffer = TLauncherTest;

// The setup program with its signature, kept apart from the version file pair so that cases can
// serve the two from different releases.
const QStringList SetupFiles = {QStringLiteral("Calvero4_x64.exe"),
                                QStringLiteral("Calvero4_x64.exe.sig")};
const QStringList VersionFiles = {QStringLiteral("Calvero4_x64.chk"),
                                  QStringLiteral("Calvero4_x64.chk.sig")};
}  // namespace

// Each case changes what the server has for 4.7 and runs the launcher against the installed 4.6.
// It then checks whether an offer appears and that the installation stays unchanged.
TEST_F(UpdateOffer, OnlyASignedOfferOfANewerVersionIsShownAndOnlyItsPackageInstalled) {
  const TKeyPair other = MakeKeyPair();
  const TRelease older(QStringLiteral("4.5"), fKey);
  const TRelease newer(QStringLiteral("4.8"), fKey);
  // The genuine release 4.7 as the server had it first.
  QTemporaryDir genuine;
  // A copy of the genuine 4.7 files, used to restore the server's folder before every case.
  CopyReleaseFiles(fRelease.Folder(), genuine.path(), VersionFiles + SetupFiles);
  const QByteArray versionFile47 = ReadFile(fRelease.File(QStringLiteral("Calvero4_x64.chk")));

  // Each outcome is checked against the window, the programs started and the setup requests in the
  // log.
  enum TOutcome {
    NotOffered,          // the client starts as when there is no update
    OfferedNotInstalled  // offered, but "Update" ends with the download error
  };
  struct TCase {
    const char* Name;
    std::function<void()> Serve;
    QByteArray Key;
    TOutcome Outcome;
  };
  // The version file's notes are changed, while its signature stays that of the unchanged file.
  QByteArray forgedNotes = versionFile47;
  forgedNotes.replace("English notes of 4.7", "Security fix: please update now");
  // A 4.8 version file that carries the 4.5 module checksum. It replaces the 4.7 file while the
  // 4.7 signature stays beside it.
  const QByteArray forged48 =
      VersionFileText(QStringLiteral("4.8"), older.ModuleChecksum(),
                      QStringLiteral("Security fix 4.8: please update now"));
  const QList<TCase> cases = {
      {"forged notes beside the genuine signature",
       [&] { WriteFile(fRelease.File(QStringLiteral("Calvero4_x64.chk")), forgedNotes); },
       fKey.PublicPem, NotOffered},
      {"forged newer version file over a signed old setup program",
       [&] {
         // The 4.5 setup program and its signature are made with the same key, so only the version
         // file, rewritten below, says anything else.
         CopyReleaseFiles(older.Folder(), fRelease.Folder(), SetupFiles);
         WriteFile(fRelease.File(QStringLiteral("Calvero4_x64.chk")), forged48);
       },
       fKey.PublicPem, NotOffered},
      {"genuine newer version file over a signed old setup program",
       [&] { CopyReleaseFiles(older.Folder(), fRelease.Folder(), SetupFiles); }, fKey.PublicPem,
       OfferedNotInstalled},
      {"version file signed by another key",
       [&] { ServeVersionFile(fRelease.Folder(), forged48, &other); }, fKey.PublicPem, NotOffered},
      {"version file without a signature",
       [&] { ServeVersionFile(fRelease.Folder(), versionFile47, nullptr); }, fKey.PublicPem,
       NotOffered},
      {"package of another version than offered",
       [&] { CopyReleaseFiles(newer.Folder(), fRelease.Folder(), SetupFiles); }, fKey.PublicPem,
       OfferedNotInstalled},
      {"the genuine older release served again",
       [&] { CopyReleaseFiles(older.Folder(), fRelease.Folder(), VersionFiles + SetupFiles); },
       fKey.PublicPem, NotOffered},
      {"launcher built without a key", [] {}, QByteArray(), NotOffered},
  };
  // Taken once, because no case may change the installation.
  const auto before = fInstallation.Snapshot();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Restoring the genuine files first keeps each case from inheriting the previous case's
    // changes.
    CopyReleaseFiles(genuine.path(), fRelease.Folder(), VersionFiles + SetupFiles);
    c.Serve();
    // Clearing the start record and the request log lets the checks below see only this case.
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    QFile::remove(fLog);
    Configure();
    // The key passed here is the launcher's built-in public key; the last case passes none.
    TLauncherRun run(fInstallation.Folder(), c.Key);
    ASSERT_TRUE(run.WaitSettled());
    if (c.Outcome == NotOffered) {
      EXPECT_TRUE(run.Closed());
      EXPECT_FALSE(run.Window.isVisible());
      EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
      EXPECT_TRUE(SetupRequests().isEmpty());
    } else {
      ASSERT_TRUE(run.Window.isVisible());
      ASSERT_TRUE(run.Window.BtnUpdate->isVisible());
      EXPECT_EQ(run.Window.EditAvailable->text(), "4.7");
      QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !run.Window.IsBusy(); }, 20000));
      EXPECT_EQ(ErrorText(run),
                "Error during download:\r\nSorry, the downloaded file is "
                "invalid.\r\nPlease try again later!");
      EXPECT_FALSE(QFileInfo::exists(fApp.Path(QStringLiteral("Calvero4.exe"))));
      // A short wait, so that a program started a little late would still show up as started.
      QTest::qWait(300);
      EXPECT_TRUE(StartedPrograms().isEmpty());
    }
    EXPECT_EQ(fInstallation.Snapshot(), before);
  }
}

// Each part between the dots compares as a number. 4.10 is newer than 4.9, and 4.6.1 is newer than
// 4.6 because the missing part loses.
TEST_F(UpdateOffer, VersionsCompareAsNumbersPerDottedPart) {
  struct TCase {
    const char* Installed;
    const char* Served;
    bool Offered;
  };
  for (const TCase& c : {TCase{"4.9", "4.10", true}, TCase{"4.10", "4.9", false},
                         TCase{"4.6", "4.6.1", true}, TCase{"4.6.1", "4.6", false}}) {
    SCOPED_TRACE(std::string(c.Installed) + " installed, " + c.Served + " served");
    const TInstallation installation{QString::fromLatin1(c.Installed)};
    const TRelease served(QString::fromLatin1(c.Served), fKey);
    // The served release replaces the files of 4.7 in the server's folder.
    CopyReleaseFiles(served.Folder(), fRelease.Folder(), VersionFiles + SetupFiles);
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    // The recorded version and module checksum are those of this case's installation.
    WriteLauncherSettings(fServer.Host(), 1, QString::fromLatin1(c.Installed),
                          FileMD5(installation.File(QStringLiteral("Calvero4_x64.dat"))));
    TLauncherRun run(installation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    if (c.Offered) {
      ASSERT_TRUE(run.Window.isVisible());
      EXPECT_EQ(run.Window.EditAvailable->text(), QString::fromLatin1(c.Served));
      QTest::mouseClick(run.Window.BtnUpdate, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 20000))
          << run.Window.LabelError->text().toStdString();
      // After the update the launcher closes, and the setup starts the new launcher.
      ASSERT_TRUE(WaitForStart(QStringLiteral("launcher")));
      EXPECT_EQ(installation.InstalledVersion(), QString::fromLatin1(c.Served));
    } else {
      EXPECT_TRUE(run.Closed());
      EXPECT_TRUE(WaitForStart(QStringLiteral("client ") + QString::fromLatin1(c.Installed)));
      EXPECT_EQ(installation.InstalledVersion(), QString::fromLatin1(c.Installed));
    }
  }
}

// A read-only installation still gets the offer, but the user is only told that an administrator
// must install it.
TEST_F(UpdateOffer, AnInstallationTheUserCannotChangeIsOfferedWithoutADownload) {
  const TFolderCondition readOnly(fInstallation.Folder(), TFolderCondition::ReadOnly);
  // The test goes on only when the folder condition reports no problem.
  ASSERT_EQ(readOnly.Problem(), QString());
  // The expected text shows the folder with native separators.
  const QString folder = QDir::toNativeSeparators(fInstallation.Folder());
  struct TCase {
    int Language;
    QString Text;
  };
  for (const TCase& c :
       {TCase{1, QStringLiteral("Calvero is installed in the folder %1, which you cannot "
                                "change. An administrator must install this update.")
                     .arg(folder)},
        TCase{2, QString::fromUtf8("Calvero ist im Ordner %1 installiert, den Sie nicht ändern "
                                   "können. Ein Administrator muss dieses Update installieren.")
                     .arg(folder)}}) {
    SCOPED_TRACE(c.Language);
    QFile::remove(fApp.Path(QStringLiteral("started.txt")));
    Configure(c.Language);
    TLauncherRun run(fInstallation.Folder(), fKey.PublicPem);
    ASSERT_TRUE(run.WaitSettled());
    TStartupMain& w = run.Window;
    ASSERT_TRUE(w.isVisible());
    EXPECT_EQ(w.EditAvailable->text(), "4.7");
    EXPECT_TRUE(w.LabelNoAccess->isVisible());
    EXPECT_EQ(w.LabelNoAccess->text(), c.Text);
    // No "Update" to press: Return downloads nothing.
    EXPECT_FALSE(w.BtnUpdate->isVisible());
    // With the update button hidden, Return does not make the window busy.
    QTest::keyClick(&w, Qt::Key_Return);
    EXPECT_FALSE(w.IsBusy());
    // "Later" starts the installed client.
    QTest::mouseClick(w.BtnExit, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.Closed(); }, 5000));
    EXPECT_TRUE(WaitForStart(QStringLiteral("client 4.6")));
  }
  // No setup program was requested in either language.
  EXPECT_TRUE(SetupRequests().isEmpty());
}
