// S-record reader against any text; the first byte picks add mode, leniency and passes.
#include "framework/seclist/MotorolaSreReader.h"
#include "framework/seclist/fuzz/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  seclist_fuzz::ReadWriteRead<SectionList::CMotorolaSreReader, SectionList::CMotorolaSreWriter>(data,
                                                                                             size);
  return 0;
}
