/*
 * Convenience operations on ZAN ports, run through a table of library functions that must be
 * published with zan_layer_set_api first. A register access is packed into transactions, the
 * transactions into a list, and the list is either exchanged at once or sent and awaited,
 * depending on the port's state. Errors are bits gathered in a caller's word; many operations use
 * a word of their own first, so that older bits do not steer their decisions. Other operations
 * search the listed servers for ports and devices, handle keys, start a server by name, or print
 * information records.
 */
#include "components/targintf/zanclient/ZanApiLayer.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/include/ZanPackets.h"

namespace {

// Holds just the address of the table, so whoever publishes a table must keep it alive while
// operations may run. Each operation loads it once and works on with that pointer, even if another
// table is published meanwhile.
std::atomic<const zan_api_table*> g_api{nullptr};

constexpr uint32_t kAccessTimeoutMs = 4000;
constexpr uint32_t kCancelTimeoutMs = 1000;
constexpr const char* kNativeJtagMode = "Native JTAG Mode";

// The table, or PARAMETER in the word when none is published.
const zan_api_table* Api(zan_error_word* error) {
  const zan_api_table* api = g_api.load();
  if (!api && error) *error |= ZAN_ERR_PARAMETER;
  return api;
}

// State 0, which zan_port_state gives for a missing port, belongs to neither group, so such a port
// gets no transfer.
bool ExchangeState(uint32_t state) { return state == 1 || state == 2; }
bool QueueState(uint32_t state) { return state == 3 || state == 4; }

// Runs a list the way the port's state asks: exchange_list for a port without a device, send
// and wait for a connected one. False (no transfer) for any other state.
bool RunList(const zan_api_table* api, zan_port* port, zan_list* list, zan_error_word* error) {
  // Read once, so that both tests judge the same state.
  const uint32_t state = zan_port_state(port);
  if (ExchangeState(state)) {
    api->exchange_list(port, list, error);
  } else if (QueueState(state)) {
    api->send_list(port, list, error);
    zan_wait_list_or_cancel(api, port, kAccessTimeoutMs, list, error);
  } else {
    return false;
  }
  return true;
}

// The list points at the caller's entries, which must stay in place until the transfer is over.
zan_list OneList(zan_transaction* entries, uint8_t count) {
  zan_list list;
  list.count = count;
  list.entries = entries;
  return list;
}

}  // namespace

const zan_api_table* zan_layer_api() { return g_api.load(); }
void zan_layer_set_api(const zan_api_table* table) { g_api.store(table); }

// Access and width bits share the operation byte; width 0 adds no width bits. The entry keeps the
// data pointer, so the buffer must outlive the transfer. For a read or a write-read the results
// land in that buffer.
void zan_set_entry(zan_transaction* entry, uint8_t map, uint8_t access, uint8_t width, uint32_t address,
                   uint16_t count, void* data) {
  *entry = zan_transaction{};
  entry->operation = static_cast<uint8_t>(access | width);
  entry->map = map;
  entry->count = count;
  entry->address = address;
  entry->data = data;
}

void zan_set_read_entry_132(zan_transaction* entry, uint32_t address, uint16_t count, void* data) {
  zan_set_entry(entry, ZAN_MAP_ACCESS_HW, ZAN_TRA_R, 0, address, count, data);
}

void zan_set_write_entry_132(zan_transaction* entry, uint32_t address, uint16_t count, void* data) {
  zan_set_entry(entry, ZAN_MAP_ACCESS_HW, ZAN_TRA_W, 0, address, count, data);
}

// A null port or one without a state word counts as state 0, which the access operations refuse.
uint32_t zan_port_state(const zan_port* port) { return port && port->state ? *port->state : 0; }

// Waits for a sent list and withdraws the port's lists when the wait times out. Callers here keep
// the list, its entries and often the data on their stack, so a list must not stay queued once
// they return.
void zan_wait_list_or_cancel(const zan_api_table* table, zan_port* port, uint32_t timeout_ms, zan_list* list,
                             zan_error_word* error) {
  // A separate word, because a timeout bit left in the caller's word by an earlier call would
  // otherwise trigger a cancel.
  zan_error_word own = 0;
  table->wait_list(port, timeout_ms, list, &own);
  if (own & ZAN_ERR_TIMEOUT) {
    // The outcome of the cancel is dropped; the caller still learns of the timeout itself.
    zan_error_word ignored = 0;
    table->cancel_lists(port, kCancelTimeoutMs, &ignored);
  }
  *error |= own;
}

