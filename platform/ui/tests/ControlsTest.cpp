#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Afx.h"

namespace {

// A dialog made from a template built here, whose procedure records the notifications.
std::vector<std::pair<int, int>> g_notes;  // id, code

INT_PTR RecordingProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && lParam != 0)
    g_notes.emplace_back(LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)));
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

platform::DialogControl Control(int id, const char* cls, DWORD style, SHORT y) {
  platform::DialogControl c;
  c.id = id;
  c.className = cls;
  c.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
  c.x = 5;
  c.y = y;
  c.cx = 80;
  c.cy = 12;
  return c;
}

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 200;
    t.cy = 150;
    t.caption = "Controls";
    t.fontFace = "Courier New";
    t.fontSize = 10;
    t.controls = {Control(1, "Edit", ES_AUTOHSCROLL, 5),         Control(2, "Edit", ES_MULTILINE, 20),
                  Control(3, "ComboBox", CBS_DROPDOWN | CBS_SORT, 35), Control(4, "ListBox", LBS_MULTIPLESEL | LBS_NOTIFY, 50),
                  Control(5, "msctls_progress32", 0, 80),        Control(6, "Button", BS_AUTO3STATE, 95),
                  Control(7, "Static", SS_LEFT, 110)};
    dialog = CreateDialogIndirectParam(nullptr, t, nullptr, &RecordingProc, 0);
    ASSERT_NE(dialog, nullptr);
    g_notes.clear();
  }
  void TearDown() override { DestroyWindow(dialog); }
  HWND Item(int id) const { return GetDlgItem(dialog, id); }
  std::string Text(int id) const {
    char text[256];
    GetDlgItemText(dialog, id, text, sizeof text);
    return text;
  }
  HWND dialog = nullptr;
};

}  // namespace

TEST_F(Controls, EditsNotifyChangesAsTheHostPlatformDoes) {
  SetDlgItemText(dialog, 1, "abc");
  EXPECT_EQ(g_notes, (std::vector<std::pair<int, int>>{{1, EN_UPDATE}, {1, EN_CHANGE}}));
  g_notes.clear();
  SetDlgItemText(dialog, 2, "one\r\ntwo");  // a multi-line edit stays quiet for the program's text
  EXPECT_TRUE(g_notes.empty());
  EXPECT_EQ(Text(2), "one\r\ntwo");
  EXPECT_EQ(SendMessage(Item(2), EM_GETLINECOUNT, 0, 0), 2);
  // Numbers both ways, with the failures GetDlgItemInt reports.
  SetDlgItemInt(dialog, 1, static_cast<UINT>(-12), TRUE);
  BOOL ok = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, 1, &ok, TRUE)), -12);
  EXPECT_TRUE(ok);
  for (const char* bad : {"", "12x", "-", "99999999999", "-5"}) {
    SetDlgItemText(dialog, 1, bad);
    GetDlgItemInt(dialog, 1, &ok, std::string(bad) == "-5" ? FALSE : TRUE);
    EXPECT_FALSE(ok) << bad;
  }
  SendMessage(Item(1), EM_LIMITTEXT, 4, 0);
  EXPECT_EQ(SendMessage(Item(1), EM_GETLIMITTEXT, 0, 0), 4);
}

TEST_F(Controls, ComboAndListBoxesKeepTheirEntries) {
  HWND combo = Item(3);
  for (const char* s : {"beta", "Alpha", "gamma"}) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
  char text[32];
  SendMessage(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, "Alpha");  // sorted, case-blind
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("GA")), 2);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("gam")), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_SETITEMDATA, 1, 77), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), 77);
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 5, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("be")), 1);
  EXPECT_EQ(Text(3), "beta");
  SetDlgItemText(dialog, 3, "typed");  // an editable combo takes any text
  EXPECT_EQ(Text(3), "typed");
  EXPECT_EQ(SendMessage(combo, CB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 9, 0), CB_ERR);

  HWND list = Item(4);
  for (const char* s : {"a", "b", "c"}) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 0, 0), LB_ERR);  // not for multiple selection
  SendMessage(list, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 3);
  SendMessage(list, LB_SETSEL, FALSE, 1);
  EXPECT_EQ(SendMessage(list, LB_GETSEL, 1, 0), 0);
  EXPECT_EQ(SendMessage(list, LB_GETSEL, 2, 0), 1);
  EXPECT_TRUE(g_notes.empty());  // nothing of this was the user's
}

