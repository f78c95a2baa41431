// The dialog object wrappers: the symbol browser and the target context over fakes of a debug
// server, the GUI item settings dialog and the property sheet over fakes registered by ProgID
// behind a stand-in utilities root object (and without them).
#include "framework/commands/ZEBDialogObjWrappers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/base/tests/FakeDialogObjects.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/commands/OleCmdTarHelper.h"
#include "framework/commands/ZEBDib.h"
#include "framework/commands/tests/TestCommandTarget.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Bstr.h"
#include "platform/resources/Resources.h"
#include "platform/win/Window.h"

namespace {

using platform::ComPtr;

// Besides handling messages with the defaults, this function is an address inside the test module:
// the wizard bitmap test passes it to ModuleFromAddress to find the module that holds resource 7.
LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// A window for the parent arguments (destroyed with the fixture).
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = "DialogObjWrapperParent";
    // The result is not checked because the same class name is registered again for each fixture,
    // and a second time inside the sheet test. CreateWindow only needs the name to be known,
    // whichever call registered it.
    RegisterClass(&wc);
    // HWND_MESSAGE makes a message-only window, so nothing appears on a screen while the tests
    // still get a real handle.
    hwnd = CreateWindow("DialogObjWrapperParent", "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~TestWindow() { DestroyWindow(hwnd); }
  HWND hwnd;
};

// A non-null handle that was not obtained from CreateWindow. It separates "a parent was given but
// is no window" from "no parent given", and it also serves as a recognisable answer from
// GetDialogWindow.
const HWND kNoWindow = reinterpret_cast<HWND>(0x1234);

// ---- symbol browser

class FakeSymbolBrowser : public platform::ObjectRoot, public IZEBSymbolBrowser {
 public:
  BEGIN_COM_MAP(FakeSymbolBrowser)
    COM_INTERFACE_ENTRY(IZEBSymbolBrowser)
  END_COM_MAP()

  HRESULT SetMode(LONG mode) override { return Call("mode " + std::to_string(mode)); }
  // Reads lVal without looking at vt, so the caller has to pass a VT_I4 value. The second variant
  // is ignored and leaves no trace in the log.
  HRESULT SetInitialValues(VARIANT first, VARIANT) override { return Call("initial " + std::to_string(first.lVal)); }
  HRESULT SetParentWindow(HWND parent) override { return Call(parent ? "parent" : "no parent"); }
  HRESULT PutMessageID(LONG id) override { return Call("message " + std::to_string(id)); }
  // The out value is written even when the call fails. A wrapper that returned it without checking
  // the HRESULT would give kNoWindow, where the label test expects null; GetAddress and
  // GetParameter follow the same pattern.
  HRESULT GetDialogWindow(HWND* window) override {
    *window = kNoWindow;
    return fail ? E_FAIL : S_OK;
  }
  HRESULT GetAddress(LONG* address) override {
    *address = 0x1200;
    return fail ? E_FAIL : S_OK;
  }
  HRESULT GetParameter(LONG* parameter) override {
    *parameter = 5;
    return fail ? E_FAIL : S_OK;
  }
  // On failure the out pointer stays untouched, unlike in the getters above. On success Detach
  // gives up the string, so the caller owns it and has to free it.
  HRESULT GetLabel(BSTR* label) override {
    if (fail) return E_FAIL;
    *label = platform::Bstr(nextLabel).Detach();
    return S_OK;
  }
  // Neither logged nor affected by `fail`: the result is exactly modalResult, which lets a test
  // answer S_FALSE, a success code that means cancelled.
  HRESULT DoModal() override { return modalResult; }

  std::vector<std::string> calls;
  bool fail = false;
  std::string nextLabel = "main";
  HRESULT modalResult = S_OK;

