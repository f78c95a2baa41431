// The grid window through a test grid (fixed cell sizes, texts from a table, one text refused),
// the adjust window over two such grids, the scroll model and the widget's events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/AdjWnd.h"
#include "framework/controls/Adjust.h"
#include "framework/controls/ArrayWnd.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"

using platform::ui::MouseClick;
using platform::ui::MouseWheel;
using platform::ui::PressKey;
using platform::ui::ScrollBarAction;
using platform::ui::WindowPixel;

namespace {

constexpr int kGridCellWidth = 40;
constexpr int kGridCellHeight = 20;
constexpr int kGridRowNames = 30;
constexpr COLORREF kGridWhite = RGB(255, 255, 255);
constexpr COLORREF kGridBlack = RGB(0, 0, 0);

class TestGrid : public CArrayWnd {
 public:
  std::map<std::pair<unsigned, unsigned>, std::string> texts{{{0, 1}, "0x11"}, {{1, 2}, "0x12"}, {{3, 0}, "abc"}};
  std::vector<std::string> accepted;
  bool minCellSet = false;
  unsigned minCellRow = 0, minCellCol = 0;

  int GetCellWidth(unsigned) override { return kGridCellWidth; }
  int GetCellHeight(unsigned) override { return kGridCellHeight; }
  void DrawCell(HDC dc, unsigned row, unsigned column, RECT* rect) override {
    HBRUSH white = CreateSolidBrush(kGridWhite);
    FillRect(dc, rect, white);
    DeleteObject(white);
    auto it = texts.find({row, column});
    if (it != texts.end())
      TextOut(dc, rect->left + 2, rect->top + 2, it->second.c_str(), static_cast<int>(it->second.size()));
  }
  void DrawRowName(HDC dc, unsigned row, RECT* rect) override {
    const std::string name = std::to_string(row);
    TextOut(dc, rect->left + 2, rect->top + 2, name.c_str(), static_cast<int>(name.size()));
  }
  int GetCellText(unsigned row, unsigned column, char* text, unsigned size) override {
    auto it = texts.find({row, column});
    if (it == texts.end()) return 0;
    std::strncpy(text, it->second.c_str(), size - 1);
    return 1;
  }
  int ValidateInp(unsigned, unsigned, const char* text) override {
    if (std::strcmp(text, "bad") == 0) return 0;
    accepted.push_back(text);
    return 1;
  }
  void GetMinCell(unsigned& row, unsigned& column) override {
    if (!minCellSet) return CArrayWnd::GetMinCell(row, column);
    row = minCellRow;
    column = minCellCol;
  }
  void OnRealize() override {}
};

struct RecordingSink : CCtrlEvt {
  std::vector<std::pair<unsigned, intptr_t>> events;
  void OnCtrlEvt(unsigned event, intptr_t param) override { events.emplace_back(event, param); }
};

class Host : public CWnd {};

std::string EditorText(CArrayWnd& grid) {
  std::string text;
  grid.GetEditor().GetWindowText(text);
  return text;
}

std::vector<std::string> GridHistory(CHistory& history) {
  std::vector<std::string> texts;
  for (CHistory::POSITION pos = history.GetHeadPosition(); pos;) texts.push_back(history.GetNext(pos));
  return texts;
}

// A grid of 100 rows and 8 columns with row names, 11 rows and 4 columns fully shown.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Grid", WS_CAPTION | WS_VISIBLE, 0, 0, 320, 260, nullptr, 0));
    grid_.SetMaxRow(99);
    grid_.SetnCol(8);
    grid_.SetRowNameWidth(kGridRowNames);
    RECT r{0, 0, kGridRowNames + 4 * kGridCellWidth + 10, 11 * kGridCellHeight + 5};
    ASSERT_TRUE(grid_.Create(&r, host_));
    ASSERT_TRUE(grid_.IsRealize());
  }
  POINT CellPoint(unsigned row, unsigned column) {
    return {static_cast<LONG>(kGridRowNames + (column - grid_.GetDisplayCol()) * kGridCellWidth + 5),
            static_cast<LONG>((row - grid_.GetDisplayRow()) * kGridCellHeight + 5)};
  }
  Host host_;
  TestGrid grid_;
};

