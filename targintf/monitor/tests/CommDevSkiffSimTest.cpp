// The PowerPC monitor port over the communication-device stand-in and krvsim's probe: the monitor
// firmware boots skiff-ppc's controller (wired to the probe) over its serial loader with the
// password and over its CAN loader with the bit timing of the block, then memory, the flash
// driver's data command, the user program and the stop go through the monitor; refused boots
// report the monitor codes and the diagnostic block krvsim kept.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/tests/SimBoard.h"
#include "targintf/monitor/CommDevSkiffTargetPort.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffLibrary.h"
#include "tests/support/ComponentRegistry.h"

namespace {

KRV_DEFINE_GUID(kSkiffCdSimTestComponent, "5A3E1C92-7B04-4D6F-9E28-1C6B0F4A7D39");

class SkiffCommDevSim : public sim::test::SimBoard {
 protected:
  // The loader the controller is wired for and the probe's type text.
  virtual const char* MonType() const { return "asc"; }
  virtual const char* CardType() const { return "UBQ3 SIM Rev. 1"; }
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText("skiff-ppc.ini");
    text.replace(text.find("[serial]\n"), 9,
                 std::string("[serial]\ncarrier=commdev\nmon_type=") + MonType() + "\ncan_kbit=500\n");
    return text + "\n[commdev]\ntype=" + CardType() + "\nclock_khz=16000\n";
  }
  std::vector<std::string> ExtraArgs() override { return {"--commdev", "127.0.0.1:0"}; }
  void SetUp() override {
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvutils.so")) << registry_.error;
    ASSERT_TRUE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvcommdevsim.so")) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    setup_.m_initScript.List().SetArchType(4);
    info_.m_archType.SetVariable(4);
    setup_.m_loaderStart.SetVariable(0x40000000);
    setup_.m_loaderSize.SetVariable(100);
    setup_.m_resetOnConnect.SetVariable(TRUE);
    setup_.m_bootPasswd0.SetVariable(0xFEEDFACE);
    setup_.m_bootPasswd1.SetVariable(0xCAFEBEEF);
    CSkiffLibrary library;
    ASSERT_TRUE(library.SetPathIfExists(std::string(KRV_BIN_DIR) + "/../share/skiff-ppc/skiffif_KRV.dat"));
    CZEBSectionListWrapper code;
    ASSERT_TRUE(library.ReadImage("PowerPc.SKIFF-PPC.Def", &code));
    ASSERT_TRUE(mon_.SetImage(code, 0x40000000));
    port_ = std::make_unique<CPpcCommDevSkiffTargetPort>(&setup_, &info_, "ZEB.UBQ3CommDev.4.5");
    port_->SetChipKind(0x400);
    port_->SetPortType(2);
    port_->SetTargMon(&mon_);
    ASSERT_TRUE(port_->Init(&diag_.helper)) << diag_.LastError();
  }
  void TearDown() override {
    if (port_) {
      port_->Disconnect();
      port_->Close();
    }
    port_.reset();
    SimBoard::TearDown();
  }
  std::string Phase() { return StateField(Control("state"), "serial"); }
  std::vector<std::string> DiagLines() {
    auto fake = hostfakes::Make<fakes::CFakeStdioFile>();
    CZEBStdioFileWrapper file;
    EXPECT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
    port_->Handler().WriteDiagInfo(file);
    return fake->lines;
  }
  // Memory through the monitor: values and a block, written and read back.
  void CheckMemory() {
    constexpr DWORD kAt = 0x40004000;
    BOOL ok = FALSE;
    ASSERT_TRUE(port_->WriteValue(3, 0, kAt, 0x11223344, 0xFFFFFFFF, &ok)) << diag_.LastError();
    ASSERT_TRUE(port_->WriteValue(1, 0, kAt + 1, 0xAB, 0xFF, &ok));
    DWORD value = 0;
    ASSERT_TRUE(port_->ReadValue(3, 0, kAt, &value, &ok));
    EXPECT_EQ(value, 0x1122AB44u);
    ASSERT_TRUE(port_->ReadValue(2, 0, kAt + 2, &value, &ok));
    EXPECT_EQ(value, 0x1122u);
    std::vector<BYTE> block(5000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7 + 1);
    ASSERT_TRUE(port_->WriteBlock(1, 0, kAt + 0x100, static_cast<DWORD>(block.size()), block.data(), nullptr, &ok))
        << diag_.LastError();
    EXPECT_EQ(Peek(kAt + 0x100, 16), std::vector<uint8_t>(block.begin(), block.begin() + 16));
    std::vector<BYTE> back(block.size());
    ASSERT_TRUE(port_->ReadBlock(1, 0, kAt + 0x100, static_cast<DWORD>(back.size()), back.data(), nullptr, &ok));
    EXPECT_EQ(back, block);
  }

  ComponentRegistry registry_;
  hostfakes::CRecordingDiag diag_{&kSkiffCdSimTestComponent};
  CSetup setup_;
  CInfo info_;
  CSkiffTargMon mon_;
  std::unique_ptr<CPpcCommDevSkiffTargetPort> port_;
};

