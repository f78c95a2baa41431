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

}  // namespace

size_t zsl_run_list(zan_device_port* port, uint8_t sel, const uint8_t* request, uint8_t* reply) {
  const size_t len = std::min<size_t>(zan_get_u16(request), ZAN_MAX_PACKET_SIZE);
  zan_list_reply_header head;
  head.connection = request[3];
  if (len >= ZAN_LIST_HEADER_SIZE) {
    head.list_id = request[4];
    head.control = zan_get_u32(request + 8);
  }
  const unsigned count = len >= ZAN_LIST_HEADER_SIZE ? request[5] : 0;
  uint8_t error = 0;
  port->port_set_base_address(port, sel, 0, &error);

  size_t in = ZAN_LIST_HEADER_SIZE;
  size_t out = ZAN_LIST_HEADER_SIZE;
  unsigned written = 0;
  uint8_t combined = 0;
  uint8_t* last = nullptr;
  for (unsigned i = 0; i < count; ++i) {
    if (in + ZAN_TRANSACTION_HEADER_SIZE > len || out + ZAN_RESULT_HEADER_SIZE > ZAN_MAX_PACKET_SIZE) break;
    const uint8_t type = request[in];
    const uint8_t map = request[in + 1];
    const uint16_t n = zan_get_u16(request + in + 2);
    const uint32_t address = zan_get_u32(request + in + 4);
    in += ZAN_TRANSACTION_HEADER_SIZE;
    const size_t data_size = zan_transaction_data_size(type, n);
    if (in + data_size > len) {
      in = len + 1;  // the data runs past the packet: marked below
      break;
    }
    const uint8_t* data = request + in;
    in += data_size;
    uint8_t* res = reply + out;
    out += ZAN_RESULT_HEADER_SIZE;
    Result r;
    if (type >= ZAN_TRA_64BIT_BASE_ADDR && type < ZAN_TRA_FILL) {
      port->port_set_base_address(port, sel, address, &r.error);
    } else if (type >= ZAN_TRA_FILL && type < 48) {
      if (n > kMaxFill || n % 4 != 0) {
        r.error = ZAN_ERR_DEVICE_DATA;
        r.status = ZAN_RES_WRITE_FAILED;
      } else {
        uint8_t fill[kMaxFill];
        for (uint16_t k = 0; k < n; k += 4) std::memcpy(fill + k, data, 4);
        port->port_write(port, sel, map, address, n, fill, &r.done, &r.error);
        if (r.error) r.status = ZAN_RES_WRITE_FAILED;
      }
    } else if (type >= 48) {
      r.error = ZAN_ERR_DEVICE_DATA;
    } else {
      const uint8_t kind = type & 3;
      const bool reads = kind != ZAN_TRA_W;
      const bool writes = kind != ZAN_TRA_R;
      // Read data goes straight into the reply, as far as the reply has room.
      uint8_t* read_to = reply + out;
      const size_t room = ZAN_MAX_PACKET_SIZE - out;
      const uint16_t read_count = static_cast<uint16_t>(std::min<size_t>(n, room & ~size_t{3}));
      uint16_t read_done = 0, write_done = 0;
      uint8_t read_error = 0, write_error = 0;
      if (kind == ZAN_TRA_WR) port->port_write(port, sel, map, address, n, data, &write_done, &write_error);
      if (reads) {
        port->port_read(port, sel, map, address, read_count, read_to, &read_done, &read_error);
        read_done = std::min(read_done, read_count);
        if (read_count < n) read_error |= ZAN_ERR_DEVICE_DATA;
      }
      if (kind == ZAN_TRA_W || kind == ZAN_TRA_RW)
        port->port_write(port, sel, map, address, n, data, &write_done, &write_error);
      r.error = static_cast<uint8_t>(read_error | write_error);
      if (reads && read_error) r.status |= ZAN_RES_READ_FAILED;
      if (writes && write_error) r.status |= ZAN_RES_WRITE_FAILED;
      r.done = reads ? read_done : write_done;
      if (reads) {
        if (writes && r.status == 0 && read_done == n && std::memcmp(read_to, data, n) == 0) {
          r.status = ZAN_RES_DATA_EQUAL;
        } else {
          r.status |= ZAN_RES_DATA_FOLLOWS;
          const size_t padded = zan_round4(read_done);
          std::memset(read_to + read_done, 0, padded - read_done);
          out += padded;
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
  // Transactions and data that do not fill the packet exactly mark the last result.
  if ((in != len || written != count) && last) {
    last[1] |= ZAN_ERR_DEVICE_DATA;
    combined |= ZAN_ERR_DEVICE_DATA;
  }
  head.error = combined;
  head.count = static_cast<uint8_t>(written);
  zan_encode_list_reply_header(head, static_cast<uint16_t>(out), reply);
  return out;
}
