// Menus, accelerators, frames with bars, and documents with views: menus from resources and
// their items' state, popups answered by the test, a frame made by a single-document template
// whose commands reach the view, then the document, then the frame, then the application, whose
// menu items, toolbar buttons and status panes are updated through their update handlers, and
// whose accelerators and toolbar send their commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/Frame.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/res/resource.h"

using platform::ui::ScopedMenuAnswer;

namespace {

using Log = std::vector<std::string>;

HMODULE Self() {
  static int marker;
  return platform::ModuleFromAddress(&marker);
}

void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// ---- Menus ----

TEST(Menu, LoadedFromResourcesWithPopupsSeparatorsChecksAndGrayedItems) {
  HMENU bar = LoadMenu(Self(), MAKEINTRESOURCE(IDR_MAIN));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  char text[64];
  EXPECT_EQ(GetMenuString(bar, 0, text, sizeof text, MF_BYPOSITION), 5);
  EXPECT_STREQ(text, "&File");
  EXPECT_EQ(GetMenuString(file, ID_VIEW_ONE, text, sizeof text, MF_BYCOMMAND), 11);
  EXPECT_STREQ(text, "&One\tCtrl+O");
  EXPECT_EQ(GetMenuItemID(file, 2), 0u);  // the separator
  EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));  // a popup
  EXPECT_TRUE(GetMenuState(bar, ID_APP_FOUR, MF_BYCOMMAND) & MF_CHECKED);  // found through the popups
  EXPECT_TRUE(GetMenuState(bar, ID_SUB_ITEM, MF_BYCOMMAND) & MF_GRAYED);

  // Checks and enabling answer the previous state; an absent item answers -1.
  EXPECT_EQ(CheckMenuItem(bar, ID_APP_FOUR, MF_UNCHECKED), MF_CHECKED);
  EXPECT_FALSE(GetMenuState(bar, ID_APP_FOUR, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(bar, ID_SUB_ITEM, MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(bar, 9999, MF_CHECKED), static_cast<DWORD>(-1));
  EXPECT_EQ(GetMenuState(bar, 9999, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(GetMenuString(bar, 9999, text, sizeof text, MF_BYCOMMAND), 0);

  // A text is cut to the buffer, never inside a character.
  ModifyMenu(file, 0, MF_BYPOSITION | MF_STRING, ID_VIEW_ONE, "\xC3\xA9t\xC3\xA9");
  char small[3];
  EXPECT_EQ(GetMenuString(file, 0, small, sizeof small, MF_BYPOSITION), 2);
  EXPECT_STREQ(small, "\xC3\xA9");

  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file));  // its popups go with it
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_EQ(LoadMenu(Self(), MAKEINTRESOURCE(9999)), nullptr);
}

TEST(Menu, BuiltInsertedRemovedAndRadioChecked) {
  CMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.AppendMenu(MF_STRING, 1, "a");
  menu.AppendMenu(MF_STRING, 3, "c");
  menu.InsertMenu(3, MF_BYCOMMAND | MF_STRING, 2, "b");  // before command 3
  menu.InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR);
  CMenu sub;
  sub.CreatePopupMenu();
  sub.AppendMenu(MF_STRING, 10, "deep");
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), "sub");
  std::vector<UINT> ids;
  for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) ids.push_back(menu.GetMenuItemID(static_cast<int>(i)));
  EXPECT_EQ(ids, (std::vector<UINT>{0, 1, 2, 3, static_cast<UINT>(-1)}));
  EXPECT_EQ(menu.GetSubMenu(4)->GetMenuItemID(0), 10u);

  EXPECT_TRUE(menu.CheckMenuRadioItem(1, 3, 2, MF_BYCOMMAND));
  EXPECT_TRUE(menu.GetMenuState(2, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(menu.CheckMenuRadioItem(1, 3, 3, MF_BYCOMMAND));
  EXPECT_FALSE(menu.GetMenuState(2, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(menu.GetMenuState(3, MF_BYCOMMAND) & MF_CHECKED);

  // RemoveMenu keeps a popup, DeleteMenu destroys it.
  HMENU popup = GetSubMenu(menu, 4);
  EXPECT_TRUE(menu.RemoveMenu(4, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(popup));
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(popup), "sub");
  EXPECT_TRUE(menu.DeleteMenu(4, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(popup));
  EXPECT_FALSE(menu.DeleteMenu(10, MF_BYCOMMAND));
  // A popup that is not a menu is refused.
  EXPECT_FALSE(menu.AppendMenu(MF_POPUP, 12345, "bad"));
}

class Owner : public CWnd {
 public:
  Log log;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITMENUPOPUP) log.push_back("init");
    if (message == WM_COMMAND) log.push_back("command " + std::to_string(LOWORD(static_cast<DWORD>(wParam))));
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(Menu, TrackPopupMenuAsksTheAnswerAndSendsOrReturnsTheCommand) {
  Owner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", 0, 0, 0, 10, 10, nullptr, 0));
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 5, "five");
  menu.AppendMenu(MF_STRING | MF_GRAYED, 6, "six");
  {
    ScopedMenuAnswer answer(5);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 5);
    EXPECT_EQ(owner.log, (Log{"init"}));
    owner.log.clear();
    EXPECT_TRUE(menu.TrackPopupMenu(TPM_LEFTALIGN, 0, 0, &owner));
    EXPECT_EQ(owner.log, (Log{"init", "command 5"}));
    EXPECT_EQ(answer.Calls(), 2);
  }
  owner.log.clear();
  {
    // A grayed item or one the menu does not hold is not chosen.
    ScopedMenuAnswer grayed(6);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, &owner), 0);
    ScopedMenuAnswer absent(77);
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, &owner), 0);
    EXPECT_TRUE(owner.log.empty());
  }
  // Without a display and without an answer nothing is chosen.
  if (!platform::HasDisplay()) {
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &owner), 0);
  }
  owner.DestroyWindow();
}

