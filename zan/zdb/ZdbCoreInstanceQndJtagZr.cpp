/*
 * Drives the debug registers of one core family through 32-bit transfers: identification, run
 * control, single step, breakpoint comparators, stop causes and memory writes. Identify sets the
 * version and the register base that the other methods build on, so it has to run first.
 * Breakpoints share the table entries_, ordered as code comparators, data comparators, then
 * software breakpoints; LoadComparators turns it into register images, and MarkHits turns a stop
 * cause back into entries. Identification and instruction swaps raise cachedRegion_ and
 * programMemory_, which CacheMaintenance consumes when Run is about to release the core. The 2.0
 * class replaces the steps whose registers differ and inherits the rest.
 */
#include "zan/zdb/ZdbCoreInstanceQndJtagZr.h"

#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/McdZanPort.h"

namespace {

constexpr uint32_t kZrIoInfo = 0xC8200;  // the access hardware's IO status (map 132)
constexpr uint8_t kZrOptionMap = 132;
// Bounds the polling loops for a cache request, the refill stop and the step wait. It counts
// tries, not time, as the loops add no delay of their own.
constexpr unsigned kZrPolls = 16;
constexpr uint32_t kZrHalted = 0x2;

// Event code of an action: bits 0-2 of the 1.x event words, bits 8-11 of the 2.0 ones (-1: the
// 2.0 word keeps its code).
int ZrEventCode(uint16_t action, bool second) {
  // Both tables are indexed directly by the action and have nine entries, so the check below must
  // keep the action at 8 or lower. Action 6, for example, gives 0 for the 1.x words and 7 for the
  // 2.0 ones.
  static const int kFirst[] = {0, 2, 1, 3, 4, 0, 0, 0, 0};
  static const int kSecond[] = {-1, 2, 1, 3, 4, 5, 7, 6, 8};
  // An action beyond the tables gets the same answer as action 0: 0 for 1.x, -1 for 2.0.
  if (action > ZDB_BP_ACTION_STOP_PERFM) return second ? -1 : 0;
  return second ? kSecond[action] : kFirst[action];
}

// Any end other than the start counts as a range, even a lower one; equal addresses mean a single
// address.
bool ZrRange(const ZdbBreakpointDescriptor& d) { return d.end_address != d.address; }

}  // namespace

// The factories return a plain new object, so the caller owns it. They differ only in the class
// they create.
ZdbCoreInstanceBase* zdb_new_jtag_zr1() { return new ZdbCoreInstanceQndJtagZr1; }
ZdbCoreInstanceBase* zdb_new_usb_zr1() { return new ZdbCoreInstanceQndUsbZr1; }
ZdbCoreInstanceBase* zdb_new_jtag_zr2() { return new ZdbCoreInstanceQndJtagZr2; }

// ---- register access ----

void ZdbCoreInstanceQndJtagZr1::Register(uint8_t operation, uint32_t offset, uint32_t* value, zan_error_word* error) {
  // The value goes through a byte buffer because transfers carry bytes. It is encoded for reads
  // too, so callers have to initialise it in either case.
  uint8_t word[4];
  zan_put_u32(word, *value);
  SingleAccess(operation | ZAN_TRA_WIDTH_32, description_.debug_base + offset, word, 4, error);
  // A plain write leaves *value alone. Any other operation copies the buffer back even when the
  // transfer set an error, so callers check the error before they use the value.
  if ((operation & 3) != ZAN_TRA_W) *value = zan_get_u32(word);
}

// The backing array of an initializer list lives only as long as the calling expression, so it is
// used in place and no pointer to it is kept.
void ZdbCoreInstanceQndJtagZr1::Accesses(std::initializer_list<ZdbZrAccess> accesses, zan_error_word* error) {
  Accesses(accesses.begin(), static_cast<unsigned>(accesses.size()), error);
}

// Sends register accesses as one list, each forced to 32-bit width and sent to DebugMap(). The
// data stays in the caller's buffers, which must therefore outlive the call.
void ZdbCoreInstanceQndJtagZr1::Accesses(const ZdbZrAccess* accesses, unsigned count, zan_error_word* error) {
  zan_transaction t[32];
  // The limit is the size of the local array, so it has to be tested before the first entry is
  // filled. It also keeps the count within the 8-bit field of the list.
  if (count > 32) {
    *error |= ZAN_ERR_LIST_RULE;
    return;
  }
  for (unsigned i = 0; i < count; ++i) {
    t[i].operation = accesses[i].operation | ZAN_TRA_WIDTH_32;
    t[i].map = DebugMap();
    t[i].count = accesses[i].size;
    t[i].address = localAlias_ ? Alias(accesses[i].address) : accesses[i].address;
    t[i].data = accesses[i].data;
  }
  zan_list list;
  list.count = static_cast<uint8_t>(count);
  list.entries = t;
  uint32_t replyExcess = 0, requestExcess = 0;
  // The size check comes before the exchange, so a list that is too large is refused as a whole
  // and none of its writes reach the core.
  if (zdb_check_list_size(&list, &replyExcess, &requestExcess)) {
    *error |= ZAN_ERR_LIST_RULE;
    return;
  }
  zdb_exchange_list(this, &list, error);
}

// Moves three core-local windows to their places in the 0xE8 range: 0xC0001000 becomes 0xE8001000,
// 0xD0000010 becomes 0xE8400010 and 0xD4000010 becomes 0xE8500010. Register addresses and results
// of an earlier call lie outside the windows and come back unchanged, so applying it twice does no
// harm.
uint32_t ZdbCoreInstanceQndJtagZr1::Alias(uint32_t address) const {
  if (address >= 0xC0000000u && address <= 0xC03FFFFFu) return 0xE8000000u + (address & 0x3FFFFFu);
  if (address >= 0xD0000000u && address <= 0xD00FFFFFu) return 0xE8400000u + (address & 0xFFFFFu);
  if (address >= 0xD4000000u && address <= 0xD40FFFFFu) return 0xE8500000u + (address & 0xFFFFFu);
  return address;
}

// ---- identification ----

