// The core instances of the smaller cores: ZdbCoreInstanceQndJtagPvx for the co-processor beside
// a 32-bit main core ("PVX1", "PVX2"), ZdbCoreInstanceQndJtagPemrel for the 16-bit core
// ("OstrelV2") and ZdbCoreInstanceQndJtagBravel for the 8-bit core ("Bravel"). Each adds its run
// control registers, status bits, break instruction and comparators to the JTAG base.
#pragma once

#include "zan/zdb/ZdbCoreInstanceQndJtagBase.h"

// Version codes of the description.
enum : uint32_t { ZDB_PVX1 = 4, ZDB_PVX2 = 5, ZDB_OSTREL = 6, ZDB_BRAVEL = 7 };

constexpr uint16_t ZDB_PVX_BREAK_INSTRUCTION = 0xFC0F;
// The co-processor's register block (from its debug base), and its code and data memories at
// fixed offsets from it: a channel's PC counts 2-byte units from the code memory; each channel
// keeps eight context words in the data memory (word 0: the PC in bits 16-31).
enum : uint32_t {
  ZDB_PVX_ID = 0x08,
  ZDB_PVX_STATUS = 0x10,
  ZDB_PVX_CHANNEL = 0x14,  // bits 8-15: the current channel
  ZDB_PVX_CODE = 0x1C100,
  ZDB_PVX_DATA = 0x24100,
  ZDB_PVX_CONTEXT_BYTES = 32,
};
constexpr uint16_t ZDB_OSTREL_BREAK_INSTRUCTION = 0x8C;
constexpr uint16_t ZDB_BRAVEL_BREAK_INSTRUCTION = 0xA5;

// The 16-bit core's debug registers (map 0).
enum : uint32_t {
  ZDB_OSTREL_ID = 0xF07C,
  ZDB_OSTREL_WINDOW = 0xF0EC,  // selector word, then data word
  ZDB_OSTREL_EVENTS = 0xF0F0,  // DTREVT, DEXEVT, DSWEVT
  ZDB_OSTREL_SWEVT = 0xF0F4,
  ZDB_OSTREL_CONTROL = 0xF0FC,  // written: 1 resume, 0x18 halt request, 0x1B step; bit 3 halted
  ZDB_OSTREL_PC_HIGH = 0xFE08,
  ZDB_OSTREL_SCRATCH = 0xE00000,
  ZDB_OSTREL_WINDOW_END = 0xE02000,  // the 16-bit-only RAM window ends below this
};

// The 8-bit core's monitor cells (map 0) and run-control registers (map 1).
enum : uint32_t {
  ZDB_BRAVEL_COMPARATORS = 0x22208,
  ZDB_BRAVEL_PC = 0x22333,  // high byte first
  ZDB_BRAVEL_KEPT = 0x780E9,
  ZDB_BRAVEL_HITS = 0x780F2,
  ZDB_BRAVEL_MODE = 0x780F3,
  ZDB_BRAVEL_REG_HALTED = 0,
  ZDB_BRAVEL_REG_COMMAND = 2,
};

class ZdbCoreInstanceQndJtagPvx : public ZdbCoreInstanceQndJtagBase {
 public:
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
  uint32_t Run(zan_error_word* error) override;
  uint32_t Stop(zan_error_word* error) override;
  uint32_t Issued() const { return commandsIssued_; }

 protected:
  void Identify(zan_error_word* error) override;
  void StepCore(uint32_t count, zan_error_word* error) override;
  void WritePc(uint64_t pc, zan_error_word* error) override;
  void LoadComparators(zan_error_word*) override {}
  void MarkHits(zan_error_word* error) override;
  uint16_t BreakInstruction() const override { return ZDB_PVX_BREAK_INSTRUCTION; }
  bool SupportsDataKind(uint16_t) const override { return false; }
  uint8_t SwapUnit() const override { return ZAN_TRA_WIDTH_32; }

