// The desktop window finder, the version information, and module resources as files, over the
// resources of helpers_res (a version resource, an 8-bit bitmap, data and strings).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <optional>

#include "framework/base/wrappers/InstallPaths.h"
#include "framework/commands/DesktopWindow.h"
#include "framework/controls/ResToFile.h"
#include "framework/controls/VersInfo.h"
#include "helpers_res/helpers_resource.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/StdInterfaces.h"
#include "platform/registry/Registry.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/TestAnswers.h"
#include "platform/win/Window.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives an empty vector, so a missing
// file shows up as a wrong size in the caller's check.
std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class HelpersTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a literal pointer, because mkdtemp replaces the X characters in
    // place with the name it chose.
    char pattern[] = "/tmp/krv-helpers-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  // Removes the folder with everything the test wrote into it, so no test sees another's files.
  void TearDown() override { fs::remove_all(m_dir); }
  std::string m_dir;
};

using ResToFileTest = HelpersTempDir;

TEST_F(ResToFileTest, BitmapGetsTheFileHeaderThatPythonReads) {
  // Type 2 is the number of RT_BITMAP; this constructor is thus tried with a plain number, and
  // others below with a type name.
  CResToFile resource(2u, IDB_HELPERS_BITMAP8);
  ASSERT_TRUE(resource.CopyResourceToFile(m_dir.c_str(), "picture.x", FALSE));
  // The extension that was asked for, ".x", is replaced by the one that belongs to the resource
  // type.
  EXPECT_EQ(resource.GetCompletePath(), m_dir + "/picture.BMP");
  const auto bytes = ReadAll(resource.GetCompletePath());
  // A bitmap resource is stored without its file header, which the copy has to add: 14 bytes of
  // file header, 40 of info header, 1024 for 256 palette entries of 4 bytes, and 14 of pixels make
  // 1092.
  ASSERT_EQ(bytes.size(), 1092u);
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  // The format reads 2 + 4 + 2 + 2 + 4 = 14 bytes, little-endian and without padding: the mark,
  // the file size, two reserved words and the offset of the pixels. That offset is 14 + 40 + 1024
  // = 1078. Python exits with 0 only if all five values agree.
  const std::string command = "/usr/bin/python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(14); "
                              "t=struct.unpack('<2sIHHI', d); sys.exit(0 if t==(b'BM',1092,0,0,1078) else 1)\" " +
                              resource.GetCompletePath();
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ResToFileTest, ExtensionsFollowTheType) {
  // The same data resource id is stored under several types. Each case asks for "x.chm", so an
  // extension other than .chm shows that the type decided.
  struct Case {
    const char* type;
    UINT name;
    const char* expected;
  } cases[] = {{RT_RCDATA, IDR_HELPERS_DATA, "x.DAT"},
               {"IMAGE", IDR_HELPERS_DATA, "x.IMG"},
               {"HELPDOC", IDR_HELPERS_DATA, "x.chm"},
               {RT_STRING, IDS_HELPERS_TEXT, "x.TXT"}};
  for (const Case& c : cases) {
    CResToFile resource(c.type, c.name);
    ASSERT_TRUE(resource.CopyResourceToFile(m_dir.c_str(), "x.chm", FALSE)) << c.expected;
    EXPECT_EQ(resource.GetCompletePath(), m_dir + "/" + c.expected);
  }
  // A string resource is written as its plain characters, one byte each here, and not in the wide
  // form string tables use.
  const auto text = ReadAll(m_dir + "/x.TXT");
  EXPECT_EQ(std::string(text.begin(), text.end()), "Resource text");  // no terminator
  EXPECT_EQ(ReadAll(m_dir + "/x.DAT").size(), 16u);
}

