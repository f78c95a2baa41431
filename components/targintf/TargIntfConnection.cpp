// CoZEBTargIntf: connection, target state, the target bracket and the family's service
// interface ITargIntfBase.
#include <atomic>

#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/ZEBTargIntfObject.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

namespace {

// Runs the life of a target connection around the family's m_pConnection. Connect brings
// m_nConnectState from 0 to 1, commands open a bracket that raises it to 2 and lowers it again at
// the end, and FamilyDisconnect returns it to 0 and clears what belonged to the session. A loss
// noticed inside a bracket is only flagged; AfterOperationCheck disconnects once the bracket is
// closed. The outer overloads of connect, disconnect and reset also wait for other cores in target
// manager mode. Connect, Disconnect and ResetTarget raise their events outside the locks they take
// themselves.
std::atomic<const CTargIntfClock*> g_clock{nullptr};

// none is the answer for a missing object and is chosen by each caller; out is then set to null. A
// delivered pointer carries its own reference.
template <class I>
HRESULT HandOut(I* held, I** out, HRESULT none) {
  if (!out) return E_POINTER;
  *out = held;
  if (!held) return none;
  held->AddRef();
  return S_OK;
}

}  // namespace

// Only the pointer is stored, so the clock must live as long as it is set. Null brings back the
// system's tick count and sleep.
void SetTargIntfClock(const CTargIntfClock* clock) { g_clock = clock; }

DWORD CoZEBTargIntf::Ticks() const {
  // Read once into a local, so that the test and the call use the same clock even if another
  // thread replaces it in between.
  const CTargIntfClock* clock = g_clock;
  return clock && clock->ticks ? clock->ticks() : GetTickCount();
}

void CoZEBTargIntf::Pause(DWORD ms) const {
  const CTargIntfClock* clock = g_clock;
  // The two hooks are independent: a clock that has ticks but no sleep still sleeps for real.
  if (clock && clock->sleep)
    clock->sleep(ms);
  else
    Sleep(ms);
}

// ---------------------------------------------------------------- state texts

std::string CoZEBTargIntf::StateText(LONG state) {
  static const char* const kReasons[] = {"by user break",  "by user breakpoint",   "by internal breakpoint",
                                         "by trap",        "by trigger",           "by debug instruction",
                                         "by break input", "by reset"};
  switch (state & 0xFF) {
    case 1: {
      // The second byte is the reason, counted from 1. 0x0401 is halted with reason 4, thus
      // kReasons[3] and "halted by trap"; 0x0901 is out of range and gives plain "halted".
      const int reason = (state >> 8) & 0xFF;
      return reason >= 1 && reason <= 8 ? std::string("halted ") + kReasons[reason - 1] : "halted";
    }
    case 2: return "running";
    case 3: return "inactive";
    default: return "unknown";
  }
}

// Rebuilds the text only when the state word differs from the one it was made for. The returned
// reference is to the member, so a later call can change what it reads.
const std::string& CoZEBTargIntf::CurrentStateText() {
  const LONG state = m_nRunState;
  if (state != m_nStateTextWord) {
    m_strStateText = StateText(state);
    m_nStateTextWord = state;
  }
  return m_strStateText;
}

ULONG CoZEBTargIntf::InitCommandKeyword(const char* word) {
  // 0 is the answer for null as well as for a word that is not listed. Case does not matter: srst
  // gives 258.
  if (!word) return 0;
  if (strcasecmp(word, "DISWDT") == 0) return 256;
  if (strcasecmp(word, "EINIT") == 0) return 257;
  if (strcasecmp(word, "SRST") == 0) return 258;
  if (strcasecmp(word, "SET") == 0) return 1;
  return 0;
}

HRESULT CoZEBTargIntf::GetConnectionState(BSTR* text, LONG* state) {
  if (!state) return Fail(E_POINTER);
  Lock();
  *state = m_nConnectState;
  HRESULT hr = S_OK;
  // The text is optional. A state outside 0 to 3 gets an empty one, which keeps the table index in
  // range.
  if (text) {
    static const char* const kTexts[] = {"Disconnected", "Ready for Monitor Command", "", "Executing Monitor Extension"};
    const LONG s = *state;
    *text = SysAllocString(platform::Bstr(s >= 0 && s <= 3 ? kTexts[s] : "").Get());
    // State 2 has an empty text in the table, so a null string there is not recorded as lack of
    // memory.
    if (!*text && s != 2) Fail(E_OUTOFMEMORY);
  }
  Unlock();
  return hr;
}

