// The Cortex debug sequences of the device access port: core register transfer, core status,
// halt, start and step, the ROM table scan, attach and connect, status updates and their
// reports, software breakpoints, the FPB and DWT comparators, the cycle counter, command scripts
// and monitor extensions. Everything goes through 32-bit accesses to the debug registers.
#include <algorithm>
#include <cstring>

#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/ZanArmjtagPort.h"
#include "targintf/common/ZEBTargInitCmdList.h"

namespace {

constexpr DWORD kKey = 0xA05F0000;
constexpr DWORD S_REGRDY = 1u << 16, S_HALT = 1u << 17, S_SLEEP = 1u << 18, S_LOCKUP = 1u << 19;
constexpr DWORD S_RETIRE_ST = 1u << 24, S_RESET_ST = 1u << 25;
constexpr DWORD C_DEBUGEN = 1u << 0, C_HALT = 1u << 1, C_STEP = 1u << 2, C_MASKINTS = 1u << 3;
constexpr DWORD kCatchBits = 0x7F1;
constexpr DWORD kStatusBits = 0x1E;  // run-state bits 1-4
// The core registers of the block in transfer order, with their block words.
constexpr struct {
  DWORD reg;
  int word;
} kRegisterMap[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 8},
                    {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 39}, {16, 38}, {17, 15},
                    {18, 16}, {20, 17}};
constexpr int kRegisterCount = sizeof(kRegisterMap) / sizeof(kRegisterMap[0]);

// Run-state bits 1-4 from a DHCSR value: reset, sleep, lockup, no instruction retired.
DWORD StatusBitsOf(DWORD dhcsr) {
  DWORD bits = 0;
  if (dhcsr & S_RESET_ST) bits |= 1u << 1;
  if (dhcsr & S_SLEEP) bits |= 1u << 2;
  if (dhcsr & S_LOCKUP) bits |= 1u << 3;
  if (!(dhcsr & S_RETIRE_ST)) bits |= 1u << 4;
  return bits;
}

}  // namespace

// ---------------------------------------------------------------- core registers

// Without S_REGRDY the value is unknown: the read fails instead of handing out a made-up value.
BOOL CZanArmjtagPort::ReadCoreRegister(DWORD n, DWORD* value) {
  if (!Wr32(kDCRSR, n)) return FALSE;
  const auto start = m_now();
  for (;;) {
    DWORD dhcsr = 0;
    if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
    if (dhcsr & S_REGRDY) break;
    if (ElapsedMs(start) >= 10) return FALSE;
  }
  return Rd32(kDCRDR, value);
}

// Without S_REGRDY the write did not happen: a failure. The written word replaces the one read
// at the halt, so that a later start does not skip it.
BOOL CZanArmjtagPort::WriteCoreRegister(DWORD n, DWORD value) {
  if (!Wr32(kDCRDR, value) || !Wr32(kDCRSR, n | 0x10000)) return FALSE;
  const auto start = m_now();
  for (;;) {
    DWORD dhcsr = 0;
    if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
    if (dhcsr & S_REGRDY) break;
    if (ElapsedMs(start) >= 10) return FALSE;
  }
  for (const auto& entry : kRegisterMap)
    if (entry.reg == n) m_regsAtHalt[entry.word] = value;
  return TRUE;
}

// One grouped list each way: for a read, per register the DCRSR write, a DHCSR read and the
// DCRDR read; a register whose DHCSR shows no S_REGRDY is read again on its own. A write sends
// only the words that differ from those read at the last halt. `head` and `tail` entries travel
// in the same list before and after the registers; their results are handed back in them (done
// equal to count and no error: the access happened). Without `retrySingly` a register the list
// did not confirm is not transferred again: the result is FALSE.
BOOL CZanArmjtagPort::TransferRegisterBlock(BOOL write, zan_transaction* head, int headCount, zan_transaction* tail,
                                            int tailCount, BOOL retrySingly) {
  DWORD* regs = m_ctx.regs;
  if (write && !(regs[38] & 0x01000000)) regs[38] |= 0x01000000;
  constexpr int kMaxExtra = 8;
  if (headCount > kMaxExtra || tailCount > kMaxExtra) return FALSE;
  zan_transaction entries[kRegisterCount * 3 + 2 * kMaxExtra];
  DWORD selects[kRegisterCount], status[kRegisterCount], data[kRegisterCount];
  int count = 0;
  for (int i = 0; i < headCount; ++i) entries[count++] = head[i];
  int used[kRegisterCount];
  int n = 0;
  for (int i = 0; i < kRegisterCount; ++i) {
    const int word = kRegisterMap[i].word;
    if (write && m_bRegsAtHalt && m_regsAtHalt[word] == regs[word]) continue;
    used[n] = i;
    selects[n] = kRegisterMap[i].reg | (write ? 0x10000 : 0);
    data[n] = regs[word];
    if (write) {
      entries[count] = {};
      entries[count].operation = 9, entries[count].count = 4, entries[count].address = kDCRDR;
      entries[count++].data = &data[n];
    }
    entries[count] = {};
    entries[count].operation = 9, entries[count].count = 4, entries[count].address = kDCRSR;
    entries[count++].data = &selects[n];
    entries[count] = {};
    entries[count].operation = 8, entries[count].count = 4, entries[count].address = kDHCSR;
    entries[count++].data = &status[n];
    if (!write) {
      entries[count] = {};
      entries[count].operation = 8, entries[count].count = 4, entries[count].address = kDCRDR;
      entries[count++].data = &data[n];
    }
    ++n;
  }
  const int tailAt = count;
  for (int i = 0; i < tailCount; ++i) entries[count++] = tail[i];
  if (count == 0) return TRUE;
  BOOL all = TRUE;
  // Each entry's own result decides (a list that failed as a whole leaves them undone), so that a
  // failed access elsewhere in the list does not discard the registers that were transferred.
  ExchangeGroup(entries, count);
  for (int i = 0; i < headCount; ++i) head[i] = entries[i];
  for (int i = 0; i < tailCount; ++i) tail[i] = entries[tailAt + i];
  for (int k = 0; k < n; ++k) {
    const DWORD reg = kRegisterMap[used[k]].reg;
    const int word = kRegisterMap[used[k]].word;
    bool answered = true;
    for (int j = headCount + k * 3; j < headCount + k * 3 + 3; ++j) answered = answered && EntryDone(entries[j]);
    BOOL ok = answered && (status[k] & S_REGRDY);
    if (!ok && retrySingly) ok = write ? WriteCoreRegister(reg, regs[word]) : ReadCoreRegister(reg, &data[k]);
    if (!ok) {
      all = FALSE;
      continue;
    }
    if (!write) regs[word] = data[k];
  }
  if (all) {
    std::memcpy(m_regsAtHalt, regs, sizeof m_regsAtHalt);
    m_bRegsAtHalt = TRUE;
  } else {
    m_bRegsAtHalt = FALSE;
  }
  return all;
}

// The block as the last processed halt read it.
BOOL CZanArmjtagPort::CopyBlockToContext() {
  if (m_pContext) std::memcpy(m_pContext, m_ctx.regs, sizeof m_ctx.regs);
  return TRUE;
}

BOOL CZanArmjtagPort::CopyContextToBlock() {
  if (m_pContext) std::memcpy(m_ctx.regs, m_pContext, sizeof m_ctx.regs);
  return TRUE;
}

// ---------------------------------------------------------------- status, halt and start

