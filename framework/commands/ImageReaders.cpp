/*
 * Checks BMP files and turns PCX and Targa files into BMP files in memory. LocateBmp only
 * validates and reports where the parts lie. PcxToBmp and TargaToBmp share one path: check the
 * header, compare the claimed size with the bytes present, decode, arrange the pixels as unpadded
 * top-down rows, and hand them to MakeBmp. An empty vector means that the picture was refused. The
 * size checks come before the pixel buffers are allocated, so a short file with a huge claimed
 * size costs little.
 */
#include "framework/commands/ImageReaders.h"

#include <algorithm>

#include "platform/core/LittleEndian.h"

namespace imagefile {

namespace {

constexpr size_t kBmpFileHeader = 14;
constexpr size_t kBmpInfoHeader = 40;
constexpr size_t kPcxHeader = 128;
constexpr size_t kPcxPalette = 769;  // the marker 0x0C and 256 red, green, blue triples
constexpr size_t kTargaHeader = 18;

using platform::GetLE;
using platform::PutLE;

// The sides are signed and 64 bits wide so that a width computed from reversed corners arrives as
// zero or negative and is refused instead of wrapping to a large number.
bool ImageSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= kMaxImagePixels;
}

// ---- PCX ----

// Decodes count bytes of a PCX stream from data[pos, end): a byte with both top bits set repeats
// the next byte (its low six bits times); any other byte stands for itself.
bool PcxDecode(const uint8_t* data, size_t end, size_t pos, bool encoded, std::vector<uint8_t>& out) {
  size_t filled = 0;
  const size_t count = out.size();
  if (!encoded) {
    // The subtraction is unsigned, so the caller must pass a pos that is not beyond end.
    if (end - pos < count) return false;
    std::copy(data + pos, data + pos + count, out.begin());
    return true;
  }
  // Line ends play no part here: the output is the whole picture, so a run may carry on into the
  // next plane or line.
  while (filled < count) {
    if (pos >= end) return false;
    uint8_t value = data[pos++];
    size_t run = 1;
    if ((value & 0xC0) == 0xC0) {
      // The bytes 0xC5 0x07 give five bytes of 7. A value of 0xC0 or more can only be stored as a
      // run, for example 0xC1 0xF0 for a single 0xF0. A run of 0 uses up two bytes and gives none,
      // and the loop still ends because pos moves on.
      run = value & 0x3F;
      if (pos >= end) return false;
      value = data[pos++];
    }
    run = std::min(run, count - filled);  // a run past the last line is cut
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
    filled += run;
  }
  return true;
}

// ---- Targa ----

struct TargaReader {
  const uint8_t* data;
  size_t end;
  size_t pos;
  size_t pixelBytes;
  bool encoded;
  // The packet state outlives a call of Next, so a packet may cross from one line into the next.
  size_t runLeft = 0;
  bool runRepeat = false;
  // Points into the file data, which must stay alive while the reader is used.
  const uint8_t* runPixel = nullptr;

  // The next pixel's bytes, null when the data ends.
  const uint8_t* Next() {
    if (!encoded) {
      if (end - pos < pixelBytes) return nullptr;
      const uint8_t* p = data + pos;
      pos += pixelBytes;
      return p;
    }
    if (runLeft == 0) {
      if (pos >= end) return nullptr;
      const uint8_t header = data[pos++];
      // The low seven bits hold the count less one: 0x83 means one stored pixel used four times,
      // 0x03 means four pixels stored one after another.
      runLeft = (header & 0x7F) + 1u;
      runRepeat = (header & 0x80) != 0;
      if (runRepeat) {
        // The pixel of a repeating packet is read once, here; later calls return the same pointer
        // without moving pos.
        if (end - pos < pixelBytes) return nullptr;
        runPixel = data + pos;
        pos += pixelBytes;
      }
    }
    --runLeft;
    if (runRepeat) return runPixel;
    if (end - pos < pixelBytes) return nullptr;
    const uint8_t* p = data + pos;
    pos += pixelBytes;
    return p;
  }
};

}  // namespace

