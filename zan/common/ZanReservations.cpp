#include "zan/common/ZanReservations.h"

#include <algorithm>

#include "zan/include/ZanPackets.h"

namespace {

uint64_t Start64(const zan_reservation& r) { return (static_cast<uint64_t>(r.start_high) << 32) | r.start_low; }

// The last address of `length` (> 0) bytes from `start`, held at the top of the address space.
uint64_t Last64(uint64_t start, uint64_t length) {
  const uint64_t last = start + (length - 1);
  return last < start ? UINT64_MAX : last;
}

// Where in `count` bytes from `start` another connection's range first blocks an access (mode 0
// read, 1 write), or `count` when none does.
uint32_t FirstBlocked(const zan_reservation* entries, int used, uint8_t sel, uint8_t connection, int mode,
                      uint8_t map, uint64_t start, uint32_t count) {
  const uint64_t last = Last64(start, count);
  for (int i = 0; i < used; ++i) {
    const zan_reservation& r = entries[i];
    if (r.owner == connection || r.sel != sel || (mode == 0 && r.kind == 1) || r.map != map) continue;
    const uint64_t rstart = Start64(r);
    if (rstart > last) break;
    if (Last64(rstart, r.length) < start) continue;
    if (mode == 1 && r.kind == 0) continue;
    return start < rstart ? static_cast<uint32_t>(rstart - start) : 0;
  }
  return count;
}

bool Before(const zan_reservation& a, const zan_reservation& b) {
  if ((a.length == 0) != (b.length == 0)) return b.length == 0;
  if (a.sel != b.sel) return a.sel < b.sel;
  if (a.map != b.map) return a.map < b.map;
  return Start64(a) < Start64(b);
}

void SortTable(const zan_reservation_table& table) {
  std::stable_sort(table.entries, table.entries + table.capacity, Before);
  int used = 0;
  while (used < table.capacity && table.entries[used].length != 0) ++used;
  *table.count = static_cast<uint8_t>(used);
}

// Reserves one range; returns the result's error byte, and in `conflict` the status bits of a
// conflict (0x02 both write, 0x01 both read).
uint8_t Reserve(const zan_reservation_table& table, uint8_t sel, uint8_t owner, const zan_wire_transaction& t,
                uint32_t high, uint8_t& conflict) {
  const uint8_t kind = t.type & 3;
  const uint64_t length = zan_reservation_length(t.count);
  // A range the table cannot hold (its length is a 32-bit field) is refused like an undefined type.
  if (length == 0 || length > 0xFFFFFFFFu) return static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
  const uint64_t start = (static_cast<uint64_t>(high) << 32) | t.address;
  const uint64_t last = Last64(start, length);
  for (int i = 0; i < *table.count; ++i) {
    const zan_reservation& r = table.entries[i];
    if (r.sel != sel || r.map != t.map) continue;
    const uint64_t rstart = Start64(r);
    if (rstart > last) break;
    if (Last64(rstart, r.length) < start) continue;
    if (kind != 0 && r.kind != 0) conflict |= 0x02;
    if (kind != 1 && r.kind != 1) conflict |= 0x01;
  }
  if (conflict) return static_cast<uint8_t>(ZAN_ERR_ADDR_RANGE_RESERVED);
  if (*table.count >= table.capacity) return static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
  zan_reservation& r = table.entries[(*table.count)++];
  r.start_low = static_cast<uint32_t>(start);
  r.start_high = static_cast<uint32_t>(start >> 32);
  r.length = static_cast<uint32_t>(length);
  r.map = t.map;
  r.kind = kind;
  r.owner = owner;
  r.sel = sel;
  // Keep the table in order, so that the scans above may stop early.
  SortTable(table);
  return 0;
}

}  // namespace

void zan_check_reservation(const zan_reservation* entries, int count, uint8_t sel, uint8_t connection, int mode, uint8_t map,
                           uint32_t high, uint32_t address, uint16_t n, uint16_t& allowed, uint8_t& status) {
  allowed = n;
  status = 0;
  if (count == 0 || n == 0) return;
  // A device's addresses are 32 bits wide below the upper word: an access that runs past
  // 0xFFFFFFFF goes on at address 0, and that part is checked as well.
  const uint64_t base = static_cast<uint64_t>(high) << 32;
  const uint32_t before_wrap = static_cast<uint32_t>(std::min<uint64_t>(n, 0x100000000ull - address));
  uint32_t unblocked = FirstBlocked(entries, count, sel, connection, mode, map, base | address, before_wrap);
  if (unblocked == before_wrap && before_wrap < n)
    unblocked = before_wrap + FirstBlocked(entries, count, sel, connection, mode, map, base, n - before_wrap);
  if (unblocked < n) {
    allowed = static_cast<uint16_t>(unblocked);
    status = 0x80;
  }
}

void zan_release_reservations(const zan_reservation_table& table, uint8_t connection) {
  for (int i = 0; i < *table.count; ++i)
    if (table.entries[i].owner == connection) table.entries[i].length = 0;
  SortTable(table);
}

size_t zan_run_reservation_list(const zan_reservation_table& table, uint8_t sel, uint8_t owner,
                                const uint8_t* request, size_t len, uint8_t* reply, bool mark_leftover) {
  zan_list_reader reader;
  if (!reader.Open(request, len)) return 0;
  const zan_list_header& h = reader.header();
  zan_release_reservations(table, owner);
  uint8_t or_bytes = 0;
  size_t out = ZAN_LIST_HEADER_SIZE;
  uint8_t* last = nullptr;
  uint32_t high = 0;
  zan_wire_transaction t;
  while (reader.Next(t)) {
    uint8_t status = 0;
    uint8_t error = 0;
    uint16_t done = 0;
    if (t.type >= 0x10 && t.type < 0x20) {
      high = t.address;
    } else if (t.type < 0x10) {
      error = Reserve(table, sel, owner, t, high, status);
      if (error == 0) done = t.count;
    } else {
      error = static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
    }
    last = reply + out;
    last[0] = status;
    last[1] = error;
    zan_put_u16(last + 2, done);
    out += ZAN_RESULT_HEADER_SIZE;
    or_bytes |= error;
  }
  if (mark_leftover && last != nullptr && reader.consumed() != len) {
    last[1] |= static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
    or_bytes |= static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
  }
  SortTable(table);
  zan_encode_list_reply_header({h.connection, or_bytes, h.list_id, h.count, h.control}, static_cast<uint16_t>(out),
                               reply);
  return out;
}
