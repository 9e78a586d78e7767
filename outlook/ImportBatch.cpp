/*
 * Adds a counted run of items inside one transaction where the session offers one, committing at
 * the end, else rolling back and rethrowing.
 */
#include "ImportBatch.h"

int ImportAllOrNothing(IRDOSession* ASession, int ACount, const std::function<void(int)>& AAddOne,
                       const TIcsProgress& AProgress) {
  IRDOSession2Ptr batch = QueryAs<IRDOSession2>(ASession);
  if (batch) batch->BeginTransaction();
  try {
    for (int i = 0; i < ACount; ++i) {
      AAddOne(i);
      const int done = i + 1;
      // With 2,500 items progress is reported at 1,000, 2,000 and 2,500.
      if (AProgress && (done % 1000 == 0 || done == ACount)) AProgress(done, ACount);
    }
    if (batch) batch->CommitTransaction();
    return ACount;
  } catch (...) {
    if (batch) batch->RollbackTransaction();
    throw;
  }
}
