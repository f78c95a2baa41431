/*
 * Converts date values, which count days from 30 December 1899 with the time of day as the
 * fraction, to and from calendar fields, texts and system time forms, and handles spans counted in
 * days. Formatting follows one chain: the value is split into a day and nanoseconds, turned into
 * calendar fields, the sub-second tokens are filled in, and strftime writes the rest. A status of
 * valid, invalid or null goes with the number and is looked at before formatting or adding. Sums
 * and differences are worked out on a continuous scale, because the fraction of a date below zero
 * counts away from zero.
 */
#include "framework/base/system/OleDateTimeMS.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "platform/core/Calendar.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Ole.h"

namespace {

// The days of dates, 1 January 100 and 31 December 9999, each with its whole time of day.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;
constexpr double kMaxSpan = 3615897.0;
// Added to a day number counted from 1 January 1970, it gives the day number of a date value.
constexpr int64_t kEpochOffset = platform::kAutomationDateEpochOffset;
constexpr double kMsPerDay = 86400000.0;

// Both bounds are open and lie one day outside. The time of a negative date counts away from zero,
// so the first day reaches down to just above -657435, as the last one reaches up to just below
// 2958466. NaN and infinities fail.
bool InDateRange(double date) {
  return std::isfinite(date) && date > static_cast<double>(kFirstDay - 1) && date < static_cast<double>(kLastDay + 1);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
int DaysInMonth(int64_t y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A date value as calendar fields: tm conventions (year - 1900, month 0-11, day of week 0-6,
// day of year 0-365) and the sub-second parts.
struct CalendarTime {
  std::tm tm{};
  int milliseconds = 0, microseconds = 0, nanoseconds = 0;
};

// A date value as its day and the nanoseconds of its time of day. The time of day is rounded to
// the resolution the value carries (a power of ten of nanoseconds: about a microsecond for dates
// of this century), so that a time set to 59.999 seconds does not show as 59.998; a time within
// that resolution of midnight stays on its own day.
bool SplitDate(double date, int64_t& day, int64_t& nanos) {
  if (!InDateRange(date)) return false;
  const double whole = std::trunc(date);
  const double magnitude = std::fabs(date);
  // The distance to the next double, in nanoseconds. Near 45000 it is 2^-37 days, about 629 ns, so
  // step grows from 1 through 10 and 100 to 1000 and the time is rounded to whole microseconds.
  const double resolution = (std::nextafter(magnitude, INFINITY) - magnitude) * 86400e9;
  int64_t step = 1;
  while (step < resolution) step *= 10;
  // The fraction is used without its sign, as -1.25 means 06:00 on day -1. The cap at the last
  // nanosecond keeps a value that rounds up to midnight from becoming hour 24.
  nanos =
      std::min<int64_t>(std::llround(std::fabs(date - whole) * 86400e9 / step) * step, 86400 * INT64_C(1000000000) - 1);
  day = static_cast<int64_t>(whole);
  return true;
}

void CalendarFromSplit(int64_t day, int64_t nanos, CalendarTime& out) {
  int64_t y;
  unsigned m, d;
  platform::CivilFromDays(day - kEpochOffset, &y, &m, &d);
  const int64_t seconds = nanos / 1000000000;
  out.tm.tm_year = static_cast<int>(y - 1900);
  out.tm.tm_mon = static_cast<int>(m) - 1;
  out.tm.tm_mday = static_cast<int>(d);
  out.tm.tm_hour = static_cast<int>(seconds / 3600);
  out.tm.tm_min = static_cast<int>(seconds / 60 % 60);
  out.tm.tm_sec = static_cast<int>(seconds % 60);
  // 1 January 1970 was a Thursday.
  out.tm.tm_wday = static_cast<int>(((day - kEpochOffset) % 7 + 11) % 7);
  out.tm.tm_yday = static_cast<int>(platform::DaysFromCivil(y, m, d) - platform::DaysFromCivil(y, 1, 1));
  out.tm.tm_isdst = 0;
  // 123456789 ns of a second split into 123 ms, 456 us and 789 ns.
  out.milliseconds = static_cast<int>(nanos / 1000000 % 1000);
  out.microseconds = static_cast<int>(nanos / 1000 % 1000);
  out.nanoseconds = static_cast<int>(nanos % 1000);
}

bool ToCalendar(double date, CalendarTime& out) {
  int64_t day, nanos;
  if (!SplitDate(date, day, nanos)) return false;
  CalendarFromSplit(day, nanos, out);
  return true;
}

// The test for zero is needed because strchr also finds the terminator of the list.
bool IsConversionLetter(char c) { return c && std::strchr("%ABHIMSUWXYZabcdjmpwxyz", c) != nullptr; }

// The length of the conversion token at text[i] ('%'), or 0 when it is invalid.
size_t TokenLength(const char* text, size_t i, size_t length) {
  // The end of the text counts as "no letter follows".
  auto endOrNoLetter = [&](size_t at) { return at >= length || !std::isalpha(static_cast<unsigned char>(text[at])); };
  auto extended = [&](size_t at) {
    return at + 2 <= length && (std::strncmp(text + at, "MS", 2) == 0 || std::strncmp(text + at, "US", 2) == 0 ||
                                std::strncmp(text + at, "NS", 2) == 0);
  };
  size_t at = i + 1;
  if (at < length && text[at] == '#') ++at;
  if (at >= length) return 0;
  if (endOrNoLetter(at + 1)) return IsConversionLetter(text[at]) ? at + 1 - i : 0;
  if (extended(at) && endOrNoLetter(at + 2)) return at + 2 - i;
  return 0;
}

// The search goes on behind the inserted value, so a value that contained the token would not be
// replaced again.
void ReplaceAll(std::string& text, const char* token, const std::string& value) {
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
    text.replace(at, std::strlen(token), value);
}

// strftime with the '#' flag of the original run-time: no leading zeros for numbers.
std::string FormatTm(const std::string& format, const std::tm& tm) {
  std::string converted;
  for (size_t i = 0; i < format.size(); ++i) {
    converted += format[i];
    if (format[i] != '%' || i + 1 >= format.size()) continue;
    // Copies "%%" as a pair, so that its second '%' does not start a conversion.
    if (format[i + 1] == '%') {
      converted += format[++i];
    } else if (format[i + 1] == '#' && i + 2 < format.size()) {
      // "%#d" becomes "%-d", the C library's flag for no padding. For the other letters the '#' is
      // just left out, so "%#x" becomes "%x".
      if (std::strchr("dHIjmMSUwWyY", format[i + 2])) converted += '-';
      ++i;
    }
  }
  // strftime returns 0 when the result and its terminator do not fit, and the text is then empty.
  char buffer[128];
  const size_t written = std::strftime(buffer, sizeof buffer, converted.c_str(), &tm);
  return std::string(buffer, written);
}

}  // namespace

// Accepts a format only if it has at least one token and no invalid one: "%H:%M" passes, "abc" and
// "%Hx" do not.
BOOL ZebCheckTimeFormat(const char* format) {
  if (!format) return FALSE;
  const size_t length = std::strlen(format);
  if (length < 2) return FALSE;
  int tokens = 0;
  for (size_t i = 0; length - i >= 2;) {
    const char* percent = std::strchr(format + i, '%');
    if (!percent) break;
    i = static_cast<size_t>(percent - format);
    if (i + 1 >= length) break;  // a lone '%' at the very end is not examined
    const size_t token = TokenLength(format, i, length);
    if (!token) return FALSE;
    ++tokens;
    i += token;
    // Leaving here also keeps i below length, so the unsigned difference in the loop condition
    // cannot wrap.
    if (i >= length) return TRUE;
  }
  return tokens > 0;
}

BOOL ZebSubstitiuteExtendedFmt(std::string& format, const tagExtendedTimeStruct& time) {
  // The check comes before the replacements: "%MS" alone turns into digits such as "007", which
  // would no longer pass as a format.
  if (!ZebCheckTimeFormat(format.c_str())) return FALSE;
  ReplaceAll(format, "%MS", platform::Format("%.3d", time.tm_millisec));
  ReplaceAll(format, "%#MS", platform::Format("%d", time.tm_millisec));
  ReplaceAll(format, "%US", platform::Format("%.3d", time.tm_microsec));
  ReplaceAll(format, "%#US", platform::Format("%d", time.tm_microsec));
  ReplaceAll(format, "%NS", platform::Format("%.3d", time.tm_nanosec));
  ReplaceAll(format, "%#NS", platform::Format("%d", time.tm_nanosec));
  return TRUE;
}

// ---- COleDateTimeMS ----

int COleDateTimeMS::SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds,
                                int microseconds, int nanoseconds) {
  // The month is tested before DaysInMonth is called with it. A refused date changes the status
  // but leaves the old number in place.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    m_status = invalid;
    return m_status;
  }
  const double days = static_cast<double>(platform::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                                          kEpochOffset);
  // The time of day as whole nanoseconds (exact in a double), turned into a day fraction by one
  // division: adding the seconds and the sub-second parts as separate fractions rounds at every
  // sum and can leave the value under the millisecond it was set to. Whole seconds give the same
  // value as their plain fraction of a day.
  const int64_t nanosOfDay = (hour * INT64_C(3600) + minute * INT64_C(60) + second) * INT64_C(1000000000) +
                             milliseconds * INT64_C(1000000) + microseconds * INT64_C(1000) + nanoseconds;
  // The divisor is the nanoseconds of a day. 06:00 gives 0.25, which makes 2.25 on 1 January 1900
  // and -1.25 on 29 December 1899.
  const double time = static_cast<double>(nanosOfDay) / (kMsPerDay * 1e6);
  // Before 30 December 1899 the time still counts forward from the start of the day.
  m_dt = days >= 0 ? days + time : days - time;
  m_status = valid;
  return m_status;
}

namespace {

// The sub-second tokens replaced by the record's fields, then strftime; empty for a refused
// format.
std::string FormatCalendar(const char* format, const CalendarTime& time) {
  if (format == nullptr) return {};
  std::string text(format);
  tagExtendedTimeStruct subSeconds{};
  subSeconds.tm_millisec = time.milliseconds;
  subSeconds.tm_microsec = time.microseconds;
  subSeconds.tm_nanosec = time.nanoseconds;
  // This must happen before strftime, which would read the "%M" of "%MS" as the minute.
  if (!ZebSubstitiuteExtendedFmt(text, subSeconds)) return {};
  return FormatTm(text, time.tm);
}

// A format of the string table of the module that called into the date classes.
std::string FormatOfModule(const void* caller, UINT formatId) {
  // The caller is a code address; the module that contains it supplies the string table.
  std::string format;
  platform::LoadStringText(platform::ModuleFromAddress(caller), formatId, format);
  return format;
}

double UnitsPerDay(tagEnumExtPrecision precision) {
  switch (precision) {
    case ExtPrecisionMicroSeconds: return kMsPerDay * 1e3;
    case ExtPrecisionNanoSeconds: return kMsPerDay * 1e6;
    default: return kMsPerDay;
  }
}

// The sub-second parts of calendar fields at a precision: the finest field rounded (at most
// 999), the finer ones 0.
void RoundToPrecision(tagEnumExtPrecision precision, CalendarTime& time) {
  // At microsecond precision only the part below the millisecond is rounded; at nanosecond
  // precision nothing changes.
  const int64_t nanos = time.milliseconds * INT64_C(1000000) + time.microseconds * INT64_C(1000) + time.nanoseconds;
  if (precision == ExtPrecisionMilliSeconds) {
    // 12 ms and 600 us become 13 ms, while 999 ms and 700 us stay at 999, because nothing is
    // carried into the seconds here.
    time.milliseconds = static_cast<int>(std::min<int64_t>((nanos + 500000) / 1000000, 999));
    time.microseconds = time.nanoseconds = 0;
  } else if (precision == ExtPrecisionMicroSeconds) {
    time.microseconds = static_cast<int>(std::min<int64_t>((nanos % 1000000 + 500) / 1000, 999));
    time.nanoseconds = 0;
  }
}

// Returns a reference, so that a caller can also change the field the precision selects.
int& FinestField(CalendarTime& time, tagEnumExtPrecision precision) {
  return precision == ExtPrecisionNanoSeconds    ? time.nanoseconds
         : precision == ExtPrecisionMicroSeconds ? time.microseconds
                                                 : time.milliseconds;
}

// A value brought to the next multiple of step below it, or above it from half a step (integer
// halves, so that a step of 5 rounds a remainder of 2 up) or always with alwaysUp.
int64_t RoundToStep(int64_t value, int64_t step, bool alwaysUp) {
  // With a step of 5, 12 leaves 2 and goes up to 15, while 11 goes down to 10. Callers skip exact
  // multiples first, since alwaysUp, or a step of 1 with its half of 0, would push those up by a
  // whole step.
  const int64_t remainder = value % step;
  return value - remainder + (remainder >= step / 2 || alwaysUp ? step : 0);
}

}  // namespace

std::string COleDateTimeMS::Format(const char* format) const {
  if (m_status == null) return {};
  CalendarTime time;
  // A valid status alone is not enough: the number may still lie outside the date range.
  if (m_status != valid || !ToCalendar(m_dt, time)) return "Invalid date/time value";
  return FormatCalendar(format, time);
}

std::string COleDateTimeMS::FormatRoundPrecision(const char* format, int step, tagEnumExtPrecision precision) const {
  if (m_status == null) return {};
  int64_t day, nanos;
  if (m_status != valid || !SplitDate(m_dt, day, nanos)) return "Invalid date/time value";
  CalendarTime time;
  CalendarFromSplit(day, nanos, time);
  RoundToPrecision(precision, time);
  if (step > 0) {
    const int value = FinestField(time, precision);
    // Exact multiples, and with them every value at a step of 1, need no move.
    if (value % step != 0) {
      // Move the time of day by the rounding and convert again, so that carries reach the
      // seconds, minutes and the date. Whole nanoseconds land on the target exactly, where a
      // moved date value could fall just short of it.
      const int64_t target = RoundToStep(value, step, false);
      const int64_t nanosPerUnit = precision == ExtPrecisionNanoSeconds    ? 1
                                   : precision == ExtPrecisionMicroSeconds ? 1000
                                                                           : 1000000;
      nanos += (target - value) * nanosPerUnit;
      const int64_t nanosPerDay = 86400 * INT64_C(1000000000);
      // Day and nanoseconds are separate here and the time counts forward on every day, so a carry
      // past midnight adds one to the day for negative days too.
      if (nanos >= nanosPerDay) {
        nanos -= nanosPerDay;
        if (++day > kLastDay) return "Invalid date/time value";
      }
      CalendarFromSplit(day, nanos, time);
      RoundToPrecision(precision, time);
      int& field = FinestField(time, precision);
      // After a carry the field may be off the grid. With a step of 7 ms, 998 moves to 1001, which
      // is 1 ms of the next second, and is cut to 0.
      field -= field % step;
    }
  }
  return FormatCalendar(format, time);
}

std::string COleDateTimeMS::FormatRoundPrecision(UINT formatId, int step, tagEnumExtPrecision precision) const {
  // The return address must be taken here: inside the helper it would point into this module
  // instead of the caller's.
  return FormatRoundPrecision(FormatOfModule(__builtin_return_address(0), formatId).c_str(), step, precision);
}

double COleDateTimeMS::RoundTimeExtendedPrecision(int step, int alwaysUp, tagEnumExtPrecision precision) {
  if (step <= 0 || !InDateRange(m_dt)) return m_dt;
  // The internal split: day, seconds of the day and the sub-second fields at the precision.
  const double day = std::floor(m_dt);
  const double secondsOfDay = (m_dt - day) * 86400.0;
  const double seconds = std::floor(secondsOfDay);
  const double fraction = secondsOfDay - seconds;
  int64_t ms = 0, us = 0, ns = 0;
  // Coarser parts are truncated and only the finest is rounded, less what the coarser ones already
  // hold, so that no part of the fraction counts twice.
  const int64_t wholeMs = static_cast<int64_t>(fraction * 1e3);
  const int64_t wholeUs = static_cast<int64_t>(fraction * 1e6);
  if (precision == ExtPrecisionNanoSeconds) {
    ms = wholeMs;
    us = wholeUs - wholeMs * 1000;
    ns = std::llround(fraction * 1e9) - wholeUs * 1000;
  } else if (precision == ExtPrecisionMicroSeconds) {
    ms = wholeMs;
    us = std::llround(fraction * 1e6) - wholeMs * 1000;
  } else {
    ms = std::llround(fraction * 1e3);
  }
  int64_t& finest = precision == ExtPrecisionNanoSeconds ? ns : precision == ExtPrecisionMicroSeconds ? us : ms;
  // A value already on the grid is returned as it is, which spares it the rounding errors of being
  // put together again.
  if (finest % step == 0) return m_dt;
  finest = RoundToStep(finest, step, alwaysUp != 0);
  double value = day + seconds / 86400.0;
  const double parts[] = {ms / kMsPerDay, us / (kMsPerDay * 1e3), ns / (kMsPerDay * 1e6)};
  for (double part : parts) value = value < 0 ? value - part : value + part;
  m_dt = value;
  return m_dt;
}

COleDateTimeMS COleDateTimeMS::GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  COleDateTimeMS result;
  // A leap second is reported as 60, which SetDateTime would refuse, so it is held at 59. The
  // nanoseconds are cut to whole milliseconds.
  result.SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
  return result;
}

