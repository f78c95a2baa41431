// COleControl: an OLE control whose window is a child of its container's window while it is
// active in place, with the object, in-place, control, view, persistence and class-info parts.
#include "platform/ui/OleControl.h"

#include <cstdarg>

#include "platform/com/Bstr.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/storage/Storage.h"

namespace {

// OLE extents are measured in HIMETRIC units, hundredths of a millimetre, 2540 to the inch, while
// windows are measured in pixels. The pixel density is fixed at 96, so 96 pixels convert to 2540
// units whatever the screen's real resolution is.
constexpr LONG kCtlHimetricPerInch = 2540;
constexpr LONG kCtlPixelsPerInch = 96;
// Load and Save must agree on this stream name. Changing it makes Load fail on storages that were
// saved earlier, because OpenStream would look for a stream they don't hold.
const OLECHAR kContentsStream[] = u"Contents";

// The default handler's storage side: a stand-in that keeps nothing of its own.
class NullDefaultHandler : public platform::ObjectRoot, public IPersistStorage {
 public:
  BEGIN_COM_MAP(NullDefaultHandler)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(IPersist)
  END_COM_MAP()
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID{};
    return S_OK;
  }
  // S_FALSE means unchanged, so with this handler in place the control's own modified flag alone
  // decides what XPersistStorage::IsDirty reports.
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT InitNew(IStorage*) override { return S_OK; }
  HRESULT Load(IStorage*) override { return S_OK; }
  HRESULT Save(IStorage*, BOOL) override { return S_OK; }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }
};

}  // namespace

// Several identifiers share one part because the part's interface derives from the others: the
// in-place object part also answers for IOleWindow, and the view part for all three view
// interfaces. An entry may only name a part whose interface is, or derives from, the one listed.
BEGIN_INTERFACE_MAP(COleControl, CWnd)
INTERFACE_PART(COleControl, IID_IOleObject, OleObject)
INTERFACE_PART(COleControl, IID_IOleInPlaceObject, OleInPlaceObject)
INTERFACE_PART(COleControl, IID_IOleInPlaceObjectWindowless, OleInPlaceObject)
INTERFACE_PART(COleControl, IID_IOleWindow, OleInPlaceObject)
INTERFACE_PART(COleControl, IID_IOleInPlaceActiveObject, OleInPlaceActiveObject)
INTERFACE_PART(COleControl, IID_IOleControl, OleControl)
INTERFACE_PART(COleControl, IID_IViewObject, ViewObject)
INTERFACE_PART(COleControl, IID_IViewObject2, ViewObject)
INTERFACE_PART(COleControl, IID_IViewObjectEx, ViewObject)
INTERFACE_PART(COleControl, IID_IPersistStorage, PersistStorage)
INTERFACE_PART(COleControl, IID_IPersist, PersistStorage)
INTERFACE_PART(COleControl, IID_IPersistStreamInit, PersistStreamInit)
INTERFACE_PART(COleControl, IID_IProvideClassInfo, ProvideClassInfo)
INTERFACE_PART(COleControl, IID_IProvideClassInfo2, ProvideClassInfo)
END_INTERFACE_MAP()

BEGIN_MESSAGE_MAP(COleControl, CWnd)
ON_WM_PAINT()
ON_WM_SETFOCUS()
ON_WM_SIZE()
END_MESSAGE_MAP()

COleControl::COleControl() {
  EnableAutomation();
  NullDefaultHandler* handler = nullptr;
  // The member takes over the new handler's reference, which the destructor gives up. Creation may
  // fail, so each later use of the pointer checks it for null first.
  if (SUCCEEDED(platform::CreateInstance(&handler))) m_pDefIPersistStorage = handler;
  // A new control is 100 by 50 pixels, stored as 2645 by 1322 HIMETRIC units, until the container
  // or a window resize says otherwise.
  SetInitialSize(100, 50);
}

// Gives back the references the control still holds. The in-place pointers are normally null by
// now if InPlaceDeactivate has run, but a control released while active still has them.
COleControl::~COleControl() {
  for (auto& [cookie, sink] : m_adviseSinks) sink->Release();
  if (m_xViewObject.m_sink != nullptr) m_xViewObject.m_sink->Release();
  if (m_pInPlaceFrame != nullptr) m_pInPlaceFrame->Release();
  if (m_pInPlaceDoc != nullptr) m_pInPlaceDoc->Release();
  if (m_pInPlaceSite != nullptr) m_pInPlaceSite->Release();
  if (m_pClientSite != nullptr) m_pClientSite->Release();
  if (m_pDefIPersistStorage != nullptr) m_pDefIPersistStorage->Release();
}

void COleControl::OnFinalRelease() {
  // The window goes while the object is still whole, so messages sent during its destruction reach
  // the derived class's handlers. Inside the destructor the derived part would already be gone.
  // The delete that follows means a control must be allocated with new.
  if (m_hWnd != nullptr) DestroyWindow();
  delete this;
}

// The base class has no class identifier to offer. Both persistence parts and GetUserClassID
// forward here and pass this result on to the container.
HRESULT COleControl::GetClassID(LPCLSID) { return E_NOTIMPL; }

