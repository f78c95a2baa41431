// The debug model of the HDL simulator (sim/boards/MAKER-DEVICES.md, "The HDL simulator's debug
// model"): a device reached through memory-like accesses only. A description block on map 0x47
// at 0x80000000 lists the simulated cores; each core's debug space holds its 324-byte record, a
// mailbox for 16-byte commands, a state record and 32 breakpoint and status records. Each core
// runs straight-line code from its program counter in the shared memory of map 0 and stops on an
// applied code breakpoint. Standard library only; not thread-safe (the port that serves it locks).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class HdlDebugModel {
 public:
  // Device errors of one access: none, DEVICE_DATA (refused input), DEVICE_ACCESS (injected).
  enum class Result { Ok, Data, Access };
  struct Entry {
    bool write;
    uint8_t map;
    uint64_t address;
    uint32_t size;
    Result result;
  };
  struct Options {
    unsigned cores = 1;           // at most 32
    uint32_t memory = 0x10000;    // bytes of map 0, from address 0
    unsigned stepsPerAccess = 4;  // instructions a running core retires before each access
  };

  static constexpr uint8_t kBlockMap = 0x47, kCoreMap0 = 0x48, kMemoryMap = 0;
  static constexpr uint64_t kBlockAddress = 0x80000000ULL, kCoreBase0 = 0x40000000ULL;
  static constexpr uint32_t kBlockSize = 296, kRecordSize = 324, kCommandSize = 16, kStateSize = 16,
                            kBreakpointSize = 64, kStatusSize = 6, kSpaceSize = 0x1000;
  static constexpr unsigned kMaxCores = 32, kSlots = 32, kInstruction = 4;
  // Offsets in a core's debug space (the record names them at 60, 64, 68 + 4k and 196 + 4k).
  static constexpr uint32_t kMailbox = 0x200, kState = 0x210, kBreakpoints = 0x400, kStatuses = 0xC00;
  // The record's fields the probe side uses.
  static constexpr uint32_t kMemoryAccessAt = 36, kMailboxAt = 60, kStateAt = 64, kBreakpointsAt = 68,
                            kStatusesAt = 196;
  // Commands (byte 0 of a mailbox write), status byte 2 values and states.
  enum Command : uint8_t { kHalt = 1, kResume, kStep, kDisarmAll, kDisarm, kRemoveAll, kRemove, kApply, kPoll, kSetPc };
  static constexpr uint8_t kRefused = 0, kExact = 1, kApproximate = 2;
  static constexpr uint8_t kRunning = 1, kHalted = 2;
  static constexpr uint16_t kHitMark = 0x101;

  HdlDebugModel() : HdlDebugModel(Options{}) {}
  explicit HdlDebugModel(const Options& options);

  Result Read(uint8_t map, uint64_t address, uint8_t* data, uint32_t size);
  Result Write(uint8_t map, uint64_t address, const uint8_t* data, uint32_t size);
  // "hdl-fail N": the next N mailbox writes fail with DEVICE_ACCESS and do nothing;
  // "hdl-fail N after M": the same once M more mailbox writes have gone through.
  bool Fault(const std::string& text, std::string* error);

  unsigned Cores() const { return static_cast<unsigned>(cores_.size()); }
  static uint8_t CoreMap(unsigned i) { return static_cast<uint8_t>(kCoreMap0 + i); }
  static uint64_t CoreBase(unsigned i) { return kCoreBase0 + (static_cast<uint64_t>(i) << 32); }
  bool Halted(unsigned i) const { return cores_.at(i).halted; }
  uint64_t Pc(unsigned i) const { return cores_.at(i).pc; }
  // Every access in arrival order (one per list entry), for checks of how transfers were cut.
  const std::vector<Entry>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  // Refused input and command effects, one line each (the serving port logs them).
  std::function<void(const std::string&)> trace;

 private:
  struct Slot {
    uint8_t accept = kRefused;  // status byte 2
    bool applied = false;       // status byte 3
    uint16_t hit = 0;           // status bytes 4-5
    uint64_t address = 0, end = 0;
  };
  struct Core {
    std::vector<uint8_t> space;
    Slot slots[kSlots];
    bool halted = true;
    bool compare = false;  // false for the first fetch after a resume or step
    uint64_t pc = 0;
    uint32_t stopMask = 0;  // the applied breakpoints the core stopped on
  };

  Result Access(bool write, uint8_t map, uint64_t address, uint8_t* data, uint32_t size);
  Result CoreWrite(unsigned i, uint32_t offset, const uint8_t* data, uint32_t size);
  Result Mailbox(unsigned i, const uint8_t* command);
  void Evaluate(unsigned i, unsigned k);
  void Run(unsigned i, unsigned steps, bool stopOnBreakpoints);
  int BreakpointAt(const Core& c, uint64_t pc) const;
  void Sync(unsigned i);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  uint32_t memorySize_;
  unsigned stepsPerAccess_;
  std::vector<uint8_t> block_, memory_;
  std::vector<Core> cores_;
  std::vector<Entry> log_;
  unsigned failMailbox_ = 0;
  unsigned failAfter_ = 0;
};

}  // namespace sim
