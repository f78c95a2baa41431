// The text of an ini file as a list of lines, with the lookups and edits of the private-profile
// calls. Every line that is not touched by an edit is kept byte for byte (comments, blank lines,
// spacing, text that is not ini at all).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
 public:
  // Reads a text with LF or CR LF lines (a leading UTF-8 byte order mark is kept aside).
  explicit IniFile(std::string_view text = {});

  // Section names in file order, each once (case-blind), without blanks around them.
  std::vector<std::string> SectionNames() const;
  bool HasSection(std::string_view section) const;
  // Entry names of the first section of that name, in file order, each once (case-blind).
  // Lines without '=' count as entries without a value; comments and blank lines do not.
  std::vector<std::string> KeyNames(std::string_view section) const;
  // The trimmed value of the first entry (nullopt when absent; "" for an entry without '=').
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;
  // The section's entries as "name=value" lines (trimmed), comments and blank lines left out.
  std::vector<std::string> SectionLines(std::string_view section) const;

  // Replaces the value of the first entry in place, or adds "key=value" after the section's last
  // entry, or adds the section at the end. False when nothing changed.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes every section of that name with all its lines.
  bool RemoveSection(std::string_view section);
  // Replaces the content of the section with the given lines (added when absent).
  void ReplaceSection(std::string_view section, const std::vector<std::string>& lines);

  std::string Text() const;

 private:
  struct Line {
    std::string text;      // as in the file, without its line break
    bool header = false;   // "[section]"
    bool entry = false;    // a key, with or without '='
    std::string name;      // section name (header) or key name (entry), trimmed
  };
  static Line MakeLine(std::string text);
  // Index of the first header of that section, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the section's last line (the next header or the end).
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view key) const;
  size_t InsertSection(std::string_view section);

  std::vector<Line> lines_;
  std::string eol_ = "\r\n";
  bool bom_ = false;
  bool finalBreak_ = true;
};

}  // namespace platform
