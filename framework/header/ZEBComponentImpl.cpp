/*
 * Implements the shared life cycle of a component: construction, start, guarded work, clean-up and
 * final release. Most operations run through Guarded, which takes the recursive call lock, checks
 * for initialisation where asked and turns exceptions into error codes; inside it the Frame...
 * bodies call the virtual On... hooks. FrameInit lets OnInit collect the debug server, workspace
 * and GUI frame, sets the initialised flag and then tells the event sinks. FrameCleanup tells the
 * sinks first and takes the same things down after. OnCleanup is reached from several paths and so
 * has to cope with running again on an object already cleaned up.
 */
#include "framework/header/ZEBComponentImpl.h"

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/system/ModuleVersion.h"
#include "framework/header/ComponentResources.h"
#include "framework/header/ZEBVersionInfo.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "platform/win/CommonDialogs.h"

namespace {

// The object a setup source holds: VT_UNKNOWN after masking the type flags (by reference, the
// pointer field holds the object itself).
IUnknown* SetupObject(const VARIANT& setup) {
  // With VT_BYREF the type 0x400D masks down to 0x000D, which is VT_UNKNOWN. No reference is
  // added, so the pointer is good only while the caller's VARIANT keeps the object.
  return (setup.vt & VT_TYPEMASK) == VT_UNKNOWN ? setup.punkVal : nullptr;
}

using ZEBWrapper::ReleaseAndClear;

}  // namespace

CZEBComponentFrame::CZEBComponentFrame(const GUID* componentIid, const ZEBComponentMessages& messages,
                                       const char* name, const char* description, const char* version,
                                       CZEBComponentCmdHandler* handler)
    : m_diag(componentIid),
      m_strName(name ? name : ""),
      m_strDescription(description ? description : ""),
      m_strVersion(version ? version : ""),
      m_messages(messages),
      m_pCmdHandler(handler) {
  // Done in the body because m_diag is declared, and therefore built, before m_strName; the name
  // does not exist yet when m_diag is constructed.
  m_diag.SetSourceName(m_strName.c_str());
}

CZEBComponentFrame::~CZEBComponentFrame() {
  ReleaseAndClear(m_pDebugServer);
  ReleaseAndClear(m_pGuiFrame);
}

// ---------------------------------------------------------------- creation and destruction

HRESULT CZEBComponentFrame::FrameFinalConstruct() {
  if (m_pCmdHandler) m_pCmdHandler->SetControllingUnknown(GetControllingUnknown());
  // The mutexes are members and exist from construction; this flag is what opens them. Until it is
  // set, Guarded returns the last error without running its operation and EnterCallLock returns
  // FALSE.
  m_bLocksCreated = TRUE;
  return S_OK;
}

void CZEBComponentFrame::FrameFinalRelease() {
  CloseWorkspace();
  // Called here rather than from the destructor, where a derived class's override could no longer
  // be reached. It runs even if FrameCleanup has already done so, and no clean-up event is fired
  // on this path.
  OnCleanup();
  if (m_pCmdHandler) m_pCmdHandler->SetControllingUnknown(nullptr);
  m_bLocksCreated = FALSE;
}

// ---------------------------------------------------------------- default hooks

HRESULT CZEBComponentFrame::OnGetVersion(IZEBVersionInfo**, BSTR*) { return E_NOTIMPL; }
// E_NOTIMPL is the signal for FrameShowAbout to show its own box. Any other result from an
// override, failures included, is returned to the client as it is; FrameGetVersion treats
// OnGetVersion the same way.
HRESULT CZEBComponentFrame::OnShowAbout(HWND) { return E_NOTIMPL; }
HRESULT CZEBComponentFrame::OnInitialized() { return S_OK; }
// S_FALSE makes FrameShowSetup report 0 in its result, while S_OK reports 1.
HRESULT CZEBComponentFrame::OnShowSetup(HWND) { return S_FALSE; }
HRESULT CZEBComponentFrame::OnShowDiagSetup(HWND) { return S_FALSE; }
void CZEBComponentFrame::OnSetErrorInfoSink(IZEBErrorInfoSink*) {}
void CZEBComponentFrame::OnSetLogLevel(ULONG, IZEBLogSink*) {}

