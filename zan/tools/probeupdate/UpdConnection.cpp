// The probe update tool's connection: the client library, the server of the probe kind (started
// through the broker when it does not run), the probe table, the configuration and control
// records with the unlock word, the error rules, the disconnection and the server's end.
#include "zan/tools/probeupdate/UpdCore.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/core/Module.h"
#include "zan/probe/JouPlaceholders.h"

namespace {

constexpr const char* kUpdMsgLibrary = "(1) ZAN_API not found - check ZAN Installation";
constexpr const char* kUpdMsgServer = "(2) ZAN server not found - check ZAN Installation";
constexpr const char* kUpdMsgPort = "(14) ZAN server port missmatch";
constexpr const char* kUpdMsgVersion = "(15) ZAN server version missmatch";

// Without a window attached the text is dropped, and the caller learns of the failure from the
// return value alone.
void UpdBox(upd_state& s, const std::string& text, const char* caption = UPD_CAPTION) {
  if (s.ui) s.ui->MessageBox(text, caption, false);
}

// One transaction on map 133 of the current port.
zan_error_word UpdAccess(upd_state& s, uint8_t operation, uint32_t address, void* data, uint16_t count) {
  // Wraps the access in a list of one entry. The callers here pass operation 8 to fill data from
  // the device and 9 to send data to it.
  zan_transaction t;
  t.operation = operation;
  t.map = UPD_MAP;
  t.count = count;
  t.address = address;
  t.data = data;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  zan_error_word e = 0;
  s.api->exchange_list(s.port, &list, &e);
  return e;
}

// The configuration read with the retry after a reopened port.
zan_error_word UpdReadConfig(upd_state& s) {
  zan_error_word e = UpdAccess(s, 8, UPD_CONFIG_ADDRESS, s.config, UPD_CONFIG_SIZE);
  // UPD_RETRY means that upd_check_reset has replaced s.port and tried to connect the device on
  // it. That connection is dropped before the read is repeated, once; the second result is final.
  if (e != 0 && upd_check_reset(s, e) == UPD_RETRY) {
    zan_error_word ignored = 0;
    s.api->disconnect_device(s.port, &ignored);
    e = UpdAccess(s, 8, UPD_CONFIG_ADDRESS, s.config, UPD_CONFIG_SIZE);
  }
  return e;
}

// Closes a port handle of the tool and forgets it wherever it is kept, so that no handle is
// closed twice (a freed handle's address may come back for a new port).
void UpdClosePort(upd_state& s, zan_port* port, zan_error_word& e) {
  if (port == nullptr) return;
  s.api->close_port(port, &e);
  for (upd_probe_entry& probe : s.probes)
    if (probe.port == port) probe.port = nullptr;
  if (s.port == port) s.port = nullptr;
}

// Opens the selected server's port with the zero key and maps the selected instance.
bool UpdOpenMapped(upd_state& s, zan_error_word& e) {
  // Relies on server_index, port_type and instance being set, and on e being zero on entry. If
  // only the mapping fails, s.port stays open and the caller has to close it.
  const uint32_t zero[4] = {};
  s.port = s.api->open_port(nullptr, &s.servers.servers[s.server_index], zero, &e);
  if (s.port == nullptr) return false;
  s.api->map_port(s.port, 0, s.port_type, static_cast<uint8_t>(s.instance), &e);
  return e == 0;
}

// Steps 10 to 12 of the connection: the configuration, the control record, the unlock word.
// 0 on success, else the number of the failing step's message (1, 2, 3).
int UpdReadAndUnlock(upd_state& s) {
  // The order matters: the unlock word is computed from the probe id inside the configuration, and
  // the control record is read first so that writing it back changes only bytes 4 to 7.
  if (UpdReadConfig(s) != 0) return 1;
  s.core_type = s.config[51];
  if (UpdAccess(s, 8, UPD_CONTROL_ADDRESS, s.control, UPD_CONTROL_SIZE) != 0) return 2;
  const uint32_t word = jou_probe_unlock_word(upd_config_probe_id(s));
  std::memcpy(s.control + 4, &word, 4);
  if (UpdAccess(s, 9, UPD_CONTROL_ADDRESS, s.control, UPD_CONTROL_SIZE) != 0) return 3;
  return 0;
}

// Returns the index of the first server with exactly this name, or -1. The second bound keeps a
// reported count above ZAN_MAX_SERVERS from running past the array.
int UpdFindServer(const zan_server_list& list, const char* name) {
  for (uint32_t i = 0; i < list.count && i < ZAN_MAX_SERVERS; ++i)
    if (zan_text(list.servers[i].name) == name) return static_cast<int>(i);
  return -1;
}

// Both bits have to be set; a fatal error without the device access bit does not count as a lost
// device.
bool UpdLostDevice(zan_error_word e) { return (e & ZAN_ERR_FATAL) && (e & ZAN_ERR_DEVICE_ACCESS); }

// Replaces the port of a standing connection while keeping the server, port type and instance
// already chosen. A loss seen while disconnecting or closing is kept in device_lost, which lets
// upd_check_reset reopen the port whatever its state. The refresh mark is set first because
// upd_refresh_config does nothing without it.
bool UpdReconnect(upd_state& s) {
  s.refresh = true;
  zan_error_word e = 0;
  s.api->disconnect_device(s.port, &e);
  if (UpdLostDevice(e)) s.device_lost = true;
  e = 0;
  UpdClosePort(s, s.port, e);
  if (UpdLostDevice(e)) s.device_lost = true;
  e = 0;
  if (!UpdOpenMapped(s, e)) return false;
  return upd_refresh_config(s);
}

}  // namespace

