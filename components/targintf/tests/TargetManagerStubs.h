// Stand-ins of the target manager's objects for tests: every member answers E_NOTIMPL until a
// test overrides it.
#pragma once

#include "framework/base/tests/FakeComponents.h"
#include "interfaces/ZEBTargetManager.h"

namespace tmstubs {

// E_NOTIMPL is a failure code, so a caller that tests with FAILED takes its error path at the
// first method a test has not overridden. The stubs leave their out parameters untouched: a
// variable the caller set to VARIANT_FALSE before the call still holds it afterwards. A test
// derives from the stub and overrides just the methods its scenario reaches.
struct DIZEBCoreStub : fakes::NoDispatch<DIZEBCore> {
  HRESULT IsValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // An override that succeeds has to follow the COM rule for returned interfaces: the pointer
  // stored here carries a reference that the caller releases.
  HRESULT GetMcu(IDispatch**) override { return E_NOTIMPL; }
  // A returned BSTR belongs to the caller, who frees it with SysFreeString, so an override
  // allocates a fresh string for each call instead of handing out one it keeps.
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetFullName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInfo(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // The stub stores nothing. A test whose code writes the value and reads it back has to override
  // this together with GetEnabled, or the read still fails.
  HRESULT PutEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT IsMaster(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetMaster(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetNumOfSlaves(LONG*) override { return E_NOTIMPL; }
  HRESULT Slave(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetSlaves(IDispatch**) override { return E_NOTIMPL; }
  HRESULT CanLoadTargIntf(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT LoadTargIntf(VARIANT, VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT UnloadTargIntf() override { return E_NOTIMPL; }
  HRESULT IsTargIntfLoaded(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTargIntf(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetResetMode(LONG*) override { return E_NOTIMPL; }
  HRESULT PutResetMode(VARIANT) override { return E_NOTIMPL; }
  HRESULT CanConnect(VARIANT_BOOL*) override { return E_NOTIMPL; }
  // No connection state stands behind these methods. Overriding Connect to succeed does not change
  // what CanConnect, IsConnected or Disconnect answer, so a test overrides together the ones its
  // code combines.
  HRESULT Connect(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanDisconnect(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Disconnect(VARIANT) override { return E_NOTIMPL; }
  HRESULT IsConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Reset(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetSyncGroup(LONG*) override { return E_NOTIMPL; }
  HRESULT HasDummy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetDummyCore(IDispatch**) override { return E_NOTIMPL; }
};

// No method listed here shares a name with one in DIZEBCoreStub or IZEBTargIntfManagerStub, so one
// test class can derive from all three and override each method without ambiguity. Whatever else
// IZEBCore leaves pure virtual remains for that class to define.
struct IZEBCoreStub : IZEBCore {
  HRESULT EnumSlaves(IUnknown**) override { return E_NOTIMPL; }
  HRESULT CreateTargIntf(IUnknown**) override { return E_NOTIMPL; }
  HRESULT InitTargIntf(VARIANT, VARIANT, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetInitHelper(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetErrorInfoSink(IUnknown**) override { return E_NOTIMPL; }
  // Returns at once whatever the argument, as the other waits here do, so code under test is not
  // held up by a wait that nobody scripted.
  HRESULT WaitForMaster(ULONG) override { return E_NOTIMPL; }
  HRESULT WaitForSlavesDisconnected(ULONG) override { return E_NOTIMPL; }
  // There is no out parameter, so the HRESULT is the whole answer. E_NOTIMPL is neither S_OK nor
  // S_FALSE: a comparison with S_OK reads it as a no, while a FAILED test reads it as an error.
  HRESULT WasReset() override { return E_NOTIMPL; }
  HRESULT WaitForMasterReset(ULONG) override { return E_NOTIMPL; }
  HRESULT HasConnectFailed() override { return E_NOTIMPL; }
  HRESULT ClearConnectErrors() override { return E_NOTIMPL; }
};

struct IZEBTargIntfManagerStub : IZEBTargIntfManager {
  // As with WasReset, the answer can only lie in the HRESULT, so an override states a plain no
  // with S_FALSE, which passes a SUCCEEDED test.
  HRESULT IsManaged() override { return E_NOTIMPL; }
  HRESULT IsMonitored() override { return E_NOTIMPL; }
  HRESULT ManagedConnect(ULONG) override { return E_NOTIMPL; }
  HRESULT ManagedDisconnect() override { return E_NOTIMPL; }
  HRESULT ManagedReset() override { return E_NOTIMPL; }
};

struct DIZEBMcuStub : fakes::NoDispatch<DIZEBMcu> {
  HRESULT IsValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTarget(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetFullName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInfo(IDispatch**) override { return E_NOTIMPL; }
  // Count, single access and collection are separate methods with no list behind them. A test that
  // overrides more than one has to keep them consistent, for example a count of 2 with two cores
  // that GetCore can return.
  HRESULT GetNumOfCores(LONG*) override { return E_NOTIMPL; }
  HRESULT GetCore(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetCores(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetNumOfMemDevs(LONG*) override { return E_NOTIMPL; }
  HRESULT GetMemDev(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetMemDevs(IDispatch**) override { return E_NOTIMPL; }
  HRESULT IsPrimary(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CreateCopy(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT IsCopy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetSourceMcu(IDispatch**) override { return E_NOTIMPL; }
  HRESULT RemoveCopy() override { return E_NOTIMPL; }
  HRESULT GetNumOfCopies(LONG*) override { return E_NOTIMPL; }
  HRESULT GetCopy(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetCopies(IDispatch**) override { return E_NOTIMPL; }
  HRESULT HasDummy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetDummyMcu(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetPreferredCoreForReset(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetReserved29(LONG*) override { return E_NOTIMPL; }
};

struct DIZEBTargetStub : fakes::NoDispatch<DIZEBTarget> {
  HRESULT IsValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Remove() override { return E_NOTIMPL; }
  HRESULT GetTargetManager(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Rename(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetTargetInfo(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetNumOfMcus(LONG*) override { return E_NOTIMPL; }
  // Unlike GetMcu of DIZEBCoreStub this one takes a selector first. Writing override on a test's
  // version makes the compiler reject the wrong signature, which would otherwise hide this method
  // and leave E_NOTIMPL in the vtable.
  HRESULT GetMcu(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetMcus(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetNumOfSyncGroups(LONG*) override { return E_NOTIMPL; }
  HRESULT ClearSyncGroup(LONG) override { return E_NOTIMPL; }
  HRESULT AddCoreToSyncGroup(LONG, IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT IsSyncGroupReady(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT PrepareSyncGo(LONG, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ExecuteSyncGo(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT PrepareSyncBreak(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ExecuteSyncBreak(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT UndoPrepareSync(LONG) override { return E_NOTIMPL; }
  HRESULT SetRunCtrlGroupSyncObj(LONG, IDispatch*, VARIANT) override { return E_NOTIMPL; }
  HRESULT IsDummy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetDummyTarget(IDispatch**) override { return E_NOTIMPL; }
  HRESULT CheckSyncGroup(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetSyncGroupCheckText(LONG, BSTR*) override { return E_NOTIMPL; }
};

struct DIZEBTargetManagerStub : fakes::NoDispatch<DIZEBTargetManager> {
  HRESULT GetVersionText(BSTR*) override { return E_NOTIMPL; }
  // Success is reported twice, by the HRESULT and by the VARIANT_BOOL. An override that returns
  // S_OK also has to write the flag, or the caller reads whatever its variable held before.
  HRESULT Init(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Cleanup() override { return E_NOTIMPL; }
  HRESULT RemoveAllTargets() override { return E_NOTIMPL; }
  HRESULT SelectTargetConfigFile(VARIANT, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
  HRESULT AddTarget(VARIANT, VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetNumOfTargets(LONG*) override { return E_NOTIMPL; }
  HRESULT GetTarget(VARIANT, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetTargets(IDispatch**) override { return E_NOTIMPL; }
  HRESULT CanConnectAll(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ConnectAll(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT CanDisconnectAll(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT DisconnectAll(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT GetCommDevManager(IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetConnectResetMode(LONG*) override { return E_NOTIMPL; }
  HRESULT SetConnectResetMode(VARIANT) override { return E_NOTIMPL; }
  HRESULT CanResetAll(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ResetAll(VARIANT_BOOL, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

}  // namespace tmstubs
