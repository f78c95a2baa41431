// The core instance of the HDL simulator's ports (port type 2). The simulated device carries a
// debug model reached through memory-like accesses only: a description block (296 bytes, map 0x47
// at 0x80000000) lists the cores; each core's 324-byte record gives the offsets of its mailbox,
// state record and breakpoint records; every debug action is a 16-byte command written into the
// mailbox. All breakpoint logic runs in the simulator.
//
// Operations without an error word keep their list errors pending; the next operation with one
// (apply, state query, step, run, stop, poll) reports them once and does nothing else.
#pragma once

#include "zan/zdb/ZdbCoreInstance.h"

class ZdbCoreInstanceSim : public ZdbCoreInstanceBase {
 public:
  static constexpr uint8_t kBlockMap = 0x47;
  static constexpr uint32_t kBlockAddress = 0x80000000u;
  static constexpr uint32_t kBlockSize = 296, kRecordSize = 324, kCommandSize = 16, kStateSize = 16,
                            kBreakpointRecordSize = 64, kStatusSize = 6, kMaxCores = 32;
  static constexpr uint16_t kFirstKey = 1234;
  enum Command : uint8_t {
    kHalt = 1,
    kResume,
    kStep,
    kDisarmAll,
    kDisarm,
    kRemoveAll,
    kRemove,
    kApply,
    kPoll,
    kSetPc,
  };

  ZdbCoreInstanceSim();

  void DisarmAllBreakpoints() override;
  uint32_t DisarmBreakpoint(uint32_t key) override;
  void Close(zan_error_word* error) override;
  uint32_t ApplyBreakpoints(zan_error_word* error) override;
  void ListBreakpoints(uint32_t* count, uint16_t** keys) override;
  void GetCoreInfo(ZdbCoreDescription** description) override;
  uint32_t GetCoreCount(zan_port* port, zan_error_word* error) override;
  void Reserved6(uintptr_t argument) override;
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
  void GetBreakpoint(uint32_t key, ZdbBreakpointDescriptor** descriptor, ZdbBreakpointStatus** status) override;
  ZdbCoreHandle* Open(zan_port* port, uint16_t coreIndex, uint32_t parameter, zan_error_word* error) override;
  uint32_t ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                      uint8_t* buffer, zan_error_word* error) override;
  void RemoveAllBreakpoints() override;
  uint32_t RemoveBreakpoint(uint32_t key) override;
  void Reserved5(uintptr_t a, uintptr_t b, uintptr_t c) override;
  void SetTimeout(uint32_t ms) override;
  uint32_t Step(uint32_t count, zan_error_word* error) override;
  uint32_t Run(zan_error_word* error) override;
  uint32_t Stop(zan_error_word* error) override;
  uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                         uint32_t* result) override;
  uint32_t PollBreakpoints(zan_error_word* error) override;
  uint32_t WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                       uint8_t* buffer, zan_error_word* error) override;

  uint32_t Timeout() const { return timeout_; }

 private:
  struct CoreRecord {
    ZdbCoreDescription description;
    uint8_t rest[kRecordSize - sizeof(ZdbCoreDescription)];
  };
  struct BreakpointRecord {
    uint16_t key;
    uint8_t zero[6];
    ZdbBreakpointDescriptor descriptor;
  };
  static_assert(sizeof(CoreRecord) == kRecordSize && sizeof(BreakpointRecord) == kBreakpointRecordSize);

  const uint8_t* Record() const { return reinterpret_cast<const uint8_t*>(&record_); }
  uint8_t CoreMap() const;
  uint64_t CoreBase() const;
  uint32_t RecordWord(uint32_t offset) const;
  // Sends one list and waits for it with the instance time-out.
  void Exchange(zan_list* list, zan_error_word* error);
  void Command(uint8_t code, uint64_t parameter, zan_error_word* error);
  // Reports and clears the pending error; true when there was one.
  bool TakePending(zan_error_word* error);
  int FindSlot(uint32_t key) const;
  uint32_t Transfer(bool write, uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                    uint8_t* buffer, zan_error_word* error);

  ZdbCoreHandle handle_;
  uint8_t block_[kBlockSize] = {};
  uint16_t coreIndex_ = 0;
  CoreRecord record_{};
  uint16_t nextKey_ = 0;
  uint32_t timeout_;
  uint8_t changesPending_ = 0;
  zan_error_word pendingError_ = 0;
  uint32_t slotKeys_[ZDB_BREAKPOINTS];
  uint16_t listKeys_[ZDB_BREAKPOINTS] = {};
  BreakpointRecord recordCopies_[ZDB_BREAKPOINTS] = {};
  ZdbBreakpointStatus statusCopies_[ZDB_BREAKPOINTS];
};
