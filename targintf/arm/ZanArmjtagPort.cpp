// The device access Cortex port: the connection to the server, list transfers with their retry
// and chunking rules, the memory operations, the user streams, trace registers and diagnostics.
// The debug sequences on the core are in CortexDebugSequences.cpp.
#include "targintf/arm/ZanArmjtagPort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Text.h"
#include "targintf/arm/Setup.h"

namespace {

// wait_list answers that let a list be sent again.
bool Retryable(zan_error_word error) { return error == 8 || error == 9; }

// Bytes per access for a width code: 1, 2 and 3 give 1, 2 and 4. Other codes give 4 as well, so
// the block operations check the range themselves.
DWORD UnitOf(DWORD width) { return width == 1 ? 1 : width == 2 ? 2 : 4; }

// The bits that a unit of this mode holds. WriteValues compares the caller's mask with them to see
// whether the old value has to be read first.
DWORD FullMask(DWORD mode) { return mode == 1 ? 0xFF : mode == 2 ? 0xFFFF : 0xFFFFFFFF; }

// Puts the value together lowest byte first, whatever the byte order of the host: the bytes 0x34,
// 0x12 give 0x1234. With fewer than four bytes the upper part stays zero.
DWORD GetUnit(const BYTE* p, DWORD unit) {
  DWORD v = 0;
  for (DWORD i = 0; i < unit; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}

// The reverse of GetUnit: the lowest byte goes first, and bits above the unit are dropped.
void PutUnit(BYTE* p, DWORD unit, DWORD v) {
  for (DWORD i = 0; i < unit; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Splits a block at an address into a head inside one unit, the whole units and a short tail:
// part(offset, count) for the head and the tail, whole(offset, length) for the units between;
// FALSE (and no tail) when whole fails.
template <class Part, class Whole>
BOOL SplitBlock(DWORD address, DWORD length, DWORD unit, Part&& part, Whole&& whole) {
  // The unit must be a power of two. With unit 4, address 0x1002 and length 9 the head is 2 bytes
  // at offset 0, one whole unit follows at offset 2 and the tail is 3 bytes at offset 6. A block
  // that ends inside its first unit, such as 2 bytes at 0x1001, is all head. The parts come in
  // rising order, on which the callers rely because they append one flag per byte.
  DWORD at = 0;
  const DWORD misalign = address & (unit - 1);
  if (misalign && length > 0) {
    at = std::min(unit - misalign, length);
    part(0, at);
  }
  const DWORD units = (length - at) / unit * unit;
  if (units > 0) {
    if (!whole(at, units)) return FALSE;
    at += units;
  }
  if (at < length) part(at, length - at);
  return TRUE;
}

// The entry of one chunk of a block access: `count` bytes at `address` from or into `data`.
zan_transaction ChunkEntry(uint8_t op, DWORD address, DWORD count, void* data) {
  // The count field has 16 bits, so the callers cut their blocks to kChunk first. The entry holds
  // a pointer and no copy, so the buffer has to stay valid until the list has been waited for.
  zan_transaction entry;
  entry.operation = op;
  entry.count = static_cast<uint16_t>(count);
  entry.address = address;
  entry.data = data;
  return entry;
}

}  // namespace

CZanArmjtagPort::CZanArmjtagPort(CSetup* setup, CInfo* info, DWORD* context, CZEBDiagHelper* owner)
    : CArmjtagPort(setup, info, context), m_client(owner) {
  m_pOwner = owner;
  // Every list asks the server to report a device reset that another client caused.
  m_client.SetListControl(ZAN_LIST_CONTROL_REPORT_RESET);
  // Queued block writes are the default; the value "1" alone turns them off, and WriteUnits then
  // sends one list and waits for it before the next.
  const char* classic = std::getenv("KRV_DRIVER_CMD_CLASSIC");
  m_bGroupedCommands = !(classic && std::strcmp(classic, "1") == 0);
  InitCoreContext(kCoreUnknown, 0);
}

CZanArmjtagPort::~CZanArmjtagPort() = default;

BOOL CZanArmjtagPort::InitPort(CZEBDiagHelper* owner) {
  m_dwRunState = 0;
  m_pOwner = owner;
  // The non-throwing new turns a lack of memory into a FALSE result. WriteBlock uses this buffer
  // for partial units, so InitPort has to come before block writes.
  m_pBuffer.reset(new (std::nothrow) BYTE[kBufferSize]);
  return m_pBuffer != nullptr;
}

void CZanArmjtagPort::Close() {
  m_pBuffer.reset();
  // Killing the server goes through the client, so it comes before the client is shut down.
  m_client.KillServer();
  m_client.Exit();
}

// Returns FALSE in every case, so that a caller can report and leave in one statement; without an
// owner the text is dropped.
BOOL CZanArmjtagPort::Fail(const char* text) {
  if (m_pOwner) m_pOwner->ReportError(text, E_FAIL, nullptr, nullptr, 0);
  return FALSE;
}

BOOL CZanArmjtagPort::Log(DWORD level, const char* text) {
  // The level serves as a filter here. The text is passed as an argument of "%s", so a percent
  // sign in it is not taken for a format.
  if (m_pOwner && m_pOwner->IsLogLevel(level)) m_pOwner->LevelPrintf(1, "%s", text);
  return TRUE;
}

void CZanArmjtagPort::Pause(DWORD ms) {
  // A sleep function that has been set replaces the real delay, and ElapsedMs takes its time from
  // m_now, so both have to follow the same clock for a timeout to work.
  if (m_sleep)
    m_sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD CZanArmjtagPort::ElapsedMs(std::chrono::steady_clock::time_point since) const {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - since).count());
}

DWORD CZanArmjtagPort::CoreTypeFromName(const std::string& name) {
  static const struct {
    const char* name;
    DWORD type;
  } kNames[] = {{"CORTEXM0", kCortexM0}, {"CORTEXM1", kCortexM1}, {"CORTEXM3", kCortexM3}, {"CORTEXM4", kCortexM4},
                {"CORTEXR4", kCortexR4}, {"CORTEXA8", kCortexA8}, {"CORTEXA9", kCortexA9}};
  // The whole name has to match, in upper or lower case; a name with a suffix gives kCoreUnknown.
  for (const auto& entry : kNames)
    if (platform::EqualsNoCase(name, entry.name)) return entry.type;
  return kCoreUnknown;
}

void CZanArmjtagPort::IdentifyProbe(const std::string& name) {
  // Both marks are cleared first and the second test runs only if the first fails, so at most one
  // is set. The words are searched with a blank on each side, so one at the very start or end of
  // the name does not count.
  m_bMiniProbe = m_bBoardProbe = FALSE;
  if (name.find(" MiniDrubble ") != std::string::npos || name.find(" miniDrubble ") != std::string::npos)
    m_bMiniProbe = TRUE;
  else if (name.find(" QF ") != std::string::npos || name.find(" Calvora ") != std::string::npos ||
           name.find(" XJ ") != std::string::npos)
    m_bBoardProbe = TRUE;
}

// ---------------------------------------------------------------- lists

BOOL CZanArmjtagPort::ExchangeEntry(zan_transaction& entry, BOOL report, int attempts) {
  zan_list list;
  list.count = 1;
  list.entries = &entry;
  zan_error_word error = 0;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    ++m_dwListsSent;
    // A list that cannot be sent ends the exchange at once. Further attempts are reserved for
    // lists that were sent and then answered with 8 or 9.
    if (!m_client.CheckResult(m_client.SendList(&list), "send_list", report)) return FALSE;
    error = m_client.WaitList(1000, &list);
    if (!Retryable(error)) break;
  }
  // Decides on the last answer: a retryable error that outlasted all attempts fails here like any
  // other.
  return m_client.CheckResult(error, "wait_list", FALSE);
}

BOOL CZanArmjtagPort::ExchangeGroup(zan_transaction* entries, int count) {
  // Each entry but the last carries the group mark, so the last one closes the group. This needs
  // at least one entry, and the count has to fit the 8-bit field of the list.
  for (int i = 0; i + 1 < count; ++i) entries[i].status = ZAN_TRA_GROUP_MARK;
  entries[count - 1].status = 0;
  zan_list list;
  list.count = static_cast<uint8_t>(count);
  list.entries = entries;
  ++m_dwListsSent;
  if (!m_client.CheckResult(m_client.SendList(&list), "send_list", FALSE)) return FALSE;
  if (!m_client.CheckResult(m_client.WaitList(1000, &list), "wait_list", FALSE)) return FALSE;
  // A good answer for the list is not enough: the group succeeds if each of its entries is done.
  // Unlike ExchangeEntry, this does not send the list again.
  for (int i = 0; i < count; ++i)
    if (!EntryDone(entries[i])) return FALSE;
  return TRUE;
}

// Sends the write once, whereas ReadUnit tries up to three times. The unnamed argument is the
// address space, which plays no part in the access.
BOOL CZanArmjtagPort::WriteUnit(DWORD width, DWORD, DWORD address, DWORD value, BOOL report) {
  ++m_dwListsSent;
  if (width == 1) return m_client.WriteU8(0, address, static_cast<uint8_t>(value), report);
  if (width == 2) return m_client.WriteU16(0, address, static_cast<uint16_t>(value), report);
  return m_client.WriteU32(0, address, value, report);
}

// The target value is written on success alone; after three failed tries it keeps what the caller
// put there.
BOOL CZanArmjtagPort::ReadUnit(DWORD width, DWORD, DWORD address, DWORD* value) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    ++m_dwListsSent;
    if (width == 1) {
      uint8_t v = 0;
      if (m_client.ReadU8(0, address, &v)) return *value = v, TRUE;
    } else if (width == 2) {
      uint16_t v = 0;
      if (m_client.ReadU16(0, address, &v)) return *value = v, TRUE;
    } else {
      uint32_t v = 0;
      if (m_client.ReadU32(0, address, &v)) return *value = v, TRUE;
    }
  }
  return FALSE;
}

