// Intel hex reader against any text; the first byte picks add mode, leniency and passes.
#include "framework/seclist/IntelHexReader.h"
#include "framework/seclist/fuzz/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  seclist_fuzz::ReadWriteRead<SectionList::CIntelHexReader, SectionList::CIntelHexWriter>(data, size);
  return 0;
}
