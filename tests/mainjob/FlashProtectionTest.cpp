// The family protection of the flash modules end to end through the module's COM face: the flash
// programming server in this process on the generated boards, LOMA and the broker, and krvsim
// playing the boards' driver protection. The Cortex-M boards cm-sarna and cm-sarnb (SarnA, SarnB)
// run through armjtag, the three-core board zr2-zrsb (ZRSB) through zirctarg2; the 16-bit boards
// pemrel (Pemrelx), fennic, fennic-l (FennicL with its boot mode word) and ostreld-otp (the OTP
// device) through the 16-bit target interface.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "components/korvan/FlashModWrapper.h"
#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using mainjob_test::kShare;
using mainjob_test::SetSuiteString;
using mainjob_test::WriteBoardConfig;

// The password the tests install the protections with (PasswordSize 64 in four words).
const char* const kBoardPassword = "0x1111,0x2222,0x3333,0x4444";

class FamilyBoardTest : public sim::test::SimBoard {
 protected:
  // `variant`: a board file of sim/boards that krvsim runs in place of the generated board.
  explicit FamilyBoardTest(std::string board, const char* variant = nullptr)
      : board_(std::move(board)), variant_(variant) {}
  bool Zircel() const { return board_.rfind("zr2-", 0) == 0; }
  bool Core16() const { return board_.rfind("cm-", 0) != 0 && !Zircel(); }
  // The generated board as the build wrote it (its driver image lies beside it in the folder).
  std::string BoardText() override {
    return variant_ ? sim::test::BoardFileText(variant_) : mainjob_test::ReadFile(Share() + "/sim/" + board_ + ".ini");
  }

  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so",
                               Core16()   ? "ostreltarg.so"
                               : Zircel() ? "zirctarg2.so"
                                          : "armjtag.so",
                               "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", Share() + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfg_ = work_.Path() + "/" + board_ + ".cfg";
    ASSERT_NO_FATAL_FAILURE(WriteBoardConfig(Share() + "/Targets/" + board_ + ".cfg", cfg_));
    CoInitialize(nullptr);
    try {
      server_.Create("KRV.Korvan.4.5", TRUE);
      ASSERT_TRUE(sink_.Create());
      server_.SetErrorInfoSink(sink_);
      server_.Init(cfg_.c_str());
      LONG connected = 0;
      std::string failure;
      ASSERT_NO_FATAL_FAILURE(
          mainjob_test::ConnectLogged(server_, work_.Path() + "/connect.log", &connected, &failure));
      ASSERT_EQ(connected, 1) << LastError() << "\n" << failure;
      ASSERT_TRUE(server_.GetFlashMod(0, module_));
      module_.PutConfigParam("Password", kBoardPassword);
    } catch (const CZEBException& e) {
      FAIL() << e.m_strDescription << " / " << LastError();
    }
  }
  void TearDown() override {
    module_.Detach();
    try {
      if (server_.IsValid()) {
        server_.DisconnectTarget();
        server_.Cleanup();
        server_.Destroy();
      }
    } catch (const CZEBException&) {
    }
    sink_.Destroy();
    broker_.Stop();
    SimBoard::TearDown();
  }
  std::string Share() const { return kShare + "/" + board_; }
  // The server logs at level 100 into `name` of the case's folder until EndLog(), which reads
  // the log's text into `text`.
  void StartLog(const std::string& name) {
    log_ = work_.Path() + "/" + name;
    ASSERT_EQ(server_.GetServer()->SetLogFile(platform::Bstr(log_.c_str()).Get(), 100), S_OK);
  }
  void EndLog(std::string* text) {
    ASSERT_EQ(server_.GetServer()->SetLogFile(nullptr, 0), S_OK);
    *text = mainjob_test::ReadFile(log_);
  }
  // The description of the last error the server recorded.
  std::string LastError() {
    platform::ComPtr<IErrorInfo> last;
    platform::Bstr text;
    if (sink_.GetLastErrorInfo(FALSE, last.GetAddressOf()) && last) last->GetDescription(&text);
    return text.Get() ? platform::BstrToUtf8(text.Get()) : "";
  }
  // Runs a job of the module that raises on failure; the error's description, empty on success.
  template <class F>
  std::string Failure(F&& job) {
    try {
      job();
      return {};
    } catch (const CZEBException& e) {
      const std::string text = LastError();
      return text.empty() ? std::string(e.m_strDescription) : text;
    }
  }
  std::string State(const char* field) { return StateField(Control("state"), field); }
  void Select(LONG index) {
    CFlashSectorWrapper sector;
    ASSERT_TRUE(module_.Sector(index, sector));
    ASSERT_EQ(sector.SetSelected(1), S_OK);
  }
  // The sectors' protected and unlocked marks: "P" / "-" and "U" / "-" each.
  std::string Marks() {
    std::string text;
    for (LONG i = 0; i < module_.NumOfSectors(); ++i) {
      CFlashSectorWrapper sector;
      if (!module_.Sector(i, sector)) break;
      text += std::string(sector.Protected() ? "P" : "-") + (sector.Unlocked() ? "U" : "-") + " ";
    }
    return text;
  }

  std::string board_;
  const char* variant_;
  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_, log_;
  CKorvanWrapper server_;
  CFlashModWrapper module_;
  CZEBErrorInfoSinkWrapper sink_;
};

