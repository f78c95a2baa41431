// An object kept by address range, with a reference count that starts at 1; the last Release
// deletes it.
#pragma once

#include "platform/core/Types.h"
#include "platform/storage/Archive.h"

class CRangeObj : public CObject {
 public:
  CRangeObj() = default;
  ~CRangeObj() override = default;

  // TRUE unless the count was -1.
  virtual BOOL AddRef() { return m_lRefCount++ != -1; }
  // Decrements a non-zero count; TRUE when that was the last reference and the object is gone.
  virtual BOOL Release() {
    if (m_lRefCount == 0 || --m_lRefCount != 0) return FALSE;
    delete this;
    return TRUE;
  }
  LONG GetRefCount() const { return m_lRefCount; }

 private:
  LONG m_lRefCount = 1;
};