void ZdbCoreInstanceQndJtagZr1::Identify(zan_error_word* error) {
  // Without a device the id is 0, and the role checks below then decide on that value.
  idcode_ = handle_.device ? handle_.device->id0 : 0;
  description_.access_width = 32;
  uint32_t version = ZDB_ZR_UNKNOWN;
  if (zan_device_has_role(idcode_, ZAN_ROLE_ZR_V12))
    version = ZDB_ZR_V12;
  else if (zan_device_has_role(idcode_, ZAN_ROLE_ZR_V13))
    version = ZDB_ZR_V13;
  else if (zan_device_has_role(idcode_, ZAN_ROLE_ZR_V131))
    version = ZDB_ZR_V131;
  // An unknown core is not an error. Only the id, the access width and the name are set; the
  // comparator counts, the version code and the register base keep their earlier values.
  if (version == ZDB_ZR_UNKNOWN) {
    mcd_zan_copy_text(description_.name, sizeof description_.name, "UNKNOWN");
    return;
  }
  description_.hw_code_breakpoints = 4;
  description_.hw_data_breakpoints = 4;
  description_.sw_breakpoints = 24;
  // This comes before the identification read. Its errors reach the caller, while those of the
  // read stay in a local word.
  if (version == ZDB_ZR_V131) mcd_zan_debug_enable(Port(), error);
  // The identification register: a failing read leaves the word 0 and no error.
  const uint32_t idRegister = version == ZDB_ZR_V131 ? 0xF7E1FE18u : 0xF0000074u;
  uint8_t word[4] = {};
  zan_error_word e = 0;
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, idRegister, word, 4, &e);
  description_.id_word = e == 0 ? zan_get_u32(word) : 0;
  // Some devices can be told apart only by the word just read: an id word of 0x00008100 has 0x81
  // in bits 8-15 and makes the core a 1.2. The correction has to come before the name, the base
  // and the flags below, which follow the final version. A failed read gave 0 and changes nothing.
  if (zan_device_has_role(idcode_, ZAN_ROLE_ZR_V12_BY_IDWORD) && ((description_.id_word >> 8) & 0xFF) == 0x81)
    version = ZDB_ZR_V12;
  description_.version_code = version;
  const char* name = version == ZDB_ZR_V12 ? "Zircel 1.2" : version == ZDB_ZR_V13 ? "Zircel 1.3" : "Zircel 1.3.1";
  mcd_zan_copy_text(description_.name, sizeof description_.name, name);
  description_.debug_base = version == ZDB_ZR_V12 ? 0xFFFF0000u : 0xF7E10000u;
  // Starting at 1 makes the first Run do the cache work on 1.3 and 1.3.1 even if no instruction
  // was swapped.
  cachedRegion_ = version != ZDB_ZR_V12 ? 1 : 0;
  localAlias_ = version == ZDB_ZR_V13 ? 1 : 0;
}

void ZdbCoreInstanceQndJtagZr2::Identify(zan_error_word* error) {
  idcode_ = handle_.device ? handle_.device->id0 : 0;
  description_.access_width = 32;
  description_.version_code = ZDB_ZR_V20;
  // Has to be set before the first Register call, which adds it to the register offset.
  description_.debug_base = 0xF7E10000u;
  mcd_zan_copy_text(description_.name, sizeof description_.name, "Zircel 2.0");
  cachedRegion_ = 1;
  // The comparator pair count n is bits 13-15 of DBGSR plus 1.
  uint32_t status = 0;
  // A local error word: if this read fails, the counts fall back to 4, 4 and 24 instead of failing
  // the identification at this point.
  zan_error_word e = 0;
  Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &status, &e);
  // With bits 13-15 equal to 3, n is 4, which gives 8 code comparators, 8 data comparators and 16
  // software breakpoints. The three counts add up to 32 for each n from 1 to 8, and for the
  // fallback as well.
  const uint32_t n = ((status >> 13) & 7) + 1;
  description_.hw_code_breakpoints = e == 0 ? 2 * n : 4;
  description_.hw_data_breakpoints = e == 0 ? 2 * n : 4;
  description_.sw_breakpoints = e == 0 ? 4 * (8 - n) : 24;
  uint32_t id = 0;
  Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &id, error);
  description_.id_word = id;
}

// ---- state and run control ----

uint32_t ZdbCoreInstanceQndJtagZr1::QueryState(ZdbCoreState* state, zan_error_word* error) {
  // Both outputs get a value first, so the early returns leave nothing undefined. The PC is filled
  // in only for a halted core.
  state->state = ZDB_STATE_UNKNOWN;
  state->pc = ZDB_NO_PC;
  // Except on 1.2, the IO status is asked first, and a core reported there as idle or powered down
  // is not accessed through its debug registers. Bit 1 wins if both bits are set. A failed option
  // read is dropped and DBGSR decides.
  if (description_.version_code != ZDB_ZR_V12) {
    uint32_t io = 0;
    zan_error_word e = 0;
    mcd_zan_option_read(kZrIoInfo, Port(), &e, kZrOptionMap, &io);
    if (e == 0 && (io & 3)) {
      state->state = (io & 2) ? ZDB_STATE_POWER_DOWN : ZDB_STATE_IDLE;
      return *error;
    }
  }
  uint32_t status = 0;
  Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &status, error);
  // A reported device reset alone does not end the query. Other error bits do, including those the
  // caller passed in.
  if ((*error & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
    return *error;
  }
  if (status & kZrHalted) {
    state->state = ZDB_STATE_HALTED;
    uint32_t pc = 0;
    Register(ZAN_TRA_R, ZDB_ZR_PC, &pc, error);
    state->pc = pc;
    // A halt that was seen completes the pending run, stop and step requests, so their bits are
    // cleared here and in no other state.
    commandsIssued_ = 0;
  } else {
    state->state = ZDB_STATE_RUNNING;
  }
  return *error;
}

