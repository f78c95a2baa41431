// The class library's control and property page bases: COleControl (an OLE control that is a
// window of its own, activated in place in its container's window, with its object, in-place,
// control, view and persistence interfaces as nested parts, a dispatch map and events) and
// COlePropertyPage (a property page object whose page is a dialog of its template).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Ole.h"

class COleControl : public CWnd {
 public:
  COleControl();
  ~COleControl() override;

  // What the class says of itself.
  virtual HRESULT GetClassID(LPCLSID clsid);      // the default: E_NOTIMPL
  virtual UINT GetUserTypeNameID() { return 0; }  // a string of the control's module
  virtual DWORD GetMiscStatus();
  // The dispatch and event interfaces (from the derived constructor): the event interface gets a
  // connection point, and IProvideClassInfo2 names it.
  void InitializeIIDs(const IID* primary, const IID* events);

  // Drawing: in the window (WM_PAINT) and through IViewObject::Draw into any context.
  virtual void OnDraw(CDC* dc, const CRect& bounds, const CRect& invalid);
  // The properties: stored, loaded and reset to their defaults (OnResetState loads from nothing).
  virtual void DoPropExchange(CPropExchange* px);
  virtual void OnResetState();
  // Activation and the container's calls.
  virtual BOOL OnSetObjectRects(LPCRECT pos, LPCRECT clip);
  virtual void RemoveFrameLevelUI() {}
  virtual BOOL OnWindowlessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual IDropTarget* GetWindowlessDropTarget() { return nullptr; }
  virtual void OnGetControlInfo(CONTROLINFO* info);
  virtual void OnMnemonic(LPMSG msg) { (void)msg; }
  virtual void OnAmbientPropertyChange(DISPID id) { (void)id; }
  virtual void OnFreezeEvents(BOOL freeze) { (void)freeze; }
  virtual void OnSetClientSite() {}
  // Makes the window (a child of parent at pos) when the control is activated in place.
  virtual BOOL CreateControlWindow(HWND parent, const CRect& pos, LPCRECT clip = nullptr);
  void OnFinalRelease() override;

  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }
  BOOL IsModified() const { return m_bModified; }
  // The size (pixels) the control has before a container sizes it.
  void SetInitialSize(int cx, int cy);
  BOOL GetControlSize(int* cx, int* cy) const;
  void InvalidateControl(LPCRECT rect = nullptr);

  // The container's ambient properties through the client site.
  BOOL GetAmbientProperty(DISPID id, VARTYPE vt, void* value);
  BOOL AmbientUserMode();
  LPFONTDISP AmbientFont();  // a reference for the caller; null when none
  OLE_COLOR AmbientBackColor();
  OLE_COLOR AmbientForeColor();
  COLORREF TranslateColor(OLE_COLOR colour) const;

  // Fires an event of the event interface to every connected sink (VTS_ list of arguments);
  // nothing while events are frozen.
  void FireEvent(DISPID id, const BYTE* paramInfo, ...);

  LPOLECLIENTSITE m_pClientSite = nullptr;
  LPOLEINPLACESITE m_pInPlaceSite = nullptr;
  LPOLEINPLACEFRAME m_pInPlaceFrame = nullptr;
  LPOLEINPLACEUIWINDOW m_pInPlaceDoc = nullptr;
  // The default handler the control hands its storage to (it keeps nothing of its own).
  LPPERSISTSTORAGE m_pDefIPersistStorage = nullptr;
  BOOL m_bInPlaceActive = FALSE;
  BOOL m_bUIActive = FALSE;
  BOOL m_bModified = FALSE;
  CRect m_rcPos;
  SIZEL m_extent{};  // HIMETRIC
  const IID* m_piidPrimary = nullptr;
  const IID* m_piidEvents = nullptr;
  int m_nFreezeEvents = 0;

  HRESULT OnActivateInPlace(BOOL uiActivate, LPMSG msg);
  HRESULT InPlaceDeactivate();
  HRESULT UIDeactivate();

  BEGIN_INTERFACE_PART(OleObject, IOleObject)
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) override;
  HRESULT Close(DWORD saveOption) override;
  HRESULT SetMoniker(DWORD which, IMoniker* moniker) override;
  HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
  HRESULT GetClipboardData(DWORD reserved, IDataObject** data) override;
  HRESULT DoVerb(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT pos) override;
  HRESULT EnumVerbs(IEnumOLEVERB** verbs) override;
  HRESULT Update() override;
  HRESULT IsUpToDate() override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT GetUserType(DWORD form, LPOLESTR* userType) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT Unadvise(DWORD connection) override;
  HRESULT EnumAdvise(IEnumSTATDATA** advise) override;
  HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT SetColorScheme(LOGPALETTE* palette) override;
  END_INTERFACE_PART(OleObject)

  BEGIN_INTERFACE_PART(OleInPlaceObject, IOleInPlaceObjectWindowless)
  HRESULT GetWindow(HWND* hwnd) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT InPlaceDeactivate() override;
  HRESULT UIDeactivate() override;
  HRESULT SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  HRESULT ReactivateAndUndo() override;
  HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  HRESULT GetDropTarget(IDropTarget** target) override;
  END_INTERFACE_PART(OleInPlaceObject)

  BEGIN_INTERFACE_PART(OleInPlaceActiveObject, IOleInPlaceActiveObject)
  HRESULT GetWindow(HWND* hwnd) override;
  HRESULT ContextSensitiveHelp(BOOL enterMode) override;
  HRESULT TranslateAccelerator(MSG* msg) override;
  HRESULT OnFrameWindowActivate(BOOL activate) override;
  HRESULT OnDocWindowActivate(BOOL activate) override;
  HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* window, BOOL frameWindow) override;
  HRESULT EnableModeless(BOOL enable) override;
  END_INTERFACE_PART(OleInPlaceActiveObject)

  BEGIN_INTERFACE_PART(OleControl, IOleControl)
  HRESULT GetControlInfo(CONTROLINFO* info) override;
  HRESULT OnMnemonic(MSG* msg) override;
  HRESULT OnAmbientPropertyChange(DISPID id) override;
  HRESULT FreezeEvents(BOOL freeze) override;
  END_INTERFACE_PART(OleControl)

  BEGIN_INTERFACE_PART(ViewObject, IViewObjectEx)
  HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDev, HDC draw,
               LPCRECTL bounds, LPCRECTL metafileBounds, BOOL (*shouldContinue)(ULONG_PTR),
               ULONG_PTR continueArg) override;
  HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDev,
                      LOGPALETTE** colours) override;
  HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
  HRESULT Unfreeze(DWORD freeze) override;
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;
  HRESULT GetRect(DWORD aspect, LPRECTL rect) override;
  HRESULT GetViewStatus(DWORD* status) override;
  HRESULT QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG closeHint, DWORD* hitResult) override;
  HRESULT QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG closeHint, DWORD* hitResult) override;
  HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC targetDev, DVEXTENTINFO* info,
                           LPSIZEL size) override;
  IAdviseSink* m_sink = nullptr;
  DWORD m_aspects = 0;
  DWORD m_flags = 0;
  END_INTERFACE_PART(ViewObject)

  BEGIN_INTERFACE_PART(PersistStorage, IPersistStorage)
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT InitNew(IStorage* storage) override;
  HRESULT Load(IStorage* storage) override;
  HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;
  HRESULT SaveCompleted(IStorage* storage) override;
  HRESULT HandsOffStorage() override;
  END_INTERFACE_PART(PersistStorage)

  BEGIN_INTERFACE_PART(PersistStreamInit, IPersistStreamInit)
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;
  HRESULT InitNew() override;
  END_INTERFACE_PART(PersistStreamInit)

  BEGIN_INTERFACE_PART(ProvideClassInfo, IProvideClassInfo2)
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(DWORD kind, GUID* guid) override;
  END_INTERFACE_PART(ProvideClassInfo)

  // The properties to and from a stream in the layer's record format.
  HRESULT SavePropsToStream(IStream* stream);
  HRESULT LoadPropsFromStream(IStream* stream);

  DECLARE_INTERFACE_MAP()
  DECLARE_MESSAGE_MAP()

 protected:
  void OnPaint();
  void OnSetFocus(CWnd* oldWnd);
  void OnSize(UINT type, int cx, int cy);

 private:
  std::vector<std::pair<DWORD, IAdviseSink*>> m_adviseSinks;
  DWORD m_nextAdvise = 1;
};