BOOL CZanArmjtagPort::ReopenAndEnable() { return m_client.Reconnect() && EnableDebug(FALSE); }

// The two DHCSR reads as one list; while an extension runs or a halt waits to be processed, DEMCR
// and DFSR come along, so that a halt found here is processed with one list more.
BOOL CZanArmjtagPort::ReadStatusGroup() {
  const BOOL extras = m_bMonExtRunning || m_ctx.haltPending;
  DWORD values[4] = {};
  static constexpr DWORD kAddresses[4] = {kDHCSR, kDHCSR, kDEMCR, kDFSR};
  zan_transaction entries[4];
  const int count = extras ? 4 : 2;
  for (int i = 0; i < count; ++i) {
    entries[i] = {};
    entries[i].operation = 8, entries[i].count = 4, entries[i].address = kAddresses[i];
    entries[i].data = &values[i];
  }
  m_status.valid = FALSE;
  if (!ExchangeGroup(entries, count)) return FALSE;
  TakeStatusReads(values[0], values[1]);
  m_status = {extras, values[2], values[3]};
  return TRUE;
}

// Two DHCSR values read one after the other, as ReadCoreStatus keeps them.
void CZanArmjtagPort::TakeStatusReads(DWORD first, DWORD second) {
  if ((first & S_RESET_ST) && !(second & S_RESET_ST)) m_ctx.resetSeen = TRUE;
  if ((first | second) & S_RESET_ST) m_bResetSinceMonExt = TRUE;
  m_ctx.statusFailures = 0;
  m_ctx.dhcsr = second;
  m_ctx.sleeping = (second & S_SLEEP) != 0;
}

BOOL CZanArmjtagPort::ReadCoreStatus(BOOL update) {
  m_ctx.resetSeen = FALSE;
  if (update && m_bGroupedCommands && ReadStatusGroup()) return (m_ctx.dhcsr & S_HALT) == 0;
  // One access per list: also where the grouped reads failed (a lost link is found here, after
  // opening the connection again).
  if (update) {
    DWORD first = 0, second = 0;
    BOOL ok = Rd32(kDHCSR, &first);
    if (!ok) {
      ReopenAndEnable();
      ok = Rd32(kDHCSR, &first);
    }
    if (ok) ok = Rd32(kDHCSR, &second);
    if (!ok) {
      ++m_ctx.statusFailures;
      return m_ctx.statusFailures <= 25;
    }
    if ((first & S_RESET_ST) && !(second & S_RESET_ST)) m_ctx.resetSeen = TRUE;
    if ((first | second) & S_RESET_ST) m_bResetSinceMonExt = TRUE;
    m_ctx.statusFailures = 0;
    m_ctx.dhcsr = second;
  }
  m_ctx.sleeping = (m_ctx.dhcsr & S_SLEEP) != 0;
  return (m_ctx.dhcsr & S_HALT) == 0;
}

BOOL CZanArmjtagPort::PollCore(BOOL update) {
  BOOL running = ReadCoreStatus(update);
  if (update && !running && m_ctx.haltPending) {
    m_ctx.haltPending = FALSE;
    if (!ProcessHalt()) running = TRUE;
  }
  m_ctx.haltPending = running;
  return running;
}

// With DEMCR and DFSR read beside the status that found the halt: the DHCSR and DEMCR writes go in
// the register block's list.
BOOL CZanArmjtagPort::ProcessHaltGrouped() {
  const DWORD dhcsr = m_ctx.dhcsr;
  const DWORD control = (dhcsr & 0xFFD7) | kKey | 0x28;
  DWORD values[2] = {control, m_status.demcr & ~kCatchBits};
  m_status.valid = FALSE;
  m_ctx.dfsr = m_status.dfsr;
  m_ctx.haltReason = HaltReasonOf(m_ctx.dfsr);
  zan_transaction head[2] = {};
  head[0].operation = 9, head[0].count = 4, head[0].address = kDHCSR, head[0].data = &values[0];
  head[1].operation = 9, head[1].count = 4, head[1].address = kDEMCR, head[1].data = &values[1];
  const BOOL regs = TransferRegisterBlock(FALSE, head, 2, nullptr, 0);
  if (!EntryDone(head[0]) && !Wr32(kDHCSR, control)) return FALSE;
  m_ctx.dhcsr = (dhcsr & 0xFFFF0000) | (control & 0xFFFF);
  if (!EntryDone(head[1]) && !Wr32(kDEMCR, values[1])) return FALSE;
  m_demcrWritten = {TRUE, values[1]};
  return regs;
}

BOOL CZanArmjtagPort::ProcessHalt() {
  // PollCore calls it right after the status read that found the halt.
  if (m_bGroupedCommands && m_status.valid) return ProcessHaltGrouped();
  if (ReadCoreStatus(TRUE)) return FALSE;
  DWORD dhcsr = 0, demcr = 0, dfsr = 0;
  if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
  if (dhcsr & S_RESET_ST) m_bResetSinceMonExt = TRUE;
  m_ctx.dhcsr = dhcsr;
  const DWORD control = (dhcsr & 0xFFD7) | kKey | 0x28;
  if (!Wr32(kDHCSR, control)) return FALSE;
  m_ctx.dhcsr = (dhcsr & 0xFFFF0000) | (control & 0xFFFF);
  if (!Rd32(kDEMCR, &demcr) || !Wr32(kDEMCR, demcr & ~kCatchBits)) return FALSE;
  if (!Rd32(kDFSR, &dfsr)) return FALSE;
  m_ctx.dfsr = dfsr;
  m_ctx.haltReason = HaltReasonOf(dfsr);
  return TransferRegisterBlock(FALSE);
}

BOOL CZanArmjtagPort::RequestHalt() {
  DWORD dhcsr = 0;
  if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
  m_ctx.dhcsr = dhcsr;
  if (!Wr32(kDHCSR, (dhcsr & 0xFFFD) | kKey | C_HALT)) return FALSE;
  const auto start = m_now();
  while (ReadCoreStatus(TRUE)) {
    if (m_ctx.dhcsr & (S_RESET_ST | S_LOCKUP)) return FALSE;
    if (!(m_ctx.dhcsr & S_RETIRE_ST) && !m_ctx.statusFailures) return FALSE;
    m_ctx.statusFailures = 0;
    if (ElapsedMs(start) >= 1000) return FALSE;
  }
  return TRUE;
}

BOOL CZanArmjtagPort::GoCore(DWORD mode) {
  const BOOL step = (mode & 1) != 0;
  m_bCoreReleased = FALSE;
  if (m_bGroupedCommands && !step) return GoCoreGrouped(mode);
  if (PollCore(TRUE)) return step ? FALSE : TRUE;
  if (!TransferRegisterBlock(TRUE)) return FALSE;
  if (!Wr32(kDFSR, 0x1F)) return FALSE;
  m_dwHaltStatus = 0;
  DWORD demcr = 0;
  if (!Rd32(kDEMCR, &demcr) || !Wr32(kDEMCR, (demcr & ~kCatchBits) | (m_ctx.vectorCatch & kCatchBits))) return FALSE;
  const BOOL mask = step || !(mode & 2);
  const DWORD first = ((m_ctx.dhcsr & 0xFFDF) | kKey) & ~C_MASKINTS;
  if (!Wr32(kDHCSR, mask ? first | C_MASKINTS : first)) return FALSE;
  const DWORD cached = m_ctx.dhcsr & ~(C_MASKINTS | (1u << 5));
  const DWORD second = (cached & 0xFFF0) | kKey | C_DEBUGEN | (step ? C_STEP : 0);
  if (!Wr32(kDHCSR, second)) return FALSE;
  m_bCoreReleased = TRUE;
  m_ctx.dhcsr = (m_ctx.dhcsr & 0xFFFF0000) | (second & 0xFFFF);
  m_bRegsAtHalt = FALSE;
  BOOL result = TRUE;
  if (step) {
    result = FALSE;
    const auto start = m_now();
    while (ElapsedMs(start) < 1000)
      if (!ReadCoreStatus(TRUE)) {
        result = TRUE;
        break;
      }
  }
  m_ctx.haltPending = result;
  return result;
}

