// The chip server's probe and probe slot against krvsim, the simulated FT2232 probe with the
// Cortex board's two-TAP chain (an ARM JTAG-DP and a vendor TAP) or a maker board: opening,
// synchronisation, the JTAG ID scan, Native JTAG Mode with the simulator's TAP state compared
// after every batch, the map-132 options and a lost link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/devices/FtdiBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/chipserver/ChipPort.h"
#include "zan/chipserver/tests/ChipSlot.h"
#include "zan/include/ZanPackets.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDpId = 0x4BA00477;      // cm-sim.ini [jtag] dp_idcode
constexpr uint32_t kVendorId = 0x0601F083;  // cm-sim.ini [jtag] vendor_idcode

const char* StateName(uint32_t s) {
  static const char* names[] = {"Test-Logic-Reset", "Run-Test/Idle", "Pause-DR",   "Pause-IR",
                                "Shift-DR",         "Shift-IR",      "Capture-DR", "Capture-IR"};
  return s < 8 ? names[s] : "undefined";
}

using Slot = ChipSlot;

class ChipSimTest : public sim::test::SimBoard, public ::testing::WithParamInterface<const char*> {
 protected:
  // Probe kind C (pin set-up, ACBUS3 an input, read high) with the chip server's description.
  std::string Extra() override {
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%04X", JOU_PID_MODEL_C[0]);
    return std::string("[probe]\ndescription=ZAN JTAG over USB SIM\nchip=") + GetParam() + "\npid=" + pid +
           "\ninputs_a=0x0800\n";
  }
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
    zan_chip_forget_plugin();
  }
  void TearDown() override {
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  std::string State(const std::string& key) { return StateField(" " + Control("state").substr(3), key); }
  uint64_t Tck() { return std::stoull(State("tck")); }
  // The simulator's TAPs all sit in the engine's state.
  void ExpectTapAgrees(const Slot& slot, const char* when) {
    const std::string name = StateName(slot.s.own.TapState());
    EXPECT_EQ(State("tap"), name + "," + name) << when;
  }

  std::shared_ptr<platform::FtdiBackend> previous_;
};

INSTANTIATE_TEST_SUITE_P(Chips, ChipSimTest, ::testing::Values("FT2232D", "FT2232H"));

TEST_P(ChipSimTest, OpensScansAndNamesAnUnknownDevice) {
  Slot slot;
  ASSERT_EQ(slot.s.active, &slot.s.own);
  EXPECT_EQ(slot.s.own.Kind(), JdaProbeKind::C);
  // The H chip keeps its divide-by-5: 400 kHz from divisor 14 of the 12 MHz base on both chips.
  EXPECT_EQ(State("tck_hz"), "400000");
  EXPECT_EQ(State("divisor"), "14");
  const uint64_t before = Tck();
  zan_device_info info;
  EXPECT_EQ(slot.Connect(&info), 0);
  // The debug port is nearest TDO; the chip server's tables know no Cortex family.
  EXPECT_EQ(info.id0, kDpId);
  EXPECT_EQ(zan_text(info.name), "Unknown Device");
  EXPECT_EQ(info.maps[0], 0);
  // 41 reads at 400 kHz: eight TMS ones, then per read 4 clocks into Shift-DR, 31 data clocks
  // and 5 clocks back to Test-Logic-Reset, the first of them carrying bit 31.
  EXPECT_EQ(Tck() - before, 8u + 41u * 40u);
  ExpectTapAgrees(slot, "after the scan");

  // Device selection 1 does not exist.
  EXPECT_EQ(slot.Connect(&info, 1), ZAN_ERR_DEVICE_ACCESS);
}