TEST_F(GridTest, LayoutFollowsTheClientSize) {
  EXPECT_EQ(grid_.GetMaxDisplayRow(), 10u);      // 11 rows of 20 in 225 pixels
  EXPECT_EQ(grid_.GetMaxDisplayRowPlus(), 11u);  // and part of the twelfth
  EXPECT_EQ(grid_.GetMaxDisplayCol(), 3u);       // 4 columns of 40 in 170 pixels
  EXPECT_EQ(grid_.GetMaxDisplayColPlus(), 4u);
  EXPECT_EQ(grid_.Row2MinScrollPos(20), 10u);  // rows 10 to 20 fit
  EXPECT_EQ(grid_.Row2MinScrollPos(5), 0u);    // not below the minimum row

  // Exactly eleven rows and one pixel: the last one still counts as fully shown.
  grid_.MoveWindow(0, 0, kGridRowNames + 2 * kGridCellWidth + 1, 11 * kGridCellHeight + 1);
  EXPECT_EQ(grid_.GetMaxDisplayRow(), 10u);
  EXPECT_EQ(grid_.GetMaxDisplayCol(), 1u);
  EXPECT_EQ(grid_.GetMaxDisplayColPlus(), 2u);

  // A row taller than the data area becomes the first displayed row itself.
  grid_.MoveWindow(0, 0, 200, 10);
  EXPECT_EQ(grid_.Row2MinScrollPos(7), 7u);
  grid_.MoveCursor(7, 0);
  EXPECT_EQ(grid_.GetDisplayRow(), 7u);
}

TEST_F(GridTest, CursorRulesPagesAndTheWheel) {
  // Page Up with two rows above and a page of ten: to the minimum row, the cursor ten up.
  ASSERT_EQ(grid_.MoveCursor(12, 0), 1);
  ASSERT_EQ(grid_.GetDisplayRow(), 2u);
  EXPECT_TRUE(PressKey(grid_, VK_PRIOR));
  EXPECT_EQ(grid_.GetDisplayRow(), 0u);
  EXPECT_EQ(grid_.GetCurRow(), 2u);
  // With fewer rows allowed above, the cursor stays.
  grid_.VScroll(2);
  EXPECT_TRUE(PressKey(grid_, VK_PRIOR));
  EXPECT_EQ(grid_.GetDisplayRow(), 0u);
  EXPECT_EQ(grid_.GetCurRow(), 2u);
  // Page Down: the last fully shown row becomes the first, the cursor follows.
  EXPECT_TRUE(PressKey(grid_, VK_NEXT));
  EXPECT_EQ(grid_.GetDisplayRow(), 10u);
  EXPECT_EQ(grid_.GetCurRow(), 12u);
  EXPECT_TRUE(PressKey(grid_, VK_END, false, true));
  EXPECT_EQ(grid_.GetCurRow(), 99u);
  EXPECT_EQ(grid_.GetCurCol(), 7u);
  EXPECT_EQ(grid_.GetMaxDisplayRow(), 99u);

  // The wheel: a notch is three rows, half a notch one; down stops with the last row shown.
  grid_.VScroll(10);
  const POINT at{60, 30};
  EXPECT_TRUE(MouseWheel(grid_, at, 120));
  EXPECT_EQ(grid_.GetDisplayRow(), 7u);
  EXPECT_TRUE(MouseWheel(grid_, at, 60));
  EXPECT_EQ(grid_.GetDisplayRow(), 6u);
  EXPECT_TRUE(MouseWheel(grid_, at, -120));
  EXPECT_EQ(grid_.GetDisplayRow(), 9u);
  grid_.VScroll(88);
  EXPECT_TRUE(MouseWheel(grid_, at, -360));
  EXPECT_EQ(grid_.GetDisplayRow(), 89u);
  EXPECT_EQ(grid_.GetMaxDisplayRow(), 99u);

  // A partial first row: minimum cell (0, 3).
  grid_.minCellSet = true;
  grid_.minCellCol = 3;
  EXPECT_EQ(grid_.CanMoveCursor(0, 2), 0);
  EXPECT_EQ(grid_.MoveCursor(0, 2), 0);
  EXPECT_EQ(grid_.MoveCursor(1, 0), 1);
  EXPECT_EQ(grid_.MoveCursorRel(-1, 0), 0);  // (0, 0) is before the minimum cell
  EXPECT_EQ(grid_.CanMoveCursorRel(-2, 0), 0);
  EXPECT_TRUE(PressKey(grid_, VK_HOME, false, true));
  EXPECT_EQ(grid_.GetCurRow(), 0u);
  EXPECT_EQ(grid_.GetCurCol(), 3u);
}