upd_rgb upd_color_rgb(upd_color color) {
  switch (color) {
    case UPD_GREY:
      return {128, 128, 128};
    case UPD_NAVY:
      return {0, 0, 128};
    case UPD_BLACK:
      return {0, 0, 0};
    case UPD_GREEN:
      return {0, 96, 8};
    case UPD_RED:
      return {255, 0, 0};
  }
  return {0, 0, 0};
}

// upd_connect looks for a running server by the server name alone, but accepts either name among
// the startable ones. Kinds other than 1 and 2 get the Sorbin names.
upd_kind_names upd_kind(int kind) {
  switch (kind) {
    case 1:
      return {"JTAG over USB MARBBox", "zan_server_usb11_jtag_over_usb_box"};
    case 2:
      return {"JTAG over USB MARBBox", "zan_server_usb11_jtag_over_usb_marbbox"};
    default:
      return {"JTAG over Sorbin", "zan_server_usb11_jtag_over_sorbin"};
  }
}

// Returns null when the library, its load function or the table is missing, or when error ends up
// nonzero. The caller passes error as zero, since it is tested after the load.
const zan_api_table* upd_load_api(zan_error_word& error) {
  HMODULE library = LoadLibrary("zan_api.so");
  if (library == nullptr) return nullptr;
  auto load = reinterpret_cast<zan_api_load_fn>(GetProcAddress(library, ZAN_API_LOAD_NAME));
  const zan_api_table* table = load ? load(3, &error) : nullptr;
  if (table == nullptr || error != 0) {
    FreeLibrary(library);
    return nullptr;
  }
  return table;  // the library stays loaded for the program's life
}

uint32_t upd_config_probe_id(const upd_state& s) {
  uint32_t id;
  // Copied rather than read through a cast pointer, because the record is a plain byte array with
  // no promised alignment for a 32-bit value.
  std::memcpy(&id, s.config + 4, 4);
  return id;
}
unsigned upd_config_hw_revision(const upd_state& s) { return s.config[16]; }
// Takes the text up to the first zero byte or all n bytes, so a field that fills its whole width
// needs no terminator.
static std::string UpdField(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}
// The three texts lie back to back in the record: bytes 20 to 27, 28 to 35 and 36 to 50. Byte 51,
// right behind them, is the core type.
std::string upd_config_boot_text(const upd_state& s) { return UpdField(s.config + 20, 8); }
std::string upd_config_update_text(const upd_state& s) { return UpdField(s.config + 28, 8); }
std::string upd_config_core_name(const upd_state& s) { return UpdField(s.config + 36, 15); }

