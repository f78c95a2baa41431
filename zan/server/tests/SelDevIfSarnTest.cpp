// The Cortex-M family interface against the simulator's JTAG chain, ARM debug port, MEM-AP and
// core, run in-process: the device access double below clocks the model's TAPs for every scan
// the family queues, so the debug port sequences are checked against a model written from ARM's
// documents rather than against the family's own idea of them.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "sim/Model.h"
#include "sim/tests/TestBoard.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/SelDevIfSarn.h"
#include "zan/probe/tests/FakeDeviceAccess.h"

namespace {

constexpr uint32_t kVendorId = 0x0601F083;  // the simulated part (sim/boards/placeholders.ini)
constexpr uint32_t kRam = 0x20000000;

// How often the double was asked for an operation.
size_t Count(const FakeDeviceAccess& access, const std::string& op) {
  return static_cast<size_t>(std::count(access.log.begin(), access.log.end(), op));
}

// A device access whose JTAG operations reach an in-process krvsim model. Scans run at Execute,
// in the order queued; the TAPs rest in Run-Test/Idle between them. Pin words drive the model's
// system reset line (bit 16, low = held).
struct SimDeviceAccess : FakeDeviceAccess {
  sim::Model model;
  std::vector<std::function<void()>> queued;
  std::deque<std::vector<uint8_t>> results;
  int executes = 0;
  bool held = false;
  uint32_t dhcsrAtRelease = 0;  // the core's DHCSR control bits when the reset line was let go

  explicit SimDeviceAccess(const std::string& extra = {}) : model(sim::test::DefaultBoard(extra)) {
    jtagId = kVendorId;
    for (int i = 0; i < 5; ++i) model.chain.Clock(true, false);
    model.chain.Clock(false, false);
  }
  // A vector table in flash: initial SP and the reset handler's address (Thumb bit set).
  void Vectors(uint32_t sp, uint32_t reset) {
    for (int i = 0; i < 4; ++i) {
      model.bus.Flash()[i] = static_cast<uint8_t>(sp >> (8 * i));
      model.bus.Flash()[4 + i] = static_cast<uint8_t>(reset >> (8 * i));
    }
    model.core.PowerOn();
  }
  void Fault(const std::string& name, const std::string& args) {
    std::string error;
    ASSERT_TRUE(model.ApplyFault(name, args, &error)) << error;
  }
  std::vector<uint8_t> Peek(uint32_t address, uint32_t n) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(model.bus.Peek(address, n, &bytes));
    return bytes;
  }

