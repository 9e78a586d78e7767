/*
 * Gives one test its own profile database in a temporary folder and restores the environment
 * afterwards. The constructor saves any existing CALVERO_STORE value and points the variable at
 * the profile, and the destructor puts the old value back or unsets it. Sessions come from the
 * loader that RedemptionLoader returns, which Loader points at the built library once per process.
 */
#include "StoreFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

TTempStore::TTempStore() {
  fHadStore = qEnvironmentVariableIsSet("CALVERO_STORE");
  fOldStore = qgetenv("CALVERO_STORE");
  qputenv("CALVERO_STORE", ProfilePath().toUtf8());
}

TTempStore::~TTempStore() {
  if (fHadStore) {
    qputenv("CALVERO_STORE", fOldStore);
  } else {
    qunsetenv("CALVERO_STORE");
  }
}

QString TTempStore::ProfilePath() const {
  return fDir.filePath(QStringLiteral("profile.sqlite"));
}

IRDOSessionPtr TTempStore::NewSession() const {
  IRDOSessionPtr session = Loader().new_RDOSession();
  session->Logon(ProfilePath());
  return session;
}

QString TTempStore::LibraryPath() {
  QString folder = qEnvironmentVariable("CALVERO_BIN_DIR");
  if (folder.isEmpty()) {
    folder =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
  }
  return QDir(folder).filePath(QStringLiteral("CalveroEx.dll"));
}

TRedemptionLoader& TTempStore::Loader() {
  static std::once_flag once;
  std::call_once(once, [] { RedemptionLoader().SetDllLocation64Bit(LibraryPath()); });
  return RedemptionLoader();
}
