// The debug-system window offscreen over a core double whose target interface hands out the
// trigger switch handler (or none) and fires the connection events: the four tabs, the trigger
// lines from the status, the two item lists, the refresh rules and the toolbar. Then the view
// server "ZEB.Zircel2TargIntfView.4.5" from the registered zirctarg2 module: its members, the
// control in a site with the window inside, and its registration keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/tests/FakeDataUtils.h"
#include "interfaces/ZEBHost.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Ole.h"
#include "platform/ui/TestDriver.h"
#include "targintf/zircel2/DebugSystemWrapper.h"
#include "targintf/zircel2/Zr2TargIntfWnd.h"
#include "targintf/zircel2/res/Zr2TargIntfViewRes.h"
#include "tests/support/ComponentRegistry.h"

namespace {

using platform::ComPtr;

// The double answers a multi-read with its canned words only when the first address equals this
// one; a block that starts elsewhere reads as zeros.
constexpr ULONG kDbgSysTLS = 0xF0000470;

// The core: a target interface whose multi-read answers `words` (TLS, TCTL, TLCV0, TLCV1), which
// offers the dispatch target interface with the debug system of `wrapper` (none when empty) and
// fires the target interface events to its sinks.
class CDbgSysViewCore : public fakes::CFakeTargIntf,
                        public ITargIntfDebugSystemHandling,
                        public platform::NoTypeInfo<DIZEBTargIntf>,
                        public platform::ConnectionPointContainerImpl {
 public:
  // QueryInterface finds only what is listed here. The tests convert the core to IUnknown by way
  // of IZEBTargIntf, because the class has several interface bases and a direct conversion would
  // be ambiguous.
  BEGIN_COM_MAP(CDbgSysViewCore)
  COM_INTERFACE_ENTRY(IZEBTargIntf)
  COM_INTERFACE_ENTRY(DIZEBTargIntf)
  COM_INTERFACE_ENTRY(ITargIntfDebugSystemHandling)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  CMyDebugSystemWrapper* wrapper = nullptr;
  // Indexed by position in the multi-read, not by address: words[2] is what the third address of a
  // block starting at kDbgSysTLS yields.
  ULONG words[4] = {};
  // Returned by ReadMemMulti after the values have been filled in, so a test that sets a failure
  // here still delivers data along with it.
  HRESULT readAnswer = S_OK;
  // Counts every ReadMemMulti call, failed ones included, so a test can tell that an action did
  // not touch the target.
  int reads = 0;

  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  // Without a wrapper, or with one that has no interface, the answer is S_FALSE and the out
  // pointer stays as the caller set it. Otherwise QueryInterface adds a reference that the caller
  // has to release.
  HRESULT GetDebugSystem(IUnknown** object) override {
    if (!wrapper || !wrapper->GetInterface()) return S_FALSE;
    return wrapper->GetInterface()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
  }
  HRESULT BeginCmdSequence() override { return S_OK; }
  HRESULT EndCmdSequence() override { return S_OK; }
  HRESULT ReadMemMulti(ULONG, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray*) override {
    ++reads;
    // Only the first address is compared; the rest of the block is taken to follow in the order of
    // `words`. With count 6, values[4] and values[5] become 0 instead of running past the array.
    for (ULONG i = 0; i < count; ++i) values[i] = addresses[0] == kDbgSysTLS && i < 4 ? words[i] : 0;
    return readAnswer;
  }
  // Takes the event as a pointer to member, so one helper serves both OnConnected and
  // OnDisconnecting. The sinks are called before it returns, but what they post to themselves
  // still needs a Pump.
  void Fire(HRESULT (_IZEBTargIntfEvents::*event)()) {
    events.Fire([&](_IZEBTargIntfEvents* sink) { return (sink->*event)(); });
  }
  platform::EventSource<_IZEBTargIntfEvents> events{this};
};

// Reads the texts back from the list control itself, row by row, so the tests compare what is
// displayed and not what the handler holds.
std::vector<std::vector<std::string>> DbgSysRows(CListCtrl& list, int columns) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < list.GetItemCount(); ++i) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) row.push_back(list.GetItemText(i, c));
    rows.push_back(row);
  }
  return rows;
}

bool DbgSysButtonEnabled(CZr2TargIntfWnd& window, UINT command) {
  return ::SendMessage(window.GetToolBar().m_hWnd, TB_ISBUTTONENABLED, command, 0) != 0;
}