// These flags steer the container: it should activate the control whenever it is visible, and set
// the client site before loading state, so that ambient properties can be read during the load.
// They also say that the control wants to redraw itself after a resize rather than have its
// picture scaled.
DWORD COleControl::GetMiscStatus() {
  return OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
         OLEMISC_RECOMPOSEONRESIZE;
}

// Only the pointers are kept, so both identifiers must outlive the control, as static constants
// do. FireEvent and GetGUID read through the events pointer later, and a null one means the
// control has no events.
void COleControl::InitializeIIDs(const IID* primary, const IID* events) {
  m_piidPrimary = primary;
  m_piidEvents = events;
  EnableConnections();
  // The lookup comes first so that a second call, or a connection point that exists already,
  // doesn't lead to a duplicate for the same interface.
  if (events != nullptr && AfxGetConnectionPoint(this, *events) == nullptr) AfxAddConnectionPoint(this, *events);
}

// The default appearance is a plain fill. The ambient colour may be a system colour index, so it
// has to pass through TranslateColor before it can be used for drawing.
void COleControl::OnDraw(CDC* dc, const CRect& bounds, const CRect&) {
  dc->FillSolidRect(&bounds, TranslateColor(AmbientBackColor()));
}

// One routine serves loading, saving and resetting; the flag given to CRecordPropExchange sets the
// direction. The base class has no properties of its own to exchange.
void COleControl::DoPropExchange(CPropExchange*) {}

void COleControl::OnResetState() {
  // Resetting is a load from an empty record list: the exchange runs in the loading direction but
  // has no stored value to find for any property.
  std::vector<AfxPropRecord> none;
  CRecordPropExchange px(none, TRUE);
  DoPropExchange(&px);
}

// The position is remembered even without a window, because XViewObject::Draw takes its size from
// it when the caller gives no bounds. The clipping rectangle is not used.
BOOL COleControl::OnSetObjectRects(LPCRECT pos, LPCRECT) {
  if (pos == nullptr) return FALSE;
  m_rcPos = *pos;
  // MoveWindow wants a width and a height, not a right and bottom edge: a rectangle from (10, 20)
  // to (110, 70) becomes 100 by 50. A change of size comes back through OnSize, which updates the
  // extent.
  if (m_hWnd != nullptr) MoveWindow(pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
  return TRUE;
}

// FALSE makes OnWindowMessage answer S_FALSE, which tells the container that the message was not
// handled. The control gets its messages through a real window instead.
BOOL COleControl::OnWindowlessMessage(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Reports an empty accelerator table, so the container has no mnemonics to route here. The
// structure's size field is already filled in by XOleControl::GetControlInfo.
void COleControl::OnGetControlInfo(CONTROLINFO* info) {
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
}

// The position is in the client coordinates of the parent, which must exist because this is a
// child window; OnActivateInPlace checks that before calling. The clip styles keep the control
// from painting over its siblings and its own children.
BOOL COleControl::CreateControlWindow(HWND parent, const CRect& pos, LPCRECT) {
  return CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, pos.left, pos.top,
                  pos.Width(), pos.Height(), parent, 0);
}

// Multiplying before dividing keeps the precision: 100 pixels give 254000 / 96 = 2645, whereas
// dividing first would give 26 * 100 = 2600.
void COleControl::SetInitialSize(int cx, int cy) {
  m_extent.cx = cx * kCtlHimetricPerInch / kCtlPixelsPerInch;
  m_extent.cy = cy * kCtlHimetricPerInch / kCtlPixelsPerInch;
}

// Works from the stored extent, not from the window, so it also answers while the control is
// inactive. An extent of 2540 units gives 96 pixels.
BOOL COleControl::GetControlSize(int* cx, int* cy) const {
  if (cx == nullptr || cy == nullptr) return FALSE;
  *cx = m_extent.cx * kCtlPixelsPerInch / kCtlHimetricPerInch;
  *cy = m_extent.cy * kCtlPixelsPerInch / kCtlHimetricPerInch;
  return TRUE;
}

// Both routes are needed: an active control repaints through its window, while a container that
// draws the control itself learns of the change only through its view sink. A null rectangle
// invalidates the whole client area, and -1 stands for the entire view.
void COleControl::InvalidateControl(LPCRECT rect) {
  if (m_hWnd != nullptr) InvalidateRect(rect, TRUE);
  if (m_xViewObject.m_sink != nullptr) m_xViewObject.m_sink->OnViewChange(DVASPECT_CONTENT, -1);
}

// The type of the variable behind value must match vt: BOOL for VT_BOOL, std::string for VT_BSTR,
// IDispatch pointer for VT_DISPATCH, and so on. The cast is unchecked, so a mismatch overwrites
// memory. FALSE means there is no site, no such property or no conversion, and the caller should
// use its own default.
BOOL COleControl::GetAmbientProperty(DISPID id, VARTYPE vt, void* value) {
  if (m_pClientSite == nullptr || value == nullptr) return FALSE;
  platform::ComPtr<IDispatch> ambient;
  if (FAILED(m_pClientSite->QueryInterface(IID_PPV_ARGS(&ambient)))) return FALSE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  platform::Variant result;
  if (FAILED(
          ambient->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr)))
    return FALSE;
  // A caller asking for VT_VARIANT wants the value in whatever type the container gave, so this
  // comes before the conversion.
  if (vt == VT_VARIANT) return SUCCEEDED(result.Detach(static_cast<VARIANT*>(value)));
  if (FAILED(result.ChangeType(vt))) return FALSE;
  // After ChangeType the variant holds exactly the type asked for, which makes it valid to read
  // the matching union member.
  switch (vt) {
    // VARIANT_TRUE is -1 while TRUE is 1; the comparison turns one into the other.
    case VT_BOOL:
      *static_cast<BOOL*>(value) = result.boolVal != VARIANT_FALSE;
      break;
    case VT_I2:
      *static_cast<short*>(value) = result.iVal;
      break;
    case VT_I4:
      *static_cast<LONG*>(value) = result.lVal;
      break;
    case VT_UI4:
      *static_cast<ULONG*>(value) = result.ulVal;
      break;
    case VT_BSTR:
      *static_cast<std::string*>(value) = result.ToUtf8();
      break;
    case VT_DISPATCH:
      *static_cast<IDispatch**>(value) = result.pdispVal;
      // Marking the variant empty keeps its destructor from releasing the object just handed out.
      // The reference now belongs to the caller, as AmbientFont shows by releasing it.
      result.vt = VT_EMPTY;
      break;
    default:
      return FALSE;
  }
  return TRUE;
}