// Fetches the status and the PC in one list, so a query costs a single exchange. Unlike the JTAG
// version it does not ask for the IO status, and it reports the PC for a running core too.
uint32_t ZdbCoreInstanceQndUsbZr1::QueryState(ZdbCoreState* state, zan_error_word* error) {
  state->state = ZDB_STATE_UNKNOWN;
  state->pc = ZDB_NO_PC;
  uint8_t status[4] = {}, pc[4] = {};
  zan_transaction t[2];
  for (int i = 0; i < 2; ++i) {
    t[i].operation = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
    t[i].map = DebugMap();
    t[i].count = 4;
    t[i].address = description_.debug_base + (i == 0 ? ZDB_ZR_DBGSR : ZDB_ZR_PC);
    t[i].data = i == 0 ? status : pc;
  }
  zan_list list;
  list.count = 2;
  list.entries = t;
  zdb_exchange_list(this, &list, error);
  if ((*error & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
    return *error;
  }
  state->pc = zan_get_u32(pc);
  if (zan_get_u32(status) & kZrHalted) {
    state->state = ZDB_STATE_HALTED;
    commandsIssued_ = 0;
  } else {
    state->state = ZDB_STATE_RUNNING;
  }
  return *error;
}

// The cache work has to precede the release, as the core could otherwise execute instructions from
// before a swap. If it fails, or if *error was already set, the core stays as it is.
uint32_t ZdbCoreInstanceQndJtagZr1::Run(zan_error_word* error) {
  CacheMaintenance(error);
  if (*error != 0) return *error;
  uint32_t go = 4;
  Register(ZAN_TRA_W, ZDB_ZR_DBGSR, &go, error);
  // Bit 0 stands for a run request and is set even if the write failed. Stop uses bit 1 and
  // StepCore bit 2 of the same word.
  commandsIssued_ |= 1;
  return *error;
}

// Enables the debug interface before the halt request. The pending bit is set ahead of the write,
// so it stays set if the write fails.
uint32_t ZdbCoreInstanceQndJtagZr1::Stop(zan_error_word* error) {
  mcd_zan_debug_enable(Port(), error);
  commandsIssued_ |= 2;
  uint32_t halt = 0x16;
  Register(ZAN_TRA_W, ZDB_ZR_DBGSR, &halt, error);
  return *error;
}

// Sends the same halt request as the 1.x method but does not enable the debug interface first.
uint32_t ZdbCoreInstanceQndJtagZr2::Stop(zan_error_word* error) {
  commandsIssued_ |= 2;
  uint32_t halt = 0x16;
  Register(ZAN_TRA_W, ZDB_ZR_DBGSR, &halt, error);
  return *error;
}

// The PC register holds 32 bits, so the upper half of the argument is dropped.
void ZdbCoreInstanceQndJtagZr1::WritePc(uint64_t pc, zan_error_word* error) {
  uint32_t low = static_cast<uint32_t>(pc);
  Register(ZAN_TRA_W, ZDB_ZR_PC, &low, error);
}

// ---- cache maintenance ----

void ZdbCoreInstanceQndJtagZr1::CacheRequest(uint32_t address, uint32_t bits, zan_error_word* error) {
  // Sets the request bits on top of the current word, waits until the hardware clears them and
  // puts the first word back. With a word of 0x10 and bits 0x20 it writes 0x30, polls until bit 5
  // reads 0 and writes 0x10. An error that is already set ends the request after the first read.
  uint8_t first[4] = {};
  auto one = [&](uint8_t operation, uint8_t* word) {
    SingleAccess(operation | ZAN_TRA_WIDTH_32, address, word, 4, error);
    return *error == 0;
  };
  if (!one(ZAN_TRA_R, first)) return;
  uint8_t set[4];
  zan_put_u32(set, zan_get_u32(first) | bits);
  if (!one(ZAN_TRA_W, set)) return;
  // Running out of polls raises no error; the original word is written back in that case too.
  for (unsigned i = 0; i < kZrPolls; ++i) {
    uint8_t now[4] = {};
    if (!one(ZAN_TRA_R, now)) return;
    if ((zan_get_u32(now) & bits) == 0) break;
  }
  one(ZAN_TRA_W, first);
}

void ZdbCoreInstanceQndJtagZr1::CacheRefill(uint32_t pc, zan_error_word* error) {
  const uint32_t b = description_.debug_base;
  // A word of the same 256-byte line as the PC, preferably after it.
  uint32_t at = pc + ((pc & 2) ? 0x42 : 0x40);
  // The offsets keep the address on a word boundary: PC 0xA0000012 gives 0xA0000054. Near the end
  // of a line the sum crosses into the next one, so the word is taken from below: for PC
  // 0xA00000D0 the sum is 0xA0000110, and 0xA00000B0 is used instead.
  if ((at & ~0xFFu) != (pc & ~0xFFu)) at = pc - ((pc & 2) ? 0x22 : 0x20);
  uint8_t word[4] = {};
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, at, word, 4, error);
  if (*error != 0) return;
  uint32_t breaks = 0xA000A000u;
  Register(ZAN_TRA_W, ZDB_ZR_PC, &breaks, error);
  if (*error != 0) return;
  // The registers have to be saved before the temporary setup overwrites them, as the restore at
  // the end depends on these buffers.
  uint8_t events[8] = {}, code[16] = {}, code2[16] = {}, mode[4] = {}, mode2[4] = {}, fe2c[4] = {};
  Accesses({{ZAN_TRA_R, b + ZDB_ZR_TREVT, events, 8},
            {ZAN_TRA_R, b + ZDB_ZR_CODE_BOUNDS, code, 16},
            {ZAN_TRA_R, b + ZDB_ZR_CODE_BOUNDS2, code2, 16},
            {ZAN_TRA_R, b + ZDB_ZR_CODE_MODE, mode, 4},
            {ZAN_TRA_R, b + ZDB_ZR_CODE_MODE2, mode2, 4},
            {ZAN_TRA_R, b + ZDB_ZR_FE2C, fe2c, 4}},
           error);
  if (*error != 0) return;
  // One range of four bytes, at to at + 3, is set up with mode 0x20, the value LoadComparators
  // uses for a range in the first pair. The second half of the bounds stays 0.
  uint8_t newEvents[8], bounds[16] = {}, newMode[4], resume[4];
  zan_put_u32(newEvents, 0x2A);
  zan_put_u32(newEvents + 4, 0x2A);
  zan_put_u32(bounds, at);
  zan_put_u32(bounds + 4, at + 3);
  zan_put_u32(newMode, 0x20);
  zan_put_u32(resume, 0x14);
  // The DBGSR entry is last, so the events and bounds are in place when the core is let go.
  Accesses({{ZAN_TRA_W, b + ZDB_ZR_TREVT, newEvents, 8},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS, bounds, 16},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE, newMode, 4},
            {ZAN_TRA_W, b + ZDB_ZR_DBGSR, resume, 4}},
           error);
  if (*error != 0) return;
  bool halted = false;
  for (unsigned i = 0; i < kZrPolls && !halted && *error == 0; ++i) {
    uint32_t status = 0;
    Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &status, error);
    halted = (status & kZrHalted) != 0;
  }
  if (*error != 0) return;
  // A core that did not stop by itself gets the same halt request as in Stop, so that the restore
  // does not meet a running core.
  if (!halted) {
    uint32_t halt = 0x16;
    Register(ZAN_TRA_W, ZDB_ZR_DBGSR, &halt, error);
    if (*error != 0) return;
  }
  // The restore, ten entries: the event words and the first code bounds as word pairs, the
  // other saved registers, the PC and the word.
  uint8_t pcBytes[4];
  // The PC handed in is written back, not the one reached meanwhile, so the core later continues
  // from where it stood before the refill.
  zan_put_u32(pcBytes, pc);
  Accesses({{ZAN_TRA_W, b + ZDB_ZR_TREVT, events, 4},
            {ZAN_TRA_W, b + ZDB_ZR_TREVT + 4, events + 4, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS, code, 8},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS + 8, code + 8, 8},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS2, code2, 16},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE, mode, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE2, mode2, 4},
            {ZAN_TRA_W, b + ZDB_ZR_FE2C, fe2c, 4},
            {ZAN_TRA_W, b + ZDB_ZR_PC, pcBytes, 4},
            {ZAN_TRA_W, at, word, 4}},
           error);
}

