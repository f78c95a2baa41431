// The framework's log sink: components and the framework log functions hand it log messages
// (kind, source, text); the utility component's sink keeps them for the command and log window.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// The kind of a log message as the sink files it.
enum tagZEBLogMsgType : int32_t {
  ZEBLogMsgError = 0,
  ZEBLogMsgWarning = 1,
  ZEBLogMsgMessage = 2,
  ZEBLogMsgSuccess = 4,
};

struct IZEBLogSink : IUnknown {
  // Files a message from the named source: S_OK when taken, E_FAIL when not, E_INVALIDARG for a
  // null text.
  virtual HRESULT Log(LONG kind, BSTR source, BSTR text) = 0;
  // Registers a log source and gives its cookie; unregisters it by cookie.
  virtual HRESULT RegisterSource(IUnknown* source, DWORD* cookie) = 0;
  virtual HRESULT UnregisterSource(DWORD cookie) = 0;
  // Add and remove a listener of the sink.
  virtual HRESULT AddListener(IUnknown* listener) = 0;
  virtual HRESULT RemoveListener(IUnknown* listener) = 0;
  // The sink's current log level (E_POINTER for a null pointer).
  virtual HRESULT GetLogLevel(LONG* level) = 0;
};
KRV_INTERFACE_IID(IZEBLogSink, "A63F3F10-FEDC-11D2-9CCB-00105AAF26D3")

// The log sink's event: a component advised on it takes the level as its own log level.
struct _IZEBLogSinkEvents : IUnknown {
  virtual HRESULT OnLogLevelChanged(LONG level) = 0;
};
KRV_INTERFACE_IID(_IZEBLogSinkEvents, "7FB701DF-8BC6-4508-B45B-FD7813B205E7")