// Without a site, or when the container doesn't supply the property, the control takes itself to
// be running for a user and not in a designer.
BOOL COleControl::AmbientUserMode() {
  BOOL user = TRUE;
  return GetAmbientProperty(DISPID_AMBIENT_USERMODE, VT_BOOL, &user) ? user : TRUE;
}

// The caller owns the returned reference and must release it. The dispatch pointer from the
// ambient property is only a step on the way and is released here, whether or not the object turns
// out to be a font.
LPFONTDISP COleControl::AmbientFont() {
  IDispatch* font = nullptr;
  if (!GetAmbientProperty(DISPID_AMBIENT_FONT, VT_DISPATCH, &font) || font == nullptr) return nullptr;
  IFontDisp* fontDisp = nullptr;
  font->QueryInterface(IID_IFontDisp, reinterpret_cast<void**>(&fontDisp));
  font->Release();
  return fontDisp;
}

// The value travels as a signed LONG, and the cast back keeps its top bit, which TranslateColor
// tests. The fallback is already a plain RGB value with that bit clear, so it passes through
// TranslateColor unchanged.
OLE_COLOR COleControl::AmbientBackColor() {
  LONG colour = 0;
  return GetAmbientProperty(DISPID_AMBIENT_BACKCOLOR, VT_I4, &colour) ? static_cast<OLE_COLOR>(colour)
                                                                      : GetSysColor(COLOR_WINDOW);
}

OLE_COLOR COleControl::AmbientForeColor() {
  LONG colour = 0;
  return GetAmbientProperty(DISPID_AMBIENT_FORECOLOR, VT_I4, &colour) ? static_cast<OLE_COLOR>(colour)
                                                                      : GetSysColor(COLOR_WINDOWTEXT);
}

// For example, 0x80000005 selects system colour 5, COLOR_WINDOW, while 0x00FF0000 is returned as
// it is, pure blue in COLORREF byte order.
COLORREF COleControl::TranslateColor(OLE_COLOR colour) const {
  // 0x80000000 | index: a system colour.
  if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFFu));
  return colour & 0x00FFFFFFu;
}

// The bytes of paramInfo describe the variable arguments, which must match them in number and
// type, since the compiler can't check this.
void COleControl::FireEvent(DISPID id, const BYTE* paramInfo, ...) {
  va_list args;
  va_start(args, paramInfo);
  std::vector<platform::Variant> list = AfxArgsFromList(paramInfo, args);
  va_end(args);
  // Events fired while the container has them frozen are dropped, not queued for later.
  if (m_nFreezeEvents > 0 || m_piidEvents == nullptr) return;
  if (platform::DispEventSource* point = AfxGetConnectionPoint(this, *m_piidEvents)) point->FireArgs(id, list);
}

