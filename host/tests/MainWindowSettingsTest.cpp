// `krvhost show main --workspace INI` and `show triggers --workspace INI` in this process over the
// cm-sim board, `show traps --workspace INI` over the second-generation 32-bit board, `show suspend
// --workspace INI` over its ZRSB board whose cores suspend modules and `show pvx-channel
// --workspace INI` over the co-processor of the second-generation board (krvsim, a private broker
// and LOMA, the components registered in a private registry): settings the user confirms with OK
// in the flash tool's windows, the target's trigger dialog, the core's trap and peripheral suspend
// settings and the co-processor's channel history are there when the same workspace is opened
// again; Cancel keeps the old ones. `show zan-settings` over the second-generation board: the
// core's device access settings confirmed in its setup sheet are there when the same
// configuration is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>

#include "components/korvan/res/resource.h"
#include "host/HostRun.h"
#include "host/show/MainWindow.h"
#include "host/show/WindowHost.h"
#include "platform/com/Com.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/TestAnswers.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr const char* kMainCaption = "Quendra - FLASH/OTP Programming Tool";
constexpr const char* kGeneralCaption = "ZEB Korvan General Settings";
constexpr const char* kTriggerCaption = "Hardware Debug Resources";
// The trigger dialog's first page: comparator 0's check box and address.
constexpr int kComparator0 = 203, kComparator0Address = 208;
// The trap settings: the list of trap classes and the action buttons for the selected ones.
constexpr int kTrapList = 205, kActionNone = 206, kActionStop = 207;

// A client point inside a control, for the user's mouse.
POINT CentreOf(HWND hwnd) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}
// A point on a radio button's mark (its label may end before the control's middle).
POINT MarkOf(HWND hwnd) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  return POINT{6, rc.bottom / 2};
}

class MainWindowSettingsTest : public mainjob_test::CmSimRigTest {
 protected:
  // One run of the main window on the workspace: the general settings opened, `general` works
  // them (and ends them), the window exited. The states of the two general options the dialog
  // showed when it opened.
  struct Shown {
    bool autoStart = false, autoClose = false;
    int generalOpened = 0;
  };
  Shown Run(const std::function<void(Responder&)>& general) {
    Shown shown;
    ScopedResponder responder([&](Responder& r) {
      const std::string caption = r.Caption();
      if (caption == kGeneralCaption) {
        ++shown.generalOpened;
        shown.autoStart = r.Item(IDC_AUTO_START_PROG).IsChecked();
        shown.autoClose = r.Item(IDC_AUTO_CLOSE_EXEC_CMD).IsChecked();
        general(r);
        r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
        return;
      }
      if (caption != kMainCaption) {
        r.Item(r.Item(IDCANCEL).Exists() ? IDCANCEL : IDOK).Click();
        return;
      }
      r.Item(IDC_MAIN_GENERAL).Click();
      r.Item(IDC_MAIN_EXIT).Click();
    });
    krvhost::WindowHost host("main");
    EXPECT_EQ(krvhost::OpenMainWindow(host, {"main", cfg_, {"--workspace", Workspace()}, nullptr, {}}),
              krvhost::kExitDone);
    return shown;
  }
  std::string Workspace() const { return work_.Path() + "/workspace.ini"; }

  // The window of krvhost's table named `name` opened for the request; its exit code.
  static int OpenByName(const char* name, krvhost::WindowHost& host, const krvhost::ShowRequest& request) {
    const auto& table = krvhost::WindowTable();
    const auto entry = std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.name == name; });
    EXPECT_NE(entry, table.end()) << name;
    return entry == table.end() ? -1 : entry->open(host, request);
  }
  // One run of `show NAME --workspace` on the workspace: `work` works the dialog whose caption
  // holds `caption` and ends it; the exit code.
  int RunDialog(const char* name, const char* caption, const std::function<void(Responder&)>& work) {
    int opened = 0;
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(caption) == std::string::npos) {
        r.Item(r.Item(IDCANCEL).Exists() ? IDCANCEL : IDOK).Click();
        return;
      }
      ++opened;
      work(r);
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
    });
    krvhost::WindowHost host(name);
    const int code = OpenByName(name, host, {name, cfg_, {"--workspace", Workspace()}, nullptr, {}});
    EXPECT_EQ(opened, 1) << name;
    return code;
  }
  int RunTriggers(const std::function<void(Responder&)>& work) { return RunDialog("triggers", kTriggerCaption, work); }
};

