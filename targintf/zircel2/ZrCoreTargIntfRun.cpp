// The second-generation core target interface: run control (start, single step, break and the
// poll), the halt, the slave cores that sit inactive after a reset, the security core's run
// control, the breakpoint interfaces, the trigger update of a running core and the trigger dialog.
#include <cstdio>

#include "platform/core/Time.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

// The trigger switch words (bus-master block page).
constexpr DWORD kZrRunArm[3] = {0xF0000420, 0xF0000424, 0xF0000428};
// Several users share this word: bits 0 to 2 belong to the cores by block index (ZrRunGroupBit)
// and 0x80000000 to the HSM run control. Writes to it therefore carry a mask, so that one user's
// change leaves the others' bits alone.
constexpr DWORD kZrRunGroup = 0xF0000494;
constexpr DWORD kZrRunStart = 0xF000049C;
constexpr DWORD kZrHsmRunCtrl = 0xF0000438;
constexpr DWORD kZrTtfRouting = 0xF0000460;
constexpr DWORD kZrTtfOutput = 0xF00004C0;

// Gives the core's bit in kZrRunGroup: 1, 2 or 4 for the indexes 0, 1 and 2. A higher index yields
// 0, and with 0 as both value and mask a masked write selects no bit.
DWORD ZrRunGroupBit(ULONG index) { return index == 0 ? 1 : index == 1 ? 2 : index == 2 ? 4 : 0; }

}  // namespace

BOOL CoZrCoreTargIntf::IsMasterCore() {
  CInfo* info = Info();
  return info && info->m_isMaster.GetItemValue();
}

// An invalid trigger configuration and an exception both come back as 0, so a caller can't tell
// them from a core without code triggers.
DWORD CoZrCoreTargIntf::GetNumCodeTriggers() {
  try {
    return m_prav.IsValid() ? m_prav.GetNumCodeTriggers() : 0;
  } catch (...) {
    return 0;
  }
}

// ---------------------------------------------------------------- start and single step

BOOL CoZrCoreTargIntf::IsRestartWhileRunning() {
  try {
    // True for a master whose restart flag is set, whose base can deliver a core object and which
    // has no break pending. The core object is fetched just for this test and released on return.
    if (!IsMasterCore() || !m_bRestart || !m_pBase) return FALSE;
    platform::ComPtr<IDispatch> core;
    return m_pBase->GetCore(&core) == S_OK && !m_bBreakPending;
  } catch (...) {
    return FALSE;
  }
}

