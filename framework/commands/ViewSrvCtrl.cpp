/*
 * Implements the COM interfaces of a view-server control, each as a nested part that finds the
 * control through METHOD_PROLOGUE and passes the call on. View-server calls go to
 * CZebBasicViewSrvIntf or the control's IDispatch, and commands go to the control's command map
 * through the shared helpers. In-place deactivation and storage persistence are worked out here on
 * state kept in the control: the active flags, the site, frame and document pointers, the modified
 * flag and the optional handler m_pDefIPersistStorage. UI deactivation has to finish before the
 * site hears of in-place deactivation.
 */
#include "framework/commands/ViewSrvCtrl.h"

#include "framework/base/storage/StgPropExchange.h"
#include "framework/commands/OleCmdTarHelper.h"

namespace {

// Runs in the constructor's initializer list, before CZebViewSrvIntf is built. This works because
// COleControl is the first base and is complete by then; swapping the two bases in the class would
// break it.
platform::DispEventSource* ViewSrvCtrlEventPoint(CCmdTarget* control) {
  return AfxAddConnectionPoint(control, DIID_ZebViewSrvEvents);
}

}  // namespace

IMPLEMENT_DYNCREATE(CViewSrvCtrl, COleControl)

BEGIN_INTERFACE_MAP(CViewSrvCtrl, COleControl)
INTERFACE_PART(CViewSrvCtrl, IID_IZebViewSrv, ZebViewSrv)
INTERFACE_PART(CViewSrvCtrl, IID_IZebViewSrv2, ZebViewSrv)
INTERFACE_PART(CViewSrvCtrl, IID_IOleInPlaceObject, DockOleInPlaceObject)
INTERFACE_PART(CViewSrvCtrl, IID_IOleInPlaceObjectWindowless, DockOleInPlaceObject)
INTERFACE_PART(CViewSrvCtrl, IID_IOleCommandTarget, OleCommandTarget)
INTERFACE_PART(CViewSrvCtrl, IID_IPersistStorage, PersistStorage)
END_INTERFACE_MAP()

CViewSrvCtrl::CViewSrvCtrl() : CZebViewSrvIntf(ViewSrvCtrlEventPoint(this)) {}

CViewSrvCtrl::~CViewSrvCtrl() = default;

// ---- IZebViewSrv ----

AFX_IMPLEMENT_PART_IUNKNOWN(CViewSrvCtrl, ZebViewSrv)

HRESULT CViewSrvCtrl::XZebViewSrv::GetTypeInfoCount(UINT* count) {
  // GetIDispatch(FALSE) returns the pointer without adding a reference, so none of the four
  // dispatch methods releases it.
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  IDispatch* dispatch = pThis->GetIDispatch(FALSE);
  return dispatch != nullptr ? dispatch->GetTypeInfoCount(count) : E_NOTIMPL;
}
HRESULT CViewSrvCtrl::XZebViewSrv::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  IDispatch* dispatch = pThis->GetIDispatch(FALSE);
  return dispatch != nullptr ? dispatch->GetTypeInfo(index, lcid, info) : E_NOTIMPL;
}
HRESULT CViewSrvCtrl::XZebViewSrv::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  IDispatch* dispatch = pThis->GetIDispatch(FALSE);
  return dispatch != nullptr ? dispatch->GetIDsOfNames(iid, names, count, lcid, ids) : E_NOTIMPL;
}
HRESULT CViewSrvCtrl::XZebViewSrv::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                          VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  IDispatch* dispatch = pThis->GetIDispatch(FALSE);
  return dispatch != nullptr ? dispatch->Invoke(id, iid, lcid, flags, params, result, excep, argErr) : E_NOTIMPL;
}
// Naming the base in the call switches off virtual dispatch, so an override of GetVersion in a
// derived control is not reached from here. The other calls qualified this way behave alike.
HRESULT CViewSrvCtrl::XZebViewSrv::GetVersion(BSTR* version) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::GetVersion(version);
}
HRESULT CViewSrvCtrl::XZebViewSrv::GetErrorInfo(BSTR* text) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::GetErrorInfo(text);
}
HRESULT CViewSrvCtrl::XZebViewSrv::Init(IUnknown* debugServer, IUnknown* storage) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::Init(debugServer, storage);
}
HRESULT CViewSrvCtrl::XZebViewSrv::Cleanup() {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::Cleanup();
}
HRESULT CViewSrvCtrl::XZebViewSrv::GetTitle(BSTR* title) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->GetViewSrvTitle(title);
}
HRESULT CViewSrvCtrl::XZebViewSrv::StoreSettings() {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::StoreSettings();
}
HRESULT CViewSrvCtrl::XZebViewSrv::GetDbgServer(IUnknown** server) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::GetDbgServer(server);
}
HRESULT CViewSrvCtrl::XZebViewSrv::HelpFunc(UINT helpId) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::HelpFunc(helpId);
}
HRESULT CViewSrvCtrl::XZebViewSrv::InitFuncServerIntf(IUnknown* server, GUID* iid, DWORD value) {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::InitFuncServerIntf(server, iid, value);
}
HRESULT CViewSrvCtrl::XZebViewSrv::RestoreSettings() {
  METHOD_PROLOGUE(CViewSrvCtrl, ZebViewSrv)
  return pThis->CZebBasicViewSrvIntf::RestoreSettings();
}

