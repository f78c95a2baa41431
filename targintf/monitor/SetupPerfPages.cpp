// The family pages of the setup sheet: the Ostrelx single chip reset page and the Pemrelx,
// Zircel and Fennicx performance pages.
#include <string>

#include "framework/base/wrappers/InstallPaths.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SetupDlg.h"

namespace {

// Controls shared by the family pages.
enum : int {
  // These two ids stand for the same controls on all four family templates. The other ids are only
  // valid on their own page: 225, for instance, is the baud rate box of three pages, but not of
  // the Zircel one.
  IDC_SKP_ENABLE = 226,
  IDC_SKP_CHANGE_BAUD = 228,
};

// Controls of the single chip reset page.
enum : int {
  IDC_SKS_BAUD = 225,
  IDC_SKS_RSTCON = 227,
  IDC_SKS_S0BRL = 229,
  IDC_SKS_SET_S0BRL = 230,
  IDC_SKS_RECONNECT = 231,
};

// Controls of the Pemrelx page.
enum : int {
  IDC_SKV_ASC_BAUD = 225,
  IDC_SKV_PLLCON = 227,
  IDC_SKV_ASC_BG = 229,
  IDC_SKV_SET_ASC_BG = 230,
  IDC_SKV_RECONNECT = 231,
  IDC_SKV_CAN_CHANGE = 232,
  IDC_SKV_PLLCON_TEXT = 233,
  IDC_SKV_CAN_BAUD = 234,
  IDC_SKV_CAN_BTR = 235,
  IDC_SKV_CALC = 236,
  IDC_SKV_SET_CAN_BTR = 237,
};

// Controls of the Zircel page.
enum : int {
  // Several numbers overlap with the Pemrelx page but name other controls: 236 is the calculator
  // button there and the ASC_BG edit here, while 237 is the CAN_BTR check box there and the
  // calculator button here. A handler moved between pages must switch to the constants of the new
  // page.
  IDC_SKZ_BAUD = 234,
  IDC_SKZ_PLL = 235,
  IDC_SKZ_ASC_BG = 236,
  IDC_SKZ_CALC = 237,
  IDC_SKZ_CAN_BTR = 238,
  IDC_SKZ_PLL2 = 239,
  IDC_SKZ_PLL3 = 240,
  IDC_SKZ_SET_CAN_BTR = 244,
  IDC_SKZ_PLL_TEXT = 246,
  IDC_SKZ_PLL2_TEXT = 247,
  IDC_SKZ_PLL3_TEXT = 248,
  IDC_SKZ_SET_ASC_BG = 249,
};

// Controls of the Fennicx page.
enum : int {
  IDC_SKF_BAUD = 225,
  IDC_SKF_CLOCK = 251,
};

constexpr UINT kSkiffScrmHelp = 4400, kSkiffPemrelxHelp = 4500, kSkiffZircelHelp = 4600, kSkiffFennicxHelp = 4800;
// Marks "no S0BRL value set". It lies outside 0 to 0xFF, the range the page accepts, so a typed
// value cannot be mistaken for it.
constexpr DWORD kSkiffNoS0brl = 0xFFFFFFFFu;
// Marks an unset ASC0BG or CANBTR value of the Pemrelx page. The Zircel page uses 0 for the same
// purpose, so the two conventions must not be mixed.
constexpr WORD kSkiffNoOv2Value = 0xFFFF;
const DWORD kSkiffScrmBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Returns 0 when no line is selected, which is also the item data of the "(current)" line of the
// reset page. Callers that must tell the two apart check GetCurSel first.
DWORD SkiffPerfSelectedData(const CComboBox& combo) {
  const int index = combo.GetCurSel();
  return index == CB_ERR ? 0 : static_cast<DWORD>(combo.GetItemData(index));
}

// The number in a numeric edit's text (0 for an empty or unreadable text; digit limits aside).
DWORD SkiffPerfNumber(MfcExt::CNumericEdit& edit) {
  std::string text;
  edit.GetWindowText(text);
  DWORD value = 0;
  // The text is parsed in the edit's own number type, so "10" in a hexadecimal edit gives 16. An
  // unreadable text gives 0 without a message; callers for which 0 is not acceptable have to
  // refuse it themselves.
  return MfcExt::CNumericString(text).CheckString(edit.GetNumType(), &value) ? value : 0;
}

}  // namespace

