// The component frame: what every framework component gets from deriving from
// ZEBComponentImpl<I> over its primary interface I (whose first operations are those of
// IZEBComponent): its identity texts, the IZEBComponent operations, the call lock with command
// sequences, initialisation and clean-up with their events and traces, error recording through
// the diagnostic helper, and the hooks a component overrides.
//
//   class CoThing : public ZEBComponentImpl<IThing> {
//    public:
//     CoThing() : ZEBComponentImpl(kThingMessages, "Thing", "KRV Thing", "4.5") {}
//     BEGIN_COM_MAP(CoThing)
//       COM_INTERFACE_ENTRY(IThing)
//       COM_INTERFACE_ENTRY(IZEBComponent)
//       COM_INTERFACE_ENTRY(IConnectionPointContainer)
//     END_COM_MAP()
//     HRESULT OnInit(VARIANT s1, VARIANT s2, IUnknown* host) override {
//       HRESULT hr = ZEBComponentImpl::OnInit(s1, s2, host);   // the frame's part first
//       ...
//     }
//     HRESULT DoWork() override { return Guarded(TRUE, [&] { ...; return S_OK; }); }
//   };
//
// Guarded operations run inside the call lock, which is recursive for its thread and which a
// client keeps across a command sequence (BeginCmdSequence .. EndCmdSequence); capability
// queries run inside a second lock of their own and never wait for a sequence.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBComponent.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

// The numbers of the frame's messages in the component's own string table.
struct ZEBComponentMessages {
  UINT notInitialized;  // "Component was not initialized !"
  UINT notReady;        // "Not ready after 'Init' event !"
  UINT noVersionInfo;   // "Can't create version info !"
  UINT initFailed;      // "Component initialisation failed !"
};

// The handler of a component's commands and GUI settings: it answers the IOleCommandTarget
// requests and keeps the settings of the component's views in the workspace.
class CZEBComponentCmdHandler {
 public:
  virtual ~CZEBComponentCmdHandler() = default;
  virtual void SetControllingUnknown(IUnknown* unknown) = 0;
  virtual void SetDebugServer(IZEBDebugServer* server) = 0;
  virtual void Close() = 0;
  virtual void RestoreGuiSettings(IUnknown* guiFrame, CZEBLegacyStorageWrapper& workspace) = 0;
  virtual void StoreGuiSettings(IUnknown* guiFrame, CZEBLegacyStorageWrapper& workspace) = 0;
  virtual HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) = 0;
  virtual HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) = 0;
};

// The frame without its interface: fields, hooks and the bodies of the IZEBComponent operations.
class CZEBComponentFrame : public platform::ConnectionPointContainerImpl {
 public:
  CZEBComponentFrame(const GUID* componentIid, const ZEBComponentMessages& messages, const char* name,
                     const char* description, const char* version, CZEBComponentCmdHandler* handler);
  CZEBComponentFrame(const CZEBComponentFrame&) = delete;
  CZEBComponentFrame& operator=(const CZEBComponentFrame&) = delete;
  virtual ~CZEBComponentFrame();