TEST_F(MainWindowSettingsTest, GeneralOptionsConfirmedWithOkLastWithTheWorkspaceCancelKeepsThem) {
  // First run: both options off; the user ticks them and confirms with Return (the default OK).
  Shown first = Run([](Responder& r) {
    r.Item(IDC_AUTO_START_PROG).Check(true);
    r.Item(IDC_AUTO_CLOSE_EXEC_CMD).Check(true);
    platform::ui::UserKey(r.Dialog(), VK_RETURN);
  });
  ASSERT_EQ(first.generalOpened, 1);
  EXPECT_FALSE(first.autoStart);
  EXPECT_FALSE(first.autoClose);

  // Second run: they are there; the user clears one and cancels with Escape.
  Shown second = Run([](Responder& r) {
    r.Item(IDC_AUTO_CLOSE_EXEC_CMD).Check(false);
    platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
  });
  EXPECT_TRUE(second.autoStart);
  EXPECT_TRUE(second.autoClose);

  // Third run: the cancelled change is not; closing the dialog from its title bar cancels too.
  Shown third = Run([](Responder& r) {
    r.Item(IDC_AUTO_START_PROG).Check(false);
    platform::ui::UserClose(r.Dialog());
  });
  EXPECT_TRUE(third.autoStart);
  EXPECT_TRUE(third.autoClose);
}

TEST_F(MainWindowSettingsTest, TriggerSetupConfirmedWithOkLastsWithTheWorkspaceCancelKeepsIt) {
  // First run: the user enables comparator 0, types its address and confirms with Return.
  std::string typed;
  EXPECT_EQ(RunTriggers([&](Responder& r) {
              EXPECT_FALSE(r.Item(kComparator0).IsChecked());
              platform::ui::UserClick(r.Item(kComparator0).Hwnd(), CentreOf(r.Item(kComparator0).Hwnd()));
              ASSERT_TRUE(r.Item(kComparator0).IsChecked());
              HWND address = r.Item(kComparator0Address).Hwnd();
              platform::ui::UserClick(address, CentreOf(address));
              for (WPARAM key : {WPARAM{'0'}, WPARAM{'X'}, WPARAM{'1'}, WPARAM{'0'}, WPARAM{'0'}})
                platform::ui::UserKey(address, key);
              typed = r.Item(kComparator0Address).Text();
              platform::ui::UserKey(r.Dialog(), VK_RETURN);
            }),
            krvhost::kExitDone);
  EXPECT_EQ(typed, "0x100");

  // Second run: the comparator is there; the user clears it and cancels with Escape.
  bool checked = false;
  std::string address;
  EXPECT_EQ(RunTriggers([&](Responder& r) {
              checked = r.Item(kComparator0).IsChecked();
              address = r.Item(kComparator0Address).Text();
              platform::ui::UserClick(r.Item(kComparator0).Hwnd(), CentreOf(r.Item(kComparator0).Hwnd()));
              platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
            }),
            krvhost::kExitJobFailed);
  EXPECT_TRUE(checked);
  EXPECT_NE(address.find("100"), std::string::npos) << address;

  // Third run: the cancelled change is not.
  checked = false;
  EXPECT_EQ(RunTriggers([&](Responder& r) {
              checked = r.Item(kComparator0).IsChecked();
              platform::ui::UserClose(r.Dialog());
            }),
            krvhost::kExitJobFailed);
  EXPECT_TRUE(checked);
}

