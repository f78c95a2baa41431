// CZircelPravCfgWrapper: the target interfaces' client of a trigger configuration object of the
// on-chip debug block. It owns the object's dispatch interface and acquires the configuration,
// family and log source interfaces on first use. Every member but Create, Attach and Destroy
// raises CZEBException: E_UNEXPECTED when the interface it needs is missing, else the failing
// HRESULT. Success codes come back unchanged where a member answers "the success code".
//
//   CZircelPravCfgWrapper prav;
//   if (prav.Create(FALSE, TRUE)) {               // second generation
//     prav.Init("Core.Prav", core, owner, workspace);
//     prav.SetRegsBaseAddr(base);
//   }
#pragma once

#include <string>

#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBPravCfg.h"

class CZircelPravCfgWrapper {
 public:
  CZircelPravCfgWrapper() = default;
  CZircelPravCfgWrapper(const CZircelPravCfgWrapper&) = delete;
  CZircelPravCfgWrapper& operator=(const CZircelPravCfgWrapper&) = delete;
  virtual ~CZircelPravCfgWrapper() { Destroy(); }

  // "KRV.Zircel2PravCfg.4.5" (second generation), "KRV.Zircel16PravCfg.4.5" (core 1.6) or
  // "KRV.ZircelPravCfg.4.5". FALSE without side effects for a ProgID that is not registered;
  // otherwise the previous object is dropped first and TRUE only when creation answered S_OK.
  BOOL Create(BOOL core16, BOOL secondGeneration);
  // FALSE for a null object; otherwise drops the previous one and asks object for DIZEBPravCfg.
  BOOL Attach(IUnknown* object);
  void Destroy();
  BOOL IsValid() const { return m_pDispatch != nullptr; }
  DIZEBPravCfg* GetDispatch() const { return m_pDispatch; }
  void QueryCfgInterfaces();
  void QueryLogSource();

  // ---- IZEBPravCfg ----
  HRESULT SetDefaults();
  HRESULT Load(DIZEBStorage* storage);
  void Save(DIZEBStorage* storage);
  DWORD ShowDialog(HWND parent);
  DWORD SetCodeBreakpoint(DWORD address);
  void PravCfgOp8(DWORD value);
  BOOL PravCfgOp9(DWORD value);
  DWORD SetDataBreakpoint(DWORD address, DWORD address2, DWORD access);
  void PravCfgOp11(DWORD value);
  BOOL PravCfgOp12(DWORD value);
  DWORD SetTtfTrigger(DWORD address, DWORD eventMask);
  void PravCfgOp14(DWORD value);

  // ---- IZircelPravCfg ----
  void Init(const char* name, IUnknown* serviceProvider, IUnknown* owner, DIZEBStorage* storage);
  HRESULT ReleaseTarget();
  HRESULT SetRegsBaseAddr(DWORD address);
  DWORD PrepareTriggerSetup();
  DWORD IsTriggerImagePending();
  void GetTriggerImage(DWORD* image);
  DWORD GetCfgState();
  DWORD GetNumCodeTriggers();
  DWORD SetTraceTriggerAddr(DWORD unit, DWORD index, DWORD enable, DWORD address);
  DWORD GetFreeTriggerCount();
  DWORD CanSetBreakpoint();
  DWORD GetCfgFlag15();
  // The 1.6 cores' image: value is the address of a 100-byte buffer.
  void CfgOp16(ULONG_PTR value);
  void SetReserveMode(DWORD mode);
  DWORD GetReservedTriggerMask();
  BOOL SetReserveModeByName(const char* name);
  HRESULT SetEventMask(DWORD mask);
  DWORD GetEventMask();
  HRESULT SetActiveEventMask(DWORD mask);
  DWORD GetActiveEventMask();
  DWORD GetCfgFlag24();
  void GetTriggerImage2(DWORD* image);
  void SetCoreName(const char* name);

  // ---- IZEBLogSource ----
  HRESULT SetLogSink(IZEBLogSink* sink);
  void SetLogLevel(LONG level);

  // ---- DIZEBPravCfg ----
  void DispatchOp10(IUnknown* object);
  void Clone(IDispatch** copy);
  std::string DispatchGetText();
  BOOL DispatchQuery13(const char* name);
  BOOL DispatchQuery14();
  BOOL Apply();

 private:
  IZEBPravCfg* Cfg();
  IZircelPravCfg* Family();
  IZEBLogSource* LogSource();
  DIZEBPravCfg* Dispatch();

  DIZEBPravCfg* m_pDispatch = nullptr;
  IZEBPravCfg* m_pCfg = nullptr;
  IZircelPravCfg* m_pFamily = nullptr;
  IZEBLogSource* m_pLogSource = nullptr;
};
