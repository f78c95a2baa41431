// The template library's control bases: CComControl<T> (a control whose window is a CWindowImpl
// of T, activated in place in its container's window) and the default implementations of the
// control interfaces, each over the control's CComControlBase members: IOleObjectImpl,
// IOleInPlaceObjectWindowlessImpl, IOleInPlaceActiveObjectImpl, IOleControlImpl,
// IViewObjectExImpl, IPersistStreamInitImpl, IPersistStorageImpl (the properties of the
// property map in the storage's "Contents" stream), IQuickActivateImpl, IDataObjectImpl,
// IProvideClassInfo2Impl, ISpecifyPropertyPagesImpl. Header only.
//
//   class CThing : public platform::ObjectRoot, public CComCoClass<CThing, &CLSID_Thing>,
//                  public platform::DispatchImpl<IThing>, public CComControl<CThing>,
//                  public IOleObjectImpl<CThing>, public IOleInPlaceObjectWindowlessImpl<CThing>, ... {
//    public:
//     BEGIN_COM_MAP(CThing) ... END_COM_MAP()
//     BEGIN_PROP_MAP(CThing)
//       PROP_ENTRY("Value", 1, CLSID_NULL)
//     END_PROP_MAP()
//     BEGIN_MSG_MAP(CThing)
//       CHAIN_MSG_MAP(CComControl<CThing>)
//     END_MSG_MAP()
//     HRESULT OnDraw(ATL_DRAWINFO& di) override;
//   };
//
// Containers of this layer activate controls windowed; the windowless members answer as their
// interfaces allow (OnWindowMessage goes to the message map, GetDropTarget has none).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"
#include "platform/storage/Storage.h"
#include "platform/ui/AtlWin.h"
#include "platform/ui/Ole.h"

// Supplies the COM plumbing of an embeddable control as templates that T inherits side by side,
// which cast themselves to T and work on the one set of state in CComControlBase. Activation
// starts in DoVerb and runs through the site's calls to a created child window; focus arriving in
// that window raises it to UI active, and deactivation undoes the steps in reverse. Painting by
// WM_PAINT and by IViewObject both end in DrawInto and so in T's OnDraw. Saving and loading walk
// T's property map and reach each value through the control's own dispatch interface. A client
// site has to be set before activation or ambient properties can work.
struct ATL_DRAWINFO {
  UINT cbSize;
  DWORD dwDrawAspect;
  LONG lindex;
  DVTARGETDEVICE* ptd;
  HDC hicTargetDev;
  HDC hdcDraw;
  LPCRECTL prcBounds;  // where to draw, in the context's coordinates
  LPCRECTL prcWBounds;
  BOOL bOptimize;
  BOOL bZoomed;
  BOOL bRectInHimetric;
  SIZEL ZoomNum;
  SIZEL ZoomDen;
};

// ---- Property maps ----

struct ATL_PROPMAP_ENTRY {
  const char* szDesc;  // the property's name (null: a page only)
  DISPID dispid;
  // Points at CLSID_NULL, not null, when a property has no page. The loops over the map take an
  // entry as its end only when both this pointer and the name are null.
  const CLSID* pclsidPropPage;
  const IID* piidDispatch;
  // VT_EMPTY saves the value in whatever type the property returns; any other type makes
  // SavePropertyMap convert the value first and fail if it can't.
  VARTYPE vt;
};

// The map becomes a static function of T holding a constant table, so the persistence and property
// page templates reach it as T::GetPropertyMap() without an object.
#define BEGIN_PROP_MAP(theClass)                     \
  static const ATL_PROPMAP_ENTRY* GetPropertyMap() { \
    static const ATL_PROPMAP_ENTRY pPropMap[] = {
#define PROP_ENTRY(szDesc, dispid, clsid) {szDesc, dispid, &(clsid), &IID_IDispatch, VT_EMPTY},
#define PROP_ENTRY_EX(szDesc, dispid, clsid, iidDispatch) {szDesc, dispid, &(clsid), &(iidDispatch), VT_EMPTY},
#define PROP_ENTRY_TYPE(szDesc, dispid, clsid, vt) {szDesc, dispid, &(clsid), &IID_IDispatch, vt},
// The null name makes saving and loading step over this entry, while the page pointer keeps it
// from ending the map.
#define PROP_PAGE(clsid) {nullptr, 0, &(clsid), &IID_NULL, VT_EMPTY},
// Closes the table with the entry whose name and page are both null. The loops have no count to go
// by, so without it they would run past the table.
#define END_PROP_MAP()                         \
  { nullptr, 0, nullptr, &IID_NULL, VT_EMPTY } \
  }                                            \
  ;                                            \
  return pPropMap;                             \
  }

