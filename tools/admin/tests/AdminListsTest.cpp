// The administration tool's lists over a location built from the build's modules, the release
// file and the diagnostic report.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/RegKey.h"
#include "platform/core/Text.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tools/admin/InstInfoList.h"
#include "tools/admin/InstModsList.h"
#include "tools/admin/PathInfoList.h"
#include "tools/admin/RegCompsList.h"
#include "tools/admin/ReportFile.h"
#include "tools/admin/SysModsList.h"
#include "tools/admin/VerFileHandler.h"
#include "tools/admin/ZEBAdministratorApp.h"

namespace fs = std::filesystem;

namespace {

// ToString fills a string passed to it, so this wrapper lets a version stand directly in a
// comparison or a failure message.
std::string VersionText(const MfcExt::CVersionNumber& version) {
  std::string text;
  version.ToString(text);
  return text;
}

// The catalogue's rows, its group headings counted or not: a new module's row changes no test.
size_t CatalogRows(bool withGroups) {
  // The catalogue has no count: its end is a row with a null name. Installed-module lists are held
  // against the count with groups, the release file's [Modules] section against the count without,
  // as group rows are not written there.
  size_t rows = 0;
  for (const ModuleCatalogEntry* row = g_ModuleCatalog; row->name; ++row)
    if (withGroups || row->kind != mkGroup) ++rows;
  return rows;
}

template <typename List>
auto* Find(List& list, const std::string& name) {
  // Gives the first record whose name equals `name`, case included. The list keeps ownership, so
  // the pointer is good only while the list holds that record.
  for (auto& record : list.m_records) {
    if (name == record->GetName()) return record.get();
  }
  ADD_FAILURE() << name << " not listed";
  // ADD_FAILURE marks the test failed but does not leave it, so a null goes back to the caller.
  // The cast gives both returns the same pointer type, which `auto*` needs; decltype does not
  // evaluate m_records[0], so an empty list is no problem here.
  return decltype(list.m_records[0].get())(nullptr);
}

// Every key=value line of one section of an ini file, read by Python's configparser.
std::map<std::string, std::string> PythonSection(const std::string& file, const std::string& section) {
  // The parser's defaults would change what the tests compare: optionxform=str keeps the case of
  // keys, interpolation=None takes '%' literally, and strict=False accepts a repeated section or
  // key, the last value winning.
  const std::string script =
      "import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read_file(open(sys.argv[1],encoding='utf-8'))\n"
      "[print(k+'='+v) for k,v in c.items(sys.argv[2])]\n";
  TempDir dir;
  const std::string py = dir.Write("read.py", script);
  // The quotes keep a section name with a space, such as "Installed Modules", one argument.
  // Standard error is joined to the output so that a Python failure, a missing section for
  // instance, shows up in the returned map.
  const std::string out = CommandOutput("/usr/bin/python3 '" + py + "' '" + file + "' '" + section + "' 2>&1");
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    const size_t eq = line.find('=');
    // The line is split at its first '=', so a value may hold more of them: "Keep=1" gives Keep ->
    // 1. A line without '=' is kept under '!' plus its text, so an error message from Python
    // appears as an unexpected key.
    values[eq == std::string::npos ? "!" + line : line.substr(0, eq)] =
        eq == std::string::npos ? "" : line.substr(eq + 1);
    at = end + 1;
  }
  return values;
}

