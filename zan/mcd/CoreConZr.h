// The core connection of the 32-bit family's cores (core type 0x0361: generations 1.3, 1.3.1,
// 1.6, 1.6E and 1.6P). The core's debug window (status word, event words, program counter,
// registers and comparators) is read and written with client-library lists on map 0; the IO
// status of the access hardware (map 132) tells whether a core is halted, powered down or idle.
// Triggers are instruction breakpoints: a software breakpoint (the debug instruction 0xA000
// written over the program's halfword while the core runs) where the memory takes it, else the
// comparators of the core's generation (CZrDbgRegs13, CZrDbgRegs16).
#pragma once

#include <cstdint>
#include <memory>

#include "zan/mcd/CoreConBc.h"

constexpr uint8_t MCD_ZR_NO_COMPARATOR = 255;
constexpr uint8_t MCD_ZR_SW_COMPARATOR = 254;
constexpr uint32_t MCD_ZR_PC_UNREAD = 225;
constexpr uint32_t MCD_ZR_STATE_MONITOR = 1472;
constexpr uint32_t MCD_ZR_REGISTER_COUNT = 40;

// The comparator set of one core generation: an image of the comparators that Write puts into
// the core's debug window in one list.
class CZrDbgRegs {
 public:
  virtual ~CZrDbgRegs() = default;
  virtual void Bind(zan_port* port, uint32_t timeout, uint8_t map, uint32_t debugBase, uint32_t coreId);
  virtual void Clear() = 0;
  // The comparator taken, or MCD_ZR_NO_COMPARATOR when none is free.
  virtual void AddSingle(uint32_t address, uint8_t* index) = 0;
  virtual void AddRange(uint32_t start, uint32_t end, uint8_t* index) = 0;
  // Comparators that stop the core after every instruction.
  virtual void SetStepRange() = 0;
  virtual void Write(zan_error_word* error) = 0;
  // The program counter and the status word, read in one list.
  virtual void ReadState(zan_error_word* error);
  virtual void HitAddress(uint32_t* address) const { *address = pc_; }

  uint32_t UsedMask() const { return mask_; }
  uint32_t StatusCopy() const { return status_; }

 protected:
  // Runs the entries as one list on the bound port, sent and waited for with the time-out.
  void RunEntries(zan_transaction* entries, uint32_t count, zan_error_word* error);
  static void Entry(zan_transaction* t, uint8_t op, uint8_t map, uint32_t address, uint8_t* data);

  zan_port* port_ = nullptr;
  uint32_t timeout_ = 10000;
  uint8_t map_ = 0;
  uint32_t base_ = 0;
  uint32_t pc_ = MCD_ZR_PC_UNREAD;
  uint32_t status_ = 0;
  uint32_t coreId_ = 0;
  uint32_t mask_ = 0;
};

// Generation 1.3: four address words at +0xD000 and the control word at +0xE200; pair p's bits in
// byte p of the control word, its trigger event word at +0xFD20 + 4p.
class CZrDbgRegs13 : public CZrDbgRegs {
 public:
  void Clear() override;
  void AddSingle(uint32_t address, uint8_t* index) override;
  void AddRange(uint32_t start, uint32_t end, uint8_t* index) override;
  void SetStepRange() override;
  void Write(zan_error_word* error) override;

 private:
  uint32_t control_ = 0;
  uint32_t address_[4] = {};
  uint32_t block_[10] = {};  // +0xFD00 to +0xFD24
};

// Generation 1.6: eight records of (event word, address word) at +0xF000.
class CZrDbgRegs16 : public CZrDbgRegs {
 public:
  void Clear() override;
  void AddSingle(uint32_t address, uint8_t* index) override;
  void AddRange(uint32_t start, uint32_t end, uint8_t* index) override;
  void SetStepRange() override;
  void Write(zan_error_word* error) override;

 private:
  uint32_t event_[8] = {};
  uint32_t address_[8] = {};
  uint32_t block_[5] = {};  // +0xFD00 to +0xFD10
};

// The global address of a core-local address (memory space 0) on a part of `derivative`
// (`version`: the IDCODE's version nibble) for core `coreIndex`.
uint64_t mcd_zan_zr_translate(int derivative, uint32_t version, uint32_t coreIndex, uint64_t address);