namespace atl {

// Reads or writes one property through the dispatch interface the entry names, so a control with
// several dispatch interfaces can spread its properties over them. For a get, value receives the
// result; for a put, it is the single argument.
inline HRESULT InvokeProperty(IUnknown* control, const ATL_PROPMAP_ENTRY& e, WORD flags, VARIANT* value) {
  platform::ComPtr<IDispatch> dispatch;
  HRESULT hr = control->QueryInterface(*e.piidDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) return hr;
  // A property put has to pass its new value as an argument named DISPID_PROPERTYPUT; that is the
  // IDispatch convention, and a get has no arguments at all.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  if (flags == DISPATCH_PROPERTYPUT) params = DISPPARAMS{value, &named, 1, 1};
  return dispatch->Invoke(e.dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                          flags == DISPATCH_PROPERTYGET ? value : nullptr, nullptr, nullptr);
}

// The properties of the map, read through the control's dispatch interface, to a stream.
inline HRESULT SavePropertyMap(IUnknown* control, const ATL_PROPMAP_ENTRY* map, IStream* stream) {
  // All values are gathered before the first byte is written, so a property that can't be read or
  // converted fails the save with the stream untouched.
  std::vector<AfxPropRecord> records;
  // A null map counts as an empty one: the loop doesn't start and an empty list of records is
  // written.
  for (const ATL_PROPMAP_ENTRY* e = map; e != nullptr && (e->szDesc != nullptr || e->pclsidPropPage != nullptr); ++e) {
    if (e->szDesc == nullptr) continue;
    platform::Variant value;
    HRESULT hr = InvokeProperty(control, *e, DISPATCH_PROPERTYGET, &value);
    if (FAILED(hr)) return hr;
    if (e->vt != VT_EMPTY && FAILED(value.ChangeType(e->vt))) return DISP_E_TYPEMISMATCH;
    records.push_back({e->szDesc, std::move(value)});
  }
  return AfxWritePropRecords(stream, records);
}

// The properties of the map from a stream, written through the control's dispatch interface.
inline HRESULT LoadPropertyMap(IUnknown* control, const ATL_PROPMAP_ENTRY* map, IStream* stream) {
  std::vector<AfxPropRecord> records;
  // The whole stream is read before any property is set, so a stream that can't be read leaves the
  // control as it was.
  HRESULT hr = AfxReadPropRecords(stream, records);
  if (FAILED(hr)) return hr;
  // Properties are set in the order of the map, not of the stream. A map entry without a record
  // keeps its present value, and a record without an entry is ignored, so maps can gain or lose
  // properties and still load older data.
  for (const ATL_PROPMAP_ENTRY* e = map; e != nullptr && (e->szDesc != nullptr || e->pclsidPropPage != nullptr); ++e) {
    if (e->szDesc == nullptr) continue;
    for (AfxPropRecord& r : records) {
      if (r.name != e->szDesc) continue;
      // The put gets a copy, so the record keeps its value should a second map entry carry the
      // same name.
      platform::Variant value = r.value;
      hr = InvokeProperty(control, *e, DISPATCH_PROPERTYPUT, &value);
      // Stops at the first refused value. Properties set before it keep their new values; nothing
      // is rolled back.
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// Loading and saving share this name; changing it would make storages already written unreadable
// to IPersistStorageImpl.
inline const OLECHAR kContentsStreamName[] = u"Contents";

}  // namespace atl

// The class's CLSID for the implementations that report it.
template <class T, const CLSID* pclsid>
class CComCoClass {
 public:
  static const CLSID& GetObjectCLSID() { return *pclsid; }
};

// ---- The control's state ----

class CComControlBase {
 public:
  explicit CComControlBase(HWND& hwnd) : m_hWndCD(hwnd) {}
  // Gives back the references still held. Telling the site and destroying the window are not done
  // here but in IOleInPlaceObject_InPlaceDeactivate, which Close also runs.
  virtual ~CComControlBase() {
    for (auto& [cookie, sink] : m_oleAdvise) sink->Release();
    if (m_spAdviseSink != nullptr) m_spAdviseSink->Release();
    ReleaseSites();
  }
  // The class holds counted raw pointers and a reference to its own window handle; a copy would
  // release the pointers twice and follow the other object's window.
  CComControlBase(const CComControlBase&) = delete;
  CComControlBase& operator=(const CComControlBase&) = delete;

  // Drawing, in the window (WM_PAINT) and through IViewObject::Draw into any context.
  virtual HRESULT OnDraw(ATL_DRAWINFO& di) {
    (void)di;
    return S_OK;
  }
  // DrawInto calls this one, not OnDraw. A control overrides it to see the drawing record first;
  // otherwise it passes straight on.
  virtual HRESULT OnDrawAdvanced(ATL_DRAWINFO& di) { return OnDraw(di); }
  // The control's own interfaces (T's map) and its window.
  virtual HRESULT ControlQueryInterface(const IID& iid, void** object) = 0;
  // Returns null when no window could be made, which InPlaceActivate takes as a failed activation.
  virtual HWND CreateControlWindow(HWND parent, RECT& pos) = 0;
  // The templates call this as T::GetOleMiscStatus(), so a T that declares its own static version
  // replaces these bits without a virtual call. OLEMISC_SETCLIENTSITEFIRST asks the container to
  // set the site before loading, so that ambient properties can be read by then.
  static DWORD GetOleMiscStatus() {
    return OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
           OLEMISC_RECOMPOSEONRESIZE;
  }

  // Property setters of T have to call this with TRUE for IsDirty and a save on close to notice a
  // change; loading, InitNew and a clearing save reset it.
  void SetDirty(BOOL dirty) { m_bRequiresSave = dirty; }
  BOOL GetDirty() const { return m_bRequiresSave; }
  HRESULT FireViewChange() {
    // The handle is tested because InvalidateRect with a null window means all windows in Win32.
    // The view's sink is told even without a window, since a container may draw the control
    // through IViewObject.
    if (m_hWndCD != nullptr) ::InvalidateRect(m_hWndCD, nullptr, TRUE);
    if (m_spAdviseSink != nullptr) m_spAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
    return S_OK;
  }

  // The ambient properties of the client site.
  HRESULT GetAmbientProperty(DISPID id, VARIANT& value) {
    // Without a site there is nobody to ask. The caller's value is left untouched here and when
    // the site has no dispatch interface; past that point it is cleared before the call.
    if (m_spClientSite == nullptr) return E_UNEXPECTED;
    platform::ComPtr<IDispatch> ambient;
    HRESULT hr = m_spClientSite->QueryInterface(IID_PPV_ARGS(&ambient));
    if (FAILED(hr)) return hr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VariantClear(&value);
    return ambient->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  }
  HRESULT GetAmbientUserMode(BOOL& userMode) {
    platform::Variant v;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_USERMODE, v);
    // On failure userMode keeps what the caller put in it, so callers should set their default
    // first. GetAmbientBackColor treats its colour the same way.
    if (SUCCEEDED(hr)) userMode = v.ToBool() ? TRUE : FALSE;
    return hr;
  }
  HRESULT GetAmbientFontDisp(IFontDisp** font) {
    if (font == nullptr) return E_POINTER;
    *font = nullptr;
    platform::Variant v;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_FONT, v);
    if (FAILED(hr)) return hr;
    // Both types are accepted because IDispatch derives from IUnknown, so punkVal reads either.
    // The query then gives the caller a reference of its own, independent of the one v drops at
    // return.
    if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || v.punkVal == nullptr) return E_FAIL;
    return v.punkVal->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(font));
  }
  HRESULT GetAmbientBackColor(OLE_COLOR& colour) {
    platform::Variant v;
    HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, v);
    if (SUCCEEDED(hr)) colour = v.ToUInt32();
    return hr;
  }

  // The common parts of the interface implementations.
  HRESULT IOleObject_SetClientSite(IOleClientSite* site) {
    // The new site is counted before the old one is released, so setting the same site again can't
    // drop its last reference. Null detaches the control.
    if (site != nullptr) site->AddRef();
    if (m_spClientSite != nullptr) m_spClientSite->Release();
    m_spClientSite = site;
    return S_OK;
  }
  // Works in two stages, each skipped if already reached: in-place activation makes or places the
  // window, then the UIACTIVATE and PRIMARY verbs also take the focus and announce the active
  // object. The rectangle passed in is ignored; the position comes from the site's
  // GetWindowContext.
  HRESULT InPlaceActivate(LONG verb, const RECT* = nullptr) {
    if (!m_bInPlaceActive) {
      if (m_spClientSite == nullptr) return E_UNEXPECTED;
      // The in-place site is asked for once and kept until deactivation, so a retry after a failed
      // attempt finds it already there.
      if (m_spInPlaceSite == nullptr &&
          FAILED(m_spClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&m_spInPlaceSite))))
        return E_NOINTERFACE;
      // Compared with S_OK and not tested with FAILED, because a site refuses with S_FALSE, which
      // is a success code.
      if (m_spInPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
      m_spInPlaceSite->OnInPlaceActivate();
      HWND parent = nullptr;
      m_spInPlaceSite->GetWindow(&parent);
      RECT pos{}, clip{};
      OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
      // GetWindowContext writes over both frame pointers, so references left by an earlier attempt
      // must go first or they would leak.
      ReleaseFrame();
      m_spInPlaceSite->GetWindowContext(&m_spInPlaceFrame, &m_spInPlaceUIWindow, &pos, &clip, &info);
      m_rcPos = pos;
      // The first activation creates the window at the given position; a window that already
      // exists is moved under the new parent instead. SetWindowPos wants a size, so a position of
      // left 10, top 20, right 110, bottom 70 becomes 100 by 50.
      if (m_hWndCD == nullptr) {
        if (parent == nullptr || CreateControlWindow(parent, m_rcPos) == nullptr) {
          // The site was already told of the activation, so a failure here takes that back to keep
          // its calls paired.
          m_spInPlaceSite->OnInPlaceDeactivate();
          return E_FAIL;
        }
      } else {
        ::SetParent(m_hWndCD, parent);
        ::SetWindowPos(m_hWndCD, nullptr, pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      }
      // Set only once the window stands. A focus message arriving during creation finds it FALSE,
      // so OnSetFocus doesn't start a nested activation.
      m_bInPlaceActive = TRUE;
    }
    if ((verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY) && !m_bUIActive) {
      // Set before the site and the focus are touched: SetFocus below can bring WM_SETFOCUS and
      // with it OnSetFocus, which would otherwise activate a second time.
      m_bUIActive = TRUE;
      m_spInPlaceSite->OnUIActivate();
      platform::ComPtr<IOleInPlaceActiveObject> active;
      // The result isn't checked: a control without this interface leaves the pointer null, and
      // the frame is then told that there is no active object.
      ControlQueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active));
      if (m_spInPlaceFrame != nullptr) m_spInPlaceFrame->SetActiveObject(active.Get(), nullptr);
      if (m_spInPlaceUIWindow != nullptr) m_spInPlaceUIWindow->SetActiveObject(active.Get(), nullptr);
      // If the focus is already in the control or one of its child windows it stays there; moving
      // it would take it from the child the user clicked.
      if (m_hWndCD != nullptr && ::GetFocus() != m_hWndCD && !::IsChild(m_hWndCD, ::GetFocus())) ::SetFocus(m_hWndCD);
    }
    return S_OK;
  }
  HRESULT IOleInPlaceObject_UIDeactivate() {
    if (!m_bUIActive) return S_OK;
    // Cleared before the frame and the site are called, so a call back into this method returns at
    // once.
    m_bUIActive = FALSE;
    if (m_spInPlaceFrame != nullptr) m_spInPlaceFrame->SetActiveObject(nullptr, nullptr);
    if (m_spInPlaceUIWindow != nullptr) m_spInPlaceUIWindow->SetActiveObject(nullptr, nullptr);
    if (m_spInPlaceSite != nullptr) m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
  }
  HRESULT IOleInPlaceObject_InPlaceDeactivate() {
    if (!m_bInPlaceActive) return S_OK;
    // The UI stage must end first, while the frame pointers it has to notify are still held;
    // ReleaseFrame below drops them.
    IOleInPlaceObject_UIDeactivate();
    m_bInPlaceActive = FALSE;
    // The window may already be gone, for instance destroyed along with its parent, hence the
    // IsWindow test.
    if (m_hWndCD != nullptr && ::IsWindow(m_hWndCD)) ::DestroyWindow(m_hWndCD);
    ReleaseFrame();
    if (m_spInPlaceSite != nullptr) {
      // The member is emptied before the site is called, so a nested deactivation can't release it
      // again, while the local pointer keeps the site alive through the call.
      IOleInPlaceSite* site = std::exchange(m_spInPlaceSite, nullptr);
      site->OnInPlaceDeactivate();
      site->Release();
    }
    return S_OK;
  }
  HRESULT IOleInPlaceObject_SetObjectRects(LPCRECT pos, LPCRECT) {
    if (pos == nullptr) return E_POINTER;
    // Kept even without a window, because IViewObjectExImpl::Draw takes its size from here when it
    // is given no bounds. The clip rectangle is ignored.
    m_rcPos = *pos;
    if (m_hWndCD != nullptr)
      ::SetWindowPos(m_hWndCD, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
  }
  HRESULT IOleObject_Close(DWORD saveOption) {
    // Saving comes before deactivation, while the window and its contents still exist. Any save
    // option other than OLECLOSE_SAVEIFDIRTY closes without saving.
    if (saveOption == OLECLOSE_SAVEIFDIRTY && m_bRequiresSave && m_spClientSite != nullptr)
      m_spClientSite->SaveObject();
    IOleInPlaceObject_InPlaceDeactivate();
    // Sinks are told of the close but stay registered; their references end with Unadvise or with
    // the control.
    for (auto& [cookie, sink] : m_oleAdvise) sink->OnClose();
    return S_OK;
  }

  // Draws into a context: the drawing record for OnDrawAdvanced.
  HRESULT DrawInto(HDC dc, const RECTL& bounds) {
    // Zeroing the record leaves the zoom, target device and HIMETRIC fields off, so OnDraw can
    // take the bounds as coordinates of the context. prcBounds points at the caller's rectangle
    // and must not be kept after the call.
    ATL_DRAWINFO di{};
    di.cbSize = sizeof di;
    di.dwDrawAspect = DVASPECT_CONTENT;
    di.lindex = -1;
    di.hdcDraw = dc;
    di.prcBounds = &bounds;
    return OnDrawAdvanced(di);
  }

  IOleClientSite* m_spClientSite = nullptr;
  IOleInPlaceSite* m_spInPlaceSite = nullptr;
  IOleInPlaceFrame* m_spInPlaceFrame = nullptr;
  IOleInPlaceUIWindow* m_spInPlaceUIWindow = nullptr;
  IAdviseSink* m_spAdviseSink = nullptr;  // the view's
  DWORD m_viewAspects = 0;
  DWORD m_viewFlags = 0;
  // Each entry owns one reference to its sink, taken in Advise and given back in Unadvise or the
  // destructor.
  std::vector<std::pair<DWORD, IAdviseSink*>> m_oleAdvise;
  // Connections are numbered from a counter, not by their place in the list, so removing one
  // leaves the other numbers valid. Starting at 1 keeps 0 free.
  DWORD m_nextAdvise = 1;
  // A reference to the window class's own handle, not a copy, so it follows the window's creation
  // and destruction without being updated here.
  HWND& m_hWndCD;
  RECT m_rcPos{};
  // Units are hundredths of a millimetre: 2540 is one inch and 1270 half an inch, which makes 96
  // by 48 pixels at 96 dpi.
  SIZEL m_sizeExtent{2540, 1270};  // HIMETRIC
  SIZEL m_sizeNatural{2540, 1270};
  int m_nFreezeEvents = 0;
  BOOL m_bWindowOnly = FALSE;  // containers here activate windowed anyway
  BOOL m_bInPlaceActive = FALSE;
  BOOL m_bUIActive = FALSE;
  BOOL m_bRequiresSave = FALSE;
  BOOL m_bWndLess = FALSE;

 private:
  // Can be called repeatedly: the pointers are cleared after release, so a second call does
  // nothing.
  void ReleaseFrame() {
    if (m_spInPlaceFrame != nullptr) m_spInPlaceFrame->Release();
    if (m_spInPlaceUIWindow != nullptr) m_spInPlaceUIWindow->Release();
    m_spInPlaceFrame = nullptr;
    m_spInPlaceUIWindow = nullptr;
  }
  void ReleaseSites() {
    ReleaseFrame();
    if (m_spInPlaceSite != nullptr) m_spInPlaceSite->Release();
    if (m_spClientSite != nullptr) m_spClientSite->Release();
    m_spInPlaceSite = nullptr;
    m_spClientSite = nullptr;
  }
};