class SarnATest : public FamilyBoardTest {
 protected:
  SarnATest() : FamilyBoardTest("cm-sarna") {}
};

TEST_F(SarnATest, TheGlobalFlagInstallsTheDefaultBootModeAndOthersAreRefused) {
  EXPECT_EQ(module_.ProtectionInstalled(), 1);  // SarnA: always, so every start reads the word
  ASSERT_NO_FATAL_FAILURE(StartLog("korvan.log"));
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_EQ(State("bmi"), "0xF8C1");
  EXPECT_EQ(Peek(0x10000E00, 4), (std::vector<uint8_t>{0xC1, 0xF8, 0x3E, 0x07}));  // the word and its complement
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  std::string text;
  ASSERT_NO_FATAL_FAILURE(EndLog(&text));
  EXPECT_NE(text.find("BMI configuration: 0xF8C1"), std::string::npos) << text;  // the start of the reconnect

  // Through the COM face the setting keeps the low byte (0x34): not a boot mode of the list.
  module_.PutConfigParam("BmiCfg", LONG{0x1234});
  EXPECT_NE(Failure([&] { module_.InstallProtection(0, 0); }), "");
  EXPECT_EQ(State("bmi"), "0xF8C1");
}

class SarnARestartTest : public FamilyBoardTest {
 protected:
  SarnARestartTest() : FamilyBoardTest("cm-sarna", "cm-sarna-bmi-restart.ini") {}
};

TEST_F(SarnARestartTest, AnInstallThatNeverAnswersSucceedsAfterTheTimeout) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));  // ChipProtTimeout
  EXPECT_EQ(State("bmi"), "0xF8C1");
  // The next job starts its driver again on the core the restart left running.
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
}

class SarnBTest : public FamilyBoardTest {
 protected:
  SarnBTest() : FamilyBoardTest("cm-sarnb") {}
};

