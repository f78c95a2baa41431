// The 16-bit target interface's connection: the port (created at the first connect and kept),
// connect, disconnect, the connection test, reset, the apply of changed settings and the time
// measurement words.
#include <cstdio>
#include <thread>

#include "framework/header/ComponentResources.h"
#include "targintf/ostrel/OstrelV2TargIntf.h"

// ---------------------------------------------------------------- the port

BOOL CoOstrelV2TargIntf::CreatePort() {
  CSetup& setup = *Setup();
  // An existing port is kept only while its kind matches the setup's port type and no connection
  // setting has changed. Otherwise it is closed and built anew, so the context records and the
  // family variant below are always handed to a new port.
  if (m_pPort && static_cast<LONG>(m_dwPortKind) == static_cast<LONG>(setup.m_portType.GetItemValue()) &&
      !setup.IsConnectionChanged()) {
    return TRUE;
  }
  ClosePort();
  // Only the device access port exists; it serves every port type the setup can hold.
  try {
    m_pPort = std::make_unique<CZanOstrelV2TargetPort>(&setup, Info());
  } catch (...) {
    m_pPort.reset();
    return FALSE;
  }
  // A port that fails to initialise is dropped at once, so m_pPort is null afterwards and the null
  // checks in the other methods report a missing port.
  if (!m_pPort->Init(&m_diag)) {
    ClosePort();
    return FALSE;
  }
  // The context records of the generic object's 16-bit context, when it has one; otherwise the
  // port keeps its own.
  void* context = nullptr;
  // S_OK alone is not enough here or for the bank below: a null pointer is refused as well, so
  // that the port never receives a null record.
  if (m_pOstrelxBase && m_pOstrelxBase->GetRegisterImage(&context) == S_OK && context)
    m_pPort->SetContextRecord(static_cast<WORD*>(context));
  void* bank = nullptr;
  if (m_pOstrelxBase && m_pOstrelxBase->GetRegisterBlock4(&bank) == S_OK && bank)
    m_pPort->SetRegBankRecord(static_cast<WORD*>(bank));
  m_pPort->SetFamilyVariant(m_bFennic);
  m_dwPortKind = OstrelPortZan;
  // The flag is cleared only when the new port is complete; from then on the next connect can take
  // the early return above.
  setup.SetConnectionChanged(FALSE);
  return TRUE;
}

void CoOstrelV2TargIntf::ClosePort() {
  if (!m_pPort) return;
  m_pPort->Close();
  m_pPort.reset();
  m_dwPortKind = 0;
}

// ---------------------------------------------------------------- connect and disconnect

HRESULT CoOstrelV2TargIntf::Connect(LONG option) {
  if (!m_pBase || !m_pSetup) return E_FAIL;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  // State 0 stands until the port has answered; 2 (running) or 1 (not running) is set further
  // down. A connect that fails on the way therefore leaves 0 and no state from an earlier session.
  m_pBase->SetRunState(0);
  // A non-zero connect option in the setup overrides the one the caller passed.
  if (setup.m_connOption.GetItemValue() != 0) option = static_cast<LONG>(setup.m_connOption.GetItemValue());
  if (!CreatePort()) {
    ClosePort();
    return E_FAIL;
  }
  BOOL running = FALSE;
  if (!m_pPort->Connect(static_cast<DWORD>(option), &running)) return E_FAIL;
  m_icache.Install();

  m_pBase->Lock();
  // The mode word is set before UpdateRegisterBankFlag adds or removes bit value 2. The 5 written
  // here has only the bits 1 and 4, so the bank flag is decided separately.
  m_pOstrelxBase->SetModeWord(setup.m_enableExtCorr.GetItemValue() && info.m_extCurrSupported.GetItemValue() ? 5 : 0);
  UpdateRegisterBankFlag();
  // The capabilities are built up from zero: 4 and then 8, 16 and 2 make 30. SetupTimeMeasurement
  // adds bit 1 for 31, but only when time measurement is allowed and its mode is not 0.
  m_pBase->SetCapabilities1(0);
  m_pBase->AddCapabilities1(4);
  if (m_pExecTime) m_pExecTime->SetEnabled(0);
  m_pBase->AddCapabilities1(8 | 16 | 2);
  // This has to come before SetupTimeMeasurement, which returns at once when the flag is off and
  // so leaves the measurement disabled as set above.
  if (!info.m_ptmSupported.GetItemValue()) m_bAllowPtm = FALSE;
  SetupTimeMeasurement();
  ResetTimeMeasurement();
  // The instruction-pointer trace needs the port's expression-trace channel, which the device
  // access port does not offer: the bind fails and the option bit is taken back.
  m_pBase->AddFeatures(0x200);
  m_pBase->RemoveFeatures(0x200);
  m_pBase->Unlock();

  if (running) {
    m_pBase->SetRunState(2);
    if (m_pBrpTable) m_pBrpTable->SetBreakpointMode(1);
  } else {
    m_pBase->SetRunState(1);
    BOOL changed = FALSE;
    ReadClock(&changed);
  }
  std::string format;
  if (!ZEBHeader::LoadComponentString(IDS_OV2_TARGET_TEXT, format)) format = "OstrelS-V2 Target, JTAG-ID: 0x%08X";
  char text[128];
  // The loaded text serves as the format itself, so it must hold exactly one placeholder for an
  // unsigned value. A result longer than 127 characters is cut.
  std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(m_pPort->Jtag().m_dwJtagId));
  m_pBase->SetTargetVersion(text);
  if (info.m_testModeSupport.GetItemValue() && m_diag.GetLevel() > 9)
    m_diag.LevelPrintf(2,
                       "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to "
                       "deactivate Test Mode Support.");
  if (m_pUserStream) {
    ULONG channels = 0;
    // The count is read again after each creation, so a reconnect adds only what is missing: with
    // 4 channels wanted and 1 present, 3 are created. The first failure ends the loop.
    while (m_pUserStream->GetChannelCount(&channels) == S_OK && channels < info.m_numOfSimioChannels.GetItemValue())
      if (m_pUserStream->CreateChannel(nullptr) != S_OK) break;
  }
  ConfigureSyncSignals();
  return S_OK;
}

