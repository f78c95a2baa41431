/*
 * Shows the setup as a property sheet: one page for probe access, clock, chain and debug port, one
 * for connecting and the init script, and a list of run-time facts. The pages share one CSetup by
 * reference and an optional CInfo pointer. Opening an editing page runs DoDataExchange in the load
 * direction, then fills the combo boxes and settles which controls are enabled. Leaving it or
 * pressing OK runs the save direction, which stops at the first bad value. Items are written one
 * after another, so those ahead of a refusal already hold their new values.
 */
#include "targintf/arm/SetupDlg.h"

#include <algorithm>
#include <cstdio>

#include "framework/base/wrappers/InstallPaths.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/JtagConfigDlg.h"
#include "targintf/common/InfoListCtrl.h"

namespace {

// Controls of the general page.
enum : int {
  IDC_GEN_COMMDEV_RADIO = 341,
  IDC_GEN_ZAN_RADIO = 339,
  IDC_GEN_COMMDEV_TEXT = 409,
  IDC_GEN_COMMDEV_SELECT = 410,
  IDC_GEN_ZAN_SETUP = 202,
  IDC_GEN_TRACE_POD = 323,
  IDC_GEN_TARGET_PORT = 203,
  IDC_GEN_RESET_WAIT = 275,
  IDC_GEN_JTAG_CLOCK = 277,
  IDC_GEN_ADAPTIVE = 321,
  IDC_GEN_CHAIN_TEXT = 407,
  IDC_GEN_CHAIN_CHANGE = 408,
  IDC_GEN_USE_QLK = 325,
  IDC_GEN_QLK_MODE = 204,
  IDC_GEN_DP_TYPE = 205,
};

// Controls of the connect page.
enum : int {
  // Control numbers are unique only within a page. 202 is the Zan setup button on the general page
  // but the script edit here, and 204 is the Qlk mode list there but the script result here.
  IDC_CON_OPTION = 327,
  IDC_CON_EXT_RESET = 329,
  IDC_CON_HALT_AFTER_RESET = 328,
  IDC_CON_EXEC_INIT = 295,
  IDC_CON_CHANGE_CLOCK = 223,
  IDC_CON_CLOCK = 277,
  IDC_CON_INVALIDATE_CACHE = 244,
  IDC_CON_SCRIPT = 202,
  IDC_CON_SCRIPT_RESULT = 204,
};

constexpr int IDC_INFO_LIST = 427;
constexpr UINT kGeneralHelp = 9100;
constexpr UINT kConnectHelp = 9200;
constexpr UINT kChainHelp = 9700;
constexpr DWORD kMaxResetWait = 5000;
// Only the starting limit of the general page's clock field; OnClockList replaces it once a clock
// list of the port type is known.
constexpr DWORD kMaxGeneralClock = 200000;
// Stays in force as long as the connect page is open, since that page does not consult a clock
// list.
constexpr DWORD kMaxConnectClock = 50000;

// Call this before the base OnInitDialog: the first load already writes values through the edit
// object, which must be attached to its control by then.
void SetupDlgBoundEdit(MfcExt::CNumericEdit& edit, UINT id, CWnd* page, DWORD high) {
  edit.SubclassDlgItem(id, page);
  edit.SetCheckValueOnChange(FALSE);  // the bounds are checked on store
  edit.SetAllowEmpty(TRUE);
  edit.SetLowBound(0);
  edit.SetHighBound(high);
}

// A box in the third, indeterminate state counts as not checked.
BOOL SetupDlgChecked(const CWnd* page, int id) { return page->IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }

void SetupDlgCheck(CWnd* page, int id, BOOL on) { page->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }

// A control that the page's template does not contain is skipped silently.
void SetupDlgEnable(CWnd* page, int id, BOOL enable) {
  if (HWND control = ::GetDlgItem(page->GetSafeHwnd(), id)) ::EnableWindow(control, enable);
}

// The item data of the selected entry of a combo box; fallback without a selection.
LONG SetupDlgSelectedData(CComboBox& combo, LONG fallback) {
  const int index = combo.GetCurSel();
  // The cast back to LONG restores negative values: -1 is kept as 0xFFFFFFFF by SetupDlgAddEntry
  // and comes out as -1 again.
  return index == CB_ERR ? fallback : static_cast<LONG>(combo.GetItemData(index));
}

// Adds an entry with its value as item data and selects it if it equals the wanted value. If no
// entry matches, the box stays without a selection and the save step uses its fallback.
void SetupDlgAddEntry(CComboBox& combo, const char* text, LONG value, LONG selected) {
  const int index = combo.AddString(text ? text : "");
  if (index < 0) return;
  // AddString returns where the entry landed, which in a sorted box need not be the end. Going
  // through ULONG keeps a negative value from being sign-extended to 64 bits.
  combo.SetItemData(index, static_cast<DWORD_PTR>(static_cast<ULONG>(value)));
  if (value == selected) combo.SetCurSel(index);
}

}  // namespace

