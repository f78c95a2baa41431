/*
 * Balances AddRef and Release across construction, copying and destruction, so each non-empty
 * object owns exactly one reference.
 */
#include "framework/charts/HostVar.h"

CHostVar::CHostVar(IZebHostVariableContainer* container, LONG index) {
  if (!container) return;
  IUnknown* variable = nullptr;
  if (SUCCEEDED(container->GetVariable(index, &variable)) && variable)
    variable->QueryInterface(IID_IHostVariable, reinterpret_cast<void**>(&m_pVar));
  if (variable) variable->Release();
}

CHostVar::CHostVar(const CHostVar& other) : m_pVar(other.m_pVar) {
  if (m_pVar) m_pVar->AddRef();
}

CHostVar& CHostVar::operator=(const CHostVar& other) {
  if (m_pVar == other.m_pVar) return *this;
  // AddRef comes before Release, so the incoming object survives even if releasing the old one
  // drops its last other reference.
  if (other.m_pVar) other.m_pVar->AddRef();
  if (m_pVar) m_pVar->Release();
  m_pVar = other.m_pVar;
  return *this;
}

CHostVar::~CHostVar() {
  if (m_pVar) m_pVar->Release();
}
