#include "components/targintf/brp/SuperHBrpTable.h"

// ---- CoSuperHCtxObject ----

HRESULT CoSuperHCtxObject::CreateClone(IZEBSuperHContext** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  CoSuperHCtxObject* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  hr = object->QueryInterface(platform::IidOf<IZEBSuperHContext>(), reinterpret_cast<void**>(clone));
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  (*clone)->StampTime();
  return S_OK;
}

HRESULT CreateSuperHContext(CoSuperHCtxObject** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}
