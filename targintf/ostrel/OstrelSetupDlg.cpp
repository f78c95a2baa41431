/*
 * Runs the setup property sheet of the target interface and the separate device access dialog,
 * both editing one CSetup held by reference. Every dialog moves its values in DoDataExchange:
 * loading copies the setup into the controls, saving checks the controls and writes them back item
 * by item, and a bad value ends the save through Fail. Lists are filled by calling a List method
 * of the setup, which reports entries to the page's On... callbacks; these add the entry and
 * select the stored one. The general page picks the port, on which clocks and target ports depend,
 * so the connect page rebuilds its lists when activated. SetFennic has to be called before the
 * sheet is shown, since it decides which controls the connect page loads.
 */
#include "targintf/ostrel/OstrelSetupDlg.h"

#include <strings.h>

#include <cstdio>

#include "framework/base/wrappers/InstallPaths.h"
#include "targintf/common/InfoListCtrl.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"

namespace OstrelV2 {

namespace {

// Controls of the connect page.
enum : int {
  // Control numbers are unique within one dialog template only. 223 is the change clock box here
  // but the QLK mode list on the general page, and 336 is the clock edit here but the device text
  // there, so a constant must not be used with another page.
  IDC_CON_JTAG_CLOCK = 222,
  IDC_CON_CHANGE_CLOCK = 223,
  IDC_CON_SCRIPT = 272,
  IDC_CON_SCRIPT_STATUS = 273,
  IDC_CON_EXEC_INIT = 295,
  IDC_CON_OPTION = 322,
  IDC_CON_RESET_MODE = 323,
  IDC_CON_SET_PLL = 325,
  IDC_CON_PLLCON = 326,
  IDC_CON_CALC = 327,
  IDC_CON_SET_CLOCK = 335,
  IDC_CON_CLOCK = 336,
};

// Controls of the general page.
enum : int {
  IDC_GEN_DEFAULT_RADIO = 338,
  IDC_GEN_COMMDEV_RADIO = 341,
  IDC_GEN_ZAN_RADIO = 339,
  IDC_GEN_COMMDEV_TEXT = 336,
  IDC_GEN_SELECT = 340,
  IDC_GEN_TARGET_PORT = 203,
  IDC_GEN_ZAN_SETUP = 202,
  IDC_GEN_RESET_WAIT = 275,
  IDC_GEN_JTAG_CLOCK = 222,
  IDC_GEN_JTAG_CLOCK_LABEL = 224,
  IDC_GEN_SCAN_JTAG = 312,
  IDC_GEN_USE_QLK = 313,
  IDC_GEN_QLK_MODE = 223,
  IDC_GEN_STUB_START = 211,
  IDC_GEN_STUB_DEFAULT = 234,
};

// Controls of the device access setup dialog.
enum : int {
  IDC_ZAN_API_PATH = 320,
  IDC_ZAN_API_BROWSE = 287,
  IDC_ZAN_USE_REMOTE = 234,
  IDC_ZAN_HOST = 256,
  IDC_ZAN_TRY_START = 262,
  IDC_ZAN_LOMA = 335,
  IDC_ZAN_USB_CHIP = 331,
  IDC_ZAN_USB_BOX = 332,
  IDC_ZAN_OTHER = 333,
  IDC_ZAN_SERVER_PATH = 321,
  IDC_ZAN_SERVER_BROWSE = 288,
  IDC_ZAN_STOP = 263,
  IDC_ZAN_REMOVE_LOG = 264,
  IDC_ZAN_HELP = 210,
};

constexpr int IDC_INFO_LIST = 216;
constexpr UINT kGeneralHelp = 6100, kConnectHelp = 6200, kInfoHelp = 6500, kZanHelp = 6600;
// Marks "leave the JTAG clock as it is" in m_changeJtagClk; it is stored when the change box is
// off and tested before a clock is selected.
constexpr DWORD kNoClock = 0xFFFFFFFFu;
// Both limits are allowed values: 10000 and 80000 pass, 9999 and 80001 are refused.
constexpr DWORD kMinResetClock = 10000, kMaxResetClock = 80000;
// The position in this table is the radio number used by PathOfRadio and RadioOfPath, so the order
// must match their cases; position 3 is the free path.
const int kZanRadios[] = {IDC_ZAN_LOMA, IDC_ZAN_USB_CHIP, IDC_ZAN_USB_BOX, IDC_ZAN_OTHER};

// These helpers take a plain CWnd because the property pages and CZanSetupDlg share them, and that
// dialog does not derive from CSetupPage.
BOOL OstrelDlgChecked(const CWnd* wnd, int id) { return wnd->IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }
void OstrelDlgCheck(CWnd* wnd, int id, BOOL on) { wnd->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
// An identifier without a control in the window is ignored.
void OstrelDlgEnable(CWnd* wnd, int id, BOOL enable) {
  if (HWND control = ::GetDlgItem(wnd->GetSafeHwnd(), id)) ::EnableWindow(control, enable);
}
// A control that does not exist counts as disabled.
BOOL OstrelDlgIsEnabled(CWnd* wnd, int id) {
  HWND control = ::GetDlgItem(wnd->GetSafeHwnd(), id);
  return control && ::IsWindowEnabled(control);
}

// The item data of the selected entry; fallback without a selection.
DWORD OstrelDlgSelectedData(CComboBox& combo, DWORD fallback) {
  // CB_ERR covers both an empty list and a list with nothing selected, so callers choose a
  // fallback that makes sense for an empty list too.
  const int index = combo.GetCurSel();
  return index == CB_ERR ? fallback : static_cast<DWORD>(combo.GetItemData(index));
}

// Returns the position of the new entry, or a negative value when the combo box refuses it.
// Callbacks test this before selecting, since the position is also what SetCurSel needs.
int OstrelDlgAdd(CComboBox& combo, const char* text, DWORD value) {
  const int index = combo.AddString(text ? text : "");
  if (index >= 0) combo.SetItemData(index, static_cast<DWORD_PTR>(value));
  return index;
}

// Selects the first entry whose data equals the value. Without a match the current selection
// stays, which FillJtagClocks of the connect page uses to keep the choice already made by its
// callback.
void OstrelDlgSelectData(CComboBox& combo, DWORD value) {
  for (int i = 0; i < combo.GetCount(); ++i)
    if (static_cast<DWORD>(combo.GetItemData(i)) == value) {
      combo.SetCurSel(i);
      return;
    }
}

// Attaches the numeric edit to its control and sets its rules. A high bound of 0 means that no
// bounds are set: the connect page passes 0 for both its edits and tests the clock range itself on
// saving.
void OstrelDlgBoundEdit(MfcExt::CNumericEdit& edit, UINT id, CWnd* page, tagNumType type, DWORD high) {
  edit.SetNumType(type, FALSE);
  edit.SubclassDlgItem(id, page);
  edit.SetCheckValueOnChange(FALSE);
  edit.SetAllowEmpty(TRUE);
  if (high) {
    edit.SetLowBound(0);
    edit.SetHighBound(high);
  }
}

}  // namespace

// ---------------------------------------------------------------- the page base

CSetupPage::CSetupPage(UINT templateId, CSetup& setup, CInfo* info, UINT helpContext)
    : CPropertyPage(templateId), m_setup(setup), m_pInfo(info), m_nHelpContext(helpContext) {
  // The Help button needs this flag on the page as well as PSH_HASHELP on the sheet, which
  // CSetupDlg sets.
  m_psp.dwFlags |= PSP_HASHELP;
}

// The sheet's Help button reaches the active page as the command ID_HELP, so each page opens the
// help context it was constructed with. Derived pages must pass commands they don't handle on to
// this method.
BOOL CSetupPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == ID_HELP) {
    ModuleHelpFunc(m_nHelpContext, m_hWnd);
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

// Ends a save: shows the message unless it is 0, names the control that gets the focus and calls
// Fail. Fail throws in MFC, so nothing after a Refuse call runs and callers need no return. Pass
// edit as false for a combo box or button, because PrepareEditCtrl is meant for edits whose text
// is to be selected. Items saved ahead of the refusal are already in the setup.
void CSetupPage::Refuse(CDataExchange* dx, UINT message, int control, bool edit) {
  if (message) AfxMessageBox(message, MB_OK | MB_ICONERROR);
  if (edit)
    dx->PrepareEditCtrl(control);
  else
    dx->PrepareCtrl(control);
  dx->Fail();
}

BOOL CSetupPage::Checked(int id) const { return OstrelDlgChecked(this, id); }
void CSetupPage::Check(int id, BOOL on) { OstrelDlgCheck(this, id, on); }
void CSetupPage::Enable(int id, BOOL enable) { OstrelDlgEnable(this, id, enable); }

// ---------------------------------------------------------------- the connect page

CConnectPage::CConnectPage(CSetup& setup, CInfo* info) : CSetupPage(IDD_OV2_CONNECT_PAGE, setup, info, kConnectHelp) {}

BOOL CConnectPage::OnInitDialog() {
  // The controls are attached before the base call, because that call runs DoDataExchange, which
  // already writes to the two numeric edits.
  m_pllCon.SetNumDeco(MfcExt::NumDecoPrefix, FALSE);
  OstrelDlgBoundEdit(m_pllCon, IDC_CON_PLLCON, this, NumTypeHexadecimal, 0);
  OstrelDlgBoundEdit(m_clock, IDC_CON_CLOCK, this, NumTypeDecimal, 0);
  m_jtagClocks.SubclassDlgItem(IDC_CON_JTAG_CLOCK, this);
  m_connOptions.SubclassDlgItem(IDC_CON_OPTION, this);
  m_resetModes.SubclassDlgItem(IDC_CON_RESET_MODE, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  FillJtagClocks();
  FillConnOptions();
  // Reads the check boxes, so it must follow the load in the base call.
  UpdateClockControls();
  FillResetModes();
  if (!CheckInitCommands()) GotoDlgCtrl(GetDlgItem(IDC_CON_SCRIPT));
  return TRUE;
}

BOOL CConnectPage::OnSetActive() {
  const BOOL active = CPropertyPage::OnSetActive();
  // The port may have changed on the general page since the last visit, and the clock list depends
  // on it. Without an attached combo box there is nothing to refill yet. Reset modes are not
  // rebuilt here.
  if (m_jtagClocks.GetSafeHwnd()) {
    FillJtagClocks();
    FillConnOptions();
    UpdateClockControls();
  }
  return active;
}

void CConnectPage::FillJtagClocks() {
  // Read before ResetContent, which drops the selection. OnJtagClock compares the clocks it
  // receives with this value while the list is being filled.
  m_dwPreferredClock = OstrelDlgSelectedData(m_jtagClocks, m_setup.m_changeJtagClk.GetItemValue());
  m_jtagClocks.ResetContent();
  m_setup.ListJtagClocks(m_setup.m_portType.GetItemValue(), m_setup.m_commDevSel.GetItemValue().c_str(), *this);
  const DWORD change = m_setup.m_changeJtagClk.GetItemValue();
  // An empty list means the port offers no clock choice, so the box is cleared and greyed out, and
  // the next save stores kNoClock.
  if (m_jtagClocks.GetCount() > 0) {
    Enable(IDC_CON_JTAG_CLOCK, TRUE);
    Enable(IDC_CON_CHANGE_CLOCK, TRUE);
    if (change == kNoClock) {
      Check(IDC_CON_CHANGE_CLOCK, FALSE);
      Enable(IDC_CON_JTAG_CLOCK, FALSE);
    } else {
      Check(IDC_CON_CHANGE_CLOCK, TRUE);
      // An exact match replaces the choice made by OnJtagClock; if the port does not offer the
      // stored clock, the nearest lower choice stays.
      OstrelDlgSelectData(m_jtagClocks, change);
    }
  } else {
    Enable(IDC_CON_JTAG_CLOCK, FALSE);
    Check(IDC_CON_CHANGE_CLOCK, FALSE);
    Enable(IDC_CON_CHANGE_CLOCK, FALSE);
  }
}

void CConnectPage::OnJtagClock(DWORD kHz, const char* text) {
  const int index = OstrelDlgAdd(m_jtagClocks, text, kHz);
  if (index < 0) return;
  // Selects the first entry for a start, then moves on with each clock not above the preferred
  // one, provided a clock change is set at all. With kNoClock stored the selection remains on the
  // first entry.
  if ((m_setup.m_changeJtagClk.GetItemValue() != kNoClock && kHz <= m_dwPreferredClock) || index == 0)
    m_jtagClocks.SetCurSel(index);
}

void CConnectPage::FillConnOptions() {
  m_connOptions.ResetContent();
  m_setup.ListConnOptions(*this);
}

void CConnectPage::OnConnOption(LONG value, const char* description) {
  const int index = OstrelDlgAdd(m_connOptions, description, static_cast<DWORD>(value));
  // Only the low four bits of the stored value name the option, so a stored 0x12 selects the entry
  // with value 2. Saving applies the same mask.
  if (index >= 0 && value == (m_setup.m_connOption.GetItemValue() & 0xF)) m_connOptions.SetCurSel(index);
}

// Without Fennic the list stays empty and disabled, and saving then stores mode 0 through the
// fallback of OstrelDlgSelectedData.
void CConnectPage::FillResetModes() {
  m_resetModes.ResetContent();
  Enable(IDC_CON_RESET_MODE, m_bFennic);
  if (m_bFennic) m_setup.ListResetModes(*this);
}

void CConnectPage::OnResetMode(LONG value, const char* description) {
  const int index = OstrelDlgAdd(m_resetModes, description, static_cast<DWORD>(value));
  if (index >= 0 && value == m_setup.m_resetMode.GetItemValue()) m_resetModes.SetCurSel(index);
}

// Fennic targets take a clock on reset, the others a PLLCON value; the controls of the other kind
// are greyed out. Each edit follows its own check box, and the calculator also needs a valid
// m_pllCalc.
void CConnectPage::UpdateClockControls() {
  if (m_bFennic) {
    Enable(IDC_CON_SET_PLL, FALSE);
    Enable(IDC_CON_PLLCON, FALSE);
    Enable(IDC_CON_CALC, FALSE);
    Enable(IDC_CON_SET_CLOCK, TRUE);
    Enable(IDC_CON_CLOCK, Checked(IDC_CON_SET_CLOCK));
  } else {
    Enable(IDC_CON_SET_CLOCK, FALSE);
    Enable(IDC_CON_CLOCK, FALSE);
    Enable(IDC_CON_SET_PLL, TRUE);
    const BOOL pll = Checked(IDC_CON_SET_PLL);
    Enable(IDC_CON_PLLCON, pll);
    Enable(IDC_CON_CALC, pll && m_pllCalc.IsValid());
  }
}

// Checks the script in the edit and shows the resulting status text in either case. It is called
// on opening, to report a faulty stored script at once, and on saving, where a failure stops the
// save.
BOOL CConnectPage::CheckInitCommands() {
  std::string status;
  const BOOL valid = m_setup.m_initScript.CheckEditText(::GetDlgItem(m_hWnd, IDC_CON_SCRIPT), status);
  SetDlgItemText(IDC_CON_SCRIPT_STATUS, status.c_str());
  return valid;
}

void CConnectPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    m_setup.m_initScript.ShowInEdit(::GetDlgItem(m_hWnd, IDC_CON_SCRIPT));
    if (m_bFennic) {
      // 0 stands for "do not set on reset": the box is then off and the edit is left alone, so no
      // 0 appears in it.
      const DWORD clock = m_setup.m_setClockOnReset.GetItemValue();
      Check(IDC_CON_SET_CLOCK, clock != 0);
      if (clock != 0) m_clock.SetValue(clock);
    } else {
      const DWORD pll = m_setup.m_setPllOnReset.GetItemValue();
      Check(IDC_CON_SET_PLL, pll != 0);
      if (pll != 0) m_pllCon.SetValue(pll);
    }
    Check(IDC_CON_EXEC_INIT, m_setup.m_execInitCmds.GetItemValue());
    return;
  }
  // An empty list yields option 0.
  m_setup.m_connOption.SetItemValue(static_cast<tagZEBTargConnOption>(OstrelDlgSelectedData(m_connOptions, 0) & 0xF));
  // Only the value that belongs to this kind of target is written; the other one keeps what the
  // setup held.
  if (m_bFennic) {
    if (Checked(IDC_CON_SET_CLOCK)) {
      DWORD clock = 0;
      if (!m_clock.CheckValue(&clock) || clock < kMinResetClock || clock > kMaxResetClock)
        Refuse(dx, IDS_OV2_BAD_CLOCK, IDC_CON_CLOCK);
      m_setup.m_setClockOnReset.SetItemValue(clock);
    } else {
      m_setup.m_setClockOnReset.SetItemValue(0);
    }
  } else {
    DWORD pll = 0;
    if (Checked(IDC_CON_SET_PLL)) m_pllCon.CheckValue(&pll);
    m_setup.m_setPllOnReset.SetItemValue(pll);
  }
  m_setup.m_execInitCmds.SetItemValue(Checked(IDC_CON_EXEC_INIT));
  if (!CheckInitCommands()) {
    // The faulty line is selected: the focus goes to the edit without selecting all of it.
    dx->PrepareCtrl(IDC_CON_SCRIPT);
    dx->Fail();
  }
  // kNoClock is stored when the box is off and also when the box is on but nothing is selected.
  m_setup.m_changeJtagClk.SetItemValue(Checked(IDC_CON_CHANGE_CLOCK) ? OstrelDlgSelectedData(m_jtagClocks, kNoClock)
                                                                     : kNoClock);
  m_setup.m_resetMode.SetItemValue(static_cast<tagResetMode>(OstrelDlgSelectedData(m_resetModes, 0)));
}

// Hands the PLLCON value from the edit to the calculator as register 0 and takes the result back
// after the dialog is confirmed. Cancel, or an exception from the calculator, leaves the edit as
// it was.
void CConnectPage::Calc() {
  if (!m_pllCalc.IsValid()) return;
  try {
    m_pllCalc.SetRegisterValue(LONG{0}, m_pllCon.GetValue());
    if (!m_pllCalc.ShowDialog(m_hWnd)) return;
    DWORD value = 0;
    if (m_pllCalc.GetValue(LONG{0}, value)) m_pllCon.SetValue(value);
  } catch (...) {
  }
}

BOOL CConnectPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_CON_CHANGE_CLOCK:
        Enable(IDC_CON_JTAG_CLOCK, Checked(IDC_CON_CHANGE_CLOCK));
        return TRUE;
      case IDC_CON_SET_PLL:
      case IDC_CON_SET_CLOCK:
        // Both boxes may share this call, because UpdateClockControls looks at the one that
        // belongs to the kind of target.
        UpdateClockControls();
        return TRUE;
      case IDC_CON_CALC:
        Calc();
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the general page

CGeneralPage::CGeneralPage(CSetup& setup, CInfo* info) : CSetupPage(IDD_OV2_GENERAL_PAGE, setup, info, kGeneralHelp) {}

CGeneralPage::~CGeneralPage() { ReleaseManager(); }

// A manager supplied from outside is attached without being owned: m_bManagerOwned stays FALSE, so
// its events are never unadvised here. Passing null leaves the page without one, and OnInitDialog
// then creates its own.
void CGeneralPage::SetCommDevManager(IDispatch* manager) {
  ReleaseManager();
  if (manager) m_commDevManager.Attach(manager);
}

void CGeneralPage::ReleaseManager() {
  // Events are advised only for a manager the page created itself, and they have to be unadvised
  // while the object is still attached.
  if (m_bManagerOwned) m_commDevManager.UnadviseEvents();
  m_commDevManager.Detach();
  m_bManagerOwned = FALSE;
}

BOOL CGeneralPage::OnInitDialog() {
  OstrelDlgBoundEdit(m_resetWait, IDC_GEN_RESET_WAIT, this, NumTypeDecimal, 5000);
  OstrelDlgBoundEdit(m_stubStart, IDC_GEN_STUB_START, this, NumTypeHexadecimal, 0xFFFFF0);
  m_jtagClocks.SubclassDlgItem(IDC_GEN_JTAG_CLOCK, this);
  m_targetPorts.SubclassDlgItem(IDC_GEN_TARGET_PORT, this);
  m_qlkModes.SubclassDlgItem(IDC_GEN_QLK_MODE, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  // A manager supplied through SetCommDevManager is used as it is. If creating one fails or
  // throws, the page works without: DoDataExchange then shows the stored device selection as text
  // and skips the device check.
  if (!m_commDevManager.IsValid()) {
    try {
      m_bManagerOwned =
          m_commDevManager.CreateAndAdvise("KRV.CommDevManager.4.5", TRUE) && m_commDevManager.Initialize(TRUE);
    } catch (...) {
      m_bManagerOwned = FALSE;
    }
    if (!m_bManagerOwned) ReleaseManager();
  }
  // Must come before the three lines that disable controls, because it enables the select button
  // again for a device port.
  ApplyPortRule(m_setup.m_portType.GetItemValue());
  // Only the device access server can be chosen in this target interface.
  Enable(IDC_GEN_DEFAULT_RADIO, FALSE);
  Enable(IDC_GEN_COMMDEV_RADIO, FALSE);
  Enable(IDC_GEN_SELECT, FALSE);
  // Posted rather than shown directly, so the message box opens after the initialisation of the
  // dialog has finished.
  if (!m_strMessage.empty()) ::PostMessage(m_hWnd, WM_SHOW_MESSAGE, 0, 0);
  return TRUE;
}

LRESULT CGeneralPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOW_MESSAGE) {
    if (!m_strMessage.empty()) {
      std::string caption;
      GetWindowText(caption);
      const std::string text = m_strMessage;
      ::MessageBox(m_hWnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
      // Cleared once shown, so that a further WM_SHOW_MESSAGE without a new text does nothing.
      m_strMessage.clear();
    }
    return 0;
  }
  // The page object can outlive its window. A manager created in OnInitDialog goes with the window
  // and is created afresh next time; a supplied one stays attached.
  if (message == WM_DESTROY && m_bManagerOwned) ReleaseManager();
  return CSetupPage::WindowProc(message, wParam, lParam);
}

// Anything but the default and ZAN buttons counts as a device port, including the case that no
// button is checked.
LONG CGeneralPage::CheckedPortType() const {
  if (Checked(IDC_GEN_DEFAULT_RADIO)) return OstrelPortDefault;
  if (Checked(IDC_GEN_ZAN_RADIO)) return OstrelPortZan;
  return OstrelPortCommDev;
}

// Adapts controls and lists to a port type that need not be saved yet, which is why the type comes
// as an argument and not from the setup. The device name goes to the lists only for a device port.
// It runs on opening and on each click on a port button.
void CGeneralPage::ApplyPortRule(LONG portType) {
  const BOOL device = portType == OstrelPortCommDev;
  const BOOL zan = portType == OstrelPortZan;
  Enable(IDC_GEN_COMMDEV_TEXT, device);
  Enable(IDC_GEN_SELECT, device);
  Enable(IDC_GEN_ZAN_SETUP, zan);
  Enable(IDC_GEN_SCAN_JTAG, !zan);
  Enable(IDC_GEN_USE_QLK, !zan);
  const std::string name = device ? m_strCommDev : std::string();
  FillJtagClocks(portType, name.c_str());
  FillTargetPorts(name.c_str());
  FillQlkModes();
}

void CGeneralPage::FillJtagClocks(LONG portType, const char* commDev) {
  // Taken before the list is emptied, so a choice the user has not saved yet survives a change of
  // port; the stored maximum is used when nothing is selected.
  m_dwPreferredClock = OstrelDlgSelectedData(m_jtagClocks, m_setup.m_maxJtagClk.GetItemValue());
  m_jtagClocks.ResetContent();
  m_setup.ListJtagClocks(portType, commDev, *this);
  const BOOL any = m_jtagClocks.GetCount() > 0;
  Enable(IDC_GEN_JTAG_CLOCK, any);
  Enable(IDC_GEN_JTAG_CLOCK_LABEL, any);
}

void CGeneralPage::OnJtagClock(DWORD kHz, const char* text) {
  const int index = OstrelDlgAdd(m_jtagClocks, text, kHz);
  // Leaves the highest clock not above the preferred one selected, provided the clocks arrive in
  // ascending order. With 100, 500 and 1000 and a preference of 600, 100 is selected as the first
  // entry, then 500, and 1000 is passed over. If all are above the preference, the first entry
  // stays.
  if (index >= 0 && (kHz <= m_dwPreferredClock || index == 0)) m_jtagClocks.SetCurSel(index);
}

void CGeneralPage::FillTargetPorts(const char* commDev) {
  m_targetPorts.ResetContent();
  m_setup.ListTargetPorts(commDev, *this);
  // The stored port may not exist for this selection; the first entry then takes its place. A list
  // with a single entry is shown but greyed out, as there is nothing to choose.
  if (m_targetPorts.GetCurSel() == CB_ERR && m_targetPorts.GetCount() > 0) m_targetPorts.SetCurSel(0);
  Enable(IDC_GEN_TARGET_PORT, m_targetPorts.GetCount() > 1);
}

void CGeneralPage::OnTargetPort(const tagTargetPortStruct& port) {
  // The description is optional, so the name serves as text when it is null. The identifier
  // travels as item data and is what saving reads back.
  const int index = OstrelDlgAdd(m_targetPorts, port.description ? port.description : port.name, port.id);
  if (index >= 0 && port.id == m_setup.m_targetPortId.GetItemValue()) m_targetPorts.SetCurSel(index);
}

void CGeneralPage::FillQlkModes() {
  m_qlkModes.ResetContent();
  // The list stays empty without target information or without QLK; saving then falls back to
  // QlkIo2Pin.
  if (m_pInfo && m_pInfo->m_hasQlk.GetItemValue()) m_setup.ListQlkModes(*this);
}

void CGeneralPage::OnQlkMode(LONG value, const char* description) {
  // Modes the target does not support are left out, so a stored unsupported mode ends up with no
  // selection.
  if (!m_pInfo || !m_pInfo->IsQlkModeSupported(value)) return;
  const int index = OstrelDlgAdd(m_qlkModes, description, static_cast<DWORD>(value));
  if (index >= 0 && value == m_setup.m_qlkMode.GetItemValue()) m_qlkModes.SetCurSel(index);
}

void CGeneralPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    // Keeps the device selection itself, since the text control may show a display name instead.
    // Saving uses this member and never reads the text back.
    m_strCommDev = m_setup.m_commDevSel.GetItemValue();
    const LONG type = m_setup.m_portType.GetItemValue();
    Check(IDC_GEN_DEFAULT_RADIO, type == OstrelPortDefault);
    Check(IDC_GEN_ZAN_RADIO, type == OstrelPortZan);
    // A type that is neither default nor ZAN is shown as a device port, matching CheckedPortType.
    Check(IDC_GEN_COMMDEV_RADIO, type != OstrelPortDefault && type != OstrelPortZan);
    std::string shown = m_strCommDev;
    if (m_commDevManager.IsValid() && !m_strCommDev.empty()) {
      try {
        shown = m_commDevManager.GetDisplayName(m_strCommDev.c_str());
      } catch (...) {
        shown = m_strCommDev;
      }
    }
    SetDlgItemText(IDC_GEN_COMMDEV_TEXT, shown.c_str());
    m_resetWait.SetValue(m_setup.m_resetWaitTime.GetItemValue());
    Check(IDC_GEN_SCAN_JTAG, m_setup.m_scanJtag.GetItemValue());
    Check(IDC_GEN_USE_QLK, m_setup.m_useQlk.GetItemValue());
    Enable(IDC_GEN_QLK_MODE, m_setup.m_useQlk.GetItemValue());
    Enable(IDC_GEN_STUB_START, TRUE);
    m_stubStart.SetValue(m_setup.m_monExtStubStart.GetItemValue());
    Enable(IDC_GEN_STUB_DEFAULT, TRUE);
    return;
  }
  // 1. The port.
  if (Checked(IDC_GEN_ZAN_RADIO)) {
    m_setup.SetPortTypeValue(OstrelPortZan);
    m_setup.SetCommDevSel("");
  } else if (Checked(IDC_GEN_COMMDEV_RADIO) && !m_strCommDev.empty()) {
    BOOL usable = TRUE;
    if (m_commDevManager.IsValid()) {
      try {
        usable = m_commDevManager.CheckCommDev(m_strCommDev.c_str());
      } catch (...) {
        usable = FALSE;
      }
    }
    // An exception from the manager counts as unusable too. Message 0 means that no box is shown
    // here, and the focus goes to a button, hence edit is false.
    if (!usable) Refuse(dx, 0, IDC_GEN_SELECT, false);
    m_setup.SetCommDevSel(m_strCommDev.c_str());
    m_setup.SetPortTypeValue(OstrelPortCommDev);
  } else {
    m_setup.SetPortTypeValue(OstrelPortDefault);
    m_setup.SetCommDevSel("");
  }
  // 2. The target port: 0 is the default port; another identifier must be one of the port type's.
  const DWORD portId = OstrelDlgSelectedData(m_targetPorts, 0);
  if (portId == 0) {
    m_setup.m_targetPortId.SetItemValue(0);
    m_setup.m_targetPort.SetItemValue("Default");
  } else {
    // The list was filled for the port as shown, so the identifier is looked up again for the type
    // just saved. Refuse does not return, so port is not null below it.
    const tagTargetPortStruct* port = CSetup::FindTargetPort(m_setup.GetEffectivePortType(), portId);
    if (!port) Refuse(dx, IDS_OV2_BAD_TARGET_PORT, IDC_GEN_TARGET_PORT, false);
    m_setup.m_targetPortId.SetItemValue(port->id);
    m_setup.m_targetPort.SetItemValue(port->name);
  }
  // 3. to 7.
  DWORD value = 0;
  if (!m_resetWait.CheckValue(&value)) Refuse(dx, IDS_OV2_BAD_RESET_WAIT, IDC_GEN_RESET_WAIT);
  m_setup.m_resetWaitTime.SetItemValue(value);
  // Without any clock in the list the stored maximum is kept instead of being overwritten by the
  // fallback.
  if (m_jtagClocks.GetCurSel() != CB_ERR) m_setup.m_maxJtagClk.SetItemValue(OstrelDlgSelectedData(m_jtagClocks, 0));
  m_setup.m_scanJtag.SetItemValue(Checked(IDC_GEN_SCAN_JTAG));
  m_setup.m_useQlk.SetItemValue(Checked(IDC_GEN_USE_QLK));
  m_setup.m_qlkMode.SetItemValue(static_cast<EQlkIoType>(OstrelDlgSelectedData(m_qlkModes, QlkIo2Pin)));
  // The bounds set in OnInitDialog, 0 to 0xFFFFF0, apply here.
  if (!m_stubStart.CheckValue(&value)) Refuse(dx, IDS_OV2_BAD_STUB_START, IDC_GEN_STUB_START);
  m_setup.m_monExtStubStart.SetItemValue(value);
}

