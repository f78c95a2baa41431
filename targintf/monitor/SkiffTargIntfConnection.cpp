// The serial monitor target interface: connection, the memory primitives on the port, the user
// program and the monitor extension, the memory access filter and the command handler.
#include <cstdio>
#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/commands/DesktopWindow.h"
#include "interfaces/ZEBTargIntf.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SkiffTargIntf.h"

namespace {

// The access size of a width code: 1 byte, 4 bytes, else 2.
DWORD SkiffAccessSize(ULONG mode) {
  // Only the low byte selects the width, so mode 0x103 gives 4 bytes like mode 3.
  switch (mode & 0xFF) {
    case 1:
      return 1;
    case 3:
      return 4;
    default:
      return 2;
  }
}

}  // namespace

// ---------------------------------------------------------------- connection

HRESULT CoSkiffTargIntf::Connect(LONG option) {
  // Exceptions must not leave a COM method. What the wrappers or an allocation throw inside
  // ConnectSteps therefore ends here as error 0x01000003, the code ConnectSteps itself uses when
  // the core or MCU information cannot be had.
  try {
    return ConnectSteps(option);
  } catch (const CZEBException&) {
    return m_diag.InternalError(0x01000003, nullptr);
  } catch (const std::bad_alloc&) {
    return m_diag.InternalError(0x01000003, nullptr);
  }
}

HRESULT CoSkiffTargIntf::ConnectSteps(LONG option) {
  // Setup and info are dereferenced below without another test, so all three objects must exist
  // before anything else happens.
  if (!m_pBase || !m_pSetup || !m_pInfo) return E_FAIL;
  // The run state drops to 0 before any step can fail. Only the end of the successful path raises
  // it, so no early return can leave a stale state from the last connection.
  m_pBase->SetRunState(0);
  if (!PreparePort()) return m_diag.InternalError(0x01000002, nullptr);
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  const DWORD arch = info.m_archType.GetItemValue();

  // The image name has two parts: a prefix for the architecture and, for monitor types 1 and 2, an
  // entry of the MCU information. Architecture 5 with monitor type 2 gives "CortexM." followed by
  // the text of "DefCanSkiff"; for other monitor types LoadMonitorImage gets the prefix alone.
  std::string baseName;
  switch (arch) {
    case 1:
    case 2:
      baseName = "Ostrelx.";
      break;
    case 3:
      baseName = "Zircel.";
      break;
    case 4:
      baseName = "PowerPc.";
      break;
    case 5:
      baseName = "CortexM.";
      break;
    default:
      break;
  }
  const LONG monType = setup.m_monType.GetItemValue();
  if (monType == 1 || monType == 2) {
    CZEBCoreInfoWrapper core;
    CZEBMcuInfoWrapper mcu;
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    // The MCU information is reached only through the core information, so the core wrapper has to
    // be created before GetMcuInfo is called on it.
    if (FAILED(m_pBase->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get()))
      return m_diag.InternalError(0x01000003, nullptr);
    platform::ComPtr<IZEBMcuInfo> mcuInfo;
    core.GetMcuInfo(&mcuInfo);
    if (!mcuInfo || !mcu.Create(mcuInfo.Get())) return m_diag.InternalError(0x01000003, nullptr);
    std::string image;
    mcu.QueryStringEntry(monType == 1 ? "DefAscSkiff" : "DefCanSkiff", image);
    baseName += image;
  }

  // A failure here returns before the port is connected, so unlike the next step it has nothing to
  // disconnect.
  if (!LoadMonitorImage(baseName)) return E_FAIL;
  BOOL running = FALSE;
  if (!m_pPort->Connect(static_cast<DWORD>(option), &running)) {
    // Connect may have got part of the way before it failed, so the port is closed again before
    // the error is returned.
    m_pPort->Disconnect();
    return E_FAIL;
  }

  static const char* const kTexts[] = {
      "", "Ostrelx-Skiffer", "Pemrelx-Skiffer", "Zircel-Skiffer", "PowerPC-Skiffer", "CortexMx-Skiffer"};
  // The table has six entries, 0 to 5. The value is unsigned, so the upper limit is the only bound
  // to test; a new architecture needs both a new entry and a higher limit.
  std::string text = arch <= 5 ? kTexts[arch] : "";
  // At most one suffix is added: the port type is tested first, and K-Line counts only together
  // with monitor type 1.
  if (setup.m_portType.GetItemValue() == SkiffPortLoma)
    text += " (UART-over-XWP)";
  else if (setup.m_kLineProt.GetItemValue() && monType == 1)
    text += " (K-Line)";
  m_pBase->SetTargetVersion(text.c_str());
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Target booted and connected");

  if (m_pZircelBase) {
    void* record = nullptr;
    // The image comes as an untyped pointer, so the word is copied to byte offset 136 instead of
    // being stored through a typed one. If there is no image the step is skipped and the
    // connection still succeeds.
    if (m_pZircelBase->GetRegisterImage(&record) == S_OK && record) {
      const DWORD value = 0xA0000000;
      std::memcpy(static_cast<BYTE*>(record) + 136, &value, sizeof value);
    }
  }

  if (!m_filter.Ranges().empty()) {
    // A filter that cannot be installed is logged but does not fail the connection.
    if (m_filter.InstallFilter(m_pBase.Get())) {
      if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(2, "Memory access filter installed");
    } else if (m_diag.IsLogLevel(10)) {
      m_diag.LevelPrintf(0, "Failed to install memory access filter ! Please report !");
    }
  }
  // The connected flag and both states are set last, after every step that can return an error.
  m_bConnected = TRUE;
  m_pBase->SetRunState(1);
  m_pBase->SetConnectState(1);
  return S_OK;
}

