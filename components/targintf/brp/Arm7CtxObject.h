// The execution context of Arm7 and Cortex cores: 40 register words, word 39 the program
// counter (which the generic target interface reads and writes and the breakpoints compare
// with), word 38 the family's own.
#pragma once

#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

template <class T>
using ZEBArm7ContextImpl = ZEBContextImpl<T, IZEBArm7Context, kArm7ContextWords>;

class CoArm7CtxObject : public ZEBArm7ContextImpl<CoArm7CtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoArm7CtxObject)

  ULONG GetPC() const { return GetRegister(kArm7ContextPC); }
  void SetPC(ULONG pc) { SetRegister(kArm7ContextPC, pc); }

  // The clone creator: a new context asked for its interface, with a fresh time stamp.
  static HRESULT CreateClone(IZEBArm7Context** clone);
};

// The generic target interface's creator: a new context (registers and stamp zero) with one
// reference for the caller.
HRESULT CreateArm7Context(CoArm7CtxObject** context);
