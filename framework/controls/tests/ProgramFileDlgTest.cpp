// The program file dialog: the remembered file, the dialog's folder, name, title, flags and
// parent, and its events reaching a derived class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/controls/ProgramFileDlg.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/registry/Registry.h"
#include "platform/win/TestAnswers.h"
#include "platform/win/Window.h"
#include "tests/support/TempDir.h"

namespace {

using platform::FileRequest;
using platform::FileStep;
using platform::ScopedFileAnswer;

// Runs CProgramFileDlg against a private registry and scripted answers in place of a real file
// dialog. The fixture redirects the registry and stores an installation folder. A test may put a
// remembered path there, sets up a ScopedFileAnswer before asking, and calls AskForFile. It then
// checks the returned path, the requests the answer object recorded and what the registry now
// remembers. A derived dialog class records the events, and the last test covers copies.
constexpr const char* kPfValue = "Program";

// A registry of its own in a fresh folder, with the installation folder set.
class ProgramFileDlgTest : public ::testing::Test {
 protected:
  // The variable has to be set before the first registry call, so that the installation path lands
  // in the temporary folder. The earlier value is kept for TearDown.
  void SetUp() override {
    if (const char* old = std::getenv("KRV_REGISTRY_DIR")) previous_ = old;
    setenv("KRV_REGISTRY_DIR", registry_.Path().c_str(), 1);
    install_ = files_.Path() + "/install";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size of a REG_SZ value counts the terminating null, hence the + 1.
    RegSetValueEx(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_.c_str()),
                  static_cast<DWORD>(install_.size() + 1));
    RegCloseKey(key);
  }
  // An empty previous_ stands for a variable that was not set, so it is removed again rather than
  // left as an empty string.
  void TearDown() override {
    if (previous_.empty())
      unsetenv("KRV_REGISTRY_DIR");
    else
      setenv("KRV_REGISTRY_DIR", previous_.c_str(), 1);
  }
  void Remember(const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, kPfValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                  static_cast<DWORD>(path.size() + 1));
    RegCloseKey(key);
  }
  // Gives an empty string when nothing is remembered, because the buffer starts zeroed. The size
  // passed leaves the last byte alone, so there is room for 259 characters and their null.
  std::string Remembered() const {
    char buffer[261] = {};
    DWORD size = sizeof buffer - 1;
    RegGetValue(HKEY_CURRENT_USER, kRecentlySelectedFilesKey, kPfValue, RRF_RT_REG_SZ, nullptr, buffer, &size);
    return buffer;
  }
  // install_ is a path below files_, and the fixture does not create that folder.
  TempDir registry_, files_;
  std::string previous_, install_;
};

TEST_F(ProgramFileDlgTest, RememberedExistingFileComesBackWithoutDialog) {
  const std::string program = files_.Write("Prog.hex", ":00000001FF\n");
  Remember(program);
  // An empty list cancels the dialog. If one were opened, AskForFile would fail and Requests would
  // hold an entry, so both checks below would notice.
  ScopedFileAnswer answer(std::vector<std::string>{});
  // The FALSE after kNoDefaultFileId allows the remembered file to be taken without asking; the
  // next test passes TRUE there.
  CProgramFileDlg dlg(nullptr, IDS_PF_FILTER, IDS_PF_EXT, IDS_PF_TITLE, kPfValue, nullptr, kNoDefaultFileId, FALSE,
                      nullptr, TRUE);
  std::string path;
  EXPECT_TRUE(dlg.AskForFile(path));
  EXPECT_EQ(path, program);
  EXPECT_EQ(dlg.LastFileExtension(), "hex");
  EXPECT_TRUE(answer.Requests().empty());
}

