/*
 * Puts the debug-system window inside an ATL control and ties it to its host. WM_CREATE builds the
 * child window and WM_SIZE keeps it filling the control. Init keeps the debug server and opens the
 * storage node, then InitFuncServerIntf hands the target interface to the window, which does the
 * reading and display. Cleanup undoes this and runs once more from FinalRelease, so it has to cope
 * with an already emptied object.
 */
#include "targintf/zircel2/Zr2TargIntfView.h"

#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/commands/ZEBATLCtrlRegistry.h"
#include "platform/com/Bstr.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"
#include "targintf/zircel2/res/Zr2TargIntfViewRes.h"

namespace {

constexpr const char* kZr2TargIntfViewVersion = "Zircel2 Target Interface Window";

}  // namespace

// Makes ATL activate the control with a real window even in a container that offers windowless
// activation; the child window needs an HWND as its parent.
CoZr2TargIntfView::CoZr2TargIntfView() { m_bWindowOnly = TRUE; }

CoZr2TargIntfView::~CoZr2TargIntfView() = default;

void CoZr2TargIntfView::FinalRelease() { Cleanup(); }

// ---------------------------------------------------------------- the control's window

LRESULT CoZr2TargIntfView::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Left unhandled, the message goes on to the CComControl map chained behind this one.
  handled = FALSE;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // A failed creation still returns 0, so the control lives on without its child and OnDraw shows
  // the text instead.
  if (m_wndTargIntf.CreateIn(m_hWnd, RECT{0, 0, client.right - client.left, client.bottom - client.top}))
    m_wndTargIntf.SetHost(this);
  return 0;
}

HRESULT CoZr2TargIntfView::OnDraw(ATL_DRAWINFO& di) {
  if (m_wndTargIntf.GetSafeHwnd() != nullptr || !di.hdcDraw || !di.prcBounds) return S_OK;
  RECT bounds{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
  ::DrawText(di.hdcDraw, "Zr2TargIntfView", -1, &bounds, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  return S_OK;
}

LRESULT CoZr2TargIntfView::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  m_wndTargIntf.SetHost(nullptr);
  return 0;
}

LRESULT CoZr2TargIntfView::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  // lParam packs the new client size: 0x00C80140 gives width 320 and height 200.
  if (m_wndTargIntf.GetSafeHwnd() != nullptr) m_wndTargIntf.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam));
  return 0;
}

// ---------------------------------------------------------------- IZebViewSrv

HRESULT CoZr2TargIntfView::GetVersion(BSTR* version) {
  if (version == nullptr) return E_POINTER;
  *version = platform::Bstr(kZr2TargIntfViewVersion).Detach();
  // Detach passes ownership of the string to the caller; null here means the allocation failed.
  return *version != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoZr2TargIntfView::Init(IUnknown* debugServer, IUnknown* storage) {
  try {
    if (debugServer != nullptr) {
      // The new reference is taken before the old one is released, so passing the same server
      // twice cannot drop its last reference in between.
      debugServer->AddRef();
      if (m_pDebugServer != nullptr) m_pDebugServer->Release();
      m_pDebugServer = debugServer;
      platform::ComPtr<IStorage> stg;
      if (storage != nullptr && SUCCEEDED(storage->QueryInterface(IID_PPV_ARGS(&stg))) && stg) {
        CZEBStorageHandlerWrapper handler;
        if (handler.Create()) {
          // The old node is given up only once the handler exists; a failed Create leaves it in
          // place.
          m_storage.Destroy();
          handler.AttachStg(stg.Get(), 0, FALSE, m_storage);
        }
      }
    } else if (storage != nullptr) {
      m_storage.Create(storage);
    }
  } catch (...) {
    // The storage node stays as it was.
  }
  return S_FALSE;
}

HRESULT CoZr2TargIntfView::Cleanup() {
  m_wndTargIntf.DetachAll();
  m_storage.Destroy();
  if (IUnknown* server = m_pDebugServer) {
    // Cleared before Release, so a call that comes back in during the release, or a second
    // Cleanup, finds no server.
    m_pDebugServer = nullptr;
    server->Release();
  }
  m_diag.DisconnectLogSink();
  m_diag.ReleaseErrorInfoSink();
  return S_OK;
}

HRESULT CoZr2TargIntfView::GetDbgServer(IUnknown** server) {
  if (server == nullptr) return E_POINTER;
  *server = m_pDebugServer;
  if (m_pDebugServer == nullptr) return S_FALSE;
  // The caller gets its own reference and must release it; without a server it gets null and
  // S_FALSE.
  m_pDebugServer->AddRef();
  return S_OK;
}

HRESULT CoZr2TargIntfView::InitFuncServerIntf(IUnknown* server, GUID*, DWORD) {
  if (server == nullptr) return E_INVALIDARG;
  m_wndTargIntf.AttachTargIntf(server);
  return S_OK;
}

// ---------------------------------------------------------------- registration

HRESULT CoZr2TargIntfView::UpdateRegistry(const platform::ClassEntry&, const std::string&, bool registering) {
  // Zeroed first, so a field not set below reaches the registry code as 0 or null.
  _ATL_CONTROL_REGISTRY_DATA data{};
  data.nScriptResId = IDR_ZR2TARGINTFVIEW;
  data.pClsid = &CLSID_Zr2TargIntfView;
  data.pDbgSrvClsid = &CLSID_ZrCoreTargIntf;
  data.nStringResId = IDS_ZR2TARGINTFVIEW;
  data.nIconId = IDI_ZR2TARGINTFVIEW;
  data.nBitmapId = IDB_ZR2TARGINTFVIEW;
  data.nAcceleratorId = -1;
  data.nToolbarCat = 5;
  data.nViewCat = 7;
  data.nMenuCat = 5;
  data.nFrameType = 0;
  data.bMultiInstance = 0;
  data.bShowDirect = 0;
  data.nWidth = 200;
  data.nHeight = 200;
  data.pszProgId = kZr2TargIntfViewProgId;
  data.pszVIProgId = "ZEB.Zircel2TargIntfView";
  data.pszDescription = kZr2TargIntfViewDescription;
  return ZEBATLCtrlUpdateRegistry(data, registering ? TRUE : FALSE);
}

platform::ClassEntry Zr2TargIntfViewClassEntry() {
  return {.clsid = CLSID_Zr2TargIntfView,
          .progId = kZr2TargIntfViewProgId,
          .versionIndependentProgId = nullptr,
          .description = kZr2TargIntfViewDescription,
          .create = platform::CreatorOf<CoZr2TargIntfView>,
          .threadingModel = "Apartment",
          .typeLib = nullptr,
          .programmable = true,
          .updateRegistry = &CoZr2TargIntfView::UpdateRegistry};
}
