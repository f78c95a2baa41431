// The refresh period of a trace or source view: the view refreshes at most once per period.
// The period is in milliseconds or seconds; 0 or below switches it off. Elapsed time is
// measured on a monotonic clock, so changes of the time of day do not stop or hurry refreshes;
// the time of the last refresh is also kept as a local date for display.
//
//   class CTraceView : public CTraceUseCaseRefreshPeriod {
//    public:
//     CTraceView() : CTraceUseCaseRefreshPeriod(500, TRUE) {}
//     void OnTimer() {
//       if (RefreshPeriodElapsed()) { Redraw(); ResetRefreshPeriod(); }
//     }
//   };
#pragma once

#include "framework/base/system/OleDateTimeMS.h"
#include "framework/base/system/ZebClock.h"

class CTraceUseCaseRefreshPeriod {
 public:
  // period -1 leaves the period unset; milliseconds chooses the unit.
  explicit CTraceUseCaseRefreshPeriod(LONG period = -1, int milliseconds = TRUE,
                                      const CZebClock& clock = CZebClock::System());
  CTraceUseCaseRefreshPeriod(const CTraceUseCaseRefreshPeriod& other) = default;
  CTraceUseCaseRefreshPeriod& operator=(const CTraceUseCaseRefreshPeriod& other) = default;
  virtual ~CTraceUseCaseRefreshPeriod() = default;

  // A new period starts now; the same value again changes nothing. 0 or below switches the
  // period off and keeps the span.
  void SetRefreshPeriod(LONG period);
  LONG GetRefreshPeriod() const { return m_lPeriod; }
  BOOL RefreshPeriodEnabled() const { return m_lPeriod > 0; }
  // Enabled, and more than the span has passed since the last refresh.
  BOOL RefreshPeriodElapsed() const;
  // The last refresh is now.
  void ResetRefreshPeriod();

  const COleDateTimeMS& GetLastRefreshTime() const { return m_timeLastRefresh; }
  const COleDateTimeMSSpan& GetRefreshSpan() const { return m_spanRefresh; }
  BOOL IsMilliseconds() const { return m_bMilliseconds; }

 private:
  void MarkRefresh();

  COleDateTimeMS m_timeLastRefresh;  // local date of the last refresh (zero date at first)
  COleDateTimeMSSpan m_spanRefresh;
  LONG m_lPeriod = -1;  // -1 never set; 0 or below off
  int m_bMilliseconds = TRUE;
  ULONGLONG m_ullSpanMs = 0;         // the span in milliseconds
  ULONGLONG m_ullLastRefreshMs = 0;  // the clock's time of the last refresh
  const CZebClock* m_pClock;
};