TEST_F(ProgramFileDlgTest, AlwaysAskProposesTheRememberedNameOnlyWhenItMayBeTaken) {
  struct Case {
    bool exists;
    BOOL mustExist;
    const char* proposed;
  };
  // The name is dropped in the second case alone, where the file is missing and must exist. The
  // folder is still proposed in all three, as the initialFolder check shows.
  const Case cases[] = {{true, TRUE, "Prog.hex"}, {false, TRUE, ""}, {false, FALSE, "Prog.hex"}};
  for (const Case& c : cases) {
    TempDir folder;
    const std::string program = c.exists ? folder.Write("Prog.hex") : folder.File("Prog.hex");
    Remember(program);
    ScopedFileAnswer answer(std::vector<std::string>{});  // cancelled
    CProgramFileDlg dlg(nullptr, IDS_PF_FILTER, IDS_PF_EXT, IDS_PF_TITLE, kPfValue, nullptr, kNoDefaultFileId, TRUE,
                        "(target)", c.mustExist);
    // A marker value: a cancelled dialog must leave the caller's string as it was.
    std::string path = "untouched";
    EXPECT_FALSE(dlg.AskForFile(path));
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(Remembered(), program);  // cancelling keeps the remembered file
    const auto requests = answer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const FileRequest& r = requests[0];
    EXPECT_EQ(r.fileName, c.proposed) << c.exists << c.mustExist;
    // The folder cut from a remembered path keeps its final slash, whereas the installation folder
    // is passed on just as the registry holds it.
    EXPECT_EQ(r.initialFolder, folder.Path() + "/");
    EXPECT_EQ(r.title, "Load program (target)");
    EXPECT_EQ(r.defaultExtension, "hex");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].second, "*.hex");
    EXPECT_TRUE(r.flags & OFN_EXPLORER);
    EXPECT_TRUE(r.flags & OFN_HIDEREADONLY);
    EXPECT_TRUE(r.flags & OFN_OVERWRITEPROMPT);
    // The masked flag is a bit value and mustExist a BOOL, so both are turned into bool before
    // they are compared.
    EXPECT_EQ((r.flags & OFN_FILEMUSTEXIST) != 0, c.mustExist != FALSE);
  }
}

TEST_F(ProgramFileDlgTest, WithoutRememberedFolderStartsInTheInstallationFolderAndRemembersTheChoice) {
  const std::string chosen = files_.Write("new.hex");
  // No Remember call comes before this, so the dialog has to open even though always-ask is FALSE.
  ScopedFileAnswer answer(std::vector<std::string>{chosen});
  CProgramFileDlg dlg(nullptr, IDS_PF_FILTER, IDS_PF_EXT, IDS_PF_TITLE, kPfValue, nullptr, kNoDefaultFileId, FALSE,
                      nullptr, TRUE);
  std::string path;
  ASSERT_TRUE(dlg.AskForFile(path));
  EXPECT_EQ(path, chosen);
  ASSERT_EQ(answer.Requests().size(), 1u);
  EXPECT_EQ(answer.Requests()[0].initialFolder, install_);
  // With a null target text the title is the bare resource string; the test above passes
  // "(target)" and gets it appended after a space.
  EXPECT_EQ(answer.Requests()[0].title, "Load program");
  EXPECT_EQ(Remembered(), chosen);
}

TEST_F(ProgramFileDlgTest, ParentIsGivenElseActiveElseForeground) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "KrvProgramFileOwner";
  RegisterClass(&wc);
  HWND active = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND given = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(active);
  EXPECT_EQ(GetForegroundWindow(), active);
  // Every call has its own ScopedFileAnswer, so request 0 belongs to that call. If no dialog was
  // opened, at() throws instead of reading past the end.
  const auto ownerOf = [](HWND parent) {
    ScopedFileAnswer answer(std::vector<std::string>{});
    CProgramFileDlg dlg;
    dlg.OpenFileDlg("Any (*.*)|*.*||", "", "Title", parent, nullptr, 0);
    std::string path;
    dlg.AskForFile(path);
    return answer.Requests().at(0).owner;
  };
  EXPECT_EQ(ownerOf(given), given);
  EXPECT_EQ(ownerOf(nullptr), active);
  // Leaves neither an active nor a foreground window, so a dialog without a given parent ends up
  // with no owner.
  platform::DeactivateApplication();
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(ownerOf(nullptr), nullptr);
  SetActiveWindow(active);  // the application is active again for the tests after this one
  DestroyWindow(active);
  DestroyWindow(given);
}

