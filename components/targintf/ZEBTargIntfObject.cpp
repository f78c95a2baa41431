/*
 * Binds the generic target interface to the family object that aggregates it, serves the frame's
 * hooks and service queries from that binding, and takes it down again. OnInit sets the order: the
 * controller family picks a profile section, BindProfile fills the core information and target
 * profile, QueryFamilyInterfaces collects what the family offers, and CreateArchitectureObjects
 * builds the register context and breakpoint table from both. The memory map handler and helper
 * objects follow, then the family's own Init, then the default memory map. The frame hooks in
 * between test the family pointers before use, because these are null outside a binding. OnCleanup
 * disconnects while the family can still be called, then drops the references and resets the
 * connection state for another OnInit.
 */
#include "components/targintf/ZEBTargIntfObject.h"

#include <atomic>
#include <cstring>

#include "components/targintf/TargIntfMessages.h"
#include "components/targintf/brp/Arm7BrpTable.h"
#include "components/targintf/brp/Arm7CtxObject.h"
#include "components/targintf/brp/CortexBrpTable.h"
#include "components/targintf/brp/OstrelxBrpTable.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

namespace {

// The returned pointer is borrowed from the variant, with no reference added, so the variant has
// to outlive its use. A variant that holds no object gives null, which callers take as "try the
// next source".
IUnknown* SetupObject(const VARIANT& setup) { return (setup.vt & VT_TYPEMASK) == VT_UNKNOWN ? setup.punkVal : nullptr; }

}  // namespace

KRV_DISPATCH_TABLE(DIZEBTargIntf) {
  using D = DIZEBTargIntf;
  // The numbers are the identifiers automation clients call by, so they must stay as they are when
  // a member is added. The gaps at 7, 15 and 22 belong to Reserved7, Reserved15 and Reserved22 of
  // the interface. The table is built on the first call and shared by all instances.
  static const platform::DispatchTable table{
      platform::DispMethod("GetVersionText", 1, &D::GetVersionText),
      platform::DispMethod("GetCompSetup", 2, &D::GetCompSetup),
      platform::DispMethod("GetCompInfo", 3, &D::GetCompInfo),
      platform::DispMethod("Connect", 4, &D::Connect),
      platform::DispMethod("Disconnect", 5, &D::Disconnect),
      platform::DispMethod("IsConnected", 6, &D::IsConnected),
      platform::DispMethod("ResetTarget", 8, &D::ResetTarget),
      platform::DispMethod("WriteMem", 9, &D::WriteMem),
      platform::DispMethod("ReadMem", 10, &D::ReadMem),
      platform::DispMethod("WriteArray", 11, &D::WriteArray),
      platform::DispMethod("ReadArray", 12, &D::ReadArray),
      platform::DispMethod("WriteSections", 13, &D::WriteSections),
      platform::DispMethod("ReadSections", 14, &D::ReadSections),
      platform::DispMethod("GetUserAppPC", 16, &D::GetUserAppPC),
      platform::DispMethod("StartUserApp", 17, &D::StartUserApp),
      platform::DispMethod("BreakUserApp", 18, &D::BreakUserApp),
      platform::DispMethod("IsUserAppRunning", 19, &D::IsUserAppRunning),
      platform::DispMethod("GetCommDev", 20, &D::GetCommDev),
      platform::DispMethod("GetPravCfg", 21, &D::GetPravCfg),
      platform::DispMethod("GetSuspendCfg", 23, &D::GetSuspendCfg),
      platform::DispMethod("GetMemMapHandler", 24, &D::GetMemMapHandler),
      platform::DispMethod("GetCoreInfo", 25, &D::GetCoreInfo),
      platform::DispMethod("GetName", 26, &D::GetName),
      platform::DispMethod("GetUserStreamHandler", 27, &D::GetUserStreamHandler),
      platform::DispMethod("IsRunning", 28, &D::IsRunning),
      platform::DispMethod("GetTimeMeasurement", 29, &D::GetTimeMeasurement),
      platform::DispMethod("GetSyncSigSetup", 30, &D::GetSyncSigSetup),
      platform::DispMethod("GetStatistics", 31, &D::GetStatistics),
      platform::DispMethod("GetCore", 32, &D::GetCore),
      platform::DispMethod("CanStepToAddress", 33, &D::CanStepToAddress),
      platform::DispMethod("SingleStep", 34, &D::SingleStep),
      platform::DispMethod("GetDebugSystem", 35, &D::GetDebugSystem)};
  return table;
}

// ---------------------------------------------------------------- statistics

CStatInfo::CStatInfo() {
  // The three items take the separate bits 0x1, 0x2 and 0x4; a further item would need the next
  // free one.
  m_lastRunningTime.Init(this, "LastRunningTime", 0, 0x1, FALSE, FALSE);
  m_checkUserAppCount.Init(this, "CheckUserAppCount", 0, 0x2, FALSE, FALSE);
  m_lastAccessTime.Init(this, "LastAccessTime", 0, 0x4, FALSE, FALSE);
  // AddItem is given the address of a member, not a heap object. This is why the destructor calls
  // RemoveAll: its body runs before the members are destroyed, so the collection lets go of them
  // in time.
  AddItem(&m_lastRunningTime);
  AddItem(&m_checkUserAppCount);
  AddItem(&m_lastAccessTime);
}

