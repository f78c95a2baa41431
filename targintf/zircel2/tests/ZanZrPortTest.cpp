// The device access port of the second-generation core against LOMA and krvsim's boards of the
// newer 32-bit family (JTAG, QLK, XWP), driven directly by a small owner: the setup and
// information objects, a recording diagnostic helper and a context buffer. krvsim's control
// channel and trace show what reached the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/FakeDataUtils.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

KRV_DEFINE_GUID(kZanZrPortTestComponent, "0F4D2B86-9C31-4A57-B6E2-7D18C5A9E340");

constexpr DWORD kRam = 0xD0000000;
constexpr DWORD kWindow = 0xF8810000;  // zr-newer.ini's debug window
constexpr DWORD kVgl = 0xF0000400;
constexpr DWORD kPart = 0x1153C083;
constexpr DWORD kXwpPart = 0x0165C083;  // zr-newer-xwp.ini

// The board with its key taken out (the client unlocks with the zero key), a core that executes,
// and the PLL page and an emulation memory control page and window of the larger part.
std::string ZrPortBoard(const char* name) {
  std::string text = std::regex_replace(sim::test::BoardFileText(name), std::regex("\nkey=[^\n]*"), "\n");
  return text +
         "\n[zircel]\nsteps_per_batch=4\n[memory]\nextra_ram=0xF0000500,0x100\nword=0xF0000514,4\n"
         "extra_ram=0xF90E6000,0x100\nextra_ram=0xBF000000,0x1000\n";
}

class ZrPortSim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  hostfakes::CRecordingDiag diag{&kZanZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  DWORD context[CZircelPort::kContextWords] = {};
  std::unique_ptr<CZanZrQVYPort> port;

  virtual const char* Board() { return "zr-newer.ini"; }
  std::string BoardText() override { return ZrPortBoard(Board()); }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }

  void SetUp() override {
    LomaFixtureOn::SetUp();
    if (HasFatalFailure()) return;
    setup.DeclareItems(TRUE);
    setup.SetZanApiPath("zan_api.so");
    setup.SetPortType(ZAN_PORT_JTAG);
    setup.SetTryStartServer(FALSE);
    setup.m_useTranslateAddr.SetItemValue(FALSE);
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-6E"));
    port = std::make_unique<CZanZrQVYPort>(&setup, &info, &diag.helper);
    port->SetBaseAddresses(kWindow, 0xF0036000, 0xF0000000, kVgl);
    port->SetContextBuffer(context);
    ASSERT_TRUE(port->Init(0, nullptr));
  }
  void TearDown() override {
    // What the cores did is printed when a case fails (the case's assertions see only the end;
    // the cases that look at the cores trace them).
    if (HasFailure()) {
      std::istringstream trace(Trace());
      std::string lines;
      for (std::string line; std::getline(trace, line);)
        if (line.find("[core32]") != std::string::npos) lines += line + "\n";
      std::printf("krvsim's core trace:\n%s", lines.c_str());
    }
    if (port) port->Exit();
    port.reset();
    LomaFixtureOn::TearDown();
  }

  void ConnectWith(DWORD option, BOOL expectRunning = FALSE) {
    setup.m_connOption.SetItemValue(static_cast<LONG>(option));
    BOOL running = !expectRunning;
    ASSERT_TRUE(port->Connect(option, 0, nullptr, &running)) << diag.LastError();
    ASSERT_EQ(running, expectRunning);
  }
  std::string State(const char* key) { return StateField(Control("state"), key); }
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
  // Waits for the port to see the core halted.
  bool WaitHalted() {
    for (int i = 0; i < 200; ++i) {
      BOOL running = TRUE, unsettled = FALSE, reset = FALSE;
      if (!port->GetRunState(FALSE, 0, &running, &unsettled, &reset)) return false;
      if (!running) return true;
      Sleep(5);
    }
    return false;
  }

  // What every carrier must do: connect with reset, 4 KiB of RAM, go and halt.
  void ConnectMemoryRunAndHalt(DWORD part) {
    ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
    EXPECT_EQ(port->GetJtagId(), part);
    const std::vector<BYTE> data = Pattern(4096, 0x21);
    ASSERT_EQ(port->WriteBlockCore(kRam + 0x100, 4096, data.data(), nullptr), 0);
    EXPECT_EQ(Peek(kRam + 0x100, 4096), data);
    std::vector<BYTE> back(4096);
    ASSERT_EQ(port->ReadBlock(2, kRam + 0x100, 4096, back.data(), nullptr), 0);
    EXPECT_EQ(back, data);
    ASSERT_TRUE(PokeWord(kRam + 0x2000, 0));
    BOOL running = FALSE;
    ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
    EXPECT_TRUE(running);
    EXPECT_EQ(State("core32"), "running");
    ASSERT_TRUE(port->Break(-1)) << diag.LastError();
    EXPECT_EQ(State("core32"), "halted");
    EXPECT_EQ(State("cause"), "1");
    EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));
  }
};

class ZrPortQlk : public ZrPortSim {
 protected:
  const char* Board() override { return "zr-newer-qlk.ini"; }
};

class ZrPortXwp : public ZrPortSim {
 protected:
  const char* Board() override { return "zr-newer-xwp.ini"; }
};

}  // namespace