HRESULT CoSkiffTargIntf::Disconnect() {
  // The filter is removed through the base and the port closed on its own; each step tests its own
  // pointer, so this also works when only part of a connection was built.
  if (m_pBase) m_filter.RemoveFilter(m_pBase.Get());
  if (m_pPort) m_pPort->Disconnect();
  return S_OK;
}

HRESULT CoSkiffTargIntf::TestConnection() {
  // The state is 0 while the port is asked and becomes 1 only on an answer. No answer returns
  // S_FALSE, which passes SUCCEEDED, so callers have to compare with S_OK.
  if (m_pBase) m_pBase->SetRunState(0);
  if (m_pPort && m_pPort->CheckConnection()) {
    if (m_pBase) m_pBase->SetRunState(1);
    return S_OK;
  }
  return S_FALSE;
}

// The monitor cannot reset the target: a target that still answers counts as reset.
HRESULT CoSkiffTargIntf::ResetTarget() {
  // Unlike in TestConnection, a target that does not answer is a failure code here.
  if (!m_pPort || !m_pPort->CheckConnection()) return E_FAIL;
  if (m_pBase) m_pBase->SetConnectState(1);
  return S_OK;
}

// ---------------------------------------------------------------- memory

HRESULT CoSkiffTargIntf::PortFailed() {
  // For calls the port itself could not carry out: the base is asked to check the connection. A
  // call that went through but reported invalid memory returns kNotValid instead and asks for no
  // check.
  if (m_pBase) m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

HRESULT CoSkiffTargIntf::BlockedByMonitor(DWORD address, DWORD length) {
  // The message names the first and the last blocked byte, hence the minus one: 4 bytes at 0x1000
  // are reported as 0x1000 to 0x1003. The caller gets S_FALSE although the message carries E_FAIL.
  m_diag.FormatResourceError(IDS_SKIFF_MONITOR_OVERWRITE, E_FAIL, 0, static_cast<unsigned>(address),
                             static_cast<unsigned>(address + length - 1));
  return S_FALSE;
}

HRESULT CoSkiffTargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  if (!m_pPort) return E_FAIL;
  // The test comes before any transfer, so a refused write changes nothing on the target.
  if (IsMonitorArea(address, SkiffAccessSize(mode))) return BlockedByMonitor(address, SkiffAccessSize(mode));
  BOOL valid = FALSE;
  // A mask of 0 stands for all bits and is replaced by 0xFFFFFFFF, so callers without a mask can
  // pass 0.
  if (!m_pPort->WriteValue(mode & 0xFF, 0, address, value, mask ? mask : 0xFFFFFFFF, &valid)) return PortFailed();
  return valid ? S_OK : kNotValid;
}

HRESULT CoSkiffTargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!m_pPort) return E_FAIL;
  BOOL valid = FALSE;
  DWORD read = 0;
  if (!m_pPort->ReadValue(mode & 0xFF, 0, address, &read, &valid)) return PortFailed();
  // The value is stored even when the port calls it invalid; the return code alone tells whether
  // it can be used.
  if (value) *value = read;
  return valid ? S_OK : kNotValid;
}

