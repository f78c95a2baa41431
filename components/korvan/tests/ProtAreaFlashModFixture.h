// Test equipment: the family flash modules made by the factory over the standard module's fixture,
// on a device with three protection areas: sectors 0-1 area 0 (PROCON0 bit 0), sector 2 area 1
// (PROCON0 bit 1), sector 3 area 2 (set by the test file), and a 64-bit password.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/korvan/engine/FlashModFactory.h"
#include "components/korvan/tests/StdFlashModFixture.h"

class ProtAreaFlashModTest : public StdFlashModTest {
 protected:
  void SetUp() override {
    StdFlashModTest::SetUp();
    device_->texts["Sector0"] = "0x1000,0x100,2,0";
    device_->texts["Sector2"] = "0x1200,0x100,1,1";
    device_->texts["Sector3"] = "0x1300,0x100,1,2";
    device_->texts["ProtArea0"] = "0,1,0,0x0001";
    device_->texts["ProtArea1"] = "2,2,0,0x0002";
    device_->numbers["PasswordSize"] = 64;
    device_->numbers["PasswordParts"] = 4;
    driver_->init.w[4] |= CAPS_PROTECTION;
  }
  void TearDown() override {
    if (mod_) mod_->Exit();
    StdFlashModTest::TearDown();
  }
  // The module of the class for the device name, initialised over the interface (the fixture's
  // when null) with the fixture's device, and activated when asked.
  void MakeModule(const char* flashModClass, const char* deviceName, CFlashIntf* intf, bool activate) {
    mod_.reset(static_cast<CStdFlashMod*>(CreateFlashMod(flashModClass, "", deviceName)));
    ASSERT_TRUE(mod_);
    CFlashModInitParams params = Params();
    params.flashIntf = intf ? intf : &intf_;
    ASSERT_EQ(mod_->Init(params), S_OK);
    mod_->Settings().password = "0x1111,0x2222,0x3333,0x4444";
    if (!activate) return;
    ASSERT_TRUE(mod_->Activate()) << Errors();
    intf_.calls.clear();
    driver_->commands.clear();
    log_->lines.clear();
  }
  // The protected and unlocked marks of the sectors: "P" / "-" and "U" / "-" each.
  std::string Marks() {
    std::string text;
    for (CoFlashSector* s : mod_->Sectors())
      text += std::string(s->IsHWProtected() ? "P" : "-") + (s->IsUnlocked() ? "U" : "-") + " ";
    return text;
  }
  // The sub-commands of the Protection commands sent, in order.
  std::vector<USHORT> SubCommands() {
    std::vector<USHORT> subs;
    for (const FlashDrvParamBlock& b : driver_->commands)
      if (b.w[0] == DRV_PROTECTION) subs.push_back(b.w[2]);
    return subs;
  }
  const FlashDrvParamBlock* Sent(USHORT sub) {
    for (const FlashDrvParamBlock& b : driver_->commands)
      if (b.w[0] == DRV_PROTECTION && b.w[2] == sub) return &b;
    return nullptr;
  }
  // A Protection answer by sub-command.
  void Answer(std::function<void(FlashDrvParamBlock&)> answer) { driver_->answers[DRV_PROTECTION] = std::move(answer); }

  std::unique_ptr<CStdFlashMod> mod_;
};
