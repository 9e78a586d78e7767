#pragma once

#include <QByteArray>
#include <QString>

#include "Download.h"

// The files of the update, on the server and in the application folder.
inline const QString ModuleFileName = QStringLiteral("Calvero4_x64.dat");
inline const QString ModuleVersionFileName = QStringLiteral("Calvero4_x64.chk");
inline const QString ServerSetupName = QStringLiteral("Calvero4_x64.exe");
inline const QString ServerSignatureName = QStringLiteral("Calvero4_x64.exe.sig");
inline const QString LocalVersionCopyName = QStringLiteral("Calvero4.vd");
inline const QString LocalSetupName = QStringLiteral("Calvero4.exe");
inline const QString LocalSignatureName = QStringLiteral("Calvero4.exe.sig");
// The program that a setup starts when it has installed a release.
inline const QString LauncherProgramName = QStringLiteral("calvero-launcher");
// The launcher's guard.
inline const QString UpdaterMutexName = QStringLiteral("CalveroOnlineUpdater");

// Fetches the server's version file into AFolder + "Calvero4.vd" and reads it
// (notes in the user's language). False when it cannot be fetched or read.
bool FetchVersionInfo(const QString& AServer, const QString& AFolder, QString& AVersion,
                      QString& AChecksum, QString& ANotes);

// Fetches the setup program into AFolder + "Calvero4.exe" (in chunks, with
// progress) and its detached signature beside it, and verifies the signature
// against AReleaseKey. Only a verified setup program stays, executable by its
// owner; otherwise both files are removed and the result is false.
bool FetchInstaller(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                    const TDownloadProgress& AProgress);
