#include "zan/server/ZanListEngine.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

void PutResult(uint8_t* at, uint8_t status, uint8_t error, uint16_t done) {
  at[0] = status;
  at[1] = error;
  zan_put_u16(at + 2, done);
}

bool IsReadKind(uint8_t type) { return type < 0x10 && (type & 3) != ZAN_TRA_W; }

bool IsPlainAccess(uint8_t type) { return type < 0x10 && ((type & 3) == ZAN_TRA_R || (type & 3) == ZAN_TRA_W); }

// The device learns the list's mode bits before its transactions run; errors of these two
// preparatory calls do not count.
void PrepareDevice(CZsSel* dev, uint8_t sel, uint32_t flags) {
  zan_error_word ignored = 0;
  dev->SetAddrHigh(sel, 0, ignored);
  uint8_t mode[4];
  zan_put_u32(mode, flags & ZAN_LC_DEVICE_MODE_BITS);
  uint16_t mode_done = 0;
  ignored = 0;
  dev->Write(0, ZAN_MAP_ACCESS_HW, ZAN_OPTION_LIST_MODE, 4, mode, mode_done, ignored);
}

// Appends the plain reads and writes a list packet starts with; true when they are all of it.
bool AnnouncedAccesses(const uint8_t* request, size_t len, std::vector<zan_packet_access>& announced) {
  zan_list_reader scan;
  zan_wire_transaction a;
  if (!scan.Open(request, len)) return false;
  while (scan.Next(a)) {
    if (!IsPlainAccess(a.type)) return false;
    announced.push_back({(a.type & 3) == ZAN_TRA_W, a.map, a.address, a.count, a.data});
  }
  return !scan.truncated() && scan.consumed() == len;
}

}  // namespace

bool zan_check_list(const uint8_t* request, size_t len, size_t reply_cap) {
  zan_list_reader reader;
  if (!reader.Open(request, len)) return false;
  const bool reservation = (reader.header().flags & ZAN_LC_RESERVE_ADDR_RANGE) != 0;
  size_t reply = ZAN_LIST_HEADER_SIZE;
  zan_wire_transaction t;
  while (reader.Next(t)) {
    reply += ZAN_RESULT_HEADER_SIZE;
    if (reservation) continue;
    if (t.type >= 0x20 && t.type < 0x30 && t.count > ZAN_FILL_BUFFER_SIZE) return false;
    if (IsReadKind(t.type)) reply += zan_round4(t.count);
  }
  return !reader.truncated() && reply <= reply_cap;
}

void zan_check_reservation(const CZsGel& gel, uint8_t sel, uint8_t connection, int mode, const zan_wire_transaction& t,
                           uint32_t high, uint16_t& allowed, uint8_t& status) {
  zan_check_reservation(gel.reservations, gel.reservation_count, sel, connection, mode, t.map, high, t.address, t.count,
                        allowed, status);
}

void zan_release_reservations(uint8_t connection, CZsGel& gel) {
  zan_release_reservations(gel.reservation_table(), connection);
}

