// The tree view: items inserted first, last, sorted and after a sibling, walked and changed, deleted
// with their children (each heard), the caret moved by the program, the mouse and the keys with
// TVN_SELCHANGING able to refuse it, expanding by the user (refusable) and by the program (not
// told), and check boxes turned over by a click after the parent heard it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/TestDriver.h"

using platform::ui::ClickTreeItem;
using platform::ui::KeyStroke;

namespace {

// A top window that keeps what its tree tells it and answers as told.
class TreeHost : public CWnd {
 public:
  struct Note {
    UINT code;
    UINT action;
    std::string oldText, newText;
  };
  std::vector<Note> notes;
  LRESULT refuse = 0;    // the answer to TVN_SELCHANGING and TVN_ITEMEXPANDING
  CTreeCtrl* tree = nullptr;

  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Note& n : notes) codes.push_back(n.code);
    return codes;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_NOTIFY) return CWnd::WindowProc(message, wParam, lParam);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    Note n{header->code, 0, {}, {}};
    if (header->code == TVN_SELCHANGING || header->code == TVN_SELCHANGED || header->code == TVN_ITEMEXPANDING ||
        header->code == TVN_ITEMEXPANDED || header->code == TVN_DELETEITEM) {
      const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
      n.action = nm->action;
      if (nm->itemOld.hItem) n.oldText = Text(nm->itemOld.hItem) + "/" + std::to_string(nm->itemOld.lParam);
      if (nm->itemNew.hItem) n.newText = Text(nm->itemNew.hItem) + "/" + std::to_string(nm->itemNew.lParam);
    }
    if (header->code == TVN_KEYDOWN) n.action = reinterpret_cast<const NMTVKEYDOWN*>(lParam)->wVKey;
    notes.push_back(n);
    return header->code == TVN_SELCHANGING || header->code == TVN_ITEMEXPANDING ? refuse : 0;
  }
  std::string Text(HTREEITEM item) const { return tree ? tree->GetItemText(item) : std::string(); }
};

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Tree", WS_CAPTION | WS_VISIBLE, 0, 0, 260, 240, nullptr, 0));
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
                            CRect(5, 5, 250, 230), &host, 248));
    host.tree = &tree;
    target = tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_STATE, "Target", 0, 0, TVIS_BOLD, TVIS_BOLD, 1, TVI_ROOT,
                             TVI_LAST);
    b = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "Controller B", 0, 0, 0, 0, 3, target, TVI_LAST);
    a = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "Controller A", 0, 0, 0, 0, 2, target, TVI_FIRST);
    core = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, "Core", 0, 0, 0, 0, 4, a, TVI_LAST);
    host.notes.clear();
  }
  void TearDown() override { host.DestroyWindow(); }
  TreeHost host;
  CTreeCtrl tree;
  HTREEITEM target = nullptr, a = nullptr, b = nullptr, core = nullptr;
};

TEST_F(Tree, ItemsAreInsertedWalkedChangedAndDeletedWithTheirChildren) {
  EXPECT_EQ(tree.GetCount(), 4u);
  EXPECT_EQ(tree.GetRootItem(), target);
  EXPECT_EQ(tree.GetChildItem(target), a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), b);
  EXPECT_EQ(tree.GetPrevSiblingItem(b), a);
  EXPECT_EQ(tree.GetParentItem(core), a);
  EXPECT_EQ(tree.GetNextSiblingItem(b), nullptr);
  EXPECT_TRUE(tree.ItemHasChildren(a));
  EXPECT_FALSE(tree.ItemHasChildren(b));
  EXPECT_EQ(tree.GetItemState(target, TVIS_BOLD), TVIS_BOLD);
  EXPECT_EQ(tree.GetItemData(b), 3u);

  // Sorted and after-a-sibling insertion.
  HTREEITEM c = tree.InsertItem("Controller AB", target, TVI_SORT);
  EXPECT_EQ(tree.GetNextSiblingItem(a), c);
  HTREEITEM d = tree.InsertItem("D", target, a);
  EXPECT_EQ(tree.GetNextSiblingItem(a), d);
  EXPECT_TRUE(tree.SetItemText(d, "Memory"));
  EXPECT_EQ(tree.GetItemText(d), "Memory");

  // Deleting tells every item, children first; the handles are refused afterwards.
  host.notes.clear();
  ASSERT_TRUE(tree.DeleteItem(a));
  ASSERT_EQ(host.notes.size(), 2u);
  EXPECT_EQ(host.notes[0].code, TVN_DELETEITEM);
  EXPECT_EQ(host.notes[0].oldText, "Core/4");
  EXPECT_EQ(host.notes[1].oldText, "Controller A/2");
  EXPECT_EQ(tree.GetItemText(core), "");
  EXPECT_FALSE(tree.SetItemText(a, "x"));
  EXPECT_FALSE(tree.DeleteItem(a));
  EXPECT_EQ(tree.GetChildItem(target), d);
  EXPECT_EQ(tree.GetCount(), 4u);
  tree.DeleteAllItems();
  EXPECT_EQ(tree.GetCount(), 0u);
  EXPECT_EQ(tree.GetRootItem(), nullptr);
}

