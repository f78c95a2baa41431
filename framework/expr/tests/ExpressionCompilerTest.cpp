// Folding, simplification, basic identifiers and reverse trees of watch expressions, as a table
// of texts with what they compile to.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <functional>
#include <string>

#include "framework/expr/ExpressionCompiler.h"
#include "framework/expr/WatchParser.h"
#include "framework/expr/tests/TreeDump.h"

namespace {

using ExpressionCompiler::CExpressionCompiler;
using watchtest::Dump;

// What the expression compiles to: "s:<n>", "u:<n>" or "d:<n>" for a value, "error", "unknown",
// or the simplified tree.
std::string Result(CExpressionCompiler& compiler) {
  // The return value is dropped because the state, read right after, tells a value, an error and
  // an unknown apart.
  compiler.GetValue();
  char text[64];
  switch (compiler.GetState()) {
    case ExpressionCompiler::STATE_VALUE:
      if (compiler.GetKind() == ExpressionCompiler::VALUE_SIGNED)
        std::snprintf(text, sizeof text, "s:%d", compiler.GetSigned());
      else if (compiler.GetKind() == ExpressionCompiler::VALUE_UNSIGNED)
        std::snprintf(text, sizeof text, "u:%u", compiler.GetUnsigned());
      else
        std::snprintf(text, sizeof text, "d:%g", compiler.GetDouble());
      return text;
    case ExpressionCompiler::STATE_ERROR:
      return "error";
    case ExpressionCompiler::STATE_UNKNOWN:
      return "unknown";
    default:
      return Dump(compiler.GetPreCompiledTree());
  }
}

// Each row that parses is compiled by a fresh compiler. A reverse tree takes the wanted result and
// computes the identifier: for x*2+1 and a result of 7, (7 - 1) / 2 gives 3, and 3*2+1 is 7 again.
// Plain literals count as unsigned and a minus makes them signed, so 3-5 wraps to 4294967294, and
// -7/2 divides 4294967289 by 2, giving 2147483644, while -7/-2 stays signed and gives 3.
TEST(ExpressionCompilerTest, FoldingAndReverseTrees) {
  const struct {
    const char* text;
    // An empty result means that the text must not parse at all, as with "s.3".
    const char* result;
    const char* name;     // the basic identifier, "" for none
    const char* reverse;  // the reverse tree, "" for none
  } cases[] = {
      {"2*3+1", "u:7", "", ""},
      {"x", "x", "", ""},
      {"s.a*4", "(* (. s a) 4)", "s.a", "(/ (+ _ f0) 4)"},
      {"p->q[3]/2", "(/ ([] (-> p q) 3) 2)", "p->q[3]", "(* (+ _ f0) 2)"},
      {"a[1+2]*2", "(* ([] a 3) 2)", "a[3]", "(/ (+ _ f0) 2)"},
      {"x*2+1", "(+ (* x 2) 1)", "x", "(/ (- (+ _ f0) 1) 2)"},
      {"10-x/4", "(- 10 (/ x 4))", "x", "(* (- 10 (+ _ f0)) 4)"},
      {"3/(x-1)", "(/ 3 (- x 1))", "x", "(+ (/ 3 (+ _ f0)) 1)"},
      {"+x*2", "(* (+ _ x) 2)", "x", "(/ (+ _ f0) 2)"},
      {"x+x", "(* 2 x)", "x", "(/ (+ _ f0) 2)"},
      {"x-x", "u:0", "", ""},
      {"x*-1", "(- _ x)", "x", "(- _ (+ _ f0))"},
      {"x/0", "error", "", ""},
      {"x%0.0", "error", "", ""},
      {"x<<0.0", "error", "", ""},
      {"x&0xFF", "(& x 255)", "x", "(& (+ _ f0) 255)"},
      {"0xFF&x", "(& 255 x)", "x", "(& (+ _ f0) 255)"},
      {"a+b", "(+ a b)", "", ""},
      {"a[i]*2", "(* ([] a i) 2)", "", ""},
      {"~x+1", "(+ (~ _ x) 1)", "", ""},
      {"x == 1", "unknown", "", ""},
      {"sfr::PORT.b", "error", "", ""},
      {"(int)x", "unknown", "", ""},
      // Constants: the kind follows the operands' signedness.
      {"-5*-2", "s:10", "", ""},
      {"7/2.0", "d:3.5", "", ""},
      {"-7/2", "u:2147483644", "", ""},
      {"-7/-2", "s:3", "", ""},
      {"3-5", "u:4294967294", "", ""},
      {"-2147483648/-1", "s:-2147483648", "", ""},
      {"-2147483648%-1", "s:0", "", ""},
      {"7%-2", "s:7", "", ""},
      {"-8>>1", "s:-4", "", ""},
      {"0x80000000>>4", "u:134217728", "", ""},
      {"1<<33", "u:2", "", ""},
      {"~5", "u:4294967290", "", ""},
      {"!0.0", "d:1", "", ""},
      {"!7", "u:0", "", ""},
      {"+(-2.5)", "d:-2.5", "", ""},
      {"5.0&1", "error", "", ""},
      {"1.0<<2", "error", "", ""},
      {"~1.5", "error", "", ""},
      {"4%0", "error", "", ""},
      // Simplifications over identifiers.
      {"x - -1", "(+ x 1)", "x", "(- (+ _ f0) 1)"},
      {"x + -y", "(- x y)", "", ""},
      {"0 - x", "(- _ x)", "x", "(- _ (+ _ f0))"},
      {"x - 0", "x", "", ""},
      {"0 + x", "x", "", ""},
      {"- -x", "(+ _ x)", "x", "(+ _ f0)"},
      {"+(-x)", "(- _ x)", "x", "(- _ (+ _ f0))"},
      {"-x * -y", "(* x y)", "", ""},
      {"-x / -2", "(/ x 2)", "x", "(* (+ _ f0) 2)"},
      {"x*0.0", "d:0", "", ""},
      {"0*x", "u:0", "", ""},
      {"1*x", "x", "", ""},
      {"x/1", "x", "", ""},
      {"x/-1", "(- _ x)", "x", "(- _ (+ _ f0))"},
      {"x/x", "u:1", "", ""},
      {"0/x", "u:0", "", ""},
      {"x%x", "u:0", "", ""},
      {"x%1.0", "d:0", "", ""},
      {"x%-1", "u:0", "", ""},
      {"x&x", "x", "", ""},
      {"x&0", "u:0", "", ""},
      {"x^x", "u:0", "", ""},
      {"x^0", "x", "", ""},
      {"x^0.0", "error", "", ""},
      {"x|0", "x", "", ""},
      {"0.0|x", "error", "", ""},
      {"0<<x", "u:0", "", ""},
      {"0.0>>x", "d:0", "", ""},
      {"x>>0", "x", "", ""},
      {"x>>1", "(>> x 1)", "", ""},
      {"s.a+s.a", "(* 2 (. s a))", "s.a", "(/ (+ _ f0) 2)"},
      {"s.a-s.b", "(- (. s a) (. s b))", "", ""},
      {"s.3", "", "", ""},
  };
  CZEBWatchParser parser(CAddressValue(), nullptr, 1024);
  for (const auto& c : cases) {
    node_tag* tree = parser.Parse(c.text, 0);
    if (!*c.result) {
      EXPECT_EQ(tree, nullptr) << c.text;
      continue;
    }
    // The assertion ends the whole table here, since there would be nothing to compile; the other
    // checks only mark the row as failed and go on.
    ASSERT_NE(tree, nullptr) << c.text;
    CExpressionCompiler compiler(tree);
    EXPECT_EQ(Result(compiler), c.result) << c.text;
    // A leftover value shows whether the compiler clears the name when it finds no basic
    // identifier, as in a+b.
    std::string name = "old";
    node_tag* basic = compiler.GetBasicExpressionTree(name);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(basic != nullptr, *c.name != '\0') << c.text;
    node_tag* reverse = compiler.GetReverseTree(0.0);
    EXPECT_EQ(reverse ? Dump(reverse) : "", c.reverse) << c.text;
    // After this request the state is 3 with a reverse tree and 1 without one, even for rows that
    // keep a simplified tree, such as a+b.
    EXPECT_EQ(compiler.GetCompileState(), *c.reverse ? 3 : 1) << c.text;
  }
}

TEST(ExpressionCompilerTest, ValuesGoIntoThePlaceholder) {
  CZEBWatchParser parser(CAddressValue(), nullptr, 1024);
  CExpressionCompiler compiler(parser.Parse("x*2+1", 0));
  // The compiler works on its own copy: the parser's tree may go.
  parser.FreeNodes();
  ASSERT_NE(compiler.GetPreCompiledTree(), nullptr);
  EXPECT_EQ(compiler.GetCompileState(), 2);
  // Each call gives a tree of the same shape with its value put in as a sign and a magnitude, so
  // -3 becomes (- _ 3). Integers stay integers and doubles print with an f.
  EXPECT_EQ(Dump(compiler.GetReverseTree(7.0)), "(/ (- (+ _ f7) 1) 2)");
  EXPECT_EQ(Dump(compiler.GetReverseTree(-3)), "(/ (- (- _ 3) 1) 2)");
  EXPECT_EQ(Dump(compiler.GetReverseTree(-2.5)), "(/ (- (- _ f2.5) 1) 2)");
  // 0x80000000 is positive as unsigned. As an int it is -2147483648, whose magnitude does not fit
  // an int, so the tree must hold 2147483648 as unsigned.
  EXPECT_EQ(Dump(compiler.GetReverseTree(0x80000000u)), "(/ (- (+ _ 2147483648) 1) 2)");
  EXPECT_EQ(Dump(compiler.GetReverseTree(static_cast<int>(0x80000000u))), "(/ (- (- _ 2147483648) 1) 2)");
  // Starts at 0 so that the check below proves a write: without an & in the expression the call
  // returns false yet still sets all 32 bits.
  ULONG mask = 0;
  EXPECT_FALSE(compiler.GetReverseValueMask(mask));
  EXPECT_EQ(mask, 0xFFFFFFFFu);

  CExpressionCompiler masked(parser.Parse("(x & 0xF0) * 4", 0));
  ASSERT_NE(masked.GetReverseTree(1u), nullptr);
  // The mask still holds 0xFFFFFFFF from above, so 0xF0 must come from this call: it is the
  // constant of the & in the expression, not scaled by the 4.
  EXPECT_TRUE(masked.GetReverseValueMask(mask));
  EXPECT_EQ(mask, 0xF0u);

  // A constant has no tree and no reverse tree; asking again changes nothing.
  CExpressionCompiler constant(parser.Parse("2*3+1", 0));
  EXPECT_EQ(constant.GetPreCompiledTree(), nullptr);
  EXPECT_EQ(constant.GetCompileState(), 0);
  EXPECT_EQ(constant.GetReverseTree(1.0), nullptr);
  EXPECT_EQ(constant.GetReverseTree(1.0), nullptr);
  // The state was 0 before the first request and is 1 after it, although there was nothing to
  // build.
  EXPECT_EQ(constant.GetCompileState(), 1);

  // A null tree, which is what a failed parse returns, is accepted and gives neither a value nor a
  // tree.
  CExpressionCompiler empty(nullptr);
  EXPECT_FALSE(empty.GetValue());
  EXPECT_EQ(empty.GetPreCompiledTree(), nullptr);
}

// Runs `body` on a thread with a stack of `bytes`: the compiler goes down a tree one call a level,
// and the frames of an instrumented build are several times those of the optimised one.
void OnStackOf(size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  // The lambda captures nothing, so it converts to the plain function pointer that
  // pthread_create() takes; the body travels through the void pointer instead.
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attr);
  // The body is passed by address, so this function must not return before the thread ends.
  pthread_join(thread, nullptr);
}

}  // namespace

TEST(ExpressionCompilerTest, TreesAsDeepAsTheParserAllows) {
  OnStackOf(256u << 20, [] {
    CZEBWatchParser parser(CAddressValue(), nullptr, 100000);
    // Each minus becomes one operator node, so the tree is 9001 levels deep, yet the text stays
    // within the parser stack's 10000 entries.
    const std::string text = std::string(9001, '-') + "x";
    CExpressionCompiler compiler(parser.Parse(text.c_str(), 0));
    std::string name;
    ASSERT_NE(compiler.GetBasicExpressionTree(name), nullptr);
    EXPECT_EQ(name, "x");
    EXPECT_NE(compiler.GetReverseTree(1u), nullptr);
  });
}