size_t zan_execute_list(const uint8_t* request, size_t len, uint8_t* reply, CZsGel& gel, uint8_t sel, uint8_t owner,
                        zan_error_word& list_error) {
  zan_list_reader reader;
  if (!reader.Open(request, len)) return 0;
  const zan_list_header& h = reader.header();
  CZsSel* dev = gel.sel;

  PrepareDevice(dev, sel, h.flags);

  // The plain reads and writes the packet starts with are announced to the device, which may run
  // them as one probe batch (unless they were announced with the packets before it).
  std::vector<zan_packet_access> announced;
  if (!gel.lists_announced && gel.reservation_count == 0) AnnouncedAccesses(request, len, announced);
  if (announced.size() >= 2) dev->BeginPacket(sel, announced.data(), announced.size());

  uint8_t or_bytes = 0;
  size_t out = ZAN_LIST_HEADER_SIZE;
  uint8_t* last_result = nullptr;
  // The upper address bits the device took last. After it refused others, it would use these
  // (or ignore them) while the client means another range: the reservations could not be
  // checked against what the device really touches, so no access runs until a base address
  // is taken again.
  uint32_t high = 0;
  bool high_refused = false;
  uint8_t pattern[ZAN_FILL_BUFFER_SIZE];
  zan_wire_transaction t;
  while (reader.Next(t)) {
    uint8_t* res = reply + out;
    last_result = res;
    out += ZAN_RESULT_HEADER_SIZE;
    uint8_t status = 0;
    uint8_t error_byte = 0;
    uint16_t done = 0;
    uint16_t allowed = 0;
    uint8_t rstatus = 0;
    // An error of an access (a refused reservation included) counts for the list and marks
    // the result with `failed`.
    const auto note = [&](zan_error_word e, uint8_t failed) {
      if (e) {
        list_error |= e;
        status |= failed;
      }
      return e;
    };
    const auto read = [&](uint8_t* data, uint16_t& n) {
      if (high_refused) return note(ZAN_ERR_DEVICE_DATA, ZAN_RES_READ_FAILED);
      zan_check_reservation(gel, sel, owner, 0, t, high, allowed, rstatus);
      zan_error_word e = 0;
      dev->Read(sel, t.map, t.address, allowed, data, n, e);
      return note(e | rstatus, ZAN_RES_READ_FAILED);
    };
    const auto write = [&](const uint8_t* data, uint16_t& n) {
      if (high_refused) return note(ZAN_ERR_DEVICE_DATA, ZAN_RES_WRITE_FAILED);
      zan_check_reservation(gel, sel, owner, 1, t, high, allowed, rstatus);
      zan_error_word e = 0;
      dev->Write(sel, t.map, t.address, allowed, data, n, e);
      return note(e | rstatus, ZAN_RES_WRITE_FAILED);
    };
    if (t.type >= 0x10 && t.type < 0x20) {
      zan_error_word e = 0;
      dev->SetAddrHigh(sel, t.address, e);
      error_byte = static_cast<uint8_t>(e);
      high_refused = e != 0;
      if (!high_refused) high = t.address;
    } else if (t.type >= 0x20 && t.type < 0x30) {
      for (size_t i = 0; i < t.count; ++i) pattern[i] = static_cast<uint8_t>(t.pattern >> (8 * (i % 4)));
      error_byte = static_cast<uint8_t>(write(pattern, done));
      or_bytes |= error_byte;
    } else if (t.type < 0x10) {
      uint8_t* data = reply + out;
      const int kind = t.type & 3;
      // Only the kinds that read put bytes into the reply (the size check counted just these).
      if (kind != ZAN_TRA_W) std::memset(data, 0, zan_round4(t.count));
      if (kind == ZAN_TRA_R) {
        error_byte = static_cast<uint8_t>(read(data, done));
        status |= ZAN_RES_DATA_FOLLOWS;
        or_bytes |= error_byte;
        out += zan_round4(done);
      } else if (kind == ZAN_TRA_W) {
        error_byte = static_cast<uint8_t>(write(t.data, done));
        or_bytes |= error_byte;
      } else {
        // Both accesses in the transaction's order; the written count is not reported.
        uint16_t write_done = 0;
        const zan_error_word a = kind == ZAN_TRA_RW ? read(data, done) : write(t.data, write_done);
        const zan_error_word b = kind == ZAN_TRA_RW ? write(t.data, write_done) : read(data, done);
        error_byte = static_cast<uint8_t>(a | b);
        if (error_byte == 0 && (kind == ZAN_TRA_WR || (a | b) == 0) &&
            (t.count == 0 || std::memcmp(data, t.data, t.count) == 0))
          status |= ZAN_RES_DATA_EQUAL;
        if (!(status & ZAN_RES_DATA_EQUAL)) {
          status |= ZAN_RES_DATA_FOLLOWS;
          out += zan_round4(done);
        }
        or_bytes |= error_byte;
      }
    } else {
      error_byte = static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
    }
    PutResult(res, status, error_byte, done);
  }
  if (announced.size() >= 2) dev->EndPacket(sel);
  if (reader.consumed() != len && last_result != nullptr) last_result[1] |= static_cast<uint8_t>(ZAN_ERR_DEVICE_DATA);
  zan_encode_list_reply_header({h.connection, or_bytes, h.list_id, h.count, h.control}, static_cast<uint16_t>(out),
                               reply);
  return out;
}

bool zan_announce_lists(CZsGel& gel, uint8_t sel, const uint8_t* const* requests, const size_t* lens, size_t n) {
  const bool more = gel.lists_announced;
  if (gel.reservation_count != 0 || n == 0 || (more && gel.announce_closed)) return more;
  if (!more && !gel.sel->TakesListsTogether(sel)) return false;
  std::vector<zan_packet_access> announced;
  zan_list_header first;
  if (!zan_decode_list_header(requests[0], lens[0], first)) return more;
  const uint32_t mode = more ? gel.announced_mode : first.flags & ZAN_LC_DEVICE_MODE_BITS;
  bool closed = false;
  for (size_t i = 0; i < n && !closed; ++i) {
    // Only lists that run as they are, with the mode set for the first: a list that breaks the
    // rules, reserves ranges or is ignored runs none of its accesses.
    zan_list_header h;
    closed = !zan_decode_list_header(requests[i], lens[i], h) || (h.flags & ZAN_LC_RESERVE_ADDR_RANGE) ||
             (h.control & ZAN_LIST_CONTROL_IGNORE) || (h.flags & ZAN_LC_DEVICE_MODE_BITS) != mode ||
             !zan_check_list(requests[i], lens[i], ZAN_MAX_PACKET_SIZE);
    // A packet with other transactions ends the announcement after its plain start.
    if (!closed) closed = !AnnouncedAccesses(requests[i], lens[i], announced);
  }
  if (more) {
    gel.sel->AddToPacket(sel, announced.data(), announced.size());
  } else {
    if (announced.size() < 2) return false;
    PrepareDevice(gel.sel, sel, mode);
    gel.sel->BeginPacket(sel, announced.data(), announced.size());
    gel.lists_announced = true;
    gel.announced_mode = mode;
  }
  gel.announce_closed = closed;
  return true;
}

void zan_end_announced_lists(CZsGel& gel, uint8_t sel) {
  if (!gel.lists_announced) return;
  gel.sel->EndPacket(sel);
  gel.lists_announced = false;
  gel.announce_closed = false;
}

size_t zan_reserve_address_ranges(CZsGel& gel, uint8_t sel, uint8_t owner, const uint8_t* request, size_t len,
                                  uint8_t* reply) {
  return zan_run_reservation_list(gel.reservation_table(), sel, owner, request, len, reply, false);
}
