/*
 * Runs ThreadMain on a std::thread and tracks its start, suspension and end in a Shared block
 * guarded by one mutex and condition variable. Create waits until the new thread has published its
 * identifier. The thread then waits for a suspend count of 0, runs the body and records the
 * result. WaitFinished, GetExitCode and Kill read that state, and once the body has ended they
 * join the thread through Collect.
 */
#include "framework/base/system/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/core/HResult.h"

namespace Win32Ext {

CThread::~CThread() {
  if (m_thread && m_thread->get_id() == std::this_thread::get_id()) {
    // Destroyed by its own body's last act (it dropped the last reference to its owner): the
    // thread cannot join itself and ends on its own, touching only the shared state.
    m_thread->detach();
    // Resetting a std::thread that is still joinable would terminate the process, so the detach
    // has to come first.
    m_thread.reset();
  }
  if (m_thread) {
    m_cancel.Set();
    {
      std::lock_guard<std::mutex> lock(m_shared->mutex);
      m_shared->suspendCount = 0;
    }
    m_shared->cv.notify_all();
    m_thread->join();
    m_thread.reset();
  }
  m_cancel.Kill();
}

// shared is held by value because the body may destroy self; after ThreadMain returns, only shared
// is touched.
void CThread::_ThreadFunction(CThread* self, std::shared_ptr<Shared> shared) {
  {
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->tid = static_cast<DWORD>(gettid());
    shared->tidKnown = true;
    shared->cv.notify_all();
    shared->cv.wait(lock, [&] { return shared->suspendCount <= 0; });
  }
  const DWORD code = self->ThreadMain();
  {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->exitCode = code;
    shared->ended = true;
  }
  shared->cv.notify_all();
}

int CThread::Create(int suspended) {
  if (m_thread && !Kill()) return 0;
  m_cancel.Create(0, 1);
  auto shared = std::make_shared<Shared>();
  shared->suspendCount = suspended ? 1 : 0;
  try {
    m_thread = std::make_unique<std::thread>(&CThread::_ThreadFunction, this, shared);
  } catch (const std::system_error& e) {
    m_lastError = Win32ErrorFromErrno(e.code().value());
    return 0;
  }
  m_shared = shared;
  std::unique_lock<std::mutex> lock(shared->mutex);
  // The identifier is published before the suspend wait, so this returns for a thread created
  // suspended too.
  shared->cv.wait(lock, [&] { return shared->tidKnown; });
  m_id = shared->tid;
  return 1;
}

int CThread::Cancel(DWORD ms) {
  // The suspend count is left alone, so a body not yet resumed sees the event only after Resume.
  m_cancel.Set();
  return ms ? WaitFinished(ms, nullptr) : 1;
}

// Callers release the Shared mutex first, since dropping m_shared can destroy it. They come here
// only after the body has ended, so the join is short.
void CThread::Collect() {
  if (m_thread) {
    m_thread->join();
    m_thread.reset();
  }
  m_shared.reset();
  m_id = 0;
}

int CThread::WaitFinished(DWORD ms, DWORD* exitCode) {
  if (!m_thread) {
    m_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    auto ended = [&] { return m_shared->ended; };
    bool ok = true;
    if (ms == INFINITE) m_shared->cv.wait(lock, ended);
    else ok = m_shared->cv.wait_for(lock, std::chrono::milliseconds(ms), ended);
    if (!ok) {
      m_lastError = ERROR_TIMEOUT;
      return 0;
    }
  }
  if (exitCode) return GetExitCode(*exitCode);
  Collect();
  return 1;
}

int CThread::GetExitCode(DWORD& code) {
  if (!m_thread) return 0;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (!m_shared->ended) {
      code = STILL_ACTIVE;
      return 1;
    }
    code = m_shared->exitCode;
  }
  Collect();
  return 1;
}

int CThread::Kill() {
  if (!m_thread) return 1;
  m_cancel.Set();
  {
    // A thread still waiting to be resumed is let go so that it can see the cancel event.
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->suspendCount = 0;
  }
  m_shared->cv.notify_all();
  if (!WaitFinished(kKillTimeoutMs, nullptr)) return 0;
  return 1;
}

int CThread::Suspend() {
  if (!m_thread) return 0;
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  // A count above 0 means the body has not started. Once at 0 the count never rises again, so a
  // body let go cannot be held back. Created suspended and then suspended once more, the count is
  // 2 and needs two Resume calls.
  if (m_shared->suspendCount <= 0) {
    m_lastError = ERROR_NOT_SUPPORTED;
    return 0;
  }
  ++m_shared->suspendCount;
  return 1;
}

int CThread::Resume() {
  if (!m_thread) return 0;
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->suspendCount > 0) --m_shared->suspendCount;
  }
  m_shared->cv.notify_all();
  return 1;
}

int CThread::SetPriority(int priority) {
  if (!m_thread) return 0;
  // Niceness runs opposite to priority: 2 becomes -2. The two ends map to the full range, 15 to
  // -20 and -15 to 19. Linux applies the value to the single thread named by m_id.
  int nice = -priority;
  if (priority >= 15) nice = -20;
  if (priority <= -15) nice = 19;
  if (nice < -20) nice = -20;
  if (nice > 19) nice = 19;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(m_id), nice) != 0) {
    m_lastError = Win32ErrorFromErrno(errno);
    return 0;
  }
  return 1;
}

}  // namespace Win32Ext