TEST_F(ZrPortSim, ResetConnectRunsTheWholeSequence) {
  setup.m_resetMode.SetItemValue(ResetModeSystem);
  setup.m_diswdtOnReset.SetItemValue(TRUE);
  setup.m_setPllOnReset.SetItemValue(0x00030C01);
  setup.m_setPllOnReset2.SetItemValue(0x000A0000);
  setup.m_haltAfterReset.SetItemValue(TRUE);
  setup.m_execInitCmds.SetItemValue(TRUE);
  CInitCmdList& script = setup.m_initScript.List();
  ASSERT_TRUE(script.AddCmdText("SET 0xD0000010 0x12345678")) << script.GetLastErrorText();
  ASSERT_TRUE(script.AddCmdText("WAIT 20")) << script.GetLastErrorText();
  ASSERT_TRUE(script.AddCmdText("COPY 0xD0000010 0xD0000014 0x0000FFFF")) << script.GetLastErrorText();
  ASSERT_TRUE(PokeWord(kRam + 0x14, 0xAAAABBBB));
  ASSERT_EQ(Control("trace bus,core32").rfind("ok", 0), 0u);

  const DWORD started = GetTickCount();
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  EXPECT_GE(GetTickCount() - started, 20u);  // the script's WAIT
  EXPECT_TRUE(port->IsConnected());
  EXPECT_EQ(port->GetJtagId(), kPart);
  EXPECT_EQ(port->GetSerialNumber(), 0u);
  EXPECT_EQ(port->GetDeviceText(), "LOMA JQX");  // the access hardware's name record
  EXPECT_EQ(info.m_numOfSimioChannels.GetItemValue(), 1u);
  EXPECT_EQ(port->GetTriggerAddressTable()[0], kWindow + 0xF000);
  EXPECT_EQ(port->GetTriggerAddressTable()[17], kWindow + 0xFD08);

  const std::string trace = Trace();
  // The system reset request: two protected writes of the control word, and the device reset.
  const size_t request = trace.find("[bus] write32 0xF000047C <- 0x000000C0\n");
  const size_t set = trace.find("[bus] write32 0xF000047C <- 0x03030000\n", request);
  const size_t reset = trace.find("system reset request: core 0 reset", request);
  const size_t release = trace.find("[bus] write32 0xF000047C <- 0x01030000\n", reset);
  ASSERT_NE(request, std::string::npos) << trace;
  EXPECT_NE(set, std::string::npos) << trace;
  EXPECT_NE(reset, std::string::npos) << trace;
  EXPECT_NE(release, std::string::npos) << trace;
  // The debug enable, the break, the bus-master words, the watchdog word, the PLL, the script.
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(PeekWord(kVgl + 0x80) & 1, 1u);
  EXPECT_EQ(PeekWord(kVgl + 0x98) & 2, 2u);
  EXPECT_EQ(PeekWord(kVgl + 0x90) & 0xF0, 0u);
  EXPECT_EQ(PeekWord(0xF0000518), 0x00030C00u);  // the new value with bit 0 cleared again
  EXPECT_EQ(PeekWord(0xF000051C), 0x000A0000u);
  EXPECT_EQ(PeekWord(kRam + 0x10), 0x12345678u);
  EXPECT_EQ(PeekWord(kRam + 0x14), 0xAAAA5678u);
  EXPECT_EQ(PeekWord(kVgl + 0x7C), 0x30000u);  // the halt-after-reset word comes last
  EXPECT_NE(trace.find("[bus] write32 0xF000047C <- 0x00001000\n"), std::string::npos);  // the watchdog word
  // The context is the window's.
  std::vector<BYTE> expected;
  for (const auto& [offset, count] : std::vector<std::pair<DWORD, DWORD>>{
           {0xFF80, 64}, {0xFF00, 64}, {0xFE00, 12}, {0xFE28, 4}, {0xFE2C, 4}, {0xFE3C, 4}, {0xFE38, 4}}) {
    const std::vector<uint8_t> part = Peek(kWindow + offset, count);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  std::vector<BYTE> got(reinterpret_cast<BYTE*>(context), reinterpret_cast<BYTE*>(context) + 156);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));

  // Connected: a second connect answers at once.
  BOOL running = TRUE;
  EXPECT_TRUE(port->Connect(1, 0, nullptr, &running));
}

TEST_F(ZrPortSim, AScriptThatFailsEndsTheConnectAndTheNextConnectStartsAtTheDevice) {
  setup.m_execInitCmds.SetItemValue(TRUE);
  ASSERT_TRUE(setup.m_initScript.List().AddCmdText("SET 0x70000000 1"));  // nothing is mapped there
  BOOL running = FALSE;
  EXPECT_FALSE(port->Connect(1, 0, nullptr, &running));
  EXPECT_EQ(diag.LastError(), "Executing init commands failed\nPlease check init commands");
  EXPECT_FALSE(port->IsConnected());
  EXPECT_NE(port->Client().Port(), nullptr);
  setup.m_execInitCmds.SetItemValue(FALSE);
  EXPECT_TRUE(port->Connect(1, 0, nullptr, &running)) << diag.LastError();
}

TEST_F(ZrPortSim, KeepRunningLeavesARunningCoreAlone) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(PokeWord(kRam + 0x3000, 0));
  BOOL running = FALSE;
  ASSERT_TRUE(port->Go(kRam + 0x3000, 0, FALSE, 0, 0, FALSE, &running));
  ASSERT_TRUE(port->DisconnectDevice());
  context[34] = 0x5A5A5A5A;
  ASSERT_NO_FATAL_FAILURE(ConnectWith(3, TRUE));
  EXPECT_EQ(State("core32"), "running");
  EXPECT_EQ(context[34], 0x5A5A5A5Au);  // no context saved
  // Option 2 halts it through trigger unit 0 and leaves no trigger behind.
  ASSERT_TRUE(port->DisconnectDevice());
  ASSERT_NO_FATAL_FAILURE(ConnectWith(2));
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(PeekWord(kWindow + 0xF000), 0u);
  EXPECT_EQ(PeekWord(kWindow + 0xF00C), 0u);
  EXPECT_EQ(port->GetTriggersInUse(), 0u);
}

