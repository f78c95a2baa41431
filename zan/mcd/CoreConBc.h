// The core connection: one object per opened core, made by core type, through which the core
// access table (McdZanCores.h) carries every core-level MCD call. CCoreConBc holds the core's
// error record, core information, trigger information and state, the port and the list block,
// and one virtual operation per core-level export in slot order. Its helpers turn client-library
// error words into MCD errors, repair a lost device connection and run MCD transaction lists
// through client lists (pieces of at most 1024 bytes, lists of at most 32 entries and 1024
// bytes, atomic sequences in lists of their own). An operation a class does not override sets
// "Function is not implemented" (256) and returns 3, except the shared bodies (overlays, custom
// triggers, reset classes, QryTrig and QryTrigSet over trigSlots_). The classes of the core
// types register in mcd_zan_new_core_con.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "zan/include/ZanApi.h"
#include "zan/mcd/McdZanLists.h"
#include "zan/mcd/include/mcd_api.h"

// A stored MCD trigger: the caller's simple (64 bytes) or complex (112 bytes) record.
struct McdStoredTrig {
  uint8_t complex = 0;
  union {
    mcd_trig_simple_core_st simple;
    mcd_trig_complex_core_st full;
  } trig{};
};

constexpr uint32_t MCD_ZAN_TRIG_SLOTS = 1024;
constexpr uint32_t MCD_ZAN_TRIG_ID_BASE = 0x51C00000u;
constexpr uint32_t MCD_ZAN_TRIG_ID_FAILED = 0xEEEEEEEEu;
// The error text of a register transaction whose size does not fit its register.
constexpr const char* MCD_ZAN_REGISTER_WIDTH_TEXT = "Attempted to access core register with non-matching access width";
// The error text of a register transaction that needs the core in debug state.
constexpr const char* MCD_ZAN_REGISTER_STATE_TEXT =
    "Core registers can only be accessed while the core is in debug state";
// An addr_space_id of this value with any low byte addresses the client-library map of the low byte.
constexpr uint32_t MCD_ZAN_RAW_MAP_SPACE = 0x5C5C5C00u;

class CCoreConBc {
 public:
  CCoreConBc();
  CCoreConBc(const CCoreConBc&) = delete;
  CCoreConBc& operator=(const CCoreConBc&) = delete;
  virtual ~CCoreConBc() = default;

  // The operations in their slot order.
  // Opens core `coreIndex` of the device on `port` with the device key record.
  virtual mcd_return_et Open(zan_port* port, const uint32_t deviceKey[4], uint32_t coreIndex);
  virtual mcd_return_et ActivateTrigSet();
  virtual mcd_return_et Close();
  virtual mcd_return_et ChlClose(const mcd_chl_st* channel);
  virtual mcd_return_et ChlOpen(mcd_chl_st* channel);
  virtual mcd_return_et ChlReset(const mcd_chl_st* channel);
  virtual mcd_return_et CreateTrig(void* trig, uint32_t* trigId);
  virtual mcd_return_et ExecuteTxlist(mcd_txlist_st* txlist);
  virtual mcd_return_et QryCurrentTime(uint64_t* currentTime);
  virtual mcd_return_et QryActiveOverlays(uint32_t startIndex, uint32_t* num, uint32_t* overlays);
  virtual mcd_return_et QryCoreModes(uint32_t startIndex, uint32_t* num, mcd_core_mode_info_st* modes);
  virtual mcd_return_et QryCtrigs(uint32_t startIndex, uint32_t* num, mcd_ctrig_info_st* ctrigs);
  virtual mcd_return_et QryMemBlocks(uint32_t memSpaceId, uint32_t startIndex, uint32_t* num, mcd_memblock_st* blocks);
  virtual mcd_return_et QryMemSpaces(uint32_t startIndex, uint32_t* num, mcd_memspace_st* spaces);
  virtual mcd_return_et QryRegCompound(uint32_t compoundId, uint32_t startIndex, uint32_t* num, uint32_t* ids);
  virtual mcd_return_et QryRegMap(uint32_t groupId, uint32_t startIndex, uint32_t* num, mcd_register_info_st* regs);
  virtual mcd_return_et QryRegGroups(uint32_t startIndex, uint32_t* num, mcd_register_group_st* groups);
  virtual mcd_return_et QryRstClasses(uint32_t* classVector);
  virtual mcd_return_et QryRstClassInfo(uint8_t rstClass, mcd_rst_info_st* info);
  virtual mcd_return_et QryState(mcd_core_state_st* state);
  virtual mcd_return_et QryTrig(uint32_t trigId, uint32_t maxSize, void* trig);
  virtual mcd_return_et QryTrigSet(uint32_t startIndex, uint32_t* num, uint32_t* trigIds);
  virtual mcd_return_et QryTrigSetState(mcd_trig_set_state_st* state);
  virtual mcd_return_et QryTrigState(uint32_t trigId, mcd_trig_state_st* state);
  virtual mcd_return_et ReceiveMsg(const mcd_chl_st* channel, uint32_t timeout, uint32_t* len, uint8_t* msg);
  virtual mcd_return_et RemoveTrig(uint32_t trigId);
  virtual mcd_return_et RemoveTrigSet();
  virtual mcd_return_et Rst(uint32_t classVector, mcd_bool_t rstAndHalt);
  virtual mcd_return_et Run(mcd_bool_t global);
  virtual mcd_return_et RunUntil(mcd_bool_t global, mcd_bool_t absoluteTime, uint64_t runUntilTime);
  virtual mcd_return_et SendMsg(const mcd_chl_st* channel, uint32_t len, const uint8_t* msg);
  virtual mcd_return_et Step(mcd_bool_t global, mcd_core_step_type_et stepType, uint32_t steps);
  virtual mcd_return_et Stop(mcd_bool_t global);
  // Further client-library error bits after a device reset was reported (none here).
  virtual zan_error_word RefreshState(uint8_t flag);
  // The map and address of a transaction whose addr_space_id names no raw map: here the low byte
  // of addr_space_id and the address unchanged.
  virtual void TranslateAddress(const mcd_tx_st* tx, uint64_t* address, uint8_t* map);

