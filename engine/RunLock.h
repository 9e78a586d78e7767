#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Who holds a run lock, as its file says.
struct TRunLockHolder {
  QString LockFile;
  qint64 Pid = 0;   // 0 when the file names no process
  QString Host;     // the holder's host name
  QString Program;  // the holder's program (the name of its executable)
  QDateTime Since;  // when the holder took the lock; invalid when not known
  // Why the lock could not even be tried (the file cannot be made); empty
  // when another run holds it.
  QString Error;
};

// The lock that one run of a connection holds, whichever program runs it: a
// file beside the connection's state list (its name + ".lock", mode 0600)
// that names the holder: its process ID, program, host, the host's and the
// boot's unique IDs (the lines that QLockFile writes and reads, so that older
// versions understand it) and, as a sixth line, when it was taken (UTC). While
// it holds the lock the holder renews the file's modification time every
// RenewInterval.
//
// A lock file is taken over when its holder cannot be running: the file is
// empty or unreadable, the holder's process on this host has ended (or its ID
// now belongs to another program or to this process, or the host was started
// again since), or it comes from another host (a home folder shared between
// machines or containers) and was not renewed for StaleAfter.
class TRunLock {
 public:
  static constexpr std::chrono::seconds RenewInterval{60};
  static constexpr std::chrono::seconds StaleAfter{10 * 60};

  // The lock of the state list AListFilename. ARenewInterval is for tests.
  explicit TRunLock(const QString& AListFilename,
                    std::chrono::milliseconds ARenewInterval = RenewInterval);
  ~TRunLock();
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  static QString LockFilename(const QString& AListFilename) {
    return AListFilename + QStringLiteral(".lock");
  }
  // Takes the lock without waiting for its holder; false when another run
  // holds it (Holder() then names it).
  bool TryLock();
  bool IsLocked() const { return fFd >= 0; }
  void Unlock();

  // The holder that made the last TryLock fail.
  const TRunLockHolder& Holder() const { return fHolder; }
  // What the last TryLock took over and why (for the connection log); empty
  // when it found no lock left behind.
  const QString& TakenOver() const { return fTakenOver; }

  // The holder named by a lock file's content; false when it names none.
  static bool ParseHolder(const QByteArray& AContent, TRunLockHolder& AHolder);

 private:
  // Creates the file with this process's lines; false when it exists (errno EEXIST) or fails.
  bool Create();
  // Why the existing lock file was left behind; empty while its holder may run.
  QString StaleReason(const QString& AFile, const QByteArray& AContent, TRunLockHolder& AHolder);
  // Removes the lock file left behind with AContent (or unreadable), unless
  // another process is taking it over at the same moment or the file changed
  // meanwhile.
  bool RemoveStale(bool AReadable, const QByteArray& AContent);
  void Renew();

  QString fFile;
  std::chrono::milliseconds fRenewInterval;
  int fFd = -1;
  TRunLockHolder fHolder;
  QString fTakenOver;
  std::mutex fRenewLock;
  std::condition_variable fRenewWake;
  bool fStopRenewing = false;
  std::thread fRenewer;
};