 private:
  void Status(uint8_t operation, uint32_t* value, zan_error_word* error);
  // The halted co-processor's program counter: the code address where its current channel stands.
  uint32_t ReadPc();
};

class ZdbCoreInstanceQndJtagPemrel : public ZdbCoreInstanceQndJtagBase {
 public:
  ZdbCoreHandle* Open(zan_port* port, uint16_t coreIndex, uint32_t parameter, zan_error_word* error) override;
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
  uint32_t Run(zan_error_word* error) override;
  uint32_t Stop(zan_error_word* error) override;
  uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                         uint32_t* result) override;
  uint32_t RemoveBreakpoint(uint32_t key) override;
  uint32_t ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                      uint8_t* buffer, zan_error_word* error) override;
  uint32_t WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                       uint8_t* buffer, zan_error_word* error) override;
  uint32_t Issued() const { return commandsIssued_; }
  uint8_t FirstRun() const { return firstRun_; }

 protected:
  void Identify(zan_error_word* error) override;
  void StepCore(uint32_t count, zan_error_word* error) override;
  void WritePc(uint64_t pc, zan_error_word* error) override;
  void LoadComparators(zan_error_word* error) override;
  void MarkHits(zan_error_word* error) override;
  uint16_t BreakInstruction() const override { return ZDB_OSTREL_BREAK_INSTRUCTION; }
  bool SupportsDataKind(uint16_t kind) const override { return kind == ZDB_BP_RW; }
  bool RangeTakesPair() const override { return false; }
  uint8_t SwapUnit() const override { return ZAN_TRA_WIDTH_16; }

 private:
  void Control(uint8_t operation, uint16_t* value, zan_error_word* error);
  // The entry of a comparator that holds the key: code entry c or its data twin c + 4.
  int Holder(unsigned comparator) const;
  // After a removal: the twins of the comparators in use are marked used, the others freed.
  void Remark();
  uint32_t ReadPc();
  void FirstRunStep();

  uint8_t firstRun_ = 0;
};

class ZdbCoreInstanceQndJtagBravel : public ZdbCoreInstanceQndJtagBase {
 public:
  ZdbCoreHandle* Open(zan_port* port, uint16_t coreIndex, uint32_t parameter, zan_error_word* error) override;
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
  uint32_t Run(zan_error_word* error) override;
  uint32_t Stop(zan_error_word* error) override;
  uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                         uint32_t* result) override;
  uint32_t RemoveBreakpoint(uint32_t key) override;
  uint32_t Issued() const { return commandsIssued_; }

 protected:
  void Identify(zan_error_word*) override {}
  void StepCore(uint32_t count, zan_error_word* error) override;
  void WritePc(uint64_t pc, zan_error_word* error) override;
  void LoadComparators(zan_error_word* error) override;
  void MarkHits(zan_error_word* error) override;
  uint16_t BreakInstruction() const override { return ZDB_BRAVEL_BREAK_INSTRUCTION; }
  unsigned InstructionBytes() const override { return 1; }
  bool SupportsDataKind(uint16_t kind) const override { return kind == ZDB_BP_RW; }

 private:
  void Command(uint8_t value, zan_error_word* error);
  // One step of a halted core that stands on a break byte it planted (or one whose removal is
  // still pending) with the program's byte in its place: the core would otherwise execute the
  // break byte and stop where it stands. The byte of a planted breakpoint goes back afterwards.
  // False when the core does not stand on one (nothing done).
  bool StepOffBreak(zan_error_word* error);
  // After a removal: the entries a range or a data breakpoint blocks are marked used again.
  void Remark();
  uint32_t ReadPc(zan_error_word* error);
};

// The creators the class choice calls.
ZdbCoreInstanceBase* zdb_new_jtag_pvx();
ZdbCoreInstanceBase* zdb_new_jtag_pemrel();
ZdbCoreInstanceBase* zdb_new_jtag_bravel();
