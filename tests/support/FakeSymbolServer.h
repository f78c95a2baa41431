// Test support: a debug server that is a symbol service. Its command 205 makes expression
// evaluators over a table of expressions ("&main" and so on) with value and size, and it counts
// what they are asked. It is also a source of the target pattern events.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/header/ZebPatternSink.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

namespace fakes {

struct CSymbols {
  std::map<std::string, std::pair<LONG, ULONG>> table;  // expression: value and size
  std::vector<std::string> parsed;
  int created = 0;
  int evaluations = 0;
};

class CoFakeEvaluator : public platform::ObjectRoot, public IZebExprEvaluator {
 public:
  BEGIN_COM_MAP(CoFakeEvaluator)
    COM_INTERFACE_ENTRY(IZebExprEvaluator)
  END_COM_MAP()
  HRESULT SetSite(IUnknown*) override { return S_OK; }
  HRESULT Parse(BSTR text) override {
    m_text = platform::BstrToUtf8(text);
    symbols->parsed.push_back(m_text);
    return S_OK;
  }
  HRESULT Evaluate(VARIANT* result) override {
    ++symbols->evaluations;
    auto found = symbols->table.find(m_text);
    if (found == symbols->table.end()) return E_FAIL;
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = found->second.first;
    return S_OK;
  }
  HRESULT GetSize(ULONG* size) override {
    auto found = symbols->table.find(m_text);
    *size = found == symbols->table.end() ? 0 : found->second.second;
    return S_OK;
  }
  CSymbols* symbols = nullptr;

 private:
  std::string m_text;
};

class CoFakeDebugServer : public platform::ObjectRoot,
                          public IOleCommandTarget,
                          public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoFakeDebugServer)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return E_NOTIMPL; }
  HRESULT Exec(const GUID* group, DWORD command, DWORD, VARIANT*, VARIANT* out) override {
    if (!group || *group != CGID_ZEBDebugServer || command != ZEB_DEBUGSERVER_CMD_EXPR_EVALUATOR || !out)
      return OLECMDERR_E_NOTSUPPORTED;
    platform::ComPtr<CoFakeEvaluator> evaluator;
    platform::CreateInstance(&evaluator);
    evaluator->symbols = &symbols;
    ++symbols.created;
    out->vt = VT_UNKNOWN;
    out->punkVal = evaluator->GetUnknown();
    out->punkVal->AddRef();
    return S_OK;
  }
  CSymbols symbols;
  platform::DispEventSource patterns{this, DIID__ZebTargetPatternEvents};
};

}  // namespace fakes
