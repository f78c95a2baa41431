// The core connection: one object per opened core, made by core type, through which the core
// access table (McdZanCores.h) carries every core-level MCD call. CCoreConBc holds the core's
// error record, its trigger information and maximum payload, and one virtual operation per
// core-level export; an operation a class does not override sets "Function is not implemented"
// (256) and returns 3. The classes of the core types register in mcd_zan_new_core_con.
#pragma once

#include <cstdint>

#include "zan/include/ZanApi.h"
#include "zan/mcd/include/mcd_api.h"

class CCoreConBc {
 public:
  CCoreConBc() = default;
  CCoreConBc(const CCoreConBc&) = delete;
  CCoreConBc& operator=(const CCoreConBc&) = delete;
  virtual ~CCoreConBc() = default;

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

  const mcd_error_info_st& ErrorInfo() const { return error_; }
  void ClearError();
  uint32_t MaxPayload() const { return maxPayload_; }
  const mcd_trig_info_st& TrigInfo() const { return trigInfo_; }

  // Fills the error record (a missing text: the code's standard text) and returns `status`.
  mcd_return_et SetError(const char* text, uint32_t code, mcd_return_et status = MCD_RET_ACT_HANDLE_ERROR,
                         uint32_t events = 0);

 protected:
  mcd_return_et NotImplemented() { return SetError(nullptr, MCD_ERR_FN_UNIMPLEMENTED); }

  mcd_error_info_st error_{};
  mcd_trig_info_st trigInfo_{};
  uint32_t maxPayload_ = 16384;
};

// The connection object of a core type, or null when no class serves the type.
CCoreConBc* mcd_zan_new_core_con(uint32_t coreType);

// Test entries of the factory: a creator for a core type, taken before the classes' own;
// null removes it. Returns the creator it replaces.
using McdCoreConCreator = CCoreConBc* (*)();
McdCoreConCreator mcd_zan_set_core_con_creator(uint32_t coreType, McdCoreConCreator creator);
