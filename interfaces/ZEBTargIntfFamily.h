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

#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDataUtils.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBStorage.h"
#include "interfaces/ZEBTargIntf.h"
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

// Family interfaces the binding keeps for the services that use them; their operations come
// with those services.
struct ITargIntfMonExt : IUnknown {};
KRV_INTERFACE_IID(ITargIntfMonExt, "1B72DFD0-E5C2-466C-ABC5-5F15A3F3E83D")
struct ITargIntfOv2RegBank : IUnknown {};
KRV_INTERFACE_IID(ITargIntfOv2RegBank, "A2946B3E-F96F-4FEC-8E5E-30BF7746513E")
struct ITargIntfCommDev : IUnknown {};
KRV_INTERFACE_IID(ITargIntfCommDev, "FCD54B3C-064A-4677-A1E3-848C97AA7A85")
struct ITargIntfGetCompSetup : IUnknown {};
KRV_INTERFACE_IID(ITargIntfGetCompSetup, "13976D80-9B93-41C3-95EF-DADEAC5D2B15")
struct ITargIntfPVX : IUnknown {};
KRV_INTERFACE_IID(ITargIntfPVX, "87BFC076-114A-4FAA-A353-2380CF5B61E2")
struct ITargIntfDownloadEvents : IUnknown {};
KRV_INTERFACE_IID(ITargIntfDownloadEvents, "6964CB15-7EF9-498F-9E30-27D7F6985111")
struct ITargIntfGetPravCfg : IUnknown {};
KRV_INTERFACE_IID(ITargIntfGetPravCfg, "9C06DD96-7BD8-4F55-B4CB-32EB6FC09CB5")
struct ITargIntfGetSuspendCfg : IUnknown {};
KRV_INTERFACE_IID(ITargIntfGetSuspendCfg, "04840D2B-C4CF-452A-8AA0-D91EE1E7AAE6")
struct ITargIntfCompSetupDlg : IUnknown {};
KRV_INTERFACE_IID(ITargIntfCompSetupDlg, "8EAC99B4-64E1-41B8-9DD9-A5F635D805F0")
struct ITargIntfRegAccess : IUnknown {};
KRV_INTERFACE_IID(ITargIntfRegAccess, "C68B1046-CC30-4A1F-BEFA-0EDD54398AF0")
struct ITargIntfRegAccess2 : IUnknown {};
KRV_INTERFACE_IID(ITargIntfRegAccess2, "5D81266A-8A2B-4399-9811-539893710E41")
struct ITargIntfSyncGroupHandling : IUnknown {};
KRV_INTERFACE_IID(ITargIntfSyncGroupHandling, "EF2B42AB-3A83-4749-A5D7-8A7AE8CC4B38")
struct ITargIntfRunCtrlCoreSyncHelper : IUnknown {};
KRV_INTERFACE_IID(ITargIntfRunCtrlCoreSyncHelper, "C0023B83-59F4-4160-9E61-D8A0BB25CBFF")
struct ITargIntfDebugSystemHandling : IUnknown {};
KRV_INTERFACE_IID(ITargIntfDebugSystemHandling, "76FD08C0-F069-43B6-A17A-EA1A89238049")
// The four family interfaces known only by their identifiers.
KRV_DEFINE_GUID(IID_TargIntfFamilyD3085A3C, "D3085A3C-EFCA-42BF-91A9-80051031B5C1");
KRV_DEFINE_GUID(IID_TargIntfFamilySetupValue, "F68002AD-64C2-4F52-9F60-79CD31B930BA");
KRV_DEFINE_GUID(IID_TargIntfFamily381DE70A, "381DE70A-25EC-494C-A80E-85C1EFB95551");
KRV_DEFINE_GUID(IID_TargIntfFamily76B7600F, "76B7600F-54A0-4B93-B4EA-21E43590C2E8");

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
// The communication device (its operations come with the communication device binding).
struct IZEBCommDev : IUnknown {};
KRV_INTERFACE_IID(IZEBCommDev, "13D22140-56CC-11D3-9D79-00105AAF26D3")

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
  virtual HRESULT CreateCodeBreakpoint(ULONG address, IZEBBrpObject** breakpoint) = 0;
  virtual HRESULT CreateDataBreakpoint(ULONG address, ULONG type, IZEBBrpObject** breakpoint) = 0;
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
  virtual HRESULT GetTrapCode(ULONG* code) = 0;
  virtual HRESULT SetOstrelxRecord(ULONG a, ULONG b) = 0;
  virtual HRESULT GetClassQuery1(ULONG* value) = 0;
  virtual HRESULT GetClassQuery2(ULONG* value) = 0;
  virtual HRESULT GetClassQuery3(ULONG* value) = 0;
  virtual HRESULT GetOstrelxConnection(IUnknown** connection) = 0;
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

