/*
 * Carries the part of a core's debug port that does not depend on the link: plain answers for
 * operations a port may leave alone, and breakpoints, trigger and protection registers,
 * co-processor access, context and target routines composed from the port's own register and
 * memory accesses. Triggers and protection ranges are recorded in member masks as they are
 * written, and clearing them goes by these masks, so writes made past them are not undone.
 * Register addresses are built on the core register base, which must be set before use. Routines
 * need the context saved beforehand by the caller and a current debug status word.
 */
#include "targintf/zircel2/ZircelPort.h"

#include <cstring>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "targintf/zircel2/Setup.h"

namespace {

// The four single words of the context (words 35-38) in their order.
constexpr DWORD kZrContextWordOffsets[4] = {0xFE28, 0xFE2C, 0xFE3C, 0xFE38};
// The event words after the trigger pairs, by mask bit 8, 9, 10.
constexpr DWORD kZrEventWordOffsets[3] = {CZircelPort::kSWEVT, CZircelPort::kEXEVT, CZircelPort::kCREVT};

}  // namespace

CZircelPort::CZircelPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag)
    : m_pSetup(setup), m_pInfo(info), m_pDiag(diag) {}

// ---- the base column of the operations ----

DWORD CZircelPort::GetPortWord() { return m_dwPortWord; }
int CZircelPort::Reserved2() { return 0; }

BOOL CZircelPort::Exit() {
  m_strAdditional.clear();
  m_strDevice.clear();
  return TRUE;
}

BOOL CZircelPort::QueryStateFlag() { return TRUE; }
BOOL CZircelPort::ApplySetup() { return TRUE; }

BOOL CZircelPort::OpenTrace(DWORD*) {
  m_bTraceOpen = TRUE;
  return TRUE;
}

void CZircelPort::CloseTrace() { m_bTraceOpen = FALSE; }
IUnknown* CZircelPort::GetCommDev() { return nullptr; }
LONG CZircelPort::GetChannel() { return -1; }
BOOL CZircelPort::ApplySuspend(DWORD, CoSuspendCfg*) { return TRUE; }
BOOL CZircelPort::QueryCapability() { return TRUE; }
int CZircelPort::Reserved56() { return 0; }
BOOL CZircelPort::GetHaltPc(DWORD*) { return FALSE; }
void CZircelPort::SetPortOption(DWORD) {}
BOOL CZircelPort::SupportsTimeMeasurement() { return FALSE; }

// The answer mirrors the request: asking is granted at once, while giving up returns FALSE because
// nothing is granted any more.
BOOL CZircelPort::RequestArbitration(BOOL request, BOOL* granted) {
  if (granted) *granted = request;
  return request;
}

BOOL CZircelPort::GetArbitration(BOOL*) { return FALSE; }
int CZircelPort::Reserved62() { return 0; }
int CZircelPort::Reserved63() { return 0; }
// The first generation has no port that sends the handler's line list: nothing to do there.
BOOL CZircelPort::SetDcacheRanges(void*) { return IsFirstGeneration(); }
BOOL CZircelPort::TransferRecords(BYTE*, BYTE*) { return FALSE; }
BOOL CZircelPort::EmemCtrl(DWORD, BOOL, BOOL, DWORD, DWORD) { return FALSE; }
BOOL CZircelPort::ReadDBGSR(BOOL) { return FALSE; }

// The core variants fix path 1, the core's own view. They hand on the memory status, where kMemOk
// means success, so the result must not be tested like a BOOL.
int CZircelPort::WriteCore(DWORD width, DWORD address, DWORD value, DWORD mask) {
  return Write(1, width, address, value, mask, FALSE);
}
int CZircelPort::ReadCore(DWORD width, DWORD address, DWORD* value) { return Read(1, width, address, value); }
int CZircelPort::WriteListCore(DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                               const DWORD* masks, DWORD reserved) {
  return WriteList(1, width, count, addresses, values, masks, reserved);
}
int CZircelPort::ReadListCore(DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                              IZEBFlagArray* reporter) {
  return ReadList(1, width, count, addresses, values, reporter);
}
int CZircelPort::WriteBlockCore(DWORD address, DWORD size, const BYTE* data, IZEBFlagArray* reporter) {
  return WriteBlock(1, address, size, data, reporter);
}
int CZircelPort::ReadBlockCore(DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter) {
  return ReadBlock(1, address, size, buffer, reporter);
}
int CZircelPort::ChecksumCore(DWORD address, DWORD size, DWORD* checksum) {
  return Checksum(1, address, size, checksum);
}

