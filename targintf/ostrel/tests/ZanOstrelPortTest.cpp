// The device access port of the 16-bit family against LOMA and krvsim's 16-bit boards (pemrel.ini,
// fennic.ini): connect and bring-up, values and blocks with their edges and markers, the CRC,
// protected writes, command lists, run control with krvsim's stops, breakpoints, trap vectors,
// trigger registers, the flash driver through the monitor extension, the data-stream channel, the
// clock on connect, the failures with their texts and the diagnostic block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/tests/HostFakes.h"
#include "sim/tests/SimBoard.h"
#include "targintf/ostrel/Setup.h"
#include "targintf/ostrel/ZanOstrelV2TargetPort.h"
#include "tests/support/ProcessRig.h"
#include "zan/client/tests/ApiPeer.h"

using platform::ComPtr;

namespace {

KRV_DEFINE_GUID(kOstrelPortTestComponent, "9D3F6A18-2C54-4E7B-A0D1-7B85E2C4F039");

constexpr DWORD kRam = 0xFF8000;
constexpr DWORD kWindow = 0xE00000;
constexpr DWORD kDriverAt = 0xE00800;

struct OstrelDiag : hostfakes::CRecordingDiag {
  OstrelDiag() : CRecordingDiag(&kOstrelPortTestComponent) {}
};

class OstrelPortSim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  virtual const char* Board() { return "pemrel.ini"; }
  std::string Name() { return std::string(Board()).substr(0, std::string(Board()).find('.')); }
  std::string BoardText() override {
    return sim::test::BoardFileText(Board()) +
           "\n[core]\nsteps_per_batch=4\n[driver]\nimage=" + std::string(KRV_BIN_DIR) + "/../share/" + Name() +
           "/sim/flashdrv-" + Name() + ".bin\n";
  }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }

  OstrelDiag diag;
  CSetup setup;
  CInfo info;
  WORD context[33] = {};
  WORD regBank[10] = {};
  std::unique_ptr<CZanOstrelV2TargetPort> port;

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    setup.SetZanApiPath("zan_api.so");
    setup.SetTryStartServer(FALSE);
    port = MakePort();
  }
  void TearDown() override {
    port.reset();
    LomaFixtureOn::TearDown();
  }
  std::unique_ptr<CZanOstrelV2TargetPort> MakePort() {
    auto p = std::make_unique<CZanOstrelV2TargetPort>(&setup, &info);
    p->Init(&diag.helper);
    p->SetContextRecord(context);
    p->SetRegBankRecord(regBank);
    p->m_sleep = [](DWORD) {};
    return p;
  }
  void ConnectHalted() {
    BOOL out = TRUE;
    ASSERT_TRUE(port->Connect(1, &out)) << diag.LastError();
    ASSERT_TRUE(port->IsHalted());
  }
  bool Poke(DWORD address, const std::vector<BYTE>& bytes) {
    std::string hex;
    char buf[3];
    for (BYTE b : bytes) std::snprintf(buf, sizeof buf, "%02X", b), hex += buf;
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
  // A word of krvsim's memory; the register page and the debug unit's RAM window, which krvsim's
  // peek does not show, through the port.
  WORD Word(DWORD address) {
    if ((address >= 0xF000 && address < 0x10000) || (address >= kWindow && address < kWindow + 0x2000)) {
      DWORD value = 0;
      BOOL ok = FALSE;
      EXPECT_TRUE(port->ReadValue(2, 0, address, &value, &ok) && ok) << address;
      return static_cast<WORD>(value);
    }
    const std::vector<uint8_t> b = Peek(address, 2);
    if (b.size() != 2) {
      ADD_FAILURE() << "no peek at " << address;
      return 0;
    }
    return static_cast<WORD>(b[0] | b[1] << 8);
  }
  // Code in RAM: `count` words 0 and then the break instruction.
  void PlaceCode(DWORD at, int count) {
    std::vector<BYTE> code(2 * count, 0);
    code.push_back(0x8C);
    code.push_back(0x00);
    ASSERT_TRUE(Poke(at, code));
  }
  LONG RunUntilHalted(DWORD start) {
    BOOL running = FALSE;
    EXPECT_TRUE(port->Run(start, 0, FALSE, &running));
    return WaitHalted();
  }
  LONG WaitHalted() {
    BOOL running = TRUE, lost = FALSE;
    for (int i = 0; i < 200 && running; ++i) {
      EXPECT_TRUE(port->QueryRunState(0, &running, &lost));
      if (running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(running);
    EXPECT_FALSE(lost);
    return port->GetHaltCause();
  }
};

TEST_F(OstrelPortSim, ConnectsWithResetAndReadsIdsContextAndProbe) {
  ConnectHalted();
  EXPECT_TRUE(port->IsConnected());
  EXPECT_EQ(port->Jtag().m_dwJtagId, 0x1201D083u);
  EXPECT_EQ(port->GetChipId(), 0x201D);  // IDCODE bits 12-27
  EXPECT_EQ(port->GetManufacturerId(), 0x083);
  EXPECT_EQ(port->Jtag().m_dwUsedJtagClk, 1250u);
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), "1250000");
  EXPECT_TRUE(port->IsChannelOpen());
  EXPECT_FALSE(port->GetProbeDescription().empty());
  // The context: CP, R0-R15 from the page at CP, SP; the register bank: vector segment, control.
  EXPECT_EQ(context[0], 0xF600);
  EXPECT_EQ(context[27], 0xFC00);
  EXPECT_EQ(regBank[2], 0x00E0);
  EXPECT_EQ(regBank[0], 0x0000);
  EXPECT_EQ(context[24] | context[25] << 16, 0xC00000);
  EXPECT_EQ(info.m_numOfSimioChannels.GetItemValue(), 1u);
  EXPECT_TRUE(diag.Logged("ZAN API DLL 'zan_api.so' (v" + port->GetLibraryVersion() + ") loaded"));
  port->Disconnect();
  EXPECT_FALSE(port->IsConnected());
  EXPECT_FALSE(port->IsChannelOpen());
}

