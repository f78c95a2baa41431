// The Cortex target interface object: creation and aggregation of the generic object, the
// component life cycle, the capabilities it declares and answers, and the port it creates.
#include "targintf/arm/CortexTargIntf.h"

#include <atomic>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"
#include "targintf/arm/CortexMessages.h"
#include "targintf/arm/SetupDlg.h"
#include "targintf/arm/ZanArmjtagPort.h"

namespace {

// Aggregates the generic object: outer becomes its controlling unknown. COM lets an aggregated
// object be created only with IID_IUnknown, so any other interface has to be queried from inner
// afterwards. A ProgID that is not registered fails here, before any creation is tried.
HRESULT CreateInnerByProgId(IUnknown* outer, IUnknown** inner) {
  CLSID clsid{};
  if (const HRESULT hr = CLSIDFromProgID(platform::Bstr("KRV.TargIntf.4.5").Get(), &clsid); FAILED(hr)) return hr;
  return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(inner));
}

// Both pointers start with the built-in function and the setters below never store null, so the
// callers can invoke what load() returns without a check. Being atomic, they can be exchanged
// while another thread reads them.
std::atomic<CortexInnerCreator> g_innerCreator{&CreateInnerByProgId};
std::atomic<CortexTriggerResourcesFactory> g_triggerFactory{&CreateCortexCoreTriggers};

}  // namespace

// Null restores the built-in creator. The pointer is read once per object, in FinalConstruct, so
// an exchange does not affect objects that already have their inner object.
void SetCortexInnerCreator(CortexInnerCreator creator) {
  g_innerCreator = creator ? creator : &CreateInnerByProgId;
}

// Null restores the built-in factory. CreateCoreObjects reads the pointer during each Init, so a
// factory must be set before the component is initialised to take effect.
void SetCortexTriggerResourcesFactory(CortexTriggerResourcesFactory factory) {
  g_triggerFactory = factory ? factory : &CreateCortexCoreTriggers;
}

// ---------------------------------------------------------------- creation

CoCortexTargIntf::CoCortexTargIntf()
    : m_pCommandHandler(&m_guiItemList), m_diag(nullptr, kCortexTargIntfName, &platform::IidOf<ICortexTargIntf>()) {}

CoCortexTargIntf::~CoCortexTargIntf() = default;

// Creates the inner object with this object's controlling unknown and then agrees on the contract
// version. An inner object without IBaseCompInit is accepted as it is, with no name, description
// or version set; one that has the interface must answer the version check.
HRESULT CoCortexTargIntf::FinalConstruct() {
  if (const HRESULT hr = g_innerCreator.load()(GetControllingUnknown(), &m_pInner); FAILED(hr)) return hr;
  if (!m_pInner) return E_FAIL;
  platform::ComPtr<IBaseCompInit> init;
  if (SUCCEEDED(m_pInner->QueryInterface(IID_PPV_ARGS(&init))) && init) {
    // Exactly S_OK is needed: a success code such as S_FALSE also ends the construction with
    // E_FAIL.
    if (init->CheckVersion(kTargIntfContractVersion) != S_OK) return E_FAIL;
    init->SetName(kCortexTargIntfName);
    init->SetDescription(kCortexTargIntfDescription);
    init->SetVersion(kCortexTargIntfVersion);
  }
  m_pCommandHandler->SetOuter(GetControllingUnknown());
  return S_OK;
}

// Drops the reference to the aggregated object obtained in FinalConstruct; until then the inner
// object outlives Detach and can serve another Init.
void CoCortexTargIntf::FinalRelease() { m_pInner = nullptr; }

HRESULT CoCortexTargIntf::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == platform::IidOf<ICortexTargIntf>() ? S_OK : S_FALSE;
}

// First step of Init: the interfaces of the inner object have to be fetched before anything goes
// through m_pBase. A missing host is no failure; the command handler then simply gets no host
// unknown.
BOOL CoCortexTargIntf::OuterInit() {
  if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Outer-Init(), Version %s", kCortexTargIntfVersion);
  if (!QueryInnerInterfaces(m_pInner.Get())) return FALSE;
  platform::ComPtr<IUnknown> host;
  if (SUCCEEDED(m_pBase->QueryDebugServer(&host)) && host) m_pCommandHandler->SetHostUnknown(host.Get());
  return TRUE;
}

