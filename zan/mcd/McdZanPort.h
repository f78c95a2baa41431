// Client-library helpers of the MCD library: what a port is (its state word and its mapped port
// type), one-word option reads and writes on the access hardware, the access-hardware records
// and the text built from them, and the release of a port. Each ORs client-library error bits
// into the caller's word; they run on the table the library loaded (mcd_zan_api()).
//
// These helpers, the list block (McdZanLists.h) and the device generation form the static
// library zan_mcd_access, which mcdxzan and the ZDB layer both link; each of those defines
// mcd_zan_api().
#pragma once

#include <cstdint>
#include <string>

#include "zan/include/ZanApi.h"

// Option addresses of map 132 used here besides those of ZanProtocol.h.
constexpr uint32_t DAE_ARW_ECF_SERVER_ADDRESS = 0xC00B0000u;
constexpr uint32_t DAE_ARW_POST_RESET_DELAY = 0xC0020000u;
constexpr uint8_t MCD_ZAN_OPTION_MAP = 132;

// The client library's table of the deliverable that links these helpers, or null.
const zan_api_table* mcd_zan_api();

// The port's state word (1, 2: lists exchanged singly; 3, 4: lists queued); 0 without a port.
uint32_t mcd_zan_port_state(const zan_port* port);
// The port type the port is mapped to (1 dummy device, 2 simulator, 3 and 4 the probe ports).
uint32_t mcd_zan_port_type(const zan_port* port);

// The wait of mcd_zan_run_list, defined by the linking deliverable like mcd_zan_api(): 10000 ms in
// the MCD library, 4000 ms in zan_zdb.
uint32_t mcd_zan_list_wait_ms();

// Runs a list the way the port's state asks: exchanged on states 1 and 2, queued and waited for
// (mcd_zan_list_wait_ms()) on 3 and 4; any other state sets PORT_ACCESS and sends nothing.
void mcd_zan_run_list(zan_port* port, zan_list* list, zan_error_word* error);
// One 4-byte 32-bit read or write on `map` at `address`.
void mcd_zan_option_read(uint32_t address, zan_port* port, zan_error_word* error, uint8_t map, uint32_t* value);
void mcd_zan_option_write(uint8_t map, uint32_t value, uint32_t address, zan_port* port, zan_error_word* error);
// One write of `size` bytes of `data` on map 132 (the records the options take).
void mcd_zan_option_write_block(uint32_t address, void* data, uint16_t size, zan_port* port, zan_error_word* error);
void mcd_zan_option_read_block(uint32_t address, void* data, uint16_t size, zan_port* port, zan_error_word* error);

// The access hardware's name record (96 bytes) and, when `hw` is given, its hardware record
// (168 bytes) in one exchanged list; port states 1 to 4 only (else PORT_ACCESS). A hardware
// record that alone is missing clears DEVICE_ACCESS and zeroes that record.
void mcd_zan_read_hw_info(zan_port* port, uint8_t* hw, zan_error_word* error, uint8_t* name);
// "%.44s %.16s" of the hardware record's name and serial number.
std::string mcd_zan_acc_hw_text(const uint8_t* hw);

// cancel_lists (10000 ms) and disconnect_device; release adds close_port.
void mcd_zan_disconnect(zan_port* port);
void mcd_zan_release_port(zan_port* port);
// Unless the port's state is 1: cancel_lists (10000 ms) and disconnect_device; then
// connect_to_device with the port's device index.
void mcd_zan_reconnect(zan_port* port, zan_error_word* error);
// init_device with `option`: no key for a client library of API version 3.4 or later, else an
// empty key.
void mcd_zan_init_device(zan_error_word* error, zan_port* port, uint32_t option);

// The 16-bit word at 0xF0FC of map 0 (the 16-bit cores' debug control), and the halt request
// (24) written to it.
void mcd_zan_read16_f0fc(zan_port* port, zan_error_word* error, uint16_t* value);
void mcd_zan_ostrel_halt(zan_port* port, zan_error_word* error);
// Prepares a 16-bit core for debugging when its debug control word has bit 0 clear; on ports
// mapped to type 3 only for the parts that need it.
void mcd_zan_ostrel_debug_prepare(zan_port* port, zan_error_word* error);
// Unlocks the 32-bit family's on-chip debugging when 0xF0000480 bit 0 is clear.
void mcd_zan_debug_enable(zan_port* port, zan_error_word* error);
// Switches the access hardware's run indicator (one option write of size 0 on map 132).
void zdb_set_run_led(zan_port* port, uint8_t on, zan_error_word* error);
// The device generation the ZDB layer works with: 0 on port types other than 3 and 4, 2 on
// type 4, on type 3 by the part (2 for the 8-bit family and the newer 32-bit parts, else 1).
uint32_t mcd_zan_device_generation(uint32_t portType, uint32_t idcode);

// Copies `text` into a field of `size` bytes, cut to size - 1 and terminated.
void mcd_zan_copy_text(char* field, size_t size, const char* text);
