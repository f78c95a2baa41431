// Binary section-list stream reader against any bytes; the first byte picks add mode and passes.
#include "framework/seclist/BinSecListReader.h"
#include "framework/seclist/fuzz/FuzzRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  seclist_fuzz::ReadWriteRead<SectionList::CBinSecListReader, SectionList::CBinSecListWriter>(data,
                                                                                           size);
  return 0;
}