// A location with copies of the build's modules and data files; logpane.dll and the other target
// interfaces are left out. Registered from there in each test's fresh registry.
class AdminLocationTest : public RegistryFixture {
 protected:
  // The folder is filled once and shared by the suite's tests. A test that adds release.ver,
  // update.ver or krv.tlb to it has to remove them again: a release.ver left behind would change
  // the "(unknown)" release that the report test expects.
  static void SetUpTestSuite() {
    location_ = new TempDir();
    for (const char* name : {"krvutils.so", "korvan.so", "targbase.so"})
      fs::copy_file(std::string(KRV_BIN_DIR "/") + name, location_->File(name));
    for (const char* name : {"Types_KRV.dat", "FlashDrv_KRV.dat"})
      fs::copy_file(std::string(KRV_BIN_DIR "/../share/") + name, location_->File(name));
    location_->Write("Targets.zpp", "targets");
  }
  static void TearDownTestSuite() {
    delete location_;
    location_ = nullptr;
  }
  // The base class goes first because the modules are registered in the registry it sets up. A
  // failed ASSERT here ends SetUp, and googletest then skips the test body.
  void SetUp() override {
    RegistryFixture::SetUp();
    for (const char* name : {"krvutils.so", "korvan.so", "targbase.so"})
      ASSERT_NE(registry_.Register(location_->File(name)), nullptr) << registry_.error;
  }
  static std::string Location() { return location_->Path(); }

  static TempDir* location_;
  // The order of these members matters: both variables take their values from home_, so it has to
  // be constructed before them, and it is destroyed after them.
  TempDir home_;
  ScopedEnv homeEnv_{"HOME", home_.Path()};
  ScopedEnv dataEnv_{"XDG_DATA_HOME", home_ / "data"};
};
TempDir* AdminLocationTest::location_ = nullptr;

// The framework library carries its version and description, as the other modules do.
TEST(AdminModuleVersionTest, FrameworkLibraryHasItsVersionAndDescription) {
  // The index depends on the order of the catalogue's rows. The name check that follows stops the
  // test if a row was inserted before this one, rather than judging another module.
  CInstMod krvlib(&g_ModuleCatalog[6]);
  ASSERT_STREQ(g_ModuleCatalog[6].name, "krvlib.dll");
  krvlib.m_strPath = KRV_BIN_DIR "/libkrvlib.so";
  ASSERT_TRUE(krvlib.ReadVersionInfo());
  const MfcExt::CVersionNumber& v = krvlib.m_fileVersion;
  // The fourth part is left out of the comparison, so a new build number does not fail the test.
  EXPECT_EQ(platform::Format("%u.%u.%u", v.GetMajor(), v.GetMinor(), v.GetBuild()), "4.5.0");
  EXPECT_EQ(krvlib.m_strDescription, "KRV Framework Library");
}

