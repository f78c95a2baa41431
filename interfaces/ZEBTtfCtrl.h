// The TTF function of a family target interface: requested, address text, flag word; TTF active
// blocks memory (bit 15).
#pragma once

#include "platform/com/Com.h"
#include "platform/com/Interface.h"

struct IZEBTtfCtrl : IUnknown {
  virtual HRESULT SetTtfRequested(LONG on) = 0;           // 3
  virtual HRESULT GetTtfActive(LONG* on) = 0;             // 4
  virtual HRESULT SetTtfAddress(const char* text) = 0;    // 5
  virtual HRESULT GetTtfAddress(BSTR* text) = 0;          // 6
  virtual HRESULT ResolveTtfAddress(ULONG* address) = 0;  // 7
  virtual HRESULT SetTtfFlags(ULONG flags) = 0;           // 8
  virtual HRESULT GetTtfFlags(ULONG* flags) = 0;          // 9
  virtual HRESULT GetTtfStatus(ULONG* status) = 0;        // 10
};
KRV_INTERFACE_IID(IZEBTtfCtrl, "A372247C-0EBB-49EE-A1C6-9202C0EA9A63")