// Activation has two stages, in place and then user interface, each guarded by its own flag. A
// call therefore does only what is still to be done: a control already active in place goes
// straight to the second stage, and one that is fully active just returns S_OK.
HRESULT COleControl::OnActivateInPlace(BOOL uiActivate, LPMSG) {
  if (!m_bInPlaceActive) {
    if (m_pClientSite == nullptr) return E_UNEXPECTED;
    if (m_pInPlaceSite == nullptr &&
        FAILED(m_pClientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&m_pInPlaceSite))))
      return E_NOINTERFACE;
    // The test is against S_OK and not for mere success, because a site refuses with S_FALSE,
    // which is a success code.
    if (m_pInPlaceSite->CanInPlaceActivate() != S_OK) {
      m_pInPlaceSite->Release();
      m_pInPlaceSite = nullptr;
      return E_FAIL;
    }
    // The site must hear of the activation before it is asked for its window context. From here on
    // a failure has to be balanced with OnInPlaceDeactivate, as the window creation below does.
    m_pInPlaceSite->OnInPlaceActivate();
    HWND parent = nullptr;
    m_pInPlaceSite->GetWindow(&parent);
    RECT pos{}, clip{};
    OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
    // GetWindowContext overwrites both pointers, so older references are released first. Clearing
    // them as well means that a failed call leaves null, not stale pointers.
    if (m_pInPlaceFrame != nullptr) m_pInPlaceFrame->Release();
    if (m_pInPlaceDoc != nullptr) m_pInPlaceDoc->Release();
    m_pInPlaceFrame = nullptr;
    m_pInPlaceDoc = nullptr;
    m_pInPlaceSite->GetWindowContext(&m_pInPlaceFrame, &m_pInPlaceDoc, &pos, &clip, &info);
    m_rcPos = pos;
    if (m_hWnd == nullptr) {
      if (parent == nullptr || !CreateControlWindow(parent, m_rcPos, &clip)) {
        m_pInPlaceSite->OnInPlaceDeactivate();
        return E_FAIL;
      }
    } else {
      ::SetParent(m_hWnd, parent);
      // A window that already exists is moved under the container's window and into place, then
      // shown with SW_SHOWNA, which doesn't activate it.
      OnSetObjectRects(&pos, &clip);
      ShowWindow(SW_SHOWNA);
    }
    // Set only once the window exists. Until then OnSetFocus sees an inactive control and does not
    // start user interface activation halfway through.
    m_bInPlaceActive = TRUE;
  }
  if (uiActivate && !m_bUIActive) {
    // The flag must be set before SetFocus below. That call delivers WM_SETFOCUS at once, and
    // OnSetFocus would otherwise come back in here and activate a second time.
    m_bUIActive = TRUE;
    m_pInPlaceSite->OnUIActivate();
    // Registering the active object is what lets the frame offer its keyboard messages to
    // TranslateAccelerator on that part.
    if (m_pInPlaceFrame != nullptr) m_pInPlaceFrame->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
    if (m_pInPlaceDoc != nullptr) m_pInPlaceDoc->SetActiveObject(&m_xOleInPlaceActiveObject, nullptr);
    // Focus is left alone when it is already in the control or in one of its children; otherwise a
    // click into an inner child window would lose its focus to the outer one.
    if (m_hWnd != nullptr && ::GetFocus() != m_hWnd && !::IsChild(m_hWnd, ::GetFocus())) ::SetFocus(m_hWnd);
  }
  return S_OK;
}

// Undoes the second stage of OnActivateInPlace only: the window stays and the control remains
// active in place. The flag is cleared first, so a call coming back from the container finds
// nothing left to do.
HRESULT COleControl::UIDeactivate() {
  if (!m_bUIActive) return S_OK;
  m_bUIActive = FALSE;
  RemoveFrameLevelUI();
  // Passing null makes the frame and document drop their pointer to the control's active object,
  // so they stop sending it keystrokes.
  if (m_pInPlaceFrame != nullptr) m_pInPlaceFrame->SetActiveObject(nullptr, nullptr);
  if (m_pInPlaceDoc != nullptr) m_pInPlaceDoc->SetActiveObject(nullptr, nullptr);
  if (m_pInPlaceSite != nullptr) m_pInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT COleControl::InPlaceDeactivate() {
  if (!m_bInPlaceActive) return S_OK;
  // This has to come first, because it still needs the frame, document and site pointers that are
  // released further down.
  UIDeactivate();
  m_bInPlaceActive = FALSE;
  if (m_hWnd != nullptr) DestroyWindow();
  // The site moves to a local before it is notified, so the control is already fully inactive if
  // the site calls back. The next activation asks the client site for a new pointer.
  IOleInPlaceSite* site = m_pInPlaceSite;
  m_pInPlaceSite = nullptr;
  if (m_pInPlaceFrame != nullptr) m_pInPlaceFrame->Release();
  if (m_pInPlaceDoc != nullptr) m_pInPlaceDoc->Release();
  m_pInPlaceFrame = nullptr;
  m_pInPlaceDoc = nullptr;
  if (site != nullptr) {
    site->OnInPlaceDeactivate();
    site->Release();
  }
  return S_OK;
}

// Properties are first gathered in memory, so an exchange that throws leaves the stream untouched.
// The exception becomes E_FAIL because it must not cross a COM interface.
HRESULT COleControl::SavePropsToStream(IStream* stream) {
  std::vector<AfxPropRecord> records;
  CRecordPropExchange px(records, FALSE);
  try {
    DoPropExchange(&px);
  } catch (...) {
    return E_FAIL;
  }
  return AfxWritePropRecords(stream, records);
}

HRESULT COleControl::LoadPropsFromStream(IStream* stream) {
  std::vector<AfxPropRecord> records;
  // All records are read before the first property is set, so a stream that can't be read changes
  // nothing in the control.
  HRESULT hr = AfxReadPropRecords(stream, records);
  if (FAILED(hr)) return hr;
  CRecordPropExchange px(records, TRUE);
  try {
    DoPropExchange(&px);
  } catch (...) {
    return E_FAIL;
  }
  InvalidateControl();
  return S_OK;
}

// Painting goes through the same OnDraw as XViewObject::Draw, so the control looks alike in its
// window and when the container draws it. The whole client area is passed as the part to redraw.
void COleControl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  OnDraw(&dc, client, client);
}

