// The colour button and its popup in a test dialog, worked with the mouse and the keys: the
// chosen cell, the keys, hovering, ending, the custom colour's dialog, the screen edge, a screen
// of few colours, the tooltips and the data exchange.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/controls/ColourPopup.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/Monitors.h"
#include "platform/win/TestAnswers.h"

namespace {

using platform::ui::DialogItem;
using platform::ui::KeyStroke;
using platform::ui::MouseHover;
using platform::ui::WindowPixel;

constexpr COLORREF kPopupRed = RGB(255, 0, 0);
constexpr COLORREF kPopupBlue = RGB(0, 0, 255);
constexpr COLORREF kPopupOpening = RGB(0x80, 0x00, 0x80);  // "Violet", cell 22

// The dialog keeps the button's notices and exchanges a colour with it.
class ColourHost : public CDialog {
 public:
  // The template id goes to the base for DDX and the rest, while the fixture creates the window
  // itself with Create(IDD_CPB).
  ColourHost() : CDialog(IDD_CPB) {}
  std::vector<std::pair<UINT, COLORREF>> notices;
  COLORREF colour = kPopupRed;
  // Takes the button's notices before the dialog sees them. The range test relies on the
  // WM_COLOURPICK_ ids lying between SELCHANGE and SELENDCANCEL; wParam carries the colour and
  // lParam the control's id. Any other message goes on to CDialog.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_COLOURPICK_SELCHANGE && message <= WM_COLOURPICK_SELENDCANCEL) {
      EXPECT_EQ(lParam, IDC_CPB_BUTTON);
      notices.emplace_back(message, static_cast<COLORREF>(wParam));
      return TRUE;
    }
    return CDialog::WindowProc(message, wParam, lParam);
  }
  // Searches the whole history without regard to order or count, so a notice from an earlier
  // opening still matches. A test that must tell two openings apart has to clear notices in
  // between.
  bool Heard(UINT message, COLORREF value) const {
    for (const auto& notice : notices)
      if (notice.first == message && notice.second == value) return true;
    return false;
  }

 protected:
  // UpdateData(FALSE) copies colour into the button and UpdateData(TRUE) reads the button back
  // into colour.
  void DoDataExchange(CDataExchange* dx) override { DDX_ColorButton(dx, IDC_CPB_BUTTON, colour); }
};

class ColourButtonTest : public ::testing::Test {
 protected:
  // The dialog must exist before the button can be subclassed, because SubclassDlgItem looks the
  // control up in the dialog's window. The last step gives the tests a known opening colour, which
  // lies in cell 22.
  void SetUp() override {
    ASSERT_TRUE(host.Create(IDD_CPB));
    host.ShowWindow(SW_SHOW);
    ASSERT_TRUE(button.SubclassDlgItem(IDC_CPB_BUTTON, &host));
    button.SetColor(kPopupOpening);
  }
  // A test that stops at a failed ASSERT leaves its popup open. It is destroyed first, while the
  // button it reports to still exists.
  void TearDown() override {
    if (CColourPopup* popup = Popup()) popup->DestroyWindow();
    if (IsWindow(host.m_hWnd)) host.DestroyWindow();
  }
  // The open popup holds the mouse.
  static CColourPopup* Popup() { return dynamic_cast<CColourPopup*>(CWnd::GetCapture()); }
  // Clicks the button as a user would and returns the popup that took the mouse, or null if none
  // opened. Callers check for null before they use it.
  CColourPopup* Open() {
    DialogItem(button).Click();
    return Popup();
  }
  // Gives the middle of a cell, in the coordinates MouseHover and MouseClick are given here.
  // EXPECT is used because gtest's ASSERT macros can only return from void functions.
  static POINT CellCentre(CColourPopup* popup, int index) {
    CRect cell;
    EXPECT_TRUE(popup->GetCellRect(index, &cell));
    return cell.CenterPoint();
  }
  ColourHost host;
  CZebColorButton button;
};

