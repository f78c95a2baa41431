// MCD servers: one device access server with one access hardware behind it, opened for a
// debugger from a configuration string (McdHostName, McdServerName, McdServerKey,
// McdExitIfLastClient, McdAccHw and its dotted keys), the key lookup of those strings, the
// server objects of the library's server table, and the server exports' bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zan/include/ZanApi.h"
#include "zan/mcd/include/mcd_api.h"

constexpr size_t MCD_ZAN_CONFIG_LEN = 1024;
constexpr size_t MCD_ZAN_VALUE_LEN = 256;

// An open server (owned by its slot of the server table).
struct mcd_zan_server {
  char host[MCD_HOSTNAME_LEN] = {};      // the server's host address, terminated
  char name[33] = {};                    // the server's name, terminated
  char accHw[64] = {};                   // the access-hardware text
  char systemKey[MCD_KEY_LEN] = {};      // the system_key argument
  char serverKey[MCD_KEY_LEN] = {};      // the McdServerKey value
  char config[MCD_ZAN_CONFIG_LEN] = {};  // the configuration text given back to the debugger
  size_t headLength = 0;                 // characters of the text's fixed head
  mcd_server_st handle{};
  zan_port* port = nullptr;
  uint32_t key[4] = {};
  zan_server_info info{};
  uint8_t exitIfLast = 1;
  uint8_t autoDetect = 1;
};

// Key lookup in a configuration string: true with the value (at most 255 characters,
// terminated) in `value` (MCD_ZAN_VALUE_LEN bytes).
bool mcd_zan_find_key(const char* key, const char* config, char* value);
// A boolean key: 1 true, 0 false, -1 absent.
int mcd_zan_get_bool(const char* key, const char* config);
// A number key ("0x%x", else "%u"): true with the number.
bool mcd_zan_get_number(const char* key, const char* config, uint32_t* number);

// True when an open server has that server name and that access hardware; an empty
// access-hardware text gives false.
bool mcd_zan_server_in_use(const char* accHw, const char* serverName);
// The server object whose handle instance this is, or null.
mcd_zan_server* mcd_zan_find_server(const mcd_server_st* handle);
// cancel_lists, disconnect and close of the server's port, the terminate request first when
// the exit-if-last flag is set; the server forgets its port.
void mcd_zan_release_server_port(mcd_zan_server* server);

// The bodies of the server exports.
mcd_return_et mcd_zan_open_server(const char* systemKey, const char* config, mcd_server_st** server);
mcd_return_et mcd_zan_close_server(const mcd_server_st* server);
mcd_return_et mcd_zan_qry_servers(const char* host, mcd_bool_t running, uint32_t startIndex, uint32_t* count,
                                  mcd_server_info_st* info);
mcd_return_et mcd_zan_qry_server_config(const mcd_server_st* server, uint32_t* maxLen, char* config);
mcd_return_et mcd_zan_set_server_config(const mcd_server_st* server, const char* config);
