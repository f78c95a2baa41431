// The lines of a joined text: splitting, unique adding, removing, access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/storage/ZEBLegacyStorageWrapper.h"
#include "framework/controls/MultipleLinesText.h"
#include "platform/com/Automation.h"

namespace {

// Reads through GetSize and the index operator, so comparisons see the separate lines and not the
// joined text.
std::vector<std::string> LinesOf(const CMultipleLinesText& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < text.GetSize(); ++i) lines.push_back(text[i]);
  return lines;
}

TEST(MultipleLinesText, SplitRules) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},  // two separators: an empty line between
      {"a\nb\n", {"a", "b"}},      // a closing separator: no empty last line
      {"\na", {"", "a"}},
      {"\n", {""}},
      {"x\nx", {"x", "x"}},  // a split keeps repeated lines
  };
  for (const Case& c : cases) {
    CMultipleLinesText text(c.text);
    EXPECT_EQ(LinesOf(text), c.lines) << c.text;
    // The joined text stays exactly as given, even where the split yields no line for it: "a\nb\n"
    // has two lines but keeps its closing separator.
    EXPECT_STREQ(static_cast<const char*>(text), c.text);
  }
  // The cast picks the narrow constructor, as a bare nullptr would fit the wide one too. Null
  // gives no lines.
  CMultipleLinesText none(static_cast<const char*>(nullptr));
  EXPECT_EQ(none.GetSize(), 0);
  CMultipleLinesText wide(u"one\ntwo");
  EXPECT_EQ(LinesOf(wide), (std::vector<std::string>{"one", "two"}));
}

TEST(MultipleLinesText, AddIsUniqueAndCaseSensitive) {
  CMultipleLinesText text;
  EXPECT_TRUE(text.Add("Name"));
  // The operator reports a refusal just as Add does; the line is already there.
  EXPECT_FALSE(text += "Name");
  EXPECT_TRUE(text += "name");
  EXPECT_TRUE(text.Add(u"Other"));
  EXPECT_FALSE(text.Add(""));
  // Refused lines leave no trace: three were accepted, joined by two separators with none at the
  // end.
  EXPECT_EQ(text.Text(), "Name\nname\nOther");
  EXPECT_TRUE(text.ContainsLine(u"Other"));
  EXPECT_FALSE(text.ContainsLine("other"));
}

TEST(MultipleLinesText, RemoveTakesTheFirstOccurrence) {
  CMultipleLinesText text("a\nb\na");
  EXPECT_TRUE(text.Remove("a"));
  // The later "a" stays, so one call removes one occurrence.
  EXPECT_EQ(text.Text(), "b\na");
  EXPECT_FALSE(text -= "missing");
  EXPECT_TRUE(text.Remove(u"b"));
  EXPECT_EQ(text.Text(), "a");
  // Null stands for all lines; the result is true because "a" was still there to remove.
  EXPECT_TRUE(text.Remove(static_cast<const char*>(nullptr)));
  EXPECT_EQ(text.GetSize(), 0);
}

TEST(MultipleLinesText, RemoveAllWithoutLinesStillEmptiesTheText) {
  CMultipleLinesText text;
  // With nothing to remove the same call answers false, yet the text must be empty afterwards.
  EXPECT_FALSE(text.Remove(static_cast<const char*>(nullptr)));
  EXPECT_EQ(text.Text(), "");
}

TEST(MultipleLinesText, EmptyLineIsFoundButNotAdded) {
  CMultipleLinesText text("a\n\nb");
  // The empty line made by the split sits between "a" and "b", at index 1. Adding an empty line is
  // refused all the same, so the size stays 3.
  EXPECT_EQ(text.FindExistingLine(""), 1);
  EXPECT_FALSE(text.Add(""));
  EXPECT_EQ(text.GetSize(), 3);
}

TEST(MultipleLinesText, AccessOutsideRaisesAndWideFormsAreCopies) {
  CMultipleLinesText text("first\nsecond");
  // Two lines make 0 and 1 the valid indexes, so 2 is the first one past the end.
  EXPECT_THROW(text[2], CInvalidArgException);
  EXPECT_THROW(text[-1], CInvalidArgException);
  EXPECT_THROW(text.GetAt(5), CInvalidArgException);
  // GetAt and AllocText hand out strings the caller owns, hence the SysFreeString after each.
  BSTR line = text.GetAt(1);
  EXPECT_EQ(platform::BstrToUtf8(line), "second");
  SysFreeString(line);
  BSTR all = text.AllocText();
  EXPECT_EQ(platform::BstrToUtf8(all), "first\nsecond");
  SysFreeString(all);
}

}  // namespace
