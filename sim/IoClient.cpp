#include "sim/IoClient.h"

namespace sim {

const char* CoreStateName(IoClientBlock::CoreState s) {
  switch (s) {
    case IoClientBlock::CoreState::Running: return "running";
    case IoClientBlock::CoreState::Halted: return "halted";
    case IoClientBlock::CoreState::InReset: return "reset";
  }
  return "?";
}

IoClientBlock::IoClientBlock(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace)
    : setup_(board.maker), bus_(bus), faults_(faults), trace_(trace) {}

unsigned IoClientBlock::Width(unsigned code) {
  switch (code) {
    case 0: return 12;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: return 32;
    case 11: case 14: case 15: return 16;
    default: return 0;
  }
}

void IoClientBlock::Select(unsigned number) {
  selected_ = number == 1 ? 0 : number == 2 && setup_.clients > 1 ? 1 : kNone;
  if (selected_ == kNone) trace_.Log(Layer::Io, "client select %u: no such client, none selected", number);
  else trace_.Log(Layer::Io, "client select %u: client %u", number, selected_);
}

bool IoClientBlock::Slow(uint32_t addr) const {
  const double hz = tckHz ? tckHz() : 0;
  for (const auto& w : setup_.slow)
    if (addr >= w.start && addr <= w.end && hz > static_cast<double>(w.maxHz)) return true;
  return false;
}

bool IoClientBlock::Read(unsigned size, uint32_t addr, uint32_t* value) {
  if (locked_) {
    trace_.Log(Layer::Io, "read of 0x%08X refused: the device is locked", addr);
    return false;
  }
  return bus_.Read(addr, size, value);
}

IoClientBlock::Reply IoClientBlock::Begin(unsigned code) {
  Reply r;
  r.width = Width(code);
  r.read = IsRead(code);
  r.latency = setup_.ioLatency;
  if (selected_ == kNone) {
    trace_.Log(Layer::Io, "IO code %u with no client selected: no answer", code);
    return r;
  }
  if (r.width == 0) {
    trace_.Log(Layer::Io, "client %u: unknown IO code %u, no answer", selected_, code);
    return r;
  }
  if (faults_.ioNoAck > 0) {
    --faults_.ioNoAck;
    trace_.Log(Layer::Io, "client %u: IO code %u not acknowledged (injected)", selected_, code);
    return r;
  }
  Client& c = clients_[selected_];
  uint32_t v = 0;
  switch (code) {
    case 0: case 1: case 4: case 14:
      r.ack = true;
      break;
    case 2:
      r.ack = !locked_ && bus_.Mapped(c.address, 4, true);
      break;
    case 6:
      r.ack = !locked_ && bus_.Mapped(c.address & ~1U, 2, true);
      break;
    case 8:
      r.ack = !locked_ && bus_.Mapped(c.address, 1, true);
      break;
    case 3:
      r.ack = Read(4, c.address & ~3U, &v);
      if (r.ack && Slow(c.address)) r.latency = kTooLate;
      c.address += 4;
      break;
    case 5:
      if (c.config == 0) {  // the communication view: the second ID after a reset
        r.ack = true;
        v = setup_.secondId;
      } else {
        r.ack = Read(4, c.address & ~3U, &v);
        if (r.ack && Slow(c.address)) r.latency = kTooLate;
      }
      break;
    case 7:
      r.ack = Read(2, c.address & ~1U, &v);
      v <<= 8 * (c.address & 2U);
      if (r.ack && Slow(c.address)) r.latency = kTooLate;
      break;
    case 11:
      r.ack = true;
      v = (c.resetSeen ? kStatusReset : 0) | (locked_ ? kStatusLocked : 0);
      c.resetSeen = false;
      break;
    case 15:
      r.ack = true;
      v = kClientKind;
      break;
    default:
      break;
  }
  r.value = v;
  if (r.read)
    trace_.Log(Layer::Io, "client %u: code %u read 0x%0*X%s%s", selected_, code, static_cast<int>(r.width / 4), v,
               r.ack ? "" : " NO ACK", r.latency == kTooLate ? " (slow window: acknowledged too late)" : "");
  else if (!r.ack)
    trace_.Log(Layer::Io, "client %u: code %u write at 0x%08X NO ACK", selected_, code, c.address);
  return r;
}

void IoClientBlock::Finish(unsigned code, uint32_t value) {
  if (selected_ == kNone) return;
  Client& c = clients_[selected_];
  trace_.Log(Layer::Io, "client %u: code %u write 0x%0*X", selected_, code, static_cast<int>(Width(code) / 4), value);
  switch (code) {
    case 0:
      // Bits 0x40 and 0x80 (a probe's list mode) are kept and change nothing here.
      c.config = static_cast<uint16_t>(value & 0xFFF);
      break;
    case 1:
      c.address = value;
      break;
    case 2:
      bus_.Write(c.address & ~3U, 4, value);
      c.address += 4;
      break;
    case 4:
      Communicate(value);
      break;
    case 6:
      bus_.Write(c.address & ~1U, 2, (value >> (8 * (c.address & 2U))) & 0xFFFF);
      break;
    case 8:
      bus_.Write(c.address, 1, (value >> (8 * (c.address & 3U))) & 0xFF);
      break;
    case 14:
      Supervisor(static_cast<uint16_t>(value));
      break;
    default:
      break;
  }
}

void IoClientBlock::Communicate(uint32_t value) {
  if (setup_.unlockRequest != 0 && value == setup_.unlockRequest) {
    // A probe may ask for the key; the device waits for the key words either way.
    trace_.Log(Layer::Io, "unlock request 0x%08X (no effect)", value);
    return;
  }
  if (!locked_) {
    trace_.Log(Layer::Io, "communication data 0x%08X", value);
    return;
  }
  if (value == setup_.key[keyProgress_]) {
    if (++keyProgress_ == 4) {
      locked_ = false;
      keyProgress_ = 0;
      trace_.Log(Layer::Io, "key complete: unlocked");
    } else {
      trace_.Log(Layer::Io, "key word %u accepted", keyProgress_ - 1);
    }
    return;
  }
  trace_.Log(Layer::Io, "wrong key word 0x%08X for key word %u: the key starts again", value, keyProgress_);
  keyProgress_ = value == setup_.key[0] ? 1 : 0;
}

void IoClientBlock::Supervisor(uint16_t value) {
  if (value == kSupervisorRun) Reset(false, "supervisor 0x4501");
  else if (value == kSupervisorHalt) Reset(true, "supervisor 0x4503");
  else trace_.Log(Layer::Io, "supervisor command 0x%04X ignored", value);
}

void IoClientBlock::Reset(bool halt, const char* why) {
  for (Client& c : clients_) c = Client{0, 0, true};
  locked_ = setup_.keyed;
  keyProgress_ = 0;
  core_ = resetPin_ ? CoreState::InReset : halt ? CoreState::Halted : CoreState::Running;
  trace_.Log(Layer::Core, "%s: reset, core %s%s", why, CoreStateName(core_), locked_ ? ", locked" : "");
}

void IoClientBlock::PowerOn() {
  selected_ = kNone;
  Reset(false, "power-on");
}

void IoClientBlock::SetResetPin(bool asserted) {
  if (asserted == resetPin_) return;
  resetPin_ = asserted;
  if (asserted) Reset(false, "reset line low");
  else {
    core_ = CoreState::Running;
    trace_.Log(Layer::Core, "reset line released: core running");
  }
}

void IoClientBlock::SetLocked(bool locked) {
  locked_ = locked;
  keyProgress_ = 0;
}

std::string IoClientBlock::StateText() const {
  char buf[160];
  snprintf(buf, sizeof buf, "core=%s locked=%d client=%s config=0x%03X,0x%03X address=0x%08X,0x%08X",
           CoreStateName(core_), locked_ ? 1 : 0,
           selected_ == kNone ? "none" : std::to_string(selected_).c_str(), clients_[0].config, clients_[1].config,
           clients_[0].address, clients_[1].address);
  return buf;
}

}  // namespace sim
