// The PLL calculator objects of the utility server ("ZEB.ZRKFPllCalc" and the others): one
// controller's clock generation, computed from the oscillator frequency and the values of its
// clock-control registers. Callers bind to the slot order below; registers are addressed by name
// or by their index in the calculator's register table.
//
// An index or name argument is a VARIANT: a BSTR names (case-blind; the empty name is index 0),
// anything else converts to a 32-bit index. Booleans are VARIANT_BOOL.
#pragma once

#include "platform/com/Com.h"

struct DIZEBPllCalc : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_OscFreq(LONG hertz) = 0;
  virtual HRESULT get_OscFreq(LONG* hertz) = 0;
  virtual HRESULT get_MainClock(LONG* hertz) = 0;
  virtual HRESULT get_PeriphClock(LONG* hertz) = 0;
  // S_FALSE when no clock has that name or index, or the VARIANT does not convert.
  virtual HRESULT GetClockValue(VARIANT clock, LONG* hertz) = 0;
  virtual HRESULT get_HasDialog(VARIANT_BOOL* has) = 0;
  // parent: a window handle as a number, 0 for none. TRUE when the dialog closed with OK.
  virtual HRESULT ShowDialog(LONG parent, VARIANT_BOOL* confirmed) = 0;
  // target: VT_UNKNOWN or VT_DISPATCH with the target interface, else E_INVALIDARG.
  virtual HRESULT ReadFromTarget(VARIANT target, VARIANT_BOOL* read) = 0;
  virtual HRESULT get_RegisterCount(LONG* count) = 0;
  virtual HRESULT GetRegisterName(LONG index, BSTR* name) = 0;
  // E_INVALIDARG when the value (or an index) does not convert; FALSE when refused.
  virtual HRESULT SetValue(VARIANT reg, VARIANT value, VARIANT_BOOL* taken) = 0;
  virtual HRESULT GetValue(VARIANT reg, VARIANT* value) = 0;
  virtual HRESULT get_IsBypassed(VARIANT_BOOL* bypassed) = 0;
  virtual HRESULT get_IsLocked(VARIANT_BOOL* locked) = 0;
  virtual HRESULT get_Reserved1(VARIANT_BOOL* value) = 0;
  virtual HRESULT Reserved2(VARIANT a, VARIANT b, VARIANT* c) = 0;
  virtual HRESULT get_ClockCount(LONG* count) = 0;
  virtual HRESULT GetClockName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_MainClockName(BSTR* name) = 0;
  virtual HRESULT get_PeriphClockName(BSTR* name) = 0;
  virtual HRESULT Reserved3(VARIANT* out) = 0;
  virtual HRESULT Reserved4(VARIANT in, VARIANT* out) = 0;
  virtual HRESULT Reserved5(VARIANT in, VARIANT* out) = 0;
  virtual HRESULT Reserved6(VARIANT in, VARIANT* out) = 0;
  virtual HRESULT Reserved7(VARIANT in, VARIANT* out) = 0;
  virtual HRESULT Reserved8(VARIANT in, VARIANT* out) = 0;
};
KRV_INTERFACE_IID(DIZEBPllCalc, "A6CC96A7-16EA-4D67-8949-991E98C8EAF4")
KRV_DISPATCH_TABLE(DIZEBPllCalc);
