// The model-bound grid window and its controllers over test models: editing through the model,
// entering an address, the scroll models and the editor's edit field notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/controls/Adjust.h"
#include "framework/controls/ArrayWnd2.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"

using platform::ui::MouseClick;
using platform::ui::PressKey;

namespace {

constexpr unsigned kCtrlCellWidth = 40;
constexpr unsigned kCtrlCellHeight = 20;

// A grid model of 50 rows and 8 columns; texts from a table, "bad" refused, applied texts kept.
class CtrlTestModel : public CArrayModel {
 public:
  CtrlTestModel() {
    m_cellWidth = kCtrlCellWidth;
    m_cellHeight = kCtrlCellHeight;
    SetMinMax(0, 0, 49, 7);
  }
  std::map<std::pair<ULONG, ULONG>, std::string> texts{{{0, 1}, "0x11"}, {{2, 3}, "0x23"}};
  std::vector<std::string> applied;
  int GetCellText(ULONG row, ULONG col, char* buffer, int size) override {
    auto it = texts.find({row, col});
    if (it == texts.end()) return 0;
    std::strncpy(buffer, it->second.c_str(), size_t(size) - 1);
    buffer[size - 1] = '\0';
    return static_cast<int>(std::strlen(buffer));
  }
  int Apply(ULONG row, ULONG col, const char* text) override {
    if (std::strcmp(text, "bad") == 0) return 0;
    applied.push_back(text);
    texts[{row, col}] = text;
    return 1;
  }
};

// The memory model behind an address column: 0x1000 to 0x1FFF, 16 bytes a row, nothing read.
class CtrlTestMem : public CMemModelBase {
 public:
  CtrlTestMem() {
    SetRange(0x1000, 0x1FFF);
    SetTargetWidth(16);
  }
  std::vector<std::pair<ULONG, ULONG>> hints;
  void CacheHint(ULONG first, ULONG last) override { hints.emplace_back(first, last); }
  tagREADRES Read(ULONG, ULONG, BYTE*) override { return READRES_FAILED; }
  int Write(ULONG, ULONG, const BYTE*) override { return 0; }
};

struct RecordingClient : ICtrlClient {
  std::vector<std::pair<unsigned, unsigned>> cells;
  void Notify(unsigned code, intptr_t param, ICtrl*) override {
    if (code == 0 && param) {
      const unsigned* rc = reinterpret_cast<const unsigned*>(param);
      cells.emplace_back(rc[0], rc[1]);
    }
  }
};

class CtrlHost : public CWnd {};

// WM_NOTIFY messages a window heard: {wParam, idFrom, code}.
struct HeardNotify {
  WPARAM wParam;
  UINT_PTR idFrom;
  int code;
};
std::vector<HeardNotify> g_ctrlHeard;
WNDPROC g_ctrlPrevious = nullptr;
LRESULT CtrlRecordNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const NMHDR* h = reinterpret_cast<const NMHDR*>(lParam);
    g_ctrlHeard.push_back({wParam, h->idFrom, static_cast<int>(h->code)});
  }
  return CallWindowProc(g_ctrlPrevious, hwnd, message, wParam, lParam);
}

class ArrayWnd2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Grid", WS_CAPTION | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0));
    grid_.SetModel(&model_);
    ctrl_.SetModel(&model_);
    ctrl_.SetView(&grid_);
    RECT r{0, 0, 4 * kCtrlCellWidth + 10, 10 * kCtrlCellHeight + 5};
    ASSERT_TRUE(grid_.Create(&r, host_));
  }
  POINT CellPoint(unsigned row, unsigned column) {
    return {static_cast<LONG>((column - grid_.GetDisplayCol()) * kCtrlCellWidth + 5),
            static_cast<LONG>((row - grid_.GetDisplayRow()) * kCtrlCellHeight + 5)};
  }
  std::string EditorText() {
    std::string text;
    grid_.GetEditor().GetWindowText(text);
    return text;
  }
  CtrlHost host_;
  CtrlTestModel model_;
  CArrayWnd2 grid_;
  CArrayWndCtrl ctrl_;
};

