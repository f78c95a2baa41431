// The target selection control "KRV.TargetInfoSelCtrl.4.5", made by its ProgID in a test
// container window (offscreen) from the registered targbase module, worked through its face and
// its interface; file dialogs answered by the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "components/targbase/TargetSelection.h"
#include "components/targbase/res/resource.h"
#include "components/targbase/tests/TargbaseFixture.h"
#include "interfaces/ZEBTargetInfoSelCtrl.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "tests/support/ProgramRun.h"

namespace {

// Relative to HKEY_CLASSES_ROOT. The registration test reads it directly and also appends subkey
// names to it.
constexpr const char* kSelCtrlClassKey = "CLSID\\{F67B5F2E-91DD-4D1B-A7E4-C00533F0DFBA}";

// A failed getcwd yields an empty string. The dialog test takes this value before and after its
// clicks to see that the working directory did not move.
std::string SelCtrlCwd() {
  char buffer[4096] = {};
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Reads the entries in display order through list box messages. LB_GETTEXT is given no buffer
// size, so an entry has to fit in 511 characters plus its terminator. A zero or negative count
// gives an empty vector.
std::vector<std::string> SelCtrlLines(HWND list) {
  std::vector<std::string> lines;
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[512] = {};
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    lines.push_back(text);
  }
  return lines;
}

// Builds one known set of configurations and recent selections for each test. Files and registry
// values are written before the control is created, because the tests read its list without asking
// for a refresh.
class SelCtrlTest : public TargbaseFixture {
 protected:
  // A failed ASSERT here returns at once and the test body is skipped, but TearDown still runs, so
  // it may meet windows that were never created.
  void SetUp() override {
    TargbaseFixture::SetUp();
    // Has to come before CreateControl, since a plain CWnd cannot host a control until container
    // support is on.
    AfxEnableControlContainer();
    folder_ = TargetsFolder();
    // The names below are joined with their own slash and later compared with the control's paths
    // as plain text, so a doubled slash would make equal files look different.
    if (!folder_.empty() && folder_.back() == '/') folder_.pop_back();
    std::filesystem::create_directories(folder_);
    recent_ = WriteCfg("[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Recent board\r\n", "recent.cfg");
    // Writes one file and returns its path. The stream is a temporary that closes at the end of
    // its statement, so the content is on disk before the path is used.
    auto inFolder = [&](const char* name, const std::string& text) {
      std::ofstream(folder_ + "/" + name) << text;
      return folder_ + "/" + name;
    };
    // The lower-case signature with version 1.0 is still expected in the list, as "Board A".
    inFolder("a.cfg", "[Main]\r\nSignature=zeb_targbase_1.0\r\nDescription=Board A\r\n");
    both_ = inFolder("b.cfg", "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Board B\r\n");
    // Has a description but another signature, so it must stay out of the list.
    inFolder("types.cfg", "[Main]\r\nSignature=ZEB_TYPES_1.0\r\nDescription=Types\r\n");
    // Without a description, the entry is expected to show the full path instead.
    bare_ = inFolder("bare.cfg", "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\n");
    // The content would qualify, so only the extension keeps this one out.
    inFolder("notes.txt", "[Main]\r\nSignature=ZEB_TARGBASE_2.0\r\nDescription=Not a cfg\r\n");
    // The recent selections: one outside the folder, one in it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kSuiteKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The count of numbered values that follow: 2 covers TargetSelection0 and TargetSelection1,
    // and the number in the name fixes the place in the list.
    const DWORD size = 2;
    RegSetValueEx(key, "TargetSelectionSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
    // The length passed for a REG_SZ includes the terminating null, hence the added one.
    RegSetValueEx(key, "TargetSelection0", 0, REG_SZ, reinterpret_cast<const BYTE*>(recent_.c_str()),
                  static_cast<DWORD>(recent_.size() + 1));
    RegSetValueEx(key, "TargetSelection1", 0, REG_SZ, reinterpret_cast<const BYTE*>(both_.c_str()),
                  static_cast<DWORD>(both_.size() + 1));
    RegCloseKey(key);

    // The host is the control's parent window and must exist first.
    ASSERT_TRUE(host_.CreateEx(0, nullptr, "Choose target", WS_CAPTION | WS_VISIBLE, 0, 0, 340, 320, nullptr, 0));
    ASSERT_TRUE(control_.CreateControl(kTargetInfoSelCtrlProgId, nullptr, WS_VISIBLE | WS_TABSTOP,
                                       CRect(4, 4, 330, 310), &host_, 100));
    ASSERT_EQ(control_.GetControlUnknown()->QueryInterface(IID_PPV_ARGS(&ctrl_)), S_OK);
    // The list, edit and buttons are children of this inner window, not of the control's own
    // window, so Item looks them up here.
    face_ = GetWindow(control_.m_hWnd, GW_CHILD);
    ASSERT_NE(face_, nullptr);
  }
  // Releases the interface first, then destroys the control before its parent. Left to the
  // member's destructor, the release would happen only after the base fixture had been torn down.
  void TearDown() override {
    ctrl_ = nullptr;
    if (control_.m_hWnd) control_.DestroyWindow();
    if (host_.m_hWnd) host_.DestroyWindow();
    TargbaseFixture::TearDown();
  }
  HWND Item(int id) const { return GetDlgItem(face_, id); }
  std::string Edit() const {
    char text[512] = {};
    GetWindowText(Item(IDC_SEL_PATH), text, sizeof text);
    return text;
  }
  std::string Path() {
    platform::Bstr path;
    EXPECT_EQ(ctrl_->get_TargetPath(&path), S_OK);
    return path.Utf8();
  }
  // A sink that logs "<tag>:<dispid>:<argument>" into events_.
  platform::ComPtr<IDispatch> Sink(const std::string& tag) {
    platform::ComPtr<IDispatch> sink;
    // The callback keeps a pointer to the fixture and its own copy of the tag. The tests
    // disconnect their sinks before they end, so no event arrives after events_ is gone.
    platform::CreateDispatchSink(
        IID__IZEBTargetInfoSelEvents,
        [this, tag](DISPID id, DISPPARAMS* params) {
          std::string argument;
          if (params->cArgs > 0 && params->rgvarg[0].vt == VT_BSTR)
            argument = platform::BstrToUtf8(params->rgvarg[0].bstrVal);
          // With tag "one", event 1 and path p this logs "one:1:p". An event without a string
          // argument, or with an empty one, drops the last part, as in "s:2".
          events_.push_back(tag + ":" + std::to_string(id) + (argument.empty() ? "" : ":" + argument));
          return S_OK;
        },
        &sink);
    return sink;
  }

  // recent_ lies outside the targets folder, while both_ is in the folder and among the recent
  // selections, which is what tests the removal of duplicates.
  std::string folder_, recent_, both_, bare_;
  CWnd host_, control_;
  HWND face_ = nullptr;
  platform::ComPtr<IZEBTargetInfoSelCtrl> ctrl_;
  std::vector<std::string> events_;
};

TEST_F(SelCtrlTest, ListsRecentAndFolderConfigurationsOnce) {
  const auto lines = SelCtrlLines(Item(IDC_SEL_LIST));
  // Guards the two indexed reads and the begin() + 2 below, which would run past the end of a
  // shorter list.
  ASSERT_GE(lines.size(), 2u);
  // The recent ones first, in their order; the one also in the folder is not listed again.
  EXPECT_EQ(lines[0], "Recent board");
  EXPECT_EQ(lines[1], "Board B");
  // The order of the folder entries is not part of the check, so they are sorted. A path starting
  // with '/' sorts before "Board A". Comparing the whole vector also shows that types.cfg and
  // notes.txt were left out and b.cfg was not repeated.
  std::vector<std::string> rest(lines.begin() + 2, lines.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{bare_, "Board A"}));
  platform::ui::ShotWindow(host_.m_hWnd, "selection-control");
}

TEST_F(SelCtrlTest, TargetPathEnabledAndEventsInConnectionOrder) {
  DWORD first = 0, second = 0;
  auto one = Sink("one"), two = Sink("two");
  ASSERT_EQ(platform::Advise(ctrl_.Get(), one.Get(), IID__IZEBTargetInfoSelEvents, &first), S_OK);
  ASSERT_EQ(platform::Advise(ctrl_.Get(), two.Get(), IID__IZEBTargetInfoSelEvents, &second), S_OK);
  platform::ComPtr<IConnectionPointContainer> points;
  ASSERT_EQ(ctrl_->QueryInterface(IID_PPV_ARGS(&points)), S_OK);
  platform::ComPtr<IConnectionPoint> notify;
  EXPECT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, &notify), S_OK);

  // A listed path selects its entry; another clears the selection and shows in the edit.
  EXPECT_EQ(ctrl_->put_TargetPath(platform::Bstr(both_).Get()), S_OK);
  // Index 1 because recent_ holds index 0 and both_ follows it.
  EXPECT_EQ(SendMessage(Item(IDC_SEL_LIST), LB_GETCURSEL, 0, 0), 1);
  // No file is created at this path, so the property has to accept a path that does not exist.
  const std::string elsewhere = dir_ + "/elsewhere.cfg";
  EXPECT_EQ(ctrl_->put_TargetPath(platform::Bstr(elsewhere).Get()), S_OK);
  EXPECT_EQ(SendMessage(Item(IDC_SEL_LIST), LB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(Edit(), elsewhere);
  EXPECT_EQ(Path(), elsewhere);
  // Setting the property from code fires event 1 as well, and each change reaches the sink
  // connected first before the second one.
  EXPECT_EQ(events_,
            (std::vector<std::string>{"one:1:" + both_, "two:1:" + both_, "one:1:" + elsewhere, "two:1:" + elsewhere}));

  // The user's choice in the list.
  events_.clear();
  // The log was just cleared, so the comparison below shows that one selection fires exactly one
  // event per sink.
  platform::ui::DialogItem(Item(IDC_SEL_LIST)).Select(0);
  EXPECT_EQ(Path(), recent_);
  EXPECT_EQ(events_, (std::vector<std::string>{"one:1:" + recent_, "two:1:" + recent_}));

  // Disabled: the list and both buttons, not the edit; TargetPath still works.
  EXPECT_EQ(ctrl_->put_Enabled(0), S_OK);
  // Starts at a value that is neither 0 nor 1, so a getter that left it untouched would be
  // noticed.
  LONG enabled = 9;
  EXPECT_EQ(ctrl_->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, 0);
  for (int id : {IDC_SEL_LIST, IDC_SEL_CREATE, IDC_SEL_BROWSE}) EXPECT_FALSE(IsWindowEnabled(Item(id))) << id;
  EXPECT_TRUE(IsWindowEnabled(Item(IDC_SEL_PATH)));
  EXPECT_EQ(ctrl_->put_TargetPath(platform::Bstr(both_).Get()), S_OK);
  EXPECT_EQ(Path(), both_);
  EXPECT_EQ(ctrl_->get_TargetPath(nullptr), E_POINTER);
  EXPECT_EQ(ctrl_->get_Enabled(nullptr), E_POINTER);

  // Through the dispatch interface by name.
  platform::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(ctrl_->QueryInterface(IID_PPV_ARGS(&dispatch)), S_OK);
  // Scripting callers depend on these numbers, so each name must map to its fixed dispatch id: 1
  // for TargetPath and 2 for Enabled.
  for (auto [name, id] : {std::pair{"TargetPath", 1}, {"Enabled", 2}}) {
    platform::Bstr text(name);
    LPOLESTR names[] = {text.Get()};
    DISPID found = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0x400, &found), S_OK);
    EXPECT_EQ(found, id);
  }
  platform::Unadvise(ctrl_.Get(), IID__IZEBTargetInfoSelEvents, &first);
  platform::Unadvise(ctrl_.Get(), IID__IZEBTargetInfoSelEvents, &second);
}

