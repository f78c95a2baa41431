// The second-generation core target interface: the port, connect and disconnect, reset, the
// setup apply, the controller's base addresses, time measurement set-up and the TTF function.
#include <cstdio>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Time.h"
#include "targintf/zircel2/CommDevZrPort.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

// Builds the core's port, connects and resets the target through it, and keeps the state published
// on m_pBase in step. Connect clears the flags of the last session, has PreparePort reuse or build
// the port, and runs ConnectSequence, which connects and then publishes capabilities and run
// state. ResetTarget applies pending setup changes first and afterwards repeats the suspend, clock
// and time measurement steps. m_pPort and m_pDestroyPort belong together and change together. For
// time measurement, ConfigureTimeMeasurement picks timer and divider, the port holds the start and
// stop samples, and the Finish methods turn them into ticks. The TTF and arbitration interface
// calls enter the target access section themselves.
constexpr ULONG kZrCapExpressionTrace = 0x200;  // bit 9 of the capability word 1 (capability 304)

// The cast back to the concrete class makes the delete run that class's destructor, so each of
// these two functions fits only ports created as that class.
void ZrCoreDestroyZanPort(CZircelPort* port) { delete static_cast<CZanZrQVYPort*>(port); }
void ZrCoreDestroyCommDevPort(CZircelPort* port) { delete static_cast<CCommDevZrQVYPort*>(port); }

}  // namespace

// The level has to be greater than `above`: Trace(9, ...) prints from level 10 on. The text goes
// through "%s", so a percent sign in it is harmless.
void CoZrCoreTargIntf::Trace(DWORD above, int kind, const char* text) {
  if (m_diag.GetLevel() > above) m_diag.LevelPrintf(kind, "%s", text);
}

// ---------------------------------------------------------------- the port

void CoZrCoreTargIntf::ReleasePort() {
  // CoTrace lets go of the port before it is destroyed, so it is not left with a dangling pointer.
  CoTrace::SetPort(nullptr);
  if (m_pPort) {
    m_pPort->Exit();
    // A port adopted without a destroyer gets its Exit() but is not deleted; it stays with whoever
    // handed it over.
    if (m_pDestroyPort) m_pDestroyPort(m_pPort);
  }
  m_pPort = nullptr;
  m_pDestroyPort = nullptr;
  m_dwPortType = 0;
}

void CoZrCoreTargIntf::AdoptPort(CZircelPort* port, PortDestroyer destroy) {
  // The held port goes first, so `port` must not be the one already held: it would be destroyed
  // before it is adopted.
  ReleasePort();
  m_pPort = port;
  m_pDestroyPort = destroy;
  CoTrace::SetPort(port);
  // PreparePort compares this type with the setup's. Left at 0, it would make the next connect
  // replace the adopted port for any other type.
  if (CSetup* setup = Setup()) m_dwPortType = static_cast<DWORD>(setup->m_portType.GetItemValue());
  if (m_pPort && m_pZircelBase) {
    void* image = nullptr;
    if (m_pZircelBase->GetRegisterImage(&image) == S_OK) m_pPort->SetContextBuffer(static_cast<DWORD*>(image));
  }
}

BOOL CoZrCoreTargIntf::PreparePort() {
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  const DWORD type = static_cast<DWORD>(setup.m_portType.GetItemValue());
  // "PortType" is a reconnect item: its change marks the setup for a new port.
  if (m_pPort && m_dwPortType == type && !setup.IsReconnectRequired()) return TRUE;
  // The old port is released before the new one is opened, so a failure from here on leaves the
  // core without a port.
  ReleasePort();
  platform::ComPtr<DIZEBStorage> profile;
  if (m_pBase->GetTargetProfile(&profile) != S_OK || !profile) return FALSE;
  // The first generation makes the device access port whatever the setup names; a device
  // selection whose "Type" names the device access server resolves to it as well.
  if (static_cast<DWORD>(setup.GetEffectivePortType(static_cast<int>(type))) != 2 && !IsFirstGeneration()) {
    if (!PrepareCommDevPort(type)) return FALSE;
  } else {
    // The port stays local until Init has succeeded; the failure paths here delete it, and m_pPort
    // does not point at a half-built one.
    CZanZrQVYPort* port = nullptr;
    try {
      CZEBStorageWrapper storage;
      storage.Create(profile.Get());
      port = new CZanZrQVYPort(&setup, &info, &m_diag);
      if (!port->Init(0, &storage)) {
        port->Exit();
        delete port;
        return FALSE;
      }
    } catch (...) {
      // Null when the exception came from the storage or from the construction itself.
      if (port) {
        port->Exit();
        delete port;
      }
      return FALSE;
    }
    m_pPort = port;
    m_pDestroyPort = &ZrCoreDestroyZanPort;
  }
  // ReadSocBaseAddresses works through m_pPort, so the port is already stored at this point and a
  // failure has to be undone with ReleasePort, not with a plain delete.
  try {
    if (!ReadSocBaseAddresses()) {
      ReleasePort();
      return FALSE;
    }
  } catch (...) {
    ReleasePort();
    return FALSE;
  }
  CoTrace::SetPort(m_pPort);
  // The first generation records the port's own type: another "PortType" rebuilds it each time.
  m_dwPortType = IsFirstGeneration() ? 2 : type;
  // The later generations keep their changes marked until ConnectSequence has connected.
  if (IsFirstGeneration()) setup.ResetChangedMask();
  return TRUE;
}

