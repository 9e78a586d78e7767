// The setup program of a release: what it installs, and what an interrupted
// or damaged setup leaves behind.
#include <gtest/gtest.h>

#include <QProcess>

#include "LauncherFixture.h"
#include "SetupPackage.h"
#include "VersionFile.h"

namespace {
// Runs the setup program into the folder; returns its exit code (-1 when killed).
int RunSetup(const QString& ASetup, const QString& AFolder, const QByteArray& AHalt = {}) {
  QProcess setup;
  // Starts from the test's own environment so the setup inherits everything else. The halt
  // variable is added only when a halt point is given, so an empty AHalt leaves it unset.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!AHalt.isEmpty())
    env.insert(QStringLiteral("CALVERO_SETUP_HALT"), QString::fromLatin1(AHalt));
  setup.setProcessEnvironment(env);
  setup.start(ASetup, {QStringLiteral("--no-start"), AFolder});
  // A setup still running after 30 seconds yields -2, distinct from the -1 of an abnormal end. A
  // hang therefore fails a halt case's expectation of -1 rather than passing as a kill.
  if (!setup.waitForFinished(30000)) return -2;
  // exitCode() is used only for a normal exit. A setup that ended by crashing or being killed maps
  // to -1, which the halt cases expect.
  return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
}

QString Staging(const TInstallation& AInstallation) {
  // The staging folder lies inside the installation. It must be gone after a finished or completed
  // install and present right after a halt.
  return AInstallation.File(SetupStagingFolderName);
}
}  // namespace

TEST(Setup, InstallsTheReleaseBesideTheLauncher) {
  TTestAppFolder app;
  const TKeyPair key = MakeKeyPair();
  const TRelease release(QStringLiteral("4.7"), key);
  TInstallation installation(QStringLiteral("4.6"));
  const QString setup = release.File(QStringLiteral("Calvero4_x64.exe"));
  // The package must carry exactly these three entries, in this order. Adding or renaming a
  // payload file changes this list.
  EXPECT_EQ(ReadSetupPackageNames(setup),
            (QStringList{"Calvero4_x64.dat", "Calvero4_x64.chk", "calvero-launcher"}));
  // The package states what it installs.
  QProcess stated;
  // The setup is asked for its version alone, with no folder argument. Its standard output must be
  // the packaged version followed by a newline.
  stated.start(setup, {QStringLiteral("--version")});
  ASSERT_TRUE(stated.waitForFinished(10000));
  EXPECT_EQ(stated.exitCode(), 0);
  EXPECT_EQ(stated.readAllStandardOutput(), "4.7\n");

  // Exit code 0 means the install finished. The checks that follow cover the installed version,
  // the module's bytes and MD5, the executable bits and the removal of the staging folder.
  ASSERT_EQ(RunSetup(setup, installation.Folder()), 0);
  EXPECT_EQ(installation.InstalledVersion(), "4.7");
  EXPECT_EQ(ReadFile(installation.File(QStringLiteral("Calvero4_x64.dat"))),
            StandInModule(QStringLiteral("4.7")));
  EXPECT_EQ(FileMD5(installation.File(QStringLiteral("Calvero4_x64.dat"))),
            release.ModuleChecksum());
  EXPECT_TRUE(QFileInfo(installation.File(QStringLiteral("calvero-launcher"))).isExecutable());
  EXPECT_TRUE(QFileInfo(installation.File(QStringLiteral("Calvero4_x64.dat"))).isExecutable());
  EXPECT_FALSE(QFileInfo::exists(Staging(installation)));
  // The release notes in both languages made it into the version file.
  QString version, checksum, notes;
  // Language 2 selects the German half of the notes, as the expected text shows. It must be set
  // before ReadVersionFile parses the file.
  Settings().Language = 2;
  ASSERT_TRUE(ReadVersionFile(installation.File(QStringLiteral("Calvero4_x64.chk")), version,
                              checksum, notes));
  EXPECT_EQ(notes, QString::fromUtf8("Deutsche Notizen zu 4.7 für Sie"));
  // The log is read from the test's app folder, not from the installation folder.
  EXPECT_TRUE(app.Read(QStringLiteral("setup.log")).contains("Calvero 4.7 installed in"));
}

