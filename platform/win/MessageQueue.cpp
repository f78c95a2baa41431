// The per-thread queues: posting, sending between threads, the message loop calls and timers.
#include <algorithm>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "platform/win/WinState.h"

using namespace platform::win;

namespace {

// The thread's queue goes with the thread: senders still waiting for it get 0, its windows die.
void RemoveQueue(DWORD thread);

// Runs at thread exit through the thread_local below. CurrentQueue sets thread when it creates a
// queue, so a thread that never had one skips the removal.
struct QueueCleanup {
  DWORD thread = 0;
  ~QueueCleanup() {
    if (thread != 0) RemoveQueue(thread);
  }
};
thread_local QueueCleanup t_cleanup;
thread_local DWORD t_messageTime = 0;

// The first answer wins: once done is set by ReplyMessage, a time-out or the end of the thread,
// later results are dropped. The caller holds s.lock. The sender may have ended already, hence the
// lookup before the wake.
void Answer(State& s, SentMessage& sent, LRESULT result) {
  if (sent.done) return;
  sent.done = true;
  sent.result = result;
  if (ThreadQueue* sender = QueueOf(s, sent.sender)) sender->cv.notify_all();
}

void RemoveQueue(DWORD thread) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  auto it = s.queues.find(thread);
  if (it == s.queues.end()) return;
  std::shared_ptr<ThreadQueue> queue = it->second;
  s.queues.erase(it);
  // Covers messages not yet started and those whose procedure had not returned. A sender waiting
  // with INFINITE would otherwise never wake.
  for (auto& sent : queue->sent) Answer(s, *sent, 0);
  for (auto& sent : queue->handling) Answer(s, *sent, 0);
  // Its windows go without messages: the objects behind them may be gone already.
  for (size_t i = 1; i < s.windows.size(); ++i) {
    WindowRecord& w = s.windows[i];
    if (!w.alive || w.thread != thread) continue;
    const uint32_t generation = w.generation;
    w = WindowRecord{};
    // The slot is wiped for reuse, but its generation moves on from the old value instead of
    // restarting, so a handle kept from the dead window can be told from the slot's next one.
    w.generation = NextHandleGeneration(generation);
    s.freeSlots.push_back(i);
  }
}

// Only the pair 0 and 0 means no filter; otherwise both ends are included, so 0 to 5 is a real
// range.
bool InRange(UINT message, UINT min, UINT max) { return (min == 0 && max == 0) || (message >= min && message <= max); }

// With the lock held: whether a message for `target` passes the window filter.
bool PassesWindowFilter(State& s, HWND target, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return target == nullptr;
  // Climbs through the parents as long as each window is a child, so a filter on a dialog also
  // passes messages for its controls. A window without WS_CHILD ends the climb, even with a parent
  // recorded. A null target fails here.
  for (WindowRecord* w = Find(s, target); target != nullptr; w = Find(s, target)) {
    if (target == filter) return true;
    if (w == nullptr || !(w->style & WS_CHILD)) return false;
    target = w->parent;
  }
  return false;
}

// Calls the procedure for a message another thread sent and answers the sender.
void HandleSent(State& s, ThreadQueue& q, std::unique_lock<std::mutex>& lock, std::shared_ptr<SentMessage> sent) {
  // Only the procedure pointer is taken from the record, because the window may be destroyed while
  // the lock is released. A window already gone gives the answer 0.
  WindowRecord* w = Find(s, sent->hwnd);
  const WNDPROC proc = w ? w->proc : nullptr;
  q.handling.push_back(sent);
  // The procedure may send, post or run its own message loop, all of which take this non-recursive
  // lock. Such nesting makes handling a stack whose back entry is the innermost message, the one
  // ReplyMessage answers.
  lock.unlock();
  const LRESULT result = proc ? proc(sent->hwnd, sent->message, sent->wParam, sent->lParam) : 0;
  lock.lock();
  q.handling.pop_back();
  Answer(s, *sent, result);
}