// The three sizes tell the outcomes apart: the texts "newer" and "older" are 5 bytes long and the
// resource is 16. Without force, an existing file is replaced only if it is older than the module.
TEST_F(ResToFileTest, NewerFileIsKeptUnlessForced) {
  CResToFile resource(RT_RCDATA, IDR_HELPERS_DATA);
  // The file is requested as "data.bin" but lands here, since the extension follows the type. The
  // test has to prepare this name for the age check to find it.
  const std::string path = m_dir + "/data.DAT";
  { std::ofstream(path) << "newer"; }
  ASSERT_TRUE(resource.CopyResourceToFile(m_dir.c_str(), "data.bin", FALSE));
  EXPECT_EQ(ReadAll(path).size(), 5u);
  // Force overwrites the file although it is newer than the module.
  ASSERT_TRUE(resource.CopyResourceToFile(m_dir.c_str(), "data.bin", TRUE));
  EXPECT_EQ(ReadAll(path).size(), 16u);
  // A file older than the module is replaced.
  { std::ofstream(path) << "older"; }
  // Sets the time back by about thirty years, far before the module was built. The filesystem's
  // own clock type is needed, since last_write_time takes no other.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  ASSERT_TRUE(resource.CopyResourceToFile(m_dir.c_str(), "data.bin", FALSE));
  EXPECT_EQ(ReadAll(path).size(), 16u);
}

TEST_F(ResToFileTest, MissingResourceTmpFolderAndStream) {
  CResToFile missing(RT_RCDATA, 5799u);
  // Even with force, a resource that is not there gives FALSE, and the stream below is null.
  EXPECT_FALSE(missing.CopyResourceToFile(m_dir.c_str(), "x", TRUE));
  EXPECT_EQ(missing.CreateResourceStream(), nullptr);

  std::string folder;
  CResToFile bitmap(RT_BITMAP, IDB_HELPERS_BITMAP8);
  {
    // TMPDIR is changed just for this block and the next one sets it anew, because GetTempFilePath
    // takes the folder from it.
    ScopedEnv tmp("TMPDIR", m_dir);
    EXPECT_TRUE(CResToFile::GetTempFilePath(folder));
    // The folder comes back with a closing slash, so a file name can be appended directly.
    EXPECT_EQ(folder, m_dir + "/");
    // Returns the path of the written file, or null on failure. "tool" has no extension and gets
    // .BMP from the type.
    const char* path = bitmap.CopyResourceToTmpFile("tool", FALSE);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), m_dir + "/tool.BMP");
  }
  {
    ScopedEnv tmp("TMPDIR", m_dir + "/none");
    // A TMPDIR that names a folder which does not exist is refused, not created.
    EXPECT_FALSE(CResToFile::GetTempFilePath(folder));
  }

  // The caller receives a reference to the stream and releases it at the end of the test.
  IStream* stream = bitmap.CreateResourceStream();
  ASSERT_NE(stream, nullptr);
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards. The size equals
  // that of the file copy, which means the stream carries the added file header too, and the first
  // two bytes below are its mark.
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 1092u);
  unsigned char head[2] = {};
  ULONG read = 0;
  ASSERT_EQ(stream->Read(head, 2, &read), S_OK);
  EXPECT_EQ(head[0], 'B');
  EXPECT_EQ(head[1], 'M');
  stream->Release();
}

