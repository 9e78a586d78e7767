#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Names of the single-instance protocol.
inline const QString SynchronizerMutexName = QStringLiteral("CalveroSynchronizer");
inline const QString MainWindowClassName = QStringLiteral("TFormMainCalvero");
// The request to show the main window, as it goes over the local socket.
inline const QByteArray ShowWindowMessage = QByteArrayLiteral("$0414\n");
// The launcher's request that the program end so that an update can replace
// it. It holds as long as the requester keeps its connection open: a
// requester that goes away withdraws it.
inline const QByteArray EndProgramMessage = QByteArrayLiteral("$0416\n");

// Takes the named guard (a lock file in the application folder). Returns false
// for the first instance, which keeps the guard until the process ends.
// Returns true when another live process holds it, after asking that process
// to show its window (see TShowRequestListener). Raises ECalveroError when the
// guard cannot be created at all.
bool CheckPreviousInstance(const QString& AMutexName);

// Sends the show request to the window of that class in this user's
// application folder; returns false when no such window listens.
bool PostShowRequest(const QString& AWindowClass);

// The per-user socket name of a window class (derived from the application folder).
QString WindowSocketName(const QString& AWindowClass);

// True while a live process holds the named guard of this user.
bool IsInstanceRunning(const QString& AMutexName);

// The sending end of the end request: asks the program whose window of that
// class listens to end, and keeps the connection while the caller waits.
// Destroying the object withdraws the request.
class TEndRequest {
 public:
  explicit TEndRequest(const QString& AWindowClass);
  ~TEndRequest();
  TEndRequest(const TEndRequest&) = delete;
  TEndRequest& operator=(const TEndRequest&) = delete;
  // Sends the request unless it has gone out already; false while no such
  // window listens.
  bool Send();
  bool Sent() const { return fSent; }

 private:
  QString fWindowClass;
  std::unique_ptr<QLocalSocket> fSocket;
  bool fSent = false;
};

// The receiving end: the main window of the first instance listens under its
// class name and emits ShowRequested for every show request, EndRequested for
// an end request and EndWithdrawn when the requester has gone away again.
class TShowRequestListener : public QObject {
  Q_OBJECT
 public:
  explicit TShowRequestListener(QObject* AParent = nullptr);
  ~TShowRequestListener() override;
  // Returns false when the name cannot be taken.
  bool Listen(const QString& AWindowClass);

 signals:
  void ShowRequested();
  void EndRequested();
  void EndWithdrawn();

 private:
  QLocalServer* fServer;
};
