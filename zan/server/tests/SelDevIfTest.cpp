// The default family interface and the family table of the device slots.
#include <gtest/gtest.h>

#include "zan/probe/JouPlaceholders.h"
#include "zan/server/SelDevIf.h"
#include "zan/probe/tests/FakeDeviceAccess.h"

// The status byte starts at 0xFF, so reading 0 afterwards proves that Init writes it even when no
// option is set and no pin is touched.
TEST(SelDevIfDefaultTest, InitWithoutResetOptionDoesNothing) {
  FakeDeviceAccess access;
  CSelDevIfDefault itf;
  itf.SetDeviceAccess(&access);
  uint8_t status = 0xFF;
  EXPECT_EQ(itf.Init(nullptr, 0, &status), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(access.setPins.empty());
}

TEST(SelDevIfDefaultTest, InitWithResetPulsesTheResetLine) {
  struct Case {
    uint32_t kind;
    uint32_t release;
  } cases[] = {{JQX_IF_JTAG, 0x10010000}, {JQX_IF_QLK, 0x17010000}, {JQX_IF_XWP, 0x17010000}};
  // Each kind gets a fresh double, so setPins holds one pulse of exactly three words. Bit 16 is
  // clear in the first word and set in the other two. For QLK and XWP the middle word also carries
  // 0x07000000, which the last word drops again; for JTAG the middle and last words are equal.
  for (const Case& c : cases) {
    FakeDeviceAccess access;
    access.kind = c.kind;
    CSelDevIfDefault itf;
    itf.SetDeviceAccess(&access);
    uint8_t status = 0;
    EXPECT_EQ(itf.Init(nullptr, SEL_INIT_RESET, &status), 0u);
    EXPECT_EQ(status, SEL_STATUS_RESET);
    EXPECT_EQ(access.setPins, (std::vector<uint32_t>{0x10000000, c.release, 0x10010000})) << c.kind;
  }
}

TEST(SelDevIfDefaultTest, InitReportsTheStatusOfTheLastPinSetting) {
  struct LastFails : FakeDeviceAccess {
    uint32_t SetPins(uint32_t w, int32_t l, uint32_t* o) override {
      // The base call records the word first, so the size is already 3 during the third call and
      // only that one fails.
      FakeDeviceAccess::SetPins(w, l, o);
      return setPins.size() == 3 ? JQX_E_PROBE : 0;
    }
  } failing;
  CSelDevIfDefault itf;
  itf.SetDeviceAccess(&failing);
  uint8_t status = 0;
  // Option 6 runs the reset too, since the error can only come from a third pin setting. The reset
  // status is still reported next to the error.
  EXPECT_EQ(itf.Init(nullptr, 6, &status), JQX_E_PROBE);
  EXPECT_EQ(status, SEL_STATUS_RESET);
}

TEST(SelDevIfDefaultTest, AnswersEverythingFamilyNeutrally) {
  FakeDeviceAccess access;
  CSelDevIfDefault itf;
  itf.SetDeviceAccess(&access);
  // The non-zero start values tell an output left alone (present, changed) from one that is
  // cleared (done, count).
  uint8_t buf[4] = {}, status = 0, present = 7, changed = 9;
  uint16_t done = 99;
  EXPECT_EQ(itf.Identify(&present, &changed), 0u);
  EXPECT_EQ(present, 7);
  EXPECT_EQ(changed, 9);
  EXPECT_EQ(itf.Read(0, 0, 4, buf, &done, &status), JQX_E_NOT_AVAILABLE);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(itf.Write(0, 0, 4, buf, &done, &status), JQX_E_NOT_AVAILABLE);
  uint32_t count = 5, delay = 0;
  EXPECT_EQ(itf.GetMapCount(&count), 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(itf.GetId1(), 0u);
  EXPECT_FALSE(itf.GetPostResetDelay(&delay));
  EXPECT_FALSE(itf.SetPostResetDelay(100));
  access.jtagId = JOU_NO_ID_REGISTER;
  EXPECT_STREQ(itf.GetDeviceName(), "Device has no ID register");
  // The name follows the id at the time of the call: the same interface answers differently
  // without another SetDeviceAccess.
  access.jtagId = 0x12345678;
  EXPECT_STREQ(itf.GetDeviceName(), "Unknown Device");
}

TEST(SelDevIfFamilyTest, ChoosesTheFamilyByTheJtagId) {
  struct Case {
    uint32_t id;
    SelFamily family;
  } cases[] = {
      {0x0301E083, SelFamily::Bravel},
      {0x0401F083, SelFamily::Sarn},
      {0x1411F083, SelFamily::Sarn},
      {0x0601F083, SelFamily::Sarn},
      {0x4BA00477, SelFamily::Sarn},
      {0x0201D083, SelFamily::ZrPemrel},
      {0x0501A083, SelFamily::ZrPemrel},
      {0x0101C083, SelFamily::ZrPemrel},                // older than the reference part
      {0x20000000 | JOU_REFERENCE_PART, SelFamily::ZrPemrel},  // its versions 0 to 2
      {0x30000000 | JOU_REFERENCE_PART, SelFamily::Zr},
      {0x0170C083, SelFamily::Zr},
      {0, SelFamily::Default},
      {0xEEEEEEEE, SelFamily::Default},
      {0x12345678, SelFamily::Default},
  };
  // The top four bits matter for the reference part: with 2 there it is ZrPemrel, with 3 it is Zr.
  // Ids of 0 or 0xEEEEEEEE fall to Default.
  for (const Case& c : cases) EXPECT_EQ(sel_family_of_id(c.id), c.family) << std::hex << c.id;
  // Default has no class of its own here, so callers must expect null for it.
  EXPECT_EQ(sel_new_family_interface(SelFamily::Default), nullptr);
}

// Every class the choice can answer is created: a class without its line would leave its devices
// on the default interface, silently.
TEST(SelDevIfFamilyTest, EveryClassHasItsLine) {
  // Starts after Default, which yields null, and relies on Count staying the last enumerator with
  // no gaps in the values before it.
  for (int c = static_cast<int>(SelFamily::Default) + 1; c < static_cast<int>(SelFamily::Count); ++c)
    EXPECT_NE(sel_new_family_interface(static_cast<SelFamily>(c)), nullptr) << c;
}
