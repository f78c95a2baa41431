/*
 * Simulates cores that a debugger reaches only through reads and writes of mapped memory. Read and
 * Write both go through Access, which first lets the running cores retire a few instructions, so
 * simulated time passes only with accesses. It then serves the description block, the shared
 * memory or a core's debug space, where writes become mailbox commands or breakpoint records. The
 * working state sits in Core and Slot, and Sync copies it into the bytes the host reads, so it has
 * to follow each change. A breakpoint takes two steps: writing its record judges the slot, and a
 * later kApply arms it.
 */
#include "sim/HdlDebugModel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {
// Least significant byte first, whatever the host's byte order: 0x200 in 4 bytes becomes 00 02 00
// 00. The caller makes sure that the bytes fit.
void HdlPut(std::vector<uint8_t>& b, size_t at, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t HdlGet(const uint8_t* p, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}
}  // namespace

HdlDebugModel::HdlDebugModel(const Options& options)
    : memorySize_(options.memory),
      stepsPerAccess_(options.stepsPerAccess),
      block_(kBlockSize, 0),
      memory_(options.memory, 0),
      cores_(options.cores > kMaxCores ? kMaxCores : options.cores) {
  // The limit of 32 cores is what the block can hold: map bytes at 4 to 35, then base addresses
  // from 40 to 40 + 8 * 32 = 296, its end.
  block_[0] = static_cast<uint8_t>(cores_.size());
  for (unsigned i = 0; i < cores_.size(); ++i) {
    block_[4 + i] = CoreMap(i);
    HdlPut(block_, 40 + 8 * i, CoreBase(i), 8);
    std::vector<uint8_t>& s = cores_[i].space;
    s.assign(kSpaceSize, 0);
    snprintf(reinterpret_cast<char*>(s.data()), 32, "HDL core %u", i);
    s[kMemoryAccessAt] = 1;
    HdlPut(s, 40, 0xFFFF0000U, 4);  // default map 0, no override
    s[44] = 32;                     // access width
    HdlPut(s, 48, kSlots, 4);       // code breakpoints, all in the simulator
    HdlPut(s, kMailboxAt, kMailbox, 4);
    HdlPut(s, kStateAt, kState, 4);
    // The two tables fill the record to its end: 68 + 4 * 32 = 196 and 196 + 4 * 32 = 324. They
    // hold offsets within the debug space, so breakpoint 2 is at 0x400 + 2 * 64 = 0x480 and its
    // status at 0xC00 + 2 * 8 = 0xC10.
    for (unsigned k = 0; k < kSlots; ++k) {
      HdlPut(s, kBreakpointsAt + 4 * k, kBreakpoints + kBreakpointSize * k, 4);
      HdlPut(s, kStatusesAt + 4 * k, kStatuses + 8 * k, 4);
    }
    Sync(i);
  }
}