BOOL CZircelPort::Start(DWORD start, DWORD initialWait, DWORD pravConfig, BOOL* running) {
  return Go(start, initialWait, FALSE, 0, pravConfig, FALSE, running);
}

// The unsettled and reset findings of GetRunState are dropped here; a caller that has to react to
// a reset must call GetRunState itself.
BOOL CZircelPort::IsRunning(BOOL repeat, BOOL* running) {
  BOOL unsettled = FALSE, reset = FALSE;
  return GetRunState(repeat, 0, running, &unsettled, &reset);
}

int CZircelPort::CoreVersion() const { return m_pInfo ? m_pInfo->GetCoreGeneration() : 0; }

// ---- software breakpoints ----

int CZircelPort::SetSwBreakpoint(DWORD address, DWORD* saved) {
  // Instructions may start on a half-word, but the access is a whole aligned word, so bit 1 of the
  // address decides which half is replaced.
  const DWORD aligned = address & ~3u;
  DWORD word = 0;
  if (!ReadReg(aligned, &word)) return -1;
  if (saved) *saved = word;
  // 0xA000 is the 16-bit debug instruction. For address 0x80000102 and word 0x12345678 the upper
  // half is replaced, giving 0xA0005678.
  const DWORD patched = (address & 2) ? (word & 0x0000FFFF) | 0xA0000000 : (word & 0xFFFF0000) | 0xA000;
  DWORD back = 0;
  if (!WriteReg(aligned, patched) || !ReadReg(aligned, &back)) return -1;
  // Three outcomes: -1 when an access failed, 1 when the write went through but the memory does
  // not show it, as with read-only memory, and 0 when the breakpoint stands.
  return back != patched ? 1 : 0;
}

// Only the breakpoint's own half comes from the saved word; the other half is taken from memory as
// it is now, so a breakpoint set later in the neighbouring half survives. With saved 0x12345678
// and current 0xA000A000, clearing the upper half writes 0x1234A000.
BOOL CZircelPort::ClearSwBreakpoint(DWORD address, DWORD saved) {
  const DWORD aligned = address & ~3u;
  DWORD current = 0;
  if (!ReadReg(aligned, &current)) return FALSE;
  const DWORD restored =
      (address & 2) ? (saved & 0xFFFF0000) | (current & 0x0000FFFF) : (saved & 0x0000FFFF) | (current & 0xFFFF0000);
  return WriteReg(aligned, restored);
}

int CZircelPort::SetPvxBreakpoint(DWORD path, DWORD address, DWORD* saved) {
  const DWORD aligned = address & ~2u;
  const DWORD shift = (address & 2) ? 16 : 0;
  DWORD word = 0;
  if (Read(path, kWidth32, aligned, &word) != kMemOk) return -1;
  // Unlike SetSwBreakpoint, this saves just the replaced half-word, moved to the low 16 bits;
  // ClearPvxBreakpoint expects it in that form.
  if (saved) *saved = (word >> shift) & 0xFFFF;
  // The shifted mask keeps the half that is not patched: with shift 16 it is 0x0000FFFF and 0xFC01
  // lands in the upper half, with shift 0 it is 0xFFFF0000.
  const DWORD patched = (0xFC01u << shift) | (word & (0xFFFF0000u >> shift));
  DWORD back = 0;
  if (Write(path, kWidth32, aligned, patched, 0xFFFFFFFF, FALSE) != kMemOk ||
      Read(path, kWidth32, aligned, &back) != kMemOk)
    return -1;
  return back != patched ? 1 : 0;
}

BOOL CZircelPort::ClearPvxBreakpoint(DWORD path, DWORD address, DWORD saved) {
  const DWORD aligned = address & ~2u;
  const DWORD shift = (address & 2) ? 16 : 0;
  DWORD current = 0;
  if (Read(path, kWidth32, aligned, &current) != kMemOk) return FALSE;
  // The program may have overwritten the breakpoint since: then its half-word stays.
  if (IsFirstGeneration() && ((current >> shift) & 0xFFFF) != 0xFC01) return TRUE;
  const DWORD restored = ((saved & 0xFFFF) << shift) | (current & (0xFFFF0000u >> shift));
  return Write(path, kWidth32, aligned, restored, 0xFFFFFFFF, FALSE) == kMemOk;
}

// ---- trigger registers ----