HRESULT CoZEBTargIntf::GetTargetState(BSTR* text, ULONG* state) {
  if (!state) return Fail(E_POINTER);
  Lock();
  // One copy serves both the returned word and the text, since m_nRunState can change meanwhile.
  const LONG word = m_nRunState;
  *state = static_cast<ULONG>(word);
  HRESULT hr = S_OK;
  if (text) {
    std::string line;
    bool made = false;
    // Idle and inactive can replace the run state only in connect state 2; otherwise the text
    // comes from the word below.
    if (m_nConnectState == 2) {
      // A PVX co-processor that the last poll did not see run is idle; a target still running
      // after its reset reads inactive (that test comes last and wins).
      try {
        if (m_pPVX && m_pPVX->IsAppRunningFlagClear() == S_OK) line = "idle", made = true;
      } catch (...) {
      }
      if (m_bRunningAfterReset) line = "inactive", made = true;
    }
    if (!made) {
      const int run = word & 0xFF, reason = (word >> 8) & 0xFF;
      // A 16-bit core halted by a trap names the trap.
      const ULONG trap = m_pOstrelxContext ? m_pOstrelxContext->RegisterBlock()[CoOstrelxCtxObject::kTrapCause] : 0;
      // Three choices, each more precise than the last: the bare state, the halt reason, the trap.
      // For 0x0401 with trap cause 3 the id goes from IDS_TI_STATE_UNKNOWN + 1 to IDS_TI_HALTED_BY
      // + 4 and ends at IDS_TI_TRAP + 3. A state above 3 falls back to unknown.
      UINT id = IDS_TI_STATE_UNKNOWN + (run <= 3 ? run : 0);
      if (run == 1 && reason >= 1 && reason <= 8) id = IDS_TI_HALTED_BY + reason;
      if (run == 1 && reason == 4 && trap >= 1 && trap <= 10) id = IDS_TI_TRAP + trap;
      made = ZEBHeader::LoadComponentString(id, line);
    }
    *text = made ? SysAllocString(platform::Bstr(line).Get()) : nullptr;
    // S_FALSE says only that there is no text; the state has been filled in anyway.
    if (!*text) hr = S_FALSE;
  }
  Unlock();
  return hr;
}

HRESULT CoZEBTargIntf::GetTargetVersion(BSTR* version) {
  if (!version) return Fail(E_POINTER);
  *version = nullptr;
  // Lives outside the callbacks because the second one fills it and the third one formats it.
  std::string text;
  return RunTargetOperation(
      "GetTargetVersion()", "GetTargetVersion", [] {},
      [&] {
        text = m_strTargetVersion;
        *version = SysAllocString(platform::Bstr(text).Get());
        // A null string counts as lack of memory only if there was a version to copy.
        return !*version && !text.empty() ? Fail(E_OUTOFMEMORY) : S_OK;
      },
      [&] { return platform::Format(", Version: %s", text.c_str()); });
}

// ---------------------------------------------------------------- the target bracket

HRESULT CoZEBTargIntf::BeginTargetAccess() { return EnterBusyCallLock(TRUE) ? S_OK : E_FAIL; }

HRESULT CoZEBTargIntf::EndTargetAccess() {
  LeaveBusyCallLock();
  return S_OK;
}

// S_OK has to be paired with one EndTargetCommand. After a failure nothing is left to give back,
// and no End may follow.
HRESULT CoZEBTargIntf::BeginTargetCommand() {
  if (FAILED(BeginTargetAccess())) return E_FAIL;
  switch (m_nConnectState) {
    case 1:
      m_nConnectState = 2;
      ++m_nNesting;
      return S_OK;
    // A nested command only counts up; the state already shows that something is running.
    case 2:
    case 3:
      ++m_nNesting;
      return S_OK;
    default:
      m_diag.ResourceError(IDS_TI_NOT_CONNECTED, E_FAIL, nullptr, nullptr, 0);
      EndTargetAccess();
      return E_FAIL;
  }
}

// Traced from state 1: an outer and an inner Begin give state 2 with nesting 1, then 2. The inner
// End lowers nesting to 1 and keeps state 2; the outer one reaches 0 and restores state 1. If the
// connection was closed in between, state 0 stays 0.
HRESULT CoZEBTargIntf::EndTargetCommand() {
  // The ready state comes back only when the outermost command ends.
  if (m_nNesting > 0 && --m_nNesting == 0 && m_nConnectState == 2) m_nConnectState = 1;
  return EndTargetAccess();
}

// The call lock is held only while the command is being opened; the busy call lock taken inside
// remains until CloseTargetBracket. A failed open needs no close.
HRESULT CoZEBTargIntf::OpenTargetBracket() {
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  const HRESULT hr = BeginTargetCommand();
  LeaveCallLock();
  return FAILED(hr) ? E_FAIL : S_OK;
}

void CoZEBTargIntf::CloseTargetBracket() { EndTargetCommand(); }