// A test decides by calling WithHandler, before it attaches the window, whether the core has a
// debug system. SetUp leaves the window created but unattached.
class Zr2TargIntfWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Debug system", WS_CAPTION | WS_VISIBLE, 0, 0, 520, 360, nullptr, 0));
    RECT client{};
    host_.GetClientRect(&client);
    // The window is a child filling the host's client area, so the host has to exist first and is
    // destroyed last of the two in TearDown.
    ASSERT_TRUE(window_.CreateIn(host_.m_hWnd, client));
    Pump();
  }
  void TearDown() override {
    // Detaching comes first, so that the window no longer listens to the core or uses the debug
    // system when that is destroyed below. The handle check covers a SetUp that stopped before the
    // window was created; TearDown runs in that case too.
    window_.DetachAll();
    if (window_.GetSafeHwnd()) window_.DestroyWindow();
    host_.DestroyWindow();
    debugSystem_.Destroy();
    // The core holds a plain pointer to a fixture member. core_ is declared before debugSystem_
    // and so is released after it, which would leave the pointer dangling if it were not cleared
    // here.
    core_->wrapper = nullptr;
  }
  // Has to run before AttachTargIntf, which reports whether the core offers a debug system.
  // Callers wrap it in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT here leaves only this helper
  // and not the test.
  void WithHandler() {
    ASSERT_TRUE(debugSystem_.Create(static_cast<IZEBTargIntf*>(core_.Get())));
    core_->wrapper = &debugSystem_;
  }
  // Runs what the window posted itself, then its bars' update.
  void Pump() {
    // The queue is first looked at on the third evaluation of the condition: `turns > 2` is false
    // for 1 and 2 and cuts off the PeekMessage. PM_NOREMOVE leaves a pending message for the loop
    // to dispatch. The wait gives up after 2000 ms without failing the test.
    MSG pending;
    int turns = 0;
    platform::ui::Responder(host_.m_hWnd)
        .WaitUntil([&] { return ++turns > 2 && !::PeekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE); }, 2000);
    // Comes after the messages have run, so that the toolbar's enabled states follow what those
    // messages changed. Button checks made without it could see the earlier state.
    window_.UpdateControlBars();
  }
  // Clicks a tab as the user does.
  void ClickTab(int index) {
    MfcExt::CTabWnd& tabs = window_.GetTabWnd();
    // Tab widths depend on the font, so the click point is searched for: from x = 0 in steps of 4
    // pixels at height 15 until the hit test names the wanted tab. The search ends at x = 600,
    // beyond the 520 pixel wide host, and the assertion after it catches a tab that was not found.
    CPoint at(0, 15);
    while (tabs.HitTest(at) != index && at.x < 600) at.x += 4;
    ASSERT_EQ(tabs.HitTest(at), index);
    ASSERT_TRUE(platform::ui::MouseClick(tabs.m_hWnd, at));
    ASSERT_EQ(tabs.GetCurrentTab(), index);
    // Lets the newly shown view finish its work before the caller reads its list.
    Pump();
  }
  // The three columns are the line number, its status and its captured flag; the item lists below
  // have two, name and value.
  std::vector<std::vector<std::string>> Lines() { return DbgSysRows(window_.GetTriggerLineView()->GetList(), 3); }
  std::vector<std::vector<std::string>> Items(CDbgSysListView* view) { return DbgSysRows(view->GetListCtrl(), 2); }

  ComPtr<CDbgSysViewCore> core_;
  CMyDebugSystemWrapper debugSystem_;
  CWnd host_;
  CZr2TargIntfWnd window_;
};

