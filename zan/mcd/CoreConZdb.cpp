/*
 * Drives a 16-bit or 8-bit core through a ZDB core instance. Open creates the instance, and run
 * control, state and breakpoints then go through the function table, while memory goes out as the
 * base's transaction lists. A trigger is held under one slot as a ZDB breakpoint key, an owned
 * record and a view pointer for the base. ApplyTriggers has the instance apply the breakpoints, a
 * later poll makes their results readable, and activated_ and polled_ record how far that sequence
 * has come. Events gather in state_ until QryState hands them out and clears them.
 */
#include "zan/mcd/CoreConZdb.h"

#include <cstdio>
#include <cstring>

#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"
#include "zan/zdb/ZdbTable.h"

namespace {

constexpr uint32_t kZdbcErrTrig = MCD_ERR_TRIG_CREATE;  // 12800
// TranslateAddress sends a 16-bit core's program counter writes to this option address, together
// with MCD_ZAN_OPTION_MAP.
constexpr uint32_t kZdbcIpOption = 0xB0100;             // DAE_ARW_IP
constexpr const char* kZdbcPowerOnReset = "Power-On Reset (with PORST pin)";

const zan_zdb_table& Zdbc() { return *zdb_function_table(); }

// R0-R15 of a 16-bit core: the 16 words of its register page from the context pointer CP on.
constexpr uint32_t kZdbcGprBase = 0x81002000u, kZdbcGprBytes = 32;
// ExecuteTxlist reads two bytes here to learn where R0-R15 lie at the moment.
constexpr uint32_t kZdbcCp = 0xFE10;

// The low byte of the space id is masked off, so a transaction in any of the raw-map spaces is
// treated as plain memory even when its address equals the register's.
bool ZdbcIsPcRegister(const mcd_tx_st& tx) {
  return tx.addr.address == MCD_ZDB_PC_REGISTER && (tx.addr.addr_space_id & ~0xFFu) != MCD_ZAN_RAW_MAP_SPACE;
}

// The range is half open: R15 at 0x8100201E is the last register inside, and 0x81002020 is already
// outside.
bool ZdbcIsGpr(uint64_t address) { return address >= kZdbcGprBase && address < kZdbcGprBase + kZdbcGprBytes; }

void ZdbcRegister(mcd_register_info_st* r, const char* name, uint32_t address, uint32_t bits, bool sideEffect) {
  *r = mcd_register_info_st{};
  mcd_zan_copy_text(r->regname, sizeof r->regname, name);
  r->addr.address = address;
  r->addr.mem_space_id = 0;
  r->reg_group_id = 0;
  r->regsize = bits;
  // Mask 2 is bit 1, which stands for core mode 1, the "User" mode that QryCoreModes reports.
  r->core_mode_mask_read = 2;
  r->core_mode_mask_write = 2;
  r->has_side_effects_write = sideEffect ? TRUE : FALSE;
  r->reg_type = MCD_REG_TYPE_SIMPLE;
}

}  // namespace

// The register table and the memory space depend on the core type alone, so they are built here
// and Open leaves them as they are.
CCoreConZdb::CCoreConZdb(uint32_t coreType) : coreType_(coreType) {
  resetClasses_ = 1;
  accessWidth_ = Sixteen() ? 2 : 1;
  space_.mem_space_id = 0;
  mcd_zan_copy_text(space_.mem_space_name, sizeof space_.mem_space_name, "Code and Data");
  space_.mem_type = MCD_MEM_SPACE_IS_PROGRAM;
  space_.bits_per_mau = 8;
  space_.invariance = 1;
  space_.endian = MCD_ENDIAN_LITTLE;
  space_.min_addr = 0;
  // The space covers 24 address bits. The register addresses at 0x8100xxxx lie above it and so
  // cannot collide with a memory address.
  space_.max_addr = 0xFFFFFF;
  space_.supported_access_options = MCD_TX_OPT_ATOMIC_WITH_NEXT;
  if (Sixteen()) {
    ZdbcRegister(&registers_[0], "IP", MCD_ZDB_PC_REGISTER, 32, true);
    for (uint32_t n = 0; n < 16; ++n) {
      char name[8];
      std::snprintf(name, sizeof name, "R%u", n);
      ZdbcRegister(&registers_[1 + n], name, kZdbcGprBase + 2 * n, 16, false);
    }
    // Unlike R0-R15, the two CPUCON registers are listed at their plain memory address and pass
    // TranslateAddress unchanged.
    ZdbcRegister(&registers_[17], "CPUCON1", 0xFE18, 16, false);
    ZdbcRegister(&registers_[18], "CPUCON2", 0xFE1A, 16, false);
    registerCount_ = 19;
  } else {
    ZdbcRegister(&registers_[0], "PC", MCD_ZDB_PC_REGISTER, 16, true);
    registerCount_ = 1;
  }
  // The base reads the trigger slots through this pointer. Each change to trigs_ must therefore be
  // matched in trigView_, or the base would follow a pointer to a freed record.
  trigSlots_ = trigView_;
}

