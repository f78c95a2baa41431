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

// A register by name, read into or written from the caller's buffer of as many bytes as the
// register is wide.
struct IRegister : IUnknown {
  virtual HRESULT GetRegister(LPCOLESTR name, BYTE* buffer) = 0;
  virtual HRESULT SetRegister(LPCOLESTR name, const BYTE* buffer) = 0;
};
KRV_INTERFACE_IID(IRegister, "ECE6A962-16E6-45A9-953C-C43CF02ABE14")

// A register by name as a number: VT_UI4 up to 32 bits, VT_UI8 up to 64.
struct IRegister2 : IUnknown {
  virtual HRESULT GetRegister(LPCOLESTR name, VARIANT* value) = 0;
  virtual HRESULT SetRegister(LPCOLESTR name, VARIANT value) = 0;
};
KRV_INTERFACE_IID(IRegister2, "0B0FC855-1523-4CC9-8582-AD3EF404688C")
