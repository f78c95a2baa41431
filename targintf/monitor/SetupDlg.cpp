/*
 * Shows a CSetup in a property sheet and writes the user's choices back to it, page by page. The
 * pages share one CSetup and one optional CInfo, which describes the controller and decides which
 * controls and extra pages apply. DoDataExchange is the path in both directions: loading fills the
 * controls from the setup, saving checks them and calls the setters. The port type saved by the
 * general page drives the loader kinds, baud rates and CAN ports offered on the monitor page. List
 * contents come from CSetup's listers, and a failed check ends the save through Refuse.
 */
#include "targintf/monitor/SetupDlg.h"

#include <strings.h>

#include <filesystem>

#include "framework/base/wrappers/InstallPaths.h"
#include "targintf/common/InfoListCtrl.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffTargIntf.h"

namespace {

// Controls of the general page.
enum : int {
  // Control numbers are unique within one page only: 202 is a button here and the script edit on
  // the init page, 220 a list here and a check box on the monitor page. Use an id with the window
  // of its own page.
  IDC_SKG_SETUP = 202,
  IDC_SKG_CONNECT_LIST = 220,
  IDC_SKG_DISCONNECT_LIST = 221,
  IDC_SKG_CONNECT_BAR = 222,
  IDC_SKG_DISCONNECT_BAR = 223,
  IDC_SKG_PORT_TYPE = 224,
  IDC_SKG_CTRL_GROUP = 234,
  IDC_SKG_RESET = 243,
  IDC_SKG_RESET_TEXT = 244,
  IDC_SKG_RESET_WAIT = 245,
  IDC_SKG_EXT_START = 246,
  IDC_SKG_CONFIG_TEXT = 247,
  IDC_SKG_BY_NAME = 248,
  IDC_SKG_BY_DESCRIPTION = 249,
};

// Controls of the monitor page.
enum : int {
  IDC_SKM_KLINE = 211,
  IDC_SKM_DEFAULT_MON = 216,
  IDC_SKM_EXT_MON = 217,
  IDC_SKM_MON_PATH = 218,
  IDC_SKM_BROWSE = 219,
  IDC_SKM_RS232 = 220,
  IDC_SKM_BAUD = 225,
  IDC_SKM_MON_TYPE = 226,
  IDC_SKM_CAN_LABEL = 241,
  IDC_SKM_CAN_PORT = 242,
};

// Controls of the init page.
enum : int {
  IDC_SKI_SCRIPT = 202,
  IDC_SKI_STATUS = 204,
  IDC_SKI_CHECK_ACK = 212,
  IDC_SKI_EXEC = 213,
  IDC_SKI_REQ_RESET = 214,
  IDC_SKI_EINIT = 215,
};

constexpr int IDC_SK_INFO_LIST = 250;
constexpr UINT kSkiffGeneralHelp = 4100, kSkiffMonitorHelp = 4200, kSkiffInitHelp = 4300, kSkiffInfoHelp = 4700;

// The data value of the chosen line, or 0 when nothing is chosen. Callers that take 0 as "no
// choice" rely on lists whose valid values are not 0; where 0 may be valid, test GetCurSel first.
DWORD SkiffDlgSelectedData(const CComboBox& combo) {
  const int index = combo.GetCurSel();
  return index == CB_ERR ? 0 : static_cast<DWORD>(combo.GetItemData(index));
}

}  // namespace

// ---------------------------------------------------------------- the page base

CSetupPage::CSetupPage(UINT templateId, CSetup& setup, CInfo* info, UINT helpContext)
    : CPropertyPage(templateId), m_setup(setup), m_pInfo(info), m_nHelpContext(helpContext) {
  m_psp.dwFlags |= PSP_HASHELP;
}

