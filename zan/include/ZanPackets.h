// Encoders and decoders of the device access records and packets. Each writes and reads every
// field at its offset, little endian; nothing is copied as a memory image.
//
// Encoders take a buffer and its capacity and return the packet size, or 0 when it does not
// fit. Decoders take the received bytes and their count, check the header's size and type
// against them and the packet's rules, and return false for a packet that is short, too long,
// of another type or otherwise malformed; they never read outside the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zan/include/ZanProtocol.h"

// ---- Records (fixed size, no header) -------------------------------------------------------

void zan_encode_server_info(const zan_server_info& info, uint8_t* out);  // 252 bytes
void zan_decode_server_info(const uint8_t* in, zan_server_info& info);
void zan_encode_client_info(const zan_client_info& info, uint8_t* out);  // 88 bytes
void zan_decode_client_info(const uint8_t* in, zan_client_info& info);
void zan_encode_device_info(const zan_device_info& info, uint8_t* out);  // 104 bytes
void zan_decode_device_info(const uint8_t* in, zan_device_info& info);
void zan_encode_ecf_name_info(const zan_ecf_name_info& info, uint8_t* out);  // 96 bytes
void zan_decode_ecf_name_info(const uint8_t* in, zan_ecf_name_info& info);
void zan_encode_ecf_info(const zan_ecf_info& info, uint8_t* out);  // 168 bytes
void zan_decode_ecf_info(const uint8_t* in, zan_ecf_info& info);

// ---- Header --------------------------------------------------------------------------------

void zan_encode_header(const zan_packet_header& header, uint8_t* out);
// Reads the header of a received packet: false when fewer than 4 bytes are given or the size
// field is not the given byte count.
bool zan_decode_header(const uint8_t* in, size_t len, zan_packet_header& header);

// ---- Packets -------------------------------------------------------------------------------

// The welcome a server sends on accept (type 0x21; the broker uses type '0'), 260 bytes.
struct zan_welcome_packet {
  uint8_t type = ZAN_PKTSC_WELCOME;
  uint8_t connection = 0;
  uint32_t marker = ZAN_BYTE_ORDER_MARKER;
  zan_server_info info;
};
size_t zan_encode_welcome(const zan_welcome_packet& p, uint8_t* out, size_t cap);
// Accepts either welcome type; the caller checks type and marker.
bool zan_decode_welcome(const uint8_t* in, size_t len, zan_welcome_packet& p);

// Client identification, type 0x12, 112 bytes.
struct zan_client_id_request {
  uint8_t connection = 0;
  uint32_t token = 0;
  uint32_t key[4] = {};
  zan_client_info client;
};
size_t zan_encode_client_id(const zan_client_id_request& p, uint8_t* out, size_t cap);
bool zan_decode_client_id(const uint8_t* in, size_t len, zan_client_id_request& p);

// The 8-byte packets that carry one 32-bit word at offset 4: the replies 0x22, 0x2A, 0x2F,
// 0xC4 and 0xCF, the terminate request 0x1F, and the broker's '6' and '?' packets.
struct zan_word_packet {
  uint8_t type = 0;
  uint8_t connection = 0;
  uint32_t word = 0;
};
size_t zan_encode_word_packet(const zan_word_packet& p, uint8_t* out, size_t cap);
// `type` is the type the caller expects.
bool zan_decode_word_packet(const uint8_t* in, size_t len, uint8_t type, zan_word_packet& p);
// The fatal-error reply: size 8, type 0xCF, connection byte 0xBC, the error word with FATAL.
size_t zan_encode_fatal_reply(zan_error_word error, uint8_t* out, size_t cap);

// Connect, type 0x43, 8 bytes.
struct zan_connect_request {
  uint8_t connection = 0;
  uint8_t port_type = 0;
  uint8_t port_index = 0;
  uint8_t device_sel = 0;
  uint8_t map_port_only = 0;
};
size_t zan_encode_connect(const zan_connect_request& p, uint8_t* out, size_t cap);
bool zan_decode_connect(const uint8_t* in, size_t len, zan_connect_request& p);

