// CoZircel2PravCfg ("KRV.Zircel2PravCfg.4.5"): the level-1 trigger configuration object of a
// second-generation core, a locked COM shell over its setup model (CPravEx2, PravModel2.h). The
// core binds it to its services (Init), loads or defaults the setup, has it make the download
// set and place breakpoints and the TTF trigger before every start, fetches the 25-word register
// image and releases it at exit (ReleaseTarget). Hosts and scripts reach the setup by value name
// ("TR0EVT.Susp" .. "SBSRC.Reserved", 104 names) through DIZEBPravCfg.
//
// Every member that locks holds the object's one critical section for its whole run and answers
// E_UNEXPECTED for an exception. Null out pointers answer E_POINTER, null buffers and names
// E_INVALIDARG, before the lock. The register values of IRegister and IRegister2 (names stored
// as given, checked when the image is built) and ClearRegisterValues take the lock too, so they
// are safe against a concurrent image build. ShowDialog runs the trigger setup sheet
// (PravDlg2.h) modally under the lock: S_OK with 1 when it was closed with OK, S_FALSE with 0
// otherwise.
//
// CoZircel16PravCfg (targintf/zircel) derives from it for core 1.6.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/profile/StgProfile.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBPravCfg.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/Com.h"
#include "platform/com/Module.h"
#include "targintf/zircel2/PravModel2.h"

KRV_DEFINE_GUID(CLSID_CoZircel2PravCfg, "bdbea046-6165-4d71-ae25-865bce0b5482");
KRV_DEFINE_GUID(LIBID_ZircelPravCfgLib, "7b4c8caf-58eb-4a33-9256-bd52917cb2f7");

// A value of the setup by name: the record it lives in and the field.
struct PravValueName {
  enum Record { kUnit, kExEvt, kSwEvt, kCrEvt, kSbSrc };
  enum Field {
    kSusp,
    kBbm,
    kBod,
    kAction,
    kReserved,
    kAddr,
    kCode,
    kRead,
    kWrite,
    kRange,
    kLine,
    kEnable,
    kPriority,
    kTos
  };
  std::string name;
  Record record;
  int unit;
  Field field;
};

class CoZircel2PravCfg : public platform::ObjectRoot,
                         public platform::DispatchImpl<DIZEBPravCfg>,
                         public IZEBPravCfg,
                         public IZircelPravCfg,
                         public IRegister,
                         public IRegister2,
                         public ZEBLogSourceImpl<CoZircel2PravCfg> {
 public:
  BEGIN_COM_MAP(CoZircel2PravCfg)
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

  CoZircel2PravCfg();
  virtual ~CoZircel2PravCfg();

  CZEBDiagHelper& Diag() { return m_diag; }
  // The model, for the core's tests and the sheet (hold the object lock while using it).
  CPravEx2& Model() { return *m_pModel; }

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

  // IZircelPravCfg (the setup's operations under the slot names the core's wrapper uses)
  HRESULT Init(BSTR name, IUnknown* target, IUnknown* debugServerSite, DIZEBStorage* storage) override;
  HRESULT ReleaseTarget() override;
  HRESULT SetRegsBaseAddr(ULONG address) override;                // the register base
  HRESULT PrepareTriggerSetup(ULONG* prepared) override;          // PrepareDownload
  HRESULT IsTriggerImagePending(ULONG* built) override;           // BuildRegisterImage
  HRESULT GetTriggerImage(ULONG*) override { return E_NOTIMPL; }  // CopyRegisterImage
  HRESULT GetCfgState(ULONG* source) override;                    // GetEventSource
  HRESULT GetNumCodeTriggers(ULONG* count) override;              // the unused units
  HRESULT SetTraceTriggerAddr(ULONG unit, ULONG kind, ULONG enable, ULONG address, ULONG* done) override;
  HRESULT GetFreeTriggerCount(ULONG* count) override;
  HRESULT ClearRegisterValues() override;
  HRESULT CanSetBreakpoint(ULONG* can) override;  // software breakpoints through SWEVT
  HRESULT GetCfgFlag15(ULONG* flag) override;     // the model flag: 1
  HRESULT CfgOp16(ULONG_PTR value) override;      // SetModelFlag
  HRESULT SetReserveMode(ULONG mask) override;
  HRESULT GetReservedTriggerMask(ULONG* mask) override;
  HRESULT SetReserveModeByName(BSTR key) override;
  HRESULT SetEventMask(ULONG mask) override;  // the protection register sets: none here
  HRESULT GetEventMask(ULONG* mask) override;
  HRESULT SetActiveEventMask(ULONG mask) override;
  HRESULT GetActiveEventMask(ULONG* mask) override;
  HRESULT GetCfgFlag24(ULONG* has) override;        // HasRegisterImage
  HRESULT GetTriggerImage2(ULONG* image) override;  // GetRegisterImage: 25 words
  HRESULT SetCoreName(BSTR name) override;          // SetName

  // IRegister, IRegister2: values that win over the setup in the image.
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

  const std::string& GetCfgName() const { return m_strName; }
  // The value names of the second generation, in index order.
  static const std::vector<PravValueName>& ValueNames2();

 protected:
  // The core 1.6 object's model, storage node and value names.
  CoZircel2PravCfg(std::unique_ptr<CPravEx2> model, const char* storageNode,
                   const std::vector<PravValueName>& valueNames);

  // Runs body under the object lock; an exception answers E_UNEXPECTED.
  template <class F>
  HRESULT Locked(F&& body) {
    try {
      auto lock = LockObject();
      return body();
    } catch (...) {
      return E_UNEXPECTED;
    }
  }
  // The index of a value name (case-blind); the table's size when it is not there.
  size_t FindValue(BSTR name) const;

  CZEBDiagHelper m_diag{nullptr};
  std::unique_ptr<CPravEx2> m_pModel;
  IUnknown* m_pTarget = nullptr;
  IUnknown* m_pDebugServerSite = nullptr;
  Profile::CStgProfile m_profile;
  std::string m_strName;
  IZEBTargIntf* m_pTargIntf = nullptr;
  bool m_bTargetFeature = false;

 private:
  // Undoes Init: services, log sink, target interface, target, site, profile.
  void ReleaseAll();

  const char* m_pszStorageNode;
  const std::vector<PravValueName>& m_valueNames;
};

// The creator for the module's class table.
HRESULT CreateZircel2PravCfg(IUnknown* outer, REFIID iid, void** object);
// zirctarg2.so's class table row: "KRV.Zircel2PravCfg.4.5" (the registry keys of the ProgID and
// of the class; the version-independent "KRV.Zircel2PravCfg" gets no key), "Both".
platform::ClassEntry Zircel2PravCfgClassEntry();
