/*
 * Turns the structs of the device protocol and of the broker protocol into packet bytes and back.
 * A packet encoder has Start check the room, clear the packet and write the header, then puts each
 * field at its fixed offset and returns the packet size, or 0 on failure. A decoder checks length,
 * stated size and type before it reads a field, and returns false for a packet that does not fit.
 * The record functions in between work on bare buffers and leave the bounds to their callers.
 * Lists are built and walked entry by entry by a builder and two readers, and zan_check_packet
 * picks the matching decoder for a packet of unknown type. Decoded payload pointers refer to the
 * input buffer, which must outlive their use.
 */
#include "zan/include/ZanPackets.h"

#include <cstring>

#include "zan/include/ZanHubProtocol.h"

namespace {

// N comes from the struct field, so the array size is also the width on the wire. Enlarging a
// field in its struct makes it run over the next offset.
template <size_t N>
void PutText(uint8_t* out, const char (&field)[N]) {
  std::memcpy(out, field, N);
}
// Takes all N bytes as they came, so the text has a NUL only where the sender put one;
// zanhpas_decode_register sets its own.
template <size_t N>
void GetText(const uint8_t* in, char (&field)[N]) {
  std::memcpy(field, in, N);
}

// Writes the 4-byte header and clears the rest of a fixed-size packet.
bool Start(uint8_t* out, size_t cap, size_t size, uint8_t type, uint8_t connection) {
  // On failure nothing is written, so the buffer keeps its old content. The upper limit matters
  // for packets whose size depends on a payload.
  if (out == nullptr || cap < size || size > ZAN_MAX_PACKET_SIZE) return false;
  // Has to come before the field writes: it gives the bytes that no field covers a defined zero
  // instead of leftovers from the buffer's last use.
  std::memset(out, 0, size);
  zan_encode_header({static_cast<uint16_t>(size), type, connection}, out);
  return true;
}

// A received packet of exactly `size` bytes and type `type`.
bool Fixed(const uint8_t* in, size_t len, size_t size, uint8_t type, zan_packet_header& h) {
  // The expected size, the received length and the size stated in the header must all agree. After
  // that a caller may read its fixed offsets without further bounds checks.
  return len == size && zan_decode_header(in, len, h) && h.type == type;
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

void zan_encode_server_info(const zan_server_info& info, uint8_t* out) {
  // The caller provides the room. The last field, the pid, ends at byte 252, and other packets
  // build on that: a server entry is 8 + 252 = 260 bytes, and the registration name starts at 4 +
  // 252 = 256.
  std::memset(out, 0, ZAN_SERVER_INFO_SIZE);
  PutText(out + 0, info.host);
  PutText(out + 64, info.port);
  PutText(out + 96, info.name);
  PutText(out + 128, info.vendor);
  out[160] = info.server_version[0];
  out[161] = info.server_version[1];
  out[162] = info.api_version[0];
  out[163] = info.api_version[1];
  out[164] = info.library_version[0];
  out[165] = info.library_version[1];
  out[166] = info.key_required;
  out[167] = info.reserved;
  PutText(out + 168, info.date);
  // The 64 bytes from 184 up to the pid at 248 are all the room there is, so ZAN_NUM_PORT_TYPES
  // cannot grow beyond 64 without moving the pid.
  std::memcpy(out + 184, info.port_count, ZAN_NUM_PORT_TYPES);
  zan_put_u32(out + 248, info.pid);
}

// Takes no length: the caller must have checked that the whole record lies inside the packet, as
// the packet decoders do before they call it.
void zan_decode_server_info(const uint8_t* in, zan_server_info& info) {
  GetText(in + 0, info.host);
  GetText(in + 64, info.port);
  GetText(in + 96, info.name);
  GetText(in + 128, info.vendor);
  info.server_version[0] = in[160];
  info.server_version[1] = in[161];
  info.api_version[0] = in[162];
  info.api_version[1] = in[163];
  info.library_version[0] = in[164];
  info.library_version[1] = in[165];
  info.key_required = in[166];
  info.reserved = in[167];
  GetText(in + 168, info.date);
  std::memcpy(info.port_count, in + 184, ZAN_NUM_PORT_TYPES);
  info.pid = zan_get_u32(in + 248);
}

// The pid ends the record at byte 88. A broker list request is therefore 12 + 88 = 100 bytes; a
// change of this size moves what follows the record in other packets.
void zan_encode_client_info(const zan_client_info& info, uint8_t* out) {
  std::memset(out, 0, ZAN_CLIENT_INFO_SIZE);
  PutText(out + 0, info.name);
  PutText(out + 32, info.vendor);
  out[64] = info.client_version[0];
  out[65] = info.client_version[1];
  out[66] = info.api_version[0];
  out[67] = info.api_version[1];
  PutText(out + 68, info.date);
  zan_put_u32(out + 84, info.pid);
}

// Mirrors the encoder offset by offset, so the two must be changed together. The caller vouches
// for the length.
void zan_decode_client_info(const uint8_t* in, zan_client_info& info) {
  GetText(in + 0, info.name);
  GetText(in + 32, info.vendor);
  info.client_version[0] = in[64];
  info.client_version[1] = in[65];
  info.api_version[0] = in[66];
  info.api_version[1] = in[67];
  GetText(in + 68, info.date);
  info.pid = zan_get_u32(in + 84);
}

// Does not clear the record first, unlike the other record encoders here. In a connect reply Start
// has already zeroed the bytes; another caller has to see to them itself.
void zan_encode_device_info(const zan_device_info& info, uint8_t* out) {
  zan_put_u32(out + 0, info.id0);
  zan_put_u32(out + 4, info.id1);
  PutText(out + 8, info.name);
  std::memcpy(out + 40, info.maps, ZAN_NUM_ADDRESS_MAPS);
}

void zan_decode_device_info(const uint8_t* in, zan_device_info& info) {
  info.id0 = zan_get_u32(in + 0);
  info.id1 = zan_get_u32(in + 4);
  GetText(in + 8, info.name);
  std::memcpy(info.maps, in + 40, ZAN_NUM_ADDRESS_MAPS);
}

void zan_encode_ecf_name_info(const zan_ecf_name_info& info, uint8_t* out) {
  std::memset(out, 0, ZAN_ECF_NAME_INFO_SIZE);
  PutText(out + 0, info.name);
  PutText(out + 32, info.provider);
  out[64] = info.version[0];
  out[65] = info.version[1];
  // The numbers lie as two groups of three, not as pairs: for i = 1 the major number goes to byte
  // 67 and the minor number to byte 70.
  for (int i = 0; i < 3; ++i) {
    out[66 + i] = info.major_numbers[i];
    out[69 + i] = info.minor_numbers[i];
  }
  PutText(out + 72, info.build_date);
  out[88] = info.channels;
}

void zan_decode_ecf_name_info(const uint8_t* in, zan_ecf_name_info& info) {
  GetText(in + 0, info.name);
  GetText(in + 32, info.provider);
  info.version[0] = in[64];
  info.version[1] = in[65];
  for (int i = 0; i < 3; ++i) {
    info.major_numbers[i] = in[66 + i];
    info.minor_numbers[i] = in[69 + i];
  }
  GetText(in + 72, info.build_date);
  info.channels = in[88];
}

void zan_encode_ecf_info(const zan_ecf_info& info, uint8_t* out) {
  // Bytes 116 to 135, between the release and the feature word, belong to no field. They go out as
  // zero and the decoder skips them.
  std::memset(out, 0, ZAN_ECF_INFO_SIZE);
  PutText(out + 0, info.name);
  PutText(out + 64, info.provider);
  PutText(out + 96, info.serial);
  zan_put_u32(out + 112, info.release);
  zan_put_u32(out + 136, info.features);
  zan_put_u32(out + 140, info.interface_word);
}

void zan_decode_ecf_info(const uint8_t* in, zan_ecf_info& info) {
  GetText(in + 0, info.name);
  GetText(in + 64, info.provider);
  GetText(in + 96, info.serial);
  info.release = zan_get_u32(in + 112);
  info.features = zan_get_u32(in + 136);
  info.interface_word = zan_get_u32(in + 140);
}

// ---- Header --------------------------------------------------------------------------------

void zan_encode_header(const zan_packet_header& header, uint8_t* out) {
  // The size counts the whole packet including these four bytes, since zan_decode_header compares
  // it with the full received length.
  zan_put_u16(out + 0, header.size);
  out[2] = header.type;
  out[3] = header.connection;
}

// Expects exactly one packet: `len` must equal the stated size, so both a cut packet and one with
// bytes of the next behind it are refused. On a size mismatch `header` has already been filled, so
// its content means something only after true.
bool zan_decode_header(const uint8_t* in, size_t len, zan_packet_header& header) {
  if (in == nullptr || len < ZAN_PACKET_HEADER_SIZE || len > ZAN_MAX_PACKET_SIZE) return false;
  header.size = zan_get_u16(in);
  header.type = in[2];
  header.connection = in[3];
  return header.size == len;
}

// ---- Fixed packets -------------------------------------------------------------------------

size_t zan_encode_welcome(const zan_welcome_packet& p, uint8_t* out, size_t cap) {
  // The type is taken from the caller because the device server and the broker welcome with the
  // same layout under different types.
  if (!Start(out, cap, ZAN_WELCOME_SIZE, p.type, p.connection)) return 0;
  zan_put_u32(out + 4, p.marker);
  zan_encode_server_info(p.info, out + 8);
  return ZAN_WELCOME_SIZE;
}

bool zan_decode_welcome(const uint8_t* in, size_t len, zan_welcome_packet& p) {
  zan_packet_header h;
  if (len != ZAN_WELCOME_SIZE || !zan_decode_header(in, len, h)) return false;
  // Either welcome is accepted; p.type tells the caller which of the two kinds it got.
  if (h.type != ZAN_PKTSC_WELCOME && h.type != ZANHPAS_PKT_WELCOME) return false;
  p.type = h.type;
  p.connection = h.connection;
  p.marker = zan_get_u32(in + 4);
  zan_decode_server_info(in + 8, p.info);
  return true;
}

size_t zan_encode_client_id(const zan_client_id_request& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZAN_CLIENT_ID_REQUEST_SIZE, ZAN_PKTCS_CLIENT_ID, p.connection)) return 0;
  zan_put_u32(out + 4, p.token);
  // Four key words fill bytes 8 to 23, which is why the client record starts at 24.
  for (int i = 0; i < 4; ++i) zan_put_u32(out + 8 + 4 * i, p.key[i]);
  zan_encode_client_info(p.client, out + 24);
  return ZAN_CLIENT_ID_REQUEST_SIZE;
}

