// The watch expression parser: tree shapes of the language's cases, type names from the symbol
// server, host variables, the error report, the limits, and parses on two threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "framework/expr/WatchParser.h"
#include "framework/expr/tests/TreeDump.h"
#include "framework/expr/tests/TypeNameServer.h"
#include "framework/targdata/SymbolProcessing.h"
#include "interfaces/ZebHostVariables.h"

namespace {

using platform::ComPtr;
using watchtest::Dump;

class WatchParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateInstance(&server_), S_OK);
    server_->types = {"T", "Point"};
    ASSERT_EQ(symbols_.Init(server_->GetUnknown()), 1);
  }
  // The dump of the text's tree, "error" when it does not parse.
  std::string Tree(CZEBWatchParser& parser, const std::string& text) {
    const node_tag* root = parser.Parse(text.c_str(), 0);
    return root ? Dump(root) : "error";
  }

  ComPtr<fakes::CTypeNameServer> server_;
  CSymbolProcessing symbols_;
};

TEST_F(WatchParserTest, TreeShapes) {
  CZEBWatchParser parser(CAddressValue(), &symbols_, 1024);
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"x", "x"},
      {"sfr::PORT.b", "(. (sfr:: PORT _) b)"},
      {"(unsigned char*)p", "(cast (ptrtype basic:290 basic:42) p)"},
      {"(int**)p", "(cast (ptrtype basic:272 (* _ basic:42)) p)"},
      {"(short unsigned int)x", "(cast basic:297 x)"},
      {"(long long unsigned int)x", "(cast basic:301 x)"},
      {"(long)x", "(cast basic:273 x)"},
      // Constants: zero-led numbers are decimal, characters give their first character.
      {"0777", "777"},
      {"08", "8"},
      {"0x1Fu", "31"},
      {"0xFFFFFFFFF", "4294967295"},
      {"99999999999", "4294967295"},
      {"10UL", "10"},
      {"'ab'", "97"},
      {"'\\''", "92"},
      {"'\\n'", "92"},
      {"1.", "f1"},
      {".5", "f0.5"},
      {"1e3", "f1000"},
      {"2.5E-1F", "f0.25"},
      {"0x1.5", "error"},
      {"1.5fl", "error"},
      {"L'x'", "error"},
      // Precedence and associativity.
      {"a - b - c", "(- (- a b) c)"},
      {"a + b * c", "(+ a (* b c))"},
      {"a | b ^ c & d", "(| a (^ b (& c d)))"},
      {"a || b && c", "(|| a (&& b c))"},
      {"a << 1 < b", "(< (<< a 1) b)"},
      {"a < b < c", "(< (< a b) c)"},
      {"a == b != c", "(!= (== a b) c)"},
      {"a >= b <= c > d", "(> (<= (>= a b) c) d)"},
      {"a >> 2 % 3", "(>> a (% 2 3))"},
      {"-x[2]", "(- _ ([] x 2))"},
      {"*p->q", "(* _ (-> p q))"},
      {"!a && ~b", "(&& (! _ a) (~ _ b))"},
      {"&s.a / +c", "(/ (& _ (. s a)) (+ _ c))"},
      {"a ? b : c ? d : e", "(?: a b (?: c d e))"},
      {"a ? b ? c : d : e", "error"},
      {"sizeof x", "(sizeof x _)"},
      {"sizeof(int)", "(sizeof basic:272 _)"},
      {"sizeof(int*)", "error"},
      {"endof a.b", "(endof (. a b) _)"},
      {"$hv + 1", "(+ $hv 1)"},
      {"$", "$"},
      // Pieces and comments: the first piece wins; comments only between pieces.
      {"a) (b", "a"},
      {"a) /* c */ (b", "a"},
      {"a) // c\n(b", "a"},
      {"x /* c */ + 1", "error"},
      {"x // c", "error"},
      // Refused: the empty text, blanks, unknown type combinations and C's other operators.
      {"", "error"},
      {"  \t ", "error"},
      {"SFR::X", "error"},
      {"sfr ::X", "error"},
      {"(unsigned short)x", "error"},
      {"x = 1", "error"},
      {"f(1)", "error"},
      {"a, b", "error"},
      {"x++", "error"},
      {"--x", "(- _ (- _ x))"},
      {"\"s\"", "error"},
      {"{x}", "error"},
      // Characters without a rule are skipped.
      {"#x`\r", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tree(parser, c.text), c.tree) << c.text;
}

