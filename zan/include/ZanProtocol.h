// The device access wire protocol: packet types, the error word, port types, the fixed-size
// records that cross a socket, and the small helpers every peer of the protocol shares.
//
// Every record here is an in-memory form. It reaches a socket only through the encoders and
// decoders of ZanPackets.h, which write and read each field at its offset, little endian.
// Texts are 8-bit and NUL-padded to their field width; a text that fills its field has no NUL,
// so read them with zan_text() and write them with zan_set_text().
//
// The device access family never throws: every operation reports a `zan_error_word`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// ---- Sizes and fixed words -----------------------------------------------------------------

// A packet is never larger than this, header included.
constexpr size_t ZAN_MAX_PACKET_SIZE = 1088;
constexpr size_t ZAN_PACKET_HEADER_SIZE = 4;
// A server expands a fill's pattern in a buffer of this many bytes: no fill transaction is
// longer.
constexpr size_t ZAN_FILL_BUFFER_SIZE = 2048;
// The word at offset 4 of every welcome packet (bytes 10 32 54 76 on the wire).
constexpr uint32_t ZAN_BYTE_ORDER_MARKER = 0x76543210u;
// The broker's TCP port on the local host (ZAN_HUB_PORT in the environment moves it; see
// zan_broker_port() in zan/common).
constexpr uint16_t ZAN_BROKER_DEFAULT_PORT = 3498;
// The connection byte of a fatal-error reply.
constexpr uint8_t ZAN_FATAL_CONNECTION_BYTE = 0xBC;
// The connection index of a connection that has none (closed or never assigned).
constexpr uint8_t ZAN_NO_CONNECTION_INDEX = 255;

constexpr size_t ZAN_SERVER_INFO_SIZE = 252;
constexpr size_t ZAN_CLIENT_INFO_SIZE = 88;
constexpr size_t ZAN_DEVICE_INFO_SIZE = 104;
constexpr size_t ZAN_ECF_NAME_INFO_SIZE = 96;
constexpr size_t ZAN_ECF_INFO_SIZE = 168;
constexpr size_t ZAN_WELCOME_SIZE = 260;
constexpr size_t ZAN_NUM_PORT_TYPES = 64;
constexpr size_t ZAN_NUM_ADDRESS_MAPS = 64;

// ---- Packet types --------------------------------------------------------------------------

enum : uint8_t {
  ZAN_PKT_UNKNOWN = 0x00,
  ZAN_PKTCS_CLIENT_ID = 0x12,
  ZAN_PKTCSD_KEP_FEXEC = 0x18,
  ZAN_PKTCSD_DISCONNECT_DEVICE = 0x1A,
  ZAN_PKTCS_TERMINATE_SERVER = 0x1F,
  ZAN_PKTSC_WELCOME = 0x21,
  ZAN_PKTSC_CLIENT_ID = 0x22,
  ZAN_PKTDSC_KEP_FEXEC = 0x28,
  ZAN_PKTDSC_DISCONNECT_DEVICE = 0x2A,
  ZAN_PKTSC_TERMINATE_SERVER = 0x2F,
  ZAN_PKTCSD_CONNECT_TO_DEVICE = 0x43,
  ZAN_PKTCSD_INIT_DEVICE = 0x44,
  ZAN_PKTCSD_LIST = 0x48,
  ZAN_PKTCSD_PING_TEST = 0x4E,
  ZAN_PKTCSD_CHANNEL_INSTALL = 0x51,
  ZAN_PKTCSD_CHANNEL_SEND_MSG = 0x52,
  ZAN_PKTCSD_CHANNEL_FLUSH = 0x53,
  ZAN_PKTCSD_CHANNEL_REQUEST_MSG = 0x54,
  ZAN_PKTCSD_CHANNEL_CLOSE = 0x56,
  ZAN_PKTSD_PROPRIETARY = 0x60,
  ZAN_PKTSD_CLIENT_CON_CLOSED = 0x6C,
  ZAN_PKTDSC_CONNECT_TO_DEVICE = 0xC3,
  ZAN_PKTDSC_INIT_DEVICE = 0xC4,
  ZAN_PKTDSC_LIST = 0xC8,
  ZAN_PKTDSC_PING_TEST = 0xCE,
  ZAN_PKTDSC_FATAL_ERROR = 0xCF,
  ZAN_PKTDSC_CHANNEL_ACK = 0xD0,
  ZAN_PKTDSC_CHANNEL_RECEIVE_MSG = 0xD4,
  ZAN_PKTDSC_CHANNEL_CLOSE = 0xD6,
  ZAN_PKTDSC_CHANNEL_FATAL_ERROR = 0xDF,
  ZAN_PKTDS_PROPRIETARY = 0xE0,
  ZAN_PKTDS_CLIENT_CON_CLOSED = 0xEC,
  ZAN_PKT_NO_PKT_IN_BUF = 0xFC,
  ZAN_PKT_FATAL_ERROR = 0xFE,
};

