// An owned mutex, unnamed or named. Objects of one name share one mutex in the process, and a
// named mutex is also held against other processes (a lock file in the runtime folder).
// The mutex is recursive for its owning thread. When a thread ends while it owns the mutex, the
// mutex is abandoned: the next Acquire takes it over, reports success, and WasAbandoned() tells
// the new owner that the data it guards may be inconsistent.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Types.h"

namespace Win32Ext {

namespace detail {
struct MutexState;
}

class CMutex {
 public:
  CMutex() = default;
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;
  virtual ~CMutex() { Close(); }

  // Closes an open mutex, then creates (or, for an existing name, joins) the mutex; with
  // initialOwner the calling thread acquires it. 1 on success.
  int Create(const char* name, int initialOwner);
  // Closes an open mutex, then joins the existing mutex of that name in this process; 0 when
  // there is none.
  int Open(const char* name);
  // 0 when there is no mutex or the wait times out (INFINITE waits for ever); 1 when the calling
  // thread owns the mutex, also when it took over an abandoned one (see WasAbandoned).
  int Acquire(DWORD ms);
  // True when the last successful Acquire took over an abandoned mutex.
  bool WasAbandoned() const { return m_abandoned; }
  // Releases one level of ownership held by the calling thread.
  void Release();
  // Releases (when owned), then forgets the mutex.
  void Close();
  int IsValid() const { return m_state != nullptr; }

 private:
  std::shared_ptr<detail::MutexState> m_state;
  bool m_abandoned = false;
};

}  // namespace Win32Ext