bool zan_decode_client_id(const uint8_t* in, size_t len, zan_client_id_request& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZAN_CLIENT_ID_REQUEST_SIZE, ZAN_PKTCS_CLIENT_ID, h)) return false;
  p.connection = h.connection;
  p.token = zan_get_u32(in + 4);
  for (int i = 0; i < 4; ++i) p.key[i] = zan_get_u32(in + 8 + 4 * i);
  zan_decode_client_info(in + 24, p.client);
  return true;
}

// One layout for a whole group of packets that carry a single 32-bit word; what the word means
// depends on the type, which is not checked here.
size_t zan_encode_word_packet(const zan_word_packet& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZAN_WORD_PACKET_SIZE, p.type, p.connection)) return 0;
  zan_put_u32(out + 4, p.word);
  return ZAN_WORD_PACKET_SIZE;
}

// The caller names the type it is waiting for, and a word packet of another type fails like a
// malformed one.
bool zan_decode_word_packet(const uint8_t* in, size_t len, uint8_t type, zan_word_packet& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZAN_WORD_PACKET_SIZE, type, h)) return false;
  p.type = h.type;
  p.connection = h.connection;
  p.word = zan_get_u32(in + 4);
  return true;
}

// The fatal bit is always added, so even an error word of 0 reaches the receiver as a fatal error.
// The connection byte is a fixed marker rather than the number of a connection.
size_t zan_encode_fatal_reply(zan_error_word error, uint8_t* out, size_t cap) {
  return zan_encode_word_packet({ZAN_PKTDSC_FATAL_ERROR, ZAN_FATAL_CONNECTION_BYTE, error | ZAN_ERR_FATAL}, out, cap);
}

