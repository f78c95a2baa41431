// The communication-device port of the second-generation core: its blocks and rules on their own
// (the connect block, the ETK rule, the port-type helpers), its device wrapper's event
// connections, and the port against the stand-in device and krvsim's communication-device probe
// (zr-newer-locked.ini), whose commdev trace and control channel show what reached the board.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "components/commdev/CommDevStandIn.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/zircel2/CommDevZrPort.h"
#include "targintf/zircel2/DcacheHandler.h"
#include "targintf/zircel2/Setup.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ScopedEnv.h"

namespace {

KRV_DEFINE_GUID(kCommDevZrPortTestComponent, "5A1C8E02-7B34-4D9F-A6E1-0C3B9D2F7E81");

constexpr DWORD kCdRam = 0xD0000000;  // zr-newer.ini's RAM, 64 KiB
constexpr DWORD kCdWindow = 0xF8810000;
constexpr DWORD kCdVgl = 0xF0000400;
constexpr DWORD kCdPart = 0x1153C083;

using CdProt::CdReader;

// ---------------------------------------------------------------- blocks and rules

struct CdOwner {
  hostfakes::CRecordingDiag diag{&kCommDevZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  CdOwner() {
    setup.DeclareItems(TRUE);
    info.SetCoreGeneration("ZR-1-6E");
  }
};

TEST(CommDevZrPortBlocks, TheConnectBlockFieldByField) {
  CdOwner o;
  o.setup.m_scanJtag.SetItemValue(TRUE);
  o.setup.m_diswdtOnReset.SetItemValue(TRUE);
  o.setup.m_resetMode.SetItemValue(ResetModeSystem);
  o.setup.m_maxJtagClk.SetItemValue(10000);
  o.setup.m_resetWaitTime.SetItemValue(300);
  o.setup.m_maxTry.SetItemValue(2);
  o.setup.m_useTrstOnReset.SetItemValue(FALSE);
  o.setup.m_useNewJtagEngine.SetItemValue(FALSE);
  o.setup.m_useIoinfoHalt.SetItemValue(FALSE);
  o.setup.m_checkJtagId.SetItemValue(FALSE);
  o.setup.m_execInitCmds.SetItemValue(FALSE);
  o.info.m_bsCoreIdx.SetItemValue(0);
  o.info.m_defSuspMode.SetItemValue(0);
  o.info.m_hasWideQlk.SetItemValue(FALSE);
  CCommDevZrQVYPort port(&o.setup, &o.info, &o.diag.helper);
  port.SetBaseAddresses(kCdWindow, 0xF0036000, 0xF0000000, kCdVgl);
  const CdProt::CdBlock b = port.BuildConnectBlock(1, 0x55);
  ASSERT_EQ(b.Size(), 128u);
  const CdReader r(b.Data(), b.Size());
  EXPECT_EQ(r.Get32(0), 0x20FF0000u);
  EXPECT_EQ(r.Get32(4), kCdWindow);
  EXPECT_EQ(r.Get32(12), 0xF0000000u);
  EXPECT_EQ(r.Get32(20), 0xF0036000u);
  EXPECT_EQ(r.Get32(24), kCdVgl);
  // ScanJTAG, master, DiswdtOnReset, always, version 6, the reset words, master always.
  EXPECT_EQ(r.Get32(36), 0x1u | 0x2 | 0x4 | 0x8 | 0x140000 | 0x20000 | 0x800000);
  EXPECT_EQ(r.Get32(76), 10000u);
  EXPECT_EQ(r.Get16(88), 0x0303);
  EXPECT_EQ(r.Get16(90), 0x0103);
  EXPECT_EQ(r.Get16(92), 0);
  EXPECT_EQ(r.Get16(96), 6);
  EXPECT_EQ(r.Get16(98), 1);
  EXPECT_EQ(r.Get16(104), 300);
  EXPECT_EQ(r.Get16(106), 3);  // "MaxTry" + 1 for version 6 with option 1
  EXPECT_EQ(r.Get16(112), 0x55);
  EXPECT_EQ(r.Get16(120), 1);  // no QLK, no TRST: the plain JTAG reset
  for (size_t at : {16u, 28u, 52u, 56u, 108u, 114u, 126u}) EXPECT_EQ(r.Get16(at), 0) << at;

  // Options and reset modes: the option sent, the flags that go with them and the reset words
  // (on a core of version 6 its flag 0x140000 holds the option-4 bit 0x40000 as well).
  struct Case {
    DWORD option;
    LONG resetMode;
    WORD sent;
    DWORD flagsSet, flagsClear;
    WORD firstWord;
  };
  const Case cases[] = {
      {4, ResetModeDefault, 1, 0x40000, 0x1020000, 0},
      {3, ResetModeDefault, 3, 0x1000000, 0x20000, 0},
      {1, ResetModeApplication, 1, 0x20000, 0x1000000, 0xCC03},
      {0, ResetModeDefault, 0, 0x800000, 0x20000, 0},
  };
  for (const Case& c : cases) {
    o.setup.m_resetMode.SetItemValue(c.resetMode);
    const CdProt::CdBlock v = port.BuildConnectBlock(c.option, 0);
    const CdReader rv(v.Data(), v.Size());
    EXPECT_EQ(rv.Get16(98), c.sent) << c.option;
    EXPECT_EQ(rv.Get32(36) & c.flagsSet, c.flagsSet) << c.option;
    EXPECT_EQ(rv.Get32(36) & c.flagsClear, 0u) << c.option;
    EXPECT_EQ(rv.Get16(88), c.firstWord) << c.option;
  }
  // A core that is not the master sends neither the master flags nor reset words.
  o.info.m_isMaster.SetItemValue(FALSE);
  o.setup.m_resetMode.SetItemValue(ResetModeSystem);
  const CdProt::CdBlock slave = port.BuildConnectBlock(4, 0);
  const CdReader rs(slave.Data(), slave.Size());
  EXPECT_EQ(rs.Get32(36) & (0x2 | 0x20000 | 0x800000), 0u);
  EXPECT_EQ(rs.Get16(88), 0);
  // QLK in mode 4 and the new JTAG engine in the port code; QLK drops the JTAG reset kind.
  o.info.m_hasQlk.SetItemValue(TRUE);
  o.setup.m_useQlk.SetItemValue(TRUE);
  o.setup.m_qlkMode.SetItemValue(QlkIoXwpCan);
  o.setup.m_useNewJtagEngine.SetItemValue(TRUE);
  const CdProt::CdBlock qlk = port.BuildConnectBlock(0, 0);
  EXPECT_EQ(CdReader(qlk.Data(), qlk.Size()).Get32(0), 0x20FF0000u | 0x02 | 0x30 | 0x40);
  EXPECT_EQ(CdReader(qlk.Data(), qlk.Size()).Get16(120), 0);
}

TEST(CommDevZrPortBlocks, TheEtkRuleByClockAndSize) {
  CdOwner o;
  CCommDevZrQVYPort port(&o.setup, &o.info, &o.diag.helper);
  // Without an ETK the rule does not apply.
  EXPECT_EQ(port.EtkListLimit(), 0u);
  EXPECT_EQ(port.EtkBlockLimit(0, 64), 0u);
  o.info.m_etkConnected.SetItemValue(TRUE);
  o.setup.m_etksArbiterMode.SetItemValue(1);
  struct Case {
    bool qlk;
    DWORD kHz, address, size;
    DWORD list, block;
  };
  const Case cases[] = {
      {false, 50000, 0, 64, 4, 64}, {false, 10000, 0, 64, 4, 28}, {false, 10000, 2, 64, 4, 16},
      {false, 5000, 0, 64, 1, 4},   {false, 2000, 0, 64, 1, 4},   {true, 50000, 0, 64, 4, 60},
      {true, 10000, 0, 64, 1, 4},   {true, 50000, 0, 62, 4, 44},
  };
  for (const Case& c : cases) {
    o.setup.m_useQlk.SetItemValue(c.qlk);
    o.setup.m_maxJtagClk.SetItemValue(c.kHz);
    EXPECT_EQ(port.EtkListLimit(), c.list) << c.kHz << " " << c.qlk;
    EXPECT_EQ(port.EtkBlockLimit(c.address, c.size), c.block) << c.kHz << " " << c.qlk << " " << c.size;
  }
  EXPECT_TRUE(o.diag.Logged("CCommDevZrQVYPort: ReadBlock: Target access exceeds ETK timing restriction !"));
  EXPECT_TRUE(o.diag.Logged("CCommDevZrQVYPort: ReadMemMulti: Target access exceeds ETK timing restriction !"));
  // Mode 2 only while the core runs (debug status bit 1 clear: the port's initial state).
  o.setup.m_etksArbiterMode.SetItemValue(2);
  o.setup.m_useQlk.SetItemValue(FALSE);
  o.setup.m_maxJtagClk.SetItemValue(10000);
  EXPECT_EQ(port.EtkListLimit(), 4u);
  // "ReduceJtagClock" takes 300 kHz while the core runs.
  o.setup.m_reduceJtagClock.SetItemValue(TRUE);
  EXPECT_EQ(port.EtkListLimit(), 1u);
}

TEST(CommDevZrPortBlocks, PortTypeAndTargetPortCode) {
  CSetup setup(ZircelGen2);
  setup.DeclareItems(TRUE);
  struct Case {
    const char* sel;
    int portType, effective;
  };
  const Case cases[] = {{"Type=ZAN", 3, 2},       {"Type=Default", 3, 1}, {"Type=UBQ3", 3, 3}, {"", 3, 3},
                        {"DeviceNumber=2", 3, 3}, {"Type=ZAN", 1, 1},     {"Type=ZAN", 2, 2}};
  for (const Case& c : cases) {
    setup.SetCommDevSel(c.sel);
    EXPECT_EQ(setup.GetEffectivePortType(c.portType), c.effective) << c.sel << " " << c.portType;
  }
  const struct {
    const char* targetPort;
    DWORD code;
  } ports[] = {{"Default", 0x20FF0000}, {"default", 0x20FF0000}, {"Other", 0x20FF0000}};
  for (const auto& p : ports) {
    for (int type : {1, 2, 3}) {
      setup.m_portType.SetItemValue(type);
      setup.m_targetPort.SetItemValue(p.targetPort);
      EXPECT_EQ(setup.GetTargetPortCode(), p.code) << p.targetPort << " " << type;
    }
  }
}

TEST(CommDevZrPortBlocks, TheStatusMessagesAndTheirStrings) {
  EXPECT_EQ(CdProt::StatusMessageId(0x8000), 36103u);
  EXPECT_EQ(CdProt::StatusMessageId(0x801C), 36131u);
  EXPECT_EQ(CdProt::StatusMessageId(0x801D), 0u);
  EXPECT_EQ(CdProt::StatusMessageId(0xC014), 35860u);
  EXPECT_EQ(CdProt::StatusMessageId(0xC028), 35880u);
  EXPECT_EQ(CdProt::StatusMessageId(0xC029), 0u);
  EXPECT_EQ(CdProt::StatusMessageId(1), 0u);
}

// A sink that answers every interface with itself (never called: nothing is fired).
struct CdAnySink : IUnknown {
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
};

// The wrapper's two event connections, each made once, ended in the opposite order.
TEST(CommDevZrWrapper, TheEventConnectionsAreMadeOnce) {
  platform::ComPtr<IUnknown> device;
  ASSERT_EQ(CreateCommDevStandIn(nullptr, IID_IUnknown, reinterpret_cast<void**>(&device)), S_OK);
  // A further sink on each point takes the first free slot: cookie 2 while the wrapper holds one.
  auto nextCookie = [&device](REFIID iid) {
    CdAnySink sink;
    DWORD cookie = 0;
    EXPECT_EQ(platform::Advise(device.Get(), &sink, iid, &cookie), S_OK);
    const DWORD given = cookie;
    platform::Unadvise(device.Get(), iid, &cookie);
    return given;
  };
  {
    CZrCommDevWrapper wrapper;
    wrapper.Create(device.Get(), TRUE);
    EXPECT_TRUE(wrapper.IsComponentAdvised());
    EXPECT_TRUE(wrapper.IsDeviceAdvised());
    wrapper.AdviseEvents();
    wrapper.Create(device.Get(), TRUE);  // the same object: attached again, nothing connected twice
    EXPECT_EQ(nextCookie(IID__IZEBComponentEvents), 2u);
    EXPECT_EQ(nextCookie(IID__IZEBCommDevEvents), 2u);
    wrapper.UnadviseEvents();
    EXPECT_FALSE(wrapper.IsComponentAdvised());
    EXPECT_FALSE(wrapper.IsDeviceAdvised());
    EXPECT_EQ(nextCookie(IID__IZEBCommDevEvents), 1u);
  }
  // Without krvsim's link the device opens no channel.
  ScopedEnv noLink("KRV_COMMDEV_SIM", nullptr);
  CZrCommDevWrapper wrapper;
  wrapper.Create(device.Get(), TRUE);
  EXPECT_THROW(wrapper.OpenChannel(0x27, 0x50000, 0), CZEBException);
}

// ---------------------------------------------------------------- against krvsim

std::string CdBoard(const std::string& extra = "") {
  return sim::test::BoardFileText("zr-newer-locked.ini") + "\n[zircel]\nsteps_per_batch=4\n" + extra;
}

class CommDevPortSim : public sim::test::SimBoard {
 protected:
  hostfakes::CRecordingDiag diag{&kCommDevZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  DWORD context[CZircelPort::kContextWords] = {};
  platform::ComPtr<IUnknown> device;
  std::unique_ptr<CCommDevZrQVYPort> port;

  std::string BoardText() override { return CdBoard(); }
  std::vector<std::string> ExtraArgs() override {
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--commdev", "127.0.0.1:0", "--trace", "commdev"});
    return args;
  }

  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(commdevPort_, 0) << startLine_;
    setup.DeclareItems(TRUE);
    setup.m_useTranslateAddr.SetItemValue(FALSE);
    setup.m_haltAfterReset.SetItemValue(TRUE);
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-6E"));
    ASSERT_EQ(CreateCommDevStandIn(nullptr, IID_IUnknown, reinterpret_cast<void**>(&device)), S_OK);
    port = std::make_unique<CCommDevZrQVYPort>(&setup, &info, &diag.helper);
    port->SetBaseAddresses(kCdWindow, 0xF0036000, 0xF0000000, kCdVgl);
    port->SetContextBuffer(context);
    ASSERT_TRUE(port->InitCommDev(device.Get()));
    ASSERT_TRUE(port->InitCommDev(device.Get()));  // once is enough
  }
  void TearDown() override {
    if (port) {
      port->DisconnectDevice();
      port->Exit();
    }
    port.reset();
    device.Reset();
    SimBoard::TearDown();
  }

