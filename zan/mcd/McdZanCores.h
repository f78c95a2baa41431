// MCD systems, devices and cores: the core list that open servers fill, the 256 core handle
// entries, the core access table through which every core-level export reaches a core's
// connection object, the core counts, types and names by device family and derivative, and
// the bodies of the system, device and core exports.
#pragma once

#include <atomic>
#include <cstdint>

#include "zan/include/ZanApi.h"
#include "zan/mcd/CoreConBc.h"
#include "zan/mcd/include/mcd_api.h"

struct mcd_zan_server;
struct mcd_zan_core_access_table;

constexpr uint32_t MCD_ZAN_MAX_CORES = 256;

// Core type codes.
constexpr uint32_t MCD_ZAN_CORE_ZR = 0x0361;
constexpr uint32_t MCD_ZAN_CORE_PVX = 0x0362;
constexpr uint32_t MCD_ZAN_CORE_OSTREL = 0x0363;
constexpr uint32_t MCD_ZAN_CORE_BRAVEL = 0x0364;
constexpr uint32_t MCD_ZAN_CORE_CORTEX = 40;

// A record of the core list: the standard's core information and the server it came from.
struct mcd_zan_core_record {
  mcd_core_con_info_st info{};
  mcd_zan_server* owner = nullptr;
};

// A core handle entry; free while `table` is null.
struct mcd_zan_core_entry {
  const mcd_zan_core_access_table* table = nullptr;
  mcd_core_con_info_st info{};
  zan_port* port = nullptr;
  uint8_t queryOnly = 0;
  int64_t coreIndex = -1;
  CCoreConBc* connection = nullptr;
  mcd_core_st handle{};
  std::atomic<uint8_t> busy{0};
  std::atomic<uint8_t> collision{0};
};

// The core access table: a head, then one function per operation in its fixed order.
struct mcd_zan_core_access_table {
  const char* description;
  const char* vendor;
  uint32_t zero;
  mcd_api_version_st version;
  const char* date;
  mcd_return_et (*device_description)(mcd_zan_core_entry* e, mcd_char_t* url, uint32_t* urlLength);
  mcd_return_et (*list_cores)(mcd_zan_core_entry* e, uint32_t* count, mcd_core_con_info_st* records);
  void (*error_info)(mcd_zan_core_entry* e, mcd_error_info_st* info);
  mcd_return_et (*open)(mcd_zan_core_entry* e, uint32_t coreIndex, bool* portReleased);
  void (*close)(mcd_zan_core_entry* e);
  mcd_return_et (*activate_trig_set)(mcd_zan_core_entry* e);
  mcd_return_et (*chl_close)(mcd_zan_core_entry* e, const mcd_chl_st* channel);
  mcd_return_et (*chl_open)(mcd_zan_core_entry* e, mcd_chl_st* channel);
  mcd_return_et (*chl_reset)(mcd_zan_core_entry* e, const mcd_chl_st* channel);
  mcd_return_et (*create_trig)(mcd_zan_core_entry* e, void* trig, uint32_t* trigId);
  mcd_return_et (*execute_txlist)(mcd_zan_core_entry* e, mcd_txlist_st* txlist);
  mcd_return_et (*qry_active_overlays)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, uint32_t* overlays);
  mcd_return_et (*qry_core_modes)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, mcd_core_mode_info_st* m);
  mcd_return_et (*qry_ctrigs)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, mcd_ctrig_info_st* c);
  mcd_return_et (*qry_current_time)(mcd_zan_core_entry* e, uint64_t* time);
  mcd_return_et (*qry_max_payload_size)(mcd_zan_core_entry* e, uint32_t* maxPayload);
  mcd_return_et (*qry_mem_blocks)(mcd_zan_core_entry* e, uint32_t space, uint32_t start, uint32_t* num,
                                  mcd_memblock_st* blocks);
  mcd_return_et (*qry_mem_spaces)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, mcd_memspace_st* spaces);
  mcd_return_et (*qry_reg_compound)(mcd_zan_core_entry* e, uint32_t id, uint32_t start, uint32_t* num, uint32_t* ids);
  mcd_return_et (*qry_reg_groups)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, mcd_register_group_st* g);
  mcd_return_et (*qry_reg_map)(mcd_zan_core_entry* e, uint32_t group, uint32_t start, uint32_t* num,
                               mcd_register_info_st* regs);
  mcd_return_et (*qry_rst_class_info)(mcd_zan_core_entry* e, uint8_t rstClass, mcd_rst_info_st* info);
  mcd_return_et (*qry_rst_classes)(mcd_zan_core_entry* e, uint32_t* classVector);
  mcd_return_et (*qry_state)(mcd_zan_core_entry* e, mcd_core_state_st* state);
  mcd_return_et (*qry_trig)(mcd_zan_core_entry* e, uint32_t trigId, uint32_t maxSize, void* trig);
  mcd_return_et (*qry_trig_info)(mcd_zan_core_entry* e, mcd_trig_info_st* info);
  mcd_return_et (*qry_trig_set)(mcd_zan_core_entry* e, uint32_t start, uint32_t* num, uint32_t* ids);
  mcd_return_et (*qry_trig_set_state)(mcd_zan_core_entry* e, mcd_trig_set_state_st* state);
  mcd_return_et (*qry_trig_state)(mcd_zan_core_entry* e, uint32_t trigId, mcd_trig_state_st* state);
  mcd_return_et (*receive_msg)(mcd_zan_core_entry* e, const mcd_chl_st* channel, uint32_t timeout, uint32_t* len,
                               uint8_t* msg);
  mcd_return_et (*remove_trig)(mcd_zan_core_entry* e, uint32_t trigId);
  mcd_return_et (*remove_trig_set)(mcd_zan_core_entry* e);
  mcd_return_et (*rst)(mcd_zan_core_entry* e, uint32_t classVector, mcd_bool_t rstAndHalt);
  mcd_return_et (*run)(mcd_zan_core_entry* e, mcd_bool_t global);
  mcd_return_et (*run_until)(mcd_zan_core_entry* e, mcd_bool_t global, mcd_bool_t absolute, uint64_t time);
  mcd_return_et (*send_msg)(mcd_zan_core_entry* e, const mcd_chl_st* channel, uint32_t len, const uint8_t* msg);
  mcd_return_et (*step)(mcd_zan_core_entry* e, mcd_bool_t global, mcd_core_step_type_et type, uint32_t steps);
  mcd_return_et (*stop)(mcd_zan_core_entry* e, mcd_bool_t global);
};

