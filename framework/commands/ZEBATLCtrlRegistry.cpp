/*
 * Gathers the replacement variables of a control's registration script and runs that script to
 * register or unregister the control. The record's identifiers, texts and numbers go into a
 * registrar bound to the calling module, and Run comes last because the script draws on what was
 * added before it. Both public functions find the module from their return address, so they must
 * be called directly from the control's own module.
 */
#include "framework/commands/ZEBATLCtrlRegistry.h"

#include "framework/commands/ViewSrvRegistrar.h"

namespace {

// A description set in the record wins over field 0 of the resource even when it is an empty text,
// since only the pointer is tested.
BOOL ResString(HMODULE module, const _ATL_CONTROL_REGISTRY_DATA& data, int index, std::string& text) {
  if (index == ZEBCTRL_RES_DESCRIPTION && data.pszDescription) {
    text = data.pszDescription;
    return TRUE;
  }
  return CViewSrvRegistrar::GetField(module, data.nStringResId, index, text);
}

}  // namespace

__attribute__((noinline)) BOOL ZEBATLCtrlGetResString(_ATL_CONTROL_REGISTRY_DATA& data,
                                                      ZEB_CONTROL_VIEW_STRING_RES_ID index, std::string& text) {
  // noinline matters here: inlined into its caller, the function would see the return address of
  // that caller's caller, possibly in another module.
  return ResString(platform::ModuleFromAddress(__builtin_return_address(0)), data, index, text);
}

__attribute__((noinline)) HRESULT ZEBATLCtrlUpdateRegistry(_ATL_CONTROL_REGISTRY_DATA& data, BOOL doRegister) {
  CViewSrvRegistrar reg(__builtin_return_address(0));
  if (reg.GetModulePath().empty()) return E_FAIL;
  reg.Add("Module", reg.GetModulePath());
  if (data.pClsid) reg.Add("CLSID", platform::GuidToString(*data.pClsid));
  if (data.pDbgSrvClsid) reg.Add("DBGSRV_CLSID", platform::GuidToString(*data.pDbgSrvClsid));
  reg.Add("LIBID", kZEBViewSrvLibId);
  reg.Add("LIB_VERSION", kZEBViewSrvVersion);
  reg.AddServerName();
  if (data.pszProgId) reg.Add("SERVERPROGID", data.pszProgId);
  if (data.pszVIProgId) reg.Add("SERVERVIPROGID", data.pszVIProgId);
  reg.Add("ZEB_VERSION", kZEBViewSrvVersion);
  static constexpr struct {
    const char* name;
    int field;
  } kFields[] = {{"DESCRIPTION", ZEBCTRL_RES_DESCRIPTION},
                 {"DOC_TITLE", ZEBCTRL_RES_DOC_TITLE},
                 {"VIEWSERV_NAME", ZEBCTRL_RES_VIEWSRV_NAME},
                 {"MENU_ITEM", ZEBCTRL_RES_MENU_ITEM},
                 {"TOOLTIP_ITEM", ZEBCTRL_RES_TOOLTIP_ITEM}};
  for (const auto& f : kFields) {
    std::string text;
    // A field that cannot be read adds no variable at all, which is not the same as adding an
    // empty one.
    if (ResString(reg.GetModule(), data, f.field, text)) reg.Add(f.name, text);
  }
  reg.AddNumber("ICON_ID", data.nIconId);
  reg.AddNumber("BITMAP_ID", data.nBitmapId);
  reg.AddNumber("ACCELERATOR", data.nAcceleratorId);
  reg.AddUnsigned("TOOLBAR", data.nToolbarCat);
  reg.AddUnsigned("VIEWCAT", data.nViewCat);
  reg.AddUnsigned("MENUCAT", data.nMenuCat);
  reg.AddNumber("MULTIINSTANCE", data.bMultiInstance);
  reg.AddNumber("SHOWDIRECT", data.bShowDirect);
  reg.AddNumber("FRAMETYPE", data.nFrameType);
  reg.AddNumber("CX", data.nWidth);
  reg.AddNumber("CY", data.nHeight);
  return reg.Run(data.nScriptResId, doRegister);
}
