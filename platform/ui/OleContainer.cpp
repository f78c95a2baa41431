// Windows that host controls: the container manager, a window's container (its sites, the
// ambient properties, the in-place frame) and the sites (client, in-place and control site of
// one control), and CWnd's side of it (CreateControl and the calls on a control's window).
#include <cstdarg>

#include "platform/com/Bstr.h"
#include "platform/com/Enumerator.h"
#include "platform/com/Runtime.h"
#include "platform/ui/Ole.h"

namespace {

// One shared manager, built on first use and kept for the life of the process. It serves when the
// program names no manager of its own.
COccManager& LibraryOccManager() {
  static COccManager manager;
  return manager;
}

// Null until AfxEnableControlContainer runs, and CWnd::CreateControl fails as long as it is. The
// pointer is borrowed: nothing here deletes it, so a manager passed in has to outlive every use.
COccManager* g_occManager = nullptr;

// HIMETRIC units are hundredths of a millimetre, 2540 to the inch. The 96 pixels per inch are a
// fixed assumption, not read from the display. Extents, font sizes and TransformCoords share it,
// so they have to change together.
constexpr LONG kSiteHimetricPerInch = 2540;
constexpr LONG kSitePixelsPerInch = 96;

}  // namespace

// ---- The manager ----

void AfxEnableControlContainer(COccManager* manager) {
  // Null selects the library's manager, so after this call the pointer is set whatever was passed.
  g_occManager = manager != nullptr ? manager : &LibraryOccManager();
}

COccManager* AfxGetOccManager() { return g_occManager; }

// CreateControlIn keeps the new container in the parent's m_pCtrlCont, and AfxOleWindowGone gives
// it up with InternalRelease.
COleControlContainer* COccManager::CreateContainer(CWnd* wnd) { return new COleControlContainer(wnd); }

// The site comes back without a control. Its creation reference belongs to the container, which
// drops it in DestroySite or when creating the control fails.
COleControlSite* COccManager::CreateSite(COleControlContainer* container) { return new COleControlSite(container); }

BOOL COccManager::IsDialogMessage(CWnd* dialog, LPMSG msg) {
  return dialog != nullptr && ::IsDialogMessage(dialog->m_hWnd, msg);
}

// Copies the window handle at construction and does not follow later changes, so an entry is made
// only once the site has its control's window.
COleControlSiteOrWnd::COleControlSiteOrWnd(COleControlSite* site)
    : m_hWnd(site != nullptr ? site->m_hWnd : nullptr), m_pSite(site) {}

// ---- The container ----

BEGIN_INTERFACE_MAP(COleControlContainer, CCmdTarget)
INTERFACE_PART(COleControlContainer, IID_IOleInPlaceFrame, OleIPFrame)
INTERFACE_PART(COleControlContainer, IID_IOleInPlaceUIWindow, OleIPFrame)
INTERFACE_PART(COleControlContainer, IID_IOleWindow, OleIPFrame)
INTERFACE_PART(COleControlContainer, IID_IOleContainer, OleContainer)
INTERFACE_PART(COleControlContainer, IID_IParseDisplayName, OleContainer)
END_INTERFACE_MAP()

COleControlContainer::COleControlContainer(CWnd* wnd)
    : m_pWnd(wnd), m_crBack(GetSysColor(COLOR_BTNFACE)), m_crFore(GetSysColor(COLOR_WINDOWTEXT)) {}

// Takes entries from the front until none are left. DestroySite erases the entry of the site it is
// given, which is what lets the loop end; an entry without a site is removed here by hand.
COleControlContainer::~COleControlContainer() {
  while (!m_listSitesOrWnds.empty()) {
    COleControlSiteOrWnd* entry = m_listSitesOrWnds.front();
    if (entry->m_pSite != nullptr) {
      DestroySite(entry->m_pSite);  // takes the entry out
    } else {
      m_listSitesOrWnds.pop_front();
      delete entry;
    }
  }
  m_siteMap.clear();  // the sites the list held are gone; others belong to whoever put them in
  if (m_pOleFont != nullptr) m_pOleFont->Release();
}

// Forgets the site everywhere first and only then closes the control. Closing calls into the
// control, which may call back into the site and container, and by then no list, map or active
// pointer leads to the dying site. Null is ignored.
void COleControlContainer::DestroySite(COleControlSite* site) {
  if (site == nullptr) return;
  for (auto it = m_listSitesOrWnds.begin(); it != m_listSitesOrWnds.end();) {
    if ((*it)->m_pSite == site) {
      delete *it;
      it = m_listSitesOrWnds.erase(it);
    } else {
      ++it;
    }
  }
  // Searched by value rather than by window handle, so an entry is found whatever key it was
  // stored under.
  for (auto it = m_siteMap.begin(); it != m_siteMap.end();) {
    if (it->second == site)
      it = m_siteMap.erase(it);
    else
      ++it;
  }
  // Both are plain pointers without a reference. Left set, the next OnUIActivate would call
  // through a released site.
  if (m_pSiteUIActive == site) m_pSiteUIActive = nullptr;
  if (m_pSiteFocus == site) m_pSiteFocus = nullptr;
  site->DestroyControl();
  // Comes last because it gives up the creation reference, which may delete the site.
  site->InternalRelease();
}

