// The category combo box in a window of its own: filled at creation, skip-first positions, no
// category as "Tools", and the user's choice stored through the reflected selection change.
#include <gtest/gtest.h>

#include "framework/commands/GUIItemCAT.h"
#include "platform/ui/TestDriver.h"

namespace {

struct CategoryBoxWindow {
  CWnd parent;
  CategoryBoxWindow() { EXPECT_TRUE(parent.CreateEx(0, nullptr, "categories", WS_POPUP, 0, 0, 300, 200, nullptr, 0)); }
  ~CategoryBoxWindow() { parent.DestroyWindow(); }
  bool Make(CGUIItemCAT& box, UINT id) {
    return box.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 200, 200), &parent, id) != FALSE;
  }
};

std::string SelectedText(CGUIItemCAT& box) {
  std::string text;
  box.GetLBText(box.GetCurSel(), text);
  return text;
}

}  // namespace

TEST(GUIItemCAT, FillsAtCreationAndStoresWhatTheBoxCanSelect) {
  CategoryBoxWindow w;
  CComboBox plain;
  ASSERT_TRUE(plain.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 100), &w.parent, 8300));
  EXPECT_EQ(CZEBGUICatNames().FillComboBox(plain, 0, 100, 3), 12);
  EXPECT_EQ(plain.GetCurSel(), 3);
  EXPECT_EQ(plain.GetItemData(11), 11u);

  // Skip first: position p is category p + 1; category 0 cannot be selected and is not stored.
  CGUIItemCAT menu(2, TRUE);
  ASSERT_TRUE(w.Make(menu, 8301));
  EXPECT_EQ(menu.GetCount(), 11);
  EXPECT_EQ(SelectedText(menu), "Edit");
  menu.SetMenuCAT(0);
  EXPECT_EQ(menu.GetMenuCAT(), 2u);
  platform::ui::DialogItem(menu.m_hWnd).Select(10);
  EXPECT_EQ(menu.GetMenuCAT(), 11u) << "the reflected selection change adds the skipped category";

  // No category on a box without skip selects and stores "Tools"; without a window it is kept.
  CGUIItemCAT toolbar;
  ASSERT_TRUE(w.Make(toolbar, 8302));
  EXPECT_EQ(toolbar.GetCount(), 12);
  toolbar.SetMenuCAT(CGUIItemCAT::kNoCategory);
  EXPECT_EQ(toolbar.GetMenuCAT(), 6u);
  EXPECT_EQ(SelectedText(toolbar), "Tools");
  CGUIItemCAT unmade(4);
  unmade.SetMenuCAT(40);
  EXPECT_EQ(unmade.GetMenuCAT(), 40u);
}
