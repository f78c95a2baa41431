// Parse trees as short texts for the watch language tests: "(op left right [third])", "_" for a
// missing child, integers as numbers, floats with an "f" in front, basic types as
// "basic:<code>", type names as "type:<name>", struct, union and enum names in brackets.
#pragma once

#include <cstdio>
#include <string>

#include "framework/expr/WatchParser.h"

namespace watchtest {

inline std::string OpName(uint32_t code) {
  switch (code) {
    case RIGHT_OP:
      return ">>";
    case LEFT_OP:
      return "<<";
    case PTR_OP:
      return "->";
    case AND_OP:
      return "&&";
    case OR_OP:
      return "||";
    case LE_OP:
      return "<=";
    case GE_OP:
      return ">=";
    case EQ_OP:
      return "==";
    case NE_OP:
      return "!=";
    case SIZEOF_OP:
      return "sizeof";
    case ENDOF_OP:
      return "endof";
    case SFR_NAMESPACE:
      return "sfr::";
    case CONDITIONAL_OP:
      return "?:";
    case CAST_OP:
      return "cast";
    case POINTER_TYPE:
      return "ptrtype";
    case ARRAY_OP:
      return "[]";
    default:
      return code < 256 ? std::string(1, static_cast<char>(code)) : "op" + std::to_string(code);
  }
}

inline std::string Dump(const node_tag* n) {
  if (!n) return "_";
  char number[64];
  switch (n->kind) {
    case NODE_OPERATOR:
      return "(" + OpName(n->value.code) + " " + Dump(n->left) + " " + Dump(n->right) +
             (n->third ? " " + Dump(n->third) : "") + ")";
    case NODE_INTEGER:
      return std::to_string(n->value.integer);
    case NODE_FLOAT:
      std::snprintf(number, sizeof number, "f%g", n->value.real);
      return number;
    case NODE_BASIC_TYPE:
      return "basic:" + std::to_string(n->value.code);
    case NODE_TYPE_NAME:
      return std::string("type:") + n->value.text;
    case NODE_IDENTIFIER:
      return n->value.text;
    default:
      return "[" + std::string(n->value.text) + "]";
  }
}

}  // namespace watchtest
