// CoZEBTargIntf, the generic target interface "KRV.TargIntf.4.5": the object every family
// target interface creates as its aggregated inner object (interfaces/ZEBTargIntfFamily.h).
// It carries the component frame, binds itself to the family's interfaces at Init, keeps the
// connection and run state, traces the public operations, fires the events, writes the
// connection-failed report, and serves the family through ITargIntfBase.
//
// Interfaces whose services come later answer E_NOTIMPL (or only QueryInterface) until then.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "components/targintf/AddressResolutionCache.h"
#include "components/targintf/FrameMessages.h"
#include "components/targintf/MemMapHandler.h"
#include "components/targintf/SyncSigSetup.h"
#include "components/targintf/TargIntfUserStream.h"
#include "components/targintf/TimeMeasurement.h"
#include "components/targintf/UserStreamHandler.h"
#include "components/targintf/ZEBBrpTable.h"
#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/IniProfile.h"
#include "framework/base/ZEBStorageWrapper.h"
#include "framework/base/ZEBTargetInfoWrappers.h"
#include "framework/header/SetupItem.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBComponentImpl.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBExpressionTrace.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTimeMeasurement.h"

// The statistics of the target interface, its status information object.
class CStatInfo : public CSetupItemCollection {
 public:
  CStatInfo();
  // The destructor body runs while the member items below still exist, whereas the base class
  // destructor runs only after they are gone. Emptying the collection here means that no entry can
  // outlive an item it refers to.
  ~CStatInfo() override { RemoveAll(); }

  // The three items are direct members, not heap objects, so their lifetime is exactly that of
  // this collection and nobody may delete them or keep their address beyond it.
  CSetupItem_int m_lastRunningTime;    // "LastRunningTime"
  CSetupItem_int m_checkUserAppCount;  // "CheckUserAppCount"
  CSetupItem_int m_lastAccessTime;     // "LastAccessTime"
};

// Time for the connect retries: tick count and sleep. Tests drive their own.
struct CTargIntfClock {
  // The count is an unsigned 32-bit value that wraps. An elapsed time has to be taken as an
  // unsigned difference, now minus start, which stays right across the wrap: start 0xFFFFFFF0 and
  // now 0x00000010 give 0x20. Comparing two counts with less-than would fail there.
  std::function<DWORD()> ticks;
  // A clock for tests can move its own tick count forward here and return at once, so retry loops
  // finish without real waiting. Calling an empty std::function throws std::bad_function_call, so
  // a supplied clock should fill both members.
  std::function<void(DWORD)> sleep;
};
// The clock every target interface of the process uses; null restores the system clock.
void SetTargIntfClock(const CTargIntfClock* clock);