// The one-entry lists of a block write, up to kQueuedLists of them sent before the oldest is
// waited for (the client library queues lists; the server runs them in order, each on its own).
// A list the wait answers with 8 or 9 is sent again on its own, up to three tries in all. `done`
// counts the bytes up to the first chunk that failed; the lists behind it that were already sent
// are waited for as well, so that none stays queued.
BOOL CZanArmjtagPort::WriteChunksQueued(uint8_t op, DWORD address, DWORD length, const BYTE* data, DWORD* done) {
  struct Queued {
    zan_transaction entry;
    zan_list list;
  };
  Queued queue[kQueuedLists];
  int head = 0, queued = 0;
  DWORD sent = 0;
  BOOL failed = FALSE;
  *done = 0;
  while (!failed && (sent < length || queued > 0)) {
    while (!failed && sent < length && queued < kQueuedLists) {
      // The queue is a ring: with 4 slots, head at 3 and 2 lists queued, the next free slot is (3
      // + 2) % 4 = 1. The slots do not move, which matters because each list points at the entry
      // beside it.
      Queued& q = queue[(head + queued) % kQueuedLists];
      const DWORD chunk = std::min(kChunk, length - sent);
      q.entry = ChunkEntry(op, address + sent, chunk, const_cast<BYTE*>(data + sent));
      q.list = zan_list{};
      q.list.count = 1;
      q.list.entries = &q.entry;
      ++m_dwListsSent;
      if (!m_client.CheckResult(m_client.SendList(&q.list), "send_list", TRUE)) {
        failed = TRUE;
        break;
      }
      ++queued;
      sent += chunk;
    }
    // Reached with nothing queued when a send failed and no earlier list is outstanding, so there
    // is nothing to wait for.
    if (queued == 0) break;
    Queued& q = queue[head];
    zan_error_word error = m_client.WaitList(1000, &q.list);
    head = (head + 1) % kQueuedLists;
    --queued;
    // After a failed send the older lists are still waited for but no longer counted, so the byte
    // count can be lower than what arrived. WriteUnits then writes those bytes once more if it has
    // flags.
    if (failed) continue;
    if (Retryable(error)) {
      // The repeat works on a copy with its result fields cleared. Two attempts here and the first
      // send make three in all.
      zan_transaction again = q.entry;
      again.done = 0, again.status = 0, again.error = 0;
      if (ExchangeEntry(again, TRUE, 2)) {
        *done += again.count;
        continue;
      }
      failed = TRUE;
    } else if (m_client.CheckResult(error, "wait_list", FALSE)) {
      *done += q.entry.count;
    } else {
      failed = TRUE;
    }
  }
  // Lists sent behind a failed one still answer: take them off the queue.
  while (queued > 0) {
    m_client.WaitList(1000, &queue[head].list);
    head = (head + 1) % kQueuedLists;
    --queued;
  }
  return !failed;
}

