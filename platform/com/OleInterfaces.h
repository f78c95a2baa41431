// The OLE interfaces of embedding and of controls: objects, sites, in-place activation, views,
// persistence in streams, quick activation, data objects, class info, property pages and fonts,
// each with its standard IID and its members in the host platform's slot order.
#pragma once

#include "platform/com/StdInterfaces.h"
#include "platform/core/WindowTypes.h"

// Declares the binary contract between an embedded object or control and its container: plain
// structures, constants, and abstract interfaces each tied to an IID. Nothing here runs; classes
// elsewhere implement the interfaces, and callers reach them through QueryInterface. The object
// side (IOleObject, IOleInPlaceObject, IViewObject, IOleControl) is paired with a site side
// (IOleClientSite, IOleInPlaceSite, IOleControlSite) that the object calls back. An object
// typically gets its client site, is loaded or initialised, then activated and drawn. Slot order,
// base interfaces and structure layouts are all part of the contract, so inserting or reordering a
// member breaks binary callers.
struct MSG;    // platform/win/Messages.h
struct HDC__;  // platform/ui/DC.h
using HDC = HDC__*;
// An incomplete type gives the handle a pointer type of its own, so an HFONT cannot be passed
// where an HDC is expected. The handles declared as void* below lack that check and convert into
// one another silently.
struct HFONT__;
using HFONT = HFONT__*;
struct LOGPALETTE;
struct TEXTMETRICW;
struct IStream;  // platform/storage
struct IMoniker;
struct IBindCtx;
struct IDropTarget;
struct IOleUndoManager;
struct IBindHost;
struct IAdviseSinkEx;
// The keyword must stay union: a forward declaration and its definition have to agree on it.
// Pointers to the type are enough here; code that reads the value needs the full definition.
union ULARGE_INTEGER;  // platform/storage/StorageTypes.h

using LPRECT = RECT*;
using LPCRECT = const RECT*;

using HMENU = void*;
using HACCEL = struct HACCEL__*;
using HRGN = void*;
using HOLEMENU = void*;
using OLE_COLOR = DWORD;
using CLIPFORMAT = WORD;

// A separate type from RECT, so the two do not convert implicitly. IViewObject::Draw takes this
// one, while the in-place interfaces take RECT.
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECTL = RECTL*;
using LPCRECTL = const RECTL*;
// Object extents are passed in this type in HIMETRIC units, 0.01 mm each, and not in pixels. One
// inch is 2540 units, so a width of 2540 is 96 pixels on a 96 dpi device.
struct SIZEL {
  LONG cx;
  LONG cy;
};
using LPSIZEL = SIZEL*;
struct POINTL {
  LONG x;
  LONG y;
};
struct POINTF {
  float x;
  float y;
};
using BORDERWIDTHS = RECT;
using LPBORDERWIDTHS = RECT*;
using LPCBORDERWIDTHS = const RECT*;

inline constexpr LONG OLEIVERB_PRIMARY = 0;
// Negative verbs are predefined by OLE; zero and positive numbers belong to the object, which
// lists its own through EnumVerbs.
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

// Alternatives for IOleObject::Close, not bits to combine.
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// Bits that GetMiscStatus returns combined. All five together give 0x1 + 0x10 + 0x80 + 0x100 +
// 0x20000 = 0x20191, which a MiscStatus registry value spells in decimal as 131473.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
// Asks the container to call SetClientSite before Load or InitNew, so that ambient properties can
// already be read during initialisation.
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

inline constexpr DWORD USERCLASSTYPE_FULL = 1;
inline constexpr DWORD USERCLASSTYPE_SHORT = 2;
inline constexpr DWORD USERCLASSTYPE_APPNAME = 3;

// The values are powers of two because IViewObject::SetAdvise takes a mask of aspects. Draw,
// GetExtent and FORMATETC::dwAspect name a single one.
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;
inline constexpr DWORD VIEWSTATUS_OPAQUE = 1;
inline constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;
inline constexpr DWORD HITRESULT_OUTSIDE = 0;
// Hit results are ranked values and not bits: the standard places transparent (1) and close (2)
// between outside and hit. Compare for equality instead of testing with a mask.
inline constexpr DWORD HITRESULT_HIT = 3;

