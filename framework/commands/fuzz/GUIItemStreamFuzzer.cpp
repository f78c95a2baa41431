// Feeds arbitrary bytes to the reader of the older single-stream GUI item form.
#include <cstddef>
#include <cstdint>

#include "framework/commands/StgGUIItem.h"
#include "platform/com/Com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IStream* stream = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return 0;
  ULONG written = 0;
  stream->Write(data, static_cast<ULONG>(size), &written);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  CStgGUIItemEntry item;
  if (!item.ReadLegacyStream(stream) && !item.IsEmpty()) __builtin_trap();  // damaged: nothing kept
  item.GetAcceleratorString();
  stream->Release();
  return 0;
}
