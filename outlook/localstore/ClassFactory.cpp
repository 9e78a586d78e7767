// The one export of the library: DllGetClassObject hands out the class factory
// of the session class; every other object is reached through a session.

#include "ComObject.h"
#include "RedemptionLoader.h"
#include "StoreObjects.h"

namespace {

class TSessionFactory : public TComObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IInterface* AOuter, const TGUID& AIID, void** AObject) override {
    if (!AObject) return E_POINTER;
    *AObject = nullptr;
    if (AOuter) return CLASS_E_NOAGGREGATION;
    try {
      auto session = MakeCom<TSession>();
      return session->QueryInterface(AIID, AObject);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const TGUID* AClassID,
                                                                            const TGUID* AIID,
                                                                            void** AObject) {
  if (!AClassID || !AIID || !AObject) return E_POINTER;
  *AObject = nullptr;
  if (*AClassID != RedemptionClass::RDOSession) return CLASS_E_CLASSNOTAVAILABLE;
  try {
    auto factory = MakeCom<TSessionFactory>();
    return factory->QueryInterface(*AIID, AObject);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
