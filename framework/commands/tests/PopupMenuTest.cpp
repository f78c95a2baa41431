// The framework's popup menus and tracked context menus, worked with the test driver's mouse and
// keys from inside the manager's own loop (an action posted to the owner window runs there).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/commands/ZEBContextMenuManager.h"
#include "framework/commands/tests/res-popup/resource.h"
#include "platform/ui/TestDriver.h"

namespace {

// Drives popup menus through import, tracking, mouse, keys, images, drawing and shadow. Tracking
// blocks in a loop of its own until the menu ends, so Track first stores an action and posts this
// message; the loop dispatches it to PopupOwner, which runs the action against the open menu, and
// the choice comes back as Track's result. The fixture supplies the application with its menu
// manager, the owner window and a child window to click on. Usage counts and command images are
// shared by the whole process, so tests that change them must put them back. The last test runs
// outside the fixture because it needs a process with no manager.
constexpr UINT kPopupActionMessage = WM_APP + 41;
constexpr UINT ID_POPUP_GAMMA = 102, ID_POPUP_DELTA = 103, ID_POPUP_INNER = 104, ID_POPUP_RARE = 105;
constexpr UINT ID_POPUP_DEEP = 201;

// A top-level window that owns the menus, runs posted test actions and records what it gets.
class PopupOwner : public CWnd {
 public:
  std::function<void()> action;
  std::vector<UINT> commands;
  int initMenus = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kPopupActionMessage && action) {
      // Moved out and cleared before the call, so a message loop running inside the action cannot
      // start it a second time.
      auto run = std::move(action);
      action = nullptr;
      run();
      return 0;
    }
    // Holds commands that were dispatched to the window; a posted one that still waits in the
    // queue shows up through CommandQueued instead.
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    if (message == WM_INITMENUPOPUP) ++initMenus;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A child of the owner that a click outside the menu lands on.
class PopupTarget : public CWnd {
 public:
  int presses = 0;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) ++presses;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// SEP, Alpha, SEP, SEP, Beta (grayed), Gamma (checked, default), Delta (column break), Sub > Inner,
// Rare, SEP.
HMENU MakeImportMenu() {
  // Once appended, the submenu belongs to the parent menu, so the tests destroy just the top
  // handle.
  HMENU sub = ::CreatePopupMenu();
  ::AppendMenu(sub, MF_STRING, ID_POPUP_INNER, "&Inner");
  // Ten items, positions 0 to 9, with Sub at 7. The leading, doubled and trailing separators are
  // there on purpose as input for the import rules.
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenu(menu, MF_STRING, ID_POPUP_ALPHA, "&Alpha");
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenu(menu, MF_STRING | MF_GRAYED, ID_POPUP_BETA, "&Beta");
  ::AppendMenu(menu, MF_STRING | MF_CHECKED, ID_POPUP_GAMMA, "&Gamma");
  ::AppendMenu(menu, MF_STRING | MF_MENUBREAK, ID_POPUP_DELTA, "&Delta\tCtrl+D");
  ::AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&Sub");
  ::AppendMenu(menu, MF_STRING, ID_POPUP_RARE, "&Rare");
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  ::SetMenuDefaultItem(menu, ID_POPUP_GAMMA, FALSE);
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  // With this mask the call changes the item data alone and leaves Alpha's text and state as
  // appended.
  info.fMask = MIIM_DATA;
  info.dwItemData = 0x5A;
  ::SetMenuItemInfo(menu, ID_POPUP_ALPHA, FALSE, &info);
  return menu;
}

// One > Two > Deep, then Alpha and Gamma.
HMENU MakeDeepMenu() {
  // Built from the inside out, because each parent needs its submenu's handle when the item is
  // appended.
  HMENU third = ::CreatePopupMenu();
  ::AppendMenu(third, MF_STRING, ID_POPUP_DEEP, "&Deep");
  HMENU second = ::CreatePopupMenu();
  ::AppendMenu(second, MF_POPUP, reinterpret_cast<UINT_PTR>(third), "&Two");
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(second), "&One");
  ::AppendMenu(menu, MF_STRING, ID_POPUP_ALPHA, "&Alpha");
  ::AppendMenu(menu, MF_STRING, ID_POPUP_GAMMA, "&Gamma");
  return menu;
}

// The cast is unchecked: pass only a menu whose bar is a CZEBPopupMenuBar.
CZEBPopupMenuBar* BarOf(CMFCPopupMenu* menu) { return static_cast<CZEBPopupMenuBar*>(menu->GetMenuBar()); }

