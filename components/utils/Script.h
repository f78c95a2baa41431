// A list of text lines that can stand for one whole section of an ini file: read from the file
// and written back in its place.
#pragma once

#include <string>
#include <vector>

namespace krvutils {

class CScript {
 public:
  virtual ~CScript() = default;

  void Clear() { lines_.clear(); }
  void AddLine(const std::string& line) { lines_.push_back(line); }
  // Every piece of text ended by a newline becomes a line (a CR before the newline is dropped);
  // text after the last newline is not taken.
  void SetText(const std::string& text);
  // The lines, each followed by a newline.
  std::string GetText() const;
  const std::vector<std::string>& Lines() const { return lines_; }

  // The lines of the section (trimmed), up to the next section header; true when the file
  // could be read, also when the section is absent (the list is then empty).
  bool ReadSection(const std::string& iniPath, const std::string& section);
  // Replaces the section's lines (or appends the section) and puts the rewritten file in place
  // of the old one in one step. False, with the file untouched, when it cannot be read or the
  // new file cannot be written.
  bool WriteSection(const std::string& iniPath, const std::string& section) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace krvutils
