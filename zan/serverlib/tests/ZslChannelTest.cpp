// Message channels of the server library on its DummyDevice, driven by a raw client whose
// channel packets are written byte by byte: the echo, credits, bursts, refusals, and what a
// closing connection or the last user's leaving does to channels and the channel thread.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "zan/probe/JouPlaceholders.h"
#include "zan/serverlib/tests/ZslTestRig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zsltest::Client;

constexpr uint8_t kMailboxMap = 1;
constexpr uint32_t kToDevice = 0;
constexpr uint32_t kFromDevice = 128;

// A client identified, connected to the DummyDevice and holding its key.
std::unique_ptr<Client> OnDummy(uint16_t port, const char* name = "chan") {
  auto c = std::make_unique<Client>();
  if (!c->Open(port) || c->Identify(name) != 0) return nullptr;
  if (c->Connect(ZAN_PORT_DUMMY_DEVICE, 0) != 0) return nullptr;
  c->index = c->buf[3];
  if (zsltest::Init(*c, ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY) != 0) return nullptr;
  return c;
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes InstallPacket(uint8_t index, uint8_t number, uint8_t kind, uint8_t map, uint16_t size, uint32_t address) {
  Bytes p = {20, 0, 0x51, index, number, 0, 0, 0, kind, map, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8)};
  Put32(p, address);
  Put32(p, 0);
  return p;
}

Bytes SendPacket(uint8_t index, const Bytes& message) {
  const size_t n = message.size() + 4;
  Bytes p = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0x52, index};
  p.insert(p.end(), message.begin(), message.end());
  return p;
}

bool Send(Client& c, const Bytes& p) { return c.Send(p.data(), p.size()); }
bool Install(Client& c, uint8_t number, uint8_t kind, uint16_t size = 124, uint32_t address = 0, uint8_t map = kMailboxMap) {
  return Send(c, InstallPacket(c.index, number, kind, map, size, address));
}
bool Flush(Client& c) { return Send(c, {4, 0, 0x53, c.index}); }
bool Credits(Client& c, uint8_t n) { return Send(c, {8, 0, 0x54, c.index, n, 0, 0, 0}); }
bool Close(Client& c) { return Send(c, {4, 0, 0x56, c.index}); }

// The next packet, whole.
Bytes Next(Client& c) {
  if (!c.Receive()) return {};
  return Bytes(c.buf, c.buf + c.size);
}
Bytes Ack(const Client& c, uint8_t request, uint8_t code = 0) { return {8, 0, 0xD0, c.index, request, code, 0, 0}; }
Bytes Refusal(const Client& c, uint8_t request, uint8_t code, uint8_t flags = 0x10) {
  return {8, 0, 0xDF, c.index, request, code, flags, 0};
}
Bytes Received(const Client& c, const Bytes& message) {
  const size_t n = message.size() + 4;
  Bytes p = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0xD4, c.index};
  p.insert(p.end(), message.begin(), message.end());
  return p;
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i);
  return b;
}

// Device memory through a list read; empty when the read fails.
Bytes Memory(Client& c, uint8_t map, uint32_t address, uint16_t n) {
  Bytes out;
  uint16_t done = 0;
  if (c.One(ZAN_TRA_R, map, address, n, nullptr, &done, &out) != 0) return {};
  return out;
}
bool WriteMemory(Client& c, uint8_t map, uint32_t address, const Bytes& data) {
  return c.One(ZAN_TRA_W, map, address, static_cast<uint16_t>(data.size()), data.data()) == 0;
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class ZslChannels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.broker.Start());
    ASSERT_TRUE(rig.Start({.jtag = 1}));
    host = OnDummy(rig.port, "host side");
    device = OnDummy(rig.port, "device side");
    ASSERT_TRUE(host && device);
  }
  // The echo pair: channel 0 (kind 1) into the device, channel 1 (kind 0) back from it.
  void InstallEcho(uint16_t to_size = 124) {
    ASSERT_TRUE(Install(*host, 0, ZAN_CHANNEL_TO_DEVICE, to_size, kToDevice));
    ASSERT_EQ(Next(*host), Ack(*host, 0x51));
    ASSERT_TRUE(Install(*device, 1, ZAN_CHANNEL_FROM_DEVICE, 124, kFromDevice));
    ASSERT_EQ(Next(*device), Ack(*device, 0x51));
  }

  zsltest::Rig rig;
  std::unique_ptr<Client> host, device;
};

