// The version number: parsing, the text and packed forms, and comparisons by parts.
#include <gtest/gtest.h>

#include "framework/controls/VersionNumber.h"

using MfcExt::CVersionNumber;

namespace {

std::string Full(const CVersionNumber& v) {
  std::string s;
  v.ToString(s);
  return s;
}

TEST(VersionNumberTest, Parsing) {
  const struct {
    const char* text;
    BOOL ok;
    const char* parts;
  } cases[] = {
      {"4.5", TRUE, "4.5.0.0"},       {"1,17,0", TRUE, "1.17.0.0"},  {"2.10.0.7", TRUE, "2.10.0.7"},
      {"1.2.3.4.5", TRUE, "1.2.3.4"}, {"7", FALSE, "7.0.0.0"},       {"1..2", FALSE, "1.0.0.0"},
      {"1.2.", FALSE, "1.2.0.0"},     {"1.2.x", FALSE, "1.2.0.0"},   {"", FALSE, "0.0.0.0"},
      {"a.1", FALSE, "0.0.0.0"},
  };
  for (const auto& c : cases) {
    CVersionNumber v(9, 9, 9, 9);
    EXPECT_EQ(v.FromString(c.text), c.ok) << c.text;
    EXPECT_EQ(Full(v), c.parts) << c.text;
  }
  CVersionNumber v;
  EXPECT_FALSE(v.FromString(nullptr));
  EXPECT_FALSE(v.IsValid());
}

TEST(VersionNumberTest, TextAndPackedForms) {
  CVersionNumber v("4.5");
  std::string s;
  v.ToString(s, TRUE, FALSE);
  EXPECT_EQ(s, "4.5.0");
  v.ToString(s, TRUE, TRUE);
  EXPECT_EQ(s, "4.5");
  v.ToString(s, FALSE, TRUE);  // the shorter flag alone changes nothing
  EXPECT_EQ(s, "4.5.0.0");
  CVersionNumber(1, 2, 3, 4).Format(s, "V%u-%u (%u/%u)");
  EXPECT_EQ(s, "V1-2 (3/4)");

  const CVersionNumber packed(2, 3, 0x1234, 7);
  // 2 goes to the top byte, 3 to the next and 0x1234 to the low 16 bits. The revision 7 has no
  // place, so unpacking gives 4660 (0x1234) and revision 0.
  EXPECT_EQ(packed.ToShortForm(), 0x02031234u);
  EXPECT_EQ(Full(CVersionNumber(packed.ToShortForm())), "2.3.4660.0");
  EXPECT_EQ(CVersionNumber(0x1FF, 0x100, 0x12345, 0).ToShortForm(), 0xFF002345u);  // low bits of each part
  EXPECT_TRUE(CVersionNumber(0, 0, 0, 1).IsValid());
}

TEST(VersionNumberTest, ComparesByTheChosenParts) {
  const CVersionNumber v(1, 17, 3, 9);
  EXPECT_EQ(v.Compare("1.17.0", TRUE, FALSE), 1);
  // With both flags only the first two parts count; with the first flag alone the third part still
  // decides, here 3 against 0.
  EXPECT_EQ(v.Compare("1.17.0", TRUE, TRUE), 0);
  EXPECT_EQ(v.Compare("1.17.3", TRUE, FALSE), 0);
  EXPECT_EQ(v.Compare("1.17.3"), 1);  // the revision 9 against 0
  EXPECT_EQ(v.Compare("1.18"), -1);
  EXPECT_EQ(v.Compare("2.0", TRUE, TRUE), -1);
  EXPECT_EQ(CVersionNumber("2.10.0").Compare("2.5.0", TRUE, FALSE), 1);  // parts compare as numbers
  EXPECT_EQ(CVersionNumber("2.4.9").Compare("2.5.0", TRUE, FALSE), -1);
  EXPECT_EQ(CVersionNumber(0xFFFFFFFF, 0, 0, 0).Compare(1, 0, 0, 0), 1);  // unsigned
  // 0xFFFFFFFF as an argument's part ends the comparison there as equal: the revision 9 against 0
  // is no longer looked at.
  EXPECT_EQ(v.Compare(1, 17, 0xFFFFFFFF, 0), 0);
  EXPECT_EQ(v.Compare(1, 17, 3, 0xFFFFFFFF), 0);
}

}  // namespace