// Each source is optional, and S_OK is returned even when none of them yields anything, so the
// debug server, workspace and GUI frame may each be missing afterwards. A debug server found
// through host replaces one taken from setup1.
HRESULT CZEBComponentFrame::OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  if (IUnknown* object = SetupObject(setup1)) {
    IZEBDebugServer* server = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IZEBDebugServer, reinterpret_cast<void**>(&server))) && server) {
      ReleaseAndClear(m_pDebugServer);
      // QueryInterface has already added the reference that the member takes over, so there is no
      // AddRef; the previous server is released first.
      m_pDebugServer = server;
    }
  }
  m_bNewWorkspace = FALSE;
  if (IUnknown* object = SetupObject(setup2)) {
    // The object is first tried directly as a workspace. If that fails and it offers IStorage, the
    // storage is attached through a handler and the resulting root is used instead.
    if (!m_workspace.Create(object)) {
      platform::ComPtr<IStorage> storage;
      if (SUCCEEDED(object->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&storage))) && storage) {
        CZEBStorageHandlerWrapper handler;
        CZEBStorageWrapper root;
        if (handler.Create() && handler.AttachStg(storage.Get(), 0, FALSE, root)) m_workspace.Create(root);
      }
    }
  }
  if (host) {
    IZEBDebugServer* server = nullptr;
    if (SUCCEEDED(host->QueryInterface(IID_IZEBDebugServer, reinterpret_cast<void**>(&server))) && server) {
      ReleaseAndClear(m_pDebugServer);
      m_pDebugServer = server;
      // Cleared before the new frame is asked for, so that a server without a main frame, or a
      // frame without IID_IGUIFrame, leaves null and not the frame of an earlier host.
      ReleaseAndClear(m_pGuiFrame);
      platform::ComPtr<IUnknown> frame;
      if (SUCCEEDED(server->GetMainFrame(&frame)) && frame)
        frame->QueryInterface(IID_IGUIFrame, reinterpret_cast<void**>(&m_pGuiFrame));
    } else {
      // A host that is no debug server is kept as the GUI frame itself. AddRef comes before the
      // release because host may be the very object already held, and dropping its last reference
      // first would destroy it.
      host->AddRef();
      ReleaseAndClear(m_pGuiFrame);
      m_pGuiFrame = host;
    }
  }
  if (m_pCmdHandler) m_pCmdHandler->SetDebugServer(m_pDebugServer);
  return S_OK;
}

HRESULT CZEBComponentFrame::OnCleanup() {
  // The server pointer is released further down, so a repeated clean-up skips this block. The
  // handler lets go of the server and closes while the workspace and the server still exist.
  if (m_pCmdHandler && m_pDebugServer) {
    m_pCmdHandler->SetDebugServer(nullptr);
    m_pCmdHandler->Close();
    CloseWorkspace();
  }
  m_bNewWorkspace = FALSE;
  CloseWorkspace();
  ReleaseAndClear(m_pDebugServer);
  ReleaseAndClear(m_pGuiFrame);
  // The diagnostic sinks go last, so that the steps above can still report through them.
  m_diag.DisconnectLogSink();
  m_diag.ReleaseErrorInfoSink();
  return S_OK;
}

HRESULT CZEBComponentFrame::OnRestoreSettings() {
  // Without a handler, a GUI frame or a valid workspace there is nothing to restore, and that
  // counts as success; OnStoreSettings follows the same rule.
  if (m_pCmdHandler && m_pGuiFrame && m_workspace.IsValid()) m_pCmdHandler->RestoreGuiSettings(m_pGuiFrame, m_workspace);
  return S_OK;
}

HRESULT CZEBComponentFrame::OnStoreSettings() {
  if (m_pCmdHandler && m_pGuiFrame && m_workspace.IsValid()) m_pCmdHandler->StoreGuiSettings(m_pGuiFrame, m_workspace);
  return S_OK;
}