TEST_F(ZslChannels, EchoThroughTheDummyDeviceAndTheInstallRecord) {
  InstallEcho();
  // A kind-1 install leaves an empty mailbox with the install record behind its header.
  Bytes record = {'L', 0xA1, 0, 0};
  Put32(record, JOU_CHANNEL_INSTALL_MARKER);
  record.push_back(ZAN_PORT_DUMMY_DEVICE);
  record.resize(16, 0);
  EXPECT_EQ(Memory(*host, kMailboxMap, kToDevice, 16), record);

  ASSERT_TRUE(Credits(*device, 3));
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(Send(*host, SendPacket(host->index, hello)));
  EXPECT_EQ(Next(*device), Received(*device, hello));
  // The host's mailbox: taken by the device.
  EXPECT_EQ(Memory(*host, kMailboxMap, kToDevice, 4), Bytes({'L', 0xB0, 5, 0}));
  // An empty message travels as well; a flush is acknowledged.
  ASSERT_TRUE(Send(*host, SendPacket(host->index, {})));
  EXPECT_EQ(Next(*device), Received(*device, {}));
  ASSERT_TRUE(Flush(*host));
  EXPECT_EQ(Next(*host), Ack(*host, 0x53));
  ASSERT_TRUE(Close(*host));
  EXPECT_EQ(Next(*host), Bytes({4, 0, 0xD6, host->index}));
  // Closed: the number is free again.
  ASSERT_TRUE(Install(*host, 0, ZAN_CHANNEL_TO_DEVICE));
  EXPECT_EQ(Next(*host), Ack(*host, 0x51));
}

TEST_F(ZslChannels, TheDeviceCutsLongMessagesTo124Bytes) {
  // The host's mailbox spans the whole map: 150 bytes fit, the device echoes 124 of them.
  InstallEcho(252);
  const Bytes message = Pattern(150, 3);
  ASSERT_TRUE(Send(*host, SendPacket(host->index, message)));
  // The send reached into the device's mailbox; its echo rewrote it afterwards.
  ASSERT_TRUE(krvtest::WaitFor([&] { return Memory(*device, kMailboxMap, kFromDevice, 4) == Bytes({'L', 0xA0, 124, 0}); }));
  ASSERT_TRUE(Credits(*device, 1));
  EXPECT_EQ(Next(*device), Received(*device, Bytes(message.begin(), message.begin() + 124)));
}

TEST_F(ZslChannels, TwoSendsInOneBurstBothComeBack) {
  InstallEcho();
  ASSERT_TRUE(Credits(*device, 2));
  const Bytes first = Pattern(40, 1), second = Pattern(12, 99);
  Bytes burst = SendPacket(host->index, first);
  const Bytes more = SendPacket(host->index, second);
  burst.insert(burst.end(), more.begin(), more.end());
  ASSERT_TRUE(Send(*host, burst));
  // Had the second overwritten the first before the device took it, only the second came back.
  EXPECT_EQ(Next(*device), Received(*device, first));
  EXPECT_EQ(Next(*device), Received(*device, second));
}

// An echo waits in the device's mailbox until the other side asks for it: passes meanwhile
// (flushes, a second send) neither empty that mailbox nor overwrite the echo.
TEST_F(ZslChannels, AnEchoWaitsUntilItIsTaken) {
  InstallEcho();
  const Bytes first = Pattern(20, 5), second = Pattern(8, 50);
  ASSERT_TRUE(Send(*host, SendPacket(host->index, first)));
  ASSERT_TRUE(krvtest::WaitFor([&] { return Memory(*device, kMailboxMap, kFromDevice, 4) == Bytes({'L', 0xA0, 20, 0}); }));
  ASSERT_TRUE(Flush(*host));
  EXPECT_EQ(Next(*host), Ack(*host, 0x53));
  ASSERT_TRUE(Send(*host, SendPacket(host->index, second)));
  ASSERT_TRUE(Flush(*host));
  EXPECT_EQ(Next(*host), Ack(*host, 0x53));
  ASSERT_TRUE(Credits(*device, 2));
  EXPECT_EQ(Next(*device), Received(*device, first));
  EXPECT_EQ(Next(*device), Received(*device, second));
}

