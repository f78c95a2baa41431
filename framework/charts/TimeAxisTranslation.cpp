/*
 * Formats the times of a chart axis and works out its step widths, range boundaries and window
 * sizes. Times and spans are doubles counted in days, so a time of day is the fraction.
 * m_timeAxisResolution steers the rounding precision, the integer units used for boundaries and
 * the finest step allowed. OptimizeTimeFormat rates range and step and lets
 * _AssignOptimizedTimeFmt of the concrete axis fill m_optimizedFmt, which then takes precedence
 * over the format that was set until it is cleared. CDefTimeAxisTranslation is the plain time axis
 * built on this template.
 */
#include "framework/charts/TimeAxisTranslation.h"

#include <cmath>

#include "framework/charts/TimeToValueAxisTranslation.h"
#include "platform/core/Text.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kHalfSecond = 5.787037037037037e-6;  // days

// The steps a time axis may take, in seconds.
constexpr double kTimeSteps[] = {
    5e-9,      1e-8,      2.5e-8,    5e-8,      1e-7,      2.5e-7,    5e-7,      1e-6,     2.5e-6,
    5e-6,      1e-5,      2.5e-5,    5e-5,      1e-4,      2.5e-4,    5e-4,      0.001,    0.0025,
    0.005,     0.01,      0.025,     0.05,      0.1,       0.25,      0.5,       1,        2,
    5,         10,        15,        20,        30,        60,        120,       300,      600,
    900,       1800,      3600,      7200,      14400,     28800,     36000,     43200,    86400,
    172800,    345600,    604800,    1209600,   2419200,   4838400,   7257600,   15724800, 31449600,
    62899200,  157248000, 314496000, 628992000, 1572480000};
// These are positions in kTimeSteps, so an entry inserted before one of them shifts it. The table
// must stay ascending, because FitTimeStepIntoSteptable searches it for a pair of neighbours.
constexpr size_t kFirstStepNanoSeconds = 0;    // 5 ns
constexpr size_t kFirstStepMicroSeconds = 9;   // 5 us
constexpr size_t kFirstStepMilliSeconds = 18;  // 5 ms

double Seconds(double s) { return s / kSecondsPerDay; }

}  // namespace

template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cMinValueOfDisplaySpan(0, 0, 0, 5);
template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cMaxValueOfDisplaySpan(0, 2, 0, 0);
template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cDefValueOfDisplaySpan(0, 0, 2, 30);
template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cDefValueOfFloatingWindowSpan(0, 0, 0, 5);
template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cMinValueOfFloatingWindowSpan(0, 0, 0, 0, 100, 0, 0);
template <class T>
const COleDateTimeMSSpan CZebGraphTimeAxisTranslationImpl<T>::m_cMaxValueOfFloatingWindowSpan(0, 0, 0, 30);

// ---- resolution ----

template <class T>
tagEnumExtPrecision CZebGraphTimeAxisTranslationImpl<T>::GetPrecision() const {
  // A resolution outside the enum counts as milliseconds here; such a number can come in through
  // _RestoreSettings, which does not check it.
  switch (m_timeAxisResolution) {
    case TimeAxisResolutionMicroSeconds: return ExtPrecisionMicroSeconds;
    case TimeAxisResolutionNanoSeconds: return ExtPrecisionNanoSeconds;
    default: return ExtPrecisionMilliSeconds;
  }
}

// Counts a span in whole units of the resolution, so that boundaries can be computed with integer
// division: 1.5 seconds are 1500 at millisecond resolution.
template <class T>
int64_t CZebGraphTimeAxisTranslationImpl<T>::GetUnitsRoundToCurrentPrecision(double span) const {
  COleDateTimeMSSpan value(span);
  double units = 0;
  switch (m_timeAxisResolution) {
    case TimeAxisResolutionMilliSeconds: units = value.GetTotalMilliSeconds(); break;
    case TimeAxisResolutionMicroSeconds: units = value.GetTotalMicroSeconds(); break;
    case TimeAxisResolutionNanoSeconds: units = value.GetTotalNanoSeconds(); break;
    // With an unknown resolution the count is 0, which AdjustTimeRangeBoundary takes as no usable
    // step, leaving the time as it is.
    default: return 0;
  }
  // Kept within what a 64-bit count holds; dates of the calendar are far inside.
  if (!(std::fabs(units) < 9e18)) return 0;
  // The negated comparison above also catches NaN, which fails every ordering test and has no
  // defined conversion to an integer.
  return static_cast<int64_t>(units);
}

template <class T>
double CZebGraphTimeAxisTranslationImpl<T>::SetUnitsFromCurrentPrecision(int64_t units) const {
  COleDateTimeMSSpan span;
  switch (m_timeAxisResolution) {
    case TimeAxisResolutionMilliSeconds: span.SetFromTotalMilliSeconds(static_cast<double>(units)); break;
    case TimeAxisResolutionMicroSeconds: span.SetFromTotalMicroSeconds(static_cast<double>(units)); break;
    case TimeAxisResolutionNanoSeconds: span.SetFromTotalNanoSeconds(static_cast<double>(units)); break;
    default: return 0;
  }
  return span;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeAxisResolution(tagTimeAxisMinResolution resolution) {
  m_timeAxisResolution = resolution;
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeAxisResolution(tagTimeAxisMinResolution* resolution) {
  if (!resolution) return E_POINTER;
  *resolution = static_cast<tagTimeAxisMinResolution>(m_timeAxisResolution);
  return S_OK;
}

// ---- formats ----

template <class T>
void CZebGraphTimeAxisTranslationImpl<T>::ClearOptimizedFmt() {
  // Once these are empty, GetCurrentTimeDisplayFmt falls back to the format that was set.
  m_optimizedFmt.clear();
  m_oneLineOptimizedFmt.clear();
  m_optimizedFmtDescription.clear();
}

// The optimized formats have to go, or they would keep hiding the new format.
template <class T>
void CZebGraphTimeAxisTranslationImpl<T>::SetTimeDisplayFmt(const std::string& format) {
  m_optimizedFmt.clear();
  m_oneLineOptimizedFmt.clear();
  m_timeDisplayFmt = format;
  m_oneLineTimeDisplayFmt = OneLineFormat(format);
}

template <class T>
std::string CZebGraphTimeAxisTranslationImpl<T>::GetCurrentTimeDisplayFmt(int oneLine) const {
  // m_optimizedFmt alone decides for both variants, so whoever fills it must fill
  // m_oneLineOptimizedFmt as well, as OptimizeTimeFormat does.
  if (!m_optimizedFmt.empty()) return oneLine ? m_oneLineOptimizedFmt : m_optimizedFmt;
  return oneLine ? m_oneLineTimeDisplayFmt : m_timeDisplayFmt;
}

template <class T>
std::string CZebGraphTimeAxisTranslationImpl<T>::FormatTime(const std::string& format, double date,
                                                            int rounding) const {
  const COleDateTimeMS time(date);
  return rounding ? time.FormatRoundPrecision(format.c_str(), 10, GetPrecision()) : time.Format(format.c_str());
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeDisplayFmt(BSTR* format) {
  if (!format) return E_POINTER;
  return ReturnBstr(m_timeDisplayFmt, format);
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeDisplayFmt(BSTR format) {
  // A refused format stays set: the answer tells the caller, and the date formatter prints
  // nothing for a format it refuses.
  SetTimeDisplayFmt(format ? platform::BstrToUtf8(format) : std::string());
  return _TimeDisplayFmtModified();
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::_DisplayFmtModified() {
  ClearOptimizedFmt();
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::OptimizeTimeFormat(double range, double step) {
  ClearOptimizedFmt();
  m_optimizedLevel = TimeAxisLevelDays;
  const tagTimeAxisFmtResolutionFlags a = GetInternalMaximumResolution(range);
  const tagTimeAxisFmtResolutionFlags b = GetInternalMaximumResolution(step);
  // The level with the lower enum value wins. If the range's level is not lower and the step has
  // none, the level stays at days.
  if (a < b)
    m_optimizedLevel = a;
  else if (b != TimeAxisLevelNone)
    m_optimizedLevel = b;
  _AssignOptimizedTimeFmt();
  // _AssignOptimizedTimeFmt may leave the format empty; then the format that was set stays in use.
  if (!m_optimizedFmt.empty()) m_oneLineOptimizedFmt = OneLineFormat(m_optimizedFmt);
  return S_OK;
}

// Finds the coarsest unit the span reaches. Half a second is added away from zero first, so a span
// just short of a unit counts as that unit: 59.6 seconds become 60.1 and give minutes.
template <class T>
tagTimeAxisFmtResolutionFlags CZebGraphTimeAxisTranslationImpl<T>::GetInternalMaximumResolution(double span) {
  const double rounded = span + (span < 0 ? -kHalfSecond : kHalfSecond);
  if (std::trunc(rounded) != 0) return TimeAxisLevelDays;
  if (std::trunc(rounded * 24) != 0) return TimeAxisLevelHours;
  if (std::trunc(rounded * 1440) != 0) return TimeAxisLevelMinutes;
  if (std::fmod(std::trunc(rounded * kSecondsPerDay), 60) != 0) return TimeAxisLevelSeconds;
  // Below a second the original span is used, because the added half second would itself show up
  // as 500 milliseconds. A span of 0.25 seconds thus gives milliseconds.
  const COleDateTimeMSSpan value(span);
  if (value.GetTotalMilliSeconds() != 0) return TimeAxisLevelMilliSeconds;
  if (value.GetTotalMicroSeconds() != 0) return TimeAxisLevelMicroSeconds;
  if (value.GetTotalNanoSeconds() != 0) return TimeAxisLevelNanoSeconds;
  return TimeAxisLevelNone;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::FormatTimeStartValue(double date, BSTR* text) {
  if (!text) return E_POINTER;
  std::string value = COleDateTimeMS(date).Format(m_startValueFmt.c_str());
  if (!m_optimizedFmtDescription.empty()) value += "\nTime axis format:\n" + m_optimizedFmtDescription;
  return ReturnBstr(value, text);
}

// ---- steps, boundaries and windows ----

template <class T>
double CZebGraphTimeAxisTranslationImpl<T>::FitTimeStepIntoSteptable(double seconds) const {
  // Rounds up to the next step of the table, starting at the finest one the resolution allows, and
  // converts it to days. At millisecond resolution 0.03 seconds become 0.05, exactly 0.05 stays
  // 0.05, and 0.001 is raised to the first step, 0.005.
  const size_t first = m_timeAxisResolution == TimeAxisResolutionNanoSeconds    ? kFirstStepNanoSeconds
                       : m_timeAxisResolution == TimeAxisResolutionMicroSeconds ? kFirstStepMicroSeconds
                                                                                : kFirstStepMilliSeconds;
  constexpr size_t count = sizeof kTimeSteps / sizeof kTimeSteps[0];
  for (size_t i = first; i + 1 < count; ++i)
    if (kTimeSteps[i] < seconds && seconds <= kTimeSteps[i + 1]) return Seconds(kTimeSteps[i + 1]);
  return Seconds(kTimeSteps[first]);
}

// Chooses a step in three stages: a candidate, limits from the range, then the step table. For a
// range of 60 seconds, a step of 7 seconds and 10 dividers, k is 9, so 7 is kept, lies between the
// limits 3 and 30, and becomes 10 seconds. A non-zero flag ignores the given step and starts from
// 60 / 10 = 6, which also ends at 10.
template <class T>
double CZebGraphTimeAxisTranslationImpl<T>::_OptimizeStepWidth(double range, double step, LONG dividers, int flag) {
  double candidate = 0;
  if (!flag) {
    const double k = std::floor(range / step + 0.5);  // NaN and infinities fail the test below
    if (k >= 2 && k <= dividers) candidate = step;
  }
  const double most = dividers > 20 ? dividers : 20;
  // A candidate of 0 means that none has been chosen yet. If the divider count is outside this
  // range as well, it stays 0 and the lower limit below supplies the width.
  if (candidate == 0 && dividers >= 3 && dividers <= 19) candidate = range / dividers;
  if (candidate > range / 2) candidate = range / 2;
  if (candidate < range / most) candidate = range / most;
  return FitTimeStepIntoSteptable(candidate * kSecondsPerDay);
}

// Moves a time to a multiple of the step, counted from midnight of its day. With a step of 5
// seconds at millisecond resolution, 10:00:07 is 36007000 units and the width 5000, so q is 7201:
// rounding down gives 10:00:05, rounding up 10:00:10. A time already on a multiple is returned
// unchanged in both directions.
template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::AdjustTimeRangeBoundary(double time, double step, int roundUp,
                                                                     double* result) {
  if (!result) return E_POINTER;
  *result = time;
  if (!std::isfinite(time) || !std::isfinite(step)) return S_OK;
  // floor, unlike truncation, keeps the rest non-negative for dates below zero too, so the integer
  // division rounds down as intended.
  const double day = std::floor(time);
  const int64_t units = GetUnitsRoundToCurrentPrecision(time - day);
  const int64_t width = GetUnitsRoundToCurrentPrecision(step);
  // The width test has to come first, since a zero width would make the remainder a division by
  // zero.
  if (width <= 0 || units % width == 0) return S_OK;
  const int64_t q = units / width + (roundUp ? 1 : 0);
  *result = day + SetUnitsFromCurrentPrecision(q * width);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::CheckTimeAxisMaxWindowSize(double size, double* result) {
  if (!result) return E_POINTER;
  // Zero or a negative size asks for the current window size, which is returned without being
  // clamped; a positive size is limited to the display span bounds.
  if (size <= 0)
    *result = _GetTimeAxisMaxWindowSize();
  else if (size > m_cMaxValueOfDisplaySpan)
    *result = m_cMaxValueOfDisplaySpan;
  else if (size < m_cMinValueOfDisplaySpan)
    *result = m_cMinValueOfDisplaySpan;
  else
    *result = size;
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_MinTimeDisplaySpan(double* span) {
  if (!span) return E_POINTER;
  *span = m_cMinValueOfDisplaySpan;
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_MaxTimeDisplaySpan(double* span) {
  if (!span) return E_POINTER;
  *span = m_cMaxValueOfDisplaySpan;
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_MinTimeFloatingWindowSize(double* size) {
  if (!size) return E_POINTER;
  *size = m_cMinValueOfFloatingWindowSpan;
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_MaxTimeFloatingWindowSize(double* size) {
  if (!size) return E_POINTER;
  *size = m_cMaxValueOfFloatingWindowSpan;
  return S_OK;
}

// The window and auto scale properties from here on keep no state of their own: they forward to
// the matching _Set and _Get functions, and the getters add the null check.
template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeAxisFloatingWindowSize(double size) {
  _SetTimeAxisFloatingWindowSize(size);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeAxisFloatingWindowSize(double* size) {
  if (!size) return E_POINTER;
  *size = _GetTimeAxisFloatingWindowSize();
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeAxisMaxWindowSize(double size) {
  _SetTimeAxisMaxWindowSize(size);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeAxisMaxWindowSize(double* size) {
  if (!size) return E_POINTER;
  *size = _GetTimeAxisMaxWindowSize();
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeAxisAutoScaleEnable(int enable) {
  _SetTimeAxisAutoScaleEnable(enable);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeAxisAutoScaleEnable(int* enable) {
  if (!enable) return E_POINTER;
  *enable = _GetTimeAxisAutoScaleEnable();
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::put_TimeAxisAutoScaleMode(tagRangeAutoMode mode) {
  _SetTimeAxisAutoScaleMode(mode);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::get_TimeAxisAutoScaleMode(tagRangeAutoMode* mode) {
  if (!mode) return E_POINTER;
  *mode = _GetTimeAxisAutoScaleMode();
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::SaveProfileSettings() {
  _SaveProfileSettings();
  return S_OK;
}

// ---- copy and settings ----

template <class T>
void CZebGraphTimeAxisTranslationImpl<T>::Copy(IUnknown* source) {
  Base::Copy(source);
  platform::ComPtr<IZEBGraphTimeAxisTranslation> time;
  // A source without the time interface is no error: what the base copied stays, and the
  // resolution keeps its value.
  if (!source || FAILED(source->QueryInterface(IID_PPV_ARGS(&time))) || !time) return;
  tagTimeAxisMinResolution resolution = TimeAxisResolutionMilliSeconds;
  // Read into a local first, so a failing getter cannot change the member.
  if (SUCCEEDED(time->get_TimeAxisResolution(&resolution))) m_timeAxisResolution = resolution;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::_RestoreSettings(CZEBLegacyStorageWrapper& settings) {
  if (!settings.IsValid()) return E_FAIL;
  ULONG resolution = 0;
  // If the value cannot be read, the present resolution stays. The name must match the one in
  // _StoreSettings, or saved settings are not found again.
  if (settings.ReadLong("TimeAxisResolution", resolution, 0)) m_timeAxisResolution = static_cast<int>(resolution);
  return S_OK;
}

template <class T>
HRESULT CZebGraphTimeAxisTranslationImpl<T>::_StoreSettings(CZEBLegacyStorageWrapper& settings) {
  if (!settings.IsValid()) return E_FAIL;
  settings.WriteLong("TimeAxisResolution", static_cast<ULONG>(m_timeAxisResolution), FALSE, 0);
  return S_OK;
}

// ---- the plain time axis ----

double RoundTimeScaleValue(double value, int roundUp, int isSpan, tagEnumExtPrecision precision) {
  // Spans and points in time go through different types, so the caller has to say which one the
  // value is.
  if (isSpan) return COleDateTimeMSSpan(value).RoundTimeSpan(10, roundUp, precision);
  return COleDateTimeMS(value).RoundTimeExtendedPrecision(10, roundUp, precision);
}

CDefTimeAxisTranslation::CDefTimeAxisTranslation() {
  // The same format is used by _AssignOptimizedTimeFmt for the days and hours levels; the line
  // break spreads an axis label over two lines.
  SetDisplayFmt("%H:%M.\n%S.%MS");
  m_timeAxis = 1;
  m_axisFmtMode = ValueAxisFmtTime;
}

// Dropping the optimized format first makes the new one visible. A format that fails the check is
// reported but stays in m_displayFmt.
HRESULT CDefTimeAxisTranslation::_DisplayFmtModified() {
  CZebGraphTimeAxisTranslationImpl::_DisplayFmtModified();
  return ZebCheckTimeFormat(m_displayFmt.c_str()) ? S_OK : E_INVALIDARG;
}

std::string CDefTimeAxisTranslation::GetCurrentDisplayFmt(int oneLine) {
  if (!m_optimizedFmt.empty()) return oneLine ? m_oneLineOptimizedFmt : m_optimizedFmt;
  // Unlike GetCurrentTimeDisplayFmt, the fallback is the general display format, because on this
  // axis the values themselves are times.
  return oneLine ? m_oneLineDisplayFmt : m_displayFmt;
}

// Axis labels are rounded to the resolution and may take two lines, while _FormatCursorValue
// prints on one line and without that rounding.
void CDefTimeAxisTranslation::_FormatAxisValue(double date, int, std::string& text) {
  text = FormatTime(GetCurrentDisplayFmt(0), date, 1);
}

HRESULT CDefTimeAxisTranslation::_FormatCursorValue(double date, int, BSTR* text) {
  return ReturnBstr(FormatTime(GetCurrentDisplayFmt(1), date, 0), text);
}

// Here result is written without a check, so the caller must pass a valid pointer.
HRESULT CDefTimeAxisTranslation::_ApproximateScaleValue(double value, int roundUp, int isSpan, int,
                                                        double* result) {
  *result = RoundTimeScaleValue(value, roundUp, isSpan, GetPrecision());
  return S_OK;
}

void CDefTimeAxisTranslation::_AssignOptimizedTimeFmt() {
  // Units above the level are left out of the label: at the seconds level 12:34:56 shows just the
  // 56 and its milliseconds. The days level prints no date and shares the hours format.
  switch (m_optimizedLevel) {
    case TimeAxisLevelDays:
    case TimeAxisLevelHours:
      m_optimizedFmt = "%H:%M.\n%S.%MS";
      m_optimizedFmtDescription = "hours:minutes.\nseconds.milliseconds";
      break;
    case TimeAxisLevelMinutes:
      m_optimizedFmt = "%M.\n%S.%MS";
      m_optimizedFmtDescription = "minutes.\nseconds.milliseconds";
      break;
    case TimeAxisLevelSeconds:
      m_optimizedFmt = "%S.%MS";
      m_optimizedFmtDescription = "seconds.milliseconds";
      break;
    case TimeAxisLevelMilliSeconds:
    case TimeAxisLevelMicroSeconds:
    case TimeAxisLevelNanoSeconds:
      m_optimizedFmt = "%MS";
      m_optimizedFmtDescription = "milliseconds";
      break;
    // Without a level both strings stay empty, as OptimizeTimeFormat cleared them, and
    // GetCurrentDisplayFmt returns m_displayFmt.
    default:
      break;
  }
}

// The template's bodies are in this source file, so a further axis class built on it needs its own
// instantiation here, or its members will be unresolved when linking.
template class CZebGraphTimeAxisTranslationImpl<CDefTimeAxisTranslation>;
template class CZebGraphTimeAxisTranslationImpl<CTimeToValueAxisTranslation>;