// Returns S_OK when the core runs afterwards, S_FALSE when it was started but has already halted
// again, and an error code otherwise. The address 0xFFFFFFFF stands for "go on at the current
// program counter".
HRESULT CoZrCoreTargIntf::Start(ULONG address, LONG userBreakpoints) {
  if (!m_pBase || !Setup() || !Info()) return E_FAIL;
  CSetup& setup = *Setup();
  const BOOL master = IsMasterCore();
  if (m_pBase->IsRunning() == S_OK) {
    if (m_diag.IsLogLevel(100) && !IsFirstGeneration()) m_diag.LevelPrintf(2, "StartUserApp ignored");
    // A slave can already be running when its start is requested, so StartCore is not reached for
    // it. Its breakpoints have to go in through the update for running cores instead.
    if (!master && m_pBase->IsRunning() == S_OK) UpdateBreakpoints(1);
    return S_OK;
  }
  if (setup.m_useRestartWhileRunningHandling.GetItemValue() && master) {
    if (IsRestartWhileRunning()) {
      // Once: the start that follows the halted reset.
      m_bRestart = FALSE;
      if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "StartUserApp ignored due to restart-while-running state");
      return S_OK;
    }
    // Dropped here too when the restart test fails, so that the flag can't swallow a later start.
    m_bRestart = FALSE;
  }
  if (!ApplySetupChanges()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  // This has to come before the alignment test, because 0xFFFFFFFF is itself odd. Without a
  // context the placeholder stays in place and the start ends with E_INVALIDARG.
  if (address == 0xFFFFFFFF && m_pContext) m_pContext->GetProgramCounter(&address);
  if (address & 1) {
    m_diag.SetLastErrorCode(E_INVALIDARG);
    return E_INVALIDARG;
  }
  try {
    if (!StartCore(address, userBreakpoints, FALSE)) {
      // The error code is picked up before the clean-up, so that nothing reported there can
      // replace it. StartCore may have failed after the breakpoints were set, hence their removal;
      // CheckTrap switches the exception handling off again.
      const HRESULT hr = m_diag.GetLastErrorCode();
      CheckBreakpointHit(TRUE);
      CheckTrap();
      m_pBase->RequestConnectionCheck();
      return hr;
    }
    // StartCore's TRUE only says that the start went through; m_bStarted says whether the core was
    // still running. If not, the halt is handled right here, as no later poll would see a running
    // core.
    if (m_bStarted) {
      m_pBase->SetRunState(2);
      return S_OK;
    }
    OnCoreHalted(FALSE);
    return S_FALSE;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// Follows the same path as Start, with three differences: a running core is reported as
// kAlreadyRunning, the restart-while-running state is not looked at, and StartCore receives no
// user breakpoints flag and reserves a trigger unit for the step.
HRESULT CoZrCoreTargIntf::SingleStep(ULONG address) {
  if (!m_pBase || !Setup() || !Info()) return E_FAIL;
  if (m_pBase->IsRunning() == S_OK) return kAlreadyRunning;
  if (!ApplySetupChanges()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (address == 0xFFFFFFFF && m_pContext) m_pContext->GetProgramCounter(&address);
  if (address & 1) {
    m_diag.SetLastErrorCode(E_INVALIDARG);
    return E_INVALIDARG;
  }
  try {
    if (!StartCore(address, 0, TRUE)) {
      const HRESULT hr = m_diag.GetLastErrorCode();
      CheckBreakpointHit(FALSE);
      CheckTrap();
      m_pBase->RequestConnectionCheck();
      return hr;
    }
    if (m_bStarted) {
      m_pBase->SetRunState(2);
      return S_OK;
    }
    // The first generation's step halts on its step trigger: 257, not a user trigger event.
    OnCoreHalted(IsFirstGeneration());
    return S_FALSE;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// Prepares the target and releases the core. The order matters: the trigger configuration is
// prepared, then filled by TTF and breakpoints, then downloaded; only after that is a free unit
// sought for a step, and Go comes near the end. FALSE leaves the reason in the last error code,
// and m_bStarted stays FALSE.
BOOL CoZrCoreTargIntf::StartCore(DWORD address, LONG userBreakpoints, BOOL singleStep) {
  m_bStarted = FALSE;
  try {
    CSetup& setup = *Setup();
    CInfo& info = *Info();
    const BOOL master = info.m_isMaster.GetItemValue();
    DWORD eventMask = 0;
    if (!m_pPort) return m_diag.ResourceError(IDS_ZRC_START_FAILED, E_FAIL, nullptr, nullptr, 0), FALSE;
    // A slave of a fake dual core skips the whole preparation, so its eventMask stays 0 when it
    // reaches Go.
    if (master || !info.m_isFakeDualCore.GetItemValue()) {
      if (!m_exception.Activate(TRUE))
        return m_diag.ResourceError(IDS_ZRC_EXCEPTION_ACTIVATE, E_FAIL, nullptr, nullptr, 0), FALSE;
      if (!m_prav.IsValid() || !m_prav.PrepareTriggerSetup())
        return m_diag.ResourceError(IDS_ZRC_TRIGGER_PREPARE, E_FAIL, nullptr, nullptr, 0), FALSE;
      // TTF: armed anew at every start.
      m_pPort->SetTtf(FALSE, 0);
      m_bTtfActive = FALSE;
      // Trouble with TTF never stops the start. An address that can't be resolved or a refused
      // trigger only switches TTF off and leaves a message.
      if (m_bTtfRequested) {
        ULONG ttf = 0;
        if (!GetAddress(m_strTtfAddress.c_str(), &ttf)) {
          if (m_diag.GetLevel() > 9)
            m_diag.LevelPrintf(1, "Invalid TTF address/symbol '%s' selected !\nTTF disabled !", m_strTtfAddress.c_str());
        } else {
          m_bTtfActive = TRUE;
          // Only the low 15 flag bits choose triggers. Flags of 0x8003 give the mask 3 and request
          // a trigger, while 0x8000 gives 0: no trigger is set, yet TTF remains active.
          if (const DWORD mask = m_dwTtfFlags & 0x7FFF) {
            BOOL set = FALSE;
            try {
              set = m_prav.SetTtfTrigger(ttf, mask) != 0;
            } catch (...) {
            }
            // An exception from the trigger configuration leaves set at FALSE and so counts as a
            // refusal.
            if (!set) {
              m_bTtfActive = FALSE;
              Trace(9, 1, "Failed to configure PRAV unit for TTF !\nTTF disabled !");
            }
          }
          if (m_bTtfActive) {
            m_pPort->SetTtf(TRUE, ttf);
            if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "TTF enabled for address/symbol '%s'", m_strTtfAddress.c_str());
            // The masks confine both writes to a single nibble. OnCoreHalted clears the same two
            // nibbles while m_bTtfActive is set, so masks changed here must be changed there as
            // well.
            PortWrite(1, 3, kZrTtfRouting, 6, 0xF);
            PortWrite(1, 3, kZrTtfOutput, 0x06000000, 0x0F000000);
          }
        }
      }
      // The breakpoints go in before the event mask and the trigger image are read below, since
      // hardware breakpoints are entered in the same trigger configuration.
      if (m_pBrpTable && m_pBrpTable->SetAllBreakpoints(userBreakpoints) != S_OK) {
        m_diag.SetLastErrorCode(kBreakpointsNotSet);
        return FALSE;
      }
      // Read once TTF and breakpoints have taken their triggers. The mask is used three times: as
      // usage information, for the first generation's download, and as an argument of Go.
      eventMask = m_prav.GetActiveEventMask();
      info.m_prsUsage.SetItemValue(eventMask);
      // The flag starts with the configuration's answer, so a zero here ends the start with the
      // download error. Only the first generation and generation 6 download an image; another
      // generation keeps the answer as it is.
      BOOL written = m_prav.IsTriggerImagePending() != 0;
      if (written && IsFirstGeneration()) {
        written = DownloadFirstGenTriggers(eventMask);
      } else if (written && info.GetCoreGeneration() == 6) {
        DWORD image[CZircelPort::kTriggerWords] = {};
        m_prav.GetTriggerImage2(image);
        written = PortSetTriggers(image);
      }
      if (!written) return m_diag.ResourceError(IDS_ZRC_TRIGGER_DOWNLOAD, E_FAIL, nullptr, nullptr, 0), FALSE;
      if (IsFirstGeneration() && info.m_allowSuspendPvxWhileHalted.GetItemValue() && !UpdatePvxSuspend())
        Trace(9, 1, "Failed to update PVX suspend configuration !");
      // The stream addresses must be known to the port, and waiting host data moved, before the
      // core runs. Messages are on here, while the poll in Check repeats the same set-up silently.
      if (!SetupSimioSync(TRUE))
        return m_diag.ResourceError(IDS_ZRC_SIMIO_TRANSFER, E_FAIL, nullptr, nullptr, 0), FALSE;
      // The measurement is prepared before Go and completed in OnCoreHalted, which asks
      // m_pExecTime again whether it is enabled. The first generation additionally takes an STM
      // sample here.
      const BOOL measuring = m_pExecTime && m_pExecTime->IsEnabled() == S_OK;
      m_pPort->SetTimeMeasurement(measuring);
      if (measuring) m_pPort->SetTimerWord(m_dwTimerWord);
      if (measuring && IsFirstGeneration()) SampleStm(FALSE);
      // A failed suspend update is fatal for the first generation. Later generations attempt it on
      // the master only and merely trace a failure.
      if (IsFirstGeneration()) {
        if (!UpdateSuspendHandling())
          return m_diag.ResourceError(IDS_ZRC_CLC_REGISTERS, E_FAIL, nullptr, nullptr, 0), FALSE;
      } else if (master && !UpdateSuspendHandling()) {
        Trace(9, 1, "Failed to update suspend settings !");
      }
    }

    int stepTrigger = -1;
    if (singleStep) {
      // Looked for after breakpoints and TTF have been entered, so that the step takes a unit they
      // left free. A plain start keeps -1, meaning no unit.
      stepTrigger = FindFreeTriggerUnit();
      if (stepTrigger < 0) return m_diag.ResourceError(IDS_ZRC_NO_TRIGGER_FOR_STEP, E_FAIL, nullptr, nullptr, 0), FALSE;
    }
    const ULONG index = info.m_bsCoreIdx.GetItemValue();
    BOOL throughSwitch = FALSE;
    // The first generation has no trigger switch, no slave cores and no security core.
    if (index == 0 && !IsFirstGeneration()) {
      // Core index 0 is started through the trigger switch: it is armed here, and the write to
      // kZrRunStart after Go fires it. With a synchronous start pending that last write is left
      // out.
      PortWrite(1, 3, kZrRunArm[0], 0x100, 0x100);
      PortWrite(1, 3, kZrRunGroup, 1, 1);
      throughSwitch = TRUE;
    }
    if (master && !IsFirstGeneration()) {
      if (setup.m_suspendSlaveCores.GetItemValue()) {
        m_bTriggerSwitchUsed = TRUE;
        // The mask 6 is 2 | 4, the group bits of the block indexes 1 and 2. The bits are cleared
        // again only if m_bSlaveCoresSuspended shows that an earlier start set them, so the group
        // word is otherwise left untouched.
        PortWrite(1, 3, kZrRunGroup, 6, 6);
        m_bSlaveCoresSuspended = TRUE;
      } else if (m_bSlaveCoresSuspended) {
        m_bTriggerSwitchUsed = FALSE;
        m_bSlaveCoresSuspended = FALSE;
        PortWrite(1, 3, kZrRunGroup, 0, 6);
      }
    }
    // StartMonExt sets this flag. It is dropped before the context is written back, so one monitor
    // run leads to one restore, and this must happen before Go lets the user program continue.
    if (m_bMonitorRan) {
      m_bMonitorRan = FALSE;
      RestoreMonitorContext();
    }
    if (!IsFirstGeneration()) {
      // A failed HSM start is only logged and the user start goes on. While a synchronous start is
      // pending, the HSM is not entered into the run group here.
      if (!AutostartHsm() && m_diag.IsLogLevel(50)) m_diag.LevelPrintf(1, "Autostart of activated HSM failed !");
      if (!m_bSyncGoPending) SetHsmRunControl(TRUE, TRUE, FALSE);
    }
    // A break still pending from the previous run has no meaning for the new one. If it stayed
    // set, IsRestartWhileRunning would keep answering FALSE.
    m_bBreakPending = FALSE;
    if (m_diag.IsLogLevel(50))
      m_diag.LevelPrintf(2, singleStep ? "Single-step user application at 0x%08X" : "Start user application at 0x%08X",
                         static_cast<unsigned>(address));
    // The base's fixed wait applies only when Go itself releases the core. It is forced to 0 when
    // the release comes from the trigger switch or from a pending synchronous start.
    LONG wait = 0;
    if (m_pBase) m_pBase->GetFixedValue(&wait);
    if (m_bSyncGoPending || throughSwitch) wait = 0;
    BOOL running = FALSE;
    if (!m_pPort->Go(address, static_cast<DWORD>(wait), singleStep, stepTrigger, eventMask, singleStep, &running))
      return m_diag.ResourceError(IDS_ZRC_START_FAILED, E_FAIL, nullptr, nullptr, 0), FALSE;
    // Must follow Go: the switch may fire only once the port has set the core up with its address
    // and triggers.
    if (throughSwitch && !m_bSyncGoPending) PortWrite(1, 3, kZrRunStart, 2, 2);
    m_bStarted = running;
    return TRUE;
  } catch (...) {
    m_diag.InternalError(0x0010000D, nullptr);
    return FALSE;
  }
}

// ---------------------------------------------------------------- break and poll

HRESULT CoZrCoreTargIntf::Break() {
  if (!m_pBase || !Setup() || !Info()) return E_FAIL;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  // Break answers S_OK when the core is halted or was not running, and 1 when the request was
  // ignored or is still pending. After a 1 the base keeps the run state 2, so that Check goes on
  // polling.
  if (m_pBase->IsRunning() != S_OK) {
    Trace(99, 2, "BreakUserApp ignored");
    return S_OK;
  }
  if (info.m_inactiveAfterReset.GetItemValue()) {
    // The flag may be stale, so it is read anew from the target. A core that has left the inactive
    // state in the meantime gets its break after all.
    RefreshInactiveAfterReset();
    if (info.m_inactiveAfterReset.GetItemValue()) {
      if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Break ignored");
      m_pBase->SetRunState(2);
      return 1;
    }
  }
  if (info.m_coldStartMode.GetItemValue()) {
    if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Cold start mode: Break ignored");
    m_pBase->SetRunState(2);
    return 1;
  }
  if (!ApplySetupChanges()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (info.m_isMaster.GetItemValue() && !IsFirstGeneration() && !UpdateSuspendHandling())
    Trace(9, 1, "Failed to update suspend settings !");
  try {
    // The value -1 lets the port break without a trigger unit. It is also the fallback when the
    // option asks for a unit and none is free.
    int unit = -1;
    if (setup.m_useTriggerToBreak.GetItemValue()) {
      unit = FindFreeTriggerUnit();
      if (unit < 0) Trace(9, 1, "No trigger free for break !\nIgnoring 'Use trigger for break' option");
    }
    Trace(49, 2, "Break user application");
    if (m_pPort && m_pPort->Break(unit)) {
      OnCoreHalted(TRUE);
      return S_OK;
    }
    m_pBase->SetRunState(2);
    // The core did not halt at once. A later poll in Check finds the halt and handles it as an
    // ordinary one, so it is reported without the break state 0x101.
    m_bBreakPending = TRUE;
    return 1;
  } catch (...) {
    m_pBase->SetRunState(0);
    return m_diag.GetLastErrorCode();
  }
}

int CoZrCoreTargIntf::PortGetRunState(BOOL improved, BOOL* running, BOOL* unsettled, BOOL* resetDetected) {
  // Polls until the answer is both delivered and settled, with a wait between attempts but none
  // after the last: three attempts wait at most twice. TRUE can still come with *unsettled set
  // when the last answer was an unsettled one, so callers must test both.
  const DWORD attempts = GetAccessAttempts();
  BOOL ok = FALSE;
  for (DWORD i = 0; i < attempts; ++i) {
    *running = TRUE;
    *unsettled = FALSE;
    *resetDetected = FALSE;
    ok = m_pPort->GetRunState(i > 0, improved ? 1 : 0, running, unsettled, resetDetected);
    if (ok && !*unsettled) return TRUE;
    if (i + 1 < attempts) {
      CountAccessError();
      WaitBeforeRetry();
    }
  }
  return ok;
}

// Arms the core in the trigger switch and joins it to the run group. Index 1, for example, writes
// 0x100 to the second arm word and bit 2 to the group word. Higher indexes leave early, as
// kZrRunArm has only three entries.
void CoZrCoreTargIntf::WriteArmRegisters() {
  const ULONG index = Info()->m_bsCoreIdx.GetItemValue();
  if (index > 2) return;
  PortWrite(1, 3, kZrRunArm[index], 0x100, 0x100);
  PortWrite(1, 3, kZrRunGroup, ZrRunGroupBit(index), ZrRunGroupBit(index));
}

// One poll of a core the base believes to be running. It returns 1 when the core has halted, S_OK
// when it still runs or there was nothing to poll, and an error code on failure. A pending
// synchronous start keeps it away from the target.
HRESULT CoZrCoreTargIntf::Check() {
  if (!m_pBase || !Setup() || !Info()) return E_FAIL;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  if (m_bSyncGoPending || m_pBase->IsRunning() != S_OK) return S_OK;
  HRESULT hr = S_OK;
  try {
    if (m_bReconnect) {
      // A reset in the cold start mode left the connection to complete.
      if (!m_pPort || ConnectSequence(static_cast<DWORD>(info.m_actualConnOption.GetItemValue())) != S_OK) return E_FAIL;
      // m_bReconnect stays set on this path, so the next poll takes up the connection again.
      if (m_bConnectPending) return S_OK;
      m_bReconnect = FALSE;
      char text[128];
      if (info.m_isMaster.GetItemValue())
        std::snprintf(text, sizeof text, "Zircel (%s), ID: %08Xh", info.m_coreName.GetItemValue().c_str(),
                      static_cast<unsigned>(m_pPort->GetJtagId()));
      else
        std::snprintf(text, sizeof text, "Zircel (%s)", info.m_coreName.GetItemValue().c_str());
      m_pBase->SetTargetVersion(text);
    }
    if (IsAccessBlockedByTtf()) return S_OK;
    if (!ApplySetupChanges()) {
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    if (!m_pPort) return E_FAIL;
    // The run state is 0 only during the poll. The paths below put it back to 2 or let
    // OnCoreHalted set the halt state; one that returns early must take care of it itself.
    m_pBase->SetRunState(0);
    SetupSimioSync(FALSE);
    if (!TransferSimioToTarget()) hr = E_FAIL;
    const BOOL improved =
        setup.m_improvedInactiveAfterResetDetection.GetItemValue() && info.m_inactiveAfterReset.GetItemValue();
    BOOL running = TRUE, unsettled = FALSE, resetDetected = FALSE, rearm = FALSE;
    BOOL ok = PortGetRunState(improved, &running, &unsettled, &resetDetected);
    if (ok) {
      ReportControllerMode();
      // An unsettled answer counts as running, so no halt is reported on doubtful data.
      // m_bNotAccessible limits the message to once per episode and later reveals that the core
      // has come back.
      if (unsettled) {
        if (!m_bNotAccessible) {
          m_bNotAccessible = TRUE;
          if (m_diag.GetLevel() > 9 && !info.m_inactiveAfterReset.GetItemValue())
            m_diag.LevelResourcePrintf(nullptr, 1, IDS_ZRC_RUN_STATE_UNKNOWN);
        }
        running = TRUE;
      } else {
        if (m_bNotAccessible) {
          m_bNotAccessible = FALSE;
          if (m_diag.GetLevel() > 9) m_diag.LevelResourcePrintf(nullptr, 2, IDS_ZRC_RECONNECTED);
          rearm = !IsFirstGeneration();
        }
        // A reset may have cost the core its trigger and suspend settings, so they are written
        // again below, as they are after a regained access.
        if (resetDetected && !IsFirstGeneration()) rearm = TRUE;
        if (!TransferSimioToHost()) hr = E_FAIL;
      }
    } else {
      // After a failed poll the target gets the reset wait time and one more round of attempts.
      // This round only settles run or halt; the stream transfer to the host waits for the next
      // poll.
      Sleep(setup.m_resetWaitTime.GetItemValue());
      ok = PortGetRunState(improved, &running, &unsettled, &resetDetected);
      if (!ok) hr = E_FAIL;
    }
    if (ok && !running) {
      // A slave held after a reset looks halted to the port. It is noted as inactive and treated
      // as running, so the user sees no halt that the program never made.
      if (!IsFirstGeneration() && CheckInactiveAfterReset(FALSE)) {
        info.m_inactiveAfterReset.SetItemValue(TRUE);
        running = TRUE;
      } else {
        if (info.m_inactiveAfterReset.GetItemValue()) info.m_inactiveAfterReset.SetItemValue(FALSE);
        OnCoreHalted(FALSE);
        return 1;
      }
    }
    if (ok && running) {
      m_pBase->SetRunState(2);
      if (info.m_inactiveAfterReset.GetItemValue() && !unsettled) RefreshInactiveAfterReset();
    }
    // This has to stay behind SetRunState(2): UpdateBreakpoints returns without doing anything
    // unless the base reports a running core.
    if (rearm) {
      UpdateBreakpoints(1);
      if (info.m_isMaster.GetItemValue() && !UpdateSuspendHandling()) Trace(9, 1, "Failed to update suspend settings !");
      if (m_bSyncArmed) WriteArmRegisters();
    }
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
  // A failed poll is forgiven if the connection check succeeds. The run state must then be set to
  // 2 again, because it was 0 during the poll and Check would otherwise skip the core from now on.
  if (hr == E_FAIL && m_pBase->CheckConnection(TRUE, TRUE) == S_OK) {
    m_pBase->SetRunState(2);
    hr = S_OK;
  }
  return hr;
}

// ---------------------------------------------------------------- the halt

BOOL CoZrCoreTargIntf::OnCoreHalted(BOOL byBreak) {
  CInfo& info = *Info();
  ULONG pc = 0;
  if (m_pContext) m_pContext->GetProgramCounter(&pc);
  if (m_diag.GetLevel() > 49) m_diag.LevelPrintf(2, "User application halted at 0x%08X", static_cast<unsigned>(pc));
  // CheckInactiveAfterReset sets this flag. The bits in 6 are the ones IsInactiveAfterResetState
  // tests in the debug status, and they are written back here once, before the halt is reported.
  if (m_bRestoreInactive && m_pPort) {
    PortWrite(1, 3, m_dwRegsBase + CZircelPort::kDBGSR, m_pPort->GetDebugStatus() | 6, 0xFFFFFFFF);
    m_bRestoreInactive = FALSE;
  }
  if (m_bGroupBitSet) {
    PortWrite(1, 3, kZrRunGroup, 0, ZrRunGroupBit(info.m_bsCoreIdx.GetItemValue()));
    m_bGroupBitSet = FALSE;
  }
  if (m_bTtfActive) {
    PortWrite(1, 3, kZrTtfRouting, 0, 0xF);
    PortWrite(1, 3, kZrTtfOutput, 0, 0x0F000000);
  }
  // Fetches what the program wrote to its streams before it stopped, since Check no longer polls a
  // halted core.
  TransferSimioToHost();
  LONG state = 0x1;
  // The causes are tested in a fixed order: break, breakpoint, first-generation trigger event,
  // trap. For a break the two checks still run, though their results are dropped, because they
  // remove the breakpoints and switch the exception handling off.
  if (byBreak) {
    CheckBreakpointHit(FALSE);
    CheckTrap();
    state = 0x101;
  } else if (CheckBreakpointHit(FALSE)) {
    state = 0x301;
  } else if (IsFirstGeneration() && FirstGenEventSource() != 2) {
    // A trigger event that no breakpoint explains: after a reset 0x801, else 0x501.
    state = info.m_resetDetected.GetItemValue() ? 0x801 : 0x501;
  } else if (CheckTrap()) {
    state = 0x401;
  }
  m_pBase->SetRunState(state);
  BOOL clockChanged = FALSE;
  UpdateStmClock(&clockChanged);
  if (m_pExecTime && m_pExecTime->IsEnabled() == S_OK) {
    if (IsFirstGeneration())
      FinishStmMeasurement(clockChanged);
    else
      FinishTimeMeasurement(clockChanged);
  }
  if (info.m_inactiveAfterReset.GetItemValue()) info.m_inactiveAfterReset.SetItemValue(FALSE);
  // The debug status and the synchronous arming concern the later generations only. Clearing
  // m_bSyncArmed keeps Check from arming the trigger switch again after this halt.
  if (IsFirstGeneration()) return TRUE;
  const BOOL status = ReadDebugStatus();
  m_bSyncArmed = FALSE;
  return status;
}

// The trigger configuration's event source of the last halt (-1 when it cannot tell).
LONG CoZrCoreTargIntf::FirstGenEventSource() {
  try {
    if (m_prav.IsValid()) return static_cast<LONG>(m_prav.GetCfgState());
  } catch (...) {
  }
  // OnCoreHalted compares the source with 2, so this -1 counts as a trigger event there.
  return -1;
}

// The first generation's user trigger setup: the 1.6 cores' 25-word image through the trigger
// registers, the older cores' 112-byte block into the protection register sets in use (retried
// until the port takes it, within the access attempts).
BOOL CoZrCoreTargIntf::DownloadFirstGenTriggers(DWORD setMask) {
  if (Info()->GetCoreGeneration() == 5) {
    // The 1.6 image keeps its write mask in word 23 (19-22: the service requests); the port's
    // record takes the trigger and event words and the mask in its own word.
    DWORD image[CZircelPort::kTriggerWords] = {};
    m_prav.CfgOp16(reinterpret_cast<ULONG_PTR>(image));
    DWORD record[CZircelPort::kTriggerWords] = {};
    for (int i = 0; i < 19; ++i) record[i] = image[i];
    record[CZircelPort::kTriggerMaskWord] = image[23] & 0x7FF;
    return PortSetTriggers(record);
  }
  // These 28 words of four bytes are the 112-byte block. setMask tells the port which register
  // sets are in use.
  DWORD block[28] = {};
  m_prav.GetTriggerImage(block);
  for (DWORD i = 0, attempts = GetAccessAttempts(); i < attempts; ++i) {
    if (m_pPort->WritePravRegs(reinterpret_cast<const BYTE*>(block), setMask)) return TRUE;
    CountAccessError();
    WaitBeforeRetry();
  }
  return FALSE;
}

// The co-processor's suspend while the core is halted (first generation): 0x4080 under 0x50A0
// at the bus-master block + 0x70 when switched on, 0 when switched off after it was on.
BOOL CoZrCoreTargIntf::UpdatePvxSuspend() {
  if (!m_pPort) return FALSE;
  const DWORD address = m_pPort->GetVglBase() + 0x70;
  // Under the mask 0x50A0 the value 0x4080 sets the bits 0x4000 and 0x80 and clears 0x1000 and
  // 0x20. m_bPvxSuspendActive changes only after a successful write, so a failed switch-off is
  // tried again at the next start, and an option that was never on causes no write.
  if (Setup()->m_suspendPvxWhileHalted.GetItemValue()) {
    if (PortWrite(1, 3, address, 0x4080, 0x50A0) != CZircelPort::kMemOk) return FALSE;
    m_bPvxSuspendActive = TRUE;
    Trace(74, 2, "PVX suspend while halted is active");
  } else if (m_bPvxSuspendActive) {
    if (PortWrite(1, 3, address, 0, 0x50A0) != CZircelPort::kMemOk) return FALSE;
    m_bPvxSuspendActive = FALSE;
    Trace(74, 2, "PVX suspend while halted is inactive");
  }
  return TRUE;
}

// Returns a unit from 0 to 7, or -1 if none can be used. The mask starts as 0xFF, so an invalid
// configuration or an exception looks like "everything reserved". On generation 6 a reserved mask
// of 0x07 yields unit 3.
int CoZrCoreTargIntf::FindFreeTriggerUnit() {
  const int generation = Info()->GetCoreGeneration();
  if (generation != 6 && !IsFirstGeneration()) return -1;
  DWORD reserved = 0xFF;
  try {
    if (m_prav.IsValid()) reserved = m_prav.GetReservedTriggerMask();
  } catch (...) {
  }
  // The older cores break and step on the pair of trigger events 0 and 1.
  if (IsFirstGeneration() && generation != 5) return (reserved & 3) == 0 ? 0 : -1;
  for (int unit = 0; unit < 8; ++unit)
    if (!(reserved & (1u << unit))) {
      // A 1.6 core's break or step trigger takes units p and p + 1: unit 7 is none.
      if (IsFirstGeneration() && unit == 7) return -1;
      return unit;
    }
  return -1;
}

BOOL CoZrCoreTargIntf::CheckBreakpointHit(BOOL removeOnly) {
  if (!m_pBrpTable) return FALSE;
  BOOL user = FALSE;
  // The hit has to be asked for before the breakpoints are removed. With removeOnly the question
  // is skipped and the answer is FALSE, but the removal still takes place. TRUE needs both calls
  // to succeed.
  const HRESULT hit = removeOnly ? E_FAIL : m_pBrpTable->GetHitBreakpoint(&user);
  const HRESULT removed = m_pBrpTable->RemoveAllBreakpoints();
  return hit == S_OK && removed == S_OK;
}

// Besides answering, this switches the exception handling off and stores the trap in
// m_dwLastPortStatus, which is why some callers ignore the result.
BOOL CoZrCoreTargIntf::CheckTrap() {
  m_exception.Activate(FALSE);
  m_dwLastPortStatus = m_exception.GetHaltTrap();
  return m_dwLastPortStatus != CZircelException::kNoTrap;
}

void CoZrCoreTargIntf::ReportControllerMode() {
  CInfo& info = *Info();
  // Only the low four bits are compared, so a change in the upper ones is not reported: 0x12 gives
  // "Sleep Mode", and a following 0x32 stays silent. Bit 0 wins over bit 1, and 0xFFFFFFFF is
  // passed over.
  const DWORD current = info.m_currentIoinfo.GetItemValue();
  if (current == 0xFFFFFFFF || (current & 0xF) == info.m_lastIoinfo.GetItemValue()) return;
  const char* mode = (current & 1) ? "Idle Mode" : (current & 2) ? "Sleep Mode" : "Normal Running Mode";
  if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(2, "Controller has entered %s", mode);
  info.m_lastIoinfo.SetItemValue(current & 0xF);
}

// ---------------------------------------------------------------- inactive after reset

BOOL CoZrCoreTargIntf::IsInactiveAfterResetState(DWORD pc, DWORD debugStatus) {
  if (pc >= 0xAFFF0000 && pc <= 0xAFFFFFFF) return TRUE;
  // A status of 0 always fails this test, so callers that pass 0 decide by the program counter
  // alone. 0x006 counts as inactive, while 0x00E and 0x106 do not, because bit 8 or a bit of
  // 0x1F00 is set.
  return (debugStatus & 6) && !(debugStatus & 0x1F00) && !(debugStatus & 8);
}

// Returns the run state to assume, not whether the core is inactive: a halted slave in the
// inactive state gives TRUE, and for a master the argument comes back unchanged.
BOOL CoZrCoreTargIntf::CheckInactiveAfterReset(BOOL running) {
  CInfo* info = Info();
  if (!info || info->m_isMaster.GetItemValue() || running) return running;
  ULONG pc = 0;
  if (m_pContext) m_pContext->GetProgramCounter(&pc);
  const BOOL inactive = Setup()->m_improvedInactiveAfterResetDetection.GetItemValue()
                            ? IsInactiveAfterResetState(pc, m_pPort ? m_pPort->GetDebugStatus() : 0)
                            : IsInactiveAfterResetState(pc, 0);
  if (!inactive) return running;
  m_bRestoreInactive = TRUE;
  return TRUE;
}

// TRUE only means that the registers could be read; the finding itself goes into
// m_inactiveAfterReset. If a read fails, the flag keeps its old value.
BOOL CoZrCoreTargIntf::RefreshInactiveAfterReset() {
  CInfo& info = *Info();
  if (!m_pPort) return FALSE;
  DWORD pc = 0, status = 0;
  if (PortRead(1, 3, m_dwRegsBase + CZircelPort::kPC, &pc) != CZircelPort::kMemOk) return FALSE;
  if (Setup()->m_improvedInactiveAfterResetDetection.GetItemValue() &&
      PortRead(1, 3, m_dwRegsBase + CZircelPort::kDBGSR, &status) != CZircelPort::kMemOk)
    return FALSE;
  const BOOL inactive = IsInactiveAfterResetState(pc, status);
  if (inactive != info.m_inactiveAfterReset.GetItemValue()) info.m_inactiveAfterReset.SetItemValue(inactive);
  return TRUE;
}

// ---------------------------------------------------------------- the security core

BOOL CoZrCoreTargIntf::AutostartHsm() {
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  // TRUE also stands for "nothing to do", so the caller logs a failure only after a write has
  // really failed.
  if (info.m_hsmDebuggerAvailable.GetItemValue() || !info.m_hsmBootEnabled.GetItemValue() ||
      !setup.m_enableAutomaticHsmStart.GetItemValue())
    return TRUE;
  BOOL ok = PortWrite(1, 3, 0xF0041010, 0xE0000000, 0xFFFFFFFF) == CZircelPort::kMemOk;
  // The write stands before "&& ok", so it is carried out even when the previous one failed; the
  // result still reports the failure.
  ok = PortWrite(1, 3, 0xF0052000, 2, 0xFFFFFFFF) == CZircelPort::kMemOk && ok;
  // With automatic run control switched on this write is left out, and the HSM joins the run group
  // through SetHsmRunControl instead.
  if (!setup.m_enableAutomaticHsmRunControl.GetItemValue())
    ok = PortWrite(1, 3, 0xF005EDF0, JOU_HSM_RELEASE, 0xFFFFFFFF) == CZircelPort::kMemOk && ok;
  return ok;
}

BOOL CoZrCoreTargIntf::SetHsmRunControl(BOOL enter, BOOL follow, BOOL leave) {
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  if (info.m_hsmDebuggerAvailable.GetItemValue() || !info.m_hsmBootEnabled.GetItemValue() ||
      !setup.m_enableAutomaticHsmStart.GetItemValue() || !setup.m_enableAutomaticHsmRunControl.GetItemValue())
    return TRUE;
  BOOL ok = TRUE;
  // Leaving takes precedence over the other two flags and undoes the control bits first, then the
  // group bit. Entering sets both in the same order, while follow alone sets only the group bit.
  if (leave) {
    ok = PortWrite(1, 3, kZrHsmRunCtrl, 0, 0x01000100) == CZircelPort::kMemOk;
    return PortWrite(1, 3, kZrRunGroup, 0, 0x80000000) == CZircelPort::kMemOk && ok;
  }
  if (enter) {
    ok = PortWrite(1, 3, kZrHsmRunCtrl, 0x01000100, 0x01000100) == CZircelPort::kMemOk;
    ok = PortWrite(1, 3, kZrRunGroup, 0x80000000, 0x80000000) == CZircelPort::kMemOk && ok;
  }
  if (follow) ok = PortWrite(1, 3, kZrRunGroup, 0x80000000, 0x80000000) == CZircelPort::kMemOk && ok;
  return ok;
}

// ---------------------------------------------------------------- the master's connection options

BOOL CoZrCoreTargIntf::CopyMasterConnOptions() {
  try {
    platform::ComPtr<IUnknown> master;
    if (!m_pBase || m_pBase->GetMasterTargIntf(&master) != S_OK || !master || !m_pSetup) return FALSE;
    platform::ComPtr<ITargIntfGetCompSetup> objects;
    if (FAILED(master->QueryInterface(IID_PPV_ARGS(&objects))) || !objects) return FALSE;
    platform::ComPtr<IDispatch> setupDisp, infoDisp;
    BOOL result = FALSE;
    if (objects->GetCompSetup(&setupDisp) == S_OK && setupDisp) {
      platform::ComPtr<DIZEBCompSetup> masterSetup;
      platform::ComPtr<DIZEBCompSetup> ownSetup;
      setupDisp->QueryInterface(IID_PPV_ARGS(&masterSetup));
      m_pSetup->QueryInterface(IID_PPV_ARGS(&ownSetup));
      if (masterSetup && ownSetup) {
        // The copy stops at the first option that can't be read or set, and the result becomes
        // TRUE only with "QlkMode", the last name. A new option must therefore go before it, or
        // the test below must change too.
        for (const char* name : {"ConnOption", "EtksArbiterMode", "UseQlk", "QlkMode"}) {
          VARIANT value{};
          platform::Bstr item(name);
          if (FAILED(masterSetup->GetValue(item.Get(), &value))) break;
          VARIANT_BOOL done = VARIANT_FALSE;
          ownSetup->SetValue(item.Get(), value, &done);
          VariantClear(&value);
          if (done != VARIANT_TRUE) break;
          if (std::string(name) == "QlkMode") result = TRUE;
        }
      }
    }
    // A master whose actual option is "KeepRunning" overrides the ConnOption copied above. The
    // outcome of this write then replaces the result, whether or not the first copy was complete.
    if (objects->GetCompInfo(&infoDisp) == S_OK && infoDisp) {
      platform::ComPtr<DIZEBCompInfo> masterInfo;
      platform::ComPtr<DIZEBCompSetup> ownSetup;
      infoDisp->QueryInterface(IID_PPV_ARGS(&masterInfo));
      m_pSetup->QueryInterface(IID_PPV_ARGS(&ownSetup));
      VARIANT value{};
      platform::Bstr item("ActualConnOption");
      if (masterInfo && ownSetup && SUCCEEDED(masterInfo->GetValue(item.Get(), &value))) {
        VARIANT text{};
        if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) && text.bstrVal &&
            platform::Bstr(text.bstrVal).Utf8() == "KeepRunning") {
          VARIANT_BOOL done = VARIANT_FALSE;
          ownSetup->SetValue(platform::Bstr("ConnOption").Get(), text, &done);
          result = done == VARIANT_TRUE;
        }
        VariantClear(&text);
      }
      VariantClear(&value);
    }
    return result;
  } catch (...) {
    return FALSE;
  }
}

// ---------------------------------------------------------------- breakpoints

HRESULT CoZrCoreTargIntf::CheckSwBreakpoint(ULONG address, ULONG) {
  if (!m_pBase) return E_FAIL;
  // Whatever is not S_OK is handed on, positive answers included, so an unwritable range of four
  // bytes is refused before the trigger configuration is asked.
  if (const HRESULT hr = m_pBase->IsMemRangeWritable(address, 4)) return hr;
  try {
    return m_prav.IsValid() && m_prav.CanSetBreakpoint() ? S_OK : 1;
  } catch (...) {
    return 1;
  }
}

// The answers 0, 1 and 2 reach the caller unchanged, and others become E_FAIL. The original code
// is stored only for 0; ClearSwBreakpoint needs it back as saved.
HRESULT CoZrCoreTargIntf::SetSwBreakpoint(ULONG address, ULONG, ULONG* saved) {
  if (!m_pPort) return E_FAIL;
  DWORD original = 0;
  int answer = CZircelPort::kMemInDoubt;
  PortSetSwBreakpoint(address, &original, &answer);
  if (answer == 0 && saved) *saved = original;
  return answer == 0 || answer == 1 || answer == 2 ? answer : E_FAIL;
}

HRESULT CoZrCoreTargIntf::ClearSwBreakpoint(ULONG address, ULONG, ULONG saved) {
  return m_pPort && PortClearSwBreakpoint(address, saved) ? S_OK : E_FAIL;
}

HRESULT CoZrCoreTargIntf::SetHwCodeBreakpoint(ULONG address, ULONG, ULONG* handle) {
  try {
    // The throw leads to the handler below, so a missing configuration and a refused breakpoint
    // give the same "no trigger" error.
    if (!m_prav.IsValid()) throw 0;
    m_prav.SetCodeBreakpoint(address);
    if (handle) *handle = 0;
    return S_OK;
  } catch (...) {
    return m_diag.ResourceError(IDS_ZRC_NO_TRIGGER_FOR_BRP, E_FAIL, nullptr, nullptr, 0);
  }
}

HRESULT CoZrCoreTargIntf::IsHwBreakpointHit(ULONG) {
  return m_pPort && (m_pPort->GetDebugStatus() & 0x1000) ? S_OK : 1;
}

HRESULT CoZrCoreTargIntf::SetDataBreakpoint(ULONG start, ULONG end, ULONG, ULONG, ULONG type, ULONG* handle) {
  try {
    if (!m_prav.IsValid()) throw 0;
    const DWORD set = m_prav.SetDataBreakpoint(start, end, type);
    if (handle) *handle = set;
    return S_OK;
  } catch (...) {
    return m_diag.ResourceError(IDS_ZRC_NO_TRIGGER_FOR_BRP, E_FAIL, nullptr, nullptr, 0);
  }
}

// Does for a running core what StartCore does before a start: prepare the trigger set-up, enter
// the breakpoints, download. A core that isn't running gets S_OK with nothing done, since its next
// start sets the breakpoints anyway.
HRESULT CoZrCoreTargIntf::UpdateBreakpoints(LONG userBreakpoints) {
  if (!m_pBase || !Info()) return E_FAIL;
  if (m_pBase->IsRunning() != S_OK) return S_OK;
  CInfo& info = *Info();
  if (info.m_coldStartMode.GetItemValue()) {
    Trace(9, 2, "Cold start mode: Update breakpoints ignored");
    return S_OK;
  }
  // The ZR028 workaround keeps the trigger registers out of reach while the core runs.
  if (IsFirstGeneration() && Setup() && Setup()->m_handlePravZr028Bug.GetItemValue() &&
      info.m_allowHandlePravZr028Bug.GetItemValue()) {
    m_pBase->RequestConnectionCheck();
    return m_diag.ResourceError(IDS_ZRC_BLOCKED_WHILE_RUNNING, E_FAIL, nullptr, nullptr, 0);
  }
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Update breakpoints");
  try {
    if (!ApplySetupChanges()) {
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    if (!m_prav.IsValid() || !m_prav.PrepareTriggerSetup())
      return m_diag.ResourceError(IDS_ZRC_TRIGGER_PREPARE, E_FAIL, nullptr, nullptr, 0);
    HRESULT hr = S_OK;
    if (m_pBrpTable && m_pBrpTable->UpdateBreakpoints(userBreakpoints) != S_OK) hr = E_FAIL;
    if (!m_pPort) return E_FAIL;
    // The first generation gives up before the download when the breakpoint table fails. Later
    // generations still write the triggers that could be set and return the failure at the end.
    if (IsFirstGeneration() && hr != S_OK) {
      m_pBase->RequestConnectionCheck();
      return hr;
    }
    const DWORD usedSets = m_prav.GetActiveEventMask();
    info.m_prsUsage.SetItemValue(usedSets);
    BOOL written = m_prav.IsTriggerImagePending() != 0;
    if (written && IsFirstGeneration()) {
      written = DownloadFirstGenTriggers(usedSets);
    } else if (written && info.GetCoreGeneration() == 6) {
      DWORD image[CZircelPort::kTriggerWords] = {};
      m_prav.GetTriggerImage2(image);
      written = PortSetTriggers(image);
    }
    if (!written) {
      if (IsFirstGeneration()) m_pBase->RequestConnectionCheck();
      return m_diag.ResourceError(IDS_ZRC_TRIGGER_DOWNLOAD, E_FAIL, nullptr, nullptr, 0);
    }
    return hr;
  } catch (const CZEBException&) {
    return E_FAIL;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// The dialog itself belongs to the trigger configuration; a running core takes the changed
// set-up at once.
HRESULT CoZrCoreTargIntf::ShowTriggerDialog(HWND parent, LONG* changed) {
  // The value 1 means that nothing was changed, for instance when the dialog was left without a
  // confirmation.
  HRESULT hr = 1;
  CZircelPravCfgWrapper second;
  BOOL attached = FALSE;
  // Target access is held only while the second wrapper attaches and later while the change is
  // applied, not while the dialog is open. The dialog works through that second wrapper on the
  // same configuration object.
  if (m_pBase && m_pBase->BeginTargetAccess() == S_OK) {
    try {
      attached = m_prav.IsValid() && second.Attach(m_prav.GetDispatch());
    } catch (...) {
      hr = E_UNEXPECTED;
    }
    m_pBase->EndTargetAccess();
  }
  if (attached && hr != E_UNEXPECTED) {
    try {
      if (second.ShowDialog(parent) == 1) hr = S_OK;
    } catch (...) {
      hr = E_UNEXPECTED;
    }
  }
  if (hr == S_OK && m_pBase && m_pBase->BeginTargetAccess() == S_OK) {
    try {
      // The run state is asked only now, because the core may have started or halted while the
      // dialog was open. A halted core needs no Apply, as StartCore prepares and downloads the
      // triggers.
      if (m_pBase->IsRunning() == S_OK) m_prav.Apply();
    } catch (...) {
      hr = E_UNEXPECTED;
    }
    m_pBase->EndTargetAccess();
  }
  if (changed) *changed = hr == S_OK ? 1 : 0;
  return hr;
}
