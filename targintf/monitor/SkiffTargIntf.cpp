// The serial monitor target interface: creation and aggregation of the generic object, the
// component operations with the chip-family decision, the port of each family and port type, and
// the monitor image.
#include "targintf/monitor/SkiffTargIntf.h"

#include <strings.h>

#include <cstdio>
#include <filesystem>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBSectionWrappers.h"
#include "framework/header/ZEBVersionInfo.h"
#include "platform/ui/Dialogs.h"
#include "targintf/monitor/CommDevSkiffTargetPort.h"
#include "targintf/monitor/CortexMLomaSkiffTargetPort.h"
#include "targintf/monitor/CortexMRs232SkiffTargetPort.h"
#include "targintf/monitor/LomaSkiffTargetPort.h"
#include "targintf/monitor/OstrelxRs232SkiffTargetPort.h"
#include "targintf/monitor/PpcRs232SkiffTargetPort.h"
#include "targintf/monitor/Resource.h"
#include "targintf/monitor/SetupDlg.h"
#include "targintf/monitor/ZrRs232SkiffTargetPort.h"

namespace {

// A numeric entry, or the default when it is missing.
ULONG SkiffNum(CZEBQueryEntryWrapper& entry, const char* name, ULONG defaultValue) {
  // An entry that is present with value 0 gives 0; the default stands in only when the query
  // fails. The flags read in InitSteps therefore treat a missing entry and a stored 0 alike when
  // their default is 0.
  ULONG value = defaultValue;
  return entry.QueryNumEntry(name, defaultValue, value) ? value : defaultValue;
}

bool SkiffContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool SkiffEqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The core description and its controller; a failed query raises the framework exception.
void SkiffCoreAndMcu(ITargIntfBase* base, CZEBCoreInfoWrapper& core, CZEBMcuInfoWrapper& mcu) {
  platform::ComPtr<IZEBCoreInfo> coreInfo;
  // Each step is tested before its result is used. The exception reaches the caller: Init and
  // PreparePort turn it into an internal error, while PrepareSetup carries on without a controller
  // type.
  if (!base || FAILED(base->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get())) throw CZEBException();
  platform::ComPtr<IZEBMcuInfo> mcuInfo;
  // The result code is not looked at; the null test on the next line decides whether there is a
  // controller description.
  core.GetMcuInfo(&mcuInfo);
  if (!mcuInfo || !mcu.Create(mcuInfo.Get())) throw CZEBException();
}

}  // namespace

// ---------------------------------------------------------------- creation

CoSkiffTargIntf::CoSkiffTargIntf() : TargIntfBaseImpl(kSkiffTargIntfName, &platform::IidOf<ISkiffTargIntf>()) {}

// The sheet and the port are held by raw pointers, so they are deleted here. This happens before
// the members they were handed, such as the working setup and the monitor image, are destroyed.
CoSkiffTargIntf::~CoSkiffTargIntf() {
  DeleteSetupDlg();
  ReleasePort();
}

HRESULT CoSkiffTargIntf::FinalConstruct() {
  // The inner object comes first: without it creation fails, and the command list never receives
  // the outer identity.
  const HRESULT hr = CreateInner({kSkiffTargIntfName, kSkiffTargIntfDescription, kSkiffTargIntfVersion});
  if (FAILED(hr)) return hr;
  m_guiItems.SetOuter(GetControllingUnknown());
  return S_OK;
}

void CoSkiffTargIntf::FinalRelease() { DestroyInner(); }

HRESULT CoSkiffTargIntf::InterfaceSupportsErrorInfo(REFIID iid) {
  // The table is built on the first call and kept; an identifier outside it gives S_FALSE, not an
  // error.
  static const GUID kIds[] = {*platform::GuidFromString("54C01140-F70B-11D2-9CC0-00105AAF26D3"),
                              *platform::GuidFromString("4F31DD60-F576-11D2-B0CD-0000B45B10B3"),
                              *platform::GuidFromString("078FD990-7323-11D3-BA95-00400141A0CE"),
                              platform::IidOf<ISkiffTargIntf>()};
  for (const GUID& id : kIds)
    if (iid == id) return S_OK;
  return S_FALSE;
}

// The two names are sections no generated target file carries: the generic object then takes
// the private configuration named after the component.
HRESULT CoSkiffTargIntf::GetProfileSection(BSTR family, BSTR* section, BSTR* key) {
  if (!section || !key) return E_POINTER;
  // A null family becomes an empty text, which matches neither name below and so keeps the
  // predecessor section chosen as the start value. Case is ignored here. Both strings are
  // detached, so the caller owns and frees them.
  const std::string text = family ? platform::Bstr(family).Utf8() : std::string();
  const char* name = "SkiffTargIntf.Predecessor16";
  if (SkiffEqualNoCase(text, "Zircel"))
    name = "SkiffTargIntf.Predecessor32";
  else if (SkiffEqualNoCase(text, "PowerPC"))
    name = "";
  *section = platform::Bstr(name).Detach();
  *key = platform::Bstr("BaudRate").Detach();
  return S_OK;
}