TEST_F(AdminLocationTest, InstalledModulesJudgedAgainstReleaseAndUpdateFiles) {
  // The version is read from the built module and the release file's line made from it, so the
  // test holds for whatever version the build carries. Adding 9 to the last part makes the listed
  // and installed versions differ there alone.
  CInstMod probe(&g_ModuleCatalog[3]);  // krvutils.dll
  probe.m_strPath = location_->File("krvutils.so");
  ASSERT_TRUE(probe.ReadVersionInfo());
  const MfcExt::CVersionNumber& v = probe.m_fileVersion;
  auto text = [](ULONG a, ULONG b, ULONG c, ULONG d) { return platform::Format("%u.%u.%u.%u", a, b, c, d); };
  // korvan.dll is listed in both files (update.ver wins), krvutils older than listed but with
  // another build only, targbase newer, krvlib listed as 0.0.0.0.
  location_->Write("release.ver",
                   "[Version]\r\nProduct=KRV\r\nRelease=4.5.1\r\nBuild=12\r\n[Modules]\r\n"
                   "krvutils.dll=" +
                       text(v.GetMajor(), v.GetMinor(), v.GetBuild(), v.GetRevision() + 9) +
                       ",reg\r\ntargbase.dll=99.0.0.0,reg\r\nkorvan.dll=0.1.0.0,reg\r\nkrvlib.dll=0.0.0.0\r\n");
  location_->Write("update.ver", "[Version]\r\nUpdate=U1\r\nBuild=3\r\n[Modules]\r\nkorvan.dll=0.0.1.0,reg\r\n");

  CVerFileHandler handler;
  handler.Read(Location());
  EXPECT_EQ(handler.m_strRelease, "4.5.1");
  // Both files have a Build key. The 3 of update.ver is kept in a member of its own and does not
  // mix with the 12 of release.ver.
  EXPECT_EQ(handler.m_strUpdateBuild, "3");
  CInstModsList list(&handler);
  ASSERT_TRUE(list.Scan(Location(), handler.m_bUpdateFound));
  ASSERT_EQ(list.m_records.size(), CatalogRows(true));

  CInstMod* utils = Find(list, "krvutils.dll");
  EXPECT_TRUE(utils->m_bPresent);
  // Registration depends on the kind of row and on presence: a registered module at this location
  // is rsHere, the missing logpane.dll is rsUnknown, and a data file, which is not registered at
  // all, is rsNone.
  EXPECT_EQ(utils->m_regStatus, rsHere);
  EXPECT_EQ(utils->m_versionStatus, vsMatch);
  EXPECT_EQ(Find(list, "targbase.dll")->m_versionStatus, vsOlder);
  EXPECT_EQ(Find(list, "korvan.dll")->m_versionStatus, vsNewer);  // against update.ver's 0.0.1
  EXPECT_FALSE(Find(list, "logpane.dll")->m_bPresent);
  EXPECT_EQ(Find(list, "logpane.dll")->m_regStatus, rsUnknown);
  CInstMod* types = Find(list, "Types_KRV.dat");
  EXPECT_TRUE(types->m_bPresent);
  EXPECT_EQ(types->m_regStatus, rsNone);
  EXPECT_TRUE(types->m_fileVersion.IsValid()) << "the data file's Version value";
  CInstMod* targets = Find(list, "Targets.zpp");
  EXPECT_TRUE(targets->m_bPresent);
  EXPECT_EQ(targets->m_versionStatus, vsNotListed);

  // The location's files are judged without a trailing separator and with one alike.
  CVerFileHandler again;
  again.Read(Location() + "/");
  EXPECT_EQ(again.GetModuleStatus("krvlib.dll", v), vsNotListed);
  EXPECT_EQ(again.GetModuleStatus("notlisted.dll", v), vsNotListed);
  // The location is shared with the suite's other tests, which expect no version files in it.
  fs::remove(location_->File("release.ver"));
  fs::remove(location_->File("update.ver"));
}

TEST(AdminVersionStatus, BuildIgnoredAndUpdateFirst) {
  TempDir dir;
  dir.Write("release.ver", "[Modules]\nmod.dll=4.5.12,reg\nother.dll=1.0.0.0\n");
  dir.Write("update.ver", "[Modules]\nother.dll=2.0.0.0\n");
  CVerFileHandler handler;
  handler.Read(dir.Path());
  const struct {
    const char* name;
    const char* installed;
    tagVersionStatus status;
  } cases[] = {{"mod.dll", "4.5.12.999", vsMatch},
               {"mod.dll", "4.5.11.0", vsOlder},
               {"mod.dll", "4.6.0.0", vsNewer},
               {"other.dll", "2.0.0.5", vsMatch},
               {"MOD.DLL", "4.5.12.0", vsMatch}};
  for (const auto& c : cases) {
    EXPECT_EQ(handler.GetModuleStatus(c.name, MfcExt::CVersionNumber(c.installed)), c.status)
        << c.name << " " << c.installed;
  }
  // No release.ver's build without the file, and "(unknown)" in the report keys.
  Profile::CIniProfile report(dir.File("r.rpt").c_str());
  // Two situations are told apart: files that were found but have no [Version] section give empty
  // values, and a folder without the files gives "(unknown)". The second handler writes its keys
  // over those of the first in the same report.
  handler.WriteReportKeys(report);
  EXPECT_EQ(report.Read("Main", "Release", "", 64), "");
  EXPECT_EQ(report.Read("Main", "UpdateBuild", "", 64), "");
  CVerFileHandler none;
  none.Read(dir.File("missing"));
  none.WriteReportKeys(report);
  EXPECT_EQ(report.Read("Main", "Build", "", 64), "(unknown)");
  EXPECT_EQ(report.Read("Main", "Update", "", 64), "(unknown)");
}

