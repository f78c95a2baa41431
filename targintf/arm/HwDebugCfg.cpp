/*
 * Hands out a core's breakpoint, watchpoint and trace comparators as resources and packs their
 * values into the register image. A set call goes through NewUser, whose lambda tries one
 * comparator after another, rolls back a half-granted one with ReleaseSince and decides by its
 * result whether the new user survives as the handle. A trigger setup comes in another way: it
 * requests registers in its own name at the index of each entry, without searching or rolling
 * back. Both ways meet in the shared resource objects, which GetRegisterImage reads, so an image
 * shows what has been granted up to that call. The factories at the end create a configuration and
 * a setup of matching kinds.
 */
#include "targintf/arm/HwDebugCfg.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Text.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/TriggerSetup.h"

namespace {

// Releases what the user got since it held `mark` entries: the requests of one failed attempt.
void ReleaseSince(CResourceUser* user, size_t mark) {
  while (user->GetResources().size() > mark) user->Release(user->GetResources().back());
}

// The processor mode and security state bits of a Cortex-A/R control register from the
// options word (bits 7:6 mode, bits 9:8 security state).
DWORD ModeAndSecurityBits(DWORD options) {
  // Mode goes to bits 2:1 and security state to bits 15:14 of the result. Options 0x240 has mode 1
  // and security 2 and gives 0x8004, while options 0 gives 6, both modes without a security
  // restriction. The value 3 in either field acts like 0.
  DWORD bits = 0;
  switch ((options >> 6) & 3) {
    case 1: bits |= 4; break;  // user only
    case 2: bits |= 2; break;  // privileged only
    default: bits |= 6; break;
  }
  switch ((options >> 8) & 3) {
    case 1: bits |= 0x00004000; break;  // non-secure only
    case 2: bits |= 0x00008000; break;  // secure only
    default: break;
  }
  return bits;
}

// The LINKED field of a control register: the pair number with the enable bit, when the pair exists.
DWORD LinkBits(LONG linked, DWORD pairs) {
  // A negative number means no link. A number at or beyond the pair count gives 0 as well, so the
  // caller's register ends up unlinked instead of pointing at a pair that does not exist.
  if (linked < 0 || static_cast<DWORD>(linked) >= pairs) return 0;
  // The number lands in bits 19:16 and the enable in bit 20: pair 2 gives 0x00120000. In a
  // breakpoint control register bit 20 is also the lowest bit of the type field, so the same OR
  // turns type 0 into 1 and type 4 into 5, the linked forms.
  return ((static_cast<DWORD>(linked) & 0xF) | 0x10) << 16;
}

}  // namespace

// ---------------------------------------------------------------- CHwDebugCfg

BOOL CHwDebugCfg::DeleteUser(CResourceUser* handle) {
  CResourceUser* user = FindUserByHandle(handle);
  if (!user) return FALSE;
  // Release comes before removal, because RemoveUser may end the life of an owned user and the
  // pointer must not be used after it.
  user->ReleaseAll();
  RemoveUser(user, user->IsOwned());
  return TRUE;
}

// ---------------------------------------------------------------- CCortexA8HwDebugCfg

CCortexA8HwDebugCfg::CCortexA8HwDebugCfg(DWORD breakpointPairs, DWORD contextMask, DWORD watchpointPairs)
    : m_dwBreakpointPairs(std::min(breakpointPairs, kMaxPairs)),
      m_dwContextMask(contextMask),
      m_dwWatchpointPairs(std::min(watchpointPairs, kMaxPairs)) {
  // The core number still has its initial 0 here, so the names read core0bcr0, core0bvr0 and so
  // on. Just the pairs within the counts are registered, although the arrays have room for 16.
  const int core = static_cast<int>(m_dwCoreNumber);
  AddResource(m_vcr.SetName(platform::Format("core%dvcr%d", core, 0).c_str()));
  for (DWORD i = 0; i < m_dwBreakpointPairs; ++i) {
    AddResource(m_bcr[i].SetName(platform::Format("core%dbcr%d", core, static_cast<int>(i)).c_str()));
    AddResource(m_bvr[i].SetName(platform::Format("core%dbvr%d", core, static_cast<int>(i)).c_str()));
  }
  for (DWORD i = 0; i < m_dwWatchpointPairs; ++i) {
    AddResource(m_wcr[i].SetName(platform::Format("core%dwcr%d", core, static_cast<int>(i)).c_str()));
    AddResource(m_wvr[i].SetName(platform::Format("core%dwvr%d", core, static_cast<int>(i)).c_str()));
  }
}