TEST_F(ZrPortSim, GoBreakAndStep) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(Poke(kRam + 0x2000, std::vector<BYTE>(64, 0)));
  BOOL running = FALSE, unsettled = TRUE, reset = TRUE;
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  EXPECT_EQ(port->GetLastStartAddress(), kRam + 0x2000);
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_TRUE(running);
  EXPECT_FALSE(unsettled);
  EXPECT_FALSE(reset);

  // By DBGSR, then by trigger unit 0 (its registers cleared after).
  ASSERT_TRUE(port->Break(-1));
  EXPECT_EQ(State("cause"), "1");
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  ASSERT_TRUE(port->Break(0)) << diag.LastError();
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(State("cause"), "16");
  for (DWORD offset : {0xF000u, 0xF004u, 0xF008u, 0xF00Cu}) EXPECT_EQ(PeekWord(kWindow + offset), 0u) << offset;
  EXPECT_EQ(port->GetTriggersInUse(), 0u);

  // One step with the interrupts masked meanwhile and their enable restored at the halt.
  ASSERT_TRUE(PokeWord(kWindow + 0xFE2C, 0x8001));
  ASSERT_TRUE(PokeWord(kWindow + 0xFE08, kRam + 0x2010));
  ASSERT_TRUE(port->Break(-1));
  ASSERT_TRUE(port->Go(0xFFFFFFFF, 0, TRUE, 0, 0, TRUE, &running));
  EXPECT_EQ(PeekWord(kWindow + 0xFE2C), 0x0001u);
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(PeekWord(kWindow + 0xFE2C), 0x8001u);
  EXPECT_EQ(State("pc"), platform::Format("0x%08X", kRam + 0x2012));
  EXPECT_EQ(context[34], kRam + 0x2012);
  EXPECT_EQ(port->GetTriggersInUse(), 0u);

  // With an initial wait the run state comes along.
  ASSERT_TRUE(port->Go(kRam + 0x2000, 20, FALSE, 0, 0, FALSE, &running));
  EXPECT_TRUE(running);
  ASSERT_TRUE(port->Break(-1));
}

TEST_F(ZrPortSim, BreakpointsTriggersAndARoutine) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  // Software breakpoints: RAM takes 0xA000 in the half of address bit 1. A word that takes the
  // write and reads back otherwise (a read-only counter of the trigger switch) is not writable;
  // the flash refuses the bus write itself, which is an access failure. Neither changes.
  ASSERT_TRUE(PokeWord(kRam + 0x400, 0x11112222));
  DWORD saved = 0;
  EXPECT_EQ(port->SetSwBreakpoint(kRam + 0x402, &saved), 0);
  EXPECT_EQ(PeekWord(kRam + 0x400), 0xA0002222u);
  EXPECT_TRUE(port->ClearSwBreakpoint(kRam + 0x402, saved));
  EXPECT_EQ(PeekWord(kRam + 0x400), 0x11112222u);
  EXPECT_EQ(port->SetSwBreakpoint(kVgl + 0x50, &saved), 1);
  EXPECT_EQ(PeekWord(kVgl + 0x50), 0u);
  const DWORD flash = PeekWord(0x80000100);
  EXPECT_EQ(port->SetSwBreakpoint(0x80000100, &saved), -1);
  EXPECT_EQ(PeekWord(0x80000100), flash);

  // Triggers set, read back, cleared.
  DWORD record[CZircelPort::kTriggerWords] = {};
  record[0] = 0x1002, record[8] = kRam + 0x500, record[16] = 0x2A, record[17] = 0x2A;
  record[CZircelPort::kTriggerMaskWord] = 0x301;
  ASSERT_TRUE(port->SetTriggers(record));
  EXPECT_EQ(PeekWord(kWindow + 0xF004), kRam + 0x500);
  DWORD back[CZircelPort::kTriggerWords] = {};
  ASSERT_TRUE(port->GetTriggers(back));
  EXPECT_EQ(back[0], 0x1002u);
  EXPECT_EQ(back[8], kRam + 0x500);
  EXPECT_EQ(back[16], 0x2Au);
  EXPECT_EQ(back[17], 0x2Au);
  ASSERT_TRUE(port->ClearTriggers());
  EXPECT_EQ(PeekWord(kWindow + 0xF000), 0u);
  EXPECT_EQ(PeekWord(kWindow + 0xFD10), 0u);
  EXPECT_EQ(port->GetTriggersInUse(), 0u);

  // A routine: eight words in, its debug instruction halts it, the context comes back.
  std::vector<BYTE> code(16, 0);
  code[8] = 0x00, code[9] = 0xA0;
  ASSERT_TRUE(Poke(kRam + 0x600, code));
  const DWORD before34 = context[34];
  ASSERT_TRUE(port->SaveContext(context));
  const std::vector<DWORD> contextBefore(context, context + CZircelPort::kContextWords);
  const DWORD data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(port->StartTargetRoutine(kRam + 0x600, data)) << diag.LastError();
  BOOL finished = FALSE;
  DWORD results[8] = {};
  for (int i = 0; i < 200 && !finished; ++i) ASSERT_TRUE(port->PollTargetRoutine(&finished, results));
  ASSERT_TRUE(finished);
  EXPECT_EQ(State("cause"), "2");
  EXPECT_EQ(results[7], 8u);
  DWORD after[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(after));
  EXPECT_EQ(std::vector<DWORD>(after, after + CZircelPort::kContextWords), contextBefore);
  EXPECT_EQ(after[34], before34);
}

