// Address ranges that client connections reserve on a device slot, and the reservation list
// that replaces a connection's ranges. The servers keep the table with their slot and give its
// capacity; the table stays sorted (free entries last, then device selection, map, start).
#pragma once

#include <cstddef>
#include <cstdint>

// One reserved address range of a slot.
struct zan_reservation {
  uint32_t start_low = 0;
  uint32_t start_high = 0;
  uint32_t length = 0;  // 0: free (during removal)
  uint8_t map = 0;
  uint8_t kind = 0;   // 0 read, 1 write, 2 and 3 read and write
  uint8_t owner = 0;  // connection index
  uint8_t sel = 0;    // device selection
};

// A slot's table: `capacity` entries of which the first `count` are in use.
struct zan_reservation_table {
  zan_reservation* entries = nullptr;
  int capacity = 0;
  uint8_t* count = nullptr;
};

// How many of `n` bytes of an access (mode 0 read, 1 write) of `connection` at high:address
// another connection's range lets through; status 0x80 when a range blocks it.
void zan_check_reservation(const zan_reservation* entries, int count, uint8_t sel, uint8_t connection, int mode, uint8_t map,
                           uint32_t high, uint32_t address, uint16_t n, uint16_t& allowed, uint8_t& status);

// Drops every range of a connection.
void zan_release_reservations(const zan_reservation_table& table, uint8_t connection);

// Runs a reservation list of `len` bytes for `owner` on device selection `sel`: drops the
// owner's ranges, then reserves the listed ones (ADDR_RANGE_RESERVED on a conflict, DEVICE_DATA
// when the table is full or the type is not a range). Writes the reply and returns its size,
// 0 when the request is no list. `mark_leftover`: a packet whose transactions do not end
// exactly at its size marks the last result with DEVICE_DATA.
size_t zan_run_reservation_list(const zan_reservation_table& table, uint8_t sel, uint8_t owner,
                                const uint8_t* request, size_t len, uint8_t* reply, bool mark_leftover);