TEST_F(OstrelPortSim, ConnectWithoutResetBreaksTheRunningTarget) {
  ConnectHalted();
  BOOL running = FALSE;
  ASSERT_TRUE(port->Run(0xFFFFFFFF, 0, FALSE, &running));
  EXPECT_TRUE(running);
  port->Disconnect();
  EXPECT_EQ(StateField(Control("state"), "core"), "running");
  ASSERT_EQ(Control("trace core").rfind("ok", 0), 0u);
  BOOL out = TRUE;
  ASSERT_TRUE(port->Connect(0, &out)) << diag.LastError();
  EXPECT_TRUE(port->IsHalted());
  EXPECT_EQ(StateField(Control("state"), "core"), "halted");
  // The break image first, an all-zero image after it.
  const std::string trace = Trace();
  const size_t image = trace.find("debug unit write 0xF0F0 <- 0x0409");
  ASSERT_NE(image, std::string::npos) << trace;
  EXPECT_NE(trace.find("debug unit write 0xF0F0 <- 0x0000", image), std::string::npos);
}

TEST_F(OstrelPortSim, ValuesOfEachWidthWithMasksAndProtection) {
  ConnectHalted();
  const struct {
    DWORD width;
    DWORD address;
    DWORD value;
    DWORD mask;
    DWORD expected;
  } cases[] = {
      {1, kRam + 1, 0x1A5, 0xFFFFFFFF, 0xA5},
      {2, kRam + 2, 0xBEEF, 0xFFFFFFFF, 0xBEEF},
      {2, kRam + 2, 0x1234, 0x00F0, 0xBE3F},
      {4, kRam + 4, 0x89ABCDEF, 0xFFFFFFFF, 0x89ABCDEF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    BOOL ok = FALSE;
    ASSERT_TRUE(port->WriteValue(c.width, 0, c.address, c.value, c.mask, &ok));
    EXPECT_TRUE(ok);
    DWORD back = 0;
    ASSERT_TRUE(port->ReadValue(c.width, 0, c.address, &back, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(back, c.expected);
  }
  // A protected register at level 3: unlocked, written, locked again.
  EXPECT_EQ(Word(0xF0C2) >> 11 & 3, 3);
  BOOL ok = FALSE;
  ASSERT_TRUE(port->WriteValue(2 | CZanOstrelV2TargetPort::kProtectedWrite, 0, 0xF0A0, 0x4321, 0xFFFFFFFF, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Word(0xF0A0), 0x4321);
  EXPECT_EQ(Word(0xF0C2), 0x5AC3);
  // A plain write there is refused.
  EXPECT_FALSE(port->WriteValue(2, 0, 0xF0A0, 0x1111, 0xFFFFFFFF, &ok));
  EXPECT_EQ(Word(0xF0A0), 0x4321);
}

TEST_F(OstrelPortSim, BlocksTheirOddEdgesTheMarkerAndTheCrc) {
  ConnectHalted();
  std::vector<BYTE> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + (i >> 8));
  BOOL ok = FALSE;
  ASSERT_TRUE(Poke(kRam, std::vector<BYTE>(1100, 0xEE)));
  ASSERT_TRUE(port->WriteBlock(1, 0, kRam + 1, 3, data.data(), nullptr, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Peek(kRam, 5), (std::vector<uint8_t>{0xEE, data[0], data[1], data[2], 0xEE}));
  ASSERT_TRUE(port->WriteBlock(1, 0, kRam + 0x10, 1025, data.data(), nullptr, &ok));
  EXPECT_EQ(Peek(kRam + 0x10, 1025), std::vector<uint8_t>(data.begin(), data.begin() + 1025));
  EXPECT_EQ(Peek(kRam + 0x10 + 1025, 1)[0], 0xEE);

  // One unreadable word in a block: exactly its two bytes are marked, the rest hold data.
  ASSERT_TRUE(port->WriteBlock(1, 0, kRam, 2048, data.data(), nullptr, &ok));
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x300) + " 2"), "ok");
  ComPtr<fakes::CFakeFlagArray> marker;
  ASSERT_EQ(platform::CreateInstance(&marker), S_OK);
  marker->InitFlags(2048, 0);
  std::vector<BYTE> back(2048, 0);
  EXPECT_FALSE(port->ReadBlock(1, 0, kRam, 2048, back.data(), marker.Get(), &ok));
  EXPECT_FALSE(ok);
  ULONG set = 0;
  marker->GetFlagCount(TRUE, &set);
  EXPECT_EQ(set, 2u);
  EXPECT_EQ(marker->TestFlag(0x300), S_OK);
  EXPECT_EQ(marker->TestFlag(0x301), S_OK);
  EXPECT_EQ(marker->TestFlag(0x302), S_FALSE);
  for (size_t i = 0; i < back.size(); ++i) {
    if (i == 0x300 || i == 0x301) continue;
    ASSERT_EQ(back[i], data[i]) << i;
  }
  ASSERT_EQ(Control("fault bus-fault clear"), "ok");

  // The CRC of 5000 bytes from an odd address against the test's own over krvsim's memory.
  ASSERT_TRUE(Poke(kRam + 0x1000, data));
  WORD crc = 0;
  ASSERT_TRUE(port->CalcCrc16(0, kRam + 0x1001, 5000, &crc));
  const std::vector<uint8_t> memory = Peek(kRam + 0x1001, 5000);
  CZEBCRCCalculator own(CZEBCRCCalculator::c_dwCRC16Polynom);
  own.Clear();
  own.AddBlock(static_cast<ULONG>(memory.size()), memory.data());
  EXPECT_EQ(crc, static_cast<WORD>(own.GetCRC()));
}

TEST_F(OstrelPortSim, CommandListsSetAndCopyWithMasksAndFailOnWait) {
  ConnectHalted();
  ASSERT_TRUE(Poke(kRam, {0x34, 0x12, 0x78, 0x56}));
  CInitCmdList list;
  ASSERT_TRUE(list.AddCmdText("SET 0xFF8000 0xABCD 0x00F0"));
  ASSERT_TRUE(list.AddCmdText("COPY 0xFF8000 0xFF8002"));
  ASSERT_TRUE(list.AddCmdText("SET 0xFF8004 0x9999 0xFFFF"));
  EXPECT_TRUE(port->ExecuteCmdList(list));
  EXPECT_EQ(Word(kRam), 0x12C4);
  EXPECT_EQ(Word(kRam + 2), 0x12C4);
  EXPECT_EQ(Word(kRam + 4), 0x9999);
  CInitCmdList wait;
  ASSERT_TRUE(wait.AddCmdText("WAIT 0x1"));
  EXPECT_FALSE(port->ExecuteCmdList(wait));
  EXPECT_TRUE(port->ExecuteCmdList(CInitCmdList()));
}

TEST_F(OstrelPortSim, RunAndTheHaltCausesOfKrvsimsStops) {
  ConnectHalted();
  ASSERT_EQ(Control("trace core").rfind("ok", 0), 0u);
  // Break instruction: cause 3, from an address written as the instruction pointer first.
  PlaceCode(kRam + 0x100, 4);
  EXPECT_EQ(RunUntilHalted(kRam + 0x100), 3);
  EXPECT_EQ(context[24] | context[25] << 16, kRam + 0x108);
  // From -1 the pointer stays where the core halted: the break word again.
  EXPECT_EQ(RunUntilHalted(0xFFFFFFFF), 3);

  // A trap onto a vector holding the break word: cause 5; the vectors of "HandleTraps" 0x000F.
  setup.m_handleTraps.SetVariable(0x000F);
  PlaceCode(kRam + 0x200, 2000);
  BOOL running = FALSE;
  ASSERT_TRUE(port->Run(kRam + 0x200, 0, FALSE, &running));
  for (DWORD vector : {2u, 4u, 6u, 10u}) EXPECT_EQ(Word(kWindow + 4 * vector), 0x008C) << vector;
  ASSERT_EQ(Control("trap nmi"), "ok");
  EXPECT_EQ(WaitHalted(), 5);
  EXPECT_NE(port->GetBreakQualifier(), 0);

  // The break input with DEXEVT action 1: cause 4. A comparator on the instruction pointer: 2.
  WORD image[16] = {};
  image[1] = 1;
  ASSERT_TRUE(port->WriteTriggerRegisters(image, 0, 0));
  ASSERT_TRUE(port->Run(kRam + 0x200, 0, FALSE, &running));
  ASSERT_EQ(Control("break-input"), "ok");
  EXPECT_EQ(WaitHalted(), 4);
  WORD trigger[16] = {};
  trigger[3] = 0x2001;  // DTREVT: one equal comparator on the instruction pointer, halt
  trigger[4] = 0x8210;
  trigger[5] = 0x00FF;
  ASSERT_TRUE(port->WriteTriggerRegisters(trigger, 0, 0));
  EXPECT_EQ(RunUntilHalted(kRam + 0x200), 2);
  const std::string trace = Trace();
  EXPECT_NE(trace.find("comparator register 0 := 0xFF8210"), std::string::npos) << trace;
  EXPECT_NE(trace.find("debug unit write 0xF0F0 <- 0x2001"), std::string::npos);

  // A halt request on a running target: cause 6.
  ASSERT_TRUE(port->WriteTriggerRegisters(image, 0, 0));
  ASSERT_TRUE(port->Run(kRam + 0x200, 0, FALSE, &running));
  ASSERT_TRUE(port->Halt());
  EXPECT_EQ(port->GetHaltCause(), 6);
}

TEST_F(OstrelPortSim, APollOfTheRunningCoreReadsItsIoStatus) {
  ConnectHalted();
  info.m_currentIoinfo.SetItemValue(0x1234);
  PlaceCode(kRam + 0x200, 2000);
  BOOL running = FALSE, lost = TRUE;
  ASSERT_TRUE(port->Run(kRam + 0x200, 0, FALSE, &running));
  ASSERT_TRUE(port->QueryRunState(0, &running, &lost));
  ASSERT_TRUE(running);
  EXPECT_EQ(info.m_currentIoinfo.GetItemValue() & 0x103, 0);
  ASSERT_EQ(Control("power sleep"), "ok");
  ASSERT_TRUE(port->QueryRunState(0, &running, &lost));
  EXPECT_EQ(info.m_currentIoinfo.GetItemValue() & 0x103, 0x100);
  ASSERT_EQ(Control("power on"), "ok");
  // A halted core leaves the value alone.
  ASSERT_TRUE(port->Halt());
  info.m_currentIoinfo.SetItemValue(0xFFFF);
  ASSERT_TRUE(port->QueryRunState(0, &running, &lost));
  EXPECT_EQ(info.m_currentIoinfo.GetItemValue(), 0xFFFF);
}

TEST_F(OstrelPortSim, SuspendResetAndTheStartAndHaltLists) {
  ConnectHalted();
  // The start list runs before the core goes, the halt list when a halt is found.
  ASSERT_TRUE(setup.m_onStartScript.List().AddCmdText("SET 0xFF8010 0x5555"));
  ASSERT_TRUE(setup.m_onHaltScript.List().AddCmdText("COPY 0xFF8010 0xFF8012 0x00FF"));
  setup.m_execOnStartCmds.SetVariable(TRUE);
  setup.m_execOnHaltCmds.SetVariable(TRUE);
  ASSERT_TRUE(Poke(kRam + 0x10, {0, 0, 0x00, 0xAA}));
  PlaceCode(kRam + 0x100, 1);
  EXPECT_EQ(RunUntilHalted(kRam + 0x100), 3);
  EXPECT_EQ(Word(kRam + 0x10), 0x5555);
  EXPECT_EQ(Word(kRam + 0x12), 0xAA55);

  // Suspend: 0xFF16 bit 9 cleared; the newer parts' items written protected.
  BOOL ok = FALSE;
  ASSERT_TRUE(port->WriteValue(2, 0, 0xFF16, 0x0201, 0xFFFFFFFF, &ok));
  port->SetFamilyVariant(TRUE);
  const tagOstrelSuspendItem items[] = {{0xF0A0, 1}, {0xF0A2, 0}};
  ASSERT_TRUE(port->ApplySuspend(items, 2));
  EXPECT_EQ(Word(0xFF16), 0x0001);
  EXPECT_EQ(Word(0xF0A0), 0x0A00);
  EXPECT_EQ(Word(0xF0A2), 0x0800);
  port->SetFamilyVariant(FALSE);

  // A reset connects again with the device reset and leaves the core halted.
  ASSERT_TRUE(port->ResetTarget(0)) << diag.LastError();
  EXPECT_TRUE(port->IsConnected());
  EXPECT_TRUE(port->IsHalted());
  EXPECT_EQ(context[24] | context[25] << 16, 0xC00000);
}

TEST_F(OstrelPortSim, SoftwareBreakpointsSetTwiceKeepTheFirstWord) {
  ConnectHalted();
  ASSERT_TRUE(Poke(kRam + 0x40, {0x34, 0x12}));
  DWORD saved = 0, status = 0;
  ASSERT_TRUE(port->SetSwBreakpoint(kRam + 0x40, &saved, &status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(saved, 0x1234u);
  EXPECT_EQ(Word(kRam + 0x40), 0x008C);
  DWORD again = 0x5555;
  status = 0;
  ASSERT_TRUE(port->SetSwBreakpoint(kRam + 0x40, &again, &status));
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(again, 0x5555u);
  ASSERT_TRUE(port->ClearSwBreakpoint(kRam + 0x40, saved, &status));
  EXPECT_EQ(Word(kRam + 0x40), 0x1234);
}

TEST_F(OstrelPortSim, TheFlashDriverAnswersInitThroughTheMonitorExtension) {
  ConnectHalted();
  std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/pemrel/sim/flashdrv-pemrel.bin", std::ios::binary);
  const std::vector<BYTE> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 256u);
  BOOL ok = FALSE;
  ASSERT_TRUE(port->WriteBlock(1, 0, kDriverAt, static_cast<DWORD>(image.size()), image.data(), nullptr, &ok));
  const WORD init[8] = {0, 0, 8000, 125, 8, 0, 0, 0x80FF};
  // A start whose first write goes unanswered fails before the go: no driver command runs.
  ASSERT_EQ(Control("fault io-no-ack 1"), "ok");
  EXPECT_FALSE(port->StartMonitorExtension(kDriverAt, init));
  EXPECT_NE(Control("state").find("drv_cmds=0 "), std::string::npos) << Control("state");
  // The stub's words went where the device's address stood (the image's start): it goes again.
  ASSERT_TRUE(port->WriteBlock(1, 0, kDriverAt, static_cast<DWORD>(image.size()), image.data(), nullptr, &ok));
  ASSERT_TRUE(port->StartMonitorExtension(kDriverAt, init));
  BOOL done = FALSE;
  WORD answer[8] = {};
  for (int i = 0; i < 200 && !done; ++i) {
    ASSERT_TRUE(port->GetMonitorExtensionResult(&done, answer));
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(std::vector<WORD>(answer, answer + 8),
            (std::vector<WORD>{0x8000, 0x00FF, 0x8000, 0xFFFF, 0x94DF, 0x0001, 0x0000, 0x0000}));
  EXPECT_NE(Control("state").find("drv_cmds=1 "), std::string::npos);
}

// The data-stream channel on rings poked into RAM: a descriptor at 0xFF9000, the host-to-target
// ring at 0xFF9100 and the target-to-host ring at 0xFF9200.
TEST_F(OstrelPortSim, TheDataStreamChannelServesRingsInTargetMemory) {
  ConnectHalted();
  constexpr DWORD kDesc = 0xFF9000, kH2t = 0xFF9100, kT2h = 0xFF9200;
  auto le16 = [](DWORD v) { return std::vector<BYTE>{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)}; };
  auto desc = [&](DWORD magic, DWORD h2tSize, DWORD t2hSize) {
    std::vector<BYTE> d = {static_cast<BYTE>(magic), static_cast<BYTE>(magic >> 8), static_cast<BYTE>(magic >> 16),
                           static_cast<BYTE>(magic >> 24)};
    for (DWORD v : {h2tSize, t2hSize}) d.insert(d.end(), {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)});
    for (DWORD a : {kH2t, kT2h})
      d.insert(d.end(), {static_cast<BYTE>(a), static_cast<BYTE>(a >> 8), static_cast<BYTE>(a >> 16), 0});
    d.insert(d.end(), 4, 0);
    return d;
  };
  auto header = [&](DWORD ring, DWORD rd, DWORD wr) {
    std::vector<BYTE> h = le16(rd);
    const std::vector<BYTE> w = le16(wr);
    h.insert(h.end(), w.begin(), w.end());
    ASSERT_TRUE(Poke(ring, h));
  };
  PlaceCode(kRam, 0);  // the program halts at once: the rings are the only traffic
  BOOL running = FALSE;
  const BYTE bytes[] = {1, 2, 3, 4, 5, 6};
  DWORD count = 99;
  // No channel address: nothing moves until the next run.
  ASSERT_TRUE(port->Run(kRam, 0, FALSE, &running));
  EXPECT_TRUE(port->WriteUserStream(0, 3, bytes, &count));
  EXPECT_EQ(count, 99u);
  // A descriptor without the marker: the same, and it is read again next time.
  ASSERT_TRUE(Poke(kDesc, desc(0x12345678, 8, 8)));
  port->SetChannelSetting(0, kDesc);
  WaitHalted();
  ASSERT_TRUE(port->Run(kRam, 0, FALSE, &running));
  EXPECT_TRUE(port->WriteUserStream(0, 3, bytes, &count));
  EXPECT_EQ(count, 99u);
  ASSERT_TRUE(Poke(kDesc, desc(0x4741544A, 8, 8)));

  const struct {
    DWORD rd, wr;
    DWORD length;
    DWORD written;
    DWORD newWr;
    std::vector<BYTE> data;  // the ring's eight data bytes afterwards
  } writes[] = {
      // Write index one less than the read index: full, the header stays.
      {4, 3, 3, 0, 3, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      // Write index 7, read index 3: the byte goes into the upper byte of the word below, then 0.
      {3, 7, 1, 1, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1}},
      // Two bytes a step; the last free slot takes a single byte.
      {0, 4, 6, 3, 7, {0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 0xEE}},
      // Over the ring's end to the start, up to the slot before the read index.
      {5, 6, 6, 6, 4, {3, 4, 5, 6, 0xEE, 0xEE, 1, 2}},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.wr);
    ASSERT_TRUE(Poke(kH2t + 4, std::vector<BYTE>(8, 0xEE)));
    header(kH2t, w.rd, w.wr);
    count = 99;
    ASSERT_TRUE(port->WriteUserStream(0, w.length, bytes, &count));
    EXPECT_EQ(count, w.written);
    EXPECT_EQ(Word(kH2t + 2), w.newWr);
    EXPECT_EQ(Peek(kH2t + 4, 8), w.data);
  }

  // Reading: one byte asked for from an even data address gives the lower byte only.
  ASSERT_TRUE(Poke(kT2h + 4, {10, 11, 12, 13, 14, 15, 16, 17}));
  header(kT2h, 2, 6);
  BYTE buffer[8] = {};
  ASSERT_TRUE(port->ReadUserStream(0, 1, buffer, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], 12);
  EXPECT_EQ(Word(kT2h), 3);
  ASSERT_TRUE(port->ReadUserStream(0, 8, buffer, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 3), (std::vector<BYTE>{13, 14, 15}));
  EXPECT_EQ(Word(kT2h), 6);
  ASSERT_TRUE(port->ReadUserStream(0, 8, buffer, &count));
  EXPECT_EQ(count, 0u);
  // Wrapping: from index 7 over the end to 1.
  header(kT2h, 7, 1);
  ASSERT_TRUE(port->ReadUserStream(0, 8, buffer, &count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 2), (std::vector<BYTE>{17, 10}));
  EXPECT_EQ(Word(kT2h), 1);
}

