// The chart property page bases and the signal name field: when page data reaches the chart,
// the group text, and the symbol browser behind Insert and the context menu.
#include <gtest/gtest.h>

#include <string>

#include "framework/charts/ChartPropertyPage.h"
#include "framework/charts/tests/res-chartpages/chartpages.h"
#include "framework/header/OlePropSheet.h"
#include "platform/com/Bstr.h"
#include "platform/com/Enumerator.h"
#include "platform/core/Text.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/WinApp.h"

namespace {

// Page under test whose two hooks only count their calls, so a test can tell an exchange between
// field and member from a transfer to the chart. Both counters start at zero and are never reset.
class TestChartPage : public CZebChartPropertyPage {
 public:
  TestChartPage() : CZebChartPropertyPage(IDD_CHARTPAGE_TEST, IDS_CHARTPAGE_TEST) {}
  int applied = 0, exchanged = 0;
  std::string value;
  void DoZEBPropSheetDataExchange(CDataExchange* dx) override {
    ++exchanged;
    // The direction comes from dx: when saving, the control's text goes into value, otherwise
    // value fills the control.
    DDX_Text(dx, IDC_CHARTPAGE_VALUE, value);
  }
  BOOL ApplyDataToChart() override {
    ++applied;
    return TRUE;
  }
  void SetName(const char* name) { m_strPageName = name; }
  // The pointer is borrowed: no reference is added, so callers must not release it and the page
  // must outlive its use.
  IZEBPropPage* Zeb() { return &m_xZEBPropertyPage; }
};

// Hands out one page object through IZEBPropPageProvider.
class OnePageProvider : public IZEBPropPageProvider {
 public:
  // Not owned: the provider neither adds nor releases a reference. It must be set before the sheet
  // asks for pages, and the page has to live until the sheet is done.
  IUnknown* page = nullptr;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IZEBPropPageProvider) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
  }
  // The counts are fixed because the object lives on the test's stack, so no Release may ever
  // delete it. QueryInterface can therefore hand out this without counting.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnumPropertyPages(const GUID*, IEnumUnknown** out) override {
    IUnknown* pages[] = {page};
    return platform::CreateEnumerator<IEnumUnknown>(pages, nullptr, out);
  }
};

TEST(ChartPropertyPage, OnlyThePlatformsSaveAppliesToTheChart) {
  CWinApp app("ChartPageTest");
  auto* page = new TestChartPage;
  OnePageProvider provider;
  provider.page = page->GetControllingUnknown();
  // Not shown: nothing is exchanged.
  EXPECT_FALSE(page->UpdateDataForChange());
  COlePropSheet sheet(&provider, "Chart", nullptr, nullptr, FALSE);
  // Proves that the responder ran. Without it, a dialog that never called the lambda would skip
  // every expectation inside and still pass.
  bool checked = false;
  // Must be in place before DoModal, which does not return until the dialog closes.
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    r.Item(IDC_CHARTPAGE_VALUE).SetText("2.5");
    // The exchange is checked as a difference, so exchanges made while the page was being opened
    // do not matter.
    const int before = page->exchanged;
    EXPECT_TRUE(page->UpdateDataForChange());
    EXPECT_EQ(page->exchanged, before + 1);
    EXPECT_EQ(page->value, "2.5");
    // The typed text has reached value, but the chart has not been touched: UpdateDataForChange
    // exchanges without applying.
    EXPECT_EQ(page->applied, 0);
    EXPECT_FALSE(page->IsInExchange());
    // The sheet's Apply: the page's changes go to the chart once.
    ASSERT_TRUE(r.Item(ID_APPLY_NOW).IsEnabled());
    r.Item(ID_APPLY_NOW).Click();
    EXPECT_EQ(page->applied, 1);
    // A save of the platform's own applies as well.
    EXPECT_TRUE(page->UpdateData(TRUE));
    // One from the Apply button and one from this direct save.
    EXPECT_EQ(page->applied, 2);
    checked = true;
    // Comes last because it ends the modal loop. DoModal then answers IDCANCEL even though Apply
    // was used before.
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(checked);
  // Gives back the reference that came with new. The provider hands out this page during DoModal,
  // so it cannot go earlier.
  page->ExternalRelease();
}

// The group text joins its non-empty parts with a newline, and an empty part leaves no stray
// newline behind: an empty provider name with "Signals" and "Axes" gives "Signals\nAxes".
TEST(ChartPropertyPage, GroupTextOfProviderOwnGroupAndPageName) {
  struct Case {
    const char* provider;  // null: no provider among the objects
    const char* own;
    const char* name;
    const char* group;
  } cases[] = {{"Chart", "", "Axes", "Chart\nAxes"},
               {"Chart", "Signals", "", "Chart\nSignals"},
               {"", "Signals", "Axes", "Signals\nAxes"},
               {nullptr, "Signals", "", "Signals"},
               {nullptr, "", "", ""}};
  for (const Case& c : cases) {
    auto* page = new TestChartPage;
    auto* provider = new TestChartPage;  // a framework page answers its group name
    provider->Zeb()->SetGroupName(platform::Utf8ToUtf16(c.provider ? c.provider : "").c_str());
    // A null provider is not added at all, which is a different case from one that is present but
    // answers an empty name.
    if (c.provider) page->Zeb()->AddObject(provider->GetControllingUnknown());
    page->Zeb()->SetGroupName(platform::Utf8ToUtf16(c.own).c_str());
    page->SetName(c.name);
    EXPECT_EQ(page->_GetPropPageGroup(), c.group) << (c.provider ? c.provider : "-") << "/" << c.own << "/" << c.name;
    // The page lets go of its objects while the provider is still alive; the test's own references
    // go afterwards.
    page->Zeb()->ReleaseObjects();
    page->ExternalRelease();
    provider->ExternalRelease();
  }
}