BOOL CoZrCoreTargIntf::PrepareCommDevPort(DWORD type) {
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  CCommDevZrQVYPort* port = nullptr;
  try {
    platform::ComPtr<IZEBCommDev> device;
    // There are three ways to the device. A master with port type 1 takes the protocol's default
    // device, a master with another type attaches by the selection text, and any other core asks
    // for the device of the core named in m_masterCoreName.
    if (info.m_isMaster.GetItemValue()) {
      if (type == 1) {
        // The default device of the protocol; the generic object attaches it at once.
        if (m_pBase->AttachCommDevByProtocol(39, 0, &device) != S_OK || !device) {
          // Besides the message, this path leaves a failure class on the base and the text in
          // m_strConnectFailure, which Connect clears at its start.
          m_pBase->SetConnectionFailureClass(3);
          m_diag.ResourceError(IDS_ZRC_NO_DEFAULT_COMMDEV, E_FAIL, nullptr, nullptr, 0);
          if (!ZEBHeader::LoadComponentString(IDS_ZRC_NO_DEFAULT_COMMDEV, m_strConnectFailure))
            m_strConnectFailure.clear();
          return FALSE;
        }
      } else {
        CMyCommDevPropMap props;
        // The selection goes through the property map and back, so the device is attached by the
        // map's own form of the text, not by the raw setting.
        props.Parse(setup.m_commDevSel.GetItemValue());
        std::string text;
        props.Join(text);
        if (m_pBase->AttachCommDevByName(text.c_str(), &device) != S_OK || !device) return FALSE;
      }
    } else if (m_pBase->AttachMasterCommDev(info.m_masterCoreName.GetItemValue().c_str(), &device) != S_OK || !device) {
      return FALSE;
    }
    port = new CCommDevZrQVYPort(&setup, &info, &m_diag);
    if (!port->InitCommDev(device.Get())) {
      port->Exit();
      delete port;
      return FALSE;
    }
    port->SetEventClient(GetControllingUnknown());
    port->SetOwnerDiag(&m_diag);
  } catch (...) {
    // The exception may have come before the port was created, while the device was being
    // attached.
    if (port) {
      port->Exit();
      delete port;
    }
    return FALSE;
  }
  m_pPort = port;
  m_pDestroyPort = &ZrCoreDestroyCommDevPort;
  return TRUE;
}

BOOL CoZrCoreTargIntf::ReadSocBaseAddresses() {
  // The stored base is the fallback: the result of GetContextWord is not checked, and if the call
  // writes nothing this value is used.
  ULONG regs = m_dwRegsBase;
  if (m_pZircelBase) m_pZircelBase->GetContextWord(&regs);
  platform::ComPtr<IZEBCoreInfo> coreInfo;
  CZEBCoreInfoWrapper core;
  if (FAILED(m_pBase->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get())) return FALSE;
  ULONG values[3] = {};
  const char* keys[3] = {"ScuBaseAddr", "StmBaseAddr", "VglBaseAddr"};
  // All three entries are required. The first missing one is reported by its key, and the comma
  // expression then returns FALSE.
  for (int i = 0; i < 3; ++i)
    if (!core.QueryNumEntry(keys[i], 0, values[i]))
      return m_diag.FormatResourceError(IDS_ZRC_INFO_ENTRY, E_FAIL, 0, keys[i]), FALSE;
  if (IsFirstGeneration()) {
    // The cache maintenance of the controller.
    platform::ComPtr<IZEBMcuInfo> mcuInfo;
    CZEBMcuInfoWrapper mcu;
    // The result is not looked at; a failure shows as the null pointer tested next.
    core.GetMcuInfo(&mcuInfo);
    if (!mcuInfo || !mcu.Create(mcuInfo.Get())) return FALSE;
    ULONG cache[2] = {};
    const char* cacheKeys[2] = {"InvalidateCacheType", "InvalidateCacheAddr"};
    for (int i = 0; i < 2; ++i)
      if (!mcu.QueryNumEntry(cacheKeys[i], 0, cache[i]))
        return m_diag.FormatResourceError(IDS_ZRC_REGISTER_ADDRESS, E_FAIL, 0, cacheKeys[i]), FALSE;
    m_pPort->SetInvalidateCache(cache[0], cache[1]);
  }
  // values[] follows the order of keys[]. Changing one order without the other would hand the port
  // swapped addresses.
  m_pPort->SetBaseAddresses(regs, values[0], values[1], values[2]);
  m_pPort->SetTimerWord(m_dwTimerWord);
  m_pPort->SetAllowHaltAfterReset(Info()->m_allowHaltAfterReset.GetItemValue());
  void* image = nullptr;
  if (m_pZircelBase && m_pZircelBase->GetRegisterImage(&image) == S_OK)
    m_pPort->SetContextBuffer(static_cast<DWORD*>(image));
  return TRUE;
}

// ---------------------------------------------------------------- connect

HRESULT CoZrCoreTargIntf::Connect(LONG argument) {
  if (!m_pBase || !m_pSetup || !m_pInfo) return E_FAIL;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  // Run state and flags are cleared before anything can fail, so a failed connect does not show
  // the state of the session before.
  m_pBase->SetRunState(0);
  m_bForceDisconnect = FALSE;
  m_bRestart = FALSE;
  m_bBreakPending = FALSE;
  m_bNotAccessible = FALSE;
  m_bMonitorRan = FALSE;
  info.m_lastIoinfo.SetItemValue(0);
  ResetAccessErrorCounter();
  m_strConnectFailure.clear();
  HRESULT hr = E_FAIL;
  try {
    if (!PreparePort()) {
      ReleasePort();
      return E_FAIL;
    }
    // The setup's option wins, then the caller's argument, then 1. A setup of 0 with argument 3
    // connects with 3; a setup of 2 ignores the argument; 0 and 0 give 1.
    DWORD option = static_cast<DWORD>(setup.m_connOption.GetItemValue());
    if (option == 0) option = static_cast<DWORD>(argument);
    if (option == 0) option = 1;
    // Every core of the controller connects with the master's options (from the next connect on:
    // this one keeps the option taken above).
    if (!IsFirstGeneration() && !info.m_isMaster.GetItemValue()) CopyMasterConnOptions();
    // Records the option really used, which may differ from the setup's when that one is 0.
    info.m_actualConnOption.SetItemValue(static_cast<LONG>(option));
    hr = ConnectSequence(option);
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
  if (hr != S_OK) return hr;
  // The port's ID appears in the text for a first generation core whose format text loads and for
  // a master that has really connected. A pending connect and the other cores show only the name.
  // snprintf cuts a longer text to fit the buffer.
  char text[128];
  std::string format;
  if (IsFirstGeneration() && ZEBHeader::LoadComponentString(IDS_ZRC_CONNECTION_TEXT, format))
    std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(m_pPort->GetJtagId()));
  else if (info.m_isMaster.GetItemValue() && !m_bConnectPending)
    std::snprintf(text, sizeof text, "Zircel (%s), ID: %08Xh", info.m_coreName.GetItemValue().c_str(),
                  static_cast<unsigned>(m_pPort->GetJtagId()));
  else
    std::snprintf(text, sizeof text, "Zircel (%s)", info.m_coreName.GetItemValue().c_str());
  if (m_bConnectPending) Trace(9, 2, "Connect process pending...");
  m_pBase->SetTargetVersion(text);
  // NotifyCoprocessors does nothing until this is set. A pending connect sets it too, because
  // ConnectSequence returns S_OK for it.
  m_bConnectNotifyPending = TRUE;
  return S_OK;
}