// Maps a date value to a scale on which time runs evenly. -1.25 is 06:00 on 29 December 1899,
// three quarters of a day before zero, and becomes -0.75.
double COleDateTimeMS::Linear(double date) {
  if (date >= 0) return date;
  const double c = std::ceil(date);
  return c - (date - c);
}

// The inverse of Linear: -0.75 has the floor -1 and lies 0.25 above it, which gives -1.25.
double COleDateTimeMS::FromLinear(double linear) {
  if (linear >= 0) return linear;
  const double g = std::floor(linear);
  return g + (g - linear);
}

COleDateTimeMS COleDateTimeMS::operator+(const COleDateTimeMSSpan& span) const {
  COleDateTimeMS result;
  // Null outranks invalid when the operands differ.
  if (m_status == null || span.GetStatus() == COleDateTimeMSSpan::null) {
    result.m_status = null;
  } else if (m_status == invalid || span.GetStatus() == COleDateTimeMSSpan::invalid) {
    result.m_status = invalid;
  } else {
    result.m_dt = FromLinear(Linear(m_dt) + static_cast<double>(span));
    // A sum outside the date range keeps its number but is marked invalid.
    if (!InDateRange(result.m_dt)) result.m_status = invalid;
  }
  return result;
}

COleDateTimeMS COleDateTimeMS::operator-(const COleDateTimeMSSpan& span) const {
  // Adds the negated span and hands its status on, so the rules for null, invalid and range are
  // those of the addition.
  return *this + COleDateTimeMSSpan(-static_cast<double>(span), span.GetStatus());
}

