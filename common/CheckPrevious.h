#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// Names of the single-instance protocol.
inline const QString SynchronizerMutexName = QStringLiteral("CalveroSynchronizer");
inline const QString MainWindowClassName = QStringLiteral("TFormMainCalvero");
// The request to show the main window, as it goes over the local socket.
inline const QByteArray ShowWindowMessage = QByteArrayLiteral("$0414\n");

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

// The receiving end: the main window of the first instance listens under its
// class name and emits ShowRequested for every show request.
class TShowRequestListener : public QObject {
  Q_OBJECT
 public:
  explicit TShowRequestListener(QObject* AParent = nullptr);
  // Returns false when the name cannot be taken.
  bool Listen(const QString& AWindowClass);

 signals:
  void ShowRequested();

 private:
  QLocalServer* fServer;
};