// Layout may be null when only the check is wanted, and it is written only after all checks have
// passed.
bool LocateBmp(const uint8_t* data, size_t size, BmpLayout* layout) {
  if (data == nullptr || size < kBmpFileHeader + kBmpInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const uint8_t* h = data + kBmpFileHeader;
  const uint32_t headerSize = GetLE<uint32_t>(h), compression = GetLE<uint32_t>(h + 16),
                 imageSize = GetLE<uint32_t>(h + 20);
  const auto width = static_cast<int32_t>(GetLE<uint32_t>(h + 4)),
             height = static_cast<int32_t>(GetLE<uint32_t>(h + 8));
  const uint16_t bitCount = GetLE<uint16_t>(h + 14);
  // The size field must equal the real size exactly, so a file with extra bytes at the end is
  // refused too.
  if (GetLE<uint32_t>(data + 2) != size || headerSize < kBmpInfoHeader || headerSize > 124) return false;
  // A negative height marks rows stored top down and is passed on with its sign.
  if (width <= 0 || width > kMaxImageSide || height == 0 || height < -kMaxImageSide || height > kMaxImageSide)
    return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;
  uint64_t masks = 0, bits = 0;
  const uint64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  switch (compression) {
    case 0:
      // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
      // 4 units, so 16 bytes a row.
      bits = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4 * rows;
      break;
    case 3:  // bit fields
      if (bitCount != 16 && bitCount != 32) return false;
      // After a 40-byte header the three 4-byte colour masks follow separately; a longer header is
      // taken to contain them.
      masks = headerSize == kBmpInfoHeader ? 12 : 0;
      bits = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4 * rows;
      break;
    case 1:  // run-length, 8 bits
    case 2:  // run-length, 4 bits
      if (bitCount != (compression == 1 ? 8 : 4) || height < 0) return false;
      // The length of run-length data does not follow from width and height, so the header's own
      // figure is used and checked against the file below.
      bits = imageSize;
      break;
    default:
      return false;
  }
  const uint32_t used = GetLE<uint32_t>(h + 32);
  // A colour count of 0 stands for the full table, 16 entries at 4 bits; above 8 bits it stands
  // for no table.
  const uint64_t natural = bitCount <= 8 ? (1u << bitCount) : 0;
  const uint64_t colours = std::min<uint64_t>(used != 0 ? used : natural, 256);
  const uint64_t info = headerSize + masks + 4 * colours;
  const uint64_t offset = GetLE<uint32_t>(data + 10);
  // The offset is compared with size before it is subtracted, or the unsigned difference could
  // wrap. An 8-bit file with a full table needs an offset of at least 14 + 40 + 1024 = 1078; a gap
  // after the table is accepted.
  if (kBmpFileHeader + info > offset || offset > size || bits > size - offset) return false;
  if (layout != nullptr) {
    layout->infoSize = static_cast<size_t>(info);
    layout->bitsOffset = static_cast<size_t>(offset);
    layout->bitsSize = static_cast<size_t>(bits);
    layout->width = width;
    layout->height = height;
    layout->bitCount = bitCount;
  }
  return true;
}

// Rows must be top down, without padding, one index or a blue, green, red triple per pixel. A
// 24-bit picture has no colour table, so the callers give it an empty palette.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bitCount, const std::vector<uint32_t>& palette,
                             const std::vector<uint8_t>& rows) {
  if (!ImageSizeAllowed(width, height) || (bitCount != 8 && bitCount != 24) || palette.size() > 256) return {};
  const size_t pixelBytes = static_cast<size_t>(bitCount / 8);
  const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
  if (rows.size() != rowBytes * static_cast<size_t>(height)) return {};
  // Rounds up to a multiple of 4: 15 bytes become 18 & ~3 = 16.
  const size_t stride = (rowBytes + 3) & ~size_t{3};
  // The table has 256 entries even when the palette is shorter; the rest stay black.
  const size_t colours = bitCount == 8 ? 256 : 0;
  const size_t offset = kBmpFileHeader + kBmpInfoHeader + 4 * colours;
  // The vector starts zeroed, which supplies the header fields not written below, among them
  // compression 0, and the row padding.
  std::vector<uint8_t> out(offset + stride * static_cast<size_t>(height));
  out[0] = 'B';
  out[1] = 'M';
  PutLE<uint32_t>(out.data() + 2, static_cast<uint32_t>(out.size()));
  PutLE<uint32_t>(out.data() + 10, static_cast<uint32_t>(offset));
  PutLE<uint32_t>(out.data() + 14, kBmpInfoHeader);
  PutLE<uint32_t>(out.data() + 18, static_cast<uint32_t>(width));
  PutLE<uint32_t>(out.data() + 22, static_cast<uint32_t>(height));
  PutLE<uint16_t>(out.data() + 26, 1);
  PutLE<uint16_t>(out.data() + 28, static_cast<uint16_t>(bitCount));
  PutLE<uint32_t>(out.data() + 34, static_cast<uint32_t>(stride * static_cast<size_t>(height)));
  PutLE<uint32_t>(out.data() + 46, static_cast<uint32_t>(colours));
  for (size_t i = 0; i < palette.size(); ++i) {
    const size_t at = kBmpFileHeader + kBmpInfoHeader + 4 * i;
    // A palette value is 0xRRGGBB, so writing the low byte first gives the order blue, green, red;
    // the fourth byte stays 0.
    out[at] = static_cast<uint8_t>(palette[i]);
    out[at + 1] = static_cast<uint8_t>(palette[i] >> 8);
    out[at + 2] = static_cast<uint8_t>(palette[i] >> 16);
  }
  // BMP rows run bottom up.
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = rows.data() + static_cast<size_t>(y) * rowBytes;
    std::copy(from, from + rowBytes, out.begin() + static_cast<std::ptrdiff_t>(offset + stride * (height - 1 - y)));
  }
  return out;
}

