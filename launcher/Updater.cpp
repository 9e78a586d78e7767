#include "Updater.h"

#include <QFile>

#include "Log.h"
#include "ReleaseSignature.h"
#include "VersionFile.h"

bool FetchVersionInfo(const QString& AServer, const QString& AFolder, QString& AVersion,
                      QString& AChecksum, QString& ANotes) {
  const QString local = AFolder + LocalVersionCopyName;
  return DownloadFile(AServer, ModuleVersionFileName, local) &&
         ReadVersionFile(local, AVersion, AChecksum, ANotes);
}

bool FetchInstaller(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                    const TDownloadProgress& AProgress) {
  const QString setup = AFolder + LocalSetupName;
  const QString signature = AFolder + LocalSignatureName;
  QFile::remove(signature);
  const bool verified = DownloadFile(AServer, ServerSetupName, setup, AProgress) &&
                        DownloadFile(AServer, ServerSignatureName, signature) &&
                        VerifyReleaseSignature(setup, signature, AReleaseKey);
  if (!verified) {
    // Nothing unverified is left that could be started.
    if (QFile::exists(setup))
      WriteLog(QStringLiteral("The downloaded setup program failed the signature check"));
    QFile::remove(setup);
    QFile::remove(signature);
    return false;
  }
  return QFile::setPermissions(
      setup, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
