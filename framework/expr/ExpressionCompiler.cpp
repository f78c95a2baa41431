/*
 * Evaluates a parse tree bottom-up through a parallel tree of CExpression objects and rewrites the
 * parse nodes in place, so that both trees keep the same shape. GetValue drives the work: Evaluate
 * creates the children and calls one handler per operator, and the handler evaluates its operands,
 * tries to fold two constants and otherwise tries a few algebraic rewrites. The free functions at
 * the top do the arithmetic on tagged values and know nothing of trees. On the simplified tree,
 * CExpressionCompiler looks for a single basic identifier and walks from it up to the root,
 * inverting each operator on the way. The result is cached under m_compileState, and the
 * GetReverseTree overloads then only fill in its placeholder.
 */
#include "framework/expr/ExpressionCompiler.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace ExpressionCompiler {

namespace {

using Value = CExpression::Value;

double ToDouble(const Value& v) {
  return v.kind == VALUE_SIGNED     ? static_cast<double>(v.n.i)
         : v.kind == VALUE_UNSIGNED ? static_cast<double>(v.n.u)
                                    : v.n.d;
}

bool Real(const Value& a, const Value& b) { return a.kind == VALUE_DOUBLE || b.kind == VALUE_DOUBLE; }
// A result is signed only when both operands are. Integer literals load as unsigned, so 3 - 5
// gives the unsigned 4294967294, while -3 + -5 gives the signed -8.
bool BothSigned(const Value& a, const Value& b) { return a.kind == VALUE_SIGNED && b.kind == VALUE_SIGNED; }

// +, -, * and / of two values; false for a division by zero.
bool Arithmetic(int op, const Value& a, const Value& b, Value& r) {
  // One real operand makes the whole operation real, so 1 / 2.0 is 0.5 while 1 / 2 is 0.
  if (Real(a, b)) {
    const double x = ToDouble(a), y = ToDouble(b);
    r.kind = VALUE_DOUBLE;
    switch (op) {
      case '+':
        r.n.d = x + y;
        return true;
      case '-':
        r.n.d = x - y;
        return true;
      case '*':
        r.n.d = x * y;
        return true;
      default:
        if (y == 0.0) return false;
        r.n.d = x / y;
        return true;
    }
  }
  // Testing the unsigned member covers signed operands too, because both members share the same 32
  // bits.
  if (op == '/' && b.n.u == 0) return false;
  r.kind = BothSigned(a, b) ? VALUE_SIGNED : VALUE_UNSIGNED;
  // Sum, difference and product have the same low 32 bits for signed and unsigned operands.
  // Working on the unsigned members makes overflow wrap, where signed overflow would be undefined.
  // Division does depend on the sign and is split below.
  switch (op) {
    case '+':
      r.n.u = a.n.u + b.n.u;
      return true;
    case '-':
      r.n.u = a.n.u - b.n.u;
      return true;
    case '*':
      r.n.u = a.n.u * b.n.u;
      return true;
    default:
      if (r.kind == VALUE_UNSIGNED)
        r.n.u = a.n.u / b.n.u;
      else  // INT_MIN / -1 does not fit: it wraps to INT_MIN
        r.n.i = (a.n.i == INT_MIN && b.n.i == -1) ? INT_MIN : a.n.i / b.n.i;
      return true;
  }
}

bool Modulo(int, const Value& a, const Value& b, Value& r) {
  // There is no remainder for real operands. Returning false puts the calling expression into the
  // error state, as a zero divisor does.
  if (Real(a, b) || b.n.u == 0) return false;
  if (BothSigned(a, b)) {
    r.kind = VALUE_SIGNED;
    r.n.i = b.n.i == -1 ? 0 : a.n.i % b.n.i;  // INT_MIN % -1 is 0
  } else {
    // One signed operand: the unsigned remainder, kept as a signed value.
    r.kind = a.kind == VALUE_UNSIGNED && b.kind == VALUE_UNSIGNED ? VALUE_UNSIGNED : VALUE_SIGNED;
    r.n.u = a.n.u % b.n.u;
  }
  return true;
}

bool Bitwise(int op, const Value& a, const Value& b, Value& r) {
  if (Real(a, b)) return false;
  r.kind = BothSigned(a, b) ? VALUE_SIGNED : VALUE_UNSIGNED;
  r.n.u = op == '&' ? (a.n.u & b.n.u) : op == '^' ? (a.n.u ^ b.n.u) : (a.n.u | b.n.u);
  return true;
}

bool Shift(int op, const Value& a, const Value& b, Value& r) {
  if (Real(a, b)) return false;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so only the low five bits of the
  // count are used: a count of 33 shifts by 1. The kind of the result follows the left operand
  // alone.
  const unsigned count = b.n.u & 31;
  r.kind = a.kind;
  if (op == LEFT_OP)
    r.n.u = a.n.u << count;
  else if (a.kind == VALUE_SIGNED)
    r.n.i = a.n.i >> count;  // arithmetic
  else
    r.n.u = a.n.u >> count;  // logical
  return true;
}

// The unary operators; the operand is `a`.
bool Unary(int op, const Value& a, const Value&, Value& r) {
  r = a;
  switch (op) {
    case '-':
      if (a.kind == VALUE_DOUBLE) {
        r.n.d = -a.n.d;
      } else {
        // Negation makes an unsigned literal signed: 5 becomes 0xFFFFFFFB, read as -5. Subtracting
        // from 0u also avoids the overflow that negating INT_MIN as a signed number would cause.
        r.kind = VALUE_SIGNED;
        r.n.u = 0u - a.n.u;
      }
      return true;
    case '~':
      if (a.kind == VALUE_DOUBLE) return false;
      r.n.u = ~a.n.u;
      return true;
    case '!':
      if (a.kind == VALUE_DOUBLE)
        r.n.d = a.n.d == 0.0 ? 1.0 : 0.0;
      else
        r.n.u = a.n.u == 0 ? 1 : 0;
      return true;
    default:  // unary plus
      return true;
  }
}

// Compares structure, not meaning: x*y and y*x are different. Two absent children count as equal,
// an absent and a present one do not.
bool NodesEqual(const node_tag* a, const node_tag* b) {
  if (!a || !b) return a == b;
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case NODE_OPERATOR:
      return a->value.code == b->value.code && NodesEqual(a->left, b->left) && NodesEqual(a->right, b->right) &&
             NodesEqual(a->third, b->third);
    case NODE_INTEGER:
    case NODE_BASIC_TYPE:
      return a->value.integer == b->value.integer;
    case NODE_FLOAT:
      return a->value.real == b->value.real;
    default:
      return std::strcmp(a->value.text, b->value.text) == 0;
  }
}

