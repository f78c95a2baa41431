/*
 * Supplies run control, program counter access, comparator loading and stop-cause decoding for
 * three small cores: a co-processor, a 16-bit core and an 8-bit core. QueryState is the hub: the
 * step loops wait on it, and each MarkHits asks it for a halted core before blaming breakpoints.
 * The 16-bit and 8-bit cores choose hardware entries themselves, because their code and data
 * breakpoints compete for the same comparators, and pass software breakpoints on to the base
 * class. There the used flag of an entry also means "blocked by another entry", while the key
 * tells who really owns it, so Remark must rebuild the flags after a removal. Changes reach the
 * comparators when the base class calls LoadComparators.
 */
#include "zan/zdb/ZdbCoreInstanceQndJtagSmall.h"

#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"

namespace {

constexpr uint8_t kSmallOptionMap = 132;
constexpr uint32_t kSmallIoInfo = 0xC8200;  // DAE_AR_VGL_IOINFO
constexpr uint32_t kSmallIp = 0xB0100;      // DAE_ARW_IP
// Stands in for the program counter when it cannot be read, since the ReadPc methods return a
// value and mostly keep the error to themselves.
constexpr uint32_t kSmallBadPc = 0xEEEEEEEEu;
constexpr unsigned kSmallPolls = 16;
// Run sets and Stop clears bit 0. Bit 2 is just tested, in QueryState.
constexpr uint32_t kPvxRunning = 1u << 2, kPvxEnabled = 1u << 0;

// A single address is stored with an end equal to its start, so any difference means a range.
bool SmallRange(const ZdbBreakpointDescriptor& d) { return d.end_address != d.address; }

// The wait of a step: QueryState up to 16 times until halted without error.
bool SmallWaitHalted(ZdbCoreInstanceBase* core, zan_error_word* error) {
  zan_error_word last = 0;
  for (unsigned i = 0; i < kSmallPolls; ++i) {
    ZdbCoreState state;
    // Each poll starts with a clean word, so one failed query does not end the wait. After the
    // last poll its own error is reported, or COMMAND_FAILED if the query worked but the core was
    // not halted.
    last = 0;
    core->QueryState(&state, &last);
    if (last == 0 && state.state == ZDB_STATE_HALTED) return true;
  }
  *error |= last != 0 ? last : ZAN_ERR_COMMAND_FAILED;
  return false;
}

// From the second step on: the poll, and a used breakpoint hit ends the step.
bool SmallStepHitCheck(ZdbCoreInstanceBase* core, zan_error_word* error) {
  // The poll fails while breakpoint changes are pending, so a request for several steps needs
  // ApplyBreakpoints first. A single step never gets here.
  core->PollBreakpoints(error);
  if (*error != 0) return false;
  uint32_t count = 0;
  uint16_t* keys = nullptr;
  core->ListBreakpoints(&count, &keys);
  for (uint32_t i = 0; i < count; ++i) {
    ZdbBreakpointStatus* status = nullptr;
    // Fetching the status refreshes the copy, so it shows the hit marks the poll has just set.
    core->GetBreakpoint(keys[i], nullptr, &status);
    if (status && status->used && status->hit) {
      *error |= ZAN_ERR_COMMAND_FAILED;
      return false;
    }
  }
  return true;
}

// Takes count entries in spite of its name. Unlike SingleAccess it leaves the map to the entries,
// which register accesses outside the debug map depend on.
void SmallOneEntryList(ZdbCoreInstanceQndJtagBase* core, zan_transaction* entries, unsigned count,
                       zan_error_word* error) {
  zan_list list;
  list.count = static_cast<uint8_t>(count);
  list.entries = entries;
  uint32_t replyExcess = 0, requestExcess = 0;
  if (zdb_check_list_size(&list, &replyExcess, &requestExcess)) {
    *error |= ZAN_ERR_LIST_RULE;
    return;
  }
  zdb_exchange_list(core, &list, error);
}

}  // namespace

ZdbCoreInstanceBase* zdb_new_jtag_pvx() { return new ZdbCoreInstanceQndJtagPvx; }
ZdbCoreInstanceBase* zdb_new_jtag_pemrel() { return new ZdbCoreInstanceQndJtagPemrel; }
ZdbCoreInstanceBase* zdb_new_jtag_bravel() { return new ZdbCoreInstanceQndJtagBravel; }

// ---- co-processor ----

void ZdbCoreInstanceQndJtagPvx::Identify(zan_error_word* error) {
  // Without a device the code is 0 and the role checks decide on that.
  const uint32_t idcode = handle_.device ? handle_.device->id0 : 0;
  const bool first = zan_device_has_role(idcode, ZAN_ROLE_PVX1);
  mcd_zan_copy_text(description_.name, sizeof description_.name, first ? "PVX1" : "PVX2");
  description_.version_code = first ? ZDB_PVX1 : ZDB_PVX2;
  description_.debug_base = zan_device_has_role(idcode, ZAN_ROLE_PVX_LOW_BASE) ? 0xF0003F00u : 0xF0043F00u;
  // The map has to be chosen before the ID is read below, because SingleAccess goes through
  // DebugMap().
  if (coreIndex_ == 2) {
    description_.reserved40 = 1;
    description_.default_map = 1;
  }
  description_.access_width = 32;
  // The hardware counts keep the 0 set by Open, so software entries start at index 0.
  description_.sw_breakpoints = 32;
  uint8_t word[4] = {};
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, description_.debug_base + ZDB_PVX_ID, word, 4, error);
  description_.id_word = *error == 0 ? zan_get_u32(word) : 0;
}

