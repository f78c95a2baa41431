// The setup and information wrappers over the framework's setup and info objects: typed values,
// the throw flag, the object form's type check and the change events.
#include "components/korvan/ZEBCompSetupWrapper.h"

#include <gtest/gtest.h>

#include "components/korvan/tests/KorvanTestTools.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "platform/com/ComPtr.h"

using platform::ComPtr;
using platform::Variant;

using korvan_test::Raised;

namespace {

class CSettings : public CSetupItemCollection {
 public:
  CSettings() {
    m_speed.Init(this, "Speed", 1000, 0x1, TRUE, FALSE);
    m_name.Init(this, "Probe", std::string("none"), 0x2, TRUE, FALSE);
    // Items are numbered in the order they are added, so Speed has index 0 and Probe index 1 in
    // the tests below.
    AddItem(&m_speed);
    AddItem(&m_name);
  }
  // The collection was given pointers to the two member items. Members are destroyed after this
  // body but before the base class, so the list is emptied here while both still exist.
  ~CSettings() override { RemoveAll(); }
  CSetupItem_int m_speed;
  CSetupItem_CString m_name;
};

class RecordingSetupWrapper : public CZEBCompSetupWrapper {
 public:
  void OnValueChanged(const std::string& name) override { heard.push_back(name); }
  void OnAllValuesChanged() override { heard.push_back("*"); }
  std::vector<std::string> heard;
};

TEST(ZEBCompSetupWrapperTest, TypedValuesThrowFlagAndEvents) {
  ComPtr<ZEBCompSetupImpl<CSettings>> setup;
  ASSERT_EQ(platform::CreateInstance(&setup), S_OK);
  RecordingSetupWrapper wrapper;
  // Nothing is attached yet, and the raised error shows that the throw flag is on from the start.
  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamDword("Speed"); }), E_UNEXPECTED);
  ASSERT_TRUE(wrapper.Attach(setup->GetUnknown()));
  wrapper.AdviseEvents();

  // The lower-case name finds the item added as "Speed": names are matched without regard to case.
  EXPECT_EQ(wrapper.GetConfigParamDword("speed"), 1000u);
  EXPECT_EQ(wrapper.GetConfigParamString("Probe"), "none");
  EXPECT_EQ(wrapper.GetConfigParamString("Speed"), "");  // not a text: nothing read out of it
  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamObject("Speed"); }), E_FAIL);
  EXPECT_TRUE(wrapper.SetConfigParam("Speed", 250u));
  EXPECT_TRUE(wrapper.SetConfigParam("Probe", "box"));
  EXPECT_FALSE(wrapper.SetConfigParam("Speed", "fast"));  // refused: S_FALSE raises nothing
  // The refused text left the value alone, so the 250 written before it is still there.
  EXPECT_EQ(wrapper.GetConfigParamWord("Speed"), 250);
  EXPECT_EQ(wrapper.ValueText("Probe"), "box");
  EXPECT_EQ(wrapper.Count(), 2);
  EXPECT_EQ(wrapper.Name(1), "Probe");
  EXPECT_TRUE(wrapper.Exists("PROBE"));
  EXPECT_FALSE(wrapper.Exists("Nothing"));
  // One event for each accepted write, in order; the refused "fast" adds none.
  EXPECT_EQ(wrapper.heard, (std::vector<std::string>{"Speed", "Probe"}));

  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamDword("Nothing"); }), E_INVALIDARG);
  // With the flag off, the name that raised E_INVALIDARG gives 0, and index 7, past the two items,
  // gives an empty name.
  wrapper.SetThrow(FALSE);
  EXPECT_EQ(wrapper.GetConfigParamDword("Nothing"), 0u);
  EXPECT_EQ(wrapper.Name(7), "");

  wrapper.UpdateAll();
  EXPECT_EQ(wrapper.heard.back(), "*");
  wrapper.Detach();
  EXPECT_FALSE(wrapper.IsSinkAdvised());
}

TEST(ZEBCompSetupWrapperTest, InfoValues) {
  ComPtr<ZEBCompInfoImpl<CSettings>> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  CZEBCompInfoWrapper wrapper;
  ASSERT_TRUE(wrapper.Attach(info->GetUnknown()));
  EXPECT_EQ(wrapper.GetValueDword("Speed"), 1000u);
  EXPECT_EQ(wrapper.GetValueString("Probe"), "none");
  // Unlike the setup wrapper, which returned an empty text for this integer, the info wrapper
  // raises.
  EXPECT_EQ(Raised([&] { wrapper.GetValueString("Speed"); }), E_FAIL);
  EXPECT_EQ(wrapper.Name(0), "Speed");
  EXPECT_TRUE(wrapper.Exists("speed"));
}

}  // namespace