// Counterpart of OuterInit and the last step of Detach. The setup sheet goes first, its dialog
// ended as cancelled if it has a window, then the command handler lets go of the host, and the
// interfaces of the inner object are given up at the end.
void CoCortexTargIntf::ReleaseInner() {
  if (m_pSetupSheet) {
    if (m_pSetupSheet->GetSafeHwnd()) m_pSetupSheet->EndDialog(IDCANCEL);
    m_pSetupSheet.reset();
  }
  m_pCommandHandler->SetHostUnknown(nullptr);
  m_pCommandHandler->Detach();
  ReleaseInnerInterfaces();
}

// TRUE only for exactly S_OK from the generic object. A missing base, any other code and an
// exception all read as access not granted, so callers have a single failure case and need no
// handler of their own.
BOOL CoCortexTargIntf::BeginTargetAccess() {
  try {
    return m_pBase && m_pBase->BeginTargetAccess() == S_OK;
  } catch (...) {
    return FALSE;
  }
}

// Swallows exceptions so that it can stand on a caller's clean-up path; without a base object it
// does nothing.
void CoCortexTargIntf::EndTargetAccess() {
  try {
    if (m_pBase) m_pBase->EndTargetAccess();
  } catch (...) {
  }
}

// ---------------------------------------------------------------- InitComponent

// The capability words of this component, in the generic object's words: the connect options
// (modes 0 to 3), the memory map's default options, access mode and checksum word, the feature
// word (monitor extensions, the 16-bit checksum, ...), breakpoints and run control.
void CoCortexTargIntf::DeclareCapabilities() {
  m_pBase->SetCapability313(2);
  m_pBase->SetConnectOptions(0x1F);
  m_pBase->SetMemMapOptions(0x1BFF);
  m_pBase->SetMemMapDefaultMode(3);
  m_pBase->SetMemMapCap265Value(3);
  m_pBase->SetFeatures(0x407D);
  m_pBase->SetCapabilities2(7);
  m_pBase->SetCapabilities1(3);
  m_pBase->AddCapabilities1(0x20);
  // Gives 0x16. Init later adds bit 0, which makes 0x17; since this is a plain assignment, it has
  // to run before that step.
  m_dwTraceCaps = 6 | 0x10;
}

// The settings file is optional: if the file, the key or the value is missing, or the access
// throws, m_bShowHiddenPages keeps its value and Init goes on.
void CoCortexTargIntf::ReadFrameworkIni() {
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    ULONG value = 0;
    if (handler.Create() && handler.OpenZebIni(0, 1, root) && root.OpenKey("CortexTargIntf", 0, key) &&
        key.ReadLong("ShowHiddenPages", value, 0))
      m_bShowHiddenPages = value != 0;
  } catch (...) {
  }
}

// Looks a number up in the controller's and the core's database entries; the first entry that has
// the name wins, and the default is returned when neither has it. Both pointers are set only while
// Init runs ReadTargetDatabase, so a call at another time yields the default.
ULONG CoCortexTargIntf::QueryNum(const char* name, ULONG defaultValue, bool controllerFirst) {
  ULONG value = defaultValue;
  // The two entries have different wrapper types; the cast to the common base lets the conditional
  // choose between them.
  CZEBQueryEntryWrapper* first = controllerFirst ? static_cast<CZEBQueryEntryWrapper*>(m_pMcuEntry) : m_pCoreEntry;
  CZEBQueryEntryWrapper* second = controllerFirst ? static_cast<CZEBQueryEntryWrapper*>(m_pCoreEntry) : m_pMcuEntry;
  if (first && first->QueryNumEntry(name, defaultValue, value)) return value;
  if (second && second->QueryNumEntry(name, defaultValue, value)) return value;
  return defaultValue;
}

// Same search order as QueryNum. An empty result stands for no entry, which is how
// ReadTargetDatabase decides to leave an item alone.
std::string CoCortexTargIntf::QueryText(const char* name, bool controllerFirst) {
  std::string value;
  CZEBQueryEntryWrapper* first = controllerFirst ? static_cast<CZEBQueryEntryWrapper*>(m_pMcuEntry) : m_pCoreEntry;
  CZEBQueryEntryWrapper* second = controllerFirst ? static_cast<CZEBQueryEntryWrapper*>(m_pCoreEntry) : m_pMcuEntry;
  if (first && first->QueryStringEntry(name, value)) return value;
  if (second && second->QueryStringEntry(name, value)) return value;
  return {};
}