 private:
  // The line is logged before the result is chosen, so `calls` holds failed attempts too, in call
  // order.
  HRESULT Call(const std::string& line) {
    calls.push_back(line);
    return fail ? E_FAIL : S_OK;
  }
};

// A debug server whose service provider offers the symbol browser (when it has one).
class FakeBrowserSite : public platform::ObjectRoot, public IServiceProvider {
 public:
  BEGIN_COM_MAP(FakeBrowserSite)
    COM_INTERFACE_ENTRY(IServiceProvider)
  END_COM_MAP()
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
    *object = nullptr;
    // The service is asked for by the browser's interface id, so that one GUID names both the
    // service and the interface. An empty `browser` takes the same E_NOINTERFACE path as an
    // unknown service.
    if (!browser || service != IID_IZEBSymbolBrowser) return E_NOINTERFACE;
    return browser->QueryInterface(iid, object);
  }
  ComPtr<FakeSymbolBrowser> browser;
};

class SymbolBrowserWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The site has to exist first, because the browser is stored in its member. Both are new for
    // each test, so every test starts with an empty log.
    ASSERT_EQ(platform::CreateInstance(&site_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&site_->browser), S_OK);
  }
  ComPtr<FakeBrowserSite> site_;
  TestWindow window_;
};

TEST_F(SymbolBrowserWrapperTest, InitPassesModeAndOnlyARealParent) {
  CZEBSymbolBrowserWrapper browser(site_.Get(), tagSYMBOLBROWSERMODE{3}, window_.hwnd);
  ASSERT_TRUE(browser.IsValid());
  EXPECT_EQ(site_->browser->calls, (std::vector<std::string>{"mode 3", "parent"}));

  site_->browser->calls.clear();
  // BaseInit still returns 1 with a handle that is no window, but skips the parent call. The log
  // below shows this: its one "parent" entry comes from the later ParentWindow call with the real
  // window.
  EXPECT_EQ(browser.BaseInit(site_.Get(), tagSYMBOLBROWSERMODE{1}, kNoWindow), 1);
  EXPECT_EQ(browser.ParentWindow(kNoWindow), 0);  // the browser is not called
  EXPECT_EQ(browser.ParentWindow(window_.hwnd), 1);
  EXPECT_EQ(browser.PutMessageID(9), 1);
  VARIANT first{}, second{};
  first.vt = VT_I4;
  first.lVal = 4;
  EXPECT_EQ(browser.InitialValues(first, second), 1);
  EXPECT_EQ(site_->browser->calls, (std::vector<std::string>{"mode 1", "parent", "message 9", "initial 4"}));
  EXPECT_EQ(browser.GetAddress(), 0x1200);
  EXPECT_EQ(browser.GetParameter(), 5);
  EXPECT_EQ(browser.GetDialogWindow(), kNoWindow);
}

TEST_F(SymbolBrowserWrapperTest, LabelIsKeptUntilTheNextCall) {
  CZEBSymbolBrowserWrapper browser(site_.Get(), tagSYMBOLBROWSERMODE{0}, nullptr);
  const char* label = browser.GetLabel();
  EXPECT_STREQ(label, "main");
  // The returned pointer refers to text kept by the wrapper, so it may not be read after the next
  // GetLabel. The test therefore compares a copy, not `label` itself.
  const std::string kept = label;
  site_->browser->nextLabel = "other";
  EXPECT_STREQ(browser.GetLabel(), "other");
  EXPECT_EQ(kept, "main");
  // A failing browser: the label and the presets are empty.
  site_->browser->fail = true;
  EXPECT_STREQ(browser.GetLabel(), "");
  EXPECT_EQ(browser.GetDialogWindow(), nullptr);
  EXPECT_EQ(browser.GetAddress(), 0);
  EXPECT_EQ(browser.Mode(tagSYMBOLBROWSERMODE{2}), 0);
}

