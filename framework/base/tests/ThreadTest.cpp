#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/base/system/CriticalSection.h"
#include "framework/base/system/Event.h"
#include "framework/base/system/Mutex.h"
#include "framework/base/system/Thread.h"
#include "platform/core/HResult.h"

using Win32Ext::CCriticalSection;
using Win32Ext::CCriticalSectionArray;
using Win32Ext::CEvent;
using Win32Ext::CLocalCriticalSection;
using Win32Ext::CLocalCriticalSectionArray;
using Win32Ext::CMutex;
using Win32Ext::CThread;

namespace {

// A worker that runs until it is cancelled, or ends at once with a given code.
class Worker : public CThread {
 public:
  explicit Worker(bool runUntilCancelled, DWORD code = 7) : m_loop(runUntilCancelled), m_code(code) {}
  ~Worker() override { Kill(); }
  CEvent started;
  std::atomic<int> runs{0};
  std::atomic<DWORD> tid{0};

 protected:
  DWORD ThreadMain() override {
    ++runs;
    tid = static_cast<DWORD>(gettid());
    started.Set();
    while (m_loop && !WasCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_code;
  }

 private:
  bool m_loop;
  DWORD m_code;
};

TEST(ThreadTest, LifeCycle) {
  Worker w(true, 5);
  w.started.Create(0, 1);
  EXPECT_EQ(w.IsStarted(), 0);
  ASSERT_EQ(w.Create(0), 1);
  EXPECT_EQ(w.IsStarted(), 1);
  ASSERT_EQ(w.started.Wait(10000), 1);
  EXPECT_EQ(w.GetID(), w.tid.load());
  EXPECT_NE(w.GetID(), static_cast<DWORD>(gettid()));

  // A running thread: the exit code is "still active" and the thread stays owned.
  DWORD code = 0;
  EXPECT_EQ(w.GetExitCode(code), 1);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(w.IsStarted(), 1);
  EXPECT_EQ(w.WaitFinished(20, nullptr), 0);  // time-out: kept
  EXPECT_EQ(w.GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(w.IsStarted(), 1);

  EXPECT_EQ(w.Cancel(0), 1);  // only signals
  EXPECT_EQ(w.WasCanceled(), 1);
  EXPECT_EQ(w.WaitFinished(10000, &code), 1);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(w.IsStarted(), 0);
  EXPECT_EQ(w.GetID(), 0u);
  EXPECT_EQ(w.WasCanceled(), 1);  // stays until the next Create
  EXPECT_EQ(w.GetExitCode(code), 0);

  ASSERT_EQ(w.Create(0), 1);
  EXPECT_EQ(w.WasCanceled(), 0);
  EXPECT_EQ(w.Cancel(10000), 1);  // cancel and wait
  EXPECT_EQ(w.IsStarted(), 0);
  EXPECT_EQ(w.runs.load(), 2);
}

TEST(ThreadTest, SuspendedStartKillAndDestroy) {
  Worker w(false, 9);
  w.started.Create(0, 1);
  ASSERT_EQ(w.Create(1), 1);
  EXPECT_EQ(w.started.Wait(30), 0);  // suspended: the body has not run
  EXPECT_EQ(w.Suspend(), 1);         // count 2
  EXPECT_EQ(w.Resume(), 1);
  EXPECT_EQ(w.started.Wait(30), 0);  // still suspended
  EXPECT_EQ(w.Resume(), 1);
  ASSERT_EQ(w.started.Wait(10000), 1);
  EXPECT_EQ(w.Suspend(), 0);  // a running thread cannot be suspended here
  DWORD code = 0;
  ASSERT_EQ(w.WaitFinished(10000, &code), 1);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(w.Kill(), 1);  // no thread

  // Kill on an ended, uncollected thread collects it.
  ASSERT_EQ(w.Create(0), 1);
  ASSERT_EQ(w.started.Wait(10000), 1);
  EXPECT_EQ(w.Kill(), 1);
  EXPECT_EQ(w.IsStarted(), 0);

  // Kill on a running thread stops it; so does destroying the object, also while suspended.
  auto looping = std::make_unique<Worker>(true);
  looping->started.Create(0, 1);
  ASSERT_EQ(looping->Create(0), 1);
  ASSERT_EQ(looping->started.Wait(10000), 1);
  EXPECT_EQ(looping->Kill(), 1);
  ASSERT_EQ(looping->Create(1), 1);
  looping.reset();
  Worker another(true);
  ASSERT_EQ(another.Create(0), 1);
}

TEST(EventTest, ManualAndAutoReset) {
  CEvent e;
  EXPECT_EQ(e.Set(), 0);  // no event yet
  EXPECT_EQ(e.IsValid(), 0);
  ASSERT_EQ(e.Create(0, 1), 1);
  EXPECT_EQ(e.Test(), 0);
  std::thread setter([&] { e.Set(); });
  EXPECT_EQ(e.Wait(10000), 1);
  setter.join();
  EXPECT_EQ(e.Test(), 1);  // manual reset: stays set
  EXPECT_EQ(e.Reset(), 1);
  EXPECT_EQ(e.Wait(10), 0);

  CEvent a;
  ASSERT_EQ(a.Create(1, 0), 1);  // auto reset, initially set
  EXPECT_EQ(a.Wait(0), 1);
  EXPECT_EQ(a.Wait(0), 0);  // taken by the first wait
}

TEST(MutexTest, NamedAcrossThreadsAndAbandoned) {
  const std::string name = "krvtest-" + std::to_string(getpid());
  CMutex a, b;
  ASSERT_EQ(a.Create(name.c_str(), 1), 1);  // owned by this thread
  ASSERT_EQ(b.Open(name.c_str()), 1);
  EXPECT_EQ(a.Acquire(0), 1);  // recursive for the owner
  a.Release();

  std::atomic<int> got{-1};
  std::thread other([&] {
    CMutex c;
    c.Create(name.c_str(), 0);  // joins the existing mutex
    got = c.Acquire(20);        // owned here: times out
    got = got * 10 + c.Acquire(10000);
    c.Release();
  });
  // Let the other thread time out once, then release.
  while (got.load() == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  a.Release();
  other.join();
  EXPECT_EQ(got.load(), 1);  // 0 (time-out), then 1

  // A thread that ends while owning the mutex abandons it: the next owner learns that.
  CMutex held;  // outlives the thread that takes it
  held.Create(name.c_str(), 0);
  std::thread quitter([&] {
    EXPECT_EQ(held.Acquire(10000), 1);
    EXPECT_FALSE(held.WasAbandoned());
  });
  quitter.join();
  EXPECT_EQ(b.Acquire(10000), 1);
  EXPECT_TRUE(b.WasAbandoned());
  b.Release();
  EXPECT_EQ(b.Acquire(0), 1);
  EXPECT_FALSE(b.WasAbandoned());
  b.Release();

  CMutex none;
  EXPECT_EQ(none.Acquire(0), 0);
  EXPECT_EQ(none.Open("krvtest-no-such-mutex"), 0);
}

TEST(CriticalSectionTest, RecursionAndTryEnter) {
  CCriticalSection cs;
  EXPECT_EQ(cs.GetUseCount(), 0);
  cs.Enter();
  {
    CLocalCriticalSection guard(cs);
    EXPECT_EQ(cs.GetUseCount(), 2);
    EXPECT_EQ(cs.GetOwner(), static_cast<uintptr_t>(gettid()));
  }
  std::thread t([&] { EXPECT_EQ(cs.TryEnter(), 0); });
  t.join();
  cs.Leave();
  EXPECT_EQ(cs.GetUseCount(), 0);
  EXPECT_EQ(cs.GetOwner(), 0u);
  std::thread u([&] {
    EXPECT_EQ(cs.TryEnter(), 1);
    cs.Leave();
  });
  u.join();
}

TEST(CriticalSectionArrayTest, EnterAllInRegistrationOrder) {
  CCriticalSection s1, s2, s3;
  CCriticalSectionArray array;
  EXPECT_EQ(array.AddCriticalSection(s2), 1);
  EXPECT_EQ(array.AddCriticalSection(s1), 1);
  EXPECT_EQ(array.AddCriticalSection(s3), 1);
  EXPECT_EQ(array.AddCriticalSection(s2), 1);  // known: count 2, keeps its place
  ASSERT_EQ(array.GetSize(), 3u);
  EXPECT_EQ(array.GetAt(0).CritSecPtr(), &s2);
  EXPECT_EQ(array.GetAt(0).GetCount(), 2);
  EXPECT_EQ(array.GetAt(1).CritSecPtr(), &s1);
  EXPECT_EQ(array.GetAt(2).CritSecPtr(), &s3);

  // Two threads lock the array and single sections in between; with one global order no
  // deadlock occurs, and every section is held while the array is held.
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) {
      CLocalCriticalSectionArray all(array);
      EXPECT_EQ(s1.GetUseCount(), 1);
      EXPECT_EQ(s2.GetUseCount(), 1);
      EXPECT_EQ(s3.GetUseCount(), 1);
    }
  });
  for (int i = 0; i < 200; ++i) {
    CLocalCriticalSectionArray all(array);
    EXPECT_EQ(s2.GetOwner(), static_cast<uintptr_t>(gettid()));
  }
  stop = true;
  worker.join();

