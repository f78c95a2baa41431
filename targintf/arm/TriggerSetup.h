// Trigger setups: the user's own configuration of the core's breakpoint and watchpoint units,
// which comparators or register pairs are enabled with which addresses and control fields. A
// setup is a collection of setup items (loaded from and stored into a storage node directly, it
// has no key of its own) and a resource user: the hardware debug configuration allocates in the
// setup's name what its enabled entries need.
//
//   CCortexM3TriggerSetup setup;
//   setup.Load(node, &diag);
//   if (!setup.ResolveSymbols(host)) ...   // host: the debug server with its expression evaluator
//   config.ApplyTriggerSetup(setup);
//
// Address fields are texts, a number or a symbol name; ResolveSymbols turns each into a number
// held beside its item (neither stored, listed nor copied). An empty text has nothing to resolve
// and leaves its entry unresolved; an entry whose address is unresolved is never armed.
#pragma once

#include <string>

#include "framework/header/SetupItem.h"
#include "platform/com/Com.h"
#include "targintf/arm/Resource.h"
#include "targintf/arm/TriggerEnums.h"

class CTriggerSetup : public CResourceUser, public CSetupItemCollection {
 public:
  CTriggerSetup() : CSetupItemCollection(FALSE) {}
  ~CTriggerSetup() override = default;

  using CResourceUser::GetName;
  using CResourceUser::IsOwned;
  using CResourceUser::SetName;
  using CSetupItemCollection::CopyFrom;

  // Copies every item value from the namesake item of the other setup; non-zero on success.
  virtual BOOL CopyFrom(const CTriggerSetup& other) { return CSetupItemCollection::CopyFrom(other); }
  // Resolves every address text: a number as it stands, a symbol through the host's expression
  // evaluator. A text that resolves to nothing sets its number to 0, leaves its entry unresolved
  // and fails the result; the other texts are still resolved. Without a host only numbers
  // resolve and the result is 0.
  virtual BOOL ResolveSymbols(IUnknown* host) = 0;

 protected:
  // One address text and the number it resolved to.
  static BOOL ResolveAddress(const CSetupItem_CString& text, CSetupItemNumber& number, BOOL& resolved,
                             IUnknown* host);
};

// The resolved FP_REMAP number: keeps only bits 28:5.
class CSetupItemCortexM3_FPBRemap : public CSetupItem_DWORD {
 public:
  void SetVariable(const DWORD& v) override { CSetupItem_DWORD::SetVariable(v & 0x1FFFFFE0); }
  void SetItemValue(const DWORD& v) override { CSetupItem_DWORD::SetItemValue(v & 0x1FFFFFE0); }
};
using CSetupItemCortexM3_FPBComp = CSetupItem_DWORD;

// The FPB (8 comparators and the remap address) and DWT (4 comparators) setup of a Cortex-M core.
class CCortexM3TriggerSetup : public CTriggerSetup {
 public:
  static constexpr int kFpbCount = 8;
  static constexpr int kDwtCount = 4;

  CCortexM3TriggerSetup();
  ~CCortexM3TriggerSetup() override;

  BOOL ResolveSymbols(IUnknown* host) override;

  void ListFPBReplaceModes(CCortexM3FPBReplaceModeLister& lister) const;
  void ListDWTFunctions(CCortexM3DWTFunctionLister& lister) const;

  struct CFpbComparator {
    CSetupItem_CString comp;  // "FP_COMPn.COMP"
    CSetupItem_BOOL enable;   // "FP_COMPn.ENABLE"
    CSetupItemCortexM3_FPBReplaceMode replace;  // "FP_COMPn.REPLACE"
    CSetupItemCortexM3_FPBComp address;         // resolved from comp
    BOOL resolved = FALSE;
  };
  struct CDwtComparator {
    CSetupItem_CString comp;  // "DWT_COMPn"
    CSetupItem_ULONG mask;    // "DWT_MASKn"
    CSetupItem_DWORD4 datavAddr0;
    CSetupItem_DWORD4 datavAddr1;
    CSetupItem_DWORD2 datavSize;
    CSetupItem_BOOL cycMatch;
    CSetupItem_BOOL emitRange;
    CSetupItem_BOOL lnk1Ena;
    CSetupItem_BOOL datavMatch;
    CSetupItemCortexM3_DWTFunction function;
    CSetupItem_DWORD address;  // resolved from comp
    BOOL resolved = FALSE;
  };

  CSetupItem_CString m_fpRemap;  // "FP_REMAP"
  CSetupItemCortexM3_FPBRemap m_fpRemapValue;
  BOOL m_bFpRemapResolved = FALSE;
  CFpbComparator m_fpb[kFpbCount];
  CDwtComparator m_dwt[kDwtCount];
};

// The breakpoint and watchpoint register pairs of a Cortex-A/R core; only the pairs below the
// counts are declared.
class CCortexA8TriggerSetup : public CTriggerSetup {
 public:
  static constexpr DWORD kMaxPairs = 16;

  // The counts are limited to 16 pairs each.
  CCortexA8TriggerSetup(DWORD breakpointPairs, DWORD contextMask, DWORD watchpointPairs);
  ~CCortexA8TriggerSetup() override;

  BOOL ResolveSymbols(IUnknown* host) override;

  DWORD GetBreakpointPairCount() const { return m_dwBreakpointPairs; }
  DWORD GetWatchpointPairCount() const { return m_dwWatchpointPairs; }
  DWORD GetContextMask() const { return m_dwContextMask; }

  void ListDomains(CCortexA8DomainLister& lister) const;
  void ListAccesses(CCortexA8AccessLister& lister) const;
  void ListMasks(CCortexA8MaskLister& lister) const;
  void ListWatchMasks(CCortexA8WatchMaskLister& lister) const;
  void ListByteSels(CCortexA8ByteSelLister& lister) const;
  // "None" and the breakpoint pairs that can match a context ID, in table order.
  void ListLinkTos(CCortexA8LinkToLister& lister) const;
  void ListAccessModes(CCortexA8AccessModeLister& lister) const;

  struct CBreakpointPair {
    CSetupItem_BOOL b;    // "BCRn.B"
    CSetupItem_BOOL m1;   // "BCRn.M1": context ID match
    CSetupItem_CString bvr;  // "BVRn"
    CSetupItemCortexA8_Mask bam;
    CSetupItem_BOOL m2;   // address mismatch
    CSetupItemCortexA8_ByteSel bas;
    CSetupItem_ULONG asid;
    CSetupItem_ULONG procid;
    CSetupItemCortexA8_Access s;
    CSetupItemCortexA8_Domain domain;
    CSetupItemCortexA8_LinkTo linked;
    CSetupItem_DWORD address;  // resolved from bvr
    BOOL resolved = FALSE;
  };
  struct CWatchpointPair {
    CSetupItem_BOOL b;    // "WCRn.B"
    CSetupItem_CString wvr;  // "WVRn"
    CSetupItemCortexA8_WatchMask bam;
    CSetupItemCortexA8_AccessMode ls;
    CSetupItem_ULONG bas;
    CSetupItemCortexA8_Access s;
    CSetupItemCortexA8_Domain domain;
    CSetupItemCortexA8_LinkTo linked;
    CSetupItem_DWORD address;  // resolved from wvr
    BOOL resolved = FALSE;
  };

  CBreakpointPair m_bp[kMaxPairs];
  CWatchpointPair m_wp[kMaxPairs];

 private:
  DWORD m_dwBreakpointPairs;
  DWORD m_dwContextMask;
  DWORD m_dwWatchpointPairs;
};