CCoreConZdb::~CCoreConZdb() { CloseZdb(); }

bool CCoreConZdb::Sixteen() const { return coreType_ == MCD_ZAN_CORE_OSTREL; }

// May be called repeatedly: the handle is nulled after closing, so a second call returns at once.
// The error word of the close is dropped.
void CCoreConZdb::CloseZdb() {
  if (!zdb_) return;
  zan_error_word e = 0;
  Zdbc().zdb_close_core(zdb_, &e);
  zdb_ = nullptr;
}

// Opens or re-opens the connection. Errors gather in e, and each later stage runs only while e is
// still 0, so the first failure is the one that gets mapped at the end.
mcd_return_et CCoreConZdb::Open(zan_port* port, const uint32_t deviceKey[4], uint32_t coreIndex) {
  coreIndex_ = coreIndex;
  state_ = mcd_core_state_st{};
  previousState_ = 0;
  refused_ = 0;
  ClearError();
  runIndicator_ = 0xFF;
  // A null port means a re-open on the port and device key that are already stored.
  if (port) {
    port_ = port;
    if (deviceKey) std::memcpy(deviceKey_, deviceKey, sizeof deviceKey_);
  }
  deviceId_ = port_ && port_->device ? port_->device->id0 : 0;
  maxPayload_ = 16384;

  const zan_api_table* api = mcd_zan_api();
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE];
  zan_error_word e = 0;
  mcd_zan_read_hw_info(port_, hwRecord_, &e, name);
  if (e == 0) {
    if (api)
      api->init_device(port_, deviceKey_, 0, &e);
    else
      e |= ZAN_ERR_PORT_ACCESS;
    // A reported device reset alone does not stop the opening, since its bit is taken out before e
    // is tested again.
    e &= ~ZAN_ERR_DEVICE_RESET;
  }
  simulator_ = mcd_zan_port_type(port_) == ZAN_PORT_SIMULATOR ? 1 : 0;
  timeout_ = simulator_ ? 60000 : 10000;
  mcd_zan_block_clear(block_.get());
  block_->port = port_;
  block_->timeout = timeout_;
  // A re-open (after a lost connection) starts with a new instance.
  CloseZdb();
  // The breakpoint keys belong to the instance just closed, so the trigger records go with it.
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
    trigs_[k].reset();
    trigView_[k] = nullptr;
  }
  activated_ = polled_ = 0;
  if (e == 0) {
    zdb_ = Zdbc().zdb_open_core(port_, static_cast<uint16_t>(coreIndex_), 0, timeout_, &e);
    // A missing handle without an error bit is turned into an error, so that the code below never
    // works on a null instance.
    if (!zdb_ && e == 0) e |= ZAN_ERR_PARAMETER;
  }
  if (e == 0) {
    ZdbCoreDescription* description = nullptr;
    Zdbc().zdb_get_core_info(zdb_, &description);
    debugMap_ = 0;
    mcd_zan_fill_core_info(port_, &coreInfo_);
    mcd_zan_name_core(deviceId_, coreIndex_, &coreInfo_);
    trigInfo_ = mcd_trig_info_st{};
    trigInfo_.type = MCD_TRIG_TYPE_IP;
    trigInfo_.option = MCD_TRIG_OPT_IMPL_HARDWARE;
    trigInfo_.action = MCD_TRIG_ACTION_DBG_DEBUG;
    trigInfo_.trig_number = 4;
    trigInfo_.sw_breakpoints = FALSE;
    accessWidth_ = Sixteen() ? 2 : 1;
    resetClasses_ = 1;
  }
  opening_ = true;
  const mcd_return_et r = MapZanError(e, 0, 0);
  opening_ = false;
  return r;
}