// The same rig on the three-core second-generation 32-bit board (its client unlocks with the zero
// key) and its configuration.
class ZircelSettingsTest : public MainWindowSettingsTest {
 protected:
  std::string BoardText() override { return mainjob_test::Zr2MultiBoardText(); }
  virtual const char* Board() const { return "zr2-multi"; }
  void SetUp() override {
    MainWindowSettingsTest::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/" + Board() + ".cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SwitchToZircel2Board(registry_, cfg_, Board()));
    // The target manager's routes need the communication device manager.
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/krvcommdev.so"), nullptr) << registry_.error;
  }
  static constexpr const char* kZanCaption = "Setup Quendra Device Access Server Interface";
  static constexpr const char* kSetupCaption = "Zircel2 Target Interface Setup";
  static constexpr int kZanSetupButton = 202;  // on the sheet's General page
  int RunZanSettings(const std::function<void(Responder&)>& zan, bool confirmSheet);
  // A cell of a list view.
  static std::string Cell(HWND list, int row, int column) {
    char text[64] = "";
    LVITEM item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
  }

  // A core dialog whose list shows one setting per row, changed for the selected rows by buttons.
  struct ListSetting {
    const char* route;
    const char* caption;
    int list, row, column;
    const char* shown;  // the cell's text that `back` changes; any other text `to` changes
    int to, back;
    bool okAnswersConfirmed;  // the dialog's interface tells OK from Cancel
  };
  // Three runs of `show ROUTE --workspace` on one workspace: the row changed and confirmed with
  // Return is there next time; a change cancelled with Escape, and a close from the title bar, are not.
  void CheckTheSettingLasts(const ListSetting& c) {
    SCOPED_TRACE(c.route);
    // The user selects the row and presses the button for the value it does not show yet.
    const auto toggle = [&](Responder& r) {
      HWND list = r.Item(c.list).Hwnd();
      const bool shown = Cell(list, c.row, c.column) == c.shown;
      ASSERT_TRUE(r.Item(c.list).ClickItem(c.row));
      HWND button = r.Item(shown ? c.back : c.to).Hwnd();
      platform::ui::UserClick(button, MarkOf(button));
    };
    const auto cell = [&](Responder& r) { return Cell(r.Item(c.list).Hwnd(), c.row, c.column); };
    // First run: the row changed and confirmed with Return.
    std::string before, after;
    const int code = RunDialog(c.route, c.caption, [&](Responder& r) {
      before = cell(r);
      toggle(r);
      after = cell(r);
      platform::ui::UserKey(r.Dialog(), VK_RETURN);
    });
    if (c.okAnswersConfirmed) {
      EXPECT_EQ(code, krvhost::kExitDone);
    }
    ASSERT_NE(before, after);

    // Second run: the change is there; the user changes it back and cancels with Escape.
    std::string shown;
    EXPECT_EQ(RunDialog(c.route, c.caption,
                        [&](Responder& r) {
                          shown = cell(r);
                          toggle(r);
                          platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
                        }),
              krvhost::kExitJobFailed);
    EXPECT_EQ(shown, after);

    // Third run: the cancelled change is not.
    shown.clear();
    EXPECT_EQ(RunDialog(c.route, c.caption,
                        [&](Responder& r) {
                          shown = cell(r);
                          platform::ui::UserClose(r.Dialog());
                        }),
              krvhost::kExitJobFailed);
    EXPECT_EQ(shown, after);
  }
};

