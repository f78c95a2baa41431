/*
 * Splits a command text into words and joins a tail of them again. BreakIntoArray runs BreakString
 * twice over the same text, first to count and then to store, so that the vector reserves its room
 * once.
 */
#include "framework/base/system/CmdLineArray.h"

#include <new>
#include <stdexcept>

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// CR, vertical tab and form feed are trimmed at the two ends of the text but do not part words:
// "a\rb" stays one word.
bool IsBlank(char c) { return IsSeparator(c) || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

CCmdLineArray::CCmdLineArray(const char* text) {
  if (text) BreakIntoArray(text);
}

CCmdLineArray::CCmdLineArray(const std::string& text) {
  if (!text.empty()) BreakIntoArray(text);
}

// Going through c_str() means that the text ends at its first NUL.
int CCmdLineArray::BreakIntoArray(const std::string& text) { return BreakIntoArray(text.c_str()); }

int CCmdLineArray::BreakIntoArray(const char* text) {
  try {
    clear();
    const int count = BreakString(text, 1);
    reserve(static_cast<size_t>(count));
    BreakString(text, 0);
    return count;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int CCmdLineArray::BreakString(const char* text, int countOnly) {
  if (!text) return 0;
  std::string copy(text);
  size_t begin = 0;
  size_t end = copy.size();
  while (begin < end && IsBlank(copy[begin])) ++begin;
  while (end > begin && IsBlank(copy[end - 1])) --end;
  int count = 0;
  size_t i = begin;
  while (i < end) {
    while (i < end && IsSeparator(copy[i])) ++i;
    if (i >= end) break;
    const size_t start = i;
    while (i < end && !IsSeparator(copy[i])) ++i;
    ++count;
    if (!countOnly) push_back(copy.substr(start, i - start));
  }
  return count;
}

int CCmdLineArray::GetStringFromArray(int first, std::string& out) const {
  if (first < 0) throw std::invalid_argument("CCmdLineArray::GetStringFromArray: negative index");
  out.clear();
  int joined = 0;
  for (size_t i = static_cast<size_t>(first); i < size(); ++i) {
    // The space goes before every element but the first joined, so none trails.
    if (joined) out += ' ';
    out += (*this)[i];
    ++joined;
  }
  return joined;
}