// Asks the instance for the state, translates it, updates the run LED and, on a fresh halt,
// collects the breakpoint hits. Events left by Stop or Step are delivered with the same answer.
mcd_return_et CCoreConZdb::QryState(mcd_core_state_st* state) {
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  ClearError();
  // This is the state as last set by any method. previousState_ is what the last query reported,
  // and the two can differ.
  const uint32_t before = state_.state;
  ZdbCoreState s;
  zan_error_word e = 0;
  Zdbc().zdb_query_state(zdb_, &s, &e);
  const mcd_return_et r = MapZanError(e, 1, 0);
  uint32_t now = MCD_CORE_STATE_UNKNOWN;
  const char* info = nullptr;
  if (r == MCD_RET_ACT_NONE || r == MCD_RET_ACT_HANDLE_EVENT) {
    switch (s.state) {
      case ZDB_STATE_UNKNOWN:
        break;
      case ZDB_STATE_RUNNING:
        now = MCD_CORE_STATE_RUNNING;
        break;
      case ZDB_STATE_HALTED:
        now = MCD_CORE_STATE_DEBUG;
        break;
      case ZDB_STATE_IDLE:
        // Idle, sleep and power-down share the HALTED state and are told apart by the text. A core
        // stopped by the debugger is reported as DEBUG instead.
        now = MCD_CORE_STATE_HALTED;
        info = "Idle Mode";
        break;
      case ZDB_STATE_SLEEP:
        now = MCD_CORE_STATE_HALTED;
        info = "Sleep Mode";
        break;
      case ZDB_STATE_POWER_DOWN:
        now = MCD_CORE_STATE_HALTED;
        info = "Power-down Mode";
        break;
      default:
        info = "Error";
        break;
    }
  }
  state_.state = static_cast<mcd_core_state_et>(now);
  if (info) mcd_zan_copy_text(state_.info_str, sizeof state_.info_str, info);
  // Only core 0 drives the LED, and only on a change. The value 0xFF matches neither 0 nor 1, so
  // after a failed write the next query tries again.
  if (coreIndex_ == 0 && port_) {
    const uint8_t value = now == MCD_CORE_STATE_RUNNING ? 1 : 0;
    if (value != runIndicator_) {
      zan_error_word le = 0;
      zdb_set_run_led(port_, value, &le);
      runIndicator_ = le > 1 ? 0xFF : value;
    }
  }
  // Either test marks a fresh halt. After Stop, before is already DEBUG but previousState_ is
  // still RUNNING; after a Run that halts between two queries, previousState_ is DEBUG but before
  // is RUNNING. Both cases must collect hits.
  if (now == MCD_CORE_STATE_DEBUG && (before != MCD_CORE_STATE_DEBUG || previousState_ != MCD_CORE_STATE_DEBUG)) {
    // One poll is enough for each applied set, as ApplyTriggers clears the flag again.
    if (!polled_) {
      zan_error_word pe = 0;
      Zdbc().zdb_poll_breakpoints(zdb_, &pe);
      polled_ = 1;
    }
    bool reported = false;
    for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
      Trig* t = trigs_[k].get();
      if (!t) continue;
      ZdbBreakpointStatus* status = nullptr;
      Zdbc().zdb_get_breakpoint(zdb_, t->key, nullptr, &status);
      const bool hit = status && status->hit;
      // The hit is kept in the record before the breakpoint is disarmed, so QryTrigState can still
      // report it afterwards.
      if (hit) t->captured = 1;
      Zdbc().zdb_disarm_breakpoint(zdb_, t->key);
      // The event carries a single trigger id, that of the lowest slot hit. Further hits show up
      // through their captured flag.
      if (hit && !reported) {
        reported = true;
        state_.event = static_cast<mcd_core_event_et>(state_.event | MCD_CORE_EVENT_TRIGGER_CHANGE);
        state_.trig_id = MCD_ZAN_TRIG_ID_BASE + t->slot;
      }
    }
  }
  *state = state_;
  // The events, trigger id and text are handed out once. Only the core state survives the reset of
  // state_, as the comparison value for the next query.
  previousState_ = state_.state;
  const mcd_core_state_et kept = state_.state;
  state_ = mcd_core_state_st{};
  state_.state = kept;
  return r;
}