// Most small setters only record a value in a member, and the predicates answer from those
// members. A predicate says yes with S_OK and no with S_FALSE; both pass SUCCEEDED, so callers
// must compare with S_OK. Several bases declare the same method names: Connect(LONG, ULONG*) and
// Connect(LONG) are different operations of different interfaces, told apart only by their
// parameters. Keep each signature exactly as its interface has it, because override then lets the
// compiler catch a mismatch. An interface added to the base list can be reached by clients only
// once it also has an entry in the COM map.
class CoZEBTargIntf : public ZEBComponentImpl<IZEBOstrelxTargIntf>,
                      public IServiceProvider,
                      public IOleCommandTarget,
                      public IBaseCompInit,
                      public ITargIntfBase,
                      public IZEBManagedTargIntf,
                      public ITargIntfAsyncHelper,
                      public IZEBProgExecTime,
                      public IZEBTargIntfConnFailedReport,
                      public IZEBTargIntfPreSelCommDev,
                      public IZEBTargIntfResConnProb,
                      public _IZEBLogSinkEvents,
                      public ITargIntfSyncSigSetup,
                      public IZEBSyncSigSetupDlg,
                      public IZEBExpressionTrace,
                      public TargIntfUserStreamImpl<CoZEBTargIntf>,
                      public platform::DispatchImpl<DIZEBTargIntf>,
                      // Interfaces of the map whose operations come with their services.
                      public IZEBZrCoreTargIntf,
                      public IZEBZrPVXTargIntf,
                      public IZEBGTMTargIntf,
                      public IZEBArm7TargIntf,
                      public IZEBPpcTargIntf,
                      public IZEBEtpuTargIntf,
                      public IZEBSuperHTargIntf,
                      public IZEBHandleMemoryFilter,
                      public IZEBHandleMemoryFilterExt,
                      public IZEBHandleMonExt2,
                      public IZEBOstrelV2RegAcc,
                      public IZEBTargIntfCommDev,
                      public IZEBTargIntfSetupDlg,
                      public IZEBCommDevClient,
                      public IZEBCompSetup,
                      public IRegister2,
                      public IOstrelxTargIntfBase,
                      public IZircelTargIntfBase,
                      public IPVXTargIntfBase,
                      public IGTMTargIntfBase,
                      public IArmTargIntfBase,
                      public IPpcTargIntfBase,
                      public IEtpuTargIntfBase,
                      public ISuperHTargIntfBase,
                      public ITargIntfContext,
                      public ITargIntfBrpTable,
                      public ITargIntfDbgSrvProps,
                      public TargIntfZanSetupImpl<CoZEBTargIntf>,
                      public IZEBTargIntfSyncGroupHandling {
 public:
  static constexpr const char* kVersion = "1.10.12";

  CoZEBTargIntf();
  ~CoZEBTargIntf() override;

  BEGIN_COM_MAP(CoZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBOstrelxTargIntf)
    COM_INTERFACE_ENTRY(IZEBZrCoreTargIntf)
    COM_INTERFACE_ENTRY(IZEBZrPVXTargIntf)
    COM_INTERFACE_ENTRY(IZEBGTMTargIntf)
    COM_INTERFACE_ENTRY(IZEBArm7TargIntf)
    COM_INTERFACE_ENTRY(IZEBPpcTargIntf)
    COM_INTERFACE_ENTRY(IZEBEtpuTargIntf)
    COM_INTERFACE_ENTRY(IZEBSuperHTargIntf)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilterExt)
    COM_INTERFACE_ENTRY(IZEBHandleMonExt2)
    COM_INTERFACE_ENTRY(IZEBUserStream)
    COM_INTERFACE_ENTRY(IZEBUserStream2)
    COM_INTERFACE_ENTRY(IZEBTargetFileSystem)
    COM_INTERFACE_ENTRY(IZEBProgExecTime)
    COM_INTERFACE_ENTRY(IZEBOstrelV2RegAcc)
    COM_INTERFACE_ENTRY(IZEBTargIntfCommDev)
    COM_INTERFACE_ENTRY(IZEBTargIntfSetupDlg)
    COM_INTERFACE_ENTRY(IZEBCommDevClient)
    COM_INTERFACE_ENTRY(IZEBCompSetup)
    COM_INTERFACE_ENTRY(IRegister2)
    COM_INTERFACE_ENTRY(IBaseCompInit)
    COM_INTERFACE_ENTRY(ITargIntfBase)
    if (krvMap.Offer(::platform::IidOf<IProgExecTime>(), static_cast<IProgExecTime*>(&m_progExecTime))) return S_OK;
    COM_INTERFACE_ENTRY(IOstrelxTargIntfBase)
    COM_INTERFACE_ENTRY(IZircelTargIntfBase)
    COM_INTERFACE_ENTRY(IPVXTargIntfBase)
    COM_INTERFACE_ENTRY(IGTMTargIntfBase)
    COM_INTERFACE_ENTRY(IArmTargIntfBase)
    COM_INTERFACE_ENTRY(IPpcTargIntfBase)
    COM_INTERFACE_ENTRY(IEtpuTargIntfBase)
    COM_INTERFACE_ENTRY(ISuperHTargIntfBase)
    COM_INTERFACE_ENTRY(ITargIntfContext)
    COM_INTERFACE_ENTRY(ITargIntfBrpTable)
    COM_INTERFACE_ENTRY(ITargIntfAsyncHelper)
    COM_INTERFACE_ENTRY(ITargIntfUserStream)
    COM_INTERFACE_ENTRY(ITargIntfDbgSrvProps)
    COM_INTERFACE_ENTRY(ITargIntfSyncSigSetup)
    COM_INTERFACE_ENTRY(ITargIntfZanSetup)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IZEBExpressionTrace)
    COM_INTERFACE_ENTRY(IZEBTargIntfPreSelCommDev)
    COM_INTERFACE_ENTRY(IZEBTargIntfConnFailedReport)
    COM_INTERFACE_ENTRY(IZEBSyncSigSetupDlg)
    COM_INTERFACE_ENTRY(IZEBTargIntfResConnProb)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
    COM_INTERFACE_ENTRY(IZEBManagedTargIntf)
    COM_INTERFACE_ENTRY(IZEBTargIntfSyncGroupHandling)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(DIZEBTargIntf)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- component frame hooks ----
  HRESULT OnGetVersion(IZEBVersionInfo** info, BSTR* text) override;
  HRESULT OnShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) override;
  HRESULT OnInitialized() override;
  HRESULT OnCleanup() override;
  HRESULT OnRestoreSettings() override;
  HRESULT OnStoreSettings() override;
  HRESULT OnShowSetup(HWND parent) override;
  HRESULT OnShowDiagSetup(HWND) override { return E_NOTIMPL; }
  BOOL OnQueryCapability(ULONG id, ULONG* value) override;
  void OnSetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  void OnSetLogLevel(ULONG level, IZEBLogSink* sink) override;

  // ---- IConnectionPointContainer: the outer object's container for points not known here ----
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // ---- IServiceProvider ----
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

  // ---- IOleCommandTarget: no command handler in this component ----
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return OLECMDERR_E_UNKNOWNGROUP; }

  // ---- IBaseCompInit (SetName also serves ITargIntfBase) ----
  HRESULT CheckVersion(LONG version) override { return version == kTargIntfContractVersion ? S_OK : S_FALSE; }
  HRESULT SetName(const char* name) override;
  HRESULT SetDescription(const char* text) override;
  HRESULT SetVersion(const char* text) override;

  // ---- IZEBTargIntf / IZEBOstrelxTargIntf ----
  HRESULT GetConnectionState(BSTR* text, LONG* state) override;
  HRESULT Connect(LONG mode, ULONG* state) override;
  HRESULT Disconnect(LONG mode) override;
  HRESULT GetTargetVersion(BSTR* version) override;
  HRESULT TestConnection(ULONG* state) override;
  HRESULT ResetTarget(ULONG* state) override;
  HRESULT ExecSpecialCmd(BSTR) override { return E_NOTIMPL; }
  HRESULT WriteMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT ReadMem(ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT ModifyMem(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT WriteMemMulti(ULONG, ULONG, const ULONG*, const ULONG*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadMemMulti(ULONG, ULONG, const ULONG*, ULONG*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT ModifyMemMulti(ULONG, ULONG, ULONG, const ULONG*, ULONG, IUnknown*) override { return E_NOTIMPL; }
  HRESULT WriteBlock(ULONG, ULONG, ULONG, const BYTE*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT ReadBlock(ULONG, ULONG, ULONG, BYTE*, IZEBFlagArray*) override { return E_NOTIMPL; }
  HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CalcTargetCRC(ULONG, ULONG, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT CalcBlockCRC(ULONG, ULONG, const BYTE*, ULONG*) override { return E_NOTIMPL; }
  HRESULT CalcPatternCRC(ULONG, ULONG, BYTE, ULONG*) override { return E_NOTIMPL; }
  HRESULT LoadFile(VARIANT, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CreateBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT CreateCodeBreakpoint(ULONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT CreateDataBreakpoint(ULONG, ULONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetFirstBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetNextBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT FindBreakpointByAddress(ULONG, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT FindBreakpointByName(BSTR, IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetHitBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetFailedBreakpoint(IZEBBrpObject**) override { return E_NOTIMPL; }
  HRESULT GetBreakpointCount(LONG*) override { return E_NOTIMPL; }
  HRESULT RemoveBreakpoint(IZEBBrpObject*) override { return E_NOTIMPL; }
  HRESULT RemoveAllBreakpoints() override { return E_NOTIMPL; }
  HRESULT GetTargetState(BSTR* text, ULONG* state) override;
  HRESULT GetUserAppPC(ULONG*) override { return E_NOTIMPL; }
  HRESULT StartUserApp(ULONG, LONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT BreakUserApp(ULONG*) override { return E_NOTIMPL; }
  HRESULT CheckUserApp(ULONG*) override { return E_NOTIMPL; }
  HRESULT SingleStep(ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT UpdateBreakpoints(LONG) override { return E_NOTIMPL; }
  HRESULT Reserved41() override { return E_NOTIMPL; }
  HRESULT GetOstrelxContext(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetTrapCode(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetOstrelxRecord(ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT GetClassQuery1(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetClassQuery2(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetClassQuery3(ULONG*) override { return E_NOTIMPL; }
  HRESULT GetOstrelxConnection(IUnknown**) override { return E_NOTIMPL; }
  HRESULT Reserved49() override { return E_NOTIMPL; }

  // ---- IZEBManagedTargIntf ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT ResetTarget() override;
  HRESULT TestConnection() override;
  HRESULT CheckUserApp() override { return E_NOTIMPL; }
  HRESULT WasReset() override { return m_bResetDone ? S_OK : S_FALSE; }
  HRESULT ConnectFailed() override { return m_bConnectFailed ? S_OK : S_FALSE; }
  HRESULT ClearConnectFailed() override {
    // Reading the flag through ConnectFailed does not reset it, so a failure stays visible to
    // every client that asks until the flag is written again. Only this flag changes here; the
    // connect state, the recorded problem kind and the report path keep their values.
    m_bConnectFailed = FALSE;
    // S_OK here just means done, also when the flag was already clear. In ConnectFailed the same
    // code means that a connect did fail, so the two results must not be treated alike.
    return S_OK;
  }

  // ---- ITargIntfBase ----
  HRESULT GetCoreInfo(IZEBCoreInfo** info) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** info) override;
  HRESULT GetWorkspaceStorageWrapper(CZEBLegacyStorageWrapper** wrapper) override;
  HRESULT GetWorkspaceOleStorage(IStorage** storage) override;
  HRESULT GetWorkspaceStorage(DIZEBStorage** storage) override;
  HRESULT GetTargetProfile(DIZEBStorage** storage) override;
  HRESULT QueryDebugServer(IUnknown** server) override;
  HRESULT GetDebugServer(IZEBDebugServer** server) override;
  HRESULT NotifyDebugServer() override { return S_OK; }
  HRESULT BeginTargetAccess() override;
  HRESULT EndTargetAccess() override;
  HRESULT BeginTargetCommand() override;
  HRESULT EndTargetCommand() override;
  HRESULT SetConnectState(LONG state) override {
    // Only records what the caller already knows: no connection is opened or closed and no event
    // is fired here. Zero makes IsDisconnected answer S_OK, and any other value, negative ones
    // included, makes it answer S_FALSE. The member is atomic, so a reader on another thread sees
    // either the old or the new value without taking a lock.
    m_nConnectState = state;
    return S_OK;
  }
  HRESULT ResolveAddress(const char* text, ULONG* address) override;
  HRESULT GetFixedValue(LONG* value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SetConnectOptions(ULONG options) override { return Store(m_dwConnectOptions, options); }
  HRESULT AddConnectOptions(ULONG bits) override { return Store(m_dwConnectOptions, m_dwConnectOptions | bits); }
  HRESULT RemoveConnectOptions(ULONG bits) override { return Store(m_dwConnectOptions, m_dwConnectOptions & ~bits); }
  // The settings of the default memory map (the handler's own while it has no map).
  HRESULT SetMemMapOptions(ULONG options) override;
  HRESULT SetMemMapOptionBits(ULONG bits) override;
  HRESULT ClearMemMapOptionBits(ULONG bits) override;
  HRESULT SetMemMapDefaultMode(ULONG mode) override;
  HRESULT GetMemMapDefaultMode(ULONG* mode) override;
  HRESULT SetMemMapCap265Value(ULONG value) override;
  HRESULT GetMemMapCap265Value(ULONG* value) override;
  HRESULT SetCapabilities1(ULONG value) override { return Store(m_dwCapabilities1, value); }
  HRESULT AddCapabilities1(ULONG bits) override { return Store(m_dwCapabilities1, m_dwCapabilities1 | bits); }
  HRESULT RemoveCapabilities1(ULONG bits) override { return Store(m_dwCapabilities1, m_dwCapabilities1 & ~bits); }
  HRESULT SetCapabilities2(ULONG value) override { return Store(m_dwCapabilities2, value); }
  HRESULT AddCapabilities2(ULONG bits) override { return Store(m_dwCapabilities2, m_dwCapabilities2 | bits); }
  HRESULT RemoveCapabilities2(ULONG bits) override { return Store(m_dwCapabilities2, m_dwCapabilities2 & ~bits); }
  HRESULT SetOptionWord(ULONG value) override { return Store(m_dwOptionWord, value); }
  HRESULT SetConnectionType(ULONG value) override { return Store(m_dwConnectionType, value); }
  HRESULT ClearFeatures() override { return Store(m_dwFeatures, 0); }
  HRESULT AddFeatures(ULONG bits) override { return Store(m_dwFeatures, m_dwFeatures | bits); }
  HRESULT RemoveFeatures(ULONG bits) override { return Store(m_dwFeatures, m_dwFeatures & ~bits); }
  HRESULT SetFeatures(ULONG value) override { return Store(m_dwFeatures, value); }
  HRESULT HasFeatures(ULONG bits) override { return (m_dwFeatures & bits) == bits ? S_OK : S_FALSE; }
  HRESULT SetTargetVersion(const char* text) override;
  HRESULT SetRunState(LONG state) override {
    // The whole word is kept, but IsHalted and IsRunning test only its low byte. 0x0201 has the
    // low byte 1 and counts as halted, 0x0102 has 2 and counts as running, and 0 is neither, so
    // "not halted" must not be read as "running". The upper bits stay available to code that needs
    // more than these two answers.
    m_nRunState = state;
    // The cached state text and the word it belongs to are left alone here, so m_strStateText can
    // still describe an earlier state right after this call. Code that needs the matching text
    // should go through the state text functions instead of reading the member.
    return S_OK;
  }
  HRESULT GetRunState(LONG* state) override;
  HRESULT GetRunStateLow(LONG* state) override;
  HRESULT RequestConnectionCheck() override { return Store(m_bCheckRequested, TRUE); }
  HRESULT ReportConnectionLost() override { return Store(m_bLostReported, TRUE); }
  HRESULT IsConnectionLost() override { return m_bConnectionLost ? S_OK : S_FALSE; }
  HRESULT CheckConnection(BOOL force, BOOL report) override;
  HRESULT IsHalted() override { return (m_nRunState & 0xFF) == 1 ? S_OK : S_FALSE; }
  HRESULT IsRunning() override { return (m_nRunState & 0xFF) == 2 ? S_OK : S_FALSE; }
  HRESULT IsDisconnected() override { return m_nConnectState == 0 ? S_OK : S_FALSE; }
  HRESULT IsMemRangeWritable(ULONG start, ULONG size) override;
  HRESULT IsMemAccessAligned(ULONG address, ULONG width) override;
  HRESULT CreateCommDev(const char*, IZEBCommDev**) override { return E_NOTIMPL; }
  HRESULT ReleaseCommDev() override { return S_OK; }
  HRESULT GetCommDev(IZEBCommDev** device) override;
  HRESULT GetCommDevDeviceName(LONG, LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT FireProgress(LONG a, LONG b) override;
  HRESULT BeginDebugServerBracket() override { return S_FALSE; }
  HRESULT EndDebugServerBracket() override { return S_FALSE; }
  HRESULT ResolveSymbolicValue(const char* text, ULONG* value, LONG* second) override;
  HRESULT GetCore(IDispatch** core) override;
  HRESULT GetMemMapHandler(IUnknown** handler) override;
  HRESULT AttachCommDevByName(const char*, IZEBCommDev**) override { return E_NOTIMPL; }
  HRESULT AttachCommDevByProtocol(ULONG, ULONG, IZEBCommDev**) override { return E_NOTIMPL; }
  HRESULT GetCommDevManager(IDispatch** manager) override;
  HRESULT GetCoreInfoDisp(IDispatch** info) override;
  HRESULT GetMcuInfoDisp(IDispatch** info) override;
  HRESULT CallCommDevManager(ULONG, ULONG, LONG) override { return S_FALSE; }
  HRESULT SetConnectionFailureClass(LONG value) override { return Store(m_nFailureClass, value); }
  HRESULT SetCapability313(LONG value) override { return Store(m_nCapability313, value); }
  HRESULT AttachMasterCommDev(const char*, IZEBCommDev**) override { return E_NOTIMPL; }
  HRESULT GetMasterTargIntf(IUnknown**) override { return E_FAIL; }
  HRESULT SetAuxText(const char* text) override;
  HRESULT GetControllerInfo(IUnknown** info) override;
  HRESULT SetCapability316(LONG value) override { return Store(m_nCapability316, value); }

  // ---- IRegister2: registers by name come with the register access ----
  HRESULT GetRegister(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetRegister(LPCOLESTR, VARIANT) override { return E_NOTIMPL; }

  // ---- IZEBHandleMemoryFilter: the default memory map's (index 0) ----
  HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override {
    // The leading 0 selects the default map and also selects the overload: with eight arguments
    // the call goes to the indexed version below. The id written back therefore belongs to map 0
    // and fits the one-argument RemoveFilter and the short name calls, which also use map 0. A
    // filter installed in another map through the indexed overload has to be removed with that
    // same map index.
    return InstallFilter(0, level, count, ranges, rights, mode, filter, id);
  }
  HRESULT RemoveFilter(ULONG id) override { return RemoveFilter(0, id); }
  HRESULT WriteMemDirect(ULONG mode, ULONG address, ULONG value, ULONG mask) override {
    // All values here are ULONG, so the number of arguments is the only thing that separates this
    // overload from the indexed one. Without the 0 the call would resolve to this same method and
    // recurse without end. With it, mode, address, value and mask each move one place to the
    // right, behind the map index.
    return WriteMemDirect(0, mode, address, value, mask);
  }
  HRESULT ReadMemDirect(ULONG mode, ULONG address, ULONG* value) override { return ReadMemDirect(0, mode, address, value); }
  HRESULT WriteBlockDirect(ULONG mode, ULONG start, ULONG count, const BYTE* data) override {
    // Start, count and data go on exactly as they came, with no check or adjustment at this level.
    // Any rule about the range or the buffer therefore belongs in the indexed overload, where it
    // holds for the default map and for the other maps alike.
    return WriteBlockDirect(0, mode, start, count, data);
  }
  HRESULT ReadBlockDirect(ULONG mode, ULONG start, ULONG count, BYTE* data) override {
    // The caller owns the buffer and this method neither allocates nor keeps it. The result code
    // of the indexed overload is returned unchanged, so a caller should look at the buffer only
    // after checking that code.
    return ReadBlockDirect(0, mode, start, count, data);
  }
  HRESULT CalcCRCDirect(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override {
    // The checksum comes back through the pointer and the return value carries only success or
    // failure, so the two must not be mixed up. To get the checksum of another map, call the
    // five-argument overload with its index; the short form cannot reach it.
    return CalcCRCDirect(0, mode, start, count, checksum);
  }
  HRESULT SetFilterName(ULONG id, BSTR name) override { return SetFilterName(0, id, name); }
  HRESULT GetFilterName(ULONG id, BSTR* name) override { return GetFilterName(0, id, name); }

  // ---- IZEBHandleMemoryFilterExt: any memory map by its index ----
  HRESULT InstallFilter(ULONG map, ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override;
  HRESULT RemoveFilter(ULONG map, ULONG id) override;
  HRESULT WriteMemDirect(ULONG map, ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMemDirect(ULONG map, ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, const BYTE* data) override;
  HRESULT ReadBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, BYTE* data) override;
  HRESULT CalcCRCDirect(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;
  HRESULT SetFilterName(ULONG map, ULONG id, BSTR name) override;
  HRESULT GetFilterName(ULONG map, ULONG id, BSTR* name) override;

  // ---- ITargIntfDbgSrvProps ----
  HRESULT IsNewWorkspace() override;
  HRESULT PrepareSave(LONG kind) override;

  // ---- for TargIntfZanSetupImpl: the device access setup's dialog reports here ----
  CZEBDiagHelper* GetZanDiagHelper() { return &m_diag; }

  // ---- ITargIntfAsyncHelper ----
  HRESULT NotifyConnected(LONG runState) override;
  HRESULT NotifyDisconnected() override;
  HRESULT NotifyStateChanged() override;
  HRESULT NotifyHalted() override;

  // ---- IZEBProgExecTime (the clients' side): forwarded inside a target command ----
  HRESULT IsSupported(ULONG* supported) override;
  HRESULT GetFrequency(ULONG* frequency) override;
  HRESULT Enable(ULONG enable) override;
  HRESULT GetTicks(BOOL clear, ULONG* ticks) override;
  HRESULT SetTicks(ULONG ticks) override;

  // ---- IZEBTargIntfConnFailedReport, IZEBTargIntfPreSelCommDev, IZEBTargIntfResConnProb ----
  HRESULT GetReportPath(BSTR* path) override;
  HRESULT SetPreSelection(LONG value) override { return Store(m_nPreSelection, value); }
  HRESULT GetPreSelection(LONG* value) override;
  HRESULT HasConnectionProblem() override;
  HRESULT ResolveConnectionProblem(HWND) override { return S_FALSE; }

  // ---- _IZEBLogSinkEvents ----
  HRESULT OnLogLevelChanged(LONG level) override;

  // ---- ITargIntfSyncSigSetup, IZEBSyncSigSetupDlg ----
  HRESULT SetSyncSigSupported(ULONG supported) override;
  HRESULT GetSyncSigMasks(ULONG* masks, BOOL clear) override;
  HRESULT IsSyncSigSetupAvailable() override;
  HRESULT ShowSyncSigSetup(HWND parent, BOOL* changed) override;

  // ---- IZEBTargIntfSetupDlg: the target setup comes with the setup flow ----
  HRESULT ShowSetupDlg(HWND, LONG, LONG, LONG*) override { return E_NOTIMPL; }

  // ---- IZEBExpressionTrace: the expression trace service comes with its channel ----
  HRESULT Register(DWORD, DWORD, DWORD, ULONG, const tagTargetExprDescriptor*, DWORD*, DWORD*, DWORD*) override {
    // The COM map does hand out this interface, so a successful QueryInterface is no sign that
    // tracing works; a client finds out from this failure code. The output pointers are not
    // written, which means that the caller's variables keep their earlier contents and must not be
    // used as handles after the call.
    return E_NOTIMPL;
  }
  HRESULT GetNextRequest(DWORD, DWORD, ULONG, LONG*, LONG*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT ReadSamples(DWORD, DWORD, LONG, LONG, LONG*, LONG*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT ResetRequests(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT ReadLatest(DWORD, ULONG, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unregister(DWORD) override { return E_NOTIMPL; }
  HRESULT ModifyRegistration(DWORD, DWORD, DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT GetVersion(DWORD*) override { return E_NOTIMPL; }

  // ---- for TargIntfUserStreamImpl ----
  CoUserStreamHandler* GetUserStreamHandler() { return m_pUserStreamHandler.Get(); }
  BOOL ResolveUserStreamSymbol(const char* text, DWORD* value);

  // ---- state, for the tests and the services of later issues ----
  LONG GetConnectState() const { return m_nConnectState; }
  LONG GetNestingCount() const { return m_nNesting; }
  // The statistics object (null outside Init .. Cleanup).
  ZEBCompInfoImpl<CStatInfo>* GetStatistics() { return m_pStatInfo.Get(); }
  CZEBBrpTableBase* GetBrpTable() { return m_pBrpTable.get(); }
  IUnknown* GetContext() { return m_pArm7Context.Get(); }
  CoTimeMeasurement* GetTimeMeasurement() { return m_pTimeMeasurement.Get(); }
  // The memory map handler (null outside Init .. Cleanup).
  CoMemMapHandler* GetMemMapHandlerObject() { return m_pMemMapHandler.Get(); }
  CoSyncSigSetup* GetSyncSigSetup() { return m_pSyncSigSetup.Get(); }
  const std::string& GetControllerName() const { return m_strControllerName; }
  const std::string& GetCoreName() const { return m_strCoreName; }
  const std::string& GetFamilySection() const { return m_strFamilySection; }
  BOOL IsSaveAlways() const { return m_bSaveAlways; }
  BOOL HasIniProfile() const { return m_pIniProfile != nullptr; }
  CZEBStorageWrapper& TargetProfile() { return m_targetProfile; }

  // The state text of a run state word ("halted by user breakpoint", ...).
  static std::string StateText(LONG state);
  // The init command keywords: "DISWDT" 256, "EINIT" 257, "SRST" 258, "SET" 1, else 0.
  static ULONG InitCommandKeyword(const char* word);
  // The connection-failed report (connectFailed: 1 after a failed connect, 0 for a lost
  // connection); TRUE when it was written.
  BOOL CreateConnFailedReport(int connectFailed);

 private:
  template <class W, class V>
  static HRESULT Store(W& field, V value) {
    // Field and value types are deduced separately, so one helper serves plain LONG members as
    // well as atomic ones, where this assignment is an atomic store. The add and remove setters
    // compute the new word first and pass it in. With features at 5, RemoveFeatures(4) stores 1
    // and AddFeatures(2) then stores 3; HasFeatures(3) now answers S_OK and HasFeatures(4)
    // S_FALSE. HasFeatures wants all the given bits at once, so a query for 0 bits is met by any
    // value.
    field = value;
    // The fixed result lets each setter be a single return statement. It also means that these
    // setters cannot refuse a value: there is no range check, and the caller is not told whether
    // the value differs from the old one.
    return S_OK;
  }
  template <class F>
  HRESULT MeasureCommand(F&& op);

  // IProgExecTime, the family's side of the time measurement: its members share names with
  // IZEBProgExecTime, so it is a part of the object with the object's identity.
  class CProgExecTime : public IProgExecTime {
   public:
    // Runs while the owner is still being constructed, because m_progExecTime is initialised with
    // *this, and members declared after it, such as m_pTimeMeasurement, do not exist yet. The
    // constructor may only bind the reference; using the owner here would touch members before
    // their own construction.
    explicit CProgExecTime(CoZEBTargIntf& owner) : m_owner(owner) {}
    // COM expects every interface of an object to lead to the same IUnknown. This part is a
    // separate C++ object with its own address, so it must not answer with itself but has to pass
    // each query on; otherwise a client comparing identities would take it for a second object.
    HRESULT QueryInterface(REFIID iid, void** object) override {
      // The controlling unknown is the outer object when this one is aggregated. Asking it, and
      // not the inner map, keeps the outer object's own interfaces reachable from an IProgExecTime
      // pointer.
      return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
    }
    // There is no count of its own, because this part is a plain member and cannot live longer
    // than its owner. A reference to IProgExecTime must therefore keep the whole object alive,
    // which is what counting on the controlling unknown does.
    ULONG AddRef() override { return m_owner.GetControllingUnknown()->AddRef(); }
    // This may be the last reference, in which case the owner and this part with it are destroyed
    // inside the call. Nothing may use m_owner or another member afterwards; returning the result
    // directly keeps to that.
    ULONG Release() override { return m_owner.GetControllingUnknown()->Release(); }
    // Stored as given and not reduced to 0 or 1, so any nonzero value counts as supported. The
    // family reports its ability here; clients ask for it through the separate IZEBProgExecTime
    // interface, whose IsSupported has an output parameter.
    HRESULT SetSupported(ULONG value) override { return Set(&CoTimeMeasurement::m_dwSupported, value); }
    // A missing time measurement object and a stored 0 both give S_FALSE, so the family sees "not
    // supported" in either case and needs no check of its own before asking.
    HRESULT IsSupported() override { return Test(&CoTimeMeasurement::m_dwSupported); }
    // Independent of the supported flag: neither setter looks at the other field, so the
    // measurement can be marked enabled while support is 0. Code that needs both conditions has to
    // test both.
    HRESULT SetEnabled(ULONG value) override { return Set(&CoTimeMeasurement::m_dwEnabled, value); }
    // Answers from the stored value alone and does not ask the target. S_FALSE is a success code,
    // so a test with SUCCEEDED would take a disabled measurement for an enabled one.
    HRESULT IsEnabled() override { return Test(&CoTimeMeasurement::m_dwEnabled); }
    HRESULT SetTicks(ULONG value) override;
    // Reads the count without resetting it, so repeated calls give the same number while nobody
    // writes it. The client's method of the same name in IZEBProgExecTime takes an extra clear
    // argument; the two are not interchangeable.
    HRESULT GetTicks(ULONG* value) override { return Get(&CoTimeMeasurement::m_dwTicks, value); }
    // Any value is accepted, 0 included. Code that divides a tick count by the frequency must
    // therefore rule out 0 itself.
    HRESULT SetFrequency(ULONG value) override { return Set(&CoTimeMeasurement::m_dwFrequency, value); }
    // When there is no time measurement object, the call still returns S_OK and leaves the
    // caller's variable untouched. Set the variable to a known value before the call to be able to
    // recognise that case.
    HRESULT GetFrequency(ULONG* value) override { return Get(&CoTimeMeasurement::m_dwFrequency, value); }
    HRESULT AddTicks(ULONG value) override;
    // This class has no matching getter, so the family can set the mark but not read it back here;
    // the value is held in the time measurement object.
    HRESULT SetValid(ULONG value) override { return Set(&CoTimeMeasurement::m_dwValid, value); }
    // Replaces the stored value and does not add to it, and like the valid mark it has no getter
    // in this class. The ordinary tick count is another field and does not change with it.
    HRESULT SetRangeTicks(ULONG value) override { return Set(&CoTimeMeasurement::m_dwRangeTicks, value); }

   private:
    using Field = std::atomic<ULONG> CoTimeMeasurement::*;
    // The pointer to member chooses which atomic field of CoTimeMeasurement is written, so the
    // null check stands in one place for all the setters that use it. A new field of the same type
    // needs only another one-line setter; one of a different type will not convert to Field and
    // fails to compile.
    HRESULT Set(Field field, ULONG value) {
      // The raw pointer is fetched once and used for both the test and the write. Without an
      // object the value is dropped, not kept for later, so a setting made before the object
      // exists has to be made again.
      if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get()) t->*field = value;
      // Success is returned also when the value was dropped. The family can thus call the setters
      // at any time without handling an error, but it cannot learn from the result whether the
      // value was kept.
      return S_OK;
    }
    // Counterpart of Set for values that are handed out: the same kind of member pointer selects
    // the field, and the number goes through the caller's pointer while the return value stays
    // free for the COM result.
    HRESULT Get(Field field, ULONG* value) {
      // Both the object and the output pointer must be present before anything is written, so a
      // null pointer from the caller is simply ignored. The atomic is loaded once and then copied
      // into the caller's ordinary ULONG.
      if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get(); t && value) *value = t->*field;
      // Gives no hint whether a value was delivered. If the caller's variable held 7 and there is
      // no object, it still holds 7 after this S_OK.
      return S_OK;
    }
    // Turns a number into a yes or no answer. The field is read at the moment of the call, so the
    // answer can be outdated as soon as another thread stores a new value.
    HRESULT Test(Field field) {
      CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get();
      // The && binds tighter than the conditional, and it stops at a null object before the field
      // is read. A field of 3 gives S_OK, whose value is 0, while a field of 0 gives S_FALSE,
      // whose value is 1. The result must not be used as a C++ truth value, since that would turn
      // the answer round.
      return t && (t->*field) != 0 ? S_OK : S_FALSE;
    }
    // Deliberately an uncounted reference: the part is inside its owner, so the owner always
    // exists while the part does. A counted pointer would make the object hold a reference to
    // itself, and its count could never reach zero.
    CoZEBTargIntf& m_owner;
  };
  CProgExecTime m_progExecTime{*this};

  // Binding steps.
  HRESULT BindProfile(VARIANT setup1, VARIANT setup2, IUnknown* host);
  void QueryFamilyInterfaces(IUnknown* outer);
  HRESULT CreateArchitectureObjects(const std::string& family, const std::string& coreFamily);
  void ReadSaveAlways();
  void ReleaseFamilyInterfaces();
  // The memory map handler (binding step 10), the default map with the controller's filters
  // (step 14), and their end at clean-up.
  HRESULT CreateMemMapHandler();
  HRESULT CreateDefaultMemMap();
  void ReleaseMemMapHandler();
  // The memory capability codes through the handler; without one the code is known and the
  // value left as it came.
  BOOL QueryMemMapCapability(ULONG id, ULONG* value);
  // Runs op on the handler once the init requirement is met (the call lock is not held while it
  // runs: a memory map takes its own lock before the call lock); without a handler: without.
  template <class F>
  HRESULT OnMemMapHandler(HRESULT without, F&& op);

  // The class's own steps of the connection.
  HRESULT FamilyDisconnect();
  HRESULT FamilyTestConnection();
  void SetLastAccessTime(DWORD start);
  const std::string& CurrentStateText();
  HRESULT OpenTargetBracket();
  void CloseTargetBracket();
  void AfterOperationCheck();
  // FALSE when the connection is lost (16644 recorded, report made when asked).
  BOOL LostConnectionCheck(BOOL forceTest, BOOL report);
  void RunningAfterResetNotification();
  HRESULT FireTargIntfEvent(HRESULT (_IZEBTargIntfEvents::*event)());
  DWORD Ticks() const;
  void Pause(DWORD ms) const;

  // Host and target description.
  CZEBCoreInfoWrapper m_coreInfo;
  platform::ComPtr<IUnknown> m_pControllerInfo;
  std::string m_strControllerName, m_strCoreName, m_strFamilySection, m_strSelectionKey;
  CZEBStorageWrapper m_targetProfile;
  std::unique_ptr<Profile::CIniProfile> m_pIniProfile;
  // The debug server's options this object follows in the host's configuration profile,
  // connected to the host at the binding.
  CZebCfgProfileClientImpl m_cfgClients[6]{
      // Position in the array is the only link between an option and its client: index 0 follows
      // ZEBCFG_SYSTEM_SERVICE, index 1 ZEBCFG_MONITOR_CRC_CHECK, and index 5
      // ZEBCFG_SYSTEM_DONTSTOPP_PROGRAM. Append new options at the end and raise the array size
      // with them, because one inserted in the middle shifts every later index. More initialisers
      // than elements do not compile, while fewer would leave the remaining elements to be built
      // without an option.
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_SERVICE), CZebCfgProfileClientImpl(ZEBCFG_MONITOR_CRC_CHECK),
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_IGNOREPROGRAMFROMWSP),
      CZebCfgProfileClientImpl(ZEBCFG_MONITOR_VIRTUAL_SECTION_UPDATE),
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_EXISTING_CODE), CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_DONTSTOPP_PROGRAM)};

  // Family interfaces.
  platform::ComPtr<ITargIntfComponent> m_pComponent;
  platform::ComPtr<ITargIntfComponentExt> m_pComponentExt;
  platform::ComPtr<ITargIntfConnection> m_pConnection;
  platform::ComPtr<ITargIntfMemAccess> m_pMemAccess;
  platform::ComPtr<ITargIntfMemAccessExt> m_pMemAccessExt;
  platform::ComPtr<ITargIntfMemModify> m_pMemModify;
  platform::ComPtr<ITargIntfUserApp> m_pUserApp;
  platform::ComPtr<ITargIntfBreakpoints> m_pBreakpoints;
  platform::ComPtr<ITargIntfStateAfterReset> m_pStateAfterReset;
  platform::ComPtr<ITargIntfUnprotectedEvents> m_pUnprotectedEvents;
  platform::ComPtr<IOuterServiceProvider> m_pOuterServices;
  platform::ComPtr<IOuterConnectionPointContainer> m_pOuterPoints;
  // The family interfaces kept for the services that come later, in the binding's order.
  std::vector<platform::ComPtr<IUnknown>> m_keptFamily;

  // Per-architecture and helper objects.
  platform::ComPtr<IUnknown> m_pArm7Context;
  std::unique_ptr<CZEBBrpTableBase> m_pBrpTable;
  platform::ComPtr<CoMemMapHandler> m_pMemMapHandler;
  platform::ComPtr<CoTimeMeasurement> m_pTimeMeasurement;
  platform::ComPtr<CoSyncSigSetup> m_pSyncSigSetup;
  platform::ComPtr<ZEBCompInfoImpl<CStatInfo>> m_pStatInfo;
  platform::ComPtr<CoUserStreamHandler> m_pUserStreamHandler;
  CSimpleAddressResolutionCache m_addressCache;

  // Connection and target state.
  std::atomic<LONG> m_nConnectState{0};
  std::atomic<LONG> m_nRunState{0};
  LONG m_nNesting = 0;
  LONG m_nDisconnectMode = 0;
  LONG m_nStateTextWord = -1;
  std::string m_strStateText = "unknown";
  std::string m_strTargetVersion, m_strAuxText, m_strReportPath;
  BOOL m_bResetDone = FALSE, m_bConnectFailed = FALSE, m_bRunningAfterReset = FALSE;
  BOOL m_bNoTest = FALSE;
  std::atomic<BOOL> m_bCheckRequested{FALSE}, m_bLostReported{FALSE}, m_bConnectionLost{FALSE};
  LONG m_nProblemKind = 0, m_nProblemData = 0, m_nPreSelection = 0;
  LONG m_nFailureClass = 0, m_nCapability313 = 0, m_nCapability316 = 0;
  std::atomic<ULONG> m_dwConnectOptions{0}, m_dwCapabilities1{0}, m_dwCapabilities2{0}, m_dwFeatures{0};
  std::atomic<ULONG> m_dwOptionWord{0}, m_dwConnectionType{0};
  BOOL m_bSaveAlways = FALSE;

  platform::EventSource<_IZEBTargIntfEvents> m_targIntfEvents{this};
  platform::EventSource<_IZEBTargIntfProgressEvents> m_progressEvents{this};
};
