// The simulated flash driver's image: the bytes the host downloads into RAM and starts at their
// first byte. krvsim runs no code; it recognises these bytes in RAM and plays the driver (see
// FlashDriver.h). The generator writes the image, krvsim reads the same file.
//
//   +0   entry: a Thumb branch over the header (B +24), then a NOP
//   +4   "KRVSIMFD"
//   +12  u16 version, u16 header size (24)
//   +16  u32 image size
//   +20  u32 offset of the stop halfword (BKPT #0, 0xBE00)
//   +24  code bytes; the image size is a multiple of 4
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class DriverImage {
 public:
  static constexpr uint16_t kVersion = 1;
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint16_t kBkpt0 = 0xBE00;

  // The image the build ships.
  static DriverImage Build();
  // Checks the header and the stop halfword; false with `error` when the bytes are no image.
  bool Parse(std::vector<uint8_t> bytes, std::string* error);
  bool Load(const std::string& path, std::string* error);
  bool Save(const std::string& path, std::string* error) const;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint32_t StopOffset() const { return stopOffset_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t stopOffset_ = 0;
};

}  // namespace sim
