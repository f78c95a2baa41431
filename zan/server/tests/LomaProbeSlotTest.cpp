// LOMA's probe slots against krvsim, the simulated FT2232H probe with an ARM JTAG-DP and a vendor
// TAP in its chain, driven over loopback by the protocol client: detection, a silent target and a
// probe that is lost in the middle of a read; the maker's parts on their JTAG and QLK ports.
#include "sim/tests/SimBoard.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/tests/LomaTestClient.h"

namespace {

using namespace lomatest;

constexpr uint32_t kVendorIdcode = 0x0601F083;  // the board's vendor TAP (placeholders.ini)

class LomaProbeSlotTest : public sim::test::SimBoard {
 protected:
  void StartLoma() {
    loma_ = std::make_unique<Loma>();
    ASSERT_TRUE(loma_->Start("LOMA", "ZAN_USB_MAX_DEVICES 1\nZAN_PKT_TRACE_OPTION 1\n"));
    ASSERT_TRUE(client_.Open(loma_->port));
    ASSERT_EQ(client_.Identify("probe tester"), 0u);
  }
  void TearDown() override {
    // Only the broker and one client may be connected when the server is told to end.
    zan_close_socket(client_.fd);
    client_.fd = -1;
    loma_.reset();
    SimBoard::TearDown();
  }
  size_t Count(const std::string& text) {
    const std::string out = loma_->Output();
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<Loma> loma_;
  Client client_;
};

TEST_F(LomaProbeSlotTest, DetectionFindsTheChainAndReadsBothIds) {
  StartLoma();
  zan_device_info info;
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  // The chain answers the ARM debug port's IDCODE first; the device's own TAP follows it.
  EXPECT_EQ(info.id0, kVendorIdcode);
  EXPECT_EQ(zan_text(info.name), "Cortex-Family");
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(Count("Automatic device detection\n"), 1u);
  EXPECT_EQ(Count("reset applied"), 0u);

  // After the device's init, memory reads reach the target through the family interface.
  const uint32_t noKey[4] = {};
  ASSERT_EQ(client_.Init(0, noKey), 0u);
  ASSERT_EQ(Control("poke 0x20000100 0123456789abcdef"), "ok");
  std::vector<uint8_t> mem;
  uint16_t got = 0;
  EXPECT_EQ(client_.One(ZAN_TRA_R, 0, 0x20000100, 8, nullptr, &got, &mem), 0u);
  EXPECT_EQ(mem, (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));

  // The probe-level options answer: the name record, the access hardware, the clock.
  std::vector<uint8_t> data;
  uint16_t done = 0;
  EXPECT_EQ(client_.One(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, LOMA_OPT_ECF_INFO, 96, nullptr, &done, &data), 0u);
  ASSERT_EQ(done, 96);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "LOMA JQX");
  EXPECT_EQ(client_.One(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, LOMA_OPT_ECF_HW_INFO, 168, nullptr, &done, &data), 0u);
  ASSERT_EQ(done, 168);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), "ZAN JTAG SIM");
  EXPECT_EQ(zan_get_u32(data.data() + 140), 0x80000001u);  // present, JTAG
  EXPECT_EQ(client_.One(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, LOMA_OPT_JTAG_TCK_FREQUENCY, 4, nullptr, &done, &data), 0u);
  ASSERT_EQ(done, 4);
  EXPECT_EQ(zan_get_u32(data.data()), 400000u);

  // A second connect finds the same device without detecting it again.
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, kVendorIdcode);
  EXPECT_EQ(Count("Automatic device detection\n"), 1u);
}

TEST_F(LomaProbeSlotTest, SilentTargetIsResetFourTimesThenGivenUp) {
  ASSERT_EQ(Control("fault tdo-stuck 1"), "ok");
  StartLoma();
  zan_device_info info;
  EXPECT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Count("Device did not answer -> reset applied (can be avoided with SET_DEVICE)\n"), 1u);
  EXPECT_EQ(Count("Device does not answer -> giving up\n"), 1u);
  // The target answers again: the next connect detects it.
  ASSERT_EQ(Control("fault tdo-stuck off"), "ok");
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, kVendorIdcode);
}

TEST_F(LomaProbeSlotTest, LostLinkDuringAReadIsFatalAndTheNextConnectReopens) {
  StartLoma();
  zan_device_info info;
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  const uint32_t noKey[4] = {};
  ASSERT_EQ(client_.Init(0, noKey), 0u);
  // The probe is unplugged during a memory read.
  ASSERT_EQ(Control("fault link-lost write"), "ok");
  EXPECT_EQ(client_.One(ZAN_TRA_R, 0, 0x20000000, 16), 0x100000000ull | ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  // The next connect opens the probe again and detects the device anew.
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, kVendorIdcode);
  EXPECT_EQ(Count("Automatic device detection\n"), 2u);
  ASSERT_EQ(client_.Init(0, noKey), 0u);
  uint16_t done = 0;
  EXPECT_EQ(client_.One(ZAN_TRA_R, 0, 0x20000000, 16, nullptr, &done), 0u);
  EXPECT_EQ(done, 16);
  // The same while the pins are read back.
  ASSERT_EQ(Control("fault link-lost queue"), "ok");
  EXPECT_EQ(client_.One(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, LOMA_OPT_USERPINS_GET, 4),
            0x100000000ull | ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(client_.One(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, LOMA_OPT_USERPINS_GET, 4, nullptr, &done), 0u);
  EXPECT_EQ(done, 4);
}

}  // namespace

