// Scope texts and breakpoint descriptions: the example texts with their normal forms, parts and
// display texts, and fields longer than their formats allow.
#include <gtest/gtest.h>

#include <string>

#include "framework/expr/ScopeStrings.h"

namespace {

// The text is rewritten in place to its normal form when accepted and left as it was when refused.
// The rows fix the rules: a blank must stand between name and scope, "#" is short for "(global)",
// and a name with "::" goes with the global scope but not with a module. The case of the module
// name is kept.
TEST(ScopeStringsTest, VariablesWithScope) {
  struct Case {
    const char* input;
    int ok;
    const char* normal;
  } cases[] = {
      {"cnt (global)", 1, "cnt (global)"},
      {"cnt   [ Main.c ] : { f }", 1, "cnt [Main.c]:{f}"},
      {"cnt [m]", 1, "cnt [m]"},
      {"cnt #", 1, "cnt (global)"},
      {"cnt (local)", 0, "cnt (local)"},
      {"1cnt [m]", 0, "1cnt [m]"},
      {"cnt[m]", 0, "cnt[m]"},
      {"ns::cnt (global)", 1, "ns::cnt (global)"},
      {"ns::cnt [m]", 0, "ns::cnt [m]"},
      {"cnt", 0, "cnt"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(CheckInputWithScope(text), c.ok) << c.input;
    EXPECT_EQ(text, c.normal) << c.input;
  }
  // A name may have at most 259 characters: 260 are refused, 259 pass.
  std::string longName = std::string(260, 'a') + " (global)";
  EXPECT_EQ(CheckInputWithScope(longName), 0);
  std::string fits = std::string(259, 'a') + " #";
  EXPECT_EQ(CheckInputWithScope(fits), 1);
}

// Unlike the check with a variable in front, this one lower-cases the module, while the function
// keeps its case. Surplus parentheses around global go, and a bare word such as main is refused
// unchanged.
TEST(ScopeStringsTest, Scopes) {
  struct Case {
    const char* input;
    int ok;
    const char* normal;
  } cases[] = {
      {"[ Main.C ]", 1, "[main.c]"}, {"[M.c] : {Func}", 1, "[m.c]:{Func}"}, {"((global))", 1, "(global)"},
      {" # ", 1, "(global)"},        {"(local)", 0, "(local)"},             {"main", 0, "main"},
  };
  for (const Case& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(CheckScope(text), c.ok) << c.input;
    EXPECT_EQ(text, c.normal) << c.input;
  }

  std::string module, function;
  GetSubstringsOfWatchScope("[m.c]:{main}", module, function);
  EXPECT_EQ(module, "m.c");
  EXPECT_EQ(function, "main");
  // The same two strings are used again, so the "main" left from the call above shows whether the
  // missing function is cleared.
  GetSubstringsOfWatchScope("(global)", module, function);
  EXPECT_EQ(module, "global");
  EXPECT_EQ(function, "");
  GetSubstringsOfWatchScope("{", module, function);  // too short for either part
  EXPECT_EQ(module, "");

  // With a path in the brackets, the module becomes the file name followed by the bracketed path,
  // and the function gets the same path behind it.
  GetSubstringsOfScope("[c:\\src\\m.c]{main}", module, function);
  EXPECT_EQ(module, "m.c [c:\\src\\m.c]");
  EXPECT_EQ(function, "main [c:\\src\\m.c]");
  GetSubstringsOfScope("[m.c]", module, function);
  EXPECT_EQ(module, "m.c");
  EXPECT_EQ(function, "");
  GetSubstringsOfScope("[m]:{f}", module, function);  // the normal form keeps its "]"
  EXPECT_EQ(module, "m]");

  std::string name;
  GetSubstringsOfFunctionScope("main [m.c]", name, module);
  EXPECT_EQ(name, "main");
  EXPECT_EQ(module, "m.c");
  GetSubstringsOfFunctionScope("main", name, module);
  EXPECT_EQ(name, "main");
  EXPECT_EQ(module, "");
  GetSubstringsOfFunctionScope("9main [m]", name, module);
  EXPECT_EQ(name, "");
}

TEST(ScopeStringsTest, BreakpointDescriptions) {
  struct Case {
    const char* description;
    int ok;
    const char* location;
    const char* scope;
    ULONG line;
    const char* condition;
    // The offset is -1 when the address field is empty or "none" and for refused texts, but 0 for
    // shorter forms such as "'start';c;".
    LONG count1, count2, offset;
    const char* display;
  } cases[] = {
      {"'main.c {main} .12';x>1;1;0;0x400;", 1, "main.c", "main", 12, "x>1", 1, 0, 0x400, "'main.c {main} .12+'"},
      {"'main.c {main} .12';x;1;0;none;", 1, "main.c", "main", 12, "x", 1, 0, -1, "'main.c'"},
      {"'main.c {main} .12';x;2;0;;", 1, "main.c", "main", 12, "x", 2, 0, -1, "'main.c {main} .12+'"},
      {"'main.c {main} .12+';x;1;3;;", 1, "main.c", "main", 12, "x", 1, 3, -1, "'main.c {main} .12'"},
      {"' {main} .12';x;1;0;;", 1, "", "main", 12, "x", 1, 0, -1, "main .12"},
      {"'main.c {main} .12';;1;0;;", 0, "", "", 0, "", 0, 0, -1, ""},  // an empty condition
      {"'main.c {main} .12;x;1;0;;", 0, "", "", 0, "", 0, 0, -1, ""},  // no marker run
      {"0x1234", 1, "", "", 0x1234, "", 0, 0, -1, "0x1234"},
      {"0y12", 0, "", "", 0, "", 0, 0, -1, ""},
      {"'start+0x10';;", 1, "start", "", 0, "", 0, 0, 0x10, "'start+0x10'"},
      {"'start';c;", 1, "start", "", 0, "c", 0, 0, 0, "'start'"},
      {"main .34", 1, "", "main", 34, "", 0, 0, 0, "main .34"},
      {"main", 1, "main", "", 0, "", 0, 0, 0, "'main'"},
      {"m", 0, "", "", 0, "", 0, 0, -1, ""},
  };
  for (const Case& c : cases) {
    // The outputs start with leftovers so that refused descriptions prove they are reset: to empty
    // strings, zeros and an offset of -1.
    std::string location = "x", scope = "x", condition = "x", display = "x";
    ULONG line = 9;
    LONG count1 = 9, count2 = 9, offset = 9;
    EXPECT_EQ(SplitBreakpointDescription(c.description, location, scope, line, condition, count1, count2, offset),
              c.ok)
        << c.description;
    EXPECT_EQ(location, c.location) << c.description;
    EXPECT_EQ(scope, c.scope) << c.description;
    EXPECT_EQ(line, c.line) << c.description;
    EXPECT_EQ(condition, c.condition) << c.description;
    EXPECT_EQ(count1, c.count1) << c.description;
    EXPECT_EQ(count2, c.count2) << c.description;
    EXPECT_EQ(offset, c.offset) << c.description;
    EXPECT_EQ(BreakpointDescriptionForUI(c.description, display), c.ok) << c.description;
    EXPECT_EQ(display, c.display) << c.description;
  }
}

TEST(ScopeStringsTest, FieldsBeyondTheirSizeAreNotUnderstood) {
  std::string location, scope, condition;
  ULONG line = 0;
  LONG a = 0, b = 0, offset = 0;
  // The longest condition accepted has 5199 characters; with one more the whole description is
  // refused, not cut short.
  const std::string longCondition = "'m.c {f} .1';" + std::string(5200, 'c') + ";1;0;;";
  EXPECT_EQ(SplitBreakpointDescription(longCondition.c_str(), location, scope, line, condition, a, b, offset), 0);
  EXPECT_EQ(condition, "");
  const std::string fitting = "'m.c {f} .1';" + std::string(5199, 'c') + ";1;0;;";
  EXPECT_EQ(SplitBreakpointDescription(fitting.c_str(), location, scope, line, condition, a, b, offset), 1);
  EXPECT_EQ(condition.size(), 5199u);
  // Here the address is 22 characters long with its 0x, and the word below has 300; either is
  // enough to refuse the text.
  const std::string longAddress = "'m.c {f} .1';c;1;0;0x" + std::string(20, '1') + ";";
  EXPECT_EQ(SplitBreakpointDescription(longAddress.c_str(), location, scope, line, condition, a, b, offset), 0);
  const std::string longWord = std::string(300, 'w') + " .5";
  EXPECT_EQ(SplitBreakpointDescription(longWord.c_str(), location, scope, line, condition, a, b, offset), 0);
  const std::string manyMarkers = "'m.c {f} .1++++';c;1;0;;";
  EXPECT_EQ(SplitBreakpointDescription(manyMarkers.c_str(), location, scope, line, condition, a, b, offset), 0);
  // A null description is refused like a malformed one.
  EXPECT_EQ(SplitBreakpointDescription(nullptr, location, scope, line, condition, a, b, offset), 0);
}

}  // namespace
