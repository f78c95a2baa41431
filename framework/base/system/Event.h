// An owned, unnamed event: manual- or auto-reset, set, reset, tested and waited for.
#pragma once

#include <memory>

#include "platform/core/Types.h"

namespace Win32Ext {

namespace detail {
struct EventState;
}

class CEvent {
 public:
  CEvent() = default;
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;
  virtual ~CEvent() { Kill(); }

  // Replaces any existing event by a new one; 1 on success.
  int Create(int initialState, int manualReset);
  int Set();
  int Reset();
  // 1 when the event is signalled now (an auto-reset event is taken by the test, as by a wait).
  int Test();
  // 1 when the event becomes signalled within ms (INFINITE waits for ever); 0 on time-out.
  int Wait(DWORD ms);
  void Kill();

  int IsValid() const { return m_state != nullptr; }
  void* GetHandle() const { return m_state.get(); }
  operator void*() const { return GetHandle(); }
  DWORD GetLastError() const { return m_lastError; }

 private:
  std::shared_ptr<detail::EventState> m_state;
  DWORD m_lastError = 0;
};

}  // namespace Win32Ext