std::vector<uint8_t> PcxToBmp(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kPcxHeader || data[0] != 0x0A || data[2] > 1 || data[3] != 8) return {};
  const bool encoded = data[2] == 1;
  // Both corners belong to the picture, so columns 0 to 639 give a width of 640.
  const int64_t width = static_cast<int64_t>(GetLE<uint16_t>(data + 8)) - GetLE<uint16_t>(data + 4) + 1;
  const int64_t height = static_cast<int64_t>(GetLE<uint16_t>(data + 10)) - GetLE<uint16_t>(data + 6) + 1;
  const unsigned planes = data[65];
  // This is the length of one plane's line and may exceed the width; the surplus bytes are decoded
  // but not copied into the rows.
  const size_t lineBytes = GetLE<uint16_t>(data + 66);
  if (!ImageSizeAllowed(width, height) || (planes != 1 && planes != 3) || lineBytes < static_cast<size_t>(width))
    return {};
  // An 8-bit picture keeps its palette in the last 769 bytes.
  size_t end = size;
  std::vector<uint32_t> palette;
  if (planes == 1) {
    if (size < kPcxHeader + kPcxPalette || data[size - kPcxPalette] != 0x0C) return {};
    // Moving the end keeps the decoder from reading palette bytes as pixels.
    end = size - kPcxPalette;
    const uint8_t* p = data + end + 1;
    for (int i = 0; i < 256; ++i, p += 3) palette.push_back((uint32_t{p[0]} << 16) | (p[1] << 8) | p[2]);
  }
  const uint64_t scanBytes = static_cast<uint64_t>(lineBytes) * planes;
  const uint64_t total = scanBytes * static_cast<uint64_t>(height);
  // Each two bytes of the stream give at most 63 bytes: a shorter stream cannot fill the picture.
  const uint64_t available = end - kPcxHeader;
  // This is a cheap lower bound: 307200 bytes need at least 4877 in the stream. PcxDecode still
  // finds a stream that runs out later.
  if (encoded ? available < (total + 62) / 63 : available < total) return {};
  // The line length comes from the file independently of the width, so a narrow picture that
  // passed ImageSizeAllowed could still ask for a very large buffer.
  if (total > kMaxImagePixels * 6) return {};
  std::vector<uint8_t> stream(static_cast<size_t>(total));
  if (!PcxDecode(data, end, kPcxHeader, encoded, stream)) return {};
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> rows(w * planes * static_cast<size_t>(height));
  for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
    const uint8_t* line = stream.data() + y * scanBytes;
    uint8_t* row = rows.data() + y * w * planes;
    if (planes == 1) {
      std::copy(line, line + w, row);
      continue;
    }
    // Red, green and blue planes become blue, green, red pixels.
    for (size_t x = 0; x < w; ++x) {
      row[3 * x] = line[2 * lineBytes + x];
      row[3 * x + 1] = line[lineBytes + x];
      row[3 * x + 2] = line[x];
    }
  }
  return MakeBmp(static_cast<int32_t>(width), static_cast<int32_t>(height), planes == 1 ? 8 : 24, palette, rows);
}

