// CoOstrelV2PravCfg ("KRV.OstrelV2PravCfg.4.5"): the PRAV configuration object of an OstrelV2
// controller, a locked COM shell over CPravCfg. The 16-bit target interface keeps two of them, the
// master the user edits (IZEBPravCfg::ShowDialog runs the PRAV sheet) and a run copy cloned before
// every start, into which it programs hardware breakpoints and the TTF trigger and from which it
// takes the 16-word register image (IOstrelV2PravCfg::GetRegisterSet). Scripts reach the 25 named
// parameters through DIZEBPravCfg. COstrelV2PravCfgWrapper is the target interface's client.
//
//   COstrelV2PravCfgWrapper prav;
//   prav.Create();
//   prav.Init("Mcu.Core", targIntf, host, workspace);
//   WORD image[16];
//   if (prav.GetRegisterSet(image)) ...
//
// Every operation runs under the object's lock and answers E_UNEXPECTED for an exception. The
// symbol context (the host) resolves the configuration's symbolic values; a new target pattern
// invalidates them.
#pragma once

#include <string>

#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "framework/header/ZebPatternSink.h"
#include "interfaces/ZEBPravCfg.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/Com.h"
#include "platform/com/Module.h"
#include "targintf/ostrel/PravCfg.h"

KRV_DEFINE_GUID(CLSID_OstrelV2PravCfg, "EE3187B0-2DA5-48DD-9B8F-D9A409D0376E");
inline constexpr const char* kOstrelV2PravCfgProgId = "KRV.OstrelV2PravCfg.4.5";
inline constexpr const char* kOstrelV2PravCfgDescription = "KRV OstrelV2 PRAV Configuration";

class CoOstrelV2PravCfg;

// The symbol context's pattern events: a new pattern invalidates the resolved symbols.
class COstrelPravPatternSink : public CZebPatternSink {
 public:
  explicit COstrelPravPatternSink(CoOstrelV2PravCfg* owner) : m_pOwner(owner) {}

 protected:
  void OnPatternStart(UINT pattern) override;

 private:
  CoOstrelV2PravCfg* m_pOwner;
};

class CoOstrelV2PravCfg : public platform::ObjectRoot,
                          public platform::DispatchImpl<DIZEBPravCfg>,
                          public IZEBPravCfg,
                          public IOstrelV2PravCfg,
                          public ZEBLogSourceImpl<CoOstrelV2PravCfg> {
 public:
  BEGIN_COM_MAP(CoOstrelV2PravCfg)
  COM_INTERFACE_ENTRY(DIZEBPravCfg)
  COM_INTERFACE_ENTRY2(IDispatch, DIZEBPravCfg)
  COM_INTERFACE_ENTRY(IZEBPravCfg)
  COM_INTERFACE_ENTRY(IOstrelV2PravCfg)
  COM_INTERFACE_ENTRY(IZEBLogSource)
  COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
  END_COM_MAP()

  static constexpr LONG kParameterCount = 25;

  CoOstrelV2PravCfg();
  ~CoOstrelV2PravCfg();

  CZEBDiagHelper& Diag() { return m_diag; }
  // The configuration and the reserved flag, for the tests (hold the object lock while using them).
  CPravCfg& Config() { return m_cfg; }
  IUnknown* SymbolContext() const { return m_pSymbols.Get(); }
  void OnPatternChanged();

  // ---- IZEBPravCfg ----
  HRESULT SetDefaults() override;
  HRESULT Load(DIZEBStorage* storage) override;
  HRESULT Save(DIZEBStorage* storage) override;
  HRESULT ShowDialog(HWND parent, ULONG* changed) override;
  HRESULT SetCodeBreakpoint(ULONG address, ULONG* ignored) override;
  HRESULT PravCfgOp8(ULONG) override { return E_NOTIMPL; }
  HRESULT PravCfgOp9(ULONG) override { return E_NOTIMPL; }
  HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG access, ULONG* slot) override;
  HRESULT PravCfgOp11(ULONG) override { return E_NOTIMPL; }
  HRESULT PravCfgOp12(ULONG) override { return E_NOTIMPL; }
  HRESULT SetTtfTrigger(ULONG address, ULONG eventMask, ULONG* changed) override;
  HRESULT PravCfgOp14(ULONG) override { return E_NOTIMPL; }

  // ---- IOstrelV2PravCfg ----
  HRESULT Init(BSTR name, IUnknown* target, IUnknown* symbols, IUnknown* storage) override;
  HRESULT ReleaseTarget() override;
  HRESULT GetRegisterSet(WORD* image) override;
  HRESULT SetRegisterPair(ULONG first, ULONG second) override;
  HRESULT GetRegisterPair(ULONG* first, ULONG* second) override;

  // ---- DIZEBPravCfg ----
  HRESULT DispSetDefaults() override;
  HRESULT LoadFromFile(VARIANT path) override;
  HRESULT SaveToFile(VARIANT path) override;
  HRESULT DispatchOp10(VARIANT) override { return E_NOTIMPL; }
  HRESULT Clone(IDispatch** copy) override;
  HRESULT DispatchGetText(BSTR*) override { return E_NOTIMPL; }
  HRESULT DispatchQuery13(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT DispatchQuery14(VARIANT_BOOL* set) override;  // the reserved flag
  HRESULT Apply(VARIANT_BOOL* applied) override;
  HRESULT GetValue(BSTR name, VARIANT* value) override;  // GetParameter
  HRESULT SetValue(BSTR name, VARIANT value) override;   // SetParameter
  HRESULT DispatchOp18(VARIANT) override { return E_FAIL; }
  HRESULT GetValueCount(LONG* count) override;            // GetParameterCount
  HRESULT GetValueName(LONG index, BSTR* name) override;  // GetParameterName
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

  CZEBDiagHelper m_diag{nullptr};
  CPravCfg m_cfg;
  platform::ComPtr<IUnknown> m_pSymbols;
  platform::ComPtr<IZEBTargIntf> m_pTarget;
  BOOL m_bReserved = FALSE;
  COstrelPravPatternSink m_patternSink{this};
  ULONG m_registerPair[2] = {0, 0};
  BOOL m_bRegisterPairSet = FALSE;
  DWORD m_dwRegisterPairSize = 0;
};

