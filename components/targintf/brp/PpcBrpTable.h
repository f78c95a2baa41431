// The PowerPC members of the breakpoint family: the context, and the table and breakpoint object
// built as the Cortex members (CortexBrpTable.h): shared software breakpoints with the hardware
// fallback, hardware and data settings by the family's handles, settings logged from level 50.
#pragma once

#include "components/targintf/brp/SharedSwBrpObject.h"
#include "components/targintf/brp/SharedSwBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

// The execution context of PowerPC cores: 139 register words, word 128 the program counter
// (which the generic target interface reads and writes and the breakpoints compare with).
template <class T>
using ZEBPpcContextImpl = ZEBContextImpl<T, IZEBPpcContext, kPpcContextWords>;

class CoPpcCtxObject : public ZEBPpcContextImpl<CoPpcCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoPpcCtxObject)

  ULONG GetPC() const { return GetRegister(kPpcContextPC); }
  void SetPC(ULONG pc) { SetRegister(kPpcContextPC, pc); }

  // The clone creator: a new context asked for its interface, with a fresh time stamp.
  static HRESULT CreateClone(IZEBPpcContext** clone);
};

// The generic target interface's creator: a new context (registers and stamp zero) with one
// reference for the caller.
HRESULT CreatePpcContext(CoPpcCtxObject** context);

class CPpcBrpTable;

class CoPpcBrpObject : public CSharedSwBrpObject<CoPpcBrpObject, CPpcBrpTable, CoPpcCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoPpcBrpObject)

 protected:
  // A setting whose type has bit 23 compares a data value, which the log line names.
  void LogDataSet(DWORD start, DWORD type) override;
};

class CPpcBrpTable : public CZEBSharedSwBrpTable<CPpcBrpTable, CoPpcBrpObject, CoPpcCtxObject> {
 public:
  CPpcBrpTable(CZEBDiagHelper* diag, CoPpcCtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
