#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/SHFolderBrowser.h"

using Win32Ext::CSHFolderBrowser;
using Win32Ext::SHFolderDialog;

namespace {

// A responder in place of the dialog: it keeps what it was shown, runs the callback as the
// dialog does once it is up, takes the messages the callback sends, and answers with `answer`
// (empty: the user cancels).
struct Responder {
  std::string answer;
  std::vector<BROWSEINFOA> shown;
  std::vector<std::string> titles;
  struct Sent {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    std::u16string folder;
  };
  std::vector<Sent> sent;
  std::string displayName = "Chosen";
};
Responder* g_responder = nullptr;
HWND const kDialog = reinterpret_cast<HWND>(0x5150);

bool Browse(const BROWSEINFOA& info, std::string& path) {
  g_responder->shown.push_back(info);
  g_responder->titles.push_back(info.lpszTitle ? info.lpszTitle : "");
  if (info.lpfn) {
    EXPECT_EQ(info.lpfn(kDialog, BFFM_INITIALIZED, 0, info.lParam), 0);
  }
  if (g_responder->answer.empty()) return false;
  g_responder->displayName.copy(info.pszDisplayName, MAX_PATH - 1);
  path = g_responder->answer;
  return true;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_responder->sent.push_back({hwnd, message, wParam, reinterpret_cast<const char16_t*>(lParam)});
  return 0;
}

class FolderBrowser : public ::testing::Test {
 protected:
  Responder responder;
  SHFolderDialog previous;
  void SetUp() override {
    g_responder = &responder;
    previous = Win32Ext::SetSHFolderDialog({&Browse, &Send});
  }
  void TearDown() override {
    Win32Ext::SetSHFolderDialog(previous);
    g_responder = nullptr;
  }
};

}  // namespace

TEST_F(FolderBrowser, PlainBrowseShowsTheRecordAndReturnsTheFolder) {
  HWND owner = reinterpret_cast<HWND>(0x1234);
  CSHFolderBrowser browser("Choose the work folder", owner);
  responder.answer = "/home/user/work";
  const char* chosen = browser.BrowseForFolder();
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "/home/user/work");
  ASSERT_EQ(responder.shown.size(), 1u);
  const BROWSEINFOA& info = responder.shown[0];
  EXPECT_EQ(info.hwndOwner, owner);
  EXPECT_EQ(info.pidlRoot, nullptr);
  EXPECT_EQ(responder.titles[0], "Choose the work folder");
  EXPECT_EQ(info.ulFlags, 0u);
  EXPECT_EQ(info.lpfn, nullptr);
  EXPECT_EQ(info.lParam, 0);
  EXPECT_EQ(info.iImage, 0);
  EXPECT_STREQ(browser.GetBrowseInfo().pszDisplayName, "Chosen");  // the object's own buffer
  EXPECT_TRUE(responder.sent.empty());

  // Cancelled, or an item without a file-system path: null.
  responder.answer.clear();
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  // A path longer than the classic 260 characters comes back whole.
  responder.answer = "/" + std::string(400, 'd') + "/leaf";
  chosen = browser.BrowseForFolder();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), responder.answer);
}

TEST_F(FolderBrowser, BrowseAtAFolderOpensItExpanded) {
  CSHFolderBrowser browser("Output folder");
  responder.answer = "/srv/out";
  {
    std::string initial = "/srv/Größe";  // the caller's text may go away after the call
    ASSERT_NE(browser.BrowseForFolderExt(initial.c_str()), nullptr);
  }
  const BROWSEINFOA& info = responder.shown.at(0);
  EXPECT_EQ(info.ulFlags, BIF_NEWDIALOGSTYLE | BIF_EDITBOX);
  EXPECT_EQ(info.ulFlags, 0x50u);
  EXPECT_EQ(info.lpfn, &CSHFolderBrowser::BrowseCallbackProc);
  ASSERT_EQ(responder.sent.size(), 1u);
  EXPECT_EQ(responder.sent[0].hwnd, kDialog);
  EXPECT_EQ(responder.sent[0].message, 0x46Au);
  EXPECT_EQ(responder.sent[0].wParam, 1u);
  EXPECT_EQ(responder.sent[0].folder, u"/srv/Größe");

  // The settings stay for later browses, also the plain one.
  responder.answer.clear();
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  ASSERT_EQ(responder.shown.size(), 2u);
  EXPECT_EQ(responder.shown[1].ulFlags, 0x50u);
  ASSERT_EQ(responder.sent.size(), 2u);
  EXPECT_EQ(responder.sent[1].folder, u"/srv/Größe");
  // A null folder changes nothing.
  EXPECT_EQ(browser.BrowseForFolderExt(nullptr), nullptr);
  EXPECT_EQ(responder.sent.size(), 3u);
  EXPECT_EQ(responder.sent[2].folder, u"/srv/Größe");
}

TEST_F(FolderBrowser, CallbackSendsOnlyOnInitialisationWithAFolder) {
  EXPECT_EQ(CSHFolderBrowser::BrowseCallbackProc(kDialog, 2, 0, reinterpret_cast<LPARAM>("/x")), 0);
  EXPECT_EQ(CSHFolderBrowser::BrowseCallbackProc(kDialog, BFFM_INITIALIZED, 0, 0), 0);
  EXPECT_TRUE(responder.sent.empty());
}

TEST(FolderBrowserWithoutDisplay, AnswersAsCancelled) {
  const SHFolderDialog previous = Win32Ext::SetSHFolderDialog({});
  CSHFolderBrowser browser("Anything");
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  EXPECT_EQ(browser.BrowseForFolderExt("/tmp"), nullptr);
  Win32Ext::SetSHFolderDialog(previous);
}