COleDateTimeMSSpan COleDateTimeMS::operator-(const COleDateTimeMS& other) const {
  if (m_status == null || other.m_status == null) return COleDateTimeMSSpan(0, COleDateTimeMSSpan::null);
  if (m_status == invalid || other.m_status == invalid) return COleDateTimeMSSpan(0, COleDateTimeMSSpan::invalid);
  // Subtracting the raw values would be wrong across zero: 0.25 and -1.25 differ by 1.5, but on
  // the even scale by 0.25 + 0.75 = 1 day.
  return COleDateTimeMSSpan(Linear(m_dt) - Linear(other.m_dt), COleDateTimeMSSpan::valid);
}

COleDateTimeMS::COleDateTimeMS(WORD dosDate, WORD dosTime) {
  if (!DosDateTimeToVariantTime(dosDate, dosTime, &m_dt)) m_status = invalid;
}

COleDateTimeMS::COleDateTimeMS(const SYSTEMTIME& systemTime) { *this = systemTime; }

COleDateTimeMS::COleDateTimeMS(const VARIANT& value) { *this = value; }

COleDateTimeMS& COleDateTimeMS::operator=(const VARIANT& value) {
  if (value.vt == VT_DATE) {
    m_dt = value.date;
    m_status = valid;
    return *this;
  }
  VARIANT date;
  // VariantChangeType clears its destination before writing, so the destination must hold a proper
  // empty variant.
  VariantInit(&date);
  if (FAILED(VariantChangeType(&date, &value, 0, VT_DATE))) {
    m_dt = 0;
    m_status = invalid;
  } else {
    m_dt = date.date;
    m_status = valid;
  }
  VariantClear(&date);
  return *this;
}

