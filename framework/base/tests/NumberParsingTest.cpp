#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/base/system/NumberParsing.h"

namespace {

constexpr LONG kUntouched = 0x5A5A5A5A;

struct StrValCase {
  const char* text;
  tagNumType type;
  int result;
  LONG value;  // kUntouched: the value must not be written
};

TEST(StrValTest, Table) {
  const StrValCase cases[] = {
      {"0x1F", NumTypeDetect, 1, 31},
      {"0X1f", NumTypeDetect, 1, 31},
      {"1Fh", NumTypeDetect, 1, 31},
      {"101b", NumTypeDetect, 1, 5},
      {"101", NumTypeDetect, 1, 101},
      {"-12", NumTypeDecimal, 1, -12},
      {"+12", NumTypeDecimal, 1, 12},
      {"-0x10", NumTypeDetect, 1, -16},
      {"1B", NumTypeDetect, 1, 1},  // binary, the B dropped
      {"AB", NumTypeDetect, 0, 0},  // binary digit test fails at the A
      {"12x4", NumTypeDecimal, 0, 4},
      {"-12x4", NumTypeDecimal, 0, -4},
      {"x12", NumTypeDecimal, 0, 12},
      {"0x", NumTypeDetect, 0, kUntouched},
      {"h", NumTypeHexadecimal, 0, kUntouched},
      {"+", NumTypeDetect, 0, kUntouched},
      {"-", NumTypeDecimal, 0, kUntouched},
      {"", NumTypeDetect, 0, kUntouched},
      {"-h", NumTypeHexadecimal, 0, kUntouched},
      {"4294967297", NumTypeDecimal, 1, 1},          // wraps modulo 2^32
      {"4294967295", NumTypeDecimal, 1, -1},
      {"FFFFFFFF", NumTypeHexadecimal, 1, -1},
      {"1FFFFFFFF", NumTypeHexadecimal, 1, -1},      // the factor wraps too
      {"0x7fffffff", NumTypeDetect, 1, INT32_MAX},
      {"ff", NumTypeHexadecimal, 1, 255},
      {"0xff", NumTypeHexadecimal, 1, 255},
      {"ffh", NumTypeHexadecimal, 1, 255},
      {"0xffh", NumTypeHexadecimal, 0, 0},  // only one marker is dropped: "h" is a bad digit
      {"12", NumTypeBinary, 0, 0},
      {"11b", NumTypeBinary, 1, 3},
      {"1a", NumTypeDecimal, 0, 0},
      {"19", static_cast<tagNumType>(5), 0, 0},  // other types: only 0 and 1 are digits
      {"10", static_cast<tagNumType>(5), 1, 10},  // ... in radix 10
      {"1F", static_cast<tagNumType>(0x1003), 1, 25},  // not exactly 3: radix 10, F still a digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' type " + std::to_string(c.type));
    LONG v = kUntouched;
    const int r = StrVal(c.text, &v, c.type);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(v, c.value);
    // The 16-bit, 64-bit and value forms agree with the 8-bit form on these texts.
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    LONG w = kUntouched;
    EXPECT_EQ(StrValW(wide.c_str(), &w, c.type), r);
    EXPECT_EQ(w, v);
    EXPECT_EQ(StrVal(c.text, c.type), v == kUntouched ? 0 : v);
  }
  EXPECT_EQ(StrVal(nullptr, NumTypeDetect), 0);
  EXPECT_EQ(StrVal("12", nullptr, NumTypeDecimal), 1);  // a null value pointer is fine
}

TEST(StrValTest, SixtyFourBit) {
  int64_t v = 0;
  EXPECT_EQ(StrVal64("4294967297", &v, NumTypeDecimal), 1);
  EXPECT_EQ(v, 4294967297LL);
  EXPECT_EQ(StrVal64("-0x8000000000000000", &v, NumTypeDetect), 1);
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_EQ(StrVal64("18446744073709551617", &v, NumTypeDecimal), 1);  // wraps modulo 2^64
  EXPECT_EQ(v, 1);
  EXPECT_EQ(StrVal64("12x4", NumTypeDecimal), 4);
  EXPECT_EQ(StrValW64(u"1FFFFFFFFh", NumTypeDetect), 0x1FFFFFFFFLL);
}

TEST(CharValTest, DigitsByType) {
  struct Case {
    char ch;
    tagNumType type;
    int valid;
    LONG value;
  } cases[] = {
      {'0', NumTypeBinary, 1, 0}, {'1', static_cast<tagNumType>(9), 1, 1}, {'2', NumTypeBinary, 0, 0},
      {'9', NumTypeDetect, 1, 9}, {'9', NumTypeDecimal, 1, 9},               {'a', NumTypeDecimal, 0, 0},
      {'a', NumTypeDetect, 1, 10}, {'F', NumTypeHexadecimal, 1, 15},         {'G', NumTypeHexadecimal, 0, 0},
      {'f', static_cast<tagNumType>(0xF003), 1, 15},  // only the low twelve bits count
      {' ', NumTypeDetect, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.ch) + " type " + std::to_string(c.type));
    LONG v = 77;
    EXPECT_EQ(CharVal(c.ch, &v, c.type), c.valid);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(CharVal(c.ch, c.type), c.value);
    EXPECT_EQ(CharValW(static_cast<char16_t>(c.ch), c.type), c.value);
  }
  EXPECT_EQ(CharValW(u'\u0661', nullptr, NumTypeDetect), 0);  // no other scripts' digits
  EXPECT_EQ(GetRadixOfNumType(static_cast<tagNumType>(0x1F3)), NumTypeHexadecimal);
}