void COleControl::OnSetFocus(CWnd* oldWnd) {
  CWnd::OnSetFocus(oldWnd);
  // A control that is active in place gets its user interface once focus arrives, for instance
  // after a click. The second test stops the focus set by OnActivateInPlace itself from starting
  // another round.
  if (m_bInPlaceActive && !m_bUIActive) OnActivateInPlace(TRUE, nullptr);
  platform::ComPtr<IOleControlSite> site;
  if (m_pClientSite != nullptr && SUCCEEDED(m_pClientSite->QueryInterface(IID_PPV_ARGS(&site)))) site->OnFocus(TRUE);
}

// Keeps the extent in step with the real window, so GetExtent reports what is on screen: 192 by 96
// pixels become 5080 by 2540 units.
void COleControl::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  m_extent.cx = cx * kCtlHimetricPerInch / kCtlPixelsPerInch;
  m_extent.cy = cy * kCtlHimetricPerInch / kCtlPixelsPerInch;
}

// ---- IOleObject ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, OleObject)

HRESULT COleControl::XOleObject::SetClientSite(IOleClientSite* site) {
  // METHOD_PROLOGUE derives pThis, the enclosing control, from the address of the embedded part.
  // The new site is referenced before the old one is released, so setting the same site again
  // can't destroy it in between.
  METHOD_PROLOGUE(COleControl, OleObject)
  if (site != nullptr) site->AddRef();
  if (pThis->m_pClientSite != nullptr) pThis->m_pClientSite->Release();
  pThis->m_pClientSite = site;
  if (site != nullptr) pThis->OnSetClientSite();
  return S_OK;
}
HRESULT COleControl::XOleObject::GetClientSite(IOleClientSite** site) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (site == nullptr) return E_POINTER;
  *site = pThis->m_pClientSite;
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}
HRESULT COleControl::XOleObject::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
// Saving comes before deactivation, while the control's window and state are still in place. The
// advise sinks are told last, when the control is no longer active.
HRESULT COleControl::XOleObject::Close(DWORD saveOption) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (saveOption == OLECLOSE_SAVEIFDIRTY && pThis->m_bModified && pThis->m_pClientSite != nullptr)
    pThis->m_pClientSite->SaveObject();
  pThis->InPlaceDeactivate();
  for (auto& [cookie, sink] : pThis->m_adviseSinks) sink->OnClose();
  return S_OK;
}
HRESULT COleControl::XOleObject::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
// The out pointer is cleared even though the call fails, so a caller that ignores the result
// doesn't use a wild pointer. GetClipboardData, EnumVerbs and EnumAdvise do the same.
HRESULT COleControl::XOleObject::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker != nullptr) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT COleControl::XOleObject::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT COleControl::XOleObject::GetClipboardData(DWORD, IDataObject** data) {
  if (data != nullptr) *data = nullptr;
  return E_NOTIMPL;
}
// A site passed with the verb is adopted only if none has been set. The window and rectangle
// arguments are unused, since placement comes from the in-place site's GetWindowContext.
HRESULT COleControl::XOleObject::DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG, HWND, LPCRECT) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (site != nullptr && pThis->m_pClientSite == nullptr) SetClientSite(site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_UIACTIVATE:
      return pThis->OnActivateInPlace(TRUE, msg);
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    // The control has no separate window to open, so this verb activates it in place like the two
    // above.
    case OLEIVERB_OPEN:
      return pThis->OnActivateInPlace(FALSE, msg);
    case OLEIVERB_HIDE:
      pThis->UIDeactivate();
      if (pThis->m_hWnd != nullptr) pThis->ShowWindow(SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      // Positive numbers are verbs an object defines for itself, and an unknown one gets the
      // success code OLEOBJ_S_INVALIDVERB. Negative numbers are OLE's predefined verbs, and those
      // not handled above get an error.
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}
HRESULT COleControl::XOleObject::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs != nullptr) *verbs = nullptr;
  return OLEOBJ_E_NOVERBS;
}
HRESULT COleControl::XOleObject::Update() { return S_OK; }
HRESULT COleControl::XOleObject::IsUpToDate() { return S_OK; }
HRESULT COleControl::XOleObject::GetUserClassID(CLSID* clsid) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (clsid == nullptr) return E_POINTER;
  return pThis->GetClassID(clsid);
}
// OLE_S_USEREG tells the container to look the type name up in the registry; it is returned when
// there is no string resource for it.
HRESULT COleControl::XOleObject::GetUserType(DWORD, LPOLESTR* userType) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (userType == nullptr) return E_POINTER;
  *userType = nullptr;
  const UINT id = pThis->GetUserTypeNameID();
  // The first word of the control is its vtable pointer, and the vtable of the derived class lies
  // in the module that implements it. That address finds the right resources even if this base
  // class is in another module.
  std::string text;
  // The string is the control's own module's: the module that holds the class's code.
  if (id == 0 ||
      !platform::LoadStringText(platform::ModuleFromAddress(*reinterpret_cast<void* const*>(pThis)), id, text))
    return OLE_S_USEREG;
  const std::u16string wide = platform::Utf8ToUtf16(text);
  // The caller frees the string with CoTaskMemFree, so it must come from this allocator. The extra
  // character is for the terminator: a four-letter name takes five characters.
  auto* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::copy(wide.begin(), wide.end(), copy);
  copy[wide.size()] = 0;
  *userType = copy;
  return S_OK;
}
// Only records the size in HIMETRIC units; the window is not touched here but in OnSetObjectRects.
HRESULT COleControl::XOleObject::SetExtent(DWORD aspect, SIZEL* size) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  pThis->m_extent = *size;
  return S_OK;
}
HRESULT COleControl::XOleObject::GetExtent(DWORD aspect, SIZEL* size) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *size = pThis->m_extent;
  return S_OK;
}
// Each connection takes the next counter value, so removing a sink never shifts or reuses the
// numbers the others hold. The reference taken here is given up in Unadvise or in the destructor.
HRESULT COleControl::XOleObject::Advise(IAdviseSink* sink, DWORD* connection) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (sink == nullptr || connection == nullptr) return E_POINTER;
  sink->AddRef();
  *connection = pThis->m_nextAdvise++;
  pThis->m_adviseSinks.emplace_back(*connection, sink);
  return S_OK;
}
HRESULT COleControl::XOleObject::Unadvise(DWORD connection) {
  METHOD_PROLOGUE(COleControl, OleObject)
  for (auto it = pThis->m_adviseSinks.begin(); it != pThis->m_adviseSinks.end(); ++it) {
    if (it->first == connection) {
      // The entry leaves the list before its sink is released, so code run by that release finds a
      // consistent list. Erasing invalidates the iterator, hence the immediate return.
      IAdviseSink* sink = it->second;
      pThis->m_adviseSinks.erase(it);
      sink->Release();
      return S_OK;
    }
  }
  return OLE_E_NOCONNECTION;
}
HRESULT COleControl::XOleObject::EnumAdvise(IEnumSTATDATA** advise) {
  if (advise != nullptr) *advise = nullptr;
  return E_NOTIMPL;
}
HRESULT COleControl::XOleObject::GetMiscStatus(DWORD, DWORD* status) {
  METHOD_PROLOGUE(COleControl, OleObject)
  if (status == nullptr) return E_POINTER;
  *status = pThis->GetMiscStatus();
  return S_OK;
}
HRESULT COleControl::XOleObject::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- In-place object ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, OleInPlaceObject)