// ---------------------------------------------------------------- the single chip reset page

CSCRMPage::CSCRMPage(CSetup& setup, CInfo* info) : CSetupPage(IDD_SKIFF_SCRM_PAGE, setup, info, kSkiffScrmHelp) {}

// The base call runs a first load through UpdateData, at a time when the baud rate box has no
// lines yet. DoDataExchange skips that load because m_bInitialised is still FALSE. The real load
// follows after FillBaudRates, since it has to find the stored rate among the lines, and
// UpdateEnabling comes last because it reads the loaded check boxes.
BOOL CSCRMPage::OnInitDialog() {
  AttachNumber(m_rstcon, IDC_SKS_RSTCON, this, NumTypeHexadecimal, 2);
  AttachNumber(m_s0brl, IDC_SKS_S0BRL, this, NumTypeHexadecimal, 2);
  m_baudRates.SubclassDlgItem(IDC_SKS_BAUD, this);
  CPropertyPage::OnInitDialog();
  m_bInitialised = TRUE;
  FillBaudRates();
  // A starting value for the case that no S0BRL is set: the load then leaves this edit alone.
  m_s0brl.SetValue(0);
  UpdateData(FALSE);
  UpdateEnabling();
  return TRUE;
}

// Rebuilds the list and keeps the selection by value rather than by line number, as the number of
// lines depends on the port type. Without an earlier selection, or when the earlier rate is no
// longer offered, the first line "(current)" is selected.
void CSCRMPage::FillBaudRates() {
  const int selected = m_baudRates.GetCurSel();
  const DWORD remembered = selected == CB_ERR ? 0 : static_cast<DWORD>(m_baudRates.GetItemData(selected));
  m_baudRates.ResetContent();
  m_baudRates.SetItemData(m_baudRates.AddString("(current)"), 0);
  for (DWORD rate : kSkiffScrmBaudRates)
    m_baudRates.SetItemData(m_baudRates.AddString(std::to_string(rate).c_str()), rate);
  // Two further rates are offered for every port type except the COM port.
  if (m_setup.m_portType.GetItemValue() != SkiffPortCom)
    for (DWORD rate : {156000u, 200000u})
      m_baudRates.SetItemData(m_baudRates.AddString(std::to_string(rate).c_str()), rate);
  int index = 0;
  for (int i = 0; selected != CB_ERR && i < m_baudRates.GetCount(); ++i)
    if (static_cast<DWORD>(m_baudRates.GetItemData(i)) == remembered) index = i;
  m_baudRates.SetCurSel(index);
}

// The controls form a chain: the page's main box releases the baud rate box, which releases the
// S0BRL box, which releases its edit. With 226 ticked and 228 not, RSTCON can be edited, but the
// S0BRL edit stays disabled even if 230 is ticked.
void CSCRMPage::UpdateEnabling() {
  const BOOL on = Checked(IDC_SKP_ENABLE);
  const BOOL baud = on && Checked(IDC_SKP_CHANGE_BAUD);
  Enable(IDC_SKS_RSTCON, on);
  Enable(IDC_SKP_CHANGE_BAUD, on);
  Enable(IDC_SKS_BAUD, baud);
  Enable(IDC_SKS_RECONNECT, baud);
  Enable(IDC_SKS_SET_S0BRL, baud);
  Enable(IDC_SKS_S0BRL, baud && Checked(IDC_SKS_SET_S0BRL));
}

void CSCRMPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!m_bInitialised) return;
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKP_ENABLE, m_setup.m_scrmSupport.GetItemValue());
    m_rstcon.SetValue(m_setup.m_rstconH.GetItemValue());
    Check(IDC_SKS_RECONNECT, m_setup.m_useChangedBaudRate.GetItemValue());
    const DWORD baud = m_setup.m_scrmBaudRate.GetItemValue();
    const DWORD s0brl = m_setup.m_s0brl.GetItemValue();
    // Either value alone is enough to tick the change box. With a rate of 0 and an S0BRL of 0x0A,
    // the box is ticked, "(current)" is selected and the edit shows the 0A.
    if (baud != 0 || s0brl != kSkiffNoS0brl) {
      Check(IDC_SKP_CHANGE_BAUD, TRUE);
      // The lines carry the plain decimal text of the rate, so the same conversion finds them
      // again. A rate that is not in the list gives CB_ERR and leaves the selection as
      // FillBaudRates set it.
      const int line = baud == 0 ? 0 : m_baudRates.FindStringExact(-1, std::to_string(baud).c_str());
      if (line != CB_ERR) m_baudRates.SetCurSel(line);
    }
    if (s0brl != kSkiffNoS0brl) {
      Check(IDC_SKS_SET_S0BRL, TRUE);
      m_s0brl.SetValue(s0brl);
    }
    return;
  }
  m_setup.m_scrmSupport.SetItemValue(Checked(IDC_SKP_ENABLE));
  // With the page switched off, only the switch itself is stored. The other values stay in the
  // setup and show up again when the page is next loaded.
  if (!Checked(IDC_SKP_ENABLE)) return;
  const DWORD rstcon = SkiffPerfNumber(m_rstcon);
  // Refuse does not return, so nothing after it is stored. What was stored before it, here the
  // switch, stays in the working setup while the sheet remains open.
  if (rstcon > 0xFF) Refuse(dx, IDS_SKIFF_BAD_RSTCON, IDC_SKS_RSTCON);
  m_setup.m_rstconH.SetItemValue(static_cast<BYTE>(rstcon));
  if (Checked(IDC_SKP_CHANGE_BAUD)) {
    m_setup.m_useChangedBaudRate.SetItemValue(Checked(IDC_SKS_RECONNECT));
    if (m_baudRates.GetCurSel() == CB_ERR) Refuse(dx, IDS_SKIFF_BAD_SCRM_BAUD, IDC_SKS_BAUD, false);
    m_setup.m_scrmBaudRate.SetItemValue(SkiffPerfSelectedData(m_baudRates));
    if (Checked(IDC_SKS_SET_S0BRL)) {
      const DWORD s0brl = SkiffPerfNumber(m_s0brl);
      if (s0brl > 0xFF) Refuse(dx, IDS_SKIFF_BAD_S0BRL, IDC_SKS_S0BRL);
      m_setup.m_s0brl.SetItemValue(s0brl & 0xFF);
    } else {
      m_setup.m_s0brl.SetItemValue(kSkiffNoS0brl);
    }
  } else {
    // Both values have to be reset together, because the load ticks the change box as soon as one
    // of them is set.
    m_setup.m_scrmBaudRate.SetItemValue(0);
    m_setup.m_s0brl.SetItemValue(kSkiffNoS0brl);
  }
}