  void Drive(uint32_t word) {
    const bool hold = !(word & JOU_PIN_RESET);
    if (held && !hold) dhcsrAtRelease = model.core.Dhcsr();
    held = hold;
    model.dp.SetSystemReset(hold);
    model.core.SetResetPin(hold);
  }
  // One scan from Run-Test/Idle: `ir` selects Shift-IR, else Shift-DR; back to Run-Test/Idle.
  std::vector<uint8_t> Scan(bool ir, uint32_t bits, const std::vector<uint8_t>& in) {
    model.chain.Clock(true, false);
    if (ir) model.chain.Clock(true, false);
    model.chain.Clock(false, false);
    model.chain.Clock(false, false);
    std::vector<uint8_t> out((bits + 7) / 8);
    for (uint32_t i = 0; i < bits; ++i) {
      const bool tdi = i / 8 < in.size() && (in[i / 8] >> (i % 8)) & 1;
      if (model.chain.Clock(i + 1 == bits, tdi)) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    model.chain.Clock(true, false);
    model.chain.Clock(false, false);
    return out;
  }

  void BeginBatch() override {
    FakeDeviceAccess::BeginBatch();
    queued.clear();
  }
  uint32_t SetPins(uint32_t word, int32_t levels, uint32_t* out) override {
    Drive(word);
    return FakeDeviceAccess::SetPins(word, levels, out);
  }
  uint32_t QueuePins(uint32_t word) override {
    outputs = word;  // the pin word the probe will drive
    queued.push_back([this, word] { Drive(word); });
    return FakeDeviceAccess::QueuePins(word);
  }
  uint32_t QueueDelay(uint32_t us, bool line) override {
    queued.push_back([this, us] {
      for (uint32_t i = 0; i < std::min<uint32_t>(us, 64); ++i) model.chain.Clock(false, false);
    });
    return FakeDeviceAccess::QueueDelay(us, line);
  }
  uint32_t QueueTrst(bool tms) override {
    if (tms) {
      queued.push_back([this] {
        for (int i = 0; i < 5; ++i) model.chain.Clock(true, false);
        model.chain.Clock(false, false);
      });
    }
    return FakeDeviceAccess::QueueTrst(tms);
  }
  uint32_t QueueIrScan(uint32_t bits, uint64_t data) override {
    std::vector<uint8_t> in(8);
    for (int i = 0; i < 8; ++i) in[i] = static_cast<uint8_t>(data >> (8 * i));
    queued.push_back([this, bits, in] { Scan(true, bits, in); });
    return FakeDeviceAccess::QueueIrScan(bits, data);
  }
  uint32_t QueueDrCapture(uint32_t bits) override {
    queued.push_back([this, bits] { results.push_back(Scan(false, bits, {})); });
    return FakeDeviceAccess::QueueDrCapture(bits);
  }
  uint32_t QueueDrScanOut(uint32_t bits, const uint8_t* data) override {
    std::vector<uint8_t> in(data, data + (bits + 7) / 8);
    queued.push_back([this, bits, in] { Scan(false, bits, in); });
    return FakeDeviceAccess::QueueDrScanOut(bits, data);
  }
  uint32_t QueueDrShift(uint32_t bits, const uint8_t* data, bool keep) override {
    std::vector<uint8_t> in(data, data + (bits + 7) / 8);
    queued.push_back([this, bits, in] { results.push_back(Scan(false, bits, in)); });
    return FakeDeviceAccess::QueueDrShift(bits, data, keep);
  }
  uint32_t Execute() override {
    ++executes;
    results.clear();
    const uint32_t st = FakeDeviceAccess::Execute();
    if (st) return st;  // a lost probe takes nothing
    for (auto& f : queued) f();
    queued.clear();
    return 0;
  }
  uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) override {
    if (results.empty() || (bits + 7) / 8 > capacity) return JQX_E_PROBE;
    std::copy(results.front().begin(), results.front().end(), data);
    results.pop_front();
    return FakeDeviceAccess::GetScanResult(0, data, capacity);
  }
};

class SarnTest : public ::testing::Test {
 protected:
  SimDeviceAccess access;
  CSelDevIfSarn sarn;
  uint8_t status = 0;
  uint16_t done = 0;

  void SetUp() override {
    access.Vectors(0x20001000, 0x00000101);
    sarn.SetDeviceAccess(&access);
  }
  uint32_t Init(uint32_t option, const uint32_t* key = nullptr) {
    status = 0;
    return sarn.Init(key, option, &status);
  }
  uint32_t Read(uint32_t address, std::vector<uint8_t>* out, uint16_t count, uint8_t map = 0) {
    out->assign(count, 0);
    status = 0;
    return sarn.Read(map, address, count, out->data(), &done, &status);
  }
  uint32_t Write(uint32_t address, const std::vector<uint8_t>& data, uint8_t map = 0) {
    status = 0;
    return sarn.Write(map, address, static_cast<uint16_t>(data.size()), data.data(), &done, &status);
  }
  static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
  }
};

}  // namespace

