// The Cortex target interface object's menu commands (the GUI item list and its command
// handler), its setup sheet over a working copy of the setup (ITargIntfCompSetupDlg), the
// device access settings the general page edits through the generic object, and the trigger
// dialog over a working copy of the trigger setup (IZEBTargIntfTriggerDlg).
#include <algorithm>
#include <memory>
#include <string>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/commands/BasicOleTarCmdHndlIntfImpl.h"
#include "framework/commands/BasicOleTarCmdObjContainerImpl.h"
#include "framework/commands/DesktopWindow.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBZanSetup.h"
#include "platform/com/Bstr.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/SetupDlg.h"
#include "targintf/arm/TriggerDlg.h"

namespace {

// Runs the two menu commands. The command target base gets the command table from GetOleCmdTarMap
// and the group id from GetOleCmdTarGroupId, and the table leads to one of the two Show methods.
// Neither method keeps dialog state: each asks the owning object for a dialog interface and leaves
// the rest to it.
class CCortexTargIntfDlgHandler : public CBasicOleTarCmdHndl {
 public:
  CCortexTargIntfDlgHandler() { InitObjMap(FALSE); }

  HRESULT ShowTargetSetup(CVariantArray& in, CVariantArray& out);
  HRESULT ShowTriggerSetup(CVariantArray& in, CVariantArray& out);

  const tagOleCommandTargetHandlerEntry* GetOleCmdTarMap() override { return kMap; }
  const GUID* GetOleCmdTarGroupId() override { return &CMDGROUP_CortexTargIntf; }

