#include "sim/DriverImage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {
constexpr char kMagic[8] = {'K', 'R', 'V', 'S', 'I', 'M', 'F', 'D'};
constexpr uint32_t kImageSize = 256;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t Get(const std::vector<uint8_t>& b, size_t at, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

// The kinds of core an image runs on, one row each: the halfword that stops a run, and for a core
// that starts the image at its first byte as Thumb code, the branch over the header and the
// branch to itself after the stop (0: two zero halfwords before the header, none after the stop).
struct KindRow {
  DriverImage::Kind kind;
  uint16_t stop;
  uint16_t entry, entry2, tail;
};
constexpr KindRow kKinds[] = {
    {DriverImage::Kind::CortexM, DriverImage::kBkpt0, 0xE000 | ((DriverImage::kHeaderSize - 4) / 2), 0xBF00, 0xE7FE},
    {DriverImage::Kind::Zircel, DriverImage::kZircelStop, 0, 0, 0},
    {DriverImage::Kind::Ostrel, DriverImage::kOstrelStop, 0, 0, 0},
};

const KindRow* RowOf(uint8_t kind) {
  for (const KindRow& row : kKinds)
    if (static_cast<uint8_t>(row.kind) == kind) return &row;
  return nullptr;
}
}  // namespace

uint16_t DriverImage::StopHalfword(Kind kind) {
  const KindRow* row = RowOf(static_cast<uint8_t>(kind));
  return row ? row->stop : kBkpt0;
}

bool DriverImage::KnownKind(uint8_t kind) { return RowOf(kind) != nullptr; }

DriverImage DriverImage::Build(Kind kind) {
  DriverImage image;
  image.kind_ = kind;
  std::vector<uint8_t>& b = image.bytes_;
  b.assign(kImageSize, 0);
  const KindRow* row = RowOf(static_cast<uint8_t>(kind));
  if (row) {
    Put16(b, 0, row->entry);   // Cortex-M: B over the header
    Put16(b, 2, row->entry2);  // NOP
  }
  memcpy(b.data() + 4, kMagic, sizeof kMagic);
  b[12] = static_cast<uint8_t>(kVersion);
  b[13] = static_cast<uint8_t>(kind);
  Put16(b, 14, kHeaderSize);
  Put32(b, 16, kImageSize);
  image.stopOffset_ = kImageSize - 4;
  Put32(b, 20, image.stopOffset_);
  // The body stands for the driver's code: deterministic bytes, so that every byte of the image
  // matters when krvsim compares RAM with it. It ends with the stop halfword and (Cortex-M) a
  // branch to itself.
  uint32_t x = 0x2F6E2B1U;
  for (size_t i = kHeaderSize; i < image.stopOffset_; ++i) {
    x = x * 1103515245U + 12345U;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  Put16(b, image.stopOffset_, StopHalfword(kind));
  Put16(b, image.stopOffset_ + 2, row ? row->tail : 0);  // Cortex-M: B .
  return image;
}

bool DriverImage::Parse(std::vector<uint8_t> bytes, std::string* error) {
  if (bytes.size() < kHeaderSize + 2 || memcmp(bytes.data() + 4, kMagic, sizeof kMagic) != 0)
    return *error = "not a driver image (no KRVSIMFD header)", false;
  uint32_t size = Get(bytes, 16, 4), stop = Get(bytes, 20, 4);
  if (Get(bytes, 14, 2) != kHeaderSize || size != bytes.size() || size % 4 != 0)
    return *error = "driver image: header size or image size wrong", false;
  if (!KnownKind(bytes[13])) return *error = "driver image: unknown core kind", false;
  const auto kind = static_cast<Kind>(bytes[13]);
  if (stop < kHeaderSize || stop % 2 != 0 || stop + 2 > size || Get(bytes, stop, 2) != StopHalfword(kind))
    return *error = "driver image: no stop halfword at the stop offset", false;
  kind_ = kind;
  bytes_ = std::move(bytes);
  stopOffset_ = stop;
  return true;
}

bool DriverImage::Load(const std::string& path, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return *error = "cannot open driver image " + path, false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (!Parse(std::move(data), error)) return *error = path + ": " + *error, false;
  return true;
}

bool DriverImage::Save(const std::string& path, std::string* error) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  if (!f.flush()) return *error = "cannot write " + path, false;
  return true;
}

}  // namespace sim
