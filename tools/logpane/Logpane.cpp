/*
 * Implements the control that joins a log list, a command handler and a debug server to the pane's
 * frame window. Callers hand these objects in, and the control holds a reference to each until it
 * is replaced or Cleanup runs. Interface calls go down through m_frame to the log view or the
 * input bar; the Service methods turn calls on the log list and the command handler into plain
 * values and strings. The view can be reached only while the frame has its owner set, from
 * CreateControlWindow to OnDestroy. Init has to come before StoreSettings and RestoreSettings,
 * which do nothing without its storage.
 */
#include "tools/logpane/Logpane.h"

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "tools/logpane/LogView.h"

CoLogpane::CoLogpane() : CZEBMfcViewSrvEventsConnPoint(&m_viewSrvEvents) {
  m_logLevel.SetWriteToWspOnly(TRUE);
  m_bWindowOnly = TRUE;
}

CoLogpane::~CoLogpane() {
  // Disconnects from the log list first, so that no change notice reaches the control while its
  // windows are being destroyed.
  Cleanup();
  if (m_pDebugServer) std::exchange(m_pDebugServer, nullptr)->Release();
  m_settings.Destroy();
  // With the owner cleared, GetView returns null during the destruction below. The frame window
  // goes before the control's window, its parent, and the IsWindow tests cover windows that are
  // already gone.
  m_frame.SetOwner(nullptr);
  if (m_frame.m_hWnd && ::IsWindow(m_frame.m_hWnd)) m_frame.DestroyWindow();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

// The frame's owner doubles as the sign that the view can be used. The result may be null at any
// call, so callers test it each time.
CLogView* CoLogpane::GetView() const { return m_frame.GetOwner() ? m_frame.GetView() : nullptr; }

// ---------------------------------------------------------------- window

HWND CoLogpane::CreateControlWindow(HWND parent, RECT& pos) {
  HWND hwnd = CComControl<CoLogpane>::CreateControlWindow(parent, pos);
  if (hwnd == nullptr) return nullptr;
  // The frame is a child window, so its rectangle starts at 0, 0 and keeps only the size: left 10
  // and right 310 give a width of 300.
  const RECT inside{0, 0, pos.right - pos.left, pos.bottom - pos.top};
  // The control's window is returned even if the frame cannot be made. The owner then stays unset
  // and the view methods find no view.
  if (m_frame.CreateInside(CWnd::FromHandle(hwnd), inside)) m_frame.SetOwner(this);
  return hwnd;
}

HRESULT CoLogpane::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  const HRESULT hr = IOleInPlaceObject_SetObjectRects(pos, clip);
  // The frame follows only after the control itself has been placed, and takes over its size but
  // not its position.
  if (SUCCEEDED(hr) && pos && m_frame.m_hWnd)
    ::SetWindowPos(m_frame.m_hWnd, nullptr, 0, 0, pos->right - pos->left, pos->bottom - pos->top,
                   SWP_NOACTIVATE | SWP_NOZORDER);
  return hr;
}

LRESULT CoLogpane::OnSize(UINT, WPARAM, LPARAM size, BOOL& handled) {
  if (m_frame.m_hWnd && ::IsWindow(m_frame.m_hWnd))
    ::SetWindowPos(m_frame.m_hWnd, nullptr, 0, 0, LOWORD(size), HIWORD(size), SWP_NOACTIVATE | SWP_NOZORDER);
  // Left unhandled so that the message also gets its default processing.
  handled = FALSE;
  return 0;
}

LRESULT CoLogpane::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // From here on GetView returns null, so notices that still arrive no longer reach the view.
  m_frame.SetOwner(nullptr);
  handled = FALSE;
  return 0;
}

// ---------------------------------------------------------------- IZebViewSrv