// The device side of a mailbox in plain memory (map 0), played by list writes: the DummyDevice
// leaves it alone.
constexpr uint32_t kPlayed = 0x300;

// Plays the device: a message in the mailbox at kPlayed. Messages delivered meanwhile are
// collected; a list reply may come before or after them.
bool Play(Client& c, const Bytes& message, std::vector<Bytes>& received) {
  Bytes mailbox = {'L', 0xA0, static_cast<uint8_t>(message.size()), 0};
  mailbox.insert(mailbox.end(), message.begin(), message.end());
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  zan_list_builder b(p, sizeof p, {c.index, ++c.list_id, 0, 0, 0});
  if (!b.Add({ZAN_TRA_W, 0, static_cast<uint16_t>(mailbox.size()), kPlayed, mailbox.data(), 0})) return false;
  if (!c.Send(p, b.Finish())) return false;
  for (Bytes next = Next(c); !next.empty(); next = Next(c)) {
    if (next[2] == ZAN_PKTDSC_LIST) return next[4] == 0;
    if (next[2] != ZAN_PKTDSC_CHANNEL_RECEIVE_MSG) return false;
    received.push_back(next);
  }
  return false;
}

// A flush and its answer; messages that come first are collected.
bool Flushed(Client& c, std::vector<Bytes>& received) {
  if (!Flush(c)) return false;
  for (Bytes next = Next(c); !next.empty(); next = Next(c)) {
    if (next == Ack(c, 0x53)) return true;
    if (next[2] != ZAN_PKTDSC_CHANNEL_RECEIVE_MSG) return false;
    received.push_back(next);
  }
  return false;
}

TEST_F(ZslChannels, CreditsStopAt255) {
  ASSERT_TRUE(WriteMemory(*device, 0, kPlayed, {'L', 0xA1, 0, 0}));
  ASSERT_TRUE(Install(*device, 5, ZAN_CHANNEL_FROM_DEVICE, 124, kPlayed, 0));
  ASSERT_EQ(Next(*device), Ack(*device, 0x51));
  ASSERT_TRUE(Credits(*device, 100));
  ASSERT_TRUE(Credits(*device, 200));
  std::vector<Bytes> received, expected;
  // A flush makes a pass that polls the mailbox; the device plays the next message once the
  // host took the one before.
  for (int i = 0; i < 256; ++i) {
    const Bytes message = {static_cast<uint8_t>(i), 1, 2, 3};
    ASSERT_TRUE(Play(*device, message, received)) << i;
    ASSERT_TRUE(Flushed(*device, received)) << i;
    if (i == 255) break;
    expected.push_back(Received(*device, message));
    while (received.size() < expected.size()) received.push_back(Next(*device));
  }
  // The last one stays: a list after the flush ends a pass's requests, so the flush behind it
  // is answered after every poll that could have taken the message.
  ASSERT_TRUE(Play(*device, {255, 1, 2, 3}, received));
  ASSERT_TRUE(Flushed(*device, received));
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  ASSERT_TRUE(Credits(*device, 1));  // its pass polls the mailbox
  EXPECT_EQ(Next(*device), Received(*device, {255, 1, 2, 3}));
  EXPECT_EQ(Memory(*device, 0, kPlayed, 4), Bytes({'L', 0xB1, 4, 0}));
}

