#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The lock that one run of a connection holds, whichever program runs it: a
// lock file beside the connection's state list. A lock left behind by a
// process that died is taken over.
class TRunLock {
 public:
  // The lock of the state list AListFilename (its name + ".lock").
  explicit TRunLock(const QString& AListFilename);
  TRunLock(const TRunLock&) = delete;
  TRunLock& operator=(const TRunLock&) = delete;

  static QString LockFilename(const QString& AListFilename) {
    return AListFilename + QStringLiteral(".lock");
  }
  // Takes the lock without waiting; false when another run holds it.
  bool TryLock();
  bool IsLocked() const { return fLock.isLocked(); }
  void Unlock() { fLock.unlock(); }

 private:
  QLockFile fLock;
};
