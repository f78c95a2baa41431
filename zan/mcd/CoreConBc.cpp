#include "zan/mcd/CoreConBc.h"

#include <cstring>
#include <map>

#include "zan/mcd/McdZanState.h"

mcd_return_et CCoreConBc::Open(zan_port*, const uint32_t*, uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::ActivateTrigSet() { return NotImplemented(); }
mcd_return_et CCoreConBc::Close() {
  ClearError();
  return MCD_RET_ACT_NONE;
}
mcd_return_et CCoreConBc::ChlClose(const mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ChlOpen(mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ChlReset(const mcd_chl_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::CreateTrig(void*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ExecuteTxlist(mcd_txlist_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryCurrentTime(uint64_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryActiveOverlays(uint32_t, uint32_t*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryCoreModes(uint32_t, uint32_t*, mcd_core_mode_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryCtrigs(uint32_t, uint32_t*, mcd_ctrig_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryMemBlocks(uint32_t, uint32_t, uint32_t*, mcd_memblock_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryMemSpaces(uint32_t, uint32_t*, mcd_memspace_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegCompound(uint32_t, uint32_t, uint32_t*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegMap(uint32_t, uint32_t, uint32_t*, mcd_register_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRegGroups(uint32_t, uint32_t*, mcd_register_group_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRstClasses(uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryRstClassInfo(uint8_t, mcd_rst_info_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryState(mcd_core_state_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryTrig(uint32_t, uint32_t, void*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryTrigSet(uint32_t, uint32_t*, uint32_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryTrigSetState(mcd_trig_set_state_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::QryTrigState(uint32_t, mcd_trig_state_st*) { return NotImplemented(); }
mcd_return_et CCoreConBc::ReceiveMsg(const mcd_chl_st*, uint32_t, uint32_t*, uint8_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::RemoveTrig(uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::RemoveTrigSet() { return NotImplemented(); }
mcd_return_et CCoreConBc::Rst(uint32_t, mcd_bool_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::Run(mcd_bool_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::RunUntil(mcd_bool_t, mcd_bool_t, uint64_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::SendMsg(const mcd_chl_st*, uint32_t, const uint8_t*) { return NotImplemented(); }
mcd_return_et CCoreConBc::Step(mcd_bool_t, mcd_core_step_type_et, uint32_t) { return NotImplemented(); }
mcd_return_et CCoreConBc::Stop(mcd_bool_t) { return NotImplemented(); }

void CCoreConBc::ClearError() { mcd_zan_clear_error(&error_); }

mcd_return_et CCoreConBc::SetError(const char* text, uint32_t code, mcd_return_et status, uint32_t events) {
  mcd_zan_fill_error(&error_, status, code, events, text);
  return status;
}

namespace {

std::map<uint32_t, McdCoreConCreator>& CoreConTestCreators() {
  static std::map<uint32_t, McdCoreConCreator> creators;
  return creators;
}

}  // namespace

McdCoreConCreator mcd_zan_set_core_con_creator(uint32_t coreType, McdCoreConCreator creator) {
  auto& creators = CoreConTestCreators();
  McdCoreConCreator old = nullptr;
  auto it = creators.find(coreType);
  if (it != creators.end()) {
    old = it->second;
    creators.erase(it);
  }
  if (creator) creators[coreType] = creator;
  return old;
}

CCoreConBc* mcd_zan_new_core_con(uint32_t coreType) {
  auto& creators = CoreConTestCreators();
  auto it = creators.find(coreType);
  if (it != creators.end()) return it->second();
  // The classes of the core types get their lines here: 0x0361 the 32-bit family, 0x0363 and
  // 0x0364 the cores over the ZDB layer, 40 the Cortex-M cores.
  return nullptr;
}
