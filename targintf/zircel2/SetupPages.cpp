// The General and Connect / Reset pages of the setup sheet (SetupDlg.h).
#include <cstdio>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"
#include "targintf/zircel2/SetupDlg.h"

namespace {

// General page.
constexpr int kIdcUseDefault = 338;
constexpr int kIdcUseCommDev = 341;
constexpr int kIdcUseZan = 339;
constexpr int kIdcCommDevName = 336;
constexpr int kIdcSelect = 293;
constexpr int kIdcTargetPortLabel = 255;
constexpr int kIdcTargetPort = 256;
constexpr int kIdcZanSetup = 202;
constexpr int kIdcResetWaitTime = 275;
constexpr int kIdcResetWaitSpin = 276;
constexpr int kIdcJtagClkLabel = 254;
constexpr int kIdcJtagClk = 253;
constexpr int kIdcPrav1ViaPod = 252;
constexpr int kIdcCheckJtagId = 292;
constexpr int kIdcScanJtag = 234;
constexpr int kIdcRefreshJtag = 258;
constexpr int kIdcReduceJtagClock = 259;
constexpr int kIdcUseQlk = 260;
constexpr int kIdcQlkMode = 257;
constexpr UINT kMsgScanJtagWarning = 33068;
constexpr UINT kMsgInvalidTargetPort = 33827;
// Private message the page posts to itself, so that the pending text is shown only after
// OnInitDialog has returned.
constexpr UINT kWmPendingMessage = WM_USER + 1;

// Connect / Reset page.
constexpr int kIdcConnOption = 277;
constexpr int kIdcResetMode = 291;
// The same number can stand for different controls on the two pages: 234 is the scan box on the
// General page and the watchdog box here. Each look-up goes through its own page's dialog, so an
// id must be paired with the right page.
constexpr int kIdcDiswdt = 234;
constexpr int kIdcExecInitCmds = 249;
constexpr int kIdcInitCmds = 202;
constexpr int kIdcInitCmdsResult = 204;
constexpr int kIdcSetPll = 272;
constexpr int kIdcPllValue = 273;
constexpr int kIdcPllCalc = 274;
constexpr int kIdcFlashBug = 245;
constexpr int kIdcBromBug = 265;
constexpr int kIdcEdBootBug = 244;
constexpr int kIdcChangePcLabel = 280;
constexpr int kIdcChangePc = 246;
constexpr int kIdcChangePcDefault = 247;
constexpr int kIdcAbmHeader = 255;
constexpr int kIdcAbmInternal = 260;
constexpr int kIdcAbmExternal = 261;
constexpr int kIdcMemAccessBug = 290;
constexpr int kIdcEbuInit = 292;
constexpr UINT kMsgInvalidAddress = 33812;
constexpr DWORD kZrDefaultChangePc = 0xD4000000;

// The calculator's presets when edit 273 does not parse.
constexpr DWORD kZrPllCon0Preset = 0x54620;
constexpr DWORD kZrPllCon1Preset = 0x30007;
constexpr DWORD kZrPllClcPreset = 0x272907;

// Writes `value` only when the trimmed text parses, so a caller keeps its own number on empty or
// bad input. The parser detects the base and yields a signed LONG; the cast keeps its bits, so a
// parsed -1 would come back as 0xFFFFFFFF.
BOOL ParseZrPllNumber(const std::string& text, DWORD& value) {
  const std::string trimmed(platform::Trim(text));
  LONG parsed = 0;
  if (trimmed.empty() || !StrVal(trimmed.c_str(), &parsed, NumTypeDetect)) return FALSE;
  value = static_cast<DWORD>(parsed);
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- CGeneralPage

BEGIN_MESSAGE_MAP(CGeneralPage, CSetupPage)
ON_BN_CLICKED(kIdcUseZan, &CGeneralPage::OnUseZan)
ON_BN_CLICKED(kIdcUseQlk, &CGeneralPage::OnUseQlk)
ON_BN_CLICKED(kIdcScanJtag, &CGeneralPage::OnScanJtag)
ON_BN_CLICKED(kIdcZanSetup, &CGeneralPage::OnZanSetup)
ON_COMMAND(ID_HELP, &CGeneralPage::OnHelp)
ON_MESSAGE(kWmPendingMessage, &CGeneralPage::OnPendingMessage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CGeneralPage::CGeneralPage(CSetup* setup, CInfo* info)
    : CSetupPage(221, setup, info), m_resetWaitTime(NumTypeDecimal, MfcExt::NumDecoNone) {}

CGeneralPage::~CGeneralPage() = default;

BOOL CGeneralPage::OnInitDialog() {
  // Subclassed before the base call, because a data exchange run from there, as MFC does, already
  // writes the wait time into this edit through Load.
  m_resetWaitTime.SubclassDlgItem(kIdcResetWaitTime, this);
  if (!m_commDevManager.IsValid()) {
    // Without the core's manager the page makes its own; any failure leaves it without one.
    try {
      if (m_commDevManager.CreateAndAdvise(kCommDevManagerProgId, FALSE))
        m_bOwnManager = m_commDevManager.Initialize(TRUE);
    } catch (const CZEBException&) {
      m_commDevManager.ReleaseDispatch();
      m_bOwnManager = FALSE;
    }
  }
  CSetupPage::OnInitDialog();
  ShowItem(kIdcResetWaitSpin, FALSE);
  EnableItem(kIdcResetWaitSpin, FALSE);
  // The enabling rule refills the QLK mode list too.
  ApplyPortChoice(m_pSetup->m_portType.GetItemValue(), m_strCommDevName);
  // Only the device access server can be chosen; a stored other choice is shown and kept.
  EnableItem(kIdcUseDefault, FALSE);
  EnableItem(kIdcUseCommDev, FALSE);
  EnableItem(kIdcSelect, FALSE);
  // Posted instead of shown directly, so the message box does not hold up the dialog while it is
  // still being set up.
  if (!m_strPendingMsg.empty()) PostMessage(kWmPendingMessage);
  return TRUE;
}

// One exchange serves both directions: saving copies the controls into the setup and reports bad
// input through FailOn, loading copies the setup into the controls.
void CGeneralPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate)
    Store(dx);
  else
    Load();
}

void CGeneralPage::Load() {
  const int portType = m_pSetup->m_portType.GetItemValue();
  // The radio index follows the order of the buttons, not the port type values: type 1 gives 0,
  // type 2 gives 2, and type 3 or an unknown value gives 1, the communication device.
  const int radio = portType == ZrQvyPortDefault ? 0 : portType == ZrQvyPortZan ? 2 : 1;
  SetCheck(kIdcUseDefault, radio == 0);
  SetCheck(kIdcUseCommDev, radio == 1);
  SetCheck(kIdcUseZan, radio == 2);
  m_strCommDevName = m_pSetup->m_commDevSel.GetItemValue();
  // m_strCommDevName keeps the stored name, which the later look-ups and Store need; only the edit
  // shows the friendlier display name. Without a manager, with an empty answer or after an
  // exception the stored name is shown instead.
  std::string shown = m_strCommDevName;
  if (m_commDevManager.IsValid() && !m_strCommDevName.empty()) {
    try {
      const std::string display = m_commDevManager.GetDisplayName(m_strCommDevName.c_str());
      if (!display.empty()) shown = display;
    } catch (const CZEBException&) {
    }
  }
  SetDlgItemText(kIdcCommDevName, shown.c_str());
  m_resetWaitTime = m_pSetup->m_resetWaitTime.GetItemValue();
  SetCheck(kIdcPrav1ViaPod, m_pSetup->m_prav1ViaPod.GetItemValue());
  if (!IsFirstGeneration()) SetCheck(kIdcCheckJtagId, m_pSetup->m_checkJtagId.GetItemValue());
  SetCheck(kIdcScanJtag, m_pSetup->m_scanJtag.GetItemValue());
  SetCheck(kIdcRefreshJtag, m_pSetup->m_refreshJtag.GetItemValue());
  SetCheck(kIdcReduceJtagClock, m_pSetup->m_reduceJtagClock.GetItemValue());
  SetCheck(kIdcUseQlk, m_pSetup->m_useQlk.GetItemValue());
  // The mode list follows the box that was just set, the same rule OnUseQlk applies on a click.
  EnableItem(kIdcQlkMode, m_pSetup->m_useQlk.GetItemValue());
}

void CGeneralPage::Store(CDataExchange* dx) {
  // Values stored before a failure stay changed.
  const int radio = IsChecked(kIdcUseDefault) ? 0 : IsChecked(kIdcUseCommDev) ? 1 : IsChecked(kIdcUseZan) ? 2 : -1;
  // A device choice without a device name is stored as the default port with an empty selection.
  // When no button is checked (-1), none of the branches runs and the port type and selection keep
  // their old values.
  if (radio == 0 || (radio == 1 && m_strCommDevName.empty())) {
    m_pSetup->m_portType.SetItemValue(ZrQvyPortDefault);
    m_pSetup->SetCommDevSel("");
  } else if (radio == 1) {
    // The device can be checked only through a manager; without one the name is taken as it is. An
    // exception from the check counts as an unusable device.
    if (m_commDevManager.IsValid()) {
      BOOL usable = FALSE;
      try {
        usable = m_commDevManager.CheckCommDev(m_strCommDevName.c_str());
      } catch (const CZEBException&) {
        usable = FALSE;
      }
      if (!usable) FailOn(dx, kIdcSelect);
    }
    m_pSetup->SetCommDevSel(m_strCommDevName.c_str());
    m_pSetup->m_portType.SetItemValue(ZrQvyPortCommDev);
  } else if (radio == 2) {
    m_pSetup->m_portType.SetItemValue(ZrQvyPortZan);
    m_pSetup->SetCommDevSel("");
  }

  // The id is handed over after the port type and device above have been stored, so the setup
  // already holds the new choice. With nothing selected id 0 is passed, and a refusal is reported
  // on the combo box.
  const int port = GetComboSelection(kIdcTargetPort);
  const DWORD portId = port >= 0 ? static_cast<DWORD>(GetComboData(kIdcTargetPort, port)) : 0;
  if (!m_pSetup->SetTargetPortById(portId)) FailOn(dx, kIdcTargetPort, kMsgInvalidTargetPort);

  m_pSetup->m_prav1ViaPod.SetItemValue(IsChecked(kIdcPrav1ViaPod));

  DWORD waitTime = 0;
  if (!m_resetWaitTime.CheckValue(&waitTime)) FailOn(dx, kIdcResetWaitTime);
  m_pSetup->m_resetWaitTime.SetItemValue(waitTime);

  // With no clock selected, as when the list is empty, the stored maximum clock is kept. The QLK
  // mode below behaves differently and falls back to a fixed value.
  const int clock = GetComboSelection(kIdcJtagClk);
  if (clock >= 0) m_pSetup->m_maxJtagClk.SetItemValue(static_cast<ULONG>(GetComboData(kIdcJtagClk, clock)));

  // The first generation leaves this item alone, matching Load, which does not set the box for it
  // either.
  if (!IsFirstGeneration()) m_pSetup->m_checkJtagId.SetItemValue(IsChecked(kIdcCheckJtagId));
  m_pSetup->m_scanJtag.SetItemValue(IsChecked(kIdcScanJtag));
  m_pSetup->m_refreshJtag.SetItemValue(IsChecked(kIdcRefreshJtag));
  m_pSetup->m_reduceJtagClock.SetItemValue(IsChecked(kIdcReduceJtagClock));
  m_pSetup->m_useQlk.SetItemValue(IsChecked(kIdcUseQlk));

  // An empty list, as FillQlkModes leaves it for a chip without QLK, or a list without a selection
  // stores QlkIo2Pin (2).
  const int mode = GetComboSelection(kIdcQlkMode);
  m_pSetup->m_qlkMode.SetItemValue(mode >= 0 ? static_cast<LONG>(GetComboData(kIdcQlkMode, mode)) : QlkIo2Pin);
}

// Takes the enabling from the radio buttons as they stand now, but fills the lists from the
// arguments, so the two must agree. OnUseZan, for example, passes type 2 when the Zan button is
// checked: the setup button is enabled and the five JTAG and QLK boxes are disabled. Disabling
// does not clear a check mark, and Store still reads those boxes.
void CGeneralPage::ApplyPortChoice(int portType, const std::string& name) {
  const BOOL zan = IsChecked(kIdcUseZan);
  EnableItem(kIdcCommDevName, IsChecked(kIdcUseCommDev));
  EnableItem(kIdcZanSetup, zan);
  for (int id : {kIdcScanJtag, kIdcPrav1ViaPod, kIdcRefreshJtag, kIdcReduceJtagClock, kIdcUseQlk}) EnableItem(id, !zan);
  FillJtagClocks(portType, name);
  FillTargetPorts(name);
  FillQlkModes();
}

void CGeneralPage::FillJtagClocks(int portType, const std::string& name) {
  // The current selection has to be read before the combo box is emptied, so that a refill stays
  // near the clock the user had picked. On the first fill nothing is selected and the stored
  // maximum is used.
  const int selected = GetComboSelection(kIdcJtagClk);
  m_nLastJtagClk = selected >= 0 ? static_cast<unsigned>(GetComboData(kIdcJtagClk, selected))
                                 : static_cast<unsigned>(m_pSetup->m_maxJtagClk.GetItemValue());
  ResetCombo(kIdcJtagClk);
  // -1 means no entry chosen yet. The listing below calls back into OnJtagClock, which adds the
  // entries and moves this index; the selection is made once the list is complete.
  m_nClockToSelect = -1;
  m_pSetup->ListJtagClocksForSelection(portType, name.c_str(), this);
  if (m_nClockToSelect >= 0) SelectCombo(kIdcJtagClk, m_nClockToSelect);
  const BOOL any = GetComboCount(kIdcJtagClk) > 0;
  EnableItem(kIdcJtagClk, any);
  EnableItem(kIdcJtagClkLabel, any);
}

int CGeneralPage::OnJtagClock(unsigned kHz, const char* text) {
  const int index = AddComboEntry(kIdcJtagClk, text, kHz);
  // The highest clock not above the remembered one of an ascending list; the first at least.
  if (index >= 0 && (index == 0 || kHz <= m_nLastJtagClk)) m_nClockToSelect = index;
  return 1;
}

// OnTargetPort selects the setup's own port while the list is filled; if that port is not offered,
// the first entry is taken. With one entry or none there is nothing to choose, so the combo box is
// disabled.
void CGeneralPage::FillTargetPorts(const std::string& name) {
  ResetCombo(kIdcTargetPort);
  m_pSetup->ListTargetPortsForSelection(name.c_str(), this);
  if (GetComboSelection(kIdcTargetPort) < 0 && GetComboCount(kIdcTargetPort) > 0) SelectCombo(kIdcTargetPort, 0);
  EnableItem(kIdcTargetPort, GetComboCount(kIdcTargetPort) > 1);
}

int CGeneralPage::OnTargetPort(const tagTargetPortStruct* port) {
  if (port == nullptr) return 1;
  const int index = AddComboEntry(kIdcTargetPort, port->description, port->id);
  // The entry carries the port id as its data, which is what Store reads back; the description is
  // only for display.
  if (index >= 0 && port->id == m_pSetup->GetTargetPortId()) SelectCombo(kIdcTargetPort, index);
  return 1;
}

void CGeneralPage::FillQlkModes() {
  ResetCombo(kIdcQlkMode);
  // Without QLK on the chip the list stays empty, and Store then saves QlkIo2Pin.
  if (!m_pInfo->m_hasQlk.GetItemValue()) return;
  m_pSetup->m_qlkMode.ListModes(this);
}

void CGeneralPage::OnQlkMode(int id, const char* description) {
  // The 2-pin mode is offered whenever the list is filled; the other modes need the support of the
  // chip description. If the stored mode is filtered out here, say 6 on a chip without it, nothing
  // is selected and Store writes 2 unless the user picks an entry.
  if (id != QlkIo2Pin && !m_pInfo->IsQlkModeSupported(id)) return;
  const int index = AddComboEntry(kIdcQlkMode, description, static_cast<DWORD_PTR>(id));
  if (index >= 0 && id == m_pSetup->m_qlkMode.GetItemValue()) SelectCombo(kIdcQlkMode, index);
}

// The lists are refilled with an empty device name, since this port uses no communication device.
// m_strCommDevName itself is kept.
void CGeneralPage::OnUseZan() { ApplyPortChoice(ZrQvyPortZan, std::string()); }

void CGeneralPage::OnUseQlk() {
  const BOOL on = IsChecked(kIdcUseQlk);
  // Written to the setup at once instead of waiting for Store, so the setup already holds the new
  // state when it lists the clocks below.
  m_pSetup->m_useQlk.SetItemValue(on);
  // The clocks a communication device of the page's selection offers (only a device or the
  // default port can have the box enabled).
  FillJtagClocks(ZrQvyPortCommDev, m_strCommDevName);
  EnableItem(kIdcQlkMode, on);
}

void CGeneralPage::OnScanJtag() {
  // Only switching the scan on brings up the warning; clearing the box is silent.
  if (!IsChecked(kIdcScanJtag)) return;
  std::string text;
  ZEBHeader::LoadComponentString(kMsgScanJtagWarning, text);
  AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
}

void CGeneralPage::OnZanSetup() {
  if (m_pCore != nullptr) m_pCore->EditZanSettings(*m_pSetup, m_hWnd);
}

void CGeneralPage::OnHelp() { ShowContextHelp(kZrGeneralPageHelp); }

LRESULT CGeneralPage::OnPendingMessage(WPARAM, LPARAM) {
  if (!m_strPendingMsg.empty()) {
    // The text is copied and cleared before the box opens. A message box runs its own message
    // loop, so a second pending message handled meanwhile finds the text empty and does not show
    // it again.
    const std::string text = m_strPendingMsg;
    m_strPendingMsg.clear();
    ::MessageBox(m_hWnd, text.c_str(), GetTitle().c_str(), MB_OK | MB_ICONINFORMATION);
  }
  return 0;
}

void CGeneralPage::OnDestroy() {
  // Only a manager marked as the page's own is released; one that came from elsewhere stays with
  // its owner. Exceptions are swallowed so that the base class still gets to tear down the window.
  if (m_bOwnManager) {
    try {
      m_commDevManager.ReleaseDispatch();
    } catch (const CZEBException&) {
    }
    m_bOwnManager = FALSE;
  }
  CSetupPage::OnDestroy();
}

// ---------------------------------------------------------------- CConnectPage

BEGIN_MESSAGE_MAP(CConnectPage, CSetupPage)
ON_BN_CLICKED(kIdcSetPll, &CConnectPage::OnPllClicked)
ON_BN_CLICKED(kIdcPllCalc, &CConnectPage::OnCalc)
ON_BN_CLICKED(kIdcEdBootBug, &CConnectPage::OnEdBootBugClicked)
ON_BN_CLICKED(kIdcAbmHeader, &CConnectPage::OnAbmHeaderClicked)
ON_BN_CLICKED(kIdcChangePcDefault, &CConnectPage::OnDefaultChangePc)
ON_COMMAND(ID_HELP, &CConnectPage::OnHelp)
END_MESSAGE_MAP()

CConnectPage::CConnectPage(CSetup* setup, CInfo* info)
    : CSetupPage(106, setup, info), m_changePc(NumTypeHexadecimal, MfcExt::NumDecoPrefix, 8) {
  m_changePc.SetAllowEmpty(TRUE);
  // The highest even 32-bit address. The bound does not keep out odd addresses below it, so
  // StoreFirstGeneration tests bit 0 itself.
  m_changePc.SetHighBound(0xFFFFFFFE);
}

// Core generations 4 and 5 take two PLL words, the others one. ParsePllText repeats this test on
// its argument, so a change here has to be made there too.
BOOL CConnectPage::HasTwoPllRegisters() const {
  const int core = m_pInfo->GetCoreGeneration();
  return core == 4 || core == 5;
}

// For core generations 4 and 5 the text is two numbers split at the first comma: "0x54620,
// 0x30007" gives 0x54620 and 0x30007. Otherwise it is a single number and `second` becomes 0. The
// outputs are written only after everything has parsed, so a bad second half leaves both
// untouched.
BOOL CConnectPage::ParsePllText(const std::string& text, int coreGeneration, DWORD& first, DWORD& second) {
  if (text.empty()) return FALSE;
  if (coreGeneration == 4 || coreGeneration == 5) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return FALSE;
    DWORD a = 0, b = 0;
    if (!ParseZrPllNumber(text.substr(0, comma), a) || !ParseZrPllNumber(text.substr(comma + 1), b)) return FALSE;
    first = a;
    second = b;
    return TRUE;
  }
  DWORD value = 0;
  if (!ParseZrPllNumber(text, value)) return FALSE;
  first = value;
  second = 0;
  return TRUE;
}

