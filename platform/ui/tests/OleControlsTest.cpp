// Controls in dialogs (a template-library and a class-library control of krvuitestctl.so,
// registered in a fresh registry): creation by ProgID and CLSID, place, resize, Tab, properties
// through the dispatch driver, events, storage, the site's ambient properties, release when the
// dialog closes; nested interface parts and aggregation of command targets; a property page
// object activated in a window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/storage/Storage.h"
#include "platform/ui/Afx.h"
#include "platform/ui/OleControl.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/tests/OleTestControls.h"
#include "platform/ui/tests/res/resource.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ComponentRegistryTest.h"
#include "tests/support/TempDir.h"
#include "tests/support/OutsideTool.h"

namespace {

using platform::ComPtr;
using platform::Variant;
using platform::ui::DialogItem;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

// KRV_TEST_BIN_DIR has to be a string literal, because it is joined to the file name by literal
// concatenation at compile time.
const std::string kUiTestModule = KRV_TEST_BIN_DIR "/krvuitestctl.so";

// Where a child window is, in its parent's client coordinates.
RECT PlaceOf(HWND child) {
  // Only the top left corner is converted; the size is taken from the screen rectangle. A window
  // at screen (110,140)-(270,200) whose parent's client area starts at (100,100) gives
  // (10,40)-(170,100).
  RECT r{};
  GetWindowRect(child, &r);
  POINT topLeft{r.left, r.top};
  ScreenToClient(GetParent(child), &topLeft);
  return RECT{topLeft.x, topLeft.y, topLeft.x + (r.right - r.left), topLeft.y + (r.bottom - r.top)};
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The count comes from a function the module exports. A missing export gives -1, so a comparison
// with 0 fails instead of passing by accident.
int LiveObjects(HMODULE module) {
  auto live = reinterpret_cast<int (*)()>(GetProcAddress(module, "KrvUiTestLiveObjects"));
  return live ? live() : -1;
}

class OleControlsTest : public ComponentRegistryTest {
 protected:
  // Registration comes first and containment second, and both must be done before a dialog creates
  // its controls. A fatal failure here also keeps the test's body from running.
  void SetUp() override {
    module_ = registry_.Register(kUiTestModule);
    ASSERT_NE(module_, nullptr) << registry_.error;
    AfxEnableControlContainer();
  }
  // Kept so that the tests can ask the same loaded module for its live object count.
  HMODULE module_ = nullptr;
};

// A dialog that makes one control by ProgID and one by CLSID beside its edit.
class ControlsDialog : public CDialog {
 public:
  ControlsDialog() : CDialog(IDD_OLE_HOST) {}
  BOOL OnInitDialog() override {
    // The base class runs first, so the template's own controls exist already and the ones made
    // here come after them in the Tab order.
    CDialog::OnInitDialog();
    // The rectangles are client pixels, not dialog units: this one is 160 wide and 60 high, and
    // the test compares the window's place with the same numbers.
    atlMade = m_atl.CreateControl(kUiTestAtlProgId, nullptr, WS_VISIBLE | WS_TABSTOP, CRect(10, 40, 170, 100), this,
                                  IDC_OLE_ATL);
    mfcMade = m_mfc.CreateControl(CLSID_UiTestMfcCtl, nullptr, WS_VISIBLE | WS_TABSTOP, CRect(180, 40, 340, 100), this,
                                  IDC_OLE_MFC);
    missingMade = m_missing.CreateControl(CLSID_UiTestMissing, nullptr, WS_VISIBLE | WS_TABSTOP,
                                          CRect(10, 110, 60, 130), this, 4899);
    return TRUE;
  }
  CWnd m_atl, m_mfc, m_missing;
  // missingMade starts as TRUE, so finding FALSE later proves that CreateControl was called and
  // refused. The other two start as FALSE for the same reason the other way round.
  BOOL atlMade = FALSE, mfcMade = FALSE, missingMade = TRUE;
};

// The events a dispatch sink heard: (dispid, first argument).
struct HeardEvents {
  std::vector<std::pair<DISPID, LONG>> events;
  ComPtr<IDispatch> sink;
  // The sink's callback holds this object's address. The object must therefore stay where it is
  // and outlive each connection made with the sink.
  HeardEvents() {
    platform::CreateDispatchSink(
        DIID_DUiTestEvents,
        [this](DISPID id, DISPPARAMS* params) {
          // Dispatch arguments arrive in reverse order, so the first argument is the last element:
          // with two arguments it is rgvarg[1]. An event without arguments is recorded as -1.
          events.emplace_back(id, params->cArgs > 0 ? Variant(params->rgvarg[params->cArgs - 1]).ToInt32() : -1);
          return S_OK;
        },
        &sink);
  }
};

// The streams of a compound file as olefile lists them.
std::string OlefileListing(const std::string& file, const TempDir& dir) {
  // An outside reader lists the file, so the check does not rest on the storage code that wrote
  // it. Each output line holds a slash-joined path and a size.
  const std::string script = dir.Write("list.py",
                                       "import olefile, sys\n"
                                       "ole = olefile.OleFileIO(sys.argv[1])\n"
                                       "for e in sorted(ole.listdir(streams=True, storages=True)):\n"
                                       "    print('/'.join(e), ole.get_size('/'.join(e)))\n");
  return CommandOutput("/usr/bin/python3 " + script + " " + file);
}

}  // namespace

TEST_F(OleControlsTest, ControlsInADialogSitFollowTabTalkPersistAndGoWithTheDialog) {
  TempDir files;
  ControlsDialog dialog;
  // The checks run while DoModal is running below, since the controls' windows exist only between
  // OnInitDialog and the dialog's closing. The final click on OK ends that loop.
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(dialog.atlMade);
    ASSERT_TRUE(dialog.mfcMade);
    HWND atl = r.Item(IDC_OLE_ATL).Hwnd();
    HWND mfc = r.Item(IDC_OLE_MFC).Hwnd();
    ASSERT_NE(atl, nullptr);
    ASSERT_NE(mfc, nullptr);
    EXPECT_EQ(atl, dialog.m_atl.m_hWnd);
    EXPECT_EQ(GetParent(atl), r.Dialog());
    EXPECT_EQ(GetParent(mfc), r.Dialog());
    EXPECT_TRUE(SameRect(PlaceOf(atl), RECT{10, 40, 170, 100}));
    EXPECT_TRUE(SameRect(PlaceOf(mfc), RECT{180, 40, 340, 100}));
    ASSERT_NE(dialog.m_atl.GetControlUnknown(), nullptr);
    ASSERT_NE(dialog.m_atl.GetControlSite(), nullptr);
    EXPECT_EQ(dialog.m_mfc.GetControlSite()->m_dwMiscStatus,
              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT);
    // GetUserType allocates the string and the caller owns it, hence the CoTaskMemFree after the
    // comparison.
    LPOLESTR userType = nullptr;
    ASSERT_EQ(dialog.m_mfc.GetControlSite()->m_pObject->GetUserType(USERCLASSTYPE_FULL, &userType), S_OK);
    EXPECT_EQ(platform::BstrToUtf8(userType), "UI test control");
    CoTaskMemFree(userType);

    // A class that is not registered: no window, nothing held.
    EXPECT_FALSE(dialog.missingMade);
    EXPECT_EQ(dialog.m_missing.m_hWnd, nullptr);
    EXPECT_EQ(dialog.m_missing.GetControlSite(), nullptr);
    COleControlContainer* container = dialog.m_pCtrlCont;
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->m_listSitesOrWnds.size(), 2u);
    // The container is called directly because this form also hands back the reason for a failure.
    // Starting from S_OK shows that the code was set by the call, and the list must still hold two
    // sites afterwards.
    HRESULT failure = S_OK;
    EXPECT_FALSE(container->CreateControl(nullptr, CLSID_UiTestMissing, nullptr, WS_VISIBLE, CRect(0, 0, 5, 5), 4898,
                                          nullptr, &failure));
    EXPECT_EQ(failure, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(container->m_listSitesOrWnds.size(), 2u);

    // The container moves a control: its window follows.
    dialog.m_atl.GetControlSite()->MoveWindow(20, 45, 200, 70);
    // MoveWindow takes a position and a size, while the rectangle has edges: 20 + 200 = 220 and 45
    // + 70 = 115. SetWindowPos below works alike, with 230 + 100 = 330 and 40 + 50 = 90.
    EXPECT_TRUE(SameRect(PlaceOf(atl), RECT{20, 45, 220, 115}));
    dialog.m_mfc.GetControlSite()->SetWindowPos(nullptr, 230, 40, 100, 50, SWP_NOZORDER);
    EXPECT_TRUE(SameRect(PlaceOf(mfc), RECT{230, 40, 330, 90}));

    // Tab goes into the controls in their order, after the template's own controls.
    SetFocus(r.Item(IDOK).Hwnd());
    // The focus starts on OK, so one Tab has to leave the template's controls and reach the first
    // control made in OnInitDialog, and the next Tab the second.
    r.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), atl);
    r.Key(VK_TAB);
    EXPECT_EQ(GetFocus(), mfc);

    // Properties through the dispatch driver and the window's helpers.
    COleDispatchDriver driver;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(dialog.m_mfc.GetControlUnknown()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
              S_OK);
    // The reference added by QueryInterface passes to the driver, which is why the test never
    // releases dispatch itself. The driver goes at the end of this lambda, before the live objects
    // are counted.
    driver.AttachDispatch(dispatch);
    driver.SetProperty(kUiTestMfcCaption, VT_BSTR, "Hello there");
    std::string caption;
    driver.GetProperty(kUiTestMfcCaption, VT_BSTR, &caption);
    EXPECT_EQ(caption, "Hello there");
    // This value is used twice more: as the argument expected from the control's event, and as the
    // value that must come back from storage.
    dialog.m_atl.SetProperty(1, VT_I4, 42);
    LONG value = 0;
    dialog.m_atl.GetProperty(1, VT_I4, &value);
    EXPECT_EQ(value, 42);
    EXPECT_THROW(driver.GetProperty(99, VT_I4, &value), COleException);

    // Events reach a sink of both controls.
    HeardEvents heard;
    DWORD mfcCookie = 0, atlCookie = 0;
    // One sink is connected to both controls, so the recorded list also shows the order in which
    // they fired. Each connection has its own cookie, needed to end it.
    ASSERT_EQ(platform::Advise(dialog.m_mfc.GetControlUnknown(), heard.sink.Get(), DIID_DUiTestEvents, &mfcCookie),
              S_OK);
    ASSERT_EQ(platform::Advise(dialog.m_atl.GetControlUnknown(), heard.sink.Get(), DIID_DUiTestEvents, &atlCookie),
              S_OK);
    driver.InvokeHelper(kUiTestMfcPing, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
    dialog.m_atl.InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, reinterpret_cast<const BYTE*>(VTS_NONE));
    // The class-library control is pinged first and reports 3; the other reports 42, the value
    // stored in its property above.
    EXPECT_EQ(heard.events, (std::vector<std::pair<DISPID, LONG>>{{kUiTestPinged, 3}, {kUiTestPinged, 42}}));
    // Both connections end while heard still exists, because the sink's callback writes into it.
    platform::Unadvise(dialog.m_mfc.GetControlUnknown(), DIID_DUiTestEvents, &mfcCookie);
    platform::Unadvise(dialog.m_atl.GetControlUnknown(), DIID_DUiTestEvents, &atlCookie);

    // Storage: each control's properties into a compound file and back.
    for (IUnknown* control : {dialog.m_mfc.GetControlUnknown(), dialog.m_atl.GetControlUnknown()}) {
      // The file name is chosen by comparing the pointer with the second control's unknown. The
      // loading loop below uses the same test, so each control reads back its own file.
      const std::string file = files / (control == dialog.m_atl.GetControlUnknown() ? "atl.stg" : "mfc.stg");
      ComPtr<IPersistStorage> persist;
      ASSERT_EQ(control->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
      // S_OK means changed and S_FALSE means unchanged. Both are success codes, so the exact value
      // is compared; a SUCCEEDED test could not tell them apart.
      EXPECT_EQ(persist->IsDirty(), S_OK);
      {
        // The inner block releases the storage before the file is listed and later reopened. It
        // was opened for exclusive use, so a reference still held would stand in the way.
        ComPtr<IStorage> storage;
        ASSERT_EQ(
            StgCreateDocfile(platform::Bstr(file), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage),
            S_OK);
        ASSERT_EQ(persist->Save(storage.Get(), TRUE), S_OK);
        // Save alone leaves the object waiting; SaveCompleted ends the save, and only after it is
        // the object expected to be unchanged. Commit then completes the root storage's write.
        ASSERT_EQ(persist->SaveCompleted(nullptr), S_OK);
        ASSERT_EQ(storage->Commit(0), S_OK);
      }
      EXPECT_EQ(persist->IsDirty(), S_FALSE);
      if (krvtest::UseTool(HaveOlefile(), "olefile (python3-olefile)")) {
        EXPECT_NE(OlefileListing(file, files).find("Contents"), std::string::npos);
      }
    }
    // Both properties are changed after saving, so that finding "Hello there" and 42 again can
    // only come from Load and not from values that never left the controls.
    driver.SetProperty(kUiTestMfcCaption, VT_BSTR, "Changed");
    dialog.m_atl.SetProperty(1, VT_I4, 5);
    for (IUnknown* control : {dialog.m_mfc.GetControlUnknown(), dialog.m_atl.GetControlUnknown()}) {
      const std::string file = files / (control == dialog.m_atl.GetControlUnknown() ? "atl.stg" : "mfc.stg");
      ComPtr<IPersistStorage> persist;
      ASSERT_EQ(control->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
      ComPtr<IStorage> storage;
      ASSERT_EQ(StgOpenStorage(platform::Bstr(file), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage),
                S_OK);
      ASSERT_EQ(persist->Load(storage.Get()), S_OK);
    }
    driver.GetProperty(kUiTestMfcCaption, VT_BSTR, &caption);
    EXPECT_EQ(caption, "Hello there");
    dialog.m_atl.GetProperty(1, VT_I4, &value);
    EXPECT_EQ(value, 42);

    // The site's ambient properties: user mode and the dialog's font.
    ComPtr<IDispatch> ambient;
    // The site is asked for its own IDispatch, the way a control would ask its container. This is
    // not the control's dispatch used above.
    ASSERT_EQ(dialog.m_mfc.GetControlSite()->ExternalQueryInterface(&IID_IDispatch, reinterpret_cast<void**>(&ambient)),
              S_OK);
    // A property read without arguments still needs a DISPPARAMS, here with null arrays and zero
    // counts.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant userMode, font;
    ASSERT_EQ(
        ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &userMode, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(userMode.vt, VT_BOOL);
    EXPECT_TRUE(userMode.ToBool());
    ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_FONT, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &font, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(font.vt, VT_DISPATCH);
    ComPtr<IFont> ifont;
    ASSERT_EQ(font.pdispVal->QueryInterface(IID_PPV_ARGS(&ifont)), S_OK);
    // The name is a copy for the caller to free. The font handle asked for below still belongs to
    // the font object, so the test does not delete it.
    BSTR face = nullptr;
    ASSERT_EQ(ifont->get_Name(&face), S_OK);
    EXPECT_EQ(platform::BstrToUtf8(face), "MS Shell Dlg");
    SysFreeString(face);
    HFONT hfont = nullptr;
    EXPECT_EQ(ifont->get_hFont(&hfont), S_OK);
    EXPECT_NE(hfont, nullptr);
    EXPECT_EQ(ambient->Invoke(-12345, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &font, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // The class-library control's view draws into a memory context as its window shows it.
    ComPtr<IViewObject> view;
    ASSERT_EQ(dialog.m_mfc.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&view)), S_OK);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen, not the memory context: a new memory context holds a
    // one-pixel monochrome bitmap, and a bitmap matching that would lose the colour checked below.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 20);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECTL bounds{0, 0, 40, 20};
    EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(GetPixel(memory, 1, 1), RGB(40, 80, 200));
    // The old bitmap goes back in first, because a bitmap cannot be deleted while it is selected
    // into a context.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(platform::ui::WindowPixel(mfc, POINT{2, 2}), RGB(40, 80, 200));
    EXPECT_EQ(platform::ui::WindowPixel(atl, POINT{2, 2}), RGB(40, 160, 60));

    r.Shot("ole_controls");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // Without this count the test could pass with none of the checks in the lambda having run.
  EXPECT_EQ(responder.Calls(), 1);
  // The dialog's window took its controls with it.
  EXPECT_EQ(dialog.m_atl.m_hWnd, nullptr);
  EXPECT_EQ(dialog.m_atl.GetControlSite(), nullptr);
  EXPECT_EQ(dialog.m_pCtrlCont, nullptr);
  // The dialog object itself is still in scope here, so a count of zero shows that closing the
  // window released the controls, not the destructor.
  EXPECT_EQ(LiveObjects(module_), 0);
}

// A container manager that counts what it is asked.
class CountingOccManager : public COccManager {
 public:
  COleControlContainer* CreateContainer(CWnd* wnd) override {
    ++containers;
    return COccManager::CreateContainer(wnd);
  }
  BOOL IsDialogMessage(CWnd* dialog, LPMSG msg) override {
    // Only key presses are counted; paint, mouse and timer messages also pass through here and
    // would make the number unpredictable.
    if (msg->message == WM_KEYDOWN) ++keys;
    return COccManager::IsDialogMessage(dialog, msg);
  }
  int containers = 0;
  int keys = 0;
};

TEST_F(OleControlsTest, DestroyingAControlsWindowClosesAndReleasesIt) {
  CountingOccManager manager;
  // This replaces the manager set in SetUp and must come before the dialog runs, since the
  // container is made by whichever manager is in place when the first control is created.
  AfxEnableControlContainer(&manager);
  ControlsDialog dialog;
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(dialog.mfcMade);
    HWND mfc = dialog.m_mfc.m_hWnd;
    // The dialog holding controls takes its keys through the manager that made its container.
    EXPECT_EQ(manager.containers, 1);
    SetFocus(mfc);
    platform::ui::PressKey(mfc, VK_TAB);
    EXPECT_EQ(manager.keys, 1);
    // The two objects are the dialog's two controls. Destroying one window must bring the count to
    // 1 and the container's list from two sites to one, while the dialog stays open.
    EXPECT_EQ(LiveObjects(module_), 2);
    EXPECT_TRUE(dialog.m_mfc.DestroyWindow());
    EXPECT_FALSE(IsWindow(mfc));
    EXPECT_EQ(dialog.m_mfc.m_hWnd, nullptr);
    EXPECT_EQ(LiveObjects(module_), 1);
    EXPECT_EQ(dialog.m_pCtrlCont->m_listSitesOrWnds.size(), 1u);
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The default manager is put back before the local one goes out of scope, so no pointer to it is
  // left behind.
  AfxEnableControlContainer();
  EXPECT_EQ(LiveObjects(module_), 0);
}

// ---- Command targets: nested interface parts and aggregation ----

namespace {

struct IUiCounter : IUnknown {
  virtual LONG Bump(LONG by) = 0;
};
KRV_INTERFACE_IID(IUiCounter, "5E0B8F31-6C1A-4C7E-9A51-2D7F0C4B8E20")

int g_partTargetsAlive = 0;

// The total can be reached in two ways, through Bump on the nested part and through the Total
// property. Both work on m_total, so mixing them shows that the part and the dispatch belong to
// one object.
class PartTarget : public CCmdTarget {
 public:
  PartTarget() {
    ++g_partTargetsAlive;
    // Without this call the object would not answer a query for IDispatch.
    EnableAutomation();
  }
  ~PartTarget() override { --g_partTargetsAlive; }
  LONG m_total = 0;
  LONG GetTotal() { return m_total; }
  void SetTotal(LONG total) { m_total = total; }

  // The macro pair declares a nested class XCounter and a member of that type. The part keeps no
  // total of its own.
  BEGIN_INTERFACE_PART(Counter, IUiCounter)
  LONG Bump(LONG by) override;
  END_INTERFACE_PART(Counter)

  DECLARE_INTERFACE_MAP()
  DECLARE_DISPATCH_MAP()
};

BEGIN_INTERFACE_MAP(PartTarget, CCmdTarget)
INTERFACE_PART(PartTarget, IID_IUiCounter, Counter)
END_INTERFACE_MAP()

BEGIN_DISPATCH_MAP(PartTarget, CCmdTarget)
DISP_PROPERTY_EX(PartTarget, "Total", GetTotal, SetTotal, VT_I4)
END_DISPATCH_MAP()

AFX_IMPLEMENT_PART_IUNKNOWN(PartTarget, Counter)
LONG PartTarget::XCounter::Bump(LONG by) {
  // Here this is the nested part. The macro steps back by the part's offset within PartTarget to
  // give pThis, the object that holds the total.
  METHOD_PROLOGUE(PartTarget, Counter)
  return pThis->m_total += by;
}

// An outer object that aggregates a PartTarget and answers IUiCounter through it.
class Outer : public platform::ObjectRoot, public IPersist {
 public:
  BEGIN_COM_MAP(Outer)
  COM_INTERFACE_ENTRY(IPersist)
  COM_INTERFACE_ENTRY_AGGREGATE(IID_IUiCounter, inner_.Get())
  END_COM_MAP()
  HRESULT FinalConstruct() {
    // The outer object's controlling unknown is passed in, so the inner object's interfaces count
    // and query on the outer. What is kept in inner_ is the inner's own IUnknown, which controls
    // its lifetime.
    return AfxOleCreatorOf<PartTarget>(GetControllingUnknown(), IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  // The inner object is let go while the outer one is still whole.
  void FinalRelease() { inner_.Reset(); }
  HRESULT GetClassID(CLSID* clsid) override {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  ComPtr<IUnknown> inner_;
};

}  // namespace

TEST(OleCommandTargets, ANestedPartsUnknownIsTheObjectsAndAnAggregatedObjectAnswersThroughItsOuter) {
  {
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(AfxOleCreatorOf<PartTarget>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ComPtr<IUiCounter> counter;
    ASSERT_EQ(unknown->QueryInterface(IID_PPV_ARGS(&counter)), S_OK);
    // The part is the object's only map entry: its IUnknown.
    EXPECT_EQ(static_cast<IUnknown*>(counter.Get()), unknown.Get());
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(counter->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
    ComPtr<IUnknown> again;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again.Get(), unknown.Get());
    // AddRef and Release of the part count on the object.
    const ULONG before = counter->AddRef();
    // If the part's AddRef returned 3, the object's must return 4, which is possible only with one
    // shared counter. The two releases below undo both.
    EXPECT_EQ(unknown->AddRef(), before + 1);
    unknown->Release();
    counter->Release();
    EXPECT_EQ(counter->Bump(5), 5);
    // FALSE leaves ownership with the dispatch pointer above, so the driver does not release it.
    COleDispatchDriver driver(dispatch.Get(), FALSE);
    LONG total = 0;
    driver.GetProperty(1, VT_I4, &total);  // the first entry of the map is dispid 1
    EXPECT_EQ(total, 5);
    driver.SetProperty(1, VT_I4, 11);
    // 11 was written through the property and the part adds 1, so 12 shows that both reach the
    // same total.
    EXPECT_EQ(counter->Bump(1), 12);
    EXPECT_EQ(g_partTargetsAlive, 1);
  }
  EXPECT_EQ(g_partTargetsAlive, 0);

  {
    Outer* outer = nullptr;
    ASSERT_EQ(platform::CreateInstance(&outer), S_OK);
    ComPtr<IPersist> persist(outer);
    // CreateInstance returns the object with one reference and persist adds its own. Dropping the
    // first leaves persist as the owner.
    outer->Release();
    ComPtr<IUiCounter> counter;
    ASSERT_EQ(persist->QueryInterface(IID_PPV_ARGS(&counter)), S_OK);
    // The inner object's part answers for the outer object.
    ComPtr<IPersist> back;
    ASSERT_EQ(counter->QueryInterface(IID_PPV_ARGS(&back)), S_OK);
    EXPECT_EQ(back.Get(), persist.Get());
    ComPtr<IUnknown> outerUnknown, fromPart;
    persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outerUnknown));
    counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromPart));
    EXPECT_EQ(fromPart.Get(), outerUnknown.Get());
    EXPECT_EQ(counter->Bump(2), 2);
    EXPECT_EQ(g_partTargetsAlive, 1);
    // Aggregation asks for IUnknown only.
    void* refused = nullptr;
    EXPECT_EQ(AfxOleCreatorOf<PartTarget>(outerUnknown.Get(), IID_IUiCounter, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
  }
  EXPECT_EQ(g_partTargetsAlive, 0);
}

// ---- Property pages ----

namespace {

class PageSite : public platform::ObjectRoot, public IPropertyPageSite {
 public:
  BEGIN_COM_MAP(PageSite)
  COM_INTERFACE_ENTRY(IPropertyPageSite)
  END_COM_MAP()
  HRESULT OnStatusChange(DWORD flags) override {
    changes.push_back(flags);
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* locale) override {
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    // The out pointer is cleared even though the call fails, so the caller never reads a stray
    // value.
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  // The flags of each status change in order; the test looks at the last one.
  std::vector<DWORD> changes;
};

// Takes over the string and frees it, so the text must not be used afterwards. Null gives an empty
// string.
std::string ToUtf8AndFree(LPOLESTR text) {
  std::string out = text ? platform::BstrToUtf8(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

}  // namespace

TEST_F(OleControlsTest, APropertyPageActivatedInAWindowEditsItsObjectsProperties) {
  {
    ComPtr<IPropertyPage2> page;
    ASSERT_EQ(CoCreateInstance(CLSID_UiTestPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage2,
                               reinterpret_cast<void**>(&page)),
              S_OK);
    PageSite* site = nullptr;
    ASSERT_EQ(platform::CreateInstance(&site), S_OK);
    // siteHold keeps the site alive for the whole block; the raw pointer stays in use only to read
    // the recorded changes.
    ComPtr<IPropertyPageSite> siteHold(site);
    site->Release();
    ASSERT_EQ(page->SetPageSite(site), S_OK);

    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(ToUtf8AndFree(info.pszTitle), "Caption settings");
    EXPECT_EQ(ToUtf8AndFree(info.pszDocString), "Edits the caption");
    EXPECT_EQ(ToUtf8AndFree(info.pszHelpFile), "uitest.chm");
    EXPECT_EQ(info.dwHelpContext, 77u);

    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(CLSID_UiTestMfcCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    IUnknown* objects[] = {object.Get()};
    // The objects are handed over before Activate, because the page fills its controls from them
    // when its window appears.
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    COleDispatchDriver driver;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    driver.AttachDispatch(dispatch);
    driver.SetProperty(kUiTestMfcCaption, VT_BSTR, "First");

    CDialog host(IDD_OLE_PAGE_HOST);
    ScopedResponder responder([&](Responder& r) {
      // The place is given as edges, so the page's size is added to the offset of 4. The client
      // area must then measure exactly info.size.
      RECT place{4, 4, 4 + info.size.cx, 4 + info.size.cy};
      ASSERT_EQ(page->Activate(r.Dialog(), &place, TRUE), S_OK);
      ASSERT_EQ(page->Show(SW_SHOW), S_OK);
      // GW_CHILD gives the child at the top of the z-order, which is where the page's new window
      // is expected.
      HWND pageWindow = GetWindow(r.Dialog(), GW_CHILD);
      ASSERT_NE(pageWindow, nullptr);
      EXPECT_EQ(GetParent(pageWindow), r.Dialog());
      // The page is as large as its template says.
      RECT client{};
      GetClientRect(pageWindow, &client);
      EXPECT_EQ(client.right, info.size.cx);
      EXPECT_EQ(client.bottom, info.size.cy);
      // The size is in dialog units and is converted with the page's own font. With base units of
      // 6 by 13 pixels, a width of 180 would become 180 * 6 / 4 = 270.
      RECT templ{0, 0, 180, 50};
      MapDialogRect(pageWindow, &templ);
      EXPECT_EQ(info.size.cx, templ.right);
      EXPECT_EQ(info.size.cy, templ.bottom);

      // The controls show the object's properties; nothing changed yet.
      DialogItem name(GetDlgItem(pageWindow, IDC_OLE_PAGE_NAME));
      DialogItem count(GetDlgItem(pageWindow, IDC_OLE_PAGE_COUNT));
      EXPECT_EQ(name.Text(), "First");
      EXPECT_EQ(count.Text(), "3");
      EXPECT_EQ(page->IsPageDirty(), S_FALSE);

      // Tab moves inside the page.
      SetFocus(name.Hwnd());
      // The message is built by hand and given to the page, as a host's message loop would do.
      // S_OK means that the page used the key.
      MSG tab{name.Hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
      EXPECT_EQ(page->TranslateAccelerator(&tab), S_OK);
      EXPECT_EQ(GetFocus(), count.Hwnd());

      // A typed change makes the page dirty and tells the site; Apply writes the objects.
      name.SetText("Typed name");
      EXPECT_EQ(page->IsPageDirty(), S_OK);
      ASSERT_FALSE(site->changes.empty());
      // The bit is tested alone, since a status may carry other flags as well.
      EXPECT_TRUE(site->changes.back() & PROPPAGESTATUS_DIRTY);
      std::string caption;
      driver.GetProperty(kUiTestMfcCaption, VT_BSTR, &caption);
      EXPECT_EQ(caption, "First");
      r.Shot("ole_property_page");
      EXPECT_EQ(page->Apply(), S_OK);
      EXPECT_EQ(page->IsPageDirty(), S_FALSE);
      driver.GetProperty(kUiTestMfcCaption, VT_BSTR, &caption);
      EXPECT_EQ(caption, "Typed name");
      EXPECT_EQ(page->Deactivate(), S_OK);
      // Deactivate destroys the window but not the page object, which still takes calls after the
      // dialog has closed.
      EXPECT_FALSE(IsWindow(pageWindow));
      r.Key(VK_ESCAPE);
    });
    EXPECT_EQ(host.DoModal(), IDCANCEL);
    EXPECT_EQ(responder.Calls(), 1);
    // The page drops its references to the object and the site here, before the block ends and the
    // module's objects are counted.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
  }
  EXPECT_EQ(LiveObjects(module_), 0);
}