TEST_F(GridTest, ClicksEditingAndTheHistories) {
  platform::ScopedBeepCounter beeps;
  // A click moves the cursor, a double click edits the cell with its text.
  ASSERT_TRUE(MouseClick(grid_, CellPoint(1, 2)));
  EXPECT_EQ(grid_.GetCurRow(), 1u);
  EXPECT_EQ(grid_.GetCurCol(), 2u);
  EXPECT_FALSE(grid_.IsEdit());
  ASSERT_TRUE(MouseClick(grid_, CellPoint(0, 1), 0, false, true));
  ASSERT_TRUE(grid_.IsEditCell());
  EXPECT_EQ(EditorText(grid_), "0x11");
  EXPECT_TRUE(grid_.GetEditor().IsWindowVisible());

  // A refused Enter beeps once and keeps the editor; Escape then keeps the refused text.
  grid_.GetEditor().SetText("bad");
  EXPECT_TRUE(PressKey(grid_.GetEditor(), VK_RETURN));
  EXPECT_EQ(beeps.Count(), 1u);
  EXPECT_TRUE(grid_.IsEditCell());
  EXPECT_TRUE(PressKey(grid_.GetEditor(), VK_ESCAPE));
  EXPECT_FALSE(grid_.IsEdit());
  EXPECT_FALSE(grid_.GetEditor().IsWindowVisible());
  EXPECT_EQ(GridHistory(grid_.GetInputHistory()), std::vector<std::string>{"bad"});
  // A plain cancel keeps nothing; an accepted text enters the history.
  ASSERT_EQ(grid_.EditCell(), 1);
  grid_.GetEditor().SetText("dropped");
  grid_.EndEdit(0);
  ASSERT_EQ(grid_.EditCell(), 1);
  EXPECT_EQ(EditorText(grid_), "0x11");
  EXPECT_TRUE(PressKey(grid_.GetEditor(), VK_RETURN));
  EXPECT_EQ(grid_.accepted, std::vector<std::string>{"0x11"});
  EXPECT_EQ(GridHistory(grid_.GetInputHistory()), (std::vector<std::string>{"0x11", "bad"}));
  EXPECT_EQ(beeps.Count(), 1u);

  // A click in the row-name column edits that row's name with the address history.
  ASSERT_TRUE(MouseClick(grid_, POINT{5, 3 * kGridCellHeight + 5}));
  EXPECT_TRUE(grid_.IsEditRowName());
  EXPECT_EQ(grid_.GetCurRow(), 3u);
  EXPECT_EQ(grid_.GetCurCol(), 0u);
  EXPECT_EQ(grid_.GetEditor().GetHistory(), &grid_.GetAdrHistory());
  grid_.GetEditor().SetText("0x4000");
  EXPECT_TRUE(PressKey(grid_.GetEditor(), VK_RETURN));
  EXPECT_FALSE(grid_.IsEdit());
  EXPECT_EQ(GridHistory(grid_.GetAdrHistory()), std::vector<std::string>{"0x4000"});

  // Tab while editing commits, moves one column right and edits there.
  ASSERT_EQ(grid_.EditCell(), 1);
  EXPECT_EQ(EditorText(grid_), "abc");
  EXPECT_EQ(grid_.ProcessTab(PROCESSTAB_NEXT), 1);
  EXPECT_EQ(grid_.GetCurCol(), 1u);
  EXPECT_TRUE(grid_.IsEditCell());
  EXPECT_EQ(grid_.accepted.back(), "abc");
  EXPECT_EQ(grid_.ProcessTab(PROCESSTAB_PREV), 0);
  grid_.EndEdit(0);
}