TEST(AdminVersionInfo, TheSuitesModulesAreFoundAsBuiltWithTheirVersions) {
  CVerFileHandler handler;
  CInstModsList list(&handler);
  // The handler has read no folder, so this scan is about presence and paths; no version status is
  // checked.
  ASSERT_TRUE(list.Scan(KRV_BIN_DIR, 0));
  // The framework library, the command and log window and the generic target interface: present,
  // with a version and a description of their own.
  for (const char* name : {"krvlib.dll", "logpane.dll", "krvtarg.dll"}) {
    SCOPED_TRACE(name);
    CInstMod* module = Find(list, name);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->m_bPresent);
    // For this library presence is enough here, as FrameworkLibraryHasItsVersionAndDescription
    // checks its version and description.
    if (std::string(name) == "krvlib.dll") continue;
    CInfoItemBase item;
    // A fresh item is given the path the scan found, which shows that this path leads to a file
    // whose version information can be read.
    item.m_strPath = module->m_strPath;
    ASSERT_TRUE(item.ReadVersionInfo());
    EXPECT_TRUE(item.m_fileVersion.GetMajor() != 0 || item.m_fileVersion.GetMinor() != 0);
    EXPECT_FALSE(item.m_strDescription.empty());
  }
}

TEST(AdminVersionInfo, BuildPartComesFromTheFixedWords) {
  CInfoItemBase item;
  item.m_strPath = KRV_TEST_BIN_DIR "/admintest_version.so";
  ASSERT_TRUE(item.ReadVersionInfo());
  EXPECT_EQ(VersionText(item.m_fileVersion), "4.5.12.77");
  EXPECT_EQ(item.m_strDescription, "Version test module");
  EXPECT_EQ(item.m_strSpecialBuild, "special");

  CInfoItemBase self;
  // Nothing is created at this path: the tool's own program name is enough to get its built-in
  // version and description. An item with an empty path fails instead.
  self.m_strPath = "/any/where/krvadmin.exe";
  ASSERT_TRUE(self.ReadVersionInfo());
  EXPECT_EQ(VersionText(self.m_fileVersion), "2.12.8.4413");
  EXPECT_EQ(self.m_strDescription, "Quendra Korvan Administration and Diagnostic Tool");
  CInfoItemBase empty;
  EXPECT_FALSE(empty.ReadVersionInfo());
}

TEST(AdminPaths, CanonicalFormsCompareWithCaseCounting) {
  TempDir dir;
  const std::string file = dir.Write("sub/Module.so", "x");
  fs::create_symlink(file, dir.File("link.so"));
  // Links, ".." and a trailing separator are resolved before comparing, so different spellings of
  // one file are the same path. A difference in case makes another file, and an empty path equals
  // nothing.
  EXPECT_TRUE(IsSamePath(dir.File("link.so"), file));
  EXPECT_TRUE(IsSamePath(dir.File("sub/../sub/Module.so"), file));
  EXPECT_TRUE(IsSamePath(dir.File("sub/"), dir.File("sub")));
  EXPECT_FALSE(IsSamePath(dir.File("sub/module.so"), file));
  EXPECT_FALSE(IsSamePath("", file));
}

TEST_F(AdminLocationTest, CopyRegisteredElsewhereIsNotRegisteredHere) {
  TempDir other;
  // SetUp registered the module from location_, so this copy is present in a folder the registry
  // does not point to.
  fs::copy_file(location_->File("krvutils.so"), other.File("krvutils.so"));
  CVerFileHandler handler;
  CInstModsList list(&handler);
  ASSERT_TRUE(list.Scan(other.Path(), 0));
  EXPECT_TRUE(Find(list, "krvutils.dll")->m_bPresent);
  EXPECT_EQ(Find(list, "krvutils.dll")->m_regStatus, rsNotHere);

  CRegCompsList components(&handler);
  ASSERT_TRUE(components.Scan(other.Path(), 0));
  CRegComp* utils = Find(components, "krvutils.dll");
  // The two lists use the status differently. For installed modules rsHere means registered from
  // the scanned folder; for components it means registered anywhere, and m_bAtLocation says
  // whether that is the scanned folder. The same module is thus rsNotHere above and rsHere here.
  EXPECT_EQ(utils->m_regStatus, rsHere);
  EXPECT_FALSE(utils->m_bAtLocation);
  EXPECT_TRUE(utils->IsAtLocation(Location() + "/"));
  // Rows without a ProgID are not listed; groups and the type library are.
  for (auto& record : components.m_records) EXPECT_STRNE(record->GetName(), "krvlib.dll");
  EXPECT_EQ(Find(components, "krv.tlb")->m_regStatus, rsNotHere);
  EXPECT_EQ(Find(components, "logpane.dll")->m_regStatus, rsNotHere);
}