// ---------------------------------------------------------------- the page base

CSetupPage::CSetupPage(UINT templateId, CSetup& setup, UINT helpContext)
    : CPropertyPage(templateId), m_setup(setup), m_nHelpContext(helpContext) {
  // Has to be set before the page is created; it enables the sheet's Help button while this page
  // is active.
  m_psp.dwFlags |= PSP_HASHELP;
}

// Help is consumed here even when the help context is 0, as on the information page, so the base
// class does not get to handle it.
BOOL CSetupPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == ID_HELP) {
    if (m_nHelpContext != 0) ModuleHelpFunc(m_nHelpContext, m_hWnd);
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

// Ends a save by throwing, so code after a call may rely on the checked condition. A null message
// refuses without a box. With edit set, the text of the control is selected when it gets the
// focus; otherwise it only gets the focus.
void CSetupPage::Refuse(CDataExchange* dx, const char* message, int control, bool edit) {
  if (message) AfxMessageBox(message, MB_OK | MB_ICONERROR);
  if (edit)
    dx->PrepareEditCtrl(control);
  else
    dx->PrepareCtrl(control);
  dx->Fail();
}

// ---------------------------------------------------------------- the general page

CGeneralPage::CGeneralPage(CSetup& setup) : CSetupPage(IDD_CORTEX_GENERAL_PAGE, setup, kGeneralHelp) {}

// Without run-time information the processor is unknown, so the choices reserved for a particular
// processor are not offered.
LONG CGeneralPage::ProcessorType() const {
  return m_pInfo ? m_pInfo->m_cortexProcessorType.GetItemValue() : ZEBCortexProcUnknown;
}

BOOL CGeneralPage::UsesZan() const { return SetupDlgChecked(this, IDC_GEN_ZAN_RADIO); }

// The text on the page takes precedence; the stored selection is used only when the field is
// empty.
const tagPortTypeStruct* CGeneralPage::DevicePortType() const {
  std::string device;
  GetDlgItemText(IDC_GEN_COMMDEV_TEXT, device);
  if (device.empty()) device = m_setup.m_commDevSel.GetItemValue();
  return m_setup.PortTypeOfConfig(device);
}

void CGeneralPage::Enable(int id, BOOL enable) { SetupDlgEnable(this, id, enable); }

// The order matters. Controls are attached and the device manager is created first, because the
// base call loads the items into them. The lists come after it, since their content depends on the
// radio button the load has checked.
BOOL CGeneralPage::OnInitDialog() {
  SetupDlgBoundEdit(m_resetWait, IDC_GEN_RESET_WAIT, this, kMaxResetWait);
  SetupDlgBoundEdit(m_jtagClock, IDC_GEN_JTAG_CLOCK, this, kMaxGeneralClock);
  m_targetPorts.SubclassDlgItem(IDC_GEN_TARGET_PORT, this);
  m_qlkModes.SubclassDlgItem(IDC_GEN_QLK_MODE, this);
  m_dpTypes.SubclassDlgItem(IDC_GEN_DP_TYPE, this);
  // The manager is optional. Without it the page shows the raw selection string instead of a
  // display name and accepts the device unchecked on save.
  if (!m_bManager) {
    try {
      m_bManager =
          m_commDevManager.CreateAndAdvise("KRV.CommDevManager.4.5", FALSE) && m_commDevManager.Initialize(TRUE);
    } catch (...) {
      m_bManager = FALSE;
    }
    if (!m_bManager) m_commDevManager.Detach();
  }
  CPropertyPage::OnInitDialog();  // loads the items
  ApplyAccessPath();
  const tagPortTypeStruct* device = DevicePortType();
  FillTargetPorts(UsesZan() ? JtagCortexPortZan : device->value, !UsesZan());
  SetDlgItemText(IDC_GEN_CHAIN_TEXT, ChainText().c_str());
  FillQlkModes(FALSE);
  FillDpTypes(FALSE);
  UpdateEnableStates();
  // Only the device access server can be chosen here.
  Enable(IDC_GEN_COMMDEV_RADIO, FALSE);
  // Has to come after ApplyAccessPath, which enables this button on the device path.
  Enable(IDC_GEN_COMMDEV_SELECT, FALSE);
  // Posted rather than shown directly, so that OnInitDialog can return and the dialog can finish
  // opening before the box blocks it.
  if (!m_strMessage.empty()) ::PostMessage(m_hWnd, WM_SHOW_CONNECT_MESSAGE, 0, 0);
  return TRUE;
}

LRESULT CGeneralPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOW_CONNECT_MESSAGE) {
    if (!m_strMessage.empty()) {
      std::string caption;
      GetWindowText(caption);
      // The text is copied and the member cleared before the box opens. The box runs its own
      // message loop, so a second posted message arriving meanwhile finds nothing to show.
      const std::string text = m_strMessage;
      m_strMessage.clear();
      ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
    }
    return 0;
  }
  return CSetupPage::WindowProc(message, wParam, lParam);
}

