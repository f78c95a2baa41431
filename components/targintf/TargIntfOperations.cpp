// CoZEBTargIntf: the target operations of the primary interface that act on the running
// program (run control, the special command, program files, the program counter), its
// breakpoint operations and the operations of the 16-bit core that follow them.
#include <cstring>

#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/seclist/AutoSecListReader.h"
#include "platform/core/Text.h"

namespace {

// The text form of a BSTR argument (empty for null).
std::string Narrow(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

}  // namespace

// ---------------------------------------------------------------- events and hooks

void CoZEBTargIntf::NotifyStateChange() {
  // Each sink has its own try, so an exception from one still lets the other hear of the change,
  // and neither exception reaches the operation that raised the event.
  try {
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnTargetStateChanged);
  } catch (...) {
  }
  try {
    if (m_pUnprotectedEvents) m_pUnprotectedEvents->OnStateChanged();
  } catch (...) {
  }
}

// Callers raise this with the target bracket closed. After a start or step that returns 1 it
// follows NotifyStateChange; a successful break raises it alone.
void CoZEBTargIntf::NotifyHalt() {
  try {
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnTargetHalted);
  } catch (...) {
  }
  try {
    if (m_pUnprotectedEvents) m_pUnprotectedEvents->OnHalted();
  } catch (...) {
  }
}

// The member pointer picks the item to set. The lock object lives to the end of the method and so
// covers the write; without a statistics object the value is dropped.
void CoZEBTargIntf::SetStatistic(CSetupItem_int CStatInfo::*item, int value) {
  if (!m_pStatInfo) return;
  auto lock = m_pStatInfo->LockObject();
  (m_pStatInfo->Collection().*item).SetVariable(value);
}

// The time counts from m_dwRunStart, which RunApplication sets before it calls the family: a start
// at tick 1000 and a stop seen at tick 1750 record 750.
void CoZEBTargIntf::ApplicationStopped() {
  SetStatistic(&CStatInfo::m_lastRunningTime, static_cast<int>(Ticks() - m_dwRunStart));
}

// ---------------------------------------------------------------- the frame of the operations

std::function<void()> CoZEBTargIntf::RecordError(UINT id) {
  // Nothing is recorded yet: RunTargetOperation runs the returned function only when its call
  // fails. The id is copied but the object is captured by pointer, so the function must not
  // outlive it.
  return [this, id] { m_diag.ResourceError(id, E_FAIL, nullptr, nullptr, 0); };
}

// Runs call between OpenTargetBracket and CloseTargetBracket and closes the bracket after an
// exception too. If the bracket cannot be opened, that error is returned at once, with no call, no
// close and no AfterOperationCheck.
HRESULT CoZEBTargIntf::RunTargetOperation(const std::string& callLine, const char* name,
                                          const std::function<void()>& recordError,
                                          const std::function<HRESULT()>& call,
                                          const std::function<std::string()>& extras) {
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) m_diag.Printf("%s", callLine.c_str());
    const DWORD start = Ticks();
    hr = call();
    // The operation's message is recorded before the connection check. When that check answers
    // FALSE, GetLastErrorCode replaces the call's own code; otherwise the caller sees what the
    // call returned.
    if (FAILED(hr)) {
      recordError();
      if (!LostConnectionCheck(FALSE, TRUE)) hr = GetLastErrorCode();
    }
    SetLastAccessTime(start);
    // The level is tested again because it may have changed during the call, and the earlier test
    // keeps a result line from appearing without its call line. extras runs only now, so it can
    // print values the call has filled in.
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("%s, Result: 0x%08X, Time: %d, State: %s%s", name, static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - start), CurrentStateText().c_str(), extras ? extras().c_str() : "");
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  return hr;
}