// ---------------------------------------------------------------- creation

CoZEBTargIntf::CoZEBTargIntf() : ZEBComponentImpl(kTargIntfFrameMessages, "krvtarg", "", kVersion) {}

CoZEBTargIntf::~CoZEBTargIntf() = default;

// The name is set whatever the base returned, and the base's result is what the caller sees.
// "krvtarg" stands until the family calls SetName.
HRESULT CoZEBTargIntf::FinalConstruct() {
  const HRESULT hr = ZEBComponentImpl::FinalConstruct();
  SetName("krvtarg");
  return hr;
}

void CoZEBTargIntf::FinalRelease() { ZEBComponentImpl::FinalRelease(); }

// The name is more than a label: BindProfile uses ComponentName as the key of the private
// configuration and as the section of an INI file. A family that wants its own profile has to set
// its name before OnInit.
HRESULT CoZEBTargIntf::SetName(const char* name) {
  SetComponentName(name);
  m_diag.SetSourceName(name);
  return S_OK;
}

HRESULT CoZEBTargIntf::SetDescription(const char* text) {
  SetComponentDescription(text);
  return S_OK;
}

HRESULT CoZEBTargIntf::SetVersion(const char* text) {
  SetComponentVersion(text);
  return S_OK;
}

// ---------------------------------------------------------------- frame hooks

HRESULT CoZEBTargIntf::OnGetVersion(IZEBVersionInfo** info, BSTR* text) {
  return m_pComponent ? m_pComponent->GetVersion(info, text) : E_NOTIMPL;
}

// The extension is optional and its result is ignored, so it cannot make the initialization fail.
HRESULT CoZEBTargIntf::OnInitialized() {
  if (m_pComponentExt) m_pComponentExt->OnInitialized();
  return S_OK;
}

// The family restores before the base, and its result is dropped; the caller gets the base's.
HRESULT CoZEBTargIntf::OnRestoreSettings() {
  if (m_pComponent) m_pComponent->RestoreSettings(GuiFrame(), Workspace().GetUnknown());
  return ZEBComponentImpl::OnRestoreSettings();
}

// The family stores first: its store of a new workspace asks IsNewWorkspace, so "NewWorkspace"
// is cleared only after it.
HRESULT CoZEBTargIntf::OnStoreSettings() {
  if (Workspace().IsValid()) StoreSyncSigSetup(m_pSyncSigSetup.Get(), Workspace());
  if (m_pComponent) m_pComponent->StoreSettings(GuiFrame(), Workspace().GetUnknown());
  if (Workspace().IsValid()) Workspace().WriteLong("NewWorkspace", 0, FALSE, 0);
  return ZEBComponentImpl::OnStoreSettings();
}

// The bracket around the dialog has to be closed on every path, so an exception from the family is
// swallowed here and shows up as the initial E_FAIL.
HRESULT CoZEBTargIntf::OnShowSetup(HWND parent) {
  if (!m_pComponent) return E_NOTIMPL;
  BeginDebugServerBracket();
  HRESULT hr = E_FAIL;
  try {
    hr = m_pComponent->ShowSetup(parent, 1);
  } catch (...) {
  }
  EndDebugServerBracket();
  // Exactly S_OK triggers the notification; another success code such as S_FALSE is returned
  // without telling the debug server.
  if (hr == S_OK && DebugServer()) NotifyDebugServer();
  return hr;
}