// Adds a private registry to the temporary folder, so the values a test sets do not reach the
// machine's or another test's.
class VersInfoTest : public HelpersTempDir {
 protected:
  void SetUp() override {
    HelpersTempDir::SetUp();
    m_registry.emplace("KRV_REGISTRY_DIR", m_dir + "/registry");
    fs::create_directories(m_dir + "/registry");
  }
  void TearDown() override {
    // The variable is restored before the folder it points to is removed. Being an optional, the
    // ScopedEnv can begin in SetUp, once the folder is known, and end here.
    m_registry.reset();
    HelpersTempDir::TearDown();
  }
  // Holds the redirection for the length of one test.
  std::optional<ScopedEnv> m_registry;
  // Creates the key if needed and writes one text value. A failed ASSERT leaves only this
  // function; the test goes on with the value missing.
  static void SetMachineValue(const char* key, const char* name, const std::string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size counts the closing zero, which a REG_SZ value must include.
    RegSetValueEx(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>(value.size() + 1));
    RegCloseKey(handle);
  }
  // Python's configparser writes the ini file.
  void WriteVer(const char* file, const char* key, const char* value) {
    KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
    // configparser turns keys into lower case unless optionxform is replaced, and the file must
    // hold "Release" and "Update" as written. The arguments pass through the shell unquoted, so
    // file, key and value must have no blanks or special characters.
    const std::string command = std::string("/usr/bin/python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
                                            "c.optionxform=str; c['Version']={sys.argv[2]: sys.argv[3]}; "
                                            "c.write(open(sys.argv[1],'w'))\" ") +
                                m_dir + "/" + file + " " + key + " " + value;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

TEST_F(VersInfoTest, FileVersionInfoOfModuleAndOfFileWithout) {
  CFileVersionInfo info;
  // A null module handle means the running test program, which carries the version resource. The
  // cast picks the overload for modules over the one for file names.
  ASSERT_TRUE(info.InitInfo(static_cast<HMODULE>(nullptr)));
  // The fixed signature that marks a valid VS_FIXEDFILEINFO block.
  EXPECT_EQ(info.GetFixedFileInfo().dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.GetProductVersionHigh(), 0x00040005u);
  EXPECT_EQ(info.GetProductVersion(), 0x00030009u);
  ASSERT_NE(info.GetInfoString("\\StringFileInfo\\040904B0\\ProductName"), nullptr);
  EXPECT_STREQ(info.GetInfoString("\\StringFileInfo\\040904B0\\ProductName"), "Korvan Helpers");
  // The overload for a number takes the query path from a string resource; an id without a string
  // gives null, as checked with 5798.
  EXPECT_STREQ(info.GetInfoString(static_cast<UINT>(IDS_HELPERS_PATH)), "Quendra");
  EXPECT_EQ(info.GetInfoString("\\StringFileInfo\\040904B0\\Comments"), nullptr);  // empty
  EXPECT_EQ(info.GetInfoString("\\StringFileInfo\\040904B0\\Missing"), nullptr);
  EXPECT_EQ(info.GetInfoString(5798u), nullptr);

  CFileVersionInfo without;
  // The file exists but has no version resource, so InitInfo fails. The getters must still be
  // callable afterwards and give 0 or null.
  EXPECT_FALSE(without.InitInfo((std::string(KRV_SOURCE_DIR) + "/framework/controls/tests/helpers_res/data.bin").c_str()));
  EXPECT_FALSE(without.CheckInit());
  EXPECT_EQ(without.GetProductVersion(), 0u);
  EXPECT_EQ(without.GetInfoString("\\StringFileInfo\\040904B0\\ProductName"), nullptr);
}

// The sources are added one after another, and each stage builds a new object once its sources are
// in place. For the version, release.ver in the installation folder goes before the registry's
// Release, and that before the resource.
TEST_F(VersInfoTest, ProductInformationSources) {
  SetMachineValue("Software\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner", "Ada");
  SetMachineValue("Software\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOrganization", "Works");
  {
    // No installation folder: the resource's version, no update, no product texts.
    CZEBVersInfo info;
    EXPECT_EQ(info.GetUserNameA(), "Ada");
    EXPECT_EQ(info.GetUserCompany(), "Works");
    EXPECT_EQ(info.GetVersion(), "4.5.3");
    EXPECT_EQ(info.GetUpdate(), "");
    EXPECT_EQ(info.GetProductName(), "");
    EXPECT_EQ(info.GetProductId(), "");
  }
  // The temporary folder now plays the installation folder. With it the product texts appear, and
  // the .ver files written below are found there.
  SetMachineValue(kZEBRegistryKey, "Path", m_dir);
  SetMachineValue(kZEBRegistryKey, "Release", "4.5.7");
  SetMachineValue(kZEBRegistryKey, "Update", "U2");
  {
    CZEBVersInfo info;
    EXPECT_EQ(info.GetVersion(), "4.5.7");
    EXPECT_EQ(info.GetUpdate(), "U2");
    EXPECT_EQ(info.GetProductName(), "Korvan Helpers");
    EXPECT_EQ(info.GetLegalCopyright(), "(c) Quendra");
    EXPECT_EQ(info.GetCompanyName(), "Quendra");
    // A text that is empty in the resource comes back as an empty string here, where
    // CFileVersionInfo gives null.
    EXPECT_EQ(info.GetComments(), "");
  }
  WriteVer("release.ver", "Release", "4.5.1");
  {
    CZEBVersInfo info;
    EXPECT_EQ(info.GetVersion(), "4.5.1");
    // Once release.ver is there, the registry's "U2" no longer counts. Without an update.ver
    // beside it the update reads "(none)".
    EXPECT_EQ(info.GetUpdate(), "(none)");
  }
  // The update file changes the update alone; the version still comes from release.ver.
  WriteVer("update.ver", "Update", "Patch-3");
  {
    CZEBVersInfo info;
    EXPECT_EQ(info.GetVersion(), "4.5.1");
    EXPECT_EQ(info.GetUpdate(), "Patch-3");
  }
}

TEST_F(VersInfoTest, ModuleWithoutVersionKeepsOnlyTheRegisteredUser) {
  SetMachineValue("Software\\Microsoft\\Windows NT\\CurrentVersion", "RegisteredOwner", "Ada");
  // The C library carries no version resource.
  CZEBVersInfo info(platform::ModuleFromAddress(reinterpret_cast<const void*>(&std::printf)));
  // The user's name is still read, since it comes from the registry and not from the module.
  // Version, update and product name stay empty.
  EXPECT_FALSE(info.CheckInit());
  EXPECT_EQ(info.GetUserNameA(), "Ada");
  EXPECT_EQ(info.GetVersion(), "");
  EXPECT_EQ(info.GetUpdate(), "");
  EXPECT_EQ(info.GetProductName(), "");
}

// ---- the desktop window finder ----

class DesktopFinder : public ::testing::Test {
 protected:
  // Runs once for all the tests of the suite, because a class name can be registered only once in
  // a process. DefWindowProc is enough, as the windows only need a title, a style and an owner.
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "KrvDesktopFinderTest";
    RegisterClass(&wc);
  }
  // Destroys newest first, so owned windows go before their owners. Some tests destroy windows
  // themselves; for a handle that is already gone DestroyWindow just fails.
  void TearDown() override {
    for (HWND w : m_windows) DestroyWindow(w);
  }
  // Creates a window, visible unless the style says otherwise. For a popup the parent argument is
  // its owner, for a child it is the real parent.
  HWND Make(const char* title, DWORD style = WS_POPUP | WS_VISIBLE, HWND parent = nullptr) {
    HWND w = CreateWindowEx(0, "KrvDesktopFinderTest", title, style, 0, 0, 100, 50, parent, nullptr, nullptr, nullptr);
    // Child windows are not listed, since they are destroyed together with their parent.
    if (!(style & WS_CHILD)) m_windows.insert(m_windows.begin(), w);
    return w;
  }
  std::vector<HWND> m_windows;
};

TEST_F(DesktopFinder, TitlesDecideByKind) {
  // "ZEB" alone does not match any kind, and the second window has a matching title but is not
  // visible. Neither may be found.
  HWND none = Make("ZEB");
  HWND hidden = Make("ZEB Desktop - hidden", WS_POPUP);
  HWND mdi = Make("ZEB Open Platform MDI Container - a");
  HWND desktop = Make("ZEB Desktop - x");
  ASSERT_TRUE(IsWindow(none) && IsWindow(hidden) && IsWindow(mdi) && IsWindow(desktop));
  SetActiveWindow(nullptr);
  {
    CZebDesktopWindow finder(nullptr, ZEB_DESKTOP_ANY);
    // Either title will do for this kind; which of the two is found first is left open.
    EXPECT_TRUE(finder.GetHandle() == mdi || finder.GetHandle() == desktop);
  }
  {
    CZebDesktopWindow finder(nullptr, ZEB_DESKTOP_OPEN_PLATFORM);
    EXPECT_EQ(finder.GetHandle(), desktop);
    // While it lives, the finder is attached to the window in the permanent handle map. Its end
    // must detach it without destroying the window, which belongs to someone else.
    EXPECT_EQ(CWnd::FromHandlePermanent(desktop), static_cast<CWnd*>(&finder));
  }
  // The object is gone, the window stays.
  EXPECT_TRUE(IsWindow(desktop));
  EXPECT_EQ(CWnd::FromHandlePermanent(desktop), nullptr);
  // Both matching windows have to go before the fallback to the active window can be seen.
  DestroyWindow(desktop);
  DestroyWindow(mdi);
  // No matching window: the active one, else none.
  SetActiveWindow(none);
  // The hidden desktop still exists at this point and is passed over in favour of the active
  // window.
  EXPECT_EQ(ZEBParentHandle(nullptr), none);
  DestroyWindow(none);
  DestroyWindow(hidden);
  EXPECT_EQ(ZEBParentHandle(nullptr), nullptr);
}

TEST_F(DesktopFinder, ForegroundStateAndProperParents) {
  HWND frame = Make("ZEB Desktop - frame");
  HWND control = Make("c", WS_CHILD | WS_VISIBLE, frame);
  HWND dialog = Make("dialog", WS_POPUP | WS_VISIBLE, frame);  // owned by the frame
  HWND inDialog = Make("d", WS_CHILD | WS_VISIBLE, dialog);
  // A control inside a frame is accepted as a parent and returned unchanged. One inside an owned
  // dialog is refused, and so is the top-level frame itself; with no host object given, the answer
  // is then null.
  EXPECT_EQ(ZEBVerifyParentWindow(control, nullptr, ZEB_DESKTOP_ANY), control);
  EXPECT_EQ(ZEBVerifyParentWindow(inDialog, nullptr, ZEB_DESKTOP_ANY), nullptr);
  EXPECT_EQ(ZEBVerifyParentWindow(frame, nullptr, ZEB_DESKTOP_ANY), nullptr);
  CZebDlgParentWindow parent(inDialog, nullptr);
  EXPECT_EQ(parent.GetHandle(), frame);  // found by its title

  SetActiveWindow(frame);
  CZebDesktopWindow finder(nullptr, ZEB_DESKTOP_ANY);
  ASSERT_EQ(finder.GetHandle(), frame);
  // 1 while the found window itself is active. Activating the dialog it owns is enough to make it
  // 0.
  EXPECT_EQ(finder.GetForegroundState(), 1);
  SetActiveWindow(dialog);
  EXPECT_EQ(finder.GetForegroundState(), 0);
}

TEST_F(DesktopFinder, MessageBoxIconsAndCaption) {
  HWND frame = Make("ZEB Desktop - boxes");
  CZebDesktopWindow finder(nullptr, ZEB_DESKTOP_ANY);
  ASSERT_EQ(finder.GetHandle(), frame);
  // Answers each message box in scope with IDYES and records what was asked, so no box waits for a
  // user.
  platform::ScopedMessageBoxAnswer answer(IDYES);
  EXPECT_EQ(finder.ShowMessageBox("Go?", MB_YESNO), IDYES);
  finder.ShowMessageBox("Stop", MB_ICONSTOP);
  // Text and caption are given as string ids here and must arrive as the strings themselves.
  finder.ShowMessageBox(static_cast<UINT>(IDS_HELPERS_TEXT), MB_OK, static_cast<UINT>(IDS_HELPERS_CAPTION));
  const auto requests = answer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // An icon is added when the caller names none: a question mark for MB_YESNO, an exclamation mark
  // for MB_OK. The explicit stop icon of the second call is kept as it is.
  EXPECT_EQ(requests[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(requests[0].owner, frame);
  // Without a caption the calling module's name is used, here the test program's.
  EXPECT_EQ(requests[0].caption, "framework_controls_helpers_tests");
  EXPECT_EQ(requests[1].type, MB_ICONSTOP);
  EXPECT_EQ(requests[2].type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(requests[2].text, "Resource text");
  EXPECT_EQ(requests[2].caption, "Helper caption");
  EXPECT_TRUE(IsWindowEnabled(frame));
}

// ---- the host lookup routes ----

// Route bits: which interfaces a fake host object answers.
enum : unsigned {
  // Each value is a bit of its own, tested with & in QueryInterface. With 0 an object answers to
  // IUnknown alone.
  kAnswersDesktop = 1,
  kAnswersDebugServer = 2,
  kAnswersTargIntfBase = 4,
  kAnswersServerObject = 8,
  kAnswersServiceProvider = 16,
  kAnswersPlatform = 32,
};

// QueryService answers this id and no other, so the service route is found only if the finder asks
// for exactly the same one.
KRV_DEFINE_GUID(SID_FakeZEBDesktopService, "6E4C170D-308A-11D4-9613-005004F6C039");

// One object that plays any of the host's parts: a component, its debug server, the desktop, the
// main-window object. What it hands on is the next object of the route.
class FakeHostObject : public IZEBDesktop,
                       public IZEBDebugServer,
                       public IZEBHostComponent1,
                       public IZEBHostComponent2,
                       public IServiceProvider,
                       public IZEBHostPlatform,
                       public IZEBOpenPlatformWindow {
 public:
  // The next object is borrowed: no reference is taken, so it must outlive this one. The tests see
  // to that by declaring a route from its far end.
  FakeHostObject(unsigned answers, IUnknown* next, HWND hostWindow = nullptr, HWND openPlatformWindow = nullptr)
      : m_answers(answers), m_next(next), m_hostWindow(hostWindow), m_openPlatformWindow(openPlatformWindow) {}
  // Answers only the interfaces whose bit is set and clears the result first, so a refusal leaves
  // null behind. The platform bit opens two interfaces, the host's and the open platform's.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // Several bases derive from IUnknown, so the cast must name one of them. It must also be the
    // same one each time, as COM requires one IUnknown pointer for each object.
    if (iid == IID_IUnknown)
      *out = static_cast<IZEBDesktop*>(this);
    else if (iid == IID_IZEBDesktop && (m_answers & kAnswersDesktop))
      *out = static_cast<IZEBDesktop*>(this);
    else if (iid == IID_IZEBDebugServer && (m_answers & kAnswersDebugServer))
      *out = static_cast<IZEBDebugServer*>(this);
    else if (iid == IID_IZEBHostComponent1 && (m_answers & kAnswersTargIntfBase))
      *out = static_cast<IZEBHostComponent1*>(this);
    else if (iid == IID_IZEBHostComponent2 && (m_answers & kAnswersServerObject))
      *out = static_cast<IZEBHostComponent2*>(this);
    else if (iid == IID_IServiceProvider && (m_answers & kAnswersServiceProvider))
      *out = static_cast<IServiceProvider*>(this);
    else if (iid == IID_IZEBHostPlatform && (m_answers & kAnswersPlatform))
      *out = static_cast<IZEBHostPlatform*>(this);
    else if (iid == IID_IZEBOpenPlatformWindow && (m_answers & kAnswersPlatform))
      *out = static_cast<IZEBOpenPlatformWindow*>(this);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // Plain counting without deletion. The count starts at 1 for the test's own hold and must be
  // back at 1 when the lookup has released all it took.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override { return --m_refs; }  // on the test's stack
  IUnknown* Unknown() { return static_cast<IZEBDesktop*>(this); }

  // Hands out the next object with a reference added for the caller, who must release it. At the
  // end of a route it gives null and E_FAIL.
  HRESULT GiveNext(IUnknown** out) {
    *out = m_next;
    if (m_next == nullptr) return E_FAIL;
    m_next->AddRef();
    return S_OK;
  }
  // IZEBDesktop: op 7 gives the main-window object.
  HRESULT GetDebugServer(LONG, IUnknown** out) override { return GiveNext(out); }
  HRESULT GetPlatform(IUnknown** out) override { return GiveNext(out); }
  // IZEBDebugServer: op 13 gives the host.
  HRESULT GetServiceObject(IUnknown** out) override { return GiveNext(out); }
  // A part of the interface that no route uses; it hands out nothing.
  HRESULT GetCoreObject(IUnknown** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  // The target interface's base and the server object give the debug server.
  HRESULT GetDebugServer(IUnknown** out) override { return GiveNext(out); }
  HRESULT GetServerObject(IUnknown** out) override { return GiveNext(out); }
  // Gives the next object only for the desktop service. The reference for the caller is added by
  // the next object's QueryInterface, so none is added here.
  HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    if (!(service == SID_FakeZEBDesktopService) || m_next == nullptr) return E_NOINTERFACE;
    return m_next->QueryInterface(iid, out);
  }
  // op 16 and op 23: the window handles.
  HRESULT GetMainWindowHandle(HWND* window) override {
    *window = m_hostWindow;
    return S_OK;
  }
  HRESULT GetUserInteractive(VARIANT_BOOL* interactive) override {
    *interactive = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT GetWindowHandle(HWND* window) override {
    *window = m_openPlatformWindow;
    return S_OK;
  }

  // Public, so that the test can check for leaked references.
  ULONG m_refs = 1;

 private:
  unsigned m_answers;
  IUnknown* m_next;
  HWND m_hostWindow, m_openPlatformWindow;
};

TEST_F(DesktopFinder, EveryHostRouteGivesTheWindowOfItsKind) {
  // Neither window is visible and neither title matches, so only the host objects can lead to
  // them.
  HWND hostWindow = Make("host", WS_POPUP);
  HWND openPlatformWindow = Make("open platform", WS_POPUP);
  // The shared route is built from its end: server hands on desktop, desktop hands on
  // platformObject, and that one knows the windows.
  FakeHostObject platformObject(kAnswersPlatform, nullptr, hostWindow, openPlatformWindow);
  FakeHostObject desktop(kAnswersDesktop, platformObject.Unknown());
  FakeHostObject server(kAnswersDebugServer, desktop.Unknown());
  // Each route enters the chain at a different point. The target interface base, for example, goes
  // from the component to server, desktop and platformObject, while the desktop route goes
  // straight to platformObject.
  struct Route {
    const char* name;
    unsigned answers;
    IUnknown* next;
  } routes[] = {
      {"desktop", kAnswersDesktop, platformObject.Unknown()},
      {"debug server", kAnswersDebugServer, desktop.Unknown()},
      {"target interface base", kAnswersTargIntfBase, server.Unknown()},
      {"server object", kAnswersServerObject, server.Unknown()},
      {"service", kAnswersServiceProvider, desktop.Unknown()},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    FakeHostObject component(route.answers, route.next);
    // The cast picks one of the component's several IUnknown bases; without it the conversion
    // would be ambiguous.
    EXPECT_EQ(ZEBDesktopHandleFromUnknown(static_cast<IZEBDesktop*>(&component), ZEB_DESKTOP_ANY), hostWindow);
    EXPECT_EQ(ZEBDesktopHandleFromUnknown(static_cast<IZEBDesktop*>(&component), ZEB_DESKTOP_MDI_CONTAINER),
              hostWindow);
    // Only the open platform kind asks for the other window; the two kinds above share the host's
    // main window.
    EXPECT_EQ(ZEBDesktopHandleFromUnknown(static_cast<IZEBDesktop*>(&component), ZEB_DESKTOP_OPEN_PLATFORM),
              openPlatformWindow);
    CZebDesktopWindow finder(static_cast<IZEBDesktop*>(&component), ZEB_DESKTOP_ANY);
    EXPECT_EQ(finder.GetHandle(), hostWindow) << "the host's window, invisible as it is";
    // Checked while the finder is still alive, so the finder must not hold on to the component
    // after the lookup.
    EXPECT_EQ(component.m_refs, 1u) << "every reference released";
  }
  // These objects served several rounds, so a reference left over from any one of them would show
  // here.
  EXPECT_EQ(platformObject.m_refs, 1u);
  EXPECT_EQ(desktop.m_refs, 1u);
  // A component without any route, and a route that breaks off.
  FakeHostObject lone(0, nullptr);
  EXPECT_EQ(ZEBDesktopHandleFromUnknown(static_cast<IZEBDesktop*>(&lone), ZEB_DESKTOP_ANY), nullptr);
  // This one answers as a desktop but has no platform object to hand on, so the lookup gets E_FAIL
  // halfway and must end with null.
  FakeHostObject bareDesktop(kAnswersDesktop, nullptr);
  EXPECT_EQ(ZEBDesktopHandleFromUnknown(static_cast<IZEBDesktop*>(&bareDesktop), ZEB_DESKTOP_ANY), nullptr);
  EXPECT_EQ(ZEBDesktopHandleFromUnknown(nullptr, ZEB_DESKTOP_ANY), nullptr);

  // An owned dialog is no proper parent: the host's window is taken instead.
  HWND frame = Make("frame", WS_POPUP | WS_VISIBLE);
  HWND dialog = Make("dialog", WS_POPUP | WS_VISIBLE, frame);
  HWND inDialog = Make("d", WS_CHILD | WS_VISIBLE, dialog);
  // The component reaches the host's window by the desktop route, so the refused parent is
  // replaced and not answered with null.
  FakeHostObject component(kAnswersDesktop, platformObject.Unknown());
  EXPECT_EQ(ZEBVerifyParentWindow(inDialog, static_cast<IZEBDesktop*>(&component), ZEB_DESKTOP_ANY), hostWindow);
  CZebDlgParentWindow parent(inDialog, static_cast<IZEBDesktop*>(&component));
  EXPECT_EQ(parent.GetHandle(), hostWindow);
}

TEST_F(DesktopFinder, CaptionOfTheCallingModule) {
  // The message box has to be asked for from code in another module, since the default caption
  // depends on who calls. The module is loaded at run time for that.
  void* module = dlopen(KRV_TEST_BIN_DIR "/viewer.x.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Ask = int (*)(CZebDesktopWindow*, const char*, UINT);
  // dlsym gives an untyped address, so the Ask signature must agree by hand with the function the
  // module exports.
  auto ask = reinterpret_cast<Ask>(dlsym(module, "ViewerAskDesktop"));
  ASSERT_NE(ask, nullptr);
  HWND frame = Make("ZEB Desktop - viewer");
  ShowWindow(frame, SW_SHOW);
  platform::ui::ShotWindow(frame, "desktop_finder_viewer_frame");
  {
    CZebDesktopWindow finder(nullptr, ZEB_DESKTOP_ANY);
    ASSERT_EQ(finder.GetHandle(), frame);
    platform::ScopedMessageBoxAnswer answer(IDOK);
    // The finder was made by the test program but is used by the module, so the caption must be
    // "viewer", from viewer.x.so, and not the test's name.
    EXPECT_EQ(ask(&finder, "From the viewer", MB_OKCANCEL), IDOK);
    const auto requests = answer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "viewer");
    EXPECT_EQ(requests[0].type, MB_OKCANCEL | MB_ICONEXCLAMATION);
  }
  // The finder has ended with the block above, and the window it had found must outlive it.
  EXPECT_TRUE(IsWindow(frame));
  // Unloaded last, because ask points into the module's code.
  dlclose(module);
}

}  // namespace
