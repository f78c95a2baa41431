/*
 * Turns log entries into one-line text and reads such lines back. EntryLine joins the stamp, kind
 * name, source and text with a comma and a blank, and ParseEntryLine undoes those steps in the
 * same order. Both directions share the weekday and kind tables, so a change to either table also
 * changes which saved lines can be read. Stamps carry milliseconds, so a file time read back has
 * lost its finer ticks.
 */
#include "components/utils/LogText.h"

#include <ctime>
#include <cstdio>
#include <cstring>

#include "framework/base/system/StrSep.h"
#include "platform/core/Calendar.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"

namespace krvutils::LogText {
namespace {

// Starts at Sunday because tm_wday counts from 0 for Sunday.
const char* const kWeekdays[7] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};

struct KindText {
  int32_t kind;
  const char* name;
};
// Kind 3 has no row, so it is written as "User(3)".
const KindText kKinds[] = {{0, "Error"}, {1, "Warning"}, {2, "Message"}, {4, "Success"}};

// The year range is that of Windows system times. The day has no upper bound in the first test;
// the conversion below settles month lengths and leap years.
bool ValidCivil(int year, int month, int day, int hour, int minute, int second, int milli) {
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59 || milli < 0 || milli > 999)
    return false;
  // The day exists when the day count of the date converts back to the same date.
  int64_t y = 0;
  unsigned m = 0, d = 0;
  platform::CivilFromDays(platform::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)), &y,
                          &m, &d);
  return y == year && static_cast<int>(m) == month && static_cast<int>(d) == day;
}

}  // namespace

std::string KindName(int32_t kind) {
  for (const KindText& k : kKinds)
    if (k.kind == kind) return k.name;
  return platform::Format("User(%d)", kind);
}

std::string TimeStamp(uint64_t fileTime) {
  const timespec ts = platform::PosixTimeOfFileTimeTicks(fileTime);
  const int milli = static_cast<int>(ts.tv_nsec / 1000000);
  std::tm t{};
  if (!localtime_r(&ts.tv_sec, &t)) gmtime_r(&ts.tv_sec, &t);
  return platform::Format("%s %02d.%02d.%04d %02d:%02d:%02d.%03d", kWeekdays[t.tm_wday % 7], t.tm_mday, t.tm_mon + 1,
                          t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, milli);
}

std::string EntryLine(uint64_t fileTime, int32_t kind, const std::string& source, const std::string& text) {
  return TimeStamp(fileTime) + ", " + KindName(kind) + ", " + source + ", " + text;
}

bool ParseEntryLine(const std::string& line, ParsedLine& out) {
  std::string pieces[4];
  CStrSep sep(line.c_str(), ",");
  for (std::string& piece : pieces) {
    if (!sep.GetNext(piece, false)) return false;
    // For a piece of blanks alone the search gives npos, and the erase then empties it. Trailing
    // blanks stay, so "Error " matches no kind name.
    piece.erase(0, piece.find_first_not_of(" \t\r\n\v\f"));
  }

  // Seven characters and the terminator fill this buffer, hence the %7s below.
  char weekday[8] = {};
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, milli = 0;
  if (std::sscanf(pieces[0].c_str(), "%7s %d.%d.%d %d:%d:%d.%d", weekday, &day, &month, &year, &hour, &minute, &second,
                  &milli) != 8)
    return false;
  bool known = false;
  // The weekday only has to be a known one; it is not compared with the date.
  for (const char* name : kWeekdays) known = known || std::strcmp(name, weekday) == 0;
  if (!known || !ValidCivil(year, month, day, hour, minute, second, milli)) return false;

  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies to that date.
  t.tm_isdst = -1;
  const time_t utc = mktime(&t);
  if (utc == static_cast<time_t>(-1) && (t.tm_year != 69 || t.tm_mon != 11 || t.tm_mday != 31)) return false;

  int32_t kind = 0;
  bool kindKnown = false;
  for (const KindText& k : kKinds) {
    if (pieces[1] == k.name) {
      kind = k.kind;
      kindKnown = true;
    }
  }
  if (!kindKnown) {
    int number = 0;
    char close = 0;
    // The second conversion must read the closing bracket: "User(7)" gives 7 and ')', while
    // "User(7" converts one item and fails.
    if (std::sscanf(pieces[1].c_str(), "User(%d%c", &number, &close) != 2 || close != ')') return false;
    kind = number;
  }

  timespec ts{};
  ts.tv_sec = utc;
  ts.tv_nsec = static_cast<long>(milli) * 1000000;
  // The output is first touched here, after the last check, so a rejected line leaves it as it
  // was.
  out.fileTime = platform::FileTimeTicks(ts);
  out.kind = kind;
  out.source = pieces[2];
  // The text is the rest of the line: a message that holds commas comes back whole.
  size_t at = 0;
  // Each round steps just past the next comma: "stamp, Error, Disk, a, b" ends after the third one
  // and yields "a, b".
  for (int n = 0; n < 3; ++n) at = line.find(',', at) + 1;
  out.text = line.substr(at);
  out.text.erase(0, out.text.find_first_not_of(" \t\r\n\v\f"));
  return true;
}

}  // namespace krvutils::LogText