// The first generation's reset helper halts at "ZanResetHelperBreakAddr": a number as it is,
// another text as a symbol, empty none (-1). Every reset through the port takes it: the reset's
// and the connect's with a reset.
void CoZrCoreTargIntf::PassResetBreakAddress() {
  // Null for a later generation, for no port and for a port of another class; then there is
  // nothing to pass.
  auto* zanPort = IsFirstGeneration() ? dynamic_cast<CZanZrQVYPort*>(m_pPort) : nullptr;
  if (!zanPort) return;
  const std::string text = Setup()->GetResetHelperBreakAddr();
  // (A 32-bit address above 0x7FFFFFFF is a number too.)
  int64_t number = 0;
  // "0x80000000" is taken as a number. A negative number or one above 32 bits is tried as a symbol
  // instead, and if ResolveAddress does not know it either, the address ends as 0xFFFFFFFF, the
  // same as for an empty text.
  ULONG address = 0xFFFFFFFF;
  if (text.empty())
    address = 0xFFFFFFFF;
  else if (StrVal64(text.c_str(), &number, NumTypeDetect) && number >= 0 && number <= 0xFFFFFFFF)
    address = static_cast<ULONG>(number);
  else if (m_pBase->ResolveAddress(text.c_str(), &address) != S_OK)
    address = 0xFFFFFFFF;
  zanPort->SetResetBreakAddress(address);
}

// With query TRUE the address is read and remembered, with FALSE the remembered one is published
// again. ConnectSequence does the first, ResetTarget the second after a reset that halted.
void CoZrCoreTargIntf::PassHaltAddress(BOOL query) {
  if (query) {
    // Stays at 0xFFFFFFFF when neither the context nor the port delivers an address, so an old one
    // is not kept.
    ULONG address = 0xFFFFFFFF;
    DWORD halt = 0;
    if (Setup()->m_handleAbmHeader.GetItemValue()) {
      if (m_pContext) m_pContext->GetProgramCounter(&address);
    } else if (m_pPort && m_pPort->GetHaltPc(&halt)) {
      address = halt;
    }
    m_dwHaltAddress = address;
  }
  if (m_pZircelBase) m_pZircelBase->SetCap303Value(m_dwHaltAddress);
}

BOOL CoZrCoreTargIntf::ReadDebugStatus() {
  // Another core than the master returns FALSE without a trace, so FALSE alone does not mean that
  // a read failed.
  if (!Info()->m_isMaster.GetItemValue()) return FALSE;
  BOOL ok = FALSE;
  // An exception counts as a failed read and ends in the trace below; it does not end the connect
  // or the reset that called.
  try {
    ok = m_debugSystem.GetInterface() && m_debugSystem.ReadStatus();
  } catch (...) {
  }
  if (!ok) Trace(9, 0, "Failed to read debug status !");
  return ok;
}