// A start in two lists. The first reads the status (DHCSR twice and DEMCR) and writes the first
// DHCSR word (the core stays halted; a core someone else let go is halted again), the register
// words that changed, DFSR cleared and the vector catches; the DHCSR and DEMCR words in it come
// from what the port last wrote and are written again on their own when the status read shows
// other values. The DHCSR write that lets the core go follows in the second list, only when the
// core was halted and every access of the first is confirmed (the server runs a list to its end
// whatever failed in it); what was not confirmed is written again on its own first. A start
// whose status cannot be read in the list reads it one access per list, as ReadCoreStatus does.
// With a halt still to be processed, PollCore processes it first.
BOOL CZanArmjtagPort::GoCoreGrouped(DWORD mode) {
  const BOOL withStatus = !m_ctx.haltPending;
  if (!withStatus && PollCore(TRUE)) return TRUE;
  const BOOL mask = !(mode & 2);
  // C_HALT set: the word travels before the register writes, so it must not let the core go
  // whatever the cached value says.
  const auto firstOf = [mask](DWORD dhcsr) {
    const DWORD first = (((dhcsr & 0xFFDF) | kKey) & ~C_MASKINTS) | C_HALT;
    return mask ? first | C_MASKINTS : first;
  };
  const auto secondOf = [](DWORD dhcsr) {
    return ((dhcsr & ~(C_MASKINTS | (1u << 5))) & 0xFFF0) | kKey | C_DEBUGEN;
  };
  const auto demcrOf = [this](DWORD demcr) { return (demcr & ~kCatchBits) | (m_ctx.vectorCatch & kCatchBits); };
  // DEMCR as the status read just found it, or as the port last wrote it.
  const BOOL demcrKnown = m_status.valid || m_demcrWritten.valid;
  DWORD demcr = m_status.valid ? m_status.demcr : m_demcrWritten.value;
  m_status.valid = FALSE;
  m_dwHaltStatus = 0;
  DWORD reads[3] = {};
  DWORD values[3] = {firstOf(m_ctx.dhcsr), 0x1F, demcrOf(demcr)};
  const auto make = [](zan_transaction& t, uint8_t op, DWORD address, DWORD* data) {
    t = {};
    t.operation = op, t.count = 4, t.address = address, t.data = data;
  };
  zan_transaction head[4], tail[2];
  int heads = 0;
  if (withStatus) {
    make(head[heads++], 8, kDHCSR, &reads[0]);
    make(head[heads++], 8, kDHCSR, &reads[1]);
    make(head[heads++], 8, kDEMCR, &reads[2]);
  }
  const int firstAt = heads;
  make(head[heads++], 9, kDHCSR, &values[0]);
  make(tail[0], 9, kDFSR, &values[1]);
  make(tail[1], 9, kDEMCR, &values[2]);
  const int tails = demcrKnown ? 2 : 1;
  if (withStatus) m_ctx.resetSeen = FALSE;
  BOOL regs = TransferRegisterBlock(TRUE, head, heads, tail, tails, FALSE);
  if (withStatus) {
    if (EntryDone(head[0]) && EntryDone(head[1]) && EntryDone(head[2])) {
      TakeStatusReads(reads[0], reads[1]);
      demcr = reads[2];
    } else {
      // Read one access per list (a lost link is found there); the words the list wrote are
      // written again below.
      if (ReadCoreStatus(TRUE)) return TRUE;
      if (!Rd32(kDEMCR, &demcr)) return FALSE;
      head[firstAt].done = 0;
      regs = FALSE;
    }
    // Found running: not started (the first DHCSR write halted it; the next poll processes that).
    if (!(m_ctx.dhcsr & S_HALT)) {
      m_ctx.haltPending = TRUE;
      return TRUE;
    }
  } else if (!demcrKnown && !Rd32(kDEMCR, &demcr)) {
    return FALSE;
  }
  if (!regs && !TransferRegisterBlock(TRUE)) return FALSE;
  const DWORD first = firstOf(m_ctx.dhcsr);
  if ((!EntryDone(head[firstAt]) || first != values[0]) && !Wr32(kDHCSR, first)) return FALSE;
  if (!EntryDone(tail[0]) && !Wr32(kDFSR, 0x1F)) return FALSE;
  if ((tails < 2 || !EntryDone(tail[1]) || demcrOf(demcr) != values[2]) && !Wr32(kDEMCR, demcrOf(demcr)))
    return FALSE;
  m_demcrWritten.valid = FALSE;
  const DWORD second = secondOf(m_ctx.dhcsr);
  if (!Wr32(kDHCSR, second)) return FALSE;
  m_bCoreReleased = TRUE;
  m_ctx.dhcsr = (m_ctx.dhcsr & 0xFFFF0000) | (second & 0xFFFF);
  m_bRegsAtHalt = FALSE;
  m_ctx.haltPending = TRUE;
  return TRUE;
}

BOOL CZanArmjtagPort::EnableDebug(BOOL halt) {
  if (!ScanRomTable()) return FALSE;
  DWORD demcr = 0, dhcsr = 0;
  if (!Rd32(kDEMCR, &demcr) || !Wr32(kDEMCR, demcr | 0x01000000)) return FALSE;
  if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
  m_ctx.dhcsr = dhcsr;
  const DWORD value = (dhcsr & 0xFFFF) | kKey | C_DEBUGEN | (halt ? C_HALT : 0);
  if (!Wr32(kDHCSR, value)) return FALSE;
  m_ctx.dhcsr = (dhcsr & 0xFFFF0000) | (value & 0xFFFF);
  return TRUE;
}

BOOL CZanArmjtagPort::LeaveDebug(BOOL full) {
  DWORD demcr = 0;
  if (!Rd32(kDEMCR, &demcr) || !Wr32(kDEMCR, demcr & ~kCatchBits)) return FALSE;
  if (!full) return TRUE;
  DWORD dhcsr = 0;
  if (!Rd32(kDHCSR, &dhcsr)) return FALSE;
  m_ctx.dhcsr = dhcsr;
  return Wr32(kDHCSR, (dhcsr & 0xFFD0) | kKey);
}

