// Installation folders from the installation-information object and from the registry, module
// help files and their opening, the document reader's registration and component registration.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <optional>

#include "framework/base/profile/RegKey.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/ScopedEnv.h"

namespace {

class InstallPathsTest : public RegisteredComponents {
 protected:
  // The suite's machine key with the given values ("" leaves a value out).
  static void SuiteKey(const char* path, const char* helpPath) {
    Win32Ext::CRegKey key(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.IsOpen());
    if (*path) key.SetValue("Path", path);
    if (*helpPath) key.SetValue("HelpPath", helpPath);
  }
};

TEST_F(InstallPathsTest, NothingKnownGivesZero) {
  std::string path = "unchanged";
  EXPECT_EQ(QueryZEBPath(path), 0);
  EXPECT_EQ(QueryZEBHelpPath(path), 0);
  EXPECT_EQ(QueryZEBCpuDbsPath(path), 0);
  EXPECT_EQ(ZEBGetPersonalApplicationPath(path), 0);
  EXPECT_EQ(path, "");
  path = "x";
  EXPECT_EQ(ZEBGetIniFilePath(path), 0);
  EXPECT_EQ(path, "");
}

TEST_F(InstallPathsTest, RegistryValuesStandInForTheObject) {
  SuiteKey("", "");
  std::string path;
  EXPECT_EQ(QueryZEBPath(path), 0);   // the key without "Path"
  EXPECT_EQ(QueryZEBHelpPath(path), 0);

  SuiteKey("/opt/korvan", "");
  EXPECT_EQ(QueryZEBPath(path), 1);
  EXPECT_EQ(path, "/opt/korvan");
  EXPECT_EQ(QueryZEBHelpPath(path), 1);
  EXPECT_EQ(path, "/opt/korvan/Help");
  EXPECT_EQ(QueryZEBCpuDbsPath(path), 0);  // no registry fallback

  SuiteKey("C:\\Suite", "");
  EXPECT_EQ(QueryZEBHelpPath(path), 1);
  EXPECT_EQ(path, "C:\\Suite\\Help");

  SuiteKey("/opt/korvan", "/usr/share/doc/korvan");
  EXPECT_EQ(QueryZEBHelpPath(path), 1);
  EXPECT_EQ(path, "/usr/share/doc/korvan");
}

// Points HOME at a folder for as long as it lives, without the desktop's folder variables.
class HomeFolder {
 public:
  explicit HomeFolder(const std::string& folder) : home_("HOME", folder) {}

