// The registration tool run as a program, each test on its own registry and its own copy of the
// tool (the log file lies beside the program).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <optional>

#include "framework/base/profile/RegKey.h"
#include "platform/com/Com.h"
#include "platform/core/Process.h"
#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";
// CRegisterRun::kSeparator with the line end that the console output adds. It is printed without
// an ok or FAIL mark, so it can be compared as a whole line.
constexpr const char* kSeparator = "---------------------------\n";
// COM keeps the file path of a type library below its GUID, version, language and platform: here
// version 4.5, language 0 and win32. The path is the default value of this key.
constexpr const char* kTypeLibraryFile = "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.5\\0\\win32";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RegisterToolTest : public RegistryFixture {
 protected:
  // What one run left behind, copied out of the files because the next run uses the same file
  // names again.
  struct Result {
    // Differs from the codes the tests expect, so a Result that was never filled in cannot pass
    // for a good run.
    int exitCode = -1;
    std::string output;  // standard output and error
    std::string log;
  };

  // Optional, so that the changed environment begins in SetUp, after the base fixture is ready,
  // and ends in TearDown, before the base fixture is taken down.
  std::optional<ScopedEnv> noDisplay_, noWayland_, dataHome_;
  void SetUp() override {
    RegistryFixture::SetUp();
    // No older installation of this account and no display may take part.
    dataHome_.emplace("XDG_DATA_HOME", files_ / "data");
    noDisplay_.emplace("DISPLAY", nullptr);
    noWayland_.emplace("WAYLAND_DISPLAY", nullptr);
    // The folder name counts: Run looks for the log at prog/register.log, beside this copy.
    program_ = Copy(KRV_BIN_DIR "/register", "prog", "register");
  }
  void TearDown() override {
    // Undone in the reverse order of what a nested scope would need, and before the base fixture
    // goes, which mirrors SetUp.
    dataHome_.reset();
    noWayland_.reset();
    noDisplay_.reset();
    RegistryFixture::TearDown();
  }

  // Copies a file into a folder below the test's folder (created) and returns the new path.
  std::string Copy(const std::string& from, const std::string& folder, const std::string& name) {
    // A folder that already exists is no error, so several files can be copied into one folder. An
    // empty folder name stands for the test's own folder.
    fs::create_directories(files_ / folder);
    const std::string to = files_ / folder + "/" + name;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // Module("regtest_component", "work", "good.so") puts regtest_component.so into work as good.so.
  // The behaviour is that of the module, while the tool lists and registers the new name.
  std::string Module(const char* module, const std::string& folder, const std::string& name) {
    return Copy(std::string(KRV_TEST_BIN_DIR "/") + module + ".so", folder, name);
  }
  // The copy writes its arguments to its own path with ".args" added, so the place and name chosen
  // here decide where a test finds the record: old/register gives old/register.args.
  std::string Recorder(const std::string& folder, const std::string& name) {
    return Copy(KRV_TEST_BIN_DIR "/regtest_recorder", folder, name);
  }
  // Unlike Installation, this leaves the folder without krv.tlb. Registering it then gives a
  // failed type library line, which the status does not count but which still shows in the exit
  // code.
  std::string Folder(const std::string& name) {
    fs::create_directories(files_ / name);
    return files_ / name;
  }
  // A work folder with the build's type library in it.
  std::string Installation(const std::string& name) {
    Copy(KRV_BIN_DIR "/krv.tlb", name, "krv.tlb");
    return files_ / name;
  }

  // Waits for the tool to end before it reads the output and the log, since both are complete only
  // then. An empty workingDir leaves the choice of folder to Process.
  Result Run(const std::vector<std::string>& args, const std::string& workingDir = {}) {
    Result result;
    const std::string out = files_ / "output.txt";
    platform::Process process;
    process.RedirectOutput(out);
    // EXPECT and not ASSERT: the fatal checks of googletest return without a value, which a
    // function returning a Result cannot do.
    EXPECT_TRUE(process.Start(program_, args, workingDir));
    // Two minutes, in milliseconds. The limit must stay above the time the tool itself waits for a
    // hanging host program, or the test of that case would fail here first.
    EXPECT_EQ(process.Wait(120000), WAIT_OBJECT_0);
    result.exitCode = static_cast<int>(process.ExitCode());
    result.output = ReadAll(out);
    // One test puts a folder in the place of the log file; the log text then stays empty.
    if (fs::is_regular_file(files_ / "prog/register.log")) result.log = ReadAll(files_ / "prog/register.log");
    return result;
  }

  // A value that is not there reads as "<missing>", which the tests compare with to prove that an
  // entry was removed.
  static std::string Suite(const char* name) { return GetString(HKEY_LOCAL_MACHINE, kSuiteKey, name); }
  // Opens for reading only, which never creates a key, so asking does not change the answer of a
  // later check. A failure of any kind counts as absent.
  static bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  TempDir files_;
  std::string program_;
};

// The ProgIDs below HKEY_CLASSES_ROOT whose class lives in a library of the folder.
std::vector<std::string> ProgIdsOfFolder(const std::string& folder) {
  // The names are collected first and looked up afterwards, so the enumeration of the root is over
  // before other keys below it are opened.
  std::vector<std::string> names;
  Win32Ext::CRegKey root(HKEY_CLASSES_ROOT, nullptr, 0, 1);
  char name[256];
  root.BeginKeyEnum();
  while (root.GetNextKey(name, sizeof name)) names.push_back(name);
  std::vector<std::string> progIds;
  for (const std::string& name : names) {
    // CLSID holds the classes themselves, and names with a leading point are file extensions;
    // neither is a ProgID.
    if (name == "CLSID" || name[0] == '.') continue;
    CLSID clsid{};
    // Keys such as TypeLib or a plain file type lead to no class and drop out here.
    if (FAILED(platform::ClsidFromProgId(name, &clsid))) continue;
    std::string server;
    platform::ReadClassesRootText("CLSID\\" + platform::GuidToString(clsid) + "\\InprocServer32", &server);
    // The slash ends the folder name: for /x/bin a server /x/bin/a.so matches, but /x/bin2/a.so
    // does not.
    if (server.rfind(folder + "/", 0) == 0) progIds.push_back(name);
  }
  return progIds;
}

TEST_F(RegisterToolTest, RegistersEveryLibraryOfTheBuildAndUnregistersThem) {
  // Two entries outside the suite's own key and classes. They are checked after the unregistration
  // at the end, to show that neither run removes too much.
  SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Other", "Keep", "yes");
  SetString(HKEY_CLASSES_ROOT, "Unrelated.Thing\\CLSID", nullptr, "{00000000-0000-0000-0000-000000000001}");
  // Stale sub-keys, some of them nested, so the tool has to remove whole trees and not just empty
  // keys.
  for (const char* sub : {"AddOns\\One", "CompilerAddIns", "TargIntfs\\Two\\Three", "View Server\\Four"}) {
    MakeKey(HKEY_LOCAL_MACHINE, (std::string(kSuiteKey) + "\\" + sub).c_str());
  }

  const Result reg = Run({"/s", KRV_BIN_DIR});
  EXPECT_EQ(reg.exitCode, 0) << reg.output;
  EXPECT_FALSE(Has(reg.output, "FAIL")) << reg.output;
  size_t libraries = 0;
  // The expected lines come from the folder itself, so a library added to the build is covered
  // without a change here. The driver names that ProcessAllDlls passes over would get no line and
  // fail this check.
  for (const auto& entry : fs::directory_iterator(KRV_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".so") {
      ++libraries;
      EXPECT_TRUE(Has(reg.output, "ok   Register " + name + "\n")) << name;
    }
  }
  // Without this an empty build folder would pass, because the loop above would have checked
  // nothing.
  EXPECT_GT(libraries, 0u);
  // The separator stands right before the type library line, which proves that the library comes
  // ahead of the components.
  EXPECT_TRUE(Has(reg.output, std::string(kSeparator) + "ok   Register krv.tlb\n")) << reg.output;
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kTypeLibraryFile, nullptr), KRV_BIN_DIR "/krv.tlb");
  EXPECT_TRUE(Has(reg.output, "ZEB registration succeeded !\n"));
  EXPECT_EQ(Suite("Path"), KRV_BIN_DIR);
  // The stale entries are gone; a library of the build may write its own below the same keys.
  for (const char* sub : {"AddOns\\One", "CompilerAddIns", "TargIntfs\\Two", "View Server\\Four"}) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kSuiteKey) + "\\" + sub)) << sub;
  }

  // Every class a library of the build registered is created through the registry.
  const std::vector<std::string> progIds = ProgIdsOfFolder(KRV_BIN_DIR);
  // One ProgID that must be there keeps the loop below, and the check for an empty list after
  // unregistering, from passing on nothing.
  EXPECT_NE(std::find(progIds.begin(), progIds.end(), "KRV.Utilities.4.5"), progIds.end());
  for (const std::string& progId : progIds) {
    CLSID clsid{};
    // Fatal, because the creation below would otherwise go on with an all-zero class id.
    ASSERT_TRUE(SUCCEEDED(platform::ClsidFromProgId(progId, &clsid))) << progId;
    platform::ComPtr<IUnknown> object;
    // IUnknown is the interface that COM objects have in common, so this tests the registered path
    // and the class factory and asks nothing else of the class. The ComPtr releases the object at
    // the end of each round.
    EXPECT_TRUE(SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                           reinterpret_cast<void**>(&object))))
        << progId;
  }

  const Result unreg = Run({"/s", "/u", KRV_BIN_DIR});
  EXPECT_EQ(unreg.exitCode, 0) << unreg.output;
  EXPECT_TRUE(ProgIdsOfFolder(KRV_BIN_DIR).empty());
  // When unregistering, the type library comes last, directly before the status text.
  EXPECT_TRUE(Has(unreg.output, "ok   Unregister krv.tlb\nZEB registration succeeded !\n")) << unreg.output;
  // Version 4.5 was the only one registered, so the whole GUID key goes with it; with another
  // version present it stays, as the type library test shows.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}"));
  for (const std::string& progId : progIds) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, progId)) << progId;
  // UpdatePathEntry removes only the Path value; the suite key itself has to survive.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSuiteKey));
  EXPECT_EQ(Suite("Path"), "<missing>");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Other", "Keep"), "yes");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "Unrelated.Thing\\CLSID"));
}