// Gives the first match, or -1 if there is none. Submenu items carry the id -1 and separators 0,
// so searching for -1 finds the first submenu item.
int IndexOf(CMFCPopupMenuBar* bar, UINT id) {
  for (int i = 0; i < bar->GetCount(); ++i)
    if (bar->GetButton(i)->m_nID == id) return i;
  return -1;
}

// Clicks the item with that command (-1: the n-th submenu item) in the menu's bar.
void ClickItem(CMFCPopupMenu* menu, UINT id) {
  CMFCPopupMenuBar* bar = menu->GetMenuBar();
  const int index = IndexOf(bar, id);
  // A failed ASSERT leaves just this helper; the calling test goes on.
  ASSERT_GE(index, 0);
  ASSERT_TRUE(platform::ui::MouseClick(bar->GetSafeHwnd(), bar->GetButton(index)->Rect().CenterPoint()));
}

// Null also when the item is a submenu item whose popup is not open, which is how the tests see
// that a submenu has closed.
CMFCPopupMenu* SubmenuOf(CMFCPopupMenu* menu, UINT id) {
  CMFCToolBarButton* b = menu->GetMenuBar()->GetButton(IndexOf(menu->GetMenuBar(), id));
  return b != nullptr && b->AsMenuButton() != nullptr ? b->AsMenuButton()->GetPopupMenu() : nullptr;
}

class PopupMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first because its start creates the manager that the next check and
    // the tracking rely on.
    ASSERT_TRUE(app_.InitInstance());
    ASSERT_NE(CZEBBaseWinApp::GetZEBContextMenuMgr(), nullptr);
    ASSERT_TRUE(owner_.CreateEx(0, nullptr, "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr, 0));
    // The owner has no frame, so this child lies at screen (520, 400) to (580, 460), away from the
    // (150, 150) where the menus open.
    ASSERT_TRUE(target_.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, 420, 300, 60, 60, owner_.GetSafeHwnd(), 7));
  }
  void TearDown() override {
    // A test that failed halfway may leave a menu open; it is closed while its owner window still
    // exists.
    if (CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu()) active->DestroyWindow();
    owner_.DestroyWindow();
    app_.ExitInstance();
    // The images are static, so without this the next test would start with those loaded here.
    CZEBPopupMenuBar::ClearCurrentImages();
  }
  // Tracks `menu` at (150, 150) through the framework's class, running `act` inside the loop.
  UINT Track(HMENU menu, UINT flags, std::function<void()> act) {
    owner_.action = std::move(act);
    // Posted, not sent: sending would run the action at once, before any menu exists. The message
    // waits in the queue until the tracking loop fetches it.
    owner_.PostMessage(kPopupActionMessage);
    // The menu handle stays the caller's: tests track the same one repeatedly and destroy it
    // themselves.
    CZEBTrackPopupMenu tracked(menu);
    return tracked.TrackPopupMenu(150, 150, &owner_, flags);
  }
  // Takes every waiting WM_COMMAND of the owner out of the queue, even after a match, so a later
  // call starts from an empty queue and cannot see an old choice.
  bool CommandQueued(UINT id) {
    MSG msg{};
    bool found = false;
    while (::PeekMessage(&msg, owner_.GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE))
      found = found || LOWORD(msg.wParam) == id;
    return found;
  }
  void Pump() {
    MSG msg{};
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
  }

  // Declared before the windows, so it is destroyed after them.
  CZEBBaseWinApp app_{"popup-tests"};
  PopupOwner owner_;
  PopupTarget target_;
};