static_assert(sizeof(time_t) == 8, "C time values are 64 bits wide");

void COleDateTimeMS::SetFromTime(time_t time) {
  std::tm local{};
  // The conversion returns null when the year does not fit the field of the result.
  if (localtime_r(&time, &local) == nullptr) {
    m_status = invalid;
    return;
  }
  // Years a system time cannot hold name no date.
  if (local.tm_year + 1900 < 100 || local.tm_year + 1900 > 9999) {
    m_status = invalid;
    return;
  }
  SYSTEMTIME st{};
  // The year test above keeps this cast from wrapping: 67536 would otherwise turn into 2000.
  st.wYear = static_cast<WORD>(local.tm_year + 1900);
  st.wMonth = static_cast<WORD>(local.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
  st.wDay = static_cast<WORD>(local.tm_mday);
  st.wHour = static_cast<WORD>(local.tm_hour);
  st.wMinute = static_cast<WORD>(local.tm_min);
  st.wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
  *this = st;
}

BOOL COleDateTimeMS::ParseDateTime(const char* text, DWORD flags, LCID locale) {
  // A null text is parsed like an empty one.
  const std::u16string wide = platform::Utf8ToUtf16(text != nullptr ? text : "");
  DATE date = 0;
  const HRESULT hr = VarDateFromStr(wide.c_str(), locale, flags, &date);
  if (SUCCEEDED(hr)) {
    m_dt = date;
    m_status = valid;
    return TRUE;
  }
  if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) {
    // The number tells the two failures apart: -1.0 for a date out of range, 0.0 for a text that
    // is no date.
    m_dt = hr == DISP_E_OVERFLOW ? -1.0 : 0.0;
    m_status = invalid;
    return FALSE;
  }
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  // This call throws and does not come back, so no return value is needed after it.
  AfxThrowOleException(hr);
}

