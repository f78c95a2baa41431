// A worker thread with a cancel event; a derived class supplies the body (ThreadMain).
//
// There is no safe way to kill a thread, so Kill asks the body to stop (the cancel event) and
// waits for it with a bound. A derived class must stop its thread in its own destructor (Kill or
// Cancel and WaitFinished), because the body is a member of the derived object; the base
// destructor stops and joins as a last resort. A thread object destroyed on its own thread (the
// body's last act released the owner) lets the thread end on its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/base/system/Event.h"
#include "platform/core/Types.h"

namespace Win32Ext {

class CThread {
 public:
  // How long Kill waits for a body to notice the cancel event before giving up.
  static constexpr DWORD kKillTimeoutMs = 10000;

  CThread() = default;
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();

  // Stops an existing thread, makes a new (not signalled, manual-reset) cancel event and starts
  // the thread; with suspended the body waits for Resume. 1 on success.
  int Create(int suspended);
  // Signals the cancel event; with ms not 0 then waits for the end (WaitFinished). 1 with ms 0.
  int Cancel(DWORD ms);
  // True once Cancel was called; the body polls it.
  int WasCanceled() { return m_cancel.Test(); }
  // Waits up to ms for the body to end; 0 on time-out (the thread stays owned). Once ended:
  // with exitCode, GetExitCode; without, the thread is collected. 1.
  int WaitFinished(DWORD ms, DWORD* exitCode);
  // 0 when there is no thread. For an ended thread: the body's result, and the thread is
  // collected. For a running thread: STILL_ACTIVE (259), and the thread stays owned.
  int GetExitCode(DWORD& code);
  // 1 when there is no thread. Otherwise cancels it and waits up to kKillTimeoutMs for the
  // body to end, then collects it: 1. A body that does not end in time stays owned: 0.
  int Kill();
  // A thread cannot be suspended while it runs here: Suspend works only on a thread created
  // suspended that has not been resumed yet (it adds to the suspend count). Resume lowers the
  // count and lets the body start at 0.
  int Suspend();
  int Resume();
  // Sets the thread's scheduling niceness from a priority (-15 idle .. 15 time critical); raising
  // it needs the privilege to do so.
  int SetPriority(int priority);

  int IsStarted() const { return m_thread != nullptr; }
  void* GetHandle() const { return m_thread.get(); }
  // The system's identifier of the thread; 0 when there is none.
  DWORD GetID() const { return m_id; }
  DWORD GetLastError() const { return m_lastError; }

 protected:
  // The body; its result becomes the thread's exit code.
  virtual DWORD ThreadMain() = 0;

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    int suspendCount = 0;
    bool ended = false;
    DWORD exitCode = 0;
    DWORD tid = 0;
    bool tidKnown = false;
  };
  static void _ThreadFunction(CThread* self, std::shared_ptr<Shared> shared);
  void Collect();

  std::unique_ptr<std::thread> m_thread;
  std::shared_ptr<Shared> m_shared;
  CEvent m_cancel;
  DWORD m_id = 0;
  DWORD m_lastError = 0;
};

}  // namespace Win32Ext