TEST_F(SymbolBrowserWrapperTest, DoModalAndAnEmptyWrapper) {
  CZEBSymbolBrowserWrapper browser(site_.Get(), tagSYMBOLBROWSERMODE{0}, nullptr);
  EXPECT_EQ(browser.DoModal(), 1);
  // S_FALSE passes a SUCCEEDED check, so DoModal has to tell it apart from S_OK: S_OK gives 1 and
  // S_FALSE gives 0, while DoModalHResult passes the code through unchanged.
  site_->browser->modalResult = S_FALSE;  // cancelled
  EXPECT_EQ(browser.DoModal(), 0);
  EXPECT_EQ(browser.DoModalHResult(), S_FALSE);

  // From here the wrapper holds no browser. Each call has to answer its failure value without
  // touching an object: E_FAIL, 0 or an empty string.
  browser.Release();
  EXPECT_FALSE(browser.IsValid());
  EXPECT_EQ(browser.DoModalHResult(), E_FAIL);
  EXPECT_EQ(browser.DoModal(), 0);
  EXPECT_STREQ(browser.GetLabel(), "");
  EXPECT_EQ(browser.ParentWindow(window_.hwnd), 0);

  site_->browser.Reset();  // a server without the service
  CZEBSymbolBrowserWrapper none(site_.Get(), tagSYMBOLBROWSERMODE{0}, nullptr);
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(CZEBSymbolBrowserWrapper().BaseInit(nullptr, tagSYMBOLBROWSERMODE{0}, nullptr), 0);
}

// ---- target context

// Registers by name: "R0" (handle 0, four bytes) and "PSW" (handle 1).
class FakeTargetContext : public platform::ObjectRoot, public IZEBTargetContext {
 public:
  BEGIN_COM_MAP(FakeTargetContext)
    COM_INTERFACE_ENTRY(IZEBTargetContext)
  END_COM_MAP()

  HRESULT LookupRegister(LPCOLESTR name, ULONG* id) override {
    const std::string text = platform::BstrToUtf8(name);
    *id = text == "R0" ? 0 : text == "PSW" ? 1 : 0xFFFFFFFFu;
    return S_OK;
  }
  // The id check keeps the index inside the two-element array; handle 5 in the test ends here with
  // E_INVALIDARG. Four bytes are always copied, so the buffer has to hold at least that many.
  HRESULT ReadRegister(ULONG id, BYTE* buffer) override {
    if (id > 1) return E_INVALIDARG;
    std::memcpy(buffer, &regs[id], 4);
    return S_OK;
  }
  HRESULT WriteRegister(ULONG id, const BYTE* buffer) override {
    if (id > 1) return E_INVALIDARG;
    std::memcpy(&regs[id], buffer, 4);
    return S_OK;
  }
  HRESULT GetIP(ULONG* value) override {
    *value = ip;
    return S_OK;
  }
  HRESULT SetIP(ULONG value) override {
    ip = value;
    return S_OK;
  }
  HRESULT Close(LONG how) override {
    closes.push_back(how);
    return S_OK;
  }

  ULONG regs[2] = {0x11223344u, 0x5u};
  ULONG ip = 0x100;
  std::vector<LONG> closes;
};

class TargetContextWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    ASSERT_EQ(platform::CreateInstance(&context_), S_OK);
    // The wrapper gets its context by running a command on the server, and the object comes back
    // as the first output argument. The test on context_ lets a test drop the context and so play
    // a server that makes none.
    server_->handler = [this](const ExecCall& call, CVariantArray&, CVariantArray& out) -> HRESULT {
      EXPECT_EQ(call.group, CMDGROUP_ZebDebugServer);
      if (call.id != ZEB_DEBUGSERVER_CMD_TARGET_CONTEXT || !context_) return E_FAIL;
      out.Resize(1);
      IUnknown* made = context_->GetUnknown();
      made->AddRef();  // the receiver hands out a reference
      out[0] = made;
      return S_OK;
    };
  }
  ComPtr<CTestCommandTarget> server_;
  ComPtr<FakeTargetContext> context_;
};

