/*
 * Formats, masks and appends log lines to files in the application folder, each writer switched on
 * by a marker file and swallowing any exception it meets. The free functions look the markers up
 * on every call, while TRunLog looks them up once per run and then reuses the result. Registered
 * secrets and the installed echo each sit behind their own mutex, and every line passes through
 * MaskSecrets before it is written, echoed or shown.
 */
#include "Log.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QSet>

#include "AppFolder.h"
#include "Settings.h"
#include "TextFile.h"
#include "UserInterface.h"

namespace {
QMutex gSecretsLock;
QSet<QString>& Secrets() {
  static QSet<QString> secrets;
  return secrets;
}

// True for the name itself or the name with ".txt" added, so "log.txt" also matches a file
// "log.txt.txt".
bool MarkerExists(const QString& AFolder, const char* AName) {
  const QString name = QLatin1String(AName);
  return QFile::exists(AFolder + name) || QFile::exists(AFolder + name + QStringLiteral(".txt"));
}

// The text is masked before the timestamp is prefixed; a line reads like "[<system short date>
// 14:05:09] text".
QString LogLine(const QString& AText) {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  return QLatin1Char('[') + locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         now.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
         MaskSecrets(AText);
}
void AppendFolderLog(const QString& AFolder, const QString& AConfigID, const QString& AText) {
  AppendTextLine(AFolder + AConfigID + QStringLiteral(".log"), LogLine(AText),
                 TTextEncoding::System, true);
}

void ShowStop(const QString& AConfigID, const QString& AFolderName, const QString& AText) {
  ShowInfo(AFolderName + QStringLiteral(" (") + AConfigID + QStringLiteral(") : ") +
           MaskSecrets(AText));
}
}  // namespace

void RegisterLogSecret(const QString& ASecret) {
  if (ASecret.length() < 4) return;
  QMutexLocker lock(&gSecretsLock);
  Secrets().insert(ASecret);
}

QString MaskSecrets(const QString& AText) {
  QString result = AText;
  QSet<QString> secrets;
  {
    QMutexLocker lock(&gSecretsLock);
    secrets = Secrets();
  }
  // The proxy password is read on every call, so a changed setting is masked at once; it has the
  // same four-character minimum as RegisterLogSecret.
  const QString& proxyPassword = Settings().ProxyPassword;
  if (proxyPassword.length() >= 4) secrets.insert(proxyPassword);
  for (const QString& secret : secrets) result.replace(secret, QStringLiteral("********"));
  return result;
}

void WriteLog(const QString& AText) {
  try {
    const QString folder = AppFolder();
    if (!MarkerExists(folder, "log.txt")) return;
    // Only an existing "log.txt" is written; "log.txt.txt" alone enables the
    // connection logs but not this one.
    AppendTextLine(folder + QStringLiteral("log.txt"), LogLine(AText), TTextEncoding::System,
                   false);
  } catch (...) {
  }
}

namespace {
QMutex gEchoLock;
std::function<void(const QString&, const QString&)> gFolderLogEcho;
}  // namespace

void SetFolderLogEcho(std::function<void(const QString& AConfigID, const QString& ALine)> AEcho) {
  QMutexLocker lock(&gEchoLock);
  gFolderLogEcho = std::move(AEcho);
}

namespace {
// The echo runs while gEchoLock is held, so SetFolderLogEcho waits for a running echo, and an echo
// that itself calls SetFolderLogEcho or WriteFolderLog would block on this non-recursive mutex.
void EchoFolderLog(const QString& AConfigID, const QString& AText) {
  QMutexLocker lock(&gEchoLock);
  if (gFolderLogEcho) gFolderLogEcho(AConfigID, LogLine(AText));
}

bool FolderLogEchoed() {
  QMutexLocker lock(&gEchoLock);
  return static_cast<bool>(gFolderLogEcho);
}
}  // namespace

void WriteFolderLog(const QString& AConfigID, const QString& AText) {
  try {
    // The echo comes before the marker check, so it receives lines even when no log file is
    // written.
    EchoFolderLog(AConfigID, AText);
    const QString folder = AppFolder();
    if (!MarkerExists(folder, "log.txt")) return;
    AppendFolderLog(folder, AConfigID, AText);
  } catch (...) {
  }
}

void TraceStep(const QString& AConfigID, const QString& AFolderName, const QString& AText) {
  WriteFolderLog(AConfigID, AText);
  if (!MarkerExists(AppFolder(), "stop.txt")) return;
  ShowStop(AConfigID, AFolderName, AText);
}

TRunLog::TRunLog(const QString& AConfigID) : fConfigID(AConfigID) {
  // fEchoed only feeds Enabled(); Write passes each line to whatever echo is installed at that
  // moment.
  fEchoed = FolderLogEchoed();
  try {
    fFolder = AppFolder();
    fEnabled = MarkerExists(fFolder, "log.txt");
    fStop = MarkerExists(fFolder, "stop.txt");
  } catch (...) {
    fEnabled = fStop = false;
  }
}

void TRunLog::Write(const QString& AText) const {
  try {
    EchoFolderLog(fConfigID, AText);
    if (!fEnabled) return;
    AppendFolderLog(fFolder, fConfigID, AText);
  } catch (...) {
  }
}

void TRunLog::Trace(const QString& AFolderName, const QString& AText) {
  Write(AText);
  if (!fStop) return;
  // Once the marker is gone the flag is cleared, and the later steps of this run neither look
  // again nor stop.
  if (!MarkerExists(fFolder, "stop.txt")) {
    fStop = false;
    return;
  }
  ShowStop(fConfigID, AFolderName, AText);
}
