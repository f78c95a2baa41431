/*
 * Acquires the interface once, at construction, and drops the temporary reference, keeping only
 * the smart-pointer base's own.
 */
#include "framework/base/wrappers/ZEBGUIItemObjWrapper.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"

CZEBGUIItemObjWrapper::CZEBGUIItemObjWrapper() {
  IUnknown* object = ZEBWrapper::CreateUtilityObject(kProgId);
  if (!object) return;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&*this)))) Reset();
  object->Release();
}
