// zan_server_jtag_over_usb_chip as a process with the broker (and krvsim where a probe is
// needed): registration, the port counts, the log, the single-instance lock shared with LOMA,
// the packet trace's slot names, and a device connected through the client library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "zan/chipserver/UsbChipServer.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

constexpr const char* kProgram = "zan_server_jtag_over_usb_chip";

std::string LogOf(const krvtest::Server& server) { return ReadAll(server.work / ZAN_CHIP_LOG_FILE); }

// The server's info as the broker lists it.
zan_server_info Listed(krvtest::ProcessRig& rig) {
  std::vector<zan_server_info> list;
  EXPECT_TRUE(krvtest::BrokerList(rig.broker->port, 1, &list));
  EXPECT_EQ(list.size(), 1u);
  return list.empty() ? zan_server_info{} : list[0];
}

// Ends the server through the client library with the key words of its password.
void EndWithKey(krvtest::ProcessRig& rig, const uint32_t key[4]) {
  zan_error_word e = 0;
  zan_server_list list;
  rig.api->get_zan_servers("localhost", &list, &e);
  if (e != 0 || list.count != 1) return;
  zan_port* p = rig.api->open_port(nullptr, &list.servers[0], key, &e);
  if (!p) return;
  rig.api->terminate_server(p, 0, &e);
  rig.api->close_port(p, &e);
}