// Reads one byte just to see whether the access reports a device reset. The reset bit moves from
// the error word into the result, so the caller does not also see it as an error; other bits stay
// in the word. The byte read is discarded.
BOOL zan_read_reset_flag(zan_port* port, uint32_t timeout_ms, uint8_t map, uint32_t address, zan_error_word* error) {
  const zan_api_table* api = Api(error);
  if (!api) return FALSE;
  uint8_t byte = 0;
  zan_transaction entry;
  zan_set_entry(&entry, map, ZAN_TRA_R, 0, address, 1, &byte);
  zan_list list = OneList(&entry, 1);
  api->send_list(port, &list, error);
  zan_wait_list_or_cancel(api, port, timeout_ms, &list, error);
  const BOOL reset = (*error & ZAN_ERR_DEVICE_RESET) ? TRUE : FALSE;
  *error &= ~ZAN_ERR_DEVICE_RESET;
  return reset;
}

void zan_set_run_led(zan_port* port, BOOL on, zan_error_word* error) {
  const zan_api_table* api = Api(error);
  if (!api) return;
  zan_transaction entry;
  // The address alone selects on or off, so the write carries no data.
  zan_set_write_entry_132(&entry, on ? DAE_AW_ECF_RUNLED_ON : DAE_AW_ECF_RUNLED_OFF, 0, nullptr);
  zan_list list = OneList(&entry, 1);
  api->exchange_list(port, &list, error);
}

// Lists are cancelled before the device is disconnected, and the disconnect is tried even when the
// cancel fails. Errors of both steps are dropped, as there is no word to report them in.
void zan_cancel_and_disconnect(zan_port* port, uint32_t timeout_ms) {
  const zan_api_table* api = Api(nullptr);
  if (!api) return;
  zan_error_word own = 0;
  api->cancel_lists(port, timeout_ms, &own);
  own = 0;
  api->disconnect_device(port, &own);
}

void zan_reconnect_device(zan_port* port, zan_error_word* error, uint32_t timeout_ms) {
  const zan_api_table* api = Api(error);
  if (!api) return;
  // In state 1 the connect can follow directly; from any other state the port is first brought
  // down.
  if (zan_port_state(port) != 1) zan_cancel_and_disconnect(port, timeout_ms);
  zan_device_info info;
  // Connects to the device number the port already had selected, or to 0 when it holds none. The
  // device information is not passed on.
  api->connect_to_device(port, port && port->device_sel ? *port->device_sel : 0, &info, error);
}

BOOL zan_server_version_at_least(const zan_port* port, uint8_t major, uint8_t minor) {
  if (!port || !port->server) return FALSE;
  const uint8_t* v = port->server->server_version;
  return (v[0] > major || (v[0] == major && v[1] >= minor)) ? TRUE : FALSE;
}

// Bit t of the mask leaves out port type t: with 5 (binary 101) types 0 and 2 are not looked at.
// TRUE when any remaining type has at least one instance.
BOOL zan_server_has_port_type(const zan_server_info& server, uint64_t excluded) {
  for (uint32_t t = 0; t < ZAN_NUM_PORT_TYPES; ++t)
    if (!((excluded >> t) & 1u) && server.port_count[t] != 0) return TRUE;
  return FALSE;
}

// The mode text must match exactly, including case; a missing port or mode text answers FALSE.
BOOL zan_port_is_native_jtag(const zan_port* port) {
  return port && port->mode && std::strcmp(port->mode, kNativeJtagMode) == 0 ? TRUE : FALSE;
}

void zan_set_tck_frequency(zan_port* port, uint32_t hz, uint32_t* old_hz, uint32_t* now_hz, zan_error_word* error) {
  const zan_api_table* api = Api(error);
  if (!api) return;
  *now_hz = hz;
  // Both entries go in one list, the read first, so old_hz receives the frequency from before the
  // change. The second entry writes now_hz and reads back into the same variable, which therefore
  // ends up with the value the access hardware reports rather than the requested one.
  zan_transaction entries[2];
  zan_set_read_entry_132(&entries[0], DAE_ARW_JTAG_TCK_FREQUENCY, 4, old_hz);
  zan_set_entry(&entries[1], ZAN_MAP_ACCESS_HW, ZAN_TRA_WR, ZAN_TRA_WIDTH_32, DAE_ARW_JTAG_TCK_FREQUENCY, 4, now_hz);
  zan_list list = OneList(entries, 2);
  api->exchange_list(port, &list, error);
}

