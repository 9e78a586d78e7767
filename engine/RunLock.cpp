#include "RunLock.h"

TRunLock::TRunLock(const QString& AListFilename) : fLock(LockFilename(AListFilename)) {
  // Only a dead holder makes a lock stale: a run may take as long as it needs.
  fLock.setStaleLockTime(0);
}

bool TRunLock::TryLock() {
  return fLock.isLocked() || fLock.tryLock(0);
}
