/*
 * Computes a running checksum whose rule the mode fixes at construction. Bytes, words and blocks
 * reduce to one per-byte step on a single register, and the Calc methods wrap that step in Clear
 * and GetCRC. In the 16-bit signature a half-finished word stays in the object between calls, so
 * data may arrive in pieces of odd length.
 */
#include "framework/base/system/ZEBCRCCalculator.h"

#include <array>

namespace {

constexpr std::array<ULONG, 256> MakeTable() {
  std::array<ULONG, 256> table{};
  for (ULONG i = 0; i < 256; ++i) {
    ULONG c = i;
    // Eight steps per entry, one for each bit: 128 shifts down to 1 in seven, and the eighth gives
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    table[i] = c;
  }
  return table;
}

constexpr std::array<ULONG, 256> kTable = MakeTable();
constexpr ULONG kCrc32Mode = 32;
constexpr ULONG kByteSumMode = 0;

}  // namespace

const ULONG* const CZEBCRCCalculator::crctable = kTable.data();

CZEBCRCCalculator::CZEBCRCCalculator(ULONG mode) : m_mode(mode) { Clear(); }

void CZEBCRCCalculator::Clear() {
  m_register = m_mode == kCrc32Mode ? 0xFFFFFFFFu : 0u;
  m_pending = 0;
  m_carry = 0;
}

void CZEBCRCCalculator::SetCRC(ULONG value) {
  m_register = m_mode == kCrc32Mode ? value : (value & 0xFFFFu);
}

void CZEBCRCCalculator::AddByte(BYTE b) {
  if (m_mode == kCrc32Mode) {
    m_register = (m_register >> 8) ^ kTable[(m_register ^ b) & 0xFFu];
  } else if (m_mode == kByteSumMode) {
    m_register += b;
  } else if (!m_pending) {
    // Bit 15 is read before the shift and kept until the high byte arrives, since the feedback
    // belongs to the whole word. From register 0x8000, a zero word in mode 0x6003 gives 0x16003,
    // of which GetCRC returns 0x6003.
    m_carry = m_register & 0x8000u;
    m_register = (m_register << 1) ^ b;
    m_pending = 1;
  } else {
    m_register ^= static_cast<ULONG>(b) << 8;
    if (m_carry) m_register ^= m_mode;
    m_pending = 0;
  }
}

void CZEBCRCCalculator::AddWord(WORD value) {
  AddByte(static_cast<BYTE>(value & 0xFF));
  AddByte(static_cast<BYTE>(value >> 8));
}

void CZEBCRCCalculator::AddDword(ULONG value) {
  for (int i = 0; i < 4; ++i) AddByte(static_cast<BYTE>((value >> (8 * i)) & 0xFF));
}

void CZEBCRCCalculator::AddBlock(ULONG count, const BYTE* data) {
  if (!data) return;
  if (m_mode == kCrc32Mode) {
    ULONG r = m_register;
    // The same step as in AddByte, on a local copy; the two must stay alike.
    for (ULONG i = 0; i < count; ++i) r = (r >> 8) ^ kTable[(r ^ data[i]) & 0xFFu];
    m_register = r;
    return;
  }
  for (ULONG i = 0; i < count; ++i) AddByte(data[i]);
}

ULONG CZEBCRCCalculator::GetCRC() {
  if (m_mode == kCrc32Mode) {
    m_register = ~m_register;
    return m_register;
  }
  if (m_pending) {
    if (m_carry) m_register ^= m_mode;
    m_pending = 0;
  }
  return m_register & 0xFFFFu;
}

ULONG CZEBCRCCalculator::CalcBlock(ULONG count, const BYTE* data) {
  Clear();
  AddBlock(count, data);
  return GetCRC();
}

ULONG CZEBCRCCalculator::CalcBytes(BYTE value, ULONG repeat) {
  Clear();
  for (ULONG i = 0; i < repeat; ++i) AddByte(value);
  return GetCRC();
}

ULONG CZEBCRCCalculator::CalcWords(WORD value, ULONG repeat) {
  Clear();
  for (ULONG i = 0; i < repeat; ++i) AddWord(value);
  return GetCRC();
}

ULONG CZEBCRCCalculator::CalcDwords(ULONG value, ULONG repeat) {
  Clear();
  for (ULONG i = 0; i < repeat; ++i) AddDword(value);
  return GetCRC();
}
