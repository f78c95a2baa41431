/*
 * Checks printf-style formatting with a 32-bit long, conversion between UTF-8 and UTF-16, and the
 * helpers that compare, trim and shorten text. Expected bytes are spelled as escapes, so the
 * results do not depend on the encoding of the source. Malformed input is expected to give
 * replacement characters, not an error.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/core/Text.h"

using platform::Format;

TEST(FormatTest, LongIsThirtyTwoBits) {
  const uint32_t v = 0xDEADBEEFu;
  const int32_t neg = -5;
  // Two 32-bit values in a row: if "%lX" read 64 bits, the second would be garbage.
  EXPECT_EQ(Format("0x%08lX 0x%08lX", v, 0x12u), "0xDEADBEEF 0x00000012");
  EXPECT_EQ(Format("0x%08lX %li", v, neg), "0xDEADBEEF -5");
  EXPECT_EQ(Format("%lu|%ld|%lx", 4000000000u, INT32_MIN, 255u), "4000000000|-2147483648|ff");
  EXPECT_EQ(Format("%lli %llu", -1234567890123LL, 18446744073709551615ULL), "-1234567890123 18446744073709551615");
  EXPECT_EQ(Format("%I64X", 0x1122334455667788ULL), "1122334455667788");
}

TEST(FormatTest, OtherConversions) {
  // %hu keeps the low 16 bits, so 70000 - 65536 gives 4464. An unknown conversion and a lone % at
  // the end come out as written.
  struct Case {
    std::string got, want;
  } cases[] = {
      {Format("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
      {Format("%*d|%.*f", 4, 7, 2, 3.14159), "   7|3.14"},
      {Format("%s and %s", "a", static_cast<const char*>(nullptr)), "a and (null)"},
      {Format("%ls", u"w\u00e9"), "w\xC3\xA9"},
      {Format("%c%c", 'o', 'k'), "ok"},
      {Format("100%%"), "100%"},
      {Format("%.20G", 0.1), "0.10000000000000000555"},
      {Format("%hu", 70000), "4464"},
      {Format("%q", 1), "%q"},
      {Format("tail %"), "tail %"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, LongOutput) {
  const std::string big(1000, 'x');
  EXPECT_EQ(Format("[%s]", big.c_str()), "[" + big + "]");
}

TEST(TextTest, Utf8Utf16RoundTrip) {
  const std::string s = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
  const std::u16string w = platform::Utf8ToUtf16(s);
  EXPECT_EQ(w, u"A\u00e9\u20ac\U0001F600");
  // The first three characters take one unit each and the last a surrogate pair: 3 + 2 = 5.
  EXPECT_EQ(w.size(), 5u);
  EXPECT_EQ(platform::Utf16ToUtf8(w), s);
}

TEST(TextTest, InvalidSequencesBecomeReplacement) {
  // The literal is split because b is a hex digit and would otherwise become part of the \xFF
  // escape.
  EXPECT_EQ(platform::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(platform::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(platform::Utf8ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short
  // A high surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextTest, CaseAndTrim) {
  EXPECT_EQ(platform::CompareNoCase("Abc", "aBC"), 0);
  EXPECT_LT(platform::CompareNoCase("ab", "abc"), 0);
  EXPECT_TRUE(platform::EqualsNoCase("Korvan", "KORVAN"));
  EXPECT_EQ(platform::Trim("  \tx y\r\n"), "x y");
  EXPECT_EQ(platform::Trim("   "), "");
}

TEST(TextTest, Utf8FitLengthNeverCutsACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC";  // "a", a 2-byte and a 3-byte character
  // Characters end at bytes 1, 3 and 6. A limit of 5 falls inside the last one, so the answer
  // drops back to 3.
  struct Case {
    size_t max, want;
  } cases[] = {{10, 6}, {6, 6}, {5, 3}, {4, 3}, {3, 3}, {2, 1}, {1, 1}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(platform::Utf8FitLength(text, c.max), c.want) << "max " << c.max;
}