// The control: its window is a CWindowImpl of T (WinBase), whose map chains this one for
// painting and focus.
template <class T, class WinBase = CWindowImpl<T>>
class CComControl : public CComControlBase, public WinBase {
 public:
  CComControl() : CComControlBase(this->m_hWnd) {}

  HRESULT ControlQueryInterface(const IID& iid, void** object) override {
    // T inherits IUnknown through many interface bases, so the query goes through GetUnknown() to
    // name a single one.
    return static_cast<T*>(this)->GetUnknown()->QueryInterface(iid, object);
  }
  HWND CreateControlWindow(HWND parent, RECT& pos) override {
    return static_cast<T*>(this)->Create(parent, pos, nullptr,
                                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  }
  // Tells the container a property changed (IPropertyNotifySink is not kept: nothing to tell).
  HRESULT FireOnChanged(DISPID) { return S_OK; }
  // S_OK lets the setter go on with its change, as no container can object here.
  HRESULT FireOnRequestEdit(DISPID) { return S_OK; }

  // T's own map has to chain to this one, as the sample at the top does; otherwise WM_PAINT never
  // reaches OnDraw and focus never makes the control UI active.
  BEGIN_MSG_MAP(CComControl)
  MESSAGE_HANDLER(WM_PAINT, OnPaint)
  MESSAGE_HANDLER(WM_SETFOCUS, OnSetFocus)
  END_MSG_MAP()

  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(this->m_hWnd, &ps);
    if (dc == nullptr) return 0;
    RECT client{};
    ::GetClientRect(this->m_hWnd, &client);
    const RECTL bounds{client.left, client.top, client.right, client.bottom};
    // The drawing result is dropped, so EndPaint runs even if OnDraw fails; without it the window
    // would stay invalid and be asked to paint again.
    DrawInto(dc, bounds);
    ::EndPaint(this->m_hWnd, &ps);
    return 0;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
    // A click or Tab into a control that is only in-place active completes its activation. Before
    // in-place activation is finished the focus is merely reported to the site.
    if (m_bInPlaceActive && !m_bUIActive) InPlaceActivate(OLEIVERB_UIACTIVATE);
    platform::ComPtr<IOleControlSite> site;
    if (m_spClientSite != nullptr && SUCCEEDED(m_spClientSite->QueryInterface(IID_PPV_ARGS(&site))))
      site->OnFocus(TRUE);
    // Leaves the message unhandled, so processing of the focus goes on after this handler.
    handled = FALSE;
    return 0;
  }
};

