// List views the parent fills and draws: a virtual list of 100,000 rows that asks only for the
// rows it shows, a custom-drawn list with its own colour in every cell (and a selected row drawn
// in the parent's colours when the parent clears the selection for the paint), and the header's
// notifications passed on to the parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/TestDriver.h"

using platform::ui::WindowPixel;

namespace {

constexpr COLORREF kItemRed = RGB(220, 0, 0);
constexpr COLORREF kItemBlue = RGB(0, 0, 200);

class DrawHost : public CWnd {
 public:
  std::set<int> asked;      // the rows LVN_GETDISPINFO asked for
  std::vector<NMLVCACHEHINT> hints;
  std::vector<std::string> stages;
  std::vector<UINT> codes;  // header and column notifications
  LRESULT refuseTrack = 0;
  bool clearSelectionWhileDrawn = false;
  CListCtrl* list = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_NOTIFY) return CWnd::WindowProc(message, wParam, lParam);
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    switch (header->code) {
      case LVN_GETDISPINFO: {
        auto* info = reinterpret_cast<NMLVDISPINFO*>(lParam);
        asked.insert(info->item.iItem);
        if (info->item.mask & LVIF_TEXT)
          std::snprintf(info->item.pszText, static_cast<size_t>(info->item.cchTextMax), "cell %d.%d", info->item.iItem,
                        info->item.iSubItem);
        if (info->item.mask & LVIF_IMAGE) info->item.iImage = -1;
        return 0;
      }
      case LVN_ODCACHEHINT: hints.push_back(*reinterpret_cast<NMLVCACHEHINT*>(lParam)); return 0;
      case LVN_ODFINDITEM: {
        const auto* find = reinterpret_cast<NMLVFINDITEM*>(lParam);
        return find->lvfi.psz != nullptr && std::string(find->lvfi.psz) == "cell 777.0" ? 777 : -1;
      }
      case NM_CUSTOMDRAW: return Draw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
      case HDN_BEGINTRACK: codes.push_back(header->code); return refuseTrack;
      case HDN_TRACK: case HDN_ENDTRACK: case HDN_ITEMCLICK: case HDN_ITEMDBLCLICK: case LVN_COLUMNCLICK:
        codes.push_back(header->code);
        return 0;
      default: return 0;
    }
  }

  // Every cell in its own colour: red where row and column add up even, else blue.
  LRESULT Draw(NMLVCUSTOMDRAW* cd) {
    const auto row = static_cast<int>(cd->nmcd.dwItemSpec);
    switch (cd->nmcd.dwDrawStage) {
      case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
      case CDDS_ITEMPREPAINT:
        if (row < 3) stages.push_back("item " + std::to_string(row));
        if (clearSelectionWhileDrawn && (list->GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
          list->SetItemState(row, 0, LVIS_SELECTED);
          m_restore = row;
        }
        return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        if (row < 3) stages.push_back("cell " + std::to_string(row) + "." + std::to_string(cd->iSubItem));
        cd->clrTextBk = (row + cd->iSubItem) % 2 == 0 ? kItemRed : kItemBlue;
        cd->clrText = RGB(255, 255, 255);
        return CDRF_NEWFONT;
      case CDDS_ITEMPOSTPAINT:
        if (row < 3) stages.push_back("after " + std::to_string(row));
        if (m_restore == row) {
          list->SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
          m_restore = -1;
        }
        return CDRF_DODEFAULT;
      default: return CDRF_DODEFAULT;
    }
  }

 private:
  int m_restore = -1;
};

class Lists : public ::testing::Test {
 protected:
  void MakeList(DWORD style) {
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Lists", WS_CAPTION | WS_VISIBLE, 0, 0, 320, 240, nullptr, 0));
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | style, CRect(0, 0, 300, 220), &host, 205));
    host.list = &list;
    list.InsertColumn(0, "Time", LVCFMT_LEFT, 120);
    list.InsertColumn(1, "Text", LVCFMT_LEFT, 150);
  }
  void TearDown() override { host.DestroyWindow(); }
  DrawHost host;
  CListCtrl list;
};

