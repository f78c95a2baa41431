/*
 * Drives a debug core through lists of transactions: memory transfers, single accesses and
 * instruction swaps end in zdb_exchange_list, which sends a list over the port and waits for it.
 * Breakpoints live in one table split by index into hardware code, hardware data and software
 * entries, with the limits taken from HwCode() and HwData(). Setting or removing a breakpoint
 * mainly edits this table and marks changes as pending; ApplyBreakpoints then carries them to the
 * target, and PollBreakpoints refuses to run before that. Open has to come first, because it fills
 * the port, the description and the counts that the other methods read.
 */
#include "zan/zdb/ZdbCoreInstanceQndJtagBase.h"

#include <cstring>

#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"

// Returns true when the list must not be sent. Both excess values stay 0 when a count, map or
// operation rule is broken; they are non-zero when a size passes the limit, so a caller can tell
// the two cases apart.
bool zdb_check_list_size(const zan_list* list, uint32_t* replyExcess, uint32_t* requestExcess) {
  *replyExcess = 0;
  *requestExcess = 0;
  if (list->count > 32) return true;
  // Both directions start with 12 bytes, and an entry adds 8 to the request and 4 to the reply
  // before its data. A 5-byte entry whose low operation bits are 0 gives a request of 20 and a
  // reply of 12 + 4 + 8 = 24.
  uint32_t request = 12, reply = 12;
  int firstMap = -1;
  const bool counted = (list->flags & 0x100u) == 0;
  for (unsigned i = 0; i < list->count; ++i) {
    const zan_transaction& t = list->entries[i];
    request += 8;
    reply += 4;
    const bool upper = t.operation >= 0x10 && t.operation <= 0x1F;
    if (!upper) {
      // Different maps may share a list as long as none is above 140. Entries with operations 0x10
      // to 0x1F take no part in this check, so the first map comes from the first entry outside
      // that group.
      if (firstMap < 0)
        firstMap = t.map;
      else if (t.map != firstMap && (t.map > 140 || firstMap > 140))
        return true;
    }
    // With flag 0x100 set, data sizes and unknown operations are not looked at; the map rule above
    // still holds.
    if (!counted) continue;
    if (t.operation <= 0x0F) {
      // Data is rounded up to whole 4-byte words. Low operation bits 0 load the reply, 1 the
      // request, and 2 or 3 both.
      const uint32_t data = (t.count + 3u) & ~3u;
      if ((t.operation & 3) != 0) request += data;
      if ((t.operation & 3) != 1) reply += data;
    } else if (t.operation >= 0x20 && t.operation <= 0x2F) {
      // These operations carry half their count in the request, but at least 4 bytes: a count of 8
      // adds 4, a count of 20 adds 10.
      request += t.count <= 8 ? 4 : t.count / 2u;
    } else if (!upper) {
      return true;
    }
  }
  if (request > ZDB_LIST_LIMIT) *requestExcess = request - ZDB_LIST_LIMIT;
  if (reply > ZDB_LIST_LIMIT) *replyExcess = reply - ZDB_LIST_LIMIT;
  return *requestExcess != 0 || *replyExcess != 0;
}

void zdb_exchange_list(ZdbCoreInstanceQndJtagBase* instance, zan_list* list, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  zan_port* port = instance->Port();
  // The exchange collects its errors in a word of its own, because the test for a pure time-out
  // below would fail if bits from an earlier call were mixed in.
  zan_error_word e = 0;
  api->send_list(port, list, &e);
  api->wait_list(port, instance->Timeout(), list, &e);
  if (e == ZAN_ERR_TIMEOUT) {
    zan_error_word cancel = 0;
    api->cancel_lists(port, instance->Timeout(), &cancel);
    e |= cancel;
  }
  *error |= e;
}

// timeout_ has no default in the class, so it must get its value here to be usable before
// SetTimeout is called.
ZdbCoreInstanceQndJtagBase::ZdbCoreInstanceQndJtagBase() : timeout_(kZdbInitialTimeout) {
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
}

uint8_t ZdbCoreInstanceQndJtagBase::DebugMap() const {
  return description_.map_override != 0xFF ? description_.map_override : description_.default_map;
}

// The count is capped at the table size, which keeps indexes built from it inside entries_.
unsigned ZdbCoreInstanceQndJtagBase::HwCode() const {
  return description_.hw_code_breakpoints < ZDB_BREAKPOINTS ? description_.hw_code_breakpoints : ZDB_BREAKPOINTS;
}

