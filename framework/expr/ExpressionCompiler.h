// Folding and reverse trees of watch expressions. A CExpressionCompiler takes a parse tree
// (WatchParser.h), folds its constant parts and simplifies it in place, tells a constant from an
// expression over identifiers and from a single basic identifier (a variable, member or array
// element), finds the one basic identifier a conversion formula is built on, and builds the
// reverse tree that computes from a value of the whole formula the value of that identifier:
//
//   ExpressionCompiler::CExpressionCompiler compiler(parser.Parse("x*2+1", 0));
//   std::string name;
//   compiler.GetBasicExpressionTree(name);   // name "x"
//   compiler.GetReverseTree(7.0);            // ((+7.0) - 1) / 2
//
// Nothing here reads target memory or symbols; failures show as states and null results.
#pragma once

#include <cstdint>
#include <string>

#include "framework/expr/WatchParser.h"
#include "platform/core/Types.h"

namespace ExpressionCompiler {

enum tagExpressionState : int32_t {
  STATE_UNKNOWN = 0,  // not evaluated, or an operator the compiler does not fold
  STATE_ERROR = 1,
  STATE_VALUE = 2,
  STATE_IDENTIFIER = 3,        // an expression over identifiers
  STATE_BASIC_IDENTIFIER = 4,  // a variable, member or array element
};

enum tagValueKind : int32_t {
  VALUE_SIGNED = 1,
  VALUE_UNSIGNED = 2,
  VALUE_DOUBLE = 3,
};

// One node of the evaluation tree that mirrors a parse tree. A root works on its own deep copy of
// the tree; inner expressions share the root's tree.
class CExpression {
 public:
  CExpression(node_tag* node, CExpression* parent, CExpression* root);
  virtual ~CExpression();
  CExpression(const CExpression&) = delete;
  CExpression& operator=(const CExpression&) = delete;

  // Evaluates once; false when the state is then unknown or error.
  bool GetValue();

  union Number {
    int32_t i;
    uint32_t u;
    double d;
  };
  struct Value {
    int32_t kind;
    Number n;
  };

  int32_t GetState() const { return m_state; }
  int32_t GetKind() const { return m_kind; }
  int32_t GetSigned() const { return m_value.i; }
  uint32_t GetUnsigned() const { return m_value.u; }
  double GetDouble() const { return m_value.d; }
  node_tag* GetNode() const { return m_node; }

 protected:
  // The one basic identifier below this root, null when there is none or more than one.
  CExpression* GetSimpleExpression();
  static std::string GetName(const node_tag* node);

  int32_t m_state = STATE_UNKNOWN;
  int32_t m_kind = VALUE_UNSIGNED;
  Number m_value{};
  node_tag* m_node = nullptr;
  CExpression* m_parent = nullptr;
  CExpression* m_root = nullptr;
  CExpression* m_left = nullptr;
  CExpression* m_right = nullptr;
  CExpression* m_third = nullptr;

 private:
  friend class CExpressionCompiler;

  void Evaluate();
  CExpression* Make(node_tag* node) { return node ? new CExpression(node, this, m_root) : nullptr; }
  bool Operands(bool binary);
  void SetValue(const Value& value);
  void Synchronize();
  void DeleteChildren();
  bool SearchBasicIdentifier(CExpression*& found);

  // Operator handlers.
  void NOT_OP();
  void BIT_NEG_OP();
  void MODULO_OP();
  void BIT_AND_OP();
  void XOR_OP();
  void BIT_OR_OP();
  void MULTIPLY_OP();
  void DIVIDER_OP();
  void PLUS_OP();
  void MINUS_OP();
  void LEFT_OPF();
  void RIGHT_OPF();
  void POINT_OP();
  void PTR_OPF();
  void ARRAY();
  void ZeroNeutralBitwise(bool selfGivesZero);
  // Folds both operands with `fold` when they are values; true when it did (state error when
  // the fold failed).
  bool FoldBinary(bool (*fold)(int op, const Value& a, const Value& b, Value& result));
  // Folds the operand of a unary operator when it is a value; true when it did.
  bool FoldUnary(bool (*fold)(int op, const Value& a, const Value& b, Value& result));

  // Tree surgery.
  void TakeOver(CExpression*& operand);
  void BecomeUnaryMinusOfRight();
  void BecomeUnaryMinusOfLeft();
  void BecomeTwiceRight();
  void BecomePlusOne(bool real);
  void SetZero(bool real);
  void SetOne();
  // -(e) to e, for an operand that is a unary minus.
  void DropMinus(CExpression*& operand) { operand->TakeOver(operand->m_right); }

  bool IsMinusNode() const;
  bool IsValue() const { return m_state == STATE_VALUE; }
  bool IsIdentifier() const { return m_state == STATE_IDENTIFIER || m_state == STATE_BASIC_IDENTIFIER; }
  bool IsReal() const { return IsValue() && m_kind == VALUE_DOUBLE; }
  bool IsZero() const;
  bool IsIntegerZero() const { return IsZero() && !IsReal(); }
  bool IsOne() const;
  bool IsIntegerOne() const { return IsOne() && !IsReal(); }
  bool IsMinusOne() const;
  bool IsIntegerMinusOne() const { return IsMinusOne() && !IsReal(); }
  bool Equals(const CExpression* other) const;
};

class CExpressionCompiler : public CExpression {
 public:
  // Works on a deep copy of the tree.
  explicit CExpressionCompiler(node_tag* tree);
  ~CExpressionCompiler() override;

  void Init();
  // The simplified tree when the expression is over identifiers; null for a constant or an
  // expression that does not compile.
  node_tag* GetPreCompiledTree();
  // The basic identifier's node and name, when the expression has a reverse tree.
  node_tag* GetBasicExpressionTree(std::string& name);
  // The reverse tree with the value in its placeholder; null when there is none.
  node_tag* GetReverseTree(double value);
  node_tag* GetReverseTree(int value);
  node_tag* GetReverseTree(unsigned int value);
  // True when the formula masks its identifier with a constant.
  bool GetReverseValueMask(ULONG& mask) const;
  bool BuildReverseTree();
  int32_t GetCompileState() const { return m_compileState; }

 private:
  bool HaveReverseTree();
  node_tag* Reverse(CExpression* e);
  node_tag* PutIntoPlaceholder(NODE_TYPEtag kind, uint32_t integer, double real, bool negative);
  void FreeReverseTree() { CZEBWatchParser::__FreeNode(&m_reverse); }

  int32_t m_compileState = 0;
  node_tag* m_reverse = nullptr;
  node_tag* m_placeholder = nullptr;
  node_tag* m_basicNode = nullptr;
  std::string m_name;
  ULONG m_mask = 0xFFFFFFFF;
};

}  // namespace ExpressionCompiler
