// LOMA with the simulated Cortex-M board, end to end and through the device access client library
// only: krvsim plays the FT2232H probe with the JTAG-DP and the core, LOMA runs on loopback with
// the broker, and the test speaks to port type 3 with transaction lists as any client does. The
// control channel of krvsim checks what reached the target and injects the faults. The last tests
// run krvsim's flash driver the way a host's driver start does, without the flash server.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kDhcsr = 0xE000EDF0;
constexpr uint32_t kDcrsr = 0xE000EDF4, kDcrdr = 0xE000EDF8, kDfsr = 0xE000ED30;
constexpr uint32_t kSHalt = 1U << 17, kSRegRdy = 1U << 16;
constexpr uint32_t kPartId = 0x0601F083;  // the simulated part behind the JTAG-DP (placeholders.ini)

class LomaCortex : public LomaCortexBoard {
 protected:
  zan_error_word Init(uint32_t option) { return LomaMakerBoard::Init(option, apipeer::kZeroKey); }
  zan_transaction Entry(uint8_t op, uint32_t address, std::vector<uint8_t>& data) {
    return LomaMakerBoard::Entry(op, 0, address, data);
  }
  // A single read or write on map 0; `done` out.
  zan_error_word Access(uint8_t op, uint32_t address, std::vector<uint8_t>& data, uint16_t* done = nullptr) {
    return LomaMakerBoard::Access(op, 0, address, data, done);
  }
  void Write32(uint32_t address, uint32_t v) {
    std::vector<uint8_t> w(4);
    zan_put_u32(w.data(), v);
    ASSERT_EQ(Access(ZAN_TRA_W, address, w), 0u) << std::hex << address;
  }
  uint32_t Read32(uint32_t address) {
    std::vector<uint8_t> w(4);
    EXPECT_EQ(Access(ZAN_TRA_R, address, w), 0u) << std::hex << address;
    return zan_get_u32(w.data());
  }
  uint32_t Register(unsigned n) {
    Write32(kDcrsr, n);
    EXPECT_TRUE(Read32(kDhcsr) & kSRegRdy);
    return Read32(kDcrdr);
  }
  void SetRegister(unsigned n, uint32_t v) {
    Write32(kDcrdr, v);
    Write32(kDcrsr, 0x10000 | n);
  }
  // Polls DHCSR until the core halts, at most `boundMs`.
  bool WaitHalted(int boundMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
      if (Read32(kDhcsr) & kSHalt) return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  uint64_t Counter(const std::string& name) { return std::stoull(StateField(Control("state"), name)); }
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

// A packet of small accesses runs as one probe batch: the same answers as access by access, in
// far fewer round trips; an access that faults inside the batch and those after it run on their
// own and report as they would alone.
TEST_F(LomaCortex, APacketOfSmallAccessesRunsAsOneBatch) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<zan_transaction> entries;
  for (uint32_t i = 0; i < 8; ++i) {
    buffers.push_back({static_cast<uint8_t>(i), 0x11, 0x22, static_cast<uint8_t>(0x80 + i)});
    entries.push_back(Entry(ZAN_TRA_W | ZAN_TRA_WIDTH_32, kRam + 0x400 + 4 * i, buffers.back()));
  }
  for (uint32_t i = 0; i < 8; ++i) {
    buffers.push_back(std::vector<uint8_t>(i == 7 ? 1 : 4));
    entries.push_back(Entry(i == 7 ? ZAN_TRA_R : ZAN_TRA_R | ZAN_TRA_WIDTH_32, kRam + 0x400 + 4 * (7 - i) + (i == 7 ? 3 : 0),
                            buffers.back()));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].data = buffers[i].data();
    entries[i].status = i + 1 < entries.size() ? ZAN_TRA_GROUP_MARK : 0;
  }
  const uint64_t before = Counter("round_trips");
  ASSERT_EQ(Exchange(entries), 0u);
  const uint64_t grouped = Counter("round_trips") - before;
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(buffers[8 + i], buffers[7 - i]) << i;
  EXPECT_EQ(buffers[15][0], 0x80);  // the byte lane of the last word's top byte
  for (const auto& t : entries) EXPECT_EQ(t.done, t.count);