  const mcd_error_info_st& ErrorInfo() const { return error_; }
  void ClearError();
  uint32_t MaxPayload() const { return maxPayload_; }
  const mcd_trig_info_st& TrigInfo() const { return trigInfo_; }

  // Fills the error record (a missing text: the code's standard text) and returns `status`.
  mcd_return_et SetError(const char* text, uint32_t code, mcd_return_et status = MCD_RET_ACT_HANDLE_ERROR,
                         uint32_t events = 0);
  // The record for a client-library error word (read flag: the failed access was a read); a
  // code of 0 lets the word choose it. Returns the record's status.
  mcd_return_et MapZanError(zan_error_word error, uint8_t readFlag, uint32_t code);
  // Finds the access hardware again when it lost the device (on another port index of the same
  // port type, then re-opening in place); 0 when the connection stands.
  mcd_return_et CheckConnection(uint32_t code);
  // Appends the pieces of one transaction to the list block.
  mcd_return_et AddTransaction(const mcd_tx_st* tx);
  // Runs an MCD transaction list through client lists; fills num_bytes_ok and num_tx_ok.
  mcd_return_et ExecuteTransactions(mcd_txlist_st* list, uint32_t code);
  // Runs a list whose transactions `special` picks one by one through `serve` (which gives 0
  // when it did its transaction whole, else the record's status), the others as client lists
  // in between, in the list's order; the first failure ends the list with its error.
  mcd_return_et ExecuteAroundSpecial(mcd_txlist_st* list, const std::function<bool(const mcd_tx_st&)>& special,
                                     const std::function<mcd_return_et(mcd_tx_st&)>& serve);
  // One read or write through ExecuteTransactions; a transaction not done sets `code`.
  mcd_return_et ExecuteOne(const mcd_addr_st* addr, uint32_t code, bool write, uint32_t size, uint8_t* data);
  // Switches the access hardware's run indicator for core 0 when the state changed.
  mcd_return_et SetRunIndicator(bool running, uint32_t code);
  mcd_return_et CopyTrig(const McdStoredTrig* stored, uint32_t size, void* buffer);
  mcd_return_et CopyRegisters(uint32_t startIndex, uint32_t groupId, uint32_t* count, mcd_register_info_st* out,
                              uint32_t tableLength, const mcd_register_info_st* table);
  mcd_return_et CopyMemSpaces(uint32_t startIndex, uint32_t* count, mcd_memspace_st* out, const mcd_memspace_st* table);
  // The client-library map and address of a transaction.
  void MapOf(const mcd_tx_st* tx, uint64_t* address, uint8_t* map);

  // The list block of the last execution (tests read the pieces and lists from it).
  const mcd_zan_list_block& ListBlock() const { return *block_; }

 protected:
  mcd_return_et NotImplemented() { return SetError(nullptr, MCD_ERR_FN_UNIMPLEMENTED); }

  uint8_t accessWidth_ = 4;
  uint8_t runIndicator_ = 255;
  mcd_error_info_st error_{};
  mcd_core_con_info_st coreInfo_{};
  uint32_t deviceId_ = 0;
  mcd_trig_info_st trigInfo_{};
  mcd_core_state_st state_{};
  uint32_t previousState_ = 0;
  uint32_t coreIndex_ = 0;
  uint32_t maxPayload_ = 16384;
  uint32_t resetClasses_ = 1;
  uint8_t simulator_ = 0;
  uint8_t monitor_ = 0;
  zan_port* port_ = nullptr;
  uint8_t hwRecord_[ZAN_ECF_INFO_SIZE] = {};
  uint32_t timeout_ = 10000;
  std::unique_ptr<mcd_zan_list_block> block_;
  // Kept for re-opening after a lost connection.
  uint32_t deviceKey_[4] = {};
  // Set while Open maps its own errors: no connection check (which would re-open) then.
  bool opening_ = false;
  // The trigger slots the shared QryTrig and QryTrigSet bodies walk (none by default).
  const McdStoredTrig* const* trigSlots_ = nullptr;
};

// The connection object of a core type, or null when no class serves the type.
CCoreConBc* mcd_zan_new_core_con(uint32_t coreType);

// Test entries of the factory: a creator for a core type, taken before the classes' own;
// null removes it. Returns the creator it replaces.
using McdCoreConCreator = CCoreConBc* (*)();
McdCoreConCreator mcd_zan_set_core_con_creator(uint32_t coreType, McdCoreConCreator creator);
