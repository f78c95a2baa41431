// CoZircelPravCfg ("KRV.ZircelPravCfg.4.5"): the level-1 trigger configuration object of an
// older first-generation core, a locked COM shell over its setup model (CPravEx, PravModel1.h).
// The core binds it (Init), gives it the register base and the protection register sets the
// core offers (SetEventMask) and uses (SetActiveEventMask), loads or defaults the setup, has it
// make the download set and place breakpoints and the TTF trigger before every start, builds the
// 112-byte register block and copies it out through slot 8 (28 words).
//
// Every member that locks holds the object's one critical section for its whole run and answers
// E_UNEXPECTED for an exception; IRegister, IRegister2 and ClearRegisterValues lock too. `Load`
// of a storage without the "Prav" node reads the flat layout of older setups when the storage
// is a compound file (E_FAIL otherwise); `Save` writes "Prav" and removes the flat entries. There
// is no name: SetCoreName answers S_FALSE. ShowDialog runs the trigger setup sheet (PravDlg1.h)
// modally under the lock: S_OK with 1 when it was closed with OK, S_FALSE with 0 otherwise. 65
// value names, and the aliases SWEVT.EVTA, SWEVT.BBM, SWEVT.SUSP, EXEVT.EVTA, EXEVT.BBM, EXEVT.SUSP
// that are found but not listed.
#pragma once

#include <string>
#include <vector>

#include "framework/base/profile/StgProfile.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "interfaces/ZEBPravCfg.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/Com.h"
#include "platform/com/Module.h"
#include "targintf/zircel/PravModel1.h"
#include "targintf/zircel2/PravCfg2.h"

KRV_DEFINE_GUID(CLSID_CoZircelPravCfg, "689c84c3-855f-4a40-be6d-3762baf251cd");

