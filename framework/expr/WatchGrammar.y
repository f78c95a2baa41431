/* The grammar of the watch expression language and its scanner. The parser is reentrant: all
   scanner and parser state lives in the CZEBWatchParser that runs it. */

%define api.pure full
%define api.prefix {krvwatch}
%define api.token.prefix {TK_}
%parse-param {CWatchGrammar& g}
%lex-param {CWatchGrammar& g}

%code requires {
#include <cstdint>
class CWatchGrammar;
struct node_tag;
}

%union {
  node_tag* node;
  const char* text;
  uint32_t number;
  double real;
  int code;
}

%code provides {
int krvwatchlex(KRVWATCHSTYPE* value, CWatchGrammar& g);
void krvwatcherror(CWatchGrammar& g, const char* message);
}

%code {
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "framework/expr/WatchParser.h"
#include "framework/targdata/SymbolProcessing.h"
#include "interfaces/ZebHostVariables.h"

// The parser stack starts with 200 entries and doubles up to 10000; it lives on the heap.
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

// The scanner, the node factory and the error report of one parse.
class CWatchGrammar {
 public:
  explicit CWatchGrammar(CZEBWatchParser& parser) : p_(parser) {}

  int Lex(KRVWATCHSTYPE* value);
  void Report(const char* message);

  node_tag* Node(node_tag* node) {
    auto* link = new node_chain_tag;
    link->node = node;
    if (p_.m_chainTail)
      p_.m_chainTail->next = link;
    else
      p_.m_chain = link;
    p_.m_chainTail = link;
    return node;
  }
  node_tag* Op(int code, node_tag* left, node_tag* right, node_tag* third = nullptr) {
    node_tag* n = Node(NewNode(NODE_OPERATOR));
    n->value.code = static_cast<uint32_t>(code);
    n->left = left;
    n->right = right;
    n->third = third;
    return n;
  }
  node_tag* Text(NODE_TYPEtag kind, const char* text) { return Node(NewTextNode(kind, text)); }
  node_tag* Integer(uint32_t value) {
    node_tag* n = Node(NewNode(NODE_INTEGER));
    n->value.integer = value;
    return n;
  }
  node_tag* Real(double value) {
    node_tag* n = Node(NewNode(NODE_FLOAT));
    n->value.real = value;
    return n;
  }
  node_tag* Basic(int code) {
    node_tag* n = Node(NewNode(NODE_BASIC_TYPE));
    n->value.code = static_cast<uint32_t>(code);
    return n;
  }
  void SetRoot(node_tag* root) { p_.m_root = root; }

 private:
  // Keeps a token's text for the rest of the parse and in the token buffer; false when it does
  // not fit the buffer.
  bool KeepText(const char* begin, size_t length, KRVWATCHSTYPE* value);
  int Classify(const std::string& name);
  void Count(const char* begin, size_t length);

  CZEBWatchParser& p_;
  std::deque<std::string> texts_;
};

int krvwatchlex(KRVWATCHSTYPE* value, CWatchGrammar& g) { return g.Lex(value); }
void krvwatcherror(CWatchGrammar& g, const char* message) { g.Report(message); }
}

%token <code> RIGHT_OP 258 LEFT_OP 259 PTR_OP 260 AND_OP 261 OR_OP 262 LE_OP 263 GE_OP 264
%token <code> EQ_OP 265 NE_OP 266 SIZEOF_OP 267 ENDOF_OP 268 SFR_NAMESPACE 269
%token <code> T_CHAR 270 T_FLOAT 271 T_INT 272 T_LONG 273 T_DOUBLE 274 T_ENUM 275 T_SHORT 276
%token <code> T_SIGNED 277 T_STRUCT 278 T_UNION 279 T_UNSIGNED 280 T_VOID 281 T_BIT 282 T_BITWORD 283
%token <number> CONSTANT 284
%token <real> FCONSTANT 285
%token <text> STRING_LITERAL 286 IDENTIFIER 287 TYPE_NAME 288 COMMENT 289

%type <node> primary_expr expr logical_or_expr logical_and_expr inclusive_or_expr exclusive_or_expr
%type <node> and_expr equality_expr relational_expr shift_expr additive_expr multiplicative_expr
%type <node> cast_expr type_name pointer type_specifier unary_expr postfix_expr simple_type_specifier
%type <code> unary_operator