node_tag* OperatorNode(uint32_t code, node_tag* left, node_tag* right) {
  node_tag* node = NewNode(NODE_OPERATOR);
  node->value.code = code;
  node->left = left;
  node->right = right;
  return node;
}

}  // namespace

// ---- CExpression ----

CExpression::CExpression(node_tag* node, CExpression* parent, CExpression* root) : m_parent(parent) {
  // An inner expression points into the root's tree and owns no nodes. A root takes a deep copy,
  // so later rewrites never touch the caller's tree.
  if (root) {
    m_node = node;
    m_root = root;
  } else {
    m_node = CopyNodeTree(node);
    m_root = this;
  }
}

CExpression::~CExpression() {
  DeleteChildren();
  // Only the root frees parse nodes. An inner expression that did so would free nodes the root
  // frees again.
  if (m_root == this) CZEBWatchParser::__FreeNode(&m_node);
}

void CExpression::DeleteChildren() {
  delete m_left;
  delete m_right;
  delete m_third;
  m_left = m_right = m_third = nullptr;
}

bool CExpression::GetValue() {
  // Any state but unknown is final, so handlers run once. An operator without a handler stays
  // unknown and passes through Evaluate again at each query.
  if (m_state == STATE_UNKNOWN) Evaluate();
  return m_state != STATE_UNKNOWN && m_state != STATE_ERROR;
}

