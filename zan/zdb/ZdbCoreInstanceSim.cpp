/*
 * Drives a simulated core by memory accesses alone: run control goes out as 16-byte commands,
 * while state and breakpoint data are read from the places the core's record names. Open reads the
 * block, picks the core, loads its record and clears old breakpoints, so it must come before all
 * but GetCoreCount. Accesses are gathered in a ZdbSimList and passed through Exchange, which
 * sends, waits and collects errors. Breakpoint calls without an error word leave theirs in
 * pendingError_, which TakePending hands to a later call; changesPending_ holds back polling until
 * ApplyBreakpoints has run.
 */
#include "zan/zdb/ZdbCoreInstanceSim.h"

#include <bit>
#include <cstring>

#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"

// The simulator's records are handed out as they arrive, byte for byte.
static_assert(std::endian::native == std::endian::little);

namespace {

// A list of at most 8 accesses; an access above 32 bits is preceded by an upper-address entry
// (the entry's own result fields cannot carry the upper bits).
struct ZdbSimList {
  // Room for the worst case: 8 accesses that each need an upper-address entry in front take 16
  // entries.
  zan_transaction entries[16];
  uint8_t count = 0;
  uint32_t upper = 0;  // the server starts every list at 0

  // Adds an upper-address entry only when the upper 32 bits change. On a new list, address
  // 0x100000010 gives an entry with 1 and then the access at 0x10; a following access below 4 GiB
  // first gives an entry with 0. The buffer behind `data` must live until the list is complete.
  void Add(uint8_t operation, uint8_t map, uint64_t address, void* data, uint32_t size) {
    const auto high = static_cast<uint32_t>(address >> 32);
    if (high != upper) {
      zan_transaction& u = entries[count++];
      u.operation = ZAN_TRA_64BIT_BASE_ADDR;
      u.address = high;
      upper = high;
    }
    zan_transaction& t = entries[count++];
    t.operation = operation;
    t.map = map;
    t.count = static_cast<uint16_t>(size);
    t.address = static_cast<uint32_t>(address);
    t.data = data;
  }
  // The result points into this object's entries, so the ZdbSimList must outlive the exchange;
  // Done then reads the results from the same entries.
  zan_list List() {
    zan_list list;
    list.count = count;
    list.entries = entries;
    return list;
  }
  uint32_t Done() const {
    uint32_t done = 0;
    for (unsigned i = 0; i < count; ++i)
      if (entries[i].operation < ZAN_TRA_64BIT_BASE_ADDR) done += entries[i].done;
    return done;
  }
};

}  // namespace

// All ones marks a free slot. The keys handed out are 16 bits wide, so none of them can equal it.
ZdbCoreInstanceSim::ZdbCoreInstanceSim() : timeout_(kZdbInitialTimeout) {
  for (uint32_t& k : slotKeys_) k = 0xFFFFFFFFu;
}

// The block holds one map byte per core from byte 4 and one 8-byte base per core from byte 40.
// Core 2 has its map at byte 6 and its base at byte 56; with 32 cores the bases end at 40 + 256 =
// 296, the block size.
uint8_t ZdbCoreInstanceSim::CoreMap() const { return block_[4 + coreIndex_]; }

uint64_t ZdbCoreInstanceSim::CoreBase() const {
  const uint8_t* p = block_ + 40 + 8 * coreIndex_;
  return static_cast<uint64_t>(zan_get_u32(p)) | static_cast<uint64_t>(zan_get_u32(p + 4)) << 32;
}

uint32_t ZdbCoreInstanceSim::RecordWord(uint32_t offset) const { return zan_get_u32(Record() + offset); }

void ZdbCoreInstanceSim::Exchange(zan_list* list, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  zan_error_word e = 0;
  api->send_list(handle_.port, list, &e);
  api->wait_list(handle_.port, timeout_, list, &e);
  // A list still queued after a time-out would later be completed into this call's buffers.
  if (e & ZAN_ERR_TIMEOUT) {
    zan_error_word cancel = 0;
    api->cancel_lists(handle_.port, timeout_, &cancel);
    e |= cancel;
  }
  *error |= e;
}

// Byte 0 is the code and bytes 8 to 15 are the parameter, lowest byte first: a PC of 0x80001000
// goes out as 00 10 00 80 00 00 00 00. The record's word at 60 gives the mailbox offset.
void ZdbCoreInstanceSim::Command(uint8_t code, uint64_t parameter, zan_error_word* error) {
  uint8_t command[kCommandSize] = {};
  command[0] = code;
  for (unsigned i = 0; i < 8; ++i) command[8 + i] = static_cast<uint8_t>(parameter >> (8 * i));
  ZdbSimList l;
  l.Add(ZAN_TRA_W, CoreMap(), CoreBase() + RecordWord(60), command, kCommandSize);
  zan_list list = l.List();
  Exchange(&list, error);
}