TEST_F(LomaProbeSlotTest, ReservationsHoldOnTheCortexBoard) {
  StartLoma();
  const uint32_t noKey[4] = {};
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0), 0u);
  ASSERT_EQ(client_.Init(0, noKey), 0u);
  Client other;
  ASSERT_TRUE(other.Open(loma_->port));
  ASSERT_EQ(other.Identify("other"), 0u);
  ASSERT_EQ(other.Connect(ZAN_PORT_JTAG, 0), 0u);
  ExpectReservationsHold(client_, other, 0x20000000);
  // The simulator's memory agrees with what the owner read back.
  EXPECT_EQ(Control("peek 0x20000200 4"), "ok a0a1a2a3");
  zan_close_socket(other.fd);
}

namespace {

// The maker's newer 32-bit part on its JTAG port (sim/boards/zr-newer-locked.ini): a list's mode bits
// reach the family interface before its transactions run.
class LomaZrSlotTest : public LomaProbeSlotTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer-locked.ini"); }
};

TEST_F(LomaZrSlotTest, ListModeBitsSetBothClientsConfiguration) {
  StartLoma();
  zan_device_info info;
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  ASSERT_EQ(client_.Init(0, key), 0u);
  const struct {
    uint16_t flags;
    const char* config;
  } modes[] = {{0x8010, "0x001,0x001"}, {0, "0x0C1,0x0C1"}, {0x10, "0x081,0x081"}};
  for (const auto& m : modes) {
    std::vector<zan_wire_result> results;
    ASSERT_TRUE(client_.List({{ZAN_TRA_R, 0, 4, 0xD0000000}, {ZAN_TRA_R, 1, 4, 0xD0000000}}, &results, m.flags));
    EXPECT_EQ(results[0].error | results[1].error, 0) << std::hex << m.flags;
    EXPECT_EQ(StateField(Control("state"), "config"), m.config) << std::hex << m.flags;
  }
}

// The maker's newer 32-bit part on its QLK connector (sim/boards/zr-newer-qlk.ini): LOMA detects
// it over the QLK wire, and its first slot finds it through krvsim's HDL port.
class LomaQlkSlotTest : public LomaProbeSlotTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer-qlk.ini"); }
  std::vector<std::string> ExtraArgs() override { return {"--hdl", "127.0.0.1:0"}; }
};

TEST_F(LomaQlkSlotTest, QlkDetectionAndTheHdlSlotFindThePart) {
  StartLoma();
  zan_device_info info;
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, 0x1153C083u);
  EXPECT_EQ(StateField(Control("state"), "qlk_refused"), "0");
  zan_close_socket(client_.fd);
  client_.fd = -1;
  loma_.reset();

  const size_t at = startLine_.find(" hdl=127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << startLine_;
  loma_ = std::make_unique<Loma>();
  ASSERT_TRUE(loma_->Start("LOMA", "ZAN_USB_MAX_DEVICES 1\nZAN_HDL_SIM_HOST_ADDR 127.0.0.1\nZAN_HDL_SIM_HOST_PORT " +
                                       startLine_.substr(at + 15) + "\n"));
  ASSERT_TRUE(client_.Open(loma_->port));
  ASSERT_EQ(client_.Identify("hdl tester"), 0u);
  ASSERT_EQ(client_.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, 0x1153C083u);
  EXPECT_NE(loma_->Output().find("qlk_telegram"), std::string::npos);
  // The HDL port carries no block words: 16 bytes go word by word and come back.
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  ASSERT_EQ(client_.Init(0, key), 0u);
  const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint16_t done = 0;
  ASSERT_EQ(client_.One(ZAN_TRA_W, 0, 0xD0000040, 16, data, &done), 0u);
  EXPECT_EQ(done, 16);
  EXPECT_EQ(Control("peek 0xD0000040 16"), "ok 0102030405060708090a0b0c0d0e0f10");
  std::vector<uint8_t> back;
  ASSERT_EQ(client_.One(ZAN_TRA_R, 0, 0xD0000040, 16, nullptr, &done, &back), 0u);
  EXPECT_EQ(back, std::vector<uint8_t>(data, data + 16));
}

}  // namespace
