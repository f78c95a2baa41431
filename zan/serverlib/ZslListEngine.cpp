/*
 * Runs one transaction-list packet against a device port and builds the reply in the caller's
 * buffer. A list with the reservation flag goes to zan_run_reservation_list first, and a nonzero
 * size from it ends the call. Otherwise one loop moves two cursors, in over the request and out
 * over the reply, and writes a result for each transaction it reaches. Reads and writes go through
 * Access, which asks the reservation table how many bytes are allowed before it calls the port.
 * The reply header is encoded last because its error, count and size are known only after the
 * loop.
 */
#include "zan/serverlib/ZslListEngine.h"

#include <algorithm>
#include <cstring>

#include "zan/include/ZanPackets.h"

namespace {

// Longest fill the engine expands (255 words).
constexpr uint16_t kMaxFill = 1020;

struct Result {
  uint8_t status = 0;
  uint8_t error = 0;
  uint16_t done = 0;
};

// Lives for one packet: it borrows the port and the table. high starts at 0 and follows the list's
// base-address transactions, so the checks see the same upper bits the port was given.
struct Access {
  zan_device_port* port;
  uint8_t sel;
  const zan_reservation_table& table;
  uint8_t connection;
  uint32_t high = 0;  // upper address bits for the reservation checks

  // Reads or writes as much of `n` bytes as the reservations allow; the port's error ORed
  // with 0x80 on a reservation hit.
  uint8_t Read(uint8_t map, uint32_t address, uint16_t n, uint8_t* to, uint16_t& done) const {
    uint16_t allowed = 0;
    uint8_t hit = 0;
    zan_check_reservation(table.entries, *table.count, sel, connection, 0, map, high, address, n, allowed, hit);
    uint8_t error = 0;
    done = 0;
    port->port_read(port, sel, map, address, allowed, to, &done, &error);
    // The caller uses done as an offset into the reply, so a port that reports more than it was
    // asked for must not raise it above allowed.
    done = std::min(done, allowed);
    return static_cast<uint8_t>(error | hit);
  }
  uint8_t Write(uint8_t map, uint32_t address, uint16_t n, const uint8_t* from, uint16_t& done) const {
    uint16_t allowed = 0;
    uint8_t hit = 0;
    zan_check_reservation(table.entries, *table.count, sel, connection, 1, map, high, address, n, allowed, hit);
    uint8_t error = 0;
    done = 0;
    port->port_write(port, sel, map, address, allowed, from, &done, &error);
    done = std::min(done, allowed);
    return static_cast<uint8_t>(error | hit);
  }
};

}  // namespace

