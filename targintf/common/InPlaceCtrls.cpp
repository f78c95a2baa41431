/*
 * Implements three child controls that are placed over a rectangle on demand and tell their owner
 * about keys, clicks and lost focus. Each report is sent synchronously, and for the edit and the
 * combo box the owner's answer decides: non-zero hides the control, zero leaves it open. The
 * button ignores the answer and stays until Hide is called. Create stores the owner, so it has to
 * succeed before Show or any report.
 */
#include "targintf/common/InPlaceCtrls.h"

#include <string>

namespace MfcExt {

namespace {
// The edit keeps its selection shown while it has no focus.
constexpr DWORD kInPlaceNoHideSel = 0x0100;

// Sends the report to the owner; the owner's answer.
LRESULT ReportToInPlaceOwner(HWND owner, HWND control, int code, LPARAM value) {
  // The 0 counts as "keep the control open" for the callers that look at the answer.
  if (!owner) return 0;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // The report lives on this stack frame, so the owner may use the pointer only while it handles
  // the message.
  InPlaceCtrlMsg report{control, code, value, static_cast<int>(cursor.x), static_cast<int>(cursor.y)};
  return ::SendMessage(owner, InPlaceCtrlMessage(), 0, reinterpret_cast<LPARAM>(&report));
}

// Whether a key message is meant for the control (the control or a window inside it).
bool IsInPlaceKey(const MSG* msg, HWND control) {
  // The child test is needed for the combo box, whose keys arrive at the edit window inside it.
  return msg->message == WM_KEYDOWN && (msg->hwnd == control || ::IsChild(control, msg->hwnd));
}

bool IsEmptyInPlaceRect(const RECT& rect) { return rect.right <= rect.left || rect.bottom <= rect.top; }

// The height comes separately because a combo box needs more than the height of the rectangle.
void PlaceInPlaceControl(CWnd& control, const RECT& rect, int height) {
  control.SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, height,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void HideInPlaceControl(CWnd& control, HWND owner) {
  // Makes a repeated Hide do nothing, so it cannot pull the focus to the owner a second time.
  if (!control.m_hWnd || !control.IsWindowVisible()) return;
  // Hidden before the focus moves: the edit and combo handlers for lost focus return at once when
  // invisible, so a deliberate Hide sends no IPC_FOCUSLOST report.
  control.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
  if (owner) ::SetFocus(owner);
}
}  // namespace

UINT InPlaceCtrlMessage() {
  // Registered once, on the first call. The id is only known at run time, so it cannot serve as a
  // case label.
  static const UINT message = ::RegisterWindowMessage("ipc_CtrlMsg");
  return message;
}

// ---------------------------------------------------------------- CInPlaceEdit

BEGIN_MESSAGE_MAP(CInPlaceEdit, CEdit)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BOOL CInPlaceEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // ES_WANTRETURN keeps Enter from going to a dialog's default button; PreTranslateMessage then
  // takes the key before it can insert a line break.
  if (!CEdit::Create(style | WS_CHILD | ES_MULTILINE | ES_AUTOHSCROLL | kInPlaceNoHideSel | ES_WANTRETURN, rect, parent,
                     id))
    return FALSE;
  m_owner = parent ? parent->m_hWnd : nullptr;
  return TRUE;
}

void CInPlaceEdit::Show(const RECT& rect) {
  // A visible edit is neither moved nor reselected; it has to be hidden before it can be shown
  // elsewhere.
  if (IsWindowVisible() || IsEmptyInPlaceRect(rect)) return;
  PlaceInPlaceControl(*this, rect, rect.bottom - rect.top);
  SetSel(0, -1);
  Invalidate();
  SetFocus();
}

void CInPlaceEdit::Hide() { HideInPlaceControl(*this, m_owner); }

BOOL CInPlaceEdit::PreTranslateMessage(MSG* msg) {
  if (IsInPlaceKey(msg, m_hWnd) && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
    // The key is consumed whatever the owner answers, so a refused Enter leaves the edit open with
    // its text unchanged.
    if (ReportToInPlaceOwner(m_owner, m_hWnd, IPC_KEY, static_cast<LPARAM>(msg->wParam))) Hide();
    return TRUE;
  }
  return CEdit::PreTranslateMessage(msg);
}

void CInPlaceEdit::OnKillFocus(CWnd* newWindow) {
  CEdit::OnKillFocus(newWindow);
  if (!IsWindowVisible()) return;
  HWND to = newWindow ? newWindow->m_hWnd : nullptr;
  // A zero answer leaves the edit on screen without the focus.
  if (ReportToInPlaceOwner(m_owner, m_hWnd, IPC_FOCUSLOST, reinterpret_cast<LPARAM>(to))) Hide();
}

// ---------------------------------------------------------------- CInPlaceButton

BEGIN_MESSAGE_MAP(CInPlaceButton, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, &CInPlaceButton::OnClicked)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BOOL CInPlaceButton::Create(const RECT& rect, CWnd* parent, UINT id) {
  if (!CButton::Create("...", WS_CHILD, rect, parent, id)) return FALSE;
  m_owner = parent ? parent->m_hWnd : nullptr;
  return TRUE;
}

// Unlike the edit and the combo box, the button does not take the focus when shown, so an editor
// next to it can keep it.
void CInPlaceButton::Show(const RECT& rect) {
  if (IsWindowVisible() || IsEmptyInPlaceRect(rect)) return;
  PlaceInPlaceControl(*this, rect, rect.bottom - rect.top);
  Invalidate();
}

void CInPlaceButton::Hide() { HideInPlaceControl(*this, m_owner); }

BOOL CInPlaceButton::PreTranslateMessage(MSG* msg) {
  // Escape is the only key reported; Enter and the others take the base class's path.
  if (IsInPlaceKey(msg, m_hWnd) && msg->wParam == VK_ESCAPE) {
    ReportToInPlaceOwner(m_owner, m_hWnd, IPC_KEY, VK_ESCAPE);
    return TRUE;
  }
  return CButton::PreTranslateMessage(msg);
}

void CInPlaceButton::OnClicked() {
  // The owner may open a dialog while it handles the click, which takes the focus away. The flag
  // spans the whole synchronous call and keeps OnKillFocus from reporting that as a loss.
  m_busy = true;
  ReportToInPlaceOwner(m_owner, nullptr, IPC_BUTTON, static_cast<LPARAM>(GetDlgCtrlID()));
  m_busy = false;
}

void CInPlaceButton::OnKillFocus(CWnd* newWindow) {
  CButton::OnKillFocus(newWindow);
  if (m_busy) return;
  ReportToInPlaceOwner(m_owner, nullptr, IPC_FOCUSLOST,
                       reinterpret_cast<LPARAM>(newWindow ? newWindow->m_hWnd : nullptr));
}

// ---------------------------------------------------------------- CInPlaceComboBox

BEGIN_MESSAGE_MAP(CInPlaceComboBox, CComboBox)
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

BOOL CInPlaceComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CComboBox::Create(style | WS_CHILD | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, rect, parent, id))
    return FALSE;
  m_owner = parent ? parent->m_hWnd : nullptr;
  return TRUE;
}

