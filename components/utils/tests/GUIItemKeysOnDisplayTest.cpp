// The key capture of Edit Accelerator on a real X display with a window manager: "Next key typed"
// clicked and the keys pressed through the display (the X test extension), as a user presses them
// while the dialog's modal loop runs; the test driver only finds the controls.
#include <gtest/gtest.h>

#include <optional>

#include "components/utils/GUIItemUserDlg.h"
#include "components/utils/tests/UtilitiesFixture.h"
#include "interfaces/ZEBGUIObject.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/XDesktop.h"
#include "tests/support/OutsideTool.h"

namespace {

using krvtest::XDesktop;

constexpr int kAssignKey = 554, kAccelText = 555, kNextKey = 540, kKeyText = 544;

class GUIItemKeysOnDisplayTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    KRV_NEED_TOOL(access("/usr/bin/Xvfb", X_OK) == 0, "Xvfb (xvfb)");
    KRV_NEED_TOOL(access("/usr/bin/openbox", X_OK) == 0, "openbox");
    UtilitiesFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(desktop_.Start(), "");
    display_.emplace(desktop_.Name().c_str());
  }

  // A control's centre clicked through the display, where the dialog's window is on the screen.
  void ClickControl(HWND dialog, HWND control) {
    RECT r{}, d{};
    GetWindowRect(control, &r);
    GetWindowRect(dialog, &d);
    char title[128] = {};
    GetWindowText(dialog, title, sizeof title);
    const std::vector<Window> shown = desktop_.Windows(getpid(), title);
    if (shown.empty()) return;
    const XDesktop::Rect c = desktop_.Client(shown.back());
    desktop_.Click(c.x + (r.left + r.right) / 2 - d.left, c.y + (r.top + r.bottom) / 2 - d.top);
  }

  XDesktop desktop_;
  ScopedEnv platform_{"QT_QPA_PLATFORM", nullptr};
  std::optional<DisplayEnvironment> display_;
};

TEST_F(GUIItemKeysOnDisplayTest, EditAcceleratorCapturesTheKeyPressedAfterNextKeyTyped) {
  auto settings = Create<IZEBGUIItemUserSettingsDlg>("ZEB GUI User Settings Dialog.4.5");
  auto gui = Create<IZEBGUIObject>("ZEB.GUIObject.4.5");
  ASSERT_TRUE(settings && gui);
  gui->SetTitle(platform::Bstr("Run Tests").Get());
  gui->SetMenuEntryAvailable(TRUE);
  ASSERT_EQ(settings->SetUserUserItemObj(gui.Get()), S_OK);
  std::vector<std::string> captured;
  std::string shown;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    if (r.Caption() != "Edit Accelerator") {
      r.Item(kAssignKey).Click();
      shown = r.Item(kAccelText).Text();
      r.Item(IDCANCEL).Click();
      return;
    }
    // Shown and made the active window by the window manager.
    EXPECT_TRUE(r.WaitUntil(
        [&] {
          const std::vector<Window> shown = desktop_.Windows(getpid(), "Edit Accelerator");
          return !shown.empty() && desktop_.Active() == shown.back();
        },
        10000));
    // k, F5 and Ctrl+Shift+K, each after "Next key typed" (Return, which is not captured, is the
    // offscreen test's).
    struct Press {
      std::vector<KeySym> keys;
      bool held;  // Ctrl and Shift held
      const char* label;
    };
    for (const Press& p : {Press{{XK_k}, false, "K"}, Press{{XK_F5}, false, "F5"}, Press{{XK_k}, true, "K"}}) {
      ClickControl(r.Dialog(), r.Item(kNextKey).Hwnd());
      // The dialog takes the focus to capture.
      EXPECT_TRUE(r.WaitUntil([&] { return GetFocus() == r.Dialog(); }, 10000)) << "Next key typed not clicked";
      for (KeySym key : p.keys) {
        if (p.held)
          desktop_.Key(key, {XK_Control_L, XK_Shift_L});
        else
          desktop_.Key(key);
      }
      r.WaitUntil([&] { return !r.IsOpen() || r.Item(kKeyText).Text() == p.label; }, 10000);
      ASSERT_TRUE(r.IsOpen());
      captured.push_back(r.Item(kKeyText).Text());
    }
    r.Item(IDOK).Click();
  });
  LONG result = -1;
  EXPECT_EQ(settings->ShowGUIItemUserSettingsDlg(nullptr, platform::Bstr("").Get(), &result), S_OK);
  EXPECT_EQ(captured, (std::vector<std::string>{"K", "F5", "K"}));
  EXPECT_EQ(shown, "K");
}

}  // namespace
