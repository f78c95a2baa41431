// The PVX co-processor members of the breakpoint family: the context with its window and
// control registers and a program counter in 2-byte units, the breakpoint object and the table.
//
// PVX breakpoints are software code breakpoints only, set by the family one address at a time:
// the family answers each set with a code, and an address answered with 0xFC01 counts as
// refreshed (it held a breakpoint already) and is never taken back by this breakpoint. There is
// no hardware fallback and no commit. Settings are logged from log level 50.
#pragma once

#include <vector>

#include "components/targintf/brp/ZEBBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

class CoZrPVXContext : public ZEBAddressContextImpl<IZEBZrPVXContext, kZrPVXContextWords> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrPVXContext)

  // ---- IZEBZrPVXContext ----
  HRESULT GetPC(ULONG* address) override;
  HRESULT GetRegister(ULONG index, ULONG* value) override;
  HRESULT GetRegisters(ULONG* registers) override;
  virtual HRESULT SetRegisters(const ULONG* registers);

  // The code address of the program counter, and writing one: (address - code base) / 2 into
  // bits 16-31 of word 0, bits 0-15 kept.
  ULONG GetCodeAddress() const { return m_dwCodeBase + 2 * (m_Registers[0] >> 16); }
  void SetCodeAddress(ULONG address) {
    m_Registers[0] = (((address - m_dwCodeBase) >> 1) << 16) | (m_Registers[0] & 0xFFFF);
  }

  // The address of the register in word 0 and whether the family found the window.
  ULONG GetWindowBase() const { return m_dwWindowBase; }
  void SetWindowBase(ULONG base) { m_dwWindowBase = base; }
  ULONG GetWindowValid() const { return m_dwWindowValid; }
  void SetWindowValid(ULONG valid) { m_dwWindowValid = valid; }
  // The address of program counter value 0.
  ULONG GetCodeBase() const { return m_dwCodeBase; }
  void SetCodeBase(ULONG base) { m_dwCodeBase = base; }
  // The family's own value, not interpreted here.
  ULONG GetFamilyValue() const { return m_dwFamilyValue; }
  void SetFamilyValue(ULONG value) { m_dwFamilyValue = value; }
  ULONG GetControlBase() const { return m_dwControlBase; }
  void SetControlBase(ULONG base) { m_dwControlBase = base; }

 protected:
  ULONG* WordAt(ULONG address) override;

 private:
  ULONG m_dwWindowBase = 0;
  ULONG m_dwWindowValid = 0;
  ULONG m_dwCodeBase = 0;
  ULONG m_dwFamilyValue = 0;
  ULONG m_dwControlBase = 0;
};

// The generic target interface's creator: a new context (everything 0) with one reference for
// the caller.
HRESULT CreateZrPVXContext(CoZrPVXContext** context);

class CZrPVXBrpTable;

class CoZrPVXBrpObject : public ZEBFamilyBrpObjectImpl<CoZrPVXBrpObject, CZrPVXBrpTable, CoZrPVXContext> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrPVXBrpObject)

  // Software code breakpoints only.
  BOOL IsTypeSupported(DWORD type) override { return BrpKindOf(type) == BRP_KIND_SWCODE; }
  // The code address of the program counter is one of the addresses.
  BOOL IsHit() override;
  BOOL SetOnTarget() override;
  BOOL RemoveFromTarget() override;

 private:
  // One per address in address order: the code the family answered and whether it was set.
  struct Record {
    DWORD address = 0;
    DWORD code = 0;
    BOOL set = FALSE;
  };

  std::vector<Record> m_Records;
  DWORD m_dwSetType = 0;
};

class CZrPVXBrpTable : public CZEBFamilyBrpTable<CZrPVXBrpTable, CoZrPVXBrpObject, CoZrPVXContext> {
 public:
  CZrPVXBrpTable(CZEBDiagHelper* diag, CoZrPVXContext* context) : CZEBFamilyBrpTable(diag, context, 16) {}

  // Keeps the software breakpoint interface only.
  BOOL AttachTargIntf(ITargIntfBreakpoints* breakpoints) {
    m_pSwBrp = breakpoints;
    return TRUE;
  }

  // The family's software set: 0 set (code handed out), 1 or 2 as the family answered, -1 for
  // any other answer. No check before it.
  int SetSwBreakpoint(DWORD address, DWORD type, ULONG* code);
  // TRUE when the family's removal answered S_OK.
  BOOL RemoveSwBreakpoint(DWORD address, DWORD type, DWORD code);
};