HRESULT COleControl::XOleInPlaceObject::GetWindow(HWND* hwnd) {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  if (hwnd == nullptr) return E_POINTER;
  *hwnd = pThis->m_hWnd;
  // Before activation there is no window, and the caller gets both a null handle and E_FAIL.
  return *hwnd != nullptr ? S_OK : E_FAIL;
}
HRESULT COleControl::XOleInPlaceObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT COleControl::XOleInPlaceObject::InPlaceDeactivate() {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  return pThis->InPlaceDeactivate();
}
HRESULT COleControl::XOleInPlaceObject::UIDeactivate() {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  return pThis->UIDeactivate();
}
HRESULT COleControl::XOleInPlaceObject::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  if (pos == nullptr) return E_POINTER;
  return pThis->OnSetObjectRects(pos, clip) ? S_OK : E_FAIL;
}
HRESULT COleControl::XOleInPlaceObject::ReactivateAndUndo() { return E_NOTIMPL; }
HRESULT COleControl::XOleInPlaceObject::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  LRESULT r = 0;
  // The result starts at zero and is written back even if the message is not handled; the return
  // code tells the container whether it counts.
  const BOOL handled = pThis->OnWindowlessMessage(message, wParam, lParam, &r);
  if (result != nullptr) *result = r;
  return handled ? S_OK : S_FALSE;
}
HRESULT COleControl::XOleInPlaceObject::GetDropTarget(IDropTarget** target) {
  METHOD_PROLOGUE(COleControl, OleInPlaceObject)
  if (target == nullptr) return E_POINTER;
  *target = pThis->GetWindowlessDropTarget();
  return *target != nullptr ? S_OK : E_NOTIMPL;
}

// ---- In-place active object ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, OleInPlaceActiveObject)

HRESULT COleControl::XOleInPlaceActiveObject::GetWindow(HWND* hwnd) {
  METHOD_PROLOGUE(COleControl, OleInPlaceActiveObject)
  if (hwnd == nullptr) return E_POINTER;
  *hwnd = pThis->m_hWnd;
  return *hwnd != nullptr ? S_OK : E_FAIL;
}
HRESULT COleControl::XOleInPlaceActiveObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
// The frame calls this after SetActiveObject has registered the part. S_FALSE hands the message
// back, so that the frame can process it itself.
HRESULT COleControl::XOleInPlaceActiveObject::TranslateAccelerator(MSG* msg) {
  METHOD_PROLOGUE(COleControl, OleInPlaceActiveObject)
  return msg != nullptr && pThis->PreTranslateMessage(msg) ? S_OK : S_FALSE;
}
HRESULT COleControl::XOleInPlaceActiveObject::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT COleControl::XOleInPlaceActiveObject::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT COleControl::XOleInPlaceActiveObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT COleControl::XOleInPlaceActiveObject::EnableModeless(BOOL) { return S_OK; }

// ---- Control ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, OleControl)

