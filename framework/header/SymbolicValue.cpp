/*
 * Turns text into a 32-bit value and a size, trying a plain number first and the debug server
 * second. ZEBCreateExprEvaluator fetches the evaluator through a command on the server, and
 * Resolve feeds it the address expression. The value, valid flag and size are cleared before each
 * attempt and set together at its end, so a failed attempt leaves an invalid value.
 */
#include "framework/header/SymbolicValue.h"

#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

HRESULT ZEBCreateExprEvaluator(IUnknown* debugServer, IZebExprEvaluator** evaluator) {
  if (!evaluator) return E_POINTER;
  *evaluator = nullptr;
  if (!debugServer) return E_INVALIDARG;
  platform::ComPtr<IOleCommandTarget> target;
  HRESULT hr = debugServer->QueryInterface(IID_PPV_ARGS(&target));
  if (FAILED(hr)) return hr;
  platform::Variant out;
  hr = target->Exec(&CGID_ZEBDebugServer, ZEB_DEBUGSERVER_CMD_EXPR_EVALUATOR, 0, nullptr, &out);
  if (FAILED(hr)) return hr;
  IUnknown* object = nullptr;
  // Both variant types carry an interface pointer, and IDispatch derives from IUnknown, so punkVal
  // serves for either.
  if (out.vt == VT_UNKNOWN || out.vt == VT_DISPATCH) object = out.punkVal;
  if (!object) return E_NOINTERFACE;
  // The variant still owns its own reference and drops it on return; QueryInterface gives the
  // caller a separate one to release.
  return object->QueryInterface(IID_PPV_ARGS(evaluator));
}

std::string ZEBSymbolAddressExpression(const std::string& symbol) {
  return !symbol.empty() && symbol[0] == '&' ? symbol : "&" + symbol;
}

const std::string& CSymbolicValue::GetText() {
  if (m_strText.empty()) m_strText = platform::Format("0x%08X", m_dwValue);
  return m_strText;
}

void CSymbolicValue::SetValue(DWORD value, DWORD size) {
  m_dwValue = value;
  m_bValid = TRUE;
  m_dwSize = size;
}

void CSymbolicValue::Invalidate() {
  m_dwValue = 0;
  m_bValid = FALSE;
  m_dwSize = 0;
}

BOOL CSymbolicValue::ParseNumber() {
  Invalidate();
  LONG value = 0;
  if (!StrVal(m_strText.c_str(), &value, NumTypeDetect)) return FALSE;
  // The cast keeps the bit pattern: a parsed -1 is stored as 0xFFFFFFFF.
  SetValue(static_cast<DWORD>(value), 4);
  return TRUE;
}

BOOL CSymbolicValue::Resolve(IUnknown* debugServer) {
  try {
    // This also clears the old result, which the failure returns below rely on.
    if (ParseNumber()) return TRUE;
    if (!debugServer) return FALSE;
    platform::ComPtr<IZebExprEvaluator> evaluator;
    if (FAILED(ZEBCreateExprEvaluator(debugServer, &evaluator))) return FALSE;
    platform::Bstr expression(ZEBSymbolAddressExpression(m_strText));
    if (FAILED(evaluator->Parse(expression))) return FALSE;
    platform::Variant result;
    if (FAILED(evaluator->Evaluate(&result)) || result.vt != VT_I4) return FALSE;
    ULONG size = 0;
    // The size is fetched before SetValue, so a failure here cannot leave a valid value without
    // its size.
    if (FAILED(evaluator->GetSize(&size))) return FALSE;
    SetValue(static_cast<DWORD>(result.lVal), size);
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}
