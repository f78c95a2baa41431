// The watch input checker against a symbol server: variables with scopes and program numbers,
// expressions with formats and conversion calls, raw addresses and refused inputs.
#include <gtest/gtest.h>

#include <string>

#include "framework/expr/ExpressionChecker.h"
#include "framework/expr/tests/TypeNameServer.h"

namespace {

using platform::ComPtr;

// Gives each test a fresh server, so type names set in one do not reach another.
class ExpressionCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::CreateInstance(&server_), S_OK); }
  ComPtr<fakes::CTypeNameServer> server_;
};

// Runs all rows through one checker, so a refused row after an accepted one also shows that
// earlier results are gone: ?("%d",x) expects empty texts right after a row with expression x/4.
TEST_F(ExpressionCheckerTest, Inputs) {
  const struct {
    const char* input;
    // valid and expression are independent: "?(x = 1)" is refused but still counts as an
    // expression, while "x = 1" is neither.
    bool valid, expression, conversion;
    // The number after @, or 1 without one. The formatted text keeps @2 on a scoped name but drops
    // @1 and, for a plain name, even @3.
    LONG program;
    const char* formatted;
    // A conversion call is written out: fconvert("0.5,10",raw) becomes (raw)*0.5-10, the factor
    // first and then the amount subtracted.
    const char* expressionText;
    // Filled in just those rows whose conversion flag is set.
    const char* basic;
    const char* format;
  } cases[] = {
      {"count", true, false, false, 1, "count *", "count", "", ""},
      {"count @3", true, false, false, 3, "count *", "count", "", ""},
      {"count@", true, false, false, 1, "count *", "count", "", ""},
      {"count (global)", true, false, false, 1, "count (global)", "count (global)", "", ""},
      {"count #", true, false, false, 1, "count (global)", "count (global)", "", ""},
      {"count (global) @2", true, false, false, 2, "count (global) @2", "count (global) @2", "", ""},
      {"count  [Main.c]:{f} @1", true, false, false, 1, "count [Main.c]:{f}", "count [Main.c]:{f}", "", ""},
      {"?(x*2+1)", true, true, true, 1, "?(x*2+1)", "x*2+1", "x", ""},
      {"x*2+1", true, true, true, 1, "?(x*2+1)", "x*2+1", "x", ""},
      {"?( s.a  *\t4 )", true, true, true, 1, "?( s.a * 4 )", "s.a * 4", "s.a", ""},
      {"?(count)", true, true, false, 1, "?(count)", "count", "", ""},
      {"?(\"%08X\",x)", true, true, false, 1, "?(\"%08X\",x)", "x", "", "%08X"},
      {"?(\"%08X\",x/4)", true, true, true, 1, "?(\"%08X\",x/4)", "x/4", "x", "%08X"},
      {"?(\"%d\",x)", false, false, false, 1, "", "", "", ""},
      {"?(\"%08X\" x)", false, false, false, 1, "", "", "", ""},
      {"?(fconvert(\"0.5,10\",raw))", true, true, true, 1, "?((raw)*0.5-10)", "(raw)*0.5-10", "raw", ""},
      {"?(fconvert(\"0.5\",raw))", true, true, true, 1, "?((raw)*0.5)", "(raw)*0.5", "raw", ""},
      {"?(\"%.3f\", fconvert(\"2, 1 x\",v))", true, true, true, 1, "?(\"%.3f\",(v)*2-1)", "(v)*2-1", "v", "%.3f"},
      {"?0x1234", true, false, false, 1, "?0x1234", "?0x1234", "", ""},
      {"?0x", false, false, false, 1, "", "", "", ""},
      {"?0xg", false, false, false, 1, "", "", "", ""},
      {"a+b", true, true, false, 1, "?(a+b)", "a+b", "", ""},
      {"T->m * 2", true, true, true, 1, "?(T->m * 2)", "T->m * 2", "T->m", ""},
      {"T", false, false, false, 1, "", "", "", ""},
      {"x = 1", false, false, false, 1, "", "", "", ""},
      {"?(x = 1)", false, true, false, 1, "", "", "", ""},
  };
  // Makes T a type name: "T" alone is refused, while "T->m * 2" is accepted with T->m as its basic
  // variable.
  server_->types = {"T"};
  CExpressionChecker checker(server_->GetUnknown());
  for (const auto& c : cases) {
    // The 7 must not show up as the program number; rows without one expect 1.
    checker.Init(c.input, 7);
    EXPECT_EQ(checker.IsValid(), c.valid) << c.input;
    EXPECT_EQ(checker.IsExpression(), c.expression) << c.input;
    EXPECT_EQ(checker.IsSimpleVariable(), !c.expression) << c.input;
    EXPECT_EQ(checker.IsConversionExpression(), c.conversion) << c.input;
    EXPECT_EQ(checker.GetProgramID(), c.program) << c.input;
    EXPECT_STREQ(checker.GetFormattedInput(), c.formatted) << c.input;
    EXPECT_STREQ(checker.GetExpression(), c.expressionText) << c.input;
    EXPECT_STREQ(checker.GetBasicVariable(), c.basic) << c.input;
    EXPECT_STREQ(checker.GetFormat(), c.format) << c.input;
    EXPECT_STREQ(checker.GetInput(), c.input) << c.input;
  }
}

