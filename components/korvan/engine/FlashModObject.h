// CoFlashMod: the COM face of one flash module. The server creates one for every flash or OTP
// memory device it handles and initialises it with the device's description; the object owns the
// module (CFlashMod and its derived classes), serialises every call on a lock of its own,
// brackets every job with the module's readiness and target-access checks, traces every public
// call, reports failures through the server's diagnostic helper, and sends the module's action
// texts, progress and info texts as its events (or, without sinks, as the server's events).
//
// It is also the memory access filter of the module: the target interface hands the debugger's
// accesses to the module's address range to it. That interface is not in the object's map; the
// module passes the pointer when it installs its filters.
//
// The object has no class factory: only the server creates it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "components/korvan/engine/FlashMod.h"
#include "interfaces/ZEBKorvan.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/com/Com.h"

class CoFlashMod : public platform::ObjectRoot,
                   public platform::DispatchImpl<DIZEBFlashMod>,
                   public platform::SupportErrorInfoImpl<DIZEBFlashMod>,
                   public platform::ConnectionPointContainerImpl,
                   public IZEBMemoryAccessFilter,
                   public CFlashModOwner {
 public:
  BEGIN_COM_MAP(CoFlashMod)
    COM_INTERFACE_ENTRY(DIZEBFlashMod)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBFlashMod)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CoFlashMod();
  ~CoFlashMod() override;

  // ---- operations for the server ----
  // Creates the device's module class and initialises it (the owner is this object). E_FAIL when
  // the class is not available or the module's Init fails (the module is then deleted).
  HRESULT Init(const CFlashModInitParams& params);
  // The same with a module the caller made (the object owns it from here on, also on failure).
  HRESULT InitModule(CFlashMod* module, const CFlashModInitParams& params);
  // The module's Exit and deletion; forgets the server and the diagnostic helper.
  BOOL ReleaseModule();
  // Stores the settings in the module's key "FlashMod_<device>" below a workspace node (made when
  // missing); the module keeps that key as its settings key.
  BOOL StoreModuleSettings(CZEBStorageWrapper& storage);
  BOOL LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken);
  BOOL HasLoadedData(BOOL fillOnly);
  BOOL IsAddressInModule(ULONG address);
  BOOL FindSectorRange(ULONG address, ULONG* first, ULONG* last);
  // Raw image data from the address on, stepping over locked sectors when asked; bytes taken.
  ULONG LoadDataFrom(ULONG address, ULONG length, const BYTE* data, BOOL skipLocked, ULONG* next);
  CoFlashSector* FindSector(ULONG address, LONG* index);
  CoFlashSector* GetSector(ULONG index);
  // Enters the lock; with check, only when the module is ready ("Not ready for command" and no
  // lock held otherwise).
  BOOL Lock(BOOL checkReady);
  void Unlock();
  // The job bracket: the lock with the readiness check, the module's target access ("Target
  // interface not ready" when refused) and the busy state; EndJob undoes them.
  BOOL BeginJob(BOOL attach);
  void EndJob(BOOL attach);
  BOOL AttachTarget(IUnknown* targetInterface);
  BOOL ReleaseTarget();
  HRESULT ReportError(UINT id, HRESULT code, DWORD helpContext = 0);
  // Switches a module that did not become ready off for this run only: its stored Enabled
  // setting keeps its value.
  void DisableForRun();
  void FireActionText(const char* text);
  void FireInfoText(const char* text);
  CFlashMod* Module() const { return m_module.get(); }
  IZEBMemoryAccessFilter* Filter() { return this; }
  const std::string& DeviceName() const { return m_name; }
  BOOL IsReady() const { return m_module && m_module->GetState() == FlashModReady; }
  BOOL IsEnabled() const { return m_module && m_module->IsEnabled(); }
  void CancelJob() {
    if (m_module) m_module->Cancel();
  }

  // ---- CFlashModOwner ----
  void OnActionText(const char* text) override { FireActionText(text); }
  void OnInfoText(const char* text) override { FireInfoText(text); }
  void OnProgress(LONG percent) override;

  // ---- DIZEBFlashMod ----
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Description(BSTR* text) override;
  HRESULT get_Enabled(LONG* enabled) override;
  HRESULT put_Enabled(LONG enabled) override;
  HRESULT get_ConfigParam(BSTR name, VARIANT* value) override;
  HRESULT put_ConfigParam(BSTR name, VARIANT value) override;
  HRESULT get_InternalValue(BSTR name, VARIANT* value) override;
  HRESULT GetNumOfRemapRanges(LONG* count) override;
  HRESULT GetRemapRangeStart(LONG index, VARIANT* value) override;
  HRESULT GetRemapRangeSize(LONG index, VARIANT* value) override;
  HRESULT GetRemapRangeOffset(LONG index, VARIANT* value) override;
  HRESULT ClearRemapRangeTable() override;
  HRESULT AddRemapRange(VARIANT start, VARIANT size, VARIANT offset) override;
  HRESULT get_IsReady(LONG* ready) override;
  HRESULT Unimplemented1(LONG) override { return E_NOTIMPL; }
  HRESULT get_NumOfSectors(LONG* count) override;
  HRESULT get_Sector(LONG index, IDispatch** sector) override;
  HRESULT get_Unimplemented2(LONG* value) override;
  HRESULT get_Unimplemented3(LONG argument, LONG* value) override;
  HRESULT get_NumOfSections(LONG* count) override;
  HRESULT get_Section(LONG index, IDispatch** section) override;
  HRESULT ClearLoadedData(LONG flag) override;
  HRESULT get_ChipProtectionActive(LONG* active) override;
  HRESULT get_CanEraseChip(LONG* can) override;
  HRESULT get_CanEraseSector(LONG* can) override;
  HRESULT get_ReservedCapability(LONG* can) override;
  HRESULT get_CanProgram(LONG* can) override;
  HRESULT get_CanRead(LONG* can) override;
  HRESULT get_CanVerify(LONG* can) override;
  HRESULT get_CanCalcCheckSum(LONG* can) override;
  HRESULT get_CanEmptyTest(LONG* can) override;
  HRESULT get_CanProtectChip(LONG* can) override;
  HRESULT get_CanProtectSector(LONG* can) override;
  HRESULT get_FamilyCapability1(LONG* can) override;
  HRESULT get_FamilyCapability2(LONG* can) override;
  HRESULT get_FamilyCapability3(LONG* can) override;
  HRESULT get_FamilyCapability4(LONG* can) override;
  HRESULT EraseChip() override;
  HRESULT EraseSector(LONG index) override;
  HRESULT EraseSelectedSectors() override;
  HRESULT Unimplemented4(LONG) override { return E_NOTIMPL; }
  HRESULT Unimplemented5() override { return E_NOTIMPL; }
  HRESULT ProgramSections() override;
  HRESULT VerifySections(BSTR logFile, LONG* differences) override;
  HRESULT CalcSectionsCheckSum(LONG onTarget, LONG startValue, LONG* checksum) override;
  HRESULT CalcCheckSum(LONG startValue, LONG* checksum) override;
  HRESULT Unimplemented6() override { return E_NOTIMPL; }
  HRESULT Unimplemented7() override { return E_NOTIMPL; }
  HRESULT Unimplemented8(LONG) override { return E_NOTIMPL; }
  HRESULT Unimplemented9() override { return E_NOTIMPL; }
  HRESULT EmptyTestChip(LONG* empty) override;
  HRESULT EmptyTestSector(LONG index, LONG* empty) override;
  HRESULT EmptyTestSelectedSectors(LONG* empty) override;
  HRESULT ProtectChip() override;
  HRESULT ProtectSector(LONG index) override;
  HRESULT ProtectSelectedSectors() override;
  HRESULT InstallProtection(LONG globalProtection, LONG areas) override;
  HRESULT RemoveProtection() override;
  HRESULT DisableProtection() override;
  HRESULT get_ProtectionInstalled(LONG* installed) override;
  HRESULT get_ReadProtectionInstalled(LONG* installed) override;
  HRESULT get_ReadProtectionDisabled(LONG* disabled) override;
  HRESULT get_IsBusy(LONG* busy) override;
  HRESULT Cancel() override;
  HRESULT ShowSetup(LONG parent, LONG* changed) override { return ShowSetupEx(parent, 0, changed); }
  HRESULT Unimplemented10(LONG) override { return E_NOTIMPL; }
  HRESULT ShowInfo(LONG parent) override;
  HRESULT ShowSWProtection(LONG parent, LONG* changed) override;
  HRESULT get_ConfigParam2(BSTR name, VARIANT* value) override { return get_ConfigParam(name, value); }
  HRESULT put_ConfigParam2(BSTR name, VARIANT value) override { return put_ConfigParam(name, value); }
  HRESULT get_InternalValue2(BSTR name, VARIANT* value) override { return get_InternalValue(name, value); }
  HRESULT get_Sector2(LONG index, IDispatch** sector) override { return get_Sector(index, sector); }
  HRESULT get_Unimplemented3_2(LONG argument, LONG* value) override { return get_Unimplemented3(argument, value); }
  HRESULT get_Section2(LONG index, IDispatch** section) override { return get_Section(index, section); }
  HRESULT FamilyCommand(LONG argument) override;
  HRESULT ShowSetupEx(LONG parent, LONG start, LONG* changed) override;
  HRESULT GetSectorRangeStart(VARIANT address, VARIANT* start) override { return SectorRange(address, start, true); }
  HRESULT GetSectorRangeEnd(VARIANT address, VARIANT* end) override { return SectorRange(address, end, false); }
  HRESULT put_Unimplemented11(IUnknown* object) override;
  HRESULT Unimplemented12() override { return S_OK; }

  // ---- IZEBMemoryAccessFilter (no lock: called while a job may hold it) ----
  HRESULT WriteMem(ULONG width, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG width, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG width, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG width, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG width, ULONG address, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG width, ULONG address, ULONG count, BYTE* data, IZEBFlagArray* flags) override;

  // The milliseconds of the last job (at its start: the tick count).
  ULONG LastCmdTime() const { return m_lastCmdTime; }

 private:
  // A job member: trace, the bracket, the capability condition ("Korvan command not supported"),
  // the job; a bracket that fails answers E_FAIL with its report.
  template <class C, class J>
  HRESULT RunJob(const std::string& trace, BOOL attach, C&& capable, J&& job);
  // A flag of the module under the readiness condition: S_OK for yes, S_FALSE for no.
  template <class F>
  HRESULT ReadyFlag(LONG* out, F&& query);
  template <class F>
  HRESULT Flag(LONG* out, F&& query);
  // A plain lock around op; E_UNEXPECTED on an exception.
  template <class F>
  HRESULT Plain(F&& op);
  HRESULT RemapValue(LONG index, VARIANT* value, const char* trace, int which);
  HRESULT SectorRange(VARIANT address, VARIANT* out, bool start);
  HRESULT EmptyTest(const std::string& trace, LONG* empty, BOOL (CoFlashMod::*capable)(), HRESULT (CFlashMod::*job)());
  HRESULT LastOrFail(HRESULT code);
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  BOOL CanEmptyTestChip();
  BOOL CanEmptyTestSelected();
  BOOL CanChecksum16();

  std::unique_ptr<CFlashMod> m_module;
  CFlashModServer* m_server = nullptr;
  CZEBDiagHelper* m_diag = nullptr;
  std::recursive_mutex m_lock;
  ULONG m_lastCmdTime = 0;
  std::string m_name;
  BOOL m_disabledForRun = FALSE;
  platform::DispEventSource m_events{this, DIID__DZEBFlashModEvents};
};
