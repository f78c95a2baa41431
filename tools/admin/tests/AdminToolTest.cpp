// The administration tool's command line, and its batch requests run as a program for their exit
// codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "framework/base/profile/RegKey.h"
#include "platform/core/Process.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/admin/MyCommandLineInfo.h"
#include "tools/admin/tests/AdminProgramFixture.h"

namespace fs = std::filesystem;

namespace {

// Checks krvadmin on two levels. The first test parses argument lists in this process through
// Parse, which puts a program name in front so that the given arguments start at index 1, as they
// do in a real argv. The fixture tests start the built program in the private work folder and
// judge it by exit code, output text and the files or registry keys it leaves. Registry and
// folders last for a whole test, so the order of runs within a test matters.
CMyCommandLineInfo Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "krvadmin");
  CMyCommandLineInfo info;
  info.ParseCommandLine(static_cast<int>(args.size()), args.data());
  return info;
}

TEST(AdminCommandLine, SwitchesValuesAndPendingParameters) {
  // With x as the value, the file name is taken from the next parameter, r.rpt, and the location
  // stays empty. With xy the value is itself the file name, and the next parameter becomes the
  // location.
  auto x = Parse({"/GenAdminReport=x", "r.rpt"});
  EXPECT_TRUE(x.m_bGenAdminReport);
  EXPECT_EQ(x.m_strReportFile, "r.rpt");
  EXPECT_EQ(x.m_strLocation, "");
  auto xy = Parse({"/GenAdminReport=xy", "loc"});
  EXPECT_EQ(xy.m_strReportFile, "xy");
  EXPECT_EQ(xy.m_strLocation, "loc");
  // Without a value the switch waits: the first free parameter fills it and the second goes to the
  // location.
  auto pending = Parse({"/GenAdminReport", "/tmp/r.rpt", "/opt/install/"});
  EXPECT_EQ(pending.m_strReportFile, "/tmp/r.rpt");
  EXPECT_EQ(pending.m_strLocation, "/opt/install/");
  auto absolute = Parse({"/PathInfo=/tmp/p.ini"});
  EXPECT_TRUE(absolute.m_bPathInfo);
  EXPECT_EQ(absolute.m_strPathInfoFile, "/tmp/p.ini");
  // A dash works like a slash and case is ignored, but the whole name must match, as the trailing
  // X in the next case shows.
  EXPECT_TRUE(Parse({"-clearcurrentuser"}).m_bClearCurrentUser);
  auto unknown = Parse({"/ClearCurrentUserX", "-Bogus"});
  EXPECT_FALSE(unknown.m_bClearCurrentUser);
  EXPECT_EQ(unknown.m_nPendingValue, 0);
  // The first unknown switch is kept; -Bogus does not replace it.
  EXPECT_EQ(unknown.m_strUnknown, "/ClearCurrentUserX");
  EXPECT_TRUE(Parse({"--help"}).m_bHelp);
  EXPECT_EQ(Parse({"--help"}).m_strUnknown, "");
  // Any switch beginning with Version is Version; its value follows one separator of any kind.
  auto version = Parse({"/GenReleaseVer:out.ver", "-VERSIONs", "4.5.2", "loc"});
  // The s after VERSION counts as the separator and leaves no value, so the next parameter, 4.5.2,
  // is taken instead.
  EXPECT_TRUE(version.m_bGenReleaseVer);
  EXPECT_EQ(version.m_strReleaseFile, "out.ver");
  EXPECT_EQ(version.m_strReleaseText, "4.5.2");
  EXPECT_EQ(version.m_strLocation, "loc");
  // Here T is the separator, which leaves ext as the value.
  EXPECT_EQ(Parse({"/VersionText"}).m_strReleaseText, "ext");
  auto data = Parse({"/CreateUserData", "d:data", "/CreateUserDataCommon"});
  EXPECT_TRUE(data.m_bCreateUserData);
  EXPECT_TRUE(data.m_bCreateUserDataCommon);
  EXPECT_EQ(data.m_strDataFolder, "d:data");
  // A word without a slash or dash is a plain parameter even if it spells a switch. The real
  // switch comes last with nothing to fill it, so its pending number, 3, remains.
  auto last = Parse({"GenAdminReport", "/GenAdminReport"});
  EXPECT_EQ(last.m_strLocation, "GenAdminReport");
  EXPECT_EQ(last.m_strReportFile, "");
  EXPECT_EQ(last.m_nPendingValue, 3);
}