void CExpression::Evaluate() {
  if (!m_node) return;
  switch (m_node->kind) {
    case NODE_OPERATOR:
      // The null tests keep the children of an earlier pass, which exist when an operator that
      // stayed unknown is evaluated again; creating them anew would leak the old ones.
      if (!m_right) m_right = Make(m_node->right);
      if (!m_left) m_left = Make(m_node->left);
      if (!m_third) m_third = Make(m_node->third);
      switch (m_node->value.code) {
        case '!':
          NOT_OP();
          break;
        case '%':
          MODULO_OP();
          break;
        case '&':
          BIT_AND_OP();
          break;
        case '*':
          MULTIPLY_OP();
          break;
        case '+':
          PLUS_OP();
          break;
        case '-':
          MINUS_OP();
          break;
        case '.':
          POINT_OP();
          break;
        case '/':
          DIVIDER_OP();
          break;
        case '^':
          XOR_OP();
          break;
        case '|':
          BIT_OR_OP();
          break;
        case '~':
          BIT_NEG_OP();
          break;
        case RIGHT_OP:
          RIGHT_OPF();
          break;
        case LEFT_OP:
          LEFT_OPF();
          break;
        case PTR_OP:
          PTR_OPF();
          break;
        case ARRAY_OP:
          ARRAY();
          break;
        default:
          break;  // relational, logical, conditional, casts, sizeof...: not folded
      }
      break;
    case NODE_INTEGER:
      m_state = STATE_VALUE;
      // A literal has no sign of its own; a negative number is a unary minus over its magnitude,
      // and Synchronize writes folded values back in that form.
      m_kind = VALUE_UNSIGNED;
      m_value.u = m_node->value.integer;
      break;
    case NODE_FLOAT:
      m_state = STATE_VALUE;
      m_kind = VALUE_DOUBLE;
      m_value.d = m_node->value.real;
      break;
    case NODE_IDENTIFIER:
      m_state = STATE_BASIC_IDENTIFIER;
      break;
    default:
      break;
  }
}

bool CExpression::Operands(bool binary) {
  // Error is assumed first. A handler that returns early without setting a state therefore reports
  // an error, and each one relies on this call coming before its own state change.
  m_state = STATE_ERROR;
  if (!m_right || !m_right->GetValue()) return false;
  return !binary || (m_left && m_left->GetValue());
}

void CExpression::SetValue(const Value& value) {
  m_state = STATE_VALUE;
  m_kind = value.kind;
  m_value = value.n;
  Synchronize();
}

// Writes the value into the node: a constant, or a unary minus over the magnitude.
void CExpression::Synchronize() {
  // For the signed value -5 the bits are 0xFFFFFFFB, so the magnitude is 0u - 0xFFFFFFFB = 5 and
  // the node becomes a minus over 5. INT_MIN works as well, since its magnitude 0x80000000 fits an
  // unsigned number. The value is read before the node is cleared.
  bool negative = false;
  uint32_t magnitude = 0;
  double real = 0;
  if (m_kind == VALUE_DOUBLE) {
    negative = m_value.d < 0;
    real = std::fabs(m_value.d);
  } else {
    negative = m_kind == VALUE_SIGNED && m_value.i < 0;
    magnitude = negative ? 0u - m_value.u : m_value.u;
  }
  DeleteChildren();
  ClearNode(m_node);
  node_tag* constant = m_node;
  if (negative) {
    m_node->value.code = '-';
    constant = m_node->right = NewNode(NODE_INTEGER);
  }
  if (m_kind == VALUE_DOUBLE) {
    constant->kind = NODE_FLOAT;
    constant->value.real = real;
  } else {
    constant->kind = NODE_INTEGER;
    constant->value.integer = magnitude;
  }
  // The child expression is rebuilt and evaluated so that IsMinusNode also recognises a folded
  // negative constant. This is what lets x + (-3) become x - 3.
  if (negative) {
    m_right = Make(m_node->right);
    m_right->GetValue();
  }
}

// True for a unary minus over an identifier expression and for a folded negative constant. The
// check of m_right guarantees that DropMinus has an operand to take over.
bool CExpression::IsMinusNode() const {
  return m_node && m_node->kind == NODE_OPERATOR && m_node->value.code == '-' && !m_node->left && m_node->right &&
         m_right;
}

bool CExpression::IsZero() const {
  if (!IsValue()) return false;
  return m_kind == VALUE_DOUBLE ? m_value.d == 0.0 : m_value.u == 0;
}

bool CExpression::IsOne() const {
  if (!IsValue()) return false;
  return m_kind == VALUE_DOUBLE ? m_value.d == 1.0 : m_value.u == 1;
}