// Looks for a message, answering sent messages first; with `wait`, blocks until one comes.
bool Retrieve(MSG* msg, HWND filter, UINT min, UINT max, UINT remove, bool wait) {
  State& s = GetState();
  std::unique_lock<std::mutex> lock(s.lock);
  ThreadQueue& q = CurrentQueue(s);
  std::shared_ptr<ThreadQueue> keep = s.queues[q.thread];
  for (;;) {
    // Sent messages ignore the caller's filters, so even a narrow PeekMessage can run window
    // procedures. The lock is released meanwhile, so the pass then starts again from the top.
    if (!q.sent.empty()) {
      std::shared_ptr<SentMessage> sent = q.sent.front();
      q.sent.pop_front();
      HandleSent(s, q, lock, sent);
      continue;
    }
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!InRange(it->message, min, max) || !PassesWindowFilter(s, it->hwnd, filter)) continue;
      if (msg) *msg = *it;
      if (remove & PM_REMOVE) q.posted.erase(it);
      return true;
    }
    // Quit is a flag looked at only after the posted messages, so matching posts are delivered
    // first, even those made after PostQuitMessage.
    if (q.quit && InRange(WM_QUIT, min, max)) {
      if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {}};
      if (remove & PM_REMOVE) q.quit = false;
      return true;
    }
    const auto now = Clock::now();
    Timer* next = nullptr;
    // Finds the earliest timer that passes the filter. Timer messages are made here on demand,
    // after everything else, so a busy queue delays them but they do not pile up.
    for (auto& t : q.timers) {
      if (!InRange(WM_TIMER, min, max) || !PassesWindowFilter(s, t.hwnd, filter)) continue;
      if (next == nullptr || t.due < next->due) next = &t;
    }
    if (next != nullptr && next->due <= now) {
      if (msg)
        *msg = MSG{next->hwnd, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->function), GetTickCount(), {}};
      // Counted from now, not from the old due time, so missed ticks are merged: with a period of
      // 100 ms, due at 1000 and fetched at 1350, the next is due at 1450. Without PM_REMOVE the
      // timer stays due and is reported again.
      if (remove & PM_REMOVE) next->due = now + std::chrono::milliseconds(next->elapseMs);
      return true;
    }
    if (!wait) return false;
    // The hook gets -1 when no matching timer limits the wait. Otherwise the rest is rounded up:
    // 0.4 ms left becomes 1, as 0 would make the loop spin until the timer is due.
    int timeoutMs = -1;
    if (next != nullptr)
      timeoutMs = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(next->due - now).count());
    if (q.hook.wait != nullptr) {
      const platform::ThreadWaitHook hook = q.hook;
      lock.unlock();
      hook.wait(hook.context, timeoutMs);
      lock.lock();
    } else if (next != nullptr) {
      q.cv.wait_until(lock, next->due);
    } else {
      q.cv.wait(lock);
    }
  }
}

// Sends to a window; false (with the error) when the handle is bad or the time-out ran out.
bool Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs, LRESULT& result) {
  result = 0;
  State& s = GetState();
  std::unique_lock<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const DWORD self = GetCurrentThreadId();
  // On the same thread the procedure is called directly, without a queue entry, so InSendMessage
  // does not count it.
  if (w->thread == self) {
    const WNDPROC proc = w->proc;
    lock.unlock();
    result = proc ? proc(hwnd, message, wParam, lParam) : 0;
    return true;
  }
  const DWORD targetThread = w->thread;
  ThreadQueue* target = QueueOf(s, targetThread);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ThreadQueue& mine = CurrentQueue(s);
  std::shared_ptr<ThreadQueue> keep = s.queues[self];
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, self});
  target->sent.push_back(sent);
  Wake(*target);
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before the deadline, so an answer already given counts even when this thread wakes
    // late. A target thread that ended also lands here, with the 0 from RemoveQueue.
    if (sent->done) {
      result = sent->result;
      return true;
    }
    // Serving incoming messages while waiting prevents a deadlock when two threads send to each
    // other. A slow procedure run here can carry the wait past the deadline.
    if (!mine.sent.empty()) {
      std::shared_ptr<SentMessage> incoming = mine.sent.front();
      mine.sent.pop_front();
      HandleSent(s, mine, lock, incoming);
      continue;
    }
    if (timeoutMs != INFINITE && Clock::now() >= deadline) {
      // Looked up again because the target thread may have ended during the wait. Erasing helps
      // only for a message not yet started; one already taken by HandleSent runs on.
      if (ThreadQueue* t = QueueOf(s, targetThread)) {
        auto& pending = t->sent;
        pending.erase(std::remove(pending.begin(), pending.end(), sent), pending.end());
      }
      sent->done = true;  // an answer that comes later is dropped
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    if (timeoutMs == INFINITE) mine.cv.wait(lock);
    else mine.cv.wait_until(lock, deadline);
  }
}

}  // namespace