TEST_P(ChipSimTest, NativeJtagModeShiftsBothIdcodes) {
  Slot slot;
  zan_device_info info;
  // Native JTAG Mode needs an identified device.
  EXPECT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_ENABLE, 0), ZAN_ERR_DEVICE_DATA);
  ASSERT_EQ(slot.Connect(&info), 0);
  // Outside the mode the data shift option has nothing to read back.
  Bytes none;
  uint16_t noneDone = 1;
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, 4, &none, &noneDone), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(noneDone, 0);
  ASSERT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_ENABLE, 0), 0);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(zan_text(info.name), "Native JTAG Mode");
  EXPECT_EQ(info.id0, 0u);

  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_NATIVE_TMS_RESET, 0), 0);
  ExpectTapAgrees(slot, "after the TMS reset");
  Bytes ir(8);
  zan_put_u32(ir.data(), 12);
  zan_put_u32(ir.data() + 4, 0x04E);  // IDCODE in both: the debug port's 4 bits first
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, ZAN_CHIP_OPT_NATIVE_IR, ir), 0);
  ExpectTapAgrees(slot, "after the IR shift");
  EXPECT_EQ(State("ir"), "0xE,0x4");

  EXPECT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_CAPTURE, 64), 0);
  uint16_t done = 0;
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, Bytes(8, 0), &done), 0);
  EXPECT_EQ(done, 8);
  ExpectTapAgrees(slot, "after the 64-bit shift");
  Bytes back;
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, 8, &back), 0);
  ASSERT_EQ(back.size(), 8u);
  EXPECT_EQ(zan_get_u32(back.data()), kDpId);
  EXPECT_EQ(zan_get_u32(back.data() + 4), kVendorId);

  // 20 bits in two writes of two bytes: 16 bits stay in Shift-DR, the last 4 leave it.
  EXPECT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_CAPTURE, 20), 0);
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, {0x00, 0x00}, &done), 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(State("tap"), "Shift-DR,Shift-DR");
  ExpectTapAgrees(slot, "in the middle of the 20 bits");
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, {0x00, 0x00}, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(State("tap"), "Run-Test/Idle,Run-Test/Idle");
  ExpectTapAgrees(slot, "after the 20 bits");
  // The debug port's IDCODE, bits 16-19 of it, came out last.
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, 1, &back), 0);
  EXPECT_EQ(back, Bytes{static_cast<uint8_t>((kDpId >> 16) & 0xF)});

  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_NATIVE_IDLE, 12), 0);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_NATIVE_IDLE, 10001), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_JTAG_RESET, 0), 0);
  ExpectTapAgrees(slot, "after the TRST pulse");
  EXPECT_EQ(slot.SetOption(DAE_AW_JTAG_SCAN_MODE_DISABLE, 0), 0);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, kDpId);
}

