// The 16-bit target interface: creation and aggregation of the generic object, its services and
// the component operations, initialisation and clean-up.
#include "targintf/ostrel/OstrelV2TargIntf.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"

namespace {

// The default also replaces whatever a failed query may have written to value, so callers get
// either the stored number or their own default.
ULONG OstrelCoreNum(CZEBQueryEntryWrapper& entry, const char* name, ULONG defaultValue) {
  ULONG value = defaultValue;
  return entry.QueryNumEntry(name, defaultValue, value) ? value : defaultValue;
}

}  // namespace

// ---------------------------------------------------------------- creation

CoOstrelV2TargIntf::CoOstrelV2TargIntf()
    : TargIntfBaseImpl(kOstrelV2TargIntfName, &platform::IidOf<IOstrelV2TargIntf>()),
      m_sleep([](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

// Detach performs the same two steps, and the destructor repeats them for an object that goes
// without a Detach. Both must therefore tolerate a second call.
CoOstrelV2TargIntf::~CoOstrelV2TargIntf() {
  DeleteSetupSheet();
  ClosePort();
}

HRESULT CoOstrelV2TargIntf::FinalConstruct() {
  const HRESULT hr = CreateInner({kOstrelV2TargIntfName, kOstrelV2TargIntfDescription, kOstrelV2TargIntfVersion});
  // The GUI item list gets the controlling unknown once the inner object exists; after a failed
  // CreateInner it is left without one.
  if (SUCCEEDED(hr)) m_guiItemList.SetOuter(GetControllingUnknown());
  return hr;
}

void CoOstrelV2TargIntf::FinalRelease() { DestroyInner(); }

// ---------------------------------------------------------------- services

// Only the family's own interface carries error information here.
HRESULT CoOstrelV2TargIntf::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == platform::IidOf<IOstrelV2TargIntf>() ? S_OK : S_FALSE;
}

HRESULT CoOstrelV2TargIntf::QueryService(REFGUID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // An unknown service and a path whose object does not exist yet (before Init, or after clean-up)
  // end the same way: a null pointer stays null through the cast, and the answer is E_NOINTERFACE.
  IUnknown* target = nullptr;
  if (service == SID_OstrelMemAccessPath0)
    target = static_cast<IZebMemAccess*>(m_pMemAccess[0].Get());
  else if (service == SID_OstrelMemAccessPath1)
    target = static_cast<IZebMemAccess*>(m_pMemAccess[1].Get());
  return target ? target->QueryInterface(iid, object) : E_NOINTERFACE;
}

HRESULT CoOstrelV2TargIntf::GetCompSetup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  *setup = nullptr;
  // The setup model exists from Init until CleanupSteps; outside that span the answer is E_FAIL
  // with a null output. On success the caller owns the reference that QueryInterface adds.
  if (!m_pSetup) return E_FAIL;
  return m_pSetup->QueryInterface(platform::IidOf<DIZEBCompSetup>(), reinterpret_cast<void**>(setup));
}

HRESULT CoOstrelV2TargIntf::GetCompInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!m_pInfo) return E_FAIL;
  return m_pInfo->QueryInterface(platform::IidOf<DIZEBCompInfo>(), reinterpret_cast<void**>(info));
}

