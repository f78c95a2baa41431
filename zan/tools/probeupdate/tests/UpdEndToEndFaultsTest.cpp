// The probe update tool's core against the real chain, where the chain misbehaves or the input is
// bad: reconnects after a server stop, the server's end by its process id, the first board
// generation's FPGA, and files that cannot be used, each leaving the probe's flash as it was.
#include <gtest/gtest.h>

#include "zan/tools/probeupdate/tests/UpdE2eRig.h"

namespace {

using namespace updtest;

// Whether a process has ended (its parent may not have reaped it yet).
bool Ended(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// Fifty reconnects after a server stop leave as many descriptors open as one.
TEST_P(UpdEndToEnd, ReconnectsAfterAServerStopCloseTheEarlierPorts) {
  const auto descriptors = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  ASSERT_TRUE(upd_connect(s_, false, UPD_KIND_DEFAULT, true)) << ui_.All();
  // The server and its probe are there now: the connection's own waits (four times 500 ms) are
  // not what this test is about.
  g_updChainTable.sleep_ms = [](uint32_t ms) { UpdRigSleep(ms == 500 ? 0 : ms); };
  const size_t first = descriptors();
  for (int i = 0; i < 50; ++i) {
    upd_stop_server(s_, 0);
    ASSERT_FALSE(s_.connected);
    ASSERT_TRUE(upd_connect(s_, true, UPD_KIND_DEFAULT, true)) << i << "\n" << ui_.All();
  }
  EXPECT_LE(descriptors(), first + 2);
  upd_disconnect(s_);
}

// The server is ended by the process id it registered, never another process of its name.
TEST_P(UpdEndToEnd, StopEndsTheRegisteredServerNotAnotherOfItsName) {
  // Another session's server of the same program, started first.
  const std::string decoy = work_.Path() + "/" + kUpdE2eProgram;
  std::filesystem::copy_file("/bin/sleep", decoy);
  std::filesystem::permissions(decoy, std::filesystem::perms::owner_all);
  platform::Process other;
  ASSERT_TRUE(other.Start(decoy, {"60"}));
  ASSERT_TRUE(upd_connect(s_, false, UPD_KIND_DEFAULT, true)) << ui_.All();
  const pid_t server = ServerPid();
  ASSERT_GT(server, 0);
  s_.stop_server = true;
  ASSERT_EQ(s_.servers.servers[s_.server_index].pid, static_cast<uint32_t>(server));
  upd_stop_server(s_, 0);
  EXPECT_TRUE(krvtest::WaitFor([&] { return Ended(server); }, 10000));
  EXPECT_TRUE(other.IsRunning());
  other.Terminate(1);
  // A process id that names another program is not ended.
  platform::Process stranger;
  ASSERT_TRUE(stranger.Start("/bin/sleep", {"60"}));
  EXPECT_EQ(upd_end_server(static_cast<uint32_t>(stranger.Pid()), kUpdE2eProgram), 603);
  EXPECT_TRUE(stranger.IsRunning());
  stranger.Terminate(1);
}

INSTANTIATE_TEST_SUITE_P(Revisions, UpdEndToEnd, ::testing::Values(7),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

// A first-generation board: its FPGA image comes from a "MORV2" file.
class UpdEndToEndFirstGeneration : public UpdEndToEnd {
 protected:
  std::string Probe() override { return "fpga=1\n"; }
};

TEST_P(UpdEndToEndFirstGeneration, FpgaFromItsOwnFileAndNotFromTheSecondGenerations) {
  Bytes wrong(2000, 0x33);
  s_.fpga_selected = true;
  s_.fpga_path = work_.Write("tvx_MORV3_FPGA.bin", std::string(wrong.begin(), wrong.end()));
  const Bytes before = Area("fpga");
  upd_fpga_update(s_);
  EXPECT_FALSE(s_.success);
  EXPECT_EQ(ui_.boxes.back(), "Wrong FPGA image file: Rev-2 required");
  EXPECT_EQ(Area("fpga"), before);

  Bytes plain(5000, 0x19);
  s_.fpga_path = work_.Write("tvx_MORV2_FPGA.bin", std::string(plain.begin(), plain.end()));
  upd_fpga_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  plain.resize(UPD_IMAGE_SIZE, 0xFF);
  EXPECT_EQ(Area("fpga"), plain);
}

INSTANTIATE_TEST_SUITE_P(Revisions, UpdEndToEndFirstGeneration, ::testing::Values(7, 6),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

// A probe of core type 5.
class UpdEndToEndCoreType : public UpdEndToEnd {
 protected:
  std::string Probe() override { return "fpga=2\ncore_type=5\n"; }
};

TEST_P(UpdEndToEndCoreType, AFileThatCannotBeOpenedOrIsForAnotherCoreLeavesTheFlash) {
  const Bytes update = Area("update"), alternate = Area("alternate");
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  s_.firmware_selected = true;
  s_.firmware_path = work_.Path() + "/missing.img";
  upd_firmware_update(s_);
  EXPECT_FALSE(s_.success);
  EXPECT_EQ(ui_.boxes.back(), "Could not open file: " + s_.firmware_path);

  Bytes other = UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31);
  other[0xFFF4] = 6;
  s_.firmware_path = Container(other, erased, erased, erased);
  upd_firmware_update(s_);
  EXPECT_FALSE(s_.success);
  EXPECT_EQ(ui_.boxes.back(), "No valid update file for this device!");
  EXPECT_EQ(Area("update"), update);
  EXPECT_EQ(Area("alternate"), alternate);

  // The same image for this core goes in.
  other[0xFFF4] = 5;
  s_.firmware_path = Container(other, erased, erased, erased);
  upd_firmware_update(s_);
  ASSERT_TRUE(s_.success) << ui_.All();
  EXPECT_EQ(Area("update"), other);
}

INSTANTIATE_TEST_SUITE_P(Revisions, UpdEndToEndCoreType, ::testing::Values(7),
                         [](const auto& info) { return "R" + std::to_string(info.param); });

}  // namespace
