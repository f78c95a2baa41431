/*
 * Opens, configures, lists and closes server connections, driven by key=value text. Opening finds
 * or starts the server, opens a port, maps it to access hardware and stores a record in the table
 * held by mcd_zan_lib(); closing and the configuration calls look their handle up there.
 * McdServersApply serves both opening and later changes: it writes the settings, then rebuilds the
 * configuration text from what it reads back. An open that fails after getting a port releases it
 * before returning. Closing is refused while cores are connected over the server.
 */
#include "zan/mcd/McdZanServers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/McdZanState.h"

// ---- Configuration strings ------------------------------------------------------------------

namespace {

bool McdServersBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Skips at most 64 blanks, tabs and line ends; null when there are more.
const char* McdServersSkipBlanks(const char* p) {
  // The terminating null is not a blank, so the scan cannot leave the text. A key at the very end
  // then fails the caller's test for '='.
  for (int skipped = 0; McdServersBlank(*p); ++p)
    if (++skipped > 64) return nullptr;
  return p;
}

}  // namespace

// The value buffer must hold MCD_ZAN_VALUE_LEN bytes. It is emptied first, so it is an empty
// string whenever the result is false. A quoted value may contain blanks, an unquoted one ends at
// the first blank.
bool mcd_zan_find_key(const char* key, const char* config, char* value) {
  value[0] = 0;
  if (!key || !*key || !config) return false;
  const char* p = std::strstr(config, key);
  if (!p) return false;
  p = McdServersSkipBlanks(p + std::strlen(key));
  if (!p || *p != '=') return false;
  p = McdServersSkipBlanks(p + 1);
  if (!p) return false;
  const char* start = p;
  const char* end;
  if (*p == '"') {
    start = p + 1;
    end = std::strchr(start, '"');
    // A missing closing quote makes the value run to the end of the text.
    if (!end) end = start + std::strlen(start);
  } else {
    end = p;
    while (*end && !McdServersBlank(*end)) ++end;
  }
  size_t n = static_cast<size_t>(end - start);
  // An empty value counts as a missing key, so McdServerKey="" acts as if the key were not there.
  if (n == 0) return false;
  n = std::min(n, MCD_ZAN_VALUE_LEN - 1);
  std::memcpy(value, start, n);
  value[n] = 0;
  return true;
}

// The result has three states: 1, 0, and -1 for a key that is missing or holds neither word.
// Callers keep their present setting on -1. The words are searched anywhere in the value, true
// before false.
int mcd_zan_get_bool(const char* key, const char* config) {
  char value[MCD_ZAN_VALUE_LEN];
  if (!mcd_zan_find_key(key, config, value)) return -1;
  for (const char* t : {"true", "True", "TRUE"})
    if (std::strstr(value, t)) return 1;
  for (const char* f : {"false", "False", "FALSE"})
    if (std::strstr(value, f)) return 0;
  return -1;
}

bool mcd_zan_get_number(const char* key, const char* config, uint32_t* number) {
  char value[MCD_ZAN_VALUE_LEN];
  if (!mcd_zan_find_key(key, config, value)) return false;
  unsigned n = 0;
  // Hexadecimal has to be tried first, because "%u" would accept "0x1A" and stop after the 0. So
  // "0x1A" gives 26, and "010" fails the first format and gives decimal 10. The output is
  // untouched on failure.
  if (std::sscanf(value, "0x%x", &n) != 1 && std::sscanf(value, "%u", &n) != 1) return false;
  *number = n;
  return true;
}

// ---- Server table ---------------------------------------------------------------------------

bool mcd_zan_server_in_use(const char* accHw, const char* serverName) {
  // Empty access hardware is never in use, so a search without a wanted text does not skip a
  // server for it.
  if (!accHw || !*accHw) return false;
  for (const mcd_zan_server* server : mcd_zan_lib().servers)
    if (server && std::strcmp(server->accHw, accHw) == 0 && std::strcmp(server->name, serverName) == 0) return true;
  return false;
}

mcd_zan_server* mcd_zan_find_server(const mcd_server_st* handle) {
  if (!handle) return nullptr;
  // The instance pointer is only compared with the servers in the table, never followed. Empty
  // slots are passed over, and an instance that is not listed gives null.
  for (mcd_zan_server* server : mcd_zan_lib().servers)
    if (server && server == handle->instance) return server;
  return nullptr;
}

