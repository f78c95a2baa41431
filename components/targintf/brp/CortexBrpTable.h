// The Cortex members of the breakpoint family (Cortex cores use the Arm7 context). Software
// breakpoints at one address are shared between breakpoints through the table's use-counted map
// (SharedSwBrpTable.h), so the family sets and removes each address once; the family's answer
// to a software set decides between set, hardware fallback, skip and failure; hardware and data
// settings are kept by the handles the family hands out. Settings are logged from log level 50.
#pragma once

#include "components/targintf/brp/Arm7CtxObject.h"
#include "components/targintf/brp/SharedSwBrpObject.h"
#include "components/targintf/brp/SharedSwBrpTable.h"

class CCortexBrpTable;

class CoCortexBrpObject : public CSharedSwBrpObject<CoCortexBrpObject, CCortexBrpTable, CoArm7CtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoCortexBrpObject)
};

class CCortexBrpTable : public CZEBSharedSwBrpTable<CCortexBrpTable, CoCortexBrpObject, CoArm7CtxObject> {
 public:
  CCortexBrpTable(CZEBDiagHelper* diag, CoArm7CtxObject* context) : CZEBSharedSwBrpTable(diag, context, 2) {}

  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
