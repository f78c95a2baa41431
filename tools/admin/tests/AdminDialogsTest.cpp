// The administration tool's dialogs, driven as the user would: the user data folder and its set-up,
// the file associations and the installed products.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/core/Text.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/admin/FileAssocDlg.h"
#include "tools/admin/InstInfoDlg.h"
#include "tools/admin/UserDataDlg.h"
#include "tools/admin/ZEBAdministratorApp.h"
#include "tools/admin/res/resource.h"

namespace fs = std::filesystem;
using platform::MessageBoxRequest;
using platform::ScopedMessageBoxAnswer;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

// The same subkey is used under both roots: its UserData value is the user's own entry under
// HKEY_CURRENT_USER and the machine-wide entry under HKEY_LOCAL_MACHINE.
constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

// A fresh registry with the utilities registered, a fresh home and data folders, and the
// installation's keys as an installation leaves them.
class AdminDialogTest : public RegistryFixture {
 protected:
  // The user's key starts without values and the machine's key holds just the installation path.
  // That path is where the /opt/korvan commands expected by the file association tests come from.
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
    MakeKey(HKEY_CURRENT_USER, kSuiteKey);
    SetString(HKEY_LOCAL_MACHINE, kSuiteKey, "Path", "/opt/korvan");
  }

  // The two default folders hang below XDG_DOCUMENTS_DIR and XDG_DATA_HOME as redirected by the
  // members below, so these texts must change together with those variables.
  std::string DefUser() const { return home_ / "Documents/Quendra/KRV 4.5"; }
  std::string DefCommon() const { return home_ / "data/Quendra/KRV 4.5"; }
  static std::string UserEntry() { return GetString(HKEY_CURRENT_USER, kSuiteKey, "UserData"); }
  static std::string CommonEntry() { return GetString(HKEY_LOCAL_MACHINE, kSuiteKey, "UserData"); }
  // "<missing>" is also what GetString is expected to give for an absent value, so a table can use
  // one word for before and after. Here it writes nothing and does not delete, so an old value
  // must be removed by the caller.
  static void SetEntry(HKEY root, const std::string& value) {
    if (value != "<missing>") SetString(root, kSuiteKey, "UserData", value);
  }

  // Declared before the environment members because their initialisers use its path; being
  // destroyed after them, the folder also outlives the variables that point into it.
  TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.Path()};
  ScopedEnv documentsEnv_{"XDG_DOCUMENTS_DIR", home_ / "Documents"};
  ScopedEnv dataEnv_{"XDG_DATA_HOME", home_ / "data"};
  ScopedEnv configEnv_{"XDG_CONFIG_HOME", home_ / "config"};
};

// The text of a list view's cell.
std::string CellText(HWND list, int item, int subItem) {
  char text[256] = {};
  // LVM_GETITEMTEXT takes the row from wParam and the column, buffer and buffer size from this
  // structure. A cell of more than 255 characters would come back cut.
  LVITEM cell{};
  cell.iSubItem = subItem;
  cell.pszText = text;
  cell.cchTextMax = sizeof text;
  SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
  return text;
}

// Gives the zero-based entry, or CB_ERR (-1) when nothing is selected.
int Selection(Responder& r, int id) { return static_cast<int>(SendMessage(r.Item(id).Hwnd(), CB_GETCURSEL, 0, 0)); }

// ---- User data ----

TEST(AdminUserDataChoice, InitialChoiceFollowsTheEntriesAndTheFolders) {
  // The choice numbers follow the buttons: 0 default user folder, 1 this user's folder, 2 default
  // all-users folder, 3 folder for all users, and -1 for no button. The rows fix the precedence: a
  // user entry counts before an all-users entry, and an entry before the folders that exist. So
  // the all-users default entry gives 2 although the default user folder exists. Entries are
  // matched with the defaults regardless of case.
  struct Case {
    const char* name;
    const char* userEntry;
    const char* commonEntry;
    int defUserExists, defCommonExists, appDataExists;
    bool force;
    int choice;
  } cases[] = {
      {"user entry is the default, other case", "/home/u/documents/quendra/krv 4.5", "/srv/all", 0, 0, 0, false, 0},
      {"user entry elsewhere", "/work/mine", "", 1, 1, 1, false, 1},
      {"no entries, default user folder exists", "", "", 1, 1, 1, false, 0},
      {"no entries, only the default all-users folder", "", "", 0, 1, 1, false, 2},
      {"no entries, only the application data folder", "", "", 0, 0, 1, false, -1},
      {"no entries, no folders", "", "", 0, 0, 0, false, 0},
      {"all-users entry is its default, other case", "", "/HOME/U/DATA/Quendra/KRV 4.5", 1, 0, 0, false, 2},
      {"all-users entry elsewhere", "", "/srv/all", 1, 1, 1, false, 3},
      {"forced to the default", "/work/mine", "/srv/all", 0, 0, 1, true, 0},
  };
  for (const Case& c : cases) {
    // A new dialog for each row, so no field carries over. The function under test takes its input
    // from these fields and the force flag, so no window, registry or folder is needed.
    CUserDataDlg dialog;
    dialog.m_strDefUserFolder = "/home/u/Documents/Quendra/KRV 4.5";
    dialog.m_strDefCommonFolder = "/home/u/data/Quendra/KRV 4.5";
    dialog.m_strUserFolder = c.userEntry;
    dialog.m_strCommonFolder = c.commonEntry;
    dialog.m_bDefUserExists = c.defUserExists;
    dialog.m_bDefCommonExists = c.defCommonExists;
    dialog.m_bAppDataExists = c.appDataExists;
    EXPECT_EQ(InitialUserDataChoice(dialog, c.force), c.choice) << c.name;
  }
}

