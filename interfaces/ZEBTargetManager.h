// The target manager's object model: the manager, its targets, their controllers (MCUs), the
// controllers' cores and memory devices, and the collections over them. A target interface
// created by the target manager gets its core object as host. Members are in slot order; a
// boolean getter answers S_OK for true and S_FALSE for false besides its out value.
#pragma once

#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

// ---------------------------------------------------------------- cores

struct DIZEBCore : IDispatch {
  virtual HRESULT IsValid(VARIANT_BOOL* valid) = 0;  // 7
  // The controller object (DIZEBMcu); E_FAIL when the core has none.
  virtual HRESULT GetMcu(IDispatch** mcu) = 0;  // 8
  virtual HRESULT GetName(BSTR* name) = 0;
  // "target.mcu.core".
  virtual HRESULT GetFullName(BSTR* name) = 0;
  // The core description (DIZEBCoreInfo).
  virtual HRESULT GetInfo(IDispatch** info) = 0;
  virtual HRESULT GetEnabled(VARIANT_BOOL* enabled) = 0;  // 12
  virtual HRESULT PutEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT IsMaster(VARIANT_BOOL* master) = 0;
  // S_OK with the master core; S_FALSE when the core has no master.
  virtual HRESULT GetMaster(IDispatch** core) = 0;  // 15
  virtual HRESULT GetNumOfSlaves(LONG* count) = 0;
  // A slave by name (text) or zero-based index: S_FALSE when none matches.
  virtual HRESULT Slave(VARIANT key, IDispatch** core) = 0;
  virtual HRESULT GetSlaves(IDispatch** collection) = 0;
  virtual HRESULT CanLoadTargIntf(VARIANT_BOOL* can) = 0;
  virtual HRESULT LoadTargIntf(VARIANT a, VARIANT b, IDispatch** targIntf) = 0;  // 20
  virtual HRESULT UnloadTargIntf() = 0;
  virtual HRESULT IsTargIntfLoaded(VARIANT_BOOL* loaded) = 0;
  // S_OK with the core's target interface (DIZEBTargIntf); S_FALSE when it has none.
  virtual HRESULT GetTargIntf(IDispatch** targIntf) = 0;  // 23
  virtual HRESULT GetResetMode(LONG* mode) = 0;
  virtual HRESULT PutResetMode(VARIANT mode) = 0;
  virtual HRESULT CanConnect(VARIANT_BOOL* can) = 0;
  virtual HRESULT Connect(VARIANT mode, VARIANT_BOOL* connected) = 0;  // 27
  virtual HRESULT CanDisconnect(VARIANT_BOOL* can) = 0;
  virtual HRESULT Disconnect(VARIANT unused) = 0;
  virtual HRESULT IsConnected(VARIANT_BOOL* connected) = 0;  // 30
  virtual HRESULT Reset(VARIANT_BOOL* done) = 0;
  // The sync group, -1 for none.
  virtual HRESULT GetSyncGroup(LONG* group) = 0;
  virtual HRESULT HasDummy(VARIANT_BOOL* has) = 0;
  virtual HRESULT GetDummyCore(IDispatch** dummy) = 0;  // 34
};
KRV_INTERFACE_IID(DIZEBCore, "391E708C-8F19-4A88-85B5-7409E916854A")
KRV_DISPATCH_TABLE(DIZEBCore);
KRV_DEFINE_GUID(DIID__DZEBCoreEvents, "7875339B-BE95-4C25-9176-702BD9A24F8B");

