// The request path of the server library: synchronous and queued requests, a device port that
// never answers, a full queue, and the init count that sends stale clients back.
#include <algorithm>
#include <chrono>

#include "zan/serverlib/ZslRequestPath.h"
#include "zan/serverlib/tests/ZslTestRig.h"

using namespace zsltest;

namespace {

std::vector<zan_wire_result> results;

size_t ListPacket(uint8_t* p, uint8_t index, uint8_t id, uint32_t control, const zan_wire_transaction& t) {
  zan_list_builder b(p, ZAN_MAX_PACKET_SIZE, {index, id, 0, 0, control});
  b.Add(t);
  return b.Finish();
}

class ZslRequestPath : public ::testing::Test {
 protected:
  void Start() {
    ASSERT_TRUE(rig.broker.Start());
    ASSERT_TRUE(rig.Start(options));
    a = Connected(rig.port, "a");
    b = Connected(rig.port, "b");
    ASSERT_TRUE(a && b);
  }
  ServerOptions options;
  Rig rig;
  std::unique_ptr<Client> a, b;
};

double SecondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST_F(ZslRequestPath, IgnoredListIsDroppedAndReportingListsAreQueued) {
  Start();
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, 7, ZAN_LIST_CONTROL_IGNORE, {ZAN_TRA_W, 0, 4, 0x40, data, 0})));
  // A list that asks for reset changes goes through the queue and comes back to its sender.
  ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, 8, ZAN_LIST_CONTROL_REPORT_RESET, {ZAN_TRA_R, 0, 4, 0x40, nullptr, 0})));
  ASSERT_TRUE(a->Receive());
  zan_list_reply_reader reader;
  zan_wire_result r;
  ASSERT_TRUE(reader.Open(a->buf, a->size) && reader.Next(r));
  EXPECT_EQ(reader.header().list_id, 8);  // no reply to list 7
  EXPECT_EQ(reader.header().control, ZAN_LIST_CONTROL_REPORT_RESET);
  EXPECT_EQ(r.done, 4);
  EXPECT_EQ(std::memcmp(r.data, "\0\0\0\0", 4), 0);  // list 7 never wrote
}

TEST_F(ZslRequestPath, PortThatNeverAnswersFailsTheSlotsClients) {
  options.stalling = true;
  Start();
  rig.stall->stalled = true;
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, 1, 0, {ZAN_TRA_R, 0, 4, 0, nullptr, 0})));
  EXPECT_EQ(NextFatal(*a), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  const double waited = SecondsSince(start);
  EXPECT_GE(waited, 4 * ZSL_REQUEST_WAIT_MS / 1000.0 - 0.1);
  EXPECT_LT(waited, 4 * ZSL_REQUEST_WAIT_MS / 1000.0 + 3.0);
  EXPECT_EQ(NextFatal(*b), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  // The records were reset: the device must be connected again.
  rig.stall->stalled = false;
  EXPECT_EQ(a->Connect(ZAN_PORT_JTAG, 0), 0u);
  a->index = a->buf[3];
  EXPECT_EQ(Init(*a, ZAN_DIO_HOT_ATTACH, kDeviceKey), 0u);
}

// A port that holds a request holds none of the other ports' clients: the loop goes on.
TEST_F(ZslRequestPath, APortThatNeverAnswersHoldsNoOtherPort) {
  options.stalling = true;
  options.jtag = 2;
  Start();
  Client other;
  ASSERT_TRUE(other.Open(rig.port));
  ASSERT_EQ(other.Identify("other"), 0u);
  ASSERT_EQ(other.Connect(ZAN_PORT_JTAG, 1), 0u);
  other.index = other.buf[3];
  ASSERT_EQ(Init(other, ZAN_DIO_HOT_ATTACH, kDeviceKey), 0u);
  rig.stall->stalled = true;
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, 1, 0, {ZAN_TRA_R, 0, 4, 0, nullptr, 0})));
  // The other port's list is answered while the first still waits for its device.
  ASSERT_TRUE(other.List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &results));
  EXPECT_EQ(results[0].error, 0);
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(NextFatal(*a), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  rig.stall->stalled = false;
}

