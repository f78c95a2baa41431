// The coloured static on a dialog, offscreen: its colours as drawn, the blink timer's period
// read back from the window layer, blink steps sent by the test (never waited for) and the
// notifications they post.
#include <gtest/gtest.h>

#include "framework/header/ColorStaticST.h"
#include "platform/ui/TestDriver.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr UINT kBlinkNotice = WM_USER + 7;

class ColourStaticDialog : public CDialog {
 public:
  ColourStaticDialog() : CDialog(5900) {}
  MfcExt::CColorStaticST m_static;
  std::vector<WPARAM> notices;

  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 5901, m_static); }

 protected:
  LRESULT OnBlink(WPARAM id, LPARAM) {
    notices.push_back(id);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColourStaticDialog, CDialog)
ON_MESSAGE(kBlinkNotice, &ColourStaticDialog::OnBlink)
END_MESSAGE_MAP()

// Whether a pixel of the control's client area is near that colour (glyph edges are blended
// with the background, so text colours are looked for over the whole area).
bool RowHas(HWND hwnd, int red, int green, int blue) {
  RECT r{};
  GetClientRect(hwnd, &r);
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) {
      const COLORREF c = platform::ui::WindowPixel(hwnd, POINT{x, y});
      const auto close = [](int a, int b) { return a - b < 60 && b - a < 60; };
      if (c != CLR_INVALID && close(GetRValue(c), red) && close(GetGValue(c), green) && close(GetBValue(c), blue))
        return true;
    }
  return false;
}

TEST(ColorStaticST, ColoursTimerAndNotifications) {
  ColourStaticDialog d;
  ScopedResponder responder([&](Responder& r) {
    MfcExt::CColorStaticST& s = d.m_static;
    HWND hwnd = s.m_hWnd;
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(s.GetTextColor(), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(s.GetBackgroundColor(), GetSysColor(COLOR_BTNFACE));

    // Red text on a yellow background, through the reflected colour request.
    s.SetTextColor(RGB(255, 0, 0));
    s.SetBackgroundColor(RGB(255, 255, 0));
    EXPECT_TRUE(r.WaitUntil([&] { return RowHas(hwnd, 255, 0, 0); }));
    EXPECT_TRUE(RowHas(hwnd, 255, 255, 0));
    EXPECT_FALSE(RowHas(hwnd, 0, 0, 0));
    r.Shot("colour-static");
    s.SetTextColor(static_cast<COLORREF>(-1));
    EXPECT_EQ(s.GetTextColor(), GetSysColor(COLOR_BTNTEXT));

    // The speeds and milliseconds as the timer's period.
    const std::pair<int, UINT> speeds[] = {{0, 2000}, {1, 1000}, {2, 500}, {750, 750}};
    for (const auto& [speed, period] : speeds) {
      s.SetTextBlinking(1, speed);
      EXPECT_EQ(platform::TimerPeriod(hwnd, MfcExt::CColorStaticST::kBlinkTimer), period) << speed;
    }

    // Both parts on the one timer: one notification per step in which a part shows its second
    // colour, with the control's id.
    s.SetTextBlinkColors(RGB(0, 0, 255), RGB(0, 255, 0));
    s.SetBackgroundBlinkColors(RGB(255, 255, 255), RGB(255, 0, 255));
    s.SetNotification(&d, kBlinkNotice);
    s.SetTextBlinking(1, 2);
    s.SetBackgroundBlinking(1, 2);
    for (int tick = 0; tick < 3; ++tick) SendMessage(hwnd, WM_TIMER, MfcExt::CColorStaticST::kBlinkTimer, 0);
    EXPECT_TRUE(r.WaitUntil([&] { return d.notices.size() >= 2; }));
    EXPECT_EQ(d.notices, (std::vector<WPARAM>{5901, 5901}));
    // After the third step both show their second colours.
    EXPECT_TRUE(r.WaitUntil([&] { return RowHas(hwnd, 255, 0, 255); }));
    EXPECT_TRUE(RowHas(hwnd, 0, 255, 0));

    // Stopping the text stops the background's blinking too: no timer runs.
    s.SetTextBlinking(0, 2);
    EXPECT_EQ(platform::TimerPeriod(hwnd, MfcExt::CColorStaticST::kBlinkTimer), 0u);
    d.notices.clear();
    SendMessage(hwnd, WM_TIMER, MfcExt::CColorStaticST::kBlinkTimer, 0);  // a stale tick: nothing
    r.WaitUntil([] { return false; }, 50);
    EXPECT_TRUE(d.notices.empty());
    s.SetBackgroundBlinking(1, 300);
    EXPECT_EQ(platform::TimerPeriod(hwnd, MfcExt::CColorStaticST::kBlinkTimer), 300u);
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(d.DoModal(), IDOK);
  EXPECT_EQ(MfcExt::CColorStaticST::GetVersionNumber(), 10);
  EXPECT_STREQ(MfcExt::CColorStaticST::GetVersionText(), "1.0");
}

}  // namespace
