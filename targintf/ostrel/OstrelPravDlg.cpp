/*
 * Lets the user edit a CPravCfg in a one-page property sheet, with nested dialogs for the trigger,
 * its range and equal comparators and a view of the register image. RunOstrelPravSheet copies the
 * settings into the page, and the trigger and comparator dialogs again edit copies that go back to
 * their parent only on IDOK. A cancel therefore drops what was done at that level and beneath it.
 * DoDataExchange moves data between controls and members in both directions. A symbol source is
 * handed down the same path, because the comparator dialogs resolve typed text with it. Triggers
 * can also be kept in ini files.
 */
#include "targintf/ostrel/OstrelPravDlg.h"

#include <cstdio>
#include <filesystem>

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/core/Text.h"
#include "platform/profile/PrivateProfile.h"
#include "targintf/ostrel/OstrelV2PravCfg.h"

namespace OstrelV2 {

namespace {

// Controls of the PRAV page.
enum : int {
  // Ids are unique only within one dialog: 203 is IDC_PRAV_BINP_USE here and IDC_TRG_RANGE in the
  // trigger dialog. A helper must therefore get the window that owns the control along with the
  // id.
  IDC_PRAV_HW_BREAKPOINTS = 247,
  IDC_PRAV_USER_ACTION = 249,
  IDC_PRAV_TRIGGER_SETUP = 251,
  IDC_PRAV_BINP_USE = 203,
  IDC_PRAV_BINP_ACTION = 259,
  IDC_PRAV_BINP_PSTOP = 260,
  IDC_PRAV_BINP_PIN = 261,
  IDC_PRAV_TASK_ID = 295,
  IDC_PRAV_REGSET = 282,
};

// Controls of the trigger dialog.
enum : int {
  IDC_TRG_RANGE_SOURCE = 201,
  IDC_TRG_EQUAL_SOURCE = 202,
  IDC_TRG_RANGE = 203,
  IDC_TRG_EQUAL = 204,
  IDC_TRG_AND = 205,
  IDC_TRG_ACTION = 206,
  IDC_TRG_CONDITION = 207,
  IDC_TRG_PIN = 208,
  IDC_TRG_PSTOP = 211,
  IDC_TRG_BAM = 212,
  IDC_TRG_LOAD = 213,
  IDC_TRG_SAVE = 214,
  IDC_TRG_CLEAR = 278,
};

// Controls of the comparator dialogs.
enum : int {
  IDC_RNG_LOW = 232,
  IDC_RNG_HIGH = 233,
  IDC_RNG_IN = 234,
  IDC_RNG_OUT = 235,
  IDC_EQ_MODE1 = 220,
  IDC_EQ_MODE2 = 221,
  IDC_EQ_VALUE1 = 222,
  IDC_EQ_VALUE2 = 223,
  IDC_EQ_VALUE3 = 224,
  IDC_EQ_OR2 = 225,
  IDC_EQ_OR3 = 226,
  IDC_EQ_MASK = 227,
  IDC_EQ_M_VALUE1 = 228,
  IDC_EQ_M_VALUE2 = 229,
  IDC_EQ_M_OR2 = 230,
};

constexpr int IDC_DLG_HELP = 210;
constexpr UINT kPravHelp = 3100, kTriggerHelp = 3200, kRangeHelp = 3300, kEqualHelp = 3400;
// Pairs of shown text and file pattern separated by bars; the double bar ends the list.
constexpr const char* kTriggerFilter = "Trigger Files (*.trg)|*.trg|All Files (*.*)|*.*||";

// The position of a text in these lists is the number stored in the configuration, so entries must
// not be reordered and the combo boxes must not sort. In kRangeSources index 4 is "Read Address",
// in kEqualSources it is "Task ID"; ConditionText relies on the same numbers.
const char* const kBinpActions[] = {"None ", "Break User Application", "Trigger Transfer", "Set Bit in DBGSR"};
const char* const kRangeSources[] = {"None", "Instruction Pointer ", "ALU Result", "Write Address", "Read Address"};
const char* const kEqualSources[] = {"None", "Instruction Pointer ", "ALU Result", "Write Address", "Task ID"};
const char* const kCombinations[] = {"OR ", "AND"};
const char* const kEventActions[] = {"None ", "Break User Application", "Trigger Transfer", "Set Bit in DBGSR", ""};

// An indeterminate box counts as not checked, so the result is strictly TRUE or FALSE.
BOOL PravDlgChecked(const CWnd* wnd, int id) { return wnd->IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }
void PravDlgCheck(CWnd* wnd, int id, BOOL on) { wnd->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
void PravDlgEnable(CWnd* wnd, int id, BOOL enable) {
  if (HWND control = ::GetDlgItem(wnd->GetSafeHwnd(), id)) ::EnableWindow(control, enable);
}

// N is deduced from the array, so a list can grow or shrink without a count to keep in step. Old
// entries are removed first, which makes a second call harmless to the indexes.
template <size_t N>
void PravDlgFillList(CWnd* wnd, int id, const char* const (&texts)[N]) {
  HWND list = ::GetDlgItem(wnd->GetSafeHwnd(), id);
  if (!list) return;
  ::SendMessage(list, CB_RESETCONTENT, 0, 0);
  for (const char* text : texts) ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// A box without a selection reads as index 0, which is the "None" entry in the source and action
// lists and "OR" in the combination list.
LONG PravDlgSelection(CWnd* wnd, int id) {
  const LRESULT index = ::SendDlgItemMessage(wnd->GetSafeHwnd(), id, CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? 0 : static_cast<LONG>(index);
}

// An index past the end clears the selection, and PravDlgSelection then reads it back as 0. A
// stored BInpAction of 7, for instance, matches none of the four entries and becomes 0 at the next
// save.
void PravDlgSelect(CWnd* wnd, int id, LONG index) {
  ::SendDlgItemMessage(wnd->GetSafeHwnd(), id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// The value's text, else its number as six hexadecimal digits.
std::string PravValueText(const CSymbolicValue& value) {
  // GetText is called on a copy, so the caller's const value stays as it is. Without text, 0x1A
  // gives "0x00001A"; a number above 0xFFFFFF gets more than six digits.
  if (value.HasText()) {
    CSymbolicValue copy(value);
    return copy.GetText();
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%06lX", static_cast<unsigned long>(value.GetValue()));
  return text;
}

// The result is cut at 511 characters, whatever the arguments hold. The arguments go straight to
// snprintf, so strings must be passed as c_str() and the types must match the format.
std::string PravFormat(const char* format, auto... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// Whether the trigger file has the key "Trigger" (its section, which may be empty).
bool PravFileHasTriggerKey(const std::string& path) {
  std::string names(8192, '\0');
  // The profile API looks for a name without a full path in the Windows directory, so callers
  // should pass a full path, as ChooseFile returns it.
  const DWORD size = GetPrivateProfileSectionNames(names.data(), static_cast<DWORD>(names.size()), path.c_str());
  // The buffer holds names that each end in a null, with one more null after the last. For
  // "Setup", "Trigger" the first name starts at 0 and the next at 0 + 5 + 1 = 6; an empty name
  // ends the loop.
  for (size_t at = 0; at < size && names[at];) {
    const std::string name(names.c_str() + at);
    if (platform::EqualsNoCase(name.c_str(), "Trigger")) return true;
    at += name.size() + 1;
  }
  return false;
}

// The text of an edit; the value takes it and is resolved at once.
BOOL PravTakeSymbolic(CWnd* wnd, int edit, CSymbolicValue& value, IUnknown* symbols) {
  // The new text is stored before it is resolved, so after a FALSE result the value no longer
  // holds its former text. Callers work on dialog members for that reason and must not pass the
  // live configuration.
  std::string text;
  wnd->GetDlgItemText(edit, text);
  value.SetText(text.c_str());
  value.Invalidate();
  return value.Resolve(symbols);
}

}  // namespace

// ---------------------------------------------------------------- the register view

CPravRegDlg::CPravRegDlg(CWnd* parent) : CDialog(IDD_OV2_PRAV_REGS, parent) {}

// m_image has to be filled before DoModal, as ShowRegisters does, because it is read just once
// here. The loop needs the 13 registers from kPravDexevt on to lie next to each other: offset 12
// goes to edit 293.
BOOL CPravRegDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Edits 281-293: DEXEVT to DCMPLX; 294 DBGSR, 295 DTIDR.
  for (int k = 0; k < 13; ++k)
    SetDlgItemText(281 + k, PravFormat("%04Xh", static_cast<unsigned>(m_image[kPravDexevt + k])).c_str());
  // These two registers have their own indexes, so their place in the image need not follow the
  // run above.
  SetDlgItemText(294, PravFormat("%04Xh", static_cast<unsigned>(m_image[kPravDbgsr])).c_str());
  SetDlgItemText(295, PravFormat("%04Xh", static_cast<unsigned>(m_image[kPravDtidr])).c_str());
  return TRUE;
}

// ---------------------------------------------------------------- the PRAV page and sheet

CPravPage::CPravPage() : CPropertyPage(IDD_OV2_PRAV_PAGE) { m_psp.dwFlags |= PSP_HASHELP; }

BOOL CPravPage::OnInitDialog() {
  // The list must be filled before the base call, which runs the first exchange: selecting an
  // entry in a box that is still empty would have no effect.
  PravDlgFillList(this, IDC_PRAV_BINP_ACTION, kBinpActions);
  CPropertyPage::OnInitDialog();
  return TRUE;
}

// The state is read from the controls, not from m_cfg, so this works right after a click, before
// anything has been saved. While loading, it must run after the check boxes are set.
void CPravPage::UpdateEnabling() {
  PravDlgEnable(this, IDC_PRAV_TRIGGER_SETUP, PravDlgChecked(this, IDC_PRAV_USER_ACTION));
  const BOOL binp = PravDlgChecked(this, IDC_PRAV_BINP_USE);
  PravDlgEnable(this, IDC_PRAV_BINP_ACTION, binp);
  PravDlgEnable(this, IDC_PRAV_BINP_PSTOP, binp);
}

void CPravPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  tagPravCfg& cfg = m_cfg.m_cfg;
  if (!dx->m_bSaveAndValidate) {
    // The two choices are one setting: every TrigUse other than 1 shows as hardware breakpoints.
    // Saving writes only 0 or 1, so a stored 2 comes back as 0.
    PravDlgCheck(this, IDC_PRAV_HW_BREAKPOINTS, cfg.TrigUse != 1);
    PravDlgCheck(this, IDC_PRAV_USER_ACTION, cfg.TrigUse == 1);
    PravDlgCheck(this, IDC_PRAV_BINP_USE, cfg.BinpUse == 1);
    PravDlgSelect(this, IDC_PRAV_BINP_ACTION, cfg.BInpAction);
    PravDlgCheck(this, IDC_PRAV_BINP_PSTOP, cfg.BInpPStop);
    PravDlgCheck(this, IDC_PRAV_BINP_PIN, cfg.BInpActPin);
    SetDlgItemText(IDC_PRAV_TASK_ID, PravFormat("0x%04X", static_cast<unsigned>(cfg.TaskId)).c_str());
    UpdateEnabling();
    return;
  }
  cfg.TrigUse = PravDlgChecked(this, IDC_PRAV_USER_ACTION) ? 1 : 0;
  cfg.BinpUse = PravDlgChecked(this, IDC_PRAV_BINP_USE) ? 1 : 0;
  cfg.BInpAction = PravDlgSelection(this, IDC_PRAV_BINP_ACTION);
  cfg.BInpPStop = PravDlgChecked(this, IDC_PRAV_BINP_PSTOP);
  cfg.BInpActPin = PravDlgChecked(this, IDC_PRAV_BINP_PIN);
  std::string text;
  GetDlgItemText(IDC_PRAV_TASK_ID, text);
  LONG value = 0;
  // Fail does not return: it throws, which makes UpdateData give FALSE and keeps the page open on
  // the edit named by PrepareEditCtrl. The settings above have been taken by then, but only into
  // the page's own copy.
  if (!StrVal(text.c_str(), &value, NumTypeDetect)) {
    dx->PrepareEditCtrl(IDC_PRAV_TASK_ID);
    dx->Fail();
  }
  cfg.TaskId = static_cast<WORD>(value);
}

// The comparators travel in cfg.Trigger, while the action and its three flags are separate fields
// of tagPravCfg and need their own copying both ways. A new trigger option that is not part of the
// trigger configuration must be added to both blocks. Even after IDOK the result sits only in the
// page's copy, so cancelling the sheet still discards it.
void CPravPage::TriggerSetup() {
  CTriggerDlg dialog(this);
  dialog.m_pSymbols = m_pSymbols;
  tagPravCfg& cfg = m_cfg.m_cfg;
  dialog.m_trigger.CopyFrom(cfg.Trigger.m_cfg);
  dialog.m_lTrigAction = cfg.TrigAction;
  dialog.m_bTrigBAM = cfg.TrigBAM;
  dialog.m_bTrigPStop = cfg.TrigPStop;
  dialog.m_bTrigActPin = cfg.TrigActPin;
  if (dialog.DoModal() != IDOK) return;
  cfg.Trigger.CopyFrom(dialog.m_trigger.m_cfg);
  cfg.TrigAction = dialog.m_lTrigAction;
  cfg.TrigBAM = dialog.m_bTrigBAM;
  cfg.TrigPStop = dialog.m_bTrigPStop;
  cfg.TrigActPin = dialog.m_bTrigActPin;
}

void CPravPage::ShowRegisters() {
  // The image is built from m_cfg, so the controls are taken first; otherwise the view would miss
  // changes the user has just made on the page.
  UpdateData(TRUE);
  CPravRegDlg view(this);
  m_cfg.BuildRegisterImage(view.m_image);
  view.DoModal();
}

BOOL CPravPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == ID_HELP) {
    ModuleHelpFunc(kPravHelp, m_hWnd);
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_PRAV_HW_BREAKPOINTS:
      case IDC_PRAV_USER_ACTION:
      case IDC_PRAV_BINP_USE:
        UpdateEnabling();
        return TRUE;
      case IDC_PRAV_TRIGGER_SETUP:
        TriggerSetup();
        return TRUE;
      case IDC_PRAV_REGSET:
        ShowRegisters();
        return TRUE;
      default:
        break;
    }
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

CPravDlg::CPravDlg(CWnd* parent) : CPropertySheet(IDS_OV2_PRAV_CAPTION, parent) {
  // The Help button needs this flag on the sheet as well as PSP_HASHELP on the page.
  // PSH_NOAPPLYNOW removes Apply, which fits a caller that copies the settings back once, after
  // IDOK. The page is a member, so it lives as long as the sheet that refers to it.
  m_psh.dwFlags |= PSH_HASHELP | PSH_NOAPPLYNOW;
  AddPage(&m_page);
}

// ---------------------------------------------------------------- the range comparator dialog

CRangeCmpDlg::CRangeCmpDlg(CWnd* parent) : CDialog(IDD_OV2_RANGE_CMP, parent) {
  // The default range covers all six-digit hexadecimal values, from 0 to 0xFFFFFF. EditRange
  // replaces both limits before it shows the dialog.
  m_lowLim.SetValue(0, 4);
  m_highLim.SetValue(0xFFFFFF, 4);
}

void CRangeCmpDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    SetDlgItemText(IDC_RNG_LOW, m_lowLim.GetText().c_str());
    SetDlgItemText(IDC_RNG_HIGH, m_highLim.GetText().c_str());
    PravDlgCheck(this, IDC_RNG_IN, m_bInRange);
    PravDlgCheck(this, IDC_RNG_OUT, !m_bInRange);
    return;
  }
  // Only the "in" button is read, as the other is its opposite. The low limit is checked before
  // the high one, so with two bad limits the user is first sent to the low edit. What was taken
  // before a failure stays in this dialog's members and does not reach the trigger.
  m_bInRange = PravDlgChecked(this, IDC_RNG_IN);
  if (!PravTakeSymbolic(this, IDC_RNG_LOW, m_lowLim, m_pSymbols.Get())) {
    dx->PrepareEditCtrl(IDC_RNG_LOW);
    dx->Fail();
  }
  if (!PravTakeSymbolic(this, IDC_RNG_HIGH, m_highLim, m_pSymbols.Get())) {
    dx->PrepareEditCtrl(IDC_RNG_HIGH);
    dx->Fail();
  }
}

BOOL CRangeCmpDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_DLG_HELP || id == ID_HELP) {
    ModuleHelpFunc(kRangeHelp, m_hWnd);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the equal comparator dialog

CEqualCmpDlg::CEqualCmpDlg(CWnd* parent) : CDialog(IDD_OV2_EQUAL_CMP, parent) {
  for (CSymbolicValue& value : m_value) value.SetValue(0, 4);
}

BOOL CEqualCmpDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  UpdateEnabling();
  return TRUE;
}

// Works from the members, so they must be up to date before the call; DoDataExchange and
// ShowValues therefore call it last. The two modes have separate sets of controls, and the set of
// the mode not chosen is disabled as a whole.
void CEqualCmpDlg::UpdateEnabling() {
  const BOOL masked = m_bMasked;
  for (int id : {IDC_EQ_VALUE1, IDC_EQ_OR2}) PravDlgEnable(this, id, !masked);
  PravDlgEnable(this, IDC_EQ_VALUE2, !masked && m_bUseVal2);
  PravDlgEnable(this, IDC_EQ_OR3, !masked && m_bUseVal2);
  PravDlgEnable(this, IDC_EQ_VALUE3, !masked && m_bUseVal3);
  for (int id : {IDC_EQ_MASK, IDC_EQ_M_VALUE1, IDC_EQ_M_OR2}) PravDlgEnable(this, id, masked);
  PravDlgEnable(this, IDC_EQ_M_VALUE2, masked && m_bUseVal2);
}

// Writes only the edits of the current mode, and of those only the values in use; the others keep
// whatever text they have. m_value[0] and m_value[1] serve both modes, so their text moves to the
// other set of edits when the mode changes.
void CEqualCmpDlg::ShowValues() {
  PravDlgCheck(this, IDC_EQ_MODE1, !m_bMasked);
  PravDlgCheck(this, IDC_EQ_MODE2, m_bMasked);
  if (m_bMasked) {
    SetDlgItemText(IDC_EQ_MASK, PravFormat("0x%06X", static_cast<unsigned>(m_dwMask)).c_str());
    SetDlgItemText(IDC_EQ_M_VALUE1, m_value[0].GetText().c_str());
    PravDlgCheck(this, IDC_EQ_M_OR2, m_bUseVal2);
    if (m_bUseVal2) SetDlgItemText(IDC_EQ_M_VALUE2, m_value[1].GetText().c_str());
  } else {
    SetDlgItemText(IDC_EQ_VALUE1, m_value[0].GetText().c_str());
    PravDlgCheck(this, IDC_EQ_OR2, m_bUseVal2);
    if (m_bUseVal2) {
      SetDlgItemText(IDC_EQ_VALUE2, m_value[1].GetText().c_str());
      PravDlgCheck(this, IDC_EQ_OR3, m_bUseVal3);
      if (m_bUseVal3) SetDlgItemText(IDC_EQ_VALUE3, m_value[2].GetText().c_str());
    }
  }
  UpdateEnabling();
}

// There is no return after Fail because it throws. Callers can thus ignore the result: the lines
// after a call run only if the value was resolved.
BOOL CEqualCmpDlg::TakeValue(CDataExchange* dx, int edit, CSymbolicValue& value) {
  if (PravTakeSymbolic(this, edit, value, m_pSymbols.Get())) return TRUE;
  dx->PrepareEditCtrl(edit);
  dx->Fail();
}

void CEqualCmpDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    ShowValues();
    return;
  }
  // The mode comes from m_bMasked, not from the radio buttons, so that OnCommand can still save
  // the edits of the old mode when the buttons already show the new one.
  if (m_bMasked) {
    std::string text;
    GetDlgItemText(IDC_EQ_MASK, text);
    LONG mask = 0;
    if (!StrVal(text.c_str(), &mask, NumTypeDetect)) {
      dx->PrepareEditCtrl(IDC_EQ_MASK);
      dx->Fail();
    }
    m_dwMask = static_cast<DWORD>(mask);
    TakeValue(dx, IDC_EQ_M_VALUE1, m_value[0]);
    m_bUseVal2 = PravDlgChecked(this, IDC_EQ_M_OR2);
    if (m_bUseVal2) TakeValue(dx, IDC_EQ_M_VALUE2, m_value[1]);
    // The masked comparison has at most two values. The third is switched off and set back to 0,
    // so an earlier one does not reappear when the user returns to the mode without a mask.
    m_bUseVal3 = FALSE;
    m_value[2] = CSymbolicValue();
    m_value[2].SetValue(0, 4);
  } else {
    // m_dwMask is left alone in this mode, so the mask is still there when the user switches back
    // to the masked one.
    TakeValue(dx, IDC_EQ_VALUE1, m_value[0]);
    m_bUseVal2 = PravDlgChecked(this, IDC_EQ_OR2);
    if (m_bUseVal2) {
      TakeValue(dx, IDC_EQ_VALUE2, m_value[1]);
      m_bUseVal3 = PravDlgChecked(this, IDC_EQ_OR3);
      if (m_bUseVal3) TakeValue(dx, IDC_EQ_VALUE3, m_value[2]);
    }
  }
  UpdateEnabling();
}