// Asks the sync group whether it handles the command itself. The caller must go by cancelled, not
// by the result: S_OK with FALSE means carry on, while TRUE means return this result as the final
// one.
HRESULT CoZEBTargIntf::SyncCancellation(const char* name, ULONG* state, BOOL* cancelled) {
  *cancelled = FALSE;
  if (!m_pRunCtrlSync) return S_OK;
  // A bracket that cannot be opened counts as cancelled, so RunApplication returns the error
  // instead of trying to open it a second time.
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) {
    *cancelled = TRUE;
    return hr;
  }
  platform::ComPtr<IUnknown> group;
  try {
    if (m_pRunCtrlSync->GetRunCtrlSyncObject(&group) != S_OK) group = nullptr;
  } catch (...) {
    group = nullptr;
  }
  // Only fetching the group object needs the bracket. CheckRunCtrlSync runs after it is closed,
  // and the ComPtr holds the object until then.
  CloseTargetBracket();
  if (!group) return S_OK;
  HRESULT hr;
  try {
    hr = m_pRunCtrlSync->CheckRunCtrlSync(group.Get());
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  // Only 0 lets the command go on. Any other value cancels it, including a failure code or the
  // E_UNEXPECTED set for an exception.
  if (hr == 0) return S_OK;
  // The sync group has taken the command over.
  *cancelled = TRUE;
  if (state) *state = static_cast<ULONG>(m_nRunState.load());
  if (m_diag.IsTraceLevel())
    m_diag.Printf("%s, canceled by multi-core-sync - state is %s", name, CurrentStateText().c_str());
  NotifyStateChange();
  // A result of 1 is treated as in RunApplication: the core has stopped already, so the halt event
  // follows the state change.
  if (hr == 1) NotifyHalt();
  return hr;
}

// ---------------------------------------------------------------- run control

HRESULT CoZEBTargIntf::StartUserApp(ULONG address, LONG userBreakpoints, ULONG* state) {
  return RunApplication("StartUserApp", address, userBreakpoints, state);
}

HRESULT CoZEBTargIntf::SingleStep(ULONG address, ULONG* state) {
  return RunApplication("SingleStep", address, 0, state);
}

// Shared path of StartUserApp and SingleStep: ask the sync group, run the family's command inside
// the bracket, then send the events once the bracket is closed.
HRESULT CoZEBTargIntf::RunApplication(const char* name, ULONG address, LONG userBreakpoints, ULONG* state) {
  if (!state) return Fail(E_POINTER);
  // The name is more than trace text, since it selects the operation. Any string other than
  // exactly "StartUserApp" makes a single step.
  const bool start = std::strcmp(name, "StartUserApp") == 0;
  BOOL cancelled = FALSE;
  // This comes before the method opens its own bracket, because SyncCancellation opens and closes
  // one itself.
  if (const HRESULT hr = SyncCancellation(name, state, &cancelled); cancelled) return hr;
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) {
      if (start)
        m_diag.Printf("StartUserApp(Start: 0x%08X, UserBrps: %d)", static_cast<unsigned>(address),
                      static_cast<int>(userBreakpoints));
      else
        m_diag.Printf("SingleStep()");
    }
    const DWORD ticks = Ticks();
    // The counters and the start tick are reset before the command goes out, because the program
    // may stop before the call returns, and ApplicationStopped then computes its time from
    // m_dwRunStart.
    SetStatistic(&CStatInfo::m_lastRunningTime, 0);
    SetStatistic(&CStatInfo::m_checkUserAppCount, 0);
    if (m_pUserStreamHandler) m_pUserStreamHandler->ResetRunCounters();
    m_dwRunStart = ticks;
    if (!m_pUserApp)
      hr = E_NOTIMPL;
    else
      hr = start ? m_pUserApp->Start(address, userBreakpoints) : m_pUserApp->SingleStep(address);
    *state = static_cast<ULONG>(m_nRunState.load());
    // A missing family interface takes this path too: E_NOTIMPL is a failure, so it is recorded
    // and followed by the connection check like a refused start.
    if (FAILED(hr)) {
      m_diag.ResourceError(start ? IDS_TI_START_FAILED : IDS_TI_STEP_FAILED, E_FAIL, nullptr, nullptr, 0);
      if (!LostConnectionCheck(FALSE, TRUE)) hr = GetLastErrorCode();
    } else if (start && hr == kStartCancelled) {
      // A cancelled start is not recorded as an error. The connection is still checked, and only a
      // FALSE answer turns the result into the last error code.
      if (!LostConnectionCheck(FALSE, TRUE))
        hr = GetLastErrorCode();
      else if (m_diag.IsLogLevel(10))
        m_diag.LevelPrintf(1, "Can't set all breakpoints --> Start cancelled !");
    }
    SetLastAccessTime(ticks);
    if (hr == 1) ApplicationStopped();
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("%s, Result: 0x%08X, Time: %d, State: %s", name, static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - ticks), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  // A start announces a change only for the three listed results, so kStartCancelled stays silent.
  // For a step any success code is enough.
  const bool changed = start ? (hr == S_OK || hr == 1 || hr == kStartReported) : SUCCEEDED(hr);
  if (changed) NotifyStateChange();
  if (hr == 1) NotifyHalt();
  return hr;
}

