// The test driver: the responder slot the modal loop calls, and the actions on controls.
#include "platform/ui/TestDriver.h"

#include "platform/ui/Menu.h"
#include "platform/ui/Wnd.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/core/Text.h"
#include "platform/ui/UiInternal.h"

namespace platform::ui {

namespace {

// Innermost live responder; each one keeps the one it displaced in m_previous, so nested scopes
// form a stack. Null when none lives.
ScopedResponder* g_responder = nullptr;  // UI thread

std::string ClassOf(HWND hwnd) {
  char name[64];
  return GetClassName(hwnd, name, sizeof name) ? name : "";
}

}  // namespace

UINT ResponderMessage() {
  static const UINT message = RegisterWindowMessage("KrvUiTestResponder");
  return message;
}

bool HasResponder() { return g_responder != nullptr; }

bool RunResponder(HWND dialog) {
  if (g_responder == nullptr) return false;
  g_responder->Respond(dialog);
  return true;
}

// m_previous takes the current responder before the body replaces it. Only the newest scope is
// called, so scopes should end in reverse order of construction.
ScopedResponder::ScopedResponder(std::function<void(Responder&)> respond)
    : m_respond(std::move(respond)), m_previous(g_responder) {
  g_responder = this;
}

ScopedResponder::~ScopedResponder() {
  if (g_responder == this) g_responder = m_previous;
}

void ScopedResponder::Respond(HWND dialog) {
  // Counted before the callback runs, so Calls() read inside it already includes the current
  // dialog.
  ++m_calls;
  Responder responder(dialog);
  m_respond(responder);
}

bool DialogItem::Exists() const { return IsWindow(m_hwnd) != FALSE; }

std::string DialogItem::Text() const {
  // One extra char leaves room for the terminator GetWindowText writes: "Save" needs 5, and the
  // resize to the copied count brings it back to 4.
  std::string text(static_cast<size_t>(GetWindowTextLength(m_hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(m_hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

void DialogItem::SetText(const std::string& text) { TypeInto(m_hwnd, text); }
void DialogItem::Click() { ClickControl(m_hwnd); }

void DialogItem::Check(bool checked) {
  // A click toggles the box, so it is sent only when the state differs. An indeterminate box
  // counts as unchecked, so Check(false) leaves it alone.
  if (IsChecked() != checked) ClickControl(m_hwnd);
}

bool DialogItem::IsChecked() const { return SendMessage(m_hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void DialogItem::Select(int index) { SelectEntry(m_hwnd, index); }

void DialogItem::Select(const std::string& text) {
  const bool combo = platform::CompareNoCase(ClassOf(m_hwnd), WC_COMBOBOX) == 0;
  // A start index of -1 searches from the first entry. Any class other than the combo box is asked
  // with the list box message.
  const LRESULT i = SendMessage(m_hwnd, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                reinterpret_cast<LPARAM>(text.c_str()));
  // No match comes back negative (CB_ERR, LB_ERR); the selection then stays as it was and the
  // caller gets no sign of it.
  if (i >= 0) SelectEntry(m_hwnd, static_cast<int>(i));
}

bool DialogItem::ClickItem(int item, int subItem, UINT keyFlags) {
  return ClickListItem(m_hwnd, item, subItem, false, keyFlags);
}
bool DialogItem::DoubleClickItem(int item, int subItem) {
  // Tried as a list view first, then as a list box, which has no columns and so accepts subItem 0
  // only.
  return ClickListItem(m_hwnd, item, subItem, true, 0) || (subItem == 0 && DoubleClickListBoxItem(m_hwnd, item));
}
bool DialogItem::ClickItemCheckBox(int item) {
  return ClickListItemCheckBox(m_hwnd, item) || ClickListBoxCheckBox(m_hwnd, item);
}
bool DialogItem::ClickColumn(int column) { return ClickListColumn(m_hwnd, column); }
bool DialogItem::DragColumn(int column, int width) {
  return DragListColumn(m_hwnd, column, width) || DragHeaderColumn(m_hwnd, column, width);
}

bool DialogItem::ScrollLine(bool up) { return ScrollBarAction(m_hwnd, SB_CTL, up ? SB_LINEUP : SB_LINEDOWN); }
bool DialogItem::ClickTab(int index) { return platform::ui::ClickTab(m_hwnd, index); }

std::vector<std::string> DialogItem::TabTexts() const {
  std::vector<std::string> texts;
  const int count = m_hwnd ? static_cast<int>(::SendMessage(m_hwnd, TCM_GETITEMCOUNT, 0, 0)) : 0;
  for (int i = 0; i < count; ++i) {
    // Zeroed for each tab, so a failed query adds an empty text and later texts keep their tab's
    // index. Texts are cut at 255 characters.
    char text[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessage(m_hwnd, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    texts.emplace_back(text);
  }
  return texts;
}

bool DialogItem::IsEnabled() const { return IsWindowEnabled(m_hwnd) != FALSE; }
bool DialogItem::IsVisible() const { return IsWindowVisible(m_hwnd) != FALSE; }
// GetFocus can return null, which would otherwise match a missing control.
bool DialogItem::HasFocus() const { return m_hwnd != nullptr && GetFocus() == m_hwnd; }

bool Responder::IsOpen() const {
  const DialogState* state = FindDialogState(m_dialog);
  return state != nullptr && !state->ended;
}

std::string Responder::Caption() const { return DialogItem(m_dialog).Text(); }

namespace {

// Depth-first search through child dialogs only. It tests each one's own WS_VISIBLE bit, so a
// hidden page holding the same id is passed over.
HWND FindVisibleItem(HWND parent, int id) {
  for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    if (!(GetWindowLong(h, GWL_STYLE) & WS_VISIBLE) || FindDialogState(h) == nullptr) continue;
    if (HWND found = GetDlgItem(h, id)) return found;
    if (HWND found = FindVisibleItem(h, id)) return found;
  }
  return nullptr;
}

}  // namespace

DialogItem Responder::Item(int id) const {
  HWND control = GetDlgItem(m_dialog, id);
  return DialogItem(control != nullptr ? control : FindVisibleItem(m_dialog, id));
}

void Responder::Key(WPARAM virtualKey, bool shift) {
  HWND focus = GetFocus();
  // The key goes to the focused control if it lies inside this dialog, else to the dialog itself.
  // Shift travels as lParam 1, not as a held modifier as in PressKey.
  MSG msg{focus != nullptr && IsChild(m_dialog, focus) ? focus : m_dialog, WM_KEYDOWN, virtualKey, shift ? 1 : 0, 0, {}};
  IsDialogMessage(m_dialog, &msg);
}

// Runs a nested message loop, so handlers can run, and even end the dialog, before it returns. The
// deadline is checked only once the queue is drained, and pred is then asked a last time.
bool Responder::WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // PM_REMOVE has taken the quit message off the queue; it is posted again so the enclosing
        // loop still sees it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return pred();
      }
      // The dialog whose modal loop takes the message: the outermost (a page's sheet).
      HWND dialog = DialogOf(msg.hwnd);
      while (dialog != nullptr && (GetWindowLong(dialog, GWL_STYLE) & WS_CHILD)) {
        HWND outer = DialogOf(GetParent(dialog));
        if (outer == nullptr) break;
        dialog = outer;
      }
      if (dialog == nullptr || !IsDialogMessage(dialog, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      // Asked after every message, so the wait stops at once and later messages stay queued for
      // the modal loop.
      if (pred()) return true;
    }
    PumpToolkit(5);
  }
  return true;
}

bool Responder::Shot(const std::string& name) { return ShotWindow(m_dialog, name); }

bool PressKey(HWND hwnd, WPARAM virtualKey, bool shift, bool control, bool alt) {
  SetHeldModifiers(shift, control, alt);
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  msg.wParam = virtualKey;
  const bool translated = DeliverInput(msg);
  // Clears all three modifiers rather than restoring earlier ones, so none stays held for the next
  // input.
  SetHeldModifiers(false, false, false);
  return translated;
}

bool ShotWindow(HWND hwnd, const std::string& name) {
  const char* folder = std::getenv("KRV_UI_SHOTS");
  if (folder == nullptr || *folder == '\0' || name.empty()) return false;
  // Path separators are refused, which keeps the file directly in the folder: "page-2.main"
  // passes, "a/b" does not. The cast is needed because isalnum is undefined for negative chars.
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  }
  std::error_code error;
  // The error_code overload does not throw; a folder that could not be made shows up as a failed
  // save below.
  std::filesystem::create_directories(folder, error);
  std::string file = std::string(folder) + "/" + name;
  // "main" becomes "main.png", while "main.PNG" is kept. The size test comes first so that size()
  // - 4 cannot wrap around.
  if (file.size() < 4 || platform::CompareNoCase(file.substr(file.size() - 4), ".png") != 0) file += ".png";
  return SaveWindowPng(hwnd, file);
}

bool SaveWindowPng(HWND hwnd, const std::string& path) { return !path.empty() && SaveWindowImage(hwnd, path); }

}  // namespace platform::ui