TEST_F(Tree, TheCaretMovesByProgramMouseAndKeysAndMayBeRefused) {
  // The program: the parents open so that the item shows.
  ASSERT_TRUE(tree.SelectItem(core));
  EXPECT_EQ(tree.GetSelectedItem(), core);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  ASSERT_EQ(host.notes.size(), 2u);
  EXPECT_EQ(host.notes[0].code, TVN_SELCHANGING);
  EXPECT_EQ(host.notes[1].code, TVN_SELCHANGED);
  EXPECT_EQ(host.notes[1].action, TVC_UNKNOWN);
  EXPECT_EQ(host.notes[1].newText, "Core/4");
  EXPECT_EQ(host.notes[1].oldText, "");

  // The mouse: the selection first, the click when the button is let go.
  host.notes.clear();
  ASSERT_TRUE(ClickTreeItem(tree, b));
  EXPECT_EQ(tree.GetSelectedItem(), b);
  ASSERT_EQ(host.notes.size(), 3u);
  EXPECT_EQ(host.notes[1].action, TVC_BYMOUSE);
  EXPECT_EQ(host.notes[1].oldText, "Core/4");
  EXPECT_EQ(host.notes[2].code, NM_CLICK);

  // Refused: the caret stays.
  host.notes.clear();
  host.refuse = 1;
  ClickTreeItem(tree, target);
  EXPECT_EQ(tree.GetSelectedItem(), b);
  EXPECT_EQ(host.Codes(), (std::vector<UINT>{TVN_SELCHANGING, NM_CLICK}));
  EXPECT_FALSE(tree.SelectItem(target));
  host.refuse = 0;

  // Keys: up walks the shown items (Core under the open Controller A).
  host.notes.clear();
  ASSERT_TRUE(KeyStroke(tree, VK_UP));
  EXPECT_EQ(tree.GetSelectedItem(), core);
  ASSERT_EQ(host.notes.size(), 3u);
  EXPECT_EQ(host.notes[0].code, TVN_KEYDOWN);
  EXPECT_EQ(host.notes[0].action, VK_UP);
  EXPECT_EQ(host.notes[2].action, TVC_BYKEYBOARD);

  // Deleting the selected item hands the caret to its next sibling, else the one before, else the parent.
  host.notes.clear();
  tree.DeleteItem(core);
  EXPECT_EQ(tree.GetSelectedItem(), a);
  EXPECT_EQ(host.Codes(), (std::vector<UINT>{TVN_SELCHANGING, TVN_SELCHANGED, TVN_DELETEITEM}));
}

TEST_F(Tree, TheUserExpandsThroughTheParentAndTheProgramSilently) {
  EXPECT_TRUE(tree.Expand(target, TVE_EXPAND));
  EXPECT_FALSE(tree.Expand(target, TVE_EXPAND));  // nothing to change
  EXPECT_TRUE(host.notes.empty());

  host.refuse = 1;
  ASSERT_TRUE(ClickTreeItem(tree, a, TVHT_ONITEMBUTTON));
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), 0u);
  host.refuse = 0;
  host.notes.clear();
  ASSERT_TRUE(ClickTreeItem(tree, a, TVHT_ONITEMBUTTON));
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  ASSERT_GE(host.notes.size(), 2u);
  EXPECT_EQ(host.notes[0].code, TVN_ITEMEXPANDING);
  EXPECT_EQ(host.notes[0].action, TVE_EXPAND);
  EXPECT_EQ(host.notes[1].code, TVN_ITEMEXPANDED);
  EXPECT_EQ(tree.GetSelectedItem(), nullptr);  // the button does not select

  // Collapsing over the caret moves it up; a double click on a label opens the item again.
  tree.SelectItem(core);
  ClickTreeItem(tree, a, TVHT_ONITEMBUTTON);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), 0u);
  EXPECT_EQ(tree.GetSelectedItem(), a);
  host.notes.clear();
  ClickTreeItem(tree, a, TVHT_ONITEMLABEL, true);
  EXPECT_EQ(tree.GetItemState(a, TVIS_EXPANDED), TVIS_EXPANDED);
  const std::vector<UINT> codes = host.Codes();
  EXPECT_EQ(codes, (std::vector<UINT>{NM_CLICK, NM_DBLCLK, TVN_ITEMEXPANDING, TVN_ITEMEXPANDED}));

  // Hit tests and places agree.
  CRect label;
  ASSERT_TRUE(tree.GetItemRect(b, &label, TRUE));
  UINT where = 0;
  EXPECT_EQ(tree.HitTest(label.CenterPoint(), &where), b);
  EXPECT_EQ(where, TVHT_ONITEMLABEL);
  EXPECT_TRUE(tree.GetItemRect(core, &label, TRUE));
  tree.Expand(a, TVE_COLLAPSE);
  EXPECT_FALSE(tree.GetItemRect(core, &label, TRUE));  // under a closed item
}

TEST_F(Tree, CheckBoxesTurnOverAfterTheClickIsHeard) {
  tree.Expand(target, TVE_EXPAND);
  EXPECT_FALSE(tree.GetCheck(b));  // a new item starts unchecked
  ASSERT_TRUE(ClickTreeItem(tree, b, TVHT_ONITEMSTATEICON));
  EXPECT_TRUE(tree.GetCheck(b));
  EXPECT_EQ(host.Codes().back(), NM_CLICK);
  tree.SelectItem(b);
  KeyStroke(tree, VK_SPACE);
  EXPECT_FALSE(tree.GetCheck(b));
  tree.SetCheck(a);
  EXPECT_TRUE(tree.GetCheck(a));

  // A state image of 0 shows no box, which a click leaves alone.
  tree.SetItemState(target, 0, TVIS_STATEIMAGEMASK);
  ClickTreeItem(tree, target, TVHT_ONITEMSTATEICON);
  EXPECT_EQ(tree.GetItemState(target, TVIS_STATEIMAGEMASK), 0u);
  platform::ui::ShotWindow(host, "tree_with_check_boxes");
}

}  // namespace