int CZircelPort::PlanTriggerClear(TriggerClearWrite* writes) const {
  // The list can reach 19 entries, two for each of the 8 pairs and one for each of the 3 event
  // words, and the caller's array must hold them.
  int n = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(m_dwTriggerInUse & (1u << i))) continue;
    // The event word goes first, which switches the unit off before its address changes. It
    // carries no bit: the pair counts as in use until its address word is cleared too.
    writes[n++] = {m_dwCoreRegBase + kTrEvt + 8 * i, 0};
    writes[n++] = {m_dwCoreRegBase + kTrAdr + 8 * i, 1u << i};
  }
  for (int i = 0; i < 3; ++i) {
    const DWORD bit = 1u << (8 + i);
    if (m_dwTriggerInUse & bit) writes[n++] = {m_dwCoreRegBase + kZrEventWordOffsets[i], bit};
  }
  return n;
}

BOOL CZircelPort::ClearTriggerRegisters() {
  TriggerClearWrite writes[kTriggerClearWrites];
  const int n = PlanTriggerClear(writes);
  for (int i = 0; i < n; ++i) {
    if (!WriteReg(writes[i].address, 0)) return FALSE;
    // Bits are dropped one write at a time, so after a failure the mask still names what is left
    // and a later call takes up from there.
    m_dwTriggerInUse &= ~writes[i].bit;
  }
  m_dwTriggerInUse = 0;
  return TRUE;
}

BOOL CZircelPort::ClearTriggers() {
  if (HasTriggerUnits()) return ClearTriggerRegisters();
  if (!IsFirstGeneration()) return FALSE;
  RestorePravRegs();
  return TRUE;
}

BOOL CZircelPort::SetTriggers(const DWORD* record) {
  if (!record || !HasTriggerUnits()) return FALSE;
  if (!ClearTriggerRegisters()) return FALSE;
  // Words 0 to 7 of the record are the event words, 8 to 15 the addresses and 16 to 18 the three
  // single events; the mask picks among them. A mask of 0x103 sets pairs 0 and 1 and SWEVT.
  const DWORD mask = record[kTriggerMaskWord];
  BOOL ok = TRUE;
  // The clearing above touched only units marked in use. Here each wanted unit is switched off
  // whatever it held, before the first pair is loaded.
  for (int i = 0; ok && i < 8; ++i)
    if (mask & (1u << i)) ok = WriteReg(m_dwCoreRegBase + kTrEvt + 8 * i, 0);
  for (int i = 0; ok && i < 8; ++i) {
    if (!(mask & (1u << i))) continue;
    ok = WriteReg(m_dwCoreRegBase + kTrEvt + 8 * i, record[i]);
    if (ok) ok = WriteReg(m_dwCoreRegBase + kTrAdr + 8 * i, record[8 + i]);
    // A pair written in part is cleared with the others.
    m_dwTriggerInUse |= 1u << i;
  }
  for (int i = 0; ok && i < 3; ++i) {
    const DWORD bit = 1u << (8 + i);
    if (!(mask & bit)) continue;
    ok = WriteReg(m_dwCoreRegBase + kZrEventWordOffsets[i], record[16 + i]);
    // The bit is set even when the write failed, so that the clearing below also covers a register
    // whose state is unknown.
    m_dwTriggerInUse |= bit;
  }
  if (ok) return TRUE;
  ClearTriggerRegisters();
  return FALSE;
}

BOOL CZircelPort::GetTriggers(DWORD* record) {
  if (!record || !HasTriggerUnits()) return FALSE;
  BOOL ok = TRUE;
  for (int i = 0; i < 8; ++i) {
    // The read stands before the && so that it runs even after an earlier failure; the record gets
    // whatever could be read and the result tells whether it is complete.
    ok = ReadReg(m_dwCoreRegBase + kTrEvt + 8 * i, &record[i]) && ok;
    ok = ReadReg(m_dwCoreRegBase + kTrAdr + 8 * i, &record[8 + i]) && ok;
  }
  for (int i = 0; i < 3; ++i) ok = ReadReg(m_dwCoreRegBase + kZrEventWordOffsets[i], &record[16 + i]) && ok;
  return ok;
}

// ---- the older core's trigger and protection registers ----