  void ConnectWith(DWORD option, BOOL expectRunning = FALSE) {
    BOOL running = !expectRunning;
    ASSERT_TRUE(port->Connect(option, 0, nullptr, &running)) << diag.LastError();
    ASSERT_EQ(running, expectRunning);
  }
  std::string State(const char* key) { return StateField(Control("state"), key); }
  // The commdev trace lines that contain `text`.
  size_t TraceCount(const std::string& text) {
    const std::string trace = Trace();
    size_t n = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
    return n;
  }
  DWORD PeekWord(DWORD address) {
    const std::vector<uint8_t> b = Peek(address, 4);
    return b.size() == 4 ? b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24) : 0xDEADDEAD;
  }
  bool Poke(DWORD address, const std::vector<BYTE>& bytes) {
    std::string hex;
    for (BYTE b : bytes) hex += platform::Format("%02X", b);
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
  bool PokeWord(DWORD address, DWORD value) {
    return Poke(address, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)});
  }
  static std::vector<BYTE> Pattern(size_t n, BYTE seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7 + (i >> 8));
    return v;
  }
};

TEST_F(CommDevPortSim, ConnectSendsTheBlockAndTakesTheReply) {
  setup.m_scanJtag.SetItemValue(TRUE);
  setup.m_diswdtOnReset.SetItemValue(TRUE);
  setup.m_resetMode.SetItemValue(ResetModeSystem);
  setup.m_maxJtagClk.SetItemValue(10000);
  const DWORD flags = CdReader(port->BuildConnectBlock(1, 0).Data(), 128).Get32(36);
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  EXPECT_EQ(
      TraceCount(platform::Format("connect: core at 0x%08X, flags 0x%08X, option 1, 10000 kHz", kCdWindow, flags)), 1u)
      << Trace();
  EXPECT_EQ(TraceCount("reset by the reset request words"), 1u);
  EXPECT_EQ(port->GetJtagId(), kCdPart);
  EXPECT_TRUE(port->GetClientsValid());
  EXPECT_EQ(port->GetUsedJtagClock(), 10000u);
  EXPECT_FLOAT_EQ(port->GetExtVoltage(), 3.3f);
  EXPECT_FALSE(port->GetIntVoltageUsed());
  EXPECT_EQ(info.m_numOfSimioChannels.GetItemValue(), 4u);
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));
  EXPECT_EQ(port->GetDeviceText(), "ZAN COMMDEV SIM Rev. 1");
  EXPECT_EQ(port->GetChannelDescription()[1], 2048u);
  EXPECT_EQ(port->GetChannelDescription()[2], 4096u);
  EXPECT_FALSE(port->GetFirmwareText().empty());

  // Connected: nothing is sent again.
  BOOL running = TRUE;
  EXPECT_TRUE(port->Connect(1, 0, nullptr, &running));
  EXPECT_EQ(TraceCount("command 0x0410:"), 1u);

  // After a disconnect the channel opens again; "Block" turns option 1 into 2, option 4 goes as 1
  // with its flag, and the disconnect with "DebugResetOnDisconnect" resets the device.
  setup.m_debugResetOnDisconnect.SetItemValue(TRUE);
  ASSERT_TRUE(port->DisconnectDevice());
  EXPECT_EQ(TraceCount("disconnect with a reset"), 1u);
  EXPECT_FALSE(port->IsConnected());
  setup.m_resetMode.SetItemValue(ResetModeBlock);
  ASSERT_TRUE(port->Connect(1, 0, nullptr, &running)) << diag.LastError();
  EXPECT_EQ(TraceCount("channel kind 0x27 (flags 0x50000) open"), 2u);
  EXPECT_EQ(TraceCount(", option 2, "), 1u);
  EXPECT_TRUE(diag.Logged("Reset mode 'block' selected --> switching to Connect option 'Break' !"));
  setup.m_debugResetOnDisconnect.SetItemValue(FALSE);
  ASSERT_TRUE(port->DisconnectDevice());
  setup.m_resetMode.SetItemValue(ResetModeDefault);
  ASSERT_TRUE(port->Connect(4, 0, nullptr, &running)) << diag.LastError();
  const DWORD flags4 = CdReader(port->BuildConnectBlock(4, 0).Data(), 128).Get32(36);
  EXPECT_NE(flags4 & 0x40000, 0u);
  EXPECT_EQ(TraceCount(platform::Format("flags 0x%08X, option 1,", flags4)), 1u);
}