BOOL CSCRMPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == IDC_SKP_ENABLE || id == IDC_SKP_CHANGE_BAUD || id == IDC_SKS_SET_S0BRL)) {
    UpdateEnabling();
    return TRUE;
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the Pemrelx performance page

CScrmPagePemrelx::CScrmPagePemrelx(CSetup& setup, CInfo* info, const std::string& controllerType)
    : CSetupPage(IDD_SKIFF_PEMRELX_PAGE, setup, info, kSkiffPemrelxHelp), m_strControllerType(controllerType) {}

// The base call already loads the controls through DoDataExchange, so the edits must be attached
// before it. The baud rate lists can follow later, because this page's load does not select a
// line; the lister does that from the stored rate.
BOOL CScrmPagePemrelx::OnInitDialog() {
  AttachNumber(m_pllCon, IDC_SKV_PLLCON, this, NumTypeHexadecimal, 4);
  AttachNumber(m_ascBg, IDC_SKV_ASC_BG, this, NumTypeHexadecimal, 4);
  AttachNumber(m_canBtr, IDC_SKV_CAN_BTR, this, NumTypeHexadecimal, 4);
  m_ascBaudRates.SubclassDlgItem(IDC_SKV_ASC_BAUD, this);
  m_canBaudRates.SubclassDlgItem(IDC_SKV_CAN_BAUD, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  m_ascBaudRates.ResetContent();
  m_canBaudRates.ResetContent();
  const LONG monType = m_setup.m_monType.GetItemValue();
  const DWORD baud = m_setup.m_scrmBaudRate.GetItemValue();
  // Only the box that matches the loader kind gets lines, the other one stays empty. The lister
  // keeps a reference to the box and a pointer to `baud`, so both must live until ListBaudRates
  // has returned.
  CSkiffComboLister lister(monType == SkiffMonAsc ? m_ascBaudRates : m_canBaudRates, &baud);
  // The type name is held by reference, so a name given to the sheet after the page was
  // constructed is still the one used here.
  m_setup.ListBaudRates(lister, m_setup.m_portType.GetItemValue(), monType, m_strControllerType);
  // Without a known external clock no calculator is created. A calculator that cannot be created
  // or set up must not keep the page from opening, hence the catch of everything; the page then
  // works with typed values.
  if (m_pInfo && m_pInfo->m_extClock.GetItemValue() != 0) {
    try {
      if (m_pllCalc.Create("ZEB.PemrelxPllCalc") && m_pllCalc.IsValid())
        m_pllCalc.SetOscFreq(static_cast<LONG>(m_pInfo->m_extClock.GetItemValue()));
    } catch (...) {
      m_pllCalc.Detach();
    }
  }
  UpdateEnabling();
  return TRUE;
}

void CScrmPagePemrelx::UpdateEnabling() {
  // Every control that depends on the main box. The box itself is left out, as it has to stay
  // usable to switch the page on again.
  const int all[] = {IDC_SKV_PLLCON_TEXT, IDC_SKV_PLLCON,    IDC_SKV_CALC,        IDC_SKP_CHANGE_BAUD,
                     IDC_SKV_ASC_BAUD,    IDC_SKV_RECONNECT, IDC_SKV_SET_ASC_BG,  IDC_SKV_ASC_BG,
                     IDC_SKV_CAN_CHANGE,  IDC_SKV_CAN_BAUD,  IDC_SKV_SET_CAN_BTR, IDC_SKV_CAN_BTR};
  if (!Checked(IDC_SKP_ENABLE)) {
    for (int id : all) Enable(id, FALSE);
    return;
  }
  Enable(IDC_SKV_PLLCON_TEXT, TRUE);
  Enable(IDC_SKV_PLLCON, TRUE);
  Enable(IDC_SKV_CALC, m_pllCalc.IsValid());
  // Any loader kind other than SkiffMonAsc counts as CAN on this page. Exactly one of the two
  // groups can be active, and the change box of the other is disabled along with its fields.
  const BOOL asc = m_setup.m_monType.GetItemValue() == SkiffMonAsc;
  const BOOL ascBaud = asc && Checked(IDC_SKP_CHANGE_BAUD);
  Enable(IDC_SKP_CHANGE_BAUD, asc);
  Enable(IDC_SKV_ASC_BAUD, ascBaud);
  Enable(IDC_SKV_RECONNECT, ascBaud);
  Enable(IDC_SKV_SET_ASC_BG, ascBaud);
  Enable(IDC_SKV_ASC_BG, ascBaud && Checked(IDC_SKV_SET_ASC_BG));
  const BOOL canBaud = !asc && Checked(IDC_SKV_CAN_CHANGE);
  Enable(IDC_SKV_CAN_CHANGE, !asc);
  Enable(IDC_SKV_CAN_BAUD, canBaud);
  Enable(IDC_SKV_SET_CAN_BTR, canBaud);
  Enable(IDC_SKV_CAN_BTR, canBaud && Checked(IDC_SKV_SET_CAN_BTR));
}

void CScrmPagePemrelx::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  const BOOL asc = m_setup.m_monType.GetItemValue() == SkiffMonAsc;
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKP_ENABLE, m_setup.m_scrmSupport.GetItemValue());
    m_pllCon.SetValue(m_setup.m_ov2PllCon.GetItemValue());
    // The loader kind decides which register value belongs to the page's load and save; the value
    // of the other kind is neither shown nor changed.
    const WORD value = asc ? m_setup.m_ov2Asc0Bg.GetItemValue() : m_setup.m_ov2CanBtr.GetItemValue();
    const BOOL set = value != kSkiffNoOv2Value;
    // The change box is ticked for a stored rate or a stored register value. The casts are there
    // because the two ids come from different enumerations; the pair in the next statement shares
    // one.
    Check(asc ? static_cast<int>(IDC_SKP_CHANGE_BAUD) : static_cast<int>(IDC_SKV_CAN_CHANGE),
          m_setup.m_scrmBaudRate.GetItemValue() != 0 || set);
    Check(asc ? IDC_SKV_SET_ASC_BG : IDC_SKV_SET_CAN_BTR, set);
    if (set) (asc ? m_ascBg : m_canBtr).SetValue(value);
    if (asc) Check(IDC_SKV_RECONNECT, m_setup.m_useChangedBaudRate.GetItemValue());
    return;
  }
  m_setup.m_scrmSupport.SetItemValue(Checked(IDC_SKP_ENABLE));
  if (!Checked(IDC_SKP_ENABLE)) return;
  m_setup.m_ov2PllCon.SetItemValue(static_cast<WORD>(SkiffPerfNumber(m_pllCon)));
  if (asc) {
    if (Checked(IDC_SKP_CHANGE_BAUD)) {
      // The reconnect choice is stored only together with a baud rate change; otherwise the setup
      // keeps its earlier value.
      m_setup.m_useChangedBaudRate.SetItemValue(Checked(IDC_SKV_RECONNECT));
      if (m_ascBaudRates.GetCurSel() == CB_ERR) Refuse(dx, IDS_SKIFF_BAD_SCRM_BAUD, IDC_SKV_ASC_BAUD, false);
      m_setup.m_scrmBaudRate.SetItemValue(SkiffPerfSelectedData(m_ascBaudRates));
      // An unticked box stores the marker instead of the number in the edit, so the next load
      // shows the box unticked again.
      m_setup.m_ov2Asc0Bg.SetItemValue(Checked(IDC_SKV_SET_ASC_BG) ? static_cast<WORD>(SkiffPerfNumber(m_ascBg))
                                                                   : kSkiffNoOv2Value);
    } else {
      m_setup.m_scrmBaudRate.SetItemValue(0);
      m_setup.m_ov2Asc0Bg.SetItemValue(kSkiffNoOv2Value);
    }
  } else if (Checked(IDC_SKV_CAN_CHANGE)) {
    if (m_canBaudRates.GetCurSel() == CB_ERR) Refuse(dx, IDS_SKIFF_BAD_SCRM_BAUD, IDC_SKV_CAN_BAUD, false);
    m_setup.m_scrmBaudRate.SetItemValue(SkiffPerfSelectedData(m_canBaudRates));
    m_setup.m_ov2CanBtr.SetItemValue(Checked(IDC_SKV_SET_CAN_BTR) ? static_cast<WORD>(SkiffPerfNumber(m_canBtr))
                                                                  : kSkiffNoOv2Value);
  } else {
    m_setup.m_scrmBaudRate.SetItemValue(0);
    m_setup.m_ov2CanBtr.SetItemValue(kSkiffNoOv2Value);
  }
}