void CoOstrelV2TargIntf::ConfigureSyncSignals() {
  if (!m_pSyncSigSetup || !Info()) return;
  const BOOL supported = Info()->m_syncSigSupported.GetItemValue();
  m_pSyncSigSetup->SetSyncSigSupported(supported ? 1 : 0);
  if (!supported) return;
  ULONG masks[5] = {};
  m_pSyncSigSetup->GetSyncSigMasks(masks, TRUE);
  if (m_pPort) m_pPort->SetSyncSignal(reinterpret_cast<const BYTE*>(masks));
  if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(2, "Multi target synchronisation signaling supported");
}

BOOL CoOstrelV2TargIntf::ApplySyncSignals() {
  if (!m_pSyncSigSetup || !Info() || !Info()->m_syncSigSupported.GetItemValue()) return FALSE;
  ULONG masks[5] = {};
  if (m_pSyncSigSetup->GetSyncSigMasks(masks, TRUE) != S_OK) return TRUE;
  return m_pPort && m_pPort->SetSyncSignal(reinterpret_cast<const BYTE*>(masks));
}

HRESULT CoOstrelV2TargIntf::Disconnect() {
  // The filter goes first, while the port its accesses lead to is still connected.
  m_icache.Remove();
  if (m_pBase && m_pBase->IsDisconnected() != S_OK && m_pBase->IsRunning() == S_OK && m_pPort) {
    // Both clean-up steps are tried even when the first fails, because the results are stored
    // before they are tested. A target left running would otherwise still hit the debugger's
    // breakpoints.
    const BOOL removed = m_pBrpTable && m_pBrpTable->RemoveAllBreakpoints() == S_OK;
    const WORD zero[16] = {};
    const BOOL written = Retry([&](DWORD) { return m_pPort->WriteTriggerRegisters(zero, 0, 0); });
    if (!removed || !written) {
      if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "Failed to remove breakpoints on disconnect !");
      m_sleep(2000);
    }
  }
  if (m_pBase) m_pBase->RemoveFeatures(0x200 | 0x400);
  // The port is disconnected but not destroyed, so CreatePort can reuse it. The last clock is set
  // to 0 so that the next ReadClock reports a change for any non-zero clock.
  if (m_pPort) m_pPort->Disconnect();
  if (CInfo* info = Info()) info->m_lastIntClock.SetItemValue(0);
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::TestConnection() {
  if (!m_pPort) return S_FALSE;
  if (m_pPort->CheckConnection()) return S_OK;
  // A failed check still counts as connected while the target runs and no break is pending.
  return m_pBase && m_pBase->IsRunning() == S_OK && !m_bBreakPending ? S_OK : S_FALSE;
}

HRESULT CoOstrelV2TargIntf::ResetTarget() {
  if (!ApplySetupChanges()) return LostConnection();
  if (m_pPort && !m_pPort->ResetTarget(1)) return E_FAIL;
  BOOL changed = FALSE;
  ReadClock(&changed);
  ResetTimeMeasurement();
  if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
  if (CInfo* info = Info()) info->m_lastIntClock.SetItemValue(0);
  return S_OK;
}