TEST_F(RegisterToolTest, FailedLibrariesAreMarkedCountedAndLogged) {
  const std::string work = Folder("work");
  // The extension alone makes ProcessAllDlls take the file, so the failure comes from the loader.
  files_.Write("work/broken.so", "this is no library\n");
  Module("regtest_component", "work", "good.so");

  const Result run = Run({"/s", work});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Has(run.output, "FAIL Register broken.so\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "ok   Register good.so\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "ZEB registration finished: 1 components failed !\n")) << run.output;
  // The loader's own text follows the failure.
  const size_t load = run.log.find("Load " + work + "/broken.so failed\r\n  ");
  ASSERT_NE(load, std::string::npos) << run.log;
  // The tool's line has no colon after the file name, so a match can only come from the loader's
  // text.
  EXPECT_TRUE(Has(run.log.substr(load), "broken.so:")) << run.log;
  EXPECT_TRUE(Has(run.log, "Register " + work + "/good.so ok\r\n")) << run.log;
  // The path has to be that of the copy in the work folder, not that of the module it was copied
  // from.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "CLSID\\{5B1E0C7A-2F43-4D8B-9E61-7C3A28D4F015}\\InprocServer32", nullptr),
            work + "/good.so");

  // A library whose registration entry fails, and one without any entry, which counts as registered.
  const std::string other = Folder("other");
  Module("regtest_fail", "other", "fail.so");
  Module("regtest_plain", "other", "plain.so");
  const Result second = Run({"/s", other});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_TRUE(Has(second.log, "Register " + other + "/fail.so failed\r\n")) << second.log;
  // A library without a registration entry leaves no trace in the log; only its list line tells
  // that it was processed.
  EXPECT_FALSE(Has(second.log, "plain.so")) << second.log;
  EXPECT_TRUE(Has(second.output, "ok   Register plain.so\n")) << second.output;
  EXPECT_TRUE(Has(second.output, "ZEB registration finished: 1 components failed !\n")) << second.output;
}