// Packet sizes of the fixed-size packets.
constexpr size_t ZAN_CLIENT_ID_REQUEST_SIZE = 112;
constexpr size_t ZAN_WORD_PACKET_SIZE = 8;
constexpr size_t ZAN_CONNECT_REQUEST_SIZE = 8;
constexpr size_t ZAN_CONNECT_REPLY_SIZE = 112;
constexpr size_t ZAN_INIT_REQUEST_SIZE = 24;
constexpr size_t ZAN_INIT_REQUEST_256_SIZE = 44;
constexpr size_t ZAN_DISCONNECT_REQUEST_SIZE = 4;
constexpr size_t ZAN_FEXEC_HEADER_SIZE = 16;
constexpr size_t ZAN_LIST_HEADER_SIZE = 12;
constexpr size_t ZAN_TRANSACTION_HEADER_SIZE = 8;
constexpr size_t ZAN_RESULT_HEADER_SIZE = 4;
constexpr size_t ZAN_CHANNEL_INSTALL_SIZE = 20;
constexpr size_t ZAN_CHANNEL_REPLY_SIZE = 8;

// Connect request: only map the port to the client, connect no device.
constexpr uint8_t ZAN_PKTCS_CTDO_MAP_PORT_ONLY = 1;

// ---- Init options --------------------------------------------------------------------------

constexpr uint32_t ZAN_DIO_HOT_ATTACH = 0;
constexpr uint32_t ZAN_DIO_RESET = 1;
constexpr uint32_t ZAN_DIO_HARD_RESET = 2;
constexpr uint32_t ZAN_DIO_RESET_AND_HALT = 6;
constexpr uint32_t ZAN_DIO_RESET_MASK = 7;
constexpr uint32_t ZAN_DIO_INIT_AS_UNKNOWN_DEVICE = 0x100;
constexpr uint32_t ZAN_DIO_NO_DEFAULT_KEY_TYPE = 0x00001000;
constexpr uint32_t ZAN_KEY_TYPE_256BIT = 1;

// ---- Lists ---------------------------------------------------------------------------------

// List flags (16-bit at offset 6 of a list request).
constexpr uint16_t ZAN_LC_RESERVE_ADDR_RANGE = 0x0100;
constexpr uint16_t ZAN_LC_DEVICE_MODE_BITS = 0x8010;
// List control (32-bit at offset 8).
constexpr uint32_t ZAN_LIST_CONTROL_IGNORE = 0x00000100;
constexpr uint32_t ZAN_LIST_CONTROL_REPORT_RESET = 0x01000000;

// Transaction types; 0x00..0x0F carry the access kind in their low two bits.
constexpr uint8_t ZAN_TRA_R = 0;
constexpr uint8_t ZAN_TRA_W = 1;
constexpr uint8_t ZAN_TRA_RW = 2;
constexpr uint8_t ZAN_TRA_WR = 3;
constexpr uint8_t ZAN_TRA_64BIT_BASE_ADDR = 0x10;
constexpr uint8_t ZAN_TRA_FILL = 0x20;

// Result status bits.
constexpr uint8_t ZAN_RES_READ_FAILED = 0x01;
constexpr uint8_t ZAN_RES_WRITE_FAILED = 0x02;
constexpr uint8_t ZAN_RES_DATA_EQUAL = 0x08;
constexpr uint8_t ZAN_RES_DATA_FOLLOWS = 0x80;

