#include "framework/header/ComponentResources.h"

#include <vector>

#include "platform/resources/Resources.h"

namespace ZEBHeader {

HMODULE ComponentModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&ComponentModule)); }

bool LoadComponentString(UINT id, std::string& text, size_t maxLength) {
  std::vector<char> buffer(maxLength + 1, '\0');
  if (LoadString(ComponentModule(), id, buffer.data(), static_cast<INT>(buffer.size())) <= 0) return false;
  text = buffer.data();
  return true;
}

}  // namespace ZEBHeader