class AdminProgramTest : public AdminProgramFixture {
 protected:
  // The program starts in work_, so relative file names in the arguments end up there. A start or
  // wait that fails is recorded as a test failure, and the exit code is still read and returned.
  int Run(const std::vector<std::string>& args) {
    platform::Process process;
    process.RedirectOutput(work_ / "output.txt");
    EXPECT_TRUE(process.Start(KRV_BIN_DIR "/krvadmin", args, work_.Path()));
    EXPECT_EQ(process.Wait(60000), WAIT_OBJECT_0);
    return static_cast<int>(process.ExitCode());
  }
  static bool UserKeyExists(const char* path) {
    Win32Ext::CRegKey key;
    return key.Open(HKEY_CURRENT_USER, path, 0, 1) != 0;
  }
};

TEST_F(AdminProgramTest, BatchRequestsEndWithTheirExitCodes) {
  EXPECT_EQ(Run({"/ClearCurrentUser"}), 1) << "no Software\\Quendra key";
  // The key is given subkeys and a sibling, to show that the whole tree below Korvan4 goes while
  // Other stays.
  MakeKey(HKEY_CURRENT_USER, "Software\\Quendra\\Korvan4\\4.5\\Deep");
  MakeKey(HKEY_CURRENT_USER, "Software\\Quendra\\Other");
  EXPECT_EQ(Run({"-clearcurrentuser"}), 0);
  EXPECT_FALSE(UserKeyExists("Software\\Quendra\\Korvan4"));
  EXPECT_TRUE(UserKeyExists("Software\\Quendra\\Other"));
  // Software\Quendra still exists here because of Other, so the 1 answers for the missing Korvan4
  // key.
  EXPECT_EQ(Run({"/ClearCurrentUser"}), 1) << "nothing left to remove";

  // Only the first request in dispatch order is served.
  const std::string data = work_ / "userdata";
  // The user data request wins although /PathInfo stands first on the command line. This must run
  // before the next request, which does create p.ini.
  EXPECT_EQ(Run({"/PathInfo=p.ini", "/CreateUserData", data}), 0);
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_FALSE(fs::exists(work_ / "p.ini"));

  EXPECT_EQ(Run({"/PathInfo=p.ini"}), 0);
  const std::string paths = ReadAll(work_ / "p.ini");
  EXPECT_NE(paths.find("[Path Information]"), std::string::npos) << paths;
  EXPECT_NE(paths.find("ZebIni="), std::string::npos) << paths;

  EXPECT_EQ(Run({"/GenAdminReport=xy", KRV_BIN_DIR}), 0);
  EXPECT_TRUE(fs::is_regular_file(work_ / "xy"));
  // The same rule as in the parser test: the report goes to r.rpt, and no file named x may appear.
  EXPECT_EQ(Run({"/GenAdminReport=x", "r.rpt", KRV_BIN_DIR}), 0);
  EXPECT_TRUE(fs::is_regular_file(work_ / "r.rpt"));
  EXPECT_FALSE(fs::exists(work_ / "x"));
  EXPECT_EQ(Run({"/GenReleaseVer"}), 1) << "no location";
  // The text of /Version ends up as the Release entry of the written file.
  EXPECT_EQ(Run({"/GenReleaseVer=out.ver", "/Version=4.5", KRV_BIN_DIR}), 0);
  EXPECT_NE(ReadAll(work_ / "out.ver").find("Release=4.5"), std::string::npos);
}

TEST_F(AdminProgramTest, SetupDialogsCannotBeShownWithoutADisplay) {
  EXPECT_EQ(Run({"/SetupUserData"}), 1);
  EXPECT_NE(ReadAll(work_ / "output.txt").find("Select User Data Folder: not shown (no display)"), std::string::npos);
  EXPECT_EQ(Run({"/SetupFileAssoc"}), 1);
  // A dialog that was not shown must not have created a folder in the home either.
  EXPECT_FALSE(fs::exists(home_ / "Documents"));
}