TEST_F(WatchParserTest, TypeNamesFromTheSymbols) {
  CZEBWatchParser parser(CAddressValue(), &symbols_, 1024);
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"T", "error"},
      {"T->m", "(-> T m)"},
      {"(T*)p", "(cast (ptrtype type:T basic:42) p)"},
      {"(struct Point)x", "(cast [struct Point] x)"},
      {"(union T)x + (enum T)y", "(+ (cast [union T] x) (cast [enum T] y))"},
      {"sizeof(T)", "(sizeof type:T _)"},
      {"sfr::T", "error"},
      {"Tx + Point->m", "(+ Tx (-> Point m))"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tree(parser, c.text), c.tree) << c.text;

  // Without symbols every name is an identifier.
  CZEBWatchParser plain(CAddressValue(), nullptr, 1024);
  EXPECT_EQ(Tree(plain, "T"), "T");
}

class CHostVariables : public platform::ObjectRoot, public IZebHostVariableContainer {
 public:
  BEGIN_COM_MAP(CHostVariables)
  COM_INTERFACE_ENTRY(IZebHostVariableContainer)
  END_COM_MAP()
  HRESULT UseVariable(BSTR name, LONG kind, LONG flags) override {
    calls.push_back(platform::BstrToUtf8(name) + "," + std::to_string(kind) + "," + std::to_string(flags));
    return E_FAIL;
  }
  std::vector<std::string> calls;
};

TEST_F(WatchParserTest, HostVariablesGoToTheContainer) {
  server_->types.insert("$t");
  ComPtr<CHostVariables> container;
  ASSERT_EQ(platform::CreateInstance(&container), S_OK);
  CZEBWatchParser parser(CAddressValue(), &symbols_, 1024);
  // Without a container a "$" name is asked of the symbols like any other.
  EXPECT_EQ(Tree(parser, "$t"), "error");
  parser.SetHostVariableContainer(container.Get());
  EXPECT_EQ(Tree(parser, "$t + $u2"), "(+ $t $u2)");
  EXPECT_EQ(container->calls, (std::vector<std::string>{"$t,3,0", "$u2,3,0"}));
}

// The lines of the error stream after a parse.
std::vector<std::string> ErrorLines(CZEBWatchParser& parser) {
  std::vector<std::string> lines;
  while (const char* line = parser.Error()) lines.emplace_back(line);
  return lines;
}

TEST_F(WatchParserTest, ErrorReport) {
  CZEBWatchParser parser(CAddressValue(), nullptr, 1024);
  EXPECT_EQ(parser.Error(), nullptr);  // no stream attached
  parser.AttachErrorStream(std::tmpfile());

  EXPECT_EQ(parser.Parse("abcdefghij + = 1", 0), nullptr);
  EXPECT_EQ(ErrorLines(parser),
            (std::vector<std::string>{"(abcdefghij + = 1) (15)\n", "              ^\n", "    parse error\n"}));
  // A short column: the message is wider than its field. Tabs move to the next multiple of 8.
  EXPECT_EQ(parser.Parse("\tx =", 0), nullptr);
  EXPECT_EQ(ErrorLines(parser), (std::vector<std::string>{"(\tx =) (11)\n", "          ^\n", "parse error\n"}));

  // A clean parse after a failed one; it reports nothing.
  EXPECT_EQ(Tree(parser, "y"), "y");
  EXPECT_EQ(parser.Parse("(a", 0), nullptr);
  EXPECT_EQ(ErrorLines(parser), (std::vector<std::string>{"((a) (4)\n", "   ^\n", "parse error\n"}));
}

