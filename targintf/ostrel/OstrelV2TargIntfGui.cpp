// The 16-bit target interface object's menu commands (the GUI item list and its command handler),
// its setup sheet over a working copy of the setup (ITargIntfCompSetupDlg), the device access
// setup dialog of the general page, the accessors of its configuration objects and peripheral
// suspend, and its PRAV configuration object (Init and clean-up).
#include <memory>
#include <string>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "interfaces/ZEBTargIntf.h"
#include "targintf/ostrel/OstrelSetupDlg.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"

namespace {

// Command handler behind the GUI item list. The framework finds the Show method for a command id
// in kMap, and DoUpdate decides whether the entry is enabled. The handler keeps no target state:
// each Show method asks its owner for the interface that opens the dialog and passes the result of
// that call back.
class COstrelV2TargIntfDlgHandler : public CBasicOleTarCmdHndl {
 public:
  COstrelV2TargIntfDlgHandler() { InitObjMap(FALSE); }

  HRESULT ShowPravSetup(CVariantArray& in, CVariantArray& out);
  HRESULT ShowTargetSetup(CVariantArray& in, CVariantArray& out);
  HRESULT ShowSuspendSetup(CVariantArray& in, CVariantArray& out);

  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_OstrelV2TargIntf; }
  // 3 and 6 always; 9 for a controller whose owner supports peripheral suspend.
  void DoUpdate(DWORD id) override;

  static const tagOleCommandTargetHandlerEntry kMap[];
};