BOOL CConnectPage::OnInitDialog() {
  const BOOL first = IsFirstGeneration();
  // The address edit is attached only for the first generation, and before the base call, because
  // Load writes m_changePc during a data exchange.
  if (first) m_changePc.SubclassDlgItem(kIdcChangePc, this);
  CSetupPage::OnInitDialog();
  EnableItem(kIdcDiswdt, m_bWatchdogAllowed != 0);
  if (first) {
    // The boxes the chip does not allow are disabled first, because ApplyAbmRule and
    // ApplyStartAddressRule look at whether their box is enabled. Load has applied both rules as
    // well, but without these restrictions, so they are repeated here.
    if (!m_pInfo->m_allowHandleEdBootBug.GetItemValue()) {
      for (int id : {kIdcEdBootBug, kIdcChangePc, kIdcChangePcDefault}) EnableItem(id, FALSE);
    }
    if (!m_pInfo->m_allowHandleFlashBug.GetItemValue()) EnableItem(kIdcFlashBug, FALSE);
    if (!m_pInfo->m_allowHandleAbmHeader.GetItemValue()) EnableItem(kIdcAbmHeader, FALSE);
    ApplyAbmRule();
    ApplyStartAddressRule();
    if (!m_pInfo->m_allowHandleBromZr002Bug.GetItemValue()) EnableItem(kIdcBromBug, FALSE);
    ShowItem(kIdcMemAccessBug, FALSE);
    if (!m_pInfo->m_allowHandleEbuInitBug.GetItemValue()) EnableItem(kIdcEbuInit, FALSE);
  } else {
    // The second generation has no PLL setting on this page, and its Store does not touch those
    // items.
    for (int id : {kIdcSetPll, kIdcPllValue, kIdcPllCalc}) ShowItem(id, FALSE);
  }

  ResetCombo(kIdcConnOption);
  // The listing calls back into OnConnOption, which notes the entry matching the stored option. If
  // none matches, the combo box stays without a selection and a store writes option 0.
  m_nConnToSelect = -1;
  m_pSetup->ListConnOptions(this);
  if (m_nConnToSelect >= 0) SelectCombo(kIdcConnOption, m_nConnToSelect);

  if (first) {
    if (HasTwoPllRegisters()) SetDlgItemText(kIdcSetPll, "Set PLLCON0, PLLCON1 to :");
    // Load sets the PLL box without adjusting the controls that depend on it, so the rule is
    // applied here, once the box has its state.
    ApplyPllRule();
  }

  ResetCombo(kIdcResetMode);
  m_nResetToSelect = -1;
  // Returns how many modes were offered to OnResetMode. With none the combo box is disabled;
  // otherwise a stored mode that is not offered gives way to the first entry, so something is
  // selected.
  const int modes = m_pSetup->ListResetModes(this, *m_pInfo);
  if (modes == 0) {
    EnableItem(kIdcResetMode, FALSE);
  } else {
    SelectCombo(kIdcResetMode, m_nResetToSelect >= 0 ? m_nResetToSelect : 0);
  }

  if (!CheckCommands()) {
    if (CWnd* commands = GetDlgItem(kIdcInitCmds)) GotoDlgCtrl(commands);
    // FALSE tells the dialog manager that the focus has been set here; returning TRUE would move
    // it from the faulty commands to the default control.
    return FALSE;
  }
  return TRUE;
}