TEST_F(CommDevPortSim, ColdStartAndTestMode) {
  ASSERT_EQ(Control("fault cold-start on"), "ok");
  BOOL running = TRUE;
  EXPECT_FALSE(port->Connect(1, 0, nullptr, &running));
  EXPECT_EQ(diag.LastError(), "");
  EXPECT_TRUE(info.m_coldStartMode.GetItemValue());
  EXPECT_FALSE(port->IsConnected());
  ASSERT_EQ(Control("fault cold-start off"), "ok");

  ASSERT_EQ(Control("fault test-mode on"), "ok");
  ASSERT_TRUE(port->Connect(0, 0, nullptr, &running)) << diag.LastError();
  EXPECT_TRUE(info.m_testModeSupport.GetItemValue());
  EXPECT_FALSE(info.m_coldStartMode.GetItemValue());
  ASSERT_TRUE(port->DisconnectDevice());
  ASSERT_EQ(Control("fault test-mode off"), "ok");
}

// A part that refuses the halting reset: option 1 sees no reset.
class CommDevPortNoReset : public CommDevPortSim {
 protected:
  std::string BoardText() override { return CdBoard("[maker]\nhalt_tries=50\n"); }
};

TEST_F(CommDevPortNoReset, FailOnResetMalfunctionLeavesThePortNotConnected) {
  // With "FailOnResetMalfunction" the connect fails and the port stays not connected, so the
  // next connect checks again.
  setup.m_failOnResetMalfunction.SetItemValue(TRUE);
  setup.m_maxTry.SetItemValue(1);
  BOOL running = FALSE;
  EXPECT_FALSE(port->Connect(1, 0, nullptr, &running)) << Trace();
  EXPECT_EQ(diag.LastError(), "No target reset detected ! Check reset signal !");
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->Connect(1, 0, nullptr, &running));
  EXPECT_EQ(TraceCount("command 0x0410:"), 2u);
  // Without the switch the text is only logged.
  setup.m_failOnResetMalfunction.SetItemValue(FALSE);
  EXPECT_TRUE(port->Connect(1, 0, nullptr, &running));
  EXPECT_TRUE(diag.Logged("No target reset detected ! Check reset signal !"));
}

