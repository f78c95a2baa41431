/*
 * Turns protocol values into text for messages and traces, and passwords into key words. The
 * naming functions search constant tables or a switch and keep no state; the pointers they return
 * are string literals, so callers never free them. Option lookups clear the low six address bits
 * first, then the address range decides which table is searched. Key derivation runs one CRC over
 * the password and takes its running value after successive words, so every peer must fold the
 * same bytes in the same order to get equal keys.
 */
#include "zan/include/ZanProtocol.h"

namespace {

struct ErrorClass {
  int bit;
  const char* name;
};

// From bit 31 down: the order the error text lists the classes in.
constexpr ErrorClass kErrorClasses[] = {
    {31, "FATAL"},          {28, "SERVER_CORE"},   {27, "NO_SERVER"},
    {26, "LIST_SEQUENCE"},  {25, "CONNECTION"},    {24, "PARAMETER"},
    {19, "COMMAND_FAILED"}, {17, "LIST_RULE"},     {16, "TIMEOUT"},
    {14, "SERVER_ECF"},     {12, "SERVER_LOCKED"}, {9, "ZANHPAS"},
    {8, "PORT_ACCESS"},     {7, "ADDR_RANGE_RESERVED"}, {5, "CHANNEL_ACCESS"},
    {4, "CHANNEL_MTF"},     {3, "DEVICE_DATA"},
    {2, "DEVICE_ACCESS"},   {1, "DEVICE_LOCKED"},  {0, "DEVICE_RESET"},
};

// `address` must be a multiple of 64, because lookups compare it with an address whose low six
// bits are cleared; an entry with any of those bits set would never match.
struct OptionName {
  uint32_t address;
  const char* name;
};

// Entries here must lie in the ranges InVglQlkRange() tests, or zan_option_trace_name() will not
// find them.
constexpr OptionName kVglQlkOptions[] = {
    {0xC8100, "DAE_AR_VGL_SUPERVISOR"},
    {0xC8200, "DAE_AR_VGL_IOINFO"},
    {0xC8300, "DAE_AW_VGL_IOCONF"},
    {0xC8400, "DAE_ARW_VGL_MAX_WAIT_CYCLES"},
    {0xC8500, "DAE_ARW_VGL_SHIFT_PROTECTION"},
    {0xC8600, "DAE_AW_VGL_IOCONF2"},
    {0xC8700, "DAE_AW_VGL_OJCONF"},
    {0xC8800, "DAE_ARW_VGL_COMDATA"},
    {0xDDA01000, "DAE_AW_QLK_TELEGRAM"},
    {0xDDA01100, "DAE_AR_QLK_REPLY"},
    {0xDDA51000, "DAE_AW_XWP_GENERATE_ZERO_BITS"},
    {0xDDAC0000, "DAE_AW_QLKCON_PIN_CNTRL"},
};

constexpr OptionName kOptions[] = {
    {0x08000, "DAE_AR_ECF_HW_INFO"},
    {0xA0000, "DAE_AR_GET_LAST_ERROR"},
    {0xA0100, "DAE_AW_REGISTER_PROTECTION_UNLOCK"},
    {0xA0200, "DAE_AW_REGISTER_PROTECTION_LOCK"},
    {0xA1100, "DAE_AR_TRIGGERPINS_GET"},
    {0xA1300, "DAE_ARW_TRIGGERPINS_DIR"},
    {0xA1500, "DAE_AR_TRIGGERPINS_VALUE"},
    {0xA1600, "DAE_AW_TRIGGERPINS_SET_HIGH"},
    {0xA1700, "DAE_AW_TRIGGERPINS_SET_LOW"},
    {0xA6000, "DAE_AR_USERPINS_GET"},
    {0xA6300, "DAE_ARW_USERPINS_DIR"},
    {0xA6500, "DAE_AR_USERPINS_VALUE"},
    {0xA6600, "DAE_AW_USERPINS_SET_HIGH"},
    {0xA6700, "DAE_AW_USERPINS_SET_LOW"},
    {0xB0100, "DAE_ARW_IP"},
    {0xC0100, "DAE_ARW_JTAG_TCK_FREQUENCY"},
    {0xC0700, "DAE_AR_JTAG_N_DEVICES_IN_SCAN_CHAIN"},
    {0xC0800, "DAE_ARW_JTAG_INSTR_REG_WIDTH"},
    {0xC1100, "DAE_AW_JTAG_SCAN_MODE_ENABLE"},
    {0xC1200, "DAE_AW_JTAG_SCAN_MODE_DISABLE"},
    {0xC1300, "DAE_AW_JTAG_SCAN_MODE_SET_IR"},
    {0xC1400, "DAE_AW_JTAG_SCAN_MODE_CAPTURE"},
    {0xC1500, "DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT"},
    {0xC1600, "DAE_AW_JTAG_SCAN_MODE_JTAG_RESET"},
    {0xC1700, "DAE_AW_JTAG_SCAN_MODE_GENERATE_CLOCK_CYCLES"},
    {0xC1800, "DAE_AW_JTAG_SCAN_MODE_JTAG_RESET_WITH_TAP_ONLY"},
    {0xC4100, "DAE_AW_QLK_UART_MODE_ENABLE"},
    {0xC4200, "DAE_AW_QLK_UART_MODE_DISABLE"},
    {0xC4300, "DAE_ARW_QLK_UART_MODE_CNTRL"},
    {0xC4400, "DAE_AW_QLK_UART_MODE_SYNC_BREAK"},
    {0xC4500, "DAE_AW_QLK_UART_MODE_TRM"},
    {0xC4600, "DAE_AR_QLK_UART_MODE_RCV"},
    {0xC0010000, "DAE_AW_ECF_SET_DEVICE"},
    {0xC0010100, "DAE_AW_ECF_SET_AUTO_DEVICE_DETECTION"},
    {0xC0020000, "DAE_ARW_POST_RESET_DELAY"},
    {0xC0040000, "DAE_AW_ECF_RUNLED_OFF"},
    {0xC0040100, "DAE_AW_ECF_RUNLED_ON"},
    {0xC00A0000, "DAE_AR_ECF_SOFTWARE_UPDATE_WWW_ADDRESS"},
    {0xC00B0000, "DAE_ARW_ECF_SERVER_ADDRESS"},
};

template <size_t N>
const char* Lookup(const OptionName (&table)[N], uint32_t address) {
  for (const auto& o : table)
    if (o.address == address) return o.name;
  // The callers choose their own fallback for a miss: an empty string for one table, "Unknown" for
  // the other.
  return nullptr;
}

bool InVglQlkRange(uint32_t address) {
  return (address >= 0x0C8000u && address <= 0x0C8FFFu) || (address >= 0xD0000000u && address <= 0xDFFFFFFFu);
}

// Folds one little-endian 32-bit word into a running reflected CRC-32, least significant bit
// first.
uint32_t FoldWord(uint32_t crc, uint32_t word) {
  for (int i = 0; i < 32; ++i) {
    const uint32_t bit = (word >> i) & 1u;
    // Bit 0 of the CRC against the next data bit decides whether the polynomial is applied. Taking
    // the word from bit 0 up equals folding its four bytes in memory order.
    crc = ((crc ^ bit) & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

}  // namespace

std::string zan_error_text(zan_error_word error, bool with_channels) {
  std::string text;
  for (const auto& c : kErrorClasses) {
    // Bits 5 and 4 are the message channel classes; without `with_channels` they are skipped even
    // when set, so a word holding only these gives an empty text.
    if ((c.bit == 5 || c.bit == 4) && !with_channels) continue;
    if (error & (1u << c.bit)) {
      text += c.name;
      text += ", ";
    }
  }
  // Drops the separator after the last name; an empty text has none and stays empty.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

const char* zan_port_type_name(uint32_t type) {
  switch (type) {
    case 0: return "Invalid";
    case 1: return "DummyDevice";
    case 2: return "Simulator";
    case 3: return "QLK/JTAG/XWP/SWD";
    case 4: return "USB";
    case 6: return "Nexus";
    case 7: return "CAN";
    case 8: return "RZL";
    case 9: return "COM Port";
    case 24: return "XCP";
    case 32: return "Proprietary0";
    case 33: return "Proprietary1";
    case 34: return "Proprietary2";
    case 35: return "Proprietary3";
    case 63: return "ServerConfig";
    default: return "Unknown";
  }
}

const char* zan_option_name_vgl_qlk(uint32_t address) {
  // Each option covers 64 addresses: 0xC8105 is masked to 0xC8100 and gets that entry's name.
  const char* name = Lookup(kVglQlkOptions, address & ~0x3Fu);
  return name ? name : "";
}

const char* zan_option_name(uint32_t address) {
  if (address < 64) return "DAE_AR_ECF_INFO";
  const uint32_t a = address & ~0x3Fu;
  // The counters span three 64-address blocks (0xA4000, 0xA4040, 0xA4080), so a range test stands
  // in for three table entries.
  if (a >= 0xA4000u && a <= 0xA40BFu) return "DAE_AR_TRIGGERPINS_COUNTERS";
  if (const char* name = Lookup(kOptions, a)) return name;
  return "Unknown";
}

const char* zan_option_trace_name(uint32_t address) {
  return InVglQlkRange(address) ? zan_option_name_vgl_qlk(address) : zan_option_name(address);
}

void zan_password_key(std::string_view password, int wanted, uint32_t* keys) {
  uint32_t words[3] = {0, 0, 0};
  uint32_t last = 0;
  uint32_t crc = 0xFFFFFFFFu;
  const size_t full = password.size() / 4;
  const auto* bytes = reinterpret_cast<const uint8_t*>(password.data());
  for (size_t i = 0; i < full; ++i) {
    crc = FoldWord(crc, zan_get_u32(bytes + 4 * i));
    // Only the first three full words store a key word; later ones still change `crc`, which a
    // partial tail then picks up.
    if (i < 3) {
      words[i] = ~crc;
      last = words[i];
    }
  }
  const size_t rest = password.size() % 4;
  if (rest != 0) {
    // The zero padding makes a text of 3 bytes give the same key as that text with one NUL added.
    uint8_t tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, bytes + 4 * full, rest);
    crc = FoldWord(crc, zan_get_u32(tail));
    // A 5-byte text has `full` = 1, so its tail sets words[1] and words[2] stays 0. From two full
    // words on the tail goes to words[2], replacing the value a third full word left there.
    words[full < 2 ? full : 2] = ~crc;
    last = ~crc;
  }
  // Any `wanted` other than 1 stores three words, so `keys` must have room for them.
  if (wanted == 1) {
    keys[0] = last;
  } else {
    keys[0] = words[0];
    keys[1] = words[1];
    keys[2] = words[2];
  }
}

void zan_server_key_from_password(std::string_view password, uint32_t key[4]) {
  zan_password_key(password, 3, key);
  // zan_password_key() writes only three words, so the fourth is set here.
  key[3] = 0;
}