// The setup keeps the target's position and the total, so the TAPs after it are derived: position
// 1 of 3 TAPs gives 1 before and 3 - 1 - 1 = 1 after.
std::string CGeneralPage::ChainText() const {
  const DWORD taps = m_setup.m_jtagTapNumber.GetItemValue();
  const DWORD all = m_setup.m_jtagNumOfTaps.GetItemValue();
  char text[160];
  std::snprintf(text, sizeof text, "%d TAPs and %d IR Bits before target\r\n%d TAPs and %d IR Bits after target",
                static_cast<int>(taps), static_cast<int>(m_setup.m_jtagNumIrBefore.GetItemValue()),
                static_cast<int>(all - taps - 1), static_cast<int>(m_setup.m_jtagNumIrAfter.GetItemValue()));
  return text;
}

// Follows the access path radio buttons. The Qlk and debug port lists are refilled with the user's
// current choice remembered, so an unsaved choice survives if it is still offered. The target port
// list instead selects the port held in the setup.
void CGeneralPage::ApplyAccessPath() {
  if (UsesZan()) {
    Enable(IDC_GEN_COMMDEV_TEXT, FALSE);
    Enable(IDC_GEN_COMMDEV_SELECT, FALSE);
    Enable(IDC_GEN_ZAN_SETUP, TRUE);
    for (int id : {IDC_GEN_ADAPTIVE, IDC_GEN_TRACE_POD, IDC_GEN_TARGET_PORT, IDC_GEN_DP_TYPE}) Enable(id, FALSE);
    FillTargetPorts(JtagCortexPortZan, FALSE);
  } else {
    Enable(IDC_GEN_COMMDEV_TEXT, TRUE);
    Enable(IDC_GEN_COMMDEV_SELECT, TRUE);
    Enable(IDC_GEN_ZAN_SETUP, FALSE);
    FillTargetPorts(DevicePortType()->value, TRUE);
    UpdateEnableStates();
  }
  FillQlkModes(TRUE);
  FillDpTypes(TRUE);
}

// Takes the limits from the table entry of the device's port type, then from the processor. It is
// also run after a click on the Qlk box, because the mode list is usable only while that box is
// checked.
void CGeneralPage::UpdateEnableStates() {
  if (const tagPortTypeStruct* entry = DevicePortType()) {
    OnClockList(entry->value, entry->clocks);
    Enable(IDC_GEN_ADAPTIVE, entry->adaptivePhase != 0);
    Enable(IDC_GEN_TRACE_POD, entry->tracePod != 0);
    Enable(IDC_GEN_TARGET_PORT, entry->ioPod != 0);
    Enable(IDC_GEN_DP_TYPE, TRUE);
  }
  // This processor is offered only the Vargul debug port, so the JTAG chain controls are locked
  // and the Qlk controls opened instead.
  if (ProcessorType() == ZEBCortexProcZrtam3) {
    Enable(IDC_GEN_USE_QLK, TRUE);
    Enable(IDC_GEN_QLK_MODE, SetupDlgChecked(this, IDC_GEN_USE_QLK));
    Enable(IDC_GEN_CHAIN_TEXT, FALSE);
    Enable(IDC_GEN_CHAIN_CHANGE, FALSE);
  } else {
    Enable(IDC_GEN_USE_QLK, FALSE);
    Enable(IDC_GEN_QLK_MODE, FALSE);
    // No serial wire check box is on this page: the chain controls stay enabled.
    Enable(IDC_GEN_CHAIN_TEXT, TRUE);
    Enable(IDC_GEN_CHAIN_CHANGE, TRUE);
  }
}