// Cancelling counts as success for SetupUserData, so the result alone proves little. The test
// therefore also compares both entries and checks that the default folder was not created.
TEST_F(AdminDialogTest, SetupUserDataShowsTheEntriesAndCancelChangesNothing) {
  SetEntry(HKEY_CURRENT_USER, "/work/mine");
  SetEntry(HKEY_LOCAL_MACHINE, "/srv/all");
  CZEBAdministratorApp app;
  std::map<std::string, std::string> shown;
  std::vector<bool> checked;
  ScopedResponder responder([&](Responder& r) {
    shown["caption"] = r.Caption();
    shown["default user"] = r.Item(IDC_USERDATA_DEFAULT_USER_EDIT).Text();
    shown["user"] = r.Item(IDC_USERDATA_USER_EDIT).Text();
    shown["default common"] = r.Item(IDC_USERDATA_DEFAULT_COMMON_EDIT).Text();
    shown["common"] = r.Item(IDC_USERDATA_COMMON_EDIT).Text();
    // The responder runs once for each of the two dialogs; without this the second run would
    // append to the first four states and the comparison would see eight.
    checked.clear();
    for (int id : {IDC_USERDATA_DEFAULT_USER, IDC_USERDATA_USER, IDC_USERDATA_DEFAULT_COMMON, IDC_USERDATA_COMMON})
      checked.push_back(r.Item(id).IsChecked());
    r.Shot("admin-userdata");
    r.Item(IDCANCEL).Click();
  });
  EXPECT_TRUE(app.SetupUserData(1, 0));
  EXPECT_EQ(shown["caption"], "Select User Data Folder");
  EXPECT_EQ(shown["default user"], DefUser());
  EXPECT_EQ(shown["user"], "/work/mine");
  EXPECT_EQ(shown["default common"], DefCommon());
  EXPECT_EQ(shown["common"], "/srv/all");
  EXPECT_EQ(checked, (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(UserEntry(), "/work/mine");
  EXPECT_EQ(CommonEntry(), "/srv/all");
  EXPECT_FALSE(fs::exists(DefUser()));

  // The command line's set-up starts at the first button whatever the entries hold.
  EXPECT_TRUE(app.SetupUserData(1, 1));
  EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false}));
  // One responder served both set-ups, so a count of 2 shows that each call really opened a
  // dialog.
  EXPECT_EQ(responder.Calls(), 2);
}