// Clear has to run here, while the register members still exist; they are destroyed before the
// base class destructor runs.
CCortexA8HwDebugCfg::~CCortexA8HwDebugCfg() { Clear(); }

BOOL CCortexA8HwDebugCfg::GetRegisterImage(DWORD* image) {
  if (!image) return FALSE;
  std::memset(image, 0, kImageWords * sizeof(DWORD));
  // Word 0 is the VCR, 1 to 16 the BCRs, 19 to 34 the BVRs, 37 to 52 the WCRs and 53 to 68 the
  // WVRs; words 17, 18, 35 and 36 stay 0. Control words are copied just for pairs the core has, so
  // the others read as disabled.
  image[0] = m_vcr.GetValue();
  for (DWORD i = 0; i < kMaxPairs; ++i) {
    if (i < m_dwBreakpointPairs) image[1 + i] = m_bcr[i].GetValue();
    image[19 + i] = m_bvr[i].GetValue();
    if (i < m_dwWatchpointPairs) image[37 + i] = m_wcr[i].GetValue();
    image[53 + i] = m_wvr[i].GetValue();
  }
  return TRUE;
}

CResourceUser* CCortexA8HwDebugCfg::SetHwBreakpoint(DWORD address, DWORD options, const char* name) {
  DWORD bcr = 0x1E1;  // enable, all four byte lanes: ARM code
  // Bits 8:5 select the byte lanes. A Thumb instruction fills half a word: at 0x1000 the value
  // 0x61 selects lanes 0 and 1, at 0x1002 the value 0x181 selects lanes 2 and 3.
  if (options & kHwBreakThumb) bcr = (address & 3) ? 0x181 : 0x61;
  bcr |= ModeAndSecurityBits(options);
  return NewUser<CResourceUser>(name, [&](CResourceUser* user) {
    for (DWORD i = 0; i < m_dwBreakpointPairs; ++i) {
      // Both registers of a pair are needed. If the control register is granted but the address
      // register refused, the mark lets the loop give back that one grant before it tries the next
      // pair.
      const size_t mark = user->GetResources().size();
      if (m_bcr[i].Use(bcr, user) && m_bvr[i].Use(address, user)) return TRUE;
      ReleaseSince(user, mark);
    }
    // Reached when no pair was free, and at once with a pair count of 0. NewUser then deletes the
    // user and the caller gets null.
    return FALSE;
  });
}

CResourceUser* CCortexA8HwDebugCfg::SetWatchpoint(DWORD start, DWORD end, DWORD options, const char* name) {
  // The byte lanes of the word at start: one per byte from start to end. A range that leaves
  // the word cannot be watched by one pair and is refused.
  if (end < start) return nullptr;
  const DWORD first = start & 3;
  if (end - start > 3 - first) return nullptr;
  // The check above bounds the difference before 1 is added, so this is 1 to 4 and cannot wrap to
  // 0, even for a request from 0 to 0xFFFFFFFF, which has been refused by now.
  const DWORD bytes = end - start + 1;
  DWORD wcr = 0;
  // The two low bits are kHwBreakRead and kHwBreakWrite. With neither set the default watches both
  // directions, unlike the Cortex-M version, which then allocates nothing.
  switch (options & 3) {
    case 1: wcr = 0x09; break;  // enable, load
    case 2: wcr = 0x11; break;  // enable, store
    default: wcr = 0x19; break;
  }
  wcr |= ModeAndSecurityBits(options);
  // For 0x2001 to 0x2002, first is 1 and bytes is 2, so 3 is shifted left by 6 and gives 0xC0:
  // lanes 1 and 2 of the word at 0x2000.
  wcr |= ((1u << bytes) - 1) << (5 + first);
  const DWORD word = start & ~3u;
  return NewUser<CResourceUser>(name, [&](CResourceUser* user) {
    for (DWORD j = 0; j < m_dwWatchpointPairs; ++j) {
      const size_t mark = user->GetResources().size();
      if (m_wcr[j].Use(wcr, user) && m_wvr[j].Use(word, user)) return TRUE;
      ReleaseSince(user, mark);
    }
    return FALSE;
  });
}

