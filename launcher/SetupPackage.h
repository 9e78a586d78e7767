#pragma once

#include <QFileDevice>
#include <QList>
#include <QString>
#include <functional>

#include "CalveroError.h"

// The setup program of a release: the stub program "calvero-setup" followed by
// the files it installs and a trailer that says where they begin. It installs
// the files into a folder by staging them in a hidden folder there and renaming
// them into place; the rename phase starts only when every file is staged and
// checked, and a list written before it lets an interrupted rename phase be
// finished later. An interrupted setup thus leaves either the old or the new
// installation, never a mix.

// Why an installation failed, as the setup tells the user.
enum class TSetupFailure {
  Other,        // an error of the system (its text is given)
  NotWritable,  // the user may not change the target folder
  Damaged,      // the package is not intact
  Busy,         // another setup is installing into the target folder
  DiskFull,     // the disk of the target folder is full (the system's text is given)
};

// A failed installation: the kind of failure, the system's text of the error
// where there is one, and a message with the details for the log.
class ESetupError : public ECalveroError {
 public:
  ESetupError(TSetupFailure AKind, const QString& AMessage, const QString& ASystemText = {})
      : ECalveroError(AMessage), fKind(AKind), fSystemText(ASystemText) {}
  QString ClassName() const override { return QStringLiteral("ESetupError"); }
  TSetupFailure Kind() const { return fKind; }
  const QString& SystemText() const { return fSystemText; }

 private:
  TSetupFailure fKind;
  QString fSystemText;
};

// The hidden staging folder inside the target folder.
inline const QString SetupStagingFolderName = QStringLiteral(".Calvero-setup");

struct TSetupFile {
  QString Name;        // plain file name in the target folder
  QString SourcePath;  // where the packer reads it
  QFileDevice::Permissions Permissions;
};

// A plain file name: no folder, not hidden, not "." or "..".
bool IsPlainSetupName(const QString& AName);

// Writes AStub followed by the files and the trailer into AOutput (mode 0755).
// Raises ECalveroError on failure.
void WriteSetupPackage(const QString& AStub, const QList<TSetupFile>& AFiles,
                       const QString& AOutput);

// The names of the files that a package carries, in order. Raises when the file
// is not a setup package.
QStringList ReadSetupPackageNames(const QString& APackage);

// The version and module checksum that the package's version file
// "Calvero4_x64.chk" states: what the package installs. Raises ESetupError when
// the package is not a setup package, carries no intact version file, or the
// version file cannot be read.
void ReadSetupPackageVersion(const QString& APackage, QString& AVersion, QString& AChecksum);

// Points of the installation, for tests that end the setup there.
enum class TSetupPoint { FileStaged, Committed, FileRenamed };
using TSetupHook = std::function<void(TSetupPoint)>;

// Installs the files of the package into ATargetFolder (created if needed).
// When the package carries "Calvero4_x64.dat" and "Calvero4_x64.chk", the
// module must match the checksum of its version file. Raises ESetupError on
// failure; the target folder then still holds the old installation.
void InstallSetupPackage(const QString& APackage, const QString& ATargetFolder,
                         const TSetupHook& AHook = {});

// Finishes a committed installation that was interrupted in its rename phase,
// or removes the staging folder of one that was interrupted before. Does
// nothing while a setup is running on that folder. Returns true when it
// finished an installation. Raises ECalveroError when a rename fails.
bool CompletePendingInstall(const QString& ATargetFolder);
