/*
 * Converts between UTF-8 and UTF-16, formats text in the printf manner, and compares, changes case
 * and trims. The conversions do not fail: malformed input turns into U+FFFD and the scan goes on.
 * Format passes its arguments to FormatV, which rewrites each conversion for the host's snprintf
 * and has AppendOne print it; wide arguments go through Utf16ToUtf8 first. The case functions work
 * byte by byte through the C library, so they follow its current locale and do not treat a
 * multi-byte character as a whole.
 */
#include "platform/core/Text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// Cuts the code point into groups of six bits behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. There is no range check here; Utf16ToUtf8 replaces lone surrogates before it
// calls this.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: one to three bytes give at most one unit, four bytes give two, and a bad
  // byte gives one.
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t len;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1F;
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0F;
      len = 3;
    } else if ((b0 & 0xF8) == 0xF0) {
      cp = b0 & 0x07;
      len = 4;
    } else {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    // Tested before the following bytes are read, so a sequence cut off at the end of the text
    // does not read past it.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest value that needs each length. C0 80 decodes to 0 with length 2,
    // below 0x80, and is refused; ED A0 80 decodes to D800, a surrogate.
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += static_cast<char16_t>(kReplacement);
      // Skips just the lead byte, so a good character after a broken one survives: E2 41 gives
      // U+FFFD and then "A". The overlong C0 80 gives two U+FFFD.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Twenty bits remain after the subtraction, ten for each surrogate: U+1F600 leaves F600,
      // which gives D83D and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // A starting size only: a single unit can need three bytes, so the string may still grow.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        // Undoes the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of
        // i skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
      } else {
        // The next unit is not consumed, so it is converted on its own in the next round.
        c = kReplacement;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t Utf16Length(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

size_t Utf8FitLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[n] is the first byte left out, and it exists because the text is longer than maxBytes. If
  // it continues a character, n moves back to that character's lead byte: for "a" followed by E2
  // 82 AC and a limit of 3, the result is 1.
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

namespace {

// Prints one value with a spec that must hold exactly one conversion matching T. snprintf returns
// the full length even when the buffer is too small, so a second pass into a buffer of the right
// size is enough. On an error nothing is appended.
template <typename T>
void AppendOne(std::string& out, const std::string& spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  if (n < 0) return;
  // Strictly less, because the terminator needs a byte too: 127 characters fit, 128 do not.
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value);
  out.append(big.data(), static_cast<size_t>(n));
}

}  // namespace

// Walks the format one conversion at a time and takes each argument with the width the original
// platform gives it, so that "%lX" reads 32 bits here as it did there.
std::string FormatV(const char* format, va_list args) {
  std::string out;
  if (!format) return out;
  const char* p = format;
  while (*p) {
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      if (!q) q = p + std::strlen(p);
      out.append(p, static_cast<size_t>(q - p));
      p = q;
      continue;
    }
    // Kept so that a conversion that turns out incomplete or unknown can be copied as it was
    // written.
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    // Collects flags, width and precision but no length modifier. That is added later to suit the
    // type actually read: "%-8lX" becomes "%-8" and then "%-8X" with a 32-bit argument.
    std::string spec = "%";
    while (*p && std::strchr("-+ #0'", *p)) spec += *p++;
    if (*p == '*') {
      // The width is written out as digits so that AppendOne has a single value to pass. A width
      // of -5 gives "%-5", which means left-aligned in 5 columns, as printf defines it.
      spec += std::to_string(va_arg(args, int));
      ++p;
    } else {
      while (std::isdigit(static_cast<unsigned char>(*p))) spec += *p++;
    }
    if (*p == '.') {
      spec += *p++;
      if (*p == '*') {
        spec += std::to_string(va_arg(args, int));
        ++p;
      } else {
        while (std::isdigit(static_cast<unsigned char>(*p))) spec += *p++;
      }
    }
    // Length modifiers: 0 none, 'h' short, 'H' char, 'l' 32-bit long, 'q' 64-bit, 'z' size,
    // 'j' intmax, 't' ptrdiff, 'L' long double.
    char len = 0;
    // The longer modifiers are tested before their first letters; otherwise "ll" would be taken as
    // "l" and the second letter as the conversion.
    if (p[0] == 'h' && p[1] == 'h') { len = 'H'; p += 2; }
    else if (p[0] == 'h') { len = 'h'; ++p; }
    else if (p[0] == 'l' && p[1] == 'l') { len = 'q'; p += 2; }
    else if (p[0] == 'l') { len = 'l'; ++p; }
    else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { len = 'q'; p += 3; }
    else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') { len = 'l'; p += 3; }
    else if (p[0] == 'q' || p[0] == 'z' || p[0] == 'j' || p[0] == 't' || p[0] == 'L') { len = *p++; }
    const char conv = *p;
    if (!conv) {
      out.append(start);  // an incomplete conversion at the end is kept as text
      break;
    }
    ++p;
    switch (conv) {
      case 'd':
      case 'i':
        switch (len) {
          case 'q': AppendOne(out, spec + "lld", va_arg(args, long long)); break;
          case 'z': case 't': AppendOne(out, spec + "td", va_arg(args, ptrdiff_t)); break;
          case 'j': AppendOne(out, spec + "jd", va_arg(args, intmax_t)); break;
          // Arguments shorter than int are widened to int in a variable argument list, so int is
          // what must be read; the "h" in the spec narrows the value again.
          case 'h': AppendOne(out, spec + "hd", va_arg(args, int)); break;
          case 'H': AppendOne(out, spec + "hhd", va_arg(args, int)); break;
          // 'l' ends up here on purpose. Reading a long would take 64 bits on hosts where long is
          // that wide, although the caller passed 32.
          default: AppendOne(out, spec + "d", va_arg(args, int)); break;
        }
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        const std::string c(1, conv);
        switch (len) {
          case 'q': AppendOne(out, spec + "ll" + c, va_arg(args, unsigned long long)); break;
          case 'z': case 't': AppendOne(out, spec + "z" + c, va_arg(args, size_t)); break;
          case 'j': AppendOne(out, spec + "j" + c, va_arg(args, uintmax_t)); break;
          case 'h': AppendOne(out, spec + "h" + c, va_arg(args, unsigned)); break;
          case 'H': AppendOne(out, spec + "hh" + c, va_arg(args, unsigned)); break;
          default: AppendOne(out, spec + c, va_arg(args, unsigned)); break;
        }
        break;
      }
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (len == 'L') AppendOne(out, spec + "L" + conv, va_arg(args, long double));
        else AppendOne(out, spec + conv, va_arg(args, double));
        break;
      case 'c':
      case 'C': {
        const int c = va_arg(args, int);
        if (conv == 'C' || len == 'l') {
          // Printed as a string because one UTF-16 unit can become up to three bytes. Half of a
          // surrogate pair comes out as U+FFFD.
          AppendOne(out, spec + "s", Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(c))).c_str());
        } else {
          AppendOne(out, spec + "c", c);
        }
        break;
      }
      case 's':
      case 'S': {
        if (conv == 'S' || len == 'l') {
          const auto* w = va_arg(args, const char16_t*);
          // The temporary string lives until the AppendOne call is over, so its c_str() stays
          // valid. A width or precision counts bytes of the UTF-8 text, not characters.
          AppendOne(out, spec + "s", w ? Utf16ToUtf8(w).c_str() : "(null)");
        } else {
          const char* s = va_arg(args, const char*);
          // Passing null to "%s" is undefined in C, hence the substitute text.
          AppendOne(out, spec + "s", s ? s : "(null)");
        }
        break;
      }
      case 'p':
        AppendOne(out, spec + "p", va_arg(args, void*));
        break;
      // The argument is still taken from the list, or the conversions after it would read the
      // wrong ones.
      case 'n':
        (void)va_arg(args, void*);  // never written: a format must not write through an argument
        break;
      default:
        // No argument is taken here, since its type cannot be known.
        out.append(start, static_cast<size_t>(p - start));  // unknown conversion kept as text
        break;
    }
  }
  return out;
}

// The first differing byte decides; if one text is the start of the other, the shorter comes
// first, so "ab" against "ABC" gives -1.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // The cast matters: tolower is undefined for negative values, and bytes from 0x80 up are
    // negative where char is signed.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::string ToUpper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ToLower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Returns a view into the caller's text, which must outlive the result. Text of blanks alone gives
// an empty view.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = text.find_last_not_of(blanks);
  return text.substr(b, e - b + 1);
}

}  // namespace platform