// Tries the channel numbers from 0 upwards until one can be installed. Success leaves the error
// word as it was; when every number is refused, ZAN_ERR_CHANNEL_MTF is added.
void zan_install_free_channel(zan_port* port, uint32_t kind, uint32_t* number, zan_error_word* error) {
  const zan_api_table* api = Api(error);
  if (!api) return;
  for (uint32_t n = 0; n < ZAN_MAX_CHANNELS; ++n) {
    *number = n;
    zan_error_word own = 0;
    api->install_channel(port, kind, number, &own);
    if (own == 0) return;
    // This error alone, on a port still in the initialised state, rules out just this number, so
    // the next is tried. Combined with other bits or in another port state it ends the search.
    if (own == ZAN_ERR_CHANNEL_MTF && api->get_port_state(port) == ZAN_PORT_STATE_INITIALISED) continue;
    *error |= own;
    *number = ZAN_MAX_CHANNELS;
    return;
  }
  *error |= ZAN_ERR_CHANNEL_MTF;
}

// Checks the parameters without touching a port. The address must be a multiple of 4, so 0x1002
// fails with remainder 2. Direction 0 refuses kind 1 and direction 1 refuses kind 0, while kind 2
// suits both; a direction other than 0 and 1 restricts nothing.
BOOL zan_check_transaction(uint32_t map, uint32_t address, uint32_t count, uint32_t kind, uint32_t minimum,
                           int direction) {
  if (map >= ZAN_NUM_ADDRESS_MAPS || address % 4 != 0 || count < minimum || kind > 2) return FALSE;
  if (direction == 0 && kind == 1) return FALSE;
  if (direction == 1 && kind == 0) return FALSE;
  return TRUE;
}

// Gives every caller in the process the same key, so ports opened by separate calls present the
// same one.
void zan_process_key(uint32_t key[4]) {
  // Computed on the first call and kept. The process ID and start ticks are combined, since an ID
  // can be reused by a later process, and then mixed so that small differences spread over all
  // bits. The two 32-bit halves are folded together, and a result of 0 is replaced by 1 so that
  // the word is never 0.
  static const uint32_t word = [] {
    const unsigned long long start = platform::Process::StartTicks(getpid());
    uint64_t x = (static_cast<uint64_t>(getpid()) << 32) ^ start;
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    const uint32_t w = static_cast<uint32_t>(x) ^ static_cast<uint32_t>(x >> 32);
    return w != 0 ? w : 1u;
  }();
  key[0] = key[1] = key[2] = 0;
  key[3] = word;
}

// Opens a port and, while the server answers that it is locked and nothing else, lets the callback
// supply another key. The callback writes into the caller's array, so the key that worked is there
// afterwards for further opens. Without a callback there is a single attempt. The error itself is
// not handed on; callers here test the returned port for null.
zan_port* zan_open_port_with_key(uint32_t key[4], zan_key_callback callback, const zan_server_info& server) {
  const zan_api_table* api = Api(nullptr);
  if (!api) return nullptr;
  zan_error_word own = 0;
  zan_port* port = api->open_port(nullptr, &server, key, &own);
  BOOL retry = FALSE;
  // The callback gets retry FALSE the first time and TRUE once a key it supplied was refused, and
  // can end the loop through go_on.
  while (own == ZAN_ERR_SERVER_LOCKED && callback) {
    BOOL go_on = FALSE;
    callback(&server, retry, key, &go_on);
    if (!go_on) break;
    retry = TRUE;
    own = 0;
    port = api->open_port(nullptr, &server, key, &own);
  }
  return port;
}

