// The 16-bit target interface's run control: start, single step, break and the poll, the halt
// evaluation with the program-time measurement, the SIMIO user-stream channels, the software,
// hardware-code and data breakpoints (the hardware ones in the run copy of the PRAV
// configuration), the TTF trigger and the trigger dialog.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/base/comext/ZEBException.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"

namespace {

// Size of the stack buffer in both stream transfers. Longer data goes in several blocks, so 3000
// bytes travel as 1024, 1024 and 952.
constexpr DWORD kOstrelStreamBlock = 1024;
// Highest start address StartCore accepts, which is the end of a 24-bit address range.
constexpr ULONG kOstrelTopAddress = 0xFFFFFF;

// A number in C notation that takes the whole text.
BOOL OstrelNumberText(const std::string& text, ULONG* value) {
  if (text.empty()) return FALSE;
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix: "0x1C00" gives 7168, "010" gives 8 and "10" gives 10.
  const unsigned long number = std::strtoul(text.c_str(), &end, 0);
  // Any character left over makes the text a symbol name for the callers. The output is not
  // written in that case, so the caller's value survives.
  if (!end || *end != '\0') return FALSE;
  *value = static_cast<ULONG>(number);
  return TRUE;
}

// The SIMIO symbol of a channel: the setup's text as a format with one "%d" field.
std::string OstrelSimioSymbol(const std::string& text, ULONG channel) {
  // The setup text is expanded by hand and never reaches a printf function, so a stray percent
  // sign cannot make it read an argument that was not passed. For channel 2, "_sync%d" becomes
  // "_sync2", "%%" becomes one percent sign, and any other "%" is copied as it stands.
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
      result += std::to_string(channel);
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      result += '%';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

// The halt word of a port halt cause; 0 for a cause the table does not know.
LONG OstrelHaltWord(LONG cause) {
  // The result uses the same numbering as the reasons EvaluateHalt hands to SetRunState.
  // EvaluateHalt replaces a 0 with 0x0001 after logging it.
  switch (cause) {
    case 2:
      return 0x0501;
    case 3:
      return 0x0601;
    case 4:
      return 0x0701;
    case 7:
      return 0x0801;
    default:
      return 0;
  }
}

// Leaves the generic object's target access on every way out.
class COstrelTargetAccess {
 public:
  explicit COstrelTargetAccess(ITargIntfBase* base) : m_pBase(base) {
    // Only S_OK counts as entered. A null base or any other result leaves the guard false, and the
    // destructor then skips EndTargetAccess, which keeps the two calls paired.
    m_bEntered = base && base->BeginTargetAccess() == S_OK;
  }
  ~COstrelTargetAccess() {
    if (m_bEntered) m_pBase->EndTargetAccess();
  }
  // A copy would call EndTargetAccess a second time for one BeginTargetAccess.
  COstrelTargetAccess(const COstrelTargetAccess&) = delete;
  COstrelTargetAccess& operator=(const COstrelTargetAccess&) = delete;
  explicit operator bool() const { return m_bEntered; }

 private:
  // Plain pointer without a reference of its own; the base object has to outlive the guard.
  ITargIntfBase* m_pBase;
  BOOL m_bEntered = FALSE;
};

}  // namespace

// ---------------------------------------------------------------- ITargIntfUserApp

HRESULT CoOstrelV2TargIntf::Start(ULONG address, LONG userBreakpoints) {
  // A start on a running target changes nothing and reports success. StartCore has the same test
  // but answers kAlreadyRunning, which is what SingleStep callers get.
  if (IsRunningNow()) return S_OK;
  if (!ApplySetupChanges()) return LostConnection();
  const HRESULT hr = StartCore(address, userBreakpoints, FALSE);
  // StartCore can give up after some breakpoints are already in the target, so they are taken out
  // here. kBreakpointsNotSet is compared by name, so the cleanup does not depend on FAILED
  // recognising it.
  if ((FAILED(hr) || hr == kBreakpointsNotSet) && m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
  return hr;
}

// Runs the same preparation as Start, but the step flag makes StartCore skip setting the
// breakpoint table.
HRESULT CoOstrelV2TargIntf::SingleStep(ULONG address) {
  if (!ApplySetupChanges()) return LostConnection();
  const HRESULT hr = StartCore(address, 0, TRUE);
  if ((FAILED(hr) || hr == kBreakpointsNotSet) && m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
  return hr;
}

// Replaces the run copy with a fresh clone of the master configuration. Hardware breakpoints and
// the TTF trigger are added to the copy only, so the user's master settings stay free of them and
// each clone starts without the previous run's additions. When there is no master or cloning
// throws, the run copy ends up invalid.
void CoOstrelV2TargIntf::CloneRunCopy() {
  try {
    // A failure to let go of the target is swallowed so that the old copy is still released below.
    if (m_pravRun.IsValid()) m_pravRun.ReleaseTarget();
  } catch (...) {
  }
  m_pravRun.Release();
  if (!m_pravMaster.IsValid()) return;
  try {
    IDispatch* clone = m_pravMaster.Clone();
    m_pravRun.Attach(clone);
    // Drops the reference that came back from Clone; from here the copy lives on the one held by
    // the wrapper.
    if (clone) clone->Release();
  } catch (...) {
    m_pravRun.Release();
  }
}

// The order of the steps matters. The program counter is settled first and the run copy cloned
// next; the TTF trigger and the breakpoints then go into that copy, and only after that is its
// register image read and written to the target. Anything added to the copy later would miss this
// run. Returns S_OK when the target runs, and the result of EvaluateHalt when it has already
// stopped.
HRESULT CoOstrelV2TargIntf::StartCore(ULONG address, LONG userBreakpoints, BOOL step) {
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (IsRunningNow()) return kAlreadyRunning;
  // 0xFFFFFFFF means "continue from the current program counter". Any other address must be even
  // and at most 0xFFFFFF, so 0x1C01 and 0x1000000 are both refused, and it becomes the new program
  // counter.
  if (address == 0xFFFFFFFF) {
    if (m_pContext) m_pContext->GetProgramCounter(&address);
  } else {
    if ((address & 1) || address > kOstrelTopAddress) {
      m_diag.SetLastErrorCode(E_INVALIDARG);
      return E_INVALIDARG;
    }
    if (m_pContext) m_pContext->SetProgramCounter(address);
  }
  CloneRunCopy();

  // TTF: armed anew at every start.
  m_bTtfActive = FALSE;
  if (m_bTtfEnable) {
    ULONG ttf = 0;
    if (ResolveTtf(&ttf)) {
      m_bTtfActive = TRUE;
      // Only the low 15 mask bits ask for a trigger in the PRAV unit. With none of them set, TTF
      // stays active and just the spare words are written.
      if (m_dwTtfEventMask & 0x7FFF) {
        BOOL programmed = FALSE;
        try {
          BOOL changed = FALSE;
          programmed = m_pravRun.SetTtfTrigger(ttf, m_dwTtfEventMask & 0x7FFF, &changed);
        } catch (...) {
        }
        // A trigger that cannot be programmed turns TTF off for this run but does not stop the
        // start.
        if (!programmed) {
          m_bTtfActive = FALSE;
          if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "Failed to configure PRAV unit for TTF !\nTTF disabled !");
        }
      }
      // Spare word 1 carries the enable value and spare word 2 the resolved address.
      if (m_bTtfActive) {
        m_pPort->SetSpareWord(1, 1);
        m_pPort->SetSpareWord(2, ttf);
        if (m_diag.GetLevel() > 49)
          m_diag.LevelPrintf(2, "TTF enabled for address/symbol '%s'", m_strTtfAddress.c_str());
      }
    } else if (m_diag.GetLevel() > 9) {
      m_diag.LevelPrintf(1, "Invalid TTF address/symbol '%s' selected !\nTTF disabled !", m_strTtfAddress.c_str());
    }
  }

  // Must come before the register image is read, because SetHwCodeBreakpoint and SetDataBreakpoint
  // change only the run copy. A single step leaves the table out altogether.
  if (!step && (!m_pBrpTable || m_pBrpTable->SetAllBreakpoints(userBreakpoints) != S_OK)) return kBreakpointsNotSet;

  // The run copy's register image and its extra register pair.
  WORD image[16] = {};
  DWORD pair[2] = {0, 0};
  BOOL prepared = FALSE;
  try {
    // An invalid run copy or an exception in the wrapper ends as "not prepared", so the start is
    // refused instead of writing the zeroed image.
    prepared = m_pravRun.GetRegisterSet(image);
    if (prepared) m_pravRun.GetRegisterPair(&pair[0], &pair[1]);
  } catch (...) {
    prepared = FALSE;
  }
  if (!prepared || !Retry([&](DWORD) { return m_pPort->WriteTriggerRegisters(image, pair[0], pair[1]); }))
    return m_diag.ResourceError(IDS_OV2_PRAV_PREPARE, E_FAIL, nullptr, nullptr, 0);

  // A pending correction of extended sequences.
  if (m_pOstrelxBase && m_pOstrelxBase->IsSelectionUnset() != S_OK) {
    // Starting from -1 means a word that could not be read counts as nonzero, and the correction
    // is still requested.
    LONG word = -1;
    m_pOstrelxBase->GetSelectionWord(&word);
    if (word != 0 && !m_pPort->SetExtSeqCorrection(TRUE))
      return m_diag.ResourceError(IDS_OV2_EXT_SEQ_CORRECTION, E_FAIL, nullptr, nullptr, 0);
    // Reached only when the correction succeeded or was not needed. After a failure the selection
    // stays pending and the next start tries again.
    m_pOstrelxBase->ResetSelectionWord();
  }

  // Messages are allowed here, so an unusable SIMIO address is reported at the start, while the
  // poll in Check stays quiet about it.
  if (!SyncSimio(FALSE)) return E_FAIL;
  // The device access port measures no program time: a port that refuses only matters when a
  // measurement was asked for.
  if (m_pExecTime) {
    const BOOL measure = m_pExecTime->IsEnabled() == S_OK;
    if (!m_pPort->EnableTimeMeasurement(measure) && measure) return E_FAIL;
  }
  ApplySyncSignals();
  m_bBreakPending = FALSE;
  if (m_diag.GetLevel() > 49) m_diag.LevelPrintf(2, "StartUserApp from: 0x%06X", static_cast<unsigned>(address));

  LONG delay = 0;
  if (m_pBase) m_pBase->GetFixedValue(&delay);
  BOOL running = FALSE;
  if (!m_pPort->Run(address, static_cast<DWORD>(delay), step, &running)) return LostConnection();
  // A finished step, or a program that stopped at once, is evaluated here without waiting for
  // Check. The caller then normally sees S_FALSE, not S_OK.
  if (!running) return EvaluateHalt(step, FALSE);
  CheckJtagClock();
  if (m_pBase) m_pBase->SetRunState(2);
  return S_OK;
}

// Returns S_OK when the target is stopped, including when it was not running to begin with.
// S_FALSE means the halt did not succeed yet: the state stays "running" and the break is marked as
// pending.
HRESULT CoOstrelV2TargIntf::Break() {
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!IsRunningNow()) return S_OK;
  if (!ApplySetupChanges()) return LostConnection();
  // EvaluateHalt answers S_FALSE for an ordinary halt, which would read as "still pending" here,
  // so everything but E_FAIL is turned into S_OK.
  if (m_pPort->Halt()) return EvaluateHalt(FALSE, TRUE) == E_FAIL ? E_FAIL : S_OK;
  if (m_pBase) m_pBase->SetRunState(2);
  m_bBreakPending = TRUE;
  return S_FALSE;
}

// One poll of a running target: host data goes down, the run state is read, target data comes up,
// and a halt is evaluated. S_OK means nothing to report, S_FALSE a halt.
HRESULT CoOstrelV2TargIntf::Check() {
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!IsRunningNow() || IsBlockedWhileRunning()) return S_OK;
  if (!ApplySetupChanges()) return LostConnection();
  SyncSimio(TRUE);
  if (!TransferToTarget()) return E_FAIL;
  BOOL running = TRUE, lost = FALSE;
  // The first attempt passes 0 and every repeat passes 1, so the port can tell a repeated query
  // from a new one.
  if (!Retry([&](DWORD retry) { return m_pPort->QueryRunState(retry ? 1 : 0, &running, &lost); }))
    return LostConnection();
  // A lost connection is neither a halt nor an error. The poll reports S_OK and keeps trying, and
  // the flag limits the message to one until contact is back.
  if (lost) {
    if (!m_bRunStateUnknown) {
      m_bRunStateUnknown = TRUE;
      if (m_diag.GetLevel() > 9) m_diag.LevelResourcePrintf(nullptr, 1, IDS_OV2_RUN_STATE_UNKNOWN);
    }
    return S_OK;
  }
  if (m_bRunStateUnknown) {
    m_bRunStateUnknown = FALSE;
    if (m_diag.GetLevel() > 9) m_diag.LevelResourcePrintf(nullptr, 2, IDS_OV2_RECONNECTED);
  }
  // Output is collected before the halt is evaluated, so the stream already holds it when the halt
  // is announced.
  if (!TransferToHost()) return E_FAIL;
  if (!running) return EvaluateHalt(FALSE, FALSE);
  ReportPowerMode();
  return S_OK;
}