TEST_F(ColourButtonTest, OpeningChoosesTheCellOfTheColour) {
  // Each colour is paired with the cell it should choose. RGB(1, 2, 3) is expected in the custom
  // cell, as a colour outside the table. The four colours differ, so the DROPDOWN notice looked
  // for in each round cannot come from an earlier one.
  const std::pair<COLORREF, int> cases[] = {
      {CLR_DEFAULT, kColourCellDefault}, {RGB(1, 2, 3), kColourCellCustom}, {kPopupRed, 16}, {kPopupOpening, 22}};
  for (const auto& [colour, cell] : cases) {
    button.SetColor(colour);
    CColourPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(button.IsPopupOpen());
    EXPECT_EQ(popup->GetChosenIndex(), cell) << colour;
    EXPECT_TRUE(host.Heard(WM_COLOURPICK_DROPDOWN, colour));
    // Escape has to close the popup before the next round, which opens a new one with another
    // colour.
    KeyStroke(popup->m_hWnd, VK_ESCAPE);
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_FALSE(button.IsPopupOpen());
  }
}

// The grid has 8 columns and its last cell is 39, so up and down move by 8: from 11 up gives 3,
// and from 36 down would give 44, which lies past the end. Leaving the grid leads to the default
// or custom box when these exist, and otherwise wraps to the other end of the grid.
TEST_F(ColourButtonTest, KeysMoveByTheTable) {
  struct Case {
    int from;  // kColourCellNone: nothing current
    WPARAM key;
    int to;
    bool boxes;
  };
  const Case cases[] = {
      {kColourCellNone, VK_LEFT, kColourCellDefault, true},  {kColourCellNone, VK_DOWN, kColourCellCustom, true},
      {0, VK_LEFT, kColourCellDefault, true},                {9, VK_LEFT, 8, true},
      {8, VK_LEFT, 7, true},                                 {3, VK_UP, kColourCellDefault, true},
      {11, VK_UP, 3, true},                                  {7, VK_RIGHT, 8, true},
      {39, VK_RIGHT, kColourCellCustom, true},               {36, VK_DOWN, kColourCellCustom, true},
      {3, VK_DOWN, 11, true},                                {kColourCellDefault, VK_LEFT, kColourCellCustom, true},
      {kColourCellDefault, VK_RIGHT, 0, true},               {kColourCellDefault, VK_DOWN, 0, true},
      {kColourCellCustom, VK_UP, 39, true},                  {kColourCellCustom, VK_RIGHT, kColourCellDefault, true},
      {kColourCellCustom, VK_DOWN, kColourCellDefault, true}, {0, VK_LEFT, 39, false},
      {3, VK_UP, 39, false},                                 {39, VK_RIGHT, 0, false},
      {36, VK_DOWN, 0, false},                               {kColourCellNone, VK_RIGHT, 0, false},
  };
  for (const Case& c : cases) {
    // Null texts take the two boxes away, so the rows with boxes set to false move among the
    // colour cells alone: 0 left gives 39, and 39 right gives 0.
    button.SetDefaultText(c.boxes ? "Automatic" : nullptr);
    button.SetCustomText(c.boxes ? "More Colors..." : nullptr);
    button.SetColor(kPopupOpening);
    CColourPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    // Hovering makes a cell current before the key is sent. Without it nothing is current in a
    // newly opened popup, although the cell of the opening colour is already chosen; the rows that
    // start from kColourCellNone depend on this.
    if (c.from != kColourCellNone) {
      ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, c.from)));
    }
    ASSERT_EQ(popup->GetCurrentIndex(), c.from);
    KeyStroke(popup->m_hWnd, c.key);
    EXPECT_EQ(popup->GetCurrentIndex(), c.to) << c.from << " key " << c.key << " boxes " << c.boxes;
    KeyStroke(popup->m_hWnd, VK_ESCAPE);
  }
}