// ---------------------------------------------------------------- component operations

HRESULT CoSkiffTargIntf::SetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    // Level 0 passes a null sink on, so switching logging off does not depend on what the caller
    // gave as sink.
    return m_diag.SetLogLevel(level, level ? sink : nullptr, GetUnknown()) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoSkiffTargIntf::LogLevelChanged(ULONG level) {
  // Only the level changes; the sink given through SetLogLevel is passed back in.
  m_diag.SetLogLevel(level, m_diag.GetLogSink(), GetUnknown());
  return S_OK;
}

HRESULT CoSkiffTargIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  try {
    // A null sink is a request to let go of the current one, and that counts as success.
    if (!sink) {
      m_diag.ReleaseErrorInfoSink();
      return S_OK;
    }
    if (!m_diag.SetErrorInfoSink(sink)) {
      m_diag.SetLastErrorCode(E_FAIL);
      return E_FAIL;
    }
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoSkiffTargIntf::RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) {
  return InitGuiFrame(guiFrame, workspace);
}

HRESULT CoSkiffTargIntf::StoreSettings(IUnknown*, IUnknown*) { return S_OK; }

HRESULT CoSkiffTargIntf::QueryCapability(ULONG, ULONG*) { return S_FALSE; }

HRESULT CoSkiffTargIntf::WriteReport(IUnknown* file, LONG flags) {
  // The report is optional for the caller: a missing file, a file of the wrong kind or an
  // exception halfway through still ends in S_OK, with whatever was written up to then.
  if (!file) return S_OK;
  try {
    platform::ComPtr<DIZEBStdioFile> text;
    CZEBStdioFileWrapper wrapper;
    if (FAILED(file->QueryInterface(IID_PPV_ARGS(&text))) || !text || !wrapper.Create(text.Get())) return S_OK;
    wrapper.WriteString("\nSettings:\n");
    if (m_pSetup)
      Setup()->Dump(wrapper);
    else
      wrapper.WriteString("  Setup invalid\n");
    wrapper.WriteString("\nInfo:\n");
    if (m_pInfo)
      Info()->Dump(wrapper);
    else
      wrapper.WriteString("  Info invalid\n");
    if (m_pPort) m_pPort->WriteDiagInfo(wrapper, static_cast<DWORD>(flags));
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoSkiffTargIntf::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  // The two outputs are independent and either may be null; a caller wanting only the text leaves
  // before the version object is made.
  if (text) {
    char line[128];
    std::snprintf(line, sizeof line, "%s V%s", kSkiffTargIntfDescription, kSkiffTargIntfVersion);
    *text = platform::Bstr(line).Detach();
    if (!*text) return E_OUTOFMEMORY;
  }
  if (!info) return S_OK;
  *info = nullptr;
  const HRESULT hr = CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, info);
  // A failed call must not leave the caller a half-made object, so it is released and the pointer
  // cleared.
  if (FAILED(hr) && *info) {
    (*info)->Release();
    *info = nullptr;
  }
  return hr;
}

// ---------------------------------------------------------------- ITargIntfCommDev, setup access

HRESULT CoSkiffTargIntf::GetCommDevSerialNumber(ULONG* value) {
  // There is a port only between a successful PreparePort and ReleasePort, so a query outside that
  // span answers E_FAIL. GetCommDev and GetChannel follow the same rule.
  if (!m_pPort || !value) return E_FAIL;
  *value = m_pPort->GetCommDevSerialNumber();
  return S_OK;
}

HRESULT CoSkiffTargIntf::GetCommDev(IUnknown** device) {
  if (!m_pPort || !device) return E_FAIL;
  *device = m_pPort->GetCommDev();
  return S_OK;
}

HRESULT CoSkiffTargIntf::GetChannel(LONG* channel) {
  if (!m_pPort || !channel) return E_FAIL;
  *channel = m_pPort->GetChannel();
  return S_OK;
}

HRESULT CoSkiffTargIntf::GetCompSetup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  // The setup object exists from Init until Detach. QueryInterface below adds the reference that
  // the caller has to release.
  if (!m_pSetup) return E_FAIL;
  return m_pSetup->QueryInterface(platform::IidOf<DIZEBCompSetup>(), reinterpret_cast<void**>(setup));
}

