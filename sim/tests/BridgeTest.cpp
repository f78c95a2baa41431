// The bridge frames on the FT2232 model, in process: listing, opening, the data calls and the
// injected link faults.
#include <gtest/gtest.h>

#include "sim/tests/BridgeClient.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using test::Bytes;

// Runs bridge calls without a socket: a client packs a call into a frame, Exchange passes it to
// model.bridge.Process under a connection number, and the client decodes the reply frame. Both
// clients share one model, so a test can check what connection 2 may do with a channel or handle
// of connection 1. Faults go straight into the model and show up in later calls.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest()
      : model(test::DefaultBoard()),
        client([this](const Bytes& frame) { return Exchange(1, frame); }),
        other([this](const Bytes& frame) { return Exchange(2, frame); }) {}

  // Process must consume the whole request, so this suits only complete frames that keep the
  // connection alive. Partial or fatal frames have to call Process directly.
  Bytes Exchange(int connection, const Bytes& frame) {
    Bytes in = frame, out;
    EXPECT_TRUE(model.bridge.Process(connection, in, out));
    EXPECT_TRUE(in.empty());
    return out;
  }
  // Uses EXPECT because gtest's ASSERT macros cannot return from a non-void function; after a
  // failed open the test carries on with whatever handle came back.
  uint32_t OpenA() {
    uint32_t h = 0;
    EXPECT_EQ(client.Open(0, 0, "", &h), Bridge::kOk);
    return h;
  }
  void Fault(const std::string& name, const std::string& args) {
    std::string error;
    // A failed ASSERT leaves only this helper; the calling test still runs on.
    ASSERT_TRUE(model.ApplyFault(name, args, &error)) << error;
  }

  Model model;
  test::BridgeClient client, other;
};

TEST_F(BridgeTest, ListShowsBothChannels) {
  std::vector<test::DeviceInfo> list;
  ASSERT_EQ(client.List(&list), Bridge::kOk);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].description, "ZAN JTAG SIM A");
  EXPECT_EQ(list[1].description, "ZAN JTAG SIM B");
  EXPECT_EQ(list[0].serial, "SIMJ0001A");
  EXPECT_EQ(list[1].serial, "SIMJ0001B");
  EXPECT_EQ(list[0].type, 6U);
  EXPECT_EQ(list[0].id, 0xF0AD0028U);
  EXPECT_EQ(list[0].flags, 2U);  // high speed, not open
  OpenA();
  // List appends, so without the clear list[0] would still be the entry from before the open.
  list.clear();
  client.List(&list);
  // Opening sets bit 0: 2 becomes 3, on channel A alone.
  EXPECT_EQ(list[0].flags, 3U);
  EXPECT_EQ(list[1].flags, 2U);
}

TEST_F(BridgeTest, OpenByIndexSerialOrDescriptionAndOnlyOnce) {
  // Open overwrites its handle output even when it fails, so the first handle is kept apart in a.
  uint32_t a = OpenA(), h = 0;
  EXPECT_EQ(other.Open(1, 0, "SIMJ0001A", &h), Bridge::kDeviceNotOpened);  // already open
  EXPECT_EQ(client.Open(0, 0, "", &h), Bridge::kDeviceNotOpened);
  EXPECT_EQ(other.Open(1, 0, "SIMJ0001B", &h), Bridge::kOk);
  EXPECT_NE(h, a);
  EXPECT_EQ(client.Open(0, 2, "", &h), Bridge::kDeviceNotFound);
  EXPECT_EQ(client.Open(2, 0, "ZAN JTAG SIM C", &h), Bridge::kDeviceNotFound);
  EXPECT_EQ(client.Simple(Bridge::kClose, a), Bridge::kOk);
  EXPECT_EQ(client.Open(2, 0, "ZAN JTAG SIM A", &h), Bridge::kOk);
  // A handle belongs to the connection that opened it; a closed one is gone.
  EXPECT_EQ(other.Simple(Bridge::kReset, h), Bridge::kInvalidHandle);
  // Channel A is open again under h, so this also shows that the old number was not reused.
  EXPECT_EQ(client.Simple(Bridge::kReset, a), Bridge::kInvalidHandle);
}