// Reads or writes the status word, depending on the operation; *value is input for a write and
// result for a read.
void ZdbCoreInstanceQndJtagPvx::Status(uint8_t operation, uint32_t* value, zan_error_word* error) {
  uint8_t word[4];
  // The buffer is loaded for reads too, so it never holds undefined bytes if an access fails
  // without filling it.
  zan_put_u32(word, *value);
  SingleAccess(operation | ZAN_TRA_WIDTH_32, description_.debug_base + ZDB_PVX_STATUS, word, 4, error);
  if (operation == ZAN_TRA_R) *value = zan_get_u32(word);
}

uint32_t ZdbCoreInstanceQndJtagPvx::QueryState(ZdbCoreState* state, zan_error_word* error) {
  state->state = ZDB_STATE_UNKNOWN;
  state->pc = ZDB_NO_PC;
  uint32_t status = 0;
  Status(ZAN_TRA_R, &status, error);
  // A reset report alone does not spoil the answer; the status is still evaluated and the bit
  // stays in *error for the caller.
  if ((*error & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
  } else if (status & kPvxRunning) {
    state->state = ZDB_STATE_RUNNING;
  } else if (status & kPvxEnabled) {
    state->state = ZDB_STATE_HALTED;
    state->pc = ReadPc();
    commandsIssued_ = 0;
  } else {
    state->state = ZDB_STATE_IDLE;
  }
  return *error;
}

// Needs two reads: the channel number from bits 8 to 15 of the channel word, then that channel's
// context, whose upper half counts 2-byte instructions. A context word of 0x00100000 gives the
// code base plus 0x20.
uint32_t ZdbCoreInstanceQndJtagPvx::ReadPc() {
  const uint32_t base = description_.debug_base;
  uint8_t word[4] = {};
  zan_error_word e = 0;
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, base + ZDB_PVX_CHANNEL, word, 4, &e);
  const uint32_t channel = (zan_get_u32(word) >> 8) & 0xFF;
  // The second read depends on the channel from the first, so it is skipped after an error and the
  // substitute value is returned.
  if (e == 0)
    SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_32, base + ZDB_PVX_DATA + ZDB_PVX_CONTEXT_BYTES * channel, word, 4, &e);
  return e == 0 ? base + ZDB_PVX_CODE + 2 * (zan_get_u32(word) >> 16) : kSmallBadPc;
}

uint32_t ZdbCoreInstanceQndJtagPvx::Run(zan_error_word* error) {
  uint32_t status = 0;
  Status(ZAN_TRA_R, &status, error);
  if (*error != 0) return *error;
  commandsIssued_ |= 1;
  // The status is read first and one bit is changed, so that the other bits go back as they were.
  // If the read fails, nothing is written.
  status |= kPvxEnabled;
  Status(ZAN_TRA_W, &status, error);
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagPvx::Stop(zan_error_word* error) {
  commandsIssued_ |= 2;
  uint32_t status = 0;
  Status(ZAN_TRA_R, &status, error);
  if (*error != 0) return *error;
  status &= ~kPvxEnabled;
  Status(ZAN_TRA_W, &status, error);
  return *error;
}

// The co-processor has no single step: a step request advances nothing and fails.
void ZdbCoreInstanceQndJtagPvx::StepCore(uint32_t, zan_error_word* error) { *error |= ZAN_ERR_COMMAND_FAILED; }

// Bits 32 and up of the program counter are dropped, as the register is one 32-bit word.
void ZdbCoreInstanceQndJtagPvx::WritePc(uint64_t pc, zan_error_word* error) {
  uint8_t word[4];
  zan_put_u32(word, static_cast<uint32_t>(pc));
  SingleAccess(ZAN_TRA_W | ZAN_TRA_WIDTH_32, description_.debug_base, word, 4, error);
}

void ZdbCoreInstanceQndJtagPvx::MarkHits(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  // Stricter than QueryState: even a lone reset report counts as failure here, and no entry is
  // marked.
  if (e != 0 || state.state != ZDB_STATE_HALTED) {
    *error |= e | ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint32_t status = 0;
  Status(ZAN_TRA_R, &status, error);
  // There are no comparators to ask, so a hit is a used entry whose address equals the program
  // counter of the halted core.
  for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i)
    if (entries_[i].status.used && entries_[i].descriptor.address == state.pc) MarkHit(i);
}

// ---- 16-bit core ----

ZdbCoreHandle* ZdbCoreInstanceQndJtagPemrel::Open(zan_port* port, uint16_t coreIndex, uint32_t parameter,
                                                  zan_error_word* error) {
  // Other core indexes are refused with a null handle and no error bit.
  if (coreIndex != 0) return nullptr;
  // With the table emptied first, the base Open finds no entries to remove and queues no
  // instructions for them. Releases that were queued before remain pending.
  for (ZdbBreakpointEntry& e : entries_) e = ZdbBreakpointEntry{};
  return ZdbCoreInstanceQndJtagBase::Open(port, coreIndex, parameter, error);
}

void ZdbCoreInstanceQndJtagPemrel::Identify(zan_error_word* error) {
  mcd_zan_copy_text(description_.name, sizeof description_.name, "OstrelV2");
  description_.version_code = ZDB_OSTREL;
  description_.access_width = 16;
  // Four code and four data entries describe the same four comparators twice: entry c and entry c
  // + 4 belong to comparator c. Software entries therefore start at 8.
  description_.hw_code_breakpoints = 4;
  description_.sw_breakpoints = 28;
  description_.hw_data_breakpoints = 4;
  description_.debug_base = 0;
  // Arms FirstRunStep again for each opening.
  firstRun_ = 1;
  // Debug access is prepared before the first access to the core; if this fails, the ID is not
  // read.
  mcd_zan_ostrel_debug_prepare(Port(), error);
  if (*error != 0) return;
  uint8_t word[2] = {};
  zan_error_word e = 0;
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_16, ZDB_OSTREL_ID, word, 2, &e);
  *error |= e;
  description_.id_word = e == 0 ? static_cast<uint32_t>(word[0] | word[1] << 8) : 0;
}

