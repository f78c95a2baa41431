// The SuperH members of the breakpoint family: the context, and the table and breakpoint object
// built as the Cortex members (CortexBrpTable.h): shared software breakpoints with the hardware
// fallback, hardware and data settings by the family's handles, settings logged from level 50.
#pragma once

#include "components/targintf/brp/SharedSwBrpObject.h"
#include "components/targintf/brp/SharedSwBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

// The execution context of SuperH cores: 42 register words, word 39 the program counter
// (which the generic target interface reads and writes and the breakpoints compare with).
template <class T>
using ZEBSuperHContextImpl = ZEBContextImpl<T, IZEBSuperHContext, kSuperHContextWords>;

class CoSuperHCtxObject : public ZEBSuperHContextImpl<CoSuperHCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoSuperHCtxObject)

  ULONG GetPC() const { return GetRegister(kSuperHContextPC); }
  void SetPC(ULONG pc) { SetRegister(kSuperHContextPC, pc); }

  // The clone creator: a new context asked for its interface, with a fresh time stamp.
  static HRESULT CreateClone(IZEBSuperHContext** clone);
};

// The generic target interface's creator: a new context (registers and stamp zero) with one
// reference for the caller.
HRESULT CreateSuperHContext(CoSuperHCtxObject** context);

class CSuperHBrpTable;

class CoSuperHBrpObject : public CSharedSwBrpObject<CoSuperHBrpObject, CSuperHBrpTable, CoSuperHCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoSuperHBrpObject)
};

class CSuperHBrpTable : public CZEBSharedSwBrpTable<CSuperHBrpTable, CoSuperHBrpObject, CoSuperHCtxObject> {
 public:
  CSuperHBrpTable(CZEBDiagHelper* diag, CoSuperHCtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