// Belongs after CloseTargetBracket, because Disconnect raises events and takes the call lock
// itself. The state test avoids a second disconnect when the connection is already closed.
void CoZEBTargIntf::AfterOperationCheck() {
  if (m_bConnectionLost && m_nConnectState != 0) Disconnect(0);
}

// ---------------------------------------------------------------- connection checks

HRESULT CoZEBTargIntf::FamilyTestConnection() {
  if (!m_pConnection) return E_NOTIMPL;
  // An exception becomes a failed test, which LostConnectionCheck treats like a dead connection.
  try {
    return m_pConnection->TestConnection();
  } catch (...) {
    return E_FAIL;
  }
}

// Returns TRUE while the connection counts as present. Either the family tests it now, or, without
// a test, m_bLostReported decides. The flag that is acted on is cleared, so one request causes one
// test and one piece of news causes one report.
BOOL CoZEBTargIntf::LostConnectionCheck(BOOL forceTest, BOOL report) {
  const BOOL test = forceTest || m_bCheckRequested;
  if (test) {
    m_bCheckRequested = FALSE;
    const HRESULT hr = FamilyTestConnection();
    // S_FALSE from the family counts as lost, although it is a success code.
    if (SUCCEEDED(hr) && hr != S_FALSE) return TRUE;
  } else {
    if (!m_bLostReported) return TRUE;
    m_bLostReported = FALSE;
  }
  m_diag.ResourceError(IDS_TI_CONNECTION_LOST, E_FAIL, nullptr, nullptr, 0);
  if (report && !CreateConnFailedReport(0)) m_diag.ResourceError(IDS_TI_REPORT_FAILED, E_FAIL, nullptr, nullptr, 0);
  // Only noted here, because the caller may be inside a bracket that has to be closed first.
  m_bConnectionLost = TRUE;
  return FALSE;
}