// Accesses the 16-bit control register, low byte first. A read stores its result in *value, a
// write leaves *value alone.
void ZdbCoreInstanceQndJtagPemrel::Control(uint8_t operation, uint16_t* value, zan_error_word* error) {
  uint8_t word[2] = {static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8)};
  SingleAccess(operation | ZAN_TRA_WIDTH_16, ZDB_OSTREL_CONTROL, word, 2, error);
  if (operation == ZAN_TRA_R) *value = static_cast<uint16_t>(word[0] | word[1] << 8);
}

// Goes through an option register instead of the debug map. A failed read gives the substitute
// value, and the error itself is not passed on.
uint32_t ZdbCoreInstanceQndJtagPemrel::ReadPc() {
  uint32_t pc = 0;
  zan_error_word e = 0;
  mcd_zan_option_read(kSmallIp, Port(), &e, kSmallOptionMap, &pc);
  return e == 0 ? pc : kSmallBadPc;
}

void ZdbCoreInstanceQndJtagPemrel::WritePc(uint64_t pc, zan_error_word* error) {
  mcd_zan_option_write(kSmallOptionMap, static_cast<uint32_t>(pc), kSmallIp, Port(), error);
}

uint32_t ZdbCoreInstanceQndJtagPemrel::QueryState(ZdbCoreState* state, zan_error_word* error) {
  state->state = ZDB_STATE_UNKNOWN;
  state->pc = ZDB_NO_PC;
  uint32_t io = 0;
  // Errors of this read stay private, because the control register below can still answer the
  // question.
  zan_error_word ioError = 0;
  mcd_zan_option_read(kSmallIoInfo, Port(), &ioError, kSmallOptionMap, &io);
  if (ioError == 0) {
    // These states are tested before the halt bit and return without touching the control
    // register: 0x104 is reported as sleep although bit 2 is set.
    if (io & 2) {
      state->state = ZDB_STATE_POWER_DOWN;
      return *error;
    }
    if (io & 0x100) {
      state->state = ZDB_STATE_SLEEP;
      return *error;
    }
    if (io & 1) {
      state->state = ZDB_STATE_IDLE;
      return *error;
    }
  }
  // A set halt bit saves the second access. Otherwise, or when the first read failed, bit 3 of the
  // control register decides.
  bool halted = ioError == 0 && (io & 4);
  if (!halted) {
    uint16_t status = 0;
    Control(ZAN_TRA_R, &status, error);
    halted = (status & 8) != 0;
  }
  if ((*error & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
  } else if (halted) {
    state->state = ZDB_STATE_HALTED;
    state->pc = ReadPc();
    commandsIssued_ = 0;
  } else {
    state->state = ZDB_STATE_RUNNING;
  }
  return *error;
}

// Once per opening, lets a halted core run into a break instruction at a scratch address and then
// puts everything back. Run and StepCore call it before they start the core.
void ZdbCoreInstanceQndJtagPemrel::FirstRunStep() {
  if (firstRun_ != 1) return;
  // Cleared before the checks, so a core that is not halted or cannot be read also uses up the one
  // attempt.
  firstRun_ = 0;
  zan_error_word e = 0;
  uint16_t status = 0;
  Control(ZAN_TRA_R, &status, &e);
  if (e != 0 || !(status & 8)) return;
  const uint32_t pc = ReadPc();
  // With the program counter on a used software breakpoint the whole sequence is skipped.
  for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i)
    if (entries_[i].status.used && entries_[i].descriptor.address == pc) return;
  // The scratch word must not be the place where the core stands, so 8 bytes further on is used in
  // that case.
  const uint32_t scratch = pc == ZDB_OSTREL_SCRATCH ? ZDB_OSTREL_SCRATCH + 8 : ZDB_OSTREL_SCRATCH;
  uint8_t saved[2] = {}, savedSw[2] = {};
  // Both words are saved before anything is written; if either read fails, the function leaves
  // with the core unchanged.
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_16, scratch, saved, 2, &e);
  SingleAccess(ZAN_TRA_R | ZAN_TRA_WIDTH_16, ZDB_OSTREL_SWEVT, savedSw, 2, &e);
  if (e != 0) return;
  uint8_t breakWord[2] = {ZDB_OSTREL_BREAK_INSTRUCTION, 0};
  SingleAccess(ZAN_TRA_W | ZAN_TRA_WIDTH_16, scratch, breakWord, 2, &e);
  WritePc(scratch, &e);
  uint8_t swevt[2] = {0x29, 0};
  SingleAccess(ZAN_TRA_W | ZAN_TRA_WIDTH_16, ZDB_OSTREL_SWEVT, swevt, 2, &e);
  uint16_t go = 1;
  Control(ZAN_TRA_W, &go, &e);
  uint16_t after = 0;
  Control(ZAN_TRA_R, &after, &e);
  // If the core has not halted by itself, it is told to, so that the restore below does not work
  // on a running core.
  if (!(after & 8)) {
    uint16_t halt = 0x18;
    Control(ZAN_TRA_W, &halt, &e);
  }
  // The restore: scratch word and DSWEVT in one list, then the program counter.
  zan_transaction t[2];
  t[0].operation = ZAN_TRA_W | ZAN_TRA_WIDTH_16;
  t[0].map = DebugMap();
  t[0].count = 2;
  t[0].address = scratch;
  t[0].data = saved;
  // The second entry shares operation, map and count with the first; just address and data differ.
  t[1] = t[0];
  t[1].address = ZDB_OSTREL_SWEVT;
  t[1].data = savedSw;
  // The restore has its own word and runs even when a step above failed, since scratch memory and
  // program counter may already be changed. Its result is dropped because there is no error word
  // to return it in.
  zan_error_word ignored = 0;
  SmallOneEntryList(this, t, 2, &ignored);
  WritePc(pc, &ignored);
}

