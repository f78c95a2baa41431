// The common part of the core instances of JTAG, USB, COM and XCP ports: the common steps of
// Open, list exchange, memory transfers in pieces, the breakpoint table (hardware code, hardware
// data and software entries, range pairs, the release queue of planted instructions) and the
// instruction swap. The family classes supply identification, run control, the comparators, the
// break instruction and the stop-cause decoding through the hooks below.
#pragma once

#include "zan/zdb/ZdbCoreInstance.h"

class ZdbCoreInstanceQndJtagBase;

// Sends a list and waits for it with the instance's time-out; a wait that ends in TIMEOUT alone
// cancels the port's outstanding lists.
void zdb_exchange_list(ZdbCoreInstanceQndJtagBase* instance, zan_list* list, zan_error_word* error);

struct ZdbBreakpointEntry {
  uint16_t key = ZDB_FREE_KEY;
  uint16_t saved_instruction = 0;  // the break instruction to plant, once planted the one it replaced
  ZdbBreakpointDescriptor descriptor;
  ZdbBreakpointStatus status;
};

struct ZdbReleaseEntry {
  uint32_t address_low = 0;
  uint32_t address_high = 0;
  uint16_t instruction = 0;
  uint16_t pending = 0;
};

class ZdbCoreInstanceQndJtagBase : public ZdbCoreInstanceBase {
 public:
  ZdbCoreInstanceQndJtagBase();

  void DisarmAllBreakpoints() override;
  uint32_t DisarmBreakpoint(uint32_t key) override;
  void Close(zan_error_word* error) override;
  uint32_t ApplyBreakpoints(zan_error_word* error) override;
  void ListBreakpoints(uint32_t* count, uint16_t** keys) override;
  void GetCoreInfo(ZdbCoreDescription** description) override;
  uint32_t GetCoreCount(zan_port* port, zan_error_word* error) override;
  void Reserved6(uintptr_t argument) override;
  void GetBreakpoint(uint32_t key, ZdbBreakpointDescriptor** descriptor, ZdbBreakpointStatus** status) override;
  ZdbCoreHandle* Open(zan_port* port, uint16_t coreIndex, uint32_t parameter, zan_error_word* error) override;
  uint32_t ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                      uint8_t* buffer, zan_error_word* error) override;
  void RemoveAllBreakpoints() override;
  uint32_t RemoveBreakpoint(uint32_t key) override;
  void Reserved5(uintptr_t a, uintptr_t b, uintptr_t c) override;
  void SetTimeout(uint32_t ms) override;
  uint32_t Step(uint32_t count, zan_error_word* error) override;
  uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                         uint32_t* result) override;
  uint32_t PollBreakpoints(zan_error_word* error) override;
  uint32_t WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                       uint8_t* buffer, zan_error_word* error) override;

  zan_port* Port() const { return handle_.port; }
  uint32_t Timeout() const { return timeout_; }
  // The map of the core's debug accesses: the override unless 0xFF, else the default map.
  uint8_t DebugMap() const;
  // Exchanges an instruction of the family's size at `address` with `*instruction` (read the
  // access word, merge, write with read-back); on success `*instruction` is the one replaced.
  virtual void SwapInstruction(uint32_t address, uint16_t* instruction, zan_error_word* error);
  // One access of the family: a one-entry list on the debug map, checked by the size rule
  // (LIST_RULE when it breaks it) and exchanged.
  void SingleAccess(uint8_t operation, uint32_t address, void* buffer, uint16_t size, zan_error_word* error);

 protected:
  // Family hooks. Identify fills the description after the common defaults (name, counts, width).
  virtual void Identify(zan_error_word* error) = 0;
  virtual void StepCore(uint32_t count, zan_error_word* error) = 0;
  // The control write of map 0xDF: the new program counter.
  virtual void WritePc(uint64_t pc, zan_error_word* error) = 0;
  // Loads the comparators of the used hardware entries.
  virtual void LoadComparators(zan_error_word* error) = 0;
  // Reads the core state and stop cause and marks the entries that caused the stop (MarkHit);
  // COMMAND_FAILED when the core is not halted.
  virtual void MarkHits(zan_error_word* error) = 0;
  // The instruction planted for a software breakpoint, and the bytes of one instruction.
  virtual uint16_t BreakInstruction() const = 0;
  virtual unsigned InstructionBytes() const { return 2; }
  // Whether the class serves data breakpoints of this kind (2 or 3) at all.
  virtual bool SupportsDataKind(uint16_t kind) const { return kind == ZDB_BP_RW || kind == ZDB_BP_RWV; }
  // Whether an address range takes a pair of neighbouring entries (else one entry holds it).
  virtual bool RangeTakesPair() const { return true; }
  // Width bits added to the operations of the instruction swap (ZAN_TRA_WIDTH_32 on cores whose
  // single accesses are 32-bit transactions).
  virtual uint8_t SwapUnit() const { return 0; }

  void MarkHit(unsigned entry);
  unsigned HwCode() const;
  unsigned HwData() const;

  ZdbCoreHandle handle_;
  uint16_t coreIndex_ = 0;
  ZdbCoreDescription description_{};
  uint32_t commandsIssued_ = 0;  // bit 0 run, bit 1 stop, bit 2 step
  uint8_t changesPending_ = 0;
  uint32_t timeout_;
  uint16_t keys_[ZDB_BREAKPOINTS] = {};
  ZdbBreakpointEntry entries_[ZDB_BREAKPOINTS];
  ZdbReleaseEntry releases_[ZDB_BREAKPOINTS];
  ZdbBreakpointDescriptor descriptorCopies_[ZDB_BREAKPOINTS];
  ZdbBreakpointStatus statusCopies_[ZDB_BREAKPOINTS];

  // Takes entry `entry` for the breakpoint (key entry + 1, used) and hands out key and status.
  void Fill(unsigned entry, const ZdbBreakpointDescriptor& descriptor, uint32_t* key, ZdbBreakpointStatus** status);

 private:
  int FindEntry(uint32_t key) const;
  uint32_t Transfer(bool write, uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                    uint8_t* buffer, zan_error_word* error);
};
