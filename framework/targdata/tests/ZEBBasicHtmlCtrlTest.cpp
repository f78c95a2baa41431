// The HTML register controls over the fake debug server, and the HTML help object and service.
#include "framework/targdata/ZEBBasicHtmlCtrl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/targdata/ZEBHtmlHelpObj.h"
#include "interfaces/ZEBMemAccess.h"
#include "platform/ui/Afx.h"
#include "platform/win/HtmlHelp.h"
#include "tests/support/FakeDebuggerHost.h"

using platform::ComPtr;

namespace {

// The debug server's context object (command 202): registers by name and their words.
class FakeHtmlContext : public platform::ObjectRoot, public IZEBTargetContext, public IConfig {
 public:
  BEGIN_COM_MAP(FakeHtmlContext)
  COM_INTERFACE_ENTRY(IZEBTargetContext)
  COM_INTERFACE_ENTRY(IConfig)
  END_COM_MAP()

  HRESULT LookupRegister(LPCOLESTR name, ULONG* id) override {
    // A name not in the map still answers S_OK, with the id 0xFFFFFFFF, so the caller has to look
    // at the id and not at the result. The match is exact, including case.
    auto it = names.find(platform::Utf16ToUtf8(name));
    *id = it == names.end() ? 0xFFFFFFFF : it->second;
    return S_OK;
  }
  HRESULT ReadRegister(ULONG id, BYTE* buffer) override {
    // An id nobody has written reads as 0, because the map lookup adds a zero entry. The word goes
    // out lowest byte first, so 0x1234 fills the buffer with 34 12 00 00, and the buffer must have
    // room for four bytes.
    const ULONG w = words[id];
    for (int i = 0; i < 4; ++i) buffer[i] = static_cast<BYTE>(w >> (8 * i));
    return S_OK;
  }
  HRESULT WriteRegister(ULONG id, const BYTE* buffer) override {
    // The reverse of ReadRegister. The top byte is widened to ULONG before its shift, since a BYTE
    // would be promoted to a signed int and a value of 0x80 or more would be shifted into the sign
    // bit.
    words[id] = buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<ULONG>(buffer[3]) << 24;
    return S_OK;
  }
  HRESULT GetIP(ULONG*) override { return E_NOTIMPL; }
  HRESULT SetIP(ULONG) override { return E_NOTIMPL; }
  HRESULT Close(LONG) override { return S_OK; }
  HRESULT RegisterNotification(HWND window, UINT message) override {
    // The window and message are only kept for checking. Nothing is ever sent to them from here,
    // so the tests deliver each notification themselves through DataReady.
    notifyWindow = window;
    notifyMessage = message;
    return S_OK;
  }
  HRESULT SetClientSite(IServiceProvider* site) override {
    // Only a null site counts, which is how the tests see that a control has let go of the
    // context. Setting a real site leaves the counter alone.
    if (site == nullptr) ++detached;
    return S_OK;
  }