// Hands the typed PLLCON to the calculator and takes the result back into the edit only if the
// dialog was confirmed and a value could be read. The setup is not touched here; the number gets
// there with the page's next save. Exceptions end here, so that they do not leave the message
// handler.
void CScrmPagePemrelx::Calc() {
  if (!m_pllCalc.IsValid()) return;
  try {
    m_pllCalc.SetRegisterValue(0, SkiffPerfNumber(m_pllCon));
    DWORD value = 0;
    if (m_pllCalc.ShowDialog(m_hWnd) && m_pllCalc.GetValue(0, value)) m_pllCon.SetValue(value);
  } catch (...) {
  }
}

// BN_CLICKED is 0, so the test of the high word also lets menu commands through and the id has to
// decide. Everything not handled here goes on to the base class, which serves the Help button.
BOOL CScrmPagePemrelx::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_SKP_ENABLE:
      case IDC_SKP_CHANGE_BAUD:
      case IDC_SKV_SET_ASC_BG:
      case IDC_SKV_CAN_CHANGE:
      case IDC_SKV_SET_CAN_BTR:
        UpdateEnabling();
        return TRUE;
      case IDC_SKV_CALC:
        Calc();
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the Zircel performance page

CZrSCRMPage::CZrSCRMPage(CSetup& setup, CInfo* info, const std::string& controllerType)
    : CSetupPage(IDD_SKIFF_ZR_SCRM_PAGE, setup, info, kSkiffZircelHelp), m_strControllerType(controllerType) {}