// Applies breakpoint changes while the program runs. Cloning first gives the hardware breakpoints
// a clean copy to go into, and the new register image is then written to the target. If the table
// does not report S_OK, the registers are left as they are.
HRESULT CoOstrelV2TargIntf::UpdateBreakpoints(LONG userBreakpoints) {
  if (!IsRunningNow()) return S_OK;
  if (!ApplySetupChanges()) return LostConnection();
  CloneRunCopy();
  if (!m_pBrpTable || m_pBrpTable->UpdateBreakpoints(userBreakpoints) != S_OK) return S_OK;
  WORD image[16] = {};
  DWORD pair[2] = {0, 0};
  BOOL ready = FALSE;
  try {
    ready = m_pravRun.GetRegisterSet(image);
    if (ready) m_pravRun.GetRegisterPair(&pair[0], &pair[1]);
  } catch (...) {
    ready = FALSE;
  }
  if (ready && m_pPort) m_pPort->WriteTriggerRegisters(image, pair[0], pair[1]);
  return S_OK;
}

// ---------------------------------------------------------------- the halt

LONG CoOstrelV2TargIntf::DataHitKind() const {
  // The first set bit wins in the order 0x100, 0x200, 0x400, 0x080, giving kinds 0 to 3. A status
  // of 0x280 therefore yields 1, and -1 means no data hit.
  if (!m_pPort) return -1;
  const WORD status = m_pPort->GetDebugStatus();
  if (status & 0x100) return 0;
  if (status & 0x200) return 1;
  if (status & 0x400) return 2;
  if (status & 0x080) return 3;
  return -1;
}

