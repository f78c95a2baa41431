// The contract between the host and a flash driver program in target RAM: the 16-byte parameter
// block that carries one command and its answer, the command codes, the result codes with their
// texts, and the capability and configuration words the driver announces in its Init answer.
// Driver programs written by others bind to it, so widths, offsets and presets are fixed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"

// Eight 16-bit words, least significant byte first, nothing between them. Words a command does
// not name stay 0.
struct FlashDrvParamBlock {
  static constexpr ULONG kSize = 16;
  // The preset of word 7: the driver did not answer the command.
  static constexpr USHORT kNotExecuted = 0x80FF;

  USHORT w[8] = {};

  // A zeroed block with the command in word 0 and the preset of word 7.
  static FlashDrvParamBlock Command(USHORT command, USHORT preset = kNotExecuted) {
    FlashDrvParamBlock block;
    block.w[0] = command;
    block.w[7] = preset;
    return block;
  }
  // Word i and i + 1 as the high and low halves of a 32-bit value.
  void SetPair(int high, ULONG value) {
    w[high] = static_cast<USHORT>(value >> 16);
    w[high + 1] = static_cast<USHORT>(value);
  }
  ULONG Pair(int high) const { return (ULONG{w[high]} << 16) | w[high + 1]; }

  void ToBytes(BYTE* bytes) const {
    for (int i = 0; i < 8; ++i) {
      bytes[2 * i] = static_cast<BYTE>(w[i]);
      bytes[2 * i + 1] = static_cast<BYTE>(w[i] >> 8);
    }
  }
  void FromBytes(const BYTE* bytes) {
    for (int i = 0; i < 8; ++i) w[i] = static_cast<USHORT>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
};

enum FlashDrvCmd : USHORT {
  DRV_INIT = 0,
  DRV_CHIP_ERASE = 1,
  DRV_SECTOR_ERASE = 2,
  DRV_PROGRAM = 3,
  DRV_VERIFY = 4,
  DRV_QUERY_STATE = 5,
  DRV_CHIP_PROT = 6,
  DRV_SECTOR_PROT = 7,
  DRV_PASSWORD = 8,
  DRV_GET_TYPE = 9,
  DRV_CALC_CRC = 10,
  DRV_READ = 11,
  DRV_PROTECTION = 12,
  DRV_PAGE_ERASE = 13,
  DRV_CLEANUP = 14,
  DRV_TEST_EMPTY = 15,
  DRV_MARGIN_CTRL = 16,
  DRV_READ_CFI = 17,
  DRV_CHECK_BLOCK = 18,
  DRV_MARK_BAD_BLOCK = 19,
  DRV_GET_TYPE2 = 20,
  DRV_GET_BAD_BLOCKS = 21,
  DRV_GET_BMI_CFG = 22,
};

enum FlashDrvResult : USHORT {
  DRV_OK = 0,
  DRV_ERR_NOT_ERASED = 0x800C,
  DRV_ERR_CANT_PROGRAM = 0x800F,
  DRV_VERIFY_DIFFERENCES = 0x8014,
  DRV_ERR_NOT_EXECUTED = 0x80FF,
};

// FlashCaps: the driver's abilities (Init word 4).
enum FlashCaps : ULONG {
  CAPS_CHIP_ERASE = 1u << 0,
  CAPS_SECTOR_ERASE = 1u << 1,
  CAPS_PROGRAM = 1u << 2,
  CAPS_VERIFY = 1u << 3,
  CAPS_READABLE = 1u << 4,
  CAPS_FAMILY1 = 1u << 5,
  CAPS_CHIP_PROT = 1u << 6,
  CAPS_SECTOR_PROT = 1u << 7,
  CAPS_FAMILY2 = 1u << 8,
  CAPS_CALC_CRC = 1u << 10,
  CAPS_READ = 1u << 11,
  CAPS_PROTECTION = 1u << 12,
  CAPS_TICKS = 1u << 13,
  CAPS_CLEANUP = 1u << 15,
};

// FlashCaps2 (Init word 5).
enum FlashCaps2 : ULONG {
  CAPS2_TEST_EMPTY = 1u << 0,
  CAPS2_MARGIN_CTRL = 1u << 1,
  CAPS2_READ_CFI = 1u << 2,
  CAPS2_BAD_BLOCK_CHECK = 1u << 3,
  CAPS2_GET_TYPE2 = 1u << 4,
  CAPS2_GET_BAD_BLOCKS_MASK = 0x15,
  CAPS2_EXACT_EXCHANGE = 1u << 15,
};

// FlashCfg (Init word 6).
enum FlashCfg : ULONG {
  CFG_RUNTIME_REMAP = 1u << 0,
  CFG_CHIP_PROT_ACTIVE = 1u << 1,
  CFG_PROT_INSTALLED = 1u << 2,
};

namespace FlashDrv {

// The command's trace name; a code without one as its decimal number.
std::string CommandName(USHORT command);
// The text of a result code other than 0x800F; null for a code outside the table.
const char* ResultText(USHORT result);
// The text of 0x800F for the external bus mode, with the address and data words of the answer.
std::string CantProgramText(const FlashDrvParamBlock& answer, LONG busMode);

}  // namespace FlashDrv
