// The configuration's "MCUs" entry: controller names separated by commas, in the order of
// creation, blanks around a name ignored.
#pragma once

#include <string>
#include <vector>

// The names in order, each trimmed; empty elements are left out.
std::vector<std::string> SplitMcuList(const std::string& list);
// The list with `name` appended.
std::string AppendToMcuList(const std::string& list, const std::string& name);
// The list without the first element equal to `name` (case-sensitive, blanks around elements
// ignored) and one adjoining comma: the one before it, or the one after it when it is the first.
// A name that is not in the list leaves the list as it is.
std::string RemoveFromMcuList(const std::string& list, const std::string& name);