// The unsigned value 0xFFFFFFFF has the same bits as -1 but does not count as minus one.
bool CExpression::IsMinusOne() const {
  if (!IsValue()) return false;
  return m_kind == VALUE_DOUBLE ? m_value.d == -1.0 : m_kind == VALUE_SIGNED && m_value.i == -1;
}

bool CExpression::Equals(const CExpression* other) const {
  // The states must match too, so a constant never equals an identifier expression. Among
  // constants the kind must match as well: 1 and 1.0 differ.
  if (!other || other->m_root != m_root || other->m_state != m_state) return false;
  if (IsValue()) {
    if (m_kind != other->m_kind) return false;
    return m_kind == VALUE_DOUBLE ? m_value.d == other->m_value.d : m_value.u == other->m_value.u;
  }
  return IsIdentifier() && NodesEqual(m_node, other->m_node);
}

// ---- folding and simplification ----

bool CExpression::FoldBinary(bool (*fold)(int, const Value&, const Value&, Value&)) {
  // A true result means that the handler must return at once, whether folding worked or not:
  // SetValue deletes the children, so m_left and m_right are gone, and after a failed fold the
  // state has to stay error.
  if (!m_left->IsValue() || !m_right->IsValue()) return false;
  Value result{};
  if (fold(static_cast<int>(m_node->value.code), Value{m_left->m_kind, m_left->m_value},
           Value{m_right->m_kind, m_right->m_value}, result))
    SetValue(result);
  else
    m_state = STATE_ERROR;
  return true;
}

bool CExpression::FoldUnary(bool (*fold)(int, const Value&, const Value&, Value&)) {
  if (!m_right->IsValue()) return false;
  // The operand is copied because SetValue deletes m_right.
  const Value operand{m_right->m_kind, m_right->m_value};
  Value result{};
  if (fold(static_cast<int>(m_node->value.code), operand, operand, result))
    SetValue(result);
  else
    m_state = STATE_ERROR;
  return true;
}

void CExpression::NOT_OP() {
  if (!Operands(false) || FoldUnary(Unary)) return;
  m_state = STATE_IDENTIFIER;
}

// Both operators share one path because FoldUnary passes the node's own operator code to Unary,
// which picks the operation.
void CExpression::BIT_NEG_OP() { NOT_OP(); }

void CExpression::PLUS_OP() {
  if (!m_node->left) {
    if (!Operands(false) || FoldUnary(Unary)) return;
    m_state = STATE_IDENTIFIER;
    if (m_right->IsMinusNode()) TakeOver(m_right);  // +(-e) is -e
    return;
  }
  if (!Operands(true) || FoldBinary(Arithmetic)) return;
  // At most one rewrite is applied, in the order of the tests, and its result is not matched
  // again: x + (-x) becomes x - x and stays so. Only an integer zero is dropped, because a 0.0
  // makes the sum real by the rule in Arithmetic.
  m_state = STATE_IDENTIFIER;
  if (m_right->IsMinusNode()) {  // a + (-b) is a - b
    m_node->value.code = '-';
    DropMinus(m_right);
  } else if (m_left->Equals(m_right)) {
    BecomeTwiceRight();
  } else if (m_left->IsIntegerZero()) {
    TakeOver(m_right);
  } else if (m_right->IsIntegerZero()) {
    TakeOver(m_left);
  }
}

void CExpression::MINUS_OP() {
  if (!m_node->left) {
    if (!Operands(false) || FoldUnary(Unary)) return;
    m_state = STATE_IDENTIFIER;
    // The node stays as a unary plus, which Reverse can pass through unchanged.
    if (m_right->IsMinusNode()) {  // -(-e) is +e
      m_node->value.code = '+';
      DropMinus(m_right);
    }
    return;
  }
  if (!Operands(true) || FoldBinary(Arithmetic)) return;
  m_state = STATE_IDENTIFIER;
  if (m_right->IsMinusNode()) {  // a - (-b) is a + b
    m_node->value.code = '+';
    DropMinus(m_right);
  } else if (m_left->Equals(m_right)) {
    SetZero(false);
  } else if (m_left->IsIntegerZero()) {
    // 0 - x becomes -x, with the left operand removed.
    BecomeUnaryMinusOfRight();
  } else if (m_right->IsIntegerZero()) {
    TakeOver(m_left);
  } else if (m_right->IsMinusOne()) {
    BecomePlusOne(m_right->IsReal());
  }
}

