/*
 * Serves one device through link_, which does the actual transfers. Read and Write split by
 * address map: map 0 is memory, map 1 a row of byte registers, and the option map takes just the
 * register protection options, on writes. A byte written to the command register goes through
 * WriteRegister to RunCommand, which can reset, connect, run, step or break the core. Link
 * failures pass through Finish, which decides what the slot sees as an error. SetDeviceAccess must
 * come first, since without an access the operations answer JQX_E_PROBE.
 */
#include "zan/server/SelDevIfBravel.h"

#include <algorithm>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/include/ZanProtocol.h"
#include "zan/probe/JouBatch.h"
#include "zan/probe/JouDeviceAccess.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/SelDevIfVargul.h"

namespace {

// Failures that Finish reports in the status byte alone. A lost probe must stay out of this list,
// or the slot would not learn that it has to close the access.
bool LinkError(uint32_t st) {
  return st == BRAVEL_E_CHECKSUM || st == BRAVEL_E_ECHO || st == BRAVEL_E_NO_LINK || st == JQX_E_NO_ANSWER ||
         st == JQX_E_INVALID;
}

}  // namespace

void CSelDevIfBravel::SetDeviceAccess(CJouDeviceAccess* access) {
  access_ = access;
  id_ = access ? access->GetJtagId() : 0;
  name_ = zan_device_family_name(id_);
  link_.SetAccess(access, id_);
  // This runs after SetAccess, and just for an ID of this family; Identify does not repeat it when
  // the ID changes.
  if (zan_device_family_of_id(id_) == ZAN_FAMILY_BRAVEL) link_.ResetState();
}

uint32_t CSelDevIfBravel::Identify(uint8_t* present, uint8_t* changed) {
  *present = 0;
  *changed = 0;
  if (!access_) return JQX_E_PROBE;
  uint32_t id = 0;
  if (access_->GetInterface() == JQX_IF_JTAG) {
    bool here = false;
    if (uint32_t st = sel_read_id_jtag(access_, &id, &here)) return st;
    if (!here) return JQX_OK;
  } else {
    uint64_t v = 0, idWord = 0;
    JouBatch b(access_);
    b.Telegram(19, 8, 0, 4).Telegram(2, 32, 32, 0).Telegram(19, 8, 0, SEL_IR_CLIENT).Execute();
    // Replies are fetched in the order the telegrams were queued. The middle one carries the ID;
    // the other two are read into v and dropped.
    b.Then([&] { return access_->GetQlkReply(&v); }).Then([&] { return access_->GetQlkReply(&idWord); });
    b.Then([&] { return access_->GetQlkReply(&v); });
    // A lost probe is the one failure returned as an error. Anything else means that no device
    // answered, which is a valid result with *present still 0.
    if (b.status() == JQX_E_PROBE) return b.status();
    if (!b.ok()) return JQX_OK;
    id = static_cast<uint32_t>(idWord);
  }
  *present = 1;
  // Storing the new ID makes the next call report the same device as unchanged, so a caller sees
  // each change once.
  if (id != id_) {
    *changed = 1;
    id_ = id;
    name_ = zan_device_family_name(id);
    link_.SetAccess(access_, id);
  }
  return JQX_OK;
}

// Both kinds of failure set the data bit. A link error then returns JQX_OK, which keeps the slot's
// access open, while other codes go back to the slot as they are.
uint32_t CSelDevIfBravel::Finish(uint32_t result, uint8_t* status) {
  if (result == JQX_OK) return JQX_OK;
  if (LinkError(result)) {
    *status |= SEL_STATUS_DATA;
    return JQX_OK;
  }
  *status |= SEL_STATUS_DATA;
  return result;
}

// Option 2 resets and connects, 6 does the same with a halt, and 0 connects without a reset. Other
// values without bit 2, such as 4, leave the device alone and succeed.
uint32_t CSelDevIfBravel::Init(const uint32_t*, uint32_t option, uint8_t* status) {
  if (!access_) return JQX_E_PROBE;
  uint32_t st = JQX_OK;
  if ((option & 6) == 6) {
    *status |= SEL_STATUS_RESET;
    st = link_.Reset(true);
    if (!st) st = link_.Connect(true);
  } else if ((option & 6) == SEL_INIT_RESET) {
    *status |= SEL_STATUS_RESET;
    st = link_.Reset(false);
    if (!st) st = link_.Connect(false);
  } else if (option == 0) {
    st = link_.Connect(false);
  }
  return Finish(st, status);
}

// The command register holds the value while the command runs and reads 0 afterwards, also after a
// failure. commandReset_ is set here after a successful reset but never cleared; Write does that.
uint32_t CSelDevIfBravel::RunCommand(uint8_t value) {
  link_.command = value;
  uint32_t st = JQX_OK;
  if (value == BRAVEL_CMD_RESET) {
    st = link_.Reset(false);
    commandReset_ = commandReset_ || !st;
  } else {
    // These values reset with a halt, reconnect, and then keep the low four bits as the command
    // still to run: 0x42 becomes 2 and 0x43 becomes 3. If the reset or connect fails, that command
    // is skipped.
    if (value == BRAVEL_CMD_RESET_HALT || value == 0x42 || value == 0x43) {
      st = link_.Reset(true);
      commandReset_ = commandReset_ || !st;
      if (!st) st = link_.Connect(true);
      value &= 0x0F;
      link_.command = value;
    }
    if (!st) {
      switch (value) {
        case BRAVEL_CMD_GO: st = link_.Go(); break;
        case BRAVEL_CMD_STEP: st = link_.Step(); break;
        case BRAVEL_CMD_BREAK:
          // A core that is already halted gets no second break, and the command still succeeds.
          if (!link_.Halted()) st = link_.Break();
          break;
        default: break;
      }
    }
  }
  link_.command = 0;
  return st;
}

