/*
 * Shows three modal PLL calculators, one dialog class per calculator type, in which a user changes
 * clock settings and sees the resulting frequencies. ShowPllCalcDialog picks the dialog from the
 * dynamic type of the calculator. The calculator object holds the settings: a handler writes a
 * register or field into it, then ShowHex, ShowFields and ShowResults read it back for display.
 * Since filling a register edit raises its change handler, three flags break the loops:
 * m_bInitialising mutes the change handlers during set-up, m_bEditing marks a register text being
 * processed, and m_bUpdating keeps ShowFields from redrawing the decoded fields.
 */
#include "components/utils/PllCalcDlg.h"

#include <iterator>

#include "platform/core/Text.h"
#include "platform/ui/Afx.h"

namespace krvutils {
namespace {

constexpr COLORREF kPllInvalidColour = RGB(255, 0, 0);
constexpr COLORREF kPllValidColour = RGB(0, 0, 0);

// The controls of dialog 209.
constexpr int kZircelOsc = 231;
constexpr int kZircelBypassInput = 246;
constexpr int kZircelBypassInputCaption = 260;
constexpr int kZircelPllClc = 232;
constexpr int kZircelReset = 258;
constexpr int kZircelN = 235;
constexpr int kZircelNSpin = 249;
constexpr int kZircelNCaption = 254;
constexpr int kZircelK = 233;
constexpr int kZircelKSpin = 250;
constexpr int kZircelKCaption = 255;
constexpr int kZircelP = 234;
constexpr int kZircelPSpin = 251;
constexpr int kZircelPCaption = 243;
constexpr int kZircelVcoRange = 241;
constexpr int kZircelVcoRangeSpin = 252;
constexpr int kZircelVcoRangeCaption = 244;
constexpr int kZircelPllBypass = 242;
constexpr int kZircelVcoBypass = 237;
constexpr int kZircelSysFreqSelect = 236;
constexpr int kZircelCpu = 238;
constexpr int kZircelCpuCaption = 256;
constexpr int kZircelSys = 239;
constexpr int kZircelSysCaption = 257;
constexpr int kZircelVco = 240;
constexpr int kZircelVcoCaption = 253;
constexpr int kZircelLock = 245;
constexpr int kZircelLockCaption = 259;

// The controls of dialog 210 that dialog 209 does not share.
constexpr int kPemrelxPllCon = 266;
// Control ids are unique only within one dialog: 237 is this register edit in dialog 210, but a
// bypass check box in dialogs 209 and 211. Use a constant only with the dialog it belongs to.
constexpr int kPemrelxSysCon1 = 237;
constexpr int kPemrelxResetPllCon = 262;
constexpr int kPemrelxResetSysCon1 = 263;
constexpr int kPemrelxBand = 267;
constexpr int kPemrelxBandSpin = 268;
constexpr int kPemrelxPllCtrl = 264;
constexpr int kPemrelxCpsys = 265;

// The position in this array is the value passed to SetPllCtrl and expected from GetPllCtrl:
// picking the third text stores 2. The combo box must keep insertion order, since sorting would
// put "input clock connected" before "input clock switched off" and swap 2 and 3.
const char* const kPemrelxPllCtrlTexts[] = {
    "Bypass PLL clock mult., the VCO is off", "Bypass PLL clock mult., the VCO is running",
    "VCO clock used, input clock switched off", "VCO clock used, input clock connected"};

// The controls of dialog 211 that the others do not share.
constexpr int kZrkdPllStat = 271;
constexpr int kZrkdPllCon0 = 272;
constexpr int kZrkdReset = 273;
constexpr int kZrkdPllCon1 = 274;
constexpr int kZrkdCcuCon0 = 275;
constexpr int kZrkdInputDisconnected = 282;
constexpr int kZrkdBypass = 237;
constexpr int kZrkdLmb = 241;
constexpr int kZrkdPll = 292;
constexpr int kZrkdVqb = 295;
constexpr int kZrkdPvx = 242;

// The decoded fields of dialog 211: value, step operations and caption with its range.
struct ZrkdField {
  int edit, spin, caption;
  // Needs two %d, filled with low and high. Those two serve the caption only; the colour comes
  // from valid, so a new range has to be changed in both places.
  const char* format;
  int low, high;
  ULONG (CZRKDPllCalc::*get)() const;
  // A plain function pointer, unlike get, inc and dec: the IsValid functions are static and judge
  // a value without a calculator object.
  bool (*valid)(ULONG);
  bool (CZRKDPllCalc::*inc)();
  bool (CZRKDPllCalc::*dec)();
};
// Row i belongs to m_capFields[i], so that array needs at least as many elements as there are rows
// here. OnInitDialog, ShowFields and OnVScroll loop over this table to caption, display, colour
// and step the fields.
const ZrkdField kZrkdFields[] = {
    {235, 249, 254, "N-Value (%d - %d) :", 25, 100, &CZRKDPllCalc::GetN, &CZRKDPllCalc::IsValidN, &CZRKDPllCalc::IncN,
     &CZRKDPllCalc::DecN},
    {277, 278, 276, "K1-Value (%d - %d) :", 1, 128, &CZRKDPllCalc::GetK1, &CZRKDPllCalc::IsValidK1,
     &CZRKDPllCalc::IncK1, &CZRKDPllCalc::DecK1},
    {234, 251, 243, "P-Value (%d - %d) :", 1, 16, &CZRKDPllCalc::GetP, &CZRKDPllCalc::IsValidP, &CZRKDPllCalc::IncP,
     &CZRKDPllCalc::DecP},
    {280, 281, 279, "K2-Value (%d - %d) :", 1, 128, &CZRKDPllCalc::GetK2, &CZRKDPllCalc::IsValidK2,
     &CZRKDPllCalc::IncK2, &CZRKDPllCalc::DecK2},
    {284, 285, 283, "VQBDIV-Value (%d - %d) :", 1, 16, &CZRKDPllCalc::GetVqbDiv, &CZRKDPllCalc::IsValidVqbDiv,
     &CZRKDPllCalc::IncVqbDiv, &CZRKDPllCalc::DecVqbDiv},
    {287, 288, 286, "LMBDIV-Value (%d - %d) :", 1, 16, &CZRKDPllCalc::GetLmbDiv, &CZRKDPllCalc::IsValidLmbDiv,
     &CZRKDPllCalc::IncLmbDiv, &CZRKDPllCalc::DecLmbDiv},
    {290, 293, 289, "PVXDIV-Value (%d - %d) :", 1, 16, &CZRKDPllCalc::GetPvxDiv, &CZRKDPllCalc::IsValidPvxDiv,
     &CZRKDPllCalc::IncPvxDiv, &CZRKDPllCalc::DecPvxDiv},
};

// %f prints six decimals, which resolves single hertz: 66666667 becomes "66.666667". The
// floating-point divisor keeps the fraction that integer division would drop.
std::string PllMhzText(ULONG hertz) { return platform::Format("%f", hertz / 1000000.0); }
const char* PllYesNo(bool yes) { return yes ? "yes" : "no"; }

// The window title with " (part)" appended.
void AppendPartName(CWnd* dialog, const std::string& part) {
  // Extends whatever title the window has now, so a second call on the same dialog would append
  // the part name twice.
  std::string title;
  dialog->GetWindowText(title);
  dialog->SetWindowText((title + " (" + part + ")").c_str());
}

// The hexadecimal field of a register: "0x" before the digits, empty text allowed.
void BindPllHexEdit(MfcExt::CNumericEdit& edit, int id, CWnd* dialog) {
  // Subclassing needs the control window to exist, so this is called from OnInitDialog and not
  // from a constructor.
  edit.SubclassDlgItem(id, dialog);
  edit.SetAllowEmpty(TRUE);
}

// The colour is the only warning these dialogs give for a value out of range; they neither block
// nor correct it.
void ColourPllCaption(MfcExt::CColorStaticST& caption, bool valid) {
  caption.SetTextColor(valid ? kPllValidColour : kPllInvalidColour);
  caption.Invalidate();
}

void ShowPllNumber(CWnd* dialog, int id, ULONG value) {
  dialog->SetDlgItemText(id, platform::Format("%d", static_cast<int>(value)).c_str());
}

}  // namespace

// The number boxes such as N and K have no change entry, so filling them in ShowFields triggers no
// handler. Their values change through the spin controls in OnVScroll or through the register
// text.
BEGIN_MESSAGE_MAP(CZircelPllCalcDlg, CDialog)
ON_EN_CHANGE(kZircelPllClc, &CZircelPllCalcDlg::OnPllClcChange)
ON_BN_CLICKED(kZircelPllBypass, &CZircelPllCalcDlg::OnPllBypass)
ON_BN_CLICKED(kZircelVcoBypass, &CZircelPllCalcDlg::OnVcoBypass)
ON_BN_CLICKED(kZircelSysFreqSelect, &CZircelPllCalcDlg::OnSysFreqSelect)
ON_BN_CLICKED(kZircelReset, &CZircelPllCalcDlg::OnReset)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CZircelPllCalcDlg::CZircelPllCalcDlg(CZircelPllCalc* calc, CWnd* parent) : CDialog(IDD, parent), m_pCalc(calc) {}

// The order matters: take the register snapshot, bind the controls, fill them, and clear
// m_bInitialising last. Filling the register edit raises a change notice, which would otherwise
// write the text back to the calculator while the dialog is still being set up.
BOOL CZircelPllCalcDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Kept for OnReset, which returns to the value found at opening, not to a hardware default.
  m_ulPllClcAtOpen = m_pCalc->GetPllClc();
  BindPllHexEdit(m_editPllClc, kZircelPllClc, this);
  const std::pair<MfcExt::CColorStaticST*, int> captions[] = {
      {&m_capN, kZircelNCaption},     {&m_capK, kZircelKCaption},
      {&m_capP, kZircelPCaption},     {&m_capVcoRange, kZircelVcoRangeCaption},
      {&m_capCpu, kZircelCpuCaption}, {&m_capSys, kZircelSysCaption},
      {&m_capVco, kZircelVcoCaption}, {&m_capLock, kZircelLockCaption}};
  for (const auto& [caption, id] : captions) caption->SubclassDlgItem(id, this);