// Nor does it hold another port's connect, init, list and disconnect, or a new client's welcome,
// while a client waits for its connect to the port and another's end waits to be told to it. A
// client that sends its requests at once has them answered in order.
TEST_F(ZslRequestPath, APortThatNeverAnswersHoldsNoOtherPortsConnectInitOrClose) {
  options.stalling = true;
  options.jtag = 2;
  Start();
  // One round of a new client of port 1: welcome and identification, then connect, init, a list
  // and disconnect sent at once (the connection index is the one its first connect gave).
  auto round = [&]() -> bool {
    Client other;
    if (!other.Open(rig.port) || other.Identify("other") != 0 || other.Connect(ZAN_PORT_JTAG, 1) != 0) return false;
    other.index = other.buf[3];
    uint8_t p[4 * ZAN_MAX_PACKET_SIZE];
    size_t n = zan_encode_connect({other.index, ZAN_PORT_JTAG, 1, 0, 0}, p, ZAN_MAX_PACKET_SIZE);
    zan_init_request init;
    init.connection = other.index;
    init.option = ZAN_DIO_HOT_ATTACH;
    for (int i = 0; i < 4; ++i) init.key[i] = kDeviceKey[i];
    n += zan_encode_init(init, p + n, ZAN_MAX_PACKET_SIZE);
    n += ListPacket(p + n, other.index, 9, 0, {ZAN_TRA_R, 0, 4, 0, nullptr, 0});
    n += zan_encode_disconnect(other.index, p + n, ZAN_MAX_PACKET_SIZE);
    if (!other.Send(p, n)) return false;
    const uint8_t order[] = {ZAN_PKTDSC_CONNECT_TO_DEVICE, ZAN_PKTDSC_INIT_DEVICE, ZAN_PKTDSC_LIST,
                             ZAN_PKTDSC_DISCONNECT_DEVICE};
    for (uint8_t type : order) {
      if (!other.Receive() || other.buf[2] != type) return false;
      if (type != ZAN_PKTDSC_LIST && zan_get_u32(other.buf + 4) != 0) return false;
    }
    return true;
  };
  uint64_t normal = 0;
  for (int i = 0; i < 5; ++i) {
    const auto t = std::chrono::steady_clock::now();
    ASSERT_TRUE(round());
    normal = std::max<uint64_t>(normal, static_cast<uint64_t>(SecondsSince(t) * 1000));
  }

  rig.stall->stalled = true;
  Client stuck;
  ASSERT_TRUE(stuck.Open(rig.port));
  ASSERT_EQ(stuck.Identify("stuck"), 0u);
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(stuck.Send(p, zan_encode_connect({stuck.index, ZAN_PORT_JTAG, 0, 0, 0}, p, sizeof p)));
  zan_close_socket(a->fd);  // an initialised user of port 0 leaves
  uint64_t longest = 0;
  int rounds = 0;
  while (SecondsSince(start) < 1.5) {
    const auto t = std::chrono::steady_clock::now();
    ASSERT_TRUE(round()) << "round " << rounds;
    longest = std::max<uint64_t>(longest, static_cast<uint64_t>(SecondsSince(t) * 1000));
    ++rounds;
  }
  // A round the stalled port held would last until its waits are over: at least one request
  // wait, as the rounds end half a second before the stall does. Shorter ones were not held, however
  // slow a loaded machine makes them.
  EXPECT_LT(longest, ZSL_REQUEST_WAIT_MS - 50) << "its normal: " << normal << " ms";
  // The stuck client's connect is answered when the port's waits are over.
  zan_connect_reply reply;
  ASSERT_TRUE(stuck.Receive() && zan_decode_connect_reply(stuck.buf, stuck.size, reply));
  EXPECT_EQ(reply.error, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_GE(SecondsSince(start), 4 * ZSL_REQUEST_WAIT_MS / 1000.0 - 0.1);
  rig.stall->stalled = false;
}

TEST_F(ZslRequestPath, QueueFullForTwoSecondsFailsTheSlotsClients) {
  options.stalling = true;
  options.queue = 2 * ZAN_MAX_PACKET_SIZE;  // two cells
  Start();
  rig.stall->stalled = true;
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  const auto start = std::chrono::steady_clock::now();
  for (uint8_t id = 1; id <= 3; ++id)
    ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, id, ZAN_LIST_CONTROL_REPORT_RESET, {ZAN_TRA_R, 0, 4, 0, nullptr, 0})));
  EXPECT_EQ(NextFatal(*a), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  EXPECT_GE(SecondsSince(start), 1.9);
  EXPECT_EQ(NextFatal(*b), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  rig.stall->stalled = false;
}

TEST_F(ZslRequestPath, AnInitWithAKeySinceSendsQueuedRequestsBack) {
  Start();
  {
    std::lock_guard<std::mutex> lock(rig.devices[0]->mutex);
    rig.devices[0]->id1 = 0x0A5A0CCC;  // b finds a new device: the key is invalid, b inits with its key
  }
  ASSERT_EQ(b->Connect(ZAN_PORT_JTAG, 0), 0u);
  ASSERT_EQ(Init(*b, ZAN_DIO_HOT_ATTACH, kDeviceKey), 0u);
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  ASSERT_TRUE(a->Send(p, ListPacket(p, a->index, 1, ZAN_LIST_CONTROL_REPORT_RESET, {ZAN_TRA_R, 0, 4, 0, nullptr, 0})));
  EXPECT_EQ(NextFatal(*a), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(a->buf[3], ZAN_FATAL_CONNECTION_BYTE);
  // b's own lists run.
  ASSERT_TRUE(b->Send(p, ListPacket(p, b->index, 2, ZAN_LIST_CONTROL_REPORT_RESET, {ZAN_TRA_R, 0, 4, 0, nullptr, 0})));
  ASSERT_TRUE(b->Receive());
  EXPECT_EQ(b->buf[2], ZAN_PKTDSC_LIST);
}

TEST_F(ZslRequestPath, PortFatalErrorReachesEveryClientOfThePort) {
  Start();
  MemoryDevice& d = *rig.devices[0];
  d.fatal(d.fatal_context, ZAN_ERR_DEVICE_ACCESS);
  const zan_error_word word = ZAN_ERR_FATAL | ZAN_ERR_SERVER_ECF | ZAN_ERR_DEVICE_ACCESS;
  EXPECT_EQ(NextFatal(*a), word);
  EXPECT_EQ(NextFatal(*b), word);
  // A list of the same packet runs as well as it can afterwards: the client connects again.
  EXPECT_EQ(a->Connect(ZAN_PORT_JTAG, 0), 0u);
}
