// Probe enumeration and the MPSSE transport against krvsim, the simulated FT2232 probe with an
// ARM JTAG-DP and a vendor TAP: the simulator is written from the public documents, so these
// checks hold the transport to them rather than to itself.
#include <gtest/gtest.h>

#include "platform/devices/FtdiBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/probe/JqxDevAccFtdi.h"
#include "zan/probe/JqxProbe.h"

namespace {

// The back end is made after the base set-up, so it sees the environment as that set-up leaves it.
// Tear-down runs in reverse: the transport closes while the simulator's back end is still
// installed, then the old back end returns, then the board goes.
class JqxSimTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
    jqx_reset_enumeration();
  }
  void TearDown() override {
    transport_.Close();
    jqx_reset_enumeration();
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test too.
  void OpenProbe() {
    DWORD chip = 0, id = 0;
    uint32_t kind = 0;
    zan_ecf_info record{};
    std::string serial;
    FT_HANDLE h = jqx_find_probe(&chip, &kind, &id, &record, &serial);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(transport_.Init(h, chip, record, serial), JQX_OK);
    // Both flag arguments point at the same byte, since no test looks at either value.
    ASSERT_EQ(transport_.Configure(&kind_, &flag_, &flag_), JQX_OK);
  }
  // Both identification registers, as a 64-bit data scan reads them after a TAP reset.
  void ReadIds(uint32_t* dp, uint32_t* vendor) {
    // Queued steps take effect by Execute, and results are fetched afterwards. A TAP reset selects
    // the identification register, so no instruction scan is needed. The debug port sits nearest
    // TDO and fills the first 32 bits; the vendor TAP fills the next 32.
    transport_.BeginBatch();
    ASSERT_EQ(transport_.QueueTapReset(true), JQX_OK);
    ASSERT_EQ(transport_.QueueDrScan(JqxScan::ReadOnly, 64, nullptr), JQX_OK);
    ASSERT_EQ(transport_.Execute(), JQX_OK);
    uint32_t bits = 0;
    uint8_t data[8] = {};
    ASSERT_EQ(transport_.GetScanResult(&bits, data, sizeof data), JQX_OK);
    EXPECT_EQ(bits, 64u);
    *dp = zan_get_u32(data);
    *vendor = zan_get_u32(data + 4);
  }

  std::shared_ptr<platform::FtdiBackend> previous_;
  CJqxDevAccFtdi transport_;
  uint32_t kind_ = JQX_IF_JTAG;
  uint8_t flag_ = 0;
};

TEST_F(JqxSimTest, FindsChannelAOnlyAndDescribesIt) {
  DWORD chip = 0, id = 0;
  uint32_t kind = 0;
  zan_ecf_info record{};
  std::string serial;
  FT_HANDLE h = jqx_find_probe(&chip, &kind, &id, &record, &serial);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(chip, DWORD{FT_DEVICE_2232H});
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(id, 0xF0AD0028u);
  EXPECT_EQ(serial, "SIMJ0001A");
  EXPECT_EQ(zan_text(record.name), "ZAN JTAG SIM");
  EXPECT_EQ(zan_text(record.serial), "SIMJ0001");
  EXPECT_EQ(zan_text(record.provider), ZAN_VENDOR_NAME);
  EXPECT_EQ(record.features, 0x80000001u);
  EXPECT_EQ(StateField(Control("state"), "channels"), "A:open,B:closed");
  // A second slot finds no probe: channel B is not one.
  DWORD chip2 = 0, id2 = 0;
  uint32_t kind2 = 0;
  zan_ecf_info record2{};
  EXPECT_EQ(jqx_find_probe(&chip2, &kind2, &id2, &record2), nullptr);
  // The handle was not passed to transport_ here, so the fixture's Close does not cover it.
  FT_Close(h);
}