LONG CCortexA8HwDebugCfg::FindWatchpoint(CResourceUser* handle, DWORD address) {
  if (!FindUserByHandle(handle)) return -1;
  for (DWORD j = 0; j < m_dwWatchpointPairs; ++j) {
    if (!m_wvr[j].IsUsedBy(handle) || m_wvr[j].GetValue() != (address & ~3u)) continue;
    // Being in the watched word is not enough, the byte's own lane must be selected too. With
    // 0x2001 to 0x2002 watched, bits 6 and 7 are set; address 0x2003 tests bit 8 and is not a hit.
    if (m_wcr[j].GetValue() & (1u << (5 + (address & 3)))) return static_cast<LONG>(j);
  }
  return -1;
}

BOOL CCortexA8HwDebugCfg::ApplyTriggerSetup(CTriggerSetup& setup) {
  auto* a8 = dynamic_cast<CCortexA8TriggerSetup*>(&setup);
  // A setup made for the other processor family fails the cast and returns FALSE with nothing
  // allocated.
  return a8 ? ApplyA8(*a8) : FALSE;
}

BOOL CCortexA8HwDebugCfg::ApplyA8(CCortexA8TriggerSetup& setup) {
  // A refused register turns this to FALSE but the loops go on, and what was granted stays with
  // the setup. Disabled and unresolved entries are skipped without touching it, so TRUE does not
  // prove that each enabled entry was armed.
  BOOL result = TRUE;
  // The setup may have been created with other counts than this configuration; the smaller one
  // keeps the index valid on both sides.
  const DWORD bpPairs = std::min(m_dwBreakpointPairs, setup.GetBreakpointPairCount());
  const DWORD wpPairs = std::min(m_dwWatchpointPairs, setup.GetWatchpointPairCount());
  for (DWORD i = 0; i < bpPairs; ++i) {
    const CCortexA8TriggerSetup::CBreakpointPair& p = setup.m_bp[i];
    if (!p.b.GetItemValue()) continue;
    DWORD bcr = 0;
    DWORD bvr = 0;
    if (p.m1.GetItemValue()) {
      // Context ID match: linked from another enabled pair, or from an enabled watchpoint.
      bvr = (p.asid.GetItemValue() & 0xFF) | (p.procid.GetItemValue() << 8);
      // An ASID of 0x12 with a process ID of 0x34 has just given the compare value 0x3412. Whether
      // this pair counts as linked is not stored in its own entry; it has to be found by searching
      // the other entries for one that names it.
      bool linkedBreak = false;
      for (DWORD j = 0; j < bpPairs; ++j)
        if (j != i && setup.m_bp[j].b.GetItemValue() && setup.m_bp[j].linked.GetItemValue() == static_cast<LONG>(i))
          linkedBreak = true;
      // Bits 22:20 are the type: 2 is an unlinked context match, 3 a linked one. They differ in
      // bit 20 alone, so the watchpoint scan below can simply OR that bit in, even when it is
      // already set.
      bcr = linkedBreak ? 0x00300001 : 0x00200001;
      for (DWORD j = 0; j < wpPairs; ++j)
        if (setup.m_wp[j].b.GetItemValue() && setup.m_wp[j].linked.GetItemValue() == static_cast<LONG>(i))
          bcr |= 0x00100000;
      // A context match does not compare an instruction address, so no byte is singled out and all
      // four lanes are selected.
      bcr |= 0x1E0;
    } else {
      // An address that did not resolve is never armed (its resolution reported the failure).
      if (!p.resolved) continue;
      const LONG mask = p.bam.GetItemValue();
      if (mask == kCortexA8MaskBreakAnywhere) {
        // Type 4 is an address mismatch. With no lane selected it hits at every address, so
        // neither the lanes nor the mask field may be merged in here.
        bcr = 0x00400001;
      } else {
        bcr = p.m2.GetItemValue() ? 0x00400001 : 1;
        // An address mask covers whole words, so the lanes from the setup count only when the mask
        // is 0: a bas of 3 then gives 0x60. A mask of 12 selects all lanes and puts 0x0C000000
        // into bits 28:24.
        bcr |= mask != 0 ? 0x1E0 : (static_cast<DWORD>(p.bas.GetItemValue()) & 0xF) << 5;
        bcr |= (static_cast<DWORD>(mask) & 0x1F) << 24;
      }
      bcr |= LinkBits(p.linked.GetItemValue(), m_dwBreakpointPairs);
      bvr = p.address.GetItemValue() & ~3u;
    }
    bcr |= (static_cast<DWORD>(p.domain.GetItemValue()) & 3) << 14;
    bcr |= (static_cast<DWORD>(p.s.GetItemValue()) & 3) << 1;
    if (!m_bcr[i].Use(bcr, &setup) || !m_bvr[i].Use(bvr, &setup)) result = FALSE;
  }
  for (DWORD j = 0; j < wpPairs; ++j) {
    const CCortexA8TriggerSetup::CWatchpointPair& p = setup.m_wp[j];
    if (!p.b.GetItemValue() || !p.resolved) continue;
    const DWORD mask = static_cast<DWORD>(p.bam.GetItemValue());
    // The byte select field has eight bits; more would spill into the neighbouring fields.
    DWORD wcr = mask != 0 ? 0x1FE1 : ((p.bas.GetItemValue() & 0xFF) << 5) + 1;
    // With a mask, the start value 0x1FE1 selects all eight lanes and enables the pair. Without
    // one, a bas of 0x0F has given 0x1E1, where the added 1 is the enable bit.
    wcr |= (mask & 0x1F) << 24;
    wcr |= (static_cast<DWORD>(p.ls.GetItemValue()) & 3) << 3;
    // A watchpoint links to a breakpoint pair that holds a context match, so the limit is the
    // breakpoint count, not the watchpoint count.
    wcr |= LinkBits(p.linked.GetItemValue(), m_dwBreakpointPairs);
    wcr |= (static_cast<DWORD>(p.domain.GetItemValue()) & 3) << 14;
    wcr |= (static_cast<DWORD>(p.s.GetItemValue()) & 3) << 1;
    if (!m_wcr[j].Use(wcr, &setup) || !m_wvr[j].Use(p.address.GetItemValue() & ~3u, &setup)) result = FALSE;
  }
  return result;
}

