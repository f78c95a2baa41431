// The PCX, Targa and BMP readers of toolbar pictures against any bytes: each either refuses the
// input or makes a BMP file image whose parts lie within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/commands/ImageReaders.h"

namespace {

void CheckMadeBmp(const std::vector<uint8_t>& bmp) {
  if (bmp.empty()) return;
  imagefile::BmpLayout layout;
  if (!imagefile::LocateBmp(bmp.data(), bmp.size(), &layout)) std::abort();
  // The rows of a made picture fill the file exactly.
  if (layout.bitsOffset + layout.bitsSize != bmp.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckMadeBmp(imagefile::PcxToBmp(data, size));
  CheckMadeBmp(imagefile::TargaToBmp(data, size));
  imagefile::BmpLayout layout;
  if (imagefile::LocateBmp(data, size, &layout)) {
    // Every byte of the colour table and of the rows can be read.
    unsigned sum = 0;
    for (size_t i = 14; i < 14 + layout.infoSize; ++i) sum += data[i];
    for (size_t i = layout.bitsOffset; i < layout.bitsOffset + layout.bitsSize; ++i) sum += data[i];
    if (sum == 0xFFFFFFFFu) std::abort();
  }
  return 0;
}