TEST_F(RegisterToolTest, TheReleaseFileSelectsTheComponents) {
  const std::string work = Installation("work");
  // a.dll, c.dll, e.ocx and f.dll are registered; the kind is compared without case, so REG will
  // do. b.dll has no kind, and the kind of x.dll is " reg" with a blank, so both are passed over.
  // d.dll has no built file, r.txt is neither library, control nor program, the next line has an
  // empty name, and ../outside.dll is refused for its slash. [Later] does not end the list, so
  // f.dll and ZebDesktop.exe still count.
  files_.Write("work/release.ver",
               "[Version]\r\nProduct=KRV\r\nRelease=4.5.12\r\n[Modules]\r\n"
               "a.dll=4.5.2.1,reg\r\nb.dll=4.5.2.1\r\nc.dll=1.0,REG\r\nd.dll=1.0,reg\r\ne.ocx=1.0,reg\r\n"
               "n.dll=1.0,net\r\nx.dll=1.0, reg\r\nr.txt=1.0,reg\r\n=1.0,reg\r\n../outside.dll=1.0,reg\r\n"
               "[Later]\r\nf.dll=1.0,reg\r\nZebDesktop.exe=4.5,reg\r\n");
  // d.so is left out on purpose, so that d.dll is listed without a file. The release file says
  // .dll or .ocx where the built files end in .so.
  for (const char* name : {"a.so", "b.so", "c.so", "e.so", "n.so", "x.so", "f.so", "r.txt"}) {
    Module("regtest_plain", "work", name);
  }
  // Lies exactly where ../outside.dll would lead, so only the check of the name can keep it out,
  // not the lack of a file.
  Module("regtest_plain", "", "outside.so");
  Recorder("work", "ZebDesktop");
  // ProcessKnownDlls changes this key only if it exists, so the test has to create it first.
  MakeKey(HKEY_CLASSES_ROOT, "CLSID\\{58A968A5-E3CE-4743-9CE4-A27357009527}\\InprocServer32");

  const Result run = Run({"/s", work});
  EXPECT_TRUE(Has(run.log, "Release.ver found --> processing known DLL's\r\n")) << run.log;
  // The lines follow the order of the release file and show its names, not those of the built
  // files. n.dll is the one counted failure: its kind is net, and the log names the reason.
  const std::string lines =
      std::string(kSeparator) +
      "ok   Register krv.tlb\nok   Register a.dll\nok   Register c.dll\nok   Register e.ocx\nFAIL Register n.dll\nok   Register f.dll\n"
      "ok   Register ZebDesktop.exe\nZEB registration finished: 1 components failed !\n";
  EXPECT_TRUE(Has(run.output, lines)) << run.output;
  EXPECT_TRUE(Has(run.log, "Register " + work + "/n.so failed, .net 2.0 not installed\r\n")) << run.log;
  // The host program gets a single argument and runs in the work folder.
  EXPECT_EQ(ReadAll(work + "/ZebDesktop.args"), "/RegServer\ncwd=" + work + "\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Suite("Release"), "4.5.12");
  HKEY key = nullptr;
  // Read by hand, because the type of the value is checked along with its text.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{58A968A5-E3CE-4743-9CE4-A27357009527}\\InprocServer32", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  char value[512] = {};
  // One byte less than the buffer, so the text stays terminated even if the value was stored
  // without its zero.
  DWORD size = sizeof value - 1, type = 0;
  EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(std::string(value), work + "/e.so");
  // Unregistering removes the release with the path and keeps the suite key.
  const Result unreg = Run({"/s", "/u", work});
  EXPECT_TRUE(Has(unreg.output, "ok   Unregister a.dll\n")) << unreg.output;
  EXPECT_EQ(Suite("Release"), "<missing>");
  EXPECT_EQ(Suite("Path"), "<missing>");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kSuiteKey));

  // A release file without a [Modules] line registers nothing; /a processes every library anyway.
  const std::string bare = Installation("bare");
  // a.dll looks like a component line, but ProcessKnownDlls starts only after a [Modules] line and
  // returns when it finds none.
  files_.Write("bare/release.ver", "[Version]\nRelease=1\na.dll=1.0,reg\n");
  Module("regtest_plain", "bare", "a.so");
  const Result none = Run({"/s", bare});
  EXPECT_TRUE(Has(none.log, "Release.ver found --> processing known DLL's\r\n"));
  EXPECT_FALSE(Has(none.output, "Register a")) << none.output;
  // Nothing failed, and the type library that Installation put there was registered, so a run
  // without components still ends with 0.
  EXPECT_EQ(none.exitCode, 0);
  const Result all = Run({"/s", "/a", bare});
  // ProcessWorkPath takes the same branch for /a as for an absent file, so this text appears
  // although release.ver exists.
  EXPECT_TRUE(Has(all.log, "Release.ver not found --> processing all DLL's\r\n"));
  EXPECT_TRUE(Has(all.output, "ok   Register a.so\n")) << all.output;
}