// ---- The interface implementations ----

template <class T>
class IOleObjectImpl : public IOleObject {
 public:
  HRESULT SetClientSite(IOleClientSite* site) override { return Self()->IOleObject_SetClientSite(site); }
  HRESULT GetClientSite(IOleClientSite** site) override {
    if (site == nullptr) return E_POINTER;
    *site = Self()->m_spClientSite;
    // The caller receives a reference of its own to release. With no site set, the answer is S_OK
    // and a null pointer.
    if (*site != nullptr) (*site)->AddRef();
    return S_OK;
  }
  HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT Close(DWORD saveOption) override { return Self()->IOleObject_Close(saveOption); }
  HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(DWORD, IDataObject** data) override {
    if (data != nullptr) *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND, LPCRECT pos) override {
    T* pT = Self();
    // The site passed with a verb is used only if none is set; it never replaces the one from
    // SetClientSite.
    if (site != nullptr && pT->m_spClientSite == nullptr) pT->IOleObject_SetClientSite(site);
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
      case OLEIVERB_UIACTIVATE:
      // Opening has no separate window of its own here; it activates in place like the other
      // verbs, without the UI stage that PRIMARY and UIACTIVATE add.
      case OLEIVERB_OPEN:
        return pT->InPlaceActivate(verb, pos);
      case OLEIVERB_HIDE:
        pT->IOleInPlaceObject_UIDeactivate();
        if (pT->m_hWndCD != nullptr) ::ShowWindow(pT->m_hWndCD, SW_HIDE);
        return S_OK;
      case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
      default:
        // Positive numbers are verbs a control defines itself, and an unknown one gets
        // OLEOBJ_S_INVALIDVERB, which is a success code; unknown negative numbers are predefined
        // verbs and fail.
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
  }
  HRESULT EnumVerbs(IEnumOLEVERB** verbs) override {
    if (verbs != nullptr) *verbs = nullptr;
    return OLEOBJ_E_NOVERBS;
  }
  HRESULT Update() override { return S_OK; }
  HRESULT IsUpToDate() override { return S_OK; }
  HRESULT GetUserClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = T::GetObjectCLSID();
    return S_OK;
  }
  HRESULT GetUserType(DWORD, LPOLESTR* userType) override {
    if (userType != nullptr) *userType = nullptr;
    // Sends the caller to the registry for the type's display name, so no string is allocated.
    return OLE_S_USEREG;
  }
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    // Only records the size, in HIMETRIC. The window changes size when the container calls
    // SetObjectRects.
    Self()->m_sizeExtent = *size;
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    *size = Self()->m_sizeExtent;
    return S_OK;
  }
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
    if (sink == nullptr || connection == nullptr) return E_POINTER;
    T* pT = Self();
    sink->AddRef();
    *connection = pT->m_nextAdvise++;
    pT->m_oleAdvise.emplace_back(*connection, sink);
    return S_OK;
  }
  HRESULT Unadvise(DWORD connection) override {
    auto& list = Self()->m_oleAdvise;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first == connection) {
        // The sink is copied out and its entry erased before Release, because erasing invalidates
        // the iterator and the release may run the sink's destructor, which should find the list
        // already settled.
        IAdviseSink* sink = it->second;
        list.erase(it);
        sink->Release();
        return S_OK;
      }
    }
    return OLE_E_NOCONNECTION;
  }
  HRESULT EnumAdvise(IEnumSTATDATA** advise) override {
    if (advise != nullptr) *advise = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(DWORD, DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = T::GetOleMiscStatus();
    return S_OK;
  }
  HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

 private:
  // This downcast holds only if T derives from IOleObjectImpl<T> itself and also from
  // CComControlBase, whose members the methods use.
  T* Self() { return static_cast<T*>(this); }
};