void CZircelPort::BuildPravAddressTable() {
  m_pravAddr = {};
  // The table holds absolute addresses, so it has to be built again whenever the base changes.
  // Sets lie 0x400 apart and ranges 8: the upper code bound of set 2, range 1 is at base + 0xD80C.
  const DWORD r = m_dwCoreRegBase;
  for (DWORD s = 0; s < 4; ++s) {
    for (DWORD range = 0; range < 2; ++range) {
      m_pravAddr.dataLower[s][range] = r + 0xC000 + 0x400 * s + 8 * range;
      m_pravAddr.dataUpper[s][range] = r + 0xC004 + 0x400 * s + 8 * range;
      m_pravAddr.codeLower[s][range] = r + 0xD000 + 0x400 * s + 8 * range;
      m_pravAddr.codeUpper[s][range] = r + 0xD004 + 0x400 * s + 8 * range;
    }
    m_pravAddr.dataMode[s] = r + 0xE000 + 0x80 * s;
    m_pravAddr.codeMode[s] = r + 0xE200 + 0x80 * s;
  }
  m_pravAddr.trEvt[0] = r + 0xFD20;
  m_pravAddr.trEvt[1] = r + 0xFD24;
  m_pravAddr.events[0] = r + kSWEVT;
  m_pravAddr.events[1] = r + kEXEVT;
  m_pravAddr.events[2] = r + kCREVT;
  // This register lies below the core register base, not above it like the others.
  m_pravAddr.sbsrc = r - 0x44;
}

// The previous settings are taken back first because programming starts new records. When
// programming stops halfway, the records name what was already written and the second restore
// removes just that.
BOOL CZircelPort::WritePravRegs(const BYTE* block, DWORD setMask) {
  if (!block || !IsFirstGeneration() || HasTriggerUnits()) return FALSE;
  RestorePravRegs();
  if (ProgramPravRegs(block, setMask)) return TRUE;
  RestorePravRegs();
  return FALSE;
}

BOOL CZircelPort::SetModeBytes(int set, BOOL code, DWORD reg, DWORD value, DWORD mask) {
  DWORD old = 0;
  // Read, change and write back, so that the mode byte of the range not asked for keeps its value.
  if (!ReadReg(reg, &old) || !WriteReg(reg, (old & ~mask) | (value & mask))) return FALSE;
  const DWORD shift = code ? 8 : 0;
  // The record has two bits a side: 0 and 1 for the data ranges, 8 and 9 for the code ranges. A
  // code mask of 0xFF00 therefore sets bit 9. A failed access above leaves no mark.
  if (mask & 0xFF) m_dwPravSetRecord[set] |= 1u << shift;
  if (mask & 0xFF00) m_dwPravSetRecord[set] |= 2u << shift;
  return TRUE;
}

BOOL CZircelPort::ProgramPravRegs(const BYTE* block, DWORD setMask) {
  auto word = [block](DWORD offset) {
    DWORD v = 0;
    // The block is a plain byte pointer without guaranteed alignment, so words are copied out
    // instead of being read through a cast.
    std::memcpy(&v, block + offset, 4);
    return v;
  };
  const DWORD flags = word(kPravFlags);
  m_dwPravSetRecord[0] = 0;
  m_dwPravEventRecord = 0;
  // The trigger events are switched off while the ranges they refer to change, and get their new
  // values only after all bounds stand.
  if ((flags & 1) && !WriteReg(m_pravAddr.trEvt[0], 0)) return FALSE;
  if ((flags & 2) && !WriteReg(m_pravAddr.trEvt[1], 0)) return FALSE;
  // The data side (flags bits 24, 25, record bits 0, 1), then the code side (16, 17; 8, 9).
  for (int side = 0; side < 2; ++side) {
    const BOOL code = side == 1;
    const DWORD flagShift = code ? 16 : 24, recordShift = code ? 8 : 0;
    const DWORD modeOffset = code ? kPravCodeMode : kPravDataMode;
    const DWORD lowerOffset = code ? kPravCodeLower : kPravDataLower;
    const DWORD upperOffset = code ? kPravCodeUpper : kPravDataUpper;
    DWORD mask = 0;
    // Two flag bits a side select the mode bytes: flags 0x02010000 takes range 0 of the code side
    // (mask 0xFF) and range 1 of the data side (mask 0xFF00).
    if (flags & (1u << flagShift)) mask |= 0xFF;
    if (flags & (2u << flagShift)) mask |= 0xFF00;
    const DWORD value = block[modeOffset + 1] * 256u + block[modeOffset];
    for (int s = 0; s < 4; ++s) {
      if (!(setMask & (1u << s)) || !mask) continue;
      const DWORD modeReg = code ? m_pravAddr.codeMode[s] : m_pravAddr.dataMode[s];
      if (!SetModeBytes(s, code, modeReg, value, mask)) return FALSE;
      for (int range = 0; range < 2; ++range) {
        // SetModeBytes has just recorded the ranges it changed, and only their bounds are written;
        // a range without its flag keeps its old bounds.
        if (!(m_dwPravSetRecord[s] & (1u << (recordShift + range)))) continue;
        const DWORD lower = code ? m_pravAddr.codeLower[s][range] : m_pravAddr.dataLower[s][range];
        const DWORD upper = code ? m_pravAddr.codeUpper[s][range] : m_pravAddr.dataUpper[s][range];
        if (!WriteReg(lower, word(lowerOffset + 4 * range)) || !WriteReg(upper, word(upperOffset + 4 * range)))
          return FALSE;
      }
    }
  }
  struct Event {
    DWORD flag, record, offset, address;
  };
  // Flag bits and record bits differ: flag bit 5 asks for EXEVT, which is recorded as bit 9.
  // RestorePravRegs tests the record bits, so both tables must change together.
  const Event events[6] = {{1u << 0, 1u << 0, kPravTrEvt, m_pravAddr.trEvt[0]},
                           {1u << 1, 1u << 1, kPravTrEvt + 4, m_pravAddr.trEvt[1]},
                           {1u << 4, 1u << 8, kPravEvents, m_pravAddr.events[0]},
                           {1u << 5, 1u << 9, kPravEvents + 4, m_pravAddr.events[1]},
                           {1u << 6, 1u << 10, kPravEvents + 8, m_pravAddr.events[2]},
                           {1u << 11, 1u << 16, kPravSbsrc, m_pravAddr.sbsrc}};
  for (const Event& event : events) {
    if (!(flags & event.flag)) continue;
    if (!WriteReg(event.address, word(event.offset))) return FALSE;
    // Recorded only after the write succeeded, so a register that refused its value is not touched
    // by the restore.
    m_dwPravEventRecord |= event.record;
  }
  return TRUE;
}

