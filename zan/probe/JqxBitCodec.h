// Bit-level codecs of the probe transport: QLK telegrams with their CRC-6, the XWP cell code,
// SWD requests and parity, and the UART bit streams of the single pin. Pure functions over
// bit buffers (bit i is bit i % 8 of byte i / 8, the order the MPSSE LSB-first commands use).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Transport result codes.
constexpr uint32_t JQX_OK = 0;
constexpr uint32_t JQX_E_PROBE = 0xE001;          // the probe did not take or return the data
constexpr uint32_t JQX_E_NOT_AVAILABLE = 0xE002;  // not an operation of the current interface
constexpr uint32_t JQX_E_NO_ANSWER = 0xE010;      // no start bit, ACK 7
constexpr uint32_t JQX_E_INVALID = 0xE012;        // CRC, parity, ACK or code mismatch

// Interface kinds: the JTAG connector, the two- or three-pin QLK connector, the single XWP pin
// (the QLK and XWP pins may carry the SWD protocol instead).
constexpr uint32_t JQX_IF_NONE = 0;
constexpr uint32_t JQX_IF_JTAG = 1;
constexpr uint32_t JQX_IF_QLK = 2;
constexpr uint32_t JQX_IF_XWP = 4;

// A growing or fixed string of bits, least significant first within each byte.
class JqxBits {
 public:
  JqxBits() = default;
  JqxBits(const uint8_t* data, size_t bits) : size_(bits) { bytes_.assign(data, data + (bits + 7) / 8); }
  size_t size() const { return size_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool Get(size_t i) const { return i < size_ && (bytes_[i / 8] >> (i % 8)) & 1; }
  void Push(bool bit) {
    if (size_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_[size_ / 8] |= static_cast<uint8_t>(1u << (size_ % 8));
    ++size_;
  }
  void PushValue(uint64_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) Push((value >> i) & 1);
  }
  // Bits [from, from + count) as a number (count at most 64; missing bits read 0).
  uint64_t Value(size_t from, unsigned count) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) v |= static_cast<uint64_t>(Get(from + i)) << i;
    return v;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
};

namespace JqxBitCodec {

// The CRC-6 register walk: R starts at 0x3F; for each bit b, f = b ^ R0 ^ R1, R = R >> 1 | f << 5.
uint8_t Crc6(const JqxBits& bits, size_t from, size_t count, uint8_t start = 0x3F);
// The six bits that bring the register `r` to 0: R0^R1, R1^R2, R2^R3, R3^R4, R4^R5, R5.
uint8_t Crc6Closing(uint8_t r);

// A telegram: 12-bit header (start bit, 5-bit code, 6-bit length or 63 without data), the data
// (n bits, at most 62) and six CRC bits over everything but the start bit: n + 18 bits.
JqxBits BuildTelegram(uint32_t code, uint32_t dataBits, uint64_t data);

// Decodes a QLK reply in `answer`: skips zero bytes, takes the first 1 bit as the start bit,
// then `replyBits` value bits (at most 64) and six CRC bits. A reply without value bits must be
// six zero bits. JQX_E_NO_ANSWER without a start bit, JQX_E_INVALID for a bad CRC.
uint32_t DecodeQlkReply(const uint8_t* answer, size_t bytes, unsigned replyBits, uint64_t* value);

// The words of a line reply (telegram codes 10 and 26): `words` 32-bit words, each after its own
// start bit; code 26 words carry six CRC bits. JQX_E_NO_ANSWER when fewer than 6 bytes remain
// before a word, JQX_E_INVALID for a bad CRC.
uint32_t DecodeQlkLine(uint32_t code, const uint8_t* answer, size_t bytes, size_t words, std::vector<uint32_t>* out);

// XWP cell code: the bit count made odd (a 0 appended), each bit a pulse of 3 (0) or 6 (1) cells
// of one level, alternating from high; one cell of the opposite level after the last pulse;
// zero cells pad the start to whole bytes.
JqxBits XwpEncode(const JqxBits& bits);

struct XwpDecoded {
  JqxBits bits;
  uint32_t measuredCells = 0;  // cells from the first level change to the end of the last pulse
  uint32_t nominalCells = 0;   // 3 per 0 bit and 6 per 1 bit decoded
};
// Decodes XWP cells: from the first level change, runs of 2..4 cells are 0, 5..7 are 1; a run
// under 2 cells, or a long run while high, is JQX_E_INVALID; a long low run ends the reply;
// nothing decoded is JQX_E_NO_ANSWER.
uint32_t XwpDecode(const uint8_t* cells, size_t bytes, XwpDecoded* out);
// An XWP telegram reply: drops the first two decoded bits, then value and CRC as for QLK.
uint32_t DecodeXwpReply(const XwpDecoded& decoded, unsigned replyBits, uint64_t* value);

// The SWD request byte: start, APnDP, RnW, A[3:2], parity of those four, stop 0, park 1.
uint8_t SwdRequest(bool apndp, bool rnw, uint32_t addressBits);
bool Parity32(uint32_t v);

// The UART bit stream of bytes: per byte 11 bits, least significant first: a one, the start bit
// 0, eight data bits, the stop bit 1.
JqxBits UartBitStream(const uint8_t* data, size_t size);
// Decodes the samples read back (five per UART bit): walks up to 7 bytes before the end; a 0xFF
// byte is idle; otherwise the first 0 bit is a start bit and the data bits are the samples 7,
// 12, ... 42 cells after it. Returns the bytes found.
std::vector<uint8_t> UartDecode(const uint8_t* samples, size_t bytes);

}  // namespace JqxBitCodec