BOOL CGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_GEN_DEFAULT_RADIO:
      case IDC_GEN_COMMDEV_RADIO:
      case IDC_GEN_ZAN_RADIO:
        ApplyPortRule(CheckedPortType());
        return TRUE;
      case IDC_GEN_SCAN_JTAG:
        // The warning appears only on switching the scan on; it does not undo the choice.
        if (Checked(IDC_GEN_SCAN_JTAG)) AfxMessageBox(IDS_OV2_SCAN_WARNING, MB_OK | MB_ICONWARNING);
        return TRUE;
      case IDC_GEN_USE_QLK:
        // Stored at once and not just on saving: ListJtagClocks has no argument for QLK, so the
        // setup is the only way the refill in the next line can see the new state.
        m_setup.m_useQlk.SetItemValue(Checked(IDC_GEN_USE_QLK));
        FillJtagClocks(OstrelPortCommDev, m_strCommDev.c_str());
        Enable(IDC_GEN_QLK_MODE, Checked(IDC_GEN_USE_QLK));
        return TRUE;
      case IDC_GEN_STUB_DEFAULT: {
        // The default comes from a freshly constructed CSetup, so it is defined in one place. The
        // object is built on the first click only and the value is kept.
        static const DWORD kDefaultStub = CSetup().m_monExtStubStart.GetItemValue();
        m_stubStart.SetValue(kDefaultStub);
        return TRUE;
      }
      case IDC_GEN_ZAN_SETUP:
        // An owner, when set, opens the dialog itself; otherwise the page opens it as its own
        // child. Either way it works on the same setup.
        if (m_pOwner) {
          m_pOwner->ShowZanSetupDialog(m_setup, m_hWnd);
        } else {
          CZanSetupDlg dialog(m_setup, this);
          dialog.DoModal();
        }
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the information page