// A routine in few lists: the side writes merged into their registers' values before the start
// and after the end, the results taken from the data registers after the halt, the context back
// as it was.
TEST_F(ZrPortSim, AQueuedRoutineKeepsResultsContextAndSideWrites) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  std::vector<BYTE> code(16, 0);
  code[8] = 0x00, code[9] = 0xA0;
  ASSERT_TRUE(Poke(kRam + 0x600, code));
  ASSERT_TRUE(PokeWord(kRam + 0x700, 0x12345678));
  ASSERT_TRUE(PokeWord(kRam + 0x704, 0xFFFFFFFF));
  const CZircelPort::SideWrite before[2] = {{kRam + 0x700, 6, 7}, {kRam + 0x704, 0x30, 0xF0}};
  const CZircelPort::SideWrite after[2] = {{kRam + 0x704, 0, 0xF0}, {kRam + 0x700, 0, 6}};
  ASSERT_TRUE(port->SaveContext(context));
  const std::vector<DWORD> contextBefore(context, context + CZircelPort::kContextWords);
  const DWORD data[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ASSERT_EQ(port->StartTargetRoutineQueued(kRam + 0x600, data, before, 2), CZircelPort::kRoutineDone)
      << diag.LastError();
  EXPECT_EQ(PeekWord(kRam + 0x700), 0x1234567Eu);
  EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFF3Fu);
  BOOL finished = FALSE;
  DWORD results[8] = {};
  for (int i = 0; i < 200 && !finished; ++i)
    ASSERT_EQ(port->PollTargetRoutineQueued(&finished, results, after, 2), CZircelPort::kRoutineDone);
  ASSERT_TRUE(finished);
  EXPECT_EQ(State("cause"), "2");
  EXPECT_EQ(std::vector<DWORD>(results, results + 8), std::vector<DWORD>(data, data + 8));
  EXPECT_EQ(port->GetTriggersInUse(), 1u << 8);
  // The held routine's context and side writes go back before the next access.
  DWORD back[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(back));
  EXPECT_EQ(std::vector<DWORD>(back, back + CZircelPort::kContextWords), contextBefore);
  EXPECT_EQ(PeekWord(kRam + 0x700), 0x12345678u);
  EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFF0Fu);
}

