// A view-server module for the registration tests: its resources hold the string resources and
// registry scripts (res-viewsrv), and its exported functions call the registration functions
// from inside the module, as a view server's registration entry does. The module also serves
// the trace view control itself, a view server on the control base, to the hosts that create it
// by its class identifier.
#include "framework/commands/DerivedViewSrvHndl.h"
#include "framework/commands/ViewSrvCtrl.h"
#include "framework/commands/ZEBATLCtrlRegistry.h"
#include "framework/commands/tests/res-viewsrv/viewsrv.h"
#include "framework/commands/tests/ViewSrvTestModule.h"
#include "platform/com/Bstr.h"
#include "platform/com/Module.h"

// The trace view: one stored property, a command with a status handler, a disabled command and a
// command without one.
class CVsTraceViewCtrl : public CViewSrvCtrl {
 public:
  CVsTraceViewCtrl() {
    m_nTitleStrId = IDS_VS_TITLE;
    m_nVersionStrId = IDS_VS_VERSION;
  }

  void DoPropExchange(CPropExchange* px) override { PX_Long(px, "Depth", m_depth, 16); }
  void OnResetState() override { m_depth = 16; }

  LONG GetDepth() { return m_depth; }
  void SetDepth(LONG depth) {
    m_depth = depth;
    SetModifiedFlag();
  }

  void OnRun() { ++m_runs; }
  void OnUpdateRun(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetText("Run the trace");
  }
  void OnUpdateOff(CCmdUI* ui) { ui->Enable(FALSE); }

  LONG m_depth = 16;
  LONG m_runs = 0;

  DECLARE_MESSAGE_MAP()
  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE_EX(CVsTraceViewCtrl)
  DECLARE_OLECTLTYPE(CVsTraceViewCtrl)
};

BEGIN_MESSAGE_MAP(CVsTraceViewCtrl, CViewSrvCtrl)
  ON_COMMAND(kVsTraceRun, &CVsTraceViewCtrl::OnRun)
  ON_COMMAND(kVsTraceOff, &CVsTraceViewCtrl::OnRun)
  ON_COMMAND(kVsTraceBare, &CVsTraceViewCtrl::OnRun)
  ON_UPDATE_COMMAND_UI(kVsTraceRun, &CVsTraceViewCtrl::OnUpdateRun)
  ON_UPDATE_COMMAND_UI(kVsTraceOff, &CVsTraceViewCtrl::OnUpdateOff)
END_MESSAGE_MAP()

BEGIN_DISPATCH_MAP(CVsTraceViewCtrl, CViewSrvCtrl)
DISP_PROPERTY_EX(CVsTraceViewCtrl, "Depth", GetDepth, SetDepth, VT_I4)
DISP_PROPERTY(CVsTraceViewCtrl, "Runs", m_runs, VT_I4)
END_DISPATCH_MAP()

IMPLEMENT_OLECTLTYPE(CVsTraceViewCtrl, IDS_VS_CAPTION,
                     OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT)
IMPLEMENT_OLECREATE_EX(CVsTraceViewCtrl, "KRV.VsTraceView.4.5", 0x6A1E0C11, 0x2B3D, 0x4C5E, 0x8F, 0x70, 0x91, 0xA2,
                       0xB3, 0xC4, 0xD5, 0xE7)

// The registration functions below write the control's keys; the table only serves the class.
const platform::ClassEntry kVsClasses[] = {
    {.clsid = CVsTraceViewCtrl::guid,
     .progId = "KRV.VsTraceView.4.5",
     .description = "Trace view control",
     .create = &AfxOleCreatorOf<CVsTraceViewCtrl>,
     .threadingModel = "Apartment",
     .registered = false},
};
KRV_COMPONENT_MODULE(kVsClasses)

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
