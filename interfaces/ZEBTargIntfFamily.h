// The contract between a family target interface and the generic target interface
// "KRV.TargIntf.4.5" that it aggregates as its inner object:
// - the family's interfaces, which the generic object queries from its outer object when it is
//   initialised and calls to do the family-specific work (connect, memory, user application);
// - the generic object's interfaces for the family (IBaseCompInit, ITargIntfBase,
//   ITargIntfAsyncHelper, IProgExecTime) and its client interfaces beyond IZEBTargIntf
//   (IZEBOstrelxTargIntf, IZEBManagedTargIntf, the event interfaces, reports).
//
// Operations of a family interface are numbered as the table counts them: operation 3 is the
// first one after IUnknown. Results are HRESULTs; S_FALSE is 1.
#pragma once

#include "interfaces/ZEBCommDev.h"
#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDataUtils.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBStorage.h"
#include "interfaces/ZEBMonExt.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargbase.h"
#include "interfaces/ZEBZanSetup.h"
#include "platform/com/Com.h"

// The version of the contract that CheckVersion accepts.
inline constexpr LONG kTargIntfContractVersion = 28;

// ---------------------------------------------------------------- the family's interfaces

// The family's component part; the generic object forwards its component operations to it.
struct ITargIntfComponent : IUnknown {
  virtual HRESULT Init() = 0;                                          // 3
  virtual HRESULT Detach() = 0;                                        // 4: the inner object lets go
  virtual HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) = 0;     // 5
  virtual HRESULT LogLevelChanged(ULONG level) = 0;                    // 6
  virtual HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) = 0;       // 7
  virtual HRESULT ShowSetup(HWND parent, LONG flag) = 0;               // 8
  virtual HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) = 0;  // 9
  virtual HRESULT StoreSettings(IUnknown* guiFrame, IUnknown* workspace) = 0;    // 10
  // S_OK when the family knows the capability (value set).
  virtual HRESULT QueryCapability(ULONG id, ULONG* value) = 0;         // 11
  // Writes the family's part of a connection-failed report into the open text file object.
  virtual HRESULT WriteReport(IUnknown* file, LONG connectFailed) = 0;  // 12
  virtual HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) = 0;  // 13
};
KRV_INTERFACE_IID(ITargIntfComponent, "5BEAE49B-3D82-4202-83DC-627508FA2E2C")

struct ITargIntfComponentExt : IUnknown {
  virtual HRESULT OnInitialized() = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfComponentExt, "42DD654A-3DB9-4F02-AF05-12DD5484987A")

// Asked before the target profile is chosen: the family's settings section and the key whose
// presence makes that section the target profile.
struct ITargIntfPreInit : IUnknown {
  virtual HRESULT GetProfileSection(BSTR family, BSTR* section, BSTR* key) = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfPreInit, "E8D478D5-FB69-40D0-AA81-9D3B78DCCE75")

struct ITargIntfConnection : IUnknown {
  // S_OK connected, 1 not yet (try again), other successes passed back, failures negative.
  virtual HRESULT Connect(LONG option) = 0;  // 3
  virtual HRESULT Disconnect() = 0;          // 4
  // S_OK connected; 1 or a failure: the connection is lost.
  virtual HRESULT TestConnection() = 0;      // 5
  virtual HRESULT ResetTarget() = 0;         // 6
};
KRV_INTERFACE_IID(ITargIntfConnection, "1D708D48-DF98-4807-8C65-F370A87257E6")

// The family's memory primitives (mode first: the access width code in the low byte).
struct ITargIntfMemAccess : IUnknown {
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
  virtual HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) = 0;
  virtual HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) = 0;
  virtual HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
};
KRV_INTERFACE_IID(ITargIntfMemAccess, "42DB652B-548B-4413-8C58-2AD161EAB4A0")

