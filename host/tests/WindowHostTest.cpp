// krvhost's window host: the about box in process, and `krvhost show` as a process offscreen
// (the picture, the list, the no-display rule and the exit codes).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "host/res/resource.h"
#include "host/show/WindowHost.h"
#include "platform/core/Module.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/DisplayEnvironment.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ui::Responder;
using platform::ui::ScopedResponder;

// A string value of this program's version information, asked as any caller would.
std::string VersionText(const std::string& name) {
  const std::string path = platform::ExecutablePath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
  std::vector<BYTE> block(size);
  if (size == 0 || !GetFileVersionInfo(path.c_str(), handle, size, block.data())) return "";
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(block.data(), ("\\StringFileInfo\\040904B0\\" + name).c_str(), &value, &length)) return "";
  return length ? static_cast<const char*>(value) : "";
}

const krvhost::WindowEntry* Entry(const std::string& name) {
  for (const auto& e : krvhost::WindowTable())
    if (e.name == name) return &e;
  return nullptr;
}

TEST(WindowHostTest, AboutBoxShowsTheProgramsVersionTexts) {
  const krvhost::WindowEntry* about = Entry("about");
  ASSERT_NE(about, nullptr);
  ASSERT_FALSE(VersionText("ProductName").empty());
  std::vector<std::string> shown;
  std::string caption;
  ScopedResponder responder([&](Responder& r) {
    caption = r.Caption();
    for (int id :
         {IDC_ABOUT_PRODUCT, IDC_ABOUT_DESCRIPTION, IDC_ABOUT_FILE_VERSION, IDC_ABOUT_COMPANY, IDC_ABOUT_COPYRIGHT})
      shown.push_back(r.Item(id).Text());
    r.Item(IDOK).Click();
  });
  krvhost::WindowHost host("about");
  EXPECT_EQ(about->open(host, {"about", "", {}, nullptr, {}}), krvhost::kExitDone);
  EXPECT_EQ(responder.Calls(), 1);
  EXPECT_EQ(caption, "About krvhost");
  const std::vector<std::string> expected = {VersionText("ProductName") + " " + VersionText("ProductVersion"),
                                             VersionText("FileDescription"),
                                             VersionText("InternalName") + " version " + VersionText("FileVersion"),
                                             VersionText("CompanyName"), VersionText("LegalCopyright")};
  EXPECT_EQ(shown, expected);
  // ARGS it does not take are a usage error, before anything is shown.
  EXPECT_EQ(about->open(host, {"about", "", {"extra"}, nullptr, {}}), krvhost::kExitUsage);
  EXPECT_EQ(responder.Calls(), 1);
}

TEST(WindowHostTest, ShotOfAModelessWindowSavesItAndEndsIt) {
  TempDir dir;
  CDialog dialog;
  dialog.m_hResource = nullptr;
  ASSERT_TRUE(dialog.Create(IDD_KRVHOST_ABOUT));
  const HWND hwnd = dialog.m_hWnd;
  krvhost::WindowHost host("modeless", dir.File("modeless.png"));
  EXPECT_EQ(host.Show(hwnd), krvhost::kExitDone);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_GT(std::filesystem::file_size(dir.File("modeless.png")), 0u);
}

// The user closes the shown window from its title bar once the host runs; the host must end
// then (a guard timer, far later, ends a host that would wait for ever).
struct TitleBarClose {
  static inline HWND window = nullptr;
  static inline bool closed = false, guardFired = false;
  static void Close(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    closed = platform::ui::UserClose(window);
  }
  static void Guard(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    guardFired = true;
    if (IsWindow(window)) DestroyWindow(window);
  }
  static void Run(HWND hwnd) {
    window = hwnd;
    closed = guardFired = false;
    SetTimer(nullptr, 0, 50, &Close);
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, &Guard);
    krvhost::WindowHost host("closed");
    EXPECT_EQ(host.Show(hwnd), krvhost::kExitDone);
    KillTimer(nullptr, guard);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(guardFired) << "the host did not end when its window was closed";
    EXPECT_FALSE(IsWindow(hwnd));
  }
};