TEST(SarnAccess, AcceptedCountsAndTarBlockParts) {
  struct Case {
    uint32_t address, count;
    bool ok;
    uint32_t first;  // the first part of a block access
  } cases[] = {
      {0x20000001, 1, true, 1},       {0x20000002, 2, true, 2},      {0x20000001, 2, false, 2},
      {0x20000000, 3, false, 3},      {0x20000000, 0, false, 0},     {0x20000000, 6, false, 6},
      {0x20000002, 4, false, 4},      {0x20000000, 1024, true, 1024}, {0x20000200, 1024, true, 512},
      {0x200003FC, 8, true, 4},       {0x20000000, 4096, true, 1024}, {0xFFFFFC00, 1024, true, 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sarn_access_ok(c.address, c.count), c.ok) << std::hex << c.address << " " << c.count;
    EXPECT_EQ(sarn_part_length(c.address, c.count), c.first) << std::hex << c.address << " " << c.count;
  }
}

TEST(SarnFamily, IsTheInterfaceOfTheCortexFamilies) {
  EXPECT_NE(dynamic_cast<CSelDevIfSarn*>(sel_new_family_interface(SelFamily::Sarn).get()), nullptr);
  EXPECT_EQ(sel_new_family_interface(SelFamily::Default), nullptr);
}

TEST_F(SarnTest, TakesTheIdFromTheAccessAndKeepsItsSettings) {
  EXPECT_STREQ(sarn.GetDeviceName(), "Cortex-Family");
  EXPECT_EQ(sarn.JtagId(), kVendorId);
  uint32_t v = 0;
  EXPECT_EQ(sarn.GetMapCount(&v), 0u);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(sarn.GetId1(), 0u);
  EXPECT_TRUE(sarn.GetPostResetDelay(&v));
  EXPECT_EQ(v, 700u);
  EXPECT_TRUE(sarn.SetPostResetDelay(25000));
  EXPECT_TRUE(sarn.GetPostResetDelay(&v));
  EXPECT_EQ(v, 10000u);
  sarn.SetDeviceAccess(&access);  // a new access starts over
  EXPECT_TRUE(sarn.GetPostResetDelay(&v));
  EXPECT_EQ(v, 700u);
}

TEST_F(SarnTest, IdentifyReadsTheIdBehindTheArmDebugPort) {
  uint8_t present = 9, changed = 9;
  EXPECT_EQ(sarn.Identify(&present, &changed), 0u);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(Init(0), 0u);
  EXPECT_TRUE(sarn.Initialised());

  // Set up for another part: the chain's ID differs, so the device changed.
  access.jtagId = 0x0401F083;
  sarn.SetDeviceAccess(&access);
  EXPECT_STREQ(sarn.GetDeviceName(), "SarnA-Family");
  ASSERT_EQ(Init(0), 0u);
  EXPECT_EQ(sarn.Identify(&present, &changed), 0u);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(sarn.Initialised());
  EXPECT_EQ(sarn.JtagId(), kVendorId);
  EXPECT_STREQ(sarn.GetDeviceName(), "Cortex-Family");
}