// After true the caller returns without doing its own work; as the error is now cleared, repeating
// the call carries it out.
bool ZdbCoreInstanceSim::TakePending(zan_error_word* error) {
  if (pendingError_ == 0) return false;
  *error |= pendingError_;
  pendingError_ = 0;
  return true;
}

int ZdbCoreInstanceSim::FindSlot(uint32_t key) const {
  if (key == 0xFFFFFFFFu) return -1;
  for (unsigned k = 0; k < ZDB_BREAKPOINTS; ++k)
    if (slotKeys_[k] == key) return static_cast<int>(k);
  return -1;
}

// Works on an instance that was never opened, which is why it uses `port` directly and not
// Exchange, which needs handle_. An error gives 0, and a count above 32 is cut to 32.
uint32_t ZdbCoreInstanceSim::GetCoreCount(zan_port* port, zan_error_word* error) {
  uint8_t block[kBlockSize] = {};
  zan_transaction t;
  t.operation = ZAN_TRA_R;
  t.map = kBlockMap;
  t.count = kBlockSize;
  t.address = kBlockAddress;
  t.data = block;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  zan_error_word e = 0;
  mcd_zan_api()->exchange_list(port, &list, &e);
  *error |= e;
  if (e != 0) return 0;
  return block[0] < kMaxCores ? block[0] : kMaxCores;
}

ZdbCoreHandle* ZdbCoreInstanceSim::Open(zan_port* port, uint16_t coreIndex, uint32_t, zan_error_word* error) {
  const uint32_t state = mcd_zan_port_state(port);
  if (state != 3 && state != 4) *error |= ZAN_ERR_PORT_ACCESS;
  if (*error != 0) return nullptr;
  coreIndex_ = 0;
  handle_.instance = this;
  handle_.port = port;
  handle_.core_index = &coreIndex_;
  handle_.device = port->device;
  handle_.description = &record_.description;
  nextKey_ = kFirstKey;
  pendingError_ = 0;
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
  ZdbSimList l;
  l.Add(ZAN_TRA_R, kBlockMap, kBlockAddress, block_, kBlockSize);
  zan_list list = l.List();
  Exchange(&list, error);
  if (*error != 0) return nullptr;
  const uint32_t count = block_[0] < kMaxCores ? block_[0] : kMaxCores;
  if (coreIndex >= count) {
    *error = ZAN_ERR_PARAMETER;
    return nullptr;
  }
  coreIndex_ = coreIndex;
  // A second list object is needed because the upper address starts at 0 again with every list.
  ZdbSimList r;
  r.Add(ZAN_TRA_R, CoreMap(), CoreBase(), &record_, kRecordSize);
  list = r.List();
  Exchange(&list, error);
  if (*error != 0) return nullptr;
  // Drops whatever breakpoints the model still holds. The removal has no error word, so its error
  // is fetched from pendingError_; the apply then clears changesPending_, which would otherwise
  // make polling fail.
  RemoveAllBreakpoints();
  *error |= pendingError_;
  if (*error == 0) ApplyBreakpoints(error);
  return *error == 0 ? &handle_ : nullptr;
}

void ZdbCoreInstanceSim::Close(zan_error_word*) {}
void ZdbCoreInstanceSim::Reserved6(uintptr_t) {}
void ZdbCoreInstanceSim::Reserved5(uintptr_t, uintptr_t, uintptr_t) {}
void ZdbCoreInstanceSim::SetTimeout(uint32_t ms) { timeout_ = ms; }

void ZdbCoreInstanceSim::GetCoreInfo(ZdbCoreDescription** description) {
  if (description) *description = &record_.description;
}