// The family is asked first and may override any code below. S_OK alone counts as its answer;
// otherwise the switch decides, and codes it does not know go to the base. The value pointer must
// not be null.
BOOL CoZEBTargIntf::OnQueryCapability(ULONG id, ULONG* value) {
  if (m_pComponent) {
    // The family works on a copy, so a query it declines cannot leave a half-written value behind
    // for the cases that follow.
    ULONG answer = *value;
    if (m_pComponent->QueryCapability(id, &answer) == S_OK) {
      *value = answer;
      return TRUE;
    }
  }
  // Gives the bit in its place, not 0 or 1: bit(0x14, 2) is 4. Callers therefore have to test for
  // nonzero instead of comparing with 1.
  auto bit = [](ULONG word, unsigned n) -> ULONG { return word & (1u << n); };
  // The words are atomic and the family may change them from its setters; one read into locals
  // gives the switch a fixed picture.
  const ULONG cap1 = m_dwCapabilities1, cap2 = m_dwCapabilities2, connect = m_dwConnectOptions;
  switch (id) {
    case 283: *value = bit(m_dwOptionWord, 0); return TRUE;
    case 284: *value = bit(m_dwOptionWord, 1); return TRUE;
    case 285: *value = m_dwConnectionType; return TRUE;
    case 512: *value = m_ostrelxBase.ConnectionKind(); return TRUE;
    case 513: *value = m_ostrelxBase.ModeWord() & 2; return TRUE;
    case 256: case 257: case 258: case 259: case 260: case 261: case 262: case 263: case 264: case 265:
    case 266: case 289: case 293:
      return QueryMemMapCapability(id, value);
    // The code selects the bit: 267 tests bit 0 and 271 tests bit 4, which yields 0x10 when set.
    case 267: case 268: case 269: case 270: case 271: *value = bit(connect, id - 267); return TRUE;
    // From here to 274 a set bit is translated into a fixed value, unlike the neighbouring cases:
    // bit 0 of the second word, for example, answers 0x100.
    case 272: *value = bit(cap2, 0) ? 0x100 : 0; return TRUE;
    case 273: case 275: *value = bit(cap2, 1) ? 4 : 0; return TRUE;
    case 274: *value = bit(cap2, 2) ? 1 : 0; return TRUE;
    case 276: case 277: *value = bit(cap1, 0); return TRUE;
    // Memory access while the core runs: not while it runs on its own after a reset (the state
    // the traces call "inactive").
    case 278: *value = m_bRunningAfterReset ? 0 : bit(cap1, 2); return TRUE;
    // Codes 279 to 282 map to bits 3 to 6, so 280 gives 0x10 when bit 4 is set.
    case 279: case 280: case 281: case 282: *value = bit(cap1, id - 276); return TRUE;
    case 286: *value = bit(m_dwFeatures, 1); return TRUE;
    case 288: *value = bit(m_dwFeatures, 0); return TRUE;
    case 291: *value = bit(m_dwFeatures, 4); return TRUE;
    case 287: *value = 0; return TRUE;
    case 290: *value = bit(cap1, 7); return TRUE;
    case 292: *value = 2; return TRUE;
    case 295: *value = bit(cap1, 8); return TRUE;
    // The offset differs from the group above: 304 to 306 map to bits 9 to 11, and in the next
    // case 311 and 312 map to bits 14 and 15.
    case 304: case 305: case 306: *value = bit(cap1, id - 295); return TRUE;
    case 311: case 312: *value = bit(cap1, id - 297); return TRUE;
    case 317: *value = bit(cap1, 16); return TRUE;
    case 302: *value = m_zircelBase.Cap302(); return TRUE;
    case 303: *value = m_zircelBase.Cap303(); return TRUE;
    case 313: *value = static_cast<ULONG>(m_nCapability313); return TRUE;
    case 316: *value = static_cast<ULONG>(m_nCapability316); return TRUE;
    case 315: *value = bit(cap2, 3); return TRUE;
    default: return ZEBComponentImpl::OnQueryCapability(id, value);
  }
}

// The family and the communication device have separate try blocks, so an exception from the first
// does not keep the second from getting the new sink. OnSetLogLevel follows the same pattern.
void CoZEBTargIntf::OnSetErrorInfoSink(IZEBErrorInfoSink* sink) {
  try {
    if (m_pComponent) m_pComponent->SetErrorInfoSink(sink);
  } catch (...) {
  }
  try {
    if (m_commDev.IsValid()) m_commDev.SetErrorInfoSink(sink);
  } catch (...) {
  }
}

void CoZEBTargIntf::OnSetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    if (m_pComponent) m_pComponent->SetLogLevel(level, sink);
  } catch (...) {
  }
  try {
    if (m_commDev.IsValid()) m_commDev.SetLogLevel(level, sink);
  } catch (...) {
  }
}

HRESULT CoZEBTargIntf::OnLogLevelChanged(LONG level) {
  m_diag.SetLogLevel(static_cast<DWORD>(level), nullptr, nullptr);
  if (m_pComponent) m_pComponent->LogLevelChanged(static_cast<ULONG>(level));
  return S_OK;
}

// ---------------------------------------------------------------- the binding