BOOL CEqualCmpDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_DLG_HELP || id == ID_HELP) {
    ModuleHelpFunc(kEqualHelp, m_hWnd);
    return TRUE;
  }
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (id) {
      case IDC_EQ_MODE1:
      case IDC_EQ_MODE2: {
        // The values of the mode left are taken, then the chosen mode shows its values.
        const BOOL masked = PravDlgChecked(this, IDC_EQ_MODE2);
        // m_bMasked must change only after UpdateData, which reads and checks the edits it points
        // to. If one of them cannot be taken, the radio buttons are set back, so that they agree
        // with the member again. A click on the mode already chosen does nothing.
        if (masked != m_bMasked && UpdateData(TRUE)) {
          m_bMasked = masked;
          ShowValues();
        } else if (masked != m_bMasked) {
          PravDlgCheck(this, IDC_EQ_MODE1, !m_bMasked);
          PravDlgCheck(this, IDC_EQ_MODE2, m_bMasked);
        }
        return TRUE;
      }
      case IDC_EQ_OR2:
      case IDC_EQ_OR3:
      case IDC_EQ_M_OR2:
        UpdateData(TRUE);
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the trigger dialog

CTriggerDlg::CTriggerDlg(CWnd* parent) : CDialog(IDD_OV2_TRIGGER, parent) {}

BOOL CTriggerDlg::OnInitDialog() {
  // All four lists have to be there before the base call selects the stored entries in them.
  PravDlgFillList(this, IDC_TRG_RANGE_SOURCE, kRangeSources);
  PravDlgFillList(this, IDC_TRG_EQUAL_SOURCE, kEqualSources);
  PravDlgFillList(this, IDC_TRG_AND, kCombinations);
  PravDlgFillList(this, IDC_TRG_ACTION, kEventActions);
  const struct {
    int control;
    UINT bitmap;
  } pictures[] = {{237, IDB_OV2_TRIGGER_SOURCE},
                  {238, IDB_OV2_TRIGGER_SOURCE},
                  {239, IDB_OV2_TRIGGER_SOURCE},
                  {240, IDB_OV2_TRIGGER_AND},
                  {241, IDB_OV2_TRIGGER_ACTION}};
  // A bitmap is loaded only into a control that could be subclassed, so a control absent from the
  // template just leaves its picture out.
  for (int k = 0; k < 5; ++k)
    if (m_pictures[k].SubclassDlgItem(pictures[k].control, this)) m_pictures[k].LoadBitmap(pictures[k].bitmap);
  CDialog::OnInitDialog();
  // The focus is set by hand, so the result must be FALSE; TRUE would let the dialog manager move
  // it to the first control in the tab order.
  GotoDlgCtrl(GetDlgItem(IDOK));
  return FALSE;
}

void CTriggerDlg::UpdateButtons() {
  // Index 0 is "None", and a comparator without a source has nothing to edit.
  PravDlgEnable(this, IDC_TRG_RANGE, PravDlgSelection(this, IDC_TRG_RANGE_SOURCE) > 0);
  PravDlgEnable(this, IDC_TRG_EQUAL, PravDlgSelection(this, IDC_TRG_EQUAL_SOURCE) > 0);
}

void CTriggerDlg::ShowCondition() { SetDlgItemText(IDC_TRG_CONDITION, ConditionText(m_trigger.m_cfg).c_str()); }

void CTriggerDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  tagTriggerCfg& cfg = m_trigger.m_cfg;
  if (!dx->m_bSaveAndValidate) {
    PravDlgSelect(this, IDC_TRG_RANGE_SOURCE, cfg.RTrigSource);
    PravDlgSelect(this, IDC_TRG_EQUAL_SOURCE, cfg.ETrigSource);
    PravDlgSelect(this, IDC_TRG_AND, cfg.AndTrigs ? 1 : 0);
    PravDlgSelect(this, IDC_TRG_ACTION, m_lTrigAction);
    PravDlgCheck(this, IDC_TRG_PSTOP, m_bTrigPStop);
    PravDlgCheck(this, IDC_TRG_BAM, m_bTrigBAM);
    PravDlgCheck(this, IDC_TRG_PIN, m_bTrigActPin);
    UpdateButtons();
  } else {
    cfg.RTrigSource = PravDlgSelection(this, IDC_TRG_RANGE_SOURCE);
    cfg.ETrigSource = PravDlgSelection(this, IDC_TRG_EQUAL_SOURCE);
    cfg.AndTrigs = PravDlgSelection(this, IDC_TRG_AND) == 1;
    m_lTrigAction = PravDlgSelection(this, IDC_TRG_ACTION);
    m_bTrigPStop = PravDlgChecked(this, IDC_TRG_PSTOP);
    m_bTrigBAM = PravDlgChecked(this, IDC_TRG_BAM);
    m_bTrigActPin = PravDlgChecked(this, IDC_TRG_PIN);
  }
  // Runs in both directions, so the condition text follows a loaded trigger as well as a changed
  // control.
  ShowCondition();
}

