/*
 * Finds the Outlook helper library, loads it with dlopen, and creates its objects without
 * registration by calling its exported DllGetClassObject. The path comes from DefaultLocation,
 * which uses a non-empty environment override or else RedemptionLibraryFor; that prefers a file
 * beside the program over the installation's library folder. CreateObject holds the recursive lock
 * for the whole load, look-up and creation, caching the handle and entry point and counting
 * successful loads. Every typed new_ function reaches CreateObject through the header's Create
 * template, and one process-wide loader lives in a function-local static.
 */
#include "RedemptionLoader.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

// The folder of the running program file, without a trailing separator.
QString ProgramFolder() {
  // On Linux this link names the running executable; resolving it with canonicalFilePath gives the
  // real program folder even when the program was started through a symlink.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

QString DefaultLocation() {
  // An empty variable counts as unset, so the normal search runs.
  const QString overridden = qEnvironmentVariable("CALVERO_EXDLL");
  if (!overridden.isEmpty()) return overridden;
  return RedemptionLibraryFor(ProgramFolder());
}

// The system's reason for a failed dlopen, without the path it repeats.
QString LoadErrorText(const QString& APath) {
  // dlerror reports the last dl error once and then clears it, so it must be read straight after
  // the failed dlopen; CreateObject clears it before calling dlopen.
  const char* error = dlerror();
  QString text = error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
  const QString prefix = APath + QStringLiteral(": ");
  // Example: with the path "/opt/c/CalveroEx.dll", the message "/opt/c/CalveroEx.dll: cannot open
  // shared object file" becomes "cannot open shared object file". The prefix is removed only when
  // it matches the path exactly.
  if (text.startsWith(prefix)) text = text.mid(prefix.size());
  return text;
}

}  // namespace

QString RedemptionLibraryFor(const QString& AProgramFolder) {
  const QString beside = AProgramFolder + QStringLiteral("/CalveroEx.dll");
  if (QFileInfo::exists(beside)) return beside;
  // cleanPath folds the configured relative part, e.g. "/usr/bin" + "/../lib/calvero" +
  // "/CalveroEx.dll" gives "/usr/lib/calvero/CalveroEx.dll".
  const QString installed = QDir::cleanPath(AProgramFolder + QLatin1Char('/') +
                                            QStringLiteral(CALVERO_INSTALL_LIBRARY_FOLDER) +
                                            QStringLiteral("/CalveroEx.dll"));
  if (QFileInfo::exists(installed)) return installed;
  return beside;
}

TRedemptionLoader::TRedemptionLoader() = default;

TRedemptionLoader::~TRedemptionLoader() {
  // The cached entry point belongs to the closed library, so it is cleared along with the handle.
  std::lock_guard lock(fCritSection);
  if (fDllHandle) {
    dlclose(fDllHandle);
    fDllHandle = nullptr;
    fDllGetClassObject = nullptr;
  }
}

QString TRedemptionLoader::DllLocation64Bit() const {
  std::lock_guard lock(fCritSection);
  return fDllLocation64Bit;
}

void TRedemptionLoader::SetDllLocation64Bit(const QString& AValue) {
  std::lock_guard lock(fCritSection);
  fDllLocation64Bit = AValue;
}

QString TRedemptionLoader::DllLocation32Bit() const {
  std::lock_guard lock(fCritSection);
  return fDllLocation32Bit;
}

void TRedemptionLoader::SetDllLocation32Bit(const QString& AValue) {
  std::lock_guard lock(fCritSection);
  fDllLocation32Bit = AValue;
}

int TRedemptionLoader::LoadCount() const {
  std::lock_guard lock(fCritSection);
  return fLoadCount;
}

