// The type and state words: text forms, predicates and the conversions.
#include "components/targintf/brp/BrpWords.h"

#include <gtest/gtest.h>

namespace {

// Checks the breakpoint type and state words as plain numbers, with no target involved. In a type
// word the low ten bits hold the kind and the bits above are flags; in a state word the low four
// bits hold the state, beside a top bit for a hardware conversion. Tables of cases cover the text
// forms and the kind predicates, and the last test covers the functions that rewrite the low bits
// and leave the upper ones alone.
TEST(BrpWords, TypeTexts) {
  struct Case {
    DWORD type;
    const char* text;
  } cases[] = {
      {1, "SWCode"},
      {2, "HWCode"},
      {3, "HWCode_Range"},
      {17, "Data_Read"},
      {18, "Data_Write"},
      {19, "Data_All"},
      {21, "Data_Read_Range"},
      {22, "Data_Write_Range"},
      {23, "Data_All_Range"},
      {0, ""},
      {4, ""},
      {1023, ""},
      {1 | BRP_TYPE_DISABLED, "SWCode|Disabled"},
      {1 | BRP_TYPE_DISABLED | BRP_TYPE_EXCEPTION, "SWCode|Disabled|Exception"},
      {2 | BRP_TYPE_NOCONV | BRP_TYPE_OSTRELX, "HWCode|NoConv|Ostrelx"},
      // Kinds without a name keep their flag texts; Thumb and the user flag have none.
      {16 | BRP_TYPE_DISABLED, "|Disabled"},
      {20 | BRP_TYPE_NOCONV | BRP_TYPE_EXCEPTION, "|NoConv|Exception"},
      {1 | BRP_TYPE_THUMB | BRP_TYPE_USER, "SWCode"},
      {0xFFFFFFFF, "|NoConv|Disabled|Ostrelx|Exception"},
  };
  // Starts non-empty and is shared by the rows, so a row that expects "" shows that the function
  // replaces the string instead of appending to it or leaving it.
  std::string text = "stale";
  for (const Case& c : cases) {
    BrpTypeText(c.type, text);
    EXPECT_EQ(text, c.text) << std::hex << c.type;
  }
}

TEST(BrpWords, StateTexts) {
  struct Case {
    DWORD state;
    const char* text;
  } cases[] = {{0, ""},
               {1, "Set"},
               {2, "BadType"},
               {3, "SetFailed"},
               {4, "RemoveFailed"},
               {5, ""},
               {0x11, "Set"},
               {0x80000001, "Set|ChangedToHW"},
               {0x80000000, "|ChangedToHW"}};
  std::string text = "stale";
  for (const Case& c : cases) {
    // 0x11 reads as "Set" because bit 4 is not part of the state number, while 5 is a number
    // without a name.
    BrpStateText(c.state, text);
    EXPECT_EQ(text, c.text) << std::hex << c.state;
  }
}

TEST(BrpWords, Predicates) {
  struct Case {
    DWORD type;
    BOOL code, rangeOrData;
  } cases[] = {{0, FALSE, FALSE},  {1, TRUE, FALSE},  {2, TRUE, FALSE},   {3, FALSE, TRUE},
               {16, FALSE, TRUE},  {23, FALSE, TRUE}, {1023, FALSE, TRUE}, {0x401, TRUE, FALSE},
               {1 | BRP_TYPE_DISABLED, TRUE, FALSE}};
  for (const Case& c : cases) {
    // The flags must be masked off first: 0x401 & 0x3FF is 1, a code kind. Kind 0 belongs to
    // neither group.
    EXPECT_EQ(IsCodeBrpKind(c.type), c.code) << c.type;
    EXPECT_EQ(IsRangeOrDataBrpKind(c.type), c.rangeOrData) << c.type;
  }
  EXPECT_TRUE(IsSWCodeBrp(1 | BRP_TYPE_USER));
  EXPECT_TRUE(IsHWCodeBrp(2 | BRP_TYPE_NOCONV));
  EXPECT_TRUE(IsRangeBrpKind(21));
  EXPECT_FALSE(IsRangeBrpKind(17));
  EXPECT_TRUE(IsUserBrp(BRP_TYPE_USER) && IsDisabledBrp(BRP_TYPE_DISABLED) && IsOstrelxBrp(BRP_TYPE_OSTRELX) &&
              IsExceptionBrp(BRP_TYPE_EXCEPTION));
  EXPECT_TRUE(ConvertsBrp(1));
  EXPECT_FALSE(ConvertsBrp(1 | BRP_TYPE_NOCONV));
  EXPECT_TRUE(IsBrpStateSet(0x80000001));
  // State 3 has bit 0 set as well, so testing that bit alone would take a failed set for a set
  // breakpoint.
  EXPECT_FALSE(IsBrpStateSet(3));
}

TEST(BrpWords, SetFormConversionAndDataKinds) {
  // The set form clears bits 1-3, sets bit 0 and keeps the rest (a hardware conversion survives).
  EXPECT_EQ(BrpStateAfterSet(0x80000000), 0x80000001u);
  EXPECT_EQ(BrpStateAfterSet(4), 1u);
  EXPECT_EQ(BrpStateAfterSet(0x13), 0x11u);
  // A software breakpoint turned into hardware: kind 2, the upper bits kept.
  EXPECT_EQ(BrpTypeConvertedToHW(0x24000001), 0x24000002u);
  // 0xFFD loses its ten kind bits and keeps 0xC00; with kind 2 that makes 0xC02.
  EXPECT_EQ(BrpTypeConvertedToHW(0x00000FFD), 0x00000C02u);
  EXPECT_EQ(UserDataBrpType(FALSE, FALSE, FALSE), 16u | BRP_TYPE_USER);
  EXPECT_EQ(UserDataBrpType(TRUE, TRUE, TRUE), 23u | BRP_TYPE_USER);
  // The first argument alone adds 2 to the base kind 16; all three together add 7.
  EXPECT_EQ(UserDataBrpType(TRUE, FALSE, FALSE), 18u | BRP_TYPE_USER);
}

}  // namespace
