#pragma once

// A temporary embedded store for tests: a profile database in a temporary
// folder ($CALVERO_STORE points at it while the object lives) and sessions on
// it, created through the built "CalveroEx.dll" ($CALVERO_BIN_DIR, which
// calvero_add_test sets, or the folder of the test program).

#include <QString>
#include <QTemporaryDir>

#include "Redemption.h"
#include "RedemptionLoader.h"

class TTempStore {
 public:
  TTempStore();
  ~TTempStore();
  TTempStore(const TTempStore&) = delete;
  TTempStore& operator=(const TTempStore&) = delete;

  // The folder and the profile database of this store.
  QString Folder() const { return fDir.path(); }
  QString ProfilePath() const;
  // A new session, logged on to this store.
  IRDOSessionPtr NewSession() const;

  // The path of the built library and the process's loader pointed at it.
  static QString LibraryPath();
  static TRedemptionLoader& Loader();

 private:
  QTemporaryDir fDir;
  QByteArray fOldStore;
  bool fHadStore = false;
};
