// The test component library's interfaces and class identifiers.
#pragma once

#include "platform/com/Com.h"

struct IGreeter : IDispatch {
  virtual HRESULT Greet(BSTR name, LONG times, VARIANT_BOOL loud, BSTR* text) = 0;  // DISPID 1
  virtual HRESULT get_Count(LONG* count) = 0;                                       // DISPID 2
  virtual HRESULT put_Count(LONG count) = 0;                                        // DISPID 2
};
KRV_INTERFACE_IID(IGreeter, "3F1E2D10-5C2B-4E7A-8B11-0000000000A1")
KRV_DISPATCH_TABLE(IGreeter);

// Implemented by the test program's outer object.
struct INamedThing : IUnknown {
  virtual HRESULT Name(BSTR* name) = 0;
};
KRV_INTERFACE_IID(INamedThing, "3F1E2D10-5C2B-4E7A-8B11-0000000000A2")

KRV_DEFINE_GUID(CLSID_TestGreeter, "3F1E2D10-5C2B-4E7A-8B11-0000000000C1");
KRV_DEFINE_GUID(CLSID_TestSolitary, "3F1E2D10-5C2B-4E7A-8B11-0000000000C2");
KRV_DEFINE_GUID(LIBID_TestLib, "3F1E2D10-5C2B-4E7A-8B11-0000000000B1");

// Exported by the library for the tests: the number of its live objects.
using LiveObjectsFn = LONG (*)();
