/*
 * Edits the password, protection and BMI part of a flash module's settings on a property page.
 * DoDataExchange moves the data: LoadPage fills the controls from the settings, and SavePage
 * checks them and writes them back; both do nothing while no settings are attached. The BMI list
 * is only a help for filling the value field, since the field's text is what gets saved.
 * CSarnAProtPage reuses the logic with its own table of entries and with the BLS box kept off.
 */
#include "components/korvan/ui/ProtPage.h"

#include <iterator>

#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/engine/ProtPassword.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {
constexpr DWORD kProtPageHelpContext = 3500;

// The entry with -1 stands for a value typed by hand. It has to stay last, because SelectBmi falls
// back on the last entry for values the table lacks, and the handlers test for -1 to decide
// whether the value field is open.
const CProtPage::BmiEntry kProtPageBmi[] = {
    {"JTAG (TCK=P2.9, TMS=P5.4, TDI=P5.2, TDO=P10.12)", 0x62},
    {"JTAG (TCK=P10.9, TMS=P10.11, TDI=P10.10, TDO=P10.12)", 0x7E},
    {"Two Pin QLK (QLK0=P2.9, QLK1=P10.12)", 0x42},
    {"Two Pin QLK (QLK0=P10.9, QLK1=P10.12)", 0x52},
    {"Single Pin QLK (XWP=P10.12)", 0x46},
    {"CAN Bootstrap Loader, no debug", 0x00},
    {"ASC Bootstrap Loader, no debug", 0x01},
    {"User defined configuration", -1},
};

const CProtPage::BmiEntry kSarnAProtPageBmi[] = {
    {"User Mode (Debug) SWD0 (SWDIO=P0.14, SWDCLK=P0.15)", 0xF8C3},
    {"User Mode (Debug) SWD1 (SWDIO=P1.3, SWDCLK=P1.2)", 0xFAC3},
    {"User Mode (Debug) XWP0 (P0.14)", 0xF9C3},
    {"User Mode (Debug) XWP1 (P1.3)", 0xFBC3},
    {"User Mode (HAR) SWD0 (SWDIO=P0.14, SWDCLK=P0.15)", 0xF8C7},
    {"User Mode (HAR) SWD1 (SWDIO=P1.3, SWDCLK=P1.2)", 0xFAC7},
    {"User Mode (HAR) XWP0 (P0.14)", 0xF9C7},
    {"User Mode (HAR) XWP1 (P1.3)", 0xFBC7},
    {"ASC Bootstrap Load Mode (ASC_BSL), no debug", 0xFFC0},
    {"ASC Bootstrap Load Mode timeout (ASC_BSLTO), no debug", 0xFFD0},
    {"User Mode (Productive), no debug anymore", 0xF8C1},
    {"User defined configuration", -1},
};
}  // namespace

BEGIN_MESSAGE_MAP(CProtPage, CPropertyPage)
  ON_BN_CLICKED(IDC_PASSWORD_CHECK, &CProtPage::OnCheckPassword)
  ON_EN_CHANGE(IDC_PASSWORD, &CProtPage::OnPasswordChange)
  ON_BN_CLICKED(IDC_INSTALL_BMI, &CProtPage::OnInstallBmi)
  ON_CBN_SELCHANGE(IDC_BMI_LIST, &CProtPage::OnBmiChange)
  ON_COMMAND(ID_HELP, &CProtPage::OnHelp)
END_MESSAGE_MAP()

CProtPage::CProtPage() : CPropertyPage(IDD) { m_psp.dwFlags |= PSP_HASHELP; }

void CProtPage::Enable(int id, BOOL enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

// The width follows BmiDigits(): with four digits 0xF8C3 gives "0xF8C3", otherwise 1 gives "0x01".
std::string CProtPage::BmiText(ULONG value) const {
  return BmiDigits() == 4 ? platform::Format("0x%04X", value) : platform::Format("0x%02X", value);
}

void CProtPage::FillBmiTable(const BmiEntry* entries, size_t count) {
  CWnd* list = GetDlgItem(IDC_BMI_LIST);
  if (!list) return;
  ::SendMessage(list->m_hWnd, CB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < count; ++i) {
    // The value is attached at the index the list returns, not at i, so text and value stay
    // together wherever the entry lands. A negative index means the entry was not added, and no
    // value is set.
    const LRESULT index = ::SendMessage(list->m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entries[i].text));
    if (index >= 0)
      ::SendMessage(list->m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(entries[i].value));
  }
}

void CProtPage::FillBmiList() { FillBmiTable(kProtPageBmi, std::size(kProtPageBmi)); }

void CSarnAProtPage::FillBmiList() { FillBmiTable(kSarnAProtPageBmi, std::size(kSarnAProtPageBmi)); }

