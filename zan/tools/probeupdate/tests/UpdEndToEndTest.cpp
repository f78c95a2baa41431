// The probe update tool's core against the real chain on loopback: the broker starts the probe
// build of the USB box server from the installation, which serves krvsim's USB probe; firmware
// and FPGA updates by the block and the sector method, checked in krvsim's flash areas and trace.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/tools/probeupdate/UpdCore.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kUpdE2eProgram = "zan_server_usb11_jtag_over_sorbin";

class UpdE2eUi : public upd_ui {
 public:
  std::vector<std::pair<std::string, upd_color>> lines;
  std::vector<std::string> boxes;
  void Log(const std::string& text, upd_color color) override { lines.emplace_back(text, color); }
  bool MessageBox(const std::string& text, const std::string&, bool) override {
    boxes.push_back(text);
    return true;
  }
  void ProgressRange(int, int) override {}
  void ProgressStep(int) override {}
  void ProgressPos(int) override {}
  void ProgressStepIt() override {}
  void Repaint() override {}
  std::string All() const {
    std::string text;
    for (const auto& l : lines) text += l.first + "\n";
    for (const auto& b : boxes) text += "[box] " + b + "\n";
    return text;
  }
};

Bytes UpdE2eImage(const std::string& version, uint16_t signature, uint8_t fill) {
  Bytes image(UPD_IMAGE_SIZE, 0xFF);
  std::fill(image.begin(), image.begin() + 0x500, fill);
  std::fill_n(image.begin() + 8, 8, 0);
  std::copy(version.begin(), version.end(), image.begin() + 8);
  image[0xFFF0] = static_cast<uint8_t>(signature);
  image[0xFFF1] = static_cast<uint8_t>(signature >> 8);
  return image;
}

// The table with shortened long waits; the probe's restart still has time to come back.
zan_api_table g_updE2eTable;
void UpdE2eSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms >= 80 ? ms / 4 : ms)); }

class UpdEndToEnd : public sim::test::SimBoard, public ::testing::WithParamInterface<int> {
 protected:
  std::string Extra() override {
    return "[box]\nuid=0x5A000001\nhw_revision=" + std::to_string(GetParam()) + "\nfpga=2\n";
  }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "usb"});
    return args;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    const std::string folder = broker_.home.Path() + "/servers/" + kUpdE2eProgram;
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(std::string(KRV_BIN_DIR) + "/" + kUpdE2eProgram, folder + "/" + kUpdE2eProgram);
    // One slot: the tool's search then ends at the probe instead of waiting on empty slots.
    std::ofstream(folder + "/zan_server_config.ini") << "ZAN_USB_MAX_DEVICES 1\n";
    std::ofstream(broker_.home.Path() + "/zanhpas/zan_hub.ids")
        << "\"JTAG over Sorbin\" \"" << kUpdE2eProgram << "\" \"Quendra\" V1.16 PT4 4\n";
    ASSERT_TRUE(broker_.Start());
    zan_error_word e = 0;
    const zan_api_table* table = krvtest::LoadClientTable(3, &e);
    ASSERT_NE(table, nullptr);
    g_updE2eTable = *table;
    g_updE2eTable.sleep_ms = UpdE2eSleep;
    s_.ui = &ui_;
    s_.loader = [](zan_error_word&) { return &g_updE2eTable; };
    s_.settings.wait_ms = 300;
    // Ends only the server this test's broker started, by its pid.
    s_.kill = [this](const std::string& name) {
      if (name != kUpdE2eProgram) return 603;
      const pid_t pid = ServerPid();
      if (pid <= 0 || kill(pid, SIGTERM) != 0) return 603;
      krvtest::WaitFor([&] { return kill(pid, 0) != 0; }, 10000);
      return 0;
    };
  }
  void TearDown() override {
    if (const pid_t pid = ServerPid(); pid > 0) {
      kill(pid, SIGTERM);
      krvtest::WaitFor([&] { return kill(pid, 0) != 0; }, 10000);
    }
    broker_.Stop();
    SimBoard::TearDown();
  }
  pid_t ServerPid() {
    std::vector<zan_server_info> list;
    if (!krvtest::BrokerList(broker_.port, 1, &list)) return 0;
    for (const auto& server : list)
      if (zan_text(server.name) == "JTAG over Sorbin") return static_cast<pid_t>(server.pid);
    return 0;
  }
  Bytes Area(const char* area) {
    const std::string file = folder_ + "/" + area + ".bin";
    EXPECT_EQ(Control("box-flash-dump 0x5A000001 " + std::string(area) + " " + file), "ok");
    const std::string text = ReadAll(file);
    return Bytes(text.begin(), text.end());
  }
  std::string Container(const Bytes& main, const Bytes& fpga1, const Bytes& fpga2, const Bytes& alternate) {
    Bytes file(32, 0);
    const uint32_t w[2] = {UPD_CONTAINER_WORD0, UPD_CONTAINER_WORD1};
    std::memcpy(file.data(), w, 8);
    file[10] = 3;
    file[11] = 1;
    for (const Bytes* b : {&main, &fpga1, &fpga2, &alternate}) file.insert(file.end(), b->begin(), b->end());
    return work_.Write("tvx_fw.img", std::string(file.begin(), file.end()));
  }

  krvtest::Broker broker_;
  TempDir work_;
  UpdE2eUi ui_;
  upd_state s_;
};

