// The test controls' module: a template-library control (a green face with its value), a
// class-library control (a blue face with its caption) and a class-library property page that
// edits the class-library control's Caption and Count.
#include "platform/ui/tests/OleTestControls.h"

#include <atomic>
#include <string>

#include "platform/ui/Afx.h"
#include "platform/ui/AtlCtl.h"
#include "platform/ui/OleControl.h"
#include "platform/ui/tests/res/resource.h"

namespace {

// Supplies COM objects that a control container can create and drive, and counts how many of them
// are alive. The class table at the end ties class ids to creators, and the module macro publishes
// it. Both controls keep a number, and their Ping raises the same event, kUiTestPinged, with that
// number as its argument. The property page never touches a control's members: it reaches them
// through the property names "Caption" and "Count". Every object holds a LiveCount, so
// construction and destruction move the shared counter that KrvUiTestLiveObjects reads.
std::atomic<int> g_uiTestLive{0};

// Held as a member, so the count follows construction and destruction of its owner. Copying is
// deleted because an implicit copy would not add one but its destructor would still take one away:
// one object and its copy would leave -1.
struct LiveCount {
  LiveCount() { ++g_uiTestLive; }
  ~LiveCount() { --g_uiTestLive; }
  LiveCount(const LiveCount&) = delete;
  LiveCount& operator=(const LiveCount&) = delete;
};

}  // namespace

// C linkage and default visibility keep the name unmangled and exported, so a program that loads
// the module can look it up by name.
extern "C" __attribute__((visibility("default"))) int KrvUiTestLiveObjects() { return g_uiTestLive.load(); }

// Get and put share dispid 1 because they are the two halves of one property. The static table is
// built on the first call.
KRV_DISPATCH_TABLE(IUiTestAtl) {
  static const platform::DispatchTable table{platform::DispGet("Value", 1, &IUiTestAtl::get_Value),
                                             platform::DispPut("Value", 1, &IUiTestAtl::put_Value),
                                             platform::DispMethod("Ping", 2, &IUiTestAtl::Ping)};
  return table;
}

// ---- The template-library control ----