void mcd_zan_release_server_port(mcd_zan_server* server) {
  const zan_api_table* api = mcd_zan_api();
  if (!server->port || !api) return;
  // The terminate request needs the open port, so it is sent before the release closes it.
  if (server->exitIfLast) {
    zan_error_word e = 0;
    mcd_zan_disconnect(server->port);
    api->terminate_server(server->port, 0, &e);
    api->sleep_ms(100);
  }
  mcd_zan_release_port(server->port);
  // Clearing the pointer makes a second call return at the test above.
  server->port = nullptr;
}

namespace {

std::string McdServersName(const zan_server_info& info) { return zan_text(info.name); }

// Lists the servers of a host; false on a client-library error.
bool McdServersList(const char* host, bool running, zan_server_list* list) {
  zan_error_word e = 0;
  *list = zan_server_list{};
  if (running)
    mcd_zan_api()->get_zan_servers(host, list, &e);
  else
    mcd_zan_api()->get_zan_startable_servers(host, list, &e);
  // Callers index the servers array up to count, so the count is held to the array's size.
  list->count = std::min(list->count, ZAN_MAX_SERVERS);
  return e == 0;
}

int McdServersIndexOf(const zan_server_list& list, const char* name) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (McdServersName(list.servers[i]) == name) return static_cast<int>(i);
  return -1;
}

// True when the server is listed on the host, after starting it through the broker if it is
// only startable (polled every 100 ms for 10 s).
bool McdServersFindOrStart(const char* host, const char* name) {
  const zan_api_table* api = mcd_zan_api();
  zan_server_list list;
  // Running servers are looked up first, so one that is already up is not started again.
  if (!McdServersList(host, true, &list)) return false;
  if (McdServersIndexOf(list, name) >= 0) return true;
  if (!McdServersList(host, false, &list)) return false;
  const int i = McdServersIndexOf(list, name);
  if (i < 0) return false;
  zan_error_word e = 0;
  // The index belongs to the startable list, so the start has to happen before the polling loop
  // below overwrites that list.
  api->start_server(&list.servers[i], 0, &e);
  if (e) return false;
  for (int tries = 0; tries < 100; ++tries) {
    api->sleep_ms(100);
    // A listing error ends the wait at once; only a server that is not listed yet leads to another
    // try.
    if (!McdServersList(host, true, &list)) return false;
    if (McdServersIndexOf(list, name) >= 0) return true;
  }
  return false;
}

// Writes the access hardware's network address and port (DAE_ARW_ECF_SERVER_ADDRESS).
zan_error_word McdServersWriteAddress(zan_port* port, const char* address, uint32_t number) {
  // The record is 64 bytes of address text, cut to 63 characters and a null, followed by the
  // 4-byte port number. McdServersApply reads it back in the same layout.
  uint8_t record[68] = {};
  mcd_zan_copy_text(reinterpret_cast<char*>(record), 64, address);
  zan_put_u32(record + 64, number);
  zan_error_word e = 0;
  mcd_zan_option_write_block(DAE_ARW_ECF_SERVER_ADDRESS, record, sizeof record, port, &e);
  return e;
}

// Maps the port to the wanted access hardware, or to the first one no open server of this
// server name uses (its text then becomes the wanted text). Port types 3 to 63.
bool McdServersSelectAccessHw(zan_port* port, const zan_server_info& info, const char* address, char* wanted,
                              uint32_t number, const char* serverName) {
  const zan_api_table* api = mcd_zan_api();
  for (uint32_t type = ZAN_PORT_JTAG; type < ZAN_NUM_PORT_TYPES; ++type) {
    for (uint32_t index = 0; index < info.port_count[type]; ++index) {
      zan_error_word e = 0;
      // Hardware that cannot be mapped is passed over, and the search goes on with the next index.
      api->map_port(port, 0, static_cast<uint8_t>(type), static_cast<uint8_t>(index), &e);
      if (e) continue;
      uint8_t name[ZAN_ECF_NAME_INFO_SIZE], hw[ZAN_ECF_INFO_SIZE];
      mcd_zan_read_hw_info(port, hw, &e, name);
      // An unreadable record gets one more chance if an address was given: the address is written
      // to the hardware and the records are read again. If that fails too, the break gives up the
      // remaining indexes of this port type and goes on with the next type.
      if (e) {
        if (!address || !*address) continue;
        if (McdServersWriteAddress(port, address, number) != 0) continue;
        e = 0;
        mcd_zan_read_hw_info(port, hw, &e, name);
        if (e) break;
      }
      // mcd_zan_read_hw_info reports no error when only the hardware record is missing, but zeroes
      // it. Such hardware has no name to compare or show.
      if (hw[0] == 0) continue;
      const std::string text = mcd_zan_acc_hw_text(hw);
      // A wanted text must match in full, name and serial number. The in-use test below is only
      // for the search without one, which hands the text it found back through wanted; that buffer
      // needs at least 64 bytes.
      if (*wanted) {
        if (text == wanted) return true;
        continue;
      }
      if (!mcd_zan_server_in_use(text.c_str(), serverName)) {
        mcd_zan_copy_text(wanted, 64, text.c_str());
        return true;
      }
    }
  }
  *wanted = 0;
  return false;
}

