/*
 * Holds the library's one shared state and moves it through initialise, use and exit.
 * mcd_zan_initialize checks the caller's version request, empties the tables, then loads the
 * client library and fetches its function table. Other code reaches that table through
 * mcd_zan_api, after mcd_zan_table_ready has confirmed both the flag and the table. Failures go
 * into the state's error record through mcd_zan_set_error, whose return value callers pass
 * straight on. mcd_zan_exit_all frees cores before their servers, then shuts the client down and
 * allows a new initialise.
 */
#include "zan/mcd/McdZanState.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zan/mcd/McdZanPort.h"

// The local static is built on the first call, so a caller running during static initialisation
// still gets a constructed state.
mcd_zan_state& mcd_zan_lib() {
  static mcd_zan_state state;
  return state;
}

// Null before a successful initialise, after a version-only one, and again after mcd_zan_exit_all.
const zan_api_table* mcd_zan_api() { return mcd_zan_lib().table; }
uint32_t mcd_zan_list_wait_ms() { return 10000; }

// Not each code of mcd_api.h has a case: MCD_ERR_NO_MEM_SPACES (0x1401), for example, falls to the
// default text, so a caller using it passes its own.
const char* mcd_zan_error_text(uint32_t code) {
  switch (code) {
    case MCD_ERR_NONE:
      return "No error occurred";
    case MCD_ERR_FN_UNIMPLEMENTED:
      return "Function is not implemented";
    case MCD_ERR_USAGE:
      return "MCD API not used properly";
    case MCD_ERR_PARAM:
      return "Parameter passed is not correct";
    case MCD_ERR_CONNECTION:
      return "Connection error between client and server";
    case MCD_ERR_TIMED_OUT:
      return "Operation timed out";
    case MCD_ERR_GENERAL:
      return "General error";
    case MCD_ERR_RESULT_TOO_LONG:
      return "String to return is longer than the given character array";
    case MCD_ERR_COULD_NOT_START_SERVER:
      return "Could not start server";
    case MCD_ERR_SERVER_LOCKED:
      return "Server is locked";
    case MCD_ERR_DEVICE_ACCESS:
      return "No device access (power-down, reset active, etc.)";
    case MCD_ERR_DEVICE_LOCKED:
      return "Device is locked";
    case MCD_ERR_TXLIST_READ:
      return "Read failure for a transaction of the txlist";
    case MCD_ERR_TXLIST_WRITE:
      return "Write failure for a transaction of the txlist";
    case MCD_ERR_TXLIST_TX:
      return "Other error (no R/W failure) for a transaction of the txlist";
    case MCD_ERR_TRIG_CREATE:
      return "Could not create trigger";
    case MCD_ERR_TRIG_ACCESS:
      return "Could not access trigger information";
    default:
      return "Unknown MCD error code";
  }
}

void mcd_zan_fill_error(mcd_error_info_st* info, mcd_return_et status, uint32_t code, uint32_t events,
                        const char* text) {
  info->return_status = status;
  info->error_code = code;
  info->error_events = events;
  if (!text && code < MCD_ERR_CUSTOM_LO) text = mcd_zan_error_text(code);
  mcd_zan_copy_text(info->error_str, sizeof info->error_str, text);
}

void mcd_zan_clear_error(mcd_error_info_st* info) { std::memset(info, 0, sizeof *info); }

// Returning the status lets a caller record and leave in one statement, as mcd_zan_initialize
// does.
mcd_return_et mcd_zan_set_error(uint32_t code, const char* text) {
  mcd_zan_fill_error(&mcd_zan_lib().error, MCD_RET_ACT_HANDLE_ERROR, code, 0, text);
  return MCD_RET_ACT_HANDLE_ERROR;
}

void mcd_zan_clear_library_error() { mcd_zan_clear_error(&mcd_zan_lib().error); }

bool mcd_zan_table_ready() {
  const mcd_zan_state& s = mcd_zan_lib();
  if (s.initialized && s.table) return true;
  mcd_zan_set_error(MCD_ERR_USAGE);
  return false;
}

