// The core target interface's windows: the menu commands of its GUI item list, the setup sheet
// over the working copy of the setup (ITargIntfCompSetupDlg), the device access settings of the
// general page, and the trap settings dialog (IZEBHandleTargetExceptions); the co-processor
// object's GUI frame.
#include <memory>
#include <string>

#include "framework/base/storage/LegacyStorage.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBZanSetup.h"
#include "platform/com/Bstr.h"
#include "targintf/zircel2/ExceptionDlg.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/ZrPvxTargIntf.h"

namespace {

constexpr LONG kZrZanSetupHelpContext = 7600;

}  // namespace

// ---------------------------------------------------------------- the menu commands

HRESULT CoZrCoreTargIntf::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return m_guiItemList.QueryStatus(group, count, commands, text);
}

HRESULT CoZrCoreTargIntf::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  return m_guiItemList.Exec(group, id, option, in, out);
}

// Exceptions from the item list end here and the answer is S_OK either way, so the caller cannot
// learn from it whether the frame was set up.
HRESULT CoZrCoreTargIntf::InitGuiFrame(IUnknown* frame, IUnknown* storage) {
  try {
    m_guiItemList.InitGuiFrameWith(frame, storage);
  } catch (...) {
  }
  return S_OK;
}

// Same contract as InitGuiFrame: a throw while storing is swallowed and the answer stays S_OK.
HRESULT CoZrCoreTargIntf::StoreGuiSettings() {
  try {
    m_guiItemList.StoreSettings();
  } catch (...) {
  }
  return S_OK;
}

// ---------------------------------------------------------------- the setup sheet

HRESULT CoZrCoreTargIntf::CreateSetupDlg(HWND parent) {
  CSetup* live = Setup();
  CInfo* info = Info();
  if (!live || !info || !m_pBase) return E_FAIL;
  try {
    // The items are declared once, while the working copy is still empty; later sheets reuse them
    // and only refresh the values. The master flag is therefore read here at the first declaration
    // only.
    if (m_workingSetup.GetCount() == 0) m_workingSetup.DeclareItems(info->m_isMaster.GetItemValue());
    // The sheet edits this copy, so cancelling it leaves the live setup as it was; ApplySetupDlg
    // copies the values back.
    m_workingSetup.CopyFrom(*live);
    // Comes after the copy, so that marks left by the copying itself do not pass for edits made in
    // the sheet.
    m_workingSetup.ResetChangedMask();
    // Destroys a sheet left from an earlier call first; otherwise the new one would be built while
    // the old one still exists, because the argument of reset is evaluated before the old object
    // goes.
    m_pSetupSheet.reset();
    // The sheet takes the core name, the master flag, the watchdog switch and the clock
    // calculator. The other facts of the core (the port, halt after reset, time measurement,
    // mirror records, slave-core suspension, the memory access filter) have no control on its
    // pages and are not handed to it.
    m_pSetupSheet.reset(::CreateSetupDlg(*this, parent ? CWnd::FromHandle(parent) : nullptr));
    return m_pSetupSheet ? S_OK : E_FAIL;
  } catch (...) {
    m_pSetupSheet.reset();
    return E_FAIL;
  }
}