// FALSE means no list or no selection, and value is then left alone. TRUE with -1 means the
// user-defined entry, so callers have to check both.
BOOL CProtPage::SelectedBmi(LONG& value) const {
  CWnd* list = GetDlgItem(IDC_BMI_LIST);
  if (!list) return FALSE;
  const LRESULT index = ::SendMessage(list->m_hWnd, CB_GETCURSEL, 0, 0);
  if (index < 0) return FALSE;
  value = static_cast<LONG>(::SendMessage(list->m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  return TRUE;
}

// The entry of BmiCfg, else (BmiCfg -1) of the target's value; a value no entry has selects the
// last entry (user defined); nothing when neither is known.
void CProtPage::SelectBmi() {
  CWnd* list = GetDlgItem(IDC_BMI_LIST);
  if (!list || !m_pSettings) return;
  LONG wanted = static_cast<LONG>(m_pSettings->bmiCfg);
  if (wanted == -1) wanted = m_nTargetBmi;
  // Stays -1 when no value is known, which makes CB_SETCURSEL clear the selection.
  LRESULT select = -1;
  const LRESULT count = ::SendMessage(list->m_hWnd, CB_GETCOUNT, 0, 0);
  if (wanted != -1 && count > 0) {
    // Starts from the last entry and moves only on an exact match. With the eight entries of the
    // first table in order, 0x42 selects index 2, while 0x43 matches none and stays at index 7.
    select = count - 1;
    for (LRESULT i = 0; i < count; ++i)
      if (static_cast<LONG>(::SendMessage(list->m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == wanted) {
        select = i;
        break;
      }
  }
  ::SendMessage(list->m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
}

BOOL CProtPage::OnInitDialog() {
  // The list has to be filled before the base call, because that runs the data exchange, and
  // LoadPage then selects an entry through SelectBmi.
  if (m_bBmi) FillBmiList();
  CPropertyPage::OnInitDialog();
  if (m_nPasswordSize == 0) {
    for (int id : {IDC_PASSWORD_LABEL, IDC_PASSWORD, IDC_PASSWORD_RESULT_LABEL, IDC_PASSWORD_RESULT, IDC_SAVE_PASSWORD,
                   IDC_DISABLE_PROT})
      Enable(id, FALSE);
  } else {
    // The base call has loaded the password field by now, so its decoded form can be shown at
    // once.
    OnCheckPassword();
  }
  // Comes last because it reads the check box and the selection that loading has set.
  UpdateBmiEnabling();
  return TRUE;
}

void CProtPage::UpdateBmiEnabling() {
  if (!m_bBmi) {
    for (int id : {IDC_INSTALL_BMI, IDC_BMI_LABEL, IDC_BMI_LIST, IDC_BMI_VALUE, IDC_BMI_BLS}) Enable(id, FALSE);
    return;
  }
  Enable(IDC_INSTALL_BMI, TRUE);
  const BOOL install = IsDlgButtonChecked(IDC_INSTALL_BMI) == BST_CHECKED;
  for (int id : {IDC_BMI_LABEL, IDC_BMI_BLS, IDC_BMI_LIST}) Enable(id, install);
  LONG value = 0;
  // The value can be typed only while installing is checked and the selection is the user-defined
  // entry or none. Choosing the entry for 0x42 locks the field, so entry and value cannot drift
  // apart.
  Enable(IDC_BMI_VALUE, install && (!SelectedBmi(value) || value == -1));
}

// The base runs first because it would enable the BLS box again whenever installing is checked.
// Clearing the box as well makes SavePage store bmiBls as 0, whatever LoadPage had shown.
void CSarnAProtPage::UpdateBmiEnabling() {
  CProtPage::UpdateBmiEnabling();
  if (CWnd* bls = GetDlgItem(IDC_BMI_BLS)) bls->EnableWindow(FALSE);
  CheckDlgButton(IDC_BMI_BLS, BST_UNCHECKED);
}

void CProtPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate)
    SavePage(dx);
  else
    LoadPage();
}

void CProtPage::LoadPage() {
  if (!m_pSettings) return;
  const CFlashModSettings& s = *m_pSettings;
  CheckDlgButton(IDC_SAVE_PASSWORD, s.savePassword ? BST_CHECKED : BST_UNCHECKED);
  std::string password = s.password;
  // Without a stored password the field starts with the words of a newly built password of the
  // module's size, which shows the expected form.
  if (password.empty() && m_nPasswordSize != 0 && m_nPasswordParts != 0)
    password = CProtPassword(m_nPasswordSize, m_nPasswordParts).FormatWords();
  SetDlgItemText(IDC_PASSWORD, password.c_str());
  CheckDlgButton(IDC_DISABLE_PROT, s.disableProtection ? BST_CHECKED : BST_UNCHECKED);
  if (!m_bBmi) return;
  // A stored configuration wins over the target's value, and with neither the install box is
  // cleared. With nothing stored and a target value of 0x42, the box is checked and the field
  // shows "0x42" with the target's BLS state.
  if (s.bmiCfg == CFlashModSettings::kNotSet && m_nTargetBmi == -1) {
    CheckDlgButton(IDC_INSTALL_BMI, BST_UNCHECKED);
    SetDlgItemText(IDC_BMI_VALUE, "");
  } else if (s.bmiCfg == CFlashModSettings::kNotSet) {
    CheckDlgButton(IDC_INSTALL_BMI, BST_CHECKED);
    SetDlgItemText(IDC_BMI_VALUE, BmiText(static_cast<ULONG>(m_nTargetBmi)).c_str());
    CheckDlgButton(IDC_BMI_BLS, m_bTargetBls ? BST_CHECKED : BST_UNCHECKED);
  } else {
    CheckDlgButton(IDC_INSTALL_BMI, BST_CHECKED);
    SetDlgItemText(IDC_BMI_VALUE, BmiText(s.bmiCfg).c_str());
    CheckDlgButton(IDC_BMI_BLS, s.bmiBls ? BST_CHECKED : BST_UNCHECKED);
  }
  // Applies the same precedence, so the list agrees with the value field filled above.
  SelectBmi();
}

void CProtPage::SavePage(CDataExchange* dx) {
  if (!m_pSettings) return;
  std::string password;
  GetDlgItemText(IDC_PASSWORD, password);
  // An empty field is valid and removes the stored password; the save flag goes with it, as
  // nothing is left to save.
  if (password.empty()) {
    m_pSettings->password.clear();
    m_pSettings->savePassword = 0;
  } else {
    CProtPassword parsed(m_nPasswordSize, m_nPasswordParts);
    if (!parsed.Parse(password.c_str())) {
      // The control is named first so that the failed exchange can return the focus to it. Fail
      // leaves by an exception, as in MFC, so the invalid text never reaches the settings.
      dx->PrepareEditCtrl(IDC_PASSWORD);
      KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_PASSWORD).c_str(), MB_OK | MB_ICONERROR);
      dx->Fail();
    }
    m_pSettings->password = password;
    m_pSettings->savePassword = IsDlgButtonChecked(IDC_SAVE_PASSWORD) == BST_CHECKED ? 1 : 0;
  }
  m_pSettings->disableProtection = IsDlgButtonChecked(IDC_DISABLE_PROT) == BST_CHECKED ? 1 : 0;
  if (IsDlgButtonChecked(IDC_INSTALL_BMI) != BST_CHECKED) {
    // The not-set mark alone says that nothing is to be installed; bmiBls keeps its old value,
    // which LoadPage ignores in this state.
    m_pSettings->bmiCfg = CFlashModSettings::kNotSet;
    return;
  }
  std::string text;
  GetDlgItemText(IDC_BMI_VALUE, text);
  int64_t value = -1;
  // The range is checked on the 64-bit number before it is cut to ULONG, so 0x100000042 cannot
  // pass as 0x42. The limit itself is already out of range.
  if (!StrVal64(text.c_str(), &value, NumTypeHexadecimal) || value < 0 || value >= BmiLimit()) {
    dx->PrepareEditCtrl(IDC_BMI_VALUE);
    KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_BMI).c_str(), MB_OK | MB_ICONERROR);
    dx->Fail();
  }
  m_pSettings->bmiCfg = static_cast<ULONG>(value);
  m_pSettings->bmiBls = IsDlgButtonChecked(IDC_BMI_BLS) == BST_CHECKED ? 1 : 0;
}