// Help is taken before the base class sees the command, so that each page opens its own help
// context. Derived pages must pass on what they don't handle, or their Help button stops working.
BOOL CSetupPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == ID_HELP) {
    ModuleHelpFunc(m_nHelpContext, m_hWnd);
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

// Ends a save. Fail throws in MFC, so nothing after a Refuse call runs, while setters called
// before it have already changed the setup. The control is prepared first because Fail uses it to
// place the focus. A message of 0 shows no box, for callers that report the error elsewhere.
void CSetupPage::Refuse(CDataExchange* dx, UINT message, int control, bool edit) {
  if (message) AfxMessageBox(message, MB_OK | MB_ICONERROR);
  if (edit)
    dx->PrepareEditCtrl(control);
  else
    dx->PrepareCtrl(control);
  dx->Fail();
}

BOOL CSetupPage::Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }
void CSetupPage::Check(int id, BOOL on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
// A control that the template lacks is skipped silently, so callers need not know which controls
// exist.
void CSetupPage::Enable(int id, BOOL enable) {
  if (HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, enable);
}
void CSetupPage::Show(int id, BOOL show) {
  if (HWND control = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

// Type, decoration and digit limit are set before the edit is attached to its control. Hexadecimal
// fields show a prefix, other types none, and an empty field is accepted.
void CSetupPage::AttachNumber(MfcExt::CNumericEdit& edit, UINT id, CWnd* page, tagNumType type, DWORD maxDigits) {
  edit.SetNumType(type, FALSE);
  edit.SetNumDeco(type == NumTypeHexadecimal ? MfcExt::NumDecoPrefix : MfcExt::NumDecoNone, FALSE);
  edit.SetMaxNumDig(maxDigits, FALSE);
  edit.SetAllowEmpty(TRUE);
  edit.SubclassDlgItem(id, page);
}

// Adds a line with its value as item data. With m_select given, the line whose value equals it is
// selected and the lister's own mark is ignored; without it the mark decides. If several lines
// match, the last one stays selected. A line the combo box refuses is dropped, since there is no
// index to attach the value to.
void CSkiffComboLister::OnEntry(LONG value, const std::string& text, BOOL selected) {
  const int index = m_combo.AddString(text.c_str());
  if (index < 0) return;
  m_combo.SetItemData(index, static_cast<DWORD_PTR>(value));
  if (m_select ? static_cast<DWORD>(value) == *m_select : selected != FALSE) m_combo.SetCurSel(index);
}

// ---------------------------------------------------------------- the general page

CGeneralPage::CGeneralPage(CSetup& setup, CInfo* info)
    : CSetupPage(IDD_SKIFF_GENERAL_PAGE, setup, info, kSkiffGeneralHelp) {}

// Replaces a placeholder control by a button bar. Title and rectangle are read before the
// placeholder is destroyed, and the bar takes over its id, so Enable calls with that id then reach
// the bar.
void CGeneralPage::AttachBar(MfcExt::CListBoxExBuddy& bar, UINT id, CCtrlCmdListBox& list) {
  // The template holds the bar's place and title.
  HWND place = ::GetDlgItem(m_hWnd, static_cast<int>(id));
  if (!place) return;
  std::string title;
  CWnd::FromHandle(place)->GetWindowText(title);
  CRect rect;
  ::GetWindowRect(place, &rect);
  ScreenToClient(&rect);
  ::DestroyWindow(place);
  bar.SetStripBitmap(IDB_SKIFF_CMD_BAR);
  bar.Create(title.c_str(), WS_VISIBLE, rect, this, id);
  bar.SetListBox(&list);
}

// The controls are attached before the base call because that call runs DoDataExchange, which
// fills them. UpdatePortType comes afterwards, as it reads the selection made by that load.
BOOL CGeneralPage::OnInitDialog() {
  m_onConnect.SubclassDlgItem(IDC_SKG_CONNECT_LIST, this);
  m_onDisconnect.SubclassDlgItem(IDC_SKG_DISCONNECT_LIST, this);
  AttachBar(m_onConnectBar, IDC_SKG_CONNECT_BAR, m_onConnect);
  AttachBar(m_onDisconnectBar, IDC_SKG_DISCONNECT_BAR, m_onDisconnect);
  m_resetWait.SetNumType(NumTypeDecimal, FALSE);
  m_resetWait.SubclassDlgItem(IDC_SKG_RESET_WAIT, this);
  // The reset wait is limited to 0 to 5000 ms. With the check on change switched off, the value is
  // tested when the page is saved.
  m_resetWait.SetLowBound(0);
  m_resetWait.SetHighBound(5000);
  m_resetWait.SetAllowEmpty(TRUE);
  m_resetWait.SetCheckValueOnChange(FALSE);
  m_portTypes.SubclassDlgItem(IDC_SKG_PORT_TYPE, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  UpdatePortType();
  return TRUE;
}

LONG CGeneralPage::SelectedPortType() const { return static_cast<LONG>(SkiffDlgSelectedData(m_portTypes)); }

namespace {

// The port type lines: COM port lines selected by the setup's port selection check, which also
// sets the radio buttons; the other lines by the setup's mark.
class CSkiffPortTypeLister : public CSkiffComboLister {
 public:
  CSkiffPortTypeLister(CComboBox& combo, CSetup& setup, CWnd& page)
      : CSkiffComboLister(combo), m_setup(setup), m_page(page) {}
  // For COM lines the stored port selection must match as well as the port type. With "COM3"
  // stored, the line "COM3: Serial Port" gives match 0 and checks the name button; with "Serial
  // Port" stored it gives 1 and checks the description button. Without a match the line stays
  // unselected and the buttons keep their state.
  void OnEntry(LONG value, const std::string& text, BOOL selected) override {
    if (value != SkiffPortCom) {
      CSkiffComboLister::OnEntry(value, text, selected);
      return;
    }
    const int match = selected ? m_setup.CheckPortSel(text) : -1;
    CSkiffComboLister::OnEntry(value, text, match >= 0 ? TRUE : FALSE);
    if (match < 0) return;
    m_page.CheckDlgButton(IDC_SKG_BY_DESCRIPTION, match == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_page.CheckDlgButton(IDC_SKG_BY_NAME, match == 0 ? BST_CHECKED : BST_UNCHECKED);
  }

 private:
  CSetup& m_setup;
  CWnd& m_page;
};

}  // namespace

// The selection is rebuilt from the setup, so a choice not yet saved is lost. If nothing in the
// new list matches, the selected port type becomes 0.
void CGeneralPage::FillPortTypes() {
  m_portTypes.ResetContent();
  CSkiffPortTypeLister lister(m_portTypes, m_setup, *this);
  m_setup.ListPortTypes(lister);
}

// Brings the dependent controls in line with the selected port type. It also runs on page start
// and after a refresh, so the port changed mark is set then too.
void CGeneralPage::UpdatePortType() {
  const LONG type = SelectedPortType();
  const DWORD flags = CSetup::GetPortTypeFlags(type);
  Enable(IDC_SKG_SETUP, (flags & kSkiffPortCommDevSetup) != 0);
  const BOOL commands = (flags & kSkiffPortCtrlCmds) != 0;
  for (int id :
       {IDC_SKG_CTRL_GROUP, IDC_SKG_CONNECT_LIST, IDC_SKG_DISCONNECT_LIST, IDC_SKG_CONNECT_BAR, IDC_SKG_DISCONNECT_BAR})
    Enable(id, commands);
  // Without a selection or with a COM port the button refreshes the list and is enabled whatever
  // the flags say. For other types it opens the device setup and stays enabled only if the type
  // has kSkiffPortCommDevSetup. The choice between name and description concerns COM ports alone.
  const BOOL device = type != 0 && type != SkiffPortCom;
  SetDlgItemText(IDC_SKG_SETUP, device ? "Setup" : "Refresh");
  if (!device) Enable(IDC_SKG_SETUP, TRUE);
  Show(IDC_SKG_CONFIG_TEXT, device);
  Show(IDC_SKG_BY_NAME, !device);
  Show(IDC_SKG_BY_DESCRIPTION, !device);
  // The extended start mode applies to architecture 2 without the m_isFennicx mark; with no
  // controller information it stays disabled.
  Enable(IDC_SKG_EXT_START, ArchType() == 2 && m_pInfo && !m_pInfo->m_isFennicx.GetItemValue());
  UpdateResetControls();
  m_setup.SetPortChanged(TRUE);
}

// The wait time can be edited only while reset is both supported by the port type and checked, so
// this must run after a change of either.
void CGeneralPage::UpdateResetControls() {
  if (CSetup::GetPortTypeResetSupport(SelectedPortType())) {
    Enable(IDC_SKG_RESET, TRUE);
    Enable(IDC_SKG_RESET_TEXT, Checked(IDC_SKG_RESET));
    Enable(IDC_SKG_RESET_WAIT, Checked(IDC_SKG_RESET));
  } else {
    Enable(IDC_SKG_RESET, FALSE);
    Enable(IDC_SKG_RESET_TEXT, FALSE);
    Enable(IDC_SKG_RESET_WAIT, FALSE);
  }
}

BOOL CGeneralPage::SaveCmdList(CCtrlCmdListBox& list, CCtrlCmdList& cmds) {
  cmds.RemoveAll();
  for (int i = 0; i < list.GetCount(); ++i) {
    std::string text;
    list.GetText(i, text);
    if (!cmds.AddCmdText(text.c_str())) {
      list.SetCurSel(i);
      return FALSE;
    }
  }
  return TRUE;
}

void CGeneralPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    for (auto [list, cmds] : {std::pair{&m_onConnect, &m_setup.GetOnConnectCmds()},
                              std::pair{&m_onDisconnect, &m_setup.GetOnDisconnectCmds()}}) {
      list->ResetContent();
      for (const CCtrlCmdList::Cmd& cmd : cmds->Cmds()) list->AddString(CCtrlCmdList::FormatCmd(cmd).c_str());
    }
    Check(IDC_SKG_RESET, m_setup.m_resetOnConnect.GetItemValue());
    m_resetWait.SetValue(m_setup.m_resetWaitTime.GetItemValue());
    Check(IDC_SKG_EXT_START, m_setup.m_extStartMode.GetItemValue());
    // The description button is the default. It must be set before FillPortTypes, whose lister
    // overrides it when the stored selection matches a COM line.
    Check(IDC_SKG_BY_NAME, FALSE);
    Check(IDC_SKG_BY_DESCRIPTION, TRUE);
    FillPortTypes();
    return;
  }
  const LONG type = SelectedPortType();
  if (type == 0) Refuse(dx, IDS_SKIFF_INVALID_PORT_TYPE, IDC_SKG_PORT_TYPE, false);
  m_setup.SetPortTypeValue(type);
  // All COM ports share one type value, so the line's text tells which port is meant. "COM3:
  // Serial Port" is stored as "Serial Port" or "COM3", depending on the button. Other types clear
  // the selection so that no old COM port remains.
  if (type == SkiffPortCom) {
    std::string entry;
    m_portTypes.GetLBText(m_portTypes.GetCurSel(), entry);
    m_setup.SetPortSelFromEntry(entry, Checked(IDC_SKG_BY_DESCRIPTION));
  } else {
    m_setup.ClearPortSel();
  }
  if (!SaveCmdList(m_onConnect, m_setup.GetOnConnectCmds()))
    Refuse(dx, IDS_SKIFF_BAD_CTRL_CMD, IDC_SKG_CONNECT_LIST, false);
  if (!SaveCmdList(m_onDisconnect, m_setup.GetOnDisconnectCmds()))
    Refuse(dx, IDS_SKIFF_BAD_CTRL_CMD, IDC_SKG_DISCONNECT_LIST, false);
  m_setup.SetResetOnConnect(Checked(IDC_SKG_RESET));
  DWORD wait = 0;
  // With reset unchecked or a wait value that fails the check, the stored wait time is kept.
  if (Checked(IDC_SKG_RESET) && m_resetWait.CheckValue(&wait)) m_setup.SetResetWaitTime(wait);
  if (ArchType() == 2) m_setup.SetExtStartMode(Checked(IDC_SKG_EXT_START));
}

BOOL CGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_SKG_PORT_TYPE && HIWORD(wParam) == CBN_SELCHANGE) {
    UpdatePortType();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == IDC_SKG_RESET) {
      UpdateResetControls();
      return TRUE;
    }
    if (id == IDC_SKG_SETUP) {
      const LONG type = SelectedPortType();
      // A refill by code sends no CBN_SELCHANGE, so UpdatePortType has to be called by hand here.
      if (type == 0 || type == SkiffPortCom || !m_pOwner) {
        FillPortTypes();
        UpdatePortType();
      } else if (m_pOwner->ShowPortSetup(&m_setup, m_hWnd, type)) {
        // The device's configuration changed outside the working setup.
        m_setup.SetPortChanged(TRUE);
        // Cancel cannot take back what the device setup changed, so its button is disabled.
        if (CWnd* sheet = GetParent())
          if (HWND cancel = ::GetDlgItem(sheet->GetSafeHwnd(), IDCANCEL)) ::EnableWindow(cancel, FALSE);
      }
      return TRUE;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the monitor page

CMonitorPage::CMonitorPage(CSetup& setup, CInfo* info, const std::string& controllerType)
    : CSetupPage(IDD_SKIFF_MONITOR_PAGE, setup, info, kSkiffMonitorHelp), m_strControllerType(controllerType) {}

BOOL CMonitorPage::OnInitDialog() {
  m_monTypes.SubclassDlgItem(IDC_SKM_MON_TYPE, this);
  m_baudRates.SubclassDlgItem(IDC_SKM_BAUD, this);
  m_canPorts.SubclassDlgItem(IDC_SKM_CAN_PORT, this);
  return CPropertyPage::OnInitDialog();  // loads the controls
}

void CMonitorPage::UpdateImageControls() {
  Enable(IDC_SKM_MON_PATH, Checked(IDC_SKM_EXT_MON));
  Enable(IDC_SKM_BROWSE, Checked(IDC_SKM_EXT_MON));
}

// Rebuilds what depends on the loader kind. The port type is read from the setup, not from a
// control: MFC saves the general page when it is left. The baud rate is selected anew from the
// setup, so an unsaved choice is lost when the loader kind changes.
void CMonitorPage::UpdateMonType() {
  const LONG monType = static_cast<LONG>(SkiffDlgSelectedData(m_monTypes));
  const LONG portType = m_setup.m_portType.GetItemValue();
  m_baudRates.ResetContent();
  CSkiffComboLister baudLister(m_baudRates);
  m_setup.ListBaudRates(baudLister, portType, monType, m_strControllerType);
  const DWORD flags = CSetup::GetPortTypeFlags(portType);
  const BOOL forced = m_pInfo && m_pInfo->m_ascBslForceKLine.GetItemValue();
  // A controller whose loader needs the K-line keeps it on whatever the loader kind.
  Enable(IDC_SKM_KLINE, monType == SkiffMonAsc && (flags & kSkiffPortKLine) != 0 && !forced);
  Enable(IDC_SKM_RS232, monType == SkiffMonAsc && (flags & kSkiffPortRs232Drv) != 0);
  m_canPorts.ResetContent();
  CSkiffComboLister canLister(m_canPorts);
  // The CAN ports are listed only for the CAN loader. Otherwise the emptied list stays without a
  // selection, and the save then keeps the stored port number.
  const BOOL canPorts = monType == SkiffMonCan && m_setup.ListCanPorts(canLister);
  Enable(IDC_SKM_CAN_LABEL, canPorts);
  Enable(IDC_SKM_CAN_PORT, canPorts);
}

void CMonitorPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  const BOOL forced = m_pInfo && m_pInfo->m_ascBslForceKLine.GetItemValue();
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKM_RS232, m_setup.m_useRS232Drv.GetItemValue());
    // A forced K-line is shown checked even if the setup has it off. The save reads the box though
    // it is disabled, so the setting is then stored as on.
    Check(IDC_SKM_KLINE, m_setup.m_kLineProt.GetItemValue() || forced);
    const BOOL external = m_setup.m_useExtMon.GetItemValue();
    Check(IDC_SKM_DEFAULT_MON, !external);
    Check(IDC_SKM_EXT_MON, external);
    SetDlgItemText(IDC_SKM_MON_PATH, m_setup.m_monitorPath.GetItemValue().c_str());
    // The loader kinds must be filled before UpdateMonType, which takes the baud rates and CAN
    // ports from the kind selected here.
    m_monTypes.ResetContent();
    CSkiffComboLister lister(m_monTypes);
    m_setup.ListMonTypesOfPortType(lister, m_setup.m_portType.GetItemValue());
    UpdateImageControls();
    UpdateMonType();
    if (forced) Enable(IDC_SKM_KLINE, FALSE);
    return;
  }
  const LONG monType = static_cast<LONG>(SkiffDlgSelectedData(m_monTypes));
  if (monType == 0) Refuse(dx, IDS_SKIFF_INVALID_MON_TYPE, IDC_SKM_MON_TYPE, false);
  m_setup.SetMonType(monType);
  const DWORD baud = SkiffDlgSelectedData(m_baudRates);
  if (baud == 0) Refuse(dx, IDS_SKIFF_INVALID_BAUDRATE, IDC_SKM_BAUD, false);
  m_setup.SetBaudRate(baud);
  m_setup.SetUseRS232Drv(Checked(IDC_SKM_RS232));
  m_setup.SetKLineProt(Checked(IDC_SKM_KLINE));
  // The selection itself is tested, since a returned 0 would not tell "no port chosen" from a port
  // numbered 0.
  if (m_canPorts.GetCurSel() != CB_ERR) m_setup.SetCanPortNum(SkiffDlgSelectedData(m_canPorts));
  if (Checked(IDC_SKM_EXT_MON)) {
    m_setup.SetUseExtMon(TRUE);
    std::string path;
    GetDlgItemText(IDC_SKM_MON_PATH, path);
    m_setup.SetMonitorPath(path);
  } else {
    // The path is left as it was, so switching back to the external monitor finds it again.
    m_setup.SetUseExtMon(FALSE);
  }
}

