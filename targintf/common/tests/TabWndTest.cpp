// The tab window in a frame, offscreen: views made at their place with their ids, a click on a
// tab switching the views and telling both, the frame's active view following.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ui/TestDriver.h"
#include "targintf/common/TabWnd.h"

namespace {

class TabTestView : public CView {
 public:
  DECLARE_DYNCREATE(TabTestView)
  std::vector<std::pair<WPARAM, CWnd*>> selects;
  void OnDraw(CDC*) override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == MfcExt::WM_TABWND_SELECT) selects.emplace_back(wParam, reinterpret_cast<CWnd*>(lParam));
    return CView::WindowProc(message, wParam, lParam);
  }
};
IMPLEMENT_DYNCREATE(TabTestView, CView)

TEST(TabWnd, ViewsSwitchByTheTabs) {
  CFrameWnd frameWindow;
  CFrameWnd* frame = &frameWindow;
  ASSERT_TRUE(frame->Create(nullptr, "Tabs", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}));
  MfcExt::CTabWnd tabs;
  ASSERT_TRUE(tabs.Create(frame, frame, 7120));
  // Made with its layout posted.
  MSG posted{};
  EXPECT_TRUE(::PeekMessage(&posted, tabs.m_hWnd, MfcExt::WM_TABWND_LAYOUT, MfcExt::WM_TABWND_LAYOUT, PM_REMOVE));
  ::DispatchMessage(&posted);
  auto* first = dynamic_cast<TabTestView*>(tabs.AddView("General", RUNTIME_CLASS(TabTestView), nullptr));
  auto* second = dynamic_cast<TabTestView*>(
      tabs.AddView("A title longer than thirty-nine characters in all", RUNTIME_CLASS(TabTestView), nullptr));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  frame->ShowWindow(SW_SHOW);
  // The frame's layout (WM_SIZEPARENT) posts the tab window's.
  frame->RecalcLayout();
  ASSERT_TRUE(::PeekMessage(&posted, tabs.m_hWnd, MfcExt::WM_TABWND_LAYOUT, MfcExt::WM_TABWND_LAYOUT, PM_REMOVE));
  ::DispatchMessage(&posted);

  // The tab window fills the frame; the views sit at (2, 34) with their ids, the first active.
  CRect frameClient, tabClient, place;
  frame->GetClientRect(&frameClient);
  tabs.GetClientRect(&tabClient);
  EXPECT_EQ(tabClient.Width(), frameClient.Width());
  EXPECT_EQ(tabClient.Height(), frameClient.Height());
  second->GetWindowRect(&place);
  tabs.ScreenToClient(&place);
  EXPECT_EQ(place, CRect(2, 34, tabClient.Width() - 2, tabClient.Height() - 2));
  EXPECT_EQ(first->GetDlgCtrlID(), 13576);
  EXPECT_EQ(second->GetDlgCtrlID(), 13577);
  EXPECT_STREQ(tabs.GetTabTitle(1), "A title longer than thirty-nine charact");
  EXPECT_EQ(frame->GetActiveView(), first);
  EXPECT_EQ(tabs.GetActiveView(), first);
  EXPECT_FALSE(second->IsWindowVisible());
  EXPECT_FALSE(second->IsWindowEnabled());
  EXPECT_EQ(tabs.HitTest(CPoint(3, 4)), -1);
  EXPECT_EQ(tabs.HitTest(CPoint(3, 6)), 0);
  platform::ui::ShotWindow(frame->m_hWnd, "tab-window");

  // A click on the second tab: the first view disabled and hidden, both told, the frame's active
  // view the second.
  CPoint onSecond(0, 15);
  while (tabs.HitTest(onSecond) != 1 && onSecond.x < 400) onSecond.x += 5;
  ASSERT_EQ(tabs.HitTest(onSecond), 1);
  ASSERT_TRUE(platform::ui::MouseClick(tabs.m_hWnd, onSecond));
  EXPECT_EQ(tabs.GetCurrentTab(), 1);
  EXPECT_FALSE(first->IsWindowVisible());
  EXPECT_FALSE(first->IsWindowEnabled());
  EXPECT_TRUE(second->IsWindowVisible());
  EXPECT_TRUE(second->IsWindowEnabled());
  EXPECT_EQ(frame->GetActiveView(), second);
  ASSERT_EQ(first->selects.size(), 1u);
  EXPECT_EQ(first->selects[0], std::make_pair(WPARAM{0}, static_cast<CWnd*>(second)));
  ASSERT_EQ(second->selects.size(), 1u);
  EXPECT_EQ(second->selects[0], std::make_pair(WPARAM{1}, static_cast<CWnd*>(first)));
  // Selecting the current tab again changes nothing.
  tabs.SelectTab(1);
  EXPECT_EQ(second->selects.size(), 1u);
  platform::ui::ShotWindow(frame->m_hWnd, "tab-window-second");
  frame->DestroyWindow();
}

}  // namespace
