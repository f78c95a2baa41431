// zan_api.so through its function table against a scripted server: how lists are packed into
// packets (entries kept together with the next one), and message channel installs with every
// answer a server can give.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zan/client/tests/ApiPeer.h"
#include "zan/client/tests/ScriptedServer.h"

using namespace apipeer;

namespace {

class ZanApiScripted : public ::testing::Test {
 protected:
  ScriptedServer server;
  const zan_api_table* api = nullptr;

  void SetUp() override {
    zan_error_word e = 0;
    api = LoadTable(4, &e);
    ASSERT_NE(api, nullptr);
  }

  // A port with its device connected and initialised; null on any error.
  zan_port* Open() {
    const zan_server_info info = server.Info();
    zan_error_word e = 0;
    zan_port* p = api->open_port(nullptr, &info, kZeroKey, &e);
    if (!p) return nullptr;
    zan_device_info device;
    api->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
    api->connect_to_device(p, 0, &device, &e);
    api->init_device(p, kZeroKey, 0, &e);
    EXPECT_EQ(e, 0u);
    return p;
  }

  // The transaction counts of the list packets the server received from `first` on.
  std::vector<int> PacketCounts(size_t first) {
    std::vector<int> counts;
    const auto lists = server.Lists();
    for (size_t i = first; i < lists.size(); ++i) counts.push_back(lists[i][5]);
    return counts;
  }
};

// Writes (or reads) entries of the given sizes in one list; `marked` entries carry the group
// mark. Returns the list's error word.
zan_error_word RunList(const zan_api_table* api, zan_port* p, const std::vector<uint16_t>& sizes,
                       const std::vector<size_t>& marked, std::vector<zan_transaction>* out = nullptr,
                       uint8_t op = ZAN_TRA_W) {
  static uint8_t data[8192];
  std::vector<zan_transaction> entries(sizes.size());
  uint32_t address = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    entries[i].operation = op;
    entries[i].count = sizes[i];
    entries[i].address = address;
    entries[i].data = data;
    address += sizes[i];
  }
  for (size_t i : marked) entries[i].status = ZAN_TRA_GROUP_MARK;
  zan_list l;
  l.count = static_cast<uint8_t>(entries.size());
  l.entries = entries.data();
  zan_error_word e = 0;
  api->exchange_list(p, &l, &e);
  if (out) *out = entries;
  return e;
}

}  // namespace

TEST_F(ZanApiScripted, MarkedEntriesGoIntoOnePacketWithTheNext) {
  zan_port* p = Open();
  ASSERT_NE(p, nullptr);
  const struct {
    std::vector<uint16_t> sizes;
    std::vector<size_t> marked;
    std::vector<int> packets;  // transactions per packet
  } cases[] = {
      // Unmarked, two 500-byte writes share a packet and the third follows.
      {{500, 500, 500}, {}, {2, 1}},
      // The second goes with the third: the first packet closes early to keep them together.
      {{500, 500, 500}, {1}, {1, 2}},
      // A run of marks keeps all of it together.
      {{300, 300, 300, 300, 300}, {1, 2}, {1, 3, 1}},
      // A group too large for one packet is cut where it must be.
      {{1000, 1000}, {0}, {1, 1}},
      // A marked last entry has nothing to go with.
      {{600, 600}, {1}, {1, 1}},
      // 255 one-byte writes go 89 to a packet; a group of eleven across the first boundary
      // starts the second packet.
      {std::vector<uint16_t>(255, 1), {85, 86, 87, 88, 89, 90, 91, 92, 93, 94}, {85, 89, 81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.packets));
    const size_t before = server.Lists().size();
    std::vector<zan_transaction> entries;
    ASSERT_EQ(RunList(api, p, c.sizes, c.marked, &entries), 0u);
    EXPECT_EQ(PacketCounts(before), c.packets);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].done, c.sizes[i]) << i;
  }
  // A marked read cut into pieces: the group fits no packet and is packed as it comes; the
  // pieces' results add up in the entry.
  const size_t before = server.Lists().size();
  std::vector<zan_transaction> entries;
  ASSERT_EQ(RunList(api, p, {100, 2000, 8}, {1}, &entries, ZAN_TRA_R), 0u);
  EXPECT_EQ(PacketCounts(before), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(entries[1].done, 2000);
  zan_error_word e = 0;
  api->close_port(p, &e);
}

