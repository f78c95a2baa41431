/*
 * Debugs a core through a window of 32-bit registers at debugBase_. Open picks one of two
 * comparator classes by core id; both build an image in memory that reaches the core only with
 * Write. CCoreConZr uses that image for triggers, for stepping and, on the 1.3 cores, for halting,
 * so ActivateTrigSet has to rebuild it before the triggers count again. Software triggers are
 * debug instructions planted through ExecuteTxlist; ActivateTrigSet puts them in, and Stop, Step
 * and the remove methods take them out. A hit is found by comparing the program counter with the
 * trigger addresses.
 */
#include "zan/mcd/CoreConZr.h"

#include <cstdio>
#include <cstring>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"

namespace {

// Offsets in the debug window.
constexpr uint32_t kZrStatus = 0xFD00;
constexpr uint32_t kZrSwEvent = 0xFD10;
constexpr uint32_t kZrTrigEvent0 = 0xFD20;
constexpr uint32_t kZrPc = 0xFE08;
constexpr uint32_t kZr13Addresses = 0xD000;
constexpr uint32_t kZr13Control = 0xE200;
// Each of the eight records takes eight bytes: an event word, then an address word.
constexpr uint32_t kZr16Records = 0xF000;

constexpr uint32_t kZrResume = 4;
constexpr uint32_t kZrHaltRequest = 6;
constexpr uint32_t kZrHalted = 1u << 1;
constexpr uint32_t kZrEvent = 42;
// This instruction is 16 bits wide, so planting it replaces one halfword of a 32-bit memory word.
constexpr uint16_t kZrDebugInstruction = 0xA000;

constexpr uint32_t kZrIoInfo = 0xC8200;
constexpr uint32_t kZrOjconf = 0xC8700;
constexpr uint32_t kZrGroupWord = 0xF0000494u;
constexpr uint32_t kZrTrc0 = 0xF0000420u;
// This is the window base 0xF7E10000 of the 1.3 cores plus kZrPc, the address that QryRegMap gives
// their PC.
constexpr uint32_t kZrPcAddress = 0xF7E1FE08u;

constexpr uint32_t kZrErrTrig = MCD_ERR_TRIG_CREATE;  // 12800

const char* const kZrResetTexts[3] = {"Power-On Reset (with PORST pin)", "System Reset", "Application Reset"};

struct ZrRegRow {
  const char* name;
  uint32_t offset;
};

bool ZrIs13(uint32_t coreId) { return coreId == 0xAC005 || coreId == 0xAC006 || coreId == 0xAC007; }
bool ZrIs16(uint32_t coreId) {
  return coreId == 0xC0C003 || (coreId >= 0xB7C000 && coreId <= 0xB7C002) || (coreId >= 0xC0C010 && coreId <= 0xC0C012);
}

void ZrSleep(uint32_t ms) {
  if (const zan_api_table* api = mcd_zan_api()) api->sleep_ms(ms);
}

}  // namespace

// ---- Comparator sets -----------------------------------------------------------------------------

void CZrDbgRegs::Bind(zan_port* port, uint32_t timeout, uint8_t map, uint32_t debugBase, uint32_t coreId) {
  port_ = port;
  timeout_ = timeout;
  map_ = map;
  base_ = debugBase;
  coreId_ = coreId;
  // Binding starts from an empty image, so comparators must be added after it.
  Clear();
}

// The entry keeps the data pointer, so the buffer must live until the list has been run. Reads are
// delivered into it.
void CZrDbgRegs::Entry(zan_transaction* t, uint8_t op, uint8_t map, uint32_t address, uint8_t* data) {
  *t = zan_transaction{};
  t->operation = op | ZAN_TRA_WIDTH_32;
  t->map = map;
  t->count = 4;
  t->address = address;
  t->data = data;
}

// Port states 1 and 2 exchange the list in one call, while 3 and 4 send it and then wait for it.
// Any other state fails without an access.
void CZrDbgRegs::RunEntries(zan_transaction* entries, uint32_t count, zan_error_word* error) {
  const zan_api_table* api = mcd_zan_api();
  const uint32_t state = mcd_zan_port_state(port_);
  if (!api || state < 1 || state > 4) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  zan_list list;
  list.count = static_cast<uint8_t>(count);
  list.entries = entries;
  if (state <= 2) {
    api->exchange_list(port_, &list, error);
    return;
  }
  // A fresh word decides whether to wait for the list, because the caller's word may already hold
  // an earlier error.
  zan_error_word e = 0;
  api->send_list(port_, &list, &e);
  if (e == 0) api->wait_list(port_, timeout_, &list, &e);
  if (e & ZAN_ERR_TIMEOUT) {
    // Still queued after the wait: cancelled, so its answer never reaches the caller's entries.
    zan_error_word own = 0;
    api->cancel_lists(port_, timeout_, &own);
  }
  *error |= e;
}

// Reads the program counter and the status in one list. After a failure the counter is set to
// MCD_ZR_PC_UNREAD, which the hit tests take as no match.
void CZrDbgRegs::ReadState(zan_error_word* error) {
  uint8_t data[2][4] = {};
  zan_transaction t[2];
  Entry(&t[0], ZAN_TRA_R, map_, base_ + kZrPc, data[0]);
  Entry(&t[1], ZAN_TRA_R, map_, base_ + kZrStatus, data[1]);
  zan_error_word e = 0;
  RunEntries(t, 2, &e);
  pc_ = zan_get_u32(data[0]);
  status_ = zan_get_u32(data[1]);
  if (e > 1) pc_ = MCD_ZR_PC_UNREAD;
  *error |= e;
}

// Empties the image only. The core keeps its comparators until the next Write.
void CZrDbgRegs13::Clear() {
  control_ = 0;
  std::memset(address_, 0, sizeof address_);
  std::memset(block_, 0, sizeof block_);
  mask_ = 0;
}

void CZrDbgRegs13::AddSingle(uint32_t address, uint8_t* index) {
  // Comparators 0 and 1 have their bits in the low byte of the control word, 2 and 3 have the same
  // bits one byte higher: 8 and 2048, 1 and 256.
  static const uint32_t bits[4] = {8, 1, 2048, 256};
  for (uint8_t i = 0; i < 4; ++i) {
    if (mask_ & (1u << i)) continue;
    mask_ |= 1u << i;
    control_ |= bits[i];
    address_[i] = address;
    // Two comparators share an event word: index 3 gives 8 + 3 / 2, which is element 9.
    block_[(kZrTrigEvent0 - kZrStatus) / 4 + i / 2] = kZrEvent;
    *index = i;
    return;
  }
  *index = MCD_ZR_NO_COMPARATOR;
}

// A range needs both comparators of a pair. With comparator 0 in use, the first pair is skipped
// and the range takes 2 and 3, returning index 2.
void CZrDbgRegs13::AddRange(uint32_t start, uint32_t end, uint8_t* index) {
  for (uint8_t i = 0; i < 4; i += 2) {
    if (mask_ & (3u << i)) continue;
    mask_ |= 3u << i;
    // Pair p's bits lie in byte p of the control word.
    control_ |= i == 0 ? 0x20 : 0x2000;
    address_[i] = start;
    address_[i + 1] = end;
    block_[(kZrTrigEvent0 - kZrStatus) / 4 + i / 2] = kZrEvent;
    *index = i;
    return;
  }
  *index = MCD_ZR_NO_COMPARATOR;
}

void CZrDbgRegs13::SetStepRange() {
  control_ = 0x20;
  address_[0] = 0;
  address_[1] = 0xFFFFFFFFu;
  block_[0] = 16;
  block_[8] = 34;
  block_[9] = 0;
  mask_ = 3;
}

