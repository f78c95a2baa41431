// The USB box server's process and krvsim's boxes: arrivals and removals come from the USB
// bridge's events (no device list is asked while nothing changes), and a request to a slot
// without a box is refused with DEVICE_DATA at once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/boxserver/BoxServer.h"

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Whether the trace shows the box opened and its configuration chosen, as the server's attach of
// a box to a slot does (a look at its identifier opens and closes it without a configuration).
bool OpenedForUse(const std::string& trace, const std::string& path) {
  const std::string open = "OPEN " + path + " -> handle ";
  for (size_t at = trace.find(open); at != std::string::npos; at = trace.find(open, at + 1)) {
    const size_t from = at + open.size();
    const std::string handle = trace.substr(from, trace.find_first_not_of("0123456789", from) - from);
    if (!handle.empty() && trace.find("handle " + handle + ": configuration ", at) != std::string::npos) return true;
  }
  return false;
}

class BoxServerEvents : public sim::test::SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\n[box.2]\nuid=0x5A000002\nplugged=off\n"; }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "usb"});
    return args;
  }
  std::string Log() const { return ReadAll(rig_.server->work / ZAN_BOX_TEXTS_USB_BOX.logFile); }
  size_t Lists() const { return Occurrences(Trace(), ": LIST -> "); }
  krvtest::ProcessRig rig_;
};

TEST_F(BoxServerEvents, BoxesAreSeenThroughEventsAndAnEmptySlotRefusesAtOnce) {
  ASSERT_NE(rig_.LoadClient("box events test"), nullptr) << rig_.error;
  ASSERT_TRUE(rig_.StartServer("zan_server_usb11_jtag_over_usb_box", "ZAN_USB_MAX_DEVICES 2\n")) << rig_.error;
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000001) attached") != std::string::npos; }))
      << Log();

  // Slot 1 has no box: the connect is refused with DEVICE_DATA, not after the library's waits.
  zan_server_list servers;
  zan_error_word e = 0;
  rig_.api->get_zan_servers("localhost", &servers, &e);
  ASSERT_EQ(servers.count, 1u);
  const uint32_t zero[4] = {};
  zan_port* port = rig_.api->open_port(nullptr, &servers.servers[0], zero, &e);
  ASSERT_NE(port, nullptr);
  rig_.api->map_port(port, 0, ZAN_PORT_USB, 1, &e);
  ASSERT_EQ(e, 0u);
  zan_device_info info;
  const auto start = std::chrono::steady_clock::now();
  rig_.api->connect_to_device(port, 0, &info, &e);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_NE(e & ZAN_ERR_DEVICE_DATA, 0u) << std::hex << e;
  EXPECT_EQ(e & ZAN_ERR_DEVICE_ACCESS, 0u) << std::hex << e;
  zan_error_word ignored = 0;
  rig_.api->close_port(port, &ignored);

  // While nothing changes, the server does not ask for the device list: over ten times the
  // 100 ms in which a plug is to be seen, where a server that found boxes by comparing lists
  // would have asked at least ten times.
  const size_t before = Lists();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(Lists(), before) << Trace();

  // A box plugged is seen from the bridge's event: the server asks for the list only after the
  // event (each registration for the box's classes learns the arriving device's class, and the
  // attach looks for the box's slot).
  const auto plugged = std::chrono::steady_clock::now();
  ASSERT_EQ(Control("box-plug 0x5A000002"), "ok");
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("(unique ID 0x5A000002) attached") != std::string::npos; }))
      << Log();
  const auto seen = std::chrono::steady_clock::now() - plugged;
  const std::string trace = Trace();
  const size_t arrived = trace.find("event: box 5A000002 arrived");
  ASSERT_NE(arrived, std::string::npos) << trace;
  EXPECT_EQ(Occurrences(trace.substr(0, arrived), ": LIST -> "), before) << trace;
  // The arrival's last list is the slot search that follows its attach in the log: the box is
  // unplugged once it was opened for use, so that list cannot come after the removal.
  ASSERT_TRUE(krvtest::WaitFor([&] { return OpenedForUse(Trace(), "usb/box/5A000002"); })) << Trace();

  // A box unplugged is seen from its event alone: no list is asked after the removal.
  const auto unplugged = std::chrono::steady_clock::now();
  ASSERT_EQ(Control("box-unplug 0x5A000002"), "ok");
  ASSERT_TRUE(krvtest::WaitFor([&] { return Occurrences(Log(), "WARNING: USB device removed") == 1; })) << Log();
  const auto gone = std::chrono::steady_clock::now() - unplugged;
  const std::string after = Trace();
  const size_t removed = after.find("event: box 5A000002 removed");
  ASSERT_NE(removed, std::string::npos) << after;
  EXPECT_EQ(Occurrences(after.substr(removed), ": LIST -> "), 0u) << after;
  // The latencies are recorded, not asserted: a loaded machine may take longer than a plug's
  // 100 ms, and the event path is what is checked above.
  RecordProperty("plug_to_attach_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(seen).count()));
  RecordProperty("unplug_to_removed_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(gone).count()));
}

}  // namespace
