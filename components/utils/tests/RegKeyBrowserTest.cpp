// The registry key browser: the rows its selection dialog lists from a kind's key, the choice
// through the dialog hook of the user-interface layer, and Browse of the registered object (no
// hook in the module: cancelled).
#include "components/utils/RegKeyBrowser.h"

#include <gtest/gtest.h>

#include "components/utils/tests/UtilitiesFixture.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"

namespace {

using krvutils::CompBrowserRow;
using platform::Bstr;
using platform::ComPtr;

constexpr const char* kKind = "Software\\Quendra\\Korvan4\\4.5\\Flashers";

// The hook as the user-interface layer installs it: keeps what it was shown and picks a row.
struct ShownDialog {
  std::string caption;
  std::vector<CompBrowserRow> rows;
  size_t pick = 0;
  bool ok = true;
};
ShownDialog g_shown;

bool PickRow(const std::string& caption, const std::vector<CompBrowserRow>& rows, size_t& chosen) {
  g_shown.caption = caption;
  g_shown.rows = rows;
  chosen = g_shown.pick;
  return g_shown.ok;
}

class RegKeyBrowserTest : public UtilitiesFixture {
 protected:
  void SetUp() override {
    UtilitiesFixture::SetUp();
    const std::string kind = kKind;
    SetString(HKEY_LOCAL_MACHINE, (kind + "\\One").c_str(), nullptr, "First flasher");
    SetString(HKEY_LOCAL_MACHINE, (kind + "\\One").c_str(), "ProgID", "KRV.One.4.5");
    SetString(HKEY_LOCAL_MACHINE, (kind + "\\Two").c_str(), "ProgID", "KRV.Two.4.5");
    SetString(HKEY_LOCAL_MACHINE, (kind + "\\Three").c_str(), "ProgID", "");  // no class: not listed
    MakeKey(HKEY_LOCAL_MACHINE, (kind + "\\Four").c_str());                    // no ProgID: not listed
  }
  void TearDown() override {
    krvutils::SetCompBrowserDialog(nullptr);
    UtilitiesFixture::TearDown();
  }
};

TEST_F(RegKeyBrowserTest, RowsAreTheComponentsWithAProgID) {
  krvutils::CCompBrowser dialog;
  dialog.m_key = kKind;
  std::vector<CompBrowserRow> rows{{"stale", "x"}};
  ASSERT_TRUE(dialog.LoadRows(rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].display, "First flasher");
  EXPECT_EQ(rows[0].progId, "KRV.One.4.5");
  EXPECT_EQ(rows[1].display, "Two");  // no default value: the subkey's name
  EXPECT_EQ(rows[1].progId, "KRV.Two.4.5");
  dialog.m_key = std::string(kKind) + "x";
  EXPECT_FALSE(dialog.LoadRows(rows));
  EXPECT_TRUE(rows.empty());
}

TEST_F(RegKeyBrowserTest, TheDialogHookChoosesARow) {
  krvutils::CCompBrowser dialog;
  dialog.m_key = kKind;
  dialog.m_caption = "Pick a flasher";
  EXPECT_EQ(dialog.DoModal(), -1);  // no hook, no responder: not shown without a display
  EXPECT_EQ(krvutils::SetCompBrowserDialog(&PickRow), nullptr);
  g_shown = ShownDialog{};
  g_shown.pick = 1;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_result, "KRV.Two.4.5");
  EXPECT_EQ(g_shown.caption, "Pick a flasher");
  EXPECT_EQ(g_shown.rows.size(), 2u);
  // Cancel, and a row the hook makes up, leave the result alone.
  dialog.m_result.clear();
  g_shown.ok = false;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  g_shown.ok = true;
  g_shown.pick = 2;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_result, "");
  // A kind that does not exist is not shown at all.
  g_shown.caption.clear();
  dialog.m_key = std::string(kKind) + "x";
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(g_shown.caption, "");
}

TEST_F(RegKeyBrowserTest, BrowseWithoutADisplayAnswersCancelled) {
  ComPtr<IZEBRegKeyBrowser> browser;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.RegKeyBrowser.4.5", &browser), S_OK);
  BSTR progId = nullptr;
  EXPECT_EQ(browser->Browse(Bstr("\\Flashers").Get(), Bstr("Pick").Get(), nullptr, 0, &progId), S_FALSE);
  EXPECT_EQ(progId, nullptr);
  // Without a leading backslash the text is glued to "4.5": a key that does not exist.
  EXPECT_EQ(browser->Browse(Bstr("Flashers").Get(), nullptr, nullptr, 0, &progId), S_FALSE);
  EXPECT_EQ(browser->Browse(nullptr, nullptr, nullptr, 0, &progId), E_INVALIDARG);
  EXPECT_EQ(browser->Browse(Bstr("\\Flashers").Get(), nullptr, nullptr, 0, nullptr), E_POINTER);
  // Registered as a class of its own, which refuses aggregation.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.RegKeyBrowser.4.5\\CLSID", nullptr),
            "{6F943DE0-C9FE-48D9-99A6-B3811037B434}");
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_CoZEBRegKeyBrowser, utils_.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            CLASS_E_NOAGGREGATION);
}

// Dialog 201 as the user sees it: the two rows, OK disabled until one is selected, the
// selection's ProgID after OK; a kind that does not exist ends the dialog with IDCANCEL.
TEST_F(RegKeyBrowserTest, SelectComponentDialog) {
  krvutils::CCompBrowser dialog;
  dialog.m_key = kKind;
  dialog.m_caption = "Pick a flasher";
  platform::ui::ScopedResponder responder([](platform::ui::Responder& r) {
    EXPECT_EQ(r.Caption(), "Pick a flasher");
    auto list = r.Item(204);
    EXPECT_EQ(SendMessage(list.Hwnd(), LB_GETCOUNT, 0, 0), 2);
    EXPECT_FALSE(r.Item(IDOK).IsEnabled());
    list.Select("Two");
    EXPECT_TRUE(r.Item(IDOK).IsEnabled());
    EXPECT_TRUE(r.Item(IDOK).HasFocus());
    r.Shot("select-component");
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_result, "KRV.Two.4.5");

  krvutils::CCompBrowser missing;
  missing.m_key = std::string(kKind) + "x";
  EXPECT_EQ(missing.DoModal(), IDCANCEL);
}

}  // namespace