// Applying makes earlier poll results stale, so polled_ is cleared and QryTrigState refuses until
// the next poll. The error word is returned for Run, while ActivateTrigSet reads the mapped status
// from error_.
zan_error_word CCoreConZdb::ApplyTriggers() {
  zan_error_word e = 0;
  Zdbc().zdb_apply_breakpoints(zdb_, &e);
  polled_ = 0;
  activated_ = MapZanError(e, 0, 0) == MCD_RET_ACT_NONE ? 1 : 0;
  return e;
}

mcd_return_et CCoreConZdb::ActivateTrigSet() {
  ClearError();
  // An 8-bit core that already runs with an applied set is left undisturbed. A 16-bit core, or one
  // that is not running, has the set applied again.
  if (!Sixteen() && activated_) {
    ZdbCoreState s;
    zan_error_word e = 0;
    Zdbc().zdb_query_state(zdb_, &s, &e);
    if (e == 0 && s.state == ZDB_STATE_RUNNING) return MCD_RET_ACT_NONE;
  }
  ApplyTriggers();
  return error_.return_status;
}

// Does nothing to a core that already runs. The tests below use the state read before the step, so
// a core that was halted is still started after it.
mcd_return_et CCoreConZdb::Run(mcd_bool_t) {
  ClearError();
  ZdbCoreState s;
  zan_error_word e = 0;
  Zdbc().zdb_query_state(zdb_, &s, &e);
  if (e == 0) {
    // A halted 16-bit core first executes one instruction, so that it does not start on the
    // address where it stopped, which may carry a breakpoint.
    if (Sixteen() && s.state == ZDB_STATE_HALTED) Zdbc().zdb_step(zdb_, 1, &e);
    if (e == 0 && s.state != ZDB_STATE_RUNNING) {
      e |= ApplyTriggers();
      Zdbc().zdb_run(zdb_, &e);
    }
  }
  // With RUNNING recorded, the next QryState treats a halt as new even when the core stops again
  // before that query.
  state_.state = MCD_CORE_STATE_RUNNING;
  return MapZanError(e, 0, 0);
}

mcd_return_et CCoreConZdb::Stop(mcd_bool_t) {
  ClearError();
  zan_error_word e = 0;
  Zdbc().zdb_stop(zdb_, &e);
  // The event waits in state_ for the next QryState.
  state_.event = static_cast<mcd_core_event_et>(state_.event | MCD_CORE_EVENT_STOPPED);
  state_.state = MCD_CORE_STATE_DEBUG;
  return MapZanError(e, 0, 0);
}

// Halts the core first, then single-steps it. The step type is ignored, and a count of 0 only
// halts.
mcd_return_et CCoreConZdb::Step(mcd_bool_t, mcd_core_step_type_et, uint32_t steps) {
  ClearError();
  zan_error_word e = 0;
  Zdbc().zdb_stop(zdb_, &e);
  // A core already known to be halted gets no STOPPED event, since the stop above changed nothing
  // for it.
  if (state_.state == MCD_CORE_STATE_RUNNING)
    state_.event = static_cast<mcd_core_event_et>(state_.event | MCD_CORE_EVENT_STOPPED);
  state_.state = MCD_CORE_STATE_DEBUG;
  // A value of 1 in the error word of the stop still counts as success, whereas inside the loop
  // any nonzero word ends the stepping.
  if (e <= 1) {
    for (uint32_t i = 0; i < steps; ++i) {
      zan_error_word se = 0;
      Zdbc().zdb_apply_breakpoints(zdb_, &se);
      if (se == 0) Zdbc().zdb_step(zdb_, 1, &se);
      e |= se;
      if (se) break;
    }
  }
  return MapZanError(e, 0, 0);
}