TEST(WindowHostTest, AWindowClosedFromItsTitleBarEndsTheHost) {
  // A window that goes when closed (a frame's kind), and a modeless dialog, which a close cancels.
  CWnd plain;
  ASSERT_TRUE(plain.CreateEx(0, nullptr, "plain", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, 0));
  TitleBarClose::Run(plain.m_hWnd);
  CDialog dialog;
  dialog.m_hResource = nullptr;
  ASSERT_TRUE(dialog.Create(IDD_KRVHOST_ABOUT));
  TitleBarClose::Run(dialog.m_hWnd);
}

// ---------------------------------------------------------------- krvhost as a process

struct Outcome {
  int code = -1;
  std::string out, err;
};

Outcome RunKrvhost(const TempDir& dir, const std::string& args) {
  // The toolkit wants a private runtime folder, as a desktop session has (else it warns).
  std::filesystem::create_directories(dir.File("xdg"));
  std::filesystem::permissions(dir.File("xdg"), std::filesystem::perms::owner_all);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.File("xdg"));
  // Sanitizer builds: the leak checker's list of the suppressions it used is no output of krvhost.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  ScopedEnv quietLeakChecker("LSAN_OPTIONS",
                             std::string(lsan ? lsan : "") + (lsan ? ":" : "") + "print_suppressions=0");
  std::vector<std::string> argv = {KRV_BIN_DIR "/krvhost"};
  std::istringstream words(args);  // the tests' arguments hold no blanks of their own
  for (std::string word; words >> word;) argv.push_back(word);
  const krvtest::ProgramRun run = krvtest::RunProgram(argv, dir.File("out.txt"), dir.File("err.txt"), 120000);
  EXPECT_FALSE(run.timedOut) << args;
  Outcome o;
  o.code = run.code;
  o.out = run.out;
  o.err = run.err;
  return o;
}

// A PNG of 8-bit RGB or RGBA, not interlaced (what the layer writes): its size and how many
// distinct pixels it holds (up to 2). False when it is not such a file.
bool ReadPng(const std::string& path, int* width, int* height, size_t* colours) {
  const std::string file = ReadAll(path);
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(file[at])) << 24) | (uint32_t(uint8_t(file[at + 1])) << 16) |
           (uint32_t(uint8_t(file[at + 2])) << 8) | uint8_t(file[at + 3]);
  };
  std::string data;
  int channels = 0;
  for (size_t at = 8; at + 8 <= file.size();) {
    const uint32_t length = u32(at);
    const std::string type = file.substr(at + 4, 4);
    if (at + 12 + length > file.size()) return false;
    if (type == "IHDR") {
      *width = static_cast<int>(u32(at + 8));
      *height = static_cast<int>(u32(at + 12));
      const int depth = uint8_t(file[at + 16]), colour = uint8_t(file[at + 17]), interlace = uint8_t(file[at + 20]);
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0) return false;
      channels = colour == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      data += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (channels == 0 || *width <= 0 || *height <= 0) return false;
  const size_t stride = static_cast<size_t>(*width) * channels;
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(*height));
  uLongf rawSize = raw.size();
  if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(data.data()), data.size()) != Z_OK ||
      rawSize != raw.size())
    return false;
  std::vector<uint8_t> previous(stride, 0), line(stride);
  std::set<std::vector<uint8_t>> seen;
  for (int y = 0; y < *height; ++y) {
    const uint8_t* row = &raw[static_cast<size_t>(y) * (stride + 1)];
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= size_t(channels) ? line[x - channels] : 0, b = previous[x],
                c = x >= size_t(channels) ? previous[x - channels] : 0;
      int predicted = 0;
      switch (row[0]) {
        case 0:
          break;
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
          break;
        }
        default:
          return false;
      }
      line[x] = static_cast<uint8_t>(row[1 + x] + predicted);
    }
    for (size_t x = 0; x < stride && seen.size() < 2; x += channels)
      seen.insert(std::vector<uint8_t>(line.begin() + x, line.begin() + x + channels));
    previous = line;
  }
  *colours = seen.size();
  return true;
}