  const uint64_t alone = Counter("round_trips");
  for (size_t i = 0; i < entries.size(); ++i) {
    std::vector<zan_transaction> one{entries[i]};
    one[0].status = 0;
    ASSERT_EQ(Exchange(one), 0u) << i;
  }
  EXPECT_LT(grouped * 4, Counter("round_trips") - alone) << grouped;

  // The fourth write faults: it reports DEVICE_DATA, the others still arrive.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x40C) + " 4").rfind("ok", 0), 0u);
  for (auto& b : buffers) b[0] ^= 0xFF;
  for (auto& t : entries) t.error = 0, t.done = 0;
  for (size_t i = 0; i < entries.size(); ++i) entries[i].status = i + 1 < entries.size() ? ZAN_TRA_GROUP_MARK : 0;
  EXPECT_NE(Exchange(entries) & ZAN_ERR_DEVICE_DATA, 0u);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  for (uint32_t i = 0; i < 8; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(Peek(kRam + 0x400 + 4 * i, 4), buffers[i]) << i;
  }
  EXPECT_NE(entries[3].error, 0u);
  EXPECT_EQ(entries[4].error, 0u);
  EXPECT_EQ(entries[4].done, 4u);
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

  // Fills longer than a server's pattern buffer: the library cuts them, the pattern holds.
  for (uint16_t n : {2052, 8192}) {
    SCOPED_TRACE(n);
    uint8_t pattern[4] = {0x5A, static_cast<uint8_t>(n), 0xC3, 0x0F};
    std::vector<zan_transaction> fill{{ZAN_TRA_FILL, 0, n, 0, 0, 0, kRam + 0x4000, pattern}};
    ASSERT_EQ(Exchange(fill), 0u);
    EXPECT_EQ(fill[0].done, n);
    const std::vector<uint8_t> mem = Peek(kRam + 0x4000, n);
    ASSERT_EQ(mem.size(), n);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(mem[i], pattern[i % 4]) << i;
  }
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

namespace {

constexpr uint32_t kTrBuf = 0x20008000, kPage = 0x8000;
using Words = std::array<uint16_t, 8>;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The 16-bit signature as the framework defines it, in Python, over hex bytes.
unsigned PythonSignature(const std::vector<uint8_t>& data) {
  std::string hex;
  char b[3];
  for (uint8_t v : data) snprintf(b, sizeof b, "%02x", v), hex += b;
  const std::string script =
      "import sys\n"
      "d=bytes.fromhex(sys.argv[1]); r=0\n"
      "for i in range(0,len(d),2):\n"
      "  w=d[i]|((d[i+1] if i+1<len(d) else 0)<<8)\n"
      "  r=((r<<1)^w^(0x6003 if r&0x8000 else 0))&0xFFFF\n"
      "print(r)\n";
  FILE* p = popen(("python3 -c \"" + script + "\" " + hex).c_str(), "r");
  if (!p) return ~0U;
  unsigned value = ~0U;
  if (fscanf(p, "%u", &value) != 1) value = ~0U;
  pclose(p);
  return value;
}

// The core halted after a reset, the driver image the build generated downloaded at the RAM base.
class DriverWire : public LomaCortex {
 protected:
  void SetUp() override {
    LomaCortex::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    // Zeros behind the vector table up to the end of the second sector.
    std::vector<uint8_t> flash(2 * kPage, 0);
    const uint8_t vectors[] = {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), flash.begin());
    std::ofstream(folder_ + "/flash.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    ASSERT_EQ(Control("flash-load " + folder_ + "/flash.bin"), "ok");
    ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
    ASSERT_EQ(StateField(Control("state"), "core"), "halted");
    std::vector<uint8_t> image = ReadFile(folder_ + "/flashdrv-cm-sim.bin");
    ASSERT_GE(image.size(), 24u);
    ASSERT_EQ(Access(ZAN_TRA_W, kRam, image), 0u);
  }