namespace {

// The client library beside this library, else by name through the search path.
void* McdStateLoadClientLibrary() {
  Dl_info self{};
  // Looking up this function's own address gives the path of the library holding it. A path such
  // as lib/mcdxzan.so keeps "lib/" and gains the client's file name; a path without a slash goes
  // to the search-path load below.
  if (dladdr(reinterpret_cast<void*>(&McdStateLoadClientLibrary), &self) && self.dli_fname) {
    std::string path = self.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
      path = path.substr(0, slash + 1) + MCD_ZAN_CLIENT_LIBRARY;
      if (void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return m;
    }
  }
  return dlopen(MCD_ZAN_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
}

void McdStateFillImpl(mcd_impl_version_info_st* impl) {
  impl->v_api.v_api_major = 1;
  impl->v_api.v_api_minor = 1;
  // The author is written with its terminator only; the rest of the field stays as it was.
  std::memcpy(impl->v_api.author, MCD_ZAN_AUTHOR, std::strlen(MCD_ZAN_AUTHOR) + 1);
  impl->v_imp_major = 1;
  impl->v_imp_minor = 7;
  impl->v_imp_build = 0;
  mcd_zan_copy_text(impl->vendor, sizeof impl->vendor, MCD_ZAN_VENDOR);
  std::memcpy(impl->date, MCD_ZAN_DATE, std::strlen(MCD_ZAN_DATE) + 1);
}

}  // namespace

mcd_return_et mcd_zan_initialize(const mcd_api_version_st* version, mcd_impl_version_info_st* impl, bool versionOnly) {
  mcd_zan_state& s = mcd_zan_lib();
  if (!version || !impl) return mcd_zan_set_error(MCD_ERR_PARAM);
  // The bound is the field's size, so an author filling all 32 bytes without a terminator is not
  // read past its end.
  if (strncmp(version->author, MCD_ZAN_AUTHOR, sizeof version->author) != 0) {
    char text[MCD_INFO_STR_LEN];
    std::snprintf(text, sizeof text, "Unknown API version author (\"%s\" required)", MCD_ZAN_AUTHOR);
    return mcd_zan_set_error(MCD_ERR_CUSTOM_LO, text);
  }
  // A second initialise is refused until mcd_zan_exit_all clears the flag, which keeps the resets
  // below from dropping live servers and cores.
  if (s.initialized) return mcd_zan_set_error(MCD_ERR_USAGE);

  for (auto& server : s.servers) server = nullptr;
  for (auto& record : s.cores) record = mcd_zan_core_record{};
  s.coreCount = 0;
  for (auto& entry : s.entries) {
    entry.table = nullptr;
    entry.connection = nullptr;
    entry.busy = 0;
    entry.collision = 0;
  }
  s.entriesUsed = 0;
  s.initialized = 1;

  // The table is cleared before the version-only return: such a caller counts as initialised, yet
  // mcd_zan_table_ready still refuses its calls.
  s.table = nullptr;
  McdStateFillImpl(impl);
  mcd_zan_clear_library_error();
  if (versionOnly) return MCD_RET_ACT_NONE;

  // Exit keeps the module loaded, so a later initialise reuses it and only asks for the table
  // again.
  if (!s.module) s.module = McdStateLoadClientLibrary();
  if (s.module) {
    auto load = reinterpret_cast<zan_api_load_fn>(dlsym(s.module, ZAN_API_LOAD_NAME));
    zan_error_word e = 0;
    const zan_api_table* table = load ? load(MCD_ZAN_TABLE_VERSION, &e) : nullptr;
    if (table && e == 0) {
      s.table = table;
    } else {
      dlclose(s.module);
      s.module = nullptr;
    }
  }
  if (s.table) {
    zan_client_info client;
    zan_set_text(client.name, "MCD API Client");
    zan_set_text(client.vendor, MCD_ZAN_VENDOR);
    client.client_version[0] = 1;
    client.client_version[1] = 1;
    client.api_version[0] = 4;
    client.api_version[1] = 0;
    zan_set_text(client.date, MCD_ZAN_DATE);
    client.pid = 0;
    zan_error_word e = 0;
    s.table->init(&client, &e);
    if (e == 0) {
      mcd_zan_clear_library_error();
      return MCD_RET_ACT_NONE;
    }
    // The module stays loaded here, but without a table the failure text below is reported.
    s.table = nullptr;
  }
  char text[MCD_INFO_STR_LEN];
  std::snprintf(text, sizeof text, "Could not load ZAN API library V%d.x", static_cast<int>(MCD_ZAN_TABLE_VERSION));
  return mcd_zan_set_error(MCD_ERR_CUSTOM_LO, text);
}

void mcd_zan_exit_all() {
  mcd_zan_state& s = mcd_zan_lib();
  for (auto& entry : s.entries) {
    if (!entry.table) continue;
    bool ofServer = false;
    // A core entry on a server's port is left for the server loop below; only entries with a port
    // of their own are freed here.
    for (mcd_zan_server* server : s.servers)
      if (server && server->port == entry.port) ofServer = true;
    if (!ofServer) mcd_zan_free_core(&entry);
  }
  s.coreCount = 0;
  for (auto& server : s.servers) {
    if (!server) continue;
    // The port's core goes first, because the next call makes the server forget its port.
    mcd_zan_close_core_of_port(server->port);
    mcd_zan_release_server_port(server);
    delete server;
    server = nullptr;
  }
  if (s.table) {
    zan_error_word e = 0;
    s.table->exit(10000, &e);
  }
  s.table = nullptr;
  s.initialized = 0;
}