void McdServersAppend(mcd_zan_server* server, const char* format, ...) {
  const size_t used = std::strlen(server->config);
  // A full buffer ignores further lines, and a line that does not fit is cut by vsnprintf, so the
  // text stays terminated and within its array.
  if (used + 1 >= sizeof server->config) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(server->config + used, sizeof server->config - used, format, args);
  va_end(args);
}

void McdServersInit(mcd_zan_server* server, zan_port* port, const zan_server_info& info, const char* systemKey,
                    const char* serverKey, const char* accHw, const uint32_t key[4], mcd_server_st** out) {
  server->port = port;
  server->info = info;
  mcd_zan_copy_text(server->host, sizeof server->host, zan_text(info.host).c_str());
  mcd_zan_copy_text(server->name, sizeof server->name, zan_text(info.name).c_str());
  mcd_zan_copy_text(server->systemKey, sizeof server->systemKey, systemKey);
  mcd_zan_copy_text(server->serverKey, sizeof server->serverKey, serverKey);
  mcd_zan_copy_text(server->accHw, sizeof server->accHw, accHw);
  std::memcpy(server->key, key, sizeof server->key);
  // These are the defaults that McdServersApply keeps when the configuration string does not name
  // the settings.
  server->exitIfLast = 1;
  server->autoDetect = 1;
  // The head names host and server. The server key is never written into the text: the text
  // goes back to the debugger, which may show or store it.
  server->config[0] = 0;
  McdServersAppend(server, "McdHostName=\"%s\"\n", server->host);
  McdServersAppend(server, "McdServerName=\"%s\"\n", server->name);
  // Marks the end of the two fixed lines. McdServersApply cuts the text back to this length before
  // it adds the other lines again.
  server->headLength = std::strlen(server->config);
  // The handle points into the record that contains it, so the record must stay at its address for
  // as long as the debugger holds the handle. config_string shows the live buffer, which later
  // configuration calls rewrite.
  server->handle.instance = server;
  server->handle.host = server->host;
  server->handle.config_string = server->config;
  *out = &server->handle;
}

// Selects a device on the access hardware by name and identifier.
zan_error_word McdServersSetDevice(zan_port* port, const char* device, uint32_t id) {
  const zan_api_table* api = mcd_zan_api();
  zan_device_info info;
  zan_error_word e = 0;
  const uint32_t type = mcd_zan_port_type(port);
  // A dummy device has nothing to select, so the name and identifier are ignored and only the
  // connection is made.
  if (type == ZAN_PORT_DUMMY_DEVICE) {
    api->connect_to_device(port, 0, &info, &e);
    return e;
  }
  if (type != ZAN_PORT_SIMULATOR) return ZAN_ERR_COMMAND_FAILED;
  // The identifier takes bytes 0 to 3, bytes 4 to 7 stay zero and the command text starts at 8.
  // "SET_DEVICE " has 11 characters, so with 20 of the name and the null it fills the 32 bytes
  // exactly.
  uint8_t record[40] = {};
  zan_put_u32(record, id);
  std::snprintf(reinterpret_cast<char*>(record + 8), 32, "SET_DEVICE %.20s", device);
  mcd_zan_option_write_block(DAE_AW_ECF_SET_DEVICE, record, sizeof record, port, &e);
  // DEVICE_DATA as the only error is accepted as success here; any other combination becomes
  // COMMAND_FAILED.
  if (e == ZAN_ERR_DEVICE_DATA) e = 0;
  if (e) return ZAN_ERR_COMMAND_FAILED;
  api->connect_to_device(port, 0, &info, &e);
  return e;
}

