// The target interface's cache of symbol addresses: each name is evaluated through the debug
// server's expression evaluator once; the answer (or the failure) is kept until the debug
// server's target-pattern events clear the cache. While a target pattern runs nothing is
// evaluated.
#pragma once

#include <map>
#include <string>

#include "framework/header/ZebPatternSink.h"
#include "interfaces/ZEBDebugServer.h"
#include "platform/com/Com.h"

class CSimpleAddressResolutionCache : public CZebPatternSink {
 public:
  CSimpleAddressResolutionCache() = default;
  ~CSimpleAddressResolutionCache() override { Detach(); }

  // Detaches, keeps the debug server and listens to its target-pattern events.
  void Attach(IUnknown* debugServer);
  // Stops listening, clears the cache and releases the debug server.
  void Detach();
  // TRUE and the address when the name evaluates to an address; never raises.
  BOOL Lookup(const char* name, DWORD* address);
  // The next lookup of every name evaluates again.
  void Clear();
  size_t GetEntryCount() const { return m_map.size(); }

 protected:
  void OnPatternStart(UINT pattern) override;
  void OnPatternAbort() override;
  void OnPatternNotify(UINT value) override;

 private:
  struct CEntry {
    DWORD dwValue = 0xFFFFFFFF;
    BOOL bValid = FALSE;
    BOOL bFailed = FALSE;
    // Set when the evaluator delivers a typed value: the result is asked for as VT_I4.
    BOOL bTyped = FALSE;
    platform::ComPtr<IZebExprEvaluator> evaluator;
  };

  std::map<std::u16string, CEntry> m_map;
  platform::ComPtr<IUnknown> m_debugServer;
};