// Keeps the dialog's events; refuses the first confirmed name.
class EventfulFileDlg : public CProgramFileDlg {
 public:
  std::vector<std::string> events;
  int OnFileNameOK() override {
    events.push_back("ok " + m_pFileDlg->m_fileNameBox);
    // Non-zero refuses the name and keeps the dialog open. In the scripted run "ok first.hex" is
    // the fifth event, 5 < 6, so it is refused; "ok second.hex" is the sixth and is accepted.
    // Adding or removing a scripted step shifts this count.
    return events.size() < 6 ? 1 : 0;
  }
  void OnInitDone() override { events.push_back("init"); }
  void OnFileNameChange() override { events.push_back("name " + m_pFileDlg->m_fileNameBox); }
  void OnFolderChange() override { events.push_back("folder"); }
  void OnTypeChange() override { events.push_back("type " + std::to_string(m_pFileDlg->m_filterIndex)); }
};

TEST_F(ProgramFileDlgTest, EventsReachADerivedClassInOrderAndANonZeroOkKeepsTheDialog) {
  const std::string first = files_.Write("first.hex");
  const std::string second = files_.Write("second.hex");
  // The steps are played first and raise the events. Since the kOk step with the first file is
  // refused, the dialog goes on to the final answer, the second file.
  ScopedFileAnswer answer({{FileStep::kFolder, files_.Path(), 0},
                           {FileStep::kType, "", 2},
                           {FileStep::kSelection, "first.hex", 0},
                           {FileStep::kOk, first, 0}},
                          {second});
  EventfulFileDlg dlg;
  // Filter indexes count from 1, so the kType step with 2 picks "All (*.*)".
  ASSERT_TRUE(dlg.OpenFileDlg("Hex (*.hex)|*.hex|All (*.*)|*.*||", "hex", "Pick", nullptr, nullptr, 0));
  std::string path;
  ASSERT_TRUE(dlg.AskForFile(path));
  EXPECT_EQ(path, second);
  EXPECT_EQ(dlg.events,
            (std::vector<std::string>{"init", "folder", "type 2", "name first.hex", "ok first.hex", "ok second.hex"}));
}

TEST_F(ProgramFileDlgTest, CopyHasNoFileDialogUntilItsOwnOpen) {
  ScopedFileAnswer answer(std::vector<std::string>{});
  CProgramFileDlg original;
  ASSERT_TRUE(original.OpenFileDlg("Any (*.*)|*.*||", "", "Title", nullptr, nullptr, 0));
  CProgramFileDlg copy(original);
  std::string path;
  // The copy fails without a request, which tells this failure apart from a cancelled dialog.
  EXPECT_FALSE(copy.AskForFile(path));
  EXPECT_TRUE(answer.Requests().empty());
  EXPECT_TRUE(copy.OpenFileDlg("Any (*.*)|*.*||", "", "Title", nullptr, nullptr, 0));
  // This FALSE comes from the cancelled answer: the copy now has a dialog of its own, and the
  // request count rises to 1.
  EXPECT_FALSE(copy.AskForFile(path));
  EXPECT_EQ(answer.Requests().size(), 1u);
  CProgramFileDlg assigned;
  assigned = original;
  // Assignment behaves like copying: no dialog comes along, so the count stays at 1.
  EXPECT_FALSE(assigned.AskForFile(path));
  EXPECT_EQ(answer.Requests().size(), 1u);
}

}  // namespace