BOOL CZircelPort::RestorePravRegs() {
  BOOL result = TRUE;
  const DWORD eventBits[5] = {1u << 0, 1u << 1, 1u << 8, 1u << 9, 1u << 10};
  const DWORD eventRegs[5] = {m_pravAddr.trEvt[0], m_pravAddr.trEvt[1], m_pravAddr.events[0], m_pravAddr.events[1],
                              m_pravAddr.events[2]};
  // Events are cleared before the ranges below, so that no trigger stays armed on bounds that are
  // being taken away. A failed write is reported but does not stop the others.
  for (int i = 0; i < 5; ++i) {
    if (!(m_dwPravEventRecord & eventBits[i])) continue;
    if (!WriteReg(eventRegs[i], 0)) result = FALSE;
    m_dwPravEventRecord &= ~eventBits[i];
  }
  if (m_dwPravEventRecord & (1u << 16)) {
    // A failure here leaves at once with this bit and the set records still standing, so the next
    // call comes back to them.
    if (!WriteReg(m_pravAddr.sbsrc, 0)) return FALSE;
  }
  m_dwPravEventRecord = 0;
  for (int side = 0; side < 2; ++side) {
    const BOOL code = side == 1;
    const DWORD recordShift = code ? 8 : 0;
    for (int s = 0; s < 4; ++s) {
      const DWORD record = (m_dwPravSetRecord[s] >> recordShift) & 3;
      if (!record) continue;
      const DWORD modeReg = code ? m_pravAddr.codeMode[s] : m_pravAddr.dataMode[s];
      DWORD mode = 0;
      // A mode word that could not be read is not written back (its other bytes are unknown).
      const BOOL modeRead = ReadReg(modeReg, &mode);
      if (!modeRead) result = FALSE;
      for (int range = 0; range < 2; ++range) {
        if (!(record & (1u << range))) continue;
        // Only the mode bytes of recorded ranges are zeroed: with record 2, mode 0x1234 becomes
        // 0x0034 and range 0 stays in force.
        mode &= ~(0xFFu << (8 * range));
        const DWORD lower = code ? m_pravAddr.codeLower[s][range] : m_pravAddr.dataLower[s][range];
        const DWORD upper = code ? m_pravAddr.codeUpper[s][range] : m_pravAddr.dataUpper[s][range];
        if (!WriteReg(lower, 0)) result = FALSE;
        if (!WriteReg(upper, 0)) result = FALSE;
      }
      if (modeRead && !WriteReg(modeReg, mode)) result = FALSE;
    }
  }
  for (DWORD& record : m_dwPravSetRecord) record = 0;
  return result;
}

BOOL CZircelPort::InvalidateCache() {
  if (!IsFirstGeneration()) return FALSE;
  const DWORD a = m_dwInvalidateCacheAddr;
  // Type 1 sets bit 5 of the word at offset 16 and keeps its other bits; type 2 writes 1 and then
  // 0 to the word at offset 20. With any other type there is nothing to do, which counts as
  // success.
  switch (m_dwInvalidateCacheType) {
    case 1: {
      DWORD value = 0;
      return ReadReg(a + 16, &value) && WriteReg(a + 16, value | 0x20);
    }
    case 2:
      return WriteReg(a + 20, 1) && WriteReg(a + 20, 0);
    default:
      return TRUE;
  }
}

