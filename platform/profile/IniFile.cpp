/*
 * Keeps ini text as a flat list of lines, answers lookups from it and joins it back into text
 * after edits. A section is not stored as such: it is the range from a header line up to the next
 * one, so lookups find the header first and then scan that range. MakeLine classifies a line when
 * it is stored, for parsed and edited text alike, so flags and names agree with the text. Line
 * indexes hold only until the next insertion or erasure.
 */
#include "platform/profile/IniFile.h"

#include "platform/core/Text.h"

namespace platform {

namespace {
constexpr size_t npos = std::string::npos;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

// A blank line or a ';' comment leaves both flags false, which is how the lookups skip it.
IniFile::Line IniFile::MakeLine(std::string text) {
  Line line;
  line.text = std::move(text);
  const std::string_view t = TrimBlanks(line.text);
  if (t.empty() || t[0] == ';') return line;
  if (t[0] == '[') {
    // The last ']' closes the name, so "[a]b] x" is named "a]b"; without a ']' the rest of the
    // line is the name.
    const size_t close = t.rfind(']');
    line.header = true;
    line.name = std::string(TrimBlanks(t.substr(1, close == npos ? npos : close - 1)));
    return line;
  }
  line.entry = true;
  // Without '=' the position is npos and the whole trimmed line becomes the name; "=5" gives an
  // empty name.
  const size_t eq = t.find('=');
  line.name = std::string(TrimBlanks(t.substr(0, eq)));
  return line;
}

IniFile::IniFile(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    bom_ = true;
    text.remove_prefix(3);
  }
  const size_t firstBreak = text.find('\n');
  // The first break decides for the whole text; a text without a break keeps the CR LF default.
  if (firstBreak != npos && (firstBreak == 0 || text[firstBreak - 1] != '\r')) eol_ = "\n";
  // Empty text counts as ending in a break, so the first line put into a new file gets one.
  finalBreak_ = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    lines_.push_back(MakeLine(std::string(raw)));
    // Steps over the break. For "a\nb" end is 1 and then 3, so pos goes 0, 2, 4 and the loop
    // stops; "a\n" stops at pos 2 without an extra empty line.
    pos = end + 1;
  }
}

std::string IniFile::Text() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].text;
    if (i + 1 < lines_.size() || finalBreak_) out += eol_;
  }
  return out;
}

size_t IniFile::FindSection(std::string_view section) const {
  section = TrimBlanks(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].header && EqualsNoCase(lines_[i].name, section)) return i;
  return npos;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !lines_[i].header) ++i;
  return i;
}

// The header must be a real index: npos plus one would wrap to 0 and search from the top of the
// file. Callers test for npos first.
size_t IniFile::FindKey(size_t header, std::string_view key) const {
  key = TrimBlanks(key);
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (lines_[i].entry && EqualsNoCase(lines_[i].name, key)) return i;
  return npos;
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& l : lines_) {
    if (!l.header) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualsNoCase(n, l.name);
    if (!seen) names.push_back(l.name);
  }
  return names;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != npos; }

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  const size_t header = FindSection(section);
  if (header == npos) return names;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const Line& l = lines_[i];
    if (!l.entry || l.name.empty()) continue;
    bool seen = false;
    for (const std::string& n : names) seen = seen || EqualsNoCase(n, l.name);
    if (!seen) names.push_back(l.name);
  }
  return names;
}

std::optional<std::string> IniFile::Value(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == npos) return std::nullopt;
  const size_t i = FindKey(header, key);
  if (i == npos) return std::nullopt;
  // The first '=' splits, as in MakeLine, so "a=b=c" has the value "b=c".
  const size_t eq = lines_[i].text.find('=');
  if (eq == npos) return std::string();
  return std::string(TrimBlanks(std::string_view(lines_[i].text).substr(eq + 1)));
}

std::vector<std::string> IniFile::SectionLines(std::string_view section) const {
  std::vector<std::string> out;
  const size_t header = FindSection(section);
  if (header == npos) return out;
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const Line& l = lines_[i];
    if (!l.entry) continue;
    const size_t eq = l.text.find('=');
    out.push_back(eq == npos ? l.name
                             : l.name + "=" + std::string(TrimBlanks(std::string_view(l.text).substr(eq + 1))));
  }
  return out;
}

size_t IniFile::InsertSection(std::string_view section) {
  // A new section goes at the end, apart from the one before it by a blank line.
  if (!lines_.empty() && !TrimBlanks(lines_.back().text).empty()) lines_.push_back(MakeLine(""));
  lines_.push_back(MakeLine("[" + std::string(TrimBlanks(section)) + "]"));
  finalBreak_ = true;
  return lines_.size() - 1;
}

bool IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  size_t header = FindSection(section);
  if (header == npos) header = InsertSection(section);
  const std::string text = std::string(TrimBlanks(key)) + "=" + std::string(value);
  const size_t i = FindKey(header, key);
  if (i != npos) {
    // The entry keeps the name as it was written; only its value changes.
    const std::string kept = lines_[i].name + "=" + std::string(value);
    // False lets the caller skip rewriting the file. The whole line is compared, so setting "old"
    // on "Name = old" still changes it to "Name=old".
    if (lines_[i].text == kept) return false;
    lines_[i] = MakeLine(kept);
    return true;
  }
  // Starts right below the header and moves past the last entry, so comments and blank lines that
  // close the section stay below the new key.
  size_t at = header + 1;
  const size_t end = SectionEnd(header);
  for (size_t j = header + 1; j < end; ++j)
    if (lines_[j].entry) at = j + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(text));
  // The new line became the last one, so it takes a break even if the old text ended without one.
  if (at == lines_.size() - 1) finalBreak_ = true;
  return true;
}

bool IniFile::RemoveKey(std::string_view section, std::string_view key) {
  const size_t header = FindSection(section);
  if (header == npos) return false;
  const size_t i = FindKey(header, key);
  if (i == npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

bool IniFile::RemoveSection(std::string_view section) {
  bool removed = false;
  // Searches again after an erasure, because the indexes have shifted and a later section may bear
  // the same name.
  for (size_t header = FindSection(section); header != npos; header = FindSection(section)) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    removed = true;
  }
  return removed;
}

void IniFile::ReplaceSection(std::string_view section, const std::vector<std::string>& entries) {
  size_t header = FindSection(section);
  if (header == npos) header = InsertSection(section);
  // The section's own entries and comments go; blank lines before the next section stay.
  size_t end = SectionEnd(header);
  while (end > header + 1 && TrimBlanks(lines_[end - 1].text).empty()) --end;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), lines_.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<Line> fresh;
  // Entries are classified like file text: one starting with '[' would become a header and split
  // the section, which WritePrivateProfileSection refuses beforehand.
  for (const std::string& e : entries) fresh.push_back(MakeLine(e));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(header + 1), fresh.begin(), fresh.end());
  finalBreak_ = true;
}

}  // namespace platform
