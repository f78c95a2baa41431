// The co-processor target interface: creation, initialisation and exit, connect, memory and run
// control of the co-processor, every target access through the core's bridge.
#include "targintf/zircel2/ZrPvxTargIntf.h"

#include <cstdio>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/com/Module.h"
#include "platform/core/Time.h"
#include "targintf/zircel2/ZircelPort.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

KRV_DEFINE_GUID(LIBID_ZrPVXTargIntf, "7B4C8CAF-58EB-4A33-9256-BD52917CB2F7");

// Full mask for word writes, and for notifications where the whole 32-bit value is known.
constexpr ULONG kZrPvxAllBits = 0xFFFFFFFF;

}  // namespace

platform::ClassEntry Zr2PVXTargIntfClassEntry() {
  return {.clsid = CLSID_ZrPVXTargIntf,
          .progId = kZrPVXTargIntfProgId,
          .versionIndependentProgId = "KRV.Zr2PVXTargIntf",
          .description = kZrPVXTargIntfDescription,
          .create = platform::CreatorOf<CoZrPVXTargIntf>,
          .threadingModel = "Both",
          .typeLib = &LIBID_ZrPVXTargIntf};
}

// ---------------------------------------------------------------- CIntSrcAddress

void CIntSrcAddress::ReadFromCoreInfo(CZEBQueryEntryWrapper& core) {
  // The default serves twice, as the starting value and as the query's fallback. InitSteps calls
  // this before Load, so an address saved in the workspace wins over the core description.
  ULONG value = kDefault;
  core.QueryNumEntry("StepIntReg", kDefault, value);
  m_dwAddress = value;
}

void CIntSrcAddress::Load(DIZEBStorage* storage) {
  if (!storage) return;
  try {
    CZEBStorageWrapper node;
    // 0xFFFFFFFF marks "nothing stored". If the entry is missing or holds that value, or if
    // reading throws, the address set earlier stays in force.
    ULONG value = 0xFFFFFFFF;
    if (node.Create(storage) && node.ReadLong("IntSrcAdr", value, 0xFFFFFFFF) && value != 0xFFFFFFFF)
      m_dwAddress = value;
  } catch (...) {
  }
}

// ---------------------------------------------------------------- creation

CoZrPVXTargIntf::CoZrPVXTargIntf(ZircelGeneration generation)
    : TargIntfBaseImpl(generation == ZircelGen1 ? kZrPVXTargIntfGen1Name : kZrPVXTargIntfName,
                       &platform::IidOf<IZrPVXTargIntf>()),
      m_generation(generation),
      m_filter(generation) {
  m_breakTrace.SetWriteToWspOnly(TRUE);
}

HRESULT CoZrPVXTargIntf::FinalConstruct() {
  // The menu command reaches the object through its controlling unknown (not counted).
  m_guiItemList.SetOwnSrvUnk(GetControllingUnknown());
  if (m_generation == ZircelGen1)
    return CreateInner({kZrPVXTargIntfGen1Name, kZrPVXTargIntfGen1Description, kZrCoreTargIntfGen1Version});
  return CreateInner({kZrPVXTargIntfName, kZrPVXTargIntfDescription, kZrCoreTargIntfVersion});
}

void CoZrPVXTargIntf::FinalRelease() { DestroyInner(); }

