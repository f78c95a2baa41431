// The probe update tool's core against the real chain on loopback: the broker starts the probe
// build of the USB box server from the installation, which serves krvsim's USB probe; firmware
// and FPGA updates by the block and the sector method, checked in krvsim's flash areas and trace.
#include <gtest/gtest.h>

#include "zan/tools/probeupdate/tests/UpdE2eRig.h"

namespace {

using namespace updtest;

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