// ---- the in-place object ----

AFX_IMPLEMENT_PART_IUNKNOWN(CViewSrvCtrl, DockOleInPlaceObject)

HRESULT CViewSrvCtrl::XDockOleInPlaceObject::GetWindow(HWND* hwnd) {
  // The window is reported only while the control is in-place active. InPlaceDeactivate hides the
  // window without destroying it, so m_hWnd can still be set while this answers E_FAIL with a null
  // handle.
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  if (hwnd == nullptr) return E_POINTER;
  *hwnd = pThis->m_bInPlaceActive ? pThis->m_hWnd : nullptr;
  return *hwnd != nullptr ? S_OK : E_FAIL;
}
HRESULT CViewSrvCtrl::XDockOleInPlaceObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT CViewSrvCtrl::XDockOleInPlaceObject::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT CViewSrvCtrl::XDockOleInPlaceObject::InPlaceDeactivate() {
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  if (!pThis->m_bInPlaceActive) return S_OK;
  // The flag drops before any outside call, so a site that calls back into InPlaceDeactivate gets
  // S_OK at once instead of a second round of notifications.
  pThis->m_bInPlaceActive = FALSE;
  if (pThis->m_bUIActive) UIDeactivate();
  IOleInPlaceSite* site = pThis->m_pInPlaceSite;
  if (site == nullptr) return S_OK;
  IOleInPlaceSiteEx* siteEx = nullptr;
  if (FAILED(site->QueryInterface(IID_PPV_ARGS(&siteEx)))) siteEx = nullptr;
  // A site that knows only the older interface gets the plain notification. The control keeps its
  // site pointer; only the interfaces queried in this method are released.
  if (siteEx == nullptr) {
    if (pThis->m_hWnd != nullptr) pThis->ShowWindow(SW_HIDE);
    site->OnInPlaceDeactivate();
    return S_OK;
  }
  if (pThis->GetMiscStatus() & OLEMISC_ACTIVATEWHENVISIBLE) {
    IOleInPlaceSiteWindowless* windowless = nullptr;
    if (FAILED(siteEx->QueryInterface(IID_PPV_ARGS(&windowless)))) windowless = nullptr;
    // Without windowless support there is a real window to hide. UpdateWindow first paints what is
    // still pending, because OnInPlaceDeactivateEx(TRUE) below tells the site that it need not
    // redraw.
    if (windowless == nullptr && pThis->m_hWnd != nullptr) {
      pThis->UpdateWindow();
      pThis->ShowWindow(SW_HIDE);
    }
    if (windowless != nullptr) windowless->Release();
    siteEx->OnInPlaceDeactivateEx(TRUE);
  } else {
    if (pThis->m_hWnd != nullptr) pThis->ShowWindow(SW_HIDE);
    siteEx->OnInPlaceDeactivate();
  }
  siteEx->Release();
  return S_OK;
}

// Also cancels a UI activation that is still pending, even when the control is not UI active. A
// second call finds m_bUIActive clear and returns early, so frame and document are released once.
HRESULT CViewSrvCtrl::XDockOleInPlaceObject::UIDeactivate() {
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  pThis->m_bPendingUIActivation = FALSE;
  if (!pThis->m_bUIActive) return S_OK;
  pThis->m_bUIActive = FALSE;
  if (pThis->m_pInPlaceDoc != nullptr) pThis->m_pInPlaceDoc->SetActiveObject(nullptr, nullptr);
  if (pThis->m_pInPlaceFrame != nullptr) pThis->m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
  pThis->RemoveFrameLevelUI();
  // FALSE says that the control keeps no undo state, in line with ReactivateAndUndo answering
  // E_NOTIMPL.
  if (pThis->m_pInPlaceSite != nullptr) pThis->m_pInPlaceSite->OnUIDeactivate(FALSE);
  if (pThis->m_pInPlaceFrame != nullptr) pThis->m_pInPlaceFrame->Release();
  if (pThis->m_pInPlaceDoc != nullptr) pThis->m_pInPlaceDoc->Release();
  pThis->m_pInPlaceFrame = nullptr;
  pThis->m_pInPlaceDoc = nullptr;
  return S_OK;
}

