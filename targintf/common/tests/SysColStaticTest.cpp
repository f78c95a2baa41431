// The system-colour static: its bitmap's greys take the 3-D colours, and a colour change loads it
// again in place of the one before.
#include <gtest/gtest.h>

#include "platform/ui/TestDriver.h"
#include "targintf/common/SysColStatic.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

class SysColDialog : public CDialog {
 public:
  SysColDialog() : CDialog(7110) {}
  MfcExt::CSysColStatic m_static;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    m_static.SubclassDlgItem(7111, this);
    return TRUE;
  }
};

COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), bitmap);
  const COLORREF pixel = dc.GetPixel(x, y);
  ::SelectObject(dc.GetSafeHdc(), old);
  return pixel;
}

TEST(SysColStatic, GreysMappedAndReloadedOnColourChange) {
  SysColDialog d;
  ScopedResponder responder([&](Responder& r) {
    MfcExt::CSysColStatic& s = d.m_static;
    EXPECT_FALSE(s.LoadBitmap(7199));
    ASSERT_TRUE(s.LoadBitmap(210));
    auto* first = reinterpret_cast<HBITMAP>(s.SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
    ASSERT_NE(first, nullptr);
    BITMAP info{};
    ASSERT_TRUE(::GetObject(first, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 88);
    EXPECT_EQ(info.bmHeight, 20);
    // The strip's light grey ground is the button face; its black glyphs stay black.
    EXPECT_EQ(BitmapPixel(first, 0, 0), ::GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(BitmapPixel(first, 10, 10), RGB(0, 0, 0));
    r.Shot("syscol-static");

    // A colour change loads the stored bitmap again and deletes the image before.
    s.SendMessage(WM_SYSCOLORCHANGE);
    auto* second = reinterpret_cast<HBITMAP>(s.SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(::GetObject(first, sizeof info, &info), 0);
    EXPECT_EQ(s.GetBitmapId(), 210u);
    r.Item(IDOK).Click();
  });
  d.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
}

}  // namespace