TEST_F(PopupMenus, ImportKeepsTheSeparatorAndHiddenItemRules) {
  HMENU menu = MakeImportMenu();
  // Marks Rare as a candidate for hiding; the mark sits in a static table and is taken back at the
  // end of the test.
  CMFCToolBar::m_UsageCount.SetRarelyUsed(ID_POPUP_RARE, TRUE);
  struct Case {
    // Rare is left out in the first case alone: either track mode or showAll is enough to bring it
    // in.
    BOOL trackMode, showAll;
    std::vector<UINT> ids;
  } cases[] = {
      {FALSE, FALSE, {ID_POPUP_ALPHA, 0, ID_POPUP_BETA, ID_POPUP_GAMMA, ID_POPUP_DELTA, static_cast<UINT>(-1)}},
      {FALSE,
       TRUE,
       {ID_POPUP_ALPHA, 0, ID_POPUP_BETA, ID_POPUP_GAMMA, ID_POPUP_DELTA, static_cast<UINT>(-1), ID_POPUP_RARE}},
      {TRUE,
       FALSE,
       {ID_POPUP_ALPHA, 0, ID_POPUP_BETA, ID_POPUP_GAMMA, ID_POPUP_DELTA, static_cast<UINT>(-1), ID_POPUP_RARE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.trackMode << " all " << c.showAll);
    CZEBPopupMenuBar bar;
    // Must precede the import, which decides there whether Rare is hidden.
    bar.SetTrackMode(c.trackMode);
    ASSERT_TRUE(bar.ImportFromMenu(menu, c.showAll));
    std::vector<UINT> ids;
    for (int i = 0; i < bar.GetCount(); ++i) {
      ids.push_back(bar.GetButton(i)->m_nID);
      EXPECT_NE(dynamic_cast<CZEBToolBarMenuButton*>(bar.GetButton(i)), nullptr) << i;
    }
    // In the expected lists 0 is a separator and -1 the submenu item. The edge separators vanish
    // and the doubled one becomes one, so ten items shrink to seven, or six when Rare is hidden as
    // well.
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(bar.AreAllCommandsShown(), c.ids.back() == ID_POPUP_RARE);
    EXPECT_EQ(bar.GetDefaultMenuId(), ID_POPUP_GAMMA);
    // Positions in the bar, not in the source menu: 0 Alpha, 1 separator, 2 Beta, 3 Gamma, 4
    // Delta, 5 Sub.
    EXPECT_TRUE(bar.GetButton(2)->m_nStyle & TBBS_DISABLED);
    EXPECT_TRUE(bar.GetButton(3)->m_nStyle & TBBS_CHECKED);
    EXPECT_TRUE(bar.GetButton(4)->m_nStyle & TBBS_BREAK);
    EXPECT_EQ(bar.GetButton(0)->m_dwdItemData, 0x5Au);
    // The submenu's items are imported together with the bar, before any popup for them opens.
    const auto& sub = bar.GetButton(5)->AsMenuButton()->GetCommands();
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0]->m_nID, ID_POPUP_INNER);
    EXPECT_NE(dynamic_cast<CZEBToolBarMenuButton*>(sub[0]), nullptr);
    if (c.ids.back() != ID_POPUP_RARE) {
      // Hidden, its mnemonic kept for the accelerator.
      ASSERT_EQ(bar.GetHiddenItemsAccel().count('R'), 1u);
      EXPECT_EQ(bar.GetHiddenItemsAccel().at('R'), ID_POPUP_RARE);
    }
  }
  CMFCToolBar::m_UsageCount.SetRarelyUsed(ID_POPUP_RARE, FALSE);
  // A null handle is refused, not imported as an empty menu.
  EXPECT_FALSE(CZEBPopupMenuBar().ImportFromMenu(nullptr));
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, MenuButtonTurnsItsItemListBackIntoAMenu) {
  HMENU menu = MakeImportMenu();
  CZEBToolBarMenuButton button(static_cast<UINT>(-1), menu, -1, "all");
  HMENU rebuilt = button.CreateMenu();
  ASSERT_NE(rebuilt, nullptr);
  // Unlike the import into a bar, the way through a button keeps all separators: ten items go in
  // and ten come out.
  EXPECT_EQ(::GetMenuItemCount(rebuilt), ::GetMenuItemCount(menu));
  // Compares just the three state bits that the source menu sets on these items.
  for (UINT id : {UINT{ID_POPUP_BETA}, ID_POPUP_GAMMA, ID_POPUP_DELTA})
    EXPECT_EQ(::GetMenuState(rebuilt, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED | MF_MENUBREAK),
              ::GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED | MF_MENUBREAK));
  EXPECT_EQ(::GetMenuDefaultItem(rebuilt, FALSE, 0), ID_POPUP_GAMMA);
  // Position 7 is still Sub because no separator was dropped before it.
  EXPECT_EQ(::GetMenuItemID(::GetSubMenu(rebuilt, 7), 0), ID_POPUP_INNER);
  // A plain command has no menu of its own.
  EXPECT_EQ(CZEBToolBarMenuButton(ID_POPUP_ALPHA, nullptr, -1, "a").CreateMenu(), nullptr);
  ::DestroyMenu(rebuilt);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, ReturnCommandAnswersTheChoiceElseTheOwnerGetsIt) {
  HMENU menu = MakeImportMenu();
  for (const UINT flags : {TPM_RIGHTBUTTON | TPM_RETURNCMD, TPM_RIGHTBUTTON}) {
    SCOPED_TRACE(flags);
    // Keeps the window handle, not the menu object, because the handle can still be tested after
    // the menu has gone.
    HWND popup = nullptr;
    const UINT result = Track(menu, flags, [&] {
      CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu();
      ASSERT_NE(active, nullptr);
      popup = active->GetSafeHwnd();
      // With TPM_RETURNCMD the bar must not execute the choice; it becomes the result. Otherwise
      // the bar sends it to the owner.
      EXPECT_EQ(BarOf(active)->GetExecCommands(), (flags & TPM_RETURNCMD) ? 0 : 1);
      ClickItem(active, ID_POPUP_GAMMA);
    });
    EXPECT_FALSE(::IsWindow(popup));
    EXPECT_EQ(CMFCPopupMenu::GetActiveMenu(), nullptr);
    if (flags & TPM_RETURNCMD) {
      EXPECT_EQ(result, ID_POPUP_GAMMA);
      EXPECT_FALSE(CommandQueued(ID_POPUP_GAMMA));
    } else {
      // Without TPM_RETURNCMD the result is 0 even though an item was chosen, so 0 alone does not
      // mean that the menu was dismissed.
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(CommandQueued(ID_POPUP_GAMMA));
    }
  }
  EXPECT_GT(owner_.initMenus, 0);
  // A grayed item is not chosen; Escape then dismisses the menu.
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu();
    ClickItem(active, ID_POPUP_BETA);
    EXPECT_TRUE(::IsWindow(active->GetSafeHwnd()));
    // The grayed item leaves the menu open, so the tracking loop would go on waiting without this
    // key.
    platform::ui::KeyStroke(active->GetMenuBar()->GetSafeHwnd(), VK_ESCAPE);
  });
  EXPECT_EQ(result, 0u);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, KeysMoveChooseAndOpenSubmenus) {
  HMENU menu = MakeDeepMenu();
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    HWND bar = CMFCPopupMenu::GetActiveMenu()->GetMenuBar()->GetSafeHwnd();
    // A fresh menu has no item selected: the first Down lands on One, so Gamma takes three.
    platform::ui::KeyStroke(bar, VK_DOWN);  // One
    platform::ui::KeyStroke(bar, VK_DOWN);  // Alpha
    platform::ui::KeyStroke(bar, VK_DOWN);  // Gamma
    platform::ui::KeyStroke(bar, VK_RETURN);
  });
  EXPECT_EQ(result, ID_POPUP_GAMMA);
  const UINT deep = Track(menu, TPM_RETURNCMD, [&] {
    CMFCPopupMenu* root = CMFCPopupMenu::GetActiveMenu();
    platform::ui::KeyStroke(root->GetMenuBar()->GetSafeHwnd(), VK_DOWN);
    platform::ui::KeyStroke(root->GetMenuBar()->GetSafeHwnd(), VK_RIGHT);
    CMFCPopupMenu* second = SubmenuOf(root, static_cast<UINT>(-1));
    ASSERT_NE(second, nullptr);
    // No Down is needed here: a submenu opened by key already has its first item selected, and
    // Right opens Two straight away.
    platform::ui::KeyStroke(second->GetMenuBar()->GetSafeHwnd(), VK_RIGHT);
    CMFCPopupMenu* third = SubmenuOf(second, static_cast<UINT>(-1));
    ASSERT_NE(third, nullptr);
    platform::ui::KeyStroke(third->GetMenuBar()->GetSafeHwnd(), 'D');  // the mnemonic
  });
  EXPECT_EQ(deep, ID_POPUP_DEEP);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, RightAlignedMenuChoosesAHiddenItemByItsMnemonic) {
  HMENU menu = MakeImportMenu();
  CMFCToolBar::m_UsageCount.SetRarelyUsed(ID_POPUP_RARE, TRUE);
  CZEBContextMenuManager* manager = CZEBBaseWinApp::GetZEBContextMenuMgr();
  // Shown directly, without the tracking loop, so the call returns while the menu is open and the
  // test works it from outside.
  CMFCPopupMenu* popup = manager->ShowPopupMenu(menu, 400, 150, &owner_, TRUE, TPM_RIGHTALIGN, 0);
  ASSERT_NE(popup, nullptr);
  CRect window;
  popup->GetWindowRect(&window);
  // With TPM_RIGHTALIGN the x of 400 is the window's right edge, not its left.
  EXPECT_EQ(window.right, 400);
  EXPECT_EQ(IndexOf(popup->GetMenuBar(), ID_POPUP_RARE), -1);
  // Without TPM_RETURNCMD the bar executes: the hidden command goes to the owner.
  EXPECT_EQ(BarOf(popup)->GetExecCommands(), 1);
  // Rare has no button in this bar; the letter is looked up among the mnemonics that the import
  // kept for hidden items.
  platform::ui::KeyStroke(popup->GetMenuBar()->GetSafeHwnd(), 'R');
  // The command was posted; it reaches the owner's list when it is dispatched here.
  Pump();
  EXPECT_EQ(owner_.commands, std::vector<UINT>{ID_POPUP_RARE});
  // Executing a command raises its usage count. Exactly 1 holds because no other test in the
  // process chooses Rare; a new one that does would break this check.
  EXPECT_EQ(CMFCToolBar::m_UsageCount.GetCount(ID_POPUP_RARE), 1u);
  EXPECT_EQ(CMFCPopupMenu::GetActiveMenu(), nullptr);
  CMFCToolBar::m_UsageCount.SetRarelyUsed(ID_POPUP_RARE, FALSE);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, ChoosingInAThirdLevelSubmenuClosesAllThree) {
  HMENU menu = MakeDeepMenu();
  std::vector<HWND> popups;
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    CMFCPopupMenu* root = CMFCPopupMenu::GetActiveMenu();
    ASSERT_NE(root, nullptr);
    popups.push_back(root->GetSafeHwnd());
    ClickItem(root, static_cast<UINT>(-1));
    CMFCPopupMenu* second = SubmenuOf(root, static_cast<UINT>(-1));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(dynamic_cast<CZEBPopupMenu*>(second), nullptr);
    // While the root kept the capture, clicks meant for the submenu would go to the root instead.
    EXPECT_EQ(::GetCapture(), nullptr);  // released as the submenu opened
    popups.push_back(second->GetSafeHwnd());
    ClickItem(second, static_cast<UINT>(-1));
    CMFCPopupMenu* third = SubmenuOf(second, static_cast<UINT>(-1));
    ASSERT_NE(third, nullptr);
    // A submenu takes over the root's mode: even on the third level the choice is returned, not
    // executed.
    EXPECT_EQ(BarOf(third)->GetExecCommands(), 0);
    popups.push_back(third->GetSafeHwnd());
    ClickItem(third, ID_POPUP_DEEP);
  });
  EXPECT_EQ(result, ID_POPUP_DEEP);
  // A failed ASSERT inside the action leaves just the lambda, so the count shows whether all three
  // levels were really reached.
  ASSERT_EQ(popups.size(), 3u);
  for (HWND popup : popups) EXPECT_FALSE(::IsWindow(popup));
  EXPECT_FALSE(CommandQueued(ID_POPUP_DEEP));
  ::DestroyMenu(menu);
}

