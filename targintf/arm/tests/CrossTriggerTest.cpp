// Cross-triggering: the halt synchronisation connections by run-control mode and core number,
// the channel images, and the masked register list the update hands to a recording port.
#include <gtest/gtest.h>

#include <vector>

#include "targintf/arm/CrossTrigger.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/tests/RecordingArmPort.h"

namespace {

using Write = CRecordingArmPort::Write;

// Interface 0 and interface 1 as SetUp places them. The expectations select them by core number,
// so core number 1 means kCti2.
constexpr DWORD kCti1 = 0x80001000, kCti2 = 0x80002000;

// Mode 3 and space 2 are part of the comparison, so an update that used another access mode or
// space would fail the tests too. The default mask stands for a write of the whole word.
Write W(DWORD address, DWORD value, DWORD mask = 0xFFFFFFFF) { return {3, 2, address, value, mask}; }

class CrossTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A base of 0xFFFFFFFF marks an interface the controller does not have. Setting them all first
    // leaves exactly the two entries below present, whatever CInfo starts with.
    for (auto& base : info_.m_ctiBase) base.SetItemValue(0xFFFFFFFF);
    info_.m_ctiBase[0].SetItemValue(kCti1);
    info_.m_ctiBase[1].SetItemValue(kCti2);
    // The manager keeps using info_ after Init: the tests change the mode, core number and bases
    // later and expect the next call to follow them.
    manager_.Init(&info_);
  }
  CInfo info_;
  CCortexCrossTriggerManager manager_;
  CResourceUser sync_;
  CRecordingArmPort port_;
};

// Outside the dual core mode SetHaltSync reports success although it connects nothing, so a caller
// has to ask IsHaltSyncSet to learn whether a connection exists.
TEST_F(CrossTriggerTest, WithoutTheDualCoreModeHaltSyncAllocatesNothing) {
  EXPECT_TRUE(manager_.SetHaltSync(&sync_));
  EXPECT_TRUE(sync_.GetResources().empty());
  EXPECT_FALSE(manager_.IsHaltSyncSet(&sync_));
  ASSERT_TRUE(manager_.Update(&port_, TRUE));
  EXPECT_EQ(port_.listWrites, 1);
  // The order is part of the expectation. Both interfaces first get the word at 0xFB0 and then
  // their control value 1, and the writes to 0x18 and 0x10 follow once both are enabled.
  EXPECT_EQ(port_.writes, (std::vector<Write>{W(kCti1 + 0xFB0, 0xC5ACCE55), W(kCti1, 1), W(kCti2 + 0xFB0, 0xC5ACCE55),
                                              W(kCti2, 1), W(kCti1 + 0x18, 0x0F), W(kCti1 + 0x10, 0xFF),
                                              W(kCti2 + 0x18, 0x0F), W(kCti2 + 0x10, 0xFF)}));
  // A slave whose master is enabled leaves the control register to the master.
  info_.m_isMaster.SetItemValue(FALSE);
  info_.m_isSlave.SetItemValue(TRUE);
  port_.writes.clear();
  ASSERT_TRUE(manager_.Update(&port_, TRUE));
  // Of the eight writes above the two control writes drop out, which leaves six, and the second
  // interface's 0xFB0 write moves up from index 2 to index 1.
  EXPECT_EQ(port_.writes.size(), 6u);
  EXPECT_EQ(port_.writes[1], W(kCti2 + 0xFB0, 0xC5ACCE55));
}

TEST_F(CrossTriggerTest, DualCoreModeConnectsHaltAndRestartInTheCoresInterface) {
  info_.m_multiCoreMode.SetItemValue(ZEBCortexMcrcTms570);
  info_.m_coreNumber.SetItemValue(1);
  ASSERT_TRUE(manager_.SetHaltSync(&sync_));
  EXPECT_TRUE(manager_.IsHaltSyncSet(&sync_));
  EXPECT_FALSE(manager_.IsHaltSyncSet(nullptr));  // the manager itself holds nothing
  // The three connections show up below as input 0 on channel 1, output 0 on channel 1 and output
  // 7 on channel 0.
  EXPECT_EQ(sync_.GetResources().size(), 3u);
  DWORD image[CCortexCtiResManager::kImageWords];
  // Core number 1 places the connections in interface 1, so the image of interface 0 has to stay
  // empty.
  manager_.GetCti(0).BuildImage(image);
  for (DWORD word : image) EXPECT_EQ(word, 0u);

  ASSERT_TRUE(manager_.Update(&port_, TRUE));
  // Input n is enabled at 0x20 + 4n and output n at 0xA0 + 4n, so output 7 lies at 0xA0 + 0x1C =
  // 0xBC. Channel c is bit c: channel 1 gives 0x2. The mask equals that bit, which keeps the other
  // channels of the register as they are.
  const std::vector<Write> enabled{W(kCti1 + 0xFB0, 0xC5ACCE55), W(kCti1, 1),
                                   W(kCti2 + 0xFB0, 0xC5ACCE55), W(kCti2, 1),
                                   W(kCti2 + 0x20, 0x2, 0x2),    W(kCti2 + 0xA0, 0x2, 0x2),
                                   W(kCti2 + 0xBC, 0x1, 0x1),    W(kCti1 + 0x18, 0x0F),
                                   W(kCti1 + 0x10, 0xFF),        W(kCti2 + 0x18, 0x0F),
                                   W(kCti2 + 0x10, 0xFF)};
  EXPECT_EQ(port_.writes, enabled);

  // Disabled: the same addresses and masks; control and enables get 0.
  port_.writes.clear();
  ASSERT_TRUE(manager_.Update0(&port_));
  ASSERT_EQ(port_.writes.size(), enabled.size());
  for (size_t i = 0; i < enabled.size(); ++i) {
    EXPECT_EQ(port_.writes[i].address, enabled[i].address);
    EXPECT_EQ(port_.writes[i].mask, enabled[i].mask);
    // The values at 0xFB0, 0x18 and 0x10 are the same for enabling and disabling. Just the control
    // words and the channel enables turn to 0.
    const bool keeps = enabled[i].value == 0xC5ACCE55 || enabled[i].value == 0x0F || enabled[i].value == 0xFF;
    EXPECT_EQ(port_.writes[i].value, keeps ? enabled[i].value : 0u) << i;
  }

  EXPECT_TRUE(manager_.ClearHaltSync(&sync_));
  EXPECT_TRUE(sync_.GetResources().empty());
  EXPECT_FALSE(manager_.IsHaltSyncSet(&sync_));
}