size_t zan_encode_connect(const zan_connect_request& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZAN_CONNECT_REQUEST_SIZE, ZAN_PKTCSD_CONNECT_TO_DEVICE, p.connection)) return 0;
  out[4] = p.port_type;
  out[5] = p.port_index;
  out[6] = p.device_sel;
  out[7] = p.map_port_only;
  return ZAN_CONNECT_REQUEST_SIZE;
}

bool zan_decode_connect(const uint8_t* in, size_t len, zan_connect_request& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZAN_CONNECT_REQUEST_SIZE, ZAN_PKTCSD_CONNECT_TO_DEVICE, h)) return false;
  p.connection = h.connection;
  p.port_type = in[4];
  p.port_index = in[5];
  p.device_sel = in[6];
  p.map_port_only = in[7];
  return true;
}

// The device record is sent whatever the error word says, which keeps the packet at one fixed
// size.
size_t zan_encode_connect_reply(const zan_connect_reply& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZAN_CONNECT_REPLY_SIZE, ZAN_PKTDSC_CONNECT_TO_DEVICE, p.connection)) return 0;
  zan_put_u32(out + 4, p.error);
  zan_encode_device_info(p.device, out + 8);
  return ZAN_CONNECT_REPLY_SIZE;
}

// True means only that the packet is well formed. A failed connect also decodes with true and
// shows in p.error, so look there before using p.device.
bool zan_decode_connect_reply(const uint8_t* in, size_t len, zan_connect_reply& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZAN_CONNECT_REPLY_SIZE, ZAN_PKTDSC_CONNECT_TO_DEVICE, h)) return false;
  p.connection = h.connection;
  p.error = zan_get_u32(in + 4);
  zan_decode_device_info(in + 8, p.device);
  return true;
}

size_t zan_encode_init(const zan_init_request& p, uint8_t* out, size_t cap) {
  // The packet has no flag for the key form; its size alone tells the receiver which one it is.
  // The short form has four key words at bytes 8 to 23, the long form a key type at 8 and eight
  // words at bytes 12 to 43.
  const size_t size = p.long_key ? ZAN_INIT_REQUEST_256_SIZE : ZAN_INIT_REQUEST_SIZE;
  if (!Start(out, cap, size, ZAN_PKTCSD_INIT_DEVICE, p.connection)) return 0;
  zan_put_u32(out + 4, p.option);
  if (p.long_key) {
    zan_put_u32(out + 8, p.key_type);
    for (int i = 0; i < 8; ++i) zan_put_u32(out + 12 + 4 * i, p.key[i]);
  } else {
    for (int i = 0; i < 4; ++i) zan_put_u32(out + 8 + 4 * i, p.key[i]);
  }
  return size;
}

