// The progress dialog driven in this process, offscreen, over a private registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "platform/registry/tests/RegistryFixture.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "tools/register/RegisterApp.h"
#include "tools/register/RegisterDlg.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

class RegisterDlgTest : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    dataHome_.emplace("XDG_DATA_HOME", files_ / "data");  // no older installation of this account
  }
  void TearDown() override {
    dataHome_.reset();
    RegistryFixture::TearDown();
  }
  std::optional<ScopedEnv> dataHome_;
  std::string Folder(const std::string& name, std::initializer_list<std::pair<const char*, const char*>> modules) {
    const fs::path folder = files_ / name;
    fs::create_directories(folder);
    for (const auto& [module, file] : modules) {
      fs::copy_file(std::string(KRV_TEST_BIN_DIR "/") + module + ".so", folder / file);
    }
    return folder.string();
  }
  // The run is over once the status has its final text and the buttons are back.
  static bool RunEnded(Responder& r) {
    return r.Item(IDC_REGISTER_STATUS).Text() != "Registering ..." && r.Item(IDOK).IsEnabled();
  }

  TempDir files_;
};

// The state image of a line: 1 ok, 2 failed, 0 none.
UINT Mark(const CListCtrl& list, int row) { return list.GetItemState(row, LVIS_STATEIMAGEMASK) >> 12; }

bool ShowsRed(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  // The rows through the middle of the text.
  for (int y = client.bottom / 2 - 1; y <= client.bottom / 2 + 1; ++y) {
    for (int x = 0; x < client.right; ++x) {
      const COLORREF c = platform::ui::WindowPixel(hwnd, POINT{x, y});
      if (GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60) return true;
    }
  }
  return false;
}

TEST_F(RegisterDlgTest, ARunWithAFailureMarksItsLinesAndWaitsForTheUser) {
  const std::string work = Folder("work", {{"regtest_component", "good.so"}, {"regtest_fail", "fail.so"}});
  CRegisterApp app;
  app.m_strWorkPath = work;
  CRegisterDlg dialog(app);
  dialog.m_strWorkPath = work;
  app.m_pDlg = &dialog;

  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.WaitUntil([&] { return RunEnded(r); }, 60000));
    EXPECT_EQ(r.Caption(), "Register KRV4 Components");
    const CListCtrl& list = dialog.m_list;
    std::map<std::string, UINT> marks;
    for (int row = 0; row < list.GetItemCount(); ++row) marks[list.GetItemText(row, 0)] = Mark(list, row);
    EXPECT_EQ(list.GetItemText(0, 0), "Delete components keys");
    EXPECT_EQ(marks["Delete components keys"], 1u);
    EXPECT_EQ(marks["Update path in registry"], 1u);
    EXPECT_EQ(marks[CRegisterRun::kSeparator], 0u);
    EXPECT_EQ(marks["Register good.so"], 1u);
    EXPECT_EQ(marks["Register fail.so"], 2u);
    // The folder holds no type library: its line fails but is not counted.
    EXPECT_EQ(marks["Register krv.tlb"], 2u);
    EXPECT_EQ(list.GetItemCount(), 6);
    EXPECT_EQ(r.Item(IDC_REGISTER_STATUS).Text(), "ZEB registration finished: 1 components failed !");
    EXPECT_TRUE(ShowsRed(r.Item(IDC_REGISTER_STATUS).Hwnd()));
    for (int id : {IDOK, IDCANCEL, IDC_REGISTER_HELP}) EXPECT_TRUE(r.Item(id).IsEnabled()) << id;
    EXPECT_EQ(r.Item(IDC_REGISTER_HELP).Text(), "Help");
    r.Shot("register_failed");
    EXPECT_EQ(platform::ui::LayoutFaults(r.Dialog()), std::vector<std::string>{});
    EXPECT_TRUE(r.IsOpen());  // not silent: it waits
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(responder.Calls(), 1);
  EXPECT_EQ(dialog.AllLinesOk(), 0);
  EXPECT_EQ(app.m_nFailed, 1);
  // The registry as the console run leaves it.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path"), work);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "CLSID\\{5B1E0C7A-2F43-4D8B-9E61-7C3A28D4F015}\\InprocServer32", nullptr),
            work + "/good.so");
}

TEST_F(RegisterDlgTest, ASilentRunClosesByItselfAndACloseDuringTheRunWaitsForItsEnd) {
  const std::string work = Folder("work", {{"regtest_component", "good.so"}});
  fs::copy_file(KRV_BIN_DIR "/krv.tlb", fs::path(work) / "krv.tlb");
  {
    CRegisterApp app;
    app.m_strWorkPath = work;
    CRegisterDlg dialog(app);
    dialog.m_strWorkPath = work;
    dialog.m_bSilent = 1;
    app.m_pDlg = &dialog;
    ScopedResponder responder([](Responder&) {});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(responder.Calls(), 0);  // ended before the loop got to it
    EXPECT_EQ(dialog.GetStatusText(), "ZEB registration succeeded !");
    EXPECT_EQ(dialog.AllLinesOk(), 1);
  }
  // Not silent: Cancel pressed during the run (as the close box asks) ends the dialog once the
  // run is over.
  class CClosedEarly : public CRegisterDlg {
   public:
    using CRegisterDlg::CRegisterDlg;
    void AddListLine(const char* text, int ok) override {
      if (GetItemCount() == 0) PostMessage(WM_COMMAND, IDCANCEL);
      CRegisterDlg::AddListLine(text, ok);
    }
    int GetItemCount() const { return m_list.GetItemCount(); }
  };
  CRegisterApp app;
  app.m_strWorkPath = work;
  CClosedEarly dialog(app);
  dialog.m_strWorkPath = work;
  app.m_pDlg = &dialog;
  ScopedResponder responder([](Responder&) {});
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.GetStatusText(), "ZEB registration succeeded !");
}

// A run with more lines than the list shows ends scrolled to its last line, shown whole at the
// list's foot.
TEST_F(RegisterDlgTest, ALongRunShowsItsLastLineWhole) {
  const std::string work = Folder("many", {});
  for (int i = 0; i < 24; ++i)
    fs::copy_file(std::string(KRV_TEST_BIN_DIR "/regtest_component.so"), fs::path(work) / ("m" + std::to_string(i) + ".so"));
  CRegisterApp app;
  app.m_strWorkPath = work;
  CRegisterDlg dialog(app);
  dialog.m_strWorkPath = work;
  app.m_pDlg = &dialog;
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.WaitUntil([&] { return RunEnded(r); }, 60000));
    CListCtrl& list = dialog.m_list;
    const int count = list.GetItemCount();
    ASSERT_GT(count, list.GetCountPerPage());
    RECT client{}, last{};
    list.GetClientRect(&client);
    ASSERT_TRUE(list.GetItemRect(count - 1, &last, LVIR_BOUNDS));
    EXPECT_GT(list.GetTopIndex(), 0);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(last.bottom, client.bottom) << "the last line cut at the list's foot";
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

}  // namespace