TEST_F(JqxSimTest, ClockAndBothIdentificationRegisters) {
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  uint32_t divisor = 0;
  ASSERT_EQ(transport_.SetClock(1000000, &divisor), JQX_OK);
  std::string state = Control("state");
  // The 2232H runs from 60 MHz, and the clock is 60 MHz / (2 * (1 + divisor)): 60 / (2 * 30) gives
  // 1 MHz.
  EXPECT_EQ(StateField(state, "divisor"), "29");
  EXPECT_EQ(StateField(state, "tck_hz"), "1000000");

  uint32_t dp = 0, vendor = 0;
  ASSERT_NO_FATAL_FAILURE(ReadIds(&dp, &vendor));
  EXPECT_EQ(dp, 0x4BA00477u);
  EXPECT_EQ(vendor, 0x0601F083u);
  EXPECT_EQ(StateField(Control("state"), "tap"), "Run-Test/Idle,Run-Test/Idle");
  // The transport tracks the TAP state itself, so it has to agree with what the simulator reports
  // for both TAPs.
  EXPECT_EQ(transport_.TapState(), JQX_TAP_IDLE);

  // Select IDCODE in both (0xE for the debug port, nearest TDO; 0x04 for the vendor TAP) and
  // read again from Run-Test/Idle; then BYPASS everywhere gives two zero capture bits.
  const uint8_t ir[] = {0x4E, 0x00};
  transport_.BeginBatch();
  // The 12 bits are 0x04E with the low end shifted first: the low four bits, 0xE, end in the debug
  // port and the upper eight, 0x04, in the vendor TAP.
  ASSERT_EQ(transport_.QueueIrScan(12, ir), JQX_OK);
  ASSERT_EQ(transport_.QueueDrScan(JqxScan::ReadOnly, 64, nullptr), JQX_OK);
  const uint8_t bypass[] = {0xFF, 0x0F};
  ASSERT_EQ(transport_.QueueIrScan(12, bypass), JQX_OK);
  const uint8_t pattern[] = {0x2D};
  ASSERT_EQ(transport_.QueueDrScan(JqxScan::ReadWrite, 8, pattern), JQX_OK);
  // Four scans run in one batch, but only the two data scans leave a result. The first
  // GetScanResult below therefore returns the identification registers and the second the bypass
  // pattern.
  ASSERT_EQ(transport_.Execute(), JQX_OK);
  EXPECT_EQ(StateField(Control("state"), "ir"), "0xF,0xFF");
  uint32_t bits = 0;
  uint8_t data[8] = {};
  ASSERT_EQ(transport_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  EXPECT_EQ(zan_get_u32(data), 0x4BA00477u);
  EXPECT_EQ(zan_get_u32(data + 4), 0x0601F083u);
  ASSERT_EQ(transport_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  // Each bypass register adds one bit that was captured as zero, so 0x2D comes back as 0xB4.
  EXPECT_EQ(data[0], static_cast<uint8_t>(0x2D << 2)) << "two bypass bits delay the pattern";
}

TEST_F(JqxSimTest, LostLinkDuringPinReadReopensAndConfiguresAgain) {
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  uint32_t divisor = 0;
  ASSERT_EQ(transport_.SetClock(1000000, &divisor), JQX_OK);
  // Makes the next write lose the link. ReadPins must still succeed, which takes a reopen and a
  // new configuration inside that one call.
  ASSERT_EQ(Control("fault link-lost write 1"), "ok");
  uint32_t word = 0;
  ASSERT_EQ(transport_.ReadPins(&word), JQX_OK);
  std::string state = Control("state");
  EXPECT_EQ(StateField(state, "channels"), "A:open,B:closed");
  EXPECT_EQ(StateField(state, "divisor"), "29") << "the clock is set again after the reopen";
  uint32_t dp = 0, vendor = 0;
  ASSERT_NO_FATAL_FAILURE(ReadIds(&dp, &vendor));
  EXPECT_EQ(dp, 0x4BA00477u);
}

class JqxSimOlderChipTest : public JqxSimTest {
 protected:
  // Adds a section to the simulated board, so the inherited fixture runs unchanged against the
  // older chip, which reports itself as FT_DEVICE_2232C.
  std::string Extra() override { return "[probe]\nchip=FT2232D\n"; }
};

TEST_F(JqxSimOlderChipTest, FourHundredKilohertzIsDivisorFourteen) {
  ASSERT_NO_FATAL_FAILURE(OpenProbe());
  EXPECT_EQ(transport_.ChipType(), DWORD{FT_DEVICE_2232C});
  uint32_t divisor = 0;
  ASSERT_EQ(transport_.SetClock(400000, &divisor), JQX_OK);
  std::string state = Control("state");
  // This chip's base clock is 12 MHz, so 12 MHz / (2 * (1 + 14)) gives 400 kHz.
  EXPECT_EQ(StateField(state, "divisor"), "14");
  EXPECT_EQ(StateField(state, "tck_hz"), "400000");
  uint32_t dp = 0, vendor = 0;
  ASSERT_NO_FATAL_FAILURE(ReadIds(&dp, &vendor));
  EXPECT_EQ(dp, 0x4BA00477u);
}

}  // namespace