HRESULT COleControl::XOleControl::GetControlInfo(CONTROLINFO* info) {
  METHOD_PROLOGUE(COleControl, OleControl)
  if (info == nullptr) return E_POINTER;
  // The size is filled in before the control's hook runs, so an override of OnGetControlInfo need
  // not set it.
  info->cb = sizeof(CONTROLINFO);
  pThis->OnGetControlInfo(info);
  return S_OK;
}
HRESULT COleControl::XOleControl::OnMnemonic(MSG* msg) {
  METHOD_PROLOGUE(COleControl, OleControl)
  pThis->OnMnemonic(msg);
  return S_OK;
}
HRESULT COleControl::XOleControl::OnAmbientPropertyChange(DISPID id) {
  METHOD_PROLOGUE(COleControl, OleControl)
  pThis->OnAmbientPropertyChange(id);
  return S_OK;
}
// Freezes nest: after two freezes and one thaw the count is 1 and events are still held back. A
// thaw too many leaves the count at zero. The control's hook is told of each call, not only of the
// first freeze and last thaw.
HRESULT COleControl::XOleControl::FreezeEvents(BOOL freeze) {
  METHOD_PROLOGUE(COleControl, OleControl)
  pThis->m_nFreezeEvents += freeze ? 1 : (pThis->m_nFreezeEvents > 0 ? -1 : 0);
  pThis->OnFreezeEvents(freeze);
  return S_OK;
}

// ---- View object ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, ViewObject)

HRESULT COleControl::XViewObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw, LPCRECTL bounds,
                                       LPCRECTL, BOOL (*)(ULONG_PTR), ULONG_PTR) {
  METHOD_PROLOGUE(COleControl, ViewObject)
  if (draw == nullptr) return E_INVALIDARG;
  if (aspect != DVASPECT_CONTENT) return DV_E_FORMATETC;
  // Without bounds the control draws at the origin, in the size of its last known position.
  CRect rect = bounds != nullptr ? CRect(bounds->left, bounds->top, bounds->right, bounds->bottom)
                                 : CRect(0, 0, pThis->m_rcPos.Width(), pThis->m_rcPos.Height());
  CDC dc;
  dc.Attach(draw);
  pThis->OnDraw(&dc, rect, rect);
  // The device context belongs to the caller. Without Detach, the CDC destructor would delete it.
  dc.Detach();
  return S_OK;
}
HRESULT COleControl::XViewObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colours) {
  if (colours != nullptr) *colours = nullptr;
  return S_FALSE;
}
HRESULT COleControl::XViewObject::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze != nullptr) *freeze = 0;
  return E_NOTIMPL;
}
HRESULT COleControl::XViewObject::Unfreeze(DWORD) { return E_NOTIMPL; }
// There is room for one sink: a new one replaces the old, and null ends the notifications.
// Referencing the new sink first keeps it alive when the same one is set again. The state sits in
// the part itself, where InvalidateControl reads it.
HRESULT COleControl::XViewObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  if (sink != nullptr) sink->AddRef();
  if (m_sink != nullptr) m_sink->Release();
  m_sink = sink;
  m_aspects = aspects;
  m_flags = flags;
  return S_OK;
}
// Each out parameter is optional. A returned sink carries a reference that the caller must
// release.
HRESULT COleControl::XViewObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects != nullptr) *aspects = m_aspects;
  if (flags != nullptr) *flags = m_flags;
  if (sink != nullptr) {
    *sink = m_sink;
    if (m_sink != nullptr) m_sink->AddRef();
  }
  return S_OK;
}
HRESULT COleControl::XViewObject::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  METHOD_PROLOGUE(COleControl, ViewObject)
  if (size == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *size = pThis->m_extent;
  return S_OK;
}
HRESULT COleControl::XViewObject::GetRect(DWORD, LPRECTL) { return E_NOTIMPL; }
// Tells the container that the control covers its whole rectangle with a solid background, so
// nothing behind it needs drawing. An override of OnDraw that leaves gaps would break this
// promise.
HRESULT COleControl::XViewObject::GetViewStatus(DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  return S_OK;
}
HRESULT COleControl::XViewObject::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hitResult) {
  if (bounds == nullptr || hitResult == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  // The left and top edges belong to the control, the right and bottom ones don't: with bounds
  // from 10 to 110, x = 10 is a hit and x = 110 is outside.
  const bool inside = location.x >= bounds->left && location.x < bounds->right && location.y >= bounds->top &&
                      location.y < bounds->bottom;
  *hitResult = inside ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT COleControl::XViewObject::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hitResult) {
  if (bounds == nullptr || location == nullptr || hitResult == nullptr) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  // The rectangles must share some area. One that starts at x = 110 only touches bounds ending at
  // 110 and counts as outside.
  const bool meets = location->left < bounds->right && location->right > bounds->left &&
                     location->top < bounds->bottom && location->bottom > bounds->top;
  *hitResult = meets ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}
HRESULT COleControl::XViewObject::GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) {
  return E_NOTIMPL;
}

// ---- Persistence ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, PersistStorage)