BOOL CZrSCRMPage::OnInitDialog() {
  AttachNumber(m_pll, IDC_SKZ_PLL, this, NumTypeHexadecimal, 8);
  AttachNumber(m_ascBg, IDC_SKZ_ASC_BG, this, NumTypeHexadecimal, 8);
  AttachNumber(m_canBtr, IDC_SKZ_CAN_BTR, this, NumTypeHexadecimal, 8);
  // The second and third PLL edits are attached only for controllers with three values. Each later
  // access to them therefore needs the same ThreeValues test, which is also false without runtime
  // information.
  if (ThreeValues()) {
    AttachNumber(m_pll2, IDC_SKZ_PLL2, this, NumTypeHexadecimal, 8);
    AttachNumber(m_pll3, IDC_SKZ_PLL3, this, NumTypeHexadecimal, 8);
  }
  m_baudRates.SubclassDlgItem(IDC_SKZ_BAUD, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  // The calculator's class name comes from the runtime information, unlike on the Pemrelx page,
  // where it is fixed. An empty name or a clock of 0 means that the page has no calculator.
  if (m_pInfo && m_pInfo->m_extClock.GetItemValue() > 0 && !m_pInfo->m_pllCalc.GetItemValue().empty()) {
    try {
      if (m_pllCalc.Create(m_pInfo->m_pllCalc.GetItemValue().c_str()) && m_pllCalc.IsValid())
        m_pllCalc.SetOscFreq(static_cast<LONG>(m_pInfo->m_extClock.GetItemValue()));
    } catch (...) {
    }
  }
  if (ThreeValues()) {
    SetDlgItemText(IDC_SKZ_PLL_TEXT, "PLLCON0 Value (hex) :");
    SetDlgItemText(IDC_SKZ_PLL2_TEXT, "PLLCON1 Value (hex) :");
    SetDlgItemText(IDC_SKZ_PLL3_TEXT, "CCUCON0 Value (hex) :");
  }
  m_baudRates.ResetContent();
  const DWORD baud = m_setup.m_scrmBaudRate.GetItemValue();
  CSkiffComboLister lister(m_baudRates, &baud);
  m_setup.ListBaudRates(lister, m_setup.m_portType.GetItemValue(), m_setup.m_monType.GetItemValue(),
                        m_strControllerType);
  UpdateEnabling();
  return TRUE;
}

void CZrSCRMPage::UpdateEnabling() {
  const BOOL on = Checked(IDC_SKP_ENABLE);
  Enable(IDC_SKP_CHANGE_BAUD, on);
  Enable(IDC_SKZ_PLL_TEXT, on);
  Enable(IDC_SKZ_PLL, on);
  Enable(IDC_SKZ_BAUD, on && Checked(IDC_SKP_CHANGE_BAUD));
  if (ThreeValues())
    for (int id : {IDC_SKZ_PLL2_TEXT, IDC_SKZ_PLL3_TEXT, IDC_SKZ_PLL2, IDC_SKZ_PLL3}) Enable(id, on);
  Enable(IDC_SKZ_CALC, on && m_pllCalc.IsValid());
  // Here only SkiffMonCan selects the CAN group and every other loader kind the ASC one, the
  // reverse of the Pemrelx test. The register boxes depend on the main box alone, so a register
  // value can be set without changing the baud rate.
  if (m_setup.m_monType.GetItemValue() == SkiffMonCan) {
    Enable(IDC_SKZ_SET_ASC_BG, FALSE);
    Enable(IDC_SKZ_ASC_BG, FALSE);
    Enable(IDC_SKZ_SET_CAN_BTR, on);
    Enable(IDC_SKZ_CAN_BTR, on && Checked(IDC_SKZ_SET_CAN_BTR));
  } else {
    Enable(IDC_SKZ_SET_ASC_BG, on);
    Enable(IDC_SKZ_ASC_BG, on && Checked(IDC_SKZ_SET_ASC_BG));
    Enable(IDC_SKZ_SET_CAN_BTR, FALSE);
    Enable(IDC_SKZ_CAN_BTR, FALSE);
  }
}

void CZrSCRMPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  const BOOL can = m_setup.m_monType.GetItemValue() == SkiffMonCan;
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKP_ENABLE, m_setup.m_scrmSupport.GetItemValue());
    Check(IDC_SKP_CHANGE_BAUD, m_setup.m_scrmBaudRate.GetItemValue() != 0);
    m_pll.SetValue(m_setup.m_zrPllValue.GetItemValue());
    if (ThreeValues()) {
      m_pll2.SetValue(m_setup.m_zrPllValue2.GetItemValue());
      m_pll3.SetValue(m_setup.m_zrPllValue3.GetItemValue());
    }
    // A stored 0 means "not set" and leaves both the box and the edit untouched.
    if (can && m_setup.m_zrCanBtrValue.GetItemValue() != 0) {
      Check(IDC_SKZ_SET_CAN_BTR, TRUE);
      m_canBtr.SetValue(m_setup.m_zrCanBtrValue.GetItemValue());
    } else if (!can && m_setup.m_zrAscBgValue.GetItemValue() != 0) {
      Check(IDC_SKZ_SET_ASC_BG, TRUE);
      m_ascBg.SetValue(m_setup.m_zrAscBgValue.GetItemValue());
    }
    return;
  }
  m_setup.m_scrmSupport.SetItemValue(Checked(IDC_SKP_ENABLE));
  if (!Checked(IDC_SKP_ENABLE)) return;
  if (Checked(IDC_SKP_CHANGE_BAUD)) {
    // A result of 0 covers a missing selection as well as a line without a rate. Both must be
    // refused, since a stored 0 means that the baud rate is not changed.
    const DWORD baud = SkiffPerfSelectedData(m_baudRates);
    if (baud == 0) Refuse(dx, IDS_SKIFF_INVALID_BAUDRATE, IDC_SKZ_BAUD, false);
    m_setup.m_scrmBaudRate.SetItemValue(baud);
  } else {
    m_setup.m_scrmBaudRate.SetItemValue(0);
  }
  m_setup.m_zrPllValue.SetItemValue(SkiffPerfNumber(m_pll));
  if (ThreeValues()) {
    m_setup.m_zrPllValue2.SetItemValue(SkiffPerfNumber(m_pll2));
    m_setup.m_zrPllValue3.SetItemValue(SkiffPerfNumber(m_pll3));
  }
  if (can) {
    DWORD btr = 0;
    if (Checked(IDC_SKZ_SET_CAN_BTR)) {
      btr = SkiffPerfNumber(m_canBtr);
      // Zero cannot be stored as a value, because the next load would take it for an unticked box.
      // An empty or unreadable edit also arrives here as 0 and is refused with it.
      if (btr == 0) Refuse(dx, IDS_SKIFF_INVALID_CAN_BTR, IDC_SKZ_CAN_BTR);
    }
    m_setup.m_zrCanBtrValue.SetItemValue(btr);
  } else {
    DWORD bg = 0;
    if (Checked(IDC_SKZ_SET_ASC_BG)) {
      bg = SkiffPerfNumber(m_ascBg);
      if (bg == 0) Refuse(dx, IDS_SKIFF_INVALID_ASC_BG, IDC_SKZ_ASC_BG);
    }
    m_setup.m_zrAscBgValue.SetItemValue(bg);
  }
}