BOOL CZanArmjtagPort::WriteUnits(DWORD width, DWORD space, DWORD address, DWORD length, const BYTE* data,
                                 IZEBFlagArray* flags) {
  if (width < 1 || width > 3) return FALSE;
  // The operation code depends on the width: 1, 5 and 9 write units of 1, 2 and 4 bytes, and
  // ReadUnits uses 0, 4 and 8 for the same widths.
  const uint8_t op = width == 1 ? 1 : width == 2 ? 5 : 9;
  const DWORD unit = UnitOf(width);
  DWORD done = 0;
  BOOL failed = FALSE;
  if (m_bGroupedCommands) {
    failed = !WriteChunksQueued(op, address, length, data, &done);
  } else {
    while (done < length) {
      const DWORD chunk = std::min(kChunk, length - done);
      zan_transaction entry = ChunkEntry(op, address + done, chunk, const_cast<BYTE*>(data + done));
      if (!ExchangeEntry(entry, TRUE)) {
        failed = TRUE;
        break;
      }
      done += chunk;
    }
  }
  if (!failed) return flags ? SUCCEEDED(flags->ClearNextFlags(length)) : TRUE;
  // Without flags the caller could not learn which bytes failed, so there is no second pass unit
  // by unit.
  if (!flags) return FALSE;
  if (done > 0) flags->ClearNextFlags(done);
  // Starts again at the first byte not known to be written and gives each unit its own chance, so
  // one bad address does not spoil its whole chunk. The result is TRUE even if units fail; the set
  // flags tell, and FinishFlags counts them.
  for (DWORD at = done; at < length; at += unit) {
    const DWORD n = std::min(unit, length - at);
    const BOOL ok = WriteUnit(width, space, address + at, GetUnit(data + at, n), TRUE);
    const HRESULT hr = ok ? flags->ClearNextFlags(n) : flags->SetNextFlags(n);
    if (FAILED(hr)) return ok;
  }
  return TRUE;
}