HRESULT CoZEBTargIntf::OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  // This object is aggregated, so the family's interfaces are reached through the controlling
  // unknown.
  IUnknown* outer = GetControllingUnknown();

  // The controller family: in target manager mode (the host is a core of the target manager) as
  // its controller object names it, else as the core description in setup1 does.
  std::string family;
  // Owns the reference behind host once host is replaced below. It has to live at function scope,
  // because BindProfile and the configuration clients still use host later.
  platform::ComPtr<IUnknown> coreHost;
  if (IUnknown* core = BindTargetManager(host, family, coreHost)) {
    (void)core;
    host = coreHost.Get();
  } else if (IUnknown* object = SetupObject(setup1)) {
    // This early look serves the family name alone; m_coreInfo is created in BindProfile. A
    // failure is tolerated, and an empty family merely skips the section lookup that follows.
    try {
      CZEBCoreInfoWrapper core;
      if (core.Create(object)) {
        CZEBMcuInfoWrapper mcu;
        core.GetMcuInfo(mcu);
        if (mcu.IsValid()) mcu.GetFamily(family);
      }
    } catch (const CZEBException&) {
    }
  }

  // Cleared first so that a second OnInit cannot pick a profile by the selection of the first. The
  // lookup has to come before BindProfile, which reads both strings.
  m_strFamilySection.clear();
  m_strSelectionKey.clear();
  platform::ComPtr<ITargIntfPreInit> preInit;
  if (!family.empty() && SUCCEEDED(outer->QueryInterface(IID_PPV_ARGS(&preInit))) && preInit) {
    platform::Bstr section, key;
    if (preInit->GetProfileSection(platform::Bstr(family).Get(), &section, &key) == S_OK) {
      m_strFamilySection = section.Utf8();
      m_strSelectionKey = key.Utf8();
    }
  }

  // A failing step from here on returns at once without undoing the earlier ones; releasing them
  // is left to OnCleanup.
  if (const HRESULT hr = BindProfile(setup1, setup2, host); FAILED(hr)) return hr;
  if (host)
    for (auto& client : m_cfgClients) client.Connect(host);

  // This is the one family interface the binding cannot do without. Those asked for in
  // QueryFamilyInterfaces are optional.
  if (FAILED(outer->QueryInterface(IID_PPV_ARGS(&m_pComponent))) || !m_pComponent) return E_FAIL;
  QueryFamilyInterfaces(outer);

  // The family found in m_coreInfo replaces the earlier one. Without a valid controller
  // description the earlier value stays, for example the one the target manager gave, and still
  // selects the architecture below.
  std::string coreFamily;
  if (m_coreInfo.IsValid()) {
    try {
      CZEBMcuInfoWrapper mcu;
      m_coreInfo.GetMcuInfo(mcu);
      if (mcu.IsValid()) {
        mcu.GetFamily(family);
        mcu.GetName(m_strControllerName);
      }
      std::string coreType;
      m_coreInfo.GetType(coreType);
      m_coreInfo.GetFamily(coreFamily);
      m_coreInfo.GetName(m_strCoreName);
    } catch (const CZEBException&) {
      // Unlike in the early lookup, an exception here ends the binding, since the core family is
      // needed to choose the architecture.
      return E_FAIL;
    }
  }

  // The controller's description (register descriptions by name), when the core has one.
  m_pControllerInfo = nullptr;
  // A core without this description is accepted; QueryService then answers E_NOINTERFACE for
  // SID_ZEBControllerInfo.
  if (m_coreInfo.IsValid()) {
    try {
      m_coreInfo.GetControllerInfo(&m_pControllerInfo);
    } catch (const CZEBException&) {
      m_pControllerInfo = nullptr;
    }
  }

  // Must follow QueryFamilyInterfaces, because MakeArchitecture builds a breakpoint table only
  // when m_pBreakpoints is set.
  if (const HRESULT hr = CreateArchitectureObjects(family, coreFamily); FAILED(hr)) return hr;

  if (DebugServer()) {
    m_addressCache.Attach(DebugServer());
    m_patternSink.Connect(DebugServer());
  }

  if (FAILED(CreateMemMapHandler()) || FAILED(platform::CreateInstance(&m_pTimeMeasurement)) ||
      FAILED(platform::CreateInstance(&m_pSyncSigSetup)))
    return E_FAIL;
  // Needs the object created just above, and the target profile that BindProfile opened.
  LoadSyncSigSetup(*m_pSyncSigSetup.Get(), Workspace(), m_targetProfile);
  if (FAILED(platform::CreateInstance(&m_pStatInfo))) return E_FAIL;

  // The family gets the log level and both sinks before its Init, so what it reports during Init
  // has somewhere to go.
  m_pComponent->SetLogLevel(m_diag.GetLevel(), m_diag.GetLogSink());
  m_pComponent->SetErrorInfoSink(m_diag.GetErrorInfoSink());
  if (FAILED(m_pComponent->Init())) return E_FAIL;
  // The default map is made after the family's Init. Memory map options the family sets before
  // this point go to the handler itself, which is why the handler is created earlier.
  if (const HRESULT hr = CreateDefaultMemMap(); FAILED(hr)) return hr;

  const LONG wordSize = m_coreInfo.IsValid() ? static_cast<LONG>(m_coreInfo.GetWordSize()) : 0;
  if (FAILED(platform::CreateInstance(&m_pUserStreamHandler)) || !m_pUserStreamHandler->Init(wordSize, 4096, 4096))
    return E_FAIL;

  ReadSaveAlways();
  return S_OK;
}

