// One variable of the host's variable container, held with one reference; copies share it.
#pragma once

#include "interfaces/ZebHostVariables.h"

class CHostVar {
 public:
  CHostVar() = default;
  // The container's variable at index; empty when there is none or it is no host variable.
  CHostVar(IZebHostVariableContainer* container, LONG index);
  CHostVar(const CHostVar& other);
  CHostVar& operator=(const CHostVar& other);
  ~CHostVar();

  IHostVariable* Get() const { return m_pVar; }
  bool IsEmpty() const { return m_pVar == nullptr; }

 private:
  IHostVariable* m_pVar = nullptr;
};