%start input

%%

input
  : %empty
  | comment input
  | primary_expr input { g.SetRoot($1); }
  ;

comment
  : COMMENT
  ;

primary_expr
  : IDENTIFIER { $$ = g.Text(NODE_IDENTIFIER, $1); }
  | CONSTANT { $$ = g.Integer($1); }
  | FCONSTANT { $$ = g.Real($1); }
  | SFR_NAMESPACE IDENTIFIER { $$ = g.Op(SFR_NAMESPACE, g.Text(NODE_IDENTIFIER, $2), nullptr); }
  | '(' expr ')' { $$ = $2; }
  ;

expr
  : logical_or_expr
  | logical_or_expr '?' logical_or_expr ':' expr { $$ = g.Op(CONDITIONAL_OP, $1, $3, $5); }
  ;

logical_or_expr
  : logical_and_expr
  | logical_or_expr OR_OP logical_and_expr { $$ = g.Op(OR_OP, $1, $3); }
  ;

logical_and_expr
  : inclusive_or_expr
  | logical_and_expr AND_OP inclusive_or_expr { $$ = g.Op(AND_OP, $1, $3); }
  ;

inclusive_or_expr
  : exclusive_or_expr
  | inclusive_or_expr '|' exclusive_or_expr { $$ = g.Op('|', $1, $3); }
  ;

exclusive_or_expr
  : and_expr
  | exclusive_or_expr '^' and_expr { $$ = g.Op('^', $1, $3); }
  ;

and_expr
  : equality_expr
  | and_expr '&' equality_expr { $$ = g.Op('&', $1, $3); }
  ;

equality_expr
  : relational_expr
  | equality_expr EQ_OP relational_expr { $$ = g.Op(EQ_OP, $1, $3); }
  | equality_expr NE_OP relational_expr { $$ = g.Op(NE_OP, $1, $3); }
  ;

relational_expr
  : shift_expr
  | relational_expr '<' shift_expr { $$ = g.Op('<', $1, $3); }
  | relational_expr '>' shift_expr { $$ = g.Op('>', $1, $3); }
  | relational_expr LE_OP shift_expr { $$ = g.Op(LE_OP, $1, $3); }
  | relational_expr GE_OP shift_expr { $$ = g.Op(GE_OP, $1, $3); }
  ;

shift_expr
  : additive_expr
  | shift_expr LEFT_OP additive_expr { $$ = g.Op(LEFT_OP, $1, $3); }
  | shift_expr RIGHT_OP additive_expr { $$ = g.Op(RIGHT_OP, $1, $3); }
  ;

additive_expr
  : multiplicative_expr
  | additive_expr '+' multiplicative_expr { $$ = g.Op('+', $1, $3); }
  | additive_expr '-' multiplicative_expr { $$ = g.Op('-', $1, $3); }
  ;

multiplicative_expr
  : cast_expr
  | multiplicative_expr '*' cast_expr { $$ = g.Op('*', $1, $3); }
  | multiplicative_expr '/' cast_expr { $$ = g.Op('/', $1, $3); }
  | multiplicative_expr '%' cast_expr { $$ = g.Op('%', $1, $3); }
  ;

cast_expr
  : unary_expr
  | '(' type_name ')' cast_expr { $$ = g.Op(CAST_OP, $2, $4); }
  ;

type_name
  : type_specifier
  | type_specifier pointer { $$ = g.Op(POINTER_TYPE, $1, $2); }
  ;

pointer
  : '*' { $$ = g.Basic('*'); }
  | '*' pointer { $$ = g.Op('*', nullptr, $2); }
  ;