TEST_F(TargetContextWrapperTest, RegistersByNameAndHandle) {
  CZEBTargetContextObjWrapper context(server_->GetUnknown());
  ASSERT_TRUE(context.IsContextValid());
  // The filler bytes show whether a call wrote to the buffer, just as -1 in `found` differs from
  // both answers, 0 and 1.
  unsigned char data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  int found = -1;
  EXPECT_EQ(context.GetContextRegister(u"R0", data, &found), S_OK);
  EXPECT_EQ(found, 1);
  ULONG value = 0;
  // The fake and the test both copy the register with memcpy, so the comparison holds whatever the
  // byte order of the machine.
  std::memcpy(&value, data, 4);
  EXPECT_EQ(value, 0x11223344u);

  const ULONG written = 0x77u;
  std::memcpy(data, &written, 4);
  EXPECT_EQ(context.SetContextRegister(u"PSW", data, &found), S_OK);
  EXPECT_EQ(context_->regs[1], 0x77u);

  // A name the context does not know: success, not found, data untouched.
  std::memset(data, 0xAA, 4);
  found = -1;
  EXPECT_EQ(context.GetContextRegister(u"NOPE", data, &found), S_OK);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(data[0], 0xAA);
  // The name is known here, so the failure comes from the null buffer alone.
  EXPECT_EQ(context.GetContextRegister(u"R0", nullptr, &found), E_FAIL);

  // The handle starts at 9, a value the fake never gives out, so the 1 checked below has to come
  // from the lookup.
  unsigned long handle = 9, ip = 0;
  EXPECT_EQ(context.GetRegAccessHandle("PSW", handle), 1);
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(context.GetContextRegViaHandle(handle, data), 1);
  EXPECT_EQ(context.GetContextRegViaHandle(5, data), 0);
  EXPECT_EQ(context.SetIP(0x2000), 1);
  EXPECT_EQ(context.GetIP(ip), 1);
  EXPECT_EQ(ip, 0x2000u);
}

TEST_F(TargetContextWrapperTest, ReleaseClosesTheContextAndEmptyWrappersFail) {
  CZEBTargetContextObjWrapper context(server_->GetUnknown());
  ASSERT_TRUE(context.IsContextValid());
  EXPECT_EQ(context.CheckCreateContextObj(server_->GetUnknown()), 1);
  EXPECT_EQ(server_->calls.size(), 1u);  // already held: no second command
  context.ReleaseContextObj();
  // Exactly one Close with argument 0 is expected; a second Close on the same context would add
  // another entry.
  EXPECT_EQ(context_->closes, std::vector<LONG>{0});
  EXPECT_FALSE(context.IsContextValid());

  unsigned long ip = 5;
  unsigned char data[4] = {};
  int found = -1;
  EXPECT_EQ(context.GetIP(ip), 0);
  // A failed GetIP leaves the caller's variable alone, while a failed GetContextRegister does
  // write its `found` flag, turning -1 into 0.
  EXPECT_EQ(ip, 5u);
  EXPECT_EQ(context.GetContextRegister(u"R0", data, &found), E_FAIL);
  EXPECT_EQ(found, 0);

  context_.Reset();  // the server makes no context
  EXPECT_EQ(context.CreateContextObj(server_->GetUnknown()), 0);
  EXPECT_EQ(context.CreateContextObj(nullptr), 0);
  CZEBTargetContextObjWrapper none(nullptr);
  EXPECT_FALSE(none.IsContextValid());
}

// ---- GUI item settings dialog and property sheet

// Also the host of the sheet: its desktop, whose platform object gives `hostWindow` as the main window.
class CallLog : public platform::ObjectRoot, public IFakeCallSink, public IZEBDesktop, public IZEBHostPlatform {
 public:
  BEGIN_COM_MAP(CallLog)
    COM_INTERFACE_ENTRY(IFakeCallSink)
    COM_INTERFACE_ENTRY(IZEBDesktop)
    COM_INTERFACE_ENTRY(IZEBHostPlatform)
  END_COM_MAP()
  HRESULT Record(BSTR line) override {
    lines.push_back(platform::BstrToUtf8(line));
    return S_OK;
  }
  HRESULT GetDebugServer(LONG, IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetPlatform(IUnknown** out) override {
    // Asking for IID_IUnknown gives the object's COM identity pointer, already counted for the
    // caller. The caller can then query it for IZEBHostPlatform, which the COM map lists on this
    // same object.
    return static_cast<IZEBHostPlatform*>(this)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  // A null hostWindow is reported as a failure too, which is how the sheet test plays a host
  // without a main window.
  HRESULT GetMainWindowHandle(HWND* window) override {
    *window = hostWindow;
    return hostWindow ? S_OK : E_FAIL;
  }
  HRESULT GetUserInteractive(VARIANT_BOOL* interactive) override {
    *interactive = VARIANT_TRUE;
    return S_OK;
  }
  std::vector<std::string> lines;
  HWND hostWindow = nullptr;
};

class DialogObjectTest : public RegisteredComponents {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&log_), S_OK); }
  // Kept out of SetUp so that the first test can run with no objects registered; the other tests
  // have to call it before they create a wrapper.
  void RegisterFakes() { Register(KRV_TEST_BIN_DIR "/FakeDialogObjModule.so"); }
  ComPtr<CallLog> log_;
  TestWindow window_;
};