  const auto enable = [this](int id, bool on) { GetDlgItem(id)->EnableWindow(on ? TRUE : FALSE); };
  // Parts differ in their features, and controls for an absent one are greyed out rather than
  // hidden. ShowFields and ShowResults repeat the tests for P, VCO range and lock status, so those
  // boxes stay unfilled.
  enable(kZircelPCaption, m_pCalc->HasP());
  enable(kZircelP, m_pCalc->HasP());
  enable(kZircelVcoRangeCaption, m_pCalc->HasVcoRange());
  enable(kZircelVcoRange, m_pCalc->HasVcoRange());
  enable(kZircelPllBypass, m_pCalc->HasPllBypass());
  enable(kZircelVcoBypass, m_pCalc->HasVcoBypass());
  enable(kZircelSysFreqSelect, m_pCalc->HasSysFreqSelect());
  enable(kZircelLockCaption, m_pCalc->HasLockStatus());
  enable(kZircelLock, m_pCalc->HasLockStatus());
  enable(kZircelBypassInputCaption, m_pCalc->HasBypassInput());
  enable(kZircelBypassInput, m_pCalc->HasBypassInput());

  SetDlgItemText(kZircelOsc, PllMhzText(m_pCalc->GetOscFreq()).c_str());
  SetDlgItemText(kZircelBypassInput, PllYesNo(m_pCalc->GetBypassInput()));
  ShowHex();
  ShowFields();
  ShowResults();
  AppendPartName(this, m_pCalc->GetPartName());
  m_bInitialising = false;
  return TRUE;
}

