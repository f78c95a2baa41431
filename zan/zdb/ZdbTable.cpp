/*
 * Puts a plain function table in front of the core instances. zdb_open_core creates the instance
 * that fits the port type, sets its time-out, opens it and gives out its handle; later calls find
 * the instance through that handle until zdb_close_core deletes it. A null handle, or one without
 * an instance, is turned away before any instance method is reached. In the zan_zdb build the
 * client's function table is kept here too, so it must be set before any port traffic.
 */
#include "zan/zdb/ZdbTable.h"

#include <cstring>
#include <memory>
#include <new>

#include "zan/mcd/McdZanPort.h"
#include "zan/zdb/ZdbBuild.h"
#include "zan/zdb/ZdbCoreInstanceSim.h"

#ifdef ZDB_BUILD_ZAN_ZDB
namespace {
// Null until zdb_set_client_table runs. mcd_zan_api hands it out unchecked, and the simulator
// instance calls straight through it.
const zan_api_table* zdbClientTable = nullptr;
}  // namespace

void zdb_set_client_table(const zan_api_table* api) { zdbClientTable = api; }
const zan_api_table* mcd_zan_api() { return zdbClientTable; }
uint32_t mcd_zan_list_wait_ms() { return kZdbInitialTimeout; }
#endif

namespace {

// The instance behind a handle, or null (PARAMETER ORed into `error` when given).
ZdbCoreInstanceBase* ZdbInstanceOf(ZdbCoreHandle* core, zan_error_word* error) {
  if (core && core->instance) return core->instance;
  if (error) *error |= ZAN_ERR_PARAMETER;
  return nullptr;
}

bool ZdbServedPortType(uint32_t type) {
  return type == ZAN_PORT_JTAG || type == ZAN_PORT_USB || type == ZAN_PORT_COM || type == ZAN_PORT_XCP;
}

bool ZdbMapAllowed(uint32_t map, uint32_t* done, zan_error_word* error) {
  // Only the low byte is tested, matching the cast with which the callers pass the map on: 0x101
  // is judged as map 1.
  const auto m = static_cast<uint8_t>(map);
  if (m <= ZDB_MAX_MEMORY_MAP || m == ZDB_CONTROL_MAP) return true;
  if (done) *done = 0;
  *error |= ZAN_ERR_PARAMETER;
  return false;
}

uint32_t zdb_get_core_count(zan_port* port, zan_error_word* error) {
  const uint32_t type = mcd_zan_port_type(port);
  if (type == ZAN_PORT_SIMULATOR) {
    // A temporary instance is enough, since GetCoreCount takes the port as an argument and needs
    // no Open.
    ZdbCoreInstanceSim probe;
    return probe.GetCoreCount(port, error);
  }
  if (ZdbServedPortType(type)) return zdb_core_count_of_port(port, error);
  *error |= ZAN_ERR_PARAMETER;
  return 0;
}

// Bits already set in `error` stop the call before anything is created. On success the caller
// holds a handle that stays valid until zdb_close_core; on failure nothing is left to close.
ZdbCoreHandle* zdb_open_core(zan_port* port, uint16_t coreIndex, uint32_t parameter, uint32_t timeoutMs,
                             zan_error_word* error) {
  const uint32_t state = mcd_zan_port_state(port);
  if (state != 3 && state != 4) *error |= ZAN_ERR_PORT_ACCESS;
  if (*error != 0) return nullptr;
  const uint32_t type = mcd_zan_port_type(port);
  std::unique_ptr<ZdbCoreInstanceBase> instance;
  if (type == ZAN_PORT_SIMULATOR)
    instance.reset(new (std::nothrow) ZdbCoreInstanceSim);
  else if (ZdbServedPortType(type))
    instance.reset(zdb_create_jtag_instance(port, coreIndex, error));
  else
    *error = ZAN_ERR_PARAMETER;
  // This read serves only to choose the time-out. If the error word is not 0 afterwards, it is
  // cleared and the caller's time-out stays; if the hardware text begins with the HDL simulator's
  // name, the fixed simulator time-out replaces it. The clearing also covers errors from the
  // creation above, which show up below as COMMAND_FAILED.
  uint8_t name[ZAN_ECF_NAME_INFO_SIZE] = {}, hw[ZAN_ECF_INFO_SIZE] = {};
  mcd_zan_read_hw_info(port, hw, error, name);
  if (*error != 0)
    *error = 0;
  else if (std::strncmp(reinterpret_cast<const char*>(hw), ZDB_HDL_SIMULATOR_NAME,
                        std::strlen(ZDB_HDL_SIMULATOR_NAME)) == 0)
    timeoutMs = ZDB_HDL_SIMULATOR_TIMEOUT;
  if (!instance) {
    *error = ZAN_ERR_COMMAND_FAILED;
    return nullptr;
  }
  // Must precede Open, which already exchanges lists with the device and waits with this time-out.
  instance->SetTimeout(timeoutMs);
  ZdbCoreHandle* handle = instance->Open(port, coreIndex, parameter, error);
  // On this return the unique_ptr deletes the instance. After release() the handle is the only way
  // back to it.
  if (*error != 0 || !handle) return nullptr;
  instance.release();
  return handle;
}

// Returns 0 for a valid handle even when Close reports something in `error`. The handle must not
// be used afterwards, because the instance behind it is gone.
uint32_t zdb_close_core(ZdbCoreHandle* core, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  if (!instance) return ZAN_ERR_PARAMETER;
  instance->Close(error);
  delete instance;
  return 0;
}

// Hands back its own `description` argument and no error code; a bad handle shows as a null
// description.
ZdbCoreDescription** zdb_get_core_info(ZdbCoreHandle* core, ZdbCoreDescription** description) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (instance)
    instance->GetCoreInfo(description);
  else if (description)
    *description = nullptr;
  return description;
}