// Bits in FORMATETC::tymed, where a caller may accept several media, for example 1 | 4 = 5 for
// global memory or a stream. STGMEDIUM::tymed holds just the one actually used.
inline constexpr DWORD TYMED_NULL = 0;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD TYMED_ISTREAM = 4;
inline constexpr DWORD TYMED_ISTORAGE = 8;

// Tells the container that the control wants the Return key itself, so it should not go to the
// default button while the control is UI-active.
inline constexpr DWORD CTRLINFO_EATS_RETURN = 1;
inline constexpr DWORD CTRLINFO_EATS_ESCAPE = 2;

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 4;

// Bits of QACONTAINER::dwAmbientFlags. They hand over in one word what a control would otherwise
// ask for one by one through the DISPID_AMBIENT_ properties; user mode with auto-clipping is 0x4 |
// 0x20 = 0x24.
inline constexpr DWORD QACONTAINER_SHOWHATCHING = 0x1;
inline constexpr DWORD QACONTAINER_SHOWGRABHANDLES = 0x2;
inline constexpr DWORD QACONTAINER_USERMODE = 0x4;
inline constexpr DWORD QACONTAINER_DISPLAYASDEFAULT = 0x8;
inline constexpr DWORD QACONTAINER_UIDEAD = 0x10;
inline constexpr DWORD QACONTAINER_AUTOCLIP = 0x20;
inline constexpr DWORD QACONTAINER_MESSAGEREFLECT = 0x40;
inline constexpr DWORD QACONTAINER_SUPPORTSMNEMONICS = 0x80;

inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// Negative DISPIDs are reserved for standard meanings. A control that gives its own property or
// method one of these ids lets a container recognise it whatever its name is.
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_FORECOLOR = -513;
inline constexpr DISPID DISPID_FONT = -512;
inline constexpr DISPID DISPID_FILLCOLOR = -510;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_HWND = -515;
inline constexpr DISPID DISPID_TEXT = -517;
inline constexpr DISPID DISPID_CAPTION = -518;
inline constexpr DISPID DISPID_REFRESH = -550;
inline constexpr DISPID DISPID_DOCLICK = -551;
inline constexpr DISPID DISPID_ABOUTBOX = -552;
inline constexpr DISPID DISPID_CLICK = -600;
// Ambient properties belong to the container: a control reads them by id through the IDispatch of
// its client site. A container need not supply them all, so a control needs a default for each it
// reads.
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
inline constexpr DISPID DISPID_AMBIENT_SCALEUNITS = -707;
inline constexpr DISPID DISPID_AMBIENT_TEXTALIGN = -708;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYASDEFAULT = -713;
inline constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
inline constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;
inline constexpr DISPID DISPID_AMBIENT_APPEARANCE = -716;

// The cast is needed because a value with the top bit set does not fit a signed 32-bit HRESULT.
// That bit makes the result negative, which is what FAILED tests.
inline constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010u);
inline constexpr HRESULT OLE_E_NOSTORAGE = static_cast<HRESULT>(0x80040012u);
// A success code: it differs from OLEOBJ_E_NOVERBS below only in the top bit. SUCCEEDED is true
// for it, so a DoVerb caller that cares about an unknown verb must compare with this value.
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = static_cast<HRESULT>(0x00040180u);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = static_cast<HRESULT>(0x80040180u);
// Also a success code; it tells the caller to take the answer, such as the verbs or the user type,
// from the registry instead.
inline constexpr HRESULT OLE_S_USEREG = static_cast<HRESULT>(0x00040000u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT VIEW_E_DRAW = static_cast<HRESULT>(0x80040140u);
inline constexpr HRESULT INPLACE_E_NOTOOLSPACE = static_cast<HRESULT>(0x800401A1u);

// A variable-length block: tdSize gives its full length in bytes, and sizeof does not. The offsets
// count from the start of the structure, with 0 for an absent name. tdData begins at 4 + 4 * 2 =
// 12, so a name stored first has offset 12.
struct DVTARGETDEVICE {
  DWORD tdSize;
  WORD tdDriverNameOffset;
  WORD tdDeviceNameOffset;
  WORD tdPortNameOffset;
  WORD tdExtDevmodeOffset;
  BYTE tdData[1];
};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  // Null means the format does not depend on a particular device.
  DVTARGETDEVICE* ptd;
  DWORD dwAspect;
  // -1 stands for the whole object, the usual value for content.
  LONG lindex;
  DWORD tymed;
};