TEST_F(SarnBTest, InstallDisableAndRemoveByPassword) {
  EXPECT_EQ(module_.ProtectionInstalled(), 0);
  EXPECT_EQ(Marks(), "-- -- -- -- -- -- -- -- ");
  Select(2);
  EXPECT_TRUE(module_.InstallProtection(0, 1)) << LastError();
  EXPECT_EQ(State("installed"), "1");
  EXPECT_EQ(State("read_prot"), "0");
  EXPECT_EQ(module_.ProtectionInstalled(), 1);
  EXPECT_EQ(Marks(), "-- -- P- P- -- -- -- -- ");

  // After a reconnect the status is read again.
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  EXPECT_EQ(Marks(), "-- -- P- P- -- -- -- -- ");

  module_.PutConfigParam("Password", "0x9999,0x2222,0x3333,0x4444");
  EXPECT_NE(Failure([&] { module_.DisableProtection(); }).find("Couldn't disable protection ! Wrong password ?"),
            std::string::npos);
  EXPECT_EQ(State("disabled"), "0");
  module_.PutConfigParam("Password", kBoardPassword);
  EXPECT_EQ(Failure([&] { module_.DisableProtection(); }), "");
  EXPECT_EQ(State("disabled"), "1");
  EXPECT_EQ(Marks(), "-- -- PU PU -- -- -- -- ");

  EXPECT_EQ(Failure([&] { module_.RemoveProtection(); }), "");
  EXPECT_EQ(State("installed"), "0");
  EXPECT_EQ(module_.ProtectionInstalled(), 0);
}

TEST_F(SarnBTest, TheGlobalFlagInstallsTheReadProtection) {
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_EQ(State("read_prot"), "1");
  EXPECT_EQ(module_.ReadProtectionInstalled(), 1);
  EXPECT_EQ(module_.ReadProtectionDisabled(), 0);
}

// ---- the 32-bit board with a ZRSB program flash ----

class ZrsbProtectionTest : public FamilyBoardTest {
 protected:
  ZrsbProtectionTest() : FamilyBoardTest("zr2-zrsb") {}
};

TEST_F(ZrsbProtectionTest, AProtectedSectorRefusesProgrammingUntilTheProtectionIsRemoved) {
  Select(0);  // area 0: sectors 0 and 1
  EXPECT_TRUE(module_.InstallProtection(0, 1)) << LastError();
  EXPECT_EQ(State("installed"), "1");
  EXPECT_EQ(State("read_prot"), "0");
  EXPECT_EQ(State("procon").substr(0, 6), "0x0001");
  EXPECT_EQ(Marks(), "P- P- -- -- -- -- -- -- ");

  // The example begins in the first sector: the driver refuses to write there.
  server_.OpenFile((Share() + "/examples/zr2-zrsb-demo.hex").c_str(), TRUE, 0, FALSE);
  EXPECT_NE(Failure([&] { server_.ProgramSections(); }).find("FLASH protection is active"), std::string::npos);

  EXPECT_EQ(Failure([&] { module_.DisableProtection(); }), "");
  EXPECT_EQ(Marks(), "PU PU -- -- -- -- -- -- ");
  EXPECT_EQ(Failure([&] { module_.RemoveProtection(); }), "");
  EXPECT_EQ(State("installed"), "0");
  EXPECT_EQ(State("procon").substr(0, 6), "0x0000");
  EXPECT_EQ(module_.ProtectionInstalled(), 0);
  EXPECT_EQ(Failure([&] { server_.ProgramSections(); }), "");
}

// ---- the 16-bit boards ----

class PemrelProtectionTest : public FamilyBoardTest {
 protected:
  PemrelProtectionTest() : FamilyBoardTest("pemrel") {}
  void OpenExample() { server_.OpenFile((Share() + "/examples/" + board_ + "-demo.hex").c_str(), TRUE, 0, FALSE); }
};