TEST(SarnIdentify, AnotherFirstTapIsPresentWhenThePatternPassesBothBypasses) {
  // The first TAP is not an ARM debug port: its ID is the device's, and the pattern shifted
  // through both TAPs' bypass bits comes back two bits late.
  SimDeviceAccess access("[jtag]\ndp_idcode=0x1BA0A0A1\n");
  CSelDevIfSarn sarn;
  sarn.SetDeviceAccess(&access);
  uint8_t present = 0, changed = 0;
  EXPECT_EQ(sarn.Identify(&present, &changed), 0u);
  EXPECT_EQ(present, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(sarn.JtagId(), 0x1BA0A0A1u);

  access.Fault("tdo-stuck", "1");
  EXPECT_EQ(sarn.Identify(&present, &changed), 0u);
  EXPECT_EQ(present, 0);
}

TEST_F(SarnTest, ResetWithHaltHoldsTheResetLineWhileDebugIsEnabled) {
  const uint32_t key[4] = {0x11223344, 0x55667788, 0, 0};
  ASSERT_EQ(Init(SEL_INIT_RESET | SEL_INIT_HALT, key), 0u);
  EXPECT_EQ(status, SEL_STATUS_RESET);
  EXPECT_TRUE(sarn.Initialised());
  // The reset line held (JTAG debug pin level set), then released with the pins as they were.
  EXPECT_EQ(access.setPins, (std::vector<uint32_t>{0x50000000, 0x10010000}));
  EXPECT_EQ(access.clock, 400000u);  // restored after the reset ran at 800 kHz
  EXPECT_EQ(access.model.chain.Vendor().key, 0x5566778811223344u);
  EXPECT_EQ(access.dhcsrAtRelease, 3u);  // C_DEBUGEN and C_HALT written while the reset was held
  // Halted at the reset vector: nSRST held while DHCSR was written, the core halted on release.
  EXPECT_EQ(access.model.core.GetState(), sim::Core::State::Halted);
  uint32_t pc = 0;
  ASSERT_TRUE(access.model.core.ReadRegister(sim::Core::kPc, &pc));
  EXPECT_EQ(pc, 0x100u);
  EXPECT_EQ(access.model.core.Dfsr() & sim::Core::kHalted, sim::Core::kHalted);
  EXPECT_EQ(access.model.dp.CtrlStat() & ~SARN_CTRL_STAT_READOK, SARN_CTRL_STAT_CLEAN);

  // DHCSR through map 0: halted, S_RESET_ST seen once and then cleared by the read.
  std::vector<uint8_t> d;
  ASSERT_EQ(Read(SARN_DHCSR, &d, 4), 0u);
  EXPECT_EQ(done, 4);
  const uint32_t dhcsr = zan_get_u32(d.data());
  EXPECT_EQ(dhcsr & 0x02030003u, 0x02030003u);
  ASSERT_EQ(Read(SARN_DHCSR, &d, 4), 0u);
  EXPECT_EQ(d[3] & 0x02, 0);

  // Without the halt option the core runs from its reset vector.
  ASSERT_EQ(Init(SEL_INIT_RESET), 0u);
  EXPECT_EQ(status, SEL_STATUS_RESET);
  EXPECT_EQ(access.model.core.GetState(), sim::Core::State::Running);
}

TEST_F(SarnTest, ResetRetriesAfterReleaseWhenTheDebugPortIsSilentInReset) {
  struct Case {
    uint32_t id;
    sim::Core::State state;
  } cases[] = {{kVendorId, sim::Core::State::Running}, {JOU_HALT_AT_RESET_PART, sim::Core::State::Halted}};
  for (const Case& c : cases) {
    access.Fault("no-dap-in-reset", "on");
    access.jtagId = c.id;
    sarn.SetDeviceAccess(&access);
    ASSERT_TRUE(sarn.SetPostResetDelay(500));
    access.queuedPins.clear();
    access.log.clear();
    ASSERT_EQ(Init(SEL_INIT_RESET | SEL_INIT_HALT), 0u) << std::hex << c.id;
    EXPECT_EQ(status, SEL_STATUS_RESET);
    // Released with the debug pins applied for the post-reset delay, then the pins as they were.
    EXPECT_EQ(access.queuedPins, (std::vector<uint32_t>{0x50010000, 0x10010000}));
    EXPECT_EQ(access.model.core.GetState(), c.state) << std::hex << c.id;
    EXPECT_EQ(access.model.core.Dhcsr() & 1u, 1u);  // debugging enabled either way
    access.Fault("clear", "");
  }
}

TEST_F(SarnTest, MemoryRoundTripsInWordsHalfwordsAndBytes) {
  ASSERT_EQ(Init(SEL_INIT_RESET | SEL_INIT_HALT), 0u);
  // Blocks across TAR blocks: the simulator's 1 KiB wrap would misplace an unsplit transfer.
  const std::vector<uint8_t> data = Pattern(3000, 5);
  ASSERT_EQ(Write(kRam + 0x204, data), 0u);
  EXPECT_EQ(done, 3000);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(access.Peek(kRam + 0x204, 3000), data);
  std::vector<uint8_t> back;
  ASSERT_EQ(Read(kRam + 0x204, &back, 3000), 0u);
  EXPECT_EQ(done, 3000);
  EXPECT_EQ(back, data);

  // Small accesses on their byte lanes.
  ASSERT_EQ(Write(kRam + 0x11, {0xA5}), 0u);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(Write(kRam + 0x12, {0x34, 0x12}), 0u);
  EXPECT_EQ(done, 2);
  ASSERT_EQ(Write(kRam + 0x14, {1, 2, 3, 4}), 0u);
  EXPECT_EQ(access.Peek(kRam + 0x10, 8), (std::vector<uint8_t>{0x00, 0xA5, 0x34, 0x12, 1, 2, 3, 4}));
  ASSERT_EQ(Read(kRam + 0x13, &back, 1), 0u);
  EXPECT_EQ(back, std::vector<uint8_t>{0x12});
  ASSERT_EQ(Read(kRam + 0x12, &back, 2), 0u);
  EXPECT_EQ(back, (std::vector<uint8_t>{0x34, 0x12}));
  ASSERT_EQ(Read(kRam + 0x14, &back, 4), 0u);
  EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(done, 4);
}

TEST_F(SarnTest, RefusedCountsCauseNoTrafficAndBlocksSplitAtTarBlocks) {
  ASSERT_EQ(Init(0), 0u);
  std::vector<uint8_t> b;
  for (auto [address, count] : {std::pair<uint32_t, uint16_t>{kRam, 6}, {kRam + 1, 2}, {kRam, 3}, {kRam + 2, 8}}) {
    access.log.clear();
    EXPECT_EQ(Read(address, &b, count), 0u);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Write(address, std::vector<uint8_t>(count)), 0u);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(access.log.empty()) << std::hex << address << " " << count;
  }
  for (auto [address, batches] : {std::pair<uint32_t, int>{kRam + 0x200, 2}, {kRam, 1}}) {
    access.executes = 0;
    ASSERT_EQ(Read(address, &b, 1024), 0u);
    EXPECT_EQ(done, 1024);
    EXPECT_EQ(access.executes, batches) << std::hex << address;
  }
}

