/*
 * Adds a range-checked enum read on top of ReadInt, together with text helpers that parse unsigned
 * numbers, pick out separated parts and format numbers. The helpers work from their arguments
 * alone, except that SubStrng keeps its result in a buffer per thread.
 */
#include "framework/base/profile/ProfileMan.h"

#include "framework/base/system/StrSep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Sums the digits from the right with a growing weight: "0x1F" and "1Fh" both give 15 + 1 * 16 =
// 31. A character that is no digit counts as 0 but still takes a place, so "1,5" gives 105. Too
// large a number wraps around in the unsigned type.
template <class Unsigned>
Unsigned StrngValT(const char* text) {
  if (!text) return 0;
  size_t begin = 0;
  size_t end = std::strlen(text);
  int radix = 10;
  if (end >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    begin = 2;
  } else if (end > 0 && (text[end - 1] == 'h' || text[end - 1] == 'H')) {
    radix = 16;
    --end;
  }
  Unsigned sum = 0;
  Unsigned weight = 1;
  for (size_t i = end; i > begin; --i) {
    sum += static_cast<Unsigned>(CProfileMan::CharVal(text[i - 1], radix)) * weight;
    weight *= static_cast<Unsigned>(radix);
  }
  return sum;
}

}  // namespace

int CProfileMan::ReadEnum(const char* section, const char* key, int min, int max, int defaultValue) {
  const int value = ReadInt(section, key, defaultValue);
  return value < min || value > max ? defaultValue : value;
}

int CProfileMan::CharVal(char c, int radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  }
  return 0;
}

ULONG CProfileMan::StrngVal(const char* text) { return StrngValT<ULONG>(text); }

ULONGLONG CProfileMan::StrngVal64(const char* text) { return StrngValT<ULONGLONG>(text); }

int CProfileMan::IsSepar(char c, const char* separators) {
  return separators && c != '\0' && std::strchr(separators, c) ? 1 : 0;
}

const char* CProfileMan::SubStrng(const char* text, const char* separators, int index) {
  // One buffer per thread: a process-wide one would let two threads overwrite each other's token.
  thread_local char token[255];
  if (!text || index < 0) return nullptr;
  CStrSep pieces(text, separators ? separators : "");
  std::string piece;
  // A part longer than 254 characters gives null rather than a cut token. A returned pointer holds
  // its text only until the next successful call on the same thread.
  if (!pieces.GetByIndex(index, piece, true) || piece.size() > sizeof token - 1) return nullptr;
  std::memcpy(token, piece.c_str(), piece.size() + 1);
  return token;
}

double CProfileMan::T2DOUBLE(const char* text) { return text ? std::atof(text) : 0.0; }

std::string CProfileMan::UnsignedText(ULONG value, int radix, int hexDigits) {
  char text[32];
  // hexDigits is a minimum width: 255 with 4 gives "0x00FF", and longer values are not shortened
  // to it.
  if (radix == 16) std::snprintf(text, sizeof text, "0x%0*X", hexDigits, static_cast<unsigned>(value));
  else std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return text;
}