uint32_t ZdbCoreInstanceQndJtagPemrel::Run(zan_error_word* error) {
  // Must come before the go command, as it needs the halted core and gives back the original
  // program counter.
  FirstRunStep();
  uint16_t go = 1;
  Control(ZAN_TRA_W, &go, error);
  commandsIssued_ |= 1;
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagPemrel::Stop(zan_error_word* error) {
  // Debug access is prepared again before the halt request.
  mcd_zan_ostrel_debug_prepare(Port(), error);
  mcd_zan_ostrel_halt(Port(), error);
  commandsIssued_ |= 2;
  return *error;
}

// Each round waits for the halt of the previous one, so the last step is started but not waited
// for. A count of 3 means three waits, two hit checks and three step commands.
void ZdbCoreInstanceQndJtagPemrel::StepCore(uint32_t count, zan_error_word* error) {
  for (uint32_t step = 0; step < count; ++step) {
    if (!SmallWaitHalted(this, error)) return;
    if (step > 0 && !SmallStepHitCheck(this, error)) return;
    FirstRunStep();
    uint16_t one = 0x1B;
    Control(ZAN_TRA_W, &one, error);
    if (*error != 0) return;
  }
  commandsIssued_ |= 4;
  *error = 0;
}

// Comparators of the 16-bit core: entries 0-2 are the equal comparators DCMP0-2 on the
// instruction pointer, entry 3 the range comparator DCMPL..DCMPG; data entries 4-7 are the same
// four comparators on data addresses. A comparator serves one entry at a time, and the equal
// comparators share one source, so code and data cannot both use them.
int ZdbCoreInstanceQndJtagPemrel::Holder(unsigned comparator) const {
  // Ownership is read from the keys, because the used flag is also set on the entry that is merely
  // blocked. Comparator 1 is held by entry 1 or entry 5.
  if (entries_[comparator].key != ZDB_FREE_KEY) return static_cast<int>(comparator);
  if (entries_[comparator + 4].key != ZDB_FREE_KEY) return static_cast<int>(comparator + 4);
  return -1;
}

// Sets the flags of both entries of a comparator from its holder: a key in entry 5 marks 1 and 5
// as used. Software entries are not touched.
void ZdbCoreInstanceQndJtagPemrel::Remark() {
  for (unsigned c = 0; c < 4; ++c) {
    const bool held = Holder(c) >= 0;
    entries_[c].status.used = held ? 1 : 0;
    entries_[c + 4].status.used = held ? 1 : 0;
  }
}

// Tries the cheapest fit first: an equal comparator for a single address, then the range
// comparator, then for code a software breakpoint if the caller allowed any resource.
uint32_t ZdbCoreInstanceQndJtagPemrel::SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                                     ZdbBreakpointStatus** status, uint32_t* result) {
  const uint16_t kind = descriptor->kind;
  if (kind == ZDB_BP_IP && descriptor->resource == ZDB_BP_RESOURCE_SW)
    return ZdbCoreInstanceQndJtagBase::SetBreakpoint(descriptor, key, status, result);
  // From here on the base class may not be involved, so the pending mark and the default answers
  // are set here as well.
  changesPending_ = 1;
  if (status) *status = nullptr;
  if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
  if (kind != ZDB_BP_IP && kind != ZDB_BP_RW) return 0;
  if (kind == ZDB_BP_IP && descriptor->resource != ZDB_BP_RESOURCE_ANY && descriptor->resource != ZDB_BP_RESOURCE_HW)
    return 0;
  const bool range = SmallRange(*descriptor);
  if (range && descriptor->end_address < descriptor->address) return 0;
  auto comparatorFree = [&](unsigned c) { return !entries_[c].status.used && !entries_[c + 4].status.used; };
  // Checks keys and not flags, since a data breakpoint also marks the code entry with the same
  // comparator as used.
  auto equalInUse = [&](bool data) {
    for (unsigned c = 0; c < 3; ++c)
      if (entries_[data ? c + 4 : c].key != ZDB_FREE_KEY) return true;
    return false;
  };
  auto take = [&](unsigned entry) {
    if (kind == ZDB_BP_IP) descriptor->resource = ZDB_BP_RESOURCE_HW;
    Fill(entry, *descriptor, key, status);
    // Blocks the other entry of the same comparator: taking 1 blocks 5, taking 7 blocks 3.
    entries_[entry < 4 ? entry + 4 : entry - 4].status.used = 1;
    if (result) *result = ZDB_BP_STATUS_OK;
  };
  if (kind == ZDB_BP_IP) {
    // The equal comparators watch either code or data, so one data breakpoint on them shuts code
    // out of all three.
    if (!range && !equalInUse(true))
      for (unsigned c = 0; c < 3; ++c)
        if (comparatorFree(c)) {
          take(c);
          return 0;
        }
    // The range comparator also takes a single address, with both limits equal; a fourth single
    // code breakpoint lands here.
    if (comparatorFree(3)) {
      take(3);
      return 0;
    }
    if (descriptor->resource == ZDB_BP_RESOURCE_HW) return 0;
    if (range) {
      if (result) *result = ZDB_BP_STATUS_ERROR;
      return 0;
    }
    // The base class gets a copy that asks for software, which keeps it from searching the
    // hardware entries by its own rules.
    ZdbBreakpointDescriptor software = *descriptor;
    software.resource = ZDB_BP_RESOURCE_SW;
    ZdbCoreInstanceQndJtagBase::SetBreakpoint(&software, key, status, result);
    *descriptor = software;
    return 0;
  }
  // Data: the equal comparators watch writes only; reads and ranges take the range comparator,
  // which watches one direction.
  const uint32_t access = descriptor->resource & 3;
  // Watching both directions would need two settings of one comparator, so it is refused along
  // with no direction at all.
  if (access == 0 || access == 3) return 0;
  if (!range && access == 2 && !equalInUse(false))
    for (unsigned c = 0; c < 3; ++c)
      if (comparatorFree(c)) {
        // Data breakpoints are stored four entries above their comparator.
        take(c + 4);
        return 0;
      }
  if (comparatorFree(3)) take(7);
  return 0;
}

