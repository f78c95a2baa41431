// The core connection over the ZDB layer: the 16-bit cores (core type 0x0363, "OstrelV2") and the
// 8-bit cores (0x0364, "Bravel"). Run control, state and triggers go through a core instance of
// the library's own build of the ZDB function table (zdb_function_table()); memory goes through
// client-library lists like every connection. The program counter is the register at 0x81001000:
// reads are answered from the ZDB state record, writes go to DAE_ARW_IP (16-bit core, map 132) or
// the instance's control write (8-bit core). Triggers are ZDB code breakpoints, one per slot.
#pragma once

#include <cstdint>
#include <memory>

#include "zan/mcd/CoreConBc.h"
#include "zan/zdb/ZdbCoreInstance.h"

constexpr uint32_t MCD_ZDB_PC_REGISTER = 0x81001000u;
constexpr uint32_t MCD_ZDB_MAX_REGISTERS = 19;

class CCoreConZdb : public CCoreConBc {
 public:
  // One trigger of a slot: the caller's record and the ZDB breakpoint made from it.
  struct Trig {
    McdStoredTrig desc;
    uint32_t slot = 0;
    ZdbBreakpointDescriptor bp;
    uint32_t key = 0;
    uint8_t captured = 0;
  };

  explicit CCoreConZdb(uint32_t coreType);
  ~CCoreConZdb() override;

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
  void TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map) override;

  ZdbCoreHandle* ZdbCore() const { return zdb_; }

 private:
  bool Sixteen() const;
  Trig* TrigOf(uint32_t trigId);
  // zdb_apply_breakpoints; the activated flag follows its error word.
  zan_error_word ApplyTriggers();
  // The program-counter register of one transaction: a read answered from the ZDB state, a write
  // through DAE_ARW_IP (16-bit) or the control write (8-bit).
  zan_error_word PcTransaction(mcd_tx_st& tx, bool* done);
  void CloseZdb();

  uint32_t coreType_;
  uint8_t debugMap_ = 0;
  ZdbCoreHandle* zdb_ = nullptr;
  uint8_t activated_ = 0;
  uint8_t polled_ = 0;
  uint32_t refused_ = 0;
  // CP as read for the list being executed: where R0-R15 of a 16-bit core lie.
  uint16_t cp_ = 0;
  mcd_memspace_st space_{};
  uint32_t registerCount_ = 0;
  mcd_register_info_st registers_[MCD_ZDB_MAX_REGISTERS] = {};
  std::unique_ptr<Trig> trigs_[MCD_ZAN_TRIG_SLOTS];
  const McdStoredTrig* trigView_[MCD_ZAN_TRIG_SLOTS] = {};
};