// The target database's entries of the core and its controller into the information object.
void CoCortexTargIntf::ReadTargetDatabase() {
  // Dereferenced without a check: Init has created the information object and set both entry
  // pointers before it calls this.
  CInfo& info = *Info();
  // Both helpers ask the controller first and fall back to the core. An item is written even when
  // there is no entry, so the default passed here replaces whatever it held.
  auto num = [&](CSetupItem_DWORD& item, const char* name, ULONG def) { item.SetItemValue(QueryNum(name, def, true)); };
  auto flag = [&](CSetupItem_BOOL& item, const char* name) { item.SetItemValue(QueryNum(name, 0, true) != 0); };
  num(info.m_chipJtagTapNumber, "ChipJtagTapNumber", 0);
  num(info.m_chipJtagNumOfTaps, "ChipJtagNumOfTaps", 1);
  num(info.m_chipJtagNumIrBefore, "ChipJtagNumIrBefore", 0);
  num(info.m_chipJtagNumIrAfter, "ChipJtagNumIrAfter", 0);
  // The database value is scaled by 1000: 12000 becomes 12000000. Init later passes the scaled
  // internal clock to the execution time object as its frequency.
  info.m_extClock.SetItemValue(m_pMcuEntry->GetExtClock() * 1000);
  info.m_intClock.SetItemValue(m_pMcuEntry->GetIntClock() * 1000);
  num(info.m_numOfBcr, "NumOfBcr", 0);
  num(info.m_numOfWcr, "NumOfWcr", 0);
  num(info.m_contextMask, "ContextMask", 0);
  // Text items are set only when an entry exists; otherwise the item keeps its present value,
  // unlike the numeric ones.
  if (const std::string text = QueryText("SystemInitType", true); !text.empty())
    info.m_systemInitType.SetByText(text.c_str());
  if (const std::string text = QueryText("CortexProcessorType", true); !text.empty())
    info.m_cortexProcessorType.SetByText(text.c_str());
  num(info.m_executeOpcodeAddr, "ExecuteOpcodeAddr", 0);
  // Without an entry the core's own ROM table is scanned (the item's default), not address 0.
  num(info.m_romTableAddr, "RomTableAddr", 0xFFFFFFFF);
  num(info.m_vglBaseAddr, "VglBaseAddr", 0xFFFFFFFF);
  flag(info.m_hasIcePick, "HasIcePick");
  num(info.m_icePickTapNum, "IcePickTapNum", 0);
  flag(info.m_hasCJtag, "HasCJtag");
  flag(info.m_hasXwp, "HasXwp");
  num(info.m_isTestChip, "IsTestChip", 0);
  flag(info.m_hasDebugAhb, "HasDebugAhb");
  ULONG value = 0;
  // These three flags are asked of the controller entry alone, with no fallback to the core, so
  // they do not go through the flag helper.
  info.m_hasQlk.SetItemValue(m_pMcuEntry->QueryNumEntry("HasQlk", 0, value) && value != 0);
  value = 0;
  info.m_hasWideQlkTest.SetItemValue(m_pMcuEntry->QueryNumEntry("HasWideQlkTest", 0, value) && value != 0);
  value = 0;
  info.m_hasWideQlk.SetItemValue(m_pMcuEntry->QueryNumEntry("HasWideQlk", 0, value) && value != 0);
  std::string name;
  m_pCoreEntry->GetVisibleName(name, 1);
  info.m_fullCoreName.SetItemValue(name);
  // From here on the core's own entry is asked first, so a core can override what its controller
  // gives for all cores.
  if (const std::string text = QueryText("CortexMultiCoreRunControlMode", false); !text.empty())
    info.m_multiCoreMode.SetByText(text.c_str());
  info.m_coreNumber.SetItemValue(QueryNum("CoreNumber", 0, false));
  m_bSetHwBreakpointsByDefault = QueryNum("SetHwBreakpointsByDefault", 0, false) != 0;
}