// Works in two stages. cachedRegion_ selects the extra work of the version and may raise
// programMemory_, which then leads to a single CacheRequest. On 1.3.1, cachedRegion_ alone gives
// bits 3, programMemory_ alone gives bits 1. Each flag is cleared before its work, so a failed
// transfer does not make the next Run repeat it.
void ZdbCoreInstanceQndJtagZr1::CacheMaintenance(zan_error_word* error) {
  if (!cachedRegion_ && !programMemory_) return;
  const uint32_t version = description_.version_code;
  uint32_t bits = version == ZDB_ZR_V12 ? 0x20 : 0;
  if (cachedRegion_) {
    cachedRegion_ = 0;
    // Only bits 12-27 of the id are compared, so the top four and the low twelve bits have no
    // influence.
    if (version == ZDB_ZR_V13 && (idcode_ & 0x0FFFF000u) >= 0x000B0000u) {
      uint32_t pc = 0;
      Register(ZAN_TRA_R, ZDB_ZR_PC, &pc, error);
      if (*error != 0) return;
      // A PC at or above 0xC0000000 needs no refill and leaves the core untouched.
      if (pc < 0xC0000000u) CacheRefill(pc, error);
      if (*error != 0) return;
    } else if (version == ZDB_ZR_V131) {
      bits = 2;
      programMemory_ = 1;
    } else if (version == ZDB_ZR_V12 && !zan_device_has_role(idcode_, ZAN_ROLE_ZR12_OWN_CACHE_REG) &&
               !zan_device_has_role(idcode_, ZAN_ROLE_ZR12_KEEPS_CACHE_BIT)) {
      // Added to the 0x20 from above, this makes the request 0x60. Devices with either of the two
      // roles skip it and get their bits further down.
      bits |= 0x40;
      programMemory_ = 1;
    }
  }
  if (!programMemory_) return;
  programMemory_ = 0;
  uint32_t address = 0xF87FFD14u;
  // The two roles replace the bits instead of adding to them: one requests 1 at an address of its
  // own, the other 0x40 at the common 1.2 address. Without a role the request is 0x20 or 0x60.
  if (version == ZDB_ZR_V12) {
    address = 0xC7FFFF10u;
    if (zan_device_has_role(idcode_, ZAN_ROLE_ZR12_OWN_CACHE_REG)) {
      address = 0xC7FFFF14u;
      bits = 1;
    } else if (zan_device_has_role(idcode_, ZAN_ROLE_ZR12_KEEPS_CACHE_BIT)) {
      bits = 0x40;
    }
  } else {
    bits |= 1;
  }
  CacheRequest(address, bits, error);
}

// The region flag needs no work on 2.0 and is just dropped. A request goes out only for
// programMemory_, to a register addressed relative to the debug base.
void ZdbCoreInstanceQndJtagZr2::CacheMaintenance(zan_error_word* error) {
  cachedRegion_ = 0;
  if (!programMemory_) return;
  programMemory_ = 0;
  CacheRequest(description_.debug_base + 0x920C, 1, error);
}

// ---- single step ----

bool ZdbCoreInstanceQndJtagZr1::WaitHalted(uint64_t* pc, zan_error_word* error) {
  // Only the error of the last try counts, so a failure that goes away is forgotten. If the last
  // query worked but the core was not halted, the result is ZAN_ERR_COMMAND_FAILED.
  zan_error_word last = 0;
  for (unsigned i = 0; i < kZrPolls; ++i) {
    ZdbCoreState state;
    last = 0;
    QueryState(&state, &last);
    // The error must be 0 here, so a device reset report, which QueryState tolerates, costs one
    // more try.
    if (last == 0 && state.state == ZDB_STATE_HALTED) {
      *pc = state.pc;
      return true;
    }
  }
  *error |= last != 0 ? last : ZAN_ERR_COMMAND_FAILED;
  return false;
}

// Ends a series of steps when a stop in between belongs to a breakpoint. The poll has to come
// first, since the loop only reads the hit marks in entries_.
bool ZdbCoreInstanceQndJtagZr1::StepHitCheck(zan_error_word* error) {
  PollBreakpoints(error);
  if (*error != 0) return false;
  for (const ZdbBreakpointEntry& e : entries_)
    if (e.status.used && e.status.hit) {
      *error |= ZAN_ERR_COMMAND_FAILED;
      return false;
    }
  return true;
}

// Each round waits for the halt, sets the step comparators for the current PC and runs. The last
// step is started but not awaited, so its end shows up in a later QueryState. A count of 0 touches
// no register and only sets the step bit.
void ZdbCoreInstanceQndJtagZr1::StepCore(uint32_t count, zan_error_word* error) {
  for (uint32_t step = 0; step < count; ++step) {
    uint64_t pc = 0;
    if (!WaitHalted(&pc, error)) return;
    // The first round skips the check, because the stop that the stepping starts from may itself
    // be a breakpoint hit and would block every step.
    if (step > 0 && !StepHitCheck(error)) return;
    StepLists(static_cast<uint32_t>(pc), error);
    if (*error != 0) return;
    Run(error);
    // Run has marked a plain run; the bit is taken back so that only the step remains recorded.
    commandsIssued_ &= ~1u;
    if (*error != 0) return;
  }
  // Must follow the loop, because each successful wait inside it goes through QueryState, which
  // clears the whole word.
  commandsIssued_ |= 4;
}

// Rewrites both sets of code comparators, so the settings LoadComparators made there are lost and
// have to be loaded again before breakpoints can work.
void ZdbCoreInstanceQndJtagZr1::StepLists(uint32_t pc, zan_error_word* error) {
  // Two code ranges around the PC: everything but the instruction at the PC stops the core.
  const uint32_t b = description_.debug_base;
  uint8_t mode[4], bounds[16], events[8];
  // This is range mode for both pairs, 0x20 in byte 0 and byte 1. For PC 0xA0000100 the bounds
  // become 0 to 0xA0000100 and 0xA0000102 to 0xFFFFFFFF; the second range starts two bytes on
  // because an instruction takes at least one halfword.
  zan_put_u32(mode, 0x2020);
  zan_put_u32(bounds, 0);
  zan_put_u32(bounds + 4, pc);
  zan_put_u32(bounds + 8, pc + 2);
  zan_put_u32(bounds + 12, 0xFFFFFFFFu);
  zan_put_u32(events, 0x2A);
  zan_put_u32(events + 4, 0x2A);
  Accesses({{ZAN_TRA_W, b + ZDB_ZR_CODE_MODE, mode, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE2, mode, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS, bounds, 16},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS2, bounds, 16},
            {ZAN_TRA_W, b + ZDB_ZR_TREVT, events, 8}},
           error);
}

