// zan_server_jtag_over_usb_chip: reads zan_server_config.ini from the current folder, opens its
// log file, creates one device port per probe slot and hands them to the server library, which
// listens, registers with the broker and serves until it is told to terminate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr const char* ZAN_CHIP_LOG_FILE = "zan_server_jtag_over_usb_chip_logfile.txt";
constexpr uint32_t ZAN_CHIP_DEFAULT_SLOTS = 4;
constexpr uint32_t ZAN_CHIP_MAX_SLOTS = 16;
constexpr uint32_t ZAN_CHIP_QUEUE_SIZE = 4600;
// The result when another instance (or LOMA) holds the single-instance lock.
constexpr uint32_t ZAN_CHIP_ANOTHER_RUNNING = 0xFFFFFFFFu;

struct zan_chip_config {
  uint32_t key[4] = {};      // server key words from ZAN_SERVER_PASSWORD (word 3 always 0)
  std::string password;      // the password text ("" without a file, the default text without the key)
  uint32_t slots = ZAN_CHIP_DEFAULT_SLOTS;  // ZAN_USB_MAX_DEVICES, 1..16
  uint32_t trace = 0;        // ZAN_PKT_TRACE_OPTION, 1..3, else 0
  bool ignoreNames = false;  // IGNORE_FTDI_DEVICE_NAME named on any line
  std::vector<unsigned> longLines;  // lines longer than the reader takes
};

// Reads the configuration; a file that cannot be opened (null) gives the defaults.
zan_chip_config zan_chip_read_config(std::FILE* file);
// Opens the log file in `folder` (truncated, created with mode 0600, never through a link).
std::FILE* zan_chip_open_log(const std::string& folder);
// The whole run of the server; the result is the process's exit code before zan_exit_status.
uint32_t zan_usb_chip_main(const char* commandLine);
