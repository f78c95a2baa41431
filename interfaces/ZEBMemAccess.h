// Byte access to target memory for memory views and register objects, and the site hand-over
// of the objects that offer it.
#pragma once

#include "platform/com/Com.h"

// Reads and writes count bytes at a 32-bit address.
struct IZebMemAccess : IUnknown {
  virtual HRESULT Read(ULONG address, ULONG count, BYTE* buffer) = 0;
  virtual HRESULT Write(ULONG address, ULONG count, const BYTE* buffer) = 0;
};
KRV_INTERFACE_IID(IZebMemAccess, "9EE380A8-3D99-448E-8094-4E3548EF53F0")

// Hands an object the service provider through which it finds what it works on.
struct IConfig : IUnknown {
  virtual HRESULT SetClientSite(IServiceProvider* site) = 0;
};
KRV_INTERFACE_IID(IConfig, "9BD68648-693C-467C-8137-F22A630A5BEC")
