// Property maps: names to values (8-bit texts, names compared exactly), written as a property
// string "Name=Value, Name2=Value2" and read from one; a map matches a filter map when it holds
// every name of the filter with an equal value (case-blind). A name that is present keeps its
// value: every addition goes through SetAt, which adds only new names.
//
//   MfcExt::CPropMap map;
//   map.Parse("Type=JTAG, PortName=LPT1");   // empties the map first
//   std::string type;
//   map.Get("Type", &type);                   // "JTAG"
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Types.h"

namespace MfcExt {

// The pieces of text between the separators, empty pieces included ("a,,b" gives three).
std::vector<std::string> Split(const std::string& text, char separator);

class CPropMap {
 public:
  // Adds the property when the name is not present yet; a present name keeps its value.
  virtual BOOL SetAt(const std::string& name, const std::string& value);
  virtual ~CPropMap() = default;

  // Empties the map and reads the property string into it (ParsePropString); TRUE.
  BOOL Parse(const std::string& text);
  // Reads the property string into the map without emptying it first.
  void AddPropString(const std::string& text);
  // Adds an entry unless the name is present; FALSE for an empty name or value.
  bool Add(const std::string& name, const std::string& value);
  // Adds "Type" unless the value is empty.
  void SetType(const std::string& value);
  bool Get(const std::string& name, std::string* value) const;
  bool Has(const std::string& name) const { return entries_.count(name) != 0; }
  // The n-th entry in map order; false past the end.
  bool GetAt(size_t n, std::string* name, std::string* value) const;
  // Hands every entry in map order to visit.
  void Walk(const std::function<void(const std::string& name, const std::string& value)>& visit) const;
  // Appends every entry as "name=value", with a comma before each piece whenever the text is not
  // empty at that point.
  void Join(std::string& text) const;
  void RemoveAll() { entries_.clear(); }
  // FALSE when the map is empty or the name absent.
  BOOL RemoveKey(const std::string& name);
  // Empties the map, then adds every property of other.
  void Copy(const CPropMap& other);
  // Adds the entries of other whose names are missing here (existing values win).
  void Merge(const CPropMap& other);
  bool Empty() const { return entries_.empty(); }
  size_t Size() const { return entries_.size(); }
  // Every name of filter is here with a value equal to the filter's without regard to case.
  bool Matches(const CPropMap& filter) const;

 private:
  std::map<std::string, std::string> entries_;
};

// Splits text at "," (empty pieces skipped); each trimmed piece splits at "=": the name before
// the first "=", the value the next non-empty piece after it (further pieces ignored), both
// trimmed; the pair goes to map.SetAt only when both are non-empty. TRUE.
BOOL ParsePropString(const std::string& text, CPropMap& map);
// TRUE for "1", "on" and "yes" in any letter case.
BOOL StrIsTrue(const std::string& text);

}  // namespace MfcExt