// ---------------------------------------------------------------- settings and clocks

BOOL CoOstrelV2TargIntf::ApplySetupChanges() {
  CSetup* setup = Setup();
  // TRUE also covers the cases with nothing to do now. Without a port or a connection the change
  // mask stays set, and the settings are applied by a later call.
  if (!setup || !setup->IsDebugChanged() || !m_pPort || !m_pBase || m_pBase->IsDisconnected() == S_OK) return TRUE;
  if (m_diag.GetLevel() >= 50) m_diag.LevelPrintf(2, "Apply setup changes");
  if (!m_pPort->ApplySettings()) {
    if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "Failed to apply setup changes !");
    return FALSE;
  }
  // The mask is cleared only after success, so a failed apply is tried again at the next access.
  setup->ClearChangedMask();
  SetupTimeMeasurement();
  return TRUE;
}

void CoOstrelV2TargIntf::SetupTimeMeasurement() {
  if (!m_bAllowPtm || !m_pExecTime || !m_pSetup) return;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  if (setup.m_ptmMode.GetItemValue() == 0) {
    m_pExecTime->SetEnabled(0);
    return;
  }
  m_pBase->AddCapabilities1(1);
  m_pExecTime->SetEnabled(1);
  // The divider must not be zero. A clock of 40000000 with a divider of 8 gives 5000000 ticks per
  // second; the division drops any remainder.
  const DWORD ticks = info.m_intClock.GetItemValue() / setup.GetPtmTimerDivider();
  m_pExecTime->SetFrequency(ticks);
  info.m_ptmTicksPerSecond.SetItemValue(ticks);
  m_pExecTime->SetRangeTicks(0xFFFFFFFF);
}

void CoOstrelV2TargIntf::ResetTimeMeasurement() {
  if (!m_pExecTime) return;
  m_pExecTime->SetTicks(0);
  m_pExecTime->SetValid(0);
}

void CoOstrelV2TargIntf::ReadClock(BOOL* changed) {
  CInfo* info = Info();
  if (!info) return;
  if (m_pllCalc.IsValid()) {
    try {
      if (m_pllCalc.ReadFromTarget(GetControllingUnknown())) info->m_intClock.SetItemValue(m_pllCalc.GetMainClock());
    } catch (...) {
    }
  }
  // The comparison has to precede the next line, which overwrites the last clock. If the PLL read
  // fails or throws, the stored clock stays as it was.
  if (changed) *changed = info->m_intClock.GetItemValue() != info->m_lastIntClock.GetItemValue();
  info->m_lastIntClock.SetItemValue(info->m_intClock.GetItemValue());
}

void CoOstrelV2TargIntf::UpdateRegisterBankFlag() {
  if (!m_pPort || !m_pOstrelxBase) return;
  if (m_pPort->GetRegBankFlag())
    m_pOstrelxBase->AddModeBits(2);
  else
    m_pOstrelxBase->RemoveModeBits(2);
}

void CoOstrelV2TargIntf::CheckJtagClock() {
  if (!m_pPort || m_pPort->IsReducedJtagClock() == m_bReducedJtagClock) return;
  m_bReducedJtagClock = m_pPort->IsReducedJtagClock();
  m_diag.LevelPrintf(2, "%s",
                     m_bReducedJtagClock ? "Switched to reduced JTAG clock" : "Switched to default JTAG clock");
}

void CoOstrelV2TargIntf::ReportPowerMode() {
  CInfo* info = Info();
  if (!info) return;
  const WORD current = info->m_currentIoinfo.GetItemValue();
  if (current == 0xFFFF) return;
  const WORD mode = current & 0xF;
  const WORD last = info->m_lastIoinfo.GetItemValue();
  // Only the low four bits are compared and stored, so changes in the upper bits print nothing. A
  // value of 0x1232 gives mode 2, the power down text; with mode 3 bit 0 wins and idle is
  // reported.
  if (mode == last) return;
  const char* text = (mode & 1) ? "Idle Mode" : (mode & 2) ? "Power Down Mode" : "Normal Running Mode";
  m_diag.LevelPrintf(2, "Controller has entered %s", text);
  m_diag.LevelPrintf(2, "IOINFO, curr: 0x%04X, last: 0x%04X", static_cast<unsigned>(mode), static_cast<unsigned>(last));
  info->m_lastIoinfo.SetItemValue(mode);
}