// The container's handle on an activated control: it moves, deactivates and finds the window
// through this interface. Deactivation and placement are passed to the shared base, which makes
// repeated calls harmless.
template <class T>
class IOleInPlaceObjectWindowlessImpl : public IOleInPlaceObjectWindowless {
 public:
  HRESULT GetWindow(HWND* hwnd) override {
    if (hwnd == nullptr) return E_POINTER;
    *hwnd = Self()->m_hWndCD;
    // Before activation and after deactivation there is no window, so the call fails and hands
    // back null.
    return *hwnd != nullptr ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT InPlaceDeactivate() override { return Self()->IOleInPlaceObject_InPlaceDeactivate(); }
  HRESULT UIDeactivate() override { return Self()->IOleInPlaceObject_UIDeactivate(); }
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override {
    return Self()->IOleInPlaceObject_SetObjectRects(pos, clip);
  }
  HRESULT ReactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    LRESULT r = 0;
    T* pT = Self();
    // Runs the message through the same map as the control's real window. S_FALSE tells the
    // container that nothing handled it and the default is its own to apply; the result is then 0
    // unless a handler set it.
    const BOOL handled = pT->ProcessWindowMessage(pT->m_hWndCD, message, wParam, lParam, r, 0);
    if (result != nullptr) *result = r;
    return handled ? S_OK : S_FALSE;
  }
  HRESULT GetDropTarget(IDropTarget** target) override {
    if (target != nullptr) *target = nullptr;
    return E_NOTIMPL;
  }