// Puts the chosen file into the edit only; the setup gets it when the page is saved.
void CMonitorPage::Browse() {
  std::string current;
  GetDlgItemText(IDC_SKM_MON_PATH, current);
  CFileDialog dialog(TRUE, "hex", current.c_str(), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     "Hex Files (*.hex;*.h86)|*.hex;*.h86|All Files (*.*)|*.*||", this);
  const std::string extension = std::filesystem::path(current).extension().string();
  // Picks the filter that shows the current file; filter numbers start at 1. "mon.H86" gives 1,
  // "mon.bin" gives 2. A name without an extension, or ending in a bare dot, leaves the dialog's
  // default.
  if (extension.size() > 1) {
    const char* bare = extension.c_str() + 1;
    dialog.m_ofn.nFilterIndex = strcasecmp(bare, "hex") == 0 || strcasecmp(bare, "h86") == 0 ? 1 : 2;
  }
  if (dialog.DoModal() == IDOK) SetDlgItemText(IDC_SKM_MON_PATH, dialog.GetPathName().c_str());
}

BOOL CMonitorPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_SKM_MON_TYPE && HIWORD(wParam) == CBN_SELCHANGE) {
    UpdateMonType();
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_SKM_DEFAULT_MON:
      case IDC_SKM_EXT_MON:
        UpdateImageControls();
        return TRUE;
      case IDC_SKM_BROWSE:
        Browse();
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the init page

CInitPage::CInitPage(CSetup& setup, CInfo* info) : CSetupPage(IDD_SKIFF_INIT_PAGE, setup, info, kSkiffInitHelp) {}

// The script is checked right after loading, so a stored script with errors shows its status at
// once. For architecture 3 the EINIT box is disabled but still shows the stored value, which the
// save writes back.
BOOL CInitPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();  // loads the controls
  if (!CheckInitCommands()) GotoDlgCtrl(GetDlgItem(IDC_SKI_SCRIPT));
  if (ArchType() == 3) Enable(IDC_SKI_EINIT, FALSE);
  return TRUE;
}