uint32_t ZdbCoreInstanceQndJtagPemrel::RemoveBreakpoint(uint32_t key) {
  // The base class frees the removed entry but knows nothing of the one sharing its comparator, so
  // without Remark that one would stay blocked.
  ZdbCoreInstanceQndJtagBase::RemoveBreakpoint(key);
  Remark();
  return 0;
}

void ZdbCoreInstanceQndJtagPemrel::LoadComparators(zan_error_word* error) {
  // Slots 0 to 2 are the equal comparators, 3 and 4 the lower and upper limit of the range
  // comparator.
  uint32_t address[5] = {};
  uint16_t trigger = 0;
  unsigned equal = 0;
  for (unsigned c = 0; c < 3; ++c) {
    const int h = Holder(c);
    if (h < 0) continue;
    address[c] = static_cast<uint32_t>(entries_[h].descriptor.address);
    // Ends as the highest equal comparator in use plus one. With 0 and 2 in use it is 3, and the
    // unused slot 1 repeats the address of slot 2.
    equal = c + 1;
    if (h >= 4) trigger |= 0x200;  // write addresses
  }
  // The equal comparators in use are DCMP0 up to DCMP<n-1>: a free one below the last repeats a
  // used address, so that it matches nothing new.
  for (unsigned c = 0; c < equal; ++c)
    if (Holder(c) < 0) address[c] = address[equal - 1];
  // The number of equal comparators sits in bits 13 and up. One code address alone gives 0x2000,
  // and with the halt bit 0x2001.
  trigger |= static_cast<uint16_t>(equal << 13);
  const int r = Holder(3);
  if (r >= 0) {
    const ZdbBreakpointDescriptor& d = entries_[r].descriptor;
    address[3] = static_cast<uint32_t>(d.address);
    address[4] = static_cast<uint32_t>(d.end_address);
    trigger |= 0x400;  // inside DCMPL..DCMPG
    // Entry 7 means a data range, which needs its direction: 0xC0 for reads, 0x80 for writes. A
    // code range in entry 3 adds neither.
    if (r == 7) trigger |= (d.resource & 1) ? 0xC0 : 0x80;
  }
  // With no comparator in use the trigger stays 0 and is still written, which replaces the setting
  // of removed breakpoints.
  if (equal != 0 || r >= 0) trigger |= 1;  // halt
  static const uint16_t kSelectors[5] = {0x000, 0x100, 0x200, 0x400, 0x500};
  uint8_t window[5][4];
  zan_transaction t[6];
  for (unsigned i = 0; i < 5; ++i) {
    // The selector carries address bits 16 to 23 and the second word the lower 16 bits. Address
    // 0x123456 in slot 1 gives selector 0x112 and the bytes 12 01 56 34.
    const auto selector = static_cast<uint16_t>(kSelectors[i] | ((address[i] >> 16) & 0xFF));
    window[i][0] = static_cast<uint8_t>(selector);
    window[i][1] = static_cast<uint8_t>(selector >> 8);
    window[i][2] = static_cast<uint8_t>(address[i]);
    window[i][3] = static_cast<uint8_t>(address[i] >> 8);
    t[i].operation = ZAN_TRA_W | ZAN_TRA_WIDTH_16;
    t[i].map = DebugMap();
    t[i].count = 4;
    t[i].address = ZDB_OSTREL_WINDOW;
    t[i].data = window[i];
  }
  // The trigger goes last in the list, after the comparator addresses it refers to.
  uint8_t events[6] = {static_cast<uint8_t>(trigger), static_cast<uint8_t>(trigger >> 8), 0x29, 0, 0x29, 0};
  t[5].operation = ZAN_TRA_W | ZAN_TRA_WIDTH_16;
  t[5].map = DebugMap();
  t[5].count = 6;
  t[5].address = ZDB_OSTREL_EVENTS;
  t[5].data = events;
  SmallOneEntryList(this, t, 6, error);
}

void ZdbCoreInstanceQndJtagPemrel::MarkHits(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  if (e != 0 || state.state != ZDB_STATE_HALTED) {
    *error |= e | ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint16_t status = 0;
  Control(ZAN_TRA_R, &status, error);
  if (*error != 0) return;
  // Bit 15 has to be set before the comparator bits count: bit 7 is the range comparator, bits 8
  // to 10 the equal ones. A status of 0x8200 marks the holder of comparator 1.
  if (status & 0x8000) {
    if (status & 0x80) {
      const int h = Holder(3);
      if (h >= 0) MarkHit(static_cast<unsigned>(h));
    }
    for (unsigned c = 0; c < 3; ++c) {
      const int h = Holder(c);
      if ((status & (0x100u << c)) && h >= 0) MarkHit(static_cast<unsigned>(h));
    }
  }
  // Bit 14 reports a break instruction; the matching software entry is found by the program
  // counter.
  if (status & 0x4000)
    for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i)
      if (entries_[i].status.used && entries_[i].descriptor.address == state.pc) MarkHit(i);
}