uint32_t ZdbCoreInstanceSim::QueryState(ZdbCoreState* state, zan_error_word* error) {
  if (TakePending(error)) return *error;
  uint8_t raw[kStateSize] = {};
  ZdbSimList l;
  l.Add(ZAN_TRA_R, CoreMap(), CoreBase() + RecordWord(64), raw, kStateSize);
  zan_list list = l.List();
  zan_error_word e = 0;
  Exchange(&list, &e);
  *error |= e;
  *state = ZdbCoreState{};
  // A device reset alone does not void the data: state and PC are still reported and the reset bit
  // stays in `error`. Other errors give the error state without a PC.
  if ((e & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
    state->pc = ZDB_NO_PC;
  } else {
    state->state = raw[0];
    state->pc = static_cast<uint64_t>(zan_get_u32(raw + 8)) | static_cast<uint64_t>(zan_get_u32(raw + 12)) << 32;
  }
  return *error;
}

// The return value is 0 in all cases; the outcome is in `result`. The record is written before the
// status is read in the same list, so the status can already answer this request. A list error
// also goes to pendingError_ for a later call.
uint32_t ZdbCoreInstanceSim::SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                           ZdbBreakpointStatus** status, uint32_t* result) {
  changesPending_ = 1;
  if (status) *status = nullptr;
  if (pendingError_ != 0) {
    if (result) *result = ZDB_BP_STATUS_ERROR;
    return 0;
  }
  const uint16_t mine = nextKey_++;
  if (key) *key = mine;
  int slot = -1;
  // The first slot with an unused status copy is taken. Slot 3 finds its record offset at 68 + 12
  // = 80 and its status offset at 196 + 12 = 208.
  for (unsigned k = 0; k < ZDB_BREAKPOINTS && slot < 0; ++k)
    if (statusCopies_[k].used == 0) slot = static_cast<int>(k);
  if (slot < 0) {
    if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
    return 0;
  }
  BreakpointRecord& rec = recordCopies_[slot];
  rec = BreakpointRecord{};
  rec.key = mine;
  rec.descriptor = *descriptor;
  ZdbSimList l;
  l.Add(ZAN_TRA_W, CoreMap(), CoreBase() + RecordWord(68 + 4 * slot), &rec, kBreakpointRecordSize);
  l.Add(ZAN_TRA_R, CoreMap(), CoreBase() + RecordWord(196 + 4 * slot), &statusCopies_[slot], kStatusSize);
  zan_list list = l.List();
  zan_error_word e = 0;
  Exchange(&list, &e);
  pendingError_ |= e;
  uint32_t outcome = ZDB_BP_STATUS_ERROR;
  // The key must come back as well, or a status belonging to another breakpoint would pass for the
  // answer.
  if (e == 0 && statusCopies_[slot].key == mine) {
    const uint8_t accepted = statusCopies_[slot].used;
    outcome = accepted == 1   ? ZDB_BP_STATUS_OK
              : accepted == 2 ? ZDB_BP_STATUS_APPROXIMATE
              : accepted == 0 ? ZDB_BP_STATUS_NO_RESOURCES
                              : ZDB_BP_STATUS_ERROR;
  }
  if (outcome == ZDB_BP_STATUS_OK || outcome == ZDB_BP_STATUS_APPROXIMATE) {
    // From here FindSlot knows the key. The status pointer leads into this instance, and
    // GetBreakpoint refreshes the same copy.
    slotKeys_[slot] = mine;
    if (status) *status = &statusCopies_[slot];
  } else {
    // The slot stays free for the next breakpoint.
    statusCopies_[slot] = ZdbBreakpointStatus{};
  }
  if (result) *result = outcome;
  return 0;
}

// Reads record and status afresh into the slot's copies. Both outputs stay null for an unknown
// key, a pending error, a failed list or a key that does not match, so callers must test them.
void ZdbCoreInstanceSim::GetBreakpoint(uint32_t key, ZdbBreakpointDescriptor** descriptor,
                                       ZdbBreakpointStatus** status) {
  if (descriptor) *descriptor = nullptr;
  if (status) *status = nullptr;
  const int slot = pendingError_ == 0 ? FindSlot(key) : -1;
  if (slot < 0) return;
  ZdbSimList l;
  l.Add(ZAN_TRA_R, CoreMap(), CoreBase() + RecordWord(68 + 4 * slot), &recordCopies_[slot], kBreakpointRecordSize);
  l.Add(ZAN_TRA_R, CoreMap(), CoreBase() + RecordWord(196 + 4 * slot), &statusCopies_[slot], kStatusSize);
  zan_list list = l.List();
  zan_error_word e = 0;
  Exchange(&list, &e);
  if (e != 0 || recordCopies_[slot].key != key || statusCopies_[slot].key != key) return;
  if (descriptor) *descriptor = &recordCopies_[slot].descriptor;
  if (status) *status = &statusCopies_[slot];
}

// Frees the slot here and tells the model to do the same; a command error waits in pendingError_.
// Returns the slot number, or kZdbSimUnknownKey with nothing sent.
uint32_t ZdbCoreInstanceSim::RemoveBreakpoint(uint32_t key) {
  changesPending_ = 1;
  const int slot = FindSlot(key);
  if (slot < 0) return kZdbSimUnknownKey;
  slotKeys_[slot] = 0xFFFFFFFFu;
  statusCopies_[slot].used = 0;
  Command(kRemove, static_cast<uint32_t>(slot), &pendingError_);
  return static_cast<uint32_t>(slot);
}

void ZdbCoreInstanceSim::RemoveAllBreakpoints() {
  changesPending_ = 1;
  for (uint32_t& k : slotKeys_) k = 0xFFFFFFFFu;
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
  Command(kRemoveAll, 0, &pendingError_);
}

