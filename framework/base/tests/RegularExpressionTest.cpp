// Whole-text matching, pattern lists and their storage (XML and ini backings of the storage
// handler), and the limits that end a runaway match.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "framework/base/storage/RegularExpression.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/tests/FakeComponents.h"
#include "framework/base/tests/WrapperTestSupport.h"
#include "tests/support/OutsideTool.h"

namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool ignoreCase;
  bool matches;
};

// Patterns in the syntax that the script flavour and Python's re share.
const MatchCase kCases[] = {
    {"[0-9]+", "123", false, true},
    {"[0-9]+", "123a", false, false},
    {"[0-9]+", "a123", false, false},
    {"[0-9]+", "", false, false},
    {"", "", false, true},
    {"", "x", false, false},
    {"a|ab", "ab", false, true},  // the whole text, whichever alternative gets there
    {"(ab)*", "ababab", false, true},
    {"(ab)*", "ababa", false, false},
    {"\\d{2,3}", "1234", false, false},
    {"\\d{2,3}", "12", false, true},
    {"\\w+@\\w+\\.com", "me@host.com", false, true},
    {"\\w+@\\w+\\.com", "me@host.org", false, false},
    {"abc$", "abc\n", false, false},  // "$" is the end of the text
    {"^abc$", "abc", false, true},
    {"colou?r", "color", false, true},
    {"[A-Z][a-z]*", "Timer", false, true},
    {"[A-Z][a-z]*", "timer", false, false},
    {"[A-Z][a-z]*", "timer", true, true},
    {"isr_.*", "ISR_Timer0", true, true},
    {"isr_.*", "ISR_Timer0", false, false},
    {"a.c", "a\nc", false, false},  // "." stops at line ends
    {"(?:x|y)+z", "xyxyz", false, true},
    {"[^abc]+", "defg", false, true},
    {"[^abc]+", "defa", false, false},
    {"(a)(b)\\2\\1", "abba", false, true},
    {"\\x41\\u0042", "AB", false, true},
    {"caf\\u00e9", "caf\xc3\xa9", false, true},  // texts are UTF-8
    {"caf.", "caf\xc3\xa9", false, true},        // one character, two bytes
    {"CAF\\u00c9", "caf\xc3\xa9", true, true},
    {"a\\sb", "a\tb", false, true},
    {"\\bword\\b", "word", false, true},
};