mcd_return_et McdServersFail(uint32_t code, const char* text) { return mcd_zan_set_error(code, text); }

// Applies the settings of a configuration string and rebuilds the configuration text from
// what the access hardware reports back.
mcd_return_et McdServersApply(mcd_zan_server* server, const char* config, bool check) {
  const zan_api_table* api = mcd_zan_api();
  zan_port* port = server->port;
  char value[MCD_ZAN_VALUE_LEN];
  server->config[server->headLength] = 0;

  // Only later changes are checked: on opening, the host, name and key were taken from this same
  // string. A key that is missing or repeats the present value passes.
  if (check) {
    if (mcd_zan_find_key("McdHostName", config, value) && std::strcmp(value, server->host) != 0)
      return McdServersFail(MCD_ERR_USAGE, "Can't change host (McdHostName) with this function");
    if (mcd_zan_find_key("McdServerName", config, value) && std::strcmp(value, server->name) != 0)
      return McdServersFail(MCD_ERR_USAGE, "Can't change server (McdServerName) with this function");
    if (mcd_zan_find_key("McdServerKey", config, value) && std::strcmp(value, server->serverKey) != 0)
      return McdServersFail(MCD_ERR_USAGE, "Can't change server key (McdServerKey) with this function");
  }
  const int exitIfLast = mcd_zan_get_bool("McdExitIfLastClient", config);
  if (exitIfLast >= 0) server->exitIfLast = static_cast<uint8_t>(exitIfLast);
  McdServersAppend(server, server->exitIfLast ? "McdExitIfLastClient=true\n" : "McdExitIfLastClient=false\n");

  if (mcd_zan_find_key("McdAccHw", config, value) && std::strcmp(value, server->accHw) != 0)
    return McdServersFail(MCD_ERR_USAGE, "Can't change access HW (McdAccHw) with this function");
  char address[MCD_ZAN_VALUE_LEN];
  const bool haveAddress = mcd_zan_find_key("McdAccHw.Address", config, address);
  if (haveAddress) {
    uint32_t number = 0;
    mcd_zan_get_number("McdAccHw.Port", config, &number);
    if (McdServersWriteAddress(port, address, number) != 0)
      return McdServersFail(MCD_ERR_GENERAL, "Could not set McdAccHw.Address\\Port");
  }
  const int autoDetect = mcd_zan_get_bool("McdAccHw.AutoDetect", config);
  if (autoDetect >= 0) server->autoDetect = static_cast<uint8_t>(autoDetect);
  // This tests the string, not the stored setting. With AutoDetect=true the device keys are not
  // looked at; with false or no such key they are, and a device set that way turns automatic
  // detection off.
  if (autoDetect != 1) {
    uint32_t id = 0;
    char device[MCD_ZAN_VALUE_LEN];
    const bool haveId = mcd_zan_get_number("McdAccHw.DeviceId", config, &id);
    const bool haveDevice = mcd_zan_find_key("McdAccHw.Device", config, device);
    if (haveId && haveDevice) {
      if (McdServersSetDevice(port, device, id) != 0)
        return McdServersFail(MCD_ERR_GENERAL, "Could not set McdAccHw.Device/DeviceId");
      server->autoDetect = 0;
    } else if (haveId || haveDevice) {
      return McdServersFail(MCD_ERR_USAGE, "McdAccHw.Device and McdAccHw.DeviceId need to be set concurrently");
    }
  }
  uint32_t frequency = 0, delay = 0;
  // Whether the key was given is remembered for the read-back below, where a failure counts only
  // if this call set the value.
  const bool haveFrequency = mcd_zan_get_number("McdAccHw.Frequency", config, &frequency);
  if (haveFrequency) {
    zan_error_word e = 0;
    mcd_zan_option_write(MCD_ZAN_OPTION_MAP, frequency, DAE_ARW_JTAG_TCK_FREQUENCY, port, &e);
    if (e) return McdServersFail(MCD_ERR_GENERAL, "Could not set McdAccHw.Frequency");
  }
  const bool haveDelay = mcd_zan_get_number("McdAccHw.PostRstDelay", config, &delay);
  if (haveDelay) {
    zan_error_word e = 0;
    mcd_zan_option_write(MCD_ZAN_OPTION_MAP, delay, DAE_ARW_POST_RESET_DELAY, port, &e);
    if (e) return McdServersFail(MCD_ERR_GENERAL, "Could not set McdAccHw.PostRstDelay");
  }
  const int nativeJtag = mcd_zan_get_bool("McdAccHw.NativeJtagMode", config);
  if (nativeJtag >= 0) {
    zan_error_word e = 0;
    // The value is 0 in both directions; the address chosen carries the decision.
    mcd_zan_option_write(MCD_ZAN_OPTION_MAP, 0,
                         nativeJtag ? DAE_AW_JTAG_SCAN_MODE_ENABLE : DAE_AW_JTAG_SCAN_MODE_DISABLE, port, &e);
    if (e) return McdServersFail(MCD_ERR_GENERAL, "Could not handle McdAccHw.NativeJtagMode");
  }

  zan_device_info device;
  zan_error_word e = 0;
  api->connect_to_device(port, 0, &device, &e);
  // No device answering is acceptable, so a server can be configured without one. The blank record
  // has id0 equal to 0, which leaves out the device lines below. DEVICE_ACCESS together with
  // another bit is still a failed connection.
  if (e == ZAN_ERR_DEVICE_ACCESS) {
    device = zan_device_info{};
  } else if (e) {
    return McdServersFail(MCD_ERR_CONNECTION, nullptr);
  }

  if (server->accHw[0]) McdServersAppend(server, "McdAccHw=\"%s\"\n", server->accHw);
  uint8_t record[68] = {};
  e = 0;
  mcd_zan_option_read_block(DAE_ARW_ECF_SERVER_ADDRESS, record, sizeof record, port, &e);
  if (e == 0) {
    // The hardware may fill all 64 bytes of the address, so the last one is forced to null before
    // it is printed as text.
    record[63] = 0;
    McdServersAppend(server, "McdAccHw.Address=\"%s\"\n", reinterpret_cast<const char*>(record));
    McdServersAppend(server, "McdAccHw.Port=%d\n", static_cast<int>(zan_get_u32(record + 64)));
  } else if (haveAddress) {
    return McdServersFail(MCD_ERR_GENERAL, "Could not verify McdAccHw.Address//Port");
  }
  McdServersAppend(server, server->autoDetect ? "McdAccHw.AutoDetect=true\n" : "McdAccHw.AutoDetect=false\n");
  if (device.id0 != 0) {
    McdServersAppend(server, "McdAccHw.DeviceId=0x%8.8X\n", device.id0);
    McdServersAppend(server, "McdAccHw.Device=\"%s\"\n", zan_text(device.name).c_str());
  }
  uint32_t read = 0;
  e = 0;
  mcd_zan_option_read(DAE_ARW_JTAG_TCK_FREQUENCY, port, &e, MCD_ZAN_OPTION_MAP, &read);
  // A value that cannot be read back just loses its line, unless the string asked for it; then the
  // caller is told that it could not be verified. The delay below follows the same rule.
  if (e == 0)
    McdServersAppend(server, "McdAccHw.Frequency=%d\n", static_cast<int>(read));
  else if (haveFrequency)
    return McdServersFail(MCD_ERR_GENERAL, "Could not verify McdAccHw.Frequency");
  e = 0;
  mcd_zan_option_read(DAE_ARW_POST_RESET_DELAY, port, &e, MCD_ZAN_OPTION_MAP, &read);
  if (e == 0)
    McdServersAppend(server, "McdAccHw.PostRstDelay=%d\n", static_cast<int>(read));
  else if (haveDelay)
    return McdServersFail(MCD_ERR_GENERAL, "Could not verify McdAccHw.PostRstDelay");

  // The name comes from the connection made after the NativeJtagMode write above, so this test
  // sees the mode as the string left it.
  if (zan_text(device.name) == "Native JTAG Mode")
    return McdServersFail(MCD_ERR_GENERAL,
                          "Access HW is in Native JTAG Mode. Disable with McdAccHw.NativeJtagMode=false");
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

}  // namespace