  // The order itself: with s1 held elsewhere, EnterAll holds s2 (first) and waits at s1, never
  // having touched s3.
  std::atomic<bool> release{false};
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    CLocalCriticalSection guard(s1);
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<uintptr_t> enterer{0};
  std::thread entering([&] {
    enterer = static_cast<uintptr_t>(gettid());
    array.EnterAll();
    array.LeaveAll();
  });
  while (enterer == 0 || s2.GetOwner() != enterer) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(s3.GetUseCount(), 0);
  release = true;
  holder.join();
  entering.join();

  EXPECT_EQ(array.RemoveCriticalSection(s2), 1);  // count 2 -> 1: stays
  ASSERT_EQ(array.GetSize(), 3u);
  EXPECT_EQ(array.RemoveCriticalSection(s2), 1);  // removed; the others move up
  ASSERT_EQ(array.GetSize(), 2u);
  EXPECT_EQ(array.GetAt(0).CritSecPtr(), &s1);
  EXPECT_EQ(array.RemoveCriticalSection(s2), 0);
  array.EnterAll();
  EXPECT_EQ(s1.GetUseCount(), 1);
  EXPECT_EQ(s2.GetUseCount(), 0);
  array.LeaveAll();
  EXPECT_EQ(s1.GetUseCount(), 0);
}

}  // namespace
