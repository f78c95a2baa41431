// The watch expression language of a debugger front end: a small C-like expression language for
// watch windows and breakpoint conditions. CZEBWatchParser scans and parses one text into a tree
// of node_tag records:
//
//   CZEBWatchParser parser(CAddressValue(), &symbols, 1024);
//   if (node_tag* root = parser.Parse("s.a * 4", 0)) ...   // '*' over ('.' over s and a) and 4
//
// Identifiers are classified through the debug server's symbols: a name under which the symbols
// describe a type with members is a type name (usable in casts and as "T->m"), any other name an
// identifier. The text is parsed wrapped in parentheses, so comments are legal only between
// top-level pieces, and the first piece's tree is the result.
//
// Each parser keeps its scanner and parser state itself; parses are still serialised process-wide.
// A syntax error is reported on the attached error stream as the wrapped text with the column, a
// caret under the column and the message ("parse error", "parser stack overflow"). Input that
// does not fit the buffers is refused with a syntax error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/targdata/SymbolTags.h"
#include "platform/core/Types.h"

class CSymbolProcessing;
struct IZebHostVariableContainer;

// The kinds of tree nodes.
enum NODE_TYPEtag : int32_t {
  NODE_OPERATOR = 0,
  NODE_INTEGER = 1,      // unsigned 32-bit value
  NODE_FLOAT = 2,        // double
  NODE_TYPE_NAME = 3,    // text
  NODE_IDENTIFIER = 4,   // text
  NODE_BASIC_TYPE = 5,   // the code of a type keyword or keyword combination
  NODE_STRUCT_TYPE = 6,  // text "struct " + name
  NODE_UNION_TYPE = 7,   // text "union " + name
  NODE_ENUM_TYPE = 8,    // text "enum " + name
};

// Token, operator and type codes; single-character operators use their character code.
enum C_TOKENtag : int32_t {
  RIGHT_OP = 258,
  LEFT_OP = 259,
  PTR_OP = 260,
  AND_OP = 261,
  OR_OP = 262,
  LE_OP = 263,
  GE_OP = 264,
  EQ_OP = 265,
  NE_OP = 266,
  SIZEOF_OP = 267,
  ENDOF_OP = 268,
  SFR_NAMESPACE = 269,
  T_CHAR = 270,
  T_FLOAT = 271,
  T_INT = 272,
  T_LONG = 273,
  T_DOUBLE = 274,
  T_ENUM = 275,
  T_SHORT = 276,
  T_SIGNED = 277,
  T_STRUCT = 278,
  T_UNION = 279,
  T_UNSIGNED = 280,
  T_VOID = 281,
  T_BIT = 282,
  T_BITWORD = 283,
  CONSTANT = 284,
  FCONSTANT = 285,
  STRING_LITERAL = 286,
  IDENTIFIER = 287,
  TYPE_NAME = 288,
  COMMENT = 289,
  T_UNSIGNED_CHAR = 290,
  T_SIGNED_CHAR = 291,
  T_UNSIGNED_INT = 292,
  T_SIGNED_INT = 293,
  T_UNSIGNED_LONG = 294,
  T_SIGNED_LONG = 295,
  T_SHORT_INT = 296,
  T_SHORT_UNSIGNED_INT = 297,
  T_LONG_INT = 298,
  T_LONG_UNSIGNED_INT = 299,
  T_LONG_LONG_INT = 300,
  T_LONG_LONG_UNSIGNED_INT = 301,
  CONDITIONAL_OP = 303,  // left condition, right true value, third false value
  CAST_OP = 304,         // left type, right operand
  POINTER_TYPE = 305,    // left type, right pointer chain
  ARRAY_OP = 306,        // left array, right index
};

// One tree node. A unary operator keeps its operand in right; sizeof, endof and the register
// prefix keep theirs in left. A node owns its children and its text.
struct node_tag {
  NODE_TYPEtag kind = NODE_OPERATOR;
  union {
    uint32_t code;     // operator or basic type code
    uint32_t integer;  // NODE_INTEGER
    double real;       // NODE_FLOAT
    char* text;        // the text kinds
  } value{};
  node_tag* left = nullptr;
  node_tag* right = nullptr;
  node_tag* third = nullptr;
};

// Every node made during one parse, in creation order.
struct node_chain_tag {
  node_chain_tag* next = nullptr;
  node_tag* node = nullptr;
};

// Node helpers shared by the parser and the compiler.
bool NodeHasText(const node_tag* node);
node_tag* NewNode(NODE_TYPEtag kind);
node_tag* NewTextNode(NODE_TYPEtag kind, const char* text);
// A deep copy with every text copied; null for null.
node_tag* CopyNodeTree(const node_tag* node);
// Frees the node's text and children and leaves it an operator node without children.
void ClearNode(node_tag* node);

class CZEBWatchParser {
 public:
  CZEBWatchParser(CAddressValue address, CSymbolProcessing* symbols, ULONG bufferSize);
  virtual ~CZEBWatchParser();
  CZEBWatchParser(const CZEBWatchParser&) = delete;
  CZEBWatchParser& operator=(const CZEBWatchParser&) = delete;

  // The tree of the text, owned by the parser until FreeNodes, the next Parse or destruction;
  // null on a syntax error. The integer is not used.
  node_tag* Parse(const char* text, int unused = 0);
  virtual void FreeNodes();

  // The next line of the error (trace) stream, kept in the token buffer; null when none is
  // attached or at its end. Streams are rewound after each parse, and the error stream holds the
  // report of the last parse only. Lines are cut at the buffer size less one.
  const char* Error();
  const char* Diagnose();

  // Streams opened by the caller; the parser closes them at destruction and then deletes the
  // named file (none when `file` is null). A stream that can no longer be flushed is closed.
  void AttachErrorStream(FILE* stream, const char* file = nullptr);
  void AttachTraceStream(FILE* stream, const char* file = nullptr);

  void SetHostVariableContainer(IZebHostVariableContainer* container) { m_pHostVariables = container; }

  static void __FreeNode(node_tag** node);
  static void __FreeBranches(node_tag* node);
  static void __FreeGarbage(node_chain_tag* chain);

 private:
  friend class CWatchGrammar;

  struct CStream {
    FILE* stream = nullptr;
    std::string file;
    void Close();
    void Rewind();
    void Empty();
  };

  // Runs the grammar on the expression buffer; 0 on success.
  int RunGrammar();
  const char* ReadLine(CStream& stream);
  void FreeChainLinks();

  ULONG m_bufferSize;
  char* m_expression;  // the wrapped input
  char* m_token;       // the last text token; the line buffer of Error and Diagnose
  CStream m_trace;
  CStream m_error;
  node_tag* m_root = nullptr;
  node_chain_tag* m_chain = nullptr;
  node_chain_tag* m_chainTail = nullptr;
  CAddressValue m_address;
  CSymbolProcessing* m_pSymbols;
  IZebHostVariableContainer* m_pHostVariables = nullptr;
  // Scanner state of the running parse.
  size_t m_position = 0;
  int m_column = 0;
};