TEST_F(GridTest, ClipboardCommandsWorkTheEditor) {
  EXPECT_EQ(grid_.CanEdit(CArrayWnd::CmdCopy), 0);  // not editing
  ASSERT_EQ(grid_.MoveCursor(0, 1), 1);
  ASSERT_EQ(grid_.EditCell(), 1);
  grid_.GetEditor().SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, 0));
  EXPECT_EQ(grid_.CanEdit(CArrayWnd::CmdCut), 0);  // nothing selected
  grid_.GetEditor().SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  EXPECT_EQ(grid_.CanEdit(CArrayWnd::CmdCopy), 1);
  EXPECT_EQ(grid_.Edit(CArrayWnd::CmdCopy), 1);
  ASSERT_TRUE(OpenClipboard(nullptr));
  const char* copied = static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT)));
  EXPECT_STREQ(copied, "0x11");
  CloseClipboard();
  EXPECT_EQ(grid_.Edit(CArrayWnd::CmdCut), 1);
  EXPECT_EQ(EditorText(grid_), "");
  EXPECT_EQ(grid_.CanEdit(CArrayWnd::CmdPaste), 1);
  EXPECT_EQ(grid_.Edit(CArrayWnd::CmdPaste), 1);
  EXPECT_EQ(EditorText(grid_), "0x11");
  grid_.EndEdit(0);
}

TEST_F(GridTest, FocusEventsAndTheFocusFrame) {
  RecordingSink sink;
  const unsigned mask = CWidget::EvtFocus | CWidget::EvtSize;
  grid_.SetEvtSink(&sink, 1, &mask);
  grid_.SetBackground(RGB(192, 192, 192));
  grid_.SetFocus(1);
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.back(), (std::pair<unsigned, intptr_t>{1, 1}));
  EXPECT_EQ(grid_.HasFocus(), 1);
  ASSERT_EQ(grid_.EditCell(), 1);  // the editor takes the focus: lost by the grid, had by the box
  EXPECT_EQ(sink.events.back(), (std::pair<unsigned, intptr_t>{1, 1}));
  EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), std::pair<unsigned, intptr_t>{1, 0}), sink.events.end());
  grid_.EndEdit(0);
  grid_.MoveWindow(0, 0, 250, 200);
  EXPECT_EQ(sink.events.back(), (std::pair<unsigned, intptr_t>{2, 0}));

  // The frame of the cursor cell (1, 1): its one-pixel edges inverted, white cells black there.
  grid_.MoveCursor(1, 1);
  grid_.UpdateWindow();
  const int left = kGridRowNames + kGridCellWidth, top = kGridCellHeight;
  EXPECT_EQ(WindowPixel(grid_, {left + 20, top}), kGridBlack);
  EXPECT_EQ(WindowPixel(grid_, {left + 20, top + kGridCellHeight - 1}), kGridBlack);
  EXPECT_EQ(WindowPixel(grid_, {left, top + 10}), kGridBlack);
  EXPECT_EQ(WindowPixel(grid_, {left + kGridCellWidth - 1, top + 10}), kGridBlack);
  EXPECT_EQ(WindowPixel(grid_, {left + 20, top + 10}), kGridWhite);
  EXPECT_EQ(WindowPixel(grid_, {left + 20 + kGridCellWidth, top}), kGridWhite);  // the cell beside
  // Below the last row the background brush fills the rest.
  grid_.SetMaxRow(5);
  grid_.Invalidate();
  grid_.UpdateWindow();
  EXPECT_EQ(WindowPixel(grid_, {100, 6 * kGridCellHeight + 10}), RGB(192, 192, 192));
  EXPECT_EQ(WindowPixel(grid_, {left + 20, top}), kGridBlack);
  platform::ui::ShotWindow(host_, "grid");
}

// ---- the adjust window over two grids in one row

class TestAdjWnd : public CAdjWnd {
 public:
  TestGrid grids[2];
  int ProcessTab(tagPROCESSTAB kind) override {
    for (TestGrid& grid : grids)
      if (grid.IsEdit() || ::GetFocus() == grid.m_hWnd) return grid.ProcessTab(kind);
    return 0;
  }
  void RecalcLayout(RECT* rect) override {
    CAdjWnd::RecalcLayout(rect);
    RECT client;
    GetClientRect(&client);
    const int half = (client.right - client.left) / 2;
    if (grids[0].m_hWnd) grids[0].MoveWindow(0, 0, half, client.bottom);
    if (grids[1].m_hWnd) grids[1].MoveWindow(half, 0, client.right - half, client.bottom);
  }