// Identifier 0 is known and has the value 0. For an unknown one FrameQueryCapabilities also writes
// 0, so a client cannot tell the two apart. Derived classes can change m_dwCapability1, which
// starts as 1.
BOOL CZEBComponentFrame::OnQueryCapability(ULONG id, ULONG* value) {
  switch (id) {
    case 0:
      *value = 0;
      return TRUE;
    case 1:
      *value = m_dwCapability1;
      return TRUE;
    default:
      return FALSE;
  }
}

HRESULT CZEBComponentFrame::OnQueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  return m_pCmdHandler ? m_pCmdHandler->QueryStatus(group, count, commands, text) : OLECMDERR_E_UNKNOWNGROUP;
}

HRESULT CZEBComponentFrame::OnExec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) {
  return m_pCmdHandler ? m_pCmdHandler->Exec(group, command, options, in, out) : OLECMDERR_E_UNKNOWNGROUP;
}

// ---------------------------------------------------------------- helpers

HRESULT CZEBComponentFrame::NotInitialized() {
  return m_diag.ResourceError(m_messages.notInitialized, E_FAIL, nullptr, nullptr, 0);
}

BOOL CZEBComponentFrame::EnterCallLock(BOOL needsInit) {
  if (!m_bLocksCreated) return FALSE;
  m_callLock.lock();
  // Tested with the lock held, so that another thread's FrameInit or FrameCleanup cannot change
  // the state between the test and the work. On FALSE the lock has been given back, and
  // LeaveCallLock must not be called.
  if (needsInit && !m_bInitialized) {
    NotInitialized();
    m_callLock.unlock();
    return FALSE;
  }
  return TRUE;
}

void CZEBComponentFrame::LeaveCallLock() { m_callLock.unlock(); }

BOOL CZEBComponentFrame::EnterBusyCallLock(BOOL needsInit) {
  if (!EnterCallLock(needsInit)) return FALSE;
  m_bBusy = TRUE;
  return TRUE;
}

void CZEBComponentFrame::LeaveBusyCallLock() {
  // Cleared before the unlock; afterwards it could overwrite the TRUE of the next thread to enter.
  m_bBusy = FALSE;
  LeaveCallLock();
}

HRESULT CZEBComponentFrame::FireComponentEvent(HRESULT (_IZEBComponentEvents::*event)()) {
  HRESULT last = S_OK;
  m_events.Fire([&](_IZEBComponentEvents* sink) {
    const HRESULT hr = (sink->*event)();
    // Only failures are recorded, so a later success does not hide one. The callers here ignore
    // the result, so a sink cannot stop an operation by returning an error.
    if (FAILED(hr)) last = hr;
    return hr;
  });
  return last;
}

void CZEBComponentFrame::InitFailed() {
  // Reported before OnCleanup, which disconnects the log sink and releases the error information
  // sink.
  m_diag.ResourceError(m_messages.initFailed, E_FAIL, nullptr, nullptr, 0);
  OnCleanup();
  m_bInitialized = FALSE;
}

void CZEBComponentFrame::CloseWorkspace() { m_workspace.Close(); }

// ---------------------------------------------------------------- IZEBComponent

