// The chip server program with the handler of the 32-bit and 16-bit families, end to end through
// the client library, on krvsim's maker boards (JTAG, and the QLK wire of an FT2232D probe).
#include <gtest/gtest.h>

#include <cstdio>

#include "zan/chipserver/ChipPort.h"
#include "zan/chipserver/tests/ChipServedBoard.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

struct BoardCase {
  const char* board;
  const char* changes;
  uint32_t id;
  int maps;
  uint8_t map;       // the map whose memory is compared
  uint32_t memory;
};

// The boards as shipped that the chip server drives: the newer 32-bit family with a part the
// server serves, and the Fennic parts on their JTAG ports (the chip server's probe does not drive
// the data direction of the boards' QLK connector).
const BoardCase kBoards[] = {
    {"zr-p2.ini", "", 0x1117C083, 2, 1, 0xD0000000},
    {"zr-p2-qlk-d.ini", "", 0x1117C083, 2, 0, 0xD0000000},
    {"zr-older.ini", "", 0x1105C083, 1, 0, 0xF7E00000},
    {"pemrel.ini", "", 0x1201D083, 1, 0, 0xFF8000},
    {"fennic-jtag.ini", "", 0x1501A083, 1, 0, 0xFF8000},
    {"fennic-2.ini", "", 0x1502A083, 1, 0, 0xFF8000},
    {"fennic-dual-jtag.ini", "", 0x1504A083, 2, 1, 0x80000000},
};

constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};

// krvsim on a case's board as shipped, with the case's changes.
class ChipPravBoard : public ChipServedBoard {
 protected:
  virtual const BoardCase& Case() = 0;
  std::string BoardText() override { return sim::test::BoardFileText(Case().board) + "\n" + Case().changes; }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }
  // Init with the keyed boards' key.
  zan_error_word Init(uint32_t option) { return ChipServedBoard::Init(option, kKey); }
  size_t MapCount() const {
    size_t n = 0;
    while (n < ZAN_NUM_ADDRESS_MAPS && info.maps[n] != 0) ++n;
    return n;
  }
  std::string Core() { return StateField(Control("state"), "core"); }
};

class ChipPravServer : public ChipPravBoard, public ::testing::WithParamInterface<BoardCase> {
 protected:
  const BoardCase& Case() override { return GetParam(); }
};

TEST_P(ChipPravServer, IdentifiesCountsMapsReadsMemoryAndResets) {
  const BoardCase& c = GetParam();
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  ASSERT_NO_FATAL_FAILURE(Connect("zan_server_jtag_over_usb_chip"));
  EXPECT_EQ(info.id0, c.id);
  EXPECT_EQ(MapCount(), static_cast<size_t>(c.maps));
  // Init without a reset configures the clients only, and unlocks the keyed boards: no reset
  // line, no TAP reset, no reset request reaches the device.
  ASSERT_EQ(Control("trace core"), "ok core");
  size_t mark = Trace().size();
  const std::string core = Core();
  EXPECT_EQ(Init(ZAN_DIO_HOT_ATTACH), 0u);
  EXPECT_EQ(Trace().substr(mark), "");
  EXPECT_EQ(Core(), core);
  // Memory as the device holds it.
  char poke[64];
  std::snprintf(poke, sizeof poke, "poke %u 5A11C37E", c.memory);
  ASSERT_EQ(Control(poke), "ok");
  std::vector<uint8_t> back(4);
  EXPECT_EQ(Access(ZAN_TRA_R, c.map, c.memory, back), 0u);
  EXPECT_EQ(back, std::vector<uint8_t>({0x5A, 0x11, 0xC3, 0x7E}));
  // Reset and halt leaves the core halted. The chip server opens the probe with the 16-bit
  // boards' hold line (control bit 0) low, so the client raises it first through the pin option.
  if (sim::test::BoardFileText(c.board).find("hold=") != std::string::npos) {
    std::vector<uint8_t> bit0 = {1, 0, 0, 0};
    ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, ZAN_CHIP_OPT_PIN_SET, bit0), 0u);
  }
  EXPECT_EQ(Init(ZAN_DIO_RESET_AND_HALT) & ~static_cast<zan_error_word>(ZAN_ERR_DEVICE_LOCKED), 0u);
  EXPECT_EQ(Core(), "halted");
  // A reset for the first user only: the device was reset, so this one attaches.
  mark = Trace().size();
  EXPECT_EQ(Init(ZAN_DIO_RESET), 0u);
  EXPECT_EQ(Trace().substr(mark), "");
  EXPECT_EQ(Core(), "halted");
}

