// The ZDB function table: 21 core-level debug operations over an open, mapped and connected
// client-library port. zan_zdb.so hands it out through its one export, zan_zdb_load; the MCD
// library reaches its own copy with zdb_function_table().
//
// Arguments are native words (pointers at full width); integers are 32-bit. A null core handle
// answers PARAMETER (ORed into the error word where there is one, and as the result word).
#pragma once

#include <cstdint>

#include "zan/zdb/ZdbCoreInstance.h"

struct zan_zdb_table {
  const char* description;  // "Automatic DLL Search"
  const char* vendor;       // "Quendra"
  uint8_t version[4];       // 0x01, 0x0F, 0x00, 0x0E
  const char* build_date;
  uint32_t (*zdb_get_core_count)(zan_port* port, zan_error_word* error);
  ZdbCoreHandle* (*zdb_open_core)(zan_port* port, uint16_t coreIndex, uint32_t parameter, uint32_t timeoutMs,
                                  zan_error_word* error);
  uint32_t (*zdb_close_core)(ZdbCoreHandle* core, zan_error_word* error);
  ZdbCoreDescription** (*zdb_get_core_info)(ZdbCoreHandle* core, ZdbCoreDescription** description);
  uint32_t (*zdb_query_state)(ZdbCoreHandle* core, ZdbCoreState* state, zan_error_word* error);
  uint32_t (*zdb_reserved_5)(ZdbCoreHandle* core, uintptr_t a, uintptr_t b, uintptr_t c);
  uint32_t (*zdb_reserved_6)(ZdbCoreHandle* core, uintptr_t a);
  uint32_t (*zdb_read_memory)(ZdbCoreHandle* core, uint32_t map, uint32_t addressLow, uint32_t addressHigh,
                              uint32_t size, uint32_t* done, uint8_t* buffer, zan_error_word* error);
  uint32_t (*zdb_write_memory)(ZdbCoreHandle* core, uint32_t map, uint32_t addressLow, uint32_t addressHigh,
                               uint32_t size, uint32_t* done, uint8_t* buffer, zan_error_word* error);
  uint32_t (*zdb_run)(ZdbCoreHandle* core, zan_error_word* error);
  uint32_t (*zdb_stop)(ZdbCoreHandle* core, zan_error_word* error);
  uint32_t (*zdb_step)(ZdbCoreHandle* core, uint32_t count, zan_error_word* error);
  uint32_t (*zdb_remove_all_breakpoints)(ZdbCoreHandle* core);
  uint32_t (*zdb_remove_breakpoint)(ZdbCoreHandle* core, uint32_t key);
  uint32_t (*zdb_disarm_all_breakpoints)(ZdbCoreHandle* core);
  uint32_t (*zdb_disarm_breakpoint)(ZdbCoreHandle* core, uint32_t key);
  uint32_t (*zdb_get_breakpoint)(ZdbCoreHandle* core, uint32_t key, ZdbBreakpointDescriptor** descriptor,
                                 ZdbBreakpointStatus** status);
  uint32_t (*zdb_list_breakpoints)(ZdbCoreHandle* core, uint32_t* count, uint16_t** keys);
  uint32_t (*zdb_set_breakpoint)(ZdbCoreHandle* core, ZdbBreakpointDescriptor* descriptor, uint32_t* key,
                                 ZdbBreakpointStatus** status, uint32_t* result);
  uint32_t (*zdb_apply_breakpoints)(ZdbCoreHandle* core, zan_error_word* error);
  uint32_t (*zdb_poll_breakpoints)(ZdbCoreHandle* core, zan_error_word* error);
};

// The time-out an opened core gets behind an access hardware whose name begins with this text.
constexpr const char* ZDB_HDL_SIMULATOR_NAME = "HDL Simulator";
constexpr uint32_t ZDB_HDL_SIMULATOR_TIMEOUT = 15000;

// This build's static table.
const zan_zdb_table* zdb_function_table();

#ifdef ZDB_BUILD_ZAN_ZDB
// The client table every operation of the zan_zdb build uses (zan_zdb_load keeps it).
void zdb_set_client_table(const zan_api_table* api);
#endif

// The entry of zan_zdb.so (its type `zan_zdb_load_fn` and name `ZAN_ZDB_LOAD_NAME` are in
// ZanApi.h): keeps `api` as the client table of the process, then returns the table for flag 0, or
// null with PARAMETER ORed in for any other flag.