// Makes a site, lets it create and activate the control, and records it only when that succeeded,
// so the list and map never hold a half-made site. On failure siteOut stays null and the reason
// goes to failure; both out pointers may be null.
BOOL COleControlContainer::CreateControl(CWnd* wndCtrl, REFCLSID clsid, LPCSTR windowName, DWORD style,
                                         const RECT& rect, UINT id, COleControlSite** siteOut, HRESULT* failure) {
  if (siteOut != nullptr) *siteOut = nullptr;
  // Falls back on the library's manager, so a container called directly works even when none was
  // enabled. CWnd::CreateControl is stricter and stops earlier.
  COccManager* manager = AfxGetOccManager() != nullptr ? AfxGetOccManager() : &LibraryOccManager();
  COleControlSite* site = manager->CreateSite(this);
  if (site == nullptr) {
    if (failure != nullptr) *failure = E_OUTOFMEMORY;
    return FALSE;
  }
  const HRESULT hr = site->CreateControl(wndCtrl, clsid, windowName, style, &rect, id);
  if (FAILED(hr)) {
    if (failure != nullptr) *failure = hr;
    // The site has already closed and released its object on this path, so only the site itself is
    // left to drop.
    site->InternalRelease();
    return FALSE;
  }
  // The map finds a site by its control's window; the list keeps creation order, which FindItem
  // and EnumObjects follow.
  if (site->m_hWnd != nullptr) m_siteMap[site->m_hWnd] = site;
  m_listSitesOrWnds.push_back(new COleControlSiteOrWnd(site));
  if (siteOut != nullptr) *siteOut = site;
  if (failure != nullptr) *failure = S_OK;
  return TRUE;
}

// Builds the ambient font from the first source that works: the font passed in, then the font the
// container's window reports, then a fixed 11 pixel dialog face.
void COleControlContainer::CreateOleFont(CFont* font) {
  // Released and cleared before anything can fail, so a failed creation leaves null, which
  // GetAmbientProp tests, and not a stale pointer.
  if (m_pOleFont != nullptr) m_pOleFont->Release();
  m_pOleFont = nullptr;
  HFONT handle = font != nullptr ? static_cast<HFONT>(*font) : nullptr;
  if (handle == nullptr && m_pWnd != nullptr && m_pWnd->m_hWnd != nullptr)
    handle = reinterpret_cast<HFONT>(::SendMessage(m_pWnd->m_hWnd, WM_GETFONT, 0, 0));
  LOGFONT lf{};
  // WM_GETFONT answers null for a window that uses the system font, so a missing handle is an
  // ordinary case here.
  if (handle == nullptr || !GetFontDescription(handle, &lf)) {
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "MS Shell Dlg");
    lf.lfHeight = -11;
    lf.lfWeight = 400;
  }
  // FONTDESC holds only a pointer to the face name, so this string has to live until
  // OleCreateFontIndirect has returned.
  const std::u16string face = platform::Utf8ToUtf16(lf.lfFaceName);
  FONTDESC desc{sizeof(FONTDESC),
                const_cast<LPOLESTR>(face.c_str()),
                {},
                static_cast<SHORT>(lf.lfWeight),
                static_cast<SHORT>(lf.lfCharSet),
                lf.lfItalic,
                lf.lfUnderline,
                lf.lfStrikeOut};
  // A character height in pixels at 96 to the inch as points in ten-thousandths.
  const LONG height = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
  // A height of -11 gives 11 * 72 * 10000 / 96 = 82500, which is 8.25 points. The product is
  // formed in 64 bits because it would pass the 32-bit limit from 2983 pixels on.
  desc.cySize.int64 = static_cast<LONGLONG>(height) * 72 * 10000 / kSitePixelsPerInch;
  OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&m_pOleFont));
}

// Answers the properties a control asks of its surroundings. FALSE means the property is not
// offered and leaves value untouched; Invoke then reports DISP_E_MEMBERNOTFOUND. The site matters
// only for the display name, the rest is the same for each control in the window.
BOOL COleControlContainer::GetAmbientProp(COleControlSite* site, DISPID id, VARIANT* value) {
  if (value == nullptr) return FALSE;
  platform::Variant v;
  switch (id) {
    // True tells the control that it is running, not being laid out in a designer.
    case DISPID_AMBIENT_USERMODE:
      v = platform::Variant(true);
      break;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_MESSAGEREFLECT:
    case DISPID_AMBIENT_DISPLAYASDEFAULT:
      v = platform::Variant(false);
      break;
    case DISPID_AMBIENT_AUTOCLIP:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
      v = platform::Variant(true);
      break;
    // Colours travel as signed 32-bit integers with the same bits as the COLORREF.
    case DISPID_AMBIENT_BACKCOLOR:
      v = platform::Variant(static_cast<int32_t>(m_crBack));
      break;
    case DISPID_AMBIENT_FORECOLOR:
      v = platform::Variant(static_cast<int32_t>(m_crFore));
      break;
    case DISPID_AMBIENT_LOCALEID:
      v = platform::Variant(static_cast<int32_t>(LOCALE_USER_DEFAULT));
      break;
    case DISPID_AMBIENT_APPEARANCE:
      v = platform::Variant(static_cast<int16_t>(1));
      break;
    // The name is the text of the control's window. A control may ask while it is still being
    // created, before there is a window, and then gets an empty string.
    case DISPID_AMBIENT_DISPLAYNAME: {
      std::string name;
      if (site != nullptr && site->m_pWndCtrl != nullptr && site->m_hWnd != nullptr)
        site->m_pWndCtrl->GetWindowText(name);
      v = platform::Variant(name);
      break;
    }
    case DISPID_AMBIENT_FONT:
      // Made on the first request and kept. A later change of the window's font shows only after
      // CreateOleFont is called again.
      if (m_pOleFont == nullptr) CreateOleFont(nullptr);
      if (m_pOleFont == nullptr) return FALSE;
      v = platform::Variant(static_cast<IDispatch*>(m_pOleFont));
      break;
    default:
      return FALSE;
  }
  // VariantInit overwrites without freeing, so the caller must pass a variant that owns nothing.
  // From here on the caller has to clear the value.
  VariantInit(value);
  v.Detach(value);
  return TRUE;
}

