// The device access object without a probe: the probe models, their pin wiring, the XWP clock
// and the operations a wrong interface refuses; opening probes over a fake FTDI back end.
#include <gtest/gtest.h>

#include "zan/probe/JouDeviceAccessImpl.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/JqxDevAccHdlSim.h"
#include "zan/probe/JqxProbe.h"
#include "zan/probe/tests/FakeFtdi.h"

namespace {

using M = JouModel;

TEST(JouDeviceAccessImpl, ProbeModelsByProductId) {
  const uint32_t maker = JQX_MAKER_VENDOR_ID << 16;
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | JOU_PID_MODEL_A), M::A);
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | JOU_PID_MODEL_B), M::B);
  for (uint32_t pid : JOU_PID_MODEL_C) EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | pid), M::C);
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | JOU_PID_MODEL_C2), M::C2);
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | JOU_PID_MODEL_D), M::D);
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(0x04036010), M::Other);                  // another maker
  EXPECT_EQ(CJouDeviceAccessImpl::ModelOf(maker | 0x7777), M::Other);
}

TEST(JouDeviceAccessImpl, PinWiringPerModelAndInterface) {
  struct Row {
    M model;
    uint32_t kind;
    int abstract, hw;  // hw -1: the bit has no line
  } rows[] = {
      {M::D, JQX_IF_JTAG, 16, 1},  {M::D, JQX_IF_JTAG, 21, 15}, {M::D, JQX_IF_JTAG, 31, 8}, {M::D, JQX_IF_JTAG, 29, 9},
      {M::D, JQX_IF_JTAG, 30, 11}, {M::D, JQX_IF_JTAG, 0, 14},  {M::D, JQX_IF_JTAG, 28, 0}, {M::D, JQX_IF_JTAG, 12, 2},
      {M::D, JQX_IF_JTAG, 13, 3},  {M::D, JQX_IF_JTAG, 24, -1}, {M::A, JQX_IF_QLK, 24, 8},  {M::A, JQX_IF_QLK, 25, 9},
      {M::A, JQX_IF_QLK, 0, 14},   {M::A, JQX_IF_QLK, 28, 0},   {M::B, JQX_IF_QLK, 12, 2},  {M::B, JQX_IF_QLK, 13, 3},
      {M::B, JQX_IF_QLK, 0, -1},   {M::B, JQX_IF_JTAG, 0, 14},  {M::C, JQX_IF_JTAG, 1, 2},  {M::C, JQX_IF_JTAG, 2, 3},
      {M::C, JQX_IF_JTAG, 8, 13},  {M::C, JQX_IF_JTAG, 28, 0},  {M::C2, JQX_IF_JTAG, 9, 0}, {M::C2, JQX_IF_JTAG, 28, -1},
      {M::D, JQX_IF_QLK, 0, 3},    {M::D, JQX_IF_QLK, 1, 2},    {M::D, JQX_IF_QLK, 8, 0},   {M::D, JQX_IF_XWP, 24, 8},
      {M::Other, JQX_IF_JTAG, 16, 1}, {M::Other, JQX_IF_JTAG, 0, -1},
  };
  for (const Row& r : rows) {
    const uint32_t hw = r.hw < 0 ? 0 : 1u << r.hw;
    EXPECT_EQ(CJouDeviceAccessImpl::ToHardware(r.model, r.kind, 1u << r.abstract), hw)
        << static_cast<int>(r.model) << " " << r.kind << " " << r.abstract;
    if (r.hw >= 0) {
      EXPECT_TRUE(CJouDeviceAccessImpl::FromHardware(r.model, r.kind, hw) >> r.abstract & 1);
    }
  }
  // Model B's QLK wiring drives bit 26 on line 11; model D's reads its test-mode bit back from the
  // reset line, which only the reset bit drives.
  EXPECT_EQ(CJouDeviceAccessImpl::ToHardware(M::B, JQX_IF_QLK, 1u << 26), 1u << 11);
  EXPECT_EQ(CJouDeviceAccessImpl::ToHardware(M::D, JQX_IF_QLK, 1u << 2), 0u);
  EXPECT_EQ(CJouDeviceAccessImpl::FromHardware(M::D, JQX_IF_QLK, 1u << 1), (1u << 16) | (1u << 2));
}

