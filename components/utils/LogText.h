// The text forms of a log entry and the reading of saved log text: the time stamp
// "Mo 04.03.2013 09:05:07.042" in local time, the kind names, and the entry line
// "stamp, kind, source, text" that log files, saved lists, single-entry texts and the clipboard
// use.
#pragma once

#include <cstdint>
#include <string>

namespace krvutils::LogText {

// "Error", "Warning", "Message", "Success", or "User(n)" for any other kind.
std::string KindName(int32_t kind);
// The time stamp of a UTC file time, in local time (in UTC when that conversion fails).
std::string TimeStamp(uint64_t fileTime);
// The entry line, without a line end.
std::string EntryLine(uint64_t fileTime, int32_t kind, const std::string& source, const std::string& text);

struct ParsedLine {
  uint64_t fileTime = 0;  // UTC
  int32_t kind = 0;
  std::string source;
  std::string text;  // cut at its first comma
};
// Reads one saved entry line; false when it does not follow the entry line's form.
bool ParseEntryLine(const std::string& line, ParsedLine& out);

}  // namespace krvutils::LogText
