// The probe update tool as a program: its switches, the instance mutex, the dialog and its log
// list driven headless through the test driver, and batch runs against the real chain (the
// broker starts the probe build of the USB box server, which serves krvsim's USB probe).
#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/core/NamedMutex.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "zan/boxserver/BoxServer.h"
#include "zan/tools/probeupdate/UpdDialog.h"
#include "zan/tools/probeupdate/res/resource.h"
#include "zan/tools/probeupdate/tests/UpdE2eRig.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::ui::Responder;
using platform::ui::ScopedResponder;
constexpr const char* kUpdUiFwMissing = "The specified firmware file does not exist.\nThe execution will be aborted.";
constexpr const char* kUpdUiFpgaMissing = "The specified FPGA file does not exist.\nThe execution will be aborted.";

// Each test program keeps its named mutexes apart from other runs on the machine.
const bool g_updUiRuntime = [] {
  static TempDir runtime;
  setenv("KRV_RUNTIME_DIR", runtime.Path().c_str(), 1);
  return true;
}();

std::string UpdUiLine(HWND list, int index) {
  char text[512] = {};
  SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

// ---- Switches --------------------------------------------------------------------------------

TEST(UpdSwitches, FlagsAnywhereAndValueSwitchesInAnyCase) {
  TempDir work;
  const std::string file = work.Write("Tvx_FW.img", "x");
  upd_command_line line;
  std::string message;
  ASSERT_TRUE(upd_parse_command_line("x-nogel -FW=" + file + " -force-boot -WAIT=250 -qnd_standard", line, message));
  EXPECT_EQ(line.firmware_path, file);  // the value keeps its case
  EXPECT_TRUE(line.settings.nogel && line.settings.force && line.settings.boot && line.settings.standard);
  EXPECT_FALSE(line.settings.batch || line.settings.erase);
  EXPECT_EQ(line.settings.wait_ms, 250);
  // Flag switches are case-sensitive.
  line = {};
  ASSERT_TRUE(upd_parse_command_line("-BATCH -Erase", line, message));
  EXPECT_FALSE(line.settings.batch || line.settings.erase);
  EXPECT_EQ(line.settings.wait_ms, 4000);
  line = {};
  ASSERT_TRUE(upd_parse_command_line("-query -erase", line, message));
  EXPECT_TRUE(line.settings.batch && line.settings.query && line.settings.erase);

  // "-id" skips the file check and joins a plain name below the firmware folder.
  line = {};
  ASSERT_TRUE(upd_parse_command_line("-batch -id=0x5A00000F -fw=tvx_fw.img", line, message)) << message;
  EXPECT_EQ(line.firmware_path, "./firmware/tvx_fw.img");
  EXPECT_EQ(line.settings.probe_id, 0x5A00000Fu);
  EXPECT_TRUE(line.settings.batch && line.settings.query);
}

TEST(UpdSwitches, AFileNameCarriesNoSwitches) {
  // The switch texts inside a value are part of the file name, not switches.
  const struct {
    std::string line, firmware;
    uint32_t id;
  } cases[] = {
      {"-batch -id=0x5A000001 -fw=tvx-force-erase.img", "./firmware/tvx-force-erase.img", 0x5A000001},
      {"-batch -id=0x5A000001 -fw=-erase-nogel-boot-qnd_standard", "./firmware/-erase-nogel-boot-qnd_standard",
       0x5A000001},
      {"-batch -fw=a-id=7-wait=9.img -id=2", "./firmware/a-id=7-wait=9.img", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    upd_command_line line;
    std::string message;
    ASSERT_TRUE(upd_parse_command_line(c.line, line, message)) << message;
    EXPECT_EQ(line.firmware_path, c.firmware);
    EXPECT_EQ(line.settings.probe_id, c.id);
    EXPECT_TRUE(line.settings.batch);
    EXPECT_FALSE(line.settings.force || line.settings.erase || line.settings.nogel || line.settings.boot ||
                 line.settings.standard);
    EXPECT_EQ(line.settings.wait_ms, 4000);
  }
}

TEST(UpdSwitches, BadPathsEndWithTheirMessageAndNoDialog) {
  TempDir work;
  const std::string file = work.Write("fw.img", "x");
  const struct {
    std::string line;
    const char* message;
  } cases[] = {
      {"-batch -fw=" + work.Path() + "/missing.img", kUpdUiFwMissing},
      {"-batch -fw=" + work.Path(), kUpdUiFwMissing},
      {"-batch -fw=" + file + " -fpga=" + work.Path() + "/missing.bin", kUpdUiFpgaMissing},
      {"-fpga=" + work.Path(), kUpdUiFpgaMissing},
      {"-batch -id=1 -fw=../fw.img", kUpdUiFwMissing},
      {"-batch -id=1 -fw=" + file, kUpdUiFwMissing},
      {"-batch -id=1 -fw=..", kUpdUiFwMissing},
      {"-batch -id=1 -fw=sub\\fw.img", kUpdUiFwMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    platform::ScopedMessageBoxAnswer boxes(IDOK);
    ScopedResponder responder([](Responder&) {});
    int loads = 0;
    upd_hooks hooks;
    hooks.loader = [&](zan_error_word&) -> const zan_api_table* {
      ++loads;
      return nullptr;
    };
    EXPECT_EQ(upd_init_instance(c.line, hooks), 1);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, c.message);
    EXPECT_EQ(responder.Calls(), 0);
    EXPECT_EQ(loads, 0);
  }
}

TEST(UpdSwitches, ASecondInstanceEndsAtOnceWhileTheFirstHoldsTheMutex) {
  platform::NamedMutex first(ZAN_BOX_UPDATE_MUTEX);
  ASSERT_TRUE(first.TryLock());
  TempDir work;
  // Without the mutex this would show its message about the missing file.
  const krvtest::ProgramRun run = krvtest::RunProgramIn(
      {std::string(KRV_BIN_DIR) + "/probeupdate", "-batch", "-fw=" + work.Path() + "/missing.img"}, work.Path(), 20);
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "probeupdate: another probe update tool is already running\n");
}

// A batch run that reaches no device access server updates nothing: it says so (the message box
// prints without a display) and must not end as a success.
TEST(UpdSwitches, ABatchRunWithoutAServerFails) {
  TempDir work;
  krvtest::PortClaim claim;
  const uint16_t port = krvtest::FreePort(&claim);
  ScopedEnv hub("ZAN_HUB_PORT", std::to_string(port));
  ScopedEnv home("ZAN_HOME", nullptr);
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv qpa("QT_QPA_PLATFORM", nullptr);
  const krvtest::ProgramRun run =
      krvtest::RunProgramIn({std::string(KRV_BIN_DIR) + "/probeupdate", "-batch"}, work.Path(), 120, work.Path());
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("(2) ZAN server not found - check ZAN Installation"), std::string::npos) << run.err;
}

