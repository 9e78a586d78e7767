#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real "vandora-server" for tests: a database in a temporary folder, admin
// commands against it, and the server started as a child process on a free
// loopback port (it prints "listening on 127.0.0.1:PORT" first). The server
// is stopped when the object ends. Failures raise std::runtime_error.
class TServerProcess {
 public:
  TServerProcess();
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // A program of this build: in $CALVERO_BIN_DIR, else beside the test program.
  static QString Program(const QString& AName);
  // The server program.
  static QString Executable();

  QString DatabaseFile() const { return fDir.filePath(QStringLiteral("server.sqlite")); }
  // A path inside the temporary folder.
  QString TempPath(const QString& AName) const { return fDir.filePath(AName); }

  // "vandora-server admin --db DATABASE ARGS..."; returns standard output
  // without the final line break.
  QString Admin(const QStringList& AArgs);
  // A demo team (see "seed-demo"); returns the team identifier.
  QString SeedDemo(const QString& ATeam, const QString& AUser, const QString& APassword);

  // Starts "serve --db DATABASE --listen 127.0.0.1:0 AExtraArgs..." and waits
  // for the listening line.
  void Start(const QStringList& AExtraArgs = {});
  // SIGTERM, then SIGKILL after a grace period; returns the exit code
  // (-1 when it had to be killed).
  int Stop();
  // SIGKILL at once, as a crash would end it.
  void Kill();
  bool IsRunning() const;

  int Port() const { return fPort; }
  // "127.0.0.1:PORT", the server text a client stores.
  QString Host() const;
  // What the server wrote to standard error so far.
  QString ErrorOutput();

 private:
  QTemporaryDir fDir;
  std::unique_ptr<QProcess> fProcess;
  int fPort = 0;
  QByteArray fErrors;
};