TEST_F(DialogObjectTest, WithoutTheObjectsTheWrappersAnswerTheirFailureValues) {
  CZEBGUIItemUserDialogWrapper dialog;
  EXPECT_FALSE(dialog.IsValid());
  EXPECT_EQ(dialog.ShowGUIItemUserSettingsDlg(nullptr, "Items"), -1);
  EXPECT_EQ(dialog.GetUserItemObj(), nullptr);
  dialog.SetHelpContextId(4);  // nothing happens

  CZEBOlePropSheetWrapper sheet;
  EXPECT_EQ(sheet.Init(log_->GetUnknown(), nullptr), E_NOINTERFACE);
  EXPECT_EQ(sheet.Show(window_.hwnd, "Options", log_->GetUnknown()), 0xFFFFFFFFu);
  // Show keeps the caption even though it could not show anything.
  EXPECT_EQ(sheet.GetCaption(), "Options");
  EXPECT_EQ(sheet.SetWizardMode(1), 0);
  EXPECT_EQ(sheet.SetWizardBitmap(7), 0);
  EXPECT_EQ(sheet.Cleanup(), E_NOINTERFACE);
  EXPECT_TRUE(log_->lines.empty());
}

TEST_F(DialogObjectTest, SettingsDialogPassesItsCalls) {
  RegisterFakes();
  CZEBGUIItemUserDialogWrapper dialog;
  ASSERT_TRUE(dialog.IsValid());
  dialog.SetUserUserItemObj(log_->GetUnknown());
  // The getter returns a counted reference that the caller has to release, hence the Release after
  // the identity check.
  IUnknown* item = dialog.GetUserItemObj();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, log_->GetUnknown());
  item->Release();
  dialog.SetDebuggerEnabled(1);
  dialog.SetHelpfilePath("/opt/help/gui.chm");
  dialog.SetHelpContextId(12);
  EXPECT_EQ(dialog.ShowGUIItemUserSettingsDlg(window_.hwnd, "Items"), kFakeDialogResult);
  // The order of the lines is part of the check. Setting and reading the item object leaves no
  // line of its own.
  EXPECT_EQ(log_->lines, (std::vector<std::string>{"SetDebuggerEnabled 1", "SetHelpfilePath /opt/help/gui.chm",
                                                   "SetHelpContextId 12", "ShowDialog Items"}));
}