// Connect reply, type 0xC3, 112 bytes.
struct zan_connect_reply {
  uint8_t connection = 0;
  zan_error_word error = 0;
  zan_device_info device;
};
size_t zan_encode_connect_reply(const zan_connect_reply& p, uint8_t* out, size_t cap);
bool zan_decode_connect_reply(const uint8_t* in, size_t len, zan_connect_reply& p);

// Init, type 0x44: 24 bytes with four key words, or 44 bytes with a key type word and eight key
// words. The size decides the form, whatever the option says.
struct zan_init_request {
  uint8_t connection = 0;
  uint32_t option = 0;
  bool long_key = false;    // the 44-byte form
  uint32_t key_type = 0;    // long form only
  uint32_t key[8] = {};     // short form: key[0..3]
};
size_t zan_encode_init(const zan_init_request& p, uint8_t* out, size_t cap);
bool zan_decode_init(const uint8_t* in, size_t len, zan_init_request& p);

// Disconnect, type 0x1A, header only.
size_t zan_encode_disconnect(uint8_t connection, uint8_t* out, size_t cap);
bool zan_decode_disconnect(const uint8_t* in, size_t len);

// Function execution, type 0x18, 16 + data length. `data` points into the decoded buffer.
struct zan_fexec_request {
  uint8_t connection = 0;
  uint32_t function_id = 0;
  uint32_t capacity = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};
size_t zan_encode_fexec(const zan_fexec_request& p, uint8_t* out, size_t cap);
bool zan_decode_fexec(const uint8_t* in, size_t len, zan_fexec_request& p);

// Function execution reply, type 0x28, 16 + result length.
struct zan_fexec_reply {
  uint8_t connection = 0;
  uint32_t status = 0;
  zan_error_word error = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};
size_t zan_encode_fexec_reply(const zan_fexec_reply& p, uint8_t* out, size_t cap);
bool zan_decode_fexec_reply(const uint8_t* in, size_t len, zan_fexec_reply& p);

// ---- Message channels ----------------------------------------------------------------------

// Channel install, type 0x51, 20 bytes: the channel number, its kind, and where its mailbox
// lies (address map, data size, address and upper address word).
struct zan_channel_install {
  uint8_t connection = 0;
  uint8_t channel = 0;
  uint8_t kind = 0;
  uint8_t map = 0;
  uint16_t size = 0;
  uint32_t address = 0;
  uint32_t upper = 0;
};
size_t zan_encode_channel_install(const zan_channel_install& p, uint8_t* out, size_t cap);
bool zan_decode_channel_install(const uint8_t* in, size_t len, zan_channel_install& p);

// The channel acknowledgement 0xD0 and the channel fatal error 0xDF, 8 bytes: the type of the
// request answered, a code (0xD0: 0, or ZAN_CHANNEL_ACK_INSTALLED; 0xDF: ZAN_CHANNEL_ERR_*) and
// a flag byte (0xDF: the port's device error byte with 0x10).
struct zan_channel_reply {
  uint8_t type = ZAN_PKTDSC_CHANNEL_ACK;
  uint8_t connection = 0;
  uint8_t request = 0;
  uint8_t code = 0;
  uint8_t flags = 0;
};
size_t zan_encode_channel_reply(const zan_channel_reply& p, uint8_t* out, size_t cap);
// Accepts either type.
bool zan_decode_channel_reply(const uint8_t* in, size_t len, zan_channel_reply& p);

// ---- Transaction lists ---------------------------------------------------------------------

// The 12-byte head of a list request (type 0x48).
struct zan_list_header {
  uint8_t connection = 0;
  uint8_t list_id = 0;
  uint8_t count = 0;
  uint16_t flags = 0;
  uint32_t control = 0;
};