// ---- Message channels ----------------------------------------------------------------------

// A port's channels are numbered 0..15; a connection holds at most one. A channel of kind 1
// carries messages from the host to the device, one of kind 0 from the device to the host.
// Each runs over a mailbox in device memory: 'L', a state byte, a 16-bit length, the data.
constexpr uint32_t ZAN_MAX_CHANNELS = 16;
constexpr uint8_t ZAN_CHANNEL_FROM_DEVICE = 0;
constexpr uint8_t ZAN_CHANNEL_TO_DEVICE = 1;
constexpr size_t ZAN_MAILBOX_HEADER_SIZE = 4;
// Mailbox states: a message waits in it, or it is empty.
constexpr uint8_t ZAN_MAILBOX_MESSAGE = 0xA0;
constexpr uint8_t ZAN_MAILBOX_EMPTY = 0xA1;
// The acknowledgement's code for a channel number that is installed already.
constexpr uint8_t ZAN_CHANNEL_ACK_INSTALLED = 4;
// Codes of a channel fatal error.
constexpr uint8_t ZAN_CHANNEL_ERR_MAILBOX = 0x01;   // mailbox header or length not acceptable
constexpr uint8_t ZAN_CHANNEL_ERR_DATA = 0x80;      // moving the message data failed
constexpr uint8_t ZAN_CHANNEL_ERR_HEADER = 0x81;    // reading or writing the mailbox header failed
constexpr uint8_t ZAN_CHANNEL_ERR_KIND = 0x88;      // kind other than 0 or 1
constexpr uint8_t ZAN_CHANNEL_ERR_RESERVED = 0x90;  // the mailbox is reserved by another connection

// The map that addresses the access hardware itself instead of target memory.
constexpr uint8_t ZAN_MAP_ACCESS_HW = 132;
constexpr uint32_t ZAN_OPTION_LIST_MODE = 0x3AF18300;

// ---- Error word ----------------------------------------------------------------------------

// A 32-bit bit set: every device access operation ORs its classes into one.
using zan_error_word = uint32_t;

constexpr zan_error_word ZAN_ERR_FATAL = 1u << 31;
constexpr zan_error_word ZAN_ERR_SERVER_CORE = 1u << 28;
constexpr zan_error_word ZAN_ERR_NO_SERVER = 1u << 27;
constexpr zan_error_word ZAN_ERR_LIST_SEQUENCE = 1u << 26;
constexpr zan_error_word ZAN_ERR_CONNECTION = 1u << 25;
constexpr zan_error_word ZAN_ERR_PARAMETER = 1u << 24;
constexpr zan_error_word ZAN_ERR_COMMAND_FAILED = 1u << 19;
constexpr zan_error_word ZAN_ERR_LIST_RULE = 1u << 17;
constexpr zan_error_word ZAN_ERR_TIMEOUT = 1u << 16;
constexpr zan_error_word ZAN_ERR_SERVER_ECF = 1u << 14;
constexpr zan_error_word ZAN_ERR_SERVER_LOCKED = 1u << 12;
constexpr zan_error_word ZAN_ERR_ZANHPAS = 1u << 9;
constexpr zan_error_word ZAN_ERR_PORT_ACCESS = 1u << 8;
constexpr zan_error_word ZAN_ERR_ADDR_RANGE_RESERVED = 1u << 7;
// Message channels (the client library's classes; the server's error text does not name them):
// the channel cannot be reached or was refused, and the channel number is taken.
constexpr zan_error_word ZAN_ERR_CHANNEL_ACCESS = 1u << 5;
constexpr zan_error_word ZAN_ERR_CHANNEL_MTF = 1u << 4;
constexpr zan_error_word ZAN_ERR_DEVICE_DATA = 1u << 3;
constexpr zan_error_word ZAN_ERR_DEVICE_ACCESS = 1u << 2;
constexpr zan_error_word ZAN_ERR_DEVICE_LOCKED = 1u << 1;
constexpr zan_error_word ZAN_ERR_DEVICE_RESET = 1u << 0;