TEST_F(OstrelPortSim, FailuresReportTheirTexts) {
  // No server for the selection: "No JTAG ZAN server found !".
  setup.m_zanSrvSel.SetVariable(5);
  BOOL out = FALSE;
  EXPECT_FALSE(port->Connect(1, &out));
  EXPECT_NE(diag.LastError().find("No JTAG ZAN server found !"), std::string::npos) << diag.LastError();
  setup.m_zanSrvSel.SetVariable(-1);
  port->Close();

  // A library of the installation without the entry (a test module beside the test program).
  CSetup other;
  other.SetZanApiPath("krvcoretestmod.so");
  other.SetTryStartServer(FALSE);
  CZanOstrelV2TargetPort noEntry(&other, &info);
  noEntry.Init(&diag.helper);
  EXPECT_FALSE(noEntry.Connect(1, &out));
  EXPECT_NE(diag.LastError().find("Failed to load ZAN API DLL 'krvcoretestmod.so' !"), std::string::npos)
      << diag.LastError();

  // The link lost while the target is halted.
  port = MakePort();
  ConnectHalted();
  ComPtr<fakes::CFakeStdioFile> fake;
  ASSERT_EQ(platform::CreateInstance(&fake), S_OK);
  CZEBStdioFileWrapper file;
  ASSERT_TRUE(file.Create(static_cast<DIZEBStdioFile*>(fake.Get())));
  port->WriteDiagInfo(file, 0);
  std::string text;
  for (const auto& line : fake->lines) text += line;
  EXPECT_EQ(text.rfind("\nSettings:\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nOstrelx target infos:\n  ChipId:   0x201D\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nZAN related information:\n  ZAN DLL Version:        "), std::string::npos);
  EXPECT_NE(text.find("  Server name:            LOMA\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Server started by ZEB:  \n"), std::string::npos);
  StopSim();
  DWORD value = 0;
  BOOL ok = TRUE;
  EXPECT_FALSE(port->ReadValue(2, 0, kRam, &value, &ok));
  EXPECT_FALSE(ok);
  EXPECT_NE(diag.LastError().find("Connection to target lost !"), std::string::npos) << diag.LastError();
  BOOL running = FALSE, lost = FALSE;
  EXPECT_TRUE(port->QueryRunState(0, &running, &lost));
  EXPECT_TRUE(running);
  EXPECT_TRUE(lost);
}