  // What a driver start does: R0-R7, PC at the image, Thumb state, DFSR cleared, then release.
  void Start(const Words& w) {
    for (unsigned i = 0; i < 8; ++i) SetRegister(i, w[i]);
    SetRegister(15, kRam);
    SetRegister(16, 0x01000000);
    Write32(kDfsr, 0x1F);
    Write32(kDhcsr, 0xA05F0001);
  }
  Words Answer() {
    Words w{};
    for (unsigned i = 0; i < 8; ++i) w[i] = static_cast<uint16_t>(Register(i));
    return w;
  }
  Words Command(const Words& w) {
    Start(w);
    EXPECT_TRUE(WaitHalted(5000)) << "command " << w[0];
    EXPECT_EQ(Read32(kDfsr) & 2u, 2u) << "halted at the driver's BKPT";
    return Answer();
  }
};

}  // namespace

TEST_F(DriverWire, InitEraseProgramVerifyAndChecksum) {
  EXPECT_EQ(Command({0, 0, 8000, 125, 8, 0, 0, 0x80FF}), (Words{0x8000, 0x2000, 0x8000, 0xFFFF, 0x84DF, 1, 0, 0}));

  // Erase the second sector, then program one page of it through the transfer buffer.
  EXPECT_EQ(Command({2, 0, 0, kPage, 1, 0, 0x8000, 0x80FF})[7], 0);
  std::vector<uint8_t> page(256);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  ASSERT_EQ(Access(ZAN_TRA_W, kTrBuf, page), 0u);
  EXPECT_EQ(Command({3, 0, 0, kPage, 1, 0x2000, 0x8000, 256})[7], 0);
  EXPECT_EQ(Command({4, 0, 0, kPage, 256, 0x2000, 0x8000, 256})[7], 0);
  // Programming the same page again over changed data is refused with the first such byte.
  std::vector<uint8_t> changed = page;
  changed[3] = 0xFF;
  ASSERT_EQ(Access(ZAN_TRA_W, kTrBuf, changed), 0u);
  EXPECT_EQ(Command({3, 0, 0, kPage, 1, 0x2000, 0x8000, 256}),
            (Words{3, 0, 0, kPage + 3, 1, 0xFF, page[3], 0x800F}));

  const std::string dump = folder_ + "/dump.bin";
  EXPECT_EQ(Control("flash-dump " + dump), "ok base=0x00000000 size=0x40000 sectors=8x0x8000");
  const std::vector<uint8_t> flash = ReadFile(dump);
  ASSERT_EQ(flash.size(), 0x40000u);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.begin() + kPage));
  EXPECT_TRUE(std::all_of(flash.begin() + kPage + 256, flash.begin() + 2 * kPage, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(flash[kPage - 1], 0x00);  // the first sector untouched

  // CalcCrc over the page and over "123456789" in RAM, against Python.
  EXPECT_EQ(Command({10, static_cast<uint16_t>(kPage), 0, 256, 0x6003, 0, 0, 0x80FF})[0], PythonSignature(page));
  const std::vector<uint8_t> digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  std::vector<uint8_t> words = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0};
  ASSERT_EQ(Access(ZAN_TRA_W, 0x20004000, words), 0u);
  const Words crc = Command({10, 0x4000, 0x2000, 9, 0x6003, 0, 0, 0x80FF});
  EXPECT_EQ(crc[0], 0xEA0D);
  EXPECT_EQ(crc[7], 0);
  EXPECT_EQ(PythonSignature(digits), 0xEA0Du);
  EXPECT_EQ(StateField(Control("state"), "drv_cmds"), "7");
}

TEST_F(DriverWire, ADriverThatNeverHalts) {
  ASSERT_EQ(Control("fault drv-hang"), "ok");
  Start({9, 0, 0, 0, 0, 0, 0, 0x80FF});
  EXPECT_FALSE(WaitHalted(300));
  EXPECT_EQ(StateField(Control("state"), "driver"), "hung");
  // Halted from outside: no BKPT, the block as it was written.
  Write32(kDhcsr, 0xA05F0003);
  ASSERT_TRUE(WaitHalted(1000));
  EXPECT_EQ(Read32(kDfsr) & 3u, 1u);
  EXPECT_EQ(Answer(), (Words{9, 0, 0, 0, 0, 0, 0, 0x80FF}));
  // The next start runs the driver again.
  EXPECT_EQ(Command({9, 0, 0, 0, 0, 0, 0, 0x80FF})[0], 0x0083);
}

