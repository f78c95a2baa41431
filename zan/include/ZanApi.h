// The device access client library zan_api.so as its callers see it: the entry
// `zan_api_load`, the function table `zan_api_table`, the port handle, the transaction lists and
// the server list. This header is the one definition of these for every user of the library.
//
// Every function takes an error word pointer last (except sleep_ms) and ORs its classes into it;
// callers clear the word before the call. Nothing throws.
#pragma once

#include <cstdint>

#include "zan/include/ZanProtocol.h"

// ---- Server list ---------------------------------------------------------------------------

constexpr uint32_t ZAN_MAX_SERVERS = 16;

// The answer of get_zan_servers and get_zan_startable_servers.
struct zan_server_list {
  uint32_t count = 0;
  zan_server_info servers[ZAN_MAX_SERVERS];
};

// ---- Transaction lists ---------------------------------------------------------------------

// One transaction of a client list. The library writes `status`, `error` and `done`; on input
// a status of ZAN_TRA_GROUP_MARK marks an entry that belongs with the next one.
struct zan_transaction {
  uint8_t operation = 0;  // bits 0-1 ZAN_TRA_R/W/RW/WR, 4 / 8: 16 / 32-bit units
  uint8_t map = 0;        // address map; 132 is the access hardware itself
  uint16_t count = 0;     // byte count
  uint8_t status = 0;     // result status bits (ZAN_RES_*)
  uint8_t error = 0;      // device error classes of this entry
  uint16_t done = 0;      // bytes done
  uint32_t address = 0;
  void* data = nullptr;   // host buffer of `count` bytes (a fill: its 32-bit pattern)
};
constexpr uint8_t ZAN_TRA_GROUP_MARK = 10;
constexpr uint8_t ZAN_TRA_WIDTH_16 = 4;
constexpr uint8_t ZAN_TRA_WIDTH_32 = 8;

// A client list: `count` entries that lie one after another from `entries`. At most 255.
struct zan_list {
  uint32_t flags = 0;     // 0; ZAN_LIST_CONTROL_IGNORE: the data is not counted;
                          // ZAN_LIST_CONTROL_REPORT_RESET goes into every packet's list control
  uint32_t unused = 0;
  uint8_t count = 0;      // the caller writes this byte only
  uint8_t unused_count[3] = {};
  zan_transaction* entries = nullptr;
};

// ---- Port handle ---------------------------------------------------------------------------

// Port states (`*state`): no connection, the server port open (mapped or not) without a
// device, a device connected, a device initialised. Ports in states 3 and 4 run queued lists.
constexpr uint32_t ZAN_PORT_STATE_CLOSED = 0;
constexpr uint32_t ZAN_PORT_STATE_OPEN = 1;
constexpr uint32_t ZAN_PORT_STATE_CONNECTED = 3;
constexpr uint32_t ZAN_PORT_STATE_INITIALISED = 4;

// What a caller may read through a port handle; the library owns and writes every field.
struct zan_port {
  void* reserved;
  const uint32_t* state;
  const zan_server_info* server;
  const uint8_t* port_type;
  const uint8_t* instance;
  const uint8_t* device_sel;
  const zan_device_info* device;
  const char* mode;  // the port's mode text; empty when the port has none
};

// ---- Function table ------------------------------------------------------------------------

// The library's API version in the table head; callers of table version 4 want 3.4 or later.
constexpr uint8_t ZAN_API_VERSION_MAJOR = 3;
constexpr uint8_t ZAN_API_VERSION_MINOR = 5;

// The function table: a 16-byte head, then one pointer per function in alphabetical order.
// Reserved slots are null.
struct zan_api_table {
  uint8_t api_version[2];  // major, minor
  uint16_t table_version;  // the version the caller asked for
  uint32_t size;           // bytes of the whole table
  uint32_t reserved_head[2];
  void* reserved_0;
  void (*cancel_lists)(zan_port* port, uint32_t timeout_ms, zan_error_word* error);
  void* reserved_1;
  void (*close_port)(zan_port* port, zan_error_word* error);
  void (*connect_to_device)(zan_port* port, uint8_t device_sel, zan_device_info* info, zan_error_word* error);
  void (*disconnect_device)(zan_port* port, zan_error_word* error);
  void (*exchange_list)(zan_port* port, zan_list* list, zan_error_word* error);
  void (*exit)(uint32_t timeout_ms, zan_error_word* error);
  uint32_t (*get_port_state)(zan_port* port);
  void (*get_zan_servers)(const char* host, zan_server_list* list, zan_error_word* error);
  void (*get_zan_startable_servers)(const char* host, zan_server_list* list, zan_error_word* error);
  void* reserved_2;
  void (*init)(const zan_client_info* client, zan_error_word* error);
  void (*init_device)(zan_port* port, const uint32_t* key, uint32_t option, zan_error_word* error);
  void (*install_channel)(zan_port* port, uint32_t kind, uint32_t* number, zan_error_word* error);
  void (*map_port)(zan_port* port, uint32_t reserved, uint8_t port_type, uint8_t instance, zan_error_word* error);
  void* reserved_3;
  zan_port* (*open_port)(void* reserved, const zan_server_info* server, const uint32_t* key, zan_error_word* error);
  void* reserved_4;
  void* reserved_5;
  void (*send_list)(zan_port* port, zan_list* list, zan_error_word* error);
  void* reserved_6;
  void (*sleep_ms)(uint32_t ms);
  void* reserved_7;
  void (*start_server)(const zan_server_info* server, uint32_t reserved, zan_error_word* error);
  void (*terminate_server)(zan_port* port, uint32_t reserved, zan_error_word* error);
  void (*wait_list)(zan_port* port, uint32_t timeout_ms, zan_list* list, zan_error_word* error);
};

// The library's entry: the table of `table_version` (3 or 4), or null with PARAMETER set.
extern "C" {
using zan_api_load_fn = const zan_api_table* (*)(uint32_t table_version, zan_error_word* error);
const zan_api_table* zan_api_load(uint32_t table_version, zan_error_word* error);
}
constexpr const char* ZAN_API_LOAD_NAME = "zan_api_load";

// The entry of the debugger library (zan_zdb.so), which takes the client table above: its table
// stays opaque to the callers that only load it.
struct zan_zdb_table;
extern "C" {
using zan_zdb_load_fn = const zan_zdb_table* (*)(uint32_t flag, const zan_api_table* api, zan_error_word* error);
}
constexpr const char* ZAN_ZDB_LOAD_NAME = "zan_zdb_load";