// Runs the sheet made by CreateSetupDlg once and destroys it, so a second run needs a new
// CreateSetupDlg. An exception counts as a cancel, and every answer but IDOK gives S_FALSE. The
// edited values stay in m_workingSetup for ApplySetupDlg and StoreSetupDlg.
HRESULT CoZrCoreTargIntf::RunSetupDlg(LONG) {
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

// Makes the working copy live. The reconnect flag is only ever cleared here, so the caller must
// set it beforehand if it wants a reconnect by default; a null pointer is allowed.
HRESULT CoZrCoreTargIntf::ApplySetupDlg(LONG* reconnect) {
  CSetup* live = Setup();
  CInfo* info = Info();
  if (!live || !info) return S_OK;
  live->CopyFrom(m_workingSetup);
  if (reconnect && info->m_testModeSupport.GetItemValue()) {
    *reconnect = 0;
    if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Test Mode Support activated --> Reconnect suppressed.");
  }
  // The filter is compared with its present state, so an unchanged setting neither removes nor
  // installs it again. Without ranges there is nothing to filter and it stays as it is.
  if (m_pBase && !m_filter.GetRanges().empty()) {
    const BOOL wanted = live->m_filterMemAcc.GetItemValue();
    if (!wanted && m_filter.IsInstalled()) {
      m_filter.Remove(GetControllingUnknown());
      if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Memory access filter removed");
    } else if (wanted && !m_filter.IsInstalled() && m_filter.Install(GetControllingUnknown())) {
      if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Memory access filter installed");
    }
  }
  // Asked of the live setup after the copy, so the new values decide. If a reconnect is needed,
  // the caller's flag keeps its value; otherwise it is cleared.
  if (live->IsReconnectRequired()) {
    if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
    m_bForceDisconnect = TRUE;
  } else if (reconnect) {
    *reconnect = 0;
  }
  return S_OK;
}

// Saves the working copy, not the live setup, so the result does not depend on ApplySetupDlg
// having run. A missing storage, a failed save and an exception all give S_FALSE, not an error
// code.
HRESULT CoZrCoreTargIntf::StoreSetupDlg(IUnknown* storage) {
  try {
    CZEBStorageWrapper node;
    if (!storage || !node.Create(storage)) return S_FALSE;
    return m_workingSetup.Save(node, &m_diag) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

// ---------------------------------------------------------------- device access settings

BOOL CoZrCoreTargIntf::EditZanSettings(HWND parent) {
  // While the sheet exists the edit goes into the working copy, so that cancelling the sheet
  // discards it too; without a sheet the live setup is changed directly.
  CSetup* setup = m_pSetupSheet ? &m_workingSetup : Setup();
  return setup ? EditZanSettings(*setup, parent) : FALSE;
}

// Hands the settings to the base object's setup interface, lets its dialog edit them there and
// reads them back. The setup is written only after the dialog answered S_OK; a cancel or a base
// without the interface gives FALSE.
BOOL CoZrCoreTargIntf::EditZanSettings(CSetup& setup, HWND parent) {
  platform::ComPtr<ITargIntfZanSetup> zan;
  if (!m_pBase || FAILED(m_pBase->QueryInterface(IID_PPV_ARGS(&zan))) || !zan) return FALSE;
  try {
    const std::string host = setup.m_zanHost.GetItemValue();
    zan->SetZanApiPath(platform::Bstr(setup.m_zanDllPath.GetItemValue()).Get());
    // Empty or the local host in any letter case: no host.
    zan->SetHostName(ZanIsLocalHostName(host) ? nullptr : platform::Bstr(host).Get());
    zan->SetServerPath(platform::Bstr(setup.m_zanSrvPath.GetItemValue()).Get());
    zan->SetTryStartServer(setup.m_zanTryStartSrv.GetItemValue());
    zan->SetStopServerOnExit(setup.m_zanStopSrv.GetItemValue());
    zan->SetRemoveServerLog(setup.m_zanRemoveLogFile.GetItemValue());
    zan->SetServerSelection(setup.m_zanSrvSel.GetItemValue());
    zan->SetPortType(setup.m_zanPortType.GetItemValue());
    zan->SetPortSelection(setup.m_zanPortSel.GetItemValue());
    std::string helpFile;
    ConstructZEBModuleHelpFile(helpFile);
    if (zan->ShowZanSetupDialog(parent, platform::Bstr(helpFile).Get(), kZrZanSetupHelpContext) != S_OK) return FALSE;
    // Takes the string by reference, because the getter in the first argument fills it and it must
    // be read afterwards. Any answer but S_OK, or a null string, is stored as empty.
    auto text = [](HRESULT hr, platform::Bstr& value) {
      return hr == S_OK && value.Get() ? value.Utf8() : std::string();
    };
    platform::Bstr path, name, server;
    setup.m_zanDllPath.SetItemValue(text(zan->GetZanApiPath(&path), path));
    setup.m_zanHost.SetItemValue(text(zan->GetHostName(&name), name));
    setup.m_zanSrvPath.SetItemValue(text(zan->GetServerPath(&server), server));
    setup.m_zanTryStartSrv.SetItemValue(zan->IsTryStartServer() == S_OK);
    setup.m_zanStopSrv.SetItemValue(zan->IsStopServerOnExit() == S_OK);
    setup.m_zanRemoveLogFile.SetItemValue(zan->IsRemoveServerLog() == S_OK);
    // Preset with the present values, so a getter that fails without writing its result leaves the
    // setting unchanged.
    LONG selection = setup.m_zanSrvSel.GetItemValue(), type = setup.m_zanPortType.GetItemValue(),
         port = setup.m_zanPortSel.GetItemValue();
    zan->GetServerSelection(&selection);
    zan->GetPortType(&type);
    zan->GetPortSelection(&port);
    setup.m_zanSrvSel.SetItemValue(selection);
    setup.m_zanPortType.SetItemValue(type);
    setup.m_zanPortSel.SetItemValue(port);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// ---------------------------------------------------------------- the trap settings

HRESULT CoZrCoreTargIntf::ShowTargetExceptionsDialog(HWND parent) {
  if (!m_pBase) return E_UNEXPECTED;
  std::unique_ptr<CExceptionDlg> dialog;
  platform::ComPtr<DIZEBStorage> workspace;
  // Target access is held only while the dialog is prepared and again while the settings are
  // stored, not during DoModal, which lasts as long as the user likes.
  if (m_pBase->BeginTargetAccess() != S_OK) return m_diag.GetLastErrorCode();
  try {
    dialog = std::make_unique<CExceptionDlg>(parent ? CWnd::FromHandle(parent) : nullptr);
    // The first generation's dialog has no caption prefix from the run-time information.
    CInfo* info = Info();
    // The dialog gets a pointer to m_exception itself, which is why the store after IDOK needs no
    // copying back.
    dialog->SetSettings(&m_exception,
                        info && !IsFirstGeneration() ? info->m_fullCoreName.GetItemValue() : std::string());
    if (m_pBase->GetWorkspaceStorage(&workspace) == S_OK && workspace) dialog->SetHistoryStorage(workspace.Get());
  } catch (...) {
    dialog.reset();
  }
  // Reached after an exception too, since the handler above only drops the dialog; every
  // successful BeginTargetAccess needs this counterpart.
  m_pBase->EndTargetAccess();
  if (!dialog) return E_UNEXPECTED;

  INT_PTR answer = IDCANCEL;
  try {
    answer = dialog->DoModal();
  } catch (...) {
    answer = IDCANCEL;
  }
  dialog.reset();
  if (answer != IDOK) return S_FALSE;
  // Without a workspace storage the settings hold in memory only, which still counts as success.
  if (!workspace) return S_OK;
  if (m_pBase->BeginTargetAccess() != S_OK) return m_diag.GetLastErrorCode();
  HRESULT hr = S_OK;
  try {
    CZEBStorageWrapper node;
    if (node.Create(workspace.Get())) m_exception.Store(node);
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetAccess();
  return hr;
}

// ---------------------------------------------------------------- the co-processor object's frame

HRESULT CoZrPVXTargIntf::InitGuiFrame(IUnknown* frame, IUnknown* storage) {
  // As for the core object, a failure of the item list is not passed on to the caller.
  try {
    m_guiItemList.InitGuiFrameWith(frame, storage);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoZrPVXTargIntf::StoreGuiSettings() {
  try {
    m_guiItemList.StoreSettings();
  } catch (...) {
  }
  return S_OK;
}