int CConnectPage::OnConnOption(int id, const char* description, int) {
  const int index = AddComboEntry(kIdcConnOption, description, static_cast<DWORD_PTR>(id));
  // Only the low four bits hold the option: a stored 0x13 selects option 3,
  // ZEBTargConnKeepRunning. The store functions apply the same mask, so any higher bits are
  // dropped when the page is saved.
  if (index >= 0 && id == (m_pSetup->m_connOption.GetItemValue() & 0xF)) m_nConnToSelect = index;
  return 1;
}

void CConnectPage::OnResetMode(int id, const char* description) {
  const int index = AddComboEntry(kIdcResetMode, description, static_cast<DWORD_PTR>(id));
  if (index >= 0 && id == m_pSetup->m_resetMode.GetItemValue()) m_nResetToSelect = index;
}

// Load serves both generations and stops early for the second; saving is split, because the first
// generation has the PLL, start address and ABM items to check as well.
void CConnectPage::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate)
    Load();
  else if (IsFirstGeneration())
    StoreFirstGeneration(dx);
  else
    Store(dx);
}

void CConnectPage::Load() {
  m_pSetup->m_initScript.ShowInEdit(::GetDlgItem(m_hWnd, kIdcInitCmds));
  SetCheck(kIdcDiswdt, m_pSetup->m_diswdtOnReset.GetItemValue());
  SetCheck(kIdcExecInitCmds, m_pSetup->m_execInitCmds.GetItemValue());
  if (!IsFirstGeneration()) return;
  SetCheck(kIdcFlashBug, m_pSetup->m_handleFlashBug.GetItemValue());
  SetCheck(kIdcBromBug, m_pSetup->m_handleBromZr002Bug.GetItemValue());
  SetCheck(kIdcEdBootBug, m_pSetup->m_handleEdBootBug.GetItemValue());
  SetCheck(kIdcAbmHeader, m_pSetup->m_handleAbmHeader.GetItemValue());
  // The box is set only where the chip allows the item, and StoreFirstGeneration uses the same
  // condition, so the stored value survives on other chips.
  if (m_pInfo->m_allowHandleEbuInitBug.GetItemValue())
    SetCheck(kIdcEbuInit, m_pSetup->m_handleEbuInitBug.GetItemValue());
  m_changePc = m_pSetup->m_edBootBugChangePc.GetItemValue();
  const BOOL external = m_pSetup->m_useExtAbmHeader.GetItemValue();
  // One flag drives both radio buttons, so exactly one of them is checked.
  SetCheck(kIdcAbmInternal, !external);
  SetCheck(kIdcAbmExternal, external);
  // A first word of 0 means that no PLL value is set: the box is cleared and the edit is not
  // filled. Otherwise 0x54620 and 0x30007 on core generation 4 show as "0x00054620, 0x00030007", a
  // form ParsePllText reads back.
  const DWORD pll = m_pSetup->m_setPllOnReset.GetItemValue();
  SetCheck(kIdcSetPll, pll != 0);
  if (pll != 0) {
    const std::string text = HasTwoPllRegisters()
                                 ? platform::Format("0x%08X, 0x%08X", pll, m_pSetup->m_setPllOnReset2.GetItemValue())
                                 : platform::Format("0x%08X", pll);
    SetDlgItemText(kIdcPllValue, text.c_str());
  }
  ApplyAbmRule();
  ApplyStartAddressRule();
}

