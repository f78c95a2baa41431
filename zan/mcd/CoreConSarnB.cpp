/*
 * Drives one ARM core through its memory-mapped debug registers: it opens, runs, steps, halts and
 * resets the core and serves its registers, memory and triggers. Open comes first, since it counts
 * the comparators and builds the register table that later calls rely on. Triggers sit in sw_ and
 * hw_; AllocComparators lays the hardware ones out in desired_, WriteComparators sends that image
 * to the chip, ArmTriggers prepares both kinds before a start, and PollState evaluates hits and
 * takes breakpoints out again after a halt. The first error recorded in error_ holds back further
 * debug accesses until an operation clears it.
 */
#include "zan/mcd/CoreConSarnB.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"

namespace {

// ARM debug registers.
constexpr uint32_t kSarnDhcsr = 0xE000EDF0u;
constexpr uint32_t kSarnDcrsr = 0xE000EDF4u;
constexpr uint32_t kSarnDcrdr = 0xE000EDF8u;
constexpr uint32_t kSarnDemcr = 0xE000EDFCu;
constexpr uint32_t kSarnDfsr = 0xE000ED30u;
constexpr uint32_t kSarnFpCtrl = 0xE0002000u;
constexpr uint32_t kSarnFpComp0 = 0xE0002008u;
constexpr uint32_t kSarnDwtCtrl = 0xE0001000u;
constexpr uint32_t kSarnDwtComp0 = 0xE0001020u;

// Whole words for DHCSR. All four have bit 0 (kSarnCDebugEn) set, so debug stays enabled whether
// the core is told to run, halt or step; PollState reports no known state for a core without that
// bit.
constexpr uint32_t kSarnDebugRun = 0xA05F0001u;
constexpr uint32_t kSarnDebugHalt = 0xA05F0003u;
constexpr uint32_t kSarnDebugStep = 0xA05F0005u;
constexpr uint32_t kSarnDebugHaltMasked = 0xA05F000Bu;

constexpr uint32_t kSarnCDebugEn = 1u << 0;
constexpr uint32_t kSarnSRegRdy = 1u << 16;
constexpr uint32_t kSarnSHalt = 1u << 17;
constexpr uint32_t kSarnSSleep = 1u << 18;
constexpr uint32_t kSarnSLockup = 1u << 19;
// Both constants are bit 24 but of different registers: kSarnTrcEna is tested in DEMCR,
// kSarnMatched in the function register of a DWT comparator.
constexpr uint32_t kSarnTrcEna = 1u << 24;
constexpr uint32_t kSarnMatched = 1u << 24;

// State values of this class for a core that is neither running nor in debug state. PollState
// stores them in state_ and QryState passes them on, so code that tests for MCD_CORE_STATE_DEBUG
// treats such a core as not halted.
constexpr uint32_t kSarnStateLockup = 0x100;
constexpr uint32_t kSarnStateSleep = 0x101;
// Index into regs_, not a register number: row 17 of the table in BuildRegisterTable is R15 at
// 0x3C, which is also the address of PC. Inserting or removing a row before it makes ReadPc read
// another register.
constexpr uint32_t kSarnPcRow = 17;

constexpr const char* kSarnNoResources =
    "There are not enough resources available to support all the requested hardware triggers";

using SarnClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time can't shorten or stretch a timeout.
uint64_t SarnElapsedMs(SarnClock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(SarnClock::now() - start).count());
}

// Returns at once when there is no API table; the polling loops then go on without a pause, still
// bounded by their time or count limit.
void SarnSleep(uint32_t ms) {
  if (const zan_api_table* api = mcd_zan_api()) api->sleep_ms(ms);
}

// Memory space 1 is the "Code and Data" space set up in the constructor; the debug registers are
// reached through it like ordinary memory.
mcd_addr_st SarnMemAddr(uint32_t address) {
  mcd_addr_st a{};
  a.address = address;
  a.mem_space_id = 1;
  return a;
}

// Keeps the caller's pointer, not a copy, so the buffer must live until the list has run. An
// MCD_TX_AT_WR transaction puts the bytes it reads back into the same buffer, which is how callers
// verify a write.
mcd_tx_st SarnTx(uint32_t address, uint32_t accessType, uint8_t* data, uint32_t bytes) {
  mcd_tx_st tx{};
  tx.addr = SarnMemAddr(address);
  tx.access_type = accessType;
  tx.data = data;
  tx.num_bytes = bytes;
  return tx;
}

// Tells WriteComparators whether a block holds any setting worth verifying; a block of zeros
// proves nothing about whether writes arrive.
bool SarnAllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// One line of the fixed register list. The address is the register's selector times 4, as
// AccessCoreReg divides it again.
struct SarnRegRow {
  const char* name;
  uint32_t address;
};

}  // namespace

CCoreConSarnB::CCoreConSarnB() {
  // 0xFF bytes stand for "contents unknown". No DWT entry built by AllocComparators can equal
  // them, since its second word is 0 or 2, so the first WriteComparators with DWT sends every
  // entry.
  std::memset(written_, 0xFF, sizeof written_);
  resetClasses_ = 1;
  spaces_[0].mem_space_id = 1;
  mcd_zan_copy_text(spaces_[0].mem_space_name, sizeof spaces_[0].mem_space_name, "Code and Data");
  spaces_[0].mem_type = MCD_MEM_SPACE_DEFAULT;
  spaces_[0].supported_access_options = MCD_TX_OPT_ATOMIC_WITH_NEXT;
  spaces_[1].mem_space_id = MCD_SARNB_REG_SPACE;
  mcd_zan_copy_text(spaces_[1].mem_space_name, sizeof spaces_[1].mem_space_name, "Registers");
  spaces_[1].mem_type = MCD_MEM_SPACE_IS_REGISTERS;
  for (mcd_memspace_st& s : spaces_) {
    s.bits_per_mau = 8;
    s.invariance = 1;
    s.endian = 0;
    s.min_addr = 0;
    s.max_addr = 0xFFFFFFFFu;
  }
}

CCoreConSarnB::~CCoreConSarnB() = default;

void CCoreConSarnB::TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) {
  *address = tx->addr.address;
  *map = static_cast<uint8_t>(tx->addr.addr_space_id & 0xFF);
}

// ---- Register access ---------------------------------------------------------------------------

bool CCoreConSarnB::ReadDebugWord(uint32_t address, uint32_t code, uint32_t* value) {
  // A recorded error blocks the access, so a chain of calls keeps its first error and may check
  // for it once at the end. On failure the value is left as it was, which is why callers start it
  // at 0.
  if (Pending()) return false;
  uint8_t buf[4] = {};
  const mcd_addr_st a = SarnMemAddr(address);
  if (ExecuteOne(&a, code, false, 4, buf) != MCD_RET_ACT_NONE) return false;
  *value = zan_get_u32(buf);
  return true;
}

bool CCoreConSarnB::WriteDebugWord(uint32_t address, uint32_t value, uint32_t code) {
  if (Pending()) return false;
  uint8_t buf[4];
  zan_put_u32(buf, value);
  const mcd_addr_st a = SarnMemAddr(address);
  return ExecuteOne(&a, code, true, 4, buf) == MCD_RET_ACT_NONE;
}

// The simulator and dummy-device ports (port types 1 and 2) may lose their device; the probe
// ports report it in their error words.
bool CCoreConSarnB::CheckPort(uint32_t code) {
  const uint32_t kind = mcd_zan_port_type(port_);
  if (kind == 1 || kind == 2) return CheckConnection(code) == MCD_RET_ACT_NONE;
  return true;
}

// Stricter than ExecuteTransactions: a list that ran without an error but moved fewer bytes than
// asked in some transaction also fails here. The comparator and breakpoint code needs this,
// because it goes on to compare or store the buffers.
bool CCoreConSarnB::ExecuteListChecked(mcd_txlist_st* list, uint32_t code) {
  if (Pending() || !CheckPort(code)) return false;
  if (ExecuteTransactions(list, code) != MCD_RET_ACT_NONE) return false;
  for (uint32_t i = 0; i < list->num_tx; ++i)
    if (list->tx[i].num_bytes_ok != list->tx[i].num_bytes) {
      SetError("Memory access failed", code);
      return false;
    }
  return true;
}