BOOL CZanArmjtagPort::ScanRomTable() {
  const DWORD base = m_ctx.romTable == 0xFFFFFFFF ? kDefaultRomTable : m_ctx.romTable;
  DWORD fixed[5];
  for (int i = 0; i < 5; ++i) {
    DWORD entry = 0;
    if (!Rd32(base + 4 * i, &entry)) return FALSE;
    fixed[i] = (entry & 1) ? base + (entry & 0xFFFFF000) : 0xFFFFFFFF;
  }
  const DWORD fpb = fixed[2];
  const DWORD tpiu = fixed[4];
  if (tpiu != 0xFFFFFFFF) m_ctx.tpiu = tpiu;
  if (fpb != 0xFFFFFFFF && !Wr32(kFP_CTRL, 3)) return FALSE;
  int failures = 0;
  for (DWORD i = 0; i < 1024; ++i) {
    DWORD entry = 0;
    if (!Rd32(base + 20 + 4 * i, &entry)) {
      if (++failures >= 11) return FALSE;
      continue;
    }
    if (entry == 0) break;
    if (!(entry & 1)) continue;
    const DWORD component = base + (entry & 0xFFFFF000);
    DWORD pid = 0, cid = 0;
    bool read = true;
    for (int k = 0; k < 4 && read; ++k) {
      DWORD v = 0;
      read = ReadUnit(3, 2, component + 0xFE0 + 4 * k, &v);
      pid |= (v & 0xFF) << (8 * k);
    }
    for (int k = 0; k < 4 && read; ++k) {
      DWORD v = 0;
      read = ReadUnit(3, 2, component + 0xFF0 + 4 * k, &v);
      cid |= (v & 0xFF) << (8 * k);
    }
    if (!read || ((cid >> 12) & 0xF) != 9) continue;
    switch (pid & 0xFFF) {
      case 0x906:
        m_ctx.cti[0] = component;
        break;
      case 0x907:
        m_ctx.etb = component;
        break;
      case 0x908:
        m_ctx.funnel = component;
        break;
      case 0x910: case 0x920: case 0x921: case 0x924: case 0x925: case 0x930:
        m_ctx.etm[0] = component;
        break;
      case 0x912:
        m_ctx.tpiu = component;
        break;
      default:
        break;
    }
  }
  return TRUE;
}

// ---------------------------------------------------------------- attach and connect

void CZanArmjtagPort::InitCoreContext(DWORD coreType, DWORD dpType) {
  m_ctx = CoreContext{};
  m_ctx.coreType = coreType;
  m_ctx.dpType = dpType;
  m_ctx.haltPending = TRUE;
  for (DWORD& a : m_ctx.etm) a = 0xFFFFFFFF;
  for (DWORD& a : m_ctx.cti) a = 0xFFFFFFFF;
  m_ctx.etb = m_ctx.tpiu = m_ctx.funnel = 0xFFFFFFFF;
  m_ctx.romTable = 0xFFFFFFFF;
  m_ctx.bkpt16 = 0xBE00BE00;
  m_ctx.bkpt32 = 0xBE00BE00;
  m_ctx.nopPair = 0x46C046C0;
  m_bRegsAtHalt = FALSE;
  m_status.valid = FALSE;
  m_demcrWritten.valid = FALSE;
}

BOOL CZanArmjtagPort::AttachCore(DWORD mode, BOOL* running) {
  if (!m_pSetup || !m_pInfo) return FALSE;
  if (m_bConnected) return TRUE;
  if (running) *running = FALSE;
  m_dwFpbCode = m_dwDwtCount = m_dwFpbLit = 0xFFFFFFFF;
  m_dwRunState = 0;
  const DWORD type = CoreTypeFromName(m_pSetup->GetCoreType());
  InitCoreContext(type, static_cast<DWORD>(m_pSetup->m_dpType.GetItemValue()));
  if (type == kCoreUnknown) return Fail("Invalid Cortex core !");
  if (IsCortexM()) {
    m_ctx.reconfigBmiForDebug = m_pSetup->m_reconfigBmiForDebug.GetItemValue();
    m_ctx.reconfigBmiPinSet = m_pSetup->m_reconfigBmiPinSet.GetItemValue();
    m_ctx.clearRstStatusBeforeReset = m_pSetup->m_clearRstStatusBeforeReset.GetItemValue();
  }
  m_bBmiReconfigFailed = FALSE;
  if (m_pSetup->m_reconfigBmiForDebug.GetItemValue() && m_pInfo->IsSarnA()) {
    if (ReconfigureBootMode())
      Log(10, "SarnA BMI reconfigured via ZAN for debug !");
    else
      m_bBmiReconfigFailed = TRUE;
  }
  const DWORD deviceMode = (m_pInfo->IsSarnA() && mode == 1) ? 2 : mode;
  uint32_t id = 0;
  if (!m_client.ConnectDevice(static_cast<int>(deviceMode), 0, &id)) {
    if (m_bBmiReconfigFailed)
      Fail("Check for JTAG/SWD failed after BMI reconfiguration sequence !\nThere was a possible BSL error\nPlease try "
           "again after repower the target");
    return FALSE;
  }
  m_dwJtagId = id;
  if (m_client.PortType() == ZAN_PORT_JTAG) {
    m_dwUsedJtagClk = m_client.SetJtagClock(m_pSetup->m_maxJtagClk.GetItemValue(), FALSE);
    std::string name;
    m_client.GetProbeName(&name);
    IdentifyProbe(name);
  }
  m_ctx.romTable = m_pInfo->m_romTableAddr.GetItemValue();
  const DWORD exec = m_pInfo->m_executeOpcodeAddr.GetItemValue();
  m_ctx.execOpcodeAddr = (exec == 0 || exec == 0xFFFFFFFF) ? kDefaultExecOpcodeAddr : exec;
  m_bMonExtRunning = FALSE;
  const BOOL reset = mode == 1;
  const BOOL halt = mode == 1 || mode == 2;
  BOOL connected = FALSE;
  for (int attempt = 0; attempt < 8 && !connected; ++attempt) connected = CoreConnect(reset, halt);
  if (!connected) return FALSE;
  SetVoltageWord(0);
  m_pInfo->m_bigEndian.SetVariable((m_dwRunState >> 9) & 1);
  m_pInfo->m_canSimio.SetVariable((m_dwRunState >> 8) & 1);
  PublishFaults();
  m_pInfo->m_testModeSupport.SetVariable(FALSE);
  m_pInfo->m_etmBase.SetVariable(m_ctx.etm[0]);
  m_pInfo->m_etbBase.SetVariable(m_ctx.etb);
  m_pInfo->m_tpiuBase.SetVariable(m_ctx.tpiu);
  for (int i = 0; i < 4; ++i) m_pInfo->m_ctiBase[i].SetVariable(m_ctx.cti[i]);
  m_pInfo->m_traceFunnelBase.SetVariable(m_ctx.funnel);
  m_pInfo->m_iceCrusherAddr.SetVariable(0xFFFFFFFF);
  m_pInfo->m_canSecureDebug.SetVariable((m_dwRunState >> 10) & 1);
  m_pInfo->m_canSecureTrace.SetVariable((m_dwRunState >> 11) & 1);
  m_pInfo->m_numOfSimioChannels.SetVariable(m_ctx.simioChannels);
  if (running) *running = m_dwRunState & 1;
  m_bConnected = TRUE;
  return TRUE;
}

void CZanArmjtagPort::PublishFaults() {
  if (!m_pInfo) return;
  m_pInfo->m_lastDataFaultAddr.SetVariable(m_dwLastWatchData);
  m_pInfo->m_lastInstructionFaultAddr.SetVariable(m_dwLastHaltPc);
  m_pInfo->m_lastWatchFaultAddr.SetVariable(m_dwLastWatchPc);
}