// tymed selects the valid union member and must be read first. For TYMED_NULL none of them is
// valid.
struct STGMEDIUM {
  DWORD tymed;
  union {
    void* hGlobal;
    LPOLESTR lpszFileName;
    IStream* pstm;
    IStorage* pstg;
  };
  // Decides ownership. When null, whoever holds the medium frees the content according to tymed;
  // when set, the content belongs to someone else and only this reference is released.
  // ReleaseStgMedium handles both cases.
  IUnknown* pUnkForRelease;
};

struct OLEVERB {
  LONG lVerb;
  LPOLESTR lpszVerbName;
  DWORD fuFlags;
  DWORD grfAttribs;
};

// Number of menus in each of six groups on the shared menu bar. The container fills entries 0, 2
// and 4 in InsertMenus and the object fills 1, 3 and 5, so each must leave the other's entries
// alone.
struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};
using LPOLEMENUGROUPWIDTHS = OLEMENUGROUPWIDTHS*;

struct OLEINPLACEFRAMEINFO {
  // The caller sets the size before GetWindowContext, and the container fills in the rest.
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};
using LPOLEINPLACEFRAMEINFO = OLEINPLACEFRAMEINFO*;

struct CONTROLINFO {
  ULONG cb;
  HACCEL hAccel;
  USHORT cAccel;
  DWORD dwFlags;
};

struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // CoTaskMemAlloc'd; the caller frees it
};

struct PROPPAGEINFO {
  ULONG cb;
  LPOLESTR pszTitle;  // CoTaskMemAlloc'd strings, freed by the caller
  SIZE size;
  LPOLESTR pszDocString;
  LPOLESTR pszHelpFile;
  DWORD dwHelpContext;
};

struct DVEXTENTINFO {
  ULONG cb;
  DWORD dwExtentMode;
  SIZEL sizelProposed;
};

// The interfaces refer to one another in both directions, so their names are needed before any
// definition. For those defined below, the IID is available only after the KRV_INTERFACE_IID line.
struct IAdviseSink;
struct IEnumOLEVERB;
struct IEnumFORMATETC;
struct IEnumSTATDATA;
struct IOleContainer;
struct IOleClientSite;
struct IDataObject;
struct IOleInPlaceUIWindow;
struct IOleInPlaceActiveObject;
struct IPropertyPageSite;
struct IPropertyNotifySink;
struct IOleControlSite;
struct IFont;

struct IAdviseSink : IUnknown {
  // Notifications return nothing, so a sink cannot report failure. The medium stays the sender's;
  // the sink must copy what it wants to keep and not free it.
  virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnRename(IMoniker* moniker) = 0;
  virtual void OnSave() = 0;
  virtual void OnClose() = 0;
};
// Stands after the closed definition as the macro adds a constant and a function at namespace
// scope. IidOf needs an exact match on the type, so each derived interface below has its own line.
KRV_INTERFACE_IID(IAdviseSink, "0000010F-0000-0000-C000-000000000046")

struct IParseDisplayName : IUnknown {
  // eaten receives how many characters of the name were consumed, which lets a caller parse the
  // remainder with another object.
  virtual HRESULT ParseDisplayName(IBindCtx* context, LPOLESTR name, ULONG* eaten, IMoniker** moniker) = 0;
};
KRV_INTERFACE_IID(IParseDisplayName, "0000011A-0000-0000-C000-000000000046")

