// The USB probe's firmware on map 133: its records, the unlock, the sector and block commands and
// their effect on the four areas, and the restarts into what the probe boots; in process through
// the USB bridge, and once through a running krvsim.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "sim/Model.h"
#include "sim/tests/SimBoard.h"
#include "sim/tests/TestBoard.h"
#include "sim/tests/UsbBridgeClient.h"

namespace sim::test {
namespace {

constexpr uint32_t kProbeUid = 0x12345678, kProbeId = 0x00C0FFEE;

// The tool's side of the unlock rule, with the constant of placeholders.ini [probe_update].
uint32_t ProbePlaceholderConstant() {
  IniFile ini;
  std::string error;
  uint64_t constant = 0;
  EXPECT_TRUE(ini.Load(std::string(KRV_SOURCE_DIR) + "/sim/boards/placeholders.ini", &error)) << error;
  EXPECT_TRUE(ParseNumber(ini.Get("probe_update", "unlock_constant"), &constant));
  return static_cast<uint32_t>(constant);
}
uint32_t ProbeUnlockWord(uint32_t id) {
  static const uint32_t constant = ProbePlaceholderConstant();
  return ((id << 7) | (id >> 25)) ^ ~id ^ constant;
}

Bytes ProbeWord(uint32_t v) {
  Bytes b;
  BridgeClient::Put32(b, v);
  return b;
}

// One list packet of one transaction on map 133 (operation 1 byte write, 8 read, 9 32-bit write).
Bytes ProbeList(uint8_t type, uint16_t count, uint32_t addr, const Bytes& data = {}) {
  Bytes p{
      0, 0, 0x48, 1, 1, 1, 0, 0, 0, 0, 0, 0, type, 133, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  const Bytes a = ProbeWord(addr);
  p.insert(p.end(), a.begin(), a.end());
  p.insert(p.end(), data.begin(), data.end());
  p.resize((p.size() + 3) & ~size_t{3}, 0);
  p[0] = static_cast<uint8_t>(p.size());
  p[1] = static_cast<uint8_t>(p.size() >> 8);
  return p;
}

Bytes ProbeBlock(uint16_t count, uint16_t offset, uint8_t fill) {
  Bytes b{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(offset),
          static_cast<uint8_t>(offset >> 8)};
  b.resize(4 + 512, fill);
  return b;
}

// A firmware image of 64 KiB: a version text at 8, a signature at 0xFFF0.
Bytes ProbeImage(const std::string& version, uint16_t signature, uint8_t fill = 0x5A) {
  Bytes image(0x10000, 0xFF);
  std::fill(image.begin(), image.begin() + 0x400, fill);
  std::fill_n(image.begin() + 8, 8, 0);
  std::copy(version.begin(), version.end(), image.begin() + 8);
  image[0xFFF0] = static_cast<uint8_t>(signature);
  image[0xFFF1] = static_cast<uint8_t>(signature >> 8);
  return image;
}

// The result of a one-transaction list: error byte, bytes done and the data read.
struct ProbeResult {
  uint8_t error = 0xFF;
  uint16_t done = 0;
  Bytes data;
  bool answered = false;
};

class UsbProbeTest : public ::testing::Test {
 protected:
  virtual std::string Keys() { return {}; }

  void SetUp() override {
    model_ =
        std::make_unique<Model>(DefaultBoard("[box]\nuid=0x12345678\ntarget=memory\nprobe_id=0x00C0FFEE\n"
                                             "restart_ms=0\ncore_codes=0x11,0x22\n" +
                                             Keys()));
    std::string error;
    ASSERT_TRUE(model_->Start(&error)) << error;
    client_ = std::make_unique<UsbBridgeClient>([this](const Bytes& frame) {
      Bytes in = frame, out;
      EXPECT_TRUE(model_->usb.Process(1, in, out));
      return out;
    });
    std::vector<std::pair<uint8_t, std::string>> events;
    ASSERT_EQ(client_->Events(&events), UsbBridgeClient::kOk);
    ASSERT_NO_FATAL_FAILURE(Open());
  }

  void Open() {
    ASSERT_EQ(client_->Open("usb/box/12345678", &handle_), UsbBridgeClient::kOk);
    ASSERT_EQ(client_->SetConfiguration(handle_, 1), UsbBridgeClient::kOk);
  }

  ProbeResult Run(uint8_t type, uint16_t count, uint32_t addr, const Bytes& data = {}) {
    Bytes packet = ProbeList(type, count, addr, data);
    packet.resize((packet.size() + 63) & ~size_t{63}, 0);
    ProbeResult r;
    if (client_->BulkWrite(handle_, 0x02, packet) != UsbBridgeClient::kOk) return r;
    Bytes in;
    if (client_->BulkRead(handle_, 0x81, 4096, &in) != UsbBridgeClient::kOk || in.size() < 16) return r;
    r.answered = true;
    r.error = in[13];
    r.done = static_cast<uint16_t>(in[14] | (in[15] << 8));
    if (in[12] & 0x80) r.data.assign(in.begin() + 16, in.begin() + 16 + r.done);
    return r;
  }
  uint8_t Cmd(uint32_t addr, const Bytes& data = {}) {
    return Run(data.empty() ? 0x01 : 0x09, static_cast<uint16_t>(data.size()), addr, data).error;
  }
  Bytes Config() { return Run(0x08, 52, 0x200).data; }
  void Unlock(uint32_t word = ProbeUnlockWord(kProbeId)) {
    Bytes control = Run(0x08, 24, 0x300).data;
    ASSERT_EQ(control.size(), 24U);
    for (int i = 0; i < 4; ++i) control[4 + i] = static_cast<uint8_t>(word >> (8 * i));
    ASSERT_EQ(Run(0x09, 24, 0x300, control).error, 0);
  }
  UsbProbeFirmware& Fw() { return model_->usb.BoxByUid(kProbeUid)->Firmware(); }
  std::vector<Bytes> Areas() {
    std::vector<Bytes> a;
    for (unsigned i = 0; i < 4; ++i) a.push_back(Fw().AreaData(i));
    return a;
  }
  // Sends an image by the sector method into `sector` and writes it.
  void SendSector(uint32_t sector, const Bytes& image, bool erase = true) {
    ASSERT_EQ(Cmd(0xF100, ProbeWord(sector)), 0);
    if (erase) {
      ASSERT_EQ(Cmd(0xF200), 0);
    }
    for (size_t at = 0; at < image.size(); at += 16)
      ASSERT_EQ(Cmd(0xF300, Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                                  image.begin() + static_cast<std::ptrdiff_t>(at + 16))),
                0);
    ASSERT_EQ(Cmd(0xF400), 0);
  }
  // Sends an image by the block method (blocks of all 0xFF skipped) and finishes it as `kind`;
  // the finish's reply goes with the restart.
  void SendBlocks(const Bytes& image, uint32_t kind, bool finish) {
    ASSERT_EQ(Cmd(0xF800), 0);
    for (uint32_t at = 0; at < image.size(); at += 512) {
      if (std::all_of(image.begin() + at, image.begin() + at + 512, [](uint8_t b) { return b == 0xFF; })) continue;
      Bytes block = ProbeBlock(512, static_cast<uint16_t>(at), 0);
      std::copy_n(image.begin() + at, 512, block.begin() + 4);
      ASSERT_EQ(Cmd(0xF900, block), 0) << at;
    }
    if (finish) {
      ASSERT_FALSE(Run(0x09, 4, 0xFA00, ProbeWord(kind)).answered);
    }
  }
  // After a restart: the removal, then (time passed) the arrival; the probe is opened again.
  void ExpectRestart() {
    std::vector<std::pair<uint8_t, std::string>> events;
    model_->Tick();
    ASSERT_EQ(client_->Events(&events), UsbBridgeClient::kOk);
    const std::vector<std::pair<uint8_t, std::string>> both = {{2, "usb/box/12345678"}, {1, "usb/box/12345678"}};
    ASSERT_EQ(events, both);
    ASSERT_EQ(client_->Close(handle_), UsbBridgeClient::kOk);
    ASSERT_NO_FATAL_FAILURE(Open());
  }
  Bytes Record() {
    Bytes d;
    EXPECT_EQ(client_->Descriptor(handle_, 3, 5, 255, &d), UsbBridgeClient::kOk);
    return d.size() >= 14 ? Bytes(d.begin() + 2, d.end()) : Bytes{};
  }

  std::unique_ptr<Model> model_;
  std::unique_ptr<UsbBridgeClient> client_;
  uint32_t handle_ = 0;
};

TEST_F(UsbProbeTest, RecordsAndTheUnlockWord) {
  EXPECT_EQ(UsbProbeSetup::kUnlockConstant, ProbePlaceholderConstant());  // krvsim's copy of the placeholder
  const Bytes c = Config();
  ASSERT_EQ(c.size(), 52U);
  EXPECT_EQ(c[0], 0x02);  // an update area, no FPGA
  EXPECT_EQ(BridgeClient::Get32(c, 4), kProbeId);
  EXPECT_EQ(BridgeClient::Get32(c, 16), 7U);
  EXPECT_EQ(UsbBridgeClient::Text(c, 20, 8), "V1.6.00");
  EXPECT_EQ(UsbBridgeClient::Text(c, 28, 8), "V4.0.00");
  EXPECT_EQ(UsbBridgeClient::Text(c, 36, 15), "SIM CORE");
  EXPECT_EQ(Run(0x08, 8, 0x200 + 48).error, 0x08);           // past the record's end
  EXPECT_EQ(Run(0x09, 4, 0x200, ProbeWord(0)).error, 0x04);  // read-only

  // Every flash command is refused while locked, and nothing changes; the two others work.
  const std::vector<Bytes> before = Areas();
  const std::vector<std::pair<uint32_t, Bytes>> commands = {
      {0xF000, {}},          {0xF100, ProbeWord(1)}, {0xF200, {}}, {0xF300, Bytes(16, 0)},
      {0xF400, {}},          {0xF600, {}},           {0xF800, {}}, {0xF900, ProbeBlock(512, 0, 0)},
      {0xFA00, ProbeWord(1)}};
  for (const auto& [addr, data] : commands) EXPECT_EQ(Cmd(addr, data), 0x04) << std::hex << addr;
  EXPECT_EQ(Cmd(0x100), 0);
  EXPECT_EQ(Cmd(0, ProbeWord(0x22)), 0);  // core query: a listed code
  EXPECT_EQ(Cmd(0, ProbeWord(0x33)), 0x04);
  EXPECT_EQ(Areas(), before);

  // A wrong word keeps the lock; the right one opens it; the other control bytes keep what is written.
  ASSERT_NO_FATAL_FAILURE(Unlock(ProbeUnlockWord(kProbeId) ^ 1));
  EXPECT_EQ(Cmd(0xF000), 0x04);
  ASSERT_EQ(Run(0x09, 4, 0x300 + 12, ProbeWord(0xA5A5A5A5)).error, 0);
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF000), 0);
  const Bytes control = Run(0x08, 24, 0x300).data;
  EXPECT_EQ(BridgeClient::Get32(control, 4), ProbeUnlockWord(kProbeId));
  EXPECT_EQ(BridgeClient::Get32(control, 12), 0xA5A5A5A5U);
  EXPECT_EQ(control[0] & 1, 0);
}