// The newer part: the clock programmed at connect from "SetClockOnReset" and the oscillator.
class OstrelPortFennic : public OstrelPortSim {
 protected:
  const char* Board() override { return "fennic.ini"; }
};

TEST_F(OstrelPortFennic, TheClockOnConnectReachesItsFrequency) {
  port->SetFamilyVariant(TRUE);
  setup.m_setClockOnReset.SetVariable(80000);
  info.m_extClock.SetVariable(8000000);
  ConnectHalted();
  EXPECT_EQ(StateField(Control("state"), "clock16"), "80000000");
  EXPECT_EQ(Word(0xF0C2) >> 11 & 3, 3);
  // A frequency the calculation refuses is skipped with a warning.
  port->Disconnect();
  setup.m_setClockOnReset.SetVariable(100);
  BOOL out = FALSE;
  ASSERT_TRUE(port->Connect(1, &out)) << diag.LastError();
  EXPECT_TRUE(diag.Logged("Failed to prepare PLL init sequence --> 'Set clock on reset' skipped !"));
}

// A part whose reset with halt leaves the core running: init_device answers DEVICE_ACCESS, the
// port pauses 500 ms and connects without the reset, then breaks the running core.
class OstrelPortNeverHalts : public OstrelPortSim {
 protected:
  const char* Board() override { return "fennic-2.ini"; }
  // The part's context words as the 16-bit core's boards give them.
  std::string BoardText() override {
    return sim::test::BoardFileText(Board()) +
           "\n[maker]\nhalt_tries=25\n[core16]\ncp=0xF600\nsp=0xFC00\nstack_page=0x00\nvector_segment=0xE0\n"
           "vector_control=0x0000\nstub=0xE007F0\nclock_unit=off\n";
  }
};