TEST_F(AdminDialogTest, SetupUserDataSetsTheEntriesByTheChoice) {
  const std::string mine = home_ / "mine";
  const std::string shared = home_ / "shared";
  // Each row gives the entries before and after one choice. With rights, a default choice removes
  // the all-users entry; without them that entry stays, so a user entry has to override it. In the
  // second row /old/all remains and the user entry becomes DefUser(), while in the third there is
  // nothing to override and none is written. With rights, the all-users default writes a user
  // entry just when the default user folder was kept, since an existing one is otherwise preferred
  // when there are no entries.
  struct Case {
    const char* name;
    int choice;
    int mayChangeAllUsers;
    bool defUserExists;  // made before the dialog opens
    std::string userBefore, commonBefore;
    std::string userAfter, commonAfter;
    std::string created;
  } cases[] = {
      {"default user folder", 0, 1, false, "/old/mine", "/old/all", "<missing>", "<missing>", DefUser()},
      {"default user folder without rights", 0, 0, false, "<missing>", "/old/all", DefUser(), "/old/all", DefUser()},
      {"default user folder without rights or entries", 0, 0, false, "<missing>", "<missing>", "<missing>", "<missing>",
       DefUser()},
      {"this user folder", 1, 1, false, "<missing>", "/old/all", mine, "<missing>", mine},
      {"this user folder without rights", 1, 0, false, "<missing>", "<missing>", mine, "<missing>", mine},
      {"default all users, user folder kept", 2, 1, true, "<missing>", "/old/all", DefCommon(), "<missing>",
       DefCommon()},
      {"default all users", 2, 1, false, "/old/mine", "/old/all", "<missing>", "<missing>", DefCommon()},
      {"default all users without rights", 2, 0, false, "<missing>", "/old/all", DefCommon(), "/old/all", DefCommon()},
      {"this folder for all users", 3, 1, false, "/old/mine", "<missing>", "<missing>", shared, shared},
  };
  CZEBAdministratorApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one home and one registry. Folders left by an earlier row would satisfy the
    // checks on the created folder, and a leftover default user folder would raise the question
    // box in a row that expects none.
    fs::remove_all(home_ / "Documents");
    fs::remove_all(home_ / "data");
    fs::remove_all(mine);
    fs::remove_all(shared);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyEx(root, kSuiteKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
      // The result is ignored because the value may already be absent. The key itself stays, and
      // the open above relies on that for the next row.
      RegDeleteValue(key, "UserData");
      RegCloseKey(key);
    }
    SetEntry(HKEY_CURRENT_USER, c.userBefore);
    SetEntry(HKEY_LOCAL_MACHINE, c.commonBefore);
    if (c.defUserExists) fs::create_directories(DefUser());
    // Keeps the default user folder when the dialog offers to delete it; the number of recorded
    // requests is compared at the end of the row.
    ScopedMessageBoxAnswer no(IDNO);
    ScopedResponder responder([&](Responder& r) {
      // Listed in the order of the choice numbers, so the row's choice indexes the button
      // directly.
      const int radios[] = {IDC_USERDATA_DEFAULT_USER, IDC_USERDATA_USER, IDC_USERDATA_DEFAULT_COMMON,
                            IDC_USERDATA_COMMON};
      // Just choices 1 and 3 take their folder from an edit. The text is set before OK, which does
      // not accept these choices with an empty edit.
      if (c.choice == 1) r.Item(IDC_USERDATA_USER_EDIT).SetText(mine);
      if (c.choice == 3) r.Item(IDC_USERDATA_COMMON_EDIT).SetText(shared);
      r.Item(radios[c.choice]).Check();
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(app.SetupUserData(c.mayChangeAllUsers, 0));
    EXPECT_EQ(responder.Calls(), 1);
    EXPECT_TRUE(fs::is_directory(c.created));
    // A bare folder is not enough: the set-up also has to put krv.ini into it.
    EXPECT_TRUE(fs::is_regular_file(c.created + "/krv.ini"));
    EXPECT_EQ(UserEntry(), c.userAfter);
    EXPECT_EQ(CommonEntry(), c.commonAfter);
    // A default user folder that stays is asked about (and kept on No).
    EXPECT_EQ(no.Requests().size(), c.choice == 2 && c.defUserExists ? 1u : 0u);
  }
}

// A user who never ran the suite has no key of the suite under the current user: the entry the
// choice sets is written all the same.
TEST_F(AdminDialogTest, SetupUserDataWritesTheUserEntryForAUserWithoutTheSuitesKey) {
  const std::string mine = home_ / "mine";
  // All three rows must end in a written user entry: the first because the user picked a folder,
  // the other two because without rights /old/all stays in force for the machine and has to be
  // overridden.
  struct Case {
    const char* name;
    int choice;
    int mayChangeAllUsers;
    std::string userAfter;
  } cases[] = {
      {"this user folder", 1, 1, mine},
      {"default user folder over a machine-wide entry, without rights", 0, 0, DefUser()},
      {"default all users over a machine-wide entry, without rights", 2, 0, DefCommon()},
  };
  CZEBAdministratorApp app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the key itself, not just its value. From the second row on, the key exists again
    // because the row before wrote the user entry, so this check would also fail if that write had
    // not happened.
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, kSuiteKey), ERROR_SUCCESS);
    SetEntry(HKEY_LOCAL_MACHINE, "/old/all");
    ScopedMessageBoxAnswer no(IDNO);
    ScopedResponder responder([&](Responder& r) {
      const int radios[] = {IDC_USERDATA_DEFAULT_USER, IDC_USERDATA_USER, IDC_USERDATA_DEFAULT_COMMON};
      if (c.choice == 1) r.Item(IDC_USERDATA_USER_EDIT).SetText(mine);
      r.Item(radios[c.choice]).Check();
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(app.SetupUserData(c.mayChangeAllUsers, 0));
    EXPECT_EQ(UserEntry(), c.userAfter);
  }
}

