#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>

#include "Download.h"

// The files of the update, on the server and in the application folder.
inline const QString ModuleFileName = QStringLiteral("Calvero4_x64.dat");
inline const QString ModuleVersionFileName = QStringLiteral("Calvero4_x64.chk");
inline const QString ServerVersionSignatureName = QStringLiteral("Calvero4_x64.chk.sig");
inline const QString ServerSetupName = QStringLiteral("Calvero4_x64.exe");
inline const QString ServerSignatureName = QStringLiteral("Calvero4_x64.exe.sig");
inline const QString LocalVersionCopyName = QStringLiteral("Calvero4.vd");
inline const QString LocalVersionSignatureName = QStringLiteral("Calvero4.vd.sig");
inline const QString LocalSetupName = QStringLiteral("Calvero4.exe");
inline const QString LocalSignatureName = QStringLiteral("Calvero4.exe.sig");
// The note of a setup that could not install its release (application folder).
inline const QString SetupFailureName = QStringLiteral("Calvero4.failed");
// The program that a setup starts when it has installed a release.
inline const QString LauncherProgramName = QStringLiteral("calvero-launcher");
// The launcher's guard.
inline const QString UpdaterMutexName = QStringLiteral("CalveroOnlineUpdater");

// The version check of a normal start ends after this long, whatever the
// server does; the download of the setup program keeps the long timeout.
inline constexpr int VersionCheckTimeLimitMs = 10000;
// A release whose setup failed is not offered again for this long.
inline constexpr qint64 SetupRetryPauseSecs = 3600;

// Fetches the server's version file into AFolder + "Calvero4.vd" and its
// signature beside it, and reads it (notes in the user's language) when the
// signature verifies against AReleaseKey. Every request ends by ADeadline.
// False when the file cannot be fetched or read, or is not signed by the
// distributor (logged: the offer is then ignored).
bool FetchVersionInfo(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                      const QDeadlineTimer& ADeadline, QString& AVersion, QString& AChecksum,
                      QString& ANotes);

// Fetches the setup program into AFolder + "Calvero4.exe" (in chunks, with
// progress) and its detached signature beside it, verifies the signature
// against AReleaseKey and checks that the package installs the offered
// version with the offered module (AVersion, AChecksum). Only such a setup
// program stays, executable by its owner; otherwise both files are removed
// and the result is false (the reason is logged).
bool FetchInstaller(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                    const QString& AVersion, const QString& AChecksum,
                    const TDownloadProgress& AProgress);

// The setup notes the release that it could not install ...
void RecordSetupFailure(const QString& AFolder, const QString& AVersion, const QString& AChecksum,
                        const QDateTime& AWhen);
// ... and removes the note when it has installed one.
void ClearSetupFailure(const QString& AFolder);
// True when a setup of that release (version and module checksum) failed
// less than SetupRetryPauseSecs before ANow.
bool SetupFailedRecently(const QString& AFolder, const QString& AVersion, const QString& AChecksum,
                         const QDateTime& ANow);