mcd_return_et CCoreConZdb::Rst(uint32_t classVector, mcd_bool_t rstAndHalt) {
  ClearError();
  // Bit 0 is the one reset class. A vector of 0 also passes and performs the same reset.
  if (classVector & ~1u) return SetError(nullptr, MCD_ERR_PARAM);
  zan_error_word e = 0;
  mcd_zan_reconnect(port_, &e);
  // The start code is 6 when the core is to halt after the reset and 2 when it is to run.
  if (e == 0) mcd_zan_init_device(&e, port_, rstAndHalt ? 6 : 2);
  if (const zan_api_table* api = mcd_zan_api()) api->sleep_ms(100);
  if (!rstAndHalt && Sixteen()) mcd_zan_ostrel_debug_prepare(port_, &e);
  return MapZanError(e, 0, 0);
}

// ---- Triggers ---------------------------------------------------------------------------------------

CCoreConZdb::Trig* CCoreConZdb::TrigOf(uint32_t trigId) {
  // The subtraction is unsigned, so an id below the base wraps to a huge slot number and fails the
  // same range test as one that is too high.
  const uint32_t slot = trigId - MCD_ZAN_TRIG_ID_BASE;
  return slot < MCD_ZAN_TRIG_SLOTS ? trigs_[slot].get() : nullptr;
}

