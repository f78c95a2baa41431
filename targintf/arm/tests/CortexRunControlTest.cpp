// The Cortex target interface against a port that plays the target: the connect option, the run
// state a poll and a halt leave, a core held in reset, a halt the port handled while the core ran
// on, the user stream channels and SIMIO addresses, the memory statuses, and a Cortex-A core's
// registers, breakpoints and breakpoint update.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/tests/FakeDataUtils.h"
#include "interfaces/ZEBIPTrace.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/tests/CortexBench.h"

namespace {

using namespace cortexbench;
using Write = CRecordingArmPort::Write;
using Read = CRecordingArmPort::Read;

class CortexRunControl : public CortexOnPort {
 protected:
  void SetUp() override {
    CortexOnPort::SetUp();
    if (HasFatalFailure()) return;
    log_ = hostfakes::Make<hostfakes::CLogSink>();
    ASSERT_EQ(component_->SetLogLevel(100, log_.Get()), S_OK);
  }
  void Connect(BOOL running) {
    port_->connectRunning = running;
    ASSERT_EQ(self_->Connect(1), S_OK) << LastError();
    ASSERT_EQ(self_->Port(), port_);
  }
  int Logged(const std::string& text) {
    int count = 0;
    for (const auto& line : log_->lines) count += line.text.find(text) != std::string::npos;
    return count;
  }

  ComPtr<hostfakes::CLogSink> log_;
};

TEST_F(CortexRunControl, TheConnectOptionComesFromTheSetupTheCallerAndTheMaster) {
  struct Case {
    LONG setup, argument;
    BOOL slave, masterEnabled, tester;
    DWORD expected;
  };
  const Case cases[] = {
      {0, 0, FALSE, TRUE, FALSE, 1},  // nothing asked: a connect with reset
      {0, 3, FALSE, TRUE, FALSE, 3},
      {2, 3, FALSE, TRUE, FALSE, 2},  // the setup's option before the caller's
      {0, 0, TRUE, TRUE, FALSE, 2},   // a slave of an enabled master does not reset the group
      {0, 3, TRUE, TRUE, FALSE, 3},
      {0, 1, TRUE, FALSE, FALSE, 1},  // its master is disabled
      {0, 1, TRUE, TRUE, TRUE, 1},    // used by a tester
  };
  CSetup& setup = *self_->Setup();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "setup " << c.setup << " argument " << c.argument << " slave " << c.slave);
    setup.m_connOption.SetItemValue(c.setup);
    setup.m_isUsedByTester.SetItemValue(c.tester);
    setup.ClearChangedMask();  // the recording port stays
    info_->m_isMaster.SetItemValue(!c.slave);
    info_->m_isSlave.SetItemValue(c.slave);
    info_->m_isMasterEnabled.SetItemValue(c.masterEnabled);
    ASSERT_EQ(self_->Connect(c.argument), S_OK) << LastError();
    ASSERT_EQ(self_->Port(), port_);
    EXPECT_EQ(port_->connects.back(), c.expected);
    EXPECT_EQ(RunStateWord(), 1);
  }
  // This session has no master to take the options from.
  EXPECT_EQ(Logged("Failed to get connect/reset options from master !"), 2);
}