TEST_F(ArrayWnd2Test, TheModelGivesBoundsAndEditsGoThroughIt) {
  EXPECT_EQ(grid_.GetMaxRow(), 49u);
  EXPECT_EQ(grid_.GetMaxCol(), 7u);
  EXPECT_EQ(grid_.GetRowName(), 0);

  // F2 edits the cursor cell with the model's text; Enter applies it through the model.
  ASSERT_TRUE(MouseClick(grid_, CellPoint(0, 1)));
  ASSERT_TRUE(PressKey(grid_, VK_F2));
  ASSERT_TRUE(grid_.IsEditCell());
  EXPECT_EQ(EditorText(), "0x11");
  EXPECT_EQ(grid_.GetCtrlClient(), static_cast<ICtrlClient*>(&ctrl_));
  grid_.GetEditor().SetText("0x42");
  ASSERT_TRUE(PressKey(grid_.GetEditor(), VK_RETURN));
  EXPECT_FALSE(grid_.IsEditCell());
  EXPECT_EQ(model_.applied, std::vector<std::string>{"0x42"});
  EXPECT_EQ(grid_.GetCtrlClient(), nullptr);

  // A refused text beeps and keeps the editor; Escape then writes nothing.
  {
    platform::ScopedBeepCounter beeps;
    ASSERT_TRUE(PressKey(grid_, VK_F2));
    grid_.GetEditor().SetText("bad");
    ASSERT_TRUE(PressKey(grid_.GetEditor(), VK_RETURN));
    EXPECT_TRUE(grid_.IsEditCell());
    EXPECT_EQ(beeps.Count(), 1u);
    ASSERT_TRUE(PressKey(grid_.GetEditor(), VK_ESCAPE));
    EXPECT_FALSE(grid_.IsEditCell());
    EXPECT_FALSE(grid_.IsInputRefused());
  }
  EXPECT_EQ(model_.applied.size(), 1u);

  // A click on another cell while editing drops the edit: nothing applied, the cursor moves.
  ASSERT_TRUE(PressKey(grid_, VK_F2));
  grid_.GetEditor().SetText("0x99");
  ASSERT_TRUE(MouseClick(grid_, CellPoint(2, 3)));
  EXPECT_FALSE(grid_.IsEditCell());
  EXPECT_EQ(model_.applied.size(), 1u);
  EXPECT_EQ(grid_.GetCurRow(), 2u);
  EXPECT_EQ(grid_.GetCurCol(), 3u);

  // A double click edits the clicked cell; on another cell while editing, its first press drops
  // the edit and the new cell is edited.
  ASSERT_TRUE(MouseClick(grid_, CellPoint(0, 1), 0, false, true));
  EXPECT_TRUE(grid_.IsEditCell());
  EXPECT_EQ(EditorText(), "0x42");
  grid_.GetEditor().SetText("0x43");
  ASSERT_TRUE(MouseClick(grid_, CellPoint(2, 3), 0, false, true));
  EXPECT_TRUE(grid_.IsEditCell());
  EXPECT_EQ(EditorText(), "0x23");
  ASSERT_TRUE(PressKey(grid_.GetEditor(), VK_ESCAPE));
  EXPECT_EQ(model_.applied.size(), 1u);
}

TEST_F(ArrayWnd2Test, ScrollModelsMoveTheRowsButNotTheColumns) {
  CAdjust vertical, horizontal;
  vertical.SetInfo(0, 49, 9);
  grid_.SetVAdjust(&vertical);
  grid_.SetHAdjust(&horizontal);
  grid_.VScroll(5);
  EXPECT_EQ(vertical.GetVal(), 5u);
  EXPECT_EQ(grid_.GetDisplayRow(), 5u);
  grid_.HScroll(3);
  EXPECT_EQ(horizontal.GetVal(), 3u);
  EXPECT_EQ(grid_.GetDisplayCol(), 0u);
  // Page Down through the controller scrolls the shared model.
  ASSERT_TRUE(PressKey(grid_, VK_NEXT));
  EXPECT_EQ(vertical.GetVal(), grid_.GetDisplayRow());
  EXPECT_GT(grid_.GetDisplayRow(), 5u);
  grid_.SetVAdjust(nullptr);
  grid_.SetHAdjust(nullptr);
}