BOOL CZanArmjtagPort::AfterHaltedConnect(BOOL reset, BOOL halt) {
  if (!CopyBlockToContext()) return Fail("Failed to read processor context !");
  if (reset && halt && m_pSetup->m_haltAfterReset.GetItemValue() &&
      m_pInfo->m_systemInitType.GetItemValue() == ZEBCortexSysInitA2fxxxm3 && !SmartFusionStart())
    return Fail("Failed to execute system initialization !");
  if (m_pSetup->m_execInitCmds.GetItemValue() && !ExecuteCommandList(m_pSetup->m_initScript.List())) return FALSE;
  if (!ClearHwDebugRegs()) return Fail("Failed to set hardware debug registers !");
  return TRUE;
}

BOOL CZanArmjtagPort::CoreConnect(BOOL reset, BOOL halt) {
  m_dwRunState = 0;
  BOOL result = TRUE;
  bool skipToEnd = false;
  if (IsCortexM()) {
    if (m_pInfo->IsSarnA()) {
      if (!SarnAConnect(reset)) {
        LeaveDebug(TRUE);
        return FALSE;
      }
    } else {
      m_dwUsedJtagClk = m_client.SetJtagClock(m_pSetup->m_maxJtagClk.GetItemValue(), FALSE);
      m_ctx.bigEndian = FALSE;
      m_ctx.simioAvailable = TRUE;
      m_ctx.simioChannels = 1;
      m_ctx.haltPending = TRUE;
    }
  }
  if (!EnableDebug(FALSE)) return Fail("Failed to enable debug mode !");
  if (halt && !RequestHalt()) {
    Fail("Failed to halt processor !");
    result = FALSE;
    skipToEnd = true;
  }
  if (!skipToEnd && !PollCore(TRUE) && !AfterHaltedConnect(reset, halt)) {
    result = FALSE;
    skipToEnd = true;
  }
  if (!skipToEnd) {
    if (m_pInfo->m_systemInitType.GetItemValue() != 0 && !SystemInit()) {
      Fail("Failed to execute system initialization !");
      result = FALSE;
    }
    const DWORD change = m_pSetup->m_changeJtagClk.GetItemValue();
    if (change != 0xFFFFFFFF) m_dwUsedJtagClk = m_client.SetJtagClock(change, FALSE);
    m_dwLastWatchData = m_dwLastHaltPc = m_dwLastWatchPc = 0;
  }
  m_ctx.resetSeen = FALSE;
  m_ctx.sleeping = FALSE;
  if (PollCore(TRUE)) {
    m_dwRunState = (m_dwRunState & ~kStatusBits) | 1 | StatusBitsOf(m_ctx.dhcsr);
    result = TRUE;
  } else if (result) {
    m_dwHaltStatus = m_ctx.haltReason;
    SetHaltCause(m_ctx.haltReason);
    m_dwRunState &= ~kStatusBits;
  }
  if (m_ctx.bigEndian) m_dwRunState |= 1u << 9;
  if (m_ctx.simioAvailable) m_dwRunState |= 1u << 8;
  if (m_ctx.secureDebug) m_dwRunState |= 1u << 10;
  if (m_ctx.secureTrace) m_dwRunState |= 1u << 11;
  return result;
}

BOOL CZanArmjtagPort::SarnAConnect(BOOL reset) {
  const BOOL haltAfterReset = m_pSetup->m_haltAfterReset.GetItemValue();
  m_dwUsedJtagClk = m_client.SetJtagClock(m_pSetup->m_maxJtagClk.GetItemValue(), FALSE);
  DWORD dhcsr = 0;
  if (!haltAfterReset && !Rd32(kDHCSR, &dhcsr)) return FALSE;
  if (!(dhcsr & C_DEBUGEN) && !Wr32(kDHCSR, (dhcsr & 0xFFFE) | kKey | C_DEBUGEN | (haltAfterReset ? C_HALT : 0)))
    return FALSE;
  DWORD bootMode = 0;
  if (!ReadUnit(2, 0, 0x10000E00, &bootMode)) bootMode = 3;
  bool enableAfter = haltAfterReset;
  if (reset) {
    if (m_ctx.clearRstStatusBeforeReset) Wr32(0x40010408, 1);
    if ((bootMode & 0x2F) == 7) {
      Wr32(0x4001040C, 0x10000, FALSE);
    } else if (haltAfterReset) {
      DWORD vector = 0;
      if (!Rd32(0x10001004, &vector) || !Wr32(kFP_CTRL, 3) ||
          !Wr32(kFP_COMP0, (vector & 0x1FFFFFFC) | 0xC0000001) || !Wr32(kFP_COMP0 + 4, 0xD0001001))
        return FALSE;
      Wr32(kAIRCR, 0x05FA0004, FALSE);
    } else {
      Wr32(0x4001040C, 0x10000);
      if (!ReopenAndEnable()) return FALSE;
      enableAfter = false;
    }
  }
  if (enableAfter && !EnableDebug(FALSE)) return FALSE;
  m_ctx.bigEndian = FALSE;
  m_ctx.simioAvailable = TRUE;
  m_ctx.simioChannels = 1;
  m_ctx.haltPending = TRUE;
  return TRUE;
}

// The transfers are checked: a boot mode that was not switched is a failure.
BOOL CZanArmjtagPort::ReconfigureBootMode() {
  const DWORD dp = m_pSetup->m_dpType.GetItemValue();
  const BOOL pinSet1 = m_pSetup->m_reconfigBmiPinSet.GetItemValue() == 1;
  if (dp == 5) m_bmiProgram[13] = pinSet1 ? 0xFB : 0xF9;
  if (dp == 2) m_bmiProgram[13] = pinSet1 ? 0xFA : 0xF8;
  if (!m_client.OpenSerial(static_cast<uint8_t>(m_pSetup->m_reconfigBmiClockRate.GetItemValue()))) return FALSE;
  m_client.FlushSerial();
  static const BYTE kHeader[4] = {0x10, 0x00, 0x00, 0x00};
  BYTE reply = 0;
  uint32_t got = 0;
  BOOL ok = m_client.WriteSerial(4, kHeader, 1, 100) && m_client.ReadSerial(1, &reply, &got, 5);
  ok = ok && m_client.WriteSerial(16, m_bmiProgram, 1, 100) && m_client.ReadSerial(1, &reply, &got, 5);
  m_client.CloseSerial();
  Pause(50);
  return ok;
}

