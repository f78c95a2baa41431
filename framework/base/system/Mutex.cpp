/*
 * Implements a recursive mutex with timeouts on top of a state record that all objects of one name
 * share. A thread first becomes owner inside the process, through the record's lock and condition
 * variable, and then, for a named mutex, takes the lock that works between processes. A per-thread
 * list of owned mutexes lets the end of a thread free what it still holds and mark it abandoned.
 */
#include "framework/base/system/Mutex.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Time.h"

namespace Win32Ext {

namespace detail {

struct MutexState {
  std::string name;
  std::mutex mutex;
  std::condition_variable cv;
  DWORD owner = 0;  // thread id of the owner, 0 when free
  // Nested acquisitions of the owner; 0 with an owner set means that Acquire still waits for the
  // process lock.
  int depth = 0;
  // Set when the owning thread ends; the next first-level Acquire copies it into its object and
  // clears it.
  bool abandoned = false;
  std::unique_ptr<platform::NamedMutex> processLock;  // held while owned, for named mutexes
};

}  // namespace detail

namespace {

using detail::MutexState;

DWORD CurrentThread() { return static_cast<DWORD>(gettid()); }

// Named mutexes of the process, so that two objects of one name share one mutex.
std::mutex g_namesLock;
std::map<std::string, std::weak_ptr<MutexState>>& Names() {
  // Allocated once and never destroyed, so the map stays usable during static destruction. Its
  // weak pointers do not keep a mutex alive.
  static auto* names = new std::map<std::string, std::weak_ptr<MutexState>>();
  return *names;
}

// Mutexes the calling thread owns; when the thread ends they are abandoned.
struct OwnedMutexes {
  std::vector<std::weak_ptr<MutexState>> held;
  ~OwnedMutexes() {
    for (auto& weak : held) {
      auto state = weak.lock();
      if (!state) continue;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->owner != CurrentThread()) continue;
        state->owner = 0;
        state->depth = 0;
        state->abandoned = true;
        if (state->processLock) state->processLock->Unlock();
      }
      // Notified after the state's lock is dropped, so a woken waiter can take it at once.
      state->cv.notify_all();
    }
  }
};
thread_local OwnedMutexes t_owned;

void Remember(const std::shared_ptr<MutexState>& state) {
  for (auto& w : t_owned.held)
    if (w.lock() == state) return;
  t_owned.held.push_back(state);
}

// Also removes entries whose mutex no longer exists, which keeps the thread's list from growing.
void Forget(const std::shared_ptr<MutexState>& state) {
  auto& held = t_owned.held;
  for (auto it = held.begin(); it != held.end();) {
    auto s = it->lock();
    if (!s || s == state) it = held.erase(it);
    else ++it;
  }
}

}  // namespace

int CMutex::Create(const char* name, int initialOwner) {
  Close();
  std::shared_ptr<MutexState> state;
  if (name && *name) {
    std::lock_guard<std::mutex> lock(g_namesLock);
    auto& slot = Names()[name];
    // A name whose last object is gone yields null here, and its slot is filled again with a fresh
    // state.
    state = slot.lock();
    if (!state) {
      state = std::make_shared<MutexState>();
      state->name = name;
      state->processLock = std::make_unique<platform::NamedMutex>(std::string("mutex.") + name);
      slot = state;
    }
  } else {
    state = std::make_shared<MutexState>();
  }
  m_state = state;
  if (initialOwner) Acquire(INFINITE);
  return 1;
}

int CMutex::Open(const char* name) {
  Close();
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_namesLock);
  auto it = Names().find(name);
  // Only this process's map is searched, and an expired entry counts as not found.
  if (it == Names().end() || !(m_state = it->second.lock())) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return 1;
}

int CMutex::Acquire(DWORD ms) {
  if (!m_state) return 0;
  // The local reference keeps the state alive for the whole call.
  const auto state = m_state;
  const DWORD me = CurrentThread();
  // Both waits share one time budget: if Acquire(500) spends 200 ms waiting inside the process,
  // 300 ms remain for the other processes.
  const ULONGLONG start = GetTickCount64();
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->owner == me) {
    ++state->depth;
    m_abandoned = false;
    return 1;
  }
  auto remaining = [&]() -> DWORD {
    if (ms == INFINITE) return INFINITE;
    const ULONGLONG spent = GetTickCount64() - start;
    return spent >= ms ? 0 : static_cast<DWORD>(ms - spent);
  };
  for (;;) {
    auto free = [&] { return state->owner == 0; };
    if (ms == INFINITE) state->cv.wait(lock, free);
    else if (!state->cv.wait_for(lock, std::chrono::milliseconds(remaining()), free)) return 0;
    // Free in this process; a named mutex must also be free in every other one. Waiting for the
    // other process happens with the mutex marked as ours, so that no thread here slips in.
    state->owner = me;
    if (state->processLock) {
      lock.unlock();
      const DWORD r = state->processLock->Lock(remaining());
      lock.lock();
      if (r != WAIT_OBJECT_0) {
        // Gives the mutex back and wakes the waiters here, which would otherwise sleep on although
        // nobody owns it.
        state->owner = 0;
        state->cv.notify_all();
        return 0;
      }
    }
    state->depth = 1;
    m_abandoned = state->abandoned;
    state->abandoned = false;
    Remember(state);
    return 1;
  }
}

void CMutex::Release() {
  if (!m_state) return;
  const auto state = m_state;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->owner != CurrentThread() || state->depth == 0) return;
    if (--state->depth > 0) return;
    state->owner = 0;
    // Unlocked while the state's lock is held, so the next owner in this process cannot ask for
    // the process lock before it is free.
    if (state->processLock) state->processLock->Unlock();
  }
  Forget(state);
  state->cv.notify_all();
}

void CMutex::Close() {
  if (!m_state) return;
  Release();
  m_state.reset();
}

}  // namespace Win32Ext