TEST_F(Zr2TargIntfWndTest, WithoutADebugSystemEveryTabIsEmpty) {
  // False says that no debug system was found, yet the window is attached all the same: the
  // connect event fired at the end of this test still reaches it.
  EXPECT_FALSE(window_.AttachTargIntf(static_cast<IZEBTargIntf*>(core_.Get())));
  Pump();
  MfcExt::CTabWnd& tabs = window_.GetTabWnd();
  EXPECT_EQ(tabs.GetDlgCtrlID(), 4677);
  ASSERT_EQ(tabs.GetTabCount(), 4);
  EXPECT_STREQ(tabs.GetTabTitle(0), "Trigger Lines");
  EXPECT_STREQ(tabs.GetTabTitle(1), "Trigger Pins");
  EXPECT_STREQ(tabs.GetTabTitle(2), "Configuration");
  EXPECT_STREQ(tabs.GetTabTitle(3), "Status");
  // The trigger line list shows its headers only.
  CListCtrl& lines = window_.GetTriggerLineView()->GetList();
  EXPECT_EQ(lines.GetDlgCtrlID(), IDC_TRIGGER_LINE_LIST);
  LVCOLUMN column{};
  char heading[32] = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = heading;
  column.cchTextMax = sizeof heading;
  ASSERT_TRUE(lines.GetColumn(2, &column));
  EXPECT_STREQ(heading, "Captured");
  EXPECT_EQ(column.cx, 70);
  // Asking for a fourth column has to fail, which proves that index 2 was the last one.
  EXPECT_FALSE(lines.GetColumn(3, &column));
  EXPECT_EQ(lines.GetItemCount(), 0);
  EXPECT_FALSE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  EXPECT_FALSE(DbgSysButtonEnabled(window_, ID_DBGSYS_WRITE_CONFIG));
  platform::ui::ShotWindow(host_.m_hWnd, "zr2-dbgsys-empty-lines");
  // The pin form is there with its lists.
  ClickTab(1);
  HWND usage = ::GetDlgItem(window_.GetTriggerPinView()->m_hWnd, IDC_TRIGGER_PIN_USAGE0);
  ASSERT_NE(usage, nullptr);
  // Even without a debug system the usage box offers exactly one entry.
  EXPECT_EQ(::SendMessage(usage, CB_GETCOUNT, 0, 0), 1);
  platform::ui::ShotWindow(host_.m_hWnd, "zr2-dbgsys-pins");
  ClickTab(2);
  EXPECT_EQ(window_.GetConfigView()->GetListCtrl().GetItemCount(), 0);
  ClickTab(3);
  EXPECT_EQ(window_.GetStatusView()->GetListCtrl().GetItemCount(), 0);
  // A connect event still enables the buttons; reading the status without a debug system does
  // nothing.
  core_->Fire(&_IZEBTargIntfEvents::OnConnected);
  Pump();
  EXPECT_TRUE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  EXPECT_TRUE(platform::ui::ClickToolbarButton(window_.GetToolBar().m_hWnd, ID_DBGSYS_READ_STATUS));
  // The click itself succeeded, as the button was enabled, but with no handler behind the window
  // no read reached the core.
  EXPECT_EQ(core_->reads, 0);
}