// Routines in a row (driver commands): the context is read at the first start only and written
// back once, with the end's side writes, when anything but plain memory reaches the core; such an
// access between two routines writes it back first, and the next routine reads it again. krvsim's
// bus trace counts the accesses of A5, a word that only the context moves.
TEST_F(ZrPortSim, RoutinesInARowKeepTheContextUntilAnythingElseReachesTheCore) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  std::vector<BYTE> code(16, 0);
  code[8] = 0x00, code[9] = 0xA0;
  ASSERT_TRUE(Poke(kRam + 0x600, code));
  ASSERT_TRUE(PokeWord(kRam + 0x704, 0xFFFFFF0F));
  const CZircelPort::SideWrite before[2] = {{kRam + 0x700, 6, 7}, {kRam + 0x704, 0x30, 0xF0}};
  const CZircelPort::SideWrite after[2] = {{kRam + 0x704, 0, 0xF0}, {kRam + 0x700, 0, 6}};
  ASSERT_TRUE(port->SaveContext(context));
  const std::vector<DWORD> user(context, context + CZircelPort::kContextWords);
  const std::string userPc = platform::Format("0x%08X", user[34]);
  ASSERT_EQ(Control("trace bus,core32").rfind("ok", 0), 0u);
  auto count = [&](const char* access) {
    const std::string what = platform::Format("[bus] %s 0x%08X", access, kWindow + 0xFF94);
    const std::string trace = Trace();
    size_t n = 0;
    for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
    return n;
  };
  size_t reads = 0, writes = 0;
  auto routine = [&](DWORD seed) {
    const bool held = port->IsRoutineHeld();
    const DWORD data[8] = {seed, seed + 1, seed + 2, seed + 3, seed + 4, seed + 5, seed + 6, seed + 7};
    ASSERT_EQ(port->StartTargetRoutineQueued(kRam + 0x600, data, before, 2), CZircelPort::kRoutineDone)
        << diag.LastError();
    BOOL finished = FALSE;
    DWORD results[8] = {};
    for (int i = 0; i < 200 && !finished; ++i)
      ASSERT_EQ(port->PollTargetRoutineQueued(&finished, results, after, 2), CZircelPort::kRoutineDone);
    ASSERT_TRUE(finished);
    EXPECT_EQ(std::vector<DWORD>(results, results + 8), std::vector<DWORD>(data, data + 8));
    // Held: the routine's registers and side writes stay; a routine after a held one reads no
    // context.
    EXPECT_TRUE(port->IsRoutineHeld());
    EXPECT_NE(State("pc"), userPc);
    EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFF3Fu);
    if (!held) ++reads;
    EXPECT_EQ(count("read32"), reads);
    EXPECT_EQ(count("write32"), writes);
  };
  auto released = [&] {
    ++writes;
    EXPECT_FALSE(port->IsRoutineHeld());
    EXPECT_EQ(State("pc"), userPc);
    EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFF0Fu);
    EXPECT_EQ(count("read32"), reads);
    EXPECT_EQ(count("write32"), writes);
  };

  // Two in a row, then a read of the core's register: one save, one restore, before the read.
  ASSERT_NO_FATAL_FAILURE(routine(0x10));
  ASSERT_NO_FATAL_FAILURE(routine(0x20));
  ASSERT_TRUE(port->ReadDBGSR(TRUE));
  released();
  DWORD back[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(back));
  EXPECT_EQ(std::vector<DWORD>(back, back + CZircelPort::kContextWords), user);
  ++reads;

  // Each access after a routine. Plain memory on the core's map (the transfer buffer's write of a
  // driver command) leaves it held; the second path's map, a register, a halted run state (which
  // reads the context once more) and the step-by-step routine (which reads the context that went
  // back and writes it back at its end) let it go first.
  const std::vector<BYTE> block = Pattern(2048, 0x5A);
  struct Access {
    const char* name;
    std::function<bool()> run;
    bool releases;
    size_t reads, writes;  // its own accesses of A5
  };
  const Access accesses[] = {
      {"RAM write", [&] { return port->WriteBlock(0, kRam + 0x1000, 2048, block.data(), nullptr) == 0; }, false, 0, 0},
      {"masked RAM write", [&] { return port->Write(1, 3, kRam + 0x708, 0x1234, 0xFFFF, FALSE) == 0; }, false, 0, 0},
      {"RAM read on the second path",
       [&] {
         std::vector<BYTE> got(2048);
         return port->ReadBlock(2, kRam + 0x1000, 2048, got.data(), nullptr) == 0 && got == block;
       },
       true, 0, 0},
      {"checksum",
       [&] {
         DWORD crc = 0;
         return port->Checksum(0, kRam + 0x1000, 64, &crc) == 0;
       },
       true, 0, 0},
      {"run state",
       [&] {
         BOOL running = TRUE, unsettled = FALSE, reset = FALSE;
         return port->GetRunState(FALSE, 0, &running, &unsettled, &reset) && !running;
       },
       true, 1, 0},
      {"step-by-step routine",
       [&] {
         const DWORD data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
         if (!port->StartTargetRoutine(kRam + 0x600, data)) return false;
         BOOL finished = FALSE;
         DWORD results[8] = {};
         for (int i = 0; i < 200 && !finished; ++i)
           if (!port->PollTargetRoutine(&finished, results)) return false;
         return finished == TRUE;
       },
       true, 1, 1},
  };
  for (const Access& access : accesses) {
    SCOPED_TRACE(access.name);
    ASSERT_NO_FATAL_FAILURE(routine(0x30));
    ASSERT_TRUE(access.run()) << diag.LastError();
    reads += access.reads, writes += access.writes;
    if (access.releases) {
      ASSERT_NO_FATAL_FAILURE(released());
    } else {
      EXPECT_TRUE(port->IsRoutineHeld());
      EXPECT_EQ(count("write32"), writes);
    }
  }
  std::vector<BYTE> got(2048);
  ASSERT_EQ(port->ReadBlock(0, kRam + 0x1000, 2048, got.data(), nullptr), 0);
  EXPECT_EQ(got, block);

  // A go on at the PC goes on at the user's: the context goes back before the go.
  ASSERT_NO_FATAL_FAILURE(routine(0x40));
  BOOL running = FALSE;
  ASSERT_TRUE(port->Go(0xFFFFFFFF, 0, FALSE, 0, 0, FALSE, &running));
  const std::string trace = Trace();
  const size_t restore = trace.rfind(platform::Format("[bus] write32 0x%08X", kWindow + 0xFF94));
  const size_t go = trace.rfind(platform::Format("[bus] write32 0x%08X", kWindow + 0xFD00));
  ASSERT_NE(restore, std::string::npos);
  ASSERT_NE(go, std::string::npos);
  EXPECT_LT(restore, go);
  EXPECT_FALSE(port->IsRoutineHeld());
  ASSERT_TRUE(port->Break(-1)) << diag.LastError();
  EXPECT_EQ(std::vector<DWORD>(context, context + 32), std::vector<DWORD>(user.begin(), user.begin() + 32));

  // A core reset from outside while the routine is held has lost the routine's registers: the
  // next access goes on without writing the context over the reset core's.
  ASSERT_TRUE(port->SaveContext(context));
  const std::string halted = platform::Format("0x%08X", context[34]);
  reads = count("read32"), writes = count("write32");
  ASSERT_NO_FATAL_FAILURE(routine(0x48));
  ASSERT_EQ(Control("reset"), "ok");
  ASSERT_TRUE(port->ReadDBGSR(TRUE));
  EXPECT_FALSE(port->IsRoutineHeld());
  EXPECT_EQ(count("write32"), writes);
  ASSERT_TRUE(port->EnablePrav(TRUE, &running));
  if (running) {
    ASSERT_TRUE(port->Break(-1)) << diag.LastError();
  }
  // The same when the next routine comes first: it does not go, and only the side writes go back.
  ASSERT_TRUE(port->SaveContext(context));
  reads = count("read32"), writes = count("write32");
  ASSERT_NO_FATAL_FAILURE(routine(0x4C));
  ASSERT_EQ(Control("reset"), "ok");
  const DWORD data[8] = {};
  EXPECT_EQ(port->StartTargetRoutineQueued(kRam + 0x600, data, before, 2), CZircelPort::kRoutineFailed);
  EXPECT_FALSE(port->IsRoutineHeld());
  EXPECT_EQ(count("write32"), writes);
  EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFF0Fu);
  ASSERT_TRUE(port->EnablePrav(TRUE, &running));
  if (running) {
    ASSERT_TRUE(port->Break(-1)) << diag.LastError();
  }

  // A disconnect leaves the core with the user's registers.
  ASSERT_TRUE(port->SaveContext(context));
  const std::string stopped = platform::Format("0x%08X", context[34]);
  reads = count("read32"), writes = count("write32");
  ASSERT_NO_FATAL_FAILURE(routine(0x50));
  port->DisconnectDevice();
  EXPECT_FALSE(port->IsRoutineHeld());
  EXPECT_EQ(State("pc"), stopped);
}

// A start whose reads fail writes nothing and asks for the step-by-step way.
TEST_F(ZrPortSim, AQueuedStartWhoseReadsFailWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(PokeWord(kRam + 0x704, 0xFFFFFFFF));
  const CZircelPort::SideWrite before[2] = {{kRam + 0x700, 6, 7}, {kRam + 0x704, 0x30, 0xF0}};
  ASSERT_TRUE(port->SaveContext(context));
  const std::vector<DWORD> contextBefore(context, context + CZircelPort::kContextWords);
  const DWORD data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x700) + " 4").rfind("ok", 0), 0u);
  EXPECT_EQ(port->StartTargetRoutineQueued(kRam + 0x600, data, before, 2), CZircelPort::kRoutineStepByStep);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(PeekWord(kRam + 0x704), 0xFFFFFFFFu);
  DWORD back[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(back));
  EXPECT_EQ(std::vector<DWORD>(back, back + CZircelPort::kContextWords), contextBefore);
}