// The about box's size in pixels: its template's, mapped as the dialog maps it.
SIZE AboutBoxPixels() {
  platform::DialogTemplate dialog;
  SIZE size{0, 0};
  if (!platform::LoadDialogTemplate(nullptr, MAKEINTRESOURCE(IDD_KRVHOST_ABOUT), dialog)) return size;
  ScopedResponder responder([&](Responder& r) {
    RECT rect{0, 0, dialog.cx, dialog.cy};
    MapDialogRect(r.Dialog(), &rect);
    size = {rect.right - rect.left, rect.bottom - rect.top};
    r.Item(IDOK).Click();
  });
  krvhost::WindowHost host("about");
  Entry("about")->open(host, {"about", "", {}, nullptr, {}});
  return size;
}

TEST(WindowHostProcessTest, ShotSavesTheAboutBoxAtItsSize) {
  TempDir dir;
  const std::string png = dir.File("about.png");
  const Outcome o = RunKrvhost(dir, "show about --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  const SIZE expected = AboutBoxPixels();
  EXPECT_GT(expected.cx, 0);
  EXPECT_EQ(width, expected.cx);
  EXPECT_EQ(height, expected.cy);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
}

TEST(WindowHostProcessTest, ListNamesTheWindowsWithOrWithoutADisplay) {
  TempDir dir;
  DisplayEnvironment noDisplay(nullptr);
  ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr);
  const Outcome o = RunKrvhost(dir, "show --list");
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("about  krvhost's version information\n"), std::string::npos) << o.out;
}