bool zan_decode_init(const uint8_t* in, size_t len, zan_init_request& p) {
  zan_packet_header h;
  if (len != ZAN_INIT_REQUEST_SIZE && len != ZAN_INIT_REQUEST_256_SIZE) return false;
  if (!zan_decode_header(in, len, h) || h.type != ZAN_PKTCSD_INIT_DEVICE) return false;
  // The short form fills neither key_type nor key[4] to key[7]. Without this reset they would keep
  // values from an earlier use of `p`.
  p = zan_init_request{};
  p.connection = h.connection;
  p.option = zan_get_u32(in + 4);
  // Must follow the same rule as the encoder, where the long form is the larger packet size.
  p.long_key = len == ZAN_INIT_REQUEST_256_SIZE;
  if (p.long_key) {
    p.key_type = zan_get_u32(in + 8);
    for (int i = 0; i < 8; ++i) p.key[i] = zan_get_u32(in + 12 + 4 * i);
  } else {
    for (int i = 0; i < 4; ++i) p.key[i] = zan_get_u32(in + 8 + 4 * i);
  }
  return true;
}

size_t zan_encode_disconnect(uint8_t connection, uint8_t* out, size_t cap) {
  return Start(out, cap, ZAN_DISCONNECT_REQUEST_SIZE, ZAN_PKTCSD_DISCONNECT_DEVICE, connection)
             ? ZAN_DISCONNECT_REQUEST_SIZE
             : 0;
}

// A pure check: the connection byte is not handed out, so a caller that needs it has to decode the
// header itself.
bool zan_decode_disconnect(const uint8_t* in, size_t len) {
  zan_packet_header h;
  return Fixed(in, len, ZAN_DISCONNECT_REQUEST_SIZE, ZAN_PKTCSD_DISCONNECT_DEVICE, h);
}

size_t zan_encode_fexec(const zan_fexec_request& p, uint8_t* out, size_t cap) {
  // Compares the length with the remaining room instead of adding first, because a huge length
  // plus the header could wrap to a small size and pass. A null pointer is accepted for an empty
  // payload only.
  if (p.length > ZAN_MAX_PACKET_SIZE - ZAN_FEXEC_HEADER_SIZE || (p.length && !p.data)) return 0;
  const size_t size = ZAN_FEXEC_HEADER_SIZE + p.length;
  if (!Start(out, cap, size, ZAN_PKTCSD_KEP_FEXEC, p.connection)) return 0;
  zan_put_u32(out + 4, p.function_id);
  zan_put_u32(out + 8, p.capacity);
  zan_put_u32(out + 12, p.length);
  if (p.length) std::memcpy(out + 16, p.data, p.length);
  return size;
}

bool zan_decode_fexec(const uint8_t* in, size_t len, zan_fexec_request& p) {
  zan_packet_header h;
  if (len < ZAN_FEXEC_HEADER_SIZE || !zan_decode_header(in, len, h) || h.type != ZAN_PKTCSD_KEP_FEXEC) return false;
  const uint32_t n = zan_get_u32(in + 12);
  // The payload must fill the packet exactly. It starts at byte 16, so a 20-byte packet has to
  // state a length of 4; 3 or 5 is refused.
  if (n != len - ZAN_FEXEC_HEADER_SIZE) return false;
  p.connection = h.connection;
  p.function_id = zan_get_u32(in + 4);
  p.capacity = zan_get_u32(in + 8);
  p.length = n;
  // Points into the received packet, nothing is copied. For an empty payload it points just past
  // the header, so test the length, not the pointer.
  p.data = in + 16;
  return true;
}

size_t zan_encode_fexec_reply(const zan_fexec_reply& p, uint8_t* out, size_t cap) {
  // The same bounds as for the request: payload and header together must fit one packet, and data
  // may be null only when the length is 0.
  if (p.length > ZAN_MAX_PACKET_SIZE - ZAN_FEXEC_HEADER_SIZE || (p.length && !p.data)) return 0;
  const size_t size = ZAN_FEXEC_HEADER_SIZE + p.length;
  if (!Start(out, cap, size, ZAN_PKTDSC_KEP_FEXEC, p.connection)) return 0;
  zan_put_u32(out + 4, p.status);
  zan_put_u32(out + 8, p.error);
  zan_put_u32(out + 12, p.length);
  if (p.length) std::memmove(out + 16, p.data, p.length);
  return size;
}