// Searches each server by type, instance and device number and hands out one connected port per
// device found. The caller owns the first count handles and closes them; keys, when given, needs
// room for four words per handle up to maximum.
void zan_open_device_ports(const zan_server_list& list, uint32_t, uint32_t maximum, uint32_t* count,
                           zan_port** handles, zan_error_word* error, uint8_t single_type, zan_key_callback callback,
                           uint64_t excluded, uint32_t* keys) {
  *count = 0;
  // Done before any early return, so the caller can rely on null entries after the filled ones.
  for (uint32_t i = 0; i < maximum; ++i) handles[i] = nullptr;
  const zan_api_table* api = Api(error);
  if (!api || maximum == 0) return;
  // A single type replaces the caller's mask by one excluding all others: type 3 gives ~8, with
  // only bit 3 clear. Type 0 means no restriction to one type, and the remainder keeps the shift
  // within the number of types.
  if (single_type != 0) excluded = ~(uint64_t{1} << (single_type % ZAN_NUM_PORT_TYPES));
  const uint32_t servers = list.count < ZAN_MAX_SERVERS ? list.count : ZAN_MAX_SERVERS;
  for (uint32_t s = 0; s < servers; ++s) {
    const zan_server_info& server = list.servers[s];
    if (!zan_server_has_port_type(server, excluded)) continue;
    // Set anew for each server, because the callback may have changed the key for the previous
    // one. Within a server the changed key is kept, so later opens need not ask again.
    uint32_t key[4];
    zan_process_key(key);
    zan_port* handle = zan_open_port_with_key(key, callback, server);
    bool leave = handle == nullptr;
    for (uint32_t t = single_type; !leave && t < ZAN_NUM_PORT_TYPES; ++t) {
      if (server.port_count[t] != 0 && !((excluded >> t) & 1u)) {
        for (uint32_t j = 0; !leave && j < server.port_count[t]; ++j) {
          for (uint32_t d = 0; !leave && d < 256; ++d) {
            zan_error_word own = 0;
            zan_device_info info;
            // Mapped again for every device number, since after a find the handle is a newly
            // opened one that has no mapping yet.
            api->map_port(handle, 0, static_cast<uint8_t>(t), static_cast<uint8_t>(j), &own);
            if (own == 0) api->connect_to_device(handle, static_cast<uint8_t>(d), &info, &own);
            own &= ~ZAN_ERR_DEVICE_RESET;  // a device that was reset is connected all the same
            if (own == 0) {
              // The key of handle n starts at word 4 * n, so the copy must come before the count
              // is raised.
              if (keys) std::memcpy(keys + 4 * *count, key, sizeof key);
              handles[(*count)++] = handle;
              // The handle just stored belongs to the caller and no spare one has been opened yet,
              // so there is nothing to close.
              if (*count >= maximum) return;
              // The search needs another port to go on, as the connected one now belongs to the
              // caller.
              handle = zan_open_port_with_key(key, callback, server);
              if (!handle) leave = true;
            } else if (own == ZAN_ERR_DEVICE_ACCESS || own == (ZAN_ERR_DEVICE_ACCESS | ZAN_ERR_FATAL)) {
              break;  // no further device on this instance
            } else {
              *error |= own;
              // Any other error is reported and ends the search on this server; the next server is
              // still tried.
              leave = true;
            }
          }
        }
      }
      if (single_type != 0) break;
    }
    // What is left here is the spare search port, which no caller knows of; an error on closing it
    // is ignored.
    if (handle) {
      zan_error_word own = 0;
      api->close_port(handle, &own);
    }
  }
}

// Like zan_open_device_ports, but for one port type and without connecting to a device: an
// instance counts when its ECF information can be read. Ownership of the handles and the layout of
// keys are the same.
void zan_open_ports_of_type(const zan_server_list& list, uint32_t, uint32_t maximum, uint32_t* count,
                            zan_port** handles, zan_error_word* error, uint8_t type, BOOL uart_only,
                            zan_key_callback callback, uint32_t* keys) {
  *count = 0;
  for (uint32_t i = 0; i < maximum; ++i) handles[i] = nullptr;
  const zan_api_table* api = Api(error);
  if (!api || maximum == 0 || type >= ZAN_NUM_PORT_TYPES) return;
  const uint32_t servers = list.count < ZAN_MAX_SERVERS ? list.count : ZAN_MAX_SERVERS;
  for (uint32_t s = 0; s < servers; ++s) {
    const zan_server_info& server = list.servers[s];
    uint32_t key[4];
    zan_process_key(key);
    zan_port* handle = zan_open_port_with_key(key, callback, server);
    if (!handle) continue;
    for (uint32_t j = 0; handle && j < server.port_count[type]; ++j) {
      zan_error_word own = 0;
      api->map_port(handle, 0, type, static_cast<uint8_t>(j), &own);
      zan_ecf_name_info name;
      zan_ecf_info hw;
      if (own == 0) zan_read_ecf_info(handle, &name, &hw, &own);
      // This instance is passed over without an error, and the same handle is mapped to the next
      // one.
      if (own == ZAN_ERR_DEVICE_DATA) continue;
      // Ends the search on this server without reporting an error.
      if (own == ZAN_ERR_DEVICE_ACCESS) break;
      if (own != 0) {
        *error |= own;
        break;
      }
      if (uart_only) {
        // Tests for UART support by switching the mode on: an instance refusing the write is
        // skipped, and its error stays in this separate word. Where it succeeds the mode is
        // switched off again before the port is handed out.
        zan_error_word uart = 0;
        zan_write_u32(handle, ZAN_MAP_ACCESS_HW, DAE_AW_QLK_UART_MODE_ENABLE, 0, &uart);
        if (uart != 0) continue;
        zan_write_u32(handle, ZAN_MAP_ACCESS_HW, DAE_AW_QLK_UART_MODE_DISABLE, 0, &uart);
      }
      if (keys) std::memcpy(keys + 4 * *count, key, sizeof key);
      handles[(*count)++] = handle;
      if (*count >= maximum) return;
      handle = zan_open_port_with_key(key, callback, server);
    }
    if (handle) {
      zan_error_word own = 0;
      api->close_port(handle, &own);
    }
  }
}

