// The flash interface over a target interface component: what the flash programming server uses
// for every target but the 8-bit serial one. CKorvanTargIntfWrapper holds the target interface
// (IZEBTargIntf), its memory filter part (IZEBHandleMemoryFilter), its monitor extension part
// (IZEBHandleMonExt2, with a client object registered), the optional debug interface arbitration
// and a sink of the target interface's events; CStdFlashIntf forwards every flash interface
// operation to one member and reads the answer.
//
// Every forward raises the framework exception when no interface is held or the member answers a
// failure; the flash modules catch it.
#pragma once

#include "components/korvan/engine/FlashIntf.h"
#include "interfaces/ZEBDebugArbitration.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBMonExt.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"

// Who hears that the target was attached or released (the server).
class CTargetEventHandler {
 public:
  virtual ~CTargetEventHandler() = default;
  virtual void OnTargetAttached() = 0;
  virtual void OnTargetReleased() = 0;
};

class CKorvanTargIntfWrapper {
 public:
  CKorvanTargIntfWrapper();
  CKorvanTargIntfWrapper(const CKorvanTargIntfWrapper&) = delete;
  CKorvanTargIntfWrapper& operator=(const CKorvanTargIntfWrapper&) = delete;
  ~CKorvanTargIntfWrapper();

  // Releases what is held, then takes the object's IZEBTargIntf (the framework exception when it
  // has none). The parts are not taken: that is the attach hook's.
  void Attach(IUnknown* object);
  // Takes the filter and monitor extension parts (both required) and the arbitration interface,
  // and registers the client object with the monitor extension.
  void AttachHook();
  // Releases the arbitration interface, unregisters and releases the monitor extension part,
  // releases the filter part.
  void DetachHook();
  // Connects the component events and the target interface events, each once.
  void Advise();
  void Unadvise();
  // Unadvise, the detach hook, and the target interface released.
  void Release();
  // The parts straight from another target interface, replacing what is held; false when one of
  // the first two is missing.
  bool TakeParts(IUnknown* targetInterface);

  IZEBTargIntf* TargIntf() const { return m_targIntf; }
  // The target interface, the framework exception when none is held.
  IZEBTargIntf* Required() const;
  IZEBHandleMemoryFilter* Filter() const;
  IZEBHandleMonExt2* MonExt() const;
  IZEBDebugArbitration* Arbitration() const { return m_arbitration; }
  // The primary interface's members beyond the memory primitives.
  IZEBOstrelxTargIntf* Primary() const;
  void SetEventHandler(CTargetEventHandler* handler) { m_handler = handler; }
  CTargetEventHandler* EventHandler() const { return m_handler; }

  bool m_partialRead = false;  // the last memory read answered 0x00040402

 private:
  class CEventSink;
  class CComponentSink;
  class CMonExtClient;

  IZEBTargIntf* m_targIntf = nullptr;
  IZEBHandleMemoryFilter* m_filter = nullptr;
  IZEBHandleMonExt2* m_monExt = nullptr;
  bool m_clientRegistered = false;
  IZEBDebugArbitration* m_arbitration = nullptr;
  CTargetEventHandler* m_handler = nullptr;
  CEventSink* m_eventSink;
  CComponentSink* m_componentSink;
  CMonExtClient* m_client;
  DWORD m_eventCookie;
  DWORD m_componentCookie;
};

class CStdFlashIntf : public CFlashIntf {
 public:
  // The capability identifiers of the target's checksums and of monitor mode.
  static constexpr ULONG kCapChecksum16 = 291;
  static constexpr ULONG kCapChecksum32 = 316;
  static constexpr ULONG kCapMonitorMode = 296;
  // The answer of a memory read of which a part was refused.
  static constexpr HRESULT kPartialRead = 0x00040402;

  CStdFlashIntf() = default;

  BOOL Attach(CoKorvan* owner) override;
  BOOL Detach() override;
  // The server's handling of the target events (kept for the event sink).
  void SetEventHandler(CTargetEventHandler* handler) { m_wrapper.SetEventHandler(handler); }
  CKorvanTargIntfWrapper& Wrapper() { return m_wrapper; }

  BOOL UsesTargetInterface() override { return TRUE; }
  BOOL IsConnected() override;
  BOOL GetTargetState(BYTE* state) override;
  IUnknown* GetTargetInterface() override { return m_wrapper.TargIntf(); }
  HRESULT GetTargetInterfaceRef(IUnknown** targetInterface) override;
  void AttachTargetInterface(IUnknown* targetInterface) override;
  BOOL AttachCoreObject(IUnknown* core) override;
  void CreateTargetInterface(REFCLSID clsid, BOOL advise) override;
  void SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  void SetLogLevel(DWORD level, IZEBLogSink* sink) override;
  BOOL InitTarget(IUnknown* coreDescription, IUnknown* workspace = nullptr) override;
  void AttachTargetComponent(IUnknown* component, BOOL advise) override;
  void CleanupTarget() override;
  void ReleaseTarget() override { m_wrapper.Release(); }
  LONG Connect() override;
  void Disconnect() override;
  LONG GetConnectionState() override;
  BOOL CanConnect() override { return TRUE; }
  BOOL ShowTargetSetup(HWND parent) override;
  BOOL WriteValue(DWORD access, ULONG address, ULONG value, DWORD flags) override;
  BOOL ReadValue(DWORD access, ULONG address, ULONG* value) override;
  BOOL WriteMemory(DWORD access, ULONG address, ULONG length, const BYTE* data) override;
  BOOL ReadMemory(DWORD access, ULONG address, ULONG length, BYTE* buffer, DWORD flags) override;
  BOOL Checksum(DWORD mode, ULONG address, ULONG length, ULONG* checksum) override;
  void BeginCmdSequence() override;
  void EndCmdSequence() override;
  ULONG InstallMemoryFilter(ULONG level, ULONG count, const FlashMemRange* ranges, DWORD kind, DWORD flags,
                            IZEBMemoryAccessFilter* handler) override;
  void SetMemoryFilterName(ULONG handle, const char* name) override;
  void RemoveMemoryFilter(ULONG handle) override;
  BOOL QueryTargetValue(ULONG id, LONG* value) override;
  void LoadMonitorExtension(ULONG address) override;
  void UnloadMonitorExtension() override;
  BOOL ExecuteMonitorExtension(ULONG start, ULONG count, BYTE* buffer, ULONG timeout, DWORD flags) override;
  BOOL ExchangeMonitorData(ULONG count, BYTE* buffer, ULONG timeout, ULONG* answered) override;
  void GetTargetVersion(std::string& text) override;
  BOOL ArbitrationNeeded() override;
  BOOL LockArbitration() override;
  void UnlockArbitration() override;
  BOOL GetComponentInfo(IUnknown** info) override;
  LONG QueryExtensionValue() override;
  BOOL GetImplementationFlag() override { return m_wrapper.m_partialRead ? TRUE : FALSE; }
  LONG IsAbmModeDetected() override;

 private:
  // Both checksum flags from the capabilities 291 and 316; failures leave a flag 0.
  void RefreshChecksumCaps();

  CKorvanTargIntfWrapper m_wrapper;
};
