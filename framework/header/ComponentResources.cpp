/*
 * Reads strings from the string table of the module this code is linked into, which is found
 * through the address of ComponentModule itself.
 */
#include "framework/header/ComponentResources.h"

#include <new>
#include <vector>

#include "platform/resources/Resources.h"

namespace ZEBHeader {

HMODULE ComponentModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ComponentModule)); }

bool LoadComponentString(UINT id, std::string& text, size_t maxLength) {
  // One character more than maxLength leaves room for the closing zero: 255 needs 256.
  std::vector<char> buffer(maxLength + 1, '\0');
  if (LoadString(ComponentModule(), id, buffer.data(), static_cast<INT>(buffer.size())) <= 0) return false;
  text = buffer.data();
  return true;
}

bool LoadStringRange(UINT first, UINT last, std::vector<std::string>& strings) {
  strings.clear();
  if (last < first) return true;
  try {
    strings.resize(static_cast<size_t>(last - first) + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (UINT id = first; id <= last; ++id) {
    // On failure the strings read so far stay in the vector and the rest are empty.
    if (!LoadComponentString(id, strings[id - first])) return false;
    if (id == last) break;  // last may be the largest id
  }
  return true;
}

}  // namespace ZEBHeader