TEST_F(AdminDialogTest, SetupUserDataWithoutAButtonOrAFolderChangesNoEntry) {
  SetEntry(HKEY_CURRENT_USER, "/old/mine");
  SetEntry(HKEY_LOCAL_MACHINE, "/old/all");
  CZEBAdministratorApp app;
  {
    ScopedResponder responder([&](Responder& r) {
      // The message goes straight to each button because clicking radio buttons cannot leave a
      // group without a choice. That state is what makes the dialog return no button at all.
      for (int id : {IDC_USERDATA_DEFAULT_USER, IDC_USERDATA_USER, IDC_USERDATA_DEFAULT_COMMON, IDC_USERDATA_COMMON})
        SendMessage(r.Item(id).Hwnd(), BM_SETCHECK, BST_UNCHECKED, 0);
      r.Item(IDOK).Click();
    });
    EXPECT_TRUE(app.SetupUserData(1, 0));
  }
  // Without a button the default user folder is still created, but neither entry is touched.
  EXPECT_TRUE(fs::is_directory(DefUser()));
  EXPECT_EQ(UserEntry(), "/old/mine");
  EXPECT_EQ(CommonEntry(), "/old/all");

  // This user's folder cannot be made below a file: false, and the entries stay.
  const std::string blocked = home_.Write("file") + "/sub";
  // Picks a folder whose parent is a regular file, so creating it must fail. The entries are
  // compared afterwards to show that they are not changed ahead of a folder that could not be
  // made.
  ScopedResponder responder([&](Responder& r) {
    r.Item(IDC_USERDATA_USER_EDIT).SetText(blocked);
    r.Item(IDC_USERDATA_USER).Check();
    r.Item(IDOK).Click();
  });
  EXPECT_FALSE(app.SetupUserData(1, 0));
  EXPECT_EQ(UserEntry(), "/old/mine");
  EXPECT_EQ(CommonEntry(), "/old/all");
}

// The dialog on its own, filled as SetupUserData fills it.
class UserDataDialogTest : public ::testing::Test {
 protected:
  // Sets just the two default folders; the remaining fields keep the dialog's own initial values
  // until a test fills them. No registry is involved.
  void SetUp() override {
    dialog.m_strDefUserFolder = dir / "user";
    dialog.m_strDefCommonFolder = dir / "common";
  }
  TempDir dir;
  CUserDataDlg dialog;
};