// Also the one step of the save that hands the script edit to m_initScript, so it must stay there
// even if the status text is not wanted.
BOOL CInitPage::CheckInitCommands() {
  std::string status;
  const BOOL valid = m_setup.m_initScript.CheckEditText(::GetDlgItem(m_hWnd, IDC_SKI_SCRIPT), status);
  SetDlgItemText(IDC_SKI_STATUS, status.c_str());
  return valid;
}

void CInitPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKI_REQ_RESET, m_setup.m_reqReset.GetItemValue());
    Check(IDC_SKI_CHECK_ACK, m_setup.m_checkAckCode.GetItemValue());
    Check(IDC_SKI_EINIT, m_setup.m_alwaysEINIT.GetItemValue());
    Check(IDC_SKI_EXEC, m_setup.m_execInitCmds.GetItemValue());
    m_setup.m_initScript.ShowInEdit(::GetDlgItem(m_hWnd, IDC_SKI_SCRIPT));
    return;
  }
  m_setup.m_reqReset.SetItemValue(Checked(IDC_SKI_REQ_RESET));
  m_setup.m_checkAckCode.SetItemValue(Checked(IDC_SKI_CHECK_ACK));
  m_setup.m_alwaysEINIT.SetItemValue(Checked(IDC_SKI_EINIT));
  m_setup.m_execInitCmds.SetItemValue(Checked(IDC_SKI_EXEC));
  // No message box is needed, as the check has just written its result to the status line. The
  // four check boxes are already stored at this point.
  if (!CheckInitCommands()) Refuse(dx, 0, IDC_SKI_SCRIPT);
}

