// A small protocol client of the device access server, written from the wire protocol's
// packet tables, and a LOMA process with its own folder, broker port, lock folder and
// installation root, for the end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "zan/broker/tests/HubPeer.h"
#include "zan/include/ZanPackets.h"

namespace lomatest {

using namespace hubpeer;

// One client connection to a device access server.
class Client {
 public:
  ~Client() { zan_close_socket(fd); }

  // Connects and reads the welcome; false when the server closes without one.
  bool Open(uint16_t port, const char* host = "127.0.0.1") {
    fd = zan_connect_tcp(host, port);
    if (fd < 0) return false;
    zan_set_receive_timeout(fd, 30000);
    zan_welcome_packet w;
    return Receive() && zan_decode_welcome(buf, size, w) && w.type == ZAN_PKTSC_WELCOME &&
           w.marker == ZAN_BYTE_ORDER_MARKER && (welcome = w.info, true);
  }
  bool Receive() {
    zan_error_word e = 0;
    if (!zan_receive_packet(fd, buf, e)) return false;
    size = zan_packet_size(buf);
    return true;
  }
  bool Send(const uint8_t* p, size_t n) { return n && zan_send_all(fd, p, n); }
  // Sends and returns the reply's 32-bit word of an 8-byte reply of type `type`, or the fatal
  // reply's word with 0x1'0000'0000 set so that tests tell them apart.
  uint64_t WordReply(const uint8_t* p, size_t n, uint8_t type) {
    if (!Send(p, n) || !Receive()) return 0xDEAD0000DEADull;
    zan_word_packet w;
    if (zan_decode_word_packet(buf, size, ZAN_PKTDSC_FATAL_ERROR, w) && w.connection == 0xBC)
      return 0x100000000ull | w.word;
    if (!zan_decode_word_packet(buf, size, type, w)) return 0xBAD0000BADull;
    return w.word;
  }
  uint64_t Identify(const char* name, uint32_t key3 = 0, uint32_t pid = 77, const uint32_t* key = nullptr) {
    zan_client_id_request id;
    zan_set_text(id.client.name, name);
    id.client.pid = pid;
    if (key)
      for (int i = 0; i < 3; ++i) id.key[i] = key[i];
    id.key[3] = key3;
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    const uint64_t r = WordReply(p, zan_encode_client_id(id, p, sizeof p), ZAN_PKTSC_CLIENT_ID);
    index = buf[3];
    return r;
  }
  // Connect: the reply's error word (fatal replies as in WordReply) and device info.
  uint64_t Connect(uint8_t type, uint8_t idx, uint8_t sel = 0, uint8_t map_only = 0, zan_device_info* info = nullptr) {
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    if (!Send(p, zan_encode_connect({index, type, idx, sel, map_only}, p, sizeof p)) || !Receive()) return 0xDEAD;
    zan_connect_reply r;
    if (zan_decode_connect_reply(buf, size, r)) {
      if (info) *info = r.device;
      return r.error;
    }
    zan_word_packet w;
    if (zan_decode_word_packet(buf, size, ZAN_PKTDSC_FATAL_ERROR, w)) return 0x100000000ull | w.word;
    return 0xBAD;
  }
  uint64_t Init(uint32_t option, const uint32_t key[4]) {
    zan_init_request r;
    r.option = option;
    for (int i = 0; i < 4; ++i) r.key[i] = key[i];
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    return WordReply(p, zan_encode_init(r, p, sizeof p), ZAN_PKTDSC_INIT_DEVICE);
  }
  uint64_t Disconnect() {
    uint8_t p[8];
    return WordReply(p, zan_encode_disconnect(index, p, sizeof p), ZAN_PKTDSC_DISCONNECT_DEVICE);
  }
  uint64_t Terminate() {
    uint8_t p[8];
    return WordReply(p, zan_encode_word_packet({ZAN_PKTCS_TERMINATE_SERVER, index, 0}, p, sizeof p),
                     ZAN_PKTSC_TERMINATE_SERVER);
  }
  // Sends a list; true with the reply's results when the server answered with a list reply.
  bool List(const std::vector<zan_wire_transaction>& ts, std::vector<zan_wire_result>* results, uint16_t flags = 0,
            uint32_t control = 0, uint8_t* list_error = nullptr) {
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    zan_list_builder b(p, sizeof p, {index, ++list_id, 0, flags, control});
    for (const auto& t : ts)
      if (!b.Add(t)) return false;
    if (!Send(p, b.Finish()) || !Receive()) return false;
    zan_list_reply_reader r;
    if (!r.Open(buf, size) || r.header().list_id != list_id || r.header().connection != index) return false;
    if (list_error) *list_error = r.header().error;
    results->clear();
    zan_wire_result res;
    while (r.Next(res)) results->push_back(res);
    return !r.truncated() && results->size() == ts.size();
  }
  // One transaction in a list of its own: the result's error byte (with the list's error byte
  // in bits 8..15), its bytes done and read data; a fatal reply's word with 0x1'0000'0000 set.
  uint64_t One(uint8_t type, uint8_t map, uint32_t address, uint16_t count, const uint8_t* data = nullptr,
               uint16_t* done = nullptr, std::vector<uint8_t>* out = nullptr) {
    uint8_t p[ZAN_MAX_PACKET_SIZE];
    zan_list_builder b(p, sizeof p, {index, ++list_id, 0, 0, 0});
    if (!b.Add({type, map, count, address, data, 0}) || !Send(p, b.Finish()) || !Receive()) return 0xDEAD;
    zan_word_packet w;
    if (zan_decode_word_packet(buf, size, ZAN_PKTDSC_FATAL_ERROR, w)) return 0x100000000ull | w.word;
    zan_list_reply_reader r;
    zan_wire_result res;
    if (!r.Open(buf, size) || !r.Next(res)) return 0xBAD;
    if (done) *done = res.done;
    if (out && res.data) out->assign(res.data, res.data + res.done);
    return res.error | static_cast<uint64_t>(r.header().error) << 8;
  }
  // True when the server has closed the connection: a receive sees the end, or a reset when
  // the server left bytes unread.
  bool Closed() {
    uint8_t b;
    const ssize_t r = recv(fd, &b, 1, 0);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

  int fd = -1;
  uint8_t index = 0;
  uint8_t list_id = 0;
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  size_t size = 0;
  zan_server_info welcome;
};

// Client `owner` holds a write range of 256 bytes at `base` + 0x200 (device selection 0, map 0)
// and has written a pattern there; `other` tries to pass the reservation by. Whatever each try
// reports for the write (ADDR_RANGE_RESERVED or DEVICE_DATA), the reserved bytes never change.
inline void ExpectReservationsHold(Client& owner, Client& other, uint32_t base) {
  const uint32_t range = base + 0x200;
  std::vector<uint8_t> mine(0x100);
  for (size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<uint8_t>(0xA0 + i);
  std::vector<zan_wire_result> r;
  for (uint32_t at = 0; at < 0x100; at += 0x80)
    ASSERT_TRUE(owner.List({{ZAN_TRA_W, 0, 0x80, range + at, mine.data() + at, 0}}, &r));
  ASSERT_TRUE(owner.List({{ZAN_TRA_W, 0, 0x0100, range, nullptr, 0}}, &r, ZAN_LC_RESERVE_ADDR_RANGE));
  ASSERT_EQ(r[0].error, 0);

  const uint8_t theirs[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                              0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const zan_wire_transaction upper1{ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 1, nullptr, 0};
  const zan_wire_transaction upper0{ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 0, nullptr, 0};
  const struct {
    const char* name;
    std::vector<zan_wire_transaction> list;
    size_t tried;     // the result of the write that tries
    uint16_t done;    // its bytes done
  } cases[] = {
      {"write under a nonzero upper word", {upper1, {ZAN_TRA_W, 0, 16, range, theirs, 0}}, 1, 0},
      {"fill under a nonzero upper word", {upper1, {ZAN_TRA_FILL, 0, 16, range, nullptr, 0xEEEEEEEE}}, 1, 0},
      {"write-read under a nonzero upper word", {upper1, {ZAN_TRA_WR, 0, 16, range + 16, theirs, 0}}, 1, 0},
      {"upper word set back to 0", {upper1, upper0, {ZAN_TRA_W, 0, 16, range + 32, theirs, 0}}, 2, 0},
      {"write across the start", {{ZAN_TRA_W, 0, 16, range - 8, theirs, 0}}, 0, 8},
      {"write across the end", {{ZAN_TRA_W, 0, 16, range + 0xF8, theirs, 0}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(other.List(c.list, &r));
    const uint8_t error = r[c.tried].error;
    EXPECT_TRUE(error == ZAN_ERR_ADDR_RANGE_RESERVED || error == ZAN_ERR_DEVICE_DATA) << int{error};
    EXPECT_EQ(r[c.tried].done, c.done);
    for (uint32_t at = 0; at < 0x100; at += 0x80) {
      ASSERT_TRUE(owner.List({{ZAN_TRA_R, 0, 0x80, range + at, nullptr, 0}}, &r));
      ASSERT_EQ(r[0].done, 0x80);
      EXPECT_EQ(std::memcmp(r[0].data, mine.data() + at, 0x80), 0) << "at +" << at;
    }
  }
  // The owner's ranges go with a new, empty reservation list.
  ASSERT_TRUE(owner.List({{ZAN_TRA_W, 0, 0x0004, base + 0xF00, nullptr, 0}}, &r, ZAN_LC_RESERVE_ADDR_RANGE));
}

// A LOMA process (the test bench's krvtest::Server) with its own folder, broker port, lock folder
// and installation root; the installation holds the built broker, so that the server starts it.
// The server is asked to end through its own protocol, then the broker it started.
struct Loma : krvtest::Server {
  Hub env;  // sets ZAN_HOME, ZAN_HUB_PORT, KRV_RUNTIME_DIR (the broker is not started)

  Loma() {
    env.ProvideForServers();
    askToEnd = [](uint16_t serverPort) {
      Client c;
      if (c.Open(serverPort)) c.Terminate();
    };
  }
  ~Loma() { Stop(); }
  // Starts the program and waits until the broker lists it; `config` goes to
  // zan_server_config.ini in the server's folder.
  bool Start(const char* program = "LOMA", const std::string& config = "") {
    return Server::Start(env.port, program, config);
  }
};

}  // namespace lomatest