TEST_F(CortexRunControl, AConnectWithResetStartsAtTheResetVectorOfTheVectorTable) {
  CSetup& setup = *self_->Setup();
  setup.m_useHwStartMode.SetItemValue(TRUE);
  setup.ClearChangedMask();
  port_->readResult = TRUE;
  // The vector table offset register names 0x20000085; the table is at 0x20000080 but for the
  // security-module core, and at 0x10001000 on a SarnA without that register.
  port_->memory = {{0xE000ED08, 0x20000085}, {0x20000080, 0x20001000}, {0x20000084, 0x300},
                   {0x20000085, 0x20002000}, {0x20000089, 0x401},      {0x10001000, 0x10002000},
                   {0x10001004, 0x501}};
  struct Case {
    LONG type;
    std::vector<Read> reads;
    ULONG sp, pc;
  } const cases[] = {
      {ZEBCortexProcUnknown, {{3, 0, 0xE000ED08}, {3, 0, 0x20000080}, {3, 0, 0x20000084}}, 0x20001000, 0x300},
      {ZEBCortexProcZrtam3, {{3, 0, 0xE000ED08}, {3, 0, 0x20000085}, {3, 0, 0x20000089}}, 0x20002000, 0x400},
      {ZEBCortexProcSarnA, {{3, 0, 0x10001000}, {3, 0, 0x10001004}}, 0x10002000, 0x500},
  };
  auto registers = Face<ITargIntfRegAccess>();
  auto read = [&](const char* name) {
    VARIANT value{};
    EXPECT_EQ(registers->GetRegister(name, nullptr, &value), S_OK) << name;
    return value.ulVal;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    info_->m_cortexProcessorType.SetItemValue(c.type);
    port_->reads.clear();
    ASSERT_NO_FATAL_FAILURE(Connect(FALSE));
    EXPECT_EQ(port_->reads, c.reads);
    EXPECT_EQ(read("SP"), c.sp);
    EXPECT_EQ(read("SP_Main"), c.sp);
    EXPECT_EQ(read("LR"), 0xFFFFFFFFu);
    EXPECT_EQ(read("PC"), c.pc);
    EXPECT_NE(read("EPSR") & 0x01000000, 0u);
  }
  EXPECT_EQ(Logged("Thumb bit not set in reset PC ! Force setting Thumb"), 1);  // only the even vector
  port_->readResult = FALSE;
  ASSERT_NO_FATAL_FAILURE(Connect(FALSE));
  EXPECT_EQ(Logged("Hardware reset mode handling for Cortex M3 failed !"), 1);
}

TEST_F(CortexRunControl, AChangedSetupGetsANewPort) {
  ASSERT_TRUE(self_->CreatePort());
  EXPECT_EQ(self_->Port(), port_);  // nothing changed: the port stays
  self_->Setup()->m_connOption.SetItemValue(ZEBTargConnBreak);
  self_->CreatePort();
  EXPECT_EQ(dynamic_cast<CRecordingArmPort*>(self_->Port()), nullptr);
}

// Trigger resources whose symbols never resolve.
class CUnresolvedTriggers : public CImageTriggers {
 public:
  BOOL ResolveTriggerSymbols(IZEBDebugServer*) override { return FALSE; }
};

class CortexRunControlUnresolved : public CortexRunControl {
 protected:
  void SetUp() override {
    SetCortexTriggerResourcesFactory([](const CortexCoreKind&, CInfo&) -> std::unique_ptr<CCortexTriggerResources> {
      return std::make_unique<CUnresolvedTriggers>();
    });
    CortexRunControl::SetUp();
  }
  void TearDown() override {
    CortexRunControl::TearDown();
    SetCortexTriggerResourcesFactory(nullptr);
  }
};

TEST_F(CortexRunControlUnresolved, ATriggerSymbolNothingResolvesIsReportedAsTheConnectsOwn) {
  Connect(TRUE);
  EXPECT_EQ(Logged("Connect: Resolving TriggerSetup symbols failed !"), 1);
}

TEST_F(CortexRunControl, TheProgramCounterSampleRegisterIsNamedAtConnectAndTakenBackAtDisconnect) {
  ComPtr<IZEBIPTrace> trace;
  ASSERT_EQ(object_->QueryInterface(IID_PPV_ARGS(&trace)), S_OK);
  Connect(FALSE);
  EXPECT_EQ(self_->GetIPTraceRegister(), 0xE000101Cu);
  EXPECT_EQ(self_->GetIPTraceRegWidth(), 32u);
  auto base = Face<ITargIntfBase>();
  EXPECT_EQ(base->HasFeatures(0x400) == S_OK, self_->GetIPTraceCapability() != 0);
  EXPECT_EQ(self_->Disconnect(), S_OK);
  EXPECT_EQ(self_->GetIPTraceRegister(), 0xFFFFFFFFu);
  EXPECT_EQ(base->HasFeatures(0x400), S_FALSE);
}

