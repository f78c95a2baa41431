// `krvhost show main --workspace INI` in this process over the cm-sim board (krvsim, a private
// broker and LOMA, the components registered in a private registry): settings the user confirms
// with OK in the flash tool's windows are there when the same workspace is opened again; Cancel
// keeps the old ones.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/korvan/res/resource.h"
#include "host/HostRun.h"
#include "host/MainWindow.h"
#include "host/WindowHost.h"
#include "platform/com/Com.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;

namespace {

constexpr const char* kMainCaption = "Quendra - FLASH/OTP Programming Tool";
constexpr const char* kGeneralCaption = "ZEB Korvan General Settings";

class MainWindowSettingsTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetUpCmSimRig(home_.Path(), registry_, broker_, cfg_));
  }
  void TearDown() override {
    broker_.Stop();
    SimBoard::TearDown();
  }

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

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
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

}  // namespace
