// The simulator's own small ini reader: [section] headers, key=value lines, ';' and '#' comments.
// Section and key names compare without regard to case; values are trimmed. A section or key
// given again adds to or overrides the earlier one, so a test can append its changes. It shares nothing
// with the system's profile layer on purpose: the simulator is an independent peer.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class IniFile {
 public:
  // Parses text; a line that is neither a section, a key nor a comment is an error.
  bool Parse(const std::string& text, std::string* error);
  bool Load(const std::string& path, std::string* error);

  bool Has(const std::string& section, const std::string& key) const;
  std::string Get(const std::string& section, const std::string& key, const std::string& def = {}) const;
  // The line that gave a key its value (the last one), 0 when the key is absent.
  int Line(const std::string& section, const std::string& key) const;
  // Keys of a section in file order.
  std::vector<std::pair<std::string, std::string>> Section(const std::string& section) const;

 private:
  static std::string Lower(std::string s);
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections_;
  std::map<std::string, int> lines_;  // "section\nkey" -> line
};

std::string Trim(const std::string& s);
// Why `path` cannot be read as an input file ("no such file", "is a folder, not a file", "is
// empty", the system's reason), or empty when it can.
std::string InputFileProblem(const std::string& path);
// Parses a decimal or 0x-prefixed unsigned number; false when it is not one or overflows 64 bits.
bool ParseNumber(const std::string& text, uint64_t* value);

}  // namespace sim
