/*
 * Builds an event from a flag, a mutex and a condition variable in one shared state. Set raises
 * the flag and wakes the waiters; each rechecks it under the mutex, and with auto-reset the first
 * to pass lowers it again, so the others go on waiting.
 */
#include "framework/base/system/Event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/core/HResult.h"

namespace Win32Ext {

namespace detail {
struct EventState {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  bool manualReset = true;
};
}  // namespace detail

int CEvent::Create(int initialState, int manualReset) {
  Kill();
  // Threads still waiting on the previous event keep its old state and do not notice a Set on this
  // one.
  m_state = std::make_shared<detail::EventState>();
  m_state->signalled = initialState != 0;
  m_state->manualReset = manualReset != 0;
  return 1;
}

int CEvent::Set() {
  if (!m_state) {
    m_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->signalled = true;
  }
  m_state->cv.notify_all();
  return 1;
}

int CEvent::Reset() {
  if (!m_state) {
    m_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->signalled = false;
  return 1;
}

int CEvent::Test() { return Wait(0); }

int CEvent::Wait(DWORD ms) {
  const auto state = m_state;  // the event stays alive for the wait even if killed meanwhile
  if (!state) {
    m_lastError = ERROR_INVALID_HANDLE;
    return 0;
  }
  std::unique_lock<std::mutex> lock(state->mutex);
  auto signalled = [&] { return state->signalled; };
  bool ok;
  if (ms == INFINITE) {
    state->cv.wait(lock, signalled);
    ok = true;
  } else {
    // With 0 ms this only looks at the flag, which is how Test works.
    ok = state->cv.wait_for(lock, std::chrono::milliseconds(ms), signalled);
  }
  // The mutex is still held, so no second waiter can take the same signal.
  if (ok && !state->manualReset) state->signalled = false;
  return ok ? 1 : 0;
}

void CEvent::Kill() { m_state.reset(); }

}  // namespace Win32Ext