const tagOleCommandTargetHandlerEntry COstrelV2TargIntfDlgHandler::kMap[] = {
    {kOstrelCmdPravSetup, &COstrelV2TargIntfDlgHandler::ShowPravSetup, 102, 3, 3, nullptr, nullptr, 0, nullptr, nullptr,
     nullptr, 0, tagGUIInitOrderEntry(0)},
    {kOstrelCmdTargetSetup, &COstrelV2TargIntfDlgHandler::ShowTargetSetup, 101, 7, 7, nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    {kOstrelCmdSuspendSetup, &COstrelV2TargIntfDlgHandler::ShowSuspendSetup, 217, 3, 3, nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

// The host desktop's main window, looked for from the debug server.
HWND OstrelGuiDesktopWindow(IUnknown* owner) {
  // The owner leads to the debug server and the server to the window. If either query fails, the
  // server stays null and the search runs without one. The owner itself must not be null, which
  // the Show methods check first.
  platform::ComPtr<ITargIntfBase> base;
  platform::ComPtr<IUnknown> server;
  if (SUCCEEDED(owner->QueryInterface(IID_PPV_ARGS(&base))) && base) base->QueryDebugServer(&server);
  CZebDesktopWindow parent(server.Get(), ZEB_DESKTOP_ANY);
  return parent.GetHandle();
}

void COstrelV2TargIntfDlgHandler::DoUpdate(DWORD id) {
  BOOL enable = id == kOstrelCmdPravSetup || id == kOstrelCmdTargetSetup;
  if (id == kOstrelCmdSuspendSetup) {
    // The owner is asked at each update instead of once, so the entry follows what the current
    // controller supports. An owner without the interface leaves it disabled.
    platform::ComPtr<IZEBHandlePeripheralSuspend> suspend;
    IUnknown* owner = GetDbgSrvUnk();
    enable = owner && SUCCEEDED(owner->QueryInterface(IID_PPV_ARGS(&suspend))) && suspend &&
             suspend->IsSuspendSupported() == S_OK;
  }
  Enable(enable);
}

HRESULT COstrelV2TargIntfDlgHandler::ShowPravSetup(CVariantArray& in, CVariantArray&) {
  IUnknown* owner = GetDbgSrvUnk();
  // The command takes no arguments. A call that brings any, or a handler without an owner, fails
  // before a window is opened; the other two Show methods keep the same rule.
  if (in.GetSize() > 0 || !owner) return E_FAIL;
  platform::ComPtr<IZEBTargIntfTriggerDlg> dialog;
  if (const HRESULT hr = owner->QueryInterface(IID_PPV_ARGS(&dialog)); FAILED(hr)) return hr;
  LONG changed = 0;
  return dialog->ShowTriggerDialog(OstrelGuiDesktopWindow(owner), &changed);
}

HRESULT COstrelV2TargIntfDlgHandler::ShowTargetSetup(CVariantArray& in, CVariantArray&) {
  IUnknown* owner = GetDbgSrvUnk();
  if (in.GetSize() > 0 || !owner) return E_FAIL;
  platform::ComPtr<IZEBTargIntfSetupDlg> dialog;
  const HRESULT hr = owner->QueryInterface(IID_PPV_ARGS(&dialog));
  // Success codes other than S_OK are turned into E_FAIL, so the caller never sees success when no
  // dialog was shown.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  LONG changed = 0;
  return dialog->ShowSetupDlg(OstrelGuiDesktopWindow(owner), 0, 0, &changed);
}

HRESULT COstrelV2TargIntfDlgHandler::ShowSuspendSetup(CVariantArray& in, CVariantArray&) {
  IUnknown* owner = GetDbgSrvUnk();
  if (in.GetSize() > 0 || !owner) return E_FAIL;
  platform::ComPtr<IZEBHandlePeripheralSuspend> suspend;
  if (const HRESULT hr = owner->QueryInterface(IID_PPV_ARGS(&suspend)); FAILED(hr)) return hr;
  return suspend->ShowSuspendDialog(OstrelGuiDesktopWindow(owner));
}

using COstrelV2TargIntfGuiItemListCOMContainer = CZebBasicOleTarCmdObjContainerImpl<>;

// The port's setup dialog is this module's device access setup dialog.
BOOL OstrelShowPortZanSetup(CSetup& setup, HWND parent) {
  // FromHandle only wraps the window and does not take ownership of it. Without a parent handle
  // the dialog gets a null parent.
  OstrelV2::CZanSetupDlg dialog(setup, parent ? CWnd::FromHandle(parent) : nullptr);
  return dialog.DoModal() == IDOK;
}
// The dialog is registered with the port class while the module's statics are initialised, before
// any port is created by a connect. The comma expression turns the call into a value for the
// constant, which nothing reads.
[[maybe_unused]] const bool kOstrelPortSetupDialog =
    (CZanOstrelV2TargetPort::SetSetupDialog(&OstrelShowPortZanSetup), true);

}  // namespace

// ---------------------------------------------------------------- the GUI item list

COstrelV2TargIntfGuiItemList::COstrelV2TargIntfGuiItemList() : CBasicOleTarCmdClass(CLSID_ZEBOstrelV2TargIntf) {
  platform::ComPtr<COstrelV2TargIntfGuiItemListCOMContainer> container;
  // A failure here or at the handler below ends the constructor early. The object is still built,
  // only without its menu entry, since a constructor has no result to report.
  if (FAILED(platform::CreateInstance(&container)) ||
      !SetContainer(static_cast<IZEBMenuItemsContainer*>(container.Get())))
    return;
  platform::ComPtr<CBasicOleTarCmdHndlIntfImpl<COstrelV2TargIntfDlgHandler>> handler;
  if (FAILED(platform::CreateInstance(&handler)) || !handler) return;
  IUnknown* unknown = static_cast<IZEBMenuItem*>(handler.Get());
  // The handler is told its own COM identity before it goes into the container, so it is complete
  // when the container first sees it. The same pointer serves both calls.
  handler->Handler().SetOwnComObjUnk(unknown);
  m_container->AddMenuItem(unknown);
}

HRESULT CoOstrelV2TargIntf::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  // The group identifier is translated first, here and in Exec, so that the status query and the
  // execution of a command look it up under the same group.
  return m_guiItemList.QueryStatus(_ZebTranslateNativeGuidCmdGroup(group), count, commands, text);
}

HRESULT CoOstrelV2TargIntf::Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return m_guiItemList.Exec(_ZebTranslateNativeGuidCmdGroup(group), command, options, in, out);
}

