// The simulated flash driver's image: the bytes the host downloads into RAM and starts at their
// first byte. krvsim runs no code; it recognises these bytes in RAM and plays the driver (see
// FlashDriver.h). The generator writes the image, krvsim reads the same file.
//
//   +0   entry: a Cortex-M image a Thumb branch over the header (B +24), then a NOP; a Zircel or 16-bit
//        image two zero halfwords
//   +4   "KRVSIMFD"
//   +12  u8 version, u8 core kind (0 Cortex-M, 1 Zircel, 2 the 16-bit core), u16 header size (24)
//   +16  u32 image size
//   +20  u32 offset of the stop halfword (Cortex-M: BKPT #0, 0xBE00; Zircel: the debug instruction
//        0xA000; the 16-bit core: its break instruction 0x008C)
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
  static constexpr uint16_t kBkpt0 = 0xBE00, kZircelStop = 0xA000, kOstrelStop = 0x008C;
  // The core the image runs on; each kind has its row in the table of DriverImage.cpp.
  enum class Kind : uint8_t { CortexM = 0, Zircel = 1, Ostrel = 2 };

  // The image the build ships for that kind of core.
  static DriverImage Build(Kind kind = Kind::CortexM);
  // The halfword that ends a run of the kind's image (its row's).
  static uint16_t StopHalfword(Kind kind);
  // Whether the core kind byte of a header names a kind of the table.
  static bool KnownKind(uint8_t kind);
  // Checks the header and the stop halfword; false with `error` when the bytes are no image.
  bool Parse(std::vector<uint8_t> bytes, std::string* error);
  bool Load(const std::string& path, std::string* error);
  bool Save(const std::string& path, std::string* error) const;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint32_t StopOffset() const { return stopOffset_; }
  Kind CoreKind() const { return kind_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t stopOffset_ = 0;
  Kind kind_ = Kind::CortexM;
};

}  // namespace sim
