/*
 * Wraps the server program for tests: a temporary folder holds the database, Admin runs one-shot
 * admin commands against it, and Start launches "serve" as a child process and reads its port from
 * the first line of standard output. Stop and Kill release the QProcess after adding its remaining
 * standard error to fErrors, so ErrorOutput still reports it once the process is gone. Start
 * requires that no server is running, and the destructor stops one that is.
 */
#include "ServerProcess.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {

std::runtime_error Failure(const QString& AText) {
  return std::runtime_error(AText.toStdString());
}

}  // namespace

TServerProcess::TServerProcess() {
  if (!fDir.isValid()) throw Failure(QStringLiteral("No temporary folder for the server"));
}

TServerProcess::~TServerProcess() {
  if (IsRunning()) Stop();
}

QString TServerProcess::Program(const QString& AName) {
  QString dir = qEnvironmentVariable("CALVERO_BIN_DIR");
  // Without the variable, the folder of the running executable: "/build/tests/unit" becomes
  // "/build/tests". This relies on Linux's /proc.
  if (dir.isEmpty())
    dir = QFileInfo(QStringLiteral("/proc/self/exe"))
              .canonicalFilePath()
              .section(QLatin1Char('/'), 0, -2);
  return QDir(dir).filePath(AName);
}

QString TServerProcess::Executable() {
  return Program(QStringLiteral("vandora-server"));
}

QString TServerProcess::Admin(const QStringList& AArgs) {
  QProcess process;
  process.start(
      Executable(),
      QStringList{QStringLiteral("admin"), QStringLiteral("--db"), DatabaseFile()} + AArgs);
  // Waits up to 60 s; a timeout, a crash or a nonzero exit throws with the command's standard
  // error.
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    throw Failure(
        QStringLiteral("vandora-server admin %1 failed: %2")
            .arg(AArgs.join(QLatin1Char(' ')), QString::fromUtf8(process.readAllStandardError())));
  QString out = QString::fromUtf8(process.readAllStandardOutput());
  while (out.endsWith(QLatin1Char('\n'))) out.chop(1);
  return out;
}

QString TServerProcess::SeedDemo(const QString& ATeam, const QString& AUser,
                                 const QString& APassword) {
  return Admin({QStringLiteral("seed-demo"), QStringLiteral("--team"), ATeam,
                QStringLiteral("--user"), AUser, QStringLiteral("--password"), APassword});
}

void TServerProcess::Start(const QStringList& AExtraArgs) {
  if (IsRunning()) throw Failure(QStringLiteral("The server runs already"));
  fProcess = std::make_unique<QProcess>();
  fErrors.clear();
  fProcess->start(Executable(),
                  QStringList{QStringLiteral("serve"), QStringLiteral("--db"), DatabaseFile(),
                              QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                      AExtraArgs);
  if (!fProcess->waitForStarted(10000))
    throw Failure(QStringLiteral("Cannot start %1").arg(Executable()));
  // Waits until a whole first line is there, up to 10 s per wait. A timeout throws with whatever
  // the server wrote to standard error.
  while (!fProcess->canReadLine()) {
    if (!fProcess->waitForReadyRead(10000)) {
      fErrors += fProcess->readAllStandardError();
      throw Failure(QStringLiteral("The server did not start: %1").arg(QString::fromUtf8(fErrors)));
    }
  }
  const QString line = QString::fromUtf8(fProcess->readLine()).trimmed();
  const QString prefix = QStringLiteral("listening on 127.0.0.1:");
  bool ok = false;
  fPort = line.startsWith(prefix) ? line.mid(prefix.size()).toInt(&ok) : 0;
  if (!ok || fPort <= 0) throw Failure(QStringLiteral("Unexpected first line: %1").arg(line));
}

int TServerProcess::Stop() {
  if (!fProcess) return -1;
  int code = -1;
  // A process that has already exited still reports its code. -1 comes back when there is no
  // process, when it had to be killed, or when it crashed.
  if (fProcess->state() != QProcess::NotRunning) {
    fProcess->terminate();
    if (!fProcess->waitForFinished(10000)) {
      fProcess->kill();
      fProcess->waitForFinished(5000);
    } else if (fProcess->exitStatus() == QProcess::NormalExit) {
      code = fProcess->exitCode();
    }
  } else if (fProcess->exitStatus() == QProcess::NormalExit) {
    code = fProcess->exitCode();
  }
  fErrors += fProcess->readAllStandardError();
  fProcess.reset();
  return code;
}

void TServerProcess::Kill() {
  if (!fProcess) return;
  // Waits up to 5 s for the exit before collecting standard error and releasing the process.
  fProcess->kill();
  fProcess->waitForFinished(5000);
  fErrors += fProcess->readAllStandardError();
  fProcess.reset();
}

bool TServerProcess::IsRunning() const {
  return fProcess && fProcess->state() != QProcess::NotRunning;
}

QString TServerProcess::Host() const {
  return QStringLiteral("127.0.0.1:%1").arg(fPort);
}

QString TServerProcess::ErrorOutput() {
  if (fProcess) fErrors += fProcess->readAllStandardError();
  return QString::fromUtf8(fErrors);
}