TEST(WindowHostProcessTest, ExitCodesAndTheirLines) {
  TempDir dir;
  const std::string noDisplay = "krvhost: no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for --shot\n";
  const struct {
    const char* args;
    const char* platform;  // QT_QPA_PLATFORM (the test runs without DISPLAY and WAYLAND_DISPLAY)
    int code;
    std::string err;  // the whole of stderr; empty: only a line that begins "krvhost: show: "
  } kCases[] = {
      {"show about", nullptr, 4, noDisplay},
      {"show about --shot x.png", nullptr, 4, noDisplay},
      {"show about", "offscreen", 4, noDisplay},  // offscreen without --shot: nothing could be seen
      {"show nosuch --shot x.png", "offscreen", 2, "krvhost: show: no window named nosuch (krvhost show --list)\n"},
      {"show about extra --shot x.png", "offscreen", 2, ""},
      {"show flash-info 0 1 --shot x.png", "offscreen", 2,
       "krvhost: show: flash-info takes at most a module index or name\n"},
      {"show flash-setup 0 1 --shot x.png", "offscreen", 2,
       "krvhost: show: flash-setup takes at most a module index or name\n"},
      {"show about --shot /nonexistent-folder/x.png", "offscreen", 1, ""},
      {"-t x.cfg show memview 0x2000000G --shot x.png", "offscreen", 2, ""},  // no address
      {"-t x.cfg show memview 0 --cell 3 --shot x.png", "offscreen", 2, ""},
      {"show common-dialog --shot x.png", "offscreen", 2, ""},  // the toolkit's dialog: no picture
      {"show storage-file --shot x.png", "offscreen", 2, ""},
      {"show component-browser --shot x.png", "offscreen", 2, ""},  // no kind
      {"show cant-connect --shot x.png", "offscreen", 2, ""},       // no configuration
      {"-q show about --shot x.png", "offscreen", 2, ""},           // job options: logwin's and memview's only
      // memview reads the job options as program does.
      {"--log-level 50 -t x.cfg show memview --shot x.png", "offscreen", 2,
       "krvhost: show: memview: --log-level needs --log\n"},
      {"--sectors 1 -t x.cfg show memview --shot x.png", "offscreen", 2,
       "krvhost: show: memview: --sectors goes with erase, empty and protect\n"},
      {"show logwin extra --shot x.png", "offscreen", 2, ""},
      {"show debug-system --shot x.png", "offscreen", 2, ""},  // no configuration
      {"-t x.cfg show debug-system extra --shot x.png", "offscreen", 2,
       "krvhost: show: debug-system takes no arguments\n"},
      {"show debugger --shot x.png", "offscreen", 2, ""},  // no configuration
      {"-t x.cfg show debugger extra --shot x.png", "offscreen", 2, "krvhost: show: debugger takes no arguments\n"},
      {"show triggers --shot x.png", "offscreen", 2, ""},                       // no configuration
      {"-t x.cfg show triggers --workspace --shot x.png", "offscreen", 2, ""},  // no INI
      {"show pvx-channel --workspace w.ini --shot x.png", "offscreen", 2,
       "krvhost: show: pvx-channel needs a target configuration (-t CFG or KRV_TARGET)\n"},
      {"-t x.cfg show pvx-channel --workspace --shot x.png", "offscreen", 2,
       "krvhost: show: pvx-channel takes only --workspace INI\n"},
  };
  DisplayEnvironment display(nullptr);
  ScopedEnv noTarget("KRV_TARGET", nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    ScopedEnv platformName("QT_QPA_PLATFORM", c.platform);
    const Outcome o = RunKrvhost(dir, c.args);
    EXPECT_EQ(o.code, c.code) << o.err;
    if (!c.err.empty()) {
      EXPECT_EQ(o.err, c.err);
    } else {
      EXPECT_EQ(o.err.rfind("krvhost: show: ", 0), 0u) << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

// The message dialog of the registered utility server, as krvhost shows it for a picture.
TEST(WindowHostProcessTest, ShotOfTheMessageDialog) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  const std::string png = dir.File("msgbox.png");
  const Outcome o = RunKrvhost(dir, "show msgbox Hello --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 100);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  EXPECT_EQ(RunKrvhost(dir, "show msgbox --shot " + png).code, 2);
}

// The property pages of a registered object in the suite's property sheet (a tree of the pages).
TEST(WindowHostProcessTest, ShotOfThePropertySheet) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  ASSERT_TRUE(registry.Register(KRV_TEST_BIN_DIR "/OlePropPageTestModule.so")) << registry.error;
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string png = dir.File("sheet.png");
  const Outcome o = RunKrvhost(dir, "show property-sheet KRV.OlePropSheetTest.4.5 --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 206 + 150);  // the tree, the page
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  EXPECT_EQ(RunKrvhost(dir, "show property-sheet KRV.NoSuchObject --shot " + png).code, 4);
  EXPECT_EQ(RunKrvhost(dir, "show property-sheet --shot " + png).code, 2);
}

// The PLL calculator of a part over given registers, as krvhost shows it; bad settings refused.
TEST(WindowHostProcessTest, ShotOfThePllCalculator) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string png = dir.File("pll.png");
  const Outcome o = RunKrvhost(dir, "show pll ZRKF PLL_CLC=0x00072300 --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(height, width);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  for (const char* bad : {"show pll --shot ", "show pll ZRKH --shot ", "show pll ZRKF PLL_CLC=zz --shot ",
                          "show pll ZRKF NOSUCH=1 --shot "})
    EXPECT_EQ(RunKrvhost(dir, bad + png).code, 2) << bad;
}

// The target interface setup of the generated 16-bit board's configuration: its setup sheet, with
// no target connected.
TEST(WindowHostProcessTest, ShotOfTheSixteenBitSetupSheet) {
  TempDir dir;
  ComponentRegistry registry;
  for (const char* module : {"/krvutils.so", "/krvtarg.so", "/targbase.so", "/ostreltarg.so", "/korvan.so"})
    ASSERT_TRUE(registry.Register(KRV_BIN_DIR + std::string(module))) << registry.error;
  const std::string share = KRV_BIN_DIR "/../share/pemrel";
  ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  ScopedEnv home("HOME", dir.File("home"));
  const std::string png = dir.File("setup.png");
  const Outcome o = RunKrvhost(dir, "-t " + share + "/Targets/pemrel.cfg show setup --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 300);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
}

// The same name on the generated skiff-ostrelx board: the serial monitor target interface's setup
// sheet (its monitor library in the installation folder), with no target connected.
TEST(WindowHostProcessTest, ShotOfTheSerialMonitorSetupSheet) {
  TempDir dir;
  ComponentRegistry registry;
  for (const char* module : {"/krvutils.so", "/krvtarg.so", "/targbase.so", "/skiffif.so", "/korvan.so"})
    ASSERT_TRUE(registry.Register(KRV_BIN_DIR + std::string(module))) << registry.error;
  const std::string share = KRV_BIN_DIR "/../share/skiff-ostrelx";
  std::filesystem::create_directories(dir.File("install"));
  std::filesystem::copy_file(share + "/skiffif_KRV.dat", dir.File("install/skiffif_KRV.dat"));
  ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_LOCAL_MACHINE, "Path", dir.File("install")));
  ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  ScopedEnv home("HOME", dir.File("home"));
  const std::string png = dir.File("setup.png");
  const Outcome o = RunKrvhost(dir, "-t " + share + "/Targets/skiff-ostrelx.cfg show setup --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 300);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
}

// The component browser over a kind with two registered components, as krvhost shows it.
TEST(WindowHostProcessTest, ShotOfTheComponentBrowser) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  for (const char* name : {"One", "Two"}) {
    HKEY key = nullptr;
    const std::string path = std::string("Software\\Quendra\\Korvan4\\4.5\\Flashers\\") + name;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string progId = std::string("KRV.") + name + ".4.5";
    RegSetValueEx(key, "ProgID", 0, REG_SZ, reinterpret_cast<const BYTE*>(progId.c_str()),
                  static_cast<DWORD>(progId.size() + 1));
    RegCloseKey(key);
  }
  const std::string png = dir.File("browser.png");
  const Outcome o = RunKrvhost(dir, "show component-browser Flashers --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 100);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  // A kind nobody registered: the dialog is not shown.
  EXPECT_EQ(RunKrvhost(dir, "show component-browser Nothing --shot " + png).code, 4);
}

// The command and log window with its command bar, as krvhost shows it for a picture; its
// settings file goes into the user data folder.
TEST(WindowHostProcessTest, ShotOfTheLogWindow) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/logpane.so")) << registry.error;
  ScopedEnv home("HOME", dir.File("home"));
  const std::string png = dir.File("logwin.png");
  const Outcome o = RunKrvhost(dir, "show logwin --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 300);
  EXPECT_GT(height, 200);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  bool settings = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.File("home")))
    settings = settings || entry.path().filename() == "krvhost-logwin.stg";
  EXPECT_TRUE(settings);
}