// ostreltarg.so's class table row: "KRV.OstrelV2PravCfg.4.5", "Both", aggregatable.
platform::ClassEntry OstrelV2PravCfgClassEntry();

// The PRAV sheet (OstrelPravDlg.cpp): runs it modally on a copy of the configuration with the
// symbol context; on OK the copy comes back into cfg and the answer is TRUE.
BOOL RunOstrelPravSheet(CPravCfg& cfg, IUnknown* symbols, HWND parent);

// The 16-bit target interface's client of a PRAV configuration object. It holds DIZEBPravCfg and
// queries IZEBPravCfg and IOstrelV2PravCfg on first use. Every forwarder throws CZEBException with
// the failing HRESULT, or E_UNEXPECTED while it holds nothing; boolean forwarders answer TRUE for
// S_OK (Apply: for VARIANT_TRUE).
class COstrelV2PravCfgWrapper {
 public:
  COstrelV2PravCfgWrapper() = default;
  COstrelV2PravCfgWrapper(const COstrelV2PravCfgWrapper&) = delete;
  COstrelV2PravCfgWrapper& operator=(const COstrelV2PravCfgWrapper&) = delete;
  ~COstrelV2PravCfgWrapper() { Release(); }

  // A new object by ProgID, in process, without an outer object.
  BOOL Create(const char* progId = kOstrelV2PravCfgProgId);
  BOOL Attach(IUnknown* object);
  void Release();
  BOOL IsValid() const { return m_pDispatch != nullptr; }
  DIZEBPravCfg* GetDispatch() const { return m_pDispatch.Get(); }

  // ---- IZEBPravCfg ----
  void SetDefaults();
  void Load(DIZEBStorage* storage);
  void Save(DIZEBStorage* storage);
  BOOL ShowDialog(HWND parent, BOOL* changed);
  BOOL SetCodeBreakpoint(DWORD address);
  // The slot, or throws.
  DWORD SetDataBreakpoint(DWORD start, DWORD end, DWORD access);
  BOOL SetTtfTrigger(DWORD address, DWORD eventMask, BOOL* changed);

  // ---- IOstrelV2PravCfg ----
  void Init(const char* name, IUnknown* target, IUnknown* symbols, IUnknown* storage);
  void ReleaseTarget();
  BOOL GetRegisterSet(WORD* image);
  void SetRegisterPair(DWORD first, DWORD second);
  BOOL GetRegisterPair(DWORD* first, DWORD* second);

  // ---- DIZEBPravCfg ----
  BOOL LoadFromFile(const char* path);
  BOOL SaveToFile(const char* path);
  // The clone's dispatch interface (one reference, the caller's), or throws.
  IDispatch* Clone();
  BOOL Apply();

  // ---- IZEBLogSource ----
  void SetLogSink(IZEBLogSink* sink);
  void SetLogLevel(LONG level);

 private:
  IZEBPravCfg* Cfg();
  IOstrelV2PravCfg* Family();
  DIZEBPravCfg* Dispatch();

  platform::ComPtr<DIZEBPravCfg> m_pDispatch;
  platform::ComPtr<IZEBPravCfg> m_pCfg;
  platform::ComPtr<IOstrelV2PravCfg> m_pFamily;
};
