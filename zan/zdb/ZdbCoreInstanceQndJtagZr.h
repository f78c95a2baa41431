// The core instances of the 32-bit cores: ZdbCoreInstanceQndJtagZr1 for the cores "Zircel 1.2",
// "Zircel 1.3" and "Zircel 1.3.1", ZdbCoreInstanceQndUsbZr1 for the same cores over the USB port
// type (its own state query), and ZdbCoreInstanceQndJtagZr2 for the core "Zircel 2.0". Every
// register is a 32-bit word of the core's debug window (the description's debug base plus an
// offset); the comparators, the break instruction 0xA000 and the cache maintenance that planted
// instructions need are the classes' own.
#pragma once

#include <initializer_list>

#include "zan/zdb/ZdbCoreInstanceQndJtagBase.h"

// Core version codes of the description.
enum : uint32_t { ZDB_ZR_UNKNOWN = 0, ZDB_ZR_V12 = 1, ZDB_ZR_V13 = 2, ZDB_ZR_V20 = 3, ZDB_ZR_V131 = 8 };
constexpr uint16_t ZDB_ZR_BREAK_INSTRUCTION = 0xA000;

// Debug window offsets.
enum : uint32_t {
  ZDB_ZR_DBGSR = 0xFD00,  // status and control: 4 resume, 0x16 halt, 0x14 refill resume; bit 1 halted
  ZDB_ZR_EXEVT = 0xFD08,
  ZDB_ZR_CREVT = 0xFD0C,
  ZDB_ZR_SWEVT = 0xFD10,    // 1.x
  ZDB_ZR_TREVT = 0xFD20,    // 1.x: the two trigger event words
  ZDB_ZR_SWEVT20 = 0xFD38,  // 2.0
  ZDB_ZR_PC = 0xFE08,
  ZDB_ZR_FE2C = 0xFE2C,
  ZDB_ZR_AREG = 0xFF80,  // address register n at + 4n
  ZDB_ZR_DATA_BOUNDS = 0xC000,
  ZDB_ZR_DATA_BOUNDS2 = 0xC400,
  ZDB_ZR_CODE_BOUNDS = 0xD000,
  ZDB_ZR_CODE_BOUNDS2 = 0xD400,
  ZDB_ZR_DATA_MODE = 0xE000,
  ZDB_ZR_DATA_MODE2 = 0xE080,
  ZDB_ZR_CODE_MODE = 0xE200,
  ZDB_ZR_CODE_MODE2 = 0xE280,
  ZDB_ZR_PAIR_BLOCK = 0xF000,  // 2.0: pair p at + 0x100 p, 80 bytes
};

// One entry of a register list: a 32-bit read or write of `size` bytes at `address` (absolute).
struct ZdbZrAccess {
  uint8_t operation;  // ZAN_TRA_R or ZAN_TRA_W (the 32-bit unit is added)
  uint32_t address;
  void* data;
  uint16_t size;
};

// The 1.x classes, and the register helpers the 2.0 class shares.
class ZdbCoreInstanceQndJtagZr1 : public ZdbCoreInstanceQndJtagBase {
 public:
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
  uint32_t Run(zan_error_word* error) override;
  uint32_t Stop(zan_error_word* error) override;
  uint32_t ReadMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                      uint8_t* buffer, zan_error_word* error) override;
  uint32_t WriteMemory(uint8_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size, uint32_t* done,
                       uint8_t* buffer, zan_error_word* error) override;
  void SwapInstruction(uint32_t address, uint16_t* instruction, zan_error_word* error) override;

  // One 32-bit access at the debug base plus `offset`.
  void Register(uint8_t operation, uint32_t offset, uint32_t* value, zan_error_word* error);
  // Up to 32 accesses in one list on the debug map, checked by the size rule (LIST_RULE).
  void Accesses(std::initializer_list<ZdbZrAccess> accesses, zan_error_word* error);
  void Accesses(const ZdbZrAccess* accesses, unsigned count, zan_error_word* error);
  // The local-memory alias of the 1.3 core: a local window's address as its system alias.
  uint32_t Alias(uint32_t address) const;

  uint8_t cachedRegion_ = 0;   // an instruction was written below 0xC0000000
  uint8_t programMemory_ = 0;  // an instruction was written below 0xA0000000
  uint8_t localAlias_ = 0;     // version 2: local windows go to their system aliases

 protected:
  void Identify(zan_error_word* error) override;
  void StepCore(uint32_t count, zan_error_word* error) override;
  void WritePc(uint64_t pc, zan_error_word* error) override;
  void LoadComparators(zan_error_word* error) override;
  void MarkHits(zan_error_word* error) override;
  uint16_t BreakInstruction() const override { return ZDB_ZR_BREAK_INSTRUCTION; }
  bool SupportsDataKind(uint16_t kind) const override { return kind == ZDB_BP_RW; }
  uint8_t SwapUnit() const override { return ZAN_TRA_WIDTH_32; }

  // The wait of a step: QueryState up to 16 times until halted without error; the PC out.
  bool WaitHalted(uint64_t* pc, zan_error_word* error);
  // From the second step on: the poll, and a used breakpoint hit ends the step.
  bool StepHitCheck(zan_error_word* error);
  virtual void StepLists(uint32_t pc, zan_error_word* error);
  virtual void CacheMaintenance(zan_error_word* error);
  // Read, write with `bits` set, poll until they clear (16 reads), restore the first value.
  void CacheRequest(uint32_t address, uint32_t bits, zan_error_word* error);
  // Loads the cache line around the PC: the core runs onto a code range around a word of the
  // line, then every register it touched is written back.
  void CacheRefill(uint32_t pc, zan_error_word* error);
  // The byte range the load or store before `pc` accessed; false when it is none.
  bool AccessedRange(uint32_t pc, uint32_t* first, uint32_t* last, zan_error_word* error);
  void MarkSoftwareHits(uint64_t pc);
  void MarkCodeHit(unsigned entry, uint64_t pc);

  uint32_t idcode_ = 0;
};

class ZdbCoreInstanceQndUsbZr1 : public ZdbCoreInstanceQndJtagZr1 {
 public:
  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override;
};

class ZdbCoreInstanceQndJtagZr2 : public ZdbCoreInstanceQndJtagZr1 {
 public:
  uint32_t Stop(zan_error_word* error) override;
  uint32_t SetBreakpoint(ZdbBreakpointDescriptor* descriptor, uint32_t* key, ZdbBreakpointStatus** status,
                         uint32_t* result) override;

 protected:
  void Identify(zan_error_word* error) override;
  void StepLists(uint32_t pc, zan_error_word* error) override;
  void LoadComparators(zan_error_word* error) override;
  void MarkHits(zan_error_word* error) override;
  void CacheMaintenance(zan_error_word* error) override;
  bool SupportsDataKind(uint16_t kind) const override { return kind == ZDB_BP_RW || kind == ZDB_BP_RWV; }
  bool RangeTakesPair() const override { return false; }
};

// The creators the class choice calls.
ZdbCoreInstanceBase* zdb_new_jtag_zr1();
ZdbCoreInstanceBase* zdb_new_usb_zr1();
ZdbCoreInstanceBase* zdb_new_jtag_zr2();