void CZrDbgRegs13::Write(zan_error_word* error) {
  // Clear zeroes this word, so each Write sets it again. Planted debug instructions thus keep
  // their event even when no comparator is used.
  block_[(kZrSwEvent - kZrStatus) / 4] = kZrEvent;
  zan_transaction t[20];
  uint8_t data[20][4] = {};
  uint32_t n = 0;
  auto add = [&](uint32_t offset, uint32_t value) {
    zan_put_u32(data[n], value);
    Entry(&t[n], ZAN_TRA_W, map_, base_ + offset, data[n]);
    ++n;
  };
  // The event words are zeroed first, then control and addresses follow, and the block with the
  // real events comes last, so no event is enabled over half-written comparators. At most 17
  // entries are used.
  if (mask_ != 0) {
    add(kZrTrigEvent0, 0);
    add(kZrTrigEvent0 + 4, 0);
    add(kZr13Control, control_);
    for (uint32_t i = 0; i < 4; ++i) add(kZr13Addresses + 4 * i, address_[i]);
  }
  for (uint32_t i = 0; i < 10; ++i) add(kZrStatus + 4 * i, block_[i]);
  RunEntries(t, n, error);
  // The counter read earlier no longer belongs to the comparators now in the core, so a new
  // ReadState is needed.
  pc_ = MCD_ZR_PC_UNREAD;
}

void CZrDbgRegs16::Clear() {
  std::memset(event_, 0, sizeof event_);
  std::memset(address_, 0, sizeof address_);
  std::memset(block_, 0, sizeof block_);
  mask_ = 0;
}

void CZrDbgRegs16::AddSingle(uint32_t address, uint8_t* index) {
  for (uint8_t i = 0; i < 8; ++i) {
    if (mask_ & (1u << i)) continue;
    mask_ |= 1u << i;
    event_[i] = 0x100A;
    address_[i] = address;
    *index = i;
    return;
  }
  *index = MCD_ZR_NO_COMPARATOR;
}

// Only the even record carries an event word. The odd one holds the upper bound and an event of 0.
void CZrDbgRegs16::AddRange(uint32_t start, uint32_t end, uint8_t* index) {
  for (uint8_t i = 0; i < 8; i += 2) {
    if (mask_ & (3u << i)) continue;
    mask_ |= 3u << i;
    event_[i] = 0x300A;
    address_[i] = start;
    event_[i + 1] = 0;
    address_[i + 1] = end;
    *index = i;
    return;
  }
  *index = MCD_ZR_NO_COMPARATOR;
}

// Puts a range over the whole address space into the first pair, so a resumed core stops again
// after an instruction. StepCore relies on this.
void CZrDbgRegs16::SetStepRange() {
  event_[0] = 0x3002;
  address_[0] = 0;
  event_[1] = 0;
  address_[1] = 0xFFFFFFFFu;
  mask_ = 3;
}

void CZrDbgRegs16::Write(zan_error_word* error) {
  block_[(kZrSwEvent - kZrStatus) / 4] = kZrEvent;
  zan_transaction t[37];
  uint8_t data[37][4] = {};
  uint32_t n = 0;
  auto add = [&](uint32_t offset, uint32_t value) {
    zan_put_u32(data[n], value);
    Entry(&t[n], ZAN_TRA_W, map_, base_ + offset, data[n]);
    ++n;
  };
  for (uint32_t i = 0; i < 5; ++i) add(kZrStatus + 4 * i, block_[i]);
  // Each record first gets a neutral event and the highest address, so old comparators are gone
  // before new ones arrive. This list has 5 + 16 = 21 entries.
  for (uint32_t i = 0; i < 8; ++i) {
    add(kZr16Records + 8 * i, 0x2000);
    add(kZr16Records + 8 * i + 4, 0xFFFFFFFFu);
  }
  RunEntries(t, n, error);
  // The second list brings the real records, and only when there are any. An error that was
  // already in the caller's word holds it back as well.
  if (mask_ != 0 && *error <= 1) {
    n = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      add(kZr16Records + 8 * i, event_[i]);
      add(kZr16Records + 8 * i + 4, address_[i]);
    }
    RunEntries(t, n, error);
  }
  pc_ = MCD_ZR_PC_UNREAD;
}

// ---- Addresses -------------------------------------------------------------------------------------

uint64_t mcd_zan_zr_translate(int derivative, uint32_t version, uint32_t coreIndex, uint64_t address) {
  auto in = [&](uint64_t lo, uint64_t hi) { return address >= lo && address <= hi; };
  const uint32_t a = static_cast<uint32_t>(address);
  // The three local ranges are laid end to end: 0xC0000000 goes to 0xE8000000, 0xD0000000 to
  // 0xE8400000 and 0xD4000000 to 0xE8500000, each keeping its offset.
  if (derivative < 20) {
    if (in(0xC0000000u, 0xC03FFFFFu)) return address + 0x28000000u;
    if (in(0xD0000000u, 0xD00FFFFFu)) return address + 0x18400000u;
    if (in(0xD4000000u, 0xD40FFFFFu)) return address + 0x14500000u;
    return address;
  }
  if (derivative < 50) {
    // The offset is not kept here: 0xC8000010 and 0xDF000000 both become 0xC7000000.
    if (in(0xC7FFFC00u, 0xCFFFFFFFu) || in(0xDEFFFC00u, 0xDFFFFFFFu) || in(0xBDFFFC00u, 0xBEFFFFFFu))
      return 0xC7000000u;
    return address;
  }
  const uint32_t n = coreIndex;
  if (derivative == 50 && version == 1) {
    // Each core has its own 16 MB step: for core 1, 0xC0001000 becomes 0xC9001000, and 0xD0001000
    // becomes 0xD9001000.
    if (in(0xC0000000u, 0xC03FFFFFu)) return (0xC8u << 24) + (n << 24) + (a & 0x3FFFFFu);
    if (in(0xD0000000u, 0xD03FFFFFu)) return (0xD8u << 24) + (n << 24) + (a & 0x3FFFFFu);
    return address;
  }
  // Here the cores lie 0x10000000 apart, going down: for core 1, 0xC0000100 becomes 0x60100100.
  // The mask drops bit 20, which the base address already contains.
  if (in(0xC0000000u, 0xC03FFFFFu)) return static_cast<uint32_t>(0x70100000u + (a & 0x2FFFFFu) - (n << 28));
  if (in(0xD0000000u, 0xD03FFFFFu)) return static_cast<uint32_t>(0x70000000u + (a & 0x3FFFFFu) - (n << 28));
  return address;
}

// ---- The connection ----------------------------------------------------------------------------------

CCoreConZr::CCoreConZr() {
  // No reset class is offered until Open knows the derivative and the port.
  resetClasses_ = 0;
  space_.mem_space_id = 0;
  mcd_zan_copy_text(space_.mem_space_name, sizeof space_.mem_space_name, "Code and Data");
  space_.mem_type = MCD_MEM_SPACE_DEFAULT;
  space_.bits_per_mau = 8;
  space_.invariance = 1;
  space_.endian = MCD_ENDIAN_LITTLE;
  space_.min_addr = 0;
  space_.max_addr = 0xFFFFFFFFu;
  space_.num_mem_blocks = 0;
  space_.supported_access_options = MCD_TX_OPT_ATOMIC_WITH_NEXT;
  trigSlots_ = trigView_;
}

CCoreConZr::~CCoreConZr() = default;

// Both generation tests use the core id that Open fills in. Step is not implemented for a core
// that matches neither.
bool CCoreConZr::Generation13() const { return ZrIs13(coreInfo_.core_id); }
bool CCoreConZr::Generation16() const { return ZrIs16(coreInfo_.core_id); }
int CCoreConZr::Derivative() const { return zan_derivative_index_of_id(deviceId_); }
bool CCoreConZr::PortJtag() const { return mcd_zan_port_type(port_) == ZAN_PORT_JTAG; }

void CCoreConZr::WriteDebugWord(uint32_t address, uint32_t value, zan_error_word* error) {
  mcd_zan_option_write(debugMap_, value, address, port_, error);
}

void CCoreConZr::ReadDebugWord(uint32_t address, uint32_t* value, zan_error_word* error) {
  mcd_zan_option_read(address, port_, error, debugMap_, value);
}

void CCoreConZr::DebugEnable(zan_error_word* error) { mcd_zan_debug_enable(port_, error); }