TEST(JouDeviceAccessImpl, PinsDrivenThroughTheTransport) {
  CJouDeviceAccessImpl access;
  access.SetTransport(std::make_unique<CJqxDevAccHdlSim>(), JQX_IF_JTAG, JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_D);
  access.SetModel(M::D, JQX_IF_JTAG);
  EXPECT_EQ(access.HardwarePins(), 0x9817u);  // lines released
  EXPECT_EQ(access.SetPins(JOU_PIN_RESET | JOU_PIN_TRST | 1u << 12), 0u);
  EXPECT_EQ(access.HardwarePins(), 0x17u);  // reset, TRST, trigger pin 0 and the JTAG buffer enable
  EXPECT_EQ(access.GetPinOutputs(), JOU_PIN_RESET | JOU_PIN_TRST | 1u << 12);
  uint32_t drivable = 0, readable = 0;
  access.GetPinMasks(&drivable, &readable);
  EXPECT_EQ(drivable, 0u);  // model D has no pins of its own until detection sets its connector
  // Model B on QLK: only the run LED can be read.
  access.SetModel(M::B, JQX_IF_QLK);
  access.GetPinMasks(&drivable, &readable);
  EXPECT_EQ(drivable, 0u);
  EXPECT_EQ(readable, 0x200000u);
}

TEST(JouDeviceAccessImpl, XwpClockFollowsTheSamplingClock) {
  CJouDeviceAccessImpl access;
  access.SetTransport(std::make_unique<CJqxDevAccHdlSim>(), JQX_IF_XWP | JQX_IF_QLK,
                      JQX_MAKER_VENDOR_ID << 16 | JOU_PID_MODEL_D);
  access.SetModel(M::D, JQX_IF_XWP);
  EXPECT_EQ(access.SetClock(1111111), 0u);
  EXPECT_EQ(access.GetClock(), 1111111u);  // 5 MHz sampling x 10 / 45
  EXPECT_EQ(access.SetClock(2222222), 0u);
  EXPECT_EQ(access.GetClock(), 2222222u);
  EXPECT_EQ(access.SetClock(4000000), 0u);  // not one of the five: the sampling clock stays
  EXPECT_EQ(access.GetClock(), 2222222u);
  // The JTAG operations are refused on the QLK and XWP pins.
  EXPECT_EQ(access.QueueTrst(true), JQX_E_NOT_AVAILABLE);
  EXPECT_EQ(access.QueueTms(5, 0x1F), JQX_E_NOT_AVAILABLE);
  access.SetModel(M::D, JQX_IF_QLK);
  EXPECT_EQ(access.QueueTrst(false), JQX_E_NOT_AVAILABLE);
  // A real model D probe with XWP can carry the UART; the simulator cannot.
  EXPECT_FALSE(access.IsUartCapable());
}

// A slot whose probe was lost takes the same probe back at once, by its serial number, although
// the shared search passes over every probe for a second after a slot found none.
TEST(JouDeviceAccessImpl, ReopenTakesBackTheSameProbeAtOnce) {
  jqx_test::FakeFtdiScope scope;
  jqx_test::FakeFtdi& fake = *scope.fake;
  fake.Add("JT000001A", "ZAN JTAG One A");
  fake.Add("JT000002A", "ZAN JTAG Two A");
  jqx_reset_enumeration();
  jqx_set_tick_source([] { return DWORD{50000}; });  // the clock stands still
  CJouDeviceAccessImpl first, second, third;
  ASSERT_EQ(first.Open(), JQX_OK);
  ASSERT_EQ(second.Open(), JQX_OK);
  EXPECT_EQ(third.Open(), JQX_E_PROBE);  // no probe left: no new search within the second
  EXPECT_EQ(fake.createCalls, 1);

  fake.At(0).dead = true;  // the first probe's link is lost
  first.Close();
  EXPECT_FALSE(fake.At(0).open);
  fake.log.clear();
  ASSERT_EQ(first.Open(), JQX_OK);
  EXPECT_TRUE(fake.At(0).open);
  EXPECT_EQ(fake.log.front(), "OpenEx JT000001A");
  zan_ecf_info record{};
  ASSERT_EQ(first.GetEcfInfo(&record), JQX_OK);
  EXPECT_EQ(zan_text(record.serial), "JT000001");
  EXPECT_EQ(fake.createCalls, 1);

  // A probe that does not come back leaves the slot to the search (which finds none here).
  second.Close();
  fake.At(1).open = true;  // taken by someone else
  EXPECT_EQ(second.Open(), JQX_E_PROBE);
  jqx_set_tick_source(nullptr);
  jqx_reset_enumeration();
}

}  // namespace
