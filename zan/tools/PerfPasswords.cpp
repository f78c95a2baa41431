/*
 * Turns passwords or typed numbers into key words and repeats open_port with them until a server
 * accepts or the user gives up. perf_open_port_with_key drives the password path: a refused open
 * goes to perf_password_lookup, which answers from the cache or asks through perf_ui. The cache
 * also holds the input texts and a use counter, whose stamps decide which entry a new server
 * replaces.
 */
#include "zan/tools/PerfPasswords.h"

#include <cstdio>
#include <cstring>

#include "zan/include/ZanPackets.h"

const char* const PERF_DEVICE_KEY_TEXT = "0x00000000\n0x00000000\n0x00000000\n0x00000000";

namespace {

// Stamps start at 1, so 0 stays free to mark an entry as never used.
void CountUse(perf_password_cache& cache, perf_password_entry& e) { e.stamp = ++cache.uses; }

void Store(perf_password_entry& e, bool ok, const std::string& claim, const std::string& unlock,
           const uint32_t key[4]) {
  e.aborted = !ok;
  // A refusal keeps the old texts and key but leaves aborted set, so later lookups without retry
  // fail with no new question.
  if (!ok) return;
  std::memcpy(e.key, key, sizeof e.key);
  e.claim = claim;
  e.unlock = unlock;
}

}  // namespace

void perf_password_key(const std::string& unlock, const std::string& claim, uint32_t key[4]) {
  zan_password_key(unlock, 3, key);
  zan_password_key(claim, 1, key + 3);
}

bool perf_ask_passwords(perf_password_cache& cache, perf_ui& ui, const zan_server_info& server, std::string& claim,
                        std::string& unlock, uint32_t key[4]) {
  const bool locked = server.key_required != 0;
  if (!ui.AskPasswords(zan_text(server.name), locked, cache.claim_input, cache.unlock_input)) return false;
  claim = cache.claim_input.substr(0, PERF_PASSWORD_MAX);
  unlock = locked ? cache.unlock_input.substr(0, PERF_PASSWORD_MAX) : std::string();
  perf_password_key(unlock, claim, key);
  return true;
}

bool perf_password_lookup(perf_password_cache& cache, perf_ui& ui, const zan_server_info& server, bool retry,
                          uint32_t key[4]) {
  uint8_t block[ZAN_SERVER_INFO_SIZE];
  zan_encode_server_info(server, block);
  perf_password_entry* found = nullptr;
  // The whole encoded block is compared, so a server whose block differs in one byte counts as a
  // new one.
  for (auto& e : cache.entries)
    if (e.stamp != 0 && std::memcmp(e.server, block, sizeof block) == 0) found = &e;
  std::string claim, unlock;
  uint32_t asked[4] = {};
  if (found && retry) {
    ui.Alert("Wrong passwords. Please retry.");
    const bool ok = perf_ask_passwords(cache, ui, server, claim, unlock, asked);
    Store(*found, ok, claim, unlock, asked);
    CountUse(cache, *found);
  } else if (found) {
    CountUse(cache, *found);
  } else {
    const bool ok = perf_ask_passwords(cache, ui, server, claim, unlock, asked);
    // The least recently used entry; a never used one at once.
    found = &cache.entries[0];
    for (auto& e : cache.entries) {
      if (e.stamp == 0) {
        found = &e;
        break;
      }
      if (e.stamp < found->stamp) found = &e;
    }
    *found = perf_password_entry{};
    std::memcpy(found->server, block, sizeof block);
    Store(*found, ok, claim, unlock, asked);
    CountUse(cache, *found);
  }
  if (found->aborted) return false;
  std::memcpy(key, found->key, sizeof found->key);
  return true;
}

zan_port* perf_open_port_with_key(const zan_api_table* api, perf_password_cache& cache, perf_ui& ui,
                                  const zan_server_info& server, uint32_t key[4]) {
  bool retry = false;
  for (;;) {
    zan_error_word error = 0;
    zan_port* port = api->open_port(nullptr, &server, key, &error);
    // The caller's key is tried first, so a key that worked once opens further ports without a
    // lookup.
    if (error != ZAN_ERR_SERVER_LOCKED) return port;
    if (!perf_password_lookup(cache, ui, server, retry, key)) return port;
    // From now on a refusal means that the key just given was wrong, whether cached or typed.
    retry = true;
  }
}

bool perf_parse_device_key(const std::string& text, uint32_t key[4]) {
  long words[4] = {};
  // key is written only after all four numbers are read. -1 gives 0xFFFFFFFF, and text after the
  // fourth number is ignored.
  if (std::sscanf(text.c_str(), "%li %li %li %li", &words[0], &words[1], &words[2], &words[3]) != 4) return false;
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint32_t>(words[i]);
  return true;
}

bool perf_ask_device_key(perf_ui& ui, const zan_device_info& device, std::string& text, uint32_t key[4]) {
  for (;;) {
    if (!ui.AskDeviceKey(zan_text(device.name), text)) return false;
    if (perf_parse_device_key(text, key)) return true;
    ui.Alert("Please enter 4 unsigned integer key values!");
  }
}