HRESULT CViewSrvCtrl::XDockOleInPlaceObject::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  return pThis->OnSetObjectRects(pos, clip) ? S_OK : E_FAIL;
}
// S_FALSE tells the container that the control did not handle the message, so the container does
// its default processing.
HRESULT CViewSrvCtrl::XDockOleInPlaceObject::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                                             LRESULT* result) {
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  return pThis->OnWindowlessMessage(message, wParam, lParam, result) ? S_OK : S_FALSE;
}
HRESULT CViewSrvCtrl::XDockOleInPlaceObject::GetDropTarget(IDropTarget** target) {
  METHOD_PROLOGUE(CViewSrvCtrl, DockOleInPlaceObject)
  if (target == nullptr) return E_POINTER;
  *target = pThis->GetWindowlessDropTarget();
  return *target != nullptr ? S_OK : E_NOTIMPL;
}

// ---- the command target ----

AFX_IMPLEMENT_PART_IUNKNOWN(CViewSrvCtrl, OleCommandTarget)

HRESULT CViewSrvCtrl::XOleCommandTarget::QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                                                     OLECMDTEXT* text) {
  // The group is translated here and in Exec alike, so a command is looked up under the same group
  // when its status is asked and when it runs.
  METHOD_PROLOGUE(CViewSrvCtrl, OleCommandTarget)
  if (commands == nullptr) return OLECMDERR_E_UNKNOWNGROUP;
  // The control's own command map answers, whether or not its window exists yet.
  return _ZebQueryStatusOleCommandHelper(pThis, _ZebTranslateNativeGuidCmdGroup(group), count, commands, text);
}
HRESULT CViewSrvCtrl::XOleCommandTarget::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  METHOD_PROLOGUE(CViewSrvCtrl, OleCommandTarget)
  return _ZebExecOleCommandHelper(pThis, _ZebTranslateNativeGuidCmdGroup(group), id, option, in, out);
}

// ---- storage persistence ----

AFX_IMPLEMENT_PART_IUNKNOWN(CViewSrvCtrl, PersistStorage)

HRESULT CViewSrvCtrl::XPersistStorage::GetClassID(CLSID* clsid) {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  return pThis->GetClassID(clsid);
}
HRESULT CViewSrvCtrl::XPersistStorage::IsDirty() {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  const bool handler = pThis->m_pDefIPersistStorage != nullptr && pThis->m_pDefIPersistStorage->IsDirty() == S_OK;
  // The || binds before the ?:, so either source alone makes the object dirty. A handler that
  // answers anything but S_OK, an error included, counts as unchanged.
  return handler || pThis->IsModified() ? S_OK : S_FALSE;
}
HRESULT CViewSrvCtrl::XPersistStorage::InitNew(IStorage* storage) {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->InitNew(storage);
  pThis->OnResetState();
  pThis->m_bInitialized = TRUE;
  return S_OK;
}
HRESULT CViewSrvCtrl::XPersistStorage::Load(IStorage* storage) {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  HRESULT hr = S_OK;
  // No C++ exception may cross a COM method, so a failed property exchange becomes E_FAIL. The
  // handler still gets its Load, and its result does not change hr.
  try {
    CStgPropExchange px(storage, TRUE);
    pThis->DoPropExchange(&px);
  } catch (...) {
    hr = E_FAIL;
  }
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->Load(storage);
  return hr;
}
HRESULT CViewSrvCtrl::XPersistStorage::Save(IStorage* storage, BOOL sameAsLoad) {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  if (sameAsLoad && IsDirty() != S_OK) return S_OK;
  HRESULT hr = S_OK;
  try {
    CStgPropExchange px(storage, FALSE);
    pThis->DoPropExchange(&px);
    // Only a save into the object's own storage clears the modified flag here. Save(other, FALSE)
    // leaves it set; a following SaveCompleted(other) clears it, while SaveCompleted(nullptr) does
    // not.
    if (sameAsLoad) pThis->SetModifiedFlag(FALSE);
  } catch (...) {
    pThis->OnResetState();
    hr = E_FAIL;
  }
  pThis->m_bInitialized = TRUE;
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->Save(storage, sameAsLoad);
  return hr;
}
HRESULT CViewSrvCtrl::XPersistStorage::SaveCompleted(IStorage* storage) {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  if (storage != nullptr) pThis->SetModifiedFlag(FALSE);
  return pThis->m_pDefIPersistStorage != nullptr ? pThis->m_pDefIPersistStorage->SaveCompleted(storage) : S_OK;
}
// The exchange object lives only inside Load and Save, so just the default handler is asked to let
// go of the storage.
HRESULT CViewSrvCtrl::XPersistStorage::HandsOffStorage() {
  METHOD_PROLOGUE(CViewSrvCtrl, PersistStorage)
  return pThis->m_pDefIPersistStorage != nullptr ? pThis->m_pDefIPersistStorage->HandsOffStorage() : S_OK;
}