// The trigger resources, comparator counts, extension registers and register-context port of
// the core type.
void CoCortexTargIntf::CreateCoreObjects() {
  // Needs the core type in the setup and the database values in the information object, so Init
  // calls it after both are read.
  CInfo& info = *Info();
  m_coreKind = CortexCoreKind(Setup()->GetCoreType());
  // The trigger resources keep a reference to the information object and are built from its
  // counts, so the old ones go before the counts change and the new ones come after.
  m_pTriggers.reset();
  m_extensionRegisters.clear();
  if (m_coreKind.IsM()) {
    // An M3 gets 6, 2 and 4, an M0 gets 4, 0 and 2. An M core outside these four kinds keeps the
    // counts already in the information object. QueryCapability reports the first and third of
    // them to callers.
    if (m_coreKind.IsM3() || m_coreKind.IsM4()) {
      info.m_numOfFpb.SetItemValue(6);
      info.m_numOfLiteral.SetItemValue(2);
      info.m_numOfDwt.SetItemValue(4);
    } else if (m_coreKind.IsM0() || m_coreKind.IsM1()) {
      info.m_numOfFpb.SetItemValue(4);
      info.m_numOfLiteral.SetItemValue(0);
      info.m_numOfDwt.SetItemValue(2);
    }
  } else if (m_coreKind.IsAR()) {
    m_extensionRegisters = CortexExtensionRegisters();
  }
  // A core that is neither M nor A/R gets no trigger resources, so m_pTriggers may be null and its
  // users have to check it.
  if (m_coreKind.IsM() || m_coreKind.IsAR()) m_pTriggers = g_triggerFactory.load()(m_coreKind, info);
  if (m_pTriggers) {
    CZEBStorageWrapper workspace;
    platform::ComPtr<DIZEBStorage> storage;
    // A setup that fails to load is only logged and Init continues. Without any workspace storage
    // the setup is reset to the defaults of the core type instead.
    if (SUCCEEDED(m_pBase->GetWorkspaceStorage(&storage)) && storage && workspace.Create(storage.Get())) {
      if (!m_pTriggers->LoadTriggerSetup(workspace, &m_diag)) m_diag.LevelPrintf(1, "Loading Trigger Setup failed !");
    } else {
      m_pTriggers->ResetTriggerSetup();
    }
  }
  for (DWORD& counter : m_dwResourceNameCounters) counter = 0;
  // The A8 variant also serves as the fallback for a core type that is neither M nor A/R, so
  // m_pContextPort is set for each core.
  if (m_coreKind.IsM())
    m_pContextPort = std::make_unique<CCortexM3ContextPort>();
  else
    m_pContextPort = std::make_unique<CCortexA8ContextPort>();
}

