// The chain of the probe update tool's end-to-end tests: the broker starts the probe build of the
// USB box server from the installation, which serves krvsim's USB probe (its revision the test's
// parameter); the tool's state with a recording UI and the client table with shortened waits.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Process.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/tools/probeupdate/UpdCore.h"
#include "zan/tools/probeupdate/tests/UpdRigSleep.h"

namespace updtest {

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

inline Bytes UpdE2eImage(const std::string& version, uint16_t signature, uint8_t fill) {
  Bytes image(UPD_IMAGE_SIZE, 0xFF);
  std::fill(image.begin(), image.begin() + 0x500, fill);
  std::fill_n(image.begin() + 8, 8, 0);
  std::copy(version.begin(), version.end(), image.begin() + 8);
  image[0xFFF0] = static_cast<uint8_t>(signature);
  image[0xFFF1] = static_cast<uint8_t>(signature >> 8);
  return image;
}

// The client table with the rig's waits (UpdRigSleep).
inline zan_api_table g_updChainTable;

// The chain: krvsim's probe 0x5A000001 with the settings of Box(), and the broker, which starts
// the probe build of the USB box server from its installation (one slot, so that the tool's
// search ends at the probe instead of waiting on empty slots).
class UpdChain : public sim::test::SimBoard {
 protected:
  virtual std::string Box() = 0;
  std::string Extra() override { return "[box]\nuid=0x5A000001\n" + Box(); }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    const std::string folder = broker_.home.Path() + "/servers/" + kUpdE2eProgram;
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(std::string(KRV_BIN_DIR) + "/" + kUpdE2eProgram, folder + "/" + kUpdE2eProgram);
    std::ofstream(folder + "/zan_server_config.ini") << "ZAN_USB_MAX_DEVICES 1\n";
    std::ofstream(broker_.home.Path() + "/zanhpas/zan_hub.ids")
        << "\"JTAG over Sorbin\" \"" << kUpdE2eProgram << "\" \"Quendra\" V1.16 PT4 4\n";
    ASSERT_TRUE(broker_.Start());
    zan_error_word e = 0;
    const zan_api_table* table = krvtest::LoadClientTable(3, &e);
    ASSERT_NE(table, nullptr);
    g_updChainTable = *table;
    g_updChainTable.sleep_ms = UpdRigSleep;
    g_updRigBrokerPort = broker_.port;
  }
  void TearDown() override {
    if (const pid_t pid = ServerPid(); pid > 0) {
      kill(pid, SIGTERM);
      krvtest::WaitFor([&] { return platform::Process::StartTicks(pid) == 0; }, 10000);  // ended, reaped or not
    }
    g_updRigBrokerPort = 0;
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
};

// The tool's core on the chain, the probe's revision the parameter.
class UpdEndToEnd : public UpdChain, public ::testing::WithParamInterface<int> {
 protected:
  // The probe's settings beside its revision.
  virtual std::string Probe() { return "fpga=2\n"; }
  std::string Box() override { return "hw_revision=" + std::to_string(GetParam()) + "\n" + Probe(); }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "usb"});
    return args;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UpdChain::SetUp());
    s_.ui = &ui_;
    s_.loader = [](zan_error_word&) { return &g_updChainTable; };
    s_.settings.wait_ms = 300;
  }

  UpdE2eUi ui_;
  upd_state s_;
};


}  // namespace updtest
