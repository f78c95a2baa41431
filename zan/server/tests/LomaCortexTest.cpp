// LOMA with the simulated Cortex-M board, end to end and through the device access client library
// only: krvsim plays the FT2232H probe with the JTAG-DP and the core, LOMA runs on loopback with
// the broker, and the test speaks to port type 3 with transaction lists as any client does. The
// control channel of krvsim checks what reached the target and injects the faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kPartId = 0x0601F083;  // the simulated part behind the JTAG-DP (placeholders.ini)

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
  return v;
}

class LomaCortex : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  zan_port* port = nullptr;
  zan_device_info info{};
  zan_error_word connectError = 0;

  std::vector<std::string> ExtraArgs() override { return {"--trace-file", folder_ + "/trace.txt"}; }

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    // A vector table in flash: initial SP 0x20001000, reset handler at 0x100 (Thumb).
    const std::string image = folder_ + "/vectors.bin";
    std::ofstream(image, std::ios::binary).write("\x00\x10\x00\x20\x01\x01\x00\x00", 8);
    ASSERT_EQ(Control("flash-load " + image), "ok");
    const zan_server_info server = Server();
    zan_error_word e = 0;
    port = api->open_port(nullptr, &server, apipeer::kZeroKey, &e);
    ASSERT_NE(port, nullptr);
    api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
    ASSERT_EQ(e, 0u);
    api->connect_to_device(port, 0, &info, &connectError);
  }
  void TearDown() override {
    zan_error_word e = 0;
    if (port) api->close_port(port, &e);
    LomaFixtureOn::TearDown();
  }

  zan_error_word Init(uint32_t option) {
    zan_error_word e = 0;
    api->init_device(port, apipeer::kZeroKey, option, &e);
    return e;
  }
  // One list of the given entries; the wait's error word.
  zan_error_word Exchange(std::vector<zan_transaction>& entries) {
    zan_list list;
    list.count = static_cast<uint8_t>(entries.size());
    list.entries = entries.data();
    zan_error_word e = 0;
    api->exchange_list(port, &list, &e);
    return e;
  }
  zan_transaction Entry(uint8_t op, uint32_t address, std::vector<uint8_t>& data) {
    zan_transaction t;
    t.operation = op;
    t.count = static_cast<uint16_t>(data.size());
    t.address = address;
    t.data = data.data();
    return t;
  }
  // A single read or write; `done` and the entry's error byte out.
  zan_error_word Access(uint8_t op, uint32_t address, std::vector<uint8_t>& data, uint16_t* done = nullptr) {
    std::vector<zan_transaction> t{Entry(op, address, data)};
    const zan_error_word e = Exchange(t);
    if (done) *done = t[0].done;
    return e;
  }
  uint64_t Counter(const std::string& name) { return std::stoull(StateField(Control("state"), name)); }
  std::vector<uint8_t> Peek(uint32_t address, uint32_t n) {
    const std::string answer = Control("peek " + std::to_string(address) + " " + std::to_string(n));
    std::vector<uint8_t> bytes;
    for (size_t i = 3; i + 2 <= answer.size() && bytes.size() < n; i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(answer.substr(i, 2), nullptr, 16)));
    return bytes;
  }
  std::string Trace() {
    std::ifstream f(folder_ + "/trace.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

}  // namespace

TEST_F(LomaCortex, ConnectsResetsWithHaltAndMovesRamInLists) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kPartId);  // the ID behind the ARM JTAG-DP's own
  EXPECT_EQ(zan_text(info.name), "Cortex-Family");
  EXPECT_EQ(info.id1, 0u);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);

  // Reset with halt: debug enabled and the reset requested while nSRST is held.
  ASSERT_EQ(Control("trace core,dap").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "core"), "halted");
  EXPECT_EQ(StateField(state, "pc"), "0x00000100");
  EXPECT_EQ(StateField(state, "nsrst"), "0");
  const std::string trace = Trace();
  const size_t held = trace.find("reset (nSRST)"), debug = trace.find("<- 0xA05F0003"),
               request = trace.find("<- 0x05FA0004"), released = trace.find("out of reset");
  ASSERT_NE(released, std::string::npos) << trace;
  EXPECT_LT(held, debug);
  EXPECT_LT(debug, request);
  EXPECT_LT(request, released);
  // DHCSR: halted, and the reset seen once (the read clears it).
  std::vector<uint8_t> word(4);
  ASSERT_EQ(Access(ZAN_TRA_R, kDhcsr, word), 0u);
  EXPECT_EQ(zan_get_u32(word.data()) & 0x02030003u, 0x02030003u);
  ASSERT_EQ(Access(ZAN_TRA_R, kDhcsr, word), 0u);
  EXPECT_EQ(zan_get_u32(word.data()) & 0x02030003u, 0x00030003u);

  // 64 KiB of RAM written and read back in lists of 4 KiB entries.
  std::vector<uint8_t> data = Pattern(0x10000, 3), back(0x10000);
  std::vector<zan_transaction> writes, reads;
  for (uint32_t off = 0; off < data.size(); off += 0x1000) {
    std::vector<uint8_t> dummy;
    zan_transaction w = Entry(ZAN_TRA_W, kRam + off, dummy), r = w;
    w.count = r.count = 0x1000;
    w.data = data.data() + off;
    r.operation = ZAN_TRA_R;
    r.data = back.data() + off;
    writes.push_back(w);
    reads.push_back(r);
  }
  ASSERT_EQ(Exchange(writes), 0u);
  for (const auto& t : writes) EXPECT_EQ(t.done, 0x1000);
  EXPECT_EQ(Peek(kRam, 0x10000), data);
  ASSERT_EQ(Exchange(reads), 0u);
  EXPECT_EQ(back, data);
}