// The same per memory map (the map identifier first).
struct ITargIntfMemAccessExt : IUnknown {
  virtual HRESULT WriteMem(ULONG map, ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG map, ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT WriteMemMulti(ULONG map, ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG map, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT WriteBlock(ULONG map, ULONG mode, ULONG start, ULONG count, const BYTE* data,
                             IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG map, ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
  virtual HRESULT FillBlock(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG pattern) = 0;
  virtual HRESULT CopyBlock(ULONG map, ULONG mode, ULONG source, ULONG destination, ULONG count) = 0;
  virtual HRESULT CalcCRC(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
};
KRV_INTERFACE_IID(ITargIntfMemAccessExt, "AA905703-BCF2-442A-92D9-AE93F2229BEA")

struct ITargIntfMemModify : IUnknown {
  virtual HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) = 0;
  virtual HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) = 0;
};
KRV_INTERFACE_IID(ITargIntfMemModify, "8D552CFB-FCF5-4C5D-82A8-DFF1A3E288D2")

struct ITargIntfUserApp : IUnknown {
  virtual HRESULT Start(ULONG address, LONG userBreakpoints) = 0;  // 3
  virtual HRESULT Break() = 0;                                     // 4
  virtual HRESULT Check() = 0;                                     // 5: S_OK running, 1 stopped
  virtual HRESULT SingleStep(ULONG address) = 0;                   // 6: -1 the current address
  virtual HRESULT UpdateBreakpoints(LONG userBreakpoints) = 0;     // 7
};
KRV_INTERFACE_IID(ITargIntfUserApp, "19042F65-FBEB-4A9F-B608-A8778D43E02D")

// 0: the target runs after a reset, 1: it halts.
struct ITargIntfStateAfterReset : IUnknown {
  virtual HRESULT GetStateAfterReset() = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfStateAfterReset, "B68CB2E7-CFB3-46D1-94E6-1FFA4E706CD4")

// Notifications the family takes outside the event connection points.
struct ITargIntfUnprotectedEvents : IUnknown {
  virtual HRESULT OnConnected() = 0;         // 3
  virtual HRESULT OnDisconnecting() = 0;     // 4
  virtual HRESULT OnStateChanged() = 0;      // 5
  virtual HRESULT OnHalted() = 0;            // 6
};
KRV_INTERFACE_IID(ITargIntfUnprotectedEvents, "069BF08F-C31B-4B34-9F43-3AC5244FFEE0")

// The outer object's own services and connection points, asked for what the inner object does
// not know itself.
struct IOuterServiceProvider : IUnknown {
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** object) = 0;
};
KRV_INTERFACE_IID(IOuterServiceProvider, "7FB83B8C-7B45-423B-9B68-FD9A25DEF0F8")

struct IOuterConnectionPointContainer : IUnknown {
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};
KRV_INTERFACE_IID(IOuterConnectionPointContainer, "139439BF-2005-4C1C-9B00-F5B81497635D")

// The family port's communication device. A family that does not serve an operation answers
// E_NOTIMPL.
struct ITargIntfCommDev : IUnknown {
  virtual HRESULT GetCommDevSerialNumber(ULONG*) { return E_NOTIMPL; }  // 3
  // The device object the port uses (no reference added).
  virtual HRESULT GetCommDev(IUnknown**) { return E_NOTIMPL; }  // 4
  // The port's channel on that device (-1: none).
  virtual HRESULT GetChannel(LONG*) { return E_NOTIMPL; }  // 5
};
KRV_INTERFACE_IID(ITargIntfCommDev, "FCD54B3C-064A-4677-A1E3-848C97AA7A85")
// The family's setup and information objects (their dispatch interfaces, one reference each);
// E_FAIL when the family has none.
struct ITargIntfGetCompSetup : IUnknown {
  virtual HRESULT GetCompSetup(IDispatch** setup) = 0;  // 3
  virtual HRESULT GetCompInfo(IDispatch** info) = 0;    // 4
};
KRV_INTERFACE_IID(ITargIntfGetCompSetup, "13976D80-9B93-41C3-95EF-DADEAC5D2B15")
// The debug server's target pattern (a download) begins and ends.
struct ITargIntfDownloadEvents : IUnknown {
  virtual HRESULT OnPatternStart() = 0;  // 3
  virtual HRESULT OnPatternStop() = 0;   // 4
};
KRV_INTERFACE_IID(ITargIntfDownloadEvents, "6964CB15-7EF9-498F-9E30-27D7F6985111")
struct ITargIntfGetPravCfg : IUnknown {
  // The family's object of this kind, one reference added.
  virtual HRESULT GetPravCfg(IUnknown** object) = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfGetPravCfg, "9C06DD96-7BD8-4F55-B4CB-32EB6FC09CB5")
struct ITargIntfGetSuspendCfg : IUnknown {
  // The family's object of this kind, one reference added.
  virtual HRESULT GetSuspendCfg(IUnknown** object) = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfGetSuspendCfg, "04840D2B-C4CF-452A-8AA0-D91EE1E7AAE6")
// What the target interface's setup flow hands the family's third setup operation.
struct tagTargIntfSetupApply {
  LONG apply;     // 1 on entry; the family answers 0 when nothing is to be published
  LONG noNotify;  // set: the debug server is not told
  LONG save;      // set: the settings go into the target configuration (fourth operation)
};
// The family's setup dialog, as the target interface's setup flow runs it.
struct ITargIntfCompSetupDlg : IUnknown {
  // Prepares the dialog; anything but S_OK ends the flow with that answer.
  virtual HRESULT PrepareSetup(HWND parent) = 0;  // 3
  // Shows the dialog: S_OK when settings were changed.
  virtual HRESULT ShowSetup(HWND parent) = 0;  // 4
  virtual HRESULT ApplySetup(tagTargIntfSetupApply* apply) = 0;  // 5
  // Writes the settings into the target configuration's storage node.
  virtual HRESULT SaveSetup(DIZEBStorage* storage) = 0;  // 6
};
KRV_INTERFACE_IID(ITargIntfCompSetupDlg, "8EAC99B4-64E1-41B8-9DD9-A5F635D805F0")
// The family's part in a multi-core sync group: prepare a synchronous start or break of its core,
// execute it, undo it. The group argument is the group's number.
struct ITargIntfSyncGroupHandling : IUnknown {
  // S_OK when the core can start together with the others of a group.
  virtual HRESULT CanSyncGo(LONG reserved) = 0;  // 3
  virtual HRESULT CanSyncQuery(LONG reserved) = 0;  // 4
  // S_OK when the core can stop together with the others of a group.
  virtual HRESULT CanSyncBreak(LONG reserved) = 0;  // 5
  // kind 2: the cores shall also stop together.
  virtual HRESULT PrepareSyncGo(LONG group, LONG kind) = 0;  // 6
  virtual HRESULT ExecuteSyncGo(LONG group) = 0;  // 7
  virtual HRESULT PrepareSyncBreak(LONG group) = 0;  // 8
  virtual HRESULT ExecuteSyncBreak(LONG group) = 0;  // 9
  virtual HRESULT UndoPrepareSync(LONG group) = 0;  // 10
  // The group's synchronisation object, kept with a reference until it is replaced or cleared.
  virtual HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) = 0;  // 11
};
KRV_INTERFACE_IID(ITargIntfSyncGroupHandling, "EF2B42AB-3A83-4749-A5D7-8A7AE8CC4B38")
// The synchronisation object of a sync group as the run control of one of its cores asks it.
struct ITargIntfRunCtrlGroupSync : IUnknown {
  // 0: the core's run command goes on; any other answer: the group has taken over.
  virtual HRESULT CheckRunCtrlSync() = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfRunCtrlGroupSync, "EA561491-E10A-4D4F-870E-98763F14BA86")