namespace platform::win {

// Expects s.lock to be held. The first use on a thread creates its queue and arms the removal at
// thread exit; until then QueueOf finds nothing for it.
ThreadQueue& CurrentQueue(State& s) {
  const DWORD thread = GetCurrentThreadId();
  auto it = s.queues.find(thread);
  if (it != s.queues.end()) return *it->second;
  auto queue = std::make_shared<ThreadQueue>();
  queue->thread = thread;
  s.queues.emplace(thread, queue);
  t_cleanup.thread = thread;
  return *queue;
}

ThreadQueue* QueueOf(State& s, DWORD thread) {
  auto it = s.queues.find(thread);
  return it == s.queues.end() ? nullptr : it->second.get();
}

// Serves both ways a thread can wait: the condition variable and the hook's own wait. The callers
// here hold s.lock, so a wake hook must not call functions that take it.
void Wake(ThreadQueue& queue) {
  queue.cv.notify_all();
  if (queue.hook.wake != nullptr) queue.hook.wake(queue.hook.context);
}

// Expects s.lock to be held. Sent messages stay queued, so that their senders still get an answer
// from HandleSent.
void ForgetWindow(State& s, HWND hwnd, DWORD thread) {
  ThreadQueue* q = QueueOf(s, thread);
  if (q == nullptr) return;
  auto& posted = q->posted;
  posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG& m) { return m.hwnd == hwnd; }),
               posted.end());
  auto& timers = q->timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
               timers.end());
}

}  // namespace platform::win

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  ThreadQueue* q = w ? QueueOf(s, w->thread) : nullptr;
  if (w == nullptr || w->destroying || q == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  q->posted.push_back(MSG{hwnd, message, wParam, lParam, GetTickCount(), {}});
  Wake(*q);
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  // The calling thread gets a queue on the spot; another thread must already have one.
  ThreadQueue* q = threadId == GetCurrentThreadId() ? &CurrentQueue(s) : QueueOf(s, threadId);
  if (q == nullptr) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), {}});
  Wake(*q);
  return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  Send(hwnd, message, wParam, lParam, INFINITE, result);
  return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeoutMs,
                           DWORD_PTR* result) {
  LRESULT answer = 0;
  if (hwnd == HWND_BROADCAST) {
    // Every top-level window of the process, each with the bound; the result is the last answer.
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND w, LPARAM list) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // INFINITE is lowered by one so that Send keeps a deadline, about 49.7 days away. A window
    // that fails resets answer to 0, and the loop goes on.
    for (HWND w : windows)
      Send(w, message, wParam, lParam, timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs, answer);
    if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
    return 1;
  }
  const bool ok = Send(hwnd, message, wParam, lParam, timeoutMs == INFINITE ? INFINITE - 1 : timeoutMs, answer);
  if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
  return ok ? 1 : 0;
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  // The handle is checked once, before the wait. The -1 returned here is not FALSE, so a loop that
  // only tests for non-zero keeps running.
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  MSG m{};
  Retrieve(&m, hwnd, min, max, PM_REMOVE, true);
  if (msg != nullptr) *msg = m;
  return m.message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return Retrieve(msg, hwnd, min, max, remove, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  Retrieve(nullptr, nullptr, 0, 0, PM_NOREMOVE, true);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (msg == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    if (msg->hwnd != nullptr) {
      WindowRecord* w = Find(s, msg->hwnd);
      if (w == nullptr || w->thread != GetCurrentThreadId()) return 0;  // destroyed since: dropped
      proc = w->proc;
    }
  }
  t_messageTime = msg->time;
  // A timer's function replaces the window procedure. Retrieve puts it in lParam, and it runs
  // without the lock, so it may set or kill timers.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue& q = CurrentQueue(s);
  q.quit = true;
  q.quitCode = exitCode;
  Wake(q);
}

