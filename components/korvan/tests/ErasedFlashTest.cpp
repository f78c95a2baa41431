// The erased value that the flash driver reports at its start: every module the factory makes
// fills with it and its empty test compares with it, also where the driver has no empty test of
// its own and the test goes by checksum.
#include <gtest/gtest.h>

#include "components/korvan/tests/ProtAreaFlashModFixture.h"

namespace {

class ErasedFlashTest : public ProtAreaFlashModTest {
 protected:
  void SetUp() override {
    ProtAreaFlashModTest::SetUp();
    intf_.AddMemory(0x1000, 0x400, 0xFF);  // the flash, readable through the interface
    intf_.AddMemory(0xF8002000, 0x100);    // the margin control registers of the 32-bit family
    intf_.AddMemory(0xF8004000, 0x100);
  }
};

TEST_F(ErasedFlashTest, ErasedSectorsReadEmptyOnEveryModuleWithoutADriverEmptyTest) {
  const char* const classes[] = {"",           "Pemrelx",    "Fennic", "FennicL",  "ZRSA",
                                 "ZRSADflash", "ZRSB",       "ZRSC",   "ZRTAxHsm", "ZRTA",
                                 "ZRTADflash", "OstrelDOTP", "SarnA",  "SarnB",    "Spc56xxTestFlash"};
  const struct {
    USHORT initWord3;  // burst code and fill byte
    BYTE erased;
  } fills[] = {{0x10FF, 0xFF}, {0x1000, 0x00}};
  ASSERT_EQ(driver_->init.w[5] & CAPS2_TEST_EMPTY, 0u);
  for (const char* flashModClass : classes) {
    for (const auto& fill : fills) {
      SCOPED_TRACE(std::string("class '") + flashModClass + "', erased " + std::to_string(fill.erased));
      driver_->init.w[3] = fill.initWord3;
      ASSERT_TRUE(intf_.Poke(0x1000, std::vector<BYTE>(0x400, fill.erased)));
      ASSERT_NO_FATAL_FAILURE(MakeModule(flashModClass, "FLASH", nullptr, true));
      ASSERT_FALSE(mod_->CanTestEmptyByDriver());
      EXPECT_EQ(mod_->EmptyTestSectorJob(2), S_OK) << Errors();
      EXPECT_EQ(mod_->GetSector(2)->GetEmptyState(), 1);
      ASSERT_TRUE(intf_.Poke(0x1280, {static_cast<BYTE>(fill.erased ^ 0x5A)}));
      EXPECT_EQ(mod_->EmptyTestSectorJob(2), S_FALSE);
      EXPECT_EQ(mod_->GetSector(2)->GetEmptyState(), 0);
      mod_->Exit();
      mod_.reset();
    }
  }
}

}  // namespace
