#include "CheckPrevious.h"

#include <signal.h>

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutex>
#include <QSysInfo>
#include <QVariant>
#include <cerrno>

#include "AppFolder.h"
#include "CalveroError.h"
#include "TextFile.h"

QString WindowSocketName(const QString& AWindowClass) {
  // Inside the private application folder, where no other user can take the
  // name; a folder too deep for a socket path falls back to a name in the
  // temporary folder derived from it.
  const QString inFolder = AppFolder() + AWindowClass + QStringLiteral(".sock");
  if (inFolder.toLocal8Bit().size() < 100) return inFolder;
  QByteArray folderHash =
      QCryptographicHash::hash(AppFolder().toUtf8(), QCryptographicHash::Md5).toHex().left(16);
  return AWindowClass + QLatin1Char('-') + QString::fromLatin1(folderHash);
}

bool PostShowRequest(const QString& AWindowClass) {
  QLocalSocket socket;
  socket.connectToServer(WindowSocketName(AWindowClass));
  if (!socket.waitForConnected(2000)) return false;
  socket.write(ShowWindowMessage);
  bool ok = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return ok;
}

bool CheckPreviousInstance(const QString& AMutexName) {
  InitAppFolder();
  // Each guard stays held until the process ends, as a named mutex would.
  static QMutex guardsLock;
  static QHash<QString, QLockFile*> guards;
  QMutexLocker locker(&guardsLock);
  if (guards.contains(AMutexName)) return true;  // this process holds it already
  auto* lock = new QLockFile(AppFolder() + AMutexName + QStringLiteral(".lock"));
  lock->setStaleLockTime(0);  // a lock of a dead process is taken over at once
  if (lock->tryLock(0)) {
    // Every file of the application folder is private.
    QFile::setPermissions(lock->fileName(), PrivateFilePermissions);
    guards.insert(AMutexName, lock);
    return false;
  }
  QLockFile::LockError error = lock->error();
  delete lock;
  if (error != QLockFile::LockFailedError)
    throw ECalveroError(QStringLiteral("Cannot create the instance guard \"%1\" in %2")
                            .arg(AMutexName, AppFolder()));
  PostShowRequest(MainWindowClassName);
  return true;
}

bool IsInstanceRunning(const QString& AMutexName) {
  QLockFile lock(AppFolder() + AMutexName + QStringLiteral(".lock"));
  qint64 pid = 0;
  QString host, application;
  if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0) return false;
  // A guard of another machine (a shared home folder) counts as held.
  if (!host.isEmpty() && host != QSysInfo::machineHostName()) return true;
  return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

TEndRequest::TEndRequest(const QString& AWindowClass) : fWindowClass(AWindowClass) {}

TEndRequest::~TEndRequest() {
  if (fSocket) fSocket->abort();
}

bool TEndRequest::Send() {
  if (fSent) return true;
  if (!fSocket) fSocket = std::make_unique<QLocalSocket>();
  fSocket->abort();
  fSocket->connectToServer(WindowSocketName(fWindowClass));
  if (!fSocket->waitForConnected(2000)) return false;
  fSocket->write(EndProgramMessage);
  fSent = fSocket->waitForBytesWritten(2000);
  return fSent;
}

TShowRequestListener::TShowRequestListener(QObject* AParent)
    : QObject(AParent), fServer(new QLocalServer(this)) {
  fServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(fServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = fServer->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
          const QByteArray message = socket->readLine();
          if (message == ShowWindowMessage) {
            emit ShowRequested();
          } else if (message == EndProgramMessage && !socket->property("end").toBool()) {
            // The request holds until its sender goes away.
            socket->setProperty("end", true);
            connect(socket, &QLocalSocket::disconnected, this, &TShowRequestListener::EndWithdrawn);
            emit EndRequested();
          }
        }
      });
    }
  });
}

TShowRequestListener::~TShowRequestListener() {
  // Connections closed while the program ends withdraw nothing.
  for (QLocalSocket* socket : fServer->findChildren<QLocalSocket*>()) socket->disconnect(this);
}

bool TShowRequestListener::Listen(const QString& AWindowClass) {
  const QString name = WindowSocketName(AWindowClass);
  if (fServer->listen(name)) return true;
  // A socket left behind by a process that died is removed; the guard already
  // made sure that no live first instance owns it.
  QLocalServer::removeServer(name);
  return fServer->listen(name);
}