// ---------------------------------------------------------------- CCortexM3HwDebugCfg

CCortexM3HwDebugCfg::CCortexM3HwDebugCfg() {
  // All eight FPB and four DWT comparators are registered, whatever the core has: the information
  // arrives through SetInfo after construction. The allocating methods apply the real counts
  // later.
  AddResource(m_remap.SetName("FPB_REMAP"));
  for (int n = 0; n < kFpbCount; ++n) {
    AddResource(m_fpb[n].comp.SetName(platform::Format("FPB_COMP%d.COMP", n).c_str()));
    AddResource(m_fpb[n].enable.SetName(platform::Format("FPB_COMP%d.ENABLE", n).c_str()));
    AddResource(m_fpb[n].replace.SetName(platform::Format("FPB_COMP%d.REPLACE", n).c_str()));
  }
  for (int n = 0; n < kDwtCount; ++n) {
    CDwt& d = m_dwt[n];
    AddResource(d.comp.SetName(platform::Format("DWT_COMP%d", n).c_str()));
    AddResource(d.mask.SetName(platform::Format("DWT_MASK%d", n).c_str()));
    const std::string prefix = platform::Format("DWT_FUNC%d.", n);
    AddResource(d.datavAddr0.SetName((prefix + "DATAVADDR0").c_str()));
    AddResource(d.datavAddr1.SetName((prefix + "DATAVADDR1").c_str()));
    AddResource(d.datavSize.SetName((prefix + "DATAVSIZE").c_str()));
    AddResource(d.lnk1Ena.SetName((prefix + "LNK1ENA").c_str()));
    AddResource(d.cycMatch.SetName((prefix + "CYCMATCH").c_str()));
    AddResource(d.emitRange.SetName((prefix + "EMITRANGE").c_str()));
    AddResource(d.datavMatch.SetName((prefix + "DATAVMATCH").c_str()));
    AddResource(d.function.SetName((prefix + "FUNCTION").c_str()));
  }
}