TEST_F(RegisterToolTest, AnOlderInstallationIsUnregisteredFirstAndItsAssociationsMove) {
  const std::string old = Folder("old");
  const std::string work = Installation("work");
  // Stands in for the older installation's own tool; its .args file shows whether and how it was
  // started.
  Recorder("old", "register");
  Module("regtest_component", "work", "good.so");
  SetString(HKEY_LOCAL_MACHINE, kSuiteKey, "Path", old);
  // Writes the three entries of a file type for the current user: the extension naming the type
  // key, the type's description, and its open command.
  auto associate = [](const char* ext, const std::string& key, const std::string& command) {
    SetString(HKEY_CURRENT_USER, (std::string("Software\\Classes\\.") + ext).c_str(), nullptr, key);
    SetString(HKEY_CURRENT_USER, ("Software\\Classes\\" + key).c_str(), nullptr, "Workspace");
    SetString(HKEY_CURRENT_USER, ("Software\\Classes\\" + key + "\\shell\\open\\command").c_str(), nullptr, command);
  };
  associate("wsp", "zeb_wsp_file", "\"" + old + "/ZebDesktop\" -p\"%1\"");
  // Belongs to another program and must come through every run below unchanged.
  associate("wsx", "theirs_wsx", "\"/usr/bin/theirs\" \"%1\"");
  const std::string wspCommand = "Software\\Classes\\zeb_wsp_file\\shell\\open\\command";
  const std::string wsxCommand = "Software\\Classes\\theirs_wsx\\shell\\open\\command";

  // Files only: neither the older installation nor the suite entries nor the associations change.
  const Result filesOnly = Run({"/s", "/w", work});
  EXPECT_EQ(filesOnly.exitCode, 0) << filesOnly.output;
  EXPECT_TRUE(Has(filesOnly.output, "ok   Register good.so\n"));
  EXPECT_FALSE(Has(filesOnly.output, "Delete components keys"));
  // The recorder writes this file whenever it runs, so its absence proves that the older tool was
  // not started.
  EXPECT_FALSE(fs::exists(old + "/register.args"));
  EXPECT_EQ(Suite("Path"), old);
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, wspCommand.c_str(), nullptr), "\"" + old + "/ZebDesktop\" -p\"%1\"");

  const Result run = Run({"/s", work});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The older tool is told to unregister its own folder silently, while its working folder is the
  // new one.
  EXPECT_EQ(ReadAll(old + "/register.args"), old + "\n/s\n/u\ncwd=" + work + "\n");
  // Searching backwards from position 0 tests for a beginning: the separator closes the part for
  // the older installation, and the suite entries follow it.
  EXPECT_EQ(run.output.rfind(std::string(kSeparator) + "ok   Delete components keys\nok   Update path in registry\n", 0),
            0u)
      << run.output;
  EXPECT_EQ(Suite("Path"), work);
  // Only the folder in the command changes; the quotes and the -p"%1" argument stay as they were.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, wspCommand.c_str(), nullptr), "\"" + work + "/ZebDesktop\" -p\"%1\"");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, wsxCommand.c_str(), nullptr), "\"/usr/bin/theirs\" \"%1\"");

  // Registering the folder the registry already names starts no other tool.
  fs::remove(old + "/register.args");
  // The added slash makes the text differ from the stored Path although it names the same folder;
  // the tool must still see them as equal.
  const Result again = Run({"/s", work + "/"});
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_FALSE(fs::exists(old + "/register.args"));
  // No separator at the head: the part for an older installation was left out altogether.
  EXPECT_EQ(again.output.rfind("ok   Delete components keys\n", 0), 0u) << again.output;

  // Unregistering removes the associations into the folder and leaves the others.
  const Result unreg = Run({"/s", "/u", work});
  EXPECT_EQ(unreg.exitCode, 0) << unreg.output;
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\zeb_wsp_file"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\.wsp"));
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, wsxCommand.c_str(), nullptr), "\"/usr/bin/theirs\" \"%1\"");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "KRV.RegToolTest.4.5"));
}

