#include <gtest/gtest.h>

#include <string>

#include "framework/base/system/SHFolderBrowser.h"
#include "platform/win/TestAnswers.h"
#include "platform/win/Window.h"

using platform::FileAnswer;
using platform::FileRequest;
using platform::ScopedFileAnswer;
using Win32Ext::CSHFolderBrowser;

namespace {

// Answers the folder chooser with `answer` (empty: the user cancels) and keeps what it was asked.
class FolderBrowser : public ::testing::Test {
 protected:
  std::string answer;
  ScopedFileAnswer responder{[this](const FileRequest&) {
    FileAnswer a;
    if (!answer.empty()) a.paths = {answer};
    return a;
  }};
};

}  // namespace

TEST_F(FolderBrowser, PlainBrowseShowsTheRecordAndReturnsTheFolder) {
  HWND owner = reinterpret_cast<HWND>(0x1234);
  CSHFolderBrowser browser("Choose the work folder", owner);
  answer = "/home/user/work";
  const char* chosen = browser.BrowseForFolder();
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "/home/user/work");
  ASSERT_EQ(responder.Requests().size(), 1u);
  const FileRequest seen = responder.Requests()[0];
  EXPECT_EQ(seen.kind, FileRequest::kFolder);
  EXPECT_EQ(seen.owner, owner);
  EXPECT_EQ(seen.title, "Choose the work folder");
  EXPECT_EQ(seen.flags, 0u);
  EXPECT_EQ(seen.initialFolder, "");
  const BROWSEINFOA& info = browser.GetBrowseInfo();
  EXPECT_EQ(info.pidlRoot, nullptr);
  EXPECT_EQ(info.lpfn, nullptr);
  EXPECT_EQ(info.lParam, 0);
  EXPECT_STREQ(info.pszDisplayName, "work");  // the object's own buffer

  // Cancelled: null.
  answer.clear();
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  // A path longer than the classic 260 characters comes back whole.
  answer = "/" + std::string(400, 'd') + "/leaf";
  chosen = browser.BrowseForFolder();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), answer);
}

TEST_F(FolderBrowser, BrowseAtAFolderOpensItExpanded) {
  CSHFolderBrowser browser("Output folder");
  answer = "/srv/out";
  {
    std::string initial = "/srv/Größe";  // the caller's text may go away after the call
    ASSERT_NE(browser.BrowseForFolderExt(initial.c_str()), nullptr);
  }
  const BROWSEINFOA& info = browser.GetBrowseInfo();
  EXPECT_EQ(info.ulFlags, BIF_NEWDIALOGSTYLE | BIF_EDITBOX);
  EXPECT_EQ(info.ulFlags, 0x50u);
  EXPECT_EQ(info.lpfn, &CSHFolderBrowser::BrowseCallbackProc);
  // The callback sent BFFM_SETEXPANDED (0x46A) with the folder to the dialog.
  EXPECT_EQ(BFFM_SETEXPANDED, 0x46Au);
  EXPECT_EQ(responder.Requests().at(0).initialFolder, "/srv/Größe");
  EXPECT_EQ(responder.Requests().at(0).flags, 0x50u);

  // The settings stay for later browses, also the plain one.
  answer.clear();
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  ASSERT_EQ(responder.Requests().size(), 2u);
  EXPECT_EQ(responder.Requests()[1].flags, 0x50u);
  EXPECT_EQ(responder.Requests()[1].initialFolder, "/srv/Größe");
  // A null folder changes nothing.
  EXPECT_EQ(browser.BrowseForFolderExt(nullptr), nullptr);
  EXPECT_EQ(responder.Requests().at(2).initialFolder, "/srv/Größe");
}

TEST_F(FolderBrowser, CallbackSendsOnlyOnInitialisationWithAFolder) {
  // A window that counts what it is sent stands in for the dialog.
  static int sent = 0;
  WNDCLASSA wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == BFFM_SETEXPANDED) ++sent;
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = "FolderBrowserTestDialog";
  RegisterClass(&wc);
  HWND dialog = CreateWindow("FolderBrowserTestDialog", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  EXPECT_EQ(CSHFolderBrowser::BrowseCallbackProc(dialog, 2, 0, reinterpret_cast<LPARAM>("/x")), 0);
  EXPECT_EQ(CSHFolderBrowser::BrowseCallbackProc(dialog, BFFM_INITIALIZED, 0, 0), 0);
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(CSHFolderBrowser::BrowseCallbackProc(dialog, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>("/x")), 0);
  EXPECT_EQ(sent, 1);
  DestroyWindow(dialog);
}

TEST(FolderBrowserWithoutDisplay, AnswersAsCancelled) {
  CSHFolderBrowser browser("Anything");
  EXPECT_EQ(browser.BrowseForFolder(), nullptr);
  EXPECT_EQ(browser.BrowseForFolderExt("/tmp"), nullptr);
}
