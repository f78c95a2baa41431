// Server passwords and the device key of the performance meter. Passwords become the four
// server key words that open_port carries and are remembered per server, in memory and for the
// run only; they are never logged or shown again.
#pragma once

#include <cstdint>
#include <string>

#include "zan/include/ZanApi.h"
#include "zan/tools/PerfUi.h"

constexpr int PERF_PASSWORD_ENTRIES = 16;
// Longest password text kept (the input is cut to it).
constexpr size_t PERF_PASSWORD_MAX = 31;

struct perf_password_entry {
  uint8_t server[ZAN_SERVER_INFO_SIZE] = {};  // the server's whole information block
  uint32_t key[4] = {};
  std::string unlock;
  std::string claim;
  uint32_t stamp = 0;  // last use; 0 = never used
  bool aborted = false;
};

struct perf_password_cache {
  uint32_t uses = 0;
  perf_password_entry entries[PERF_PASSWORD_ENTRIES];
  // The password window's inputs, kept from one showing to the next.
  std::string claim_input;
  std::string unlock_input;
};

// The key words of a pair of passwords: words 0 to 2 from the unlock text, word 3 from the claim
// text (empty texts give zeros).
void perf_password_key(const std::string& unlock, const std::string& claim, uint32_t key[4]);

// Asks for the passwords of a server; true with the texts and the key on Ok.
bool perf_ask_passwords(perf_password_cache& cache, perf_ui& ui, const zan_server_info& server, std::string& claim,
                        std::string& unlock, uint32_t key[4]);

// The key for a server: `retry` means the server has just refused the key given. False when the
// user refused (now or before, for this server).
bool perf_password_lookup(perf_password_cache& cache, perf_ui& ui, const zan_server_info& server, bool retry,
                          uint32_t key[4]);

// open_port with `key`; a server that answers SERVER_LOCKED gets the passwords of the cache
// (asked for when needed) until it opens or the user refuses. `key` ends as the key used.
zan_port* perf_open_port_with_key(const zan_api_table* api, perf_password_cache& cache, perf_ui& ui,
                                  const zan_server_info& server, uint32_t key[4]);

// The device key window's text at its first showing.
extern const char* const PERF_DEVICE_KEY_TEXT;
// Reads four key words written as numbers ("%i": decimal, 0x hexadecimal, leading 0 octal)
// separated by blanks or line breaks; false unless there are four.
bool perf_parse_device_key(const std::string& text, uint32_t key[4]);
// Asks for a device key until four numbers come or the user aborts. `text` is the window's
// text, kept between showings.
bool perf_ask_device_key(perf_ui& ui, const zan_device_info& device, std::string& text, uint32_t key[4]);