TEST_F(UsbProbeTest, SectorCommandsAndTheirRefusals) {
  ASSERT_NO_FATAL_FAILURE(Unlock());
  const std::vector<Bytes> before = Areas();
  EXPECT_EQ(Cmd(0xF300, Bytes(16, 0)), 0x04);  // send before a sector is selected
  EXPECT_EQ(Cmd(0xF200), 0x04);
  EXPECT_EQ(Cmd(0xF100, ProbeWord(0)), 0x04);  // the boot firmware is no sector
  EXPECT_EQ(Cmd(0xF100, ProbeWord(4)), 0x04);
  EXPECT_EQ(Run(0x09, 8, 0xF300, Bytes(8, 0)).error, 0x04);  // a send of 8 bytes
  EXPECT_EQ(Areas(), before);

  // The alternate area: erased, then 32 bytes sent and written.
  Bytes data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xF0 | (i & 0x0F));
  ASSERT_NO_FATAL_FAILURE(SendSector(3, data));
  Bytes expected(0x10000, 0xFF);
  std::copy(data.begin(), data.end(), expected.begin());
  EXPECT_EQ(Fw().AreaData(3), expected);
  // Written again without an erase: only bits that are set are cleared.
  ASSERT_NO_FATAL_FAILURE(SendSector(3, Bytes(16, 0x3C), false));
  for (size_t i = 0; i < 16; ++i) expected[i] &= 0x3C;
  EXPECT_EQ(Fw().AreaData(3), expected);
  EXPECT_EQ(Fw().AreaData(0), before[0]);
  EXPECT_EQ(Fw().AreaData(1), before[1]);
  // A close without an update write: no restart.
  EXPECT_EQ(Cmd(0xF600), 0);
  std::vector<std::pair<uint8_t, std::string>> events;
  ASSERT_EQ(client_->Events(&events), UsbBridgeClient::kOk);
  EXPECT_TRUE(events.empty());
}

