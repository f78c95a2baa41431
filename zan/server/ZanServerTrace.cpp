/*
 * Renders list requests with their results, init options and data bytes as trace text.
 * zan_list_trace_text walks request and reply in step and hands reads and writes to ReadTrace and
 * WriteTrace, which append the bytes through zan_data_dump. The functions return strings and keep
 * no state, so writing the text out is left to the caller.
 */
#include "zan/server/ZanServerTrace.h"

#include "platform/core/Text.h"
#include "zan/common/ZanDeviceFamily.h"
#include "zan/include/ZanPackets.h"

namespace {

std::string ErrorText(uint32_t error) {
  const std::string text = zan_error_text(error);
  return text.empty() ? "none" : text;
}

std::string ReadTrace(const zan_wire_transaction& t, const zan_wire_result& r) {
  std::string s = platform::Format("read(map %d, addr 0x%8.8X, bytes %d)\n", t.map, t.address, t.count);
  if (t.map == ZAN_MAP_ACCESS_HW) {
    s += platform::Format("     %s\n", zan_option_trace_name(t.address));
    // The record is decoded only when it arrived whole; a shorter read still gets the plain dump
    // below.
    if (t.address == DAE_AR_ECF_HW_INFO && r.done == ZAN_ECF_INFO_SIZE && r.data) {
      zan_ecf_info info;
      zan_decode_ecf_info(r.data, info);
      s += "\n" + zan_format_ecf_info(info);
    }
  }
  s += platform::Format("     bytes_ok %d, error %s\n", r.done, ErrorText(r.error).c_str());
  if (r.done && r.data) s += zan_data_dump(r.data, r.done);
  return s;
}

std::string WriteTrace(const zan_wire_transaction& t, const zan_wire_result& r, const uint8_t* data) {
  std::string s = platform::Format("write(map %d, addr 0x%8.8X, bytes %d)\n", t.map, t.address, t.count);
  if (t.map == ZAN_MAP_ACCESS_HW) s += platform::Format("     %s\n", zan_option_trace_name(t.address));
  s += platform::Format("     bytes_ok %d, error %s\n", r.done, ErrorText(r.error).c_str());
  // The reply's byte count is capped by the request's, so the dump stays within the bytes the
  // write supplied.
  if (r.done && data) s += zan_data_dump(data, r.done < t.count ? r.done : t.count);
  return s;
}

}  // namespace

// Option 0x1102 gives ZAN_DIO_HARD_RESET from the low three bits, then the unknown-device part
// from 0x100 and the key-type part because it lies in 0x1000..0x1FFF. The middle bits must be
// exactly 0x100 to be named.
std::string zan_init_option_text(uint32_t option) {
  std::string s = "init_option ";
  switch (option & 7) {
    case 0: s += "ZAN_DIO_HOT_ATTACH"; break;
    case 1: s += "ZAN_DIO_RESET"; break;
    case 2: s += "ZAN_DIO_HARD_RESET"; break;
    case 6: s += "ZAN_DIO_RESET_AND_HALT"; break;
    default: s += "????"; break;
  }
  if (option & 0xFF8) s += (option & 0xFF8) == 0x100 ? " | ZAN_DIO_INIT_AS_UNKNOWN_DEVICE" : "????";
  if (option >= 4096) s += option < 8192 ? " | ZAN_DIO_NO_DEFAULT_KEY_TYPE" : "????";
  return s + "\n";
}

std::string zan_data_dump(const uint8_t* data, size_t n) {
  if (n > 16) n = 16;
  std::string s = "     data MSB ";
  const size_t words = (n + 3) / 4;
  for (size_t w = words; w-- > 0;) {
    // Only the highest word can be partial. The six bytes 01 02 03 04 05 06 make two words: the
    // upper holds two bytes and prints first as 0x0605, then comes 0x04030201.
    const size_t bytes = (w + 1 == words && n % 4) ? n % 4 : 4;
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(data[4 * w + i]) << (8 * i);
    static const char* const kWidths[] = {"0x%2.2X", "0x%2.2X", "0x%4.4X", "0x%6.6X", "0x%8.8X"};
    s += platform::Format(kWidths[bytes], value) + " ";
  }
  return s + "LSB\n";
}

std::string zan_list_trace_text(const uint8_t* request, size_t request_len, const uint8_t* reply, size_t reply_len) {
  zan_list_reader req;
  zan_list_reply_reader rep;
  if (!req.Open(request, request_len) || !rep.Open(reply, reply_len)) return {};
  if (req.header().flags & ZAN_LC_RESERVE_ADDR_RANGE) return "ZAN_LC_RESERVE_ADDR_RANGE List\n";
  std::string s;
  zan_wire_transaction t;
  zan_wire_result r;
  // Transactions and results pair up by position, and the text ends with the shorter of the two
  // lists.
  while (req.Next(t) && rep.Next(r)) {
    if (t.type >= 0x10 && t.type < 0x20) {
      s += platform::Format("write ZAN_TRA_64BIT_BASE_ADDR 0x%8.8X\n", t.address);
    } else if (t.type >= 0x20 && t.type < 0x30) {
      uint8_t pattern[16];
      // Repeats the 32-bit pattern low byte first: 0x11223344 becomes 44 33 22 11, four times.
      // Sixteen bytes suffice for a larger count too, because zan_data_dump prints no more.
      for (int i = 0; i < 16; ++i) pattern[i] = static_cast<uint8_t>(t.pattern >> (8 * (i % 4)));
      s += WriteTrace(t, r, pattern);
    } else if (t.type < 0x10) {
      switch (t.type & 3) {
        case ZAN_TRA_R: s += ReadTrace(t, r); break;
        case ZAN_TRA_W: s += WriteTrace(t, r, t.data); break;
        case ZAN_TRA_RW:
          s += "     ZAN_TRA_RW";
          if (r.status & ZAN_RES_READ_FAILED) s += " ERROR_READ";
          if (r.status & ZAN_RES_WRITE_FAILED) s += " ERROR_WRITE";
          s += "\n" + ReadTrace(t, r) + WriteTrace(t, r, t.data);
          break;
        default:
          s += "     ZAN_TRA_RW";
          if (r.status & ZAN_RES_WRITE_FAILED) s += " ERROR_WRITE";
          if (r.status & ZAN_RES_READ_FAILED) s += " ERROR_READ";
          s += "\n" + WriteTrace(t, r, t.data) + ReadTrace(t, r);
          break;
      }
    }
  }
  return s;
}
