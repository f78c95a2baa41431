// The core connection of the Cortex-M cores (core type 40): the ARM debug registers (DHCSR,
// DCRSR, DCRDR, DEMCR, DFSR), the breakpoint unit (FPB) and the data watchpoint unit (DWT), all
// as 32-bit accesses through the base's transaction lists. Triggers are software breakpoints
// (BKPT written into target memory while the core runs) or comparators; the core state comes
// from polling DHCSR, with trigger hits from DFSR, the PC and the DWT's MATCHED bits.
#pragma once

#include <cstdint>
#include <memory>

#include "zan/mcd/CoreConBc.h"

constexpr uint32_t MCD_SARNB_HW_SLOTS = 32;
constexpr uint32_t MCD_SARNB_HW_ID_BASE = 0x51C00400u;
constexpr uint32_t MCD_SARNB_REG_SPACE = 0x10101010u;
constexpr uint32_t MCD_SARNB_MAX_REGS = 60;
constexpr uint32_t MCD_SARNB_IMAGE_SIZE = 320;

class CCoreConSarnB : public CCoreConBc {
 public:
  // One trigger; the tables own them.
  struct TrigEntry {
    McdStoredTrig desc;  // the caller's record with the implementation chosen as its option
    CCoreConSarnB* owner = nullptr;
    uint8_t active = 0;
    mcd_trig_state_st state{};
    uint64_t stamp = 0;
    uint8_t evaluated = 0;
    uint8_t hit = 0;
    uint32_t address = 0;
    // software entries
    uint8_t inserted = 0;
    uint8_t saved[2] = {};
    // hardware entries
    uint32_t fpbValue = 0;
    uint8_t enabled = 0;
    uint32_t dwtFunction = 0;
    int32_t dwtComp = -1;
    uint32_t dwtAddress = 0;
  };

  CCoreConSarnB();
  ~CCoreConSarnB() override;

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
  mcd_return_et QryTrig(uint32_t trigId, uint32_t maxSize, void* trig) override;
  mcd_return_et QryTrigSet(uint32_t startIndex, uint32_t* num, uint32_t* trigIds) override;
  mcd_return_et QryTrigSetState(mcd_trig_set_state_st* state) override;
  mcd_return_et QryTrigState(uint32_t trigId, mcd_trig_state_st* state) override;
  mcd_return_et RemoveTrig(uint32_t trigId) override;
  mcd_return_et RemoveTrigSet() override;
  mcd_return_et Rst(uint32_t classVector, mcd_bool_t rstAndHalt) override;
  mcd_return_et Run(mcd_bool_t global) override;
  mcd_return_et Step(mcd_bool_t global, mcd_core_step_type_et stepType, uint32_t steps) override;
  mcd_return_et Stop(mcd_bool_t global) override;
  void TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) override;

  uint32_t CodeComparators() const { return codeComps_; }
  uint32_t DwtComparators() const { return dwtComps_; }
  bool ReadWatchSupported() const { return readWatch_ != 0; }
  bool WriteWatchSupported() const { return writeWatch_ != 0; }
  // What the comparators should hold (16 FPB words, then 16 DWT entries of four words).
  const uint8_t* DesiredImage() const { return desired_; }

 private:
  bool Pending() const { return error_.return_status != MCD_RET_ACT_NONE; }
  bool ReadDebugWord(uint32_t address, uint32_t code, uint32_t* value);
  bool WriteDebugWord(uint32_t address, uint32_t value, uint32_t code);
  bool CheckPort(uint32_t code);
  bool ExecuteListChecked(mcd_txlist_st* list, uint32_t code);
  bool AccessCoreReg(uint8_t* data, const mcd_register_info_st& reg, bool write, uint32_t code);
  bool ReadPc(uint32_t code, uint32_t* pc);
  void EnableDebug(bool halt);
  bool PollState(uint32_t code);
  bool WaitStepDone();
  void StartCore(uint32_t dhcsr);
  void SetMaskInts(uint8_t mask);
  bool HasIpTriggers() const;
  bool AllocComparators();
  void WriteComparators(bool withDwt, uint32_t code);
  bool ArmTriggers(bool skipAtPc);
  bool InsertBkpt(uint32_t address, uint8_t* save, uint32_t code);
  bool RemoveBkpt(uint32_t address, const uint8_t* saved, uint32_t code);
  void RemoveInsertedBkpts(uint32_t code);
  void DeleteTriggers(bool always);
  bool EvalHwTrigHits(uint32_t code, bool stateChanged, bool dfsrValid, uint32_t dfsr, bool pcValid, uint32_t pc);
  bool EvalSwTrigHits(bool pcValid, uint32_t pc);
  void NoteHit(TrigEntry& entry, uint32_t id);
  TrigEntry* EntryOf(uint32_t trigId);
  void BuildRegisterTable();

  uint32_t codeComps_ = 0;
  uint32_t dwtComps_ = 0;
  uint8_t readWatch_ = 0;
  uint8_t writeWatch_ = 0;
  uint8_t m4_ = 0;
  std::unique_ptr<TrigEntry> sw_[MCD_ZAN_TRIG_SLOTS];
  std::unique_ptr<TrigEntry> hw_[MCD_SARNB_HW_SLOTS];
  uint8_t desired_[MCD_SARNB_IMAGE_SIZE] = {};
  uint8_t written_[MCD_SARNB_IMAGE_SIZE];
  uint8_t fpbVerified_ = 0;
  uint8_t dwtVerified_ = 0;
  uint8_t stopRequested_ = 0;
  uint8_t eventToReport_ = 1;
  uint8_t dfsrDirty_ = 1;
  uint8_t maskInts_ = 0xFF;
  uint64_t refresh_ = 0;
  uint64_t setStatePoll_ = ~0ull;  // the poll of the last trigger set state query
  mcd_register_info_st regs_[MCD_SARNB_MAX_REGS] = {};
  uint8_t regCount_ = 0;
  mcd_memspace_st spaces_[2] = {};
};