TEST_F(UsbProbeTest, BlockRecordsAreCheckedAndUnsentBlocksStayErased) {
  // The alternate area holds zeros before.
  const std::string zeros = std::string(::testing::TempDir()) + "/probe-zeros.bin";
  std::ofstream(zeros, std::ios::binary) << std::string(0x10000, '\0');
  std::string error;
  ASSERT_TRUE(Fw().LoadArea(3, zeros, &error)) << error;
  std::remove(zeros.c_str());
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF900, ProbeBlock(512, 0, 0x11)), 0x04);  // not opened
  ASSERT_EQ(Cmd(0xF800), 0);
  const std::vector<Bytes> before = Areas();
  for (const auto& [count, offset] : {std::pair<uint16_t, uint16_t>{511, 0}, {1024, 0}, {512, 0x100}, {512, 0xFFFF}})
    EXPECT_EQ(Cmd(0xF900, ProbeBlock(count, offset, 0x22)), 0x04) << count << " " << offset;
  EXPECT_EQ(Run(0x09, 512, 0xF900, Bytes(512, 0)).error, 0x04);  // a record without its head
  EXPECT_EQ(Cmd(0xFA00, ProbeWord(7)), 0x04);                    // no such image kind
  EXPECT_EQ(Areas(), before);
  ASSERT_EQ(Cmd(0xF900, ProbeBlock(512, 0xFE00, 0x33)), 0);
  ASSERT_EQ(Cmd(0xF900, ProbeBlock(512, 0x0400, 0x44)), 0);
  ASSERT_FALSE(Run(0x09, 4, 0xFA00, ProbeWord(3)).answered);
  ASSERT_NO_FATAL_FAILURE(ExpectRestart());
  Bytes expected(0x10000, 0xFF);
  std::fill_n(expected.begin() + 0xFE00, 512, 0x33);
  std::fill_n(expected.begin() + 0x0400, 512, 0x44);
  EXPECT_EQ(Fw().AreaData(3), expected);  // the blocks never sent read erased
}

