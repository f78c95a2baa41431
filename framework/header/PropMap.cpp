/*
 * Turns text such as "a=1, b=2" into named string values and back. Parsing cuts the text at commas
 * and each entry at "=", trims the pieces and hands complete pairs to SetAt, which the map's other
 * adding methods also go through. Join writes the entries out in the same form, and Matches tests
 * one map against another used as a filter.
 */
#include "framework/header/PropMap.h"

#include "platform/core/Text.h"

namespace MfcExt {

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece, so
// callers can read the first piece without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

namespace {

std::string PropMapTrimmed(const std::string& text) { return std::string(platform::Trim(text)); }

}  // namespace

// Adds to what the map already holds. Entries lacking a name or a value are skipped without an
// error, and the result is TRUE even then.
BOOL ParsePropString(const std::string& text, CPropMap& map) {
  for (const std::string& raw : Split(text, ',')) {
    const std::string entry = PropMapTrimmed(raw);
    if (entry.empty()) continue;
    const std::vector<std::string> pieces = Split(entry, '=');
    std::string value;
    // The first piece that is not blank after the name wins: "a==b" gives "b", and "a=b=c" gives
    // "b" with "c" dropped.
    for (size_t i = 1; i < pieces.size() && value.empty(); ++i) value = PropMapTrimmed(pieces[i]);
    const std::string name = PropMapTrimmed(pieces[0]);
    if (!name.empty() && !value.empty()) map.SetAt(name, value);
  }
  return TRUE;
}

// The text is compared untrimmed, and any other word, "true" included, gives FALSE.
BOOL StrIsTrue(const std::string& text) {
  return platform::EqualsNoCase(text, "1") || platform::EqualsNoCase(text, "on") || platform::EqualsNoCase(text, "yes")
             ? TRUE
             : FALSE;
}

BOOL CPropMap::SetAt(const std::string& name, const std::string& value) {
  entries_.emplace(name, value);
  return TRUE;
}

BOOL CPropMap::Parse(const std::string& text) {
  RemoveAll();
  return ParsePropString(text, *this);
}

void CPropMap::AddPropString(const std::string& text) { ParsePropString(text, *this); }

bool CPropMap::Add(const std::string& name, const std::string& value) {
  // Nothing is trimmed here, unlike in parsing, so a name or value of blanks alone is accepted.
  if (name.empty() || value.empty()) return false;
  SetAt(name, value);
  return true;
}

void CPropMap::SetType(const std::string& value) {
  if (!value.empty()) SetAt("Type", value);
}

bool CPropMap::Get(const std::string& name, std::string* value) const {
  const auto found = entries_.find(name);
  if (found == entries_.end()) return false;
  *value = found->second;
  return true;
}

// Counts from 0 in the container's own order by stepping from the start; past the end, both
// outputs stay untouched.
bool CPropMap::GetAt(size_t n, std::string* name, std::string* value) const {
  if (n >= entries_.size()) return false;
  auto it = entries_.begin();
  std::advance(it, n);
  *name = it->first;
  *value = it->second;
  return true;
}

void CPropMap::Walk(const std::function<void(const std::string&, const std::string&)>& visit) const {
  for (const auto& [name, value] : entries_) visit(name, value);
}

void CPropMap::Join(std::string& text) const {
  for (const auto& [name, value] : entries_) {
    // Text passed in is kept and continued: "x=1" joined with a=2 becomes "x=1,a=2".
    if (!text.empty()) text += ",";
    text += name + "=" + value;
  }
}

BOOL CPropMap::RemoveKey(const std::string& name) { return entries_.erase(name) != 0 ? TRUE : FALSE; }

void CPropMap::Copy(const CPropMap& other) {
  // Clearing comes before reading, so the source must be a different map.
  RemoveAll();
  for (const auto& [name, value] : other.entries_) SetAt(name, value);
}

void CPropMap::Merge(const CPropMap& other) {
  for (const auto& [name, value] : other.entries_) SetAt(name, value);
}

// Entries missing from the filter are ignored, and an empty filter matches every map; values
// compare without regard to case.
bool CPropMap::Matches(const CPropMap& filter) const {
  for (const auto& [name, value] : filter.entries_) {
    const auto found = entries_.find(name);
    if (found == entries_.end() || !platform::EqualsNoCase(found->second, value)) return false;
  }
  return true;
}

}  // namespace MfcExt
