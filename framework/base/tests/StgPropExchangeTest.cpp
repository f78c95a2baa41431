/*
 * Saves and loads typed properties through a storage exchange and checks what reaches the caller's
 * variables. The fixture gives each test a fresh compound file, and one exchange object works in
 * one direction, chosen by the flag at construction. The round trip saves first, looks at the
 * streams through a storage wrapper, then loads into cleared variables. The other tests cover
 * loading from an empty storage, an exchange without a storage, and the reference the exchange
 * holds on the storage while it lives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/base/storage/StgPropExchange.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "platform/core/Text.h"
#include "tests/support/TempDir.h"

namespace {

class StgPropExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StgCreateDocfile(platform::Utf8ToUtf16(dir_.File("props.stg")).c_str(),
                               STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &storage_),
              S_OK);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, so storage_ may be null. Releasing it here closes the
    // file before dir_ is destroyed with the fixture.
    if (storage_) storage_->Release();
  }
  TempDir dir_;
  IStorage* storage_ = nullptr;
};

TEST_F(StgPropExchangeTest, PropertiesRoundTripByType) {
  SHORT i2 = -2;
  // Too large for 16 bits, so a value stored as a short would not come back.
  LONG i4 = -70000;
  float r4 = 1.5f;
  double r8 = 0.1;
  std::string text = "grün";
  int flag = 1;
  BYTE ui1 = 200;
  LONGLONG cy = 5;
  {
    CStgPropExchange save(storage_, FALSE);
    EXPECT_FALSE(save.IsLoading());
    EXPECT_TRUE(save.ExchangeProp("I2", VT_I2, &i2));
    EXPECT_TRUE(save.ExchangeProp("I4", VT_I4, &i4));
    EXPECT_TRUE(save.ExchangeProp("R4", VT_R4, &r4));
    EXPECT_TRUE(save.ExchangeProp("R8", VT_R8, &r8));
    EXPECT_TRUE(save.ExchangeProp("Text", VT_BSTR, &text));
    // The same std::string serves VT_BSTR and VT_LPSTR, so callers pass a string object for both
    // types, not a raw text pointer.
    EXPECT_TRUE(save.ExchangeProp("Name", VT_LPSTR, &text));
    EXPECT_TRUE(save.ExchangeProp("Flag", VT_BOOL, &flag));
    EXPECT_TRUE(save.ExchangeProp("Byte", VT_UI1, &ui1));
    EXPECT_FALSE(save.ExchangeProp("Money", VT_CY, &cy));  // currency is not kept
    // Returns TRUE although nothing is written, as the missing stream below shows; the result
    // alone does not prove that a value was kept.
    EXPECT_TRUE(save.ExchangeProp("Date", VT_DATE, &r8));  // other types are passed over
    DWORD version = 0x00040005;
    EXPECT_TRUE(save.ExchangeVersion(version, 7, FALSE));
  }

  // A float is kept as a double.
  Win32Ext::CStorage view(storage_);
  double stored = 0;
  ASSERT_TRUE(view.ReadDouble("R4", stored));
  EXPECT_EQ(stored, 1.5);
  EXPECT_FALSE(view.ExistStream("Money"));
  EXPECT_FALSE(view.ExistStream("Date"));

  SHORT i2b = 0;
  LONG i4b = 0;
  float r4b = 0;
  double r8b = 0;
  std::string textb, nameb;
  int flagb = 0;
  BYTE ui1b = 0;
  LONGLONG cyb = 9;
  CStgPropExchange load(storage_, TRUE);
  EXPECT_TRUE(load.IsLoading());
  EXPECT_TRUE(load.ExchangeProp("I2", VT_I2, &i2b));
  EXPECT_TRUE(load.ExchangeProp("I4", VT_I4, &i4b));
  EXPECT_TRUE(load.ExchangeProp("R4", VT_R4, &r4b));
  EXPECT_TRUE(load.ExchangeProp("R8", VT_R8, &r8b));
  EXPECT_TRUE(load.ExchangeProp("Text", VT_BSTR, &textb));
  EXPECT_TRUE(load.ExchangeProp("Name", VT_LPSTR, &nameb));
  EXPECT_TRUE(load.ExchangeProp("Flag", VT_BOOL, &flagb));
  EXPECT_TRUE(load.ExchangeProp("Byte", VT_UI1, &ui1b));
  const LONGLONG cyDefault = 1;
  // A refused type does not take the default either: cyb stays 9 and does not become 1.
  EXPECT_FALSE(load.ExchangeProp("Money", VT_CY, &cyb, &cyDefault));
  EXPECT_EQ(i2b, -2);
  EXPECT_EQ(i4b, -70000);
  EXPECT_EQ(r4b, 1.5f);
  EXPECT_EQ(r8b, 0.1);
  EXPECT_EQ(textb, "grün");
  EXPECT_EQ(nameb, "grün");
  EXPECT_EQ(flagb, 1);
  EXPECT_EQ(ui1b, 200);
  EXPECT_EQ(cyb, 9);  // untouched
  DWORD version = 0;
  EXPECT_TRUE(load.ExchangeVersion(version, 7, FALSE));
  // The stored version wins over the default 7, and GetVersion reports it afterwards.
  EXPECT_EQ(version, 0x00040005u);
  EXPECT_EQ(load.GetVersion(), 0x00040005u);
}

TEST_F(StgPropExchangeTest, MissingPropertiesTakeTheirDefaults) {
  CStgPropExchange load(storage_, TRUE);
  LONG i4 = 3;
  const LONG i4Default = 42;
  EXPECT_FALSE(load.ExchangeProp("None", VT_I4, &i4, &i4Default));
  EXPECT_EQ(i4, 42);
  float r4 = 0;
  const float r4Default = 2.5f;
  EXPECT_FALSE(load.ExchangeProp("None", VT_R4, &r4, &r4Default));
  EXPECT_EQ(r4, 2.5f);
  std::string text = "kept";
  EXPECT_FALSE(load.ExchangeProp("None", VT_BSTR, &text));  // no default: unchanged
  EXPECT_EQ(text, "kept");
  const std::string textDefault = "default";
  EXPECT_FALSE(load.ExchangeProp("None", VT_BSTR, &text, &textDefault));
  EXPECT_EQ(text, "default");
  DWORD version = 0;
  // FALSE here means that no version was stored; the variable still receives the default 7.
  EXPECT_FALSE(load.ExchangeVersion(version, 7, FALSE));
  EXPECT_EQ(version, 7u);

  BYTE* blob = nullptr;
  EXPECT_FALSE(load.ExchangeBlobProp("Blob", &blob));
  IUnknown* object = nullptr;
  EXPECT_FALSE(load.ExchangePersistentProp("Object", &object, IID_IUnknown, nullptr));

  // Without a storage nothing loads or saves.
  CStgPropExchange none(nullptr, FALSE);
  EXPECT_FALSE(none.ExchangeProp("I4", VT_I4, &i4));
}

TEST_F(StgPropExchangeTest, TheExchangeHoldsItsOwnReference) {
  storage_->AddRef();
  // Release returns the count that remains, so an AddRef and Release pair reads the current count
  // without changing it. The exchange adds one and gives it back in its destructor.
  const ULONG before = storage_->Release();
  {
    CStgPropExchange exchange(storage_, TRUE);
    storage_->AddRef();
    EXPECT_EQ(storage_->Release(), before + 1);
  }
  storage_->AddRef();
  EXPECT_EQ(storage_->Release(), before);
}

}  // namespace
