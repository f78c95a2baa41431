/*
 * Builds the Cortex-M and Cortex-A/R trigger setups and turns their address texts into numbers.
 * The constructors register each stored field with the collection as a named item with a default;
 * the names are the storage keys, so renaming one loses what was stored under the old name. After
 * a load or an edit, ResolveSymbols has to run to bring the number and the resolved mark beside
 * each address text up to date. The list methods do not depend on this: they hand the enumeration
 * tables to a lister.
 */
#include "targintf/arm/TriggerSetup.h"

#include <algorithm>

#include "framework/header/SymbolicValue.h"
#include "platform/core/Text.h"

namespace {

// The collection gets the item's address, so the item has to stay in place as long as it is
// registered; the destructors call RemoveAll for that reason.
template <class T>
void Declare(CSetupItemCollection& owner, CSetupItem<T>& item, const std::string& name, const T& initial) {
  item.Init(&owner, name.c_str(), initial, 0, TRUE, FALSE);
  owner.AddItem(&item);
}

// The default is an entry's value, not its key: 3 for "BCRn.S" selects "Any", and 15 for
// "BCRn.BAS" selects "BothHalf".
void DeclareChoice(CSetupItemCollection& owner, CEnumSetupItemBase& item, const std::string& name, LONG initial) {
  item.CSetupItem<LONG>::Init(&owner, name.c_str(), initial, 0, TRUE, FALSE);
  owner.AddItem(&item);
}

// Hands every entry of a table to a lister operation, in table order.
template <class L, class F>
void List(const tagTriggerEnumEntry* table, L& lister, F operation) {
  // The walk ends at the null key, because 0 is a regular value in several tables. The table
  // itself must not be null.
  for (const tagTriggerEnumEntry* entry = table; entry->name; ++entry) (lister.*operation)(entry->value, entry->text);
}

}  // namespace

// ---------------------------------------------------------------- CTriggerSetup

BOOL CTriggerSetup::ResolveAddress(const CSetupItem_CString& text, CSetupItemNumber& number, BOOL& resolved,
                                   IUnknown* host) {
  // Both results are cleared before anything can fail, so an address from an earlier run never
  // survives a text that is now empty or does not resolve.
  resolved = FALSE;
  number.SetItemValue(0);
  // An empty text names nothing to resolve: the entry stays unresolved without a failure.
  if (text.GetItemValue().empty()) return TRUE;
  CSymbolicValue value(text.GetItemValue().c_str());
  if (!value.Resolve(host)) return FALSE;
  // The setter is virtual and may cut the number: for FP_REMAP, 0x20000123 is kept as 0x00000120,
  // as bits 28:5 are all that remains.
  number.SetItemValue(value.GetValue());
  resolved = TRUE;
  return TRUE;
}

// ---------------------------------------------------------------- CCortexM3TriggerSetup

CCortexM3TriggerSetup::CCortexM3TriggerSetup() {
  Declare(*this, m_fpRemap, "FP_REMAP", std::string());
  for (int n = 0; n < kFpbCount; ++n) {
    CFpbComparator& c = m_fpb[n];
    Declare(*this, c.comp, platform::Format("FP_COMP%d.COMP", n), std::string());
    Declare(*this, c.enable, platform::Format("FP_COMP%d.ENABLE", n), FALSE);
    DeclareChoice(*this, c.replace, platform::Format("FP_COMP%d.REPLACE", n), FPBReplaceAuto);
  }
  for (int n = 0; n < kDwtCount; ++n) {
    CDwtComparator& c = m_dwt[n];
    Declare(*this, c.comp, platform::Format("DWT_COMP%d", n), std::string());
    // The type is spelled out because the literal is an int: deducing T from both the item and the
    // default would give two different types and not compile.
    Declare<DWORD>(*this, c.mask, platform::Format("DWT_MASK%d", n), 0);
    Declare<DWORD>(*this, c.datavAddr0, platform::Format("DWT_FUNC%d.DATAVADDR0", n), 2);
    Declare<DWORD>(*this, c.datavAddr1, platform::Format("DWT_FUNC%d.DATAVADDR1", n), 3);
    Declare<DWORD>(*this, c.datavSize, platform::Format("DWT_FUNC%d.DATAVSIZE", n), 2);
    const std::string prefix = platform::Format("DWT_FUNC%d.", n);
    // Both branches declare the same three items and differ in their order alone: comparator 0 has
    // LNK1ENA last, the others have it first. Merging them would change the order of the items in
    // the collection.
    if (n == 0) {
      Declare(*this, c.cycMatch, prefix + "CYCMATCH", FALSE);
      Declare(*this, c.emitRange, prefix + "EMITRANGE", FALSE);
      Declare(*this, c.lnk1Ena, prefix + "LNK1ENA", FALSE);
    } else {
      Declare(*this, c.lnk1Ena, prefix + "LNK1ENA", FALSE);
      Declare(*this, c.cycMatch, prefix + "CYCMATCH", FALSE);
      Declare(*this, c.emitRange, prefix + "EMITRANGE", FALSE);
    }
    Declare(*this, c.datavMatch, prefix + "DATAVMATCH", FALSE);
    DeclareChoice(*this, c.function, prefix + "FUNCTION", 0);
  }
}

