// One-line operations on a dialog's items by ID (MfcExt::CDlgHelper): an item the dialog does not
// have is skipped, setters then do nothing and getters answer a neutral value. CDlgFont derives a
// bold or resized variant of a font (a dialog's) and gives it to a control.
#pragma once

#include <string>

#include "platform/ui/Afx.h"

namespace MfcExt {

class CDlgHelper {
 public:
  CDlgHelper() = default;
  CDlgHelper(const CDlgHelper&) = default;
  CDlgHelper& operator=(const CDlgHelper&) { return *this; }

  static void EnableDlgItem(CWnd* dialog, UINT id, BOOL enable);
  static void DisableDlgItem(CWnd* dialog, UINT id);
  static BOOL IsDlgItemEnabled(CWnd* dialog, UINT id);
  static void ShowDlgItem(CWnd* dialog, UINT id);
  static void HideDlgItem(CWnd* dialog, UINT id);
  static void SetFocusToDlgItem(CWnd* dialog, UINT id);
  static void SetItemText(CWnd* dialog, UINT id, LPCSTR text);
  static void SetItemText(CWnd* dialog, UINT id, const std::string& text) { SetItemText(dialog, id, text.c_str()); }
  // The string of the calling module's string table; nothing when it has none of that ID.
  static void SetItemText(CWnd* dialog, UINT id, UINT stringId);
  static void ClearItemText(CWnd* dialog, UINT id);
  static void GetItemText(CWnd* dialog, UINT id, std::string& text);
  static void RedrawDlgItem(CWnd* dialog, UINT id);
  static void CheckButton(CWnd* dialog, UINT id, UINT check = BST_CHECKED);
  static void UncheckButton(CWnd* dialog, UINT id);
  // Only BST_CHECKED counts as checked (an indeterminate box does not).
  static BOOL IsButtonChecked(CWnd* dialog, UINT id);
  static UINT GetButtonCheck(CWnd* dialog, UINT id);
  static void SetButtonState(CWnd* dialog, UINT id, BOOL state);
  static UINT GetButtonState(CWnd* dialog, UINT id);
  // CB_ERR when nothing is selected; 0 for a missing item.
  static int GetComboBoxCurSel(CWnd* dialog, UINT id);
  static void SetComboBoxCurSel(CWnd* dialog, UINT id, int index);
  static void SetEditReadOnly(CWnd* dialog, UINT id, BOOL readOnly);
};

}  // namespace MfcExt

class CDlgFont : public CFont {
 public:
  CDlgFont() = default;
  virtual ~CDlgFont();
  // The base font's description (the system font without one) with a non-zero height and bold
  // weight applied; FALSE when the font could not be made.
  BOOL CreateCDlgFont(CFont* baseFont, int height = 0, BOOL bold = TRUE);
  // Gives the window the font (WM_SETFONT, no redraw).
  void SetBoldFont(CWnd* wnd);
};