// Common end of every run. It collects remaining output, finds the reason, takes the breakpoints
// out, updates the time measurement and publishes the reason through SetRunState. S_FALSE is the
// normal result and tells the caller that the target has stopped.
HRESULT CoOstrelV2TargIntf::EvaluateHalt(BOOL stepped, BOOL userBreak) {
  m_bBreakPending = FALSE;
  ULONG pc = 0;
  if (m_pContext) m_pContext->GetProgramCounter(&pc);
  if (m_diag.GetLevel() > 49) m_diag.LevelPrintf(2, "UserAppHalted: 0x%06X", static_cast<unsigned>(pc));
  if (!TransferToHost()) return E_FAIL;

  LONG reason = 0x0001;
  SHORT trapFlags = 0;
  ULONG trap = 0;
  BOOL user = FALSE;
  // The causes are tested by priority: the user's break, a trap, a breakpoint of the table, a
  // finished step, and last the port's own halt cause. A step that lands on a trap is thus
  // reported as a trap, not as a step.
  if (userBreak) {
    reason = 0x0101;
  } else if (m_pOstrelxBase && m_pOstrelxBase->GetContextWord(&trapFlags) == S_OK && trapFlags != 0 &&
             m_pOstrelxBase->SetTrapFlags(static_cast<USHORT>(trapFlags), &trap) == S_OK && trap != 0) {
    reason = 0x0401;
    CSetup* setup = Setup();
    // Done only when the setup asks for traps to be handled.
    if (setup && setup->m_handleTraps.GetItemValue() && m_pContext) m_pContext->RestoreProgramCounter();
  } else if (m_pBrpTable && m_pBrpTable->GetHitBreakpoint(&user) == S_OK) {
    reason = user ? 0x0201 : 0x0301;
  } else if (stepped) {
    reason = 0x0001;
  } else if (m_pPort) {
    reason = OstrelHaltWord(m_pPort->GetHaltCause());
    if (reason == 0) {
      if (m_diag.GetLevel() >= 10) m_diag.LevelPrintf(1, "Unknown break cause !!!");
      reason = 0x0001;
    }
  }

  // Has to follow GetHitBreakpoint above, which needs the table still in place to tell which
  // breakpoint was hit.
  if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
  CheckJtagClock();
  BOOL clockChanged = FALSE;
  ReadClock(&clockChanged);

  CInfo* info = Info();
  if (m_pExecTime && m_pExecTime->IsEnabled() == S_OK && info && m_pPort) {
    // Ticks counted across a clock change have no single rate, so the result is marked invalid and
    // the new rate is stored for later runs. The rate is the clock divided by the timer divider:
    // 16000000 with a divider of 16 gives 1000000.
    if (clockChanged) {
      if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "Clock setup changed: Time measurement result is invalid !");
      m_pExecTime->SetValid(0);
      const DWORD rate = Setup() ? info->m_intClock.GetItemValue() / Setup()->GetPtmTimerDivider() : 0;
      m_pExecTime->SetFrequency(rate);
      m_pExecTime->SetRangeTicks(0xFFFFFFFF);
      info->m_ptmLastTicks.SetItemValue(0);
    } else {
      DWORD ticks = 0;
      if (m_pPort->ReadTimeMeasurement(0, &ticks)) {
        if (m_diag.GetLevel() > 74) {
          ULONG rate = 0;
          m_pExecTime->GetFrequency(&rate);
          // With a rate of 1000000, 5000 ticks print as 5 ms. A rate of 0 prints 0.0 and avoids
          // the division.
          m_diag.LevelPrintf(2, "Time measurement: %d ticks, %f ms", static_cast<int>(ticks),
                             rate ? static_cast<double>(ticks) / rate * 1000.0 : 0.0);
        }
        m_pExecTime->AddTicks(ticks);
        info->m_ptmLastTicks.SetItemValue(ticks);
      } else {
        // If the ticks cannot be read, the measurement is marked invalid and no partial value is
        // added.
        m_pExecTime->SetValid(0);
        info->m_ptmLastTicks.SetItemValue(0);
      }
    }
  }
  UpdateRegisterBankFlag();
  if (m_pBase) m_pBase->SetRunState(reason);
  return S_FALSE;
}