TEST_F(AdminLocationTest, ReleaseFileFromTheLocationKeepsOtherSectionsAndIsAccepted) {
  KRV_NEED_TOOL(HavePython(), "python3");
  TempDir out;
  // The file starts with old values to show what is replaced, what is dropped and what is kept.
  const std::string file = out.Write("release.ver", "[Version]\r\nProduct=Old\r\nBuild=77\r\n[Extra]\r\nKeep=1\r\n");
  CZEBAdministratorApp app;
  ASSERT_TRUE(app.GenerateReleaseFile(Location(), file, "4.5.2"));

  auto version = PythonSection(file, "Version");
  // The whole section is compared, so this also proves that the old Build=77 is gone and not
  // merely that Product and Release were set.
  EXPECT_EQ(version, (std::map<std::string, std::string>{{"Product", "KRV"}, {"Release", "4.5.2"}}));
  EXPECT_EQ(PythonSection(file, "Extra")["Keep"], "1");
  auto modules = PythonSection(file, "Modules");
  EXPECT_EQ(modules.size(), CatalogRows(false));  // the catalogue without its group rows
  // A module missing from the location is still written, with version 0.0.0.0. The ",reg" mark
  // comes from the catalogue row and not from the file found: logpane.dll has it though absent,
  // krvlib.dll does not.
  EXPECT_EQ(modules["logpane.dll"], "0.0.0.0,reg");
  EXPECT_EQ(modules["krvlib.dll"], "0.0.0.0");
  EXPECT_NE(modules["krvutils.dll"].find(",reg"), std::string::npos);
  EXPECT_NE(modules["krvutils.dll"], "0.0.0.0,reg");

  // The registration tool takes the written file's [Modules] as its list of components.
  fs::copy_file(file, location_->File("release.ver"), fs::copy_options::overwrite_existing);
  fs::copy_file(KRV_BIN_DIR "/krv.tlb", location_->File("krv.tlb"), fs::copy_options::overwrite_existing);
  // CommandOutput hands back text, so the shell appends the exit status as "exit=0" for the check
  // below. The command runs in the output folder, with the location given as an argument.
  const std::string log = CommandOutput("cd '" + out.Path() + "' && " KRV_BIN_DIR "/register /s /NoUnregOld '" +
                                        Location() + "' 2>&1; echo exit=$?");
  // Both files are removed before the next ASSERT, which could end the test early and leave them
  // in the shared location. The type library is therefore gone when the list is scanned: its
  // status and path come from its registration, and the location check needs no file there.
  fs::remove(location_->File("release.ver"));
  fs::remove(location_->File("krv.tlb"));
  EXPECT_NE(log.find("exit=0"), std::string::npos) << log;
  EXPECT_NE(log.find("krvutils"), std::string::npos) << log;
  // The registration tool registered the location's type library: the list of registered
  // components finds it there.
  CVerFileHandler registeredHandler;
  CRegCompsList registered(&registeredHandler);
  ASSERT_TRUE(registered.Scan(Location(), 0));
  CRegComp* typeLibrary = Find(registered, "krv.tlb");
  EXPECT_EQ(typeLibrary->m_regStatus, rsHere);
  EXPECT_EQ(typeLibrary->m_strPath, location_->File("krv.tlb"));
  EXPECT_TRUE(typeLibrary->m_bAtLocation);

  CVerFileHandler handler;
  CInstModsList unscanned(&handler);
  // A list that was never scanned refuses to write a release file, and an empty location makes the
  // whole request fail.
  EXPECT_FALSE(unscanned.WriteReleaseFile(out.File("never.ver"), ""));
  EXPECT_FALSE(app.GenerateReleaseFile("", out.File("never.ver"), ""));
}