// The record is built in a local pointer and stored only after the instance has accepted the
// breakpoint. An early return thus leaves the slots untouched and the caller with the failed id.
mcd_return_et CCoreConZdb::CreateTrig(void* trig, uint32_t* trigId) {
  ClearError();
  if (!trig || !trigId) return SetError(nullptr, MCD_ERR_PARAM);
  *trigId = MCD_ZAN_TRIG_ID_FAILED;
  // The lowest free slot is taken, so the id of a removed trigger can be given out again.
  uint32_t slot = 0;
  while (slot < MCD_ZAN_TRIG_SLOTS && trigs_[slot]) ++slot;
  if (slot == MCD_ZAN_TRIG_SLOTS) return SetError("Too many triggers already set", kZdbcErrTrig);

  auto t = std::make_unique<Trig>();
  t->slot = slot;
  // The simple record is what the connection keeps; every caller's record holds it.
  std::memcpy(&t->desc.trig.simple, trig, sizeof(mcd_trig_simple_core_st));
  t->desc.complex = 0;
  mcd_trig_simple_core_st& s = t->desc.trig.simple;
  uint32_t option = s.option;
  if (s.type != MCD_TRIG_TYPE_IP) return SetError("Trigger type not supported", kZdbcErrTrig);
  // On a port other than USB, a 16-bit core takes hardware breakpoints only: an explicit software
  // request is refused, and an open choice becomes hardware.
  if (Sixteen() && mcd_zan_port_type(port_) != ZAN_PORT_USB) {
    if (option & MCD_TRIG_OPT_IMPL_SOFTWARE) return SetError("Trigger type not supported", kZdbcErrTrig);
    option |= MCD_TRIG_OPT_IMPL_HARDWARE;
  }
  ZdbBreakpointDescriptor& d = t->bp;
  d.kind = ZDB_BP_IP;
  d.action = ZDB_BP_ACTION_HALT;
  d.address = s.addr_start.address;
  const uint64_t end = s.addr_start.address + s.addr_range;
  // The end is limited to 32 bits. Start 0xFFFFFFF0 with range 0x20 gives 0x100000010 and becomes
  // 0xFFFFFFFF; the second test catches a sum that wraps in 64 bits.
  d.end_address = end > 0xFFFFFFFFu || end < s.addr_start.address ? 0xFFFFFFFFu : end;
  // Software, hardware, or either (the instance chooses).
  d.resource = (option & MCD_TRIG_OPT_IMPL_SOFTWARE)   ? ZDB_BP_RESOURCE_SW
               : (option & MCD_TRIG_OPT_IMPL_HARDWARE) ? ZDB_BP_RESOURCE_HW
                                                       : ZDB_BP_RESOURCE_ANY;
  if (s.action != MCD_TRIG_ACTION_DBG_DEBUG) {
    ++refused_;
    return SetError("Trigger action not supported", kZdbcErrTrig);
  }
  uint32_t key = 0, result = 0;
  ZdbBreakpointStatus* status = nullptr;
  Zdbc().zdb_set_breakpoint(zdb_, &d, &key, &status, &result);
  if (result != ZDB_BP_STATUS_OK) return SetError("Could not set trigger", kZdbcErrTrig);
  t->key = key;
  s.option = static_cast<mcd_trig_opt_et>(option);
  // Moving the pointer below does not move the record, so this address stays valid until the slot
  // is reset.
  trigView_[slot] = &t->desc;
  trigs_[slot] = std::move(t);
  *trigId = MCD_ZAN_TRIG_ID_BASE + slot;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryTrigState(uint32_t trigId, mcd_trig_state_st* state) {
  ClearError();
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  // The set must have been applied and then polled, either by QryTrigSetState or by a QryState
  // that saw the core halt.
  if (!activated_ || !polled_) return SetError(nullptr, MCD_ERR_USAGE);
  Trig* t = TrigOf(trigId);
  if (!t) return SetError(nullptr, MCD_ERR_PARAM);
  *state = mcd_trig_state_st{};
  ZdbBreakpointStatus* status = nullptr;
  Zdbc().zdb_get_breakpoint(zdb_, t->key, nullptr, &status);
  if (status) {
    state->active = status->installed ? TRUE : FALSE;
    // No query clears captured, so a hit stays visible until the trigger is removed.
    if (status->hit) t->captured = 1;
  }
  state->captured = t->captured ? TRUE : FALSE;
  state->captured_valid = TRUE;
  Zdbc().zdb_disarm_breakpoint(zdb_, t->key);
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryTrigSetState(mcd_trig_set_state_st* state) {
  ClearError();
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  zan_error_word e = 0;
  // This poll is what makes QryTrigState answer. When it fails, polled_ is cleared so that old
  // results are not passed off as new.
  Zdbc().zdb_poll_breakpoints(zdb_, &e);
  const mcd_return_et r = MapZanError(e, 1, 0);
  *state = mcd_trig_set_state_st{};
  if (r == MCD_RET_ACT_NONE) {
    state->active = TRUE;
    polled_ = 1;
  } else {
    polled_ = 0;
  }
  return r;
}

mcd_return_et CCoreConZdb::RemoveTrig(uint32_t trigId) {
  ClearError();
  Trig* t = TrigOf(trigId);
  if (!t) return SetError(nullptr, MCD_ERR_PARAM);
  Zdbc().zdb_remove_breakpoint(zdb_, t->key);
  // The slot number comes from the record, so the view is cleared before the reset destroys it.
  trigView_[t->slot] = nullptr;
  trigs_[t->slot].reset();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::RemoveTrigSet() {
  ClearError();
  Zdbc().zdb_remove_all_breakpoints(zdb_);
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
    if (trigs_[k]) Zdbc().zdb_remove_breakpoint(zdb_, trigs_[k]->key);
    trigs_[k].reset();
    trigView_[k] = nullptr;
  }
  ClearError();
  return MCD_RET_ACT_NONE;
}

// ---- Memory ------------------------------------------------------------------------------------------

zan_error_word CCoreConZdb::PcTransaction(mcd_tx_st& tx, bool* done) {
  zan_error_word e = 0;
  *done = false;
  tx.num_bytes_ok = 0;
  if (tx.access_type == MCD_TX_AT_R) {
    ZdbCoreState s;
    Zdbc().zdb_query_state(zdb_, &s, &e);
    // With done still false, the caller turns this into a read error.
    if (e > 1) return e;
    const uint32_t width = Sixteen() ? 4 : 2;
    const uint32_t n = tx.num_bytes < width ? tx.num_bytes : width;
    // The counter is delivered low byte first: 0x00C01234 becomes 34 12 C0 00. A request shorter
    // than the register gets its low bytes.
    for (uint32_t i = 0; i < n; ++i) tx.data[i] = static_cast<uint8_t>(s.pc >> (8 * i));
    tx.num_bytes_ok = n;
    *done = true;
    return e;
  }
  // The 8-bit core's program counter is written by the instance (the monitor's cell).
  uint32_t written = 0;
  Zdbc().zdb_write_memory(zdb_, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, tx.num_bytes, &written, tx.data, &e);
  tx.num_bytes_ok = written;
  *done = e <= 1 && written == tx.num_bytes;
  return e;
}

mcd_return_et CCoreConZdb::ExecuteTxlist(mcd_txlist_st* txlist) {
  if (!txlist || (txlist->num_tx && !txlist->tx)) return SetError(nullptr, MCD_ERR_PARAM);
  ClearError();
  txlist->num_tx_ok = 0;
  // The program counter's transactions are served one by one; the others run as client lists in
  // between, in the list's order. A 16-bit core's write goes to DAE_ARW_IP with the others.
  auto special = [&](const mcd_tx_st& tx) {
    if (!ZdbcIsPcRegister(tx)) return false;
    // On a 16-bit core only reads are special; its writes travel in the normal lists. On an 8-bit
    // core both directions are served by PcTransaction.
    return Sixteen() ? tx.access_type == MCD_TX_AT_R : (tx.access_type == MCD_TX_AT_R || tx.access_type == MCD_TX_AT_W);
  };
  // A register transaction larger than its register (or than R0-R15 together) is refused before
  // anything is sent: it would be reported done with fewer bytes than asked.
  const uint32_t pcBytes = Sixteen() ? 4 : 2;
  bool any = false, gpr = false;
  for (uint32_t i = 0; i < txlist->num_tx; ++i) {
    const mcd_tx_st& tx = txlist->tx[i];
    const uint32_t code = tx.access_type == MCD_TX_AT_W ? MCD_ERR_TXLIST_WRITE : MCD_ERR_TXLIST_READ;
    const bool raw = (tx.addr.addr_space_id & ~0xFFu) == MCD_ZAN_RAW_MAP_SPACE;
    if (ZdbcIsPcRegister(tx) && tx.num_bytes > pcBytes) return SetError(MCD_ZAN_REGISTER_WIDTH_TEXT, code);
    if (Sixteen() && !raw && ZdbcIsGpr(tx.addr.address)) {
      // An access may span several registers but not run past R15: four bytes at R14 end exactly
      // at 0x81002020 and pass, four bytes at R15 are refused.
      if (tx.addr.address + tx.num_bytes > kZdbcGprBase + kZdbcGprBytes)
        return SetError(MCD_ZAN_REGISTER_WIDTH_TEXT, code);
      gpr = true;
    }
    any = any || special(tx);
  }
  // R0-R15 lie where CP points now: read it once for the list.
  if (gpr) {
    uint8_t cp[2] = {};
    mcd_addr_st at{};
    at.address = kZdbcCp;
    // If CP cannot be read, the list ends here with none of its transactions sent.
    const mcd_return_et r = ExecuteOne(&at, MCD_ERR_TXLIST_READ, false, sizeof cp, cp);
    if (r != MCD_RET_ACT_NONE) return r;
    cp_ = static_cast<uint16_t>(cp[0] | cp[1] << 8);
  }
  if (!any) return ExecuteTransactions(txlist, 0);
  return ExecuteAroundSpecial(txlist, special, [&](mcd_tx_st& tx) -> mcd_return_et {
    bool done = false;
    const zan_error_word e = PcTransaction(tx, &done);
    if (done) return MCD_RET_ACT_NONE;
    const bool read = tx.access_type == MCD_TX_AT_R;
    const mcd_return_et r = MapZanError(e, read ? 1 : 0, 0);
    // An unfinished access must fail even when its error word maps to no error, for example a
    // write that took fewer bytes than asked.
    return r != MCD_RET_ACT_NONE ? r : SetError(nullptr, read ? MCD_ERR_TXLIST_READ : MCD_ERR_TXLIST_WRITE);
  });
}

void CCoreConZdb::TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) {
  *address = tx->addr.address;
  *map = 0;
  // An 8-bit core's addresses pass unchanged. On a 16-bit core R3 is 0x81002006, so with CP at
  // 0xFC00 it becomes 0xFC06; cp_ has to be read by ExecuteTxlist beforehand.
  if (Sixteen() && tx->addr.address == MCD_ZDB_PC_REGISTER) {
    *address = kZdbcIpOption;
    *map = MCD_ZAN_OPTION_MAP;
  } else if (Sixteen() && ZdbcIsGpr(tx->addr.address)) {
    *address = cp_ + (tx->addr.address - kZdbcGprBase);
  }
}

// ---- Descriptions -----------------------------------------------------------------------------------

mcd_return_et CCoreConZdb::QryRegMap(uint32_t groupId, uint32_t startIndex, uint32_t* num, mcd_register_info_st* regs) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  if (groupId != 0) {
    *num = 0;
    return SetError(nullptr, MCD_ERR_PARAM);
  }
  // A count of 0 asks for the size of the table, whatever the start index is.
  if (*num == 0) {
    *num = registerCount_;
    return MCD_RET_ACT_NONE;
  }
  if (!regs) return SetError(nullptr, MCD_ERR_PARAM);
  uint32_t n = 0;
  // A start index past the end copies nothing and succeeds with a count of 0.
  for (uint32_t i = startIndex; i < registerCount_ && n < *num; ++i) regs[n++] = registers_[i];
  *num = n;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryRegGroups(uint32_t startIndex, uint32_t* num, mcd_register_group_st* groups) {
  ClearError();
  if (!num || startIndex != 0 || registerCount_ == 0) return SetError(nullptr, MCD_ERR_PARAM);
  if (*num != 0) {
    if (!groups) return SetError(nullptr, MCD_ERR_PARAM);
    groups[0] = mcd_register_group_st{};
    mcd_zan_copy_text(groups[0].reg_group_name, sizeof groups[0].reg_group_name, "CPU Registers");
    groups[0].n_registers = registerCount_;
  }
  *num = 1;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryCoreModes(uint32_t startIndex, uint32_t* num, mcd_core_mode_info_st* modes) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  if (startIndex != 0) {
    *num = 0;
    return MCD_RET_ACT_NONE;
  }
  if (*num != 0) {
    if (!modes) return SetError(nullptr, MCD_ERR_PARAM);
    modes[0] = mcd_core_mode_info_st{};
    modes[0].core_mode = 1;
    mcd_zan_copy_text(modes[0].name, sizeof modes[0].name, "User");
  }
  *num = 1;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryRstClassInfo(uint8_t rstClass, mcd_rst_info_st* info) {
  ClearError();
  if (!info) return SetError(nullptr, MCD_ERR_PARAM);
  *info = mcd_rst_info_st{};
  if (rstClass > 31 || !((resetClasses_ >> rstClass) & 1)) return SetError(nullptr, MCD_ERR_PARAM);
  info->class_vector = rstClass == 0 ? 1 : 0xEEEEEEEEu;
  mcd_zan_copy_text(info->info_str, sizeof info->info_str, rstClass == 0 ? kZdbcPowerOnReset : "ERROR");
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::QryMemSpaces(uint32_t startIndex, uint32_t* num, mcd_memspace_st* spaces) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  const uint32_t left = startIndex < 1 ? 1 : 0;
  if (*num == 0) {
    *num = left;
    return MCD_RET_ACT_NONE;
  }
  if (!spaces) return SetError(nullptr, MCD_ERR_PARAM);
  if (left) spaces[0] = space_;
  *num = left;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZdb::Close() {
  ClearError();
  // The value 0xFF, an unknown LED state, also passes this test, so the LED is switched off then
  // too.
  if (coreIndex_ == 0 && port_ && runIndicator_ != 0) {
    zan_error_word e = 0;
    zdb_set_run_led(port_, 0, &e);
    runIndicator_ = 0;
  }
  // The order matters: the breakpoints are removed from the instance, the emptied set is applied,
  // and only then is the instance closed.
  const bool written = activated_ && zdb_;
  RemoveTrigSet();
  // Break instructions the instance planted go back to the program's own before it is closed.
  if (written) {
    zan_error_word e = 0;
    Zdbc().zdb_apply_breakpoints(zdb_, &e);
  }
  CloseZdb();
  activated_ = polled_ = 0;
  return MCD_RET_ACT_NONE;
}