 private:
  T* Self() { return static_cast<T*>(this); }
};

// The object InPlaceActivate gives to the frame while the control is UI active. Accelerators are
// answered with S_FALSE, which leaves the key to the container, and the frame's notices are
// accepted without effect.
template <class T>
class IOleInPlaceActiveObjectImpl : public IOleInPlaceActiveObject {
 public:
  HRESULT GetWindow(HWND* hwnd) override {
    if (hwnd == nullptr) return E_POINTER;
    *hwnd = static_cast<T*>(this)->m_hWndCD;
    return *hwnd != nullptr ? S_OK : E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  HRESULT OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
};

template <class T>
class IOleControlImpl : public IOleControl {
 public:
  HRESULT GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
  HRESULT OnMnemonic(MSG*) override { return E_NOTIMPL; }
  HRESULT OnAmbientPropertyChange(DISPID) override { return S_OK; }
  HRESULT FreezeEvents(BOOL freeze) override {
    int& frozen = static_cast<T*>(this)->m_nFreezeEvents;
    // Freezes nest: TRUE, TRUE, FALSE leaves 1, so events are still frozen, and an extra FALSE at
    // 0 stays 0. The count is only kept here; T has to look at it before firing.
    frozen += freeze ? 1 : (frozen > 0 ? -1 : 0);
    return S_OK;
  }
};

template <class T>
class IViewObjectExImpl : public IViewObjectEx {
 public:
  HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw, LPCRECTL bounds, LPCRECTL,
               BOOL (*)(ULONG_PTR), ULONG_PTR) override {
    if (draw == nullptr) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
    T* pT = Self();
    // Without bounds the control is drawn at the origin in its last placed size: a position of 10,
    // 20, 110, 70 gives 0, 0, 100, 50. A control never placed gives an empty rectangle.
    const RECTL rect = bounds != nullptr
                           ? *bounds
                           : RECTL{0, 0, pT->m_rcPos.right - pT->m_rcPos.left, pT->m_rcPos.bottom - pT->m_rcPos.top};
    return pT->DrawInto(draw, rect);
  }
  HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) override {
    if (colours != nullptr) *colours = nullptr;
    return E_NOTIMPL;
  }
  HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
    T* pT = Self();
    // There is one view sink, and a new one replaces it; null just removes it. Counting the new
    // before releasing the old keeps a sink that is set twice alive. Aspects and flags are stored
    // for GetAdvise to report.
    if (sink != nullptr) sink->AddRef();
    if (pT->m_spAdviseSink != nullptr) pT->m_spAdviseSink->Release();
    pT->m_spAdviseSink = sink;
    pT->m_viewAspects = aspects;
    pT->m_viewFlags = flags;
    return S_OK;
  }
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
    T* pT = Self();
    if (aspects != nullptr) *aspects = pT->m_viewAspects;
    if (flags != nullptr) *flags = pT->m_viewFlags;
    if (sink != nullptr) {
      *sink = pT->m_spAdviseSink;
      // The caller gets its own reference, or null when no sink is set; each of the three outputs
      // may be left out.
      if (*sink != nullptr) (*sink)->AddRef();
    }
    return S_OK;
  }
  HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    *size = Self()->m_sizeExtent;
    return S_OK;
  }
  HRESULT GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
  HRESULT GetViewStatus(DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
  }
  HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT at, LONG, DWORD* hit) override {
    if (bounds == nullptr || hit == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    // The right and bottom edges lie outside: with bounds from 0 to 100, x = 99 hits and x = 100
    // does not.
    const bool inside = at.x >= bounds->left && at.x < bounds->right && at.y >= bounds->top && at.y < bounds->bottom;
    *hit = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
  }
  HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT r, LONG, DWORD* hit) override {
    if (bounds == nullptr || r == nullptr || hit == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    // Rectangles that only share an edge don't meet: one starting at 100 misses bounds that end at
    // 100.
    const bool meets =
        r->left < bounds->right && r->right > bounds->left && r->top < bounds->bottom && r->bottom > bounds->top;
    *hit = meets ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
  }
  HRESULT GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override { return E_NOTIMPL; }

 private:
  T* Self() { return static_cast<T*>(this); }
};