void CExpression::MULTIPLY_OP() {
  if (!Operands(true) || FoldBinary(Arithmetic)) return;
  m_state = STATE_IDENTIFIER;
  // (-a) * (-b) becomes a * b. The other factor may be a constant: (-x) * (-2) becomes x * 2.
  if (m_left->IsMinusNode() && m_right->IsMinusNode()) {
    DropMinus(m_left);
    DropMinus(m_right);
  } else if (m_left->IsZero()) {
    // A product with zero becomes a constant of the zero's own kind, so the identifier vanishes
    // and no reverse tree has to divide by zero.
    SetZero(m_left->IsReal());
  } else if (m_right->IsZero()) {
    SetZero(m_right->IsReal());
  } else if (m_left->IsIntegerOne()) {
    // A factor of 1.0 is kept, since it makes the product real; only the integer 1 is neutral.
    TakeOver(m_right);
  } else if (m_right->IsIntegerOne()) {
    TakeOver(m_left);
  } else if (m_left->IsIntegerMinusOne()) {
    BecomeUnaryMinusOfRight();
  } else if (m_right->IsIntegerMinusOne()) {
    BecomeUnaryMinusOfLeft();
  }
}

void CExpression::DIVIDER_OP() {
  if (!Operands(true) || FoldBinary(Arithmetic)) return;
  // The fold above handles a zero divisor only for two constants. Here the dividend is an
  // identifier expression, as in x / 0, and the error state set by Operands remains.
  if (m_right->IsZero()) return;  // error
  m_state = STATE_IDENTIFIER;
  if (m_left->IsMinusNode() && m_right->IsMinusNode()) {
    DropMinus(m_left);
    DropMinus(m_right);
  } else if (m_left->Equals(m_right)) {
    SetOne();
  } else if (m_left->IsZero()) {
    SetZero(m_left->IsReal());
  } else if (m_right->IsIntegerOne()) {
    TakeOver(m_left);
  } else if (m_right->IsIntegerMinusOne()) {
    BecomeUnaryMinusOfLeft();
  }
}

void CExpression::MODULO_OP() {
  if (!Operands(true) || FoldBinary(Modulo)) return;
  if (m_right->IsZero()) return;  // error
  m_state = STATE_IDENTIFIER;
  if (m_left->Equals(m_right))
    SetZero(false);
  else if (m_left->IsZero())
    SetZero(m_left->IsReal());
  else if (m_right->IsOne() || m_right->IsMinusOne())
    SetZero(m_right->IsReal());
}

void CExpression::BIT_AND_OP() {
  if (!Operands(true) || FoldBinary(Bitwise)) return;
  m_state = STATE_IDENTIFIER;
  if (m_left->Equals(m_right))
    TakeOver(m_left);
  else if (m_left->IsZero())
    SetZero(m_left->IsReal());
  else if (m_right->IsZero())
    SetZero(m_right->IsReal());
}

// ^ and |: integer zero is neutral, a double zero is an error; x ^ x is 0 and x | x is x.
void CExpression::ZeroNeutralBitwise(bool selfGivesZero) {
  if (!Operands(true) || FoldBinary(Bitwise)) return;
  if ((m_left->IsZero() && m_left->IsReal()) || (m_right->IsZero() && m_right->IsReal())) return;  // error
  m_state = STATE_IDENTIFIER;
  if (m_left->Equals(m_right)) {
    if (selfGivesZero)
      SetZero(false);
    else
      TakeOver(m_left);
  } else if (m_left->IsIntegerZero()) {
    TakeOver(m_right);
  } else if (m_right->IsIntegerZero()) {
    TakeOver(m_left);
  }
}

void CExpression::XOR_OP() { ZeroNeutralBitwise(true); }

void CExpression::BIT_OR_OP() { ZeroNeutralBitwise(false); }

void CExpression::LEFT_OPF() {
  if (!Operands(true) || FoldBinary(Shift)) return;
  // A zero stays zero for any count, so this test comes before the count is examined.
  if (m_left->IsZero()) {
    m_state = STATE_IDENTIFIER;
    SetZero(m_left->IsReal());
    return;
  }
  if (m_right->IsReal()) return;  // error
  m_state = STATE_IDENTIFIER;
  if (m_right->IsIntegerZero()) TakeOver(m_left);
}