// Only decodes the text for display and stores nothing; SavePage parses it again. Text that does
// not parse also empties the result, so no earlier decoding stays beside it.
void CProtPage::OnCheckPassword() {
  std::string text;
  GetDlgItemText(IDC_PASSWORD, text);
  CProtPassword password(m_nPasswordSize, m_nPasswordParts);
  if (password.Parse(text.c_str())) {
    SetDlgItemText(IDC_PASSWORD_RESULT, password.FormatNamed().c_str());
    return;
  }
  KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_PASSWORD).c_str(), MB_OK | MB_ICONERROR);
  SetDlgItemText(IDC_PASSWORD_RESULT, "");
}

// The shown result belongs to the text last checked, so an edit makes it stale.
void CProtPage::OnPasswordChange() { SetDlgItemText(IDC_PASSWORD_RESULT, ""); }

void CProtPage::OnInstallBmi() { UpdateBmiEnabling(); }

void CProtPage::OnBmiChange() {
  LONG value = 0;
  // A fixed entry writes its value into the field that SavePage reads. The user-defined entry
  // leaves the previous text there as a starting point for typing.
  if (SelectedBmi(value) && value != -1) SetDlgItemText(IDC_BMI_VALUE, BmiText(static_cast<ULONG>(value)).c_str());
  UpdateBmiEnabling();
}

void CProtPage::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kProtPageHelpContext); }
