// The Cortex target interface's hardware breakpoints, data breakpoints, trigger setup, trace
// registers and trace triggers, and its multi-core synchronisation: against LOMA and krvsim where
// the simulated board has the unit (FPB and DWT comparators), and against a port that records
// what it is asked where it has not (cross-trigger interfaces, host controller registers, the
// synchronisation configuration, trace registers).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "components/targintf/brp/BrpWords.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/tests/CortexBench.h"

namespace {

using namespace cortexbench;
using Write = CRecordingArmPort::Write;

constexpr ULONG kDataWrite = BRP_KIND_DATA | BRP_KIND_WRITE;
constexpr ULONG kDataReadRange = BRP_KIND_DATA | BRP_KIND_READ | BRP_KIND_RANGE;

ULONG FpComp(int n) { return CZanArmjtagPort::kFP_COMP0 + 4 * n; }
ULONG DwtComp(int n) { return CZanArmjtagPort::kDWT_COMP0 + 16 * n; }
ULONG DwtMask(int n) { return DwtComp(n) + 4; }
ULONG DwtFunction(int n) { return DwtComp(n) + 8; }

// ---------------------------------------------------------------- against LOMA and krvsim

class CortexTriggersOnSim : public CortexOnSim {
 protected:
  CortexTriggersOnSim() { standInTriggers_ = false; }  // the core's own trigger resources
  void StartAndCheck() {
    ULONG state = 0;
    ASSERT_EQ(primary_->StartUserApp(kRam + 0x400, 1, &state), S_OK) << LastError();
    ASSERT_EQ(RunState() & 0xFF, 2);
  }
  void Halt() {
    ULONG state = 0;
    ASSERT_EQ(primary_->BreakUserApp(&state), S_OK) << LastError();
  }
};

TEST_F(CortexTriggersOnSim, BreakpointsWatchpointsAndTheTriggerSetupReachTheComparators) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  ASSERT_NE(self_->HwTriggers(), nullptr);
  auto code = Face<ITargIntfHWCodeBreakpoints>();
  auto data = Face<ITargIntfDataBreakpoints>();
  ULONG breakpoint = 0, watchpoint = 0, range = 0, refused = 0xBAD;
  ASSERT_EQ(code->SetHwCodeBreakpoint(0x400, 0, &breakpoint), S_OK);  // Thumb is forced on Cortex-M
  ASSERT_EQ(data->SetDataBreakpoint(kRam + 0x800, kRam + 0x8FF, 0, 0, kDataWrite, &watchpoint), S_OK);
  ASSERT_EQ(data->SetDataBreakpoint(kRam + 0x900, kRam + 0x90F, 0, 0, kDataReadRange, &range), S_OK);
  EXPECT_EQ(data->SetDataBreakpoint(kRam + 0x900, kRam + 0x90E, 0, 0, kDataReadRange, &refused), E_FAIL);
  EXPECT_EQ(refused, 0u);
  EXPECT_TRUE(breakpoint && watchpoint && range);

  // The user's setup: comparator 1 at a number, comparator 2 at a symbol nothing resolves.
  auto& setup = dynamic_cast<CCortexM3TriggerSetup&>(self_->HwTriggers()->Setup());
  setup.m_fpb[1].comp.SetItemValue("0x602");
  setup.m_fpb[1].enable.SetItemValue(TRUE);
  setup.m_fpb[2].comp.SetItemValue("main");
  setup.m_fpb[2].enable.SetItemValue(TRUE);

  StartAndCheck();
  EXPECT_EQ(PeekWord(FpComp(0)), 0x40000401u);
  EXPECT_EQ(PeekWord(FpComp(1)), 0x80000601u);
  EXPECT_EQ(PeekWord(FpComp(2)), 0u);  // never armed at address 0
  EXPECT_EQ(PeekWord(DwtComp(3)), kRam + 0x800);  // a single address: the end is not a range
  EXPECT_EQ(PeekWord(DwtFunction(3)), 6u);
  EXPECT_EQ(PeekWord(DwtComp(2)), kRam + 0x900);
  EXPECT_EQ(PeekWord(DwtMask(2)), 4u);
  EXPECT_EQ(PeekWord(DwtFunction(2)), 5u);
  Halt();
  EXPECT_EQ(PeekWord(FpComp(0)), 0u);  // cleared at the halt