TEST_F(ArrayWnd2Test, EditFieldKeysBecomeNotifications) {
  HWND edit = grid_.GetRetEdit().m_hWnd;
  ASSERT_TRUE(edit);
  HWND combo = grid_.GetEditor().m_hWnd;
  EXPECT_EQ(GetParent(edit), combo);
  EXPECT_EQ(SendMessage(edit, WM_GETDLGCODE, 0, 0), 141);
  const UINT editId = static_cast<UINT>(GetDlgCtrlID(edit));

  // Without a controller client: to the combo box with the edit field's id.
  g_ctrlHeard.clear();
  g_ctrlPrevious =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CtrlRecordNotify)));
  SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
  SendMessage(edit, WM_KEYDOWN, VK_TAB, 0);
  SendMessage(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  SetWindowLongPtr(combo, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_ctrlPrevious));
  ASSERT_EQ(g_ctrlHeard.size(), 3u);
  EXPECT_EQ(g_ctrlHeard[0].wParam, editId);
  EXPECT_EQ(g_ctrlHeard[0].idFrom, editId);
  EXPECT_EQ(g_ctrlHeard[0].code, -4);
  EXPECT_EQ(g_ctrlHeard[1].code, 2);
  EXPECT_EQ(g_ctrlHeard[2].code, 1);

  // With a client (while a cell is edited): to the grid with id 512, which ends the edit.
  ASSERT_TRUE(PressKey(grid_, VK_F2));
  EXPECT_EQ(grid_.GetRetEdit().GetIdent(), CArrayWnd2::ClientNotifyId);
  EXPECT_EQ(grid_.GetRetEdit().GetTarget(), grid_.m_hWnd);
  grid_.GetEditor().SetText("0x7");
  SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_FALSE(grid_.IsEditCell());
  EXPECT_EQ(model_.applied, std::vector<std::string>{"0x7"});
  EXPECT_EQ(grid_.GetRetEdit().GetTarget(), nullptr);
}

TEST(AdrCtrlTest, EnteredAddressesMoveTheViewAndScrollingPrefetches) {
  CtrlHost host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Addresses", WS_CAPTION | WS_VISIBLE, 0, 0, 300, 300, nullptr, 0));
  CtrlTestMem mem;
  CAdrModel model;
  model.SetModel(&mem);
  CArrayWnd2 grid;
  grid.SetModel(&model);
  CAdrCtrl ctrl;
  RecordingClient client;
  ctrl.SetModel(&model);
  ctrl.SetCtrlClient(&client);
  ctrl.SetView(&grid);
  CAdjust vertical;
  vertical.SetInfo(0x100, 0x1FF, 10);  // the rows of 0x1000 to 0x1FFF
  grid.SetVAdjust(&vertical);
  ctrl.SetVAdjust(&vertical);
  RECT r{0, 0, 200, 200};
  ASSERT_TRUE(grid.Create(&r, host));

  // The rows from the new first row to first + page + 1 are asked for.
  mem.hints.clear();
  grid.VScroll(0x110);
  ASSERT_FALSE(mem.hints.empty());
  EXPECT_EQ(mem.hints.back(), (std::pair<ULONG, ULONG>{0x1100, 0x1100 + 12 * 16 - 1}));
  // Near the end the maximum row bounds them.
  grid.VScroll(0x1FA);
  EXPECT_EQ(mem.hints.back(), (std::pair<ULONG, ULONG>{0x1FA0, 0x1FFF}));

  // Outside the range: a beep, the editor stays, the client hears nothing.
  ASSERT_TRUE(PressKey(grid, VK_F2));
  ASSERT_TRUE(grid.IsEditCell());
  {
    platform::ScopedBeepCounter beeps;
    grid.GetEditor().SetText("0x2000");
    ASSERT_TRUE(PressKey(grid.GetEditor(), VK_RETURN));
    EXPECT_TRUE(grid.IsEditCell());
    EXPECT_EQ(beeps.Count(), 1u);
    grid.GetEditor().SetText("nonsense");
    ASSERT_TRUE(PressKey(grid.GetEditor(), VK_RETURN));
    EXPECT_EQ(beeps.Count(), 2u);
  }
  EXPECT_TRUE(client.cells.empty());

  // An unaligned address in range becomes the start of its row; the client hears {row, column}.
  grid.GetEditor().SetText("0x1234");
  ASSERT_TRUE(PressKey(grid.GetEditor(), VK_RETURN));
  EXPECT_FALSE(grid.IsEditCell());
  EXPECT_EQ(mem.GetAdrOfs(), 12u);
  ASSERT_EQ(client.cells.size(), 1u);
  EXPECT_EQ(client.cells[0], (std::pair<unsigned, unsigned>{(0x1234 + 12) / 16, 0}));
  ULONG address = 0;
  model.Cell2Adr(client.cells[0].first, 0, address);
  EXPECT_EQ(address, 0x1234u);

  grid.SetVAdjust(nullptr);
  ctrl.SetVAdjust(nullptr);
  grid.DestroyWindow();
}

}  // namespace