HRESULT CoZrPVXTargIntf::InterfaceSupportsErrorInfo(REFIID iid) {
  return iid == platform::IidOf<IZrPVXTargIntf>() ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- component service operations

HRESULT CoZrPVXTargIntf::SetLogLevel(ULONG level, IZEBLogSink* sink) {
  try {
    // A non-zero level without a sink keeps the current sink; level 0 also drops the sink and the
    // object reference handed to the log.
    if (level)
      m_diag.SetLogLevel(level, sink ? sink : m_diag.GetLogSink(), GetControllingUnknown());
    else
      m_diag.SetLogLevel(0, nullptr, nullptr);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrPVXTargIntf::LogLevelChanged(ULONG level) {
  m_diag.SetLogLevel(level, m_diag.GetLogSink(), GetControllingUnknown());
  return S_OK;
}

HRESULT CoZrPVXTargIntf::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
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

HRESULT CoZrPVXTargIntf::GetVersion(IZEBVersionInfo** info, BSTR* text) {
  // Both outputs are optional. A caller that wants only the text gets S_OK without a version
  // object being created.
  if (text) {
    char line[128];
    if (m_generation == ZircelGen1)
      std::snprintf(line, sizeof line, "%s V%s", kZrCoreTargIntfGen1Product, kZrCoreTargIntfGen1Version);
    else
      std::snprintf(line, sizeof line, "%s V%s", kZrCoreTargIntfProduct, kZrCoreTargIntfVersion);
    *text = platform::Bstr(line).Detach();
    if (!*text) return E_OUTOFMEMORY;
  }
  if (!info) return S_OK;
  *info = nullptr;
  const HRESULT hr = CreateZEBVersionInfo(ZEBHeader::ComponentModule(), nullptr, FALSE, info);
  // On failure the caller must not be left with a half-made object, so it is released and the
  // pointer is reset.
  if (FAILED(hr) && *info) {
    (*info)->Release();
    *info = nullptr;
  }
  return hr;
}

HRESULT CoZrPVXTargIntf::Test() {
  if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "CZrPVXTargIntf::Test_IZrPVXTargIntf");
  return S_OK;
}

// ---------------------------------------------------------------- initialisation and exit

HRESULT CoZrPVXTargIntf::Init() {
  // InitSteps throws when the core or controller description is missing. This turns such
  // exceptions into an internal error code, so they do not leave the interface call.
  try {
    return InitSteps();
  } catch (...) {
    return m_diag.InternalError(0x0010000A, nullptr);
  }
}

// The order counts: the core description gives the addresses and the master's name, the workspace
// may then override the interrupt source address, and the bridge is bound late because its
// fallback needs that name.
HRESULT CoZrPVXTargIntf::InitSteps() {
  if (!OuterInit()) return E_FAIL;
  {
    platform::ComPtr<IUnknown> owner;
    m_pBase->QueryDebugServer(&owner);
    m_guiItemList.SetOwnViewSrvUnk(owner.Get());
  }
  m_pBase->SetCapability313(2);
  m_pBase->SetConnectOptions(0x1F);
  m_pBase->SetMemMapOptions(0x1C37);
  m_pBase->SetMemMapDefaultMode(3);
  m_pBase->SetMemMapCap265Value(1);
  // The first generation sets bit 0 of the capability word as well.
  m_pBase->SetFeatures(IsFirstGeneration() ? 0x6B : 0x6A);
  m_pBase->SetCapabilities2(1);

  m_bDummy = FALSE;
  CZEBCoreInfoWrapper core;
  CZEBMcuInfoWrapper mcu;
  {
    platform::ComPtr<IZEBCoreInfo> coreInfo;
    if (m_pBase->GetCoreInfo(&coreInfo) != S_OK || !coreInfo || !core.Create(coreInfo.Get())) throw CZEBException();
    platform::ComPtr<IZEBMcuInfo> mcuInfo;
    core.GetMcuInfo(&mcuInfo);
    if (!mcuInfo || !mcu.Create(mcuInfo.Get())) throw CZEBException();
  }
  mcu.GetName(m_strMcuName);
  platform::ComPtr<IZEBMcuInfo> controller;
  if (m_pBase->GetMcuInfo(&controller) != S_OK || !controller) throw CZEBException();

  // The master core: core 0 of the database's first controller. A first-generation co-processor
  // whose core entry is not a master core binds to the master of that entry on its own controller.
  m_strMasterName.clear();
  // A second-generation co-processor takes the other branch whatever its core entry says.
  m_bNonMaster = IsFirstGeneration() && !core.IsMasterCore();
  if (m_bNonMaster) {
    platform::ComPtr<IZEBCoreInfo> masterInfo;
    CZEBCoreInfoWrapper master;
    if (core.GetMasterInfo(&masterInfo) && masterInfo && master.Create(masterInfo.Get())) {
      std::string coreName;
      master.GetName(coreName);
      // The name has the form controller.core.TargIntf: controller "A" with core "B" gives
      // "A.B.TargIntf". BindBridge looks the object up under exactly this name.
      m_strMasterName = m_strMcuName + "." + coreName + ".TargIntf";
    }
  } else {
    platform::ComPtr<IZEBTargbase> database;
    mcu.GetTargbase(&database);
    platform::ComPtr<IZEBMcuInfo> firstMcu;
    platform::ComPtr<IZEBCoreInfo> firstCore;
    CZEBMcuInfoWrapper mcu0;
    CZEBCoreInfoWrapper core0;
    // If one link of this chain is missing, the name stays empty and BindBridge can use only the
    // generic object's master interface.
    if (database && database->GetMcuInfo(0, &firstMcu) == S_OK && firstMcu &&
        firstMcu->GetCoreInfo(0, &firstCore) == S_OK && firstCore && mcu0.Create(firstMcu.Get()) &&
        core0.Create(firstCore.Get())) {
      std::string mcuName, coreName;
      mcu0.GetName(mcuName);
      core0.GetName(coreName);
      m_strMasterName = mcuName + "." + coreName + ".TargIntf";
    }
  }

  ULONG value = 0;
  // A missing entry reads as 0, so dummy mode needs an explicit non-zero value.
  if (core.QueryNumEntry("Dummy", 0, value) && value) m_bDummy = TRUE;

  struct {
    const char* key;
    HRESULT (IPVXTargIntfBase::*set)(ULONG);
  } bases[] = {{"RegsBaseAddr", &IPVXTargIntfBase::SetBaseValue},
               {"DataBaseAddr", &IPVXTargIntfBase::SetValueB},
               {"CodeBaseAddr", &IPVXTargIntfBase::SetPcBase}};
  // Each key is paired with the setter that receives its address. The three entries are mandatory:
  // the first one missing ends the initialisation with an error that names the key.
  for (const auto& base : bases) {
    ULONG address = 0;
    if (!core.QueryNumEntry(base.key, 0, address))
      return m_diag.FormatResourceError(IDS_PVX_INFO_ENTRY, E_FAIL, 0, base.key);
    (m_pPvxBase.Get()->*base.set)(address);
  }

  m_intSrcAddress.ReadFromCoreInfo(core);
  // Without a "JtagClient" entry the client number is 1.
  ULONG client = 1;
  core.QueryNumEntry("JtagClient", 1, client);
  m_lJtagClient = static_cast<LONG>(client);

  // The second generation's "default" memory map over the controller (the first generation leaves
  // the map to the generic object).
  if (!IsFirstGeneration()) {
    platform::ComPtr<IUnknown> object;
    platform::ComPtr<IZEBMemoryMapHandler> handler;
    platform::ComPtr<IZEBMemoryMapConfig> map;
    if (m_pBase->GetMemMapHandler(&object) != S_OK || !object ||
        FAILED(object->QueryInterface(IID_PPV_ARGS(&handler))) || !handler ||
        handler->CreateMap(GetControllingUnknown(), 0, platform::Bstr("default").Get(), FALSE, &map) != S_OK || !map ||
        FAILED(map->InitFromMcuInfo(controller.Get(), TRUE)))
      return E_FAIL;
  }
  // ConnectSteps later installs the filter only when this has produced at least one range.
  m_filter.LoadRanges(mcu);
  {
    platform::ComPtr<DIZEBStorage> workspace;
    if (m_pBase->GetWorkspaceStorage(&workspace) == S_OK && workspace) m_intSrcAddress.Load(workspace.Get());
  }

  // Memory access and run control both go through the bridge, so initialisation fails without a
  // master core.
  if (!BindBridge()) return m_diag.ResourceError(IDS_PVX_NO_MASTER, E_FAIL, nullptr, nullptr, 0);
  // Detach undoes this registration with the same interface pointer while the bridge is still
  // bound.
  m_bridge.AttachCoprocessor(static_cast<ITargIntfComponent*>(this));
  if (IsFirstGeneration()) {
    platform::ComPtr<IUnknown> owner;
    if (m_pBase->QueryDebugServer(&owner) == S_OK && owner) m_breakTrace.Connect(owner.Get());
  }
  return S_OK;
}

// The master core's bridge: through the generic object's master target interface, else the core
// object the utilities component keeps under the master's name.
BOOL CoZrPVXTargIntf::BindBridge() {
  // An earlier binding is dropped first, so after a failure the bridge is unbound and not tied to
  // an old core.
  m_bridge.Release();
  platform::ComPtr<IUnknown> master;
  if (m_pBase->GetMasterTargIntf(&master) == S_OK && master && m_bridge.Attach(master.Get())) return TRUE;
  if (m_strMasterName.empty()) return FALSE;
  CZEBUtilitiesWrapper utilities;
  platform::ComPtr<IUnknown> stored;
  if (!utilities.Create() || !utilities.GetObject(&stored, m_strMasterName.c_str(), "") || !stored) return FALSE;
  return m_bridge.Attach(stored.Get());
}

// Teardown runs from the users to what they use: the filter is removed while the generic object
// exists, the co-processor signs off before the bridge is released, and the inner references go
// last.
HRESULT CoZrPVXTargIntf::Detach() {
  if (m_breakTrace.IsConnected()) m_breakTrace.Disconnect();
  if (m_pBase) m_filter.Remove(GetControllingUnknown());
  if (m_bridge.IsBound()) {
    m_bridge.DetachCoprocessor(static_cast<ITargIntfComponent*>(this));
    m_bridge.Release();
  }
  SetLogLevel(0, nullptr);
  m_guiItemList.SetOwnViewSrvUnk(nullptr);
  ReleaseInner();
  return S_OK;
}

// ---------------------------------------------------------------- the cached context

BOOL CoZrPVXTargIntf::ReadContext() {
  // Refreshes the cached register image. The record goes to the bridge with the two base addresses
  // filled in and comes back with the context. The image is left untouched if the bridge fails.
  if (!m_pPvxBase) return FALSE;
  void* image = nullptr;
  if (m_pPvxBase->GetRegisterImage(&image) != S_OK || !image) return FALSE;
  PvxContextRecord record{};
  ULONG regsBase = 0, dataBase = 0;
  m_pPvxBase->GetBaseValue(&regsBase);
  m_pPvxBase->GetValueB(&dataBase);
  record.regsBase = regsBase;
  record.dataBase = dataBase;
  if (!m_bridge.ReadContext(Client(), record)) return FALSE;
  ULONG* words = static_cast<ULONG*>(image);
  const DWORD* source = reinterpret_cast<const DWORD*>(&record);
  // The first 13 words of the record are copied as they lie in memory, so the field order of
  // PvxContextRecord has to match the register image. Moving a field would silently shift
  // registers.
  for (int i = 0; i < 13; ++i) words[i] = source[i];
  m_pPvxBase->SetValuePair(record.channel, record.contextAddress);
  return TRUE;
}

BOOL CoZrPVXTargIntf::IsHalted() {
  // Judges by the cached image and value pair that ReadContext stores, so the answer is no newer
  // than the last successful read. No usable context counts as not halted.
  if (!m_pPvxBase || m_pPvxBase->IsPairHighValueSet() != S_OK) return FALSE;
  void* image = nullptr;
  if (m_pPvxBase->GetRegisterImage(&image) != S_OK || !image) return FALSE;
  // Bit 6 of the first image word means not halted: 0x41 gives FALSE, 0x01 gives TRUE.
  return (static_cast<const ULONG*>(image)[0] & 0x40) == 0;
}

void CoZrPVXTargIntf::ApplyBreakpoints(LONG userBreakpoints) {
  // Failure is thrown and not returned. The callers run this inside a try block whose handler
  // turns it into a failed result.
  if (!m_pBrpTable || m_pBrpTable->SetAllBreakpoints(userBreakpoints) != S_OK) throw static_cast<HRESULT>(E_FAIL);
}

BOOL CoZrPVXTargIntf::CheckHaltAtBreakpoint(BOOL* user) {
  if (!m_pBrpTable) throw static_cast<HRESULT>(E_FAIL);
  BOOL isUser = FALSE;
  // The hit is looked up before the breakpoints are taken out, because the table is emptied by the
  // next call.
  const BOOL hit = m_pBrpTable->GetHitBreakpoint(&isUser) == S_OK;
  if (m_pBrpTable->RemoveAllBreakpoints() != S_OK) throw static_cast<HRESULT>(E_FAIL);
  // A user breakpoint is reported only together with a hit, whatever the table left in the flag.
  if (user) *user = hit && isUser;
  return hit;
}

// A breakpoint halt is 769; the first generation reports a user breakpoint's as 513.
void CoZrPVXTargIntf::OnHalted(BOOL known) {
  LONG state = 0x0001;
  if (!known) {
    // The counter is saved before the breakpoint table is consulted and written back when no
    // breakpoint was hit. It is read again afterwards, so the log shows the value that finally
    // stands.
    ULONG pc = 0;
    m_pContext->GetProgramCounter(&pc);
    BOOL user = FALSE;
    if (CheckHaltAtBreakpoint(&user))
      state = IsFirstGeneration() && user ? 0x0201 : 0x0301;
    else
      m_pContext->SetProgramCounter(pc);
    m_pContext->GetProgramCounter(&pc);
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "User application halted at 0x%08X", static_cast<unsigned>(pc));
  }
  SetRunState(state);
}

HRESULT CoZrPVXTargIntf::StoredFailure() const {
  // The stored code may be a success value. E_FAIL then takes its place, so a failed access cannot
  // be returned as success.
  const HRESULT stored = m_diag.GetLastErrorCode();
  return FAILED(stored) ? stored : E_FAIL;
}

// ---------------------------------------------------------------- ITargIntfConnection

HRESULT CoZrPVXTargIntf::Connect(LONG mode) {
  if (!m_pBase) return E_FAIL;
  // Anything but S_OK here means a connection exists, and a repeated connect leaves it alone.
  if (m_pBase->IsDisconnected() != S_OK) return S_OK;
  const HRESULT hr = ConnectSteps(mode);
  // A first-generation co-processor of a non-master core answers its own failure.
  if (FAILED(hr) && IsFirstGeneration() && m_bNonMaster) return hr;
  return FAILED(hr) ? kConnectFailed : hr;
}

HRESULT CoZrPVXTargIntf::ConnectSteps(LONG mode) {
  SetRunState(0);
  ULONG id = 0;
  LONG running = 0;
  HRESULT hr = S_OK;
  // The connect is tried twice, 100 ms apart, and an error is reported only when the second
  // attempt fails too.
  if (!m_bridge.ConnectPvx(static_cast<ULONG>(mode), &id, &running)) {
    Sleep(100);
    if (!m_bridge.ConnectPvx(static_cast<ULONG>(mode), &id, &running))
      hr = m_diag.ResourceError(IDS_PVX_CANT_CONNECT, E_FAIL, nullptr, nullptr, 0);
  }
  try {
    // Dummy mode skips the filter and the context, so no co-processor registers are read here.
    if (SUCCEEDED(hr) && m_bDummy) {
      m_pBase->RemoveFeatures(0x80);
    } else if (SUCCEEDED(hr)) {
      // The filter needs both address ranges to act on and a core that offers filtered memory
      // access.
      if (!m_filter.GetRanges().empty() && m_bridge.GetFilterMemAcc()) m_filter.Install(GetControllingUnknown());
      if (!ReadContext()) hr = m_diag.ResourceError(IDS_PVX_CONTEXT_FAILED, E_FAIL, nullptr, nullptr, 0);
      if (m_bridge.GetSecondaryStatus())
        m_pBase->AddFeatures(0x80);
      else
        m_pBase->RemoveFeatures(0x80);
    }
    // A failed connect is not made good by the reset behind it.
    // The first generation resets and sets the breakpoints of a running co-processor in dummy
    // mode too.
    if (SUCCEEDED(hr)) {
      // Mode 1 connects with a reset. The other modes leave the co-processor as found: a running
      // one gets its breakpoints and state 2, a halted one keeps the state 0 set at the start.
      if (mode == 1) {
        if (m_bDummy && !IsFirstGeneration())
          SetRunState(2);
        else
          hr = ResetTarget();
      } else if (!IsHalted()) {
        if (!m_bDummy || IsFirstGeneration()) ApplyBreakpoints(1);
        SetRunState(2);
      }
    }
  } catch (...) {
    hr = m_diag.InternalError(0x0010000D, nullptr);
  }
  std::string format;
  // The connection text is set after a failed connect as well. The id starts at 0 and stays so if
  // the bridge never filled it in.
  if (ZEBHeader::LoadComponentString(IDS_PVX_CONNECTION_TEXT, format)) {
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<unsigned>(id));
    m_pBase->SetTargetVersion(text);
  }
  return hr;
}