std::string JsonText(const char* text) {
  std::string out = "\"";
  for (const unsigned char c : std::string(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += platform::Format("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

TEST(RegularExpression, WholeTextMatchesAsTheTableSays) {
  for (const MatchCase& c : kCases) {
    CRegularExpression expression;
    ASSERT_TRUE(expression.SetPattern(c.pattern)) << c.pattern;
    expression.SetIgnoreCase(c.ignoreCase);
    EXPECT_EQ(expression.GetIgnoreCase() != FALSE, c.ignoreCase);
    EXPECT_EQ(expression.CheckCompleteMatch(c.text) != FALSE, c.matches) << c.pattern << " on " << c.text;
    EXPECT_EQ(expression == c.text, c.matches);
    EXPECT_EQ(expression != c.text, !c.matches);
  }
}

// Python's re.fullmatch judges the same table.
TEST(RegularExpression, PythonAgreesOnTheTable) {
  KRV_NEED_TOOL(std::system("python3 -c 'import re, json' >/dev/null 2>&1") == 0, "python3");
  TempDir dir;
  std::ofstream cases(dir.File("cases.txt"));
  for (const MatchCase& c : kCases)
    cases << JsonText(c.pattern) << "\t" << JsonText(c.text) << "\t" << (c.ignoreCase ? 1 : 0) << "\n";
  cases.close();
  const std::string script = dir.Write("check.py",
                                       "import json, re, sys\n"
                                       "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                       "    p, t, i = line.rstrip('\\n').split('\\t')\n"
                                       "    flags = re.IGNORECASE if i == '1' else 0\n"
                                       "    m = re.fullmatch(json.loads(p), json.loads(t), flags)\n"
                                       "    print(1 if m else 0)\n");
  ASSERT_EQ(std::system(("python3 " + script + " " + dir.File("cases.txt") + " > " + dir.File("out.txt")).c_str()), 0);
  std::ifstream results(dir.File("out.txt"));
  for (const MatchCase& c : kCases) {
    int python = -1;
    results >> python;
    EXPECT_EQ(python, c.matches ? 1 : 0) << c.pattern << " on " << c.text;
  }
}

TEST(RegularExpression, InvalidPatternsAndCopies) {
  CRegularExpression number("[0-9]+");
  EXPECT_TRUE(number.IsValid());
  for (const char* bad : {"(", "[0-9", "a{2,1}", "\\C", "(?<=a+)b", "\xff"}) {
    EXPECT_FALSE(number.SetPattern(bad)) << bad;
    EXPECT_EQ(number.GetPatternRef(), "[0-9]+");
    EXPECT_TRUE(number == "42");  // the old pattern is still the one in use
  }
  number = "(";
  EXPECT_EQ(number.GetPattern(), "[0-9]+");

  // Copies go their own ways.
  CRegularExpression copy(number);
  copy = "[a-z]+";
  copy.SetIgnoreCase(TRUE);
  EXPECT_TRUE(copy == "ABC");
  EXPECT_TRUE(number == "42");
  EXPECT_FALSE(number == "abc");
  EXPECT_FALSE(number.GetIgnoreCase());
  number.Copy(copy);
  EXPECT_EQ(number.GetPattern(), "[a-z]+");
  EXPECT_TRUE(number.GetIgnoreCase());
  EXPECT_FALSE(number.CheckCompleteMatch(nullptr));  // a null text is the empty text
}

TEST(RegularExpression, RunawayMatchesEndAsNoMatch) {
  const std::string text(1 << 20, 'a');
  const std::string shortText(64, 'x');
  for (const char* pattern : {"(a|aa)*b", "(a|aa)*[bc]", "(a+)+(b|c)", "(a*)*$x", "(x+x+)+[yz]"}) {
    CRegularExpression expression(pattern);
    ASSERT_TRUE(expression.IsValid());
    ASSERT_EQ(expression.GetPatternRef(), pattern);
    const auto start = std::chrono::steady_clock::now();
    // A 1 MiB text runs into the depth limit, the short one into the step limit.
    EXPECT_FALSE(expression.CheckCompleteMatch(pattern[1] == 'x' ? shortText.c_str() : text.c_str())) << pattern;
    // Without the limits these patterns backtrack for ages; the bound only has to tell that apart
    // from a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << pattern;
  }
  // A long text that matches without backtracking still matches.
  CRegularExpression plain("a*");
  EXPECT_TRUE(plain == text.c_str());
  CRegularExpression nested("(?:a|b)*");
  EXPECT_TRUE(nested == std::string(1000, 'a').c_str());
}

TEST(RegularExpressionArray, AddRemoveMatch) {
  CRegularExpressionArray list;
  EXPECT_FALSE(list.GetIgnoreCase());
  EXPECT_EQ(list.AddExpression("main"), 0);
  EXPECT_EQ(list += "isr_.*", 1);
  EXPECT_EQ(list.AddExpression("main"), 0);  // the same text: the same element
  EXPECT_EQ(list.AddExpression("MAIN"), 2);  // texts compare case-sensitively
  EXPECT_EQ(list.AddExpression("("), 3);     // kept as an element, with the empty pattern in use
  EXPECT_EQ(list.size(), 4u);

  EXPECT_EQ(list.MatchExpression("isr_uart"), 1);
  EXPECT_EQ(list.MatchExpression("Main"), -1);
  list.SetIgnoreCase(TRUE);
  EXPECT_TRUE(list.GetIgnoreCase());
  EXPECT_EQ(list.MatchExpression("Main"), 0);  // the first that matches
  EXPECT_TRUE(list == "ISR_X");
  EXPECT_TRUE(list != "other");

  EXPECT_TRUE(list -= "MAIN");
  EXPECT_FALSE(list.RemoveExpression("MAIN"));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.RemoveExpression(nullptr));
  EXPECT_TRUE(list.empty());
}

class RegularExpressionStorageTest : public RegisteredComponents,
                                     public ::testing::WithParamInterface<tagZEBStorageType> {
 protected:
  void SetUp() override {
    Register(kFakeComponentsLibrary);
    Register(KRV_BIN_DIR "/krvutils.so");
    CZEBStorageHandlerWrapper handler;
    ASSERT_TRUE(handler.Create());
    ASSERT_TRUE(handler.CreateFile(GetParam(), files_.File("workspace").c_str(), root_));
  }
  IUnknown* Root() { return root_.GetUnknown(); }
  TempDir files_;
  CZEBStorageWrapper root_;
};

TEST_P(RegularExpressionStorageTest, StoreThenRestoreMerges) {
  CRegularExpressionArray stored;
  stored += "main";
  stored += "isr_.*";
  ASSERT_EQ(stored.StoreSettings(Root()), S_OK);

  CZEBStorageWrapper key;
  ASSERT_TRUE(root_.OpenKey("RegularExpressions", FALSE, key));
  std::string text;
  EXPECT_TRUE(key.ReadString("Expression_1", text));
  EXPECT_EQ(text, "isr_.*");
  EXPECT_EQ(key.ReadLong("ExpressionCnt", 0), 2u);

  CRegularExpressionArray restored;
  restored += "isr_.*";
  restored += "task_[0-9]";
  ASSERT_EQ(restored.RestoreSettings(Root()), S_OK);
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(restored[0].GetPatternRef(), "isr_.*");
  EXPECT_EQ(restored[1].GetPatternRef(), "task_[0-9]");
  EXPECT_EQ(restored[2].GetPatternRef(), "main");
  EXPECT_EQ(restored.MatchExpression("main"), 2);

  // Entries that are missing are skipped; a count far beyond the entries ends early.
  ASSERT_TRUE(key.RemoveEntry("Expression_0"));
  ASSERT_TRUE(key.WriteLong("ExpressionCnt", 0xFFFFFFFFu, FALSE, 0));
  CRegularExpressionArray partial;
  ASSERT_EQ(partial.RestoreSettings(Root()), S_OK);
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial[0].GetPatternRef(), "isr_.*");
}

TEST_P(RegularExpressionStorageTest, MissingKeysAndUnwritableStorages) {
  CRegularExpressionArray list;
  list += "x";
  EXPECT_EQ(list.RestoreSettings(Root()), S_OK);  // no key yet: nothing added
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.RestoreSettings(nullptr), S_OK);
  EXPECT_EQ(list.StoreSettings(nullptr), E_FAIL);

  ASSERT_TRUE(root_.SetReadOnly(TRUE));
  EXPECT_EQ(list.StoreSettings(Root()), E_FAIL);
}

INSTANTIATE_TEST_SUITE_P(Backings, RegularExpressionStorageTest, ::testing::Values(ZEBStorageXml, ZEBStorageIni),
                         [](const auto& info) { return info.param == ZEBStorageXml ? "Xml" : "Ini"; });

}  // namespace