// `show zan-settings` on the configuration: the core's setup sheet opens its device access
// settings (on a display the route presses the General page's Setup button); `zan` works them and ends them,
// then the sheet is confirmed with Return (the question whether to save the setup answered Yes)
// or cancelled with Escape. How often the device access settings opened.
int ZircelSettingsTest::RunZanSettings(const std::function<void(Responder&)>& zan, bool confirmSheet) {
  int opened = 0;
  // The system's question whether to save the setup (no box offscreen): Yes.
  platform::ScopedMessageBoxAnswer save(IDYES);
  ScopedResponder responder([&](Responder& r) {
    const std::string caption = r.Caption();
    if (caption.find(kZanCaption) != std::string::npos) {
      ++opened;
      zan(r);
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
    } else if (caption.find(kSetupCaption) != std::string::npos) {
      // Offscreen no window is active for the route's press: the user presses Setup.
      HWND page = reinterpret_cast<HWND>(::SendMessage(r.Dialog(), PSM_GETCURRENTPAGEHWND, 0, 0));
      HWND setup = page ? ::GetDlgItem(page, kZanSetupButton) : nullptr;
      if (opened == 0 && setup) platform::ui::UserClick(setup, CentreOf(setup));
      EXPECT_TRUE(r.WaitUntil([&] { return opened > 0; }, 10000));
      platform::ui::UserKey(r.Dialog(), confirmSheet ? VK_RETURN : VK_ESCAPE);
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
    } else {
      r.Item(r.Item(IDCANCEL).Exists() ? IDCANCEL : IDOK).Click();
    }
  });
  krvhost::WindowHost host("zan-settings");
  const int code = OpenByName("zan-settings", host, {"zan-settings", cfg_, {}, nullptr, {}});
  EXPECT_EQ(code, confirmSheet ? krvhost::kExitDone : krvhost::kExitJobFailed);
  const auto asked = save.Requests();
  EXPECT_EQ(asked.size(), confirmSheet ? 1u : 0u);
  return opened;
}

TEST_F(ZircelSettingsTest, DeviceAccessSettingsConfirmedWithOkLastWithTheConfigurationCancelKeepsThem) {
  constexpr int kClearLog = 264;  // "Clear server log file on start"
  const auto toggle = [](Responder& r) {
    HWND box = r.Item(kClearLog).Hwnd();
    platform::ui::UserClick(box, MarkOf(box));
  };
  // First run: the box changed and confirmed with Return in both windows.
  bool before = false, after = false;
  ASSERT_EQ(RunZanSettings(
                [&](Responder& r) {
                  before = r.Item(kClearLog).IsChecked();
                  toggle(r);
                  after = r.Item(kClearLog).IsChecked();
                  platform::ui::UserKey(r.Dialog(), VK_RETURN);
                },
                true),
            1);
  ASSERT_NE(before, after);

  // Second run: the change is there; the user changes it back and cancels the sheet.
  bool shown = before;
  EXPECT_EQ(RunZanSettings(
                [&](Responder& r) {
                  shown = r.Item(kClearLog).IsChecked();
                  toggle(r);
                  platform::ui::UserKey(r.Dialog(), VK_RETURN);
                },
                false),
            1);
  EXPECT_EQ(shown, after);

  // Third run: the cancelled change is not; Escape in the device access settings cancels them too.
  shown = before;
  EXPECT_EQ(RunZanSettings(
                [&](Responder& r) {
                  shown = r.Item(kClearLog).IsChecked();
                  platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
                },
                false),
            1);
  EXPECT_EQ(shown, after);
}

TEST_F(ZircelSettingsTest, TrapSettingsConfirmedWithOkLastWithTheWorkspaceCancelKeepsThem) {
  // Class 2's action: "Stop Target" or "None".
  ASSERT_NO_FATAL_FAILURE(
      CheckTheSettingLasts({"traps", "Zircel Traps", kTrapList, 2, 2, "Stop Target", kActionStop, kActionNone, true}));
}