  // Removed breakpoints are gone at the next start; the setup stays.
  EXPECT_EQ(code->RemoveHwCodeBreakpoint(breakpoint), S_OK);
  EXPECT_EQ(data->RemoveDataBreakpoint(watchpoint), S_OK);
  EXPECT_EQ(data->IsDataBreakpointHit(watchpoint), S_FALSE);
  StartAndCheck();
  EXPECT_EQ(PeekWord(FpComp(0)), 0u);
  EXPECT_EQ(PeekWord(FpComp(1)), 0x80000601u);
  EXPECT_EQ(PeekWord(DwtFunction(3)), 0u);
  EXPECT_EQ(PeekWord(DwtFunction(2)), 5u);
  Halt();
}

TEST_F(CortexTriggersOnSim, TraceTriggersAndTraceRegistersOfACoreWithoutTraceUnits) {
  ASSERT_EQ(managed_->Connect(1), S_OK) << LastError();
  auto trace = Face<IZebTraceResourceAllocator>();
  ULONG handle = 0xBAD;
  EXPECT_EQ(trace->AllocProgramTraceTrigger(1, 0x400, 0, 0, &handle), S_OK) << LastError();
  EXPECT_EQ(handle, 3u);  // the top DWT comparator, written at once
  EXPECT_EQ(PeekWord(DwtFunction(3)), 8u);
  EXPECT_EQ(trace->AllocProgramTraceTrigger(0, 0x400, 0, 0, &handle), E_FAIL);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(LastError(), "Failed to allocate programm trace triggers !");
  EXPECT_EQ(trace->FreeProgramTraceTrigger(3), S_OK);
  EXPECT_EQ(PeekWord(DwtFunction(3)), 0u);
  EXPECT_EQ(trace->AllocDataTraceTrigger(1, 0, 0, 0, &handle), E_NOTIMPL);
  EXPECT_EQ(trace->UpdateResources(), S_OK);

  // The simulated board has no trace macrocell or buffer.
  ULONG value = 0;
  EXPECT_EQ(Face<IZEBArmEtmAccess>()->GetEtm(3, &value), E_NOTIMPL);
  EXPECT_EQ(Face<IZEBArmEtbAccess>()->GetEtb(0, nullptr), E_POINTER);
}

// ---------------------------------------------------------------- against a recording port

class CortexTriggersOnPort : public CortexOnPort {
 protected:
  void SetUp() override {
    CortexOnPort::SetUp();
    if (HasFatalFailure()) return;
    sync_ = Face<ITargIntfSyncGroupHandling>();
  }
  void Mode(LONG mode) { info_->m_multiCoreMode.SetItemValue(mode); }

  ComPtr<ITargIntfSyncGroupHandling> sync_;
};