// Returns the first site in creation order when several share an id, and null when none has it.
COleControlSite* COleControlContainer::FindItem(UINT id) const {
  for (COleControlSiteOrWnd* entry : m_listSitesOrWnds)
    if (entry->m_pSite != nullptr && entry->m_pSite->m_nID == id) return entry->m_pSite;
  return nullptr;
}

// Keeps at most one control UI-active. The previous one is told to deactivate first; its own
// OnUIDeactivate may come back during that call and clear the pointer, and the assignment
// afterwards settles it. A site activating again does not deactivate itself.
void COleControlContainer::OnUIActivate(COleControlSite* site) {
  if (m_pSiteUIActive != nullptr && m_pSiteUIActive != site && m_pSiteUIActive->m_pInPlaceObject != nullptr)
    m_pSiteUIActive->m_pInPlaceObject->UIDeactivate();
  m_pSiteUIActive = site;
}

void COleControlContainer::OnUIDeactivate(COleControlSite* site) {
  // The comparison matters when notices arrive late: a control that reports its deactivation after
  // another took over must not wipe out the new one.
  if (m_pSiteUIActive == site) m_pSiteUIActive = nullptr;
}

AFX_IMPLEMENT_PART_IUNKNOWN(COleControlContainer, OleIPFrame)

HRESULT COleControlContainer::XOleIPFrame::GetWindow(HWND* hwnd) {
  // METHOD_PROLOGUE computes pThis, the enclosing object, from the address of this embedded part.
  // A part method needs it before it can reach the container or site.
  METHOD_PROLOGUE(COleControlContainer, OleIPFrame)
  if (hwnd == nullptr) return E_POINTER;
  *hwnd = pThis->m_pWnd != nullptr ? pThis->m_pWnd->m_hWnd : nullptr;
  return *hwnd != nullptr ? S_OK : E_FAIL;
}
HRESULT COleControlContainer::XOleIPFrame::ContextSensitiveHelp(BOOL) { return S_OK; }
// No border space is ever granted, so controls cannot place toolbars around the container's
// window.
HRESULT COleControlContainer::XOleIPFrame::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
HRESULT COleControlContainer::XOleIPFrame::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT COleControlContainer::XOleIPFrame::SetBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT COleControlContainer::XOleIPFrame::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
  METHOD_PROLOGUE(COleControlContainer, OleIPFrame)
  // The site whose control is now active keeps its active object.
  for (auto& [hwnd, site] : pThis->m_siteMap) {
    // Only the site recorded by OnUIActivate is served. With no UI-active site the object is not
    // kept, and the call still reports success.
    if (site != pThis->m_pSiteUIActive) continue;
    // The site owns one reference to its active object. A null object just drops the old one;
    // ReleaseObject drops whatever is left at the end.
    if (site->m_pActiveObject != nullptr) site->m_pActiveObject->Release();
    site->m_pActiveObject = object;
    if (object != nullptr) object->AddRef();
  }
  return S_OK;
}
// The container has no menu or status bar to share, so these calls succeed without effect and a
// control can go on activating.
HRESULT COleControlContainer::XOleIPFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return S_OK; }
HRESULT COleControlContainer::XOleIPFrame::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT COleControlContainer::XOleIPFrame::RemoveMenus(HMENU) { return S_OK; }
HRESULT COleControlContainer::XOleIPFrame::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT COleControlContainer::XOleIPFrame::EnableModeless(BOOL) { return S_OK; }
// S_FALSE says the keystroke was not used, so the control handles it itself.
HRESULT COleControlContainer::XOleIPFrame::TranslateAccelerator(MSG*, WORD) { return S_FALSE; }

AFX_IMPLEMENT_PART_IUNKNOWN(COleControlContainer, OleContainer)

