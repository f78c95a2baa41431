/*
 * Converts GUIDs to and from their braced text and makes random ones. Parsing checks the fixed
 * punctuation first, then reads each hex field at its known offset, so a GUID that was formatted
 * here parses back to an equal value.
 */
#include "platform/core/Guid.h"

#include <cstdio>
#include <random>

namespace platform {

std::string GuidToString(const GUID& g) {
  // The text takes 38 characters plus the terminator, so 40 bytes suffice.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does no bounds check: the caller must ensure pos + digits lies within s. "1F" gives 1, then 1 *
// 16 + 15 = 31.
bool ReadHex(std::string_view s, size_t pos, size_t digits, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(v);
  }
  return true;
}
}  // namespace

std::optional<GUID> GuidFromString(std::string_view s) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: 38 characters.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
      s[24] != '-')
    return std::nullopt;
  GUID g{};
  uint64_t v;
  if (!ReadHex(s, 1, 8, v)) return std::nullopt;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(s, 10, 4, v)) return std::nullopt;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(s, 15, 4, v)) return std::nullopt;
  g.Data3 = static_cast<uint16_t>(v);
  // Offsets of the eight byte pairs; the step from 22 to 25 skips the dash at 24.
  static constexpr size_t kPos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kPos[i], 2, v)) return std::nullopt;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

GUID NewGuid() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  GUID g;
  const uint64_t a = rng(), b = rng();
  g.Data1 = static_cast<uint32_t>(a);
  g.Data2 = static_cast<uint16_t>(a >> 32);
  // Keeps 12 random bits and sets the top four to 4, the version number.
  g.Data3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(b >> (8 * i));
  // Forces the top two bits to 10, the RFC variant: 0xFF becomes 0xBF.
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace platform