TEST(Accelerators, KeysWithTheirModifiersBecomeCommands) {
  HACCEL table = LoadAccelerators(Self(), MAKEINTRESOURCE(IDR_MAIN));
  ASSERT_NE(table, nullptr);
  ACCEL entries[4] = {};
  ASSERT_EQ(CopyAcceleratorTable(table, entries, 4), 3);
  EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(entries[0].key, 'O');
  EXPECT_EQ(entries[1].key, 0x74);  // VK_F5
  Owner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", 0, 0, 0, 10, 10, nullptr, 0));
  struct {
    WPARAM key;
    bool shift, control;
    int command;  // 0: not translated
  } cases[] = {
      {'O', false, true, ID_VIEW_ONE}, {'O', false, false, 0},        {'O', true, true, 0},
      {0x74, false, false, ID_TOGGLE}, {0x74, false, true, 0},        {'T', true, true, ID_DOC_TWO},
      {'T', false, true, 0},
  };
  for (const auto& c : cases) {
    platform::ui::SetHeldModifiers(c.shift, c.control, false);
    MSG msg{owner.GetSafeHwnd(), WM_KEYDOWN, c.key, 0, 0, {0, 0}};
    owner.log.clear();
    EXPECT_EQ(TranslateAccelerator(owner.GetSafeHwnd(), table, &msg), c.command != 0 ? 1 : 0) << c.key;
    EXPECT_EQ(owner.log, c.command ? Log{"command " + std::to_string(c.command)} : Log{}) << c.key;
  }
  platform::ui::SetHeldModifiers(false, false, false);
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  MSG msg{owner.GetSafeHwnd(), WM_KEYDOWN, 'O', 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAccelerator(owner.GetSafeHwnd(), table, &msg), 0);  // a destroyed table is refused
  owner.DestroyWindow();
}

// ---- Frames, documents and views ----

Log g_log;