// ---------------------------------------------------------------- the PRAV configuration

HRESULT CoOstrelV2TargIntf::CreatePravCfg(DIZEBStorage* workspace) {
  try {
    if (!m_pravMaster.Create()) return m_diag.ResourceError(IDS_OV2_NO_PRAV_HANDLER, E_FAIL, nullptr, nullptr, 0);
    m_pravMaster.SetLogSink(m_diag.GetLogSink());
    m_pravMaster.SetLogLevel(static_cast<LONG>(m_diag.GetLevel()));
    // The log sink and level are set before Init so that messages from Init and Load already reach
    // the log. A null workspace means that there is nothing to load, and the defaults are taken.
    m_pravMaster.Init(m_strPravName.c_str(), GetControllingUnknown(), m_pHost.Get(), workspace);
    if (workspace)
      m_pravMaster.Load(workspace);
    else
      m_pravMaster.SetDefaults();
    return S_OK;
  } catch (...) {
    return m_diag.ResourceError(IDS_OV2_NO_PRAV_HANDLER, E_FAIL, nullptr, nullptr, 0);
  }
}

void CoOstrelV2TargIntf::ReleasePravCfg() {
  for (COstrelV2PravCfgWrapper* wrapper : {&m_pravMaster, &m_pravRun}) {
    if (!wrapper->IsValid()) continue;
    // An exception from ReleaseTarget is swallowed so that Release still runs for this wrapper and
    // the loop goes on to the next one.
    try {
      wrapper->ReleaseTarget();
    } catch (...) {
    }
    wrapper->Release();
  }
}

HRESULT CoOstrelV2TargIntf::GetPravCfg(IUnknown** object) {
  if (!object) return E_POINTER;
  // On success the caller receives a reference of its own and has to release it.
  if (!m_pravMaster.IsValid()) return E_FAIL;
  *object = m_pravMaster.GetDispatch();
  (*object)->AddRef();
  return S_OK;
}

// No suspend configuration is made in this component.
HRESULT CoOstrelV2TargIntf::GetSuspendCfg(IUnknown**) { return E_FAIL; }

// ---------------------------------------------------------------- peripheral suspend

HRESULT CoOstrelV2TargIntf::ShowSuspendDialog(HWND) {
  if (!m_bFennic) return S_FALSE;
  // The suspend configuration would be taken inside the target access; there is none.
  if (m_pBase && SUCCEEDED(m_pBase->BeginTargetAccess())) m_pBase->EndTargetAccess();
  return E_FAIL;
}

// IsDisconnected answers S_OK for a disconnected target, so every other result counts as attached.
// Without the generic object the target counts as detached.
BOOL CoOstrelV2TargIntf::IsTargetAttached() { return m_pBase && m_pBase->IsDisconnected() != S_OK; }

// The suspend state check: without a configured suspend there is nothing to hand the port.
BOOL CoOstrelV2TargIntf::ApplySuspendConfig() {
  if (!m_pBase || FAILED(m_pBase->BeginTargetCommand())) return FALSE;
  m_pBase->EndTargetCommand();
  return TRUE;
}

// ---------------------------------------------------------------- the setup sheet

void CoOstrelV2TargIntf::DeleteSetupSheet() {
  // The sheet is owned through a raw pointer. The deletion must stay in a file that includes the
  // sheet's full definition, as deleting a merely declared class would not run its destructor
  // properly.
  delete m_pSetupSheet;
  m_pSetupSheet = nullptr;
}

