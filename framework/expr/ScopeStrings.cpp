/*
 * Turns scope texts and breakpoint descriptions into their parts, mostly with sscanf patterns
 * whose count of converted fields tells which form was met. Scanned parts go into a Field with
 * room for one character too many, so an overlong part is refused and not silently cut. The two
 * Check functions change their text only on success, while the splitting functions clear their
 * results first. BreakpointDescriptionForUI builds its display text purely from what
 * SplitBreakpointDescription returns.
 */
#include "framework/expr/ScopeStrings.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Each KRV_ scan width below is the limit here plus one; change the two together, or a scan can
// write past its Field.
constexpr size_t kName = 259;
constexpr size_t kLocation = 519;
constexpr size_t kCondition = 5199;
constexpr size_t kAddress = 15;

// A field buffer one larger than its limit: a field that fills it is longer than allowed.
struct Field {
  // The two extra bytes hold the one character over the limit and the terminator: a name has 261
  // bytes, and a %260 scan writes at most 260 characters and a zero.
  explicit Field(size_t limit) : text(limit + 2, '\0'), limit(limit) {}
  char* data() { return text.data(); }
  size_t Length() const { return std::strlen(text.data()); }
  // A field the scan never reached is still empty and passes, so callers can test all fields
  // whatever the conversion count.
  bool TooLong() const { return Length() > limit; }
  std::string Str() const { return text.data(); }
  std::vector<char> text;
  size_t limit;
};

bool StartsWithDigit(const Field& name) { return std::isdigit(static_cast<unsigned char>(name.text[0])) != 0; }

std::string TrimBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The scan formats carry the field sizes: 260 for 259-character fields, so a longer one shows.
#define KRV_NAME "%260"
#define KRV_LOCATION "%520"
#define KRV_CONDITION "%5200"
#define KRV_ADDRESS "%16"

int CheckInputWithScope(std::string& text) {
  Field name(kName), word(kName), module(kName), function(kName);
  // The %*[ ] needs at least one blank and is not counted, so 2 means that name and word were both
  // read. Only this form lets a colon into the name.
  int n = std::sscanf(text.c_str(), KRV_NAME "[A-Za-z0-9_:]%*[ ](" KRV_NAME "[^)]", name.data(), word.data());
  if (n == 2) {
    if (name.TooLong() || word.TooLong() || StartsWithDigit(name) || word.Str() != "global") return 0;
    text = name.Str() + " (global)";
    return 1;
  }
  name = Field(kName);
  n = std::sscanf(text.c_str(), KRV_NAME "[A-Za-z0-9_]%*[ ][" KRV_NAME "[^]]] : {" KRV_NAME "[^}]}", name.data(),
                  module.data(), function.data());
  if (n >= 2) {
    if (name.TooLong() || module.TooLong() || function.TooLong() || StartsWithDigit(name)) return 0;
    // n is 2 without a function and 3 with one: "count  [ Main.c ] : {f}" becomes "count
    // [Main.c]:{f}". Unlike in CheckScope, the module keeps its case.
    text = name.Str() + " [" + TrimBlanks(module.Str()) + "]";
    if (n == 3) text += ":{" + TrimBlanks(function.Str()) + "}";
    return 1;
  }
  name = Field(kName);
  n = std::sscanf(text.c_str(), KRV_NAME "[A-Za-z0-9_]%*[ ]" KRV_NAME "[^ ]", name.data(), word.data());
  if (n == 2 && !name.TooLong() && !StartsWithDigit(name) && word.Str() == "#") {
    text = name.Str() + " (global)";
    return 1;
  }
  return 0;
}

int CheckScope(std::string& text) {
  Field word(kName), module(kName), function(kName);
  if (std::sscanf(text.c_str(), "%*[(]" KRV_NAME "[^)]", word.data()) == 1) {
    if (word.TooLong() || word.Str() != "global") return 0;
    text = "(global)";
    return 1;
  }
  const int n = std::sscanf(text.c_str(), "[" KRV_NAME "[^]]] : {" KRV_NAME "[^}]}", module.data(), function.data());
  if (n >= 1) {
    if (module.TooLong() || function.TooLong()) return 0;
    text = "[" + Lower(TrimBlanks(module.Str())) + "]";
    if (n == 2) text += ":{" + TrimBlanks(function.Str()) + "}";
    return 1;
  }
  if (TrimBlanks(text) == "#") {
    text = "(global)";
    return 1;
  }
  return 0;
}