// ---- Exports --------------------------------------------------------------------------------

mcd_return_et mcd_zan_open_server(const char* systemKey, const char* config, mcd_server_st** out) {
  mcd_zan_state& s = mcd_zan_lib();
  if (!s.initialized) return mcd_zan_set_error(MCD_ERR_USAGE);
  if (!out) return mcd_zan_set_error(MCD_ERR_PARAM);
  *out = nullptr;
  if (!mcd_zan_table_ready()) return MCD_RET_ACT_HANDLE_ERROR;
  const zan_api_table* api = s.table;
  if (!systemKey) systemKey = "";

  char host[MCD_ZAN_VALUE_LEN] = "localhost";
  char name[MCD_ZAN_VALUE_LEN] = "";
  char serverKey[MCD_ZAN_VALUE_LEN] = "";
  char accHw[MCD_ZAN_VALUE_LEN] = "";
  char address[MCD_ZAN_VALUE_LEN] = "";
  uint32_t number = 0;
  bool haveName = false;
  if (config) {
    char value[MCD_ZAN_VALUE_LEN];
    // The host goes through a separate buffer because mcd_zan_find_key empties its output even
    // when the key is missing, which would wipe the "localhost" default. The other buffers start
    // empty and can be passed directly.
    if (mcd_zan_find_key("McdHostName", config, value)) std::memcpy(host, value, sizeof host);
    haveName = mcd_zan_find_key("McdServerName", config, name);
    if (haveName && !McdServersFindOrStart(host, name)) return mcd_zan_set_error(MCD_ERR_COULD_NOT_START_SERVER);
    mcd_zan_find_key("McdServerKey", config, serverKey);
    mcd_zan_find_key("McdAccHw", config, accHw);
    mcd_zan_find_key("McdAccHw.Address", config, address);
    mcd_zan_get_number("McdAccHw.Port", config, &number);
    // With both texts known, a duplicate is refused before a port is opened.
    if (haveName && accHw[0] && mcd_zan_server_in_use(accHw, name))
      return mcd_zan_set_error(MCD_ERR_USAGE, "Server is already running");
  }

  zan_server_list list;
  // The list is fetched after the start above, so it can contain a server that has only just come
  // up.
  if (!McdServersList(host, true, &list)) return mcd_zan_set_error(MCD_ERR_CONNECTION);
  if (!haveName) {
    uint32_t i = 0;
    while (i < list.count && mcd_zan_server_in_use(accHw, McdServersName(list.servers[i]).c_str())) ++i;
    if (i == list.count) return mcd_zan_set_error(MCD_ERR_CONNECTION);
    mcd_zan_copy_text(name, sizeof name, McdServersName(list.servers[i]).c_str());
  }
  const int index = McdServersIndexOf(list, name);
  if (index < 0) return mcd_zan_set_error(MCD_ERR_CONNECTION);
  const zan_server_info& info = list.servers[index];

  uint32_t key[4] = {};
  // The server key supplies three words from key[0] on and the system key one word at key[3].
  zan_password_key(serverKey, 3, key);
  zan_password_key(systemKey, 1, &key[3]);
  zan_error_word e = 0;
  zan_port* port = api->open_port(nullptr, &info, key, &e);
  // A port can come back together with an error, and it still has to be released then.
  if (!port || e) {
    if (port) mcd_zan_release_port(port);
    return mcd_zan_set_error((e & ZAN_ERR_SERVER_LOCKED) ? MCD_ERR_SERVER_LOCKED : MCD_ERR_CONNECTION);
  }

  char wanted[MCD_ZAN_VALUE_LEN];
  // The selection works on a copy: it either matches the given text or fills in the text of the
  // hardware it chose, and that result is stored in the record.
  std::memcpy(wanted, accHw, sizeof wanted);
  if (!McdServersSelectAccessHw(port, info, address, wanted, number, name)) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_CONNECTION, "Could not open Access HW");
  }

  // The slot is only looked up here and is filled after McdServersApply has succeeded, so a failed
  // open leaves no entry in the table.
  auto slot = std::find(std::begin(s.servers), std::end(s.servers), nullptr);
  if (slot == std::end(s.servers)) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_GENERAL, "Too many open server connections");
  }
  auto* server = new (std::nothrow) mcd_zan_server;
  if (!server) {
    mcd_zan_release_port(port);
    return mcd_zan_set_error(MCD_ERR_GENERAL, "Could not allocate memory");
  }
  McdServersInit(server, port, info, systemKey, serverKey, wanted, key, out);
  if (McdServersApply(server, config, false) != MCD_RET_ACT_NONE) {
    // The plain port release is used, not mcd_zan_release_server_port: exitIfLast starts at 1, and
    // that function would also terminate the server.
    mcd_zan_release_port(port);
    delete server;
    *out = nullptr;
    return MCD_RET_ACT_HANDLE_ERROR;
  }
  *slot = server;
  mcd_zan_collect_cores(server);
  mcd_zan_clear_library_error();
  *out = &server->handle;
  return MCD_RET_ACT_NONE;
}

