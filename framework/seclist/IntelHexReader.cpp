/*
 * Converts between Intel hex text and a section list. Reading takes two passes over the same text:
 * the first adds a range for each data record, the second rewinds and inserts the bytes, so a
 * caller that wants only the layout stops after the first. Both passes fetch records through
 * NextLine, which keeps the address base and the end mark in members, so each pass resets them
 * before its first record. Writing stores the record length in a member for WriteData and finishes
 * the text with the end record.
 */
#include "framework/seclist/IntelHexReader.h"

#include <cstring>
#include <sstream>

namespace SectionList {

namespace {

// Cannot be mistaken for a data count, because a record's two-digit length allows at most 255
// bytes.
constexpr ULONG kStartAddressMark = 0xFFFFFFFFu;

// True when count bytes from address stay below 2^32.
bool RecordFits(ULONG address, ULONG count) { return uint64_t(address) + count <= 0x100000000ull; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

tagError CIntelHexReader::ReadFileExt(CSectionList& list, const char* path, int readData,
                                      tagAddMode mode, int lenient) {
  if (!m_file.Open(path)) return ERR_FILE_NOT_FOUND;
  tagError error = ReadStreamExt(list, m_file.Stream(), readData, mode, lenient);
  m_file.Close();
  return error;
}

// Runs the second pass alone: it adds no ranges, so the list must already have sections for the
// data.
tagError CIntelHexReader::ReadFileData(CSectionList& list, const char* path, int lenient) {
  if (!m_file.Open(path)) return ERR_FILE_NOT_FOUND;
  tagError error = ReadStreamData(list, m_file.Stream(), lenient);
  m_file.Close();
  return error;
}

tagError CIntelHexReader::ReadResource(CSectionList& list, HINSTANCE module, const char* name,
                                       const char* type, int readData, tagAddMode mode) {
  // Cleared before the lookup, so the list loses its old start address even when the resource is
  // not found.
  list.ClrStartAddr();
  const BYTE* data = nullptr;
  size_t size = 0;
  if (!LoadResourceBytes(module, name, type, data, size)) return ERR_RESOURCE_NOT_FOUND;
  const char* text = reinterpret_cast<const char*>(data);
  // The text ends at the first zero byte or at the resource's size, whichever comes first, so the
  // resource needs no terminator.
  std::istringstream stream(std::string(text, strnlen(text, size)));
  return ReadStreamExt(list, stream, readData, mode, 0);
}

// Splits a line into length, address, type, data and checksum. For ":02001000ABCD76" the count is
// 2, the address 0x0010 and the type 0; the bytes before the checksum add up to 0x18A, and 0x8A +
// 0x76 leaves a low byte of 0.
tagError CIntelHexReader::ParseLine(const char* line, ULONG length, ULONG& count, ULONG& type,
                                    ULONG& address16, BYTE* data, int lenient) {
  if (length == 0 || line[0] != ':') return ERR_COMMENT_LINE;
  const char* p = line + 1;
  ULONG chars = length - 1;
  if (chars < 8) return ERR_INVALID_RECORD;
  count = GetByteFromString(p);
  // The count comes from the line itself, so it is checked against the line's length before any
  // data is decoded. Two data bytes need 14 characters after the colon; further characters are
  // ignored.
  if (chars < 8 + 2 * count + 2) return ERR_INVALID_RECORD;
  BYTE hi = GetByteFromString(p + 2);
  BYTE lo = GetByteFromString(p + 4);
  type = GetByteFromString(p + 6);
  address16 = (ULONG(hi) << 8) | lo;
  unsigned sum = count + hi + lo + type;
  p += 8;
  sum += text::DecodeBytes(p, count, data);
  p += 2 * count;
  BYTE checksum = GetByteFromString(p);
  // Lenient reading forgives a wrong checksum only; a line that is too short has already failed.
  if (static_cast<BYTE>(sum + checksum) != 0 && !lenient) return ERR_INVALID_CHECKSUM;
  return ERR_NONE;
}

tagError CIntelHexReader::NextLine(std::istream& stream, ULONG& address, ULONG& count,
                                   BYTE* target, ULONG targetSize, int lenient) {
  text::CLineReader lines(stream);
  return NextLine(lines, address, count, target, targetSize, lenient);
}

// Steps over comments and address records until there is something to report. On success, count
// tells the caller what it got: 0 for the end, kStartAddressMark for a start address, otherwise
// the number of data bytes at address.
tagError CIntelHexReader::NextLine(text::CLineReader& lines, ULONG& address, ULONG& count, BYTE* target,
                                   ULONG targetSize, int lenient) {
  address = 0;
  count = 0;
  if (lines.fail()) return ERR_INVALID_STREAM;
  for (;;) {
    if (lines.eof() && !m_endSeen) break;
    IncLastLine();
    const char* line = nullptr;
    ULONG length = 0;
    bool truncated = false;
    if (!lines.ReadLine(line, length, truncated)) break;
    ULONG n = 0, type = 0, low = 0;
    tagError error = ParseLine(line, length, n, type, low, m_data, lenient);
    if (error != ERR_NONE && error != ERR_COMMENT_LINE) return error;
    // A line the reader steps over (a comment, an address record, a record without data) must
    // have been read whole: the rest of an over-long line cannot be read any more, and taking
    // the end of the text for the end of the file would drop every record after it.
    const bool skipped = error == ERR_COMMENT_LINE || (n == 0 && type != 0x01) || type == 0x02 || type == 0x04;
    if (skipped && truncated) return ERR_INVALID_STREAM;
    if (error == ERR_COMMENT_LINE || (n == 0 && type != 0x01)) continue;
    switch (type) {
      case 0x00:
        address = m_baseAddr + low;
        if (!RecordFits(address, n)) return ERR_INVALID_RECORD;
        if (target) {
          if (n > targetSize) return ERR_INVALID_BUFFER_SIZE;
          std::memcpy(target, m_data, n);
        }
        count = n;
        return ERR_NONE;
      case 0x01:
        m_endSeen = 1;
        count = 0;
        return ERR_NONE;
      case 0x02:
        if (n < 2) return ERR_INVALID_RECORD;
        // The value counts 16-byte units: data bytes 10 00 give the base 0x10000. The base holds
        // until the next address record.
        m_baseAddr = ((ULONG(m_data[0]) << 8) | m_data[1]) << 4;
        continue;
      case 0x04:
        if (n < 2) return ERR_INVALID_RECORD;
        // The value is the upper half of the address: data bytes 08 00 give the base 0x08000000.
        m_baseAddr = ((ULONG(m_data[0]) << 8) | m_data[1]) << 16;
        continue;
      case 0x03:
      case 0x05:
        if (n < 4) return ERR_INVALID_RECORD;
        address = (ULONG(m_data[0]) << 24) | (ULONG(m_data[1]) << 16) | (ULONG(m_data[2]) << 8) |
                  m_data[3];
        count = kStartAddressMark;
        return ERR_NONE;
      default:
        return ERR_UNKNOWN_RECORD_TYPE;
    }
  }
  // In lenient mode a missing end record looks like a normal end, since count is still 0.
  return lenient ? ERR_NONE : ERR_NO_END_RECORD;
}

tagError CIntelHexReader::ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                                        tagAddMode mode, int lenient) {
  m_baseAddr = 0;
  m_endSeen = 0;
  SetLastLine(0);
  list.ClrStartAddr();
  // Noted before any reading, so that a stream that arrives already failed is reported as such and
  // not as a file of another format.
  const bool usable = !stream.fail();
  bool records = false;
  text::CLineReader lines(stream);
  for (;;) {
    ULONG address = 0, count = 0;
    // Without a target the bytes are decoded and checked but not handed over; this pass needs only
    // address and count.
    tagError error = NextLine(lines, address, count, nullptr, 0, lenient);
    // A text that ends, or holds a line too long to be a record, before any record is no
    // Intel hex text: the automatic reader then tries the other formats.
    if (!records && (error == ERR_NO_END_RECORD || (error == ERR_INVALID_STREAM && usable))) return ERR_INVALID_FILE_TYPE;
    if (error != ERR_NONE) return error;
    if (count == 0) break;
    records = true;
    if (count == kStartAddressMark) {
      list.SetStartAddr(address);
      continue;
    }
    error = AddSection(list, address, count, mode);
    if (error != ERR_NONE) return error;
  }
  // Reached by a text that holds just an end record, or in lenient mode by one with no records at
  // all.
  if (!records) return ERR_INVALID_FILE_TYPE;
  if (!readData) return ERR_NONE;
  lines.Release();
  // The reader's own file is opened again for the second pass; any other stream is only rewound by
  // ReadStreamData and must therefore be seekable.
  if (m_file.Holds(stream) && !m_file.Reopen()) return ERR_FILE_NOT_FOUND;
  return ReadStreamData(list, stream, lenient);
}

tagError CIntelHexReader::ReadStreamData(CSectionList& list, std::istream& stream, int lenient) {
  m_baseAddr = 0;
  m_endSeen = 0;
  SetLastLine(0);
  // The first pass may have run into the end of the text, and seekg does nothing while the fail
  // bit is set, so the state is cleared first.
  stream.clear();
  stream.seekg(0);
  text::CLineReader lines(stream);
  BYTE data[256];
  for (;;) {
    ULONG address = 0, count = 0;
    tagError error = NextLine(lines, address, count, data, sizeof data, lenient);
    if (error != ERR_NONE) return error;
    if (count == 0) return ERR_NONE;
    if (count == kStartAddressMark) continue;
    error = InsertData(list, address, count, data);
    if (error != ERR_NONE) return error;
  }
}

// ---------------------------------------------------------------------------------------------
// Writer

tagError CIntelHexWriter::WriteFile(CSectionList& list, const char* path) {
  return WriteFile(list, 32, path);
}

tagError CIntelHexWriter::WriteFile(CSectionList& list, ULONG bytesPerRecord, const char* path) {
  // Checked before the file is opened, so a bad length leaves an existing file alone.
  if (bytesPerRecord < 1 || bytesPerRecord > 255) return ERR_INVALID_BUFFER_SIZE;
  return text::WriteTextFile(path, m_crlf, [&](std::ostream& file) {
    return WriteStream(list, bytesPerRecord, file);
  });
}

tagError CIntelHexWriter::WriteStream(CSectionList& list, std::ostream& stream) {
  return WriteStream(list, 32, stream);
}

tagError CIntelHexWriter::WriteStream(CSectionList& list, ULONG bytesPerRecord,
                                      std::ostream& stream) {
  // The record length is two hex digits; 0 would never advance.
  if (bytesPerRecord < 1 || bytesPerRecord > 255) return ERR_INVALID_BUFFER_SIZE;
  // WriteSectionData has no parameter for the record length, so WriteData picks it up from this
  // member.
  m_bytesPerRecord = bytesPerRecord;
  tagError error = WriteSectionData(list, stream);
  if (error != ERR_NONE) return error;
  stream << ":00000001FF" << (m_crlf ? "\r\n" : "\n");
  return stream.fail() ? ERR_WRITE_STREAM : ERR_NONE;
}

tagError CIntelHexWriter::WriteData(std::ostream& stream, ULONG address, ULONG count,
                                    const BYTE* data) {
  // Room for the longest record: colon, 8 header digits, 510 data digits, 2 checksum digits and
  // the line end.
  char line[1 + 8 + 2 * 255 + 2 + 2];
  // Readers start with base 0, so data in the lowest 64 KB needs no address record. Each call
  // starts from 0 again, so calls must come in ascending address order.
  ULONG upper = 0;
  while (count > 0) {
    ULONG page = address & 0xFFFF0000u;
    if (page != upper) {
      BYTE type;
      ULONG value;
      // Segment records reach only pages below 1 MB. Page 0x10000 becomes the value 0x1000 in a
      // segment record, or 0x0001 in a linear one.
      if (page < 0x100000u && m_useSegRec) {
        type = 0x02;
        value = page >> 4;
      } else {
        type = 0x04;
        value = page >> 16;
      }
      char* p = line;
      *p++ = ':';
      p = text::PutByte(p, 0x02);
      p = text::PutByte(p, 0x00);
      p = text::PutByte(p, 0x00);
      p = text::PutByte(p, type);
      p = text::PutByte(p, static_cast<BYTE>(value >> 8));
      p = text::PutByte(p, static_cast<BYTE>(value));
      // The length and type bytes and the value are summed; the two address bytes are 0 and add
      // nothing.
      p = text::PutByte(p, static_cast<BYTE>(-(0x02 + type + (value >> 8) + value)));
      if (m_crlf) *p++ = '\r';
      *p++ = '\n';
      stream.write(line, p - line);
      upper = page;
    }
    ULONG n = count < m_bytesPerRecord ? count : m_bytesPerRecord;
    // A record carries only 16 address bits, so it must not cross a 64 KB page. With 32 bytes left
    // at 0x1FFF0, 16 are written here and the rest follow after a new address record.
    ULONG toPageEnd = 0x10000u - (address & 0xFFFFu);
    if (n > toPageEnd) n = toPageEnd;
    char* p = line;
    *p++ = ':';
    p = text::PutByte(p, static_cast<BYTE>(n));
    p = text::PutByte(p, static_cast<BYTE>(address >> 8));
    p = text::PutByte(p, static_cast<BYTE>(address));
    p = text::PutByte(p, 0x00);
    unsigned sum = n + ((address >> 8) & 0xFF) + (address & 0xFF);
    for (ULONG i = 0; i < n; ++i) {
      sum += data[i];
      p = text::PutByte(p, data[i]);
    }
    // The negated sum makes all bytes of the record add up to 0 modulo 256, which is what
    // ParseLine tests.
    p = text::PutByte(p, static_cast<BYTE>(-sum));
    if (m_crlf) *p++ = '\r';
    *p++ = '\n';
    stream.write(line, p - line);
    if (stream.fail()) return ERR_WRITE_STREAM;
    address += n;
    data += n;
    count -= n;
  }
  return ERR_NONE;
}

}  // namespace SectionList
