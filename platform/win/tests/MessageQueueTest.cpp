/*
 * Exercises per-thread message queues: posting and filtering, sends between threads, timers,
 * registered message numbers and a replaceable wait. Windows of the Queues fixture share
 * QueueProc, which logs application and timer messages in g_queued, and the tests compare that log
 * with what GetMessage and PeekMessage hand out. A window is served by the thread that made it, so
 * that thread has to pull messages before a send from another thread is answered; PumpUntil does
 * so with a time bound. The queue and the log outlive a single test, which is why SetUp empties
 * both.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/win/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

// The thread is the one the procedure ran on, which lets a test prove where a sent message was
// handled.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  DWORD thread;
};
std::vector<Seen> g_queued;
// Atomic because the worker thread stores it and QueueProc reads it on the main thread.
std::atomic<HWND> g_echoTarget{nullptr};

// Records what it gets; WM_USER+1 answers wParam*2; WM_USER+2 sends WM_USER+1 on to g_echoTarget.
LRESULT QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_TIMER lies below WM_USER and is named separately. The other system messages, such as those
  // of creation, stay out, so a test can expect an empty log.
  if (message >= WM_USER || message == WM_TIMER) g_queued.push_back({hwnd, message, wParam, GetCurrentThreadId()});
  if (message == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);
  // The added 1 marks an answer that went through both windows: 21 is doubled to 42 by the target
  // and comes back as 43.
  if (message == WM_USER + 2) return SendMessage(g_echoTarget.load(), WM_USER + 1, wParam, 0) + 1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class Queues : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &QueueProc;
    wc.lpszClassName = "QueueTestWindow";
    RegisterClass(&wc);
  }
  void SetUp() override {
    MSG m;
    // Leftovers are taken but not dispatched, so they run no procedure.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    g_queued.clear();
    window = Make();
  }
  void TearDown() override { DestroyWindow(window); }
  static HWND Make() {
    return CreateWindow("QueueTestWindow", "", WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  // Pumps until pred holds, at most `bound`.
  template <typename Pred>
  static bool PumpUntil(Pred pred, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    // The loop ends when pred holds, when the bound has passed or when GetMessage reports WM_QUIT.
    const auto end = Clock::now() + bound;
    const UINT_PTR guard = SetTimer(nullptr, 0, 20, nullptr);  // wakes the loop to check the bound
    MSG m;
    while (!pred() && Clock::now() < end && GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
    KillTimer(nullptr, guard);
    // Asked again, since the last dispatched message may have made it true just as the bound ran
    // out.
    return pred();
  }
  HWND window = nullptr;
};

}  // namespace

TEST_F(Queues, PostedMessagesComeInOrderThroughTheFilters) {
  // The index is in both the message number and wParam, so WM_USER+13 can be recognised later by
  // its 3.
  for (WPARAM i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(window, WM_USER + 10 + static_cast<UINT>(i), i, 0));
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_APP, 7, 0));
  MSG m{};
  // A range takes only what is in it, leaving the rest in order.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 13, WM_USER + 13, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3u);
  ASSERT_TRUE(PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(m.message, WM_APP);
  EXPECT_EQ(m.hwnd, nullptr);
  // Only looks: message 0 stays at the head and is the first one the loop below takes.
  ASSERT_TRUE(PeekMessage(&m, window, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 0u);
  PostQuitMessage(3);  // comes after everything already posted
  std::vector<WPARAM> order;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    order.push_back(m.wParam);
    DispatchMessage(&m);
  }
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 4}));
  // Four, not five: number 3 was taken by the range filter and never dispatched.
  EXPECT_EQ(g_queued.size(), 4u);
  // An invalid window gives -1, not the 0 of WM_QUIT, which is why the loops here test for > 0.
  EXPECT_EQ(GetMessage(&m, reinterpret_cast<HWND>(0x77), 0, 0), -1);
}

TEST_F(Queues, MessagesForADestroyedWindowAreDropped) {
  HWND other = Make();
  PostMessage(other, WM_USER + 1, 1, 0);
  PostMessage(window, WM_USER + 1, 2, 0);
  MSG stale{};
  // Copies the message and leaves the original queued, so DestroyWindow has one to drop while the
  // copy tests dispatching.
  ASSERT_TRUE(PeekMessage(&stale, other, 0, 0, PM_NOREMOVE));
  DestroyWindow(other);
  EXPECT_EQ(DispatchMessage(&stale), 0);  // dispatching a message taken before does nothing
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, window);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(g_queued.empty());
}

TEST_F(Queues, SendMessageToAnotherThreadWaitsUntilItPullsMessages) {
  std::atomic<bool> sent{false};
  LRESULT answer = 0;
  DWORD workerThread = 0;
  HWND workerWindow = nullptr;
  std::atomic<bool> workerReady{false}, stop{false};
  std::thread worker([&] {
    workerThread = GetCurrentThreadId();
    workerWindow = Make();
    // Set last: the id and the window are plain variables, and this atomic store makes them
    // visible to the main thread once it sees true.
    workerReady = true;
    // Sends into the main thread (which answers from its message loop) and, while waiting, answers
    // the main thread's send back into this thread.
    while (!stop) {
      MSG m;
      if (GetMessage(&m, nullptr, 0, 0) <= 0) break;
      DispatchMessage(&m);
      if (m.message == WM_USER + 5) {
        g_echoTarget = workerWindow;
        // Blocks until the main thread pumps. Its procedure then sends WM_USER+1 to workerWindow,
        // so this thread has to serve that send inside its own wait or both would stall.
        answer = SendMessage(window, WM_USER + 2, 21, 0);
        sent = true;
      }
    }
    DestroyWindow(workerWindow);
  });
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!workerReady && Clock::now() < end) std::this_thread::yield();
  ASSERT_TRUE(workerReady);
  ASSERT_TRUE(PostMessage(workerWindow, WM_USER + 5, 0, 0));
  // Pumping here is what lets the worker's send be answered.
  ASSERT_TRUE(PumpUntil([&] { return sent.load(); }));
  // The main thread's procedure ran on the main thread and sent back into the worker, which
  // answered while it waited: 21*2 + 1.
  EXPECT_EQ(answer, 43);
  bool handledHere = false;
  for (const auto& s : g_queued) handledHere |= s.message == WM_USER + 2 && s.thread == GetCurrentThreadId();
  EXPECT_TRUE(handledHere);
  EXPECT_NE(workerThread, GetCurrentThreadId());
  // Must come before the post: WM_NULL only wakes the worker from GetMessage, and the loop ends
  // because it then finds stop set.
  stop = true;
  PostThreadMessage(workerThread, WM_NULL, 0, 0);
  worker.join();
  // The worker's window went with its thread.
  EXPECT_FALSE(IsWindow(workerWindow));
  // A live window would answer 2 for wParam 1; the 0 shows that no procedure ran.
  EXPECT_EQ(SendMessage(workerWindow, WM_USER + 1, 1, 0), 0);
}

TEST_F(Queues, SendMessageTimeoutGivesUpOnAThreadThatDoesNotPull) {
  std::atomic<bool> timedOut{false};
  // Starts at 99 so that the 0 expected below proves the failed call wrote to it.
  DWORD_PTR result = 99;
  DWORD error = 0;
  std::thread worker([&] {
    timedOut = !SendMessageTimeout(window, WM_USER + 1, 4, 0, SMTO_NORMAL, 50, &result);
    // Read on the worker, since the last error belongs to the thread that made the call.
    error = GetLastError();
  });
  worker.join();  // this thread does not pull messages meanwhile
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(error, ERROR_TIMEOUT);
  EXPECT_EQ(result, 0u);
  // The abandoned message is not handled later.
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(g_queued.empty());
  // Across threads with an answer in time.
  std::atomic<bool> done{false};
  std::thread sender([&] {
    DWORD_PTR r = 0;
    SendMessageTimeout(window, WM_USER + 1, 5, 0, SMTO_NORMAL, 5000, &r);
    result = r;
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  sender.join();
  // QueueProc's 5*2, handed back through the result pointer.
  EXPECT_EQ(result, 10u);
}

TEST_F(Queues, PostThreadMessageNeedsAThreadWithAQueue) {
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(Queues, TimersTickWithTheirPeriodUntilKilled) {
  const auto start = Clock::now();
  ASSERT_EQ(SetTimer(window, 7, 100, nullptr), 7u);
  auto ticks = [&] {
    size_t n = 0;
    for (const auto& s : g_queued) n += s.message == WM_TIMER && s.wParam == 7;
    return n;
  };
  ASSERT_TRUE(PumpUntil([&] { return ticks() >= 3; }));
  // Three periods of 100 ms. Only the lower limit is checked, as a busy machine may deliver ticks
  // late.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(KillTimer(window, 7));
  EXPECT_FALSE(KillTimer(window, 7));
  MSG m;
  // A tick that was due but not yet taken must not turn up after the kill.
  EXPECT_FALSE(PeekMessage(&m, window, WM_TIMER, WM_TIMER, PM_REMOVE));

  // A thread timer with a function: the id is the layer's, the function runs on dispatch.
  static std::atomic<int> calls{0};
  // The counter is static because a lambda passed as a plain function cannot capture; it is reset
  // in case the test runs more than once in a process.
  calls = 0;
  const UINT_PTR id = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++calls; });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(PumpUntil([&] { return calls.load() >= 2; }));
  EXPECT_TRUE(KillTimer(nullptr, id));
  // A window's timers go with it.
  HWND other = Make();
  SetTimer(other, 1, 10, nullptr);
  DestroyWindow(other);
  EXPECT_FALSE(KillTimer(other, 1));
}

TEST_F(Queues, RegisteredMessagesAreUniquePerName) {
  const UINT a = RegisterWindowMessage("ZEBSYMBOLREQUEST");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names differing only in case share one number.
  EXPECT_EQ(RegisterWindowMessage("zebsymbolrequest"), a);
  EXPECT_NE(RegisterWindowMessage("Another"), a);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
}

TEST_F(Queues, AWaitHookWaitsInsteadOfBlockingAndIsWokenByPosts) {
  struct Hooked {
    std::atomic<int> waits{0}, wakes{0};
  } hooked;
  std::atomic<DWORD> thread{0};
  std::atomic<bool> got{false};
  std::thread worker([&] {
    platform::ThreadWaitHook hook;
    hook.context = &hooked;
    // Ignores the timeout and returns only after a wake. Since wakes never goes back to 0, a wait
    // begun after the wake returns at once and the post is not missed.
    hook.wait = [](void* c, int) {
      auto* h = static_cast<Hooked*>(c);
      ++h->waits;
      while (h->wakes.load() == 0) std::this_thread::yield();
    };
    hook.wake = [](void* c) { ++static_cast<Hooked*>(c)->wakes; };
    // Called inside the worker, because the hook is for the calling thread.
    platform::SetThreadWaitHook(hook);
    thread = GetCurrentThreadId();
    MSG m;
    got = GetMessage(&m, nullptr, 0, 0) > 0 && m.message == WM_USER + 9;
  });
  const auto end = Clock::now() + std::chrono::seconds(5);
  while ((thread == 0 || hooked.waits == 0) && Clock::now() < end) std::this_thread::yield();
  ASSERT_GT(hooked.waits.load(), 0);
  ASSERT_TRUE(PostThreadMessage(thread, WM_USER + 9, 0, 0));
  worker.join();
  EXPECT_TRUE(got);
  EXPECT_GE(hooked.wakes.load(), 1);
}
