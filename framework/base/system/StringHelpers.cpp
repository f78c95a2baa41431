#include "framework/base/system/StringHelpers.h"

#include <cstdint>
#include <cstring>

int IsStr(const char* text) { return text != nullptr ? 1 : 0; }

int IsStrEmpty(const char* text) { return text == nullptr || *text == '\0' ? 1 : 0; }

void EmptyStr(char* text) {
  if (text) *text = '\0';
}

const char* GetString(const unsigned char* bytes) { return reinterpret_cast<const char*>(bytes); }

size_t GetByteStringLength(const unsigned char* bytes) {
  return bytes ? std::strlen(reinterpret_cast<const char*>(bytes)) : 0;
}

unsigned int HashString(const std::string& text) {
  uint32_t h = 0;
  for (const char ch : text) {
    // The character enters as a signed 8-bit value; the sum wraps in 32 bits.
    const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
  }
  return h;
}

namespace {

bool IsOddPrime(uint32_t n) {
  if (n < 3 || n % 2 == 0) return false;
  for (uint32_t d = 3; d <= n / d; d += 2) {
    if (n % d == 0) return false;
  }
  return true;
}

}  // namespace

// Trial division instead of a sieve of 2n+1 flags: the same answer for every n, without an
// allocation that grows with n and could fail for large n.
unsigned int GetPrime(unsigned int n) {
  constexpr uint32_t kLargestPrime = 4294967291u;
  if (n <= 3) return 3;
  if (n > kLargestPrime) return kLargestPrime;
  uint32_t c = n | 1u;
  while (!IsOddPrime(c)) c += 2;
  return c;
}

int wildcmp(const char* pattern, const char* text) {
  if (!pattern || !text) return 0;
  const char* starPattern = nullptr;  // position after the last "*"
  const char* starText = nullptr;     // text position that the last "*" is matching up to
  while (*text) {
    if (*pattern == '*') {
      ++pattern;
      if (!*pattern) return 1;  // a final "*" takes the rest at once
      starPattern = pattern;
      starText = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (starPattern) {
      pattern = starPattern;
      text = ++starText;
    } else {
      return 0;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern ? 0 : 1;
}