HRESULT CoOstrelV2TargIntf::OnPatternStop() {
  if (m_pExecTime) {
    m_pExecTime->SetTicks(0);
    m_pExecTime->SetValid(0);
  }
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfCommDev

// The setup model's communication-device values: the port type, the target port identifier and
// the JTAG multiplexer port.
HRESULT CoOstrelV2TargIntf::GetCommDevSerialNumber(ULONG* value) {
  // A null argument gives E_FAIL here, not E_POINTER as in GetCompSetup, and the output is left
  // untouched. The same holds for the two getters that follow.
  if (!value || !m_pSetup) return E_FAIL;
  *value = static_cast<ULONG>(Setup()->m_portType.GetItemValue());
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetCommDev(IUnknown** device) {
  if (!device || !m_pSetup) return E_FAIL;
  // The device access port has no device object of its own.
  *device = nullptr;
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetChannel(LONG* channel) {
  if (!channel || !m_pSetup) return E_FAIL;
  *channel = Setup()->m_jtagMuxPort.GetItemValue();
  return S_OK;
}

// ---------------------------------------------------------------- component operations

HRESULT CoOstrelV2TargIntf::SetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    // Level 0 also drops the sink: SetLogLevel(0, sink) passes null on, so switching logging off
    // does not keep the caller's sink in use.
    if (!m_diag.SetLogLevel(level, level ? sink : nullptr, GetControllingUnknown())) return E_FAIL;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoOstrelV2TargIntf::LogLevelChanged(ULONG level) {
  // Changes the level but keeps the sink that is already set, unlike SetLogLevel, which replaces
  // it.
  m_diag.SetLogLevel(level, m_diag.GetLogSink(), GetControllingUnknown());
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  if (!sink) {
    m_diag.ReleaseErrorInfoSink();
    return S_OK;
  }
  if (!m_diag.SetErrorInfoSink(sink)) {
    m_diag.SetLastErrorCode(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

// A new workspace takes the setup's connect option.
HRESULT CoOstrelV2TargIntf::RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) {
  try {
    // An existing workspace keeps its own option, hence the exact test for S_OK: S_FALSE would
    // pass a SUCCEEDED test as well. An exception here is swallowed so that the GUI frame is still
    // initialised.
    if (m_pDbgSrvProps && m_pSetup && m_pDbgSrvProps->IsNewWorkspace() == S_OK)
      m_pDbgSrvProps->PrepareSave(static_cast<LONG>(Setup()->m_connOption.GetItemValue()));
  } catch (...) {
  }
  return InitGuiFrame(guiFrame, workspace);
}

HRESULT CoOstrelV2TargIntf::WriteReport(IUnknown* file, LONG flags) {
  if (!file) return S_OK;
  // The report is best effort: without a port, with a file of another kind or after an exception
  // nothing more is written, and the caller still gets S_OK.
  try {
    platform::ComPtr<DIZEBStdioFile> text;
    CZEBStdioFileWrapper wrapper;
    if (SUCCEEDED(file->QueryInterface(IID_PPV_ARGS(&text))) && text && wrapper.Create(text.Get()) && m_pPort)
      m_pPort->WriteDiagInfo(wrapper, static_cast<DWORD>(flags));
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  // Both outputs are optional and independent. The text joins product and version, here "OstrelV2
  // JTAG/PRAV Target Interface V2.9.5", and the caller frees the string.
  if (text) {
    char line[128];
    std::snprintf(line, sizeof line, "%s V%s", kOstrelV2TargIntfProduct, kOstrelV2TargIntfVersion);
    *text = platform::Bstr(line).Detach();
    if (!*text) return E_OUTOFMEMORY;
  }
  if (!info) return S_OK;
  *info = nullptr;
  const HRESULT hr = CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, info);
  // A failed creation must not hand out a half-made object, so one that was returned is released
  // and the output goes back to null.
  if (FAILED(hr) && *info) {
    (*info)->Release();
    *info = nullptr;
  }
  return hr;
}

// ---------------------------------------------------------------- initialisation

BOOL CoOstrelV2TargIntf::CreateMemAccessObjects() {
  // The index is the path number and matches the service identifiers in QueryService. Attach
  // stores an uncounted pointer to this object, so ReleaseMemAccessObjects has to undo it before
  // the object goes.
  for (DWORD path = 0; path < 2; ++path) {
    if (FAILED(platform::CreateInstance(&m_pMemAccess[path])) || !m_pMemAccess[path]) return FALSE;
    m_pMemAccess[path]->Attach(this, path);
  }
  return TRUE;
}

void CoOstrelV2TargIntf::ReleaseMemAccessObjects() {
  for (auto& object : m_pMemAccess) {
    // A client may still hold a reference obtained through QueryService. Detaching first makes its
    // later calls fail with E_FAIL instead of reaching an owner that is gone.
    if (object) object->Detach();
    object = nullptr;
  }
}

HRESULT CoOstrelV2TargIntf::Init() {
  try {
    // InitSteps throws CZEBException when the core or controller description cannot be had; it
    // becomes a reported error here, because no exception may cross the COM boundary.
    return InitSteps();
  } catch (const CZEBException&) {
    return m_diag.ResourceError(IDS_OV2_INFO_QUERY, E_FAIL, nullptr, nullptr, 0);
  } catch (const std::bad_alloc&) {
    return m_diag.ReportError("Out of memory !", E_OUTOFMEMORY, nullptr, nullptr, 0);
  }
}

HRESULT CoOstrelV2TargIntf::InitSteps() {
  if (!OuterInit()) return E_FAIL;
  const auto lock = LockObject();

  // The generic object's family words: first family word, feature word, memory-map access flags
  // and properties 264 and 265, option word, capability word and the two parameter words.
  m_pBase->SetCapability313(2);
  m_pBase->SetConnectOptions(0x1F);
  // This word, the default mode and the property 265 value are set again on the default map
  // created near the end of InitSteps, so change both places together.
  m_pBase->SetMemMapOptions(0x383F);
  m_pBase->SetMemMapDefaultMode(2);
  m_pBase->SetMemMapCap265Value(1);
  m_pBase->SetFeatures(0x407D);
  m_pBase->SetCapabilities2(7);
  m_pBase->SetOptionWord(1);
  m_pBase->SetConnectionType(0x10);
  m_pOstrelxBase->SetModeWord(1);
  m_dwTtfCaps = 0x8302;

  platform::ComPtr<DIZEBStorage> workspace;
  // Emptied first, so that a repeated Init whose query fails does not go on with the previous
  // host.
  m_pHost = nullptr;
  m_pBase->QueryDebugServer(&m_pHost);
  m_pBase->GetWorkspaceStorage(&workspace);
  m_guiItemList.SetHostUnknown(m_pHost.Get());

  if (FAILED(platform::CreateInstance(&m_pSetup)) || !m_pSetup)
    return m_diag.ResourceError(IDS_OV2_NO_SETUP_OBJECT, E_FAIL, nullptr, nullptr, 0);
  m_pSetup->UpdateAll();
  if (FAILED(platform::CreateInstance(&m_pInfo)) || !m_pInfo)
    return m_diag.ResourceError(IDS_OV2_NO_INFO_OBJECT, E_FAIL, nullptr, nullptr, 0);
  // Setup() and Info() return null until the two objects exist, so the references can be taken
  // only after both creations. They point into those objects and last as long as m_pSetup and
  // m_pInfo hold them.
  CSetup& setup = *Setup();
  CInfo& info = *Info();

  // The ini entry is optional: if any step of the chain fails or throws, the flag keeps its value,
  // which is FALSE in a new object.
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ULONG value = 0;
    if (handler.Create() && handler.OpenZebIni(0, 1, root) && root.OpenKey("OstrelV2TargIntf", 0, key) &&
        key.ReadLong("ShowHiddenPages", value, 0))
      m_bShowHiddenPages = value != 0;
  } catch (...) {
  }

  CZEBCoreInfoWrapper core;
  CZEBMcuInfoWrapper mcu;
  {
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    // Without a usable core or controller description nothing below can be filled in, so the throw
    // ends the initialisation and Init reports IDS_OV2_INFO_QUERY.
    if (FAILED(m_pBase->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get())) throw CZEBException();
    platform::ComPtr<IZEBMcuInfo> mcuInfo;
    core.GetMcuInfo(&mcuInfo);
    if (!mcuInfo || !mcu.Create(mcuInfo.Get())) throw CZEBException();
  }
  std::string coreName, mcuName;
  core.GetName(coreName);
  mcu.GetName(mcuName);
  m_strPravName = mcuName + "." + coreName;
  // The clock items hold the description's number times 1000: 8000 there becomes 8000000 here. The
  // external clock below is scaled the same way before the calculator gets it.
  info.m_intClock.SetItemValue(mcu.GetIntClock() * 1000);
  info.m_lastIntClock.SetItemValue(0);

  // For these entries the default 0 means that a core description without the entry leaves the
  // feature off.
  m_dwSuspCaps = OstrelCoreNum(core, "SuspCaps", 0);
  m_bAllowPtm = OstrelCoreNum(core, "AllowPtm", 0) != 0;
  for (CInitScriptItem* script : {&setup.m_initScript, &setup.m_onStartScript, &setup.m_onHaltScript})
    script->SetCoreInfo(static_cast<IZEBCoreInfo*>(core));
  // IsSuspendSupported answers from this flag, and CleanupSteps resets it.
  m_bFennic = OstrelCoreNum(core, "IsFennik", 0) != 0;

  std::string pllCalc;
  core.QueryStringEntry("PllCalc", pllCalc);
  info.m_pllCalc.SetItemValue(pllCalc);
  // The clock calculator is optional. An empty name skips it, and a failed or throwing creation is
  // merely logged above level 49, so later code has to ask IsValid first.
  if (!pllCalc.empty()) {
    BOOL created = FALSE;
    try {
      created = m_pllCalc.Create(pllCalc.c_str());
    } catch (...) {
    }
    if (!created && m_diag.GetLevel() > 49)
      m_diag.LevelPrintf(1, "Failed to create clock calculator '%s' !", pllCalc.c_str());
  }
  info.m_extClock.SetItemValue(mcu.GetExtClock() * 1000);
  if (m_pllCalc.IsValid()) {
    try {
      m_pllCalc.SetOscFreq(static_cast<LONG>(info.m_extClock.GetItemValue()));
    } catch (...) {
    }
  }
  info.m_expectedJtagId.SetItemValue(OstrelCoreNum(core, "JtagId", 0));
  info.m_hasQlk.SetItemValue(OstrelCoreNum(core, "HasQlk", 0) != 0);
  info.m_hasXwp.SetItemValue(OstrelCoreNum(core, "HasXwp", 0) != 0);
  info.m_hasXwpCan.SetItemValue(OstrelCoreNum(core, "HasXwpCan", 0) != 0);
  info.m_hasVetr.SetItemValue(OstrelCoreNum(core, "HasVetr", 0) != 0);
  // The setup's present value serves as the default, so a core without the entry leaves the delay
  // as it was. This runs before the profile is loaded, so a stored setting can still replace it.
  setup.m_delayAfterReset.SetItemValue(OstrelCoreNum(core, "DelayAfterReset", setup.m_delayAfterReset.GetItemValue()));
  info.m_isFennicUle.SetItemValue(OstrelCoreNum(core, "IsFennicULE", 0) != 0);
  std::string visible;
  core.GetVisibleName(visible, 1);
  info.m_fullCoreName.SetItemValue(visible);
  info.m_hasIcache.SetItemValue(OstrelCoreNum(core, "HasIcache", 0) != 0);
  // The filter will forward accesses to this object's own memory operations, 0x00400000 higher:
  // 0x00801000 in the cached window is accessed at 0x00C01000. A failed setup is released at once
  // and fails Init.
  if (info.m_hasIcache.GetItemValue() && !m_icache.Init(m_pBase.Get(), static_cast<ITargIntfMemAccess*>(this))) {
    m_icache.Release();
    return m_diag.ResourceError(IDS_OV2_NO_PRAV_HANDLER, E_FAIL, nullptr, nullptr, 0);
  }
  if (const HRESULT hr = CreatePravCfg(workspace.Get()); FAILED(hr)) return hr;

  {
    platform::ComPtr<DIZEBStorage> profile;
    if (m_pBase->GetTargetProfile(&profile) == S_OK && profile) {
      CZEBStorageWrapper node;
      // A profile that cannot be loaded does not stop Init; the warning appears above level 9 and
      // the setup goes on with the values it has.
      if ((!node.Create(profile.Get()) || !setup.Load(node, &m_diag)) && m_diag.GetLevel() > 9)
        m_diag.LevelPrintf(1,
                           "Failed to load target interface configuration !\nCheck setup before connecting target !");
    }
    // What was set so far is the starting state, not an edit waiting to be applied, so the change
    // marks are cleared even when there was no profile.
    setup.ClearChangedMask();
  }
  // This check has to follow both the feature items above and the load, because a stored profile
  // can name a mode this controller does not support; mode 2 then replaces it.
  if (!info.IsQlkModeSupported(setup.m_qlkMode.GetItemValue())) setup.m_qlkMode.SetItemValue(2);

  // A controller with the extended address range gets its default memory map from the family:
  // 0 to 0x8FFFFFFF under the standard filter.
  if (info.m_hasVetr.GetItemValue()) {
    platform::ComPtr<IUnknown> object;
    platform::ComPtr<IZEBMemoryMapHandler> handler;
    platform::ComPtr<IZEBMemoryMapConfig> map;
    if (m_pBase->GetMemMapHandler(&object) != S_OK || !object ||
        FAILED(object->QueryInterface(IID_PPV_ARGS(&handler))) || !handler ||
        handler->CreateMap(GetControllingUnknown(), 0, platform::Bstr("default").Get(), FALSE, &map) != S_OK || !map)
      return E_FAIL;
    map->SetParam1(16);
    map->SetStdRangeStart(0);
    map->SetStdRangeEnd(0x8FFFFFFF);
    map->SetOptions(0x383F);
    map->SetDefaultMode(2);
    map->SetCap265Value(1);
    // The range and options must be set before this call, which builds the standard range. An
    // answer other than S_OK, S_FALSE included, fails Init.
    if (map->InitStandardRange() != S_OK) return E_FAIL;
  }

  if (!CreateMemAccessObjects()) return E_FAIL;
  if (m_diag.GetLevel() > 49) m_diag.LevelPrintf(2, "Component initialized");
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::Detach() {
  DeleteSetupSheet();
  try {
    // A throwing step skips the remaining ones, but the inner object is released in any case and
    // the caller gets S_OK.
    CleanupSteps();
  } catch (...) {
  }
  ReleaseInner();
  return S_OK;
}

void CoOstrelV2TargIntf::CleanupSteps() {
  // The handler keeps this object's memory interface in a counted pointer, so without this release
  // the object would hold itself alive. It also goes before the port that the memory operations
  // need.
  m_icache.Release();
  ReleasePravCfg();
  ClosePort();
  ReleaseMemAccessObjects();
  // Init may have failed before the setup was created. The scripts were given the core description
  // in InitSteps and are cleared while Setup() still returns the model.
  if (m_pSetup) {
    for (CInitScriptItem* script : {&Setup()->m_initScript, &Setup()->m_onStartScript, &Setup()->m_onHaltScript})
      script->Clear();
  }
  m_pSetup = nullptr;
  m_pInfo = nullptr;
  // The working setup is a plain member and outlives m_pSetup, so its scripts need their own
  // clearing.
  for (CInitScriptItem* script :
       {&m_workingSetup.m_initScript, &m_workingSetup.m_onStartScript, &m_workingSetup.m_onHaltScript})
    script->Clear();
  m_pllCalc.Detach();
  m_bFennic = FALSE;
  m_pHost = nullptr;
  m_guiItemList.SetHostUnknown(nullptr);
  // Logging ends last, so that the steps above can still report; this also lets go of the sink.
  m_diag.SetLogLevel(0, nullptr, nullptr);
}
