/*
 * Moves the four external chain values between the dialog's fields and its controls, and refuses a
 * chain whose TAP and instruction-register counts do not fit together. On display, DoDataExchange
 * fills the controls; on save, it reads them into a local array, has CheckChain judge the set and
 * only then updates the fields. CheckChain is static and touches no control, so it also works
 * without an open dialog.
 */
#include "targintf/arm/JtagConfigDlg.h"

#include <cstdio>
#include <string>

#include "framework/base/wrappers/InstallPaths.h"

namespace {

// Edit and up-down control of each edited value, in the order the values are checked.
constexpr int kJtagEdits[4] = {102, 104, 106, 108};
// One index i selects the same value in every kJtag table and in m_spin, so their orders must stay
// in step.
constexpr int kJtagSpins[4] = {103, 105, 107, 109};
constexpr int kJtagInternal[4] = {110, 111, 112, 113};
constexpr int kJtagHelpButton = 114;
constexpr int kJtagMaxValue = 127;
const char* const kJtagInvalidValue[4] = {
    "Invalid value for TAPs before '%s' !\n Valid values are 0..127.",
    "Invalid value for IR Bits before '%s' !\n Valid values are 0..127.",
    "Invalid value for TAPs after '%s' !\n Valid values are 0..127.",
    "Invalid value for IR Bits after '%s' !\n Valid values are 0..127.",
};

// The format must take exactly two %d arguments; a text longer than the buffer is cut, not
// overrun.
std::string JtagFormat(const char* format, DWORD first, DWORD second) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<int>(first), static_cast<int>(second));
  return text;
}

}  // namespace

CJtagConfigDlg::CJtagConfigDlg(CWnd* parent) : CDialog(IDD, parent) {}

BOOL CJtagConfigDlg::CheckChain(DWORD tapsBefore, DWORD irBefore, DWORD tapsAfter, DWORD irAfter, std::string* message,
                                int* focus) {
  std::string text;
  int control = 0;
  // Each side with TAPs needs more bits than TAPs: 2 TAPs with 2 bits fail, 2 with 3 pass, and 0
  // with 0 means nothing on that side.
  if (tapsBefore != 0 && tapsBefore >= irBefore) {
    text = JtagFormat("Invalid number of TAPs before '%d' for IR Bits %d !", tapsBefore, irBefore);
    control = 102;
  } else if (tapsAfter != 0 && tapsAfter >= irAfter) {
    text = JtagFormat("Invalid number of TAPs after '%d' for IR Bits %d !", tapsAfter, irAfter);
    control = 106;
  } else if (tapsBefore == 0 && irBefore != 0) {
    text = JtagFormat("Invalid number of IR bits '%d' for %d TAPs before!", irBefore, tapsBefore);
    control = 104;
  } else if (tapsAfter == 0 && irAfter != 0) {
    text = JtagFormat("Invalid number of IR bits '%d' for %d TAPs after!", irAfter, tapsAfter);
    control = 108;
  } else {
    return TRUE;
  }
  if (message) *message = text;
  if (focus) *focus = control;
  return FALSE;
}

void CJtagConfigDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DWORD* values[4] = {&m_dwTapsBefore, &m_dwIrBitsBefore, &m_dwTapsAfter, &m_dwIrBitsAfter};
  if (!dx->m_bSaveAndValidate) {
    const DWORD internal[4] = {m_dwIntTapsBefore, m_dwIntIrBitsBefore, m_dwIntTapsAfter, m_dwIntIrBitsAfter};
    for (int i = 0; i < 4; ++i) {
      // Display can be requested more than once, but a control may be attached only once.
      if (m_spin[i].GetSafeHwnd() == nullptr) m_spin[i].SubclassDlgItem(kJtagSpins[i], this);
      // The range goes first because an up-down control limits a new position to its current
      // range.
      m_spin[i].SetRange32(0, kJtagMaxValue);
      m_spin[i].SetPos32(static_cast<int>(*values[i]));
      char text[16];
      std::snprintf(text, sizeof text, "%d", static_cast<int>(internal[i]));
      SetDlgItemText(kJtagInternal[i], text);
    }
    return;
  }
  DWORD read[4] = {};
  for (int i = 0; i < 4; ++i) {
    BOOL error = FALSE;
    const int position = m_spin[i].GetPos32(&error);
    if (error) {
      std::string edit;
      GetDlgItemText(kJtagEdits[i], edit);
      char text[256];
      std::snprintf(text, sizeof text, kJtagInvalidValue[i], edit.c_str());
      AfxMessageBox(text, MB_OK | MB_ICONERROR);
      dx->PrepareEditCtrl(kJtagEdits[i]);
      dx->Fail();
    }
    read[i] = static_cast<DWORD>(position);
  }
  std::string message;
  int focus = 0;
  if (!CheckChain(read[0], read[1], read[2], read[3], &message, &focus)) {
    AfxMessageBox(message.c_str(), MB_OK | MB_ICONERROR);
    dx->PrepareEditCtrl(focus);
    // The fields below are reached only if Fail does not return, so a refused set leaves the old
    // values untouched.
    dx->Fail();
  }
  for (int i = 0; i < 4; ++i) *values[i] = read[i];
}

BOOL CJtagConfigDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Other commands, OK and Cancel among them, must reach the base class.
  if (LOWORD(wParam) == kJtagHelpButton && HIWORD(wParam) == BN_CLICKED) {
    ModuleHelpFunc(m_nHelpContext, m_hWnd);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
