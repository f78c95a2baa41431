// Plain functions over the device access client library: list entries, single and block
// accesses, the access hardware's control space (map 132), port and device enumeration across
// servers, starting a server through the broker, server keys, error texts and the text dumps of
// the family's records.
//
// Every function calls the one function table of the process (zan_layer_api(), published by the
// first CZanClient that loads the library), takes the library's port handle and an error word,
// and ORs its classes into the word unless it says that it assigns it. Nothing throws. Without a
// published table the calls that need it report PARAMETER and call nothing.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/core/Types.h"
#include "zan/include/ZanApi.h"

// ---- The process-wide table ----------------------------------------------------------------

const zan_api_table* zan_layer_api();
void zan_layer_set_api(const zan_api_table* table);

// ---- List entries --------------------------------------------------------------------------

// Operation codes of a client entry: the access in bits 0-1, the width in bits 2-3.
constexpr uint8_t ZAN_OP_READ = ZAN_TRA_R;
constexpr uint8_t ZAN_OP_WRITE = ZAN_TRA_W;
constexpr uint8_t ZAN_OP_WRITE_READ = ZAN_TRA_WR;
constexpr uint8_t ZAN_OP_READ16 = ZAN_TRA_R | ZAN_TRA_WIDTH_16;
constexpr uint8_t ZAN_OP_WRITE16 = ZAN_TRA_W | ZAN_TRA_WIDTH_16;
constexpr uint8_t ZAN_OP_READ32 = ZAN_TRA_R | ZAN_TRA_WIDTH_32;
constexpr uint8_t ZAN_OP_WRITE32 = ZAN_TRA_W | ZAN_TRA_WIDTH_32;
constexpr uint8_t ZAN_OP_WRITE_READ32 = ZAN_TRA_WR | ZAN_TRA_WIDTH_32;

// The error byte of an entry whose data part failed (DEVICE_DATA, with or without DEVICE_RESET).
constexpr uint8_t ZAN_ENTRY_DEVICE_DATA = 8;

// Fills an entry: operation = access | width code; status, error and bytes done cleared.
void zan_set_entry(zan_transaction* entry, uint8_t map, uint8_t access, uint8_t width, uint32_t address,
                   uint16_t count, void* data);
void zan_set_read_entry_132(zan_transaction* entry, uint32_t address, uint16_t count, void* data);
void zan_set_write_entry_132(zan_transaction* entry, uint32_t address, uint16_t count, void* data);

// ---- Port helpers --------------------------------------------------------------------------

// The port state the library keeps behind the handle (0 for a null handle).
uint32_t zan_port_state(const zan_port* port);

// wait_list on `table`'s port; a wait that runs out leaves the list queued in the library, whose
// answer would later be written into entries the caller no longer holds: the port's queued lists
// are cancelled then (waiting up to 1000 ms for their answers). The wait's classes are ORed into
// `error`.
void zan_wait_list_or_cancel(const zan_api_table* table, zan_port* port, uint32_t timeout_ms, zan_list* list,
                             zan_error_word* error);
// Reads one byte; the result is the DEVICE_RESET bit of the error word, which is cleared there.
BOOL zan_read_reset_flag(zan_port* port, uint32_t timeout_ms, uint8_t map, uint32_t address, zan_error_word* error);
// The probe's run indicator on or off (a write with no data).
void zan_set_run_led(zan_port* port, BOOL on, zan_error_word* error);
// cancel_lists and disconnect_device; their own error words are ignored.
void zan_cancel_and_disconnect(zan_port* port, uint32_t timeout_ms);
// Unless only the server port is open: cancel and disconnect; then connects the port's device
// selection again.
void zan_reconnect_device(zan_port* port, zan_error_word* error, uint32_t timeout_ms);
// TRUE when the port's server release is at least major.minor.
BOOL zan_server_version_at_least(const zan_port* port, uint8_t major, uint8_t minor);
// TRUE when the server has a port of some type whose bit in `excluded` is clear.
BOOL zan_server_has_port_type(const zan_server_info& server, uint64_t excluded);
// TRUE when the port's mode text is "Native JTAG Mode".
BOOL zan_port_is_native_jtag(const zan_port* port);
// Sets the JTAG clock to `hz` and reads back the clock before (old) and after (now) in one list.
void zan_set_tck_frequency(zan_port* port, uint32_t hz, uint32_t* old_hz, uint32_t* now_hz, zan_error_word* error);
// Installs the first free message channel of `kind`; `number` is 16 when none could be had.
void zan_install_free_channel(zan_port* port, uint32_t kind, uint32_t* number, zan_error_word* error);
// Whether a family may hand this transfer to the layer: a device map, a word address, at least
// `minimum` bytes, access kind 0 (read), 1 (write) or 2; direction 0 allows no writes, 1 no reads.
BOOL zan_check_transaction(uint32_t map, uint32_t address, uint32_t count, uint32_t kind, uint32_t minimum,
                           int direction);

// ---- Opening ports across servers ----------------------------------------------------------

// The key every port of this process opens a server with: key words 0-2 zero, word 3 the
// process's lock word. The first connection that presents it to a server whose lock word is 0
// locks the server for this process: until that connection closes, connections of other programs
// are refused with SERVER_LOCKED, so a job in progress is never broken by another program's
// connect. The word is made from the process id and the process's start time, so it is the same
// in every module of the process that links this layer, differs between processes and is never 0.
void zan_process_key(uint32_t key[4]);