// Borrows unused comparators and so leaves armed breakpoints in place, unlike the 1.x method. With
// fewer than two free ones the step fails before any register is touched.
void ZdbCoreInstanceQndJtagZr2::StepLists(uint32_t pc, zan_error_word* error) {
  // The first two free code comparators: i covers 0 .. PC, j PC .. 0xFFFFFFFE.
  int found[2] = {-1, -1};
  unsigned n = 0;
  for (unsigned i = 0; i < HwCode() && n < 2; ++i)
    if (!entries_[i].status.used) found[n++] = static_cast<int>(i);
  if (n < 2) {
    *error |= ZAN_ERR_COMMAND_FAILED;
    return;
  }
  const uint32_t b = description_.debug_base;
  const unsigned i = static_cast<unsigned>(found[0]), j = static_cast<unsigned>(found[1]);
  // Comparators 2p and 2p + 1 share register block p. Free comparators 2 and 3 need only block 1,
  // while 1 and 2 need blocks 0 and 1. The control words are read first because the other
  // comparators of a block keep their settings in them.
  const bool onePair = i / 2 == j / 2;
  uint8_t ctl[2][16] = {};
  const uint32_t blockI = b + ZDB_ZR_PAIR_BLOCK + 0x100 * (i / 2);
  const uint32_t blockJ = b + ZDB_ZR_PAIR_BLOCK + 0x100 * (j / 2);
  if (onePair)
    Accesses({{ZAN_TRA_R, blockI + 0x30, ctl[0], 16}}, error);
  else
    Accesses({{ZAN_TRA_R, blockI + 0x30, ctl[0], 16}, {ZAN_TRA_R, blockJ + 0x30, ctl[1], 16}}, error);
  if (*error != 0) return;
  // Control, code combination and flags of one block for the comparators `mask` (bit v).
  auto change = [](uint8_t* block, unsigned mask) {
    // The third word of the block, the data combination, is not loaded, so the data comparators
    // keep theirs.
    uint32_t control = zan_get_u32(block), combination = zan_get_u32(block + 4), flags = zan_get_u32(block + 12);
    if (mask == 3) {
      // Bits 16 and 17 enable both comparators, and each of the two low nibbles becomes event code
      // 2. Bit 1 of a nibble is missing from the cleared mask because it is set right after.
      control = (control & ~0xDDu) | 0x00030022u;
      combination = 0xCCCCAAAAu;
      // Bits 1 and 2 select range matching for the two comparators, and bit 0 is the flag that
      // LoadComparators clears for entries with after equal to 1.
      flags |= 7;
    } else if (mask == 1) {
      control = (control & ~0x0Du) | 0x00010002u;
      // Only the low half belongs to the even comparator; the upper half of its neighbour
      // survives. The odd case below does the reverse.
      combination = (combination & ~0x5555u) | 0xAAAAu;
      flags |= 1 | 2;
    } else {
      control = (control & ~0xD0u) | 0x00020020u;
      combination = (combination & 0xFFFFu) | 0xCCCC0000u;
      flags |= 1 | 4;
    }
    zan_put_u32(block, control);
    zan_put_u32(block + 4, combination);
    zan_put_u32(block + 12, flags);
  };
  uint8_t starts[8], ends[8];
  zan_put_u32(starts, 0);
  zan_put_u32(ends, pc);
  zan_put_u32(starts + 4, pc);
  zan_put_u32(ends + 4, 0xFFFFFFFEu);
  if (onePair) {
    change(ctl[0], 3);
    // The bounds come before the control words in the list, so a comparator is not enabled with
    // old addresses. The list for two blocks keeps the same order.
    Accesses({{ZAN_TRA_W, blockI + 0x00, starts, 8},
              {ZAN_TRA_W, blockI + 0x40, ends, 8},
              {ZAN_TRA_W, blockI + 0x30, ctl[0], 16}},
             error);
    return;
  }
  change(ctl[0], 1u << (i & 1));
  change(ctl[1], 1u << (j & 1));
  // The low bit of the index picks the word in the block: comparator 1 has its start at offset 4
  // and its end at 0x44.
  Accesses({{ZAN_TRA_W, blockI + 4 * (i & 1), starts, 4},
            {ZAN_TRA_W, blockI + 0x40 + 4 * (i & 1), ends, 4},
            {ZAN_TRA_W, blockI + 0x30, ctl[0], 16},
            {ZAN_TRA_W, blockJ + 4 * (j & 1), starts + 4, 4},
            {ZAN_TRA_W, blockJ + 0x40 + 4 * (j & 1), ends + 4, 4},
            {ZAN_TRA_W, blockJ + 0x30, ctl[1], 16}},
           error);
}

// ---- comparators ----

void ZdbCoreInstanceQndJtagZr1::LoadComparators(zan_error_word* error) {
  // Rebuilds all images from entries_ in three passes, for code, data and software entries. Unused
  // slots stay 0 and are written as well, which switches off whatever was loaded there before.
  const unsigned h = HwCode(), d = HwData();
  uint32_t codeMode = 0, dataMode = 0, event = 0, software = 0x2A;
  uint32_t codeBounds[4] = {}, dataBounds[4] = {};
  // The low three bits carry the action code and bit 3 is left out for after equal to 1. Action 1
  // has code 2 and gives 0x2A, or 0x22 with after.
  auto eventOf = [](const ZdbBreakpointDescriptor& desc) {
    return (desc.after == 1 ? 0x20u : 0x28u) | static_cast<uint32_t>(ZrEventCode(desc.action, false));
  };
  for (unsigned i = 0; i < 4 && i < h; ++i) {
    const ZdbBreakpointEntry& e = entries_[i];
    if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
    codeBounds[i] = static_cast<uint32_t>(e.descriptor.address);
    // Pair p (entries 2p, 2p + 1) is byte p of the mode word, for ranges as for single addresses.
    const unsigned shift = 8 * (i / 2);
    // A range uses two slots: its end goes into the next one, which is then skipped. A range in
    // entry 2 fills bounds 2 and 3 and sets mode 0x2000. The last slot has no neighbour and
    // matches the start address only.
    if (ZrRange(e.descriptor) && i + 1 < 4) {
      codeBounds[i + 1] = static_cast<uint32_t>(e.descriptor.end_address);
      codeMode |= 0x20u << shift;
      ++i;
    } else {
      // A single address in entry 0 gives mode 0x8, in entry 3 it gives 0x100.
      codeMode |= (i % 2 == 0 ? 8u : 1u) << shift;
    }
    // There is one event value for all hardware comparators, so the last used entry decides it,
    // data entries after code entries.
    event = eventOf(e.descriptor);
  }
  for (unsigned k = 0; k < 4 && h + k < h + d; ++k) {
    const ZdbBreakpointEntry& e = entries_[h + k];
    if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
    const uint32_t access = e.descriptor.resource;
    dataBounds[k] = static_cast<uint32_t>(e.descriptor.address);
    const unsigned shift = 8 * (k / 2);
    uint32_t bits = 0;
    if (ZrRange(e.descriptor) && k + 1 < 4) {
      dataBounds[k + 1] = static_cast<uint32_t>(e.descriptor.end_address);
      if (access & 1) bits |= 0x50;
      if (access & 2) bits |= 0xA0;
      dataMode |= bits << shift;
      event = eventOf(e.descriptor);
      ++k;
      continue;
    }
    // The two resource bits add separate masks, so they can be combined. Entry 1 with both bits
    // gives 0x41 | 0x82 = 0xC3; entry 2 with bit 0 alone gives 0x44 in byte 1, which is 0x4400.
    if (access & 1) bits |= k % 2 == 0 ? 0x44 : 0x41;
    if (access & 2) bits |= k % 2 == 0 ? 0x88 : 0x82;
    dataMode |= bits << shift;
    event = eventOf(e.descriptor);
  }
  for (unsigned i = h + d; i < ZDB_BREAKPOINTS; ++i) {
    const ZdbBreakpointEntry& e = entries_[i];
    if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
    // Software breakpoints also share one event word, and the last used entry sets its code:
    // action 2 has code 1 and turns 0x2A into 0x29. Bit 3 stays cleared once any entry has after
    // equal to 1.
    software = (software & ~7u) | static_cast<uint32_t>(ZrEventCode(e.descriptor.action, false));
    if (e.descriptor.after == 1) software &= ~8u;
  }
  const uint32_t b = description_.debug_base;
  uint8_t events[8], cm[4], cb[16], dm[4], db[16], zero[4], sw[4], ext[4];
  zan_put_u32(events, event);
  zan_put_u32(events + 4, event);
  zan_put_u32(cm, codeMode);
  zan_put_u32(dm, dataMode);
  for (int i = 0; i < 4; ++i) {
    zan_put_u32(cb + 4 * i, codeBounds[i]);
    zan_put_u32(db + 4 * i, dataBounds[i]);
  }
  zan_put_u32(zero, 0);
  zan_put_u32(sw, software);
  zan_put_u32(ext, 0x2A);
  Accesses({{ZAN_TRA_W, b + ZDB_ZR_TREVT, events, 8},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE, cm, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS, cb, 16},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_MODE2, cm, 4},
            {ZAN_TRA_W, b + ZDB_ZR_CODE_BOUNDS2, cb, 16},
            {ZAN_TRA_W, b + ZDB_ZR_DATA_MODE, dm, 4},
            {ZAN_TRA_W, b + ZDB_ZR_DATA_BOUNDS, db, 8},
            {ZAN_TRA_W, b + ZDB_ZR_DATA_MODE2, dm, 4},
            {ZAN_TRA_W, b + ZDB_ZR_DATA_BOUNDS2, db, 16},
            {ZAN_TRA_W, b + ZDB_ZR_CREVT, zero, 4},
            {ZAN_TRA_W, b + ZDB_ZR_SWEVT, sw, 4},
            {ZAN_TRA_W, b + ZDB_ZR_EXEVT, zero, 4},
            {ZAN_TRA_W, b + ZDB_ZR_EXEVT, ext, 4}},
           error);
}