type_specifier
  : T_CHAR { $$ = g.Basic(T_CHAR); }
  | T_SHORT { $$ = g.Basic(T_SHORT); }
  | T_INT { $$ = g.Basic(T_INT); }
  | T_LONG { $$ = g.Basic(T_LONG); }
  | T_SIGNED { $$ = g.Basic(T_SIGNED); }
  | T_UNSIGNED { $$ = g.Basic(T_UNSIGNED); }
  | T_FLOAT { $$ = g.Basic(T_FLOAT); }
  | T_DOUBLE { $$ = g.Basic(T_DOUBLE); }
  | T_VOID { $$ = g.Basic(T_VOID); }
  | T_BIT { $$ = g.Basic(T_BIT); }
  | T_BITWORD { $$ = g.Basic(T_BITWORD); }
  | T_UNSIGNED T_CHAR { $$ = g.Basic(T_UNSIGNED_CHAR); }
  | T_SIGNED T_CHAR { $$ = g.Basic(T_SIGNED_CHAR); }
  | T_UNSIGNED T_INT { $$ = g.Basic(T_UNSIGNED_INT); }
  | T_SIGNED T_INT { $$ = g.Basic(T_SIGNED_INT); }
  | T_UNSIGNED T_LONG { $$ = g.Basic(T_UNSIGNED_LONG); }
  | T_SIGNED T_LONG { $$ = g.Basic(T_SIGNED_LONG); }
  | T_SHORT T_INT { $$ = g.Basic(T_SHORT_INT); }
  | T_SHORT T_UNSIGNED T_INT { $$ = g.Basic(T_SHORT_UNSIGNED_INT); }
  | T_LONG T_INT { $$ = g.Basic(T_LONG_INT); }
  | T_LONG T_UNSIGNED T_INT { $$ = g.Basic(T_LONG_UNSIGNED_INT); }
  | T_LONG T_LONG T_INT { $$ = g.Basic(T_LONG_LONG_INT); }
  | T_LONG T_LONG T_UNSIGNED T_INT { $$ = g.Basic(T_LONG_LONG_UNSIGNED_INT); }
  | TYPE_NAME { $$ = g.Text(NODE_TYPE_NAME, $1); }
  | T_STRUCT TYPE_NAME { $$ = g.Text(NODE_STRUCT_TYPE, (std::string("struct ") + $2).c_str()); }
  | T_UNION TYPE_NAME { $$ = g.Text(NODE_UNION_TYPE, (std::string("union ") + $2).c_str()); }
  | T_ENUM TYPE_NAME { $$ = g.Text(NODE_ENUM_TYPE, (std::string("enum ") + $2).c_str()); }
  ;

unary_expr
  : postfix_expr
  | unary_operator cast_expr { $$ = g.Op($1, nullptr, $2); }
  | SIZEOF_OP unary_expr { $$ = g.Op(SIZEOF_OP, $2, nullptr); }
  | SIZEOF_OP '(' type_specifier ')' { $$ = g.Op(SIZEOF_OP, $3, nullptr); }
  | ENDOF_OP unary_expr { $$ = g.Op(ENDOF_OP, $2, nullptr); }
  ;

postfix_expr
  : primary_expr
  | postfix_expr '[' expr ']' { $$ = g.Op(ARRAY_OP, $1, $3); }
  | postfix_expr '.' IDENTIFIER { $$ = g.Op('.', $1, g.Text(NODE_IDENTIFIER, $3)); }
  | postfix_expr PTR_OP IDENTIFIER { $$ = g.Op(PTR_OP, $1, g.Text(NODE_IDENTIFIER, $3)); }
  | simple_type_specifier PTR_OP IDENTIFIER { $$ = g.Op(PTR_OP, $1, g.Text(NODE_IDENTIFIER, $3)); }
  ;

simple_type_specifier
  : TYPE_NAME { $$ = g.Text(NODE_IDENTIFIER, $1); }
  ;

unary_operator
  : '&' { $$ = '&'; }
  | '*' { $$ = '*'; }
  | '+' { $$ = '+'; }
  | '-' { $$ = '-'; }
  | '~' { $$ = '~'; }
  | '!' { $$ = '!'; }
  ;

%%

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '@'; }
bool IsIntegerSuffix(char c) { return c == 'u' || c == 'U' || c == 'l' || c == 'L'; }