template <class T>
class IPersistStreamInitImpl : public IPersistStreamInit {
 public:
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = T::GetObjectCLSID();
    return S_OK;
  }
  HRESULT IsDirty() override { return static_cast<T*>(this)->m_bRequiresSave ? S_OK : S_FALSE; }
  HRESULT Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    T* pT = static_cast<T*>(this);
    HRESULT hr = atl::LoadPropertyMap(pT->GetUnknown(), T::GetPropertyMap(), stream);
    // Cleared after the load because the setters it runs may themselves mark the control dirty.
    // After a failed load the flag stays as the setters left it.
    if (SUCCEEDED(hr)) pT->m_bRequiresSave = FALSE;
    return hr;
  }
  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (stream == nullptr) return E_POINTER;
    T* pT = static_cast<T*>(this);
    HRESULT hr = atl::SavePropertyMap(pT->GetUnknown(), T::GetPropertyMap(), stream);
    // A caller writing a copy passes FALSE, and the control stays dirty with respect to its own
    // document.
    if (SUCCEEDED(hr) && clearDirty) pT->m_bRequiresSave = FALSE;
    return hr;
  }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override {
    // Sets no property: a new control starts with the values its constructor gave it.
    static_cast<T*>(this)->m_bRequiresSave = FALSE;
    return S_OK;
  }
};

// The properties go to the storage's "Contents" stream, as IPersistStreamInit writes them.
template <class T>
class IPersistStorageImpl : public IPersistStorage {
 public:
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = T::GetObjectCLSID();
    return S_OK;
  }
  HRESULT IsDirty() override { return static_cast<T*>(this)->m_bRequiresSave ? S_OK : S_FALSE; }
  HRESULT InitNew(IStorage*) override {
    static_cast<T*>(this)->m_bRequiresSave = FALSE;
    return S_OK;
  }
  HRESULT Load(IStorage* storage) override {
    if (storage == nullptr) return E_POINTER;
    platform::ComPtr<IStream> stream;
    // A storage without this stream fails the load with the storage's own error, and no property
    // is touched.
    HRESULT hr = storage->OpenStream(atl::kContentsStreamName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr)) return hr;
    T* pT = static_cast<T*>(this);
    hr = atl::LoadPropertyMap(pT->GetUnknown(), T::GetPropertyMap(), stream.Get());
    if (SUCCEEDED(hr)) pT->m_bRequiresSave = FALSE;
    return hr;
  }
  HRESULT Save(IStorage* storage, BOOL sameAsLoad) override {
    if (storage == nullptr) return E_POINTER;
    platform::ComPtr<IStream> stream;
    // STGM_CREATE replaces an earlier stream, so a shorter set of properties leaves no old bytes
    // behind it.
    HRESULT hr = storage->CreateStream(atl::kContentsStreamName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                       0, &stream);
    if (FAILED(hr)) return hr;
    T* pT = static_cast<T*>(this);
    hr = atl::SavePropertyMap(pT->GetUnknown(), T::GetPropertyMap(), stream.Get());
    // Only a save to the storage the control was loaded from makes it unmodified; saving to
    // another is a copy.
    if (SUCCEEDED(hr) && sameAsLoad) pT->m_bRequiresSave = FALSE;
    return hr;
  }
  // The control keeps no storage or stream pointer between calls, so there is nothing to release
  // in HandsOffStorage or to reopen here.
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }
};