// Connects the port first, then publishes what it offers, and sets the run state last, once
// EnablePrav has shown whether the target runs. S_OK with m_bConnectPending set means that the
// port has not connected yet.
HRESULT CoZrCoreTargIntf::ConnectSequence(DWORD option) {
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  m_bConnectPending = FALSE;
  DWORD mask = 0;
  // If the mask cannot be read, the connect goes on with 0.
  try {
    if (m_prav.IsValid()) mask = m_prav.GetActiveEventMask();
  } catch (...) {
  }
  info.m_prsUsage.SetItemValue(mask);
  // Has to come before the port's Connect, which carries out the reset that uses the address.
  if (option == 1) PassResetBreakAddress();
  BOOL running = FALSE;
  if (!m_pPort->Connect(option, mask, m_pBase.Get(), &running)) {
    // In cold start mode a later generation may fail to connect. It is then shown as running and
    // inactive, and Disconnect sees m_bConnectPending and skips the target clean-up.
    if (!info.m_coldStartMode.GetItemValue() || IsFirstGeneration())
      return m_diag.ResourceError(IDS_ZRC_CANT_CONNECT, E_FAIL, nullptr, nullptr, 0);
    m_pBase->SetRunState(2);
    m_pBrpTable->SetBreakpointMode(1);
    info.m_inactiveAfterReset.SetItemValue(TRUE);
    m_bConnectPending = TRUE;
    return S_OK;
  }
  // The connect has taken in the whole setup. Left marked, the changes would be applied once more
  // by ApplySetupChanges at the next reset.
  setup.ResetChangedMask();
  const BOOL master = info.m_isMaster.GetItemValue();
  if (IsFirstGeneration()) {
    // The CLC registers: a failure ends the connect when the connection is gone.
    if (!UpdateSuspendHandling()) {
      m_diag.ResourceError(IDS_ZRC_CLC_REGISTERS, E_FAIL, nullptr, nullptr, 0);
      if (const HRESULT test = TestConnection(); test != S_OK) return test;
    }
  } else if (master && !UpdateSuspendHandling()) {
    Trace(9, 1, "Failed to update suspend settings !");
  }
  {
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    if (SUCCEEDED(m_pBase->GetCoreInfo(&coreInfo)) && coreInfo) CoTrace::Init(coreInfo.Get());
  }
  // The lock is held up to Unlock() below; an early return added in between would leave the base
  // locked.
  m_pBase->Lock();
  for (ULONG bits : {8u, 4u, 16u, 2u}) m_pBase->AddCapabilities1(bits);
  // The expression trace (and the instruction-pointer trace on it) runs on the communication
  // device's trace channel: only a port over a communication device offers it.
  if (m_pPort->GetCommDev())
    m_pBase->AddCapabilities1(kZrCapExpressionTrace);
  else
    m_pBase->RemoveCapabilities1(kZrCapExpressionTrace);
  ConfigureTimeMeasurement();
  ResetTimeMeasurement();
  // Here and below, each flag is either set or removed, so a reconnect over another port drops
  // what the last port offered.
  if (m_pPort->QueryCapability())
    m_pBase->SetMemMapOptionBits(0x2000);
  else
    m_pBase->ClearMemMapOptionBits(0x2000);
  WORD traceInfo[8] = {};
  m_pPort->GetTraceInfo(traceInfo);
  // GetSecondaryStatus later reports this value to the co-processor.
  m_bSecondaryStatus = m_pPort->IsTraceOpen();
  if (m_bSecondaryStatus)
    m_pBase->AddFeatures(0x80);
  else
    m_pBase->RemoveFeatures(0x80);
  if (m_pPort->QueryStateFlag())
    m_pBase->AddConnectOptions(0x8);
  else
    m_pBase->RemoveConnectOptions(0x8);
  m_pBase->Unlock();
  // Reads the halt address now, while the connect is fresh; a reset later republishes this one.
  if (IsFirstGeneration()) PassHaltAddress(TRUE);
  // The owner's controller information names the program counter register that the
  // instruction-pointer trace samples (the first generation's is "PC").
  {
    platform::ComPtr<IUnknown> owner;
    platform::ComPtr<IZEBControllerInfo> registers;
    // Feature 0x200 needs only the owner at this point, 0x400 also a program counter address that
    // SetSource accepts.
    if (m_pBase->QueryDebugServer(&owner) == S_OK && owner) {
      m_pBase->AddFeatures(0x200);
      owner->QueryInterface(IID_PPV_ARGS(&registers));
    }
    // With core index 2, for example, the register asked for is "CPU2_PC".
    char name[32];
    if (IsFirstGeneration())
      std::snprintf(name, sizeof name, "PC");
    else
      std::snprintf(name, sizeof name, "CPU%u_PC", static_cast<unsigned>(info.m_bsCoreIdx.GetItemValue()));
    ULONG pc = 0;
    if (registers && registers->GetRegisterAddress(platform::Bstr(name).Get(), &pc) == S_OK &&
        SetSource(m_pBase.Get(), pc, 32)) {
      m_pBase->AddFeatures(0x400);
    } else {
      // The conditional binds weaker than the |, so the first generation removes 0x200 and the
      // others 0x600.
      m_pBase->RemoveFeatures(IsFirstGeneration() ? 0x200 : 0x200 | 0x400);
    }
  }

  // The EMEM is set up at a connect only with option 1; ResetTarget does it after each reset that
  // leaves a master halted.
  if (master && option == 1 && !IsFirstGeneration() && !InitEmem()) Trace(9, 1, "Failed to initialize EMEM !");
  if (master && !IsFirstGeneration()) DetectActiveHsm();
  Sleep(100);

  HRESULT hr = S_OK;
  // With test mode support on, EnablePrav is left out and `running` keeps what the port's Connect
  // reported.
  if (!info.m_testModeSupport.GetItemValue()) {
    if (!m_pPort->EnablePrav(FALSE, &running)) {
      // Option 3 accepts the failure and takes the target as running; with any other option the
      // connection counts as lost.
      if (option == 3)
        running = TRUE;
      else
        hr = m_diag.ResourceError(IDS_ZRC_CONNECTION_LOST, E_FAIL, nullptr, nullptr, 0);
    }
  }
  // This runs even when hr already holds an error, which is returned just after it.
  if (m_pUserStream) {
    ULONG channels = 0;
    m_pUserStream->GetChannelCount(&channels);
    // Only missing channels are added, so a reconnect does not pile them up: with one present and
    // four wanted, three are created.
    for (; channels < info.m_numOfSimioChannels.GetItemValue(); ++channels)
      if (m_pUserStream->CreateChannel(nullptr) != S_OK) break;
  }
  if (hr != S_OK) return hr;

  // The filter is optional. Where it cannot be installed, a first generation connect fails, while
  // a later generation only traces it.
  if (!m_filter.GetRanges().empty() && setup.m_filterMemAcc.GetItemValue()) {
    if (m_filter.Install(GetControllingUnknown()))
      Trace(IsFirstGeneration() ? 9 : 49, 2, "Memory access filter installed");
    else if (IsFirstGeneration())
      return m_diag.ReportError("Failed to install memory access filter ! Please report !", E_FAIL, nullptr, nullptr,
                                0);
    else
      Trace(9, 1, "Failed to install memory access filter !");
  }
  if (IsFirstGeneration()) {
    // Running: the co-processor's suspend while halted follows the setup; halted: connected.
    if (running) {
      if (info.m_allowSuspendPvxWhileHalted.GetItemValue() && !UpdatePvxSuspend())
        Trace(9, 1, "Failed to update PVX suspend configuration !");
      m_pBase->SetRunState(2);
      m_pBrpTable->SetBreakpointMode(1);
    } else {
      m_pBase->SetRunState(0x101);
      m_pBase->SetConnectState(1);
      // The flag is not used here; the call is made for the clocks it stores in the info.
      BOOL clockChanged = FALSE;
      UpdateStmClock(&clockChanged);
    }
  } else if (CheckInactiveAfterReset(running)) {
    m_pBase->SetRunState(2);
    Trace(49, 2, "Connected: running");
    m_pBrpTable->SetBreakpointMode(1);
    info.m_inactiveAfterReset.SetItemValue(TRUE);
  } else {
    m_pBase->SetRunState(0x101);
    Trace(49, 2, "Connected: halted");
    // Connected: the generic interface takes target commands (the debug status read below).
    m_pBase->SetConnectState(1);
    if (info.m_inactiveAfterReset.GetItemValue()) info.m_inactiveAfterReset.SetItemValue(FALSE);
    BOOL clockChanged = FALSE;
    UpdateStmClock(&clockChanged);
    if (!IsFirstGeneration()) ReadDebugStatus();
  }
  // ResetTarget refuses every reset for as long as this is set, so the user is told at connect
  // time.
  if (info.m_testModeSupport.GetItemValue())
    Trace(9, 2,
          "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to deactivate Test Mode "
          "Support.");
  return S_OK;
}

// ---------------------------------------------------------------- disconnect