TEST_F(CommDevPortSim, MemoryOnBothPathsIsSplitByTheChannelDescription) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  // zr-newer.ini's channel takes 2048 parameter bytes and 4096 reply bytes.
  const std::vector<BYTE> data = Pattern(5000, 0x21);
  ASSERT_EQ(port->WriteBlock(1, kCdRam + 0x100, 5000, data.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0472:"), 3u);  // 2040 bytes a command
  EXPECT_EQ(Peek(kCdRam + 0x100, 5000), data);
  std::vector<BYTE> back(5000);
  ASSERT_EQ(port->ReadBlock(2, kCdRam + 0x100, 5000, back.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0473:"), 2u);  // 4096 bytes a command
  EXPECT_EQ(back, data);

  std::vector<DWORD> addresses, values(600), written;
  for (DWORD i = 0; i < 600; ++i) addresses.push_back(kCdRam + 0x4000 + 4 * i), written.push_back(i * 0x01010101);
  ASSERT_EQ(port->WriteList(1, CZircelPort::kWidth32, 600, addresses.data(), written.data(), nullptr, 0), 0);
  EXPECT_EQ(TraceCount("command 0x0470:"), 4u);  // (2048 - 20) / 12 = 169 a command
  ASSERT_EQ(port->ReadList(1, CZircelPort::kWidth32, 600, addresses.data(), values.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0471:"), 2u);  // (2048 - 8) / 4 = 510 a command
  EXPECT_EQ(values, written);
  DWORD one = 0;
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth16, kCdRam + 0x12, 0xBEEF, 0xFFFF, FALSE), 0);
  ASSERT_EQ(port->Read(1, CZircelPort::kWidth32, kCdRam + 0x10, &one), 0);
  EXPECT_EQ(one >> 16, 0xBEEFu);

  // A protected write goes as 0x425.
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth32 | CZircelPort::kProtectedWrite, kCdRam + 0x20, 0x12345678, 0xFFFFFFFF,
                        FALSE),
            0);
  EXPECT_EQ(TraceCount("command 0x0425:"), 1u);
  EXPECT_EQ(PeekWord(kCdRam + 0x20), 0x12345678u);

  // A read of which one word fails: partly, the error map asked, the reporter told that word.
  const DWORD mixed[3] = {kCdRam, 0x10000000, kCdRam + 4};
  DWORD got[3] = {};
  platform::ComPtr<fakes::CFakeFlagArray> flags;
  ASSERT_EQ(platform::CreateInstance(&flags), S_OK);
  flags->InitFlags(3, 0);
  EXPECT_EQ(port->ReadList(1, CZircelPort::kWidth32, 3, mixed, got, flags.Get()), 2);
  EXPECT_EQ(TraceCount("command 0x0132:"), 1u);
  EXPECT_EQ(flags->TestFlag(0), S_FALSE);
  EXPECT_EQ(flags->TestFlag(1), S_OK);
  EXPECT_EQ(flags->TestFlag(2), S_FALSE);

  // The checksum is the framework's 16-bit signature; 64 KiB and more are refused unsent.
  DWORD crc = 0;
  ASSERT_EQ(port->Checksum(1, kCdRam + 0x100, 5000, &crc), 0);
  CZEBCRCCalculator calc;
  EXPECT_EQ(crc, calc.CalcBlock(5000, data.data()));
  EXPECT_EQ(port->Checksum(1, kCdRam, 0x10000, &crc), 1);
  EXPECT_EQ(TraceCount("command 0x0476:"), 1u);
}

class CommDevPortSmallChannel : public CommDevPortSim {
 protected:
  std::string BoardText() override {
    std::string text = std::regex_replace(CdBoard(), std::regex("max_param=2048"), "max_param=128");
    return std::regex_replace(text, std::regex("max_reply=4096"), "max_reply=216");
  }
};

TEST_F(CommDevPortSmallChannel, TheEtkRuleCutsListReadsAndTheStreamsStopAtAShortAccept) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  const std::vector<BYTE> data = Pattern(500, 0x40);
  ASSERT_EQ(port->WriteBlock(1, kCdRam + 0x800, 500, data.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0472:"), 5u);  // 120 bytes a command
  std::vector<BYTE> back(500);
  ASSERT_EQ(port->ReadBlock(1, kCdRam + 0x800, 500, back.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0473:"), 3u);  // 216 bytes a command
  EXPECT_EQ(back, data);

  // With an ETK at 5000 kHz one address a command.
  info.m_etkConnected.SetItemValue(TRUE);
  setup.m_etksArbiterMode.SetItemValue(1);
  setup.m_maxJtagClk.SetItemValue(5000);
  std::vector<DWORD> addresses, values(10);
  for (DWORD i = 0; i < 10; ++i) addresses.push_back(kCdRam + 0x800 + 4 * i);
  ASSERT_EQ(port->ReadList(1, CZircelPort::kWidth32, 10, addresses.data(), values.data(), nullptr), 0);
  EXPECT_EQ(TraceCount("command 0x0471:"), 10u);
  EXPECT_EQ(values[1], CdReader(data.data(), data.size()).Get32(4));
  info.m_etkConnected.SetItemValue(FALSE);

  // A ring of 16 bytes takes 15 of the 40 offered: the port stops there.
  ASSERT_TRUE(PokeWord(kCdRam + 0x3000, 16) && PokeWord(kCdRam + 0x3004, 0) && PokeWord(kCdRam + 0x3008, 0));
  port->SetStreamChannelAddress(0, kCdRam + 0x3000);
  BOOL running = TRUE, unsettled = TRUE, reset = TRUE;
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_FALSE(running);
  DWORD written = 0;
  ASSERT_TRUE(port->WriteStream(0, 40, data.data(), &written));
  EXPECT_EQ(written, 15u);
  EXPECT_EQ(TraceCount("command 0x0141:"), 1u);
  BYTE got[40] = {};
  DWORD read = 0;
  ASSERT_TRUE(port->ReadStream(0, 40, got, &read));
  EXPECT_EQ(read, 15u);
  EXPECT_TRUE(std::equal(got, got + 15, data.begin()));
}

TEST_F(CommDevPortSim, RunControlBreakpointsTriggersAndARoutine) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(Poke(kCdRam + 0x2000, std::vector<BYTE>(64, 0)));
  BOOL running = FALSE, unsettled = TRUE, reset = TRUE;
  port->SetTimeMeasurement(TRUE);
  ASSERT_TRUE(port->Go(kCdRam + 0x2000, 0, FALSE, -1, 0, FALSE, &running)) << diag.LastError();
  EXPECT_TRUE(running);
  EXPECT_EQ(port->GetLastStartAddress(), kCdRam + 0x2000);
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_TRUE(running);
  EXPECT_TRUE(unsettled);
  EXPECT_EQ(State("core32"), "running");
  ASSERT_TRUE(port->Break(-1)) << diag.LastError();
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));
  // The go asked for the snapshots (0x100) besides "HaltAfterReset" (0x400), the defaults
  // "IvPlbOnHalt" (0x8), "IvIcacheOnHalt" (0x4000), "UseOstateStable" (0x10000) and 0x60000.
  EXPECT_EQ(TraceCount(platform::Format("go at 0x%08X, flags 0x00074508", kCdRam + 0x2000)), 1u);
  port->SetTimeMeasurement(FALSE);

  // A refused break reports its message and fetches the diagnostics.
  ASSERT_TRUE(port->Go(kCdRam + 0x2000, 0, FALSE, -1, 0, FALSE, &running));
  ASSERT_EQ(Control("fault cd-status 0xC014 0x432"), "ok");
  EXPECT_FALSE(port->Break(-1));
  EXPECT_EQ(diag.LastError(), "Can't break user application !");
  EXPECT_TRUE(port->IsDiagValid());
  EXPECT_EQ(port->GetLastCmd(), 0x400u);
  ASSERT_TRUE(port->Break(-1)) << diag.LastError();

  // A software breakpoint hit.
  DWORD saved = 0;
  ASSERT_EQ(port->SetSwBreakpoint(kCdRam + 0x2010, &saved), 0);
  EXPECT_EQ(PeekWord(kCdRam + 0x2010) & 0xFFFF, 0xA000u);
  ASSERT_TRUE(port->Go(kCdRam + 0x2000, 50, FALSE, -1, 0, FALSE, &running));
  for (int i = 0; i < 200 && running; ++i) ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_FALSE(running);
  EXPECT_EQ(context[34], kCdRam + 0x2010);
  ASSERT_TRUE(port->ClearSwBreakpoint(kCdRam + 0x2010, saved));
  EXPECT_EQ(PeekWord(kCdRam + 0x2010), 0u);

  // Triggers set, read back, cleared.
  DWORD record[CZircelPort::kTriggerWords] = {};
  record[0] = 0x1002, record[8] = kCdRam + 0x500, record[16] = 0x2A;
  record[CZircelPort::kTriggerMaskWord] = 0x101;
  ASSERT_TRUE(port->SetTriggers(record));
  EXPECT_EQ(PeekWord(kCdWindow + 0xF004), kCdRam + 0x500);
  DWORD back[CZircelPort::kTriggerWords] = {};
  ASSERT_TRUE(port->GetTriggers(back));
  EXPECT_EQ(back[8], kCdRam + 0x500);
  ASSERT_TRUE(port->ClearTriggers());
  EXPECT_EQ(PeekWord(kCdWindow + 0xF004), 0u);

  // A routine: eight words in, its debug instruction halts it, the data words come back.
  std::vector<BYTE> code(16, 0);
  code[8] = 0x00, code[9] = 0xA0;
  ASSERT_TRUE(Poke(kCdRam + 0x600, code));
  const DWORD data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(port->StartTargetRoutine(kCdRam + 0x600, data)) << diag.LastError();
  BOOL finished = FALSE;
  DWORD results[8] = {};
  for (int i = 0; i < 200 && !finished; ++i) ASSERT_TRUE(port->PollTargetRoutine(&finished, results));
  ASSERT_TRUE(finished);
  EXPECT_EQ(results[7], 8u);

  // Reset halts the core again (HaltAfterReset) and brings its context; the PRAV enable and the
  // setup apply answer.
  ASSERT_TRUE(port->Reset(&running)) << diag.LastError();
  EXPECT_FALSE(running);
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));
  ASSERT_TRUE(port->EnablePrav(TRUE, &running));
  EXPECT_FALSE(running);
  EXPECT_TRUE(port->ApplySetup());
  EXPECT_EQ(TraceCount("command 0x0414:"), 1u);

  // The suspend items: one entry each that is not locked and has a mode.
  platform::ComPtr<CoSuspendCfg> suspend;
  ASSERT_EQ(platform::CreateInstance(&suspend), S_OK);
  EXPECT_TRUE(port->ApplySuspend(1, suspend.Get()));
}