  std::map<std::string, ULONG> names;
  // Keyed by the id that LookupRegister gives out: "TCON" leads to 0x88 in names, and 0x88 leads
  // to its word here.
  std::map<ULONG, ULONG> words;
  HWND notifyWindow = nullptr;
  UINT notifyMessage = 0;
  int detached = 0;
};

// The page's OLE site: its container is the view that hands out the debug server.
class FakeHtmlView : public platform::ObjectRoot, public IOleContainer, public platform::NoTypeInfo<IZebViewSrv> {
 public:
  BEGIN_COM_MAP(FakeHtmlView)
  COM_INTERFACE_ENTRY(IOleContainer)
  COM_INTERFACE_ENTRY(IZebViewSrv)
  END_COM_MAP()
  HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  HRESULT LockContainer(BOOL) override { return S_OK; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetVersion(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetErrorInfo(BSTR*) override { return E_NOTIMPL; }
  HRESULT Init(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT Cleanup() override { return S_OK; }
  HRESULT GetTitle(BSTR*) override { return E_NOTIMPL; }
  HRESULT StoreSettings() override { return S_OK; }
  HRESULT GetDbgServer(IUnknown** server) override {
    *server = debugServer;
    // The caller receives a reference of its own and has to release it. With no server set, the
    // out pointer is null and the answer is E_FAIL.
    if (debugServer) debugServer->AddRef();
    return debugServer ? S_OK : E_FAIL;
  }
  HRESULT HelpFunc(UINT) override { return E_NOTIMPL; }
  HRESULT InitFuncServerIntf(IUnknown*, GUID*, DWORD) override { return E_NOTIMPL; }
  HRESULT RestoreSettings() override { return S_OK; }
  // A plain pointer without a reference, so whoever sets it must keep the server alive while the
  // view can be asked for it.
  IUnknown* debugServer = nullptr;
};

// The start of the path a control follows to its debug server: the site gives the container, the
// container is also the IZebViewSrv, and that one hands out the server. A site left without a
// container answers E_NOINTERFACE, which breaks the path at its first step.
class FakeHtmlSite : public platform::ObjectRoot, public IOleClientSite {
 public:
  BEGIN_COM_MAP(FakeHtmlSite)
  COM_INTERFACE_ENTRY(IOleClientSite)
  END_COM_MAP()
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetContainer(IOleContainer** out) override {
    *out = container;
    if (container) container->AddRef();
    return container ? S_OK : E_NOINTERFACE;
  }
  HRESULT ShowObject() override { return S_OK; }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return S_OK; }
  // Holds no reference. In Bind the view is declared before the site, so it is destroyed after it
  // and the pointer stays good for the site's whole life.
  IOleContainer* container = nullptr;
};

// A register control that keeps what it was asked to show.
class TestHtmlSfrCtrl : public CZEBBasicHtmlSfrCtrl {
 public:
  ULONG GetValueToWrite() override { return toWrite; }
  void ShowValue(ULONG word) override { shown.push_back(word); }
  void OnWriteOperationComplete(WPARAM wParam) override { completions.push_back(wParam); }
  ULONG toWrite = 0;
  std::vector<ULONG> shown;
  std::vector<WPARAM> completions;
};

// Each test starts with a new server, context and controller information. TCON is known to both
// the context and the controller information, P1 to the controller information alone, so the name
// a test picks decides which way the control binds.
class ZEBBasicHtmlCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&context_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&info_), S_OK);
    info_->registers.push_back({"P1", 8, 0x90, {}, {}});
    info_->registers.push_back({"TCON", 8, 0x88, {}, {}});
    context_->names["TCON"] = 0x88;
    context_->words[0x88] = 0x15;
    server_->contextObject = context_->GetUnknown();
    server_->controllerInfo = info_->GetUnknown();
    // A real window is needed for its handle, which the control passes on when it registers for
    // notifications. It is never shown, and messages are handed straight to the control and not
    // posted to it.
    window_ =
        CreateWindowEx(0, AfxRegisterWndClass(0), "page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override { DestroyWindow(window_); }
  // The control on its page: site, view and debug server.
  void Bind(TestHtmlSfrCtrl& control) {
    ComPtr<FakeHtmlView> view;
    ComPtr<FakeHtmlSite> site;
    ASSERT_EQ(platform::CreateInstance(&view), S_OK);
    ASSERT_EQ(platform::CreateInstance(&site), S_OK);
    view->debugServer = server_->GetUnknown();
    site->container = view.Get();
    // The handle has to be in place before a register name is set, because the tests expect this
    // very window in the registration that follows.
    control.SetOwnHandle(window_);
    EXPECT_EQ(control.GetDbgSrv(site.Get()), 1);
    EXPECT_EQ(control.GetDebugServer(), server_->GetUnknown());
  }
  LRESULT DataReady(TestHtmlSfrCtrl& control, WPARAM wParam) {
    // Starts at -1 so that a 0 from the handler can be told from a result that was never set.
    LRESULT result = -1;
    EXPECT_TRUE(control.ProcessWindowMessage(window_, WM_USER + 32, wParam, 0, result));
    return result;
  }

  ComPtr<fakes::CFakeCommDebugServer> server_;
  ComPtr<FakeHtmlContext> context_;
  ComPtr<fakes::CFakeControllerInfo> info_;
  HWND window_ = nullptr;
};

}  // namespace