HRESULT CoZrCoreTargIntf::Disconnect() {
  CInfo* info = Info();
  m_bRestart = FALSE;
  m_bMonitorRan = FALSE;
  // The first generation has its own clean-up. In both variants the steps that need the target
  // come before DisconnectDevice, as they go through the port.
  if (IsFirstGeneration()) {
    // A running target loses its breakpoints and trigger settings first.
    if (info && m_pBase && m_pBase->IsDisconnected() != S_OK && m_pBase->IsRunning() == S_OK) {
      // A missing breakpoint table counts as nothing to remove, not as a failure.
      BOOL removed = !m_pBrpTable || m_pBrpTable->RemoveAllBreakpoints() == S_OK;
      if (m_pPort && !PortClearTriggers()) removed = FALSE;
      if (!removed) {
        Trace(9, 1, "Failed to remove breakpoints on disconnect !");
        Sleep(2000);
      }
    }
    if (m_pBase) m_filter.Remove(GetControllingUnknown());
    m_bBreakPending = FALSE;
    m_bNotAccessible = FALSE;
    if (info) info->m_lastIoinfo.SetItemValue(0);
    SetSource(nullptr, 0xFFFFFFFF, 0);
    if (m_pBase) {
      m_pBase->RemoveFeatures(0x200);
      m_pBase->RemoveFeatures(0x400);
      m_pBase->SetConnectState(0);
    }
    HRESULT hr = S_OK;
    // m_bKeepPort leaves the device connected unless a lost connection forces the disconnect. The
    // port object stays in either case, so PreparePort can use it again.
    if ((!m_bKeepPort || m_bForceDisconnect) && m_pPort) hr = m_pPort->DisconnectDevice() ? S_OK : E_FAIL;
    m_bForceDisconnect = FALSE;
    return hr;
  }
  // A pending connect has not reached the target, so there are no breakpoints or triggers to take
  // back.
  if (m_bConnectPending) {
    m_bSlaveCoresSuspended = FALSE;
  } else if (info && m_pBase) {
    const BOOL connected = m_pBase->IsDisconnected() != S_OK;
    // An inactive core is skipped even though the base shows it as running.
    if (connected && m_pBase->IsRunning() == S_OK && !info->m_inactiveAfterReset.GetItemValue()) {
      if (m_pBrpTable && m_pBrpTable->RemoveAllBreakpoints() != S_OK) Trace(9, 1, "Failed to remove breakpoints on disconnect !");
      if (m_pPort && !PortClearTriggers()) Trace(9, 1, "Failed to remove PRAV settings on disconnect !");
    }
    if (m_bSlaveCoresSuspended && connected && !info->m_inactiveAfterReset.GetItemValue()) {
      const ULONG index = info->m_bsCoreIdx.GetItemValue();
      // The core index selects one bit: 0 gives 1, 1 gives 2, 2 gives 4 and any other index 0.
      // With automatic HSM run control, index 1 gives 0x80000002.
      DWORD word = index == 0 ? 1 : index == 1 ? 2 : index == 2 ? 4 : 0;
      if (Setup() && Setup()->m_enableAutomaticHsmRunControl.GetItemValue()) word |= 0x80000000;
      PortWrite(1, 3, 0xF0000494, word, 0);
      m_bSlaveCoresSuspended = FALSE;
    }
  }
  if (m_pBase) m_filter.Remove(GetControllingUnknown());
  m_bConnectPending = FALSE;
  if (info) info->m_lastIoinfo.SetItemValue(0);
  SetSource(nullptr, 0xFFFFFFFF, 0);
  if (m_pBase) m_pBase->RemoveFeatures(0x200 | 0x400);
  HRESULT hr = S_OK;
  // m_bForceDisconnect stays set on this path until the next Connect clears it, and ConnectPvx
  // refuses until then.
  if ((!m_bKeepPort || m_bForceDisconnect) && m_pPort) hr = m_pPort->DisconnectDevice() ? S_OK : E_FAIL;
  if (info) info->m_inactiveAfterReset.SetItemValue(FALSE);
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Disconnected");
  return hr;
}

