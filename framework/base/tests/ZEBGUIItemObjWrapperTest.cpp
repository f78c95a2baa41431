// The GUI object wrapper: empty without the utility component, the object's interface with it.
#include <gtest/gtest.h>

#include <memory>

#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/ZEBGUIItemObjWrapper.h"
#include "platform/com/Bstr.h"

namespace {

class GUIItemObjWrapperTest : public RegisteredComponents {};

TEST_F(GUIItemObjWrapperTest, EmptyWithoutTheUtilityComponent) {
  CZEBGUIItemObjWrapper gui;
  EXPECT_EQ(gui.Get(), nullptr);
}

TEST_F(GUIItemObjWrapperTest, HoldsTheObjectsInterface) {
  Register(KRV_BIN_DIR "/krvutils.so");
  CZEBGUIItemObjWrapper gui;
  ASSERT_NE(gui.Get(), nullptr);
  ASSERT_EQ(gui->SetTitle(platform::Bstr("Trace").Get()), S_OK);
  // A copy holds the same object with a reference of its own.
  auto copy = std::make_unique<CZEBGUIItemObjWrapper>(gui);
  EXPECT_EQ(copy->Get(), gui.Get());
  copy.reset();
  platform::Bstr title;
  ASSERT_EQ(gui->GetTitle(&title), S_OK);
  EXPECT_EQ(title.Utf8(), "Trace");
  // Each wrapper makes an object of its own.
  CZEBGUIItemObjWrapper other;
  EXPECT_NE(other.Get(), gui.Get());
}

}  // namespace