TEST_F(BridgeTest, MpsseThroughWriteQueueAndRead) {
  uint32_t h = OpenA(), n = 0, queued = 0;
  ASSERT_EQ(client.SetBitMode(h, 0, 0), Bridge::kOk);
  ASSERT_EQ(client.SetBitMode(h, 0, 2), Bridge::kOk);
  ASSERT_EQ(client.Write(h, {0xAA, 0xAB, 0x87}, &n), Bridge::kOk);
  EXPECT_EQ(n, 3U);
  ASSERT_EQ(client.Queue(h, &queued), Bridge::kOk);
  // The engine answers each unknown opcode with 0xFA and the opcode, and 0x87 only flushes: two
  // bad opcodes give 4 bytes.
  EXPECT_EQ(queued, 4U);
  Bytes data;
  ASSERT_EQ(client.Read(h, 3, &data), Bridge::kOk);
  EXPECT_EQ(data, (Bytes{0xFA, 0xAA, 0xFA}));
  ASSERT_EQ(client.Read(h, 10, &data), Bridge::kOk);  // a read takes what waits, no more
  EXPECT_EQ(data, (Bytes{0xAB}));
  EXPECT_EQ(model.trace.counters.usbRoundTrips, 1U);
  // RESET drops what waits.
  client.Write(h, {0x81, 0x87});
  EXPECT_EQ(client.Simple(Bridge::kReset, h), Bridge::kOk);
  client.Queue(h, &queued);
  EXPECT_EQ(queued, 0U);
}

TEST_F(BridgeTest, LinkLostFailsTheCallAndTheHandleUntilReopened) {
  uint32_t h = OpenA();
  client.SetBitMode(h, 0, 2);
  Fault("link-lost", "write 2");
  EXPECT_EQ(client.Write(h, {0x81}), Bridge::kOk);
  // Starts nonzero so that the 0 below proves the failed write stored a count.
  uint32_t n = 99;
  EXPECT_EQ(client.Write(h, {0x81}, &n), Bridge::kIoError);
  EXPECT_EQ(n, 0U);
  uint32_t queued;
  EXPECT_EQ(client.Queue(h, &queued), Bridge::kIoError);
  EXPECT_EQ(client.Simple(Bridge::kClose, h), Bridge::kOk);
  uint32_t again = 0;
  ASSERT_EQ(client.Open(1, 0, "SIMJ0001A", &again), Bridge::kOk);
  // The channel came back in its power-on state.
  EXPECT_EQ(model.chip.At(0).bitMode, Ft2232::kModeReset);
  EXPECT_TRUE(model.chip.At(0).rx.empty());
}

TEST_F(BridgeTest, ShortReadsHandOutLessThanWaits) {
  uint32_t h = OpenA();
  client.SetBitMode(h, 0, 2);
  Fault("short-read", "1 2");
  client.Write(h, {0xAA, 0xAB});
  Bytes data, all;
  for (int i = 0; i < 3; ++i) {
    client.Read(h, 4, &data);
    all.insert(all.end(), data.begin(), data.end());
    // Four bytes wait and the fault cuts two reads to one byte: 1, 1, then the remaining 2.
    EXPECT_EQ(data.size(), i < 2 ? 1U : 2U);
  }
  EXPECT_EQ(all, (Bytes{0xFA, 0xAA, 0xFA, 0xAB}));
}

TEST_F(BridgeTest, DisconnectClosesTheConnectionsHandles) {
  OpenA();
  // 1 is the connection number that client's frames carry.
  model.bridge.Disconnected(1);
  EXPECT_FALSE(model.chip.At(0).open);
  uint32_t h;
  EXPECT_EQ(other.Open(0, 0, "", &h), Bridge::kOk);
}

TEST_F(BridgeTest, MalformedFrames) {
  // Short payloads answer "invalid parameter" with the call's fields zero.
  Bytes r = Exchange(1, test::BridgeClient::Frame(Bridge::kWrite, {1, 0}));
  EXPECT_EQ(r, (Bytes{5, 0, 0, 0, Bridge::kInvalidParameter, 0, 0, 0, 0}));
  // No handle is open yet, so the handle error comes before the unknown op; with a valid handle
  // the same op gives kNotSupported below.
  r = Exchange(1, test::BridgeClient::Frame(0x55, {1, 0, 0, 0}));
  EXPECT_EQ(r[4], Bridge::kInvalidHandle);
  uint32_t h = OpenA();
  Bytes p;
  test::BridgeClient::Put32(p, h);
  EXPECT_EQ(client.Call(0x55, p), Bridge::kNotSupported);
  // A length of zero or beyond the limit ends the connection.
  Bytes in = {0, 0, 0, 0}, out;
  EXPECT_FALSE(model.bridge.Process(1, in, out));
  in = {0x01, 0x00, 0x20, 0x00};
  // Little-endian, the length reads 0x200001, one more than 2 MiB.
  EXPECT_FALSE(model.bridge.Process(1, in, out));
  // A frame that has not fully arrived waits.
  in = {5, 0, 0, 0, Bridge::kQueue, 1};
  // Length 5 promises 9 bytes in all and only 6 are here, so they must stay in the buffer.
  EXPECT_TRUE(model.bridge.Process(1, in, out));
  EXPECT_EQ(in.size(), 6U);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace sim