void GetSubstringsOfWatchScope(std::string scope, std::string& module, std::string& function) {
  module.clear();
  function.clear();
  const size_t brace = scope.find('{');
  if (brace != std::string::npos) {
    const std::string right = scope.substr(brace);
    if (right.size() >= 2) function = right.substr(1, right.size() - 2);
    // The 3 covers both brackets and the colon: in "[m]:{f}" the brace is at 4, so one character
    // is taken from position 1. The test keeps the unsigned subtraction from wrapping.
    if (brace >= 3) module = scope.substr(1, brace - 3);
  } else if (scope.size() >= 2) {
    module = scope.substr(1, scope.size() - 2);
  }
}

void GetSubstringsOfScope(std::string scope, std::string& module, std::string& function) {
  module.clear();
  function.clear();
  const size_t brace = scope.find('{');
  if (brace != std::string::npos) {
    const std::string right = scope.substr(brace);
    if (right.size() >= 2) function = right.substr(1, right.size() - 2);
  }
  // Without a brace this takes the whole scope. The closing bracket must stand directly before the
  // brace, since the last character of left is dropped unseen.
  const std::string left = scope.substr(0, brace);
  if (left.size() >= 2) module = left.substr(1, left.size() - 2);
  const size_t slash = module.find_last_of("\\/");
  // "[src/main.c]{f}" gives "main.c [src/main.c]" and "f [src/main.c]".
  if (slash != std::string::npos) module = module.substr(slash + 1) + " " + left;
  if (!function.empty()) function += " " + left;
}

void GetSubstringsOfFunctionScope(std::string text, std::string& name, std::string& module) {
  name.clear();
  module.clear();
  Field n(kName), m(kName);
  const int read = std::sscanf(text.c_str(), KRV_NAME "[A-Za-z0-9_]%*[ ][" KRV_NAME "[^]]]", n.data(), m.data());
  if (read < 1 || n.TooLong() || m.TooLong() || StartsWithDigit(n)) return;
  name = n.Str();
  if (read == 2) module = m.Str();
}