HRESULT CoSkiffTargIntf::GetCompInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  if (!m_pInfo) return E_FAIL;
  return m_pInfo->QueryInterface(platform::IidOf<DIZEBCompInfo>(), reinterpret_cast<void**>(info));
}

void CoSkiffTargIntf::DeleteSetupDlg() {
  delete m_pSetupDlg;
  // Clearing the pointer lets ShowSetup, PrepareSetup, Detach and the destructor call this in any
  // order, as deleting null does nothing.
  m_pSetupDlg = nullptr;
}

HRESULT CoSkiffTargIntf::PrepareSetup(HWND parent) {
  if (!m_pSetup) return E_FAIL;
  // The sheet edits a copy, so cancelling leaves the live setup as it was. The sequence is
  // PrepareSetup, ShowSetup, then ApplySetup to copy back and SaveSetup to write the copy out.
  m_workingSetup.CopyFrom(*Setup());
  m_bSetupPrepared = TRUE;
  // Only one sheet is held at a time; one that was prepared but never shown goes before its
  // pointer is overwritten.
  DeleteSetupDlg();
  try {
    // The init page checks the commands the controller's architecture allows; some controllers
    // have baud rate lists of their own.
    m_workingSetup.m_initScript.List().SetArchType(Info() ? Info()->m_archType.GetItemValue() : 0);
    std::string mcuType;
    // The type only refines the sheet, so a failed query leaves it empty and the dialog can still
    // open.
    try {
      CZEBCoreInfoWrapper core;
      CZEBMcuInfoWrapper mcu;
      SkiffCoreAndMcu(m_pBase.Get(), core, mcu);
      mcu.GetType(mcuType);
    } catch (...) {
      mcuType.clear();
    }
    m_pSetupDlg = new CSetupDlg(m_workingSetup, Info(), m_bShowHiddenPages, parent ? CWnd::FromHandle(parent) : nullptr);
    m_pSetupDlg->SetOwner(this);
    m_pSetupDlg->SetControllerType(mcuType);
  } catch (...) {
    DeleteSetupDlg();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CoSkiffTargIntf::ShowSetup(HWND) {
  if (!m_pSetupDlg) return E_FAIL;
  INT_PTR answer = IDCANCEL;
  // An exception inside the dialog counts as Cancel and gives S_FALSE.
  try {
    answer = m_pSetupDlg->DoModal();
  } catch (...) {
    answer = IDCANCEL;
  }
  // A sheet is good for one run; showing the dialog again needs another PrepareSetup.
  DeleteSetupDlg();
  return answer == IDOK ? S_OK : S_FALSE;
}

HRESULT CoSkiffTargIntf::ApplySetup(tagTargIntfSetupApply*) {
  // Without the prepared flag, an apply that no PrepareSetup preceded would overwrite the live
  // setup with a working copy never filled from it. S_OK is returned even when nothing was copied.
  if (m_pSetup && m_bSetupPrepared) Setup()->CopyFrom(m_workingSetup);
  return S_OK;
}

HRESULT CoSkiffTargIntf::SaveSetup(DIZEBStorage* storage) {
  CZEBStorageWrapper node;
  try {
    if (!storage || !node.Create(storage)) return S_FALSE;
    // It is the working copy that is written, not the live setup, so the result does not depend on
    // ApplySetup having run. Every failure is reported as S_FALSE.
    return m_workingSetup.Store(node, &m_diag) ? S_OK : S_FALSE;
  } catch (...) {
    return S_FALSE;
  }
}

// ---------------------------------------------------------------- initialisation

HRESULT CoSkiffTargIntf::Init() {
  try {
    // The steps may throw from the framework wrappers or from allocation; nothing of these two
    // kinds may cross the interface, so both become the same internal error.
    return InitSteps();
  } catch (const CZEBException&) {
    return m_diag.InternalError(0x01000001, nullptr);
  } catch (const std::bad_alloc&) {
    return m_diag.InternalError(0x01000001, nullptr);
  }
}

HRESULT CoSkiffTargIntf::InitSteps() {
  // This must succeed first, since the settings below go through m_pBase without a null test.
  if (!OuterInit()) return E_FAIL;
  // The setup command reaches the generic object's setup dialog through the object itself.
  m_guiItems.SetHostUnknown(GetControllingUnknown());
  // Type 4, connect 0x19, memory 0x3F with mode 3 and value 1; the debug word 1 and the
  // miscellaneous bits 0x14 (the monitor extension and the target checksum) share the generic
  // object's feature word.
  m_pBase->SetCapability313(4);
  m_pBase->SetConnectOptions(0x19);
  m_pBase->SetMemMapOptions(0x3F);
  m_pBase->SetMemMapDefaultMode(3);
  m_pBase->SetMemMapCap265Value(1);
  m_pBase->SetFeatures(1);
  m_pBase->AddFeatures(0x14);
  m_bConnected = FALSE;

  if (FAILED(platform::CreateInstance(&m_pSetup)) || !m_pSetup)
    return m_diag.ResourceError(IDS_SKIFF_NO_SETUP_OBJECT, E_FAIL, nullptr, nullptr, 0);
  if (FAILED(platform::CreateInstance(&m_pInfo)) || !m_pInfo)
    return m_diag.ResourceError(IDS_SKIFF_NO_INFO_OBJECT, E_FAIL, nullptr, nullptr, 0);
  // Setup() and Info() give null until their objects exist, so the references are taken only after
  // both creations were checked.
  CSetup& setup = *Setup();
  CInfo& info = *Info();

  // The option is a convenience: a missing file, key or value, or an exception, leaves
  // m_bShowHiddenPages unchanged and Init goes on.
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ULONG value = 0;
    if (handler.Create() && handler.OpenZebIni(0, 1, root) && root.OpenKey(kSkiffTargIntfName, 0, key) &&
        key.ReadLong("ShowHiddenPages", value, 0))
      m_bShowHiddenPages = value != 0;
  } catch (...) {
  }

  CZEBCoreInfoWrapper core;
  CZEBMcuInfoWrapper mcu;
  SkiffCoreAndMcu(m_pBase.Get(), core, mcu);
  std::string family, coreType, mcuType;
  mcu.GetFamily(family);
  info.m_architecture.SetItemValue(family);
  core.GetType(coreType);
  mcu.GetType(mcuType);

  // The family name, compared with case, becomes the architecture number used from here on: 1
  // QZV-Ostrelx, 2 OstrelS-V2, 3 Zircel, 4 PowerPC, 5 ARM. MakePort, PreparePort and
  // SetPortChipKind switch on it, so a new family needs a branch in each of them.
  if (family == "Zircel") {
    info.m_archType.SetItemValue(3);
    info.SetZrDerivate(coreType);
  } else if (family == "QZV-Ostrelx") {
    info.m_archType.SetItemValue(1);
    // Replaces the mode 3 set for all families above; OstrelS-V2 does the same.
    m_pBase->SetMemMapDefaultMode(2);
  } else if (family == "OstrelS-V2") {
    info.m_archType.SetItemValue(2);
    m_pBase->SetMemMapDefaultMode(2);
    if (SkiffNum(core, "IsFennicx", 0) != 0) info.m_isFennicx.SetItemValue(TRUE);
  } else if (family == "PowerPC") {
    info.m_archType.SetItemValue(4);
  } else if (family == "ARM") {
    info.m_archType.SetItemValue(5);
    // The family name alone is not enough for ARM: a core type without CORTEXM in it is refused as
    // unsupported.
    if (!SkiffContains(coreType, "CORTEXM"))
      return m_diag.FormatResourceError(IDS_SKIFF_UNSUPPORTED_TARGET, E_FAIL, 0, coreType.c_str());
    if (SkiffContains(mcuType, "STM32")) info.m_isStm32.SetItemValue(TRUE);
  } else {
    return m_diag.FormatResourceError(IDS_SKIFF_UNSUPPORTED_TARGET, E_FAIL, 0, family.c_str());
  }
  const DWORD arch = info.m_archType.GetItemValue();
  setup.m_initScript.List().SetArchType(arch);

  // The setup's present value serves as the default, so a controller without the entry keeps it.
  // This runs before the stored profile is loaded further down; swapping the two would put the
  // controller's values over the stored ones.
  setup.m_loaderStart.SetVariable(SkiffNum(mcu, "BslStart", setup.m_loaderStart.GetItemValue()));
  setup.m_loaderSize.SetVariable(SkiffNum(mcu, "BslSize", setup.m_loaderSize.GetItemValue()));

  if (arch == 3) {
    ULONG base = 0;
    // SkiffNum would hide a missing entry behind its default; here a missing base address has to
    // stop Init, while a stored 0 is accepted.
    if (!core.QueryNumEntry("RegsBaseAddr", 0, base))
      return m_diag.FormatResourceError(IDS_SKIFF_INFO_QUERY, E_FAIL, 0, "RegsBaseAddr");
    m_dwRegsBaseAddr = base;
  } else {
    m_dwRegsBaseAddr = 0;
  }

  info.m_pllCalc.SetItemValue(std::string());
  std::string pllCalc;
  // An entry that is there but empty is treated like a missing one.
  if (mcu.QueryStringEntry("PllCalc", pllCalc) && !pllCalc.empty()) info.m_pllCalc.SetItemValue(pllCalc);
  // The controller description's clock figures are scaled by 1000, so 20000 becomes 20000000. The
  // system clock starts out equal to the internal clock.
  info.m_extClock.SetItemValue(mcu.GetExtClock() * 1000);
  info.m_intClock.SetItemValue(mcu.GetIntClock() * 1000);
  info.m_sysClock.SetItemValue(mcu.GetIntClock() * 1000);

  // This only reads the ranges; installing the filter over them is a separate operation, and
  // Detach removes it.
  m_filter.LoadFilterRanges(mcu);

  m_dwInitialClockDiv = SkiffNum(mcu, "InitialClockdiv", 0);
  info.m_ascBslAllowed.SetItemValue(SkiffNum(mcu, "HasBsl", 0) != 0);
  info.m_canBslAllowed.SetItemValue(SkiffNum(mcu, "HasCanBsl", 0) != 0);
  info.m_scrmSupport.SetItemValue(SkiffNum(mcu, "ScrmSupport", 0) != 0);
  info.m_canScrmSupport.SetItemValue(SkiffNum(mcu, "CanScrmSupport", 0) != 0);
  info.m_ascBslForceKLine.SetItemValue(SkiffNum(mcu, "ForceKLine", 0) != 0);
  // Unlike the flags around it, this count falls back to 1 when the entry is missing.
  info.m_pllValueCount.SetItemValue(SkiffNum(mcu, "PllValueCount", 1));
  info.m_canBslBug.SetItemValue(SkiffNum(mcu, "CanBslBug", 0) != 0);
  info.m_zrCanBslMode.SetItemValue(SkiffNum(mcu, "ZrCanBslMode", 0));
  info.m_zrkdAscBslBug.SetItemValue(SkiffNum(mcu, "ZRKDAscBslBug", 0) != 0);
  // The entry can only switch the detected mode on; when it is 0 or missing the information object
  // keeps its value.
  if (const ULONG abm = SkiffNum(mcu, "ForceAbmMode", 0)) info.m_abmModeDetected.SetItemValue(abm != 0);
  info.m_lumeraKlineBug.SetItemValue(SkiffNum(mcu, "LumeraKlineBug", 0) != 0);

  {
    platform::ComPtr<DIZEBStorage> profile;
    if (m_pBase->GetTargetProfile(&profile) == S_OK && profile) {
      CZEBStorageWrapper node;
      // The log level is tested last on purpose of evaluation order: put first, it would keep the
      // profile from being loaded whenever logging is low. A failed load does not fail Init, and
      // the setup is used as it stands.
      if ((!node.Create(profile.Get()) || !setup.Load(node, &m_diag)) && m_diag.IsLogLevel(10))
        m_diag.LevelPrintf(1,
                           "Failed to load target interface configuration !\nCheck setup before connecting target !");
    }
  }

  std::string folder;
  if (!QueryZEBPath(folder)) return E_FAIL;
  const std::string path = folder + "/skiffif_KRV.dat";
  // The library must be present even when the setup selects an external monitor, because that
  // choice can change after Init.
  if (!m_library.SetPathIfExists(path))
    return m_diag.FormatResourceError(IDS_SKIFF_MISSING_LIBRARY, E_FAIL, 0, path.c_str());
  return S_OK;
}

// ---------------------------------------------------------------- clean-up

HRESULT CoSkiffTargIntf::Detach() {
  m_bConnected = FALSE;
  // The order matters: the filter is removed while the generic object is still there, and the port
  // is closed before the monitor image, the information and the setup it was given pointers to are
  // emptied or released.
  if (m_pBase) m_filter.RemoveFilter(m_pBase.Get());
  ReleasePort();
  m_targMon.Clear();
  // A caller may still hold this object through GetCompInfo, so its contents are reset before our
  // reference is dropped; the setup below is treated the same way.
  if (m_pInfo) Info()->Reset();
  m_pInfo = nullptr;
  if (m_pSetup) Setup()->Reset();
  m_pSetup = nullptr;
  DeleteSetupDlg();
  m_workingSetup.Reset();
  m_bSetupPrepared = FALSE;
  m_diag.SetLogLevel(0, nullptr, nullptr);
  // The command list keeps plain pointers without references, so they are cleared before the inner
  // object is released.
  m_guiItems.SetHostUnknown(nullptr);
  m_guiItems.Detach();
  ReleaseInner();
  return S_OK;
}

// ---------------------------------------------------------------- port

CSkiffTargetPort* CoSkiffTargIntf::MakePort(DWORD archType, LONG portType, CSetup* setup, CInfo* info) {
  // The communication-device ports (types 2 to 4) take the ProgID of their type. Type 6 is the
  // UART channel of a LOMA server on the probe's pin.
  if (portType >= 2 && portType <= 4) {
    // The caller owns the port returned from any branch here and has to delete it; null means that
    // the combination has no port.
    const char* progId = CSetup::GetCommDevProgId(portType);
    CCommDevSkiffTargetPort* port = nullptr;
    switch (archType) {
      case 1:
      case 2:
        port = new COstrelxCommDevSkiffTargetPort(setup, info, progId);
        break;
      case 3:
        port = new CZrCommDevSkiffTargetPort(setup, info, progId);
        break;
      case 4:
        port = new CPpcCommDevSkiffTargetPort(setup, info, progId);
        break;
      case 5:
        port = new CCortexMCommDevSkiffTargetPort(setup, info, progId);
        break;
      default:
        return nullptr;
    }
    port->SetPortType(portType);
    return port;
  }
  switch (archType) {
    case 1:
    case 2:
      if (portType == SkiffPortLoma) return new CLomaSkiffTargetPort(setup, info);
      return new COstrelxRs232SkiffTargetPort(setup, info);
    case 3:
      // The port type plays no part for this family.
      return new CZrRs232SkiffTargetPort(setup, info);
    case 4:
      // PowerPC has no LOMA port: apart from the device types handled above, only the serial type
      // yields one.
      if (portType == SkiffPortCom) return new CPpcRs232SkiffTargetPort(setup, info);
      return nullptr;
    case 5:
      if (portType == SkiffPortLoma) return new CCortexMLomaSkiffTargetPort(setup, info);
      return new CCortexMRs232SkiffTargetPort(setup, info);
    default:
      return nullptr;
  }
}

BOOL CoSkiffTargIntf::PreparePort() {
  if (!m_pSetup || !m_pInfo) return FALSE;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  const DWORD arch = info.m_archType.GetItemValue();
  // The architecture number is set by InitSteps; any value outside 1 to 5 has no port class.
  if (arch < 1 || arch > 5) return FALSE;
  const LONG setupType = setup.m_portType.GetItemValue();
  // The open port is kept only if the setup asks for the very type stored in m_nPortType and
  // nothing was changed. That member holds the type after mapping, so a Zircel setup of type 2 is
  // stored as the serial type, does not match next time, and gets a new port.
  if (!(m_pPort && m_nPortType == setupType && !setup.IsPortChanged())) {
    ReleasePort();
    info.m_usedComPort.SetItemValue(0);
    LONG portType = setupType;
    // Type 1 on PowerPC leaves the choice of device open. It must resolve to 2, 3 or 4; otherwise
    // the call fails with the old port already released.
    if (arch == 4 && portType == 1) {
      // The device the host preselected, else the first registered of the setup's.
      platform::Bstr name;
      portType = m_pBase && m_pBase->GetCommDevDeviceName(22, 0, &name) == S_OK
                     ? CSetup::GetPortTypeFromName(name.Utf8())
                     : CSetup::GetDefaultCommDevPortType();
      if (portType < 2 || portType > 4) return FALSE;
    }
    // Zircel takes its serial port whatever the type; 16-bit and Cortex-M take types 2 to 4 and
    // unknown types as the serial port.
    LONG classType = portType;
    if (arch == 3 || ((arch != 4) && portType != SkiffPortLoma)) classType = SkiffPortCom;
    // The port receives plain pointers to the setup and information collections, so it must be
    // released before they are.
    m_pPort = MakePort(arch, classType, &setup, &info);
    if (!m_pPort) return FALSE;
    if (classType == SkiffPortCom) {
      platform::ComPtr<IZEBTargIntfPreSelCommDev> preselection;
      if (m_pInner && SUCCEEDED(m_pInner->QueryInterface(IID_PPV_ARGS(&preselection))) && preselection) {
        LONG com = -1;
        // A preselected number, where -1 means none, replaces the port's own before the number in
        // use is read back into the information object.
        if (preselection->GetPreSelection(&com) == S_OK && com != -1) m_pPort->SetComPortNumber(com);
      }
      info.m_usedComPort.SetItemValue(static_cast<UINT>(m_pPort->GetComPortNumber()));
    }
    m_pPort->SetTargMon(&m_targMon);
    // Only PowerPC can arrive here with types 2 to 4, as the mapping above turns them into the
    // serial type for the other families.
    if (classType >= 2 && classType <= 4) {
      // The generic object creates the device of the type; the port attaches to it.
      platform::ComPtr<IZEBCommDev> device;
      if (!m_pBase || m_pBase->CreateCommDev(CSetup::GetCommDevProgId(classType), &device) != S_OK || !device ||
          !m_pPort->AttachCommDev(&m_diag, device.Get())) {
        ReleasePort();
        return FALSE;
      }
    } else {
      platform::ComPtr<DIZEBStorage> profile;
      // The port is initialised only when a target profile exists. Without one it merely gets its
      // diagnostics owner below, and the call can still succeed.
      if (m_pBase && m_pBase->GetTargetProfile(&profile) == S_OK && profile && !m_pPort->Init(&m_diag)) {
        ReleasePort();
        return FALSE;
      }
      if (!profile) m_pPort->SetOwner(&m_diag);
    }
    // The port type the port was made for: a type taken as the serial port counts as 5.
    m_nPortType = classType;
  }
  try {
    // The chip kind is set on every call, also for a port that was kept. Failure shows up as an
    // exception from the description query.
    if (!SetPortChipKind()) return FALSE;
  } catch (const CZEBException&) {
    m_diag.InternalError(0x01000001, nullptr);
    return FALSE;
  }
  // The flag is cleared only after full success, so when a changed setup fails, the next call
  // builds the port again.
  setup.SetPortChanged(FALSE);
  return TRUE;
}

BOOL CoSkiffTargIntf::SetPortChipKind() {
  const DWORD arch = Info()->m_archType.GetItemValue();
  if (arch == 4) {
    // PowerPC has a single kind and returns before the controller descriptions are queried.
    m_pPort->SetChipKind(0x400);
    return TRUE;
  }
  CZEBCoreInfoWrapper core;
  CZEBMcuInfoWrapper mcu;
  SkiffCoreAndMcu(m_pBase.Get(), core, mcu);
  if (arch == 1 || arch == 2) {
    std::string family;
    mcu.GetFamily(family);
    if (!SkiffEqualNoCase(family, "OstrelS-V2")) {
      m_pPort->SetChipKind(0x100);
    } else {
      // The hundreds digit of a kind names the family and the lower digits a variant: 0x210 and
      // 0x200 both give 0x200 under the mask 0xF00 that LoadMonitorImage applies.
      m_pPort->SetChipKind(SkiffNum(core, "IsFennicx", 0) != 0 ? 0x210 : 0x200);
      m_pPort->SetBslErratum(SkiffNum(mcu, "BugBslX003", 0) != 0);
    }
  } else if (arch == 3) {
    m_pPort->SetChipKind(0x300);
  } else {
    std::string type;
    mcu.GetType(type);
    // 0x500 is the kind for types that contain neither name. The tests are not exclusive: a type
    // containing both would end as 0x501.
    int kind = 0x500;
    if (SkiffContains(type, "Sarn1")) kind = 0x502;
    if (SkiffContains(type, "Sarn4")) kind = 0x501;
    m_pPort->SetChipKind(kind);
  }
  return TRUE;
}

void CoSkiffTargIntf::ReleasePort() {
  if (!m_pPort) return;
  // The port is closed before it is deleted; the early return above makes a repeated release do
  // nothing.
  m_pPort->Close();
  delete m_pPort;
  m_pPort = nullptr;
  m_nPortType = 0;
}

BOOL CoSkiffTargIntf::ShowPortSetup(CSetup* setup, HWND parent, LONG portType) {
  // When the requested type is the one in use, the existing port shows its own dialog, and no
  // second port competes for the device.
  if (m_pPort && portType == m_nPortType) return m_pPort->ShowCommDevSetup(parent) ? TRUE : FALSE;
  // The serial ports' setup has no dialog of its own; the communication devices show theirs.
  if (!(portType == SkiffPortCom || (portType >= 2 && portType <= 4)) || !setup || !m_pInfo) return FALSE;
  // A temporary port is made over the caller's setup, without an information object, and freed on
  // every way out; m_pPort and m_nPortType stay as they are.
  std::unique_ptr<CSkiffTargetPort> port(MakePort(Info()->m_archType.GetItemValue(), portType, setup, nullptr));
  if (!port) return FALSE;
  platform::ComPtr<DIZEBStorage> profile;
  if (m_pBase && m_pBase->GetTargetProfile(&profile) == S_OK && profile && !port->Init(nullptr)) return FALSE;
  const BOOL shown = port->ShowCommDevSetup(parent) ? TRUE : FALSE;
  port->Close();
  return shown;
}

// ---------------------------------------------------------------- monitor image

BOOL CoSkiffTargIntf::LoadMonitorImage(const std::string& baseName) {
  if (!m_pSetup || !m_pInfo) return FALSE;
  CSetup& setup = *Setup();
  CInfo& info = *Info();
  // Cleared first, so that an image which cannot be read leaves no name behind.
  info.m_currMonImage.SetItemValue(std::string());
  CZEBSectionListWrapper code;
  std::string used;
  if (setup.m_useExtMon.GetItemValue()) {
    std::string path = setup.m_monitorPath.GetItemValue();
    // A relative path is taken from the installation folder: mon.hex becomes the folder, a slash
    // and mon.hex. If the folder cannot be found, the path is used unchanged.
    if (!std::filesystem::path(path).is_absolute()) {
      std::string folder;
      if (QueryZEBPath(folder)) path = folder + "/" + path;
    }
    BOOL read = FALSE;
    try {
      read = code.Create() && code.ReadFile(path.c_str());
    } catch (...) {
      read = FALSE;
    }
    if (!read) {
      m_diag.FormatResourceError(IDS_SKIFF_BAD_MONITOR_FILE, E_FAIL, 0, path.c_str());
      return FALSE;
    }
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "External Monitor Image used:\n  %s", path.c_str());
    used = path;
  } else {
    std::string name = baseName;
    // The suffix is chosen in this order: LOMA wins even with the K-line protocol set, .K needs
    // both that protocol and monitor type 1, and everything else takes .Def. A base name X on a
    // LOMA port reads X.LOMA.
    if (setup.m_portType.GetItemValue() == SkiffPortLoma)
      name += ".LOMA";
    else if (setup.m_kLineProt.GetItemValue() && setup.m_monType.GetItemValue() == 1)
      name += ".K";
    else
      name += ".Def";
    if (!m_library.ReadImage(name, &code)) {
      m_diag.FormatResourceError(IDS_SKIFF_DEFAULT_MONITOR, E_FAIL, 0, name.c_str());
      return FALSE;
    }
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Using default Monitor Image '%s'", name.c_str());
    used = name;
  }
  // Name and image are replaced before the checks below, so if one of those fails the name of the
  // attempted image remains while the former image is gone.
  info.m_currMonImage.SetItemValue(used);
  m_targMon.Clear();

  DWORD loaderStart = setup.m_loaderStart.GetItemValue();
  // Only this exact start moves, by 4 bytes, and only for derivative 2; any other configured start
  // is used as given.
  if (info.m_zrDerivate.GetItemValue() == 2 && loaderStart == 0xC0000000) loaderStart = 0xC0000004;
  // The kind comes from the port, so PreparePort has to run first; without a port it is 0 and the
  // exception on the next line cannot apply.
  const int kind = m_pPort ? m_pPort->GetChipKind() : 0;
  if (((kind & 0xF00) == 0x200 && setup.m_monType.GetItemValue() == 2)) loaderStart = 0xFFFFFFFF;
  // 0xFFFFFFFF means that no separate loader section is expected. The search is skipped, and the
  // same value is handed to SetImage.
  if (loaderStart != 0xFFFFFFFF) {
    BOOL found = FALSE;
    try {
      CZEBSectionWrapper section;
      // A section must begin exactly at the loader start. With a start of 0xC0000004, a section
      // that begins at 0xC0000000 and merely covers the address does not count.
      for (BOOL more = code.GetFirstSection(section, FALSE); more && !found; more = code.GetNextSection(section, FALSE))
        found = section.GetStartAddr() == loaderStart;
    } catch (...) {
      found = FALSE;
    }
    if (!found) {
      m_diag.ResourceError(IDS_SKIFF_BAD_LOADER_SECTION, E_FAIL, nullptr, nullptr, 0);
      return FALSE;
    }
  }
  if (!m_targMon.SetImage(code, loaderStart)) {
    m_diag.ResourceError(IDS_SKIFF_INVALID_IMAGE, E_FAIL, nullptr, nullptr, 0);
    return FALSE;
  }
  return TRUE;
}

BOOL CoSkiffTargIntf::IsMonitorArea(DWORD address, DWORD length) {
  // A zero length is turned away here because the inclusive end below would fall before the start,
  // or wrap to 0xFFFFFFFF for address 0.
  if (!m_pInfo || !Info()->IsZircel() || length == 0) return FALSE;
  // Both ends are inclusive: address 0x1000 with length 0x100 ends at 0x10FF.
  const DWORD last = address + length - 1;
  SectionList::CSectionList& list = m_targMon.MonitorList();
  for (ULONG i = 0; i < list.GetSectionCount(); ++i) {
    SectionList::CSection* section = list.GetSectionByIndex(i);
    if (!section || section->GetSize() == 0) continue;
    const DWORD start = section->GetStartAddr(), end = section->GetEndAddr();
    // The third test is for a request that encloses the section. For a section 0x2000 to 0x20FF,
    // address 0x1F00 with length 0x300 runs to 0x21FF: neither end lies inside, yet the section is
    // covered.
    if ((address >= start && address <= end) || (last >= start && last <= end) || (address < start && last > end))
      return TRUE;
  }
  return FALSE;
}