// The pointer resting on a submenu's item opens it; on another item, it closes again.
void HoverItem(CMFCPopupMenu* menu, UINT id) {
  CMFCPopupMenuBar* bar = menu->GetMenuBar();
  const int index = IndexOf(bar, id);
  ASSERT_GE(index, 0);
  ASSERT_TRUE(platform::ui::MouseHover(bar->GetSafeHwnd(), bar->GetButton(index)->Rect().CenterPoint()));
}

TEST_F(PopupMenus, SubmenusOpenAndCloseAsThePointerMovesOverTheirItems) {
  HMENU menu = MakeDeepMenu();
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    CMFCPopupMenu* root = CMFCPopupMenu::GetActiveMenu();
    ASSERT_NE(root, nullptr);
    HoverItem(root, static_cast<UINT>(-1));
    CMFCPopupMenu* second = SubmenuOf(root, static_cast<UINT>(-1));
    ASSERT_NE(second, nullptr);
    // The closing submenu may take its object along, so the later check goes by the handle.
    const HWND secondWindow = second->GetSafeHwnd();
    HoverItem(root, ID_POPUP_ALPHA);
    // Lets messages still waiting from the close run before the submenu is looked for again.
    Pump();
    EXPECT_EQ(SubmenuOf(root, static_cast<UINT>(-1)), nullptr);
    EXPECT_FALSE(::IsWindow(secondWindow));
    HoverItem(root, static_cast<UINT>(-1));
    // Fetched again because the earlier pointer belongs to the popup that has closed.
    second = SubmenuOf(root, static_cast<UINT>(-1));
    ASSERT_NE(second, nullptr);
    HoverItem(second, static_cast<UINT>(-1));
    CMFCPopupMenu* third = SubmenuOf(second, static_cast<UINT>(-1));
    ASSERT_NE(third, nullptr);
    ClickItem(third, ID_POPUP_DEEP);
  });
  EXPECT_EQ(result, ID_POPUP_DEEP);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, ClickOutsideEndsWithNothingAndReachesTheWindowBelow) {
  HMENU menu = MakeDeepMenu();
  HWND popup = nullptr;
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    popup = CMFCPopupMenu::GetActiveMenu()->GetSafeHwnd();
    platform::ui::MouseClick(target_.GetSafeHwnd(), POINT{10, 10});
  });
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(::IsWindow(popup));
  // The press may still be in the queue when tracking returns; dispatching it here delivers it to
  // the child window.
  Pump();
  // Exactly one: the click that dismisses the menu is passed on, neither swallowed nor delivered
  // twice.
  EXPECT_EQ(target_.presses, 1);
  EXPECT_EQ(::GetCapture(), nullptr);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, QuitDuringTrackingEndsItAndStillReachesTheLoop) {
  HMENU menu = MakeDeepMenu();
  HWND popup = nullptr;
  const UINT result = Track(menu, TPM_RETURNCMD, [&] {
    popup = CMFCPopupMenu::GetActiveMenu()->GetSafeHwnd();
    ::PostQuitMessage(3);
  });
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(::IsWindow(popup));
  MSG msg{};
  // GetMessage returns 0 for WM_QUIT alone. The tracking loop met the quit first, so it has to put
  // it back, exit code 3 included, or the application's main loop would never end.
  EXPECT_FALSE(::GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ::DestroyMenu(menu);
}

TEST_F(PopupMenus, OneManagerPerProcess) {
  CZEBBaseWinApp second("second");
  // The fixture's application already owns the manager, so a second one must fail to start; ending
  // it must still leave the first manager in place.
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.ExitInstance(), 0);
  // Points the global at the fixture's application again, so that nothing goes on through the
  // local one, which is destroyed at the end of the test.
  afxCurrentWinApp = &app_;
  EXPECT_NE(CZEBBaseWinApp::GetZEBContextMenuMgr(), nullptr);
  app_.SetActualPrinter("Office laser");
  EXPECT_STREQ(app_.GetActualPrinter(), "Office laser");
}

