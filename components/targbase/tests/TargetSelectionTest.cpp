// The target selection with its history (registry and Targbase.ini), the selection dialog's
// handlers, and the new-target flow. The file dialog is a stand-in made by a stand-in utilities
// root object (FakeFileDlgModule), scripted by the test; the new-target wizard is a stand-in too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "components/targbase/TargetSelection.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/win/HtmlHelp.h"
#include "platform/win/TestAnswers.h"
#include "sim/gen/DatWriter.h"
#include "tests/support/OutsideTool.h"

using sim::dat::Node;

namespace {

using Script = bool (*)(DIZEBFileDlg*, void*);

std::string ArmOnlyTypes() {
  return sim::dat::File({Node::String("Signature", "ZEB_TYPES_1.0"), Node::String("Version", "2.5.0"),
                         Node::Key("Protocols", {}), Node::Key("Types", {Node::Key("ARM", {})})});
}

// Takes the getter as a member pointer, so one helper serves the dialog's string properties. The
// HRESULT is dropped, so a failing getter shows up only through the text it leaves.
std::string Text(DIZEBFileDlg* dialog, HRESULT (DIZEBFileDlg::*get)(BSTR*)) {
  platform::Bstr text;
  (dialog->*get)(&text);
  return text.Utf8();
}

// Reads one of the dialog's two indexed lists in its own order: the folders when `folders` is
// true, otherwise the last used files. The count starts at 0, so a getter that leaves it untouched
// yields an empty list.
std::vector<std::string> List(DIZEBFileDlg* dialog, bool folders) {
  LONG count = 0;
  folders ? dialog->get_FolderCount(&count) : dialog->get_LastUsedCount(&count);
  std::vector<std::string> out;
  for (LONG i = 0; i < count; ++i) {
    platform::Bstr item;
    folders ? dialog->get_Folder(i, &item) : dialog->get_LastUsed(i, &item);
    out.push_back(item.Utf8());
  }
  return out;
}

class TargetSelectionTest : public TargbaseFixture {
 protected:
  void SetUp() override {
    TargbaseFixture::SetUp();
    UseTypes(ArmOnlyTypes());
    user_ = dir_ + "/user";
    std::filesystem::create_directories(user_);
    // The types and the user data folder are set before StartLocal, so the component already finds
    // both when it starts.
    SetString(HKEY_CURRENT_USER, kSuiteKey, "UserData", user_);
    StartLocal();
  }
  void TearDown() override {
    // The module still holds `this` from UseDialog. Clearing it before the fixture goes away keeps
    // a later dialog from calling into a destroyed test. A test that never used the dialog has no
    // pointer to call.
    if (setScript_) setScript_(nullptr, nullptr);
    SetNewTargetWizard(nullptr);
    TargbaseFixture::TearDown();
  }
  // Registers the stand-in root object; its dialog runs `script` for DoModal.
  void UseDialog(std::function<bool(DIZEBFileDlg*)> script) {
    // The module is registered and its exports are looked up only on the first call in a test;
    // later calls just swap the script. An ASSERT here leaves only this helper, not the calling
    // test.
    if (!setScript_) {
      ASSERT_NE(registry_.Register(KRV_TEST_BIN_DIR "/FakeFileDlgModule.so"), nullptr) << registry_.error;
      HMODULE module = LoadLibrary(KRV_TEST_BIN_DIR "/FakeFileDlgModule.so");
      setScript_ = reinterpret_cast<void (*)(Script, void*)>(GetProcAddress(module, "FakeFileDlgSetScript"));
      fire_ = reinterpret_cast<HRESULT (*)(DIZEBFileDlg*, DISPID, const char*, const char*, char*, size_t)>(
          GetProcAddress(module, "FakeFileDlgFire"));
      setting_ = reinterpret_cast<int (*)(DIZEBFileDlg*, const char*, char*, size_t)>(
          GetProcAddress(module, "FakeFileDlgSetting"));
      ASSERT_TRUE(setScript_ && fire_ && setting_);
    }
    script_ = std::move(script);
    // The module takes a plain function pointer, so the lambda captures nothing and gets the
    // fixture back through the void pointer. It reads script_ at call time, and that member keeps
    // the test's closure alive until the dialog runs.
    setScript_([](DIZEBFileDlg* d, void* self) { return static_cast<TargetSelectionTest*>(self)->script_(d); }, this);
  }
  std::string Setting(DIZEBFileDlg* dialog, const char* name) {
    char buffer[512];
    setting_(dialog, name, buffer, sizeof buffer);
    return buffer;
  }
  // Runs a selection without a parent window. S_OK means a choice was made and S_FALSE that the
  // dialog was cancelled; `chosen` is overwritten in both cases.
  HRESULT Select(std::string& chosen) {
    platform::Bstr path;
    const HRESULT hr = local_->SelTargbase(nullptr, 0, &path);
    chosen = path.Utf8();
    return hr;
  }
  std::string Reg(const char* name) { return GetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", name); }
  static void SetDword(const char* name, DWORD value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", 0, nullptr, 0,
                             KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(k);
  }
  static DWORD GetDword(const char* name) {
    HKEY k = nullptr;
    // The value starts at 0xDEAD and keeps it when the key or the value is missing, so a test can
    // tell "never written" from a stored 0.
    DWORD value = 0xDEAD, size = sizeof value, type = 0;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", 0, KEY_READ, &k) == ERROR_SUCCESS) {
      RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(k);
    }
    return value;
  }
  // Files of the folder whose names begin with "TMP".
  static int TempFiles(const std::string& folder) {
    int n = 0;
    // Looks only at the folder itself, not at its subfolders. A count of 0 after a flow shows that
    // no temporary configuration was left next to the target.
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind("TMP", 0) == 0) ++n;
    return n;
  }