// The items are members and are destroyed before the collection base, so they are taken out while
// they still exist.
CCortexM3TriggerSetup::~CCortexM3TriggerSetup() { RemoveAll(); }

BOOL CCortexM3TriggerSetup::ResolveSymbols(IUnknown* host) {
  // Without a host the result is FALSE from the start, yet the loops still run so that plain
  // numbers get resolved. Disabled comparators are resolved too, and a text that does not resolve
  // counts against the result even there.
  BOOL all = host != nullptr;
  try {
    if (!ResolveAddress(m_fpRemap, m_fpRemapValue, m_bFpRemapResolved, host)) all = FALSE;
    for (CFpbComparator& c : m_fpb)
      if (!ResolveAddress(c.comp, c.address, c.resolved, host)) all = FALSE;
    for (CDwtComparator& c : m_dwt)
      if (!ResolveAddress(c.comp, c.address, c.resolved, host)) all = FALSE;
  } catch (...) {
    return FALSE;
  }
  return all;
}

void CCortexM3TriggerSetup::ListFPBReplaceModes(CCortexM3FPBReplaceModeLister& lister) const {
  List(g_fpbReplaceModes, lister, &CCortexM3FPBReplaceModeLister::OnFPBReplaceMode);
}

void CCortexM3TriggerSetup::ListDWTFunctions(CCortexM3DWTFunctionLister& lister) const {
  List(g_dwtFunctions, lister, &CCortexM3DWTFunctionLister::OnDWTFunction);
}

// ---------------------------------------------------------------- CCortexA8TriggerSetup

CCortexA8TriggerSetup::CCortexA8TriggerSetup(DWORD breakpointPairs, DWORD contextMask, DWORD watchpointPairs)
    : m_dwBreakpointPairs(std::min(breakpointPairs, kMaxPairs)),
      m_dwContextMask(contextMask),
      m_dwWatchpointPairs(std::min(watchpointPairs, kMaxPairs)) {
  // The counts were cut to kMaxPairs in the initialiser list, which keeps both loops inside the
  // fixed arrays. A count of 20 declares pairs 0 to 15.
  for (DWORD i = 0; i < m_dwBreakpointPairs; ++i) {
    CBreakpointPair& p = m_bp[i];
    const int n = static_cast<int>(i);
    Declare(*this, p.b, platform::Format("BCR%d.B", n), FALSE);
    Declare(*this, p.m1, platform::Format("BCR%d.M1", n), FALSE);
    // The default is a number and not an empty text, so an untouched pair resolves to address 0,
    // whereas an untouched Cortex-M comparator stays unresolved.
    Declare(*this, p.bvr, platform::Format("BVR%d", n), std::string("0x00000000"));
    DeclareChoice(*this, p.bam, platform::Format("BCR%d.BAM", n), 0);
    Declare(*this, p.m2, platform::Format("BCR%d.M2", n), FALSE);
    DeclareChoice(*this, p.bas, platform::Format("BCR%d.BAS", n), 15);
    Declare<DWORD>(*this, p.asid, platform::Format("BVR%d.ASID", n), 0);
    Declare<DWORD>(*this, p.procid, platform::Format("BVR%d.PROCID", n), 0);
    DeclareChoice(*this, p.s, platform::Format("BCR%d.S", n), 3);
    DeclareChoice(*this, p.domain, platform::Format("BCR%d.DOMAIN", n), 0);
    // 256 is the "None" entry. A default of 0 would link every new pair to "Break0".
    DeclareChoice(*this, p.linked, platform::Format("BCR%d.LINKED", n), kCortexA8LinkNone);
  }
  for (DWORD j = 0; j < m_dwWatchpointPairs; ++j) {
    CWatchpointPair& p = m_wp[j];
    const int n = static_cast<int>(j);
    Declare(*this, p.b, platform::Format("WCR%d.B", n), FALSE);
    Declare(*this, p.wvr, platform::Format("WVR%d", n), std::string("0x00000000"));
    DeclareChoice(*this, p.bam, platform::Format("WCR%d.BAM", n), 0);
    DeclareChoice(*this, p.ls, platform::Format("WCR%d.LS", n), 3);
    // A plain number here, unlike the field of the same name in a breakpoint pair, which accepts
    // the values of its table.
    Declare<DWORD>(*this, p.bas, platform::Format("WCR%d.BAS", n), 15);
    DeclareChoice(*this, p.s, platform::Format("WCR%d.S", n), 3);
    DeclareChoice(*this, p.domain, platform::Format("WCR%d.DOMAIN", n), 0);
    DeclareChoice(*this, p.linked, platform::Format("WCR%d.LINKED", n), kCortexA8LinkNone);
  }
}