TEST_P(ChipSimTest, OptionsOfMap132) {
  Slot slot;
  Bytes b;
  uint16_t done = 0;
  // The access-hardware record: 96 bytes or nothing.
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_AR_ECF_INFO, 96, &b, &done), 0);
  ASSERT_EQ(done, 96);
  zan_ecf_name_info record;
  zan_decode_ecf_name_info(b.data(), record);
  EXPECT_EQ(zan_text(record.name), "JTAG over USB Chip");
  EXPECT_EQ(zan_text(record.provider), "Quendra");
  EXPECT_EQ(record.major_numbers[0], 2);
  EXPECT_EQ(record.major_numbers[1], (FT_LIBRARY_VERSION >> 16) & 0xFF);
  EXPECT_EQ(record.minor_numbers[1], (FT_LIBRARY_VERSION >> 8) & 0xFF);
  EXPECT_EQ(zan_text(record.build_date), "Jan 31 2011");
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_AR_ECF_INFO, 95, &b, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);

  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, DAE_AR_ECF_HW_INFO, 168, &b), 0);
  zan_ecf_info hw;
  zan_decode_ecf_info(b.data(), hw);
  EXPECT_EQ(zan_text(hw.name), "ZAN JTAG over USB SIM");
  EXPECT_EQ(zan_text(hw.provider), "Quendra");
  EXPECT_EQ(zan_text(hw.serial), "SIMJ0001A");

  // Kind C: the reset and GPIO lines of its caps, ACBUS3 an input read high from the board,
  // ACBUS2 driven high by the control word 0x50211202 (bit 1).
  uint8_t e = 0;
  slot.OptionWord(ZAN_CHIP_OPT_RESET_CAPS, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_CAPS), 0x107u);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_INPUTS), 0x004u);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_LEVELS), 0x006u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_CLEAR, 0x002), 0);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_LEVELS), 0x004u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_SET, 0x003), 0);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_LEVELS), 0x007u);
  // An input line or a line outside the caps cannot be driven.
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_SET, 0x004), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_SET, 0x800), ZAN_ERR_DEVICE_DATA);
  // The input-line write changes no line and checks the data against the inputs.
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_INPUTS, 0x004), 0);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_PIN_INPUTS, 0x001), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_PIN_LEVELS), 0x007u);

  // The clock, as the divisor formula gives it, on the simulator too.
  EXPECT_EQ(slot.SetOption(DAE_ARW_JTAG_TCK_FREQUENCY, 1000000), 0);
  EXPECT_EQ(slot.OptionWord(DAE_ARW_JTAG_TCK_FREQUENCY), 1000000u);
  EXPECT_EQ(State("tck_hz"), "1000000");
  EXPECT_EQ(slot.SetOption(DAE_ARW_JTAG_TCK_FREQUENCY, 50), 0);
  EXPECT_EQ(slot.OptionWord(DAE_ARW_JTAG_TCK_FREQUENCY), 12000000u / (2 * 59405 + 2));

  // Reply wait 0..1023.
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_REPLY_WAIT), 34u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_REPLY_WAIT, 1023), 0);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_REPLY_WAIT, 1024), ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_REPLY_WAIT), 1023u);
  EXPECT_EQ(slot.SetOption(ZAN_CHIP_OPT_REPLY_STATUS, 0), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_REPLY_STATUS), 0u);

  // The web address: never more than the count, at most 128 bytes done.
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, ZAN_CHIP_OPT_WEB_ADDRESS, 200, &b, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 128);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), JOU_WEB_ADDRESS);
  EXPECT_EQ(slot.Read(ZAN_MAP_ACCESS_HW, ZAN_CHIP_OPT_WEB_ADDRESS, 10, &b, &done), 0);
  EXPECT_EQ(std::string(b.begin(), b.end()), std::string(JOU_WEB_ADDRESS, 10));

  // Writes with the wrong count change nothing and say so.
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, {0x40, 0x42}), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, ZAN_CHIP_OPT_REPLY_WAIT, {0x05}), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.OptionWord(ZAN_CHIP_OPT_REPLY_WAIT), 1023u);
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_AW_ECF_SET_DEVICE, Bytes(39, 0)), ZAN_ERR_DEVICE_DATA);
  // Unknown options need an identified device's handler.
  EXPECT_EQ(slot.SetOption(0xC7700, 1), ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA);
}