HRESULT CoZrPVXTargIntf::Disconnect() {
  if (m_pBase) {
    // The filter is removed and the state cleared before the bridge disconnects. Without a generic
    // object the bridge still disconnects, and its answer alone decides the result.
    m_filter.Remove(GetControllingUnknown());
    m_pBase->SetConnectState(0);
  }
  return m_bridge.DisconnectPvx() ? S_OK : E_FAIL;
}

// The run state is left as it is: a connection test does not change what the co-processor does.
HRESULT CoZrPVXTargIntf::TestConnection() {
  if (m_bDummy) return S_OK;
  ULONG controlStatus = 0;
  // A missing address and an unreadable word both give S_FALSE, a negative test result and not an
  // error code.
  if (!m_pPvxBase || m_pPvxBase->GetBaseValuePlus16(&controlStatus) != S_OK) return S_FALSE;
  return m_bridge.CheckReadable(Client(), controlStatus) ? S_OK : S_FALSE;
}

HRESULT CoZrPVXTargIntf::ResetTarget() {
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "ResetTarget");
  // In dummy mode nothing is written to the target; the first generation still moves to state 2,
  // the second keeps its state.
  if (m_bDummy) {
    if (IsFirstGeneration()) SetRunState(2);
    return S_OK;
  }
  try {
    ULONG controlStatus = 0, value = 0;
    // The steps are chained through this flag: once one fails, the later ones are skipped and
    // control reaches the common failure path at the end.
    BOOL done = m_pPvxBase && m_pPvxBase->GetBaseValuePlus16(&controlStatus) == S_OK &&
                m_bridge.ReadWord(Client(), 3, controlStatus, &value) == 0;
    // Enabled: disable it.
    if (done && (value & 1)) done = m_bridge.WriteWord(Client(), 3, controlStatus, 2, kZrPvxAllBits) == 0;
    // The context is read after the disable, so the cached image shows the co-processor as the
    // reset left it.
    if (done && !ReadContext()) {
      m_diag.ResourceError(IDS_PVX_CONTEXT_FAILED, E_FAIL, nullptr, nullptr, 0);
      done = FALSE;
    }
    if (done) {
      ApplyBreakpoints(1);
      SetRunState(2);
      return S_OK;
    }
  } catch (...) {
  }
  // Both a failed step and a thrown breakpoint error end here. The connection check is requested
  // because the cause may be a lost target.
  if (m_pBase) m_pBase->RequestConnectionCheck();
  SetRunState(0);
  return E_FAIL;
}