// Builds the component in dependency order: inner interfaces, setup and information objects,
// master and slave roles, setup defaults, stored profile, database entries, and last the objects
// that depend on the core type. A step that fails returns with the members set so far; Detach is
// what releases them.
HRESULT CoCortexTargIntf::Init() {
  try {
    if (!OuterInit()) return E_FAIL;
    DeclareCapabilities();
    m_pSymbolService = nullptr;
    m_pBase->GetDebugServer(&m_pSymbolService);
    ReadFrameworkIni();

    void* image = nullptr;
    // Points into the register image of the generic object and is not owned here. CreatePort hands
    // it to the port; it is null when the image cannot be had.
    m_pArmContext = SUCCEEDED(m_pArmBase->GetRegisterImage(&image)) ? static_cast<DWORD*>(image) : nullptr;

    if (FAILED(platform::CreateInstance(&m_pSetup)) || !m_pSetup)
      return m_diag.ResourceError(IDS_CORTEX_NO_SETUP_OBJECT, E_FAIL, nullptr, nullptr, 0);
    if (FAILED(platform::CreateInstance(&m_pInfo)) || !m_pInfo)
      return m_diag.ResourceError(IDS_CORTEX_NO_INFO_OBJECT, E_FAIL, nullptr, nullptr, 0);
    CSetup& setup = *Setup();
    CInfo& info = *Info();

    m_pMaster = nullptr;
    m_pBase->GetMasterTargIntf(&m_pMaster);

    // The session core tells master and slave; without one the core stands alone. Declaring
    // the items gives each its default.
    BOOL slaveOfEnabledMaster = FALSE;
    {
      platform::ComPtr<IDispatch> sessionCore;
      if (m_pBase->GetCore(&sessionCore) == S_OK && sessionCore) {
        CZEBCoreWrapper session;
        // The CZEBException thrown in this method ends in the handler below, which reports
        // IDS_CORTEX_TARGET_DATABASE and returns E_FAIL.
        if (!session.AttachAndAdvise(sessionCore.Get(), FALSE)) throw CZEBException();
        session.SetThrow(TRUE);
        info.m_isMaster.SetItemValue(session.IsMaster());
        if (!info.m_isMaster.GetItemValue()) {
          info.m_isSlave.SetItemValue(TRUE);
          CZEBCoreWrapper master;
          if (!session.GetMaster(master)) throw CZEBException();
          std::string name;
          master.GetName(name);
          info.m_masterCoreName.SetItemValue(name);
          info.m_isMasterEnabled.SetItemValue(master.IsEnabled());
          slaveOfEnabledMaster = info.m_isMasterEnabled.GetItemValue();
        }
      }
    }
    // Has to follow the role detection, whose result it takes, and precede setup.Load, so that the
    // stored profile overrides the defaults and not the reverse.
    setup.Declare(slaveOfEnabledMaster);

    CZEBCoreInfoWrapper core;
    CZEBMcuInfoWrapper mcu;
    {
      platform::ComPtr<IZEBCoreInfo> coreInfo;
      if (FAILED(m_pBase->GetCoreInfo(&coreInfo)) || !coreInfo || !core.Create(coreInfo.Get()))
        throw CZEBException();
      platform::ComPtr<IZEBMcuInfo> mcuInfo;
      core.GetMcuInfo(&mcuInfo);
      if (!mcuInfo || !mcu.Create(mcuInfo.Get())) throw CZEBException();
      ULONG active = 0;
      // Counts cores that are both enabled and master cores. With three cores, of which two are
      // enabled and one of these is a master core, the result is 1. Entries that cannot be read
      // are passed over.
      for (ULONG i = 0, n = mcu.GetNumOfCores(); i < n; ++i) {
        platform::ComPtr<IZEBCoreInfo> entry;
        CZEBCoreInfoWrapper other;
        if (mcu.GetCoreInfo(i, &entry) && entry && other.Create(entry.Get()) && other.IsEnabled() &&
            other.IsMasterCore())
          ++active;
      }
      info.m_numOfActiveCores.SetItemValue(active);
      setup.SetCoreDescription(coreInfo.Get());
      std::string type, protocol;
      core.GetType(type);
      core.GetProtName(protocol);
      setup.SetCoreType(type);
      setup.SetProtocolName(protocol);
    }
    platform::ComPtr<DIZEBStorage> profile;
    if (SUCCEEDED(m_pBase->GetTargetProfile(&profile)) && profile) {
      CZEBStorageWrapper node;
      // The load has to stand left of the log level test: the other way round, short-circuit
      // evaluation would skip loading at a low log level. A failed load is not fatal; the declared
      // defaults stay in use where nothing was loaded.
      if ((!node.Create(profile.Get()) || !setup.Load(node, &m_diag)) && m_diag.IsLogLevel(10))
        m_diag.LevelPrintf(1, "Failed to load target interface configuration !\nCheck setup before connecting target !");
    }
    // Declaring and loading are not changes by the user, so the mask starts empty after them.
    setup.ClearChangedMask();
    // Both wrappers are locals of this function. The members may point to them only during
    // ReadTargetDatabase and are cleared on the exception path too, or they would dangle after the
    // return.
    m_pCoreEntry = &core;
    m_pMcuEntry = &mcu;
    try {
      ReadTargetDatabase();
    } catch (...) {
      m_pCoreEntry = nullptr;
      m_pMcuEntry = nullptr;
      throw;
    }
    m_pCoreEntry = nullptr;
    m_pMcuEntry = nullptr;

    if (info.IsSecurityModuleCore()) {
      info.m_abmModeDetected.SetItemValue(1);
      info.m_detectAbmModeType.SetItemValue(3);
    }
    CreateCoreObjects();

    m_dwTraceCaps |= 1;
    m_pExecTime->SetSupported(1);
    m_pExecTime->SetFrequency(info.m_intClock.GetItemValue());
    m_pBase->AddFeatures(0x10000);
    // Only a slave whose master is enabled takes over the connect option, and not when the setup
    // is marked as used by the tester. It runs after the profile load, so the master's option is
    // applied on top of the stored one.
    if (info.m_isSlave.GetItemValue() && info.m_isMasterEnabled.GetItemValue() && !setup.m_isUsedByTester.GetItemValue())
      CopyConnOptionFromMaster();
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Component initialized");
    return S_OK;
  } catch (const CZEBException&) {
    return m_diag.ResourceError(IDS_CORTEX_TARGET_DATABASE, E_FAIL, nullptr, nullptr, 0);
  } catch (const std::bad_alloc&) {
    return m_diag.ReportError("Out of memory !", E_OUTOFMEMORY, nullptr, nullptr, 0);
  }
}

