// A library whose class factory fails with the code in
// $CALVERO_TEST_FACTORY_RESULT (hexadecimal), for the loader's error messages.

#include <QByteArray>

#include <cstdlib>

#include "ComBase.h"

namespace {

class TFailingFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(const TGUID& AIID, void** AObject) override {
    // Only these two interface ids are answered; every other id is refused with E_NOINTERFACE.
    if (AIID != IClassFactory::IID && AIID != IInterface::IID) return E_NOINTERFACE;
    *AObject = this;
    AddRef();
    return S_OK;
  }
  // The single factory is a static object, so there is no reference counting and it is never
  // deleted.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IInterface*, const TGUID&, void** AObject) override {
    *AObject = nullptr;
    bool ok = false;
    // The variable is parsed as hex, so for example "8000FFFF" is returned as 0x8000FFFF. When it
    // is unset or not hex, the fixed code is returned instead.
    const uint code = qgetenv("CALVERO_TEST_FACTORY_RESULT").toUInt(&ok, 16);
    return static_cast<HRESULT>(ok ? code : 0x80004005u);
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

TFailingFactory gFactory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const TGUID*,
                                                                            const TGUID* AIID,
                                                                            void** AObject) {
  // The class id is ignored, so the same factory is handed out for any class.
  return gFactory.QueryInterface(*AIID, AObject);
}