 protected:
  void CreateWnds() override {
    RECT client;
    GetClientRect(&client);
    const int half = (client.right - client.left) / 2;
    for (unsigned column = 0; column < 2; ++column) {
      grids[column].SetMaxRow(999);
      grids[column].SetnCol(8);
      grids[column].SetRowName(0);
      RECT r{column ? half : 0, 0, column ? client.right : half, client.bottom};
      grids[column].Create(&r, m_hWnd);
      InsertWnd(&grids[column], column, 0, 0);
    }
  }
  void DestroyWnds() override {
    for (TestGrid& grid : grids)
      if (grid.m_hWnd) grid.DestroyWindow();
  }
  void ResetWnds() override {}
};

struct HintLog : IObserver {
  std::vector<std::pair<unsigned, intptr_t>> hints;
  void OnChanged(unsigned hint, intptr_t param, IModel*) override { hints.emplace_back(hint, param); }
};

TEST(AdjustTest, SetInfoClampsTheValueQuietly) {
  CAdjust adjust;
  HintLog log;
  adjust.AddObserver(&log);
  adjust.SetVal(30);
  adjust.SetInfo(10, 20, 5);
  EXPECT_EQ(adjust.GetVal(), 20u);
  EXPECT_EQ(log.hints, (std::vector<std::pair<unsigned, intptr_t>>{{0, 30}, {1, 0}}));
  uint32_t minimum = 0, maximum = 0, page = 0;
  adjust.GetInfo(minimum, maximum, page);
  EXPECT_EQ(minimum + maximum + page, 35u);
  adjust.RemoveObserver(&log);
}

class AdjWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Adjust", WS_CAPTION | WS_VISIBLE, 0, 0, 500, 300, nullptr, 0));
    const int bar = GetSystemMetrics(SM_CYHSCROLL);
    // Ten rows of 20 fully shown in each grid.
    RECT r{0, 0, 2 * 4 * kGridCellWidth + bar, 10 * kGridCellHeight + 5 + bar};
    ASSERT_TRUE(adj_.Create(&r, host_));
    ASSERT_TRUE(adj_.IsRealize());
  }
  SCROLLINFO Info(CScrollBar& bar) {
    SCROLLINFO info{};
    bar.GetScrollInfo(&info);
    return info;
  }
  Host host_;
  TestAdjWnd adj_;
  const unsigned long left_ = CAdjWnd::MakeHandle(0, 0, 0);
  const unsigned long right_ = CAdjWnd::MakeHandle(1, 0, 0);
};

TEST_F(AdjWndTest, PerMilleBarsAndSharedRows) {
  EXPECT_EQ(adj_.GetWnd(right_), &adj_.grids[1]);
  EXPECT_NE(adj_.GetSizeGrip(), nullptr);
  EXPECT_EQ(adj_.grids[0].GetArrayWndEvt(), &adj_);
  // 1000 rows, a page of 50: 50 per mille; row 500 puts the thumb at 500.
  adj_.SetVScrollInfo(left_, 0, 999, 50);
  SCROLLINFO info = Info(adj_.GetVScrollBar());
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 999);
  EXPECT_EQ(info.nPage, 50u);
  adj_.VScroll(left_, 500);
  EXPECT_EQ(Info(adj_.GetVScrollBar()).nPos, 500);
  EXPECT_EQ(adj_.grids[0].GetDisplayRow(), 500u);
  EXPECT_EQ(adj_.grids[1].GetDisplayRow(), 500u);
  EXPECT_EQ(Info(adj_.GetVScrollBar()).nPage, 10u);  // the grids' own page: ten rows

  // VScroll of one grid moves both grids of its row.
  adj_.grids[1].VScroll(3);
  EXPECT_EQ(adj_.grids[0].GetDisplayRow(), 3u);
  unsigned horizontal = 0, vertical = 0;
  adj_.GetScrollPos(left_, horizontal, vertical);
  EXPECT_EQ(vertical, 3u);

  // The grid in column 0 scrolls alone, without a bar; column 1 has the horizontal bar.
  adj_.grids[0].HScroll(2);
  EXPECT_EQ(adj_.grids[0].GetDisplayCol(), 2u);
  EXPECT_EQ(adj_.grids[1].GetDisplayCol(), 0u);
  EXPECT_EQ(Info(adj_.GetHScrollBar()).nPos, 0);
  adj_.grids[1].HScroll(1);
  EXPECT_EQ(Info(adj_.GetHScrollBar()).nPos, 1);
}