// A chunk that fails is read again unit by unit; without a flag array the result is FALSE when
// any unit failed (a buffer with holes is no success).
BOOL CZanArmjtagPort::ReadUnits(DWORD width, DWORD space, DWORD address, DWORD length, BYTE* data,
                                IZEBFlagArray* flags) {
  if (width < 1 || width > 3) return FALSE;
  const uint8_t op = width == 1 ? 0 : width == 2 ? 4 : 8;
  const DWORD unit = UnitOf(width);
  DWORD done = 0;
  BOOL failed = FALSE;
  while (done < length) {
    const DWORD chunk = std::min(kChunk, length - done);
    zan_transaction entry = ChunkEntry(op, address + done, chunk, data + done);
    if (!ExchangeEntry(entry, TRUE)) {
      failed = TRUE;
      break;
    }
    done += chunk;
  }
  if (!failed) return flags ? SUCCEEDED(flags->ClearNextFlags(length)) : TRUE;
  if (flags && done > 0) flags->ClearNextFlags(done);
  BOOL all = TRUE;
  // Bytes of a unit that cannot be read stay as they are in the buffer, and their flags are set.
  for (DWORD at = done; at < length; at += unit) {
    const DWORD n = std::min(unit, length - at);
    DWORD value = 0;
    const BOOL ok = ReadUnit(width, space, address + at, &value);
    if (ok)
      PutUnit(data + at, n, value);
    else
      all = FALSE;
    if (flags) {
      const HRESULT hr = ok ? flags->ClearNextFlags(n) : flags->SetNextFlags(n);
      if (FAILED(hr)) return ok;
    }
  }
  return flags ? TRUE : all;
}

// ---------------------------------------------------------------- memory operations

BOOL CZanArmjtagPort::CheckMemoryCall(DWORD space) {
  if (!m_bConnected) return Fail("Target not connected !");
  // The address spaces are 0 to 2. The connection is tested first, so a port that is not connected
  // reports that, whatever the space.
  if (space > 2) return Fail("Invalid address space !");
  return TRUE;
}

BOOL CZanArmjtagPort::CheckModeAlignment(DWORD mode, DWORD address) {
  if (mode < 1 || mode > 3) return Fail("Invalid access mode for memory access !");
  // Mode 2 needs an even address and mode 3 a multiple of 4; mode 1 takes any address.
  if ((mode == 2 && (address & 1)) || (mode == 3 && (address & 3)))
    return Fail("Invalid function argument ! Please report !");
  return TRUE;
}

BOOL CZanArmjtagPort::FinishFlags(BOOL result, IZEBFlagArray* flags, BOOL* ok, BOOL report) {
  // Separates two outcomes: the return value says whether the operation ran, and *ok whether every
  // flagged element succeeded. With 1 failed byte out of 100 the call returns TRUE and *ok is
  // FALSE.
  if (ok) *ok = result;
  if (result && flags) {
    ULONG failed = 0;
    flags->GetFlagCount(TRUE, &failed);
    if (failed != 0) {
      if (ok) *ok = FALSE;
      if (report) Fail("Operation has failed partly !");
    }
  }
  return result;
}

BOOL CZanArmjtagPort::WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) {
  // With no flag array a failed write makes the call itself fail, in contrast to ReadValue, where
  // it shows in the valid mark.
  return WriteValues(mode, space, 1, &address, &value, &mask, nullptr, ok);
}