TEST_F(ZanApiScripted, FillsAreCutAndFurtherPacketsRepeatTheBaseAddress) {
  zan_port* p = Open();
  ASSERT_NE(p, nullptr);
  static uint8_t data[2000];
  uint8_t pattern[4] = {0x44, 0x33, 0x22, 0x11};
  std::vector<zan_transaction> entries(4);
  entries[0] = {ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 0, 0, 0, 0x12345678, nullptr};
  entries[1] = {ZAN_TRA_FILL, 0, 8192, 0, 0, 0, 0x100, pattern};
  entries[2] = {ZAN_TRA_W, 0, 1000, 0, 0, 0, 0x4000, data};
  entries[3] = {ZAN_TRA_W, 0, 1000, 0, 0, 0, 0x5000, data};
  zan_list l;
  l.count = 4;
  l.entries = entries.data();
  const size_t before = server.Lists().size();
  zan_error_word e = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(entries[1].done, 8192);
  EXPECT_EQ(entries[3].done, 1000);
  const auto lists = server.Lists();
  ASSERT_GT(lists.size(), before + 1);
  uint32_t filled = 0;
  for (size_t k = before; k < lists.size(); ++k) {
    zan_list_reader reader;
    ASSERT_TRUE(reader.Open(lists[k].data(), lists[k].size()));
    zan_wire_transaction t;
    ASSERT_TRUE(reader.Next(t));
    // Every packet runs under the list's upper address bits: the first as listed, the others
    // repeat them.
    EXPECT_EQ(t.type, ZAN_TRA_64BIT_BASE_ADDR) << k;
    EXPECT_EQ(t.address, 0x12345678u) << k;
    while (reader.Next(t)) {
      if (t.type != ZAN_TRA_FILL) continue;
      EXPECT_LE(t.count, ZAN_FILL_BUFFER_SIZE);
      EXPECT_EQ(t.address, 0x100 + filled);
      EXPECT_EQ(t.pattern, 0x11223344u);
      filled += t.count;
    }
  }
  EXPECT_EQ(filled, 8192u);
  api->close_port(p, &e);
}

TEST_F(ZanApiScripted, AFatallyAnsweredPacketFailsEachOfItsEntries) {
  zan_port* p = Open();
  ASSERT_NE(p, nullptr);
  uint8_t data[8] = {};
  std::vector<zan_transaction> entries(3);
  entries[0] = {ZAN_TRA_R, 0, 8, 0, 0, 0, 0, data};
  entries[1] = {ZAN_TRA_W, 0, 8, 0, 0, 0, 8, data};
  entries[2] = {ZAN_TRA_WR, 0, 8, 0, 0, 0, 16, data};
  zan_list l;
  l.count = 3;
  l.entries = entries.data();
  const struct {
    zan_error_word word;
    uint8_t entry_error;
  } cases[] = {{ZAN_ERR_FATAL | ZAN_ERR_LIST_RULE, ZAN_ERR_DEVICE_ACCESS},
               {ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA, ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_DEVICE_DATA}};
  for (const auto& c : cases) {
    server.fatal_next_list = c.word;
    zan_error_word e = 0;
    api->exchange_list(p, &l, &e);
    EXPECT_EQ(e, c.word);
    for (const auto& t : entries) {
      EXPECT_EQ(t.error, c.entry_error);
      EXPECT_EQ(t.done, 0);
    }
    EXPECT_EQ(entries[0].status, ZAN_RES_READ_FAILED);
    EXPECT_EQ(entries[1].status, ZAN_RES_WRITE_FAILED);
    EXPECT_EQ(entries[2].status, ZAN_RES_READ_FAILED | ZAN_RES_WRITE_FAILED);
  }
  zan_error_word e = 0;
  api->close_port(p, &e);
}

