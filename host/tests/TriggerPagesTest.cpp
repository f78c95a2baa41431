// `krvhost show triggers` in this process over the ca-sim board, whose core is a Cortex-A8 (krvsim,
// a private broker and LOMA, the components registered in a private registry), offscreen: the
// target manager connects the core keeping it running, and the trigger dialog shows one
// breakpoint page for each two breakpoint register pairs and one watchpoint page for each two
// watchpoint register pairs the target description gives, worked with the user's mouse and keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <optional>

#include "host/HostRun.h"
#include "host/show/WindowHost.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr const char* kTriggerCaption = "Hardware Debug Resources";
// A breakpoint page's first pair: its enable box, its context match box, its address and its group box.
constexpr int kFirstPairEnable = 331, kFirstPairContext = 333, kFirstPairAddress = 295, kFirstPairGroup = 390;

POINT CentreOf(HWND hwnd) {
  RECT rc{};
  ::GetClientRect(hwnd, &rc);
  return POINT{rc.right / 2, rc.bottom / 2};
}

// The sheet's tab strip.
platform::ui::DialogItem TabsOf(HWND sheet) {
  return platform::ui::DialogItem(reinterpret_cast<HWND>(::SendMessage(sheet, PSM_GETTABCONTROL, 0, 0)));
}

class TriggerPagesTest : public sim::test::SimBoard {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("ca-sim.ini"); }
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    // The target manager's route needs the communication device manager.
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetUpCmSimInstallation(home_.Path(), homeEnv_, registry_, broker_, {"krvcommdev.so"}));
    cfg_ = work_.Path() + "/ca-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SwitchToBoard(cfg_, "ca-sim"));
  }
  void TearDown() override {
    broker_.Stop();
    SimBoard::TearDown();
  }

  // One run of `show triggers`: `work` works the trigger dialog and ends it; the exit code.
  int RunTriggers(const std::function<void(Responder&)>& work, const std::vector<std::string>& args = {}) {
    int opened = 0;
    ScopedResponder responder([&](Responder& r) {
      if (r.Caption().find(kTriggerCaption) == std::string::npos) {
        ADD_FAILURE() << "unexpected dialog " << r.Caption();
        r.Item(r.Item(IDCANCEL).Exists() ? IDCANCEL : IDOK).Click();
        return;
      }
      ++opened;
      work(r);
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
    });
    const auto& table = krvhost::WindowTable();
    const auto entry = std::find_if(table.begin(), table.end(), [](const auto& e) { return e.name == "triggers"; });
    if (entry == table.end()) return -1;
    krvhost::WindowHost host("triggers");
    const int code = entry->open(host, {"triggers", cfg_, args, nullptr, {}});
    EXPECT_EQ(opened, args.empty() ? 1 : 0);
    return code;
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
};

TEST_F(TriggerPagesTest, PagesOfTheDescriptionsPairsOnTheRunningCoreAChangeConfirmedWithOk) {
  std::vector<std::string> titles;
  std::string coreState;
  bool contextOfPair0 = true, contextOfPair2 = false;
  std::string typed;
  EXPECT_EQ(RunTriggers([&](Responder& r) {
              titles = TabsOf(r.Dialog()).TabTexts();
              coreState = Control("state");
              // Pair 0 cannot match a context (context mask 0x0C): enabled, its box stays off.
              HWND enable = r.Item(kFirstPairEnable).Hwnd();
              platform::ui::UserClick(enable, CentreOf(enable));
              ASSERT_TRUE(r.Item(kFirstPairEnable).IsChecked());
              contextOfPair0 = r.Item(kFirstPairContext).IsEnabled();
              // The address (0x00000000 before) selected with a double click and typed over.
              HWND address = r.Item(kFirstPairAddress).Hwnd();
              platform::ui::UserClick(address, CentreOf(address), false, true);
              for (WPARAM key : {WPARAM{'0'}, WPARAM{'X'}, WPARAM{'4'}, WPARAM{'0'}})
                platform::ui::UserKey(address, key);
              // Pair 2 can: on the second page its box comes on with it.
              ASSERT_TRUE(TabsOf(r.Dialog()).ClickTab(1));
              ASSERT_TRUE(r.WaitUntil([&] { return r.Item(kFirstPairGroup).Text() == "Breakpoint 2"; }, 10000))
                  << r.Item(kFirstPairGroup).Text();
              enable = r.Item(kFirstPairEnable).Hwnd();
              platform::ui::UserClick(enable, CentreOf(enable));
              ASSERT_TRUE(r.Item(kFirstPairEnable).IsChecked());
              contextOfPair2 = r.Item(kFirstPairContext).IsEnabled();
              address = r.Item(kFirstPairAddress).Hwnd();
              platform::ui::UserClick(address, CentreOf(address), false, true);
              for (WPARAM key : {WPARAM{'0'}, WPARAM{'X'}, WPARAM{'8'}, WPARAM{'0'}, WPARAM{'0'}})
                platform::ui::UserKey(address, key);
              typed = r.Item(kFirstPairAddress).Text();
              platform::ui::UserKey(r.Dialog(), VK_RETURN);
            }),
            krvhost::kExitDone);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Breakpoint 0, 1", "Breakpoint 2, 3", "Watchpoint 0, 1", "Watchpoint 2, 3"}));
  EXPECT_NE(coreState.find("core=running"), std::string::npos) << coreState;
  EXPECT_FALSE(contextOfPair0);
  EXPECT_TRUE(contextOfPair2);
  EXPECT_EQ(typed, "0x800");
  // The connection was ended with the dialog: the core still runs.
  EXPECT_NE(Control("state").find("core=running"), std::string::npos);
}

TEST_F(TriggerPagesTest, CancelledWithEscapeEndsWithOneAndAWorkspaceIsRefused) {
  EXPECT_EQ(RunTriggers([&](Responder& r) {
              HWND enable = r.Item(kFirstPairEnable).Hwnd();
              platform::ui::UserClick(enable, CentreOf(enable));
              platform::ui::UserKey(r.Dialog(), VK_ESCAPE);
            }),
            krvhost::kExitJobFailed);
  // The flash server's workspace belongs to its halting connect, which this core refuses.
  EXPECT_EQ(RunTriggers([](Responder&) {}, {"--workspace", work_.Path() + "/workspace.ini"}), krvhost::kExitUsage);
}

}  // namespace