// ---------------------------------------------------------------- ITargIntfMemAccess

HRESULT CoZrPVXTargIntf::CheckAligned(ULONG mode, ULONG count, const ULONG* addresses) {
  // The whole list is checked before the first access, so one misaligned address rejects the call
  // without a partial transfer. Only the low byte of the mode takes part.
  for (ULONG i = 0; i < count; ++i)
    if (m_pBase->IsMemAccessAligned(addresses[i], mode & 0xFF) != S_OK)
      return m_diag.ResourceError(IDS_PVX_UNALIGNED, E_FAIL, nullptr, nullptr, 0);
  return S_OK;
}

void CoZrPVXTargIntf::Notify(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  // Passes a finished access on to the register context, so that registers reached through plain
  // memory access are seen there too. Dummy mode has no live context to update.
  if (!m_bDummy && m_pContext) m_pContext->WriteRegister(mode, address, value, mask);
}

HRESULT CoZrPVXTargIntf::CommonResult(int result) {
  // Translates the bridge's answer: negative is a failure and asks for a connection check, 1
  // becomes kNotDone, and the rest becomes S_OK. A caller whose bridge call can answer 2 has to
  // handle that first.
  if (result < 0) {
    m_pBase->RequestConnectionCheck();
    return StoredFailure();
  }
  return result == 1 ? kNotDone : S_OK;
}