// The length of a floating constant at `s`, 0 when none starts there.
size_t FloatLength(const char* s) {
  size_t i = 0;
  while (IsDigit(s[i])) ++i;
  const size_t whole = i;
  bool point = false;
  size_t fraction = 0;
  if (s[i] == '.') {
    point = true;
    ++i;
    while (IsDigit(s[i])) ++i, ++fraction;
  }
  if (whole == 0 && fraction == 0) return 0;
  size_t end = i;
  if (s[i] == 'e' || s[i] == 'E') {
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (IsDigit(s[j])) {
      while (IsDigit(s[j])) ++j;
      end = j;
    }
  }
  if (!point && end == i) return 0;  // digits alone make an integer
  if (s[end] == 'f' || s[end] == 'F' || s[end] == 'l' || s[end] == 'L') ++end;
  return end;
}

// The length of an integer constant at `s` and its value (saturating at 0xFFFFFFFF).
size_t IntegerLength(const char* s, uint32_t& value) {
  uint64_t v = 0;
  size_t i = 0;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && IsHexDigit(s[2])) {
    for (i = 2; IsHexDigit(s[i]); ++i) {
      const int digit = IsDigit(s[i]) ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10;
      v = std::min<uint64_t>(v * 16 + digit, 0x100000000ull);
    }
  } else {
    for (; IsDigit(s[i]); ++i) v = std::min<uint64_t>(v * 10 + (s[i] - '0'), 0x100000000ull);
  }
  if (i == 0) return 0;
  while (IsIntegerSuffix(s[i])) ++i;
  value = static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFull));
  return i;
}

// The length of a quoted token (character constant or string) at `s`, 0 when it does not close.
size_t QuotedLength(const char* s, char quote, bool needsItem) {
  size_t i = 1;
  while (s[i] && s[i] != quote) {
    if (s[i] == '\\') {
      if (!s[i + 1]) return 0;
      i += 2;
    } else {
      ++i;
    }
  }
  if (s[i] != quote || (needsItem && i == 1)) return 0;
  return i + 1;
}

struct Keyword {
  const char* text;
  int token;
};
const Keyword kKeywords[] = {
    {"char", TK_T_CHAR},     {"double", TK_T_DOUBLE},     {"enum", TK_T_ENUM},     {"float", TK_T_FLOAT},
    {"int", TK_T_INT},       {"long", TK_T_LONG},         {"short", TK_T_SHORT},   {"signed", TK_T_SIGNED},
    {"struct", TK_T_STRUCT}, {"union", TK_T_UNION},       {"unsigned", TK_T_UNSIGNED}, {"void", TK_T_VOID},
    {"bit", TK_T_BIT},       {"bitword", TK_T_BITWORD},   {"sizeof", TK_SIZEOF_OP}, {"endof", TK_ENDOF_OP},
};

struct Operator {
  const char* text;
  int token;
};
const Operator kTwoCharOperators[] = {
    {">>", TK_RIGHT_OP}, {"<<", TK_LEFT_OP}, {"->", TK_PTR_OP}, {"&&", TK_AND_OP}, {"||", TK_OR_OP},
    {"<=", TK_LE_OP},    {">=", TK_GE_OP},   {"==", TK_EQ_OP},  {"!=", TK_NE_OP},
};
const char kSingleCharOperators[] = "!%&()*+,-./:;<=>?[]^{|}~";

}  // namespace

void CWatchGrammar::Count(const char* begin, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (begin[i] == '\n')
      p_.m_column = 0;
    else if (begin[i] == '\t')
      p_.m_column += 8 - (p_.m_column % 8);
    else
      ++p_.m_column;
  }
}

bool CWatchGrammar::KeepText(const char* begin, size_t length, KRVWATCHSTYPE* value) {
  if (length >= p_.m_bufferSize) return false;
  std::memcpy(p_.m_token, begin, length);
  p_.m_token[length] = '\0';
  texts_.emplace_back(begin, length);
  value->text = texts_.back().c_str();
  return true;
}

int CWatchGrammar::Classify(const std::string& name) {
  if (name[0] == '$' && p_.m_pHostVariables) {
    platform::Bstr bstr(name.c_str());
    p_.m_pHostVariables->UseVariable(bstr.Get(), 3, 0);
    return TK_IDENTIFIER;
  }
  if (!p_.m_pSymbols) return TK_IDENTIFIER;
  const int request = p_.m_pSymbols->Type(name.c_str(), nullptr);
  std::vector<MemberTag> members;
  if (request && p_.m_pSymbols->GetMembers(request, members) && !members.empty()) return TK_TYPE_NAME;
  return TK_IDENTIFIER;
}

