// The framework's property page base through IZEBPropPage: its object list, apply, activation,
// help through a help service found among the objects, the wizard site and the template's font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/commands/ZebPropertyPage.h"
#include "framework/commands/tests/res-cmdui/cmdui.h"
#include "platform/com/Bstr.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Ole.h"
#include "platform/ui/WinApp.h"

namespace {

// Service and topic are separate ids, so the assertions can tell the id used to find the help
// service from the id of the topic it is asked to show.
KRV_DEFINE_GUID(kPageHelpServiceId, "0C4E3A51-7A7D-4C0B-9C51-2B0F3E5D6A10");
KRV_DEFINE_GUID(kPageHelpTopicId, "0C4E3A52-7A7D-4C0B-9C51-2B0F3E5D6A10");

// Counts the calls the base makes into its overrides, so the tests can check when the base
// applies, loads or releases. The tests create it with new and let go of it through
// ExternalRelease.
class TestZebPage : public CZebPropertyPage {
 public:
  TestZebPage() : CZebPropertyPage(IDD_ZEBPAGE_TEST, 0) {
    SetZEBHelpInfo("The test page", kPageHelpServiceId, kPageHelpTopicId);
  }
  int objectsChanged = 0, applied = 0, fromSource = 0, released = 0;
  BOOL applyResult = TRUE;
  void OnObjectsChanged() override { ++objectsChanged; }
  BOOL _ApplyPageChangesToSource() override {
    ++applied;
    return applyResult;
  }
  BOOL UpdateDataFromSource() override {
    ++fromSource;
    return TRUE;
  }
  void _ReleaseInternalObject() override { ++released; }
  // The interface is a member of the page, and no reference is added here, so callers use the
  // pointer without releasing it.
  IZEBPropPage* Zeb() { return &m_xZEBPropertyPage; }
  std::string HelpFile() const { return m_strHelpFile; }
};

// An object without IDispatch that offers the help service.
class HelpServiceObject : public IServiceProvider, public IZEBHtmlHelp {
 public:
  LONG refs = 1;
  GUID shownTopic{};
  HWND shownFor = nullptr;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Both bases derive from IUnknown, so a plain cast would be ambiguous. Answering IUnknown
    // through IServiceProvider gives the object a single COM identity.
    if (iid == IID_IUnknown || iid == IID_IServiceProvider) *out = static_cast<IServiceProvider*>(this);
    else if (iid == IID_IZEBHtmlHelp) *out = static_cast<IZEBHtmlHelp*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Reaching zero deletes nothing, because the tests keep this object on the stack and read refs
  // after the page has released it.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
    if (service != kPageHelpServiceId) return E_NOINTERFACE;
    // The reference handed out is counted by QueryInterface, so the caller owes one Release for
    // it.
    return QueryInterface(iid, out);
  }
  HRESULT put_DebugSrv(IUnknown*) override { return S_OK; }
  HRESULT get_HelpFilePath(BSTR* file) override {
    *file = platform::AllocBstr("pages.chm");
    return S_OK;
  }
  HRESULT ShowHTMLHelp(REFGUID topic, HWND window) override {
    shownTopic = topic;
    shownFor = window;
    return S_OK;
  }
};