 private:
  ScopedEnv home_;
  ScopedEnv documents_{"XDG_DOCUMENTS_DIR", nullptr};
  ScopedEnv data_{"XDG_DATA_HOME", nullptr};
};

// The installation object of krvutils, seeded through the registry and its krv.ini, answers
// before the registry fallbacks.
TEST_F(InstallPathsTest, TheInstallationObjectComesFirst) {
  TempDir files;
  for (const char* folder : {"registry", "object/help", "cpu", "app", "user", "home"})
    std::filesystem::create_directories(files.File(folder));
  const HomeFolder home(files.File("home"));  // no default data folders
  SuiteKey(files.File("registry").c_str(), "/opt/registry/help");
  const std::string ini = files.Write("krv.ini", "[Path]\nBase=" + files.File("object") + "\nHelp=" +
                                                     files.File("object/help") + "\nCpuDbs=" + files.File("cpu") + "\n");
  {
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(user.IsOpen());
    user.SetValue("ZebIni", ini.c_str());
    user.SetValue("AppData", files.File("app").c_str());
  }
  Register(KRV_BIN_DIR "/krvutils.so");
  std::string path;
  EXPECT_EQ(QueryZEBPath(path), 1);
  EXPECT_EQ(path, files.File("object"));
  EXPECT_EQ(QueryZEBHelpPath(path), 1);
  EXPECT_EQ(path, files.File("object/help"));
  EXPECT_EQ(QueryZEBCpuDbsPath(path), 1);
  EXPECT_EQ(path, files.File("cpu"));
  EXPECT_EQ(ZEBGetIniFilePath(path), 1);
  EXPECT_EQ(path, ini);
  EXPECT_EQ(ZEBGetPersonalApplicationPath(path), 1);
  EXPECT_EQ(path, files.File("app"));  // no user data folder: the application data folder
  {
    Win32Ext::CRegKey user(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    user.SetValue("UserData", files.File("user").c_str());
  }
  EXPECT_EQ(ZEBGetPersonalApplicationPath(path), 1);
  EXPECT_EQ(path, files.File("user"));

  GUID clsid{};
  EXPECT_EQ(CheckCompReg("KRV.Utilities.4.5", clsid), 1);
  EXPECT_EQ(clsid, CLSID_CoZEBUtilities);
  EXPECT_EQ(CheckCompReg("KRV.Nothing.4.5"), 0);
  EXPECT_EQ(CheckCompReg(nullptr), 0);
}

// A copy of the help test module in a folder of the test's own, with a desktop opener that
// writes what it was given.
class ModuleHelpTest : public InstallPathsTest {
 protected:
  void SetUp() override {
    InstallPathsTest::SetUp();
    module_ = files_.File("bin/krvhelptestmod.so");
    std::filesystem::create_directories(files_.File("bin"));
    std::filesystem::copy_file(KRV_TEST_BIN_DIR "/krvhelptestmod.so", module_);
    handle_ = LoadLibrary(module_.c_str());
    ASSERT_NE(handle_, nullptr) << platform::GetLastLoadError();
    const std::string opener = files_.Write("opener/xdg-open",
                                            "#!/bin/sh\n"
                                            "printf '%s\\n' \"$@\" > \"$KRV_TEST_OPENED\"\n"
                                            "exit ${KRV_TEST_OPENER_EXIT:-0}\n");
    chmod(opener.c_str(), 0755);
    path_.emplace("PATH", files_.File("opener"));
    opened_.emplace("KRV_TEST_OPENED", files_.File("opened.txt"));
  }
  void TearDown() override {
    openerExit_.reset();
    opened_.reset();
    path_.reset();
    if (handle_) FreeLibrary(handle_);
    InstallPathsTest::TearDown();
  }
  template <class F>
  F* Function(const char* name) {
    return reinterpret_cast<F*>(GetProcAddress(handle_, name));
  }
  std::string HelpFile(int* found) {
    char buffer[4096] = {};
    *found = Function<int(char*, int)>("HelpFileOfThisModule")(buffer, sizeof buffer);
    return buffer;
  }
  std::string Opened() { return ReadAll(files_.File("opened.txt")); }

  TempDir files_;
  std::string module_;
  HMODULE handle_ = nullptr;
  std::optional<ScopedEnv> path_, opened_, openerExit_;
  DisplayEnvironment display_{":0"};  // the desktop the opener stands for
};

TEST_F(ModuleHelpTest, HelpFileBesideTheModuleThenInTheHelpFolder) {
  int found = 0;
  EXPECT_EQ(HelpFile(&found), files_.File("bin/krvhelptestmod.chm"));
  EXPECT_EQ(found, 0);  // neither beside the module nor a help folder

  SuiteKey("/opt/korvan", files_.File("help").c_str());
  files_.Write("help/krvhelptestmod.chm", "help");
  EXPECT_EQ(HelpFile(&found), files_.File("help/krvhelptestmod.chm"));
  EXPECT_EQ(found, 1);

  files_.Write("bin/krvhelptestmod.chm", "help beside");
  EXPECT_EQ(HelpFile(&found), files_.File("bin/krvhelptestmod.chm"));
  EXPECT_EQ(found, 1);
}

TEST_F(ModuleHelpTest, HelpOpensWithTheDesktopOpener) {
  auto open = Function<int(unsigned)>("OpenHelpOfThisModule");
  auto openContext = Function<int()>("OpenContextHelpOfThisModule");
  EXPECT_EQ(open(0xFFFFFFFFu), 0);  // no help file: the opener is not asked
  EXPECT_EQ(Opened(), "");

  const std::string help = files_.Write("bin/krvhelptestmod.chm", "help");
  EXPECT_EQ(open(0xFFFFFFFFu), 1);
  EXPECT_EQ(Opened(), help + "\n");
  std::filesystem::remove(files_.File("opened.txt"));
  EXPECT_EQ(open(42), 1);
  EXPECT_EQ(Opened(), help + "\n");
  std::filesystem::remove(files_.File("opened.txt"));
  EXPECT_EQ(openContext(), 1);
  EXPECT_EQ(Opened(), help + "\n");

  openerExit_.emplace("KRV_TEST_OPENER_EXIT", "4");  // the opener found no viewer
  EXPECT_EQ(open(42), 0);
  path_.emplace("PATH", files_.File("nowhere"));  // no opener at all
  EXPECT_EQ(open(42), 0);
  EXPECT_EQ(OpenWithDesktopOpener(nullptr), 0);
}

TEST_F(ModuleHelpTest, HelpGoesThroughHtmlHelpWithTheContext) {
  auto open = Function<int(unsigned)>("OpenHelpOfThisModule");
  const std::string help = files_.Write("bin/krvhelptestmod.chm", "help");
  {
    platform::ScopedHelpAnswer answer;
    EXPECT_EQ(open(42), 1);
    EXPECT_EQ(open(0xFFFFFFFFu), 1);
    const auto requests = answer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].file, help);
    EXPECT_EQ(requests[0].command, HH_HELP_CONTEXT);
    EXPECT_EQ(requests[0].data, 42u);
    EXPECT_EQ(requests[1].command, HH_DISPLAY_INDEX);
  }
  {
    platform::ScopedHelpAnswer noViewer(false);  // no window for the context: the index is tried
    EXPECT_EQ(open(42), 0);
    const auto requests = noViewer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].command, HH_DISPLAY_INDEX);
  }
  DisplayEnvironment none(nullptr);
  EXPECT_EQ(open(42), 0);  // no desktop, no viewer
  EXPECT_EQ(Opened(), "");
}

