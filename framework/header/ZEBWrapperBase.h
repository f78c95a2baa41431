// The throwing interface wrappers' base: one automation (dispatch) interface of another
// component, held with one reference. Every wrapper member checks that an interface is held
// (E_UNEXPECTED otherwise), converts its arguments (8-bit texts to automation strings, numbers
// and texts to variants), calls one member of the interface and turns a failed HRESULT into the
// framework exception. With the throw flag cleared a failed call returns quietly instead, its
// results at their initial values (0, empty, FALSE).
//
// The result shapes the wrappers share:
//   B   TRUE for S_OK, FALSE for S_FALSE (and a quiet failure)
//   N   the number of the member's out-parameter
//   VB  TRUE when the member's automation boolean is VARIANT_TRUE
//   S   the member's string into a caller's string; SB also answers B; SBo copies on S_OK only
//   VN  a variant converted to a number (0 when it does not convert); VNStrict raises E_FAIL
//       for a variant that does not convert, VNTry answers whether it converted
#pragma once

#include <string>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "platform/com/Interface.h"

template <class DI>
class ZEBWrapperBase {
 public:
  ZEBWrapperBase() = default;
  // A copy holds its own reference and the same throw flag.
  ZEBWrapperBase(const ZEBWrapperBase& other)
      : m_pInterface(ZEBWrapper::AddRefed(other.m_pInterface)), m_bThrow(other.m_bThrow) {}
  ZEBWrapperBase& operator=(const ZEBWrapperBase& other) {
    if (this != &other) {
      DI* held = ZEBWrapper::AddRefed(other.m_pInterface);
      Detach();
      m_pInterface = held;
      m_bThrow = other.m_bThrow;
    }
    return *this;
  }
  virtual ~ZEBWrapperBase() { ZEBWrapper::ReleaseAndClear(m_pInterface); }

  // Detaches, then asks object for DI; FALSE for a null object or one without DI.
  virtual BOOL Attach(IUnknown* object) {
    Detach();
    if (!object) return FALSE;
    DI* queried = nullptr;
    if (FAILED(object->QueryInterface(platform::IidOf<DI>(), reinterpret_cast<void**>(&queried))) || !queried)
      return FALSE;
    m_pInterface = queried;
    return TRUE;
  }
  // Releases every interface the wrapper holds.
  virtual void Detach() { ZEBWrapper::ReleaseAndClear(m_pInterface); }

  // E_UNEXPECTED when no interface is held.
  void CheckValid() const {
    if (!m_pInterface) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  }
  // Raises a failure when the throw flag is set; success codes (S_FALSE too) come back.
  HRESULT CheckResult(HRESULT hr) const {
    if (m_bThrow && FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
    return hr;
  }

  BOOL IsValid() const { return m_pInterface != nullptr; }
  DI* GetInterface() const { return m_pInterface; }
  void SetThrow(BOOL on) { m_bThrow = on; }
  BOOL GetThrow() const { return m_bThrow; }

 protected:
  // A further interface of the held object, asked for on first use and kept in cache; a refusal
  // raises its HRESULT whatever the throw flag.
  template <class I>
  I* QueryOnFirstUse(I*& cache) const {
    CheckValid();
    if (!cache) {
      I* queried = nullptr;
      const HRESULT hr = m_pInterface->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&queried));
      if (FAILED(hr) || !queried) ThrowZEBException(FAILED(hr) ? hr : E_NOINTERFACE, nullptr, nullptr);
      cache = queried;
    }
    return cache;
  }

  // ---- the shapes; f(DI*, out...) calls the member ----
  template <class F>
  HRESULT Call(F&& f) const {
    CheckValid();
    return CheckResult(f(m_pInterface));
  }
  template <class F>
  void V(F&& f) const {
    Call(f);
  }
  template <class F>
  BOOL B(F&& f) const {
    return Call(f) == S_OK;
  }
  template <class T, class F>
  T N(F&& f) const {
    T value{};
    const HRESULT hr = Call([&](DI* p) { return f(p, &value); });
    return FAILED(hr) ? T{} : value;
  }
  template <class F>
  BOOL VB(F&& f) const {
    VARIANT_BOOL value = VARIANT_FALSE;
    const HRESULT hr = Call([&](DI* p) { return f(p, &value); });
    return SUCCEEDED(hr) && value == VARIANT_TRUE;
  }
  template <class F>
  HRESULT StringCall(std::string& text, bool onlyOnOk, F&& f) const {
    platform::Bstr returned;
    const HRESULT hr = Call([&](DI* p) { return f(p, &returned); });
    if (!onlyOnOk || hr == S_OK) text = returned.Get() ? returned.Utf8() : std::string();
    return hr;
  }
  template <class F>
  void S(std::string& text, F&& f) const {
    StringCall(text, false, f);
  }
  template <class F>
  BOOL SB(std::string& text, F&& f) const {
    return StringCall(text, false, f) == S_OK;
  }
  template <class F>
  BOOL SBo(std::string& text, F&& f) const {
    return StringCall(text, true, f) == S_OK;
  }
  template <class F>
  DWORD VN(F&& f) const {
    platform::Variant value;
    if (FAILED(Call([&](DI* p) { return f(p, &value); }))) return 0;
    DWORD number = 0;
    return AtlExt::GetDwordFromVariant(value, number) ? number : 0;
  }
  template <class F>
  DWORD VNStrict(F&& f) const {
    platform::Variant value;
    if (FAILED(Call([&](DI* p) { return f(p, &value); }))) return 0;
    DWORD number = 0;
    if (!AtlExt::GetDwordFromVariant(value, number)) ThrowZEBException(E_FAIL, nullptr, nullptr);
    return number;
  }
  template <class T, class F>
  BOOL VNTry(T& out, F&& f) const {
    platform::Variant value;
    if (FAILED(Call([&](DI* p) { return f(p, &value); }))) return FALSE;
    DWORD number = 0;
    if (!AtlExt::GetDwordFromVariant(value, number)) return FALSE;
    out = static_cast<T>(number);
    return TRUE;
  }

  DI* m_pInterface = nullptr;
  BOOL m_bThrow = TRUE;
};

namespace ZEBWrapper {

// Attaches wrapper to a new utility object of the class from the utilities object; FALSE when
// it cannot be made or attached.
template <class W>
BOOL CreateAndAttach(W& wrapper, const char* className) {
  IUnknown* object = CreateUtilityObject(className);
  if (!object) return FALSE;
  const BOOL attached = wrapper.Attach(object);
  object->Release();
  return attached;
}

// A VT_I4 variant of a number.
inline platform::Variant NumberVariant(ULONG value) { return platform::Variant(static_cast<int32_t>(value)); }

}  // namespace ZEBWrapper