TEST_F(PemrelProtectionTest, AreasRefuseProgrammingUntilThePasswordDisablesThem) {
  EXPECT_FALSE(module_.InstallProtection(0, 0));  // no areas, no global flag: nothing to install
  EXPECT_EQ(State("installed"), "0");
  Select(0);
  EXPECT_TRUE(module_.InstallProtection(0, 1)) << LastError();
  EXPECT_EQ(State("installed"), "1");
  EXPECT_EQ(State("read_prot"), "0");
  EXPECT_EQ(State("procon").substr(0, 6), "0x0001");
  EXPECT_EQ(Marks(), "P- P- -- -- -- -- -- -- ");
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  EXPECT_EQ(module_.ProtectionInstalled(), 1);
  EXPECT_EQ(Marks(), "P- P- -- -- -- -- -- -- ");

  // The example begins in the first sector: the driver refuses to write there.
  OpenExample();
  EXPECT_NE(Failure([&] { server_.ProgramSections(); }).find("FLASH protection is active"), std::string::npos);
  module_.PutConfigParam("Password", "0x9999,0x2222,0x3333,0x4444");
  EXPECT_NE(Failure([&] { module_.DisableProtection(); }).find("Couldn't disable protection ! Wrong password ?"),
            std::string::npos);
  module_.PutConfigParam("Password", kBoardPassword);
  EXPECT_EQ(Failure([&] { module_.DisableProtection(); }), "");
  EXPECT_EQ(Marks(), "PU PU -U -U -U -U -U -U ");  // Pemrelx: FSR bit 13 marks every area's sectors
  EXPECT_EQ(Failure([&] { server_.ProgramSections(); }), "");

  EXPECT_EQ(Failure([&] { module_.RemoveProtection(); }), "");
  EXPECT_EQ(State("installed"), "0");
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_EQ(State("read_prot"), "1");
  EXPECT_EQ(module_.ReadProtectionInstalled(), 1);
  EXPECT_EQ(Marks(), "P- P- P- P- P- P- P- P- ");
}

class FennicProtectionTest : public FamilyBoardTest {
 protected:
  FennicProtectionTest() : FamilyBoardTest("fennic") {}
};

TEST_F(FennicProtectionTest, TheBlockCarriesTheControlWordAndTheProconWords) {
  Select(4);  // area 2: PROCON1 bit 0
  EXPECT_TRUE(module_.InstallProtection(0, 1)) << LastError();
  EXPECT_EQ(State("read_prot"), "0");  // control word 32768
  EXPECT_EQ(State("procon").substr(0, 20), "0x03FF,0x03FE,0x03FF");
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  EXPECT_EQ(Marks(), "-- -- -- -- P- P- P- P- ");
  EXPECT_EQ(Failure([&] { module_.DisableProtection(); }), "");
  EXPECT_EQ(Marks(), "-U -U -U -U PU PU PU PU ");

  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_EQ(State("read_prot"), "1");  // control word 16384
  EXPECT_EQ(State("procon").substr(0, 20), "0x03FF,0x03FF,0x03FF");
}

class FennicLProtectionTest : public FamilyBoardTest {
 protected:
  FennicLProtectionTest() : FamilyBoardTest("fennic-l") {}
};

TEST_F(FennicLProtectionTest, TheBootModeWordGoesWithTheInstallAndIsReadBack) {
  module_.PutConfigParam("BmiCfg", LONG{0x12});
  module_.PutConfigParam("BmiBls", LONG{1});
  EXPECT_TRUE(module_.InstallProtection(0, 0)) << LastError();
  EXPECT_EQ(State("bmi"), "0x5012");
  // The next driver start reads it through GetBmiCfg with the protection status.
  ASSERT_NO_FATAL_FAILURE(StartLog("korvan.log"));
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  std::string text;
  ASSERT_NO_FATAL_FAILURE(EndLog(&text));
  EXPECT_NE(text.find("BMI configuration: 0x12, BMI.BLS: on"), std::string::npos) << text;
}

class OtpProtectionTest : public FamilyBoardTest {
 protected:
  OtpProtectionTest() : FamilyBoardTest("ostreld-otp") {}
};

TEST_F(OtpProtectionTest, TheReadProtectionStaysAndJobsGoOnWithIt) {
  EXPECT_EQ(module_.ChipProtectionActive(), 0);
  EXPECT_TRUE(module_.InstallProtection(1, 0)) << LastError();
  EXPECT_EQ(State("otp"), "1");
  EXPECT_EQ(module_.ChipProtectionActive(), 1);
  EXPECT_EQ(Failure([&] { module_.RemoveProtection(); }), "");
  EXPECT_EQ(State("otp"), "1");
  server_.DisconnectTarget();
  ASSERT_EQ(server_.ConnectTarget(), 1) << LastError();
  EXPECT_EQ(module_.ChipProtectionActive(), 1);
}

}  // namespace