// Builds one 80-byte image per pair: start addresses at 0x00, values at 0x10, masks at 0x20,
// control words at 0x30 and end addresses at 0x40. Code and data entries of a pair go into the
// same image, so a block is written in one access.
void ZdbCoreInstanceQndJtagZr2::LoadComparators(zan_error_word* error) {
  const unsigned h = HwCode(), d = HwData(), pairs = h / 2;
  // Zeroed images leave unused comparators disabled. The images live outside the loop because the
  // list keeps pointers to them until the transfer at the end; 16 of them plus the software event
  // word fill the 17 list entries.
  uint8_t blocks[16][80] = {};
  ZdbZrAccess list[17];
  unsigned n = 0;
  for (unsigned p = 0; p < pairs && p < 16; ++p) {
    uint8_t* block = blocks[p];
    uint32_t control = 0, codeComb = 0, dataComb = 0, flags = 1;
    for (unsigned v = 0; v < 2; ++v) {
      const ZdbBreakpointEntry& e = entries_[2 * p + v];
      if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
      zan_put_u32(block + 4 * v, static_cast<uint32_t>(e.descriptor.address));
      zan_put_u32(block + 0x40 + 4 * v, static_cast<uint32_t>(e.descriptor.end_address));
      const int code = ZrEventCode(e.descriptor.action, true);
      // The enable bit is set even when the action has no event code of its own; the code nibble
      // then stays 0. The second entry with action 2, code 1, gives 0x20010.
      control |= (1u << (16 + v)) | (code > 0 ? static_cast<uint32_t>(code) << (4 * v) : 0);
      // Each entry fills its own half. Two used entries give 0xCCCCAAAA, the value StepLists
      // writes when it takes both comparators of a pair.
      codeComb |= v == 0 ? 0xAAAAu : 0xCCCC0000u;
      if (ZrRange(e.descriptor)) flags |= 1u << (1 + v);
      // Bit 0 is shared by the code and data entries of the pair, so the last used one decides it.
      flags = e.descriptor.after == 1 ? flags & ~1u : flags | 1u;
    }
    for (unsigned j = 0; j < 2; ++j) {
      // With h = 4, the pair p = 1 owns the data entries 6 and 7.
      const unsigned index = h + 2 * p + j;
      if (index >= h + d) break;
      const ZdbBreakpointEntry& e = entries_[index];
      if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
      zan_put_u32(block + 0x08 + 4 * j, static_cast<uint32_t>(e.descriptor.address));
      zan_put_u32(block + 0x48 + 4 * j, static_cast<uint32_t>(e.descriptor.end_address));
      if (e.descriptor.kind == ZDB_BP_RWV) {
        // A mask of 0 is taken to mean that no mask was given and becomes all ones, so every bit
        // of the value takes part. The 64-bit value and mask are stored with the low word first.
        const uint64_t mask = e.descriptor.mask != 0 ? e.descriptor.mask : ~0ull;
        zan_put_u32(block + 0x10 + 8 * j, static_cast<uint32_t>(e.descriptor.value));
        zan_put_u32(block + 0x14 + 8 * j, static_cast<uint32_t>(e.descriptor.value >> 32));
        zan_put_u32(block + 0x20 + 8 * j, static_cast<uint32_t>(mask));
        zan_put_u32(block + 0x24 + 8 * j, static_cast<uint32_t>(mask >> 32));
      }
      const int code = ZrEventCode(e.descriptor.action, true);
      control |= (1u << (18 + j)) | (code > 0 ? static_cast<uint32_t>(code) << (8 + 4 * j) : 0);
      dataComb |= j == 0 ? 0xF0F0u : 0xFF000000u;
      // The flag bits are 1 and 2 for code ranges, 3 and 4 for data ranges, 5 and 6 for resource
      // bit 1. A range in the second data entry with that resource bit and without after gives
      // 0x51.
      if (ZrRange(e.descriptor)) flags |= 1u << (3 + j);
      if (e.descriptor.resource & 2) flags |= 1u << (5 + j);
      flags = e.descriptor.after == 1 ? flags & ~1u : flags | 1u;
    }
    zan_put_u32(block + 0x30, control);
    zan_put_u32(block + 0x34, codeComb);
    zan_put_u32(block + 0x38, dataComb);
    zan_put_u32(block + 0x3C, flags);
    list[n++] = {ZAN_TRA_W, description_.debug_base + ZDB_ZR_PAIR_BLOCK + 0x100 * p, block, 80};
  }
  uint32_t software = 0xF4202;
  for (unsigned i = h + d; i < ZDB_BREAKPOINTS; ++i) {
    const ZdbBreakpointEntry& e = entries_[i];
    if (!e.status.used || e.key == ZDB_FREE_KEY) continue;
    const int code = ZrEventCode(e.descriptor.action, true);
    // Bits 8-11 hold the code. Action 2 turns 0xF4202 into 0xF4102, and after equal to 1 makes
    // that 0xF0102. Action 0 yields -1 and leaves the field as it is.
    if (code >= 0) software = (software & ~0xF00u) | static_cast<uint32_t>(code) << 8;
    if (e.descriptor.after == 1) software &= ~(1u << 14);
  }
  uint8_t sw[4];
  zan_put_u32(sw, software);
  list[n++] = {ZAN_TRA_W, description_.debug_base + ZDB_ZR_SWEVT20, sw, 4};
  Accesses(list, n, error);
}