// The names of the set classes, from bit 31 down, joined by ", "; empty for a word without a
// named class. The longest text is 230 characters. The servers' text leaves out the two
// message channel classes, which only the client library reports; `with_channels` names them
// too (the client's text, at most 259 characters).
std::string zan_error_text(zan_error_word error, bool with_channels = false);

// ---- Port types ----------------------------------------------------------------------------

enum zan_port_type : uint8_t {
  ZAN_PORT_INVALID = 0,
  ZAN_PORT_DUMMY_DEVICE = 1,
  ZAN_PORT_SIMULATOR = 2,
  ZAN_PORT_JTAG = 3,  // "QLK/JTAG/XWP/SWD"
  ZAN_PORT_USB = 4,
  ZAN_PORT_NEXUS = 6,
  ZAN_PORT_CAN = 7,
  ZAN_PORT_RZL = 8,
  ZAN_PORT_COM = 9,
  ZAN_PORT_XCP = 24,
  ZAN_PORT_PROPRIETARY0 = 32,
  ZAN_PORT_SERVER_CONFIG = 63,
};

// The display name of a port type; "Unknown" for a value without a name.
const char* zan_port_type_name(uint32_t type);

// ---- Access-hardware option names (map 132) ------------------------------------------------

// The name of an option address of the Vargul and QLK ranges (0x0C8000..0x0C8FFF,
// 0xD0000000..0xDFFFFFFF); "" for an unknown address there.
const char* zan_option_name_vgl_qlk(uint32_t address);
// The name of any other option address; "Unknown" for an unknown address.
const char* zan_option_name(uint32_t address);
// The name a trace prints: the Vargul/QLK function in its ranges, the general one elsewhere.
const char* zan_option_trace_name(uint32_t address);

constexpr uint32_t DAE_AR_ECF_INFO = 0x00000;
constexpr uint32_t DAE_AR_ECF_HW_INFO = 0x08000;
constexpr uint32_t DAE_ARW_JTAG_TCK_FREQUENCY = 0xC0100;
constexpr uint32_t DAE_AW_JTAG_SCAN_MODE_ENABLE = 0xC1100;
constexpr uint32_t DAE_AW_JTAG_SCAN_MODE_DISABLE = 0xC1200;
constexpr uint32_t DAE_AW_JTAG_SCAN_MODE_CAPTURE = 0xC1400;
constexpr uint32_t DAE_ARW_JTAG_SCAN_MODE_DATA_SHIFT = 0xC1500;
constexpr uint32_t DAE_AW_JTAG_SCAN_MODE_JTAG_RESET = 0xC1600;
constexpr uint32_t DAE_AW_QLK_UART_MODE_ENABLE = 0xC4100;
constexpr uint32_t DAE_AW_QLK_UART_MODE_DISABLE = 0xC4200;
constexpr uint32_t DAE_ARW_QLK_UART_MODE_CNTRL = 0xC4300;
constexpr uint32_t DAE_AW_QLK_UART_MODE_TRM = 0xC4500;
constexpr uint32_t DAE_AR_QLK_UART_MODE_RCV = 0xC4600;
constexpr uint32_t DAE_AW_ECF_SET_DEVICE = 0xC0010000u;
constexpr uint32_t DAE_AW_ECF_SET_AUTO_DEVICE_DETECTION = 0xC0010100u;
constexpr uint32_t DAE_AW_ECF_RUNLED_OFF = 0xC0040000u;
constexpr uint32_t DAE_AW_ECF_RUNLED_ON = 0xC0040100u;

// ---- Reservation lengths -------------------------------------------------------------------

// The byte length a reservation list's 16-bit length code stands for.
inline uint64_t zan_reservation_length(uint16_t code) {
  return static_cast<uint64_t>(code & 0xFFFu) << (code >> 12);
}

// ---- Server key ----------------------------------------------------------------------------

