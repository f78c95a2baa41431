/*
 * Turns keys typed in the combo box's edit into commands, history browsing and completion.
 * CCmdEdit catches the keys and passes them through CCmdEditClient to CCmdInputBar, which reads
 * and replaces the text through CCmdInput and leaves running and completing to the frame. The bar
 * and the input share one history: the bar adds to it and browses it, the input lists it on
 * drop-down. AttachControls must have run on an existing window first; until then the input's text
 * methods do nothing.
 */
#include "tools/logpane/CmdInputBar.h"

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "platform/ui/Controls.h"
#include "platform/win/CommonDialogs.h"
#include "tools/logpane/LogpaneFrame.h"
#include "tools/logpane/res/resource.h"

// ---------------------------------------------------------------- CCmdEdit

LRESULT CCmdEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Return is the input's, not the dialog manager's (no default button is pressed).
  if (message == WM_GETDLGCODE) return CEdit::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    // The carriage return the key types: the dialog manager hands Return over as a key-down
    // alone, so the character is made here, once, in place of the edit's own handling.
    SendMessage(WM_CHAR, '\r', lParam);
    return 0;
  }
  // These keys are consumed even without a client, so the edit does not act on them itself.
  if (message == WM_KEYDOWN && (wParam == VK_TAB || wParam == VK_UP || wParam == VK_DOWN)) {
    if (m_pClient) {
      if (wParam == VK_TAB)
        m_pClient->OnCmdTab();
      else if (wParam == VK_UP)
        m_pClient->OnCmdUp();
      else
        m_pClient->OnCmdDown();
    }
    return 0;
  }
  if (message == WM_CHAR && wParam == '\r') {
    if (m_pClient) m_pClient->OnCmdEnter();
    return 0;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- CCmdInput

BEGIN_MESSAGE_MAP(CCmdInput, CComboBoxEx)
ON_CONTROL_REFLECT(CBN_DROPDOWN, &CCmdInput::OnDropDown)
ON_CONTROL_REFLECT(CBN_SELCHANGE, &CCmdInput::OnSelChange)
END_MESSAGE_MAP()

BOOL CCmdInput::AttachEdit(CCmdEditClient* client, CCmdHistory* history) {
  m_pHistory = history;
  CWnd* edit = GetEditCtrl();
  // The client is set only once the edit is subclassed; the history is set before, so the
  // drop-down can fill even when this fails.
  if (edit == nullptr || edit->m_hWnd == nullptr || !m_edit.SubclassWindow(edit->m_hWnd)) return FALSE;
  m_edit.SetClient(client, history);
  return TRUE;
}

void CCmdInput::CaretToEnd() {
  if (m_edit.m_hWnd == nullptr) return;
  m_edit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-2), -1);
  m_edit.SendMessage(EM_SCROLLCARET);
  // A start of -1 drops the selection, so that typing adds to the text instead of replacing it.
  m_edit.SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
  m_edit.SendMessage(EM_SCROLLCARET);
}

void CCmdInput::SetText(const std::string& text) {
  if (m_edit.m_hWnd == nullptr) return;
  m_edit.SetWindowText(text.c_str());
  m_edit.SetFocus();
  CaretToEnd();
}

void CCmdInput::SelectAll() {
  if (m_edit.m_hWnd == nullptr) return;
  m_edit.SendMessage(EM_SETSEL, 0, -1);
  m_edit.SendMessage(EM_SCROLLCARET);
}

void CCmdInput::Clear() {
  if (m_edit.m_hWnd) m_edit.SetWindowText("");
}

bool CCmdInput::GetText(std::string& text) const {
  text.clear();
  if (m_edit.m_hWnd == nullptr) return false;
  m_edit.GetWindowText(text);
  return !text.empty();
}

POINT CCmdInput::CaretPoint() const {
  POINT point{0, 0};
  if (m_edit.m_hWnd == nullptr) return point;
  const int length = ::GetWindowTextLength(m_edit.m_hWnd);
  // Asks for the last character, as an index past the text yields -1. The casts to short keep the
  // sign of a point scrolled out to the left: a low word of 65526 becomes -10, and the 10 added
  // below makes it 0.
  const LRESULT at = ::SendMessage(m_edit.m_hWnd, EM_POSFROMCHAR, static_cast<WPARAM>(length > 0 ? length - 1 : 0), 0);
  if (at != -1) {
    point.x = static_cast<short>(LOWORD(static_cast<DWORD>(at)));
    point.y = static_cast<short>(HIWORD(static_cast<DWORD>(at)));
  }
  point.x += 10;
  ::ClientToScreen(m_hWnd, &point);
  return point;
}

void CCmdInput::AddHistoryText(const std::string& text) {
  COMBOBOXEXITEM item{};
  item.mask = CBEIF_TEXT;
  item.iItem = GetCount();
  std::string copy = text;
  item.pszText = copy.data();
  InsertItem(&item);
}

