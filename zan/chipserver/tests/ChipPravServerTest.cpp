// The chip server program with the handler of the 32-bit and 16-bit families, end to end through
// the client library, on krvsim's maker boards (JTAG, and the QLK wire of an FT2232D probe).
#include <gtest/gtest.h>

#include <cstdio>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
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

// Supported parts where a board's part is one the server only names; the Fennic boards on their
// JTAG port; the 16-bit family's acknowledge within the 32-bit write scans.
const BoardCase kBoards[] = {
    {"zr-newer.ini", "[jtag]\nidcode=0x1117C083\n", 0x1117C083, 2, 1, 0xD0000000},
    {"zr-qlk-d.ini", "[jtag]\nidcode=0x1117C083\n", 0x1117C083, 2, 0, 0xD0000000},
    {"zr-older.ini", "", 0x1105C083, 1, 0, 0xF7E00000},
    {"pemrel.ini", "[maker]\nio_latency=1\n", 0x1201D083, 1, 0, 0xFF8000},
    {"fennic.ini", "", 0x1501A083, 1, 0, 0xFF8000},
    {"fennic-dual.ini", "", 0x1504A083, 2, 1, 0x80000000},
};

// krvsim on a case's board, with the probe the chip server serves.
class ChipPravBoard : public sim::test::SimBoard {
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
};

class ChipPravServer : public ChipPravBoard, public ::testing::WithParamInterface<BoardCase> {
 protected:
  const BoardCase& Case() override { return GetParam(); }
};

TEST_P(ChipPravServer, IdentifiesCountsMapsAndReadsMemory) {
  const BoardCase& c = GetParam();
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer("zan_server_jtag_over_usb_chip", "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
  std::vector<zan_server_info> list;
  ASSERT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
  ASSERT_EQ(list.size(), 1u);
  zan_error_word e = 0;
  const uint32_t zero[4] = {};
  zan_port* p = rig.api->open_port(nullptr, &list[0], zero, &e);
  ASSERT_NE(p, nullptr);
  rig.api->map_port(p, 0, ZAN_PORT_JTAG, 0, &e);
  zan_device_info device;
  rig.api->connect_to_device(p, 0, &device, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(device.id0, c.id);
  int maps = 0;
  while (maps < 4 && device.maps[maps] != 0) ++maps;
  EXPECT_EQ(maps, c.maps);
  // Init without a reset configures the clients only, and unlocks the keyed boards.
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  e = 0;
  rig.api->init_device(p, key, ZAN_DIO_RESET, &e);
  EXPECT_EQ(e & ~static_cast<zan_error_word>(ZAN_ERR_DEVICE_RESET), 0u);
  // Memory as the device holds it.
  const std::vector<uint8_t> want = {0x5A, 0x11, 0xC3, 0x7E};
  char poke[64];
  std::snprintf(poke, sizeof poke, "poke %u 5A11C37E", c.memory);
  ASSERT_EQ(Control(poke), "ok");
  std::vector<uint8_t> back(4);
  zan_transaction t;
  t.operation = ZAN_TRA_R;
  t.map = c.map;
  t.count = 4;
  t.address = c.memory;
  t.data = back.data();
  zan_list l;
  l.flags = 0;
  l.count = 1;
  l.entries = &t;
  e = 0;
  rig.api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(back, want);
  rig.api->close_port(p, &e);
}

INSTANTIATE_TEST_SUITE_P(Boards, ChipPravServer, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<BoardCase>& info) {
                           std::string name = info.param.board;
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace

namespace {

// One device served by LOMA and then by the chip server: the newer 32-bit board with the chip
// server's part ID, the same board file for both.
class ChipPravLomaThenChip : public ChipPravBoard {
 protected:
  const BoardCase& Case() override { return kBoards[0]; }
  void TearDown() override {
    Disconnect();
    ChipPravBoard::TearDown();
  }
  // Starts `program`, connects a port, initialises the device with `option` and the board's key,
  // and connects again so the answer shows what the unlocked device reports.
  void Connect(const char* program, uint32_t option) {
    ASSERT_TRUE(rig.StartServer(program, "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
    std::vector<zan_server_info> list;
    ASSERT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
    ASSERT_EQ(list.size(), 1u);
    zan_error_word e = 0;
    const uint32_t zero[4] = {};
    port = rig.api->open_port(nullptr, &list[0], zero, &e);
    ASSERT_NE(port, nullptr);
    rig.api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
    rig.api->connect_to_device(port, 0, &info, &e);
    ASSERT_EQ(e, 0u) << program;
    const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    e = 0;
    rig.api->init_device(port, key, option, &e);
    ASSERT_EQ(e & ~static_cast<zan_error_word>(ZAN_ERR_DEVICE_RESET), 0u) << program;
    rig.api->connect_to_device(port, 0, &info, &e);
    ASSERT_EQ(e, 0u) << program;
  }
  void Disconnect() {
    zan_error_word e = 0;
    if (port) rig.api->close_port(port, &e);
    port = nullptr;
    rig.server.reset();
  }
  zan_error_word Access(uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data) {
    zan_transaction t;
    t.operation = op;
    t.map = map;
    t.count = static_cast<uint16_t>(data.size());
    t.address = address;
    t.data = data.data();
    zan_list l;
    l.flags = 0;
    l.count = 1;
    l.entries = &t;
    zan_error_word e = 0;
    rig.api->exchange_list(port, &l, &e);
    return e;
  }
  static size_t MapCount(const zan_device_info& d) {
    size_t n = 0;
    while (n < ZAN_NUM_ADDRESS_MAPS && d.maps[n] != 0) ++n;
    return n;
  }

  krvtest::ProcessRig rig;
  zan_port* port = nullptr;
  zan_device_info info{};
};

}  // namespace

TEST_F(ChipPravLomaThenChip, WrittenThroughLomaReadsTheSameThroughTheChipServer) {
  const uint32_t ram = kBoards[0].memory;
  ASSERT_NE(rig.LoadClient("chip prav loma"), nullptr) << rig.error;
  // LOMA: reset and halt, then a pattern on each map, each map its own half.
  Connect("LOMA", 6);
  const zan_device_info loma = info;
  ASSERT_EQ(MapCount(loma), 2u);
  std::vector<uint8_t> data(0x1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 29 + (i >> 8) + 0x5B);
  for (uint8_t map = 0; map < 2; ++map) {
    std::vector<uint8_t> half(data.begin() + map * 0x800, data.begin() + (map + 1) * 0x800);
    ASSERT_EQ(Access(ZAN_TRA_W, map, ram + map * 0x800u, half), 0u) << "map " << int(map);
  }
  Disconnect();
  EXPECT_EQ(Peek(ram, 0x1000), data);

  // The chip server: no reset, so the device keeps what LOMA wrote.
  Connect("zan_server_jtag_over_usb_chip", 0);
  EXPECT_EQ(info.id0, kBoards[0].id);
  EXPECT_EQ(info.id0, loma.id0);
  // The chip server reads the second ID only in the reset sequence that asks for it.
  if (info.id1 != 0 && loma.id1 != 0) {
    EXPECT_EQ(info.id1, loma.id1);
  }
  EXPECT_EQ(MapCount(info), MapCount(loma));
  for (uint8_t map = 0; map < 2; ++map) {
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(Access(ZAN_TRA_R, map, ram, back), 0u) << "map " << int(map);
    EXPECT_EQ(back, data) << "map " << int(map);
  }
  EXPECT_EQ(Peek(ram, 0x1000), data);
}
