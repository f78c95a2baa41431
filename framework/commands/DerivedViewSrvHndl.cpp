/*
 * Registers view servers by filling a CViewSrvRegistrar with named variables and running a script
 * resource with them, and handles the open commands of the HTML and graph variants. The variables
 * come from the parameters, from fields of one string resource and from the module path. Each
 * registration adds its variables before Run, whose result it returns. The module is derived from
 * the return address, so the component that calls these functions determines whose resources are
 * used. The command functions fall back on OnDefaultViewServerHandler for ordinary opening.
 */
#include "framework/commands/DerivedViewSrvHndl.h"

#include "framework/commands/ViewSrvItemObj.h"
#include "framework/commands/ViewSrvRegistrar.h"
#include "framework/commands/ZEBATLCtrlRegistry.h"

namespace {

// The variables of the derived and HTML variants.
void AddDerivedVariables(CViewSrvRegistrar& reg, UINT stringId, UINT viewCat, UINT menuCat, UINT toolbarCat,
                         BOOL multiInstance, BOOL showDirect) {
  reg.Add("Module", reg.GetModulePath());
  reg.Add("ZEB_VERSION", kZEBViewSrvVersion);
  // The text variables are fields of the single string resource stringId, picked by the DVSRES_
  // index, so the order of the fields in that resource must match the enum.
  reg.AddField("DESCRIPTION", stringId, DVSRES_DESCRIPTION);
  reg.AddField("DOC_TITLE", stringId, DVSRES_DOC_TITLE);
  reg.AddField("BASEVIEWSERVER", stringId, DVSRES_BASE_VIEWSRV);
  reg.AddField("VIEWSERV_NAME", stringId, DVSRES_VIEWSRV_NAME);
  reg.AddField("MENU_ITEM", stringId, DVSRES_MENU_ITEM);
  reg.AddField("TOOLTIP_ITEM", stringId, DVSRES_TOOLTIP_ITEM);
  // One id serves several resources: with stringId 200, ICON_ID, BITMAP_ID and ACCELERATOR are all
  // 200, so the component must number these resources alike.
  reg.AddUnsigned("ICON_ID", stringId);
  reg.AddUnsigned("BITMAP_ID", stringId);
  reg.AddUnsigned("ACCELERATOR", stringId);
  reg.AddUnsigned("TOOLBAR", toolbarCat);
  reg.AddUnsigned("VIEWCAT", viewCat);
  reg.AddUnsigned("MENUCAT", menuCat);
  reg.AddNumber("MULTIINSTANCE", multiInstance);
  reg.AddNumber("SHOWDIRECT", showDirect);
}

}  // namespace

// The return address must lie in the calling component. If this were inlined, it would be that of
// an outer caller, possibly in another module; hence noinline, here and on the other functions
// that use it.
__attribute__((noinline)) HRESULT CDerivedViewSrvHndl::UpdateViewSrvRegistry(UINT scriptId, UINT stringId,
                                                                             BOOL doRegister, UINT viewCat,
                                                                             UINT menuCat, UINT toolbarCat,
                                                                             BOOL multiInstance, BOOL showDirect) {
  CViewSrvRegistrar reg(__builtin_return_address(0));
  AddDerivedVariables(reg, stringId, viewCat, menuCat, toolbarCat, multiInstance, showDirect);
  return reg.Run(scriptId, doRegister);
}

__attribute__((noinline)) HRESULT CDerivedViewSrvHndl::UpdateViewSrvRegistryExt(
    UINT scriptId, UINT stringId, BOOL doRegister, UINT viewCat, UINT menuCat, UINT toolbarCat, BOOL multiInstance,
    BOOL showDirect, UINT frameType) {
  CViewSrvRegistrar reg(__builtin_return_address(0));
  AddDerivedVariables(reg, stringId, viewCat, menuCat, toolbarCat, multiInstance, showDirect);
  // Added before Run like the shared variables; UpdateViewSrvRegistry does not define this one.
  reg.AddUnsigned("FRAMETYPE", frameType);
  return reg.Run(scriptId, doRegister);
}

__attribute__((noinline)) BOOL CDerivedViewSrvHndl::GetResString(UINT stringId, DERIVED_VIEW_SRV_STRING_RES index,
                                                                 std::string& text) {
  // Needs no registrar, but the address must still be taken in this function: taken in a shared
  // helper, it would point back into this module.
  return CViewSrvRegistrar::GetField(platform::ModuleFromAddress(__builtin_return_address(0)), stringId, index, text);
}

