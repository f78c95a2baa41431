/*
 * Stores the current local time as an automation date, whole days plus the fraction of the day,
 * then converts it back and compares every calendar field. Status 0 means all fields matched; if
 * the clock or local time is unavailable, status is 1 and the date stays unwritten.
 */
#include "components/targintf/ZEBContext.h"

#include <cmath>
#include <ctime>

#include "platform/core/Calendar.h"

void StampContextTime(DATE* date, LONG* status) {
  const time_t now = std::time(nullptr);
  tm local{};
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) {
    *status = 1;
    return;
  }
  const int64_t days = platform::DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                               static_cast<unsigned>(local.tm_mday)) +
                       platform::kAutomationDateEpochOffset;
  // Normally 0 to 86399. A leap second, 23:59:60, gives 86400, which moves the date to the next
  // day, so the comparison below ends in status 1.
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  *date = static_cast<double>(days) + seconds / 86400.0;
  // The date must read back as the same calendar time.
  const double whole = std::floor(*date);
  // Rounded, not truncated, because the binary fraction is inexact: 01:01:01 must come back as
  // 3661, not 3660.
  const long long back = std::llround((*date - whole) * 86400.0);
  int64_t y;
  unsigned m, d;
  platform::CivilFromDays(static_cast<int64_t>(whole) - platform::kAutomationDateEpochOffset, &y, &m, &d);
  const bool same = y == local.tm_year + 1900 && static_cast<int>(m) == local.tm_mon + 1 &&
                    static_cast<int>(d) == local.tm_mday && back / 3600 == local.tm_hour &&
                    back / 60 % 60 == local.tm_min && back % 60 == local.tm_sec;
  *status = same ? 0 : 1;
}