namespace {

// The count is capped at ZAN_MAX_SERVERS, so a larger one cannot lead past the array.
bool Listed(const zan_server_list& list, const char* name) {
  for (uint32_t i = 0; i < list.count && i < ZAN_MAX_SERVERS; ++i)
    if (zan_text(list.servers[i].name) == name) return true;
  return false;
}

}  // namespace

// Answers TRUE as soon as the named server is listed, starting it first when necessary. The list
// holds the last query's result. Only a missing table is noted in the error word; the other
// failures just answer FALSE.
BOOL zan_start_server_by_name(const char* host, const char* name, zan_server_list* list, zan_error_word* error) {
  const zan_api_table* api = Api(error);
  if (!api || !name) return FALSE;
  zan_error_word own = 0;
  api->get_zan_servers(host, list, &own);
  if (own != 0) return FALSE;
  if (Listed(*list, name)) return TRUE;
  zan_server_list startable;
  api->get_zan_startable_servers(host, &startable, &own);
  if (own != 0 || startable.count == 0) return FALSE;
  const zan_server_info* chosen = nullptr;
  // The whole list is walked, so the last of several entries with the same name is chosen.
  for (uint32_t i = 0; i < startable.count && i < ZAN_MAX_SERVERS; ++i)
    if (zan_text(startable.servers[i].name) == name) chosen = &startable.servers[i];
  if (!chosen) return FALSE;
  api->start_server(chosen, 0, &own);
  if (own != 0) return FALSE;
  // Starting a server does not mean it is listed yet, so the list is fetched again every 100 ms,
  // up to 40 times or about 4 seconds of sleep. A failing query ends the wait early.
  for (uint32_t waited = 0; waited < 4000; waited += 100) {
    api->sleep_ms(100);
    api->get_zan_servers(host, list, &own);
    if (own != 0) return FALSE;
    if (Listed(*list, name)) return TRUE;
  }
  return FALSE;
}

// Reads the name record and, when hw is given, the hardware record in one list. A missing hardware
// record is not an error as long as the name record could be read.
void zan_read_ecf_info(zan_port* port, zan_ecf_name_info* name, zan_ecf_info* hw, zan_error_word* error) {
  const uint32_t state = zan_port_state(port);
  if (state < 1 || state > 4) {
    *error |= ZAN_ERR_PORT_ACCESS;
    *name = zan_ecf_name_info{};
    return;
  }
  const zan_api_table* api = Api(error);
  if (!api) return;
  // Zeroed because the records are decoded even after a failed transfer.
  uint8_t name_bytes[ZAN_ECF_NAME_INFO_SIZE] = {};
  uint8_t hw_bytes[ZAN_ECF_INFO_SIZE] = {};
  zan_transaction entries[2];
  zan_set_read_entry_132(&entries[0], DAE_AR_ECF_INFO, ZAN_ECF_NAME_INFO_SIZE, name_bytes);
  zan_set_read_entry_132(&entries[1], DAE_AR_ECF_HW_INFO, ZAN_ECF_INFO_SIZE, hw_bytes);
  zan_list list = OneList(entries, hw ? 2 : 1);
  zan_error_word own = 0;
  api->exchange_list(port, &list, &own);
  zan_decode_ecf_name_info(name_bytes, *name);
  if (hw) {
    zan_decode_ecf_info(hw_bytes, *hw);
    // The list's word does not tell which entry failed. An access error without one on the name
    // entry must come from the hardware entry, so the bit is removed.
    if ((own & ZAN_ERR_DEVICE_ACCESS) && !(entries[0].error & ZAN_ERR_DEVICE_ACCESS)) {
      own &= ~ZAN_ERR_DEVICE_ACCESS;  // the access hardware has no hardware record
      *hw = zan_ecf_info{};
    }
    if (own == ZAN_ERR_DEVICE_DATA) *hw = zan_ecf_info{};
  }
  // If the bit is still set here, the name record itself could not be read, so its decoded content
  // is discarded.
  if (own & ZAN_ERR_DEVICE_ACCESS) *name = zan_ecf_name_info{};
  *error |= own;
}

