// Protection password values: the three text forms in their order, and the word formats.
#include "components/korvan/engine/ProtPassword.h"

#include <gtest/gtest.h>

namespace {

std::vector<BYTE> B(std::initializer_list<int> bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

TEST(ProtPasswordTest, ParseTable) {
  struct Case {
    ULONG size, words;
    const char* text;
    bool valid;
    std::vector<BYTE> bytes;
  } const cases[] = {
      // the empty text: all zero
      {64, 2, "", true, B({0, 0, 0, 0, 0, 0, 0, 0})},
      // word form, 32-bit words, least significant byte first; items past the words ignored
      {64, 2, "0x12345678, 0x9ABCDEF0", true, B({0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A})},
      {64, 2, "1,2,junk", true, B({1, 0, 0, 0, 2, 0, 0, 0})},
      // 16-bit words keep their low 16 bits; h suffix and decimal
      {64, 4, "0x12345,1234h,10,0", true, B({0x45, 0x23, 0x34, 0x12, 10, 0, 0, 0})},
      // one number for two words: not the word form, so bytes
      {64, 2, "5", true, B({5, 0, 0, 0, 0, 0, 0, 0})},
      // byte form: blank-separated numbers below 256 (one 32-bit word: no word form for this)
      {32, 1, "1 2  0x33", true, B({1, 2, 0x33, 0})},
      // a bad item leaves the word form; a byte of 256 leaves the byte form; characters remain
      {32, 2, "1,zz", true, B({'1', ',', 'z', 'z'})},
      {32, 2, "300 1", true, B({'3', '0', '0', ' '})},
      // a word width other than 16 or 32 has no word form
      {24, 1, "7", true, B({7, 0, 0})},
      // text form: rest filled with blanks, extra characters dropped, closing quote dropped
      {64, 2, "\"ab\"", true, B({'a', 'b', ' ', ' ', ' ', ' ', ' ', ' '})},
      {32, 2, "\"0x1,0x2", true, B({'0', 'x', '1', ','})},
      {32, 2, "\"", true, B({' ', ' ', ' ', ' '})},
      // characters of 0x80 and above are refused
      {32, 2, "\"\xC3\xA9", false, B({0, 0, 0, 0})},
      {32, 2, "a\x80", false, B({0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    CProtPassword password(c.size, c.words);
    EXPECT_EQ(password.Parse(c.text), c.valid ? TRUE : FALSE) << c.text;
    EXPECT_EQ(password.Bytes(), c.bytes) << c.text;
  }
}

TEST(ProtPasswordTest, AValueWithoutSizeOrWordsParsesNothing) {
  CProtPassword none;
  EXPECT_FALSE(none.Parse(""));
  CProtPassword noWords(64, 0);
  EXPECT_FALSE(noWords.Parse("1"));
}

TEST(ProtPasswordTest, FormatsWordsAndNamedWords) {
  CProtPassword words32(64, 2);
  ASSERT_TRUE(words32.Parse("0x12345678,0xAB"));
  EXPECT_EQ(words32.FormatWords(), "0x12345678,0x000000AB");
  EXPECT_EQ(words32.FormatNamed(), "PW0=0x12345678, PW1=0x000000AB");
  CProtPassword words16(48, 3);
  ASSERT_TRUE(words16.Parse("1,0xBEEF,3"));
  EXPECT_EQ(words16.FormatWords(), "0x0001,0xBEEF,0x0003");
  EXPECT_EQ(words16.FormatNamed(), "PW0=0x0001, PW1=0xBEEF, PW2=0x0003");
  CProtPassword odd(24, 1);
  EXPECT_EQ(odd.FormatWords(), "");
  EXPECT_EQ(odd.FormatNamed(), "");
}

}  // namespace