HRESULT CZEBComponentFrame::FrameGetName(BSTR* description, BSTR* name) {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!name) return Fail(E_POINTER);
    // The name is allocated first but handed over last, so a failed description leaves *name
    // untouched and frees the first string. The description may be left out, the name may not; the
    // caller owns the returned strings.
    BSTR nameText = platform::AllocBstr(m_strName);
    if (!nameText) return Fail(E_OUTOFMEMORY);
    if (description) {
      *description = platform::AllocBstr(m_strDescription);
      if (!*description) {
        SysFreeString(nameText);
        return Fail(E_OUTOFMEMORY);
      }
    }
    *name = nameText;
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameGetVersion(IZEBVersionInfo** info, BSTR* text) {
  return Guarded(FALSE, [&]() -> HRESULT {
    HRESULT hr = OnGetVersion(info, text);
    if (hr != E_NOTIMPL) return hr;
    const HMODULE module = ZEBHeader::ComponentModule();
    // An empty version is read from the module's file once and kept in m_strVersion for later
    // calls; a failed read leaves it empty, so the next call tries again.
    if (m_strVersion.empty()) {
      Win32Ext::CModuleVersion version;
      if (version.ReadFileVersionInfo(module)) m_strVersion = version.GetFileVersion();
    }
    // A description of "KRV Thing" with version "4.5" gives "KRV Thing V4.5".
    if (text) {
      *text = platform::AllocBstr(platform::Format("%s V%s", m_strDescription.c_str(), m_strVersion.c_str()));
      if (!*text) return Fail(E_OUTOFMEMORY);
    }
    if (info) {
      *info = nullptr;
      if (FAILED(CreateZEBVersionInfo(module, GetControllingUnknown(), FALSE, info)))
        return m_diag.ResourceError(m_messages.noVersionInfo, E_FAIL, nullptr, nullptr, 0);
    }
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameShowAbout(HWND parent) {
  return Guarded(FALSE, [&]() -> HRESULT {
    HRESULT hr = OnShowAbout(parent);
    if (hr != E_NOTIMPL) return hr;
    const HMODULE module = ZEBHeader::ComponentModule();
    Win32Ext::CModuleVersion version;
    version.ReadFileVersionInfo(module);
    const std::string text = "Component: " + m_strName + "\n\n" + m_strDescription + "\n\n" +
                             platform::Format("Version: %s", version.GetFileVersion().c_str()) + "\n\n" +
                             "Module: " + platform::ModulePath(module);
    // The version shown is the module's file version, not m_strVersion. The box is modal and runs
    // inside the call lock, so guarded calls from other threads wait until it is closed.
    MessageBox(parent, text.c_str(), m_strName.c_str(), MB_OK | MB_ICONINFORMATION);
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameSetLogLevel(ULONG level, IZEBLogSink* sink) {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!m_diag.SetLogLevel(level, sink, GetControllingUnknown())) return Fail(E_FAIL);
    // The hook hears of the new level only after the diagnostic helper has accepted it.
    OnSetLogLevel(level, sink);
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameSetErrorInfoSink(IZEBErrorInfoSink* sink) {
  return Guarded(FALSE, [&]() -> HRESULT {
    // A null sink is a valid request to drop the current one; the hook is then called with null.
    if (!sink)
      m_diag.ReleaseErrorInfoSink();
    else if (!m_diag.SetErrorInfoSink(sink))
      return Fail(E_FAIL);
    OnSetErrorInfoSink(sink);
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameShowSetup(HWND parent, LONG* result) {
  return Guarded(TRUE, [&]() -> HRESULT {
    const HRESULT hr = OnShowSetup(parent);
    // Everything but S_OK reports 0, failures included. On an uninitialised component Guarded
    // returns before this line and *result is not written.
    if (result) *result = hr == S_OK ? 1 : 0;
    return hr;
  });
}

HRESULT CZEBComponentFrame::FrameQueryCapabilities(ULONG count, ULONG* ids, ULONG* values) {
  // Works without Guarded, so it also answers before FrameInit and needs its own catch. Null
  // arrays are refused even for a count of 0.
  if (!ids || !values) return Fail(E_POINTER);
  std::lock_guard<std::recursive_mutex> lock(m_secondLock);
  try {
    for (ULONG i = 0; i < count; ++i)
      if (!OnQueryCapability(ids[i], &values[i])) values[i] = 0;
  } catch (...) {
    return Fail(E_UNEXPECTED);
  }
  return S_OK;
}

HRESULT CZEBComponentFrame::FrameInit(VARIANT setup1, VARIANT setup2, IUnknown* host) {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (m_bInitialized) return S_FALSE;
    // Remembered so that the closing trace is written only if the start time was taken. The level
    // is asked again at the end because a failed start may have disconnected the log sink.
    const BOOL trace = m_diag.IsTraceLevel();
    DWORD start = 0;
    if (trace) {
      m_diag.Printf("Init(), Version %s", m_strVersion.c_str());
      start = GetTickCount();
    }
    HRESULT hr = OnInit(setup1, setup2, host);
    if (FAILED(hr)) {
      InitFailed();
    } else {
      // Set before OnInitialized and the event, because both may call back into operations that
      // need an initialised component; the recursive lock lets them in on this thread.
      m_bInitialized = TRUE;
      hr = OnInitialized();
      if (FAILED(hr)) {
        InitFailed();
      } else {
        FireComponentEvent(&_IZEBComponentEvents::OnInit);
        if (!m_bInitialized) {
          // A sink cleaned the object up while it was being told it is ready.
          OnCleanup();
          hr = m_diag.ResourceError(m_messages.notReady, E_FAIL, nullptr, nullptr, 0);
        }
      }
    }
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("Init, Result: 0x%08X, Time: %d", static_cast<unsigned>(hr), static_cast<int>(GetTickCount() - start));
    return hr;
  });
}

HRESULT CZEBComponentFrame::FrameCleanup() {
  return Guarded(FALSE, [&]() -> HRESULT {
    if (!m_bInitialized) return S_OK;
    const BOOL trace = m_diag.IsTraceLevel();
    DWORD start = 0;
    if (trace) {
      m_diag.Printf("Cleanup()");
      start = GetTickCount();
    }
    // Fired while the flag is still set and the resources are held, so sinks can use the component
    // one last time.
    FireComponentEvent(&_IZEBComponentEvents::OnCleanup);
    OnCleanup();
    m_bInitialized = FALSE;
    // The log sink is normally gone with the clean-up; a class that keeps it still gets the line.
    if (trace && m_diag.IsTraceLevel())
      m_diag.Printf("Cleanup, Result: 0x%08X, Time: %d", 0u, static_cast<int>(GetTickCount() - start));
    return S_OK;
  });
}

HRESULT CZEBComponentFrame::FrameRestoreSettings() {
  return Guarded(TRUE, [&] { return OnRestoreSettings(); });
}

HRESULT CZEBComponentFrame::FrameStoreSettings() {
  return Guarded(TRUE, [&] { return OnStoreSettings(); });
}

HRESULT CZEBComponentFrame::FrameBeginCmdSequence() {
  return Guarded(TRUE, [&]() -> HRESULT {
    FireComponentEvent(&_IZEBComponentEvents::OnBeginCmdSequence);
    // A second level on top of the one Guarded holds. Guarded gives back its own on return, so one
    // level stays with this thread and keeps other threads' guarded calls waiting until the
    // matching FrameEndCmdSequence. Sequences nest, one level each.
    m_callLock.lock();
    ++m_nSequenceDepth;
    if (m_diag.IsTraceLevel()) m_diag.Printf("BeginCmdSequence");
    return S_OK;
  });
}

// Only the thread that holds the call lock gets here, so an open sequence is its own; a thread
// that opened none is refused instead of leaving a lock it does not hold.
HRESULT CZEBComponentFrame::FrameEndCmdSequence() {
  return Guarded(TRUE, [&]() -> HRESULT {
    if (m_nSequenceDepth == 0) return Fail(E_FAIL);
    if (m_diag.IsTraceLevel()) m_diag.Printf("EndCmdSequence");
    --m_nSequenceDepth;
    // Gives back the level kept by FrameBeginCmdSequence. Guarded still holds its own, so the
    // event below fires inside the call lock, and other threads get in only after this call
    // returns, once no outer sequence is open.
    m_callLock.unlock();
    FireComponentEvent(&_IZEBComponentEvents::OnEndCmdSequence);
    return S_OK;
  });
}

// Takes no lock and does not ask for initialisation, so the test event can be fired at any stage.
HRESULT CZEBComponentFrame::FrameTest() {
  if (m_diag.IsTraceLevel()) m_diag.Printf("ZEBComponentImpl<...>::Test_IZEBComponent");
  FireComponentEvent(&_IZEBComponentEvents::OnTestZEBComponent);
  return S_OK;
}