void CInPlaceComboBox::Show(const RECT& rect) {
  if (IsWindowVisible() || IsEmptyInPlaceRect(rect)) return;
  // The height of a drop-down combo box includes its opened list: 5 entries over a rectangle 20
  // high give 20 * 6 = 120.
  PlaceInPlaceControl(*this, rect, (rect.bottom - rect.top) * (GetCount() + 1));
  std::string text;
  // Read before any selection is made, because SetCurSel replaces the text in the edit part.
  GetWindowText(text);
  int found = -1;
  // Stops at the first equal entry, so of duplicates the upper one is selected.
  for (int i = 0; i < GetCount() && found < 0; ++i) {
    std::string entry;
    GetLBText(i, entry);
    if (entry == text) found = i;
  }
  if (found >= 0) {
    SetCurSel(found);
  } else {
    // No entry holds the text: nothing selected, the text kept.
    SetCurSel(-1);
    SetWindowText(text.c_str());
  }
  Invalidate();
  SetFocus();
}

void CInPlaceComboBox::Hide() { HideInPlaceControl(*this, m_owner); }

BOOL CInPlaceComboBox::PreTranslateMessage(MSG* msg) {
  if (IsInPlaceKey(msg, m_hWnd) && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
    if (ReportToInPlaceOwner(m_owner, m_hWnd, IPC_KEY, static_cast<LPARAM>(msg->wParam))) Hide();
    return TRUE;
  }
  return CComboBox::PreTranslateMessage(msg);
}

void CInPlaceComboBox::OnKillFocus(CWnd* newWindow) {
  CComboBox::OnKillFocus(newWindow);
  // Hide makes the combo box invisible before it moves the focus, so this return prevents a second
  // report.
  if (!IsWindowVisible()) return;
  HWND to = newWindow ? newWindow->m_hWnd : nullptr;
  // The focus moving into the combo's own edit part is no loss.
  if (to && ::IsChild(m_hWnd, to)) return;
  if (ReportToInPlaceOwner(m_owner, m_hWnd, IPC_FOCUSLOST, reinterpret_cast<LPARAM>(to))) Hide();
}

}  // namespace MfcExt