// First step of the setup sheet: the live setup is copied into m_workingSetup, which the sheet
// edits. RunSetupDialog shows the sheet, ApplySetupDialog copies the result back and
// StoreSetupDialog writes it to storage. A cancelled sheet changes nothing in the live setup, as
// only the apply step writes there.
HRESULT CoOstrelV2TargIntf::CreateSetupDialog(HWND parent) {
  CSetup* live = Setup();
  CInfo* info = Info();
  if (!live || !info || !m_pBase) return E_FAIL;
  m_workingSetup.CopyFrom(*live);
  // Marks taken over from the live setup must not count as edits made in the sheet.
  m_workingSetup.ClearChangedMask();
  // The page checks the init commands of the working setup, whose register names the core's
  // information resolves, as the model's do.
  platform::ComPtr<IZEBCoreInfo> core;
  if (SUCCEEDED(m_pBase->GetCoreInfo(&core)) && core)
    for (CInitScriptItem* script :
         {&m_workingSetup.m_initScript, &m_workingSetup.m_onStartScript, &m_workingSetup.m_onHaltScript})
      script->SetCoreInfo(core.Get());
  const BOOL detached = m_pBase->IsDisconnected() == S_OK;
  DeleteSetupSheet();
  try {
    // The local pointer owns the sheet until every page is prepared. If a step throws, the sheet
    // is destroyed, m_pSetupSheet stays null and RunSetupDialog answers E_FAIL.
    auto sheet =
        std::make_unique<OstrelV2::CSetupDlg>(m_workingSetup, info, m_dwSuspCaps != 0, detached, m_bShowHiddenPages,
                                              parent ? CWnd::FromHandle(parent) : nullptr, 0);
    sheet->SetTitlePrefix(info->m_fullCoreName.GetItemValue());
    OstrelV2::CGeneralPage& general = sheet->GeneralPage();
    general.SetOwner(this);
    general.SetInfoObject(m_pInfo->GetUnknown());
    platform::ComPtr<IDispatch> manager;
    if (SUCCEEDED(m_pBase->GetCommDevManager(&manager)) && manager) general.SetCommDevManager(manager.Get());
    sheet->SetFennic(m_bFennic);
    OstrelV2::CConnectPage& connect = sheet->ConnectPage();
    // The PLL calculator is optional. When it cannot be created or throws, the sheet is still
    // shown, so this failure must not reach the outer handler.
    try {
      CZEBPllCalcWrapper& calc = connect.PllCalc();
      if (calc.Create(m_bFennic ? "ZEB.FennicxPllCalc" : "ZEB.PemrelxPllCalc") && calc.IsValid())
        calc.SetOscFreq(static_cast<LONG>(info->m_extClock.GetItemValue()));
    } catch (...) {
    }
    m_pSetupSheet = sheet.release();
    return S_OK;
  } catch (...) {
    DeleteSetupSheet();
    return E_FAIL;
  }
}

HRESULT CoOstrelV2TargIntf::RunSetupDialog(LONG) {
  if (!m_pSetupSheet) return E_FAIL;
  INT_PTR answer = IDCANCEL;
  try {
    answer = m_pSetupSheet->DoModal();
  } catch (...) {
    // A dialog that throws counts as cancelled.
    answer = IDCANCEL;
  }
  // The sheet is used up whatever the answer was, so each run needs a new CreateSetupDialog.
  DeleteSetupSheet();
  return answer == IDOK ? S_OK : S_FALSE;
}

HRESULT CoOstrelV2TargIntf::ApplySetupDialog(LONG* reconnect) {
  CSetup* live = Setup();
  if (!live) return S_OK;
  live->CopyFrom(m_workingSetup);
  // The caller's reconnect request is taken back only when no connection setting changed;
  // otherwise its value is left alone. A changed connection also makes the stream's known
  // addresses invalid.
  if (live->IsConnectionChanged()) {
    if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
  } else if (reconnect) {
    *reconnect = 0;
  }
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::StoreSetupDialog(IUnknown* storage) {
  try {
    CZEBStorageWrapper node;
    if (!storage || !node.Create(storage)) return S_FALSE;
    // The working copy is stored, not the live setup. Every failure, exceptions included, is
    // reported as S_FALSE.
    return m_workingSetup.Store(node, &m_diag) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

BOOL CoOstrelV2TargIntf::ShowZanSetupDialog(CSetup& setup, HWND parent) {
  // The dialog works directly on the setup passed in, without a working copy of its own.
  OstrelV2::CZanSetupDlg dialog(setup, parent ? CWnd::FromHandle(parent) : nullptr);
  return dialog.DoModal() == IDOK;
}