// Derives key words from a password text with the reflected CRC-32 fold the servers and
// clients share. `wanted` is 3 (key words 0..2 are stored) or 1 (only the last word derived is
// stored in keys[0]). An empty text gives zero words.
void zan_password_key(std::string_view password, int wanted, uint32_t* keys);
// The four words of a server key made from a password: words 0..2 from the password, word 3
// (the lock word) 0.
void zan_server_key_from_password(std::string_view password, uint32_t key[4]);

// ---- Fixed words shared by every peer ------------------------------------------------------

// The unlock key of the dummy device that every LOMA server offers.
constexpr uint32_t ZAN_DUMMY_DEVICE_KEY[4] = {0x44554D4Du, 0x59444556u, 0x4943454Bu, 0x45593031u};
constexpr uint32_t ZAN_DUMMY_DEVICE_ID0 = 0x12345DD0u;
constexpr uint32_t ZAN_DUMMY_DEVICE_ID1 = 0x12345DD1u;
// The word a terminate request to the broker must carry.
constexpr uint32_t ZANHPAS_TERMINATE_GUARD = 0x5A48A5E7u;
// The maker's name in the server, client and access-hardware records.
constexpr const char* ZAN_VENDOR_NAME = "Quendra";

// ---- Records -------------------------------------------------------------------------------

struct zan_packet_header {
  uint16_t size = 0;       // total size in bytes, header included
  uint8_t type = 0;        // packet type
  uint8_t connection = 0;  // connection index (see the protocol description)
};

// The description of a server (also of the broker), 252 bytes on the wire.
struct zan_server_info {
  char host[64] = {};
  char port[32] = {};
  char name[32] = {};
  char vendor[32] = {};
  uint8_t server_version[2] = {};  // major, minor
  uint8_t api_version[2] = {};
  uint8_t library_version[2] = {};
  uint8_t key_required = 0;
  uint8_t reserved = 0;
  char date[16] = {};
  uint8_t port_count[ZAN_NUM_PORT_TYPES] = {};
  uint32_t pid = 0;
};

// The description of a client, 88 bytes on the wire.
struct zan_client_info {
  char name[32] = {};
  char vendor[32] = {};
  uint8_t client_version[2] = {};
  uint8_t api_version[2] = {};
  char date[16] = {};
  uint32_t pid = 0;
};

// The answer of connecting to a device, 104 bytes on the wire.
struct zan_device_info {
  uint32_t id0 = 0;  // JTAG IDCODE; 0xEEEEEEEE when the device has no ID register
  uint32_t id1 = 0;
  char name[32] = {};
  uint8_t maps[ZAN_NUM_ADDRESS_MAPS] = {};  // nonzero: the address map is valid
};
constexpr uint32_t ZAN_NO_ID_REGISTER = 0xEEEEEEEEu;

// Access-hardware name record, map 132 address 0, 96 bytes on the wire.
struct zan_ecf_name_info {
  char name[32] = {};
  char provider[32] = {};
  uint8_t version[2] = {};       // major, minor
  uint8_t major_numbers[3] = {};  // device access layer, FTDI library, FTDI driver
  uint8_t minor_numbers[3] = {};
  char build_date[16] = {};
  uint8_t channels = 0;  // message channels: 0 none, 1 with priority, other without priority
};

// Access-hardware information, map 132 address 0x08000, 168 bytes on the wire.
struct zan_ecf_info {
  char name[64] = {};  // empty: no information available
  char provider[32] = {};
  char serial[16] = {};
  uint32_t release = 0;  // major 31..16, minor 15..8, build 7..0
  uint32_t features = 0;
  uint32_t interface_word = 0;
};

// ---- Text fields ---------------------------------------------------------------------------

// The text of a fixed-width field (up to its first NUL, at most the width).
template <size_t N>
std::string zan_text(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  return std::string(field, nul ? static_cast<const char*>(nul) - field : N);
}

// Writes a text into a fixed-width field, cut to the width and padded with NULs.
template <size_t N>
void zan_set_text(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

// ---- Little-endian access ------------------------------------------------------------------

inline void zan_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void zan_put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t zan_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t zan_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Rounds a byte count up to whole 32-bit words, as every data area of a list is padded.
constexpr size_t zan_round4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }
