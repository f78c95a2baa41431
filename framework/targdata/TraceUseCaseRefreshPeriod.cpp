/*
 * Keeps a refresh span and two marks of the last refresh: a date for display and the clock reading
 * that decides whether the span has passed.
 */
#include "framework/targdata/TraceUseCaseRefreshPeriod.h"

CTraceUseCaseRefreshPeriod::CTraceUseCaseRefreshPeriod(LONG period, int milliseconds, const CZebClock& clock)
    : m_timeLastRefresh(0.0), m_bMilliseconds(milliseconds), m_pClock(&clock) {
  if (period != -1) SetRefreshPeriod(period);
}

void CTraceUseCaseRefreshPeriod::SetRefreshPeriod(LONG period) {
  if (period == m_lPeriod) return;
  if (period > 0) {
    // Widened before multiplying, since 3000000 seconds make 3000000000 ms, too much for a LONG.
    m_ullSpanMs = static_cast<ULONGLONG>(period) * (m_bMilliseconds ? 1 : 1000);
    m_spanRefresh.SetFromTotalMilliSeconds(static_cast<double>(m_ullSpanMs));
    MarkRefresh();
  }
  m_lPeriod = period;
}

BOOL CTraceUseCaseRefreshPeriod::RefreshPeriodElapsed() const {
  if (!RefreshPeriodEnabled()) return FALSE;
  // With span 500 and mark 1000, 1500 gives false, 1501 true.
  return m_pClock->Milliseconds() - m_ullLastRefreshMs > m_ullSpanMs;
}

void CTraceUseCaseRefreshPeriod::ResetRefreshPeriod() { MarkRefresh(); }

void CTraceUseCaseRefreshPeriod::MarkRefresh() {
  m_timeLastRefresh = COleDateTimeMS::GetTickCount();
  m_ullLastRefreshMs = m_pClock->Milliseconds();
}