uint32_t CSelDevIfBravel::ReadRegister(uint32_t reg, uint8_t* value, bool* known) {
  *known = true;
  switch (reg) {
    case BRAVEL_REG_HALTED: return link_.PollHalted(value);
    case BRAVEL_REG_STATUS: *value = link_.LastStatus(); return JQX_OK;
    case BRAVEL_REG_COMMAND: *value = link_.command; return JQX_OK;
    case BRAVEL_REG_BREAK_HIGH: *value = link_.breakHigh; return JQX_OK;
    case BRAVEL_REG_BREAK_LOW: *value = link_.breakLow; return JQX_OK;
    case BRAVEL_REG_IDLE: *value = static_cast<uint8_t>(link_.IdleFrames()); return JQX_OK;
    default: *known = false; return JQX_OK;
  }
}

uint32_t CSelDevIfBravel::WriteRegister(uint32_t reg, uint8_t value, bool* taken) {
  *taken = true;
  switch (reg) {
    case BRAVEL_REG_COMMAND: return RunCommand(value);
    case BRAVEL_REG_BREAK_HIGH: link_.breakHigh = value; return JQX_OK;
    case BRAVEL_REG_BREAK_LOW: link_.breakLow = value; return JQX_OK;
    // A refused count clears *taken just as an unknown register does; Write tells the two apart by
    // the register number.
    case BRAVEL_REG_IDLE: *taken = link_.SetIdleFrames(value); return JQX_OK;
    default: *taken = false; return JQX_OK;
  }
}

uint32_t CSelDevIfBravel::Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                               uint8_t* status) {
  *done = 0;
  if (!access_) return JQX_E_PROBE;
  if (map == SEL_OPTION_MAP) {
    *status |= SEL_STATUS_ACCESS;
    return JQX_OK;
  }
  if (map == 0) {
    // The monitor has no address bits above 19: nothing outside its space is passed on.
    if (!bravel::InAddressSpace(address, count)) {
      *status |= SEL_STATUS_DATA;
      return JQX_OK;
    }
    uint32_t n = 0;
    const uint32_t st = link_.Read(address, count, buffer, &n);
    *done = static_cast<uint16_t>(n);
    return Finish(st, status);
  }
  if (map != 1) return JQX_OK;
  for (uint32_t i = 0; i < count; ++i) {
    bool known = false;
    const uint32_t st = ReadRegister(address + i, &buffer[i], &known);
    // An unknown register is the client's mistake, not a lost probe.
    if (!known) {
      *status |= SEL_STATUS_ACCESS;
      return JQX_OK;
    }
    // *done counts the bytes before the failing one: an error on the third of four registers
    // leaves it at 2.
    if (st) return Finish(st, status);
    *done = static_cast<uint16_t>(i + 1);
  }
  return JQX_OK;
}

uint32_t CSelDevIfBravel::Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                                uint8_t* status) {
  *done = 0;
  if (!access_) return JQX_E_PROBE;
  if (map == SEL_OPTION_MAP) {
    // The low address byte carries the client index in bits 2 to 7. Address 0xA0104 thus gives
    // option 0xA0100 with index 1, which is refused below.
    const uint32_t option = address & ~0xFFu;
    if (option != LOMA_OPT_REGISTER_PROTECTION_UNLOCK && option != LOMA_OPT_REGISTER_PROTECTION_LOCK) {
      *status |= SEL_STATUS_ACCESS;
      return JQX_OK;
    }
    // Only client 0 has the protection; another index is refused, the probe stays open.
    if (((address >> 2) & 0x3F) != 0) {
      *status |= SEL_STATUS_ACCESS;
      return JQX_OK;
    }
    // The address alone selects unlock or lock; the written bytes are not looked at.
    link_.SetProtectedWrite(option == LOMA_OPT_REGISTER_PROTECTION_UNLOCK);
    *done = std::min<uint16_t>(count, 4);
    return JQX_OK;
  }
  if (map == 0) {
    if (!bravel::InAddressSpace(address, count)) {
      *status |= SEL_STATUS_DATA;
      return JQX_OK;
    }
    uint32_t n = 0;
    const uint32_t st = link_.Write(address, count, buffer, &n);
    *done = static_cast<uint16_t>(n);
    return Finish(st, status);
  }
  if (map != 1) return JQX_OK;
  // A reset by a command is reported like a reset by init, so that the other clients learn of it.
  commandReset_ = false;
  // Each exit from the loop goes through this, because a reset that already happened must be
  // reported even when a later step or byte fails.
  const auto reported = [&](uint32_t st) {
    if (commandReset_) *status |= SEL_STATUS_RESET;
    return st;
  };
  for (uint32_t i = 0; i < count; ++i) {
    bool taken = false;
    const uint32_t st = WriteRegister(address + i, buffer[i], &taken);
    if (st) return reported(Finish(st, status));
    if (!taken) {
      // The read-only and unknown registers are refused; a too large idle count is ignored.
      const uint32_t reg = address + i;
      if (reg != BRAVEL_REG_IDLE) *status |= SEL_STATUS_ACCESS;
      return reported(JQX_OK);
    }
    *done = static_cast<uint16_t>(i + 1);
  }
  return reported(JQX_OK);
}