INSTANTIATE_TEST_SUITE_P(Boards, ChipPravServer, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<BoardCase>& info) {
                           std::string name = info.param.board;
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// One device served by LOMA and then by the chip server: the same newer 32-bit board for both.
class ChipPravLomaThenChip : public ChipPravBoard {
 protected:
  const BoardCase& Case() override { return kBoards[0]; }
  // Starts `program`, connects, initialises the device with `option` and the board's key, and
  // connects again so the answer shows what the unlocked device reports.
  void Open(const char* program, uint32_t option) {
    ASSERT_NO_FATAL_FAILURE(Connect(program));
    ASSERT_EQ(Init(option), 0u) << program;
    ASSERT_EQ(ConnectAgain(), 0u) << program;
  }
};

}  // namespace

TEST_F(ChipPravLomaThenChip, WrittenThroughLomaReadsTheSameThroughTheChipServer) {
  const uint32_t ram = kBoards[0].memory;
  ASSERT_NE(rig.LoadClient("chip prav loma"), nullptr) << rig.error;
  // LOMA: reset and halt, then a pattern on each map, each map its own half.
  Open("LOMA", ZAN_DIO_RESET_AND_HALT);
  const zan_device_info loma = info;
  ASSERT_EQ(MapCount(), 2u);
  std::vector<uint8_t> data(0x1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 29 + (i >> 8) + 0x5B);
  for (uint8_t map = 0; map < 2; ++map) {
    std::vector<uint8_t> half(data.begin() + map * 0x800, data.begin() + (map + 1) * 0x800);
    ASSERT_EQ(Access(ZAN_TRA_W, map, ram + map * 0x800u, half), 0u) << "map " << int(map);
  }
  Disconnect();
  EXPECT_EQ(Peek(ram, 0x1000), data);

  // The chip server: no reset, so the device keeps what LOMA wrote.
  Open("zan_server_jtag_over_usb_chip", ZAN_DIO_HOT_ATTACH);
  EXPECT_EQ(info.id0, kBoards[0].id);
  EXPECT_EQ(info.id0, loma.id0);
  EXPECT_EQ(MapCount(), 2u);
  for (uint8_t map = 0; map < 2; ++map) {
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(Access(ZAN_TRA_R, map, ram, back), 0u) << "map " << int(map);
    EXPECT_EQ(back, data) << "map " << int(map);
  }
  EXPECT_EQ(Peek(ram, 0x1000), data);
  // The chip server reads the second ID in this part's reset sequence; the next connect reports
  // the one LOMA reported.
  ASSERT_NE(loma.id1, 0u);
  EXPECT_EQ(Init(ZAN_DIO_HARD_RESET), 0u);
  ASSERT_EQ(ConnectAgain(), 0u);
  EXPECT_EQ(info.id0, loma.id0);
  EXPECT_EQ(info.id1, loma.id1);
}

namespace {

// One board case served by the program named by the parameter.
class ChipPravProgram : public ChipPravBoard, public ::testing::WithParamInterface<std::pair<const char*, int>> {
 protected:
  const BoardCase& Case() override { return kBoards[GetParam().second]; }
  void Open() {
    ASSERT_NE(rig.LoadClient("chip prav program"), nullptr) << rig.error;
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam().first));
    ASSERT_EQ(Init(ZAN_DIO_HOT_ATTACH), 0u);
  }
  zan_error_word Option(uint32_t address, std::vector<uint8_t> data, uint16_t* done = nullptr) {
    return Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, address, data, done);
  }
  static std::vector<uint8_t> IrShift(uint32_t bits, uint32_t value) {
    std::vector<uint8_t> v(8);
    zan_put_u32(v.data(), bits);
    zan_put_u32(v.data() + 4, value);
    return v;
  }
};

