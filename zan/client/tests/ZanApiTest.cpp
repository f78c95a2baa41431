// zan_api.so through its function table only, against a broker and LOMA with its dummy device,
// all on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zan/client/tests/ApiPeer.h"

using namespace apipeer;
using ZanApi = LomaFixture;

namespace {

// Entries of `width` bytes each (op 0/1 plus the width code) covering `total` bytes from 0,
// grouped into lists of `per_list`.
struct Lists {
  std::vector<zan_transaction> entries;
  std::vector<zan_list> lists;
  Lists(uint8_t op, uint16_t width, size_t total, size_t per_list, uint8_t* data) {
    for (size_t off = 0; off < total; off += width) {
      zan_transaction t;
      t.operation = op;
      t.count = width;
      t.address = static_cast<uint32_t>(off);
      t.data = data + off;
      entries.push_back(t);
    }
    for (size_t i = 0; i < entries.size(); i += per_list) {
      zan_list l;
      l.count = static_cast<uint8_t>(std::min(per_list, entries.size() - i));
      l.entries = &entries[i];
      lists.push_back(l);
    }
  }
  // Sends every list, then waits for each in order.
  zan_error_word Run(const zan_api_table* api, zan_port* p) {
    zan_error_word e = 0;
    for (auto& l : lists) api->send_list(p, &l, &e);
    for (auto& l : lists) api->wait_list(p, 10000, &l, &e);
    return e;
  }
};

}  // namespace

