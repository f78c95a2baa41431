// The extended menu button made from a menu: commands, separators and popups, a popup of any
// size kept as a popup with its items.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Afx.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuEx.h"

namespace {

TEST(MenuEx, PopupsOfEveryItemCountStayPopupsBesideSeparators) {
  for (int items : {1, 7, 8, 12, 15, 16}) {
    SCOPED_TRACE(items);
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 100, "First");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    HMENU sub = CreatePopupMenu();
    for (int i = 0; i < items; ++i) AppendMenu(sub, MF_STRING, 200 + i, ("Item " + std::to_string(i)).c_str());
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
    CMFCToolBarMenuButton button;
    button.CreateFromMenu(menu);
    const auto& commands = button.GetCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0]->m_nID, 100u);
    EXPECT_TRUE(commands[1]->IsSeparator());
    EXPECT_FALSE(commands[2]->IsSeparator());
    EXPECT_EQ(commands[2]->m_nID, static_cast<UINT>(-1));
    EXPECT_EQ(commands[2]->GetCommands().size(), static_cast<size_t>(items));
    DestroyMenu(menu);
  }
}

}  // namespace
