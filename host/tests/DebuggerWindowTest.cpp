// `krvhost show debugger` in this process over the cm-sim board and the second-generation 32-bit
// board (krvsim, a private broker and LOMA, the components registered in a private registry),
// worked with the user's mouse and keys: each menu item of the flash server and of the target
// interface, opened from the menu bar and chosen with the keyboard, opens its window; an item its
// component disables is shown grayed; closing the frame from its title bar ends the host.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/HostRun.h"
#include "host/show/DebuggerWindow.h"
#include "host/show/WindowHost.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/support/TempDir.h"

using platform::ui::Responder;
using platform::ui::ScopedResponder;
using platform::ui::UserClick;
using platform::ui::UserClose;
using platform::ui::UserKey;

namespace {

constexpr const char* kMainCaption = "Quendra - FLASH/OTP Programming Tool";
constexpr const char* kTriggerCaption = "Hardware Debug Resources";
// A point on the menu bar's first menu title, in the frame's client coordinates.
constexpr POINT kFirstMenu{20, 8};

// The user's steps on the shown frame, one a tick of a timer, each once the one before has run and
// no dialog is open; a guard ends a frame that would stay for ever.
struct Steps {
  using Step = std::function<void(HWND frame)>;
  static inline std::vector<Step> steps;
  static inline size_t next = 0;
  static inline bool inDialog = false, guardFired = false;
  static inline HWND frame = nullptr;
  static inline std::string title;

  static BOOL Find(HWND hwnd, LPARAM) {
    char text[128] = {};
    GetWindowText(hwnd, text, sizeof text);
    if (title != text) return TRUE;
    frame = hwnd;
    return FALSE;
  }
  static void Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (inDialog) return;
    if (frame == nullptr || !IsWindow(frame)) EnumWindows(&Find, 0);
    if (frame == nullptr || !IsWindow(frame) || !IsWindowVisible(frame) || next >= steps.size()) return;
    steps[next++](frame);
  }
  static void Guard(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    guardFired = true;
    if (frame && IsWindow(frame)) DestroyWindow(frame);
  }
};

// The menu bar's first menu opened with the mouse, `right` times the next menu, `down` items down
// and Return: the user's way to a menu item.
Steps::Step Choose(int right, int down) {
  return [right, down](HWND frame) {
    ASSERT_TRUE(UserClick(frame, kFirstMenu));
    for (int i = 0; i < right; ++i) UserKey(frame, VK_RIGHT);
    for (int i = 0; i < down; ++i) UserKey(frame, VK_DOWN);
    UserKey(frame, VK_RETURN);
  };
}

class DebuggerWindowTest : public mainjob_test::CmSimRigTest {
 protected:
  // `show debugger` with the user's steps; the captions of the dialogs they opened (each closed
  // from its title bar) in order, and the exit code.
  struct Outcome {
    std::vector<std::string> captions;
    int code = -1;
  };
  Outcome Run(const std::string& title, std::vector<Steps::Step> steps) {
    Outcome outcome;
    Steps::steps = std::move(steps);
    Steps::next = 0;
    Steps::inDialog = Steps::guardFired = false;
    Steps::frame = nullptr;
    Steps::title = title;
    ScopedResponder responder([&](Responder& r) {
      Steps::inDialog = true;
      outcome.captions.push_back(r.Caption());
      UserClose(r.Dialog());
      r.WaitUntil([&] { return !r.IsOpen(); }, 10000);
      Steps::inDialog = false;
    });
    const UINT_PTR tick = SetTimer(nullptr, 0, 250, &Steps::Tick);
    const UINT_PTR guard = SetTimer(nullptr, 0, 120000, &Steps::Guard);
    krvhost::WindowHost host("debugger");
    outcome.code = krvhost::OpenDebuggerWindow(host, {"debugger", cfg_, {}, nullptr, {}});
    KillTimer(nullptr, tick);
    KillTimer(nullptr, guard);
    EXPECT_FALSE(Steps::guardFired) << "the host did not end when its frame was closed";
    EXPECT_EQ(Steps::next, Steps::steps.size()) << "steps left undone";
    return outcome;
  }
};

TEST_F(DebuggerWindowTest, EachMenuItemOfTheServerAndTheCortexTargetInterfaceOpensItsWindow) {
  // The menus: Debug (the trigger setup), Tools (the flash server) and Config (the target
  // interface's setup); the frame closed from its title bar at the end.
  const Outcome outcome = Run("Debugger - cm-sim", {
                                                       Choose(0, 1),
                                                       Choose(1, 1),
                                                       Choose(2, 1),
                                                       [](HWND frame) { EXPECT_TRUE(UserClose(frame)); },
                                                   });
  EXPECT_EQ(outcome.code, krvhost::kExitDone);
  ASSERT_EQ(outcome.captions.size(), 3u);
  EXPECT_NE(outcome.captions[0].find(kTriggerCaption), std::string::npos) << outcome.captions[0];
  EXPECT_EQ(outcome.captions[1], kMainCaption);
  EXPECT_NE(outcome.captions[2].find("Setup"), std::string::npos) << outcome.captions[2];
}

class ZircelDebuggerWindowTest : public DebuggerWindowTest {
 protected:
  std::string BoardText() override { return mainjob_test::Zr2MultiBoardText(); }
  void SetUp() override {
    DebuggerWindowTest::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/zr2-multi.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SwitchToZr2Multi(registry_, cfg_));
  }
};

TEST_F(ZircelDebuggerWindowTest, TheCoresDialogsOpenFromTheirMenusAndTheSuspendSetupIsGrayed) {
  UINT suspendState = 0;
  const Outcome outcome =
      Run("Debugger - zr2-multi", {
                                      // Debug: the PRAV unit, the traps and the peripheral suspend, which this core
                                      // shows disabled; the menu opened and closed again with Escape.
                                      [&](HWND frame) { ASSERT_TRUE(UserClick(frame, kFirstMenu)); },
                                      [&](HWND frame) {
                                        HMENU debug = GetSubMenu(GetMenu(frame), 0);
                                        suspendState = GetMenuState(debug, 2, MF_BYPOSITION);
                                        UserKey(frame, VK_ESCAPE);
                                      },
                                      Choose(0, 1),
                                      Choose(0, 2),
                                      Choose(1, 1),
                                      Choose(2, 1),
                                      [](HWND frame) { EXPECT_TRUE(UserClose(frame)); },
                                  });
  EXPECT_EQ(outcome.code, krvhost::kExitDone);
  EXPECT_TRUE(suspendState & MF_GRAYED);
  ASSERT_EQ(outcome.captions.size(), 4u);
  EXPECT_NE(outcome.captions[0].find("Debug Events"), std::string::npos) << outcome.captions[0];
  EXPECT_NE(outcome.captions[1].find("Traps"), std::string::npos) << outcome.captions[1];
  EXPECT_EQ(outcome.captions[2], kMainCaption);
  EXPECT_NE(outcome.captions[3].find("Setup"), std::string::npos) << outcome.captions[3];
}

}  // namespace
