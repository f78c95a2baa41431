// The older core's register block on its way to the device: the configuration object places
// breakpoints and builds the block, the first-generation device access port writes it into the
// protection register set of the used mask on krvsim's 1.3 board, and the registers are read back.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "framework/header/tests/HostFakes.h"
#include "platform/com/Bstr.h"
#include "sim/tests/SimBoard.h"
#include "targintf/zircel/ZircelPravCfg.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

KRV_DEFINE_GUID(kZircelPravSimComponent, "6F1D2A47-93C8-4E0B-A5D1-2B8E74C09F36");

constexpr DWORD kPravSimWindow = 0xF7E10000;

class ZircelPravSim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  hostfakes::CRecordingDiag diag{&kZircelPravSimComponent};
  CSetup setup{ZircelGen1};
  CInfo info{ZircelGen1};
  DWORD context[CZircelPort::kContextWords] = {};
  std::unique_ptr<CZanZrQVYPort> port;

  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText("zr13.ini"), std::regex("\nkey=[^\n]*"), "\n");
  }
  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    setup.SetZanApiPath("zan_api.so");
    setup.SetPortType(ZAN_PORT_JTAG);
    setup.SetTryStartServer(FALSE);
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-3"));
    port = std::make_unique<CZanZrQVYPort>(&setup, &info, &diag.helper);
    port->SetBaseAddresses(kPravSimWindow, 0xF0000000, 0xF0001000, 0xF0000400);
    port->SetContextBuffer(context);
    port->SetClockControlAddresses(0xF0000040, 0xF8000000);
    ASSERT_TRUE(port->Init(0, nullptr));
    BOOL running = TRUE;
    ASSERT_TRUE(port->Connect(1, 1, nullptr, &running)) << diag.LastError();
  }
  void TearDown() override {
    if (port) port->Exit();
    port.reset();
    LomaFixtureOn::TearDown();
  }
  DWORD PeekWord(DWORD address) {
    const std::vector<uint8_t> b = Peek(address, 4);
    return b.size() == 4 ? b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24) : 0xDEADDEAD;
  }
};

}  // namespace

TEST_F(ZircelPravSim, TheBlockOfACodeAndADataBreakpointReachesProtectionRegisterSetZero) {
  platform::ComPtr<IZircelPravCfg> cfg;
  ASSERT_EQ(CreateZircelPravCfg(nullptr, platform::IidOf<IZircelPravCfg>(), reinterpret_cast<void**>(&cfg)), S_OK);
  platform::ComPtr<IZEBPravCfg> breakpoints;
  ASSERT_EQ(cfg->QueryInterface(IID_PPV_ARGS(&breakpoints)), S_OK);
  ASSERT_EQ(cfg->SetEventMask(3), S_OK);
  ASSERT_EQ(cfg->SetActiveEventMask(1), S_OK);
  ULONG done = 0;
  ASSERT_EQ(cfg->PrepareTriggerSetup(&done), S_OK);
  ASSERT_EQ(breakpoints->SetCodeBreakpoint(0xA0000100, nullptr), S_OK);
  ULONG handle = 9;
  ASSERT_EQ(breakpoints->SetDataBreakpoint(0xD0000010, 0xD000001F, 19, &handle), S_OK);
  EXPECT_EQ(handle, 1u);
  ASSERT_EQ(cfg->IsTriggerImagePending(&done), S_OK);
  ULONG block[28] = {};
  ASSERT_EQ(cfg->GetTriggerImage(block), S_OK);
  ULONG used = 0;
  ASSERT_EQ(cfg->GetActiveEventMask(&used), S_OK);

  ASSERT_TRUE(port->WritePravRegs(reinterpret_cast<const BYTE*>(block), used)) << diag.LastError();
  const DWORD r = kPravSimWindow;
  // Code range 0: the breakpoint at address 1 with address 2 still 0, so it is the upper bound.
  EXPECT_EQ(PeekWord(r + 0xD004), 0xA0000100u);
  EXPECT_EQ(PeekWord(r + 0xE200) & 0xFF, 0x01u);
  // Data range 1: read and write inside 0xD0000010..0xD000001F.
  EXPECT_EQ(PeekWord(r + 0xC008), 0xD0000010u);
  EXPECT_EQ(PeekWord(r + 0xC00C), 0xD000001Fu);
  EXPECT_EQ(PeekWord(r + 0xE000) & 0xFF00, 0x3F00u);
  // TR0EVT halts with break before make, TR1EVT halts; SWEVT keeps its default.
  EXPECT_EQ(PeekWord(r + 0xFD20), 0x2Au);
  EXPECT_EQ(PeekWord(r + 0xFD24), 0x22u);
  EXPECT_EQ(PeekWord(r + 0xFD10), 0x2Au);
}