// The debug server's symbol browser: each DoModal counts, presses Insert once more in the field
// (as a held key repeats) and answers a label.
class FakeBrowser : public IServiceProvider, public IZEBSymbolBrowser {
 public:
  int opened = 0;
  LONG mode = 0;
  // Must be set before the first DoModal, which sends its key press to this window.
  HWND field = nullptr;
  // Each interface needs its own cast because the two bases have different addresses. IUnknown
  // resolves to the IServiceProvider base, so the object's identity stays one pointer.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IServiceProvider)
      *out = static_cast<IServiceProvider*>(this);
    else if (iid == IID_IZEBSymbolBrowser)
      *out = static_cast<IZEBSymbolBrowser*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT QueryService(REFGUID, REFIID iid, void** out) override { return QueryInterface(iid, out); }
  HRESULT SetMode(LONG m) override {
    mode = m;
    return S_OK;
  }
  HRESULT SetInitialValues(VARIANT, VARIANT) override { return S_OK; }
  HRESULT SetParentWindow(HWND) override { return S_OK; }
  HRESULT PutMessageID(LONG) override { return S_OK; }
  HRESULT GetDialogWindow(HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  HRESULT GetAddress(LONG* address) override {
    *address = 0;
    return S_OK;
  }
  HRESULT GetParameter(LONG* parameter) override {
    *parameter = 0;
    return S_OK;
  }
  HRESULT GetLabel(BSTR* label) override {
    *label = platform::AllocBstr("counter");
    return S_OK;
  }
  HRESULT DoModal() override {
    // SendMessage is synchronous, so the field handles this key while its first call is still
    // running. If it opened the browser again, the calls would nest without end.
    ++opened;
    ::SendMessage(field, WM_KEYDOWN, VK_INSERT, 1);
    return S_OK;
  }
};

TEST(ChartPropertyPage, SignalNameFieldBrowsesOnInsertAndFromItsMenu) {
  CWinApp app("ChartPageTest");
  CSignalNameEditField field;
  // Assigned before any window exists, so the field has to keep the text itself.
  field = "before";
  EXPECT_STREQ(static_cast<const char*>(field), "before");
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Signal", WS_POPUP | WS_VISIBLE, 0, 0, 200, 60, nullptr, 0));
  ASSERT_TRUE(field.Create(WS_CHILD | WS_VISIBLE, CRect(4, 4, 180, 24), &frame, 7460));
  EXPECT_EQ(field.SendMessage(WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_WANTARROWS | DLGC_WANTCHARS));
  field = "sig_";
  EXPECT_STREQ(static_cast<const char*>(field), "sig_");
  ::SetWindowText(field.m_hWnd, "edited_");  // the user's edit is what reads back
  EXPECT_STREQ(static_cast<const char*>(field), "edited_");

  FakeBrowser browser;
  browser.field = field.m_hWnd;
  field.SetDebugServer(static_cast<IServiceProvider*>(&browser));
  // Puts the caret behind the seven characters of "edited_", where the label is to appear.
  field.SetSel(7, 7);
  field.SendMessage(WM_KEYDOWN, VK_INSERT, 1);
  EXPECT_EQ(browser.opened, 1);  // the repeat inside did not open it again
  EXPECT_EQ(browser.mode, 100);
  EXPECT_STREQ(static_cast<const char*>(field), "edited_counter");
  field.SendMessage(WM_KEYDOWN, VK_INSERT, 3);  // a repeat count other than 1
  EXPECT_EQ(browser.opened, 1);
  // The block lasts only while a browser is open, so a new single press works again.
  field.SendMessage(WM_KEYDOWN, VK_INSERT, 1);
  EXPECT_EQ(browser.opened, 2);
  {
    // The answer must be set up before the right click, as the menu is handled inside that
    // message.
    platform::ui::ScopedMenuAnswer choose(CSignalNameEditField::kBrowseVariableCmd);
    field.SendMessage(WM_RBUTTONUP, 0, 0);
    EXPECT_EQ(choose.Calls(), 1);
  }
  EXPECT_EQ(browser.opened, 3);
  field.Empty();
  EXPECT_STREQ(static_cast<const char*>(field), "");
  // Destroys the child field's window too, while both C++ objects still exist.
  frame.DestroyWindow();
}

}  // namespace