BOOL InSendMessage() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  return CurrentQueue(s).handling.empty() ? FALSE : TRUE;
}

BOOL ReplyMessage(LRESULT result) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue& q = CurrentQueue(s);
  if (q.handling.empty() || q.handling.back()->done) return FALSE;
  // Frees the sender while the procedure runs on; what the procedure returns later is dropped by
  // Answer.
  Answer(s, *q.handling.back(), result);
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC function) {
  // Periods below 10 ms become 10; the upper bound keeps the wait within the int that the hook
  // receives.
  elapseMs = std::clamp<UINT>(elapseMs, 10, 0x7FFFFFFF);
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue* q = nullptr;
  if (hwnd != nullptr) {
    WindowRecord* w = Find(s, hwnd);
    if (w == nullptr || w->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    q = QueueOf(s, w->thread);
  } else {
    q = &CurrentQueue(s);
  }
  if (q == nullptr) return 0;
  auto existing = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  // For thread timers, a given id counts only if it names an existing timer. Asking for 7 when
  // there is none gives a new id, so KillTimer needs the returned value. The loop skips 0, which
  // means failure.
  if (hwnd == nullptr && (id == 0 || existing == q->timers.end())) {
    // A thread timer gets a new id that no timer of the thread has.
    do {
      id = s.nextThreadTimerId++;
    } while (id == 0 || std::any_of(q->timers.begin(), q->timers.end(),
                                    [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; }));
    existing = q->timers.end();
  }
  const Timer timer{hwnd, id, elapseMs, function, Clock::now() + std::chrono::milliseconds(elapseMs)};
  if (existing != q->timers.end()) *existing = timer;
  else q->timers.push_back(timer);
  Wake(*q);
  // A window timer may have id 0, but 0 is also the failure value, so 1 is returned; KillTimer
  // still needs 0.
  return hwnd != nullptr && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue* q = nullptr;
  if (hwnd != nullptr) {
    WindowRecord* w = Find(s, hwnd);
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = QueueOf(s, w->thread);
  } else {
    q = &CurrentQueue(s);
  }
  if (q == nullptr) return FALSE;
  const auto before = q->timers.size();
  q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                  q->timers.end());
  return q->timers.size() != before ? TRUE : FALSE;
}

// Covers window timers only and gives the clamped period: one set with 1 ms reads 10.
UINT platform::TimerPeriod(HWND hwnd, UINT_PTR id) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = hwnd != nullptr ? Find(s, hwnd) : nullptr;
  ThreadQueue* q = w != nullptr ? QueueOf(s, w->thread) : nullptr;
  if (q == nullptr) return 0;
  for (const Timer& t : q->timers)
    if (t.hwnd == hwnd && t.id == id) return t.elapseMs;
  return 0;
}

UINT RegisterWindowMessage(LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  auto& names = s.registeredMessages;
  // The id is the position in the list plus 0xC000, so the third name gets 0xC002. Entries must
  // not be removed or reordered, or ids already handed out would change meaning.
  for (size_t i = 0; i < names.size(); ++i)
    if (platform::CompareNoCase(names[i], name) == 0) return static_cast<UINT>(0xC000 + i);
  if (names.size() >= 0x4000) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  names.emplace_back(name);
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

DWORD GetMessageTime() { return t_messageTime; }

void platform::SetThreadWaitHook(const ThreadWaitHook& hook) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue& q = CurrentQueue(s);
  // A hook without a wait function clears the slot, so a lone wake function is not kept.
  q.hook = hook.wait != nullptr ? hook : ThreadWaitHook{};
}