TEST_F(ColourButtonTest, HoveringTellsTheParentAndEscapeRestoresTheOpeningColour) {
  // With tracking on, the button takes the hovered colour at once, before anything is accepted.
  // Escape therefore has a real change to undo.
  button.SetTrackSelection(TRUE);
  CColourPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, 13)));  // "Blue"
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELCHANGE, kPopupBlue));
  EXPECT_EQ(button.GetColor(), kPopupBlue);  // tracked
  platform::ui::ShotWindow(popup->m_hWnd, "popup");
  KeyStroke(popup->m_hWnd, VK_ESCAPE);
  EXPECT_EQ(button.GetColor(), kPopupOpening);
  // Both closing notices carry the opening colour and not the hovered blue.
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_CLOSEUP, kPopupOpening));
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELENDCANCEL, kPopupOpening));
}

TEST_F(ColourButtonTest, ReleaseInsideAcceptsAndOutsideCancels) {
  CColourPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, 16)));
  // The point lies 30 pixels above and left of the popup's client area. The casts to WORD keep the
  // negative values in the 16 bits each half of lParam has: -30 becomes 0xFFE2, which reads back
  // as -30 when taken as signed.
  popup->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-30), static_cast<WORD>(-30)));
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_EQ(button.GetColor(), kPopupOpening);
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELENDCANCEL, kPopupOpening));

  popup = Open();
  ASSERT_NE(popup, nullptr);
  // The point is taken from the newly opened popup, since the first one has ended.
  const POINT red = CellCentre(popup, 16);
  ASSERT_TRUE(MouseHover(popup->m_hWnd, red));
  ASSERT_TRUE(platform::ui::MouseClick(popup->m_hWnd, red));
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_EQ(button.GetColor(), kPopupRed);
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELENDOK, kPopupRed));
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELCHANGE, kPopupRed));
}

TEST_F(ColourButtonTest, CustomBoxAsksTheColourDialog) {
  {
    // The scripted answer stands in for the colour dialog while it is in scope: true with a colour
    // accepts, and false below cancels.
    platform::ScopedColourAnswer answer(true, RGB(10, 20, 30));
    CColourPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, kColourCellCustom)));
    EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELCHANGE, kPopupOpening));  // the custom box shows the opening colour
    // Return on the custom box brings up the dialog, and the colour answered there becomes the
    // button's. The second half uses the space bar, so both keys are covered.
    KeyStroke(popup->m_hWnd, VK_RETURN);
    EXPECT_EQ(button.GetColor(), RGB(10, 20, 30));
    const auto requests = answer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The dialog must start from the colour the popup opened with.
    EXPECT_EQ(requests[0].initial, kPopupOpening);
    // The mask leaves other flags free; just these two must be set.
    EXPECT_EQ(requests[0].flags & (CC_FULLOPEN | CC_ANYCOLOR), CC_FULLOPEN | CC_ANYCOLOR);
  }
  {
    platform::ScopedColourAnswer cancelled(false);
    button.SetColor(kPopupOpening);
    // Clearing the list makes sure that the cancel notice checked below belongs to this opening.
    host.notices.clear();
    CColourPopup* popup = Open();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, kColourCellCustom)));
    KeyStroke(popup->m_hWnd, VK_SPACE);
    EXPECT_EQ(Popup(), nullptr);
    EXPECT_EQ(button.GetColor(), kPopupOpening);
    EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELENDCANCEL, kPopupOpening));
  }
}

// Red is hovered but not accepted when the application loses activation, so the popup must close
// as after Escape and report the opening colour.
TEST_F(ColourButtonTest, LosingActivationCancels) {
  CColourPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(MouseHover(popup->m_hWnd, CellCentre(popup, 16)));
  platform::DeactivateApplication();
  EXPECT_EQ(Popup(), nullptr);
  EXPECT_TRUE(host.Heard(WM_COLOURPICK_SELENDCANCEL, kPopupOpening));
  SetActiveWindow(host.m_hWnd);
}