// Left and right shifts simplify alike, and Shift tells them apart by the operator code that
// FoldBinary takes from the node.
void CExpression::RIGHT_OPF() { LEFT_OPF(); }

void CExpression::POINT_OP() {
  if (!Operands(true)) return;
  // The whole path counts as one basic identifier: in a.b both names are identifiers, yet the
  // search stops at the dot and finds one. Operands of any other state leave the error set by
  // Operands.
  if (m_left->IsIdentifier() && m_right->IsIdentifier()) m_state = STATE_BASIC_IDENTIFIER;
}

void CExpression::PTR_OPF() { POINT_OP(); }

void CExpression::ARRAY() {
  // With a constant index, a[2+1] is a basic identifier whose index node has already been folded
  // to 3. With an index such as i, a[i] is only an expression over identifiers, and the search
  // below it finds both a and i.
  if (!Operands(true) || !m_left->IsIdentifier()) return;
  if (m_right->IsValue())
    m_state = STATE_BASIC_IDENTIFIER;
  else if (m_right->IsIdentifier())
    m_state = STATE_IDENTIFIER;
}

// ---- tree surgery ----

// This expression and its node take over the operand's node, state, value and children; the other
// operands are deleted.
void CExpression::TakeOver(CExpression*& operand) {
  CExpression* taken = operand;
  // The operand is a reference to one of this object's own child pointers. Clearing it keeps
  // DeleteChildren from deleting the object that is still being read.
  operand = nullptr;
  node_tag* node = taken->m_node;
  // The operand's node is unhooked before this node is cleared, because its contents are copied
  // afterwards.
  for (node_tag** child : {&m_node->left, &m_node->right, &m_node->third})
    if (*child == node) *child = nullptr;
  DeleteChildren();
  ClearNode(m_node);
  *m_node = *node;  // the text and children move with it
  // Only the emptied shell is deleted; its text and children now belong to m_node.
  delete node;
  m_state = taken->m_state;
  m_kind = taken->m_kind;
  m_value = taken->m_value;
  m_left = taken->m_left;
  m_right = taken->m_right;
  m_third = taken->m_third;
  // Reverse climbs through m_parent, so the adopted children must point to their new parent.
  for (CExpression* child : {m_left, m_right, m_third})
    if (child) child->m_parent = this;
  // Without this the destructor of the taken object would delete the children that were just
  // adopted.
  taken->m_left = taken->m_right = taken->m_third = nullptr;
  taken->m_node = nullptr;
  delete taken;
}

void CExpression::BecomeUnaryMinusOfRight() {
  // A missing left child is what marks a minus as unary, so the left node and the left expression
  // must go together.
  m_node->value.code = '-';
  CZEBWatchParser::__FreeNode(&m_node->left);
  delete m_left;
  m_left = nullptr;
}

void CExpression::BecomeUnaryMinusOfLeft() {
  // Nodes and expressions are swapped together to keep the two trees in step.
  std::swap(m_node->left, m_node->right);
  std::swap(m_left, m_right);
  BecomeUnaryMinusOfRight();
}

// x + x as 2 * x: the left operand becomes the constant 2.
void CExpression::BecomeTwiceRight() {
  // Besides being shorter, the product leaves one identifier where the sum had two, so x + x can
  // have a reverse tree.
  m_node->value.code = '*';
  m_left->DeleteChildren();
  ClearNode(m_left->m_node);
  m_left->m_node->kind = NODE_INTEGER;
  m_left->m_node->value.integer = 2;
  // Resetting the state makes GetValue load the constant from the rewritten node.
  m_left->m_state = STATE_UNKNOWN;
  m_left->GetValue();
}

// x - (-1) as x + 1: the right operand becomes the constant 1.
void CExpression::BecomePlusOne(bool real) {
  m_node->value.code = '+';
  m_right->DeleteChildren();
  ClearNode(m_right->m_node);
  if (real) {
    m_right->m_node->kind = NODE_FLOAT;
    m_right->m_node->value.real = 1.0;
  } else {
    m_right->m_node->kind = NODE_INTEGER;
    m_right->m_node->value.integer = 1;
  }
  m_right->m_state = STATE_UNKNOWN;
  m_right->GetValue();
}

