// The property sheet object: its arguments, the layout choice from the option and the ini file,
// the page remembered in the storage, and the results of a cancelled or unseen sheet.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "components/utils/tests/UtilitiesFixture.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/OlePropSheet.h"
#include "framework/header/tests/OlePropPageTestModule.h"
#include "framework/header/tests/res-olepages/olepages.h"
#include "interfaces/ZEBDialogs.h"
#include "platform/com/Bstr.h"
#include "platform/ui/TestDriver.h"

namespace {

using platform::Bstr;
using platform::ComPtr;

// Gives each test a sheet holding one paged object, and an ini file of its own that the registry
// points to. Tests change the layout by rewriting that file and end each sheet through a
// responder.
class OLEPropSheetObjectTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    // The module brings the class of the paged object, so it has to be registered before that
    // object is created by ProgID below.
    ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/OlePropPageTestModule.so"), nullptr) << registry_.error;
    // Not registered: the utilities root object makes it from its table.
    sheet_ = Create<IZEBOlePropSheet>("KRV.OLEPropSheet.4.5");
    ASSERT_TRUE(sheet_);
    ASSERT_EQ(platform::CreateInstanceByProgId(kOleTestPagedObjectProgId, &object_), S_OK);
    ASSERT_EQ(sheet_->SetObject(object_.Get()), S_OK);
    ini_ = dir_ + "/krv.ini";
    WriteIni("");
    // The sheet exists before this value is set, which works because the layout option is looked
    // up when the sheet is shown.
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", ini_.c_str()));
  }
  // Truncates, so no option of an earlier case remains. The temporary stream is closed at the end
  // of the statement, and the text is on disk before the next Show reads it.
  void WriteIni(const std::string& text) { std::ofstream(ini_, std::ios::trunc) << text; }
  // Whether the sheet shown is laid out as a tree; the result of Show in *hr.
  bool ShownAsTree(HRESULT* hr = nullptr) {
    // Starts as false, so a sheet that did not open reads as "no tree"; `hr` lets the caller check
    // the outcome of Show as well. The responder looks for the tree control and then cancels,
    // which ends the modal Show.
    bool tree = false;
    platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
      tree = r.Item(COlePropSheet::kTreeCtrlId).Exists();
      r.Item(IDCANCEL).Click();
    });
    LONG result = 0;
    const HRESULT shown = sheet_->Show(nullptr, Bstr("Settings").Get(), &result);
    if (hr) *hr = shown;
    return tree;
  }

  ComPtr<IZEBOlePropSheet> sheet_;
  ComPtr<IUnknown> object_;
  std::string ini_;
};

