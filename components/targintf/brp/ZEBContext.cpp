/*
 * Stamps a context with the local time as an automation date and moves bytes, halves or whole
 * words in and out of a register word. The stamp is checked by converting it back to calendar
 * fields. Write and read share one lane helper, so both pick the same bits for a given size and
 * address.
 */
#include "components/targintf/brp/ZEBContext.h"

#include <cmath>
#include <ctime>

#include "platform/core/Calendar.h"

void StampContextTime(DATE* date, LONG* status) {
  const time_t now = std::time(nullptr);
  tm local{};
  // On failure only the status is written; the caller's date keeps its old value.
  if (now == static_cast<time_t>(-1) || !localtime_r(&now, &local)) {
    *status = 1;
    return;
  }
  const int64_t days = platform::DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                               static_cast<unsigned>(local.tm_mday)) +
                       platform::kAutomationDateEpochOffset;
  const int seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  *date = static_cast<double>(days) + seconds / 86400.0;
  // The date must read back as the same calendar time.
  const double whole = std::floor(*date);
  // Rounding is needed because the day fraction is inexact in a double; truncating could lose a
  // second. A leap second, 23:59:60, becomes midnight of the next day and so ends with status 1.
  const long long back = std::llround((*date - whole) * 86400.0);
  int64_t y;
  unsigned m, d;
  platform::CivilFromDays(static_cast<int64_t>(whole) - platform::kAutomationDateEpochOffset, &y, &m, &d);
  const bool same = y == local.tm_year + 1900 && static_cast<int>(m) == local.tm_mon + 1 &&
                    static_cast<int>(d) == local.tm_mday && back / 3600 == local.tm_hour &&
                    back / 60 % 60 == local.tm_min && back % 60 == local.tm_sec;
  *status = same ? 0 : 1;
}

namespace {
// The bits of the word an access of the size at the address touches, and their shift.
void ContextAccessLane(ULONG size, ULONG address, ULONG* bits, unsigned* shift) {
  if (size == 3) {
    *bits = 0xFFFFFFFF;
    *shift = 0;
  } else if (size == 2) {
    *bits = 0xFFFF;
    *shift = (address & 2) ? 16 : 0;
  } else {
    *bits = 0xFF;
    *shift = 8 * (address & 3);
  }
}
}  // namespace

void WriteContextWord(ULONG& word, ULONG size, ULONG address, ULONG value, ULONG mask) {
  ULONG bits = 0;
  unsigned shift = 0;
  ContextAccessLane(size, address, &bits, &shift);
  // The mask is relative to the lane, not the word. With size 2, address 2, value 0x1234 and mask
  // 0xFF00, m is 0xFF000000, and 0xAAAABBBB becomes 0x12AABBBB.
  const ULONG m = (mask & bits) << shift;
  word = (((value & bits) << shift) & m) | (word & ~m);
}

ULONG ReadContextWord(ULONG word, ULONG size, ULONG address) {
  ULONG bits = 0;
  unsigned shift = 0;
  ContextAccessLane(size, address, &bits, &shift);
  return (word >> shift) & bits;
}