HRESULT CoZrPVXTargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  if (!m_pBase) return E_FAIL;
  if (const HRESULT hr = CheckAligned(mode, 1, &address); FAILED(hr)) return hr;
  const HRESULT hr = CommonResult(m_bridge.WriteWord(Client(), mode, address, value, mask));
  // The comparison is with S_OK itself, so an access answered with kNotDone does not reach the
  // register context.
  if (hr == S_OK) Notify(mode, address, value, mask);
  return hr;
}

HRESULT CoZrPVXTargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  if (const HRESULT hr = CheckAligned(mode, 1, &address); FAILED(hr)) return hr;
  const HRESULT hr = CommonResult(m_bridge.ReadWord(Client(), mode, address, value));
  // A read is passed on as well: the value just fetched is newer than whatever the context holds
  // for that address.
  if (hr == S_OK) Notify(mode, address, *value, kZrPvxAllBits);
  return hr;
}

HRESULT CoZrPVXTargIntf::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                       IUnknown*) {
  if (!addresses || !values) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  if (const HRESULT hr = CheckAligned(mode, count, addresses); FAILED(hr)) return hr;
  const HRESULT hr = CommonResult(m_bridge.WriteList(Client(), mode, count, addresses, values, 0));
  // Values are passed on in list order, so if an address appears twice, the later value is the one
  // that stands.
  if (hr == S_OK)
    for (ULONG i = 0; i < count; ++i) Notify(mode, addresses[i], values[i], kZrPvxAllBits);
  return hr;
}