TEST_F(SarnTest, BusFaultGivesDeviceDataAndTheStickyFlagIsCleared) {
  ASSERT_EQ(Init(0), 0u);
  access.Fault("bus-fault", "0x20000100 0x10");
  std::vector<uint8_t> b;
  for (uint16_t count : {4, 64}) {
    EXPECT_EQ(Read(kRam + 0x100, &b, count), 0u);
    EXPECT_EQ(status, SEL_STATUS_DATA) << count;
    EXPECT_EQ(done, 0) << count;
    EXPECT_EQ(access.model.dp.CtrlStat() & ~SARN_CTRL_STAT_READOK, SARN_CTRL_STAT_CLEAN);
    EXPECT_EQ(Write(kRam + 0x100 - count, Pattern(count * 2, 1)), 0u);
    EXPECT_EQ(status, SEL_STATUS_DATA) << count;
    EXPECT_EQ(done, 0) << count;
  }
  // The next transfer outside the range works.
  EXPECT_EQ(Read(kRam + 0x200, &b, 64), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(done, 64);
  // A part that fails ends the transfer: the second part's bytes are not added to it.
  EXPECT_EQ(Read(kRam + 0xC0, &b, 0x400), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  EXPECT_EQ(done, 0);
}

TEST_F(SarnTest, WaitAcknowledgeRunsTheRecovery) {
  ASSERT_EQ(Init(0), 0u);
  std::vector<uint8_t> b;
  // One WAIT: the recovery brings the port back; the transfer did nothing.
  access.Fault("dap-wait", "1");
  access.executes = 0;
  EXPECT_EQ(Read(kRam, &b, 4), 0u);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(access.executes, 2);
  EXPECT_EQ(Read(kRam, &b, 4), 0u);
  EXPECT_EQ(done, 4);
  // A port that keeps answering WAIT: the recovery fails as well.
  access.Fault("dap-wait", "1000");
  EXPECT_EQ(Read(kRam, &b, 64), JQX_E_NO_ANSWER);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  EXPECT_EQ(done, 0);
}

TEST_F(SarnTest, ProbeLossIsPassedOnUnchanged) {
  ASSERT_EQ(Init(0), 0u);
  std::vector<uint8_t> b;
  for (int op = 0; op < 4; ++op) {
    access.fail = JQX_E_PROBE;
    access.log.clear();
    uint8_t present = 0, changed = 0;
    const uint32_t st = op == 0   ? Read(kRam, &b, 16)
                        : op == 1 ? Write(kRam, Pattern(8, 0))
                        : op == 2 ? Init(SEL_INIT_RESET)
                                  : sarn.Identify(&present, &changed);
    EXPECT_EQ(st, JQX_E_PROBE) << op;
    if (op < 2) {
      EXPECT_EQ(done, 0) << op;
    }
  }
}

TEST_F(SarnTest, OptionMapAnswers) {
  struct Case {
    bool write;
    uint32_t address;
    uint16_t count;
    uint16_t done;
    uint8_t status;
  } cases[] = {
      {false, LOMA_OPT_IP, 4, 0, 0},
      {true, LOMA_OPT_IP, 4, 0, 0},
      {false, LOMA_OPT_VGL_SUPERVISOR, 4, 0, 0},
      {true, LOMA_OPT_VGL_SHIFT_PROTECTION, 4, 0, 0},
      {true, LOMA_OPT_REGISTER_PROTECTION_UNLOCK, 8, 4, 0},
      {true, LOMA_OPT_REGISTER_PROTECTION_LOCK, 2, 2, 0},
      {false, LOMA_OPT_REGISTER_PROTECTION_LOCK, 4, 0, SEL_STATUS_ACCESS},
      {false, 0xC8300, 4, 0, SEL_STATUS_ACCESS},
      {true, 0x12345, 4, 0, SEL_STATUS_ACCESS},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(c.count);
    access.log.clear();
    const uint32_t st = c.write ? Write(c.address, b, SEL_OPTION_MAP) : Read(c.address, &b, c.count, SEL_OPTION_MAP);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(done, c.done) << std::hex << c.address;
    EXPECT_EQ(status, c.status) << std::hex << c.address;
    EXPECT_TRUE(access.log.empty());
  }
}

namespace {

// A device access on the QLK or XWP pins with SWD: scripted SWD results, requests recorded.
struct SwdDeviceAccess : FakeDeviceAccess {
  struct Request {
    bool ap, read;
    uint32_t reg, data;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> requests;
  std::deque<std::pair<uint32_t, uint32_t>> answers;  // status, value; then OK with a clean port
  SwdDeviceAccess(uint32_t k) {
    kind = k;
    swd = true;
    jtagId = 0x0411F083;
  }
  uint32_t QueueSwdRequest(bool ap, bool read, uint32_t reg, uint32_t data) override {
    requests.push_back({ap, read, reg, data});
    return FakeDeviceAccess::QueueSwdRequest(ap, read, reg, data);
  }
  uint32_t GetSwdResult(uint32_t* data) override {
    FakeDeviceAccess::GetSwdResult(data);
    std::pair<uint32_t, uint32_t> a{0, SARN_CTRL_STAT_CLEAN};
    if (!answers.empty()) {
      a = answers.front();
      answers.pop_front();
    }
    *data = a.second;
    return a.first;
  }
};

}  // namespace

TEST(SarnSwd, IdentifyByTheSwDpIdentifier) {
  struct Case {
    uint32_t status, dpidr, result;
    uint8_t present;
  } cases[] = {
      {0, 0x2BA01477, 0, 1}, {0, 0x1BB11477, 0, 1}, {0, 0x0BA00477, 0, 0},
      {JQX_E_NO_ANSWER, 0, 0, 0}, {JQX_E_PROBE, 0, 0, 0},  // no answer, FAULT: no device, no error
  };
  for (const Case& c : cases) {
    SwdDeviceAccess access(JQX_IF_QLK);
    CSelDevIfSarn sarn;
    sarn.SetDeviceAccess(&access);
    access.jtagId = 0x0412F083;  // what detection captured meanwhile
    access.answers.push_back({c.status, c.dpidr});
    uint8_t present = 9, changed = 9;
    EXPECT_EQ(sarn.Identify(&present, &changed), c.result) << std::hex << c.dpidr;
    EXPECT_EQ(present, c.present) << std::hex << c.dpidr;
    EXPECT_EQ(changed, c.present) << std::hex << c.dpidr;
    EXPECT_EQ(Count(access, "QueueSwdLineReset"), 1u);
    EXPECT_EQ(access.requests, (std::vector<SwdDeviceAccess::Request>{{false, true, 0, 0}}));
  }
  // A lost probe is passed on.
  SwdDeviceAccess access(JQX_IF_QLK);
  CSelDevIfSarn sarn;
  sarn.SetDeviceAccess(&access);
  access.fail = JQX_E_PROBE;
  uint8_t present = 0, changed = 0;
  EXPECT_EQ(sarn.Identify(&present, &changed), JQX_E_PROBE);
}

TEST(SarnSwd, StickyErrorIsClearedThroughAbort) {
  SwdDeviceAccess access(JQX_IF_XWP);
  CSelDevIfSarn sarn;
  sarn.SetDeviceAccess(&access);
  access.answers = {{0, 0}, {0, 0xF0000020}};
  uint8_t status = 0;
  EXPECT_EQ(sarn.Init(nullptr, 0, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  using R = SwdDeviceAccess::Request;
  EXPECT_EQ(access.requests, (std::vector<R>{{false, true, 1, 0}, {false, true, 1, 0}, {false, false, 0, 0x1E},
                                             {false, false, 1, SARN_CTRL_STAT_POWER_UP}}));
  EXPECT_EQ(Count(access, "Execute"), 3u);  // the reads, the abort, the power-up: a batch each

  // A read takes its value from RDBUFF, with the bank selected for CSW and TAR.
  access.requests.clear();
  access.answers = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0xCAFEF00D}};
  std::vector<uint8_t> b(4);
  uint16_t done = 0;
  status = 0;
  EXPECT_EQ(sarn.Read(0, 0x20000000, 4, b.data(), &done, &status), 0u);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(b, (std::vector<uint8_t>{0x0D, 0xF0, 0xFE, 0xCA}));
  EXPECT_EQ(access.requests, (std::vector<R>{{false, false, 2, 0}, {true, false, 0, SARN_CSW_WORD}, {false, false, 2, 0},
                                             {true, false, 1, 0x20000000}, {true, true, 3, 0}, {false, true, 3, 0},
                                             {false, true, 1, 0}, {false, true, 1, 0}}));
}

TEST(SarnSwd, ResetRetryPinWordsByInterface) {
  struct Case {
    uint32_t kind, held, release;
  } cases[] = {{JQX_IF_QLK, 0x16000000, 0x16010000}, {JQX_IF_XWP, 0x10000000, 0x16010000}};
  for (const Case& c : cases) {
    SwdDeviceAccess access(c.kind);
    CSelDevIfSarn sarn;
    sarn.SetDeviceAccess(&access);
    access.answers = {{JQX_E_NO_ANSWER, 0}};  // silent while the reset is held
    uint8_t status = 0;
    EXPECT_EQ(sarn.Init(nullptr, SEL_INIT_RESET, &status), 0u);
    EXPECT_EQ(status, SEL_STATUS_RESET);
    EXPECT_EQ(access.setPins, (std::vector<uint32_t>{c.held}));
    EXPECT_EQ(access.queuedPins, (std::vector<uint32_t>{c.release, 0x10010000}));
    EXPECT_EQ(Count(access, "QueueDelay"), 1u);
  }
}