// ---- The dialog and its log list -------------------------------------------------------------

TEST(UpdLogList, KeepsAHundredLinesKeepsAScrolledViewAndWidensItsExtent) {
  upd_state state;
  upd_dialog dialog(state, "", "", nullptr);
  state.ui = &dialog;
  ScopedResponder responder([&](Responder& r) {
    EXPECT_EQ(r.Caption(), "Firmware Update Tool  V2.2.0");
    HWND list = r.Item(IDC_LOG_LIST).Hwnd();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(r.Item(IDC_PROGRESS).Exists());
    for (int i = 1; i <= 100; ++i) dialog.Log("line " + std::to_string(i), UPD_NAVY);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 100);
    EXPECT_EQ(UpdUiLine(list, 0), "line 1");
    // The newest line is in view: the list shows its last page.
    const LRESULT bottom = SendMessage(list, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(bottom, 0);
    dialog.Log("line 101", UPD_RED);
    EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 100);
    EXPECT_EQ(UpdUiLine(list, 0), "line 2");
    EXPECT_EQ(UpdUiLine(list, 99), "line 101");
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 99, 0), static_cast<LRESULT>(RGB(255, 0, 0)));
    EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 98, 0), static_cast<LRESULT>(RGB(0, 0, 128)));
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), bottom);  // followed: same place, one line on

    // Scrolled up, the view keeps its lines while new ones arrive (the oldest go).
    SendMessage(list, LB_SETTOPINDEX, 40, 0);
    const std::string shown = UpdUiLine(list, 40);
    dialog.Log("line 102", UPD_GREEN);
    EXPECT_EQ(UpdUiLine(list, SendMessage(list, LB_GETTOPINDEX, 0, 0)), shown);
    // Back at the end, it follows again.
    SendMessage(list, LB_SETTOPINDEX, 99, 0);
    const LRESULT end = SendMessage(list, LB_GETTOPINDEX, 0, 0);
    dialog.Log("line 103", UPD_GREEN);
    EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), end);
    EXPECT_EQ(UpdUiLine(list, 99), "line 103");

    // A line wider than the list widens the extent.
    const LRESULT before = SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0);
    RECT rc{};
    GetClientRect(list, &rc);
    EXPECT_LT(before, rc.right);
    dialog.Log(std::string(200, 'W'), UPD_BLACK);
    EXPECT_GT(SendMessage(list, LB_GETHORIZONTALEXTENT, 0, 0), rc.right);
    // The horizontal scroll bar it brings takes a line: the view still follows.
    EXPECT_GE(SendMessage(list, LB_GETTOPINDEX, 0, 0), end);
    r.Shot("probeupdate_log");
    EXPECT_EQ(platform::ui::LayoutFaults(r.Dialog()), std::vector<std::string>{});

    // Drawing: each line in its own colour on the window colour; a disabled list is button face.
    const int height = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
    const int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
    int redRow = -1;
    for (int i = top; i < 100 && redRow < 0; ++i)
      if (SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0) == static_cast<LRESULT>(RGB(255, 0, 0)))
        redRow = i - top;
    const auto reddish = [&](POINT at) {
      const COLORREF c = platform::ui::WindowPixel(list, at);
      return (c & 0xFF) > 180 && ((c >> 8) & 0xFF) < 90 && ((c >> 16) & 0xFF) < 90;
    };
    if (redRow >= 0) {
      bool found = false;
      for (int x = 2; x < 60 && !found; ++x)
        for (int y = redRow * height + height / 2 - 2; y <= redRow * height + height / 2 + 2 && !found; ++y)
          found = reddish(POINT{x, y});
      EXPECT_TRUE(found);
    }
    EXPECT_EQ(platform::ui::WindowPixel(list, POINT{rc.right - 40, 4}), GetSysColor(COLOR_WINDOW));
    EnableWindow(list, FALSE);
    EXPECT_EQ(platform::ui::WindowPixel(list, POINT{rc.right - 40, 4}), GetSysColor(COLOR_BTNFACE));
    EnableWindow(list, TRUE);
    SendMessage(r.Dialog(), WM_SYSCOMMAND, SC_CLOSE, 0);  // the window frame's close
  });
  dialog.DoModal();
  EXPECT_EQ(responder.Calls(), 1);
  EXPECT_FALSE(dialog.ExitCode());  // closed by the frame
}