TEST_F(AdminProgramTest, TheMainWindowNeedsADisplay) {
  // No arguments and a lone location both lead to the main window. The output is compared whole,
  // so nothing else may be printed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {KRV_BIN_DIR}}) {
    EXPECT_EQ(Run(args), 1);
    const std::string output = ReadAll(work_ / "output.txt");
    EXPECT_EQ(output, "krvadmin: no display to show the main window on; use a batch switch\n");
  }
}

// The usage, an unknown switch and batch requests that cannot be served: one line on standard
// error that says why (the usage after an unknown switch), and a non-zero exit.
TEST_F(AdminProgramTest, UsageUnknownSwitchesAndFailedRequestsSayWhy) {
  TempDir empty_registry;
  const struct {
    std::vector<std::string> args;
    bool unregistered;  // with a registry that holds nothing
    int code;
    std::string err;
  } cases[] = {
      {{"/NoSuchSwitch", KRV_BIN_DIR}, false, 2, "krvadmin: unknown switch /NoSuchSwitch\nusage: krvadmin"},
      {{"/ClearCurrentUserX"}, false, 2, "krvadmin: unknown switch /ClearCurrentUserX\n"},
      {{"/GenReleaseVer=out.ver"},
       false,
       1,
       "krvadmin: /GenReleaseVer: no location given: name the installation folder to list after the switches\n"},
      {{"/GenReleaseVer"}, false, 1, "krvadmin: /GenReleaseVer: no release file given (/GenReleaseVer=FILE)\n"},
      {{"/GenReleaseVer=out.ver", work_ / "missing"},
       false,
       1,
       "krvadmin: /GenReleaseVer: " + work_ / "missing" + ": no such folder\n"},
      {{"/PathInfo=p.ini"},
       true,
       1,
       "krvadmin: /PathInfo: the installation paths come from KRV.Utilities.4.5, which is not registered (register "
       "/s FOLDER over the components' folder)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // Lives for one round of the loop, so the empty registry applies to its own case and not to
    // those after it.
    std::optional<ScopedEnv> registry;
    if (c.unregistered) registry.emplace("KRV_REGISTRY_DIR", empty_registry.Path());
    std::vector<std::string> args{KRV_BIN_DIR "/krvadmin"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const krvtest::ProgramRun run = krvtest::RunProgramIn(args, home_.Path(), 60, work_.Path());
    EXPECT_EQ(run.code, c.code);
    // A search limited to position 0 tests for a prefix, so the usage may follow the expected
    // text.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    // Cases with code 2 are exempt because the usage follows their first line.
    if (c.code == 1) EXPECT_EQ(krvtest::LineCount(run.err), 1u) << run.err;
    // A request that fails must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(work_ / "out.ver"));
    EXPECT_FALSE(fs::exists(work_ / "p.ini"));
  }
  for (const char* help : {"--help", "/?", "-h"}) {
    const krvtest::ProgramRun run =
        krvtest::RunProgramIn({KRV_BIN_DIR "/krvadmin", help}, home_.Path(), 60, work_.Path());
    // Help that was asked for is a success: it goes to standard output, and standard error stays
    // empty.
    EXPECT_EQ(run.code, 0) << help;
    EXPECT_EQ(run.err, "") << help;
    for (const char* name : {"/ClearCurrentUser", "/GenReleaseVer", "/Version", "/GenAdminReport", "/PathInfo",
                             "/CreateUserData", "/CreateUserDataCommon", "/CreateAppData", "/CreateVokData",
                             "/SetupUserData", "/SetupFileAssoc", "/CreateFileAssoc", "--help"})
      EXPECT_NE(run.out.find(name), std::string::npos) << help << " " << name;
  }
}

TEST_F(AdminProgramTest, CreateFileAssocAssociatesTheCurrentUser) {
  // The program folder is read from the machine's key, while the association is written under the
  // current user's classes. The extension names zeb_wsp_file, and that key's open command must
  // hold the path set here.
  SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path", "/opt/korvan");
  EXPECT_EQ(Run({"/CreateFileAssoc"}), 0);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Classes\\.wsp", nullptr), "zeb_wsp_file");
  EXPECT_NE(GetString(HKEY_CURRENT_USER, "Software\\Classes\\zeb_wsp_file\\shell\\open\\command", nullptr)
                .find("/opt/korvan/ZEBVisualPlatform"),
            std::string::npos);
}

}  // namespace
