// The symbolic value the target interface keeps (a user stream channel's target address): the
// framework's symbolic value with the target interface's own symbol service as a second way
// to resolve it.
#pragma once

#include <functional>

#include "framework/header/SymbolicValue.h"

class CTargIntfSymbolicValue : public CSymbolicValue {
 public:
  // The symbol-to-value service: TRUE and the value when the text names something.
  using Resolver = std::function<BOOL(const char* text, DWORD* value)>;

  // A number is valid at once; else the resolver is asked, and its answer is a valid 4-byte value.
  BOOL Evaluate(const Resolver& resolver) {
    if (ParseNumber()) return TRUE;
    if (!resolver) return FALSE;
    DWORD value = 0;
    try {
      if (!resolver(m_strText.c_str(), &value)) return FALSE;
    } catch (...) {
      return FALSE;
    }
    SetValue(value, 4);
    return TRUE;
  }
};