HRESULT COleControlContainer::XOleContainer::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
// Lists the objects of sites that currently have one. The flags are not looked at, so the caller
// gets the same set whichever kinds it asks for.
HRESULT COleControlContainer::XOleContainer::EnumObjects(DWORD, IEnumUnknown** objects) {
  METHOD_PROLOGUE(COleControlContainer, OleContainer)
  if (objects == nullptr) return E_POINTER;
  std::vector<platform::ComPtr<IUnknown>> items;
  for (COleControlSiteOrWnd* entry : pThis->m_listSitesOrWnds)
    if (entry->m_pSite != nullptr && entry->m_pSite->m_pObject != nullptr)
      items.emplace_back(entry->m_pSite->m_pObject);
  return platform::CreateEnumerator<IEnumUnknown>(items, nullptr, objects);
}
// Locks are not counted: the container's life follows its window through AfxOleWindowGone.
HRESULT COleControlContainer::XOleContainer::LockContainer(BOOL) { return S_OK; }

// ---- The site ----

BEGIN_INTERFACE_MAP(COleControlSite, CCmdTarget)
INTERFACE_PART(COleControlSite, IID_IOleClientSite, OleClientSite)
INTERFACE_PART(COleControlSite, IID_IOleInPlaceSite, OleIPSite)
INTERFACE_PART(COleControlSite, IID_IOleInPlaceSiteEx, OleIPSite)
INTERFACE_PART(COleControlSite, IID_IOleInPlaceSiteWindowless, OleIPSite)
INTERFACE_PART(COleControlSite, IID_IOleWindow, OleIPSite)
INTERFACE_PART(COleControlSite, IID_IOleControlSite, OleControlSite)
INTERFACE_PART(COleControlSite, IID_IDispatch, AmbientProps)
END_INTERFACE_MAP()

COleControlSite::COleControlSite(COleControlContainer* container) : m_pCtrlCont(container) {}

// Drops references only. Closing the object and detaching the window is the work of
// DestroyControl, which DestroySite runs before its release.
COleControlSite::~COleControlSite() { ReleaseObject(); }

// Lets go of the secondary interfaces first and the object itself last. Each pointer is cleared,
// so the second call, from the destructor after DestroyControl, finds nothing to release.
void COleControlSite::ReleaseObject() {
  m_dispDriver.ReleaseDispatch();
  if (m_pActiveObject != nullptr) m_pActiveObject->Release();
  m_pActiveObject = nullptr;
  if (m_pInPlaceObject != nullptr) m_pInPlaceObject->Release();
  m_pInPlaceObject = nullptr;
  if (m_pObject != nullptr) m_pObject->Release();
  m_pObject = nullptr;
}

// Creates the object, initialises it, activates it in place and then fits its window into the
// dialog. The first failing step undoes the earlier ones, and wndCtrl is linked only at the very
// end, so a failed call leaves it as it was.
HRESULT COleControlSite::CreateControl(CWnd* wndCtrl, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT* rect,
                                       UINT id) {
  m_clsid = clsid;
  m_nID = id;
  m_dwStyle = style;
  m_pWndCtrl = wndCtrl;
  if (rect != nullptr) m_rect = *rect;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IOleObject,
                                reinterpret_cast<void**>(&m_pObject));
  if (FAILED(hr)) {
    m_pObject = nullptr;
    m_pWndCtrl = nullptr;
    return hr;
  }
  m_pObject->GetMiscStatus(DVASPECT_CONTENT, &m_dwMiscStatus);
  IOleClientSite* clientSite = &m_xOleClientSite;
  // Controls with this flag want ambient properties while they initialise, so they get the site
  // before InitNew. The others get it after InitNew has succeeded.
  if (m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST) m_pObject->SetClientSite(clientSite);
  // A new control: its properties start from their defaults.
  platform::ComPtr<IPersistStreamInit> streamInit;
  // Stream initialisation is preferred to storage. A control that offers neither keeps the success
  // code from CoCreateInstance and goes on uninitialised.
  platform::ComPtr<IPersistStorage> storage;
  if (SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&streamInit))))
    hr = streamInit->InitNew();
  else if (SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&storage))))
    hr = storage->InitNew(nullptr);
  if (SUCCEEDED(hr) && !(m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST)) hr = m_pObject->SetClientSite(clientSite);
  // TRUE hands the reference to m_dispDriver, which releases it in ReleaseDispatch. A control
  // without IDispatch is still created, but has no route for property and method calls.
  IDispatch* dispatch = nullptr;
  if (SUCCEEDED(m_pObject->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    m_dispDriver.AttachDispatch(dispatch, TRUE);
  GetControlInfo();
  if (SUCCEEDED(hr)) {
    const SIZE pixels{m_rect.Width(), m_rect.Height()};
    // Pixels to HIMETRIC: a control of 96 by 48 pixels gets an extent of 2540 by 1270.
    SIZEL extent{pixels.cx * kSiteHimetricPerInch / kSitePixelsPerInch,
                 pixels.cy * kSiteHimetricPerInch / kSitePixelsPerInch};
    m_pObject->SetExtent(DVASPECT_CONTENT, &extent);
    // The control calls back on the in-place site during this verb to learn its parent window,
    // frame and rectangle, so the client site and m_rect must be set by now.
    hr = DoVerb(OLEIVERB_INPLACEACTIVATE);
  }
  if (SUCCEEDED(hr)) {
    m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject));
    // A control that activates without a window of its own counts as a failure, since the styles,
    // id and focus handling below all need one.
    if (m_pInPlaceObject == nullptr || FAILED(m_pInPlaceObject->GetWindow(&m_hWnd)) || m_hWnd == nullptr) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    // Close comes before the site is taken away, so the control can still reach it while shutting
    // down. Clearing the client site makes the object give up its reference to this site, which
    // otherwise would keep both alive.
    m_pObject->Close(OLECLOSE_NOSAVE);
    m_pObject->SetClientSite(nullptr);
    ReleaseObject();
    m_hWnd = nullptr;
    m_pWndCtrl = nullptr;
    return hr;
  }
  // The control's window takes the dialog item's place: its id, the tab and group styles.
  ::SetWindowLongPtr(m_hWnd, GWLP_ID, static_cast<LONG_PTR>(id));
  // Only these three bits come from the caller; the control's other styles stay. A window style of
  // 0x54000000 with 0x50010000 requested becomes 0x54010000. Visibility is left to ShowWindow,
  // since changing the bit alone would not show or hide the window.
  const DWORD taken = WS_TABSTOP | WS_GROUP | WS_DISABLED;
  const LONG_PTR current = ::GetWindowLongPtr(m_hWnd, GWL_STYLE);
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE,
                     static_cast<LONG_PTR>((static_cast<DWORD>(current) & ~taken) | (style & taken)));
  // Null or empty text leaves whatever caption the control gave itself.
  if (windowName != nullptr && *windowName != 0) ::SetWindowText(m_hWnd, windowName);
  ::ShowWindow(m_hWnd, (style & WS_VISIBLE) ? SW_SHOWNA : SW_HIDE);
  if (m_pWndCtrl != nullptr) {
    // The caller's object stands for the window without taking its messages: the control's own
    // object has them.
    m_pWndCtrl->m_hWnd = m_hWnd;
    m_pWndCtrl->m_pCtrlSite = this;
  }
  return S_OK;
}

