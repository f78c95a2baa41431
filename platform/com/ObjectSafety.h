// IObjectSafety for objects that may be driven by scripts: reports the supported options for any
// interface the object has and keeps what a client sets within them.
//   class CThing : public platform::ObjectRoot, public IThing,
//                  public platform::ObjectSafetyImpl<CThing> { ... COM_INTERFACE_ENTRY(IObjectSafety) ... };
#pragma once

#include <atomic>

#include "platform/com/ComPtr.h"
#include "platform/com/StdInterfaces.h"

namespace platform {

template <class T, DWORD Supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>
class ObjectSafetyImpl : public IObjectSafety {
 public:
  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override {
    if (!supported || !enabled) return E_POINTER;
    *supported = *enabled = 0;
    if (!Has(iid)) return E_NOINTERFACE;
    *supported = Supported;
    *enabled = options_;
    return S_OK;
  }
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override {
    if (!Has(iid)) return E_NOINTERFACE;
    if (mask & ~Supported) return E_FAIL;
    options_ = (options_ & ~mask) | (enabled & mask);
    return S_OK;
  }
  // The options last set.
  DWORD SafetyOptions() const { return options_; }

 private:
  bool Has(REFIID iid) {
    ComPtr<IUnknown> p;
    return SUCCEEDED(static_cast<T*>(this)->GetUnknown()->QueryInterface(iid, reinterpret_cast<void**>(&p)));
  }
  std::atomic<DWORD> options_{0};
};

}  // namespace platform