TEST_F(DialogObjectTest, SheetIsMadeOnFirstUseAndShowsWithTheKeptCaption) {
  RegisterFakes();
  {
    // The inner scope makes the sheet's destructor run before the log is compared, so that its
    // "Cleanup" line is included.
    CZEBOlePropSheetWrapper sheet;
    EXPECT_EQ(sheet.Cleanup(), E_NOINTERFACE);  // does not make a sheet
    EXPECT_FALSE(sheet.IsValid());
    ASSERT_EQ(sheet.Init(log_->GetUnknown(), nullptr), S_OK);
    EXPECT_TRUE(sheet.IsValid());
    // The cast picks the overload, as a bare nullptr would fit both. Both calls return 0, so only
    // the log tells them apart: it holds a single "SetStoragePointer no", from this one.
    EXPECT_EQ(sheet.SetStoragePointer(static_cast<IUnknown*>(nullptr)), 0);
    EXPECT_EQ(sheet.SetStoragePointer(static_cast<CStorage*>(nullptr)), 0);  // not passed on
    sheet.SetCaption(1u);  // from this module's string table
    EXPECT_EQ(sheet.GetCaption(), "Target options");
    // The host object itself without pages: it becomes the sheet's object.
    EXPECT_EQ(sheet.Show(kNoWindow, nullptr, log_->GetUnknown()), kFakeSheetResult);
    // kNoWindow is not accepted as a parent, and the host has no main window yet, so the sheet
    // shows without one. The null caption keeps "Target options".
    EXPECT_EQ(sheet.GetParentWindow(), nullptr);
    // With an object set, a further one is not added.
    // A window that is no proper parent (one without a parent of its own): the host's main window
    // owns the sheet; with the host giving none, the window the sheet was shown over is kept.
    EXPECT_EQ(sheet.Show(window_.hwnd, "Board", log_->GetUnknown()), kFakeSheetResult);
    EXPECT_EQ(sheet.GetParentWindow(), window_.hwnd);
    // A second real window, distinct from window_, so that the check can tell the host's main
    // window from the window passed to Show.
    TestWindow hostWindow;
    log_->hostWindow = hostWindow.hwnd;
    EXPECT_EQ(sheet.Show(window_.hwnd, nullptr, log_->GetUnknown()), kFakeSheetResult);
    EXPECT_EQ(sheet.GetParentWindow(), hostWindow.hwnd);
    // A control inside a top-level window is a proper parent: it stays.
    HWND control = CreateWindow("DialogObjWrapperParent", "", WS_CHILD, 0, 0, 0, 0, hostWindow.hwnd, nullptr,
                                nullptr, nullptr);
    EXPECT_EQ(sheet.Show(control, nullptr, log_->GetUnknown()), kFakeSheetResult);
    EXPECT_EQ(sheet.GetParentWindow(), control);
    DestroyWindow(control);
    // Locals are destroyed in reverse order, so hostWindow goes before the sheet cleans up.
    // Resetting the handle first keeps the log from offering a destroyed window during that
    // cleanup.
    log_->hostWindow = nullptr;
  }  // the destructor cleans up
  // Four Show calls but one "SetObject": only the first Show sets the object. "Board" appears
  // three times because the last two calls pass a null caption and so reuse the kept one.
  EXPECT_EQ(log_->lines, (std::vector<std::string>{"Init storage=no", "SetStoragePointer no", "SetObject",
                                                   "Show Target options without parent", "Show Board with parent",
                                                   "Show Board with parent", "Show Board with parent",
                                                   "Cleanup"}));
}

TEST_F(DialogObjectTest, WizardBitmapDecodesBackToTheResourcesImage) {
  RegisterFakes();
  CZEBOlePropSheetWrapper sheet;
  ASSERT_EQ(sheet.Init(log_->GetUnknown(), nullptr), S_OK);
  // The failed call sends nothing to the sheet, so the log below has two lines: the one from Init
  // and the successful bitmap call at index 1.
  EXPECT_EQ(sheet.SetWizardBitmap(99), 0);  // no such resource
  ASSERT_EQ(sheet.SetWizardBitmap(7), 1);
  ASSERT_EQ(log_->lines.size(), 2u);
  const std::string prefix = "SetWizardBitmap ";
  // With start position 0, rfind can only match at the very beginning, so this is a plain "starts
  // with" check.
  ASSERT_EQ(log_->lines[1].rfind(prefix, 0), 0u);
  const std::string text = log_->lines[1].substr(prefix.size());
  ZEBDib sent;
  // Base64 text is pure ASCII, so widening it character by character to UTF-16 loses nothing.
  ASSERT_TRUE(sent.ReadFromBase64Stream(std::u16string(text.begin(), text.end())));
  ZEBDib resource;
  ASSERT_TRUE(resource.LoadBitmapResource(platform::ModuleFromAddress(reinterpret_cast<const void*>(&PlainProc)),
                                          MAKEINTRESOURCE(7)));
  EXPECT_EQ(sent.GetImage(), resource.GetImage());
  EXPECT_EQ(sent.GetImage()[0], 'B');  // a BMP file image, header included
}

}  // namespace
