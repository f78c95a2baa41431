// Program execution time measured by target hardware: the measuring side's face
// (IZEBProgExecTime) and the clients' automation face (DIZEBTimeMeasurement).
#pragma once

#include "platform/com/Com.h"

// Every member takes the object's lock.
struct IZEBProgExecTime : IUnknown {
  // out 1 and S_OK when the target can measure, else out 0 and S_FALSE.
  virtual HRESULT IsSupported(ULONG* supported) = 0;
  // The tick frequency in Hz and S_OK when supported, else 0 and S_FALSE.
  virtual HRESULT GetFrequency(ULONG* frequency) = 0;
  // S_FALSE (nothing changed) when not supported.
  virtual HRESULT Enable(ULONG enable) = 0;
  // ticks may be null; clear sets the ticks to 0 after reading them.
  virtual HRESULT GetTicks(BOOL clear, ULONG* ticks) = 0;
  virtual HRESULT SetTicks(ULONG ticks) = 0;
};
KRV_INTERFACE_IID(IZEBProgExecTime, "264FCAC9-8FF5-4D40-9B70-9489BE595745")

// Booleans are VARIANT_BOOL (VARIANT_TRUE and S_OK, or VARIANT_FALSE and S_FALSE); counts are
// variants of 32-bit unsigned values; times are doubles. With an unknown frequency every time is
// 0 (its text "invalid") and S_FALSE.
struct DIZEBTimeMeasurement : IDispatch {
  virtual HRESULT get_Enabled(VARIANT_BOOL* enabled) = 0;
  // Only VARIANT_TRUE switches the measurement on; S_FALSE when not supported.
  virtual HRESULT put_Enabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT get_Supported(VARIANT_BOOL* supported) = 0;
  // Valid, enabled and supported at once.
  virtual HRESULT get_Valid(VARIANT_BOOL* valid) = 0;
  virtual HRESULT get_Frequency(VARIANT* frequency) = 0;
  virtual HRESULT get_RangeTicks(VARIANT* ticks) = 0;
  virtual HRESULT get_Ticks(VARIANT* ticks) = 0;
  // E_INVALIDARG for a value that is no 32-bit number.
  virtual HRESULT put_Ticks(VARIANT ticks) = 0;
  virtual HRESULT ResetTicks() = 0;
  // Nanoseconds per tick.
  virtual HRESULT get_TickPeriod(double* period) = 0;
  virtual HRESULT get_TickPeriodText(BSTR* text) = 0;
  // The timer's range in milliseconds.
  virtual HRESULT get_RangeTime(double* time) = 0;
  virtual HRESULT get_RangeTimeText(BSTR* text) = 0;
  // The measured time in microseconds.
  virtual HRESULT get_Time(double* time) = 0;
  virtual HRESULT get_TimeText(BSTR* text) = 0;
};
KRV_INTERFACE_IID(DIZEBTimeMeasurement, "1C982374-6A16-434F-9468-24E88D08377A")
KRV_DISPATCH_TABLE(DIZEBTimeMeasurement);