TEST_F(UserDataDialogTest, RightsAndExistingFoldersShapeTheControls) {
  struct Seen {
    bool commonRadio, commonEdit, commonBrowse, note, userDel, commonDel;
    std::string userLabel, commonLabel;
  };
  // Opens the dialog once with the given rights, all-users folder and existence flag, and returns
  // what the controls showed. The flag applies to both default folders, so their labels and delete
  // buttons are expected to change together.
  auto open = [&](int mayChange, const char* common, int exists) {
    dialog.m_bMayChangeAllUsers = mayChange;
    dialog.m_strCommonFolder = common;
    dialog.m_bDefUserExists = dialog.m_bDefCommonExists = exists;
    Seen seen{};
    ScopedResponder responder([&](Responder& r) {
      // Read inside the responder, while the dialog is open; after DoModal returns there are no
      // controls left to ask.
      seen = {r.Item(IDC_USERDATA_COMMON).IsEnabled(),           r.Item(IDC_USERDATA_COMMON_EDIT).IsEnabled(),
              r.Item(IDC_USERDATA_COMMON_BROWSE).IsEnabled(),    r.Item(IDC_USERDATA_ADMIN_NOTE).IsVisible(),
              r.Item(IDC_USERDATA_DEFAULT_USER_DEL).IsEnabled(), r.Item(IDC_USERDATA_DEFAULT_COMMON_DEL).IsEnabled(),
              r.Item(IDC_USERDATA_DEFAULT_USER).Text(),          r.Item(IDC_USERDATA_DEFAULT_COMMON).Text()};
      // The two numbers give each of the three openings its own picture, for example
      // admin-userdata-0-1 for no rights with existing folders.
      r.Shot(platform::Format("admin-userdata-%d-%d", mayChange, exists));
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    return seen;
  };
  Seen s = open(0, "", 0);
  EXPECT_FALSE(s.commonRadio);
  EXPECT_FALSE(s.commonEdit);
  EXPECT_FALSE(s.commonBrowse);
  EXPECT_TRUE(s.note);
  EXPECT_FALSE(s.userDel);
  EXPECT_FALSE(s.commonDel);
  EXPECT_EQ(s.userLabel, "Create default user specific folder :");
  EXPECT_EQ(s.commonLabel, "Create default all users folder :");

  // Without rights the machine-wide folder can be picked but not altered: the button is enabled
  // while the edit stays disabled and the note is shown. Existing folders turn the labels from
  // Create to Use and enable both delete buttons.
  s = open(0, "/srv/all", 1);
  EXPECT_TRUE(s.commonRadio) << "a machine-wide entry can be chosen";
  EXPECT_FALSE(s.commonEdit);
  EXPECT_TRUE(s.note);
  EXPECT_TRUE(s.userDel);
  EXPECT_TRUE(s.commonDel);
  EXPECT_EQ(s.userLabel, "Use default user specific folder :");
  EXPECT_EQ(s.commonLabel, "Use default all users folder :");

  s = open(1, "", 0);
  EXPECT_TRUE(s.commonRadio);
  EXPECT_TRUE(s.commonEdit);
  EXPECT_TRUE(s.commonBrowse);
  EXPECT_FALSE(s.note);
}

TEST_F(UserDataDialogTest, OkChecksTheChosenFolderText) {
  dialog.m_bMayChangeAllUsers = 1;
  // Starts on this user's folder with no text given, so the first OK has something to refuse.
  dialog.m_nChoice = 1;
  bool stayed = false, focused = false;
  ScopedResponder responder([&](Responder& r) {
    // OK is pressed three times. The first two meet an empty edit, once for the user and once for
    // all users, and must leave the dialog open with the focus in the edit concerned; the third
    // has a folder and closes it.
    r.Item(IDOK).Click();
    stayed = r.IsOpen();
    focused = r.Item(IDC_USERDATA_USER_EDIT).HasFocus();
    r.Item(IDC_USERDATA_COMMON).Check();
    r.Item(IDOK).Click();
    // Combined with the earlier result, so a dialog that closed on the first OK cannot be hidden
    // by the second check.
    stayed = stayed && r.IsOpen() && r.Item(IDC_USERDATA_COMMON_EDIT).HasFocus();
    r.Item(IDC_USERDATA_USER_EDIT).SetText("/work/mine");
    r.Item(IDC_USERDATA_USER).Check();
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(focused);
  EXPECT_EQ(dialog.m_nChoice, 1);
  EXPECT_EQ(dialog.m_strUserFolder, "/work/mine");
}

TEST_F(UserDataDialogTest, ChoosingAllUsersOffersToDeleteTheUserFolder) {
  for (int answer : {IDNO, IDYES}) {
    // The subfolder makes the folder non-empty, so the Yes pass proves a recursive delete. In that
    // pass the folder is still there from the No pass, and creating it again does no harm.
    fs::create_directories(dialog.m_strDefUserFolder + "/Log");
    // Both fields are set again for each pass, because the dialog writes its outcome into them:
    // the No pass leaves the choice at 2.
    dialog.m_bDefUserExists = 1;
    dialog.m_nChoice = 0;
    ScopedMessageBoxAnswer box(answer);
    ScopedResponder responder([&](Responder& r) {
      r.Item(IDC_USERDATA_DEFAULT_COMMON).Check();
      r.Item(IDOK).Click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nChoice, 2);
    ASSERT_EQ(box.Requests().size(), 1u);
    EXPECT_EQ(box.Requests()[0].text, "Do you want to delete user data folder\n" + dialog.m_strDefUserFolder);
    EXPECT_EQ(box.Requests()[0].type, UINT(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(fs::exists(dialog.m_strDefUserFolder), answer == IDNO);
    EXPECT_EQ(dialog.m_bDefUserExists, answer == IDNO ? 1 : 0);
  }
}

TEST_F(UserDataDialogTest, DelRemovesTheFolderButNothingALinkInsidePointsAt) {
  // The link targets live in a separate temporary folder. One link names a file at the top level,
  // the other a folder one level down, so a delete that followed either would destroy content
  // compared below.
  TempDir outside;
  const std::string keep = outside.Write("keep.txt", "outside");
  fs::create_directories(outside / "folder");
  outside.Write("folder/inner.txt", "outside too");
  const std::string folder = dialog.m_strDefUserFolder;
  fs::create_directories(folder + "/Targets/deep");
  std::ofstream(folder + "/krv.ini") << "[Path]\n";
  std::ofstream(folder + "/Targets/deep/t.zpp") << "t";
  fs::create_symlink(keep, folder + "/file-link");
  fs::create_symlink(outside / "folder", folder + "/Targets/folder-link");
  dialog.m_bDefUserExists = 1;
  // Remembered because the current folder belongs to the whole process: a delete that changed into
  // the subfolders would otherwise affect the tests after it.
  const fs::path cwd = fs::current_path();

  std::vector<MessageBoxRequest> asked;
  // The message box handler captures this by reference, so the responder can change the reply
  // between two clicks in the same dialog.
  int answer = IDNO;
  ScopedMessageBoxAnswer box([&](const MessageBoxRequest& request) {
    asked.push_back(request);
    return answer;
  });
  std::vector<std::pair<bool, std::string>> after;  // Del enabled, label
  ScopedResponder responder([&](Responder& r) {
    // No must leave the button enabled and the label at Use; Yes must disable the button and turn
    // the label to Create while the dialog is still open.
    for (int a : {IDNO, IDYES}) {
      answer = a;
      r.Item(IDC_USERDATA_DEFAULT_USER_DEL).Click();
      after.emplace_back(r.Item(IDC_USERDATA_DEFAULT_USER_DEL).IsEnabled(), r.Item(IDC_USERDATA_DEFAULT_USER).Text());
    }
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Please confirm to delete user data folder\n" + folder);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], std::make_pair(true, std::string("Use default user specific folder :")));
  EXPECT_EQ(after[1], std::make_pair(false, std::string("Create default user specific folder :")));
  // symlink_status does not follow links, so even a dangling link left at this path would count as
  // still existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(ReadAll(keep), "outside");
  EXPECT_EQ(ReadAll(outside / "folder/inner.txt"), "outside too");
  EXPECT_EQ(fs::current_path(), cwd);
  // The dialog was cancelled, yet the flag is 0: a confirmed delete takes effect at once, and
  // Cancel does not undo it.
  EXPECT_EQ(dialog.m_bDefUserExists, 0);
}

TEST_F(UserDataDialogTest, BrowseStartsAtTheEditsTextAndTakesTheChosenFolder) {
  dialog.m_bMayChangeAllUsers = 1;
  dialog.m_strUserFolder = "/work/start";
  std::string answer = "/work/chosen";
  // Stands in for the folder picker. An answer without paths means cancelled; the text is captured
  // by reference so that the responder can switch from a chosen folder to a cancel between the two
  // clicks.
  platform::ScopedFileAnswer folders([&](const platform::FileRequest&) {
    platform::FileAnswer a;
    if (!answer.empty()) a.paths = {answer};
    return a;
  });
  std::vector<std::string> texts;
  ScopedResponder responder([&](Responder& r) {
    r.Item(IDC_USERDATA_USER_BROWSE).Click();
    texts.push_back(r.Item(IDC_USERDATA_USER_EDIT).Text());
    answer.clear();  // cancelled: the edit keeps its text
    r.Item(IDC_USERDATA_COMMON_BROWSE).Click();
    texts.push_back(r.Item(IDC_USERDATA_COMMON_EDIT).Text());
    r.Item(IDCANCEL).Click();
  });
  // Set after the responder is installed but before DoModal, which is early enough: the responder
  // runs once the dialog is open and its edits are filled.
  dialog.m_strCommonFolder = "/srv/all";
  dialog.DoModal();
  EXPECT_EQ(texts, (std::vector<std::string>{"/work/chosen", "/srv/all"}));
  ASSERT_EQ(folders.Requests().size(), 2u);
  EXPECT_EQ(folders.Requests()[0].kind, platform::FileRequest::kFolder);
  EXPECT_EQ(folders.Requests()[0].title, "Select folder");
  EXPECT_EQ(folders.Requests()[0].initialFolder, "/work/start");
  EXPECT_EQ(folders.Requests()[1].initialFolder, "/srv/all");
}

// ---- File associations ----

class FileAssocDialogTest : public AdminDialogTest {
 protected:
  static std::string Classes(const std::string& key) { return "Software\\Classes\\" + key; }
  // Builds the chain the shell follows, through default values: .wsx names zeb_wsx_file, and the
  // open command below that key names the program. A null value name addresses the default value.
  static void Associate(HKEY root, const std::string& ext, const std::string& command) {
    SetString(root, Classes("." + ext).c_str(), nullptr, "zeb_" + ext + "_file");
    SetString(root, Classes("zeb_" + ext + "_file").c_str(), nullptr, "ZEB Workspace File");
    SetString(root, Classes("zeb_" + ext + "_file\\shell\\open\\command").c_str(), nullptr, command);
  }
  struct Shown {
    std::string wsx, wsp;
    // Starts at -2 because -1 already means an empty selection; a responder that never ran
    // therefore cannot pass for a combo box without one.
    int wsxAction = -2, wspAction = -2;
    bool systemEnabled = false, userChecked = false;
  };
  static Shown Read(Responder& r) {
    return {r.Item(IDC_ASSOC_WSX_STATUS).Text(),  r.Item(IDC_ASSOC_WSP_STATUS).Text(),
            Selection(r, IDC_ASSOC_WSX_ACTION),   Selection(r, IDC_ASSOC_WSP_ACTION),
            r.Item(IDC_ASSOC_SYSTEM).IsEnabled(), r.Item(IDC_ASSOC_USER).IsChecked()};
  }
};

TEST_F(FileAssocDialogTest, AFreshUserIsAssociatedWithTheVisualPlatform) {
  // Compared again after each dialog, to prove that associating for the user leaves the
  // machine-wide registry file byte for byte the same.
  const std::string machineBefore = ReadFile("machine.reg");
  Shown shown;
  std::string caption;
  {
    ScopedResponder responder([&](Responder& r) {
      caption = r.Caption();
      shown = Read(r);
      r.Shot("admin-fileassoc");
      // One list is set by its text and the other by its index; both mean entry 1, so the test
      // also ties the wording to the position.
      r.Item(IDC_ASSOC_WSX_ACTION).Select("associate with ZEBVisualPlatform.exe");
      r.Item(IDC_ASSOC_WSP_ACTION).Select(1);
      r.Item(IDOK).Click();
    });
    CFileAssocDlg dialog(0, 0);
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_EQ(caption, "Setup File Associations");
  EXPECT_EQ(shown.wsx, "no association installed");
  EXPECT_EQ(shown.wsp, "no association installed");
  EXPECT_EQ(shown.wsxAction, 0);
  EXPECT_EQ(shown.wspAction, 0);
  EXPECT_FALSE(shown.systemEnabled);
  EXPECT_TRUE(shown.userChecked);

  const std::string user = ReadFile("user.reg");
  // The lines are in the registry file's own form: CRLF line ends, @ for the default value, and
  // backslashes before inner quotes. Unescaped, the last command reads
  // "/opt/korvan/ZEBVisualPlatform" -p"%1". The full chain is compared for .wsp, and for .wsx the
  // extension's key.
  for (const char* line : {"[HKEY_CURRENT_USER\\Software\\Classes\\.wsp]\r\n@=\"zeb_wsp_file\"",
                           "[HKEY_CURRENT_USER\\Software\\Classes\\.wsx]\r\n@=\"zeb_wsx_file\"",
                           "[HKEY_CURRENT_USER\\Software\\Classes\\zeb_wsp_file]\r\n@=\"ZEB Workspace File\"",
                           "[HKEY_CURRENT_USER\\Software\\Classes\\zeb_wsp_file\\DefaultIcon]\r\n"
                           "@=\"\\\"/opt/korvan/ZEBVisualPlatform\\\",0\"",
                           "[HKEY_CURRENT_USER\\Software\\Classes\\zeb_wsp_file\\shell\\open\\command]\r\n"
                           "@=\"\\\"/opt/korvan/ZEBVisualPlatform\\\" -p\\\"%1\\\"\""}) {
    EXPECT_NE(user.find(line), std::string::npos) << line << "\n" << user;
  }
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore);

  // Shown again, both read as associated; leaving both unchanged writes nothing.
  const std::string userBefore = ReadFile("user.reg");
  ScopedResponder responder([&](Responder& r) {
    shown = Read(r);
    r.Item(IDOK).Click();
  });
  CFileAssocDlg again(0, 0);
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(shown.wsx, "associated with ZEBVisualPlatform.exe");
  EXPECT_EQ(shown.wsp, "associated with ZEBVisualPlatform.exe");
  EXPECT_EQ(ReadFile("user.reg"), userBefore);
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore);
}

TEST_F(FileAssocDialogTest, OkAppliesTheShownPairAndCancelNothing) {
  Associate(HKEY_LOCAL_MACHINE, "wsx", "\"/opt/korvan/ZEBVisualPlatform\" -p\"%1\"");
  // The program name is in lower case here and still has to be shown as ZEBDesktop.exe, so it is
  // matched regardless of case. Applying the desktop action later rewrites it as ZebDesktop.
  Associate(HKEY_LOCAL_MACHINE, "wsp", "\"/opt/korvan/zebdesktop\" -p\"%1\"");
  // The type key bears the suite's name but its command starts another program. The expected
  // status is "other tool", so the command decides and not the key's name.
  Associate(HKEY_CURRENT_USER, "wsp", "\"/usr/bin/editor\" \"%1\"");
  CZEBAdministratorApp app;
  Shown user, machine;
  // The order matters: the user's pair is read first, the actions are chosen, and then the view
  // switches to the system pair. Reading again after the switch shows both the machine's statuses
  // and that the chosen actions survived.
  auto work = [&](Responder& r, bool ok) {
    user = Read(r);
    r.Item(IDC_ASSOC_WSX_ACTION).Select(3);  // remove
    r.Item(IDC_ASSOC_WSP_ACTION).Select(2);  // the desktop
    r.Item(IDC_ASSOC_SYSTEM).Check();
    machine = Read(r);
    r.Item(ok ? IDOK : IDCANCEL).Click();
  };
  const std::string userBefore = ReadFile("user.reg");
  const std::string machineBefore = ReadFile("machine.reg");
  {
    ScopedResponder responder([&](Responder& r) { work(r, false); });
    EXPECT_TRUE(app.SetupFileAssociations(1, 1));
  }
  EXPECT_EQ(user.wsxAction, 1) << "the command line's set-up starts at entry 1";
  EXPECT_EQ(user.wspAction, 1);
  EXPECT_TRUE(user.systemEnabled);
  EXPECT_EQ(user.wsx, "no association installed");
  EXPECT_EQ(user.wsp, "associated with other tool");
  EXPECT_EQ(machine.wsx, "associated with ZEBVisualPlatform.exe");
  EXPECT_EQ(machine.wsp, "associated with ZEBDesktop.exe");
  EXPECT_EQ(machine.wsxAction, 3) << "switching keeps the actions";
  EXPECT_EQ(machine.wspAction, 2);
  EXPECT_EQ(ReadFile("user.reg"), userBefore);
  EXPECT_EQ(ReadFile("machine.reg"), machineBefore);

  ScopedResponder responder([&](Responder& r) { work(r, true); });
  EXPECT_TRUE(app.SetupFileAssociations(1, 0));
  // Removing deletes both the extension's key and the suite's own type key behind it.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes(".wsx").c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes("zeb_wsx_file").c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, Classes("zeb_wsp_file\\shell\\open\\command").c_str(), nullptr),
            "\"/opt/korvan/ZebDesktop\" -p\"%1\"");
  EXPECT_EQ(ReadFile("user.reg"), userBefore) << "the user's pair was not shown";
}

// Another program's file-type key, here one that also serves .txt, is neither written into nor
// removed: associating writes the suite's own key, removing takes the extension's key alone.
TEST_F(FileAssocDialogTest, AnotherProgramsFileTypeKeyIsLeftToIt) {
  for (const char* ext : {".wsp", ".wsx", ".txt"})
    SetString(HKEY_CURRENT_USER, Classes(ext).c_str(), nullptr, "editorfile");
  SetString(HKEY_CURRENT_USER, Classes("editorfile").c_str(), nullptr, "Text Document");
  SetString(HKEY_CURRENT_USER, Classes("editorfile\\shell\\open\\command").c_str(), nullptr,
            "\"/usr/bin/editor\" \"%1\"");
  CZEBAdministratorApp app;
  Shown user;
  ScopedResponder responder([&](Responder& r) {
    // Both extensions reach the editor's command through the shared type key, so both must read as
    // another tool before any action is applied.
    user = Read(r);
    r.Item(IDC_ASSOC_WSP_ACTION).Select(1);  // the visual platform
    r.Item(IDC_ASSOC_WSX_ACTION).Select(3);  // remove
    r.Item(IDOK).Click();
  });
  EXPECT_TRUE(app.SetupFileAssociations(1, 0));
  EXPECT_EQ(user.wsp, "associated with other tool");
  EXPECT_EQ(user.wsx, "associated with other tool");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("editorfile").c_str(), nullptr), "Text Document");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("editorfile\\shell\\open\\command").c_str(), nullptr),
            "\"/usr/bin/editor\" \"%1\"");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes(".txt").c_str(), nullptr), "editorfile");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes(".wsp").c_str(), nullptr), "zeb_wsp_file");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("zeb_wsp_file").c_str(), nullptr), "ZEB Workspace File");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes("zeb_wsp_file\\shell\\open\\command").c_str(), nullptr),
            "\"/opt/korvan/ZEBVisualPlatform\" -p\"%1\"");
  // For .wsx the extension's key alone is gone. The editor's type key it named was compared above
  // and must be intact, or .txt would lose its program too.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, Classes(".wsx").c_str(), nullptr), "<missing>");
}