// The run control of a core in a multi-core sync group: while the group has taken over, a run
// command of the single core is cancelled.
struct ITargIntfRunCtrlCoreSyncHelper : IUnknown {
  // S_OK with the sync group's run-control object when the core is in a group.
  virtual HRESULT GetRunCtrlSyncObject(IUnknown** object) = 0;  // 3
  // 0: the command goes on; any other answer: the group has taken over (1: halted).
  virtual HRESULT CheckRunCtrlSync(IUnknown* object) = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfRunCtrlCoreSyncHelper, "C0023B83-59F4-4160-9E61-D8A0BB25CBFF")
struct ITargIntfDebugSystemHandling : IUnknown {
  // The family's object of this kind, one reference added.
  virtual HRESULT GetDebugSystem(IUnknown** object) = 0;  // 3
};
KRV_INTERFACE_IID(ITargIntfDebugSystemHandling, "76FD08C0-F069-43B6-A17A-EA1A89238049")
// The four family interfaces known only by their identifiers.
KRV_DEFINE_GUID(IID_TargIntfFamily381DE70A, "381DE70A-25EC-494C-A80E-85C1EFB95551");
// Named setup values of the family, which IZEBCompSetup forwards.
struct ITargIntfSetupValue : IUnknown {
  virtual HRESULT GetSetupValue(const char* name, VARIANT* value) = 0;                   // 3
  virtual HRESULT SetSetupValue(const char* name, LONG a, LONG b, LONG c, LONG d) = 0;  // 4
};
KRV_INTERFACE_IID(ITargIntfSetupValue, "F68002AD-64C2-4F52-9F60-79CD31B930BA")