  std::string user_;
  std::function<bool(DIZEBFileDlg*)> script_;
  // Null until the first UseDialog of a test, which is also how TearDown knows whether there is a
  // script to clear.
  void (*setScript_)(Script, void*) = nullptr;
  HRESULT (*fire_)(DIZEBFileDlg*, DISPID, const char*, const char*, char*, size_t) = nullptr;
  int (*setting_)(DIZEBFileDlg*, const char*, char*, size_t) = nullptr;
};

// UseDialog is not called here, so no script answers and the cancel comes from the dialog object
// itself.
TEST_F(TargetSelectionTest, WithoutADialogWindowSelectionIsCancelled) {
  // The utility library's file dialog object, with no window to show, answers as cancelled.
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_FALSE);
  EXPECT_EQ(chosen, "");
}

TEST_F(TargetSelectionTest, RegistryHistoryIsReadWithGapsAndSavedAfterAChoice) {
  // The size counts slots, not entries: slots 0 and 2 are filled and slot 1 is missing. Reading
  // must skip the gap and go on, giving a.cfg and c.cfg.
  SetDword("TargetSelectionSize", 3);
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", "TargetSelection0", "/t/a.cfg");
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", "TargetSelection2", "/t/c.cfg");
  SetDword("ShowDesc", 0);
  std::vector<std::string> files, folders;
  std::string preselected, title, signature;
  UseDialog([&](DIZEBFileDlg* d) {
    files = List(d, false);
    folders = List(d, true);
    preselected = Text(d, &DIZEBFileDlg::get_FileName);
    title = Setting(d, "Title");
    signature = Setting(d, "CheckValue");
    // Choosing a file and listing it are separate steps. The script does both, as the saved
    // history is taken from the dialog's list and not from the chosen name.
    d->put_FileName(platform::Bstr("/t/new.cfg").Get());
    d->AddLastUsed(platform::Bstr("/t/new.cfg").Get());
    return true;
  });
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_OK);
  EXPECT_EQ(chosen, "/t/new.cfg");
  EXPECT_EQ(files, (std::vector<std::string>{"/t/a.cfg", "/t/c.cfg"}));
  EXPECT_EQ(preselected, "/t/a.cfg");
  ASSERT_EQ(folders.size(), 1u);  // no BrowsedFolderSize: the targets folder
  EXPECT_EQ(folders[0], TargetsFolder());
  EXPECT_EQ(title, "Select Target Configuration");
  EXPECT_EQ(signature, "ZEB_TARGBASE");
  // Two entries read plus one added make 3 again, so the size alone would not prove a save. The
  // slots do: c.cfg has moved from slot 2 to slot 1, closing the gap, and new.cfg has taken slot
  // 2.
  EXPECT_EQ(GetDword("TargetSelectionSize"), 3u);
  EXPECT_EQ(Reg("TargetSelection1"), "/t/c.cfg");
  EXPECT_EQ(Reg("TargetSelection2"), "/t/new.cfg");
  EXPECT_EQ(GetDword("BrowsedFolderSize"), 1u);
  EXPECT_EQ(GetDword("ShowDesc"), 0u);

  // Cancelled: nothing is saved.
  UseDialog([&](DIZEBFileDlg* d) {
    // Emptying the list before cancelling makes a wrong save visible, as the size would then drop
    // from 3 to 0.
    d->ClearLastUsed();
    return false;
  });
  EXPECT_EQ(Select(chosen), S_FALSE);
  EXPECT_EQ(GetDword("TargetSelectionSize"), 3u);
}

