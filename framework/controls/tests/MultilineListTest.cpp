// The multi-line list from its window class in a test dialog: cells and columns, wrapped row
// heights, the header's divider, the bars, keys and the parent's notices.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/controls/MultilineList.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"

namespace {

using platform::ui::DialogItem;
using platform::ui::KeyStroke;
using platform::ui::MouseClick;

// The list with its row heights in view, also as they were while a divider moved.
class ProbedList : public CMultilineList {
 public:
  // Holds one copy of the row heights per HDN_TRACK notice, in order of arrival, so a test can
  // tell the heights during a drag from those after it.
  std::vector<std::map<int, int>> heightsWhileTracking;
  std::map<int, int> Heights() const { return m_rowHeights; }
  int VertPos() const { return m_nVertPos; }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // The base class handles the notice first, so the copy taken below holds the heights as its
    // handler left them. Copied earlier, a rewrap caused by the last track notice would go unseen.
    const BOOL handled = CMultilineList::OnNotify(wParam, lParam, result);
    if (reinterpret_cast<const NMHDR*>(lParam)->code == HDN_TRACK) heightsWhileTracking.push_back(m_rowHeights);
    return handled;
  }
};

// The dialog keeps the list's notices.
class ListHost : public CDialog {
 public:
  ListHost() : CDialog(IDD_MLL) {}
  int clicks = 0;
  std::vector<int> doubleClickRows;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    // The low word is the control id and the high word the notice code. A match is counted and not
    // passed on to CDialog.
    if (LOWORD(wParam) == IDC_MLL_LIST && HIWORD(wParam) == 1) {
      ++clicks;
      return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
  }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    const auto* notice = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
    if (notice->hdr.code == NM_DBLCLK && notice->hdr.idFrom == IDC_MLL_LIST) {
      // Keeping the row of each notice lets one comparison check both how many arrived and which
      // row they named.
      doubleClickRows.push_back(notice->iItem);
      return TRUE;
    }
    return CDialog::OnNotify(wParam, lParam, result);
  }
};

// Empties the thread's message queue without waiting for more, so notices that were posted rather
// than sent reach the host before a test reads its tallies.
void PumpListMessages() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessage(&msg);
}

// The list object is built before the dialog is created from its template, and both objects
// outlive the windows, because TearDown destroys the dialog before the members go.
class MultilineListDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Create(IDD_MLL));  // the list's object registered the class first
    host.ShowWindow(SW_SHOW);
    // The template has already made the control; subclassing ties it to the probed object, so the
    // overrides above see its messages.
    ASSERT_TRUE(list.SubclassDlgItem(IDC_MLL_LIST, &host));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no window to
    // destroy.
    if (IsWindow(host.m_hWnd)) host.DestroyWindow();
  }
  HWND Child(UINT id) const { return ::GetDlgItem(list, static_cast<int>(id)); }
  // Header item text and width.
  std::pair<std::string, int> Column(int index) const {
    char text[64] = {};
    HDITEM item{};
    item.mask = HDI_TEXT | HDI_WIDTH;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessage(Child(CMultilineList::kHeaderId), HDM_GETITEM, static_cast<WPARAM>(index),
                  reinterpret_cast<LPARAM>(&item));
    return {text, item.cxy};
  }
  // The long text in column 1 makes rows several lines high, so 20 of them overflow the client
  // area.
  void FillRows(int rows) {
    list.SetSize(2, rows);
    for (int row = 0; row < rows; ++row) {
      list.SetCellText(0, row, "Row " + std::to_string(row));
      list.SetCellText(1, row, "A longer text that wraps onto several lines in its column");
    }
  }
  ProbedList list;
  ListHost host;
};

