// The second-generation core target interface: creation and aggregation of the generic object,
// its services and object access, component initialisation and exit.
#include "targintf/zircel2/ZrCoreTargIntf.h"

#include <cstdio>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/NumberParsing.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"
#include "interfaces/ZEBDebugSystem.h"
#include "platform/ui/Dialogs.h"

namespace {

// The numeric entry of a description; a missing one raises the framework exception when required.
ULONG ZrCoreNum(CZEBQueryEntryWrapper& entry, const char* name, ULONG defaultValue) {
  ULONG value = defaultValue;
  // A query that reports FALSE yields defaultValue whatever it left in value, so callers cannot
  // tell a missing entry from one that holds the default.
  return entry.QueryNumEntry(name, defaultValue, value) ? value : defaultValue;
}

// One mirror record from "start,size[,destination]..."; FALSE when start or size or a
// destination is no number.
BOOL ZrCoreParseDtarCfg(const std::string& text, DWORD record[7]) {
  // The record holds start, size, the number of destinations and four destination slots.
  // "4096,512,8192" gives count 3 and so the record 4096, 512, 1, 8192, 0, 0, 0. Text after the
  // sixth field is ignored.
  DWORD fields[6] = {};
  int count = 0;
  size_t at = 0;
  // The bound includes text.size(), so text that ends in a comma still yields one last, empty
  // field, which goes through StrVal like the others.
  while (count < 6 && at <= text.size()) {
    const size_t comma = text.find(',', at);
    std::string field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    while (!field.empty() && field.front() == ' ') field.erase(field.begin());
    while (!field.empty() && field.back() == ' ') field.pop_back();
    LONG value = 0;
    if (!StrVal(field.c_str(), &value, NumTypeDetect)) return FALSE;
    fields[count++] = static_cast<DWORD>(value);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (count < 2) return FALSE;
  record[0] = fields[0];
  record[1] = fields[1];
  record[2] = static_cast<DWORD>(count - 2);
  for (int i = 0; i < 4; ++i) record[3 + i] = i < count - 2 ? fields[2 + i] : 0;
  return TRUE;
}

}  // namespace

// ---------------------------------------------------------------- creation

CoZrCoreTargIntf::CoZrCoreTargIntf(ZircelGeneration generation)
    : TargIntfBaseImpl(generation == ZircelGen1 ? kZrCoreTargIntfGen1Name : kZrCoreTargIntfName,
                       &platform::IidOf<IZrCoreTargIntf>()),
      m_generation(generation),
      m_filter(generation),
      m_workingSetup(generation),
      m_guiItemList(generation == ZircelGen1 ? CLSID_ZrCoreTargIntfGen1 : CLSID_ZrCoreTargIntf) {}

CoZrCoreTargIntf::~CoZrCoreTargIntf() { ReleasePort(); }

HRESULT CoZrCoreTargIntf::FinalConstruct() {
  // The menu commands reach the object through its controlling unknown (not counted).
  m_guiItemList.SetOwnSrvUnk(GetControllingUnknown());
  if (IsFirstGeneration())
    return CreateInner({kZrCoreTargIntfGen1Name, kZrCoreTargIntfGen1Description, kZrCoreTargIntfGen1Version});
  return CreateInner({kZrCoreTargIntfName, kZrCoreTargIntfDescription, kZrCoreTargIntfVersion});
}

// Three outcomes: S_OK with the object, E_NOINTERFACE for an interface of the generic object when
// there is none, and S_FALSE for an id not decided here, with *object untouched. The addRef flag
// governs only the two member objects; the inner object's QueryInterface does its own counting.
HRESULT CoZrCoreTargIntf::QueryFirstGeneration(REFIID iid, void** object, bool addRef) {
  if (iid == platform::IidOf<ITargIntfMemAccess>()) {
    *object = static_cast<ITargIntfMemAccess*>(&m_firstGenMemAccess);
    if (addRef) m_firstGenMemAccess.AddRef();
    return S_OK;
  }
  if (iid == platform::IidOf<IZrCoreTargIntf1>()) {
    *object = static_cast<IZrCoreTargIntf1*>(&m_firstGenOwn);
    if (addRef) m_firstGenOwn.AddRef();
    return S_OK;
  }
  const bool inners =
      iid == platform::IidOf<ITargIntfMemAccessExt>() || iid == platform::IidOf<ITargIntfComponentExt>() ||
      iid == platform::IidOf<ITargIntfRegAccess2>() || iid == platform::IidOf<ITargIntfDebugSystemHandling>() ||
      iid == platform::IidOf<ITargIntfDownloadEvents>() || iid == platform::IidOf<ITargIntfPreInit>() ||
      iid == platform::IidOf<ITargIntfStateAfterReset>() || iid == platform::IidOf<ITargIntfSyncGroupHandling>() ||
      iid == platform::IidOf<ITargIntfRunCtrlCoreSyncHelper>();
  if (!inners) return S_FALSE;
  return m_pInner ? m_pInner->QueryInterface(iid, object) : E_NOINTERFACE;
}

void CoZrCoreTargIntf::FinalRelease() { DestroyInner(); }

void CoZrCoreTargIntf::CloseSetupSheet(HWND sheet) { ::EndDialog(sheet, IDCANCEL); }

// ---------------------------------------------------------------- the object's services

HRESULT CoZrCoreTargIntf::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == platform::IidOf<IZEBComponent>() || iid == platform::IidOf<IZEBTargIntf>() ||
                 iid == platform::IidOf<IZEBZrCoreTargIntf>() || iid == platform::IidOf<IZrCoreTargIntf>()
             ? S_OK
             : S_FALSE;
}