// A finish of each image kind lands in its area and restarts the probe; the tool skips the
// blocks that are all 0xFF.
TEST_F(UsbProbeTest, FinishWithEachImageKind) {
  Bytes fpga(0x10000, 0xFF);
  std::copy_n(Bytes{0x02, 0x19, 0x03, 0x31, 0x77}.begin(), 5, fpga.begin());
  const Bytes images[4] = {ProbeImage("V1.7.03", 0xBACE, 0x10), ProbeImage("V4.1.00", 0xDA77, 0x11), fpga,
                           ProbeImage("V4.1.00", 0xDA77, 0x13)};
  for (uint32_t kind = 0; kind < 4; ++kind) {
    SCOPED_TRACE(kind);
    ASSERT_NO_FATAL_FAILURE(Unlock());
    ASSERT_NO_FATAL_FAILURE(SendBlocks(images[kind], kind, true));
    ASSERT_NO_FATAL_FAILURE(ExpectRestart());
    EXPECT_EQ(Fw().AreaData(kind), images[kind]);
  }
  const Bytes c = Config();
  EXPECT_EQ(UsbBridgeClient::Text(c, 20, 8), "V1.7.03");
  EXPECT_EQ(UsbBridgeClient::Text(c, 28, 8), "V4.1.00");
  EXPECT_EQ(Bytes(c.begin() + 8, c.begin() + 12), (Bytes{0x02, 0x19, 0x03, 0x31}));  // the FPGA revision
}