namespace {

constexpr uint32_t kDemcr = 0xE000EDFC, kFpCtrl = 0xE0002000, kFpComp0 = 0xE0002008, kDwtComp0 = 0xE0001020;

// A board whose core executes straight-line code (the Cortex-M0 and Cortex-M4 boards), halted
// after a reset at 0x100, where the flash holds NOPs.
class ExecWire : public LomaCortex {
 protected:
  explicit ExecWire(const char* board) : board_(board) {}
  std::string BoardText() override { return sim::test::BoardFileText(board_); }
  void SetUp() override {
    LomaCortex::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    std::vector<uint8_t> flash(0x200, 0);
    const uint8_t vectors[] = {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), flash.begin());
    for (size_t i = 0x100; i < flash.size(); i += 2) flash[i] = 0x00, flash[i + 1] = 0xBF;  // NOP
    std::ofstream(folder_ + "/flash.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    ASSERT_EQ(Control("flash-load " + folder_ + "/flash.bin"), "ok");
    ASSERT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
    ASSERT_EQ(StateField(Control("state"), "pc"), "0x00000100");
  }
  // Resumes at `pc` with DFSR cleared and waits for the halt.
  void RunUntilHalted(uint32_t pc) {
    SetRegister(15, pc);
    Write32(kDfsr, 0x1F);
    Write32(kDhcsr, 0xA05F0001);
    EXPECT_TRUE(WaitHalted(5000));
  }
  // A BKPT written into RAM behind a few instructions halts the core on it.
  void BkptInRam() {
    std::vector<uint8_t> code = {0x00, 0xBF, 0x00, 0xBF, 0x00, 0xF0, 0x00, 0xF8, 0x00, 0xBF, 0x11, 0xBE};
    ASSERT_EQ(Access(ZAN_TRA_W, kRam + 0x200, code), 0u);
    RunUntilHalted(kRam + 0x200);
    EXPECT_EQ(Read32(kDfsr), 2u);  // BKPT
    EXPECT_EQ(Register(15), kRam + 0x20A);
    EXPECT_EQ(StateField(Control("state"), "pc"), "0x2000020A");
  }

  const char* board_;
};

class ExecWireM0 : public ExecWire {
 protected:
  ExecWireM0() : ExecWire("cortex-m0.ini") {}
};
class ExecWireM4 : public ExecWire {
 protected:
  ExecWireM4() : ExecWire("cortex-m4.ini") {}
};

}  // namespace

TEST_F(ExecWireM0, TheEntrySeriesPartHaltsOnABkptAndHasNoFpRegisters) {
  EXPECT_EQ(zan_text(info.name), "SarnA-Family");
  BkptInRam();
  SetRegister(0x40, 0x3F800000);
  EXPECT_EQ(Register(0x40), 0u);
}

TEST_F(ExecWireM4, BkptInRamAndFpbBreakpointInFlashHalt) {
  EXPECT_EQ(zan_text(info.name), "SarnB-Family");
  BkptInRam();
  // The FPB instead of a BKPT: the upper halfword of the word at 0x108.
  Write32(kFpCtrl, 3);
  Write32(kFpComp0 + 4, 0x80000109);
  RunUntilHalted(0x100);
  EXPECT_EQ(Read32(kDfsr), 2u);
  EXPECT_EQ(Register(15), 0x10Au);
  SetRegister(0x45, 0xC0490FDB);
  EXPECT_EQ(Register(0x45), 0xC0490FDBu);
}

TEST_F(ExecWireM4, AWatchpointHaltsTheCoreAfterTheProgramsAccess) {
  Write32(kDemcr, 0x01000000);  // TRCENA
  Write32(kDwtComp0, kRam + 0x300);
  Write32(kDwtComp0 + 4, 2);
  Write32(kDwtComp0 + 8, 6);  // write watch
  SetRegister(15, 0x100);
  Write32(kDfsr, 0x1F);
  Write32(kDhcsr, 0xA05F0001);
  EXPECT_EQ(Read32(kDhcsr) & kSHalt, 0u);
  EXPECT_EQ(Control("access 0x20000300 4 r"), "ok 0x00000000");
  EXPECT_EQ(Read32(kDhcsr) & kSHalt, 0u);
  EXPECT_EQ(Control("access 0x20000302 2 w 0x55AA"), "ok");
  EXPECT_TRUE(WaitHalted(5000));
  EXPECT_EQ(Read32(kDfsr), 4u);  // DWTTRAP
  EXPECT_EQ(Read32(kDwtComp0 + 8), 6u | 1u << 24);
  EXPECT_EQ(Read32(kDwtComp0 + 8), 6u);
  EXPECT_EQ(Peek(kRam + 0x300, 4), (std::vector<uint8_t>{0, 0, 0xAA, 0x55}));
}