class CoZircelPravCfg : public platform::ObjectRoot,
                        public platform::DispatchImpl<DIZEBPravCfg>,
                        public IZEBPravCfg,
                        public IZircelPravCfg,
                        public IRegister,
                        public IRegister2,
                        public ZEBLogSourceImpl<CoZircelPravCfg> {
 public:
  BEGIN_COM_MAP(CoZircelPravCfg)
  COM_INTERFACE_ENTRY(DIZEBPravCfg)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBPravCfg)
  COM_INTERFACE_ENTRY(IZEBPravCfg)
  COM_INTERFACE_ENTRY(IZircelPravCfg)
  COM_INTERFACE_ENTRY(IZEBLogSource)
  COM_INTERFACE_ENTRY(IRegister)
  COM_INTERFACE_ENTRY(IRegister2)
  COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  END_COM_MAP()

  static constexpr ULONG kTargetFeature = 282;
  static constexpr LONG kValueCount = 65;

  CoZircelPravCfg();
  ~CoZircelPravCfg();

  CZEBDiagHelper& Diag() { return m_diag; }
  // The model, for the core's tests and the sheet (hold the object lock while using it).
  CPravEx& Model() { return m_model; }

  // IZEBPravCfg
  HRESULT SetDefaults() override;
  HRESULT Load(DIZEBStorage* storage) override;
  HRESULT Save(DIZEBStorage* storage) override;
  HRESULT ShowDialog(HWND parent, ULONG* confirmed) override;
  HRESULT SetCodeBreakpoint(ULONG address, ULONG* handle) override;
  HRESULT PravCfgOp8(ULONG) override { return E_NOTIMPL; }
  HRESULT PravCfgOp9(ULONG) override { return E_NOTIMPL; }
  HRESULT SetDataBreakpoint(ULONG address, ULONG endAddress, ULONG kind, ULONG* handle) override;
  HRESULT PravCfgOp11(ULONG) override { return E_NOTIMPL; }
  HRESULT PravCfgOp12(ULONG) override { return E_NOTIMPL; }
  HRESULT SetTtfTrigger(ULONG address, ULONG eventMask, ULONG* handle) override;
  HRESULT PravCfgOp14(ULONG) override { return E_NOTIMPL; }

  // IZircelPravCfg
  HRESULT Init(BSTR name, IUnknown* target, IUnknown* debugServerSite, DIZEBStorage* storage) override;
  HRESULT ReleaseTarget() override;
  HRESULT SetRegsBaseAddr(ULONG address) override;        // SetRegisterBase
  HRESULT PrepareTriggerSetup(ULONG* prepared) override;  // PrepareDownload
  HRESULT IsTriggerImagePending(ULONG* built) override;   // BuildRegisterImage
  HRESULT GetTriggerImage(ULONG* image) override;         // CopyRegisterImage: 112 bytes
  HRESULT GetCfgState(ULONG* source) override;            // GetEventSource
  HRESULT GetNumCodeTriggers(ULONG* count) override;      // the unused code comparators
  HRESULT SetTraceTriggerAddr(ULONG event, ULONG comparator, ULONG enable, ULONG address, ULONG* done) override;
  HRESULT GetFreeTriggerCount(ULONG* count) override;
  HRESULT ClearRegisterValues() override;
  HRESULT CanSetBreakpoint(ULONG* can) override;  // software breakpoints through SWEVT
  HRESULT GetCfgFlag15(ULONG* flag) override;     // the model flag: 0
  HRESULT CfgOp16(ULONG_PTR) override { return E_NOTIMPL; }
  HRESULT SetReserveMode(ULONG mask) override;
  HRESULT GetReservedTriggerMask(ULONG* mask) override;
  HRESULT SetReserveModeByName(BSTR key) override;
  HRESULT SetEventMask(ULONG mask) override;  // the available protection register sets
  HRESULT GetEventMask(ULONG* mask) override;
  HRESULT SetActiveEventMask(ULONG mask) override;  // the used ones, within the available
  HRESULT GetActiveEventMask(ULONG* mask) override;
  HRESULT GetCfgFlag24(ULONG* has) override;  // HasRegisterImage: 0
  HRESULT GetTriggerImage2(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetCoreName(BSTR) override { return S_FALSE; }

  // IRegister, IRegister2: values that win over the setup in the block.
  HRESULT GetRegister(LPCOLESTR, BYTE*) override { return E_NOTIMPL; }
  HRESULT SetRegister(LPCOLESTR name, const BYTE* buffer) override;
  HRESULT GetRegister(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SetRegister(LPCOLESTR name, VARIANT value) override;

  // DIZEBPravCfg
  HRESULT DispSetDefaults() override;
  HRESULT LoadFromFile(VARIANT path) override;
  HRESULT SaveToFile(VARIANT path) override;
  HRESULT DispatchOp10(VARIANT) override { return E_NOTIMPL; }
  HRESULT Clone(IDispatch** copy) override;
  HRESULT DispatchGetText(BSTR*) override { return E_NOTIMPL; }
  HRESULT DispatchQuery13(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT DispatchQuery14(VARIANT_BOOL* set) override;  // IsTargetFeatureSet
  HRESULT Apply(VARIANT_BOOL* applied) override;
  HRESULT GetValue(BSTR name, VARIANT* value) override;
  HRESULT SetValue(BSTR name, VARIANT value) override;
  HRESULT DispatchOp18(VARIANT) override { return E_FAIL; }
  HRESULT GetValueCount(LONG* count) override;
  HRESULT GetValueName(LONG index, BSTR* name) override;
  HRESULT DispatchOp21(VARIANT, VARIANT) override { return E_FAIL; }

 private:
  template <class F>
  HRESULT Locked(F&& body) {
    try {
      auto lock = LockObject();
      return body();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  void ReleaseAll();

  CZEBDiagHelper m_diag{nullptr};
  CPravEx m_model;
  IUnknown* m_pTarget = nullptr;
  IUnknown* m_pDebugServerSite = nullptr;
  Profile::CStgProfile m_profile;
  IZEBTargIntf* m_pTargIntf = nullptr;
  bool m_bTargetFeature = false;
};

// The creator for zirctarg.so's class table.
HRESULT CreateZircelPravCfg(IUnknown* outer, REFIID iid, void** object);
// zirctarg.so's class table row: "KRV.ZircelPravCfg.4.5", "Both".
platform::ClassEntry ZircelPravCfgClassEntry();