// Every row of the four list sections of a report.
std::map<std::string, std::string> ReportRows(const std::string& file) {
  std::map<std::string, std::string> rows;
  for (const char* section :
       {kSectionInstalledModules, kSectionRegisteredComponents, kSectionSystemModules, kSectionPathInformation}) {
    // The section name goes before the key because one module has a row in several sections:
    // "Installed Modules/krvutils.dll" and "Registered Components/krvutils.dll" stay apart. [Main]
    // is left out, as its creation time may differ between two reports.
    for (const auto& [key, value] : PythonSection(file, section)) rows[std::string(section) + "/" + key] = value;
  }
  return rows;
}

TEST_F(AdminLocationTest, ReportReadsBackToTheSameRows) {
  KRV_NEED_TOOL(HavePython(), "python3");
  TempDir out;
  const std::string first = out.File("first.rpt");
  CZEBAdministratorApp app;
  ASSERT_TRUE(app.GenerateAdminReport(Location(), first));
  // rfind with start position 0 can match at the very beginning only, so this tests that the
  // report starts with its heading.
  EXPECT_EQ(ReadAll(first).rfind("; KRV4 installed components report\r\n", 0), 0u);
  auto main = PythonSection(first, "Main");
  EXPECT_EQ(main["Path"], Location());
  EXPECT_EQ(main["AdminVersion"], "2.12.8");
  EXPECT_EQ(main["Release"], "(unknown)");
  // These two values depend on who runs the test and when, so one is checked against its possible
  // values and the other by its length.
  EXPECT_TRUE(main["Admin"] == "yes" || main["Admin"] == "no");
  EXPECT_EQ(main["Creation"].size(), 18u) << main["Creation"];
  const auto rows = ReportRows(first);
  // Group headings are not written as rows, whereas a module that is absent gets a row with an
  // empty value, as korvanhost.exe does.
  EXPECT_EQ(rows.count("Installed Modules/Applications:"), 0u);
  EXPECT_EQ(rows.at("Installed Modules/korvanhost.exe"), "");
  EXPECT_NE(rows.at("Installed Modules/krvutils.dll").find(",reg"), std::string::npos);
  EXPECT_NE(rows.at("Registered Components/krvutils.dll").find(location_->File("krvutils.so")), std::string::npos);
  EXPECT_EQ(rows.at("Path Information/UserData"), "");

  CVerFileHandler handler;
  CInstModsList installed(&handler);
  CRegCompsList registered(&handler);
  CSysModsList system(&handler);
  CPathInfoList paths;
  CReportFile report(first.c_str());
  // ReadReport takes its rows from the section selected last, so each SetSection has to come right
  // before the list that belongs to it.
  report.SetSection(kSectionInstalledModules);
  ASSERT_TRUE(installed.ReadReport(report));
  report.SetSection(report.RegCompsSection());
  ASSERT_TRUE(registered.ReadReport(report));
  EXPECT_TRUE(Find(registered, "krvutils.dll")->m_bAtLocation);
  report.SetSection(kSectionSystemModules);
  ASSERT_TRUE(system.ReadReport(report));
  report.SetSection(kSectionPathInformation);
  ASSERT_TRUE(paths.ReadReport(report));
  const std::string second = out.File("second.rpt");
  ASSERT_TRUE(CZEBAdministratorApp::WriteReport(second, Location(), handler, installed, registered, system, paths));
  // The second report was written from lists filled by reading, not by scanning, so equal rows
  // mean that reading loses nothing the four sections hold.
  EXPECT_EQ(ReportRows(second), rows);
  EXPECT_FALSE(CZEBAdministratorApp::WriteReport(out.File("no/such/folder/x.rpt"), Location(), handler, installed,
                                                 registered, system, paths));
}

