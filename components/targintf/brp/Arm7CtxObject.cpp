#include "components/targintf/brp/Arm7CtxObject.h"

HRESULT CoArm7CtxObject::CreateClone(IZEBArm7Context** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  CoArm7CtxObject* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  hr = object->QueryInterface(IID_IZEBArm7Context, reinterpret_cast<void**>(clone));
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  (*clone)->StampTime();
  return S_OK;
}

HRESULT CreateArm7Context(CoArm7CtxObject** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}