class TestApp : public CWinApp {
 public:
  void OnFour() { g_log.push_back("app four"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
  ON_COMMAND(ID_APP_FOUR, &TestApp::OnFour)
END_MESSAGE_MAP()

class NotesDoc : public CDocument {
 public:
  bool toggled = false;
  int rows = 0;
  bool refuseOpen = false;
  void OnOne() { g_log.push_back("doc one"); }
  void OnTwo() { g_log.push_back("doc two"); }
  void OnToggle() {
    toggled = !toggled;
    UpdateAllViews(nullptr);
  }
  void OnUpdateToggle(CCmdUI* ui) { ui->SetCheck(toggled ? 1 : 0); }
  void OnUpdateRows(CCmdUI* ui) { ui->SetText(("Rows: " + std::to_string(rows)).c_str()); }
  BOOL OnOpenDocument(LPCSTR path) override {
    g_log.push_back(std::string("open ") + path);
    return refuseOpen ? FALSE : CDocument::OnOpenDocument(path);
  }
  DECLARE_DYNCREATE(NotesDoc)
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(NotesDoc, CDocument)
BEGIN_MESSAGE_MAP(NotesDoc, CDocument)
  ON_COMMAND(ID_VIEW_ONE, &NotesDoc::OnOne)
  ON_COMMAND(ID_DOC_TWO, &NotesDoc::OnTwo)
  ON_COMMAND(ID_TOGGLE, &NotesDoc::OnToggle)
  ON_UPDATE_COMMAND_UI(ID_TOGGLE, &NotesDoc::OnUpdateToggle)
  ON_UPDATE_COMMAND_UI(ID_INDICATOR_ROWS, &NotesDoc::OnUpdateRows)
END_MESSAGE_MAP()

constexpr COLORREF kPaper = RGB(250, 250, 240), kOff = RGB(200, 0, 0), kOn = RGB(0, 150, 0);

class NotesView : public CView {
 public:
  int initialUpdates = 0;
  int draws = 0;
  // Paper with a mark at (10, 10), 30 by 20, that shows the document's toggle.
  void OnDraw(CDC* dc) override {
    ++draws;
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, kPaper);
    dc->FillSolidRect(10, 10, 30, 20, static_cast<NotesDoc*>(GetDocument())->toggled ? kOn : kOff);
  }
  void OnOne() { g_log.push_back("view one"); }
  void OnInitialUpdate() override {
    ++initialUpdates;
    CView::OnInitialUpdate();
  }
  // The view lets its document decide whether Two is offered.
  void OnUpdateTwo(CCmdUI* ui) { ui->ContinueRouting(); }
  DECLARE_DYNCREATE(NotesView)
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(NotesView, CView)
BEGIN_MESSAGE_MAP(NotesView, CView)
  ON_COMMAND(ID_VIEW_ONE, &NotesView::OnOne)
  ON_UPDATE_COMMAND_UI(ID_DOC_TWO, &NotesView::OnUpdateTwo)
END_MESSAGE_MAP()

const UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_ROWS};

class MainFrame : public CFrameWnd {
 public:
  CToolBar m_toolBar;
  CStatusBar m_statusBar;
  CDialogBar m_dialogBar;
  void OnThree() { g_log.push_back("frame three"); }
  void OnOne() { g_log.push_back("frame one"); }
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT) || !m_toolBar.LoadToolBar(IDR_MAIN)) return -1;
    if (!m_dialogBar.Create(this, IDD_BAR, CBRS_TOP | WS_VISIBLE, AFX_IDW_DIALOGBAR)) return -1;
    if (!m_statusBar.Create(this) || !m_statusBar.SetIndicators(kIndicators, 2)) return -1;
    return 0;
  }
  DECLARE_DYNCREATE(MainFrame)
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(MainFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(MainFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(ID_FRAME_THREE, &MainFrame::OnThree)
  ON_COMMAND(ID_VIEW_ONE, &MainFrame::OnOne)
  ON_COMMAND(ID_DOC_TWO, &MainFrame::OnOne)
END_MESSAGE_MAP()

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    doc = dynamic_cast<NotesDoc*>(tmpl.OpenDocumentFile(nullptr));
    ASSERT_NE(doc, nullptr);
    frame = dynamic_cast<MainFrame*>(tmpl.GetFrame());
    ASSERT_NE(frame, nullptr);
    view = dynamic_cast<NotesView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
  }
  TestApp app;
  CSingleDocTemplate tmpl{IDR_MAIN, RUNTIME_CLASS(NotesDoc), RUNTIME_CLASS(MainFrame), RUNTIME_CLASS(NotesView)};
  NotesDoc* doc = nullptr;
  MainFrame* frame = nullptr;
  NotesView* view = nullptr;
};

TEST_F(FrameTest, TheTemplateMakesOneDocumentFrameAndViewFromResources) {
  EXPECT_EQ(view->GetDocument(), doc);
  EXPECT_EQ(frame->GetActiveDocument(), doc);
  EXPECT_EQ(view->GetParentFrame(), frame);
  EXPECT_EQ(view->initialUpdates, 1);
  std::string title;
  frame->GetWindowText(title);
  EXPECT_EQ(title, "Notes - Frame test");
  EXPECT_NE(GetMenu(frame->GetSafeHwnd()), nullptr);
  EXPECT_NE(frame->m_hAccelTable, nullptr);
  EXPECT_TRUE(frame->IsWindowVisible());

  // The bars along the edges, the view in the rest.
  RECT client{}, tool{}, dialogBar{}, status{}, pane{};
  frame->GetClientRect(&client);
  frame->m_toolBar.GetWindowRect(&tool);
  frame->m_dialogBar.GetWindowRect(&dialogBar);
  frame->m_statusBar.GetWindowRect(&status);
  view->GetWindowRect(&pane);
  frame->ScreenToClient(&tool);
  frame->ScreenToClient(&dialogBar);
  frame->ScreenToClient(&status);
  frame->ScreenToClient(&pane);
  EXPECT_GT(tool.top, 0);  // below the menu bar
  EXPECT_EQ(dialogBar.top, tool.bottom);
  EXPECT_EQ(pane.top, dialogBar.bottom);
  EXPECT_EQ(pane.bottom, status.top);
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(pane.right - pane.left, client.right - client.left);

  // A second document replaces the first in the same frame; a refused open keeps the frame.
  EXPECT_EQ(tmpl.OpenDocumentFile("/tmp/notes/second.txt"), doc);
  EXPECT_EQ(tmpl.GetFrame(), frame);
  EXPECT_EQ(doc->GetTitle(), "second.txt");
  frame->GetWindowText(title);
  EXPECT_EQ(title, "second.txt - Frame test");
  doc->refuseOpen = true;
  EXPECT_EQ(tmpl.OpenDocumentFile("/tmp/notes/third.txt"), nullptr);
  EXPECT_EQ(doc->GetPathName(), "/tmp/notes/second.txt");
  EXPECT_EQ(tmpl.GetFrame(), frame);
}

TEST_F(FrameTest, CommandsReachTheViewThenTheDocumentThenTheFrameThenTheApplication) {
  struct {
    UINT command;
    const char* handler;
  } cases[] = {
      {ID_VIEW_ONE, "view one"},      // view, document and frame all handle it
      {ID_DOC_TWO, "doc two"},        // document and frame
      {ID_FRAME_THREE, "frame three"},
      {ID_APP_FOUR, "app four"},
  };
  for (const auto& c : cases) {
    g_log.clear();
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.command), 0), 0);
    EXPECT_EQ(g_log, Log{c.handler}) << c.command;
  }
  // The dialog bar's button is a command of the frame like any other.
  g_log.clear();
  ASSERT_TRUE(platform::ui::DialogItem(frame->m_dialogBar.GetDlgItem(ID_FRAME_THREE)->GetSafeHwnd()).Exists());
  platform::ui::DialogItem(frame->m_dialogBar.GetDlgItem(ID_FRAME_THREE)->GetSafeHwnd()).Click();
  EXPECT_EQ(g_log, Log{"frame three"});
  // Nobody handles ID_NOBODY: nothing happens.
  g_log.clear();
  frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_NOBODY), 0), 0);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(FrameTest, MenuItemsAreUpdatedAsTheirPopupOpensAndChosenAsClicked) {
  HWND hwnd = frame->GetSafeHwnd();
  HMENU bar = GetMenu(hwnd);
  // No handler anywhere: grayed, and the user cannot choose it.
  EXPECT_FALSE(platform::ui::ChooseMenuCommand(hwnd, ID_NOBODY));
  EXPECT_TRUE(GetMenuState(bar, ID_NOBODY, MF_BYCOMMAND) & MF_GRAYED);
  // The update handler decides the check; the command flips it.
  EXPECT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_TOGGLE));
  EXPECT_TRUE(doc->toggled);
  SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(GetSubMenu(bar, 1)), 1);
  EXPECT_TRUE(GetMenuState(bar, ID_TOGGLE, MF_BYCOMMAND) & MF_CHECKED);
  // A view's update handler that routes on leaves the item to the document's handler.
  g_log.clear();
  EXPECT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_DOC_TWO));
  EXPECT_EQ(g_log, Log{"doc two"});
  // The submenu's item was grayed by the resource and has no handler.
  EXPECT_FALSE(platform::ui::ChooseMenuCommand(hwnd, ID_SUB_ITEM));
  EXPECT_FALSE(platform::ui::ChooseMenuCommand(hwnd, 9999));
  // A handler anywhere on the route enables the item.
  EXPECT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_APP_FOUR));
}