HRESULT CoSkiffTargIntf::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                       IUnknown* flags) {
  if (!m_pPort) return E_FAIL;
  // The whole list is tested before the first write. One blocked address refuses all of them, so
  // no list is half written, and only the first such address is reported.
  for (ULONG i = 0; addresses && i < count; ++i)
    if (IsMonitorArea(addresses[i], SkiffAccessSize(mode)))
      return BlockedByMonitor(addresses[i], SkiffAccessSize(mode));
  platform::ComPtr<IZEBFlagArray> status;
  if (flags) flags->QueryInterface(IID_PPV_ARGS(&status));
  BOOL valid = FALSE;
  if (!m_pPort->WriteValues(mode & 0xFF, 0, count, addresses, values, nullptr, status.Get(), &valid))
    return PortFailed();
  if (valid) return S_OK;
  // With a flag array the result is kNotAllValid, which points the caller to the single flags;
  // without one only kNotValid can be said.
  return flags ? kNotAllValid : kNotValid;
}

HRESULT CoSkiffTargIntf::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                      IZEBFlagArray* flags) {
  if (!m_pPort) return E_FAIL;
  BOOL valid = FALSE;
  // Reading cannot overwrite the monitor, so no area test is needed. The result codes follow
  // WriteMemMulti.
  if (!m_pPort->ReadValues(mode & 0xFF, 0, count, addresses, values, flags, &valid)) return PortFailed();
  if (valid) return S_OK;
  return flags ? kNotAllValid : kNotValid;
}

HRESULT CoSkiffTargIntf::WriteBlock(ULONG, ULONG start, ULONG count, const BYTE* data, IUnknown* flags) {
  if (!m_pPort) return E_FAIL;
  if (IsMonitorArea(start, count)) return BlockedByMonitor(start, count);
  // A Zircel program counter written as one word is the start address of the next start.
  if (m_pInfo && Info()->IsZircel() && count == 4 && start == m_dwRegsBaseAddr + 0xFE08 && data) {
    // The word is kept here and not sent to the port; Start uses it when called with 0xFFFFFFFF.
    // Only a write of exactly these 4 bytes is caught, while a larger block that covers the
    // address goes to the target.
    std::memcpy(&m_dwStartAddress, data, 4);
    return S_OK;
  }
  platform::ComPtr<IZEBFlagArray> status;
  if (flags) flags->QueryInterface(IID_PPV_ARGS(&status));
  BOOL valid = FALSE;
  // Width 1 is passed whatever mode the caller gave, so count is in bytes.
  if (!m_pPort->WriteBlock(1, 0, start, count, data, status.Get(), &valid)) return PortFailed();
  return valid ? S_OK : kNotValid;
}

HRESULT CoSkiffTargIntf::ReadBlock(ULONG, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!m_pPort) return E_FAIL;
  // The Zircel monitor reaches nothing at or below 0x7FFFFFFF.
  if (m_pInfo && Info()->IsZircel() && start <= 0x7FFFFFFF) {
    // Nothing is read and data keeps its old content. The port has not failed, so the answer is
    // kNotValid without a connection check. The limit applies to the start address: 0x7FFFFFFF
    // ends here, 0x80000000 goes to the port.
    if (flags) flags->SetNextFlags(count);
    return kNotValid;
  }
  BOOL valid = FALSE;
  if (!m_pPort->ReadBlock(1, 0, start, count, data, flags, &valid)) return PortFailed();
  return valid ? S_OK : kNotValid;
}

HRESULT CoSkiffTargIntf::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  if (!m_pPort) return E_FAIL;
  // The port reports no validity for a fill, so the result is either success or a port failure.
  if (!m_pPort->FillMemory(mode & 0xFF, 0, start, count, pattern)) return PortFailed();
  return S_OK;
}

HRESULT CoSkiffTargIntf::CopyBlock(ULONG, ULONG source, ULONG destination, ULONG count) {
  if (!m_pPort) return E_FAIL;
  if (!m_pPort->CopyMemory(0, source, destination, count)) return PortFailed();
  return S_OK;
}

HRESULT CoSkiffTargIntf::CalcCRC(ULONG, ULONG start, ULONG count, ULONG* checksum) {
  if (!m_pPort) return E_FAIL;
  WORD crc = 0;
  if (!m_pPort->CalcCrc16(0, start, count, &crc)) return PortFailed();
  // The CRC has 16 bits, so the upper half of the result is 0.
  if (checksum) *checksum = crc;
  return S_OK;
}

// ---------------------------------------------------------------- user program

