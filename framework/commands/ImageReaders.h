// Readers of the small image formats a toolbar picture comes in, each giving a BMP file image
// (8 bits per pixel with a colour table, or 24 bits). Image files are outside input: every size,
// offset and run length is checked against the file's bytes, and nothing larger than
// kMaxImagePixels is made. Plain C++ only, so that the readers can be fuzzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imagefile {

inline constexpr uint64_t kMaxImagePixels = 16u * 1024 * 1024;
inline constexpr int32_t kMaxImageSide = 32767;

// Where the parts of a BMP file image lie: the information header with its bit masks and colour
// table (infoSize bytes after the 14-byte file header) and the pixel rows (from bitsOffset).
struct BmpLayout {
  size_t infoSize = 0;
  size_t bitsOffset = 0;
  size_t bitsSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top down
  uint16_t bitCount = 0;
};

// Whether data is a BMP file image (an information header of 40 to 124 bytes, 1 to 32 bits per
// pixel, uncompressed, bit fields or run-length) whose colour table and pixel rows lie within it.
bool LocateBmp(const uint8_t* data, size_t size, BmpLayout* layout);

// A BMP file image of width x height pixels from rows top down, each width * bitCount / 8 bytes
// (bitCount 8: indexes into palette, at most 256 entries as 0xRRGGBB; 24: blue, green, red).
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bitCount, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& rows);

// PCX: 8 bits per pixel in one plane with the 256-colour palette at the end, or 8 bits in three
// planes (24-bit colour); plain or run-length encoded. Empty when the file is not such a PCX
// file or is damaged.
std::vector<uint8_t> PcxToBmp(const uint8_t* data, size_t size);

// Targa: colour-mapped (8-bit indexes, 24-bit map entries), true colour (24 bits) and grey
// (8 bits), plain or run-length encoded, in any of the four orientations. Empty when the file is
// not such a Targa file or is damaged.
std::vector<uint8_t> TargaToBmp(const uint8_t* data, size_t size);

}  // namespace imagefile