CInfoPage2::CInfoPage2(CSetup& setup, CInfo* info) : CSetupPage(IDD_OV2_INFO_PAGE, setup, info, kInfoHelp) {}

void CInfoPage2::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  // The exchange runs on loading and again on saving, but the control may be attached just once.
  if (!m_list.GetSafeHwnd()) m_list.SubclassDlgItem(IDC_INFO_LIST, this);
}

BOOL CInfoPage2::OnInitDialog() {
  // This call runs DoDataExchange and so attaches the list; the columns and items can be added
  // only after it.
  CPropertyPage::OnInitDialog();
  InitInfoListCtrl(m_list);
  // Without target information the list stays empty, and null items are skipped.
  if (m_pInfo)
    for (UINT i = 0; i < m_pInfo->GetCount(); ++i)
      if (CSetupItemBase* item = m_pInfo->GetItem(i)) AddInfoListItem(m_list, static_cast<int>(i), *item);
  return TRUE;
}

// ---------------------------------------------------------------- the sheet

CSetupDlg::CSetupDlg(CSetup& setup, CInfo* info, BOOL, BOOL, BOOL showInfoPage, CWnd* parent, UINT firstPage)
    : CPropertySheet(IDS_OV2_SETUP_CAPTION, parent, firstPage),
      m_generalPage(setup, info),
      m_connectPage(setup, info),
      m_infoPage(setup, info) {
  // There is no Apply button, so values are written when a page is left or the sheet is confirmed.
  m_psh.dwFlags |= PSH_HASHELP | PSH_NOAPPLYNOW;
  // The order gives the meaning of firstPage: 0 is general, 1 is connect and 2 is information, the
  // last one being present only with showInfoPage. The pages are members, so they live as long as
  // the sheet.
  AddPage(&m_generalPage);
  AddPage(&m_connectPage);
  if (showInfoPage) AddPage(&m_infoPage);
}