// The list ends with a zero. Clocks of 1000, 5000 and 0 set the upper bound to 5000; a null or
// empty list leaves the previous bound in place.
void CGeneralPage::OnClockList(LONG, tagJtagClockList clocks) {
  if (!clocks) return;
  DWORD highest = 0;
  for (const DWORD* clock = clocks; *clock != 0; ++clock) highest = std::max(highest, *clock);
  if (highest != 0) m_jtagClock.SetHighBound(highest);
}

// With ofDevice set, the ports come from the stored device selection and portType is ignored.
// Either way the setup calls OnTargetPort back for the entries.
void CGeneralPage::FillTargetPorts(LONG portType, BOOL ofDevice) {
  m_targetPorts.ResetContent();
  if (ofDevice)
    m_setup.ListTargetPortsOfConfig(m_setup.m_commDevSel.GetItemValue(), *this);
  else
    m_setup.ListTargetPorts(portType, *this);
}

void CGeneralPage::OnTargetPort(const tagTargetPortStruct& entry) {
  SetupDlgAddEntry(m_targetPorts, entry.description, static_cast<LONG>(entry.id),
                   static_cast<LONG>(m_setup.GetCurrentTargetPortId()));
}

// The two-pin mode is listed even without run-time information; other modes need the CInfo to
// confirm them. On the first fill the box is still empty, so 0 is remembered, which makes
// OnQlkMode use the stored mode.
void CGeneralPage::FillQlkModes(BOOL remember) {
  if (remember) m_lQlkSelection = SetupDlgSelectedData(m_qlkModes, 0);
  m_qlkModes.ResetContent();
  for (const tagQlkModeStruct* mode = g_qlkModes; mode->name; ++mode)
    if (mode->value == QlkIo2Pin || (m_pInfo && m_pInfo->IsQlkModeAvailable(mode->value))) OnQlkMode(*mode);
}

// A remembered value of 0 stands for no earlier choice, so the setup decides which entry is
// selected.
void CGeneralPage::OnQlkMode(const tagQlkModeStruct& entry) {
  const LONG selected = m_lQlkSelection != 0 ? m_lQlkSelection : m_setup.m_qlkMode.GetItemValue();
  SetupDlgAddEntry(m_qlkModes, entry.description, entry.value, selected);
}

// Offers only debug ports that both processor and probe can handle. Zrtam3 gets Vargul alone.
// SarnA gets no plain JTAG, but SWD and, if the chip reports it, Xwp, both over a serial wire
// probe. Other processors get JTAG, plus SWD with a serial wire probe. CJtag needs support from
// chip and probe, and is barred for Zrtam3 only.
void CGeneralPage::FillDpTypes(BOOL remember) {
  if (remember) m_lDpSelection = SetupDlgSelectedData(m_dpTypes, 0);
  m_dpTypes.ResetContent();
  const LONG processor = ProcessorType();
  const tagPortTypeStruct* entry = DevicePortType();
  const BOOL serialWire = entry && entry->serialWire;
  const BOOL compactJtag = entry && entry->compactJtag;
  const BOOL hasCJtag = m_pInfo && m_pInfo->m_hasCJtag.GetItemValue();
  const BOOL hasXwp = m_pInfo && m_pInfo->m_hasXwp.GetItemValue();
  for (const tagDpType* type = g_dpTypes; type->name; ++type) {
    BOOL add = FALSE;
    switch (type->value) {
      case JtagCortexDpJtag:
        add = processor != ZEBCortexProcZrtam3 && processor != ZEBCortexProcSarnA;
        break;
      case JtagCortexDpSwd:
        add = processor != ZEBCortexProcZrtam3 && serialWire;
        break;
      case JtagCortexDpVargul:
        add = processor == ZEBCortexProcZrtam3;
        break;
      case JtagCortexDpCJtag:
        add = processor != ZEBCortexProcZrtam3 && hasCJtag && compactJtag;
        break;
      case JtagCortexDpXwp:
        add = processor == ZEBCortexProcSarnA && hasXwp && serialWire;
        break;
    }
    if (add) OnDpType(*type);
  }
}