std::vector<uint8_t> TargaToBmp(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kTargaHeader) return {};
  const unsigned idLength = data[0], mapType = data[1], type = data[2];
  const unsigned mapFirst = GetLE<uint16_t>(data + 3), mapLength = GetLE<uint16_t>(data + 5), mapEntryBits = data[7];
  const int64_t width = GetLE<uint16_t>(data + 12), height = GetLE<uint16_t>(data + 14);
  const unsigned depth = data[16], descriptor = data[17];
  const unsigned kind = type & 7;  // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
  // Type 10 is 8 + 2, run-length true colour. The comparison refuses a type with any other bit
  // set.
  if ((type & ~8u) != kind || kind < 1 || kind > 3 || !ImageSizeAllowed(width, height)) return {};
  if ((kind == 2 ? depth != 24 : depth != 8) || mapType > 1 || (kind == 1 && (mapType != 1 || mapEntryBits != 24)))
    return {};
  size_t pos = kTargaHeader + idLength;
  // A map in a picture that does not use it is still measured, because the pixels start after it.
  const size_t mapBytes = mapType == 1 ? static_cast<size_t>(mapLength) * ((mapEntryBits + 7) / 8) : 0;
  if (pos > size || mapBytes > size - pos) return {};
  std::vector<uint32_t> palette;
  if (kind == 1) {
    // Map entries are blue, green, red; index i names entry i - mapFirst.
    if (mapFirst >= 256) return {};
    // With mapFirst 16 and mapLength 32 the palette gets 48 entries, the first 16 black, and index
    // 20 takes map entry 4. It stops at 256 because an index is one byte.
    palette.assign(std::min(256u, mapFirst + mapLength), 0);
    for (unsigned i = mapFirst; i < palette.size(); ++i) {
      // Stays inside the data, since a colour-mapped picture has 3-byte entries here and mapBytes
      // was checked against the rest of the file.
      const uint8_t* p = data + pos + 3 * (i - mapFirst);
      palette[i] = (uint32_t{p[2]} << 16) | (p[1] << 8) | p[0];
    }
  } else if (kind == 3) {
    for (uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x010101u);
  }
  pos += mapBytes;
  const size_t pixelBytes = depth / 8;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const bool encoded = (type & 8) != 0;
  // A run-length packet gives at most 128 pixels for 1 + pixelBytes bytes.
  const uint64_t available = size - pos;
  // For 300 true-colour pixels at least 3 packets of 4 bytes are needed, so fewer than 12 bytes
  // are refused before the rows are allocated.
  if (encoded ? available < (pixels + 127) / 128 * (1 + pixelBytes) : available < pixels * pixelBytes) return {};
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<uint8_t> rows(static_cast<size_t>(pixels) * pixelBytes);
  TargaReader reader{};
  reader.data = data;
  reader.end = size;
  reader.pos = pos;
  reader.pixelBytes = pixelBytes;
  reader.encoded = encoded;
  const bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
  for (size_t line = 0; line < h; ++line) {
    const size_t y = topDown ? line : h - 1 - line;
    for (size_t column = 0; column < w; ++column) {
      const uint8_t* p = reader.Next();
      if (p == nullptr) return {};
      const size_t x = rightToLeft ? w - 1 - column : column;
      if (kind == 1 && (p[0] < mapFirst || p[0] >= mapFirst + mapLength)) return {};  // outside the map
      // True-colour pixels are already stored blue, green, red, so they are copied unchanged.
      std::copy(p, p + pixelBytes, rows.begin() + static_cast<std::ptrdiff_t>((y * w + x) * pixelBytes));
    }
  }
  return MakeBmp(static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int>(depth), palette, rows);
}

}  // namespace imagefile
