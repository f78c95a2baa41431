// The main job on the 16-bit family's boards: krvhost as a process on the generated files of
// pemrel (Pemrelx) and fennic (Fennic), the 16-bit target interface, LOMA and the broker (started
// by the target interface and LOMA, none by the test), krvsim as probe and board. Program, verify, checksum, the erase
// of a chosen sector and the empty test, with the board's flash compared to objcopy's image of the example.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using mainjob_test::kShare;
using mainjob_test::ReadFile;
using mainjob_test::SetSuiteString;

constexpr uint32_t kFlash16 = 0xC00000, kFlash16Size = 0x40000, kSector16 = 0x8000;

using Run16 = mainjob_test::ProgramRun;

class Ostrel16MainJobTest : public sim::test::SimBoard, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Share() const { return kShare + "/" + GetParam(); }
  // The generated board as the build wrote it (its driver image lies beside it in the folder).
  std::string BoardText() override { return ReadFile(Share() + "/sim/" + GetParam() + ".ini"); }
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "ostreltarg.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", Share() + "/krv.ini"));
    // The device access installation: the target interface starts LOMA, LOMA the broker.
    broker_.ProvideForServers();
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfg_ = work_.Path() + "/" + GetParam() + ".cfg";
    std::filesystem::copy_file(Share() + "/Targets/" + GetParam() + ".cfg", cfg_);
    demo_ = Share() + "/examples/" + GetParam() + "-demo.hex";
  }

  Run16 Host(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    all.insert(all.end(), args.begin(), args.end());
    return krvtest::RunProgramIn(all, work_.Path());
  }

  // krvsim's flash-dump against objcopy's image of the example from its lowest address on.
  void ExpectFlashHoldsTheExample() {
    const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
    ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00C00000 size=0x40000", 0), 0u);
    const std::string command = "objcopy -I ihex -O binary --gap-fill 0xFF --pad-to " +
                                std::to_string(kFlash16 + kFlash16Size) + " " + demo_ + " " + image;
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string flash = ReadFile(dump), bytes = ReadFile(image);
    ASSERT_LE(bytes.size(), flash.size());
    const size_t first = flash.size() - bytes.size();
    EXPECT_TRUE(flash.substr(first) == bytes) << "the flash differs from objcopy's image of " << demo_;
    EXPECT_EQ(flash.substr(0, first), std::string(first, '\xFF'));
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_, demo_;
};

TEST_P(Ostrel16MainJobTest, ProgramVerifyChecksumEraseAndEmptyTest) {
  Run16 r = Host({"program", demo_});
  ASSERT_EQ(r.code, 0) << r.err;
  ExpectFlashHoldsTheExample();
  r = Host({"verify", demo_});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Host({"checksum", demo_});
  EXPECT_EQ(r.code, 0) << r.err;
  const size_t at = r.out.find("checksum: target ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 17, 6), r.out.substr(r.out.find("host ", at) + 5, 6));

  EXPECT_EQ(Host({"empty"}).code, 3);
  r = Host({"--sectors", "1", "erase"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Peek(kFlash16 + kSector16, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_EQ(Host({"--sectors", "1", "empty"}).code, 0);
  EXPECT_EQ(Host({"verify", demo_}).code, 3);
}

// The family-wide trigger dialog reaches the PRAV sheet of the connected 16-bit core.
TEST_P(Ostrel16MainJobTest, TheTriggerSheetOpensOnTheConnectedCore) {
  const std::string png = work_.Path() + "/triggers.png";
  const Run16 r = [&] {
    ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
    return Host({"show", "triggers", "--shot", png});
  }();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(png).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

INSTANTIATE_TEST_SUITE_P(Boards, Ostrel16MainJobTest, ::testing::Values("pemrel", "fennic"));

}  // namespace