void CZircelPllCalcDlg::Colour(MfcExt::CColorStaticST& caption, bool valid) { ColourPllCaption(caption, valid); }

// Writing the edit raises OnPllClcChange. Callers skip this while m_bEditing is set, since it
// would replace the text the user is typing.
void CZircelPllCalcDlg::ShowHex() { m_editPllClc.SetValue(m_pCalc->GetPllClc()); }

void CZircelPllCalcDlg::ShowFields() {
  // Takes effect when OnCheck calls ShowHex: the change handler then runs nested and would redraw
  // the check boxes in the middle of the click being handled.
  if (m_bUpdating) return;
  const auto number = [this](int id, ULONG value) {
    SetDlgItemText(id, platform::Format("%d", static_cast<int>(value)).c_str());
  };
  number(kZircelN, m_pCalc->GetN());
  Colour(m_capN, m_pCalc->IsValidN(m_pCalc->GetN()));
  number(kZircelK, m_pCalc->GetK());
  Colour(m_capK, m_pCalc->IsValidK(m_pCalc->GetK()));
  if (m_pCalc->HasP()) {
    number(kZircelP, m_pCalc->GetP());
    Colour(m_capP, m_pCalc->IsValidP(m_pCalc->GetP()));
  }
  if (m_pCalc->HasVcoRange()) {
    number(kZircelVcoRange, m_pCalc->GetVcoRange());
    Colour(m_capVcoRange, m_pCalc->IsValidVcoRange(m_pCalc->GetVcoRange()));
  }
  // CheckDlgButton sends no BN_CLICKED, so setting the boxes here does not start the click
  // handlers.
  CheckDlgButton(kZircelPllBypass, m_pCalc->GetPllBypass() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kZircelVcoBypass, m_pCalc->GetVcoBypass() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kZircelSysFreqSelect, m_pCalc->GetSysFreqSelect() ? BST_CHECKED : BST_UNCHECKED);
}