// Connects to the device, chooses window and comparator class by core id, enables debugging and
// binds the comparators. Errors gather in e, and later stages are skipped once it is set.
mcd_return_et CCoreConZr::Open(zan_port* port, const uint32_t deviceKey[4], uint32_t coreIndex) {
  coreIndex_ = coreIndex;
  state_ = mcd_core_state_st{};
  previousState_ = 0;
  trigInfo_ = mcd_trig_info_st{};
  ClearError();
  runIndicator_ = 0xFF;
  if (port) {
    port_ = port;
    if (deviceKey) std::memcpy(deviceKey_, deviceKey, sizeof deviceKey_);
  }
  deviceId_ = port_ && port_->device ? port_->device->id0 : 0;
  maxPayload_ = 16384;
  resetClasses_ = 0;
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
    trigs_[k].reset();
    trigView_[k] = nullptr;
  }
  // These flags follow the triggers: activated_ means the set was sent, stateRead_ that a program
  // counter was read for it, swWritten_ that debug instructions are in memory, and changed_ that a
  // trigger creation was attempted since.
  stepMode_ = activated_ = stateRead_ = swWritten_ = changed_ = 0;
  // With regs_ empty, a failed opening leaves Run, Stop and Rst returning a general error instead
  // of touching the core.
  regs_.reset();

  const zan_api_table* api = mcd_zan_api();
  bool resetEvent = false;
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE];
  zan_error_word e = 0;
  mcd_zan_read_hw_info(port_, hwRecord_, &e, name);
  if (e == 0) {
    if (!api) {
      e = ZAN_ERR_PORT_ACCESS;
    } else {
      api->init_device(port_, deviceKey_, 0, &e);
      // On the simulator, an error made up only of the locked and access bits is answered by a
      // second start with code 6. The caller then learns of a reset through the event returned at
      // the end.
      if (e != 0 && (e & ~(ZAN_ERR_DEVICE_LOCKED | ZAN_ERR_DEVICE_ACCESS)) == 0 &&
          mcd_zan_port_type(port_) == ZAN_PORT_SIMULATOR) {
        e = 0;
        resetEvent = true;
        api->init_device(port_, deviceKey_, 6, &e);
      }
    }
  }
  if (e == 0) {
    debugMap_ = 0;
    accessWidth_ = 4;
    mcd_zan_fill_core_info(port_, &coreInfo_);
    mcd_zan_name_core(deviceId_, coreIndex_, &coreInfo_);
    const int d = Derivative();
    // This is the halt bit in the kZrIoInfo word: none below derivative 20, bit 12 up to 49, and
    // from 50 on one bit per core, so core 2 has 0x1000. Without a mask, QryState falls back to
    // the status word.
    haltMask_ = d < 20 ? 0 : d < 50 ? 4096 : static_cast<uint16_t>(1024u << coreIndex_);
    trigInfo_.type = MCD_TRIG_TYPE_IP;
    trigInfo_.option = static_cast<mcd_trig_opt_et>(MCD_TRIG_OPT_IMPL_HARDWARE | MCD_TRIG_OPT_IMPL_SOFTWARE);
    trigInfo_.action = MCD_TRIG_ACTION_DBG_DEBUG;
    trigInfo_.trig_number = Generation13() ? 4 : 8;
    trigInfo_.sw_breakpoints = 1;
    // Classes 1 and 2 go through ResetSequence, which fails below derivative 20, so such devices,
    // and ports other than JTAG, are offered class 0 alone.
    resetClasses_ = d >= 20 && PortJtag() ? 7 : 1;
    const uint32_t id = coreInfo_.core_id;
    if (ZrIs13(id)) {
      debugBase_ = 0xF7E10000u;
      regs_ = std::make_unique<CZrDbgRegs13>();
    } else if (id == 0xC0C003) {
      // ZrIs16 matches this id too, so its test has to come first: its window is fixed, while the
      // other 1.6 cores have one each, 0xF8830000 for core 1.
      debugBase_ = 0xF7E10000u;
      regs_ = std::make_unique<CZrDbgRegs16>();
    } else if (ZrIs16(id)) {
      debugBase_ = 0xF8810000u + coreIndex_ * 0x20000u;
      regs_ = std::make_unique<CZrDbgRegs16>();
    } else {
      // Without a comparator class the core cannot be controlled, so an unknown id ends the
      // opening.
      return SetError(nullptr, MCD_ERR_GENERAL);
    }
  }
  monitor_ = coreInfo_.core_id == 0xAC006 ? 1 : 0;
  simulator_ = mcd_zan_port_type(port_) == ZAN_PORT_SIMULATOR ? 1 : 0;
  timeout_ = simulator_ ? 60000 : 10000;
  // Early derivatives on a JTAG port skip the debug enable here.
  if (e == 0 && (Derivative() >= 20 || !PortJtag())) {
    zan_error_word de = 0;
    DebugEnable(&de);
    // An error in this range gets one retry after a reconnect and a start with code 6. If the
    // retry works, the caller is told about the reset.
    if (de >= 1 && de <= 15) {
      de = 0;
      mcd_zan_reconnect(port_, &de);
      if (api) api->init_device(port_, deviceKey_, 6, &de);
      DebugEnable(&de);
      if (de <= 1)
        resetEvent = true;
      else
        e |= de;
    } else {
      e |= de;
    }
  }
  if (e == 0 && regs_) {
    mcd_zan_block_clear(block_.get());
    block_->port = port_;
    block_->timeout = timeout_;
    regs_->Bind(port_, timeout_, 0, debugBase_, coreInfo_.core_id);
    e |= RefreshState(1);
  }
  opening_ = true;
  const mcd_return_et r = MapZanError(e, 0, 0);
  opening_ = false;
  // The connection is usable, but the caller is asked to handle an event, because what it knew of
  // the device before the reset no longer holds.
  if (r == MCD_RET_ACT_NONE && resetEvent)
    return SetError("No error occurred", MCD_ERR_NONE, MCD_RET_ACT_HANDLE_EVENT, MCD_ERR_EVT_RESET);
  return r;
}

zan_error_word CCoreConZr::RefreshState(uint8_t) {
  zan_error_word e = 0;
  // Each core has its own word: core 1 writes 3 to 0xF0000424. It is written again after a class 0
  // reset.
  if (Derivative() >= 50) WriteDebugWord(kZrTrc0 + 4 * coreIndex_, coreIndex_ + 2, &e);
  if (activated_ && regs_) {
    // An activated set is sent again from the trigger records. This covers comparators only; no
    // debug instructions are planted here.
    ProgramComparators();
    regs_->Write(&e);
  }
  return e;
}

// Gives the address window of the monitor for a derivative. Derivative 10, for instance, gives
// 0xAFF00000 to 0xAFF80000. Where there is none, it returns false and leaves the outputs
// untouched.
bool CCoreConZr::MonitorWindow(uint32_t* start, uint32_t* end) const {
  uint32_t base = 0xAFF00000u, kib = 0;
  switch (Derivative()) {
    case 10:
    case 20:
    case 26:
    case 30:
      kib = 512;
      break;
    case 11:
      base = 0xAFF20000u;
      kib = 256;
      break;
    case 21:
      kib = 256;
      break;
    case 31:
      kib = 384;
      break;
    case 40:
      base = 0xBF000000u;
      kib = 768;
      break;
    case 50:
      base = 0xBF000000u;
      kib = 1024;
      break;
    case 51:
      base = 0xBF000000u;
      kib = 512;
      break;
    case 52:
      base = 0xBF000000u;
      kib = 2048;
      break;
    case 53:
    case 60:
      base = 0xBF000000u;
      kib = 256;
      break;
    default:
      return false;
  }
  *start = base;
  *end = base + kib * 1024;  // the window includes its end address
  return true;
}