size_t zsl_run_list(zan_device_port* port, uint8_t sel, const zan_reservation_table& table, const uint8_t* request,
                    uint8_t* reply) {
  const size_t len = std::min<size_t>(zan_get_u16(request), ZAN_MAX_PACKET_SIZE);
  const uint8_t connection = request[3];
  if (len >= ZAN_LIST_HEADER_SIZE && (zan_get_u16(request + 6) & ZAN_LC_RESERVE_ADDR_RANGE)) {
    const size_t size = zan_run_reservation_list(table, sel, connection, request, len, reply, true);
    if (size != 0) return size;
  }
  zan_list_reply_header head;
  head.connection = connection;
  if (len >= ZAN_LIST_HEADER_SIZE) {
    head.list_id = request[4];
    head.control = zan_get_u32(request + 8);
  }
  const unsigned count = len >= ZAN_LIST_HEADER_SIZE ? request[5] : 0;
  uint8_t ignored = 0;
  // The base starts at 0 for each list, matching access.high, so a base left by an earlier list
  // cannot shift these addresses. An error from this call is dropped.
  port->port_set_base_address(port, sel, 0, &ignored);
  Access access{port, sel, table, connection};

  size_t in = ZAN_LIST_HEADER_SIZE;
  size_t out = ZAN_LIST_HEADER_SIZE;
  unsigned written = 0;
  uint8_t combined = 0;
  uint8_t* last = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    // Stopping here leaves written below count, which the check after the loop turns into an
    // error.
    if (in + ZAN_TRANSACTION_HEADER_SIZE > len || out + ZAN_RESULT_HEADER_SIZE > ZAN_MAX_PACKET_SIZE) break;
    const uint8_t type = request[in];
    const uint8_t map = request[in + 1];
    const uint16_t n = zan_get_u16(request + in + 2);
    const uint32_t address = zan_get_u32(request + in + 4);
    const size_t data_size = zan_transaction_data_size(type, n);
    if (in + ZAN_TRANSACTION_HEADER_SIZE + data_size > len) break;  // the data runs past the packet: marked below
    in += ZAN_TRANSACTION_HEADER_SIZE;
    const uint8_t* data = request + in;
    in += data_size;
    uint8_t* res = reply + out;
    out += ZAN_RESULT_HEADER_SIZE;
    Result r;
    if (type >= ZAN_TRA_64BIT_BASE_ADDR && type < ZAN_TRA_FILL) {
      port->port_set_base_address(port, sel, address, &r.error);
      access.high = address;
    } else if (type >= ZAN_TRA_FILL && type < 48) {
      if (n < 4 || n > kMaxFill || n % 4 != 0) {
        r.error = ZAN_ERR_DEVICE_DATA;
        r.status = ZAN_RES_WRITE_FAILED;
      } else {
        uint8_t fill[kMaxFill];
        // The four data bytes are the pattern: n = 12 copies them to offsets 0, 4 and 8.
        for (uint16_t k = 0; k < n; k += 4) std::memcpy(fill + k, data, 4);
        r.error = access.Write(map, address, n, fill, r.done);
        if (r.error) r.status = ZAN_RES_WRITE_FAILED;
      }
    } else if (type >= 48) {
      r.error = ZAN_ERR_DEVICE_DATA;
    } else {
      const uint8_t kind = type & 3;
      const bool reads = kind != ZAN_TRA_W;
      const bool writes = kind != ZAN_TRA_R;
      uint8_t* read_to = reply + out;
      // The full requested length is tested before any access, so a combined transaction cannot
      // write and then fail to return its data. The subtraction cannot wrap, since the check at
      // the loop's top kept out within the packet size.
      if (reads && zan_round4(n) > ZAN_MAX_PACKET_SIZE - out) {
        // The read data would run past the reply: nothing runs.
        r.error = ZAN_ERR_DEVICE_DATA;
        r.status = static_cast<uint8_t>(ZAN_RES_READ_FAILED | (writes ? ZAN_RES_WRITE_FAILED : 0));
      } else {
        uint16_t read_done = 0, write_done = 0;
        uint8_t read_error = 0, write_error = 0;
        // Order matters: WR writes first and reads back the result, while RW reads the old
        // contents before overwriting them. A failed first half does not stop the second.
        if (kind == ZAN_TRA_WR) write_error = access.Write(map, address, n, data, write_done);
        if (reads) read_error = access.Read(map, address, n, read_to, read_done);
        if (kind == ZAN_TRA_W || kind == ZAN_TRA_RW) write_error = access.Write(map, address, n, data, write_done);
        r.error = static_cast<uint8_t>(read_error | write_error);
        if (read_error) r.status |= ZAN_RES_READ_FAILED;
        if (write_error) r.status |= ZAN_RES_WRITE_FAILED;
        r.done = reads ? read_done : write_done;
        if (reads) {
          // When the bytes read equal the bytes sent, the status alone says so and out stays put,
          // so the next result overwrites the copy. With n = 8 this saves 8 reply bytes.
          if (writes && r.status == 0 && read_done == n && std::memcmp(read_to, data, n) == 0) {
            r.status = ZAN_RES_DATA_EQUAL;
          } else {
            r.status |= ZAN_RES_DATA_FOLLOWS;
            const size_t padded = zan_round4(read_done);
            // Zeroed padding keeps old buffer contents out of the reply: 5 bytes read are padded
            // to 8, and bytes 5 to 7 are cleared.
            std::memset(read_to + read_done, 0, padded - read_done);
            out += padded;
          }
        }
      }
    }
    res[0] = r.status;
    res[1] = r.error;
    zan_put_u16(res + 2, r.done);
    combined |= r.error;
    last = res;
    ++written;
  }
  // Transactions and data that do not fill the packet exactly mark the last result; an empty
  // list with extra bytes has none and marks the combined error.
  if (in != len || written != count) {
    if (last) last[1] |= ZAN_ERR_DEVICE_DATA;
    combined |= ZAN_ERR_DEVICE_DATA;
  }
  head.error = combined;
  head.count = static_cast<uint8_t>(written);
  zan_encode_list_reply_header(head, static_cast<uint16_t>(out), reply);
  return out;
}
