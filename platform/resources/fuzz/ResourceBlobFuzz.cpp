// Feeds arbitrary bytes to the readers of compiled resources: the blob parser, the dialog
// decoder and the version lookup must stay within the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/resources/DialogTemplate.h"
#include "platform/resources/ResourceBlob.h"
#include "platform/resources/VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<platform::ResourceEntry> entries;
  platform::ParseResourceBlobs(data, size, entries);
  platform::DialogTemplate dialog;
  platform::DecodeDialogTemplate(data, size, dialog);
  const void* value = nullptr;
  UINT length = 0;
  for (const char* path : {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904B0\\FileVersion"})
    platform::QueryVersionValue(data, size, path, &value, &length);
  return 0;
}
