/*
 * Gives property pages a data-loading step ahead of their initialisation and short access to
 * controls by id, mostly through window messages sent straight to the control.
 */
#include "targintf/common/Dlg.h"

#include <cstdio>

#include "framework/controls/HistoryWnd.h"

namespace {
// Integer texts are read into this many characters (the last one ends the text).
constexpr int kDlgIntTextSize = 32;
}  // namespace

BOOL CDlg::OnInitDialog() {
  // Runs first so that the base initialisation finds the data in place; its result does not stop
  // the page.
  LoadData();
  return CPropertyPage::OnInitDialog();
}

BOOL CDlg::IsButtonChecked(int id) const {
  // A three-state box in its indeterminate state gives 2, which is not equal to TRUE.
  return static_cast<BOOL>(::SendMessage(::GetDlgItem(m_hWnd, id), BM_GETCHECK, 0, 0));
}

void CDlg::CheckButton(int id, int state) {
  ::SendMessage(::GetDlgItem(m_hWnd, id), BM_SETCHECK, static_cast<WPARAM>(state), 0);
}

int CDlg::GetComboSel(int id) const {
  return static_cast<int>(::SendMessage(::GetDlgItem(m_hWnd, id), CB_GETCURSEL, 0, 0));
}

void CDlg::SetComboSel(int id, int index) {
  ::SendMessage(::GetDlgItem(m_hWnd, id), CB_SETCURSEL, static_cast<WPARAM>(static_cast<intptr_t>(index)), 0);
}

BOOL CDlg::GetItemInt(int id, int& value) const {
  char text[kDlgIntTextSize] = {};
  ::GetWindowText(::GetDlgItem(m_hWnd, id), text, kDlgIntTextSize);
  int scanned = 0;
  const int fields = std::sscanf(text, "%i", &scanned);
  // "0x1F" gives one field and stores 31, "abc" gives none and keeps value, a blank text gives
  // EOF.
  if (fields == EOF) return FALSE;
  if (fields == 1) value = scanned;
  return TRUE;
}

void CDlg::SetItemInt(int id, int value) {
  char text[kDlgIntTextSize];
  std::snprintf(text, sizeof text, "%i", value);
  ::SetWindowText(::GetDlgItem(m_hWnd, id), text);
}

void CDlg::GetSymAddress(CDataExchange* dx, CSymHistoryWnd& box, ULONG& address) {
  if (box.GetAdr(&address)) return;
  // The control is named first because Fail returns the focus to the prepared one and throws, so
  // nothing after it runs.
  dx->PrepareCtrl(box.GetDlgCtrlID());
  AfxMessageBox("Invalide Address!", MB_OK);
  dx->Fail();
}