TEST_F(LomaCortex, RefusedCountsSendNothingAndBlocksSplitAtTarBlocks) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  // A 6-byte read and a halfword at an odd address: refused before anything reaches the probe.
  const uint64_t tck = Counter("tck"), writes = Counter("usb_writes");
  for (auto [address, count] : {std::pair<uint32_t, size_t>{kRam, 6}, {kRam + 1, 2}}) {
    std::vector<uint8_t> b(count);
    uint16_t done = 9;
    EXPECT_EQ(Access(ZAN_TRA_R, address, b, &done), ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(done, 0);
  }
  EXPECT_EQ(Counter("tck"), tck);
  EXPECT_EQ(Counter("usb_writes"), writes);

  // 1024 bytes at 0x20000200 go as two parts (two round trips), at 0x20000000 as one.
  const std::vector<uint8_t> data = Pattern(0x800, 9);
  std::vector<uint8_t> w = data;
  ASSERT_EQ(Access(ZAN_TRA_W, kRam, w), 0u);
  for (auto [address, trips] : {std::pair<uint32_t, uint64_t>{kRam + 0x200, 2}, {kRam, 1}}) {
    std::vector<uint8_t> b(1024);
    const uint64_t before = Counter("round_trips");
    uint16_t done = 0;
    ASSERT_EQ(Access(ZAN_TRA_R, address, b, &done), 0u);
    EXPECT_EQ(done, 1024);
    EXPECT_EQ(Counter("round_trips") - before, trips) << std::hex << address;
    EXPECT_EQ(b, std::vector<uint8_t>(data.begin() + (address - kRam), data.begin() + (address - kRam) + 1024));
  }

  // 3000 bytes in one entry: the client library sends 1024 + 1024 + 952.
  std::vector<uint8_t> big = Pattern(3000, 77);
  uint16_t done = 0;
  ASSERT_EQ(Access(ZAN_TRA_W, kRam + 0x1100, big, &done), 0u);
  EXPECT_EQ(done, 3000);
  EXPECT_EQ(Peek(kRam + 0x1100, 3000), big);
}

TEST_F(LomaCortex, BusFaultsWaitsAndASilentDebugPortInReset) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  std::vector<uint8_t> b(64);
  uint16_t done = 9;

  // A bus fault: DEVICE_DATA, nothing counted, and the sticky flag cleared again.
  ASSERT_EQ(Control("fault bus-fault 0x20000100 0x10"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, kRam + 0xE0, b, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(std::stoul(StateField(Control("state"), "ctrlstat"), nullptr, 16) & ~0x40ul, 0xF0000000ul);
  EXPECT_EQ(Access(ZAN_TRA_W, kRam + 0xE0, b, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(Access(ZAN_TRA_R, kRam + 0x200, b, &done), 0u);
  EXPECT_EQ(done, 64);

  // A WAIT acknowledge: the transfer is dropped and the recovery runs in a batch of its own.
  ASSERT_EQ(Control("trace dap").rfind("ok", 0), 0u);
  ASSERT_EQ(Control("fault dap-wait 1"), "ok");
  std::vector<uint8_t> word(4);
  const uint64_t trips = Counter("round_trips");
  EXPECT_EQ(Access(ZAN_TRA_R, kRam, word, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(Counter("round_trips") - trips, 2u);
  EXPECT_NE(Trace().find("ack WAIT (injected)"), std::string::npos);
  ASSERT_EQ(Access(ZAN_TRA_R, kRam, word, &done), 0u);
  EXPECT_EQ(done, 4);

  // DHCSR failing 25 times in a row answers DEVICE_DATA each time; the 26th read works.
  ASSERT_EQ(Control("fault bus-fault 0xE000EDF0 4 25"), "ok");
  for (int i = 0; i < 25; ++i) ASSERT_EQ(Access(ZAN_TRA_R, kDhcsr, word), ZAN_ERR_DEVICE_DATA) << i;
  ASSERT_EQ(Access(ZAN_TRA_R, kDhcsr, word), 0u);
  EXPECT_EQ(zan_get_u32(word.data()) & 0x00030003u, 0x00030003u);

  // A debug port that does not answer while nSRST is held: the reset is retried after release
  // and debugging is enabled on the running core.
  ASSERT_EQ(Control("fault no-dap-in-reset on"), "ok");
  EXPECT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "core"), "running");
  EXPECT_EQ(StateField(state, "nsrst"), "0");
  EXPECT_EQ(std::stoul(StateField(state, "dhcsr"), nullptr, 16) & 1ul, 1ul);
}