// The chain of the end-to-end tests: the broker starts the probe build of the USB box server.
class UpdUiRig : public updtest::UpdChain {
 protected:
  std::string Box() override { return "hw_revision=7\nfpga=2\n"; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(UpdChain::SetUp());
    hooks_.loader = [this](zan_error_word&) {
      ++loads_;
      return &updtest::g_updChainTable;
    };
  }
  static std::string Boxes(const platform::ScopedMessageBoxAnswer& boxes) {
    std::string text;
    for (const auto& b : boxes.Requests()) text += "[box] " + b.text + "\n";
    return text;
  }

  upd_hooks hooks_;
  int loads_ = 0;
};

// A probe below revision 7: the firmware goes by sectors, which the progress bar counts.
class UpdDialogOnTheRig : public UpdUiRig {
 protected:
  std::string Box() override { return "hw_revision=6\nfpga=2\n"; }
};

TEST_F(UpdDialogOnTheRig, MenuUpdateAboutBoxAndExit) {
  const Bytes main = updtest::UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31);
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  const std::string path = Container(main, erased, erased, erased);
  upd_state state;
  state.loader = hooks_.loader;
  state.kill = hooks_.kill;
  state.settings.wait_ms = 300;
  int exits = -1;
  upd_dialog dialog(state, "", "", [&](int code) { exits = code; });
  state.ui = &dialog;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  bool aboutSeen = false;
  ScopedResponder responder([&](Responder& r) {
    if (r.Caption() == "About Flash Update Tool") {
      aboutSeen = true;
      EXPECT_TRUE(r.Item(IDOK).Exists());
      r.Shot("probeupdate_about");
      r.Item(IDOK).Click();
      return;
    }
    HWND hwnd = r.Dialog();
    EXPECT_NE(GetMenu(hwnd), nullptr);
    EXPECT_NE(SendMessage(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    {
      platform::ScopedFileAnswer file({path});
      ASSERT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_SELECT_FIRMWARE));
      ASSERT_EQ(file.Requests().size(), 1u);
      const std::vector<std::pair<std::string, std::string>> all = {{"All Files (*.*)", "*.*"}};
      EXPECT_EQ(file.Requests()[0].filters, all);
    }
    EXPECT_TRUE(state.firmware_selected);
    EXPECT_EQ(state.firmware_path, path);
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_FILE_UPDATE_FIRMWARE));
    EXPECT_TRUE(state.success) << Boxes(boxes);
    EXPECT_EQ(SendDlgItemMessage(hwnd, IDC_PROGRESS, PBM_GETPOS, 0, 0), 99);
    // The log's lines in their colours.
    HWND list = r.Item(IDC_LOG_LIST).Hwnd();
    const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    std::map<std::string, COLORREF> colours;
    for (int i = 0; i < count; ++i)
      colours[UpdUiLine(list, i)] = static_cast<COLORREF>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    EXPECT_EQ(colours["Firmware update is started."], RGB(0, 0, 128));
    EXPECT_EQ(colours["Firmware update succeeded."], RGB(0, 96, 8));
    EXPECT_EQ(colours["Update to version:   V4.2.07"], RGB(0, 0, 0));
    r.Shot("probeupdate_after_update");

    EXPECT_TRUE(platform::ui::ChooseSystemMenuCommand(hwnd, IDM_ABOUTBOX));
    EXPECT_TRUE(aboutSeen);
    ASSERT_TRUE(platform::ui::ChooseMenuCommand(hwnd, ID_FILE_EXIT));
  });
  EXPECT_EQ(dialog.DoModal(), 0);
  EXPECT_EQ(dialog.ExitCode(), 0);
  EXPECT_EQ(exits, 0);
  EXPECT_FALSE(state.connected);
  EXPECT_EQ(Area("update"), main);
}

