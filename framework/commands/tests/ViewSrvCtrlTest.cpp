// The view-server control base: one view-server interface under two identifiers, commands over
// the control's map, storage persistence through the storage property exchange, and the dock
// frames' deactivation sequence seen by a recording site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/commands/ViewSrvCtrl.h"
#include "framework/commands/tests/res-cmdui/cmdui.h"
#include "platform/com/Bstr.h"
#include "platform/storage/Storage.h"

namespace {

// Drives a view-server control in process, without giving it a window, through the COM interfaces
// a host would use. A test subclass adds a command map, one persisted long and counters, so a test
// can compare what went in through an interface with what reached the control. The first test
// covers initialisation, command execution and status queries, the second moves the long through a
// compound file, and the third sets the in-place state by hand and checks the order of the site's
// calls. Each test releases the interfaces it queried before it gives up the control's own
// reference.
constexpr UINT kVsCmdRun = 3710, kVsCmdOff = 3711, kVsCmdBare = 3712;

// The counters are public so that a test can tell a refused call from one that got through: runs
// moves in the command handlers, inits and stores in the two overridden hooks.
class TestViewSrvCtrl : public CViewSrvCtrl {
 public:
  TestViewSrvCtrl() { m_nTitleStrId = IDS_VSCTRL_TITLE; }
  LONG value = 7;
  int runs = 0, inits = 0, stores = 0;
  HRESULT ZebViewSrvInit() override { return ++inits, S_OK; }
  HRESULT ZebViewSrvStoreSettings() override { return ++stores, S_OK; }
  // The default 7 has to agree with the initial value and with the one OnResetState restores; Save
  // skips a property that still has its default.
  void DoPropExchange(CPropExchange* px) override { PX_Long(px, "Value", value, 7); }
  void OnResetState() override { value = 7; }
  void OnRun() { ++runs; }
  void OnBare() { ++runs; }
  void OnUpdateRun(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetText("Run the view");
  }
  void OnUpdateOff(CCmdUI* ui) { ui->Enable(FALSE); }
  DECLARE_MESSAGE_MAP()
};

// kVsCmdOff shares OnRun but its update handler disables it, and kVsCmdBare has a command handler
// without an update handler. Neither may change runs, which shows that Exec looks at the update
// state before it calls a handler.
BEGIN_MESSAGE_MAP(TestViewSrvCtrl, CViewSrvCtrl)
  ON_COMMAND(kVsCmdRun, &TestViewSrvCtrl::OnRun)
  ON_COMMAND(kVsCmdOff, &TestViewSrvCtrl::OnRun)
  ON_COMMAND(kVsCmdBare, &TestViewSrvCtrl::OnBare)
  ON_UPDATE_COMMAND_UI(kVsCmdRun, &TestViewSrvCtrl::OnUpdateRun)
  ON_UPDATE_COMMAND_UI(kVsCmdOff, &TestViewSrvCtrl::OnUpdateOff)
END_MESSAGE_MAP()

template <class I>
I* ViewSrvQuery(CCmdTarget* object, const IID& iid) {
  void* out = nullptr;
  return SUCCEEDED(object->ExternalQueryInterface(&iid, &out)) ? static_cast<I*>(out) : nullptr;
}

TEST(ViewSrvCtrl, OneInterfaceUnderBothIdentifiersAndCommandsOverTheMap) {
  auto* control = new TestViewSrvCtrl;
  auto* first = ViewSrvQuery<IZebViewSrv>(control, IID_IZebViewSrv);
  auto* second = ViewSrvQuery<IZebViewSrv>(control, IID_IZebViewSrv2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // The host's calls reach the view-server implementation.
  const std::string path = ::testing::TempDir() + "viewsrvctrl-init.stg";
  // Each byte becomes one UTF-16 unit, so the path has to be plain ASCII.
  const std::u16string wide(path.begin(), path.end());
  IStorage* storage = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage), S_OK);
  IUnknown* debugServer = reinterpret_cast<IUnknown*>(second);  // any object stands for it
  // The test's storage reference passes to the control here, which is why no storage->Release()
  // follows as it does in the save and load test.
  EXPECT_EQ(first->Init(debugServer, storage), S_OK);
  EXPECT_EQ(control->inits, 1);
  IUnknown* server = nullptr;
  EXPECT_EQ(first->GetDbgServer(&server), S_OK);
  EXPECT_EQ(server, debugServer);
  platform::Bstr title;
  EXPECT_EQ(first->GetTitle(&title), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(title), "Test view");
  EXPECT_EQ(first->StoreSettings(), S_OK);
  EXPECT_EQ(control->stores, 1);
  EXPECT_EQ(first->Cleanup(), S_OK);  // gives the host's storage reference back
  auto* persist = ViewSrvQuery<IPersistStorage>(control, IID_IPersistStorage);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), E_NOTIMPL);

  auto* commands = ViewSrvQuery<IOleCommandTarget>(control, IID_IOleCommandTarget);
  // The control has no window yet: its command map answers all the same.
  ASSERT_EQ(control->m_hWnd, nullptr);
  // Three refusals come before the one success. kVsCmdRun is in the table twice: asked for help it
  // is refused although it is enabled, and with option 0 it runs.
  struct Case {
    DWORD id, option;
    HRESULT expected;
  } cases[] = {{kVsCmdRun, OLECMDEXECOPT_SHOWHELP, OLECMDERR_E_DISABLED},
               {kVsCmdBare, 0, OLECMDERR_E_NOTSUPPORTED},
               {kVsCmdOff, 0, OLECMDERR_E_DISABLED},
               {kVsCmdRun, 0, S_OK}};
  for (const Case& c : cases) EXPECT_EQ(commands->Exec(&GUID_NULL, c.id, c.option, nullptr, nullptr), c.expected) << c.id;
  EXPECT_EQ(control->runs, 1);

  // A count of 1 with a null command array is an error; the group is null in the successful query
  // below as well, so the array makes the difference.
  EXPECT_EQ(commands->QueryStatus(nullptr, 1, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  OLECMD status[] = {{kVsCmdRun, 0}, {kVsCmdOff, 0}};
  // OLECMDTEXT ends in an array of variable length, so the buffer is sized from the offset of rgwz
  // plus five characters and aligned for the struct.
  alignas(OLECMDTEXT) unsigned char raw[offsetof(OLECMDTEXT, rgwz) + 5 * sizeof(OLECHAR)] = {};
  auto* text = reinterpret_cast<OLECMDTEXT*>(raw);
  text->cmdtextf = OLECMDTEXTF_NAME;
  // Five units hold four characters and the terminator. "Run the view" has twelve characters, and
  // its last four come back, not its first.
  text->cwBuf = 5;
  EXPECT_EQ(commands->QueryStatus(nullptr, 2, status, text), S_OK);
  EXPECT_EQ(status[0].cmdf, OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  EXPECT_EQ(status[1].cmdf, OLECMDF_SUPPORTED);
  EXPECT_EQ(std::u16string(text->rgwz), u"view");

  commands->Release();
  persist->Release();
  // Both queries took a reference although they gave the same pointer, so both are released.
  second->Release();
  first->Release();
  control->ExternalRelease();
}

TEST(ViewSrvCtrl, SaveWritesOnlyChangesAndLoadReadsThemBack) {
  const std::string path = ::testing::TempDir() + "viewsrvctrl.stg";
  const std::u16string wide(path.begin(), path.end());
  IStorage* storage = nullptr;
  ASSERT_EQ(StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage), S_OK);
  auto* control = new TestViewSrvCtrl;
  auto* persist = ViewSrvQuery<IPersistStorage>(control, IID_IPersistStorage);
  EXPECT_EQ(persist->Save(storage, TRUE), S_OK);
  LONG stored = 0;
  {
    // The reader has its own block, so it is gone before the control saves to the same storage
    // again.
    Win32Ext::CStorage reader(storage);
    EXPECT_FALSE(reader.ReadLong("Value", stored));  // unchanged: nothing written
  }
  control->value = 42;
  // The field was assigned directly, so the test has to raise the modified flag itself.
  control->SetModifiedFlag(TRUE);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  EXPECT_EQ(persist->Save(storage, TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  storage->Commit(0);

  // A new control starts at 7, so the 42 read below can only come from the storage.
  auto* other = new TestViewSrvCtrl;
  auto* otherPersist = ViewSrvQuery<IPersistStorage>(other, IID_IPersistStorage);
  EXPECT_EQ(otherPersist->Load(storage), S_OK);
  EXPECT_EQ(other->value, 42);
  otherPersist->Release();
  other->ExternalRelease();
  persist->Release();
  control->ExternalRelease();
  storage->Release();
}

// An in-place site that records the calls it receives.
class RecordingInPlaceSite : public IOleInPlaceSite {
 public:
  std::vector<std::string> calls;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IOleInPlaceSite) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts will do because the site lives on the test's stack: no Release may destroy it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetWindow(HWND* hwnd) override {
    *hwnd = nullptr;
    return E_FAIL;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT OnUIActivate() override { return S_OK; }
  HRESULT GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT, LPOLEINPLACEFRAMEINFO) override {
    return E_NOTIMPL;
  }
  HRESULT Scroll(SIZE) override { return S_OK; }
  HRESULT OnUIDeactivate(BOOL) override {
    calls.push_back("UIDeactivate");
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override {
    calls.push_back("InPlaceDeactivate");
    return S_OK;
  }
  HRESULT DiscardUndoState() override { return S_OK; }
  HRESULT DeactivateAndUndo() override { return S_OK; }
  HRESULT OnPosRectChange(LPCRECT) override { return S_OK; }
};

TEST(ViewSrvCtrl, InPlaceDeactivationTellsTheSiteInOrder) {
  auto* control = new TestViewSrvCtrl;
  RecordingInPlaceSite site;
  // The state is set by hand instead of through an activation, which leaves the control active
  // without a window.
  control->m_pInPlaceSite = &site;
  control->m_bInPlaceActive = TRUE;
  control->m_bUIActive = TRUE;
  auto* object = ViewSrvQuery<IOleInPlaceObject>(control, IID_IOleInPlaceObject);
  HWND window = reinterpret_cast<HWND>(1);
  EXPECT_EQ(object->GetWindow(&window), E_FAIL);  // active, but without its window
  EXPECT_EQ(object->InPlaceDeactivate(), S_OK);
  // UI deactivation has to be told first; it is reported because m_bUIActive was set.
  EXPECT_EQ(site.calls, (std::vector<std::string>{"UIDeactivate", "InPlaceDeactivate"}));
  EXPECT_FALSE(control->m_bInPlaceActive);
  object->Release();
  // The site is a local the control does not own, so the pointer is cleared before the control's
  // last release can touch it.
  control->m_pInPlaceSite = nullptr;
  control->ExternalRelease();
}

}  // namespace