CCortexA8TriggerSetup::~CCortexA8TriggerSetup() { RemoveAll(); }

BOOL CCortexA8TriggerSetup::ResolveSymbols(IUnknown* host) {
  BOOL all = host != nullptr;
  try {
    // Pairs at or above the count have no registered items, so they are left out and cannot make
    // the result fail.
    for (DWORD i = 0; i < m_dwBreakpointPairs; ++i)
      if (!ResolveAddress(m_bp[i].bvr, m_bp[i].address, m_bp[i].resolved, host)) all = FALSE;
    for (DWORD j = 0; j < m_dwWatchpointPairs; ++j)
      if (!ResolveAddress(m_wp[j].wvr, m_wp[j].address, m_wp[j].resolved, host)) all = FALSE;
  } catch (...) {
    return FALSE;
  }
  return all;
}

void CCortexA8TriggerSetup::ListDomains(CCortexA8DomainLister& lister) const {
  List(g_cortexA8Domains, lister, &CCortexA8DomainLister::OnDomain);
}
void CCortexA8TriggerSetup::ListAccesses(CCortexA8AccessLister& lister) const {
  List(g_cortexA8Accesses, lister, &CCortexA8AccessLister::OnAccess);
}
void CCortexA8TriggerSetup::ListMasks(CCortexA8MaskLister& lister) const {
  List(g_cortexA8Masks, lister, &CCortexA8MaskLister::OnMask);
}
void CCortexA8TriggerSetup::ListWatchMasks(CCortexA8WatchMaskLister& lister) const {
  List(g_cortexA8WatchMasks, lister, &CCortexA8WatchMaskLister::OnWatchMask);
}
void CCortexA8TriggerSetup::ListByteSels(CCortexA8ByteSelLister& lister) const {
  List(g_cortexA8ByteSels, lister, &CCortexA8ByteSelLister::OnByteSel);
}
void CCortexA8TriggerSetup::ListAccessModes(CCortexA8AccessModeLister& lister) const {
  List(g_cortexA8AccessModes, lister, &CCortexA8AccessModeLister::OnAccessMode);
}

void CCortexA8TriggerSetup::ListLinkTos(CCortexA8LinkToLister& lister) const {
  for (const tagTriggerEnumEntry* entry = g_cortexA8LinkTos; entry->name; ++entry) {
    // The range test comes before the shift: "None" has the value 256, and shifting a 32-bit
    // number that far is undefined. With a context mask of 0x30 the lister gets Break4, Break5 and
    // None.
    const bool capable = entry->value < 32 && (m_dwContextMask & (1u << entry->value)) != 0;
    if (entry->value == kCortexA8LinkNone || capable) lister.OnLinkTo(entry->value, entry->text);
  }
}