CCortexM3HwDebugCfg::~CCortexM3HwDebugCfg() { Clear(); }

int CCortexM3HwDebugCfg::GetFpbCount() const {
  if (!m_pInfo) return 6;
  // The limit keeps a larger count in the information from driving the allocation loops past the
  // end of m_fpb.
  return static_cast<int>(std::min<DWORD>(m_pInfo->m_numOfFpb.GetItemValue(), kFpbCount));
}

int CCortexM3HwDebugCfg::GetDwtCount() const {
  if (!m_pInfo) return 4;
  return static_cast<int>(std::min<DWORD>(m_pInfo->m_numOfDwt.GetItemValue(), kDwtCount));
}

BOOL CCortexM3HwDebugCfg::GetRegisterImage(DWORD* image) {
  if (!image) return FALSE;
  std::memset(image, 0, kImageWords * sizeof(DWORD));
  // Keeps bits 28:5 and drops the rest, so a remap address of 0x20001000 appears as 0x00001000.
  image[0] = m_remap.GetValue() & 0x1FFFFFE0;
  for (int n = 0; n < kFpbCount; ++n) {
    // The comparator field holds address bits 28:2. With the Vargul block the top three bits
    // travel in words 21 to 28: for 0x60001000 this word carries 0x1000 and the upper one 3.
    DWORD word = m_fpb[n].comp.GetValue() & 0x1FFFFFFC;
    if (m_fpb[n].enable.GetValue()) word |= 1;
    // The mode fills bits 31:30. Any mode not listed leaves them 0, which the FPB takes as
    // remapping instead of a breakpoint.
    switch (m_fpb[n].replace.GetValue()) {
      case FPBReplaceLower: word |= 1u << 30; break;
      case FPBReplaceUpper: word |= 2u << 30; break;
      case FPBReplaceBoth: word |= 3u << 30; break;
      default: break;
    }
    image[1 + n] = word;
    if (CFPBCompHigh* high = CompHigh(n)) image[21 + n] = high->GetValue() >> 29;
  }
  for (int n = 0; n < kDwtCount; ++n) {
    const CDwt& d = m_dwt[n];
    image[9 + n] = d.comp.GetValue();
    image[13 + n] = d.mask.GetValue() & 0x1F;
    DWORD function = d.function.GetValue();
    // A function outside 1 to 11 becomes 0, which disables the comparator and keeps a larger
    // number from spilling into the flag bits added below.
    DWORD word = function >= 1 && function <= 11 ? function : 0;
    if (d.emitRange.GetValue()) word |= 1u << 5;
    if (d.cycMatch.GetValue()) word |= 1u << 7;
    if (d.datavMatch.GetValue()) word |= 1u << 8;
    if (d.lnk1Ena.GetValue()) word |= 1u << 9;
    word |= (d.datavSize.GetValue() & 3) << 10;
    word |= (d.datavAddr0.GetValue() & 0xF) << 12;
    word |= (d.datavAddr1.GetValue() & 0xF) << 16;
    image[17 + n] = word;
  }
  return TRUE;
}

CResourceUser* CCortexM3HwDebugCfg::SetHwBreakpoint(DWORD address, DWORD, const char* name) {
  return NewUser<CResourceUser>(name, [&](CResourceUser* user) { return AllocCodeBreakpoint(address, user); });
}