std::string ProgramCaseName(const ::testing::TestParamInfo<std::pair<const char*, int>>& info) {
  std::string name = std::string(info.param.first) == "LOMA" ? "Loma_" : "Chip_";
  name += kBoards[info.param.second].board;
  name = name.substr(0, name.find('.'));
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

}  // namespace

// A block read whose second word the bus refuses ends at that word: the words after it are not
// counted as read.
TEST_P(ChipPravProgram, ABlockReadStopsAtTheFailedWord) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const BoardCase& c = Case();
  char command[96];
  std::snprintf(command, sizeof command, "poke %u 0102030405060708090A0B0C0D0E0F10", c.memory);
  ASSERT_EQ(Control(command), "ok");
  std::snprintf(command, sizeof command, "fault bus-fault %u 4 1", c.memory + 4);
  ASSERT_EQ(Control(command), "ok");
  std::vector<uint8_t> back(16, 0xEE);
  uint16_t done = 0xFFFF;
  EXPECT_EQ(Access(ZAN_TRA_R, c.map, c.memory, back, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4), std::vector<uint8_t>({1, 2, 3, 4}));
  // The fault has passed: the whole block reads.
  ASSERT_EQ(Access(ZAN_TRA_R, c.map, c.memory, back, &done), 0u);
  EXPECT_EQ(done, 16);
  EXPECT_EQ(back[15], 0x10);
}

INSTANTIATE_TEST_SUITE_P(Servers, ChipPravProgram,
                         ::testing::Values(std::make_pair("LOMA", 0),
                                           std::make_pair("zan_server_jtag_over_usb_chip", 0)),
                         ProgramCaseName);

// Native JTAG Mode on the JTAG and on the QLK wire: an IR length the wire cannot carry is refused
// with DEVICE_DATA, and the probe stays open for the next shift.
class ChipNativeIr : public ChipPravProgram {};

TEST_P(ChipNativeIr, IrLengthsTheWireCannotCarryAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const bool qlk = GetParam().second == 1;  // the board case on the QLK wire
  ASSERT_EQ(Option(DAE_AW_JTAG_SCAN_MODE_ENABLE, {0, 0, 0, 0}), 0u);
  uint16_t done = 0;
  // Lengths the wire carries, the longest among them.
  for (uint32_t bits : qlk ? std::vector<uint32_t>{8, 40, 62} : std::vector<uint32_t>{8, 40, 1000, 524136}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(Option(ZAN_CHIP_OPT_NATIVE_IR, IrShift(bits, 0xFFFFFFFF), &done), 0u);
    EXPECT_EQ(done, 8);
  }
  for (uint32_t bits : qlk ? std::vector<uint32_t>{63, 64, 1000} : std::vector<uint32_t>{524137, 524280, 600000}) {
    SCOPED_TRACE(bits);
    EXPECT_EQ(Option(ZAN_CHIP_OPT_NATIVE_IR, IrShift(bits, 0xFFFFFFFF), &done), ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Option(ZAN_CHIP_OPT_NATIVE_IR, IrShift(8, 0xFF), &done), 0u);
    EXPECT_EQ(done, 8);
  }
  ASSERT_EQ(Option(DAE_AW_JTAG_SCAN_MODE_DISABLE, {0, 0, 0, 0}), 0u);
  ASSERT_EQ(ConnectAgain(), 0u);
  EXPECT_EQ(info.id0, Case().id);
}

INSTANTIATE_TEST_SUITE_P(Wires, ChipNativeIr,
                         ::testing::Values(std::make_pair("zan_server_jtag_over_usb_chip", 0),
                                           std::make_pair("zan_server_jtag_over_usb_chip", 1)),
                         ProgramCaseName);