HRESULT CoZrCoreTargIntf::FindConnectionPoint(REFIID, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  return CONNECT_E_NOCONNECTION;
}

HRESULT CoZrCoreTargIntf::QueryService(REFGUID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // A borrowed pointer; the reference the caller receives comes from the QueryInterface at the
  // end. An unknown service and an object that does not exist at present both end in
  // E_NOINTERFACE.
  IUnknown* target = nullptr;
  if (service == SID_ZrMemAccessPath0)
    target = static_cast<IZebMemAccess*>(m_pMemAccess[0].Get());
  else if (service == SID_ZrMemAccessPath1)
    target = static_cast<IZebMemAccess*>(m_pMemAccess[1].Get());
  else if (service == SID_ZrPravCfg)
    target = m_prav.GetDispatch();
  return target ? target->QueryInterface(iid, object) : E_NOINTERFACE;
}

HRESULT CoZrCoreTargIntf::GetProfileSection(BSTR, BSTR* section, BSTR* key) {
  if (!section || !key) return E_POINTER;
  *section = platform::Bstr("ZrCoreTargIntf").Detach();
  *key = platform::Bstr("PortType").Detach();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetCompSetup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  // The setup object exists from InitSteps until Detach; outside that span the answer is E_FAIL.
  // The same holds for the information object in GetCompInfo.
  if (!m_pSetup) return E_FAIL;
  return m_pSetup->QueryInterface(platform::IidOf<DIZEBCompSetup>(), reinterpret_cast<void**>(setup));
}

HRESULT CoZrCoreTargIntf::GetCompInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  if (!m_pInfo) return E_FAIL;
  return m_pInfo->QueryInterface(platform::IidOf<DIZEBCompInfo>(), reinterpret_cast<void**>(info));
}

HRESULT CoZrCoreTargIntf::GetPravCfg(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = m_prav.GetDispatch();
  // GetDispatch returns a borrowed pointer, so the reference for the caller is added by hand here
  // instead of through a QueryInterface.
  if (!*object) return E_FAIL;
  (*object)->AddRef();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetSuspendCfg(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!m_pSuspendCfg) return E_FAIL;
  return m_pSuspendCfg->QueryInterface(platform::IidOf<DIZEBSuspendCfg>(), reinterpret_cast<void**>(object));
}

HRESULT CoZrCoreTargIntf::GetDebugSystem(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  DIZEBDebugSystem* system = m_debugSystem.GetInterface();
  // Having no debug system is a normal state and no error: InitSteps creates one only for the
  // master core of the second generation.
  if (!system) return S_FALSE;
  return system->QueryInterface(platform::IidOf<DIZEBDebugSystem>(), reinterpret_cast<void**>(object));
}