// The configuration file dialog over a folder of configuration files, as krvhost shows it.
TEST(WindowHostProcessTest, ShotOfTheConfigurationFileDialog) {
  TempDir dir;
  ComponentRegistry registry;
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  dir.Write("cfg/Eval.cfg", "[Main]\nDescription=Evaluation board\n");
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string png = dir.File("file-dialog.png");
  const Outcome o = RunKrvhost(dir, "show file-dialog " + dir.File("cfg") + " --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, height);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  EXPECT_EQ(RunKrvhost(dir, "show file-dialog --shot " + png).code, 2);
}

// The GUI item settings of a registered view server, as krvhost shows them.
TEST(WindowHostProcessTest, ShotOfTheGUIItemSettings) {
  TempDir dir;
  ComponentRegistry registry;
  // The view servers of the command tests' registrations, their pictures in krvutils.
  std::string text = ReadAll(KRV_SOURCE_DIR "/framework/commands/tests/data/viewservers.reg");
  ASSERT_FALSE(text.empty());
  for (size_t at; (at = text.find("%MODULE%")) != std::string::npos;) text.replace(at, 8, KRV_BIN_DIR "/krvutils.so");
  registry.Folder().Write("machine.reg", text);
  ASSERT_TRUE(registry.Register(KRV_BIN_DIR "/krvutils.so")) << registry.error;
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string png = dir.File("gui-item.png");
  const Outcome o = RunKrvhost(dir, "show gui-item TraceView --shot " + png);
  ASSERT_EQ(o.code, 0) << o.err;
  int width = 0, height = 0;
  size_t colours = 0;
  ASSERT_TRUE(ReadPng(png, &width, &height, &colours)) << png;
  EXPECT_GT(width, 400);
  EXPECT_EQ(colours, 2u) << "the picture is one colour";
  EXPECT_EQ(RunKrvhost(dir, "show gui-item NoSuchServer --shot " + png).code, 4);
}

}  // namespace