extern const mcd_zan_core_access_table mcd_zan_core_access_table_instance;

// Cores of a device by its IDCODE: the 32-bit family's count by derivative, 1 for the
// single-core families, 0 for any other.
uint32_t mcd_zan_core_count_of_id(uint32_t id);
uint32_t mcd_zan_cores_of_device(uint32_t id);
// The core type code of core n (0 for none).
uint32_t mcd_zan_core_type_of(uint32_t id, uint32_t n);
// Writes the name ("Core %d: ..."), core type and version code of core n into the record;
// a core the table does not name keeps an empty name and type 0.
void mcd_zan_name_core(uint32_t id, uint32_t n, mcd_core_con_info_st* record);
// The base record of the port's device: host, server port, system, access hardware, device.
void mcd_zan_fill_core_info(zan_port* port, mcd_core_con_info_st* record);
// The device key record from a device key text.
void mcd_zan_device_key(const char* text, uint32_t key[4]);

// The entry a core handle names, or null.
mcd_zan_core_entry* mcd_zan_entry_of(const mcd_core_st* core);
// Takes and binds an entry; with a core index other than -1 opens that core. 0 with the handle.
mcd_return_et mcd_zan_alloc_core(const mcd_core_con_info_st* info, zan_port* port, bool queryOnly, int64_t coreIndex,
                                 mcd_core_st** core, bool* portReleased = nullptr);
// The table's close, then the entry is freed.
void mcd_zan_free_core(mcd_zan_core_entry* entry);
void mcd_zan_close_core_of_port(const zan_port* port);
// Appends the cores of the server's access hardware to the core list.
void mcd_zan_collect_cores(mcd_zan_server* server);
// The table layer's own error record (entries without a connection object).
mcd_error_info_st& mcd_zan_table_error();

// The bodies of the system, device and core exports.
mcd_return_et mcd_zan_qry_systems(uint32_t startIndex, uint32_t* count, mcd_core_con_info_st* records);
mcd_return_et mcd_zan_qry_devices(const mcd_core_con_info_st* system, uint32_t startIndex, uint32_t* count,
                                  mcd_core_con_info_st* records);
mcd_return_et mcd_zan_qry_cores(const mcd_core_con_info_st* filter, uint32_t startIndex, uint32_t* count,
                                mcd_core_con_info_st* records);
mcd_return_et mcd_zan_open_core(const mcd_core_con_info_st* info, mcd_core_st** core);
mcd_return_et mcd_zan_open_port_core(zan_port* port, uint32_t coreIndex, mcd_core_st** core);
mcd_return_et mcd_zan_close_core(const mcd_core_st* core);
mcd_return_et mcd_zan_get_port(const mcd_core_st* core, zan_port** port);
