// The version handshake of a family object with krvtarg's generic object, one table over the
// families: each family's object is made over one stand-in inner object that answers another
// contract version (the object is refused), lacks the handshake (taken as it is, told nothing)
// or answers it (told the family's name, description and version); no family object may be
// aggregated. A family's test program adds its row:
//
//   INSTANTIATE_TEST_SUITE_P(Cortex, TargIntfHandshake, ::testing::Values(handshake_test::Family{...}));
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"
#include "platform/com/Object.h"

namespace handshake_test {

// The stand-in inner object: answers the handshake for `version`, or has none, and records what
// the family object tells it.
class CStandInInner : public platform::ObjectRoot, public IBaseCompInit {
 public:
  BEGIN_COM_MAP(CStandInInner)
    if (!s_noHandshake) COM_INTERFACE_ENTRY(IBaseCompInit)
  END_COM_MAP()
  static inline LONG s_version = kTargIntfContractVersion;
  static inline bool s_noHandshake = false;
  static inline std::string s_name, s_description, s_versionText;
  HRESULT CheckVersion(LONG version) override { return version == s_version ? S_OK : S_FALSE; }
  HRESULT SetName(const char* name) override {
    s_name = name;
    return S_OK;
  }
  HRESULT SetDescription(const char* text) override {
    s_description = text;
    return S_OK;
  }
  HRESULT SetVersion(const char* text) override {
    s_versionText = text;
    return S_OK;
  }
  static void Reset(LONG version, bool noHandshake) {
    s_version = version;
    s_noHandshake = noHandshake;
    s_name.clear();
    s_description.clear();
    s_versionText.clear();
  }
};

inline HRESULT CreateStandIn(IUnknown* outer, IUnknown** inner) {
  return platform::Creator<CStandInInner>::CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(inner));
}

// A family's row: how its inner creator is set and its object made, and what it names itself.
struct Family {
  const char* family;
  void (*setInnerCreator)(HRESULT (*)(IUnknown* outer, IUnknown** inner));
  HRESULT (*create)(IUnknown* outer, REFIID iid, void** object);
  const char* name;
  const char* description;
  const char* version;
};

inline void PrintTo(const Family& row, std::ostream* out) { *out << row.family; }

class TargIntfHandshake : public ::testing::TestWithParam<Family> {
 protected:
  void SetUp() override { GetParam().setInnerCreator(&CreateStandIn); }
  void TearDown() override {
    GetParam().setInnerCreator(nullptr);
    CStandInInner::Reset(kTargIntfContractVersion, false);
  }
  HRESULT Create(IUnknown* outer, platform::ComPtr<IUnknown>& object) {
    object = nullptr;
    return GetParam().create(outer, IID_IUnknown, reinterpret_cast<void**>(&object));
  }
};

TEST_P(TargIntfHandshake, TheHandshakeDecidesOverTheInnerObject) {
  const Family& row = GetParam();
  platform::ComPtr<IUnknown> object;
  // Another contract, older or newer: refused.
  for (const LONG other : {kTargIntfContractVersion - 1, kTargIntfContractVersion + 1}) {
    CStandInInner::Reset(other, false);
    EXPECT_EQ(Create(nullptr, object), E_FAIL) << other;
    EXPECT_FALSE(object) << other;
    EXPECT_EQ(CStandInInner::s_name, "") << other;
  }
  // No handshake at all: taken as it is, told nothing.
  CStandInInner::Reset(kTargIntfContractVersion, true);
  EXPECT_EQ(Create(nullptr, object), S_OK);
  EXPECT_TRUE(object);
  EXPECT_EQ(CStandInInner::s_name, "");
  // The handshake answered: the inner object learns the family's name, description and version.
  CStandInInner::Reset(kTargIntfContractVersion, false);
  ASSERT_EQ(Create(nullptr, object), S_OK);
  EXPECT_EQ(CStandInInner::s_name, row.name);
  EXPECT_EQ(CStandInInner::s_description, row.description);
  EXPECT_EQ(CStandInInner::s_versionText, row.version);
  // The object is not aggregatable.
  platform::ComPtr<IUnknown> aggregated;
  EXPECT_EQ(Create(object.Get(), aggregated), CLASS_E_NOAGGREGATION);
}

}  // namespace handshake_test