void CZircelPllCalcDlg::ShowResults() {
  const ULONG cpu = m_pCalc->GetMainClock(), sys = m_pCalc->GetPeriphClock();
  SetDlgItemText(kZircelCpu, PllMhzText(cpu).c_str());
  // The limit is inclusive: a clock equal to the maximum stays black, and one hertz more turns the
  // caption red.
  Colour(m_capCpu, cpu <= m_pCalc->GetMaxCpuClock());
  SetDlgItemText(kZircelSys, PllMhzText(sys).c_str());
  Colour(m_capSys, sys <= m_pCalc->GetMaxSysClock());
  SetDlgItemText(kZircelVco, PllMhzText(m_pCalc->GetVcoClock()).c_str());
  Colour(m_capVco, m_pCalc->IsVcoInRange());
  if (m_pCalc->HasLockStatus()) {
    SetDlgItemText(kZircelLock, PllYesNo(m_pCalc->GetLockStatus()));
    Colour(m_capLock, m_pCalc->GetLockStatus());
  }
}

// Runs on typing and on SetValue alike. It refreshes the fields and results but leaves the text
// alone, and m_bEditing stops a nested run.
void CZircelPllCalcDlg::OnPllClcChange() {
  if (m_bInitialising || m_bEditing) return;
  m_bEditing = true;
  m_pCalc->SetRegisterByName("PLL_CLC", m_editPllClc.GetValue());
  ShowFields();
  ShowResults();
  m_bEditing = false;
}

// For a click on the PLL bypass box, SetPllBypass changes the calculator and ShowHex writes the
// new register text. The change notice then runs OnPllClcChange, which stores that value again but
// finds ShowFields blocked by m_bUpdating. An id other than the two tested is taken as the system
// frequency box.
void CZircelPllCalcDlg::OnCheck(int id) {
  if (m_bInitialising || m_bUpdating) return;
  m_bUpdating = true;
  const bool on = IsDlgButtonChecked(id) == BST_CHECKED;
  if (id == kZircelPllBypass)
    m_pCalc->SetPllBypass(on);
  else if (id == kZircelVcoBypass)
    m_pCalc->SetVcoBypass(on);
  else
    m_pCalc->SetSysFreqSelect(on);
  if (!m_bEditing) ShowHex();
  ShowResults();
  m_bUpdating = false;
}

// Sets only the text. The change notice makes OnPllClcChange store the value in the calculator and
// refresh the fields and results.
void CZircelPllCalcDlg::OnReset() { m_editPllClc.SetValue(m_ulPllClcAtOpen); }