TEST_F(SelCtrlTest, BrowseAndCreateAskInTheTargetsFolderAndTouchNothing) {
  DWORD cookie = 0;
  auto sink = Sink("s");
  ASSERT_EQ(platform::Advise(ctrl_.Get(), sink.Get(), IID__IZEBTargetInfoSelEvents, &cookie), S_OK);
  const std::string cwd = SelCtrlCwd();
  const std::string browsed = folder_ + "/a.cfg", created = dir_ + "/created.cfg";
  {
    // The answer holds only within its block, so each click gets its own reply and its own record
    // of requests.
    platform::ScopedFileAnswer answer(std::vector<std::string>{browsed});
    platform::ui::DialogItem(Item(IDC_SEL_BROWSE)).Click();
    ASSERT_EQ(answer.Requests().size(), 1u);
    // Browse must insist on an existing file. Create, checked further down, must not set this
    // flag, because its file may be new.
    EXPECT_NE(answer.Requests()[0].flags & OFN_FILEMUSTEXIST, 0u);
    // Compared with TargetsFolder() itself, not with folder_, which may have lost its trailing
    // slash.
    EXPECT_EQ(answer.Requests()[0].initialFolder, TargetsFolder());
    EXPECT_EQ(answer.Requests()[0].defaultExtension, "cfg");
  }
  EXPECT_EQ(Path(), browsed);
  EXPECT_EQ(Edit(), browsed);
  // a.cfg is in the list as "Board A", yet a path picked through Browse leaves no entry selected,
  // unlike the listed path set through the property in the test above.
  EXPECT_EQ(SendMessage(Item(IDC_SEL_LIST), LB_GETCURSEL, 0, 0), -1);
  {
    platform::ScopedFileAnswer answer(std::vector<std::string>{created});
    platform::ui::DialogItem(Item(IDC_SEL_CREATE)).Click();
    ASSERT_EQ(answer.Requests().size(), 1u);
    EXPECT_EQ(answer.Requests()[0].flags & OFN_FILEMUSTEXIST, 0u);
  }
  {
    // An empty answer stands for the user cancelling the dialog.
    platform::ScopedFileAnswer cancel(std::vector<std::string>{});
    platform::ui::DialogItem(Item(IDC_SEL_BROWSE)).Click();  // cancelled: nothing changes
  }
  EXPECT_EQ(Path(), created);
  // Create only reports the chosen path; writing the file is left to whoever handles the event.
  EXPECT_FALSE(std::filesystem::exists(created));
  // Checked after all three clicks, so the cancelled one is covered too: it must not add a second
  // path event.
  EXPECT_EQ(events_, (std::vector<std::string>{"s:1:" + browsed, "s:1:" + created, "s:2"}));
  // File dialogs can change the process's working directory, which would break relative paths
  // elsewhere in the program.
  EXPECT_EQ(SelCtrlCwd(), cwd);
  platform::Unadvise(ctrl_.Get(), IID__IZEBTargetInfoSelEvents, &cookie);
}