TEST_P(UpdEndToEnd, FirmwareFromAContainer) {
  const Bytes main = UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31);
  const Bytes alt = UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x42);
  Bytes fpga(UPD_IMAGE_SIZE, 0xFF);
  std::fill_n(fpga.begin(), 900, 0x20);
  const std::string path = Container(main, Bytes(UPD_IMAGE_SIZE, 0xFF), fpga, alt);
  s_.firmware_selected = true;
  s_.firmware_path = path;
  upd_firmware_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  EXPECT_EQ(Area("update"), main);
  EXPECT_EQ(Area("alternate"), alt);
  const std::string trace = Trace();
  if (GetParam() < 7) {
    EXPECT_NE(trace.find("update area written, 65536 bytes sent"), std::string::npos) << trace;
    EXPECT_NE(trace.find("alternate area written, 65536 bytes sent"), std::string::npos) << trace;
    return;
  }
  // Three blocks of each image hold data and one its signature: erased blocks are not sent.
  size_t blocks = 0;
  for (size_t at = trace.find("block at 0x"); at != std::string::npos; at = trace.find("block at 0x", at + 1)) ++blocks;
  EXPECT_EQ(blocks, 8u);
  EXPECT_EQ(trace.find("bytes sent"), std::string::npos);

  // The FPGA of this second-generation board: from the container's block 3, then from a plain file.
  s_.fpga_selected = true;
  s_.fpga_path = path;
  upd_fpga_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  EXPECT_EQ(Area("fpga"), fpga);
  Bytes plain(3000, 0x17);
  s_.fpga_path = work_.Write("tvx_MORV3_FPGA.bin", std::string(plain.begin(), plain.end()));
  upd_fpga_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  plain.resize(UPD_IMAGE_SIZE, 0xFF);
  EXPECT_EQ(Area("fpga"), plain);
}

TEST_P(UpdEndToEnd, AProbeBelowRevisionSevenAfterTheMainImageGetsItsAlternateBySectors) {
  if (GetParam() < 7) GTEST_SKIP() << "the probe starts below revision 7";
  ASSERT_EQ(Control("box-config 0x5A000001 hw_revision=6"), "ok");  // from its next start
  const Bytes main = UpdE2eImage("V4.2.09", UPD_SIGNATURE_UPDATE, 0x51);
  const Bytes alt = UpdE2eImage("V4.2.09", UPD_SIGNATURE_UPDATE, 0x62);
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  s_.firmware_selected = true;
  s_.firmware_path = Container(main, erased, erased, alt);
  upd_firmware_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  EXPECT_EQ(Area("update"), main);
  EXPECT_EQ(Area("alternate"), alt);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("update image finished"), std::string::npos) << trace;
  EXPECT_NE(trace.find("alternate area written, 65536 bytes sent"), std::string::npos) << trace;
}

TEST_P(UpdEndToEnd, BadInputLeavesTheProbeAsItWas) {
  if (GetParam() < 7) GTEST_SKIP() << "one revision shows it";
  const Bytes update = Area("update"), alternate = Area("alternate");
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  s_.firmware_selected = true;
  s_.firmware_path = Container(UpdE2eImage("V4.2.07", UPD_SIGNATURE_BOOT, 0x31), erased, erased, erased);
  upd_firmware_update(s_);
  EXPECT_FALSE(s_.success);
  EXPECT_EQ(ui_.boxes.back(), "Not a valid update file!");
  // A probe whose firmware expects another unlock word refuses the flash commands.
  ASSERT_EQ(Control("box-config 0x5A000001 unlock_constant=0x12345678"), "ok");
  ASSERT_EQ(Control("box-replug 0x5A000001"), "ok");
  s_.firmware_path = Container(UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31), erased, erased, erased);
  ASSERT_TRUE(krvtest::WaitFor([&] {
    upd_firmware_update(s_);
    return ui_.lines.back().first == "Flash opening error!";
  }));
  EXPECT_EQ(ui_.boxes.back(), "An error occured while opening FLASH! Plug on/off USB device and try again!");
  EXPECT_FALSE(s_.success);
  EXPECT_EQ(Area("update"), update);
  EXPECT_EQ(Area("alternate"), alternate);
}

INSTANTIATE_TEST_SUITE_P(Revisions, UpdEndToEnd, ::testing::Values(7, 6),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

}  // namespace
