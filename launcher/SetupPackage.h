#pragma once

#include <QFileDevice>
#include <QList>
#include <QString>
#include <functional>

// The setup program of a release: the stub program "calvero-setup" followed by
// the files it installs and a trailer that says where they begin. It installs
// the files into a folder by staging them in a hidden folder there and renaming
// them into place; the rename phase starts only when every file is staged and
// checked, and a list written before it lets an interrupted rename phase be
// finished later. An interrupted setup thus leaves either the old or the new
// installation, never a mix.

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

// Points of the installation, for tests that end the setup there.
enum class TSetupPoint { FileStaged, Committed, FileRenamed };
using TSetupHook = std::function<void(TSetupPoint)>;

// Installs the files of the package into ATargetFolder (created if needed).
// When the package carries "Calvero4_x64.dat" and "Calvero4_x64.chk", the
// module must match the checksum of its version file. Raises ECalveroError on
// failure; the target folder then still holds the old installation.
void InstallSetupPackage(const QString& APackage, const QString& ATargetFolder,
                         const TSetupHook& AHook = {});

// Finishes a committed installation that was interrupted in its rename phase,
// or removes the staging folder of one that was interrupted before. Does
// nothing while a setup is running on that folder. Returns true when it
// finished an installation. Raises ECalveroError when a rename fails.
bool CompletePendingInstall(const QString& ATargetFolder);