TEST_F(SelCtrlTest, RegistrationWritesTheControlKeys) {
  // SetUp registered the module.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kSelCtrlClassKey, nullptr), "KRV TargetInfoSelCtrl Class");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.TargetInfoSelCtrl.4.5\\CLSID", nullptr),
            "{F67B5F2E-91DD-4D1B-A7E4-C00533F0DFBA}");
  // "<missing>" is the fixture's answer for an absent key. The control registers only its
  // versioned ProgID, so neither this name nor the matching subkey below may exist.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.TargetInfoSelCtrl", nullptr), "<missing>");
  const std::string key = kSelCtrlClassKey;
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\VersionIndependentProgID").c_str(), nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), "ThreadingModel"), "Apartment");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\Control").c_str(), nullptr), "");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\Insertable").c_str(), nullptr), "");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\MiscStatus").c_str(), nullptr), "0");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\MiscStatus\\1").c_str(), nullptr), "131473");
  // The expected text is built from the module path registered under InprocServer32, so the check
  // holds wherever the module was built.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\ToolboxBitmap32").c_str(), nullptr),
            GetString(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str(), nullptr) + ", 102");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, (key + "\\TypeLib").c_str(), nullptr),
            "{7B4C8CAF-58EB-4A33-9256-BD52917CB2F7}");

  // Runs last because it removes the keys read above. The pointer is checked before the call, as
  // GetProcAddress returns null for an export it cannot find.
  auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(targbaseModule_, "DllUnregisterServer"));
  ASSERT_NE(unreg, nullptr);
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kSelCtrlClassKey, nullptr), "<missing>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "KRV.TargetInfoSelCtrl.4.5", nullptr), "<missing>");
}