uint32_t zdb_query_state(ZdbCoreHandle* core, ZdbCoreState* state, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->QueryState(state, error) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_reserved_5(ZdbCoreHandle* core, uintptr_t a, uintptr_t b, uintptr_t c) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) return ZAN_ERR_PARAMETER;
  instance->Reserved5(a, b, c);
  return 0;
}

uint32_t zdb_reserved_6(ZdbCoreHandle* core, uintptr_t a) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) return ZAN_ERR_PARAMETER;
  instance->Reserved6(a);
  return 0;
}

uint32_t zdb_read_memory(ZdbCoreHandle* core, uint32_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                         uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  if (!instance) return ZAN_ERR_PARAMETER;
  // A refused map sets `done` to 0 and returns before the instance sees the request.
  if (!ZdbMapAllowed(map, done, error)) return *error;
  return instance->ReadMemory(static_cast<uint8_t>(map), addressLow, addressHigh, size, done, buffer, error);
}

uint32_t zdb_write_memory(ZdbCoreHandle* core, uint32_t map, uint32_t addressLow, uint32_t addressHigh, uint32_t size,
                          uint32_t* done, uint8_t* buffer, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  if (!instance) return ZAN_ERR_PARAMETER;
  if (!ZdbMapAllowed(map, done, error)) return *error;
  return instance->WriteMemory(static_cast<uint8_t>(map), addressLow, addressHigh, size, done, buffer, error);
}

uint32_t zdb_run(ZdbCoreHandle* core, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->Run(error) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_stop(ZdbCoreHandle* core, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->Stop(error) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_step(ZdbCoreHandle* core, uint32_t count, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->Step(count, error) : ZAN_ERR_PARAMETER;
}

// There is no error word, so 0 only says that the handle was valid. The simulator instance keeps a
// failed command and reports it at a later call that has one.
uint32_t zdb_remove_all_breakpoints(ZdbCoreHandle* core) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) return ZAN_ERR_PARAMETER;
  instance->RemoveAllBreakpoints();
  return 0;
}

// The result comes from the instance: for the simulator it is the slot number or its unknown-key
// value.
uint32_t zdb_remove_breakpoint(ZdbCoreHandle* core, uint32_t key) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  return instance ? instance->RemoveBreakpoint(key) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_disarm_all_breakpoints(ZdbCoreHandle* core) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) return ZAN_ERR_PARAMETER;
  instance->DisarmAllBreakpoints();
  return 0;
}

uint32_t zdb_disarm_breakpoint(ZdbCoreHandle* core, uint32_t key) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  return instance ? instance->DisarmBreakpoint(key) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_get_breakpoint(ZdbCoreHandle* core, uint32_t key, ZdbBreakpointDescriptor** descriptor,
                            ZdbBreakpointStatus** status) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) {
    // Clearing the outputs keeps a caller that ignores the return value from following old
    // pointers.
    if (descriptor) *descriptor = nullptr;
    if (status) *status = nullptr;
    return ZAN_ERR_PARAMETER;
  }
  instance->GetBreakpoint(key, descriptor, status);
  return 0;
}

uint32_t zdb_list_breakpoints(ZdbCoreHandle* core, uint32_t* count, uint16_t** keys) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  if (!instance) {
    if (count) *count = 0;
    if (keys) *keys = nullptr;
    return ZAN_ERR_PARAMETER;
  }
  instance->ListBreakpoints(count, keys);
  return 0;
}

uint32_t zdb_set_breakpoint(ZdbCoreHandle* core, ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                            ZdbBreakpointStatus** status, uint32_t* result) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, nullptr);
  // A null descriptor is caught here, because the simulator instance copies from it without a
  // test.
  if (!instance || !descriptor) {
    if (status) *status = nullptr;
    if (result) *result = ZDB_BP_STATUS_ERROR;
    return ZAN_ERR_PARAMETER;
  }
  return instance->SetBreakpoint(descriptor, key, status, result);
}

uint32_t zdb_apply_breakpoints(ZdbCoreHandle* core, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->ApplyBreakpoints(error) : ZAN_ERR_PARAMETER;
}

uint32_t zdb_poll_breakpoints(ZdbCoreHandle* core, zan_error_word* error) {
  ZdbCoreInstanceBase* instance = ZdbInstanceOf(core, error);
  return instance ? instance->PollBreakpoints(error) : ZAN_ERR_PARAMETER;
}

// The entries are matched to the members of zan_zdb_table by position, so a function added or
// moved here must follow that declaration; two neighbours with the same signature could be swapped
// without a compile error.
const zan_zdb_table zdbTable = {
    "Automatic DLL Search",
    ZAN_VENDOR_NAME,
    {0x01, 0x0F, 0x00, 0x0E},
    kZdbBuildDate,
    zdb_get_core_count,
    zdb_open_core,
    zdb_close_core,
    zdb_get_core_info,
    zdb_query_state,
    zdb_reserved_5,
    zdb_reserved_6,
    zdb_read_memory,
    zdb_write_memory,
    zdb_run,
    zdb_stop,
    zdb_step,
    zdb_remove_all_breakpoints,
    zdb_remove_breakpoint,
    zdb_disarm_all_breakpoints,
    zdb_disarm_breakpoint,
    zdb_get_breakpoint,
    zdb_list_breakpoints,
    zdb_set_breakpoint,
    zdb_apply_breakpoints,
    zdb_poll_breakpoints,
};

}  // namespace

// The table has static lifetime, so the client may keep the pointer and must not free it.
const zan_zdb_table* zdb_function_table() { return &zdbTable; }
