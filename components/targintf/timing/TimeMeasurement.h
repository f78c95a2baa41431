// CoTimeMeasurement: the result of a program execution time measurement made by target
// hardware (ticks counted while the user program ran, the tick frequency and the timer's range)
// and the times and texts derived from it. The measuring side (the family, through the target
// interface) enables it and reads and writes the ticks through IZEBProgExecTime and sets the
// other fields through the accessors below; clients read it through DIZEBTimeMeasurement.
#pragma once

#include <atomic>

#include "interfaces/ZEBTimeMeasurement.h"
#include "platform/com/Com.h"

class CoTimeMeasurement : public platform::ObjectRoot,
                          public IZEBProgExecTime,
                          public platform::DispatchImpl<DIZEBTimeMeasurement> {
 public:
  BEGIN_COM_MAP(CoTimeMeasurement)
    COM_INTERFACE_ENTRY(IZEBProgExecTime)
    COM_INTERFACE_ENTRY(DIZEBTimeMeasurement)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // IZEBProgExecTime
  HRESULT IsSupported(ULONG* supported) override;
  HRESULT GetFrequency(ULONG* frequency) override;
  HRESULT Enable(ULONG enable) override;
  HRESULT GetTicks(BOOL clear, ULONG* ticks) override;
  HRESULT SetTicks(ULONG ticks) override;

  // DIZEBTimeMeasurement
  HRESULT get_Enabled(VARIANT_BOOL* enabled) override;
  HRESULT put_Enabled(VARIANT_BOOL enabled) override;
  HRESULT get_Supported(VARIANT_BOOL* supported) override;
  HRESULT get_Valid(VARIANT_BOOL* valid) override;
  HRESULT get_Frequency(VARIANT* frequency) override;
  HRESULT get_RangeTicks(VARIANT* ticks) override;
  HRESULT get_Ticks(VARIANT* ticks) override;
  HRESULT put_Ticks(VARIANT ticks) override;
  HRESULT ResetTicks() override;
  HRESULT get_TickPeriod(double* period) override;
  HRESULT get_TickPeriodText(BSTR* text) override;
  HRESULT get_RangeTime(double* time) override;
  HRESULT get_RangeTimeText(BSTR* text) override;
  HRESULT get_Time(double* time) override;
  HRESULT get_TimeText(BSTR* text) override;

  // The measuring side's access: single 32-bit reads and writes, without the object's lock.
  std::atomic<ULONG> m_dwSupported{0};
  std::atomic<ULONG> m_dwEnabled{0};
  std::atomic<ULONG> m_dwTicks{0};
  std::atomic<ULONG> m_dwFrequency{0};
  std::atomic<ULONG> m_dwValid{0};
  std::atomic<ULONG> m_dwRangeTicks{0};
};