TEST_F(CommDevPortSim, ProbeErrorsLockAndALostDevice) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  // A status with a message: the message, then the diagnostics.
  ASSERT_EQ(Control("fault cd-status 0x8003 0x470"), "ok");
  const DWORD address = kCdRam, value = 1;
  EXPECT_EQ(port->WriteList(1, CZircelPort::kWidth32, 1, &address, &value, nullptr, 0), 1);
  EXPECT_EQ(diag.LastError(), "Executing initialization command failed !");
  EXPECT_TRUE(port->IsDiagValid());
  // Quiet: no text, no diagnostics request.
  ASSERT_EQ(Control("fault cd-status 0x8000 0x470"), "ok");
  const size_t diagnostics = TraceCount("command 0x0400:");
  const std::string before = diag.LastError();
  EXPECT_EQ(port->Write(1, CZircelPort::kWidth32, kCdRam, 1, 0xFFFFFFFF, TRUE), 1);
  EXPECT_EQ(diag.LastError(), before);
  EXPECT_EQ(TraceCount("command 0x0400:"), diagnostics);
  // Not quiet: the port's own text.
  ASSERT_EQ(Control("fault cd-status 0x8000 0x470"), "ok");
  EXPECT_EQ(port->Write(1, CZircelPort::kWidth32, kCdRam + 8, 1, 0xFFFFFFFF, FALSE), 1);
  EXPECT_EQ(diag.LastError(), platform::Format("Write at 0x%08X failed !", kCdRam + 8));

  // A device locked from outside: IOINFO bit 7 in the diagnostics.
  ASSERT_EQ(Control("fault locked on"), "ok");
  EXPECT_EQ(port->WriteList(1, CZircelPort::kWidth32, 1, &address, &value, nullptr, 0), 1);
  EXPECT_NE(port->GetProbeDiag().ioinfo & 0x80, 0u);
  EXPECT_EQ(diag.LastError().rfind("The JTAG interface is locked !\n", 0), 0u) << diag.LastError();
  ASSERT_EQ(Control("fault locked off"), "ok");

  // The link drops: lost device, -1 from the memory operation.
  ASSERT_EQ(Control("fault cd-drop"), "ok");
  DWORD word = 0;
  EXPECT_EQ(port->Read(1, CZircelPort::kWidth32, kCdRam, &word), -1);
  EXPECT_EQ(diag.LastError(), "Connection to communication device lost");
}

