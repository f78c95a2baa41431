// The trigger pages' base in a property sheet, offscreen: the data hook before the controls are
// initialised, and the item helpers over real controls.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/TestDriver.h"
#include "targintf/common/Dlg.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

class TriggerTestPage : public CDlg {
 public:
  TriggerTestPage() : CDlg(6310) {}
  bool loadedBeforeControls = false;
  bool initialised = false;

  BOOL LoadData() override {
    // The data comes first: the page's own initialisation has not run yet.
    loadedBeforeControls = !initialised;
    return TRUE;
  }
  BOOL OnInitDialog() override {
    const BOOL result = CDlg::OnInitDialog();
    initialised = true;
    return result;
  }
};

TEST(Dlg, LoadDataFirstAndItemHelpers) {
  TriggerTestPage page;
  CPropertySheet sheet("Trigger");
  sheet.AddPage(&page);
  ScopedResponder responder([&](Responder& r) {
    EXPECT_TRUE(page.loadedBeforeControls);
    page.CheckButton(6311, BST_CHECKED);
    EXPECT_TRUE(page.IsButtonChecked(6311));
    EXPECT_TRUE(r.Item(6311).IsChecked());
    page.CheckButton(6311, BST_UNCHECKED);
    EXPECT_FALSE(page.IsButtonChecked(6311));

    for (const char* entry : {"Rising", "Falling"})
      ::SendMessage(r.Item(6312).Hwnd(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
    page.SetComboSel(6312, -1);
    EXPECT_EQ(page.GetComboSel(6312), -1);
    page.SetComboSel(6312, 1);
    EXPECT_EQ(page.GetComboSel(6312), 1);

    page.SetItemInt(6313, -42);
    EXPECT_EQ(r.Item(6313).Text(), "-42");
    r.Shot("trigger-page-base");

    // The text as typed, the answer and the value read (7 stands for "unchanged").
    const std::string longHex = "0x" + std::string(27, '0') + "1F" + std::string(9, 'F');
    ASSERT_EQ(longHex.size(), 40u);
    const struct {
      std::string text;
      BOOL answer;
      int value;
    } cases[] = {{"0x1F", TRUE, 31}, {"017", TRUE, 15}, {"-5", TRUE, -5},    {"", FALSE, 7},
                 {"   ", FALSE, 7},  {"abc", TRUE, 7},  {longHex, TRUE, 31}, {std::string(31, ' ') + "12", FALSE, 7}};
    for (const auto& c : cases) {
      r.Item(6313).SetText(c.text);
      int value = 7;
      EXPECT_EQ(page.GetItemInt(6313, value), c.answer) << c.text;
      EXPECT_EQ(value, c.value) << c.text;
    }
    r.Item(IDOK).Click();
  });
  sheet.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

}  // namespace
