// The Arm7 members of the breakpoint family: software breakpoints fall back to hardware ones
// address by address, and every setting is recorded with its kind and address.
#pragma once

#include <vector>

#include "components/targintf/brp/Arm7CtxObject.h"
#include "components/targintf/brp/ZEBBrpTable.h"

class CArm7BrpTable;

class CoArm7BrpObject : public ZEBFamilyBrpObjectImpl<CoArm7BrpObject, CArm7BrpTable, CoArm7CtxObject> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoArm7BrpObject)

  // Every kind but 0.
  BOOL IsTypeSupported(DWORD type) override;
  // A code breakpoint at the context's program counter.
  BOOL IsHit() override;
  BOOL SetOnTarget() override;
  BOOL RemoveFromTarget() override;

  // What SetOnTarget set: 1 software, 2 hardware code, 3 data.
  enum : BYTE { kSoftware = 1, kHardware = 2, kData = 3 };
  size_t GetSettingCount() const { return m_SettingKinds.size(); }
  BYTE GetSettingKind(size_t i) const { return m_SettingKinds[i]; }
  DWORD GetSettingValue(size_t i) const { return m_SettingValues[i]; }

 private:
  void Record(BYTE kind, DWORD address, DWORD saved);

  // Parallel: the kind and the address of each setting, and for a software setting the
  // instruction it replaced.
  std::vector<BYTE> m_SettingKinds;
  std::vector<DWORD> m_SettingValues;
  std::vector<DWORD> m_SavedInstructions;
  // The type word the settings were made with; removal hands the family the same.
  DWORD m_dwSetType = 0;
};

class CArm7BrpTable : public CZEBFamilyBrpTable<CArm7BrpTable, CoArm7BrpObject, CoArm7CtxObject> {
 public:
  CArm7BrpTable(CZEBDiagHelper* diag, CoArm7CtxObject* context) : CZEBFamilyBrpTable(diag, context, 2) {}

  // E_FAIL unless a software breakpoint may be set at the address.
  HRESULT SetSwBreakpoint(DWORD address, DWORD type, ULONG* saved);
  HRESULT RemoveSwBreakpoint(DWORD address, DWORD type, DWORD saved);

  // FALSE when a breakpoint's removal failed, else whether the family's commit succeeded.
  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
};