TEST_F(WatchParserTest, ErrorStreamFileIsDeletedWithTheParser) {
  char name[] = "/tmp/watch-errors-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  {
    CZEBWatchParser parser(CAddressValue(), nullptr, 1024);
    parser.AttachErrorStream(fdopen(fd, "w+"), name);
    EXPECT_EQ(parser.Parse("x =", 0), nullptr);
    ASSERT_NE(parser.Error(), nullptr);
  }
  EXPECT_NE(access(name, F_OK), 0);
}

TEST_F(WatchParserTest, Limits) {
  // The wrapped text and its terminator must fit the buffer.
  CZEBWatchParser small(CAddressValue(), nullptr, 16);
  small.AttachErrorStream(std::tmpfile());
  EXPECT_EQ(Tree(small, std::string(13, 'a')), std::string(13, 'a'));
  EXPECT_EQ(Tree(small, std::string(14, 'a')), "error");
  // Lines are read in pieces of the buffer size less one.
  EXPECT_EQ(ErrorLines(small),
            (std::vector<std::string>{"(" + std::string(14, 'a'), ") (0)\n", "^\n", "parse error\n"}));

  // Nesting within the parser stack's 10000 entries parses; deeper nesting overflows it.
  CZEBWatchParser big(CAddressValue(), nullptr, 100000);
  big.AttachErrorStream(std::tmpfile());
  EXPECT_EQ(Tree(big, std::string(9000, '(') + "x" + std::string(9000, ')')), "x");
  std::string minus(9000, '-');
  EXPECT_NE(big.Parse((minus + "x").c_str(), 0), nullptr);
  EXPECT_EQ(Tree(big, std::string(20000, '(') + "x" + std::string(20000, ')')), "error");
  const std::vector<std::string> lines = ErrorLines(big);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].substr(lines[2].find_first_not_of(' ')), "parser stack overflow\n");
}

// A thousand different expressions and their trees, parsed on one thread.
std::vector<std::string> Expressions() {
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        texts.push_back("a" + n + " * (b + " + n + ") - s.m[" + n + "] / 2");
        break;
      case 1:
        texts.push_back("(T*)p" + n + " ? T->m : -" + n + ".5e1");
        break;
      case 2:
        texts.push_back("x" + n + " << 3 | ~y && z >= 0x" + n);
        break;
      default:
        texts.push_back("sizeof(struct Point) + endof q" + n + "->r == " + n);
        break;
    }
  }
  return texts;
}

TEST_F(WatchParserTest, TwoThreadsGetTheTreesOfOne) {
  const std::vector<std::string> texts = Expressions();
  std::vector<std::string> expected;
  {
    CZEBWatchParser parser(CAddressValue(), &symbols_, 1024);
    for (const std::string& text : texts) expected.push_back(Tree(parser, text));
  }
  for (const std::string& tree : expected) ASSERT_NE(tree, "error");

  std::vector<std::string> results[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      ComPtr<fakes::CTypeNameServer> server;
      if (FAILED(platform::CreateInstance(&server))) return;
      server->types = {"T", "Point"};
      CSymbolProcessing symbols;
      symbols.Init(server->GetUnknown());
      CZEBWatchParser parser(CAddressValue(), &symbols, 1024);
      // The threads walk the list in opposite directions, so they parse different texts at once.
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t k = t == 0 ? i : texts.size() - 1 - i;
        const node_tag* root = parser.Parse(texts[k].c_str(), 0);
        results[t].push_back(root ? Dump(root) : "error");
      }
      if (t == 1) std::reverse(results[t].begin(), results[t].end());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
}

}  // namespace
