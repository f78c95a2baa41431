// A critical section object: a recursive lock of one process.
#pragma once

#include <mutex>

class CCriticalSyncObj {
 public:
  CCriticalSyncObj() = default;
  // A lock cannot be copied.
  CCriticalSyncObj(const CCriticalSyncObj&) = delete;
  CCriticalSyncObj& operator=(const CCriticalSyncObj&) = delete;

  void CSLock() { m_mutex.lock(); }
  // Tries to enter and, when that fails, waits: it always returns owning the lock.
  void CSTryLock() {
    if (!m_mutex.try_lock()) m_mutex.lock();
  }
  void CSUnlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};