HRESULT CoLogpane::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // No names are known here, and IDispatch expects DISPID_UNKNOWN in the slot of every name that
  // was not found.
  for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CoLogpane::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CoLogpane::GetVersion(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = SysAllocString(platform::Utf8ToUtf16("KRV Command- and Log Window").c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoLogpane::GetErrorInfo(BSTR*) { return E_NOTIMPL; }

// The kind of storage expected depends on the first argument: with a debug server it is an
// IStorage attached through a handler, without one an IZEBStorage node used directly. The result
// is S_FALSE on every path, so whether settings were attached shows only in m_settings.IsValid().
HRESULT CoLogpane::Init(IUnknown* debugServer, IUnknown* storage) {
  try {
    if (debugServer) {
      // The new reference is taken before the old one is released, so passing the same server
      // again cannot destroy it in between.
      debugServer->AddRef();
      if (m_pDebugServer) m_pDebugServer->Release();
      m_pDebugServer = debugServer;
      m_logLevel.Connect(m_pDebugServer);
      if (storage) {
        platform::ComPtr<IStorage> compound;
        if (SUCCEEDED(storage->QueryInterface(IID_PPV_ARGS(&compound)))) {
          CZEBStorageHandlerWrapper handler;
          if (handler.Create()) {
            // Settings from an earlier call are dropped only once the new storage has proved
            // usable.
            m_settings.Destroy();
            handler.AttachStg(compound.Get(), 0, 0, m_settings);
          }
        }
      }
    } else if (storage) {
      platform::ComPtr<IZEBStorage> node;
      if (storage->QueryInterface(IID_PPV_ARGS(&node)) == S_OK) {
        m_settings.Destroy();
        m_settings.Create(node.Get());
      }
    }
  } catch (...) {
    // A storage that cannot be attached leaves the control without settings.
  }
  return S_FALSE;
}

// May run more than once, as the destructor calls it too: pointers are set to null as they are
// released, and a second run finds nothing to do.
HRESULT CoLogpane::Cleanup() {
  // The log level was connected to the debug server in Init, so it is disconnected while the
  // server is still held.
  if (m_logLevel.IsConnected()) m_logLevel.Disconnect();
  DetachLogList();
  if (m_pCommandHandler) std::exchange(m_pCommandHandler, nullptr)->Release();
  m_settings.Destroy();
  // The member is null before Release runs, so a call coming back in during the release finds no
  // server.
  if (IUnknown* server = std::exchange(m_pDebugServer, nullptr)) server->Release();
  return S_OK;
}

HRESULT CoLogpane::GetTitle(BSTR*) { return E_INVALIDARG; }

// The columns are stored only if there is a view, whereas the input bar is a part of the frame
// object and is stored without that test. Exceptions end the work early but still give S_OK.
HRESULT CoLogpane::StoreSettings() {
  if (!m_settings.IsValid()) return S_OK;
  try {
    CZEBStorageWrapper logWin;
    if (m_settings.OpenKey("LogWin", TRUE, logWin))
      if (CLogView* view = GetView()) view->StoreColumns(logWin);
    CZEBStorageWrapper logpane;
    if (m_settings.OpenKey("Logpane", TRUE, logpane)) m_frame.GetInputBar().StoreSettings(logpane);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoLogpane::GetDbgServer(IUnknown** server) {
  if (server == nullptr) return E_POINTER;
  *server = m_pDebugServer;
  // Having no server is not an error: the caller gets a null pointer and S_FALSE. Otherwise the
  // caller receives its own reference and has to release it.
  if (m_pDebugServer == nullptr) return S_FALSE;
  m_pDebugServer->AddRef();
  return S_OK;
}

HRESULT CoLogpane::HelpFunc(UINT) { return S_OK; }

HRESULT CoLogpane::InitFuncServerIntf(IUnknown* server, GUID*, DWORD) { return server ? S_OK : E_INVALIDARG; }

HRESULT CoLogpane::RestoreSettings() {
  if (!m_settings.IsValid()) return S_OK;
  try {
    CZEBStorageWrapper logWin;
    // If the key cannot be opened, the columns stay as they are. The input bar has its own key
    // below and is restored independently.
    if (m_settings.OpenKey("LogWin", FALSE, logWin))
      if (CLogView* view = GetView()) view->RestoreColumns(logWin);
    CZEBStorageWrapper logpane;
    if (m_settings.OpenKey("Logpane", FALSE, logpane)) m_frame.GetInputBar().RestoreSettings(logpane);
  } catch (...) {
  }
  return S_OK;
}

// ---------------------------------------------------------------- IZEBLogpane
// The bar's history and candidates live in the frame object from the start; what needs the
// bar's window does nothing without it.

HRESULT CoLogpane::SetCommandHandler(IUnknown* handler) {
  if (m_pCommandHandler) std::exchange(m_pCommandHandler, nullptr)->Release();
  if (handler) {
    handler->AddRef();
    // No QueryInterface is made, so the caller has to pass a pointer that already is an
    // IZEBCommandHandler; a pointer to another interface of the same object would not do.
    m_pCommandHandler = static_cast<IZEBCommandHandler*>(static_cast<void*>(handler));
  }
  return S_OK;
}

HRESULT CoLogpane::ShowCommandBar(BOOL show) {
  m_frame.ShowInputBar(show);
  return S_OK;
}

HRESULT CoLogpane::IsCommandBarVisible(BOOL* visible) {
  if (visible == nullptr) return E_POINTER;
  *visible = m_frame.IsInputBarVisible();
  return S_OK;
}

HRESULT CoLogpane::ClearHistory() {
  m_frame.GetInputBar().History().Clear();
  return S_OK;
}

HRESULT CoLogpane::AddToHistory(BSTR command) {
  // A null or empty command is skipped and still gives S_OK, unlike SetCommandText, which refuses
  // it with E_INVALIDARG.
  if (command != nullptr && SysStringLen(command) > 0)
    m_frame.GetInputBar().History().Add(platform::BstrToUtf8(command));
  return S_OK;
}

HRESULT CoLogpane::SetCommandText(BSTR command, BOOL execute) {
  if (command == nullptr || SysStringLen(command) == 0) return E_INVALIDARG;
  const std::string text = platform::BstrToUtf8(command);
  CCmdInputBar& bar = m_frame.GetInputBar();
  bar.Input().SetText(text);
  // The command runs from the text passed in rather than from the input field, so it does not
  // depend on what the field holds.
  if (execute) bar.RunCommand(text);
  return S_OK;
}

HRESULT CoLogpane::GetCommandText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  std::string command;
  // Without the bar's window the caller gets an empty string and S_OK, not an error. The caller
  // has to free the string.
  if (m_frame.GetInputBar().m_hWnd) m_frame.GetInputBar().Input().GetText(command);
  *text = SysAllocString(platform::Utf8ToUtf16(command).c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoLogpane::AddCompletion(BSTR candidate) {
  if (candidate != nullptr && SysStringLen(candidate) > 0)
    m_frame.GetInputBar().Candidates().push_back(platform::BstrToUtf8(candidate));
  return S_OK;
}

HRESULT CoLogpane::SetInfoText(BSTR text) {
  // Empty text is refused here; ClearInfoText is the call that empties the line.
  if (text == nullptr || SysStringLen(text) == 0) return E_INVALIDARG;
  CCmdInputBar& bar = m_frame.GetInputBar();
  // Without the windows the text is not kept for later, though the result is still S_OK.
  if (bar.m_hWnd && bar.InfoLine().m_hWnd) bar.InfoLine().SetWindowText(platform::BstrToUtf8(text).c_str());
  return S_OK;
}

HRESULT CoLogpane::GetInfoText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  std::string info;
  CCmdInputBar& bar = m_frame.GetInputBar();
  if (bar.m_hWnd && bar.InfoLine().m_hWnd) bar.InfoLine().GetWindowText(info);
  *text = SysAllocString(platform::Utf8ToUtf16(info).c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoLogpane::ClearInfoText() {
  CCmdInputBar& bar = m_frame.GetInputBar();
  if (bar.m_hWnd && bar.InfoLine().m_hWnd) bar.InfoLine().SetWindowText("");
  return S_OK;
}

// ---------------------------------------------------------------- IZEBLogWin

void CoLogpane::DetachLogList() {
  if (m_pLogList == nullptr) return;
  // The cookie is nonzero only while the list holds a connection to this object. The connection is
  // ended before the list is released, because the connection point is reached through the list.
  if (m_dwLogListCookie != 0) {
    platform::ComPtr<IConnectionPointContainer> points;
    platform::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(m_pLogList->QueryInterface(IID_PPV_ARGS(&points))) &&
        SUCCEEDED(points->FindConnectionPoint(IID__IZEBLogListEvents, &point)))
      point->Unadvise(m_dwLogListCookie);
    m_dwLogListCookie = 0;
  }
  std::exchange(m_pLogList, nullptr)->Release();
}

HRESULT CoLogpane::SetLogList(IUnknown* list) {
  // The old list goes first, whatever becomes of the new one: if the new one is refused, the
  // control has no list.
  DetachLogList();
  if (list == nullptr) {
    // The refresh makes the view ask for its count again; with no list ServiceCountAndFirst fails,
    // and the view empties itself.
    if (CLogView* view = GetView()) view->PostRefresh(0, 0);
    return S_OK;
  }
  if (FAILED(list->QueryInterface(IID_PPV_ARGS(&m_pLogList))) || m_pLogList == nullptr) {
    m_pLogList = nullptr;
    return E_FAIL;
  }
  platform::ComPtr<IConnectionPointContainer> points;
  platform::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  // If no connection can be made, the list stays set with a cookie of 0. A later DetachLogList
  // then skips Unadvise and only releases it.
  if (FAILED(m_pLogList->QueryInterface(IID_PPV_ARGS(&points))) ||
      FAILED(points->FindConnectionPoint(IID__IZEBLogListEvents, &point)) ||
      point->Advise(static_cast<_IZEBLogListEvents*>(this), &cookie) != S_OK)
    return E_FAIL;
  m_dwLogListCookie = cookie;
  ULONG count = 0;
  LONG first = 0;
  // Entries the list already holds are shown through this request, as change notices report only
  // what happens from now on.
  if (ServiceCountAndFirst(count, first))
    if (CLogView* view = GetView()) view->PostRefresh(count, first);
  return S_OK;
}

HRESULT CoLogpane::SetPauseScrolling(BOOL paused) {
  // The pause state is kept in the view, so without a view the request has no effect and
  // GetPauseScrolling reports FALSE.
  if (CLogView* view = GetView()) view->SetPaused(paused);
  return S_OK;
}

HRESULT CoLogpane::GetPauseScrolling(BOOL* paused) {
  if (paused == nullptr) return E_POINTER;
  CLogView* view = GetView();
  *paused = view ? view->IsPaused() : FALSE;
  return S_OK;
}

HRESULT CoLogpane::OnLogListChanged(LONG count, LONG firstIndex) {
  // Only a message is posted here, so the log list gets control back without waiting for the pane
  // to redraw.
  if (CLogView* view = GetView()) view->PostRefresh(static_cast<ULONG>(count), firstIndex);
  return S_OK;
}

// ---------------------------------------------------------------- IZEBSetupDialog

HRESULT CoLogpane::ShowSetupDialog(HWND parent, BOOL* accepted) {
  // Without a view there is nothing to set up: nothing is shown and nothing accepted.
  const BOOL done = GetView() != nullptr && m_frame.ShowSetupDialog(parent);
  if (accepted) *accepted = done;
  // S_FALSE covers both a missing view and a dialog that was not accepted.
  return done ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- IOleCommandTarget

HRESULT CoLogpane::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  if (commands == nullptr) return OLECMDERR_E_UNKNOWNGROUP;
  // Without a frame window the helper gets a null target, so no command is routed to a frame that
  // is not there.
  CCmdTarget* target = m_frame.m_hWnd ? static_cast<CCmdTarget*>(&m_frame) : nullptr;
  return _ZebQueryStatusOleCommandHelper(target, _ZebTranslateNativeGuidCmdGroup(group), count, commands, text);
}

HRESULT CoLogpane::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  // Requests for help are refused before any command is looked up, whatever the id.
  if (option == OLECMDEXECOPT_SHOWHELP) return OLECMDERR_E_DISABLED;
  CCmdTarget* target = m_frame.m_hWnd ? static_cast<CCmdTarget*>(&m_frame) : nullptr;
  return _ZebExecOleCommandHelper(target, _ZebTranslateNativeGuidCmdGroup(group), id, option, in, out);
}

// ---------------------------------------------------------------- services

BOOL CoLogpane::ServiceCountAndFirst(ULONG& count, LONG& first) {
  if (m_pLogList == nullptr) return FALSE;
  LONG n = 0, head = 0;
  // Both answers are needed before either output is written, so after a FALSE the caller's
  // variables are unchanged.
  if (m_pLogList->GetCount(&n) != S_OK || m_pLogList->GetFirstIndex(&head) != S_OK) return FALSE;
  count = static_cast<ULONG>(n);
  first = head;
  return TRUE;
}

BOOL CoLogpane::ServiceEntry(LONG index, ZEBLogEntry& entry) {
  // Only S_OK counts as success; a result such as S_FALSE is reported as FALSE. The other Service
  // calls that check a result use the same rule.
  return m_pLogList && m_pLogList->GetEntry(index, &entry) == S_OK;
}

void CoLogpane::ServiceClear() {
  if (m_pLogList) m_pLogList->Clear();
}

BOOL CoLogpane::ServiceSave(const std::string& path) {
  return m_pLogList && m_pLogList->SaveToFile(platform::Bstr(path).Get(), 0) == S_OK;
}

BOOL CoLogpane::ServiceSaveRange(const std::string& path, LONG first, LONG count) {
  return m_pLogList && m_pLogList->SaveRangeToFile(platform::Bstr(path).Get(), first, count) == S_OK;
}

BOOL CoLogpane::ServiceCopy(LONG first, LONG count) {
  return m_pLogList && m_pLogList->CopyToClipboard(first, count) == S_OK;
}

BOOL CoLogpane::ServiceEntryText(LONG index, std::string& text) {
  if (m_pLogList == nullptr) return FALSE;
  platform::Bstr line;
  // On failure the caller's string is left untouched.
  if (m_pLogList->GetEntryText(index, &line) != S_OK) return FALSE;
  text = line.Utf8();
  return TRUE;
}

LONG CoLogpane::ServiceGetLogLevel() {
  // This is the answer without a log list. It equals the level the view uses for its minimal
  // setting, so that entry is then the one marked.
  LONG level = 10;
  if (m_pLogList) m_pLogList->GetLogLevel(&level);
  return level;
}

void CoLogpane::ServiceSetLogLevel(LONG level) {
  // The level goes to two places: the stored setting, if it is connected, and the log list.
  // Exceptions from storing are caught here so that the list gets the new level anyway.
  if (m_logLevel.IsConnected()) {
    try {
      m_logLevel.PutValue(platform::Variant(static_cast<int32_t>(level)));
      m_logLevel.SaveProfile();
    } catch (...) {
    }
  }
  if (m_pLogList) m_pLogList->SetLogLevel(level);
}

BOOL CoLogpane::ServiceExecute(const std::string& command) {
  if (m_pCommandHandler == nullptr) return FALSE;
  LONG accepted = 0;
  // The call has to succeed and the handler has to report acceptance; S_OK with accepted left at 0
  // gives FALSE.
  return m_pCommandHandler->Execute(platform::Bstr(command).Get(), &accepted) == S_OK && accepted != 0;
}

BOOL CoLogpane::ServiceListCompletions(const std::string& text) {
  if (m_pCommandHandler == nullptr) return FALSE;
  LONG show = 0;
  return m_pCommandHandler->ListCompletions(platform::Bstr(text).Get(), &show) == S_OK && show != 0;
}

LONG CoLogpane::ServiceComplete(const std::string& text, std::string& completed) {
  if (m_pCommandHandler == nullptr) return 0;
  BSTR result = nullptr;
  LONG matches = 0;
  // The completed text changes only on S_OK with a string returned, but the number of matches is
  // passed on in either case.
  if (m_pCommandHandler->Complete(platform::Bstr(text).Get(), &result, &matches) == S_OK && result)
    completed = platform::BstrToUtf8(result);
  // The returned string belongs to this method, so it is freed even when the call did not give
  // S_OK.
  if (result) SysFreeString(result);
  return matches;
}