// Unlinks the caller's window object before anything is closed, so that it no longer refers to
// this site when the window goes. Every pointer and handle is cleared on the way, so calling it
// again does nothing.
void COleControlSite::DestroyControl() {
  if (m_pWndCtrl != nullptr) {
    m_pWndCtrl->m_pCtrlSite = nullptr;
    m_pWndCtrl->m_hWnd = nullptr;
    m_pWndCtrl = nullptr;
  }
  if (m_pObject != nullptr) {
    m_pObject->Close(OLECLOSE_NOSAVE);
    m_pObject->SetClientSite(nullptr);
  }
  ReleaseObject();
  // Closing the object normally destroys its window already, hence the IsWindow test before the
  // handle is used.
  if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

// Runs a verb with the container's window as parent and m_rect as the position, so m_rect has to
// be current, in the parent's client coordinates.
HRESULT COleControlSite::DoVerb(LONG verb, LPMSG msg) {
  if (m_pObject == nullptr) return E_UNEXPECTED;
  HWND parent = m_pCtrlCont != nullptr && m_pCtrlCont->m_pWnd != nullptr ? m_pCtrlCont->m_pWnd->m_hWnd : nullptr;
  return m_pObject->DoVerb(verb, msg, &m_xOleClientSite, 0, parent, &m_rect);
}

void COleControlSite::GetControlInfo() {
  // Reset first, so a control without IOleControl leaves an empty record with no accelerators
  // rather than old data. The size field must be filled in before the call.
  m_ctlInfo = CONTROLINFO{};
  m_ctlInfo.cb = sizeof(CONTROLINFO);
  platform::ComPtr<IOleControl> control;
  if (m_pObject != nullptr && SUCCEEDED(m_pObject->QueryInterface(IID_PPV_ARGS(&control))))
    control->GetControlInfo(&m_ctlInfo);
}

DWORD COleControlSite::GetStyle() const {
  // The live style once there is a window, before that the one asked for at creation.
  return m_hWnd != nullptr ? static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)) : m_dwStyle;
}

// Remembers the rectangle even when there is no in-place object, because DoVerb and
// GetWindowContext read it. Position and clip are the same, so the control is not cut beyond its
// own bounds.
void COleControlSite::SetObjectRects(const RECT& rect) {
  m_rect = rect;
  if (m_pInPlaceObject != nullptr) m_pInPlaceObject->SetObjectRects(&rect, &rect);
}

void COleControlSite::MoveWindow(int x, int y, int width, int height) {
  // Turns a size into edges: 10, 20, 100, 30 becomes the rectangle 10, 20, 110, 50.
  SetObjectRects(CRect(x, y, x + width, y + height));
}

// Splits the request in two. Moving and sizing go through the in-place object so the control
// learns its new rectangle; z-order, showing and the other flags go to the window directly.
BOOL COleControlSite::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
    // Whatever the flags exclude is taken from m_rect. With SWP_NOSIZE, x 5, y 7 and a current
    // rectangle of 10, 10, 110, 40, the control moves to 5, 7 and stays 100 by 30.
    const int left = (flags & SWP_NOMOVE) ? m_rect.left : x;
    const int top = (flags & SWP_NOMOVE) ? m_rect.top : y;
    const int width = (flags & SWP_NOSIZE) ? m_rect.Width() : cx;
    const int height = (flags & SWP_NOSIZE) ? m_rect.Height() : cy;
    MoveWindow(left, top, width, height);
  }
  if (m_hWnd == nullptr) return FALSE;
  // The added flags keep the zero coordinates from being applied. A null insertAfter equals
  // HWND_TOP, so the window is raised unless the caller passes SWP_NOZORDER.
  return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, 0, 0, 0, 0,
                        flags | SWP_NOMOVE | SWP_NOSIZE);
}

