// The trigger configuration objects of the on-chip debug block ("KRV.ZircelPravCfg.4.5",
// "KRV.Zircel16PravCfg.4.5", "KRV.Zircel2PravCfg.4.5"): the dispatch interface DIZEBPravCfg, the
// common configuration interface IZEBPravCfg and the family interface IZircelPravCfg. Callers
// bind to the slot order below; slots without a fixed meaning are pass-throughs of the stated
// shape that the objects may answer with E_NOTIMPL.
//
// Trigger register images: 28 words from the first-generation object (IZircelPravCfg slot 8),
// 25 words from the second-generation one (slot 25; callers pass 26 words).
#pragma once

#include "interfaces/ZEBStorage.h"
#include "platform/com/Com.h"
#include "platform/core/WindowTypes.h"

struct DIZEBPravCfg : IDispatch {
  // 7: the setup's defaults (the dispatch form logs it; IZEBPravCfg::SetDefaults does not).
  virtual HRESULT DispSetDefaults() = 0;
  // 8, 9: the setup from or into an .evt file (a VT_BSTR path).
  virtual HRESULT LoadFromFile(VARIANT path) = 0;
  virtual HRESULT SaveToFile(VARIANT path) = 0;
  virtual HRESULT DispatchOp10(VARIANT object) = 0;  // 10
  // 11: the dispatch interface of a new copy of the object.
  virtual HRESULT Clone(IDispatch** copy) = 0;
  virtual HRESULT DispatchGetText(BSTR* text) = 0;                       // 12
  virtual HRESULT DispatchQuery13(BSTR name, VARIANT_BOOL* answer) = 0;  // 13
  virtual HRESULT DispatchQuery14(VARIANT_BOOL* answer) = 0;             // 14
  // 15: VARIANT_TRUE when the configuration was written to the target-side object.
  virtual HRESULT Apply(VARIANT_BOOL* applied) = 0;
  // 16 to 21: the setup's values by name ("TR0EVT.Susp", ...; names compare case-blind).
  virtual HRESULT GetValue(BSTR name, VARIANT* value) = 0;
  virtual HRESULT SetValue(BSTR name, VARIANT value) = 0;
  virtual HRESULT DispatchOp18(VARIANT value) = 0;
  virtual HRESULT GetValueCount(LONG* count) = 0;
  virtual HRESULT GetValueName(LONG index, BSTR* name) = 0;
  virtual HRESULT DispatchOp21(VARIANT first, VARIANT second) = 0;
};
KRV_INTERFACE_IID(DIZEBPravCfg, "7E91B8A3-C3F7-4F42-8B98-A77BA7FE5ACE")
KRV_DISPATCH_TABLE(DIZEBPravCfg);

struct IZEBPravCfg : IUnknown {
  virtual HRESULT SetDefaults() = 0;                // 3
  virtual HRESULT Load(DIZEBStorage* storage) = 0;  // 4
  virtual HRESULT Save(DIZEBStorage* storage) = 0;  // 5
  // 6: confirmed non-zero when the dialog closed with OK.
  virtual HRESULT ShowDialog(HWND parent, ULONG* confirmed) = 0;
  virtual HRESULT SetCodeBreakpoint(ULONG address, ULONG* handle) = 0;  // 7
  virtual HRESULT PravCfgOp8(ULONG value) = 0;
  virtual HRESULT PravCfgOp9(ULONG value) = 0;
  // 10: address, second address or range, access word.
  virtual HRESULT SetDataBreakpoint(ULONG address, ULONG address2, ULONG access, ULONG* handle) = 0;
  virtual HRESULT PravCfgOp11(ULONG value) = 0;
  virtual HRESULT PravCfgOp12(ULONG value) = 0;
  // 13: handle 0 when nothing was configured.
  virtual HRESULT SetTtfTrigger(ULONG address, ULONG eventMask, ULONG* handle) = 0;
  virtual HRESULT PravCfgOp14(ULONG value) = 0;
};
KRV_INTERFACE_IID(IZEBPravCfg, "0B89EE4B-6182-4289-9B0E-19ABB26BCA7B")