TEST_F(ZanApiScripted, ChannelInstallAnswers) {
  zan_port* p = Open();
  ASSERT_NE(p, nullptr);
  zan_error_word e = 0;
  uint32_t number = 3;
  // Number taken, then a free one: the install record names the channel and its mailbox.
  server.ScriptInstall({ZAN_PKTDSC_CHANNEL_ACK, ZAN_CHANNEL_ACK_INSTALLED, 0, 0});
  api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_CHANNEL_MTF);
  e = 0;
  number = 4;
  api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
  EXPECT_EQ(e, 0u);
  auto installs = server.Installs();
  ASSERT_EQ(installs.size(), 2u);
  EXPECT_EQ(installs[1].channel, 4);
  EXPECT_EQ(installs[1].kind, ZAN_CHANNEL_TO_DEVICE);
  EXPECT_EQ(installs[1].map, 1);
  EXPECT_EQ(installs[1].address, 0u);
  EXPECT_EQ(installs[1].size, 124);
  EXPECT_EQ(installs[1].connection, installs[0].connection);
  // One channel per connection: a second is refused without asking the server.
  api->install_channel(p, ZAN_CHANNEL_FROM_DEVICE, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_CHANNEL_ACCESS);
  EXPECT_EQ(server.Installs().size(), 2u);
  // The server reports the channel lost between list replies; the list is answered as ever and
  // the connection may install again.
  server.ScriptBeforeNextList({ZAN_PKTDSC_CHANNEL_FATAL_ERROR, 1, ZAN_PKTCSD_CHANNEL_REQUEST_MSG,
                               ZAN_CHANNEL_ERR_HEADER, 0x10});
  EXPECT_EQ(RunList(api, p, {16}, {}), 0u);
  e = 0;
  number = 5;
  api->install_channel(p, ZAN_CHANNEL_FROM_DEVICE, &number, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(server.Installs().back().address, 128u);
  api->close_port(p, &e);

  // Refusals: a channel fatal error with the port's device bits, a fatal-error reply.
  const struct {
    ScriptedServer::InstallAnswer answer;
    zan_error_word expected;
  } refusals[] = {
      {{ZAN_PKTDSC_CHANNEL_FATAL_ERROR, ZAN_CHANNEL_ERR_RESERVED, 0x10, 0}, ZAN_ERR_CHANNEL_ACCESS},
      {{ZAN_PKTDSC_CHANNEL_FATAL_ERROR, ZAN_CHANNEL_ERR_HEADER, 0x14, 0},
       ZAN_ERR_CHANNEL_ACCESS | ZAN_ERR_DEVICE_ACCESS},
      {{ZAN_PKTDSC_FATAL_ERROR, 0, 0, ZAN_ERR_DEVICE_LOCKED},
       ZAN_ERR_FATAL | ZAN_ERR_DEVICE_LOCKED | ZAN_ERR_CHANNEL_ACCESS},
  };
  for (const auto& r : refusals) {
    p = Open();
    ASSERT_NE(p, nullptr);
    server.ScriptInstall(r.answer);
    e = 0;
    number = 0;
    api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
    EXPECT_EQ(e, r.expected);
    EXPECT_EQ(RunList(api, p, {8}, {}), 0u);  // the port goes on
    api->close_port(p, &e);
  }
}

TEST_F(ZanApiScripted, ChannelInstallThatIsNotAnsweredTimesOut) {
  zan_port* p = Open();
  ASSERT_NE(p, nullptr);
  server.ScriptInstall({0, 0, 0, 0});  // dropped, as a port without channels does
  zan_error_word e = 0;
  uint32_t number = 2;
  api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_TIMEOUT | ZAN_ERR_CHANNEL_ACCESS);
  // The answer comes late: the port still runs lists, and the channel counts as installed.
  server.AnswerLate({ZAN_PKTDSC_CHANNEL_ACK, 0, ZAN_PKTCSD_CHANNEL_INSTALL, 0, 0});
  EXPECT_EQ(RunList(api, p, {8}, {}), 0u);
  e = 0;
  api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_CHANNEL_ACCESS);
  EXPECT_EQ(server.Installs().size(), 1u);
  api->close_port(p, &e);
}

TEST_F(ZanApiScripted, ChannelInstallNeedsADeviceThatHasChannels) {
  const zan_server_info info = server.Info();
  zan_error_word e = 0;
  zan_port* p = api->open_port(nullptr, &info, kZeroKey, &e);
  ASSERT_NE(p, nullptr);
  uint32_t number = 0;
  // Arguments first, then the port: no device connected yet.
  const struct {
    uint32_t kind;
    uint32_t* number;
  } bad[] = {{2, &number}, {0, nullptr}};
  for (const auto& b : bad) {
    e = 0;
    api->install_channel(p, b.kind, b.number, &e);
    EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  }
  number = 16;
  e = 0;
  api->install_channel(p, 0, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  number = 0;
  e = 0;
  api->install_channel(p, 0, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_PORT_ACCESS);
  api->close_port(p, &e);
  // A device whose name record says "no channels" is never sent an install.
  server.channel_byte = 0;
  p = Open();
  ASSERT_NE(p, nullptr);
  e = 0;
  api->install_channel(p, 0, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_CHANNEL_ACCESS);
  EXPECT_TRUE(server.Installs().empty());
  api->close_port(p, &e);
}
