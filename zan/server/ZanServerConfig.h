// The server's configuration file zan_server_config.ini: lines of a key name, blanks and a
// value; '#' starts a comment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "zan/common/ZanConfigFile.h"
#include "zan/server/ZsSel.h"

struct zan_server_config {
  uint32_t device_slots = 16;      // ZAN_USB_MAX_DEVICES, 1..16
  std::string password = ZAN_DEFAULT_SERVER_PASSWORD;  // ZAN_SERVER_PASSWORD
  uint32_t password_key[4] = {};   // key words of the password (word 3 is 0)
  // The file set a password of its own: listening beyond the loopback interface needs one, the
  // built-in default (the same in every installation) never counts.
  bool password_set = false;
  zan_sim_host sim;                // ZAN_HDL_SIM_HOST_ADDR / _PORT
  bool has_sim = false;
  uint32_t trace_option = 0;       // ZAN_PKT_TRACE_OPTION, 0..3
  // ZAN_SERVER_LISTEN_ADDR: the interface to listen on; "any" (or 0.0.0.0) for all. Default
  // 127.0.0.1. On any other than a loopback address the password is required of clients.
  std::string listen_address = "127.0.0.1";
  // ZAN_SERVER_PACKET_TIMEOUT_MS: how long a started packet may take to arrive whole, and
  // replies may wait for the peer to take them, before its connection is closed; ZAN_SERVER_BROKER_TIMEOUT_MS: how long the server waits for the
  // broker's identification after registering. 0 or absent: the defaults (ZanServer.h).
  uint32_t packet_timeout_ms = 0;
  uint32_t broker_timeout_ms = 0;
};

// Reads the whole configuration; a missing file leaves every key at its default.
zan_server_config zan_read_server_config(const std::string& path);

// Why the server must not start with this configuration, in one line; empty when it may. A
// listener beyond the loopback interface without a password of the user's own would let anyone
// who can reach the port drive the probe.
std::string zan_server_config_problem(const zan_server_config& config);
