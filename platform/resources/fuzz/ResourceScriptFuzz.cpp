// Feeds arbitrary text to the resource script compiler: it must fail cleanly or produce a blob
// that the runtime reader takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/resources/ResourceBlob.h"
#include "platform/resources/rc/ResourceScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ResourceScript script;
  // A folder that does not exist: includes and binary files fail instead of reading the disk.
  if (!script.CompileText("/nonexistent/fuzz.rc", std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const std::vector<BYTE> blob = script.Blob();
  std::vector<platform::ResourceEntry> entries;
  if (!platform::ParseResourceBlobs(blob.data(), blob.size(), entries)) std::abort();
  return 0;
}