// The user type name (a string of the control's module) and the OLEMISC_ flags of a control.
#define DECLARE_OLECTLTYPE(class_name) \
  UINT GetUserTypeNameID() override;   \
  DWORD GetMiscStatus() override;
#define IMPLEMENT_OLECTLTYPE(class_name, idsUserTypeName, dwOleMisc) \
  UINT class_name::GetUserTypeNameID() { return idsUserTypeName; }   \
  DWORD class_name::GetMiscStatus() { return dwOleMisc; }

// ---- Property pages ----

// A property page object (IPropertyPage2) whose page is the dialog of its template, made as a
// child of the window the frame gives to Activate. Data exchange to the edited objects goes
// through their IDispatch (DDP_ functions, below) when the page is applied.
class COlePropertyPage : public CDialog {
 public:
  // The template and the caption string (0: the template's caption) of the module of the code
  // that constructs the page.
  COlePropertyPage(UINT templateId, UINT captionId);
  ~COlePropertyPage() override;

  // The objects being edited (not AddRef'd: valid until the next SetObjects).
  LPDISPATCH* GetObjectArray(ULONG* count);
  void SetModifiedFlag(BOOL modified = TRUE);
  BOOL IsModified() const { return m_bDirty; }
  void SetPageName(LPCSTR name) { m_strPageName = name ? name : ""; }
  void SetDialogResource(HGLOBAL) {}
  void SetHelpInfo(LPCSTR docString, LPCSTR helpFile = nullptr, DWORD helpContext = 0);
  virtual void OnObjectsChanged() {}
  virtual BOOL OnHelp(LPCSTR helpDir) {
    (void)helpDir;
    return FALSE;
  }
  virtual BOOL OnEditProperty(DISPID id) {
    (void)id;
    return FALSE;
  }
  virtual void OnSetPageSite() {}
  void OnFinalRelease() override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL PreTranslateMessage(MSG* msg) override;