// Data entries get at most what the code entries leave, so HwCode() + HwData() never passes the
// table size and can serve as the first software index. Counts of 4 and 4 give code 0 to 3, data 4
// to 7 and software from 8.
unsigned ZdbCoreInstanceQndJtagBase::HwData() const {
  const unsigned room = ZDB_BREAKPOINTS - HwCode();
  return description_.hw_data_breakpoints < room ? description_.hw_data_breakpoints : room;
}

// The key is cut to 16 bits before the search, so 0x10001 finds the same entry as 1. The result is
// the table index, or -1 when nothing matches.
int ZdbCoreInstanceQndJtagBase::FindEntry(uint32_t key) const {
  // Free entries and the second entry of a range carry the free key: no caller's key names them.
  const auto k = static_cast<uint16_t>(key);
  if (k == ZDB_FREE_KEY) return -1;
  for (unsigned i = 0; i < ZDB_BREAKPOINTS; ++i)
    if (entries_[i].key == k) return static_cast<int>(i);
  return -1;
}

void ZdbCoreInstanceQndJtagBase::DisarmAllBreakpoints() {
  for (const ZdbBreakpointEntry& e : entries_) DisarmBreakpoint(e.key);
}

// Clears the two hit marks and nothing else: the breakpoint stays in the table and in the target.
// A status copy handed out earlier keeps its old marks until GetBreakpoint refreshes it. An
// unknown key is ignored.
uint32_t ZdbCoreInstanceQndJtagBase::DisarmBreakpoint(uint32_t key) {
  const int i = FindEntry(key);
  if (i >= 0) {
    entries_[i].status.hit = 0;
    entries_[i].status.hit_kept = 0;
  }
  return 0;
}

void ZdbCoreInstanceQndJtagBase::Close(zan_error_word*) {}

// The keys come in table order and include breakpoints that are not applied yet. The returned
// array is a member that the next call overwrites, so a caller must not keep it across calls.
void ZdbCoreInstanceQndJtagBase::ListBreakpoints(uint32_t* count, uint16_t** keys) {
  uint32_t n = 0;
  for (const ZdbBreakpointEntry& e : entries_)
    if (e.key != ZDB_FREE_KEY) keys_[n++] = e.key;
  if (count) *count = n;
  if (keys) *keys = keys_;
}

void ZdbCoreInstanceQndJtagBase::GetCoreInfo(ZdbCoreDescription** description) {
  if (description) *description = &description_;
}

uint32_t ZdbCoreInstanceQndJtagBase::GetCoreCount(zan_port*, zan_error_word*) { return 0; }
void ZdbCoreInstanceQndJtagBase::Reserved6(uintptr_t) {}
void ZdbCoreInstanceQndJtagBase::Reserved5(uintptr_t, uintptr_t, uintptr_t) {}
void ZdbCoreInstanceQndJtagBase::SetTimeout(uint32_t ms) { timeout_ = ms; }

// Callers get pointers to copies, so they cannot change the table through them. A later call for
// the same key overwrites the same copies, and an unknown key yields null for both.
void ZdbCoreInstanceQndJtagBase::GetBreakpoint(uint32_t key, ZdbBreakpointDescriptor** descriptor,
                                               ZdbBreakpointStatus** status) {
  const int i = FindEntry(key);
  if (i < 0) {
    if (descriptor) *descriptor = nullptr;
    if (status) *status = nullptr;
    return;
  }
  descriptorCopies_[i] = entries_[i].descriptor;
  statusCopies_[i] = entries_[i].status;
  if (descriptor) *descriptor = &descriptorCopies_[i];
  if (status) *status = &statusCopies_[i];
}