TEST_F(ZrPortSim, AResetFromOutsideIsReportedByTheResetWatch) {
  setup.m_useOstateStable.SetItemValue(TRUE);
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  BOOL running = FALSE, unsettled = FALSE, reset = FALSE;
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  EXPECT_TRUE(port->IsResetWatchArmed());
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_FALSE(reset);
  ASSERT_EQ(Control("reset"), "ok");
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_TRUE(reset);
  EXPECT_TRUE(info.m_resetDetected.GetItemValue());
  EXPECT_TRUE(diag.Logged("Unexpected target reset detected !"));
  // Re-armed: the next look sees no new reset.
  ASSERT_TRUE(port->GetRunState(FALSE, 0, &running, &unsettled, &reset));
  EXPECT_FALSE(reset);
}

TEST_F(ZrPortSim, MemoryOnBothMaps) {
  // The top of the board's RAM answers reads only up to 3 MHz, which the server cannot know.
  setup.m_maxJtagClk.SetItemValue(3000);
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  EXPECT_EQ(port->GetUsedJtagClock(), 3000u);
  // The last 9 KiB of the RAM, slow window included: a list of eight full entries and one more.
  // (Each list is waited for 1000 ms; a board under a sanitizer needs about 25 ms per KiB, so the
  // test keeps its lists short.)
  constexpr DWORD kTail = 0x2400, kTailAt = kRam + 0x10000 - kTail;
  for (DWORD path : {1u, 2u}) {
    const std::vector<BYTE> data = Pattern(kTail, static_cast<BYTE>(path * 0x31));
    ASSERT_EQ(port->WriteBlock(path, kTailAt, kTail, data.data(), nullptr), 0) << path;
    EXPECT_EQ(Peek(kTailAt, kTail), data) << path;
    std::vector<BYTE> back(kTail);
    ASSERT_EQ(port->ReadBlock(path, kTailAt, kTail, back.data(), nullptr), 0) << path;
    EXPECT_EQ(back, data) << path;
  }
  // Six bytes from an address with (address & 3) = 2: a merged head and one word entry.
  ASSERT_TRUE(Poke(kRam + 0x100, std::vector<BYTE>(12, 0xEE)));
  const BYTE six[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(port->WriteBlockCore(kRam + 0x102, 6, six, nullptr), 0);
  EXPECT_EQ(Peek(kRam + 0x100, 12), (std::vector<uint8_t>{0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
  BYTE got[7] = {};
  ASSERT_EQ(port->ReadBlockCore(kRam + 0x101, 7, got, nullptr), 0);
  EXPECT_EQ(std::vector<BYTE>(got, got + 7), (std::vector<BYTE>{0xEE, 1, 2, 3, 4, 5, 6}));

  // Single values, a masked write that reads first, lists.
  DWORD value = 0;
  ASSERT_TRUE(PokeWord(kRam + 0x200, 0x11223344));
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth32, kRam + 0x200, 0xAABBCCDD, 0x0000FF00, FALSE), 0);
  EXPECT_EQ(PeekWord(kRam + 0x200), 0x1122CC44u);
  ASSERT_EQ(port->Read(2, CZircelPort::kWidth16, kRam + 0x202, &value), 0);
  EXPECT_EQ(value, 0x1122u);
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth8, kRam + 0x203, 0x99, 0, FALSE), 0);
  EXPECT_EQ(PeekWord(kRam + 0x200), 0x9922CC44u);
  std::vector<DWORD> addresses(40), values(40), readBack(40);
  for (DWORD i = 0; i < 40; ++i) addresses[i] = kRam + 0x800 + 8 * i, values[i] = 0x1000 + i;
  ASSERT_EQ(port->WriteList(1, CZircelPort::kWidth32, 40, addresses.data(), values.data(), nullptr, 0), 0);
  ASSERT_EQ(port->ReadList(2, CZircelPort::kWidth32, 40, addresses.data(), readBack.data(), nullptr), 0);
  EXPECT_EQ(readBack, values);
  EXPECT_EQ(PeekWord(kRam + 0x800 + 8 * 39), 0x1000u + 39);

  // A masked write whose read fails answers the read's failure.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x300) + " 4").rfind("ok", 0), 0u);
  EXPECT_EQ(port->Write(1, CZircelPort::kWidth32, kRam + 0x300, 1, 0x0000FF00, FALSE), 1);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
}

TEST_F(ZrPortSim, AFailingPieceIsReadWordByWordAndOnlyItsBadWordsReported) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  const std::vector<BYTE> data = Pattern(4096, 0x55);
  ASSERT_TRUE(Poke(kRam + 0x1000, data));
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kRam + 0x1808) + " 4 1000").rfind("ok", 0), 0u);
  platform::ComPtr<fakes::CFakeFlagArray> flags;
  ASSERT_EQ(platform::CreateInstance(&flags), S_OK);
  flags->InitFlags(4096, 0);
  std::vector<BYTE> back(4096, 0);
  EXPECT_EQ(port->ReadBlockCore(kRam + 0x1000, 4096, back.data(), flags.Get()), 2);
  for (ULONG bit = 0; bit < 4096; ++bit)
    ASSERT_EQ(flags->TestFlag(bit), bit >= 0x808 && bit < 0x80C ? S_OK : S_FALSE) << bit;
  std::vector<BYTE> expected = data;
  std::fill(expected.begin() + 0x808, expected.begin() + 0x80C, 0);  // the failed word keeps the buffer's
  EXPECT_EQ(back, expected);
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
}