TEST_F(FrameTest, BarsAreUpdatedAtIdleAndSendTheirCommands) {
  CToolBar& tb = frame->m_toolBar;
  ASSERT_EQ(tb.GetCount(), 3);
  EXPECT_EQ(tb.GetItemID(1), ID_SEPARATOR);
  EXPECT_EQ(tb.CommandToIndex(ID_TOGGLE), 2);
  // The idle update checks the toggle button and shows the rows.
  doc->toggled = true;
  doc->rows = 42;
  frame->PostMessage(WM_IDLEUPDATECMDUI);
  Pump();
  EXPECT_TRUE(tb.SendMessage(TB_ISBUTTONCHECKED, ID_TOGGLE));
  EXPECT_EQ(frame->m_statusBar.GetPaneText(1), "Rows: 42");
  EXPECT_EQ(frame->m_statusBar.GetPaneText(0), "Ready");
  // The indicator keeps its width at the right edge; the first pane takes the rest.
  RECT first{}, rows{}, bar{};
  frame->m_statusBar.GetItemRect(0, &first);
  frame->m_statusBar.GetItemRect(1, &rows);
  frame->m_statusBar.GetClientRect(&bar);
  EXPECT_GT(first.right - first.left, (bar.right - bar.left) / 2);
  EXPECT_GE(rows.left, first.right);
  EXPECT_GE(rows.right, bar.right - 4);
  // A click routes like a menu command; the next idle time updates the bars again.
  g_log.clear();
  EXPECT_TRUE(platform::ui::ClickToolbarButton(tb.GetSafeHwnd(), ID_VIEW_ONE));
  EXPECT_EQ(g_log, Log{"view one"});
  EXPECT_TRUE(platform::ui::ClickToolbarButton(tb.GetSafeHwnd(), ID_TOGGLE));
  EXPECT_FALSE(doc->toggled);
  Pump();
  EXPECT_FALSE(tb.SendMessage(TB_ISBUTTONCHECKED, ID_TOGGLE));
  // A disabled button cannot be clicked.
  tb.SendMessage(TB_ENABLEBUTTON, ID_VIEW_ONE, FALSE);
  EXPECT_FALSE(platform::ui::ClickToolbarButton(tb.GetSafeHwnd(), ID_VIEW_ONE));
  EXPECT_FALSE(platform::ui::ClickToolbarButton(tb.GetSafeHwnd(), 9999));
  // The prompt of a command shows in the first pane.
  frame->SetMessageText(static_cast<UINT>(ID_VIEW_ONE));
  EXPECT_EQ(frame->m_statusBar.GetPaneText(0), "Does one thing");
  frame->SetMessageText(static_cast<LPCSTR>(nullptr));
  EXPECT_EQ(frame->m_statusBar.GetPaneText(0), "Ready");
  // A hidden bar gives its place to the view.
  RECT before{}, after{};
  view->GetWindowRect(&before);
  frame->ShowControlBar(&frame->m_toolBar, FALSE, FALSE);
  view->GetWindowRect(&after);
  EXPECT_LT(after.top, before.top);
  frame->ShowControlBar(&frame->m_toolBar, TRUE, FALSE);
  platform::ui::ShotWindow(frame->GetSafeHwnd(), "frame");
}