// Stops the program through the family. Here S_OK is the result that means stopped, whereas a
// start, a step or a poll reports a stop with 1.
HRESULT CoZEBTargIntf::BreakUserApp(ULONG* state) {
  if (!state) return Fail(E_POINTER);
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) m_diag.Printf("BreakUserApp()");
    const DWORD ticks = Ticks();
    hr = m_pUserApp ? m_pUserApp->Break() : E_NOTIMPL;
    *state = static_cast<ULONG>(m_nRunState.load());
    if (FAILED(hr)) {
      m_diag.ResourceError(IDS_TI_BREAK_FAILED, E_FAIL, nullptr, nullptr, 0);
      // A failed break on a live connection stays a failure (it is not "stopped").
      if (!LostConnectionCheck(FALSE, TRUE)) hr = E_FAIL;
    }
    SetLastAccessTime(ticks);
    // The running time is stored only for a confirmed stop, so a failed break leaves the earlier
    // figure in place.
    if (hr == S_OK) ApplicationStopped();
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("BreakUserApp, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - ticks), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  if (hr == S_OK) NotifyHalt();
  return hr;
}

// One poll of the running program. A result of 1 means it has stopped; the poll also follows the
// state after reset and reports its changes.
HRESULT CoZEBTargIntf::CheckUserApp() {
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  bool notify = false;
  try {
    // The inner scope releases the statistics lock before the family is called. RunApplication
    // sets the count to 0, so the third poll after a start brings it to 3.
    if (m_pStatInfo) {
      auto lock = m_pStatInfo->LockObject();
      auto& count = m_pStatInfo->Collection().m_checkUserAppCount;
      count.SetVariable(count.GetVariable() + 1);
    }
    // This operation is polled: it is traced only above the trace level.
    const BOOL trace = m_diag.IsLogLevel(101);
    if (trace) m_diag.Printf("CheckUserApp()");
    const DWORD ticks = Ticks();
    hr = m_pUserApp ? m_pUserApp->Check() : E_NOTIMPL;
    if (FAILED(hr)) {
      m_diag.ResourceError(IDS_TI_CHECK_FAILED, E_FAIL, nullptr, nullptr, 0);
      if (!LostConnectionCheck(FALSE, TRUE)) hr = GetLastErrorCode();
    }
    SetLastAccessTime(ticks);
    if (hr == 1) ApplicationStopped();
    // Only a change is reported. With the flag FALSE at first, polls that answer 0, 0, 1 notify on
    // the first and third; an answer other than 0 or 1 leaves the flag alone.
    if ((hr == S_OK || hr == 1) && m_pStateAfterReset) {
      const HRESULT after = m_pStateAfterReset->GetStateAfterReset();
      if (after == 0 && !m_bRunningAfterReset) {
        m_bRunningAfterReset = TRUE;
        notify = true;
      } else if (after == 1 && m_bRunningAfterReset) {
        m_bRunningAfterReset = FALSE;
        notify = true;
      }
    }
    if (trace && m_diag.IsLogLevel(101))
      m_diag.Printf("CheckUserApp, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - ticks), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  if (hr == 1) NotifyHalt();
  // The decision is made inside the bracket but the notifications go out after it is closed. The
  // debug server is told of both changes, into the running state and out of it.
  if (notify) {
    NotifyStateChange();
    TellDebugServerRunningAfterReset();
  }
  return hr;
}

HRESULT CoZEBTargIntf::CheckUserApp(ULONG* state) {
  HRESULT hr;
  // m_bNoTest is read under the call lock, which is released before the poll opens its bracket.
  // When set, the poll is skipped with S_OK and the last known state is returned. If the lock
  // cannot be entered, the poll goes ahead and its own bracket decides.
  if (EnterCallLock(TRUE)) {
    const BOOL noTest = m_bNoTest;
    LeaveCallLock();
    hr = noTest ? S_OK : CheckUserApp();
  } else {
    hr = CheckUserApp();
  }
  // The state is filled in even when the poll failed, and a null pointer is accepted here, unlike
  // in the start, step and break operations.
  if (state) *state = static_cast<ULONG>(m_nRunState.load());
  return hr;
}

// The frame runs the lambda before it returns, so capturing the argument by reference is valid.
// Without a family interface the call ends as E_NOTIMPL and is recorded as an error.
HRESULT CoZEBTargIntf::UpdateBreakpoints(LONG userBreakpoints) {
  return RunTargetOperation(platform::Format("UpdateBreakpoints(UserBrps: %d)", static_cast<int>(userBreakpoints)),
                            "UpdateBreakpoints", RecordError(IDS_TI_UPDATE_BRPS_FAILED),
                            [&] { return m_pUserApp ? m_pUserApp->UpdateBreakpoints(userBreakpoints) : E_NOTIMPL; });
}

HRESULT CoZEBTargIntf::GetUserAppPC(ULONG* address) {
  if (!address) return Fail(E_POINTER);
  // The counter comes from m_context, not from the family's run control interface, so this does
  // not depend on m_pUserApp.
  return RunTargetOperation("GetUserAppPC()", "GetUserAppPC", RecordError(IDS_TI_GET_PC_FAILED),
                            [&] { return m_context.GetProgramCounter(address); },
                            [&] { return platform::Format(", PC: 0x%08X", static_cast<unsigned>(*address)); });
}

HRESULT CoZEBTargIntf::ExecSpecialCmd(BSTR command) {
  // Null and empty commands are refused before the bracket is opened, so they leave no call line
  // in the trace. Other commands go through the frame, which records a message with the command's
  // text and returns E_NOTIMPL unless the connection check replaces it.
  if (!command || !*command) return Fail(E_INVALIDARG);
  const std::string text = Narrow(command);
  // No special command is known here.
  return RunTargetOperation(
      platform::Format("ExecSpecialCmd(%s)", text.c_str()), "ExecSpecialCmd",
      [&] { m_diag.FormatResourceError(IDS_TI_SPECIAL_CMD_FAILED, E_FAIL, 0, text.c_str()); },
      [] { return E_NOTIMPL; });
}

// ---------------------------------------------------------------- memory primitives

// Forwards op to the memory map of the mode's space (bits 8 to 15); the map's status codes
// (refused, unmapped, partly refused) reach the caller as they are. The target bracket checks
// the connection; the map runs after it is closed, since a map takes its own lock before the
// call lock. A space no memory map serves answers E_FAIL: nothing was read or written there.
template <class F>
HRESULT CoZEBTargIntf::MemoryPrimitive(ULONG mode, F&& op) {
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  platform::ComPtr<CoMemMap> map;
  try {
    // Mode 0x0203 gives space 2, since the shift drops the low byte and the mask keeps the next
    // one. The ComPtr holds the map after the bracket is closed.
    if (const platform::ComPtr<CoMemMapHandler> handler = m_pMemMapHandler)
      map = handler->FindMapById((mode >> 8) & 0xFF);
  } catch (...) {
    map = nullptr;
  }
  CloseTargetBracket();
  HRESULT hr;
  try {
    hr = map ? op(static_cast<IZEBMemoryMap*>(map.Get())) : Fail(E_FAIL);
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  AfterOperationCheck();
  return hr;
}

// Mode 0 serves twice: it selects the map of space 0 and is also the access mode that the map
// receives.
HRESULT CoZEBTargIntf::WriteBlockToSpace0(ULONG start, ULONG count, const BYTE* data) {
  return MemoryPrimitive(0, [&](auto* map) { return map->WriteBlock(0, start, count, data, nullptr); });
}

HRESULT CoZEBTargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return MemoryPrimitive(mode, [&](auto* map) { return map->WriteMem(mode, address, value, mask); });
}

HRESULT CoZEBTargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!value) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) { return map->ReadMem(mode, address, value); });
}

