// The string table of the component that compiles in the framework header classes: the module
// these classes are linked into.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Module.h"

namespace ZEBHeader {

HMODULE ComponentModule();
// String id of the component's string table, at most maxLength characters; false when missing.
bool LoadComponentString(UINT id, std::string& text, size_t maxLength = 255);
// The strings first .. last of the component's string table, in order, in place of what strings
// held (empty for last < first); false at the first id without a string.
bool LoadStringRange(UINT first, UINT last, std::vector<std::string>& strings);

}  // namespace ZEBHeader