HRESULT CoZrCoreTargIntf::OnConnected() {
  NotifyCoprocessors();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::OnDisconnecting() {
  PollCoprocessors();
  return S_OK;
}

// ---------------------------------------------------------------- component service operations

HRESULT CoZrCoreTargIntf::SetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    // Level 0 passes a null sink, so switching logging off also lets go of the sink the caller
    // supplied.
    m_diag.SetLogLevel(level, level ? sink : nullptr, GetControllingUnknown());
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::LogLevelChanged(ULONG level) {
  // Only the level changes; the sink set earlier is passed in again, because SetLogLevel takes
  // both together.
  m_diag.SetLogLevel(level, m_diag.GetLogSink(), GetControllingUnknown());
  return S_OK;
}

HRESULT CoZrCoreTargIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  try {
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

HRESULT CoZrCoreTargIntf::RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) {
  try {
    // Only for a new workspace: the connect option of the setup goes to the debug server's
    // properties, and the profile is marked and saved when its client is advised. An exception in
    // this block also skips the reserve mode below, but the GUI frame is initialised in either
    // case.
    if (m_pDbgSrvProps && m_pSetup && m_pDbgSrvProps->IsNewWorkspace() == S_OK) {
      m_pDbgSrvProps->PrepareSave(static_cast<LONG>(Setup()->m_connOption.GetItemValue()));
      if (m_profileClient.IsAdvised()) {
        m_profileClient.PutValue(platform::Variant(static_cast<LONG>(1)));
        m_profileClient.SaveProfile();
      }
    }
    if (m_pSetup && m_prav.IsValid() && !Setup()->m_defPravReserved.GetItemValue().empty())
      m_prav.SetReserveModeByName(Setup()->m_defPravReserved.GetItemValue().c_str());
  } catch (...) {
  }
  return InitGuiFrame(guiFrame, workspace);
}

HRESULT CoZrCoreTargIntf::StoreSettings(IUnknown*, IUnknown*) {
  // The trigger configuration, the suspend configuration and the trap vector settings are written
  // in this order, so an exception in one skips those after it. The GUI settings are stored
  // regardless, and their result is the one returned.
  try {
    platform::ComPtr<DIZEBStorage> storage;
    if (m_prav.IsValid() && m_pBase && m_pBase->GetWorkspaceStorage(&storage) == S_OK && storage) {
      m_prav.Save(storage.Get());
      CZEBStorageWrapper root, key;
      if (m_pSuspendCfg && root.Create(storage.Get()) && root.OpenKey("Suspend", 1, key)) m_pSuspendCfg->Save(key);
      CZEBStorageWrapper node;
      if (node.Create(storage.Get())) m_exception.Store(node);
    }
  } catch (...) {
  }
  return StoreGuiSettings();
}

HRESULT CoZrCoreTargIntf::QueryCapability(ULONG id, ULONG* value) {
  if (!value) return E_POINTER;
  switch (id) {
    case 272: *value = 256; return S_OK;
    case 273: *value = HwBreakpointCount(); return S_OK;
    case 274: *value = 1; return S_OK;
    // The answer starts as the plain hardware count and is replaced only when the whole
    // calculation succeeds. Without a trigger configuration, or after an exception, the caller
    // gets that count with S_OK.
    case 275:
      *value = HwBreakpointCount();
      try {
        if (!m_prav.IsValid()) return S_OK;
        // Example: 6 code triggers and 2 watched vectors in memory that is not writable leave 4.
        // With 7 watched vectors the result is held at 0, since the unsigned subtraction would
        // wrap. A base of 0 skips the deduction.
        DWORD free = m_prav.GetNumCodeTriggers();
        const DWORD vectors = static_cast<DWORD>(m_exception.GetWatchedCount());
        BOOL automatic = TRUE;
        DWORD base = 0;
        m_exception.GetAutomaticBase(&automatic, &base);
        // Vector entries where no software breakpoint can be set take code triggers.
        if (base && m_pBase && m_pBase->IsMemRangeWritable(base, 4) != S_OK) free = free > vectors ? free - vectors : 0;
        *value = free;
      } catch (...) {
      }
      return S_OK;
    default: return S_FALSE;
  }
}

HRESULT CoZrCoreTargIntf::WriteReport(IUnknown* file, LONG flags) {
  if (!file) return S_OK;
  // The report is optional: a file object of the wrong kind, a missing port or an exception leaves
  // it unwritten and still returns S_OK.
  try {
    platform::ComPtr<DIZEBStdioFile> text;
    CZEBStdioFileWrapper wrapper;
    if (SUCCEEDED(file->QueryInterface(IID_PPV_ARGS(&text))) && text && wrapper.Create(text.Get()) && m_pPort)
      m_pPort->WriteDiagInfo(wrapper, static_cast<DWORD>(flags));
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  // Text and information object are independent, and either pointer may be null. A text already
  // handed out stays with the caller even when making the information object fails.
  if (text) {
    char line[128];
    if (IsFirstGeneration())
      std::snprintf(line, sizeof line, "%s V%s", kZrCoreTargIntfGen1Product, kZrCoreTargIntfGen1Version);
    else
      std::snprintf(line, sizeof line, "%s V%s", kZrCoreTargIntfProduct, kZrCoreTargIntfVersion);
    *text = platform::Bstr(line).Detach();
    if (!*text) return E_OUTOFMEMORY;
  }
  if (!info) return S_OK;
  *info = nullptr;
  const HRESULT hr = CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, info);
  // A failing call that still returned an object has it released here, so the caller never gets an
  // error together with a pointer to release.
  if (FAILED(hr) && *info) {
    (*info)->Release();
    *info = nullptr;
  }
  return hr;
}

// ---------------------------------------------------------------- ITargIntfCommDev

HRESULT CoZrCoreTargIntf::GetCommDevSerialNumber(ULONG* value) {
  if (!m_pPort || !value) return E_FAIL;
  // The device access server port has no device of its own: the largest signed value.
  *value = 0x7FFFFFFF;
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetCommDev(IUnknown** device) {
  if (!m_pPort || !device) return E_FAIL;
  *device = m_pPort->GetCommDev();
  return S_OK;
}

HRESULT CoZrCoreTargIntf::GetChannel(LONG* channel) {
  if (!m_pPort || !channel) return E_FAIL;
  *channel = m_pPort->GetChannel();
  return S_OK;
}

// ---------------------------------------------------------------- initialisation

BOOL CoZrCoreTargIntf::LoadDtarCfg(CZEBQueryEntryWrapper& core) {
  // Cleared first, so records of an earlier load cannot survive a shorter list.
  ClearDtarCfg();
  for (int i = 0; i < 4; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "DtarCfg%d", i);
    std::string text;
    // The list ends at the first missing or empty key, which is not an error: with DtarCfg0,
    // DtarCfg1 and DtarCfg3 present, only the first two are taken and m_nDtarCount is 2.
    if (!core.QueryStringEntry(key, text) || text.empty()) return TRUE;
    if (!ZrCoreParseDtarCfg(text, m_dtar[i])) return FALSE;
    m_nDtarCount = i + 1;
  }
  return TRUE;
}

void CoZrCoreTargIntf::ClearDtarCfg() {
  for (auto& record : m_dtar)
    for (DWORD& word : record) word = 0;
  m_nDtarCount = 0;
}

// The first generation's STM: the controller's "UseStmForPtm" and the timer registers by their
// names; timer mode 1 (the clock control's divider counts) only when all five resolve.
BOOL CoZrCoreTargIntf::LoadStmRegisters(CZEBQueryEntryWrapper& mcu) {
  // The mode goes to 0 before any test, so each early return leaves the timer words marked as not
  // usable.
  m_dwTimerMode = 0;
  m_dwStmClc = 0;
  if (ZrCoreNum(mcu, "UseStmForPtm", 0) == 0) return FALSE;
  // The controller's register description: the generic object's, else the debug server's.
  platform::ComPtr<IZEBControllerInfo> registers;
  if (m_pControllerInfo) m_pControllerInfo->QueryInterface(IID_PPV_ARGS(&registers));
  platform::ComPtr<IUnknown> owner;
  if (!registers && m_pBase && m_pBase->QueryDebugServer(&owner) == S_OK && owner)
    owner->QueryInterface(IID_PPV_ARGS(&registers));
  if (!registers) return FALSE;
  // Addresses are collected in a local array and copied once all five are known, so a name that
  // fails to resolve never leaves the members half updated.
  DWORD words[5] = {};
  const char* names[5] = {"STM_CLC", "STM_TIM0", "STM_TIM1", "STM_TIM2", "STM_TIM3"};
  for (int i = 0; i < 5; ++i) {
    ULONG address = 0;
    if (registers->GetRegisterAddress(platform::Bstr(names[i]).Get(), &address) != S_OK) return FALSE;
    words[i] = address;
  }
  m_dwStmClc = words[0];
  for (int i = 0; i < 4; ++i) m_dwTimerWords[i] = words[i + 1];
  m_dwTimerMode = 1;
  return TRUE;
}

// "PtmMode" (below 3) and, for a nonzero mode, the four STM timer words of the core by the
// register names of its description; the mode stays 0 unless all four resolve.
BOOL CoZrCoreTargIntf::LoadTimerMode(CZEBCoreInfoWrapper& core) {
  m_dwTimerMode = 0;
  ULONG mode = 0;
  if (!core.QueryNumEntry("PtmMode", 0, mode) || mode == 0 || mode >= 3) return FALSE;
  // The index comes from the information object, so InitSteps has to store "BsCoreIdx" before it
  // calls this method. Index 1 asks for STM1_TIM0 to STM1_TIM3.
  const ULONG index = Info()->m_bsCoreIdx.GetItemValue();
  DWORD words[4] = {};
  for (int i = 0; i < 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "STM%lu_TIM%d", static_cast<unsigned long>(index), i);
    ULONG address = 0;
    // An exception for an unknown register name is treated like a FALSE result. InitSteps ignores
    // the outcome, so a core without these registers still initialises, with timer mode 0.
    try {
      if (!core.GetRegAddrFromName(name, address)) return FALSE;
    } catch (const CZEBException&) {
      return FALSE;
    }
    words[i] = address;
  }
  for (int i = 0; i < 4; ++i) m_dwTimerWords[i] = words[i];
  m_dwTimerMode = mode;
  return TRUE;
}

