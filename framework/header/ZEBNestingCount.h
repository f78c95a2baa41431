// A nesting count with the state it belongs to: how deep a bracket of calls is, and whether an
// operation that runs in the given state may go on at that depth.
#pragma once

#include "platform/core/Types.h"

class CZEBNestingCount {
 public:
  LONG Increment() { return ++m_nCount; }
  // The new count; never below 0.
  LONG Decrement() {
    if (m_nCount > 0) --m_nCount;
    return m_nCount;
  }
  LONG GetCount() const { return m_nCount; }
  void SetState(DWORD state) { m_dwState = state; }
  DWORD GetState() const { return m_dwState; }
  // TRUE in states 0 and 4; in states 1 to 3 only while the count is above 1.
  BOOL IsStateOk() const {
    if (m_dwState == 0 || m_dwState == 4) return TRUE;
    if (m_dwState >= 1 && m_dwState <= 3) return m_nCount > 1 ? TRUE : FALSE;
    return FALSE;
  }

 private:
  LONG m_nCount = 0;
  DWORD m_dwState = 0;
};