TEST_P(ChipSimTest, ManualDeviceAndAutomaticDetection) {
  Slot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  auto manual = [](uint32_t id0, uint32_t id1, const char* name) {
    Bytes b(40, 0);
    zan_put_u32(b.data(), id0);
    zan_put_u32(b.data() + 4, id1);
    std::memcpy(b.data() + 8, name, std::strlen(name));
    return b;
  };
  // ID1 nonzero: refused, nothing changes.
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_AW_ECF_SET_DEVICE, manual(0x0301E083, 1, "eight")), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, kDpId);
  // ID1 0 and an ID outside every family: taken, but reported.
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_AW_ECF_SET_DEVICE, manual(0x12345678, 0, "mine")), ZAN_ERR_DEVICE_DATA);
  // An ID of the 8-bit family: taken without detection; the 8-bit handler serves the maps (its
  // own presence check finds no such device here, so the manual name stays).
  uint16_t done = 0;
  EXPECT_EQ(slot.Write(ZAN_MAP_ACCESS_HW, DAE_AW_ECF_SET_DEVICE, manual(0x0301E083, 0, "eight"), &done), 0);
  EXPECT_EQ(done, 40);
  EXPECT_EQ(slot.Connect(&info), 0);
  const uint64_t before = Tck();
  EXPECT_NE(info.maps[0], 0);
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(info.id0, 0x0301E083u);
  EXPECT_EQ(info.id1, 0u);
  EXPECT_EQ(zan_text(info.name), "eight");
  // Automatic detection back on: the chain is scanned again.
  EXPECT_EQ(slot.SetOption(DAE_AW_ECF_SET_AUTO_DEVICE_DETECTION, 0), 0);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_GT(Tck(), before);
  EXPECT_EQ(info.id0, kDpId);
  EXPECT_EQ(zan_text(info.name), "Unknown Device");
}

TEST_P(ChipSimTest, LostLinkClosesTheProbeAndTheNextRequestOpensIt) {
  Slot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  ASSERT_EQ(Control("fault link-lost write 1"), "ok");
  EXPECT_EQ(slot.Connect(&info), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(slot.s.active, nullptr);
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, kDpId);
  EXPECT_EQ(slot.s.active, &slot.s.own);
}

// A link lost at a write of an identification that finds nothing (the scans, the two reset
// pulses and their scans) closes the probe, so the next connect opens it again. The last write,
// the enable line raised after the last empty scan, is not checked: a link lost there shows at
// the next request.
TEST_P(ChipSimTest, ALinkLostWhileIdentifyingClosesTheProbe) {
  zan_device_info info;
  ASSERT_EQ(Control("fault tdo-stuck 1"), "ok");
  uint64_t writes = 0;
  {
    Slot slot;
    const uint64_t before = std::stoull(State("usb_writes"));
    EXPECT_EQ(slot.Connect(&info), ZAN_ERR_DEVICE_ACCESS);
    writes = std::stoull(State("usb_writes")) - before;
    EXPECT_EQ(slot.s.active, &slot.s.own);  // nothing found, the probe stays
  }
  ASSERT_GT(writes, 10u);
  for (uint64_t n = 1; n < writes; ++n) {
    SCOPED_TRACE("link lost at write " + std::to_string(n));
    Slot slot;
    ASSERT_EQ(slot.s.active, &slot.s.own);
    ASSERT_EQ(Control("fault link-lost write " + std::to_string(n)), "ok");
    EXPECT_EQ(slot.Connect(&info), ZAN_ERR_DEVICE_ACCESS);
    EXPECT_EQ(slot.s.active, nullptr);
  }
  ASSERT_EQ(Control("fault tdo-stuck off"), "ok");
  Slot slot;
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, kDpId);
}

