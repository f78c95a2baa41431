// Plain byte access to target memory for the framework's memory consumers (memory views,
// register objects, exception helpers of the family target interfaces).
#pragma once

#include "platform/core/Types.h"

// The result of a read: 1 read, 0 the transfer failed, -1 no target (for register reads: any
// failure). The memory views add 2 (read, changed since the previous read) and 3 (the span holds
// an edit not written yet).
enum tagREADRES : int {
  READRES_NOTARGET = -1,
  READRES_FAILED = 0,
  READRES_READ = 1,
  READRES_CHANGED = 2,
  READRES_UNWRITTEN = 3,
};

// A block transfer: start address, size in bytes and the caller's data.
struct tagRANGE {
  ULONG start;
  ULONG size;
  BYTE* data;
};

class IMemAccess {
 public:
  virtual tagREADRES Read(ULONG address, ULONG count, BYTE* buffer) = 0;
  // Non-zero on success.
  virtual int Write(ULONG address, ULONG count, const BYTE* buffer) = 0;

 protected:
  ~IMemAccess() = default;
};