__attribute__((noinline)) HRESULT CDerivedNetViewSrvHndl::UpdateDerivedNetViewServerRegistry(UINT scriptId,
                                                                                            UINT stringId,
                                                                                            BOOL doRegister,
                                                                                            const char* baseName) {
  CViewSrvRegistrar reg(__builtin_return_address(0));
  // Without a module path nothing is added and no script runs, for registering and unregistering
  // alike.
  if (reg.GetModulePath().empty()) return E_FAIL;
  reg.Add("ZEB_VERSION", kZEBViewSrvVersion);
  reg.AddField("DESCRIPTION", stringId, DNVSRES_DESCRIPTION);
  reg.AddField("VIEWSERV_NAME", stringId, DNVSRES_VIEWSRV_NAME);
  // A given name replaces the resource field. Only null selects the field; an empty name is passed
  // on as it is.
  if (baseName)
    reg.Add("BASEVIEWSERVER", baseName);
  else
    reg.AddField("BASEVIEWSERVER", stringId, DNVSRES_BASE_VIEWSRV);
  return reg.Run(scriptId, doRegister);
}

__attribute__((noinline)) BOOL CDerivedNetViewSrvHndl::GetResString(UINT stringId,
                                                                    DERIVED_NETVIEW_SRV_STRING_RES index,
                                                                    std::string& text) {
  return CViewSrvRegistrar::GetField(platform::ModuleFromAddress(__builtin_return_address(0)), stringId, index, text);
}

__attribute__((noinline)) HRESULT CDerivedHTMLViewSrvHndl::UpdateViewSrvRegistry(UINT scriptId, UINT stringId,
                                                                                 BOOL doRegister, UINT viewCat,
                                                                                 UINT menuCat, UINT toolbarCat,
                                                                                 BOOL multiInstance,
                                                                                 BOOL showDirect) {
  CViewSrvRegistrar reg(__builtin_return_address(0));
  AddDerivedVariables(reg, stringId, viewCat, menuCat, toolbarCat, multiInstance, showDirect);
  const std::string& path = reg.GetModulePath();
  // Keeps the path up to and including its last slash: "/opt/app/bin/libview.so" gives
  // "/opt/app/bin/Script". Without a slash, npos + 1 wraps to 0, the prefix is empty and the
  // result is plain "Script".
  reg.Add("SCRIPT_PATH", path.substr(0, path.find_last_of('/') + 1) + "Script");
  return reg.Run(scriptId, doRegister);
}

// ---- command functions ----

HRESULT CDerivedHTMLViewSrvHndl::OnOpenDefaultHtmlHandler(CVariantArray& in, CVariantArray& out) {
  CViewSrvItemObj* item = GetFirstViewSrvItemObj();
  if (!item) return E_INVALIDARG;
  // The flag is set on the item that OnDefaultViewServerHandler will use, so it has to precede
  // that call.
  item->SetSingleInstanceFlag(m_bSeveralViews ? FALSE : TRUE);
  const HRESULT hr = OnDefaultViewServerHandler(in, out);
  // Reset to FALSE whether hr is a success or a failure; an earlier value is not restored.
  item->SetSingleInstanceFlag(FALSE);
  return hr;
}

HRESULT CDerivedGraphWinViewSrvHndl::OnGraphViewServerHandler(CVariantArray& in, CVariantArray& out) {
  ULONG slots = 0;
  // Objects are requested by a single number equal to the output size: [3] with three output
  // elements goes on, [3] with two is handled as an ordinary open. The size test comes first, so
  // in[0] is not read from an empty list.
  if (in.GetSize() != 1 || !in[0].GetU4Value(slots) || slots != static_cast<ULONG>(out.GetSize()))
    return OnDefaultViewServerHandler(in, out);
  const tagGraphWinInitializationObjEntry* map = GetInitObjectMap();
  if (!map) return S_OK;
  // Map index and output index are the same, and the shorter side ends the loop. With two creators
  // and three outputs, out[2] stays untouched; a failed creation leaves its own slot unchanged
  // without shifting the later ones.
  for (long i = 0; map[i].pfnCreate && i < out.GetSize(); ++i) {
    IUnknown* object = nullptr;
    // A creator may fail and still hand back a pointer; that reference is released instead of
    // being stored.
    if (SUCCEEDED(map[i].pfnCreate(IID_IUnknown, reinterpret_cast<void**>(&object))) && object)
      out[i] = object;  // the reference passes to the receiver
    else if (object)
      object->Release();
  }
  // Also returned when creators failed, so the receiver has to check each slot.
  return S_OK;
}
