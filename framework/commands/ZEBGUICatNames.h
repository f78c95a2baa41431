// The fixed list of GUI item categories: the host groups menu entries into menus and toolbar
// buttons into toolbars by these indexes (0xFFFFFFFF: no category).
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

class CComboBox;

class CZEBGUICatNames {
 public:
  static constexpr int kCount = 12;

  static int GetCount() { return kCount; }
  // The name, or null for an index outside the list.
  const char* operator[](int index) const;
  static const char* const* GetData();
  // Resizes the array to the names first..min(last, 11) and fills it; an empty range leaves the
  // array unchanged. The result is the array's size.
  int FillStringArray(std::vector<std::string>& names, int first, int last) const;
  // Empties the box, adds the names first..min(last, 11) with their category index as item data,
  // selects the item of category `selection` and answers the item count (GUIItemCAT.cpp).
  int FillComboBox(CComboBox& box, int first, int last, int selection) const;
};