HRESULT CoZrPVXTargIntf::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                      IZEBFlagArray* flags) {
  if (!addresses || !values) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  if (const HRESULT hr = CheckAligned(mode, count, addresses); FAILED(hr)) return hr;
  const int result = m_bridge.ReadList(Client(), mode, count, addresses, values, flags);
  // This has to be caught before CommonResult, which would turn a 2 into S_OK.
  if (result == 2) return kRetried;
  const HRESULT hr = CommonResult(result);
  if (hr == S_OK)
    for (ULONG i = 0; i < count; ++i) Notify(mode, addresses[i], values[i], kZrPvxAllBits);
  return hr;
}

HRESULT CoZrPVXTargIntf::WriteBlock(ULONG, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  // A null pointer is accepted for an empty block, where nothing is to be copied.
  if (!data && count) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  const int result = m_bridge.WriteBlock(Client(), start, count, data, progress);
  if (result < 0) {
    m_pBase->RequestConnectionCheck();
    return StoredFailure();
  }
  if (result == 1) return kNotDone;
  // Only a block that is exactly one aligned word is passed on, as a mode 3 access: 4 bytes at
  // 0x1004 are, but 4 bytes at 0x1006 or 8 bytes at 0x1004 are not.
  if (count == 4 && (start & 3) == 0) Notify(3, start, *reinterpret_cast<const ULONG*>(data), kZrPvxAllBits);
  return S_OK;
}

HRESULT CoZrPVXTargIntf::ReadBlock(ULONG, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!data && count) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  ULONG before = 0;
  // The flag position is remembered here so that it can be seen later whether the bridge marked
  // the block itself.
  if (flags) flags->GetCursor(&before);
  const int result = m_bridge.ReadBlock(Client(), start, count, data, flags);
  if (result < 0) {
    m_pBase->RequestConnectionCheck();
    return StoredFailure();
  }
  if (result == 1) {
    // A refused read is normal while the co-processor runs. When it is not running, the same
    // answer counts as a failure and asks for a connection check.
    if (!IsRunning()) {
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    // The whole size is marked once: not again when the core's refusal marked it already.
    ULONG after = before;
    if (flags) flags->GetCursor(&after);
    // With a count of 16 and a position of 0 before the call, a position still at 0 means 16 flags
    // are set here; a position of 16 means they were set already, and a second marking would hit
    // the next block's flags.
    if (flags && after == before) flags->SetNextFlags(count);
    return kRetried;
  }
  if (result == 2) return kRetried;
  if (count == 4 && (start & 3) == 0) Notify(3, start, *reinterpret_cast<const ULONG*>(data), kZrPvxAllBits);
  return S_OK;
}

// A checksum the core could not form is no checksum: "not done", never success.
HRESULT CoZrPVXTargIntf::CalcCRC(ULONG, ULONG start, ULONG count, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  if (!m_pBase) return E_FAIL;
  const int result = m_bridge.Checksum(Client(), start, count, checksum);
  if (result < 0) {
    m_pBase->RequestConnectionCheck();
    return StoredFailure();
  }
  // Unlike in CommonResult, the answer 1 also asks for a connection check here.
  if (result == 1) {
    m_pBase->RequestConnectionCheck();
    return kNotDone;
  }
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfUserApp

HRESULT CoZrPVXTargIntf::Start(ULONG, LONG userBreakpoints) {
  // Starting a running or dummy co-processor is not an error; the call succeeds without touching
  // anything.
  if (m_bDummy || !m_pBase || IsRunning()) return S_OK;
  try {
    m_bAppRunning = FALSE;
    // Breakpoints go in before the start, so that one at the very first instruction can still be
    // hit.
    ApplyBreakpoints(userBreakpoints);
    SetRunState(2);
    // State 2 is already set at this point. If the cached context shows a co-processor that is not
    // halted, there is nothing to resume and that state stands.
    if (!IsHalted()) return S_OK;
    ULONG info[6] = {};
    if (m_pPvxBase->GetContextInfo(info) != S_OK) throw static_cast<HRESULT>(E_FAIL);
    // The second word of the start record is replaced by the configured interrupt source address;
    // the other five come from the context unchanged.
    info[1] = m_intSrcAddress.Get();
    const PvxStartRecord record{info[0], info[1], info[2], info[3], info[4], info[5]};
    ULONG pc = 0;
    m_pContext->GetProgramCounter(&pc);
    if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "Start user application at 0x%08X", static_cast<unsigned>(pc));
    // A new start clears the loss mark, so a later loss is reported again.
    m_bConnectionLost = FALSE;
    LONG running = 0;
    if (!m_bridge.Start(Client(), record, &running)) throw static_cast<HRESULT>(E_FAIL);
    // If the bridge does not confirm a running co-processor, it may already have stopped again.
    // The context is read to find out, and S_FALSE tells the caller of an immediate halt.
    if (running) return S_OK;
    if (!ReadContext()) throw static_cast<HRESULT>(E_FAIL);
    if (IsHalted()) {
      OnHalted(FALSE);
      return S_FALSE;
    }
    SetRunState(2);
    return S_OK;
  } catch (...) {
    // The handler takes the thrown failures of the breakpoint, context and bridge steps alike.
    // State 0 records that the run state is unknown.
    m_pBase->RequestConnectionCheck();
    SetRunState(0);
    return E_FAIL;
  }
}