// Moves one core register through DCRSR and DCRDR, then polls DHCSR for the ready bit. The core
// must be halted. The selector is the table address divided by 4: PC at 0x3C gives 15, FPSCR at
// 0x84 gives 33, S0 at 0x100 gives 64.
bool CCoreConSarnB::AccessCoreReg(uint8_t* data, const mcd_register_info_st& reg, bool write, uint32_t code) {
  const uint32_t selector = static_cast<uint32_t>(reg.addr.address >> 2);
  if (write) {
    // For a write the value must be in DCRDR first, because writing DCRSR starts the transfer; bit
    // 16 of the selector word marks the direction as a write.
    WriteDebugWord(kSarnDcrdr, zan_get_u32(data), code);
    WriteDebugWord(kSarnDcrsr, selector | 0x10000u, code);
  } else {
    WriteDebugWord(kSarnDcrsr, selector, code);
  }
  if (Pending()) return false;
  const SarnClock::time_point start = SarnClock::now();
  uint32_t interval = 1;
  for (;;) {
    uint32_t dhcsr = 0;
    if (!ReadDebugWord(kSarnDhcsr, code, &dhcsr)) return false;
    if (dhcsr & kSarnSRegRdy) {
      if (write) return true;
      uint32_t value = 0;
      // DCRDR holds the register's value only once the ready bit is seen, so a read fetches it
      // here and not before.
      if (!ReadDebugWord(kSarnDcrdr, code, &value)) return false;
      zan_put_u32(data, value);
      return true;
    }
    const uint64_t elapsed = SarnElapsedMs(start);
    // Tested after a poll that found the transfer unfinished, so even a slow link gets at least
    // one look at the ready bit. timeout_ is in milliseconds, 10000 after Open.
    if (elapsed > timeout_) {
      SetError("Reading core register failed due to time-out", code);
      return false;
    }
    // The first 10 ms poll without a pause, since a transfer normally ends at once. After that the
    // pause doubles from 1 ms: 1, 2, 4 up to 64 and then 128, where it stays.
    if (elapsed > 10) {
      SarnSleep(interval);
      if (interval < 100) interval *= 2;
    }
  }
}

bool CCoreConSarnB::ReadPc(uint32_t code, uint32_t* pc) {
  uint8_t buf[4] = {};
  // The count test covers a core whose register table was not built; the result is then false with
  // no error recorded, so callers must look at the return value and not just at Pending().
  if (regCount_ <= kSarnPcRow || !AccessCoreReg(buf, regs_[kSarnPcRow], false, code)) return false;
  *pc = zan_get_u32(buf);
  return true;
}

// Fills regs_ with 24 rows, or with 57 when m4_ is set (FPSCR and S0 to S31 come on top). Some
// registers appear under two or three names with one address, such as R13 and SP at 0x34.
void CCoreConSarnB::BuildRegisterTable() {
  static const SarnRegRow rows[] = {
      {"R0", 0x00},  {"R1", 0x04},  {"R2", 0x08},   {"R3", 0x0C},    {"R4", 0x10},  {"R5", 0x14},  {"R6", 0x18},
      {"R7", 0x1C},  {"R8", 0x20},  {"R9", 0x24},   {"R10", 0x28},   {"R11", 0x2C}, {"R12", 0x30}, {"R13", 0x34},
      {"SP", 0x34},  {"R14", 0x38}, {"LR", 0x38},   {"R15", 0x3C},   {"PC", 0x3C},  {"LC", 0x3C},  {"XPSR", 0x40},
      {"MSP", 0x44}, {"PSP", 0x48}, {"CFBP", 0x50}, {"FPSCR", 0x84},
  };
  regCount_ = 0;
  auto add = [&](const char* name, uint32_t address) {
    mcd_register_info_st& r = regs_[regCount_++];
    r = mcd_register_info_st{};
    r.addr.address = address;
    r.addr.mem_space_id = MCD_SARNB_REG_SPACE;
    mcd_zan_copy_text(r.regname, sizeof r.regname, name);
    r.regsize = 32;
  };
  for (const SarnRegRow& row : rows) {
    // Ending the loop here drops FPSCR alone, because it is the last row; a row added after it
    // would be lost too for cores without m4_.
    if (!m4_ && row.address == 0x84) break;
    add(row.name, row.address);
  }
  if (!m4_) return;
  for (uint32_t i = 0; i < 32; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%u", i);
    // S0 gets address 0x100 and S31 gets 0x17C, which AccessCoreReg turns into selectors 64 to 95.
    add(name, 0x100 + 4 * i);
  }
}

// ---- Open and close --------------------------------------------------------------------------

mcd_return_et CCoreConSarnB::Open(zan_port* port, const uint32_t deviceKey[4], uint32_t coreIndex) {
  // Forgets everything remembered about the hardware, so nothing from an earlier connection is
  // taken for the current state. 0xFF in runIndicator_, maskInts_ and written_ means unknown and
  // forces the next write. The trigger slots and desired_ are not touched, so they outlast a
  // re-open.
  runIndicator_ = 0xFF;
  ClearError();
  codeComps_ = dwtComps_ = 0;
  readWatch_ = writeWatch_ = 0;
  fpbVerified_ = dwtVerified_ = 0;
  stopRequested_ = 0;
  eventToReport_ = 1;
  resetClasses_ = 1;
  dfsrDirty_ = 1;
  maskInts_ = 0xFF;
  std::memset(written_, 0xFF, sizeof written_);
  coreIndex_ = coreIndex;
  state_ = mcd_core_state_st{};
  previousState_ = 0;
  // A null port keeps the port and key of the previous opening, and a null key keeps just the key.
  if (port) {
    port_ = port;
    if (deviceKey) std::memcpy(deviceKey_, deviceKey, sizeof deviceKey_);
  }
  maxPayload_ = 16384;
  timeout_ = 10000;

  // The access hardware's records and the device: without them no core variant is known, and
  // the core is not opened.
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE];
  zan_error_word e = 0;
  mcd_zan_read_hw_info(port_, hwRecord_, &e, name);
  if (e == 0) {
    const zan_api_table* api = mcd_zan_api();
    if (!api) {
      e = ZAN_ERR_PORT_ACCESS;
    } else {
      api->init_device(port_, deviceKey_, 0, &e);
      // A simulator that reports nothing but the locked and access bits gets a second try with
      // mode 6, the mode Rst uses for reset and halt. Any other error bit, or another port type,
      // keeps the first result.
      if (e != 0 && (e & ~(ZAN_ERR_DEVICE_LOCKED | ZAN_ERR_DEVICE_ACCESS)) == 0 &&
          mcd_zan_port_type(port_) == ZAN_PORT_SIMULATOR) {
        e = 0;
        api->init_device(port_, deviceKey_, 6, &e);
      }
    }
  }
  // The device-reset bit alone does not stop the opening; any other bit is turned into the error
  // record and the core stays unopened.
  if (e & ~ZAN_ERR_DEVICE_RESET) {
    opening_ = true;
    MapZanError(e, 0, 0);
    opening_ = false;
  } else {
    accessWidth_ = 4;
    const uint32_t id = port_->device ? port_->device->id0 : 0;
    mcd_zan_fill_core_info(port_, &coreInfo_);
    mcd_zan_name_core(id, coreIndex_, &coreInfo_);
    deviceId_ = id;
    const size_t n = strnlen(coreInfo_.core, sizeof coreInfo_.core);
    // The last character of the core's name picks the variant: a trailing 4 adds the
    // floating-point registers to the table and changes the group name. It has to be known before
    // BuildRegisterTable runs. strnlen keeps the search inside the field when no terminator is
    // present.
    m4_ = n > 0 && coreInfo_.core[n - 1] == '4';
    BuildRegisterTable();
    mcd_zan_block_clear(block_.get());
    // EnableDebug makes the first register accesses of the opening, and these run through the list
    // block, so port and timeout must be in place by now.
    block_->port = port_;
    block_->timeout = timeout_;
    EnableDebug(false);

    uint32_t fpCtrl = 0, dwtCtrl = 0;
    ReadDebugWord(kSarnFpCtrl, MCD_ERR_GENERAL, &fpCtrl);
    ReadDebugWord(kSarnDwtCtrl, MCD_ERR_GENERAL, &dwtCtrl);
    if (!Pending()) {
      // The FPB count is split over two fields of FP_CTRL, bits 12 to 14 above bits 4 to 7: 0x260
      // gives 6 comparators. The DWT count is the top four bits of DWT_CTRL, so 0x40000000 gives
      // 4.
      const uint32_t code = ((fpCtrl >> 12) & 7) << 4 | ((fpCtrl >> 4) & 0xF);
      const uint32_t dwt = dwtCtrl >> 28;
      // The comparator image has room for 16 FPB words in its first 64 bytes. A larger count would
      // run into the DWT entries behind them, so the counts stay 0 and the opening reports an
      // error.
      if (code > 16 || code + dwt > 32)
        SetError("Device has more comparators than expected", MCD_ERR_GENERAL);
      else {
        codeComps_ = code;
        dwtComps_ = dwt;
      }
    }
    std::memset(written_, 0xFF, sizeof written_);
    if (!Pending()) {
      // Which watch functions every DWT comparator keeps.
      readWatch_ = writeWatch_ = 1;
      // Tries function 5 (read) and then 6 (write) in the low four bits of each comparator's
      // function register and reads them back; comparator 1 has that register at 0xE0001038. One
      // comparator that doesn't keep the value rules the trigger type out for the whole core,
      // since AllocComparators may place a trigger in any of them. The tried values stay in the
      // registers, but written_ is marked unknown, so the next DWT write replaces them.
      for (uint32_t pass = 0; pass < 2 && !Pending(); ++pass) {
        const uint32_t function = pass == 0 ? 5 : 6;
        for (uint32_t n = 0; n < dwtComps_; ++n) {
          const uint32_t address = kSarnDwtComp0 + 16 * n + 8;
          uint32_t value = 0;
          if (!ReadDebugWord(address, MCD_ERR_GENERAL, &value)) break;
          if (!WriteDebugWord(address, (value & ~0xFu) | function, MCD_ERR_GENERAL)) break;
          if (!ReadDebugWord(address, MCD_ERR_GENERAL, &value)) break;
          if ((value & 0xF) != function) {
            (pass == 0 ? readWatch_ : writeWatch_) = 0;
            break;
          }
        }
      }
    }
  }
  trigInfo_ = mcd_trig_info_st{};
  trigInfo_.type = MCD_TRIG_TYPE_IP | MCD_TRIG_TYPE_READ | MCD_TRIG_TYPE_WRITE | MCD_TRIG_TYPE_RW;
  trigInfo_.option = MCD_TRIG_OPT_IMPL_HARDWARE | MCD_TRIG_OPT_IMPL_SOFTWARE;
  trigInfo_.action = MCD_TRIG_ACTION_DBG_DEBUG;
  // Filled in after a failed opening too; the counts were set to 0 at the start, so no hardware
  // triggers are announced then.
  trigInfo_.trig_number = codeComps_ + dwtComps_;
  trigInfo_.sw_breakpoints = 1;
  return error_.return_status;
}