COleDateTimeMS::COleDateTimeMS(const FILETIME& fileTime) { *this = fileTime; }

COleDateTimeMS& COleDateTimeMS::operator=(const SYSTEMTIME& st) {
  // The day of the week is not used; it follows from the date whenever the fields are worked out
  // again.
  SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return *this;
}

COleDateTimeMS& COleDateTimeMS::operator=(const FILETIME& fileTime) {
  FILETIME local{};
  SYSTEMTIME st{};
  // A file time is in UTC, so it is moved to local time before it is split into fields.
  if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &st)) {
    m_status = invalid;
    return *this;
  }
  return *this = st;
}

int COleDateTimeMS::GetMilliSeconds() const {
  SYSTEMTIME st{};
  tagExtendedTimeStruct extended{};
  // The -1 marks a date that is not valid or out of range, since a real result is 0 to 999.
  return GetAsSystemTime(st, extended, ExtPrecisionMilliSeconds) ? extended.tm_millisec : -1;
}

BOOL COleDateTimeMS::GetAsSystemTime(SYSTEMTIME& st, tagExtendedTimeStruct& ext, tagEnumExtPrecision precision) const {
  if (m_status != valid || !InDateRange(m_dt)) return FALSE;
  const auto day = static_cast<int64_t>(std::trunc(m_dt));
  // The exact seconds of the day, kept inside the day.
  const double s = std::min(std::fabs(m_dt - std::trunc(m_dt)) * 86400.0, std::nextafter(86400.0, 0.0));
  // The seconds were held just below 86400, so the hour cannot become 24.
  const auto secondOfDay = static_cast<int64_t>(s);
  int64_t y;
  unsigned m, d;
  platform::CivilFromDays(day - kEpochOffset, &y, &m, &d);
  ext = tagExtendedTimeStruct{};
  ext.tm_sec = static_cast<int32_t>(secondOfDay % 60);
  ext.tm_min = static_cast<int32_t>(secondOfDay / 60 % 60);
  ext.tm_hour = static_cast<int32_t>(secondOfDay / 3600);
  ext.tm_mday = static_cast<int32_t>(d);
  ext.tm_mon = static_cast<int32_t>(m);
  ext.tm_year = static_cast<int32_t>(y);
  // 11 is the 4 of that Thursday plus 7, which keeps remainders before 1970 from going negative:
  // 31 December 1969 gives (-1 + 11) % 7 = 3, a Wednesday. The last 1 makes Sunday 1, unlike the
  // tm fields above.
  ext.tm_wday = static_cast<int32_t>(((day - kEpochOffset) % 7 + 11) % 7) + 1;
  ext.tm_yday = static_cast<int32_t>(platform::DaysFromCivil(y, m, d) - platform::DaysFromCivil(y, 1, 1)) + 1;
  // The finest unit rounded against the truncated coarser one; the coarser ones truncated.
  auto finest = [s](double unitsPerSecond) {
    // For microseconds at s = 1.2345678, the coarser part is 1234 and the rounded total 1234568,
    // which leaves 568. The clamp stops a round-up at 999, as the coarser field is already fixed.
    const auto coarser = static_cast<int64_t>(s * unitsPerSecond / 1000);
    return static_cast<int32_t>(std::clamp<int64_t>(std::llround(s * unitsPerSecond) - coarser * 1000, 0, 999));
  };
  auto truncated = [s](double unitsPerSecond) {
    // For milliseconds at the same s, 1234 is cut down to 234.
    return static_cast<int32_t>(static_cast<int64_t>(s * unitsPerSecond) % 1000);
  };
  switch (precision) {
    case ExtPrecisionMilliSeconds:
      ext.tm_millisec = finest(1e3);
      break;
    case ExtPrecisionMicroSeconds:
      ext.tm_millisec = truncated(1e3);
      ext.tm_microsec = finest(1e6);
      break;
    case ExtPrecisionNanoSeconds:
      ext.tm_millisec = truncated(1e3);
      ext.tm_microsec = truncated(1e6);
      ext.tm_nanosec = finest(1e9);
      break;
  }
  // The system time wants the day of the week before the day and counts it from 0. It has room for
  // milliseconds only; finer parts are found in ext alone.
  st = SYSTEMTIME{static_cast<WORD>(ext.tm_year), static_cast<WORD>(ext.tm_mon),     static_cast<WORD>(ext.tm_wday - 1),
                  static_cast<WORD>(ext.tm_mday), static_cast<WORD>(ext.tm_hour),    static_cast<WORD>(ext.tm_min),
                  static_cast<WORD>(ext.tm_sec),  static_cast<WORD>(ext.tm_millisec)};
  return TRUE;
}