int SplitBreakpointDescription(const char* description, std::string& location, std::string& scope, ULONG& line,
                               std::string& condition, LONG& count1, LONG& count2, LONG& offset) {
  location.clear();
  scope.clear();
  condition.clear();
  line = 0;
  count1 = count2 = 0;
  offset = -1;
  const char* text = description ? description : "";
  bool ok = false;
  Field loc(kLocation), scp(kName), cond(kCondition), addr(kAddress), markers(3);
  unsigned int number = 0;
  int first = 0, second = 0;
  if (std::strlen(text) >= 2) {
    if (std::strchr(text, '{')) {
      // In 'main.c {main} .12';x>1;1;0;0x400; all eight fields are read: main.c, main, 12, the
      // quote as marker, x>1, 1, 0 and 0x400.
      int n = std::sscanf(text,
                          "'" KRV_LOCATION "[^ ] {" KRV_NAME "[^}]} .%u%4[+'];" KRV_CONDITION "[^;];%d;%d;" KRV_ADDRESS
                          "[^;];",
                          loc.data(), scp.data(), &number, markers.data(), cond.data(), &first, &second, addr.data());
      // With no location a blank follows the quote, [^ ] matches nothing and the count is 0; a
      // second pattern then leaves the location out.
      if (n == 0) {
        loc = Field(kLocation);
        n = std::sscanf(text, "' {" KRV_NAME "[^}]} .%u%4[+'];" KRV_CONDITION "[^;];%d;%d;" KRV_ADDRESS "[^;];",
                        scp.data(), &number, markers.data(), cond.data(), &first, &second, addr.data());
        if (n > 0) ++n;  // as if the location had been read
      }
      // Seven fields reach through the second count. The address is optional, and offset stays -1
      // when it is missing or not in 0x form.
      ok = n >= 7 && !loc.TooLong() && !scp.TooLong() && !cond.TooLong() && !addr.TooLong() && !markers.TooLong();
      if (ok) {
        location = loc.Str();
        scope = scp.Str();
        line = number;
        condition = cond.Str();
        count1 = first;
        count2 = second;
        unsigned int address = 0;
        if (n >= 8 && std::sscanf(addr.data(), "0x%X", &address) == 1) offset = static_cast<LONG>(address);
      }
    } else if (text[0] == '0') {
      ok = std::sscanf(text, "0x%X", &number) == 1;
      // The address travels in line, with location and scope left empty; that is how
      // BreakpointDescriptionForUI recognises it.
      if (ok) line = number;
    } else if (text[0] == '\'') {
      Field symbol(kName);
      unsigned int address = 0;
      const int n = std::sscanf(text, "'" KRV_NAME "[^'+]+0x%X';" KRV_NAME "[^;];", symbol.data(), &address, cond.data());
      // The condition is scanned with the name width here, so its length is compared with kName;
      // cond's own limit of 5199 would not show an overlong one.
      if (n >= 2 && !symbol.TooLong() && !(n == 3 && cond.Str().size() > kName)) {
        ok = true;
        location = symbol.Str();
        offset = static_cast<LONG>(address);
        if (n == 3) condition = cond.Str();
      } else {
        symbol = Field(kName);
        cond = Field(kCondition);
        // A symbol without an offset reports 0, not -1.
        offset = 0;
        const int m = std::sscanf(text, "'" KRV_NAME "[^']';" KRV_NAME "[^;];", symbol.data(), cond.data());
        ok = m >= 1 && !symbol.TooLong() && !(m == 2 && cond.Str().size() > kName);
        if (ok) {
          location = symbol.Str();
          if (m == 2) condition = cond.Str();
        }
      }
    } else {
      Field word(kName), run(kName);
      const int n = std::sscanf(text, KRV_NAME "[^ ]" KRV_NAME "[ .\t]%u", word.data(), run.data(), &number);
      ok = n >= 1 && !word.TooLong() && !run.TooLong();
      if (ok) {
        offset = 0;
        if (n == 3) {
          scope = word.Str();
          line = number;
        } else {
          location = word.Str();
        }
      }
    }
  }
  // The symbol branch may have set offset to 0 before failing, so the results are put back to
  // their empty values.
  if (!ok) {
    location.clear();
    scope.clear();
    condition.clear();
    line = 0;
    count1 = count2 = 0;
    offset = -1;
    return 0;
  }
  return 1;
}

int BreakpointDescriptionForUI(const char* description, std::string& display) {
  display.clear();
  std::string location, scope, condition;
  ULONG line = 0;
  LONG count1 = 0, count2 = 0, offset = 0;
  const int ok = SplitBreakpointDescription(description, location, scope, line, condition, count1, count2, offset);
  if (!ok) return ok;
  char buffer[64];
  if (!location.empty() && !scope.empty()) {
    const char* suffix = count1 != 1 || offset != -1 ? "+" : "";
    // With counts 1 and 0 and address 0x400 the result is 'main.c {main} .12+'; with counts 1 and
    // 2 and no address it is 'main.c {main} .12'.
    if (count1 != 1 || (offset != 0 && offset != -1) || count2 != 0) {
      std::snprintf(buffer, sizeof buffer, " .%d%s'", static_cast<int>(line), suffix);
      display = "'" + location + " {" + scope + "}" + buffer;
    } else {
      display = "'" + location + "'";
    }
  } else if (!scope.empty()) {
    std::snprintf(buffer, sizeof buffer, " .%d", static_cast<int>(line));
    display = scope + buffer;
  } else if (location.empty()) {
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(line));
    display = buffer;
  } else if (offset != 0) {
    std::snprintf(buffer, sizeof buffer, "+0x%X'", static_cast<unsigned>(offset));
    display = "'" + location + buffer;
  } else {
    display = "'" + location + "'";
  }
  return ok;
}