TEST_F(TargetSelectionTest, WithoutFolderHistoryOnlyTheTargetsFolderIsOffered) {
  // The setting is named for folders, yet it also keeps the stored file list from being offered:
  // a.cfg is in the registry, but `files` comes back empty.
  std::ofstream(user_ + "/zeb.ini") << "[Targbase]\nUseFolderHistory=0\n";
  SetDword("TargetSelectionSize", 1);
  SetString(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Targbase", "TargetSelection0", "/t/a.cfg");
  std::vector<std::string> files, folders;
  UseDialog([&](DIZEBFileDlg* d) {
    files = List(d, false);
    folders = List(d, true);
    // The name is set without AddLastUsed, so the dialog's list stays empty and the stored size
    // goes from 1 to 0 even though a file was chosen.
    d->put_FileName(platform::Bstr("/t/x.cfg").Get());
    return true;
  });
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_OK);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(folders, std::vector<std::string>{TargetsFolder()});
  EXPECT_EQ(GetDword("TargetSelectionSize"), 0u);  // the dialog's (empty) list
}

TEST_F(TargetSelectionTest, IniHistoryRoundTripsThroughTheUserDataFolder) {
  // Opened for appending to keep what the fixture wrote. The line brings no section header of its
  // own, so it belongs to whatever section the file ends with.
  std::ofstream(dir_ + "/krv.ini", std::ios::app) << "ReadFileDlgSettingsFromUserData=1\n";
  std::vector<std::string> files, folders;
  UseDialog([&](DIZEBFileDlg* d) {
    files = List(d, false);
    folders = List(d, true);
    d->AddLastUsed(platform::Bstr("/t/one.cfg").Get());
    d->AddLastUsed(platform::Bstr("/t/two.cfg").Get());
    d->AddFolder(platform::Bstr("/t").Get());
    d->put_FileName(platform::Bstr("/t/one.cfg").Get());
    return true;
  });
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_OK);
  EXPECT_TRUE(files.empty());
  EXPECT_TRUE(folders.empty());  // no Targbase.ini yet: not even the targets folder
  ASSERT_TRUE(std::filesystem::exists(user_ + "/Targbase.ini"));
  EXPECT_EQ(GetDword("TargetSelectionSize"), 0xDEADu);  // the registry is not used

  // The second selection reads back what the first one saved. It is cancelled, so it only observes
  // the lists and the preselected name.
  std::string preselected;
  UseDialog([&](DIZEBFileDlg* d) {
    files = List(d, false);
    folders = List(d, true);
    preselected = Text(d, &DIZEBFileDlg::get_FileName);
    return false;
  });
  EXPECT_EQ(Select(chosen), S_FALSE);
  EXPECT_EQ(files, (std::vector<std::string>{"/t/one.cfg", "/t/two.cfg"}));
  EXPECT_EQ(folders, std::vector<std::string>{"/t"});
  EXPECT_EQ(preselected, "/t/one.cfg");
}

