// Feeds arbitrary text to the hive parser; whatever parses must write out and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::RegistryHive hive("HKEY_LOCAL_MACHINE");
  std::string error;
  if (!hive.Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error)) return 0;
  const std::string once = hive.Serialize();
  platform::RegistryHive again("HKEY_LOCAL_MACHINE");
  if (!again.Parse(once, &error) || again.Serialize() != once) std::abort();
  return 0;
}