void ZdbCoreInstanceSim::DisarmAllBreakpoints() { Command(kDisarmAll, 0, &pendingError_); }

uint32_t ZdbCoreInstanceSim::DisarmBreakpoint(uint32_t key) {
  const int slot = FindSlot(key);
  if (slot < 0) return kZdbSimUnknownKey;
  Command(kDisarm, static_cast<uint32_t>(slot), &pendingError_);
  return static_cast<uint32_t>(slot);
}

uint32_t ZdbCoreInstanceSim::ApplyBreakpoints(zan_error_word* error) {
  if (TakePending(error)) return *error;
  changesPending_ = 0;
  Command(kApply, 0, error);
  return *error;
}

// Fails without sending anything while breakpoint changes have not been applied.
uint32_t ZdbCoreInstanceSim::PollBreakpoints(zan_error_word* error) {
  if (TakePending(error)) return *error;
  if (changesPending_)
    *error |= ZAN_ERR_COMMAND_FAILED;
  else
    Command(kPoll, 0, error);
  return *error;
}

// Keys come in slot order, not in the order of setting: set 1234 and 1235, remove 1234, set 1236,
// and the list is 1236, 1235. The array belongs to the instance and the next call overwrites it.
void ZdbCoreInstanceSim::ListBreakpoints(uint32_t* count, uint16_t** keys) {
  uint32_t n = 0;
  for (uint32_t k : slotKeys_)
    if (k != 0xFFFFFFFFu) listKeys_[n++] = static_cast<uint16_t>(k);
  if (count) *count = n;
  if (keys) *keys = listKeys_;
}

uint32_t ZdbCoreInstanceSim::Step(uint32_t count, zan_error_word* error) {
  if (TakePending(error)) return *error;
  if (count > ZDB_MAX_STEPS)
    *error |= ZAN_ERR_PARAMETER;
  else
    Command(kStep, count, error);
  return *error;
}

uint32_t ZdbCoreInstanceSim::Run(zan_error_word* error) {
  if (!TakePending(error)) Command(kResume, 0, error);
  return *error;
}

uint32_t ZdbCoreInstanceSim::Stop(zan_error_word* error) {
  if (!TakePending(error)) Command(kHalt, 0, error);
  return *error;
}

uint32_t ZdbCoreInstanceSim::ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                        uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  return Transfer(false, map, addressLow, addressHigh, size, done, buffer, error);
}

uint32_t ZdbCoreInstanceSim::WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                         uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  return Transfer(true, map, addressLow, addressHigh, size, done, buffer, error);
}

uint32_t ZdbCoreInstanceSim::Transfer(bool write, uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                      uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  *done = 0;
  const bool control = write && map == ZDB_CONTROL_MAP;
  if ((map > ZDB_MAX_MEMORY_MAP && !control) || size > ZDB_MAX_TRANSFER ||
      (size > ZDB_MAX_UNALIGNED_TRANSFER && addressLow % 4 != 0) || Record()[36] != 1) {
    *error |= ZAN_ERR_PARAMETER;
    return *error;
  }
  if (size == 0) return *error;
  if (control) {
    // The control map serves the PC alone; a write to another address ends with `done` at 0 and
    // adds no error.
    if (addressLow != ZDB_CONTROL_PC_ADDRESS || addressHigh != 0) return *error;
    uint64_t pc = 0;
    for (uint32_t i = 0; i < size && i < 8; ++i) pc |= static_cast<uint64_t>(buffer[i]) << (8 * i);
    zan_error_word e = 0;
    Command(kSetPc, pc, &e);
    *error |= e;
    if (e == 0) *done = size;
    return *error;
  }
  uint64_t address = static_cast<uint64_t>(addressHigh) << 32 | addressLow;
  ZdbSimList l;
  uint32_t at = 0;
  // Aligned whole words go as one piece, other bytes singly: 5 bytes at 0x1003 become 1 byte there
  // and 4 at 0x1004, while 7 bytes at 0x1000 become 4, 1, 1 and 1.
  for (unsigned n = 0; n < ZDB_MAX_PIECES && at < size; ++n) {
    const uint32_t rest = size - at;
    const uint32_t piece = address % 4 == 0 && rest >= 4 ? rest & ~3u : 1;
    l.Add(write ? ZAN_TRA_W : ZAN_TRA_R, map, address, buffer + at, piece);
    address += piece;
    at += piece;
  }
  zan_list list = l.List();
  zan_error_word e = 0;
  Exchange(&list, &e);
  *error |= e;
  // What the client library reports done; the error classes stay in the word.
  if ((e & ~(ZAN_ERR_DEVICE_RESET | ZAN_ERR_DEVICE_DATA | ZAN_ERR_ADDR_RANGE_RESERVED)) == 0) *done = l.Done();
  return *error;
}