  LPPROPERTYPAGESITE m_lpPageSite = nullptr;
  std::string m_strPageName;
  std::string m_strDocString;
  std::string m_strHelpFile;
  DWORD m_dwHelpContext = 0;
  BOOL m_bDirty = FALSE;
  UINT m_nTemplateId;
  UINT m_nCaptionId;
  SIZE m_sizePage{};
  // Finds the template (the constructing module's, else the module of the page's own class),
  // its caption and its size; false when there is none.
  bool LoadPageTemplate();

  BEGIN_INTERFACE_PART(PropertyPage, IPropertyPage2)
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT Show(UINT command) override;
  HRESULT Move(LPCRECT rect) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;
  HRESULT Help(LPCOLESTR helpDir) override;
  HRESULT TranslateAccelerator(MSG* msg) override;
  HRESULT EditProperty(DISPID id) override;
  END_INTERFACE_PART(PropertyPage)

  DECLARE_INTERFACE_MAP()
  DECLARE_MESSAGE_MAP()

 protected:
  // A control of the page changed: the page is dirty.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  std::vector<LPDISPATCH> m_objects;
  bool m_templateLoaded = false;
  bool m_loading = false;  // the controls are being loaded: their notifications change nothing

 public:
  // The writes to the objects that the DDP_ functions of a saving exchange leave for
  // DDP_PostProcessing (Apply runs what is left).
  std::vector<std::function<void()>> m_pendingWrites;
  // A property of every object (put), or of the first (get); FALSE when it cannot be done.
  BOOL SetObjectsProperty(LPCSTR name, const VARIANT& value);
  BOOL GetObjectsProperty(LPCSTR name, VARIANT* value);
};

// Property exchange of a page: DDX for the member plus the binding of the control to the
// objects' property (written by Apply, read when the objects are set).
void DDP_Text(CDataExchange* dx, int id, std::string& member, LPCSTR propName);
void DDP_Text(CDataExchange* dx, int id, LONG& member, LPCSTR propName);
void DDP_Check(CDataExchange* dx, int id, int& member, LPCSTR propName);
void DDP_PostProcessing(CDataExchange* dx);
