/*
 * Converts between values and the raw bit or cell strings on the wire. Telegrams are assembled bit
 * by bit and closed with a CRC-6. XWP adds a pulse-length layer on top, so its replies pass
 * through XwpDecode before DecodeXwpReply checks value and CRC the way DecodeQlkReply does. The
 * SWD and UART helpers share only the bit buffer type with the rest. Nothing is kept between
 * calls.
 */
#include "zan/probe/JqxBitCodec.h"

namespace JqxBitCodec {

uint8_t Crc6(const JqxBits& bits, size_t from, size_t count, uint8_t start) {
  uint8_t r = start & 0x3F;
  for (size_t i = 0; i < count; ++i) {
    unsigned f = (bits.Get(from + i) ? 1u : 0u) ^ (r & 1u) ^ ((r >> 1) & 1u);
    r = static_cast<uint8_t>((r >> 1) | (f << 5));
  }
  return r;
}

// Each closing bit is chosen so that the feedback in Crc6 becomes 0. Six zero feedbacks shift the
// register empty, which is why a receiver only has to find 0 after running over value and CRC
// together. From 0x3F the result is 0x20.
uint8_t Crc6Closing(uint8_t r) {
  uint8_t c = 0;
  for (int k = 0; k < 5; ++k) c |= static_cast<uint8_t>((((r >> k) ^ (r >> (k + 1))) & 1u) << k);
  return static_cast<uint8_t>(c | (((r >> 5) & 1u) << 5));
}

JqxBits BuildTelegram(uint32_t code, uint32_t dataBits, uint64_t data) {
  // 63 in the length field means no data, so 62 is the longest length that can be expressed; a
  // longer request is cut without an error.
  if (dataBits > 62) dataBits = 62;
  if (dataBits < 64) data &= (uint64_t{1} << dataBits) - 1;
  JqxBits t;
  t.Push(true);  // start bit
  t.PushValue(code & 0x1F, 5);
  t.PushValue(dataBits ? dataBits : 63, 6);
  t.PushValue(data, dataBits);
  t.PushValue(Crc6Closing(Crc6(t, 1, dataBits + 11)), 6);
  return t;
}

namespace {

// The bit index of the first 1 bit after skipping zero bytes from byte `from`, or -1.
long FindStart(const uint8_t* answer, size_t bytes, size_t from) {
  for (size_t i = from; i < bytes; ++i)
    if (answer[i])
      for (int b = 0; b < 8; ++b)
        if ((answer[i] >> b) & 1) return static_cast<long>(i * 8 + static_cast<size_t>(b));
  return -1;
}

uint32_t CheckReply(const JqxBits& bits, size_t first, unsigned replyBits, uint64_t* value) {
  if (first + replyBits + 6 > bits.size()) return JQX_E_INVALID;  // cut short
  // An empty reply cannot use the CRC walk: six zero bits run from 0x3F leave 0x20, not 0.
  if (replyBits == 0) {
    *value = 0;
    return bits.Value(first, 6) == 0 ? JQX_OK : JQX_E_INVALID;
  }
  *value = bits.Value(first, replyBits);
  return Crc6(bits, first, replyBits + 6) == 0 ? JQX_OK : JQX_E_INVALID;
}

}  // namespace

uint32_t DecodeQlkReply(const uint8_t* answer, size_t bytes, unsigned replyBits, uint64_t* value) {
  *value = 0;
  if (replyBits > 64) return JQX_E_INVALID;
  long start = FindStart(answer, bytes, 0);
  if (start < 0) return JQX_E_NO_ANSWER;
  return CheckReply(JqxBits(answer, bytes * 8), static_cast<size_t>(start) + 1, replyBits, value);
}

uint32_t DecodeQlkLine(uint32_t code, const uint8_t* answer, size_t bytes, size_t words, std::vector<uint32_t>* out) {
  out->clear();
  std::vector<uint8_t> work(answer, answer + bytes);  // bits of a word already taken are cleared
  size_t at = 0;
  const size_t span = code == 26 ? 39 : 33;  // start bit, 32 data bits (and 6 CRC bits)
  for (size_t w = 0; w < words; ++w) {
    while (at < work.size() && work[at] == 0) ++at;
    if (work.size() - at < 6) return JQX_E_NO_ANSWER;
    long start = FindStart(work.data(), work.size(), at);
    JqxBits bits(work.data(), work.size() * 8);
    size_t first = static_cast<size_t>(start) + 1;
    if (static_cast<size_t>(start) + span > bits.size()) return JQX_E_NO_ANSWER;
    uint32_t word = static_cast<uint32_t>(bits.Value(first, 32));
    if (code == 26 && Crc6(bits, first, 38) != 0) return JQX_E_INVALID;
    out->push_back(word);
    size_t next = static_cast<size_t>(start) + span;
    at = next / 8;
    // Zero the bits of this word left in the byte where it ended, or one of them would pass for
    // the next start bit. With code 26 and a start at bit 3, next is 42, so byte 5 is masked with
    // 0xFC.
    if (at < work.size()) work[at] &= static_cast<uint8_t>(0xFFu << (next % 8));
  }
  return JQX_OK;
}

JqxBits XwpEncode(const JqxBits& bits) {
  JqxBits cells;
  size_t count = bits.size() | 1;  // odd: the last pulse is high and the line ends low
  for (size_t i = 0; i < count; ++i) {
    bool level = i % 2 == 0;
    for (int c = 0; c < (bits.Get(i) ? 6 : 3); ++c) cells.Push(level);
  }
  cells.Push(count % 2 == 0);  // one cell of the opposite level
  JqxBits out;
  for (size_t i = 0; i < (8 - cells.size() % 8) % 8; ++i) out.Push(false);
  for (size_t i = 0; i < cells.size(); ++i) out.Push(cells.Get(i));
  return out;
}

uint32_t XwpDecode(const uint8_t* cells, size_t bytes, XwpDecoded* out) {
  *out = XwpDecoded{};
  JqxBits in(cells, bytes * 8);
  size_t n = in.size(), i = 1;
  while (i < n && in.Get(i) == in.Get(0)) ++i;
  while (i < n) {
    bool level = in.Get(i);
    size_t run = 0;
    while (i + run < n && in.Get(i + run) == level) ++run;
    bool reachesEnd = i + run >= n;
    if (run < 2) return JQX_E_INVALID;
    if (run > 7 || reachesEnd) {
      if (level) return JQX_E_INVALID;
      break;  // the line rests low: the reply ended
    }
    // The limit lies between the nominal 3 and 6 cells, so a 0 stretched to 4 cells or a 1
    // shortened to 5 still decodes correctly.
    bool one = run >= 5;
    out->bits.Push(one);
    out->measuredCells += static_cast<uint32_t>(run);
    out->nominalCells += one ? 6 : 3;
    i += run;
  }
  return out->bits.size() ? JQX_OK : JQX_E_NO_ANSWER;
}

uint32_t DecodeXwpReply(const XwpDecoded& decoded, unsigned replyBits, uint64_t* value) {
  *value = 0;
  if (replyBits > 64) return JQX_E_INVALID;
  return CheckReply(decoded.bits, 2, replyBits, value);
}

bool Parity32(uint32_t v) { return __builtin_parity(v) != 0; }

uint8_t SwdRequest(bool apndp, bool rnw, uint32_t addressBits) {
  uint32_t fields = (apndp ? 1u : 0u) | (rnw ? 2u : 0u) | (addressBits & 3u) << 2;
  return static_cast<uint8_t>(0x81 | fields << 1 | (Parity32(fields) ? 0x20 : 0));
}

JqxBits UartBitStream(const uint8_t* data, size_t size) {
  JqxBits bits;
  for (size_t i = 0; i < size; ++i) {
    bits.Push(true);
    bits.Push(false);
    bits.PushValue(data[i], 8);
    bits.Push(true);
  }
  return bits;
}

std::vector<uint8_t> UartDecode(const uint8_t* samples, size_t bytes) {
  std::vector<uint8_t> work(samples, samples + bytes), out;
  size_t i = 0;
  // A start bit found in byte i lies at its bit 7 at the latest, and 47 cells further is still
  // byte i + 6, so this bound keeps the accesses below inside the buffer.
  while (i + 7 < work.size()) {
    if (work[i] == 0xFF) {
      ++i;
      continue;
    }
    size_t start = i * 8;
    while ((work[start / 8] >> (start % 8)) & 1) ++start;
    uint8_t value = 0;
    for (int b = 0; b < 8; ++b) {
      // Cells 5 to 9 after the start edge belong to data bit 0, so cell 7 is its middle.
      size_t s = start + 7 + 5 * static_cast<size_t>(b);
      if ((work[s / 8] >> (s % 8)) & 1) value |= static_cast<uint8_t>(1u << b);
    }
    out.push_back(value);
    size_t idle = start + 47;  // the stop bit's cells count as idle line
    i = idle / 8;
    work[i] |= static_cast<uint8_t>((1u << (idle % 8)) - 1);
  }
  return out;
}

}  // namespace JqxBitCodec
