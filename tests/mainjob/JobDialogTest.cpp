// The flash programming server's job dialog end to end, as `make run` sets the board up: krvsim
// on the generated board, a private broker and LOMA, the components registered in a private
// registry, the server initialised with the generated configuration, the example image opened
// and the target connected; the dialog runs in this process, offscreen, driven by the responder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/EraseDlg.h"
#include "components/korvan/ui/ExecCmdDlg.h"
#include "components/korvan/ui/FlashSetupDlg.h"
#include "components/korvan/ui/ProtectionDlg.h"
#include "components/korvan/ui/TestEmptyDlg.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBStorage.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

using Clock = std::chrono::steady_clock;

using mainjob_test::kDemo;
using mainjob_test::kShare;
using mainjob_test::ReadFile;
using mainjob_test::SetSuiteString;
using mainjob_test::WriteBoardConfig;

// What the responder saw of one dialog run.
struct Seen {
  int progress = -1;     // a position between 1 and 99 while the job ran, else -1
  std::string action;    // 1037 at that moment
  std::string device;    // 1035 at the end
  std::string result;    // 1038 at the end
  std::string exitText;  // button 2 at the end
  // The backgrounds of the read-only fields 1035, 1037 and 1038 at the end, as drawn.
  std::vector<COLORREF> fieldBacks;
  bool closedByItself = false;
};

