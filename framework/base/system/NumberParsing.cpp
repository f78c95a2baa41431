#include "framework/base/system/NumberParsing.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

template <typename Char>
int CharValT(Char ch, LONG* value, tagNumType type) {
  const int32_t t = static_cast<int32_t>(type) & 0xFFF;
  LONG v = 0;
  bool valid = false;
  if (ch == '0' || ch == '1') {
    v = static_cast<LONG>(ch - '0');
    valid = true;
  } else if (ch >= '2' && ch <= '9') {
    if (t == 0 || t == 2 || t == 3) {
      v = static_cast<LONG>(ch - '0');
      valid = true;
    }
  } else if ((ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f')) {
    if (t == 0 || t == 3) {
      v = static_cast<LONG>((ch >= 'a' ? ch - 'a' : ch - 'A') + 10);
      valid = true;
    }
  }
  if (value) *value = v;
  return valid ? 1 : 0;
}

template <typename Char>
size_t TextLength(const Char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The common body of the StrVal family. Sum and factor are unsigned so that they wrap exactly
// modulo 2^bits, as the callers rely on; the sign is applied in two's complement at the end.
template <typename Char, typename Unsigned, typename Signed>
int StrValT(const Char* text, Signed* value, tagNumType type) {
  if (!text) return 0;
  const size_t length = TextLength(text);
  if (length == 0) return 0;
  if (length == 1 && (text[0] == '+' || text[0] == '-')) return 0;

  size_t begin = 0;
  size_t end = length;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    begin = 1;
  }

  const bool hexPrefix =
      end - begin >= 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X');
  if (type == NumTypeDetect) {
    const Char last = text[length - 1];
    if (hexPrefix) type = NumTypeHexadecimal;
    else if (last == 'h' || last == 'H') type = NumTypeHexadecimal;
    else if (last == 'b' || last == 'B') type = NumTypeBinary;
    else type = NumTypeDecimal;
  }

  Unsigned radix = 10;
  if (type == NumTypeBinary) {
    radix = 2;
    if (end > begin && (text[end - 1] == 'b' || text[end - 1] == 'B')) --end;
  } else if (type == NumTypeHexadecimal) {
    radix = 16;
    if (hexPrefix) begin += 2;
    else if (end > begin && (text[end - 1] == 'h' || text[end - 1] == 'H')) --end;
  }
  if (end <= begin) return 0;

  Unsigned sum = 0;
  Unsigned factor = 1;
  int result = 1;
  for (size_t i = end; i > begin; --i) {
    LONG digit = 0;
    if (!CharValT(text[i - 1], &digit, type)) {
      result = 0;
      break;
    }
    sum += static_cast<Unsigned>(digit) * factor;
    factor *= radix;
  }
  if (negative) sum = static_cast<Unsigned>(0) - sum;
  if (value) *value = static_cast<Signed>(sum);
  return result;
}

// Prepares the text for the C library conversion: returns the part to convert and the radix.
// `text` is the caller's text; the work is done on a copy.
std::string PrepareScan(const char* text, int& radix) {
  std::string s = text ? text : "";
  size_t lead = 0;
  while (lead < s.size() && std::isspace(static_cast<unsigned char>(s[lead]))) ++lead;
  s.erase(0, lead);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  if (s.size() >= 2 && s[0] == '0' && s[1] == 'X') {
    radix = 16;
    return s.substr(2);
  }
  if (s.size() >= 2) {
    switch (s.back()) {
      case 'H':
        s.pop_back();
        radix = 16;
        return s;
      case 'O':
        s.pop_back();
        radix = 8;
        return s;
      case 'D':
        // A final "D" is a decimal suffix only when no hexadecimal letter comes before it;
        // otherwise it is a digit of a hexadecimal text.
        if (s.find_first_of("ABCDEF") == s.size() - 1) {
          s.pop_back();
          radix = 10;
          return s;
        }
        break;
      case 'Z':
        s.pop_back();
        radix = 10;
        return s;
      default:
        break;
    }
  }
  if (radix != 8 && radix != 10 && radix != 16) radix = 0;
  return s;
}

}  // namespace

tagNumType GetRadixOfNumType(tagNumType type) {
  return static_cast<tagNumType>(static_cast<int32_t>(type) & 0xF);
}

int CharVal(char ch, LONG* value, tagNumType type) { return CharValT(ch, value, type); }
int CharValW(char16_t ch, LONG* value, tagNumType type) { return CharValT(ch, value, type); }

LONG CharVal(char ch, tagNumType type) {
  LONG v = 0;
  CharValT(ch, &v, type);
  return v;
}

LONG CharValW(char16_t ch, tagNumType type) {
  LONG v = 0;
  CharValT(ch, &v, type);
  return v;
}

int StrVal(const char* text, LONG* value, tagNumType type) {
  return StrValT<char, uint32_t, LONG>(text, value, type);
}
int StrValW(const char16_t* text, LONG* value, tagNumType type) {
  return StrValT<char16_t, uint32_t, LONG>(text, value, type);
}
int StrVal64(const char* text, int64_t* value, tagNumType type) {
  return StrValT<char, uint64_t, int64_t>(text, value, type);
}
int StrValW64(const char16_t* text, int64_t* value, tagNumType type) {
  return StrValT<char16_t, uint64_t, int64_t>(text, value, type);
}

LONG StrVal(const char* text, tagNumType type) {
  LONG v = 0;
  StrVal(text, &v, type);
  return v;
}
LONG StrValW(const char16_t* text, tagNumType type) {
  LONG v = 0;
  StrValW(text, &v, type);
  return v;
}
int64_t StrVal64(const char* text, tagNumType type) {
  int64_t v = 0;
  StrVal64(text, &v, type);
  return v;
}
int64_t StrValW64(const char16_t* text, tagNumType type) {
  int64_t v = 0;
  StrValW64(text, &v, type);
  return v;
}

int ScanNumericValue(const char* text, LONG& value, int radix) {
  const std::string s = PrepareScan(text, radix);
  // The conversion of the original platform is 32 bits wide; this one is 64. Sign and white
  // space are read here as the C library reads them, the magnitude is converted in 64 bits and
  // then saturated or negated modulo 2^32.
  const char* p = s.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  uint32_t result = 0;
  const char* end = s.c_str();
  if (*p && !std::isspace(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') {
    char* stop = nullptr;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(p, &stop, radix);
    if (stop != p) {
      end = stop;
      if (errno == ERANGE || magnitude > 0xFFFFFFFFull) result = 0xFFFFFFFFu;
      else result = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
    }
  }
  value = static_cast<LONG>(result);
  return !s.empty() && end != s.c_str() && *end == '\0' ? 1 : 0;
}

int ScanNumericValue64(const char* text, int64_t& value, int radix) {
  const std::string s = PrepareScan(text, radix);
  char* stop = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &stop, radix);
  value = static_cast<int64_t>(v);
  return !s.empty() && stop != s.c_str() && *stop == '\0' ? 1 : 0;
}