TEST_F(OstrelPortNeverHalts, AnInitDeviceAnsweringFourIsRetriedWithoutReset) {
  std::vector<DWORD> pauses;
  port->m_sleep = [&](DWORD ms) { pauses.push_back(ms); };
  BOOL out = FALSE;
  ASSERT_TRUE(port->Connect(1, &out)) << diag.LastError();
  EXPECT_NE(std::find(pauses.begin(), pauses.end(), 500u), pauses.end());
  EXPECT_TRUE(port->IsHalted());
  EXPECT_EQ(StateField(Control("state"), "core"), "halted");
}

// Connect and memory once more through the USB chip server on the same board.
class OstrelPortChip : public sim::test::SimBoard {
 protected:
  // Without the hold line, which the chip server keeps low until a client raises it.
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText("pemrel.ini");
    const size_t hold = text.find("\nhold=");
    if (hold != std::string::npos) text.erase(hold + 1, text.find('\n', hold + 1) - hold);
    return text;
  }
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.StartServer("zan_server_jtag_over_usb_chip", "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
    // The rig's own client asks the server to end at the close.
    ASSERT_NE(rig.LoadClient("ostrel chip test"), nullptr) << rig.error;
    setup.SetZanApiPath("zan_api.so");
    setup.SetTryStartServer(FALSE);
    port = std::make_unique<CZanOstrelV2TargetPort>(&setup, &info);
    port->Init(&diag.helper);
    port->m_sleep = [](DWORD) {};
  }
  void TearDown() override {
    port.reset();
    rig.server.reset();
    SimBoard::TearDown();
  }
  krvtest::ProcessRig rig;
  OstrelDiag diag;
  CSetup setup;
  CInfo info;
  std::unique_ptr<CZanOstrelV2TargetPort> port;
};

TEST_F(OstrelPortChip, ConnectsAndMovesMemory) {
  BOOL out = FALSE;
  ASSERT_TRUE(port->Connect(1, &out)) << diag.LastError();
  EXPECT_EQ(port->Jtag().m_dwJtagId, 0x1201D083u);
  EXPECT_EQ(port->GetChipId(), 0x201D);
  std::vector<BYTE> data(1500);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 5 + 1);
  BOOL ok = FALSE;
  ASSERT_TRUE(port->WriteBlock(1, 0, kRam + 1, static_cast<DWORD>(data.size()), data.data(), nullptr, &ok));
  EXPECT_EQ(Peek(kRam + 1, static_cast<uint32_t>(data.size())), data);
  std::vector<BYTE> back(data.size());
  ASSERT_TRUE(port->ReadBlock(1, 0, kRam + 1, static_cast<DWORD>(back.size()), back.data(), nullptr, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(back, data);
  DWORD value = 0;
  ASSERT_TRUE(port->ReadValue(2, 0, kRam + 2, &value, &ok));
  EXPECT_EQ(value, static_cast<DWORD>(data[1] | data[2] << 8));
}

}  // namespace