// With three values, index 0 of the calculator takes a fixed 20 and the edits use the indexes 1 to
// 3, both on the way in and on the way back. With a single value the edit uses index 0.
void CZrSCRMPage::Calc() {
  if (!m_pllCalc.IsValid()) return;
  try {
    if (ThreeValues()) {
      m_pllCalc.SetRegisterValue(0, 20);
      m_pllCalc.SetRegisterValue(1, SkiffPerfNumber(m_pll));
      m_pllCalc.SetRegisterValue(2, SkiffPerfNumber(m_pll2));
      m_pllCalc.SetRegisterValue(3, SkiffPerfNumber(m_pll3));
    } else {
      // Bit 0 is set only in the number handed over: an edit showing 20 (hex) passes 21. The edit
      // itself changes only if the dialog is confirmed.
      m_pllCalc.SetRegisterValue(0, SkiffPerfNumber(m_pll) | 1);
    }
    if (!m_pllCalc.ShowDialog(m_hWnd)) return;
    DWORD value = 0;
    if (ThreeValues()) {
      if (m_pllCalc.GetValue(1, value)) m_pll.SetValue(value);
      if (m_pllCalc.GetValue(2, value)) m_pll2.SetValue(value);
      if (m_pllCalc.GetValue(3, value)) m_pll3.SetValue(value);
    } else if (m_pllCalc.GetValue(0, value)) {
      m_pll.SetValue(value);
    }
  } catch (...) {
  }
}

