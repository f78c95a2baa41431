// The OLE property sheet and its page host: page sources, tree paths, the three layouts by their
// pixel rules, tree selection and removal, the page sites; run headless under the test driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/commands/ZEBDib.h"
#include "framework/header/OlePropSheet.h"
#include "framework/header/tests/OlePropPageTestModule.h"
#include "platform/com/Bstr.h"
#include "platform/com/Enumerator.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"
#include "tests/support/ComponentRegistry.h"

namespace {

using platform::ui::Responder;
using platform::ui::ScopedResponder;

// The object whose pages are shown; counts its references.
class CountedObject : public IUnknown {
 public:
  // Starts at 1 for the test's own reference, so a count of 1 at the end means that the sheet and
  // its pages gave back all they took.
  LONG refs = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts and never deletes: the object is a local variable of the test.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

// A page object without IZEBPropPage: a static text as its window.
class PlainPage : public IPropertyPage {
 public:
  // The last two arguments choose where the page fails: infoResult in GetPageInfo, before a host
  // can be made, and showResult in Show, when the page is already part of the sheet.
  PlainPage(const char* title, const char* doc = "", const char* helpFile = nullptr, HRESULT infoResult = S_OK,
            HRESULT showResult = S_OK)
      : title_(title),
        doc_(doc),
        helpFile_(helpFile ? helpFile : ""),
        infoResult_(infoResult),
        showResult_(showResult) {}
  LONG refs = 1;
  // The count passed to the latest SetObjects, not the number of calls.
  ULONG objectsSet = 0;
  IPropertyPageSite* site = nullptr;
  CWnd window;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IPropertyPage) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<IPropertyPage*>(this);
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT SetPageSite(IPropertyPageSite* newSite) override {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between. Null just gives the site back.
    if (newSite) newSite->AddRef();
    if (site) site->Release();
    site = newSite;
    return S_OK;
  }
  HRESULT Activate(HWND parent, LPCRECT rect, BOOL) override {
    // Created without WS_VISIBLE, so the window stays hidden until Show is called.
    return window.CreateEx(0, "Static", title_.c_str(), WS_CHILD, rect->left, rect->top, rect->right - rect->left,
                           rect->bottom - rect->top, parent, 0)
               ? S_OK
               : E_FAIL;
  }
  HRESULT Deactivate() override {
    // The window may already have gone with its parent, hence the IsWindow check. Clearing the
    // handle turns later Show and Move calls into no-ops.
    if (window.m_hWnd && IsWindow(window.m_hWnd)) window.DestroyWindow();
    window.m_hWnd = nullptr;
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    // Fails before any string is allocated, so the caller has nothing to free.
    if (FAILED(infoResult_)) return infoResult_;
    info->pszTitle = Task(title_);
    info->pszDocString = doc_.empty() ? nullptr : Task(doc_);
    info->pszHelpFile = helpFile_.empty() ? nullptr : Task(helpFile_);
    // The help test expects this context number back in the HTML help request.
    info->dwHelpContext = 12;
    info->size = SIZE{140, 80};
    return S_OK;
  }
  HRESULT SetObjects(ULONG count, IUnknown**) override {
    objectsSet = count;
    return S_OK;
  }
  HRESULT Show(UINT command) override {
    if (window.m_hWnd) window.ShowWindow(static_cast<int>(command));
    // The window does get the command even when the page is set to report failure; only the result
    // tells the caller.
    return showResult_;
  }
  HRESULT Move(LPCRECT rect) override {
    if (window.m_hWnd) window.MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override { return S_OK; }
  HRESULT Help(LPCOLESTR) override { return S_FALSE; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  // Copies the text as UTF-16 into task memory, because whoever asks for PROPPAGEINFO frees its
  // strings. The extra unit carries the terminator: "Core" takes 5 units, 10 bytes.
  static LPOLESTR Task(const std::string& text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    return out;
  }
  std::string title_, doc_, helpFile_;
  HRESULT infoResult_, showResult_;
};

// An object that hands out its page objects through IZEBPropPageProvider.
class ProviderObject : public IZEBPropPageProvider {
 public:
  std::vector<IUnknown*> pages;
  GUID askedFor{};
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IZEBPropPageProvider) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = this;
    return S_OK;
  }
  // Constant results, nothing counted: the provider is a local of the test, declared before the
  // sheet and so destroyed after it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT EnumPropertyPages(const GUID* pageId, IEnumUnknown** out) override {
    // Kept so that a test can check which page identifier the sheet passed on.
    askedFor = *pageId;
    return platform::CreateEnumerator<IEnumUnknown>(pages, nullptr, out);
  }
};

class OlePropSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its page
    // classes registered.
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/OlePropPageTestModule.so"), nullptr) << registry_.error;
  }
  // Gives a child's rectangle in the parent's client coordinates, the ones the sheet's own layout
  // rectangles are compared in. GetWindowRect answers in screen coordinates, so both corners are
  // converted.
  RECT ChildRect(HWND parent, int id) {
    RECT r{};
    HWND child = ::GetDlgItem(parent, id);
    ::GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ::ScreenToClient(parent, &a);
    ::ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  ComponentRegistry registry_;
  CWinApp app_{"OlePropSheetTest"};
};

TEST_F(OlePropSheetTest, PageHostTakesObjectsInfoAndTreePath) {
  // The title is added to the doc string's path unless the path already ends with it:
  // "Target\nCore" with title "Core" stays as it is, with title "Memory" it gains a third part. An
  // empty doc string leaves the title alone.
  struct Case {
    const char* doc;
    const char* title;
    const char* path;
  } cases[] = {{"Target\nCore", "Core", "Target\nCore"},
               {"Target\nCore", "Memory", "Target\nCore\nMemory"},
               {"", "Memory", "Memory"}};
  CountedObject object;
  IUnknown* objects[] = {&object};
  for (const Case& c : cases) {
    PlainPage plain(c.title, c.doc);
    COlePropPage page(static_cast<IPropertyPage*>(&plain), 1, objects);
    EXPECT_EQ(page.GetTreePath(), c.path) << c.doc << " / " << c.title;
    EXPECT_EQ(plain.objectsSet, 1u);  // no IZEBPropPage: SetObjects
    EXPECT_EQ(std::string(page.m_psp.pszTitle), c.title);
    EXPECT_TRUE(page.m_psp.dwFlags & PSP_DLGINDIRECT);
    EXPECT_FALSE(page.m_psp.dwFlags & PSP_HASHELP);
  }
  PlainPage withHelp("Help", "", "pages.chm");
  COlePropPage helped(static_cast<IPropertyPage*>(&withHelp), 1, objects);
  EXPECT_TRUE(helped.m_psp.dwFlags & PSP_HASHELP);
  EXPECT_EQ(withHelp.refs, 2);  // the host holds one reference

  // A page whose information fails is not made.
  PlainPage failing("Bad", "", nullptr, E_FAIL);
  // The constructor throws, so no host remains to clean up later; the reference count and the site
  // checked below show that it gave back what it had taken.
  EXPECT_THROW(COlePropPage(static_cast<IPropertyPage*>(&failing), 1, objects), COleException);
  EXPECT_EQ(failing.refs, 1);
  EXPECT_EQ(failing.site, nullptr);

  // The framework page of the module takes its objects through IZEBPropPage and keeps them.
  {
    COlePropPage zeb(CLSID_OleTestPageCore, 1, objects);
    EXPECT_EQ(zeb.GetPageTitle(), "Core");
    EXPECT_EQ(zeb.GetTreePath(), "Target\nCore");
    // One reference is the test's, the second is held by the page until ReleasePageObjects.
    EXPECT_EQ(object.refs, 2);
    zeb.ReleasePageObjects();
    EXPECT_EQ(object.refs, 1);
  }
  EXPECT_THROW(COlePropPage(CLSID_OleTestPageBroken, 1, objects), COleException);

  // A trailing line break adds no empty part, a leading one does, and an empty path has no parts
  // at all.
  EXPECT_EQ(COlePropSheet::SplitPath("A\nB"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(COlePropSheet::SplitPath("A\n"), (std::vector<std::string>{"A"}));
  EXPECT_EQ(COlePropSheet::SplitPath("\nA"), (std::vector<std::string>{"", "A"}));
  EXPECT_TRUE(COlePropSheet::SplitPath("").empty());
}

TEST_F(OlePropSheetTest, TreeLayoutNodesSelectionAndRemoval) {
  CountedObject object;
  std::vector<GUID> classes{CLSID_OleTestPageCore, CLSID_OleTestPageMemory};
  COlePropSheet sheet(&object, "Board", nullptr, "Core", TRUE);
  sheet.SetClassList(&classes);
  // Without an Apply button, and with Help hidden, the row holds just OK and Cancel, so the width
  // sums below count two buttons.
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  // An ASSERT inside the responder leaves only the lambda, and a responder might not run at all.
  // The flag is set near its end, so the check after DoModal catches both.
  bool checked = false;
  // Must be in place before DoModal, which does not return until something closes the sheet; the
  // responder's last click does that.
  ScopedResponder responder([&](Responder& r) {
    HWND hwnd = r.Dialog();
    ASSERT_EQ(sheet.GetLargestPageSize().cx, 150);
    ASSERT_EQ(sheet.GetLargestPageSize().cy, 100);
    const int W = 150, H = 100;
    const RECT ok = ChildRect(hwnd, IDOK), cancel = ChildRect(hwnd, IDCANCEL);
    const int w1 = ok.right - ok.left, w2 = cancel.right - cancel.left, B = ok.bottom - ok.top;
    EXPECT_FALSE(r.Item(IDHELP).Exists() && r.Item(IDHELP).IsVisible());
    // The button area is W - 12 wide; a gap of 10 or less widens the sheet by 11 - gap.
    const int gap = (W - 12) - (w1 + w2);
    const int widen = gap <= 10 ? 11 - gap : 0;
    // With 75-pixel buttons the gap is 138 - 150 = -12, so the sheet widens by 11 + 12 = 23. Other
    // button widths skip this fixed number but still go through the formulas.
    if (w1 == 75 && w2 == 75) {
      EXPECT_EQ(widen, 23);
    }
    EXPECT_EQ(sheet.GetTreeRect().right, 206);
    EXPECT_EQ(sheet.GetTreeRect().bottom, H + 12);
    EXPECT_EQ(sheet.GetPageRect().left, 212);
    // With a widening of 23 the page ends at 385, the client area at 391 and Cancel at 379; Cancel
    // then starts at 304 and OK ends at 298.
    EXPECT_EQ(sheet.GetPageRect().right, W + 212 + widen);
    EXPECT_EQ(sheet.GetSeparatorEnd().x, W + 206 + widen);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, W + 212 + widen + 6);
    EXPECT_EQ(client.bottom, H + B + 30);
    // Right-aligned, 6 pixels apart, at the area's top.
    EXPECT_EQ(cancel.right, W + 206 + widen);
    EXPECT_EQ(ok.right, cancel.left - 6);
    EXPECT_EQ(ok.top, H + 24);
    // One plain "Target" with two bold children; the sheet opened on "Core".
    CTreeCtrl& tree = sheet.GetTreeCtrl();
    HTREEITEM target = tree.GetRootItem();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(tree.GetItemText(target), "Target");
    EXPECT_EQ(tree.GetNextSiblingItem(target), nullptr);
    // "Target" is only a part of the paths and has no page of its own: its item data is 0 and it
    // is not bold, unlike the two nodes below it.
    EXPECT_EQ(tree.GetItemData(target), 0u);
    EXPECT_FALSE(tree.GetItemState(target, TVIS_BOLD) & TVIS_BOLD);
    HTREEITEM core = tree.GetChildItem(target);
    ASSERT_NE(core, nullptr);
    HTREEITEM memory = tree.GetNextSiblingItem(core);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(tree.GetItemText(memory), "Memory");
    EXPECT_TRUE(tree.GetItemState(core, TVIS_BOLD) & TVIS_BOLD);
    EXPECT_TRUE(tree.GetItemState(memory, TVIS_BOLD) & TVIS_BOLD);
    ASSERT_NE(sheet.GetOleActivePage(), nullptr);
    EXPECT_EQ(sheet.GetOleActivePage()->GetPageTitle(), "Core");
    EXPECT_EQ(tree.GetSelectedItem(), core);
    // The page shown first: its page object's window fills the page, as a page's shown later does.
    HWND coreObject = ::GetWindow(sheet.GetOleActivePage()->m_hWnd, GW_CHILD);
    ASSERT_NE(coreObject, nullptr);
    RECT inner{};
    ::GetWindowRect(coreObject, &inner);
    EXPECT_EQ(inner.right - inner.left, sheet.GetPageRect().right - sheet.GetPageRect().left);
    EXPECT_EQ(inner.bottom - inner.top, sheet.GetPageRect().bottom - sheet.GetPageRect().top);
    r.Shot("ole_sheet_tree");

    // Choosing "Memory" in the tree opens it and the path follows; "Target" changes nothing.
    ASSERT_TRUE(platform::ui::ClickTreeItem(tree.m_hWnd, memory));
    EXPECT_EQ(sheet.GetOleActivePage()->GetPageTitle(), "Memory");
    EXPECT_EQ(sheet.GetSelectedPath(), "Target\nMemory");
    ASSERT_TRUE(platform::ui::ClickTreeItem(tree.m_hWnd, target));
    EXPECT_EQ(sheet.GetOleActivePage()->GetPageTitle(), "Memory");
    const RECT page = sheet.GetPageRect();
    RECT shown{};
    ::GetWindowRect(sheet.GetOleActivePage()->m_hWnd, &shown);
    EXPECT_EQ(shown.right - shown.left, page.right - page.left);

    // A page asks for another by its page identifier: the sheet's node follows.
    const GUID coreId = CLSID_OleTestPagedObject;
    IZEBPropPage* corePage = sheet.GetPages().front()->GetZEBPropPage();
    ASSERT_NE(corePage, nullptr);
    corePage->SetPageId2(&coreId);
    // GetZEBPropPage hands out a counted pointer; kept, it would hold the page object beyond its
    // host.
    corePage->Release();
    COlePropPage* memoryPage = sheet.GetOleActivePage();
    EXPECT_EQ(memoryPage->m_xZEBWizardPageSite.SetActivePageById(coreId), S_OK);
    EXPECT_EQ(sheet.GetOleActivePage()->GetPageTitle(), "Core");
    EXPECT_EQ(tree.GetSelectedItem(), core);
    GUID shownId{};
    // Asked through the site of the page that is no longer active: the answer is the sheet's
    // active page, not the page that owns the site.
    EXPECT_EQ(memoryPage->m_xZEBWizardPageSite.GetActivePageId(&shownId), S_OK);
    EXPECT_EQ(shownId, coreId);
    // Back to "Memory", so that the active index below is 1 and not 0.
    ASSERT_TRUE(platform::ui::ClickTreeItem(tree.m_hWnd, memory));

    // The page site removes a node through the sheet.
    COlePropPage* active = sheet.GetOleActivePage();
    LONG index = -1;
    EXPECT_EQ(active->m_xZEBWizardPageSite.GetActivePageIndex(&index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(active->m_xZEBWizardPageSite.GetActivePageIndex(nullptr), E_POINTER);
    EXPECT_EQ(active->m_xZEBWizardPageSite.RemovePageNode(platform::Bstr("Nothing").Get()), E_INVALIDARG);
    EXPECT_FALSE(sheet.RemovePageNode("Nothing"));
    // One reference of the test plus one for each of the two pages. Removing "Target" takes both
    // pages with it, which brings the count down to 1.
    EXPECT_EQ(object.refs, 3);
    EXPECT_TRUE(sheet.RemovePageNode("Target"));
    EXPECT_EQ(sheet.GetPages().size(), 0u);
    EXPECT_EQ(object.refs, 1);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    checked = true;
    // Cancel must still work on a sheet that has no pages left.
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(checked);
}

TEST_F(OlePropSheetTest, SelectedPathOpensTheLastPageHoldingAllParts) {
  CountedObject object;
  std::vector<GUID> classes{CLSID_OleTestPageCore, CLSID_OleTestPageMemory, CLSID_OleTestPageCore};
  // Pages 0 and 2 are both "Target\nCore", so a path that names "Core" must open the later one,
  // whatever the order of its parts. An empty path and the bare parent node "Target" open the
  // first page.
  struct Case {
    const char* path;
    int index;
  } cases[] = {{"Target\nCore", 2}, {"Core\nTarget", 2}, {"Memory", 1}, {"", 0}, {"Target", 0}};
  for (const Case& c : cases) {
    COlePropSheet sheet(&object, "Board", nullptr, c.path, FALSE);
    sheet.SetClassList(&classes);
    // No case expects -1, so a responder that did not run fails the comparison.
    int active = -1;
    ScopedResponder responder([&](Responder& r) {
      active = sheet.GetOleActiveIndex();
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(active, c.index) << c.path;
  }
  // Checked after the loop, when every sheet is destroyed: none of them kept a reference.
  EXPECT_EQ(object.refs, 1);
}

TEST_F(OlePropSheetTest, TabbedLayoutWithProviderPagesHelpAndSites) {
  // One page for each role: one with a help file, one that fails to give its information, one that
  // fails to show, and an ordinary one. With the second left out, the tabs are General 0, Unshown
  // 1 and Plain 2.
  PlainPage general("General", "", "general.chm"), failing("Failing", "", nullptr, E_FAIL),
      unshown("Unshown", "", nullptr, S_OK, E_FAIL), plain("Plain");
  ProviderObject provider;
  provider.pages = {static_cast<IPropertyPage*>(&general), static_cast<IPropertyPage*>(&failing),
                    static_cast<IPropertyPage*>(&unshown), static_cast<IPropertyPage*>(&plain)};
  const GUID pageId = CLSID_OleTestPagedObject;
  COlePropSheet sheet(&provider, "Settings", nullptr, nullptr, FALSE);
  sheet.SetPageId(pageId);
  bool checked = false;
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(provider.askedFor, pageId);
    EXPECT_EQ(general.objectsSet, 1u);
    // Left out: the page whose information failed; "Unshown" goes once it failed to show.
    EXPECT_TRUE(r.Item(IDHELP).IsVisible());
    EXPECT_TRUE(r.Item(IDHELP).IsEnabled());
    {
      // The page object shows no help of its own: HTML help at the page's context.
      platform::ScopedHelpAnswer help;
      // PlainPage::Help returns S_FALSE, which sends the sheet on to HTML help with the file and
      // context from GetPageInfo.
      r.Item(IDHELP).Click();
      const std::vector<platform::HelpRequest> requests = help.Requests();
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].file, "general.chm");
      EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
      EXPECT_EQ(requests[0].data, 12u);
    }
    // Tab 1 is "Unshown", whose Show returns E_FAIL. Its removal is waited for, up to 3 seconds,
    // and not expected at once; General and Plain remain.
    ASSERT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
    EXPECT_TRUE(r.WaitUntil([&] { return sheet.GetPages().size() == 2; }, 3000));
    EXPECT_EQ(sheet.GetOlePageCount(), 2);
    COlePropPage* active = sheet.GetOleActivePage();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(unshown.site, nullptr);  // released with its host
    // The page site: validation alone leaves the page unmodified; the dirty bit enables Apply.
    IPropertyPageSite* site = plain.site != nullptr ? plain.site : general.site;
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->OnStatusChange(4), S_OK);
    EXPECT_FALSE(r.Item(ID_APPLY_NOW).IsEnabled());
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_TRUE(r.Item(ID_APPLY_NOW).IsEnabled());
    LCID locale = 0;
    EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
    IUnknown* container = nullptr;
    EXPECT_EQ(site->GetPageContainer(&container), E_NOTIMPL);
    // The buttons share the strip's width, OK at its left edge; a strip too narrow for them grows
    // so that they lie at least 6 pixels apart.
    const RECT tab = ChildRect(r.Dialog(), AFX_IDC_TAB_CONTROL), ok = ChildRect(r.Dialog(), IDOK),
               cancel = ChildRect(r.Dialog(), IDCANCEL), help = ChildRect(r.Dialog(), IDHELP);
    EXPECT_EQ(ok.left, tab.left);
    EXPECT_EQ(sheet.GetButtonArea().right, tab.right);
    EXPECT_GE(sheet.GetButtonGap(), 6);
    EXPECT_EQ(cancel.left, ok.right + sheet.GetButtonGap());
    EXPECT_LE(help.right, tab.right);
    r.Shot("ole_sheet_tabs");
    checked = true;
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(checked);
  EXPECT_EQ(failing.site, nullptr);
}

TEST_F(OlePropSheetTest, ModelessSheetMakesItsPagesAndHidesOnCancel) {
  // The pages and the provider come before the sheet, so they outlive it when the locals are
  // destroyed in reverse order.
  PlainPage general("General"), plain("Plain");
  ProviderObject provider;
  provider.pages = {static_cast<IPropertyPage*>(&general), static_cast<IPropertyPage*>(&plain)};
  COlePropSheet sheet(&provider, "Modeless", nullptr, nullptr, FALSE);
  // Create returns with the sheet open, so the checks run directly and need no responder.
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(::IsWindowVisible(sheet.m_hWnd));
  EXPECT_EQ(sheet.GetOlePageCount(), 2);
  EXPECT_NE(general.site, nullptr);  // the first page shows
  // The strip scrolls its tabs in one row: the layout keeps the page where it put it.
  EXPECT_EQ(sheet.GetTabControl()->GetRowCount(), 1);
  const RECT tab = ChildRect(sheet.m_hWnd, AFX_IDC_TAB_CONTROL), page = sheet.GetPageRect();
  EXPECT_GT(page.top, tab.top);
  EXPECT_LE(page.bottom, tab.bottom);
  // The user's Cancel hides it; its owner destroys it.
  HWND cancel = ::GetDlgItem(sheet.m_hWnd, IDCANCEL);
  ASSERT_TRUE(platform::ui::UserClick(cancel, POINT{5, 5}));
  EXPECT_FALSE(::IsWindowVisible(sheet.m_hWnd));
  sheet.DestroyWindow();
}

// A 16 x 16 BMP file image of one colour.
std::vector<BYTE> SmallBmpImage() {
  // A row of 16 pixels at 3 bytes is 48 bytes, already a multiple of 4, so the rows need none of
  // the padding that BMP asks for.
  const int width = 16, height = 16, row = width * 3;
  std::vector<BYTE> image(54 + row * height, 0);
  // Writes the value in little-endian order, as BMP headers store it, whatever the machine's own
  // byte order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  image[0] = 'B';
  image[1] = 'M';
  put32(2, static_cast<uint32_t>(image.size()));
  // The pixels start after the 14-byte file header and the 40-byte info header; with 16 rows of 48
  // bytes the image is 54 + 768 = 822 bytes. Fields left unset stay 0, which for the compression
  // means plain RGB.
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  image[26] = 1;
  image[28] = 24;
  put32(34, static_cast<uint32_t>(row * height));
  // Pixels are stored blue, green, red, so the third byte of each makes the image dark red.
  for (size_t i = 54; i < image.size(); i += 3) image[i + 2] = 0xC0;
  return image;
}

TEST_F(OlePropSheetTest, WizardLayoutWithAndWithoutBitmap) {
  CountedObject object;
  std::vector<GUID> classes{CLSID_OleTestPageCore, CLSID_OleTestPageMemory};
  ZEBDib image;
  const std::vector<BYTE> bmp = SmallBmpImage();
  ASSERT_TRUE(image.SetImage(bmp.data(), bmp.size()));
  for (bool bitmap : {false, true}) {
    COlePropSheet sheet(&object, "New signal", nullptr, nullptr, FALSE);
    sheet.SetClassList(&classes);
    // The order matters: attaching fails until SetWizardMode has been called, and a null bitmap is
    // refused even then.
    EXPECT_FALSE(sheet.AttachWizardBitmap(&image));  // not a wizard yet
    sheet.SetWizardMode();
    EXPECT_FALSE(sheet.AttachWizardBitmap(nullptr));
    if (bitmap) {
      EXPECT_TRUE(sheet.AttachWizardBitmap(&image));
    }
    ScopedResponder responder([&](Responder& r) {
      const RECT page = sheet.GetPageRect();
      if (bitmap) {
        // The 16-pixel-wide bitmap starts at 8 and ends at 24; the page follows at 32 instead of
        // 6, while its top stays at 6.
        EXPECT_EQ(sheet.GetBitmapRect().right, 8 + 16);
        EXPECT_EQ(page.left, 8 + 16 + 2 + 6);
        EXPECT_EQ(page.top, 6);
      } else {
        EXPECT_EQ(page.left, 6);
        EXPECT_EQ(page.top, 6);
      }
      // Back, Next, Cancel right-aligned 6 pixels apart under the separator.
      const RECT next = ChildRect(r.Dialog(), ID_WIZNEXT), cancel = ChildRect(r.Dialog(), IDCANCEL);
      EXPECT_EQ(cancel.right, sheet.GetButtonArea().right);
      EXPECT_EQ(cancel.top, sheet.GetSeparatorStart().y + 12);
      EXPECT_LT(next.right, cancel.left);
      // The layout rectangle alone does not prove where the page is, so its real window is
      // measured too and moved from screen to client coordinates for the comparison.
      RECT shown{};
      ::GetWindowRect(sheet.GetOleActivePage()->m_hWnd, &shown);
      POINT corner{shown.left, shown.top};
      ::ScreenToClient(r.Dialog(), &corner);
      EXPECT_EQ(corner.x, page.left);
      EXPECT_EQ(corner.y, page.top);
      r.Shot(bitmap ? "ole_sheet_wizard_bitmap" : "ole_sheet_wizard");
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
}

}  // namespace