TEST_F(Lists, AVirtualListOfManyRowsAsksOnlyForTheRowsItShows) {
  MakeList(LVS_OWNERDATA);
  list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  ASSERT_TRUE(list.SetItemCountEx(100000, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL));
  EXPECT_EQ(list.GetItemCount(), 100000);

  WindowPixel(list, {1, 1});  // drawn
  ASSERT_FALSE(host.asked.empty());
  EXPECT_LT(*host.asked.rbegin(), 40);  // the first page only
  ASSERT_FALSE(host.hints.empty());
  EXPECT_EQ(host.hints.back().iFrom, 0);
  EXPECT_LT(host.hints.back().iTo, 40);

  // The last row, once shown, is asked for; the rows between are never.
  host.asked.clear();
  ASSERT_TRUE(list.EnsureVisible(99999, FALSE));
  WindowPixel(list, {1, 1});
  ASSERT_FALSE(host.asked.empty());
  EXPECT_EQ(*host.asked.rbegin(), 99999);
  EXPECT_GT(*host.asked.begin(), 99900);
  EXPECT_EQ(list.GetItemText(42, 1), "cell 42.1");
  platform::ui::ShotWindow(list, "virtual_list");

  // States are the list's; finding is the parent's.
  list.SetItemState(5, LVIS_SELECTED, LVIS_SELECTED);
  list.SetItemState(99998, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 2u);
  EXPECT_EQ(list.GetNextItem(5, LVNI_SELECTED), 99998);
  LVFINDINFO find{};
  find.flags = LVFI_STRING;
  find.psz = "cell 777.0";
  EXPECT_EQ(list.FindItem(&find), 777);
  find.psz = "none";
  EXPECT_EQ(list.FindItem(&find), -1);

  // Fewer rows drop the states beyond them.
  list.SetItemCountEx(10);
  EXPECT_EQ(list.GetItemCount(), 10);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
}

TEST_F(Lists, ACustomDrawnListHasAColourInEveryCell) {
  MakeList(0);
  for (int i = 0; i < 4; ++i) {
    list.InsertItem(i, ("row " + std::to_string(i)).c_str());
    list.SetItemText(i, 1, "text");
  }
  list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  const auto pixel = [&](int item, int subItem) {
    CRect r;
    list.GetSubItemRect(item, subItem, LVIR_LABEL, r);
    return WindowPixel(list, {r.right - 3, r.top + 2});
  };
  EXPECT_EQ(pixel(0, 0), kItemRed);
  EXPECT_EQ(pixel(0, 1), kItemBlue);
  EXPECT_EQ(pixel(2, 0), kItemRed);
  EXPECT_EQ(pixel(3, 1), kItemRed);
  EXPECT_EQ(pixel(1, 0), GetSysColor(COLOR_HIGHLIGHT));  // a selected row stays highlighted
  const std::vector<std::string> first(host.stages.begin(), host.stages.begin() + 4);
  EXPECT_EQ(first, (std::vector<std::string>{"item 0", "cell 0.0", "cell 0.1", "after 0"}));

  // A parent that clears the selection for the paint gets its colours; the row stays selected.
  host.clearSelectionWhileDrawn = true;
  EXPECT_EQ(pixel(1, 0), kItemBlue);
  EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), LVIS_SELECTED);
  EXPECT_EQ(list.GetSelectedCount(), 1u);
  platform::ui::ShotWindow(list, "custom_drawn_list");
}

TEST_F(Lists, HeaderNotificationsReachTheParent) {
  MakeList(0);
  list.InsertItem(0, "one");
  ASSERT_TRUE(platform::ui::DialogItem(list).ClickColumn(1));
  EXPECT_EQ(host.codes, (std::vector<UINT>{HDN_ITEMCLICK, LVN_COLUMNCLICK}));

  host.codes.clear();
  ASSERT_TRUE(platform::ui::DialogItem(list).DragColumn(0, 80));
  EXPECT_EQ(host.codes, (std::vector<UINT>{HDN_BEGINTRACK, HDN_TRACK, HDN_ENDTRACK}));
  EXPECT_EQ(list.GetColumnWidth(0), 80);

  host.codes.clear();
  host.refuseTrack = 1;
  platform::ui::DialogItem(list).DragColumn(0, 40);
  EXPECT_EQ(host.codes, (std::vector<UINT>{HDN_BEGINTRACK}));
  EXPECT_EQ(list.GetColumnWidth(0), 80);

  host.codes.clear();
  ASSERT_TRUE(platform::ui::DoubleClickListColumn(list, 1));
  EXPECT_NE(std::find(host.codes.begin(), host.codes.end(), HDN_ITEMDBLCLICK), host.codes.end());
}

}  // namespace