HRESULT CoZEBTargIntf::ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) {
  return MemoryPrimitive(mode, [&](auto* map) { return map->ModifyMem(mode, command, address, mask); });
}

HRESULT CoZEBTargIntf::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                     IUnknown*) {
  // The count is tested first, so a zero count with null arrays answers E_INVALIDARG, not
  // E_POINTER. The interface argument is ignored and the map gets null in its place.
  if (count == 0) return Fail(E_INVALIDARG);
  if (!addresses || !values) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) {
    return map->WriteMemMulti(mode, count, addresses, values, nullptr);
  });
}

HRESULT CoZEBTargIntf::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                    IZEBFlagArray* flags) {
  if (count == 0) return Fail(E_INVALIDARG);
  if (!addresses || !values) return Fail(E_POINTER);
  // flags is handed to the map as it came, without a null check here; only the two arrays are
  // required.
  return MemoryPrimitive(mode, [&](auto* map) { return map->ReadMemMulti(mode, count, addresses, values, flags); });
}

HRESULT CoZEBTargIntf::ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                      IUnknown*) {
  // Unlike the other multi operations, a zero count is not refused here but passed to the map,
  // which decides the result.
  if (!addresses) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) {
    return map->ModifyMemMulti(mode, command, count, addresses, mask, nullptr);
  });
}