std::string CTriggerDlg::ConditionText(const tagTriggerCfg& cfg) {
  std::string range, equal;
  // With source 3, InRange set, limits 0x1000 and 0x1FFF without text and no equal source, the
  // text is "(0x001000 < Write Address < 0x001FFF)". Outside the range it becomes two comparisons
  // joined by OR. Source 1 and numbers not listed here show as "IP".
  if (cfg.RTrigSource != 0) {
    const char* source = cfg.RTrigSource == 2   ? "Data Value"
                         : cfg.RTrigSource == 3 ? "Write Address"
                         : cfg.RTrigSource == 4 ? "Read Address"
                                                : "IP";
    const std::string low = PravValueText(cfg.LowLim), high = PravValueText(cfg.HighLim);
    if (cfg.InRange)
      range = PravFormat("(%s < %s < %s)", low.c_str(), source, high.c_str());
    else
      range = PravFormat("(%s < %s)  OR  (%s < %s)", source, low.c_str(), high.c_str(), source);
    // The joining word is added only if an equal part follows, so AndTrigs has no effect on the
    // text of a single comparator.
    if (cfg.ETrigSource != 0) range += cfg.AndTrigs ? "  AND" : "  OR";
    range += "\t\t// Range Comparator\r\n\t";
  }
  if (cfg.ETrigSource != 0) {
    const char* source = cfg.ETrigSource == 2   ? "Data Value"
                         : cfg.ETrigSource == 3 ? "Write Address"
                         : cfg.ETrigSource == 4 ? "Task ID"
                                                : "IP";
    // All three texts are made up front, but the second shows only with UseVal2, and the third
    // only with UseVal2 and UseVal3 and without a mask.
    const std::string a = PravValueText(cfg.Value1), b = PravValueText(cfg.Value2), c = PravValueText(cfg.Value3);
    const unsigned long mask = cfg.Mask;
    if (cfg.UseMask) {
      if (cfg.UseVal2)
        equal = PravFormat("((0x%06lX & %s) == %s", mask, source, a.c_str()) +
                PravFormat("  OR  %s == %s)\r\n\t\t\t\t\t// Equal Comparator", source, b.c_str());
      else
        equal = PravFormat("((0x%06lX & %s) == %s)\t\t// Equal Comparator", mask, source, a.c_str());
    } else if (!cfg.UseVal2) {
      // Longer conditions are put together from several PravFormat calls, so its length limit
      // applies to each piece and not to the whole line.
      equal = PravFormat("(%s == %s)\t\t\t// Equal Comparator", source, a.c_str());
    } else if (cfg.UseVal3) {
      equal = PravFormat("(%s == %s  ", source, a.c_str()) + PravFormat("OR  %s == %s", source, b.c_str()) +
              PravFormat("\r\n\tOR  %s == %s)\t\t// Equal Comparator", source, c.c_str());
    } else {
      equal = PravFormat("(%s == %s  ", source, a.c_str()) +
              PravFormat("OR  %s == %s)\r\n\t\t\t\t\t\t// Equal Comparator", source, b.c_str());
    }
  }
  return "Trigger =  " + range + equal;
}

