/*
 * Checks the string splitter CStrSep: token by token, by index, into a string or a character
 * buffer, and after assignment. A small helper collects the tokens of one text, so a table of
 * cases can compare whole results.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/base/system/StrSep.h"

namespace {

std::vector<std::string> All(const char* text, const char* seps, bool skip) {
  CStrSep s(text, seps);
  std::vector<std::string> out;
  std::string t;
  while (s.GetNext(t, skip)) out.push_back(t);
  return out;
}

using V = std::vector<std::string>;

// Empty tokens are not symmetric without skipping: "a," ends with an empty token, but ",a" gives
// only "a", and an empty text gives no token at all.
TEST(StrSepTest, SplitWithAndWithoutSkipping) {
  const struct {
    const char* text;
    const char* seps;
    bool skip;
    V tokens;
  } cases[] = {
      {"a b  c", " ", true, {"a", "b", "c"}},
      {"a b  c", " ", false, {"a", "b", "", "c"}},
      {"a,,b", ",", false, {"a", "", "b"}},
      {"a,", ",", false, {"a", ""}},
      {",a", ",", false, {"a"}},
      {",,a,,", ",", true, {"a"}},
      {"", ",", false, {}},
      {",,,", ",", true, {}},
      {"1,2;3", ",;", true, {"1", "2", "3"}},
      {"abc", "", false, {"abc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(All(c.text, c.seps, c.skip), c.tokens) << "'" << c.text << "' skip " << c.skip;
  }
  // A splitter that was given no text reports the end at once.
  CStrSep none;
  std::string t;
  EXPECT_FALSE(none.GetNext(t, true));
}

TEST(StrSepTest, ByIndexAndBuffer) {
  CStrSep s("x;y;z", ";");
  std::string t;
  EXPECT_TRUE(s.GetByIndex(2, t, false));
  EXPECT_EQ(t, "z");
  EXPECT_FALSE(s.GetByIndex(3, t, false));
  EXPECT_TRUE(s.GetByIndex(0, t, false));  // starts over each time
  EXPECT_EQ(t, "x");

  CStrSep b("alpha,be", ",");
  // Room for three characters and the terminator.
  char buf[4] = {};
  ASSERT_TRUE(b.GetNext(buf, 3, false));  // cut to the stated length, then terminated
  EXPECT_STREQ(buf, "alp");
  ASSERT_TRUE(b.GetNext(buf, 3, false));
  EXPECT_STREQ(buf, "be");
  EXPECT_FALSE(b.GetNext(buf, 3, false));
  ASSERT_TRUE(b.GetByIndex(1, buf, 3, true));
  EXPECT_STREQ(buf, "be");

  CStrSep copy;
  copy = s;  // the copy continues from the same place
  // Both start over, so each must deliver "x" whatever position was copied.
  s.Reset();
  copy.Reset();
  ASSERT_TRUE(s.GetNext(t, false));
  std::string u;
  ASSERT_TRUE(copy.GetNext(u, false));
  EXPECT_EQ(t, u);
}

}  // namespace