TEST_F(MultilineListDialog, UnsetCellsAndColumnsComeBackEmpty) {
  EXPECT_NE(Child(CMultilineList::kHeaderId), nullptr);
  EXPECT_NE(Child(CMultilineList::kVertBarId), nullptr);
  EXPECT_NE(Child(CMultilineList::kHorzBarId), nullptr);
  list.SetSize(3, 2);
  EXPECT_EQ(list.GetCellText(1, 1), " ");
  list.SetColHeading(2, "Third");
  list.SetColWidth(2, 50);
  list.SetCellText(2, 0, "gone");
  EXPECT_EQ(Column(2), std::make_pair(std::string("Third"), 50));
  // Dropping to two columns must also discard the third one's heading, width and cells: after
  // growing again it shows a blank heading and width 100, not "Third" and 50.
  list.SetSize(2, 2);
  EXPECT_EQ(::SendMessage(Child(CMultilineList::kHeaderId), HDM_GETITEMCOUNT, 0, 0), 2);
  list.SetSize(3, 2);
  EXPECT_EQ(list.GetCellText(2, 0), " ");
  EXPECT_EQ(Column(2), std::make_pair(std::string(" "), 100));
  // An unset cell counts as one line, as high as a set one-line cell.
  list.SetCellText(0, 1, "x");
  EXPECT_EQ(list.Heights().at(0), list.Heights().at(1));
}

TEST_F(MultilineListDialog, DividerDragRewrapsOnlyAtItsEnd) {
  list.SetSize(1, 1);
  list.SetColWidth(0, 60);
  list.SetCellText(0, 0, "several words that wrap in a narrow column");
  const int narrow = list.Heights().at(0);
  ASSERT_TRUE(DialogItem(Child(CMultilineList::kHeaderId)).DragColumn(0, 300));
  // Without this check the loop below would pass even if no track notice had been recorded.
  ASSERT_FALSE(list.heightsWhileTracking.empty());
  for (const auto& heights : list.heightsWhileTracking) EXPECT_EQ(heights.at(0), narrow);
  // The wrap is redone once the drag has ended: at width 300 the text needs fewer lines than at
  // 60.
  EXPECT_LT(list.Heights().at(0), narrow);
  EXPECT_EQ(Column(0).second, 300);
}

TEST_F(MultilineListDialog, VerticalBarOnlyWhileRowsDoNotFit) {
  HWND bar = Child(CMultilineList::kVertBarId);
  list.SetSize(1, 2);
  EXPECT_FALSE(::IsWindowVisible(bar));
  // Both rows are in view, so a line-down request must leave the position at 0.
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(list.VertPos(), 0);
  FillRows(20);
  EXPECT_TRUE(::IsWindowVisible(bar));
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar));
  // One line down scrolls by the height of row 0, so the position counts in the same units as the
  // row heights.
  EXPECT_EQ(list.VertPos(), list.Heights().at(0));
  ASSERT_TRUE(platform::ui::MouseWheel(list, {20, 60}, WHEEL_DELTA));  // one line up
  EXPECT_EQ(list.VertPos(), 0);
}

TEST_F(MultilineListDialog, KeysWrapAroundAndClicksReachTheParent) {
  list.SetSize(2, 3);
  list.SetColHeading(0, "Name");
  list.SetColHeading(1, "Text");
  for (int row = 0; row < 3; ++row) list.SetCellText(0, row, "Row " + std::to_string(row));
  list.SetCellText(1, 1, "two words");
  // From the first of three rows, Up wraps to row 2 and Down wraps back to row 0.
  list.SetSelRow(0);
  KeyStroke(list, VK_UP);
  EXPECT_EQ(list.GetSelRow(), 2);
  KeyStroke(list, VK_DOWN);
  EXPECT_EQ(list.GetSelRow(), 0);
  KeyStroke(list, VK_END);
  EXPECT_EQ(list.GetSelRow(), 2);

  // Row 1 starts below the header and row 0.
  CRect client;
  list.GetClientRect(&client);
  RECT header;
  ::GetWindowRect(Child(CMultilineList::kHeaderId), &header);
  // The point lies three pixels into row 1: with a header 20 high and row 0 16 high, for example,
  // y is 39.
  const int rowOneY = (header.bottom - header.top) + list.Heights().at(0) + 3;
  ASSERT_TRUE(MouseClick(list, {20, rowOneY}));
  EXPECT_EQ(list.GetSelRow(), 1);
  platform::ui::ShotWindow(host, "list");
  // A click on empty space clears the selection and still reaches the parent, as the second of the
  // two clicks expected below.
  ASSERT_TRUE(MouseClick(list, {20, client.bottom - 25}));  // below the rows
  EXPECT_EQ(list.GetSelRow(), -1);
  PumpListMessages();
  EXPECT_EQ(host.clicks, 2);

  ASSERT_TRUE(MouseClick(list, {20, rowOneY}, 0, false, true));
  EXPECT_EQ(host.doubleClickRows, std::vector<int>{1});
}

}  // namespace