void CExpression::SetZero(bool real) {
  Value zero{real ? VALUE_DOUBLE : VALUE_UNSIGNED, {}};
  if (real) zero.n.d = 0.0;
  SetValue(zero);
}

void CExpression::SetOne() {
  Value one{VALUE_UNSIGNED, {}};
  one.n.u = 1;
  SetValue(one);
}

// ---- the basic identifier ----

bool CExpression::SearchBasicIdentifier(CExpression*& found) {
  // `found` carries the hit from one subtree to the next, and a second hit ends the search with
  // false, even for the same variable: x*2 + x has no single identifier. Constants are skipped,
  // and a basic identifier is not entered, so a.b counts once.
  for (CExpression* child : {m_left, m_right, m_third}) {
    if (!child) continue;
    if (child->m_state == STATE_BASIC_IDENTIFIER) {
      if (found) return false;
      found = child;
    } else if (child->m_state == STATE_IDENTIFIER) {
      if (!child->SearchBasicIdentifier(found)) return false;
    }
  }
  return true;
}

CExpression* CExpression::GetSimpleExpression() {
  // A lone variable has the basic state and is turned away here, so plain "x" gets no reverse
  // tree.
  if (m_state != STATE_IDENTIFIER) return nullptr;
  CExpression* found = nullptr;
  return SearchBasicIdentifier(found) ? found : nullptr;
}

// Rebuilds the source text of a path, for example "a.b[3]" from nested nodes. Operators that are
// not part of a path give an empty text, which BuildReverseTree takes as failure.
std::string CExpression::GetName(const node_tag* node) {
  if (!node) return "";
  switch (node->kind) {
    case NODE_OPERATOR:
      switch (node->value.code) {
        case '.':
          return GetName(node->left) + "." + GetName(node->right);
        case PTR_OP:
          return GetName(node->left) + "->" + GetName(node->right);
        case ARRAY_OP:
          return GetName(node->left) + "[" + GetName(node->right) + "]";
        default:
          return "";
      }
    case NODE_INTEGER:
      return std::to_string(node->value.integer);
    case NODE_IDENTIFIER:
      return node->value.text;
    default:
      return "";
  }
}

// ---- CExpressionCompiler ----

CExpressionCompiler::CExpressionCompiler(node_tag* tree) : CExpression(tree, nullptr, nullptr) { Init(); }

CExpressionCompiler::~CExpressionCompiler() { FreeReverseTree(); }

// Only forgets the pointers, so FreeReverseTree must run first when a reverse tree exists.
// m_compileState is left for the caller to set.
void CExpressionCompiler::Init() {
  m_reverse = nullptr;
  m_placeholder = nullptr;
  m_basicNode = nullptr;
  m_name.clear();
  m_mask = 0xFFFFFFFF;
}

// m_compileState is 0 before a result is known, 1 when no reverse tree could be built, 2 when the
// simplified tree is over identifiers and 3 when the reverse tree exists. The returned tree still
// belongs to this object.
node_tag* CExpressionCompiler::GetPreCompiledTree() {
  if (m_compileState == 0) {
    GetValue();
    if (IsIdentifier()) m_compileState = 2;
  }
  return m_compileState == 2 || m_compileState == 3 ? m_node : nullptr;
}

bool CExpressionCompiler::HaveReverseTree() {
  if (m_compileState == 3) return true;
  if (m_compileState == 1) return false;
  return BuildReverseTree();
}