// One transaction of a list. For the kinds that write, `data` points at `count` bytes (in a
// decoded packet, into the packet); a fill carries its pattern word instead.
struct zan_wire_transaction {
  uint8_t type = 0;
  uint8_t map = 0;
  uint16_t count = 0;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t pattern = 0;
};

// Bytes that follow a transaction's 8-byte header in a list request: the data padded to 4 for
// the kinds that write, 4 for a fill, none otherwise (reservation lists carry none at all).
size_t zan_transaction_data_size(uint8_t type, uint16_t count);

// The head of a list reply (type 0xC8).
struct zan_list_reply_header {
  uint8_t connection = 0;
  uint8_t error = 0;
  uint8_t list_id = 0;
  uint8_t count = 0;
  uint32_t control = 0;
};

// One result of a list reply; `data` points at the read data when status has 0x80.
struct zan_wire_result {
  uint8_t status = 0;
  uint8_t error = 0;
  uint16_t done = 0;
  const uint8_t* data = nullptr;
};

// Bytes of read data that follow a result's header: the bytes done padded to 4 when status has
// 0x80, else none.
inline size_t zan_result_data_size(uint8_t status, uint16_t done) {
  return (status & ZAN_RES_DATA_FOLLOWS) ? zan_round4(done) : 0;
}

// Builds a list request. Add transactions in order, then Finish() to write the header; every
// call reports false (and the list stays unusable) once the packet limit would be passed.
class zan_list_builder {
 public:
  zan_list_builder(uint8_t* buf, size_t cap, const zan_list_header& header);
  bool Add(const zan_wire_transaction& t);
  // Writes the header with the number of transactions added; returns the packet size or 0.
  size_t Finish();
  bool ok() const { return ok_; }

 private:
  uint8_t* buf_;
  size_t cap_;
  zan_list_header header_;
  size_t pos_ = ZAN_LIST_HEADER_SIZE;
  unsigned count_ = 0;
  bool ok_ = true;
};

// Walks a received list request. Next() yields the transactions the header announces and
// reports false when the next one does not fit in the packet (truncated() is then true) or all
// were read. Reservation lists carry transaction headers only.
class zan_list_reader {
 public:
  // False when the packet is shorter than its header, its size field is wrong or it is not a
  // list request. A list with ZAN_LC_RESERVE_ADDR_RANGE is read as a reservation list.
  bool Open(const uint8_t* in, size_t len);
  const zan_list_header& header() const { return header_; }
  bool Next(zan_wire_transaction& t);
  bool truncated() const { return truncated_; }
  // Bytes read so far, header included.
  size_t consumed() const { return pos_; }
  size_t size() const { return len_; }

 private:
  const uint8_t* in_ = nullptr;
  size_t len_ = 0;
  size_t pos_ = 0;
  unsigned left_ = 0;
  bool reservation_ = false;
  bool truncated_ = false;
  zan_list_header header_;
};

bool zan_decode_list_header(const uint8_t* in, size_t len, zan_list_header& header);
void zan_encode_list_reply_header(const zan_list_reply_header& h, uint16_t size, uint8_t* out);

// Walks a received list reply in the same way.
class zan_list_reply_reader {
 public:
  bool Open(const uint8_t* in, size_t len);
  const zan_list_reply_header& header() const { return header_; }
  bool Next(zan_wire_result& r);
  bool truncated() const { return truncated_; }

 private:
  const uint8_t* in_ = nullptr;
  size_t len_ = 0;
  size_t pos_ = 0;
  unsigned left_ = 0;
  bool truncated_ = false;
  zan_list_reply_header header_;
};

// ---- Any packet ----------------------------------------------------------------------------

// Decodes a received packet of any type this protocol defines (the broker's included) and
// checks it by its type's rules; false for an unknown type or a malformed packet. Used where a
// peer must judge a packet before handling it, and by the decoder's fuzz target.
bool zan_check_packet(const uint8_t* in, size_t len);
