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

// The newer 32-bit boards with a part the server serves (their own is one it only names); the
// Fennic boards wired for the QLK connector are taken on their JTAG port, as the chip server's
// probe does not drive that connector's data direction.
const BoardCase kBoards[] = {
    {"zr-newer.ini", "[jtag]\nidcode=0x1117C083\n", 0x1117C083, 2, 1, 0xD0000000},
    {"zr-qlk-d.ini", "[jtag]\nidcode=0x1117C083\n", 0x1117C083, 2, 0, 0xD0000000},
    {"zr-older.ini", "", 0x1105C083, 1, 0, 0xF7E00000},
    {"pemrel.ini", "", 0x1201D083, 1, 0, 0xFF8000},
    {"fennic.ini", "", 0x1501A083, 1, 0, 0xFF8000},
    {"fennic-2.ini", "", 0x1502A083, 1, 0, 0xFF8000},
    {"fennic-dual.ini", "", 0x1504A083, 2, 1, 0x80000000},
};

constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};

// krvsim on a case's board, with the probe the chip server serves.
class ChipPravBoard : public ChipServedBoard {
 protected:
  virtual const BoardCase& Case() = 0;
  std::string BoardText() override {
    const BoardCase& c = Case();
    std::string text = sim::test::BoardFileText(c.board);
    std::string probe;
    const size_t dir = text.find("dir=H5");
    if (dir != std::string::npos) {
      text.replace(dir, 6, "");
      probe = "description=ZAN JTAG over USB SIM\n";
    }
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%04X", JOU_PID_MODEL_C[0]);
    return text + "\n[probe]\npid=" + pid + "\n" + probe + "[maker]\nactivation=off\n" + c.changes;
  }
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

// One device served by LOMA and then by the chip server: the newer 32-bit board with the chip
// server's part ID, the same board file for both.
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