// R(e): the value e must take for the whole expression to take the placeholder's value.
node_tag* CExpressionCompiler::Reverse(CExpression* e) {
  // For x*2+1 the recursion climbs from x over the product to the root, which yields the
  // placeholder v. On the way back the sum gives v - 1 and the product (v - 1) / 2, so 7 leads to
  // 3.
  CExpression* parent = e->m_parent;
  if (!parent) {
    node_tag* value = NewNode(NODE_FLOAT);
    // The placeholder is a signed wrapper around a number, so that PutIntoPlaceholder can change
    // sign and magnitude without rebuilding the tree.
    m_placeholder = OperatorNode('+', nullptr, value);
    return m_placeholder;
  }
  const uint32_t op = parent->m_node->value.code;
  const bool unary = !parent->m_node->left;
  // Operators are checked before climbing further and nodes are created only on the way back, so a
  // formula that cannot be reversed fails before anything is allocated.
  if (unary && op != '+' && op != '-') return nullptr;
  if (!unary && op != '*' && op != '+' && op != '-' && op != '/' && op != '&') return nullptr;
  node_tag* above = Reverse(parent);
  if (!above) return nullptr;
  if (unary) return op == '+' ? above : OperatorNode('-', nullptr, above);
  const bool left = parent->m_left == e;
  CExpression* other = left ? parent->m_right : parent->m_left;
  // The sibling is a constant, since the search found no second identifier. It is copied because
  // the reverse tree is freed separately from the simplified one.
  node_tag* c = CopyNodeTree(other ? other->m_node : nullptr);
  switch (op) {
    case '*':
      return OperatorNode('/', above, c);
    case '+':
      return OperatorNode('-', above, c);
    case '-':
      // The side matters for - and /: from e - c = v follows e = v + c, but from c - e = v follows
      // e = c - v. Likewise e / c gives v * c and c / e gives c / v.
      return left ? OperatorNode('+', above, c) : OperatorNode('-', c, above);
    case '/':
      return left ? OperatorNode('*', above, c) : OperatorNode('/', c, above);
    default:
      // A masking constant is remembered for GetReverseValueMask: x & 15 sets the mask to 15.
      if (c && c->kind == NODE_INTEGER) m_mask = c->value.integer;
      return OperatorNode('&', above, c);
  }
}

bool CExpressionCompiler::BuildReverseTree() {
  FreeReverseTree();
  Init();
  m_compileState = 0;
  GetValue();
  if (CExpression* basic = GetSimpleExpression()) {
    // This points into the simplified tree, which the root owns, not into the reverse tree.
    m_basicNode = basic->m_node;
    m_reverse = Reverse(basic);
  }
  if (m_reverse && m_placeholder && m_basicNode) m_name = GetName(m_basicNode);
  // The name doubles as the success flag: it stays empty when there is no single identifier, when
  // an operator cannot be reversed or when the path has no text.
  if (m_name.empty()) {
    FreeReverseTree();
    Init();
    m_compileState = 1;
    return false;
  }
  m_compileState = 3;
  return true;
}

node_tag* CExpressionCompiler::GetBasicExpressionTree(std::string& name) {
  const bool ok = HaveReverseTree();
  name.clear();
  if (!ok) return nullptr;
  name = m_name;
  return m_basicNode;
}

// The same tree is handed out at every call with its placeholder overwritten, so a caller must be
// done with one value before asking for the next, and must not free the tree.
node_tag* CExpressionCompiler::PutIntoPlaceholder(NODE_TYPEtag kind, uint32_t integer, double real, bool negative) {
  if (!HaveReverseTree()) return nullptr;
  m_placeholder->value.code = negative ? '-' : '+';
  node_tag* value = m_placeholder->right;
  // The kind changes along with the value, since one placeholder serves both real and integer
  // input.
  value->kind = kind;
  if (kind == NODE_FLOAT)
    value->value.real = real;
  else
    value->value.integer = integer;
  return m_reverse;
}

node_tag* CExpressionCompiler::GetReverseTree(double value) {
  return PutIntoPlaceholder(NODE_FLOAT, 0, std::fabs(value), value < 0);
}

node_tag* CExpressionCompiler::GetReverseTree(int value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // The sign goes into the placeholder's operator and the magnitude into its number: -3 becomes a
  // minus over 3. The unsigned subtraction also handles INT_MIN.
  return PutIntoPlaceholder(NODE_INTEGER, value < 0 ? 0u - bits : bits, 0, value < 0);
}

node_tag* CExpressionCompiler::GetReverseTree(unsigned int value) {
  return PutIntoPlaceholder(NODE_INTEGER, value, 0, false);
}

bool CExpressionCompiler::GetReverseValueMask(ULONG& mask) const {
  // Reports what the last build of the reverse tree found and does not start one itself. All bits
  // set stands for no mask.
  mask = m_mask;
  return m_mask != 0xFFFFFFFF;
}

}  // namespace ExpressionCompiler