// Rebuilds the image from the trigger records in slot order, after a removal or after Stop or Step
// has overwritten it. A trigger may get a different comparator number than before.
void CCoreConZr::ProgramComparators() {
  regs_->Clear();
  for (auto& t : trigs_) {
    if (!t || t->comparator == MCD_ZR_SW_COMPARATOR) continue;
    if (t->range) {
      const uint64_t end = t->start + t->range;
      // The range ends at start plus length, limited to the highest 32-bit address so that the
      // cast cannot wrap.
      regs_->AddRange(static_cast<uint32_t>(t->start), end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end),
                      &t->comparator);
    } else {
      regs_->AddSingle(static_cast<uint32_t>(t->start), &t->comparator);
    }
  }
}

CCoreConZr::Trig* CCoreConZr::TrigOf(uint32_t trigId) {
  // An id below the base wraps in unsigned arithmetic and is refused by the same comparison as one
  // that is too high.
  const uint32_t slot = trigId - MCD_ZAN_TRIG_ID_BASE;
  return slot < MCD_ZAN_TRIG_SLOTS ? trigs_[slot].get() : nullptr;
}

// Returns the first trigger, in slot order, whose address or range holds the stopped program
// counter, and marks it as hit. Software and comparator triggers are matched the same way.
CCoreConZr::Trig* CCoreConZr::HitTrigger() {
  if (!regs_) return nullptr;
  // One read serves each activation: a counter already read, for instance by QryTrigSetState, is
  // used again until ActivateTrigSet clears the flag.
  if (!stateRead_) {
    zan_error_word e = 0;
    regs_->ReadState(&e);
    if (e > 1) return nullptr;
    stateRead_ = 1;
  }
  uint32_t pc = 0;
  regs_->HitAddress(&pc);
  if (pc == MCD_ZR_PC_UNREAD) return nullptr;
  for (auto& t : trigs_) {
    if (!t) continue;
    // The end belongs to the range, as in the comparators: start 0x100 with length 0x10 matches
    // 0x100 to 0x110.
    const bool in = t->range ? pc >= t->start && pc <= t->start + t->range : pc == t->start;
    if (in) {
      t->hit = 1;
      return t.get();
    }
  }
  return nullptr;
}