TEST_F(FrameTest, TheViewDrawsThroughOnDrawInTheFramesPicture) {
  RECT pane{};
  view->GetWindowRect(&pane);
  frame->ScreenToClient(&pane);
  const POINT mark{pane.left + 10, pane.top + 10}, beyond{pane.left + 40, pane.top + 30};
  const HWND window = frame->GetSafeHwnd();
  EXPECT_EQ(platform::ui::WindowPixel(window, mark), kOff);
  EXPECT_EQ(platform::ui::WindowPixel(window, {mark.x + 29, mark.y + 19}), kOff);
  EXPECT_EQ(platform::ui::WindowPixel(window, beyond), kPaper);
  EXPECT_EQ(platform::ui::WindowPixel(window, {pane.right - 1, pane.bottom - 1}), kPaper);
  EXPECT_NE(platform::ui::WindowPixel(window, {mark.x, pane.top - 1}), kPaper);  // the bar above
  EXPECT_GT(view->draws, 0);
  // A command changes the document, which has its view drawn again.
  EXPECT_TRUE(platform::ui::PressKey(view->GetSafeHwnd(), 0x74));  // F5: toggle
  EXPECT_EQ(platform::ui::WindowPixel(window, mark), kOn);
  platform::ui::ShotWindow(window, "frame_view");
}

TEST_F(FrameTest, AcceleratorsOfTheFrameReachTheView) {
  g_log.clear();
  EXPECT_TRUE(platform::ui::PressKey(view->GetSafeHwnd(), 'O', false, true));
  EXPECT_EQ(g_log, Log{"view one"});
  EXPECT_FALSE(platform::ui::PressKey(view->GetSafeHwnd(), 'O'));
  EXPECT_TRUE(platform::ui::PressKey(view->GetSafeHwnd(), 0x74));  // F5
  EXPECT_TRUE(doc->toggled);
}

}  // namespace