bool zan_decode_fexec_reply(const uint8_t* in, size_t len, zan_fexec_reply& p) {
  zan_packet_header h;
  if (len < ZAN_FEXEC_HEADER_SIZE || !zan_decode_header(in, len, h) || h.type != ZAN_PKTDSC_KEP_FEXEC) return false;
  const uint32_t n = zan_get_u32(in + 12);
  // As in the request, a stated length that leaves bytes over or reaches past the packet is
  // refused before `p` is touched.
  if (n != len - ZAN_FEXEC_HEADER_SIZE) return false;
  p.connection = h.connection;
  p.status = zan_get_u32(in + 4);
  p.error = zan_get_u32(in + 8);
  p.length = n;
  p.data = in + 16;
  return true;
}

// ---- Lists ---------------------------------------------------------------------------------

size_t zan_transaction_data_size(uint8_t type, uint16_t count) {
  // Builder and reader both take the step to the next entry from here, so a change must suit both
  // ends. Below 0x10 the low two bits decide: a read sends no data, the others send `count` bytes
  // padded to a multiple of 4, so 5 bytes take 8. The width bits 4 and 8 play no part. Types 0x20
  // to 0x2F carry one 4-byte pattern whatever the count, and the remaining types nothing.
  if (type < 0x10) return (type & 3) == ZAN_TRA_R ? 0 : zan_round4(count);
  if (type >= 0x20 && type < 0x30) return 4;
  return 0;
}

zan_list_builder::zan_list_builder(uint8_t* buf, size_t cap, const zan_list_header& header)
    : buf_(buf), cap_(cap < ZAN_MAX_PACKET_SIZE ? cap : ZAN_MAX_PACKET_SIZE), header_(header) {
  // A builder without room for the list header starts out failed, and Add and Finish then refuse
  // without touching the buffer.
  if (buf_ == nullptr || cap_ < ZAN_LIST_HEADER_SIZE) ok_ = false;
}

// A failure is sticky: after one refused entry every later Add fails and Finish returns 0, so a
// list with a gap cannot be sent by mistake.
bool zan_list_builder::Add(const zan_wire_transaction& t) {
  if (!ok_) return false;
  const bool reservation = (header_.flags & ZAN_LC_RESERVE_ADDR_RANGE) != 0;
  // In a reservation list the entries only name address ranges. No data follows them, even for a
  // type that would otherwise carry some.
  const size_t data = reservation ? 0 : zan_transaction_data_size(t.type, t.count);
  // The count travels in one byte, hence the limit of 255. The single = is meant: it marks the
  // builder as failed and returns false in one step.
  if (count_ >= 255 || pos_ + ZAN_TRANSACTION_HEADER_SIZE + data > cap_) return ok_ = false;
  uint8_t* p = buf_ + pos_;
  p[0] = t.type;
  p[1] = t.map;
  zan_put_u16(p + 2, t.count);
  zan_put_u32(p + 4, t.address);
  p += ZAN_TRANSACTION_HEADER_SIZE;
  if (data != 0) {
    // Zeroes the padding too: a write of 5 bytes takes 8, and the last 3 go out as 0.
    std::memset(p, 0, data);
    // With data present, a type from 0x20 up can only be a fill, because the size function returns
    // 0 for the other high types.
    if (t.type >= 0x20) {
      zan_put_u32(p, t.pattern);
    } else if (t.count != 0) {
      if (t.data == nullptr) return ok_ = false;
      std::memcpy(p, t.data, t.count);
    }
  }
  // Advanced only once the entry is complete, so position and count describe whole entries.
  pos_ += ZAN_TRANSACTION_HEADER_SIZE + data;
  ++count_;
  return true;
}

// Writes the header last, because size and count are known only now. The count is the number of
// entries added; header_.count is ignored. The builder's state stays as it was.
size_t zan_list_builder::Finish() {
  if (!ok_) return 0;
  zan_encode_header({static_cast<uint16_t>(pos_), ZAN_PKTCSD_LIST, header_.connection}, buf_);
  buf_[4] = header_.list_id;
  buf_[5] = static_cast<uint8_t>(count_);
  zan_put_u16(buf_ + 6, header_.flags);
  zan_put_u32(buf_ + 8, header_.control);
  return pos_;
}

// Reads the header alone. Whether the stated count of entries really fits into the packet shows
// only when zan_list_reader walks them.
bool zan_decode_list_header(const uint8_t* in, size_t len, zan_list_header& header) {
  zan_packet_header h;
  if (len < ZAN_LIST_HEADER_SIZE || !zan_decode_header(in, len, h) || h.type != ZAN_PKTCSD_LIST) return false;
  header.connection = h.connection;
  header.list_id = in[4];
  header.count = in[5];
  header.flags = zan_get_u16(in + 6);
  header.control = zan_get_u32(in + 8);
  return true;
}

bool zan_list_reader::Open(const uint8_t* in, size_t len) {
  // Clearing first lets one reader serve several packets: if this Open fails, Next returns false
  // instead of going on with the previous packet.
  in_ = nullptr;
  len_ = pos_ = 0;
  left_ = 0;
  truncated_ = false;
  if (!zan_decode_list_header(in, len, header_)) return false;
  in_ = in;
  len_ = len;
  pos_ = ZAN_LIST_HEADER_SIZE;
  left_ = header_.count;
  // Taken from the packet's own flags, so the reader skips data under the same condition under
  // which the builder left it out.
  reservation_ = (header_.flags & ZAN_LC_RESERVE_ADDR_RANGE) != 0;
  return true;
}

