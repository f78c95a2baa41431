// Points in time and time spans with milliseconds, held as automation dates (days since
// 30 December 1899, the time of day as the fraction), and their text forms: the strftime
// conversions plus "%MS", "%US", "%NS" (three digits of milli-, micro- and nanoseconds; "%#MS"
// and so on without leading zeros).
//
//   COleDateTimeMS when;
//   when.SetDateTime(2024, 2, 29, 23, 59, 59, 250);
//   std::string text = when.Format("%d.%m.%Y %H:%M:%S:%MS");   // "29.02.2024 23:59:59:250"
#pragma once

#include <string>

#include "platform/core/Types.h"

class COleDateTimeMSSpan;

// The finest time unit a rounding or a rounded text works in.
enum tagEnumExtPrecision : int32_t {
  ExtPrecisionMilliSeconds = 0,
  ExtPrecisionMicroSeconds = 1,
  ExtPrecisionNanoSeconds = 2,
};

class COleDateTimeMS {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeMS() = default;
  COleDateTimeMS(double date) : m_dt(date) {}  // NOLINT: a date converts implicitly

  // Year, month, day, hour, minute and second through the calendar (the status turns invalid
  // when they name no date or time), then the sub-second parts as fractions of a day. Returns
  // the status.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second, int milliseconds = 0,
                  int microseconds = 0, int nanoseconds = 0);
  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }

  // The strftime conversions plus the sub-second tokens; "Invalid date/time value" for an
  // invalid date, the empty text for a null date or a format that is refused.
  std::string Format(const char* format) const;
  // As Format, after the finest field of the precision was rounded to a multiple of step (half
  // up; carries reach the seconds, minutes and the date); the finer fields show 0.
  std::string FormatRoundPrecision(const char* format, int step, tagEnumExtPrecision precision) const;
  // Rounds the finest field of the precision to a multiple of step (half up, or always up with
  // alwaysUp), clears the finer fields and returns the new date value; a field already on a
  // multiple leaves the date as it is.
  double RoundTimeExtendedPrecision(int step, int alwaysUp, tagEnumExtPrecision precision);

  // The current local time with milliseconds.
  static COleDateTimeMS GetTickCount();

  operator double() const { return m_dt; }
  COleDateTimeMS operator+(const COleDateTimeMSSpan& span) const;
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
  double m_dt = 0;
  DateTimeStatus m_status = valid;
};

class COleDateTimeMSSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeMSSpan() = default;
  // Invalid outside +-3615897 days.
  COleDateTimeMSSpan(double days);  // NOLINT: a span converts implicitly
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
  DateTimeSpanStatus GetStatus() const { return m_status; }
  operator double() const { return m_span; }

 private:
  double m_span = 0;
  DateTimeSpanStatus m_status = valid;
};

// Whether a format text of the strftime conversions and the sub-second tokens is acceptable:
// at least one conversion, none unknown, none followed directly by a letter.
BOOL ZebCheckTimeFormat(const char* format);