TEST_F(CortexRunControl, ThePortsHaltCauseBecomesTheRunState) {
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  EXPECT_EQ(RunStateWord(), 2);
  const std::pair<DWORD, LONG> cases[] = {{1, 0x0501}, {2, 0x0501}, {4, 0x0501}, {3, 0x0401}, {6, 0x0001}};
  for (auto [cause, word] : cases) {
    ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK) << LastError();
    ASSERT_EQ(RunStateWord(), 2);
    port_->SetHaltCause(cause);
    port_->runStates = {0};
    EXPECT_EQ(self_->Check(), 1) << cause;
    EXPECT_EQ(RunStateWord(), word) << cause;
  }
  EXPECT_EQ(Logged("Unknown break cause !!!"), 1);
  // A requested break is the user's whatever the port stored.
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK);
  port_->SetHaltCause(3);
  port_->breakResult = TRUE;
  EXPECT_EQ(self_->Break(), S_OK);
  EXPECT_EQ(RunStateWord(), 0x0101);
  // So is a step, which sets no breakpoints or triggers.
  const size_t images = port_->images.size();
  EXPECT_EQ(self_->SingleStep(0x20000400), 1);
  EXPECT_EQ(port_->starts.back(), 0x20000400u);
  EXPECT_EQ(port_->images.size(), images);
  EXPECT_EQ(RunStateWord(), 0x0101);
}

TEST_F(CortexRunControl, APollAsksAnInaccessibleCoreMaxTryTimesMore) {
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  self_->Setup()->m_maxTry.SetItemValue(2);
  port_->runStates = {1};
  port_->SetCoreInaccessible(TRUE);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->runStateRepeats, (std::vector<BOOL>{FALSE, TRUE, TRUE}));
  EXPECT_EQ(RunStateWord(), 2);

  port_->runStateRepeats.clear();
  port_->SetCoreInaccessible(FALSE);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->runStateRepeats, (std::vector<BOOL>{FALSE}));

  // A state that is neither halted nor running; then a port that cannot tell.
  port_->runStates = {5};
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(RunStateWord(), 3);
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK);
  port_->runStates.clear();
  EXPECT_EQ(self_->Check(), E_FAIL);
}

TEST_F(CortexRunControl, ACoreHeldInResetIgnoresABreakUntilItIsReleased) {
  port_->inReset = TRUE;
  port_->breakResult = TRUE;
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  auto reset = Face<ITargIntfStateAfterReset>();
  EXPECT_EQ(reset->GetStateAfterReset(), S_OK);
  EXPECT_EQ(self_->Break(), S_FALSE);
  EXPECT_EQ(port_->breaks, 0);
  EXPECT_EQ(RunStateWord(), 2);

  port_->inReset = FALSE;
  EXPECT_EQ(self_->Break(), S_OK);
  EXPECT_EQ(port_->breaks, 1);
  EXPECT_EQ(RunStateWord(), 0x0101);
  EXPECT_EQ(reset->GetStateAfterReset(), S_FALSE);

  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK);
  port_->breakResult = FALSE;
  EXPECT_EQ(self_->Break(), E_FAIL);
}