int CWatchGrammar::Lex(KRVWATCHSTYPE* value) {
  // An out-of-range token makes the parser report a syntax error.
  constexpr int kRefused = 257;
  const char* text = p_.m_expression;
  for (;;) {
    const char* s = text + p_.m_position;
    const char c = *s;
    if (c == '\0') return 0;
    if (c == '/' && (s[1] == '*' || s[1] == '/')) {
      size_t length;
      size_t consumed;
      if (s[1] == '*') {
        const char* end = std::strstr(s + 2, "*/");
        length = consumed = end ? static_cast<size_t>(end - s) + 2 : std::strlen(s);
      } else {
        const char* end = std::strchr(s, '\n');
        length = end ? static_cast<size_t>(end - s) : std::strlen(s);
        consumed = end ? length + 1 : length;
      }
      p_.m_position += consumed;
      return KeepText(s, length, value) ? TK_COMMENT : kRefused;
    }
    if (IsLetter(c) || c == '_' || c == '@' || c == '$') {
      size_t length = 1;
      while (IsNameChar(s[length])) ++length;
      const std::string word(s, length);
      if (word == "sfr" && s[3] == ':' && s[4] == ':') {
        Count(s, 5);
        p_.m_position += 5;
        value->code = SFR_NAMESPACE;
        return TK_SFR_NAMESPACE;
      }
      Count(s, length);
      p_.m_position += length;
      if (c != '$') {
        for (const Keyword& k : kKeywords)
          if (word == k.text) {
            value->code = k.token;
            return k.token;
          }
      }
      if (!KeepText(s, length, value)) return kRefused;
      return Classify(word);
    }
    if (IsDigit(c) || (c == '.' && IsDigit(s[1]))) {
      uint32_t number = 0;
      const size_t integer = IntegerLength(s, number);
      const size_t real = FloatLength(s);
      if (real > integer) {
        Count(s, real);
        p_.m_position += real;
        value->real = std::strtod(std::string(s, real).c_str(), nullptr);
        return TK_FCONSTANT;
      }
      Count(s, integer);
      p_.m_position += integer;
      value->number = number;
      return TK_CONSTANT;
    }
    if (c == '\'') {
      if (const size_t length = QuotedLength(s, '\'', true)) {
        Count(s, length);
        p_.m_position += length;
        value->number = static_cast<unsigned char>(s[1]);
        return TK_CONSTANT;
      }
    } else if (c == '"') {
      if (const size_t length = QuotedLength(s, '"', false)) {
        Count(s, length);
        p_.m_position += length;
        return KeepText(s + 1, length - 2, value) ? TK_STRING_LITERAL : kRefused;
      }
    } else if (c == ' ' || c == '\t' || c == '\n') {
      Count(s, 1);
      ++p_.m_position;
      continue;
    } else {
      for (const Operator& o : kTwoCharOperators)
        if (c == o.text[0] && s[1] == o.text[1]) {
          Count(s, 2);
          p_.m_position += 2;
          value->code = o.token;
          return o.token;
        }
      if (std::strchr(kSingleCharOperators, c)) {
        Count(s, 1);
        ++p_.m_position;
        value->code = static_cast<unsigned char>(c);
        return static_cast<unsigned char>(c);
      }
    }
    // A character without a rule of its own is skipped.
    ++p_.m_position;
  }
}

void CWatchGrammar::Report(const char* message) {
  if (!p_.m_error.stream) return;
  // The messages keep the texts the parser always reported.
  if (std::strcmp(message, "syntax error") == 0) message = "parse error";
  if (std::strcmp(message, "memory exhausted") == 0) message = "parser stack overflow";
  std::fprintf(p_.m_error.stream, "%s (%d)\n%*s\n%*s\n", p_.m_expression, p_.m_column, p_.m_column, "^",
               p_.m_column, message);
}

int CZEBWatchParser::RunGrammar() {
  m_position = 0;
  m_column = 0;
  CWatchGrammar grammar(*this);
  return krvwatchparse(grammar);
}