TEST(AdminReportRows, OldSectionNameUnregisteredAndCheckOff) {
  TempDir dir;
  // The first two fields join into one version: "4.5.12,3" reads as 4.5.12.3. The path follows the
  // third field. The last field is optional: without it, as for krvutils.dll, the check is off;
  // the 1 for korvan.dll means checked and passed.
  const std::string rows = "krvutils.dll=4.5.12,3,4.5,/opt/k/krvutils.so\nkorvan.dll=1.2.3,4,4.5,/opt/k/korvan.so,1\n";
  // The section's name depends on the version of the tool that wrote the report. A report with no
  // AdminVersion, or with 2.7.0, has the old name; from 2.7.1 on it is the new one.
  const struct {
    const char* adminVersion;
    const char* section;
  } cases[] = {{"", kSectionRegisteredComponentsOld},
               {"AdminVersion=2.7.0\n", kSectionRegisteredComponentsOld},
               {"AdminVersion=2.7.1\n", kSectionRegisteredComponents},
               {"AdminVersion=2.12.8\n", kSectionRegisteredComponents}};
  for (const auto& c : cases) {
    const std::string file = dir.Write("r.rpt", std::string("; KRV4 installed components report\n[Main]\n") +
                                                    c.adminVersion + "[" + c.section + "]\n" + rows +
                                                    "[Installed Modules]\nkrvutils.dll=4.5.12,3,4.5\n"
                                                    "korvan.dll=4.5.1,,,2,4.5,REG\n");
    CReportFile report(file.c_str());
    EXPECT_STREQ(report.RegCompsSection(), c.section) << c.adminVersion;
    report.SetSection(report.RegCompsSection());
    CVerFileHandler handler;
    CRegCompsList registered(&handler);
    ASSERT_TRUE(registered.ReadReport(report));
    CRegComp* utils = Find(registered, "krvutils.dll");
    EXPECT_EQ(utils->m_regStatus, rsHere);
    EXPECT_EQ(VersionText(utils->m_fileVersion), "4.5.12.3");
    EXPECT_EQ(utils->m_strPath, "/opt/k/krvutils.so");
    EXPECT_FALSE(utils->m_bViCheck);
    EXPECT_TRUE(Find(registered, "korvan.dll")->m_bViCheck);
    EXPECT_TRUE(Find(registered, "korvan.dll")->m_bViPassed);
    // A module without a row in the section keeps its record and is taken as not registered.
    EXPECT_EQ(Find(registered, "targbase.dll")->m_regStatus, rsNotHere);

    report.SetSection(kSectionInstalledModules);
    CInstModsList installed(&handler);
    ASSERT_TRUE(installed.ReadReport(report));
    EXPECT_TRUE(Find(installed, "krvutils.dll")->m_bPresent);
    EXPECT_EQ(Find(installed, "krvutils.dll")->m_regStatus, rsUnknown);
    EXPECT_EQ(Find(installed, "korvan.dll")->m_regStatus, rsHere);  // a run of commas counts as one
    EXPECT_EQ(VersionText(Find(installed, "korvan.dll")->m_fileVersion), "4.5.1.2");
    EXPECT_FALSE(Find(installed, "targbase.dll")->m_bPresent);
  }
}

