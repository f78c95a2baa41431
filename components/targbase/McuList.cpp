/*
 * Works on comma-separated controller names by walking the text from comma to comma. Splitting
 * drops blanks and empty elements, while appending and removing leave the other elements' text
 * untouched.
 */
#include "components/targbase/McuList.h"

namespace {

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

std::vector<std::string> SplitMcuList(const std::string& list) {
  std::vector<std::string> names;
  // The last element ends at size(), so the next start is size() + 1 and the loop stops; "A,,B"
  // gives A and B.
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string name = Trim(list.substr(at, comma - at));
    if (!name.empty()) names.push_back(std::move(name));
    at = comma + 1;
  }
  return names;
}

std::string AppendToMcuList(const std::string& list, const std::string& name) {
  return list.empty() ? name : list + "," + name;
}

std::string RemoveFromMcuList(const std::string& list, const std::string& name) {
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (Trim(list.substr(at, comma - at)) == name) {
      // Removing "B" from "A, B,C" joins "A" and ",C" into "A,C".
      if (at > 0) return list.substr(0, at - 1) + list.substr(comma);             // with the comma before
      return comma < list.size() ? list.substr(comma + 1) : std::string();  // the first: the comma after
    }
    at = comma + 1;
  }
  return list;
}