HRESULT CoZrCoreTargIntf::TestConnection() {
  try {
    if (!m_pPort) return 1;
    BOOL running = FALSE;
    if (m_pPort->EnablePrav(FALSE, &running)) return S_OK;
    // A running target counts as connected even though the probe failed, unless a break is
    // pending.
    if (m_pBase->IsRunning() == S_OK && !m_bBreakPending) return S_OK;
    // A target that does not answer gets the reset wait time and one more try before the
    // connection is given up.
    Sleep(Setup()->m_resetWaitTime.GetItemValue());
    if (m_pPort->EnablePrav(FALSE, &running)) return S_OK;
    m_pBase->SetRunState(0);
    // Makes the next Disconnect drop the device even with m_bKeepPort set.
    m_bForceDisconnect = TRUE;
    // 1 is S_FALSE and passes SUCCEEDED(), so callers compare with S_OK, as ConnectSequence does.
    return 1;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// ---------------------------------------------------------------- reset

HRESULT CoZrCoreTargIntf::GetStateAfterReset() {
  CInfo* info = Info();
  // S_OK means that the core is inactive after the reset; S_FALSE means that it is not, or that
  // there is no info.
  return info && info->m_inactiveAfterReset.GetItemValue() ? S_OK : S_FALSE;
}

BOOL CoZrCoreTargIntf::InitEmem() {
  const DWORD value = Setup()->m_execEmemInitOnReset.GetItemValue();
  // 0 asks for no initialisation, which counts as success, even without a port.
  if (value == 0) return TRUE;
  return m_pPort && m_pPort->EmemCtrl(1, TRUE, TRUE, 0, value);
}

BOOL CoZrCoreTargIntf::DetectActiveHsm() {
  CInfo& info = *Info();
  // Cleared before the read, so a failed read does not leave an old TRUE behind. The return value
  // tells only that the word was read; whether an HSM was found is in the info item.
  info.m_hsmBootEnabled.SetItemValue(FALSE);
  DWORD word = 0;
  if (PortRead(1, 3, 0xF8002034, &word) != CZircelPort::kMemOk) return FALSE;
  if (word & 1) {
    if (m_diag.GetLevel() > 99) m_diag.LevelPrintf(2, "Activated HSM has been detected !");
    info.m_hsmBootEnabled.SetItemValue(TRUE);
  }
  return TRUE;
}

// Returns S_OK for a reset that was refused or ignored as well, with a trace as the only hint.
// Errors are left to a failed setup apply, a failed port reset or an exception.
HRESULT CoZrCoreTargIntf::ResetTarget() {
  if (!m_pBase || !m_pSetup || !m_pInfo) return E_FAIL;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  m_pBase->SetRunState(0);
  const char* refused = nullptr;
  if (info.m_testModeSupport.GetItemValue())
    refused =
        "Test Mode Support activated --> Reset via debugger blocked\nUse Disconnect/Connect to deactivate Test Mode "
        "Support.";
  else if (setup.m_resetMode.GetItemValue() == 4 && !IsFirstGeneration())
    refused = "Reset mode 'block' selected --> Reset via debugger blocked.";
  if (refused) {
    Trace(9, 2, refused);
    // A refused reset shows the same run state as one that halted, and the stream's addresses are
    // dropped as after a real reset.
    m_pBase->SetRunState(0x1);
    if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
    return S_OK;
  }
  // The port is not touched here: the core is only marked as running and inactive, and
  // m_bReconnect is raised.
  if (info.m_coldStartMode.GetItemValue() && !IsFirstGeneration()) {
    Trace(9, 2, "Cold start mode: Reset ignored");
    m_pBase->SetRunState(2);
    m_pBrpTable->SetBreakpointMode(1);
    info.m_inactiveAfterReset.SetItemValue(TRUE);
    m_bReconnect = TRUE;
    if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
    return S_OK;
  }
  // The changes have to reach the port before the reset runs with them. If they cannot be applied,
  // there is no reset, only a request to check the connection.
  if (!ApplySetupChanges()) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  m_bBreakPending = FALSE;
  m_bNotAccessible = FALSE;
  info.m_lastIoinfo.SetItemValue(0);
  ResetAccessErrorCounter();
  HRESULT hr = S_OK;
  try {
    // Done anew for every reset, because the setting may name a symbol whose address has changed
    // since the last one.
    PassResetBreakAddress();
    BOOL running = FALSE;
    if (!m_pPort || !m_pPort->Reset(&running)) {
      m_pBase->RequestConnectionCheck();
      hr = E_FAIL;
    } else if (IsFirstGeneration()) {
      if (running) {
        m_pBase->SetRunState(2);
      } else {
        // Halted: the CLC registers, the connect's halt address, the clocks.
        m_pBase->SetRunState(0x1);
        if (UpdateSuspendHandling()) {
          // FALSE publishes the address found at the connect instead of reading it again.
          PassHaltAddress(FALSE);
        } else {
          m_diag.ResourceError(IDS_ZRC_CLC_REGISTERS, E_FAIL, nullptr, nullptr, 0);
          m_pBase->RequestConnectionCheck();
        }
        BOOL clockChanged = FALSE;
        UpdateStmClock(&clockChanged);
        ResetTimeMeasurement();
      }
    } else if (CheckInactiveAfterReset(running)) {
      m_pBase->SetRunState(2);
      Trace(49, 2, "Reset done: running");
      info.m_inactiveAfterReset.SetItemValue(TRUE);
      BOOL clockChanged = FALSE;
      UpdateStmClock(&clockChanged);
      ResetTimeMeasurement();
    } else {
      // Serves only the trace text below and shows as 0 when there is no context.
      ULONG pc = 0;
      if (m_pContext) m_pContext->GetProgramCounter(&pc);
      m_pBase->SetRunState(0x1);
      if (m_diag.GetLevel() > 49) m_diag.LevelPrintf(2, "Reset done: halted at 0x%08X", static_cast<unsigned>(pc));
      if (info.m_inactiveAfterReset.GetItemValue()) info.m_inactiveAfterReset.SetItemValue(FALSE);
      const BOOL master = info.m_isMaster.GetItemValue();
      if (setup.m_useRestartWhileRunningHandling.GetItemValue() && master) m_bRestart = TRUE;
      // The other cores leave these steps to the master.
      if (master) {
        if (!UpdateSuspendHandling()) Trace(9, 1, "Failed to update suspend settings !");
        if (!InitEmem()) Trace(9, 1, "Failed to initialize EMEM !");
        DetectActiveHsm();
      }
      ReadDebugStatus();
      BOOL clockChanged = FALSE;
      UpdateStmClock(&clockChanged);
      ResetTimeMeasurement();
    }
  } catch (...) {
    hr = m_diag.InternalError(0x0010000D, nullptr);
  }
  // Reached after a failed reset and after an exception too, since the target may have been reset
  // by then.
  if (m_pUserStream) m_pUserStream->InvalidateAllAddresses();
  return hr;
}

// ---------------------------------------------------------------- setup apply, time measurement

BOOL CoZrCoreTargIntf::ApplySetupChanges() {
  CSetup* setup = Setup();
  // Having nothing to apply is success. Without a connection or a port the changes stay marked,
  // and the next connect takes them in.
  if (!setup || setup->GetChangedMask() == 0 || !m_pBase || m_pBase->IsDisconnected() == S_OK || !m_pPort) return TRUE;
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Apply setup changes");
  if (!m_pPort->ApplySetup()) {
    if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(0, "Failed to apply setup changes !");
    return FALSE;
  }
  // Cleared only after success, so a failed apply is tried again the next time.
  setup->ResetChangedMask();
  // The changes may have selected another timer, so word and divider are worked out again.
  ConfigureTimeMeasurement();
  return TRUE;
}

void CoZrCoreTargIntf::ConfigureTimeMeasurement() {
  if (!m_pBase) return;
  if (IsFirstGeneration()) {
    // The STM's timer of the setup, its tick rate at once with the clock divider field 2.
    if (m_dwTimerMode && m_pPort && m_pPort->GetStmBase() && m_pllCalc.IsValid()) {
      const int which = Setup()->m_useStmForPtm.GetItemValue();
      // 0, 1 and 3 select themselves and any other value selects 2. The index picks the timer word
      // and its divider together, so both tables have to keep the same order.
      const int index = which == 0 ? 0 : which == 1 ? 1 : which == 3 ? 3 : 2;
      static const DWORD kStmDividers[4] = {1, 16, 256, 4096};
      m_dwTimerWord = m_dwTimerWords[index];
      m_dwTimerDivider = kStmDividers[index];
      m_pPort->SetTimerWord(m_dwTimerWord);
      // 0 means that no clock is known. The code then falls through to the lines that switch the
      // measurement off.
      if (const DWORD ticks = StmTicksPerSecond(2)) {
        m_pBase->AddFeatures(1);
        if (m_pExecTime) {
          m_pExecTime->SetSupported(1);
          m_pExecTime->SetFrequency(ticks);
          m_pExecTime->SetRangeTicks(0xFFFFFFFF);
        }
        return;
      }
    }
    m_pBase->RemoveFeatures(1);
    if (m_pExecTime) m_pExecTime->SetSupported(0);
    return;
  }
  if (m_dwTimerMode && m_pPort && m_pPort->SupportsTimeMeasurement() && m_pllCalc.IsValid()) {
    const int which = Setup()->m_useStmForPtm.GetItemValue();
    const int index = which == 0 ? 0 : which == 1 ? 1 : which == 3 ? 3 : 2;
    static const DWORD kDividers[4] = {1, 16, 256, 4096};
    m_dwTimerWord = m_dwTimerWords[index];
    m_dwTimerDivider = kDividers[index];
    m_pPort->SetTimerWord(m_dwTimerWord);
    m_pBase->AddFeatures(1);
    if (m_pExecTime) {
      m_pExecTime->SetSupported(1);
      // The rate is not known yet; FinishTimeMeasurement sets it once the clock control has been
      // sampled.
      m_pExecTime->SetFrequency(0);
      m_pExecTime->SetRangeTicks(0xFFFFFFFF);
    }
    return;
  }
  m_pBase->RemoveFeatures(1);
  if (m_pExecTime) m_pExecTime->SetSupported(0);
}

// The clocks from the clock calculator; the flag tells whether the clock the timer mode counts
// with changed (set until the calculator has answered).
BOOL CoZrCoreTargIntf::UpdateStmClock(BOOL* clockChanged) {
  *clockChanged = TRUE;
  if (!m_pllCalc.IsValid()) return FALSE;
  try {
    if (!m_pllCalc.ReadFromTarget(GetControllingUnknown())) return FALSE;
    CInfo* info = Info();
    if (!info) return TRUE;
    info->m_intClock.SetItemValue(m_pllCalc.GetMainClock());
    const DWORD system = m_pllCalc.GetPeriphClock();
    // The comparison has to come before the new value is stored. Timer mode 1 counts with the
    // system clock, other modes with the STM clock compared further down.
    if (m_dwTimerMode == 1) *clockChanged = info->m_sysClock.GetItemValue() != system;
    info->m_sysClock.SetItemValue(system);
    DWORD stm = 0;
    // Without a "StmClock" the call still succeeds, but outside timer mode 1 *clockChanged stays
    // TRUE, as nothing could be compared.
    if (!m_pllCalc.GetClock("StmClock", stm)) return TRUE;
    if (m_dwTimerMode != 1) *clockChanged = info->m_stmClock.GetItemValue() != stm;
    info->m_stmClock.SetItemValue(stm);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

DWORD CoZrCoreTargIntf::PrepareTimeMeasurement() {
  CInfo* info = Info();
  if (!info || !m_pPort) return 0;
  DWORD ticks = 0;
  if (m_dwTimerMode == 1) {
    // The divider is in bits 8 to 10 of the stop sample, so that sample has to be taken first.
    // With 0x200 and a system clock of 100 MHz, 100000000 / 2 gives 50000000, and a timer divider
    // of 16 leaves 3125000 ticks per second.
    const DWORD divider = (m_pPort->GetTimerSamples(TRUE)[0] >> 8) & 7;
    // Avoids a division by zero. The 1 returned is not the 0 that callers take for "no rate", and
    // m_ptmTicksPerSecond keeps its old value.
    if (!divider) return 1;
    ticks = static_cast<DWORD>(info->m_sysClock.GetItemValue()) / divider;
  } else {
    ticks = static_cast<DWORD>(info->m_stmClock.GetItemValue());
  }
  if (m_diag.GetLevel() > 74)
    m_diag.LevelPrintf(2, "Prepare time measurement: %d ticks per second", static_cast<int>(ticks / m_dwTimerDivider));
  ticks /= m_dwTimerDivider;
  info->m_ptmTicksPerSecond.SetItemValue(ticks);
  return ticks;
}

void CoZrCoreTargIntf::FinishTimeMeasurement(BOOL clockChanged) {
  CInfo* info = Info();
  if (!info || !m_pPort) return;
  // FALSE selects the samples from the start of the run, TRUE those from its end. Word 0 is the
  // clock control and word 2 the timer count.
  const DWORD* start = m_pPort->GetTimerSamples(FALSE);
  const DWORD* stop = m_pPort->GetTimerSamples(TRUE);
  // The first reason found is the one reported, and a changed clock comes before the bit checks.
  // Both samples have to pass, as the setting may have changed during the run.
  const char* invalid = nullptr;
  if (clockChanged)
    invalid = "STM setup changed: Time measurement result is invalid !";
  else if (!(start[1] & 0x20000000) || !(stop[1] & 0x20000000))
    invalid = "STM suspend configuration invalid for time measurement !";
  else if ((start[0] & 2) || (stop[0] & 2))
    invalid = "STM module disabled: Time measurement result is invalid !";
  if (invalid) {
    if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "%s", invalid);
    if (m_pExecTime) m_pExecTime->SetValid(0);
    info->m_ptmLastTicks.SetItemValue(0);
    return;
  }
  const DWORD ticksPerSecond = PrepareTimeMeasurement();
  if (!ticksPerSecond) {
    // No rate turns the measurement off as unsupported, whereas the cases above only mark this
    // result as invalid.
    if (m_pExecTime) m_pExecTime->SetSupported(0);
    info->m_ptmLastTicks.SetItemValue(0);
    return;
  }
  if (m_pExecTime) m_pExecTime->SetFrequency(ticksPerSecond);
  // The unsigned difference survives one wrap of the counter: a start of 0xFFFFFFF0 and a stop of
  // 0x10 give 32 ticks. A run longer than one full round cannot be told from a short one.
  const DWORD measured = stop[2] - start[2];
  if (m_diag.GetLevel() > 74)
    m_diag.LevelPrintf(2, "Time measurement: %d ticks, %f ms", static_cast<int>(measured),
                       static_cast<double>(measured) / static_cast<double>(ticksPerSecond) * 1000.0);
  // Adds to the sum of earlier runs; ResetTimeMeasurement sets it back to 0.
  if (m_pExecTime) m_pExecTime->AddTicks(measured);
  info->m_ptmLastTicks.SetItemValue(measured);
}

// The clock calculator's system clock (read from the target while it has none) divided by the
// clock control's divider field and the timer's divider.
DWORD CoZrCoreTargIntf::StmTicksPerSecond(DWORD field) {
  // 0 would divide by zero below; the result 0 tells the caller that there is no rate.
  if (!field) return 0;
  DWORD clock = 0;
  try {
    if (m_pllCalc.IsValid()) {
      clock = m_pllCalc.GetPeriphClock();
      // The target is read only while the calculator has no clock, so repeated calls cost no
      // further access.
      if (!clock && m_pllCalc.ReadFromTarget(GetControllingUnknown())) clock = m_pllCalc.GetPeriphClock();
    }
  } catch (...) {
    clock = 0;
  }
  // The integer divisions cut off: 100000000 / 2 / 256 gives 195312.
  return clock / field / m_dwTimerDivider;
}

// The clock control and the selected timer at the start (stop FALSE) or the end of a run.
void CoZrCoreTargIntf::SampleStm(BOOL stop) {
  if (!m_pPort || !m_dwTimerMode) return;
  // Preset to 0, as the answers of the two reads are not looked at.
  DWORD control = 0, timer = 0;
  PortRead(1, 3, m_dwStmClc, &control);
  PortRead(1, 3, m_dwTimerWord, &timer);
  // The middle word is passed as 0; FinishStmMeasurement evaluates only words 0 and 2.
  m_pPort->SetTimerSamples(stop, control, 0, timer);
}

// The first generation's evaluation: a changed system clock or divider field invalidates it.
void CoZrCoreTargIntf::FinishStmMeasurement(BOOL invalid) {
  CInfo* info = Info();
  if (!info || !m_pPort) return;
  // Takes the stop sample itself. This has to come before PrepareTimeMeasurement, which reads the
  // divider from that sample.
  SampleStm(TRUE);
  const DWORD* start = m_pPort->GetTimerSamples(FALSE);
  const DWORD* stop = m_pPort->GetTimerSamples(TRUE);
  // 0x700 covers the divider field, bits 8 to 10. A change from 0x200 to 0x300 leaves 0x100 and
  // makes the result invalid, because the timer ran at two rates.
  if (invalid || ((start[0] ^ stop[0]) & 0x700)) {
    if (m_diag.GetLevel() > 9) m_diag.LevelPrintf(1, "PLL/STM setup changed: Time measurement result is invalid !");
    if (m_pExecTime) m_pExecTime->SetValid(0);
    info->m_ptmLastTicks.SetItemValue(0);
    return;
  }
  const DWORD ticksPerSecond = PrepareTimeMeasurement();
  // Unlike FinishTimeMeasurement, this leaves the measurement marked as supported.
  if (!ticksPerSecond) {
    info->m_ptmLastTicks.SetItemValue(0);
    return;
  }
  const DWORD measured = stop[2] - start[2];
  if (m_diag.GetLevel() > 74)
    m_diag.LevelPrintf(2, "Time measurement: %d ticks, %f ms", static_cast<int>(measured),
                       static_cast<double>(measured) / static_cast<double>(ticksPerSecond) * 1000.0);
  if (m_pExecTime) {
    m_pExecTime->SetFrequency(ticksPerSecond);
    m_pExecTime->AddTicks(measured);
  }
  info->m_ptmLastTicks.SetItemValue(measured);
}

void CoZrCoreTargIntf::ResetTimeMeasurement() {
  // A measurement that is switched off keeps its last ticks and validity.
  if (m_pExecTime && m_pExecTime->IsEnabled() == S_OK) {
    m_pExecTime->SetTicks(0);
    m_pExecTime->SetValid(0);
  }
}

// ---------------------------------------------------------------- IZEBTtfCtrl

BOOL CoZrCoreTargIntf::IsAccessBlockedByTtf() {
  // Accesses are held back only while the TTF is active, its flag 0x8000 is set and the target
  // runs; a halted target is accessed normally. The co-processor's memory requests then report
  // "not done" instead of an error.
  return m_bTtfActive && (m_dwTtfFlags & 0x8000) && m_pBase && m_pBase->IsRunning() == S_OK;
}

HRESULT CoZrCoreTargIntf::SetTtfRequested(LONG on) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  // Records the wish only. GetTtfActive reports m_bTtfActive, a separate flag.
  m_bTtfRequested = on != 0;
  m_pBase->EndTargetAccess();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetTtfActive(LONG* on) {
  if (!on) return E_POINTER;
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  *on = m_bTtfActive;
  m_pBase->EndTargetAccess();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::SetTtfAddress(const char* text) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  // A null text clears the address.
  m_strTtfAddress = text ? text : "";
  m_pBase->EndTargetAccess();
  return S_OK;
}

// Detach() gives the string away, so the caller has to free it with SysFreeString.
HRESULT CoZrCoreTargIntf::GetTtfAddress(BSTR* text) {
  if (!text) return E_POINTER;
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  *text = platform::Bstr(m_strTtfAddress).Detach();
  m_pBase->EndTargetAccess();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::ResolveTtfAddress(ULONG* address) {
  if (!address) return E_POINTER;
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  // The address is kept as text and resolved at each call, so a symbol follows its current
  // address. The result is held in `ok` so that the section is left before returning.
  const BOOL ok = GetAddress(m_strTtfAddress.c_str(), address);
  m_pBase->EndTargetAccess();
  return ok ? S_OK : E_FAIL;
}

HRESULT CoZrCoreTargIntf::SetTtfFlags(ULONG flags) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  m_dwTtfFlags = flags;
  m_pBase->EndTargetAccess();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetTtfFlags(ULONG* flags) {
  if (!flags) return E_POINTER;
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  *flags = m_dwTtfFlags;
  m_pBase->EndTargetAccess();
  return S_OK;
}

// ---------------------------------------------------------------- IZEBDebugArbitration

HRESULT CoZrCoreTargIntf::IsArbitrationNeeded(LONG* mode) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return m_diag.GetLastErrorCode();
  // Without a setup the answer stays S_OK and *mode is not written, so the caller should preset
  // it.
  HRESULT hr = S_OK;
  try {
    if (!mode)
      hr = E_POINTER;
    else if (const CSetup* setup = Setup())
      *mode = setup->m_etksArbiterMode.GetItemValue();
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetAccess();
  return hr;
}

HRESULT CoZrCoreTargIntf::Lock(LONG mode) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return m_diag.GetLastErrorCode();
  HRESULT hr = E_FAIL;
  try {
    BOOL granted = FALSE;
    // S_FALSE means that the request went through but was not granted, E_FAIL that it could not be
    // made.
    if (m_pPort && m_pPort->RequestArbitration(mode, &granted)) hr = granted ? S_OK : S_FALSE;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetAccess();
  return hr;
}

HRESULT CoZrCoreTargIntf::GetArbitration(LONG* granted) {
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return m_diag.GetLastErrorCode();
  // E_FAIL stands when the port is missing or gives no answer, and *granted is then not written.
  // Otherwise the assignment below stores 1 or 0 and chooses S_OK or S_FALSE by the same value.
  HRESULT hr = E_FAIL;
  try {
    BOOL state = FALSE;
    if (!granted)
      hr = E_POINTER;
    else if (m_pPort && m_pPort->GetArbitration(&state))
      hr = (*granted = state ? 1 : 0) ? S_OK : S_FALSE;
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetAccess();
  return hr;
}

HRESULT CoZrCoreTargIntf::GetTtfStatus(ULONG* status) {
  if (!status) return E_POINTER;
  if (!m_pBase || m_pBase->BeginTargetAccess() != S_OK) return E_FAIL;
  *status = m_dwTtfStatus;
  m_pBase->EndTargetAccess();
  return S_OK;
}
