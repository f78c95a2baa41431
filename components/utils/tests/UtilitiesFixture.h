// Tests of the system utility objects reach them as components do: krvutils registered in a
// test registry, the root object "KRV.Utilities.4.5" created by its ProgID, and the utility
// objects made through it by class name.
#pragma once

#include "components/utils/tests/HandlerFixture.h"
#include "interfaces/ZEBUtilities.h"

class UtilitiesFixture : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Utilities.4.5", &utils_), S_OK);
  }

  // A new object of the class through the root object, asked for interface I.
  template <class I>
  platform::ComPtr<I> Create(const char* className) {
    platform::ComPtr<IUnknown> object;
    EXPECT_EQ(utils_->CreateObject(platform::Variant(className), platform::Bstr("").Get(), &object), S_OK)
        << className;
    platform::ComPtr<I> result;
    if (object) {
      EXPECT_EQ(object->QueryInterface(IID_PPV_ARGS(&result)), S_OK) << className;
    }
    return result;
  }

  platform::ComPtr<DIZEBUtilitiesEx> utils_;
};