void CConnectPage::Store(CDataExchange* dx) {
  const int option = GetComboSelection(kIdcConnOption);
  // The mask matches the one in OnConnOption. Without a selection, here and for the reset mode
  // below, 0 is stored, the default of both enumerations.
  m_pSetup->m_connOption.SetItemValue(option >= 0 ? static_cast<LONG>(GetComboData(kIdcConnOption, option) & 0xF) : 0);
  const int mode = GetComboSelection(kIdcResetMode);
  m_pSetup->m_resetMode.SetItemValue(mode >= 0 ? static_cast<LONG>(GetComboData(kIdcResetMode, mode)) : 0);
  m_pSetup->m_diswdtOnReset.SetItemValue(IsChecked(kIdcDiswdt));
  m_pSetup->m_execInitCmds.SetItemValue(IsChecked(kIdcExecInitCmds));
  if (!CheckCommands()) FailOn(dx, kIdcInitCmds);
}

void CConnectPage::StoreFirstGeneration(CDataExchange* dx) {
  const int option = GetComboSelection(kIdcConnOption);
  m_pSetup->m_connOption.SetItemValue(option >= 0 ? static_cast<LONG>(GetComboData(kIdcConnOption, option) & 0xF) : 0);
  m_pSetup->m_diswdtOnReset.SetItemValue(IsChecked(kIdcDiswdt));

  if (IsChecked(kIdcSetPll)) {
    std::string text;
    GetDlgItemText(kIdcPllValue, text);
    DWORD first = 0, second = 0;
    // Both numbers are parsed into locals before anything is stored. The core generation decides
    // whether one number or a pair is expected.
    if (!ParsePllText(text, m_pInfo->GetCoreGeneration(), first, second)) FailOn(dx, kIdcPllValue);
    m_pSetup->m_setPllOnReset.SetItemValue(first);
    m_pSetup->m_setPllOnReset2.SetItemValue(second);
  } else {
    // Zero is the stored form of "do not set the PLL"; Load clears the box when it finds it in the
    // first word.
    m_pSetup->m_setPllOnReset.SetItemValue(0);
    m_pSetup->m_setPllOnReset2.SetItemValue(0);
  }

  const BOOL edBoot = IsChecked(kIdcEdBootBug);
  m_pSetup->m_handleEdBootBug.SetItemValue(edBoot);
  // The address is checked and stored only while its box is checked; otherwise an invalid text in
  // the disabled edit does no harm and the old address is kept.
  if (edBoot) {
    DWORD address = 0;
    // The start address must be even: 0xD4000000 passes, 0xD4000001 has bit 0 set and is refused.
    if (!m_changePc.CheckValue(&address) || (address & 1) != 0) FailOn(dx, kIdcChangePc, kMsgInvalidAddress);
    m_pSetup->m_edBootBugChangePc.SetItemValue(address);
  }

  m_pSetup->m_handleFlashBug.SetItemValue(IsChecked(kIdcFlashBug));
  m_pSetup->m_handleAbmHeader.SetItemValue(IsChecked(kIdcAbmHeader));
  m_pSetup->m_useExtAbmHeader.SetItemValue(IsChecked(kIdcAbmExternal));
  m_pSetup->m_handleBromZr002Bug.SetItemValue(IsChecked(kIdcBromBug));
  m_pSetup->m_execInitCmds.SetItemValue(IsChecked(kIdcExecInitCmds));

  if (!CheckCommands()) FailOn(dx, kIdcInitCmds);

  const int mode = GetComboSelection(kIdcResetMode);
  m_pSetup->m_resetMode.SetItemValue(mode >= 0 ? static_cast<LONG>(GetComboData(kIdcResetMode, mode)) : 0);

  // Same condition as in Load: where the chip does not allow the item, the box was never filled
  // from the setup and must not overwrite it.
  if (m_pInfo->m_allowHandleEbuInitBug.GetItemValue())
    m_pSetup->m_handleEbuInitBug.SetItemValue(IsChecked(kIdcEbuInit));
}