BOOL CZrSCRMPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDC_SKP_ENABLE:
      case IDC_SKP_CHANGE_BAUD:
      case IDC_SKZ_SET_ASC_BG:
      case IDC_SKZ_SET_CAN_BTR:
        UpdateEnabling();
        return TRUE;
      case IDC_SKZ_CALC:
        Calc();
        return TRUE;
      default:
        break;
    }
  }
  return CSetupPage::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the Fennicx performance page

CScrmPageFennicx::CScrmPageFennicx(CSetup& setup, CInfo* info, const std::string& controllerType)
    : CSetupPage(IDD_SKIFF_FENNICX_PAGE, setup, info, kSkiffFennicxHelp), m_strControllerType(controllerType) {}

BOOL CScrmPageFennicx::OnInitDialog() {
  m_baudRates.SubclassDlgItem(IDC_SKF_BAUD, this);
  CPropertyPage::OnInitDialog();  // loads the controls
  m_baudRates.ResetContent();
  // Only the ASC loader has baud rates on this page; for the other kinds the list stays empty and
  // the stored rate is neither shown nor saved.
  if (m_setup.m_monType.GetItemValue() == SkiffMonAsc) {
    const DWORD baud = m_setup.m_scrmBaudRate.GetItemValue();
    CSkiffComboLister lister(m_baudRates, &baud);
    m_setup.ListBaudRates(lister, m_setup.m_portType.GetItemValue(), SkiffMonAsc, m_strControllerType);
  }
  UpdateEnabling();
  return TRUE;
}

void CScrmPageFennicx::UpdateEnabling() {
  const BOOL on = Checked(IDC_SKP_ENABLE);
  Enable(IDC_SKF_CLOCK, on);
  const BOOL asc = m_setup.m_monType.GetItemValue() == SkiffMonAsc;
  Enable(IDC_SKP_CHANGE_BAUD, asc && on);
  Enable(IDC_SKF_BAUD, asc && Checked(IDC_SKP_CHANGE_BAUD));
}

void CScrmPageFennicx::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  const BOOL asc = m_setup.m_monType.GetItemValue() == SkiffMonAsc;
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_SKP_ENABLE, m_setup.m_scrmSupport.GetItemValue());
    // The setup holds Hz and the edit shows whole MHz, so 20000000 appears as 20.
    UINT mhz = m_setup.m_fennicScrmClock.GetItemValue() / 1000000;
    DDX_Text(dx, IDC_SKF_CLOCK, mhz);
    if (asc) Check(IDC_SKP_CHANGE_BAUD, m_setup.m_scrmBaudRate.GetItemValue() != 0);
    return;
  }
  m_setup.m_scrmSupport.SetItemValue(Checked(IDC_SKP_ENABLE));
  if (!Checked(IDC_SKP_ENABLE)) return;
  UINT mhz = 0;
  // A text that is not a number ends the save here with MFC's own message, and the range check
  // below does the same for a number that is too large. The clock in the setup then keeps its
  // earlier value.
  DDX_Text(dx, IDC_SKF_CLOCK, mhz);
  // The clock is kept in Hz in 32 bits.
  DDV_MinMaxUInt(dx, mhz, 0, 0xFFFFFFFFu / 1000000);
  // The limit above is 4294, and 4294 * 1000000 = 4294000000 still fits into 32 bits, whereas 4295
  // would wrap around. The range check must therefore stay ahead of this multiplication.
  m_setup.m_fennicScrmClock.SetItemValue(mhz * 1000000);
  if (!asc) return;
  if (Checked(IDC_SKP_CHANGE_BAUD)) {
    // This check comes first because SkiffPerfSelectedData would turn a missing selection into 0,
    // which the setup reads as "no change of the baud rate".
    if (m_baudRates.GetCurSel() == CB_ERR) Refuse(dx, IDS_SKIFF_BAD_SCRM_BAUD, IDC_SKF_BAUD, false);
    m_setup.m_scrmBaudRate.SetItemValue(SkiffPerfSelectedData(m_baudRates));
  } else {
    m_setup.m_scrmBaudRate.SetItemValue(0);
  }
}

// Both boxes only change which controls are enabled; their state reaches the setup when the page
// is saved.
BOOL CScrmPageFennicx::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == IDC_SKP_ENABLE || id == IDC_SKP_CHANGE_BAUD)) {
    UpdateEnabling();
    return TRUE;
  }
  return CSetupPage::OnCommand(wParam, lParam);
}