TEST(ZebPropertyPage, ObjectListApplyAndActivation) {
  auto* page = new TestZebPage;
  IZEBPropPage* zeb = page->Zeb();
  HelpServiceObject object;
  EXPECT_EQ(zeb->AddObject(nullptr), E_INVALIDARG);
  ASSERT_EQ(zeb->AddObject(static_cast<IServiceProvider*>(&object)), S_OK);
  // One reference belongs to the test and one to the page's list, hence 2.
  EXPECT_EQ(object.refs, 2);
  ASSERT_EQ(zeb->CompleteObjectLists(), S_OK);
  EXPECT_EQ(page->objectsChanged, 1);  // no object answers IDispatch: no SetObjects
  ULONG standard = 0;
  EXPECT_EQ(page->GetObjectArray(&standard), nullptr);
  // The name comes from get_HelpFilePath, so completing the lists has already found the help
  // service among the objects.
  EXPECT_EQ(page->HelpFile(), "pages.chm");

  // An unmodified page succeeds without calling _ApplyPageChangesToSource. After SetModifiedFlag
  // the same call reaches it once and clears the flag.
  EXPECT_EQ(zeb->Apply(), S_OK);
  EXPECT_EQ(page->applied, 0);
  page->SetModifiedFlag(TRUE);
  EXPECT_EQ(zeb->Apply(), S_OK);
  EXPECT_EQ(page->applied, 1);
  EXPECT_FALSE(page->IsModified());

  // The first activation does not load from the source; the second one does, so fromSource goes
  // from 0 to 1.
  LONG result = 0;
  EXPECT_EQ(zeb->SetActive(&result), S_OK);
  EXPECT_EQ(result, TRUE);
  EXPECT_EQ(page->fromSource, 0);
  EXPECT_EQ(zeb->SetActive(&result), S_OK);
  EXPECT_EQ(page->fromSource, 1);
  EXPECT_EQ(zeb->SetActive(nullptr), E_POINTER);

  const GUID id = kPageHelpTopicId;
  GUID back{};
  zeb->SetPageId2(&id);
  EXPECT_EQ(zeb->GetPageId2(&back), S_OK);
  EXPECT_EQ(back, id);
  zeb->SetGroupName(u"Target");
  platform::Bstr group;
  EXPECT_EQ(zeb->GetGroupName(&group), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(group), "Target");
  EXPECT_EQ(page->GetActivePagePageIndex(), -1);  // no wizard site

  EXPECT_EQ(zeb->ReleaseObjects(), S_OK);
  // Back to the test's own reference: the page keeps neither the list entry nor a help service
  // pointer.
  EXPECT_EQ(object.refs, 1);
  EXPECT_GE(page->released, 1);
  page->ExternalRelease();
}

TEST(ZebPropertyPage, F1ShowsTheTopicUnlessAModifierIsHeld) {
  CWinApp app("PageTest");
  app.m_pszHelpFilePath = strdup("/tmp/krv-page-help.chm");
  auto* page = new TestZebPage;
  HelpServiceObject object;
  page->Zeb()->AddObject(static_cast<IServiceProvider*>(&object));
  page->Zeb()->CompleteObjectLists();
  // The page reacts to the release of F1, so the message is a key-up.
  MSG f1{};
  f1.message = WM_KEYUP;
  f1.wParam = VK_F1;
  platform::ui::SetHeldModifiers(false, true, false);
  page->PreTranslateMessage(&f1);
  // The held modifiers are global driver state and must be reset before the plain F1 is tried.
  platform::ui::SetHeldModifiers(false, false, false);
  EXPECT_EQ(object.shownTopic, GUID_NULL);
  EXPECT_TRUE(page->PreTranslateMessage(&f1));
  EXPECT_EQ(object.shownTopic, kPageHelpTopicId);
  page->Zeb()->ReleaseObjects();
  page->ExternalRelease();
}

TEST(ZebPropertyPage, OleFontOfThePageTemplate) {
  auto* page = new TestZebPage;
  std::string face;
  int points = 0;
  ASSERT_TRUE(page->GetFontFromPageResource(face, points));
  IDispatch* dispatch = nullptr;
  ASSERT_TRUE(page->GetOleFontFromPageResource(&dispatch));
  IFont* font = nullptr;
  ASSERT_EQ(dispatch->QueryInterface(IID_PPV_ARGS(&font)), S_OK);
  platform::Bstr name;
  CY size{};
  font->get_Name(&name);
  font->get_Size(&size);
  EXPECT_EQ(platform::BstrToUtf8(name), "MS Sans Serif");
  // CY counts in units of 1/10000, so 80000 is 8 points.
  EXPECT_EQ(size.int64, 80000);
  font->Release();
  dispatch->Release();

  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, "Sheet", WS_POPUP | WS_VISIBLE, 0, 0, 320, 140, nullptr, 0));
  const RECT area = {0, 0, 320, 140};
  ASSERT_EQ(page->m_xPropertyPage.Activate(frame.m_hWnd, &area, FALSE), S_OK);
  page->m_xPropertyPage.Show(SW_SHOW);
  platform::ui::ShotWindow(frame.m_hWnd, "zeb_property_page");
  // The page's window lives inside the frame, so it is taken down before the frame is destroyed.
  page->m_xPropertyPage.Deactivate();
  frame.DestroyWindow();
  page->ExternalRelease();
}

}  // namespace