// The core's custom interface: the core's own target interface and the waits a target interface
// makes on its master core (time-outs in milliseconds: S_OK when granted, S_FALSE when the time
// ran out or the master's connect failed).
struct IZEBCore : IUnknown {
  virtual HRESULT EnumSlaves(IUnknown** enumerator) = 0;  // 3
  virtual HRESULT CreateTargIntf(IUnknown** targIntf) = 0;
  virtual HRESULT InitTargIntf(VARIANT setup1, VARIANT setup2, IUnknown* helper) = 0;
  // The helper object of a running InitTargIntf; S_FALSE outside one.
  virtual HRESULT GetInitHelper(IUnknown** helper) = 0;  // 6
  virtual HRESULT GetErrorInfoSink(IUnknown** sink) = 0;
  virtual HRESULT WaitForMaster(ULONG timeout) = 0;  // 8
  virtual HRESULT WaitForSlavesDisconnected(ULONG timeout) = 0;  // 9
  virtual HRESULT WasReset() = 0;
  virtual HRESULT WaitForMasterReset(ULONG timeout) = 0;  // 11
  virtual HRESULT HasConnectFailed() = 0;
  virtual HRESULT ClearConnectErrors() = 0;  // 13
};
KRV_INTERFACE_IID(IZEBCore, "BA05A5A6-F7AD-4A21-8D19-7E160FA69077")

// The managed connection path of a core.
struct IZEBTargIntfManager : IUnknown {
  virtual HRESULT IsManaged() = 0;    // 3
  virtual HRESULT IsMonitored() = 0;  // 4
  virtual HRESULT ManagedConnect(ULONG mode) = 0;
  virtual HRESULT ManagedDisconnect() = 0;
  virtual HRESULT ManagedReset() = 0;  // 7
};
KRV_INTERFACE_IID(IZEBTargIntfManager, "C442BC02-5FF1-43B2-B5C7-8B835AD7BECC")

// What ListCores hands each core to.
struct IZEBCoreLister : IUnknown {
  virtual HRESULT OnCore(IDispatch* core) = 0;
};
KRV_INTERFACE_IID(IZEBCoreLister, "3C6809DF-FE83-48AB-890D-61AB02D9AE01")

// ---------------------------------------------------------------- controllers

struct DIZEBMcu : IDispatch {
  virtual HRESULT IsValid(VARIANT_BOOL* valid) = 0;  // 7
  virtual HRESULT GetTarget(IDispatch** target) = 0;  // 8
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetFullName(BSTR* name) = 0;
  // The controller description (DIZEBMcuInfo).
  virtual HRESULT GetInfo(IDispatch** info) = 0;  // 11
  virtual HRESULT GetNumOfCores(LONG* count) = 0;
  // A core by name (text) or by index (any other key): E_INVALIDARG when none matches, S_FALSE
  // when the controller holds no description.
  virtual HRESULT GetCore(VARIANT key, IDispatch** core) = 0;  // 13
  virtual HRESULT GetCores(IDispatch** collection) = 0;
  virtual HRESULT GetNumOfMemDevs(LONG* count) = 0;
  virtual HRESULT GetMemDev(VARIANT key, IDispatch** device) = 0;
  virtual HRESULT GetMemDevs(IDispatch** collection) = 0;
  virtual HRESULT IsPrimary(VARIANT_BOOL* primary) = 0;  // 18
  virtual HRESULT CreateCopy(VARIANT name, IDispatch** copy) = 0;
  virtual HRESULT IsCopy(VARIANT_BOOL* copy) = 0;
  virtual HRESULT GetSourceMcu(IDispatch** source) = 0;
  virtual HRESULT RemoveCopy() = 0;
  virtual HRESULT GetNumOfCopies(LONG* count) = 0;
  virtual HRESULT GetCopy(VARIANT key, IDispatch** copy) = 0;
  virtual HRESULT GetCopies(IDispatch** collection) = 0;  // 25
  virtual HRESULT HasDummy(VARIANT_BOOL* has) = 0;
  virtual HRESULT GetDummyMcu(IDispatch** dummy) = 0;
  virtual HRESULT GetPreferredCoreForReset(IDispatch** core) = 0;  // 28
  virtual HRESULT GetReserved29(LONG* value) = 0;
};
KRV_INTERFACE_IID(DIZEBMcu, "EB896F66-748A-4E64-B9F8-848BC09D9C1A")
KRV_DISPATCH_TABLE(DIZEBMcu);
KRV_DEFINE_GUID(DIID__DZEBMcuEvents, "11CCC74C-773D-4E0A-B743-DF164E939F29");