uint32_t ZdbCoreInstanceQndJtagPemrel::ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                                                  uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  const bool window = addressHigh == 0 && addressLow >= ZDB_OSTREL_SCRATCH && addressLow < ZDB_OSTREL_WINDOW_END;
  // Requests the base class can serve or has to refuse go straight to it, so its parameter checks
  // stay in one place. Just valid reads with an odd address or size go on.
  if (!window || ((addressLow | size) & 1) == 0 || map > ZDB_MAX_MEMORY_MAP || size == 0 || size > ZDB_MAX_TRANSFER ||
      (size > ZDB_MAX_UNALIGNED_TRANSFER && addressLow % 4 != 0))
    return ZdbCoreInstanceQndJtagBase::ReadMemory(map, addressLow, addressHigh, size, done, buffer, error);
  // The window takes whole 16-bit accesses only: read the words around the bytes.
  *done = 0;
  // Start and end are widened to even addresses. An odd start with size 2 reads 4 bytes and copies
  // 2 from offset 1; size 1 at an odd address reads 2.
  const uint32_t first = addressLow & ~1u;
  const uint32_t last = (addressLow + size + 1) & ~1u;
  uint8_t words[ZDB_MAX_TRANSFER + 2];
  uint32_t got = 0;
  zan_error_word e = 0;
  ZdbCoreInstanceQndJtagBase::ReadMemory(map, first, 0, last - first, &got, words, &e);
  *error |= e;
  // All or nothing: if the wider read is incomplete, the buffer is not written and *done stays 0.
  if (got == last - first) {
    std::memcpy(buffer, words + (addressLow - first), size);
    *done = size;
  }
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagPemrel::WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh,
                                                   uint32_t size, uint32_t* done, uint8_t* buffer,
                                                   zan_error_word* error) {
  if (map != 0 || addressLow != ZDB_OSTREL_PC_HIGH || addressHigh != 0 || size < 1 || size > 2 ||
      description_.memory_access != 1)
    return ZdbCoreInstanceQndJtagBase::WriteMemory(map, addressLow, addressHigh, size, done, buffer, error);
  // Bits 16-31 of the instruction pointer: a program-counter write keeping its low half.
  *done = 0;
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  // One byte replaces bits 16 to 23 and clears those above: 0x00051234 with a byte of 7 becomes
  // 0x00071234. A second byte fills bits 24 to 31.
  uint32_t pc = (static_cast<uint32_t>(state.pc) & 0xFFFFu) | static_cast<uint32_t>(buffer[0]) << 16;
  if (size == 2) pc |= static_cast<uint32_t>(buffer[1]) << 24;
  if (e == 0) WritePc(pc, &e);
  *error |= e;
  if (e == 0) *done = size;
  return *error;
}

// ---- 8-bit core ----

ZdbCoreHandle* ZdbCoreInstanceQndJtagBravel::Open(zan_port* port, uint16_t coreIndex, uint32_t, zan_error_word* error) {
  // Replaces the base Open entirely: neither Identify nor the removal and applying of breakpoints
  // runs here, so the table stays as it was.
  const uint32_t state = mcd_zan_port_state(port);
  if (state != 3 && state != 4) *error |= ZAN_ERR_PORT_ACCESS;
  if (*error != 0) return nullptr;
  const uint32_t type = mcd_zan_port_type(port);
  // A port or device that does not suit gives a null handle without an error bit, as does a wrong
  // family below.
  if (type == ZAN_PORT_USB || !port->device) return nullptr;
  // The family as this build's class choice takes it.
  const uint32_t id = port->device->id0;
  const uint32_t family = kZdbZanBuild ? zan_device_family_of_port_id(id, type) : zan_device_family_of_id(id);
  if (family != ZAN_FAMILY_BRAVEL) return nullptr;
  for (ZdbBreakpointStatus& s : statusCopies_) s = ZdbBreakpointStatus{};
  handle_.instance = this;
  handle_.port = port;
  handle_.core_index = &coreIndex_;
  handle_.device = port->device;
  handle_.description = &description_;
  coreIndex_ = coreIndex;
  mcd_zan_copy_text(description_.name, sizeof description_.name, "Unknown");
  // The description is filled for core 0. Another index still gets a handle, named "Unknown", with
  // the other fields as they were.
  if (coreIndex == 0) {
    mcd_zan_copy_text(description_.name, sizeof description_.name, "Bravel");
    description_.id_word = 0;
    description_.memory_access = 1;
    description_.reserved40 = 0;
    description_.default_map = 0;
    description_.map_override = 0xFF;
    description_.reserved43 = 0xFF;
    description_.access_width = 8;
    description_.hw_code_breakpoints = 4;
    description_.sw_breakpoints = 28;
    // This count moves the first software entry to 4 + 2 = 6, although data breakpoints are kept
    // in entries 2 and 3.
    description_.hw_data_breakpoints = 2;
    description_.version_code = ZDB_BRAVEL;
    description_.debug_base = 0;
  }
  return &handle_;
}

// The command register is on map 1, so the entry is built here instead of going through
// SingleAccess. Run sends 1, a step 2 and Stop 3.
void ZdbCoreInstanceQndJtagBravel::Command(uint8_t value, zan_error_word* error) {
  zan_transaction t;
  t.operation = ZAN_TRA_W;
  t.map = 1;
  t.count = 1;
  t.address = ZDB_BRAVEL_REG_COMMAND;
  t.data = &value;
  SmallOneEntryList(this, &t, 1, error);
}

uint32_t ZdbCoreInstanceQndJtagBravel::ReadPc(zan_error_word* error) {
  uint8_t pc[2] = {};
  zan_error_word e = 0;
  SingleAccess(ZAN_TRA_R, ZDB_BRAVEL_PC, pc, 2, &e);
  *error |= e & ZAN_ERR_DEVICE_RESET;
  // The program counter is stored high byte first: 0x12, 0x34 reads as 0x1234. WritePc keeps the
  // same order.
  return e == 0 ? static_cast<uint32_t>(pc[0] << 8 | pc[1]) : kSmallBadPc;
}