TEST_F(OLEPropSheetObjectTest, ArgumentsAndCounts) {
  // Title and result are both null here, and the answer is E_INVALIDARG: the title is checked
  // first. With a title given, the null result yields E_POINTER.
  EXPECT_EQ(sheet_->Show(nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(sheet_->Show(nullptr, Bstr("Settings").Get(), nullptr), E_POINTER);
  EXPECT_EQ(sheet_->GetObjectCount(nullptr), E_POINTER);
  EXPECT_EQ(sheet_->GetPageCount(nullptr), E_POINTER);
  // The same object twice counts as two, and the object set in SetUp is replaced, not added to:
  // the count is 2, not 3.
  IUnknown* objects[] = {object_.Get(), object_.Get()};
  GUID pages[] = {CLSID_OleTestPageCore};
  EXPECT_EQ(sheet_->SetObjects(2, objects), S_OK);
  EXPECT_EQ(sheet_->SetPages(1, pages), S_OK);
  LONG count = 0;
  EXPECT_EQ(sheet_->GetObjectCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sheet_->GetPageCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sheet_->SetWizardBitmap(Bstr("not an image!").Get()), E_INVALIDARG);
  EXPECT_EQ(sheet_->SetWizardBitmap(Bstr("QUJD").Get()), E_INVALIDARG);  // base64, but no image
  // Without a host profile the object decides from the ini file.
  EXPECT_EQ(sheet_->Init(nullptr, nullptr), S_FALSE);
}

TEST_F(OLEPropSheetObjectTest, LayoutFromTheOptionAndTheWizardMode) {
  // A missing option gives the tree. Of the values tried, "YES" gives the tree and "on" does not,
  // so "on" is not taken as a yes. Wizard mode has no tree, even with the option set to TRUE.
  struct Case {
    const char* ini;
    bool wizard;
    bool tree;
  } cases[] = {{"", false, true},
               {"[Desktop]\nOptionDlgTreeMode=on\n", false, false},
               {"[Desktop]\nOptionDlgTreeMode=YES\n", false, true},
               {"[Desktop]\nOptionDlgTreeMode=TRUE\n", true, false},
               {"", true, false}};
  for (const Case& c : cases) {
    WriteIni(c.ini);
    // One sheet serves all the cases, so the mode is set in both directions; otherwise a wizard
    // case would carry over into the next one.
    sheet_->SetWizardMode(c.wizard ? TRUE : FALSE);
    HRESULT hr = S_OK;
    EXPECT_EQ(ShownAsTree(&hr), c.tree) << c.ini << (c.wizard ? " (wizard)" : "");
    EXPECT_EQ(hr, S_FALSE);
  }
}

TEST_F(OLEPropSheetObjectTest, ReopensOnThePageLastShown) {
  ComPtr<DIZEBStorage> root;
  ASSERT_EQ(handler_->CreateFile(ZEBStorageXml, Bstr(dir_ + "/ws.xml").Get(), &root), S_OK);
  ASSERT_EQ(sheet_->SetStoragePointer(root.Get()), S_OK);

  // Closed (cancelled) on "Core" below "Target".
  platform::ui::ScopedResponder first([&](platform::ui::Responder& r) {
    EXPECT_TRUE(r.Item(IDC_OLEPAGE_NAME).IsVisible());  // no path yet: the first page
    auto* tree = static_cast<CTreeCtrl*>(CWnd::FromHandle(r.Item(COlePropSheet::kTreeCtrlId).Hwnd()));
    // "Target" is the second top-level node, and its first child is "Core". Clicking that child
    // switches the page, and the sheet is then cancelled.
    HTREEITEM target = tree->GetNextSiblingItem(tree->GetRootItem());
    ASSERT_EQ(tree->GetItemText(target), "Target");
    ASSERT_TRUE(platform::ui::ClickTreeItem(tree->m_hWnd, tree->GetChildItem(target)));
    r.Item(IDCANCEL).Click();
  });
  LONG result = 0;
  EXPECT_EQ(sheet_->Show(nullptr, Bstr("Board").Get(), &result), S_FALSE);
  EXPECT_EQ(result, IDCANCEL);
  // The path is stored even after Cancel, with the node names from the top down joined by a line
  // feed.
  EXPECT_EQ(ReadString(root.Get(), "LastSelectedPropPage"), "Target\nCore");

  platform::ui::ScopedResponder second([&](platform::ui::Responder& r) {
    EXPECT_TRUE(r.Item(IDC_OLEPAGE_CLOCK).IsVisible());
    r.Shot("ole_sheet_object");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(sheet_->Show(nullptr, Bstr("Board").Get(), &result), S_OK);
  EXPECT_EQ(result, IDOK);

  // A selected node given by the caller wins over the stored one.
  platform::ui::ScopedResponder third([&](platform::ui::Responder& r) {
    EXPECT_TRUE(r.Item(IDC_OLEPAGE_SIZE).IsVisible());
    r.Item(IDCANCEL).Click();
  });
  // The bare name "Memory" is enough to find the page below "Target"; what is stored afterwards is
  // the full path again.
  sheet_->SetSelectedNode(Bstr("Memory").Get());
  EXPECT_EQ(sheet_->Show(nullptr, Bstr("Board").Get(), &result), S_FALSE);
  EXPECT_EQ(ReadString(root.Get(), "LastSelectedPropPage"), "Target\nMemory");
  EXPECT_EQ(sheet_->Cleanup(), S_OK);
}

// No responder is installed, so there is nothing to show the sheet on. The HRESULT is S_FALSE as
// for Cancel; only the result, -1 instead of IDCANCEL, tells the two apart.
TEST_F(OLEPropSheetObjectTest, NotShownWithoutADisplay) {
  LONG result = 0;
  EXPECT_EQ(sheet_->Show(nullptr, Bstr("Board").Get(), &result), S_FALSE);
  EXPECT_EQ(result, -1);
}

}  // namespace
