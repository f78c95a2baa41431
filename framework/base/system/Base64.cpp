/*
 * Turns bytes into Base64 text and back. Both decoding functions run on the one Decode template,
 * which gathers 6-bit groups and passes each finished byte to a callback: one callback stores it,
 * the other counts it, so the size counted for a text matches the bytes stored when they fit.
 */
#include "framework/base/system/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

// The value of a character of the alphabet, -1 for anything else.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Feeds the 6-bit groups of text to put(byte) until a NUL or the padding.
template <class Put>
bool Decode(std::string_view text, Put&& put) {
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '\0' || c == '=') break;
    const int v = ValueOf(c);
    if (v < 0) continue;
    // Bits already used are not cleared; they move up out of reach of the 0xFF mask. For "TWFu", T
    // is 19 and W is 22, so bits is 1238 with 12 held; 1238 >> 4 gives 77, the letter M, and 4
    // bits wait.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      if (!put(static_cast<BYTE>((bits >> count) & 0xFF))) return false;
    }
  }
  return true;
}

}  // namespace

std::string Base64Encode(const BYTE* data, size_t size) {
  std::string out;
  // 57 bytes fill one 76-character line, hence two more characters for CR LF per 57 bytes.
  out.reserve((size + 2) / 3 * 4 + (size / 57 + 1) * 2);
  size_t line = 0;
  auto put = [&](char c) {
    out += c;
    if (++line == kLineLength) {
      out += "\r\n";
      line = 0;
    }
  };
  for (size_t i = 0; i < size; i += 3) {
    const unsigned b0 = data[i];
    const unsigned b1 = i + 1 < size ? data[i + 1] : 0;
    const unsigned b2 = i + 2 < size ? data[i + 2] : 0;
    put(kAlphabet[b0 >> 2]);
    put(kAlphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    put(i + 1 < size ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=');
    put(i + 2 < size ? kAlphabet[b2 & 63] : '=');
  }
  return out;
}

bool Base64Decode(std::string_view text, BYTE* out, size_t capacity, size_t* size) {
  size_t n = 0;
  const bool ok = Decode(text, [&](BYTE b) {
    // Refusing the byte ends Decode, so out keeps the first capacity bytes.
    if (n >= capacity) return false;
    out[n++] = b;
    return true;
  });
  *size = n;
  return ok;
}

size_t Base64DecodedSize(std::string_view text) {
  size_t n = 0;
  Decode(text, [&](BYTE) { return ++n, true; });
  return n;
}

