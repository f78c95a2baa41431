// The setup and information wrappers over the framework's setup and info objects: typed values,
// the throw flag, the object form's type check and the change events.
#include "framework/header/ZEBCompSetupWrapper.h"

#include <gtest/gtest.h>

#include "framework/header/ZEBCompSetupImpl.h"
#include "platform/com/ComPtr.h"

using platform::ComPtr;
using platform::Variant;

namespace {

// Turns the exception of a wrapper call into its HRESULT, so it can be compared like a return
// value. S_OK means that nothing was thrown; exceptions of other types pass through and fail the
// test.
template <class F>
HRESULT Raised(F&& call) {
  try {
    call();
  } catch (const CZEBException& e) {
    return e.m_hr;
  }
  return S_OK;
}

class CSettings : public CSetupItemCollection {
 public:
  CSettings() {
    m_speed.Init(this, "Speed", 1000, 0x1, TRUE, FALSE);
    m_name.Init(this, "Probe", std::string("none"), 0x2, TRUE, FALSE);
    m_on.Init(this, "On", TRUE, 0x4, TRUE, FALSE);
    // The order of these calls gives the indexes used with Name(): "Speed" 0, "Probe" 1, "On" 2.
    AddItem(&m_speed);
    AddItem(&m_name);
    AddItem(&m_on);
  }
  // The member items are destroyed before the base class destructor runs, so the collection has to
  // let go of them here.
  ~CSettings() override { RemoveAll(); }
  CSetupItem_int m_speed;
  CSetupItem_CString m_name;
  CSetupItem_BOOL m_on;
};

// Logs a changed value by its name and an update of the whole set as "*", which no item here is
// called.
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
  // Before Attach there is no object to ask. The throw flag is on from the start, so this raises.
  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamDword("Speed"); }), E_UNEXPECTED);
  ASSERT_TRUE(wrapper.Attach(setup->GetUnknown()));
  wrapper.AdviseEvents();

  EXPECT_EQ(wrapper.GetConfigParamDword("speed"), 1000u);
  EXPECT_EQ(wrapper.GetConfigParamString("Probe"), "none");
  EXPECT_EQ(wrapper.GetConfigParamString("Speed"), "");  // not a text: nothing read out of it
  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamObject("Speed"); }), E_FAIL);
  EXPECT_TRUE(wrapper.SetConfigParam("Speed", 250u));
  EXPECT_TRUE(wrapper.SetConfigParam("Probe", "box"));
  EXPECT_FALSE(wrapper.SetConfigParam("Speed", "fast"));  // refused: S_FALSE raises nothing
  // Still 250: the refused "fast" left the earlier value in place. It also adds no entry to heard
  // below.
  EXPECT_EQ(wrapper.GetConfigParamWord("Speed"), 250);
  EXPECT_EQ(wrapper.ValueText("Probe"), "box");
  EXPECT_EQ(wrapper.Count(), 3);
  EXPECT_EQ(wrapper.Name(1), "Probe");
  EXPECT_TRUE(wrapper.Exists("PROBE"));
  EXPECT_FALSE(wrapper.Exists("Nothing"));
  EXPECT_EQ(wrapper.heard, (std::vector<std::string>{"Speed", "Probe"}));

  EXPECT_EQ(Raised([&] { wrapper.GetConfigParamDword("Nothing"); }), E_INVALIDARG);
  // With the flag off, failures come back as 0 or an empty text. A caller can then not tell a
  // missing "Nothing" from a value that really is 0.
  wrapper.SetThrow(FALSE);
  EXPECT_EQ(wrapper.GetConfigParamDword("Nothing"), 0u);
  EXPECT_EQ(wrapper.Name(7), "");

  wrapper.UpdateAll();
  EXPECT_EQ(wrapper.heard.back(), "*");
  wrapper.Detach();
  // Detach also ends the event connection; no separate call is needed for that.
  EXPECT_FALSE(wrapper.IsSinkAdvised());
}

TEST(ZEBCompSetupWrapperTest, TheTargetInterfacesTypedForms) {
  ComPtr<ZEBCompSetupImpl<CSettings>> setup;
  ASSERT_EQ(platform::CreateInstance(&setup), S_OK);
  CZEBCompSetupWrapper wrapper;
  DWORD dword = 1;
  EXPECT_EQ(Raised([&] { wrapper.GetValue("Speed", dword); }), E_UNEXPECTED);
  ASSERT_TRUE(wrapper.Attach(setup->GetUnknown()));

  // 0x12345 does not fit into 16 bits, so the WORD form below has to cut it, while DWORD and LONG
  // return it whole.
  EXPECT_TRUE(wrapper.SetValue("Speed", DWORD{0x12345}));
  WORD word = 0;
  LONG number = 0;
  EXPECT_TRUE(wrapper.GetValue("Speed", dword));
  EXPECT_TRUE(wrapper.GetValue("Speed", word));
  EXPECT_TRUE(wrapper.GetValue("Speed", number));
  EXPECT_EQ(dword, 0x12345u);
  EXPECT_EQ(word, 0x2345);  // the low half
  EXPECT_EQ(number, 0x12345);
  // A sign-extended 0xFFFF would arrive as -1; the stored value must be 65535.
  EXPECT_TRUE(wrapper.SetValue("Speed", WORD{0xFFFF}));  // zero-extended
  EXPECT_EQ(setup->Collection().m_speed.GetItemValue(), 0xFFFF);
  EXPECT_TRUE(wrapper.SetValue("Speed", LONG{-2}));
  EXPECT_EQ(setup->Collection().m_speed.GetItemValue(), -2);

  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the check proves that the call wrote
  // the flag.
  auto flag = static_cast<VARIANT_BOOL>(7);
  EXPECT_TRUE(wrapper.GetValue("On", flag));
  EXPECT_EQ(flag, VARIANT_TRUE);
  std::string text;
  EXPECT_TRUE(wrapper.GetValue("Probe", text));
  EXPECT_EQ(text, "none");
  // The call succeeds and clears the "none" left in text by the previous read. TRUE means that the
  // value was fetched, not that it was a text.
  EXPECT_TRUE(wrapper.GetValue("Speed", text));
  EXPECT_EQ(text, "");  // no text in the answer

  // The object form wants VT_DISPATCH and nothing else.
  IDispatch* object = nullptr;
  for (const char* name : {"Speed", "Probe", "On"}) EXPECT_EQ(Raised([&] { wrapper.GetValue(name, object); }), E_FAIL);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(Raised([&] { wrapper.GetValue("Nothing", dword); }), E_INVALIDARG);
  wrapper.SetThrow(FALSE);
  EXPECT_FALSE(wrapper.GetValue("Nothing", dword));
}

TEST(ZEBCompSetupWrapperTest, InfoValues) {
  ComPtr<ZEBCompInfoImpl<CSettings>> info;
  ASSERT_EQ(platform::CreateInstance(&info), S_OK);
  CZEBCompInfoWrapper wrapper;
  ASSERT_TRUE(wrapper.Attach(info->GetUnknown()));
  EXPECT_EQ(wrapper.GetValueDword("Speed"), 1000u);
  EXPECT_EQ(wrapper.GetValueString("Probe"), "none");
  // Stricter than GetConfigParamString of the setup wrapper, which returns an empty text for the
  // same number.
  EXPECT_EQ(Raised([&] { wrapper.GetValueString("Speed"); }), E_FAIL);
  EXPECT_EQ(wrapper.Name(0), "Speed");
  EXPECT_TRUE(wrapper.Exists("speed"));
}

}  // namespace