BOOL CZanArmjtagPort::SystemInit() {
  if (!IsCortexM()) return TRUE;
  switch (m_pInfo->m_systemInitType.GetItemValue()) {
    case ZEBCortexSysInitStm32: {
      const bool special = m_dwJtagId == 0x4BA00477 || m_dwJtagId == 0x2BA01477;
      DWORD v = 0;
      if (!Rd32(0xE0042004, &v) || !Wr32(0xE0042004, v | 7 | (special ? 0 : 0x300))) return FALSE;
      if (special && (!Rd32(0xE0042008, &v) || !Wr32(0xE0042008, v | 0x1800))) return FALSE;
      return TRUE;
    }
    case ZEBCortexSysInitA2fxxxm3:
    case ZEBCortexSysInitSarnB:
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CZanArmjtagPort::SmartFusionStart() {
  DWORD word = 0;
  if (!Rd32(0x60000004, &word)) return FALSE;
  DWORD image[69] = {};
  image[1] = (word & 0x1FFFFFFC) | 0xC0000001;
  if (!ProgramHwDebugRegs(TRUE, 0x01, image, FALSE)) return FALSE;
  CopyContextToBlock();
  if (!GoCore(2)) return FALSE;
  Pause(300);
  if (ReadCoreStatus(TRUE) && (!RequestHalt() || PollCore(TRUE))) return FALSE;
  if (!ClearHwDebugRegs()) return FALSE;
  return CopyBlockToContext();
}

// ---------------------------------------------------------------- status updates

BOOL CZanArmjtagPort::MarkSimio() {
  m_dwSimioAddr0 = m_dwSimioAddr[0];
  m_dwSimioMask = m_dwSimioChannelMask;
  if (!(m_dwSimioMask & 1)) return TRUE;
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD word = 0;
    if (!Rd32(m_dwSimioAddr0, &word)) return FALSE;
    if ((word >> 24) == 0xAA) return TRUE;
    if (!Wr32(m_dwSimioAddr0, (word & 0x00FFFFFF) | 0xAA000000)) return FALSE;
  }
  return TRUE;
}

void CZanArmjtagPort::DisableSimio() { m_dwSimioAddr0 = m_dwSimioMask = 0; }

BOOL CZanArmjtagPort::ClearHwDebugRegs() {
  if (!IsCortexM()) return FALSE;
  DWORD image[69] = {};
  return ProgramHwDebugRegs(TRUE, 0x3F, image, TRUE);
}

BOOL CZanArmjtagPort::StartCycleCounter() {
  if (IsCortexAR()) return FALSE;
  if (!IsCortexM()) return TRUE;
  DWORD ctrl = 0;
  if (!Rd32(kDWT_CTRL, &ctrl)) return FALSE;
  if (!(ctrl & 1) && !Wr32(kDWT_CTRL, ctrl | 1)) return FALSE;
  if (!Wr32(kDWT_CYCCNT, 0)) return FALSE;
  m_dwMeasuredCycles = 0;
  return TRUE;
}

BOOL CZanArmjtagPort::StopCycleCounter() {
  if (IsCortexAR()) return FALSE;
  if (!IsCortexM()) return TRUE;
  return Rd32(kDWT_CYCCNT, &m_dwMeasuredCycles);
}

BOOL CZanArmjtagPort::UpdateStatus(BOOL halt) {
  m_dwStatus = 0;
  BOOL result = TRUE;
  bool skip = false;
  if (halt && !RequestHalt()) {
    Fail("Failed to halt processor !");
    result = FALSE;
    skip = true;
  }
  if (!skip && !PollCore(TRUE)) {
    m_dwRunState &= ~1u;
    if (!CopyBlockToContext()) return Fail("Failed to read processor context !");
    m_dwHaltStatus = m_ctx.haltReason;
    SetHaltCause(m_ctx.haltReason);
    bool measured = true;
    if (m_bTimeMeasurement) {
      if (!StopCycleCounter()) {
        Fail("Failed to prepare program time measurement !");
        result = FALSE;
        measured = false;
      } else {
        m_dwStatus |= 2;
      }
    }
    if (measured) {
      if (!ClearHwDebugRegs()) {
        Fail("Failed to set hardware debug registers !");
        result = FALSE;
      }
      if (m_pSetup->m_execOnHaltCmds.GetItemValue() && m_pSetup->m_onHaltScript.List().GetSize() > 0 &&
          !ExecuteCommandList(m_pSetup->m_onHaltScript.List()))
        m_dwStatus |= 4;
      DisableSimio();
    }
  }
  if (PollCore(TRUE)) {
    m_dwRunState = (m_dwRunState & ~kStatusBits) | 1 | StatusBitsOf(m_ctx.dhcsr);
    m_dwStatus |= 1 | (StatusBitsOf(m_ctx.dhcsr) << 7);
    if (m_ctx.resetSeen) m_dwStatus |= 1u << 12;
    if (m_ctx.sleeping) m_dwStatus |= 1u << 13;
    m_ctx.resetSeen = m_ctx.sleeping = FALSE;
    for (DWORD a : m_dwSimioAddr)
      if (a != 0xFFFFFFFF) {
        MarkSimio();
        break;
      }
  }
  return result;
}

void CZanArmjtagPort::ReportStateChanges(DWORD status) {
  const DWORD before = m_dwReportedState;
  m_dwReportedState = status;
  if (!m_pOwner || !m_pOwner->IsLogLevel(10)) return;
  static const char* const kLeft[4] = {"Target has left RESET state", "Target has left SLEEP/POWERDOWN state",
                                       "Target has left LOCKUP state", "Target has left RETIRE state"};
  bool leftReset = false, leftSleep = false;
  for (int i = 0; i < 4; ++i) {
    const DWORD bit = 1u << (8 + i);
    if ((before & bit) && !(status & bit)) {
      m_pOwner->LevelPrintf(1, "%s", kLeft[i]);
      if (i == 0) leftReset = true;
      if (i == 1) leftSleep = true;
    }
    if (!(before & bit) && (status & bit)) {
      const char* text = "Target has entered RESET state !";
      if (i == 1) {
        DWORD scr = 0;
        text = IsCortexM() && Rd32(kSCR, &scr) && (scr & 4) ? "Target has entered DEEPSLEEP/POWERDOWN state !"
                                                             : "Target has entered SLEEP/POWERDOWN state !";
      }
      if (i == 2) text = "Target has entered LOCKUP state !";
      if (i == 3) text = "Target has entered RETIRE state !";
      m_pOwner->LevelPrintf(1, "%s", text);
    }
  }
  if ((status & (1u << 12)) && !(status & (1u << 8)) && !leftReset) m_pOwner->LevelPrintf(1, "Target RESET detected !");
  if ((status & (1u << 13)) && !(status & (1u << 9)) && !leftSleep)
    m_pOwner->LevelPrintf(1, "Target SLEEP/POWERDOWN detected !");
}

DWORD CZanArmjtagPort::EvaluateStatus() {
  if (m_dwStatus & 1) {
    ReportStateChanges(m_dwStatus);
    return (m_dwStatus & 0xF00) ? 2 : 1;
  }
  m_dwReportedState = m_dwStatus;
  if (m_dwStatus & 4) Fail("Failed to execute OnHalt commands !");
  PublishFaults();
  return 0;
}

// ---------------------------------------------------------------- port operations

BOOL CZanArmjtagPort::GetRunState(BOOL, DWORD* state) {
  if (!m_bConnected) return Fail("Target not connected !");
  const BOOL result = UpdateStatus(FALSE);
  const DWORD s = EvaluateStatus();
  if (state) *state = s;
  return result;
}

BOOL CZanArmjtagPort::BreakUserApp() {
  if (!m_bConnected) return Fail("Target not connected !");
  const BOOL result = UpdateStatus(TRUE);
  switch (EvaluateStatus()) {
    case 0:
      return result;
    case 1:
      return FALSE;
    default:
      if (m_pOwner && m_pOwner->IsLogLevel(10))
        m_pOwner->LevelPrintf(1, "Break failed because of probably disabled clock in current processor state: %s%s%s%s!",
                              (m_dwStatus & 0x100) ? "RESET " : "", (m_dwStatus & 0x200) ? "SLEEP/POWERDOWN " : "",
                              (m_dwStatus & 0x400) ? "LOCKUP " : "", (m_dwStatus & 0x800) ? "RETIRE " : "");
      return FALSE;
  }
}

BOOL CZanArmjtagPort::StartUserAppEx(DWORD start, DWORD waitMs, BOOL step, BOOL, BOOL* running) {
  if (running) *running = FALSE;
  if (!m_bConnected) return Fail("Target not connected !");
  m_dwStatus = 0;
  if (m_pSetup->m_execOnStartCmds.GetItemValue() && m_pSetup->m_onStartScript.List().GetSize() > 0 &&
      !ExecuteCommandList(m_pSetup->m_onStartScript.List()))
    return Fail("Failed to execute OnStart commands !");
  bool anySimio = false;
  for (DWORD a : m_dwSimioAddr) anySimio = anySimio || a != 0xFFFFFFFF;
  if (anySimio) {
    if (!MarkSimio()) return Fail("Failed to enable simulated IO !");
  } else {
    DisableSimio();
  }
  if (m_bTimeMeasurement) {
    if (!StartCycleCounter()) return Fail("Failed to prepare program time measurement !");
    m_dwStatus |= 2;
  }
  if (start != 0xFFFFFFFF && m_pContext) m_pContext[39] = start;
  CopyContextToBlock();
  m_ctx.vectorCatch = m_pSetup->m_exceptionMask.GetItemValue();
  // A status that could not be read leaves the core where it was: nothing was started.
  if (!GoCore(step ? 3 : 2) || m_ctx.statusFailures) return Fail("Failed to start user app !");
  if (waitMs) Pause(waitMs);
  m_dwStatus |= 1;
  m_dwRunState |= 1;
  if (running) *running = EvaluateStatus() != 0;
  return TRUE;
}

BOOL CZanArmjtagPort::ResetTargetEx(DWORD, BOOL* running) {
  if (!m_bConnected) return Fail("Target not connected !");
  m_dwReportedState = 0;
  ReleaseTarget(FALSE);
  if (!AttachCore(1, running)) {
    if (m_pOwner) m_pOwner->FormatError("Failed to reset target device !", E_FAIL, 0);
    return FALSE;
  }
  return TRUE;
}

// A halted core is checked by reading it, not by stepping an instruction: the check leaves the
// target as it found it.
BOOL CZanArmjtagPort::CheckConnection() {
  if (!m_bConnected) return FALSE;
  BOOL result = TRUE;
  m_client.Reconnect();
  if (m_bMonExtRunning) {
    EnableDebug(FALSE);
    result = BreakMonExt();
  } else if (ReadCoreStatus(TRUE)) {
    const auto start = m_now();
    for (;;) {
      if (m_client.Reconnect() && EnableDebug(FALSE)) break;
      if (ElapsedMs(start) >= 100) return FALSE;
    }
  } else {
    DWORD word = 0, dhcsr = 0;
    if (!Rd32(m_ctx.execOpcodeAddr, &word) || !Rd32(kDHCSR, &dhcsr) || !(dhcsr & C_DEBUGEN)) return FALSE;
    m_ctx.dhcsr = dhcsr;
  }
  if (result) m_dwRunState = (m_ctx.bigEndian ? 0x200 : 0) | ((m_ctx.dhcsr & S_HALT) ? 0 : 1);
  return result;
}

BOOL CZanArmjtagPort::UpperHalf(DWORD address) const {
  const BOOL bit1 = (address & 2) != 0;
  return m_ctx.bigEndian ? !bit1 : bit1;
}

BOOL CZanArmjtagPort::SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) {
  if (!m_bConnected) return Fail("Target not connected !");
  if (PollCore(TRUE)) return Fail("Failed to set software breakpoint !");
  const BOOL code16 = (address & 1) || IsCortexM();
  const DWORD at = address & ~3u;
  DWORD word = 0;
  if (!ReadUnit(3, 1, at, &word)) return *status = 2, TRUE;
  DWORD next = m_ctx.bkpt32;
  if (code16) {
    const DWORD half = m_ctx.bkpt16 & 0xFFFF;
    next = UpperHalf(address) ? (word & 0x0000FFFF) | (half << 16) : (word & 0xFFFF0000) | half;
  }
  if (saved) *saved = word;
  if (next == word) return *status = 4, TRUE;
  if (!WriteUnit(3, 1, at, next, TRUE)) return *status = 3, TRUE;
  DWORD back = 0;
  if (!ReadUnit(3, 1, at, &back)) return *status = 2, TRUE;
  *status = back == next ? 1 : 3;
  return TRUE;
}