// Finds the first ID on the JTAG chain and whether it is the only one, by shifting 64 known bits
// through. With one 32-bit ID register, the ID comes out first and the first mark follows 32 bits
// later, so the second word equals the mark. With two such registers the second word is the other
// ID and single stays FALSE. Callers should pass a clear error word, since its old bits count in
// the final test.
void zan_scan_jtag_id(zan_port* port, BOOL* single, uint32_t* first, zan_error_word* error) {
  *single = FALSE;
  *first = 0;
  const uint32_t state = zan_port_state(port);
  if (state < 1 || state > 4) {
    *error = ZAN_ERR_PORT_ACCESS;
    return;
  }
  const zan_api_table* api = Api(error);
  if (!api) return;
  constexpr uint32_t kFirstMark = 0xC1111115u, kSecondMark = 0xC2222225u;
  uint8_t data[8];
  zan_put_u32(data, kFirstMark);
  zan_put_u32(data + 4, kSecondMark);
  uint8_t bits[4];
  zan_put_u32(bits, 64);
  zan_transaction entries[5];
  zan_set_write_entry_132(&entries[0], DAE_AW_JTAG_SCAN_MODE_ENABLE, 0, nullptr);
  zan_set_write_entry_132(&entries[1], DAE_AW_JTAG_SCAN_MODE_JTAG_RESET, 0, nullptr);
  zan_set_write_entry_132(&entries[2], DAE_AW_JTAG_SCAN_MODE_CAPTURE, 4, bits);
  // Write-read through one buffer: the marks go out and the bits shifted out of the chain replace
  // them. The 64 bits need (64 + 7) / 8 = 8 bytes.
  zan_set_entry(&entries[3], ZAN_MAP_ACCESS_HW, ZAN_TRA_WR, 0, DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT, (64 + 7) / 8, data);
  zan_set_write_entry_132(&entries[4], DAE_AW_JTAG_SCAN_MODE_DISABLE, 0, nullptr);
  // With four entries the final disable is left out, so a native JTAG port outside state 1 stays
  // in scan mode; zan_leave_scan_mode sends that disable.
  zan_list list = OneList(entries, state != 1 && zan_port_is_native_jtag(port) ? 4 : 5);
  RunList(api, port, &list, error);
  // A word holding just the device reset bit still lets the result through, while a data error or
  // a larger word leaves single FALSE and first 0.
  if (!(*error & ZAN_ERR_DEVICE_DATA) && *error <= ZAN_ERR_DEVICE_RESET) {
    *first = zan_get_u32(data);
    *single = zan_get_u32(data + 4) == kFirstMark ? TRUE : FALSE;
  }
}

// The common path of the single-value and block accesses below. An unusable port state gives
// ZAN_ERR_PORT_ACCESS, a missing table ZAN_ERR_PARAMETER; done then stays 0.
void zan_access(zan_port* port, uint8_t map, uint32_t address, void* data, uint16_t count, BOOL read,
                zan_error_word* error, uint16_t* done) {
  if (done) *done = 0;
  // The width follows from the byte count alone, so a block of exactly 4 bytes also goes out as
  // one 32-bit access, while 1 or 8 bytes carry no width bits.
  const uint8_t width = count == 2 ? ZAN_TRA_WIDTH_16 : count == 4 ? ZAN_TRA_WIDTH_32 : 0;
  zan_transaction entry;
  zan_set_entry(&entry, map, read ? ZAN_TRA_R : ZAN_TRA_W, width, address, count, data);
  zan_list list = OneList(&entry, 1);
  const uint32_t state = zan_port_state(port);
  if (!ExchangeState(state) && !QueueState(state)) {
    *error |= ZAN_ERR_PORT_ACCESS;
    return;
  }
  const zan_api_table* api = Api(error);
  if (!api) return;
  RunList(api, port, &list, error);
  if (done) *done = entry.done;
}

void zan_read_u8(zan_port* port, uint8_t map, uint32_t address, uint8_t* value, zan_error_word* error) {
  zan_access(port, map, address, value, 1, TRUE, error, nullptr);
}

void zan_read_u16(zan_port* port, uint8_t map, uint32_t address, uint16_t* value, zan_error_word* error) {
  zan_access(port, map, address, value, 2, TRUE, error, nullptr);
}

void zan_read_u32(zan_port* port, uint8_t map, uint32_t address, uint32_t* value, zan_error_word* error) {
  zan_access(port, map, address, value, 4, TRUE, error, nullptr);
}

// The address of the parameter can be passed because zan_access waits for the list, or cancels it,
// before it returns.
void zan_write_u8(zan_port* port, uint8_t map, uint32_t address, uint8_t value, zan_error_word* error) {
  zan_access(port, map, address, &value, 1, FALSE, error, nullptr);
}