// Enables debug with the core running or halted, then makes sure that the DWT (TRCENA in DEMCR)
// and the FPB are switched on. Failures are left in error_ for Open and Rst to return.
void CCoreConSarnB::EnableDebug(bool halt) {
  WriteDebugWord(kSarnDhcsr, halt ? kSarnDebugHalt : kSarnDebugRun, MCD_ERR_GENERAL);
  if (Pending()) return;
  PollState(MCD_ERR_GENERAL);
  uint32_t demcr = 0;
  if (!ReadDebugWord(kSarnDemcr, MCD_ERR_GENERAL, &demcr)) return;
  if (!(demcr & kSarnTrcEna) && !WriteDebugWord(kSarnDemcr, demcr | kSarnTrcEna, MCD_ERR_GENERAL)) return;
  // Read again because a write that ran without error doesn't prove that the bit stuck; without
  // TRCENA the DWT comparators would not work.
  if (!ReadDebugWord(kSarnDemcr, MCD_ERR_GENERAL, &demcr)) return;
  if (!(demcr & kSarnTrcEna)) {
    SetError("Setting bit TRCENA in register DEMCR failed", MCD_ERR_GENERAL);
    return;
  }
  uint32_t fpCtrl = 0;
  if (!ReadDebugWord(kSarnFpCtrl, MCD_ERR_GENERAL, &fpCtrl)) return;
  // Bit 0 enables the unit, and bit 1 is the key without which the FPB ignores a write to this
  // register, hence 3.
  if (!(fpCtrl & 1)) WriteDebugWord(kSarnFpCtrl, fpCtrl | 3, MCD_ERR_GENERAL);
}

mcd_return_et CCoreConSarnB::Close() {
  ClearError();
  SetRunIndicator(false, MCD_ERR_CONNECTION);
  // Drops all triggers even if an access fails. This leaves desired_ all zero, so the following
  // WriteComparators clears the FPB, and the DWT as well if the core was last seen in debug state.
  DeleteTriggers(true);
  WriteComparators(state_.state == MCD_CORE_STATE_DEBUG, MCD_ERR_CONNECTION);
  return error_.return_status;
}

// ---- State ---------------------------------------------------------------------------------------

bool CCoreConSarnB::PollState(uint32_t code) {
  if (!CheckPort(code)) return false;
  // Numbers the polls. Trigger entries take this number as their stamp, and QryTrigState compares
  // it to tell whether an entry's state belongs to the latest set query.
  ++refresh_;
  // Must be saved before state_ is cleared: the change from the previous state decides below
  // whether DWT matches are read and whether a stop event is raised.
  const uint32_t previous = state_.state;
  state_ = mcd_core_state_st{};
  uint32_t dhcsr = 0;
  if (ReadDebugWord(kSarnDhcsr, MCD_ERR_GENERAL, &dhcsr) && (dhcsr & kSarnCDebugEn)) {
    // The order ranks the states: lockup before sleep before halt. A DHCSR of 0x000A0001 has both
    // the lockup and the halt bit set and is reported as lockup.
    if (dhcsr & kSarnSLockup)
      state_.state = kSarnStateLockup;
    else if (dhcsr & kSarnSSleep)
      state_.state = kSarnStateSleep;
    else if (dhcsr & kSarnSHalt)
      state_.state = MCD_CORE_STATE_DEBUG;
    else
      state_.state = MCD_CORE_STATE_RUNNING;
  }
  const bool halted = state_.state == MCD_CORE_STATE_DEBUG;
  bool pcValid = false, dfsrValid = false;
  uint32_t pc = 0, dfsr = 0;
  if (!Pending() && halted) {
    // Reading the PC takes several debug accesses, so it is done just when some trigger is
    // compared with it.
    if (HasIpTriggers()) pcValid = ReadPc(code, &pc);
    if (ReadDebugWord(kSarnDfsr, MCD_ERR_GENERAL, &dfsr)) {
      dfsrValid = true;
      // Bits 1 and 2 of DFSR tell of a breakpoint or a watchpoint and stay set until cleared. The
      // flag makes ArmTriggers clear them before the next start, so that old bits are not taken
      // for a new hit; if the read fails they are assumed set.
      dfsrDirty_ = (dfsr & 6) != 0;
    } else {
      dfsrDirty_ = 1;
    }
  }
  bool hit = false;
  if (!Pending()) {
    hit = EvalHwTrigHits(code, previous != state_.state, dfsrValid, dfsr, pcValid, pc);
    // The call stands to the left of the || so that software triggers are evaluated even after a
    // hardware hit. Hardware comes first, and NoteHit keeps the first id, so a hardware trigger is
    // the one named when both match.
    hit = EvalSwTrigHits(pcValid, pc) || hit;
  }
  // Raised just on the poll that first sees the halt; a further poll of the same halt gets no stop
  // event.
  if (halted && previous != MCD_CORE_STATE_DEBUG && state_.event == 0) state_.event = MCD_CORE_EVENT_STOPPED;
  // While the core is halted, memory shall show the program's own instructions, so the BKPT codes
  // are taken out here. ArmTriggers puts them back before the next start.
  if (!Pending() && halted) RemoveInsertedBkpts(code);
  if (!Pending()) SetRunIndicator(!halted, code);
  return hit;
}