// Has the setup's script object check the text in the edit and shows its message in the result
// field whatever the outcome, so the text of an earlier check is replaced. OnInitDialog uses it to
// move the focus, the store functions to refuse the page.
BOOL CConnectPage::CheckCommands() {
  std::string message;
  const BOOL ok = m_pSetup->m_initScript.CheckEditText(::GetDlgItem(m_hWnd, kIdcInitCmds), message);
  SetDlgItemText(kIdcInitCmdsResult, message.c_str());
  return ok;
}

void CConnectPage::ApplyPllRule() {
  // Three cases: PLL setting not allowed disables all three controls; an unchecked box disables
  // the edit and the calculator button; a checked box enables the edit, and the button only if a
  // calculator is available.
  if (!m_bPllAllowed) {
    for (int id : {kIdcSetPll, kIdcPllValue, kIdcPllCalc}) EnableItem(id, FALSE);
    return;
  }
  if (!IsChecked(kIdcSetPll)) {
    EnableItem(kIdcPllValue, FALSE);
    EnableItem(kIdcPllCalc, FALSE);
    return;
  }
  EnableItem(kIdcPllValue, TRUE);
  // The button needs a calculator that reports a dialog of its own; a missing object or an
  // exception counts as no dialog.
  BOOL ready = FALSE;
  if (m_pllCalc.IsValid()) {
    try {
      ready = m_pllCalc.HasDialog();
    } catch (const CZEBException&) {
      ready = FALSE;
    }
  }
  EnableItem(kIdcPllCalc, ready);
}

