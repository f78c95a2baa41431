// A collector of COM error objects: components push them, a user interface reads them later
// and shows them together.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interface.h"
#include "platform/com/StdInterfaces.h"

struct IZEBErrorInfoSink : IUnknown {
  // E_INVALIDARG for null; else appends the object (the sink takes its own reference).
  virtual HRESULT PushErrorInfo(IErrorInfo* info) = 0;
  // The reads give S_OK with an entry (one reference for the caller) or S_FALSE and null, and
  // E_POINTER for a null out-pointer. First and Last set the position (and with remove take the
  // entry out of the sink); Next and Prev move it.
  virtual HRESULT GetFirstErrorInfo(BOOL remove, IErrorInfo** info) = 0;
  virtual HRESULT GetNextErrorInfo(IErrorInfo** info) = 0;
  virtual HRESULT GetLastErrorInfo(BOOL remove, IErrorInfo** info) = 0;
  virtual HRESULT GetPrevErrorInfo(IErrorInfo** info) = 0;
  virtual HRESULT Clear() = 0;
};
KRV_INTERFACE_IID(IZEBErrorInfoSink, "B008C0F0-B16C-11D3-9E1B-00105AAF26D3")

// What an error record may add to IErrorInfo: the HRESULT it was recorded with and a data word
// for whoever resolves the problem it describes.
struct IZEBErrorRecordCode : IUnknown {
  virtual HRESULT GetCode(HRESULT* code) = 0;
  virtual HRESULT GetProblemData(LONG* data) = 0;
};
KRV_INTERFACE_IID(IZEBErrorRecordCode, "82BD737F-B1D6-4BE5-8D79-1B094DC2FEE6")

// The codes of records that describe a connection problem a target interface can resolve: the
// first is resolved with the record's problem data, the second without.
inline constexpr HRESULT ZEB_E_CONNECTION_PROBLEM = static_cast<HRESULT>(0x80040401);
inline constexpr HRESULT ZEB_E_CONNECTION_PROBLEM2 = static_cast<HRESULT>(0x80040402);

// The automation face of the sink object "KRV.ErrorInfoSink.4.5": shows what was collected in
// the message dialog, newest first. The window is a handle's value (0: no parent).
struct DIZEBErrorInfoSink : IDispatch {
  virtual HRESULT ShowMessages(LONGLONG parent, BSTR message, BSTR caption) = 0;
};
KRV_INTERFACE_IID(DIZEBErrorInfoSink, "7EAB9AC5-E27E-4E08-92A3-25BD494B9A2F")
KRV_DISPATCH_TABLE(DIZEBErrorInfoSink);

// A component's error-info sink, set and read by its host.
struct IZEBErrorInfoSource : IUnknown {
  // Null releases the sink held.
  virtual HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) = 0;
  // The sink with a reference; S_FALSE and null when there is none.
  virtual HRESULT GetErrorInfoSink(IZEBErrorInfoSink** sink) = 0;
};
KRV_INTERFACE_IID(IZEBErrorInfoSource, "2A2682EC-5EB9-4EE7-8AED-397A3F9CA17A")