// ---- co-processor ----

BOOL CZircelPort::ReadPvxContext(DWORD path, DWORD* record) {
  if (!record) return FALSE;
  // The caller fills in word 13, the module's base, and word 14, the start of the context memory;
  // the other words used here are results.
  const DWORD base = record[13];
  DWORD module = 0;
  // With bit 1 of the module's first word set the read is given up before any result is written.
  if (Read(path, kWidth32, base, &module) != kMemOk || (module & 2)) return FALSE;
  if (Read(path, kWidth32, base + 0x10, &record[8]) != kMemOk ||
      Read(path, kWidth32, base + 0x14, &record[9]) != kMemOk ||
      Read(path, kWidth32, base + 0x20, &record[12]) != kMemOk)
    return FALSE;
  record[10] = record[11] = 0;
  record[15] = (record[9] >> 8) & 0xFF;
  // Each channel's context takes 32 bytes: for channel 3, taken from bits 8 to 15 of word 9, it
  // starts 96 bytes after word 14's address.
  record[16] = record[14] + 32 * record[15];
  BYTE words[32] = {};
  if (ReadBlock(path, record[16], sizeof words, words, nullptr) != kMemOk) return FALSE;
  // Words 0 to 7 are replaced only once the whole block has arrived, but words 8 to 12 may already
  // be new when the call fails.
  std::memcpy(record, words, sizeof words);
  return TRUE;
}

BOOL CZircelPort::TriggerPvxChannel(DWORD path, const DWORD* request, int* result) {
  if (!m_pSetup || !request) return FALSE;
  DWORD control = 0, node = 0, status = 0;
  if (Read(path, kWidth32, request[2], &control) != kMemOk) return FALSE;
  // The low half of the control word is kept, the upper half comes from the request, and bit 6 is
  // set: 0x00120003 with a request of 0x00050000 gives 0x00050043.
  if (Write(path, kWidth32, request[2], (control & 0xFFFF) | (request[3] & 0xFFFF0000) | 0x40, 0xFFFFFFFF, FALSE) !=
      kMemOk)
    return FALSE;
  if (Read(path, kWidth32, request[1], &node) != kMemOk) return FALSE;
  if (Write(path, kWidth32, request[1], request[4] | 0x9400, 0xFFFFFFFF, FALSE) != kMemOk) return FALSE;
  // The node word is only borrowed for the trigger and gets its earlier value back before the
  // wait. The control word keeps its change.
  if (Write(path, kWidth32, request[1], node, 0xFFFFFFFF, FALSE) != kMemOk) return FALSE;
  if (request[5]) Sleep(request[5]);
  if (Read(path, kWidth32, request[0] + 16, &status) != kMemOk) return FALSE;
  if (result) *result = (status >> 2) & 1;
  return TRUE;
}

// ---- context and target routines ----

BOOL CZircelPort::SaveContext(DWORD* buffer) {
  if (!buffer) return TRUE;
  // The image is 156 bytes: 16 address registers, 16 data registers, three words from 0xFE00 and
  // the four single words at byte 140. RestoreContext relies on the same layout.
  BYTE bytes[kContextBytes] = {};
  DWORD addresses[4];
  DWORD words[4] = {};
  for (int i = 0; i < 4; ++i) addresses[i] = m_dwCoreRegBase + kZrContextWordOffsets[i];
  if (ReadBlockCore(m_dwCoreRegBase + kAddrRegs, 64, bytes, nullptr) != kMemOk ||
      ReadBlockCore(m_dwCoreRegBase + kDataRegs, 64, bytes + 64, nullptr) != kMemOk ||
      ReadBlockCore(m_dwCoreRegBase + 0xFE00, 12, bytes + 128, nullptr) != kMemOk ||
      ReadListCore(kWidth32, 4, addresses, words, nullptr) != kMemOk)
    return FALSE;
  std::memcpy(bytes + 140, words, sizeof words);
  // The caller's buffer is filled only after every read succeeded, so a failed save leaves an
  // earlier context in it intact.
  std::memcpy(buffer, bytes, sizeof bytes);
  return TRUE;
}