TEST_F(Zr2TargIntfWndTest, TheStatusReadFillsTheTabsAndTheRefreshRulesHold) {
  ASSERT_NO_FATAL_FAILURE(WithHandler());
  // Line 3's status set, its captured flag not; line 7 captured.
  core_->words[0] = 1u << 3;
  core_->words[1] = 1u << 7;
  // Bit 31 and the low bits are checked apart on the Status tab: 0x80000005 has to show as "5" for
  // TLCV0.CV and "y" for TLCV0.SO.
  core_->words[2] = 0x80000005;
  // Attached while the target is connected: the buttons stay disabled until a connect event.
  EXPECT_TRUE(window_.AttachTargIntf(static_cast<IZEBTargIntf*>(core_.Get())));
  Pump();
  EXPECT_FALSE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  EXPECT_FALSE(DbgSysButtonEnabled(window_, ID_DBGSYS_WRITE_CONFIG));
  // Before a status read every line reads "n".
  ASSERT_EQ(Lines().size(), 7u);
  EXPECT_EQ(Lines()[2], (std::vector<std::string>{"3", "n", "n"}));

  core_->Fire(&_IZEBTargIntfEvents::OnConnected);
  Pump();
  EXPECT_TRUE(window_.IsConnected());
  EXPECT_TRUE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  EXPECT_TRUE(DbgSysButtonEnabled(window_, ID_DBGSYS_WRITE_CONFIG));
  ASSERT_TRUE(platform::ui::ClickToolbarButton(window_.GetToolBar().m_hWnd, ID_DBGSYS_READ_STATUS));
  Pump();
  // One read in total: neither attaching nor the connect event caused one, and the whole status
  // comes in a single multi-read.
  EXPECT_EQ(core_->reads, 1);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  for (int n = 1; n <= 7; ++n) {
    EXPECT_EQ(lines[static_cast<size_t>(n - 1)][0], std::to_string(n));
    // Each row also carries its line number as item data, so the number can be had without parsing
    // the text.
    EXPECT_EQ(window_.GetTriggerLineView()->GetList().GetItemData(n - 1), static_cast<DWORD_PTR>(n));
  }
  EXPECT_EQ(lines[2], (std::vector<std::string>{"3", "y", "n"}));
  EXPECT_EQ(lines[6], (std::vector<std::string>{"7", "n", "y"}));
  EXPECT_EQ(lines[0], (std::vector<std::string>{"1", "n", "n"}));
  platform::ui::ShotWindow(host_.m_hWnd, "zr2-dbgsys-lines");

  // "Write configuration to target" changes nothing.
  ASSERT_TRUE(platform::ui::ClickToolbarButton(window_.GetToolBar().m_hWnd, ID_DBGSYS_WRITE_CONFIG));
  Pump();
  // The status read before this left no entry either, because the double's own ReadMemMulti counts
  // in `reads` and does not add to the list.
  EXPECT_TRUE(core_->calls.empty());

  // Configuration: 23 items in collection order, each "-1".
  ClickTab(2);
  auto config = Items(window_.GetConfigView());
  ASSERT_EQ(config.size(), 23u);
  // The indices checked are mostly the places where a new group of names begins: TIPR at 3, TOPR
  // eight later at 11, TLCC0 eight later at 19. An item added, dropped or moved shifts at least
  // one of them.
  EXPECT_EQ(config[0], (std::vector<std::string>{"TRC0.BRKIN", "-1"}));
  EXPECT_EQ(config[3][0], "TIPR.PIN0");
  EXPECT_EQ(config[11][0], "TOPR.PIN0");
  EXPECT_EQ(config[19][0], "TLCC0.TGL");
  EXPECT_EQ(config[22][0], "TLCC1.LE");
  platform::ui::ShotWindow(host_.m_hWnd, "zr2-dbgsys-configuration");

  // Status: 18 items in collection order.
  ClickTab(3);
  auto status = Items(window_.GetStatusView());
  ASSERT_EQ(status.size(), 18u);
  // Line n sits at index n - 1 in the TLS group and at 6 + n in the TCTL group: TLS.TL3 is item 2,
  // TCTL.TL1 item 7 and TCTL.TL7 item 13. The four items from 14 on belong to TLCV0 and TLCV1.
  EXPECT_EQ(status[2], (std::vector<std::string>{"TLS.TL3", "y"}));
  EXPECT_EQ(status[7], (std::vector<std::string>{"TCTL.TL1", "n"}));
  EXPECT_EQ(status[13], (std::vector<std::string>{"TCTL.TL7", "y"}));
  EXPECT_EQ(status[14], (std::vector<std::string>{"TLCV0.CV", "5"}));
  EXPECT_EQ(status[16], (std::vector<std::string>{"TLCV0.SO", "y"}));
  EXPECT_EQ(status[17][0], "TLCV1.SO");
  platform::ui::ShotWindow(host_.m_hWnd, "zr2-dbgsys-status");

  // "Update" changes nothing.
  window_.SendMessage(WM_COMMAND, MAKEWPARAM(ID_TARGINTFVIEW_UPDATE, 0), 0);
  Pump();
  EXPECT_EQ(Items(window_.GetStatusView()), status);

  // A new status and a connect event while Status is shown: the buttons follow, the list stays.
  core_->words[0] = 0;
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(debugSystem_.GetInterface()->ReadStatus(&done), S_OK);
  // Disconnecting first makes the button go off and on again; a connect event alone would leave it
  // enabled and prove nothing.
  core_->Fire(&_IZEBTargIntfEvents::OnDisconnecting);
  Pump();
  EXPECT_FALSE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  core_->Fire(&_IZEBTargIntfEvents::OnConnected);
  Pump();
  EXPECT_TRUE(DbgSysButtonEnabled(window_, ID_DBGSYS_READ_STATUS));
  EXPECT_EQ(Items(window_.GetStatusView())[2], (std::vector<std::string>{"TLS.TL3", "y"}));
  // Switching away and back refills it.
  ClickTab(0);
  ClickTab(3);
  // The refill takes its values from the handler, which holds the status read above.
  EXPECT_EQ(Items(window_.GetStatusView())[2], (std::vector<std::string>{"TLS.TL3", "n"}));

  // A failed read leaves the views as they were; after DetachAll the events are not heard and
  // a refill is empty.
  core_->readAnswer = E_FAIL;
  ClickTab(0);
  ASSERT_TRUE(platform::ui::ClickToolbarButton(window_.GetToolBar().m_hWnd, ID_DBGSYS_READ_STATUS));
  Pump();
  EXPECT_EQ(Lines().size(), 7u);
  window_.DetachAll();
  // Detaching does not clear a list that is already filled; the rows go only at the next refill,
  // which the switch to the Status tab below brings about.
  EXPECT_EQ(Lines().size(), 7u);
  core_->Fire(&_IZEBTargIntfEvents::OnDisconnecting);
  Pump();
  // The last event the window heard was OnConnected. Had the disconnect fired just now reached it,
  // this would be false.
  EXPECT_TRUE(window_.IsConnected());
  ClickTab(3);
  EXPECT_EQ(window_.GetStatusView()->GetListCtrl().GetItemCount(), 0);
}