mcd_return_et mcd_zan_close_server(const mcd_server_st* handle) {
  mcd_zan_state& s = mcd_zan_lib();
  mcd_zan_server* server = mcd_zan_find_server(handle);
  if (!server) return mcd_zan_set_error(MCD_ERR_USAGE, "No valid server");
  for (const mcd_zan_core_entry& entry : s.entries) {
    if (!entry.table || entry.queryOnly || !entry.port || !entry.port->server) continue;
    // The contents are compared, not the addresses, because server->info is a copy made on
    // opening. Entries that are only for queries do not hold the server open.
    if (std::memcmp(entry.port->server, &server->info, sizeof server->info) == 0)
      return mcd_zan_set_error(MCD_ERR_USAGE, "Cores are connected over this server");
  }
  // Counting down lets the last record fill the gap, since every record above i has been checked
  // already. With owners S, T, S and S closing, i = 2 drops the last, i = 1 keeps T, and i = 0
  // moves T to the front, leaving a count of 1.
  for (uint32_t i = s.coreCount; i-- > 0;) {
    if (s.cores[i].owner != server) continue;
    s.cores[i] = s.cores[s.coreCount - 1];
    s.cores[s.coreCount - 1] = mcd_zan_core_record{};
    --s.coreCount;
  }
  // This takes the port pointer, so it comes before the release that closes the port and sets the
  // pointer to null.
  mcd_zan_close_core_of_port(server->port);
  mcd_zan_release_server_port(server);
  // The slot is emptied before the record is deleted, so a lookup cannot return freed memory.
  for (auto& slot : s.servers)
    if (slot == server) slot = nullptr;
  delete server;
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

namespace {

// The access hardware of the running servers: one port per access hardware found, mapped to
// it (at most 32 in all).
struct McdServersAccHw {
  zan_port* port;
  std::string server;
};

std::vector<McdServersAccHw> McdServersListAccessHw(const zan_server_list& list) {
  const zan_api_table* api = mcd_zan_api();
  const uint32_t zeroKey[4] = {0, 0, 0, 0};
  std::vector<McdServersAccHw> found;
  for (uint32_t i = 0; i < list.count && found.size() < 32; ++i) {
    zan_error_word e = 0;
    zan_port* port = api->open_port(nullptr, &list.servers[i], zeroKey, &e);
    if (!port || e) {
      if (port) mcd_zan_release_port(port);
      continue;
    }
    // The port is part of the condition because the loop gives it away on a find and opens
    // another; if that fails, this server's search ends while the finds so far are kept.
    for (uint32_t index = 0; port && index < list.servers[i].port_count[ZAN_PORT_JTAG] && found.size() < 32; ++index) {
      e = 0;
      api->map_port(port, 0, ZAN_PORT_JTAG, static_cast<uint8_t>(index), &e);
      uint8_t name[ZAN_ECF_NAME_INFO_SIZE], hw[ZAN_ECF_INFO_SIZE];
      if (e == 0) mcd_zan_read_hw_info(port, hw, &e, name);
      if (e == 0) {
        // The port stays mapped to this hardware and now belongs to the list, so the next index
        // needs a new one.
        found.push_back({port, McdServersName(list.servers[i])});
        e = 0;
        port = api->open_port(nullptr, &list.servers[i], zeroKey, &e);
        if (port && e) {
          mcd_zan_release_port(port);
          port = nullptr;
        }
      } else if (e != ZAN_ERR_DEVICE_DATA) {
        break;
      }
    }
    // The port still in hand was not put into the list, so it is released here.
    if (port) mcd_zan_release_port(port);
  }
  return found;
}

}  // namespace

mcd_return_et mcd_zan_qry_servers(const char* host, mcd_bool_t running, uint32_t startIndex, uint32_t* count,
                                  mcd_server_info_st* info) {
  if (!count) return mcd_zan_set_error(MCD_ERR_PARAM);
  // On entry *count is the number of places in info, on return the number of results. Zero places
  // asks only for the number of entries from startIndex on, and info may then be null.
  const uint32_t wanted = *count;
  *count = 0;
  if (!mcd_zan_table_ready()) return MCD_RET_ACT_HANDLE_ERROR;
  if (wanted > 0 && !info) return mcd_zan_set_error(MCD_ERR_PARAM);
  if (!host) host = "localhost";
  zan_server_list list;
  if (!running) {
    if (!McdServersList(host, false, &list)) return mcd_zan_set_error(MCD_ERR_CONNECTION);
    uint32_t n = 0;
    // In counting mode the continue still advances both i and n. With 5 servers and startIndex 2,
    // a request for 0 reports 3 and a request for 2 fills two entries.
    for (uint32_t i = startIndex; i < list.count && (wanted == 0 || n < wanted); ++i, ++n) {
      if (wanted == 0) continue;
      info[n] = mcd_server_info_st{};
      mcd_zan_copy_text(info[n].server, sizeof info[n].server, McdServersName(list.servers[i]).c_str());
    }
    *count = n;
    mcd_zan_clear_library_error();
    return MCD_RET_ACT_NONE;
  }
  if (!McdServersList(host, true, &list)) return mcd_zan_set_error(MCD_ERR_CONNECTION);
  std::vector<McdServersAccHw> found = McdServersListAccessHw(list);
  uint32_t n = 0;
  for (size_t i = startIndex; i < found.size(); ++i) {
    if (wanted == 0) {
      ++n;
      continue;
    }
    // This leaves the loop without returning, so the ports of all hardware found are still
    // released below.
    if (n >= wanted) break;
    uint8_t name[ZAN_ECF_NAME_INFO_SIZE], hw[ZAN_ECF_INFO_SIZE];
    zan_error_word e = 0;
    mcd_zan_read_hw_info(found[i].port, hw, &e, name);
    // Hardware that no longer answers is left out without using up a place, so fewer entries may
    // be filled than an earlier count reported.
    if (e) continue;
    info[n] = mcd_server_info_st{};
    mcd_zan_copy_text(info[n].server, sizeof info[n].server, found[i].server.c_str());
    mcd_zan_copy_text(info[n].acc_hw, sizeof info[n].acc_hw, mcd_zan_acc_hw_text(hw).c_str());
    ++n;
  }
  for (const McdServersAccHw& a : found) mcd_zan_release_port(a.port);
  *count = n;
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

mcd_return_et mcd_zan_qry_server_config(const mcd_server_st* handle, uint32_t* maxLen, char* config) {
  mcd_zan_server* server = mcd_zan_find_server(handle);
  if (!server || !maxLen) return mcd_zan_set_error(MCD_ERR_PARAM);
  const uint32_t n = *maxLen;
  if (n > 0 && !config) return mcd_zan_set_error(MCD_ERR_PARAM);
  // The full length with its null is reported even when the buffer is too small, so the caller can
  // come back with enough room. For a text of 10 characters and a 4-byte buffer, *maxLen becomes
  // 11, three characters and a null are stored, and the result is the too-long error.
  const uint32_t length = static_cast<uint32_t>(std::strlen(server->config));
  *maxLen = length + 1;
  if (n == 0) {
    mcd_zan_clear_library_error();
    return MCD_RET_ACT_NONE;
  }
  std::memcpy(config, server->config, std::min(n, length + 1));
  if (n < length + 1) {
    config[n - 1] = 0;
    return mcd_zan_set_error(MCD_ERR_RESULT_TOO_LONG);
  }
  mcd_zan_clear_library_error();
  return MCD_RET_ACT_NONE;
}

mcd_return_et mcd_zan_set_server_config(const mcd_server_st* handle, const char* config) {
  mcd_zan_server* server = mcd_zan_find_server(handle);
  if (!server || !config) return mcd_zan_set_error(MCD_ERR_PARAM);
  if (!server->port || !mcd_zan_table_ready()) return mcd_zan_set_error(MCD_ERR_USAGE);
  // The check flag makes the host, name and server key fixed for an open server: the string may
  // repeat them but not change them.
  return McdServersApply(server, config, true);
}