// ---------------------------------------------------------------- SIMIO and the user streams

BOOL CoOstrelV2TargIntf::SyncSimio(BOOL suppressMessages) {
  CInfo* info = Info();
  CSetup* setup = Setup();
  if (!info || !setup || !m_pPort) return FALSE;
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG i = 0; i < channels; ++i) {
    // The port takes settings for channels 0 to 3 only. Each is reset to -1 first, so a closed
    // channel or one without a usable address does not keep its former setting.
    if (i < 4) m_pPort->SetChannelSetting(static_cast<int>(i), -1);
    if (!m_pUserStream || m_pUserStream->IsChannelOpen(i) != S_OK) continue;
    // An address is resolved only while the stream has no valid one. Later polls reuse it and skip
    // the symbol lookup.
    if (m_pUserStream->IsAddressValid(i) != S_OK) {
      const std::string text = setup->m_simioAddr.GetItemValue();
      ULONG address = 0;
      // A plain number is tried first; any other text is expanded into a symbol name for this
      // channel.
      BOOL resolved = OstrelNumberText(text, &address);
      if (!resolved && m_pBase) {
        const std::string symbol = OstrelSimioSymbol(text, i);
        resolved = !symbol.empty() && m_pBase->ResolveAddress(symbol.c_str(), &address) == S_OK;
      }
      if (resolved)
        m_pUserStream->SetAddress(i, address);
      else if (!suppressMessages && m_diag.GetLevel() > 9)
        m_diag.LevelPrintf(1, "Invalid SIMIO synchronization address/symbol '%s' selected !\nSIMIO disabled !",
                           text.c_str());
    }
    ULONG address = 0;
    if (i < 4 && m_pUserStream->GetAddress(i, &address) == S_OK)
      m_pPort->SetChannelSetting(static_cast<int>(i), static_cast<LONG>(address));
  }
  return TransferToTarget();
}