struct IOleContainer : IParseDisplayName {
  virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
  // Calls are counted: each TRUE needs a matching FALSE, or the container is kept running.
  virtual HRESULT LockContainer(BOOL lock) = 0;
};
KRV_INTERFACE_IID(IOleContainer, "0000011B-0000-0000-C000-000000000046")

struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  // Hands out a reference that the caller must release.
  virtual HRESULT GetContainer(IOleContainer** container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};
KRV_INTERFACE_IID(IOleClientSite, "00000118-0000-0000-C000-000000000046")

struct IOleObject : IUnknown {
  // Null detaches the object from its container. An object that keeps the site holds a reference
  // to it and must drop it here, because object and site otherwise keep each other alive.
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT SetMoniker(DWORD which, IMoniker* moniker) = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) = 0;
  virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
  virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** data) = 0;
  virtual HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT pos) = 0;
  virtual HRESULT EnumVerbs(IEnumOLEVERB** verbs) = 0;
  virtual HRESULT Update() = 0;
  // S_FALSE means out of date, and SUCCEEDED accepts it; compare with S_OK.
  virtual HRESULT IsUpToDate() = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  // The string is allocated with CoTaskMemAlloc and freed by the caller.
  virtual HRESULT GetUserType(DWORD form, LPOLESTR* userType) = 0;
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  // IViewObject2 has a GetExtent with other parameters. A control implementing both interfaces
  // must define both overloads.
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  // The connection number returned is what Unadvise expects; several sinks can be connected at
  // once, unlike with IViewObject::SetAdvise.
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT EnumAdvise(IEnumSTATDATA** advise) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
  virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};
KRV_INTERFACE_IID(IOleObject, "00000112-0000-0000-C000-000000000046")

struct IOleWindow : IUnknown {
  // IOleInPlaceObject and IOleInPlaceActiveObject both derive from this interface. In a class that
  // has both, a direct cast to IOleWindow is ambiguous, so its map entry must be
  // COM_INTERFACE_ENTRY2 naming one of them.
  virtual HRESULT GetWindow(HWND* hwnd) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;
};
KRV_INTERFACE_IID(IOleWindow, "00000114-0000-0000-C000-000000000046")

struct IOleInPlaceObject : IOleWindow {
  // Ends the in-place session as a whole, including the UI-active state if the object is still in
  // it; UIDeactivate alone leaves the object in-place active.
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  // The object shows only where both rectangles overlap: with pos (0,0)-(100,100) and clip
  // (0,0)-(60,100), the visible part is 60 wide.
  virtual HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;
};
KRV_INTERFACE_IID(IOleInPlaceObject, "00000113-0000-0000-C000-000000000046")

struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
  // S_FALSE means the object did not handle the message, and the container then does the default
  // processing; result counts only with S_OK.
  virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceObjectWindowless, "1C2056CC-5EF4-101B-8BC8-00AA003E3B29")

struct IOleInPlaceActiveObject : IOleWindow {
  // S_OK means the key was consumed; S_FALSE lets the caller go on handling the message.
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceActiveObject, "00000117-0000-0000-C000-000000000046")

struct IOleInPlaceUIWindow : IOleWindow {
  virtual HRESULT GetBorder(LPRECT border) = 0;
  virtual HRESULT RequestBorderSpace(LPCBORDERWIDTHS widths) = 0;
  virtual HRESULT SetBorderSpace(LPCBORDERWIDTHS widths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceUIWindow, "00000115-0000-0000-C000-000000000046")

struct IOleInPlaceFrame : IOleInPlaceUIWindow {
  virtual HRESULT InsertMenus(HMENU shared, LPOLEMENUGROUPWIDTHS widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) = 0;
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg, WORD id) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceFrame, "00000116-0000-0000-C000-000000000046")