void CConnectPage::ApplyStartAddressRule() {
  HWND box = ::GetDlgItem(m_hWnd, kIdcEdBootBug);
  // A disabled box keeps its check mark, so both states are tested: a checked box on a chip that
  // does not allow the item still leaves the address controls disabled. The null test covers a
  // dialog without the box.
  const BOOL on = box != nullptr && ::IsWindowEnabled(box) && IsChecked(kIdcEdBootBug);
  for (int id : {kIdcChangePc, kIdcChangePcDefault, kIdcChangePcLabel}) EnableItem(id, on);
}

void CConnectPage::ApplyAbmRule() {
  HWND box = ::GetDlgItem(m_hWnd, kIdcAbmHeader);
  // The same test as for the start address: the header choice is open only while its box is both
  // enabled and checked.
  const BOOL on = box != nullptr && ::IsWindowEnabled(box) && IsChecked(kIdcAbmHeader);
  EnableItem(kIdcAbmInternal, on);
  EnableItem(kIdcAbmExternal, on);
}

void CConnectPage::OnPllClicked() {
  // The message map is shared by both generations, so this handler and the ones after it check the
  // generation themselves.
  if (IsFirstGeneration()) ApplyPllRule();
}

void CConnectPage::OnEdBootBugClicked() {
  if (IsFirstGeneration()) ApplyStartAddressRule();
}