TEST_F(ZrPortSim, ChecksumIsTheFrameworksSignatureOverTheTarget) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  std::vector<BYTE> crcData(5000);
  for (size_t i = 0; i < crcData.size(); ++i) crcData[i] = static_cast<BYTE>((i * 31) >> 3);
  ASSERT_TRUE(Poke(kRam + 0x4002, crcData));
  DWORD crc = 0;
  ASSERT_EQ(port->ChecksumCore(kRam + 0x4002, 5000, &crc), 0);
  TempDir dir;
  const std::string path = dir.Path() + "/data.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(crcData.data()), crcData.size());
  const std::string out = dir.Path() + "/crc.txt";
  // The 16-bit signature: one shift per 16-bit word (low byte first), the word XORed in, the
  // feedback mask 0x6003 XORed when bit 15 falls out.
  const std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "def crc(d):\n if len(d)%2: d+=bytes(1)\n r=0\n for i in range(0,len(d),2):\n"
      "  w=d[i]|(d[i+1]<<8)\n  c=r>>15\n  r=((r<<1)&0xFFFF)^w\n  r^=0x6003 if c else 0\n return r\n"
      "assert crc(b\"123456789\")==0xEA0D, hex(crc(b\"123456789\"))\n"
      "print(crc(open(sys.argv[1],\"rb\").read()))' '" +
      path + "' > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  unsigned expectedCrc = 0;
  in >> expectedCrc;
  EXPECT_EQ(crc, expectedCrc);
}

TEST_F(ZrPortSim, StreamsMoveThroughRingsInRam) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  constexpr DWORD kDesc = kRam + 0x7000, kRingA = kRam + 0x7100, kRingB = kRam + 0x7200;
  auto descriptor = [&](WORD sizeA, WORD sizeB) {
    return Poke(kDesc, {'J',
                        'T',
                        'A',
                        'G',
                        static_cast<BYTE>(sizeA),
                        static_cast<BYTE>(sizeA >> 8),
                        static_cast<BYTE>(sizeB),
                        static_cast<BYTE>(sizeB >> 8),
                        0x00,
                        0x71,
                        0x00,
                        0xD0,
                        0x00,
                        0x72,
                        0x00,
                        0xD0,
                        0,
                        0,
                        0,
                        0});
  };
  ASSERT_TRUE(descriptor(8, 8));
  ASSERT_TRUE(Poke(kRingA, std::vector<BYTE>(12, 0)));
  ASSERT_TRUE(PokeWord(kRam + 0x2000, 0));
  port->SetStreamChannelAddress(0, kDesc);
  BOOL running = FALSE;
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  ASSERT_TRUE(port->Break(-1));
  EXPECT_TRUE(port->StreamsEnabled());

  // Write: read index 5, write index 6 leaves room for 6 bytes, wrapping at 8.
  ASSERT_TRUE(Poke(kRingA, {5, 0, 6, 0}));
  const BYTE out[10] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19};
  DWORD written = 0;
  ASSERT_TRUE(port->WriteStream(0, 10, out, &written));
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(Peek(kRingA, 12), (std::vector<uint8_t>{5, 0, 4, 0, 0x12, 0x13, 0x14, 0x15, 0, 0, 0x10, 0x11}));
  // Full now: nothing goes, the write index stays.
  ASSERT_TRUE(port->WriteStream(0, 1, out, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Peek(kRingA + 2, 2), (std::vector<uint8_t>{4, 0}));

  // Read: from index 7 to 3, wrapping.
  ASSERT_TRUE(Poke(kRingB, {7, 0, 3, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  BYTE in[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(port->ReadStream(0, 16, in, &read));
  EXPECT_EQ(std::vector<BYTE>(in, in + read), (std::vector<BYTE>{0xA7, 0xA0, 0xA1, 0xA2}));
  EXPECT_EQ(Peek(kRingB, 2), (std::vector<uint8_t>{3, 0}));
  ASSERT_TRUE(port->ReadStream(0, 16, in, &read));
  EXPECT_EQ(read, 0u);

  // A descriptor with a ring of no size, or an index past the size, is refused untouched.
  ASSERT_TRUE(descriptor(0, 8));
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  ASSERT_TRUE(port->Break(-1));
  EXPECT_FALSE(port->WriteStream(0, 2, out, &written));
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(descriptor(8, 4));
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  ASSERT_TRUE(port->Break(-1));
  ASSERT_TRUE(Poke(kRingB, {4, 0, 1, 0}));
  EXPECT_FALSE(port->ReadStream(0, 16, in, &read));
  EXPECT_EQ(Peek(kRingB, 4), (std::vector<uint8_t>{4, 0, 1, 0}));
}

TEST_F(ZrPortSim, SuspendAndEmulationMemoryWrites) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  platform::ComPtr<CoSuspendCfg> config;
  ASSERT_TRUE(CoSuspendCfg::CreateSuspendCfg(&config));
  ASSERT_TRUE(config->Init(nullptr, 0));
  ASSERT_TRUE(config->SetItemAddress("ASC0", kRam + 0x900));
  ASSERT_TRUE(config->SetItemAddress("SSC0", kRam + 0x904));
  ASSERT_TRUE(config->SetItemAddress("GPT0", kRam + 0x908));
  ASSERT_GE(config->GetItemCount(), 3);
  info.m_defSuspMode.SetItemValue(2);
  config->FindItem("ASC0")->SetHandling(CoSuspendItem::kSuspend);
  config->FindItem("SSC0")->SetHandling(CoSuspendItem::kDontSuspend);
  config->FindItem("GPT0")->SetHandling(CoSuspendItem::kLeave);
  ASSERT_TRUE(PokeWord(kRam + 0x900, 0x00000055));
  ASSERT_TRUE(PokeWord(kRam + 0x904, 0x03000066));
  ASSERT_TRUE(PokeWord(kRam + 0x908, 0x03000077));
  ASSERT_TRUE(port->ApplySuspend(1, config.Get()));
  EXPECT_EQ(PeekWord(kRam + 0x900), 0x12000055u);
  EXPECT_EQ(PeekWord(kRam + 0x904), 0x10000066u);
  EXPECT_EQ(PeekWord(kRam + 0x908), 0x03000077u);
  config->Clear();  // the items hold their owner

  // The emulation memory: view 1 on map 0, its control words and a window cleared in 256-byte
  // pieces.
  ASSERT_TRUE(PokeWord(0xF90E6000, 0x77));
  ASSERT_TRUE(Poke(0xBF000100, std::vector<BYTE>(0x300, 0xCC)));
  EXPECT_TRUE(port->EmemCtrl(1, TRUE, TRUE, 0x110, 0x1F0));
  EXPECT_EQ(PeekWord(0xF90E6000), 0u);
  EXPECT_EQ(PeekWord(0xF90E6034), 14u);
  EXPECT_EQ(PeekWord(0xF90E6020), 0u);
  std::vector<uint8_t> expected(0x300, 0xCC);
  std::fill(expected.begin() + 0x10, expected.begin() + 0x200, 0);
  EXPECT_EQ(Peek(0xBF000100, 0x300), expected);
  // View 0 reaches nothing on this part.
  EXPECT_FALSE(port->EmemCtrl(0, TRUE, FALSE, 0, 0));
}

// The client's device enumeration stops at its maximum: LOMA offers the dummy device and the
// board's probe, and one connected port comes back.
TEST_F(ZrPortSim, EnumerationStopsAtItsMaximum) {
  zan_server_list list;
  zan_error_word e = 0;
  api->get_zan_servers("localhost", &list, &e);
  ASSERT_EQ(list.count, 1u);
  CZanClient publisher(nullptr);
  ASSERT_TRUE(publisher.Init("zan_api.so", nullptr));
  for (uint32_t maximum : {1u, 4u}) {
    zan_port* handles[4] = {};
    uint32_t count = 9;
    e = 0;
    zan_open_device_ports(list, 0, maximum, &count, handles, &e, 0, nullptr, 0, nullptr);
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(count, maximum == 1 ? 1u : 2u) << maximum;
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(zan_port_state(handles[i]), ZAN_PORT_STATE_CONNECTED);
      api->close_port(handles[i], &e);
    }
  }
  publisher.Exit();
}

TEST_F(ZrPortSim, ConnectMemoryRunAndHaltOverJtag) { ConnectMemoryRunAndHalt(kPart); }

TEST_F(ZrPortQlk, ConnectMemoryRunAndHaltOverQlk) { ConnectMemoryRunAndHalt(kPart); }

TEST_F(ZrPortXwp, ConnectMemoryRunAndHaltOverXwp) { ConnectMemoryRunAndHalt(kXwpPart); }

// The chip server on its board of the family (zr-p2.ini) with the core of the newer part: the
// port needs nothing of LOMA's own.
class ZrPortChip : public sim::test::SimBoard {
 protected:
  hostfakes::CRecordingDiag diag{&kZanZrPortTestComponent};
  CSetup setup{ZircelGen2};
  CInfo info{ZircelGen2};
  DWORD context[CZircelPort::kContextWords] = {};
  krvtest::ProcessRig rig;
  std::unique_ptr<CZanZrQVYPort> port;

  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText("zr-p2.ini"), std::regex("\nkey=[^\n]*"), "\n") +
           "\n[maker]\ndebug_enable=0xC3,0x3C\n[zircel]\ncores=1\nregs_base=0xF8810000\nboot=0x80000000\n"
           "vgl_base=0xF0000400\nsteps_per_batch=4\n";
  }
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(rig.LoadClient("zr port test"), nullptr) << rig.error;
    ASSERT_TRUE(rig.StartServer("zan_server_jtag_over_usb_chip", "ZAN_USB_MAX_DEVICES 1\n")) << rig.error;
    setup.DeclareItems(TRUE);
    setup.SetZanApiPath("zan_api.so");
    setup.SetPortType(ZAN_PORT_JTAG);
    setup.SetTryStartServer(FALSE);
    setup.m_useTranslateAddr.SetItemValue(FALSE);
    setup.m_maxJtagClk.SetItemValue(3000);
    ASSERT_TRUE(info.SetCoreGeneration("ZR-1-6E"));
    port = std::make_unique<CZanZrQVYPort>(&setup, &info, &diag.helper);
    port->SetBaseAddresses(kWindow, 0xF0036000, 0xF0000000, kVgl);
    port->SetContextBuffer(context);
    ASSERT_TRUE(port->Init(0, nullptr));
  }
  void TearDown() override {
    if (port) port->Exit();
    port.reset();
    rig.Stop();
    SimBoard::TearDown();
  }
  bool Poke(DWORD address, const std::vector<BYTE>& bytes) {
    std::string hex;
    for (BYTE b : bytes) hex += platform::Format("%02X", b);
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
};