class CUiTestAtl : public platform::ObjectRoot,
                   public CComCoClass<CUiTestAtl, &CLSID_UiTestAtlCtl>,
                   public platform::DispatchImpl<IUiTestAtl>,
                   public CComControl<CUiTestAtl>,
                   public IOleObjectImpl<CUiTestAtl>,
                   public IOleInPlaceObjectWindowlessImpl<CUiTestAtl>,
                   public IOleInPlaceActiveObjectImpl<CUiTestAtl>,
                   public IOleControlImpl<CUiTestAtl>,
                   public IViewObjectExImpl<CUiTestAtl>,
                   public IPersistStreamInitImpl<CUiTestAtl>,
                   public IPersistStorageImpl<CUiTestAtl>,
                   public IQuickActivateImpl<CUiTestAtl>,
                   public IDataObjectImpl<CUiTestAtl>,
                   public IProvideClassInfo2Impl<&CLSID_UiTestAtlCtl, &DIID_DUiTestEvents>,
                   public ISpecifyPropertyPagesImpl<CUiTestAtl>,
                   public platform::ConnectionPointContainerImpl {
 public:
  // Makes the control create a window of its own even where the container offers windowless
  // activation.
  CUiTestAtl() { m_bWindowOnly = TRUE; }

  // The ENTRY2 lines name the branch to cast through. IOleWindow is a base of both in-place
  // interfaces and IPersist of both persistence interfaces, so a direct cast would be ambiguous.
  BEGIN_COM_MAP(CUiTestAtl)
  COM_INTERFACE_ENTRY(IUiTestAtl)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY2(IProvideClassInfo, IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  BEGIN_PROP_MAP(CUiTestAtl)
  PROP_ENTRY("Value", 1, CLSID_UiTestPage)
  END_PROP_MAP()

  BEGIN_MSG_MAP(CUiTestAtl)
  CHAIN_MSG_MAP(CComControl<CUiTestAtl>)
  END_MSG_MAP()

  HRESULT OnDraw(ATL_DRAWINFO& di) override {
    const RECT r{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
    HBRUSH brush = CreateSolidBrush(RGB(40, 160, 60));
    FillRect(di.hdcDraw, &r, brush);
    // The brush was never selected into the context, so it can go right after the fill; without
    // this each paint would leak one.
    DeleteObject(brush);
    SetBkMode(di.hdcDraw, TRANSPARENT);
    SetTextColor(di.hdcDraw, RGB(255, 255, 255));
    const std::string text = "ATL " + std::to_string(m_value);
    RECT box = r;
    DrawText(di.hdcDraw, text.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return S_OK;
  }

  HRESULT get_Value(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = m_value;
    return S_OK;
  }
  // The value is stored before the view change is fired, so the redraw shows the new number.
  // Setting the same value again still marks the control dirty.
  HRESULT put_Value(LONG value) override {
    m_value = value;
    SetDirty(TRUE);
    FireViewChange();
    return S_OK;
  }
  HRESULT Ping() override {
    // While the container has events frozen the event is dropped, not queued, and the caller still
    // gets S_OK.
    if (m_nFreezeEvents == 0) m_events.Fire(kUiTestPinged, static_cast<int32_t>(m_value));
    return S_OK;
  }

 private:
  LiveCount m_live;
  LONG m_value = 7;
  // Must name the same event interface as IProvideClassInfo2Impl above, since containers learn
  // there which one to connect to.
  platform::DispEventSource m_events{this, DIID_DUiTestEvents};
};

// ---- The class-library control ----

class CUiTestMfc : public COleControl {
 public:
  CUiTestMfc() {
    InitializeIIDs(&DIID_DUiTestMfc, &DIID_DUiTestEvents);
    SetInitialSize(120, 40);
  }

  HRESULT GetClassID(LPCLSID clsid) override {
    *clsid = CLSID_UiTestMfcCtl;
    return S_OK;
  }

  void OnDraw(CDC* dc, const CRect& bounds, const CRect&) override {
    dc->FillSolidRect(&bounds, RGB(40, 80, 200));
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(RGB(255, 255, 255));
    CRect box = bounds;
    dc->DrawText(m_caption.c_str(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  // One routine loads, saves and sets defaults, depending on px. The defaults "MFC" and 3 repeat
  // the member initialisers, so keep the two in step.
  void DoPropExchange(CPropExchange* px) override {
    PX_String(px, "Caption", m_caption, "MFC");
    PX_Long(px, "Count", m_count, 3);
  }

  // Returns a newly allocated string that the caller has to free.
  BSTR GetCaption() { return SysAllocString(platform::Bstr(m_caption)); }
  void SetCaption(LPCSTR caption) {
    m_caption = caption;
    SetModifiedFlag();
    InvalidateControl();
  }
  void Ping() { FireEvent(kUiTestPinged, reinterpret_cast<const BYTE*>(VTS_I4), m_count); }

  std::string m_caption = "MFC";
  // The dispatch map exposes this member directly, so writing Count runs no setter, unlike
  // Caption. The face does not show it.
  LONG m_count = 3;

  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE_EX(CUiTestMfc)
  DECLARE_OLECTLTYPE(CUiTestMfc)

 private:
  LiveCount m_live;
};

// Dispids follow the order of the entries: Caption 1, Count 2, Ping 3, as the header's constants
// say. Add new entries at the end.
BEGIN_DISPATCH_MAP(CUiTestMfc, COleControl)
DISP_PROPERTY_EX(CUiTestMfc, "Caption", GetCaption, SetCaption, VT_BSTR)
DISP_PROPERTY(CUiTestMfc, "Count", m_count, VT_I4)
DISP_FUNCTION(CUiTestMfc, "Ping", Ping, VT_EMPTY, VTS_NONE)
END_DISPATCH_MAP()

IMPLEMENT_OLECTLTYPE(CUiTestMfc, IDS_OLE_MFC_TYPE,
                     OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT)
IMPLEMENT_OLECREATE_EX(CUiTestMfc, "KRV.UiTestMfc.1", 0x5E0B8F31, 0x6C1A, 0x4C7E, 0x9A, 0x51, 0x2D, 0x7F, 0x0C, 0x4B,
                       0x8E, 0x02)

// ---- The property page ----

class CUiTestPage : public COlePropertyPage {
 public:
  CUiTestPage() : COlePropertyPage(IDD_OLE_PAGE, 0) { SetHelpInfo("Edits the caption", "uitest.chm", 77); }

  // Each DDP_Text has to stand before the DDX_Text of the same field. On loading, the property is
  // read into the member first and then shown; on saving, DDX takes the typed text and
  // DDP_PostProcessing, which must come last, writes it to the objects.
  void DoDataExchange(CDataExchange* dx) override {
    DDP_Text(dx, IDC_OLE_PAGE_NAME, m_caption, "Caption");
    DDX_Text(dx, IDC_OLE_PAGE_NAME, m_caption);
    DDP_Text(dx, IDC_OLE_PAGE_COUNT, m_count, "Count");
    DDX_Text(dx, IDC_OLE_PAGE_COUNT, m_count);
    DDP_PostProcessing(dx);
  }

  std::string m_caption;
  LONG m_count = 0;

  DECLARE_OLECREATE(CUiTestPage)

 private:
  LiveCount m_live;
};

// The parts must spell CLSID_UiTestPage from the header, because the template-library control's
// property map refers to the page by that id.
IMPLEMENT_OLECREATE(CUiTestPage, "KRV.UiTestPage.1", 0x5E0B8F31, 0x6C1A, 0x4C7E, 0x9A, 0x51, 0x2D, 0x7F, 0x0C, 0x4B,
                    0x8E, 0x03)

const platform::ClassEntry kUiTestClasses[] = {
    {.clsid = CLSID_UiTestAtlCtl,
     .progId = kUiTestAtlProgId,
     .description = "UI test ATL control",
     .create = platform::CreatorOf<CUiTestAtl>,
     .threadingModel = "Apartment"},
    AFX_OLECREATE_ENTRY(CUiTestMfc, "UI test MFC control"),
    AFX_OLECREATE_ENTRY(CUiTestPage, "UI test property page"),
};
KRV_COMPONENT_MODULE(kUiTestClasses)