void CZircelPllCalcDlg::OnVScroll(UINT code, UINT /*position*/, CScrollBar* bar) {
  // A null bar means the message came from the window's own scroll bar, not from a spin control.
  if (!bar) return;
  // Only the arrows step; any other code just refreshes.
  const bool up = code == SB_LINEUP, step = up || code == SB_LINEDOWN;
  switch (bar->GetDlgCtrlID()) {
    case kZircelNSpin:
      // SB_LINEUP sets both up and step and calls IncN; SB_LINEDOWN sets only step and calls DecN;
      // a code such as SB_ENDSCROLL calls neither.
      if (step) up ? m_pCalc->IncN() : m_pCalc->DecN();
      break;
    case kZircelKSpin:
      if (step) up ? m_pCalc->IncK() : m_pCalc->DecK();
      break;
    case kZircelPSpin:
      if (step) up ? m_pCalc->IncP() : m_pCalc->DecP();
      break;
    case kZircelVcoRangeSpin:
      if (step) up ? m_pCalc->IncVcoRange() : m_pCalc->DecVcoRange();
      break;
    default:
      return;
  }
  // Unlike OnCheck, this leaves m_bUpdating clear, because the numbers themselves have changed and
  // must be redrawn.
  if (!m_bEditing) ShowHex();
  ShowFields();
  ShowResults();
}

BEGIN_MESSAGE_MAP(CPemrelxPllCalcDlg, CDialog)
ON_EN_CHANGE(kPemrelxPllCon, &CPemrelxPllCalcDlg::OnPllConChange)
ON_EN_CHANGE(kPemrelxSysCon1, &CPemrelxPllCalcDlg::OnSysCon1Change)
ON_BN_CLICKED(kPemrelxResetPllCon, &CPemrelxPllCalcDlg::OnResetPllCon)
ON_BN_CLICKED(kPemrelxResetSysCon1, &CPemrelxPllCalcDlg::OnResetSysCon1)
ON_CBN_SELCHANGE(kPemrelxPllCtrl, &CPemrelxPllCalcDlg::OnPllCtrl)
ON_BN_CLICKED(kPemrelxCpsys, &CPemrelxPllCalcDlg::OnCpsys)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CPemrelxPllCalcDlg::CPemrelxPllCalcDlg(CPemrelxPllCalc* calc, CWnd* parent) : CDialog(IDD, parent), m_pCalc(calc) {}

BOOL CPemrelxPllCalcDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_ulPllConAtOpen = m_pCalc->GetPllCon();
  m_ulSysCon1AtOpen = m_pCalc->GetSysCon1();
  BindPllHexEdit(m_editPllCon, kPemrelxPllCon, this);
  BindPllHexEdit(m_editSysCon1, kPemrelxSysCon1, this);
  m_capN.SubclassDlgItem(kZircelNCaption, this);
  m_capK.SubclassDlgItem(kZircelKCaption, this);
  m_capP.SubclassDlgItem(kZircelPCaption, this);
  m_capCpu.SubclassDlgItem(kZircelCpuCaption, this);
  m_capVco.SubclassDlgItem(kZircelVcoCaption, this);
  // The list must be filled before ShowFields runs, as CB_SETCURSEL can select only an existing
  // entry.
  for (const char* text : kPemrelxPllCtrlTexts)
    SendDlgItemMessage(m_hWnd, kPemrelxPllCtrl, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SetDlgItemText(kZircelOsc, PllMhzText(m_pCalc->GetOscFreq()).c_str());
  ShowHex();
  ShowFields();
  ShowResults();
  m_bInitialising = false;
  return TRUE;
}

// Each SetValue raises the change handler of its own register, which stores the value just read
// from the calculator.
void CPemrelxPllCalcDlg::ShowHex() {
  m_editPllCon.SetValue(m_pCalc->GetPllCon());
  m_editSysCon1.SetValue(m_pCalc->GetSysCon1());
}

