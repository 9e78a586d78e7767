#pragma once

// The one transaction of a file's import into a folder.

#include <functional>

#include "IcsCalendar.h"
#include "Redemption.h"

// Adds ACount items to the store, one per call of AAddOne (with the item's
// index), reporting the progress every 1,000 items and at the end. With a
// session of the embedded store all of it is one transaction: an error leaves
// the folder as it was. Returns ACount.
int ImportAllOrNothing(IRDOSession* ASession, int ACount, const std::function<void(int)>& AAddOne,
                       const TIcsProgress& AProgress);