struct IZircelPravCfg : IUnknown {
  // 3: setup name, service provider, owner (or null), workspace storage.
  virtual HRESULT Init(BSTR name, IUnknown* serviceProvider, IUnknown* owner, DIZEBStorage* storage) = 0;
  virtual HRESULT ReleaseTarget() = 0;                        // 4
  virtual HRESULT SetRegsBaseAddr(ULONG address) = 0;         // 5
  virtual HRESULT PrepareTriggerSetup(ULONG* prepared) = 0;   // 6
  virtual HRESULT IsTriggerImagePending(ULONG* pending) = 0;  // 7
  virtual HRESULT GetTriggerImage(ULONG* image) = 0;          // 8: 28 words
  virtual HRESULT GetCfgState(ULONG* state) = 0;              // 9
  virtual HRESULT GetNumCodeTriggers(ULONG* count) = 0;       // 10
  // 11: unit 0 or 1, index 0 or 1; done non-zero on success.
  virtual HRESULT SetTraceTriggerAddr(ULONG unit, ULONG index, ULONG enable, ULONG address, ULONG* done) = 0;
  virtual HRESULT GetFreeTriggerCount(ULONG* count) = 0;  // 12
  // 13: drops the values set through IRegister and IRegister2.
  virtual HRESULT ClearRegisterValues() = 0;
  virtual HRESULT CanSetBreakpoint(ULONG* can) = 0;  // 14
  virtual HRESULT GetCfgFlag15(ULONG* flag) = 0;
  // 16: the core 1.6 object takes the address of a 100-byte buffer for its 25-word image.
  virtual HRESULT CfgOp16(ULONG_PTR value) = 0;
  virtual HRESULT SetReserveMode(ULONG mode) = 0;           // 17
  virtual HRESULT GetReservedTriggerMask(ULONG* mask) = 0;  // 18: bit n for trigger unit n
  virtual HRESULT SetReserveModeByName(BSTR name) = 0;      // 19
  virtual HRESULT SetEventMask(ULONG mask) = 0;             // 20
  virtual HRESULT GetEventMask(ULONG* mask) = 0;            // 21
  virtual HRESULT SetActiveEventMask(ULONG mask) = 0;       // 22
  virtual HRESULT GetActiveEventMask(ULONG* mask) = 0;      // 23
  virtual HRESULT GetCfgFlag24(ULONG* flag) = 0;
  virtual HRESULT GetTriggerImage2(ULONG* image) = 0;  // 25: 25 words
  virtual HRESULT SetCoreName(BSTR name) = 0;          // 26
};
KRV_INTERFACE_IID(IZircelPravCfg, "BF792255-EB71-40AB-9FA0-59C318B94F60")

// The 16-bit family's PRAV configuration ("KRV.OstrelV2PravCfg.4.5"): the target interface hands
// it its references, takes its register image before every run and keeps the extra register pair
// with it.
struct IOstrelV2PravCfg : IUnknown {
  // 3: name (not used), the target interface, the symbol context, storage (not used).
  virtual HRESULT Init(BSTR name, IUnknown* target, IUnknown* symbols, IUnknown* storage) = 0;
  virtual HRESULT ReleaseTarget() = 0;  // 4
  // 5: 16 words, the last 0xFFFF; S_FALSE (image untouched) when a symbol does not resolve.
  virtual HRESULT GetRegisterSet(WORD* image) = 0;
  virtual HRESULT SetRegisterPair(ULONG first, ULONG second) = 0;  // 6
  // 7: S_FALSE (outs untouched) while no pair was set.
  virtual HRESULT GetRegisterPair(ULONG* first, ULONG* second) = 0;
};
KRV_INTERFACE_IID(IOstrelV2PravCfg, "81D02C63-3455-498D-827E-5837E0468352")
