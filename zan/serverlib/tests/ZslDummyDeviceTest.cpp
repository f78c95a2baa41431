// The DummyDevice port and the list engine over it: memory, mailboxes, the description record,
// the echo, and lists with reservations of other connections. Every byte the device holds is
// checked through its own reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zan/include/ZanPackets.h"
#include "zan/serverlib/ZslDummyDevice.h"
#include "zan/serverlib/ZslListEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test a device port of its own, calls it through its function pointers, and turns the
// errors and byte counts it reports into values to compare. Engine below puts a reservation table
// and packet buffers around the same wrapper, so its tests can run a list and then look at device
// memory directly. A new port is locked, so tests call Unlock before they touch memory. The port
// keeps the address of this object as callback context and is closed by the destructor, so a
// Device must not be copied or moved.
struct Device {
  // The date and the true passed here come back in the description record, at byte 72 and as the 1
  // at byte 88. A port made without arguments shows "Jan 31 2011" and 0 there.
  zan_device_port* port = zsl_dummy_device_new("Aug 22 2007", true);
  int messages = 0;

  Device() {
    zan_error_word e = 0;
    // Lambdas without captures convert to plain function pointers, so the object reaches the
    // message callback through the context argument. Error reports are dropped; messages are
    // counted.
    port->port_install_callbacks(
        port, [](void*, zan_error_word) {}, [](void* c) { ++static_cast<Device*>(c)->messages; }, this, &e);
  }
  ~Device() { port->port_close(port, 0); }

  uint8_t Init(const uint32_t* key, uint32_t option = 0) {
    uint8_t e = 0;
    port->port_init_device(port, 0, key, option, &e);
    return e;
  }
  uint8_t Unlock() { return Init(ZAN_DUMMY_DEVICE_KEY); }
  uint8_t Read(uint8_t map, uint32_t address, uint16_t n, Bytes& out) {
    // The fill and the preset count expose a port that reports too much: bytes counted but not
    // delivered stay 0xEE, and a count left unset grows the result to 65535 bytes. After the
    // resize, out holds just what the port says it delivered, which may be less than n even when
    // an error is returned.
    out.assign(n, 0xEE);
    uint16_t done = 0xFFFF;
    uint8_t e = 0;
    port->port_read(port, 0, map, address, n, out.data(), &done, &e);
    out.resize(done);
    return e;
  }
  uint8_t Write(uint8_t map, uint32_t address, const Bytes& data, uint16_t* done = nullptr) {
    uint16_t d = 0xFFFF;
    uint8_t e = 0;
    // The size is cut to 16 bits, so data must stay below 65536 bytes.
    port->port_write(port, 0, map, address, static_cast<uint16_t>(data.size()), data.data(), &d, &e);
    if (done) *done = d;
    return e;
  }
  Bytes Memory(uint8_t map, uint32_t address, uint16_t n) {
    Bytes b;
    // A failed read is recorded without ending the test, and the bytes delivered so far are still
    // returned.
    EXPECT_EQ(Read(map, address, n, b), 0);
    return b;
  }
};