ZdbCoreHandle* ZdbCoreInstanceQndJtagBase::Open(zan_port* port, uint16_t coreIndex, uint32_t, zan_error_word* error) {
  const uint32_t state = mcd_zan_port_state(port);
  // An error already in the caller's word stops the opening just as a wrong port state does.
  if (state != 3 && state != 4) *error |= ZAN_ERR_PORT_ACCESS;
  if (*error != 0) return nullptr;
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
  // The handle points at members of this instance and is valid no longer than the instance. Its
  // port must be set before Identify runs, since accesses made there go through Port().
  handle_.instance = this;
  handle_.port = port;
  handle_.core_index = &coreIndex_;
  handle_.device = port->device;
  handle_.description = &description_;
  coreIndex_ = coreIndex;
  // Defaults come before Identify, so that the hook sets just what differs. Breakpoint counts left
  // at 0 make the whole table software entries.
  mcd_zan_copy_text(description_.name, sizeof description_.name, "Unknown");
  description_.id_word = 0;
  description_.memory_access = 1;
  description_.reserved40 = 0;
  description_.default_map = 0;
  description_.map_override = 0xFF;
  description_.reserved43 = 0xFF;
  description_.hw_code_breakpoints = 0;
  description_.sw_breakpoints = 0;
  description_.hw_data_breakpoints = 0;
  description_.version_code = 0;
  Identify(error);
  // Removal waits until Identify has set the hardware counts, because they decide which neighbour
  // of a range is freed. Instructions planted during an earlier opening are queued here and
  // written back by ApplyBreakpoints, which is skipped if identification failed.
  RemoveAllBreakpoints();
  if (*error == 0) ApplyBreakpoints(error);
  return *error == 0 ? &handle_ : nullptr;
}

void ZdbCoreInstanceQndJtagBase::SingleAccess(uint8_t operation, uint32_t address, void* buffer, uint16_t size,
                                              zan_error_word* error) {
  zan_transaction t;
  t.operation = operation;
  t.map = DebugMap();
  t.count = size;
  t.address = address;
  t.data = buffer;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  uint32_t replyExcess = 0, requestExcess = 0;
  if (zdb_check_list_size(&list, &replyExcess, &requestExcess)) {
    *error = ZAN_ERR_LIST_RULE;
    return;
  }
  zdb_exchange_list(this, &list, error);
}

uint32_t ZdbCoreInstanceQndJtagBase::ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                                uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  return Transfer(false, map, addressLow, addressHigh, size, done, buffer, error);
}

uint32_t ZdbCoreInstanceQndJtagBase::WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                                 uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  return Transfer(true, map, addressLow, addressHigh, size, done, buffer, error);
}