void zan_write_u16(zan_port* port, uint8_t map, uint32_t address, uint16_t value, zan_error_word* error) {
  zan_access(port, map, address, &value, 2, FALSE, error, nullptr);
}

void zan_write_u32(zan_port* port, uint8_t map, uint32_t address, uint32_t value, zan_error_word* error) {
  zan_access(port, map, address, &value, 4, FALSE, error, nullptr);
}

void zan_read_block(zan_port* port, uint8_t map, uint32_t address, uint16_t count, void* data, zan_error_word* error,
                    uint16_t* done) {
  zan_access(port, map, address, data, count, TRUE, error, done);
}

void zan_write_block(zan_port* port, uint8_t map, uint32_t address, uint16_t count, const void* data,
                     zan_error_word* error, uint16_t* done) {
  // The library only reads the data of a write.
  zan_access(port, map, address, const_cast<void*>(data), count, FALSE, error, done);
}

void zan_select_sim_device(zan_port* port, uint32_t number, const char* name, zan_error_word* error) {
  const uint32_t state = zan_port_state(port);
  const zan_api_table* api = zan_layer_api();
  // A port in a queueing state is refused, as the command goes through exchange_list. A missing
  // table gives the same error here.
  if (!ExchangeState(state) || !api) {
    *error = ZAN_ERR_COMMAND_FAILED;
    return;
  }
  uint8_t block[40] = {};
  zan_put_u32(block, number);
  // The number takes bytes 0 to 3 and the text starts at byte 8, leaving 32 bytes: 11 for the
  // command and its space, at most 20 of the name and the terminating zero fill them exactly.
  std::snprintf(reinterpret_cast<char*>(block + 8), sizeof block - 8, "SET_DEVICE %.20s", name ? name : "");
  zan_transaction entry;
  zan_set_write_entry_132(&entry, DAE_AW_ECF_SET_DEVICE, sizeof block, block);
  zan_list list = OneList(&entry, 1);
  zan_error_word own = 0;
  api->exchange_list(port, &list, &own);
  // A data error on its own counts as success for this command; together with other bits it does
  // not.
  if (own == ZAN_ERR_DEVICE_DATA) own = 0;
  if (own != 0) {
    *error = ZAN_ERR_COMMAND_FAILED;
    return;
  }
  // The connection is made anew after the change of device, with device number 0.
  api->disconnect_device(port, error);
  api->connect_to_device(port, 0, nullptr, error);
}

void zan_auto_detect_device(zan_port* port, zan_error_word* error) {
  zan_write_u32(port, ZAN_MAP_ACCESS_HW, DAE_AW_ECF_SET_AUTO_DEVICE_DETECTION, 0, error);
  // The test covers bits set before the call too, so the word should be clear on entry. The
  // reconnect happens only after a successful write.
  if (*error == 0)
    zan_reconnect_device(port, error, kAccessTimeoutMs);
  else
    *error = ZAN_ERR_COMMAND_FAILED;
}

// The reconnect is tried even when the disable write fails; the errors of both end up in the word.
void zan_leave_scan_mode(zan_port* port, zan_error_word* error) {
  zan_write_u32(port, ZAN_MAP_ACCESS_HW, DAE_AW_JTAG_SCAN_MODE_DISABLE, 0, error);
  zan_reconnect_device(port, error, kAccessTimeoutMs);
}

// The first text supplies words 0 to 2 and the second word 3; a null text is treated as an empty
// one.
void zan_make_server_key(const char* first, const char* second, uint32_t key[4]) {
  zan_password_key(first ? first : "", 3, key);
  zan_password_key(second ? second : "", 1, key + 3);
}