// Values wrap at 8 bits: Seq(4) is 1, 2, 3, 4, and in Seq(1024) the byte at index 255 is 0 and the
// run starts over at 256.
Bytes Seq(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// The description record written out from its offsets.
Bytes Description(const char* date, uint8_t queue_mode) {
  // The zero fill supplies the terminators, as the copies below leave them out. The date has 16
  // bytes before the mode at 88; "Aug 22 2007" takes 11 of them, 72 to 82.
  Bytes b(96, 0);
  std::memcpy(b.data(), "DummyDevice", 11);
  std::memcpy(b.data() + 32, "Quendra", 7);
  b[64] = 1;
  std::memcpy(b.data() + 72, date, std::strlen(date));
  b[88] = queue_mode;
  return b;
}

TEST(ZslDummyDevice, ConnectsLockedAndUnlocksWithItsKey) {
  Device d;
  zan_device_info info;
  uint8_t e = 0;
  d.port->port_connect_device(d.port, 0, &info, &e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(info.id0, 0x12345DD0u);
  EXPECT_EQ(info.id1, 0x12345DD1u);
  EXPECT_EQ(zan_text(info.name), "DummyDevice");
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 2);
  EXPECT_EQ(info.maps[2], 0);
  e = 0;
  // The port has a single device, so index 1 is refused.
  d.port->port_connect_device(d.port, 1, &info, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);

  Bytes b;
  EXPECT_EQ(d.Read(0, 0, 4, b), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_TRUE(b.empty());
  const uint32_t zero[4] = {}, wrong[4] = {1, 2, 3, 4};
  // A zero key does not unlock, but it is accepted once the device is unlocked. A wrong key
  // reports the lock in both states.
  EXPECT_EQ(d.Init(zero), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(d.Init(wrong), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(d.Unlock(), 0);
  EXPECT_EQ(d.Init(zero), 0);  // unlocked already
  EXPECT_EQ(d.Init(wrong), ZAN_ERR_DEVICE_LOCKED);
}

TEST(ZslDummyDevice, HardResetClearsMemoryAndLocksUntilTheKey) {
  Device d;
  ASSERT_EQ(d.Unlock(), 0);
  ASSERT_EQ(d.Write(0, 16, Seq(8)), 0);
  // Puts a header into the device's outgoing mailbox that differs from the empty one in state and
  // length, so the check at the end can tell a reset mailbox from an untouched one.
  ASSERT_EQ(d.Write(1, 128, {'L', 0xA0, 4, 0}), 0);
  const uint32_t zero[4] = {};
  // Both errors arrive in one word: the reset took place, and the zero key left the device locked.
  EXPECT_EQ(d.Init(zero, ZAN_DIO_HARD_RESET), ZAN_ERR_DEVICE_RESET | ZAN_ERR_DEVICE_LOCKED);
  zan_device_info info;
  uint8_t e = 0;
  d.port->port_connect_device(d.port, 0, &info, &e);
  EXPECT_EQ(e, 0);  // the init reported the reset already

  Bytes b;
  EXPECT_EQ(d.Read(0, 16, 8, b), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(d.Write(0, 16, Seq(4)), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(d.Init(zero), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(d.Unlock(), 0);
  // Zeros here also show that the write refused while locked left nothing behind.
  EXPECT_EQ(d.Memory(0, 16, 8), Bytes(8, 0));
  EXPECT_EQ(d.Memory(1, 128, 4), (Bytes{'L', 0xA1, 0, 0}));

}

TEST(ZslDummyDevice, AccessRulesByMapSizeAndAddress) {
  struct Case {
    const char* what;
    uint8_t map;
    uint32_t address;
    uint16_t count;
    uint8_t error;
    uint16_t done;
  };
  // Each row holds for a read and for a write of the same range. An aligned range that starts
  // inside an area and runs past its end is cut there and still reports an error: 4092 + 8 = 4100
  // passes the end at 4096 by 4, so 4 bytes are done. The scratch area ends at 1040, so 20 bytes
  // from 1024 give 16. A bad size or alignment moves nothing.
  const Case cases[] = {
      {"8 bytes at 4092 give 4", 0, 4092, 8, ZAN_ERR_DEVICE_DATA, 4},
      {"the last word", 0, 4092, 4, 0, 4},
      {"past the memory", 0, 4096, 4, ZAN_ERR_DEVICE_DATA, 0},
      {"1024 bytes", 0, 0, 1024, 0, 1024},
      {"1028 bytes", 0, 0, 1028, ZAN_ERR_DEVICE_DATA, 0},
      {"3 bytes", 0, 0, 3, ZAN_ERR_DEVICE_DATA, 0},
      {"6 bytes", 0, 0, 6, ZAN_ERR_DEVICE_DATA, 0},
      {"a word at 2", 0, 2, 4, ZAN_ERR_DEVICE_DATA, 0},
      {"a half word at 1", 0, 1, 2, ZAN_ERR_DEVICE_DATA, 0},
      {"a half word at 2", 0, 2, 2, 0, 2},
      {"a byte at 3", 0, 3, 1, 0, 1},
      {"the mailboxes", 1, 0, 256, 0, 256},
      {"past the mailboxes", 1, 252, 8, ZAN_ERR_DEVICE_DATA, 4},
      {"the scratch area", ZAN_MAP_ACCESS_HW, 1024, 16, 0, 16},
      {"past the scratch area", ZAN_MAP_ACCESS_HW, 1024, 20, ZAN_ERR_DEVICE_DATA, 16},
      {"elsewhere in map 132", ZAN_MAP_ACCESS_HW, 512, 4, ZAN_ERR_DEVICE_ACCESS, 0},
      {"another map", 2, 0, 4, ZAN_ERR_DEVICE_ACCESS, 0},
  };
  Device d;
  ASSERT_EQ(d.Unlock(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    // The read comes before the write of the same row, so it has to succeed on whatever earlier
    // rows left there; only its error and length are compared.
    EXPECT_EQ(d.Read(c.map, c.address, c.count, b), c.error);
    EXPECT_EQ(b.size(), c.done);
    uint16_t done = 0;
    EXPECT_EQ(d.Write(c.map, c.address, Bytes(c.count, 0x5A), &done), c.error);
    EXPECT_EQ(done, c.done);
  }
  // Only what the rules let through was written.
  EXPECT_EQ(d.Memory(0, 1024, 4), Bytes(4, 0));
  // The cut write at 4092 filled the last word and left the word before it alone.
  EXPECT_EQ(d.Memory(0, 4088, 8), (Bytes{0, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A}));
}

TEST(ZslDummyDevice, DescriptionRecordAndBaseAddress) {
  Device d;
  ASSERT_EQ(d.Unlock(), 0);
  const Bytes record = Description("Aug 22 2007", 1);
  Bytes b;
  EXPECT_EQ(d.Read(ZAN_MAP_ACCESS_HW, 0, 64, b), 0);
  EXPECT_EQ(b, Bytes(record.begin(), record.begin() + 64));
  // The record is 96 bytes long, so a read of 100 is cut to 96 with a data error, like a read past
  // the end of memory.
  EXPECT_EQ(d.Read(ZAN_MAP_ACCESS_HW, 0, 100, b), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(b, record);
  EXPECT_EQ(d.Write(ZAN_MAP_ACCESS_HW, 0, Bytes(4, 0)), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(std::string(d.port->date), "Aug 22 2007");

  zan_device_port* other = zsl_dummy_device_new();
  zan_error_word w = 0;
  // A port takes null callbacks, which suits a port that is only read.
  other->port_install_callbacks(other, nullptr, nullptr, nullptr, &w);
  uint8_t e = 0;
  other->port_init_device(other, 0, ZAN_DUMMY_DEVICE_KEY, 0, &e);
  Bytes rec(96);
  uint16_t done = 0;
  other->port_read(other, 0, ZAN_MAP_ACCESS_HW, 0, 96, rec.data(), &done, &e);
  // The errors of the calls above are not checked one by one; a failed unlock or read would leave
  // zeros in rec and fail here.
  EXPECT_EQ(rec, Description("Jan 31 2011", 0));
  other->port_close(other, 0);

  for (uint32_t upper : {0u, 1u}) {
    // Cleared on each pass so that an earlier error cannot be taken for the result of this call.
    e = 0;
    d.port->port_set_base_address(d.port, 0, upper, &e);
    EXPECT_EQ(e, upper ? ZAN_ERR_DEVICE_DATA : 0);
  }
}

// Map 1 holds two mailboxes of 128 bytes, into the device at 0 and out of it at 128. Each has a
// 4-byte header, 'L', a state and a little-endian length, which leaves 124 bytes for data. State
// 0xA0 marks a waiting message, 0xB0 one the device has taken and 0xB1 one the host has taken;
// 0xA1 is the empty state at the start.
TEST(ZslDummyDevice, EchoesTheHostMailboxAndCutsAt124Bytes) {
  Device d;
  ASSERT_EQ(d.Unlock(), 0);
  // With no message waiting, a notify changes nothing and calls no callback.
  d.port->port_channel_notify(d.port, 0);
  EXPECT_EQ(d.Memory(1, 128, 4), (Bytes{'L', 0xA1, 0, 0}));
  EXPECT_EQ(d.messages, 0);

  for (uint16_t length : {uint16_t{5}, uint16_t{150}}) {
    SCOPED_TRACE(length);
    Bytes box = {'L', 0xA0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    const Bytes data = Seq(124, 0x40);
    box.insert(box.end(), data.begin(), data.end());
    ASSERT_EQ(d.Write(1, 0, box), 0);
    d.port->port_channel_notify(d.port, 0);
    // 150 claims more than a mailbox can hold, so the echo carries 124 bytes and its header says
    // 124 rather than 150. A length of 5 comes back as it is.
    const uint16_t echoed = length < 124 ? length : 124;
    Bytes expected = {'L', 0xA0, static_cast<uint8_t>(echoed), 0};
    expected.insert(expected.end(), data.begin(), data.begin() + echoed);
    Bytes got;
    d.Read(1, 128, 128, got);
    // Bytes after the echoed length are not compared, as they may hold anything.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4 + echoed), expected);
    EXPECT_EQ(d.Memory(1, 0, 4)[1], 0xB0);  // taken
    // A further message waits while the echo is not taken.
    ASSERT_EQ(d.Write(1, 0, Bytes{'L', 0xA0, 1, 0, 0x77, 0, 0, 0}), 0);
    d.port->port_channel_notify(d.port, 0);
    d.Read(1, 128, 128, got);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4 + echoed), expected);
    EXPECT_EQ(d.Memory(1, 0, 4)[1], 0xA0);
    // The host takes the echo.
    ASSERT_EQ(d.Write(1, 128, Bytes{'L', 0xB1, 0, 0}), 0);
  }
  // One callback for each echo. The further message of each pass is not echoed: no notify follows
  // after the host takes the echo, and the next pass writes over it.
  EXPECT_EQ(d.messages, 2);
  // Map 0 saw nothing of it.
  EXPECT_EQ(d.Memory(0, 0, 8), Bytes(8, 0));
}

TEST(ZslDummyDevice, ScratchWordTurnsChannelsOff) {
  Device d;
  ASSERT_EQ(d.Unlock(), 0);
  int32_t counter = 0;
  EXPECT_EQ(d.port->port_channel_poll(d.port, 0, &counter), 1);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(d.port->port_channel_poll(d.port, 0, &counter), 1);
  EXPECT_EQ(counter, 2);
  // Sets the last byte of the first scratch word. From then on the poll returns 0 and sets the
  // counter to -1 instead of counting up.
  ASSERT_EQ(d.Write(ZAN_MAP_ACCESS_HW, 1024, {0, 0, 0, 1}), 0);
  EXPECT_EQ(d.port->port_channel_poll(d.port, 0, &counter), 0);
  EXPECT_EQ(counter, -1);
  // A new binding clears the scratch area.
  zan_error_word w = 0;
  d.port->port_install_callbacks(d.port, nullptr, nullptr, nullptr, &w);
  EXPECT_EQ(d.port->port_channel_poll(d.port, 0, &counter), 1);
}

// ---- The list engine over the DummyDevice ----

struct Engine {
  Device dev;
  zan_reservation entries[ZSL_MAX_RESERVATIONS];
  uint8_t count = 0;
  zan_reservation_table table{entries, ZSL_MAX_RESERVATIONS, &count};
  uint8_t reply[ZAN_MAX_PACKET_SIZE];

  Engine() { EXPECT_EQ(dev.Unlock(), 0); }

  // Runs a list of `connection`; the reply as bytes.
  Bytes Run(uint8_t connection, const std::vector<zan_wire_transaction>& ts, uint16_t flags = 0) {
    uint8_t request[ZAN_MAX_PACKET_SIZE];
    // The 7 and 0x01000000 must match Reply, which expects 7 in byte 5 and 0, 0, 0, 1 in bytes 8
    // to 11, the little-endian form of that word.
    zan_list_builder b(request, sizeof request, {connection, 7, 0, flags, 0x01000000});
    for (const auto& t : ts) EXPECT_TRUE(b.Add(t));
    const size_t size = b.Finish();
    EXPECT_NE(size, 0u);
    return RunRaw(request);
  }
  Bytes RunRaw(const uint8_t* request) {
    // Bytes the engine counts in the size but does not write stay 0xCC and show up in the
    // comparison.
    std::memset(reply, 0xCC, sizeof reply);
    const size_t size = zsl_run_list(dev.port, 0, table, request, reply);
    EXPECT_EQ(zan_get_u16(reply), size);
    return Bytes(reply, reply + size);
  }
};

// A reply written out from its offsets: head, then per result status, error, count and data.
Bytes Reply(uint8_t connection, uint8_t error, uint8_t count, const Bytes& results) {
  Bytes b = {0, 0, 0xC8, connection, error, 7, count, 0, 0, 0, 0, 1};
  b.insert(b.end(), results.begin(), results.end());
  // The length in the first two bytes covers the 12-byte head as well, so it is set after the
  // results are appended.
  b[0] = static_cast<uint8_t>(b.size());
  b[1] = static_cast<uint8_t>(b.size() >> 8);
  return b;
}

// The count is given apart from the data because a write or a reservation reports bytes done
// without returning any.
Bytes Result(uint8_t status, uint8_t error, uint16_t done, const Bytes& data = {}) {
  Bytes b = {status, error, static_cast<uint8_t>(done), static_cast<uint8_t>(done >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fill also needs its pattern, which the caller sets on the returned value. Reservations pass no
// data, even for writes.
zan_wire_transaction Tra(uint8_t type, uint32_t address, uint16_t count, const uint8_t* data = nullptr,
                         uint8_t map = 0) {
  zan_wire_transaction t;
  t.type = type;
  t.map = map;
  t.address = address;
  t.count = count;
  t.data = data;
  return t;
}

TEST(ZslListEngine, ReadThenWriteReportsEqualDataOrTheReadBytes) {
  Engine e;
  const Bytes data = Seq(8);
  ASSERT_EQ(e.dev.Write(0, 0x100, data), 0);
  Bytes other = data;
  // Turns the 6 at index 5 into 0xF9, so one byte differs from memory.
  other[5] ^= 0xFF;
  // Equal data gives status 0x08 and no bytes; a difference gives 0x80 and the bytes read. The
  // second entry returns the old contents although the new ones are then in memory. The third
  // compares after its write: 0x200 held zeros before, yet it reports equal.
  EXPECT_EQ(e.Run(3, {Tra(ZAN_TRA_RW, 0x100, 8, data.data()), Tra(ZAN_TRA_RW, 0x100, 8, other.data()),
                      Tra(ZAN_TRA_WR, 0x200, 8, data.data())}),
            Reply(3, 0, 3, Result(0x08, 0, 8) + Result(0x80, 0, 8, data) + Result(0x08, 0, 8)));
  EXPECT_EQ(e.dev.Memory(0, 0x100, 8), other);
  EXPECT_EQ(e.dev.Memory(0, 0x200, 8), data);
}

TEST(ZslListEngine, FillsWithinTheBufferAndRefusesTheRest) {
  Engine e;
  zan_wire_transaction fill = Tra(ZAN_TRA_FILL, 0x40, 8);
  fill.pattern = 0x04030201;
  zan_wire_transaction bad[] = {fill, fill, fill, fill};
  // A fill count must be a multiple of 4, above 0 and at most 1020. The four values here break
  // this rule in turn.
  bad[0].count = 2;
  bad[1].count = 6;
  bad[2].count = 1024;
  bad[3].count = 0;
  for (const auto& t : bad) {
    SCOPED_TRACE(t.count);
    EXPECT_EQ(e.Run(1, {t}), Reply(1, ZAN_ERR_DEVICE_DATA, 1, Result(0x02, ZAN_ERR_DEVICE_DATA, 0)));
  }
  EXPECT_EQ(e.dev.Memory(0, 0x40, 1024), Bytes(1024, 0));
  fill.count = 1020;
  EXPECT_EQ(e.Run(1, {fill}), Reply(1, 0, 1, Result(0, 0, 1020)));
  const Bytes mem = e.dev.Memory(0, 0x40, 1024);
  EXPECT_EQ(Bytes(mem.begin(), mem.begin() + 4), (Bytes{1, 2, 3, 4}));
  // 1020 bytes are 255 repeats of the pattern, with the low byte first. The last one ends at
  // offset 1019, and the word after it stays zero.
  EXPECT_EQ(Bytes(mem.begin() + 1016, mem.end()), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
}

TEST(ZslListEngine, BadTypesPortErrorsAndLeftoverBytes) {
  Engine e;
  const Bytes data = Seq(4);
  // Undefined types run nothing; a port error does not stop the list; a base address the
  // device refuses is reported.
  EXPECT_EQ(e.Run(2, {Tra(48, 0, 4), Tra(255, 0, 4), Tra(ZAN_TRA_R, 4096, 4), Tra(ZAN_TRA_W | 4, 0, 4, data.data()),
                      Tra(ZAN_TRA_64BIT_BASE_ADDR, 1, 0)}),
            Reply(2, ZAN_ERR_DEVICE_DATA, 5,
                  Result(0, ZAN_ERR_DEVICE_DATA, 0) + Result(0, ZAN_ERR_DEVICE_DATA, 0) +
                      Result(0x81, ZAN_ERR_DEVICE_DATA, 0) + Result(0, 0, 4) + Result(0, ZAN_ERR_DEVICE_DATA, 0)));
  EXPECT_EQ(e.dev.Memory(0, 0, 8), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));

  // A count of 2 with three transactions in the packet marks the second result.
  uint8_t req[ZAN_MAX_PACKET_SIZE];
  zan_list_builder b(req, sizeof req, {2, 7, 0, 0, 0x01000000});
  for (int i = 0; i < 3; ++i) b.Add(Tra(ZAN_TRA_R, 0, 4));
  b.Finish();
  // The transaction count is byte 5 of a request but byte 6 of a reply. The packet size still
  // covers three transactions, so one is left over.
  req[5] = 2;
  // The second read still runs and returns its data; the error is added to its result.
  EXPECT_EQ(e.RunRaw(req), Reply(2, ZAN_ERR_DEVICE_DATA, 2,
                                 Result(0x80, 0, 4, data) + Result(0x80, ZAN_ERR_DEVICE_DATA, 4, data)));
  // An empty list with extra bytes.
  req[5] = 0;
  // With no result to mark, the error appears in the head alone.
  EXPECT_EQ(e.RunRaw(req), Reply(2, ZAN_ERR_DEVICE_DATA, 0, {}));
}

TEST(ZslListEngine, ReadsThatWouldOverflowTheReplyRunNothing) {
  Engine e;
  const Bytes data = Seq(1024);
  ASSERT_EQ(e.dev.Write(0, 0, data), 0);
  const Bytes small = Seq(64, 0x90);
  // 1024 bytes fit; the next read and read-then-write would pass the 1088-byte reply.
  const Bytes reply =
      e.Run(4, {Tra(ZAN_TRA_R, 0, 1024), Tra(ZAN_TRA_R, 0, 64), Tra(ZAN_TRA_RW, 0x800, 64, small.data())});
  // The head takes 12 bytes and the first result 4 + 1024, which makes 1040. Another 4 + 64 would
  // give 1108, above 1088. The refused entries still get their 4-byte results, so the reply ends
  // at 1048.
  EXPECT_EQ(reply, Reply(4, ZAN_ERR_DEVICE_DATA, 3,
                         Result(0x80, 0, 1024, data) + Result(0x01, ZAN_ERR_DEVICE_DATA, 0) +
                             Result(0x03, ZAN_ERR_DEVICE_DATA, 0)));
  EXPECT_LE(reply.size(), ZAN_MAX_PACKET_SIZE);
  // The read-then-write is refused before its write, so a host never loses old bytes that the
  // reply could not carry.
  EXPECT_EQ(e.dev.Memory(0, 0x800, 64), Bytes(64, 0));
}

TEST(ZslListEngine, AccessesStopAtOtherConnectionsRanges) {
  Engine e;
  const Bytes data = Seq(16);
  ASSERT_EQ(e.dev.Write(0, 0x400, data), 0);
  // Connection 1 reserves the last 8 of 16 bytes for reading, and 0x800.. for writing.
  const uint16_t reservation = ZAN_LC_RESERVE_ADDR_RANGE;
  // With this flag a list moves no data: the read returns a count without bytes, and the write
  // needs none. It reserves 0x408 to 0x40F against reads and 0x800 to 0x8FF against writes by
  // others.
  EXPECT_EQ(e.Run(1, {Tra(ZAN_TRA_R, 0x408, 8), Tra(ZAN_TRA_W, 0x800, 0x100)}, reservation),
            Reply(1, 0, 2, Result(0, 0, 8) + Result(0, 0, 0x100)));
  // The read is cut at 0x408 and returns the 8 bytes before it, with error 0x80 and the read
  // failure bit in the status.
  EXPECT_EQ(e.Run(2, {Tra(ZAN_TRA_R, 0x400, 16)}),
            Reply(2, 0x80, 1, Result(0x81, 0x80, 8, Bytes(data.begin(), data.begin() + 8))));
  // Its own ranges never block the owner; a write passes a read range; a read passes a write range.
  EXPECT_EQ(e.Run(1, {Tra(ZAN_TRA_R, 0x400, 16)}), Reply(1, 0, 1, Result(0x80, 0, 16, data)));
  const Bytes w = Seq(16, 0x70);
  EXPECT_EQ(e.Run(2, {Tra(ZAN_TRA_W, 0x400, 16, w.data()), Tra(ZAN_TRA_R, 0x800, 4)}),
            Reply(2, 0, 2, Result(0, 0, 16) + Result(0x80, 0, 4, Bytes(4, 0))));
  // A write into the write range stops before it, a fill as well; nothing of it is written.
  zan_wire_transaction fill = Tra(ZAN_TRA_FILL, 0x7F8, 16);
  fill.pattern = 0xFFFFFFFF;
  EXPECT_EQ(e.Run(2, {Tra(ZAN_TRA_W, 0x7FC, 8, w.data()), fill}),
            Reply(2, 0x80, 2, Result(0x02, 0x80, 4) + Result(0x02, 0x80, 8)));
  // The write put 4 bytes at 0x7FC, then the fill covered 0x7F8 to 0x7FF, so all 8 bytes before
  // the range are 0xFF.
  EXPECT_EQ(e.dev.Memory(0, 0x7F8, 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ZslListEngine, ReservationConflictsAndTheFullTable) {
  Engine e;
  const uint16_t reservation = ZAN_LC_RESERVE_ADDR_RANGE;
  EXPECT_EQ(e.Run(1, {Tra(ZAN_TRA_R, 0x100, 0x10)}, reservation), Reply(1, 0, 1, Result(0, 0, 0x10)));
  // read/read conflicts (status 0x01), read/write does not; write/both gives 0x02.
  EXPECT_EQ(e.Run(2, {Tra(ZAN_TRA_R, 0x108, 0x10), Tra(ZAN_TRA_W, 0x100, 0x10), Tra(ZAN_TRA_RW, 0x100, 4)},
                  reservation),
            Reply(2, 0x80, 3, Result(0x01, 0x80, 0) + Result(0, 0, 0x10) + Result(0x03, 0x80, 0)));
  // Entries succeed or fail one by one: connection 2 keeps its write range although its other two
  // were refused. With the one of connection 1 that makes 2.
  EXPECT_EQ(e.count, 2);
  // Another map and another device selection do not conflict; a fill type is no range.
  EXPECT_EQ(e.Run(3, {Tra(ZAN_TRA_R, 0x100, 0x10, nullptr, 1), Tra(ZAN_TRA_FILL, 0, 4)}, reservation),
            Reply(3, ZAN_ERR_DEVICE_DATA, 2, Result(0, 0, 0x10) + Result(0, ZAN_ERR_DEVICE_DATA, 0)));

  // A new list replaces the connection's ranges; the 17th range on the port fails.
  std::vector<zan_wire_transaction> many;
  // The ranges do not overlap, so the last one can fail only because the table is full. They lie
  // beyond the 4096 bytes of memory, which a reservation does not check.
  for (uint32_t i = 0; i < 15; ++i) many.push_back(Tra(ZAN_TRA_W, 0x10000 + 0x100 * i, 0x10));
  Bytes results;
  for (int i = 0; i < 14; ++i) results = results + Result(0, 0, 0x10);
  results = results + Result(0, ZAN_ERR_DEVICE_DATA, 0);
  EXPECT_EQ(e.Run(3, many, reservation), Reply(3, ZAN_ERR_DEVICE_DATA, 15, results));
  // The new list first gave up connection 3's range in map 1. That left 2 entries, and 14 of the
  // 15 new ones fit.
  EXPECT_EQ(e.count, 16);
  // A closed-down connection's release frees its ranges.
  zan_release_reservations(e.table, 3);
  EXPECT_EQ(e.count, 2);
  // An empty reservation list still replaces the old ranges, so it frees what connection 2 held
  // and leaves the one of connection 1.
  EXPECT_EQ(e.Run(2, {}, reservation), Reply(2, 0, 0, {}));
  EXPECT_EQ(e.count, 1);
}

}  // namespace
