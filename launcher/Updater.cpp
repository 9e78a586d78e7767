/*
 * Fetches and checks the update from the server: the signed version file that makes the offer, and
 * the signed setup program that must install exactly that offer. FetchVersionInfo yields the
 * version and module checksum that FetchInstaller then demands of the downloaded package, so the
 * two run in that order. RecordSetupFailure, ClearSetupFailure and SetupFailedRecently share one
 * note file in the folder, which keeps a failed release from being offered again for
 * SetupRetryPauseSecs.
 */
#include "Updater.h"

#include <QFile>

#include "Log.h"
#include "ReleaseSignature.h"
#include "SetupPackage.h"
#include "TextFile.h"
#include "VersionFile.h"

bool FetchVersionInfo(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                      const QDeadlineTimer& ADeadline, QString& AVersion, QString& AChecksum,
                      QString& ANotes) {
  const QString local = AFolder + LocalVersionCopyName;
  const QString signature = AFolder + LocalVersionSignatureName;
  // The old signature goes first, so that a failed signature download cannot leave an earlier
  // signature beside the new copy of the version file.
  QFile::remove(signature);
  if (!DownloadFile(AServer, ModuleVersionFileName, local, {}, ADeadline)) return false;
  QByteArray data, signatureData;
  try {
    data = ReadFileBytes(local);
    // The signature download may fail without ending the check; signatureData then stays empty and
    // VerifyReleaseData decides.
    if (DownloadFile(AServer, ServerVersionSignatureName, signature, {}, ADeadline))
      signatureData = ReadFileBytes(signature);
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("The server's version file cannot be read: ") + ErrorMessage(e));
    return false;
  }
  // What the offer says is the distributor's only when the signature of these
  // very bytes verifies.
  if (!VerifyReleaseData(data, signatureData, AReleaseKey)) {
    WriteLog(QStringLiteral(
        "The server's version file is not signed by the distributor; its offer is ignored"));
    return false;
  }
  // Parsed from the verified bytes in memory, not from the file again, so the offer is exactly the
  // text whose signature was checked.
  return ParseVersionFile(data, AVersion, AChecksum, ANotes);
}

bool FetchInstaller(const QString& AServer, const QString& AFolder, const QByteArray& AReleaseKey,
                    const QString& AVersion, const QString& AChecksum,
                    const TDownloadProgress& AProgress) {
  const QString setup = AFolder + LocalSetupName;
  const QString signature = AFolder + LocalSignatureName;
  QFile::remove(signature);
  QString refusal;
  // The signature is downloaded only after the setup program arrived; neither request gets the
  // version check's deadline.
  if (!DownloadFile(AServer, ServerSetupName, setup, AProgress) ||
      !DownloadFile(AServer, ServerSignatureName, signature)) {
    refusal = QStringLiteral("The setup program or its signature could not be downloaded");
  } else if (!VerifyReleaseSignature(setup, signature, AReleaseKey)) {
    refusal = QStringLiteral("The downloaded setup program failed the signature check");
  } else {
    // Signed, but is it the release that was offered?
    QString version, checksum;
    try {
      ReadSetupPackageVersion(setup, version, checksum);
      // Example: the offer is "4.2" with checksum X, but the signed package states "4.1" with X;
      // the mismatch refuses it and names both in the log.
      if (version != AVersion || checksum != AChecksum)
        refusal = QStringLiteral(
                      "The downloaded setup program installs %1 (module %2), not the "
                      "offered %3 (module %4)")
                      .arg(version, checksum, AVersion, AChecksum);
    } catch (const std::exception& e) {
      refusal =
          QStringLiteral("The downloaded setup program states no version: ") + ErrorMessage(e);
    }
  }
  // Each of the three refusals removes both downloaded files.
  if (!refusal.isEmpty()) {
    // Nothing unverified is left that could be started.
    WriteLog(refusal);
    QFile::remove(setup);
    QFile::remove(signature);
    return false;
  }
  // False when the owner-only permissions cannot be set; the verified file stays in place then.
  return QFile::setPermissions(
      setup, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void RecordSetupFailure(const QString& AFolder, const QString& AVersion, const QString& AChecksum,
                        const QDateTime& AWhen) {
  try {
    // Three lines: version, module checksum and the time in UTC as ISO text, which
    // SetupFailedRecently reads back in that order.
    WriteTextLines(AFolder + SetupFailureName,
                   {AVersion, AChecksum, AWhen.toUTC().toString(Qt::ISODate)}, TTextEncoding::Utf8,
                   PrivateFilePermissions);
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("The failed setup cannot be noted: ") + ErrorMessage(e));
  }
}

void ClearSetupFailure(const QString& AFolder) {
  QFile::remove(AFolder + SetupFailureName);
}

bool SetupFailedRecently(const QString& AFolder, const QString& AVersion, const QString& AChecksum,
                         const QDateTime& ANow) {
  QStringList lines;
  try {
    lines = ReadTextLines(AFolder + SetupFailureName, TTextEncoding::Utf8);
  } catch (const std::exception&) {
    // A missing or unreadable note counts as no failed setup.
    return false;  // no setup failed
  }
  // A note about another release, or one cut short, does not hold back this offer.
  if (lines.size() < 3 || lines[0] != AVersion || lines[1] != AChecksum) return false;
  const QDateTime when = QDateTime::fromString(lines[2], Qt::ISODate);
  if (!when.isValid()) return false;
  const qint64 since = when.secsTo(ANow);
  // Example: failure noted 10:00:00 UTC; at 10:59:59 since is 3599 and the offer is held back, at
  // 11:00:00 it is 3600 and offered again. A note dated after ANow gives a negative since and
  // holds nothing back.
  return since >= 0 && since < SetupRetryPauseSecs;
}