// ---- COleDateTimeMSSpan ----

COleDateTimeMSSpan COleDateTimeMSSpan::operator+(const COleDateTimeMSSpan& other) const {
  if (m_status == null || other.m_status == null) return COleDateTimeMSSpan(0, null);
  if (m_status == invalid || other.m_status == invalid) return COleDateTimeMSSpan(0, invalid);
  // The constructor tests the range again, so a sum that grows too long becomes invalid.
  return COleDateTimeMSSpan(m_span + other.m_span);
}

COleDateTimeMSSpan COleDateTimeMSSpan::operator-(const COleDateTimeMSSpan& other) const {
  if (m_status == null || other.m_status == null) return COleDateTimeMSSpan(0, null);
  if (m_status == invalid || other.m_status == invalid) return COleDateTimeMSSpan(0, invalid);
  return COleDateTimeMSSpan(m_span - other.m_span);
}

std::string COleDateTimeMSSpan::Format(const char* format) const {
  if (m_status == null) return {};
  CalendarTime time;
  // The span is read as if it were a date value, so its hours, minutes and seconds come out as a
  // time of day. It must therefore also lie within the range of dates.
  if (m_status != valid || !ToCalendar(m_span, time)) return "Invalid date/time span";
  std::string text(format != nullptr ? format : "");
  // Whole days, rounded to the second away from zero.
  const double halfSecond = m_span < 0 ? -0.5 / 86400.0 : 0.5 / 86400.0;
  // Replaced first, because the format check does not know "%D" and would refuse the whole format.
  ReplaceAll(text, "%D", std::to_string(static_cast<long long>(m_span + halfSecond)));
  return FormatCalendar(text.c_str(), time);
}