BOOL CZanArmjtagPort::ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) {
  return ReadValues(mode, space, 1, &address, value, nullptr, valid);
}

BOOL CZanArmjtagPort::WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                                  const DWORD* masks, IZEBFlagArray* flags, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!CheckMemoryCall(space)) return FALSE;
  if (flags) flags->SetCursor(0);
  BOOL result = TRUE;
  BOOL allDone = TRUE;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD mask = masks ? masks[i] : 0xFFFFFFFF;
    // A zero mask changes nothing, so the entry counts as done without any access, and its flag
    // still has to be moved past to keep flags and entries in step.
    if (mask == 0) {
      if (flags) flags->ClearNextFlags(1);
      continue;
    }
    // A bad mode or address ends the whole call. The entries before it have already been written
    // and stay so.
    if (!CheckModeAlignment(mode, addresses[i])) {
      result = FALSE;
      break;
    }
    DWORD value = values[i];
    BOOL entryOk = TRUE;
    const DWORD full = FullMask(mode);
    // A partial mask needs the old value. In mode 2, value 0x1234 with mask 0x00FF over an old
    // 0xABCD writes 0xAB34. If the read fails, the setup item decides between taking the old value
    // as 0 and giving the entry up.
    if ((mask & full) != full) {
      DWORD old = 0;
      if (!ReadUnit(mode, space, addresses[i], &old)) {
        if (m_pSetup && m_pSetup->m_ignoreReadErrorOnMaskedWrite.GetItemValue())
          old = 0;
        else
          entryOk = FALSE;
      }
      value = (mask & value) | (~mask & old);
    }
    if (entryOk) entryOk = WriteUnit(mode, space, addresses[i], value & full, TRUE);
    if (!entryOk) allDone = FALSE;
    if (flags) entryOk ? flags->ClearNextFlags(1) : flags->SetNextFlags(1);
  }
  // With flags the failed entries are marked there and the call still succeeds; without them the
  // return value has to carry the failure.
  if (result && !flags && !allDone) result = FALSE;
  return FinishFlags(result, flags, ok, TRUE);
}

BOOL CZanArmjtagPort::ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values,
                                 IZEBFlagArray* flags, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!CheckMemoryCall(space)) return FALSE;
  if (flags) flags->SetCursor(0);
  BOOL result = TRUE;
  BOOL allDone = TRUE;
  for (DWORD i = 0; i < count; ++i) {
    if (!CheckModeAlignment(mode, addresses[i])) {
      result = FALSE;
      break;
    }
    DWORD value = 0;
    const BOOL entryOk = ReadUnit(mode, space, addresses[i], &value);
    if (entryOk) values[i] = value;
    if (!entryOk) allDone = FALSE;
    if (flags) entryOk ? flags->ClearNextFlags(1) : flags->SetNextFlags(1);
  }
  // A single value the target refuses reads as not valid; the call itself succeeds.
  if (result && !flags && !allDone) {
    if (ok) *ok = FALSE;
    return count == 1 ? TRUE : FALSE;
  }
  return FinishFlags(result, flags, ok, TRUE);
}

BOOL CZanArmjtagPort::WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data,
                                 IZEBFlagArray* flags, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!CheckMemoryCall(space)) return FALSE;
  if (mode < 1 || mode > 3) return Fail("Invalid access mode for memory access !");
  if (flags) flags->SetCursor(0);
  const DWORD unit = UnitOf(mode);
  // Exists between InitPort and Close; the head and the tail are merged in it.
  BYTE* scratch = m_pBuffer.get();
  BOOL partsDone = TRUE;
  // A head or tail inside one unit: read the unit, put the bytes in, write it back.
  auto modify = [&](DWORD at, DWORD count) {
    // For 2 bytes at 0x1002 in mode 3 the base is 0x1000: bytes 2 and 3 come from the caller, and
    // bytes 0 and 1 are written back as they were read.
    const DWORD base = (address + at) & ~(unit - 1);
    DWORD old = 0;
    BOOL done = ReadUnit(mode, space, base, &old);
    if (!done && m_pSetup && m_pSetup->m_ignoreReadErrorOnMaskedWrite.GetItemValue()) {
      old = 0;
      done = TRUE;
    }
    if (done) {
      PutUnit(scratch, unit, old);
      std::memcpy(scratch + (address + at - base), data + at, count);
      done = WriteUnit(mode, space, base, GetUnit(scratch, unit), TRUE);
    }
    if (!done) partsDone = FALSE;
    // One flag per byte, also for a partial unit, so that flag n always belongs to byte n of the
    // block.
    if (flags) done ? flags->ClearNextFlags(count) : flags->SetNextFlags(count);
  };
  BOOL result = SplitBlock(address, length, unit, modify, [&](DWORD at, DWORD units) {
    return WriteUnits(mode, space, address + at, units, data + at, flags);
  });
  // SplitBlock learns nothing of a failed head or tail, so partsDone brings it into the result
  // when no flags can show it.
  if (result && !flags && !partsDone) result = FALSE;
  return FinishFlags(result, flags, ok, TRUE);
}