// Checks the request, cuts it into pieces that suit the access width and sends them as one list.
// *done starts at 0 and grows by what the pieces report, so a caller can see a partial transfer.
uint32_t ZdbCoreInstanceQndJtagBase::Transfer(bool write, uint8_t map, uint32_t addressLow, uint32_t addressHigh,
                                              uint32_t size, uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  *done = 0;
  const bool control = write && map == ZDB_CONTROL_MAP;
  // A map above the limit is accepted just for the control write. Larger transfers must also start
  // on a 4-byte boundary, while small ones may start anywhere.
  if ((map > ZDB_MAX_MEMORY_MAP && !control) || size > ZDB_MAX_TRANSFER ||
      (size > ZDB_MAX_UNALIGNED_TRANSFER && addressLow % 4 != 0) || description_.memory_access != 1) {
    *error |= ZAN_ERR_PARAMETER;
    return *error;
  }
  if (size == 0) return *error;
  if (control) {
    // A control write to another address is dropped without an error; *done stays 0.
    if (addressLow != ZDB_CONTROL_PC_ADDRESS || addressHigh != 0) return *error;
    uint64_t pc = 0;
    // The bytes arrive lowest first and missing ones count as zero: 0x34, 0x12 gives a program
    // counter of 0x1234. Bytes after the eighth are ignored.
    for (uint32_t i = 0; i < size && i < 8; ++i) pc |= static_cast<uint64_t>(buffer[i]) << (8 * i);
    zan_error_word e = 0;
    WritePc(pc, &e);
    *error |= e;
    if (e == 0) *done = size;
    return *error;
  }
  const uint32_t w = description_.access_width / 8 ? description_.access_width / 8u : 1u;
  zan_transaction pieces[ZDB_MAX_PIECES];
  unsigned n = 0;
  uint32_t address = addressLow, at = 0;
  while (at < size && n < ZDB_MAX_PIECES) {
    const uint32_t rest = size - at;
    uint32_t piece;
    // Aligned addresses take as many whole words as remain; the edges take 2 bytes at even
    // addresses and 1 otherwise. With w = 4, address 0x1001 and size 8, the pieces are 1, 2, 4 and
    // 1 bytes.
    if (address % w == 0)
      piece = rest >= w ? rest / w * w : (rest == 1 ? 1 : 2);
    else
      piece = (address & 1) || rest == 1 ? 1 : 2;
    zan_transaction& t = pieces[n++];
    t.operation = write ? ZAN_TRA_W : ZAN_TRA_R;
    t.map = map;
    t.count = static_cast<uint16_t>(piece);
    t.address = address;
    t.data = buffer + at;
    address += piece;
    at += piece;
  }
  zan_list list;
  list.count = static_cast<uint8_t>(n);
  list.entries = pieces;
  // A separate word lets the byte count below depend on this exchange and not on errors the caller
  // brought along.
  zan_error_word e = 0;
  zdb_exchange_list(this, &list, &e);
  *error |= e;
  // What the client library reports done; the error classes stay in the word.
  if (e == 0 || (e & ZAN_ERR_DEVICE_DATA))
    for (unsigned i = 0; i < n; ++i) *done += pieces[i].done;
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagBase::Step(uint32_t count, zan_error_word* error) {
  if (count > ZDB_MAX_STEPS)
    *error |= ZAN_ERR_PARAMETER;
  else
    StepCore(count, error);
  return *error;
}

// PollBreakpoints clears hit before each new decoding, while hit_kept survives until
// DisarmBreakpoint or until the entry is filled again.
void ZdbCoreInstanceQndJtagBase::MarkHit(unsigned entry) {
  if (entry >= ZDB_BREAKPOINTS) return;
  entries_[entry].status.hit = 1;
  entries_[entry].status.hit_kept = 1;
}

void ZdbCoreInstanceQndJtagBase::Fill(unsigned entry, const ZdbBreakpointDescriptor& descriptor, uint32_t* key,
                                      ZdbBreakpointStatus** status) {
  ZdbBreakpointEntry& e = entries_[entry];
  e.key = static_cast<uint16_t>(entry + 1);
  e.descriptor = descriptor;
  // A fresh status drops the marks of the entry's previous breakpoint, including installed, so
  // that ApplyBreakpoints plants the new one.
  e.status = ZdbBreakpointStatus{};
  e.status.key = e.key;
  e.status.used = 1;
  statusCopies_[entry] = e.status;
  if (key) *key = e.key;
  if (status) *status = &statusCopies_[entry];
}

// Reserves a table entry and reports through *result; the return value is 0 in every case.
// Hardware comparators stay untouched until ApplyBreakpoints.
uint32_t ZdbCoreInstanceQndJtagBase::SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                                   ZdbBreakpointStatus** status, uint32_t* result) {
  changesPending_ = 1;
  if (status) *status = nullptr;
  // This is the answer of each early return below that does not set another one.
  if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
  const uint16_t kind = descriptor->kind;
  if (kind != ZDB_BP_IP && kind != ZDB_BP_RW && kind != ZDB_BP_RWV) return 0;
  const unsigned h = HwCode(), d = HwData();
  // The used flag decides, not the key: the second entry of a pair has the free key but is still
  // taken.
  auto freeEntry = [&](unsigned i) { return entries_[i].status.used == 0; };
  // The first free entry in [first, last), or a free pair at an even index wholly inside it.
  auto find = [&](unsigned first, unsigned last, bool pair) -> int {
    // Pairs begin at even indexes, so entries 0 to 3 offer 0/1 and 2/3 but never 1/2.
    for (unsigned i = first; i < last; ++i) {
      if (!pair && freeEntry(i)) return static_cast<int>(i);
      if (pair && i % 2 == 0 && i + 1 < last && freeEntry(i) && freeEntry(i + 1)) return static_cast<int>(i);
    }
    return -1;
  };
  auto take = [&](int i, bool pair, uint32_t chosen) {
    // The chosen resource has to be written before Fill copies the descriptor. For data kinds the
    // caller's value is kept.
    if (kind == ZDB_BP_IP) descriptor->resource = chosen;
    Fill(static_cast<unsigned>(i), *descriptor, key, status);
    if (pair) entries_[i + 1].status.used = 1;
    if (result) *result = ZDB_BP_STATUS_OK;
  };
  if (kind == ZDB_BP_IP) {
    const bool range = descriptor->end_address != descriptor->address;
    const uint32_t resource = descriptor->resource;
    if (resource == ZDB_BP_RESOURCE_ANY || resource == ZDB_BP_RESOURCE_HW) {
      const bool pair = range && RangeTakesPair();
      // A range that ends before it starts finds no hardware entry. If any resource was allowed,
      // it then ends as an error at the range check below.
      const int i = range && descriptor->end_address < descriptor->address ? -1 : find(0, h, pair);
      if (i >= 0) {
        take(i, pair, ZDB_BP_RESOURCE_HW);
        return 0;
      }
      if (resource == ZDB_BP_RESOURCE_HW) return 0;
    } else if (resource != ZDB_BP_RESOURCE_SW) {
      return 0;
    }
    // A planted instruction covers one address, so a range cannot fall back to software.
    if (range) {
      if (result) *result = ZDB_BP_STATUS_ERROR;
      return 0;
    }
    const int i = find(h + d, ZDB_BREAKPOINTS, false);
    if (i < 0) return 0;
    // The location must take the break instruction: swap it in and straight back.
    ZdbBreakpointEntry& e = entries_[i];
    e.saved_instruction = BreakInstruction();
    const auto address = static_cast<uint32_t>(descriptor->address);
    // The first swap leaves the original instruction in this variable, and the second one writes
    // it back. If either fails, the entry was never filled and stays free.
    uint16_t instruction = e.saved_instruction;
    zan_error_word err = 0;
    SwapInstruction(address, &instruction, &err);
    if (err == 0) SwapInstruction(address, &instruction, &err);
    if (err != 0) {
      if (result) *result = ZDB_BP_STATUS_ERROR;
      return 0;
    }
    take(i, false, ZDB_BP_RESOURCE_SW);
    return 0;
  }
  if (d == 0 || !SupportsDataKind(kind)) return 0;
  // A value breakpoint is a range when its values differ; the other kinds compare addresses.
  const bool range =
      kind == ZDB_BP_RWV ? descriptor->end_value != descriptor->value : descriptor->end_address != descriptor->address;
  const bool backwards =
      kind == ZDB_BP_RWV ? descriptor->end_value < descriptor->value : descriptor->end_address < descriptor->address;
  const bool pair = range && RangeTakesPair();
  const int i = range && backwards ? -1 : find(h, h + d, pair);
  if (i >= 0) take(i, pair, descriptor->resource);
  return 0;
}

