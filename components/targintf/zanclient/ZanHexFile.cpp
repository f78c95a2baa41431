/*
 * Turns Intel hex text into write lists for a device port. The loader reads one line at a time
 * into a single reused record, has the parser check and split it in place, and then moves the base
 * address, stops, or sends the data bytes. A failure ends the load at once, and nothing undoes the
 * lists already sent.
 */
#include "components/targintf/zanclient/ZanHexFile.h"

#include <cctype>
#include <cstring>

#include "components/targintf/zanclient/ZanApiLayer.h"

namespace {

constexpr uint32_t kHexWaitMs = 1000;
constexpr int kMaxListEntries = 32;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Whether the record type admits this length and address.
bool TypeFits(uint8_t type, uint8_t length, uint16_t address) {
  switch (type) {
    case 0: return true;
    case 1: return length == 0 && address == 0;
    case 2:
    case 4: return length == 2 && address == 0;
    case 3:
    case 5: return length == 4 && address == 0;
    default: return false;
  }
}

}  // namespace

BOOL zan_parse_hex_record(zan_hex_record& r) {
  r.line[ZAN_HEX_LINE_SIZE] = 0;
  r.last_item = -1;
  // A blank line lands here too, so the loader ends there with success and reads no further.
  if (r.line[0] != ':') {
    r.type = 1;
    return TRUE;
  }
  size_t digits = 0;
  while (digits < ZAN_HEX_LINE_SIZE - 1 && HexDigit(r.line[1 + digits]) >= 0) ++digits;
  digits &= ~size_t{1};
  r.line[1 + digits] = 0;
  const size_t n = digits / 2;
  for (size_t i = 0; i < n; ++i)
    r.bytes[i] = static_cast<uint8_t>(HexDigit(r.line[1 + 2 * i]) << 4 | HexDigit(r.line[2 + 2 * i]));
  r.length = n > 0 ? r.bytes[0] : 0;
  // A record has at least five bytes: length, two address bytes, type and checksum. For
  // :0400000001020304F2 the length is 4, and 1 + 18 characters equal 2 * 4 + 11.
  if (n < 5 || 1 + digits != 2u * r.length + 11) {
    std::fputs("line length not correct\n", stdout);
    return FALSE;
  }
  uint8_t sum = 0;
  // The checksum byte is summed too, so a good record gives 0 modulo 256; in that example 0x0E +
  // 0xF2 = 0x100.
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + r.bytes[i]);
  if (sum != 0) {
    std::fputs("checksum not correct\n", stdout);
    return FALSE;
  }
  r.address = static_cast<uint16_t>(r.bytes[1] << 8 | r.bytes[2]);
  r.type = r.bytes[3];
  if (!TypeFits(r.type, r.length, r.address)) {
    std::fputs("record type and length do not match\n", stdout);
    return FALSE;
  }
  // The widest item that divides both length and address: 6 bytes at 0x0100 give width 2, 3 bytes
  // there give width 1.
  if ((r.length | r.address) & 1)
    r.width = 1;
  else if ((r.length | r.address) & 3)
    r.width = 2;
  else
    r.width = 4;
  const uint8_t* data = r.bytes + 4;
  int count = 0;
  for (int at = 0; at + r.width <= r.length; at += r.width) {
    uint32_t item = 0;
    for (int k = 0; k < r.width; ++k) item = item << 8 | data[at + k];
    r.items[count++] = item;
  }
  r.last_item = count - 1;
  return TRUE;
}

zan_error_word zan_load_hex_file(zan_port* port, std::FILE* file, uint32_t offset) {
  const zan_api_table* api = zan_layer_api();
  if (!api || !file) return ZAN_ERR_PARAMETER;
  uint32_t base = offset;
  zan_hex_record r;
  char text[ZAN_HEX_LINE_SIZE + 3];
  while (std::fgets(text, sizeof text, file)) {
    size_t len = std::strlen(text);
    const bool ended = len > 0 && text[len - 1] == '\n';
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = 0;
    // A read without a newline is accepted only at the end of the file; elsewhere the line was too
    // long for the buffer and its rest would be parsed as another line.
    if (len > ZAN_HEX_LINE_SIZE || (!ended && !std::feof(file))) return ZAN_ERR_PARAMETER;
    std::memcpy(r.line, text, len + 1);
    if (!zan_parse_hex_record(r)) return ZAN_ERR_PARAMETER;
    const uint16_t value = static_cast<uint16_t>(r.bytes[4] << 8 | r.bytes[5]);
    switch (r.type) {
      case 1:
        return 0;
      case 2:
        // The base is replaced, not accumulated, so the offset goes in again: 0x1000 gives 0x10000
        // + offset.
        base = value * 16u + offset;
        continue;
      case 4:
        base = value * 65536u + offset;
        continue;
      case 3:
      case 5:
        continue;
      default:
        break;
    }
    if (r.length == 0) continue;
    // The data goes in the file's byte order, whatever the entry's width.
    uint8_t* data = r.bytes + 4;
    const uint32_t address = base + r.address;
    zan_transaction entries[kMaxListEntries];
    const uint8_t op = r.width == 4 ? ZAN_OP_WRITE32 : r.width == 2 ? ZAN_OP_WRITE16 : ZAN_OP_WRITE;
    // Width 4 sends the whole record as one entry, narrower widths one entry per item; 33 single
    // bytes therefore need two lists, of 32 and 1.
    const int step = r.width == 4 ? r.length : r.width;
    for (int at = 0; at < r.length;) {
      int count = 0;
      for (; count < kMaxListEntries && at < r.length; ++count, at += step)
        zan_set_entry(&entries[count], 0, op & 3, op & 0x0C, address + at, static_cast<uint16_t>(step), data + at);
      zan_list list;
      list.count = static_cast<uint8_t>(count);
      list.entries = entries;
      zan_error_word error = 0;
      api->send_list(port, &list, &error);
      if (error == 0) api->wait_list(port, kHexWaitMs, &list, &error);
      // A reported device reset alone does not stop the load.
      if (error & ~ZAN_ERR_DEVICE_RESET) return error;
    }
  }
  return 0;
}