void CPemrelxPllCalcDlg::ShowFields() {
  if (m_bUpdating) return;
  // GetN, GetK and GetP return one less than the number shown, so 1 is added for both the display
  // and the range test: a stored 24 appears as 25, and IsValidN also receives 25. The band further
  // down is shown as stored.
  ShowPllNumber(this, kZircelN, m_pCalc->GetN() + 1);
  ColourPllCaption(m_capN, m_pCalc->IsValidN(m_pCalc->GetN() + 1));
  ShowPllNumber(this, kZircelK, m_pCalc->GetK() + 1);
  ColourPllCaption(m_capK, m_pCalc->IsValidK(m_pCalc->GetK() + 1));
  ShowPllNumber(this, kZircelP, m_pCalc->GetP() + 1);
  ColourPllCaption(m_capP, m_pCalc->IsValidP(m_pCalc->GetP() + 1));
  ShowPllNumber(this, kPemrelxBand, m_pCalc->GetVcoRange());
  // CB_SETCURSEL sends no CBN_SELCHANGE, so this does not lead back into OnPllCtrl.
  SendDlgItemMessage(m_hWnd, kPemrelxPllCtrl, CB_SETCURSEL, m_pCalc->GetPllCtrl(), 0);
  CheckDlgButton(kPemrelxCpsys, m_pCalc->GetCpsys() ? BST_CHECKED : BST_UNCHECKED);
}

void CPemrelxPllCalcDlg::ShowResults() {
  const ULONG cpu = m_pCalc->GetPllClock();
  SetDlgItemText(kZircelCpu, PllMhzText(cpu).c_str());
  // The limit here is the target internal clock, where the Zircel dialog uses the maximum CPU
  // clock.
  ColourPllCaption(m_capCpu, cpu <= m_pCalc->GetTargetInternalClock());
  SetDlgItemText(kZircelVco, PllMhzText(m_pCalc->GetVcoClock()).c_str());
  ColourPllCaption(m_capVco, m_pCalc->IsVcoInRange());
}

// Serves both register edits. The name and the edit must belong together, since the text of the
// one is stored under the other.
void CPemrelxPllCalcDlg::OnHexChange(const char* reg, MfcExt::CNumericEdit& edit) {
  if (m_bInitialising || m_bEditing) return;
  m_bEditing = true;
  m_pCalc->SetRegisterByName(reg, edit.GetValue());
  ShowFields();
  ShowResults();
  m_bEditing = false;
}