// What the probe boots after a restart: a good update image, or its boot firmware in boot mode.
TEST_F(UsbProbeTest, RestartBootsTheUpdateImageOnlyWhenItIsGood) {
  struct Case {
    const char* what;
    Bytes image;
    uint8_t kind;
    uint16_t version;
    const char* updateText;
  };
  Bytes badText = ProbeImage("V4.2.07", 0xDA77);
  badText[10] = 'x';
  const Case cases[] = {{"good", ProbeImage("V4.2.07", 0xDA77), 0x20, 0x0402, "V4.2.07"},
                        {"boot signature", ProbeImage("V4.2.07", 0xBACE), 0x19, 0x0106, "V1.6.00"},
                        {"version text", badText, 0x19, 0x0106, "V1.6.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Unlock());
    ASSERT_NO_FATAL_FAILURE(SendBlocks(c.image, 1, true));
    ASSERT_NO_FATAL_FAILURE(ExpectRestart());
    const Bytes r = Record();
    ASSERT_GE(r.size(), 8U);
    EXPECT_EQ(BridgeClient::Get32(r, 0), kProbeUid);
    EXPECT_EQ(r[4], c.kind);
    EXPECT_EQ(r[6] | (r[7] << 8), c.version);
    const Bytes config = Config();
    EXPECT_EQ(UsbBridgeClient::Text(config, 20, 8), "V1.6.00");
    EXPECT_EQ(UsbBridgeClient::Text(config, 28, 8), c.updateText);
  }
  // The sector method: a close after a written update sector restarts too.
  ASSERT_NO_FATAL_FAILURE(Unlock());
  ASSERT_NO_FATAL_FAILURE(SendSector(1, ProbeImage("V4.3.00", 0xDA77)));
  EXPECT_FALSE(Run(0x01, 0, 0xF600).answered);
  ASSERT_NO_FATAL_FAILURE(ExpectRestart());
  EXPECT_EQ(Record()[4], 0x20);
  EXPECT_EQ(UsbBridgeClient::Text(Config(), 28, 8), "V4.3.00");
}

class UsbProbeOldTest : public UsbProbeTest {
 protected:
  std::string Keys() override {
    return "boot_version=V1.5.09\nhw_revision=6\nreplug_after_erase=on\nfpga=2\nforced_old=on\n";
  }
};

// An old probe: DEVICE_DATA on sector commands that worked, no block method, and after an erase
// it answers nothing until it is replugged.
TEST_F(UsbProbeOldTest, OldBootFirmwareAndUnplugAfterErase) {
  const Bytes c = Config();
  EXPECT_EQ(c[0], 0x01 | 0x02 | 0x40 | 0x88);
  EXPECT_EQ(Run(0x08, 1, 0x300).data, Bytes{0x01});  // unplug after an erase
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF800), 0x04);  // hardware revision 6
  EXPECT_EQ(Cmd(0xF000), 0x08);
  EXPECT_EQ(Cmd(0xF100, ProbeWord(1)), 0x08);
  const ProbeResult erase = Run(0x01, 0, 0xF200);
  EXPECT_TRUE(erase.answered);
  EXPECT_EQ(erase.error, 0x08);
  EXPECT_EQ(Fw().AreaData(1), Bytes(0x10000, 0xFF));
  EXPECT_FALSE(Run(0x08, 52, 0x200).answered);
  // The user plugs it off and on: it answers again, locked, with the sector to be selected anew.
  ASSERT_EQ(model_->usb.Replug(kProbeUid), "");
  ASSERT_EQ(client_->Close(handle_), UsbBridgeClient::kOk);
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(Record()[4], 0x19);  // the erased update area: boot mode
  EXPECT_EQ(Cmd(0xF100, ProbeWord(1)), 0x04);
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF300, Bytes(16, 0)), 0x04);
  EXPECT_EQ(Cmd(0xF100, ProbeWord(1)), 0x08);
  EXPECT_EQ(Cmd(0xF300, Bytes(16, 0)), 0x08);
}