// Turns down requests the comparators cannot hold before the base class assigns an entry. A
// refusal is not a failed call: it returns 0, reports the lack of resources through *result, sets
// *status to null and leaves *key alone. Both status and result may be null.
uint32_t ZdbCoreInstanceQndJtagZr2::SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                                  ZdbBreakpointStatus** status, uint32_t* result) {
  // The comparators compare addresses: a value range has none to take it.
  if (descriptor->kind == ZDB_BP_RWV && descriptor->end_value != descriptor->value) {
    changesPending_ = 1;
    if (status) *status = nullptr;
    if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
    return 0;
  }
  // Address ranges of data comparators: one comparator with its start and end.
  if (descriptor->kind != ZDB_BP_IP && descriptor->end_address < descriptor->address) {
    // Equal addresses pass as a single address. Code breakpoints are exempt from this test and go
    // on to the base class.
    changesPending_ = 1;
    if (status) *status = nullptr;
    if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
    return 0;
  }
  return ZdbCoreInstanceQndJtagBase::SetBreakpoint(descriptor, key, status, result);
}

// ---- stop causes ----

void ZdbCoreInstanceQndJtagZr1::MarkSoftwareHits(uint64_t pc) {
  // The PC has to equal the breakpoint address exactly, and if several entries share that address,
  // all of them are marked.
  for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i)
    if (entries_[i].status.used && entries_[i].key != ZDB_FREE_KEY && entries_[i].descriptor.address == pc) MarkHit(i);
}

// A stop cause names a pair, so the PC decides which of the two entries was hit. The end address
// is inclusive, which also covers single addresses. Indexes beyond the code entries are ignored,
// so callers can pass them unchecked.
void ZdbCoreInstanceQndJtagZr1::MarkCodeHit(unsigned entry, uint64_t pc) {
  if (entry >= HwCode()) return;
  const ZdbBreakpointEntry& e = entries_[entry];
  if (!e.status.used || e.key == ZDB_FREE_KEY) return;
  if (pc >= e.descriptor.address && pc <= e.descriptor.end_address) MarkHit(entry);
}

// The load and store forms before a data stop. A halfword with bit 0 set starts a 32-bit
// instruction; its low byte is the first opcode byte, address register n sits in bits 12-15.
// 32-bit forms (w = both halfwords, the first in the low half):
//   0x19, 0x59, 0x99   4 bytes at An + the signed 16-bit offset in bits 16-31
//   low nibble 5       absolute: bits 12-15 the segment, bits 16-29 the offset within it, bits
//                      30-31 the width (1, 2, 4, 8 bytes); first byte 0xD5 or 0xF5 the 64-byte
//                      context save and restore
//   low nibble 9       bits 16-25 a signed 10-bit offset, bits 26-27 the width, bits 28-29 the
//                      mode: 0 An + offset, 1 post-increment (An already advanced by it), 2
//                      pre-increment (An already holds the address), 3 circular through the pair
//                      An, An+1 (An + the index in the low half of An+1)
// 16-bit forms: low nibble 4 at An (4 bytes), 8 at A15 + 4 x bits 12-15 (4 bytes), 0xC at A15 +
// bits 12-15 (1 byte).
bool ZdbCoreInstanceQndJtagZr1::AccessedRange(uint32_t pc, uint32_t* first, uint32_t* last, zan_error_word* error) {
  // The read starts on a word boundary. For PC 0xA0000104 it takes the word at 0xA0000100; for PC
  // 0xA0000106 it takes eight bytes from there, and the wanted halfwords begin at offset 2.
  const uint32_t at = (pc & ~2u) - 4;
  uint8_t words[8] = {};
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, at, words, (pc & 2) ? 8 : 4, error);
  if (*error != 0) return false;
  // The instruction ends at the PC: the halfwords at PC - 4 and PC - 2.
  const unsigned off = (pc & 2) ? 2 : 0;
  const uint32_t h0 = words[off] | words[off + 1] << 8, h1 = words[off + 2] | words[off + 3] << 8;
  auto areg = [&](unsigned n, uint32_t* value) {
    Register(ZAN_TRA_R, ZDB_ZR_AREG + 4 * (n & 15), value, error);
    return *error == 0;
  };
  static const uint32_t kWidths[] = {1, 2, 4, 8};
  uint32_t address = 0, width = 0, a = 0;
  // A 32-bit instruction would start at PC - 4, so that halfword is tested first. Otherwise the
  // instruction is the 16-bit one at PC - 2, in h1.
  if (h0 & 1) {
    const uint32_t w = h0 | h1 << 16, op = w & 0xFF, n = (w >> 12) & 0xF;
    if (op == 0x19 || op == 0x59 || op == 0x99) {
      if (!areg(n, &a)) return false;
      // The offset is sign-extended and added with wraparound: 0xFFFC counts as -4, so 0xD0000010
      // leads to 0xD000000C.
      address = a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w >> 16)));
      width = 4;
    } else if ((op & 0xF) == 5) {
      // Segment 0xD with offset 0x0123 gives 0xD0000123.
      address = n << 28 | ((w >> 16) & 0x3FFF);
      width = op == 0xD5 || op == 0xF5 ? 64 : kWidths[w >> 30];
    } else if ((op & 0xF) == 9) {
      int32_t offset = static_cast<int32_t>((w >> 16) & 0x3FF);
      // Bit 9 is the sign of the ten-bit offset: 0x3FC is 1020 - 1024 = -4.
      if (offset & 0x200) offset -= 0x400;
      width = kWidths[(w >> 26) & 3];
      if (!areg(n, &a)) return false;
      switch ((w >> 28) & 3) {
        case 0:
          address = a + static_cast<uint32_t>(offset);
          break;
        case 1:
          // The register was already advanced, so the offset is taken off again: with 0xD0000008
          // and offset 4 the access was at 0xD0000004.
          address = a - static_cast<uint32_t>(offset);
          break;
        case 2:
          address = a;
          break;
        default: {
          uint32_t index = 0;
          if (!areg(n + 1, &index)) return false;
          address = a + (index & 0xFFFF);
        }
      }
    } else {
      // An unknown form returns false without an error, so the caller marks no data entry and the
      // stop is still reported as normal.
      return false;
    }
  } else {
    const uint32_t op = h1 & 0xF, field = (h1 >> 12) & 0xF;
    if (op == 4) {
      if (!areg(field, &a)) return false;
      address = a;
      width = 4;
    } else if (op == 8 || op == 0xC) {
      if (!areg(15, &a)) return false;
      // With a field of 3, form 8 gives A15 + 12 and form 0xC gives A15 + 3.
      address = a + (op == 8 ? 4 * field : field);
      width = op == 8 ? 4 : 1;
    } else {
      return false;
    }
  }
  *first = address;
  *last = address + width - 1;
  return true;
}