TEST_F(ZanApi, ListsTheServerOpensUnlocksAndReportsThroughTheHandle) {
  const zan_server_info server = Server();
  EXPECT_EQ(zan_text(server.name), "LOMA");
  EXPECT_EQ(server.port_count[ZAN_PORT_DUMMY_DEVICE], 1);
  zan_server_list startable;
  zan_error_word e = 0;
  api->get_zan_startable_servers("localhost", &startable, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(startable.count, 0u);

  zan_port* p = api->open_port(nullptr, &server, kZeroKey, &e);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(*p->state, ZAN_PORT_STATE_OPEN);
  EXPECT_EQ(zan_text(p->server->name), "LOMA");
  api->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(*p->port_type, ZAN_PORT_DUMMY_DEVICE);
  zan_device_info info;
  api->connect_to_device(p, 0, &info, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  EXPECT_EQ(info.id0, ZAN_DUMMY_DEVICE_ID0);
  EXPECT_EQ(p->device->id0, ZAN_DUMMY_DEVICE_ID0);
  EXPECT_EQ(*p->state, ZAN_PORT_STATE_CONNECTED);
  EXPECT_EQ(api->get_port_state(p), ZAN_PORT_STATE_CONNECTED);

  // Locked: a wrong key is refused with DEVICE_LOCKED alone, and so is every access.
  e = 0;
  api->init_device(p, kZeroKey, ZAN_DIO_HOT_ATTACH, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(*p->state, ZAN_PORT_STATE_CONNECTED);
  uint32_t word = 0;
  zan_transaction t{ZAN_TRA_R | ZAN_TRA_WIDTH_32, 0, 4, 0, 0, 0, 0, &word};
  zan_list l;
  l.count = 1;
  l.entries = &t;
  e = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(t.error, ZAN_ERR_DEVICE_LOCKED);

  e = 0;
  api->init_device(p, ZAN_DUMMY_DEVICE_KEY, ZAN_DIO_HOT_ATTACH, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(*p->state, ZAN_PORT_STATE_INITIALISED);
  // A word written, then read back into a second buffer: a read that delivers nothing leaves it 0.
  word = 0xA5A5A5A5u;
  t.operation = ZAN_TRA_W | ZAN_TRA_WIDTH_32;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(t.done, 4);
  uint32_t back = 0;
  zan_transaction r{ZAN_TRA_R | ZAN_TRA_WIDTH_32, 0, 4, 0, 0, 0, 0, &back};
  l.entries = &r;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(r.done, 4);
  EXPECT_EQ(back, 0xA5A5A5A5u);

  api->disconnect_device(p, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(*p->state, ZAN_PORT_STATE_OPEN);
  api->close_port(p, &e);
  EXPECT_EQ(e, 0u);
  api->close_port(p, &e);  // no longer a port
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
}

TEST_F(ZanApi, ErrorWords) {
  const zan_server_info server = Server();
  zan_error_word e = 0;
  zan_port* p = api->open_port(nullptr, &server, kZeroKey, &e);
  ASSERT_NE(p, nullptr);
  zan_device_info info;
  // No device behind selection 1 of the dummy port.
  api->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
  api->connect_to_device(p, 1, &info, &e);
  EXPECT_EQ(e & ~ZAN_ERR_FATAL, ZAN_ERR_DEVICE_ACCESS);
  // No such port instance: the connect finds no port.
  e = 0;
  api->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 5, &e);
  api->connect_to_device(p, 0, &info, &e);
  EXPECT_NE(e & ZAN_ERR_PORT_ACCESS, 0u);
  // A wait for a list never sent.
  zan_transaction t{ZAN_TRA_R, 0, 4, 0, 0, 0, 0, &info};
  zan_list l;
  l.count = 1;
  l.entries = &t;
  e = 0;
  api->wait_list(p, 100, &l, &e);
  EXPECT_EQ(e, ZAN_ERR_LIST_SEQUENCE);
  // A list without entries, and a null port.
  zan_list empty;
  e = 0;
  api->send_list(p, &empty, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  e = 0;
  api->send_list(nullptr, &l, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  api->close_port(p, &e);

  // A server that does not listen there, and no broker on that host's port.
  zan_server_info gone = server;
  zan_set_text(gone.port, std::to_string(FreePort()));
  e = 0;
  EXPECT_EQ(api->open_port(nullptr, &gone, kZeroKey, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_NO_SERVER);
  e = 0;
  zan_server_list list;
  api->get_zan_servers("127.0.0.2", &list, &e);
  EXPECT_NE(e & ZAN_ERR_ZANHPAS, 0u);
  EXPECT_EQ(list.count, 0u);
  // A table version the library does not have.
  e = 0;
  EXPECT_EQ(LoadTable(5, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
}

TEST_F(ZanApi, WritesAndReadsBackFourKiBInListsOfEverySize) {
  zan_port* p = OpenDummy();
  ASSERT_NE(p, nullptr);
  const struct {
    uint8_t width_code;
    uint16_t entry_bytes;
    size_t per_list;
  } cases[] = {
      {0, 4096, 1},    // one entry larger than a packet: the library cuts it
      {0, 1024, 4},    // four packet-sized entries in one list
      {0, 8, 32},      // the callers' 32-entry lists, sixteen of them queued at once
      {0, 16, 255},    // the largest list
      {0, 1, 200},     // single bytes
      {ZAN_TRA_WIDTH_16, 2, 64},
      {ZAN_TRA_WIDTH_32, 4, 128},
      {0, 1000, 3},    // entries that do not divide the memory: 4000 bytes
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry_bytes);
    const size_t total = 4096 / c.entry_bytes * c.entry_bytes;
    std::vector<uint8_t> pattern(4096), back(4096, 0);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 13 + 7 * ++round);
    Lists w(ZAN_TRA_W | c.width_code, c.entry_bytes, total, c.per_list, pattern.data());
    ASSERT_EQ(w.Run(api, p), 0u);
    Lists r(ZAN_TRA_R | c.width_code, c.entry_bytes, total, c.per_list, back.data());
    ASSERT_EQ(r.Run(api, p), 0u);
    for (const auto& t : r.entries) ASSERT_EQ(t.done, t.count);
    ASSERT_EQ(std::memcmp(back.data(), pattern.data(), total), 0);
  }
  // A read that runs past the end of the memory: the error byte and the bytes done.
  uint8_t buf[16];
  zan_transaction t{ZAN_TRA_R, 0, 16, 0, 0, 0, 0x0FF8, buf};
  zan_list l;
  l.count = 1;
  l.entries = &t;
  zan_error_word e = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(t.error, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(t.done, 8);
  // Cancelled lists are dropped and the port goes on.
  std::vector<uint8_t> scratch(4096);
  Lists many(ZAN_TRA_R, 1024, 4096, 1, scratch.data());
  e = 0;
  for (auto& x : many.lists) api->send_list(p, &x, &e);
  api->cancel_lists(p, 10000, &e);
  EXPECT_EQ(e, 0u);
  api->wait_list(p, 100, &many.lists[0], &e);
  EXPECT_NE(e & ZAN_ERR_LIST_SEQUENCE, 0u);
  e = 0;
  t.address = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  api->close_port(p, &e);
}

TEST_F(ZanApi, FillsLongerThanAServerTakesWriteTheWholePattern) {
  zan_port* p = OpenDummy();
  ASSERT_NE(p, nullptr);
  uint8_t pattern[4] = {0x44, 0x33, 0x22, 0x11};
  std::vector<uint8_t> back(2052, 0);
  zan_transaction t[2] = {{ZAN_TRA_FILL, 0, 2052, 0, 0, 0, 0x400, pattern},
                          {ZAN_TRA_R, 0, 2052, 0, 0, 0, 0x400, back.data()}};
  zan_list l;
  l.count = 2;
  l.entries = t;
  zan_error_word e = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(t[0].error, 0);
  EXPECT_EQ(t[0].done, 2052);
  EXPECT_EQ(t[1].done, 2052);
  for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], pattern[i % 4]) << i;
  api->close_port(p, &e);
}

TEST_F(ZanApi, EntriesOfAFatallyAnsweredListFail) {
  // A port that was never mapped: the server answers the list with a fatal error.
  const zan_server_info server = Server();
  zan_error_word e = 0;
  zan_port* p = api->open_port(nullptr, &server, kZeroKey, &e);
  ASSERT_NE(p, nullptr);
  uint8_t data[8] = {};
  zan_transaction t[2] = {{ZAN_TRA_R, 0, 8, 0, 0, 0, 0, data}, {ZAN_TRA_W, 0, 8, 0, 0, 0, 8, data}};
  zan_list l;
  l.count = 2;
  l.entries = t;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, ZAN_ERR_FATAL | ZAN_ERR_PORT_ACCESS);
  for (const auto& x : t) {
    EXPECT_NE(x.error, 0);
    EXPECT_EQ(x.done, 0);
  }
  EXPECT_EQ(t[0].status, ZAN_RES_READ_FAILED);
  EXPECT_EQ(t[1].status, ZAN_RES_WRITE_FAILED);
  api->close_port(p, &e);
}

TEST_F(ZanApi, AServerThatDiesMidListFailsTheWait) {
  zan_port* p = OpenDummy();
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> data(4096);
  Lists a(ZAN_TRA_R, 1024, 4096, 4, data.data());
  Lists b(ZAN_TRA_R, 1024, 4096, 4, data.data());
  zan_error_word ea = 0, eb = 0;
  api->send_list(p, &a.lists[0], &ea);
  loma.Terminate(0);
  ASSERT_EQ(loma.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  api->send_list(p, &b.lists[0], &eb);
  api->wait_list(p, 10000, &a.lists[0], &ea);
  api->wait_list(p, 10000, &b.lists[0], &eb);
  EXPECT_NE(eb & 0xFFFFFF00u, 0u);
  // The port stays a handle that fails cleanly.
  zan_error_word e = 0;
  api->init_device(p, ZAN_DUMMY_DEVICE_KEY, 0, &e);
  EXPECT_EQ(e, ZAN_ERR_CONNECTION);
  api->close_port(p, &e);
}

TEST_F(ZanApi, TableVersionsThreeAndFourSideBySide) {
  zan_error_word e = 0;
  const zan_api_table* t3 = LoadTable(3, &e);
  ASSERT_NE(t3, nullptr);
  EXPECT_EQ(t3->table_version, 3);
  EXPECT_EQ(api->table_version, 4);
  EXPECT_GE(api->api_version[0] * 256 + api->api_version[1], 3 * 256 + 4);
  zan_port* p3 = OpenDummy(t3);
  zan_port* p4 = OpenDummy(api);
  ASSERT_NE(p3, nullptr);
  ASSERT_NE(p4, nullptr);
  // Each table's port works its half of the memory from a thread of its own.
  auto work = [](const zan_api_table* t, zan_port* p, uint32_t base, zan_error_word* out) {
    std::vector<uint8_t> pattern(2048), back(2048);
    for (int round = 0; round < 20; ++round) {
      for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i + round + base);
      Lists w(ZAN_TRA_W, 64, 2048, 32, pattern.data());
      Lists r(ZAN_TRA_R, 64, 2048, 32, back.data());
      for (auto& x : w.entries) x.address += base;
      for (auto& x : r.entries) x.address += base;
      *out |= w.Run(t, p) | r.Run(t, p);
      if (back != pattern) *out |= 0x40;
    }
  };
  zan_error_word e3 = 0, e4 = 0;
  std::thread a(work, t3, p3, 0, &e3), b(work, api, p4, 2048, &e4);
  a.join();
  b.join();
  EXPECT_EQ(e3, 0u);
  EXPECT_EQ(e4, 0u);
  t3->close_port(p3, &e);
  api->close_port(p4, &e);
}

TEST_F(ZanApi, LomaPortsHaveNoMessageChannels) {
  zan_port* p = OpenDummy();
  ASSERT_NE(p, nullptr);
  zan_error_word e = 0;
  uint32_t number = 0;
  api->install_channel(p, ZAN_CHANNEL_TO_DEVICE, &number, &e);
  EXPECT_EQ(e, ZAN_ERR_CHANNEL_ACCESS);
  // Nothing reached the server that would end the session: the port goes on.
  uint32_t word = 0x12345678u;
  zan_transaction t{ZAN_TRA_WR | ZAN_TRA_WIDTH_32, 0, 4, 0, 0, 0, 0x40, &word};
  zan_list l;
  l.count = 1;
  l.entries = &t;
  e = 0;
  api->exchange_list(p, &l, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(t.done, 4);
  api->close_port(p, &e);
}

TEST_F(ZanApi, ALockedServerRefusesOtherKeys) {
  const zan_server_info server = Server();
  const uint32_t lock[4] = {0, 0, 0, 0x5A5A0001u};
  zan_error_word e = 0;
  // The first client sets the lock word; from then on every client must bring all four words.
  zan_port* owner = api->open_port(nullptr, &server, lock, &e);
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(api->open_port(nullptr, &server, kZeroKey, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_SERVER_LOCKED);
  e = 0;
  const uint32_t other[4] = {0, 0, 0, 0x5A5A0002u};
  EXPECT_EQ(api->open_port(nullptr, &server, other, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_SERVER_LOCKED);
  e = 0;
  zan_port* second = api->open_port(nullptr, &server, lock, &e);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(e, 0u);
  api->close_port(second, &e);
  // The owner's port closes: the lock goes with it.
  api->close_port(owner, &e);
  zan_port* p = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    zan_error_word w = 0;
    p = api->open_port(nullptr, &server, kZeroKey, &w);
    return p != nullptr;
  }));
  if (p) api->close_port(p, &e);
  EXPECT_EQ(e, 0u);
}

TEST_F(ZanApi, ExitClosesEveryPort) {
  zan_port* a = OpenDummy();
  ASSERT_NE(a, nullptr);
  const zan_server_info server = Server();
  const uint32_t lock[4] = {0, 0, 0, 7};
  zan_error_word e = 0;
  zan_port* b = api->open_port(nullptr, &server, lock, &e);  // locks the server
  ASSERT_NE(b, nullptr);
  // A list left queued on one port.
  std::vector<uint8_t> data(4096);
  Lists queued(ZAN_TRA_R, 1024, 4096, 4, data.data());
  api->send_list(a, &queued.lists[0], &e);
  ASSERT_EQ(e, 0u);
  api->exit(5000, &e);
  EXPECT_EQ(e, 0u);
  // The handles are gone; calls on them fail cleanly.
  EXPECT_EQ(api->get_port_state(a), ZAN_PORT_STATE_CLOSED);
  api->wait_list(a, 100, &queued.lists[0], &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  e = 0;
  api->close_port(b, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  // The connections are closed: the server lets go of the lock, and the library starts anew.
  zan_client_info c;
  zan_set_text(c.name, "api test again");
  e = 0;
  api->init(&c, &e);
  zan_port* p = nullptr;
  EXPECT_TRUE(WaitFor([&] {
    p = OpenDummy();
    return p != nullptr;
  }));
  if (p) api->close_port(p, &e);
}
