// Text conversion and formatting.
// The 8-bit code page is UTF-8; the wide text of the component interfaces is UTF-16.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/core/Types.h"

namespace platform {

// UTF-8 to UTF-16. Invalid byte sequences become U+FFFD, never an error.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8. Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Length of a null-terminated UTF-16 text.
size_t Utf16Length(const char16_t* text);
// How many bytes of UTF-8 text fit in maxBytes without cutting a character: all of it when it
// fits, otherwise maxBytes stepped back to the start of the character it would cut.
size_t Utf8FitLength(std::string_view text, size_t maxBytes);

// printf-style formatting into a std::string, with the integer widths of the original 32-bit
// platform: "%ld", "%lu", "%lX" and friends take 32-bit arguments (int32_t/uint32_t), "%lld"
// and "%I64d" take 64-bit ones, and "%hd"/"%hu" take 16-bit ones as usual.
std::string Format(const char* format, ...);
std::string FormatV(const char* format, va_list args);

// Case-blind comparison of ASCII letters, the way the original compares names.
int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToUpper(std::string_view text);
std::string ToLower(std::string_view text);
// Removes leading and trailing blanks (space, tab, CR, LF).
std::string_view Trim(std::string_view text);

}  // namespace platform