HRESULT CoSkiffTargIntf::Start(ULONG address, LONG) {
  if (!m_pPort) return E_FAIL;
  // 0xFFFFFFFF asks for the address WriteBlock stored. Any other address is used for this start
  // only and leaves the stored one as it is.
  if (address == 0xFFFFFFFF) address = m_dwStartAddress;
  BOOL running = FALSE;
  if (!m_pPort->StartUserApp(address, 0, &running)) return E_FAIL;
  // State 2 is set only after the port has accepted the start.
  if (m_pBase) m_pBase->SetRunState(2);
  return S_OK;
}

// A monitor cannot stop a running user program.
HRESULT CoSkiffTargIntf::Break() {
  // When nothing runs there is nothing to stop and the call succeeds. Otherwise the program goes
  // on, state 2 is set again and S_FALSE tells the caller so.
  if (!m_pBase || m_pBase->IsRunning() != S_OK) return S_OK;
  m_pBase->SetRunState(2);
  return S_FALSE;
}

HRESULT CoSkiffTargIntf::Check() {
  // Only the state held by the base is looked at; the target is not asked.
  if (m_pBase && m_pBase->IsRunning() == S_OK) m_pBase->SetRunState(2);
  return S_OK;
}

// ---------------------------------------------------------------- monitor extension

HRESULT CoSkiffTargIntf::StartMonExt(ULONG address, ULONG bytes, void* params, ULONG) {
  if (!m_pPort) return E_FAIL;
  // The parameter block is fixed at two elements of 8 bytes; another size is refused rather than
  // cut or padded.
  if (bytes != 16) return E_INVALIDARG;
  if (address & 1) return m_diag.ResourceError(IDS_SKIFF_UNALIGNED, E_FAIL, nullptr, nullptr, 0);
  return m_pPort->WriteMonExtData(address, 8, 2, static_cast<const BYTE*>(params)) ? S_OK : E_FAIL;
}

HRESULT CoSkiffTargIntf::GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) {
  if (!m_pPort) return E_FAIL;
  // The buffer may be larger than the result but must hold the 16 bytes the port is asked for.
  if (bytes < 16) return E_INVALIDARG;
  BOOL done = FALSE;
  if (!m_pPort->ReadMonExtData(timeout, 8, 2, static_cast<BYTE*>(buffer), &done)) return E_FAIL;
  // The extension has not delivered its result within the timeout. This is no failure, and count
  // is left untouched.
  if (!done) return S_FALSE;
  if (count) *count = 16;
  return S_OK;
}

// ---------------------------------------------------------------- memory access filter

HRESULT CMyMemoryAccessFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown gets the same pointer as the filter interface, so COM identity comparisons hold.
  if (iid == IID_IUnknown || iid == platform::IidOf<IZEBMemoryAccessFilter>()) {
    *object = static_cast<IZEBMemoryAccessFilter*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMyMemoryAccessFilter::ReadMem(ULONG, ULONG, ULONG* value) {
  // The target is not touched. The value is cleared so that a caller who ignores the return code
  // sees 0 and not old memory.
  if (value) *value = 0;
  return CoSkiffTargIntf::kNotValid;
}

HRESULT CMyMemoryAccessFilter::ReadMemMulti(ULONG, ULONG count, const ULONG*, ULONG* values, IZEBFlagArray*) {
  for (ULONG i = 0; values && i < count; ++i) values[i] = 0;
  return CoSkiffTargIntf::kNotValid;
}

HRESULT CMyMemoryAccessFilter::ReadBlock(ULONG, ULONG, ULONG count, BYTE* data, IZEBFlagArray*) {
  if (data && count) std::memset(data, 0, count);
  return CoSkiffTargIntf::kNotValid;
}

void CMyMemoryAccessFilter::LoadFilterRanges(CZEBMcuInfoWrapper& mcu) {
  // Clearing first keeps a second load from adding the same ranges again.
  m_ranges.clear();
  for (int i = 0;; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "FilterMemAccRange%d", i);
    std::string text;
    // The first missing or empty entry ends the list, so entries must be numbered from 0 without a
    // gap: with 0, 1 and 3 present, only 0 and 1 are loaded.
    if (!mcu.QueryStringEntry(key, text) || text.empty()) break;
    unsigned first = 0, last = 0;
    // The text gives an inclusive end, the range a length: "0x00001000-0x00001FFF" becomes 0x1000
    // bytes from 0x1000. Text in another form is skipped and the loop goes on.
    if (std::sscanf(text.c_str(), "0x%08X-0x%08X", &first, &last) == 2)
      m_ranges.push_back({static_cast<ULONG>(first), static_cast<ULONG>(last - first + 1)});
  }
}

