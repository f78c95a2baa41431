// Checksums over program data and flash contents, by mode:
//   0        a plain byte sum (GetCRC gives its low 16 bits),
//   32       the standard CRC-32 (reflected, polynomial 0xEDB88320, pre- and post-inverted),
//   any other value: a 16-bit signature that shifts its register one bit per 16-bit word (low
//            byte first) and XORs the mode as feedback mask when bit 15 falls out.
// The 16-bit signature is what the flash programming server and the flash drivers compute on both
// sides of a verify, so its rule must not change.
#pragma once

#include "platform/core/Types.h"

class CZEBCRCCalculator {
 public:
  // The default mode: the feedback mask of the 16-bit signature.
  static constexpr ULONG c_dwCRC16Polynom = 0x6003;
  // The 256-entry table of the reflected CRC-32 (entry i is the CRC of the byte i, no inversion).
  static const ULONG* const crctable;

  explicit CZEBCRCCalculator(ULONG mode = c_dwCRC16Polynom);

  // Starts over: the register becomes 0xFFFFFFFF in mode 32, else 0.
  void Clear();
  // Sets the register (mode 32: the whole value, else its low 16 bits); a pending byte stays.
  void SetCRC(ULONG value);
  // The checksum of what was added. Mode 32 complements the register in place, so a second call
  // without Clear returns the un-complemented value; the 16-bit modes first finish a pending odd
  // byte as if its partner were 0. Callers that continue adding after GetCRC rely on this.
  ULONG GetCRC();

  void AddByte(BYTE value);
  void AddWord(WORD value);    // low byte first
  void AddDword(ULONG value);  // lowest byte first
  void AddBlock(ULONG count, const BYTE* data);

  // Clear, add, and return GetCRC().
  ULONG CalcBlock(ULONG count, const BYTE* data);
  ULONG CalcBytes(BYTE value, ULONG repeat);
  ULONG CalcWords(WORD value, ULONG repeat);
  ULONG CalcDwords(ULONG value, ULONG repeat);

  ULONG GetMode() const { return m_mode; }

 private:
  ULONG m_register = 0;
  ULONG m_mode = c_dwCRC16Polynom;
  int m_pending = 0;
  ULONG m_carry = 0;
};