// Without a parent window the selection dialog belongs to the host's window; its Help button
// opens the component's help at the selection topic.
TEST_F(TargetSelectionTest, HostWindowOwnsTheDialogAndHelpOpensTheTopic) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "TargbaseTestHostWindow";
  RegisterClass(&wc);
  // A real window is needed, because its handle is later compared with the dialog's parent and
  // with the owner of the message box.
  HWND main = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  platform::ComPtr<hostfakes::CDesktop> host;
  ASSERT_EQ(platform::CreateInstance(&host), S_OK);
  host->window = main;
  // Starts the component again, this time with a host object, and the rest of the test goes
  // through db_ instead of local_.
  Start(static_cast<IZEBDesktop*>(host.Get()));
  // The component's help file in the installation's help folder.
  std::filesystem::create_directories(install_ + "/Help");
  std::ofstream(install_ + "/Help/korvanhost.chm") << "help";
  platform::ScopedHelpAnswer answer;
  std::string parent;
  HRESULT helped = E_FAIL;
  UseDialog([&](DIZEBFileDlg* d) {
    parent = Setting(d, "Parent");
    // Event 1 is the dialog's Help button. The handler's result is kept and checked after the
    // selection, since a failed check inside the script would not end the test.
    helped = fire_(d, 1, "", nullptr, nullptr, 0);
    return false;
  });
  platform::Bstr chosen;
  EXPECT_EQ(db_->SelTargbase(nullptr, 0, &chosen), S_FALSE);
  EXPECT_EQ(parent, std::to_string(reinterpret_cast<intptr_t>(main)));
  EXPECT_EQ(helped, S_OK);
  const auto requests = answer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
  EXPECT_EQ(requests[0].data, 8600u);
  EXPECT_EQ(std::filesystem::path(requests[0].file).filename(), "korvanhost.chm");

  // Loading a file that is missing: the warning box belongs to the host's window too.
  host->userInteractive = VARIANT_TRUE;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  platform::Bstr missing(dir_ + "/gone.cfg");
  BSTR path = missing.Get();
  EXPECT_EQ(db_->LoadInfoFile(&path, nullptr), S_FALSE);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].caption, "Missing target configuration");
  EXPECT_EQ(boxes.Requests()[0].owner, main);
  // The component is shut down and released here, while the host's window still exists, and only
  // then is the window destroyed.
  db_->Cleanup();
  db_ = nullptr;
  DestroyWindow(main);
}

TEST_F(TargetSelectionTest, CopyEditAndDeleteHandlers) {
  const std::string board = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nDescription=Board X\n", "board.cfg");
  const std::string plain = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\n", "plain.cfg");
  // Each result starts with a value other than the expected one, so a handler that never ran
  // cannot pass: `missing` starts as S_OK because S_FALSE is expected.
  HRESULT copied = E_FAIL, copiedPlain = E_FAIL, edited = E_FAIL, deleted = E_FAIL, missing = S_OK;
  std::string afterCopy;
  UseDialog([&](DIZEBFileDlg* d) {
    // Event 3 copies, with the new file as the first argument and the source as the second. Event
    // 4 edits and event 5 deletes the file in the first argument. The order matters, as the delete
    // removes the copy2.cfg made two steps earlier.
    copied = fire_(d, 3, (dir_ + "/copy.cfg").c_str(), board.c_str(), nullptr, 0);
    afterCopy = Text(d, &DIZEBFileDlg::get_FileName);
    copiedPlain = fire_(d, 3, (dir_ + "/copy2.cfg").c_str(), plain.c_str(), nullptr, 0);
    edited = fire_(d, 4, plain.c_str(), nullptr, nullptr, 0);
    deleted = fire_(d, 5, (dir_ + "/copy2.cfg").c_str(), nullptr, nullptr, 0);
    // The target's folder does not exist, so this copy cannot be created. It accounts for the
    // single message box expected below, which also shows that the other four events raise none.
    missing = fire_(d, 3, (dir_ + "/nofolder/x.cfg").c_str(), board.c_str(), nullptr, 0);
    return false;
  });
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_FALSE);
  EXPECT_EQ(copied, S_FALSE);  // copied, but the editor is cancelled
  // The copy exists on disk, but cancelling the editor keeps it from becoming the dialog's file
  // name.
  EXPECT_EQ(afterCopy, "");
  EXPECT_NE(ReadAll(dir_ + "/copy.cfg").find("Description=Board X (copy)"), std::string::npos);
  EXPECT_EQ(copiedPlain, S_FALSE);
  EXPECT_EQ(ReadAll(dir_ + "/copy.cfg").find("(copy)"), ReadAll(dir_ + "/copy.cfg").rfind("(copy)"));
  EXPECT_EQ(edited, S_FALSE);
  EXPECT_EQ(deleted, S_OK);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/copy2.cfg"));
  EXPECT_EQ(missing, S_FALSE);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_NE(boxes.Requests()[0].text.find("Can't create new target info file"), std::string::npos);
}

// The wizard stand-in: finishes after adding a controller and a description.
int FinishingWizard(CoZEBTargbase& db, bool, HWND, int, std::string&) {
  db.WriteDescription("Made by the wizard");
  return IDOK;
}
// Writes a description before cancelling, so the test can tell whether an abandoned change reached
// the target file.
int CancellingWizard(CoZEBTargbase& db, bool, HWND, int, std::string&) {
  db.WriteDescription("Never kept");
  return IDCANCEL;
}

