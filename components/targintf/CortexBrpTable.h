// The Cortex members of the breakpoint family (Cortex cores use the Arm7 context). Software
// breakpoints at one address are shared between breakpoints through the table's use-counted map
// (SharedSwBrpTable.h), so the family sets and removes each address once; the family's answer
// to a software set decides between set, hardware fallback, skip and failure; hardware and data
// settings are kept by the handles the family hands out. Settings are logged from log level 50.
#pragma once

#include <vector>

#include "components/targintf/Arm7CtxObject.h"
#include "components/targintf/SharedSwBrpTable.h"

class CCortexBrpTable;

class CoCortexBrpObject : public ZEBFamilyBrpObjectImpl<CoCortexBrpObject, CCortexBrpTable, CoArm7CtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoCortexBrpObject)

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

class CCortexBrpTable : public CZEBSharedSwBrpTable<CCortexBrpTable, CoCortexBrpObject, CoArm7CtxObject> {
 public:
  CCortexBrpTable(CZEBDiagHelper* diag, CoArm7CtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