// One memory access object per path, bound to this object (the first generation numbers them
// 1 and 2; each of its accesses takes the port's path 1).
BOOL CoZrCoreTargIntf::CreateMemAccessObjects() {
  const DWORD first = IsFirstGeneration() ? 1 : 0;
  // A failure at the second path leaves the first object in the array; the caller cleans up with
  // ReleaseMemAccessObjects, which accepts empty entries.
  for (DWORD path = 0; path < 2; ++path) {
    if (FAILED(platform::CreateInstance(&m_pMemAccess[path])) || !m_pMemAccess[path] ||
        !m_pMemAccess[path]->Attach(this, first + path))
      return FALSE;
  }
  return TRUE;
}

void CoZrCoreTargIntf::ReleaseMemAccessObjects() {
  for (auto& object : m_pMemAccess) {
    // A client that got the object through QueryService may hold it longer than this array does,
    // so it is detached before the reference is dropped.
    if (object) object->Detach();
    object = nullptr;
  }
}

DWORD CoZrCoreTargIntf::HwBreakpointCount() const {
  if (!IsFirstGeneration()) return 8;
  // The first generation has 8 only on core generation 5. Other core generations, and a call made
  // while no information object exists, give 4.
  const CInfo* info = Info();
  return info && info->GetCoreGeneration() == 5 ? 8 : 4;
}

void CoZrCoreTargIntf::ResetAccessErrorCounter() {
  if (CInfo* info = Info()) info->m_accessErrorCounter.SetItemValue(0);
}

HRESULT CoZrCoreTargIntf::Init() {
  // The steps signal trouble in two ways: an error they report themselves comes back as their
  // result, while framework and memory exceptions are turned into reported errors here. Nothing is
  // rolled back at this level, so whatever was created before the failure stays in its member.
  try {
    return InitSteps();
  } catch (const CZEBException&) {
    return m_diag.InternalError(0x0010000A, nullptr);
  } catch (const std::bad_alloc&) {
    return m_diag.ReportError("Out of memory !", E_OUTOFMEMORY, nullptr, nullptr, 0);
  }
}