TEST(ChipServerProcess, SixteenSlotsAPasswordAndASecondStart) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(kProgram, "ZAN_USB_MAX_DEVICES 16\nZAN_SERVER_PASSWORD s3cret#1\n")) << rig.error;
  uint32_t key[4];
  zan_server_key_from_password("s3cret#1", key);
  rig.server->askToEnd = [&](uint16_t) { EndWithKey(rig, key); };

  const zan_server_info info = Listed(rig);
  EXPECT_EQ(zan_text(info.name), "JTAG over USB Chip");
  EXPECT_EQ(zan_text(info.vendor), "Quendra");
  EXPECT_EQ(info.server_version[0], 2);
  EXPECT_EQ(info.server_version[1], 3);
  EXPECT_EQ(info.api_version[0], 3);
  EXPECT_EQ(info.api_version[1], 5);
  EXPECT_EQ(zan_text(info.date), "Jan 31 2011");
  EXPECT_EQ(info.key_required, 1);
  EXPECT_EQ(info.port_count[ZAN_PORT_JTAG], 16);
  EXPECT_EQ(info.port_count[ZAN_PORT_DUMMY_DEVICE], 0);  // 16 slots leave no room for it

  const std::string logPath = rig.server->work / ZAN_CHIP_LOG_FILE;
  const std::string log = ReadAll(logPath);
  EXPECT_EQ(log.rfind("Logfile of ZAN Server \"JTAG over USB Chip\" (V2.3)\n\n", 0), 0u) << log;
  EXPECT_NE(log.find("ZAN Server key was set with password in zan_server_config.ini\n"), std::string::npos);
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%8.8X", key[0]);
  EXPECT_EQ(log.find(hex), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(logPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second start in the same folder ends at once and leaves the log alone.
  platform::Process second;
  ASSERT_TRUE(second.Start(std::string(KRV_BIN_DIR) + "/" + kProgram, {}, rig.server->work.Path()));
  ASSERT_EQ(second.Wait(20000), WAIT_OBJECT_0);
  EXPECT_EQ(second.ExitCode(), 255u);
  EXPECT_EQ(ReadAll(logPath), log);

  rig.server->Stop();
  EXPECT_EQ(rig.server->process.ExitCode(), 0u) << LogOf(*rig.server);
}

TEST(ChipServerProcess, FifteenTracedSlotsServeTheDummyDevice) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(kProgram, "ZAN_USB_MAX_DEVICES 15\nZAN_PKT_TRACE_OPTION 1\n")) << rig.error;
  const zan_server_info info = Listed(rig);
  EXPECT_EQ(info.port_count[ZAN_PORT_JTAG], 15);
  EXPECT_EQ(info.port_count[ZAN_PORT_DUMMY_DEVICE], 1);
  EXPECT_EQ(info.key_required, 0);

  // Slot 1 has no probe (none is attached): the connect fails, and the trace names the slot.
  zan_error_word e = 0;
  const uint32_t zero[4] = {};
  zan_port* p = rig.api->open_port(nullptr, &info, zero, &e);
  ASSERT_NE(p, nullptr);
  rig.api->map_port(p, 0, ZAN_PORT_JTAG, 1, &e);
  EXPECT_EQ(e, 0u);
  zan_device_info device;
  rig.api->connect_to_device(p, 0, &device, &e);
  EXPECT_NE(e & ZAN_ERR_DEVICE_ACCESS, 0u);
  rig.api->close_port(p, &e);
  const std::string log = LogOf(*rig.server);
  EXPECT_NE(log.find("ZAN Packet trace enabled (level 1)\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find("JTAG1: "), std::string::npos) << log;
  EXPECT_EQ(log.find("JTAG0: "), std::string::npos) << log;
  rig.server->Stop();
  EXPECT_EQ(rig.server->process.ExitCode(), 0u) << LogOf(*rig.server);
}

TEST(ChipServerProcess, DoesNotStartWhileLomaRuns) {
  krvtest::ProcessRig rig;
  ASSERT_TRUE(rig.StartServer("LOMA")) << rig.error;
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  TempDir work, out;
  const krvtest::ProgramRun chip =
      krvtest::RunProgramIn({std::string(KRV_BIN_DIR) + "/" + kProgram}, out.Path(), 20, work.Path());
  EXPECT_EQ(chip.code, 255);
  EXPECT_EQ(chip.err, std::string(kProgram) + ": another device access server is already running on this host\n");
  EXPECT_FALSE(std::filesystem::exists(work / ZAN_CHIP_LOG_FILE));
}

// Without a broker to register with, or with a broker port setting it cannot use, the server says
// why in one line on standard error (its log is a file of its own) and ends non-zero.
TEST(ChipServerProcess, AStartThatFailsSaysWhy) {
  krvtest::Broker env;  // its installation, port and lock folder; no broker runs
  TempDir work, out;
  const std::string program = std::string(KRV_BIN_DIR) + "/" + kProgram;
  const struct {
    bool no_home;
    const char* hub_port;
    std::string err;
  } cases[] = {
      {true, nullptr,
       std::string(kProgram) + ": no broker answers on port " + std::to_string(env.port) +
           ", and ZAN_HOME is not set to start one\n"},
      {false, "99999", std::string(kProgram) + ": ZAN_HUB_PORT=99999 is not a port number (1 to 65535)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::optional<ScopedEnv> home, port;
    if (c.no_home) home.emplace("ZAN_HOME", nullptr);
    if (c.hub_port) port.emplace("ZAN_HUB_PORT", c.hub_port);
    const krvtest::ProgramRun run = krvtest::RunProgramIn({program}, out.Path(), 60, work.Path());
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(run.err, c.err);
  }
}

// The Cortex board with the chip server's probe description, through the client library.
class ChipServerSimTest : public sim::test::SimBoard {
 protected:
  std::string Extra() override {
    char pid[16];
    std::snprintf(pid, sizeof pid, "0x%04X", JOU_PID_MODEL_C[0]);
    return std::string("[probe]\ndescription=ZAN JTAG over USB SIM\nchip=FT2232D\npid=") + pid + "\n";
  }
};

TEST_F(ChipServerSimTest, ConnectsTheDebugPortThroughTheClientLibrary) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("chip test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(kProgram, "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
  const zan_server_info info = Listed(rig);
  zan_error_word e = 0;
  const uint32_t zero[4] = {};
  zan_port* p = rig.api->open_port(nullptr, &info, zero, &e);
  ASSERT_NE(p, nullptr);
  rig.api->map_port(p, 0, ZAN_PORT_JTAG, 0, &e);
  zan_device_info device;
  rig.api->connect_to_device(p, 0, &device, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(device.id0, 0x4BA00477u);
  EXPECT_EQ(zan_text(device.name), "Unknown Device");
  rig.api->close_port(p, &e);
}

}  // namespace