BOOL CZanArmjtagPort::ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer,
                                IZEBFlagArray* flags, BOOL* ok) {
  if (ok) *ok = FALSE;
  if (!CheckMemoryCall(space)) return FALSE;
  if (mode < 1 || mode > 3) return Fail("Invalid access mode for memory access !");
  if (flags) flags->SetCursor(0);
  const DWORD unit = UnitOf(mode);
  BOOL partsDone = TRUE;
  auto part = [&](DWORD at, DWORD count) {
    // Reads the whole unit around the part and copies out the wanted bytes, so the access itself
    // stays aligned to the mode.
    const DWORD base = (address + at) & ~(unit - 1);
    DWORD value = 0;
    const BOOL done = ReadUnit(mode, space, base, &value);
    if (done) {
      BYTE bytes[4];
      PutUnit(bytes, unit, value);
      std::memcpy(buffer + at, bytes + (address + at - base), count);
    } else {
      partsDone = FALSE;
    }
    if (flags) done ? flags->ClearNextFlags(count) : flags->SetNextFlags(count);
  };
  BOOL result = SplitBlock(address, length, unit, part, [&](DWORD at, DWORD units) {
    return ReadUnits(mode, space, address + at, units, buffer + at, flags);
  });
  if (result && !flags && !partsDone) result = FALSE;
  // Partial failures of a block read are not reported as an error text, unlike those of a write;
  // the caller sees them in *ok and the flags.
  return FinishFlags(result, flags, ok, FALSE);
}

BOOL CZanArmjtagPort::FillMemory(DWORD mode, DWORD space, DWORD address, DWORD count, DWORD pattern) {
  if (!CheckMemoryCall(space)) return FALSE;
  if (!CheckModeAlignment(mode, address)) return FALSE;
  const DWORD unit = UnitOf(mode);
  // The count is in units, not bytes: mode 2 with count 3 at 0x100 writes 0x100, 0x102 and 0x104.
  // The first failure ends the fill and leaves the earlier units written.
  for (DWORD i = 0; i < count; ++i)
    if (!WriteUnit(mode, space, address + i * unit, pattern, TRUE)) return FALSE;
  return TRUE;
}

BOOL CZanArmjtagPort::CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length) {
  if (!CheckMemoryCall(space)) return FALSE;
  BYTE local[kChunk];
  // The ranges may overlap. When the source lies below the destination the copy runs from the end,
  // as otherwise early chunks would overwrite source bytes that are still to be read.
  const bool backwards = source < destination;
  DWORD remaining = length;
  while (remaining > 0) {
    const DWORD chunk = std::min(kChunk, remaining);
    const DWORD offset = backwards ? remaining - chunk : length - remaining;
    // Byte width frees both addresses from any alignment. Each chunk is read in full before it is
    // written, so an overlap inside one chunk does no harm.
    if (!ReadUnits(1, space, source + offset, chunk, local, nullptr)) return FALSE;
    if (!WriteUnits(1, space, destination + offset, chunk, local, nullptr)) return FALSE;
    remaining -= chunk;
  }
  return TRUE;
}

BOOL CZanArmjtagPort::CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) {
  if (!m_bConnected) return Fail("Target not connected !");
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  calc.Clear();
  BOOL result = TRUE;
  if (space > 2) {
    result = Fail("Invalid address space !");
  } else {
    // The target is read in whole words while the sum covers exactly the requested bytes. For 6
    // bytes at 0x1003 the read starts at 0x1000 with 3 bytes to skip and takes (3 + 6 + 3) & ~3 =
    // 12 bytes, of which 6 are used.
    const DWORD start = address & ~3u;
    DWORD skip = address - start;
    DWORD toRead = (skip + length + 3) & ~3u;
    DWORD wanted = length;
    DWORD at = start;
    std::unique_ptr<BYTE[]> local(new BYTE[4096]);
    while (toRead > 0 && wanted > 0) {
      const DWORD block = std::min<DWORD>(4096, toRead);
      if (!ReadUnits(3, space, at, block, local.get(), nullptr)) {
        result = FALSE;
        break;
      }
      const DWORD use = std::min(block - skip, wanted);
      calc.AddBlock(use, local.get() + skip);
      wanted -= use;
      // Only the first block has leading bytes to leave out.
      skip = 0;
      at += block;
      toRead -= block;
    }
  }
  // Filled in after a failure too, then with the sum of the blocks read so far, so the return
  // value has to be checked first.
  if (crc) *crc = static_cast<WORD>(calc.GetCRC());
  return result;
}