// ---------------------------------------------------------------- CleanupComponent

HRESULT CoCortexTargIntf::Detach() {
  SetSource(nullptr, 0xFFFFFFFF, 0);  // the trace's hold on the generic object
  if (m_pTriggers) m_pTriggers->ResetCrossTriggers();
  m_pTriggers.reset();
  m_pContextPort.reset();
  m_extensionRegisters.clear();
  DeletePort();
  m_pMaster = nullptr;
  m_pInfo = nullptr;
  m_pSetup = nullptr;
  m_workingSetup.Reset();
  m_pSymbolService = nullptr;
  m_diag.SetLogLevel(0, nullptr, nullptr);
  ReleaseInner();
  return S_OK;
}

// ---------------------------------------------------------------- the other component operations

HRESULT CoCortexTargIntf::SetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    // At level 0 the sink is replaced by null, so switching logging off also gives up the sink
    // held by m_diag.
    if (!m_diag.SetLogLevel(level, level ? sink : nullptr, static_cast<ITargIntfComponent*>(this))) return E_FAIL;
    if (m_pPort) m_pPort->SetLogLevel(level, sink);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Changes only the level; the sink set earlier through SetLogLevel is passed in again.
HRESULT CoCortexTargIntf::LogLevelChanged(ULONG level) {
  m_diag.SetLogLevel(level, m_diag.GetLogSink(), static_cast<ITargIntfComponent*>(this));
  return S_OK;
}