// As with the Qlk modes, 0 means that nothing was remembered and the stored type is selected.
void CGeneralPage::OnDpType(const tagDpType& entry) {
  const LONG selected = m_lDpSelection != 0 ? m_lDpSelection : m_setup.m_dpType.GetItemValue();
  SetupDlgAddEntry(m_dpTypes, entry.description, entry.value, selected);
}

// Loads the page from the setup or saves it back. The combo boxes are not part of the load; the
// Fill methods select their entries from the setup afterwards.
void CGeneralPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    const BOOL zan = m_setup.m_portType.GetItemValue() == JtagCortexPortZan;
    SetupDlgCheck(this, IDC_GEN_ZAN_RADIO, zan);
    SetupDlgCheck(this, IDC_GEN_COMMDEV_RADIO, !zan);
    const std::string& device = m_setup.m_commDevSel.GetItemValue();
    std::string shown = device;
    // The display name is a convenience: if the manager throws, the raw selection is shown and the
    // page still opens.
    if (m_bManager && !device.empty()) {
      try {
        shown = m_commDevManager.GetDisplayName(device.c_str());
      } catch (...) {
        shown = device;
      }
    }
    SetDlgItemText(IDC_GEN_COMMDEV_TEXT, shown.c_str());
    m_resetWait.SetValue(m_setup.m_resetWaitTime.GetItemValue());
    m_jtagClock.SetValue(m_setup.m_maxJtagClk.GetItemValue());
    SetupDlgCheck(this, IDC_GEN_ADAPTIVE, m_setup.m_adaptiveJtagPhaseShift.GetItemValue());
    SetupDlgCheck(this, IDC_GEN_TRACE_POD, m_setup.m_jtagViaPod.GetItemValue());
    // Both items must agree: a stored Qlk flag is shown as off if the debug port type is not
    // Vargul.
    SetupDlgCheck(this, IDC_GEN_USE_QLK,
                  m_setup.m_useQlk.GetItemValue() && m_setup.m_dpType.GetItemValue() == JtagCortexDpVargul);
    return;
  }
  // 1. The access path. The text shown is the stored selection (the page cannot pick another).
  if (SetupDlgChecked(this, IDC_GEN_COMMDEV_RADIO)) {
    const std::string device = m_setup.m_commDevSel.GetItemValue();
    if (device.empty()) {
      // No device selected means the default port type, which is accepted without asking the
      // manager.
      m_setup.m_portType.SetItemValue(JtagCortexPortDefault);
    } else {
      BOOL accepted = TRUE;
      if (m_bManager) {
        try {
          accepted = m_commDevManager.CheckCommDev(device.c_str());
        } catch (...) {
          accepted = FALSE;
        }
      }
      // Refused without a message box from this page; only the focus moves.
      if (!accepted) Refuse(dx, nullptr, IDC_GEN_COMMDEV_SELECT, false);
      m_setup.m_portType.SetItemValue(JtagCortexPortCommDev);
    }
  } else {
    // The device selection is cleared so that the setup does not name a device while the Zan path
    // is in use.
    m_setup.m_commDevSel.SetItemValue(std::string());
    m_setup.m_portType.SetItemValue(JtagCortexPortZan);
  }
  // 2. The target port.
  const DWORD portId = static_cast<DWORD>(SetupDlgSelectedData(m_targetPorts, 0));
  // An id of 0 means that nothing is selected and is refused like an unknown id. The access path
  // was stored first because the lookup depends on the effective port type.
  const tagTargetPortStruct* port =
      portId != 0 ? m_setup.FindTargetPortById(m_setup.GetEffectivePortType(), portId) : nullptr;
  if (!port) Refuse(dx, "Invalid Target Port Selected !", IDC_GEN_TARGET_PORT, false);
  m_setup.m_targetPort.SetItemValue(port->name);
  m_setup.m_targetPortId.SetItemValue(port->id);
  // 3. and 4. The reset wait time and the clock.
  DWORD value = 0;
  if (!m_resetWait.CheckValue(&value)) Refuse(dx, "Invalid reset wait time selected !", IDC_GEN_RESET_WAIT);
  m_setup.m_resetWaitTime.SetItemValue(value);
  if (!m_jtagClock.CheckValue(&value)) Refuse(dx, "Invalid Jtag Clock selected !", IDC_GEN_JTAG_CLOCK);
  m_setup.m_maxJtagClk.SetItemValue(value);
  // 5. The flags and the lists.
  m_setup.m_adaptiveJtagPhaseShift.SetItemValue(SetupDlgChecked(this, IDC_GEN_ADAPTIVE));
  m_setup.m_jtagViaPod.SetItemValue(SetupDlgChecked(this, IDC_GEN_TRACE_POD));
  // The flag is forced off for other processors, whatever the disabled box shows.
  m_setup.m_useQlk.SetItemValue(ProcessorType() == ZEBCortexProcZrtam3 ? SetupDlgChecked(this, IDC_GEN_USE_QLK)
                                                                       : FALSE);
  // The fallback applies when the list has no selection, for instance when the stored mode is not
  // offered for this chip.
  m_setup.m_qlkMode.SetItemValue(SetupDlgSelectedData(m_qlkModes, QlkIo2Pin));
  m_setup.m_dpType.SetItemValue(SetupDlgSelectedData(m_dpTypes, JtagCortexDpJtag));
  UpdateEnableStates();
}