// ---------------------------------------------------------------- the generic object's side

// The version handshake: the family calls it right after creating the inner object.
struct IBaseCompInit : IUnknown {
  // S_OK for kTargIntfContractVersion, S_FALSE for any other version.
  virtual HRESULT CheckVersion(LONG version) = 0;
  virtual HRESULT SetName(const char* name) = 0;
  virtual HRESULT SetDescription(const char* text) = 0;
  virtual HRESULT SetVersion(const char* text) = 0;
};
KRV_INTERFACE_IID(IBaseCompInit, "5E801DD0-219E-453F-A82B-B831AACECBE7")

class CZEBLegacyStorageWrapper;

// The family's access to the generic object's state and services.
struct ITargIntfBase : IUnknown {
  virtual HRESULT GetCoreInfo(IZEBCoreInfo** info) = 0;
  virtual HRESULT GetMcuInfo(IZEBMcuInfo** info) = 0;
  virtual HRESULT GetWorkspaceStorageWrapper(CZEBLegacyStorageWrapper** wrapper) = 0;
  virtual HRESULT GetWorkspaceOleStorage(IStorage** storage) = 0;
  virtual HRESULT GetWorkspaceStorage(DIZEBStorage** storage) = 0;
  virtual HRESULT GetTargetProfile(DIZEBStorage** storage) = 0;
  virtual HRESULT QueryDebugServer(IUnknown** server) = 0;
  virtual HRESULT GetDebugServer(IZEBDebugServer** server) = 0;
  virtual HRESULT NotifyDebugServer() = 0;
  virtual HRESULT BeginTargetAccess() = 0;
  virtual HRESULT EndTargetAccess() = 0;
  virtual HRESULT BeginTargetCommand() = 0;
  virtual HRESULT EndTargetCommand() = 0;
  virtual HRESULT SetConnectState(LONG state) = 0;
  virtual HRESULT ResolveAddress(const char* text, ULONG* address) = 0;
  virtual HRESULT GetFixedValue(LONG* value) = 0;
  virtual HRESULT Lock() = 0;
  virtual HRESULT Unlock() = 0;
  virtual HRESULT SetConnectOptions(ULONG options) = 0;
  virtual HRESULT AddConnectOptions(ULONG bits) = 0;
  virtual HRESULT RemoveConnectOptions(ULONG bits) = 0;
  virtual HRESULT SetMemMapOptions(ULONG options) = 0;
  virtual HRESULT SetMemMapOptionBits(ULONG bits) = 0;
  virtual HRESULT ClearMemMapOptionBits(ULONG bits) = 0;
  virtual HRESULT SetMemMapDefaultMode(ULONG mode) = 0;
  virtual HRESULT GetMemMapDefaultMode(ULONG* mode) = 0;
  virtual HRESULT SetMemMapCap265Value(ULONG value) = 0;
  virtual HRESULT GetMemMapCap265Value(ULONG* value) = 0;
  virtual HRESULT SetCapabilities1(ULONG value) = 0;
  virtual HRESULT AddCapabilities1(ULONG bits) = 0;
  virtual HRESULT RemoveCapabilities1(ULONG bits) = 0;
  virtual HRESULT SetCapabilities2(ULONG value) = 0;
  virtual HRESULT AddCapabilities2(ULONG bits) = 0;
  virtual HRESULT RemoveCapabilities2(ULONG bits) = 0;
  virtual HRESULT SetOptionWord(ULONG value) = 0;
  virtual HRESULT SetConnectionType(ULONG value) = 0;
  virtual HRESULT ClearFeatures() = 0;
  virtual HRESULT AddFeatures(ULONG bits) = 0;
  virtual HRESULT RemoveFeatures(ULONG bits) = 0;
  virtual HRESULT SetFeatures(ULONG value) = 0;
  virtual HRESULT HasFeatures(ULONG bits) = 0;
  virtual HRESULT SetTargetVersion(const char* text) = 0;
  virtual HRESULT SetRunState(LONG state) = 0;
  virtual HRESULT GetRunState(LONG* state) = 0;
  virtual HRESULT GetRunStateLow(LONG* state) = 0;
  virtual HRESULT RequestConnectionCheck() = 0;
  virtual HRESULT ReportConnectionLost() = 0;
  virtual HRESULT IsConnectionLost() = 0;
  virtual HRESULT CheckConnection(BOOL force, BOOL report) = 0;
  virtual HRESULT IsHalted() = 0;
  virtual HRESULT IsRunning() = 0;
  virtual HRESULT IsDisconnected() = 0;
  virtual HRESULT IsMemRangeWritable(ULONG start, ULONG size) = 0;
  virtual HRESULT IsMemAccessAligned(ULONG address, ULONG width) = 0;
  virtual HRESULT CreateCommDev(const char* progId, IZEBCommDev** device) = 0;
  virtual HRESULT ReleaseCommDev() = 0;
  virtual HRESULT GetCommDev(IZEBCommDev** device) = 0;
  virtual HRESULT GetCommDevDeviceName(LONG index, LONG kind, BSTR* name) = 0;
  virtual HRESULT FireProgress(LONG a, LONG b) = 0;
  virtual HRESULT BeginDebugServerBracket() = 0;
  virtual HRESULT EndDebugServerBracket() = 0;
  virtual HRESULT ResolveSymbolicValue(const char* text, ULONG* value, LONG* second) = 0;
  virtual HRESULT GetCore(IDispatch** core) = 0;
  virtual HRESULT GetMemMapHandler(IUnknown** handler) = 0;
  virtual HRESULT AttachCommDevByName(const char* name, IZEBCommDev** device) = 0;
  virtual HRESULT AttachCommDevByProtocol(ULONG low, ULONG high, IZEBCommDev** device) = 0;
  virtual HRESULT GetCommDevManager(IDispatch** manager) = 0;
  virtual HRESULT GetCoreInfoDisp(IDispatch** info) = 0;
  virtual HRESULT GetMcuInfoDisp(IDispatch** info) = 0;
  virtual HRESULT CallCommDevManager(ULONG a, ULONG b, LONG c) = 0;
  virtual HRESULT SetConnectionFailureClass(LONG value) = 0;
  virtual HRESULT SetCapability313(LONG value) = 0;
  virtual HRESULT AttachMasterCommDev(const char* coreName, IZEBCommDev** device) = 0;
  virtual HRESULT GetMasterTargIntf(IUnknown** targIntf) = 0;
  virtual HRESULT SetAuxText(const char* text) = 0;
  virtual HRESULT SetName(const char* name) = 0;
  virtual HRESULT GetControllerInfo(IUnknown** info) = 0;
  virtual HRESULT SetCapability316(LONG value) = 0;
};
KRV_INTERFACE_IID(ITargIntfBase, "395E8E2E-4AC9-4161-8D63-43BD8F001A10")