TEST_F(CortexTriggersOnPort, WhichModesSynchroniseAndWhatAGoNeeds) {
  for (LONG mode : {0, 1, 2, 3, 4}) {
    Mode(mode);
    const HRESULT expected = mode >= 1 && mode <= 3 ? S_OK : E_FAIL;
    EXPECT_EQ(sync_->CanSyncGo(0), expected) << mode;
    EXPECT_EQ(sync_->CanSyncBreak(0), expected) << mode;
  }
  Mode(0);
  EXPECT_EQ(sync_->ExecuteSyncGo(0), E_FAIL);  // nothing prepared
  EXPECT_EQ(sync_->PrepareSyncGo(0, 2), S_OK);
  EXPECT_EQ(sync_->ExecuteSyncGo(0), E_FAIL);  // mode 0 prepares nothing
  EXPECT_EQ(port_->syncGos, 0);
  EXPECT_TRUE(port_->writes.empty());

  // Mode 2: the configuration words, then the port releases the core.
  Mode(2);
  EXPECT_EQ(sync_->PrepareSyncGo(0, 2), S_OK);
  info_->m_isMaster.SetItemValue(FALSE);
  EXPECT_EQ(sync_->PrepareSyncBreak(0), S_OK);
  EXPECT_EQ(port_->syncConfigs, (std::vector<std::array<DWORD, 5>>{{0, 1, 1, 0, 0}, {0, 2, 2, 0, 0}}));
  ComPtr<IUnknown> group;
  EXPECT_EQ(Face<ITargIntfRunCtrlCoreSyncHelper>()->GetRunCtrlSyncObject(&group), S_FALSE);  // no group object
  EXPECT_EQ(sync_->ExecuteSyncGo(0), S_OK);
  EXPECT_EQ(port_->syncGos, 1);
  EXPECT_EQ(sync_->ExecuteSyncBreak(0), S_OK);  // the core does not run: the port breaks the group
  EXPECT_EQ(port_->syncBreaks, 1);
  EXPECT_EQ(sync_->ExecuteSyncBreak(0), E_FAIL);  // nothing pending
}

TEST_F(CortexTriggersOnPort, ModeOneWritesTheHostControllerRegistersInOrder) {
  Mode(1);
  EXPECT_EQ(sync_->PrepareSyncGo(0, 2), S_OK);
  EXPECT_EQ(port_->writes,
            (std::vector<Write>{{3, 1, 0xF0000438, 0x01000100, 0x01000100}, {3, 1, 0xF0000494, 0x80000000, 0x80000000}}));
  EXPECT_EQ(sync_->PrepareSyncBreak(0), S_OK);
  EXPECT_EQ(port_->writes.size(), 3u);
  EXPECT_EQ(port_->writes.back().address, 0xF0000494u);
  EXPECT_EQ(sync_->ExecuteSyncBreak(0), S_OK);  // go pending: executed, the port breaks
  EXPECT_EQ(port_->syncBreaks, 1);

  // A failing first write ends the preparation before the second.
  port_->writes.clear();
  port_->writeResult = FALSE;
  EXPECT_EQ(sync_->PrepareSyncGo(0, 2), E_FAIL);
  EXPECT_EQ(port_->writes.size(), 1u);
}

TEST_F(CortexTriggersOnPort, ModeThreeArmsTheCrossTriggersAndASlaveLeavesTheBreakToTheMaster) {
  Mode(3);
  info_->m_coreNumber.SetItemValue(1);
  info_->m_ctiBase[1].SetItemValue(0x80002000);
  EXPECT_EQ(sync_->PrepareSyncGo(0, 2), S_OK);
  ASSERT_EQ(port_->images.size(), 1u);  // the trigger registers, then the cross triggers
  const std::vector<Write> enables{{3, 2, 0x80002020, 0x2, 0x2}, {3, 2, 0x800020A0, 0x2, 0x2}, {3, 2, 0x800020BC, 0x1, 0x1}};
  for (const Write& write : enables)
    EXPECT_NE(std::find(port_->writes.begin(), port_->writes.end(), write), port_->writes.end()) << write.address;
  EXPECT_EQ(self_->HwTriggers()->IsHaltSyncSet(), TRUE);

  info_->m_isMaster.SetItemValue(FALSE);
  EXPECT_EQ(sync_->PrepareSyncBreak(0), S_OK);
  EXPECT_EQ(sync_->ExecuteSyncGo(0), S_OK);
  EXPECT_EQ(sync_->ExecuteSyncBreak(0), S_OK);
  EXPECT_EQ(port_->syncBreaks, 0);  // the slave does not stop the core
  EXPECT_EQ(sync_->UndoPrepareSync(0), S_OK);
  EXPECT_TRUE(port_->syncConfigs.empty());  // the port keeps no configuration of its own

  // The halt synchronisation is freed at disconnect.
  EXPECT_EQ(self_->Disconnect(), S_OK);
  EXPECT_EQ(self_->HwTriggers()->IsHaltSyncSet(), FALSE);
}

