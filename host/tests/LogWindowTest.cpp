// krvhost's command and log window end to end, as `make run` sets the board up: krvsim on the
// generated board, a private broker and LOMA, the components registered in a private registry
// and the generated configuration. The window runs in this process, offscreen; the test types a
// job into its command bar as the user does and reads the log view.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "host/HostRun.h"
#include "host/show/LogWindow.h"
#include "platform/registry/Registry.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Controls.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace {

using mainjob_test::kDemo;
using mainjob_test::kShare;
using mainjob_test::ReadFile;

// The log window control's windows: the frame inside the control, its view, the bar's edit.
constexpr int kLogViewId = 0xE900;
constexpr int kCommandBarId = 202;
constexpr int kCommandInputId = 304;

HWND LogWindowDescendant(HWND parent, int id) {
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
    if (HWND found = LogWindowDescendant(child, id)) return found;
  }
  return nullptr;
}

class LogWindowTest : public sim::test::SimBoard {
 protected:
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so", "logpane.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", kShare + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfg_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(kShare + "/Targets/cm-sim.cfg", cfg_));
  }
  void TearDown() override {
    broker_.Stop();
    SimBoard::TearDown();
  }

  static bool PumpUntil(const std::function<bool()>& ready, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      if (ready()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  static std::string Cell(HWND view, int row, int column) {
    char text[512] = {};
    LVITEM item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(view, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }
  static std::string LastMessage(HWND view) {
    const int rows = static_cast<int>(SendMessage(view, LVM_GETITEMCOUNT, 0, 0));
    return rows > 0 ? Cell(view, rows - 1, 4) : std::string();
  }
  // The row whose message is `text` (-1: none).
  static int RowOf(HWND view, const std::string& text) {
    const int rows = static_cast<int>(SendMessage(view, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
      if (Cell(view, row, 4) == text) return row;
    return -1;
  }
  // Closes the window as its close box does and waits until it is gone.
  static void Close(HWND frame) {
    PostMessage(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); }, 10000));
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
};

TEST_F(LogWindowTest, ProgramTypedInTheBarRunsBesideTheWindowAndUpShowsItNextTime) {
  const std::string command = "program " + kDemo;
  const int code = krvhost::RunLogWindow({cfg_, {}}, [&](HWND frame) {
    ShowWindow(frame, SW_SHOW);
    char title[64] = {};
    GetWindowText(frame, title, sizeof title);
    EXPECT_STREQ(title, "KRV Command and Log Window");
    // The control is the frame's pane (0xE900) and the view the pane of the control's own frame.
    const HWND view = LogWindowDescendant(LogWindowDescendant(frame, kLogViewId), kLogViewId);
    const HWND bar = LogWindowDescendant(frame, kCommandBarId);
    const HWND input = bar ? GetDlgItem(bar, kCommandInputId) : nullptr;
    const HWND edit = input ? reinterpret_cast<HWND>(SendMessage(input, CBEM_GETEDITCONTROL, 0, 0)) : nullptr;
    EXPECT_NE(view, nullptr);
    EXPECT_NE(edit, nullptr);
    if (view == nullptr || edit == nullptr) return 1;
    platform::ui::DialogItem(edit).SetText(command);
    platform::ui::KeyStroke(edit, VK_RETURN);
    // Accepted at once: the input empties while the job runs beside the window's loop.
    EXPECT_TRUE(PumpUntil([&] { return platform::ui::DialogItem(edit).Text().empty(); }, 5000));
    // A second job while this one runs is refused with a beep.
    platform::ui::DialogItem(edit).SetText("erase");
    {
      platform::ScopedBeepCounter beeps;
      platform::ui::KeyStroke(edit, VK_RETURN);
      EXPECT_TRUE(PumpUntil([&] { return beeps.Count() == 1; }, 5000));
      EXPECT_EQ(platform::ui::DialogItem(edit).Text(), "erase");
    }
    const std::string refused = "a job is running: erase is refused";
    const std::string done = command + ": done";
    // Until the job's last line, whichever it is.
    PumpUntil(
        [&] {
          const std::string last = LastMessage(view);
          return last.rfind(command + ": ", 0) == 0 && last != command + ": started";
        },
        180000);
    const int row = RowOf(view, done);
    if (row < 0) {
      std::string rows;
      const int count = static_cast<int>(SendMessage(view, LVM_GETITEMCOUNT, 0, 0));
      for (int r = 0; r < count; ++r) rows += Cell(view, r, 1) + " " + Cell(view, r, 4) + "\n";
      ADD_FAILURE() << "no success line; the log:\n" << rows;
      return 1;
    }
    EXPECT_EQ(Cell(view, row, 1), "Success");
    EXPECT_EQ(Cell(view, row, 3), "krvhost");
    // Green, as the view answers the list's drawing.
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr = NMHDR{view, static_cast<UINT_PTR>(kLogViewId), NM_CUSTOMDRAW};
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    SendMessage(GetParent(view), WM_NOTIFY, kLogViewId, reinterpret_cast<LPARAM>(&draw));
    EXPECT_EQ(draw.clrText, RGB(0, 128, 0));
    // The job's lines before it: the start, the server's progress, the load and the results.
    const int started = RowOf(view, command + ": started");
    EXPECT_GE(started, 0);
    int progress = 0, programmed = -1;
    for (int r = started + 1; r < row; ++r) {
      const std::string text = Cell(view, r, 4);
      if (text.rfind("programmed " + kDemo + ": ", 0) == 0) {
        programmed = r;
      } else if (text.rfind("loaded ", 0) != 0 && text.rfind("verify: ", 0) != 0 && text.rfind("checksum: ", 0) != 0 &&
                 text != refused) {
        ++progress;
      }
    }
    EXPECT_GT(programmed, started);
    EXPECT_GT(progress, 0);
    const int refusedRow = RowOf(view, refused);
    EXPECT_GT(refusedRow, started);
    if (refusedRow >= 0) {
      EXPECT_EQ(Cell(view, refusedRow, 1), "Warning");
    }
    platform::ui::ShotWindow(frame, "krvhost-logwin-program");
    // The columns at their default widths show their rows' texts whole (the time with its
    // milliseconds); only the last column, the message, may run on.
    EXPECT_EQ(platform::ui::LayoutFaults(view), std::vector<std::string>{});
    Close(frame);
    return 0;
  });
  EXPECT_EQ(code, krvhost::kExitDone);

  // The board's flash holds the example, as objcopy images it.
  const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
  ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
  ASSERT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x40000 " + kDemo + " " + image).c_str()),
            0);
  EXPECT_TRUE(ReadFile(dump) == ReadFile(image)) << "the flash differs from objcopy's image of the example";

  // The next window: the settings stored at the close bring the command back on Up.
  const int again = krvhost::RunLogWindow({cfg_, {}}, [&](HWND frame) {
    const HWND bar = LogWindowDescendant(frame, kCommandBarId);
    const HWND input = bar ? GetDlgItem(bar, kCommandInputId) : nullptr;
    const HWND edit = input ? reinterpret_cast<HWND>(SendMessage(input, CBEM_GETEDITCONTROL, 0, 0)) : nullptr;
    EXPECT_NE(edit, nullptr);
    if (edit == nullptr) return 1;
    platform::ui::KeyStroke(edit, VK_UP);
    EXPECT_TRUE(PumpUntil([&] { return platform::ui::DialogItem(edit).Text() == command; }, 5000))
        << platform::ui::DialogItem(edit).Text();
    Close(frame);
    return 0;
  });
  EXPECT_EQ(again, krvhost::kExitDone);
}

}  // namespace