TEST_F(SkiffCommDevSim, BootsOverTheSerialLoaderAndRunsTheMonitor) {
  setup_.m_monType.SetVariable(SkiffMonAsc);
  setup_.m_baudRate.SetVariable(57600);
  BOOL running = TRUE;
  ASSERT_TRUE(port_->Connect(0, &running)) << diag_.LastError();
  EXPECT_FALSE(running);
  EXPECT_EQ(Phase(), "monitor");
  EXPECT_EQ(port_->Handler().GetAckCode(), 0xAA);
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 115200u);
  EXPECT_TRUE(port_->CheckConnection());
  ASSERT_NO_FATAL_FAILURE(CheckMemory());
  // The flash driver's Init through the monitor's data command and the probe's poll.
  std::ifstream file(std::string(KRV_BIN_DIR) + "/../share/skiff-ppc/sim/flashdrv-cm-sim.bin", std::ios::binary);
  const std::vector<BYTE> driver((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(driver.empty());
  constexpr DWORD kDriverAt = 0x40006000;
  BOOL ok = FALSE;
  ASSERT_TRUE(port_->WriteBlock(1, 0, kDriverAt, static_cast<DWORD>(driver.size()), driver.data(), nullptr, &ok));
  const WORD words[8] = {0, 0, 20000, 50, 20, 0, 0, 0x80FF};
  BYTE block[16];
  for (int i = 0; i < 8; ++i)
    block[2 * i] = static_cast<BYTE>(words[i]), block[2 * i + 1] = static_cast<BYTE>(words[i] >> 8);
  ASSERT_TRUE(port_->WriteMonExtData(kDriverAt, 8, 2, block)) << diag_.LastError();
  BYTE answer[16] = {};
  BOOL done = FALSE;
  int polls = 0;
  for (; polls < 200 && !done; ++polls) ASSERT_TRUE(port_->ReadMonExtData(10, 8, 2, answer, &done));
  ASSERT_TRUE(done);  // how many polls the driver's 1 ms Init takes depends on the machine's load
  auto word = [&answer](int i) { return static_cast<WORD>(answer[2 * i] | answer[2 * i + 1] << 8); };
  // The board's transfer buffer (0x8000 bytes at 0x40008000) and the result 0.
  EXPECT_EQ(word(0), 0x8000);
  EXPECT_EQ(word(1), 0x4000);
  EXPECT_EQ(word(2), 0x8000);
  EXPECT_EQ(word(7), 0);
  ASSERT_TRUE(port_->StartUserApp(0x40004000, 0, &running)) << diag_.LastError();
  EXPECT_TRUE(running);
  EXPECT_EQ(Phase(), "user");
  port_->Disconnect();
  EXPECT_FALSE(port_->IsChannelOpen());
}

TEST_F(SkiffCommDevSim, RefusedSerialBootsFailWithTheMonitorCodeAndKrvsimsBlock) {
  setup_.m_monType.SetVariable(SkiffMonAsc);
  setup_.m_baudRate.SetVariable(57600);
  // The last password byte is wrong: the boot mode falls silent there.
  setup_.m_bootPasswd1.SetVariable(0xCAFEBEE0);
  EXPECT_FALSE(port_->Connect(0, nullptr));
  EXPECT_EQ(diag_.LastError(), "No BSL acknowledge from target !");
  const std::vector<std::string> lines = DiagLines();
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 10, lines.end()),
            (std::vector<std::string>{"  ErrorLine:    10\n", "  LastAddr:     0x00000007\n", "  ProtError:    3\n",
                                      "  LastInitCmd:  0\n", "  LastCmdCode:  0x00\n", "  LastCmdAck:   0x00\n",
                                      "  LastCmdEnd:   0x00\n", "  DiagValue1:   0x0000\n", "  DiagValue2:   0x00E0\n",
                                      "  DiagValue3:   0x0000\n"}));
  // A loader that answers nothing; the CAN monitor type on a controller wired for the serial loader.
  port_->Disconnect();
  setup_.m_bootPasswd1.SetVariable(0xCAFEBEEF);
  ASSERT_EQ(Control("fault bsl-silent on"), "ok");
  EXPECT_FALSE(port_->Connect(0, nullptr));
  EXPECT_EQ(diag_.LastError(), "No BSL acknowledge from target !");
  port_->Disconnect();
  ASSERT_EQ(Control("fault bsl-silent off"), "ok");
  setup_.m_monType.SetVariable(SkiffMonCan);
  EXPECT_FALSE(port_->Connect(0, nullptr));
  EXPECT_EQ(diag_.LastError(), "Invalid communication channel selected !");
}

class SkiffCommDevCanSim : public SkiffCommDevSim {
 protected:
  const char* MonType() const override { return "can"; }
  const char* CardType() const override { return "KWMB PC Card SIM"; }
};

TEST_F(SkiffCommDevCanSim, BootsOverTheCanLoaderWithTheTimingOfTheBlock) {
  setup_.m_monType.SetVariable(SkiffMonCan);
  // A rate the controller's loader does not listen at: no acknowledge, nothing answered.
  setup_.m_baudRate.SetVariable(250);
  EXPECT_FALSE(port_->Connect(0, nullptr));
  EXPECT_EQ(diag_.LastError(), "No BSL acknowledge from target !");
  EXPECT_EQ(port_->Handler().GetAckCode(), 0);
  port_->Disconnect();
  setup_.m_baudRate.SetVariable(500);
  ASSERT_TRUE(port_->Connect(0, nullptr)) << diag_.LastError();
  EXPECT_EQ(port_->Handler().GetAckCode(), 0x0055);
  EXPECT_EQ(port_->Handler().GetTargBTR(), 0x1C49);
  EXPECT_EQ(info_.m_currBaudRate.GetItemValue(), 500u);
  EXPECT_EQ(Phase(), "monitor");
  ASSERT_NO_FATAL_FAILURE(CheckMemory());
  port_->Disconnect();
}

}  // namespace