// TCON could be found in either place, so this also shows that the context is asked first and
// wins. The empty list of kinds proves that no communication object was created on the server
// along the way.
TEST_F(ZEBBasicHtmlCtrlTest, NameTheContextKnowsBindsToTheSixteenBitContext) {
  TestHtmlSfrCtrl control;
  Bind(control);
  ASSERT_EQ(control.SetSfrRegName("TCON"), 1);
  EXPECT_EQ(control.GetSfrRegAddress(), 0x88u);
  EXPECT_TRUE(server_->kinds.empty());  // no communication object
  EXPECT_EQ(control.GetCommObj(), nullptr);
  EXPECT_EQ(context_->notifyWindow, window_);
  EXPECT_EQ(context_->notifyMessage, UINT{WM_USER + 32});
  // No notification has been delivered yet, so the first value on display comes from the binding
  // itself.
  EXPECT_EQ(control.shown, std::vector<ULONG>{0x15});

  control.toWrite = 0x1234;
  // The write reaches the context before the call returns: 0x1234 is already in its map, with no
  // notification in between.
  EXPECT_EQ(control.StartWriteOperation(), 1);
  EXPECT_EQ(context_->words[0x88], 0x1234u);
  // The first notification after a write is taken as its completion and passes on its wParam, here
  // 7. The next one, 8, finds no write outstanding, so it shows the register's word again and adds
  // no completion.
  EXPECT_EQ(DataReady(control, 7), 0);
  EXPECT_EQ(control.completions, std::vector<WPARAM>{7});
  DataReady(control, 8);
  EXPECT_EQ(control.shown.back(), 0x1234u);
  EXPECT_EQ(control.completions.size(), 1u);

  control.ReleaseInterfaces();
  // A lower bound, since what matters is that the context was detached, not how often.
  EXPECT_GE(context_->detached, 1);
}

TEST_F(ZEBBasicHtmlCtrlTest, NameOnlyTheControllerInformationKnowsIsRefreshedThroughQueueOne) {
  server_->SetProcessing(false);  // the written object stays queued
  TestHtmlSfrCtrl control;
  Bind(control);
  ASSERT_EQ(control.SetSfrRegName("P1"), 1);
  EXPECT_EQ(context_->detached, 1);  // the context did not know the name
  EXPECT_EQ(server_->kinds, std::vector<unsigned int>{1});
  // An ASSERT, because the next line takes element 0 and must not run on an empty list.
  ASSERT_EQ(server_->refreshed.size(), 1u);
  auto& object = server_->refreshed[0];
  EXPECT_EQ(object->address, 0x90u);
  // The list is compared as a whole, so queueing the object a second time during binding would
  // fail here.
  EXPECT_EQ(server_->stdQueues, (std::vector<std::pair<LONG, LONG>>{{1, 0}}));
  EXPECT_EQ(object->notifyWindow, window_);
  EXPECT_EQ(object->notifyMessage, UINT{WM_USER + 32});

  // A write sets the value and runs the object in the immediate queue; the first notification
  // after it completes the write, the next refreshes the display.
  control.toWrite = 0x5A;
  EXPECT_EQ(control.StartWriteOperation(), 1);
  EXPECT_EQ(object->value, 0x5Au);
  EXPECT_TRUE(control.IsWritePending());
  // The count is noted instead of fixed, so the check does not depend on how many times binding
  // filled the display. It must only stay the same across the completion.
  const size_t shownBefore = control.shown.size();
  DataReady(control, 3);
  EXPECT_EQ(control.completions, std::vector<WPARAM>{3});
  EXPECT_EQ(control.shown.size(), shownBefore);
  DataReady(control, 4);
  // The server still processes nothing, so the 0x5A on display is the value the write put into the
  // object.
  EXPECT_EQ(control.shown.back(), 0x5Au);
  EXPECT_EQ(control.completions.size(), 1u);

  // A name nobody knows binds nothing.
  EXPECT_EQ(control.SetSfrRegName("NONE"), 0);
  EXPECT_EQ(control.GetCommObj(), nullptr);
  server_->SetProcessing(true);
}

// Breaks the path to the server at one point after another: no site, a site without a container, a
// server that offers no target state, and no server at all. The last two call InitDbgSrv directly,
// so they do not depend on the site and view.
TEST_F(ZEBBasicHtmlCtrlTest, WithoutTargetStateOrSiteNothingBinds) {
  TestHtmlSfrCtrl control;
  EXPECT_EQ(control.GetDbgSrv(nullptr), 0);
  ComPtr<FakeHtmlSite> site;
  ASSERT_EQ(platform::CreateInstance(&site), S_OK);
  EXPECT_EQ(control.GetDbgSrv(site.Get()), 0);  // no container
  server_->offerTargetState = false;
  EXPECT_EQ(control.InitDbgSrv(server_->GetUnknown()), 0);
  EXPECT_EQ(control.InitDbgSrv(nullptr), 0);
}