void CConnectPage::OnAbmHeaderClicked() {
  if (IsFirstGeneration()) ApplyAbmRule();
}

void CConnectPage::OnDefaultChangePc() {
  // Only fills the edit; the address reaches the setup when the page is stored with the box
  // checked.
  if (IsFirstGeneration()) m_changePc = kZrDefaultChangePc;
}

void CConnectPage::OnCalc() {
  if (!IsFirstGeneration() || !m_pllCalc.IsValid()) return;
  try {
    std::string text;
    GetDlgItemText(kIdcPllValue, text);
    DWORD first = 0, second = 0;
    // Text that does not parse does not stop the calculator: the presets are used as its starting
    // values instead.
    const BOOL parsed = ParsePllText(text, m_pInfo->GetCoreGeneration(), first, second);
    const BOOL two = HasTwoPllRegisters();
    // With two PLL words, registers 1 and 2 of the calculator carry them and are read back
    // afterwards; with one word, register 0 does.
    if (two) {
      m_pllCalc.SetRegisterValue(0, 20);
      m_pllCalc.SetRegisterValue(1, parsed ? first : kZrPllCon0Preset);
      m_pllCalc.SetRegisterValue(2, parsed ? second : kZrPllCon1Preset);
      m_pllCalc.SetRegisterValue(3, 1);
    } else {
      // Bit 0 is set on the way in and cleared again on the way out: 0x272906 goes in as 0x272907,
      // and if the dialog leaves it unchanged, the edit shows 0x00272906.
      m_pllCalc.SetRegisterValue(0, parsed ? (first | 1) : kZrPllClcPreset);
    }
    // Not shown or not confirmed: the edit keeps its text.
    if (!m_pllCalc.ShowDialog(m_hWnd)) return;
    auto value = [this](LONG index) {
      DWORD read = 0;
      // Each read has its own handler, so a register that cannot be read becomes 0 and the other
      // one is still shown. The outer handler would drop the whole result.
      try {
        if (!m_pllCalc.GetValue(index, read)) read = 0;
      } catch (const CZEBException&) {
        read = 0;
      }
      return read;
    };
    // The comma is what ParsePllText splits at, so the result can be stored or passed to the
    // calculator again. It goes only into the edit; the setup changes when the page is stored.
    const std::string result =
        two ? platform::Format("0x%08X,0x%08X", value(1), value(2)) : platform::Format("0x%08X", value(0) & ~1u);
    SetDlgItemText(kIdcPllValue, result.c_str());
  } catch (const CZEBException&) {
  }
}

void CConnectPage::OnHelp() { ShowContextHelp(kZrConnectPageHelp); }