struct IOleInPlaceSite : IOleWindow {
  // Refusal is S_FALSE, which is not a failure code, so an object must test for S_OK. After
  // consent come OnInPlaceActivate and then OnUIActivate; deactivation notifies in the reverse
  // order.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // The caller releases both interfaces. doc comes back null when the document window is the frame
  // window itself.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                   LPOLEINPLACEFRAMEINFO frameInfo) = 0;
  virtual HRESULT Scroll(SIZE extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  virtual HRESULT OnPosRectChange(LPCRECT pos) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceSite, "00000119-0000-0000-C000-000000000046")

struct IOleInPlaceSiteEx : IOleInPlaceSite {
  virtual HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) = 0;
  virtual HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) = 0;
  virtual HRESULT RequestUIActivate() = 0;
};
KRV_INTERFACE_IID(IOleInPlaceSiteEx, "9C2CAD80-3424-11CF-B670-00AA004CD6D8")

struct IOleInPlaceSiteWindowless : IOleInPlaceSiteEx {
  // Interface maps compare IIDs exactly. A site offering this interface needs further entries for
  // IOleInPlaceSiteEx, IOleInPlaceSite and IOleWindow, or queries for those bases fail.
  virtual HRESULT CanWindowlessActivate() = 0;
  // The answer is in the code itself: S_OK when the object has the capture, S_FALSE when not.
  // GetFocus answers the same way.
  virtual HRESULT GetCapture() = 0;
  virtual HRESULT SetCapture(BOOL capture) = 0;
  virtual HRESULT GetFocus() = 0;
  virtual HRESULT SetFocus(BOOL focus) = 0;
  // Must be paired with ReleaseDC, since the container may prepare the drawing area here and
  // finish it there.
  virtual HRESULT GetDC(LPCRECT rect, DWORD flags, HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT InvalidateRect(LPCRECT rect, BOOL erase) = 0;
  virtual HRESULT InvalidateRgn(HRGN region, BOOL erase) = 0;
  virtual HRESULT ScrollRect(INT dx, INT dy, LPCRECT scroll, LPCRECT clip) = 0;
  virtual HRESULT AdjustRect(LPRECT rect) = 0;
  virtual HRESULT OnDefWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
};
KRV_INTERFACE_IID(IOleInPlaceSiteWindowless, "922EADA0-3424-11CF-B670-00AA004CD6D8")

struct IOleControl : IUnknown {
  virtual HRESULT GetControlInfo(CONTROLINFO* info) = 0;
  virtual HRESULT OnMnemonic(MSG* msg) = 0;
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  // Calls nest: events resume once each TRUE has been matched by a FALSE.
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};
KRV_INTERFACE_IID(IOleControl, "B196B288-BAB4-101A-B69C-00AA00341D07")

struct IOleControlSite : IUnknown {
  virtual HRESULT OnControlInfoChanged() = 0;
  virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
  virtual HRESULT GetExtendedControl(IDispatch** control) = 0;
  // flags choose the direction, so either point can be the input and the other the output.
  virtual HRESULT TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg, DWORD modifiers) = 0;
  virtual HRESULT OnFocus(BOOL gotFocus) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;
};
KRV_INTERFACE_IID(IOleControlSite, "B196B289-BAB4-101A-B69C-00AA00341D07")

struct IViewObject : IUnknown {
  // A long drawing calls shouldContinue, when given, with continueArg from time to time; FALSE
  // asks it to stop. metafileBounds matters only when draw is a metafile context.
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDev, HDC draw,
                       LPCRECTL bounds, LPCRECTL metafileBounds, BOOL (*shouldContinue)(ULONG_PTR),
                       ULONG_PTR continueArg) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDev,
                              LOGPALETTE** colours) = 0;
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  // Holds one sink: a new call replaces the earlier one and null removes it, unlike
  // IOleObject::Advise with its connection numbers.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};
KRV_INTERFACE_IID(IViewObject, "0000010D-0000-0000-C000-000000000046")