// False stands for both the regular end and a cut packet; truncated() tells them apart after the
// loop.
bool zan_list_reader::Next(zan_wire_transaction& t) {
  if (left_ == 0 || in_ == nullptr) return false;
  // The subtraction cannot wrap: Open puts pos_ at the end of a header that fits, and pos_ moves
  // on only after both length tests have passed.
  if (len_ - pos_ < ZAN_TRANSACTION_HEADER_SIZE) {
    truncated_ = true;
    left_ = 0;
    return false;
  }
  const uint8_t* p = in_ + pos_;
  t = zan_wire_transaction{};
  t.type = p[0];
  t.map = p[1];
  t.count = zan_get_u16(p + 2);
  t.address = zan_get_u32(p + 4);
  const size_t data = reservation_ ? 0 : zan_transaction_data_size(t.type, t.count);
  // The second test covers the data announced by the entry's own type and count. When it fails `t`
  // already holds the header fields, so do not use `t` after false.
  if (len_ - pos_ - ZAN_TRANSACTION_HEADER_SIZE < data) {
    truncated_ = true;
    left_ = 0;
    return false;
  }
  if (data != 0) {
    // A fill hands out its pattern by value, a write a pointer into the packet. Only `count` bytes
    // behind that pointer are data; the rest up to the next entry is padding.
    if (t.type >= 0x20) t.pattern = zan_get_u32(p + ZAN_TRANSACTION_HEADER_SIZE);
    else t.data = p + ZAN_TRANSACTION_HEADER_SIZE;
  }
  pos_ += ZAN_TRANSACTION_HEADER_SIZE + data;
  --left_;
  return true;
}

// The byte order differs from a request: error, list id, count here, against list id and count
// there. The caller passes the size of the complete packet, results included, and answers for the
// room in `out`.
void zan_encode_list_reply_header(const zan_list_reply_header& h, uint16_t size, uint8_t* out) {
  zan_encode_header({size, ZAN_PKTDSC_LIST, h.connection}, out);
  out[4] = h.error;
  out[5] = h.list_id;
  out[6] = h.count;
  out[7] = 0;
  zan_put_u32(out + 8, h.control);
}

// A list that failed on the device still opens; its error is in the header. False is kept for
// packets that are no well-formed list reply.
bool zan_list_reply_reader::Open(const uint8_t* in, size_t len) {
  in_ = nullptr;
  left_ = 0;
  truncated_ = false;
  zan_packet_header h;
  if (len < ZAN_LIST_HEADER_SIZE || !zan_decode_header(in, len, h) || h.type != ZAN_PKTDSC_LIST) return false;
  header_.connection = h.connection;
  header_.error = in[4];
  header_.list_id = in[5];
  header_.count = in[6];
  header_.control = zan_get_u32(in + 8);
  in_ = in;
  len_ = len;
  pos_ = ZAN_LIST_HEADER_SIZE;
  left_ = header_.count;
  return true;
}

bool zan_list_reply_reader::Next(zan_wire_result& r) {
  if (left_ == 0 || in_ == nullptr) return false;
  if (len_ - pos_ < ZAN_RESULT_HEADER_SIZE) {
    truncated_ = true;
    left_ = 0;
    return false;
  }
  const uint8_t* p = in_ + pos_;
  r = zan_wire_result{};
  r.status = p[0];
  r.error = p[1];
  r.done = zan_get_u16(p + 2);
  // The data size follows from the status and the bytes done, so a reply can be walked without the
  // request it answers.
  const size_t data = zan_result_data_size(r.status, r.done);
  if (len_ - pos_ - ZAN_RESULT_HEADER_SIZE < data) {
    truncated_ = true;
    left_ = 0;
    return false;
  }
  // Stays at its default for a result without data; otherwise it points into the reply packet.
  if (data != 0) r.data = p + ZAN_RESULT_HEADER_SIZE;
  pos_ += ZAN_RESULT_HEADER_SIZE + data;
  --left_;
  return true;
}

// ---- Broker packets ------------------------------------------------------------------------

size_t zanhpas_encode_get_servers(const zanhpas_get_servers& p, uint8_t* out, size_t cap) {
  // Broker packets carry connection 0, as one socket connection serves a single request. Bytes 4
  // to 7 are left zero.
  if (!Start(out, cap, ZANHPAS_GET_SERVERS_SIZE, ZANHPAS_PKT_GET_SERVERS, 0)) return 0;
  zan_put_u32(out + 8, p.selector);
  zan_encode_client_info(p.client, out + 12);
  return ZANHPAS_GET_SERVERS_SIZE;
}