// Clicks handled here do not reach the base class; everything else, including Help, is passed on.
BOOL CGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_GEN_ZAN_RADIO:
      case IDC_GEN_COMMDEV_RADIO:
        ApplyAccessPath();
        return TRUE;
      case IDC_GEN_ZAN_SETUP:
        if (m_pTargIntf) m_pTargIntf->EditZanServerSettings(m_hWnd);
        return TRUE;
      case IDC_GEN_CHAIN_CHANGE:
        EditChain();
        return TRUE;
      case IDC_GEN_USE_QLK:
        UpdateEnableStates();
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// Edits the TAPs and IR bits around the target. The results go into the setup as soon as the chain
// dialog is confirmed, not when the page is saved.
void CGeneralPage::EditChain() {
  CJtagConfigDlg dialog(this);
  const DWORD taps = m_setup.m_jtagTapNumber.GetItemValue();
  dialog.m_dwTapsBefore = taps;
  dialog.m_dwIrBitsBefore = m_setup.m_jtagNumIrBefore.GetItemValue();
  dialog.m_dwTapsAfter = m_setup.m_jtagNumOfTaps.GetItemValue() - taps - 1;
  dialog.m_dwIrBitsAfter = m_setup.m_jtagNumIrAfter.GetItemValue();
  if (m_pInfo) {
    // The chip's own chain values are only handed to the dialog and are not read back from it.
    const DWORD chipTaps = m_pInfo->m_chipJtagTapNumber.GetItemValue();
    dialog.m_dwIntTapsBefore = chipTaps;
    dialog.m_dwIntIrBitsBefore = m_pInfo->m_chipJtagNumIrBefore.GetItemValue();
    dialog.m_dwIntTapsAfter = m_pInfo->m_chipJtagNumOfTaps.GetItemValue() - chipTaps - 1;
    dialog.m_dwIntIrBitsAfter = m_pInfo->m_chipJtagNumIrAfter.GetItemValue();
  }
  dialog.m_nHelpContext = kChainHelp;
  if (dialog.DoModal() != IDOK) return;
  m_setup.m_jtagTapNumber.SetItemValue(dialog.m_dwTapsBefore);
  m_setup.m_jtagNumIrBefore.SetItemValue(dialog.m_dwIrBitsBefore);
  // The target itself adds one: 2 TAPs before and 1 after give a total of 2 + 1 + 1 = 4, with the
  // target at position 2.
  m_setup.m_jtagNumOfTaps.SetItemValue(dialog.m_dwTapsBefore + dialog.m_dwTapsAfter + 1);
  m_setup.m_jtagNumIrAfter.SetItemValue(dialog.m_dwIrBitsAfter);
  SetDlgItemText(IDC_GEN_CHAIN_TEXT, ChainText().c_str());
}

// ---------------------------------------------------------------- the connect page