void HdlDebugModel::Log(const char* fmt, ...) {
  if (!trace) return;
  char buf[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  trace(buf);
}

bool HdlDebugModel::Fault(const std::string& text, std::string* error) {
  unsigned n = 0, after = 0;
  char tail = 0;
  // The last conversion catches leftover text, so "hdl-fail 3 x" matches neither form. Bad input
  // leaves the earlier setting in force.
  const int fields = std::sscanf(text.c_str(), "hdl-fail %u after %u %c", &n, &after, &tail);
  const bool plain = std::sscanf(text.c_str(), "hdl-fail %u %c", &n, &tail) == 1;
  if ((!plain && fields != 2) || n > 1000000 || after > 1000000) {
    *error = "hdl-fail N [after M]";
    return false;
  }
  failMailbox_ = n;
  failAfter_ = plain ? 0 : after;
  return true;
}

// Rewrites the state and status records from Core and Slot. A running core shows all ones as its
// program counter, so the host must halt it to learn the address.
void HdlDebugModel::Sync(unsigned i) {
  Core& c = cores_[i];
  std::fill(c.space.begin() + kState, c.space.begin() + kState + kStateSize, 0);
  c.space[kState] = c.halted ? kHalted : kRunning;
  HdlPut(c.space, kState + 8, c.halted ? c.pc : 0xFFFFFFFFULL, 8);
  for (unsigned k = 0; k < kSlots; ++k) {
    const Slot& s = c.slots[k];
    const size_t at = kStatuses + 8 * k;
    HdlPut(c.space, at, HdlGet(&c.space[kBreakpoints + kBreakpointSize * k], 2), 2);  // the key, echoed
    c.space[at + 2] = s.accept;
    c.space[at + 3] = s.applied ? 1 : 0;
    HdlPut(c.space, at + 4, s.hit, 2);
  }
}

int HdlDebugModel::BreakpointAt(const Core& c, uint64_t pc) const {
  for (unsigned k = 0; k < kSlots; ++k)
    if (c.slots[k].applied && c.slots[k].address == pc) return static_cast<int>(k);
  return -1;
}

// The breakpoint test comes before the instruction, so a core halts with pc on the breakpoint
// address. A false compare skips the first test and lets a resumed core leave the breakpoint it
// stands on; otherwise it would halt again at once. With a breakpoint at 0x108, three steps from
// 0x100 halt at 0x108 with stopMask set, while two steps end there without a test and leave it 0.
void HdlDebugModel::Run(unsigned i, unsigned steps, bool stopOnBreakpoints) {
  Core& c = cores_[i];
  for (unsigned n = 0; n < steps; ++n) {
    if (c.compare && stopOnBreakpoints) {
      uint32_t mask = 0;
      for (unsigned k = 0; k < kSlots; ++k)
        if (c.slots[k].applied && c.slots[k].address == c.pc) mask |= 1U << k;
      if (mask) {
        c.halted = true;
        c.stopMask = mask;
        Log("core %u: breakpoint at 0x%llX, halted", i, static_cast<unsigned long long>(c.pc));
        return;
      }
    }
    c.compare = true;
    // At the end of the memory pc stays put while the core still counts as running: with 0x10000
    // bytes it stops advancing at 0x10000.
    if (c.pc + kInstruction <= memorySize_) c.pc += kInstruction;
  }
}

void HdlDebugModel::Evaluate(unsigned i, unsigned k) {
  Core& c = cores_[i];
  const uint8_t* r = &c.space[kBreakpoints + kBreakpointSize * k];
  const uint16_t kind = static_cast<uint16_t>(HdlGet(r + 8, 2));
  const uint64_t address = HdlGet(r + 16, 8), end = HdlGet(r + 24, 8);
  Slot& s = c.slots[k];
  // Rewriting a record disarms it: applied and hit are cleared, and it stops nothing until the
  // next kApply.
  s = Slot{};
  // A code address is watched exactly; a code range only at its first address; the straight-line
  // core makes no data accesses, so data breakpoints (and unknown kinds) are refused.
  if (kind == 1 && end == address)
    s.accept = kExact;
  else if (kind == 1 && end > address)
    s.accept = kApproximate;
  s.address = address;
  s.end = end;
  Log("core %u: breakpoint record %u (key %u, kind %u, 0x%llX..0x%llX): %s", i, k, static_cast<unsigned>(HdlGet(r, 2)),
      kind, static_cast<unsigned long long>(address), static_cast<unsigned long long>(end),
      s.accept == kExact         ? "exact"
      : s.accept == kApproximate ? "approximate (its first address)"
                                 : "refused");
}

HdlDebugModel::Result HdlDebugModel::Mailbox(unsigned i, const uint8_t* command) {
  // The counters are shared by all cores, and a write that is later refused counts too. With N 2
  // and M 1 the first write goes through, the next two fail and the fourth goes through.
  if (failAfter_ > 0) {
    --failAfter_;
  } else if (failMailbox_ > 0) {
    --failMailbox_;
    Log("core %u: mailbox write fails (injected; %u more)", i, failMailbox_);
    return Result::Access;
  }
  Core& c = cores_[i];
  const uint8_t code = command[0];
  const uint32_t parameter = static_cast<uint32_t>(HdlGet(command + 8, 4));
  auto slotOf = [&](Result* r) -> Slot* {
    if (parameter < kSlots) return &c.slots[parameter];
    Log("core %u: command %u names breakpoint slot %u (0-31): refused", i, code, parameter);
    *r = Result::Data;
    return nullptr;
  };
  Result r = Result::Ok;
  switch (code) {
    case kHalt:
      // Halting a core that is already halted keeps stopMask, so a later kPoll still reports the
      // breakpoint it stopped on.
      if (!c.halted) c.stopMask = 0;
      c.halted = true;
      break;
    case kResume:
      // A core that is already running keeps compare, or a needless resume could carry it past a
      // breakpoint.
      if (c.halted) c.compare = false;
      c.halted = false;
      break;
    case kStep:
      if (parameter > 255 || !c.halted) {
        Log("core %u: step %u %s: refused", i, parameter, c.halted ? "above 255" : "while running");
        r = Result::Data;
        break;
      }
      c.compare = false;
      c.halted = false;
      c.stopMask = 0;
      Run(i, parameter, true);
      c.halted = true;
      break;
    case kDisarmAll:
      for (Slot& s : c.slots) s.hit = 0;
      break;
    case kDisarm:
      if (Slot* s = slotOf(&r)) s->hit = 0;
      break;
    case kRemoveAll:
      for (unsigned k = 0; k < kSlots; ++k) {
        c.slots[k] = Slot{};
        std::fill_n(&c.space[kBreakpoints + kBreakpointSize * k], kBreakpointSize, 0);
      }
      break;
    case kRemove:
      if (Slot* s = slotOf(&r)) {
        *s = Slot{};
        std::fill_n(&c.space[kBreakpoints + kBreakpointSize * parameter], kBreakpointSize, 0);
      }
      break;
    case kApply:
      for (Slot& s : c.slots) s.applied = s.accept != kRefused;
      break;
    case kPoll:
      // The low byte of hit says whether the core stands stopped on the breakpoint now; the high
      // byte stays until a disarm, a removal or a new record. A stop gives 0x0101, a poll after
      // the core runs on gives 0x0100.
      for (unsigned k = 0; k < kSlots; ++k) {
        c.slots[k].hit &= 0xFF00;
        if (c.halted && (c.stopMask >> k & 1U) && c.slots[k].applied) c.slots[k].hit = kHitMark;
      }
      break;
    case kSetPc:
      c.pc = HdlGet(command + 8, 8);
      break;
    default:
      Log("core %u: mailbox command %u (1-10): refused", i, code);
      r = Result::Data;
      break;
  }
  if (r == Result::Ok)
    Log("core %u: command %u (%u): %s at 0x%llX", i, code, parameter, c.halted ? "halted" : "running",
        static_cast<unsigned long long>(c.pc));
  // A refused command is stored too and can be read back; an injected failure has returned earlier
  // and leaves the old bytes.
  std::memcpy(&c.space[kMailbox], command, kCommandSize);
  return r;
}

HdlDebugModel::Result HdlDebugModel::CoreWrite(unsigned i, uint32_t offset, const uint8_t* data, uint32_t size) {
  Core& c = cores_[i];
  if (offset == kMailbox && size == kCommandSize) return Mailbox(i, data);
  if (offset >= kBreakpoints && offset < kBreakpoints + kSlots * kBreakpointSize) {
    const unsigned k = (offset - kBreakpoints) / kBreakpointSize;
    // A write may cover part of a record but not cross into the next. Each piece is judged as it
    // comes, so a record sent in pieces gets its final verdict with the last one.
    if (offset + size <= kBreakpoints + (k + 1) * kBreakpointSize) {
      std::memcpy(&c.space[offset], data, size);
      Evaluate(i, k);
      return Result::Ok;
    }
  }
  Log("core %u: write of %u bytes at +0x%X refused (the mailbox takes 16 bytes, a breakpoint record 64)", i, size,
      offset);
  return Result::Data;
}

HdlDebugModel::Result HdlDebugModel::Access(bool write, uint8_t map, uint64_t address, uint8_t* data, uint32_t size) {
  // Cores move before the access is examined, so even a refused access advances them. Halted cores
  // can be skipped because each write to a debug space ends in its own Sync.
  for (unsigned i = 0; i < cores_.size(); ++i) {
    if (cores_[i].halted) continue;
    Run(i, stepsPerAccess_, true);
    Sync(i);
  }
  Result r = Result::Data;
  const uint64_t end = address + size;
  // The last test catches an address so high that adding the size wrapped around.
  if (map == kBlockMap && address >= kBlockAddress && end <= kBlockAddress + kBlockSize && end >= address) {
    if (write) {
      Log("write to the description block refused");
    } else {
      std::memcpy(data, &block_[address - kBlockAddress], size);
      r = Result::Ok;
    }
  } else if (map == kMemoryMap) {
    if (address <= memorySize_ && size <= memorySize_ - address) {
      if (write)
        std::memcpy(&memory_[address], data, size);
      else
        std::memcpy(data, &memory_[address], size);
      r = Result::Ok;
    } else {
      Log("memory %s of %u bytes at 0x%llX: outside the memory", write ? "write" : "read", size,
          static_cast<unsigned long long>(address));
    }
  } else if (map >= kCoreMap0 && map < kCoreMap0 + cores_.size()) {
    const unsigned i = map - kCoreMap0;
    const uint64_t base = CoreBase(i);
    if (address >= base && address - base <= kSpaceSize && size <= kSpaceSize - (address - base)) {
      const auto offset = static_cast<uint32_t>(address - base);
      if (write) {
        r = CoreWrite(i, offset, data, size);
        Sync(i);
      } else {
        std::memcpy(data, &cores_[i].space[offset], size);
        r = Result::Ok;
      }
    } else {
      Log("core %u: access of %u bytes at 0x%llX outside its debug space", i, size,
          static_cast<unsigned long long>(address));
    }
  } else {
    Log("%s of map %u at 0x%llX: no such map", write ? "write" : "read", map, static_cast<unsigned long long>(address));
  }
  log_.push_back({write, map, address, size, r});
  return r;
}

HdlDebugModel::Result HdlDebugModel::Read(uint8_t map, uint64_t address, uint8_t* data, uint32_t size) {
  return Access(false, map, address, data, size);
}

HdlDebugModel::Result HdlDebugModel::Write(uint8_t map, uint64_t address, const uint8_t* data, uint32_t size) {
  return Access(true, map, address, const_cast<uint8_t*>(data), size);
}

}  // namespace sim
