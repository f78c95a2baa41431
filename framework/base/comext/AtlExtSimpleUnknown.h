// IUnknown for an object that is itself the interface I and whose life its owner manages: an
// event sink that is a member or base of a longer-lived object. It counts no references, so
// the owner must end every connection that holds it before the object goes away.
#pragma once

#include "platform/com/Interface.h"

namespace AtlExt {

template <class I>
class CSimpleIUnknownImpl : public I {
 public:
  // Answers IUnknown and I with the object itself (no reference added), nothing else.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == platform::IidOf<I>()) {
      *object = static_cast<I*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
};

}  // namespace AtlExt