TEST_F(ZrPortChip, ConnectMemoryHaltAndGoOnTheChipServer) {
  BOOL running = TRUE;
  ASSERT_TRUE(port->Connect(1, 0, nullptr, &running)) << diag.LastError();
  EXPECT_FALSE(running);
  EXPECT_EQ(port->GetJtagId(), 0x1117C083u);
  std::vector<BYTE> data(4096);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 5 + 0x42);
  ASSERT_EQ(port->WriteBlockCore(kRam + 0x200, 4096, data.data(), nullptr), 0);
  EXPECT_EQ(Peek(kRam + 0x200, 4096), data);
  std::vector<BYTE> back(4096);
  ASSERT_EQ(port->ReadBlockCore(kRam + 0x200, 4096, back.data(), nullptr), 0);
  EXPECT_EQ(back, data);
  ASSERT_TRUE(Poke(kRam + 0x2000, std::vector<BYTE>(16, 0)));
  ASSERT_TRUE(port->Go(kRam + 0x2000, 0, FALSE, 0, 0, FALSE, &running));
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  ASSERT_TRUE(port->Break(-1)) << diag.LastError();
  EXPECT_EQ(StateField(Control("state"), "core32"), "halted");
  EXPECT_EQ(platform::Format("0x%08X", context[34]), StateField(Control("state"), "pc"));
}
