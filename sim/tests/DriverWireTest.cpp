// The simulated flash driver over the wire, without the flash server: a test host speaks through
// zan_api.so to LOMA, which drives krvsim's probe, and does what a host's driver start does:
// downloads the image the build generated, writes the parameter block into R0-R7 and the PC,
// releases the core, polls DHCSR and reads R0-R7 back. krvsim's control channel checks the
// flash; the checksum is compared with a few lines of Python written from the framework's rule.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

constexpr uint32_t kRam = 0x20000000, kTrBuf = 0x20008000, kPage = 0x8000;
constexpr uint32_t kDhcsr = 0xE000EDF0, kDcrsr = 0xE000EDF4, kDcrdr = 0xE000EDF8, kDfsr = 0xE000ED30;
constexpr uint32_t kSHalt = 1U << 17, kSRegRdy = 1U << 16;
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

class DriverWire : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  zan_port* port = nullptr;

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    // Flash: a vector table, then zeros up to the end of the second sector.
    std::vector<uint8_t> flash(2 * kPage, 0);
    const uint8_t vectors[] = {0x00, 0x10, 0x00, 0x20, 0x01, 0x01, 0x00, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), flash.begin());
    std::ofstream(folder_ + "/flash.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    ASSERT_EQ(Control("flash-load " + folder_ + "/flash.bin"), "ok");
    const zan_server_info server = Server();
    zan_error_word e = 0;
    port = api->open_port(nullptr, &server, apipeer::kZeroKey, &e);
    ASSERT_NE(port, nullptr);
    api->map_port(port, 0, ZAN_PORT_JTAG, 0, &e);
    ASSERT_EQ(e, 0u);
    zan_device_info info{};
    api->connect_to_device(port, 0, &info, &e);
    ASSERT_EQ(e, 0u);
    api->init_device(port, apipeer::kZeroKey, ZAN_DIO_RESET_AND_HALT, &e);
    ASSERT_EQ(e, 0u);
    ASSERT_EQ(StateField(Control("state"), "core"), "halted");
    // The driver image as the build wrote it next to the board file.
    image = ReadFile(folder_ + "/flashdrv-cm-sim.bin");
    ASSERT_GE(image.size(), 24u);
    ASSERT_EQ(Write(kRam, image), 0u);
  }
  void TearDown() override {
    zan_error_word e = 0;
    if (port) api->close_port(port, &e);
    LomaFixtureOn::TearDown();
  }

  zan_error_word Write(uint32_t address, std::vector<uint8_t> data) {
    zan_transaction t;
    t.operation = ZAN_TRA_W;
    t.count = static_cast<uint16_t>(data.size());
    t.address = address;
    t.data = data.data();
    zan_list list;
    list.count = 1;
    list.entries = &t;
    zan_error_word e = 0;
    api->exchange_list(port, &list, &e);
    return e;
  }
  zan_error_word Read(uint32_t address, std::vector<uint8_t>* data) {
    zan_transaction t;
    t.operation = ZAN_TRA_R;
    t.count = static_cast<uint16_t>(data->size());
    t.address = address;
    t.data = data->data();
    zan_list list;
    list.count = 1;
    list.entries = &t;
    zan_error_word e = 0;
    api->exchange_list(port, &list, &e);
    return e;
  }
  void Write32(uint32_t address, uint32_t v) {
    std::vector<uint8_t> w(4);
    zan_put_u32(w.data(), v);
    ASSERT_EQ(Write(address, w), 0u) << std::hex << address;
  }
  uint32_t Read32(uint32_t address) {
    std::vector<uint8_t> w(4);
    EXPECT_EQ(Read(address, &w), 0u) << std::hex << address;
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
  // What a driver start does: R0-R7, PC at the image, Thumb state, DFSR cleared, then release.
  void Start(const Words& w) {
    for (unsigned i = 0; i < 8; ++i) SetRegister(i, w[i]);
    SetRegister(15, kRam);
    SetRegister(16, 0x01000000);
    Write32(kDfsr, 0x1F);
    Write32(kDhcsr, 0xA05F0001);
  }
  // Polls DHCSR until the core halts, at most `boundMs`.
  bool WaitHalted(int boundMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
      if (Read32(kDhcsr) & kSHalt) return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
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

  std::vector<uint8_t> image;
};

}  // namespace

TEST_F(DriverWire, InitEraseProgramVerifyAndChecksum) {
  EXPECT_EQ(Command({0, 0, 8000, 125, 8, 0, 0, 0x80FF}), (Words{0x8000, 0x2000, 0x8000, 0xFFFF, 0x84DF, 1, 0, 0}));

  // Erase the second sector, then program one page of it through the transfer buffer.
  EXPECT_EQ(Command({2, 0, 0, kPage, 1, 0, 0x8000, 0x80FF})[7], 0);
  std::vector<uint8_t> page(256);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  ASSERT_EQ(Write(kTrBuf, page), 0u);
  EXPECT_EQ(Command({3, 0, 0, kPage, 1, 0x2000, 0x8000, 256})[7], 0);
  EXPECT_EQ(Command({4, 0, 0, kPage, 256, 0x2000, 0x8000, 256})[7], 0);
  // Programming the same page again over changed data is refused with the first such byte.
  std::vector<uint8_t> changed = page;
  changed[3] = 0xFF;
  ASSERT_EQ(Write(kTrBuf, changed), 0u);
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
  ASSERT_EQ(Write(0x20004000, {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0}), 0u);
  const Words crc = Command({10, 0x4000, 0x2000, 9, 0x6003, 0, 0, 0x80FF});
  EXPECT_EQ(crc[0], 0xEA0D);
  EXPECT_EQ(crc[7], 0);
  EXPECT_EQ(PythonSignature(digits), 0xEA0Du);
  EXPECT_EQ(StateField(Control("state"), "drv_cmds"), "8");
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
