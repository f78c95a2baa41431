// The USB box server's process with two of krvsim's boxes, one of whose firmware hangs: a peer
// that connects to, initialises and leaves the hung box waits for it (about 2 s a request), and a
// client of the other box keeps its normal turnaround for every step meanwhile: opening the port,
// connect, init, a list and closing the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/boxserver/BoxServer.h"
#include "zan/common/ZanSocket.h"
#include "zan/include/ZanPackets.h"

namespace {

using Clock = std::chrono::steady_clock;

uint64_t MsSince(Clock::time_point t) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A peer of the hung box's slot on a raw connection (its own socket, so that nothing it waits for
// is shared with the good client's library): each request waits for its reply.
class StuckPeer {
 public:
  explicit StuckPeer(uint16_t port) : port_(port) {}
  ~StuckPeer() { zan_close_socket(fd_); }

  bool Open() {
    zan_close_socket(fd_);
    fd_ = zan_connect_tcp("127.0.0.1", port_);
    if (fd_ < 0) return false;
    zan_set_receive_timeout(fd_, 10000);
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    zan_error_word e = 0;
    if (!zan_receive_packet(fd_, buf, e)) return false;  // the welcome
    zan_client_id_request id;
    zan_set_text(id.client.name, "stuck peer");
    return Exchange(buf, zan_encode_client_id(id, buf, sizeof buf)) && zan_get_u32(buf + 4) == 0;
  }
  // Connects to slot 0 (instance 0 of the USB ports); the reply's error word.
  bool Connect(zan_error_word* error) {
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    if (!Exchange(buf, zan_encode_connect({0, ZAN_PORT_USB, 0, 0, 0}, buf, sizeof buf))) return false;
    index_ = buf[3];
    *error = zan_get_u32(buf + 4);
    return true;
  }
  bool Init(zan_error_word* error) {
    zan_init_request init;
    init.connection = index_;
    init.option = ZAN_DIO_HOT_ATTACH;
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    if (!Exchange(buf, zan_encode_init(init, buf, sizeof buf))) return false;
    *error = zan_get_u32(buf + 4);
    return true;
  }
  void Close() { zan_close_socket(fd_); }

 private:
  bool Exchange(uint8_t* buf, size_t n) {
    zan_error_word e = 0;
    return zan_send_all(fd_, buf, n) && zan_receive_packet(fd_, buf, e);
  }
  uint16_t port_;
  int fd_ = -1;
  uint8_t index_ = ZAN_NO_CONNECTION_INDEX;
};

// The good client's steps, each timed.
enum Step { kOpen, kConnect, kInit, kList, kClose, kSteps };
const char* const kStepNames[kSteps] = {"open the port", "connect", "init", "list", "close the port"};
// Each step's times over rounds, in milliseconds.
struct Times {
  std::array<std::vector<uint64_t>, kSteps> took;
  void Add(Step step, uint64_t ms) { took[step].push_back(ms); }
  uint64_t Longest(int step) const {
    return took[step].empty() ? 0 : *std::max_element(took[step].begin(), took[step].end());
  }
  uint64_t Median(int step) const {
    std::vector<uint64_t> sorted = took[step];
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

class StuckBox : public sim::test::SimBoard {
 protected:
  std::string Extra() override {
    return "[box]\nuid=0x5A000001\ntarget=memory\n[box.2]\nuid=0x5A000002\ntarget=memory\nplugged=off\n";
  }
  std::string Log() const { return ReadAll(rig_.server->work / ZAN_BOX_TEXTS_USB_BOX.logFile); }

  // One round of the good client on slot 1; false when a step failed. Each step's time goes to
  // `times`.
  bool Round(const zan_server_info& server, Times& times) {
    const zan_api_table* api = rig_.api;
    const uint32_t zero[4] = {};
    zan_error_word e = 0;
    auto timed = [&](Step step, auto&& run) {
      const auto t = Clock::now();
      run();
      times.Add(step, MsSince(t));
      if (e != 0) failure_ = std::string(kStepNames[step]) + " answered " + std::to_string(e);
      return e == 0;
    };
    zan_port* port = nullptr;
    if (!timed(kOpen, [&] { port = api->open_port(nullptr, &server, zero, &e); }) || port == nullptr) return false;
    api->map_port(port, 0, ZAN_PORT_USB, 1, &e);
    zan_device_info info;
    uint8_t data[64] = {};
    zan_transaction t;
    t.operation = ZAN_TRA_R;
    t.map = 0;
    t.count = sizeof data;
    t.address = 0x100;
    t.data = data;
    zan_list list;
    list.count = 1;
    list.entries = &t;
    const bool ok = e == 0 && timed(kConnect, [&] { api->connect_to_device(port, 0, &info, &e); }) &&
                    timed(kInit, [&] { api->init_device(port, zero, ZAN_DIO_HOT_ATTACH, &e); }) &&
                    timed(kList, [&] { api->exchange_list(port, &list, &e); });
    zan_error_word closing = 0;
    const auto t0 = Clock::now();
    api->close_port(port, &closing);
    times.Add(kClose, MsSince(t0));
    if (ok && closing != 0) failure_ = "close answered " + std::to_string(closing);
    return ok && closing == 0;
  }

  krvtest::ProcessRig rig_;
  std::string failure_;  // the step of a round that failed, and its error word
};

TEST_F(StuckBox, AHungBoxHoldsNoOtherClientsConnectInitListOrClose) {
  ASSERT_NE(rig_.LoadClient("stuck box test"), nullptr) << rig_.error;
  ASSERT_TRUE(rig_.StartServer("zan_server_usb11_jtag_over_usb_box", "ZAN_USB_MAX_DEVICES 2\n")) << rig_.error;
  // Box 1 takes slot 0, box 2 slot 1.
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000001) attached") != std::string::npos; }))
      << Log();
  ASSERT_EQ(Control("box-plug 0x5A000002"), "ok");
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000002) attached") != std::string::npos; }))
      << Log();
  zan_server_list servers;
  zan_error_word e = 0;
  rig_.api->get_zan_servers("localhost", &servers, &e);
  ASSERT_EQ(servers.count, 1u);
  const zan_server_info server = servers.servers[0];
  const uint16_t port = static_cast<uint16_t>(std::atoi(zan_text(server.port).c_str()));

