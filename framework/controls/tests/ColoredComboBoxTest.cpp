// The coloured combo box in a test dialog: its items and its closed field in the caller's
// colours, and when it paints again.
#include <gtest/gtest.h>

#include "framework/controls/ColoredComboBox.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"

namespace {

using platform::ui::DropDownPixel;
using platform::ui::WindowPixel;

constexpr COLORREF kComboYellow = RGB(255, 255, 0);
constexpr COLORREF kComboBlue = RGB(0, 0, 200);
constexpr COLORREF kComboGreen = RGB(0, 160, 0);
constexpr COLORREF kComboWhite = RGB(255, 255, 255);
constexpr COLORREF kComboBlack = RGB(0, 0, 0);

class ColouredCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dialog.Create(IDD_CCB));
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(combo.SubclassDlgItem(IDC_CCB_COMBO, &dialog));
    for (const char* name : {"red", "green", "blue"}) combo.AddString(name);
    combo.SetCurSel(1);
  }
  void TearDown() override {
    if (IsWindow(dialog.m_hWnd)) dialog.DestroyWindow();
  }
  // A point of the closed field right of its text.
  POINT FieldPoint() const {
    CRect client;
    combo.GetClientRect(&client);
    return {client.Width() / 2 + 10, (combo.GetItemHeight(-1) + 2) / 2};
  }
  CDialog dialog{IDD_CCB};
  CColoredComboBox combo;
};

TEST_F(ColouredCombo, ItemsAndFieldTakeTheirColours) {
  combo.SetHilightColors(kComboBlue, kComboWhite);
  combo.SetNormalColors(kComboYellow, kComboBlack);
  combo.ShowDropDown(TRUE);
  ASSERT_TRUE(combo.GetDroppedState());
  const int height = combo.GetItemHeight(0);
  ASSERT_GT(height, 0);
  EXPECT_EQ(DropDownPixel(combo, {100, height / 2}), kComboYellow);               // "red"
  EXPECT_EQ(DropDownPixel(combo, {100, height + height / 2}), kComboBlue);        // "green", selected
  EXPECT_EQ(DropDownPixel(combo, {100, 2 * height + height / 2}), kComboYellow);  // "blue"
  platform::ui::ShotWindow(dialog, "coloured_combo_list");
  combo.ShowDropDown(FALSE);
  combo.Invalidate();
  combo.UpdateWindow();
  EXPECT_EQ(WindowPixel(combo, FieldPoint()), kComboYellow);
  platform::ui::ShotWindow(dialog, "coloured_combo");
}

// The offscreen toolkit draws a control only when it is shot: what shows is what the next paint
// draws.
TEST_F(ColouredCombo, BackgroundAndNormalColoursShowInTheField) {
  combo.SetBackgroundColor(kComboGreen);
  EXPECT_EQ(WindowPixel(combo, FieldPoint()), kComboGreen);
  combo.SetNormalColors(kComboYellow, kComboBlack);
  EXPECT_EQ(WindowPixel(combo, FieldPoint()), kComboYellow);
  combo.SetFocus();
  EXPECT_EQ(WindowPixel(combo, FieldPoint()), kComboYellow);
}

TEST_F(ColouredCombo, ItemsCompareEqual) {
  COMPAREITEMSTRUCT pair{};
  pair.itemData1 = 1;
  pair.itemData2 = 2;
  EXPECT_EQ(combo.SendMessage(WM_COMPAREITEM, IDC_CCB_COMBO, reinterpret_cast<LPARAM>(&pair)), 0);
}

}  // namespace