// ---------------------------------------------------------------- the view server

constexpr const char* kDbgSysViewClassKey = "CLSID\\{2BA3B19F-822A-415B-A169-E194E3878E93}";
constexpr const char* kDbgSysViewServerKey = "Software\\vok\\Tessamor\\4.5\\View Server";

// A key that cannot be opened for reading, for whatever reason, counts as absent.
bool DbgSysKeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::string DbgSysKeyValue(HKEY root, const std::string& path, const char* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char buffer[512] = {};
  DWORD size = sizeof buffer - 1, type = 0;
  const LONG found = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (found != ERROR_SUCCESS) return "<none>";
  if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(buffer));
  return buffer;
}

class Zr2TargIntfViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // MFC needs control containment enabled before CreateControl can host a control in a window.
    AfxEnableControlContainer();
    // Registering the module is what lets the tests create the view by its ProgID. The handle is
    // kept because the last test looks up DllUnregisterServer in it.
    module_ = registry_.Register(std::string(KRV_BIN_DIR) + "/zirctarg2.so");
    ASSERT_NE(module_, nullptr) << registry_.error;
    ASSERT_EQ(platform::CreateInstance(&core_), S_OK);
  }
  // The handler of the control test is a local of its body. If an assertion ends that body early,
  // this clears the core's pointer to it before the core is released.
  void TearDown() override { core_->wrapper = nullptr; }

  ComponentRegistry registry_;
  HMODULE module_ = nullptr;
  ComPtr<CDbgSysViewCore> core_;
};

TEST_F(Zr2TargIntfViewTest, MembersAnswerAsTheHostExpects) {
  ComPtr<IZebViewSrv> view;
  ASSERT_EQ(platform::CreateInstanceByProgId("ZEB.Zircel2TargIntfView.4.5", &view), S_OK);
  ComPtr<IUnknown> second;
  EXPECT_EQ(view->QueryInterface(IID_IZebViewSrv2, reinterpret_cast<void**>(&second)), S_OK);
  ComPtr<IOleCommandTarget> commands;
  ASSERT_EQ(view->QueryInterface(IID_PPV_ARGS(&commands)), S_OK);
  EXPECT_EQ(commands->Exec(nullptr, 1, 0, nullptr, nullptr), E_NOTIMPL);

  // A made-up pointer that is only compared, never followed: it shows that a refused GetTitle
  // leaves the caller's variable untouched.
  BSTR title = reinterpret_cast<BSTR>(0x1234);
  EXPECT_EQ(view->GetTitle(&title), E_INVALIDARG);
  EXPECT_EQ(title, reinterpret_cast<BSTR>(0x1234));
  platform::Bstr version;
  EXPECT_EQ(view->GetVersion(&version), S_OK);
  EXPECT_EQ(version.Utf8(), "Zircel2 Target Interface Window");
  EXPECT_EQ(view->GetVersion(nullptr), E_POINTER);
  EXPECT_EQ(view->GetErrorInfo(nullptr), E_NOTIMPL);

  // The opposite rule from GetTitle: with no server held, GetDbgServer sets the out pointer to
  // null, and a variable that started as null would not show that.
  IUnknown* server = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(view->GetDbgServer(&server), S_FALSE);
  EXPECT_EQ(server, nullptr);
  // A storage that is no IStorage: the debug server is held, the result S_FALSE.
  EXPECT_EQ(view->Init(static_cast<IZEBTargIntf*>(core_.Get()), static_cast<IZEBTargIntf*>(core_.Get())), S_FALSE);
  ComPtr<IUnknown> held;
  EXPECT_EQ(view->GetDbgServer(&held), S_OK);
  // Compares bare pointers, so the expected one has to be reached through the same IZEBTargIntf
  // base that was passed to Init.
  EXPECT_EQ(held.Get(), static_cast<IUnknown*>(static_cast<IZEBTargIntf*>(core_.Get())));
  held = nullptr;

  EXPECT_EQ(view->InitFuncServerIntf(nullptr, nullptr, 0), E_INVALIDARG);
  // A core without a handler: S_OK all the same.
  EXPECT_EQ(view->InitFuncServerIntf(static_cast<IZEBTargIntf*>(core_.Get()), nullptr, 0), S_OK);
  EXPECT_EQ(view->Cleanup(), S_OK);
  // Cleanup has let go of the server taken in Init, so the view answers as it did before Init.
  EXPECT_EQ(view->GetDbgServer(&server), S_FALSE);
}