TEST_F(CortexRunControl, AHaltThePortHandledWhileRunningRearmsTheGroupAndTheBreakpoints) {
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  info_->m_multiCoreMode.SetItemValue(1);
  auto sync = Face<ITargIntfSyncGroupHandling>();
  ASSERT_EQ(sync->PrepareSyncGo(0, 2), S_OK);
  ASSERT_EQ(sync->ExecuteSyncGo(0), S_OK);
  port_->writes.clear();
  const size_t images = port_->images.size();
  port_->runStates = {1};
  EXPECT_EQ(self_->Check(), S_OK);  // no cause stored: nothing to do
  EXPECT_TRUE(port_->writes.empty());
  EXPECT_EQ(port_->images.size(), images);

  port_->SetHaltCause(1);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->writes,
            (std::vector<Write>{{3, 1, 0xF0000438, 0x01000100, 0x01000100}, {3, 1, 0xF0000494, 0x80000000, 0x80000000}}));
  EXPECT_EQ(port_->images.size(), images + 1);  // the trigger registers written again
  EXPECT_EQ(port_->breaks, 0);                  // a Cortex-M core is not stopped for that
  EXPECT_EQ(port_->GetHaltCause(), 0u);         // consumed
  EXPECT_EQ(RunStateWord(), 2);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->images.size(), images + 1);

  // Without an armed group only the breakpoints are brought back in step.
  port_->runStates = {0};
  ASSERT_EQ(self_->Check(), 1);  // the halt ends the synchronisation
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK);
  port_->writes.clear();
  port_->runStates = {1};
  port_->SetHaltCause(2);
  const size_t before = port_->images.size();
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_TRUE(port_->writes.empty());
  EXPECT_EQ(port_->images.size(), before + 1);
}

TEST_F(CortexRunControl, UserStreamsCarryBytesBothWaysAsFarAsEachSideTakes) {
  info_->m_numOfSimioChannels.SetItemValue(2);
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  auto streams = Face<ITargIntfUserStream>();
  ULONG channels = 0;
  ASSERT_EQ(streams->GetChannelCount(&channels), S_OK);
  EXPECT_EQ(channels, 4u);
  auto host = Face<IZEBUserStream>();  // channel 0, the setup's default
  ASSERT_EQ(host->Open(0), S_OK);

  std::vector<BYTE> bytes(1500);
  std::iota(bytes.begin(), bytes.end(), BYTE{0});
  ULONG written = 0;
  ASSERT_EQ(host->Write(static_cast<ULONG>(bytes.size()), bytes.data(), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
  port_->targetTakes = 1000;
  port_->toHost[0] = {'o', 'k'};
  port_->toHost[1] = {'x'};  // channel 1 is closed
  port_->runStates = {1};

  // A chunk the target takes only partly: the rest waits for the next poll.
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->writeCalls, (std::vector<DWORD>{1024}));
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->writeCalls, (std::vector<DWORD>{1024, 500}));
  EXPECT_EQ(port_->toTarget[0], bytes);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->writeCalls.size(), 2u);

  BYTE text[8] = {};
  ULONG read = 0;
  ASSERT_EQ(host->Read(sizeof text, text, &read), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), read), "ok");
  EXPECT_EQ(port_->toHost[1], std::vector<BYTE>{'x'});
  EXPECT_TRUE(port_->toTarget[1].empty());

  // A download done empties the channels.
  ASSERT_EQ(host->Write(3, bytes.data(), &written), S_OK);
  ASSERT_EQ(Face<ITargIntfDownloadEvents>()->OnPatternStop(), S_OK);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->writeCalls.size(), 2u);
}