BOOL CTriggerDlg::LoadTriggerFile(const std::string& path, CTriggerCfg& trigger) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, path.c_str(), 0, 1, root)) return FALSE;
    // The ini storage opens any key; the file's own sections tell whether the key is there.
    if (!PravFileHasTriggerKey(path) || !root.OpenKey("Trigger", 0, key)) return FALSE;
    // Opening the key serves only as a test; Load gets the root, as Save does below. A throw from
    // any of the storage calls ends as FALSE.
    return trigger.Load(root, FALSE);
  } catch (...) {
    return FALSE;
  }
}

BOOL CTriggerDlg::SaveTriggerFile(const std::string& path, const CTriggerCfg& trigger) {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    if (!handler.Create() || !handler.OpenFile(ZEBStorageIni, path.c_str(), 1, 0, root)) return FALSE;
    if (!root.OpenKey("Trigger", 1, key)) return FALSE;
    if (!trigger.Save(root, FALSE)) return FALSE;
    // The storage must be written out first, because the check that follows reads the file on disk
    // and not the open storage.
    root.Save();
    // The ini storage writes no empty section: the key is made in the file itself.
    if (!PravFileHasTriggerKey(path) && !WritePrivateProfileSection("Trigger", "\0", path.c_str())) return FALSE;
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

std::string CTriggerDlg::ChooseFile(BOOL open) {
  const DWORD flags = OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  CFileDialog dialog(open, nullptr, m_strLastPath.c_str(), flags, kTriggerFilter, this);
  // The dialog structure keeps only the pointer, so m_strLastFolder must not change before DoModal
  // returns. It is assigned further down, after the dialog has closed.
  if (!m_strLastFolder.empty()) dialog.m_ofn.lpstrInitialDir = m_strLastFolder.c_str();
  if (dialog.DoModal() != IDOK) return {};
  std::filesystem::path path(dialog.GetPathName());
  if (path.empty()) return {};
  // A typed "setup" becomes "setup.trg", while "setup.txt" stays as it is. An empty result from
  // this method means that no file was chosen, and both callers then leave files alone.
  if (!path.has_extension()) path += ".trg";
  m_strLastPath = path.string();
  m_strLastFolder = path.parent_path().string();
  return m_strLastPath;
}

void CTriggerDlg::Load() {
  const std::string path = ChooseFile(TRUE);
  if (!path.empty()) LoadTriggerFile(path, m_trigger);
  UpdateData(FALSE);
}

void CTriggerDlg::Save() {
  TakeControls();
  const std::string path = ChooseFile(FALSE);
  // Only m_trigger goes into the file. The action and the three check boxes beside it are members
  // of the dialog and are not passed on, so a load does not bring them back either.
  if (!path.empty()) SaveTriggerFile(path, m_trigger);
}

void CTriggerDlg::EditRange() {
  CRangeCmpDlg dialog(this);
  tagTriggerCfg& cfg = m_trigger.m_cfg;
  dialog.m_pSymbols = m_pSymbols;
  // The dialog gets copies, so leaving it by Cancel keeps the limits and the InRange flag of the
  // trigger.
  dialog.m_lowLim = cfg.LowLim;
  dialog.m_highLim = cfg.HighLim;
  dialog.m_bInRange = cfg.InRange;
  if (dialog.DoModal() != IDOK) return;
  cfg.LowLim = dialog.m_lowLim;
  cfg.HighLim = dialog.m_highLim;
  cfg.InRange = dialog.m_bInRange;
  TakeControls();
}

void CTriggerDlg::EditEqual() {
  CEqualCmpDlg dialog(this);
  tagTriggerCfg& cfg = m_trigger.m_cfg;
  dialog.m_pSymbols = m_pSymbols;
  dialog.m_bMasked = cfg.UseMask;
  dialog.m_bUseVal2 = cfg.UseVal2;
  dialog.m_bUseVal3 = cfg.UseVal3;
  dialog.m_value[0] = cfg.Value1;
  dialog.m_value[1] = cfg.Value2;
  dialog.m_value[2] = cfg.Value3;
  dialog.m_dwMask = cfg.Mask;
  if (dialog.DoModal() != IDOK) return;
  // All seven fields go back together. The dialog may have changed flags, values and mask in one
  // go, for example cleared the third value in masked mode, and a partial copy would mix two
  // conditions.
  cfg.UseMask = dialog.m_bMasked;
  cfg.UseVal2 = dialog.m_bUseVal2;
  cfg.UseVal3 = dialog.m_bUseVal3;
  cfg.Value1 = dialog.m_value[0];
  cfg.Value2 = dialog.m_value[1];
  cfg.Value3 = dialog.m_value[2];
  cfg.Mask = dialog.m_dwMask;
  TakeControls();
}

BOOL CTriggerDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == IDC_DLG_HELP || id == ID_HELP) {
    ModuleHelpFunc(kTriggerHelp, m_hWnd);
    return TRUE;
  }
  const UINT code = HIWORD(wParam);
  // Only the boxes that shape the condition text are handled at once. A change of the action falls
  // through to the base class and is picked up by the next saving exchange.
  if (code == CBN_SELCHANGE) {
    if (id == IDC_TRG_RANGE_SOURCE || id == IDC_TRG_EQUAL_SOURCE) {
      UpdateButtons();
      TakeControls();
      return TRUE;
    }
    if (id == IDC_TRG_AND) {
      TakeControls();
      return TRUE;
    }
  }
  if (code == BN_CLICKED) {
    switch (id) {
      case IDC_TRG_CLEAR:
        m_trigger.SetDefaults();
        UpdateData(FALSE);
        return TRUE;
      case IDC_TRG_RANGE:
        EditRange();
        return TRUE;
      case IDC_TRG_EQUAL:
        EditEqual();
        return TRUE;
      case IDC_TRG_LOAD:
        Load();
        return TRUE;
      case IDC_TRG_SAVE:
        Save();
        return TRUE;
      default:
        break;
    }
  }
  return CDialog::OnCommand(wParam, lParam);
}

// ---------------------------------------------------------------- the PRAV configuration object's sheet

}  // namespace OstrelV2

// cfg is written only after IDOK, and a FALSE result means that it is unchanged. Symbols and
// settings must be in the page before DoModal, since the first exchange shows them. A null parent
// is allowed and gives a sheet without an explicit parent window.
BOOL RunOstrelPravSheet(CPravCfg& cfg, IUnknown* symbols, HWND parent) {
  OstrelV2::CPravDlg sheet(parent ? CWnd::FromHandle(parent) : nullptr);
  sheet.Page().SetSymbols(symbols);
  cfg.CopyTo(sheet.Page().Config());
  if (sheet.DoModal() != IDOK) return FALSE;
  cfg.CopyFrom(sheet.Page().Config());
  return TRUE;
}
