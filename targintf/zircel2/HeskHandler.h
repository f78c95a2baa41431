// The trigger switch handler: the debug system of a second-generation master core for the
// on-chip trigger switch (HESK block), which connects seven trigger lines (1 to 7) with the
// cores' break inputs, the debug pins and two line counters. It programs the block from its
// configuration object (WriteConfigToTarget), clears what that programs (ResetConfigOnTarget),
// reads the line status and counters into its status object (ReadStatus) and runs three named
// functions: "PulseTriggerLine" (line 1 to 7), "StopLineCounter" and "ClearLineCounter" (counter
// 0 or 1, -1 for all).
//
// Only CMyDebugSystemWrapper::Create makes one (DebugSystemWrapper.h); it is not registered.
// Every block access is a 32-bit access (mode 3) of the core's IZEBTargIntf: masked WriteMem
// calls (registers whose items are all unconfigured are not touched) and one ReadMemMulti of
// four words for the status. Every member holds the object lock for its whole run; the
// members that reach the block also open a command sequence on the target interface inside
// it (lock first, then the sequence), so a configuration or a pulse is never interleaved with
// another command sequence. After Exit, GetSetup, GetInfo, ReadStatus and the configuration
// members answer S_FALSE; ExecuteFunction answers S_OK for a known name whatever its option
// and its writes did (a bad option is logged). The connection point for _DZEBDebugSystemEvents
// takes advice but fires nothing.
#pragma once

#include <atomic>

#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "interfaces/ZEBDebugSystem.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "platform/com/Com.h"
#include "targintf/zircel2/HeskObjects.h"

// The core's side of a debug system object: the core's ITargIntfDebugSystemHandling, held from
// Init to Exit.
class CDebugSystemBase {
 public:
  CDebugSystemBase() = default;
  CDebugSystemBase(const CDebugSystemBase&) = delete;
  CDebugSystemBase& operator=(const CDebugSystemBase&) = delete;
  virtual ~CDebugSystemBase();

  // FALSE when core offers no ITargIntfDebugSystemHandling.
  virtual BOOL Init(IUnknown* core);
  virtual void Exit();

 protected:
  ITargIntfDebugSystemHandling* m_pDebugSystemHandling = nullptr;
};

class CoHeskHandler : public platform::ObjectRoot,
                      public CDebugSystemBase,
                      public platform::DispatchImpl<DIZEBDebugSystem>,
                      public IZEBDebugSystem,
                      public ZEBLogSourceImpl<CoHeskHandler>,
                      public platform::ConnectionPointContainerImpl {
 public:
  DECLARE_NOT_AGGREGATABLE(CoHeskHandler)
  BEGIN_COM_MAP(CoHeskHandler)
    COM_INTERFACE_ENTRY(DIZEBDebugSystem)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBDebugSystem)
    COM_INTERFACE_ENTRY(IZEBDebugSystem)
    COM_INTERFACE_ENTRY(IZEBLogSource)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // The block's registers.
  static constexpr ULONG kTIPR = 0xF0000410, kTOPR = 0xF0000414;
  static constexpr ULONG kTRC0 = 0xF0000420;  // TRC1, TRC2 follow in steps of 4
  static constexpr ULONG kTLCC0 = 0xF0000440, kTLCC1 = 0xF0000444;
  static constexpr ULONG kTLCV0 = 0xF0000450, kTLCV1 = 0xF0000454;
  static constexpr ULONG kTLS = 0xF0000470, kTCTL = 0xF0000474;
  static constexpr ULONG kPulse = 0xF0000490;  // 4 bits per line, line n at bits 4n to 4n+3
  static constexpr ULONG kAccessMode = 3;

  CoHeskHandler();
  ~CoHeskHandler() override;

  // Takes the core's ITargIntfDebugSystemHandling, names the log source "HeskHandler", creates
  // the configuration and status objects and attaches to the core's IZEBTargIntf (no events).
  // FALSE when a step fails; the caller then runs Exit.
  BOOL Init(IUnknown* core) override;
  // Lets go of the target interface, empties and releases both objects, the log and error-info
  // sinks and the core. Errors are ignored.
  void Exit() override;

  CZEBDiagHelper& Diag() { return m_diag; }

  // DIZEBDebugSystem
  HRESULT GetName(BSTR* name) override;
  HRESULT GetSetup(IDispatch** setup) override;
  HRESULT GetInfo(IDispatch** info) override;
  HRESULT ReadStatus(VARIANT_BOOL* done) override;
  HRESULT IsStatusRead(VARIANT_BOOL* read) override;
  HRESULT WriteConfigToTarget(VARIANT_BOOL* done) override;
  HRESULT IsConfigWritten(VARIANT_BOOL* written) override;
  HRESULT ResetConfigOnTarget(VARIANT_BOOL* done) override;
  HRESULT GetFunctionCount(LONG* count) override;
  HRESULT GetFunctionName(LONG index, BSTR* name) override;
  HRESULT ExecuteFunction(BSTR name, VARIANT option, VARIANT* result) override;

  // IZEBDebugSystem
  HRESULT Synchronize() override;

 private:
  // The core's target interface; its events are not advised and change nothing.
  class CMyTargIntfWrapper : public CZEBComponentWrapper<CMyTargIntfWrapper, IZEBTargIntf> {
   public:
    // Raise the framework exception for a failure; TRUE only for S_OK.
    BOOL WriteMem(ULONG mode, ULONG address, ULONG data, ULONG mask);
    BOOL ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags);
  };

  // Runs body under the object lock; with a bracket, inside a command sequence too.
  // Exceptions that get out of body answer E_UNEXPECTED.
  template <class F>
  HRESULT Locked(bool bracket, F&& body);
  void OpenCmdSequence();
  void CloseCmdSequence();
  // The shared routine of WriteConfigToTarget and ResetConfigOnTarget (under the bracket).
  HRESULT ProgramConfig(bool reset, VARIANT_BOOL* done);
  // One masked write: FALSE for a write that answered other than S_OK; stop is set for a write
  // that failed with an error.
  BOOL WriteRegister(ULONG address, ULONG data, ULONG mask, bool& stop);
  void PulseTriggerLine(DWORD line);
  void ControlLineCounter(LONG counter, bool stop);

  CZEBDiagHelper m_diag{nullptr};
  int m_nCmdSequence = 0;
  platform::ComPtr<CHeskSetupObject> m_pSetup;
  platform::ComPtr<CHeskInfoObject> m_pInfo;
  // Cleared by the members before they take the lock, so kept race-free.
  std::atomic<int> m_bStatusRead{0};
  std::atomic<int> m_bConfigWritten{0};
  CMyTargIntfWrapper m_targIntf;
  platform::DispEventSource m_events{this, DIID__DZEBDebugSystemEvents};
};