BOOL CZircelPort::RestoreContext(const DWORD* buffer) {
  if (!buffer) return TRUE;
  BYTE bytes[kContextBytes];
  std::memcpy(bytes, buffer, sizeof bytes);
  DWORD addresses[4];
  DWORD words[4];
  for (int i = 0; i < 4; ++i) addresses[i] = m_dwCoreRegBase + kZrContextWordOffsets[i];
  std::memcpy(words, bytes + 140, sizeof words);
  // The writes stop at the first failure, which leaves the core with a mix of restored and routine
  // values; FALSE means it must not be started as if restored.
  return WriteBlockCore(m_dwCoreRegBase + kAddrRegs, 64, bytes, nullptr) == kMemOk &&
         WriteBlockCore(m_dwCoreRegBase + kDataRegs, 64, bytes + 64, nullptr) == kMemOk &&
         WriteBlockCore(m_dwCoreRegBase + 0xFE00, 12, bytes + 128, nullptr) == kMemOk &&
         WriteListCore(kWidth32, 4, addresses, words, nullptr, 0) == kMemOk;
}

BOOL CZircelPort::StartTargetRoutine(DWORD start, const DWORD* data) {
  if (!data) return FALSE;
  BYTE bytes[32];
  std::memcpy(bytes, data, sizeof bytes);
  // The order matters: eight parameter registers, start address, then SWEVT, so that the debug
  // instruction halts the core, and the go last. The go word clears bit 1, the halt bit, and sets
  // bits 2 and 4 in the last status read, so 0x12 becomes 0x14; a stale status would write back
  // old bits.
  return WriteBlockCore(m_dwCoreRegBase + kDataRegs, sizeof bytes, bytes, nullptr) == kMemOk &&
         WriteReg(m_dwCoreRegBase + kPC, start) && WriteReg(m_dwCoreRegBase + kSWEVT, 0x2A) &&
         WriteReg(m_dwCoreRegBase + kDBGSR, (m_dwDebugStatus & ~0x16u) | 0x14);
}

BOOL CZircelPort::PollTargetRoutine(BOOL* finished, DWORD* data) {
  if (finished) *finished = FALSE;
  // A status that could not be read counts as still running, so the caller needs its own time
  // limit. FALSE comes only from a halted core whose results could not be fetched.
  if (!ReadDBGSR(FALSE) || !(m_dwDebugStatus & 2)) return TRUE;
  BYTE bytes[32] = {};
  if (ReadBlockCore(m_dwCoreRegBase + kDataRegs, sizeof bytes, bytes, nullptr) != kMemOk) return FALSE;
  if (data) std::memcpy(data, bytes, sizeof bytes);
  if (finished) *finished = TRUE;
  return TRUE;
}

CZircelPort::RoutineAnswer CZircelPort::StartTargetRoutineQueued(DWORD, const DWORD*, const SideWrite*, int) {
  return kRoutineStepByStep;
}

CZircelPort::RoutineAnswer CZircelPort::PollTargetRoutineQueued(BOOL*, DWORD*, const SideWrite*, int) {
  return kRoutineStepByStep;
}

BOOL CZircelPort::InitCodeRange() {
  // Spans code range 0 of set 0 over the whole address space. The bounds are written first and the
  // mode word last, so the range is not switched on with old bounds.
  return WriteReg(m_dwCoreRegBase + 0xD000, 0) && WriteReg(m_dwCoreRegBase + 0xD004, 0xFFFFFFFF) &&
         WriteReg(m_dwCoreRegBase + 0xFD20, 0x22) && WriteReg(m_dwCoreRegBase + 0xE200, 0x29);
}

// ---- address translation of path 1 ----