TEST_F(ExpressionCheckerTest, ServerAndCopies) {
  // Without a debug server nothing is analysed.
  CExpressionChecker idle;
  idle.Init("count", 0);
  EXPECT_FALSE(idle.IsValid());
  EXPECT_FALSE(idle.IsExpression() || idle.IsConversionExpression());
  EXPECT_STREQ(idle.GetFormattedInput(), "");

  // AddRef returns the count including the new reference, so one less is the count before the
  // checker exists; Release undoes the probe.
  const ULONG before = server_->AddRef() - 1;
  server_->Release();
  {
    CExpressionChecker checker(server_->GetUnknown());
    checker.Init("x*2+1", 3);
    ASSERT_TRUE(checker.IsValid());
    // The results travel to another checker; the analysis is not repeated there.
    idle.Init(checker);
    // idle has no server, so these results can only come from the copy. It outlives the block, so
    // the count compared at the end would also show a reference it had taken over.
    EXPECT_TRUE(idle.IsConversionExpression());
    EXPECT_STREQ(idle.GetFormattedInput(), "?(x*2+1)");
    checker.SetDebugServer(nullptr);
    checker.Init("count", 0);
    EXPECT_FALSE(checker.IsValid());
    checker.SetDebugServer(server_->GetUnknown());
    // No Init follows the new server, so IsValid must work from the "count" given before it was
    // set.
    EXPECT_TRUE(checker.IsValid());
  }
  // Every reference the checker took is given back.
  EXPECT_EQ(server_->AddRef() - 1, before);
  server_->Release();
}

TEST_F(ExpressionCheckerTest, ExtractExpression) {
  const struct {
    const char* input;
    // With 0 a conversion call stays as written.
    int convert;
    // Runs of blanks and tabs shrink to one blank, but not inside quotes; an escaped quote does
    // not end the quoted part, so the blanks after it stay.
    const char* normalised;
    const char* format;
    const char* expression;
  } cases[] = {
      {"?(\"a  b\",\t x   +  y )", 1, "?(\"a  b\", x + y )", "a  b", "x + y"},
      {"x  \"a\\\"  b\"  y", 1, "x \"a\\\"  b\" y", "", ""},
      {"?()", 1, "?()", "", ""},
      {"?( )", 1, "?( )", "", ""},
      {"?(\"%08X,x)", 1, "?(\"%08X,x)", "", ""},
      {"?(fconvert(\"3,4\",v))", 0, "?(fconvert(\"3,4\",v))", "", "fconvert(\"3,4\",v)"},
      {"?(fconvert(\"3,\",v))", 1, "?((v)*3,)", "", "(v)*3,"},
      {"?(fconvert(\"\",v))", 1, "?(fconvert(\"\",v))", "", "fconvert(\"\",v)"},
  };
  for (const auto& c : cases) {
    // The "old" value shows that format is cleared when the input has none.
    std::string input = c.input, format = "old";
    EXPECT_EQ(CExpressionChecker::ExtractExpression(input, format, c.convert), c.expression) << c.input;
    EXPECT_EQ(input, c.normalised) << c.input;
    EXPECT_EQ(format, c.format) << c.input;
  }
}

}  // namespace