class JobDialogTest : public sim::test::SimBoard {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", Share() + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    // The board's configuration with the device access library of this build (krvhost finds it
    // beside itself; this program does not live there).
    cfg_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(WriteBoardConfig(Share() + "/Targets/" + BoardName() + ".cfg", cfg_));
    CoInitialize(nullptr);
    // The steps of krvhost's jobs: initialise, connect, open the file.
    const char* step = "create";
    try {
      server_.Create("KRV.Korvan.4.5", TRUE);
      ASSERT_TRUE(sink_.Create());
      server_.SetErrorInfoSink(sink_);
      step = "init";
      server_.Init(cfg_.c_str());
      step = "connect";
      ASSERT_EQ(server_.ConnectTarget(), 1);
      step = "open the example";
      server_.OpenFile(kDemo.c_str(), TRUE, 0, FALSE);
      ASSERT_TRUE(server_.GetFlashMod(0, module_));
      module_.Advise();
    } catch (const CZEBException& e) {
      platform::ComPtr<IErrorInfo> last;
      platform::Bstr text;
      if (sink_.GetLastErrorInfo(FALSE, last.GetAddressOf()) && last) last->GetDescription(&text);
      FAIL() << step << ": " << e.m_strDescription << " / " << (text.Get() ? platform::BstrToUtf8(text.Get()) : "");
    }
  }
  // The generated files of the board the server works on (krvsim plays cm-sim for all of them).
  virtual std::string Share() const { return kShare; }
  virtual std::string BoardName() const { return "cm-sim"; }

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

  // Runs the dialog to its end (bounded), watching the progress bar while the job runs.
  Seen Run(CExecCmdDlg& dialog, const char* shot = nullptr) {
    Seen seen;
    ScopedResponder responder([&](Responder& r) {
      const HWND bar = r.Item(IDC_PROGRESS).Hwnd();
      r.WaitUntil(
          [&] {
            if (!r.IsOpen() || r.Item(IDCANCEL).Text() == "Exit") return true;
            const int position = static_cast<int>(SendMessage(bar, PBM_GETPOS, 0, 0));
            if (seen.progress < 0 && position >= 1 && position <= 99 && !r.Item(IDC_OPERATION).Text().empty()) {
              seen.progress = position;
              seen.action = r.Item(IDC_OPERATION).Text();
              if (shot) r.Shot(std::string(shot) + "-running");
            }
            return false;
          },
          120000);
      if (!r.IsOpen()) {
        seen.closedByItself = true;
        return;
      }
      seen.device = r.Item(IDC_CURRENT_DEVICE).Text();
      seen.result = r.Item(IDC_RESULT).Text();
      seen.exitText = r.Item(IDCANCEL).Text();
      for (const int id : {IDC_CURRENT_DEVICE, IDC_OPERATION, IDC_RESULT}) {
        const HWND field = r.Item(id).Hwnd();
        RECT client{};
        GetClientRect(field, &client);
        seen.fieldBacks.push_back(platform::ui::WindowPixel(field, POINT{client.right - 4, client.bottom / 2}));
      }
      if (shot) r.Shot(std::string(shot) + "-done");
      r.Item(IDCANCEL).Click();
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    return seen;
  }

  // The board's flash compared with objcopy's image of the example (erased bytes around it).
  void ExpectFlashHoldsTheDemo() {
    const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
    ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
    ASSERT_EQ(
        std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x40000 " + kDemo + " " + image).c_str()), 0);
    EXPECT_TRUE(ReadFile(dump) == ReadFile(image)) << "the flash differs from objcopy's image of the example";
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
  CKorvanWrapper server_;
  CFlashModWrapper module_;
  CFlashModWrapper noModule_;
  CZEBErrorInfoSinkWrapper sink_;
};

TEST_F(JobDialogTest, ProgramShowsProgressAndVerifyFindsNoDifferences) {
  CExecCmdDlg program(server_, module_, &sink_, nullptr);
  program.JobCode = CExecCmdDlg::JobProgram;
  const Seen seen = Run(program, "job-program");
  EXPECT_GE(seen.progress, 1);
  EXPECT_FALSE(seen.action.empty());
  EXPECT_EQ(seen.result, "success");
  EXPECT_EQ(seen.exitText, "Exit");
  // The read-only fields are drawn alike, in the dialog's face.
  EXPECT_EQ(seen.fieldBacks, std::vector<COLORREF>(3, GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(program.ResultCode, 0);
  ExpectFlashHoldsTheDemo();

  CExecCmdDlg verify(server_, module_, &sink_, nullptr);
  verify.JobCode = CExecCmdDlg::JobVerify;
  EXPECT_EQ(Run(verify).result, "0 differences detected");
  EXPECT_EQ(verify.ResultCode, 0);
}

TEST_F(JobDialogTest, DifferencesAfterProgrammingWithoutVerifyKeepTheDialogOpen) {
  module_.PutConfigParam("AutoVerify", LONG{0});
  ASSERT_EQ(Control("fault drv-bitflip 1"), "ok");
  CExecCmdDlg program(server_, module_, &sink_, nullptr);
  program.JobCode = CExecCmdDlg::JobProgram;
  EXPECT_EQ(Run(program).result, "success");

  CExecCmdDlg verify(server_, module_, &sink_, nullptr);
  verify.JobCode = CExecCmdDlg::JobVerify;
  verify.CloseWhenDone = TRUE;  // without CloseOnError the differences keep it open
  const Seen seen = Run(verify);
  EXPECT_FALSE(seen.closedByItself);
  EXPECT_NE(seen.result, "0 differences detected");
  EXPECT_NE(seen.result.find(" differences detected"), std::string::npos) << seen.result;
  EXPECT_EQ(verify.ResultCode, 1);
  EXPECT_GT(verify.ResultCount, 0);

  CExecCmdDlg closing(server_, module_, &sink_, nullptr);
  closing.JobCode = CExecCmdDlg::JobVerify;
  closing.CloseWhenDone = TRUE;
  closing.CloseOnError = TRUE;
  EXPECT_TRUE(Run(closing).closedByItself);
  EXPECT_EQ(closing.ResultCode, 1);
}

TEST_F(JobDialogTest, CancelEndsASlowChipEraseAndTheNextProgramTakesNoStaleResult) {
  ASSERT_EQ(Control("fault drv-slow ChipErase 20000 1"), "ok");
  CExecCmdDlg erase(server_, module_, &sink_, nullptr);
  erase.JobCode = CExecCmdDlg::JobEraseChip;
  std::string cancelText, result, exitText;
  double seconds = 0;
  ScopedResponder responder([&](Responder& r) {
    ASSERT_TRUE(r.WaitUntil([&] { return StateField(Control("state"), "drv_running") == "ChipErase"; }, 60000));
    cancelText = r.Item(IDCANCEL).Text();
    const auto pressed = Clock::now();
    r.Item(IDCANCEL).Click();
    EXPECT_TRUE(r.WaitUntil([&] { return r.Item(IDCANCEL).Text() == "Exit"; }, 30000));
    seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    result = r.Item(IDC_RESULT).Text();
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(erase.DoModal(), IDOK);
  EXPECT_EQ(cancelText, "Cancel");
  EXPECT_EQ(result, "cancelled");
  EXPECT_TRUE(erase.Cancelled);
  EXPECT_EQ(erase.ResultCode, 1);
  EXPECT_LT(seconds, 5.0);  // the erase takes 20 s

  CExecCmdDlg program(server_, module_, &sink_, nullptr);
  program.JobCode = CExecCmdDlg::JobProgram;
  EXPECT_EQ(Run(program).result, "success");
  ExpectFlashHoldsTheDemo();
}

TEST_F(JobDialogTest, ADriverErrorFailsWithTheServersTextAndTheServerRunsWholeTargetJobs) {
  ASSERT_EQ(Control("fault drv-result CalcCrc 0x8017"), "ok");
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  CExecCmdDlg checksum(server_, module_, &sink_, nullptr);
  checksum.JobCode = CExecCmdDlg::JobSectionsCheckSum;
  checksum.ChecksumOnTarget = TRUE;
  EXPECT_EQ(Run(checksum).result, "failed");
  EXPECT_LT(checksum.ResultCode, 0);
  ASSERT_EQ(boxes.Requests().size(), 1u);
  EXPECT_EQ(boxes.Requests()[0].caption, "ZEB Korvan");
  EXPECT_NE(boxes.Requests()[0].text.find("Error message from FLASH driver, command 'CalcCrc'"), std::string::npos)
      << boxes.Requests()[0].text;

  // The server's whole-target program names the module it works on (as the server's event
  // gives it: the memory device's description).
  CExecCmdDlg whole(server_, noModule_, &sink_, nullptr);
  whole.JobCode = CExecCmdDlg::JobProgram;
  const Seen seen = Run(whole, "job-server-program");
  EXPECT_EQ(seen.result, "success");
  EXPECT_EQ(seen.device, module_.Description());
  ExpectFlashHoldsTheDemo();

  CExecCmdDlg sum(server_, noModule_, &sink_, nullptr);
  sum.JobCode = CExecCmdDlg::JobCheckSum;
  EXPECT_EQ(Run(sum).result, "Checksum: 0x0000");
  EXPECT_EQ(sum.ResultCode, 0);
}

// The result column of the empty test dialog's list.
std::vector<std::string> ResultColumn(HWND list) {
  std::vector<std::string> texts;
  const int rows = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    char text[32] = {};
    LVITEM item{};
    item.iSubItem = 3;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    texts.push_back(text);
  }
  return texts;
}

TEST_F(JobDialogTest, EmptyTestOfTickedSectorsOnTheBoard) {
  module_.EraseChip();
  std::vector<std::string> erased, programmed;
  {
    CTestEmptyDlg dialog(module_, nullptr);
    ScopedResponder responder([&](Responder& r) {
      const HWND list = r.Item(IDC_SECTOR_LIST).Hwnd();
      EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(0));
      r.Item(IDC_START).Click();
      erased = ResultColumn(list);
      r.Item(IDCANCEL).Click();
    });
    dialog.DoModal();
  }
  ASSERT_GE(erased.size(), 2u);
  EXPECT_EQ(erased[0], "empty");
  EXPECT_EQ(erased[1], "(not tested)");

  module_.ProgramSections();  // the example begins in sector 0
  CTestEmptyDlg dialog(module_, nullptr);
  ScopedResponder responder([&](Responder& r) {
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(0));
    r.Item(IDC_START).Click();
    programmed = ResultColumn(r.Item(IDC_SECTOR_LIST).Hwnd());
    r.Item(IDCANCEL).Click();
  });
  dialog.DoModal();
  ASSERT_FALSE(programmed.empty());
  EXPECT_EQ(programmed[0], "not empty");
}

// Sectors 2 and 3 chosen in the erase dialog and erased by the job: only they read erased after.
TEST_F(JobDialogTest, EraseOfTheChosenSectorsLeavesTheOthers) {
  const std::string pattern = work_.Path() + "/pattern.bin", dump = work_.Path() + "/after.bin";
  std::string bytes(0x40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
  std::ofstream(pattern, std::ios::binary) << bytes;
  ASSERT_EQ(Control("flash-load " + pattern).rfind("ok", 0), 0u);

  CEraseDlg choice(module_);
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(SendMessage(r.Item(IDC_SECTOR_LIST).Hwnd(), LVM_GETITEMCOUNT, 0, 0), 8);
    r.Item(IDC_ERASE_SELECTED).Click();
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(2));
    EXPECT_TRUE(r.Item(IDC_SECTOR_LIST).ClickItemCheckBox(3));
    r.Shot("erase-board");
    r.Item(IDOK).Click();
  });
  ASSERT_EQ(choice.DoModal(), IDOK);
  ASSERT_FALSE(choice.m_bEraseChip);

  CExecCmdDlg erase(server_, module_, &sink_, nullptr);
  erase.JobCode = CExecCmdDlg::JobEraseSelectedSectors;
  EXPECT_EQ(Run(erase).result.rfind("success", 0), 0u);
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
  std::string expected = bytes;
  std::fill(expected.begin() + 0x10000, expected.begin() + 0x20000, '\xFF');
  EXPECT_TRUE(ReadFile(dump) == expected) << "only sectors 2 and 3 may read erased";
}

// The setup sheet of the connected module, shown by the module: the driver page holds the
// library's default driver; OK without "Automatic Sector Erase before Program" makes programming
// over programmed flash fail as the setting does, and the server's workspace save keeps it. The
// server's about box closes the run.
TEST_F(JobDialogTest, SetupSheetWithoutAutoEraseReachesTheJobAndTheWorkspace) {
  KRV_NEED_TOOL(access("/usr/bin/python3", X_OK) == 0, "python3");
  module_.ProgramSections();
  const auto untickAutoErase = [](Responder& r, int button, std::string* driver) {
    if (driver) {
      EXPECT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(1));
      *driver = r.Item(IDC_DRV_TITLE).Text();
      r.Shot("setup-board-driver");
    }
    EXPECT_TRUE(r.Item(AFX_IDC_TAB_CONTROL).ClickTab(2));
    EXPECT_TRUE(r.Item(IDC_AUTO_ERASE).IsChecked());
    r.Item(IDC_AUTO_ERASE).Check(false);
    r.Item(button).Click();
  };
  LONG autoErase = -1;
  {
    ScopedResponder responder([&](Responder& r) { untickAutoErase(r, IDCANCEL, nullptr); });
    EXPECT_EQ(module_.ShowSetupEx(nullptr, 0), 0);
    ASSERT_TRUE(module_.GetConfigParam("AutoErase", autoErase));
    EXPECT_NE(autoErase, 0);
  }
  std::string driver;
  {
    ScopedResponder responder([&](Responder& r) { untickAutoErase(r, IDOK, &driver); });
    EXPECT_EQ(module_.ShowSetupEx(nullptr, 0), 1);
  }
  EXPECT_EQ(driver, "(default)");
  ASSERT_TRUE(module_.GetConfigParam("AutoErase", autoErase));
  EXPECT_EQ(autoErase, 0);

  const std::string other = work_.Path() + "/other.hex";
  std::ofstream(other) << ":0400000055555555A8\n:00000001FF\n";  // bits the demo cleared
  server_.OpenFile(other.c_str(), TRUE, 0, FALSE);
  EXPECT_THROW(module_.ProgramSections(), CZEBException);
  platform::ComPtr<IErrorInfo> last;
  platform::Bstr text;
  ASSERT_TRUE(sink_.GetLastErrorInfo(FALSE, last.GetAddressOf()) && last);
  last->GetDescription(&text);
  EXPECT_NE(text.Utf8().find("Can't program at address"), std::string::npos) << text.Utf8();

  // The server saves its modules' settings into an ini workspace.
  const std::string ini = work_.Path() + "/workspace.ini";
  platform::ComPtr<DIZEBStorageHandler> handler;
  ASSERT_EQ(platform::CreateInstanceByProgId("KRV.StorageHandler.4.5", &handler), S_OK);
  platform::ComPtr<DIZEBStorage> root;
  ASSERT_EQ(handler->OpenFile(ZEBStorageIni, platform::Bstr(ini).Get(), 1, 0, &root), S_OK);
  platform::ComPtr<IPersistZebStorage> persist;
  ASSERT_EQ(server_.GetServer()->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
  ASSERT_EQ(persist->Save(root.Get(), 0), S_OK);
  CZEBStorageWrapper workspace;
  ASSERT_TRUE(workspace.Create(root.Get()));
  workspace.Save();
  const std::string section = "FlashMod_" + module_.Name();
  const std::string command =
      "/usr/bin/python3 -c 'import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
      "c.read(sys.argv[1]); print(c[sys.argv[2]][\"AutoErase\"])' '" + ini + "' '" + section + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char value[64] = {};
  const bool read = std::fgets(value, sizeof value, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(read) << command;
  EXPECT_EQ(std::string(value), "0\n");

  // The server's about box: the library's own version.
  std::string version;
  ScopedResponder about([&](Responder& r) {
    version = r.Item(IDC_ABOUT_FILE_VERSION).Text();
    r.Item(IDOK).Click();
  });
  EXPECT_EQ(server_.GetServer()->ShowAbout(), S_OK);
  EXPECT_EQ(version, "1.28.6");
}

// The board description with protection areas: the server's module lists the areas' runs; the
// standard module installs no protection, so Start ends in the failure messages and the dialog
// stays open.
class ProtectionAreasDialogTest : public JobDialogTest {
 protected:
  std::string Share() const override { return kShare + "/cm-sim-areas"; }
  std::string BoardName() const override { return "cm-sim-areas"; }
};

TEST_F(ProtectionAreasDialogTest, AreaRowsFromTheBoardDescription) {
  platform::ScopedMessageBoxAnswer boxes([](const platform::MessageBoxRequest& request) {
    return request.type & MB_YESNO ? IDYES : IDOK;
  });
  std::vector<std::string> index, sectors;
  CProtectionDlg dialog(module_, sink_);
  ScopedResponder responder([&](Responder& r) {
    const HWND list = r.Item(IDC_AREA_LIST).Hwnd();
    for (int row = 0; row < static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); ++row) {
      char text[64] = {};
      LVITEM item{};
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      index.push_back(text);
      item.iSubItem = 3;
      SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      sectors.push_back(text);
    }
    r.Shot("protection-board");
    EXPECT_TRUE(r.Item(IDC_AREA_LIST).ClickItemCheckBox(1));
    r.Item(IDOK).Click();
    EXPECT_TRUE(r.IsOpen());
    r.Item(IDCANCEL).Click();
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(index, (std::vector<std::string>{"0", "1", "0"}));
  EXPECT_EQ(sectors, (std::vector<std::string>{"0 - 1", "2", "3 - 7"}));
  EXPECT_FALSE(dialog.m_bDone);
  ASSERT_FALSE(boxes.Requests().empty());
  EXPECT_EQ(boxes.Requests().back().text, "Protection operation failed !");
}

}  // namespace