// Finds the core information and the target profile. The core comes from the debug server, else
// from an object in setup1. With a core, the profile is one of its private configurations; without
// one, a non-empty string in setup1 is the path of an INI file. With neither, the binding goes on
// without a profile and S_OK is returned.
HRESULT CoZEBTargIntf::BindProfile(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  if (const HRESULT hr = ZEBComponentImpl::OnInit(setup1, setup2, host); FAILED(hr)) return hr;

  m_coreInfo.Destroy();
  // With a debug server present its core is mandatory: setup1 is not used as a substitute when
  // that core is missing or unusable.
  if (IZEBDebugServer* server = DebugServer()) {
    platform::ComPtr<IUnknown> core;
    server->GetCoreObject(&core);
    if (!core || !m_coreInfo.Create(core.Get()))
      return m_diag.ResourceError(IDS_TI_INVALID_CORE_INFO, E_FAIL, nullptr, nullptr, 0);
  } else if (IUnknown* object = SetupObject(setup1)) {
    if (!m_coreInfo.Create(object)) return m_diag.ResourceError(IDS_TI_INVALID_CORE_INFO, E_FAIL, nullptr, nullptr, 0);
  }

  m_pIniProfile.reset();
  m_targetProfile.Destroy();
  if (m_coreInfo.IsValid()) {
    IZEBCoreInfo* core = m_coreInfo;
    if (!m_strFamilySection.empty()) {
      platform::ComPtr<DIZEBStorage> node;
      if (core->AccPrivateConfig(platform::Bstr(m_strFamilySection).Get(), &node) == S_OK && node &&
          m_targetProfile.Create(node.Get())) {
        // The family's section counts only if it holds an entry named by the selection key.
        // Otherwise it is dropped, and the invalid wrapper leads into the fallback below.
        if (!m_targetProfile.ExistEntry(m_strSelectionKey.c_str())) {
          m_targetProfile.Destroy();
        } else if (m_diag.IsLogLevel(50)) {
          m_diag.LevelPrintf(2, "Private info '%s' used as Target Profile", m_strFamilySection.c_str());
        }
      }
    }
    // Fallback to the private configuration named after the component. Failing here ends the
    // binding, so a valid core implies a valid target profile on success.
    if (!m_targetProfile.IsValid()) {
      platform::ComPtr<DIZEBStorage> node;
      if (core->AccPrivateConfig(platform::Bstr(ComponentName()).Get(), &node) != S_OK || !node ||
          !m_targetProfile.Create(node.Get()))
        return m_diag.FormatResourceError(IDS_TI_INVALID_PROFILE, E_FAIL, 0, ComponentName().c_str());
      if (m_diag.IsLogLevel(50))
        m_diag.LevelPrintf(2, "Private info '%s' used as Target Profile", ComponentName().c_str());
    }
  } else if ((setup1.vt & VT_TYPEMASK) == VT_BSTR && setup1.bstrVal && *setup1.bstrVal) {
    const std::string path = platform::BstrToUtf8(setup1.bstrVal);
    try {
      CZEBStorageHandlerWrapper handler;
      CZEBStorageWrapper root;
      if (handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), TRUE, FALSE, root) &&
          root.OpenKey(ComponentName().c_str(), TRUE, m_targetProfile)) {
        // The file is opened a second time as a CIniProfile. It is moved to the member only after
        // both checks pass, so a non-null m_pIniProfile below means that the storage key and the
        // INI profile both opened.
        auto profile = std::make_unique<Profile::CIniProfile>(path.c_str(), ComponentName().c_str());
        if (profile->IsValid() && profile->SetDefKey(ComponentName().c_str())) {
          m_pIniProfile = std::move(profile);
          if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "INI file %s used as Target Profile", path.c_str());
        }
      }
    } catch (const std::bad_alloc&) {
      return Fail(E_OUTOFMEMORY);
    } catch (const CZEBException&) {
    }
    if (!m_pIniProfile) {
      // The storage key may have opened although the INI profile did not; it is dropped so that
      // the two exist together or not at all.
      m_targetProfile.Destroy();
      return m_diag.FormatResourceError(IDS_TI_INVALID_PROFILE, E_FAIL, 0, path.c_str());
    }
  }
  if (!m_targetProfile.IsValid() && !m_pIniProfile && m_diag.IsLogLevel(50))
    m_diag.LevelPrintf(1, "No Target Profile !");
  return S_OK;
}

