// The server library: the device access server engine that the USB chip server and the USB
// box server link. A server hands it its server-information block, its port executors
// (ZslDevicePort.h), its key words and a log file; the library listens on a free TCP port,
// registers with the broker, serves up to 32 client connections on the thread that runs it,
// and ends on an accepted terminate request or when the broker's connection ends.
//
// Every call reports failures by ORing zan_error_word classes into its error word; nothing
// throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zan/include/ZanProtocol.h"
#include "zan/serverlib/ZslDevicePort.h"
#include "zan/serverlib/ZslDummyDevice.h"

// The library's version in the server-information block.
constexpr uint8_t ZSL_LIBRARY_VERSION_MAJOR = 2;
constexpr uint8_t ZSL_LIBRARY_VERSION_MINOR = 10;
constexpr int ZSL_MAX_CLIENT_CONNECTIONS = 32;
constexpr int ZSL_MAX_PORT_INSTANCES = 16;
constexpr int ZSL_DEVICE_SELECTIONS = 16;
// Run-state codes.
constexpr int ZSL_STATE_STARTED = 1;
constexpr int ZSL_STATE_START_FAILED = 14;
constexpr int ZSL_STATE_RUNNING = 2;
constexpr int ZSL_STATE_ENDED = 3;
constexpr uint32_t ZSL_DEFAULT_PACKET_TIMEOUT_MS = 10000;

// One entry of the port table, per port type number.
struct zan_port_table_entry {
  uint32_t port_type = 0;                     // written by the library with the entry's index
  uint8_t instances = 0;
  zan_port_executor** executors = nullptr;    // one per instance
};

// What a server hands to zan_server_new; the library keeps a copy.
struct zan_server_buffer {
  // Name, vendor, server version, API version and date filled by the server; the library fills
  // host, port, library version, key-required flag, port counts and process id.
  zan_server_info info;
  zan_port_table_entry ports[ZAN_NUM_PORT_TYPES];
  uint8_t no_dummy_device = 0;         // nonzero: add no DummyDevice port
  uint8_t anonymous_registration = 0;  // nonzero: register with an empty name
  // The interface to listen on: 127.0.0.1 unless a server's configuration opens others ("any",
  // 0.0.0.0 or one address), which needs a nonzero key word.
  std::string listen_address = "127.0.0.1";
  // How long a packet whose first bytes arrived may take to arrive whole, and how long a reply
  // may wait for its peer to take it, before that connection is closed.
  uint32_t packet_timeout_ms = ZSL_DEFAULT_PACKET_TIMEOUT_MS;
  // The date text of the DummyDevice port the library adds (a server's build may carry its own).
  std::string dummy_device_date = ZSL_DUMMY_DEVICE_DATE;
};

struct zan_server_state;

// Creates the server and runs its start: port slots, listener, registration with the broker
// (starting it from ZAN_HOME when none answers). `command_line` is the program's command line
// (its first word names the program). The state is returned even when the start failed (the
// error word says whether to run it); zan_server_delete frees it either way.
zan_server_state* zan_server_new(const zan_server_buffer& buffer, const char* command_line, const uint32_t key[4],
                                 uint32_t queue_size, std::FILE* log, zan_error_word* error);
// Runs the main loop until it ends.
void zan_server_run(zan_server_state* state, zan_error_word* error);
// Runs the main loop on a thread of its own: when the loop ends, that thread stops the server and
// calls `exit_function` (which is expected to end the process). Returns once the loop runs (and
// 10 ms more), or when it ended without running; a thread that cannot start adds FATAL, a
// run-state other than started or running on the way (a failed registration) adds SERVER_CORE.
void zan_server_run_threaded(zan_server_state* state, void (*exit_function)(), zan_error_word* error);
// From any thread: ends the loop and waits up to 2000 ms for it (TIMEOUT when it does not end).
void zan_server_stop(zan_server_state* state, zan_error_word* error);
// Stops the server and frees it with every socket.
void zan_server_delete(zan_server_state* state, zan_error_word* error);

// The server-information block as the library filled it, and the run-state code.
const zan_server_info& zan_server_get_info(const zan_server_state* state);
int zan_server_run_state(const zan_server_state* state);

// The program's base name from `command_line`: a leading double quote skipped, cut at the next
// double quote and at the first blank after an unquoted name, the part after the last slash or
// backslash.
std::string zsl_program_name(const char* command_line);
// The registration name of a server: zsl_program_name cut before ".exe", when the anonymous flag
// is clear, the name has at most 64 characters and `folder` is <home>/servers/<name>; else "".
std::string zsl_registration_name(const char* command_line, const std::string& folder, const std::string& home,
                                  bool anonymous);
