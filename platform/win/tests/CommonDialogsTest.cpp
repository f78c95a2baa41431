/*
 * Checks where message boxes, file and folder choosers and the colour dialog get their answer when
 * no person is there to give it. A scoped test answer comes first, then the installed presenter if
 * there is a display, and otherwise the dialog counts as cancelled or takes its most cautious
 * button. The fake presenters and hooks report through globals (counters, a log of what was heard,
 * the name box text), which tests reset before the calls they judge. Tests that install a
 * presenter keep the previous one and put it back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/LittleEndian.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"
#include "platform/win/Window.h"
#include "tests/support/DisplayEnvironment.h"

using platform::FileAnswer;
using platform::FileRequest;
using platform::MessageBoxRequest;
using platform::ScopedFileAnswer;
using platform::ScopedMessageBoxAnswer;

namespace {

int g_presented = 0;
// Stands in for a real message box. 0 is no button id and tells MessageBox that the box could not
// be shown; any other text gets IDRETRY, an answer the fallback does not give in these tests, so
// its source is plain.
int PresentBox(const MessageBoxRequest& r) {
  ++g_presented;
  return r.text == "unshowable" ? 0 : IDRETRY;
}
bool PresentFiles(const FileRequest&, FileAnswer& a) {
  ++g_presented;
  a.paths = {"/shown/by/presenter.txt"};
  return true;
}

}  // namespace

TEST(MessageBoxes, WithoutADisplayPrintAndAnswerTheCautiousButton) {
  DisplayEnvironment none(nullptr);
  // Cancel wins wherever the box has it; without it, No beats Yes and Abort beats Retry and
  // Ignore. A lone OK is the one case answered with IDOK.
  const struct {
    UINT type;
    int answer;
  } cases[] = {{MB_OK, IDOK},          {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL}, {MB_YESNO, IDNO},
               {MB_YESNOCANCEL, IDCANCEL}, {MB_RETRYCANCEL, IDCANCEL}, {MB_ABORTRETRYIGNORE, IDABORT},
               {MB_CANCELTRYCONTINUE, IDCANCEL}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Erase the flash?", "Korvan", c.type), c.answer) << c.type;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Korvan: Erase the flash?\n");
  }
  // A presenter is not asked without a display.
  g_presented = 0;
  const auto previous = platform::SetDialogPresenter({&PresentBox, &PresentFiles});
  testing::internal::CaptureStderr();
  // With PresentBox installed, a wrong order of checks would show as IDRETRY and a count of 1. The
  // null caption is printed as "Error".
  EXPECT_EQ(MessageBox(nullptr, "t", nullptr, MB_YESNO), IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: t\n");
  EXPECT_EQ(g_presented, 0);
  platform::SetDialogPresenter(previous);
}

TEST(MessageBoxes, AnswersComeFromTheTestAnswerThenThePresenter) {
  DisplayEnvironment display(":97");
  const auto previous = platform::SetDialogPresenter({&PresentBox, &PresentFiles});
  g_presented = 0;
  EXPECT_EQ(MessageBox(nullptr, "x", "c", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(g_presented, 1);
  testing::internal::CaptureStderr();
  // The 0 from PresentBox sends MessageBox back to the path without a display: the text goes to
  // stderr and the answer is the cautious IDCANCEL.
  EXPECT_EQ(MessageBox(nullptr, "unshowable", "c", MB_RETRYCANCEL), IDCANCEL);  // presenter could not
  EXPECT_NE(testing::internal::GetCapturedStderr().find("unshowable"), std::string::npos);
  {
    ScopedMessageBoxAnswer outer(IDNO);
    // The type carries icon bits too, so the button set has to be masked out before comparing:
    // MB_YESNO | MB_ICONQUESTION still gives IDYES. The innermost answer is the one asked, so
    // outer records nothing.
    ScopedMessageBoxAnswer inner([](const MessageBoxRequest& r) { return (r.type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; });
    HWND owner = reinterpret_cast<HWND>(0x10);
    EXPECT_EQ(MessageBox(owner, "Erase?", "Korvan", MB_YESNO | MB_ICONQUESTION), IDYES);
    ASSERT_EQ(inner.Requests().size(), 1u);
    EXPECT_EQ(inner.Requests()[0].owner, owner);
    EXPECT_EQ(inner.Requests()[0].text, "Erase?");
    EXPECT_EQ(inner.Requests()[0].caption, "Korvan");
    EXPECT_EQ(inner.Requests()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(outer.Requests().empty());
  }
  // Two calls reached the presenter, "x" and "unshowable"; the refused one counts as well. The box
  // answered by inner did not add a third.
  EXPECT_EQ(g_presented, 2);
  platform::SetDialogPresenter(previous);
}

TEST(FileDialogs, WithoutADisplayAnswerCancelled) {
  DisplayEnvironment none(nullptr);
  char file[MAX_PATH] = "start.hex";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  // FALSE with an error of 0 means cancelled, while a nonzero code means the call failed. Callers
  // need both to tell the two apart, and a cancelled dialog leaves the file buffer as it was.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_STREQ(file, "start.hex");
  BROWSEINFOA bi{};
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);
  // The size check comes before the missing display is considered, so a bad record is reported as
  // an error and not as a cancel.
  ofn.lStructSize = 0;
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST(FileDialogs, AnAnswerFillsTheRecord) {
  DisplayEnvironment none(nullptr);
  // The answer is used although there is no display. Returning a FileAnswer with no paths stands
  // for cancelling, which the last part of the test triggers through the title.
  ScopedFileAnswer answer([](const FileRequest& r) {
    FileAnswer a;
    if (r.title == "cancel") return a;
    a.paths = {r.kind == FileRequest::kSave ? "/work/out/image" : "/work/in/image.h86"};
    a.filterIndex = 2;
    return a;
  });
  char file[MAX_PATH] = "first.hex";
  char title[6];
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  // Pairs of label and patterns, each ended by a null; an empty string ends the list. The
  // literal's own terminator supplies that last null.
  ofn.lpstrFilter = "Hex files\0*.hex;*.h86\0All files\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrInitialDir = "/work/in";
  ofn.lpstrTitle = "Load";
  ofn.Flags = OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, "/work/in/image.h86");
  // Offsets count from the start of the path: "/work/in/" is 9 characters, so the name starts at
  // 9, and "image." adds 6, so the extension starts at 15.
  EXPECT_EQ(ofn.nFileOffset, 9);
  EXPECT_EQ(ofn.nFileExtension, 15);
  EXPECT_STREQ(title, "image");  // the name cut to its buffer
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  const FileRequest seen = answer.Requests().at(0);
  EXPECT_EQ(seen.kind, FileRequest::kOpen);
  EXPECT_EQ(seen.title, "Load");
  EXPECT_EQ(seen.fileName, "first.hex");
  EXPECT_EQ(seen.initialFolder, "/work/in");
  // The record's nFilterIndex was 0, and the request shows the first filter, counted from 1.
  EXPECT_EQ(seen.filterIndex, 1);
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0], std::make_pair(std::string("Hex files"), std::string("*.hex;*.h86")));
  EXPECT_EQ(seen.filters[1].second, "*.*");

  // Saving adds the default extension to a name without one.
  ofn.lpstrDefExt = "hex";
  ofn.lpstrFileTitle = nullptr;
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_STREQ(file, "/work/out/image.hex");
  // "/work/out/" is 10 characters and "image." 6 more, so the added extension starts at 16.
  EXPECT_EQ(ofn.nFileExtension, 16);
  EXPECT_FALSE(ofn.Flags & OFN_EXTENSIONDIFFERENT);

  // An answer that does not fit: the size needed, never an overrun.
  char tiny[8] = {};
  ofn.lpstrFile = tiny;
  ofn.nMaxFile = sizeof tiny;
  EXPECT_FALSE(GetSaveFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  // "/work/out/image.hex" has 19 characters, 20 with its null. That size is left as a
  // little-endian WORD in the first two bytes of the 8-byte buffer.
  EXPECT_EQ(platform::GetLE<WORD>(reinterpret_cast<const BYTE*>(tiny)), 20);

  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrTitle = "cancel";
  EXPECT_FALSE(GetOpenFileName(&ofn));
  // The cancel also clears the FNERR_BUFFERTOOSMALL left by the call before it.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST(FileDialogs, SeveralFilesComeAsFolderAndNames) {
  ScopedFileAnswer answer(std::vector<std::string>{"/data/a.hex", "/data/b.s19"});
  char file[64] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  // The length is given because the text has nulls inside: 5 + 1 + 5 + 1 + 5 characters, then one
  // null ending the last name, one ending the list, and the literal's own, which matches the
  // zero-filled rest of the buffer.
  EXPECT_EQ(std::string(file, 20), std::string("/data\0a.hex\0b.s19\0\0", 20));
  EXPECT_EQ(ofn.nFileOffset, 6);
  // Without multiple selection only the first file.
  ofn.Flags = 0;
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, "/data/a.hex");
}

namespace {

// The chooser passes bi.lParam back as data. The folder can be set once the dialog reports
// BFFM_INITIALIZED; TRUE in wParam says that lParam is a path string and not an item list.
int ExpandAtData(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED)
    SendMessage(dialog, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(reinterpret_cast<const char16_t*>(data)));
  return 0;
}

}  // namespace

TEST(FileDialogs, TheFolderChooserRunsItsCallbackAndGivesThePath) {
  // 1 + 300 + 5 = 306 characters, more than a MAX_PATH buffer holds. The display name still fits,
  // since it is just the last part, "leaf".
  const std::string longPath = "/" + std::string(300, 'd') + "/leaf";
  ScopedFileAnswer answer(std::vector<std::string>{longPath});
  char display[MAX_PATH];
  BROWSEINFOA bi{};
  bi.lpszTitle = "Output folder";
  bi.pszDisplayName = display;
  bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  bi.lpfn = &ExpandAtData;
  bi.lParam = reinterpret_cast<LPARAM>(u"/srv/Größe");
  PIDLIST_ABSOLUTE item = SHBrowseForFolder(&bi);
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(display, "leaf");
  char path[MAX_PATH];
  EXPECT_FALSE(SHGetPathFromIDList(item, path));  // longer than MAX_PATH
  std::string whole(400, '\0');
  ASSERT_TRUE(SHGetPathFromIDListEx(item, whole.data(), static_cast<DWORD>(whole.size()), 0));
  EXPECT_EQ(std::string(whole.c_str()), longPath);
  ILFree(item);
  const FileRequest seen = answer.Requests().at(0);
  EXPECT_EQ(seen.kind, FileRequest::kFolder);
  EXPECT_EQ(seen.title, "Output folder");
  EXPECT_EQ(seen.flags, 0x50u);
  // The UTF-16 folder sent by the callback shows up here as a narrow string, so the callback ran
  // before the request was recorded.
  EXPECT_EQ(seen.initialFolder, "/srv/Größe");
}

namespace {

// An explorer hook that keeps what it hears and refuses confirmations of "busy" names.
std::vector<std::string> g_hookHeard;
UINT_PTR KeepingHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  // Handled before the cast below, because lParam points to an OFNOTIFYA only for WM_NOTIFY.
  if (message == WM_INITDIALOG) {
    g_hookHeard.push_back("init");
    return 0;
  }
  if (message != WM_NOTIFY) return 0;
  const auto* notice = reinterpret_cast<const OFNOTIFYA*>(lParam);
  switch (notice->hdr.code) {
    case CDN_INITDONE: g_hookHeard.push_back("done"); break;
    case CDN_FOLDERCHANGE: g_hookHeard.push_back("folder"); break;
    case CDN_TYPECHANGE: g_hookHeard.push_back("type " + std::to_string(notice->lpOFN->nFilterIndex)); break;
    case CDN_SELCHANGE: g_hookHeard.push_back(std::string("select ") + notice->pszFile); break;
    case CDN_FILEOK: {
      const std::string path = notice->lpOFN->lpstrFile;
      g_hookHeard.push_back("ok " + path);
      // The verdict travels in the dialog's result slot: 1 keeps the dialog open, 0 lets it close.
      // Returning 1 says the notice was handled and the slot is to be read.
      SetWindowLongPtr(dialog, DWLP_MSGRESULT, path.find("busy") != std::string::npos ? 1 : 0);
      return 1;
    }
    default: break;
  }
  return 0;
}

int g_filesShown = 0;
bool PresentBusyThenFree(const FileRequest&, FileAnswer& a) {
  a.paths = {++g_filesShown == 1 ? "/data/busy.hex" : "/data/free.hex"};
  return true;
}

// The record keeps the pointer to the caller's buffer, so that buffer must outlive it.
// OFN_ENABLEHOOK goes with lpfnHook, which a test may replace afterwards.
OPENFILENAMEA HookedRecord(char* file, DWORD size) {
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = size;
  ofn.lpstrFilter = "Hex\0*.hex\0All\0*.*\0\0";
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpfnHook = &KeepingHook;
  return ofn;
}

}  // namespace

TEST(FileDialogs, AnExplorerHookHearsTheStepsAndMayKeepTheDialog) {
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = HookedRecord(file, sizeof file);
  g_hookHeard.clear();
  {
    // The steps are played to the hook in order, and the path list is the final confirmation. The
    // hook refuses "busy.hex", so the dialog goes on to "/data/free.hex"; the type step leaves 2
    // in nFilterIndex.
    ScopedFileAnswer answer({{platform::FileStep::kFolder, "/data", 0},
                             {platform::FileStep::kType, "", 2},
                             {platform::FileStep::kSelection, "busy.hex", 0},
                             {platform::FileStep::kOk, "/data/busy.hex", 0}},
                            {"/data/free.hex"});
    ASSERT_TRUE(GetOpenFileName(&ofn));
  }
  EXPECT_STREQ(file, "/data/free.hex");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  EXPECT_EQ(g_hookHeard, (std::vector<std::string>{"init", "done", "folder", "type 2", "select busy.hex",
                                                    "ok /data/busy.hex", "ok /data/free.hex"}));
  // A test answer whose last confirmation is kept open ends cancelled.
  g_hookHeard.clear();
  ScopedFileAnswer busy(std::vector<std::string>{"/data/busy.hex"});
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(g_hookHeard.back(), "ok /data/busy.hex");
}

namespace {

// A hook that, as a type is picked, sets the default extension and renames the file name box.
std::string g_boxOnType;
UINT_PTR RenamingHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY || reinterpret_cast<const OFNOTIFYA*>(lParam)->hdr.code != CDN_TYPECHANGE) return 0;
  char box[64] = "";
  // The box is read before it is renamed below, so g_boxOnType shows what the earlier selection
  // step put there.
  GetWindowText(GetDlgItem(dialog, edt1), box, sizeof box);
  g_boxOnType = box;
  SendMessage(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>("bin"));
  SendMessage(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>("image"));
  return 0;
}

}  // namespace

// The dialog's window takes the hook's default extension and file name box; a confirmation
// without a path takes the box's name in the initial folder.
TEST(FileDialogs, AHookSetsTheDefaultExtensionAndTheNameBox) {
  char file[MAX_PATH] = "/old/first.hex";
  OPENFILENAMEA ofn = HookedRecord(file, sizeof file);
  ofn.lpfnHook = &RenamingHook;
  ofn.lpstrDefExt = "hex";
  ofn.lpstrInitialDir = "/data";
  // The order matters: the selection fills the box with "picked.hex", the type step makes the hook
  // change it to "image" and the extension to "bin", and the empty confirmation then joins
  // "/data", "image" and ".bin".
  ScopedFileAnswer answer({{platform::FileStep::kSelection, "picked.hex", 0},
                           {platform::FileStep::kType, "", 2},
                           {platform::FileStep::kOk, "", 0}},
                          {});
  g_boxOnType.clear();
  ASSERT_TRUE(GetSaveFileName(&ofn));
  EXPECT_EQ(g_boxOnType, "picked.hex");
  EXPECT_STREQ(file, "/data/image.bin");
  EXPECT_FALSE(ofn.Flags & OFN_EXTENSIONDIFFERENT);
}

TEST(FileDialogs, APresenterShowsTheDialogAgainWhileTheHookKeepsIt) {
  DisplayEnvironment display(":97");
  const auto previous = platform::SetDialogPresenter({&PresentBox, &PresentBusyThenFree});
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn = HookedRecord(file, sizeof file);
  g_filesShown = 0;
  g_hookHeard.clear();
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_EQ(g_filesShown, 2);
  EXPECT_STREQ(file, "/data/free.hex");
  // "init" and "done" appear once although the presenter ran twice: the hook's dialog lasts
  // through both showings, and just the confirmation is repeated.
  EXPECT_EQ(g_hookHeard, (std::vector<std::string>{"init", "done", "ok /data/busy.hex", "ok /data/free.hex"}));
  platform::SetDialogPresenter(previous);
}

namespace {

// The return value says the dialog was shown, while ok says whether a colour was accepted. A black
// starting colour would act as a cancel.
bool PresentColour(const platform::ColourRequest& r, bool& ok, COLORREF& colour) {
  ok = r.initial != RGB(0, 0, 0);
  colour = RGB(1, 2, 3);
  return true;
}

}  // namespace

TEST(ColourDialog, TestAnswerThenPresenterElseCancelled) {
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(9, 9, 9);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  {
    DisplayEnvironment none(nullptr);
    EXPECT_FALSE(ChooseColor(&cc));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(cc.rgbResult, RGB(9, 9, 9));
  }
  DisplayEnvironment display(":97");
  const auto previous = platform::SetDialogPresenter({&PresentBox, &PresentFiles, &PresentColour});
  EXPECT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
  {
    platform::ScopedColourAnswer answer(true, RGB(200, 0, 0));
    EXPECT_TRUE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
    ASSERT_EQ(answer.Requests().size(), 1u);
    // rgbResult is both input and output: the presenter's RGB(1, 2, 3) from the call before is now
    // the starting colour. A cancel, as below, leaves it alone.
    EXPECT_EQ(answer.Requests()[0].initial, RGB(1, 2, 3));
    EXPECT_EQ(answer.Requests()[0].flags, CC_RGBINIT | CC_FULLOPEN);
  }
  {
    platform::ScopedColourAnswer cancelled(false);
    EXPECT_FALSE(ChooseColor(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 0));
  }
  cc.lStructSize = 4;
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  platform::SetDialogPresenter(previous);
}