TEST_F(ModuleHelpTest, ApplicationHelpPathMovesIntoTheHelpFolder) {
  CWinApp app("Test");
  auto prepare = Function<void(CWinApp*)>("PrepareHelpOfThisModule");
  prepare(&app);
  EXPECT_EQ(app.m_pszHelpFilePath, nullptr);  // no help folder: unchanged

  SuiteKey("/opt/korvan", "/opt/korvan/help");
  prepare(&app);
  ASSERT_NE(app.m_pszHelpFilePath, nullptr);
  EXPECT_STREQ(app.m_pszHelpFilePath, "/opt/korvan/help/krvhelptestmod.chm");
  PrepareZEBModuleHelpPath(app, "/usr/lib/korvan/krvtarg.so");
  EXPECT_STREQ(app.m_pszHelpFilePath, "/opt/korvan/help/krvtarg.hlp");
}

// A component's start points its own application object at the host program's help, and the
// program's application object (which the family libraries' dialogs reach) at the same file.
TEST_F(InstallPathsTest, AComponentsStartPointsItsApplicationAtTheHostsHelp) {
  SuiteKey("/opt/korvan", "/opt/korvan/help");
  Register(KRV_TEST_BIN_DIR "/krvapptestmod.so");
  CWinApp program("Test");
  platform::ComPtr<IPersist> part;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.AppTestPart.4.5", &part), S_OK);
  auto* helpFile = reinterpret_cast<int (*)(char*, int)>(GetProcAddress(registry_.Module(0), "HelpFileOfThisLibrary"));
  ASSERT_NE(helpFile, nullptr);
  char buffer[4096] = {};
  helpFile(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/opt/korvan/help/korvanhost.chm");
  EXPECT_EQ(AfxGetApp(), &program);
  EXPECT_STREQ(program.m_pszHelpFilePath, "/opt/korvan/help/korvanhost.chm");
}

TEST_F(InstallPathsTest, DocumentReaderRegistration) {
  TempDir files;
  const std::string control = files.Write("reader/pdf control.so", "x");
  std::string path = "x";
  EXPECT_EQ(GetAdobeReaderPath(path), 0);
  EXPECT_EQ(path, "");
  {
    Win32Ext::CRegKey key(HKEY_CLASSES_ROOT, "CLSID\\{CA8A9780-280D-11CF-A24D-444553540000}\\InprocServer32", 1);
    ASSERT_TRUE(key.IsOpen());
    key.SetValue(nullptr, (control + " /embedded").c_str());
  }
  EXPECT_EQ(GetAdobeReaderPath(path), 1);
  EXPECT_EQ(path, control);

  EXPECT_EQ(CheckZEBCompatibleReaderIsInstalled(), 0);  // no version key
  { Win32Ext::CRegKey nine(HKEY_LOCAL_MACHINE, "Software\\Adobe\\Acrobat Reader\\9.0", 1); }
  EXPECT_EQ(CheckReaderVersion(9), 1);
  EXPECT_EQ(CheckZEBCompatibleReaderIsInstalled(), 0);  // 9 is not one of the compatible ones
  { Win32Ext::CRegKey seven(HKEY_LOCAL_MACHINE, "Software\\Adobe\\Adobe Acrobat\\7.0", 1); }
  EXPECT_EQ(CheckReaderVersion(7), 1);
  EXPECT_EQ(CheckZEBCompatibleReaderIsInstalled(), 1);

  std::filesystem::remove(control);  // registered but gone
  EXPECT_EQ(GetAdobeReaderPath(path), 0);
  EXPECT_EQ(CheckZEBCompatibleReaderIsInstalled(), 0);
}

}  // namespace