struct IViewObject2 : IViewObject {
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) = 0;
};
KRV_INTERFACE_IID(IViewObject2, "00000127-0000-0000-C000-000000000046")

struct IViewObjectEx : IViewObject2 {
  virtual HRESULT GetRect(DWORD aspect, LPRECTL rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  virtual HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hitResult) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hitResult) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC targetDev, DVEXTENTINFO* info,
                                   LPSIZEL size) = 0;
};
KRV_INTERFACE_IID(IViewObjectEx, "3AF24292-0C96-11CE-A0CF-00AA00600AB8")

struct IPersistStreamInit : IPersist {
  // S_OK means there are changes to save and S_FALSE means none, so SUCCEEDED cannot tell them
  // apart.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
  // Called in place of Load for a fresh object; one instance gets one or the other, not both.
  virtual HRESULT InitNew() = 0;
};
KRV_INTERFACE_IID(IPersistStreamInit, "7FD52380-4E07-101B-AE2D-08002B2EC713")

struct QACONTAINER {
  // The container sets the size before the call. The interface pointers below are lent for the
  // call, so a control must AddRef the ones it keeps.
  ULONG cbSize;
  IOleClientSite* pClientSite;
  IAdviseSinkEx* pAdviseSink;
  IPropertyNotifySink* pPropertyNotifySink;
  IUnknown* pUnkEventSink;
  DWORD dwAmbientFlags;
  OLE_COLOR colorFore;
  OLE_COLOR colorBack;
  IFont* pFont;
  IOleUndoManager* pUndoMgr;
  DWORD dwAppearance;
  LONG lcid;
  void* hpal;
  IBindHost* pBindHost;
  IOleControlSite* pOleControlSite;
  IServiceProvider* pServiceProvider;
};

struct QACONTROL {
  ULONG cbSize;
  DWORD dwMiscStatus;
  DWORD dwViewStatus;
  // Connection numbers for the event sink and the property sink; the container needs them to
  // disconnect later.
  DWORD dwEventCookie;
  DWORD dwPropNotifyCookie;
  DWORD dwPointerActivationPolicy;
};

struct IQuickActivate : IUnknown {
  // Replaces a series of separate setup calls with one exchange. It does not load the control's
  // state, so Load or InitNew still follows.
  virtual HRESULT QuickActivate(QACONTAINER* container, QACONTROL* control) = 0;
  virtual HRESULT SetContentExtent(LPSIZEL size) = 0;
  virtual HRESULT GetContentExtent(LPSIZEL size) = 0;
};
KRV_INTERFACE_IID(IQuickActivate, "CF51ED10-62FE-11CF-BF86-00A0C9034836")

struct IDataObject : IUnknown {
  // The object allocates the medium and the caller frees it with ReleaseStgMedium. With
  // GetDataHere the caller supplies the medium and keeps owning it.
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  // With release TRUE, a successful call passes ownership of the medium to the object; otherwise
  // the caller still frees it.
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advise) = 0;
};
KRV_INTERFACE_IID(IDataObject, "0000010E-0000-0000-C000-000000000046")

struct IProvideClassInfo : IUnknown {
  virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};
KRV_INTERFACE_IID(IProvideClassInfo, "B196B283-BAB4-101A-B69C-00AA00341D07")

struct IProvideClassInfo2 : IProvideClassInfo {
  virtual HRESULT GetGUID(DWORD kind, GUID* guid) = 0;
};
KRV_INTERFACE_IID(IProvideClassInfo2, "A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851")

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};
KRV_INTERFACE_IID(ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07")

struct IPropertyPageSite : IUnknown {
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* locale) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};
KRV_INTERFACE_IID(IPropertyPageSite, "B196B28C-BAB4-101A-B69C-00AA00341D07")