void* TRedemptionLoader::CreateObject(const TGUID& AClassID, const TGUID& AIID) {
  std::lock_guard lock(fCritSection);
  if (!fDllHandle) {
    // Defaults are filled only while no library is loaded; after a successful load the setters
    // change the stored paths but never cause a reload.
    if (fDllLocation32Bit.isEmpty()) fDllLocation32Bit = DefaultLocation();
    if (fDllLocation64Bit.isEmpty()) fDllLocation64Bit = DefaultLocation();
    // Clears any stale message so a failure below reports this dlopen's own reason.
    dlerror();
    // RTLD_NOW resolves every symbol now, so missing dependencies fail here rather than on a later
    // call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* handle = dlopen(QFileInfo(fDllLocation64Bit).absoluteFilePath().toLocal8Bit().constData(),
                          RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      throw ECalveroError(QStringLiteral("Could not load \"%1\": %2")
                              .arg(fDllLocation64Bit,
                                   LoadErrorText(QFileInfo(fDllLocation64Bit).absoluteFilePath())));
    }
    fDllHandle = handle;
    // A new handle needs its own look-up of the entry point.
    fDllGetClassObject = nullptr;
    ++fLoadCount;
  }
  if (!fDllGetClassObject) {
    auto entry = reinterpret_cast<TDllGetClassObject>(dlsym(fDllHandle, "DllGetClassObject"));
    if (!entry) {
      throw ECalveroError(
          QStringLiteral("The dll '%1' does not export the 'DllGetClassObject' function")
              .arg(fDllLocation64Bit));
    }
    fDllGetClassObject = entry;
  }

  void* factoryObject = nullptr;
  HRESULT result = fDllGetClassObject(&AClassID, &IClassFactory::IID, &factoryObject);
  // A success code with a null pointer becomes E_POINTER, so the raised error always carries a
  // failure code.
  if (Failed(result) || !factoryObject) {
    if (!Failed(result)) result = E_POINTER;
    throw EOleSysError(QStringLiteral("DllGetClassObject returned 0x%1").arg(HResultHex(result)),
                       result);
  }
  auto factory = TComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(factoryObject));

  void* baseObject = nullptr;
  // No outer object is passed; the factory first yields the base interface, which is then queried
  // for AIID.
  result = factory->CreateInstance(nullptr, IInterface::IID, &baseObject);
  if (Failed(result) || !baseObject) {
    // This code gets its own message pointing at a bitness mismatch between the program and
    // Outlook.
    if (result == CO_E_WRONGOSFORAPP) {
      throw EOleSysError(
          QStringLiteral("IClassFactory.CreateInstance returned CO_E_WRONGOSFORAPP.\r\n"
                         "Make sure the bitness of your application and the "
                         "MAPI system/Outlook match"),
          result);
    }
    if (!Failed(result)) result = E_POINTER;
    throw EOleSysError(
        QStringLiteral("IClassFactory.CreateInstance returned 0x%1").arg(HResultHex(result)),
        result);
  }
  auto base = TComPtr<IInterface>::Attach(static_cast<IInterface*>(baseObject));

  void* object = nullptr;
  // The interface pointer returned here is handed to Create, which attaches it to the caller's
  // smart pointer.
  result = base->QueryInterface(AIID, &object);
  if (Failed(result) || !object) {
    if (!Failed(result)) result = E_NOINTERFACE;
    throw EOleSysError(QStringLiteral("QueryInterface returned 0x%1").arg(HResultHex(result)),
                       result);
  }
  return object;
}

// Each new_ function only picks the class id; the interface id comes from T::IID inside Create.
IRDOSessionPtr TRedemptionLoader::new_RDOSession() {
  return Create<IRDOSession>(RedemptionClass::RDOSession);
}
ISafeMailItemPtr TRedemptionLoader::new_SafeMailItem() {
  return Create<ISafeMailItem>(RedemptionClass::SafeMailItem);
}
ISafeContactItemPtr TRedemptionLoader::new_SafeContactItem() {
  return Create<ISafeContactItem>(RedemptionClass::SafeContactItem);
}
ISafeAppointmentItemPtr TRedemptionLoader::new_SafeAppointmentItem() {
  return Create<ISafeAppointmentItem>(RedemptionClass::SafeAppointmentItem);
}
ISafeTaskItemPtr TRedemptionLoader::new_SafeTaskItem() {
  return Create<ISafeTaskItem>(RedemptionClass::SafeTaskItem);
}
ISafeJournalItemPtr TRedemptionLoader::new_SafeJournalItem() {
  return Create<ISafeJournalItem>(RedemptionClass::SafeJournalItem);
}
ISafeMeetingItemPtr TRedemptionLoader::new_SafeMeetingItem() {
  return Create<ISafeMeetingItem>(RedemptionClass::SafeMeetingItem);
}
ISafePostItemPtr TRedemptionLoader::new_SafePostItem() {
  return Create<ISafePostItem>(RedemptionClass::SafePostItem);
}
ISafeReportItemPtr TRedemptionLoader::new_SafeReportItem() {
  return Create<ISafeReportItem>(RedemptionClass::SafeReportItem);
}
ISafeMAPIFolderPtr TRedemptionLoader::new_SafeMAPIFolder() {
  return Create<ISafeMAPIFolder>(RedemptionClass::SafeMAPIFolder);
}
ISafeCurrentUserPtr TRedemptionLoader::new_SafeCurrentUser() {
  return Create<ISafeCurrentUser>(RedemptionClass::SafeCurrentUser);
}
ISafeDistListPtr TRedemptionLoader::new_SafeDistList() {
  return Create<ISafeDistList>(RedemptionClass::SafeDistList);
}
IAddressListsPtr TRedemptionLoader::new_AddressLists() {
  return Create<IAddressLists>(RedemptionClass::AddressLists);
}
_IMAPITablePtr TRedemptionLoader::new_MAPITable() {
  return Create<_IMAPITable>(RedemptionClass::MAPITable);
}
IMAPIUtilsPtr TRedemptionLoader::new_MAPIUtils() {
  return Create<IMAPIUtils>(RedemptionClass::MAPIUtils);
}
ISafeInspectorPtr TRedemptionLoader::new_SafeInspector() {
  return Create<ISafeInspector>(RedemptionClass::SafeInspector);
}
ISafeExplorerPtr TRedemptionLoader::new_SafeExlorer() {
  return Create<ISafeExplorer>(RedemptionClass::SafeExplorer);
}

TRedemptionLoader& RedemptionLoader() {
  // Initialised once even when first used from several threads, and destroyed at program exit,
  // which closes the library.
  static TRedemptionLoader loader;
  return loader;
}