TEST_F(RegisterToolTest, WithoutAPathValueTheUserDataFolderNamesTheOlderInstallation) {
  // The blank in the name shows that the folder reaches the older tool as one argument, since the
  // recorder writes one argument per line.
  const std::string old = Folder("older install");
  const std::string work = Folder("work");
  Module("regtest_plain", "work", "plain.so");
  Recorder("older install", "register");
  // SetUp points XDG_DATA_HOME at data, so this is the ini file that FindInstalledFolder falls
  // back to.
  files_.Write("data/vok/zeb.ini", "[Path]\r\nBase=" + old + "\r\n");
  const Result run = Run({"/s", "/NoUnregOld", work});
  EXPECT_FALSE(fs::exists(old + "/register.args"));
  // The first run stored its own folder as Path, which FindInstalledFolder prefers to the ini
  // file. With the suite key gone, the second run has to use Base.
  RegDeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
  const Result second = Run({"/s", work});
  EXPECT_EQ(ReadAll(old + "/register.args"), old + "\n/s\n/u\ncwd=" + work + "\n");
  EXPECT_EQ(Suite("Path"), work);
}

TEST_F(RegisterToolTest, TheLogFileAndTheStart) {
  const std::string work = Installation("work");
  Module("regtest_plain", "work", "plain.so");

  // A relative work path is recorded as the absolute folder it names.
  const Result run = Run({"/S", "."}, work);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.log.rfind("Command Line: /S .\r\nCurrent directory: " + work + "\r\n", 0), 0u) << run.log;
  EXPECT_EQ(Suite("Path"), work);

  // The OLE32 interface check: no interface key at all fails without a line; a key without the
  // IUnknown entry needs a registration from the system folder, which this platform lacks.
  const Result ole = Run({"/s", "/RegOle", work});
  EXPECT_TRUE(Has(ole.log, "Failed to register OLE32 DLL !\r\n")) << ole.log;
  EXPECT_FALSE(Has(ole.output, "ole32")) << ole.output;
  MakeKey(HKEY_CLASSES_ROOT, "Interface\\{00000001-0000-0000-C000-000000000046}");
  const Result ole2 = Run({"/s", "/RegOle", work});
  EXPECT_TRUE(Has(ole2.output, "FAIL Register ole32.dll\n")) << ole2.output;
  MakeKey(HKEY_CLASSES_ROOT, "Interface\\{0000000C-0000-0000-C000-000000000046}");
  const Result ole3 = Run({"/s", "/RegOle", work});
  EXPECT_TRUE(Has(ole3.log, "OLE32 DLL registred\r\n")) << ole3.log;
  EXPECT_EQ(ole3.exitCode, 0);

  // Usage only.
  const Result help = Run({"/?", work});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(
      help.output.rfind(
          "register command line usage:\n\n  register [/a] [/u] [/s] [/w] [/RegOle] [/NoUnregOld] [<path>]\n\n", 0),
      0u);
  EXPECT_TRUE(Has(help.output, "  <path> ... Working folder. If not passed in use the current folder.\n"));

  // A log file that cannot be created: the question is answered cautiously (No) without a display,
  // which ends the program before anything is registered; with /s the run goes on without asking.
  RegDeleteTree(HKEY_LOCAL_MACHINE, kSuiteKey);
  fs::remove(files_ / "prog/register.log");
  // A folder of the same name keeps the log file from being created, whatever the rights of the
  // user. The old log must be removed first, because a folder cannot be made over a file.
  fs::create_directories(files_ / "prog/register.log");
  const Result asked = Run({work});
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_TRUE(Has(asked.output, "Failed to create log file !")) << asked.output;
  EXPECT_FALSE(Has(asked.output, "Register plain.so"));
  EXPECT_EQ(Suite("Path"), "<missing>");
  const Result silent = Run({"/s", work});
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  EXPECT_FALSE(Has(silent.output, "Failed to create log file !"));
  EXPECT_EQ(Suite("Path"), work);
}