CConnectPage::CConnectPage(CSetup& setup) : CSetupPage(IDD_CORTEX_CONNECT_PAGE, setup, kConnectHelp) {}

// The base call puts the script text into its edit, so CheckScript can run only after it. The
// enable states come last, as they read the loaded check boxes.
BOOL CConnectPage::OnInitDialog() {
  SetupDlgBoundEdit(m_jtagClock, IDC_CON_CLOCK, this, kMaxConnectClock);
  m_connOptions.SubclassDlgItem(IDC_CON_OPTION, this);
  CPropertyPage::OnInitDialog();  // loads the items
  m_setup.ListConnOptions(*this);
  if (!CheckScript()) GotoDlgCtrl(GetDlgItem(IDC_CON_SCRIPT));
  UpdateEnableStates();
  return TRUE;
}

// Only the low four bits of the item name the option, so a stored 0x12 selects entry 2.
void CConnectPage::OnConnOption(tagZEBTargConnOption value, const char* description) {
  SetupDlgAddEntry(m_connOptions, description, value, m_setup.m_connOption.GetItemValue() & 0xF);
}

// External reset is ruled out for SarnA, and for Zrtam3 when more than one core is active under a
// multi-core mode. A Zrtam3 with one active core keeps the choice.
void CConnectPage::UpdateEnableStates() {
  const LONG processor = m_pInfo ? m_pInfo->m_cortexProcessorType.GetItemValue() : ZEBCortexProcUnknown;
  const BOOL noExtReset =
      processor == ZEBCortexProcSarnA ||
      (processor == ZEBCortexProcZrtam3 && m_pInfo && m_pInfo->m_numOfActiveCores.GetItemValue() > 1 &&
       m_pInfo->m_multiCoreMode.GetItemValue() != ZEBCortexMcrcNone);
  SetupDlgEnable(this, IDC_CON_EXT_RESET, !noExtReset);
  // Clearing the box as well as disabling it matters, because the save step reads disabled boxes
  // too.
  if (noExtReset) SetupDlgCheck(this, IDC_CON_EXT_RESET, FALSE);
  SetupDlgEnable(this, IDC_CON_CLOCK, SetupDlgChecked(this, IDC_CON_CHANGE_CLOCK));
  const CortexCoreKind kind(m_setup.GetCoreType());
  if (kind.IsM()) {
    SetupDlgEnable(this, IDC_CON_INVALIDATE_CACHE, FALSE);
    SetupDlgCheck(this, IDC_CON_INVALIDATE_CACHE, FALSE);
  }
}

// Checks the text currently in the edit, not the stored script, and shows the resulting message
// below. It runs on opening and again on save, where a failure stops the save.
BOOL CConnectPage::CheckScript() {
  std::string message;
  const BOOL valid = m_setup.m_initScript.CheckEditText(::GetDlgItem(m_hWnd, IDC_CON_SCRIPT), message);
  SetDlgItemText(IDC_CON_SCRIPT_RESULT, message.c_str());
  return valid;
}

void CConnectPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    SetupDlgCheck(this, IDC_CON_EXT_RESET, m_setup.m_useExtReset.GetItemValue());
    SetupDlgCheck(this, IDC_CON_HALT_AFTER_RESET, m_setup.m_haltAfterReset.GetItemValue());
    SetupDlgCheck(this, IDC_CON_EXEC_INIT, m_setup.m_execInitCmds.GetItemValue());
    SetupDlgCheck(this, IDC_CON_INVALIDATE_CACHE, m_setup.m_invalidateCache.GetItemValue());
    m_setup.m_initScript.ShowInEdit(::GetDlgItem(m_hWnd, IDC_CON_SCRIPT));
    const DWORD clock = m_setup.m_changeJtagClk.GetItemValue();
    // 0xFFFFFFFF means that the clock is left alone. The field then shows 0 and the box is
    // unchecked, which writes the same marker back on save.
    const BOOL change = clock != 0xFFFFFFFFu;
    SetupDlgCheck(this, IDC_CON_CHANGE_CLOCK, change);
    m_jtagClock.SetValue(change ? clock : 0);
    return;
  }
  m_setup.m_useExtReset.SetItemValue(SetupDlgChecked(this, IDC_CON_EXT_RESET));
  // The save writes just the four option bits; without a selection the option becomes 0.
  m_setup.m_connOption.SetItemValue(SetupDlgSelectedData(m_connOptions, 0) & 0xF);
  m_setup.m_execInitCmds.SetItemValue(SetupDlgChecked(this, IDC_CON_EXEC_INIT));
  if (!CheckScript()) {
    // The faulty line is selected already: the focus goes to the edit without selecting all.
    dx->PrepareCtrl(IDC_CON_SCRIPT);
    dx->Fail();
  }
  // The number is validated only while the box is checked, so a leftover entry in the disabled
  // field cannot block the save.
  if (SetupDlgChecked(this, IDC_CON_CHANGE_CLOCK)) {
    DWORD value = 0;
    if (!m_jtagClock.CheckValue(&value)) Refuse(dx, "Invalid Jtag Clock selected !", IDC_CON_CLOCK);
    m_setup.m_changeJtagClk.SetItemValue(value);
  } else {
    m_setup.m_changeJtagClk.SetItemValue(0xFFFFFFFFu);
  }
  m_setup.m_haltAfterReset.SetItemValue(SetupDlgChecked(this, IDC_CON_HALT_AFTER_RESET));
  m_setup.m_invalidateCache.SetItemValue(SetupDlgChecked(this, IDC_CON_INVALIDATE_CACHE));
}

