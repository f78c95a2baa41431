// Feeds arbitrary text to the scope and breakpoint description readers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/expr/ScopeStrings.h"

// The two checks rewrite their argument, hence the copies. The data may contain zero bytes:
// readers built on c_str stop at the first one, while GetSubstringsOfScope and
// GetSubstringsOfWatchScope search the whole string.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string a = text, b = text, c, d;
  CheckInputWithScope(a);
  CheckScope(b);
  GetSubstringsOfScope(text, c, d);
  GetSubstringsOfWatchScope(text, c, d);
  GetSubstringsOfFunctionScope(text, c, d);
  std::string location, scope, condition, display;
  ULONG line = 0;
  LONG count1 = 0, count2 = 0, offset = 0;
  SplitBreakpointDescription(text.c_str(), location, scope, line, condition, count1, count2, offset);
  BreakpointDescriptionForUI(text.c_str(), display);
  return 0;
}