  static const tagOleCommandTargetHandlerEntry kMap[];
};

// Ties each command id to its member function. A new command needs an entry here and a handler
// with the same two-array signature, and OLECMDTAR_END_ENTRY has to stay last because it closes
// the table.
const tagOleCommandTargetHandlerEntry CCortexTargIntfDlgHandler::kMap[] = {
    {kCortexCmdTriggerSetup, &CCortexTargIntfDlgHandler::ShowTriggerSetup, 104, 3, 3, nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    {kCortexCmdTargetSetup, &CCortexTargIntfDlgHandler::ShowTargetSetup, 103, 7, 7, nullptr, nullptr, 0, nullptr,
     nullptr, nullptr, 0, tagGUIInitOrderEntry(0)},
    OLECMDTAR_END_ENTRY};

// The desktop window is looked for from the debug server: the owner's ITargIntfBase shares its
// identifier with the host component interface the finder would take it for.
HWND CortexGuiDesktopWindow(IUnknown* owner) {
  platform::ComPtr<ITargIntfBase> base;
  platform::ComPtr<IUnknown> server;
  // Both pointers may stay null: an owner without ITargIntfBase yields no server, and the finder
  // then works from a null pointer and ZEB_DESKTOP_ANY.
  if (SUCCEEDED(owner->QueryInterface(IID_PPV_ARGS(&base))) && base) base->QueryDebugServer(&server);
  CZebDesktopWindow parent(server.Get(), ZEB_DESKTOP_ANY);
  return parent.GetHandle();
}

// The command takes no arguments, so a call with even one is refused with E_FAIL before a window
// opens. An owner that lacks the dialog interface hands its QueryInterface error to the caller.
HRESULT CCortexTargIntfDlgHandler::ShowTargetSetup(CVariantArray& in, CVariantArray&) {
  IUnknown* owner = GetDbgSrvUnk();
  if (in.GetSize() > 0 || !owner) return E_FAIL;
  platform::ComPtr<IZEBTargIntfSetupDlg> dialog;
  if (const HRESULT hr = owner->QueryInterface(IID_PPV_ARGS(&dialog)); FAILED(hr)) return hr;
  // Only satisfies the out parameter; the command reports the HRESULT and drops the flag.
  LONG changed = 0;
  return dialog->ShowSetupDlg(CortexGuiDesktopWindow(owner), 0, 0, &changed);
}

HRESULT CCortexTargIntfDlgHandler::ShowTriggerSetup(CVariantArray& in, CVariantArray&) {
  IUnknown* owner = GetDbgSrvUnk();
  if (in.GetSize() > 0 || !owner) return E_FAIL;
  platform::ComPtr<IZEBTargIntfTriggerDlg> dialog;
  if (const HRESULT hr = owner->QueryInterface(IID_PPV_ARGS(&dialog)); FAILED(hr)) return hr;
  LONG changed = 0;
  return dialog->ShowTriggerDialog(CortexGuiDesktopWindow(owner), &changed);
}

using CCortexTargIntfGuiItemListCOMContainer = CZebBasicOleTarCmdObjContainerImpl<>;

}  // namespace

// ---------------------------------------------------------------- the GUI item list

CCortexTargIntfGuiItemList::CCortexTargIntfGuiItemList() : CBasicOleTarCmdClass(CLSID_ZEBCortexTargIntf) {
  // A constructor returns no status, so a failure to create the container or the handler just
  // returns early and leaves an object without its menu item.
  platform::ComPtr<CCortexTargIntfGuiItemListCOMContainer> container;
  if (FAILED(platform::CreateInstance(&container)) ||
      !SetContainer(static_cast<IZEBMenuItemsContainer*>(container.Get())))
    return;
  // The one item creator: the dialog command handler, which is handed its own unknown.
  platform::ComPtr<CBasicOleTarCmdHndlIntfImpl<CCortexTargIntfDlgHandler>> handler;
  if (FAILED(platform::CreateInstance(&handler)) || !handler) return;
  // The cast names one base on the way to IUnknown; an object with several COM interfaces has
  // several IUnknown bases, and a direct conversion could be ambiguous.
  IUnknown* unknown = static_cast<IZEBMenuItem*>(handler.Get());
  handler->Handler().SetOwnComObjUnk(unknown);
  m_container->AddMenuItem(unknown);
}

void CCortexTargIntfGuiItemList::SetOuter(IUnknown* outer) { SetOwnSrvUnk(outer); }

// ---------------------------------------------------------------- the setup sheet

HRESULT CoCortexTargIntf::CreateSetupDlg(HWND parent) {
  // The sheet goes through separate calls: this one copies the live setup and builds the sheet
  // over the copy, RunSetupDlg shows it, ApplySetupDlg copies the result back and StoreSetupDlg
  // saves it. Edits stay in m_workingSetup until ApplySetupDlg, so a cancelled sheet needs no
  // undo.
  CSetup* live = Setup();
  CInfo* info = Info();
  if (!live || !info) return E_FAIL;
  try {
    const BOOL slave = info->m_isSlave.GetItemValue();
    const BOOL masterEnabled = info->m_isMasterEnabled.GetItemValue();
    // Items are declared only while the working setup has none. Later calls reuse them and refresh
    // the values, so the slave and master state at the first declaration decides what is declared.
    if (m_workingSetup.GetCount() == 0) m_workingSetup.Declare(slave && masterEnabled);
    m_workingSetup.CopyFrom(*live);
    // Has to follow the copy, so that the mask starts empty and records only what is edited from
    // here on.
    m_workingSetup.ClearChangedMask();
    m_pSetupSheet.reset();
    auto sheet =
        std::make_unique<CSetupDlg>(m_workingSetup, parent ? CWnd::FromHandle(parent) : nullptr, m_bShowHiddenPages,
                                    info->m_isMaster.GetItemValue(), slave && !masterEnabled);
    sheet->SetCaptionText(info->m_fullCoreName.GetItemValue());
    sheet->SetPort(m_pPort.get());
    sheet->SetInfo(info);
    sheet->SetTargIntf(this);
    sheet->SetMessageText(m_strLastConnectText);
    // The member is set only once the sheet is fully prepared. If a setter throws, the local sheet
    // is destroyed and RunSetupDlg finds no sheet and fails.
    m_pSetupSheet = std::move(sheet);
    return S_OK;
  } catch (...) {
    m_pSetupSheet.reset();
    return E_FAIL;
  }
}

// Shows the sheet once and releases it whatever the answer, so another run needs CreateSetupDlg
// first. An exception counts as a cancel and gives S_FALSE, which is still a success code: compare
// with S_OK before applying.
HRESULT CoCortexTargIntf::RunSetupDlg(LONG) {
  if (!m_pSetupSheet) return E_FAIL;
  INT_PTR answer = IDCANCEL;
  try {
    answer = m_pSetupSheet->DoModal();
  } catch (...) {
    answer = IDCANCEL;
  }
  m_pSetupSheet.reset();
  return answer == IDOK ? S_OK : S_FALSE;
}

// Can only withdraw a reconnect, not ask for one: *reconnect is set to 0 or left alone, so the
// caller must preset it. A preset 1 survives if test mode support is off and the live setup
// requires a reconnect.
HRESULT CoCortexTargIntf::ApplySetupDlg(LONG* reconnect) {
  CSetup* live = Setup();
  CInfo* info = Info();
  if (!live) return S_OK;
  live->CopyFrom(m_workingSetup);
  if (reconnect && info && info->m_testModeSupport.GetItemValue()) {
    *reconnect = 0;
    if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Test Mode Support activated --> Reconnect suppressed.");
  }
  // Asked after CopyFrom, because the live setup must already hold the new values when it answers.
  if (reconnect && !live->IsReconnectRequired()) *reconnect = 0;
  return S_OK;
}

// Saves the working copy, not the live setup. Missing storage, a failed store and an exception all
// end in S_FALSE, so FAILED does not detect them.
HRESULT CoCortexTargIntf::StoreSetupDlg(IUnknown* storage) {
  try {
    CZEBStorageWrapper node;
    if (!storage || !node.Create(storage)) return S_FALSE;
    return m_workingSetup.Store(node, &m_diag) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

// ---------------------------------------------------------------- device access settings

BOOL CoCortexTargIntf::EditZanServerSettings(HWND parent) {
  // The settings make a round trip: from the working setup into the generic object, through its
  // dialog, and back. The live setup is not touched here.
  platform::ComPtr<ITargIntfZanSetup> zan;
  if (!m_pBase || FAILED(m_pBase->QueryInterface(IID_PPV_ARGS(&zan))) || !zan) return FALSE;
  CSetup& setup = m_workingSetup;
  const std::string host = setup.m_zanHost.GetItemValue();
  zan->SetZanApiPath(platform::Bstr(setup.m_zanDllPath.GetItemValue()).Get());
  // An empty host name is passed as null. The temporary Bstr lives until the end of the statement,
  // which covers the call.
  zan->SetHostName(host.empty() ? nullptr : platform::Bstr(host).Get());
  zan->SetServerPath(platform::Bstr(setup.m_zanSrvPath.GetItemValue()).Get());
  zan->SetTryStartServer(setup.m_zanTryStartSrv.GetItemValue());
  zan->SetStopServerOnExit(setup.m_zanStopSrv.GetItemValue());
  zan->SetRemoveServerLog(setup.m_zanRemoveLogFile.GetItemValue());
  zan->SetServerSelection(setup.m_zanSrvSel.GetItemValue());
  zan->SetPortType(setup.m_zanPortType.GetItemValue());
  zan->SetPortSelection(setup.m_zanPortSel.GetItemValue());
  std::string helpFile;
  ConstructZEBModuleHelpFile(helpFile);
  // Any other answer leaves before the read-back, so the working setup keeps its values, although
  // the generic object has already received them.
  if (zan->ShowZanSetupDialog(parent, platform::Bstr(helpFile).Get(), 9800) != S_OK) return FALSE;
  // The string is taken by reference because the getter fills it while the arguments are being
  // evaluated; a copy might be made before that. A getter that does not return S_OK yields an
  // empty text.
  auto text = [](HRESULT hr, platform::Bstr& value) {
    return hr == S_OK && value.Get() ? value.Utf8() : std::string();
  };
  platform::Bstr path, name, server;
  setup.m_zanDllPath.SetItemValue(text(zan->GetZanApiPath(&path), path));
  setup.m_zanHost.SetItemValue(text(zan->GetHostName(&name), name));
  setup.m_zanSrvPath.SetItemValue(text(zan->GetServerPath(&server), server));
  // Preloaded with the current settings, so a getter that fails without writing leaves its setting
  // unchanged.
  LONG selection = setup.m_zanSrvSel.GetItemValue(), type = setup.m_zanPortType.GetItemValue(),
       port = setup.m_zanPortSel.GetItemValue();
  zan->GetServerSelection(&selection);
  zan->GetPortType(&type);
  zan->GetPortSelection(&port);
  setup.m_zanSrvSel.SetItemValue(selection);
  setup.m_zanPortType.SetItemValue(type);
  setup.m_zanPortSel.SetItemValue(port);
  // The switches are answered as HRESULTs: S_OK is on, S_FALSE or an error is off. SUCCEEDED would
  // wrongly take S_FALSE for on.
  setup.m_zanTryStartSrv.SetItemValue(zan->IsTryStartServer() == S_OK);
  setup.m_zanStopSrv.SetItemValue(zan->IsStopServerOnExit() == S_OK);
  setup.m_zanRemoveLogFile.SetItemValue(zan->IsRemoveServerLog() == S_OK);
  return TRUE;
}

// ---------------------------------------------------------------- the trigger dialog

HRESULT CoCortexTargIntf::ShowTriggerDialog(HWND parent, LONG* changed) {
  // Target access is held twice, once to copy the setup and build the pages and once to write
  // back, but not while the dialog is open. Exceptions are caught inside each stretch so that
  // EndTargetAccess is still reached.
  if (changed) *changed = 0;
  CCortexHwTriggerResources* triggers = HwTriggers();
  CSetup* model = Setup();
  CInfo* info = Info();
  // A core that is neither Cortex-M nor Cortex-A/R has no trigger setup to edit.
  if (!triggers || !model || !info || !(m_coreKind.IsM() || m_coreKind.IsAR())) return S_FALSE;
  // The dialog is built on *working and must go first. Locals are destroyed in reverse order, so
  // this order of declaration also covers the early return after the dialog.
  std::unique_ptr<CTriggerSetup> working;
  std::unique_ptr<CTriggerDlg> dialog;
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  try {
    working.reset(CreateTriggerSetup(m_coreKind.IsM(), info));
    working->CopyFrom(triggers->Setup());
    dialog = std::make_unique<CTriggerDlg>(*working, *model, parent ? CWnd::FromHandle(parent) : nullptr, 0);
    dialog->SetTitlePrefix(info->m_fullCoreName.GetItemValue());
    IUnknown* host = m_guiItemList.GetHost();
    if (m_coreKind.IsM()) {
      dialog->AddPage(&dialog->FpbPage());
      dialog->FpbPage().SetSymbolHost(host);
      dialog->AddPage(&dialog->DwtPage());
      dialog->DwtPage().SetSymbolHost(host);
    } else {
      const DWORD pages = CTriggerDlg::kPageCount;
      // One page for each two registers, capped at kPageCount so that k stays within the dialog's
      // pages: 6 registers give 3 pages, 5 give 2.
      const int breakPages = static_cast<int>(std::min<DWORD>(info->m_numOfBcr.GetItemValue() / 2, pages));
      const int watchPages = static_cast<int>(std::min<DWORD>(info->m_numOfWcr.GetItemValue() / 2, pages));
      for (int k = 0; k < breakPages; ++k) {
        dialog->AddPage(dialog->BreakPage(k));
        dialog->BreakPage(k)->SetSymbolHost(host);
      }
      for (int k = 0; k < watchPages; ++k) {
        dialog->AddPage(dialog->WatchPage(k));
        dialog->WatchPage(k)->SetSymbolHost(host);
      }
    }
  } catch (...) {
    // What was built is shown.
  }
  EndTargetAccess();
  // A null pointer means the exception came before the dialog existed, so there is nothing to show
  // and *changed stays 0.
  if (!working || !dialog) return S_FALSE;

  HRESULT result = S_FALSE;
  INT_PTR answer = IDCANCEL;
  try {
    answer = dialog->DoModal();
  } catch (...) {
    answer = IDCANCEL;
  }
  if (answer == IDOK) {
    if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
    try {
      // The live setup is updated first and then stored. Workspace storage is optional: without it
      // the edit still applies and the result is S_OK.
      triggers->Setup().CopyFrom(*working);
      CZEBStorageWrapper workspace;
      platform::ComPtr<DIZEBStorage> storage;
      if (m_pBase && SUCCEEDED(m_pBase->GetWorkspaceStorage(&storage)) && storage && workspace.Create(storage.Get()))
        triggers->Setup().Store(workspace, &m_diag);
      result = S_OK;
    } catch (...) {
      result = E_UNEXPECTED;
    }
    EndTargetAccess();
  }
  dialog.reset();
  working.reset();
  if (changed) *changed = result == S_OK ? 1 : 0;
  return result;
}
