/*
 * Builds value, list, block and CRC access from four primitives a port supplies: ReadWord,
 * WriteWord, ReadBlockChunk and WriteBlockChunk. A block transfer is cut into a head up to the
 * first word boundary, an aligned middle sent as block commands, and a tail; head and tail go
 * through single words. Within a word the lowest address holds the lowest byte. Middle reads pass
 * through ReadBlockRetry, which repeats failed pieces, while writes and single word reads are
 * issued once here. The value, block and CRC calls return FALSE without a link.
 */
#include "targintf/monitor/SkiffMemoryTargetPort.h"

#include <algorithm>
#include <string>

#include "framework/base/system/ZEBCRCCalculator.h"
#include "targintf/monitor/Resource.h"

// ---------------------------------------------------------------- shared

DWORD CSkiffMemoryTargetPort::ReadPieceSize() const {
  // A setting of 0, no setup, or a setting at or above the largest piece gives the largest: with a
  // largest piece of 256, 128 is used as set and 300 becomes 256.
  const DWORD largest = MaxReadPiece();
  const DWORD setting = m_pSetup ? m_pSetup->m_maxReadBlockSize.GetItemValue() : 0;
  return setting >= 1 && setting <= largest - 1 ? setting : largest;
}

// Attempts are counted per piece, so each piece starts again at one. 600 bytes with a piece size
// of 256 go as 256, 256 and 88. After a failure the buffer still holds the pieces read before it.
BOOL CSkiffMemoryTargetPort::ReadBlockRetry(DWORD address, DWORD length, BYTE* buffer) {
  const DWORD pieceSize = ReadPieceSize();
  for (DWORD done = 0; done < length;) {
    const DWORD piece = std::min(pieceSize, length - done);
    for (int attempt = 1;; ++attempt) {
      // A failure that a later attempt recovers is no error: its reports are held until the
      // attempts give up.
      HoldReports(attempt < 3);
      const BOOL read = ReadBlockChunk(address + done, piece, buffer + done);
      // The connection is checked only after a failed read with attempts left, and before the hold
      // is lifted, so reports from the check are dropped or released together with those of the
      // read.
      const BOOL retry = !read && attempt < 3 && CheckConnection();
      HoldReports(FALSE);
      if (read || retry) {
        DropHeldReports();
        if (read) break;
        continue;
      }
      ReleaseHeldReports();
      return FALSE;
    }
    done += piece;
  }
  return TRUE;
}

BOOL CSkiffMemoryTargetPort::ReportUnknownInitCmd(CInitCmdList& list, int index) {
  std::string text;
  list.GetCmdText(index, text, FALSE);
  return ReportError(IDS_SKIFF_UNKNOWN_INIT_CMD, text.c_str());
}

// Writes go out in list order and stop at the first failure; the values before it stay written and
// ok is left untouched. Null masks mean whole values, and an empty list succeeds even with null
// arrays.
BOOL CSkiffMemoryTargetPort::WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses,
                                         const DWORD* values, const DWORD* masks, IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (count && (!addresses || !values))) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    BOOL done = FALSE;
    if (!WriteValue(mode, space, addresses[i], values[i], masks ? masks[i] : 0xFFFFFFFF, &done)) return FALSE;
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CSkiffMemoryTargetPort::ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values,
                                        IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (count && (!addresses || !values))) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    BOOL valid = FALSE;
    if (!ReadValue(mode, space, addresses[i], &values[i], &valid)) return FALSE;
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

// ---------------------------------------------------------------- 16-bit words

BOOL CSkiffWord16TargetPort::FailedWordValue(BOOL* /*valid*/) { return FALSE; }