CSetupDlg::~CSetupDlg() = default;

void CSetupDlg::SetFennic(BOOL fennic) {
  m_generalPage.SetFennic(fennic);
  m_connectPage.SetFennic(fennic);
  m_infoPage.SetFennic(fennic);
}

BOOL CSetupDlg::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (!m_strTitlePrefix.empty()) {
    std::string caption;
    GetWindowText(caption);
    // Prefix and caption are joined as "prefix - caption"; snprintf cuts the result at 511
    // characters and still terminates it.
    char title[512];
    std::snprintf(title, sizeof title, "%s - %s", m_strTitlePrefix.c_str(), caption.c_str());
    SetWindowText(title);
  }
  return result;
}

// ---------------------------------------------------------------- the device access setup dialog

CZanSetupDlg::CZanSetupDlg(CSetup& setup, CWnd* parent) : CDialog(IDD_OV2_ZAN_SETUP, parent), m_setup(setup) {}

// Null means that the radio number has no fixed path, which tells saving to read the path from the
// edit instead.
const char* CZanSetupDlg::PathOfRadio(int radio) {
  switch (radio) {
    case 0:
      return kZanLomaServerPath;
    case 1:
      return kZanUsbChipServerPath;
    case 2:
      return kZanUsbBoxServerPath;
    default:
      return nullptr;
  }
}

