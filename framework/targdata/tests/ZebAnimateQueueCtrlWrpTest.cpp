// The refresh queue settings control's window over a test control registered under its CLSID
// (krvqueuectltest.so, in a registry of the test's own), offscreen.
#include "framework/targdata/ZebAnimateQueueCtrlWrp.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ComponentRegistryTest.h"

namespace {

const std::string kQueueSettingsTestModule = KRV_TEST_BIN_DIR "/krvqueuectltest.so";

class ZebAnimateQueueCtrlWrpTest : public ComponentRegistryTest {
 protected:
  void SetUp() override {
    // MFC needs its control container support switched on before any window can host an OLE
    // control, so this comes ahead of every Create.
    AfxEnableControlContainer();
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Queue settings", WS_POPUP | WS_VISIBLE, 10, 10, 300, 200, nullptr, 0));
  }
  void TearDown() override { host_.DestroyWindow(); }
  CWnd host_;
};

}  // namespace

TEST_F(ZebAnimateQueueCtrlWrpTest, WithoutTheControlNothingIsMade) {
  CZebAnimateQueueCtrlWrp queue;
  // Nothing has been registered at this point, so the control cannot be created from its CLSID and
  // no window may be left behind.
  EXPECT_FALSE(queue.Create("Queue", WS_CHILD | WS_VISIBLE, CRect(5, 5, 200, 60), &host_, 6050));
  EXPECT_EQ(queue.GetSafeHwnd(), nullptr);
  EXPECT_EQ(queue.GetQueueHandle(), 0);  // no control to ask
}

TEST_F(ZebAnimateQueueCtrlWrpTest, PropertiesRoundTripThroughTheControl) {
  // Has to come before Create, which finds the control through this registry.
  ASSERT_NE(registry_.Register(kQueueSettingsTestModule), nullptr) << registry_.error;
  CZebAnimateQueueCtrlWrp queue;
  ASSERT_TRUE(queue.Create(nullptr, "Queue", WS_CHILD | WS_VISIBLE, CRect(5, 5, 200, 60), &host_, 6051));
  ASSERT_NE(queue.GetSafeHwnd(), nullptr);
  EXPECT_EQ(queue.GetClsid(), CLSID_ZebAnimateQueueCtrl);

  queue.SetQueueHandle(7);
  EXPECT_EQ(queue.GetQueueHandle(), 7);
  queue.Init(queue.GetControlUnknown());  // any object stands for the debug server
  // Init replaces the handle set before it: 7 becomes 100. The change shows that the value is read
  // from the control and not remembered by the wrapper.
  EXPECT_EQ(queue.GetQueueHandle(), 100);
  queue.SetRunningTargetPeriod(50);
  queue.SetHoldedTargetPeriod(400);
  EXPECT_EQ(queue.GetRunningTargetPeriod(), 50);
  EXPECT_EQ(queue.GetHoldedTargetPeriod(), 400);
  queue.SetBackColor(0x00336699);
  EXPECT_EQ(queue.GetBackColor(), OLE_COLOR{0x00336699});

  // A CY counts in ten-thousandths, so 80000 is a size of 8 points.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"courier new"), CY{{80000u, 0}}, 400, 0, FALSE, FALSE, FALSE};
  IFontDisp* font = nullptr;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font)), S_OK);
  queue.SetRefFont(font);
  LPDISPATCH back = queue.GetFont();
  EXPECT_EQ(back, static_cast<LPDISPATCH>(font));  // the same object: put by reference
  // GetFont hands over a reference, released here. The one from OleCreateFontIndirect stays with
  // the test until the end.
  if (back != nullptr) back->Release();
  queue.SetFont(nullptr);
  EXPECT_EQ(queue.GetFont(), nullptr);
  font->Release();
  queue.DestroyWindow();
}