// The suite's settings of a generated board (its krv.ini as the user's "ZebIni") name the board's
// Targets folder: the control lists the board's configuration from there.
TEST_F(TargbaseFixture, TheGeneratedBoardsConfigurationIsListed) {
  AfxEnableControlContainer();
  // Resolves the ".." so that the text comparisons below can match. canonical throws if the
  // directory does not exist.
  const std::string share = std::filesystem::canonical(KRV_BIN_DIR "/../share").string();
  // Must be set before TargetsFolder is asked and before the control is created, as both depend on
  // this setting.
  SetString(HKEY_CURRENT_USER, kSuiteKey, "ZebIni", share + "/krv.ini");
  std::string folder = TargetsFolder();
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  EXPECT_EQ(folder, share + "/Targets");
  CWnd host, control;
  ASSERT_TRUE(host.CreateEx(0, nullptr, "Choose target", WS_CAPTION | WS_VISIBLE, 0, 0, 340, 320, nullptr, 0));
  ASSERT_TRUE(control.CreateControl(kTargetInfoSelCtrlProgId, nullptr, WS_VISIBLE | WS_TABSTOP, CRect(4, 4, 330, 310),
                                    &host, 100));
  const HWND face = GetWindow(control.m_hWnd, GW_CHILD);
  ASSERT_NE(face, nullptr);
  // The texts are copied into strings, so the windows can be destroyed before the check.
  const auto lines = SelCtrlLines(GetDlgItem(face, IDC_SEL_LIST));
  control.DestroyWindow();
  host.DestroyWindow();
  EXPECT_NE(std::find(lines.begin(), lines.end(), share + "/Targets/cm-sim.cfg"), lines.end())
      << ::testing::PrintToString(lines);
}