// Marks every matching entry, but stores the trigger id in the core state for the first one alone.
// The entry's hit mark outlasts the poll: later polls clear the entry's state and rebuild captured
// from it.
void CCoreConSarnB::NoteHit(TrigEntry& entry, uint32_t id) {
  entry.state.active = 1;
  entry.hit = 1;
  if (!(state_.event & MCD_CORE_EVENT_TRIGGER_CHANGE)) {
    state_.event |= MCD_CORE_EVENT_TRIGGER_CHANGE;
    state_.trig_id = id;
  }
}

// Decides for each hardware trigger whether it caused the halt. An entry without a DWT comparator
// hits when the PC equals its address; a DWT entry is judged by the match bit of its comparator.
// Entries not yet active, or a halt without bits 1 or 2 in DFSR, count as evaluated without a hit.
bool CCoreConSarnB::EvalHwTrigHits(uint32_t code, bool stateChanged, bool dfsrValid, uint32_t dfsr, bool pcValid,
                                   uint32_t pc) {
  bool result = false;
  for (uint32_t k = 0; k < MCD_SARNB_HW_SLOTS; ++k) {
    TrigEntry* e = hw_[k].get();
    if (!e) continue;
    bool evaluate = true, hit = false;
    if (e->active && dfsrValid && (dfsr & 6)) {
      if (e->dwtComp < 0) {
        hit = pcValid && pc == e->address;
      } else if (stateChanged) {
        // Reading the function register clears its match bit, so it is read once per halt, on the
        // poll that sees the state change, and just when DFSR reports a watchpoint.
        if (dfsr & 4) {
          uint32_t function = 0;
          if (!ReadDebugWord(kSarnDwtComp0 + 16 * static_cast<uint32_t>(e->dwtComp) + 8, code, &function))
            return result;
          hit = (function & kSarnMatched) != 0;
        }
      } else {
        // On later polls of the same halt the match bit is already gone. Skipping the evaluation
        // keeps the result found on the first poll, while the new stamp keeps it valid for
        // QryTrigState.
        evaluate = false;
      }
    }
    if (evaluate) e->state = mcd_trig_state_st{};
    e->stamp = refresh_;
    if (!evaluate) continue;
    e->evaluated = 1;
    if (hit) {
      NoteHit(*e, MCD_SARNB_HW_ID_BASE + k);
      result = true;
    }
    e->state.captured = e->hit;
    e->state.captured_valid = 1;
  }
  return result;
}

// A software trigger hits when the halted core's PC equals its address and ArmTriggers has made it
// active. Without a valid PC nothing is compared, and captured then shows what earlier polls
// found.
bool CCoreConSarnB::EvalSwTrigHits(bool pcValid, uint32_t pc) {
  bool result = false;
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
    TrigEntry* e = sw_[k].get();
    if (!e) continue;
    e->state = mcd_trig_state_st{};
    e->stamp = refresh_;
    if (pcValid) {
      e->evaluated = 1;
      if (pc == e->address && e->active) {
        NoteHit(*e, MCD_ZAN_TRIG_ID_BASE + k);
        result = true;
      }
    }
    e->state.captured = e->hit;
    e->state.captured_valid = e->evaluated;
  }
  return result;
}

bool CCoreConSarnB::HasIpTriggers() const {
  for (const auto& e : hw_)
    if (e && e->desc.trig.simple.type == MCD_TRIG_TYPE_IP) return true;
  for (const auto& e : sw_)
    if (e) return true;
  return false;
}

// Polls the core and hands out a copy of state_, with the event filtered so that one halt is
// reported once. The filter changes just the caller's copy.
mcd_return_et CCoreConSarnB::QryState(mcd_core_state_st* state) {
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  ClearError();
  PollState(MCD_ERR_GENERAL);
  if (Pending()) return error_.return_status;
  *state = state_;
  if (state->state == MCD_CORE_STATE_DEBUG) {
    if (state->event != 0) {
      // With the core halted on a breakpoint, each poll finds the same hit again. The flag lets
      // the first query report it and blanks event and id for later ones; StartCore and Rst set it
      // again.
      if (eventToReport_) {
        eventToReport_ = 0;
      } else {
        state->event = 0;
        state->trig_id = 0;
      }
    }
    // Stop polls until the halt is seen, which uses up the stop event of that change. This flag
    // brings the event back for the first query afterwards, unless the query already has a trigger
    // event to report.
    if (stopRequested_) {
      if (state->event == 0) state->event = MCD_CORE_EVENT_STOPPED;
      stopRequested_ = 0;
    }
  }
  previousState_ = state->state;
  return MCD_RET_ACT_NONE;
}

// ---- Comparators and breakpoints ------------------------------------------------------------------

bool CCoreConSarnB::AllocComparators() {
  uint8_t image[MCD_SARNB_IMAGE_SIZE] = {};
  int32_t assign[MCD_SARNB_HW_SLOTS];
  // Builds the register image in a local buffer: FPB values as 4-byte words from offset 0, DWT
  // entries of 16 bytes from offset 64, so DWT comparator 1 starts at 80. Entries are packed in
  // slot order, and a trigger's comparator can change when others come or go.
  uint32_t fpbUsed = 0, dwtUsed = 0;
  for (uint32_t k = 0; k < MCD_SARNB_HW_SLOTS; ++k) {
    assign[k] = -1;
    const TrigEntry* e = hw_[k].get();
    if (!e || !e->enabled) continue;
    if (e->fpbValue && fpbUsed < codeComps_) {
      zan_put_u32(image + 4 * fpbUsed++, e->fpbValue);
      continue;
    }
    // Reached when the trigger has no FPB value or the FPB is full. Without a DWT function or a
    // free DWT comparator the set doesn't fit; returning here leaves desired_ and the old
    // assignments as they were.
    if (e->dwtFunction == 0 || dwtUsed >= dwtComps_) return false;
    uint8_t* entry = image + 64 + 16 * dwtUsed;
    zan_put_u32(entry, e->dwtAddress);
    // The mask value 2 makes the comparator ignore the two lowest address bits, so it covers the 4
    // bytes that CreateTrig demands for data triggers.
    zan_put_u32(entry + 4, 2);
    zan_put_u32(entry + 8, e->dwtFunction);
    assign[k] = static_cast<int32_t>(dwtUsed++);
  }
  std::memcpy(desired_, image, sizeof desired_);
  for (uint32_t k = 0; k < MCD_SARNB_HW_SLOTS; ++k)
    if (hw_[k]) hw_[k]->dwtComp = assign[k];
  return true;
}