// Needs a halted core; any other state is a failed command and marks nothing. The cause in DBGSR
// then selects the candidates, and the PC or the decoded access narrows them down.
void ZdbCoreInstanceQndJtagZr1::MarkHits(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  if (e != 0) {
    *error |= e | ZAN_ERR_COMMAND_FAILED;
    return;
  }
  if (state.state != ZDB_STATE_HALTED) {
    *error |= ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint32_t status = 0;
  Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &status, error);
  if (*error != 0) return;
  const int cause = static_cast<int>((status >> 8) & 0x1F);
  // These causes belong to no breakpoint, so the method ends without a mark and without an error.
  if (cause <= 1) return;
  if (cause == 2) {
    MarkSoftwareHits(state.pc);
    return;
  }
  // Pair p stops with cause 16 + p: code entries 2p, 2p + 1 and data entries H + 2p, H + 2p + 1.
  // A cause below 16 names no entry.
  const int e0 = 2 * cause - 32;
  if (e0 < 0) return;
  // Cause 17 gives e0 = 2, so code entries 2 and 3 and, with h = 4, data entries 6 and 7 come into
  // question.
  const unsigned entry = static_cast<unsigned>(e0);
  MarkCodeHit(entry, state.pc);
  MarkCodeHit(entry + 1, state.pc);
  const unsigned h = HwCode(), d = HwData();
  // Decoding the access costs further reads, so it is done only if the pair has a data entry in
  // use.
  bool any = false;
  for (unsigned k = entry; k <= entry + 1 && k < d; ++k)
    any = any || (entries_[h + k].status.used && entries_[h + k].key != ZDB_FREE_KEY);
  if (!any) return;
  uint32_t first = 0, last = 0;
  if (!AccessedRange(static_cast<uint32_t>(state.pc), &first, &last, error)) return;
  for (unsigned k = entry; k <= entry + 1 && k < d; ++k) {
    const ZdbBreakpointEntry& be = entries_[h + k];
    if (!be.status.used || be.key == ZDB_FREE_KEY) continue;
    if (be.descriptor.address >= first && be.descriptor.end_address <= last) MarkHit(h + k);
  }
}

// Code and data pairs have causes of their own on 2.0, so no instruction has to be decoded.
// Software breakpoints report cause 3 here, not 2.
void ZdbCoreInstanceQndJtagZr2::MarkHits(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  if (e != 0) {
    *error |= e | ZAN_ERR_COMMAND_FAILED;
    return;
  }
  if (state.state != ZDB_STATE_HALTED) {
    *error |= ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint32_t status = 0;
  Register(ZAN_TRA_R, ZDB_ZR_DBGSR, &status, error);
  if (*error != 0) return;
  const unsigned cause = (status >> 8) & 0x1F;
  if (cause <= 2) return;
  if (cause == 3) {
    MarkSoftwareHits(state.pc);
    return;
  }
  // The core's causes: code pair p 16 + p, data pair p 24 + p.
  const unsigned h = HwCode(), d = HwData();
  // Cause 17 checks code entries 2 and 3 against the PC. Cause 25 with h = 8 marks the data
  // entries 10 and 11 if they are in use, without comparing an address.
  if (cause >= 16 && cause < 24) {
    MarkCodeHit(2 * (cause - 16), state.pc);
    MarkCodeHit(2 * (cause - 16) + 1, state.pc);
  } else if (cause >= 24) {
    for (unsigned k = 2 * (cause - 24); k < 2 * (cause - 24) + 2 && k < d; ++k)
      if (entries_[h + k].status.used && entries_[h + k].key != ZDB_FREE_KEY) MarkHit(h + k);
  }
}

// ---- memory ----

uint32_t ZdbCoreInstanceQndJtagZr1::ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                               uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  // The windows are 32-bit addresses, so an address with an upper half is passed on unchanged.
  if (localAlias_ && addressHigh == 0) addressLow = Alias(addressLow);
  return ZdbCoreInstanceQndJtagBase::ReadMemory(map, addressLow, addressHigh, size, done, buffer, error);
}

uint32_t ZdbCoreInstanceQndJtagZr1::WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                                uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  // The control map is passed on before any address is changed, because the alias windows apply to
  // memory only.
  if (map == ZDB_CONTROL_MAP)
    return ZdbCoreInstanceQndJtagBase::WriteMemory(map, addressLow, addressHigh, size, done, buffer, error);
  if (localAlias_ && addressHigh == 0) addressLow = Alias(addressLow);
  const uint32_t segment = addressLow >> 28;
  // Only a 1.2 core, segments 0xC and 0xD and a start or size that is not a multiple of 4 take the
  // path below. Empty or oversized requests and maps out of range go to the base class, which has
  // to deal with them.
  if (description_.version_code != ZDB_ZR_V12 || addressHigh != 0 || (segment != 0xC && segment != 0xD) ||
      (addressLow % 4 == 0 && size % 4 == 0) || size == 0 || map > ZDB_MAX_MEMORY_MAP || size > ZDB_MAX_TRANSFER ||
      (size > ZDB_MAX_UNALIGNED_TRANSFER && addressLow % 4 != 0) || description_.memory_access != 1)
    return ZdbCoreInstanceQndJtagBase::WriteMemory(map, addressLow, addressHigh, size, done, buffer, error);
  // Whole words only: partial words are read, merged and written back.
  *done = 0;
  // The local error word makes the result depend on this exchange alone, while the caller still
  // receives its errors.
  auto word = [&](uint8_t operation, uint32_t address, uint8_t* bytes) {
    zan_transaction t;
    t.operation = operation | ZAN_TRA_WIDTH_32;
    t.map = map;
    t.count = 4;
    t.address = address;
    t.data = bytes;
    zan_list list;
    list.count = 1;
    list.entries = &t;
    zan_error_word e = 0;
    zdb_exchange_list(this, &list, &e);
    *error |= e;
    return e == 0;
  };
  uint32_t address = addressLow, at = 0;
  // Nine bytes at 0xD0000002 take three rounds: two bytes merged into the first word, one whole
  // word at 0xD0000004 and three bytes merged into the word at 0xD0000008.
  while (at < size) {
    const uint32_t base = address & ~3u, lane = address - base;
    const uint32_t take = size - at < 4 - lane ? size - at : 4 - lane;
    if (lane != 0 || take < 4) {
      // The word is read first so that the bytes outside the request keep their contents when it
      // is written back.
      uint8_t bytes[4] = {};
      if (!word(ZAN_TRA_R, base, bytes)) return *error;
      std::memcpy(bytes + lane, buffer + at, take);
      if (!word(ZAN_TRA_W, base, bytes)) return *error;
      // The counters move only after the write succeeded, so *done tells how many bytes arrived if
      // a later round fails.
      at += take;
      address += take;
      *done += take;
      continue;
    }
    const uint32_t whole = (size - at) / 4 * 4;
    uint32_t part = 0;
    // The address is aligned here and the size a multiple of 4. The call names the base class
    // explicitly, as an unqualified one would come back into this method.
    ZdbCoreInstanceQndJtagBase::WriteMemory(map, address, 0, whole, &part, buffer + at, error);
    *done += part;
    // A short transfer ends the write even without an error, since going on would leave a gap.
    if (*error != 0 || part != whole) return *error;
    at += whole;
    address += whole;
  }
  return *error;
}

void ZdbCoreInstanceQndJtagZr1::SwapInstruction(uint32_t address, uint16_t* instruction, zan_error_word* error) {
  // The swap reports into a local word, so an error the caller already holds does not hide a
  // successful swap. The flags raised below make the next Run do the cache work; a failed swap
  // leaves them as they were.
  zan_error_word e = 0;
  ZdbCoreInstanceQndJtagBase::SwapInstruction(address, instruction, &e);
  *error |= e;
  if (e == 0 && address < 0xC0000000u) cachedRegion_ = 1;
  if (e == 0 && address < 0xA0000000u) programMemory_ = 1;
}