TEST_F(ColourButtonTest, PopupNearTheRightEdgeMovesIntoTheWorkArea) {
  // The work area ends at 560, 40 pixels above the bottom of the screen, as it would with a
  // taskbar there.
  const platform::MonitorArea screen{RECT{0, 0, 800, 600}, RECT{0, 0, 800, 560}};
  platform::ScopedMonitors monitors({screen});
  // Built directly, without the button's click, to choose the position: (780, 540) leaves 20
  // pixels to the right and bottom limits. The result of new is not kept, since the constructor
  // opens the window and Popup() finds it through the mouse capture.
  new CColourPopup(CPoint(780, 540), kPopupOpening, &button, "Automatic", "More Colors...");
  CColourPopup* popup = Popup();
  ASSERT_NE(popup, nullptr);
  CRect rect;
  popup->GetWindowRect(&rect);
  // Whole (the grid of 8 cells and the margins) and inside the work area.
  EXPECT_GT(rect.Width(), 8 * 18);
  // A popup wider than 144 pixels that ends at 800 or before must start left of 656, well away
  // from the 780 asked for.
  EXPECT_LE(rect.right, 800);
  EXPECT_LE(rect.bottom, 560);
  EXPECT_GE(rect.left, 0);
  EXPECT_LT(rect.left, 780);
  KeyStroke(popup->m_hWnd, VK_ESCAPE);
}

TEST_F(ColourButtonTest, TooltipsNameEveryCell) {
  CColourPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  CToolTipCtrl& tips = popup->GetToolTips();
  // One tool for each colour and no more, so the default and custom boxes have none.
  ASSERT_EQ(tips.GetToolCount(), CColourPopup::kNumColours);
  for (int i = 0; i < CColourPopup::kNumColours; ++i) {
    std::string name;
    // Tool ids begin at 1: the cell with index 0 is asked for as id 1.
    tips.GetText(name, popup, static_cast<UINT_PTR>(i + 1));
    EXPECT_EQ(name, CColourPopup::m_crColours[i].szName);
  }
  // The blank at the end belongs to the table's name and is part of the comparison.
  EXPECT_STREQ(CColourPopup::m_crColours[35].szName, "Pale green ");
  EXPECT_EQ(CColourPopup::m_crColours[9].crColour, RGB(255, 104, 32));
  KeyStroke(popup->m_hWnd, VK_ESCAPE);
}

TEST_F(ColourButtonTest, DataExchangeBothWaysAndTheSwatch) {
  // The host starts with red and the button with violet, so blue in the button can only come from
  // this exchange.
  host.colour = kPopupBlue;
  ASSERT_TRUE(host.UpdateData(FALSE));
  EXPECT_EQ(button.GetColor(), kPopupBlue);
  CRect client;
  button.GetClientRect(&client);
  // The point is 8 pixels from the left edge at half height and has to fall inside the swatch, not
  // on the border or the arrow.
  const POINT swatch{client.left + 8, client.Height() / 2};
  EXPECT_EQ(WindowPixel(button, swatch), kPopupBlue);
  platform::ui::ShotWindow(host, "button");
  button.SetColor(kPopupRed);
  ASSERT_TRUE(host.UpdateData(TRUE));
  EXPECT_EQ(host.colour, kPopupRed);
  button.SetColor(CLR_DEFAULT);
  // CLR_DEFAULT is a marker and no colour to draw, so the swatch shows the button's default colour
  // in its place.
  EXPECT_EQ(WindowPixel(button, swatch), button.GetDefaultColor());
}

TEST_F(ColourButtonTest, FewColoursDisableTheButtonWithoutSwatch) {
  platform::ui::ScopedDeviceColours few(8);
  // The button must paint after the screen's colours change, since the checks below read what it
  // drew and whether it disabled itself.
  button.RedrawWindow();
  CRect client;
  button.GetClientRect(&client);
  EXPECT_NE(WindowPixel(button, {client.left + 8, client.Height() / 2}), kPopupOpening);
  EXPECT_FALSE(button.IsWindowEnabled());
  button.SetColor(kPopupRed);
  // On such a screen SetColor has no effect: the colour set in SetUp stays.
  EXPECT_EQ(button.GetColor(), kPopupOpening);
}

}  // namespace