// Moves target output into the user streams until each open channel is empty or its stream is
// full. Missing objects count as "nothing to do" and return TRUE; FALSE means a port or stream
// failure.
BOOL CoOstrelV2TargIntf::TransferToHost() {
  CInfo* info = Info();
  if (!info || !m_pUserStream || !m_pPort) return TRUE;
  BYTE buffer[kOstrelStreamBlock];
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    for (;;) {
      // Never more than the stream can take: bytes read from the target's ring are gone there.
      ULONG space = 0;
      if (m_pUserStream->GetTargetDataSpace(channel, &space) != S_OK || space == 0) break;
      const DWORD wanted = space < kOstrelStreamBlock ? space : kOstrelStreamBlock;
      DWORD read = 0;
      if (!m_pPort->ReadUserStream(channel, wanted, buffer, &read)) return FALSE;
      if (read == 0) break;
      ULONG taken = 0;
      // The stream had announced room for these bytes and the target no longer has them, so a
      // short take is data loss and is treated as an internal error.
      if (m_pUserStream->PutTargetData(channel, read, buffer, &taken) != S_OK || taken < read) {
        m_diag.InternalError(kStreamTookLess, nullptr);
        return FALSE;
      }
    }
  }
  return TRUE;
}

// Moves waiting host input to the target, channel by channel. With 1500 bytes waiting, blocks of
// 1024 and 476 are sent.
BOOL CoOstrelV2TargIntf::TransferToTarget() {
  CInfo* info = Info();
  if (!info || !m_pUserStream || !m_pPort) return TRUE;
  BYTE buffer[kOstrelStreamBlock];
  const ULONG channels = info->m_numOfSimioChannels.GetItemValue();
  for (ULONG channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    for (;;) {
      ULONG pending = 0;
      if (m_pUserStream->GetHostDataCount(channel, &pending) != S_OK || pending == 0) break;
      const ULONG count = pending < kOstrelStreamBlock ? pending : kOstrelStreamBlock;
      ULONG given = 0;
      if (m_pUserStream->GetHostData(channel, count, buffer, &given) != S_OK || given < count) {
        m_diag.InternalError(kStreamGaveLess, nullptr);
        return FALSE;
      }
      DWORD written = 0;
      if (!m_pPort->WriteUserStream(channel, count, buffer, &written)) return FALSE;
      if (written < count) {
        // The target's buffer is full. If 300 of 476 bytes went through, the other 176 go back to
        // the stream and the channel waits for the next transfer.
        m_pUserStream->ReturnHostData(channel, count - written);
        break;
      }
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- breakpoints

HRESULT CoOstrelV2TargIntf::SetSwBreakpoint(ULONG address, ULONG, ULONG* saved) {
  // Instructions of the 16-bit target start at even addresses.
  if (address & 1) {
    if (m_diag.GetLevel() > 9)
      m_diag.LevelPrintf(0, "Can't set code breakpoint at odd address (0x%06X) !", static_cast<unsigned>(address));
    return E_FAIL;
  }
  if (!m_pPort) return E_FAIL;
  // The port leaves the saved word alone when the break instruction is there already (another
  // breakpoint at the address, or the program's own): that setting is not this caller's, and
  // taking it back with a made-up word would overwrite the program. The caller hears "not set"
  // and goes its other way (a hardware breakpoint).
  constexpr DWORD kNoWord = 0xFFFFFFFF;
  DWORD instruction = kNoWord, status = 0;
  if (!Retry([&](DWORD) { return m_pPort->SetSwBreakpoint(address, &instruction, &status); })) return E_FAIL;
  // The untouched marker is checked as well as the status, so a saved word is handed out only if
  // the port really delivered one.
  if (status != 1 || instruction == kNoWord) return S_FALSE;
  if (saved) *saved = instruction;
  return S_OK;
}

// The saved word must be the one SetSwBreakpoint returned for this address, since it is what the
// port is given to put back. S_FALSE means the port answered but did not report success.
HRESULT CoOstrelV2TargIntf::ClearSwBreakpoint(ULONG address, ULONG, ULONG saved) {
  if (!m_pPort) return E_FAIL;
  DWORD status = 0;
  if (!Retry([&](DWORD) { return m_pPort->ClearSwBreakpoint(address, saved, &status); })) return E_FAIL;
  return status == 1 ? S_OK : S_FALSE;
}

// Changes the run copy only. The breakpoint reaches the target when StartCore or UpdateBreakpoints
// writes the register image.
HRESULT CoOstrelV2TargIntf::SetHwCodeBreakpoint(ULONG address, ULONG, ULONG* handle) {
  if (address & 1) {
    if (m_diag.GetLevel() > 9)
      m_diag.LevelPrintf(0, "Can't set code breakpoint at odd address (0x%06X) !", static_cast<unsigned>(address));
    return E_FAIL;
  }
  try {
    if (!m_pravRun.SetCodeBreakpoint(address)) return E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
  // Code breakpoints get no slot number, which is why IsHwBreakpointHit ignores its argument.
  if (handle) *handle = 0;
  return S_OK;
}

// Looks only at halt cause 2, the one OstrelHaltWord maps to 0x0501. It cannot tell several
// hardware breakpoints apart.
HRESULT CoOstrelV2TargIntf::IsHwBreakpointHit(ULONG) {
  return m_pPort && m_pPort->GetHaltCause() == 2 ? S_OK : S_FALSE;
}

HRESULT CoOstrelV2TargIntf::SetDataBreakpoint(ULONG start, ULONG end, ULONG, ULONG, ULONG type, ULONG* handle) {
  if (start & 1) {
    if (m_diag.GetLevel() > 9)
      m_diag.LevelPrintf(0, "Can't set data breakpoint with odd start address (0x%06X) !",
                         static_cast<unsigned>(start));
    return E_FAIL;
  }
  // The end address is inclusive: 0x1C00 to 0x1C03 is 4 bytes and accepted, 0x1C00 to 0x1C02 is 3
  // bytes and refused.
  const LONG bytes = static_cast<LONG>(end - start + 1);
  if (bytes & 1) {
    if (m_diag.GetLevel() > 9)
      m_diag.LevelPrintf(0, "Can't set data breakpoint with odd range size (%d bytes) !", static_cast<int>(bytes));
    return E_FAIL;
  }
  try {
    // Only the low two bits of the type are passed on. The slot the run copy assigned becomes the
    // caller's handle.
    const DWORD slot = m_pravRun.SetDataBreakpoint(start, end, type & 3);
    if (handle) *handle = slot;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::IsDataBreakpointHit(ULONG kind) {
  const LONG hit = DataHitKind();
  // The test for a nonnegative hit keeps a kind of 0xFFFFFFFF, which casts to -1, from matching
  // "no hit". A miss is E_FAIL here, unlike the S_FALSE of IsHwBreakpointHit.
  return hit >= 0 && static_cast<LONG>(kind) == hit ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- TTF

BOOL CoOstrelV2TargIntf::ResolveTtf(ULONG* address) {
  // The number form wins, so a symbol whose name reads as a number cannot be reached.
  if (OstrelNumberText(m_strTtfAddress, address)) return TRUE;
  return !m_strTtfAddress.empty() && m_pBase && m_pBase->ResolveAddress(m_strTtfAddress.c_str(), address) == S_OK;
}

// Stores the request only. StartCore reads it, so a change made during a run takes effect at the
// next start.
HRESULT CoOstrelV2TargIntf::SetTtfRequested(LONG on) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  m_bTtfEnable = on;
  return S_OK;
}

// Reports what the last start achieved, not what was requested: it is FALSE if the address did not
// resolve or the trigger could not be programmed.
HRESULT CoOstrelV2TargIntf::GetTtfActive(LONG* on) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  if (!on) return E_POINTER;
  *on = m_bTtfActive;
  return S_OK;
}

// The text is stored unchecked, and a null pointer clears it. An address that does not resolve
// shows up at the next start or through ResolveTtfAddress.
HRESULT CoOstrelV2TargIntf::SetTtfAddress(const char* text) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  m_strTtfAddress = text ? text : "";
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetTtfAddress(BSTR* text) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  if (!text) return E_POINTER;
  *text = platform::Bstr(m_strTtfAddress).Detach();
  return *text ? S_OK : E_OUTOFMEMORY;
}

// Lets a caller test the stored text with the same lookup StartCore uses, without arming anything.
HRESULT CoOstrelV2TargIntf::ResolveTtfAddress(ULONG* address) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  if (!address) return E_POINTER;
  return ResolveTtf(address) ? S_OK : E_FAIL;
}

// All bits are kept and returned by GetTtfFlags, although StartCore uses only the low 15.
HRESULT CoOstrelV2TargIntf::SetTtfFlags(ULONG mask) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  m_dwTtfEventMask = mask;
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetTtfFlags(ULONG* mask) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  if (!mask) return E_POINTER;
  *mask = m_dwTtfEventMask;
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetTtfStatus(ULONG* capabilities) {
  COstrelTargetAccess access(m_pBase.Get());
  if (!access) return E_FAIL;
  if (!capabilities) return E_POINTER;
  *capabilities = m_dwTtfCaps;
  return S_OK;
}

// ---------------------------------------------------------------- the trigger dialog

HRESULT CoOstrelV2TargIntf::ShowTriggerDialog(HWND parent, LONG* changed) {
  // Set early so that every failing or cancelled path leaves the caller with "not changed".
  if (changed) *changed = FALSE;
  COstrelV2PravCfgWrapper master;
  {
    // Target access covers only the attach and is left before the dialog opens. Holding it would
    // block other users of the target for as long as the dialog stays on screen.
    COstrelTargetAccess access(m_pBase.Get());
    if (!access) return E_FAIL;
    try {
      if (!m_pravMaster.IsValid() || !master.Attach(m_pravMaster.GetDispatch())) return E_FAIL;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  HRESULT hr = S_FALSE;
  try {
    BOOL confirmed = FALSE;
    master.ShowDialog(parent, &confirmed);
    hr = confirmed ? S_OK : S_FALSE;
  } catch (...) {
    return E_UNEXPECTED;
  }
  if (hr == S_OK) {
    COstrelTargetAccess access(m_pBase.Get());
    try {
      platform::ComPtr<DIZEBStorage> workspace;
      if (m_pBase && m_pBase->GetWorkspaceStorage(&workspace) == S_OK && workspace) master.Save(workspace.Get());
      // A running target needs the new settings at once. A stopped one gets them at the next
      // start, when StartCore clones the master.
      if (IsRunningNow()) master.Apply();
    } catch (...) {
      hr = E_UNEXPECTED;
    }
  }
  // A confirmed dialog whose saving or applying threw has become E_UNEXPECTED by now and is not
  // reported as a change.
  if (changed && hr == S_OK) *changed = TRUE;
  return hr;
}