TEST(ScanNumericValueTest, Table) {
  struct Case {
    const char* text;
    int radix;
    int result;
    LONG value;
  } cases[] = {
      {"  1aH", 10, 1, 26},
      {"12D", 16, 1, 12},         // decimal suffix
      {"1AD", 10, 0, 1},          // the D stays, A is no decimal digit
      {"1AD", 16, 1, 429},
      {"17O", 0, 1, 15},
      {"17o", 10, 1, 15},
      {"12 ", 10, 0, 12},         // trailing white space is invalid
      {"0x", 10, 0, 0},
      {"0x1f", 10, 1, 31},
      {"H", 16, 0, 0},            // one character is never a suffix
      {"99999999999", 10, 1, -1},  // saturates at 0xFFFFFFFF
      {"-1", 10, 1, -1},
      {"-99999999999", 10, 1, -1},
      {"42Z", 16, 1, 42},
      {"017", 0, 1, 15},           // the C library's own rule: leading 0 is octal
      {"017", 7, 1, 15},           // a radix other than 8, 10, 16 means that rule too
      {"017", 10, 1, 17},
      {"", 10, 0, 0},
      {"- 5", 10, 0, 0},
      {"--5", 10, 0, 0},
      {"12D", 10, 1, 12},
      {"FFFFFFFF", 16, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' radix " + std::to_string(c.radix));
    LONG v = 1234;
    EXPECT_EQ(ScanNumericValue(c.text, v, c.radix), c.result);
    EXPECT_EQ(v, c.value);
  }
  LONG v = 1234;
  EXPECT_EQ(ScanNumericValue(nullptr, v, 10), 0);
  EXPECT_EQ(v, 0);  // the value is always written
}

TEST(ScanNumericValueTest, SixtyFourBit) {
  struct Case {
    const char* text;
    int radix;
    int result;
    int64_t value;
  } cases[] = {
      {"99999999999", 10, 1, 99999999999LL},
      {"99999999999999999999", 10, 1, INT64_MAX},
      {"-99999999999999999999", 10, 1, INT64_MIN},
      {"0x7FFFFFFFFFFFFFFF", 10, 1, INT64_MAX},
      {"FFFFFFFFFFH", 10, 1, 0xFFFFFFFFFFLL},
      {"-10", 16, 1, -16},
      {"12 ", 10, 0, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t v = 0;
    EXPECT_EQ(ScanNumericValue64(c.text, v, c.radix), c.result);
    EXPECT_EQ(v, c.value);
  }
  char text[] = "  1aH";
  int64_t v = 0;
  ScanNumericValue64(text, v, 10);
  EXPECT_STREQ(text, "  1aH");  // the caller's text is left alone
}

}  // namespace
