// The performance meter's device selection: every device that the servers of one host offer
// (up to eight), a list kept fresh every 300 ms until the user picks one, and the device
// information text of a port, its server and its access hardware.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "zan/include/ZanApi.h"
#include "zan/tools/PerfPasswords.h"
#include "zan/tools/PerfUi.h"

constexpr int PERF_MAX_ENTRIES = 8;
constexpr size_t PERF_HOST_MAX = 64;
constexpr uint32_t PERF_REFRESH_MS = 300;
constexpr uint32_t PERF_CANCEL_MS = 10000;

struct perf_selection {
  std::string host = "localhost";
  bool refresh = false;
  bool closed = false;
  int selected = -1;
  int count = 0;
  zan_port* ports[PERF_MAX_ENTRIES] = {};
  uint32_t keys[PERF_MAX_ENTRIES][4] = {};
  const zan_api_table* api = nullptr;
  perf_password_cache* passwords = nullptr;
  // Milliseconds of a steady clock; null: the process's own.
  std::function<uint64_t()> now_ms;
};

// The select window's buttons and closing. Change takes the host name (cut to 64 bytes) and
// restarts the refresh; Select picks a row (-1 for a row without a port); closing sets the
// closed flag and closes every port of the list.
void perf_select_change(perf_selection& sel, const std::string& host);
void perf_select_pick(perf_selection& sel, int row);
void perf_select_close(perf_selection& sel);

// Opens one port for every device of the listed servers, up to eight, into `sel`'s entries.
void perf_open_all_ports(perf_selection& sel, perf_ui& ui, const zan_server_list& servers, zan_error_word& error);

// Runs the select window until a row is picked or the window closed; returns the picked port
// (null when closed) with the key it was opened with. Every other port is closed.
zan_port* perf_select_device(perf_selection& sel, perf_ui& ui, uint32_t key[4]);

// Starts the server control panel `<ZAN_HOME>/clients/zan_server_control_panel` with the host
// name as its one argument (no shell); a missing program is ignored.
void perf_start_server_program(const std::string& host);

// Reads the access-hardware name record (96 bytes at map 132 address 0) and, when `ecf` is
// given, the access-hardware information (168 bytes at 32768) in one list.
void zan_read_ecf_info(const zan_api_table* api, zan_port* port, zan_ecf_name_info& name, zan_ecf_info* ecf,
                       zan_error_word& error);

// The device information text of a port: device, server, ports, and with `ecf` the access
// hardware.
std::string perf_device_info_text(const zan_device_info& device, const zan_server_info& server, unsigned port_type,
                                  unsigned instance, unsigned sel, const zan_ecf_info* ecf);
// The text the device information window shows for a port: with the access hardware for port
// types 3 and above ("No device connected" when it cannot be read).
std::string perf_port_info_text(const zan_api_table* api, zan_port* port);