HRESULT CoCortexTargIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  try {
    // Null means release the sink, which counts as success.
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

HRESULT CoCortexTargIntf::ShowSetup(HWND, LONG) { return E_NOTIMPL; }

// The GUI frame and the workspace the generic object got from its host: the two menu commands go
// into that frame.
HRESULT CoCortexTargIntf::RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) {
  try {
    m_guiItemList.InitGuiFrameWith(guiFrame, workspace);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoCortexTargIntf::StoreSettings(IUnknown*, IUnknown*) {
  // Only exactly S_OK marks a new workspace; in that case the current connect option is handed
  // over for saving. In all other cases nothing is stored and the result is still S_OK.
  if (m_pDbgSrvProps && m_pSetup && m_pDbgSrvProps->IsNewWorkspace() == S_OK)
    m_pDbgSrvProps->PrepareSave(static_cast<LONG>(Setup()->m_connOption.GetItemValue()));
  return S_OK;
}

// Answers the ids this component knows and returns S_FALSE for the rest, leaving the value
// untouched. The counts come from the information object; before it exists, an A/R core reports 6
// for 273 and 275 and 2 for 274, while an M core reports 0.
HRESULT CoCortexTargIntf::QueryCapability(ULONG id, ULONG* value) {
  if (!value) return E_POINTER;
  CInfo* info = Info();
  switch (id) {
    case 273:
    case 275:
      if (m_coreKind.IsM()) *value = info ? info->m_numOfFpb.GetItemValue() : 0;
      else if (m_coreKind.IsAR()) *value = info ? info->m_numOfBcr.GetItemValue() : 6;
      else *value = 0;
      return S_OK;
    case 274:
      if (m_coreKind.IsM()) *value = info ? info->m_numOfDwt.GetItemValue() : 0;
      else if (m_coreKind.IsAR()) *value = info ? info->m_numOfWcr.GetItemValue() : 2;
      else *value = 0;
      return S_OK;
    // The whole OR is the condition: 1 as long as no port exists, whatever the endianness item
    // says; with a port, 1 only if the item is set.
    case 294:
      *value = !m_pPort || (info && info->m_bigEndian.GetItemValue()) ? 1 : 0;
      return S_OK;
    default: return S_FALSE;
  }
}

HRESULT CoCortexTargIntf::WriteReport(IUnknown* file, LONG flags) {
  // The port's diagnosis is an optional part of the report: no file, no port, a file without the
  // needed interface or an exception all leave it out and still return S_OK.
  if (!file || !m_pPort) return S_OK;
  try {
    platform::ComPtr<DIZEBStdioFile> text;
    CZEBStdioFileWrapper wrapper;
    if (SUCCEEDED(file->QueryInterface(IID_PPV_ARGS(&text))) && text && wrapper.Create(text.Get()))
      m_pPort->WriteDiagInfo(wrapper, static_cast<DWORD>(flags));
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoCortexTargIntf::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  // Either output may be null. The caller owns the returned string and frees it with
  // SysFreeString; if its allocation fails, the function returns before info is touched.
  if (text) {
    *text = SysAllocString(platform::Bstr(std::string("Cortex Target Interface V") + kCortexTargIntfVersion).Get());
    if (!*text) return E_OUTOFMEMORY;
  }
  if (info) {
    *info = nullptr;
    CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, info);
  }
  return S_OK;
}

// Without a handler the group is reported as unknown, the OLE answer for commands that are not
// handled here. QueryStatus takes the same path, as Exec does through ExecCommand.
HRESULT CoCortexTargIntf::QueryCommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return m_pCommandHandler ? m_pCommandHandler->QueryStatus(group, count, commands, text) : OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT CoCortexTargIntf::ExecCommand(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return m_pCommandHandler ? m_pCommandHandler->Exec(group, command, options, in, out) : OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT CoCortexTargIntf::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return QueryCommandStatus(group, count, commands, text);
}

HRESULT CoCortexTargIntf::Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return ExecCommand(group, command, options, in, out);
}

// ---------------------------------------------------------------- the port

BOOL CoCortexTargIntf::CreatePort() {
  CSetup* setup = Setup();
  CInfo* info = Info();
  if (!setup || !info) return FALSE;
  if (m_pPort && m_dwPortKind == static_cast<DWORD>(setup->m_portType.GetItemValue()) && !setup->IsReconnectRequired())
    return TRUE;
  DeletePort();
  // The master's device is needed unless this core is the master or is a slave whose master is
  // disabled. The pointer is local to this block, so only the success of attaching matters here.
  if (!info->m_isMaster.GetItemValue() &&
      !(info->m_isSlave.GetItemValue() && !info->m_isMasterEnabled.GetItemValue())) {
    // A slave reaches its target through its master's device: it cannot connect before it.
    platform::ComPtr<IZEBCommDev> device;
    if (FAILED(m_pBase->AttachMasterCommDev(nullptr, &device))) return FALSE;
  }
  // The port receives raw pointers and owns none of these objects, so it must be deleted before
  // they are; Detach keeps that order. It becomes m_pPort only after InitPort has succeeded, so a
  // half-opened port is never visible to other methods.
  auto port = std::make_unique<CZanArmjtagPort>(setup, info, m_pArmContext, &m_diag);
  if (!port->InitPort(&m_diag)) {
    port->Close();
    return FALSE;
  }
  m_pPort = std::move(port);
  m_dwPortKind = 2;
  return TRUE;
}

// Takes ownership of a port made elsewhere, without calling InitPort on it. Null just removes the
// present port and leaves the kind at 0.
void CoCortexTargIntf::AdoptPort(std::unique_ptr<CArmjtagPort> port) {
  DeletePort();
  m_pPort = std::move(port);
  if (m_pPort) m_dwPortKind = 2;
}

// Closes the port before destroying it and resets the kind, so that CreatePort cannot take the old
// one for a match. Calling it without a port is harmless.
void CoCortexTargIntf::DeletePort() {
  if (m_pPort) {
    m_pPort->Close();
    m_pPort.reset();
  }
  m_dwPortKind = 0;
}