std::string COleDateTimeMSSpan::Format(UINT formatId) const {
  return Format(FormatOfModule(__builtin_return_address(0), formatId).c_str());
}

namespace {

// The units within the next coarser unit: the fraction of value x unitsPerDay, nudged by a
// small constant against representation error, in thousandths, truncated, below 1000.
LONG SpanSubUnit(double span, double unitsPerDay, double nudge) {
  // modf keeps the sign, so a negative span gives negative units. The nudge matters where, for
  // example, 0.007 is held as slightly less and would be cut to 6.
  double whole = 0;
  const double fraction = std::modf(span * unitsPerDay, &whole);
  auto units = static_cast<LONG>((fraction + nudge) * 1000);
  // The nudge can lift a fraction just under 1 to a full 1000, which is shown as 0.
  if (units >= 1000) units -= 1000;
  return units;
}

}  // namespace

// The factor counts the next coarser unit per day: seconds for milliseconds, milliseconds for
// microseconds and microseconds for nanoseconds.
LONG COleDateTimeMSSpan::GetMilliSeconds() const { return SpanSubUnit(m_span, 86400.0, 5.787037037037037e-9); }
LONG COleDateTimeMSSpan::GetMicroSeconds() const { return SpanSubUnit(m_span, 8.64e7, 5.787037037037037e-12); }
LONG COleDateTimeMSSpan::GetNanoSeconds() const { return SpanSubUnit(m_span, 8.64e10, 5.787037037037037e-15); }