TEST_F(CortexTriggersOnPort, AGroupObjectIsHandedOutUnlessAGoIsPending) {
  struct CGroupSync : platform::ObjectRoot, ITargIntfRunCtrlGroupSync {
    BEGIN_COM_MAP(CGroupSync)
      COM_INTERFACE_ENTRY(ITargIntfRunCtrlGroupSync)
    END_COM_MAP()
    HRESULT CheckRunCtrlSync() override { return 1; }
  };
  ComPtr<CGroupSync> object;
  ASSERT_EQ(platform::CreateInstance(&object), S_OK);
  auto helper = Face<ITargIntfRunCtrlCoreSyncHelper>();
  EXPECT_EQ(sync_->SetRunCtrlGroupSyncObj(0, object->GetUnknown()), S_OK);
  ComPtr<IUnknown> group;
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&group), S_OK);
  EXPECT_EQ(group.Get(), object->GetUnknown());
  EXPECT_EQ(helper->CheckRunCtrlSync(group.Get()), 1);
  EXPECT_EQ(helper->CheckRunCtrlSync(nullptr), S_OK);

  Mode(2);
  ASSERT_EQ(sync_->PrepareSyncGo(0, 1), S_OK);
  group = nullptr;
  EXPECT_EQ(helper->GetRunCtrlSyncObject(&group), S_FALSE);
  EXPECT_EQ(group.Get(), nullptr);
  EXPECT_EQ(sync_->SetRunCtrlGroupSyncObj(0, nullptr), S_OK);
}

TEST_F(CortexTriggersOnPort, DataBreakpointHitsAndTraceRegisters) {
  auto data = Face<ITargIntfDataBreakpoints>();
  ULONG handle = 0;
  ASSERT_EQ(data->SetDataBreakpoint(kRam + 0x40, kRam + 0x40, 0, 0, kDataWrite, &handle), S_OK);
  info_->m_lastDataFaultAddr.SetItemValue(kRam + 0x40);
  EXPECT_EQ(data->IsDataBreakpointHit(handle), S_FALSE);  // the port stored no cause
  port_->SetHaltCause(2);
  EXPECT_EQ(data->IsDataBreakpointHit(handle), S_OK);
  EXPECT_EQ(data->IsDataBreakpointHit(handle + 1), S_FALSE);
  info_->m_lastDataFaultAddr.SetItemValue(kRam + 0x44);
  EXPECT_EQ(data->IsDataBreakpointHit(handle), S_FALSE);
  port_->SetHaltCause(1);
  EXPECT_EQ(Face<ITargIntfHWCodeBreakpoints>()->IsHwBreakpointHit(0), S_OK);

  // Trace registers: the index is a word offset; a unit without a base address is not there.
  info_->m_etmBase.SetItemValue(0xE0041000);
  info_->m_etbBase.SetItemValue(0xFFFFFFFF);
  port_->traceValue = 0x4114F250;
  ULONG value = 0;
  EXPECT_EQ(Face<IZEBArmEtmAccess>()->GetEtm(3, &value), S_OK);
  EXPECT_EQ(value, 0x4114F250u);
  EXPECT_EQ(Face<IZEBArmEtmAccess>()->SetEtm(4, 0x10), S_OK);
  EXPECT_EQ(port_->trace, (std::vector<std::pair<DWORD, DWORD>>{{0x0C, 0}, {0x10, 0x10}}));
  EXPECT_EQ(Face<IZEBArmEtbAccess>()->SetEtb(1, 5), E_NOTIMPL);
  EXPECT_EQ(Face<IZEBArmEtbAccess>()->GetEtbBlock(0, 4, &value), E_NOTIMPL);
  EXPECT_EQ(port_->trace.size(), 2u);
  port_->traceResult = FALSE;
  EXPECT_EQ(Face<IZEBArmEtmAccess>()->GetEtm(3, &value), E_FAIL);
}

}  // namespace