  // ---- hooks, with the frame's defaults ----
  // The object's own primary interface, or the outer object's IUnknown when aggregated.
  virtual IUnknown* GetControllingUnknown() = 0;
  virtual HRESULT OnGetVersion(IZEBVersionInfo** info, BSTR* text);
  virtual HRESULT OnShowAbout(HWND parent);
  // The frame's part: takes the debug server, the workspace storage and the GUI frame.
  virtual HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host);
  virtual HRESULT OnInitialized();
  // The frame's part: the last step of a class's clean-up. Runs more than once per life.
  virtual HRESULT OnCleanup();
  virtual HRESULT OnRestoreSettings();
  virtual HRESULT OnStoreSettings();
  virtual HRESULT OnShowSetup(HWND parent);
  virtual HRESULT OnShowDiagSetup(HWND parent);
  // TRUE when the identifier is known (value set), FALSE when not.
  virtual BOOL OnQueryCapability(ULONG id, ULONG* value);
  virtual void OnSetErrorInfoSink(IZEBErrorInfoSink* sink);
  virtual void OnSetLogLevel(ULONG level, IZEBLogSink* sink);
  virtual HRESULT OnQueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text);
  virtual HRESULT OnExec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out);

  // ---- the guarded frame ----
  // Runs op inside the call lock: the stored last error when the lock was never made; with
  // needsInit on an uninitialised object "Component was not initialized !" and E_FAIL; an
  // exception gives E_UNEXPECTED, kept as the last error.
  template <class F>
  HRESULT Guarded(BOOL needsInit, F&& op) {
    if (!m_bLocksCreated) return m_diag.GetLastErrorCode();
    std::lock_guard<std::recursive_mutex> lock(m_callLock);
    if (needsInit && !m_bInitialized) return NotInitialized();
    m_bBusy = TRUE;
    HRESULT hr;
    try {
      hr = op();
    } catch (...) {
      hr = Fail(E_UNEXPECTED);
    }
    m_bBusy = FALSE;
    return hr;
  }
  // The call lock for work a class guards itself (for example across a dialog): FALSE, with
  // nothing held, when the lock was never made or the object needs init and is not initialised.
  BOOL EnterCallLock(BOOL needsInit);
  void LeaveCallLock();
  // The guarded frame opened and closed by hand (a class's target access bracket): the call lock
  // as EnterCallLock takes it, with the busy flag set until LeaveBusyCallLock.
  BOOL EnterBusyCallLock(BOOL needsInit);
  void LeaveBusyCallLock();

  // ---- state ----
  CZEBDiagHelper& Diag() { return m_diag; }
  const std::string& ComponentName() const { return m_strName; }
  void SetComponentName(const char* name) { m_strName = name ? name : ""; }
  const std::string& ComponentDescription() const { return m_strDescription; }
  void SetComponentDescription(const char* text) { m_strDescription = text ? text : ""; }
  const std::string& ComponentVersion() const { return m_strVersion; }
  void SetComponentVersion(const char* text) { m_strVersion = text ? text : ""; }
  HRESULT GetLastErrorCode() const { return m_diag.GetLastErrorCode(); }
  // Keeps code as the last error and returns it.
  HRESULT Fail(HRESULT code) {
    m_diag.SetLastErrorCode(code);
    return code;
  }
  BOOL IsInit() const { return m_bInitialized; }
  BOOL IsBusy() const { return m_bBusy; }
  IZEBDebugServer* DebugServer() const { return m_pDebugServer; }
  IUnknown* GuiFrame() const { return m_pGuiFrame; }
  CZEBLegacyStorageWrapper& Workspace() { return m_workspace; }
  BOOL IsNewWorkspace() const { return m_bNewWorkspace; }
  std::recursive_mutex& SecondLock() { return m_secondLock; }

  // ---- bodies of the IZEBComponent operations ----
  HRESULT FrameGetName(BSTR* description, BSTR* name);
  HRESULT FrameGetVersion(IZEBVersionInfo** info, BSTR* text);
  HRESULT FrameShowAbout(HWND parent);
  HRESULT FrameSetLogLevel(ULONG level, IZEBLogSink* sink);
  HRESULT FrameSetErrorInfoSink(IZEBErrorInfoSink* sink);
  HRESULT FrameShowSetup(HWND parent, LONG* result);
  HRESULT FrameQueryCapabilities(ULONG count, ULONG* ids, ULONG* values);
  HRESULT FrameInit(VARIANT setup1, VARIANT setup2, IUnknown* host);
  HRESULT FrameCleanup();
  HRESULT FrameIsInitialized() { return m_bInitialized ? S_OK : S_FALSE; }
  HRESULT FrameRestoreSettings();
  HRESULT FrameStoreSettings();
  HRESULT FrameBeginCmdSequence();
  HRESULT FrameEndCmdSequence();
  HRESULT FrameTest();

  // Creation and destruction steps of the frame.
  HRESULT FrameFinalConstruct();
  void FrameFinalRelease();

 protected:
  CZEBDiagHelper m_diag;
  std::string m_strName, m_strDescription, m_strVersion;
  ULONG m_dwCapability1 = 1;

 private:
  HRESULT NotInitialized();
  // Fires one event of _IZEBComponentEvents; the last failure of a sink.
  HRESULT FireComponentEvent(HRESULT (_IZEBComponentEvents::*event)());
  // Records "Component initialisation failed !" and cleans up after a failed start.
  void InitFailed();
  void CloseWorkspace();

  ZEBComponentMessages m_messages;
  std::atomic<BOOL> m_bInitialized{FALSE};
  std::recursive_mutex m_callLock;
  std::recursive_mutex m_secondLock;
  std::atomic<BOOL> m_bLocksCreated{FALSE};
  std::atomic<BOOL> m_bBusy{FALSE};
  // Command sequences the owner of the call lock has open (only that thread changes it).
  int m_nSequenceDepth = 0;
  CZEBComponentCmdHandler* m_pCmdHandler;
  IZEBDebugServer* m_pDebugServer = nullptr;
  IUnknown* m_pGuiFrame = nullptr;
  CZEBLegacyStorageWrapper m_workspace;
  BOOL m_bNewWorkspace = FALSE;
  platform::EventSource<_IZEBComponentEvents> m_events{this};
};

// The frame over the primary interface I (I derives from IZEBComponent).
template <class I>
class ZEBComponentImpl : public platform::ObjectRoot, public I, public CZEBComponentFrame {
 public:
  ZEBComponentImpl(const ZEBComponentMessages& messages, const char* name, const char* description,
                   const char* version, CZEBComponentCmdHandler* handler = nullptr)
      : CZEBComponentFrame(&platform::IidOf<I>(), messages, name, description, version, handler) {}

  HRESULT FinalConstruct() { return FrameFinalConstruct(); }
  void FinalRelease() { FrameFinalRelease(); }

  HRESULT GetName(BSTR* description, BSTR* name) override { return FrameGetName(description, name); }
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override { return FrameGetVersion(info, text); }
  HRESULT ShowAbout(HWND parent) override { return FrameShowAbout(parent); }
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override { return FrameSetLogLevel(level, sink); }
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override { return FrameSetErrorInfoSink(sink); }
  HRESULT ShowSetup(HWND parent, LONG* result) override { return FrameShowSetup(parent, result); }
  HRESULT QueryCapabilities(ULONG count, ULONG* ids, ULONG* values) override {
    return FrameQueryCapabilities(count, ids, values);
  }
  HRESULT Init(VARIANT setup1, VARIANT setup2, IUnknown* host) override { return FrameInit(setup1, setup2, host); }
  HRESULT Cleanup() override { return FrameCleanup(); }
  HRESULT IsInitialized() override { return FrameIsInitialized(); }
  HRESULT RestoreSettings() override { return FrameRestoreSettings(); }
  HRESULT StoreSettings() override { return FrameStoreSettings(); }
  HRESULT BeginCmdSequence() override { return FrameBeginCmdSequence(); }
  HRESULT EndCmdSequence() override { return FrameEndCmdSequence(); }
  HRESULT ShowDiagSetup(HWND) override { return E_NOTIMPL; }
  HRESULT Test_IZEBComponent() override { return FrameTest(); }
};