TEST_F(CommDevPortSim, TheTraceChannelRecordsTheRunningCore) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(Poke(kCdRam + 0x2000, std::vector<BYTE>(64, 0)));
  DWORD config = 0;
  ASSERT_TRUE(port->OpenTrace(&config));
  EXPECT_TRUE(port->IsTraceOpen());
  ASSERT_TRUE(port->EnableTrace());
  BOOL running = FALSE, unsettled = FALSE, reset = FALSE;
  ASSERT_TRUE(port->Go(kCdRam + 0x2000, 0, FALSE, -1, 0, FALSE, &running));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  BYTE status[20] = {};
  ASSERT_TRUE(port->GetTraceStatus(status));
  const DWORD held = CdReader(status, 20).Get32(8);
  ASSERT_GT(held, 0u);
  std::vector<BYTE> records(10 * held);
  DWORD read = 0;
  ASSERT_TRUE(port->ReadTraceRecords(CdReader(status, 20).Get32(4), held, records.data(), &read));
  EXPECT_EQ(read, held);
  const DWORD pc = CdReader(records.data(), records.size()).Get32(0);
  EXPECT_GE(pc, kCdRam + 0x2000);
  EXPECT_LT(pc, kCdRam + 0x2040);
  ASSERT_TRUE(port->Break(-1));
  port->CloseTrace();
  EXPECT_FALSE(port->IsTraceOpen());
  EXPECT_EQ(TraceCount("channel kind 0x41 (flags 0x2030000) open"), 1u);
}

// The board with a system timer and the emulation memory's second view.
class CommDevPortExtrasSim : public CommDevPortSim {
 protected:
  static constexpr DWORD kStm = 0xF0001000;
  std::string BoardText() override {
    return std::regex_replace(CdBoard("[stm]\nbase=0xF0001000\nticks_per_batch=1000\n"), std::regex("\n\\[memory\\]\n"),
                              "\n[memory]\nextra_ram=0xBF000000,0x1000\nextra_ram=0xF90E6000,0x100\n");
  }
  // The dump of WriteDiagInfo.
  std::string Dump() {
    platform::ComPtr<fakes::CFakeStdioFile> fake;
    EXPECT_EQ(platform::CreateInstance(&fake), S_OK);
    CZEBStdioFileWrapper file;
    EXPECT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
    port->WriteDiagInfo(file, 0);
    std::string text;
    for (const auto& line : fake->lines) text += line;
    return text;
  }
  // A run of the code page from kCdRam + 0x2000 with the timer snapshots asked for.
  void MeasuredRun() {
    port->SetTimeMeasurement(TRUE);
    BOOL running = FALSE, unsettled = FALSE, reset = FALSE;
    ASSERT_TRUE(port->Go(kCdRam + 0x2000, 0, FALSE, -1, 0, FALSE, &running)) << diag.LastError();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
    ASSERT_TRUE(port->Break(-1)) << diag.LastError();
    port->SetTimeMeasurement(FALSE);
  }
};

