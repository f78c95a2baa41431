// The receiver of the host's target-pattern events (_ZebTargetPatternEvents, a dispatch event
// interface with events 1 to 7): it keeps which pattern runs, the level and the hold flag, and
// hands each event to a handler that a component overrides. The sink lives inside its owner
// (AddRef and Release answer 1) and is advised on one pattern source at a time.
//
//   class CMyPatternSink : public CZebPatternSink {
//     void OnPatternStart(UINT pattern) override { ... }
//   };
//   sink.Connect(debugServer);   // ... sink.Disconnect();
#pragma once

#include "platform/com/Com.h"

KRV_DEFINE_GUID(DIID__ZebTargetPatternEvents, "05BE2399-06E0-11D4-95FF-005004F6C039");

class CZebPatternSink : public platform::NoTypeInfo<IDispatch> {
 public:
  CZebPatternSink() = default;
  CZebPatternSink(const CZebPatternSink&) = delete;
  CZebPatternSink& operator=(const CZebPatternSink&) = delete;
  virtual ~CZebPatternSink();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  // Events that are not in the table, or that come for another interface, are ignored.
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // Disconnects from the previous source (FALSE when that fails), then advises on source.
  BOOL Connect(IUnknown* source);
  // TRUE without action when not advised; the source is forgotten once unadvised.
  BOOL Disconnect();
  BOOL IsDisconnected() const { return m_dwCookie == platform::kCookieNotConnected; }

  BOOL IsPatternActive() const { return m_bActive; }
  int GetCurrentPattern() const { return m_nPattern; }
  int GetPatternLevel() const { return m_nLevel; }
  int GetPatternLevelExtra() const { return m_nLevelExtra; }
  BOOL IsHold() const { return m_bHold; }

 protected:
  // The handlers; the defaults do nothing.
  virtual void OnPatternEnd(UINT pattern, UINT reason);
  virtual void OnPatternStart(UINT pattern);
  virtual HRESULT OnPatternQuery(UINT a, UINT b, UINT c);
  virtual void OnPatternLevel(int level, BYTE extra);
  virtual void OnPatternHold();
  virtual void OnPatternAbort();
  virtual void OnPatternNotify(UINT value);

 private:
  DWORD m_dwCookie = platform::kCookieNotConnected;
  BOOL m_bActive = FALSE;
  int m_nPattern = -1;
  int m_nLevel = 5;
  int m_nLevelExtra = 0;
  BOOL m_bHold = FALSE;
  IUnknown* m_pSource = nullptr;
};
