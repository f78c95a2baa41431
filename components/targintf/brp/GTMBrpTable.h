// The GTM members of the breakpoint family: the context with the registers of one channel and
// the channel block that places them, the breakpoint object and the table.
//
// GTM breakpoints are software code breakpoints kept in the table like every other breakpoint,
// but they pass through their states without a family call and never report a hit: the family
// reaches the GTM's own debug support on its own. The family offers this table only
// ITargIntfBreakpoints.
#pragma once

#include "components/targintf/brp/ZEBBrpTable.h"
#include "components/targintf/brp/ZEBContext.h"
#include "interfaces/ZEBTargIntfBrp.h"

// The channel block's words this context reads.
inline constexpr ULONG kGTMChannelLayout = 0;
inline constexpr ULONG kGTMChannelNumber = 3;
inline constexpr ULONG kGTMChannelModuleBase = 6;
// The register word holding the channel stride.
inline constexpr ULONG kGTMContextStride = 21;

class CoGTMContext : public ZEBAddressContextImpl<IZEBGTMContext, kGTMContextWords> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoGTMContext)

  CoGTMContext();

  // ---- IZEBGTMContext ----
  HRESULT GetRegisters(ULONG* registers) override;
  HRESULT GetChannelInfo(ULONG* channel) override;

  // The channel block the family writes in place.
  ULONG* GetChannelBlock() { return m_Channel; }

 protected:
  // Layout A (1, 2, 4) or B (3) from the channel block; other layouts map only the window.
  ULONG* WordAt(ULONG address) override;

 private:
  ULONG m_Channel[kGTMChannelWords] = {};
};

// The generic target interface's creator: a new context (words 20 and 21 all ones, everything
// else 0) with one reference for the caller.
HRESULT CreateGTMContext(CoGTMContext** context);

class CGTMBrpTable;

class CoGTMBrpObject : public ZEBFamilyBrpObjectImpl<CoGTMBrpObject, CGTMBrpTable, CoGTMContext> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoGTMBrpObject)

  BOOL IsTypeSupported(DWORD type) override { return BrpKindOf(type) == BRP_KIND_SWCODE; }
  BOOL IsHit() override { return FALSE; }
  BOOL SetOnTarget() override { return TRUE; }
  BOOL RemoveFromTarget() override { return TRUE; }
};

class CGTMBrpTable : public CZEBFamilyBrpTable<CGTMBrpTable, CoGTMBrpObject, CoGTMContext> {
 public:
  CGTMBrpTable(CZEBDiagHelper* diag, CoGTMContext* context) : CZEBFamilyBrpTable(diag, context, 16) {}

  // Keeps the software breakpoint interface only.
  BOOL AttachTargIntf(ITargIntfBreakpoints* breakpoints) {
    m_pSwBrp = breakpoints;
    return TRUE;
  }
};