TEST_F(PopupMenus, ToolbarResourceGivesTheCommandsConsecutiveImages) {
  CZEBPopupMenuBar bar;
  CMFCToolBarInfo info;
  ASSERT_TRUE(bar.LoadToolBarEx(IDR_POPUP_TOOLS, info, FALSE));
  // The first index may be any from 0 up; what counts is that Beta's follows it directly, in the
  // order of the strip.
  const int first = afxCommandManager->GetCmdImage(ID_POPUP_ALPHA);
  EXPECT_GE(first, 0);
  EXPECT_EQ(afxCommandManager->GetCmdImage(ID_POPUP_BETA), first + 1);
  EXPECT_EQ(CMFCToolBar::m_Images.GetCount(), 2);
  EXPECT_EQ(CMFCToolBar::GetMenuButtonSize().cx, 22);
  EXPECT_EQ(CMFCToolBar::GetMenuButtonSize().cy, 22);
  // An unknown id is an ordinary failure, while 0x10000 in the next call throws, because resource
  // ids have to fit in 16 bits.
  EXPECT_FALSE(bar.LoadToolBarEx(999, info, FALSE));
  try {
    bar.LoadToolBarEx(0x10000, info, FALSE);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "invalid argument");
  }
  // Clearing must drop the command mapping together with the images, or commands would keep
  // indexes into an empty list.
  CZEBPopupMenuBar::ClearCurrentImages();
  EXPECT_EQ(afxCommandManager->GetCmdImage(ID_POPUP_ALPHA), -1);
  EXPECT_EQ(CMFCToolBar::m_Images.GetCount(), 0);
}

