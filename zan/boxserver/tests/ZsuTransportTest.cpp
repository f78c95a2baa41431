// The box transport in process over krvsim's USB box (a RAM target): the IN stream's reassembly
// under the box's reply faults, the gathering of request packets into OUT transfers, and the
// error count that fails a pipe.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/devices/UsbSimBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/boxserver/ZsuTransport.h"
#include "zan/include/ZanProtocol.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kBoxUid = 0x5A000001;

// The simulator's back end, recording the length of every OUT transfer.
class RecordingBackend : public platform::usb::UsbSimBackend {
 public:
  using UsbSimBackend::UsbSimBackend;
  platform::usb::UsbStatus Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done,
                                int waitMs) override {
    if (!(endpoint & 0x80)) {
      std::lock_guard<std::mutex> guard(lock);
      writes.push_back(size);
    }
    return UsbSimBackend::Bulk(handle, endpoint, data, size, done, waitMs);
  }
  platform::usb::UsbStatus SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface,
                                            uint8_t alternate) override {
    if (configuration != 0) Hook("configure");
    return UsbSimBackend::SetConfiguration(handle, configuration, interface, alternate);
  }
  platform::usb::UsbStatus GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                                         std::vector<uint8_t>* out) override {
    if (type == 3 && index == 5) Hook("record");
    return UsbSimBackend::GetDescriptor(handle, type, index, max, out);
  }
  // Called before the named call: "configure" (a configuration other than 0) or "record" (the
  // string descriptor 5).
  void Hook(const std::string& call) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> guard(lock);
      hook = before;
    }
    if (hook) hook(call);
  }
  std::function<void(const std::string&)> before;
  std::vector<size_t> Writes() {
    std::lock_guard<std::mutex> guard(lock);
    return writes;
  }
  std::mutex lock;
  std::vector<size_t> writes;
};

// The library's side of a slot: the requests it hands out, the replies and errors it gets.
struct LibrarySide {
  std::mutex lock;
  std::deque<Bytes> requests;
  Bytes current;
  std::vector<Bytes> replies;
  std::vector<zan_error_word> errors;

  static const uint8_t* Fetch(void* context) {
    auto* self = static_cast<LibrarySide*>(context);
    static const uint8_t empty[4] = {4, 0, ZAN_PKT_NO_PKT_IN_BUF, 0};
    std::lock_guard<std::mutex> guard(self->lock);
    if (self->requests.empty()) return empty;
    self->current = self->requests.front();
    self->requests.pop_front();
    return self->current.data();
  }
  static void Deliver(void* context, const uint8_t* reply) {
    auto* self = static_cast<LibrarySide*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->replies.emplace_back(reply, reply + zan_get_u16(reply));
  }
  static void Notify(void* context, zan_error_word error) {
    auto* self = static_cast<LibrarySide*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->errors.push_back(error);
  }
  size_t Replies() {
    std::lock_guard<std::mutex> guard(lock);
    return replies.size();
  }
  size_t Errors() {
    std::lock_guard<std::mutex> guard(lock);
    return errors.size();
  }
};

// A ping of `size` bytes (the box echoes it as 0xCE).
Bytes Ping(size_t size, uint8_t connection = 1) {
  Bytes p(size, 0);
  p[0] = static_cast<uint8_t>(size);
  p[1] = static_cast<uint8_t>(size >> 8);
  p[2] = 0x4E;
  p[3] = connection;
  for (size_t i = 4; i < size; ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}
Bytes HardResetInit() {
  Bytes p(24, 0);
  p[0] = 24;
  p[2] = 0x44;
  p[3] = 1;
  p[4] = 2;  // hard reset
  return p;
}

class ZsuTransport : public sim::test::SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\ntarget=memory\n"; }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }
  size_t Injected() {
    const std::string t = Trace();
    size_t n = 0;
    for (size_t at = t.find("(injected)"); at != std::string::npos; at = t.find("(injected)", at + 1)) ++n;
    return n;
  }

  void SetUp() override {
    SimBoard::SetUp();
    backend_ = std::make_shared<RecordingBackend>("127.0.0.1:" + std::to_string(usbPort_));
    platform::usb::SetUsbBackend(backend_);
    platform::usb::MapUsbInterfaceClass(ZSU_JTAG_INTERFACE_CLASS, JOU_BOX_VID, JOU_BOX_PID);
    log_ = std::fopen((folder_ + "/log.txt").c_str(), "w+");
    ASSERT_EQ(drv_.CreateSlots(1, log_), 0u);
    zan_port_executor* entry = drv_.Entry(0);
    zan_error_word e = 0;
    entry->bind(entry, &LibrarySide::Fetch, &LibrarySide::Deliver, &LibrarySide::Notify, &side_, &e);
    ASSERT_EQ(e, 0u);
    ASSERT_EQ(drv_.AttachBox(kBoxUid), 0);
  }
  void TearDown() override {
    drv_.Dev(0).Close(true);
    platform::usb::SetUsbBackend(nullptr);
    if (log_) std::fclose(log_);
    SimBoard::TearDown();
  }
  void Send(std::initializer_list<Bytes> packets) {
    {
      std::lock_guard<std::mutex> guard(side_.lock);
      for (const Bytes& p : packets) side_.requests.push_back(p);
    }
    zan_error_word e = 0;
    drv_.Entry(0)->submit(drv_.Entry(0), 0, &e);
    EXPECT_EQ(e, 0u);
  }
  std::string Log() {
    std::fflush(log_);
    return ReadAll(folder_ + "/log.txt");
  }

  std::shared_ptr<RecordingBackend> backend_;
  std::FILE* log_ = nullptr;
  LibrarySide side_;
  CZSU1_CfiDrv drv_;
};