// The order matters throughout. The generic object comes first, then the setup and information
// objects that receive the values, then the core and controller descriptions. Master flag, core
// generation and register base must be known before the parts that read them: the profile, the
// memory access objects, the trap vectors and the trigger configuration. Publishing the finished
// object comes near the end.
HRESULT CoZrCoreTargIntf::InitSteps() {
  // Everything below uses m_pBase and m_pZircelBase without testing them, so nothing may be moved
  // ahead of this check.
  if (!OuterInit()) return E_FAIL;
  m_pBase->SetCapability313(2);
  m_pBase->SetConnectOptions(0x1F);
  m_pBase->SetMemMapOptions(0x3C3F);
  m_pBase->SetMemMapDefaultMode(3);
  m_pBase->SetMemMapCap265Value(1);
  // The two feature words differ in one bit: 0x1407F is 0x407F plus 0x10000, which the first
  // generation leaves out.
  m_pBase->SetFeatures(IsFirstGeneration() ? 0x407F : 0x1407F);
  m_pBase->SetCapabilities2(7);
  m_dwTtfStatus = 0x8304;

  if (FAILED(platform::CreateInstance(&m_pSetup)) || !m_pSetup)
    return m_diag.ResourceError(IDS_ZRC_NO_SETUP_OBJECT, E_FAIL, nullptr, nullptr, 0);
  if (FAILED(platform::CreateInstance(&m_pInfo)) || !m_pInfo)
    return m_diag.ResourceError(IDS_ZRC_NO_INFO_OBJECT, E_FAIL, nullptr, nullptr, 0);
  CSetup& setup = *Setup();
  CInfo& info = *Info();

  platform::ComPtr<DIZEBStorage> workspace;
  // Debug server, workspace and ini file are all optional. An exception here skips the rest of the
  // block, and a workspace that stayed null later makes the trigger configuration start from its
  // defaults.
  try {
    m_pOwner = nullptr;
    m_pBase->QueryDebugServer(&m_pOwner);
    m_guiItemList.SetOwnViewSrvUnk(m_pOwner.Get());
    m_pBase->GetWorkspaceStorage(&workspace);
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ULONG value = 0;
    if (handler.Create() && handler.OpenZebIni(0, 1, root) &&
        root.OpenKey(IsFirstGeneration() ? "ZircelTargIntf" : "Zircel2TargIntf", 0, key) &&
        key.ReadLong("ShowHiddenPages", value, 0))
      m_bShowHiddenPages = value != 0;
  } catch (...) {
  }
  m_dwReserved = 0;

  CZEBCoreInfoWrapper core;
  CZEBMcuInfoWrapper mcu;
  {
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    // Without a core description nothing further can be set up. The exception is caught in Init,
    // which reports it as an internal error.
    if (FAILED(m_pBase->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get())) throw CZEBException();
  }
  std::string coreName, mcuName, coreType, mcuType;
  core.GetName(coreName);
  info.m_coreName.SetItemValue(coreName);
  {
    platform::ComPtr<IZEBMcuInfo> mcuInfo;
    core.GetMcuInfo(&mcuInfo);
    if (!mcuInfo || !mcu.Create(mcuInfo.Get())) throw CZEBException();
  }
  mcu.GetName(mcuName);
  // Controller A with core B gives "A.B.TargIntf" and "A.B". The first name is kept in a member
  // because Detach needs it to take the object out of the registry again.
  m_strRegistrationName = mcuName + "." + coreName + ".TargIntf";
  m_strSetupName = mcuName + "." + coreName;

  // The core description's "IsMaster"; without it a core that names a master of its own is not
  // the master (the database lists every core of a controller at its top level).
  {
    ULONG flag = 0;
    std::string masterName;
    // An entry that exists decides alone, even with the value 0. The fallback requires both that
    // the description calls itself a master core and that it names no other master.
    if (core.QueryNumEntry("IsMaster", 0, flag))
      info.m_isMaster.SetItemValue(flag != 0);
    else
      info.m_isMaster.SetItemValue(core.IsMasterCore() && !(core.QueryStringEntry("Master", masterName) && !masterName.empty()));
  }
  // DeclareItems depends on the master flag, so the flag has to be final before this point, and
  // the items must be declared before the profile is loaded into them.
  const BOOL master = info.m_isMaster.GetItemValue();
  setup.DeclareItems(master);
  core.GetType(coreType);
  mcu.GetType(mcuType);
  // The generation stored here steers later choices: the PCON1 address, the trigger model and its
  // event masks, and the breakpoint count. An unknown core type therefore ends the initialisation.
  if (!info.SetCoreGeneration(coreType.c_str()))
    return m_diag.FormatResourceError(IDS_ZRC_CORE_TYPE, E_FAIL, 0, coreType.c_str());
  m_pControllerInfo = nullptr;
  m_pBase->GetControllerInfo(&m_pControllerInfo);

  const BOOL firstGen = IsFirstGeneration();
  if (!firstGen) {
    // A missing entry counts as index 0 and names the core "CPU0"; index 2 gives "CPU2".
    // LoadTimerMode reads the stored index further down.
    const ULONG index = ZrCoreNum(core, "BsCoreIdx", 0);
    info.m_bsCoreIdx.SetItemValue(index);
    char cpu[16];
    std::snprintf(cpu, sizeof cpu, "CPU%lu", static_cast<unsigned long>(index));
    m_pBase->SetName(cpu);
  }

  struct {
    const char* key;
    CSetupItem_DWORD* item;
  } bases[] = {{"RegsBaseAddr", &info.m_coreRegsBaseAddr},
               {"PsprBaseAddr", &info.m_psprBaseAddr},
               {"DsprBaseAddr", &info.m_dsprBaseAddr},
               {"IcacheBaseAddr", &info.m_icacheBaseAddr}};
  for (auto& base : bases) {
    // The first generation reads only the core's register base here.
    if (firstGen && base.item != &info.m_coreRegsBaseAddr) continue;
    ULONG value = 0;
    // The query is made directly and not through ZrCoreNum, because a missing base address must be
    // told apart from an address of 0 and ends the initialisation.
    if (!core.QueryNumEntry(base.key, 0, value))
      return m_diag.FormatResourceError(IDS_ZRC_INFO_ENTRY, E_FAIL, 0, base.key);
    base.item->SetItemValue(value);
    // The register base is also kept in m_dwRegsBase, from which the PCON1 address, the trap
    // vector handler and the trigger configuration are set up later, so this loop must run before
    // them.
    if (base.item == &info.m_coreRegsBaseAddr) {
      m_dwRegsBase = value;
      m_pZircelBase->SetContextWord(value);
    }
  }
  if (firstGen) {
    // The controller's permissions for the workarounds of its known errata.
    struct {
      const char* key;
      CSetupItem_BOOL* item;
    } allows[] = {{"AllowHandleSwBrpCacheBug", &info.m_allowHandleSwBrpCacheBug},
                  {"AllowHandleEdBootBug", &info.m_allowHandleEdBootBug},
                  {"AllowHandleFlashBug", &info.m_allowHandleFlashBug},
                  {"AllowHandleAbmHeader", &info.m_allowHandleAbmHeader},
                  {"AllowHaltAfterReset", &info.m_allowHaltAfterReset},
                  {"AllowHandleBromZr002Bug", &info.m_allowHandleBromZr002Bug},
                  {"AllowHandleEbuInitBug", &info.m_allowHandleEbuInitBug},
                  {"AllowHandlePravZr028Bug", &info.m_allowHandlePravZr028Bug}};
    for (auto& allow : allows) allow.item->SetItemValue(ZrCoreNum(mcu, allow.key, 0) != 0);
  } else {
    // The second generation reads no such permissions: halting after reset and suspending the
    // other cores simply follow the master flag.
    info.m_allowHaltAfterReset.SetItemValue(master);
    info.m_allowSuspendSlaveCores.SetItemValue(master);
  }

  info.m_pllCalc.SetItemValue(std::string());
  std::string pllCalc;
  if (mcu.QueryStringEntry("PllCalc", pllCalc) && !pllCalc.empty()) {
    info.m_pllCalc.SetItemValue(pllCalc);
    // The clock calculator is optional. A failed creation is logged only above level 49, and the
    // code below tests IsValid before handing it the oscillator frequency.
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

  info.m_vetrsgcBugHandlingAddr.SetItemValue(ZrCoreNum(mcu, "VetrsgcBugHandlingAddr", 0));
  if (firstGen) {
    info.m_detectAbmModeType.SetItemValue(ZrCoreNum(mcu, "DetectAbmModeType", 0));
  } else if (master) {
    // A forced mode is recorded as already detected and the detection type is set to 0, in place
    // of the controller's own entry. Cores of the second generation that are not the master skip
    // both branches.
    if (ZrCoreNum(mcu, "ForceAbmMode", 0) != 0) {
      info.m_abmModeDetected.SetItemValue(TRUE);
      info.m_detectAbmModeType.SetItemValue(0);
    } else {
      info.m_detectAbmModeType.SetItemValue(ZrCoreNum(mcu, "DetectAbmModeType", 0));
    }
  }
  m_filter.LoadRanges(mcu);
  info.m_expectedJtagId.SetItemValue(ZrCoreNum(mcu, "JtagId", 0));
  info.m_hasQlk.SetItemValue(ZrCoreNum(mcu, "HasQlk", 0) != 0);
  info.m_hasXwp.SetItemValue(ZrCoreNum(mcu, "HasXwp", 0) != 0);
  info.m_hasXwpCan.SetItemValue(ZrCoreNum(mcu, "HasXwpCan", 0) != 0);
  info.m_hasWideQlkTest.SetItemValue(ZrCoreNum(mcu, "HasWideQlkTest", 0) != 0);
  info.m_hasWideQlk.SetItemValue(ZrCoreNum(mcu, "HasWideQlk", 0) != 0);

  std::string visible;
  core.GetVisibleName(visible, 1);
  info.m_fullCoreName.SetItemValue(visible);
  if (m_pBase->GetDebugServer(nullptr) != S_OK && !firstGen)
    m_pBase->SetAuxText((visible + "." + kZrCoreTargIntfName).c_str());
  if (firstGen) {
    const int generation = info.GetCoreGeneration();
    info.m_allowSuspendPvxWhileHalted.SetItemValue(generation == 4 || generation == 5);
  }

  // Generation 4 takes the address from the controller: without an entry, 0xF87FFD00 + 0x14 =
  // 0xF87FFD14. Other generations use a fixed offset from the register base, so a base of
  // 0xF0000000 gives 0xF0009204.
  if (info.GetCoreGeneration() == 4)
    info.m_pcon1Addr.SetItemValue(ZrCoreNum(mcu, "InvalidateCacheAddr", 0xF87FFD00) + 0x14);
  else
    info.m_pcon1Addr.SetItemValue(m_dwRegsBase + 0x9204);
  // Also optional: after a failed creation the pointer stays null and initialisation goes on, so
  // users of the handler have to test it as Detach does.
  m_pDcacheHandler = nullptr;
  if ((FAILED(platform::CreateInstance(&m_pDcacheHandler)) || !m_pDcacheHandler) && m_diag.GetLevel() > 49)
    m_diag.LevelPrintf(1, "Failed to prepare DCACHE handling !");

  if (!firstGen) {
    info.m_ioinfoHaltMask.SetItemValue(ZrCoreNum(core, "IoinfoHaltMask", 0));
    info.m_isFakeDualCore.SetItemValue(ZrCoreNum(mcu, "IsFakeDualCore", 0) != 0);
    // Missing records are accepted, but a record that cannot be parsed ends the initialisation.
    if (!LoadDtarCfg(core)) return m_diag.ResourceError(IDS_ZRC_DTAR_CFG, E_FAIL, nullptr, nullptr, 0);
    // A missing or zero entry keeps the value the item already has.
    if (const ULONG mode = ZrCoreNum(mcu, "DefSuspMode", 0)) info.m_defSuspMode.SetItemValue(mode);
    LoadTimerMode(core);
  } else {
    LoadStmRegisters(mcu);
  }
  if (!CreateMemAccessObjects()) {
    ReleaseMemAccessObjects();
    return m_diag.InternalError(0x0010000F, nullptr);
  }

  {
    platform::ComPtr<DIZEBStorage> profile;
    // No profile, or one that fails to load, does not stop the initialisation; a failed load is
    // logged above level 9. The changed mask is reset in each case, so values set up to here do
    // not count as changes.
    if (m_pBase->GetTargetProfile(&profile) == S_OK && profile) {
      CZEBStorageWrapper node;
      if ((!node.Create(profile.Get()) || !setup.Load(node, &m_diag)) && m_diag.GetLevel() > 9)
        m_diag.LevelPrintf(1, "Failed to load target interface configuration !\nCheck setup before connecting target !");
    }
    setup.ResetChangedMask();
  }
  // Has to follow the load, since the profile may hold a mode this controller does not support;
  // such a mode is replaced by 2.
  if (!info.IsQlkModeSupported(setup.m_qlkMode.GetItemValue())) setup.m_qlkMode.SetItemValue(2);
  if (!master) CopyMasterConnOptions();

  // The trap vector breakpoints read their settings from the workspace and the core's view.
  m_exception.Attach([this](DWORD address, DWORD* value) { return m_pPort && PortRead(1, 3, address, value) == 0; },
                     m_pZircelBase.Get());
  m_exception.SetCoreRegisterBase(m_dwRegsBase);
  // Settings are loaded after the handler has its memory reader and register base. Without a
  // workspace it keeps the state it has.
  if (workspace) {
    CZEBStorageWrapper node;
    if (node.Create(workspace.Get())) m_exception.Load(node);
  }
  // The peripheral suspend configuration where the core description lists modules.
  // (The first generation's list is the controller's.)
  m_bGtmCore = HasGtmCore(mcu);
  if (firstGen)
    BuildSuspendCfg(mcu, m_pControllerInfo.Get());
  else
    BuildSuspendCfg(core, m_pControllerInfo.Get());

  // The trigger configuration object of the core.
  try {
    // The first generation: the 1.6 cores' model on core generation 5, the older cores' else.
    const int generation = info.GetCoreGeneration();
    // The two flags select the model: TRUE and FALSE for the first generation on core generation
    // 5, FALSE and FALSE for its older cores, FALSE and TRUE for the second generation. A failed
    // creation goes to the handler below and ends the initialisation.
    if (!m_prav.Create(firstGen && generation == 5, !firstGen)) throw CZEBException();
    m_prav.SetLogSink(m_diag.GetLogSink());
    m_prav.SetLogLevel(static_cast<LONG>(m_diag.GetLevel()));
    m_prav.Init(m_strSetupName.c_str(), GetControllingUnknown(), m_pOwner.Get(), workspace.Get());
    m_prav.SetRegsBaseAddr(m_dwRegsBase);
    if (firstGen) {
      // Core generation 4 gets the mask 15 (binary 1111), generations 1 to 3 get 3 (binary 0011).
      // Generation 5 gets no mask in this branch.
      if (generation >= 1 && generation <= 4) {
        const DWORD available = generation == 4 ? 15 : 3;
        m_prav.SetEventMask(available);
        info.m_prsAvail.SetItemValue(available);
        m_prav.SetActiveEventMask(setup.m_useAllProtRegSets.GetItemValue() ? 15 : 1);
      }
    } else {
      m_prav.SetCoreName(visible.c_str());
    }
    // Core generation 6 is left out and keeps the masks the object started with.
    if (!firstGen && generation != 6) {
      m_prav.SetEventMask(15);
      info.m_prsAvail.SetItemValue(15);
      m_prav.SetActiveEventMask(1);
    }
    // Runs last in this block, so that base address, core name and event masks are in place before
    // stored or default triggers are applied.
    if (workspace)
      m_prav.Load(workspace.Get());
    else
      m_prav.SetDefaults();
  } catch (...) {
    return m_diag.ResourceError(IDS_ZRC_NO_PRAV_HANDLER, E_FAIL, nullptr, nullptr, 0);
  }

  // This object is what GetDebugSystem hands out. Creation may fail by result or by exception;
  // both end in Destroy, so GetDebugSystem does not find a half-made object, and then in an error.
  if (master && !firstGen) {
    BOOL created = FALSE;
    try {
      created = m_debugSystem.Create(GetControllingUnknown());
    } catch (...) {
    }
    if (!created) {
      m_debugSystem.Destroy();
      return m_diag.ResourceError(IDS_ZRC_NO_BREAK_SWITCH, E_FAIL, nullptr, nullptr, 0);
    }
  }

  // The object is stored under its name only after the steps that can fail, so a lookup cannot
  // find one whose initialisation was broken off. A failure to store it is not reported.
  CZEBUtilitiesWrapper utilities;
  if (utilities.Create()) utilities.StoreObject(m_strRegistrationName.c_str(), GetControllingUnknown());
  // The connection to the profile is a convenience: without a debug server or after an exception,
  // Init still succeeds.
  if (m_pOwner) {
    try {
      m_profileClient.Connect(m_pOwner.Get());
    } catch (...) {
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------- exit

HRESULT CoZrCoreTargIntf::Detach() {
  if (m_pBase) m_filter.Remove(GetControllingUnknown());
  if (m_profileClient.IsConnected()) m_profileClient.Disconnect();
  m_pllCalc.Detach();
  // Unregistering comes early, so the object can no longer be looked up by name while it is being
  // taken apart. Clearing the name keeps a second call from removing an entry twice.
  if (!m_strRegistrationName.empty()) {
    CZEBUtilitiesWrapper utilities;
    if (utilities.Create()) utilities.RemoveObject(m_strRegistrationName.c_str());
    m_strRegistrationName.clear();
  }
  ReleaseMemAccessObjects();
  CoTrace::Exit();
  // The memory reader given in InitSteps captures this object and uses its port, so it is removed
  // before the port goes.
  m_exception.Attach(nullptr, nullptr);
  if (m_debugSystem.GetInterface()) {
    try {
      m_debugSystem.Destroy();
    } catch (...) {
    }
  }
  if (m_prav.IsValid()) {
    // The target is let go before the object is destroyed, and both happen while the port is still
    // there. An exception from the first step does not prevent the second.
    try {
      m_prav.ReleaseTarget();
    } catch (...) {
    }
    m_prav.Destroy();
  }
  // Any answer but S_OK counts as still connected. The keep flag is cleared ahead of the call, so
  // this last Disconnect does not run with a request to keep the port.
  if (m_pBase && m_pBase->IsDisconnected() != S_OK) {
    m_bKeepPort = FALSE;
    Disconnect();
  }
  // Clients may still hold a reference from GetSuspendCfg, so the content is cleared explicitly
  // and not left to the object's destruction.
  if (m_pSuspendCfg) m_pSuspendCfg->Clear();
  m_pSuspendCfg = nullptr;
  m_bSuspendEnabled = FALSE;
  if (m_pDcacheHandler) m_pDcacheHandler->Clear();
  m_pDcacheHandler = nullptr;
  ReleasePort();
  m_pControllerInfo = nullptr;
  m_guiItemList.SetOwnViewSrvUnk(nullptr);
  m_pOwner = nullptr;
  ReleaseCoprocessors();
  // The information object can outlive this one through references given out by GetCompInfo, so
  // four of the workaround permissions are withdrawn in it before the pointer is dropped.
  if (IsFirstGeneration() && m_pInfo) {
    CInfo& info = *Info();
    for (CSetupItem_BOOL* allow : {&info.m_allowHandleSwBrpCacheBug, &info.m_allowHandleEdBootBug,
                                   &info.m_allowHandleFlashBug, &info.m_allowHandleAbmHeader})
      allow->SetItemValue(FALSE);
  }
  // Dropped only now, because Info() is used just above and the disconnect ran with both objects
  // in place.
  m_pInfo = nullptr;
  m_pSetup = nullptr;
  m_workingSetup.Reset();
  // Logging ends late, so the earlier steps can still write to the sink.
  m_diag.SetLogLevel(0, nullptr, nullptr);
  // Comes last because the steps above still call the generic object through m_pBase.
  ReleaseInner();
  return S_OK;
}
