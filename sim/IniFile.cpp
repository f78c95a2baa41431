/*
 * Turns ini text into an ordered key/value list per section and answers lookups from it. Load vets
 * the path with InputFileProblem, reads the whole file and hands it to Parse, which fills two
 * tables: the entries, and the line each key last came from. Parse and the lookups both pass
 * section and key names through Lower, which is what makes matching ignore case. Trim and
 * ParseNumber are free helpers without state.
 */
#include "sim/IniFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace sim {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// `*value` is written only on success, so a caller's default survives a failed parse. A sign, an
// inner blank or a bare "0x" is refused.
bool ParseNumber(const std::string& text, uint64_t* value) {
  std::string t = Trim(text);
  int base = 10;
  size_t i = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    int d;
    char c = t[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // Tests before multiplying, since the product itself could wrap. With v = 1844674407370955161
    // in base 10, a next digit 5 just fits (UINT64_MAX), while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

std::string IniFile::Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Starts from empty tables. On an error the entries read before the bad line stay in them, so a
// caller should not use the object after false.
bool IniFile::Parse(const std::string& text, std::string* error) {
  sections_.clear();
  lines_.clear();
  std::istringstream in(text);
  std::string line, section;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      if (close == std::string::npos) {
        if (error) *error = "line " + std::to_string(number) + ": unterminated section";
        return false;
      }
      section = Lower(Trim(t.substr(1, close - 1)));
      // Creates the entry even if no key follows; a section named again keeps its earlier keys.
      sections_[section];
      continue;
    }
    // The first '=' splits, so "a=b=c" gives key "a" and value "b=c". A key before any header is
    // an error.
    size_t eq = t.find('=');
    if (eq == std::string::npos || section.empty()) {
      if (error) *error = "line " + std::to_string(number) + ": expected key=value";
      return false;
    }
    std::string value = Trim(t.substr(eq + 1));
    // A comment may follow a value after blanks: "key=1   ; note".
    for (size_t i = 1; i < value.size(); ++i) {
      if ((value[i] == ';' || value[i] == '#') && std::isspace(static_cast<unsigned char>(value[i - 1]))) {
        value = Trim(value.substr(0, i));
        break;
      }
    }
    // A repeated key is appended, not replaced: Section shows both entries, Get takes the last.
    sections_[section].emplace_back(Lower(Trim(t.substr(0, eq))), value);
    // getline leaves no newline inside a name, so the "\n" separator keeps two different
    // section/key pairs from sharing an entry.
    lines_[section + "\n" + sections_[section].back().first] = number;
  }
  return true;
}

std::string InputFileProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  if (st.st_size == 0) return "is empty";
  return {};
}

// If the file cannot be opened, the tables keep their earlier contents, because only Parse clears
// them.
bool IniFile::Load(const std::string& path, std::string* error) {
  if (const std::string why = InputFileProblem(path); !why.empty()) {
    if (error) *error = why;
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return Parse(ss.str(), error);
}

bool IniFile::Has(const std::string& section, const std::string& key) const {
  auto it = sections_.find(Lower(section));
  if (it == sections_.end()) return false;
  std::string k = Lower(key);
  for (const auto& kv : it->second)
    if (kv.first == k) return true;
  return false;
}

std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& def) const {
  auto it = sections_.find(Lower(section));
  if (it == sections_.end()) return def;
  std::string k = Lower(key);
  std::string value = def;
  for (const auto& kv : it->second)
    if (kv.first == k) value = kv.second;  // a key given again overrides the earlier one
  return value;
}

// Parse counts lines from 1, so 0 is free to mean absent.
int IniFile::Line(const std::string& section, const std::string& key) const {
  auto it = lines_.find(Lower(section) + "\n" + Lower(key));
  return it == lines_.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, std::string>> IniFile::Section(const std::string& section) const {
  auto it = sections_.find(Lower(section));
  if (it == sections_.end()) return {};
  return it->second;
}

}  // namespace sim
