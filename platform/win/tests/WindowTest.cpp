/*
 * Checks the window layer through its handles: classes, creation and destruction, stored
 * properties, placement, subclassing and thread ids. The Windows fixture registers a recording and
 * a refusing class once for the suite. RecordingProc logs each message in g_seen before passing it
 * to DefWindowProc, so a test can clear the log, make one call and compare exactly what that call
 * sent. The log is shared by all windows of the recording class and is emptied before each test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/win/Window.h"

namespace {

// Every message a recording window gets, as "window:message".
std::vector<std::pair<HWND, UINT>> g_seen;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.emplace_back(hwnd, message);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT RefusingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answering WM_CREATE with -1 makes the creation fail, so the caller gets a null window.
  if (message == WM_CREATE) return -1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class Windows : public ::testing::Test {
 protected:
  // Done once for the suite, because registering a name a second time is refused.
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = "TestRecorder";
    ASSERT_NE(RegisterClass(&wc), 0);
    wc.lpfnWndProc = &RefusingProc;
    wc.lpszClassName = "TestRefuser";
    ASSERT_NE(RegisterClass(&wc), 0);
  }
  void SetUp() override { g_seen.clear(); }
  // The parent decides between WS_CHILD and WS_POPUP, and the menu argument carries the child's
  // id. The lower-case class name makes each call rely on the case-blind lookup. The place 10, 20
  // is part of the sums in the placement checks.
  static HWND Make(HWND parent = nullptr, int id = 0, DWORD style = 0, const char* text = "w") {
    return CreateWindowEx(0, "testrecorder", text, style | (parent ? WS_CHILD : WS_POPUP), 10, 20, 100, 50, parent,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
};

}  // namespace

TEST_F(Windows, ClassesAreFoundCaseBlindAndRegisteredOnce) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &RecordingProc;
  wc.lpszClassName = "TESTRECORDER";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  WNDCLASSA found{};
  ASSERT_TRUE(GetClassInfo(nullptr, "TestRecorder", &found));
  EXPECT_EQ(found.lpfnWndProc, &RecordingProc);
  // The spelling of the first registration is kept, not that of the refused one.
  EXPECT_STREQ(found.lpszClassName, "TestRecorder");
  EXPECT_EQ(CreateWindow("NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  HWND w = Make();
  // Refused as long as w exists, so the class also stays registered for the tests that follow.
  EXPECT_FALSE(UnregisterClass("TestRecorder", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  char name[8];
  // Eight bytes hold seven characters and the terminator, so "TestRecorder" comes back as
  // "TestRec".
  EXPECT_EQ(GetClassName(w, name, sizeof name), 7);  // cut to the buffer
  EXPECT_STREQ(name, "TestRec");
  DestroyWindow(w);
}

TEST_F(Windows, StaleAndMadeUpHandlesAreRefused) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(IsWindow(w));
  ASSERT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(SetWindowText(w, "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(w));
  // The slot is used again under a new generation: the old handle stays dead.
  HWND again = Make();
  EXPECT_NE(again, w);
  EXPECT_FALSE(IsWindow(w));
  for (HWND bogus : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(1), reinterpret_cast<HWND>(-1),
                     reinterpret_cast<HWND>(0x12345678), HWND_MESSAGE})
    EXPECT_FALSE(IsWindow(bogus));
  DestroyWindow(again);
}

TEST_F(Windows, AHandleThroughALongComesBackWholeAfterItsSlotWasReused) {
  HWND first = Make();
  ASSERT_TRUE(DestroyWindow(first));
  HWND reused = Make();  // the freed slot, a new generation
  ASSERT_NE(reused, first);
  // LONG has 32 bits and a handle may be wider, so the upper half is lost here and has to be
  // rebuilt by the cast back.
  const LONG carried = static_cast<LONG>(reinterpret_cast<LONG_PTR>(reused));
  // With the sign bit clear, widening fills the upper half with zeros; a negative value would fill
  // it with ones and give another handle.
  EXPECT_GT(carried, 0);
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<LONG_PTR>(carried)), reused);
  EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(carried))));
  // The old handle makes the same trip and must still be refused, so what tells the generations
  // apart has to fit in the low 32 bits.
  const LONG stale = static_cast<LONG>(reinterpret_cast<LONG_PTR>(first));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<LONG_PTR>(stale))));
  DestroyWindow(reused);
}

TEST_F(Windows, CreationAndDestructionSendTheirMessagesInOrder) {
  EXPECT_EQ(CreateWindow("TestRefuser", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  // A child style without a parent is refused.
  EXPECT_EQ(CreateWindow("TestRecorder", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);

  HWND top = Make(nullptr, 0, 0, "Top");
  HWND child = Make(top, 5);
  HWND grandchild = Make(child, 6);
  ASSERT_TRUE(grandchild);
  // That top comes first also shows that the refused child above never reached RecordingProc.
  EXPECT_EQ(g_seen.front(), std::make_pair(top, WM_NCCREATE));
  EXPECT_EQ(g_seen[1], std::make_pair(top, WM_CREATE));
  char text[16];
  EXPECT_EQ(GetWindowText(top, text, sizeof text), 3);  // the name given at creation
  EXPECT_STREQ(text, "Top");
  g_seen.clear();
  ASSERT_TRUE(DestroyWindow(top));
  // WM_DESTROY goes from the parent down, WM_NCDESTROY from the innermost child up, so a parent
  // handling WM_DESTROY still has its children.
  const std::vector<std::pair<HWND, UINT>> expected = {{top, WM_DESTROY},          {child, WM_DESTROY},
                                                       {grandchild, WM_DESTROY},   {grandchild, WM_NCDESTROY},
                                                       {child, WM_NCDESTROY},      {top, WM_NCDESTROY}};
  EXPECT_EQ(g_seen, expected);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grandchild));
}

TEST_F(Windows, RecordsKeepTextStyleIdParentAndPlace) {
  HWND top = Make(nullptr, 0, WS_VISIBLE);
  // Made before b, and the GW_CHILD and GW_HWNDNEXT checks expect siblings in that order.
  HWND a = Make(top, 100, WS_VISIBLE);
  HWND b = Make(top, 200);
  EXPECT_EQ(GetDlgItem(top, 200), b);
  EXPECT_EQ(GetDlgItem(top, 300), nullptr);
  EXPECT_EQ(GetDlgCtrlID(a), 100);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_TRUE(IsChild(top, a));
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);

  // Text is UTF-8 and never cut inside a character.
  ASSERT_TRUE(SetWindowText(a, "Größe"));
  // Counted in bytes: G, r and e take one each, ö and ß two each, 7 in all.
  EXPECT_EQ(GetWindowTextLength(a), 7);
  char small[4];
  // Three bytes are left beside the terminator. The third would be the first half of ö, so the
  // text stops after two.
  EXPECT_EQ(GetWindowText(a, small, sizeof small), 2);
  EXPECT_STREQ(small, "Gr");

  g_seen.clear();
  EXPECT_FALSE(EnableWindow(a, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, FALSE));  // no change: no message
  EXPECT_TRUE(EnableWindow(a, TRUE));
  // Three calls but two messages, since the second changed nothing.
  EXPECT_EQ(g_seen, (std::vector<std::pair<HWND, UINT>>{{a, WM_ENABLE}, {a, WM_ENABLE}}));

  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_FALSE(IsWindowVisible(b));
  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(a));  // hidden with its parent
  // Hiding the parent leaves the child's own style bit alone, so IsWindowVisible has to look at
  // the parents too.
  EXPECT_TRUE(GetWindowLong(a, GWL_STYLE) & WS_VISIBLE);
  ShowWindow(top, SW_SHOW);

  // Children are placed in the parent's client coordinates.
  ASSERT_TRUE(SetWindowPos(a, nullptr, 7, 8, 30, 40, SWP_NOZORDER));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(a, &r));
  EXPECT_EQ(r.left, 10 + 7);
  EXPECT_EQ(r.top, 20 + 8);
  EXPECT_EQ(r.right - r.left, 30);
  EXPECT_EQ(r.bottom - r.top, 40);
  ASSERT_TRUE(GetClientRect(a, &r));
  EXPECT_EQ(r.right, 30);
  POINT p{1, 1};
  ClientToScreen(a, &p);
  // 1 inside a, plus a's 7 in the parent, plus the parent's 10 on the screen.
  EXPECT_EQ(p.x, 18);
  ScreenToClient(top, &p);
  // Back into top's coordinates: 18 - 10.
  EXPECT_EQ(p.x, 8);
  // SWP_NOMOVE makes the two zeros count for nothing: the left edge stays at 17 and only the size
  // changes.
  ASSERT_TRUE(SetWindowPos(a, nullptr, 0, 0, 60, 40, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(a, &r));
  EXPECT_EQ(r.left, 17);
  EXPECT_EQ(r.right - r.left, 60);

  int count = 0;
  // The lambda has no captures, so the counter travels in the LPARAM; returning TRUE keeps the
  // enumeration going.
  EnumChildWindows(top, [](HWND, LPARAM data) { ++*reinterpret_cast<int*>(data); return TRUE; },
                   reinterpret_cast<LPARAM>(&count));
  EXPECT_EQ(count, 2);
  DestroyWindow(top);
}

namespace {

// Subclass forwards every message to this, so it must hold the former procedure before the window
// gets its next message.
WNDPROC g_original = nullptr;

LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) {
    // Puts the text in brackets and leaves its case alone. The string is local, so the pointer
    // passed on is good only until CallWindowProc returns.
    const std::string upper = std::string("[") + reinterpret_cast<const char*>(lParam) + "]";
    return CallWindowProc(g_original, hwnd, message, wParam, reinterpret_cast<LPARAM>(upper.c_str()));
  }
  return CallWindowProc(g_original, hwnd, message, wParam, lParam);
}

}  // namespace

TEST_F(Windows, SubclassingSwapsTheProcedure) {
  HWND w = Make();
  g_original = reinterpret_cast<WNDPROC>(SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  EXPECT_EQ(g_original, &RecordingProc);
  g_seen.clear();
  SetWindowText(w, "abc");
  char text[16];
  GetWindowText(w, text, sizeof text);
  EXPECT_STREQ(text, "[abc]");
  EXPECT_EQ(g_seen.front().second, WM_SETTEXT);  // the original still sees it
  // Put back before the window is destroyed, so the closing messages go straight to RecordingProc.
  SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original));
  EXPECT_EQ(SetWindowLongPtr(w, GWLP_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), 42);
  DestroyWindow(w);
}

TEST(Threads, TheThreadIdIsTheKernelsInEveryThreadAndInAForkedChild) {
  const DWORD self = GetCurrentThreadId();
  EXPECT_EQ(self, static_cast<DWORD>(gettid()));
  // The start values differ, so the comparison cannot pass unless the thread wrote both.
  DWORD other = 0, otherKernel = 1;
  std::thread([&] {
    other = GetCurrentThreadId();
    otherKernel = static_cast<DWORD>(gettid());
  }).join();
  EXPECT_EQ(other, otherKernel);
  EXPECT_NE(other, self);
  // The child runs under a new kernel id, so an id remembered from before the fork would be wrong
  // there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit status, because a failed check inside it would not reach
  // the parent; _exit also keeps it from running the rest of the tests or the exit handlers.
  if (child == 0) _exit(GetCurrentThreadId() == static_cast<DWORD>(gettid()) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
