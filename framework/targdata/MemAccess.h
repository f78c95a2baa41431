// Plain byte access to target memory for the framework's memory consumers (memory views,
// register objects, exception helpers of the family target interfaces).
#pragma once

#include "platform/core/Types.h"

// The result of a read: 1 read, 0 the transfer failed, -1 no target (for register reads: any
// failure).
enum tagREADRES : int { READRES_NOTARGET = -1, READRES_FAILED = 0, READRES_READ = 1 };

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