// ---------------------------------------------------------------- the information page

CInfoPage::CInfoPage(CSetup& setup, CInfo* info) : CSetupPage(IDD_SKIFF_INFO_PAGE, setup, info, kSkiffInfoHelp) {}

// Without controller information the list stays empty. Missing items are skipped, but the others
// keep their own index, so the numbers passed on can have gaps.
BOOL CInfoPage::OnInitDialog() {
  m_list.SubclassDlgItem(IDC_SK_INFO_LIST, this);
  CPropertyPage::OnInitDialog();
  InitInfoListCtrl(m_list);
  if (m_pInfo)
    for (UINT i = 0; i < m_pInfo->GetCount(); ++i)
      if (CSetupItemBase* item = m_pInfo->GetItem(i)) AddInfoListItem(m_list, static_cast<int>(i), *item);
  return TRUE;
}

// ---------------------------------------------------------------- the sheet

CSetupDlg::CSetupDlg(CSetup& setup, CInfo* info, BOOL showHiddenPages, CWnd* parent)
    : CPropertySheet(IDS_SKIFF_SETUP_CAPTION, parent, 0),
      m_generalPage(setup, info),
      m_monitorPage(setup, info, m_strControllerType),
      m_initPage(setup, info),
      m_scrmPage(setup, info),
      m_pemrelxPage(setup, info, m_strControllerType),
      m_zircelPage(setup, info, m_strControllerType),
      m_fennicxPage(setup, info, m_strControllerType),
      m_infoPage(setup, info) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
  // The sheet keeps pointers to the pages, which is why they are members and live as long as it
  // does.
  AddPage(&m_generalPage);
  AddPage(&m_monitorPage);
  AddPage(&m_initPage);
  // Adds at most one family page, and only if the controller supports single chip reset over
  // either path. The order of the tests matters for architecture 2: with m_isFennicx set the
  // second test fails and the last one adds the fennicx page. Another architecture gets no extra
  // page.
  if (info && (info->m_scrmSupport.GetItemValue() || info->m_canScrmSupport.GetItemValue())) {
    const DWORD arch = info->m_archType.GetItemValue();
    const BOOL fennicx = info->m_isFennicx.GetItemValue();
    if (arch == 1)
      AddPage(&m_scrmPage);
    else if (arch == 2 && !fennicx)
      AddPage(&m_pemrelxPage);
    else if (arch == 3)
      AddPage(&m_zircelPage);
    else if (arch == 2)
      AddPage(&m_fennicxPage);
  }
  if (showHiddenPages) AddPage(&m_infoPage);
}

CSetupDlg::~CSetupDlg() = default;