// The pixel of the popup at a point of its bar.
COLORREF PopupPixel(CMFCPopupMenu* popup, int x, int y) {
  // The bar lies one pixel inside the popup's window, so bar coordinates are shifted by 1 in both
  // directions.
  return platform::ui::WindowPixel(popup->GetSafeHwnd(), POINT{x + 1, y + 1});
}

TEST_F(PopupMenus, PopupDrawsImagesChecksSeparatorsSubmenusAndItsShadow) {
  HMENU sub = ::CreatePopupMenu();
  ::AppendMenu(sub, MF_STRING, ID_POPUP_INNER, "&Inner");
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenu(menu, MF_STRING, ID_POPUP_ALPHA, "&Alpha");
  ::AppendMenu(menu, MF_STRING | MF_CHECKED, ID_POPUP_BETA, "&Beta");
  ::AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenu(menu, MF_STRING | MF_CHECKED, ID_POPUP_GAMMA, "&Gamma\tCtrl+G");
  ::AppendMenu(menu, MF_STRING | MF_GRAYED, ID_POPUP_DELTA, "&Delta");
  ::AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "&More");
  CZEBContextMenuManager* manager = CZEBBaseWinApp::GetZEBContextMenuMgr();
  // The toolbar resource passed last supplies the command images that are looked for below.
  CMFCPopupMenu* popup = manager->ShowPopupMenu(menu, 150, 150, &owner_, TRUE, TPM_RETURNCMD, IDR_POPUP_TOOLS);
  ASSERT_NE(popup, nullptr);
  CMFCPopupMenuBar* bar = popup->GetMenuBar();
  // Choosing a submenu item opens its popup and ends nothing, so both windows are there to be
  // drawn.
  ASSERT_TRUE(bar->ChooseItem(IndexOf(bar, static_cast<UINT>(-1))));
  CMFCPopupMenu* more = SubmenuOf(popup, static_cast<UINT>(-1));
  ASSERT_NE(more, nullptr);
  platform::ui::ShotWindow(popup->GetSafeHwnd(), "popup-menu");
  platform::ui::ShotWindow(more->GetSafeHwnd(), "popup-menu-submenu");
  // Alpha and Beta show their images (the strip's squares); Gamma has none: a check mark.
  const struct {
    UINT id;
    COLORREF centre;
  } images[] = {{ID_POPUP_ALPHA, RGB(128, 0, 128)}, {ID_POPUP_BETA, RGB(0, 128, 128)}};
  for (const auto& image : images) {
    const CRect r = bar->GetButton(IndexOf(bar, image.id))->Rect();
    // The 16-pixel image is centred in a square as high as the item at its left end. For an item
    // 22 high the offset is 3, so the sampled centre lies 11 pixels in.
    const int ix = r.left + (r.Height() - 16) / 2, iy = r.top + (r.Height() - 16) / 2;
    EXPECT_EQ(PopupPixel(popup, ix + 8, iy + 8), image.centre) << image.id;
  }
  const CRect gamma = bar->GetButton(IndexOf(bar, ID_POPUP_GAMMA))->Rect();
  // The check mark sits in the same square. Its centre and a point 4 left and 1 up must both lie
  // on the stroke.
  const int cx = gamma.left + gamma.Height() / 2, cy = gamma.top + gamma.Height() / 2;
  EXPECT_EQ(PopupPixel(popup, cx - 4, cy - 1), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(PopupPixel(popup, cx, cy), GetSysColor(COLOR_WINDOWTEXT));
  // The shadow strip on the right.
  CRect window;
  popup->GetWindowRect(&window);
  const int depth = popup->GetShadowDepth();
  // With no depth the last column would belong to the menu itself and the colour check below would
  // mean nothing.
  ASSERT_GT(depth, 0);
  EXPECT_EQ(platform::ui::WindowPixel(popup->GetSafeHwnd(), POINT{window.Width() - 1, window.Height() / 2}),
            RGB(128, 128, 128));
  // Closes the open submenu along with the root; no tracking loop is running here that would do
  // it.
  static_cast<CZEBPopupMenu*>(popup)->DestroyPopupMenus();
  EXPECT_EQ(CMFCPopupMenu::GetActiveMenu(), nullptr);
  ::DestroyMenu(menu);
}