void CPemrelxPllCalcDlg::OnPllCtrl() {
  if (m_bInitialising || m_bUpdating) return;
  const LRESULT selected = SendDlgItemMessage(m_hWnd, kPemrelxPllCtrl, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL returns CB_ERR, which is -1, when nothing is selected; cast to ULONG it would
  // become a huge control value.
  if (selected < 0) return;
  m_bUpdating = true;
  m_pCalc->SetPllCtrl(static_cast<ULONG>(selected));
  if (!m_bEditing) ShowHex();
  ShowResults();
  m_bUpdating = false;
}

void CPemrelxPllCalcDlg::OnCpsys() {
  if (m_bInitialising || m_bUpdating) return;
  m_bUpdating = true;
  m_pCalc->SetCpsys(IsDlgButtonChecked(kPemrelxCpsys) == BST_CHECKED ? 1 : 0);
  if (!m_bEditing) ShowHex();
  ShowResults();
  m_bUpdating = false;
}

void CPemrelxPllCalcDlg::OnVScroll(UINT code, UINT /*position*/, CScrollBar* bar) {
  if (!bar) return;
  // Only the arrows step; any other code just refreshes.
  const bool up = code == SB_LINEUP, step = up || code == SB_LINEDOWN;
  switch (bar->GetDlgCtrlID()) {
    case kZircelNSpin:
      if (step) up ? m_pCalc->IncN() : m_pCalc->DecN();
      break;
    case kZircelKSpin:
      if (step) up ? m_pCalc->IncK() : m_pCalc->DecK();
      break;
    case kZircelPSpin:
      if (step) up ? m_pCalc->IncP() : m_pCalc->DecP();
      break;
    case kPemrelxBandSpin:
      if (step) up ? m_pCalc->IncVcoRange() : m_pCalc->DecVcoRange();
      break;
    default:
      return;
  }
  // Both register texts are rewritten, so this code need not know which register holds the stepped
  // field.
  if (!m_bEditing) ShowHex();
  ShowFields();
  ShowResults();
}

BEGIN_MESSAGE_MAP(CZRKDPllCalcDlg, CDialog)
ON_EN_CHANGE(kZrkdPllCon0, &CZRKDPllCalcDlg::OnPllCon0Change)
ON_EN_CHANGE(kZrkdPllCon1, &CZRKDPllCalcDlg::OnPllCon1Change)
ON_EN_CHANGE(kZrkdCcuCon0, &CZRKDPllCalcDlg::OnCcuCon0Change)
ON_BN_CLICKED(kZrkdInputDisconnected, &CZRKDPllCalcDlg::OnInputDisconnected)
ON_BN_CLICKED(kZrkdBypass, &CZRKDPllCalcDlg::OnBypass)
ON_BN_CLICKED(kZrkdReset, &CZRKDPllCalcDlg::OnReset)
ON_WM_VSCROLL()
END_MESSAGE_MAP()

CZRKDPllCalcDlg::CZRKDPllCalcDlg(CZRKDPllCalc* calc, CWnd* parent) : CDialog(IDD, parent), m_pCalc(calc) {}

ULONG CZRKDPllCalcDlg::Register(const char* name) const {
  // The outcome of the lookup is not checked; starting at 0 gives a defined result if the lookup
  // leaves the variable untouched.
  ULONG value = 0;
  m_pCalc->GetRegisterByName(name, value);
  return value;
}

BOOL CZRKDPllCalcDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_ulPllCon0AtOpen = Register("SCU_PLLCON0");
  m_ulPllCon1AtOpen = Register("SCU_PLLCON1");
  m_ulCcuCon0AtOpen = Register("SCU_CCUCON0");
  BindPllHexEdit(m_editPllCon0, kZrkdPllCon0, this);
  BindPllHexEdit(m_editPllCon1, kZrkdPllCon1, this);
  BindPllHexEdit(m_editCcuCon0, kZrkdCcuCon0, this);
  for (size_t i = 0; i < std::size(kZrkdFields); ++i) {
    const ZrkdField& field = kZrkdFields[i];
    m_capFields[i].SubclassDlgItem(field.caption, this);
    // For the first row this gives "N-Value (25 - 100) :".
    SetDlgItemText(field.caption, platform::Format(field.format, field.low, field.high).c_str());
  }
  m_capVco.SubclassDlgItem(kZircelVcoCaption, this);
  m_capLock.SubclassDlgItem(kZircelLockCaption, this);

  SetDlgItemText(kZircelOsc, PllMhzText(m_pCalc->GetOscFreq()).c_str());
  // The status register is displayed as read at opening. ShowHex does not refresh it, whereas
  // ShowResults asks for the lock state anew.
  SetDlgItemText(kZrkdPllStat, platform::Format("0x%08X", static_cast<unsigned>(Register("SCU_PLLSTAT"))).c_str());
  ShowHex();
  ShowFields();
  ShowResults();
  AppendPartName(this, m_pCalc->GetPartName());
  m_bInitialising = false;
  return TRUE;
}

void CZRKDPllCalcDlg::ShowHex() {
  m_editPllCon0.SetValue(Register("SCU_PLLCON0"));
  m_editPllCon1.SetValue(Register("SCU_PLLCON1"));
  m_editCcuCon0.SetValue(Register("SCU_CCUCON0"));
}

void CZRKDPllCalcDlg::ShowFields() {
  if (m_bUpdating) return;
  for (size_t i = 0; i < std::size(kZrkdFields); ++i) {
    const ZrkdField& field = kZrkdFields[i];
    // Applies the row's getter to this calculator; the one value read then serves both the number
    // and its range test.
    const ULONG value = (m_pCalc->*field.get)();
    ShowPllNumber(this, field.edit, value);
    ColourPllCaption(m_capFields[i], field.valid(value));
  }
  CheckDlgButton(kZrkdInputDisconnected, m_pCalc->GetInputDisconnected() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kZrkdBypass, m_pCalc->IsBypassed() ? BST_CHECKED : BST_UNCHECKED);
}

