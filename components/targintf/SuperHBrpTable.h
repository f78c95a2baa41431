// The SuperH members of the breakpoint family: the context, and the table and breakpoint object
// built as the Cortex members (CortexBrpTable.h): shared software breakpoints with the hardware
// fallback, hardware and data settings by the family's handles, settings logged from level 50.
#pragma once

#include <vector>

#include "components/targintf/SharedSwBrpTable.h"
#include "components/targintf/ZEBContext.h"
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

class CoSuperHBrpObject : public ZEBFamilyBrpObjectImpl<CoSuperHBrpObject, CSuperHBrpTable, CoSuperHCtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoSuperHBrpObject)

  // What the family offers for the kind.
  BOOL IsTypeSupported(DWORD type) override;
  // Software: the program counter is one of the addresses. Hardware: the family reports a hit
  // for one of the handles and the program counter is one of the addresses. Data: the family
  // reports a hit for one of the handles.
  BOOL IsHit() override;
  BOOL SetOnTarget() override;
  BOOL RemoveFromTarget() override;

 private:
  // A software setting through the table's map.
  struct SwRecord {
    DWORD address = 0;
    DWORD saved = 0;
    BOOL set = FALSE;
  };
  // A hardware code or data setting by the family's handle.
  struct HandleRecord {
    DWORD handle = 0;
    BOOL set = FALSE;
    BOOL data = FALSE;
  };

  // One hardware code breakpoint into record i; FALSE after taking back and reporting.
  BOOL SetHardware(size_t i, DWORD address, DWORD type);
  // One data breakpoint into record i; FALSE after taking back and reporting.
  BOOL SetData(size_t i, DWORD start, DWORD end, DWORD type);
  BOOL Fail(DWORD address);
  void LogSet(const char* what, DWORD address);
  DWORD HandleOf(size_t i) const;

  std::vector<SwRecord> m_SwRecords;
  std::vector<HandleRecord> m_HandleRecords;
  // The type word the settings were made with; removal hands the family the same.
  DWORD m_dwSetType = 0;
};

class CSuperHBrpTable : public CZEBSharedSwBrpTable<CSuperHBrpTable, CoSuperHBrpObject, CoSuperHCtxObject> {
 public:
  CSuperHBrpTable(CZEBDiagHelper* diag, CoSuperHCtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