bool zanhpas_decode_get_servers(const uint8_t* in, size_t len, zanhpas_get_servers& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZANHPAS_GET_SERVERS_SIZE, ZANHPAS_PKT_GET_SERVERS, h)) return false;
  // Each selector value is let through; telling running servers from startable ones is up to the
  // receiver.
  p.selector = zan_get_u32(in + 8);
  zan_decode_client_info(in + 12, p.client);
  return true;
}

size_t zanhpas_encode_server_entry(const zanhpas_server_entry& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZANHPAS_SERVER_ENTRY_SIZE, ZANHPAS_PKT_SERVER_ENTRY, 0)) return 0;
  // The count covers the whole answer and repeats in each entry, while `last` marks the end, so a
  // receiver can stop without counting.
  out[4] = p.count;
  out[5] = p.last;
  zan_encode_server_info(p.info, out + 8);
  return ZANHPAS_SERVER_ENTRY_SIZE;
}

bool zanhpas_decode_server_entry(const uint8_t* in, size_t len, zanhpas_server_entry& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZANHPAS_SERVER_ENTRY_SIZE, ZANHPAS_PKT_SERVER_ENTRY, h)) return false;
  p.count = in[4];
  p.last = in[5];
  zan_decode_server_info(in + 8, p.info);
  return true;
}

size_t zanhpas_encode_register(const zanhpas_register& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZANHPAS_REGISTER_SIZE, ZANHPAS_PKT_REGISTER_SERVER, 0)) return 0;
  zan_encode_server_info(p.info, out + 4);
  PutText(out + 256, p.name);
  out[256 + sizeof p.name - 1] = 0;  // always NUL-terminated
  return ZANHPAS_REGISTER_SIZE;
}

bool zanhpas_decode_register(const uint8_t* in, size_t len, zanhpas_register& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZANHPAS_REGISTER_SIZE, ZANHPAS_PKT_REGISTER_SERVER, h)) return false;
  zan_decode_server_info(in + 4, p.info);
  GetText(in + 256, p.name);
  // Repeated on receipt because the bytes may come from a sender that filled the whole field. A
  // name of 68 characters loses its last one.
  p.name[sizeof p.name - 1] = 0;
  return true;
}

size_t zanhpas_encode_start_server(const zanhpas_start_server& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZANHPAS_START_SERVER_SIZE, ZANHPAS_PKT_START_SERVER, 0)) return 0;
  // The client record ends at 4 + 88 = 92, but the server record starts at 96; the four bytes
  // between stay zero. 96 + 252 gives the 348 bytes of the packet.
  zan_encode_client_info(p.client, out + 4);
  zan_encode_server_info(p.info, out + 96);
  return ZANHPAS_START_SERVER_SIZE;
}

bool zanhpas_decode_start_server(const uint8_t* in, size_t len, zanhpas_start_server& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZANHPAS_START_SERVER_SIZE, ZANHPAS_PKT_START_SERVER, h)) return false;
  zan_decode_client_info(in + 4, p.client);
  zan_decode_server_info(in + 96, p.info);
  return true;
}

// ---- Message channels ----------------------------------------------------------------------

size_t zan_encode_channel_install(const zan_channel_install& p, uint8_t* out, size_t cap) {
  if (!Start(out, cap, ZAN_CHANNEL_INSTALL_SIZE, ZAN_PKTCSD_CHANNEL_INSTALL, p.connection)) return 0;
  // Bytes 5 to 7 behind the channel stay zero, so that the next group of fields starts at byte 8.
  out[4] = p.channel;
  out[8] = p.kind;
  out[9] = p.map;
  zan_put_u16(out + 10, p.size);
  zan_put_u32(out + 12, p.address);
  zan_put_u32(out + 16, p.upper);
  return ZAN_CHANNEL_INSTALL_SIZE;
}

// Checks the form of the packet only; kind, map, size and address are passed on as received for
// the caller to judge.
bool zan_decode_channel_install(const uint8_t* in, size_t len, zan_channel_install& p) {
  zan_packet_header h;
  if (!Fixed(in, len, ZAN_CHANNEL_INSTALL_SIZE, ZAN_PKTCSD_CHANNEL_INSTALL, h)) return false;
  p.connection = h.connection;
  p.channel = in[4];
  p.kind = in[8];
  p.map = in[9];
  p.size = zan_get_u16(in + 10);
  p.address = zan_get_u32(in + 12);
  p.upper = zan_get_u32(in + 16);
  return true;
}

size_t zan_encode_channel_reply(const zan_channel_reply& p, uint8_t* out, size_t cap) {
  // Two types share this layout, and any other is refused here, so the encoder cannot produce a
  // reply that its decoder would reject.
  if (p.type != ZAN_PKTDSC_CHANNEL_ACK && p.type != ZAN_PKTDSC_CHANNEL_FATAL_ERROR) return 0;
  if (!Start(out, cap, ZAN_CHANNEL_REPLY_SIZE, p.type, p.connection)) return 0;
  out[4] = p.request;
  out[5] = p.code;
  out[6] = p.flags;
  return ZAN_CHANNEL_REPLY_SIZE;
}