// Sends desired_ to the comparators: the FPB words as one block on every call, DWT entries where
// they differ from written_. Without withDwt the DWT is left for a later call. When a write fails,
// written_ keeps its old contents, so the next call tries again.
void CCoreConSarnB::WriteComparators(bool withDwt, uint32_t code) {
  if (Pending()) return;
  uint8_t now[MCD_SARNB_IMAGE_SIZE];
  // A working copy, because verified writes overwrite their buffer with what was read back, and
  // desired_ must stay the reference.
  std::memcpy(now, desired_, sizeof now);
  mcd_tx_st tx[1 + 16];
  uint32_t count = 0;
  bool fpbChecked = false, dwtChecked = false;
  if (codeComps_) {
    // Read-back is asked for until one write with non-zero contents has been verified; from then
    // on plain writes do. The DWT has its own flag for the same purpose.
    fpbChecked = !fpbVerified_ && !SarnAllZero(desired_, 4 * codeComps_);
    tx[count++] = SarnTx(kSarnFpComp0, fpbChecked ? MCD_TX_AT_WR : MCD_TX_AT_W, now, 4 * codeComps_);
  }
  if (withDwt)
    for (uint32_t n = 0; n < dwtComps_; ++n) {
      const uint32_t at = 64 + 16 * n;
      if (std::memcmp(desired_ + at, written_ + at, 16) == 0) continue;
      const bool checked = !dwtVerified_ && !SarnAllZero(desired_ + at, 16);
      dwtChecked = dwtChecked || checked;
      tx[count++] = SarnTx(kSarnDwtComp0 + 16 * n, checked ? MCD_TX_AT_WR : MCD_TX_AT_W, now + at, 16);
    }
  mcd_txlist_st list{tx, count, 0};
  if (count && !ExecuteListChecked(&list, code)) return;
  // After plain writes the copy is unchanged and the comparison passes; it can fail just for
  // blocks that were read back.
  if (std::memcmp(now, desired_, 64) != 0) {
    SetError("Writing to FPB registers failed", code);
    return;
  }
  for (uint32_t n = 0; n < 16; ++n) {
    const uint8_t* a = now + 64 + 16 * n;
    const uint8_t* b = desired_ + 64 + 16 * n;
    // These two bits of the function word may differ on read-back without a failed write; bit 24
    // is the match flag, which the hardware sets itself.
    const uint32_t ignored = (1u << 24) | (1u << 9);
    if (std::memcmp(a, b, 8) != 0 || ((zan_get_u32(a + 8) ^ zan_get_u32(b + 8)) & ~ignored) != 0) {
      SetError("Writing to DWT registers failed", code);
      return;
    }
  }
  // Without withDwt just the FPB part is recorded, so pending DWT changes still show up as
  // differences next time.
  std::memcpy(written_, desired_, withDwt ? MCD_SARNB_IMAGE_SIZE : 64);
  if (fpbChecked) fpbVerified_ = 1;
  if (dwtChecked) dwtVerified_ = 1;
}

// Puts a BKPT instruction at the address after saving the two bytes it replaces. With a null save
// it is a trial: the original bytes go straight back, and the result tells whether the memory
// accepts software breakpoints.
bool CCoreConSarnB::InsertBkpt(uint32_t address, uint8_t* save, uint32_t code) {
  if (Pending()) return false;
  uint8_t original[2] = {};
  mcd_tx_st tx = SarnTx(address, MCD_TX_AT_R, original, 2);
  mcd_txlist_st list{&tx, 1, 0};
  if (!ExecuteListChecked(&list, code)) return false;
  uint8_t bkpt[2] = {0x00, 0xBE};
  // The bytes are the instruction 0xBE00 in little-endian order. The buffer receives the
  // read-back, so memory that cannot be changed by a plain write shows up in the comparison below.
  tx = SarnTx(address, MCD_TX_AT_WR, bkpt, 2);
  list = mcd_txlist_st{&tx, 1, 0};
  if (!ExecuteListChecked(&list, code)) return false;
  if (bkpt[0] != 0x00 || bkpt[1] != 0xBE) {
    SetError("Writing BKPT instruction to target memory failed", code);
    return false;
  }
  if (save) {
    std::memcpy(save, original, 2);
    return true;
  }
  return RemoveBkpt(address, original, code);
}

// Writes the saved bytes back and reads them again in the same list. True means the memory holds
// the original instruction; callers store the negated result in inserted, so a failed removal
// stays marked for another attempt.
bool CCoreConSarnB::RemoveBkpt(uint32_t address, const uint8_t* saved, uint32_t code) {
  if (Pending()) return false;
  uint8_t out[2] = {saved[0], saved[1]};
  uint8_t back[2] = {};
  mcd_tx_st tx[2] = {SarnTx(address, MCD_TX_AT_W, out, 2), SarnTx(address, MCD_TX_AT_R, back, 2)};
  mcd_txlist_st list{tx, 2, 0};
  if (!ExecuteListChecked(&list, code)) return false;
  if (std::memcmp(back, saved, 2) != 0) {
    SetError("Removing software breakpoint failed", MCD_ERR_USAGE);
    return false;
  }
  return true;
}

void CCoreConSarnB::RemoveInsertedBkpts(uint32_t code) {
  for (auto& e : sw_) {
    if (!e || !e->inserted) continue;
    e->inserted = !RemoveBkpt(e->address, e->saved, code);
    // Stops at the first error; the remaining entries keep their inserted mark and are handled by
    // a later call.
    if (Pending()) return;
  }
}

// Restores the memory under inserted breakpoints and empties the slots. With always set, entries
// go even if an access failed, as Close needs; otherwise the first failure ends it and keeps that
// entry, those after it and all hardware triggers.
void CCoreConSarnB::DeleteTriggers(bool always) {
  for (auto& e : sw_) {
    if (!e) continue;
    if (e->inserted) e->inserted = !RemoveBkpt(e->address, e->saved, MCD_ERR_TRIG_ACCESS);
    if (always || !Pending())
      e.reset();
    else
      return;
  }
  for (auto& e : hw_) e.reset();
  // With no entries left this makes desired_ all zero. The comparators themselves change at the
  // next WriteComparators.
  AllocComparators();
}

// Prepares the triggers for a start. With skipAtPc, triggers at the current PC are left out, since
// the core would otherwise halt again before executing that instruction; true tells the caller
// that this happened and a single step is needed first.
bool CCoreConSarnB::ArmTriggers(bool skipAtPc) {
  bool result = false;
  // DFSR bits are cleared by writing ones, so 6 clears bits 1 and 2. The flag falls only if the
  // write worked.
  if (dfsrDirty_ && WriteDebugWord(kSarnDfsr, 6, MCD_ERR_GENERAL)) dfsrDirty_ = 0;
  if (!Pending() && HasIpTriggers()) {
    uint32_t pc = 0;
    if (ReadPc(MCD_ERR_GENERAL, &pc)) {
      for (auto& e : sw_) {
        if (!e) continue;
        if (skipAtPc && e->address == pc) {
          result = true;
          if (e->inserted) e->inserted = !RemoveBkpt(e->address, e->saved, MCD_ERR_GENERAL);
        } else if (!e->inserted) {
          e->inserted = InsertBkpt(e->address, e->saved, MCD_ERR_GENERAL);
        }
        if (Pending()) break;
      }
    }
    if (!Pending()) {
      bool changed = false;
      for (auto& e : hw_) {
        if (!e) continue;
        if (skipAtPc && e->address == pc) {
          result = true;
          changed = changed || e->enabled;
          // A disabled entry keeps its slot and id but gets no comparator in AllocComparators. The
          // next call that doesn't skip it enables it again.
          e->enabled = 0;
        } else if (!e->enabled) {
          e->enabled = 1;
          changed = true;
        }
      }
      if (changed && !AllocComparators()) SetError(kSarnNoResources, MCD_ERR_GENERAL);
    }
  }
  WriteComparators(true, MCD_ERR_GENERAL);
  // Skipped entries become active as well: an instruction that branches to itself returns to the
  // same PC after the step, and that counts as a hit.
  for (auto& e : sw_)
    if (e) e->active = 1;
  for (auto& e : hw_)
    if (e) e->active = 1;
  return result;
}

// ---- Triggers --------------------------------------------------------------------------------

CCoreConSarnB::TrigEntry* CCoreConSarnB::EntryOf(uint32_t trigId) {
  // An id is its base plus the slot number. Empty slots and ids outside both ranges give null, so
  // callers have one test for an unknown trigger.
  if (trigId >= MCD_ZAN_TRIG_ID_BASE && trigId < MCD_ZAN_TRIG_ID_BASE + MCD_ZAN_TRIG_SLOTS)
    return sw_[trigId - MCD_ZAN_TRIG_ID_BASE].get();
  if (trigId >= MCD_SARNB_HW_ID_BASE && trigId < MCD_SARNB_HW_ID_BASE + MCD_SARNB_HW_SLOTS)
    return hw_[trigId - MCD_SARNB_HW_ID_BASE].get();
  return nullptr;
}

