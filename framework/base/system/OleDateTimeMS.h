// Points in time and time spans with milliseconds, held as automation dates (days since
// 30 December 1899, the time of day as the fraction), and their text forms: the strftime
// conversions plus "%MS", "%US", "%NS" (three digits of milli-, micro- and nanoseconds; "%#MS"
// and so on without leading zeros).
//
//   COleDateTimeMS when;
//   when.SetDateTime(2024, 2, 29, 23, 59, 59, 250);
//   std::string text = when.Format("%d.%m.%Y %H:%M:%S:%MS");   // "29.02.2024 23:59:59:250"
#pragma once

#include <concepts>
#include <ctime>
#include <string>

#include "platform/com/Automation.h"
#include "platform/core/Time.h"
#include "platform/core/Types.h"

class COleDateTimeMSSpan;

// The finest time unit a rounding or a rounded text works in.
enum tagEnumExtPrecision : int32_t {
  ExtPrecisionMilliSeconds = 0,
  ExtPrecisionMicroSeconds = 1,
  ExtPrecisionNanoSeconds = 2,
};

// A date as calendar fields: the C tm fields with the full year, month 1-12, day of week 1-7
// (1 = Sunday) and day of year 1-366, then the sub-second parts, each 0-999.
struct tagExtendedTimeStruct {
  int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
  int32_t tm_millisec, tm_microsec, tm_nanosec;
};

class COleDateTimeMS {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeMS() = default;
  COleDateTimeMS(double date) : m_dt(date) {}  // NOLINT: a date converts implicitly
  // From an MS-DOS date and time (invalid when they name no date), a system time (with its
  // milliseconds) and a file time (UTC, taken as local time).
  COleDateTimeMS(WORD dosDate, WORD dosTime);
  COleDateTimeMS(const SYSTEMTIME& systemTime);  // NOLINT
  COleDateTimeMS(const FILETIME& fileTime);      // NOLINT
  // A date variant as it is; any other variant converted to a date (invalid, value 0, when it
  // cannot be).
  COleDateTimeMS(const VARIANT& value);  // NOLINT
  // A C time value (seconds since 1970, UTC) as local time in whole seconds. Only a time_t
  // argument takes this form: other integers keep converting to a date value in days.
  template <std::same_as<time_t> T>
  COleDateTimeMS(T time) {  // NOLINT
    SetFromTime(time);
  }
  COleDateTimeMS& operator=(double date) {
    m_dt = date;
    m_status = valid;
    return *this;
  }
  COleDateTimeMS& operator=(const SYSTEMTIME& systemTime);
  COleDateTimeMS& operator=(const FILETIME& fileTime);
  COleDateTimeMS& operator=(const VARIANT& value);
  template <std::same_as<time_t> T>
  COleDateTimeMS& operator=(T time) {
    SetFromTime(time);
    return *this;
  }

  // Year, month, day, hour, minute and second through the calendar (the status turns invalid
  // when they name no date or time), then the sub-second parts as fractions of a day. Returns
  // the status.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds = 0,
                  int microseconds = 0, int nanoseconds = 0);
  // SetDateTime on 30 December 1899.
  int SetTime(int hour, int minute, int second, int milliseconds = 0, int microseconds = 0, int nanoseconds = 0) {
    return SetDateTime(1899, 12, 30, hour, minute, second, milliseconds, microseconds, nanoseconds);
  }
  // Milliseconds within the second; -1 when the date is not valid.
  int GetMilliSeconds() const;
  // The calendar fields at the precision: the finest unit rounded, the coarser ones truncated,
  // none carried into the next coarser unit (a rounded 1000 stays 999). FALSE when the date is
  // not valid or outside the years 100-9999.
  BOOL GetAsSystemTime(SYSTEMTIME& systemTime, tagExtendedTimeStruct& extended,
                       tagEnumExtPrecision precision = ExtPrecisionMilliSeconds) const;
  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  // The strftime conversions plus the sub-second tokens; "Invalid date/time value" for an
  // invalid date, the empty text for a null date or a format that is refused.
  std::string Format(const char* format) const;
  // As Format, after the finest field of the precision was rounded to a multiple of step (half
  // up; carries reach the seconds, minutes and the date); the finer fields show 0.
  std::string FormatRoundPrecision(const char* format, int step, tagEnumExtPrecision precision) const;
  // The same with the format from the calling module's string table.
  std::string FormatRoundPrecision(UINT formatId, int step, tagEnumExtPrecision precision) const;
  // Rounds the finest field of the precision to a multiple of step (half up, or always up with
  // alwaysUp), clears the finer fields and returns the new date value; a field already on a
  // multiple leaves the date as it is.
  double RoundTimeExtendedPrecision(int step, int alwaysUp, tagEnumExtPrecision precision);

  // The current local time with milliseconds.
  static COleDateTimeMS GetTickCount();

  // A text in one of the forms of VarDateFromStr (flags VAR_DATEVALUEONLY, VAR_TIMEVALUEONLY).
  // FALSE for a text of no known form (value 0) or a year outside 100-9999 (value -1), the
  // status then invalid. Throws std::bad_alloc when memory runs out, COleException on any other
  // failure of the parser.
  BOOL ParseDateTime(const char* text, DWORD flags = 0, LCID locale = LOCALE_USER_DEFAULT);

  operator double() const { return m_dt; }
  // A null operand makes the result null, else an invalid one invalid; a result outside the
  // years 100-9999 is invalid.
  COleDateTimeMS operator+(const COleDateTimeMSSpan& span) const;
  COleDateTimeMS operator-(const COleDateTimeMSSpan& span) const;
  COleDateTimeMS& operator+=(const COleDateTimeMSSpan& span) { return *this = *this + span; }
  COleDateTimeMS& operator-=(const COleDateTimeMSSpan& span) { return *this = *this - span; }
  COleDateTimeMSSpan operator-(const COleDateTimeMS& other) const;
  bool operator==(const COleDateTimeMS& other) const { return m_status == other.m_status && m_dt == other.m_dt; }
  bool operator!=(const COleDateTimeMS& other) const { return !(*this == other); }
  bool operator<(const COleDateTimeMS& other) const { return Linear(m_dt) < Linear(other.m_dt); }
  bool operator>(const COleDateTimeMS& other) const { return Linear(m_dt) > Linear(other.m_dt); }
  bool operator<=(const COleDateTimeMS& other) const { return Linear(m_dt) <= Linear(other.m_dt); }
  bool operator>=(const COleDateTimeMS& other) const { return Linear(m_dt) >= Linear(other.m_dt); }

  // The day count a date value stands for (negative dates count their fraction forward from
  // the start of the day), and back.
  static double Linear(double date);
  static double FromLinear(double linear);

 private:
  void SetFromTime(time_t time);

  double m_dt = 0;
  DateTimeStatus m_status = valid;
};

class COleDateTimeMSSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeMSSpan() = default;
  // A value with its status, as they are.
  COleDateTimeMSSpan(double days, DateTimeSpanStatus status) : m_span(days), m_status(status) {}
  // Invalid outside +-3615897 days.
  COleDateTimeMSSpan(double days);  // NOLINT: a span converts implicitly
  // A span of that many milliseconds (a tick count difference), valid. Only an unsigned 32-bit
  // argument (ULONG, DWORD) takes this form: other integers keep converting to days.
  template <std::same_as<ULONG> T>
  COleDateTimeMSSpan(T milliseconds)  // NOLINT
      : m_span(milliseconds / 86400000.0) {}
  COleDateTimeMSSpan(LONG days, int hours, int minutes, int seconds);
  COleDateTimeMSSpan(LONG days, int hours, int minutes, int seconds, int milliseconds, int microseconds,
                     int nanoseconds);

  void SetDateTimeSpan(LONG days, int hours, int minutes, int seconds, int milliseconds, int microseconds,
                       int nanoseconds);
  // The span of that many milli-, micro- or nanoseconds; the status does not change.
  void SetFromTotalMilliSeconds(double milliseconds);
  void SetFromTotalMicroSeconds(double microseconds);
  void SetFromTotalNanoSeconds(double nanoseconds);
  // The span in that unit, rounded half up to a whole number.
  double GetTotalMilliSeconds() const;
  double GetTotalMicroSeconds() const;
  double GetTotalNanoSeconds() const;
  // Brings the span's total in the precision's unit to a multiple of step: the next lower one,
  // or the next higher one from a half up or always with alwaysUp. Returns the span in days.
  double RoundTimeSpan(int step, int alwaysUp, tagEnumExtPrecision precision);
  // The milli-, micro- and nanoseconds within the next coarser unit.
  LONG GetMilliSeconds() const;
  LONG GetMicroSeconds() const;
  LONG GetNanoSeconds() const;
  // Every part of a valid span; FALSE for one that is not.
  BOOL GetAll(LONG& days, LONG& hours, LONG& minutes, LONG& seconds, LONG& milliseconds, LONG& microseconds,
              LONG& nanoseconds) const;
  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }
  operator double() const { return m_span; }
  // Valid, without a range test.
  COleDateTimeMSSpan& operator=(double days) {
    m_span = days;
    m_status = valid;
    return *this;
  }
  COleDateTimeMSSpan operator-() const { return COleDateTimeMSSpan(-m_span, valid); }
  bool operator==(const COleDateTimeMSSpan& other) const {
    return m_status == other.m_status && m_span == other.m_span;
  }
  bool operator!=(const COleDateTimeMSSpan& other) const { return !(*this == other); }
  bool operator<(const COleDateTimeMSSpan& other) const { return m_span < other.m_span; }
  bool operator>(const COleDateTimeMSSpan& other) const { return m_span > other.m_span; }
  bool operator<=(const COleDateTimeMSSpan& other) const { return m_span <= other.m_span; }
  bool operator>=(const COleDateTimeMSSpan& other) const { return m_span >= other.m_span; }
  // Null and invalid operands as for dates; a result outside the span range is invalid.
  COleDateTimeMSSpan operator+(const COleDateTimeMSSpan& other) const;
  COleDateTimeMSSpan operator-(const COleDateTimeMSSpan& other) const;
  COleDateTimeMSSpan& operator+=(const COleDateTimeMSSpan& other) { return *this = *this + other; }
  COleDateTimeMSSpan& operator-=(const COleDateTimeMSSpan& other) { return *this = *this - other; }

  // The strftime conversions and the sub-second tokens of the span's time of day, with "%D" for
  // its whole days (rounded to the second); "Invalid date/time span" for an invalid span or one
  // beyond the years 100-9999 as a date, the empty text for a null span or a refused format.
  std::string Format(const char* format) const;
  // The same with the format from the calling module's string table.
  std::string Format(UINT formatId) const;

 private:
  double m_span = 0;
  DateTimeSpanStatus m_status = valid;
};

// Whether a format text of the strftime conversions and the sub-second tokens is acceptable:
// at least one conversion, none unknown, none followed directly by a letter.
BOOL ZebCheckTimeFormat(const char* format);
// Replaces the sub-second tokens of an acceptable format ("%MS", "%#MS", "%US", "%#US", "%NS",
// "%#NS") by the record's milli-, micro- and nanoseconds; FALSE, the format unchanged, when the
// format is refused.
BOOL ZebSubstitiuteExtendedFmt(std::string& format, const tagExtendedTimeStruct& time);