TEST_F(RegistryFixture, AdminRegisteredServerOfAnotherFolderAndQuotedPaths) {
  // The lookup goes from the ProgID to its CLSID and from there to the InprocServer32 key, so the
  // test has to write both steps.
  SetString(HKEY_CLASSES_ROOT, "KRV.Utilities.4.5\\CLSID", nullptr, "{11111111-2222-3333-4444-555555555555}");
  SetString(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", nullptr,
            "  \"/opt/other folder/krvutils.so\"  ");
  SetString(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32", "ThreadingModel",
            "Both");
  CRegComp record(&g_ModuleCatalog[3]);
  ASSERT_TRUE(record.LookUpRegistration());
  // Outer blanks and quotes are stripped, but the blank inside the folder name stays.
  EXPECT_EQ(record.m_strPath, "/opt/other folder/krvutils.so");
  EXPECT_EQ(record.m_strThreadingModel, "Both");
  EXPECT_FALSE(record.IsAtLocation("/opt/korvan"));
  EXPECT_TRUE(record.IsAtLocation("/opt/other folder/"));

  // A .NET assembly's CodeBase URL gives a path that keeps its '/'.
  static const ModuleCatalogEntry assembly = {"asm.dll",     true,    "",    mkNetAssembly, true,
                                              "KRV.Asm.4.5", nullptr, false, "KRV.Asm"};
  SetString(HKEY_CLASSES_ROOT, "KRV.Asm.4.5\\CLSID", nullptr, "{21111111-2222-3333-4444-555555555555}");
  // The ProgID with a version and the one without lead to the same class, which is what makes the
  // check below count as passed.
  SetString(HKEY_CLASSES_ROOT, "KRV.Asm\\CLSID", nullptr, "{21111111-2222-3333-4444-555555555555}");
  SetString(HKEY_CLASSES_ROOT, "CLSID\\{21111111-2222-3333-4444-555555555555}\\InprocServer32", "CodeBase",
            "file:///opt/x/asm.so");
  CRegComp net(&assembly);
  ASSERT_TRUE(net.LookUpRegistration());
  EXPECT_EQ(net.m_strPath, "/opt/x/asm.so");
  EXPECT_TRUE(net.m_bViCheck);
  EXPECT_TRUE(net.m_bViPassed);
  CRegComp missing(&g_ModuleCatalog[4]);
  EXPECT_FALSE(missing.LookUpRegistration());
  EXPECT_EQ(missing.m_regStatus, rsNotHere);
}

TEST(AdminSystemModules, ZlibFoundAtOrAboveItsMinimum) {
  // System modules are judged against minimum versions and not against release files, so this scan
  // works without a handler.
  CSysModsList list(nullptr);
  ASSERT_TRUE(list.Scan(0));
  ASSERT_EQ(list.m_records.size(), 9u);
  CSysMod* zlib = Find(list, "libz.so.1");
  ASSERT_TRUE(zlib->m_bPresent);
  EXPECT_NE(zlib->m_strPath.find("libz.so.1"), std::string::npos);
  // The zlib of the machine running the test may be any version from the minimum up, so both
  // results are right.
  EXPECT_TRUE(zlib->m_versionStatus == vsMatch || zlib->m_versionStatus == vsNewer) << VersionText(zlib->m_fileVersion);
  EXPECT_EQ(zlib->m_fileVersion.GetMajor(), 1u);
}

TEST_F(RegistryFixture, AdminInstalledProductsInTableOrder) {
  CInstInfoList products;
  // With no product keys in the registry yet, Gather reports that it found nothing.
  EXPECT_FALSE(products.Gather());
  const std::string base = std::string(kUninstallKey) + "\\";
  SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[4].uninstallKey).c_str(), "DisplayName", "Korvan 4.5");
  SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[4].uninstallKey).c_str(), "DisplayVersion", "4.5.3");
  SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[3].uninstallKey).c_str(), "DisplayName", "Korvan 4.4");
  SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[3].uninstallKey).c_str(), "InstallLocation", "/opt/k44");
  // This key has a version but no DisplayName, so it is not taken for an installed product: three
  // keys are written and two products come out.
  SetString(HKEY_LOCAL_MACHINE, (base + g_InstalledProducts[1].uninstallKey).c_str(), "DisplayVersion", "4.2");
  ASSERT_TRUE(products.Gather());
  ASSERT_EQ(products.size(), 2u);
  // Entry 4 was written before entry 3, yet Korvan 4.4 comes first: the order is that of
  // g_InstalledProducts, not of the registry writes.
  EXPECT_EQ(products[0].m_strProduct, "Korvan 4.4");
  EXPECT_EQ(products[0].m_strLocation, "/opt/k44");
  EXPECT_EQ(products[1].m_strVersion, "4.5.3");
}

}  // namespace