// Checks the caller's record, stores a copy in a free slot and returns its id. Nothing stays in
// the core yet: comparators are written by ActivateTrigSet or ArmTriggers, breakpoints are
// inserted by ArmTriggers. The lowest free slot is taken, so the id of a removed trigger can come
// up again.
mcd_return_et CCoreConSarnB::CreateTrig(void* trig, uint32_t* trigId) {
  ClearError();
  if (!trig || !trigId) return SetError(nullptr, MCD_ERR_PARAM);
  *trigId = MCD_ZAN_TRIG_ID_FAILED;
  auto fail = [&](const char* text) { return SetError(text, MCD_ERR_TRIG_CREATE); };
  uint32_t size = 0;
  // The record's first four bytes hold its size, which tells the simple form from the complex one
  // before anything else is read.
  std::memcpy(&size, trig, sizeof size);
  if (size != sizeof(mcd_trig_simple_core_st) && size != sizeof(mcd_trig_complex_core_st))
    return fail("Only the standard mcd_trig_simple_core_st and mcd_trig_complex_core_st are supported");
  auto entry = std::make_unique<TrigEntry>();
  entry->owner = this;
  entry->desc.complex = size == sizeof(mcd_trig_complex_core_st);
  std::memcpy(&entry->desc.trig, trig, size);
  mcd_trig_simple_core_st& d = entry->desc.trig.simple;  // the leading fields of both forms
  const uint32_t type = d.type, option = d.option;
  const uint64_t start = d.addr_start.address;
  uint64_t range = d.addr_range;
  bool adjusted = false;
  // An instruction trigger without a range gets 2 bytes, one Thumb halfword; the change is
  // reported to the caller through modified.
  if ((type & MCD_TRIG_TYPE_IP) && range == 0) {
    range = 2;
    adjusted = true;
  }
  if (d.action != MCD_TRIG_ACTION_DBG_DEBUG && d.action != MCD_TRIG_ACTION_DBG_GLOBAL)
    return fail(
        "Only MCD_TRIG_ACTION_DBG_DEBUG and MCD_TRIG_ACTION_DBG_GLOBAL (which are equivalent here) are supported");
  const uint32_t address = static_cast<uint32_t>(start);
  bool software = false;
  const uint32_t both = MCD_TRIG_OPT_IMPL_HARDWARE | MCD_TRIG_OPT_IMPL_SOFTWARE;
  if ((option & both) == both) {
    return fail("MCD_TRIG_OPT_IMPL_HARDWARE and MCD_TRIG_OPT_IMPL_SOFTWARE must not be specified both");
  } else if (option & MCD_TRIG_OPT_IMPL_HARDWARE) {
    software = false;
  } else if (option & MCD_TRIG_OPT_IMPL_SOFTWARE) {
    if (!InsertBkpt(address, nullptr, MCD_ERR_TRIG_CREATE)) return error_.return_status;
    software = true;
  } else if ((type & MCD_TRIG_TYPE_IP) && range == 2) {
    // With no implementation asked for, a software breakpoint is tried first, which saves
    // comparators. If the memory doesn't take it, the trial's error is cleared and the trigger
    // goes on as a hardware one.
    software = InsertBkpt(address, nullptr, MCD_ERR_TRIG_CREATE);
    if (!software) ClearError();
  }
  // Written as a subtraction so that the sum can't overflow. A range may end exactly at 4 GB:
  // start 0xFFFFFFFC with 4 bytes passes, 0xFFFFFFFE with 4 does not.
  if (start > 0x100000000ull || range > 0x100000000ull - start)
    return fail("Setting trigger failed because the specified address range is out of range");
  d.addr_range = range;
  entry->address = address;
  if (software) {
    if (!(type & MCD_TRIG_TYPE_IP) || range != 2)
      return fail("For a software trigger, 'type' must include MCD_TRIG_TYPE_IP and addr_range must be 2 (bytes)");
    uint32_t slot = 0;
    while (slot < MCD_ZAN_TRIG_SLOTS && sw_[slot]) ++slot;
    if (slot == MCD_ZAN_TRIG_SLOTS) return fail("Too many software triggers already set");
    d.option = MCD_TRIG_OPT_IMPL_SOFTWARE;
    // Set when the stored trigger differs from the request, through the default range or because
    // the implementation was chosen here. The caller's record gets just this field; QryTrig serves
    // the rest.
    d.modified = adjusted || !(option & MCD_TRIG_OPT_IMPL_SOFTWARE);
    static_cast<mcd_trig_simple_core_st*>(trig)->modified = d.modified;
    sw_[slot] = std::move(entry);
    *trigId = MCD_ZAN_TRIG_ID_BASE + slot;
    return MCD_RET_ACT_NONE;
  }
  if (option & ~both)
    return fail(
        "The only supported options are MCD_TRIG_OPT_DEFAULT, MCD_TRIG_OPT_IMPL_HARDWARE and "
        "MCD_TRIG_OPT_IMPL_SOFTWARE");
  const char* dataRange =
      "For triggers of type MCD_TRIG_TYPE_READ, MCD_TRIG_TYPE_WRITE or MCD_TRIG_TYPE_RW, addr_range must be equal to 4 "
      "(bytes)";
  const char* dataAlign =
      "For triggers of type MCD_TRIG_TYPE_READ, MCD_TRIG_TYPE_WRITE or MCD_TRIG_TYPE_RW, addr_start must be a multiple "
      "of 4 (bytes)";
  switch (type) {
    case MCD_TRIG_TYPE_IP:
      if (range != 2)
        return fail(
            "For triggers of type MCD_TRIG_TYPE_IP, addr_range must be equal to 0 or 2 (bytes). Using 2 is "
            "recommended.");
      // FPB comparators cover halfword addresses below 0x20000000. The value holds the word
      // address, the enable bit 0 and the halfword choice in the top two bits: 0x08000100 gives
      // 0x48000101, 0x08000102 gives 0x88000101. Other addresses get no value, so AllocComparators
      // finds no place for them.
      if (!(address & 1) && address < 0x20000000u)
        entry->fpbValue = (address & 0x1FFFFFFCu) | 1u | ((address & 2) ? 0x80000000u : 0x40000000u);
      break;
    case MCD_TRIG_TYPE_READ:
    case MCD_TRIG_TYPE_WRITE:
    case MCD_TRIG_TYPE_RW:
      if (range != 4) return fail(dataRange);
      if (address % 4) return fail(dataAlign);
      if (type == MCD_TRIG_TYPE_READ && !readWatch_)
        return fail(
            "Triggers of type MCD_TRIG_TYPE_READ are not supported by the currently connected processor (but "
            "type MCD_TRIG_TYPE_RW is)");
      if (type == MCD_TRIG_TYPE_WRITE && !writeWatch_)
        return fail(
            "Triggers of type MCD_TRIG_TYPE_WRITE are not supported by the currently connected processor (but "
            "type MCD_TRIG_TYPE_RW is)");
      // 5 and 6 are the functions that Open tried on the comparators; 7 watches both directions
      // and needs no such test.
      entry->dwtFunction = type == MCD_TRIG_TYPE_READ ? 5 : type == MCD_TRIG_TYPE_WRITE ? 6 : 7;
      entry->dwtAddress = address;
      break;
    default:
      return fail("Unsupported trigger type");
  }
  uint32_t slot = 0;
  while (slot < MCD_SARNB_HW_SLOTS && hw_[slot]) ++slot;
  if (slot == MCD_SARNB_HW_SLOTS) return fail("Too many hardware triggers already set");
  entry->enabled = 1;
  d.option = MCD_TRIG_OPT_IMPL_HARDWARE;
  d.modified = adjusted || !(option & MCD_TRIG_OPT_IMPL_HARDWARE);
  // The entry must be in its slot before AllocComparators, which walks hw_. If the set doesn't
  // fit, the slot is emptied again and the earlier layout still stands.
  hw_[slot] = std::move(entry);
  if (!AllocComparators()) {
    hw_[slot].reset();
    return fail("Hardware trigger cannot be added because there are no usable resources left");
  }
  static_cast<mcd_trig_simple_core_st*>(trig)->modified = hw_[slot]->desc.trig.simple.modified;
  *trigId = MCD_SARNB_HW_ID_BASE + slot;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConSarnB::ActivateTrigSet() {
  ClearError();
  WriteComparators(true, MCD_ERR_TRIG_ACCESS);
  // On a core that isn't halted the new FPB comparators work at once, so their entries may report
  // hits from now on. Data triggers and software breakpoints become active at the next
  // ArmTriggers.
  if (state_.state != MCD_CORE_STATE_DEBUG && !Pending())
    for (auto& e : hw_)
      if (e && e->fpbValue) e->active = e->enabled;
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::QryTrigSet(uint32_t startIndex, uint32_t* num, uint32_t* trigIds) {
  ClearError();
  if (!num || (*num && !trigIds)) return SetError(nullptr, MCD_ERR_PARAM);
  uint32_t used = 0, written = 0;
  // With *num 0 on entry the matching triggers are just counted: three triggers and startIndex 1
  // give 2. Otherwise up to *num ids are stored. Software triggers come before hardware ones.
  auto visit = [&](uint32_t id) {
    if (used++ < startIndex) return;
    if (*num == 0)
      ++written;
    else if (written < *num)
      trigIds[written++] = id;
  };
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k)
    if (sw_[k]) visit(MCD_ZAN_TRIG_ID_BASE + k);
  for (uint32_t k = 0; k < MCD_SARNB_HW_SLOTS; ++k)
    if (hw_[k]) visit(MCD_SARNB_HW_ID_BASE + k);
  *num = written;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConSarnB::QryTrigState(uint32_t trigId, mcd_trig_state_st* state) {
  ClearError();
  const TrigEntry* e = EntryOf(trigId);
  if (!e || !state) return SetError(nullptr, MCD_ERR_PARAM);
  // Valid only for the poll of the set state query: any later poll, or a trigger created since,
  // makes it stale.
  if (e->stamp != refresh_ || setStatePoll_ != refresh_)
    return SetError(
        "mcd_qry_trig_set_state_f() was not called first or the trigger properties were modified since then",
        MCD_ERR_USAGE);
  *state = e->state;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConSarnB::QryTrigSetState(mcd_trig_set_state_st* state) {
  ClearError();
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  *state = mcd_trig_set_state_st{};
  PollState(MCD_ERR_TRIG_ACCESS);
  // Ties the trigger states to this poll. QryTrigState then answers from the entries without
  // touching the core, until another poll raises refresh_.
  setStatePoll_ = refresh_;
  state->active = 1;
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::QryTrig(uint32_t trigId, uint32_t maxSize, void* trig) {
  ClearError();
  const TrigEntry* e = EntryOf(trigId);
  return CopyTrig(e ? &e->desc : nullptr, maxSize, trig);
}

mcd_return_et CCoreConSarnB::RemoveTrig(uint32_t trigId) {
  ClearError();
  TrigEntry* e = EntryOf(trigId);
  if (!e) return SetError(nullptr, MCD_ERR_PARAM);
  // Tells the two kinds apart by the base alone, which needs the hardware ids to lie above the
  // software ones. EntryOf has already ruled out foreign ids.
  if (trigId < MCD_SARNB_HW_ID_BASE) {
    if (e->inserted) RemoveBkpt(e->address, e->saved, MCD_ERR_TRIG_ACCESS);
    sw_[trigId - MCD_ZAN_TRIG_ID_BASE].reset();
    return error_.return_status;
  }
  hw_[trigId - MCD_SARNB_HW_ID_BASE].reset();
  // The remaining triggers are packed anew and may move to lower comparators. The chip keeps the
  // old values until the next WriteComparators.
  if (!AllocComparators()) SetError(kSarnNoResources, MCD_ERR_TRIG_ACCESS);
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::RemoveTrigSet() {
  ClearError();
  DeleteTriggers(false);
  return error_.return_status;
}

// ---- Transactions ------------------------------------------------------------------------------

mcd_return_et CCoreConSarnB::ExecuteTxlist(mcd_txlist_st* txlist) {
  // A list without registers goes out whole. One with registers is served transaction by
  // transaction in its order, because a core register needs the DCRSR and DCRDR sequence; the
  // first failure ends it and num_tx_ok tells how many were done.
  ClearError();
  if (!txlist || (txlist->num_tx && !txlist->tx)) return SetError(nullptr, MCD_ERR_PARAM);
  if (!CheckPort(MCD_ERR_TXLIST_TX)) return error_.return_status;
  bool registers = false, breakUnit = false;
  for (uint32_t i = 0; i < txlist->num_tx; ++i) {
    mcd_tx_st& tx = txlist->tx[i];
    tx.num_bytes_ok = 0;
    if (tx.addr.mem_space_id == MCD_SARNB_REG_SPACE) registers = true;
    if (tx.addr.mem_space_id == 1 && tx.addr.address >= 0xE0002000u && tx.addr.address + tx.num_bytes <= 0xE0003000u)
      breakUnit = true;
  }
  // The state the trigger evaluation last saw no longer holds once the FPB is touched.
  if (breakUnit) {
    PollState(MCD_ERR_TXLIST_TX);
    if (Pending()) return error_.return_status;
  }
  if (!registers) return ExecuteTransactions(txlist, 0);
  txlist->num_tx_ok = 0;
  for (uint32_t i = 0; i < txlist->num_tx; ++i) {
    mcd_tx_st& tx = txlist->tx[i];
    // Splitting the list would break an atomic link between transactions, so options are refused.
    // The test comes as the loop reaches a transaction, so earlier ones may already have been
    // carried out.
    if (tx.options != MCD_TX_OPT_DEFAULT)
      return SetError("All mcd_tx_st::options values must equal MCD_TX_OPT_DEFAULT when any registers are involved.",
                      MCD_ERR_TXLIST_TX);
    if (tx.addr.mem_space_id != MCD_SARNB_REG_SPACE) {
      mcd_txlist_st one{&tx, 1, 0};
      ExecuteTransactions(&one, 0);
      txlist->num_tx_ok += one.num_tx_ok;
      if (Pending()) return error_.return_status;
      continue;
    }
    const bool write = tx.access_type == MCD_TX_AT_W;
    const uint32_t code = write ? MCD_ERR_TXLIST_WRITE : MCD_ERR_TXLIST_READ;
    const mcd_register_info_st* row = nullptr;
    // The first row with the address wins; for names that share an address it makes no difference,
    // as they mean the same register.
    for (uint32_t r = 0; r < regCount_ && !row; ++r)
      if (regs_[r].addr.address == tx.addr.address) row = &regs_[r];
    if (!row)
      return SetError("Transaction implies register in core register address space, but with unrecognized address",
                      code);
    // Widened to 64 bits because 0x20000004 bytes times 8 would wrap to 32 and pass as a 32-bit
    // register.
    if (static_cast<uint64_t>(tx.num_bytes) * 8 != row->regsize || !tx.data)
      return SetError(MCD_ZAN_REGISTER_WIDTH_TEXT, code);
    // Uses the state of the last poll and doesn't ask the core again.
    if (state_.state != MCD_CORE_STATE_DEBUG) return SetError(MCD_ZAN_REGISTER_STATE_TEXT, code);
    if (!AccessCoreReg(tx.data, *row, write, code)) return error_.return_status;
    tx.num_bytes_ok = tx.num_bytes;
    ++txlist->num_tx_ok;
  }
  return error_.return_status;
}

// ---- Queries ------------------------------------------------------------------------------------

mcd_return_et CCoreConSarnB::QryCoreModes(uint32_t startIndex, uint32_t* num, mcd_core_mode_info_st* modes) {
  ClearError();
  if (!num || (*num && !modes)) return SetError(nullptr, MCD_ERR_PARAM);
  // Two modes exist. A startIndex of 2 or more leaves 0, and the early test avoids a wrapped
  // subtraction. Mode numbers are the index plus 1.
  const uint32_t left = startIndex < 2 ? 2 - startIndex : 0;
  if (*num == 0) {
    *num = left;
    return MCD_RET_ACT_NONE;
  }
  static const char* const names[2] = {"Supervisor", "User"};
  const uint32_t n = *num < left ? *num : left;
  for (uint32_t i = 0; i < n; ++i) {
    modes[i] = mcd_core_mode_info_st{};
    modes[i].core_mode = static_cast<uint8_t>(startIndex + i + 1);
    mcd_zan_copy_text(modes[i].name, sizeof modes[i].name, names[startIndex + i]);
  }
  *num = n;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConSarnB::QryMemSpaces(uint32_t startIndex, uint32_t* num, mcd_memspace_st* spaces) {
  return CopyMemSpaces(startIndex, num, spaces, spaces_);
}

mcd_return_et CCoreConSarnB::QryRegMap(uint32_t groupId, uint32_t startIndex, uint32_t* num,
                                       mcd_register_info_st* regs) {
  return CopyRegisters(startIndex, groupId, num, regs, regCount_, regs_);
}

mcd_return_et CCoreConSarnB::QryRegGroups(uint32_t startIndex, uint32_t* num, mcd_register_group_st* groups) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  if (*num == 0) {
    *num = 1;
    return MCD_RET_ACT_NONE;
  }
  if (startIndex != 0) {
    *num = 0;
    return MCD_RET_ACT_NONE;
  }
  if (!groups) return SetError(nullptr, MCD_ERR_PARAM);
  groups[0] = mcd_register_group_st{};
  mcd_zan_copy_text(groups[0].reg_group_name, sizeof groups[0].reg_group_name,
                    m4_ ? "SarnB registers" : "SarnA registers");
  groups[0].n_registers = regCount_;
  *num = 1;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConSarnB::QryRstClassInfo(uint8_t rstClass, mcd_rst_info_st* info) {
  ClearError();
  if (!info) return SetError(nullptr, MCD_ERR_PARAM);
  *info = mcd_rst_info_st{};
  // Class 0 is the one reset class; it matches bit 0 of resetClasses_, against which Rst checks
  // its vector. The record is cleared first, so a refused class leaves zeros.
  if (rstClass != 0) return SetError(nullptr, MCD_ERR_PARAM);
  info->class_vector = 1;
  mcd_zan_copy_text(info->info_str, sizeof info->info_str, "Power-On Reset (with PORST pin)");
  return MCD_RET_ACT_NONE;
}

// ---- Execution control -----------------------------------------------------------------------

void CCoreConSarnB::StartCore(uint32_t dhcsr) {
  // The running state is assumed, not read. It gives the next PollState a previous state other
  // than debug, so even a step that ends at once counts as a change and has its triggers
  // evaluated. With an error pending the write is not sent and the state becomes unknown.
  const bool ok = WriteDebugWord(kSarnDhcsr, dhcsr, MCD_ERR_GENERAL);
  state_ = mcd_core_state_st{};
  eventToReport_ = 1;
  state_.state = ok ? MCD_CORE_STATE_RUNNING : MCD_CORE_STATE_UNKNOWN;
}

void CCoreConSarnB::SetMaskInts(uint8_t mask) {
  // Saves the access when the setting is already known. Open and Rst store 0xFF, which equals
  // neither 0 nor 1, so the first call after them writes.
  if (mask == maskInts_) return;
  if (WriteDebugWord(kSarnDhcsr, mask ? kSarnDebugHaltMasked : kSarnDebugHalt, MCD_ERR_GENERAL)) maskInts_ = mask;
}

// Polls until the core leaves the running state, an error occurs or 101 polls are done, roughly a
// second with the 10 ms pauses. Running out is no error here; callers judge by state_. The result
// tells whether the last poll found a trigger hit.
bool CCoreConSarnB::WaitStepDone() {
  const SarnClock::time_point start = SarnClock::now();
  bool hit = false;
  for (int i = 0; i < 101; ++i) {
    hit = PollState(MCD_ERR_GENERAL);
    if (Pending() || state_.state != MCD_CORE_STATE_RUNNING) break;
    if (SarnElapsedMs(start) > 10) SarnSleep(10);
  }
  return hit;
}

mcd_return_et CCoreConSarnB::Run(mcd_bool_t) {
  stopRequested_ = 0;
  ClearError();
  // A core last seen running is left alone: should it have halted since, the next state query
  // reports where.
  if (state_.state == MCD_CORE_STATE_RUNNING) return MCD_RET_ACT_NONE;
  // Starting on a breakpoint takes two parts: one step with the trigger at the PC left out, then
  // the real start with all of them armed. If the step lands on another trigger, Run ends there
  // with the core halted.
  const bool skip = ArmTriggers(true);
  if (Pending()) return error_.return_status;
  SetMaskInts(0);
  if (skip) {
    StartCore(kSarnDebugStep);
    const bool hit = WaitStepDone();
    if (!Pending() && state_.state != MCD_CORE_STATE_DEBUG)
      SetError("Core did not complete single step", MCD_ERR_GENERAL);
    if (hit) return error_.return_status;
  }
  // Needed after a step too, because the poll that saw it finish took the inserted breakpoints out
  // again.
  ArmTriggers(false);
  StartCore(kSarnDebugRun);
  if (!Pending()) SetRunIndicator(state_.state != MCD_CORE_STATE_DEBUG, MCD_ERR_GENERAL);
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::Step(mcd_bool_t, mcd_core_step_type_et stepType, uint32_t steps) {
  ClearError();
  stopRequested_ = 0;
  if (stepType != MCD_CORE_STEP_TYPE_INSTR && stepType != MCD_CORE_STEP_TYPE_CUSTOM_LO)
    return SetError("Only MCD_CORE_STEP_TYPE_INSTR and MCD_CORE_STEP_TYPE_CUSTOM_LO are supported", MCD_ERR_GENERAL);
  SetMaskInts(stepType == MCD_CORE_STEP_TYPE_CUSTOM_LO ? 1 : 0);
  if (Pending()) return error_.return_status;
  if (state_.state != MCD_CORE_STATE_DEBUG)
    return SetError("Stepping failed. Core is not in debug state", MCD_ERR_GENERAL);
  for (uint32_t i = 0; i < steps; ++i) {
    // Repeated for each step: the halt after the previous one removed the breakpoints, and the PC,
    // and with it the trigger to leave out, has moved.
    ArmTriggers(true);
    if (Pending()) return error_.return_status;
    if (state_.state != MCD_CORE_STATE_DEBUG) break;
    StartCore(kSarnDebugStep);
    SetRunIndicator(true, MCD_ERR_GENERAL);
    WaitStepDone();
    if (Pending()) return error_.return_status;
  }
  if (state_.state == MCD_CORE_STATE_DEBUG) {
    RemoveInsertedBkpts(MCD_ERR_GENERAL);
    SetRunIndicator(state_.state != MCD_CORE_STATE_DEBUG, MCD_ERR_GENERAL);
  }
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::Stop(mcd_bool_t) {
  // Set before anything can fail; QryState uses it to report the stop once the core is halted.
  stopRequested_ = 1;
  ClearError();
  if (!CheckPort(MCD_ERR_GENERAL) || !WriteDebugWord(kSarnDhcsr, kSarnDebugHalt, MCD_ERR_GENERAL))
    return error_.return_status;
  // The halt is confirmed here: a run, a step or a register access right after the stop acts on
  // the state record, which must not still say running.
  WaitStepDone();
  // Just a core that still runs is an error; one found in sleep or lockup passes, and QryState
  // shows that state.
  if (!Pending() && state_.state == MCD_CORE_STATE_RUNNING) SetError("Core did not stop", MCD_ERR_GENERAL);
  return error_.return_status;
}

mcd_return_et CCoreConSarnB::Rst(uint32_t classVector, mcd_bool_t rstAndHalt) {
  // A reset changes registers without this object seeing it, so DFSR counts as set, and the
  // interrupt mask and DWT contents as unknown. Should the class then be refused, the cost is a
  // few extra writes.
  dfsrDirty_ = 1;
  maskInts_ = 0xFF;
  std::memset(written_, 0xFF, sizeof written_);
  ClearError();
  if (classVector & ~resetClasses_) return SetError(nullptr, MCD_ERR_PARAM);
  eventToReport_ = 1;
  zan_error_word e = 0;
  mcd_zan_reconnect(port_, &e);
  // Mode 6 resets and halts, mode 2 resets and lets the core run. The device is initialised just
  // after a clean reconnect.
  if (e == 0) mcd_zan_init_device(&e, port_, rstAndHalt ? 6 : 2);
  if (e > 1) return MapZanError(e, 0, 0);
  // Sets up debug, TRCENA and the FPB again after the reset and polls the new state. Comparators
  // are written at the next ActivateTrigSet or start.
  EnableDebug(rstAndHalt != 0);
  return error_.return_status;
}