// Upper and lower case are treated alike. The loop stops before 3 because PathOfRadio returns null
// there, which strcasecmp must not get; 3 itself is the answer for any path that is not one of the
// fixed ones.
int CZanSetupDlg::RadioOfPath(const std::string& path) {
  for (int radio = 0; radio < 3; ++radio)
    if (strcasecmp(path.c_str(), PathOfRadio(radio)) == 0) return radio;
  return 3;
}

BOOL CZanSetupDlg::OnInitDialog() {
  CDialog::OnInitDialog();  // loads the controls
  UpdateEnabling(TRUE);
  return TRUE;
}

// Works down a chain: remote host, start server, server choice, free path. hostRule is TRUE on
// opening and when the remote box changes, and FALSE when only something further down was clicked.
void CZanSetupDlg::UpdateEnabling(BOOL hostRule) {
  if (hostRule) {
    const BOOL remote = OstrelDlgChecked(this, IDC_ZAN_USE_REMOTE);
    OstrelDlgEnable(this, IDC_ZAN_HOST, remote);
    OstrelDlgEnable(this, IDC_ZAN_TRY_START, !remote);
  }
  // Reads the enabled state set just above, so the order matters. With a remote host the start box
  // may still be checked but is greyed out; the result is FALSE and the radios, the stop and log
  // boxes and the server path are all disabled.
  const BOOL choose = OstrelDlgIsEnabled(this, IDC_ZAN_TRY_START) && OstrelDlgChecked(this, IDC_ZAN_TRY_START);
  for (int id : kZanRadios) OstrelDlgEnable(this, id, choose);
  OstrelDlgEnable(this, IDC_ZAN_STOP, choose);
  OstrelDlgEnable(this, IDC_ZAN_REMOVE_LOG, choose);
  const BOOL other = choose && OstrelDlgChecked(this, IDC_ZAN_OTHER);
  OstrelDlgEnable(this, IDC_ZAN_SERVER_PATH, other);
  OstrelDlgEnable(this, IDC_ZAN_SERVER_BROWSE, other);
}

void CZanSetupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    SetDlgItemText(IDC_ZAN_API_PATH, m_setup.m_zanDllPath.GetItemValue().c_str());
    const BOOL remote = !m_setup.IsLocalHost();
    OstrelDlgCheck(this, IDC_ZAN_USE_REMOTE, remote);
    SetDlgItemText(IDC_ZAN_HOST, remote ? m_setup.m_zanHost.GetItemValue().c_str() : "");
    OstrelDlgCheck(this, IDC_ZAN_TRY_START, m_setup.m_zanTryStartSrv.GetItemValue());
    const std::string server = m_setup.m_zanSrvPath.GetItemValue();
    const int radio = RadioOfPath(server);
    // Sets all four buttons, so exactly one is on after loading.
    for (int i = 0; i < 4; ++i) OstrelDlgCheck(this, kZanRadios[i], i == radio);
    SetDlgItemText(IDC_ZAN_SERVER_PATH, server.c_str());
    OstrelDlgCheck(this, IDC_ZAN_STOP, m_setup.m_zanStopSrv.GetItemValue());
    OstrelDlgCheck(this, IDC_ZAN_REMOVE_LOG, m_setup.m_zanRemoveLogFile.GetItemValue());
    return;
  }
  // The counterpart of CSetupPage::Refuse for this dialog; it too ends the save by Fail, so the
  // checks below need no return.
  auto refuse = [&](UINT message, int control) {
    AfxMessageBox(message, MB_OK | MB_ICONERROR);
    dx->PrepareEditCtrl(control);
    dx->Fail();
  };
  std::string text;
  GetDlgItemText(IDC_ZAN_API_PATH, text);
  if (text.empty()) refuse(IDS_OV2_BAD_ZAN_API, IDC_ZAN_API_PATH);
  m_setup.m_zanDllPath.SetItemValue(text);
  // The box decides and not the edit, which may still hold a name typed before the box was
  // switched off.
  if (OstrelDlgChecked(this, IDC_ZAN_USE_REMOTE)) {
    GetDlgItemText(IDC_ZAN_HOST, text);
    if (text.empty()) refuse(IDS_OV2_BAD_HOST, IDC_ZAN_HOST);
    m_setup.m_zanHost.SetItemValue(text);
  } else {
    m_setup.m_zanHost.SetItemValue(std::string());
  }
  m_setup.m_zanTryStartSrv.SetItemValue(OstrelDlgChecked(this, IDC_ZAN_TRY_START));
  // No checked button is treated like the free path. For a fixed server the path comes from
  // PathOfRadio, because the edit keeps its earlier text when another button is clicked.
  int radio = 3;
  for (int i = 0; i < 4; ++i)
    if (OstrelDlgChecked(this, kZanRadios[i])) radio = i;
  if (const char* known = PathOfRadio(radio))
    text = known;
  else
    GetDlgItemText(IDC_ZAN_SERVER_PATH, text);
  if (text.empty()) refuse(IDS_OV2_BAD_SERVER, IDC_ZAN_SERVER_PATH);
  m_setup.m_zanSrvPath.SetItemValue(text);
  // The check state is saved even while the box is greyed out, so the choice is still there when
  // the server start is enabled again.
  m_setup.m_zanStopSrv.SetItemValue(OstrelDlgChecked(this, IDC_ZAN_STOP));
  m_setup.m_zanRemoveLogFile.SetItemValue(OstrelDlgChecked(this, IDC_ZAN_REMOVE_LOG));
}