// State changes the family reports outside a client call. Each answers S_OK.
struct ITargIntfAsyncHelper : IUnknown {
  virtual HRESULT NotifyConnected(LONG runState) = 0;
  virtual HRESULT NotifyDisconnected() = 0;
  virtual HRESULT NotifyStateChanged() = 0;
  virtual HRESULT NotifyHalted() = 0;
};
KRV_INTERFACE_IID(ITargIntfAsyncHelper, "13D68D1A-6E4A-471D-A487-A082466B714C")

// The family's access to the time measurement object.
struct IProgExecTime : IUnknown {
  virtual HRESULT SetSupported(ULONG value) = 0;
  virtual HRESULT IsSupported() = 0;
  virtual HRESULT SetEnabled(ULONG value) = 0;
  virtual HRESULT IsEnabled() = 0;
  virtual HRESULT SetTicks(ULONG value) = 0;
  virtual HRESULT GetTicks(ULONG* value) = 0;
  virtual HRESULT SetFrequency(ULONG value) = 0;
  virtual HRESULT GetFrequency(ULONG* value) = 0;
  virtual HRESULT AddTicks(ULONG value) = 0;
  virtual HRESULT SetValid(ULONG value) = 0;
  virtual HRESULT SetRangeTicks(ULONG value) = 0;
};
KRV_INTERFACE_IID(IProgExecTime, "63BDDFBE-7741-47FA-9DFF-2D9DB092B1E0")

