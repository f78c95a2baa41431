// Client of the utility component's GUI object "ZEB.GUIObject.4.5": constructing the wrapper
// makes the object through the utilities root object and holds its IZEBGUIObject, which stays
// null when the object cannot be had. Users call the interface through the smart-pointer base.
//
//   CZEBGUIItemObjWrapper gui;
//   if (gui) gui->InitFromViewSrvRegistry(platform::Bstr("TraceView").Get());
#pragma once

#include "interfaces/ZEBGUIObject.h"
#include "platform/com/ComPtr.h"

class CZEBGUIItemObjWrapper : public platform::ComPtr<IZEBGUIObject> {
 public:
  CZEBGUIItemObjWrapper();
  CZEBGUIItemObjWrapper(const CZEBGUIItemObjWrapper&) = default;
  CZEBGUIItemObjWrapper& operator=(const CZEBGUIItemObjWrapper&) = default;
  virtual ~CZEBGUIItemObjWrapper() = default;

  static constexpr const char* kProgId = "ZEB.GUIObject.4.5";
};