// The first generation's break does nothing.
HRESULT CoZrPVXTargIntf::Break() {
  if (IsFirstGeneration() || m_bDummy || !m_pBase) return S_OK;
  // The second generation's break changes only the recorded state; nothing is written to the
  // target.
  if (IsRunning()) SetRunState(0x0001);
  return S_OK;
}

HRESULT CoZrPVXTargIntf::Check() {
  if (m_bDummy) return S_OK;
  if (!m_pBase || !IsRunning()) return S_FALSE;
  HRESULT hr = CheckSteps();
  // Only E_FAIL leads to the connection check below. If the connection proves good, the
  // co-processor is taken as still running, so a single failed poll does not end the session.
  if (hr != E_FAIL) return hr;
  try {
    if (m_pBase->CheckConnection(TRUE, TRUE) == S_OK) {
      SetRunState(2);
      return S_OK;
    }
  } catch (...) {
    m_diag.InternalError(0x0010000D, nullptr);
  }
  return E_FAIL;
}

HRESULT CoZrPVXTargIntf::CheckSteps() {
  try {
    m_bAppRunning = FALSE;
    // The state is cleared first, so an early failure leaves 0 behind; the paths that reach a
    // verdict set their own state.
    SetRunState(0);
    ULONG controlStatus = 0, value = 0;
    if (!m_pPvxBase || m_pPvxBase->GetBaseValuePlus16(&controlStatus) != S_OK) return E_FAIL;
    // The second read is the retry: it runs only if the first one failed.
    BOOL read = m_bridge.ReadWord(Client(), 3, controlStatus, &value) == 0 ||
                m_bridge.ReadWord(Client(), 3, controlStatus, &value) == 0;
    BOOL context = FALSE;
    if (read) {
      context = ReadContext();
      if (!context) {
        // A context that cannot be read gets one more chance after 100 ms, since the first read
        // may have come at a bad moment.
        Sleep(100);
        context = ReadContext();
      }
    }
    if (!read || !context) {
      // The mark limits the message to one for each loss, however many polls fail in a row.
      if (!m_bConnectionLost) {
        m_bConnectionLost = TRUE;
        if (m_diag.IsLogLevel(10)) m_diag.LevelResourcePrintf(nullptr, 1, IDS_PVX_RUN_STATE_UNKNOWN);
      }
      // An unreadable co-processor is treated as running, with S_OK. Only a context that was
      // really read can report a halt.
      SetRunState(2);
      return S_OK;
    }
    if (m_bConnectionLost) {
      m_bConnectionLost = FALSE;
      if (m_diag.IsLogLevel(10)) m_diag.LevelResourcePrintf(nullptr, 2, IDS_PVX_RECONNECTED);
    }
    if (IsHalted()) {
      OnHalted(FALSE);
      return S_FALSE;
    }
    SetRunState(2);
    // Set only after a poll that read the context and found no halt. The unreadable path above
    // leaves it FALSE although its state is also 2.
    m_bAppRunning = TRUE;
    return S_OK;
  } catch (...) {
    m_pBase->RequestConnectionCheck();
    SetRunState(0);
    return E_FAIL;
  }
}