namespace {

KRV_DEFINE_GUID(kHtmlPagePorts, "6A1C3E50-1111-4A2B-9C3D-000000006010");
KRV_DEFINE_GUID(kHtmlPageTimers, "6A1C3E50-1111-4A2B-9C3D-000000006011");
KRV_DEFINE_GUID(kHtmlPageUnknown, "6A1C3E50-1111-4A2B-9C3D-000000006099");

class TestHtmlHelp : public CoZEBHtmlHelpObj {
 public:
  const ZEBHTMLHELPENTRY* GetHelpTable() override {
    // The entry with the null GUID ends the table. The table is static because the caller gets a
    // pointer to it that must outlive the call. kHtmlPageUnknown is left out on purpose, to give
    // the lookup a page it cannot find.
    static const ZEBHTMLHELPENTRY table[] = {{&kHtmlPagePorts, 6010}, {&kHtmlPageTimers, 6011}, {nullptr, 0xFFFFFFFF}};
    return table;
  }
};

// A debug server whose service provider offers the help object.
class FakeHelpDebugServer : public platform::ObjectRoot, public IServiceProvider {
 public:
  BEGIN_COM_MAP(FakeHelpDebugServer)
  COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    // Both another service id and an empty help pointer are refused, so the same server can first
    // stand for one without help and later, once help is set, for one with it. QueryInterface
    // takes the reference the caller will release.
    if (service != SID_ZEBDebugSrvHelpService || !help) return E_NOINTERFACE;
    return help->QueryInterface(iid, object);
  }
  IUnknown* help = nullptr;
};

}  // namespace

TEST(ZEBHtmlHelpObj, PagesMapToTheirTopicsAndUnknownPagesToTheDefaultTopic) {
  CWinApp app;
  // A heap copy and not a literal, since MFC's CWinApp releases this path with free() when it is
  // destroyed.
  app.m_pszHelpFilePath = strdup("/opt/krv/help/regpages.chm");
  ComPtr<TestHtmlHelp> help;
  ASSERT_EQ(platform::CreateInstance(&help), S_OK);
  EXPECT_EQ(help->GetHelpIdFromGUID(kHtmlPageTimers), 6011u);
  // A page outside the table gives 0, not the 0xFFFFFFFF of the closing entry.
  EXPECT_EQ(help->GetHelpIdFromGUID(kHtmlPageUnknown), 0u);
  BSTR path = nullptr;
  EXPECT_EQ(help->get_HelpFilePath(nullptr), E_POINTER);
  ASSERT_EQ(help->get_HelpFilePath(&path), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(path), "/opt/krv/help/regpages.chm");
  SysFreeString(path);

  HWND page =
      CreateWindowEx(0, AfxRegisterWndClass(0), "page", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  platform::ScopedHelpAnswer answer;
  EXPECT_EQ(help->ShowHTMLHelp(kHtmlPagePorts, page), S_OK);
  EXPECT_EQ(help->ShowHTMLHelp(kHtmlPageUnknown, page), S_OK);
  // A copy of the list so far, so the help calls further down do not change what is checked here.
  const auto requests = answer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].caller, page);
  EXPECT_EQ(requests[0].file, "/opt/krv/help/regpages.chm");
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, DWORD_PTR{6010});
  // The unknown page has no topic number to send, so the help file is opened at its default topic,
  // and the call still counts as a success.
  EXPECT_EQ(requests[1].command, HH_DISPLAY_TOPIC);
  {
    // While this inner answer lives, help requests fail and the object reports S_FALSE. The braces
    // end it before the wrapper checks, which need requests to succeed and be recorded by the
    // outer answer again.
    platform::ScopedHelpAnswer closed(false);
    EXPECT_EQ(help->ShowHTMLHelp(kHtmlPagePorts, page), S_FALSE);
  }

  // Through the debug server's help service.
  ComPtr<FakeHelpDebugServer> server;
  ASSERT_EQ(platform::CreateInstance(&server), S_OK);
  DebugSrvHelpServiceWrapper none(server->GetUnknown());  // no help object offered
  // The wrapper answers 1 or 0 and not an HRESULT, so 0 means here that no help was shown.
  EXPECT_EQ(none.ShowHTMLHelp(kHtmlPagePorts, page), 0);
  server->help = help->GetUnknown();
  DebugSrvHelpServiceWrapper wrapper(server->GetUnknown());
  DebugSrvHelpServiceWrapper copy(wrapper);
  // Asked through the copy, which shows that copying a wrapper carries the help service along.
  EXPECT_EQ(copy.ShowHTMLHelp(kHtmlPageTimers, page), 1);
  EXPECT_EQ(answer.Requests().back().data, DWORD_PTR{6011});
  DebugSrvHelpServiceWrapper plain(help->GetUnknown());  // no service provider
  EXPECT_EQ(plain.ShowHTMLHelp(kHtmlPagePorts, page), 0);
  DestroyWindow(page);
}
