#pragma once

// Reference counting and interface queries for the objects of the store.

#include <atomic>

#include "ComBase.h"

// Base of every object: I is the interface it implements (with its bases).
// Subclasses that answer further ids (the bases of I) extend FindInterface.
template <class I>
class TComObject : public I {
 public:
  HRESULT QueryInterface(const TGUID& AIID, void** AObject) override {
    if (!AObject) return E_POINTER;
    *AObject = FindInterface(AIID);
    if (!*AObject) return E_NOINTERFACE;
    this->AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++fRefCount; }
  std::uint32_t Release() override {
    const std::uint32_t count = --fRefCount;
    if (count == 0) delete this;
    return count;
  }

 protected:
  virtual void* FindInterface(const TGUID& AIID) {
    if (AIID == IInterface::IID || AIID == I::IID) return static_cast<I*>(this);
    return nullptr;
  }

 private:
  std::atomic<std::uint32_t> fRefCount{0};
};

// A new object as a counted reference.
template <class T, class... Args>
TComPtr<T> MakeCom(Args&&... AArgs) {
  return TComPtr<T>(new T(std::forward<Args>(AArgs)...));
}