struct IPropertyPage : IUnknown {
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // Comes before Activate, so that the page has values to show. A count of 0 tells the page to
  // release the objects it holds.
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(UINT command) = 0;
  virtual HRESULT Move(LPCRECT rect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(LPCOLESTR helpDir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};
KRV_INTERFACE_IID(IPropertyPage, "B196B28D-BAB4-101A-B69C-00AA00341D07")

struct IPropertyPage2 : IPropertyPage {
  virtual HRESULT EditProperty(DISPID id) = 0;
};
KRV_INTERFACE_IID(IPropertyPage2, "01E44665-24AC-101B-84ED-08002B2EC713")

struct IPropertyNotifySink : IUnknown {
  virtual HRESULT OnChanged(DISPID id) = 0;
  // Asked before a change, where S_FALSE forbids it; OnChanged reports after the change is done.
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};
KRV_INTERFACE_IID(IPropertyNotifySink, "9BFBBC02-EFF1-101A-84ED-00AA00341D07")

struct IFont : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  // Points as a CY, a 64-bit integer scaled by 10000: 8.25 points is stored as 82500.
  virtual HRESULT get_Size(CY* size) = 0;
  virtual HRESULT put_Size(CY size) = 0;
  virtual HRESULT get_Bold(BOOL* bold) = 0;
  virtual HRESULT put_Bold(BOOL bold) = 0;
  virtual HRESULT get_Italic(BOOL* italic) = 0;
  virtual HRESULT put_Italic(BOOL italic) = 0;
  virtual HRESULT get_Underline(BOOL* underline) = 0;
  virtual HRESULT put_Underline(BOOL underline) = 0;
  virtual HRESULT get_Strikethrough(BOOL* strike) = 0;
  virtual HRESULT put_Strikethrough(BOOL strike) = 0;
  virtual HRESULT get_Weight(SHORT* weight) = 0;
  virtual HRESULT put_Weight(SHORT weight) = 0;
  virtual HRESULT get_Charset(SHORT* charset) = 0;
  virtual HRESULT put_Charset(SHORT charset) = 0;
  // The handle stays owned by the font object, so a caller must not delete it. AddRefHfont and
  // ReleaseHfont bracket its use beyond the font object's own hold.
  virtual HRESULT get_hFont(HFONT* font) = 0;
  virtual HRESULT Clone(IFont** clone) = 0;
  virtual HRESULT IsEqual(IFont* other) = 0;
  virtual HRESULT SetRatio(LONG logical, LONG himetric) = 0;
  virtual HRESULT QueryTextMetrics(TEXTMETRICW* metrics) = 0;
  virtual HRESULT AddRefHfont(HFONT font) = 0;
  virtual HRESULT ReleaseHfont(HFONT font) = 0;
  virtual HRESULT SetHdc(HDC dc) = 0;
};
KRV_INTERFACE_IID(IFont, "BEF6E002-A874-101A-8BBA-00AA00300CAB")

struct IFontDisp : IDispatch {};
// Adds no slots: the font's properties are reached through IDispatch::Invoke, and only the IID
// sets it apart.
KRV_INTERFACE_IID(IFontDisp, "BEF6E003-A874-101A-8BBA-00AA00300CAB")

// Drag and drop: what a drop target answers it would do with the data, and the target a
// window registers (platform/ui's RegisterDragDrop). The point is in screen coordinates, the
// keys are the MK_ bits held.
inline constexpr DWORD DROPEFFECT_NONE = 0;
// Bits: on entry *effect holds what the source allows, on return the target's choice. With 3 (copy
// or move) allowed, a copying target writes 1.
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100u);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101u);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102u);

struct IDropTarget : IUnknown {
  // Starts a drag, which ends with either DragLeave or Drop, not both. DragOver receives no data
  // object, so a target that needs it there must keep a reference from here and release it at the
  // end.
  virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keys, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) = 0;
};
KRV_INTERFACE_IID(IDropTarget, "00000122-0000-0000-C000-000000000046")

// Frees what a medium holds (a global memory block, a stream or storage reference), or
// releases pUnkForRelease in its place; the medium is emptied. Defined by platform/storage.
void ReleaseStgMedium(STGMEDIUM* medium);