// The clock field is usable only while its box is checked, so a click has to refresh the enable
// states at once.
BOOL CConnectPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_CON_CHANGE_CLOCK && HIWORD(wParam) == BN_CLICKED) {
    UpdateEnableStates();
    return TRUE;
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the information list page

CInfoPage2::CInfoPage2(CSetup& setup) : CSetupPage(IDD_CORTEX_INFO_PAGE, setup, 0) {}

// The list is a snapshot taken when the page is first opened; later changes to the CInfo do not
// appear. Without a CInfo it stays empty.
BOOL CInfoPage2::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_INFO_LIST, this);
  InitInfoListCtrl(m_list);
  if (m_pInfo)
    for (UINT i = 0; i < m_pInfo->GetCount(); ++i)
      if (CSetupItemBase* item = m_pInfo->GetItem(i)) AddInfoListItem(m_list, static_cast<int>(i), *item);
  return TRUE;
}

// ---------------------------------------------------------------- the sheet

CSetupDlg::CSetupDlg(CSetup& setup, CWnd* parent, BOOL showHiddenPages, BOOL master, BOOL editableSlave, UINT firstPage)
    : CPropertySheet(IDS_CORTEX_SETUP_CAPTION, parent, firstPage),
      m_setup(setup),
      m_bMaster(master),
      m_bEditableSlave(editableSlave),
      m_generalPage(setup),
      m_connectPage(setup),
      m_infoPage(setup) {
  // The sheet shows a Help button and no Apply button, so edits are confirmed with OK.
  m_psh.dwFlags |= PSH_HASHELP | PSH_NOAPPLYNOW;
  // A slave that may not be edited gets neither editing page. The first page index counts added
  // pages only, so for such a slave index 0 is the information page. The pages are members and
  // live exactly as long as the sheet.
  if (master || editableSlave) {
    AddPage(&m_generalPage);
    AddPage(&m_connectPage);
  }
  if (showHiddenPages) AddPage(&m_infoPage);
}

CSetupDlg::~CSetupDlg() = default;

// Call this before the sheet is shown, since the pages read the pointer while they open. The
// pointer is kept as it is, so the CInfo must outlive the dialog; null is allowed.
void CSetupDlg::SetInfo(CInfo* info) {
  m_generalPage.m_pInfo = info;
  m_connectPage.m_pInfo = info;
  m_infoPage.m_pInfo = info;
}

// Puts the given text in front of the caption from the resources; an empty text leaves the caption
// unchanged.
BOOL CSetupDlg::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (!m_strCaptionText.empty()) {
    std::string caption;
    GetWindowText(caption);
    // The master flag wins over the editable one. With the text "Core0" a master reads "Core0
    // (Master) - " plus the caption, while an editable slave gets no role mark.
    const char* format = m_bMaster ? "%s (Master) - %s" : (m_bEditableSlave ? "%s - %s" : "%s (Slave) - %s");
    char title[512];
    // Titles longer than 511 characters are cut off, not overrun.
    std::snprintf(title, sizeof title, format, m_strCaptionText.c_str(), caption.c_str());
    SetWindowText(title);
  }
  return result;
}