// The controller's group operations over its cores, masters before slaves to connect and reset,
// slaves first to disconnect.
struct IZEBMcu : IUnknown {
  virtual HRESULT EnumCores(IUnknown** enumerator) = 0;  // 3
  virtual HRESULT EnumMemDevs(IUnknown** enumerator) = 0;
  virtual HRESULT EnumCopies(IUnknown** enumerator) = 0;
  virtual HRESULT LoadTargIntfs() = 0;  // 6
  virtual HRESULT UnloadTargIntfs() = 0;
  virtual HRESULT CanConnect() = 0;
  virtual HRESULT Connect(ULONG mode) = 0;  // 9
  virtual HRESULT CanDisconnect() = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT CanReset() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT ClearConnectErrors() = 0;  // 14
};
KRV_INTERFACE_IID(IZEBMcu, "3831E658-49E4-47B8-A59B-939277DCCE8F")

// ---------------------------------------------------------------- memory devices

struct DIZEBMemDev : IDispatch {
  virtual HRESULT IsValid(VARIANT_BOOL* valid) = 0;  // 7
  virtual HRESULT GetMcu(IDispatch** mcu) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetFullName(BSTR* name) = 0;
  virtual HRESULT GetInfo(IDispatch** info) = 0;  // 11
  virtual HRESULT GetEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT PutEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT IsOnChip(VARIANT_BOOL* onChip) = 0;
  virtual HRESULT HasDummy(VARIANT_BOOL* has) = 0;
  virtual HRESULT GetDummyMemDev(IDispatch** dummy) = 0;  // 16
};
KRV_INTERFACE_IID(DIZEBMemDev, "3E04E540-4820-425D-9583-6FEC4DC3666D")
KRV_DISPATCH_TABLE(DIZEBMemDev);
KRV_DEFINE_GUID(DIID__DZEBMemDevEvents, "D872AF51-D82E-4BDC-8867-5E1D18AE678B");

struct IZEBMemDev : IUnknown {};
KRV_INTERFACE_IID(IZEBMemDev, "6F139EF8-654A-4DA8-94A5-FFBBB427C3AE")

// ---------------------------------------------------------------- targets

struct DIZEBTarget : IDispatch {
  virtual HRESULT IsValid(VARIANT_BOOL* valid) = 0;  // 7
  virtual HRESULT Remove() = 0;
  virtual HRESULT GetTargetManager(IDispatch** manager) = 0;  // 9
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT Rename(BSTR name, VARIANT_BOOL* renamed) = 0;
  // The target information database component holding the configuration.
  virtual HRESULT GetTargetInfo(IDispatch** info) = 0;
  virtual HRESULT GetNumOfMcus(LONG* count) = 0;  // 13
  virtual HRESULT GetMcu(VARIANT key, IDispatch** mcu) = 0;  // 14
  virtual HRESULT GetMcus(IDispatch** collection) = 0;
  virtual HRESULT GetNumOfSyncGroups(LONG* count) = 0;
  virtual HRESULT ClearSyncGroup(LONG group) = 0;  // 17
  virtual HRESULT AddCoreToSyncGroup(LONG group, IDispatch* core, VARIANT_BOOL* added) = 0;
  virtual HRESULT IsSyncGroupReady(LONG group, VARIANT_BOOL* ready) = 0;
  virtual HRESULT PrepareSyncGo(LONG group, LONG runMode, VARIANT_BOOL* done) = 0;
  virtual HRESULT ExecuteSyncGo(LONG group, VARIANT_BOOL* done) = 0;
  virtual HRESULT PrepareSyncBreak(LONG group, VARIANT_BOOL* done) = 0;
  virtual HRESULT ExecuteSyncBreak(LONG group, VARIANT_BOOL* done) = 0;
  virtual HRESULT UndoPrepareSync(LONG group) = 0;
  // value: the group's synchronisation object (VT_UNKNOWN or VT_DISPATCH), or nothing (empty, null
  // or 0) to release the one the core holds.
  virtual HRESULT SetRunCtrlGroupSyncObj(LONG group, IDispatch* core, VARIANT value) = 0;  // 25
  virtual HRESULT IsDummy(VARIANT_BOOL* dummy) = 0;
  virtual HRESULT GetDummyTarget(IDispatch** dummy) = 0;
  virtual HRESULT CheckSyncGroup(LONG group, VARIANT_BOOL* ok) = 0;
  virtual HRESULT GetSyncGroupCheckText(LONG group, BSTR* text) = 0;  // 29
};
KRV_INTERFACE_IID(DIZEBTarget, "9A3FED40-18F8-4E06-8923-BCE99F3B5594")
KRV_DISPATCH_TABLE(DIZEBTarget);
KRV_DEFINE_GUID(DIID__DZEBTargetEvents, "DD507D82-AB3E-4143-AEFE-79B0E4A6CC6F");