TEST_F(CortexRunControl, SimioAddressesOfOpenChannelsReachThePort) {
  info_->m_numOfSimioChannels.SetItemValue(2);
  ASSERT_NO_FATAL_FAILURE(Connect(FALSE));
  ASSERT_EQ(Face<IZEBUserStream>()->Open(0), S_OK);
  CSetup& setup = *self_->Setup();
  setup.m_simioAddr.SetItemValue("0x20000100");
  setup.ClearChangedMask();
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK) << LastError();
  EXPECT_EQ(port_->GetSimioAddress(0), 0x20000100u);
  EXPECT_EQ(port_->GetSimioAddress(1), 0xFFFFFFFFu);
  EXPECT_EQ(port_->GetSimioChannelMask(), 1u);

  // A symbol nothing resolves turns SIMIO off: said at the start, not at every poll.
  port_->breakResult = TRUE;
  ASSERT_EQ(self_->Break(), S_OK);
  ASSERT_EQ(Face<ITargIntfUserStream>()->InvalidateAddress(0), S_OK);
  setup.m_simioAddr.SetItemValue("g_simio%d");
  setup.ClearChangedMask();
  ASSERT_EQ(self_->Start(0xFFFFFFFF, 1), S_OK);
  EXPECT_EQ(port_->GetSimioAddress(0), 0xFFFFFFFFu);
  const std::string warning = "Invalid SIMIO synchronization address/symbol 'g_simio%d' selected !\nSIMIO disabled !";
  EXPECT_EQ(Logged(warning), 1);
  port_->runStates = {1};
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(Logged(warning), 1);
}

// ---------------------------------------------------------------- memory

TEST_F(CortexRunControl, PortAnswersBecomeMemoryStatuses) {
  enum Op { kWrite, kRead, kBlock };
  struct Case {
    Op op;
    BOOL result, valid, inaccessible, inReset, connectionSound;
    HRESULT expected;
  };
  constexpr HRESULT kNotDone = 0x40400, kPartly = 0x40402;
  const Case cases[] = {
      {kWrite, TRUE, TRUE, FALSE, FALSE, FALSE, S_OK},
      {kWrite, TRUE, FALSE, FALSE, FALSE, FALSE, kNotDone},  // the port marked the value invalid
      {kWrite, FALSE, TRUE, TRUE, FALSE, FALSE, kNotDone},   // the core cannot be reached
      {kWrite, FALSE, TRUE, FALSE, FALSE, TRUE, kNotDone},   // the connection is sound
      {kWrite, FALSE, TRUE, FALSE, FALSE, FALSE, E_FAIL},    // the connection is lost
      {kRead, TRUE, TRUE, FALSE, FALSE, FALSE, S_OK},
      {kRead, TRUE, FALSE, FALSE, FALSE, FALSE, kNotDone},
      {kRead, FALSE, TRUE, TRUE, FALSE, FALSE, kNotDone},
      {kRead, FALSE, TRUE, FALSE, FALSE, TRUE, E_FAIL},  // a failed read is not excused by the connection
      {kBlock, TRUE, TRUE, FALSE, FALSE, FALSE, S_OK},
      {kBlock, TRUE, FALSE, FALSE, FALSE, FALSE, kPartly},
      {kBlock, FALSE, TRUE, FALSE, TRUE, FALSE, kPartly},  // the core is held in reset
      {kBlock, FALSE, TRUE, TRUE, FALSE, FALSE, kPartly},
      {kBlock, FALSE, TRUE, FALSE, FALSE, TRUE, E_FAIL},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    port_->writeResult = port_->readResult = c.result;
    port_->writeOk = port_->readValid = c.valid;
    port_->SetCoreInaccessible(c.inaccessible);
    port_->inReset = c.inReset;
    port_->connectionSound = c.connectionSound;
    auto flags = hostfakes::Make<fakes::CFakeFlagArray>();
    ASSERT_EQ(flags->InitFlags(8, 1), S_OK);
    ULONG value = 0;
    BYTE block[8] = {};
    const HRESULT hr = c.op == kWrite  ? self_->WriteMem(0, 0x20000000, 1, 0)
                       : c.op == kRead ? self_->ReadMem(0, 0x20000000, &value)
                                       : self_->ReadBlock(0, 0x20000000, sizeof block, block, flags.Get());
    EXPECT_EQ(hr, c.expected);
    ULONG set = 0;
    flags->GetFlagCount(TRUE, &set);
    EXPECT_EQ(set, c.op == kBlock && !c.result && (c.inaccessible || c.inReset) ? 0u : 8u);
  }
  // The default width is a 32-bit access; a mask of 0 writes the whole word.
  EXPECT_EQ(port_->writes.front(), (Write{3, 1, 0x20000000, 1, 0xFFFFFFFF}));
  EXPECT_EQ(port_->reads.front(), (Read{3, 1, 0x20000000}));
}

