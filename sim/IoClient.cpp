/*
 * Models a debug block whose clients reach the device's memory and registers through numbered IO
 * codes. A carrier picks a client with Select, calls Begin to learn whether and with what the
 * device answers, and calls Finish with the value of an acknowledged write. Reads take effect in
 * Begin, writes in Finish. Both share the clients' configuration and address, the lock and the
 * core state. Reset line, hold line, supervisor commands and pin pulses drive that core state,
 * mostly through Reset, which also restores the lock.
 */
#include "sim/IoClient.h"

#include <algorithm>
#include <iterator>

namespace sim {

const char* CoreStateName(IoClientBlock::CoreState s) {
  switch (s) {
    case IoClientBlock::CoreState::Running: return "running";
    case IoClientBlock::CoreState::Halted: return "halted";
    case IoClientBlock::CoreState::InReset: return "reset";
    case IoClientBlock::CoreState::Held: return "held";
  }
  return "?";
}

// `setup_` refers into `board`, which must therefore outlive this object. The lock and the failing
// halt attempts are not set up here but in PowerOn.
IoClientBlock::IoClientBlock(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace)
    : setup_(board.maker), regs_(board.maker, trace), bus_(bus), faults_(faults), trace_(trace),
      hasLink_(board.bravel.present) {}

// 0 marks a code the kind lacks, and Begin leaves such a code unanswered. Codes 12 and 13 exist
// for the 16-bit kind alone, so their cases in Begin and Finish need no check of the kind.
unsigned IoClientBlock::Width(unsigned code, unsigned kind) {
  if (kind == 16) {
    switch (code) {
      case 0: return 8;
      case 1: return 24;
      case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14: case 15: return 16;
      default: return 0;
    }
  }
  switch (code) {
    case 0: return 12;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: return 32;
    case 11: case 14: case 15: return 16;
    default: return 0;
  }
}

void IoClientBlock::Select(unsigned number) {
  // Cleared first, so that an unknown number or the link leaves no client selected. The clients'
  // own configuration and address survive a change of selection.
  selected_ = kNone;
  linkSelected_ = number == 0 && hasLink_;
  if (linkSelected_) {
    trace_.Log(Layer::Io, "client select 0: the monitor link");
    return;
  }
  for (unsigned i = 0; i < setup_.clients && i < 2; ++i)
    if (setup_.numbers[i] == number) selected_ = i;
  if (selected_ == kNone) trace_.Log(Layer::Io, "client select %u: no such client, none selected", number);
  else trace_.Log(Layer::Io, "client select %u: client %u (%u-bit)", number, selected_, setup_.kinds[selected_]);
}

// Window bounds are inclusive, while the frequency must exceed the limit: clocking at exactly
// maxHz is still in time.
bool IoClientBlock::Slow(uint32_t addr) const {
  const double hz = tckHz ? tckHz() : 0;
  for (const auto& w : setup_.slow)
    if (addr >= w.start && addr <= w.end && hz > static_cast<double>(w.maxHz)) return true;
  return false;
}

bool IoClientBlock::InRange(uint32_t addr) const {
  if (!Sixteen() || addr <= kTop16) return true;
  trace_.Log(Layer::Io, "client %u: address 0x%08X above the 16-bit client's 24 bits: no answer", selected_, addr);
  return false;
}

// Tries the targets in a fixed order: page hook (16-bit client), register page, bus. CanWrite and
// Write route the same way; if they differed, a write could be acknowledged for one target and
// land in another.
bool IoClientBlock::Read(unsigned size, uint32_t addr, uint32_t* value) {
  if (locked_) {
    trace_.Log(Layer::Io, "read of 0x%08X refused: the device is locked", addr);
    return false;
  }
  if (!InRange(addr)) return false;
  if (pageHook && Sixteen() && pageHook->Claims(addr)) return pageHook->Read(addr, value);
  if (regs_.Claims(addr, SelectedKind())) {
    if (!regs_.Read(addr, value)) return false;
    if (size < 4) *value &= size == 1 ? 0xFFU : 0xFFFFU;
    trace_.Log(Layer::Bus, "register read%u 0x%08X -> 0x%0*X", 8 * size, addr, static_cast<int>(2 * size), *value);
    return true;
  }
  return bus_.Read(addr, size, value);
}

// Decides the acknowledge without changing the target. A null `value` means that the carrier does
// not have the datum yet, so a register can judge by address alone.
bool IoClientBlock::CanWrite(unsigned size, uint32_t addr, const uint32_t* value) {
  if (locked_ || !InRange(addr)) return false;
  if (pageHook && Sixteen() && pageHook->Claims(addr)) return pageHook->WriteAllowed(addr, size);
  if (regs_.Claims(addr, SelectedKind())) {
    if (!value) return regs_.WriteAllowed(addr, nullptr);
    // The datum as it will reach the register (the byte or halfword of its lane).
    const unsigned lane = size == 4 ? 0 : 8 * (addr & (Sixteen() ? 1U : 3U) & ~(size - 1));
    // A 32-bit client's byte write to an address ending in binary 10 has lane 16, so 0x00AB0000 is
    // judged as 0xAB. A 16-bit client's byte at an odd address has lane 8.
    const uint32_t datum = (*value >> lane) & (size == 1 ? 0xFFU : size == 2 ? 0xFFFFU : 0xFFFFFFFFU);
    return regs_.WriteAllowed(addr, &datum);
  }
  return bus_.Mapped(addr, size, true);
}

// Checks neither lock nor range; it relies on Begin having acknowledged the write. Finish has
// already moved a byte or halfword down to bit 0.
void IoClientBlock::Write(unsigned size, uint32_t addr, uint32_t value) {
  if (pageHook && Sixteen() && pageHook->Claims(addr)) {
    pageHook->Write(addr, size, value);
  } else if (regs_.Claims(addr, SelectedKind())) {
    trace_.Log(Layer::Bus, "register write%u 0x%08X <- 0x%0*X", 8 * size, addr, static_cast<int>(2 * size), value);
    regs_.Write(addr, value);
  } else {
    bus_.Write(addr, size, value);
  }
}

// `ack` starts false, so each early return means no answer. The width is set before those returns
// and holds for a refused code too.
IoClientBlock::Reply IoClientBlock::Begin(unsigned code, const uint32_t* value) {
  Reply r;
  r.width = Width(code);
  r.read = IsRead(code);
  r.latency = setup_.ioLatency;
  if (selected_ == kNone) {
    trace_.Log(Layer::Io, "IO code %u with no client selected: no answer", code);
    return r;
  }
  if (r.width == 0) {
    trace_.Log(Layer::Io, "client %u: IO code %u, which the %u-bit client does not have: no answer", selected_, code,
               SelectedKind());
    return r;
  }
  // Counted after the checks above, so a code that gets no answer anyway does not use up an
  // injected failure.
  if (faults_.ioNoAck > 0) {
    --faults_.ioNoAck;
    trace_.Log(Layer::Io, "client %u: IO code %u not acknowledged (injected)", selected_, code);
    return r;
  }
  Client& c = clients_[selected_];
  const bool sixteen = Sixteen();
  const uint32_t word = sixteen ? 2 : 4;          // the client's word in bytes
  // Word accesses drop the low address bits: 0x1003 becomes 0x1000 for a 32-bit client and 0x1002
  // for a 16-bit one. The stored address keeps them.
  const uint32_t aligned = c.address & ~(word - 1);
  if (sixteen && c.config == kSpecialConfig && code != 0 && code != 1 && code != 4 && code != 5 && code != 11 &&
      code != 14 && code != 15) {
    trace_.Log(Layer::Io, "client %u: IO code %u in the special-register configuration 0x41: no answer", selected_, code);
    return r;
  }
  uint32_t v = 0;
  switch (code) {
    // Acknowledged even when locked, as are status, client kind and key entry through code 4 in
    // configuration 0; without these a probe could not unlock the device.
    case 0: case 1: case 14:
      r.ack = true;
      break;
    case 13:
      r.ack = !locked_;
      break;
    case 4:
      // A 32-bit client's communication data in every configuration; a 16-bit client's only in
      // configuration 0, else a special register (0x41) or a word to the address, which stays.
      if (!sixteen || c.config == 0) r.ack = true;
      else if (c.config == kSpecialConfig) r.ack = !locked_;
      else r.ack = CanWrite(word, aligned, value);
      break;
    // The address stays put here; Finish moves it after the write, which still needs the old one.
    case 2:
      r.ack = CanWrite(word, aligned, value);
      break;
    case 6:
      r.ack = CanWrite(2, c.address & ~1U, value);
      break;
    case 8:
      r.ack = CanWrite(1, c.address, value);
      break;
    case 3:
      r.ack = Read(word, aligned, &v);
      // Must come before the advance, as the window is judged by the address just read. The
      // advance follows even if the read was refused.
      if (r.ack && Slow(c.address)) r.latency = kTooLate;
      c.address += word;
      break;
    case 5:
      // One code, three views: the ID in configuration 0, a special register in 0x41 on a 16-bit
      // client, otherwise a memory word. Unlike code 3 it leaves the address alone, so repeated
      // reads poll the same word.
      if (c.config == 0) {  // the communication view: the second ID after a reset
        r.ack = true;
        v = sixteen ? setup_.secondId & 0xFFFF : setup_.secondId;
      } else if (sixteen && c.config == kSpecialConfig) {
        r.ack = !locked_;
        // Address bits 16 to 23 are the register number: 0x00120000 reads register 18.
        v = special_[(c.address >> 16) & 0xFF];
        trace_.Log(Layer::Io, "special register %u -> 0x%04X", (c.address >> 16) & 0xFF, v);
      } else {
        r.ack = Read(word, aligned, &v);
        if (r.ack && Slow(c.address)) r.latency = kTooLate;
      }
      break;
    case 7:
      r.ack = Read(2, c.address & ~1U, &v);
      // A 32-bit client gets the halfword in its own lane: 0x1234 read at an address ending in 2
      // returns as 0x12340000.
      if (!sixteen) v <<= 8 * (c.address & 2U);
      if (r.ack && Slow(c.address)) r.latency = kTooLate;
      break;
    case 11:
      r.ack = true;
      v = (c.resetSeen ? kStatusReset : 0) | (locked_ ? kStatusLocked : 0) | power_ |
          ((coreHalted ? coreHalted() : core_ == CoreState::Halted) ? kStatusHalted : 0) |
          (coreStatusBits ? coreStatusBits() : 0);
      // Clears the flag for the selected client; the other one still sees the reset in its next
      // status read.
      c.resetSeen = false;
      break;
    case 12:
      r.ack = !locked_;
      v = regs_.Ip() & 0xFFFF;
      break;
    case 15:
      r.ack = true;
      v = sixteen ? kClientKind16 : kClientKind;
      break;
    default:
      break;
  }
  // Filled in even without an acknowledge, so a carrier has to look at `ack` first.
  r.value = v;
  if (r.read)
    trace_.Log(Layer::Io, "client %u: code %u read 0x%0*X%s%s", selected_, code, static_cast<int>(r.width / 4), v,
               r.ack ? "" : " NO ACK", r.latency == kTooLate ? " (slow window: acknowledged too late)" : "");
  else if (!r.ack)
    trace_.Log(Layer::Io, "client %u: code %u write at 0x%08X NO ACK", selected_, code, c.address);
  return r;
}

// Call this after an acknowledged Begin of the same code, with no other select or address change
// between: it does not repeat the checks and uses the client's current address.
void IoClientBlock::Finish(unsigned code, uint32_t value) {
  if (selected_ == kNone) return;
  Client& c = clients_[selected_];
  const bool sixteen = Sixteen();
  const uint32_t word = sixteen ? 2 : 4;
  trace_.Log(Layer::Io, "client %u: code %u write 0x%0*X", selected_, code, static_cast<int>((Width(code) + 3) / 4),
             value);
  switch (code) {
    case 0:
      // Bits 0x40 and 0x80 of a 32-bit client (a probe's list mode) are kept and change nothing
      // here; on a 16-bit client 0x41 opens the special-register window.
      c.config = static_cast<uint16_t>(value & (sixteen ? 0xFFU : 0xFFFU));
      break;
    case 1:
      c.address = value;
      if (sixteen && value > kTop16)
        trace_.Log(Layer::Io, "client %u: address 0x%08X above 24 bits: its accesses are refused", selected_, value);
      break;
    case 2:
      Write(word, c.address & ~(word - 1), value);
      c.address += word;
      break;
    case 4:
      if (!sixteen || c.config == 0) {
        Communicate(value);
      } else if (sixteen && c.config == kSpecialConfig) {
        special_[(c.address >> 16) & 0xFF] = static_cast<uint16_t>(value);
        trace_.Log(Layer::Io, "special register %u := 0x%04X", (c.address >> 16) & 0xFF, value & 0xFFFF);
      } else {
        Write(word, c.address & ~(word - 1), value);
      }
      break;
    case 6:
      // Mirrors the lane rule of CanWrite: at an address ending in 2, a 32-bit client's datum is
      // in bits 16 to 31, whereas a 16-bit client sends it in its only halfword.
      if (sixteen) Write(2, c.address & ~1U, value & 0xFFFF);
      else Write(2, c.address & ~1U, (value >> (8 * (c.address & 2U))) & 0xFFFF);
      break;
    case 8:
      // A 32-bit client's byte for an address ending in 3 comes from bits 24 to 31.
      Write(1, c.address, (value >> (8 * (c.address & (sixteen ? 1U : 3U)))) & 0xFF);
      break;
    case 13:
      regs_.Instruction(static_cast<uint16_t>(value), c.address);
      break;
    case 14:
      Supervisor(static_cast<uint16_t>(value));
      break;
    default:
      break;
  }
}

void IoClientBlock::Communicate(uint32_t value) {
  // Tested before the lock and the key, so a request sent between key words neither advances nor
  // restarts the key. An `unlockRequest` of 0 switches this test off.
  if (setup_.unlockRequest != 0 && value == setup_.unlockRequest) {
    // A probe may ask for the key; the device waits for the key words either way.
    trace_.Log(Layer::Io, "unlock request 0x%08X (no effect)", value);
    return;
  }
  if (!locked_) {
    trace_.Log(Layer::Io, "communication data 0x%08X", value);
    return;
  }
  // A 16-bit client takes the key's 16 bytes as eight halfwords, the low half of each word first.
  const bool sixteen = Sixteen();
  const unsigned words = sixteen ? 8 : 4;
  // For a 16-bit client a key word 0x11223344 is expected as 0x3344 and then 0x1122.
  auto expected = [&](unsigned i) {
    return sixteen ? (setup_.key[i / 2] >> (16 * (i & 1))) & 0xFFFF : setup_.key[i];
  };
  if (value == expected(keyProgress_)) {
    if (++keyProgress_ == words) {
      locked_ = false;
      keyProgress_ = 0;
      trace_.Log(Layer::Io, "key complete: unlocked");
    } else {
      trace_.Log(Layer::Io, "key word %u accepted", keyProgress_ - 1);
    }
    return;
  }
  trace_.Log(Layer::Io, "wrong key word 0x%08X for key word %u: the key starts again", value, keyProgress_);
  // The wrong word may itself begin a new key. For a key A B C D, the sequence A A B C D unlocks:
  // the second A fails as B but counts as the first word.
  keyProgress_ = value == expected(0) ? 1 : 0;
}

// The first match wins. With `resetCodes` set, 0x303 resets and halts and 0x301 resets and runs;
// bit 0 must be set, so 0x302 is ignored.
void IoClientBlock::Supervisor(uint16_t value) {
  if (value == kSupervisorRun) Reset(false, "supervisor 0x4501");
  else if (value == kSupervisorHalt) Reset(true, "supervisor 0x4503");
  else if (value == kRequestRun || value == kRequestHalt) ResetRequest(value, "supervisor");
  else if (value == kForceHalt || value == kForceHalt2) ForceHalt(value == kForceHalt ? "supervisor 0x3F" : "supervisor 0x2B");
  else if (resetCodes && (value & 1U) && ((value & ~3U) == 0x300 || (value & ~3U) == 0xC000))
    Reset((value & 3U) == 3,
          (value & ~3U) == 0x300 ? "supervisor system reset code" : "supervisor application reset code");
  else trace_.Log(Layer::Io, "supervisor command 0x%04X ignored", value);
}

// True when the attempt may go ahead; otherwise it uses up one failure. With haltTries = 2 the
// first two attempts since power-on fail and the third halts.
bool IoClientBlock::HaltAttempt(const char* source) {
  if (haltFailures_ == 0) return true;
  --haltFailures_;
  trace_.Log(Layer::Core, "%s: halting attempt fails (halt_tries; %u more will)", source, haltFailures_);
  return false;
}

void IoClientBlock::ForceHalt(const char* source) {
  // Halts without a reset, so lock, clients and registers keep their state, and without asking
  // HaltAttempt. Under the reset line the wish is noted in `decision_` for the release.
  if (core_ == CoreState::InReset) decision_ = Decision::Halt;
  else core_ = CoreState::Halted;
  trace_.Log(Layer::Core, "%s: halt forced, core %s", source, core_ == CoreState::InReset ? "halts at start" : "halted");
}

void IoClientBlock::ResetRequest(unsigned value, const char* source) {
  if (value != kRequestRun && value != kRequestHalt) {
    trace_.Log(Layer::Core, "%s: reset request 0x%04X has no meaning, ignored", source, value);
    return;
  }
  const bool halt = value == kRequestHalt;
  if (halt && !HaltAttempt(source)) return;
  // A core that has not started just gets its decision, and a later request replaces an earlier
  // one. A started core is reset at once.
  switch (core_) {
    case CoreState::InReset:
      decision_ = halt ? Decision::Halt : Decision::Run;
      trace_.Log(Layer::Core, "%s: the core will %s when it starts", source, halt ? "halt" : "run");
      break;
    case CoreState::Held:
      decision_ = halt ? Decision::Halt : Decision::Run;
      // Leaving Held means that raising the hold line later no longer starts this core.
      if (halt) core_ = CoreState::Halted;
      trace_.Log(Layer::Core, "%s: held core %s", source, halt ? "halted" : "runs when the hold line rises");
      break;
    default:
      Reset(halt, source);
      break;
  }
}

void IoClientBlock::TckPinRise() {
  if (!pulseWindow_) return;
  // A changed engine clock count means the probe is clocking normally, so the edges are no longer
  // a pulse train.
  if ((engineClocks ? engineClocks() : 0) != pulseClocks_) {
    pulseWindow_ = false;
    trace_.Log(Layer::Core, "TCK pin edge after the probe's engine clocked: the pulse train is over (%u edges)",
               pulseEdges_);
    return;
  }
  // Acts on edges 8, 16, 24 and so on. A failed attempt keeps the window open: with two failures
  // pending, edge 24 is the one that halts.
  if (++pulseEdges_ % kPulseBurst != 0) return;
  if (core_ == CoreState::Halted) {
    pulseWindow_ = false;
    return;
  }
  if (!HaltAttempt("TCK pulse train")) return;
  pulseWindow_ = false;
  const bool held = core_ == CoreState::Held;
  decision_ = Decision::Halt;
  core_ = CoreState::Halted;
  trace_.Log(Layer::Core, "TCK pulse train: %u pin edges after the reset line's release: %score halted", pulseEdges_,
             held ? "held " : "");
}

// Relocks a keyed device and drops a half-entered key and any pending decision, so a halt request
// meant for the start must come after the reset line falls. Selection, line levels and remaining
// halt failures survive.
void IoClientBlock::Reset(bool halt, const char* why) {
  for (Client& c : clients_) c = Client{0, 0, true};
  locked_ = setup_.keyed;
  keyProgress_ = 0;
  decision_ = Decision::None;
  regs_.Reset();
  std::fill(std::begin(special_), std::end(special_), 0);
  // A low reset line outweighs `halt`: the core stays InReset until the release.
  core_ = resetPin_ ? CoreState::InReset : halt ? CoreState::Halted : CoreState::Running;
  power_ = 0;
  trace_.Log(Layer::Core, "%s: reset, core %s%s", why, CoreStateName(core_), locked_ ? ", locked" : "");
  // Called last, so that the callback sees the finished state.
  if (onReset) onReset(core_ == CoreState::Halted, core_ == CoreState::InReset, why);
}

// The levels of the reset and hold lines are kept, so powering on with the reset line low leaves
// the core InReset.
void IoClientBlock::PowerOn() {
  selected_ = kNone;
  linkSelected_ = false;
  // The failing halting attempts count from power-on: the probes' halting loops pulse the reset
  // line on every try.
  haltFailures_ = setup_.haltTries;
  pulseWindow_ = false;
  Reset(false, "power-on");
}

void IoClientBlock::SetResetPin(bool asserted) {
  // A repeated level is no edge; without this, it would reset the device again or restart the
  // pulse count.
  if (asserted == resetPin_) return;
  // Set before Reset runs, which reads it to put the core in InReset.
  resetPin_ = asserted;
  pulseWindow_ = !asserted && setup_.pulseHalt;
  pulseEdges_ = 0;
  pulseClocks_ = engineClocks ? engineClocks() : 0;
  if (asserted) {
    Reset(false, "reset line low");
  } else if (holdLow_) {
    core_ = CoreState::Held;
    trace_.Log(Layer::Core, "reset line released: the hold line keeps the core from starting");
  } else {
    // Decision None starts the core just as Run does. A held core skips this, and SetHoldLine
    // makes the same choice and calls `onStart` later.
    core_ = decision_ == Decision::Halt ? CoreState::Halted : CoreState::Running;
    trace_.Log(Layer::Core, "reset line released: core %s", CoreStateName(core_));
    if (onStart) onStart(core_ == CoreState::Halted, "reset line released");
  }
}

// Lowering the line does not stop a started core; it matters at the next release of the reset
// line.
void IoClientBlock::SetHoldLine(bool low) {
  if (low == holdLow_) return;
  holdLow_ = low;
  if (!low && core_ == CoreState::Held) {
    core_ = decision_ == Decision::Halt ? CoreState::Halted : CoreState::Running;
    trace_.Log(Layer::Core, "hold line raised: core %s", CoreStateName(core_));
    if (onStart) onStart(core_ == CoreState::Halted, "hold line raised");
  }
}

bool IoClientBlock::SetPower(uint16_t bits) {
  // Clearing with 0 succeeds in any core state. A refused request leaves the present state
  // unchanged.
  if (bits != 0 && (core_ != CoreState::Running || (coreHalted && coreHalted()))) return false;
  if (bits != power_) trace_.Log(Layer::Core, "low-power state 0x%03X (was 0x%03X)", bits, power_);
  power_ = bits;
  return true;
}

bool IoClientBlock::DebugHalt(const char* why) {
  if (core_ != CoreState::Running) return false;
  // This injected failure is separate from the halt_tries count, and is used up only by a running
  // core.
  if (faults_.noHalt > 0) {
    --faults_.noHalt;
    trace_.Log(Layer::Core, "%s: halt ignored (injected; %u more)", why, faults_.noHalt);
    return false;
  }
  core_ = CoreState::Halted;
  trace_.Log(Layer::Core, "%s: core halted", why);
  return true;
}

bool IoClientBlock::DebugResume(const char* why) {
  if (core_ != CoreState::Halted) return false;
  core_ = CoreState::Running;
  trace_.Log(Layer::Core, "%s: core running", why);
  return true;
}

// Changes the lock without a reset, and holds until the key completes or the next Reset applies
// `setup_.keyed`. Progress is dropped so that words sent earlier do not count towards the key.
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