HRESULT CoZrPVXTargIntf::UpdateBreakpoints(LONG userBreakpoints) {
  if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(2, "UpdateBreakpoints, SetUserBrps=%c", userBreakpoints ? 'y' : 'n');
  try {
    // Nothing to update while the co-processor stands: Start puts the breakpoints in before the
    // next run.
    if (!IsRunning()) return S_OK;
    if (!m_pBrpTable || m_pBrpTable->UpdateBreakpoints(userBreakpoints) != S_OK) {
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    return S_OK;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// ---------------------------------------------------------------- ITargIntfPVX

HRESULT CoZrPVXTargIntf::InvokeChannel(ULONG channel) {
  if (m_bDummy) return S_OK;
  try {
    ULONG controlStatus = 0, value = 0;
    if (!m_pPvxBase || m_pPvxBase->GetBaseValuePlus16(&controlStatus) != S_OK) throw static_cast<HRESULT>(E_FAIL);
    if (m_bridge.ReadWord(Client(), 3, controlStatus, &value) != 0) return StoredFailure();
    // A failed enable is remembered and not returned at once. The channel request is still
    // attempted, and the failure is reported at the end.
    HRESULT enable = S_OK;
    // Bit 0 says enabled, bit 5 forbids enabling. A value of 0x02 is written back as 0x03, 0x20
    // ends in E_FAIL, and 0x21 goes straight to the request because bit 5 is looked at only when
    // bit 0 is clear.
    if (!(value & 1)) {
      if (value & 0x20) {
        m_diag.LevelPrintf(0, "Can not enable PVX in PVX_CS");
        return E_FAIL;
      }
      // PVX_CS is protected on the first-generation parts (their co-processor reset writes it with
      // the protected write as well): a plain write there would be refused.
      const ULONG width = IsFirstGeneration() ? 3 | CZircelPort::kProtectedWrite : 3;
      if (m_bridge.WriteWord(Client(), width, controlStatus, value | 1, kZrPvxAllBits) != 0) enable = StoredFailure();
    }
    if (IsFirstGeneration()) return RequestChannelGen1(channel, enable);
    // The channel number is placed in the low bits of the request: channel 5 writes 0x9405.
    if (m_bridge.WriteWord(Client(), 3, m_intSrcAddress.Get(), channel | 0x9400, kZrPvxAllBits) != 0)
      return StoredFailure();
    return enable;
  } catch (...) {
    return m_diag.InternalError(0x0010000D, nullptr);
  }
}

// CPU_SRC3 starts the channel only while the application leaves it at 0; the request is taken
// back at once. A busy register is left alone (S_FALSE).
HRESULT CoZrPVXTargIntf::RequestChannelGen1(ULONG channel, HRESULT enable) {
  const ULONG request = m_intSrcAddress.Get();
  ULONG current = 0;
  // A register that cannot be read is handled like a busy one: no request is written and the
  // answer is S_FALSE.
  if (m_bridge.ReadWord(Client(), 3, request, &current) == 0 && current == 0) {
    HRESULT hr = enable;
    if (m_bridge.WriteWord(Client(), 3, request, channel | 0x9400, kZrPvxAllBits) != 0) hr = StoredFailure();
    // The register goes back to 0 even if the request write failed, because a value left behind
    // would make the next call find it busy.
    m_bridge.WriteWord(Client(), 3, request, 0, kZrPvxAllBits);
    return hr;
  }
  if (m_diag.IsLogLevel(10))
    m_diag.LevelPrintf(0, "CPU_SRC3 is used by application ! Can't use it to invoke PVX channel !");
  return S_FALSE;
}

// ---------------------------------------------------------------- first-generation services

// In a new workspace the first store sets "BREAK_TRACE" and saves the profile.
HRESULT CoZrPVXTargIntf::StoreSettings(IUnknown*, IUnknown*) {
  // These conditions guard only the trace setting; the GUI settings are stored on each call, in
  // both generations.
  if (IsFirstGeneration() && m_pDbgSrvProps && m_pDbgSrvProps->IsNewWorkspace() == S_OK && m_breakTrace.IsConnected()) {
    m_breakTrace.PutValue(platform::Variant(int32_t{1}));
    m_breakTrace.SaveProfile();
  }
  return StoreGuiSettings();
}

HRESULT CoZrPVXTargIntf::RefreshTargetState(LONG* connected) {
  // In these cases the caller's variable is not written, so it has to be initialised by the
  // caller.
  if (!IsFirstGeneration() || m_bNonMaster) return S_OK;
  try {
    if (connected) *connected = m_pBase && m_pBase->IsDisconnected() != S_OK ? 1 : 0;
    // The generic object's disconnect (IZEBTargIntf slot 21) with mode 0.
    platform::ComPtr<IZEBTargIntf> primary;
    // The query goes through the controlling unknown, which is how the generic object's interface
    // is reached from this part of the combined object. Failures are ignored.
    if (SUCCEEDED(GetControllingUnknown()->QueryInterface(IID_PPV_ARGS(&primary))) && primary) primary->Disconnect(0);
  } catch (...) {
  }
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfBreakpoints

HRESULT CoZrPVXTargIntf::SetSwBreakpoint(ULONG address, ULONG, ULONG* saved) {
  const int answer = m_bridge.SetBreakpoint(Client(), address, saved);
  // Non-negative answers are passed on as they are, so 0 arrives as S_OK and 1 as S_FALSE.
  // Negative ones are folded into E_FAIL.
  return answer >= 0 ? static_cast<HRESULT>(answer) : E_FAIL;
}

HRESULT CoZrPVXTargIntf::ClearSwBreakpoint(ULONG address, ULONG, ULONG saved) {
  return m_bridge.ClearBreakpoint(Client(), address, saved) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- ITargIntfCommDev

HRESULT CoZrPVXTargIntf::GetCommDev(IUnknown** device) {
  // The communication device belongs to the core, so the request is passed to the core's interface
  // and fails if the core does not offer it.
  platform::ComPtr<IZEBTargIntfCommDev> commDev = CoreInterface<IZEBTargIntfCommDev>();
  if (!device || !commDev || commDev->GetCommDev(device) != S_OK) return E_FAIL;
  // The caller receives the core's device without a reference of its own.
  if (*device) (*device)->Release();
  return S_OK;
}

HRESULT CoZrPVXTargIntf::GetChannel(LONG* value) {
  platform::ComPtr<IZEBTargIntfCommDev> commDev = CoreInterface<IZEBTargIntfCommDev>();
  if (!value || !commDev || commDev->GetCommDevValue(value) != S_OK) return E_FAIL;
  return S_OK;
}

// ---------------------------------------------------------------- IZebTraceResource

HRESULT CoZrPVXTargIntf::GetTraceSource(LONG* source) {
  // The co-processor has no trace source of its own: reading and setting it act on the core's, so
  // a change made here is a change for the core too.
  platform::ComPtr<IZebTraceResource> trace = CoreInterface<IZebTraceResource>();
  return trace ? trace->GetTraceSource(source) : E_FAIL;
}

HRESULT CoZrPVXTargIntf::SetTraceSource(LONG source) {
  platform::ComPtr<IZebTraceResource> trace = CoreInterface<IZebTraceResource>();
  return trace ? trace->SetTraceSource(source) : E_FAIL;
}
