// The layout manager's arithmetic over static maps, without windows: fixed, percent and rest
// entries, group limits, margins, linking and moving a border.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/controls/WinMgr.h"

namespace {

using Expected = std::vector<std::pair<int, CRect>>;

// One map laid out in root; rects pairs entry IDs with the rectangles expected for them.
struct LayoutCase {
  std::string name;
  std::vector<WINRECT> map;
  CRect root;
  Expected rects;
};

// For a group the third value packs the margins, horizontal in the low half and vertical in the
// high half. The kind is added to the group's own flags and says how its parent sizes it, such as
// WINRECT_REST for a nested group. Groups made here all have the ID 0, so tests reach a nested one
// through its place in the map.
WINRECT Rows(LONG margins = 0, WORD kind = 0) { return WINRECT(WINRECT_ROWS | kind, 0, margins); }
WINRECT Columns(LONG margins = 0, WORD kind = 0) { return WINRECT(WINRECT_COLUMNS | kind, 0, margins); }
WINRECT Fixed(UINT id, LONG size) { return WINRECT(WINRECT_FIXED, id, size); }
WINRECT Percent(UINT id, LONG percent) { return WINRECT(WINRECT_PERCENT, id, percent); }
WINRECT Rest(UINT id) { return WINRECT(WINRECT_REST, id, 0); }
WINRECT EndGroup() { return WINRECT(WINRECT_ENDGROUP, WINRECT_NOWINDOW, 0); }
WINRECT End() { return WINRECT(WINRECT_END, WINRECT_NOWINDOW, 0); }

// Fixed entries with a positive size are served before negative ones, whatever their order: in a
// height of 15, the entry of 20 takes all 15 and the one of -20 before it gets 0. Percentages
// round down, so 50 percent of 301 is 150 and the rest entry gets 151. Margins are cut to half the
// group: 60 on a width of 100 becomes 50, and 30 on a height of 51 becomes 25, which leaves one
// row from 25 to 26.
TEST(WinMgrLayout, SizesEntriesAsTheirKindsSay) {
  const LayoutCase cases[] = {
      {"fixed and rest",
       {Rows(), Fixed(1, 20), Rest(2), EndGroup(), End()},
       CRect(0, 0, 50, 100),
       {{1, CRect(0, 0, 50, 20)}, {2, CRect(0, 20, 50, 100)}}},
      {"fixed takes all below its size",
       {Rows(), Fixed(1, 20), Rest(2), EndGroup(), End()},
       CRect(0, 0, 50, 10),
       {{1, CRect(0, 0, 50, 10)}, {2, CRect(0, 10, 50, 10)}}},
      {"negative fixed with room",
       {Rows(), Fixed(1, -20), Rest(2), EndGroup(), End()},
       CRect(0, 0, 50, 100),
       {{1, CRect(0, 0, 50, 20)}, {2, CRect(0, 20, 50, 100)}}},
      {"negative fixed shrinks to 0",
       {Rows(), Fixed(1, -20), Fixed(2, 20), EndGroup(), End()},
       CRect(0, 0, 50, 15),
       {{1, CRect(0, 0, 50, 0)}, {2, CRect(0, 0, 50, 15)}}},
      {"positive fixed keeps its minimum first",
       {Rows(), Fixed(1, 20), Fixed(2, -20), EndGroup(), End()},
       CRect(0, 0, 50, 30),
       {{1, CRect(0, 0, 50, 20)}, {2, CRect(0, 20, 50, 30)}}},
      {"only the last rest entry takes the rest",
       {Rows(), Rest(1), Fixed(2, 20), Rest(3), EndGroup(), End()},
       CRect(0, 0, 50, 100),
       {{1, CRect(0, 0, 50, 0)}, {2, CRect(0, 0, 50, 20)}, {3, CRect(0, 20, 50, 100)}}},
      {"percent of 301",
       {Columns(), Percent(1, 50), Rest(2), EndGroup(), End()},
       CRect(0, 0, 301, 40),
       {{1, CRect(0, 0, 150, 40)}, {2, CRect(150, 0, 301, 40)}}},
      {"margins",
       {Rows(MAKELONG(10, 8)), Rest(1), EndGroup(), End()},
       CRect(0, 0, 100, 50),
       {{1, CRect(10, 8, 90, 42)}}},
      {"margins beyond half the group",
       {Rows(MAKELONG(60, 30)), Rest(1), EndGroup(), End()},
       CRect(0, 0, 100, 51),
       {{1, CRect(50, 25, 50, 26)}}},
      {"negative margins shrink like positive ones",
       {Rows(MAKELONG(-10, -8)), Rest(1), EndGroup(), End()},
       CRect(0, 0, 100, 50),
       {{1, CRect(10, 8, 90, 42)}}},
      {"nested groups",
       {Rows(), Fixed(1, 10), Columns(0, WINRECT_REST), Fixed(2, 30), Rest(3), EndGroup(), EndGroup(), End()},
       CRect(0, 0, 100, 60),
       {{1, CRect(0, 0, 100, 10)}, {2, CRect(0, 10, 30, 60)}, {3, CRect(30, 10, 100, 60)}}},
  };
  for (const LayoutCase& c : cases) {
    // The manager writes its results into the entries it is given, so each case works on its own
    // copy, which has to outlive the manager.
    std::vector<WINRECT> map = c.map;
    CWinMgr manager(map.data());
    manager.CalcLayout(c.root, nullptr);
    for (const auto& [id, expected] : c.rects) EXPECT_EQ(manager.GetRect(id), expected) << c.name << ", entry " << id;
  }
}

TEST(WinMgrLayout, GroupLimitsAndMargins) {
  // The sizes are those of the whole map, that is, of its outermost group.
  struct LimitCase {
    std::string name;
    std::vector<WINRECT> map;
    SIZE min, max, desired;
  };
  const LimitCase cases[] = {
      // Fixed entries limit a row group only in height, and along its direction it sets no maximum.
      {"rows of fixed entries",
       {Rows(), Fixed(1, 20), Fixed(2, 30), EndGroup(), End()},
       {0, 50},
       {0x7FFF, 0x7FFF},
       {0, 50}},
      {"columns of fixed entries",
       {Columns(), Fixed(1, 20), Fixed(2, 30), EndGroup(), End()},
       {50, 0},
       {0x7FFF, 0x7FFF},
       {50, 0}},
      {"negative fixed sets no minimum", {Rows(), Fixed(1, -20), EndGroup(), End()}, {0, 0}, {0x7FFF, 0x7FFF}, {0, 20}},
      {"positive margins count in the minimum",
       {Rows(MAKELONG(5, 3)), Fixed(1, 20), EndGroup(), End()},
       {10, 26},
       {0x7FFF, 0x7FFF},
       {10, 26}},
      {"negative margins only in the desired size",
       {Rows(MAKELONG(-5, -3)), Fixed(1, 20), EndGroup(), End()},
       {0, 20},
       {0x7FFF, 0x7FFF},
       {10, 26}},
  };
  // Margins count on both sides: 5 and 3 around a fixed height of 20 give 2 * 5 = 10 and 20 + 2 *
  // 3 = 26. Negative margins may shrink away, so the minimum stays at 0 and 20 while the desired
  // size is again 10 and 26.
  for (const LimitCase& c : cases) {
    std::vector<WINRECT> map = c.map;
    CWinMgr manager(map.data());
    SIZEINFO si;
    manager.GetMinMaxInfo(nullptr, si);
    EXPECT_EQ(si.szMin.cx, c.min.cx) << c.name;
    EXPECT_EQ(si.szMin.cy, c.min.cy) << c.name;
    EXPECT_EQ(si.szMax.cx, c.max.cx) << c.name;
    EXPECT_EQ(si.szMax.cy, c.max.cy) << c.name;
    EXPECT_EQ(si.szDesired.cx, c.desired.cx) << c.name;
    EXPECT_EQ(si.szDesired.cy, c.desired.cy) << c.name;
  }
  // The record for the window system.
  std::vector<WINRECT> map = {Columns(), Fixed(1, 40), Fixed(2, 25), EndGroup(), End()};
  CWinMgr manager(map.data());
  MINMAXINFO info{};
  manager.GetMinMaxInfo(nullptr, &info);
  // The widths of the two columns add up: 40 + 25.
  EXPECT_EQ(info.ptMinTrackSize.x, 65);
  EXPECT_EQ(info.ptMaxTrackSize.y, 0x7FFF);
}

TEST(WinMgrLayout, LinksTheMapAndFindsEntries) {
  // By index: 0 is the root, 1 a fixed entry, 2 the inner group with its children 3 and 4 and its
  // closing entry 5, and 6 the last child of the root. The constructor alone links them, since the
  // checks below run without any layout.
  std::vector<WINRECT> map = {
      Rows(), Fixed(1, 10), Columns(0, WINRECT_REST), Rest(2), Rest(3), EndGroup(), Fixed(4, 5), EndGroup(), End()};
  CWinMgr manager(map.data());
  WINRECT* root = map.data();
  EXPECT_EQ(map[1].Next(), &map[2]);
  EXPECT_EQ(map[2].Next(), &map[6]);  // past the inner group's closing entry
  EXPECT_EQ(map[6].Prev(), &map[2]);
  EXPECT_EQ(map[6].Next(), nullptr);
  EXPECT_EQ(map[4].Parent(), &map[2]);
  EXPECT_EQ(map[6].Parent(), root);
  EXPECT_EQ(map[1].Children(), nullptr);
  std::vector<UINT> ids;
  CWinGroupIterator it;
  // The iterator stays on one level: it yields the inner group itself, with the ID 0, but not its
  // children 2 and 3.
  for (it = root; it; it.Next()) ids.push_back(static_cast<WINRECT*>(it)->GetID());
  EXPECT_EQ(ids, (std::vector<UINT>{1, 0, 4}));
  EXPECT_EQ(it.Next(), nullptr);  // stays at the end

  EXPECT_EQ(manager.FindRect(3), &map[4]);
  EXPECT_EQ(manager.FindRect(99), nullptr);
  // An ID that is not in the map: an empty rectangle, nothing set, nothing moved.
  EXPECT_EQ(manager.GetRect(99), CRect());
  manager.SetRect(99, CRect(1, 2, 3, 4));
  manager.MoveRect(99, POINT{5, 5}, nullptr);
  // An entry's rectangle can be set directly and is read back unchanged, without a layout run.
  manager.SetRect(3, CRect(1, 2, 3, 4));
  EXPECT_EQ(manager.GetRect(3), CRect(1, 2, 3, 4));

  // The margins are read back as signed 16-bit halves: -4 is stored as 0xFFFC and must not come
  // back as 65532.
  WINRECT group(WINRECT_ROWS | WINRECT_TOFIT, 0, MAKELONG(static_cast<WORD>(-4), 7));
  int mx = 0, my = 0;
  EXPECT_TRUE(group.GetMargins(mx, my));
  EXPECT_EQ(mx, -4);
  EXPECT_EQ(my, 7);
  WINRECT toFit(WINRECT_TOFIT, 5, 0);
  // Only a group has margins; for a plain entry the call returns FALSE.
  EXPECT_FALSE(toFit.GetMargins(mx, my));
  // The fitted size shares the 32-bit value that holds margins in a group, but its halves are
  // unsigned: read as signed, 40000 would come back as -25536.
  toFit.SetToFitSize(SIZE{40000, 12});
  EXPECT_EQ(toFit.GetToFitSize().cx, 40000);  // unsigned halves
  EXPECT_EQ(toFit.GetToFitSize().cy, 12);
}

TEST(WinMgrLayout, MovingABorderMovesBothNeighbours) {
  // Entry 2 is a bar 4 wide between entry 1 on its left and a nested row group, index 3, on its
  // right.
  std::vector<WINRECT> map = {Columns(),  Rest(1),    Fixed(2, 4), Rows(0, WINRECT_REST), Fixed(3, 10), Rest(4),
                              EndGroup(), EndGroup(), End()};
  CWinMgr manager(map.data());
  manager.CalcLayout(CRect(0, 0, 104, 50), nullptr);
  ASSERT_EQ(manager.GetRect(2), CRect(0, 0, 4, 50));  // the rest entry got nothing before the group
  // The layout gave entry 1 no width, so the three neighbours are placed by hand to leave room on
  // both sides of the bar: 0 to 50, 50 to 54 and 54 to 104. The group shares the ID 0 with the
  // root and is therefore set through its map entry.
  manager.SetRect(1, CRect(0, 0, 50, 50));
  manager.SetRect(2, CRect(50, 0, 54, 50));
  map[3].SetRect(CRect(54, 0, 104, 50));
  // Moving by -20 shifts the bar to 30 to 34, pulls the right edge of entry 1 from 50 to 30 and
  // the left edge of the group from 54 to 34. The outer edges 0 and 104 stay, so the total width
  // is kept.
  manager.MoveRect(2, POINT{-20, 33}, nullptr);  // across a column group only x counts
  EXPECT_EQ(manager.GetRect(1), CRect(0, 0, 30, 50));
  EXPECT_EQ(manager.GetRect(2), CRect(30, 0, 34, 50));
  EXPECT_EQ(map[3].GetRect(), CRect(34, 0, 104, 50));
  // The group next to it is laid out again.
  EXPECT_EQ(manager.GetRect(3), CRect(34, 0, 104, 10));
  EXPECT_EQ(manager.GetRect(4), CRect(34, 10, 104, 50));
}

}  // namespace