// Interfaces of the generic object whose operations come with their services; until then they
// only answer QueryInterface.
struct IZEBZrCoreTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBZrCoreTargIntf, "078FD990-7323-11D3-BA95-00400141A0CE")
struct IZEBZrPVXTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBZrPVXTargIntf, "92518230-7323-11D3-BA95-00400141A0CE")
struct IZEBGTMTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBGTMTargIntf, "AF29C4C7-35B2-42FB-A6B5-660017217ED8")
struct IZEBArm7TargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBArm7TargIntf, "04703CDB-D7ED-445B-AAD7-EE5489DFFF26")
struct IZEBPpcTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBPpcTargIntf, "C0F29B58-B67A-4689-B020-DB62E8F09CC9")
struct IZEBEtpuTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBEtpuTargIntf, "2BC4B8B7-9144-4C70-B9B6-5FC7DB781CCF")
struct IZEBSuperHTargIntf : IUnknown {};
KRV_INTERFACE_IID(IZEBSuperHTargIntf, "B4D5BF7A-178D-46B8-9261-9144FB7EFE19")
struct IZEBHandleMonExt2 : IUnknown {};
KRV_INTERFACE_IID(IZEBHandleMonExt2, "2B0C0FF7-8F99-4C32-BDAC-215763434E64")
struct IZEBOstrelV2RegAcc : IUnknown {};
KRV_INTERFACE_IID(IZEBOstrelV2RegAcc, "7B740FA3-C26F-45E9-B4A3-E1EA17168EDE")
struct IZEBTargIntfCommDev : IUnknown {};
KRV_INTERFACE_IID(IZEBTargIntfCommDev, "62E90E12-9F1C-4DA6-882C-19DB3CDAC143")
struct IZEBCommDevClient : IUnknown {};
KRV_INTERFACE_IID(IZEBCommDevClient, "C004D590-641E-11D3-9D8C-00105AAF26D3")
struct IZEBCompSetup : IUnknown {};
KRV_INTERFACE_IID(IZEBCompSetup, "DA7089EF-795C-4954-AE6C-8991DD359966")
struct IOstrelxTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IOstrelxTargIntfBase, "E075C4F3-1B36-407B-85CB-96A64659DF71")
struct IZircelTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IZircelTargIntfBase, "EA87EC84-9D36-4836-B1EF-07C13D6D41A6")
struct IPVXTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IPVXTargIntfBase, "2196C67C-3627-464D-99DA-D8B6C64AABCC")
struct IGTMTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IGTMTargIntfBase, "C3FE8472-9FB0-4088-B1BB-EA79D86F156C")
struct IArmTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IArmTargIntfBase, "5D9E1251-A0BD-4E09-840D-4F24EB91F207")
struct IPpcTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IPpcTargIntfBase, "303959C7-AFD3-4CBA-BF6D-7983C2CDC3AA")
struct IEtpuTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(IEtpuTargIntfBase, "0239A9B8-F8C5-4914-9CA6-5477575A5C84")
struct ISuperHTargIntfBase : IUnknown {};
KRV_INTERFACE_IID(ISuperHTargIntfBase, "F44B9FAE-94B5-4754-8704-359D0D31F4AB")
struct ITargIntfContext : IUnknown {};
KRV_INTERFACE_IID(ITargIntfContext, "84E89740-AE93-4C61-B78C-7B30963CAC52")
struct ITargIntfBrpTable : IUnknown {};
KRV_INTERFACE_IID(ITargIntfBrpTable, "50B58E0C-91DE-4751-891A-471A2E3CB630")
struct IZEBTargIntfSyncGroupHandling : IUnknown {};
KRV_INTERFACE_IID(IZEBTargIntfSyncGroupHandling, "FBB3ACEE-3D3F-41FE-85CD-BB642F027CDF")

KRV_DISPATCH_TABLE(DIZEBTargIntf);

// The service identifiers the generic object answers itself.
KRV_DEFINE_GUID(SID_ZEBTargIntf, "A63F3F10-FEDC-11D2-9CCB-00105AAF26D3");
KRV_DEFINE_GUID(SID_ZEBControllerInfo, "5BE25B92-0709-11D4-8050-006097125629");
KRV_DEFINE_GUID(CLSID_CoZEBTargIntf, "B5B2F2A7-009A-4881-A07C-475DE308F147");
