// The dialog item helper and the dialog font.
#include "framework/controls/DlgHelper.h"

#include <algorithm>

#include "platform/core/Module.h"
#include "platform/resources/Resources.h"

namespace MfcExt {

namespace {

// Yields null when the dialog pointer, its window or the item is missing. The CDlgHelper methods
// look their item up here, directly or by way of HelperSend, so they can be called before the
// dialog window exists or with an ID it lacks.
HWND HelperItem(CWnd* dialog, UINT id) {
  if (dialog == nullptr || dialog->m_hWnd == nullptr) return nullptr;
  CWnd* item = dialog->GetDlgItem(static_cast<int>(id));
  return item != nullptr ? item->m_hWnd : nullptr;
}

// Hands back the caller's missing value when there is no item to ask. The getters below pass 0, so
// an absent check box reads as BST_UNCHECKED.
LRESULT HelperSend(CWnd* dialog, UINT id, UINT message, WPARAM wParam, LPARAM lParam, LRESULT missing) {
  HWND item = HelperItem(dialog, id);
  return item != nullptr ? ::SendMessage(item, message, wParam, lParam) : missing;
}

}  // namespace

void CDlgHelper::EnableDlgItem(CWnd* dialog, UINT id, BOOL enable) {
  if (HWND item = HelperItem(dialog, id)) ::EnableWindow(item, enable);
}

void CDlgHelper::DisableDlgItem(CWnd* dialog, UINT id) { EnableDlgItem(dialog, id, FALSE); }

BOOL CDlgHelper::IsDlgItemEnabled(CWnd* dialog, UINT id) {
  HWND item = HelperItem(dialog, id);
  return item != nullptr && ::IsWindowEnabled(item);
}

void CDlgHelper::ShowDlgItem(CWnd* dialog, UINT id) {
  if (HWND item = HelperItem(dialog, id)) ::ShowWindow(item, SW_SHOW);
}

void CDlgHelper::HideDlgItem(CWnd* dialog, UINT id) {
  if (HWND item = HelperItem(dialog, id)) ::ShowWindow(item, SW_HIDE);
}

void CDlgHelper::SetFocusToDlgItem(CWnd* dialog, UINT id) {
  if (HWND item = HelperItem(dialog, id)) ::SetFocus(item);
}

void CDlgHelper::SetItemText(CWnd* dialog, UINT id, LPCSTR text) {
  if (HWND item = HelperItem(dialog, id)) ::SetWindowText(item, text ? text : "");
}

void CDlgHelper::SetItemText(CWnd* dialog, UINT id, UINT stringId) {
  HWND item = HelperItem(dialog, id);
  if (item == nullptr) return;
  std::string text;
  // The return address selects the module whose string table is read, so the module owning the
  // string has to call this directly; through a wrapper in another library the lookup would go to
  // that library. A failed load leaves the item's text as it was.
  if (platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), stringId, text))
    ::SetWindowText(item, text.c_str());
}

void CDlgHelper::ClearItemText(CWnd* dialog, UINT id) { SetItemText(dialog, id, ""); }

void CDlgHelper::GetItemText(CWnd* dialog, UINT id, std::string& text) {
  // Cleared before the lookup, so a missing item gives an empty string and not the caller's old
  // text.
  text.clear();
  HWND item = HelperItem(dialog, id);
  if (item == nullptr) return;
  const int length = ::GetWindowTextLength(item);
  // One character more than the length leaves room for the terminating zero: for "Open" the length
  // is 4, the buffer holds 5 and 4 characters are read. The reported length can exceed the real
  // one, so GetWindowText's own count decides what is kept.
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  const int read = ::GetWindowText(item, buffer.data(), length + 1);
  text.assign(buffer.data(), static_cast<size_t>(std::max(read, 0)));
}

void CDlgHelper::RedrawDlgItem(CWnd* dialog, UINT id) {
  if (HWND item = HelperItem(dialog, id))
    ::RedrawWindow(item, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CDlgHelper::CheckButton(CWnd* dialog, UINT id, UINT check) { HelperSend(dialog, id, BM_SETCHECK, check, 0, 0); }

void CDlgHelper::UncheckButton(CWnd* dialog, UINT id) { HelperSend(dialog, id, BM_SETCHECK, BST_UNCHECKED, 0, 0); }

BOOL CDlgHelper::IsButtonChecked(CWnd* dialog, UINT id) {
  return HelperSend(dialog, id, BM_GETCHECK, 0, 0, 0) == BST_CHECKED;
}

UINT CDlgHelper::GetButtonCheck(CWnd* dialog, UINT id) {
  return static_cast<UINT>(HelperSend(dialog, id, BM_GETCHECK, 0, 0, 0));
}

void CDlgHelper::SetButtonState(CWnd* dialog, UINT id, BOOL state) { HelperSend(dialog, id, BM_SETSTATE, state, 0, 0); }

UINT CDlgHelper::GetButtonState(CWnd* dialog, UINT id) {
  return static_cast<UINT>(HelperSend(dialog, id, BM_GETSTATE, 0, 0, 0));
}

int CDlgHelper::GetComboBoxCurSel(CWnd* dialog, UINT id) {
  return static_cast<int>(HelperSend(dialog, id, CB_GETCURSEL, 0, 0, 0));
}

void CDlgHelper::SetComboBoxCurSel(CWnd* dialog, UINT id, int index) {
  HelperSend(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0, 0);
}

void CDlgHelper::SetEditReadOnly(CWnd* dialog, UINT id, BOOL readOnly) {
  HelperSend(dialog, id, EM_SETREADONLY, readOnly, 0, 0);
}

}  // namespace MfcExt

// ---- CDlgFont ----

CDlgFont::~CDlgFont() { DeleteObject(); }

BOOL CDlgFont::CreateCDlgFont(CFont* baseFont, int height, BOOL bold) {
  LOGFONT description{};
  const HFONT base = baseFont != nullptr ? baseFont->m_hObject : static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
  // Read before DeleteObject, so baseFont may be this same object, and a failed read leaves the
  // current font in place.
  if (!::GetFontDescription(base, &description)) return FALSE;
  if (height != 0) description.lfHeight = height;
  if (bold) description.lfWeight = FW_BOLD;
  DeleteObject();
  return CreateFontIndirect(&description);
}

void CDlgFont::SetBoldFont(CWnd* wnd) {
  // The window gets the handle, not a copy, and the destructor deletes the font, so this object
  // has to outlive the window's use of it.
  if (wnd != nullptr && wnd->m_hWnd != nullptr)
    ::SendMessage(wnd->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_hObject), FALSE);
}