HRESULT CoZEBTargIntf::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown*) {
  if (!data) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) { return map->WriteBlock(mode, start, count, data, nullptr); });
}

HRESULT CoZEBTargIntf::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!data) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) { return map->ReadBlock(mode, start, count, data, flags); });
}

HRESULT CoZEBTargIntf::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  return MemoryPrimitive(mode, [&](auto* map) { return map->FillBlock(mode, start, count, pattern); });
}

HRESULT CoZEBTargIntf::CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) {
  // One mode covers both addresses, so source and destination lie in the same space and a single
  // map does the copy.
  return MemoryPrimitive(mode,
                         [&](auto* map) { return map->CopyBlock(mode, source, destination, count); });
}

HRESULT CoZEBTargIntf::CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  if (!checksum) return Fail(E_POINTER);
  return MemoryPrimitive(mode, [&](auto* map) { return map->CalcTargetCRC(mode, start, count, checksum); });
}

HRESULT CoZEBTargIntf::CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) {
  if (!data || !checksum) return Fail(E_POINTER);
  // The bytes come from the caller, yet the map of space 0 computes the sum. The call therefore
  // needs an open connection and fails with E_FAIL if space 0 has no map.
  return MemoryPrimitive(0, [&](auto* map) { return map->CalcBlockCRC(start, count, data, checksum); });
}

HRESULT CoZEBTargIntf::CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) {
  if (!checksum) return Fail(E_POINTER);
  // Goes through the map of space 0 as CalcBlockCRC does, with one repeated byte in place of a
  // buffer.
  return MemoryPrimitive(0, [&](auto* map) { return map->CalcPatternCRC(start, count, pattern, checksum); });
}
