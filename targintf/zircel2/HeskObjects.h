// The configuration and the status of the trigger switch (HESK block) as item collections, and
// the two automation objects over them that the trigger switch handler creates in process
// (neither is registered):
// - CHeskSetup, 23 int items at -1 ("not configured"): the break inputs TRC0..2.BRKIN, the input
//   and output pin routings TIPR.PIN0..7 and TOPR.PIN0..7, the line counters' TLCC0/1.TGL and
//   TLCC0/1.LE. Any integer is accepted; only 0..7 (0..5 for LE) is programmed.
// - CHeskInfo, 18 items at 0: TLS.TL1..7 (line status), TCTL.TL1..7 (captured flags),
//   TLCV0/1.CV (counter values, bits 0 to 30) and TLCV0/1.SO (bit 31). Line 0 does not exist:
//   element 0 of each line array is neither named nor listed.
#pragma once

#include "framework/header/SetupItem.h"
#include "framework/header/ZEBCompSetupImpl.h"

class CHeskSetup : public CSetupItemCollection {
 public:
  CHeskSetup();
  ~CHeskSetup() override;

  CSetupItem_int m_brkIn[3];    // TRCn.BRKIN
  CSetupItem_int m_tiprPin[8];  // TIPR.PINp
  CSetupItem_int m_toprPin[8];  // TOPR.PINp
  CSetupItem_int m_tlccTgl[2];  // TLCCc.TGL
  CSetupItem_int m_tlccLe[2];   // TLCCc.LE
};

class CHeskInfo : public CSetupItemCollection {
 public:
  CHeskInfo();
  ~CHeskInfo() override;

  CSetupItem_BOOL m_tls[8];   // TLS.TLn, n = 1 to 7
  CSetupItem_BOOL m_tctl[8];  // TCTL.TLn, n = 1 to 7
  CSetupItem_UINT m_cv[2];    // TLCVc.CV
  CSetupItem_BOOL m_so[2];    // TLCVc.SO
};

using CHeskSetupObject = ZEBCompSetupImpl<CHeskSetup>;
using CHeskInfoObject = ZEBCompInfoImpl<CHeskInfo>;