HRESULT COleControl::XPersistStorage::GetClassID(CLSID* clsid) {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (clsid == nullptr) return E_POINTER;
  return pThis->GetClassID(clsid);
}
// Either the handler or the control itself can make the storage dirty. S_OK means changed and
// S_FALSE means unchanged.
HRESULT COleControl::XPersistStorage::IsDirty() {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  const bool handler = pThis->m_pDefIPersistStorage != nullptr && pThis->m_pDefIPersistStorage->IsDirty() == S_OK;
  return handler || pThis->m_bModified ? S_OK : S_FALSE;
}
HRESULT COleControl::XPersistStorage::InitNew(IStorage* storage) {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->InitNew(storage);
  pThis->OnResetState();
  // The flag is cleared last, so that changes made by the reset itself don't leave a new control
  // marked as modified.
  pThis->SetModifiedFlag(FALSE);
  return S_OK;
}
HRESULT COleControl::XPersistStorage::Load(IStorage* storage) {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (storage == nullptr) return E_POINTER;
  platform::ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  if (SUCCEEDED(hr)) hr = pThis->LoadPropsFromStream(stream.Get());
  // A missing or unreadable stream ends the load here, before the handler sees the storage and
  // with the modified flag as it was.
  if (FAILED(hr)) return hr;
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->Load(storage);
  pThis->SetModifiedFlag(FALSE);
  return S_OK;
}
HRESULT COleControl::XPersistStorage::Save(IStorage* storage, BOOL sameAsLoad) {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (storage == nullptr) return E_POINTER;
  platform::ComPtr<IStream> stream;
  // STGM_CREATE replaces the stream of an earlier save, so no old data is left behind a shorter
  // new version.
  HRESULT hr =
      storage->CreateStream(kContentsStream, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
  if (SUCCEEDED(hr)) hr = pThis->SavePropsToStream(stream.Get());
  if (FAILED(hr)) return hr;
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->Save(storage, sameAsLoad);
  // Saving a copy to another storage leaves the flag set, because the storage the control was
  // loaded from still lacks the changes.
  if (sameAsLoad) pThis->SetModifiedFlag(FALSE);
  return S_OK;
}
HRESULT COleControl::XPersistStorage::SaveCompleted(IStorage* storage) {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->SaveCompleted(storage);
  return S_OK;
}
// The control opens its stream only for the length of a Load or Save and keeps no storage pointer,
// so only the handler might have something to let go of.
HRESULT COleControl::XPersistStorage::HandsOffStorage() {
  METHOD_PROLOGUE(COleControl, PersistStorage)
  if (pThis->m_pDefIPersistStorage != nullptr) pThis->m_pDefIPersistStorage->HandsOffStorage();
  return S_OK;
}

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, PersistStreamInit)

HRESULT COleControl::XPersistStreamInit::GetClassID(CLSID* clsid) {
  METHOD_PROLOGUE(COleControl, PersistStreamInit)
  if (clsid == nullptr) return E_POINTER;
  return pThis->GetClassID(clsid);
}
HRESULT COleControl::XPersistStreamInit::IsDirty() {
  METHOD_PROLOGUE(COleControl, PersistStreamInit)
  return pThis->m_bModified ? S_OK : S_FALSE;
}
HRESULT COleControl::XPersistStreamInit::Load(IStream* stream) {
  METHOD_PROLOGUE(COleControl, PersistStreamInit)
  if (stream == nullptr) return E_POINTER;
  const HRESULT hr = pThis->LoadPropsFromStream(stream);
  // The flag is cleared only after a complete load; a failed one leaves it as it was.
  if (SUCCEEDED(hr)) pThis->SetModifiedFlag(FALSE);
  return hr;
}
HRESULT COleControl::XPersistStreamInit::Save(IStream* stream, BOOL clearDirty) {
  METHOD_PROLOGUE(COleControl, PersistStreamInit)
  if (stream == nullptr) return E_POINTER;
  const HRESULT hr = pThis->SavePropsToStream(stream);
  // The caller decides through clearDirty whether this save counts as the control's own, much as
  // sameAsLoad does for storages.
  if (SUCCEEDED(hr) && clearDirty) pThis->SetModifiedFlag(FALSE);
  return hr;
}
HRESULT COleControl::XPersistStreamInit::GetSizeMax(ULARGE_INTEGER*) { return E_NOTIMPL; }
// Called in place of Load for a new control, and gives the same starting state as the storage
// version without involving the handler.
HRESULT COleControl::XPersistStreamInit::InitNew() {
  METHOD_PROLOGUE(COleControl, PersistStreamInit)
  pThis->OnResetState();
  pThis->SetModifiedFlag(FALSE);
  return S_OK;
}

// ---- Class info ----

AFX_IMPLEMENT_PART_IUNKNOWN(COleControl, ProvideClassInfo)

HRESULT COleControl::XProvideClassInfo::GetClassInfo(ITypeInfo** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;  // no type libraries
}
HRESULT COleControl::XProvideClassInfo::GetGUID(DWORD kind, GUID* guid) {
  METHOD_PROLOGUE(COleControl, ProvideClassInfo)
  if (guid == nullptr) return E_POINTER;
  // Only the default event interface can be asked for, and only if InitializeIIDs was given one.
  // In other cases the caller gets a zeroed identifier along with the error.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || pThis->m_piidEvents == nullptr) {
    *guid = GUID{};
    return E_INVALIDARG;
  }
  *guid = *pThis->m_piidEvents;
  return S_OK;
}