BOOL CCortexM3HwDebugCfg::AllocCodeBreakpoint(DWORD address, CResourceUser* user) {
  // Without the Vargul block the FPB reaches the code region only.
  if (!CompHigh(0) && address >= 0x20000000) return FALSE;
  const DWORD word = address & ~3u;
  // The FPB compares whole words, and the replace mode picks the halfword: 0x1002 becomes word
  // 0x1000 with the upper half, 0x1000 the same word with the lower half.
  const DWORD mode = (address & 2) ? FPBReplaceUpper : FPBReplaceLower;
  const int count = GetFpbCount();
  for (int n = 0; n < count; ++n) {
    const size_t mark = user->GetResources().size();
    CFPBCompHigh* high = CompHigh(n);
    // The requests stop at the first refusal, and whatever this comparator had already granted is
    // released below. Without the Vargul block high is null and its step counts as passed.
    if (m_fpb[n].comp.Use(word, user) && (!high || high->Use(word, user)) &&
        m_fpb[n].replace.UseReplaceMode(mode, user) && m_fpb[n].enable.Use(1, user))
      return TRUE;
    ReleaseSince(user, mark);
  }
  return FALSE;
}

CResourceUser* CCortexM3HwDebugCfg::SetWatchpoint(DWORD start, DWORD end, DWORD options, const char* name) {
  return NewUser<CResourceUser>(name, [&](CResourceUser* user) {
    return AllocDataWatchpoint(start, end, (options & kHwBreakWrite) != 0, (options & kHwBreakRead) != 0, user);
  });
}

BOOL CCortexM3HwDebugCfg::TryDwt(int n, DWORD address, DWORD mask, DWORD function, CResourceUser* user) {
  CDwt& d = m_dwt[n];
  const size_t mark = user->GetResources().size();
  // The match bits are requested as 0 instead of being assumed clear, so a comparator whose match
  // bits are refused is given up as a whole.
  if (d.comp.Use(address, user) && d.mask.Use(mask, user) && d.cycMatch.Use(0, user) && d.emitRange.Use(0, user) &&
      d.datavMatch.Use(0, user) && d.function.Use(function, user))
    return TRUE;
  ReleaseSince(user, mark);
  return FALSE;
}

BOOL CCortexM3HwDebugCfg::AllocDataWatchpoint(DWORD start, DWORD end, BOOL write, BOOL read, CResourceUser* user) {
  // This success makes NewUser keep a user without resources: the caller gets a valid handle, for
  // which FindWatchpoint finds nothing.
  if (!write && !read) return TRUE;
  if (end < start) return FALSE;
  // One comparator with a mask of m ignores the low m address bits: it covers a range exactly
  // when the range is 2^m bytes aligned to its size.
  const uint64_t size = static_cast<uint64_t>(end) - start + 1;
  // The size has 64 bits so that 0 to 0xFFFFFFFF counts as 2^32 instead of 0. The range 0x20000000
  // to 0x2000000F passes with size 16; 0x20000004 to 0x2000000B has size 8 but starts 4 bytes off
  // its alignment and is refused.
  if ((size & (size - 1)) != 0 || (start & (size - 1)) != 0) return FALSE;
  DWORD mask = 0;
  while ((uint64_t{1} << mask) < size) ++mask;
  // The whole address space passes the checks above and arrives here with mask 32, more than the
  // five-bit mask field can hold.
  if (mask > 31) return FALSE;
  const DWORD function = write && read ? 7 : read ? 5 : 6;
  // Searching from the top uses comparators 0 and 1 last. They are the ones for which a trigger
  // setup can request the cycle match and the data value match.
  for (int n = GetDwtCount() - 1; n >= 0; --n)
    if (TryDwt(n, start, mask, function, user)) return TRUE;
  return FALSE;
}

LONG CCortexM3HwDebugCfg::FindWatchpoint(CResourceUser* handle, DWORD address) {
  if (!FindUserByHandle(handle)) return -1;
  for (int n = 0; n < kDwtCount; ++n) {
    const CDwt& d = m_dwt[n];
    if (!d.comp.IsUsedBy(handle)) continue;
    const uint64_t size = uint64_t{1} << (d.mask.GetValue() & 0x1F);
    // Subtracting, instead of computing the end of the block, avoids a wrap for a block at the top
    // of memory such as 0xFFFFFFF0 with 16 bytes.
    if (address >= d.comp.GetValue() && address - d.comp.GetValue() < size) return n;
  }
  return -1;
}