void COleControlSite::SetFocus() {
  if (m_hWnd != nullptr) ::SetFocus(m_hWnd);
}

void COleControlSite::InvokeHelperV(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo,
                                    va_list args) {
  // The argument list still belongs to the caller, which has to end it even when this throws.
  m_dispDriver.InvokeHelperV(id, flags, vtRet, result, paramInfo, args);
}

void COleControlSite::GetProperty(DISPID id, VARTYPE vtProp, void* value) const {
  m_dispDriver.GetProperty(id, vtProp, value);
}

void COleControlSite::SetPropertyV(DISPID id, VARTYPE vtProp, va_list args) {
  // The parameter description is a zero-terminated run of one-byte types, so vtProp has to fit in
  // a byte.
  const BYTE info[2] = {static_cast<BYTE>(vtProp), 0};
  // Objects are assigned by reference, plain values by value; dispatch treats these as two
  // separate kinds of property call.
  const WORD flags = (vtProp == VT_DISPATCH || vtProp == VT_UNKNOWN) ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  m_dispDriver.InvokeHelperV(id, flags, VT_EMPTY, nullptr, info, args);
}

// Client site.
AFX_IMPLEMENT_PART_IUNKNOWN(COleControlSite, OleClientSite)
HRESULT COleControlSite::XOleClientSite::SaveObject() { return S_OK; }
HRESULT COleControlSite::XOleClientSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT COleControlSite::XOleClientSite::GetContainer(IOleContainer** container) {
  METHOD_PROLOGUE(COleControlSite, OleClientSite)
  if (container == nullptr) return E_POINTER;
  *container = nullptr;
  if (pThis->m_pCtrlCont == nullptr) return E_NOINTERFACE;
  // The control receives its own reference to the container and has to release it.
  return pThis->m_pCtrlCont->ExternalQueryInterface(&IID_IOleContainer, reinterpret_cast<void**>(container));
}
HRESULT COleControlSite::XOleClientSite::ShowObject() { return S_OK; }
HRESULT COleControlSite::XOleClientSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT COleControlSite::XOleClientSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// In-place site: windowed activation in the container's window.
AFX_IMPLEMENT_PART_IUNKNOWN(COleControlSite, OleIPSite)
HRESULT COleControlSite::XOleIPSite::GetWindow(HWND* hwnd) {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  if (hwnd == nullptr) return E_POINTER;
  *hwnd = pThis->m_pCtrlCont != nullptr && pThis->m_pCtrlCont->m_pWnd != nullptr ? pThis->m_pCtrlCont->m_pWnd->m_hWnd
                                                                                 : nullptr;
  // This window becomes the parent of the control's window, so activation cannot work without it.
  return *hwnd != nullptr ? S_OK : E_FAIL;
}
HRESULT COleControlSite::XOleIPSite::ContextSensitiveHelp(BOOL) { return S_OK; }
HRESULT COleControlSite::XOleIPSite::CanInPlaceActivate() { return S_OK; }
HRESULT COleControlSite::XOleIPSite::OnInPlaceActivate() {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  pThis->m_bInPlaceActive = TRUE;
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::OnUIActivate() {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  pThis->m_bUIActive = TRUE;
  // The container then deactivates the control that was UI-active before.
  if (pThis->m_pCtrlCont != nullptr) pThis->m_pCtrlCont->OnUIActivate(pThis);
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                                      LPRECT clip, LPOLEINPLACEFRAMEINFO frameInfo) {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  if (frame == nullptr || doc == nullptr || pos == nullptr || clip == nullptr) return E_POINTER;
  *frame = nullptr;
  *doc = nullptr;
  // Only the frame is handed out, with a reference the control must release. The document window
  // stays null, which in OLE means that the frame serves as both.
  if (pThis->m_pCtrlCont != nullptr)
    pThis->m_pCtrlCont->ExternalQueryInterface(&IID_IOleInPlaceFrame, reinterpret_cast<void**>(frame));
  *pos = pThis->m_rect;
  *clip = pThis->m_rect;
  // The container's own window is named as the frame, and there are no accelerators to check.
  if (frameInfo != nullptr) {
    frameInfo->fMDIApp = FALSE;
    HWND hwnd = nullptr;
    GetWindow(&hwnd);
    frameInfo->hwndFrame = hwnd;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
  }
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::Scroll(SIZE) { return S_FALSE; }
HRESULT COleControlSite::XOleIPSite::OnUIDeactivate(BOOL) {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  pThis->m_bUIActive = FALSE;
  if (pThis->m_pCtrlCont != nullptr) pThis->m_pCtrlCont->OnUIDeactivate(pThis);
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::OnInPlaceDeactivate() {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  pThis->m_bInPlaceActive = FALSE;
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::DiscardUndoState() { return S_OK; }
HRESULT COleControlSite::XOleIPSite::DeactivateAndUndo() { return S_OK; }
HRESULT COleControlSite::XOleIPSite::OnPosRectChange(LPCRECT pos) {
  METHOD_PROLOGUE(COleControlSite, OleIPSite)
  if (pos == nullptr) return E_POINTER;
  // The control only asks for a new position; it takes effect when the site answers with
  // SetObjectRects. The request is granted as it stands.
  pThis->SetObjectRects(*pos);
  return S_OK;
}
HRESULT COleControlSite::XOleIPSite::OnInPlaceActivateEx(BOOL* noRedraw, DWORD) {
  // FALSE tells the control that it has to redraw itself on activation.
  if (noRedraw != nullptr) *noRedraw = FALSE;
  return OnInPlaceActivate();
}
HRESULT COleControlSite::XOleIPSite::OnInPlaceDeactivateEx(BOOL) { return OnInPlaceDeactivate(); }
HRESULT COleControlSite::XOleIPSite::RequestUIActivate() { return S_OK; }
HRESULT COleControlSite::XOleIPSite::CanWindowlessActivate() { return S_FALSE; }  // windowed only
// From here to OnDefWindowMessage the calls concern windowless controls, which
// CanWindowlessActivate turns away. A control with its own window handles capture, focus and
// painting through that window.
HRESULT COleControlSite::XOleIPSite::GetCapture() { return S_FALSE; }
HRESULT COleControlSite::XOleIPSite::SetCapture(BOOL) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::GetFocus() { return S_FALSE; }
HRESULT COleControlSite::XOleIPSite::SetFocus(BOOL) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::GetDC(LPCRECT, DWORD, HDC* dc) {
  if (dc != nullptr) *dc = nullptr;
  return E_FAIL;
}
HRESULT COleControlSite::XOleIPSite::ReleaseDC(HDC) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::InvalidateRect(LPCRECT, BOOL) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::InvalidateRgn(HRGN, BOOL) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::ScrollRect(INT, INT, LPCRECT, LPCRECT) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::AdjustRect(LPRECT) { return E_FAIL; }
HRESULT COleControlSite::XOleIPSite::OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result != nullptr) *result = 0;
  return S_FALSE;
}

// Control site.
AFX_IMPLEMENT_PART_IUNKNOWN(COleControlSite, OleControlSite)
HRESULT COleControlSite::XOleControlSite::OnControlInfoChanged() {
  // The data read at creation is a copy, so it is read again when the control says its keyboard
  // information changed.
  METHOD_PROLOGUE(COleControlSite, OleControlSite)
  pThis->GetControlInfo();
  return S_OK;
}
HRESULT COleControlSite::XOleControlSite::LockInPlaceActive(BOOL) { return S_OK; }
HRESULT COleControlSite::XOleControlSite::GetExtendedControl(IDispatch** control) {
  if (control != nullptr) *control = nullptr;
  return E_NOTIMPL;
}
// Converts by scale alone, with no offset, so positions and sizes are treated alike. Which
// argument is input and which is output depends on the direction flag.
HRESULT COleControlSite::XOleControlSite::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
  if (himetric == nullptr || container == nullptr) return E_POINTER;
  constexpr DWORD kToContainer = 0x4;  // XFORMCOORDS_HIMETRICTOCONTAINER
  constexpr DWORD kToHimetric = 0x8;   // XFORMCOORDS_CONTAINERTOHIMETRIC
  if (flags & kToContainer) {
    // 2540 HIMETRIC units become 96 pixels.
    container->x = static_cast<float>(himetric->x) * kSitePixelsPerInch / kSiteHimetricPerInch;
    container->y = static_cast<float>(himetric->y) * kSitePixelsPerInch / kSiteHimetricPerInch;
  } else if (flags & kToHimetric) {
    // The added half rounds instead of cutting off: 10 pixels are 264.58 units and come out as
    // 265.
    himetric->x = static_cast<LONG>(container->x * kSiteHimetricPerInch / kSitePixelsPerInch + 0.5f);
    himetric->y = static_cast<LONG>(container->y * kSiteHimetricPerInch / kSitePixelsPerInch + 0.5f);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}
HRESULT COleControlSite::XOleControlSite::TranslateAccelerator(MSG*, DWORD) { return S_FALSE; }
HRESULT COleControlSite::XOleControlSite::OnFocus(BOOL gotFocus) {
  METHOD_PROLOGUE(COleControlSite, OleControlSite)
  if (pThis->m_pCtrlCont != nullptr) {
    // Losing focus clears the record only if it still names this site, so it does no harm when the
    // next control reports its focus first.
    if (gotFocus)
      pThis->m_pCtrlCont->m_pSiteFocus = pThis;
    else if (pThis->m_pCtrlCont->m_pSiteFocus == pThis)
      pThis->m_pCtrlCont->m_pSiteFocus = nullptr;
  }
  return S_OK;
}
HRESULT COleControlSite::XOleControlSite::ShowPropertyFrame() { return E_NOTIMPL; }

// Ambient properties.
AFX_IMPLEMENT_PART_IUNKNOWN(COleControlSite, AmbientProps)
HRESULT COleControlSite::XAmbientProps::GetTypeInfoCount(UINT* count) {
  // No type information and no names are offered, so a control can reach ambient properties only
  // by their fixed DISPIDs.
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT COleControlSite::XAmbientProps::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT COleControlSite::XAmbientProps::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
HRESULT COleControlSite::XAmbientProps::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                                               EXCEPINFO*, UINT*) {
  METHOD_PROLOGUE(COleControlSite, AmbientProps)
  if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  VARIANT value;
  VariantInit(&value);
  if (pThis->m_pCtrlCont == nullptr || !pThis->m_pCtrlCont->GetAmbientProp(pThis, id, &value))
    return DISP_E_MEMBERNOTFOUND;
  // The plain structure copy moves ownership to the caller, so value is cleared only when there is
  // nowhere to put it. The caller's variant must be initialised, because it is cleared first.
  if (result != nullptr) {
    VariantClear(result);
    *result = value;
  } else {
    VariantClear(&value);
  }
  return S_OK;
}

// ---- The window's side ----

namespace {

// Shared by both CreateControl overloads. The parent needs a window already and self must not have
// one yet.
BOOL CreateControlIn(CWnd* self, REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                     UINT id) {
  if (parent == nullptr || parent->m_hWnd == nullptr || self->m_hWnd != nullptr) return FALSE;
  COccManager* manager = AfxGetOccManager();
  if (manager == nullptr) return FALSE;  // AfxEnableControlContainer was not called
  // The first control brings the container into being. It stays with the parent for later
  // controls, even if this one then fails.
  if (parent->m_pCtrlCont == nullptr) {
    parent->m_pCtrlCont = manager->CreateContainer(parent);
    if (parent->m_pCtrlCont == nullptr) return FALSE;
  }
  return parent->m_pCtrlCont->CreateControl(self, clsid, windowName, style, rect, id);
}

}  // namespace

// The unnamed trailing parameters are ignored: a control starts from its defaults, not from a
// saved state.
BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                         CFile*, BOOL, BSTR) {
  return CreateControlIn(this, clsid, windowName, style, rect, parent, id);
}

BOOL CWnd::CreateControl(LPCSTR progId, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, CFile*,
                         BOOL, BSTR) {
  CLSID clsid{};
  // A ProgID that is null or not registered ends here, before any container is made.
  if (progId == nullptr || FAILED(CLSIDFromProgID(platform::Bstr(progId), &clsid))) return FALSE;
  return CreateControlIn(this, clsid, windowName, style, rect, parent, id);
}

// The pointer is lent without an added reference, so the caller must not release it and has to add
// one to keep it.
LPUNKNOWN CWnd::GetControlUnknown() {
  return m_pCtrlSite != nullptr ? static_cast<LPUNKNOWN>(m_pCtrlSite->m_pObject) : nullptr;
}

void CWnd::InvokeHelper(DISPID id, WORD flags, VARTYPE vtRet, void* result, const BYTE* paramInfo, ...) {
  if (m_pCtrlSite == nullptr) AfxThrowOleException(E_UNEXPECTED);
  va_list args;
  va_start(args, paramInfo);
  // Caught only so that va_end runs before the exception travels on.
  try {
    m_pCtrlSite->InvokeHelperV(id, flags, vtRet, result, paramInfo, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void CWnd::GetProperty(DISPID id, VARTYPE vtProp, void* value) const {
  if (m_pCtrlSite == nullptr) AfxThrowOleException(E_UNEXPECTED);
  m_pCtrlSite->GetProperty(id, vtProp, value);
}

// The type is a UINT because va_start needs a last named parameter that argument promotion leaves
// alone, and the 16-bit VARTYPE would be promoted.
void CWnd::SetPropertyList(DISPID id, UINT vtProp, ...) {
  if (m_pCtrlSite == nullptr) AfxThrowOleException(E_UNEXPECTED);
  va_list args;
  va_start(args, vtProp);
  try {
    m_pCtrlSite->SetPropertyV(id, static_cast<VARTYPE>(vtProp), args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

void AfxOleWindowGone(CWnd* wnd) {
  if (COleControlSite* site = wnd->m_pCtrlSite) {
    // The control's window goes with the control, which leaves its container.
    wnd->m_pCtrlSite = nullptr;
    // The container has to drop its entries along with the control. A site without a container has
    // only its control to shut down.
    if (site->m_pCtrlCont != nullptr)
      site->m_pCtrlCont->DestroySite(site);
    else
      site->DestroyControl();
    wnd->m_hWnd = nullptr;
  }
  if (COleControlContainer* container = wnd->m_pCtrlCont) {
    // The controls go first: they let go of the container's frame they hold.
    wnd->m_pCtrlCont = nullptr;
    // DestroySite erases from the container's list, so the sites are copied out before the loop
    // that destroys them.
    std::vector<COleControlSite*> sites;
    for (COleControlSiteOrWnd* entry : container->m_listSitesOrWnds)
      if (entry->m_pSite != nullptr) sites.push_back(entry->m_pSite);
    for (COleControlSite* site : sites) container->DestroySite(site);
    // Gives up the window's reference. A control that still holds the frame interface keeps the
    // container alive until it lets go.
    container->InternalRelease();
  }
}