// Reads digits at fixed positions 1, 3, 5 and 6 and skips the characters between them: "V1.2.34"
// gives 1000 + 200 + 30 + 4 = 1234. Positions past the end count as zero, so "V1.2" gives 1200.
int upd_version_number(const std::string& text) {
  auto digit = [&](size_t i) { return i < text.size() ? text[i] - '0' : 0; };
  return digit(1) * 1000 + digit(3) * 100 + digit(5) * 10 + digit(6);
}

// Each byte holds two decimal digits, high half first: 0x12, 0x03, 0x20, 0x09 becomes "12,
// 03-20-09".
std::string upd_fpga_revision(const uint8_t b[4]) {
  char c[8];
  for (int i = 0; i < 4; ++i) {
    c[2 * i] = static_cast<char>('0' + (b[i] >> 4));
    c[2 * i + 1] = static_cast<char>('0' + (b[i] & 0xF));
  }
  char text[32];
  std::snprintf(text, sizeof text, "%c%c, %c%c-%c%c-%c%c", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  return text;
}

// Runs in a fixed order: load and initialise the library, find or start the server, check its
// ports and version, open a port per probe, choose one, then read and unlock it. Each failure
// returns false. When already connected, it either returns at once or, with reconnect set, only
// renews the port.
bool upd_connect(upd_state& s, bool reconnect, int kind, bool report) {
  if (s.connected) return reconnect ? UpdReconnect(s) : true;
  const upd_kind_names names = upd_kind(kind);

  // The handles of an earlier connection (before a server stop, say) are closed, not left open.
  if (s.api) {
    zan_error_word ignored = 0;
    UpdClosePort(s, s.port, ignored);
    for (upd_probe_entry& probe : s.probes) UpdClosePort(s, probe.port, ignored);
  }
  s.probe_count = 0;
  if (s.api == nullptr) {
    zan_error_word e = 0;
    s.api = s.loader ? s.loader(e) : nullptr;
    if (s.api == nullptr) {
      UpdBox(s, kUpdMsgLibrary);
      return false;
    }
  }
  // Done once per state: the flag survives upd_stop_server, so a later connection reuses the
  // initialised library.
  if (!s.api_init) {
    zan_client_info client;
    zan_set_text(client.name, "Firmware Update Tool");
    zan_set_text(client.vendor, "TOLVEX");
    client.client_version[0] = 1;
    client.client_version[1] = 0;
    client.api_version[0] = 3;
    client.api_version[1] = 0;
    zan_set_text(client.date, "Apr 30 2009");
    client.pid = 0;
    zan_error_word e = 0;
    s.api->init(&client, &e);
    if (e != 0) {
      UpdBox(s, kUpdMsgLibrary);
      return false;
    }
    s.api_init = true;
  }

  zan_error_word e = 0;
  s.servers = zan_server_list{};
  s.api->get_zan_servers("localhost", &s.servers, &e);
  if (e != 0) {
    UpdBox(s, kUpdMsgServer);
    return false;
  }
  // Kept so that the wait below can tell a newly registered server by the count growing.
  const uint32_t before = s.servers.count;
  int index = UpdFindServer(s.servers, names.server);
  if (index < 0) {
    zan_server_list startable;
    s.api->get_zan_startable_servers("localhost", &startable, &e);
    if (e != 0) {
      UpdBox(s, kUpdMsgServer);
      return false;
    }
    int entry = -1;
    for (uint32_t i = 0; i < startable.count && i < ZAN_MAX_SERVERS; ++i) {
      const std::string name = zan_text(startable.servers[i].name);
      if (name == names.server || name == names.program) {
        entry = static_cast<int>(i);
        break;
      }
    }
    if (entry < 0) {
      UpdBox(s, kUpdMsgServer);
      return false;
    }
    s.api->start_server(&startable.servers[entry], 0, &e);
    if (e != 0) {
      UpdBox(s, kUpdMsgServer);
      return false;
    }
    bool grew = false;
    // Polls up to 40 times, 100 ms apart, so about four seconds pass before giving up. The list is
    // emptied before each query, and a growing count only ends the wait; the name is still looked
    // up afterwards.
    for (int i = 0; i < 40 && !grew; ++i) {
      s.api->sleep_ms(100);
      s.servers = zan_server_list{};
      s.api->get_zan_servers("localhost", &s.servers, &e);
      if (e != 0) {
        UpdBox(s, kUpdMsgServer);
        return false;
      }
      grew = s.servers.count > before;
    }
    if (!grew) {
      UpdBox(s, kUpdMsgServer);
      return false;
    }
    index = UpdFindServer(s.servers, names.server);
    if (index < 0) {
      UpdBox(s, kUpdMsgServer, "");
      return false;
    }
  }
  s.server_index = index;
  for (int i = 0; i < 4; ++i) s.api->sleep_ms(500);

  // The probes are instances of port type 3; the box servers offer them as type 4.
  const zan_server_info& server = s.servers.servers[index];
  s.port_type = ZAN_PORT_JTAG;
  // Type 3 wins whenever the server offers any instance of it; type 4 is used only when there are
  // none.
  if (server.port_count[ZAN_PORT_JTAG] == 0 && server.port_count[ZAN_PORT_USB] != 0) s.port_type = ZAN_PORT_USB;
  const int instances = server.port_count[s.port_type];
  if (instances == 0) {
    UpdBox(s, kUpdMsgPort);
    return false;
  }
  const int major = server.server_version[0], minor = server.server_version[1];
  // Version 1.3 is the oldest accepted: 1.2 is refused, while 1.3 and 2.0 pass.
  if (major < 1 || (major == 1 && minor < 3)) {
    UpdBox(s, kUpdMsgVersion);
    return false;
  }
  // Version 1.7 alone turns on the reopening in upd_accept_error. Versions up to and including 1.7
  // are also marked for upd_stop_server to end; 1.8 is not.
  if (major == 1 && minor == 7) s.version_17 = true;
  if (major < 1 || (major == 1 && minor <= 7)) s.stop_server = true;

  for (int n = 0; n < instances; ++n) {
    s.instance = n;
    e = 0;
    // The first instance that cannot be opened or read ends the search. The port is taken from
    // s.port afterwards, not from a copy made earlier, because UpdReadConfig may have replaced it.
    if (!UpdOpenMapped(s, e) || UpdReadConfig(s) != 0) {
      zan_error_word ignored = 0;
      UpdClosePort(s, s.port, ignored);
      break;
    }
    if (s.probe_count < 4) s.probes[s.probe_count++] = {upd_config_probe_id(s), s.port};
  }
  if (s.probe_count == 0) {
    // The report flag silences only this message; the other failures show theirs regardless.
    if (report) UpdBox(s, "No device found, check connection!");
    return false;
  }
  // A single probe is taken whatever id was asked for. With several, the id from the settings must
  // match one of them, otherwise nothing is chosen and the connection fails.
  int chosen = 0;
  if (s.probe_count > 1) {
    chosen = -1;
    for (int i = 0; i < s.probe_count; ++i)
      if (s.probes[i].id == s.settings.probe_id) chosen = i;
    if (chosen < 0) {
      UpdBox(s, "Not able to identify device, please update one by one!");
      return false;
    }
  }
  // The search leaves s.port, s.instance and s.config at the last instance tried. All three must
  // be brought back to the chosen probe, as UpdOpenMapped maps s.instance again whenever the port
  // is reopened.
  s.port = s.probes[chosen].port;
  s.instance = *s.port->instance;
  switch (UpdReadAndUnlock(s)) {
    case 1:
      UpdBox(s, "Read Configuration (1) failed! Plug on/off USB device and try again!");
      return false;
    case 2:
      UpdBox(s, "Read Configuration (2) failed! Plug on/off USB device and try again!");
      return false;
    case 3:
      UpdBox(s, "Set Configuration failed! Plug on/off USB device and try again!");
      return false;
    default:
      break;
  }
  s.refresh = false;
  // For other kinds the flag stays unset, so their next upd_connect goes through all the steps
  // again and upd_disconnect does nothing.
  if (kind == UPD_KIND_DEFAULT) s.connected = true;
  return true;
}

// Reads and unlocks again only if UpdReconnect or upd_accept_error has marked the records as
// outdated; otherwise it succeeds without touching the device.
bool upd_refresh_config(upd_state& s) {
  if (!s.refresh) return true;
  s.refresh = false;
  return UpdReadAndUnlock(s) == 0;
}

// Hands the error back unchanged unless it carries the device access bit and the device is known
// to be lost, by the flag or by port state 5. In that case the port is replaced and UPD_RETRY
// tells the caller to repeat its access.
zan_error_word upd_check_reset(upd_state& s, zan_error_word error) {
  if (!(error & ZAN_ERR_DEVICE_ACCESS)) return error;
  if (!(s.device_lost || (s.port && *s.port->state == 5))) return error;
  zan_error_word e = 0;
  UpdClosePort(s, s.port, e);
  e = 0;
  UpdOpenMapped(s, e);
  if (s.port) {
    zan_device_info info;
    s.api->connect_to_device(s.port, 0, &info, &e);
  }
  s.device_lost = false;
  return UPD_RETRY;
}

// Returns false for errors the caller may pass over: a data error with the old boot, or a broken
// connection to a 1.7 server once the port is open again. The word must equal the error exactly;
// with further bits set, the result is true.
bool upd_accept_error(upd_state& s, zan_error_word error) {
  if (error == ZAN_ERR_DEVICE_DATA && s.old_boot) return false;
  if (error == ZAN_ERR_CONNECTION && s.version_17) {
    zan_error_word e = 0;
    UpdClosePort(s, s.port, e);  // the broken connection's handle
    e = 0;
    if (UpdOpenMapped(s, e)) {
      // The new port has not been unlocked yet; this makes the next upd_refresh_config do it.
      s.refresh = true;
      return false;
    }
  }
  return true;
}

// Errors are not looked at between the steps, so the port gets closed even if an earlier step
// fails. Afterwards s.port is null, and a second call returns at once.
void upd_disconnect(upd_state& s) {
  if (!s.connected || s.api == nullptr || s.port == nullptr) return;
  zan_error_word e = 0;
  zan_transaction t;
  t.operation = 1;
  t.map = UPD_MAP;
  t.address = 0x100;
  zan_list list;
  list.count = 1;
  list.entries = &t;
  s.api->exchange_list(s.port, &list, &e);
  s.api->cancel_lists(s.port, 1000, &e);
  s.api->disconnect_device(s.port, &e);
  UpdClosePort(s, s.port, e);
}

void upd_stop_server(upd_state& s, int wait_ms) {
  if (s.stop_server) {
    // The server registered for this probe, by its process id: on a shared machine another
    // session may run a server of the same program.
    const bool known = s.server_index >= 0 && s.server_index < static_cast<int>(ZAN_MAX_SERVERS) &&
                       static_cast<uint32_t>(s.server_index) < s.servers.count;
    // A pid of 0 stands for an unknown server and makes upd_end_server search by program name
    // instead.
    const uint32_t pid = known ? s.servers.servers[s.server_index].pid : 0;
    const int result = s.kill ? s.kill(pid, UPD_SERVER_PROGRAM) : upd_end_server(pid, UPD_SERVER_PROGRAM);
    // A negative argument selects the wait from the settings. The pause follows only if the server
    // was really ended.
    const int wait = wait_ms >= 0 ? wait_ms : s.settings.wait_ms;
    if (result == 0 && s.api && wait > 0) s.api->sleep_ms(static_cast<uint32_t>(wait));
  }
  // Cleared even if no server was stopped, so the next upd_connect closes the old handles and
  // starts from the beginning.
  s.connected = false;
}

bool upd_restart(upd_state& s) {
  upd_stop_server(s);
  // This wait comes on top of any in upd_stop_server and also applies when no server had to be
  // ended.
  if (s.api && s.settings.wait_ms > 0) s.api->sleep_ms(static_cast<uint32_t>(s.settings.wait_ms));
  return upd_connect(s, true, UPD_KIND_DEFAULT, true);
}

// ---- Ending a process by name ----------------------------------------------------------------

namespace {

bool UpdSameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The program base name of a process: its executable, else its first argument.
std::string UpdProgramName(const std::string& dir) {
  char path[4096];
  // readlink writes no terminating zero, so the name is built from the returned length.
  const ssize_t n = readlink((dir + "/exe").c_str(), path, sizeof path - 1);
  std::string name;
  if (n > 0) {
    name.assign(path, static_cast<size_t>(n));
    // Linux adds this suffix to the link once the executable file has been removed or replaced;
    // without stripping it, a server still running from the old file would not be recognised.
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
  } else if (std::FILE* f = std::fopen((dir + "/cmdline").c_str(), "rb")) {
    const size_t got = std::fread(path, 1, sizeof path - 1, f);
    std::fclose(f);
    path[got] = 0;
    // The arguments in cmdline are separated by zero bytes, so this takes just the first one.
    name = path;
  }
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool UpdProcessGone(pid_t pid) {
  // Signal 0 delivers nothing and only checks whether the process can be signalled.
  if (kill(pid, 0) != 0) return true;
  // A process that has ended but not been reaped by its parent counts as ended.
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return true;
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  // The program name stands in parentheses and may contain one itself, so the last one is searched
  // for: in "12 (a) b) Z" the state letter follows the second.
  const char* close = got ? std::strrchr(line, ')') : nullptr;
  return close && close[1] == ' ' && close[2] == 'Z';
}

}  // namespace

namespace {

// Ends a found process: SIGTERM, SIGKILL after a bounded wait.
int UpdEndProcess(pid_t pid) {
  // Returns 603 if the process has already gone and 602 if it cannot be signalled.
  if (kill(pid, SIGTERM) != 0) return errno == ESRCH ? 603 : 602;
  // Waits up to 300 times 10 ms, about three seconds, for a normal exit before SIGKILL is used. A
  // process that vanishes just before SIGKILL still counts as ended.
  for (int i = 0; i < 300 && !UpdProcessGone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!UpdProcessGone(pid) && kill(pid, SIGKILL) != 0 && errno != ESRCH) return 602;
  return 0;
}

// A process of this user running the program `name`.
bool UpdOwnProcessOf(pid_t pid, const std::string& name) {
  const std::string dir = "/proc/" + std::to_string(pid);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && st.st_uid == getuid() && UpdSameName(UpdProgramName(dir), name);
}

}  // namespace

int upd_end_server(uint32_t pid, const std::string& name) {
  if (pid == 0) return upd_kill_process(name);
  if (name.empty() || name.size() > 260) return 632;
  const pid_t target = static_cast<pid_t>(pid);
  // A pid too large for pid_t can turn negative here, and kill would take that as a process group.
  // Owner and program name are checked too, as the number may by now belong to another process.
  if (target <= 0 || target == getpid() || !UpdOwnProcessOf(target, name)) return 603;
  return UpdEndProcess(target);
}

// Ends the first matching process of this user and leaves further ones running. Returns 0 on
// success, 632 for an empty or overlong name, 605 if /proc cannot be opened, 603 if nothing
// matches, and 602 if signalling fails.
int upd_kill_process(const std::string& name) {
  if (name.empty() || name.size() > 260) return 632;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 605;
  const uid_t me = getuid();
  pid_t found = 0;
  while (dirent* d = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(d->d_name, &end, 10);
    // Skips entries that are not plain numbers, such as "self", and the tool's own process.
    if (*end != 0 || pid <= 0 || pid == getpid()) continue;
    const std::string dir = std::string("/proc/") + d->d_name;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    if (UpdSameName(UpdProgramName(dir), name)) {
      found = static_cast<pid_t>(pid);
      break;
    }
  }
  closedir(proc);
  if (found == 0) return 603;
  return UpdEndProcess(found);
}