BOOL CCortexM3HwDebugCfg::AllocEtmComparator(DWORD kind, DWORD address, CResourceUser* user) {
  DWORD function = 0;
  switch (kind) {
    case 0: return TRUE;       // no trigger: nothing to allocate
    case 1: function = 8; break;   // on a PC match
    case 2: function = 11; break;  // on a read or write
    default: return FALSE;
  }
  for (int n = GetDwtCount() - 1; n >= 0; --n) {
    if (!TryDwt(n, address, 0, function, user)) continue;
    // The index is what SetEtmTrigger returns and ClearEtmTrigger searches for. A user of another
    // type, which can come in through AllocEtmTrigger, gets the comparator without a recorded
    // index.
    if (auto* etm = dynamic_cast<CEtmTriggerResourceUser*>(user)) etm->m_nComparator = n;
    return TRUE;
  }
  return FALSE;
}

LONG CCortexM3HwDebugCfg::SetEtmTrigger(const char* name, DWORD kind, DWORD address) {
  CEtmTriggerResourceUser* user = NewUser<CEtmTriggerResourceUser>(
      name, [&](CEtmTriggerResourceUser* u) { return AllocEtmComparator(kind, address, u); });
  if (!user) return -1;
  // Copied before the user may be deleted below, since the pointer is invalid after that.
  const LONG index = user->m_nComparator;
  // A request that allocated nothing leaves no user behind that nobody could clear.
  if (index < 0) DeleteUser(user);
  return index;
}

void CCortexM3HwDebugCfg::ClearEtmTrigger(LONG index) {
  if (index < 0) return;
  for (size_t i = 0; i < GetUserCount(); ++i) {
    auto* etm = dynamic_cast<CEtmTriggerResourceUser*>(GetUser(i));
    if (etm && etm->m_nComparator == index) {
      // Deleting changes the list being walked, so the loop must end here.
      DeleteUser(etm);
      return;
    }
  }
}

BOOL CCortexM3HwDebugCfg::ApplyTriggerSetup(CTriggerSetup& setup) {
  auto* m3 = dynamic_cast<CCortexM3TriggerSetup*>(&setup);
  return m3 ? ApplyM3(*m3) : FALSE;
}