// ---------------------------------------------------------------- a Cortex-A core

class CortexAOnPort : public CortexRunControl {
 protected:
  void InitCore() override {
    ASSERT_NO_FATAL_FAILURE(MakeCore("CORTEXA8"));
    core_->numbers["NumOfBcr"] = 6;
    core_->numbers["NumOfWcr"] = 2;
    ASSERT_EQ(InitWith(static_cast<IZEBCoreInfo*>(core_.Get())), S_OK) << LastError();
  }
};

TEST_F(CortexAOnPort, ExtensionRegistersGoThroughThePort) {
  EXPECT_EQ(Capability(273), 6u);
  EXPECT_EQ(Capability(274), 2u);
  port_->readResult = TRUE;
  port_->readValue = 0x12345678;
  auto registers = Face<ITargIntfRegAccess>();
  VARIANT value{};
  ASSERT_EQ(registers->GetRegister("D17", nullptr, &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI8);
  EXPECT_EQ(value.ullVal, 0xEDCBA98712345678ull);
  ASSERT_EQ(registers->GetRegister("S3", nullptr, &value), S_OK);
  EXPECT_EQ(value.vt, VT_UI4);
  EXPECT_EQ(port_->reads, (std::vector<Read>{{0, 64, 0xB1310}, {3, 3, 0xA1004}}));
  port_->readResult = FALSE;
  EXPECT_EQ(registers->GetRegister("D17", nullptr, &value), E_FAIL);
}

TEST_F(CortexAOnPort, BreakpointsKeepTheArmStateAndAnUpdateStopsAndRestartsTheCore) {
  ULONG code = 0, data = 0;
  ASSERT_EQ(Face<ITargIntfHWCodeBreakpoints>()->SetHwCodeBreakpoint(0x8000, 0, &code), S_OK);
  ASSERT_EQ(Face<ITargIntfDataBreakpoints>()->SetDataBreakpoint(0x9000, 0x9000, 0, 0, 0x2, &data), S_OK);
  ASSERT_NE(self_->HwTriggers(), nullptr);
  EXPECT_EQ(self_->HwTriggers()->FindHandle(code)->GetName(), "ARM HWBRP 00000000");
  EXPECT_EQ(self_->HwTriggers()->FindHandle(data)->GetName(), "HWBRP 00000001");
  EXPECT_EQ(Logged("force thumb mode"), 0);

  // Breakpoints change on a running Cortex-A core only while it is stopped.
  ASSERT_NO_FATAL_FAILURE(Connect(TRUE));
  port_->breakResult = TRUE;
  const size_t images = port_->images.size();
  EXPECT_EQ(self_->UpdateBreakpoints(1), S_OK);
  EXPECT_EQ(port_->breaks, 1);
  EXPECT_EQ(port_->images.size(), images + 1);
  EXPECT_EQ(port_->starts.size(), 1u);
  EXPECT_EQ(RunStateWord(), 2);
  // So does a halt the port handled while the core ran on.
  port_->runStates = {1};
  port_->SetHaltCause(1);
  EXPECT_EQ(self_->Check(), S_OK);
  EXPECT_EQ(port_->breaks, 2);
  EXPECT_EQ(port_->starts.size(), 2u);
  // A core that does not stop keeps running and the update fails.
  port_->breakResult = FALSE;
  EXPECT_EQ(self_->UpdateBreakpoints(1), E_FAIL);
  EXPECT_EQ(port_->starts.size(), 2u);
}

}  // namespace