// A popup that counts its size changes.
class ShadowProbe : public CZEBPopupMenu {
 public:
  // Points to the test's own counter and is null until the test sets it, so size messages before
  // that are not counted.
  int* sizes = nullptr;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SIZE && sizes != nullptr) ++*sizes;
    return CZEBPopupMenu::WindowProc(message, wParam, lParam);
  }
};

TEST_F(PopupMenus, UpdateShadowRedrawsOnlyWhenTheChangeTouchesTheStrip) {
  HMENU menu = MakeDeepMenu();
  int sizes = 0;
  auto* probe = new ShadowProbe;
  probe->sizes = &sizes;
  ASSERT_TRUE(probe->Create(&owner_, 150, 150, menu, FALSE, TRUE));
  HWND hwnd = probe->GetSafeHwnd();
  CRect window;
  probe->GetWindowRect(&window);
  // Reading a pixel makes the window draw, and drawing is what saves the background under the
  // strips.
  platform::ui::WindowPixel(hwnd, POINT{0, 0});  // drawn: the strips' background saved
  ASSERT_TRUE(probe->HasSavedShadow());
  // Drops the size messages of creation, so that the counts below come from UpdateShadow alone.
  sizes = 0;
  // Screen coordinates: the rectangle ends 10 pixels short of the window's top left corner and
  // touches nothing.
  RECT away{window.left - 50, window.top - 50, window.left - 10, window.top - 10};
  probe->UpdateShadow(&away);
  EXPECT_EQ(sizes, 0);
  EXPECT_TRUE(probe->HasSavedShadow());
  // Starts 2 pixels inside the right edge, so it overlaps the shadow strip there.
  RECT right{window.right - 2, window.top + 10, window.right + 20, window.top + 20};
  probe->UpdateShadow(&right);
  EXPECT_EQ(sizes, 2);  // switched off and on again
  CRect after;
  probe->GetWindowRect(&after);
  // Switching the shadow off and on resizes the window twice; it has to end at the same place and
  // size.
  EXPECT_EQ(after, window);
  EXPECT_EQ(probe->GetShadowDepth(), CMFCPopupMenu::m_nShadowDepth);
  platform::ui::WindowPixel(hwnd, POINT{0, 0});
  EXPECT_TRUE(probe->HasSavedShadow());  // saved anew over what lies there now
  EXPECT_EQ(platform::ui::WindowPixel(hwnd, POINT{after.Width() - 1, after.Height() / 2}), RGB(128, 128, 128));
  // The probe is not used after this; the remaining check goes by the saved handle.
  probe->DestroyWindow();
  EXPECT_FALSE(::IsWindow(hwnd));
  ::DestroyMenu(menu);
}