// The control channel's probe commands and faults.
TEST_F(UsbProbeTest, FaultsAndControlCommands) {
  ASSERT_NO_FATAL_FAILURE(Unlock());
  std::string error;
  ASSERT_TRUE(model_->ApplyFault("flash-fail", "select 2", &error)) << error;
  EXPECT_EQ(Cmd(0xF100, ProbeWord(3)), 0x04);
  EXPECT_EQ(Cmd(0xF200), 0x04);  // nothing was selected
  EXPECT_EQ(Cmd(0xF100, ProbeWord(3)), 0x04);
  EXPECT_EQ(Cmd(0xF100, ProbeWord(3)), 0);
  EXPECT_FALSE(model_->ApplyFault("flash-fail", "format", &error));

  // A key taken at the next start; a probe that does not come back until it is plugged.
  EXPECT_EQ(Fw().Configure("hw_revision=6"), "");
  EXPECT_NE(Fw().Configure("update_image=x.bin"), "");
  EXPECT_NE(Fw().Configure("uid=5"), "");
  EXPECT_EQ(Cmd(0xF800), 0);
  ASSERT_TRUE(model_->ApplyFault("no-restart", "", &error));
  ASSERT_NO_FATAL_FAILURE(SendBlocks(ProbeImage("V4.0.01", 0xDA77), 1, false));
  EXPECT_FALSE(Run(0x09, 4, 0xFA00, ProbeWord(1)).answered);
  model_->Tick();
  std::vector<std::pair<uint8_t, std::string>> events;
  ASSERT_EQ(client_->Events(&events), UsbBridgeClient::kOk);
  EXPECT_EQ(events, (std::vector<std::pair<uint8_t, std::string>>{{2, "usb/box/12345678"}}));
  ASSERT_EQ(model_->usb.Plug(kProbeUid), "");
  ASSERT_EQ(client_->Close(handle_), UsbBridgeClient::kOk);
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(BridgeClient::Get32(Config(), 16), 6U);
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF800), 0x04);

  // Another unlock constant: the tool's word opens nothing.
  EXPECT_EQ(Fw().Configure("unlock_constant=0x12345678"), "");
  ASSERT_EQ(model_->usb.Replug(kProbeUid), "");
  ASSERT_EQ(client_->Close(handle_), UsbBridgeClient::kOk);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Unlock());
  EXPECT_EQ(Cmd(0xF000), 0x04);
}

// Through a running krvsim: read the configuration, unlock, write one block, finish, and see the
// probe leave and come back with the new version.
class UsbProbeProcessTest : public SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x0BADF00D\nprobe_id=77\nrestart_ms=50\n"; }
};