int zan_error_text(char* buffer, size_t size, zan_error_word error) {
  if (!buffer || size == 0) return 0;
  const std::string text = zan_error_text(error, true);
  // One byte is kept for the terminating zero, so a longer text is cut: a size of 8 takes 7
  // characters and returns 7.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

void zan_format_value(uint32_t value, int bits, char* buffer) {
  // A shift by 32 would be undefined, so full-width values skip the mask.
  if (bits < 32 && bits >= 0) value &= (uint32_t{1} << bits) - 1;
  // The digits follow from the bit count: 0x1ABC with 12 bits is masked to 0xABC and printed as
  // 0x0ABC. The longest form takes 10 characters and a zero, so the buffer must hold 11 bytes.
  const char* format = bits >= 25 ? "0x%8.8X" : bits >= 17 ? "0x%6.6X" : bits >= 9 ? "0x%4.4X" : "0x%2.2X";
  std::snprintf(buffer, 11, format, value);
}

// Reverses the bytes in place; sizes other than 2 and 4 leave the value unchanged.
void zan_swap_bytes(void* value, int size) {
  auto* b = static_cast<uint8_t*>(value);
  if (size == 2) {
    std::swap(b[0], b[1]);
  } else if (size == 4) {
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
  }
}

const char* zan_client_port_type_name(uint32_t type) {
  return type == ZAN_PORT_JTAG ? "JTAG" : zan_port_type_name(type);
}

void zan_print_library_info(std::FILE* file, const zan_library_info& info) {
  if (!file) return;
  // The texts here are plain pointers that may be null, which %s must not be given; the precision
  // limits how much is printed.
  std::fprintf(file, "%.32s\n", info.name ? info.name : "");
  std::fprintf(file, "  Provided by %.32s.\n", info.vendor ? info.vendor : "");
  std::fprintf(file, "  Release V%d.%d (%.16s) based on ZAN API V%d.%d\n", info.release[0], info.release[1],
               info.date ? info.date : "", info.api_version[0], info.api_version[1]);
  if (info.initialised == 0) std::fputs("  Library has not been initialized!\n", file);
  std::fputs("\n", file);
}

void zan_print_server_info(std::FILE* file, const zan_server_info& info) {
  if (!file) return;
  std::fprintf(file, "ZAN Server \"%.32s\"\n", zan_text(info.name).c_str());
  std::fprintf(file, "  Provided by %.32s.\n", zan_text(info.vendor).c_str());
  std::fprintf(file, "  Server release V%d.%d (%.16s) based on\n", info.server_version[0], info.server_version[1],
               zan_text(info.date).c_str());
  std::fprintf(file, "  Server library V%d.%d and ZAN API V%d.%d\n", info.library_version[0],
               info.library_version[1], info.api_version[0], info.api_version[1]);
  if (info.key_required) std::fputs("  Server requires an authorization key for port mapping.\n", file);
  std::fprintf(file, "  Server address is %s on port %s\n", zan_text(info.host).c_str(), zan_text(info.port).c_str());
  std::fprintf(file, "  Server process ID is %d\n", static_cast<int>(info.pid));
  std::fputs("  Server provides these ports:\n", file);
  for (uint32_t t = 0; t < ZAN_NUM_PORT_TYPES; ++t)
    if (info.port_count[t])
      std::fprintf(file, "    %-12s  %2d instances\n", zan_client_port_type_name(t), info.port_count[t]);
  std::fputs("\n", file);
}

void zan_print_client_info(std::FILE* file, const zan_client_info& info) {
  if (!file) return;
  std::fprintf(file, "ZAN Client \"%.32s\"\n", zan_text(info.name).c_str());
  std::fprintf(file, "  Provided by %.32s.\n", zan_text(info.vendor).c_str());
  std::fprintf(file, "  Client release V%d.%d (%.16s) based on ZAN API V%d.%d\n", info.client_version[0],
               info.client_version[1], zan_text(info.date).c_str(), info.api_version[0], info.api_version[1]);
  std::fprintf(file, "  Client process ID is %d\n", static_cast<int>(info.pid));
  std::fputs("\n", file);
}

// Passes on to the overload with the arguments the other way round.
void zan_print_device_info(std::FILE* file, const zan_device_info& info) { zan_print_device_info(info, file); }

// Either record may be null and is then left out.
void zan_print_ecf_info(std::FILE* file, const zan_ecf_name_info* name, const zan_ecf_info* hw) {
  if (!file) return;
  if (name) {
    std::fprintf(file, "ECF name \"%.32s\" \n", zan_text(name->name).c_str());
    std::fprintf(file, "  Provided by %.32s \n", zan_text(name->provider).c_str());
    std::fprintf(file, "  Release V%d.%d (%.16s)\n", name->version[0], name->version[1],
                 zan_text(name->build_date).c_str());
    std::fprintf(file, "  Components: V%d.%d, V%d.%d, V%d.%d\n", name->major_numbers[0], name->minor_numbers[0],
                 name->major_numbers[1], name->minor_numbers[1], name->major_numbers[2], name->minor_numbers[2]);
    // Any channel value above 1 is shown as support without priority.
    std::fputs(name->channels == 0   ? "  No ZAN Channels supported\n\n"
               : name->channels == 1 ? "  ZAN Channels supported\n\n"
                                     : "  ZAN Channels without priority supported\n\n",
               file);
  }
  if (hw) zan_print_ecf_info(hw, file);
}