TEST_F(CrossTriggerTest, CoresWithoutAnInterfaceOrOutOfRangeGetNothing) {
  info_.m_multiCoreMode.SetItemValue(ZEBCortexMcrcTms570);
  info_.m_coreNumber.SetItemValue(2);
  // Interface 2 has the base 0xFFFFFFFF, so the request fails and sync_ must not be left with a
  // partial set of connections.
  EXPECT_FALSE(manager_.SetHaltSync(&sync_));
  EXPECT_TRUE(sync_.GetResources().empty());

  for (auto& base : info_.m_ctiBase) base.SetItemValue(0xFFFFFFFF);
  EXPECT_TRUE(manager_.Update(&port_, TRUE));  // an empty list is success without a port call
  EXPECT_EQ(port_.listWrites, 0);
  EXPECT_TRUE(manager_.Update(nullptr, TRUE));

  CCtiTriggerResource resource;
  // Triggers run from 0 to 7 and channels from 0 to 3. A refused SetChannel returns null and
  // leaves the resource with its default name.
  EXPECT_EQ(resource.SetChannel("x", 8, 0, 1), nullptr);
  EXPECT_EQ(resource.SetChannel("x", 0, 4, 1), nullptr);
  EXPECT_EQ(resource.GetName(), "NoName");
  EXPECT_FALSE(manager_.UseInput(4, 0, 0, 1));
  EXPECT_FALSE(manager_.UseOutput(0, 8, 0, 1));
  // Resources are numbered by trigger and then channel, with the 8 * 4 = 32 inputs before the
  // outputs. Output 7 on channel 3 is therefore 32 + 7 * 4 + 3 = 63, and input 0 on channel 1 is
  // 1.
  EXPECT_EQ(manager_.GetCti(0).FindResource("TriggerOut7.Channel3"), manager_.GetCti(0).GetResource(63));
  EXPECT_EQ(manager_.GetCti(0).FindResource("TriggerIn0.Channel1"), manager_.GetCti(0).GetResource(1));

  CCortexCrossTriggerManager uninitialised;
  EXPECT_FALSE(uninitialised.SetHaltSync(&sync_));
  EXPECT_FALSE(uninitialised.Update(&port_, TRUE));
  EXPECT_FALSE(uninitialised.UseInput(0, 0, 0, 1));
}

TEST_F(CrossTriggerTest, ResetReleasesOnlyTheManagersOwnConnections) {
  info_.m_multiCoreMode.SetItemValue(ZEBCortexMcrcTms570);
  ASSERT_TRUE(manager_.SetHaltSync(&sync_));
  ASSERT_TRUE(manager_.UseInput(0, 3, 2, 1));
  // UseOutput0 reserves the connection with the value 0. It is held like any other, so the request
  // for 1 that follows conflicts with it.
  ASSERT_TRUE(manager_.UseOutput0(0, 3, 2));
  EXPECT_FALSE(manager_.UseOutput(0, 3, 2, 1));  // held with the other value
  DWORD image[CCortexCtiResManager::kImageWords];
  manager_.GetCti(0).BuildImage(image);
  // Words 1 to 8 hold the input values, 9 to 16 the input masks, 17 to 24 the output values and 25
  // to 32 the output masks. Channel 2 is 1 << 2 = 0x4; the output held at 0 shows in its mask word
  // but not in its value word.
  EXPECT_EQ(image[1 + 3], 0x4u);
  EXPECT_EQ(image[9 + 3], 0x4u);
  EXPECT_EQ(image[17 + 3], 0x0u);
  EXPECT_EQ(image[25 + 3], 0x4u);
  EXPECT_EQ(image[1 + 0], 0x2u);

  manager_.Reset();
  manager_.GetCti(0).BuildImage(image);
  EXPECT_EQ(image[9 + 3], 0u);
  EXPECT_EQ(image[25 + 3], 0u);
  // The halt synchronisation belongs to sync_ and not to the manager, so Reset leaves it in place.
  EXPECT_TRUE(manager_.IsHaltSyncSet(&sync_));

  // A failing list write is the update's result.
  port_.writeOk = FALSE;
  // The port call itself still returns TRUE here; the failure arrives through the ok flag, and
  // Update has to take both into account.
  EXPECT_FALSE(manager_.Update(&port_, TRUE));
}

}  // namespace