// Drawn by a container without the control's window, the control shows its short text centred.
TEST_F(Zr2TargIntfViewTest, WithoutItsWindowTheControlDrawsItsTextCentred) {
  ComPtr<IViewObject> view;
  ASSERT_EQ(platform::CreateInstanceByProgId("ZEB.Zircel2TargIntfView.4.5", &view), S_OK);
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  // Made compatible with the screen and not with the new memory DC, which starts out with a
  // monochrome bitmap and would give a monochrome one.
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, 240, 60);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  RECT all{0, 0, 240, 60};
  ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  const RECTL bounds{0, 0, 240, 60};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
  // The bitmap was filled with white first, so any other colour comes from Draw. The middle is x
  // 40 to 199 and y 15 to 44, leaving margins of 40 pixels at the sides and 15 above and below.
  // Text that was not centred, or a painted background or frame, would put pixels into the
  // margins.
  int middle = 0, edges = 0;
  for (int x = 0; x < 240; ++x)
    for (int y = 0; y < 60; ++y) {
      if (::GetPixel(dc, x, y) == RGB(255, 255, 255)) continue;
      (x >= 40 && x < 200 && y >= 15 && y < 45 ? middle : edges)++;
    }
  EXPECT_GT(middle, 20);
  EXPECT_EQ(edges, 0);
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
}

TEST_F(Zr2TargIntfViewTest, TheControlInASiteShowsTheWindowOverTheHandler) {
  CMyDebugSystemWrapper debugSystem;
  ASSERT_TRUE(debugSystem.Create(static_cast<IZEBTargIntf*>(core_.Get())));
  core_->wrapper = &debugSystem;
  core_->words[0] = 1u << 3;
  VARIANT_BOOL done = VARIANT_FALSE;
  ASSERT_EQ(debugSystem.GetInterface()->ReadStatus(&done), S_OK);
  CWnd host;
  ASSERT_TRUE(
      host.CreateEx(0, nullptr, "Zircel2 Debug System Window", WS_CAPTION | WS_VISIBLE, 0, 0, 520, 360, nullptr, 0));
  {
    // The inner block ends the control and the view pointer before the host window is destroyed.
    CWnd control;
    RECT client{};
    host.GetClientRect(&client);
    ASSERT_TRUE(control.CreateControl("ZEB.Zircel2TargIntfView.4.5", nullptr, WS_VISIBLE, client, &host, 8550));
    ComPtr<IZebViewSrv> view;
    ASSERT_EQ(control.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&view)), S_OK);
    EXPECT_EQ(view->Init(nullptr, nullptr), S_FALSE);
    // This call gives the view its core, and with it the handler. Init above was given neither a
    // server nor a storage.
    EXPECT_EQ(view->InitFuncServerIntf(static_cast<IZEBTargIntf*>(core_.Get()), nullptr, 0), S_OK);
    // The window inside: a child frame over the control's whole client area, its tab window
    // with the trigger lines from the status.
    HWND frame = ::GetWindow(control.m_hWnd, GW_CHILD);
    ASSERT_NE(frame, nullptr);
    RECT inner{};
    ::GetClientRect(frame, &inner);
    EXPECT_EQ(inner.right, client.right);
    // The window's objects live inside the control, so from here on the test has only window
    // handles: it goes down by control id and reads the list by messages.
    HWND tabs = ::GetDlgItem(frame, 4677);
    ASSERT_NE(tabs, nullptr);
    HWND lineView = ::GetDlgItem(tabs, MfcExt::CTabWnd::kFirstViewId);
    ASSERT_NE(lineView, nullptr);
    HWND lines = ::GetDlgItem(lineView, IDC_TRIGGER_LINE_LIST);
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(::SendMessage(lines, LVM_GETITEMCOUNT, 0, 0), 7);
    char text[8] = {};
    LVITEM item{};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessage(lines, LVM_GETITEMTEXT, 2, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, "y");
    // The condition is never true, so this simply runs the message loop for 100 ms and lets the
    // window paint before the picture is taken.
    platform::ui::Responder(host.m_hWnd).WaitUntil([] { return false; }, 100);
    platform::ui::ShotWindow(host.m_hWnd, "zr2-dbgsys-control");
    // The view lets go of the core while the control's window and the handler still exist.
    EXPECT_EQ(view->Cleanup(), S_OK);
    control.DestroyWindow();
  }
  host.DestroyWindow();
  // debugSystem is destroyed when the body ends, while the core lives on in the fixture, so the
  // pointer has to go first.
  core_->wrapper = nullptr;
}

