// The setup sheet end to end, as the flash programming server shows it: krvsim's Cortex-M board
// behind a private broker and LOMA, the server initialised with a copy of the board's
// configuration; the clock chosen in the sheet is written into the configuration and is the
// clock the next connection runs the probe at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "interfaces/ZEBKorvan.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using platform::ComPtr;
using platform::ui::Responder;
using platform::ui::ScopedResponder;

const std::string kBoardShare = std::string(KRV_BIN_DIR) + "/../share";
constexpr const char* kBoardSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

std::string BoardReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class CortexSetupOnBoard : public sim::test::SimBoard {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(SuiteString(HKEY_CURRENT_USER, "ZebIni", kBoardShare + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    // A copy of the board's configuration as the build wrote it.
    cfg_ = work_.Path() + "/cm-sim.cfg";
    std::ofstream(cfg_, std::ios::binary) << BoardReadFile(kBoardShare + "/Targets/cm-sim.cfg");
    CoInitialize(nullptr);
  }
  void TearDown() override {
    if (server_) {
      server_->DisconnectTarget();
      server_->Cleanup();
    }
    server_ = nullptr;
    broker_.Stop();
    SimBoard::TearDown();
  }
  static void SuiteString(HKEY root, const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, kBoardSuiteKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void StartServer() {
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.Korvan.4.5", &server_), S_OK);
    ASSERT_EQ(server_->Init(platform::Bstr(cfg_).Get()), S_OK);
  }
  // The sheet through the server with the clock typed on the general page and OK.
  LONG SetClock(const char* clock) {
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find("Cortex Jtag Target Interface Setup") == std::string::npos) return;
      r.Item(277).SetText(clock);
      r.Item(IDOK).Click();
    });
    LONG changed = -1;
    EXPECT_EQ(server_->ShowTargetSetupStandalone(0, &changed), S_OK);
    EXPECT_EQ(responder.Calls(), 1);
    return changed;
  }
  // "MaxJtagClk" of the core's section as configparser reads the configuration.
  std::string StoredClock() {
    const std::string out = work_.Path() + "/parsed.txt";
    const std::string command =
        "/usr/bin/python3 -c 'import configparser,sys\nc=configparser.RawConfigParser()\n"
        "c.optionxform=str\nc.read(sys.argv[1])\n"
        "print(c[\"CMSIM.Core.ArmjtagIntf\"][\"MaxJtagClk\"])' '" +
        cfg_ + "' > '" + out + "'";
    if (std::system(command.c_str()) != 0) return "(failed)";
    std::string value;
    std::ifstream(out) >> value;
    return value;
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
  ComPtr<DIZEBKorvan> server_;
};

TEST_F(CortexSetupOnBoard, TheChosenClockIsStoredAndUsedByTheNextConnection) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The server's flash interface asks with the save flag set: no question is asked.
  platform::ScopedMessageBoxAnswer boxes(IDNO);
  EXPECT_EQ(SetClock("5000"), 1);
  EXPECT_TRUE(boxes.Requests().empty());
  EXPECT_EQ(StoredClock(), "5000");
  LONG connected = 0;
  ASSERT_EQ(server_->ConnectTarget(&connected), S_OK);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), "5000000");
}

TEST_F(CortexSetupOnBoard, AReadOnlyConfigurationStaysAsItWas) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  const std::string before = BoardReadFile(cfg_);
  ASSERT_EQ(chmod(cfg_.c_str(), 0444), 0);
  // Root may write any file; a configuration file that is gone is not writable either.
  const bool gone = geteuid() == 0;
  if (gone) {
    ASSERT_EQ(unlink(cfg_.c_str()), 0);
  }
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  SetClock("4000");
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].text,
            "Failed to write settings to target configuration file !\nPlease check read only flag !");
  if (gone) {
    EXPECT_FALSE(std::filesystem::exists(cfg_));
  } else {
    EXPECT_EQ(BoardReadFile(cfg_), before);
  }
}

}  // namespace