TEST_F(AdjWndTest, BarActionsFollowTheScrollCodeTable) {
  HWND vbar = adj_.GetVScrollBar();
  HWND hbar = adj_.GetHScrollBar();
  adj_.VScroll(left_, 3);
  ASSERT_TRUE(ScrollBarAction(vbar, SB_CTL, SB_PAGEUP));  // 3 - 10 stops at 0
  EXPECT_EQ(adj_.grids[0].GetDisplayRow(), 0u);
  EXPECT_EQ(adj_.grids[1].GetDisplayRow(), 0u);
  ScrollBarAction(vbar, SB_CTL, SB_PAGEUP);  // at 0: nothing
  ScrollBarAction(vbar, SB_CTL, SB_LINEUP);
  EXPECT_EQ(adj_.grids[1].GetDisplayRow(), 0u);
  ASSERT_TRUE(ScrollBarAction(vbar, SB_CTL, SB_PAGEDOWN));
  EXPECT_EQ(adj_.grids[0].GetDisplayRow(), 10u);
  ASSERT_TRUE(ScrollBarAction(vbar, SB_CTL, SB_LINEDOWN));
  EXPECT_EQ(adj_.grids[1].GetDisplayRow(), 11u);
  ASSERT_TRUE(ScrollBarAction(vbar, SB_CTL, SB_THUMBPOSITION, 500));
  EXPECT_EQ(adj_.grids[0].GetDisplayRow(), 500u);
  ASSERT_TRUE(ScrollBarAction(vbar, SB_CTL, SB_BOTTOM));
  EXPECT_EQ(adj_.grids[1].GetDisplayRow(), 990u);
  EXPECT_EQ(adj_.grids[1].GetMaxDisplayRow(), 999u);
  ASSERT_TRUE(ScrollBarAction(hbar, SB_CTL, SB_LINEDOWN));
  EXPECT_EQ(adj_.grids[1].GetDisplayCol(), 1u);
  EXPECT_EQ(adj_.grids[0].GetDisplayCol(), 0u);
  ASSERT_TRUE(ScrollBarAction(hbar, SB_CTL, SB_BOTTOM));
  EXPECT_EQ(adj_.grids[1].GetDisplayCol(), 4u);  // columns 4 to 7 shown
}

TEST_F(AdjWndTest, TabKeysReachProcessTabAndFocusEventsComeFromTheGrids) {
  RecordingSink sink;
  const unsigned mask = CWidget::EvtFocus;
  adj_.SetEvtSink(&sink, 1, &mask);
  EXPECT_EQ(adj_.GetEvtFlags() & CWidget::EvtFocus, 0u);
  adj_.grids[0].SetFocus(1);
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.back(), (std::pair<unsigned, intptr_t>{1, 1}));

  ASSERT_EQ(adj_.grids[0].EditCell(), 1);
  EXPECT_TRUE(PressKey(adj_.grids[0].GetEditor(), VK_TAB));
  EXPECT_EQ(adj_.grids[0].GetCurCol(), 1u);
  EXPECT_TRUE(adj_.grids[0].IsEditCell());
  EXPECT_EQ(EditorText(adj_.grids[0]), "0x11");
  EXPECT_EQ(adj_.ProcessKey(VK_TAB, MODIFIER_CTRL), 0);
  EXPECT_EQ(adj_.ProcessKey(VK_TAB, MODIFIER_SHIFT), 1);
  adj_.grids[0].EndEdit(0);

  // Destroying the adjust window destroys its grids.
  adj_.DestroyWindow();
  EXPECT_FALSE(adj_.IsRealize());
  EXPECT_EQ(adj_.grids[0].m_hWnd, nullptr);
}

}  // namespace
