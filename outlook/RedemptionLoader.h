#pragma once

// TRedemptionLoader: loads the Outlook library "CalveroEx.dll" from beside the
// program, or from the library folder of the installation the program belongs
// to (or from the path set before), without registration, and creates its
// objects directly through the class factory of its export "DllGetClassObject".
// One lock guards loading, the export look-up and every object creation; the
// file is loaded once and stays loaded until the loader is destroyed. Every
// failure raises an error with a message and leaves the loader as it was, so
// the next call tries again.
//
// Objects created through a loader must be released before the loader goes.

#include <QString>

#include <mutex>

#include "ComBase.h"
#include "Redemption.h"

// The library's other object kinds: created by their functions, not used by the programs.
#define CALVERO_OTHER_KIND(Name, Iid)           \
  class Name : public IInterface {              \
   public:                                      \
    static constexpr TGUID IID = MakeGUID(Iid); \
  };                                            \
  using Name##Ptr = TComPtr<Name>;
CALVERO_OTHER_KIND(ISafeMailItem, "{0A95BE2D-1543-46BE-AD6D-18653034BF87}")
CALVERO_OTHER_KIND(ISafeContactItem, "{3120A5E4-552D-4EDF-8C48-70C5D5FF22D2}")
CALVERO_OTHER_KIND(ISafeAppointmentItem, "{35EFAD55-134A-47BF-912A-44A9D9FD556F}")
CALVERO_OTHER_KIND(ISafeTaskItem, "{F961CE9D-AE2B-4CFB-887C-3A055FF685C9}")
CALVERO_OTHER_KIND(ISafeJournalItem, "{E3EC74BB-5522-462D-A00F-2728C53FCA04}")
CALVERO_OTHER_KIND(ISafeMeetingItem, "{F7919641-3978-4668-8388-7310329C800E}")
CALVERO_OTHER_KIND(ISafePostItem, "{6A5D680A-8F9F-4752-A056-2C0273F60B4E}")
CALVERO_OTHER_KIND(ISafeReportItem, "{03C3860D-86B7-4F36-924C-3B1AD93B4C79}")
CALVERO_OTHER_KIND(ISafeMAPIFolder, "{31CE2164-4D5C-4508-BCA7-B10E11D08E6B}")
CALVERO_OTHER_KIND(ISafeCurrentUser, "{D7E6FB7C-A22F-4A9D-A89D-653D1AA37324}")
CALVERO_OTHER_KIND(ISafeDistList, "{EBB4EBA9-D546-4C85-A05A-167BF875FB83}")
CALVERO_OTHER_KIND(IAddressLists, "{86797248-1A4E-41D0-A0C3-2175A36B3D0E}")
CALVERO_OTHER_KIND(_IMAPITable, "{6CCD925E-E833-4BE3-A62E-D3C8838C5D6D}")
CALVERO_OTHER_KIND(IMAPIUtils, "{D45B0772-5801-4E61-9CBA-84120557A4D7}")
CALVERO_OTHER_KIND(ISafeInspector, "{6E4C6020-2932-4DDD-BDA8-998AE4CDF50D}")
CALVERO_OTHER_KIND(ISafeExplorer, "{D6B8D3F2-18AE-453D-86FA-05DFD01DB618}")
#undef CALVERO_OTHER_KIND