// Lets a container set the site, learn the status bits and connect its event sink in one call
// instead of several.
template <class T>
class IQuickActivateImpl : public IQuickActivate {
 public:
  HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) override {
    if (container == nullptr || control == nullptr) return E_POINTER;
    // Larger structures are accepted; smaller ones are refused because the fields used below might
    // lie past their end.
    if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
    T* pT = static_cast<T*>(this);
    pT->IOleObject_SetClientSite(container->pClientSite);
    control->dwMiscStatus = T::GetOleMiscStatus();
    control->dwViewStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    // A cookie of 0 means not connected; it is overwritten below only if the event sink is really
    // attached.
    control->dwEventCookie = 0;
    control->dwPropNotifyCookie = 0;
    control->dwPointerActivationPolicy = 0;
    if (container->pUnkEventSink != nullptr) {
      // The sink goes to the connection point of the default source interface.
      platform::ComPtr<IProvideClassInfo2> info;
      GUID events{};
      // Any failure in finding the source interface or connecting leaves the cookie at 0 and still
      // returns S_OK: a control without events can be activated all the same.
      if (SUCCEEDED(pT->ControlQueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&info))) &&
          SUCCEEDED(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events))) {
        DWORD cookie = 0;
        if (SUCCEEDED(platform::Advise(pT->GetUnknown(), container->pUnkEventSink, events, &cookie)))
          control->dwEventCookie = cookie;
      }
    }
    return S_OK;
  }
  HRESULT SetContentExtent(LPSIZEL size) override {
    if (size == nullptr) return E_POINTER;
    // The same field as IOleObject's extent, so either interface reports what the other set.
    static_cast<T*>(this)->m_sizeExtent = *size;
    return S_OK;
  }
  HRESULT GetContentExtent(LPSIZEL size) override {
    if (size == nullptr) return E_POINTER;
    *size = static_cast<T*>(this)->m_sizeExtent;
    return S_OK;
  }
};

// A control offers no data of its own; data advise sinks are kept and told nothing.
template <class T>
class IDataObjectImpl : public IDataObject {
 public:
  ~IDataObjectImpl() {
    // Releases the sinks nobody disconnected; DAdvise took a reference for each.
    for (auto& [cookie, sink] : m_dataAdvise) sink->Release();
  }
  HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    // The target device pointer is cleared even on failure, so a caller that frees it finds null.
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** formats) override {
    if (formats != nullptr) *formats = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink* sink, DWORD* connection) override {
    if (sink == nullptr || connection == nullptr) return E_POINTER;
    sink->AddRef();
    *connection = m_nextData++;
    m_dataAdvise.emplace_back(*connection, sink);
    return S_OK;
  }
  HRESULT DUnadvise(DWORD connection) override {
    for (auto it = m_dataAdvise.begin(); it != m_dataAdvise.end(); ++it) {
      if (it->first == connection) {
        IAdviseSink* sink = it->second;
        m_dataAdvise.erase(it);
        sink->Release();
        return S_OK;
      }
    }
    return OLE_E_NOCONNECTION;
  }
  HRESULT EnumDAdvise(IEnumSTATDATA** advise) override {
    if (advise != nullptr) *advise = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<std::pair<DWORD, IAdviseSink*>> m_dataAdvise;
  DWORD m_nextData = 1;
};

// Class info without type libraries: GetClassInfo answers E_NOTIMPL, GetGUID the default source.
template <const CLSID* pcoclsid, const IID* psrcid, const GUID* plibid = nullptr, WORD wMajor = 1, WORD wMinor = 0>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
 public:
  HRESULT GetClassInfo(ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetGUID(DWORD kind, GUID* guid) override {
    if (guid == nullptr) return E_POINTER;
    *guid = GUID{};
    // Only the default source dispatch interface can be asked for. QuickActivate relies on this
    // answer to choose the connection point for the container's sink.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || psrcid == nullptr) return E_INVALIDARG;
    *guid = *psrcid;
    return S_OK;
  }
};

// The property pages of the property map (each CLSID once, CLSID_NULL left out).
template <class T>
class ISpecifyPropertyPagesImpl : public ISpecifyPropertyPages {
 public:
  HRESULT GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    std::vector<GUID> found;
    for (const ATL_PROPMAP_ENTRY* e = T::GetPropertyMap();
         e != nullptr && (e->szDesc != nullptr || e->pclsidPropPage != nullptr); ++e) {
      // Entries whose property has no page carry CLSID_NULL and must not show up as a page.
      if (e->pclsidPropPage == nullptr || *e->pclsidPropPage == CLSID_NULL) continue;
      bool seen = false;
      // Pages keep the order of their first appearance: entries naming A, none, B, A give A, B.
      // The search is linear, which suits the short lists a map holds.
      for (const GUID& g : found) seen = seen || g == *e->pclsidPropPage;
      if (!seen) found.push_back(*e->pclsidPropPage);
    }
    pages->cElems = static_cast<ULONG>(found.size());
    pages->pElems = nullptr;
    // Having no pages is a success with a count of 0 and a null array, not an error.
    if (found.empty()) return S_OK;
    // Allocated with the COM task allocator because the caller owns the array and frees it with
    // CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(found.size() * sizeof(GUID)));
    if (pages->pElems == nullptr) {
      // The count was already set, so it goes back to 0 to match the null array.
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < found.size(); ++i) pages->pElems[i] = found[i];
    return S_OK;
  }
};