BOOL CZanArmjtagPort::ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) {
  if (!m_bConnected) return Fail("Target not connected !");
  if (PollCore(TRUE)) return Fail("Failed to remove software breakpoint !");
  const BOOL code16 = (address & 1) || IsCortexM();
  const DWORD at = address & ~3u;
  DWORD word = 0;
  if (!ReadUnit(3, 1, at, &word)) return *status = 2, TRUE;
  const bool holds = code16 ? (UpperHalf(address) ? (word >> 16) : (word & 0xFFFF)) == (m_ctx.bkpt16 & 0xFFFF)
                            : word == m_ctx.bkpt32;
  if (!holds) return *status = 5, TRUE;
  if (!WriteUnit(3, 1, at, saved, TRUE)) return *status = 3, TRUE;
  DWORD back = 0;
  if (!ReadUnit(3, 1, at, &back)) return *status = 2, TRUE;
  *status = back == saved ? 1 : 3;
  return TRUE;
}

BOOL CZanArmjtagPort::WriteHwDebugRegs(const DWORD* image) {
  if (!m_bConnected) return Fail("Target not connected !");
  if (IsCortexAR()) return FALSE;
  if (!IsCortexM()) return TRUE;
  DWORD copy[69];
  std::memcpy(copy, image, sizeof copy);
  if (!ProgramHwDebugRegs(TRUE, 0x3F, copy, FALSE)) return Fail("Failed to set hardware debug registers !");
  return TRUE;
}

BOOL CZanArmjtagPort::ReadHwDebugRegs(DWORD* image) {
  if (!m_bConnected) return Fail("Target not connected !");
  if (IsCortexAR()) return FALSE;
  if (!IsCortexM()) return TRUE;
  if (!ProgramHwDebugRegs(FALSE, 0x3F, image, FALSE)) return Fail("Failed to get hardware debug registers !");
  return TRUE;
}

BOOL CZanArmjtagPort::ProgramHwDebugRegs(BOOL write, DWORD mask, DWORD* image, BOOL record) {
  if (record && m_pContext) m_dwLastHaltPc = m_pContext[39];
  if ((mask & 3) && (m_dwFpbCode == 0xFFFFFFFF || m_dwFpbLit == 0xFFFFFFFF)) {
    DWORD ctrl = 0;
    if (!Rd32(kFP_CTRL, &ctrl)) return FALSE;
    m_dwFpbCode = (ctrl >> 4) & 0xF;
    m_dwFpbLit = (ctrl >> 8) & 0xF;
  }
  if ((mask & 0x3C) && m_dwDwtCount == 0xFFFFFFFF) {
    DWORD ctrl = 0;
    if (!Rd32(kDWT_CTRL, &ctrl)) return FALSE;
    m_dwDwtCount = ctrl >> 28;
  }
  auto access = [&](DWORD address, DWORD& word) { return write ? Wr32(address, word) : Rd32(address, &word); };
  if (mask & 1)
    for (DWORD i = 0; i < std::min<DWORD>(m_dwFpbCode, 6); ++i)
      if (!access(kFP_COMP0 + 4 * i, image[1 + i])) return FALSE;
  if (mask & 2)
    for (DWORD i = 0; i < std::min<DWORD>(m_dwFpbLit, 2); ++i)
      if (!access(kFP_LIT0 + 4 * i, image[7 + i])) return FALSE;
  if ((mask & 3) && !access(kFP_REMAP, image[0])) return FALSE;
  for (DWORD i = 0; i < std::min<DWORD>(m_dwDwtCount, 4); ++i) {
    if (!(mask & (4u << i))) continue;
    const DWORD base = kDWT_COMP0 + 16 * i;
    DWORD function = 0;
    if (record || !write) {
      if (!Rd32(base + 8, &function)) return FALSE;
      const DWORD kind = function & 0xF;
      if (record && (function & (1u << 24)) && kind >= 4 && kind <= 7) {
        if (!Rd32(base, &m_dwLastWatchData)) return FALSE;
        m_dwLastWatchPc = m_dwLastHaltPc;
      }
    }
    if (!access(base, image[9 + i]) || !access(base + 4, image[13 + i])) return FALSE;
    if (write ? !Wr32(base + 8, image[17 + i]) : (image[17 + i] = function, false)) return FALSE;
  }
  return TRUE;
}

