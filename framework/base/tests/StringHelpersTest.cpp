/*
 * Checks null handling in C-string helpers, a string hash, a prime search, a wildcard matcher and
 * command-line splitting against fixed results. The tests share no state. The prime and wildcard
 * tests walk tables, so a new edge case is one more row, while the hash is also compared with a
 * reference written out in its test.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/base/system/CmdLineArray.h"
#include "framework/base/system/StringHelpers.h"

namespace {

TEST(StringHelpersTest, PointerTests) {
  EXPECT_EQ(IsStr(nullptr), 0);
  EXPECT_EQ(IsStr(""), 1);
  EXPECT_EQ(IsStrEmpty(nullptr), 1);
  EXPECT_EQ(IsStrEmpty(""), 1);
  EXPECT_EQ(IsStrEmpty("a"), 0);
  char text[] = "abc";
  EmptyStr(text);
  EXPECT_STREQ(text, "");
  EmptyStr(nullptr);
  // The 'x' behind the zero shows that both calls stop at the first zero byte.
  unsigned char bytes[] = {'h', 'i', 0, 'x'};
  EXPECT_STREQ(GetString(bytes), "hi");
  EXPECT_EQ(GetByteStringLength(bytes), 2u);
}

TEST(StringHelpersTest, HashString) {
  EXPECT_EQ(HashString(""), 0u);
  // 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783; too short to reach the top four
  // bits.
  EXPECT_EQ(HashString("abc"), 0x6783u);
  // Long enough to fold the top bits back in; the reference is the classic ELF hash.
  auto elf = [](const std::string& s) {
    uint32_t h = 0;
    for (char ch : s) {
      h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
      // Bits 28 to 31 are folded into bits 4 to 7 and then cleared, which keeps the hash within 28
      // bits.
      uint32_t g = h & 0xF0000000u;
      if (g) h ^= g >> 24;
      h &= ~g;
    }
    return h;
  };
  const std::string longText = "the quick brown fox jumps over the lazy dog";
  EXPECT_EQ(HashString(longText), elf(longText));
  EXPECT_LE(HashString(longText), 0x0FFFFFFFu);
  // Characters above 127 enter as negative values: "\xE9" is -23, i.e. 0xFFFFFFE9, folded.
  EXPECT_EQ(HashString("\xE9"), elf("\xE9"));
  // 0xFFFFFFE9 ^ 0xF0 = 0xFFFFFF19, and without the top four bits 0x0FFFFF19.
  EXPECT_EQ(HashString("\xE9"), (0xFFFFFFE9u ^ (0xF0000000u >> 24)) & 0x0FFFFFFFu);
}

TEST(StringHelpersTest, GetPrime) {
  const struct {
    // A prime n comes back unchanged, otherwise the next larger prime does. 4294967291 is the
    // largest 32-bit prime, so for 4294967295 the result lies below n.
    unsigned n, prime;
  } cases[] = {{0, 3},      {1, 3},      {3, 3},           {4, 5},
               {9, 11},     {13, 13},    {100, 101},       {7919, 7919},
               {7920, 7927}, {1000000, 1000003}, {4294967291u, 4294967291u}, {4294967295u, 4294967291u}};
  for (const auto& c : cases) EXPECT_EQ(GetPrime(c.n), c.prime) << "n=" << c.n;
}

// Both patterns must cover the whole text. In "*ab" against "aab" the star first has to give up on
// the leading 'a' and retry one character later.
TEST(StringHelpersTest, Wildcmp) {
  const struct {
    const char* pattern;
    const char* text;
    int match;
  } cases[] = {
      {"*.hex", "a.hex", 1}, {"a?c", "abc", 1},   {"a?c", "ac", 0},       {"*", "", 1},
      {"ab", "AB", 0},       {"", "", 1},         {"", "a", 0},           {"a*", "a", 1},
      {"*a*b", "xaxxb", 1},  {"*a*b", "xaxxbc", 0}, {"a*b*c", "abbbc", 1}, {"**", "x", 1},
      {"?", "", 0},          {"*.s19", "x.s19.bak", 0}, {"*ab", "aab", 1}, {"a*?", "ab", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcmp(c.pattern, c.text), c.match) << "'" << c.pattern << "' vs '" << c.text << "'";
  EXPECT_EQ(wildcmp(nullptr, "a"), 0);
}

TEST(CmdLineArrayTest, BreakAndJoin) {
  CCmdLineArray a("  /a   b\tz\n");
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0], "/a");
  EXPECT_EQ(a[1], "b");
  EXPECT_EQ(a[2], "z");
  std::string s = "x";
  // Joins the elements from index 1 on with single spaces and returns how many it joined; the old
  // content of s is replaced.
  EXPECT_EQ(a.GetStringFromArray(1, s), 2);
  EXPECT_EQ(s, "b z");
  // An index equal to the size is still valid and yields an empty text; a negative one throws.
  EXPECT_EQ(a.GetStringFromArray(3, s), 0);
  EXPECT_EQ(s, "");
  EXPECT_THROW(a.GetStringFromArray(-1, s), std::invalid_argument);

  EXPECT_EQ(a.BreakIntoArray("one"), 1);  // replaces the contents
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a.BreakIntoArray(" \t\n "), 0);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(CCmdLineArray(std::string()).empty());
  EXPECT_EQ(CCmdLineArray(std::string("p \"q r\"")).size(), 3u);  // no quoting
}

}  // namespace