// Without an application manager the class answers as the window layer's TrackPopupMenu does.
TEST(PopupMenusWithoutManager, AnswerAsTheWindowLayer) {
  // Holds only if earlier fixtures ended their application, since the manager belongs to the
  // process.
  ASSERT_EQ(CZEBBaseWinApp::GetZEBContextMenuMgr(), nullptr);
  PopupOwner owner;
  ASSERT_TRUE(owner.CreateEx(0, nullptr, "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  platform::ui::ScopedMenuAnswer answer(ID_POPUP_GAMMA);
  CZEBTrackPopupMenu menu;
  ASSERT_TRUE(menu.IsValid());
  ASSERT_TRUE(menu.AppendMenuA(MF_STRING, ID_POPUP_GAMMA, "&Gamma"));
  EXPECT_EQ(menu.GetMenuItemCount(), 1u);
  for (const UINT flags : {TPM_RETURNCMD, TPM_RIGHTBUTTON}) {
    // Cleared before each of the two calls, so each list shows what that call alone sent.
    owner.commands.clear();
    const UINT ours = menu.TrackPopupMenu(0, 0, &owner, flags);
    const std::vector<UINT> oursSent = owner.commands;
    owner.commands.clear();
    // The expected values come from the window layer itself, not from constants, so both the
    // result and the commands sent must match for either flag.
    const UINT layers = static_cast<UINT>(::TrackPopupMenu(menu, flags, 0, 0, 0, owner.GetSafeHwnd(), nullptr));
    EXPECT_EQ(ours, layers) << flags;
    EXPECT_EQ(oursSent, owner.commands) << flags;
  }
  // The class library's argument order sets the thread's tracking state only meanwhile.
  EXPECT_TRUE(menu.TrackPopupMenu(TPM_RIGHTBUTTON, 0, 0, &owner));
  EXPECT_EQ(AfxGetMenuThreadState()->m_hTrackingMenu, nullptr);
  owner.DestroyWindow();
}

}  // namespace