// Asked for a server key when a server refuses the zero key: (server, retry after a refused
// key, the key to fill, continue out).
using zan_key_callback = void (*)(const zan_server_info* server, BOOL retry, uint32_t key[4], BOOL* go_on);

// Opens a port on the server, asking the callback for keys while the server answers
// SERVER_LOCKED; null on failure.
zan_port* zan_open_port_with_key(uint32_t key[4], zan_key_callback callback, const zan_server_info& server);
// Opens a connected port for every device of every port type not excluded (or of `single_type`
// alone) on the listed servers, at most `maximum`; `keys` (4 words a port) when given.
void zan_open_device_ports(const zan_server_list& list, uint32_t ignored, uint32_t maximum, uint32_t* count,
                           zan_port** handles, zan_error_word* error, uint8_t single_type, zan_key_callback callback,
                           uint64_t excluded, uint32_t* keys);
// Opens a mapped port for every instance of `type` whose access hardware answers, at most
// `maximum`; with `uart_only`, only ports whose UART channel can be switched on.
void zan_open_ports_of_type(const zan_server_list& list, uint32_t ignored, uint32_t maximum, uint32_t* count,
                            zan_port** handles, zan_error_word* error, uint8_t type, BOOL uart_only,
                            zan_key_callback callback, uint32_t* keys);
// TRUE when the server `name` runs on `host`, started through the broker when it was not
// (waiting up to 4 s for it to be listed). `list` holds the last running list read.
BOOL zan_start_server_by_name(const char* host, const char* name, zan_server_list* list, zan_error_word* error);

// ---- Access hardware and device ------------------------------------------------------------

// Reads the access hardware's name record and, when `hw` is given, its hardware record.
void zan_read_ecf_info(zan_port* port, zan_ecf_name_info* name, zan_ecf_info* hw, zan_error_word* error);
// Shifts two marker words through the JTAG chain after a TAP reset: the first word out is the
// first identification register; single is TRUE when exactly one 32-bit register is in the chain.
void zan_scan_jtag_id(zan_port* port, BOOL* single, uint32_t* first, zan_error_word* error);
// One transfer as a list of one entry (2 and 4 bytes as 16- and 32-bit units); `done` out is
// the entry's bytes done, 0 when nothing was transferred.
void zan_access(zan_port* port, uint8_t map, uint32_t address, void* data, uint16_t count, BOOL read,
                zan_error_word* error, uint16_t* done);
void zan_read_u8(zan_port* port, uint8_t map, uint32_t address, uint8_t* value, zan_error_word* error);
void zan_read_u16(zan_port* port, uint8_t map, uint32_t address, uint16_t* value, zan_error_word* error);
void zan_read_u32(zan_port* port, uint8_t map, uint32_t address, uint32_t* value, zan_error_word* error);
void zan_write_u8(zan_port* port, uint8_t map, uint32_t address, uint8_t value, zan_error_word* error);
void zan_write_u16(zan_port* port, uint8_t map, uint32_t address, uint16_t value, zan_error_word* error);
void zan_write_u32(zan_port* port, uint8_t map, uint32_t address, uint32_t value, zan_error_word* error);
void zan_read_block(zan_port* port, uint8_t map, uint32_t address, uint16_t count, void* data, zan_error_word* error,
                    uint16_t* done);
void zan_write_block(zan_port* port, uint8_t map, uint32_t address, uint16_t count, const void* data,
                     zan_error_word* error, uint16_t* done);
// Selects a device of a simulating access hardware and connects it again; assigns COMMAND_FAILED.
void zan_select_sim_device(zan_port* port, uint32_t number, const char* name, zan_error_word* error);
// Switches automatic device detection on and reconnects; assigns COMMAND_FAILED on failure.
void zan_auto_detect_device(zan_port* port, zan_error_word* error);
// Switches raw scan mode off and reconnects.
void zan_leave_scan_mode(zan_port* port, zan_error_word* error);

// ---- Keys and texts ------------------------------------------------------------------------

// A server key: words 0-2 from the first text, word 3 from the second (the one-word form).
void zan_make_server_key(const char* first, const char* second, uint32_t key[4]);
// The class names of the word joined by ", " into `buffer` (cut to `size`); the text's length.
int zan_error_text(char* buffer, size_t size, zan_error_word error);
// The low `bits` bits of the value in hexadecimal: 8 digits from 25 bits, 6 from 17, 4 from 9,
// else 2. `buffer` holds at least 11 characters.
void zan_format_value(uint32_t value, int bits, char* buffer);
// Reverses the byte order of a 2- or 4-byte value in place.
void zan_swap_bytes(void* value, int size);
// The port type name of the client's dumps ("JTAG" for 3).
const char* zan_client_port_type_name(uint32_t type);

// The head of a client library as its dump shows it.
struct zan_library_info {
  const char* name = nullptr;
  const char* vendor = nullptr;
  uint8_t release[2] = {};
  uint8_t api_version[2] = {};
  const char* date = nullptr;
  uint32_t initialised = 0;
};

// Text dumps; each ends with an empty line and writes nothing without a file.
void zan_print_library_info(std::FILE* file, const zan_library_info& info);
void zan_print_server_info(std::FILE* file, const zan_server_info& info);
void zan_print_client_info(std::FILE* file, const zan_client_info& info);
void zan_print_device_info(std::FILE* file, const zan_device_info& info);
void zan_print_ecf_info(std::FILE* file, const zan_ecf_name_info* name, const zan_ecf_info* hw);
