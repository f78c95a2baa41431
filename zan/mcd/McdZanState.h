// The MCD library's one state per process (client library, initialised flag, library error
// record, server table, core list, core handle entries), its error records and their standard
// texts, initialisation and exit.
#pragma once

#include <cstdint>

#include "zan/include/ZanApi.h"
#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanServers.h"
#include "zan/mcd/include/mcd_api.h"

constexpr uint32_t MCD_ZAN_MAX_SERVERS = 256;
constexpr uint32_t MCD_ZAN_MAX_ENTRIES = 256;
constexpr uint32_t MCD_ZAN_TABLE_VERSION = 4;
constexpr const char* MCD_ZAN_AUTHOR = "SPRINT Release";
constexpr const char* MCD_ZAN_VENDOR = "Quendra Technologies";
constexpr const char* MCD_ZAN_DATE = "Aug  9 2013";
// The client library's file, looked for beside this library first.
constexpr const char* MCD_ZAN_CLIENT_LIBRARY = "zan_api.so";

struct mcd_zan_state {
  void* module = nullptr;                // the client library, once loaded
  const zan_api_table* table = nullptr;  // its function table, or none
  uint8_t initialized = 0;
  mcd_error_info_st error{};  // the library error record
  mcd_zan_server* servers[MCD_ZAN_MAX_SERVERS] = {};
  mcd_zan_core_record cores[MCD_ZAN_MAX_CORES];
  uint32_t coreCount = 0;
  mcd_zan_core_entry entries[MCD_ZAN_MAX_ENTRIES];
  uint32_t entriesUsed = 0;
};

mcd_zan_state& mcd_zan_lib();
// The loaded client library's table, or null.
const zan_api_table* mcd_zan_api();

// The standard text of an error code; "Unknown MCD error code" for any other.
const char* mcd_zan_error_text(uint32_t code);
// Fills a record: the text bounded to the record, a missing text replaced by the standard text
// for codes below MCD_ERR_CUSTOM_LO.
void mcd_zan_fill_error(mcd_error_info_st* info, mcd_return_et status, uint32_t code, uint32_t events,
                        const char* text);
void mcd_zan_clear_error(mcd_error_info_st* info);
// The library record to status 3, events 0, the code and the text; returns 3.
mcd_return_et mcd_zan_set_error(uint32_t code, const char* text = nullptr);
void mcd_zan_clear_library_error();
// The library record as "MCD API not used properly" (257) unless the library is initialised
// with a client-library table: true when the call may go on.
bool mcd_zan_table_ready();

mcd_return_et mcd_zan_initialize(const mcd_api_version_st* version, mcd_impl_version_info_st* impl, bool versionOnly);
void mcd_zan_exit_all();