TEST_F(SelCtrlTest, HostShowsTheControlInItsWindow) {
  const std::string shot = dir_ + "/choose-target.png";
  // Runs the host as a separate process with the test's directory as its working directory. Its
  // error output is printed if the exit code is not 0.
  const krvtest::ProgramRun run =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvhost", "show", "choose-target", "--shot", shot}, dir_);
  EXPECT_EQ(run.code, 0) << run.err;
  // file_size throws for a missing file, so existence is tested first and a missing picture counts
  // as 0 bytes.
  EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0u, 0u);
}

TEST_F(SelCtrlTest, CreatedAloneOrAggregated) {
  // An outer object's controlling unknown: a plain counted object answering only IUnknown.
  struct Outer : IUnknown {
    // Starts at 1 for the test's own hold. The object lives on the stack, so Release only counts
    // and never deletes.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID iid, void** object) override {
      if (iid != IID_IUnknown) return E_NOINTERFACE;
      *object = this;
      AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } outer;
  platform::ComPtr<IUnknown> inner;
  // COM requires IID_IUnknown when an outer object is passed. The pointer returned is the
  // control's own unknown, which the outer object would normally keep.
  ASSERT_EQ(CoCreateInstance(CLSID_TargetInfoSelCtrl, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            S_OK);
  platform::ComPtr<IZEBTargetInfoSelCtrl> viaInner;
  EXPECT_EQ(inner->QueryInterface(IID_PPV_ARGS(&viaInner)), S_OK);
  // Interfaces of an aggregated object count their references on the outer object, so this one is
  // released while inner still keeps the control alive.
  viaInner = nullptr;
  inner = nullptr;
  // Back at the starting value, which shows that the control gave back each reference it took on
  // the outer object.
  EXPECT_EQ(outer.refs, 1u);
}

}  // namespace
