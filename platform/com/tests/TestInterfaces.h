// Interfaces used by the runtime's own tests.
#pragma once

#include "platform/com/Com.h"

// The three IUnknown slots come first in the vtable, then these methods in declaration order, so
// reordering them breaks callers already built against the interface.
struct ICounter : IUnknown {
  virtual HRESULT Add(LONG amount) = 0;
  virtual HRESULT get_Value(LONG* value) = 0;
};
KRV_INTERFACE_IID(ICounter, "6A1C0F10-0B1E-4C3A-9F00-000000000001")

struct INamed : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
};
KRV_INTERFACE_IID(INamed, "6A1C0F10-0B1E-4C3A-9F00-000000000002")

// A dual interface.
struct ICalc : IDispatch {
  // By the automation convention the callee allocates the result string and the caller frees it.
  virtual HRESULT Combine(LONG a, BSTR b, double c, BSTR* result) = 0;   // DISPID 1
  virtual HRESULT get_Total(LONG* value) = 0;                           // DISPID 2
  // Shares DISPID 2 with the getter; a late-bound caller picks one by the invoke flags.
  virtual HRESULT put_Total(LONG value) = 0;                            // DISPID 2
  virtual HRESULT Fail(LONG code) = 0;                                  // DISPID 3
  virtual HRESULT get_Flag(VARIANT_BOOL* value) = 0;                    // DISPID 4
  // By automation convention, an omitted optional argument arrives as a VT_ERROR variant holding
  // DISP_E_PARAMNOTFOUND.
  virtual HRESULT Describe(VARIANT value, VARIANT optional, VARIANT* result) = 0;  // DISPID 5
  virtual HRESULT Throw() = 0;                                          // DISPID 6
  virtual HRESULT Sum(SAFEARRAY* values, LONG* total) = 0;               // DISPID 7
  virtual HRESULT Range(LONG count, SAFEARRAY** values) = 0;             // DISPID 8
};
KRV_INTERFACE_IID(ICalc, "6A1C0F10-0B1E-4C3A-9F00-000000000003")
KRV_DISPATCH_TABLE(ICalc);

// A custom event interface and a dispatch event interface.
struct ITickEvents : IUnknown {
  // Sinks of this interface are called through the vtable.
  virtual HRESULT OnTick(LONG n) = 0;
};
KRV_INTERFACE_IID(ITickEvents, "6A1C0F10-0B1E-4C3A-9F00-000000000004")
KRV_DEFINE_GUID(DIID_DTickEvents, "6A1C0F10-0B1E-4C3A-9F00-000000000005");