TEST_F(Zr2TargIntfViewTest, UnregistrationKeepsTheHostsKeys) {
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, kDbgSysViewClassKey), "Zircel2 Debug System Window");
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, std::string(kDbgSysViewClassKey) + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  // The key itself has no default value. That it exists is shown by the next check, which reads a
  // subkey of it.
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, std::string(kDbgSysViewClassKey) + "\\ToolFrameItems", nullptr),
            "<none>");
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, std::string(kDbgSysViewClassKey) + "\\ToolFrameItems\\ViewServer"),
            "Zr2TargIntfView");
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, std::string(kDbgSysViewClassKey) + "\\AuxUserType\\3"), "zirctarg2");
  EXPECT_EQ(DbgSysKeyValue(HKEY_CLASSES_ROOT, "ZEB.Zircel2TargIntfView.4.5\\CLSID"),
            "{2BA3B19F-822A-415B-A169-E194E3878E93}");
  // The class is registered twice under the server key: here below a category key, by its class
  // id, and further down under its name with the class id as the value.
  const std::string byServer = std::string(kDbgSysViewServerKey) +
                               "\\{6FD33617-DD39-409F-B81A-DB2D9C3E6F63}\\{2BA3B19F-822A-415B-A169-E194E3878E93}";
  EXPECT_EQ(DbgSysKeyValue(HKEY_LOCAL_MACHINE, byServer), "Zr2TargIntfView");
  const std::string named = std::string(kDbgSysViewServerKey) + "\\Zr2TargIntfView";
  EXPECT_EQ(DbgSysKeyValue(HKEY_LOCAL_MACHINE, named), "{2BA3B19F-822A-415B-A169-E194E3878E93}");
  EXPECT_EQ(DbgSysKeyValue(HKEY_LOCAL_MACHINE, named, "ViewCat"), "7");
  EXPECT_EQ(DbgSysKeyValue(HKEY_LOCAL_MACHINE, named, "cy"), "200");

  using Entry = HRESULT (*)();
  // Called through the module's export, as a registration tool would do it.
  auto unregister = reinterpret_cast<Entry>(GetProcAddress(module_, "DllUnregisterServer"));
  ASSERT_NE(unregister, nullptr);
  ASSERT_EQ(unregister(), S_OK);
  // Unregistering removes the view's own entries but has to leave the two keys above them, under
  // which entries of other views can stand.
  EXPECT_TRUE(DbgSysKeyExists(HKEY_LOCAL_MACHINE, kDbgSysViewServerKey));
  EXPECT_TRUE(DbgSysKeyExists(HKEY_LOCAL_MACHINE,
                              std::string(kDbgSysViewServerKey) + "\\{6FD33617-DD39-409F-B81A-DB2D9C3E6F63}"));
  EXPECT_FALSE(DbgSysKeyExists(HKEY_LOCAL_MACHINE, byServer));
  EXPECT_FALSE(DbgSysKeyExists(HKEY_LOCAL_MACHINE, named));
  EXPECT_FALSE(DbgSysKeyExists(HKEY_CLASSES_ROOT, kDbgSysViewClassKey));
  EXPECT_FALSE(DbgSysKeyExists(HKEY_CLASSES_ROOT, "ZEB.Zircel2TargIntfView.4.5"));
}

}  // namespace