BOOL CCortexM3HwDebugCfg::ApplyM3(CCortexM3TriggerSetup& setup) {
  BOOL result = TRUE;
  // Unlike the && chains above, separate calls make each request even after one was refused, so
  // the setup gets as much as is available and the result still reports the failure.
  auto need = [&result](BOOL granted) {
    if (!granted) result = FALSE;
  };
  const int fpbCount = GetFpbCount();
  // Runs over all eight entries, not just those the core has, so that an enabled and resolved
  // entry beyond the count is reported as a failure instead of being ignored.
  for (int n = 0; n < kFpbCount; ++n) {
    const CCortexM3TriggerSetup::CFpbComparator& c = setup.m_fpb[n];
    if (!c.enable.GetItemValue()) continue;
    // An address that did not resolve is never armed (its resolution reported the failure); a
    // comparator the core lacks cannot be had.
    if (!c.resolved) continue;
    if (n >= fpbCount) {
      result = FALSE;
      continue;
    }
    const DWORD address = c.address.GetItemValue();
    DWORD mode = static_cast<DWORD>(c.replace.GetItemValue());
    // Automatic mode applies the halfword rule of AllocCodeBreakpoint; an explicit mode from the
    // setup is used as it is.
    if (mode == FPBReplaceAuto) mode = (address & 2) ? FPBReplaceUpper : FPBReplaceLower;
    need(m_fpb[n].enable.Use(c.enable.GetItemValue(), &setup));
    need(m_fpb[n].comp.Use(address, &setup));
    if (CFPBCompHigh* high = CompHigh(n)) need(high->Use(address, &setup));
    need(m_fpb[n].replace.UseReplaceMode(mode, &setup));
  }
  // The remap register always: 0 when no remap address is given, nothing when it did not resolve.
  if (setup.m_bFpRemapResolved || setup.m_fpRemap.GetItemValue().empty())
    need(m_remap.Use(setup.m_bFpRemapResolved ? setup.m_fpRemapValue.GetItemValue() : 0, &setup));
  const int dwtCount = GetDwtCount();
  for (int n = 0; n < kDwtCount; ++n) {
    const CCortexM3TriggerSetup::CDwtComparator& c = setup.m_dwt[n];
    if (c.function.GetItemValue() == 0 || !c.resolved) continue;
    if (n >= dwtCount) {
      result = FALSE;
      continue;
    }
    CDwt& d = m_dwt[n];
    need(d.function.Use(static_cast<DWORD>(c.function.GetItemValue()), &setup));
    need(d.comp.Use(c.address.GetItemValue(), &setup));
    need(d.mask.Use(c.mask.GetItemValue(), &setup));
    need(d.emitRange.Use(c.emitRange.GetItemValue(), &setup));
    // The cycle match is requested for comparator 0 alone and the data value fields for comparator
    // 1 alone; the same items in other entries have no effect.
    if (n == 0) need(d.cycMatch.Use(c.cycMatch.GetItemValue(), &setup));
    if (n == 1) {
      need(d.datavMatch.Use(c.datavMatch.GetItemValue(), &setup));
      need(d.lnk1Ena.Use(c.lnk1Ena.GetItemValue(), &setup));
      need(d.datavAddr0.Use(c.datavAddr0.GetItemValue(), &setup));
      need(d.datavAddr1.Use(c.datavAddr1.GetItemValue(), &setup));
      need(d.datavSize.Use(c.datavSize.GetItemValue(), &setup));
    }
  }
  return result;
}

// ---------------------------------------------------------------- CCortexVGLHwDebugCfg

CCortexVGLHwDebugCfg::CCortexVGLHwDebugCfg() {
  // These join the resources the base constructor has registered. The base class reaches them
  // through the virtual CompHigh, so allocation, setup and image code need no override here.
  for (int n = 0; n < kFpbCount; ++n)
    AddResource(m_compHigh[n].SetName(platform::Format("FPB_COMPH%d.COMPH", n).c_str()));
}

// The upper-bits members are gone by the time the base destructor calls Clear, so this class must
// call it first.
CCortexVGLHwDebugCfg::~CCortexVGLHwDebugCfg() { Clear(); }

// ---------------------------------------------------------------- factories

CHwDebugCfg* CreateHwDebugCfg(BOOL cortexM, CInfo* info) {
  CHwDebugCfg* config = nullptr;
  if (cortexM)
    config = info && info->m_cortexProcessorType.GetItemValue() == ZEBCortexProcZrtam3
                 ? static_cast<CHwDebugCfg*>(new CCortexVGLHwDebugCfg)
                 : new CCortexM3HwDebugCfg;
  else if (info)
    config = new CCortexA8HwDebugCfg(info->m_numOfBcr.GetItemValue(), info->m_contextMask.GetItemValue(),
                                     info->m_numOfWcr.GetItemValue());
  else
    config = new CCortexA8HwDebugCfg(0, 0, 0);
  // The Cortex-M classes read the counts from the information at each call, so they depend on
  // this. The Cortex-A/R counts were fixed in the constructor, and without information they are 0,
  // so each breakpoint request is refused.
  config->SetInfo(info);
  return config;
}

CTriggerSetup* CreateTriggerSetup(BOOL cortexM, CInfo* info) {
  // The kind must agree with the configuration's, because ApplyTriggerSetup rejects a setup of the
  // other family.
  if (cortexM) return new CCortexM3TriggerSetup;
  if (!info) return new CCortexA8TriggerSetup(0, 0, 0);
  return new CCortexA8TriggerSetup(info->m_numOfBcr.GetItemValue(), info->m_contextMask.GetItemValue(),
                                   info->m_numOfWcr.GetItemValue());
}