TEST_F(UsbProbeProcessTest, BlockUpdateThroughTheBridge) {
  ASSERT_NE(usbPort_, 0) << startLine_;
  TcpLink link;
  ASSERT_TRUE(link.Connect(usbPort_));
  UsbBridgeClient c(FrameTransport(link));
  const std::string path = "usb/box/0BADF00D";
  uint32_t h = 0;
  auto open = [&] {
    ASSERT_EQ(c.Open(path, &h), UsbBridgeClient::kOk);
    ASSERT_EQ(c.SetConfiguration(h, 1), UsbBridgeClient::kOk);
  };
  auto run = [&](uint8_t type, uint16_t count, uint32_t addr, const Bytes& data) {
    Bytes p = ProbeList(type, count, addr, data), in, part;
    EXPECT_EQ(c.BulkWrite(h, 0x02, p), UsbBridgeClient::kOk);
    for (int tries = 0; in.size() < 16 && tries < 100; ++tries) {
      if (c.BulkRead(h, 0x81, 4096, &part) != UsbBridgeClient::kOk) break;
      in.insert(in.end(), part.begin(), part.end());
    }
    return in;
  };
  std::vector<std::pair<uint8_t, std::string>> events;
  ASSERT_EQ(c.Events(&events), UsbBridgeClient::kOk);
  ASSERT_NO_FATAL_FAILURE(open());
  const Bytes config = run(0x08, 52, 0x200, {});
  ASSERT_EQ(config.size(), 16U + 52);
  EXPECT_EQ(BridgeClient::Get32(config, 16 + 4), 77U);
  Bytes control = run(0x08, 24, 0x300, {});
  ASSERT_EQ(control.size(), 16U + 24);
  control.erase(control.begin(), control.begin() + 16);
  const uint32_t word = ProbeUnlockWord(77);
  for (int i = 0; i < 4; ++i) control[4 + i] = static_cast<uint8_t>(word >> (8 * i));
  ASSERT_EQ(run(0x09, 24, 0x300, control)[13], 0);
  ASSERT_EQ(run(0x01, 0, 0xF800, {})[13], 0);
  const Bytes image = ProbeImage("V4.5.00", 0xDA77);
  Bytes first = ProbeBlock(512, 0, 0);
  std::copy_n(image.begin(), 512, first.begin() + 4);
  Bytes last = ProbeBlock(512, 0xFE00, 0);
  std::copy_n(image.begin() + 0xFE00, 512, last.begin() + 4);
  ASSERT_EQ(run(0x09, 516, 0xF900, first)[13], 0);
  ASSERT_EQ(run(0x09, 516, 0xF900, last)[13], 0);
  ASSERT_EQ(c.BulkWrite(h, 0x02, ProbeList(0x09, 4, 0xFA00, ProbeWord(1))), UsbBridgeClient::kOk);

  // The removal at once, the arrival after the restart time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events.size() < 2 && std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(c.Events(&events), UsbBridgeClient::kOk);
    if (events.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(events, (std::vector<std::pair<uint8_t, std::string>>{{2, path}, {1, path}}));
  ASSERT_EQ(c.Close(h), UsbBridgeClient::kOk);
  ASSERT_NO_FATAL_FAILURE(open());
  Bytes d;
  ASSERT_EQ(c.Descriptor(h, 3, 5, 255, &d), UsbBridgeClient::kOk);
  ASSERT_GE(d.size(), 10U);
  EXPECT_EQ(d[6], 0x20);
  EXPECT_EQ(d[8], 5);  // V4.5
  EXPECT_EQ(d[9], 4);
  EXPECT_EQ(UsbBridgeClient::Text(run(0x08, 8, 0x200 + 28, {}), 16, 8), "V4.5.00");

  // The area as the control channel dumps it.
  const std::string dump = std::string(::testing::TempDir()) + "/probe-update-area.bin";
  ASSERT_EQ(Control("box-flash-dump 0x0BADF00D update " + dump), "ok");
  std::ifstream f(dump, std::ios::binary);
  const Bytes got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Bytes expected(0x10000, 0xFF);
  std::copy_n(image.begin(), 512, expected.begin());
  std::copy_n(image.begin() + 0xFE00, 512, expected.begin() + 0xFE00);
  EXPECT_EQ(got, expected);
  std::remove(dump.c_str());

  // The other control lines refuse what they cannot take.
  EXPECT_EQ(Control("box-config 0x0BADF00D hw_revision=6"), "ok");
  EXPECT_EQ(Control("box-config 0x0BADF00D core_name=ABCDEFGHIJKLMNOP"), "error core_name: at most 15 characters");
  EXPECT_EQ(Control("box-config 0x0BADF00D uid=1"), "error not a key of the probe firmware: uid");
  EXPECT_EQ(Control("box-flash-load 0x0BADF00D fpga " + dump), "error cannot read " + dump);
  EXPECT_EQ(Control("box-flash-dump 0x0BADF00D flash " + dump),
            "error usage: box-flash-dump UID boot|update|fpga|alternate FILE");
  EXPECT_EQ(Control("box-config 0x1 hw_revision=6"), "error no box with that uid");
  EXPECT_EQ(Control("fault flash-fail finish 2"), "ok");
}

// Bad keys of the probe firmware stop krvsim at start with the key named.
TEST(UsbProbeBoardTest, BadKeysAreRefusedAtStart) {
  for (const char* keys : {"boot_version=4.0.00", "fpga=3", "core_codes=1,x", "update_image=missing.bin",
                           "replug_after_erase=yes", "restart_ms=-1"}) {
    Model model(DefaultBoard(std::string("[box]\n") + keys + "\n"));
    std::string error;
    EXPECT_FALSE(model.Start(&error)) << keys;
    EXPECT_NE(error.find("[box]"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sim::test