// `show pvx-channel --workspace`: the co-processor's channel dialog keeps the channels entered in
// the storage the host's frame hands the co-processor's GUI items, in the workspace.
TEST_F(ZircelSettingsTest, ChannelHistoryConfirmedWithOkLastsWithTheWorkspaceCancelKeepsIt) {
  constexpr int kChannelBox = 248;
  constexpr const char* kChannelCaption = "Invoke Channel";
  // The box's text and its list of earlier channels as the dialog shows them when it opens.
  const auto shown = [&](Responder& r) {
    HWND box = r.Item(kChannelBox).Hwnd();
    std::string text = r.Item(kChannelBox).Text() + " |";
    const int count = static_cast<int>(::SendMessage(box, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char entry[64] = "";
      ::SendMessage(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry));
      text += std::string(" ") + entry;
    }
    return text;
  };
  // The user clicks into the box, removes its text and types the text (digits and lower-case
  // letters, each its key).
  const auto type = [&](Responder& r, const std::string& digits) {
    HWND box = r.Item(kChannelBox).Hwnd();
    RECT rc{};
    ::GetClientRect(box, &rc);
    ASSERT_TRUE(platform::ui::UserClick(box, POINT{8, rc.bottom / 2}));
    platform::ui::UserKey(r.Dialog(), VK_END);
    for (size_t i = r.Item(kChannelBox).Text().size(); i > 0; --i) platform::ui::UserKey(r.Dialog(), VK_BACK);
    for (char key : digits) platform::ui::UserKey(r.Dialog(), static_cast<WPARAM>(std::toupper(key)));
    EXPECT_EQ(r.Item(kChannelBox).Text(), digits);
  };
  // First run: channel 12 typed and confirmed with Return, which starts it.
  std::string first;
  EXPECT_EQ(RunDialog("pvx-channel", kChannelCaption,
                      [&](Responder& r) {
                        first = shown(r);
                        type(r, "12");
                        platform::ui::UserKey(r.Dialog(), VK_RETURN);
                      }),
            krvhost::kExitDone);
  EXPECT_EQ(first, " |");

  // Second run: the history holds it. A text that does not evaluate, confirmed with Return, keeps
  // the dialog open with its message; then channel 7 is typed and cancelled with Escape.
  std::string second;
  platform::ScopedMessageBoxAnswer boxes(IDOK);
  EXPECT_EQ(RunDialog("pvx-channel", kChannelCaption,
                      [&](Responder& r) {
                        second = shown(r);
                        type(r, "zz");
                        platform::ui::UserKey(r.Dialog(), VK_RETURN);
                        EXPECT_TRUE(r.WaitUntil([&] { return !boxes.Requests().empty(); }, 10000));
                        EXPECT_TRUE(r.IsOpen());
                        type(r, "7");
                        platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
                      }),
            krvhost::kExitJobFailed);
  EXPECT_EQ(second, "12 | 12");
  const auto asked = boxes.Requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Can not convert value to an address.");

  // Third run: neither the cancelled channel nor the text that did not evaluate is in it; closed
  // from the title bar.
  std::string third;
  EXPECT_EQ(RunDialog("pvx-channel", kChannelCaption,
                      [&](Responder& r) {
                        third = shown(r);
                        platform::ui::UserClose(r.Dialog());
                      }),
            krvhost::kExitJobFailed);
  EXPECT_EQ(third, "12 | 12");
}

// The ZRSB board whose cores suspend modules (STM0 and ASC0): the core's peripheral suspend
// settings.
class ZircelSuspendSettingsTest : public ZircelSettingsTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr2-zrsb-suspend.ini"); }
  const char* Board() const override { return "zr2-zrsb-suspend"; }
};

TEST_F(ZircelSuspendSettingsTest, SuspendSettingsConfirmedWithOkLastWithTheWorkspaceCancelKeepsThem) {
  // The peripherals' list and the handling buttons for the selected rows.
  constexpr int kPeripherals = 202, kLeaveUnchanged = 203, kSuspend = 204;
  // ASC0's handling: "Suspend", or "Leave unchanged" as it starts. The suspend configuration's
  // dialog answers the same after OK as after Cancel.
  ASSERT_NO_FATAL_FAILURE(CheckTheSettingLasts({"suspend", "Suspend Peripherals while halted", kPeripherals, 1, 1,
                                                "Suspend", kSuspend, kLeaveUnchanged, false}));
}

}  // namespace
