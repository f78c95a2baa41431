// krvhost programs, verifies and checksums the flash of the first-generation 1.6 board through
// zirctarg.so's core target interface ("KRV.ZrCoreTargIntf.4.5"): krvhost as a process over the
// board's generated files, LOMA and a private broker, krvsim running the generated driver on the
// core.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

const std::string kZr16Share = std::string(KRV_BIN_DIR) + "/../share/zr16-first";
const std::string kZr16Demo = kZr16Share + "/examples/zr16-first-demo.hex";
constexpr const char* kZr16SuiteKey = "Software\\Quendra\\Korvan4\\4.5";

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string, so a
// caller has to check beforehand that the file was written.
std::string Zr16ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void Zr16SetSuiteString(HKEY root, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyEx(root, kZr16SuiteKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  // The size of a REG_SZ value counts the terminating null, hence the + 1.
  ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class Zircel1JobTest : public sim::test::SimBoard {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr16-first.ini"); }
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    // A fatal failure in the base SetUp does not end this one by itself; without the check the
    // setup would go on with a half-built board.
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "korvan.so", "zirctarg.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(Zr16SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(Zr16SetSuiteString(HKEY_CURRENT_USER, "ZebIni", kZr16Share + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    // The link needs its directory in place, so the create_directories call has to come first.
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    // The board's configuration as the build generates it.
    cfg_ = kZr16Share + "/Targets/zr16-first.cfg";
  }
  // One krvhost run (bounded): its exit code, its output in out_.
  int Host(const std::string& args) {
    // The board comes first, then the words of args: "verify a.hex" runs krvhost -t <cfg_> verify
    // a.hex.
    std::vector<std::string> argv = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    std::istringstream words(args);  // the tests' arguments hold no blanks of their own
    for (std::string word; words >> word;) argv.push_back(word);
    const krvtest::ProgramRun run = krvtest::RunProgram(argv, work_.Path() + "/out.txt", {}, 120000);
    out_ = run.out;
    return run.code;
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_, out_;
};

TEST_F(Zircel1JobTest, ProgramVerifyAndChecksumThroughTheFirstGenerationCore) {
  ASSERT_EQ(Host("program " + kZr16Demo), 0) << out_;
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  // rfind with position 0 tests for a prefix, so the reply may go on after the size.
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x80000000 size=0x40000", 0), 0u);
  // The image must match the dump byte for byte: gaps become 0xFF, and padding ends at 0x80000000
  // + 0x40000 = 0x80040000, the end of the dumped range. objcopy starts a binary at the lowest
  // address in the hex file, so the demo has to begin at 0x80000000.
  ASSERT_EQ(
      std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x80040000 " + kZr16Demo + " " + image).c_str()),
      0);
  // Comparing inside EXPECT_TRUE keeps 256 KiB of binary data out of the failure message.
  EXPECT_TRUE(Zr16ReadFile(dump) == Zr16ReadFile(image)) << "the flash differs from objcopy's image";
  // Each Host call is a new krvhost process, so both commands work on the flash that the program
  // run left behind.
  EXPECT_EQ(Host("verify " + kZr16Demo), 0) << out_;
  EXPECT_EQ(Host("checksum " + kZr16Demo), 0) << out_;
}

}  // namespace
