// The Zircel core members of the breakpoint family: the context with its 39 register words at
// their addresses above the core-register base, the breakpoint object and the table.
//
// Software breakpoints are shared per address through the table's map (SharedSwBrpTable.h); a
// software breakpoint the family refuses becomes a hardware code breakpoint. Hardware code
// breakpoints are not taken off one by one: the family's commit after RemoveAll and Update
// clears them. One breakpoint, the target interface's exception breakpoint, never reports a hit,
// leaves out an address at the program counter and never falls back to hardware. Settings are
// logged from log level 50.
#pragma once

#include <vector>

#include "components/targintf/brp/SharedSwBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

class CoZrCoreContext : public ZEBAddressContextImpl<IZEBZrCoreContext, kZrCoreContextWords> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrCoreContext)

  // ---- IZEBZrCoreContext ----
  HRESULT GetRegisterFE00(ULONG* value) override { return Word(32, value); }
  HRESULT GetRegisterFE04(ULONG* value) override { return Word(33, value); }
  HRESULT GetPC(ULONG* value) override { return Word(kZrCoreContextPC, value); }
  HRESULT GetRegisterFF80(ULONG index, ULONG* value) override;
  HRESULT GetRegisterFF00(ULONG index, ULONG* value) override;
  HRESULT GetRegisters(ULONG* registers) override;
  HRESULT SetRegisters(const ULONG* registers) override;

  ULONG GetPCValue() const { return GetRegister(kZrCoreContextPC); }
  void SetPCValue(ULONG pc) { SetRegister(kZrCoreContextPC, pc); }
  // Every word 0, the program counter all ones.
  void ClearRegisters();
  // The address at which the core's registers appear in the target's address space.
  ULONG GetCoreRegisterBase() const { return m_dwCoreRegisterBase; }
  void SetCoreRegisterBase(ULONG base) { m_dwCoreRegisterBase = base; }

 protected:
  ULONG* WordAt(ULONG address) override;

 private:
  HRESULT Word(ULONG index, ULONG* value) const;

  ULONG m_dwCoreRegisterBase = 0;
};

// The generic target interface's creator: a new context (every word 0, base 0) with one
// reference for the caller.
HRESULT CreateZrCoreContext(CoZrCoreContext** context);

class CZrCoreBrpTable;

class CoZrCoreBrpObject : public ZEBFamilyBrpObjectImpl<CoZrCoreBrpObject, CZrCoreBrpTable, CoZrCoreContext> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrCoreBrpObject)

  // What the family offers for the kind.
  BOOL IsTypeSupported(DWORD type) override;
  // Software: the program counter is one of the addresses (never for the exception breakpoint).
  // Hardware: the family reports its hardware hit and the program counter is one of the
  // addresses. Data: the family reports a hit for one of the handles.
  BOOL IsHit() override;
  BOOL SetOnTarget() override;
  BOOL RemoveFromTarget() override;

  // The target interface's exception breakpoint.
  void SetExceptionBreakpoint(BOOL exception) { m_bException = exception; }
  BOOL IsExceptionBreakpoint() const { return m_bException; }

 private:
  // A software setting through the table's map, one per address in address order.
  struct SwRecord {
    DWORD address = 0;
    DWORD saved = 0;
    BOOL set = FALSE;
  };

  BOOL SetHardware(DWORD address, DWORD type);
  BOOL SetData(DWORD start, DWORD end, DWORD type);
  // Takes back what was set so far, reports the error for the address and answers FALSE.
  BOOL Fail(DWORD address);
  void LogSet(const char* what, DWORD address);
  void LogExceptionSkipped(DWORD address);

  BOOL m_bException = FALSE;
  std::vector<SwRecord> m_SwRecords;
  // The handles of the data breakpoints set, every one of them.
  std::vector<ULONG> m_DataHandles;
  // The type word the settings were made with; removal hands the family the same.
  DWORD m_dwSetType = 0;
};

class CZrCoreBrpTable : public CZEBSharedSwBrpTable<CZrCoreBrpTable, CoZrCoreBrpObject, CoZrCoreContext> {
 public:
  CZrCoreBrpTable(CZEBDiagHelper* diag, CoZrCoreContext* context) : CZEBSharedSwBrpTable(diag, context, 64) {}

  // Both followed by the family's commit: FALSE when the table's run failed, else whether the
  // commit answered S_OK.
  BOOL RemoveAll() override { return RemoveAllAndCommit(); }
  BOOL Update(DWORD userBreakpoints) override;
};