TEST(Setup, InterruptedSetupLeavesOneWholeInstallation) {
  TTestAppFolder app;
  const TKeyPair key = MakeKeyPair();
  const TRelease release(QStringLiteral("4.7"), key);
  const QString setup = release.File(QStringLiteral("Calvero4_x64.exe"));
  struct TCase {
    QByteArray Halt;
    QString VersionAfterCompletion;
  };
  // Killed while staging or right after the commit point, and in the middle of
  // the renames: before the commit the old version stays, after it the next
  // start finishes the new one.
  for (const TCase& c :
       {TCase{"staged", "4.6"}, TCase{"committed", "4.7"}, TCase{"renamed", "4.7"}}) {
    SCOPED_TRACE(c.Halt.constData());
    // Each case gets a fresh 4.6 installation, so one halt's leftovers cannot leak into the next
    // case.
    TInstallation installation(QStringLiteral("4.6"));
    const auto before = installation.Snapshot();
    // With a halt point set, the setup must end abnormally, which gives -1. A result of -2 would
    // mean it hung instead.
    EXPECT_EQ(RunSetup(setup, installation.Folder(), c.Halt), -1);
    // The staging folder must survive the kill, because CompletePendingInstall works from what it
    // holds.
    ASSERT_TRUE(QFileInfo(Staging(installation)).isDir());
    // Before the renames, nothing in the folder but the staging folder and the lock may have
    // changed, even after the commit point. After "renamed" some files are already swapped, so
    // that comparison is skipped.
    if (c.Halt != "renamed") {
      auto now = installation.Snapshot();
      now.remove(SetupStagingFolderName);
      now.remove(QStringLiteral(".Calvero-setup.lock"));
      EXPECT_EQ(now, before);
    }
    // For "staged" the old 4.6 must come back; for "committed" and "renamed" 4.7 must be finished.
    // In every case the staging folder must be removed.
    CompletePendingInstall(installation.Folder());
    EXPECT_FALSE(QFileInfo::exists(Staging(installation)));
    EXPECT_EQ(installation.InstalledVersion(), c.VersionAfterCompletion);
    QString version, checksum, notes;
    ASSERT_TRUE(ReadVersionFile(installation.File(QStringLiteral("Calvero4_x64.chk")), version,
                                checksum, notes));
    // The checksum in the version file must equal the MD5 of the module actually present. This
    // proves that the version file and the module come from the same release, never a mix of the
    // two.
    EXPECT_EQ(checksum, FileMD5(installation.File(QStringLiteral("Calvero4_x64.dat"))));
  }
}

TEST(Setup, DamagedPackageInstallsNothing) {
  TTestAppFolder app;
  const TKeyPair key = MakeKeyPair();
  const TRelease release(QStringLiteral("4.7"), key);
  QByteArray data = ReadFile(release.File(QStringLiteral("Calvero4_x64.exe")));
  const QString damaged = release.File(QStringLiteral("damaged.exe"));
  // One byte of the packed module changed; a package cut short.
  QByteArray changed = data;
  // indexOf returns -1 when the text is absent. The ASSERT_GT therefore also guarantees the
  // position can be written to.
  const qsizetype at = data.indexOf("Calvero stand-in module 4.7");
  ASSERT_GT(at, 0);
  changed[at] = 'K';
  // There are two damages: one changed byte inside the module text, and the package cut short by
  // its last 100 bytes.
  for (const QByteArray& bytes : {changed, data.left(data.size() - 100)}) {
    WriteFile(damaged, bytes, true);
    TInstallation installation(QStringLiteral("4.6"));
    const auto before = installation.Snapshot();
    // Exit code 1 means the setup refused the package. The unchanged snapshot shows it left no
    // staging folder or lock behind.
    EXPECT_EQ(RunSetup(damaged, installation.Folder()), 1);
    EXPECT_EQ(installation.Snapshot(), before);
  }
}

TEST(ReleaseTool, VersionFileCarriesVersionChecksumAndBothNotes) {
  TTestAppFolder app;
  QTemporaryDir dir;
  const QString module = dir.filePath(QStringLiteral("module"));
  WriteFile(module, QByteArray(300000, 'x'));
  const QString notes = dir.filePath(QStringLiteral("notes.txt"));
  // The notes file holds English above the "---" line and German below it.
  WriteFile(
      notes,
      QString::fromUtf8("Line one\nLine two\n---\nZeile eins\nZeile zwei für Sie\n").toUtf8());
  const QString out = dir.filePath(QStringLiteral("Calvero4_x64.chk"));
  RunReleaseTool({QStringLiteral("version-file"), QStringLiteral("--module"), module,
                  QStringLiteral("--version"), QStringLiteral("4.7"), QStringLiteral("--notes"),
                  notes, QStringLiteral("--out"), out});
  QString version, checksum, english, german;
  // The first read happens before Language is set to 2 and so yields the English part. The second
  // read yields the German part.
  ASSERT_TRUE(ReadVersionFile(out, version, checksum, english));
  Settings().Language = 2;
  ASSERT_TRUE(ReadVersionFile(out, version, checksum, german));
  EXPECT_EQ(version, "4.7");
  EXPECT_EQ(checksum, FileMD5(module));
  // An MD5 digest is 16 bytes, which as hex digits is 16 × 2 = 32 characters.
  EXPECT_EQ(checksum.size(), 32);
  // Line breaks become "\r\n" and the trailing newline is dropped: "Line one\nLine two\n" turns
  // into "Line one\r\nLine two".
  EXPECT_EQ(english, "Line one\r\nLine two");
  EXPECT_EQ(german, QString::fromUtf8("Zeile eins\r\nZeile zwei für Sie"));
}

TEST(BuildFolder, VersionFileMatchesTheBuiltModule) {
  // The build writes the version file beside the client module, so the
  // launcher works straight from the build folder.
  const QString module = TServerProcess::Program(QStringLiteral("Calvero4_x64.dat"));
  // When the build produced no client module, there is nothing to compare, so the test is skipped.
  if (!QFileInfo::exists(module)) GTEST_SKIP() << "the client is not part of this build";
  QString version, checksum, notes;
  ASSERT_TRUE(ReadVersionFile(TServerProcess::Program(QStringLiteral("Calvero4_x64.chk")), version,
                              checksum, notes));
  EXPECT_EQ(version, ProgramVersion);
  EXPECT_EQ(checksum, FileMD5(module));
}