// Starts the file dialog at the path now in the edit and accepts existing files only. Cancel
// leaves the edit unchanged; the setup gets the new path on saving.
void CZanSetupDlg::Browse(int edit, const char* extension, const char* filter) {
  std::string current;
  GetDlgItemText(edit, current);
  CFileDialog dialog(TRUE, extension, current.c_str(), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, filter, this);
  if (dialog.DoModal() == IDOK) SetDlgItemText(edit, dialog.GetPathName().c_str());
}

BOOL CZanSetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  // Both the dialog's own help button and the general help command are answered, before the
  // notification code is looked at.
  if (id == IDC_ZAN_HELP || id == ID_HELP) {
    ModuleHelpFunc(kZanHelp, m_hWnd);
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_ZAN_USE_REMOTE:
        UpdateEnabling(TRUE);
        return TRUE;
      case IDC_ZAN_TRY_START:
      case IDC_ZAN_USB_CHIP:
      case IDC_ZAN_USB_BOX:
      case IDC_ZAN_OTHER:
        // The remote box has not changed, so the host controls are left alone.
        UpdateEnabling(FALSE);
        return TRUE;
      case IDC_ZAN_API_BROWSE:
        Browse(IDC_ZAN_API_PATH, "dll", "ZAN-API Library (*.dll)|*.dll|All Files (*.*)|*.*||");
        return TRUE;
      case IDC_ZAN_SERVER_BROWSE:
        Browse(IDC_ZAN_SERVER_PATH, "exe", "Server executable (*.exe)|*.exe|All Files (*.*)|*.*||");
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

}  // namespace OstrelV2
