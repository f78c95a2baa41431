// The Cortex target interface's connection, reset and run control: the connect option, the
// options a slave takes from its master, the port's connect, reset, start, break and run state
// turned into the generic object's run state and halt cause, breakpoints and trigger resources
// kept in step with the target, and the user stream channels pumped between host and target.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBExpressionTrace.h"
#include "targintf/arm/CortexMessages.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/ZanArmjtagPort.h"

namespace {

// Size of the stack buffer in both pump methods and so the upper limit of one port transfer: 2500
// pending bytes go as 1024, 1024 and 452.
constexpr DWORD kStreamChunk = 1024;
// The severity bit is clear, so FAILED() does not catch this value; a caller that cares has to
// compare with S_OK.
constexpr HRESULT kBreakpointsNotSet = 0x40404;
// Feature bits of the generic object. Connect settles them for Cortex-M cores only, Disconnect
// takes both away for any core.
constexpr DWORD kDebugCapSampling = 0x200, kDebugCapIpTrace = 0x400;
// DWT_PCSR: the program counter sample register of a Cortex-M core.
constexpr ULONG kPcSampleRegister = 0xE000101C;

}  // namespace

// The message goes out when the log level reaches above + 1, so Trace(9, ...) asks for level 10.
// Text beyond 511 characters is cut. The finished text is passed on through "%s", so a percent
// sign in it is not read as a format again.
void CoCortexTargIntf::Trace(DWORD above, int kind, const char* format, ...) {
  if (!m_diag.IsLogLevel(above + 1)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_diag.LevelPrintf(kind, "%s", text);
}

HRESULT CoCortexTargIntf::NoPort() { return m_diag.InternalError(kCortexNoPort, nullptr); }

// Answers from the generic object's run state, not from the port, so it is only as fresh as the
// last SetRunState. Without a base object the core counts as not running.
BOOL CoCortexTargIntf::IsRunning() { return m_pBase && m_pBase->IsRunning() == S_OK; }

// Gives 0 when there is no register context, so a 0 need not be a real program counter.
ULONG CoCortexTargIntf::ReadPC() {
  ULONG pc = 0;
  if (m_pContext) m_pContext->GetProgramCounter(&pc);
  return pc;
}

// ---------------------------------------------------------------- master options

BOOL CoCortexTargIntf::GetMasterSetup(platform::ComPtr<DIZEBCompSetup>& setup) {
  if (!m_pMaster) return FALSE;
  platform::ComPtr<ITargIntfGetCompSetup> master;
  platform::ComPtr<IDispatch> disp;
  if (FAILED(m_pMaster->QueryInterface(IID_PPV_ARGS(&master))) || !master || FAILED(master->GetCompSetup(&disp)) ||
      !disp)
    return FALSE;
  return SUCCEEDED(disp->QueryInterface(IID_PPV_ARGS(&setup))) && setup;
}

// Copies one option by name through the automation interfaces of both setups. The name must exist
// in the own setup first, and the setter must report VARIANT_TRUE besides S_OK. The caller must
// have checked m_pSetup; exceptions end as FALSE.
BOOL CoCortexTargIntf::CopyMasterValue(DIZEBCompSetup* master, const char* name) {
  try {
    CSetupItemBase* own = Setup()->FindItem(name, FALSE);
    if (!own) return FALSE;
    platform::Variant value;
    if (master->GetValue(platform::Bstr(name).Get(), &value) != S_OK) return FALSE;
    VARIANT_BOOL done = VARIANT_FALSE;
    return m_pSetup->SetValue(platform::Bstr(name).Get(), value, &done) == S_OK && done == VARIANT_TRUE;
  } catch (...) {
    return FALSE;
  }
}

// One option that cannot be copied does not stop the others, so FALSE may mean a partly copied
// set. Connect only traces that and goes on with what it has.
BOOL CoCortexTargIntf::CopyOptionsFromMaster() {
  platform::ComPtr<DIZEBCompSetup> master;
  if (!m_pSetup || !GetMasterSetup(master)) return FALSE;
  BOOL all = TRUE;
  for (const char* name : CSetup::kMasterOptions)
    if (!CopyMasterValue(master.Get(), name)) all = FALSE;
  return all;
}

BOOL CoCortexTargIntf::CopyConnOptionFromMaster() {
  platform::ComPtr<DIZEBCompSetup> master;
  return m_pSetup && GetMasterSetup(master) && CopyMasterValue(master.Get(), "ConnOption");
}

BOOL CoCortexTargIntf::IsMasterRunning() {
  // The master's program state comes with multi-core synchronisation; a master that cannot
  // tell counts as running.
  return TRUE;
}

// ---------------------------------------------------------------- trigger resources

void CoCortexTargIntf::FreeTriggers() {
  if (m_pTriggers) m_pTriggers->ReleaseTriggerResources();
}

// Returns nothing because a core may run without its triggers. Unresolved symbols set a flag that
// makes UpdateBreakpoints try again, and the setup is still applied; if applying fails, everything
// is released so that no partial allocation stays.
void CoCortexTargIntf::AllocateTriggers(const char* failureText, const char* resolveFailureText) {
  if (!m_pTriggers) return;
  if (!m_pTriggers->ResolveTriggerSymbols(m_pSymbolService.Get())) {
    m_bTriggerSymbolsUnresolved = TRUE;
    Trace(9, 1, "%s", resolveFailureText);
  }
  if (!m_pTriggers->ApplyTriggerSetup()) {
    Trace(9, 1, "%s", failureText);
    FreeTriggers();
  }
}

BOOL CoCortexTargIntf::UpdateTriggerRegisters() {
  if (!m_pPort) return FALSE;
  BOOL result = TRUE;
  // The zeros matter: for a core without trigger resources GetRegisterImage is not called, and
  // this cleared image is what gets written to the debug registers.
  DWORD image[kCortexTriggerImageWords] = {};
  // When the image cannot be built, nothing is written and the target keeps its present debug
  // registers.
  if (m_pTriggers && !m_pTriggers->GetRegisterImage(image)) {
    m_diag.LevelPrintf(0, "Preparing trigger registers failed !");
    m_diag.LevelPrintf(1, "Update of trigger registers in target failed !");
    result = FALSE;
  } else if (!m_pPort->WriteHwDebugRegs(image)) {
    m_diag.LevelPrintf(1, "Update of trigger registers in target failed !");
    result = FALSE;
  }
  // Runs even if the register write failed. Its own failure is only logged and does not change the
  // result.
  if (m_pTriggers && !m_pTriggers->UpdateCrossTriggers(m_pPort.get(), TRUE))
    m_diag.LevelPrintf(1, "Update of cross trigger registers in target failed !");
  if (!result) m_diag.ResourceError(IDS_CORTEX_UPDATE_RESOURCES, E_FAIL, nullptr, nullptr, 0);
  return result;
}

// ---------------------------------------------------------------- connection

HRESULT CoCortexTargIntf::Connect(LONG argument) {
  if (!m_pBase || !m_pSetup) return E_FAIL;
  try {
    CSetup& setup = *Setup();
    CInfo& info = *Info();
    // A failed port creation or connect returns with this state still in place; states 1 and 2 are
    // set only after the port has connected.
    m_pBase->SetRunState(0);
    m_bTriggerSymbolsUnresolved = FALSE;
    // A slave follows its master only while the master is enabled and the tester does not use the
    // setup. The master's options are copied into the own setup, so this has to come before
    // m_connOption is read below.
    const BOOL slaveOfEnabledMaster = info.m_isSlave.GetItemValue() && info.m_isMasterEnabled.GetItemValue() &&
                                      !setup.m_isUsedByTester.GetItemValue();
    if (slaveOfEnabledMaster && !CopyOptionsFromMaster())
      Trace(24, 1, "%s", "Failed to get connect/reset options from master !");
    // The setup's option wins, then the caller's argument, then 1. With setup 0 and argument 0 the
    // result is 1, which becomes 2 on a slave of an enabled master. SetStartAddressFromReset
    // treats only option 1 as a connect with reset, so such a slave gets no start address from
    // here.
    DWORD option = static_cast<DWORD>(setup.m_connOption.GetItemValue());
    if (option == 0) option = static_cast<DWORD>(argument);
    if (option == 0) option = 1;
    if (slaveOfEnabledMaster && option == 1) option = 2;

    m_strLastConnectText.clear();
    if (!CreatePort()) {
      DeletePort();
      return E_FAIL;
    }
    m_dwSyncKind = 0;
    m_bSyncGoPending = m_bSyncBreakPending = FALSE;

    BOOL running = FALSE;
    if (!m_pPort->Connect(option, &running)) return E_FAIL;
    // Only after a successful connect, so that a failed one leaves the record of changed settings
    // for the next attempt.
    setup.ClearChangedMask();
    if (info.m_testModeSupport.GetItemValue())
      Trace(9, 2, "%s",
            "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to deactivate Test "
            "Mode Support.");
    // Stays FALSE when the core is found running; OnUserAppHalted then reads the information at
    // the first halt.
    m_bMmuInfoValid = FALSE;

    if (running) {
      m_pBase->SetRunState(2);
      Trace(49, 2, "%s", "Connected: running");
      OnConnectedRunning("Connect: Allocating Trigger Resources failed!", "Connect: Resolving TriggerSetup symbols failed !");
    } else {
      info.m_inactiveAfterReset.SetItemValue(FALSE);
      // A failure does not end the connect. The flag stays FALSE, so the next halt tries again.
      if (m_pPort->ReadCacheMmuInfo()) {
        m_bMmuInfoValid = TRUE;
      } else {
        m_diag.LevelPrintf(1, "Could'n get MMU and cache information !");
        m_pBase->RequestConnectionCheck();
      }
      m_pBase->SetRunState(1);
      Trace(49, 2, "%s", "Connected: halted");
    }

    const BOOL big = info.m_bigEndian.GetItemValue();
    m_diag.LevelPrintf(2, "Connected to %s processor core, %s endian.", setup.GetCoreType().c_str(),
                       big ? "Big" : "Little");
    std::string format;
    // The loaded text is used as a printf format with one unsigned argument, so the resource
    // string must hold exactly one matching conversion.
    if (!ZEBHeader::LoadComponentString(IDS_CORTEX_TARGET_TEXT, format)) format = "Cortex Target, JTAG-ID: 0x%08X";
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(m_pPort->GetJtagId()));
    m_strLastConnectText = text;
    m_pBase->SetTargetVersion(text);

    if (m_coreKind.IsM()) {
      // The feature and memory map changes for Cortex-M are made together under the generic
      // object's lock; every path through this block has to reach the Unlock below.
      m_pBase->Lock();
      m_pBase->SetMemMapOptionBits(0x1000);
      // Sampling is switched on first and taken back if the inner object has no expression trace
      // interface or reports version 0.
      m_pBase->AddFeatures(kDebugCapSampling);
      platform::ComPtr<IZEBExpressionTrace> trace;
      DWORD version = 0;
      if (FAILED(m_pInner->QueryInterface(IID_PPV_ARGS(&trace))) || !trace || trace->GetVersion(&version) != S_OK ||
          version == 0)
        m_pBase->RemoveFeatures(kDebugCapSampling);
      // The core's program counter sample register for the instruction-pointer trace.
      if (SetSource(m_pBase.Get(), kPcSampleRegister, 32))
        m_pBase->AddFeatures(kDebugCapIpTrace);
      else
        m_pBase->RemoveFeatures(kDebugCapIpTrace);
      m_pBase->Unlock();
    }

    SetStartAddressFromReset(TRUE, option);

    ULONG channels = 0;
    if (m_pUserStream) {
      m_pUserStream->GetChannelCount(&channels);
      // Tops the channels up to four: with one present, three are created, with four or more none.
      // The first failure ends the loop without failing the connect.
      for (; channels < 4; ++channels)
        if (m_pUserStream->CreateChannel(nullptr) != S_OK) break;
      m_pUserStream->SelectChannel(setup.m_defUserStreamChannel.GetItemValue());
    }
    // An all-zero configuration matches the synchronisation state cleared above, so the port
    // starts without any multi-core setting from an earlier session.
    const DWORD noSync[5] = {};
    m_pPort->SetSyncConfig(noSync);
    return S_OK;
  } catch (const CZEBException& e) {
    // Exceptions must not leave a COM method, so they are turned into result codes here.
    return ZEBResultOfException(e);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// A connect or reset left the core running: whether it is held in reset, the trigger resources
// and the breakpoints set.
void CoCortexTargIntf::OnConnectedRunning(const char* allocationFailure, const char* resolveFailure) {
  Info()->m_inactiveAfterReset.SetItemValue(m_pPort->IsInReset());
  m_pPort->FetchHaltCause();  // a halt before the connect or reset is no news while it runs
  // Resources from before the connect or reset are released first, so that the new allocation does
  // not compete with them.
  FreeTriggers();
  AllocateTriggers(allocationFailure, resolveFailure);
  if (m_pBrpTable) {
    m_pBrpTable->SetBreakpointMode(1);
    // Setting is all or nothing: if it does not fully succeed, all breakpoints are taken out
    // again. The connect or reset itself still succeeds.
    if (m_pBrpTable->SetAllBreakpoints(1) != S_OK) {
      m_pBrpTable->RemoveAllBreakpoints();
      Trace(9, 1, "%s", "Set Breakpoints failed!");
    }
  }
}

// The start address after a connect or reset that halted the core: the reset vector in the
// hardware start mode of Cortex-M, the setup's start configuration on Cortex-A/R.
void CoCortexTargIntf::SetStartAddressFromReset(BOOL connect, DWORD option) {
  CSetup& setup = *Setup();
  // ResetTarget always counts as a reset, a connect only with option 1.
  const BOOL reset = connect ? option == 1 : TRUE;
  if (m_coreKind.IsM() && setup.m_useHwStartMode.GetItemValue() && reset) {
    if (!HandleHwResetMode()) {
      // 0xFFFFFFFF replaces the start address that HandleHwResetMode would have stored in this
      // value. After a plain reset without the hardware start mode the value is left as it is.
      m_pZircelBase->SetCap303Value(0xFFFFFFFF);
      m_diag.LevelPrintf(connect ? 0 : 1, "Hardware reset mode handling for Cortex M3 failed !");
    }
  } else if (connect) {
    m_pZircelBase->SetCap303Value(0xFFFFFFFF);
  }
  if (m_coreKind.IsAR() && setup.m_startupConfig.GetItemValue() && reset) {
    m_pContext->SetProgramCounter(setup.m_startupPc.GetItemValue());
    m_pArmBase->SetContextWord(setup.m_startupCpsr.GetItemValue());
  }
}

// Does by hand what a Cortex-M core does at reset: loads the stack pointer from the first word of
// the vector table and the program counter from the second. It edits the register image of the
// generic object in place, and FALSE means the image was not touched.
BOOL CoCortexTargIntf::HandleHwResetMode() {
  void* image = nullptr;
  if (!m_pPort || FAILED(m_pArmBase->GetRegisterImage(&image)) || !image) return FALSE;
  DWORD* context = static_cast<DWORD*>(image);
  CInfo& info = *Info();
  // This fixed table address is used only when IsSarnA() holds; otherwise it is overwritten by the
  // core's vector table offset register at 0xE000ED08.
  DWORD table = 0x10001000;
  BOOL valid = FALSE;
  if (!info.IsSarnA()) {
    if (!m_pPort->ReadValue(3, 0, 0xE000ED08, &table, &valid) || !valid) return FALSE;
    // Keeps bits 7 to 29, since the table is aligned to at least 128 bytes: 0x08004010 becomes
    // 0x08004000. Security module cores use the register value unmasked.
    if (!info.IsSecurityModuleCore()) table &= 0x3FFFFF80;
  }
  DWORD stack = 0, vector = 0;
  if (!m_pPort->ReadValue(3, 0, table, &stack, &valid) || !valid) return FALSE;
  if (!m_pPort->ReadValue(3, 0, table + 4, &vector, &valid) || !valid) return FALSE;
  // All target reads are done by now, so a failed read cannot leave a half-changed context. Both
  // stack pointer slots get the initial value.
  context[13] = context[15] = stack;
  context[16] = 0;
  context[14] = 0xFFFFFFFF;
  const std::string& type = Setup()->GetCoreType();
  if (!(vector & 1)) m_diag.LevelPrintf(1, "Thumb bit not set in reset PC ! Force setting Thumb for %s !", type.c_str());
  // Bit 0 of the vector only marks Thumb state and is not part of the address: 0x08000135 gives a
  // program counter of 0x08000134. A vector without the bit is used all the same, after the
  // warning above.
  context[39] = vector & ~1u;
  m_pZircelBase->SetCap303Value(context[39]);
  // Sets the Thumb bit (bit 24) of the program status and clears the nine-bit exception number, as
  // in thread mode after reset: 0x60000003 becomes 0x61000000.
  context[38] = (context[38] | 0x01000000) & ~0x1FFu;
  context[17] = 0;
  m_diag.LevelPrintf(2, "Handling hardware reset mode for Cortex %s\n  Set PC to 0x%08X, SP to 0x%08X, LR to 0x%08X",
                     type.c_str(), static_cast<unsigned>(context[39]), static_cast<unsigned>(stack), 0xFFFFFFFFu);
  return TRUE;
}

HRESULT CoCortexTargIntf::Disconnect() {
  try {
    // Breakpoints, triggers and synchronisation are given up while the port is still connected,
    // because UpdateCrossTriggers and UpdateBreakpoints below write to the target through it.
    // Moving the port's Disconnect up would break them.
    if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
    FreeTriggers();
    if (m_pTriggers) m_pTriggers->ReleaseAllUsers();
    if (m_pBase && m_pBase->IsDisconnected() != S_OK) {
      if (m_pTriggers && m_pPort) m_pTriggers->UpdateCrossTriggers(m_pPort.get(), FALSE);
      if (IsRunning() && FAILED(UpdateBreakpoints(1)))
        Trace(9, 1, "%s", "Failed to remove breakpoints on target on disconnect !");
    }
    FreeSyncResources();
    if (m_pTriggers) m_pTriggers->ResetCrossTriggers();
    m_dwSyncKind = 0;
    m_bSyncGoPending = m_bSyncBreakPending = m_bSyncActive = FALSE;
    // Takes the base object away from the instruction-pointer trace, undoing the SetSource of
    // Connect.
    SetSource(nullptr, 0xFFFFFFFF, 0);
    if (m_pBase) {
      m_pBase->RemoveFeatures(kDebugCapSampling);
      m_pBase->RemoveFeatures(kDebugCapIpTrace);
    }
    // The port is disconnected but not deleted, so a non-null m_pPort does not prove a connection.
    if (m_pPort) m_pPort->Disconnect();
    if (CInfo* info = Info()) info->m_inactiveAfterReset.SetItemValue(FALSE);
    Trace(49, 2, "%s", "Disconnected");
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoCortexTargIntf::TestConnection() {
  if (!m_pPort) return S_FALSE;
  if (m_pPort->CheckConnection()) return S_OK;
  // A failed check does not count as a lost connection while the core is recorded as running.
  return IsRunning() ? S_OK : S_FALSE;
}

HRESULT CoCortexTargIntf::ResetTarget() {
  try {
    CInfo* info = Info();
    // In test mode the reset is refused but reported as S_OK: the port is not called, and neither
    // breakpoints nor triggers change.
    if (info && info->m_testModeSupport.GetItemValue()) {
      Trace(9, 2, "%s",
            "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to deactivate Test "
            "Mode Support.");
      m_pBase->SetRunState(1);
      if (m_pUserStream) m_pUserStream->FlushAllChannels();
      return S_OK;
    }
    m_bTriggerSymbolsUnresolved = FALSE;
    if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
    BOOL running = FALSE;
    if (m_pPort) {
      if (!m_pPort->ResetTargetEx(1, &running)) return E_FAIL;
      // The start address goes into the register context, which is only meaningful while the core
      // is halted.
      if (!running) SetStartAddressFromReset(FALSE, 1);
    }
    if (m_pUserStream) m_pUserStream->FlushAllChannels();
    if (running) {
      m_pBase->SetRunState(2);
      Trace(49, 2, "%s", "Reset done: running");
      OnConnectedRunning("ResetTarget: Allocating Trigger Resources failed!");
    } else {
      m_pBase->SetRunState(1);
      Trace(49, 2, "%s", "Reset done: halted");
      if (info) info->m_inactiveAfterReset.SetItemValue(FALSE);
    }
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------- run control

HRESULT CoCortexTargIntf::Start(ULONG address, LONG userBreakpoints) {
  if (IsRunning()) return S_OK;
  return StartCore(address, userBreakpoints, FALSE);
}

// S_OK means the core is running, 1 (S_FALSE) that it has already halted again and OnUserAppHalted
// has done the clean-up. kBreakpointsNotSet means that the core was not started. SingleStep relies
// on the difference between the first two.
HRESULT CoCortexTargIntf::StartCore(ULONG address, LONG userBreakpoints, BOOL step) {
  if (!m_pPort) return NoPort();
  if (IsRunning()) return S_OK;
  try {
    // A single step leaves breakpoints and trigger registers alone. For a real start the order is
    // fixed: triggers are allocated, breakpoints set, and then the register image that results is
    // written. Each failure here undoes what was set before.
    if (!step) {
      FreeTriggers();
      AllocateTriggers("Allocating Trigger Resources failed!");
      if (m_pBrpTable) {
        m_pBrpTable->SetBreakpointMode(static_cast<ULONG>(userBreakpoints));
        if (m_pBrpTable->SetAllBreakpoints(userBreakpoints) != S_OK) {
          m_pBrpTable->RemoveAllBreakpoints();
          FreeTriggers();
          return kBreakpointsNotSet;
        }
      }
      if (!UpdateTriggerRegisters()) {
        m_pBase->RequestConnectionCheck();
        if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
        FreeTriggers();
        return E_FAIL;
      }
    }
    if (!PrepareSimio(FALSE)) {
      m_diag.LevelPrintf(1, "Preparing Simio failed !");
      return E_FAIL;
    }
    // Told to the port before the start, as OnUserAppHalted fetches the measured cycles at the
    // next halt.
    m_pPort->SetTimeMeasurement(m_pExecTime && m_pExecTime->IsEnabled() == S_OK);
    m_pPort->FetchHaltCause();  // the cause of the last halt is no news once the core runs again
    // An address of 0xFFFFFFFF stands for the current program counter. Only the trace text
    // resolves it; the port gets the value unchanged.
    Trace(49, 2, "StartUserApp from: 0x%08X", static_cast<unsigned>(address == 0xFFFFFFFF ? ReadPC() : address));
    // The generic object keeps no start option: the port reads the run state at once.
    const DWORD wait = 0;
    BOOL running = FALSE;
    if (!m_pPort->StartUserAppEx(address, wait, step, m_bSyncGoPending, &running)) {
      m_pBase->RequestConnectionCheck();
      if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
      FreeTriggers();
      return E_FAIL;
    }
    if (running) {
      m_pBase->SetRunState(2);
      return S_OK;
    }
    // The core ran and stopped before the port read its state, as after a step or a breakpoint
    // close to the start address.
    return OnUserAppHalted(step, FALSE);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoCortexTargIntf::SingleStep(ULONG address) {
  const HRESULT hr = StartCore(address, 0, TRUE);
  // S_OK says that the step was still running, so the state is polled once more. A result of 1 is
  // passed on, since the halt is already handled.
  if (hr == S_OK) return PollRunState(TRUE);
  return hr;
}

HRESULT CoCortexTargIntf::Break() {
  if (!m_pPort) return NoPort();
  if (!IsRunning()) return S_OK;
  CInfo& info = *Info();
  // A core held in reset cannot be halted. The flag may be out of date, so it is read from the
  // port again, and the request is ignored with S_FALSE only if the core is still in reset.
  if (info.m_inactiveAfterReset.GetItemValue()) {
    BOOL breakRequest = FALSE;
    CheckInactiveState(&breakRequest);
    if (info.m_inactiveAfterReset.GetItemValue()) {
      Trace(99, 2, "%s", "BreakUserApp ignored");
      m_pBase->SetRunState(2);
      return S_FALSE;
    }
  }
  if (!m_pPort->BreakUserApp()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  return SUCCEEDED(OnUserAppHalted(FALSE, TRUE)) ? S_OK : E_FAIL;
}

HRESULT CoCortexTargIntf::Check() { return PollRunState(FALSE); }

HRESULT CoCortexTargIntf::PollRunState(BOOL step) {
  if (!m_pPort) return NoPort();
  // While a synchronised start is prepared but not yet executed, the core is not polled.
  if (m_bSyncGoPending || !IsRunning()) return S_OK;
  try {
    if (!PrepareSimio(TRUE)) return E_FAIL;
    DWORD state = 0;
    // The setting counts repeats, so a value of 3 allows up to four reads. The port is told which
    // reads are repeats, and the loop ends as soon as the core is accessible.
    const DWORD tries = Setup()->m_maxTry.GetItemValue() + 1;
    for (DWORD i = 0; i < tries; ++i) {
      if (!m_pPort->GetRunState(i > 0, &state)) {
        m_pBase->RequestConnectionCheck();
        return E_FAIL;
      }
      if (!m_pPort->IsCoreInaccessible()) break;
    }
    // Target output is fetched before a halt is handled, so the host has the data before it sees
    // the new state.
    if (!PumpUserStreamsOut()) return E_FAIL;
    if (state == 0) return OnUserAppHalted(step, FALSE);
    if (state == 1 || state == 2) {
      BOOL breakRequest = FALSE;
      CheckInactiveState(&breakRequest);
      if (breakRequest) return SUCCEEDED(Break()) ? 1 : 0;
    } else {
      m_pBase->SetRunState(3);
    }
    // A halt the port handled on its own while the core runs on: the host controller's halt
    // release of a synchronised group is armed again, and breakpoints and triggers are brought
    // back in step with the target.
    if (m_pPort->FetchHaltCause() == 0) return S_OK;
    if (m_bSyncActive && SyncMode() == ZEBCortexMcrcLumeraHsm) WriteSyncArm();
    UpdateBreakpoints(1);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Common end of every halt, whether found by polling, by a start or by a break request. Returns 1
// (S_FALSE) as the sign for "halted". If the stream pump fails, it returns before the run state
// changes or resources are released.
HRESULT CoCortexTargIntf::OnUserAppHalted(BOOL step, BOOL breakRequested) {
  const ULONG pc = ReadPC();
  Trace(49, 2, "UserAppHalted: 0x%08X", static_cast<unsigned>(pc));
  if (!PumpUserStreamsOut()) return E_FAIL;
  if (m_pExecTime && m_pExecTime->IsEnabled() == S_OK) {
    m_pExecTime->SetFrequency(Info()->m_intClock.GetItemValue());
    m_pExecTime->SetTicks(m_pPort->GetMeasuredCycles());
  }
  // A breakpoint hit has priority over the step and the break request: a step that ends on a user
  // breakpoint gives 0x0201, not 0x0101. Only without either is the port's cause used, and an
  // unknown one leaves 0x0001.
  LONG cause = 0x0001;
  BOOL user = FALSE;
  // Has to be asked before RemoveAllBreakpoints below empties what the answer depends on.
  if (m_pBrpTable && m_pBrpTable->GetHitBreakpoint(&user) == S_OK) {
    cause = user ? 0x0201 : 0x0301;
  } else if (step || breakRequested) {
    cause = 0x0101;
  } else {
    // The port's cause stays for the breakpoint interfaces to read.
    switch (m_pPort->GetHaltCause()) {
      case 1:
      case 2:
      case 4: cause = 0x0501; break;
      case 3: cause = 0x0401; break;
      default: Trace(9, 1, "%s", "Unknown break cause !!!"); break;
    }
  }
  if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
  FreeTriggers();
  FreeSyncResources();
  if (!m_bMmuInfoValid) {
    if (m_pPort->ReadCacheMmuInfo()) {
      m_bMmuInfoValid = TRUE;
    } else {
      m_diag.LevelPrintf(1, "Couldn't get MMU and cache information !");
      m_pBase->RequestConnectionCheck();
    }
  }
  if (!breakRequested) Info()->m_inactiveAfterReset.SetItemValue(FALSE);
  // Set after the clean-up, so the new state appears when breakpoints, triggers and
  // synchronisation resources are already released.
  m_pBase->SetRunState(cause);
  m_bSyncActive = FALSE;
  return 1;
}

HRESULT CoCortexTargIntf::UpdateBreakpoints(LONG userBreakpoints) {
  if (!m_pPort) return NoPort();
  Trace(49, 2, "%s", "Update breakpoints");
  // With the core halted only the table is brought up to date; StartCore writes the trigger
  // registers at the next start.
  if (!IsRunning()) return m_pBrpTable ? m_pBrpTable->UpdateBreakpoints(userBreakpoints) : S_OK;
  // Cortex-M cores, and cores with halt synchronisation set, are updated while they run. Others
  // are halted for the update and started again at the same program counter.
  const BOOL live = m_coreKind.IsM() || (m_pTriggers && m_pTriggers->IsHaltSyncSet());
  BOOL haltedHere = FALSE;
  if (!live) {
    if (!m_pPort->BreakUserApp()) {
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    m_pBase->SetRunState(0x0101);
    Trace(49, 2, "UserAppHalted: 0x%08X", static_cast<unsigned>(ReadPC()));
    haltedHere = TRUE;
  }
  if (m_pBrpTable) m_pBrpTable->RemoveAllBreakpoints();
  // Symbols may have become known since the last try. AllocateTriggers sets the flag again if they
  // are still unresolved, so each update repeats the attempt.
  if (m_bTriggerSymbolsUnresolved && m_pTriggers) {
    m_bTriggerSymbolsUnresolved = FALSE;
    FreeTriggers();
    AllocateTriggers("UpdateBreakpoints: Allocating Trigger Resources failed!");
  }
  if (m_pBrpTable && m_pBrpTable->UpdateBreakpoints(userBreakpoints) != S_OK) {
    // The core stays halted in this case, so the full halt handling runs instead of the restart.
    if (haltedHere) OnUserAppHalted(FALSE, FALSE);
    return kBreakpointsNotSet;
  }
  if (!UpdateTriggerRegisters()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (!haltedHere) return S_OK;
  const ULONG pc = ReadPC();
  Trace(49, 2, "StartUserApp from: 0x%08X", static_cast<unsigned>(pc));
  BOOL running = FALSE;
  if (!m_pPort->StartUserAppEx(pc, 0, FALSE, FALSE, &running)) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  m_pBase->SetRunState(2);
  return S_OK;
}

void CoCortexTargIntf::CheckInactiveState(BOOL* breakRequest) {
  *breakRequest = FALSE;
  CInfo& info = *Info();
  const BOOL was = info.m_inactiveAfterReset.GetItemValue();
  const BOOL now = m_pPort ? m_pPort->IsInReset() : FALSE;
  info.m_inactiveAfterReset.SetItemValue(now);
  // When the core enters or leaves reset while running, the trigger registers are written again to
  // keep them in step with the target.
  if (was != now && IsRunning()) UpdateTriggerRegisters();
  if (!now) {
    if (info.m_isSlave.GetItemValue() && m_dwSyncKind == 2 && !IsMasterRunning()) {
      Trace(9, 1, "%s", "Slave Core is running but should be halted ! Request manual break !");
      *breakRequest = TRUE;
    }
  } else if (was && m_dwSyncKind == 2 && !IsMasterRunning()) {
    m_dwSyncKind = 0;
  }
}

// S_OK means that the core is held in reset, S_FALSE that it is not or that there is no
// information object.
HRESULT CoCortexTargIntf::GetStateAfterReset() {
  CInfo* info = Info();
  return info && info->m_inactiveAfterReset.GetItemValue() ? S_OK : S_FALSE;
}

HRESULT CoCortexTargIntf::OnPatternStop() {
  if (m_pUserStream) m_pUserStream->FlushAllChannels();
  return S_OK;
}

// ---------------------------------------------------------------- user streams and SIMIO

BOOL CoCortexTargIntf::PumpUserStreamsOut() {
  if (!m_pUserStream || !m_pPort) return TRUE;
  const DWORD channels = Info()->m_numOfSimioChannels.GetItemValue();
  BYTE buffer[kStreamChunk];
  for (DWORD channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    ULONG space = 0;
    // Never reads more from the target than the host channel can take, because data already read
    // has no way back. That is why a short PutTargetData below is an internal error.
    while (m_pUserStream->GetTargetDataSpace(channel, &space) == S_OK && space > 0) {
      DWORD got = 0;
      if (!m_pPort->ReadUserStream(channel, std::min<DWORD>(space, kStreamChunk), buffer, &got)) return FALSE;
      if (got == 0) break;
      ULONG taken = 0;
      if (m_pUserStream->PutTargetData(channel, got, buffer, &taken) != S_OK || taken < got) {
        m_diag.InternalError(kCortexStreamNotTaken, nullptr);
        return FALSE;
      }
    }
  }
  return TRUE;
}

BOOL CoCortexTargIntf::PumpUserStreamsIn() {
  if (!m_pUserStream || !m_pPort) return TRUE;
  const DWORD channels = Info()->m_numOfSimioChannels.GetItemValue();
  BYTE buffer[kStreamChunk];
  for (DWORD channel = 0; channel < channels; ++channel) {
    if (m_pUserStream->IsChannelOpen(channel) != S_OK) continue;
    ULONG pending = 0;
    while (m_pUserStream->GetHostDataCount(channel, &pending) == S_OK && pending > 0) {
      const ULONG want = std::min<ULONG>(pending, kStreamChunk);
      ULONG got = 0;
      if (m_pUserStream->GetHostData(channel, want, buffer, &got) != S_OK || got < want) {
        m_diag.InternalError(kCortexStreamShort, nullptr);
        return FALSE;
      }
      DWORD sent = 0;
      if (!m_pPort->WriteUserStream(channel, got, buffer, &sent)) return FALSE;
      if (sent < got) {
        // What the target did not accept goes back into the host channel for the next call: of 300
        // bytes with 200 sent, 100 are returned. The break avoids spinning on a full target
        // buffer.
        m_pUserStream->ReturnHostData(channel, got - sent);
        break;
      }
    }
  }
  return TRUE;
}

// Gives the port an address and a mask bit per channel and then sends waiting host data. An
// address that cannot be resolved is no error; FALSE comes from a missing port or a failed
// transfer. PollRunState passes quiet so that the message is not repeated at every poll.
BOOL CoCortexTargIntf::PrepareSimio(BOOL quiet) {
  if (!m_pPort) return FALSE;
  CSetup& setup = *Setup();
  const DWORD channels = Info()->m_numOfSimioChannels.GetItemValue();
  DWORD mask = 0;
  if (!m_coreKind.IsM()) setup.m_simioAddr.SetItemValue("0x00000000");
  for (DWORD channel = 0; channel < channels; ++channel) {
    // 0xFFFFFFFF marks a channel without an address and stays in force unless a valid one is found
    // below.
    m_pPort->SetSimioAddress(channel, 0xFFFFFFFF);
    if (!m_pUserStream) continue;
    // One bit per open channel: channels 0 and 2 open give a mask of 5.
    if (m_pUserStream->IsChannelOpen(channel) == S_OK) mask |= 1u << channel;
    if (m_pUserStream->IsChannelOpen(channel) == S_OK && m_pUserStream->IsAddressValid(channel) != S_OK) {
      std::string text = setup.m_simioAddr.GetItemValue();
      if (text.empty()) text = "g_JtagSimioAccess";
      ULONG address = 0;
      char* end = nullptr;
      // Base 0 accepts decimal and 0x notation. The text counts as a number only if it is consumed
      // completely; anything else is looked up as a symbol.
      const unsigned long number = std::strtoul(text.c_str(), &end, 0);
      bool resolved = !text.empty() && end && *end == '\0';
      if (resolved) {
        address = static_cast<ULONG>(number);
      } else {
        // The text may name one symbol per channel with a "%d".
        std::string symbol = text;
        // Only the first "%d" is replaced: "buffer%d" becomes "buffer2" for channel 2. A name
        // without it is shared by all channels.
        if (const size_t at = text.find("%d"); at != std::string::npos)
          symbol = text.substr(0, at) + std::to_string(channel) + text.substr(at + 2);
        resolved = m_pBase->ResolveAddress(symbol.c_str(), &address) == S_OK;
      }
      if (resolved) {
        m_pUserStream->SetAddress(channel, address);
      } else if (!quiet) {
        Trace(9, 1, "Invalid SIMIO synchronization address/symbol '%s' selected !\nSIMIO disabled !", text.c_str());
      }
    }
    ULONG address = 0xFFFFFFFF;
    if (m_pUserStream->GetAddress(channel, &address) == S_OK && channel < 4) m_pPort->SetSimioAddress(channel, address);
  }
  m_pPort->SetSimioChannelMask(mask);
  // Comes last because the transfer to the target relies on the addresses and the mask set above.
  return PumpUserStreamsIn();
}