// A work path that cannot be registered, an unknown switch: one line on standard error, a
// non-zero exit, and the installation's entries as they were; --help is the usage and 0.
TEST_F(RegisterToolTest, AMistakeIsRefusedAndLeavesTheRegistryAlone) {
  const std::string installed = Folder("installed");
  const std::string work = Folder("work");
  Module("regtest_plain", "work", "plain.so");
  Folder("empty");
  files_.Write("file.txt", "x");
  // These two entries are what a run would change first: the path is overwritten and the sub-key
  // removed. Finding both intact shows that the tool stopped before that.
  SetString(HKEY_LOCAL_MACHINE, kSuiteKey, "Path", installed);
  MakeKey(HKEY_LOCAL_MACHINE, (std::string(kSuiteKey) + "\\View Server\\One").c_str());
  const std::string missing = files_ / "missing";
  const struct {
    std::vector<std::string> args;
    // 1 for a folder that cannot be registered, 2 for a mistake on the command line.
    int code;
    // Only the beginning of standard error is compared, because the usage follows after an unknown
    // switch.
    std::string err;
  } cases[] = {
      {{"/s", missing}, 1, "register: " + missing + ": no such folder; nothing registered\n"},
      {{"/s", "/u", missing}, 1, "register: " + missing + ": no such folder; nothing unregistered\n"},
      {{"/s", files_ / "file.txt"}, 1, "register: " + files_ / "file.txt" + ": not a folder; nothing registered\n"},
      {{"/s", files_ / "empty"},
       1,
       "register: " + files_ / "empty" +
           ": holds no components (no *.so library, no ZebDesktop); nothing registered\n"},
      {{"/s", "/bogus", work}, 2, "register: unknown switch /bogus\nregister command line usage:"},
      // Whole-word switches are taken with their case only; another spelling is a mistake, not ignored.
      {{"/s", "/regole", work}, 2, "register: unknown switch /regole\n"},
      {{"-x", work}, 2, "register: unknown switch -x\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{program_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    // Started through this helper and not through Run, which mixes both streams in one file; here
    // the message must be on standard error and standard output must stay empty.
    const krvtest::ProgramRun run = krvtest::RunProgramIn(args, files_.Path(), 60);
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    if (c.code == 1) EXPECT_EQ(krvtest::LineCount(run.err), 1u) << run.err;
    EXPECT_EQ(run.out, "");
    // Checked after each case, so a change to the registry is reported with the arguments that
    // caused it.
    EXPECT_EQ(Suite("Path"), installed);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, std::string(kSuiteKey) + "\\View Server\\One"));
  }
  // The usage names the program and every switch it takes.
  for (const char* help : {"--help", "/?"}) {
    // A valid folder is passed along, so the unchanged Path below shows that asking for help keeps
    // the tool from registering it.
    const krvtest::ProgramRun run = krvtest::RunProgramIn({program_, help, work}, files_.Path(), 60);
    EXPECT_EQ(run.code, 0) << help;
    EXPECT_EQ(run.err, "") << help;
    EXPECT_TRUE(Has(run.out, "  register [/a] [/u] [/s] [/w] [/RegOle] [/NoUnregOld] [<path>]\n")) << run.out;
    for (const char* name : {"/a ...", "/u ...", "/s ...", "/w ...", "/RegOle ...", "/NoUnregOld ...", "--help"})
      EXPECT_TRUE(Has(run.out, name)) << name;
    EXPECT_EQ(Suite("Path"), installed);
  }
}

