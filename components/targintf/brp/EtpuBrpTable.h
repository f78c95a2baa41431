// The eTPU members of the breakpoint family: the context, and the table and breakpoint object
// built as the Cortex members (CortexBrpTable.h): shared software breakpoints with the hardware
// fallback, hardware and data settings by the family's handles, settings logged from level 50.
// The eTPU program counter holds 14 bits, so a code breakpoint is hit when one of its addresses
// agrees with it in bits 0-13; HasAddress and the table's search still compare whole addresses.
#pragma once

#include "components/targintf/brp/SharedSwBrpObject.h"
#include "components/targintf/brp/SharedSwBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

// The execution context of eTPU cores: 20 register words, word 18 the program counter (which
// the generic target interface reads and writes and the breakpoints compare with).
template <class T>
using ZEBEtpuContextImpl = ZEBContextImpl<T, IZEBEtpuContext, kEtpuContextWords>;

class CoEtpuCtxObject : public ZEBEtpuContextImpl<CoEtpuCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoEtpuCtxObject)

  ULONG GetPC() const { return GetRegister(kEtpuContextPC); }
  void SetPC(ULONG pc) { SetRegister(kEtpuContextPC, pc); }

  // The clone creator: a new context asked for its interface, with a fresh time stamp.
  static HRESULT CreateClone(IZEBEtpuContext** clone);
};

// The generic target interface's creator: a new context (registers and stamp zero) with one
// reference for the caller.
HRESULT CreateEtpuContext(CoEtpuCtxObject** context);

// The bits of an address the eTPU program counter holds.
inline constexpr DWORD kEtpuPCMask = 0x3FFF;

class CEtpuBrpTable;

class CoEtpuBrpObject : public CSharedSwBrpObject<CoEtpuBrpObject, CEtpuBrpTable, CoEtpuCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoEtpuBrpObject)

 protected:
  BOOL IsAtAddress(DWORD pc) const override;
};

class CEtpuBrpTable : public CZEBSharedSwBrpTable<CEtpuBrpTable, CoEtpuBrpObject, CoEtpuCtxObject> {
 public:
  CEtpuBrpTable(CZEBDiagHelper* diag, CoEtpuCtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