TEST_F(Controls, ProgressBarsAndThreeStateButtons) {
  HWND bar = Item(5);
  EXPECT_EQ(SendMessage(bar, PBM_SETRANGE32, 10, 50), static_cast<LRESULT>(MAKELONG(0, 100)));
  EXPECT_EQ(SendMessage(bar, PBM_SETPOS, 70, 0), 10);  // the old position; the new one is clamped
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 50);
  SendMessage(bar, PBM_SETSTEP, 15, 0);
  SendMessage(bar, PBM_SETPOS, 45, 0);
  SendMessage(bar, PBM_STEPIT, 0, 0);  // past the end: from the start again
  EXPECT_EQ(SendMessage(bar, PBM_GETPOS, 0, 0), 20);

  CheckDlgButton(dialog, 6, BST_INDETERMINATE);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 6), BST_INDETERMINATE);
  EXPECT_TRUE(g_notes.empty());
  SendMessage(Item(6), BM_CLICK, 0, 0);
  EXPECT_EQ(g_notes, (std::vector<std::pair<int, int>>{{6, BN_CLICKED}}));
  EnableWindow(Item(6), FALSE);
  SendMessage(Item(6), BM_CLICK, 0, 0);  // a disabled button is not clicked
  EXPECT_EQ(g_notes.size(), 1u);
  SetDlgItemText(dialog, 7, "&Port && speed");
  EXPECT_EQ(Text(7), "&Port && speed");  // the text as set; only the drawing drops the marks
}

namespace {

// A control class of its own: it handles its edit's change itself (reflection), so the parent's
// map does not see it.
class SelfCheckingEdit : public CWnd {
 public:
  int changes = 0;
  void OnChange() { ++changes; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(SelfCheckingEdit, CWnd)
  ON_CONTROL_REFLECT(EN_CHANGE, &SelfCheckingEdit::OnChange)
END_MESSAGE_MAP()

class HostWindow : public CWnd {
 public:
  int parentSaw = 0;
  int commands = 0;
  void OnEdit() { ++parentSaw; }
  void OnRange(UINT id) { commands += static_cast<int>(id); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(HostWindow, CWnd)
  ON_EN_CHANGE(1, &HostWindow::OnEdit)
  ON_EN_CHANGE(8, &HostWindow::OnEdit)
  ON_COMMAND_RANGE(100, 110, &HostWindow::OnRange)
END_MESSAGE_MAP()

// A derived map adds to its base's.
class DerivedHost : public HostWindow {
 public:
  int extra = 0;
  void OnExtra() { ++extra; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DerivedHost, HostWindow)
  ON_COMMAND(200, &DerivedHost::OnExtra)
END_MESSAGE_MAP()

}  // namespace

TEST_F(Controls, SubclassedControlsTakeTheirReflectedNotifications) {
  DerivedHost host;
  ASSERT_TRUE(host.SubclassWindow(dialog));
  SelfCheckingEdit edit;
  ASSERT_TRUE(edit.SubclassDlgItem(1, &host));
  EXPECT_EQ(CWnd::FromHandlePermanent(Item(1)), &edit);
  host.SetDlgItemText(1, "x");
  EXPECT_EQ(edit.changes, 1);
  EXPECT_EQ(host.parentSaw, 0);
  // Commands by id through the derived and the base map.
  host.SendMessage(WM_COMMAND, MAKEWPARAM(105, 0), 0);
  host.SendMessage(WM_COMMAND, MAKEWPARAM(200, 0), 0);
  host.SendMessage(WM_COMMAND, MAKEWPARAM(111, 0), 0);
  EXPECT_EQ(host.commands, 105);
  EXPECT_EQ(host.extra, 1);
  // A control made by the program, not by the template, notifies the same way.
  HWND made = CreateWindowEx(0, WC_EDIT, "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 12, dialog,
                             reinterpret_cast<HMENU>(8), nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  SetWindowText(made, "y");
  EXPECT_EQ(host.parentSaw, 1);
  // A temporary object stands for a window nobody attached.
  CWnd* temporary = CWnd::FromHandle(made);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->GetDlgCtrlID(), 8);
  EXPECT_EQ(CWnd::FromHandlePermanent(made), nullptr);
  edit.UnsubclassWindow();
  host.UnsubclassWindow();
}

TEST(SystemMetrics, AnswerTheLightPaletteAndTheScreen) {
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_NE(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNTEXT));
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
}

namespace {

class LoopApp : public CWinApp {
 public:
  std::vector<UINT> seen;
  BOOL PreTranslateMessage(MSG* msg) override {
    seen.push_back(msg->message);
    return msg->message == WM_USER + 7;  // taken here, never dispatched
  }
};

}  // namespace

TEST(WinApp, RunsTheLoopUntilQuitAndAnswersItsCode) {
  LoopApp app;
  // A control made before any dialog, by the program.
  HWND edit = CreateWindowEx(0, WC_EDIT, "x", WS_POPUP, 0, 0, 50, 12, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  PostMessage(edit, WM_USER + 7, 0, 0);
  PostQuitMessage(3);
  EXPECT_EQ(app.Run(), 3);
  EXPECT_EQ(app.seen, std::vector<UINT>{WM_USER + 7});
  DestroyWindow(edit);
  CWaitCursor busy;  // shows and restores the busy cursor without a display
  busy.Restore();
}