// ---- Installed products ----

TEST_F(RegistryFixture, AdminInstalledProductsDialogListsTheRowsInTableOrder) {
  const std::string base = std::string(kUninstallKey) + "\\";
  // Writes one value below the uninstall key of the given row of g_InstalledProducts, so the row
  // numbers here are positions in that table. Row 4 is filled before row 3, which keeps the order
  // of writing from passing for the table's order.
  auto set = [&](int row, const char* name, const char* value) {
    SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[row].uninstallKey).c_str(), name, value);
  };
  set(4, "DisplayName", "Korvan 4.5");
  set(4, "DisplayVersion", "4.5.3");
  set(4, "InstallLocation", "/opt/korvan");
  set(3, "DisplayName", "Korvan 4.4");
  set(3, "DisplayVersion", "4.4.1");
  set(0, "DisplayVersion", "4.0");  // no DisplayName: not listed
  // Gathered after the registry is filled; the dialog shows the rows collected at this point.
  CInstInfoList products;
  ASSERT_TRUE(products.Gather());
  std::vector<std::string> columns, rows;
  std::string caption;
  ScopedResponder responder([&](Responder& r) {
    caption = r.Caption();
    const HWND list = r.Item(IDC_INSTINFO_LIST).Hwnd();
    for (int c = 0; c < 3; ++c) {
      char text[64] = {};
      LVCOLUMN column{};
      // Asks for title and width together; both are joined into one text such as "Product 250" for
      // a single comparison.
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = text;
      column.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
      columns.push_back(std::string(text) + " " + std::to_string(column.cx));
    }
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
      rows.push_back(CellText(list, i, 0) + "|" + CellText(list, i, 1) + "|" + CellText(list, i, 2));
    r.Shot("admin-instinfo");
    EXPECT_EQ(r.Item(IDOK).Text(), "Exit");
    r.Item(IDOK).Click();
  });
  CInstInfoDlg dialog(products);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(caption, "Installed Products");
  EXPECT_EQ(columns, (std::vector<std::string>{"Product 250", "Version 80", "Location 300"}));
  // Row 3 comes before row 4 as in the table. Row 3 has no InstallLocation, so its last cell is
  // empty and the text ends in a bar; row 0 does not appear because it has no DisplayName.
  EXPECT_EQ(rows, (std::vector<std::string>{"Korvan 4.4|4.4.1|", "Korvan 4.5|4.5.3|/opt/korvan"}));
}

}  // namespace