bool zan_decode_channel_reply(const uint8_t* in, size_t len, zan_channel_reply& p) {
  zan_packet_header h;
  // Fixed() takes a single type, so the length and the header are checked here by hand and the two
  // allowed types after them.
  if (len != ZAN_CHANNEL_REPLY_SIZE || !zan_decode_header(in, len, h)) return false;
  if (h.type != ZAN_PKTDSC_CHANNEL_ACK && h.type != ZAN_PKTDSC_CHANNEL_FATAL_ERROR) return false;
  p.type = h.type;
  p.connection = h.connection;
  p.request = in[4];
  p.code = in[5];
  p.flags = in[6];
  return true;
}

// ---- Any packet ----------------------------------------------------------------------------

bool zan_check_packet(const uint8_t* in, size_t len) {
  // Decodes into locals and keeps only the verdict. Device and broker packets share this one
  // switch, so their type values must all differ; two equal case labels would not compile.
  zan_packet_header h;
  if (!zan_decode_header(in, len, h)) return false;
  switch (h.type) {
    case ZAN_PKTSC_WELCOME:
    case ZANHPAS_PKT_WELCOME: {
      zan_welcome_packet p;
      return zan_decode_welcome(in, len, p);
    }
    case ZAN_PKTCS_CLIENT_ID: {
      zan_client_id_request p;
      return zan_decode_client_id(in, len, p);
    }
    case ZAN_PKTCS_TERMINATE_SERVER:
    case ZAN_PKTSC_CLIENT_ID:
    case ZAN_PKTDSC_DISCONNECT_DEVICE:
    case ZAN_PKTSC_TERMINATE_SERVER:
    case ZAN_PKTDSC_INIT_DEVICE:
    case ZAN_PKTDSC_FATAL_ERROR:
    case ZANHPAS_PKT_START_RESULT:
    case ZANHPAS_PKT_TERMINATE: {
      zan_word_packet p;
      // Passing the packet's own type makes the type test hold by itself; what remains is the
      // check for the exact word packet size.
      return zan_decode_word_packet(in, len, h.type, p);
    }
    case ZAN_PKTCSD_KEP_FEXEC: {
      zan_fexec_request p;
      return zan_decode_fexec(in, len, p);
    }
    case ZAN_PKTDSC_KEP_FEXEC: {
      zan_fexec_reply p;
      return zan_decode_fexec_reply(in, len, p);
    }
    case ZAN_PKTCSD_DISCONNECT_DEVICE:
      return zan_decode_disconnect(in, len);
    case ZAN_PKTCSD_CHANNEL_INSTALL: {
      zan_channel_install p;
      return zan_decode_channel_install(in, len, p);
    }
    case ZAN_PKTDSC_CHANNEL_ACK:
    case ZAN_PKTDSC_CHANNEL_FATAL_ERROR: {
      zan_channel_reply p;
      return zan_decode_channel_reply(in, len, p);
    }
    case ZAN_PKTCSD_CONNECT_TO_DEVICE: {
      zan_connect_request p;
      return zan_decode_connect(in, len, p);
    }
    case ZAN_PKTDSC_CONNECT_TO_DEVICE: {
      zan_connect_reply p;
      return zan_decode_connect_reply(in, len, p);
    }
    case ZAN_PKTCSD_INIT_DEVICE: {
      zan_init_request p;
      return zan_decode_init(in, len, p);
    }
    case ZAN_PKTCSD_LIST: {
      zan_list_reader r;
      if (!r.Open(in, len)) return false;
      zan_wire_transaction t;
      // The empty body is intended: only the reader's state after the last entry counts.
      while (r.Next(t)) {
      }
      // A request must also be used up to its last byte; data left over behind the counted entries
      // makes it invalid.
      return !r.truncated() && r.consumed() == len;
    }
    case ZAN_PKTDSC_LIST: {
      zan_list_reply_reader r;
      if (!r.Open(in, len)) return false;
      zan_wire_result res;
      while (r.Next(res)) {
      }
      // Here truncation is the only failure; bytes behind the last counted result do not make a
      // reply invalid.
      return !r.truncated();
    }
    case ZANHPAS_PKT_GET_SERVERS: {
      zanhpas_get_servers p;
      return zanhpas_decode_get_servers(in, len, p);
    }
    case ZANHPAS_PKT_SERVER_ENTRY: {
      zanhpas_server_entry p;
      return zanhpas_decode_server_entry(in, len, p);
    }
    case ZANHPAS_PKT_REGISTER_SERVER: {
      zanhpas_register p;
      return zanhpas_decode_register(in, len, p);
    }
    case ZANHPAS_PKT_START_SERVER: {
      zanhpas_start_server p;
      return zanhpas_decode_start_server(in, len, p);
    }
    default:
      // A type without a case is refused, so a new packet type needs its entry above before this
      // check accepts it.
      return false;
  }
}