BOOL COleDateTimeMSSpan::GetAll(LONG& days, LONG& hours, LONG& minutes, LONG& seconds, LONG& milliseconds,
                                LONG& microseconds, LONG& nanoseconds) const {
  if (m_status != valid) return FALSE;
  double whole = 0;
  // Returns the scaled fraction and leaves the whole part in the shared variable, overwriting that
  // of the call before.
  auto part = [&whole](double value, double scale) { return static_cast<LONG>(std::modf(value, &whole) * scale); };
  nanoseconds = part(m_span * 8.64e10, 1000);
  microseconds = part(m_span * 8.64e7, 1000);
  milliseconds = part(m_span * 86400, 1000);
  seconds = part(m_span * 1440, 60);
  minutes = part(m_span * 24, 60);
  // Must be the last call, because the days are taken from the whole part it leaves behind: 1.5
  // days give 12 hours here and then 1 day.
  hours = part(m_span, 24);
  days = static_cast<LONG>(whole);
  return TRUE;
}

COleDateTimeMSSpan::COleDateTimeMSSpan(double days) : m_span(days) {
  // Written as a negated comparison so that NaN, which fails every comparison, is invalid as well.
  if (!(std::fabs(days) <= kMaxSpan)) m_status = invalid;
}

COleDateTimeMSSpan::COleDateTimeMSSpan(LONG days, int hours, int minutes, int seconds) {
  SetDateTimeSpan(days, hours, minutes, seconds, 0, 0, 0);
}

COleDateTimeMSSpan::COleDateTimeMSSpan(LONG days, int hours, int minutes, int seconds, int milliseconds,
                                       int microseconds, int nanoseconds) {
  SetDateTimeSpan(days, hours, minutes, seconds, milliseconds, microseconds, nanoseconds);
}

void COleDateTimeMSSpan::SetDateTimeSpan(LONG days, int hours, int minutes, int seconds, int milliseconds,
                                         int microseconds, int nanoseconds) {
  // The parts need not stay within their usual ranges: 36 hours simply add 1.5 days, and negative
  // parts subtract.
  m_span = days + hours / 24.0 + minutes / 1440.0 + seconds / 86400.0;
  // The range is judged before the sub-second parts are added, so they do not affect the status.
  m_status = std::fabs(m_span) <= kMaxSpan ? valid : invalid;
  m_span += milliseconds / kMsPerDay + microseconds / (kMsPerDay * 1e3) +
            nanoseconds / (kMsPerDay * 1e6);
}

void COleDateTimeMSSpan::SetFromTotalMilliSeconds(double milliseconds) { m_span = milliseconds / kMsPerDay; }
void COleDateTimeMSSpan::SetFromTotalMicroSeconds(double microseconds) {
  m_span = microseconds / UnitsPerDay(ExtPrecisionMicroSeconds);
}
void COleDateTimeMSSpan::SetFromTotalNanoSeconds(double nanoseconds) {
  m_span = nanoseconds / UnitsPerDay(ExtPrecisionNanoSeconds);
}

double COleDateTimeMSSpan::GetTotalMilliSeconds() const {
  return std::trunc(m_span * UnitsPerDay(ExtPrecisionMilliSeconds) + 0.5);
}
double COleDateTimeMSSpan::GetTotalMicroSeconds() const {
  return std::trunc(m_span * UnitsPerDay(ExtPrecisionMicroSeconds) + 0.5);
}
double COleDateTimeMSSpan::GetTotalNanoSeconds() const {
  return std::trunc(m_span * UnitsPerDay(ExtPrecisionNanoSeconds) + 0.5);
}

double COleDateTimeMSSpan::RoundTimeSpan(int step, int alwaysUp, tagEnumExtPrecision precision) {
  if (step <= 0) return m_span;
  const double total = std::trunc(m_span * UnitsPerDay(precision) + 0.5);
  const double quotient = total / step;
  const double whole = std::floor(quotient);
  const double fraction = quotient - whole;
  // An exact multiple stays as it is; the negated form also returns here for NaN.
  if (!(fraction > 0)) return m_span;
  // Half a step is exact here, unlike in RoundToStep: 12 ms at a step of 5 give 2.4 and go to 10,
  // while 13 ms give 2.6 and go to 15.
  m_span = (fraction >= 0.5 || alwaysUp ? whole + 1 : whole) * step / UnitsPerDay(precision);
  return m_span;
}