// Class ids of the library's objects.
namespace RedemptionClass {
inline constexpr TGUID RDOSession = MakeGUID("{29AB7A12-B531-450E-8F7A-EA94C2F3C05F}");
inline constexpr TGUID SafeMailItem = MakeGUID("{741BEEFD-AEC0-4AFF-84AF-4F61D15F5526}");
inline constexpr TGUID SafeContactItem = MakeGUID("{4FD5C4D3-6C15-4EA0-9EB9-EEE8FC74A91B}");
inline constexpr TGUID SafeAppointmentItem = MakeGUID("{620D55B0-F2FB-464E-A278-B4308DB1DB2B}");
inline constexpr TGUID SafeTaskItem = MakeGUID("{7A41359E-0407-470F-B3F7-7C6A0F7C449A}");
inline constexpr TGUID SafeJournalItem = MakeGUID("{C5AA36A1-8BD1-47E0-90F8-47E7239C6EA1}");
inline constexpr TGUID SafeMeetingItem = MakeGUID("{FA2CBAFB-F7B1-4F41-9B7A-73329A6C1CB7}");
inline constexpr TGUID SafePostItem = MakeGUID("{11E2BC0C-5D4F-4E0C-B438-501FFE05A382}");
inline constexpr TGUID SafeReportItem = MakeGUID("{D46BA7B2-899F-4F60-85C7-4DF5713F6F18}");
inline constexpr TGUID SafeMAPIFolder = MakeGUID("{03C4C5F4-1893-444C-B8D8-002F0034DA92}");
inline constexpr TGUID SafeCurrentUser = MakeGUID("{7ED1E9B1-CB57-4FA0-84E8-FAE653FE8E6B}");
inline constexpr TGUID SafeDistList = MakeGUID("{7C4A630A-DE98-4E3E-8093-E8F5E159BB72}");
inline constexpr TGUID AddressLists = MakeGUID("{37587889-FC28-4507-B6D3-8557305F7511}");
inline constexpr TGUID MAPITable = MakeGUID("{A6931B16-90FA-4D69-A49F-3ABFA2C04060}");
inline constexpr TGUID MAPIUtils = MakeGUID("{4A5E947E-C407-4DCC-A0B5-5658E457153B}");
inline constexpr TGUID SafeInspector = MakeGUID("{ED323630-B4FD-4628-BC6A-D4CC44AE3F00}");
inline constexpr TGUID SafeExplorer = MakeGUID("{C3B05695-AE2C-4FD5-A191-2E4C782C03E0}");
}  // namespace RedemptionClass

class TRedemptionLoader {
 public:
  TRedemptionLoader();
  ~TRedemptionLoader();
  TRedemptionLoader(const TRedemptionLoader&) = delete;
  TRedemptionLoader& operator=(const TRedemptionLoader&) = delete;

  // Full paths of the library file; empty until set or defaulted to
  // RedemptionLibraryFor(the program's folder) (or $CALVERO_EXDLL when that is set).
  // This is a 64-bit process: the 64-bit path is the one loaded.
  QString DllLocation64Bit() const;
  void SetDllLocation64Bit(const QString& AValue);
  QString DllLocation32Bit() const;
  void SetDllLocation32Bit(const QString& AValue);

  IRDOSessionPtr new_RDOSession();
  ISafeMailItemPtr new_SafeMailItem();
  ISafeContactItemPtr new_SafeContactItem();
  ISafeAppointmentItemPtr new_SafeAppointmentItem();
  ISafeTaskItemPtr new_SafeTaskItem();
  ISafeJournalItemPtr new_SafeJournalItem();
  ISafeMeetingItemPtr new_SafeMeetingItem();
  ISafePostItemPtr new_SafePostItem();
  ISafeReportItemPtr new_SafeReportItem();
  ISafeMAPIFolderPtr new_SafeMAPIFolder();
  ISafeCurrentUserPtr new_SafeCurrentUser();
  ISafeDistListPtr new_SafeDistList();
  IAddressListsPtr new_AddressLists();
  _IMAPITablePtr new_MAPITable();
  IMAPIUtilsPtr new_MAPIUtils();
  ISafeInspectorPtr new_SafeInspector();
  ISafeExplorerPtr new_SafeExlorer();

  // How often a file was loaded successfully (1 after any number of creations).
  int LoadCount() const;

 private:
  // Loads the file if needed and creates the object; the result is AIID's interface.
  void* CreateObject(const TGUID& AClassID, const TGUID& AIID);
  template <class T>
  TComPtr<T> Create(const TGUID& AClassID) {
    return TComPtr<T>::Attach(static_cast<T*>(CreateObject(AClassID, T::IID)));
  }

  mutable std::recursive_mutex fCritSection;
  QString fDllLocation64Bit;
  QString fDllLocation32Bit;
  void* fDllHandle = nullptr;
  TDllGetClassObject fDllGetClassObject = nullptr;
  int fLoadCount = 0;
};

// Where a program in AProgramFolder finds "CalveroEx.dll": beside it (a build
// folder, a release folder, the installation's library folder itself), else in
// the installation's library folder, whose place relative to the programs'
// folder is fixed when the build is configured (bin/ -> lib/calvero/). When
// neither file exists, the path beside the program, which the load error names.
QString RedemptionLibraryFor(const QString& AProgramFolder);

// The loader of the process, created at first use and freed at program end.
TRedemptionLoader& RedemptionLoader();