// ---- Batch runs ------------------------------------------------------------------------------

class UpdBatch : public UpdUiRig {};

TEST_F(UpdBatch, AContainerUpdatesFirmwareAndFpga) {
  const Bytes main = updtest::UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31);
  const Bytes alt = updtest::UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x42);
  Bytes fpga(UPD_IMAGE_SIZE, 0xFF);
  std::fill_n(fpga.begin(), 900, 0x20);
  const std::string path = Container(main, Bytes(UPD_IMAGE_SIZE, 0xFF), fpga, alt);
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(upd_init_instance("-batch -wait=300 -fw=" + path, hooks_), 0) << Boxes(boxes);
  EXPECT_EQ(Area("update"), main);
  EXPECT_EQ(Area("alternate"), alt);
  EXPECT_EQ(Area("fpga"), fpga);
  // The batch run asks before the firmware update; the container's FPGA step does not.
  ASSERT_FALSE(boxes.Requests().empty());
  EXPECT_EQ(boxes.Requests()[0].text, "Continue Update?");
}

TEST_F(UpdBatch, AnEraseRunEndsWithOneAlsoAfterSuccess) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(upd_init_instance("-batch -erase -wait=300", hooks_), 1) << Boxes(boxes);
  EXPECT_EQ(Boxes(boxes).find("Erase failed!"), std::string::npos) << Boxes(boxes);
  EXPECT_EQ(Area("update"), Bytes(UPD_IMAGE_SIZE, 0xFF));
}

TEST_F(UpdBatch, DeclinedUpdateEndsWithZeroAndWritesNothing) {
  const Bytes update = Area("update");
  const Bytes erased(UPD_IMAGE_SIZE, 0xFF);
  const std::string path = Container(updtest::UpdE2eImage("V4.2.07", UPD_SIGNATURE_UPDATE, 0x31), erased, erased, erased);
  // Cancel: the no-display answer of the questions.
  platform::ScopedMessageBoxAnswer boxes(IDCANCEL);
  EXPECT_EQ(upd_init_instance("-batch -wait=300 -fw=" + path, hooks_), 0) << Boxes(boxes);
  EXPECT_EQ(Area("update"), update);
}

class UpdBatchArmCore : public UpdUiRig {
 protected:
  std::string Box() override { return "hw_revision=7\nfpga=2\ncore_name=ECF_ARMCORE\ncore_codes=34\n"; }
};

TEST_F(UpdBatchArmCore, WithoutPathsChoosesTheImageTheCoreAccepts) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  // No firmware folder here: the chosen image cannot be opened and the run fails.
  EXPECT_EQ(upd_init_instance("-batch -wait=300", hooks_), 1);
  const std::string text = Boxes(boxes);
  EXPECT_NE(text.find("Could not open file: ./firmware/tvx_fw_arm11.img"), std::string::npos) << text;
  EXPECT_NE(text.find("Firmware updated failed, plug USB device off/on and try again!"), std::string::npos) << text;
}

class UpdBatchOtherCore : public UpdUiRig {
 protected:
  std::string Box() override { return "hw_revision=7\nfpga=2\ncore_name=ECF_OTHERCORE\n"; }
};

TEST_F(UpdBatchOtherCore, WithoutPathsFailsOnTheFolder) {
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(upd_init_instance("-batch -wait=300", hooks_), 1);
  const std::string text = Boxes(boxes);
  EXPECT_NE(text.find("Could not open file: ./firmware/\n"), std::string::npos) << text;
}

}  // namespace