class CCoreConZr : public CCoreConBc {
 public:
  // One trigger of a slot.
  struct Trig {
    McdStoredTrig desc;
    uint32_t type = 0;
    uint32_t option = 0;
    uint32_t action = 0;
    uint64_t start = 0;
    uint32_t memSpace = 0;
    uint64_t range = 0;
    uint32_t slot = 0;
    uint8_t comparator = MCD_ZR_NO_COMPARATOR;
    uint8_t software = 0;
    uint16_t saved = 0;
    uint8_t hit = 0;
    CCoreConZr* owner = nullptr;
  };

  CCoreConZr();
  ~CCoreConZr() override;

  mcd_return_et Open(zan_port* port, const uint32_t deviceKey[4], uint32_t coreIndex) override;
  mcd_return_et ActivateTrigSet() override;
  mcd_return_et Close() override;
  mcd_return_et CreateTrig(void* trig, uint32_t* trigId) override;
  mcd_return_et ExecuteTxlist(mcd_txlist_st* txlist) override;
  mcd_return_et QryCoreModes(uint32_t startIndex, uint32_t* num, mcd_core_mode_info_st* modes) override;
  mcd_return_et QryMemSpaces(uint32_t startIndex, uint32_t* num, mcd_memspace_st* spaces) override;
  mcd_return_et QryRegMap(uint32_t groupId, uint32_t startIndex, uint32_t* num, mcd_register_info_st* regs) override;
  mcd_return_et QryRegGroups(uint32_t startIndex, uint32_t* num, mcd_register_group_st* groups) override;
  mcd_return_et QryRstClassInfo(uint8_t rstClass, mcd_rst_info_st* info) override;
  mcd_return_et QryState(mcd_core_state_st* state) override;
  mcd_return_et QryTrigSetState(mcd_trig_set_state_st* state) override;
  mcd_return_et QryTrigState(uint32_t trigId, mcd_trig_state_st* state) override;
  mcd_return_et RemoveTrig(uint32_t trigId) override;
  mcd_return_et RemoveTrigSet() override;
  mcd_return_et Rst(uint32_t classVector, mcd_bool_t rstAndHalt) override;
  mcd_return_et Run(mcd_bool_t global) override;
  mcd_return_et Step(mcd_bool_t global, mcd_core_step_type_et stepType, uint32_t steps) override;
  mcd_return_et Stop(mcd_bool_t global) override;
  zan_error_word RefreshState(uint8_t flag) override;
  void TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) override;

  uint32_t DebugBase() const { return debugBase_; }
  uint16_t HaltMask() const { return haltMask_; }

 private:
  bool Generation13() const;
  bool Generation16() const;
  int Derivative() const;
  bool PortJtag() const;
  void WriteDebugWord(uint32_t address, uint32_t value, zan_error_word* error);
  void ReadDebugWord(uint32_t address, uint32_t* value, zan_error_word* error);
  void DebugEnable(zan_error_word* error);
  // The monitor window of the derivative (false: none).
  bool MonitorWindow(uint32_t* start, uint32_t* end) const;
  void ProgramComparators();
  Trig* HitTrigger();
  Trig* TrigOf(uint32_t trigId);
  // Software breakpoints: plants 0xA000 at the trigger's address (test: tries and restores).
  mcd_return_et PlantSoftware(Trig& trig, bool test);
  mcd_return_et RestoreSoftware(Trig& trig);
  mcd_return_et RemoveWrittenSoftware();
  // One 32-bit word of memory space 0 through ExecuteTxlist.
  mcd_return_et MemoryWord(uint32_t address, bool write, uint32_t* value);
  zan_error_word ResetSequence(uint32_t code, bool halt);
  mcd_return_et StepCore(uint32_t steps);

  uint8_t debugMap_ = 0;
  uint32_t debugBase_ = 0;
  uint16_t haltMask_ = 0;
  mcd_memspace_st space_{};
  std::unique_ptr<Trig> trigs_[MCD_ZAN_TRIG_SLOTS];
  const McdStoredTrig* trigView_[MCD_ZAN_TRIG_SLOTS] = {};
  uint8_t stepMode_ = 0;
  uint8_t activated_ = 0;
  uint8_t stateRead_ = 0;
  uint8_t swWritten_ = 0;
  uint8_t changed_ = 0;
  std::unique_ptr<CZrDbgRegs> regs_;
  mcd_register_info_st registers_[MCD_ZR_REGISTER_COUNT] = {};
};
