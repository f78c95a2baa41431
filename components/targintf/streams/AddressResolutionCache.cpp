/*
 * Resolves symbol names to addresses and keeps the results by UTF-16 name. Lookup parses a name
 * once and evaluates it when no result is held. Pattern events call Clear, which drops results but
 * keeps the parsed evaluators; Detach drops both.
 */
#include "components/targintf/streams/AddressResolutionCache.h"

#include "framework/header/SymbolicValue.h"
#include "platform/core/Text.h"

void CSimpleAddressResolutionCache::Attach(IUnknown* debugServer) {
  Detach();
  m_debugServer = debugServer;
  if (debugServer) Connect(debugServer);
}

void CSimpleAddressResolutionCache::Detach() {
  Disconnect();
  m_map.clear();
  m_debugServer = nullptr;
}

void CSimpleAddressResolutionCache::Clear() {
  for (auto& [name, entry] : m_map) {
    entry.dwValue = 0xFFFFFFFF;
    entry.bValid = FALSE;
    entry.bFailed = FALSE;
  }
}

BOOL CSimpleAddressResolutionCache::Lookup(const char* name, DWORD* address) {
  try {
    const std::string text = name ? name : "";
    const std::u16string key = platform::Utf8ToUtf16(text);
    auto found = m_map.find(key);
    if (found == m_map.end()) {
      // Stored before its evaluator exists, so a name that fails to parse is not parsed again
      // until Detach empties the map.
      found = m_map.emplace(key, CEntry()).first;
      platform::ComPtr<IZebExprEvaluator> evaluator;
      if (FAILED(ZEBCreateExprEvaluator(m_debugServer.Get(), &evaluator))) return FALSE;
      platform::Bstr expression(ZEBSymbolAddressExpression(text));
      if (FAILED(evaluator->Parse(expression))) return FALSE;
      found->second.evaluator = evaluator;
    }
    CEntry& entry = found->second;
    // While a pattern runs, an unresolved name gives FALSE but is not marked failed, so a later
    // lookup can still evaluate it.
    if (!entry.bValid && !IsPatternActive() && !entry.bFailed && entry.evaluator) {
      platform::Variant result;
      if (entry.bTyped) result.vt = VT_I4;
      if (SUCCEEDED(entry.evaluator->Evaluate(&result)) && result.vt == VT_I4) {
        // lVal is signed: -4096 becomes the address 0xFFFFF000.
        entry.dwValue = static_cast<DWORD>(result.lVal);
        entry.bValid = TRUE;
      } else {
        entry.bFailed = TRUE;
      }
    }
    // Without a valid result the caller gets 0xFFFFFFFF here; the earlier returns leave address
    // untouched.
    if (address) *address = entry.dwValue;
    return entry.bValid;
  } catch (...) {
    return FALSE;
  }
}

void CSimpleAddressResolutionCache::OnPatternStart(UINT) { Clear(); }
void CSimpleAddressResolutionCache::OnPatternAbort() { Clear(); }
void CSimpleAddressResolutionCache::OnPatternNotify(UINT) { Clear(); }
