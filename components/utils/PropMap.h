// Property maps: names to values (8-bit texts, names compared exactly), filled from a property
// list text "Name=Value, Name2=Value2" or from a configuration file's description; a file's map
// matches a filter map when it holds every name of the filter with an equal value (case-blind).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace MfcExt {

// The pieces of text between the separators, empty pieces included ("a,,b" gives three).
std::vector<std::string> Split(const std::string& text, char separator);

class CPropMap {
 public:
  virtual ~CPropMap() = default;

  // Adds the entries of a property list: comma-separated entries, each trimmed and split at
  // "=" signs (the name, then the next non-empty piece as value, both trimmed); entries with an
  // empty name or value add nothing, and a name already present keeps its first value.
  void Parse(const std::string& list);
  // Adds an entry unless the name is present; FALSE for an empty name or value.
  bool Add(const std::string& name, const std::string& value);
  bool Get(const std::string& name, std::string* value) const;
  // The n-th entry in map order; false past the end.
  bool GetAt(size_t n, std::string* name, std::string* value) const;
  // Hands every entry in map order to visit.
  void Walk(const std::function<void(const std::string& name, const std::string& value)>& visit) const;
  // Appends every entry as "name=value", with a comma before each piece whenever the text is not
  // empty at that point.
  void Join(std::string& text) const;
  // False when no entry of the name was there.
  bool Remove(const std::string& name);
  // Adds the entries of other whose names are missing here.
  void Merge(const CPropMap& other);
  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }
  // Every name of filter is here with a value equal to the filter's without regard to case.
  bool Matches(const CPropMap& filter) const;

 private:
  std::map<std::string, std::string> entries_;
};

}  // namespace MfcExt
