// Turning number texts from dialogs, settings, command texts and files into values.
//
// Two families live side by side and behave differently on purpose:
// - StrVal and its variants parse by a number type: a radix the caller chooses, or one detected
//   from a "0x" prefix or a "b"/"h" suffix. Digits are worked off from the right; arithmetic wraps
//   modulo 2^32 (2^64 for the 64-bit forms) without an overflow error, and a bad digit leaves the
//   value of the digits to its right behind.
// - ScanNumericValue and ScanNumericValue64 parse with the C library conversions after reading a
//   "0X" prefix or a one-letter radix suffix (H, O, D, Z); they saturate instead of wrapping.
// The W variants take 16-bit text and behave exactly like their 8-bit twins.
#pragma once

#include <cstdint>

#include "platform/core/Types.h"

// The number type of a text. Values other than 0-3 are passed through the masking rules of the
// functions below and mean nothing else.
enum tagNumType : int32_t {
  NumTypeDetect = 0,  // detect from "0x" prefix or "h"/"b" suffix, else decimal
  NumTypeBinary = 1,
  NumTypeDecimal = 2,
  NumTypeHexadecimal = 3,
};

// The low four bits of a number type.
tagNumType GetRadixOfNumType(tagNumType type);

// The value of one digit under a number type (only its low twelve bits count): "0" and "1" for
// every type, "2"-"9" for types 0, 2 and 3, "A"-"F"/"a"-"f" (10-15) for types 0 and 3.
// Writes the value (0 for an invalid character) when `value` is not null; 1 for a valid digit.
int CharVal(char ch, LONG* value, tagNumType type);
int CharValW(char16_t ch, LONG* value, tagNumType type);
LONG CharVal(char ch, tagNumType type);
LONG CharValW(char16_t ch, tagNumType type);

// Parses `text` by number type; 1 on success, 0 on failure. A null, empty or sign-only text, or
// one without digits, fails and leaves *value untouched; a text with a bad digit fails and writes
// the (signed) value of the digits right of it.
int StrVal(const char* text, LONG* value, tagNumType type);
int StrValW(const char16_t* text, LONG* value, tagNumType type);
int StrVal64(const char* text, int64_t* value, tagNumType type);
int StrValW64(const char16_t* text, int64_t* value, tagNumType type);
// The value forms: start from 0 and return what the form above wrote; the success flag is lost.
LONG StrVal(const char* text, tagNumType type);
LONG StrValW(const char16_t* text, tagNumType type);
int64_t StrVal64(const char* text, tagNumType type);
int64_t StrValW64(const char16_t* text, tagNumType type);

// Parses with the C library conversion (32-bit unsigned, saturating at 0xFFFFFFFF; a "-" negates
// modulo 2^32) after a "0X" prefix or a radix suffix ("H" 16, "O" 8, "D" 10 when it is the first
// of the letters A-F in the text, "Z" 10). Without either, `radix` is used when it is 8, 10 or 16,
// else the C library's own rule. Leading white space is ignored, trailing white space makes the
// text invalid. The value is always written; the result is 1 when the whole remaining text was
// converted and it was not empty. The text itself is never modified.
int ScanNumericValue(const char* text, LONG& value, int radix);
// The same with a signed 64-bit conversion saturating at the ends of its range.
int ScanNumericValue64(const char* text, int64_t& value, int radix);
