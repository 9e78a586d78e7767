#pragma once

// The fixture of the launcher's end-to-end tests: a user with 4.6 installed,
// a release 4.7 made with a throw-away key, and a real vandora-server serving
// that release from its download folder with a request log.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "LauncherFixture.h"
#include "VersionFile.h"

class TLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fLog = fServer.TempPath(QStringLiteral("requests.log"));
    fServer.Start({QStringLiteral("--download-dir"), fRelease.Folder(),
                   QStringLiteral("--request-log"), fLog});
    Settings().UpdateMode = false;
  }

  // Settings as a user who has 4.6 installed and recorded has them.
  void Configure(int ALanguage = 1, const QString& AServer = {}) {
    WriteLauncherSettings(AServer.isEmpty() ? fServer.Host() : AServer, ALanguage,
                          QStringLiteral("4.6"), Module46Checksum());
  }
  QString Module46Checksum() const {
    return FileMD5(fInstallation.File(QStringLiteral("Calvero4_x64.dat")));
  }
  QString ErrorText(const TLauncherRun& ARun) const { return ARun.Window.LabelError->text(); }
  // The GET requests for the setup program (its ranges).
  QStringList SetupRequests() const {
    return RequestedRanges(ReadRequestLog(fLog), QStringLiteral("/vd/download/Calvero4_x64.exe"));
  }

  TTestAppFolder fApp;
  TKeyPair fKey = MakeKeyPair();
  TRelease fRelease{QStringLiteral("4.7"), fKey};
  TInstallation fInstallation{QStringLiteral("4.6")};
  TServerProcess fServer;
  QString fLog;
};