  // Slot 1 serves once the box's pipes are bound; then the good client's normal: each step over
  // twenty rounds.
  Times first;
  ASSERT_TRUE(krvtest::WaitFor([&] { return Round(server, first); })) << failure_;
  Times normal;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(Round(server, normal)) << "round " << i << ": " << failure_;

  // The peer connects while its box still answers; then the box hangs.
  StuckPeer peer(port);
  ASSERT_TRUE(peer.Open());
  zan_error_word peerError = 0;
  ASSERT_TRUE(peer.Connect(&peerError));
  ASSERT_EQ(peerError, 0u);
  ASSERT_EQ(Control("box-stuck 0x5A000001 on"), "ok");

  // The peer's init waits for the hung box; then it leaves and comes again and again, each
  // connect and each end of its connection waiting for the box as well.
  std::atomic<bool> stop{false};
  std::atomic<int> stalled{0};  // the peer's requests that waited for the hung box
  std::atomic<bool> peerFailed{false};
  std::thread stuck([&] {
    auto stalls = [&](auto&& request) {
      const auto t = Clock::now();
      zan_error_word error = 0;
      if (!request(&error)) return peerFailed = true, false;
      if (MsSince(t) >= 1500 && (error & ZAN_ERR_DEVICE_ACCESS)) ++stalled;
      return true;
    };
    if (!stalls([&](zan_error_word* error) { return peer.Init(error); })) return;
    while (!stop) {
      peer.Close();
      if (!peer.Open()) return void(peerFailed = true);
      if (!stalls([&](zan_error_word* error) { return peer.Connect(error); })) return;
    }
  });

  // Meanwhile the good client keeps its normal turnaround: each step's median within four times
  // its normal median (and 20 ms for a loaded machine), its longest within four times the normal
  // longest (at least 400 ms: another peer's churn on a loaded machine) and never half the hung
  // box's 2 s. A server that lets the hung box hold its loop makes nearly every step wait.
  Times during;
  const auto start = Clock::now();
  bool failed = false;
  int rounds = 0;
  while (MsSince(start) < 10000 && !failed) {
    failed = !Round(server, during);
    ++rounds;
  }
  stop = true;
  stuck.join();
  EXPECT_FALSE(failed) << "round " << rounds << ": " << failure_;
  EXPECT_FALSE(peerFailed);
  EXPECT_GE(stalled.load(), 2) << "the peer did not wait for the hung box";
  for (int step = 0; step < kSteps; ++step) {
    EXPECT_LE(during.Median(step), 4 * normal.Median(step) + 20)
        << kStepNames[step] << ": the good client's median turnaround (its normal " << normal.Median(step) << " ms)";
    const uint64_t allowed = std::min<uint64_t>(1000, std::max<uint64_t>(4 * normal.Longest(step), 400));
    EXPECT_LE(during.Longest(step), allowed) << kStepNames[step] << ": the good client waited for the hung box (its "
                                             << "normal longest " << normal.Longest(step) << " ms)";
    RecordProperty(std::string("median_ms_") + std::to_string(step), static_cast<int>(during.Median(step)));
    RecordProperty(std::string("longest_ms_") + std::to_string(step), static_cast<int>(during.Longest(step)));
  }
}

}  // namespace
