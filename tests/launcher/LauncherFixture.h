#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "ServerProcess.h"
#include "StartupMain.h"
#include "TestAppFolder.h"

// A throw-away Ed25519 key pair, made at run time.
struct TKeyPair {
  QByteArray PrivatePem;
  QByteArray PublicPem;
};
TKeyPair MakeKeyPair();
// The detached signature of the data (64 bytes).
QByteArray SignData(const QByteArray& AData, const QByteArray& APrivatePem);

QByteArray ReadFile(const QString& AFileName);
void WriteFile(const QString& AFileName, const QByteArray& AData, bool AExecutable = false);

// A stand-in client module of a version: a script that notes its start in
// "started.txt" of the application folder.
QByteArray StandInModule(const QString& AVersion);
// A stand-in launcher for releases: notes "launcher" when it is started.
QByteArray StandInLauncher();
// The version file lines of a module file.
QByteArray VersionFileText(const QString& AVersion, const QString& AChecksum,
                           const QString& AEnglish = QStringLiteral("English notes"),
                           const QString& AGerman = QStringLiteral("Deutsche Notizen"));

// The lines of "started.txt" in the application folder: which programs ran.
QStringList StartedPrograms();
// Waits (running the event loop) until the program has noted ALine.
bool WaitForStart(const QString& ALine, int ATimeoutMs = 15000);

// An installed client: the stand-in module and its version file in a folder.
class TInstallation {
 public:
  explicit TInstallation(const QString& AVersion);
  QString Folder() const { return fDir.path(); }
  QString File(const QString& AName) const { return fDir.filePath(AName); }
  // The names and contents of every file, to see that nothing changed.
  QMap<QString, QByteArray> Snapshot() const;
  QString InstalledVersion() const;

 private:
  QTemporaryDir fDir;
};

// A release folder as "scripts/release" makes it: the version file and its
// signature, the setup program (the real "calvero-setup" with the stand-in
// module, its version file and a stand-in launcher) and the setup program's
// signature.
class TRelease {
 public:
  // ANotes: the release notes file's text (English, a line "---", German);
  // short notes naming the version when empty.
  TRelease(const QString& AVersion, const TKeyPair& AKey, const QByteArray& ANotes = {});
  QString Folder() const { return fDir.path(); }
  QString File(const QString& AName) const { return fDir.filePath(AName); }
  QString ModuleChecksum() const { return fChecksum; }

 private:
  QTemporaryDir fDir;
  QString fChecksum;
};

// Puts a version file into a release folder with its detached signature by
// ASigner, or without a signature when ASigner is null.
void ServeVersionFile(const QString& AFolder, const QByteArray& AText, const TKeyPair* ASigner);
// Copies the named files of one release folder into another (one release's
// setup program behind another's version file, say).
void CopyReleaseFiles(const QString& AFrom, const QString& ATo, const QStringList& ANames);

// Runs "calvero-release" with the arguments; raises when it fails.
void RunReleaseTool(const QStringList& AArgs);

// The entries of a server request log.
QList<QJsonObject> ReadRequestLog(const QString& AFileName);
// The ranges ("bytes=A-B") of the GET requests for a path, in order; "" for a GET without range.
QStringList RequestedRanges(const QList<QJsonObject>& ALog, const QString& APath);

// Writes the launcher's settings: the server, plain HTTP, the language and
// the installed version.
void WriteLauncherSettings(const QString& AServer, int ALanguage, const QString& AInstalledVersion,
                           const QString& AInstalledChecksum);

// An X display of its own (Xvfb) for the programs that a test starts, so that
// their windows can be found by title and answered with keys (xdotool).
class TXDisplay {
 public:
  // Empty when Xvfb or xdotool is missing.
  static QString MissingTool();
  // Starts an Xvfb of its own.
  TXDisplay();
  // Uses a display that runs already (the one named by DISPLAY, say).
  explicit TXDisplay(const QString& ADisplay);
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;
  bool Started() const { return !fDisplay.isEmpty(); }
  QString Display() const { return fDisplay; }
  // Programs started from now on by this process show their windows here.
  void UseForChildren();
  // The window ID of a visible window with exactly that title, empty when
  // none shows within ATimeoutMs.
  QString WaitForWindow(const QString& ATitle, int ATimeoutMs = 20000) const;
  bool IsShown(const QString& ATitle) const;
  // Gives the window the keyboard and presses the key (xdotool's key name).
  void PressKey(const QString& AWindow, const QString& AKey) const;

 private:
  QString XDoTool(const QStringList& AArgs) const;

  QProcess fX;
  QString fDisplay;
  bool fOwn = false;  // our Xvfb, which asks for no authorisation
  QByteArray fOldDisplay, fOldPlatform;
  bool fUsed = false;
};

// Makes a folder one that the user cannot change, or one on a full disk, for
// as long as the object lives. As root (who may write anywhere) this takes a
// file system of its own, mounted in a mount namespace private to the calling
// thread and the programs it starts; otherwise the folder's permissions make
// it read-only, and a full disk is not available.
class TFolderCondition {
 public:
  enum TKind { ReadOnly, DiskFull };
  TFolderCondition(const QString& AFolder, TKind AKind);
  ~TFolderCondition();
  TFolderCondition(const TFolderCondition&) = delete;
  TFolderCondition& operator=(const TFolderCondition&) = delete;
  // Empty when the condition holds, else why it could not be made.
  QString Problem() const { return fProblem; }

 private:
  QString fFolder;
  QString fProblem;
  bool fMounted = false;
  bool fChmodded = false;
};

// The launcher's window at work, as the program runs it.
class TLauncherRun {
 public:
  TLauncherRun(const QString& AProgramFolder, const QByteArray& AReleaseKey);
  // Waits until the window waits for the user or has closed.
  bool WaitSettled(int ATimeoutMs = 15000);
  bool Closed() const { return fClosed; }
  TStartupMain Window;

 private:
  bool fClosed = false;
};