// The type library: registered before the components and unregistered after them; a folder
// without one, or with a file that is no type library, gets a failed line that does not count.
TEST_F(RegisterToolTest, TheTypeLibraryIsRegisteredAroundTheComponents) {
  const std::string work = Installation("work");
  Module("regtest_plain", "work", "plain.so");
  const Result reg = Run({"/s", work});
  EXPECT_EQ(reg.exitCode, 0) << reg.output;
  // The three lines are compared as one text, which fixes their order: separator, type library,
  // component.
  EXPECT_TRUE(Has(reg.output, std::string(kSeparator) + "ok   Register krv.tlb\nok   Register plain.so\n"))
      << reg.output;
  EXPECT_TRUE(Has(reg.log, "Register krv.tlb ok\r\n")) << reg.log;
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, kTypeLibraryFile, nullptr), work + "/krv.tlb");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.5", nullptr),
            "ZEB Type Library");
  // Another version of the library stays registered when this one goes.
  SetString(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.4\\0\\win32", nullptr, "/old");
  const Result unreg = Run({"/s", "/u", work});
  // The reverse of the order above: the component goes first and the type library after it.
  EXPECT_TRUE(Has(unreg.output, "ok   Unregister plain.so\nok   Unregister krv.tlb\n")) << unreg.output;
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.5"));
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.4\\0\\win32", nullptr),
            "/old");

  const std::string bare = Folder("bare");
  Module("regtest_plain", "bare", "plain.so");
  files_.Write("broken/krv.tlb", "not a type library\n");
  Module("regtest_plain", "broken", "plain.so");
  // One folder has no type library and the other has a file that is none; both must give the same
  // line and the same log text.
  for (const std::string& folder : {bare, files_ / "broken"}) {
    SCOPED_TRACE(folder);
    const Result run = Run({"/s", folder});
    EXPECT_TRUE(Has(run.output, "FAIL Register krv.tlb\nok   Register plain.so\nZEB registration succeeded !\n"))
        << run.output;
    EXPECT_TRUE(Has(run.log, "Register krv.tlb failed (0x80029C4A, 0x00000000)\r\n")) << run.log;
    // The status counts failed components only and reports success, yet the failed type library
    // line alone makes the exit code 1.
    EXPECT_EQ(run.exitCode, 1);
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.5"));
}

TEST_F(RegisterToolTest, AHostProgramThatDoesNotEndInTimeFailsWithoutCounting) {
  const std::string work = Folder("work");
  // Has no extension and no release file beside it, so ProcessAllDlls picks it up by its name.
  Recorder("work", "ZebDesktop");
  const std::string release = files_ / "release-host";
  // The inner function keeps the variable set just for this one run. The tool inherits it and
  // passes it on to the recorder, which then waits for the release file.
  const Result run = [&] {
    ScopedEnv hang("REGTEST_HANG", release);
    return Run({"/s", work});
  }();
  // Lets a recorder that is still waiting end now, and not only when its own limit of 60 s is
  // reached.
  files_.Write("release-host");
  // Neither the host program nor the type library that this folder lacks is counted, so the status
  // still reports success.
  EXPECT_TRUE(Has(run.output, "FAIL Register ZebDesktop\nZEB registration succeeded !\n")) << run.output;
  EXPECT_TRUE(Has(run.log, "Wait for " + work + "/ZebDesktop failed\r\n")) << run.log;
  EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