// Covers the two ways to abandon a new configuration: cancelling the wizard with a target given,
// and finishing the wizard but cancelling the save dialog. Both must give S_FALSE, with no
// temporary file and nothing loaded.
TEST_F(TargetSelectionTest, NewConfigurationLeavesNothingBehindWhenCancelled) {
  const std::string target = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nDescription=Precious\n", "precious.cfg");
  const std::string before = ReadAll(target);
  SetNewTargetWizard(CancellingWizard);
  platform::Bstr path(target);
  // Detach passes ownership of the string to `raw`. CreateInfoFile takes its address and may
  // change it, so the test frees whatever `raw` holds afterwards.
  BSTR raw = path.Detach();
  EXPECT_EQ(local_->CreateInfoFile(&raw, nullptr, nullptr), S_FALSE);
  SysFreeString(raw);
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_EQ(TempFiles(dir_), 0);
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_FALSE);

  // Without a path the save dialog asks; cancelled, no file remains.
  SetNewTargetWizard(FinishingWizard);
  // An empty list of files is the scripted form of a cancelled save dialog.
  platform::ScopedFileAnswer cancel(std::vector<std::string>{});
  // The trailing slash leaves a folder with no file name, which is what makes the flow ask for
  // one.
  std::string empty = dir_ + "/";
  EXPECT_EQ(NewConfiguration(*local_, empty, nullptr, 0), S_FALSE);
  EXPECT_EQ(TempFiles(dir_), 0);
  EXPECT_EQ(cancel.Requests().size(), 1u);
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_FALSE);
}

// Finishing the wizard replaces an existing target under the same path and leaves the result
// loaded. The second half starts from a folder only and gets its name from the save dialog.
TEST_F(TargetSelectionTest, NewConfigurationReplacesTheTargetWhenFinished) {
  const std::string target = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nDescription=Old\n", "board.cfg");
  SetNewTargetWizard(FinishingWizard);
  BSTR raw = platform::Bstr(target).Detach();
  EXPECT_EQ(local_->CreateInfoFile(&raw, nullptr, nullptr), S_OK) << LastError();
  EXPECT_EQ(platform::BstrToUtf8(raw), target);
  SysFreeString(raw);
  EXPECT_EQ(TempFiles(dir_), 0);
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_OK);
  EXPECT_EQ(local_->GetConfigPath(), target);

  // configparser reads what the wizard wrote.
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  // Reading the file with an unrelated ini parser checks that the format holds outside this
  // program's own reader. Signature and description are joined by "|", and print adds the line
  // feed expected below.
  const std::string command =
      "/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.read(sys.argv[1]); "
      "print(c['Main']['Signature'] + '|' + c['Main']['Description'])\" " + target;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  const bool read = fgets(line, sizeof line, pipe) != nullptr;
  const int status = pclose(pipe);
  EXPECT_TRUE(status == 0 && read) << status;
  EXPECT_EQ(std::string(line), "ZEB_TARGBASE_2.0|Made by the wizard\n");

  // Without a full path the save dialog names the target.
  local_->CloseConfiguration();
  const std::string asked = dir_ + "/asked.cfg";
  platform::ScopedFileAnswer answer(std::vector<std::string>{asked});
  // This is the bare folder without a file name. The flow writes the path picked in the dialog
  // back into the same string.
  std::string folder = dir_;
  EXPECT_EQ(NewConfiguration(*local_, folder, nullptr, 0), S_OK) << LastError();
  EXPECT_EQ(folder, asked);
  EXPECT_NE(ReadAll(asked).find("Made by the wizard"), std::string::npos);
}

// Holds the mode of the latest wizard run, and -1 means none ran. It is a global because the
// wizard is a plain function with no place for test state.
int g_wizardMode = -1;
int RecordingWizard(CoZEBTargbase& db, bool, HWND, int mode, std::string&) {
  g_wizardMode = mode;
  std::string none;
  return FinishingWizard(db, false, nullptr, mode, none);
}