TEST_F(CommDevPortExtrasSim, TimerSnapshotsEmulationMemoryRecordsArbitrationSuspendAndTheDump) {
  port->SetBaseAddresses(kCdWindow, 0xF0036000, kStm, kCdVgl);
  // Before any connect the dump shows the bookkeeping without diagnostics.
  EXPECT_NE(Dump().find("  Diagnostic output invalid !\n"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(Poke(kCdRam + 0x2000, std::vector<BYTE>(64, 0)));

  // A mask of 0 writes the whole value, alone and in a list.
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth32, kCdRam + 0x3100, 0x12345678, 0, FALSE), 0);
  EXPECT_EQ(PeekWord(kCdRam + 0x3100), 0x12345678u);
  const DWORD listed[2] = {kCdRam + 0x3104, kCdRam + 0x3108}, words[2] = {0xA1B2C3D4, 0x01020304},
              masks[2] = {0, 0x0000FFFF};
  ASSERT_TRUE(PokeWord(kCdRam + 0x3108, 0xFFFFFFFF));
  ASSERT_EQ(port->WriteList(1, CZircelPort::kWidth32, 2, listed, words, masks, 0), 0);
  EXPECT_EQ(PeekWord(kCdRam + 0x3104), 0xA1B2C3D4u);
  EXPECT_EQ(PeekWord(kCdRam + 0x3108), 0xFFFF0304u);

  // The snapshots of a run: clock control, suspend control and the timer, which counted while
  // the core ran; with the timer's clock off (clock control bit 1) it stands.
  ASSERT_NO_FATAL_FAILURE(MeasuredRun());
  const DWORD* start = port->GetTimerSamples(FALSE);
  const DWORD* stop = port->GetTimerSamples(TRUE);
  EXPECT_EQ(start[0] & 2, 0u);
  EXPECT_GT(stop[2], start[2]);
  EXPECT_EQ((stop[2] - start[2]) % 1000, 0u);
  ASSERT_TRUE(PokeWord(kStm, 2));
  ASSERT_NO_FATAL_FAILURE(MeasuredRun());
  EXPECT_EQ(port->GetTimerSamples(FALSE)[0] & 2, 2u);
  EXPECT_EQ(port->GetTimerSamples(TRUE)[2], port->GetTimerSamples(FALSE)[2]);

  // The emulation memory: the second view enabled and zeroed; the first view is not there.
  ASSERT_TRUE(Poke(0xBF000010, std::vector<BYTE>(0x20, 0x5A)));
  EXPECT_TRUE(port->EmemCtrl(1, TRUE, TRUE, 0x10, 0x20));
  EXPECT_EQ(Peek(0xBF000010, 0x20), std::vector<uint8_t>(0x20, 0));
  EXPECT_TRUE(diag.Logged("  ENABLE ok\n"));
  EXPECT_TRUE(diag.Logged("  SETZERO ok\n"));
  EXPECT_TRUE(port->EmemCtrl(0, TRUE, TRUE, 0, 8));
  EXPECT_TRUE(diag.Logged("  ENABLE failed\n"));
  EXPECT_TRUE(diag.Logged("  SETZERO failed\n"));

  // The data cache handler's list (which nothing fills): no ranges, no command.
  platform::ComPtr<CoDcacheHandler> ranges;
  ASSERT_EQ(platform::CreateInstance(&ranges), S_OK);
  EXPECT_TRUE(port->SetDcacheRanges(ranges.Get()));
  EXPECT_EQ(TraceCount("command 0x0433:"), 0u);

  // The two records go out together and come back over both.
  BYTE record136[136], record36[36];
  for (int i = 0; i < 136; ++i) record136[i] = static_cast<BYTE>(i);
  for (int i = 0; i < 36; ++i) record36[i] = static_cast<BYTE>(0xA0 + i);
  ASSERT_TRUE(port->TransferRecords(record136, record36));
  EXPECT_EQ(TraceCount("command 0x042D: 172 parameter bytes"), 1u);
  EXPECT_EQ(record136[135], 135);
  EXPECT_EQ(record36[0], 0xA0);

  // The ETK's arbitration: not owned until requested, given back on release.
  ASSERT_EQ(Control("fault etk on"), "ok");
  BOOL granted = TRUE;
  ASSERT_TRUE(port->GetArbitration(&granted));
  EXPECT_FALSE(granted);
  ASSERT_TRUE(port->RequestArbitration(TRUE, &granted));
  EXPECT_TRUE(granted);
  EXPECT_TRUE(port->IsArbitrationGranted());
  ASSERT_TRUE(port->RequestArbitration(FALSE, &granted));
  EXPECT_FALSE(granted);
  EXPECT_FALSE(port->IsArbitrationGranted());
  ASSERT_EQ(Control("fault etk off"), "ok");

  // The suspend items that count go out with their mode: a nonzero handling takes "DefSuspMode".
  info.m_defSuspMode.SetItemValue(3);
  platform::ComPtr<CoSuspendCfg> suspend;
  ASSERT_EQ(platform::CreateInstance(&suspend), S_OK);
  const struct {
    const char* name;
    LONG handling;
    BOOL locked;
    DWORD expected;
  } items[] = {{"A", 1, FALSE, 3}, {"B", 0, FALSE, 0}, {"C", -1, FALSE, 0x77}, {"D", 1, TRUE, 0x77}};
  for (DWORD i = 0; i < 4; ++i) {
    ASSERT_TRUE(PokeWord(kCdRam + 0x3000 + 4 * i, 0x77));
    ASSERT_TRUE(suspend->SetItemAddress(items[i].name, kCdRam + 0x3000 + 4 * i));
    suspend->FindItem(items[i].name)->SetHandling(items[i].handling);
    suspend->FindItem(items[i].name)->SetLocked(items[i].locked);
  }
  ASSERT_TRUE(port->ApplySuspend(1, suspend.Get())) << diag.LastError();
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(PeekWord(kCdRam + 0x3000 + 4 * i), items[i].expected) << items[i].name;
  EXPECT_EQ(TraceCount("command 0x0426: 28 parameter bytes"), 1u);  // two entries
  suspend->Clear();

  // After a failed command the dump holds the bookkeeping and the probe's diagnostics.
  const DWORD address = kCdRam, value = 1;
  ASSERT_EQ(Control("fault cd-status 0x8003 0x470"), "ok");
  EXPECT_EQ(port->WriteList(1, CZircelPort::kWidth32, 1, &address, &value, nullptr, 0), 1);
  const std::string dump = Dump();
  for (const char* line :
       {"\nComponent Version: 0.6.11.4413\n", "  Type/Revision:  ZAN COMMDEV SIM Rev. 1\n", "  LastCmd:      0x0400\n",
        "  LastResult:   0x0000\n", "  ExpBytes:     32 (0x0020)\n", "  RetBytes:     32 (0x0020)\n",
        "  LastTimeout:  5000\n", "  LastQvyError:           0x8003\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << dump;
  EXPECT_EQ(dump.find("Diagnostic output invalid"), std::string::npos);
}

// krvhost's comm-device manager hands out the stand-in device while KRV_COMMDEV_SIM names the
// link, and no device without it.
TEST_F(CommDevPortSim, TheHostsManagerOffersTheStandInOnlyWithTheLink) {
  ComponentRegistry registry;
  for (const char* module : {"/krvcommdev.so", "/krvcommdevsim.so"})
    ASSERT_NE(registry.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry.error;
  platform::ComPtr<DIZEBCommDevManager> manager;
  ASSERT_EQ(platform::CreateInstanceByProgId(kCommDevManagerProgId, nullptr, IID_DIZEBCommDevManager,
                                             reinterpret_cast<void**>(&manager)),
            S_OK);
  platform::ComPtr<IUnknown> found;
  ASSERT_EQ(manager->GetCommDev(platform::Variant("Type=UBQ3"), &found), S_OK);
  CZrCommDevWrapper wrapper;
  wrapper.Create(found.Get(), TRUE);
  const LONG channel = wrapper.OpenChannel(0x27, 0x50000, 0);
  ULONG words[3] = {};
  EXPECT_TRUE(wrapper.GetChannelInfo(words));
  EXPECT_EQ(words[1], 2048u);
  std::string type;
  EXPECT_TRUE(wrapper.GetTypeText(type));
  EXPECT_EQ(type, "ZAN COMMDEV SIM Rev. 1");
  wrapper.CloseChannel(channel);
  wrapper.Destroy();
  found.Reset();
  ScopedEnv noLink("KRV_COMMDEV_SIM", nullptr);
  EXPECT_EQ(manager->GetCommDev(platform::Variant("Type=UBQ3"), &found), S_FALSE);
  EXPECT_FALSE(found);
}

// A device whose commands answer from a table of replies by code (S_OK, no bytes otherwise).
class CdScriptedDevice : public platform::ObjectRoot,
                         public IZEBCommDev,
                         public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CdScriptedDevice)
  COM_INTERFACE_ENTRY(IZEBCommDev)
  COM_INTERFACE_ENTRY(IZEBComponent)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  std::map<ULONG, std::vector<BYTE>> replies;

  HRESULT GetName(BSTR*, BSTR*) override { return S_OK; }
  HRESULT GetVersion(IZEBVersionInfo**, BSTR*) override { return S_OK; }
  HRESULT ShowAbout(HWND) override { return S_OK; }
  HRESULT SetLogLevel(ULONG, IZEBLogSink*) override { return S_OK; }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink*) override { return S_OK; }
  HRESULT ShowSetup(HWND, LONG*) override { return S_OK; }
  HRESULT QueryCapabilities(ULONG, ULONG*, ULONG*) override { return S_FALSE; }
  HRESULT Init(VARIANT, VARIANT, IUnknown*) override { return S_OK; }
  HRESULT Cleanup() override { return S_OK; }
  HRESULT IsInitialized() override { return S_OK; }
  HRESULT RestoreSettings() override { return S_OK; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ShowDiagSetup(HWND) override { return S_OK; }
  HRESULT Test_IZEBComponent() override { return S_OK; }
  HRESULT GetTypeText(BSTR* text) override { return *text = SysAllocString(platform::Bstr("scripted").Get()), S_OK; }
  HRESULT GetFirmwareText(BSTR* text) override { return *text = nullptr, S_OK; }
  HRESULT GetChannelText(LONG, BSTR* text) override { return *text = nullptr, E_FAIL; }
  HRESULT GetFirstChannelParam(ULONG* value) override { return *value = 1, S_OK; }
  HRESULT GetSecondChannelParam(ULONG* value) override { return *value = 0, S_OK; }
  HRESULT GetChannelInfo(ULONG* words) override {
    words[0] = 1, words[1] = 2048, words[2] = 4096;
    return S_OK;
  }
  HRESULT OpenChannel(LONG, ULONG, ULONG, LONG* channel) override { return *channel = 1, S_OK; }
  HRESULT CloseChannel(LONG) override { return S_OK; }
  HRESULT SendCommand(LONG, ULONG code, ULONG, const BYTE*, ULONG, const BYTE*, ULONG* transaction) override {
    *transaction = code;
    return S_OK;
  }
  HRESULT WaitCommand(ULONG transaction, ULONG, ULONG capacity, BYTE* reply, ULONG* replyBytes) override {
    const std::vector<BYTE>& bytes = replies[transaction];
    const size_t n = std::min<size_t>(capacity, bytes.size());
    if (reply && n) std::memcpy(reply, bytes.data(), n);
    if (replyBytes) *replyBytes = static_cast<ULONG>(n);
    return S_OK;
  }

 private:
  platform::EventSource<_IZEBComponentEvents> m_componentEvents{this};
  platform::EventSource<_IZEBCommDevEvents> m_deviceEvents{this};
};

// A reset reply shorter than its 188 bytes is a lost device and copies nothing.
TEST(CommDevZrPortScripted, AShortResetReplyIsALostDevice) {
  platform::ComPtr<CdScriptedDevice> device;
  ASSERT_EQ(platform::CreateInstance(&device), S_OK);
  std::vector<BYTE> connect(216, 0);
  connect[36] = 0x04, connect[37] = 0x01;  // halted by the reset, the reset seen
  connect[60 + 34 * 4] = 0x34, connect[60 + 34 * 4 + 1] = 0x12;
  device->replies[0x410] = connect;
  device->replies[0x412] = std::vector<BYTE>(100, 0xEE);
  CdOwner o;
  o.setup.m_execInitCmds.SetItemValue(FALSE);
  DWORD context[CZircelPort::kContextWords] = {};
  CCommDevZrQVYPort port(&o.setup, &o.info, &o.diag.helper);
  port.SetContextBuffer(context);
  ASSERT_TRUE(port.InitCommDev(static_cast<IZEBCommDev*>(device.Get())));
  BOOL running = TRUE;
  ASSERT_TRUE(port.Connect(1, 0, nullptr, &running)) << o.diag.LastError();
  EXPECT_EQ(context[34], 0x1234u);
  EXPECT_FALSE(port.Reset(&running));
  EXPECT_EQ(o.diag.LastError(), "Connection to communication device lost");
  EXPECT_EQ(context[34], 0x1234u);
  port.DisconnectDevice();
  port.Exit();
}

}  // namespace