// Only the VCO and lock captions are coloured here; the LMB, PLL, VQB and PVX clocks are shown
// without a limit check.
void CZRKDPllCalcDlg::ShowResults() {
  SetDlgItemText(kZircelVco, PllMhzText(m_pCalc->GetVcoClock()).c_str());
  ColourPllCaption(m_capVco, m_pCalc->IsVcoInRange());
  SetDlgItemText(kZrkdLmb, PllMhzText(m_pCalc->GetLmbClock()).c_str());
  SetDlgItemText(kZrkdPll, PllMhzText(m_pCalc->GetPllClock()).c_str());
  SetDlgItemText(kZrkdVqb, PllMhzText(m_pCalc->GetVqbClock()).c_str());
  SetDlgItemText(kZircelLock, PllYesNo(m_pCalc->IsLocked()));
  ColourPllCaption(m_capLock, m_pCalc->IsLocked());
  SetDlgItemText(kZrkdPvx, PllMhzText(m_pCalc->GetPvxClock()).c_str());
}

void CZRKDPllCalcDlg::OnHexChange(const char* reg, MfcExt::CNumericEdit& edit) {
  if (m_bInitialising || m_bEditing) return;
  m_bEditing = true;
  m_pCalc->SetRegisterByName(reg, edit.GetValue());
  // Does nothing for the first two registers of OnReset, which holds m_bUpdating; the register is
  // stored and the results are shown all the same.
  ShowFields();
  ShowResults();
  m_bEditing = false;
}

void CZRKDPllCalcDlg::OnCheck(int id) {
  if (m_bInitialising || m_bUpdating) return;
  m_bUpdating = true;
  const bool on = IsDlgButtonChecked(id) == BST_CHECKED;
  if (id == kZrkdInputDisconnected)
    m_pCalc->SetInputDisconnected(on);
  else
    m_pCalc->SetBypass(on);
  if (!m_bEditing) ShowHex();
  ShowResults();
  m_bUpdating = false;
}

// Relies on each change notice arriving before SetValue returns, since m_bUpdating is cleared
// right after the second call. All three registers are stored through OnHexChange.
void CZRKDPllCalcDlg::OnReset() {
  // PLLCON0 and PLLCON1 come back without refreshing the fields; CCUCON0 then refreshes them once.
  m_bUpdating = true;
  m_editPllCon0.SetValue(m_ulPllCon0AtOpen);
  m_editPllCon1.SetValue(m_ulPllCon1AtOpen);
  m_bUpdating = false;
  m_editCcuCon0.SetValue(m_ulCcuCon0AtOpen);
}

void CZRKDPllCalcDlg::OnVScroll(UINT code, UINT /*position*/, CScrollBar* bar) {
  if (!bar) return;
  const ZrkdField* field = nullptr;
  // The spin ids in the table all differ, so at most one row matches and the loop needs no break.
  // A scroll bar without a row is ignored.
  for (const ZrkdField& f : kZrkdFields)
    if (f.spin == bar->GetDlgCtrlID()) field = &f;
  if (!field) return;
  // Only the arrows step; any other code just refreshes.
  if (code == SB_LINEUP)
    (m_pCalc->*field->inc)();
  else if (code == SB_LINEDOWN)
    (m_pCalc->*field->dec)();
  if (!m_bEditing) ShowHex();
  ShowFields();
  ShowResults();
}

// The dialogs keep the pointer and change calc while they are open, so calc must outlive the call
// and the result says only whether the dialog closed with OK. A null calc fails each cast and
// gives false, as does an unsupported type; the caller cannot tell either from Cancel.
bool ShowPllCalcDialog(CPllCalc* calc, HWND parent) {
  CWnd* owner = parent ? CWnd::FromHandle(parent) : nullptr;
  if (auto* zircel = dynamic_cast<CZircelPllCalc*>(calc)) {
    CZircelPllCalcDlg dialog(zircel, owner);
    return dialog.DoModal() == IDOK;
  }
  if (auto* zrkd = dynamic_cast<CZRKDPllCalc*>(calc)) {
    CZRKDPllCalcDlg dialog(zrkd, owner);
    return dialog.DoModal() == IDOK;
  }
  if (auto* pemrelx = dynamic_cast<CPemrelxPllCalc*>(calc)) {
    CPemrelxPllCalcDlg dialog(pemrelx, owner);
    return dialog.DoModal() == IDOK;
  }
  return false;
}

}  // namespace krvutils