BOOL CMyMemoryAccessFilter::InstallFilter(ITargIntfBase* base) {
  if (!base) return FALSE;
  // Having nothing to filter counts as success.
  if (m_ranges.empty()) return TRUE;
  platform::ComPtr<IZEBHandleMemoryFilter> handler;
  if (FAILED(base->QueryInterface(IID_PPV_ARGS(&handler))) || !handler) return FALSE;
  const std::vector<tagZEBMemRange> ranges = m_ranges;
  ULONG cookie = 0;
  if (handler->InstallFilter(99, static_cast<ULONG>(ranges.size()), ranges.data(), 3, 0, this, &cookie) != S_OK)
    return FALSE;
  // The cookie is stored only after a successful install; RemoveFilter needs it to name the
  // filter.
  m_cookie = cookie;
  handler->SetFilterName(cookie, platform::Bstr("FilterMemAcc").Get());
  return TRUE;
}

void CMyMemoryAccessFilter::RemoveFilter(ITargIntfBase* base) {
  // Cookie 0 means that no filter is installed, so repeated calls do nothing.
  if (!base || !m_cookie) return;
  platform::ComPtr<IZEBHandleMemoryFilter> handler;
  if (SUCCEEDED(base->QueryInterface(IID_PPV_ARGS(&handler))) && handler) handler->RemoveFilter(m_cookie);
  m_cookie = 0;
}

// ---------------------------------------------------------------- commands

HRESULT CSkiffTargIntfGuiItemList::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) {
  if (!group || *group != CLSID_ZEBSkiffTargIntf) return OLECMDERR_E_UNKNOWNGROUP;
  // An unknown command gets status 0, neither supported nor enabled, and the call still succeeds.
  for (ULONG i = 0; commands && i < count; ++i)
    commands[i].cmdf = commands[i].cmdID == kSkiffCmdSetupTargIntf ? (OLECMDF_SUPPORTED | OLECMDF_ENABLED) : 0;
  return S_OK;
}

HRESULT CSkiffTargIntfGuiItemList::Exec(const GUID* group, DWORD command, DWORD, VARIANT* in, VARIANT*) {
  if (!group || *group != CLSID_ZEBSkiffTargIntf) return OLECMDERR_E_UNKNOWNGROUP;
  // The group is tested before the command, and each has its own error code, so a caller can tell
  // a foreign group from an unknown command.
  if (command != kSkiffCmdSetupTargIntf) return OLECMDERR_E_NOTSUPPORTED;
  return OnSetupTargIntf(in);
}

HRESULT CSkiffTargIntfGuiItemList::OnSetupTargIntf(VARIANT* in) {
  // The command takes no argument. VT_ERROR is accepted because that is how an omitted optional
  // argument arrives.
  if ((in && in->vt != VT_EMPTY && in->vt != VT_ERROR) || !m_pHost) return E_FAIL;
  platform::ComPtr<IZEBTargIntfSetupDlg> dialog;
  if (FAILED(m_pHost->QueryInterface(IID_PPV_ARGS(&dialog))) || !dialog) return E_FAIL;
  // The desktop window is found from the host's debug server (the generic object's base interface
  // shares its id with another declaration, which the finder must not be handed).
  platform::ComPtr<ITargIntfBase> base;
  platform::ComPtr<IZEBDebugServer> server;
  // A missing debug server is no error: the finder then gets a null server and the dialog is still
  // shown.
  if (SUCCEEDED(m_pHost->QueryInterface(IID_PPV_ARGS(&base))) && base) base->GetDebugServer(&server);
  CZebDesktopWindow desktop(server.Get(), ZEB_DESKTOP_ANY);
  LONG result = 0;
  return dialog->ShowSetupDlg(desktop.GetHandle(), 0, 0, &result);
}

HRESULT CoSkiffTargIntf::QueryCommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  // Both pairs of entry points, this one and QueryStatus with Exec, end in m_guiItems, so a new
  // command has to be added only there.
  return m_guiItems.QueryStatus(group, count, commands, text);
}

HRESULT CoSkiffTargIntf::ExecCommand(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return m_guiItems.Exec(group, command, options, in, out);
}

HRESULT CoSkiffTargIntf::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return QueryCommandStatus(group, count, commands, text);
}

HRESULT CoSkiffTargIntf::Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return ExecCommand(group, command, options, in, out);
}
