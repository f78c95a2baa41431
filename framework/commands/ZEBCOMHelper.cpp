/*
 * Loads the in-process COM server that the registry names for a class and calls its class-object
 * entry directly. CreateInstance builds on GetClassObject, which locks the factory it obtains;
 * other callers of GetClassObject take on that lock and have to undo it themselves.
 */
#include "framework/commands/ZEBCOMHelper.h"

#include "platform/com/Com.h"
#include "platform/core/Module.h"

namespace MfcExt {

HRESULT CZEBCOMHelper::CreateInstance(const GUID& clsid, IUnknown* outer, const GUID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // The HRESULT was not kept, so an unregistered class and a missing entry point both end as
  // E_POINTER.
  if (!factory) return E_POINTER;
  const HRESULT hr = factory->CreateInstance(outer, iid, out);
  // Undoes GetClassObject's lock, after the creation so that the server stays locked meanwhile.
  factory->LockServer(FALSE);
  factory->Release();
  return hr;
}

HRESULT CZEBCOMHelper::GetClassObject(const GUID& clsid, const GUID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::string server;
  constexpr size_t kMaxPath = 260;
  // The limit counts the terminator: 259 characters pass, 260 are refused.
  if (!platform::ReadClassesRootText("CLSID\\" + platform::GuidToString(clsid) + "\\InProcServer32", &server) ||
      server.empty() || server.size() >= kMaxPath)
    return REGDB_E_CLASSNOTREG;
  HMODULE module = LoadLibrary(server.c_str());
  if (!module) return REGDB_E_CLASSNOTREG;
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto entry = reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!entry) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  const HRESULT hr = entry(clsid, iid, out);
  if (SUCCEEDED(hr) && *out) {
    platform::ComPtr<IClassFactory> factory;
    if (SUCCEEDED(static_cast<IUnknown*>(*out)->QueryInterface(IID_PPV_ARGS(&factory)))) factory->LockServer(TRUE);
  }
  return hr;
}

}  // namespace MfcExt