void ZdbCoreInstanceQndJtagBravel::WritePc(uint64_t pc, zan_error_word* error) {
  uint8_t bytes[2] = {static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
  SingleAccess(ZAN_TRA_W, ZDB_BRAVEL_PC, bytes, 2, error);
}

uint32_t ZdbCoreInstanceQndJtagBravel::QueryState(ZdbCoreState* state, zan_error_word* error) {
  state->state = ZDB_STATE_UNKNOWN;
  state->pc = ZDB_NO_PC;
  uint8_t halted = 0;
  zan_transaction t;
  t.operation = ZAN_TRA_R;
  t.map = 1;
  t.count = 1;
  t.address = ZDB_BRAVEL_REG_HALTED;
  t.data = &halted;
  SmallOneEntryList(this, &t, 1, error);
  if ((*error & ~ZAN_ERR_DEVICE_RESET) != 0) {
    state->state = ZDB_STATE_ERROR;
  } else if (halted != 0) {
    state->state = ZDB_STATE_HALTED;
    state->pc = ReadPc(error);
    // Once a halt has been seen, the record of issued commands starts over.
    commandsIssued_ = 0;
  } else {
    state->state = ZDB_STATE_RUNNING;
  }
  return *error;
}

// When the core stands on a planted break instruction, executes the original one in its place.
// True means a step was attempted, so the caller must not issue another.
bool ZdbCoreInstanceQndJtagBravel::StepOffBreak(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  // A core that is not halted, or a failed query, counts as nothing to step off; the error is not
  // passed on.
  if ((e & ~ZAN_ERR_DEVICE_RESET) != 0 || state.state != ZDB_STATE_HALTED) return false;
  // The instruction is passed by value, as the swap overwrites it with the one it replaced and the
  // saved original must stay intact.
  const auto stepLifted = [&](uint16_t instruction) {
    SwapInstruction(static_cast<uint32_t>(state.pc), &instruction, error);
    if (*error != 0) return;
    Command(2, error);
    if (*error == 0) SmallWaitHalted(this, error);
  };
  // A removed breakpoint may still have its break instruction in memory. Stepping over it restores
  // the original for good, so the release is no longer pending.
  for (ZdbReleaseEntry& r : releases_) {
    if (!r.pending || r.address_high != 0 || r.address_low != state.pc) continue;
    stepLifted(r.instruction);
    r.pending = 0;
    return true;
  }
  for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i) {
    ZdbBreakpointEntry& entry = entries_[i];
    if (entry.key == ZDB_FREE_KEY || !entry.status.installed || entry.descriptor.address != state.pc) continue;
    stepLifted(entry.saved_instruction);
    // This breakpoint is still active, so its break instruction goes back after the step;
    // otherwise it would be lost after one pass.
    uint16_t instruction = BreakInstruction();
    SwapInstruction(static_cast<uint32_t>(entry.descriptor.address), &instruction, error);
    return true;
  }
  return false;
}

uint32_t ZdbCoreInstanceQndJtagBravel::Run(zan_error_word* error) {
  // Without this the core would meet the same break instruction again at once and not move on.
  StepOffBreak(error);
  if (*error != 0) return *error;
  Command(1, error);
  commandsIssued_ |= 1;
  return *error;
}

uint32_t ZdbCoreInstanceQndJtagBravel::Stop(zan_error_word* error) {
  Command(3, error);
  commandsIssued_ |= 2;
  return *error;
}

void ZdbCoreInstanceQndJtagBravel::StepCore(uint32_t count, zan_error_word* error) {
  for (uint32_t step = 0; step < count; ++step) {
    if (!SmallWaitHalted(this, error)) return;
    if (step > 0 && !SmallStepHitCheck(this, error)) return;
    // Stepping off a break instruction already is the step, so the plain command is sent just when
    // that did not happen.
    if (!StepOffBreak(error)) Command(2, error);
    if (*error != 0) return;
  }
  commandsIssued_ |= 4;
  *error = 0;
}

// Comparators of the 8-bit core: code entry i is comparator Ci (a range is C0..C1 and blocks
// entry 1); a data read uses C1 (key in entry 2, entry 1 blocked), a data write C2 (key in
// entry 3, entry 2 blocked).
void ZdbCoreInstanceQndJtagBravel::Remark() {
  bool blocked[4] = {};
  for (unsigned i = 0; i < 4; ++i) {
    const ZdbBreakpointEntry& e = entries_[i];
    if (e.key == ZDB_FREE_KEY) continue;
    blocked[i] = true;
    if (e.descriptor.kind == ZDB_BP_IP && SmallRange(e.descriptor)) blocked[1] = true;
    if (e.descriptor.kind != ZDB_BP_IP) {
      if (e.descriptor.resource & 1) blocked[1] = true;
      // A data breakpoint for both directions has its key in entry 2 and blocks 1, 2 and 3. One
      // for writes has its key in entry 3 and blocks 2 and 3.
      if (e.descriptor.resource & 2) blocked[i == 2 ? 3 : 2] = true;
    }
  }
  for (unsigned i = 0; i < 4; ++i) entries_[i].status.used = blocked[i] ? 1 : 0;
}