// ---------------------------------------------------------------- user streams

BOOL CZanArmjtagPort::WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) {
  if (written) *written = 0;
  if (!m_bConnected) return Fail("Target not connected !");
  // Channel 0 is the one served here, and bit 0 of the mask has to be set for it. Otherwise the
  // call succeeds with nothing written.
  if (channel != 0 || !(m_dwSimioMask & 1)) return TRUE;
  DWORD control = 0;
  if (!Rd32(m_dwSimioAddr0, &control)) return FALSE;
  // Bits 15:8 must hold 0xAA and bit 23 must be set before the buffer is filled. If not, the
  // caller gets TRUE with 0 bytes and can try again later.
  if (((control >> 8) & 0xFF) != 0xAA || !(control & (1u << 23))) return TRUE;
  // One call passes on at most 64 bytes; the caller has to go by *written and send the rest with
  // further calls.
  const DWORD n = std::min<DWORD>(length, 64);
  if (n == 0) return TRUE;
  for (DWORD at = 0; at < n; at += 4) {
    DWORD word = 0;
    // The last word is filled up with zero bytes: 5 bytes make two words, the second with one data
    // byte.
    for (DWORD b = 0; b < 4 && at + b < n; ++b) word |= static_cast<DWORD>(data[at + b]) << (8 * b);
    if (!Wr32(m_dwSimioAddr0 + 8 + at, word)) return FALSE;
    if (written) *written += std::min<DWORD>(4, n - at);
  }
  // The control word is written last, after the data is in place: clearing bit 23 hands the buffer
  // over, and bits 22:16 take the length. For 5 bytes, 0x0080AA00 becomes 0x0005AA00.
  control = (control & ~(0x7Fu << 16) & ~(1u << 23)) | (n << 16);
  return Wr32(m_dwSimioAddr0, control);
}

BOOL CZanArmjtagPort::ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read) {
  if (read) *read = 0;
  if (!m_bConnected) return Fail("Target not connected !");
  if (channel != 0 || !(m_dwSimioMask & 1)) return TRUE;
  DWORD control = 0;
  if (!Rd32(m_dwSimioAddr0 + 72, &control)) return FALSE;
  // The read direction has its own control word at offset 72, with bit 7 as the mark for waiting
  // data and the length in bits 6:0: 0xAA85 announces 5 bytes.
  if (((control >> 8) & 0xFF) != 0xAA || !(control & 0x80)) return TRUE;
  const DWORD n = control & 0x7F;
  // A buffer that is too small gets nothing: the data stays with its mark set, and a later call
  // with more room can fetch it.
  if (size < n) return TRUE;
  for (DWORD at = 0; at < n; at += 4) {
    DWORD word = 0;
    if (!Rd32(m_dwSimioAddr0 + 80 + at, &word)) return FALSE;
    for (DWORD b = 0; b < 4 && at + b < n; ++b) buffer[at + b] = static_cast<BYTE>(word >> (8 * b));
    if (read) *read += std::min<DWORD>(4, n - at);
  }
  // Clearing bit 7 releases the buffer, so this comes after the last data word has been read.
  return Wr32(m_dwSimioAddr0 + 72, control & ~0x80u);
}

// ---------------------------------------------------------------- trace registers

BOOL CZanArmjtagPort::ReadEtmReg(DWORD offset, DWORD* value) {
  // A base of 0xFFFFFFFF means that the core context has no such unit. That is reported, while an
  // offset that is not a multiple of 4 just gives FALSE.
  if (m_ctx.etm[0] == 0xFFFFFFFF) return Fail("Function not implemented ! Please report !");
  if (offset & 3) return FALSE;
  return ReadUnit(3, 2, m_ctx.etm[0] + offset, value);
}

BOOL CZanArmjtagPort::WriteEtmReg(DWORD offset, DWORD value) {
  if (m_ctx.etm[0] == 0xFFFFFFFF) return Fail("Function not implemented ! Please report !");
  if (offset & 3) return FALSE;
  return WriteUnit(3, 2, m_ctx.etm[0] + offset, value, TRUE);
}