// The primary interface: IZEBTargIntf's operations continued.
struct IZEBOstrelxTargIntf : IZEBTargIntf {
  virtual HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) = 0;
  virtual HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) = 0;
  virtual HRESULT CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
  virtual HRESULT CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) = 0;
  virtual HRESULT CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) = 0;
  virtual HRESULT LoadFile(VARIANT file, ULONG a, ULONG b) = 0;
  virtual HRESULT CreateBreakpoint(IZEBBrpObject** breakpoint) = 0;
  // count addresses; a hardware breakpoint when hardware is set. Both are user breakpoints.
  virtual HRESULT CreateCodeBreakpoint(ULONG count, const ULONG* addresses, LONG hardware,
                                       IZEBBrpObject** breakpoint) = 0;
  // A range breakpoint when range is not 0.
  virtual HRESULT CreateDataBreakpoint(ULONG address, ULONG range, LONG write, LONG read,
                                       IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT GetFirstBreakpoint(IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT GetNextBreakpoint(IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT FindBreakpointByAddress(ULONG address, IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT FindBreakpointByName(BSTR name, IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT GetHitBreakpoint(IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT GetFailedBreakpoint(IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT GetBreakpointCount(LONG* count) = 0;
  virtual HRESULT RemoveBreakpoint(IZEBBrpObject* breakpoint) = 0;
  virtual HRESULT RemoveAllBreakpoints() = 0;
  virtual HRESULT GetTargetState(BSTR* text, ULONG* state) = 0;
  virtual HRESULT GetUserAppPC(ULONG* address) = 0;
  virtual HRESULT StartUserApp(ULONG address, LONG userBreakpoints, ULONG* state) = 0;
  virtual HRESULT BreakUserApp(ULONG* state) = 0;
  virtual HRESULT CheckUserApp(ULONG* state) = 0;
  virtual HRESULT SingleStep(ULONG address, ULONG* state) = 0;
  virtual HRESULT UpdateBreakpoints(LONG userBreakpoints) = 0;
  virtual HRESULT Reserved41() = 0;
  virtual HRESULT GetOstrelxContext(IUnknown** context) = 0;
  // S_OK with a trap code 1 to 10, S_FALSE with 0.
  virtual HRESULT GetTrapCode(ULONG* code) = 0;
  // count 0 to 2 16-bit words for the family's record (needs bit 0 of the 16-bit mode word).
  virtual HRESULT SetOstrelxRecord(ULONG count, const USHORT* words) = 0;
  // Hooks of derived classes: 0, 0 and E_NOTIMPL here.
  virtual HRESULT GetClassQuery1(ULONG a, ULONG b, ULONG* value) = 0;
  virtual HRESULT GetClassQuery2(ULONG a, ULONG* value) = 0;
  virtual HRESULT ClassCall3(void* data) = 0;
  // 0 no 16-bit connection, 1 connected, 2 connected with bit 2 of the mode word.
  virtual HRESULT GetOstrelxConnection(ULONG* connection) = 0;
  virtual HRESULT Reserved49() = 0;
};
KRV_INTERFACE_IID(IZEBOstrelxTargIntf, "B3CD96B0-F576-11D2-B0CD-0000B45B10B3")

// The connection as the target manager drives it.
struct IZEBManagedTargIntf : IUnknown {
  virtual HRESULT Connect(LONG option) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ResetTarget() = 0;
  virtual HRESULT TestConnection() = 0;
  // S_OK while the user application runs, 1 when it has stopped.
  virtual HRESULT CheckUserApp() = 0;
  // S_OK when a reset was done since the last connect or disconnect.
  virtual HRESULT WasReset() = 0;
  // S_OK when the last connect attempt failed.
  virtual HRESULT ConnectFailed() = 0;
  virtual HRESULT ClearConnectFailed() = 0;
};
KRV_INTERFACE_IID(IZEBManagedTargIntf, "CE2CF0DF-C570-4935-B93E-CAD35EB86DC2")

struct _IZEBTargIntfEvents : IUnknown {
  virtual HRESULT OnConnected() = 0;
  virtual HRESULT OnDisconnecting() = 0;
  virtual HRESULT OnTargetStateChanged() = 0;
  virtual HRESULT OnTargetHalted() = 0;
  virtual HRESULT OnCommDevNotification() = 0;
  virtual HRESULT OnTargetReset() = 0;
};
KRV_INTERFACE_IID(_IZEBTargIntfEvents, "88D7FB10-F70E-11D2-9CC0-00105AAF26D3")

struct _IZEBTargIntfProgressEvents : IUnknown {
  virtual HRESULT OnProgress(LONG a, LONG b) = 0;
};
KRV_INTERFACE_IID(_IZEBTargIntfProgressEvents, "F43CD61E-8BE6-4772-A002-8AA7E6FEA83B")

// The path of the last connection-failed report.
struct IZEBTargIntfConnFailedReport : IUnknown {
  virtual HRESULT GetReportPath(BSTR* path) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfConnFailedReport, "B0CE8CB8-C58E-42CE-AAC9-14658AB718A0")

struct IZEBTargIntfPreSelCommDev : IUnknown {
  virtual HRESULT SetPreSelection(LONG value) = 0;
  virtual HRESULT GetPreSelection(LONG* value) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfPreSelCommDev, "5BE98732-EE25-4449-B3A2-41C7A9B4E180")

struct IZEBTargIntfResConnProb : IUnknown {
  // S_OK when the last failed connect found a connection problem.
  virtual HRESULT HasConnectionProblem() = 0;
  virtual HRESULT ResolveConnectionProblem(HWND parent) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfResConnProb, "6412170D-40E8-419D-97AC-5F62CC7CC534")

// The communication device as clients of the target interface reach it.
struct IZEBTargIntfCommDev : IUnknown {
  // The device held, else the family's; one reference added.
  virtual HRESULT GetCommDev(IUnknown** device) = 0;
  // The family's communication-device value (0 without ITargIntfCommDev).
  virtual HRESULT GetCommDevValue(LONG* value) = 0;
  // The held device's IZEBCommDevCalls.
  virtual HRESULT CommDevCall1(LONG a, LONG b) = 0;
  virtual HRESULT CommDevCall2(LONG a) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfCommDev, "62E90E12-9F1C-4DA6-882C-19DB3CDAC143")
// What a communication device's wrapper tells its client when the device has news.
struct IZEBCommDevClient : IUnknown {
  virtual HRESULT OnCommDevEvent() = 0;
};
KRV_INTERFACE_IID(IZEBCommDevClient, "C004D590-641E-11D3-9D8C-00105AAF26D3")
// The component setup: the storage operations reach a setup hook this target interface does
// not have (E_NOTIMPL); named values go to the family's ITargIntfSetupValue.
struct IZEBCompSetup : IUnknown {
  virtual HRESULT Load(IUnknown* storage) = 0;
  virtual HRESULT Save(IUnknown* storage, LONG* flag) = 0;
  virtual HRESULT LoadDefaults(IUnknown* storage) = 0;
  virtual HRESULT QuerySetup(IUnknown* storage, LONG value, LONG* result) = 0;
  virtual HRESULT GetSetupValue(BSTR name, VARIANT* value) = 0;
  virtual HRESULT SetSetupValue(BSTR name, LONG a, LONG b, LONG c, LONG d) = 0;
};
KRV_INTERFACE_IID(IZEBCompSetup, "DA7089EF-795C-4954-AE6C-8991DD359966")
// A core's part in a multi-core sync group as the target manager drives it: each request goes to
// the family's ITargIntfSyncGroupHandling (S_FALSE when the family has none).
struct IZEBTargIntfSyncGroupHandling : IUnknown {
  virtual HRESULT IsSyncGroupSupported() = 0;
  virtual HRESULT CanSyncGo(LONG value) = 0;
  virtual HRESULT CanSyncQuery(LONG value) = 0;
  virtual HRESULT CanSyncBreak(LONG value) = 0;
  virtual HRESULT PrepareSyncGo(LONG group, LONG kind) = 0;
  virtual HRESULT ExecuteSyncGo(LONG group) = 0;
  virtual HRESULT PrepareSyncBreak(LONG group) = 0;
  virtual HRESULT ExecuteSyncBreak(LONG group) = 0;
  virtual HRESULT UndoPrepareSync(LONG group) = 0;
  virtual HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) = 0;
};
KRV_INTERFACE_IID(IZEBTargIntfSyncGroupHandling, "FBB3ACEE-3D3F-41FE-85CD-BB642F027CDF")

KRV_DISPATCH_TABLE(DIZEBTargIntf);

// The service identifiers the generic object answers itself.
KRV_DEFINE_GUID(SID_ZEBTargIntf, "A63F3F10-FEDC-11D2-9CCB-00105AAF26D3");
KRV_DEFINE_GUID(SID_ZEBControllerInfo, "5BE25B92-0709-11D4-8050-006097125629");
KRV_DEFINE_GUID(CLSID_CoZEBTargIntf, "B5B2F2A7-009A-4881-A07C-475DE308F147");