uint32_t ZdbCoreInstanceQndJtagBase::RemoveBreakpoint(uint32_t key) {
  changesPending_ = 1;
  const int i = FindEntry(key);
  if (i < 0) return 0;
  ZdbBreakpointEntry& e = entries_[i];
  const bool range = e.descriptor.kind == ZDB_BP_RWV ? e.descriptor.end_value != e.descriptor.value
                                                     : e.descriptor.end_address != e.descriptor.address;
  // A software breakpoint that was set but not yet applied has changed nothing in memory, so it
  // needs no release.
  const bool planted =
      e.descriptor.kind == ZDB_BP_IP && e.descriptor.resource == ZDB_BP_RESOURCE_SW && e.status.installed == 1;
  e.key = ZDB_FREE_KEY;
  e.status.used = 0;
  statusCopies_[i].used = 0;
  // The neighbour is freed just when it has the free key, as the second half of a pair does; a
  // neighbour with its own key is a separate breakpoint.
  if (range && RangeTakesPair() && static_cast<unsigned>(i) + 1 < HwCode() + HwData() &&
      entries_[i + 1].key == ZDB_FREE_KEY)
    entries_[i + 1].status.used = 0;
  if (planted) {
    // The original instruction is queued and goes back with the next ApplyBreakpoints, so removal
    // normally makes no target access.
    for (ZdbReleaseEntry& r : releases_) {
      if (r.pending) continue;
      r.address_low = static_cast<uint32_t>(e.descriptor.address);
      r.address_high = static_cast<uint32_t>(e.descriptor.address >> 32);
      r.instruction = e.saved_instruction;
      r.pending = 1;
      return 0;
    }
    // Every release slot is taken: the replaced instruction goes back at once, so that no break
    // instruction stays behind in target memory.
    uint16_t instruction = e.saved_instruction;
    zan_error_word ignored = 0;
    SwapInstruction(static_cast<uint32_t>(e.descriptor.address), &instruction, &ignored);
  }
  return 0;
}

void ZdbCoreInstanceQndJtagBase::RemoveAllBreakpoints() {
  changesPending_ = 1;
  for (unsigned i = 0; i < ZDB_BREAKPOINTS; ++i) RemoveBreakpoint(entries_[i].key);
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
}