DWORD CZircelPort::TranslateLocalAddress(DWORD address, DWORD* size) const {
  if (!m_pInfo) return 0;
  DWORD dummy = 1;
  DWORD& count = size ? *size : dummy;
  // A size of zero is taken as one byte and written back as such, so the caller sees 1 afterwards.
  if (count == 0) count = 1;
  // Computed in 64 bits because an access near the top of the address space would wrap to a small
  // end and escape the cuts below.
  const uint64_t end = static_cast<uint64_t>(address) + count - 1;
  // Keeps the access inside [address, last].
  auto cut = [&](DWORD last) {
    // The caller gets the shortened size and must translate the rest anew. On version 3, 0x40
    // bytes at 0xC03FFFF0 become 0x10 bytes at 0xE83FFFF0.
    if (end > last) count = last - address + 1;
  };
  struct Region {
    DWORD first, last;
    int kind;  // 0 unchanged, 1 the fixed alias (mask, or), 2 a base of the information object
    DWORD mask, alias;
    DWORD base;
  };
  DWORD top = 0;
  const Region* regions = nullptr;
  size_t regionCount = 0;
  Region gen[5];
  if (CoreVersion() == 3) {
    top = 0xD40FFFFF;
    gen[0] = {0xC0000000, 0xC03FFFFF, 1, 0xFFFFFF, 0xE8000000, 0};
    gen[1] = {0xC0400000, 0xCFFFFFFF, 0, 0, 0, 0};
    gen[2] = {0xD0000000, 0xD00FFFFF, 1, 0xFFFFF, 0xE8400000, 0};
    gen[3] = {0xD0100000, 0xD3FFFFFF, 0, 0, 0, 0};
    gen[4] = {0xD4000000, 0xD40FFFFF, 1, 0xFFFFF, 0xE8500000, 0};
  } else {
    // The first generation translates on the 1.3 core only.
    if (IsFirstGeneration() || !m_pSetup || !m_pSetup->m_useTranslateAddr.GetItemValue()) return address;
    top = 0xD00FFFFF;
    gen[0] = {0xC0000000, 0xC00FFFFF, 2, 0, 0, m_pInfo->m_psprBaseAddr.GetItemValue()};
    gen[1] = {0xC0100000, 0xC01FFFFF, 0, 0, 0, 0};
    gen[2] = {0xC0200000, 0xC02FFFFF, 2, 0, 0, m_pInfo->m_icacheBaseAddr.GetItemValue()};
    gen[3] = {0xC0300000, 0xCFFFFFFF, 0, 0, 0, 0};
    gen[4] = {0xD0000000, 0xD00FFFFF, 2, 0, 0, m_pInfo->m_dsprBaseAddr.GetItemValue()};
  }
  regions = gen;
  regionCount = 5;
  // Accesses that lie wholly outside the local window pass with address and size unchanged.
  if (address > top || end < 0xC0000000) return address;
  if (address < 0xC0000000) {
    // An access that begins below the window and runs into it is cut at the border, because the
    // part inside may map elsewhere.
    cut(0xBFFFFFFF);
    return address;
  }
  // The five regions join without a gap from 0xC0000000 to top, so an address that comes this far
  // falls into one of them.
  for (size_t i = 0; i < regionCount; ++i) {
    const Region& r = regions[i];
    if (address < r.first || address > r.last) continue;
    cut(r.last);
    if (r.kind == 1) return (address & r.mask) | r.alias;
    if (r.kind == 2) return r.base + (address - r.first);
    return address;
  }
  return address;
}

// ---- the JTAG target information ----

const char* CZircelPort::GetClientName(DWORD type) {
  switch (type) {
    case 1:
      return "Vargul VQB";
    case 2:
      return "Vargul Ostrel";
    case 3:
      return "Vargul VQB16";
    case 128:
      return "No JTAG";
    case 129:
      return "No IO Mode";
    case 130:
      return "No Client";
    default:
      return "Unknown Client";
  }
}

void CZircelPort::WriteJtagTargetInfo(CZEBStdioFileWrapper& file) {
  // Each part has its own try block, so an exception costs only the remainder of that part.
  try {
    file.WriteString("\nSettings:\n");
    if (m_pSetup)
      m_pSetup->Dump(file);
    else
      file.WriteString("  (invalid setup object):\n");
  } catch (...) {
    // the dump goes on with the next part
  }
  try {
    file.WriteString("\nJTAG target infos:\n");
    file.WriteString(platform::Format("  JTAG-ID:           0x%08X\n", static_cast<unsigned>(m_dwJtagId)).c_str());
  } catch (...) {
  }
  try {
    if (m_bClientsValid)
      for (int i = 0; i < 4; ++i)
        file.WriteString(platform::Format("  Client %2d:        %s\n", i, GetClientNameAt(i)).c_str());
  } catch (...) {
  }
  try {
    // The clock value has no unit of its own: up to 50 it is shown as MHz, above that as kHz, so
    // 10 prints as 10 MHz and 500 as 500 kHz.
    file.WriteString(platform::Format("  UsedJtagClk:       %d %s\n", static_cast<int>(m_dwUsedJtagClk),
                                      m_dwUsedJtagClk > 50 ? "kHz" : "MHz")
                         .c_str());
    file.WriteString(platform::Format("  ExtVoltage:        %.1f V\n", static_cast<double>(m_fExtVoltage)).c_str());
    file.WriteString(platform::Format("  IntVoltageUsed:    %c\n", m_bIntVoltageUsed ? 'y' : 'n').c_str());
    file.WriteString(platform::Format("  PVX Cip-ID:        0x%08X\n", static_cast<unsigned>(m_dwPvxCipId)).c_str());
  } catch (...) {
  }
}