void CoZEBTargIntf::QueryFamilyInterfaces(IUnknown* outer) {
  // Deduces the interface from the slot's type, so adding an interface takes a member and one line
  // here. A refusal leaves the slot null, which is how the other methods learn that the family
  // lacks it.
  auto query = [outer](auto& slot) {
    using I = std::remove_reference_t<decltype(*slot.Get())>;
    if (FAILED(outer->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&slot)))) slot = nullptr;
  };
  // The pointer stored as IUnknown is really the interface asked for, and the identifier beside it
  // records which one. Kept casts it back on the strength of that identifier, so the pair must
  // never be stored with a different one.
  auto keep = [&](REFIID iid) {
    platform::ComPtr<IUnknown> p;
    if (SUCCEEDED(outer->QueryInterface(iid, reinterpret_cast<void**>(&p))) && p) m_keptFamily.emplace_back(iid, p);
  };
  query(m_pComponentExt);
  query(m_pConnection);
  query(m_pMemAccess);
  query(m_pMemAccessExt);
  query(m_pMemModify);
  query(m_pUserApp);
  query(m_pMonExt);
  query(m_pMonExtCommand);
  query(m_pOv2RegBank);
  keep(platform::IidOf<ITargIntfCommDev>());
  query(m_pBreakpoints);
  query(m_pSetupValue);
  keep(platform::IidOf<ITargIntfGetCompSetup>());
  keep(IID_TargIntfFamily381DE70A);
  query(m_pPVX);
  query(m_pPVXCore);
  query(m_pOuterServices);
  query(m_pOuterPoints);
  query(m_pDownloadEvents);
  keep(platform::IidOf<ITargIntfGetPravCfg>());
  keep(platform::IidOf<ITargIntfGetSuspendCfg>());
  query(m_pCompSetupDlg);
  query(m_pUnprotectedEvents);
  query(m_pRegAccess);
  query(m_pRegAccess2);
  keep(platform::IidOf<ITargIntfSyncGroupHandling>());
  query(m_pRunCtrlSync);
  keep(platform::IidOf<ITargIntfDebugSystemHandling>());
  query(m_pStateAfterReset);
}

namespace {

// The breakpoint table of an architecture over its context, attached to the family's software
// breakpoint interface.
template <class TTable, class TContext>
std::unique_ptr<CZEBBrpTableBase> MakeArchitectureTable(CZEBDiagHelper* diag, TContext* context,
                                                        ITargIntfBreakpoints* breakpoints) {
  auto table = std::make_unique<TTable>(diag, context);
  table->AttachTargIntf(breakpoints);
  return table;
}

// What a context needs once made: the 16-bit context the OstrelV2 registers for the newer core;
// the Zircel core context cleared, so the program counter reads all ones.
template <class Context>
void PrepareContext(Context&, const std::string&) {}
// Being no template, this overload wins over the empty one above for its context type. A new
// context with setup of its own needs such an overload here. "OstrelS-V2" passes true and
// "QZV-Ostrelx", which shares the context, passes false.
void PrepareContext(CoOstrelxCtxObject& context, const std::string& family) {
  context.SetOstrelV2(family == "OstrelS-V2");
}
void PrepareContext(CoZrCoreContext& context, const std::string&) { context.ClearRegisters(); }

}  // namespace

struct CoZEBTargIntf::ArchitectureRow {
  const char* family;      // the controller's family
  const char* coreFamily;  // the core's family; null: any the rows above do not name
  HRESULT (CoZEBTargIntf::*make)(const std::string& family);
  void (CoZEBTargIntf::*release)();
};

// Expands to the make and release entries of a row from the same context and slot, so a row cannot
// fill one member and clear another.
#define KRV_ARCHITECTURE(Context, Table, Create, slot)                             \
  &CoZEBTargIntf::MakeArchitecture<Context, Table, &Create, &CoZEBTargIntf::slot>, \
      &CoZEBTargIntf::ReleaseArchitecture<Context, &CoZEBTargIntf::slot>

// The architectures whose cores have a context, the first row that matches the controller's and
// the core's family: ARM cores and the Zircel family's Cortex cores the ARM context (with the
// Cortex table for Cortex cores), the Zircel family's PVX co-processor its own, GTM cores (Zircel
// or PowerPC) theirs, eTPU cores (an eTPU controller, or a PowerPC one's eTPU core) theirs, every
// other PowerPC, Zircel, SuperH and 16-bit core its family's. Any other family has no context and
// no breakpoint table.
const CoZEBTargIntf::ArchitectureRow CoZEBTargIntf::kArchitectures[] = {
    {"PowerPC", "ETPU", KRV_ARCHITECTURE(CoEtpuCtxObject, CEtpuBrpTable, CreateEtpuContext, m_pEtpuContext)},
    {"PowerPC", "GTM", KRV_ARCHITECTURE(CoGTMContext, CGTMBrpTable, CreateGTMContext, m_pGTMContext)},
    {"PowerPC", nullptr, KRV_ARCHITECTURE(CoPpcCtxObject, CPpcBrpTable, CreatePpcContext, m_pPpcContext)},
    {"ETPU", nullptr, KRV_ARCHITECTURE(CoEtpuCtxObject, CEtpuBrpTable, CreateEtpuContext, m_pEtpuContext)},
    {"SuperH", nullptr, KRV_ARCHITECTURE(CoSuperHCtxObject, CSuperHBrpTable, CreateSuperHContext, m_pSuperHContext)},
    {"OstrelS-V2", nullptr,
     KRV_ARCHITECTURE(CoOstrelxCtxObject, COstrelxBrpTable, CreateOstrelxContext, m_pOstrelxContext)},
    {"QZV-Ostrelx", nullptr,
     KRV_ARCHITECTURE(CoOstrelxCtxObject, COstrelxBrpTable, CreateOstrelxContext, m_pOstrelxContext)},
    {"ARM", "CORTEX", KRV_ARCHITECTURE(CoArm7CtxObject, CCortexBrpTable, CreateArm7Context, m_pArm7Context)},
    {"ARM", nullptr, KRV_ARCHITECTURE(CoArm7CtxObject, CArm7BrpTable, CreateArm7Context, m_pArm7Context)},
    {"Zircel", "CORTEX", KRV_ARCHITECTURE(CoArm7CtxObject, CCortexBrpTable, CreateArm7Context, m_pArm7Context)},
    {"Zircel", "PVX", KRV_ARCHITECTURE(CoZrPVXContext, CZrPVXBrpTable, CreateZrPVXContext, m_pZrPVXContext)},
    {"Zircel", "GTM", KRV_ARCHITECTURE(CoGTMContext, CGTMBrpTable, CreateGTMContext, m_pGTMContext)},
    {"Zircel", nullptr, KRV_ARCHITECTURE(CoZrCoreContext, CZrCoreBrpTable, CreateZrCoreContext, m_pZrCoreContext)},
};