uint32_t ZdbCoreInstanceQndJtagBase::ApplyBreakpoints(zan_error_word* error) {
  // Cleared at the start, so a failed attempt also lets PollBreakpoints run again.
  changesPending_ = 0;
  const unsigned hw = HwCode() + HwData();
  zan_error_word e = 0;
  LoadComparators(&e);
  if (e == 0)
    for (unsigned i = 0; i < hw; ++i)
      if (entries_[i].status.used) entries_[i].status.installed = 1;
  // Releases come before new plantings. If a breakpoint was removed and set again at one address,
  // planting first would save the old break instruction as the original, and the release would
  // then wipe out the new one.
  for (ZdbReleaseEntry& r : releases_) {
    if (e != 0) break;
    if (!r.pending) continue;
    uint16_t instruction = r.instruction;
    SwapInstruction(r.address_low, &instruction, &e);
    // A release that failed stays pending and is tried again next time.
    if (e == 0) r.pending = 0;
  }
  for (unsigned i = hw; i < ZDB_BREAKPOINTS && e == 0; ++i) {
    ZdbBreakpointEntry& entry = entries_[i];
    // Planting twice would store the break instruction itself as the one to restore.
    if (entry.key == ZDB_FREE_KEY || entry.status.installed) continue;
    uint16_t instruction = BreakInstruction();
    SwapInstruction(static_cast<uint32_t>(entry.descriptor.address), &instruction, &e);
    if (e != 0) break;
    entry.saved_instruction = instruction;
    entry.status.installed = 1;
  }
  *error |= e;
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagBase::PollBreakpoints(zan_error_word* error) {
  // While changes are pending, the table may not match what is loaded in the target, so a stop
  // cause could be pinned on the wrong entry.
  if (changesPending_) {
    *error |= ZAN_ERR_COMMAND_FAILED;
    return *error;
  }
  for (ZdbBreakpointEntry& e : entries_)
    if (e.status.used) e.status.hit = 0;
  MarkHits(error);
  return *error;
}

void ZdbCoreInstanceQndJtagBase::SwapInstruction(uint32_t address, uint16_t* instruction, zan_error_word* error) {
  const uint32_t w = description_.access_width / 8 ? description_.access_width / 8u : 1u;
  const unsigned bytes = InstructionBytes();
  if (w > 1 && (address & 1)) {
    *error |= ZAN_ERR_PARAMETER;
    return;
  }
  const uint32_t base = address / w * w;
  // The lane is the byte offset in the access word. With w = 4 and address 0x1002 the base is
  // 0x1000 and the lane 2, so a 2-byte instruction just fits.
  const uint32_t lane = address - base;
  // The instruction must lie within one access word, and the buffers below hold 8 bytes.
  if (w > 8 || lane + bytes > w) {
    *error |= ZAN_ERR_PARAMETER;
    return;
  }
  uint8_t first[8] = {}, word[8] = {};
  zan_error_word e = 0;
  const uint8_t unit = SwapUnit();
  SingleAccess(ZAN_TRA_R | unit, base, first, static_cast<uint16_t>(w), &e);
  if (e != 0) {
    *error |= e;
    return;
  }
  std::memcpy(word, first, w);
  for (unsigned i = 0; i < bytes; ++i) word[lane + i] = static_cast<uint8_t>(*instruction >> (8 * i));
  // The write with read-back replaces the contents of word, so the intended bytes are kept here
  // for the comparison.
  uint8_t written[8];
  std::memcpy(written, word, w);
  SingleAccess(ZAN_TRA_WR | unit, base, word, static_cast<uint16_t>(w), &e);
  // Memory that did not take the value gets its former word written back, and the swap counts as
  // failed.
  if (e == 0 && std::memcmp(word, written, w) != 0) {
    SingleAccess(ZAN_TRA_W | unit, base, first, static_cast<uint16_t>(w), &e);
    e |= ZAN_ERR_COMMAND_FAILED;
  }
  if (e == 0) {
    // The caller's instruction changes after full success alone; on failure it still holds what
    // was to be written.
    uint16_t replaced = 0;
    for (unsigned i = 0; i < bytes; ++i) replaced = static_cast<uint16_t>(replaced | first[lane + i] << (8 * i));
    *instruction = replaced;
  }
  *error |= e;
}
