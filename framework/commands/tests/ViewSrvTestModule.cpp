// A view-server module for the registration tests: its resources hold the string resources and
// registry scripts (res-viewsrv), and its exported functions call the registration functions
// from inside the module, as a view server's registration entry does.
#include "framework/commands/DerivedViewSrvHndl.h"
#include "framework/commands/ZEBATLCtrlRegistry.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "framework/commands/tests/ViewSrvTestModule.h"

extern "C" {

HRESULT VsRegisterControl(UINT scriptId, UINT stringId, BOOL doRegister, const char* description) {
  _ATL_CONTROL_REGISTRY_DATA data{};
  data.nScriptResId = scriptId;
  data.pClsid = &CLSID_VsTraceView;
  data.pDbgSrvClsid = &CLSID_VsDebugServer;
  data.nStringResId = stringId;
  data.nIconId = 310;
  data.nBitmapId = 311;
  data.nAcceleratorId = 312;
  data.nToolbarCat = 6;
  data.nViewCat = 3;
  data.nMenuCat = 4;
  data.nFrameType = 2;
  data.bMultiInstance = 1;
  data.bShowDirect = 0;
  data.nWidth = 640;
  data.nHeight = 480;
  data.pszProgId = "KRV.VsTraceView.4.5";
  data.pszVIProgId = "KRV.VsTraceView";
  data.pszDescription = description;
  return ZEBATLCtrlUpdateRegistry(data, doRegister);
}

HRESULT VsRegisterDerived(UINT scriptId, UINT stringId, BOOL doRegister, BOOL withFrameType) {
  if (withFrameType)
    return CDerivedViewSrvHndl::UpdateViewSrvRegistryExt(scriptId, stringId, doRegister, 5, 2, 8, 0, 1, 3);
  return CDerivedViewSrvHndl::UpdateViewSrvRegistry(scriptId, stringId, doRegister, 5, 2, 8, 0, 1);
}

HRESULT VsRegisterHtml(UINT scriptId, UINT stringId, BOOL doRegister) {
  return CDerivedHTMLViewSrvHndl::UpdateViewSrvRegistry(scriptId, stringId, doRegister, 9, 2, 8, 1, 0);
}

HRESULT VsRegisterNet(UINT scriptId, UINT stringId, BOOL doRegister, const char* baseName) {
  return CDerivedNetViewSrvHndl::UpdateDerivedNetViewServerRegistry(scriptId, stringId, doRegister, baseName);
}

// The string fields as the module's own calls see them.
BOOL VsDerivedField(UINT stringId, int index, char* text, size_t size) {
  std::string field;
  if (!CDerivedViewSrvHndl::GetResString(stringId, static_cast<DERIVED_VIEW_SRV_STRING_RES>(index), field))
    return FALSE;
  snprintf(text, size, "%s", field.c_str());
  return TRUE;
}

BOOL VsControlField(const char* description, int index, char* text, size_t size) {
  _ATL_CONTROL_REGISTRY_DATA data{};
  data.nStringResId = IDS_VS_CONTROL;
  data.pszDescription = description;
  std::string field;
  if (!ZEBATLCtrlGetResString(data, static_cast<ZEB_CONTROL_VIEW_STRING_RES_ID>(index), field)) return FALSE;
  snprintf(text, size, "%s", field.c_str());
  return TRUE;
}

}  // extern "C"