#undef KRV_ARCHITECTURE

// The row's context, and over it the breakpoint table when the family sets breakpoints.
template <class Context, class Table, HRESULT (*Create)(Context**), platform::ComPtr<Context> CoZEBTargIntf::*Slot>
HRESULT CoZEBTargIntf::MakeArchitecture(const std::string& family) {
  // Create hands over a reference, and Attach takes it without adding another.
  Context* context = nullptr;
  if (FAILED(Create(&context)) || !context) return Fail(E_OUTOFMEMORY);
  (this->*Slot).Attach(context);
  // Comes before the table is built, so the table starts over a context that is already set up.
  PrepareContext(*context, family);
  try {
    // A family without breakpoints still gets its context; m_pBrpTable then stays null.
    if (ITargIntfBreakpoints* breakpoints = m_pBreakpoints.Get())
      m_pBrpTable = MakeArchitectureTable<Table>(&m_diag, context, breakpoints);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY);
  }
  return S_OK;
}

// The names are compared exactly, case included, and the order of the rows matters. A "Zircel"
// controller with a "GTM" core stops at its GTM row; were the row with the null core family placed
// higher, that core would get the plain Zircel context. Finding no row is a success.
HRESULT CoZEBTargIntf::CreateArchitectureObjects(const std::string& family, const std::string& coreFamily) {
  for (const ArchitectureRow& row : kArchitectures)
    if (family == row.family && (!row.coreFamily || coreFamily == row.coreFamily)) return (this->*row.make)(family);
  return S_OK;
}

// The setting is optional: a missing file, key or value, or an exception, leaves it FALSE. A value
// that was read counts as TRUE when it is not zero.
void CoZEBTargIntf::ReadSaveAlways() {
  m_bSaveAlways = FALSE;
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ULONG value = 0;
    if (handler.Create() && handler.OpenZebIni(0, 1, root) && root.OpenKey("ZEBTargIntf", 0, key) &&
        key.ReadLong("SaveAlways", value, 0))
      m_bSaveAlways = value != 0;
  } catch (...) {
  }
}

// ---------------------------------------------------------------- clean-up

void CoZEBTargIntf::ReleaseFamilyInterfaces() {
  // These pointers were obtained through the controlling unknown, so they hold references on the
  // family object and would keep it alive if they stayed. m_pComponent is left out because
  // OnCleanup still calls Detach through it.
  m_pComponentExt = nullptr;
  m_pConnection = nullptr;
  m_pMemAccess = nullptr;
  m_pMemAccessExt = nullptr;
  m_pMemModify = nullptr;
  m_pUserApp = nullptr;
  m_pBreakpoints = nullptr;
  m_pStateAfterReset = nullptr;
  m_pMonExt = nullptr;
  m_pMonExtCommand = nullptr;
  m_pOv2RegBank = nullptr;
  m_pSetupValue = nullptr;
  m_pPVX = nullptr;
  m_pPVXCore = nullptr;
  m_pDownloadEvents = nullptr;
  m_pCompSetupDlg = nullptr;
  m_pRegAccess = nullptr;
  m_pRegAccess2 = nullptr;
  m_pRunCtrlSync = nullptr;
  m_pUnprotectedEvents = nullptr;
  m_pOuterServices = nullptr;
  m_pOuterPoints = nullptr;
  m_keptFamily.clear();
  m_pControllerInfo = nullptr;
}