// Modes 1, 2 and 3 read 8, 16 and 32 bits. With 0x1234 in the word at 0x100, the byte at 0x100 is
// 0x34 and the byte at 0x101 is 0x12.
BOOL CSkiffWord16TargetPort::ReadValue(DWORD mode, DWORD /*space*/, DWORD address, DWORD* value, BOOL* valid) {
  if (!HasLink() || !value) return FALSE;
  WORD word = 0;
  switch (mode) {
    case 1:
      if (!ReadWord(address & ~1u, word)) return FALSE;
      *value = (address & 1) ? (word >> 8) : (word & 0xFF);
      break;
    case 2:
      if (address & 1) return FALSE;
      // Only this mode hands a failed word read to FailedWordValue, where a port can override the
      // answer; value is not written here and valid is left to that method.
      if (!ReadWord(address, word)) return FailedWordValue(valid);
      *value = word;
      break;
    case 3: {
      WORD high = 0;
      if ((address & 3) || !ReadWord(address, word) || !ReadWord(address + 2, high)) return FALSE;
      *value = word | (static_cast<DWORD>(high) << 16);
      break;
    }
    default:
      return FALSE;
  }
  if (valid) *valid = TRUE;
  return TRUE;
}

BOOL CSkiffWord16TargetPort::WriteValue(DWORD mode, DWORD /*space*/, DWORD address, DWORD value, DWORD mask, BOOL* ok) {
  if (!HasLink()) return FALSE;
  switch (mode) {
    case 1: {
      const int shift = (address & 1) ? 8 : 0;
      // The mask shifts along with the value so that it selects the addressed byte: 0xAB for 0x101
      // becomes 0xAB00 with mask 0xFF00 at 0x100.
      if (!WriteWord(address & ~1u, static_cast<WORD>((value & 0xFF) << shift),
                     static_cast<WORD>((mask & 0xFF) << shift)))
        return FALSE;
      break;
    }
    case 2:
      if ((address & 1) || !WriteWord(address, static_cast<WORD>(value), static_cast<WORD>(mask))) return FALSE;
      break;
    case 3:
      if ((address & 3) || !WriteWord(address, static_cast<WORD>(value), static_cast<WORD>(mask)) ||
          !WriteWord(address + 2, static_cast<WORD>(value >> 16), static_cast<WORD>(mask >> 16)))
        return FALSE;
      break;
    default:
      return FALSE;
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

// Four bytes at 0x101 go as data[0] into the high byte of the word at 0x100, two bytes as a block
// at 0x102, and data[3] into the low byte of the word at 0x104. The masks keep the neighbouring
// bytes outside the range.
BOOL CSkiffWord16TargetPort::WriteBlock(DWORD /*mode*/, DWORD /*space*/, DWORD address, DWORD length, const BYTE* data,
                                        IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (length && !data)) return FALSE;
  DWORD offset = 0;
  if ((address & 1) && length > 0) {
    if (!WriteWord(address - 1, static_cast<WORD>(data[0] << 8), 0xFF00)) return FALSE;
    offset = 1;
  }
  const DWORD middle = (length - offset) & ~1u;
  if (middle && !WriteBlockChunk(address + offset, middle, data + offset)) return FALSE;
  offset += middle;
  if (offset < length && !WriteWord(address + offset, data[offset], 0x00FF)) return FALSE;
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CSkiffWord16TargetPort::ReadBlock(DWORD /*mode*/, DWORD /*space*/, DWORD address, DWORD length, BYTE* buffer,
                                       IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (length && !buffer)) return FALSE;
  DWORD offset = 0;
  WORD word = 0;
  if ((address & 1) && length > 0) {
    if (!ReadWord(address - 1, word)) return FALSE;
    buffer[0] = static_cast<BYTE>(word >> 8);
    offset = 1;
  }
  const DWORD middle = (length - offset) & ~1u;
  if (middle && !ReadBlockRetry(address + offset, middle, buffer + offset)) return FALSE;
  offset += middle;
  if (offset < length) {
    if (!ReadWord(address + offset, word)) return FALSE;
    buffer[offset] = static_cast<BYTE>(word & 0xFF);
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

// Bytes enter the calculator in address order: 600 bytes at 0x101 are fed as one head byte, pieces
// of 256, 256 and 86, and one tail byte. The result is stored only after the whole range was read.
BOOL CSkiffWord16TargetPort::CalcCrc16(DWORD /*space*/, DWORD address, DWORD length, WORD* crc) {
  if (!HasLink() || !crc) return FALSE;
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  DWORD offset = 0;
  WORD word = 0;
  if ((address & 1) && length > 0) {
    if (!ReadWord(address - 1, word)) return FALSE;
    calc.AddByte(static_cast<BYTE>(word >> 8));
    offset = 1;
  }
  BYTE piece[256];
  for (DWORD middle = (length - offset) & ~1u; middle > 0;) {
    const DWORD size = std::min<DWORD>(sizeof piece, middle);
    if (!ReadBlockRetry(address + offset, size, piece)) return FALSE;
    calc.AddBlock(size, piece);
    offset += size;
    middle -= size;
  }
  if (offset < length) {
    if (!ReadWord(address + offset, word)) return FALSE;
    calc.AddByte(static_cast<BYTE>(word & 0xFF));
  }
  *crc = static_cast<WORD>(calc.GetCRC());
  return TRUE;
}

// ---------------------------------------------------------------- 32-bit words

BOOL CSkiffWord32TargetPort::ExecSetCopy(const InitCmdEntry& cmd, BOOL& done) {
  const DWORD mask = cmd.count >= 3 ? cmd.arg[2] : 0xFFFFFFFF;
  // done tells whether the kind was recognised, the return value whether the command worked. TRUE
  // in done with a FALSE return is a failed command; FALSE in done leaves the command to the
  // caller.
  done = TRUE;
  if (cmd.id == CZEBTargInitCmdList::kSet) return WriteWord(cmd.arg[0], cmd.arg[1], mask);
  if (cmd.id == CZEBTargInitCmdList::kCopy) {
    DWORD value = 0;
    return ReadWord(cmd.arg[0], value) && WriteWord(cmd.arg[1], value, mask);
  }
  done = FALSE;
  return FALSE;
}

// With 0x44332211 in the word at 0x200, the byte at 0x202 is 0x33 and the 16-bit value there is
// 0x4433. Requiring an even address keeps a 16-bit value inside one word.
BOOL CSkiffWord32TargetPort::ReadValue(DWORD mode, DWORD /*space*/, DWORD address, DWORD* value, BOOL* valid) {
  if (!HasLink() || !value) return FALSE;
  DWORD word = 0;
  switch (mode) {
    case 1:
      if (!ReadWord(address & ~3u, word)) return FALSE;
      *value = (word >> (8 * (address & 3))) & 0xFF;
      break;
    case 2:
      if ((address & 1) || !ReadWord(address & ~3u, word)) return FALSE;
      *value = (address & 2) ? (word >> 16) : (word & 0xFFFF);
      break;
    case 3:
      if ((address & 3) || !ReadWord(address, word)) return FALSE;
      *value = word;
      break;
    default:
      return FALSE;
  }
  if (valid) *valid = TRUE;
  return TRUE;
}

BOOL CSkiffWord32TargetPort::WriteValue(DWORD mode, DWORD /*space*/, DWORD address, DWORD value, DWORD mask, BOOL* ok) {
  if (!HasLink()) return FALSE;
  switch (mode) {
    case 1: {
      const DWORD shift = 8 * (address & 3);
      if (!WriteWord(address & ~3u, (value & 0xFF) << shift, (mask & 0xFF) << shift)) return FALSE;
      break;
    }
    case 2: {
      if (address & 1) return FALSE;
      const DWORD shift = (address & 2) ? 16 : 0;
      if (!WriteWord(address & ~3u, (value & 0xFFFF) << shift, (mask & 0xFFFF) << shift)) return FALSE;
      break;
    }
    case 3:
      if ((address & 3) || !WriteWord(address, value, mask)) return FALSE;
      break;
    default:
      return FALSE;
  }
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CSkiffWord32TargetPort::WriteBlock(DWORD /*mode*/, DWORD /*space*/, DWORD address, DWORD length, const BYTE* data,
                                        IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (length && !data)) return FALSE;
  // Head and tail bytes are merged into their aligned words.
  auto merge = [this](DWORD at, const BYTE* bytes, DWORD count) {
    // The word is read, its bytes replaced and the result written whole. The range must not pass
    // the end of the word holding at, because the shift would wrap round to that word's low bytes.
    DWORD word = 0;
    if (!ReadWord(at & ~3u, word)) return FALSE;
    for (DWORD i = 0; i < count; ++i) {
      const DWORD shift = 8 * ((at + i) & 3);
      word = (word & ~(0xFFu << shift)) | (static_cast<DWORD>(bytes[i]) << shift);
    }
    return WriteWord(at & ~3u, word, 0xFFFFFFFF);
  };
  DWORD offset = 0;
  if ((address & 3) && length > 0) {
    // Capping by length covers a block that ends inside its first word: two bytes at 0x201 are all
    // head. Ten bytes at 0x203 split into 1, 8 and 1.
    offset = std::min<DWORD>(4 - (address & 3), length);
    if (!merge(address, data, offset)) return FALSE;
  }
  const DWORD middle = (length - offset) & ~3u;
  if (middle && !WriteBlockChunk(address + offset, middle, data + offset)) return FALSE;
  offset += middle;
  if (offset < length && !merge(address + offset, data + offset, length - offset)) return FALSE;
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CSkiffWord32TargetPort::ReadBlock(DWORD /*mode*/, DWORD /*space*/, DWORD address, DWORD length, BYTE* buffer,
                                       IZEBFlagArray* /*flags*/, BOOL* ok) {
  if (!HasLink() || (length && !buffer)) return FALSE;
  auto part = [this](DWORD at, BYTE* bytes, DWORD count) {
    DWORD word = 0;
    if (!ReadWord(at & ~3u, word)) return FALSE;
    for (DWORD i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(word >> (8 * ((at + i) & 3)));
    return TRUE;
  };
  DWORD offset = 0;
  if ((address & 3) && length > 0) {
    offset = std::min<DWORD>(4 - (address & 3), length);
    if (!part(address, buffer, offset)) return FALSE;
  }
  const DWORD middle = (length - offset) & ~3u;
  if (middle && !ReadBlockRetry(address + offset, middle, buffer + offset)) return FALSE;
  offset += middle;
  if (offset < length && !part(address + offset, buffer + offset, length - offset)) return FALSE;
  if (ok) *ok = TRUE;
  return TRUE;
}

BOOL CSkiffWord32TargetPort::CalcCrc16(DWORD /*space*/, DWORD address, DWORD length, WORD* crc) {
  if (!HasLink() || !crc) return FALSE;
  CZEBCRCCalculator calc(CZEBCRCCalculator::c_dwCRC16Polynom);
  BYTE piece[256];
  for (DWORD done = 0; done < length;) {
    // Head and tail through the block read's word reads; the aligned middle in 256-byte pieces.
    const DWORD at = address + done;
    DWORD size = std::min<DWORD>(sizeof piece, length - done);
    // Shortens the first piece to the word boundary; as 256 is a multiple of 4, later pieces start
    // aligned. 600 bytes at 0x202 go as 2, 256, 256 and 86, and ReadBlock splits the last into 84
    // and 2.
    if (at & 3) size = std::min<DWORD>(size, 4 - (at & 3));
    BOOL ok = FALSE;
    if (!ReadBlock(0, 0, at, size, piece, nullptr, &ok)) return FALSE;
    calc.AddBlock(size, piece);
    done += size;
  }
  *crc = static_cast<WORD>(calc.GetCRC());
  return TRUE;
}