struct IZEBTarget : IUnknown {
  virtual HRESULT SetLoadCpuDbs(LONG load) = 0;  // 3
  virtual HRESULT GetLoadCpuDbs(LONG* load) = 0;
  virtual HRESULT SetCheckFamilyRequired(LONG check) = 0;
  virtual HRESULT GetCheckFamilyRequired(LONG* check) = 0;
  virtual HRESULT GetMcuEnum(IUnknown** enumerator) = 0;  // 7
  virtual HRESULT LoadTargIntfs() = 0;
  virtual HRESULT UnloadTargIntfs() = 0;
  virtual HRESULT CanConnect() = 0;
  virtual HRESULT Connect(LONG resetMode) = 0;  // 11
  virtual HRESULT CanDisconnect() = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT CanReset() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT ClearConnectErrors() = 0;  // 16
};
KRV_INTERFACE_IID(IZEBTarget, "ADDA06C8-DB86-47D7-9ED7-16FC66840B0C")

// ---------------------------------------------------------------- the target manager

struct DIZEBTargetManager : IDispatch {
  virtual HRESULT GetVersionText(BSTR* text) = 0;  // 7
  virtual HRESULT Init(VARIANT host, VARIANT_BOOL* done) = 0;
  virtual HRESULT Cleanup() = 0;
  virtual HRESULT RemoveAllTargets() = 0;  // 10
  virtual HRESULT SelectTargetConfigFile(VARIANT owner, VARIANT_BOOL unused, BSTR* path) = 0;
  // The source is a configuration file path or a target information database object.
  virtual HRESULT AddTarget(VARIANT source, VARIANT name, IDispatch** target) = 0;  // 12
  virtual HRESULT GetNumOfTargets(LONG* count) = 0;
  virtual HRESULT GetTarget(VARIANT key, IDispatch** target) = 0;
  virtual HRESULT GetTargets(IDispatch** collection) = 0;  // 15
  virtual HRESULT CanConnectAll(VARIANT_BOOL* can) = 0;
  virtual HRESULT ConnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) = 0;  // 17
  virtual HRESULT CanDisconnectAll(VARIANT_BOOL* can) = 0;
  virtual HRESULT DisconnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) = 0;  // 19
  // The comm-device manager object (DIZEBCommDevManager).
  virtual HRESULT GetCommDevManager(IDispatch** manager) = 0;  // 20
  virtual HRESULT GetConnectResetMode(LONG* mode) = 0;
  virtual HRESULT SetConnectResetMode(VARIANT mode) = 0;
  virtual HRESULT CanResetAll(VARIANT_BOOL* can) = 0;
  virtual HRESULT ResetAll(VARIANT_BOOL async, VARIANT_BOOL* done) = 0;  // 24
};
KRV_INTERFACE_IID(DIZEBTargetManager, "A0021BA3-2107-49E0-9F14-E48D4F410CF1")
KRV_DISPATCH_TABLE(DIZEBTargetManager);
KRV_DEFINE_GUID(DIID__DZEBTargetManagerEvents, "56B474CA-0D8E-4559-9A73-384572DA5BBA");
KRV_DEFINE_GUID(CLSID_ZEBTargetManager, "1214F1BB-E50C-476B-A256-C2E1833A8607");