TEST_F(ZslChannels, RefusedRequestsTouchNothing) {
  // A message longer than its mailbox: refused, nothing written, the channel gone. The
  // mailbox lies in map 0 so that the bytes behind it can be checked.
  ASSERT_TRUE(WriteMemory(*host, 0, 0x100, Pattern(64, 0x40)));
  ASSERT_TRUE(Install(*host, 2, ZAN_CHANNEL_TO_DEVICE, 32, 0x100, 0));
  ASSERT_EQ(Next(*host), Ack(*host, 0x51));
  const Bytes before = Memory(*host, 0, 0x100, 64);
  ASSERT_TRUE(Send(*host, SendPacket(host->index, Pattern(33, 1))));
  EXPECT_EQ(Next(*host), Refusal(*host, 0x52, 0x01));
  EXPECT_EQ(Memory(*host, 0, 0x100, 64), before);
  ASSERT_TRUE(Install(*host, 2, ZAN_CHANNEL_TO_DEVICE, 32, 0x100, 0));
  EXPECT_EQ(Next(*host), Ack(*host, 0x51));  // gone: the number installs again
  ASSERT_TRUE(Close(*host));
  ASSERT_EQ(Next(*host), Bytes({4, 0, 0xD6, host->index}));

  // Installs that are refused, each with nothing written at the mailbox.
  ASSERT_TRUE(WriteMemory(*host, 0, 0x200, Pattern(64, 0x80)));
  const Bytes area = Memory(*host, 0, 0x200, 64);
  struct Case {
    uint8_t number, kind;
    uint16_t size;
    uint8_t code;
  } cases[] = {
      {3, 2, 32, 0x88},                        // no such kind
      {3, ZAN_CHANNEL_TO_DEVICE, 1085, 0x01},  // larger than one packet carries
      {3, ZAN_CHANNEL_TO_DEVICE, 8, 0x01},     // too small for the install record
      {3, ZAN_CHANNEL_TO_DEVICE, 0, 0x01},
      {16, ZAN_CHANNEL_TO_DEVICE, 32, 0x01},   // no such channel number
      {3, ZAN_CHANNEL_FROM_DEVICE, 32, 0x01},  // no mailbox header there
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(Install(*host, k.number, k.kind, k.size, 0x200, 0));
    EXPECT_EQ(Next(*host), Refusal(*host, 0x51, k.code)) << int(k.kind) << " " << k.size;
    EXPECT_EQ(Memory(*host, 0, 0x200, 64), area);
  }
  // A mailbox in a range another connection reserved.
  std::vector<zan_wire_result> results;
  ASSERT_TRUE(device->List({{ZAN_TRA_RW, 0, 16, 0x210, nullptr, 0}}, &results, ZAN_LC_RESERVE_ADDR_RANGE));
  ASSERT_TRUE(Install(*host, 3, ZAN_CHANNEL_TO_DEVICE, 32, 0x200, 0));
  EXPECT_EQ(Next(*host), Refusal(*host, 0x51, 0x90));
  EXPECT_EQ(Memory(*device, 0, 0x200, 64), area);
}

TEST_F(ZslChannels, AMessageLongerThanTheMailboxEndsTheChannel) {
  ASSERT_TRUE(WriteMemory(*device, 0, kPlayed, {'L', 0xA1, 0, 0}));
  ASSERT_TRUE(Install(*device, 4, ZAN_CHANNEL_FROM_DEVICE, 32, kPlayed, 0));
  ASSERT_EQ(Next(*device), Ack(*device, 0x51));
  ASSERT_TRUE(WriteMemory(*device, 0, kPlayed, {'L', 0xA0, 40, 0}));
  ASSERT_TRUE(Credits(*device, 1));
  EXPECT_EQ(Next(*device), Refusal(*device, 0x54, 0x01));
  ASSERT_TRUE(Install(*device, 4, ZAN_CHANNEL_FROM_DEVICE, 124, kPlayed, 0));
  EXPECT_EQ(Next(*device), Ack(*device, 0x51));
}