BOOL CZanArmjtagPort::ReadEtbReg(DWORD offset, DWORD* value) {
  if (m_ctx.etb == 0xFFFFFFFF) return Fail("Function not implemented ! Please report !");
  if (offset & 3) return FALSE;
  return ReadUnit(3, 2, m_ctx.etb + offset, value);
}

BOOL CZanArmjtagPort::WriteEtbReg(DWORD offset, DWORD value) {
  if (m_ctx.etb == 0xFFFFFFFF) return Fail("Function not implemented ! Please report !");
  if (offset & 3) return FALSE;
  return WriteUnit(3, 2, m_ctx.etb + offset, value, TRUE);
}

BOOL CZanArmjtagPort::ReadEtbData(DWORD offset, DWORD* buffer, DWORD count) {
  if (m_ctx.etb == 0xFFFFFFFF) return Fail("Function not implemented ! Please report !");
  if (count == 0) return TRUE;
  BOOL all = TRUE;
  // The offset stays the same for every word, so it has to name a register that moves on to the
  // next word by itself. A failed read does not stop the loop.
  for (DWORD i = 0; i < count; ++i)
    if (!ReadUnit(3, 2, m_ctx.etb + offset, &buffer[i])) all = FALSE;
  return all ? TRUE : Fail("Operation has failed partly !");
}

BOOL CZanArmjtagPort::ReadCacheMmuInfo() {
  if (m_pInfo)
    for (auto& item : m_pInfo->m_cacheTlb) item.SetVariable(0);
  return TRUE;
}

// ---------------------------------------------------------------- connection and diagnostics

BOOL CZanArmjtagPort::Connect(DWORD option, BOOL* running) {
  m_dwReportedState = 0;
  // Dropped before the first step that can fail: while it is FALSE, CheckMemoryCall refuses the
  // memory operations.
  m_bConnected = FALSE;
  if (!m_pSetup) return FALSE;
  if (!m_client.Init(m_pSetup->GetZanApiPath().c_str(), nullptr)) {
    m_client.Exit();
    return FALSE;
  }
  // A server that is already running is preferred; one is started if opening fails, and then
  // opened in a second attempt.
  if (!m_client.Port() && !m_client.OpenServer(*m_pSetup)) {
    if (m_client.StartServer(*m_pSetup)) m_client.OpenServer(*m_pSetup);
  }
  // The port number decides, not the results of the calls above. The general message is left out
  // when the client has already recorded a cause, so that the more exact one stands.
  if (!m_client.Port()) return m_client.CauseRecorded() ? FALSE : Fail("No JTAG ZAN Server found !");
  if (!AttachCore(option, running)) {
    // Gives the device back when the core cannot be attached, so a failed Connect does not keep it
    // occupied.
    m_client.DisconnectDevice();
    return FALSE;
  }
  return TRUE;
}

void CZanArmjtagPort::ReleaseTarget(BOOL full) {
  m_bMiniProbe = m_bBoardProbe = FALSE;
  if (m_client.Port()) {
    // Leaving debug state needs the device, so it comes before the disconnect. The connected mark
    // is cleared below even when no server port is open.
    if (m_bConnected) LeaveDebug(full);
    m_client.DisconnectDevice();
  }
  m_bConnected = FALSE;
}

void CZanArmjtagPort::WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) {
  try {
    file.WriteString("\nSettings:\n");
    if (m_pSetup) m_pSetup->Dump(file);
    CArmjtagPort::WriteDiagInfo(file, argument);
    file.WriteString("\nCommunication device:\n");
    file.WriteString(platform::Format("  Type/Firmware:  %s\n", GetCommDevTypeName().c_str()).c_str());
    file.WriteString(platform::Format("  Serial Number:  %d\n", static_cast<int>(GetCommDevSerialNumber())).c_str());
    char* text = nullptr;
    size_t size = 0;
    // The client writes to a FILE, so its part is collected in memory first and then passed on to
    // the report file.
    if (std::FILE* memory = open_memstream(&text, &size)) {
      m_client.WriteDiagInfo(memory);
      // The text pointer and size are valid once the stream has been closed, so the close comes
      // before the text is used.
      std::fclose(memory);
      if (text) file.WriteString(text);
    }
    // The memory stream leaves its buffer to the caller; if it could not be opened, the pointer
    // may still be null, which free accepts.
    std::free(text);
  } catch (...) {
    // the report ends here
  }
}
