/*
 * Serves category names from one constant table, singly by index, as a whole, or as a copied
 * range.
 */
#include "framework/commands/ZEBGUICatNames.h"

namespace {

constexpr const char* kNames[CZEBGUICatNames::kCount] = {"Main",  "File",   "Edit",   "Debug",     "Show",  "Views",
                                                          "Tools", "Config", "Window", "Workspace", "Macro", "Help"};

}  // namespace

const char* CZEBGUICatNames::operator[](int index) const {
  return index < 0 || index >= kCount ? nullptr : kNames[index];
}

const char* const* CZEBGUICatNames::GetData() { return kNames; }

// The range is clamped before the copy: 10 to 20 becomes 10 to 11 and gives "Macro" and "Help",
// result 2.
int CZEBGUICatNames::FillStringArray(std::vector<std::string>& names, int first, int last) const {
  if (last > kCount - 1) last = kCount - 1;
  if (first < 0) first = 0;
  if (first > last) return static_cast<int>(names.size());
  names.assign(kNames + first, kNames + last + 1);
  return static_cast<int>(names.size());
}
