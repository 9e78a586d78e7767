#pragma once

// What every object of one session shares: the database connection of its
// logon and the failures injected for tests.

#include <QString>

#include <memory>

#include "ComBase.h"
#include "StoreDatabase.h"
#include "StoreFaults.h"

struct TSessionContext {
  std::unique_ptr<TStoreDatabase> Db;
  TStoreFaults Faults;

  TStoreDatabase& Database() {
    if (!Db) throw EOutlookError(QStringLiteral("The Outlook session is not logged on"));
    return *Db;
  }
};

using TContextPtr = std::shared_ptr<TSessionContext>;

// The logon object (MAPIOBJECT) that sessions of other threads take over.
class ICalveroLogon : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{7C1D2E4F-5A6B-4C8D-9E0F-1A2B3C4D5E6F}");
  virtual QString ProfilePath() = 0;
};