HRESULT CoZEBTargIntf::OnCleanup() {
  // Disconnecting comes first, while the family's interfaces are still held. An exception is
  // swallowed so that the rest of the clean-up runs regardless.
  if (m_nConnectState != 0) {
    try {
      FamilyDisconnect();
    } catch (...) {
    }
  }
  ReleaseCommDev();
  m_pendingRequests.clear();
  m_core.ReleaseDispatch();
  m_commDevManager.ReleaseDispatch();
  ReleaseFamilyInterfaces();
  // Detach is the last call made through this pointer; it is dropped afterwards even when the call
  // throws.
  if (m_pComponent) {
    try {
      m_pComponent->Detach();
    } catch (...) {
    }
    m_pComponent = nullptr;
  }
  ReleaseMemMapHandler();
  if (m_pUserStreamHandler) m_pUserStreamHandler->RemoveAll();
  m_pUserStreamHandler = nullptr;
  m_pTimeMeasurement = nullptr;
  m_pSyncSigSetup = nullptr;
  m_pStatInfo = nullptr;
  m_addressCache.Detach();
  m_patternSink.Disconnect();
  m_zircelBase.ReleaseExceptionBreakpoint();
  // The table goes before the contexts, since it was built over one of them. Its breakpoints are
  // removed and it is detached before it is destroyed.
  if (m_pBrpTable) {
    m_pBrpTable->RemoveAll();
    m_pBrpTable->Detach();
    m_pBrpTable.reset();
  }
  // Runs the release of every row, so nothing has to remember which one matched. Rows may share a
  // slot, as three do with m_pArm7Context; setting it to null again changes nothing.
  for (const ArchitectureRow& row : kArchitectures) (this->*row.release)();
  // From here the state returns to its starting values, so a later OnInit does not see the last
  // connection. The connect state becomes 0 even when the disconnect above failed.
  m_nNesting = 0;
  m_nConnectState = 0;
  m_nRunState = 0;
  m_bResetDone = m_bConnectFailed = m_bRunningAfterReset = FALSE;
  m_bCheckRequested = m_bLostReported = m_bConnectionLost = FALSE;
  m_strTargetVersion.clear();
  m_strAuxText.clear();
  m_strControllerName.clear();
  m_strCoreName.clear();
  // OnInit connects the clients only when there is a host, hence the test.
  for (auto& client : m_cfgClients)
    if (client.IsConnected()) client.Disconnect();
  m_strFamilySection.clear();
  m_strSelectionKey.clear();
  m_coreInfo.Destroy();
  m_targetProfile.Destroy();
  m_pIniProfile.reset();
  // The base goes last, the reverse of BindProfile, which begins with the base's OnInit.
  return ZEBComponentImpl::OnCleanup();
}

// ---------------------------------------------------------------- services and connection points

HRESULT CoZEBTargIntf::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  // The points known here win. The family's container is asked after a failure, and without one
  // the base's error is returned unchanged.
  const HRESULT hr = ZEBComponentImpl::FindConnectionPoint(iid, point);
  if (SUCCEEDED(hr) || !m_pOuterPoints) return hr;
  return m_pOuterPoints->FindConnectionPoint(iid, point);
}

// The output is nulled before the services are tried. The services known here take precedence, and
// a service that is known but currently absent answers E_NOINTERFACE without asking the family's
// provider.
HRESULT CoZEBTargIntf::QueryService(REFGUID service, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Goes through the controlling unknown, so the caller can also reach interfaces that the family
  // implements.
  if (service == SID_ZEBTargIntf) return GetControllingUnknown()->QueryInterface(iid, object);
  if (service == IID_IZEBDebugServer)
    return DebugServer() ? DebugServer()->QueryInterface(iid, object) : E_NOINTERFACE;
  // The interface identifier of IStorage doubles as the service identifier for the workspace's
  // storage.
  if (service == IID_IStorage) {
    if (!Workspace().IsValid()) return E_NOINTERFACE;
    IStorage* storage = Workspace().GetInterface();
    return storage ? storage->QueryInterface(iid, object) : E_NOINTERFACE;
  }
  if (service == SID_ZEBControllerInfo)
    return m_pControllerInfo ? m_pControllerInfo->QueryInterface(iid, object) : E_NOINTERFACE;
  if (m_pOuterServices) return m_pOuterServices->QueryService(service, iid, object);
  return E_NOINTERFACE;
}

// Takes the event as a member pointer, so one function serves the events without parameters. A
// failing sink's code is kept and a later success does not clear it: S_OK, E_FAIL, S_OK gives
// E_FAIL. With two failures the later one is returned.
HRESULT CoZEBTargIntf::FireTargIntfEvent(HRESULT (_IZEBTargIntfEvents::*event)()) {
  HRESULT result = S_OK;
  m_targIntfEvents.Fire([&](_IZEBTargIntfEvents* sink) {
    const HRESULT hr = (sink->*event)();
    if (FAILED(hr)) result = hr;
    return hr;
  });
  return result;
}

// Collects the result like FireTargIntfEvent, but also swallows exceptions, so a progress display
// cannot break off the operation that reports to it. After an exception the result gathered so far
// is returned.
HRESULT CoZEBTargIntf::FireProgress(LONG a, LONG b) {
  HRESULT result = S_OK;
  try {
    m_progressEvents.Fire([&](_IZEBTargIntfProgressEvents* sink) {
      const HRESULT hr = sink->OnProgress(a, b);
      if (FAILED(hr)) result = hr;
      return hr;
    });
  } catch (...) {
  }
  return result;
}
