#pragma once

// The plug-in boundary between the programs and the Outlook library
// "CalveroEx.dll": class and interface ids, result codes, the reference-counted
// base interface, the class factory and a smart pointer. Objects of the library
// are only ever converted by QueryInterface with an interface id, never by
// dynamic_cast.

#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "CalveroError.h"

using TGUID = QUuid;
using HRESULT = std::int32_t;

namespace ComDetail {
constexpr unsigned HexDigit(char c) {
  return (c >= '0' && c <= '9')   ? unsigned(c - '0')
         : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
         : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                  : throw "bad hex digit in GUID";
}
constexpr unsigned HexValue(const char* s, int n) {
  unsigned v = 0;
  for (int i = 0; i < n; ++i) v = v * 16 + HexDigit(s[i]);
  return v;
}
}  // namespace ComDetail

// A GUID from its registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", at compile time.
constexpr TGUID MakeGUID(const char (&s)[39]) {
  using ComDetail::HexValue;
  return TGUID(HexValue(s + 1, 8), static_cast<ushort>(HexValue(s + 10, 4)),
               static_cast<ushort>(HexValue(s + 15, 4)), static_cast<uchar>(HexValue(s + 20, 2)),
               static_cast<uchar>(HexValue(s + 22, 2)), static_cast<uchar>(HexValue(s + 25, 2)),
               static_cast<uchar>(HexValue(s + 27, 2)), static_cast<uchar>(HexValue(s + 29, 2)),
               static_cast<uchar>(HexValue(s + 31, 2)), static_cast<uchar>(HexValue(s + 33, 2)),
               static_cast<uchar>(HexValue(s + 35, 2)));
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT CO_E_WRONGOSFORAPP = static_cast<HRESULT>(0x800401FAu);

inline constexpr bool Succeeded(HRESULT AResult) {
  return AResult >= 0;
}
inline constexpr bool Failed(HRESULT AResult) {
  return AResult < 0;
}
// The code as 8 upper-case hexadecimal digits.
inline QString HResultHex(HRESULT AResult) {
  return QStringLiteral("%1")
      .arg(static_cast<std::uint32_t>(AResult), 8, 16, QLatin1Char('0'))
      .toUpper();
}

// The base of every object of the library: interface query and reference count.
// QueryInterface hands out a counted reference (the caller releases it).
class IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const TGUID& AIID, void** AObject) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  virtual ~IInterface() = default;
};

// The library's class factory, as DllGetClassObject returns it.
class IClassFactory : public IInterface {
 public:
  static constexpr TGUID IID = MakeGUID("{00000001-0000-0000-C000-000000000046}");
  // AOuter must be nullptr (no aggregation).
  virtual HRESULT CreateInstance(IInterface* AOuter, const TGUID& AIID, void** AObject) = 0;
  virtual HRESULT LockServer(bool ALock) = 0;
};

// The one export of the library: extern "C" HRESULT DllGetClassObject(const TGUID*, const TGUID*,
// void**).
using TDllGetClassObject = HRESULT (*)(const TGUID* AClassID, const TGUID* AIID, void** AObject);

// A counted reference to an interface, released when it goes (like an interface
// variable in the programs' original language). Null means "nothing".
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  TComPtr(std::nullptr_t) {}
  // Takes a new reference to AObject.
  explicit TComPtr(T* AObject) : fObject(AObject) {
    if (fObject) fObject->AddRef();
  }
  TComPtr(const TComPtr& AOther) : TComPtr(AOther.fObject) {}
  TComPtr(TComPtr&& AOther) noexcept : fObject(std::exchange(AOther.fObject, nullptr)) {}
  // Only towards a base interface; other kinds are asked for with QueryAs.
  template <class U>
  requires std::is_convertible_v<U*, T*> TComPtr(const TComPtr<U>& AOther)
      : TComPtr(static_cast<T*>(AOther.get())) {}
  ~TComPtr() { reset(); }
  TComPtr& operator=(TComPtr AOther) noexcept {
    std::swap(fObject, AOther.fObject);
    return *this;
  }
  // Takes over a reference the caller already owns (as returned by QueryInterface).
  static TComPtr Attach(T* AObject) {
    TComPtr p;
    p.fObject = AObject;
    return p;
  }
  T* Detach() { return std::exchange(fObject, nullptr); }
  void reset() {
    if (auto* o = std::exchange(fObject, nullptr)) o->Release();
  }
  T* get() const { return fObject; }
  T* operator->() const { return fObject; }
  T& operator*() const { return *fObject; }
  explicit operator bool() const { return fObject != nullptr; }
  friend bool operator==(const TComPtr& A, std::nullptr_t) { return A.fObject == nullptr; }

 private:
  T* fObject = nullptr;
};

// The object as interface T (by T::IID), or null when it is not of that kind.
template <class T, class U>
TComPtr<T> QueryAs(U* AObject) {
  if (!AObject) return {};
  void* result = nullptr;
  if (Failed(AObject->QueryInterface(T::IID, &result)) || !result) return {};
  return TComPtr<T>::Attach(static_cast<T*>(result));
}
template <class T, class U>
TComPtr<T> QueryAs(const TComPtr<U>& AObject) {
  return QueryAs<T>(AObject.get());
}

// A failure with a COM result code (the loader's factory errors).
class EOleSysError : public ECalveroError {
 public:
  EOleSysError(const QString& AMessage, HRESULT ACode)
      : ECalveroError(AMessage), fErrorCode(ACode) {}
  HRESULT ErrorCode() const { return fErrorCode; }
  QString ClassName() const override { return QStringLiteral("EOleSysError"); }

 private:
  HRESULT fErrorCode;
};

// A failure of an operation of the Outlook library (unknown id, refused write,
// bad value, database error). Every library call raises it with a message.
class EOutlookError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("EOutlookError"); }
};
