// The interfaces of the 32-bit family's core target interfaces (both generations).
#pragma once

#include "platform/com/Com.h"

// The level-2 trace hardware of a core, handed to one trace source at a time.
struct IZebTraceResource : IUnknown {
  // 3: the source that holds the trace; -1 when none.
  virtual HRESULT GetTraceSource(LONG* source) = 0;
  // 4: routes the trace to a source, -1 releases it; E_FAIL when the routing failed (the
  // source is kept all the same).
  virtual HRESULT SetTraceSource(LONG source) = 0;
};
KRV_INTERFACE_IID(IZebTraceResource, "9148C584-ECF7-4932-B6EC-B22AE6805D6B")

struct IZrPravL2 : IUnknown {
  // 3: the address the port last started the core at (0xFFFFFFFF until the first start); E_FAIL
  // without a port.
  virtual HRESULT GetStartAddress(ULONG* address) = 0;
};
KRV_INTERFACE_IID(IZrPravL2, "1DA22D74-F2A3-4644-BC15-C1F2C03D1425")

// The second-generation core target interface's own interface.
struct IZrCoreTargIntf : IUnknown {
  // 3: 1 (TRUE) while the object is not reserved, else 0.
  virtual HRESULT IsAvailable() = 0;
  // 4: S_OK.
  virtual HRESULT Reserved4() = 0;
};
KRV_INTERFACE_IID(IZrCoreTargIntf, "CA654D90-732B-11D3-BA95-00400141A0CE")