TEST_F(ZslChannels, ASecondInstallLeavesTheFirstAsItWas) {
  InstallEcho();
  // The same number from another connection, and a second channel for the same connection.
  auto third = OnDummy(rig.port, "third");
  ASSERT_TRUE(third);
  ASSERT_TRUE(Install(*third, 1, ZAN_CHANNEL_FROM_DEVICE, 124, kFromDevice));
  EXPECT_EQ(Next(*third), Ack(*third, 0x51, 4));
  ASSERT_TRUE(Install(*device, 7, ZAN_CHANNEL_FROM_DEVICE, 124, kFromDevice));
  EXPECT_EQ(Next(*device), Ack(*device, 0x51, 4));
  ASSERT_TRUE(Credits(*device, 1));
  ASSERT_TRUE(Send(*host, SendPacket(host->index, {1, 2, 3})));
  EXPECT_EQ(Next(*device), Received(*device, {1, 2, 3}));
}

TEST_F(ZslChannels, ChannelsOffMakesRequestsGoUnanswered) {
  InstallEcho();
  ASSERT_TRUE(WriteMemory(*host, ZAN_MAP_ACCESS_HW, 1024, {1, 0, 0, 0}));
  // The flush gets no answer: the list reply behind it comes first.
  ASSERT_TRUE(Flush(*host));
  uint16_t done = 0;
  EXPECT_EQ(host->One(ZAN_TRA_R, 0, 0, 4, nullptr, &done), 0u);
  ASSERT_TRUE(Install(*host, 9, ZAN_CHANNEL_TO_DEVICE));
  EXPECT_EQ(host->One(ZAN_TRA_R, 0, 0, 4, nullptr, &done), 0u);
  // Channels on again: the installation made before is still there.
  ASSERT_TRUE(WriteMemory(*host, ZAN_MAP_ACCESS_HW, 1024, {0, 0, 0, 0}));
  ASSERT_TRUE(Install(*host, 9, ZAN_CHANNEL_TO_DEVICE));
  EXPECT_EQ(Next(*host), Ack(*host, 0x51, 4));
}

TEST_F(ZslChannels, ConnectionsAndTheChannelThreadEnd) {
  const int before = ThreadCount();
  InstallEcho();
  EXPECT_EQ(ThreadCount(), before + 1);
  // A closing connection loses its channel: its number installs again for another.
  host.reset();
  auto next = OnDummy(rig.port, "next");
  ASSERT_TRUE(next);
  ASSERT_TRUE(krvtest::WaitFor([&] {
    if (!Install(*next, 0, ZAN_CHANNEL_TO_DEVICE)) return false;
    const Bytes reply = Next(*next);
    if (reply == Ack(*next, 0x51)) return true;
    if (reply == Ack(*next, 0x51, 4)) return false;
    ADD_FAILURE() << "unexpected reply";
    return true;
  }));
  // The last user leaves: the thread ends; a new channel request starts it again.
  ASSERT_EQ(next->Disconnect(), 0u);
  ASSERT_EQ(device->Disconnect(), 0u);
  EXPECT_TRUE(krvtest::WaitFor([&] { return ThreadCount() == before; }));
  auto again = OnDummy(rig.port, "again");
  ASSERT_TRUE(again);
  ASSERT_TRUE(Install(*again, 0, ZAN_CHANNEL_TO_DEVICE));
  EXPECT_EQ(Next(*again), Ack(*again, 0x51));  // the last user took every channel along
  EXPECT_EQ(ThreadCount(), before + 1);
}

TEST(ZslChannelsWithoutChannels, RequestsToAPortWithoutChannelsGoUnanswered) {
  zsltest::Rig rig;
  ASSERT_TRUE(rig.broker.Start());
  ASSERT_TRUE(rig.Start({.jtag = 1, .no_dummy = true}));
  auto c = zsltest::Connected(rig.port);
  ASSERT_TRUE(c);
  for (const Bytes& p : {InstallPacket(c->index, 0, 1, 0, 32, 0), SendPacket(c->index, {1, 2, 3, 4}),
                         Bytes{4, 0, 0x53, c->index}, Bytes{8, 0, 0x54, c->index, 1, 0, 0, 0},
                         Bytes{4, 0, 0x56, c->index}})
    ASSERT_TRUE(Send(*c, p));
  uint16_t done = 0;
  EXPECT_EQ(c->One(ZAN_TRA_R, 0, 0, 4, nullptr, &done), 0u);  // the first answer is the list's
}

}  // namespace
