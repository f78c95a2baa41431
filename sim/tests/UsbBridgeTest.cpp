// The USB bridge of a running krvsim: a box in front of the Cortex-M board, reached by a small
// client of the bridge frames over TCP.
#include <gtest/gtest.h>

#include "sim/tests/SimBoard.h"
#include "sim/tests/UsbBridgeClient.h"

namespace sim::test {
namespace {

class UsbBridgeProcessTest : public SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x0BADF00D\nfw_version=2.1\n"; }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    ASSERT_NE(usbPort_, 0) << startLine_;
    ASSERT_NE(getenv("KRV_USB_SIM"), nullptr);
    ASSERT_TRUE(link_.Connect(usbPort_));
  }

  // The replies that come back for what was written, read until `bytes` have arrived.
  Bytes ReadIn(UsbBridgeClient& c, uint32_t handle, size_t bytes) {
    Bytes all, part;
    for (int tries = 0; all.size() < bytes && tries < 100; ++tries) {
      if (c.BulkRead(handle, 0x81, 4096, &part) != UsbBridgeClient::kOk) break;
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  TcpLink link_;
};

TEST_F(UsbBridgeProcessTest, ListOpenDescriptorsAndAListOnMap0) {
  UsbBridgeClient c(FrameTransport(link_));
  std::vector<UsbDeviceInfo> list;
  ASSERT_EQ(c.List(&list), UsbBridgeClient::kOk);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_EQ(list[0].vid, 0xF0AD);
  EXPECT_EQ(list[0].pid, 0x0030);
  uint32_t h = 0;
  ASSERT_EQ(c.Open(list[0].path, &h), UsbBridgeClient::kOk);
  Bytes d;
  ASSERT_EQ(c.Descriptor(h, 1, 0, 255, &d), UsbBridgeClient::kOk);
  EXPECT_EQ(d.size(), 18U);
  ASSERT_EQ(c.Descriptor(h, 2, 0, 9, &d), UsbBridgeClient::kOk);  // cut to the maximum asked
  EXPECT_EQ(d, (Bytes{9, 2, 32, 0, 1, 1, 0, 0x80, 50}));
  ASSERT_EQ(c.Descriptor(h, 3, 5, 255, &d), UsbBridgeClient::kOk);
  ASSERT_GE(d.size(), 14U);
  EXPECT_EQ(BridgeClient::Get32(d, 2), 0x0BADF00DU);
  EXPECT_EQ(d[8], 1);  // minor, then major
  EXPECT_EQ(d[9], 2);
  EXPECT_EQ(c.Descriptor(h, 7, 0, 255, &d), UsbBridgeClient::kParameter);
  ASSERT_EQ(c.SetConfiguration(h, 1), UsbBridgeClient::kOk);

  // Connect and a read of 64 bytes of RAM, in one transfer padded to 64 bytes.
  ASSERT_EQ(Control("poke 0x20000100 0102030405060708090a0b0c0d0e0f"), "ok");
  Bytes out = {8, 0, 0x43, 1, 4, 0, 0, 0, 20, 0, 0x48, 1, 0x33, 1, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0};
  BridgeClient::Put32(out, 0x20000100);
  out.resize(64, 0);
  uint32_t written = 0;
  ASSERT_EQ(c.BulkWrite(h, 0x02, out, &written), UsbBridgeClient::kOk);
  EXPECT_EQ(written, 64U);
  const Bytes in = ReadIn(c, h, 112 + 16 + 64);
  ASSERT_EQ(in.size(), 112U + 16 + 64);
  EXPECT_EQ(in[2], 0xC3);
  EXPECT_EQ(BridgeClient::Get32(in, 8), 0x4BA00477U);  // the board's device
  EXPECT_EQ(Bytes(in.begin() + 112, in.begin() + 128),
            (Bytes{80, 0, 0xC8, 1, 0, 0x33, 1, 0, 0, 0, 0, 0, 0x80, 0, 64, 0}));
  EXPECT_EQ(Bytes(in.begin() + 128, in.end()), Peek(0x20000100, 64));
  EXPECT_NE(Control("state").find(" box_0BADF00D=plugged,handle=" + std::to_string(h) + ",in=0,led=off"),
            std::string::npos);
}

TEST_F(UsbBridgeProcessTest, UnplugReplugAndBadInput) {
  UsbBridgeClient c(FrameTransport(link_));
  std::vector<std::pair<uint8_t, std::string>> events;
  ASSERT_EQ(c.Events(&events), UsbBridgeClient::kOk);
  const std::string path = "usb/box/0BADF00D";
  uint32_t h = 0;
  ASSERT_EQ(c.Open(path, &h), UsbBridgeClient::kOk);
  ASSERT_EQ(c.SetConfiguration(h, 1), UsbBridgeClient::kOk);
  EXPECT_EQ(c.BulkWrite(h + 100, 0x02, Bytes(64, 0)), UsbBridgeClient::kInvalidHandle);
  EXPECT_EQ(c.BulkWrite(h, 0x01, Bytes(64, 0)), UsbBridgeClient::kWrongEndpoint);

  ASSERT_EQ(Control("box-unplug 0x0BADF00D"), "ok");
  EXPECT_EQ(Control("box-unplug 0x0BADF00D"), "error the box is not plugged");
  Bytes data;
  EXPECT_EQ(c.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kNoDevice);
  ASSERT_EQ(c.Events(&events), UsbBridgeClient::kOk);
  EXPECT_EQ(events, (std::vector<std::pair<uint8_t, std::string>>{{2, path}}));
  ASSERT_EQ(Control("box-replug 0x0BADF00D"), "ok");
  events.clear();
  ASSERT_EQ(c.Events(&events), UsbBridgeClient::kOk);
  EXPECT_EQ(events, (std::vector<std::pair<uint8_t, std::string>>{{1, path}}));
  EXPECT_EQ(c.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kNoDevice);  // the old handle stays gone
  EXPECT_EQ(c.Close(h), UsbBridgeClient::kOk);
  ASSERT_EQ(c.Open(path, &h), UsbBridgeClient::kOk);
  ASSERT_EQ(c.SetConfiguration(h, 1), UsbBridgeClient::kOk);
  EXPECT_EQ(c.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kOk);

  // A frame above 1 MiB closes the connection; krvsim serves on.
  const Bytes huge = {0x01, 0x00, 0x10, 0x00, 1};
  ASSERT_TRUE(link_.SendAll(huge.data(), huge.size()));
  uint8_t byte;
  EXPECT_FALSE(link_.ReadExact(&byte, 1, 5000));
  EXPECT_EQ(Control("box-plug 0x0BADF00D"), "error the box is plugged already");
  TcpLink again;
  ASSERT_TRUE(again.Connect(usbPort_));
  UsbBridgeClient c2(FrameTransport(again));
  ASSERT_EQ(c2.Open(path, &h), UsbBridgeClient::kOk);  // the closed connection's handle went with it
}

}  // namespace
}  // namespace sim::test