struct IZEBTargetManager : IUnknown {
  virtual HRESULT SetLoadCpuDbs(LONG load) = 0;  // 3
  virtual HRESULT GetLoadCpuDbs(LONG* load) = 0;
  virtual HRESULT SetCheckFamilyRequired(LONG check) = 0;
  virtual HRESULT GetCheckFamilyRequired(LONG* check) = 0;
  virtual HRESULT GetTargetEnum(IUnknown** enumerator) = 0;  // 7
  // The storage is a framework storage node (DIZEBStorage).
  virtual HRESULT LoadWorkspace(IUnknown* storage) = 0;
  virtual HRESULT StoreWorkspace(IUnknown* storage) = 0;
  virtual HRESULT LoadTargIntfs() = 0;  // 10
  virtual HRESULT UnloadTargIntfs() = 0;
  virtual HRESULT ConnectWithDialog(HWND owner, LONG autoConnect, LONG closeWhenConnected) = 0;
  virtual HRESULT ClearConnectErrors() = 0;  // 13
  virtual HRESULT ListCores(IZEBCoreLister* lister, LONG which, LONG* count) = 0;
  virtual HRESULT ShowConnectFailedDialog(HWND owner, LONG* retry) = 0;
  virtual HRESULT CanResolveConnProblem(LONG* can) = 0;  // 16
  virtual HRESULT ResolveConnProblem(HWND owner, LONG* resolved) = 0;
  virtual HRESULT SetWorkspaceFolder(BSTR folder) = 0;
  virtual HRESULT GetWorkspaceFolder(BSTR* folder) = 0;  // 19
};
KRV_INTERFACE_IID(IZEBTargetManager, "1031F290-98A3-4E95-B076-E5B0469CFAB9")

// ---------------------------------------------------------------- collections

// The four collections share one shape: an item by name or index, the count, a refresh that
// does nothing and an enumerator. A missing out pointer answers E_NOTIMPL; a collection whose
// source was cleaned up answers S_FALSE.
#define KRV_ZEB_COLLECTION(Name, Iid)                                  \
  struct Name : IDispatch {                                            \
    virtual HRESULT Item(VARIANT key, IDispatch** item) = 0; /* 7 */   \
    virtual HRESULT Count(LONG* count) = 0;                            \
    virtual HRESULT Refresh() = 0;                                     \
    virtual HRESULT _NewEnum(IUnknown** enumerator) = 0; /* 10 */      \
  };                                                                   \
  KRV_INTERFACE_IID(Name, Iid)                                         \
  KRV_DISPATCH_TABLE(Name);
KRV_ZEB_COLLECTION(DIZEBTargetCollection, "6691379E-37C0-49C5-B903-10D0C05BA9F4")
KRV_ZEB_COLLECTION(DIZEBMcuCollection, "932F1C9E-8AD7-483B-8737-9DDBB10A0066")
KRV_ZEB_COLLECTION(DIZEBCoreCollection, "130AB558-C91E-4F62-98A6-56E450B35A33")
KRV_ZEB_COLLECTION(DIZEBMemDevCollection, "8A6AC4F9-EB46-42A7-8E49-200C7341EF1E")
#undef KRV_ZEB_COLLECTION