BOOL CZanArmjtagPort::ExecuteCommandList(CZEBTargInitCmdList& list) {
  for (int i = 0; i < list.GetSize(); ++i) {
    const InitCmdEntry& cmd = *list.GetCmd(i);
    DWORD width = 0;
    bool copy = false;
    switch (cmd.id) {
      case CZEBTargInitCmdList::kSet: width = 3; break;
      case CZEBTargInitCmdList::kCopy: width = 3, copy = true; break;
      case CZEBTargInitCmdList::kSet16: width = 2; break;
      case CZEBTargInitCmdList::kCopy16: width = 2, copy = true; break;
      case CZEBTargInitCmdList::kSet8: width = 1; break;
      case CZEBTargInitCmdList::kCopy8: width = 1, copy = true; break;
      case CZEBTargInitCmdList::kWait:
        Pause(cmd.arg[0]);
        continue;
      default:
        return Fail("Unknown initialization command !");
    }
    const DWORD full = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    const DWORD destination = cmd.arg[copy ? 1 : 0];
    const DWORD mask = cmd.count >= 3 ? cmd.arg[2] & full : full;
    DWORD value = cmd.arg[1];
    if (copy && !ReadUnit(width, 0, cmd.arg[0], &value)) return Fail("Executing initialization command failed !");
    if (mask != 0 && mask != full) {
      DWORD old = 0;
      if (!ReadUnit(width, 0, destination, &old)) return Fail("Executing initialization command failed !");
      value = (mask & value) | (~mask & old);
    }
    if (!WriteUnit(width, 0, destination, value & full, TRUE)) return Fail("Executing initialization command failed !");
  }
  return TRUE;
}

// ---------------------------------------------------------------- monitor extensions

namespace {
// A status read that failed even after the connection was opened again.
constexpr const char* kMonExtStatusLost = "Connection to target lost: the core status cannot be read !";
constexpr const char* kMonExtReset = "the target was reset during the FLASH driver command";
}  // namespace

BOOL CZanArmjtagPort::FailMonExt(const char* text) {
  m_bMonExtRunning = FALSE;
  return Fail(text);
}

// A core still running an earlier extension (a cancelled driver) is halted first: a start that
// GoCore skips would leave the old routine running and hand out its result. So would a start
// that could not read the core's status, or that found the core running: both fail.
BOOL CZanArmjtagPort::StartMonExt(DWORD entry, const WORD params[8]) {
  if (!m_bConnected) return Fail("Target not connected !");
  if (m_bMonExtRunning && PollCore(TRUE)) {
    if (!RequestHalt() || PollCore(TRUE)) return Fail("Invalid target state !");
    m_bMonExtRunning = FALSE;
  }
  if (m_dwRunState & 1) return Fail("Invalid target state !");
  // A halt not processed yet (a status read failed since) reads the core's registers into the
  // block: process it before the block is set, not inside the start.
  if (m_ctx.haltPending) PollCore(TRUE);
  DWORD block[kContextWords] = {};
  for (int i = 0; i < 8; ++i) block[i] = params[i];
  block[39] = entry;
  if (IsCortexM()) {
    block[38] = 0x01000000;
    block[17] = 0x00010001;
  } else if (IsCortexAR()) {
    block[38] = m_ctx.bigEndian ? 0x2D3 : 0xD3;
  }
  std::memcpy(m_ctx.regs, block, sizeof block);
  m_ctx.vectorCatch = IsCortexM() ? (m_pInfo && m_pInfo->IsSarnA() ? 0x7F0 : 0x7F1) : 0xDE0000DF;
  m_bMonExtRunning = TRUE;
  m_client.TakeResetReport();
  m_bResetSinceMonExt = FALSE;
  if (!GoCore(0) || !m_bCoreReleased) {
    if (m_pInfo && m_pInfo->IsSarnA() && params[0] == 12 && params[2] == 1) return TRUE;
    // A start whose accesses lost the server (it ended while the core was being released) or the
    // probe (the server's fatal device access error) is a lost connection, not a refused start.
    const zan_error_word error = m_client.LastError();
    constexpr zan_error_word kProbeGone = ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS;
    const BOOL lost = m_ctx.statusFailures || (error & ZAN_ERR_CONNECTION) || (error & kProbeGone) == kProbeGone;
    return FailMonExt(lost ? kMonExtStatusLost : "Failed to start monitor extension !");
  }
  return TRUE;
}

// Every check of a running extension's end is here.
BOOL CZanArmjtagPort::CheckMonExt(BOOL* finished, WORD results[8]) {
  if (!m_bMonExtRunning) return Fail("Invalid target state !");
  const BOOL running = PollCore(TRUE);
  if (m_client.TakeResetReport()) m_bResetSinceMonExt = TRUE;
  // A status that cannot be read even after opening the connection again fails the extension at
  // once, instead of looking running until its time-out.
  if (m_ctx.statusFailures) return FailMonExt(kMonExtStatusLost);
  // A reset since the start (seen in DHCSR, or caused by another client) fails it, running or not;
  // not where the extension may reset the device itself (the SarnA series: no reset catch).
  if (m_bResetSinceMonExt && (m_ctx.vectorCatch & 1)) return FailMonExt(kMonExtReset);
  if (running) {
    if (finished) *finished = FALSE;
    return TRUE;
  }
  // The result block counts only when the core halted on the extension's own stop: DFSR, cleared
  // by the start, holds BKPT and no other cause.
  if ((m_ctx.dfsr & 0x1F) != 0x02)
    return FailMonExt(platform::Format("the target halted during the FLASH driver command, not at the driver's end "
                                       "(DFSR 0x%02X)",
                                       static_cast<unsigned>(m_ctx.dfsr & 0x1F))
                          .c_str());
  if (finished) *finished = TRUE;
  m_bMonExtRunning = FALSE;
  if (!CopyBlockToContext()) return Fail("Failed to read processor context !");
  for (int i = 0; i < 8; ++i) results[i] = static_cast<WORD>(m_ctx.regs[i]);
  return TRUE;
}

BOOL CZanArmjtagPort::BreakMonExt() {
  if (!m_bMonExtRunning) return Fail("Invalid target state !");
  if (RequestHalt() && !PollCore(TRUE)) {
    m_bMonExtRunning = FALSE;
    return TRUE;
  }
  return Fail("Failed to break monitor extension !");
}