HRESULT CoZEBTargIntf::CheckConnection(BOOL force, BOOL report) {
  try {
    return LostConnectionCheck(force, report) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Stores the time spent since start, not a point in time: with start 1000 and a present count of
// 1250 it stores 250. The unsigned subtraction stays right when the tick count wraps.
void CoZEBTargIntf::SetLastAccessTime(DWORD start) {
  if (m_pStatInfo) {
    auto lock = m_pStatInfo->LockObject();
    m_pStatInfo->Collection().m_lastAccessTime.SetVariable(static_cast<int>(Ticks() - start));
  }
}

void CoZEBTargIntf::RunningAfterResetNotification() {
  // The question makes sense only for a running target, which is 2 in the low byte.
  if ((m_nRunState & 0xFF) != 2 || !m_pStateAfterReset) return;
  const HRESULT answer = m_pStateAfterReset->GetStateAfterReset();
  // 0 sets the flag and 1 clears it; another answer, an error included, leaves it as it was.
  if (answer == 0) m_bRunningAfterReset = TRUE;
  if (answer == 1) m_bRunningAfterReset = FALSE;
  if (m_bRunningAfterReset) TellDebugServerRunningAfterReset();
}

void CoZEBTargIntf::TellDebugServerRunningAfterReset() {
  try {
    // The run-state interface is optional. A server without it is not told, and an exception does
    // not disturb the connect or reset that led here.
    platform::ComPtr<IZEBDebugServerRunState> runState;
    if (IZEBDebugServer* server = DebugServer();
        server && SUCCEEDED(server->QueryInterface(IID_PPV_ARGS(&runState))) && runState)
      runState->NotifyRunningAfterReset(TRUE);
  } catch (...) {
  }
}

// S_FALSE also stands for a call lock that could not be entered, so it does not prove that there
// is no problem.
HRESULT CoZEBTargIntf::HasConnectionProblem() {
  if (!EnterCallLock(FALSE)) return S_FALSE;
  const HRESULT hr = m_nProblemKind != 0 ? S_OK : S_FALSE;
  LeaveCallLock();
  return hr;
}

// ---------------------------------------------------------------- connect, disconnect, test, reset

// In target manager mode the core decides when this core may connect, disconnect and reset:
// its master first. A wait that fails (the wrapper raises) counts as not granted.
HRESULT CoZEBTargIntf::WaitOnCore(HRESULT (CZEBCoreWrapper::*wait)(ULONG), ULONG ms) {
  // wait points to the wrapper method that does the waiting, so the connect, disconnect and reset
  // waits share this one handler.
  try {
    return (m_core.*wait)(ms);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoZEBTargIntf::Connect(LONG mode, ULONG* state) {
  HRESULT hr;
  if (m_core.IsValid() && WaitOnCore(&CZEBCoreWrapper::WaitForMaster, kMasterConnectWaitMs) != S_OK)
    hr = m_diag.ResourceError(IDS_TI_MASTER_WAIT_FAILED, E_FAIL, nullptr, nullptr, 0);
  else
    hr = Connect(mode);
  // Filled in on failure too, so the caller sees the state that the attempt left behind.
  if (state) *state = static_cast<ULONG>(m_nRunState.load());
  return hr;
}

HRESULT CoZEBTargIntf::Connect(LONG option) {
  const ULONG options = m_dwConnectOptions;
  // Options 0 and 2 need no permission; 1 needs bit 0x8 and 3 needs bit 0x2 of m_dwConnectOptions.
  // With 0x2 alone, 3 passes and 1 is refused. Numbers outside 0 to 3 are refused as well.
  const bool allowed = option == 0 || option == 2 || (option == 1 && (options & 0x8)) || (option == 3 && (options & 0x2));
  if (!allowed) return m_diag.ReportError("Requested connect option not supported !", E_FAIL, nullptr, nullptr, 0);
  const BOOL trace = m_diag.IsTraceLevel();
  if (trace) m_diag.Printf("Connect(%d)", static_cast<int>(option));
  const DWORD start = Ticks();

  HRESULT hr;
  // S_FALSE keeps the loop going; another result ends it. With a pause of 500 ms and a limit of
  // 10000 ms, about twenty attempts fit if they take no time themselves.
  for (;;) {
    if (!EnterCallLock(TRUE)) {
      hr = GetLastErrorCode();
      break;
    }
    try {
      m_bResetDone = FALSE;
      m_bConnectFailed = FALSE;
      // A connection that is still open is not yet an error, since another caller may close it
      // during the pauses.
      if (m_nConnectState != 0) {
        hr = S_FALSE;
      } else {
        // What an earlier attempt found is forgotten, so that HasConnectionProblem and
        // AfterOperationCheck do not act on old news.
        m_bConnectionLost = FALSE;
        m_nProblemKind = 0;
        hr = m_pConnection ? m_pConnection->Connect(option) : E_NOTIMPL;
        if (hr == S_OK) {
          m_nConnectState = 1;
          RunningAfterResetNotification();
        } else if (FAILED(hr)) {
          m_bConnectFailed = TRUE;
          m_diag.ResourceError(IDS_TI_CANT_CONNECT, E_FAIL, nullptr, nullptr, 0);
          // The report is made before FamilyDisconnect, which clears the run state, the target
          // version and the trap cause.
          if (!CreateConnFailedReport(1)) m_diag.ResourceError(IDS_TI_REPORT_FAILED, E_FAIL, nullptr, nullptr, 0);
          FamilyDisconnect();
          m_nConnectState = 0;
          ScanConnectionProblem();
        }
      }
    } catch (...) {
      hr = Fail(E_UNEXPECTED);
    }
    // Left before the pause; while it was held, no other thread could disconnect and the waiting
    // would be pointless.
    LeaveCallLock();
    if (hr != S_FALSE) break;
    if (Ticks() - start >= 10000) {
      hr = E_FAIL;
      break;
    }
    Pause(500);
    // Tested again after the pause, so that no new attempt starts once the time is up.
    if (Ticks() - start >= 10000) {
      hr = E_FAIL;
      break;
    }
  }

  SetLastAccessTime(start);
  if (trace && m_diag.IsTraceLevel())
    m_diag.Printf("Connect, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                  static_cast<int>(Ticks() - start), CurrentStateText().c_str());
  if (hr != S_OK) return hr;

  bool fired = true;
  try {
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnConnected);
  } catch (...) {
    fired = false;
  }
  // m_pUnprotectedEvents hears of the connection only if the ordinary event went through without
  // an exception.
  if (fired && m_pUnprotectedEvents) {
    try {
      m_pUnprotectedEvents->OnConnected();
    } catch (...) {
    }
  }
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  // The lock was free while the handlers ran, and one of them may have disconnected or left a
  // command open. Success is reported only if the state is still ready.
  if (m_nConnectState != 1) hr = m_diag.ResourceError(IDS_TI_NOT_READY_AFTER_CONNECT, E_FAIL, nullptr, nullptr, 0);
  LeaveCallLock();
  return hr;
}

// Clears the session whatever the family's Disconnect returns, so a failing disconnect also ends
// in state 0. Without m_pConnection only the table's states are reset and the answer is E_NOTIMPL.
HRESULT CoZEBTargIntf::FamilyDisconnect() {
  HRESULT hr = E_NOTIMPL;
  if (m_pConnection) {
    hr = m_pConnection->Disconnect();
    if (m_pUserStreamHandler) m_pUserStreamHandler->InvalidateAllAddresses();
    m_ostrelxBase.ClearStatusWord();
    // A trap of the last session must not name the halt of the next one.
    if (m_pOstrelxContext) m_pOstrelxContext->RegisterBlock()[CoOstrelxCtxObject::kTrapCause] = 0;
    m_nConnectState = 0;
    m_nRunState = 0;
    m_strTargetVersion.clear();
  }
  if (m_pBrpTable) m_pBrpTable->ResetStates();
  return hr;
}

HRESULT CoZEBTargIntf::Disconnect(LONG mode) {
  m_nDisconnectMode = mode;
  // The result of the wait is ignored: slaves that do not disconnect in time cannot keep this core
  // connected.
  if (m_core.IsValid()) WaitOnCore(&CZEBCoreWrapper::WaitForSlavesDisconnected, kSlavesDisconnectWaitMs);
  return Disconnect();
}

HRESULT CoZEBTargIntf::Disconnect() {
  if (m_nConnectState == 0) return S_FALSE;
  try {
    // Raised before the lock is taken and while the connection still stands, so handlers can still
    // use the target. If the first event throws, the second is skipped.
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnDisconnecting);
    if (m_pUnprotectedEvents) m_pUnprotectedEvents->OnDisconnecting();
  } catch (...) {
  }
  if (!EnterCallLock(TRUE)) return GetLastErrorCode();
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) m_diag.Printf("Disconnect(%d)", static_cast<int>(m_nDisconnectMode));
    const DWORD start = Ticks();
    m_bResetDone = FALSE;
    m_bConnectFailed = FALSE;
    hr = FamilyDisconnect();
    // Repeated here because FamilyDisconnect resets these two only when there is an m_pConnection.
    m_nConnectState = 0;
    m_nRunState = 0;
    SetLastAccessTime(start);
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("Disconnect, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - start), CurrentStateText().c_str());
    // A loss reported in this session must not be taken for one in the next.
    m_bLostReported = FALSE;
    m_nProblemData = -1;
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  LeaveCallLock();
  return hr;
}

HRESULT CoZEBTargIntf::TestConnection(ULONG* state) {
  HRESULT hr;
  if (EnterCallLock(TRUE)) {
    // With m_bNoTest set the answer is S_OK without touching the target.
    const BOOL noTest = m_bNoTest;
    LeaveCallLock();
    hr = noTest ? S_OK : TestConnection();
  } else {
    // Without the lock the flag is not read; the full test runs and gives its own error if it
    // cannot enter either.
    hr = TestConnection();
  }
  if (state) *state = static_cast<ULONG>(m_nRunState.load());
  return hr;
}

HRESULT CoZEBTargIntf::TestConnection() {
  if (m_nConnectState == 0) return S_FALSE;
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) m_diag.Printf("TestConnection()");
    const DWORD start = Ticks();
    hr = FamilyTestConnection();
    // A failed test is itself the news that the connection is gone.
    if (FAILED(hr)) {
      // Lets LostConnectionCheck report the loss without testing again. Only if m_bCheckRequested
      // is set too does it test once more; if that succeeds, hr keeps the first failure.
      m_bLostReported = TRUE;
      if (!LostConnectionCheck(FALSE, TRUE)) hr = GetLastErrorCode();
    }
    SetLastAccessTime(start);
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("TestConnection, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - start), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  return hr;
}

HRESULT CoZEBTargIntf::ResetTarget(ULONG* state) {
  // If the wait for the master's reset is not granted, this core is not reset either and the
  // result is E_FAIL.
  const HRESULT hr = m_core.IsValid() && WaitOnCore(&CZEBCoreWrapper::WaitForMasterReset, kMasterResetWaitMs) != S_OK
                         ? E_FAIL
                         : ResetTarget();
  if (state) *state = static_cast<ULONG>(m_nRunState.load());
  return hr;
}

HRESULT CoZEBTargIntf::ResetTarget() {
  if (const HRESULT hr = OpenTargetBracket(); FAILED(hr)) return hr;
  HRESULT hr;
  try {
    const BOOL trace = m_diag.IsTraceLevel();
    if (trace) m_diag.Printf("ResetTarget()");
    const DWORD start = Ticks();
    m_bResetDone = FALSE;
    // Table states, statistics and stream counters are reset before the family is called, so they
    // are cleared even if the reset then fails.
    if (m_pBrpTable) m_pBrpTable->ResetStates();
    if (m_pSyncSigSetup) m_pSyncSigSetup->SetModified();
    if (m_pStatInfo) {
      // Held to the end of this block, so both statistics change under one lock.
      auto lock = m_pStatInfo->LockObject();
      m_pStatInfo->Collection().m_checkUserAppCount.SetVariable(0);
      m_pStatInfo->Collection().m_lastRunningTime.SetVariable(0);
    }
    if (m_pUserStreamHandler) m_pUserStreamHandler->ResetAllCounters();
    if (!m_pConnection) {
      m_diag.ResourceError(IDS_TI_RESET_FAILED, E_FAIL, nullptr, nullptr, 0);
      hr = LostConnectionCheck(TRUE, TRUE) ? E_NOTIMPL : GetLastErrorCode();
    } else {
      hr = m_pConnection->ResetTarget();
      // Done before the result is looked at, so stream addresses are dropped after a failed reset
      // as well.
      if (m_pUserStreamHandler) m_pUserStreamHandler->InvalidateAllAddresses();
      if (FAILED(hr)) {
        m_diag.ResourceError(IDS_TI_RESET_FAILED, E_FAIL, nullptr, nullptr, 0);
        // The forced test tells two failures apart: if the target still answers, hr keeps the
        // reset's own error; otherwise it becomes the error recorded for the loss.
        if (!LostConnectionCheck(TRUE, TRUE)) hr = GetLastErrorCode();
      } else {
        RunningAfterResetNotification();
      }
    }
    SetLastAccessTime(start);
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("ResetTarget, Result: 0x%08X, Time: %d, State: %s", static_cast<unsigned>(hr),
                    static_cast<int>(Ticks() - start), CurrentStateText().c_str());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  CloseTargetBracket();
  AfterOperationCheck();
  // Only S_OK counts; S_FALSE neither sets the flag nor raises the event. The bracket is closed by
  // now, so a handler can start commands of its own.
  if (hr == S_OK) {
    m_bResetDone = TRUE;
    try {
      FireTargIntfEvent(&_IZEBTargIntfEvents::OnTargetReset);
    } catch (...) {
    }
  }
  return hr;
}

// ---------------------------------------------------------------- ITargIntfAsyncHelper

HRESULT CoZEBTargIntf::NotifyConnected(LONG runState) {
  try {
    // Both states are stored before the event, so that handlers read the new ones. The family's
    // Connect is not called on this path.
    m_nConnectState = 1;
    m_nRunState = runState;
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnConnected);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoZEBTargIntf::NotifyDisconnected() {
  try {
    // Unlike in Disconnect, the states are already 0 when OnDisconnecting is raised, so a handler
    // finds no connection to use.
    m_nConnectState = 0;
    m_nRunState = 0;
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnDisconnecting);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoZEBTargIntf::NotifyStateChanged() {
  try {
    // Only raises the event; m_nRunState is not touched here.
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnTargetStateChanged);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoZEBTargIntf::NotifyHalted() {
  try {
    FireTargIntfEvent(&_IZEBTargIntfEvents::OnTargetHalted);
  } catch (...) {
  }
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfBase accessors

HRESULT CoZEBTargIntf::GetCoreInfo(IZEBCoreInfo** info) {
  if (!info) return E_POINTER;
  return HandOut(static_cast<IZEBCoreInfo*>(m_coreInfo), info, E_FAIL);
}

HRESULT CoZEBTargIntf::GetMcuInfo(IZEBMcuInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!m_coreInfo.IsValid()) return E_FAIL;
  try {
    m_coreInfo.GetMcuInfo(info);
  } catch (...) {
    return E_FAIL;
  }
  // A call that returns without an object counts as a failure too.
  return *info ? S_OK : E_FAIL;
}

// Hands out the address of the wrapper itself, without a copy or a reference count. The caller
// must not delete it or keep it beyond this object's life.
HRESULT CoZEBTargIntf::GetWorkspaceStorageWrapper(CZEBLegacyStorageWrapper** wrapper) {
  if (!wrapper) return E_POINTER;
  *wrapper = Workspace().IsValid() ? &Workspace() : nullptr;
  return *wrapper ? S_OK : E_FAIL;
}

HRESULT CoZEBTargIntf::GetWorkspaceOleStorage(IStorage** storage) {
  if (!storage) return E_FAIL;
  const HRESULT hr = HandOut(Workspace().IsValid() ? Workspace().GetInterface() : nullptr, storage, E_FAIL);
  return hr;
}

HRESULT CoZEBTargIntf::GetWorkspaceStorage(DIZEBStorage** storage) {
  return HandOut(Workspace().GetUnknown(), storage, E_FAIL);
}

// Without a profile the caller gets null and E_FAIL; CreateCommDev ignores the code and passes the
// null on.
HRESULT CoZEBTargIntf::GetTargetProfile(DIZEBStorage** storage) {
  return HandOut(m_targetProfile.GetUnknown(), storage, E_FAIL);
}

HRESULT CoZEBTargIntf::QueryDebugServer(IUnknown** server) {
  if (!DebugServer()) return E_FAIL;
  // A null pointer turns the call into a plain question whether there is a debug server.
  if (!server) return S_OK;
  return DebugServer()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(server));
}

HRESULT CoZEBTargIntf::GetDebugServer(IZEBDebugServer** server) {
  if (!DebugServer()) return E_FAIL;
  if (server) {
    *server = DebugServer();
    (*server)->AddRef();
  }
  return S_OK;
}

// The answer is S_OK even if nobody was told: the server may be absent, have no target for the
// notice, or have one that lacks the interface.
HRESULT CoZEBTargIntf::NotifyDebugServer() {
  IZEBDebugServer* server = DebugServer();
  if (!server) return S_OK;
  platform::ComPtr<IUnknown> target;
  platform::ComPtr<IZEBSetupChangeNotify> notify;
  if (SUCCEEDED(server->GetSetupChangeTarget(&target)) && target &&
      SUCCEEDED(target->QueryInterface(IID_PPV_ARGS(&notify))) && notify)
    notify->SetupChanged();
  return S_OK;
}

namespace {

// One side of the debug server's bracket: S_OK when its communication thread took the call.
HRESULT CallCommThread(IZEBDebugServer* server, HRESULT (IZEBCommThread::*side)()) {
  try {
    platform::ComPtr<IZEBCommThread> thread;
    if (!server || FAILED(server->QueryInterface(IID_PPV_ARGS(&thread))) || !thread) return S_FALSE;
    (thread.Get()->*side)();
    // What the called side returned is not looked at; S_OK says only that it was called and did
    // not throw.
    return S_OK;
  } catch (...) {
    return S_FALSE;
  }
}

}  // namespace

HRESULT CoZEBTargIntf::BeginDebugServerBracket() { return CallCommThread(DebugServer(), &IZEBCommThread::BeginBracket); }

HRESULT CoZEBTargIntf::EndDebugServerBracket() { return CallCommThread(DebugServer(), &IZEBCommThread::EndBracket); }

HRESULT CoZEBTargIntf::ResolveAddress(const char* text, ULONG* address) {
  if (!text || !address) return E_POINTER;
  DWORD value = 0;
  // A text that is not found gives S_FALSE and leaves the caller's value untouched.
  if (!m_addressCache.Lookup(text, &value)) return S_FALSE;
  *address = value;
  return S_OK;
}

BOOL CoZEBTargIntf::ResolveUserStreamSymbol(const char* text, DWORD* value) { return m_addressCache.Lookup(text, value); }

// Uses the same lookup as ResolveAddress; second gets 4 for each text found, independent of the
// symbol.
HRESULT CoZEBTargIntf::ResolveSymbolicValue(const char* text, ULONG* value, LONG* second) {
  if (!text || !value || !second) return E_POINTER;
  DWORD resolved = 0;
  if (!m_addressCache.Lookup(text, &resolved)) return S_FALSE;
  *value = resolved;
  *second = 4;
  return S_OK;
}

HRESULT CoZEBTargIntf::GetFixedValue(LONG* value) {
  if (!value) return E_POINTER;
  *value = 100;
  return S_OK;
}

// This lock is separate from the call lock. Each Lock needs one Unlock on the same thread.
HRESULT CoZEBTargIntf::Lock() {
  SecondLock().lock();
  return S_OK;
}

HRESULT CoZEBTargIntf::Unlock() {
  SecondLock().unlock();
  return S_OK;
}

HRESULT CoZEBTargIntf::SetTargetVersion(const char* text) {
  // Null empties the version. The text lasts until FamilyDisconnect clears it with the session.
  m_strTargetVersion = text ? text : "";
  return S_OK;
}

HRESULT CoZEBTargIntf::SetAuxText(const char* text) {
  m_strAuxText = text ? text : "";
  return S_OK;
}

HRESULT CoZEBTargIntf::GetRunState(LONG* state) {
  if (!state) return E_POINTER;
  *state = m_nRunState;
  return S_OK;
}

// Drops the halt reason: 0x0401 reads as 1, halted.
HRESULT CoZEBTargIntf::GetRunStateLow(LONG* state) {
  if (!state) return E_POINTER;
  *state = m_nRunState & 0xFF;
  return S_OK;
}

// The target manager's core object (target manager mode), as DIZEBCore.
HRESULT CoZEBTargIntf::GetCore(IDispatch** core) {
  if (!core) return E_POINTER;
  *core = nullptr;
  DIZEBCore* held = m_core.GetInterface();
  // Having no core bound is a normal case outside target manager mode, hence S_FALSE and not an
  // error.
  if (!held) return S_FALSE;
  held->AddRef();
  *core = held;
  return S_OK;
}

HRESULT CoZEBTargIntf::GetCoreInfoDisp(IDispatch** info) {
  if (!info || !m_coreInfo.IsValid()) return E_FAIL;
  IZEBCoreInfo* core = m_coreInfo;
  return core->QueryInterface(IID_DIZEBCoreInfo, reinterpret_cast<void**>(info));
}

HRESULT CoZEBTargIntf::GetMcuInfoDisp(IDispatch** info) {
  if (!info) return E_FAIL;
  platform::ComPtr<IZEBMcuInfo> mcu;
  // mcu gives up the reference from GetMcuInfo on return; the caller owns the one that
  // QueryInterface adds.
  if (FAILED(GetMcuInfo(&mcu)) || !mcu) return E_FAIL;
  return mcu->QueryInterface(IID_DIZEBMcuInfo, reinterpret_cast<void**>(info));
}

HRESULT CoZEBTargIntf::GetControllerInfo(IUnknown** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!m_coreInfo.IsValid()) return E_FAIL;
  try {
    m_coreInfo.GetControllerInfo(info);
  } catch (...) {
    return E_FAIL;
  }
  // Only an exception is a failure here. Unlike in GetMcuInfo the pointer is not checked, so
  // callers should test it themselves.
  return S_OK;
}

// -1 means that no device was pre-selected, as CreateCommDev reads it.
HRESULT CoZEBTargIntf::GetPreSelection(LONG* value) {
  if (!value) return E_POINTER;
  *value = m_nPreSelection;
  return S_OK;
}

HRESULT CoZEBTargIntf::GetReportPath(BSTR* path) {
  if (!path) return E_POINTER;
  *path = SysAllocString(platform::Bstr(m_strReportPath).Get());
  // A null string is an error only for a path that is not empty.
  if (!*path && !m_strReportPath.empty()) return E_UNEXPECTED;
  return S_OK;
}

// ---------------------------------------------------------------- time measurement and sync signals

template <class F>
HRESULT CoZEBTargIntf::MeasureCommand(F&& op) {
  // Each measurement call runs as a target command of its own and therefore fails without a
  // connection.
  if (FAILED(BeginTargetCommand())) return GetLastErrorCode();
  HRESULT hr = S_OK;
  try {
    // Without a measurement object the operation is skipped and the answer is S_OK, with the
    // caller's output left as it was.
    if (m_pTimeMeasurement) hr = op(*m_pTimeMeasurement.Get());
  } catch (...) {
    hr = Fail(E_UNEXPECTED);
  }
  EndTargetCommand();
  return hr;
}

HRESULT CoZEBTargIntf::IsSupported(ULONG* supported) {
  if (!supported) return Fail(E_POINTER);
  return MeasureCommand([&](CoTimeMeasurement& t) { return t.IsSupported(supported); });
}

HRESULT CoZEBTargIntf::GetFrequency(ULONG* frequency) {
  if (!frequency) return Fail(E_POINTER);
  return MeasureCommand([&](CoTimeMeasurement& t) { return t.GetFrequency(frequency); });
}

HRESULT CoZEBTargIntf::Enable(ULONG enable) {
  return MeasureCommand([&](CoTimeMeasurement& t) { return t.Enable(enable); });
}

HRESULT CoZEBTargIntf::GetTicks(BOOL clear, ULONG* ticks) {
  return MeasureCommand([&](CoTimeMeasurement& t) { return t.GetTicks(clear, ticks); });
}

HRESULT CoZEBTargIntf::SetTicks(ULONG ticks) {
  return MeasureCommand([&](CoTimeMeasurement& t) { return t.SetTicks(ticks); });
}

// Writes straight into the measurement object without opening a target command, so it also works
// while disconnected. With no such object it does nothing and answers S_OK.
HRESULT CoZEBTargIntf::CProgExecTime::SetTicks(ULONG value) {
  if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get()) {
    t->m_dwTicks = value;
    t->m_dwValid = 1;
  }
  return S_OK;
}

HRESULT CoZEBTargIntf::CProgExecTime::AddTicks(ULONG value) {
  if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get()) {
    // Adds to the stored count: SetTicks(100) followed by AddTicks(50) leaves 150. The sum is
    // unsigned and wraps on overflow.
    t->m_dwTicks += value;
    t->m_dwValid = 1;
  }
  return S_OK;
}

// The leading :: reaches the free function; inside the class the bare name would find this member
// instead. The setup pointer is passed on as it is, null included.
HRESULT CoZEBTargIntf::SetSyncSigSupported(ULONG supported) { return ::SetSyncSigSupported(m_pSyncSigSetup.Get(), supported); }
HRESULT CoZEBTargIntf::GetSyncSigMasks(ULONG* masks, BOOL clear) { return ::GetSyncSigMasks(m_pSyncSigSetup.Get(), masks, clear); }
HRESULT CoZEBTargIntf::IsSyncSigSetupAvailable() { return ::IsSyncSigSetupAvailable(*this, m_pSyncSigSetup.Get()); }
HRESULT CoZEBTargIntf::ShowSyncSigSetup(HWND parent, BOOL* changed) {
  // The title names the controller and the core.
  return ::ShowSyncSigSetup(*this, m_pSyncSigSetup.Get(),
                            platform::Format("%s.%s", m_strControllerName.c_str(), m_strCoreName.c_str()), parent,
                            changed);
}