uint32_t ZdbCoreInstanceQndJtagBravel::SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                                     ZdbBreakpointStatus** status, uint32_t* result) {
  const uint16_t kind = descriptor->kind;
  if (kind == ZDB_BP_IP && descriptor->resource == ZDB_BP_RESOURCE_SW)
    return ZdbCoreInstanceQndJtagBase::SetBreakpoint(descriptor, key, status, result);
  changesPending_ = 1;
  if (status) *status = nullptr;
  if (result) *result = ZDB_BP_STATUS_NO_RESOURCES;
  if (kind != ZDB_BP_IP && kind != ZDB_BP_RW) return 0;
  if (kind == ZDB_BP_IP && descriptor->resource != ZDB_BP_RESOURCE_ANY && descriptor->resource != ZDB_BP_RESOURCE_HW)
    return 0;
  const bool range = SmallRange(*descriptor);
  auto isFree = [&](unsigned i) { return !entries_[i].status.used; };
  auto take = [&](unsigned entry) {
    if (kind == ZDB_BP_IP) descriptor->resource = ZDB_BP_RESOURCE_HW;
    Fill(entry, *descriptor, key, status);
    // Has to follow Fill, because it works out the blocked entries from the key and descriptor
    // just stored.
    Remark();
    if (result) *result = ZDB_BP_STATUS_OK;
  };
  if (kind == ZDB_BP_IP) {
    if (range) {
      // Comparators C0..C1: entry 0 with entry 1 free.
      if (descriptor->end_address >= descriptor->address && descriptor->end_address <= 0xFFFF && isFree(0) &&
          isFree(1)) {
        take(0);
        return 0;
      }
      // Software cannot cover a range, so a caller that allowed any resource gets an error; one
      // that asked for hardware keeps the answer of no resources.
      if (result && descriptor->resource == ZDB_BP_RESOURCE_ANY) *result = ZDB_BP_STATUS_ERROR;
      return 0;
    }
    for (unsigned i = 0; i < 4; ++i)
      if (isFree(i)) {
        take(i);
        return 0;
      }
    if (descriptor->resource == ZDB_BP_RESOURCE_HW) return 0;
    ZdbBreakpointDescriptor software = *descriptor;
    software.resource = ZDB_BP_RESOURCE_SW;
    ZdbCoreInstanceQndJtagBase::SetBreakpoint(&software, key, status, result);
    *descriptor = software;
    return 0;
  }
  const uint32_t access = descriptor->resource & 3;
  if (access == 0 || range) return 0;
  const bool read = access & 1, write = access & 2;
  // A read needs comparator C1 and entry 2, a write C2 and entry 3. A code breakpoint in entry 1
  // thus rules out reads but not writes.
  if ((read && (!isFree(1) || !isFree(2))) || (write && (!isFree(2) || !isFree(3)))) return 0;
  take(read ? 2 : 3);
  return 0;
}

uint32_t ZdbCoreInstanceQndJtagBravel::RemoveBreakpoint(uint32_t key) {
  ZdbCoreInstanceQndJtagBase::RemoveBreakpoint(key);
  // Entries blocked by the removed breakpoint become free here, unless another one still blocks
  // them.
  Remark();
  return 0;
}

void ZdbCoreInstanceQndJtagBravel::LoadComparators(zan_error_word* error) {
  uint16_t c[4] = {};
  // Each comparator has two mode bits above the fixed 0x80. A code address in entry 0 adds 0x01
  // and a data write on C2 adds 0x20, which together give 0xA1.
  uint8_t mode = 0x80;
  for (unsigned i = 0; i < 4; ++i) {
    const ZdbBreakpointEntry& e = entries_[i];
    if (e.key == ZDB_FREE_KEY) continue;
    const auto address = static_cast<uint16_t>(e.descriptor.address);
    if (e.descriptor.kind == ZDB_BP_IP) {
      c[i] = address;
      if (SmallRange(e.descriptor)) {
        // The end address goes to C1, which is unused because Remark blocks entry 1 for a range.
        c[1] = static_cast<uint16_t>(e.descriptor.end_address);
        mode |= 3;
      } else {
        mode |= static_cast<uint8_t>(1u << (2 * i));
      }
      continue;
    }
    if (e.descriptor.resource & 1) {
      c[1] = address;
      mode |= 0x08;
    }
    if (e.descriptor.resource & 2) {
      c[2] = address;
      mode |= 0x20;
    }
  }
  uint8_t words[8];
  for (unsigned i = 0; i < 4; ++i) {
    // Comparator values go low byte first, the opposite of the program counter.
    words[2 * i] = static_cast<uint8_t>(c[i]);
    words[2 * i + 1] = static_cast<uint8_t>(c[i] >> 8);
  }
  uint8_t kept = 0;
  zan_transaction t[3];
  const uint32_t addresses[3] = {ZDB_BRAVEL_COMPARATORS, ZDB_BRAVEL_MODE, ZDB_BRAVEL_KEPT};
  uint8_t* data[3] = {words, &mode, &kept};
  // One list writes the addresses first, then the mode that uses them, and last a zero to the
  // third location.
  for (unsigned i = 0; i < 3; ++i) {
    t[i].operation = ZAN_TRA_W;
    t[i].map = DebugMap();
    t[i].count = static_cast<uint16_t>(i == 0 ? 8 : 1);
    t[i].address = addresses[i];
    t[i].data = data[i];
  }
  SmallOneEntryList(this, t, 3, error);
}

void ZdbCoreInstanceQndJtagBravel::MarkHits(zan_error_word* error) {
  ZdbCoreState state;
  zan_error_word e = 0;
  QueryState(&state, &e);
  if (e != 0 || state.state != ZDB_STATE_HALTED) {
    *error |= e | ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint8_t hits = 0;
  SingleAccess(ZAN_TRA_R, ZDB_BRAVEL_HITS, &hits, 1, error);
  if (*error != 0) return;
  for (unsigned i = 0; i < 4; ++i) {
    // Bits 0 to 3 stand for comparators, not entries. A value of 0x02 marks entry 1 if it holds
    // code, or entry 2 if that is a data read.
    if (!(hits & (1u << i))) continue;
    if (entries_[i].key != ZDB_FREE_KEY && entries_[i].descriptor.kind == ZDB_BP_IP) MarkHit(i);
    // The data comparators: C1 the read of entry 2, C2 the write of entry 2 or 3.
    for (unsigned d = 2; d < 4; ++d) {
      const ZdbBreakpointEntry& e = entries_[d];
      if (e.key == ZDB_FREE_KEY || e.descriptor.kind == ZDB_BP_IP) continue;
      if ((i == 1 && (e.descriptor.resource & 1)) || (i == 2 && (e.descriptor.resource & 2))) MarkHit(d);
    }
  }
  // Bit 4 reports a break instruction, which is matched to a software entry by its address.
  if (hits & 0x10)
    for (unsigned i = HwCode() + HwData(); i < ZDB_BREAKPOINTS; ++i)
      if (entries_[i].status.used && entries_[i].descriptor.address == state.pc) MarkHit(i);
}
