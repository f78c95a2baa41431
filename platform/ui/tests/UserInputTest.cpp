// Windows worked with the user's input as the toolkit's window system delivers it (the test
// driver's UserClick, UserKey, UserAltKey, UserClose): a dialog's keyboard and its close button,
// the system keys of Alt, a frame's focus handed to its view, a list's right click heard by its window, and the
// clipboard's text shared between the process's modules and the desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Clipboard.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"
#include "tests/support/UiClipboard.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;
using platform::ui::UserClick;
using platform::ui::UserClose;
using platform::ui::UserKey;

namespace {

void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

POINT CentreOf(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return POINT{(r.right - r.left) / 2, (r.bottom - r.top) / 2};
}

// ---- a dialog's keyboard and close button ----

TEST(UserInput, DialogTypedTabbedAndEndedWithReturnEscapeOrItsCloseButton) {
  struct Case {
    const char* name;
    int expected;
    void (*end)(Responder&);
  };
  const Case cases[] = {
      {"Return presses the default button", IDOK, [](Responder& r) { UserKey(r.Dialog(), VK_RETURN); }},
      {"Escape cancels", IDCANCEL, [](Responder& r) { UserKey(r.Dialog(), VK_ESCAPE); }},
      {"the title bar's close cancels", IDCANCEL, [](Responder& r) { EXPECT_TRUE(UserClose(r.Dialog())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string typed;
    bool tabbed = false;
    ScopedResponder responder([&](Responder& r) {
      HWND name = r.Item(IDC_NAME).Hwnd();
      ASSERT_TRUE(UserClick(name, CentreOf(name)));
      EXPECT_TRUE(r.WaitUntil([&] { return GetFocus() == name; }));
      UserKey(r.Dialog(), 'A');
      UserKey(r.Dialog(), 'B', true);
      EXPECT_TRUE(r.WaitUntil([&] { return r.Item(IDC_NAME).Text() == "aB"; }));
      typed = r.Item(IDC_NAME).Text();
      UserKey(r.Dialog(), VK_TAB);
      tabbed = r.WaitUntil([&] { return GetFocus() == r.Item(IDC_COUNT).Hwnd(); });
      c.end(r);
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
    });
    CDialog dialog(IDD_OPTIONS);
    EXPECT_EQ(dialog.DoModal(), c.expected);
    EXPECT_EQ(typed, "aB");
    EXPECT_TRUE(tabbed);
  }
}

// A dialog under its modal dialog is disabled: the close button of its title bar does nothing
// then (it stays open when the modal dialog ends) and closes it again afterwards.
TEST(UserInput, ADialogUnderItsModalDialogIgnoresItsCloseButton) {
  HWND outer = nullptr;
  INT_PTR inner = 0;
  bool stayed = false;
  ScopedResponder responder([&](Responder& r) {
    if (outer == nullptr) {
      outer = r.Dialog();
      CDialog dialog(IDD_OPTIONS, CWnd::FromHandle(outer));
      inner = dialog.DoModal();
      stayed = r.IsOpen();
      EXPECT_TRUE(UserClose(outer));
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
      return;
    }
    EXPECT_FALSE(IsWindowEnabled(outer));
    EXPECT_TRUE(UserClose(outer));
    EXPECT_TRUE(UserClose(r.Dialog()));
    r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
  });
  CDialog dialog(IDD_OPTIONS);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(inner, IDCANCEL);
  EXPECT_TRUE(stayed) << "closed under its modal dialog";
}

// ---- a frame with a view ----

class PlainDoc : public CDocument {
  DECLARE_DYNCREATE(PlainDoc)
};
IMPLEMENT_DYNCREATE(PlainDoc, CDocument)

class PlainView : public CView {
 public:
  void OnDraw(CDC*) override {}
  DECLARE_DYNCREATE(PlainView)
};
IMPLEMENT_DYNCREATE(PlainView, CView)

class PlainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(PlainFrame)
};
IMPLEMENT_DYNCREATE(PlainFrame, CFrameWnd)

TEST(UserInput, AFrameHandsTheFocusToItsViewAndKeepsItThere) {
  CWinApp app;
  CSingleDocTemplate tmpl(IDR_MAIN, RUNTIME_CLASS(PlainDoc), RUNTIME_CLASS(PlainFrame), RUNTIME_CLASS(PlainView));
  ASSERT_NE(tmpl.OpenDocumentFile(nullptr), nullptr);
  CFrameWnd* frame = tmpl.GetFrame();
  ASSERT_NE(frame, nullptr);
  CView* view = frame->GetActiveView();
  ASSERT_NE(view, nullptr);
  frame->ShowWindow(SW_SHOW);
  ASSERT_TRUE(platform::ui::UserActivate(frame->m_hWnd));
  Pump();
  // The frame focused (as the window system does when a menu closes, or the program does): the
  // view takes it, once, and the frame's own handling does not take it back.
  ::SetFocus(frame->m_hWnd);
  Pump();
  EXPECT_EQ(GetFocus(), view->m_hWnd);
  // The user opens the menu bar's first menu and closes it with Escape.
  ASSERT_TRUE(UserClick(frame->m_hWnd, POINT{12, 8}));
  Pump();
  ASSERT_TRUE(UserKey(frame->m_hWnd, VK_ESCAPE));
  Pump();
  EXPECT_TRUE(IsWindow(frame->m_hWnd));
  EXPECT_EQ(GetFocus(), view->m_hWnd);
  frame->DestroyWindow();
}

// ---- Alt held with a key, and Alt alone ----

// A window that draws itself and records the key messages it gets: (message, key or character,
// Alt's context bit).
class KeyRecordingWindow : public CWnd {
 public:
  struct Heard {
    UINT message;
    WPARAM key;
    bool alt;
    bool operator==(const Heard&) const = default;
  };
  std::vector<Heard> heard;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_KEYDOWN && message <= 0x0107)
      heard.push_back({message, wParam, (static_cast<DWORD>(lParam) & 0x20000000u) != 0});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(UserInput, AltWithAKeyGivesTheSystemKeysAndTheCharacterAltAloneItsOwnKeys) {
  constexpr UINT kSysChar = 0x0106;
  KeyRecordingWindow window;
  ASSERT_TRUE(window.CreateEx(0, nullptr, "Keys", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, 0));
  ASSERT_TRUE(platform::ui::UserActivate(window.m_hWnd));
  window.SetFocus();
  Pump();
  using Heard = KeyRecordingWindow::Heard;
  ASSERT_TRUE(platform::ui::UserAltKey(window.m_hWnd, 'K'));
  Pump();
  EXPECT_EQ(window.heard, (std::vector<Heard>{{WM_SYSKEYDOWN, VK_MENU, true},
                                              {WM_SYSKEYDOWN, 'K', true},
                                              {kSysChar, 'k', true},
                                              {WM_SYSKEYUP, 'K', true},
                                              {WM_SYSKEYUP, VK_MENU, true}}));
  window.heard.clear();
  ASSERT_TRUE(platform::ui::UserAltKey(window.m_hWnd, VK_MENU));
  Pump();
  EXPECT_EQ(window.heard, (std::vector<Heard>{{WM_SYSKEYDOWN, VK_MENU, true}, {WM_SYSKEYUP, VK_MENU, true}}));
  window.DestroyWindow();
}

std::vector<UINT> g_inputMnemonicCommands;

INT_PTR MnemonicInputDialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) g_inputMnemonicCommands.push_back(LOWORD(wParam));
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A dialog's mnemonics typed with Alt: a label's focuses the field after it (typing nothing into
// the field that had the focus), a button's presses the button.
TEST(UserInput, DialogMnemonicsFocusTheLabelledFieldAndPressTheButton) {
  platform::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  t.cx = 200;
  t.cy = 60;
  t.caption = "Mnemonics";
  t.fontFace = "MS Shell Dlg";
  t.fontSize = 8;
  t.controls = {{-1, "Static", "&Name:", WS_CHILD | WS_VISIBLE, 0, 5, 5, 30, 10},
                {101, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 40, 5, 60, 12},
                {-1, "Static", "&Port:", WS_CHILD | WS_VISIBLE, 0, 5, 25, 30, 10},
                {102, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 40, 25, 60, 12},
                {300, "Button", "&Apply", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 110, 5, 50, 14}};
  g_inputMnemonicCommands.clear();
  HWND dialog = CreateDialogIndirectParam(nullptr, t, nullptr, &MnemonicInputDialogProc, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  HWND name = GetDlgItem(dialog, 101), port = GetDlgItem(dialog, 102);
  // The modeless dialog's loop, until `pred` holds (10 s at most; waiting, the toolkit runs its
  // timers).
  auto pump = [&](const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    constexpr UINT_PTR kTick = 78;
    SetTimer(dialog, kTick, 20, nullptr);
    MSG m;
    for (;;) {
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dialog, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
      if (pred() || std::chrono::steady_clock::now() >= end) break;
      WaitMessage();
    }
    KillTimer(dialog, kTick);
    return pred();
  };
  ASSERT_TRUE(platform::ui::UserActivate(dialog));
  ASSERT_TRUE(UserClick(name, CentreOf(name)));
  ASSERT_TRUE(pump([&] { return GetFocus() == name; }));
  ASSERT_TRUE(platform::ui::UserAltKey(name, 'P'));
  EXPECT_TRUE(pump([&] { return GetFocus() == port; }));
  ASSERT_TRUE(platform::ui::UserAltKey(port, 'N'));
  EXPECT_TRUE(pump([&] { return GetFocus() == name; }));
  EXPECT_EQ(GetWindowTextLength(name) + GetWindowTextLength(port), 0);
  ASSERT_TRUE(platform::ui::UserAltKey(name, 'A'));
  EXPECT_TRUE(pump([&] { return !g_inputMnemonicCommands.empty(); }));
  EXPECT_EQ(g_inputMnemonicCommands, std::vector<UINT>{300});
  DestroyWindow(dialog);
}

// ---- a list's right click ----

class RightClickedList : public CWnd {
 public:
  int downs = 0;
  CPoint at;
  void OnRButtonDown(UINT, CPoint point) {
    ++downs;
    at = point;
    Default();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RightClickedList, CWnd)
ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

class ListParent : public CWnd {
 public:
  int rightClicks = 0;
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    if (reinterpret_cast<const NMHDR*>(lParam)->code == NM_RCLICK) ++rightClicks;
    *result = 0;
    return TRUE;
  }
};

TEST(UserInput, ARightClickOnAListReachesItsWindowThenItsParent) {
  ListParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, "list parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240, nullptr, 0));
  HWND list = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 300, 200, parent.m_hWnd,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 200;
  column.pszText = const_cast<char*>("Text");
  SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 3; ++i) {
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<char*>("row");
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
  }
  RightClickedList object;
  ASSERT_TRUE(object.SubclassWindow(list));
  RECT row{};
  row.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)));
  const POINT at{20, (row.top + row.bottom) / 2};
  ASSERT_TRUE(UserClick(list, at, true));
  Pump();
  EXPECT_EQ(object.downs, 1);
  EXPECT_EQ(object.at.y, at.y);
  EXPECT_EQ(parent.rightClicks, 1);
  // The row under the pointer is selected, as the host's list does.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  object.UnsubclassWindow();
  parent.DestroyWindow();
}

// ---- the clipboard ----

TEST(UserInput, TheProcessClipboardTextIsTheDesktops) {
  CWnd window;  // the toolkit runs
  ASSERT_TRUE(window.CreateEx(0, nullptr, "clip", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, 0));
  platform::SetClipboardText("copied by a component");
  EXPECT_EQ(UiClipboardText(), "copied by a component");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  const std::string text = "copied by a window";
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
  GlobalUnlock(block);
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
  std::string seen;
  ASSERT_TRUE(platform::GetClipboardText(seen));
  EXPECT_EQ(seen, text);
  platform::EmptyClipboardText();
  EXPECT_FALSE(platform::GetClipboardText(seen));
  window.DestroyWindow();
}

}  // namespace