TEST_P(ChipSimTest, InitWithHardResetPulsesTheResetLine) {
  Slot slot;
  zan_device_info info;
  uint8_t e = 0;
  slot.port->port_init_device(slot.port, 0, nullptr, ZAN_DIO_HOT_ATTACH, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);  // nothing identified yet
  ASSERT_EQ(slot.Connect(&info), 0);
  e = 0;
  slot.port->port_init_device(slot.port, 0, nullptr, ZAN_DIO_HOT_ATTACH, &e);
  EXPECT_EQ(e, 0);
  e = 0;
  slot.port->port_init_device(slot.port, 0, nullptr, ZAN_DIO_HARD_RESET, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(State("nsrst"), "0");  // released again
  // The device must still be there: one gone since the connect is not initialised.
  ASSERT_EQ(Control("fault tdo-stuck 1"), "ok");
  e = 0;
  slot.port->port_init_device(slot.port, 0, nullptr, ZAN_DIO_HARD_RESET, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  ASSERT_EQ(Control("fault tdo-stuck off"), "ok");
  e = 0;
  slot.port->port_init_device(slot.port, 0, nullptr, ZAN_DIO_HOT_ATTACH, &e);
  EXPECT_EQ(e, 0);
}

// A maker board: the part's own TAP alone, its port open from power-on.
class ChipMakerSimTest : public sim::test::SimBoard {
 protected:
  std::string BoardText() override {
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%04X", JOU_PID_MODEL_C[0]);
    return sim::test::BoardFileText("zr-newer-locked.ini") + "\n[probe]\npid=" + pid + "\n[maker]\nactivation=off\n";
  }
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
  }
  void TearDown() override {
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  std::shared_ptr<platform::FtdiBackend> previous_;
};

TEST_F(ChipMakerSimTest, ScanFindsThePartAndNamesItsFamily) {
  Slot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, 0x1153C083u);
  // In the family table only: named by its family, served by the default handler, no maps.
  EXPECT_EQ(zan_text(info.name), "Zircel-Family");
  EXPECT_EQ(info.maps[0], 0);
}

}  // namespace

namespace {

// IO instructions through the probe: the client probe word of a 32-bit client, a wrong echo and
// a missing acknowledge.
TEST_F(ChipMakerSimTest, IoInstructionsAndTheirReplies) {
  Slot slot;
  zan_device_info info;
  ASSERT_EQ(slot.Connect(&info), 0);
  CJdaProbe& probe = slot.s.own;
  auto clientProbe = [&](uint32_t* value) {
    const uint8_t client[1] = {1};
    probe.Begin();
    EXPECT_EQ(probe.ShiftIr(8, 0xC0), JDA_OK);
    EXPECT_EQ(probe.WriteDr(3, client), JDA_OK);
    EXPECT_EQ(probe.ShiftIr(8, 0xC1), JDA_OK);
    EXPECT_EQ(probe.IoInstruction(15, 16), JDA_OK);
    EXPECT_EQ(probe.Execute(), JDA_OK);
    return probe.IoReply(15, 16, value);
  };
  uint32_t value = 0;
  EXPECT_EQ(clientProbe(&value), JDA_OK);
  EXPECT_EQ(value, 0x0032u);
  ASSERT_EQ(Control("fault io-bad-echo 1"), "ok");
  EXPECT_EQ(clientProbe(&value), JDA_BAD_ECHO);
  EXPECT_EQ(value, JDA_BAD_DATA);
  ASSERT_EQ(Control("fault io-no-ack 1"), "ok");
  EXPECT_EQ(clientProbe(&value), JDA_NO_REPLY_START);
  EXPECT_EQ(value, JDA_BAD_DATA);
  // Fetching beyond the batch's results is a failure, not a read of stale bytes.
  EXPECT_EQ(probe.IoReply(15, 16, &value), JDA_FAILURE);
}

// No target: TDO stuck high reads 0xFFFFFFFF on every scan. Not found, the probe stays open.
TEST_F(ChipMakerSimTest, NoTargetIsNotFoundAndKeepsTheProbe) {
  Slot slot;
  ASSERT_EQ(Control("fault tdo-stuck 1"), "ok");
  zan_device_info info;
  EXPECT_EQ(slot.Connect(&info), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(slot.s.active, &slot.s.own);
  EXPECT_EQ(Control("fault tdo-stuck off"), "ok");
  EXPECT_EQ(slot.Connect(&info), 0);
  EXPECT_EQ(info.id0, 0x1153C083u);
  // 6 MHz and above: the undivided clock.
  EXPECT_EQ(slot.SetOption(DAE_ARW_JTAG_TCK_FREQUENCY, 30000000), 0);
  EXPECT_EQ(slot.OptionWord(DAE_ARW_JTAG_TCK_FREQUENCY), 6000000u);
}

}  // namespace