void CCmdInput::OnDropDown() {
  // Without the reset each opening would append the whole history again, since AddHistoryText
  // inserts at the end.
  SendMessage(CB_RESETCONTENT);
  if (m_pHistory) m_pHistory->Enumerate(*this);
}

void CCmdInput::OnSelChange() { CaretToEnd(); }

// ---------------------------------------------------------------- CCmdInputBar

BEGIN_MESSAGE_MAP(CCmdInputBar, CDialogBar)
ON_WM_SIZE()
ON_BN_CLICKED(IDC_CMD_BUTTON, &CCmdInputBar::OnCommandButton)
ON_COMMAND_RANGE(ID_CMD_CANDIDATE_FIRST, ID_CMD_CANDIDATE_LAST, &CCmdInputBar::OnCandidate)
END_MESSAGE_MAP()

void CCmdInputBar::AttachControls() {
  if (m_hWnd == nullptr || m_input.m_hWnd != nullptr) return;
  // The input is attached last and its handle marks the work as done; the separate tests let a
  // later call retry without subclassing the other two again.
  if (m_info.m_hWnd == nullptr) m_info.SubclassDlgItem(IDC_CMD_INFO, this);
  if (m_button.m_hWnd == nullptr) m_button.SubclassDlgItem(IDC_CMD_BUTTON, this);
  if (m_input.SubclassDlgItem(IDC_CMD_INPUT, this)) m_input.AttachEdit(this, &m_history);
}

void CCmdInputBar::OnSize(UINT, int cx, int) {
  Default();
  AttachControls();
  if (m_input.m_hWnd == nullptr || cx <= 0) return;
  // The input and the info line reach to the bar's right edge; the button stays.
  for (CWnd* control : {static_cast<CWnd*>(&m_input), static_cast<CWnd*>(&m_info)}) {
    if (control->m_hWnd == nullptr) continue;
    RECT r{};
    ::GetWindowRect(control->m_hWnd, &r);
    // Only the width changes: with a left edge at 80 and cx 600 it becomes 600 - 1 - 80 = 519.
    POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &bottomRight);
    ::MoveWindow(control->m_hWnd, topLeft.x, topLeft.y, cx - 1 - topLeft.x, bottomRight.y - topLeft.y, TRUE);
  }
}

bool CCmdInputBar::RunCommand(const std::string& command) {
  if (m_pFrame == nullptr || !m_pFrame->ExecuteCommand(command)) return false;
  m_history.Add(command);
  return true;
}

void CCmdInputBar::OnCmdEnter() {
  std::string text;
  if (!m_input.GetText(text)) return;
  if (RunCommand(text)) {
    m_input.Clear();
  } else {
    // A refused command stays in the input, selected, so it can be corrected or typed over.
    m_input.SelectAll();
    ::MessageBeep(MB_ICONWARNING);
  }
}

void CCmdInputBar::OnCmdUp() {
  std::string text;
  if (m_history.Older(text)) m_input.SetText(text);
}

void CCmdInputBar::OnCmdDown() {
  std::string text;
  if (m_history.Newer(text)) m_input.SetText(text);
}

void CCmdInputBar::OnCmdTab() {
  std::string text;
  if (!m_input.GetText(text) || m_pFrame == nullptr) return;
  std::string completed = text;
  const LONG matches = m_pFrame->CompleteCommand(text, completed);
  if (matches == 1) {
    m_input.SetText(completed);
  } else if (matches >= 2) {
    // The point is stored before the menu runs, so that the frame can read it through PopupPoint.
    m_popupPoint = m_input.CaretPoint();
    std::string current;
    m_input.GetText(current);
    m_pFrame->RunCandidateMenu(current);
  }
}

void CCmdInputBar::OnCommandButton() {
  std::string text;
  // Unlike Tab, the button goes on with an empty text.
  m_input.GetText(text);
  if (m_pFrame == nullptr) return;
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  m_popupPoint = origin;
  m_pFrame->RunCandidateMenu(text);
}

void CCmdInputBar::OnCandidate(UINT id) {
  // The message map limits id to the candidate range, so this cannot wrap; the list may be shorter
  // than that range, hence the test.
  const size_t position = id - ID_CMD_CANDIDATE_FIRST;
  if (position < m_candidates.size()) m_input.SetText(m_candidates[position]);
}

void CCmdInputBar::OnUpdateCmdUI(CFrameWnd* target, BOOL) { CDialogBar::OnUpdateCmdUI(target, FALSE); }

void CCmdInputBar::StoreSettings(CZEBStorageWrapper& node) {
  try {
    node.RemoveKey("History");  // no entries of a longer earlier history stay
  } catch (...) {
    // none there yet
  }
  CZEBStorageWrapper history;
  if (node.OpenKey("History", TRUE, history)) m_history.Save(history);
}

void CCmdInputBar::RestoreSettings(CZEBStorageWrapper& node) {
  CZEBStorageWrapper history;
  // When the key does not open, the present history stays; otherwise Load replaces it.
  if (node.OpenKey("History", FALSE, history)) m_history.Load(history);
}