TEST_F(ZsuTransport, RepliesAreReassembledAcrossReadsFillerAndBadHeads) {
  // A reply cut across two reads comes once, whole; filler words before one are skipped.
  for (const char* fault : {"fault box-split 1", "fault box-filler 1"}) {
    SCOPED_TRACE(fault);
    side_.replies.clear();
    ASSERT_EQ(Control(fault).rfind("ok", 0), 0u);
    const Bytes ping = Ping(301);
    Send({ping});
    ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(side_.Replies(), 1u);
    Bytes echo = ping;
    echo[2] = 0xCE;
    EXPECT_EQ(side_.replies[0], echo);
  }
  // A reply of type 0xD4 is no head: the rest of that read is dropped, with a reason in the log.
  side_.replies.clear();
  ASSERT_EQ(Control("fault box-bad-head 1").rfind("ok", 0), 0u);
  Send({Ping(16)});
  ASSERT_TRUE(krvtest::WaitFor([&] { return Log().find("bad reply head") != std::string::npos; }, 5000)) << Log();
  EXPECT_NE(Log().find("type 0xD4"), std::string::npos) << Log();
  Send({Ping(20)});
  ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= 1; }, 5000));
  EXPECT_EQ(side_.Replies(), 1u);
  EXPECT_EQ(side_.replies[0].size(), 20u);
  EXPECT_EQ(side_.Errors(), 0u);
}

TEST_F(ZsuTransport, RequestsAreGatheredIntoTransfers) {
  struct Case {
    const char* what;
    std::vector<Bytes> packets;
    std::vector<size_t> writes;
  } cases[] = {
      {"seven 1088-byte requests: six in one transfer", std::vector<Bytes>(7, Ping(1088)), {6528, 1088}},
      {"two 100-byte requests padded to 64", {Ping(100), Ping(100)}, {256}},
      {"a hard-reset init ends the gathering", {HardResetInit(), Ping(100), Ping(100)}, {64, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> guard(backend_->lock);
      backend_->writes.clear();
    }
    side_.replies.clear();
    {
      std::lock_guard<std::mutex> guard(side_.lock);
      for (const Bytes& p : c.packets) side_.requests.push_back(p);
    }
    zan_error_word e = 0;
    drv_.Entry(0)->submit(drv_.Entry(0), 0, &e);
    ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= c.packets.size(); }, 5000)) << side_.Replies();
    EXPECT_EQ(backend_->Writes(), c.writes);
  }
}

TEST_F(ZsuTransport, ElevenFailedTransfersInARowFailThePipeTenDoNot) {
  ASSERT_EQ(Control("trace usb").rfind("ok", 0), 0u);
  // Ten failures in a row, each counted (the reader's reads meet them), then a good read.
  ASSERT_EQ(Control("fault usb-fail 10").rfind("ok", 0), 0u);
  ASSERT_TRUE(krvtest::WaitFor([&] { return Injected() == 10; }, 5000)) << Injected();
  Send({Ping(8)});
  ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= 1; }, 5000));
  EXPECT_EQ(side_.Errors(), 0u);
  EXPECT_EQ(drv_.Dev(0).State(), 2);

  ASSERT_EQ(Control("fault usb-fail 11").rfind("ok", 0), 0u);
  ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Errors() >= 1; }, 5000));
  EXPECT_EQ(Injected(), 21u);
  EXPECT_EQ(side_.errors[0], ZAN_ERR_DEVICE_ACCESS);
  ASSERT_TRUE(krvtest::WaitFor([&] { return drv_.Dev(0).State() == 1; }, 5000));
  EXPECT_NE(Log().find("pipe 0x81 failed"), std::string::npos) << Log();
  // A slot that is not open refuses requests; the box is attached to it again.
  zan_error_word e = 0;
  drv_.Entry(0)->submit(drv_.Entry(0), 0, &e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  ASSERT_EQ(drv_.AttachBox(kBoxUid), 0);
  side_.replies.clear();
  Send({Ping(8)});
  ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= 1; }, 5000));
}

TEST_F(ZsuTransport, ABoxThatLeavesDuringTheAttachLeavesTheSlotFree) {
  const struct {
    const char* call;
    int nth;  // the box leaves before this call of that kind
    const char* log;
  } cases[] = {
      {"configure", 1, "the box could not be opened"},
      {"record", 2, "the box left during the attach"},  // the first is the driver's look at the box
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    drv_.Dev(0).Close();
    ASSERT_EQ(drv_.Dev(0).State(), 1);
    int calls = 0;
    {
      std::lock_guard<std::mutex> guard(backend_->lock);
      backend_->before = [&](const std::string& call) {
        if (call == c.call && ++calls == c.nth) {
          EXPECT_EQ(Control("box-unplug 0x5A000001"), "ok");
        }
      };
    }
    EXPECT_EQ(drv_.AttachBox(kBoxUid), -1);
    {
      std::lock_guard<std::mutex> guard(backend_->lock);
      backend_->before = nullptr;
    }
    EXPECT_EQ(drv_.Dev(0).State(), 1);
    EXPECT_FALSE(drv_.Dev(0).Attached());
    EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    // The slot refuses requests until the box is back, then serves it.
    zan_error_word e = 0;
    drv_.Entry(0)->submit(drv_.Entry(0), 0, &e);
    EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
    ASSERT_EQ(Control("box-plug 0x5A000001"), "ok");
    ASSERT_EQ(drv_.AttachBox(kBoxUid), 0);
    side_.replies.clear();
    Send({Ping(8)});
    ASSERT_TRUE(krvtest::WaitFor([&] { return side_.Replies() >= 1; }, 5000));
  }
}

}  // namespace