TEST_F(TargetSelectionTest, NewFileHandlersRunTheNewTargetFlow) {
  SetNewTargetWizard(RecordingWizard);
  const std::string made = dir_ + "/made.cfg", fromDefault = dir_ + "/default.cfg";
  HRESULT answer = E_FAIL, answerDefault = E_FAIL;
  int modeNew = -1;
  char out[512] = {}, outDefault[512] = {};
  std::string name;
  UseDialog([&](DIZEBFileDlg* d) {
    answer = fire_(d, 2, made.c_str(), nullptr, out, sizeof out);
    // Copied at once, because event 6 below runs the wizard again and overwrites the global: 0 for
    // the plain new file, then 1 for the one from the default.
    modeNew = g_wizardMode;
    name = Text(d, &DIZEBFileDlg::get_FileName);
    answerDefault = fire_(d, 6, fromDefault.c_str(), nullptr, outDefault, sizeof outDefault);
    return true;
  });
  std::string chosen;
  EXPECT_EQ(Select(chosen), S_OK);
  EXPECT_EQ(answer, S_OK);
  EXPECT_EQ(std::string(out), made);
  EXPECT_EQ(name, made);
  EXPECT_EQ(modeNew, 0);
  EXPECT_EQ(answerDefault, S_OK);
  EXPECT_EQ(g_wizardMode, 1);
  // Both events set the dialog's file name, so the later one wins and default.cfg is the result,
  // although made.cfg was created as well.
  EXPECT_EQ(chosen, fromDefault);
  EXPECT_NE(ReadAll(made).find("Made by the wizard"), std::string::npos);
}

// The wizard stand-in that picks a configuration of the targets library.
std::string g_libraryChoice;
int LibraryWizard(CoZEBTargbase& db, bool haveLibrary, HWND, int, std::string& defaultConfig) {
  db.WriteDescription("Made by the wizard");
  // The choice is handed back only when the flow reports a targets library. Otherwise the wizard's
  // own file would be kept, and the content checks of the test would fail.
  if (haveLibrary) defaultConfig = g_libraryChoice;
  return IDOK;
}

TEST_F(TargetSelectionTest, NewConfigurationFromTheTargetsLibrary) {
  using sim::dat::Node;
  const std::string libraryCfg = "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=From the library\r\n";
  // Written in binary mode so the bytes stay as built. The stream is a temporary that closes at
  // the end of the statement, so the library is complete before the flow opens it.
  std::ofstream(install_ + "/Targets.dat", std::ios::binary) << sim::dat::File({
      Node::String("Signature", "ZEB_TARGETS_1.0"),
      Node::Key("Files", {Node::Key("ArchA", {Node::Key("LibBoard", {Node::Binary("Text", libraryCfg),
                                                                     Node::String("Description", "A board")})})}),
  });
  SetNewTargetWizard(LibraryWizard);

  // A full path: the library's file takes its place and is loaded; the wizard's own file goes.
  g_libraryChoice = "ArchA\\LibBoard.cfg";
  const std::string target = WriteCfg("[Main]\nSignature=ZEB_TARGBASE_2.0\nDescription=Old\n", "lib.cfg");
  std::string path = target;
  EXPECT_EQ(NewConfiguration(*local_, path, nullptr, 0), S_OK) << LastError();
  EXPECT_EQ(path, target);
  // The library notes where the file came from.
  EXPECT_EQ(ReadAll(target), libraryCfg + "Architecture=ArchA\r\nVendor=\r\nBoard=\r\n");
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_OK);
  EXPECT_EQ(TempFiles(dir_), 0);

  // Without one, the save dialog asks, offering the library file's name.
  local_->CloseConfiguration();
  const std::string asked = dir_ + "/asked-lib.cfg";
  platform::ScopedFileAnswer answer(std::vector<std::string>{asked});
  std::string folder = dir_;
  EXPECT_EQ(NewConfiguration(*local_, folder, nullptr, 0), S_OK) << LastError();
  EXPECT_EQ(folder, asked);
  EXPECT_EQ(ReadAll(asked), ReadAll(target));
  ASSERT_EQ(answer.Requests().size(), 1u);
  EXPECT_EQ(answer.Requests()[0].fileName, "LibBoard.cfg");

  // A choice the library does not hold fails and leaves the target as it was.
  local_->CloseConfiguration();
  // The architecture exists but the entry does not. This is a failure code and not the S_FALSE of
  // a cancel, and it must come before the target is touched.
  g_libraryChoice = "ArchA\\Missing.cfg";
  const std::string before = ReadAll(target);
  path = target;
  EXPECT_TRUE(FAILED(NewConfiguration(*local_, path, nullptr, 0)));
  EXPECT_EQ(ReadAll(target), before);
  EXPECT_EQ(local_->IsInfoFileLoaded(), S_FALSE);
  EXPECT_EQ(TempFiles(dir_), 0);
}

}  // namespace