// On a JTAG port the state comes from the kZrIoInfo word, otherwise from the status word in the
// debug window. The monitor check, the LED and the trigger search build on that result.
mcd_return_et CCoreConZr::QryState(mcd_core_state_st* state) {
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  const uint32_t kind = mcd_zan_port_state(port_);
  if (kind != 3 && kind != 4) {
    const mcd_return_et r = CheckConnection(MCD_ERR_GENERAL);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  ClearError();
  const uint32_t before = state_.state;
  zan_error_word e = 0;
  uint32_t now = MCD_CORE_STATE_UNKNOWN;
  const char* info = nullptr;
  bool statusWord = !PortJtag();
  if (PortJtag()) {
    uint8_t data[2][4] = {};
    zan_transaction t[2];
    for (int i = 0; i < 2; ++i) {
      t[i].operation = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
      t[i].map = MCD_ZAN_OPTION_MAP;
      t[i].count = 4;
      t[i].address = kZrIoInfo;
      t[i].data = data[i];
    }
    zan_list list;
    list.count = 2;
    list.entries = t;
    mcd_zan_run_list(port_, &list, &e);
    if (e == 0) {
      zan_transaction empty;
      empty.operation = ZAN_TRA_W;
      empty.map = 0;
      empty.count = 0;
      empty.address = 0;
      zan_list second;
      second.count = 1;
      second.entries = &empty;
      mcd_zan_run_list(port_, &second, &e);
    }
    // The word is read twice in the list, and the second answer is the one evaluated.
    const uint32_t word = zan_get_u32(data[1]);
    if (e <= 1) {
      // Power-down and idle are tested before the halt bit, so a sleeping core is never reported
      // as running.
      if (word & 2) {
        now = MCD_CORE_STATE_HALTED;
        info = "Power-down Mode";
      } else if (word & 1) {
        now = MCD_CORE_STATE_HALTED;
        info = "Idle Mode";
      } else if (haltMask_) {
        now = (word & haltMask_) ? MCD_CORE_STATE_DEBUG : MCD_CORE_STATE_RUNNING;
      } else {
        statusWord = true;
      }
    }
  }
  if (statusWord && e <= 1) {
    uint32_t status = 0;
    ReadDebugWord(debugBase_ + kZrStatus, &status, &e);
    now = (status & kZrHalted) ? MCD_CORE_STATE_DEBUG : MCD_CORE_STATE_RUNNING;
  }
  if (e > 1) {
    now = MCD_CORE_STATE_UNKNOWN;
    info = "Device access error";
  }
  state_.state = static_cast<mcd_core_state_et>(now);
  if (info) mcd_zan_copy_text(state_.info_str, sizeof state_.info_str, info);

  uint32_t start = 0, end = 0;
  // A core stopped inside the monitor's window has its own state instead of DEBUG. The trigger
  // search below is skipped for it.
  if (now == MCD_CORE_STATE_DEBUG && monitor_ && MonitorWindow(&start, &end)) {
    uint32_t pc = 0;
    zan_error_word pe = 0;
    ReadDebugWord(debugBase_ + kZrPc, &pc, &pe);
    e |= pe;
    if (pe <= 1 && pc >= start && pc <= end) {
      state_.state = static_cast<mcd_core_state_et>(MCD_ZR_STATE_MONITOR);
      mcd_zan_copy_text(state_.info_str, sizeof state_.info_str, "Core is in TALVE Monitor");
    }
  }
  // The LED follows core 0 and is written only on a change. A failed write stores 0xFF, which
  // forces another attempt at the next query.
  if (coreIndex_ == 0 && e <= 1) {
    const uint8_t value = state_.state == MCD_CORE_STATE_RUNNING ? 1 : 0;
    if (value != runIndicator_) {
      zan_error_word le = 0;
      zdb_set_run_led(port_, value, &le);
      runIndicator_ = le > 1 ? 0xFF : value;
      e |= le;
    }
  }
  // state_.state may have been set by Stop or Run, while previousState_ is what the last query
  // reported. A difference in either one marks a fresh halt, so a halt requested by Stop is
  // searched for a trigger as well.
  if (state_.state == MCD_CORE_STATE_DEBUG &&
      (before != MCD_CORE_STATE_DEBUG || previousState_ != MCD_CORE_STATE_DEBUG)) {
    if (Trig* t = HitTrigger()) {
      state_.event = static_cast<mcd_core_event_et>(state_.event | MCD_CORE_EVENT_TRIGGER_CHANGE);
      state_.trig_id = MCD_ZAN_TRIG_ID_BASE + t->slot;
    }
  }
  *state = state_;
  // Events and text are handed out once, and only the core state is kept for the next comparison.
  previousState_ = state_.state;
  const mcd_core_state_et kept = state_.state;
  state_ = mcd_core_state_st{};
  state_.state = kept;
  return MapZanError(e, 1, 0);
}

mcd_return_et CCoreConZr::Run(mcd_bool_t) {
  ClearError();
  if (!regs_) return SetError(nullptr, MCD_ERR_GENERAL);
  // The step comes first, because it takes the planted instructions out and moves the core off the
  // address where it stopped. Only then are the triggers armed; the other way round, a trigger at
  // that address would stop the core at once.
  if (state_.state == MCD_CORE_STATE_DEBUG) {
    mcd_return_et r = Step(FALSE, MCD_CORE_STEP_TYPE_INSTR, 1);
    if (r != MCD_RET_ACT_NONE) return r;
    r = ActivateTrigSet();
    if (r != MCD_RET_ACT_NONE) return r;
  }
  // The state stays unknown unless the resume write succeeds.
  state_.state = MCD_CORE_STATE_UNKNOWN;
  zan_error_word e = 0;
  WriteDebugWord(debugBase_ + kZrStatus, kZrResume, &e);
  if (e <= 1) state_.state = MCD_CORE_STATE_RUNNING;
  return MapZanError(e, 0, 0);
}

// Requests a halt, tries once more after a new debug enable if the core did not stop, and lets a
// core caught in its monitor run out of it. Planted instructions are removed once the core is in
// debug state.
mcd_return_et CCoreConZr::Stop(mcd_bool_t) {
  const uint32_t kind = mcd_zan_port_state(port_);
  if (kind != 3 && kind != 4) {
    const mcd_return_et r = CheckConnection(MCD_ERR_GENERAL);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  ClearError();
  if (!regs_) return SetError(nullptr, MCD_ERR_GENERAL);
  zan_error_word e = 0;
  const uint32_t statusAddress = debugBase_ + kZrStatus;
  auto request = [&] {
    // The 1.6 cores take a halt request in the status word. The 1.3 cores are stopped through
    // their comparators instead.
    if (!Generation13()) {
      WriteDebugWord(statusAddress, kZrHaltRequest, &e);
      return;
    }
    // A range comparator over every address stops the core at its next instruction.
    const bool group = coreInfo_.core_id == 0xAC006 || coreInfo_.core_id == 0xAC007;
    uint32_t groupWord = 0;
    // Two of the 1.3 cores have this word changed while the range is written. It then gets its old
    // value back with bit 0 set.
    if (group) {
      ReadDebugWord(kZrGroupWord, &groupWord, &e);
      WriteDebugWord(kZrGroupWord, 7, &e);
    }
    uint8_t index = 0;
    // This discards the comparators of the triggers from the image. ActivateTrigSet builds them
    // again from the records.
    regs_->Clear();
    regs_->AddRange(0, 0xFFFFFFFFu, &index);
    regs_->Write(&e);
    if (group) WriteDebugWord(kZrGroupWord, groupWord | 1, &e);
  };
  request();
  uint32_t status = 0;
  zan_error_word se = 0;
  ReadDebugWord(statusAddress, &status, &se);
  e |= se;
  if (se <= 1 && !(status & kZrHalted)) {
    DebugEnable(&e);
    request();
    ReadDebugWord(statusAddress, &status, &e);
  }
  if (e > 1) {
    state_.state = MCD_CORE_STATE_UNKNOWN;
  } else {
    state_.state = MCD_CORE_STATE_DEBUG;
    state_.event = static_cast<mcd_core_event_et>(state_.event | MCD_CORE_EVENT_STOPPED);
    uint32_t start = 0, end = 0, pc = 0;
    if (monitor_ && MonitorWindow(&start, &end)) {
      ReadDebugWord(debugBase_ + kZrPc, &pc, &e);
      if (e <= 1 && pc >= start && pc <= end) {
        // Let the core run out of the monitor: comparators on everything outside the window.
        uint8_t index = 0;
        regs_->Clear();
        // The tests keep start - 1 and end + 1 from wrapping. A window from 0xAFF00000 to
        // 0xAFF80000 leaves the ranges 0 to 0xAFEFFFFF and 0xAFF80001 to 0xFFFFFFFF.
        if (start > 0) regs_->AddRange(0, start - 1, &index);
        if (end < 0xFFFFFFFFu) regs_->AddRange(end + 1, 0xFFFFFFFFu, &index);
        regs_->Write(&e);
        WriteDebugWord(statusAddress, kZrResume, &e);
        bool left = false;
        // Ten polls with 10 ms between them give the core about 100 ms to leave the window. If it
        // does not, the monitor state is reported.
        for (int i = 0; i < 10 && e <= 1 && !left; ++i) {
          ZrSleep(10);
          uint32_t io = 0;
          mcd_zan_option_read(kZrIoInfo, port_, &e, MCD_ZAN_OPTION_MAP, &io);
          left = (io & 0x1000) != 0;
        }
        if (!left) state_.state = static_cast<mcd_core_state_et>(MCD_ZR_STATE_MONITOR);
      }
    }
  }
  // The error word is mapped before the restore below, since that runs transactions of its own and
  // clears the stored error when it succeeds.
  const mcd_return_et r = MapZanError(e, 0, 0);
  if (state_.state == MCD_CORE_STATE_DEBUG && swWritten_) {
    const mcd_return_et s = RemoveWrittenSoftware();
    if (s != MCD_RET_ACT_NONE) return s;
  }
  return r;
}

// Executes the steps by resuming the core against comparators that stop it again. The image is
// empty afterwards, so the triggers have to be activated anew.
mcd_return_et CCoreConZr::StepCore(uint32_t steps) {
  zan_error_word e = 0;
  const uint32_t statusAddress = debugBase_ + kZrStatus;
  if (Generation13()) {
    for (uint32_t i = 0; i < steps && e <= 1; ++i) {
      uint32_t pc = 0;
      ReadDebugWord(debugBase_ + kZrPc, &pc, &e);
      if (e > 1) break;
      uint8_t index = 0;
      regs_->Clear();
      // The two ranges leave out just the current instruction: at 0x80001000 they cover 0 to
      // 0x80000FFE and 0x80001002 to the top, so the core stops at whatever comes next. This takes
      // all four comparators and has to be redone for each step.
      regs_->AddRange(0, pc - 2, &index);
      regs_->AddRange(pc + 2, 0xFFFFFFFFu, &index);
      regs_->Write(&e);
      WriteDebugWord(statusAddress, kZrResume, &e);
    }
    regs_->Clear();
    // Off the simulator, the empty image is written too, so the step ranges do not stop a later
    // run.
    if (!simulator_) regs_->Write(&e);
  } else {
    // On the 1.6 cores one range over every address serves all the steps, so it is written once
    // and each resume then makes one step.
    if (!stepMode_) {
      regs_->SetStepRange();
      regs_->Write(&e);
      stepMode_ = 1;
    }
    for (uint32_t i = 0; i < steps && e <= 1; ++i) WriteDebugWord(statusAddress, kZrResume, &e);
    regs_->Clear();
    if (!simulator_) regs_->Write(&e);
    stepMode_ = 0;
  }
  state_.state = e <= 1 ? MCD_CORE_STATE_DEBUG : MCD_CORE_STATE_UNKNOWN;
  return MapZanError(e, 0, 0);
}

// Planted instructions are taken out first, so the steps execute the program's own code. The step
// type is ignored.
mcd_return_et CCoreConZr::Step(mcd_bool_t, mcd_core_step_type_et, uint32_t steps) {
  ClearError();
  if (!regs_ || (!Generation13() && !Generation16())) return NotImplemented();
  const mcd_return_et r = RemoveWrittenSoftware();
  if (r != MCD_RET_ACT_NONE) return r;
  return StepCore(steps);
}

// Resets through configuration writes in one transaction list. Success is judged by the reset bit
// in the error word and, with halt, by the core's halt bit.
zan_error_word CCoreConZr::ResetSequence(uint32_t code, bool halt) {
  if (Derivative() < 20) return ZAN_ERR_COMMAND_FAILED;
  zan_error_word e = 0;
  // The clock frequency is read here, lowered by the first entry of the list and put back by the
  // last.
  uint32_t tck = 0;
  mcd_zan_option_read(DAE_ARW_JTAG_TCK_FREQUENCY, port_, &e, MCD_ZAN_OPTION_MAP, &tck);
  const bool newServer = port_ && port_->server &&
                         (port_->server->server_version[0] > 3 ||
                          (port_->server->server_version[0] == 3 && port_->server->server_version[1] >= 2));
  zan_transaction t[16];
  uint8_t data[16][4] = {};
  uint32_t n = 0;
  uint32_t result = 0;
  // Each entry uses its own data slot, which holds the value to write or receives the value read.
  // The returned index finds the answer later; the longest list built here has 13 entries, so 16
  // slots are enough.
  auto add = [&](uint8_t op, uint32_t address, uint32_t value) {
    zan_put_u32(data[n], value);
    t[n] = zan_transaction{};
    t[n].operation = op | ZAN_TRA_WIDTH_32;
    t[n].map = MCD_ZAN_OPTION_MAP;
    t[n].count = 4;
    t[n].address = address;
    t[n].data = data[n];
    return n++;
  };
  add(ZAN_TRA_W, DAE_ARW_JTAG_TCK_FREQUENCY, 40000);
  // Servers from version 3.2 on take the low bits together with the reset code: 0x300 with halt is
  // sent as 0x303. Older ones get 0x300 alone.
  add(ZAN_TRA_W, kZrOjconf, newServer ? code | (halt ? 3u : 1u) : code);
  add(ZAN_TRA_R, kZrIoInfo, 0);
  add(ZAN_TRA_W, kZrOjconf, halt ? 0x4503u : 0x4501u);
  for (int i = 0; i < 5; ++i) add(ZAN_TRA_R, kZrIoInfo, 0);
  if (!newServer) add(ZAN_TRA_R, kZrIoInfo + 4, 0);
  const uint32_t resultEntry = add(ZAN_TRA_R, kZrIoInfo, 0);
  add(ZAN_TRA_W, kZrOjconf, 1);
  add(ZAN_TRA_W, DAE_ARW_JTAG_TCK_FREQUENCY, tck);
  zan_list list;
  list.count = static_cast<uint8_t>(n);
  list.entries = t;
  mcd_zan_run_list(port_, &list, &e);
  result = zan_get_u32(data[resultEntry]);
  const uint32_t haltBit = Derivative() < 50 ? 0x1000u : 0x400u;
  // The reset bit is the wanted outcome here, not a failure: without it the command is reported as
  // failed, as it is when a halt was asked for and the halt bit is missing.
  if ((e & ZAN_ERR_DEVICE_RESET) && (!halt || (result & haltBit))) {
    mcd_zan_reconnect(port_, &e);
    if (const zan_api_table* api = mcd_zan_api()) api->init_device(port_, deviceKey_, 0, &e);
    // As after any reset, the debug enable again.
    DebugEnable(&e);
    return e;
  }
  return e | ZAN_ERR_COMMAND_FAILED;
}

mcd_return_et CCoreConZr::Rst(uint32_t classVector, mcd_bool_t rstAndHalt) {
  ClearError();
  if (!regs_) return SetError(nullptr, MCD_ERR_GENERAL);
  // An empty vector is refused, as is any class that Open did not offer for this device and port.
  if (classVector == 0 || (classVector & ~resetClasses_)) return SetError(nullptr, MCD_ERR_PARAM);
  stepMode_ = 0;
  zan_error_word e = 0;
  const zan_api_table* api = mcd_zan_api();
  // When several classes are given, class 0 wins and the others are not carried out.
  if (classVector & 1) {
    mcd_zan_reconnect(port_, &e);
    if (api) api->init_device(port_, deviceKey_, rstAndHalt ? 6 : 2, &e);
    // The reset drops the debug enable, with halt too: without it the next go would be ignored.
    DebugEnable(&e);
    // The comparators of an activated set are written again here.
    e |= RefreshState(1);
  } else {
    if (!rstAndHalt) {
      const mcd_return_et r = Run(FALSE);
      if (r != MCD_RET_ACT_NONE) return r;
    }
    // Class 1 sends 0x300 and class 2 sends 0xC000; with both bits set, class 1 is used.
    e |= ResetSequence((classVector & 2) ? 0x300u : 0xC000u, rstAndHalt != 0);
  }
  state_.state = e > 1 ? MCD_CORE_STATE_UNKNOWN : rstAndHalt ? MCD_CORE_STATE_DEBUG : MCD_CORE_STATE_RUNNING;
  return MapZanError(e, 0, 0);
}

// ---- Triggers ---------------------------------------------------------------------------------------

mcd_return_et CCoreConZr::MemoryWord(uint32_t address, bool write, uint32_t* value) {
  // The word goes through ExecuteTxlist, so it gets the same address translation as a client's
  // access. The value is copied into the buffer before a write and out of it only after a
  // successful read.
  uint8_t buf[4];
  zan_put_u32(buf, *value);
  mcd_tx_st tx{};
  tx.addr.address = address;
  tx.addr.mem_space_id = 0;
  tx.access_type = write ? MCD_TX_AT_W : MCD_TX_AT_R;
  tx.data = buf;
  tx.num_bytes = 4;
  mcd_txlist_st list{&tx, 1, 0};
  const mcd_return_et r = ExecuteTxlist(&list);
  if (r != MCD_RET_ACT_NONE) return r;
  // A success code alone is not enough: the transaction must also be counted as done.
  if (list.num_tx_ok != 1) return SetError(nullptr, MCD_ERR_TXLIST_TX);
  if (!write) *value = zan_get_u32(buf);
  return MCD_RET_ACT_NONE;
}

// Puts the debug instruction at the trigger's address and checks by reading back whether it stuck;
// trig.software holds the answer. In test mode the old word is always put back, so only the answer
// remains.
mcd_return_et CCoreConZr::PlantSoftware(Trig& trig, bool test) {
  const uint32_t a = static_cast<uint32_t>(trig.start);
  const uint32_t aligned = a & ~3u;
  // Memory is accessed in aligned words. A trigger at 0x80000102 uses the word at 0x80000100 and
  // its upper halfword, hence a shift of 16.
  const uint32_t shift = (a & 2) ? 16 : 0;
  uint32_t word = 0;
  const mcd_return_et r = MemoryWord(aligned, false, &word);
  if (r != MCD_RET_ACT_NONE) return r;
  const uint16_t insn = static_cast<uint16_t>(word >> shift);
  trig.saved = insn;
  // The program has this instruction there itself, so nothing needs writing, and a later restore
  // puts the same value back.
  if (insn == kZrDebugInstruction) {
    trig.software = 1;
    ClearError();
    return MCD_RET_ACT_NONE;
  }
  // Only the trigger's halfword changes: 0x12345678 with a shift of 16 becomes 0xA0005678.
  uint32_t planted = (word & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(kZrDebugInstruction) << shift);
  // The inverse is stored beforehand, so a read that fails and leaves the variable alone cannot
  // pass as a match.
  uint32_t back = ~planted;
  // A memory that does not take the write (flash) is no error here: it reads back different.
  MemoryWord(aligned, true, &planted);
  MemoryWord(aligned, false, &back);
  trig.software = back == planted ? 1 : 0;
  if (test || !trig.software) {
    uint32_t original = word, check = ~word;
    MemoryWord(aligned, true, &original);
    MemoryWord(aligned, false, &check);
    // This is an error even if only a test was asked for, because the program's own word could not
    // be confirmed in memory.
    if (check != word) return SetError("Could not create software breakpoint", kZrErrTrig);
  }
  // A trial on memory that refuses the write leaves an error behind, which must not reach the
  // caller.
  ClearError();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::RestoreSoftware(Trig& trig) {
  const uint32_t a = static_cast<uint32_t>(trig.start);
  const uint32_t aligned = a & ~3u;
  const uint32_t shift = (a & 2) ? 16 : 0;
  // The word is read afresh and only the saved halfword is replaced, so a change made to its
  // neighbour since planting is kept.
  uint32_t word = 0;
  mcd_return_et r = MemoryWord(aligned, false, &word);
  if (r != MCD_RET_ACT_NONE) return r;
  uint32_t restored = (word & ~(0xFFFFu << shift)) | (static_cast<uint32_t>(trig.saved) << shift);
  uint32_t back = ~restored;
  MemoryWord(aligned, true, &restored);
  MemoryWord(aligned, false, &back);
  if (back != restored) return SetError("Could not remove SW breakpoint", kZrErrTrig);
  ClearError();
  return MCD_RET_ACT_NONE;
}

// Takes the planted instructions out of memory but keeps the trigger records, so ActivateTrigSet
// can plant them again.
mcd_return_et CCoreConZr::RemoveWrittenSoftware() {
  if (!swWritten_) return MCD_RET_ACT_NONE;
  swWritten_ = 0;
  for (auto& t : trigs_) {
    if (!t || t->comparator != MCD_ZR_SW_COMPARATOR || !t->software) continue;
    const mcd_return_et r = RestoreSoftware(*t);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  return MCD_RET_ACT_NONE;
}

// Sends the whole trigger set to the core, comparators first and debug instructions after. Any
// program counter read earlier is dropped, and the set counts as unchanged again.
mcd_return_et CCoreConZr::ActivateTrigSet() {
  ClearError();
  if (!regs_) return SetError(nullptr, MCD_ERR_GENERAL);
  stepMode_ = activated_ = stateRead_ = swWritten_ = changed_ = 0;
  ProgramComparators();
  zan_error_word e = 0;
  regs_->Write(&e);
  if (e > 1) return MapZanError(e, 0, 0);
  activated_ = 1;
  for (auto& t : trigs_) {
    if (!t || t->comparator != MCD_ZR_SW_COMPARATOR || !t->software) continue;
    // The instruction in memory is saved anew each time, so a program loaded since the last
    // activation gets its own code back later.
    const mcd_return_et r = PlantSoftware(*t, false);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  swWritten_ = 1;
  return MapZanError(e, 0, 0);
}

mcd_return_et CCoreConZr::CreateTrig(void* trig, uint32_t* trigId) {
  ClearError();
  if (!trig || !trigId) return SetError(nullptr, MCD_ERR_PARAM);
  *trigId = MCD_ZAN_TRIG_ID_FAILED;
  // This is set before any check, so even a refused request makes QryTrigState report a changed
  // set until the next activation.
  changed_ = 1;
  if (!regs_) return SetError(nullptr, MCD_ERR_GENERAL);
  uint32_t slot = 0;
  while (slot < MCD_ZAN_TRIG_SLOTS && trigs_[slot]) ++slot;
  if (slot == MCD_ZAN_TRIG_SLOTS) return SetError("Too many triggers already set", kZrErrTrig);

  auto t = std::make_unique<Trig>();
  uint32_t size = 0;
  // The first four bytes of the caller's record give its size, which decides how much may be
  // copied.
  std::memcpy(&size, trig, sizeof size);
  // A record that does not give its size is read as the simple record, which every caller's
  // record holds; a larger size than the complex record's is cut to it.
  const uint32_t n = size == 0                                  ? sizeof(mcd_trig_simple_core_st)
                     : size <= sizeof(mcd_trig_complex_core_st) ? size
                                                                : sizeof(mcd_trig_complex_core_st);
  std::memcpy(&t->desc.trig, trig, n);
  t->desc.complex = n > sizeof(mcd_trig_simple_core_st) ? 1 : 0;
  const mcd_trig_simple_core_st& s = t->desc.trig.simple;
  t->type = s.type;
  t->option = s.option;
  t->action = s.action;
  t->start = s.addr_start.address;
  t->memSpace = s.addr_start.mem_space_id;
  t->range = s.addr_range;
  t->slot = slot;
  t->owner = this;
  if (t->action != MCD_TRIG_ACTION_DBG_DEBUG) return SetError("Trigger action not supported", kZrErrTrig);
  if (t->type != MCD_TRIG_TYPE_IP) return SetError("Trigger type not supported", kZrErrTrig);
  if ((t->option & MCD_TRIG_OPT_IMPL_SOFTWARE) && t->range)
    return SetError("Can not create software breakpoint for address range", kZrErrTrig);
  if (t->memSpace != 0) return SetError("Invalid memory space ID", MCD_ERR_PARAM);
  if (t->start > 0xFFFFFFFFu) return SetError("Address is not a 32 bit address", MCD_ERR_PARAM);

  // Software is tried unless hardware was asked for, and never for a range. If the memory does not
  // take the instruction, the trigger falls back to a comparator, except when software was
  // demanded.
  if (!(t->option & MCD_TRIG_OPT_IMPL_HARDWARE) && t->range == 0) {
    const mcd_return_et r = PlantSoftware(*t, true);
    if (r != MCD_RET_ACT_NONE) return r;
    if ((t->option & MCD_TRIG_OPT_IMPL_SOFTWARE) && !t->software)
      return SetError("Could not create software breakpoint", kZrErrTrig);
  }
  if (t->software) {
    t->comparator = MCD_ZR_SW_COMPARATOR;
  } else {
    if (t->range) {
      const uint64_t end = t->start + t->range;
      regs_->AddRange(static_cast<uint32_t>(t->start), end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end),
                      &t->comparator);
    } else {
      regs_->AddSingle(static_cast<uint32_t>(t->start), &t->comparator);
    }
    // A range can fail with a comparator still free: on a 1.3 core with 0, 1 and 2 in use, no
    // whole pair is left.
    if (t->comparator == MCD_ZR_NO_COMPARATOR) return SetError("No hardware resources to create trigger", kZrErrTrig);
  }
  const mcd_trig_opt_et option = t->software ? MCD_TRIG_OPT_IMPL_SOFTWARE : MCD_TRIG_OPT_IMPL_HARDWARE;
  // The stored option names the implementation chosen, which may differ from the caller's request.
  t->desc.trig.simple.option = option;
  trigView_[slot] = &t->desc;
  trigs_[slot] = std::move(t);
  *trigId = MCD_ZAN_TRIG_ID_BASE + slot;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::RemoveTrig(uint32_t trigId) {
  ClearError();
  Trig* t = TrigOf(trigId);
  if (!t) return SetError(nullptr, MCD_ERR_PARAM);
  // The saved instruction lives in the record, so memory is restored before the record goes. If
  // that fails, the trigger is kept.
  if (t->comparator == MCD_ZR_SW_COMPARATOR && t->software && swWritten_) {
    const mcd_return_et r = RestoreSoftware(*t);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  const uint32_t slot = t->slot;
  const bool software = t->comparator == MCD_ZR_SW_COMPARATOR;
  trigView_[slot] = nullptr;
  trigs_[slot].reset();
  // Rebuilding frees the comparator in the image. The core itself changes with the next Write.
  if (!software && regs_) ProgramComparators();
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::RemoveTrigSet() {
  ClearError();
  if (swWritten_) {
    swWritten_ = 0;
    // A failed restore does not end the loop, so the remaining triggers still get their
    // instructions back.
    for (auto& t : trigs_)
      if (t && t->comparator == MCD_ZR_SW_COMPARATOR && t->software) RestoreSoftware(*t);
  }
  for (uint32_t k = 0; k < MCD_ZAN_TRIG_SLOTS; ++k) {
    trigs_[k].reset();
    trigView_[k] = nullptr;
  }
  if (regs_) regs_->Clear();
  return error_.return_status;
}

mcd_return_et CCoreConZr::QryTrigSetState(mcd_trig_set_state_st* state) {
  ClearError();
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  *state = mcd_trig_set_state_st{};
  // A set that was never activated is no error: it is reported as inactive.
  if (!activated_ || !regs_) return MCD_RET_ACT_NONE;
  zan_error_word e = 0;
  regs_->ReadState(&e);
  if (e <= 1) {
    state->active = TRUE;
    // The counter just read is what QryTrigState and HitTrigger compare with.
    stateRead_ = 1;
  }
  return MapZanError(e, 1, 0);
}

mcd_return_et CCoreConZr::QryTrigState(uint32_t trigId, mcd_trig_state_st* state) {
  ClearError();
  if (!state) return SetError(nullptr, MCD_ERR_PARAM);
  // The set must have been activated, then read by QryTrigSetState or a hit search, with no
  // creation in between; otherwise the counter would not belong to these triggers.
  if (!activated_) return SetError("Triggers not downloaded", MCD_ERR_USAGE);
  if (!stateRead_) return SetError("Triggers not uploaded", MCD_ERR_USAGE);
  if (changed_) return SetError("Triggers changed after download", MCD_ERR_USAGE);
  Trig* t = TrigOf(trigId);
  if (!t) return SetError(nullptr, MCD_ERR_PARAM);
  *state = mcd_trig_state_st{};
  uint32_t pc = 0;
  regs_->HitAddress(&pc);
  const bool in = pc != MCD_ZR_PC_UNREAD && (t->range ? pc >= t->start && pc <= t->start + t->range : pc == t->start);
  if (in) {
    t->hit = 1;
    state->active = TRUE;
  }
  // A hit stays captured once seen, while active holds only if the last counter read lies in the
  // trigger.
  state->captured = t->hit;
  state->captured_valid = TRUE;
  return MCD_RET_ACT_NONE;
}

// ---- Descriptions -----------------------------------------------------------------------------------

mcd_return_et CCoreConZr::QryMemSpaces(uint32_t startIndex, uint32_t* num, mcd_memspace_st* spaces) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  if (*num == 0) {
    *num = 1;
    return MCD_RET_ACT_NONE;
  }
  if (!spaces) return SetError(nullptr, MCD_ERR_PARAM);
  if (startIndex >= 1) {
    *num = 0;
    return MCD_RET_ACT_NONE;
  }
  spaces[0] = space_;
  *num = 1;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::QryRegGroups(uint32_t startIndex, uint32_t* num, mcd_register_group_st* groups) {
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
  groups[0].reg_group_id = 0;
  mcd_zan_copy_text(groups[0].reg_group_name, sizeof groups[0].reg_group_name, "CPU Registers");
  groups[0].n_registers = MCD_ZR_REGISTER_COUNT;
  *num = 1;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::QryRegMap(uint32_t groupId, uint32_t startIndex, uint32_t* num, mcd_register_info_st* regs) {
  ClearError();
  if (!num) return SetError(nullptr, MCD_ERR_PARAM);
  if (groupId != 0) {
    *num = 0;
    return SetError(nullptr, MCD_ERR_PARAM);
  }
  if (*num == 0) {
    *num = MCD_ZR_REGISTER_COUNT;
    return MCD_RET_ACT_NONE;
  }
  if (!regs) return SetError(nullptr, MCD_ERR_PARAM);
  static const ZrRegRow rows[8] = {{"PCXI", 0xFE00}, {"PSW", 0xFE04}, {"PC", 0xFE08},  {"BIV", 0xFE20},
                                   {"BTV", 0xFE24},  {"ISP", 0xFE28}, {"ICR", 0xFE2C}, {"FCX", 0xFE38}};
  uint32_t n = 0;
  // The index decides the register: 0 to 7 are the table rows, 8 to 23 the D registers and from 24
  // on the A registers. Index 10 is D2 at offset 0xFF08, index 27 is A3 at 0xFF8C.
  for (uint32_t i = startIndex; i < MCD_ZR_REGISTER_COUNT && n < *num; ++i) {
    mcd_register_info_st& r = regs[n++];
    r = mcd_register_info_st{};
    char name[8];
    uint32_t offset = 0;
    if (i < 8) {
      mcd_zan_copy_text(name, sizeof name, rows[i].name);
      offset = rows[i].offset;
    } else if (i < 24) {
      std::snprintf(name, sizeof name, "D%u", i - 8);
      offset = 0xFF00 + 4 * (i - 8);
    } else {
      std::snprintf(name, sizeof name, "A%u", i - 24);
      offset = 0xFF80 + 4 * (i - 24);
    }
    mcd_zan_copy_text(r.regname, sizeof r.regname, name);
    // The low 16 bits of the window bases are zero, so the OR works as an addition: 0xF7E10000
    // with 0xFE08 gives 0xF7E1FE08.
    r.addr.address = debugBase_ | offset;
    r.addr.mem_space_id = 0;
    r.reg_group_id = 0;
    r.regsize = 32;
    r.core_mode_mask_read = 2;
    r.core_mode_mask_write = 2;
    r.has_side_effects_write = i == 2 ? TRUE : FALSE;
    r.reg_type = MCD_REG_TYPE_SIMPLE;
  }
  *num = n;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::QryCoreModes(uint32_t startIndex, uint32_t* num, mcd_core_mode_info_st* modes) {
  ClearError();
  if (!num || (*num && !modes)) return SetError(nullptr, MCD_ERR_PARAM);
  const uint32_t left = startIndex < 2 ? 2 - startIndex : 0;
  if (*num == 0) {
    *num = left;
    return MCD_RET_ACT_NONE;
  }
  static const char* const names[2] = {"Supervisor", "User"};
  const uint32_t n = *num < left ? *num : left;
  for (uint32_t i = 0; i < n; ++i) {
    modes[i] = mcd_core_mode_info_st{};
    // Mode numbers start at 1. The register masks of 2 are bit 1 and so name mode 1, "Supervisor".
    modes[i].core_mode = static_cast<uint8_t>(startIndex + i + 1);
    mcd_zan_copy_text(modes[i].name, sizeof modes[i].name, names[startIndex + i]);
  }
  *num = n;
  return MCD_RET_ACT_NONE;
}

mcd_return_et CCoreConZr::QryRstClassInfo(uint8_t rstClass, mcd_rst_info_st* info) {
  ClearError();
  if (!info) return SetError(nullptr, MCD_ERR_PARAM);
  *info = mcd_rst_info_st{};
  if (rstClass > 2 || !((resetClasses_ >> rstClass) & 1)) return SetError(nullptr, MCD_ERR_PARAM);
  // The vector has one bit per class, so class 2 gives 4, the form that Rst expects.
  info->class_vector = 1u << rstClass;
  mcd_zan_copy_text(info->info_str, sizeof info->info_str, kZrResetTexts[rstClass]);
  return MCD_RET_ACT_NONE;
}

// ---- Memory ------------------------------------------------------------------------------------------

mcd_return_et CCoreConZr::ExecuteTxlist(mcd_txlist_st* txlist) {
  const uint32_t kind = mcd_zan_port_state(port_);
  if (kind != 3 && kind != 4) {
    const mcd_return_et r = CheckConnection(MCD_ERR_TXLIST_TX);
    if (r != MCD_RET_ACT_NONE) return r;
  }
  if (!txlist || (txlist->num_tx && !txlist->tx)) return SetError(nullptr, MCD_ERR_PARAM);
  const uint32_t id = coreInfo_.core_id;
  // The debug state is the one last recorded, not read anew. In that state, and for ids outside
  // this range, the program counter needs no special treatment.
  if (id < 0xAC000 || id > 0xAC00F || state_.state == MCD_CORE_STATE_DEBUG) return ExecuteTransactions(txlist, 0);
  // The program counter of a 1.3 core reads only in debug state: a running core's is unknown,
  // 0xFFFFFFFF without a device access. The list's other transactions run around it in order.
  auto pc = [](const mcd_tx_st& tx) { return tx.addr.address == kZrPcAddress; };
  bool any = false;
  for (uint32_t i = 0; i < txlist->num_tx; ++i) any = any || pc(txlist->tx[i]);
  if (!any) return ExecuteTransactions(txlist, 0);
  return ExecuteAroundSpecial(txlist, pc, [&](mcd_tx_st& tx) -> mcd_return_et {
    // Writing the counter of a core that is not halted is refused, whereas a read is answered with
    // 0xFF bytes.
    if (tx.access_type != MCD_TX_AT_R) return SetError(MCD_ZAN_REGISTER_STATE_TEXT, MCD_ERR_TXLIST_WRITE);
    if (tx.num_bytes > 4) return SetError(MCD_ZAN_REGISTER_WIDTH_TEXT, MCD_ERR_TXLIST_READ);
    if (tx.num_bytes) std::memset(tx.data, 0xFF, tx.num_bytes);
    tx.num_bytes_ok = tx.num_bytes;
    return MCD_RET_ACT_NONE;
  });
}

void CCoreConZr::TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) {
  *map = 0;
  // Translation applies to memory space 0 alone; an address in another space is passed on as
  // given.
  if (tx->addr.mem_space_id != 0) {
    *address = tx->addr.address;
    return;
  }
  *address = mcd_zan_zr_translate(Derivative(), deviceId_ >> 28, coreIndex_, tx->addr.address);
}

mcd_return_et CCoreConZr::Close() {
  ClearError();
  if (coreIndex_ == 0 && port_ && runIndicator_ != 0) {
    zan_error_word e = 0;
    zdb_set_run_led(port_, 0, &e);
    runIndicator_ = 0;
  }
  // The triggers go before the comparators are released: restoring planted instructions needs the
  // records, and the image is cleared through regs_.
  RemoveTrigSet();
  regs_.reset();
  return error_.return_status;
}
