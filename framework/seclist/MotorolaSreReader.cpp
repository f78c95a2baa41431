/*
 * Reads Motorola S-record text into a section list in two passes and writes a list back as S3
 * records. The first pass parses the lines and only adds the address ranges of the data records;
 * the second rewinds the stream, parses the text again and copies the bytes into the sections made
 * before. Both passes pull records through NextLine, which steps over lines without data and hands
 * a start address back as a special return code. The writer cuts section data into records of at
 * most m_bytesPerRecord bytes and closes the text with one S7 record.
 */
#include "framework/seclist/MotorolaSreReader.h"

#include <cstring>

namespace SectionList {

namespace {

// Address bytes per record type; type 0 counts its 2-byte field as data.
constexpr ULONG kAddressBytes[10] = {0, 2, 3, 4, 0, 0, 0, 4, 3, 2};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reader

tagError CMotorolaSreReader::ReadFileExt(CSectionList& list, const char* path, int readData,
                                         tagAddMode mode, int lenient) {
  if (!m_file.Open(path)) return ERR_FILE_NOT_FOUND;
  tagError error = ReadStreamExt(list, m_file.Stream(), readData, mode, lenient);
  m_file.Close();
  return error;
}

// Runs the second pass alone, so the list must already have sections at the addresses of the
// records.
tagError CMotorolaSreReader::ReadFileData(CSectionList& list, const char* path, int lenient) {
  if (!m_file.Open(path)) return ERR_FILE_NOT_FOUND;
  tagError error = ReadStreamData(list, m_file.Stream(), lenient);
  m_file.Close();
  return error;
}

// For "S1050000AABB95" the count field is 5 and type 1 has 2 address bytes, so count is 5 - 1 - 2
// = 2. The sum 05+00+00+AA+BB is 16A hex, and the complement of its low byte 6A is the checksum
// 95.
tagError CMotorolaSreReader::ParseLine(const char* line, ULONG length, ULONG& count, ULONG& type,
                                       ULONG& address, BYTE* data, int lenient) {
  if (length == 0 || line[0] != 'S') return ERR_COMMENT_LINE;
  if (length < 2 || line[1] < '0' || line[1] > '9') return ERR_INVALID_RECORD;
  type = ULONG(line[1] - '0');
  if (length < 4) return ERR_INVALID_RECORD;
  ULONG bytes = GetByteFromString(line + 2);
  ULONG addressBytes = kAddressBytes[type];
  // Without this test the unsigned subtraction for count below would wrap to a huge number.
  if (bytes < 1 + addressBytes) return ERR_INVALID_RECORD;
  // Only a line that is too short is rejected; characters after the checksum are ignored.
  if (length < 4 + 2 * bytes) return ERR_INVALID_RECORD;
  count = bytes - 1 - addressBytes;
  const char* p = line + 4;
  unsigned sum = bytes;
  address = 0;
  for (ULONG i = 0; i < addressBytes; ++i, p += 2) {
    BYTE b = GetByteFromString(p);
    sum += b;
    address = (address << 8) | b;
  }
  // The count field is one byte, so at most 254 data bytes arrive here and a 256-byte buffer holds
  // them.
  sum += text::DecodeBytes(p, count, data);
  p += 2 * count;
  BYTE checksum = GetByteFromString(p);
  if (static_cast<BYTE>(~sum) != checksum && !lenient) return ERR_INVALID_CHECKSUM;
  return ERR_NONE;
}

tagError CMotorolaSreReader::NextLine(std::istream& stream, ULONG& address, ULONG& count,
                                      BYTE* target, ULONG targetSize, int lenient) {
  text::CLineReader lines(stream);
  return NextLine(lines, address, count, target, targetSize, lenient);
}

tagError CMotorolaSreReader::NextLine(text::CLineReader& lines, ULONG& address, ULONG& count, BYTE* target,
                                      ULONG targetSize, int lenient) {
  address = 0;
  count = 0;
  // A failed stream cannot go on; one at its end simply has no more records (a last line
  // without line feed is no error).
  if (lines.fail()) return ERR_INVALID_STREAM;
  while (!lines.eof()) {
    IncLastLine();
    const char* line = nullptr;
    ULONG length = 0;
    bool truncated = false;
    if (!lines.ReadLine(line, length, truncated)) break;
    ULONG n = 0, type = 0, addr = 0;
    tagError error = ParseLine(line, length, n, type, addr, m_data, lenient);
    if (error != ERR_NONE && error != ERR_COMMENT_LINE) return error;
    // A line the reader steps over (a comment, a header, a record count, a data record without
    // data) must have been read whole: the rest of an over-long line cannot be read any more,
    // and ending here silently would drop every record after it.
    const bool data = type >= 1 && type <= 3 && n > 0;
    const bool skipped = error == ERR_COMMENT_LINE || (!data && type != 4 && type < 7);
    if (skipped && truncated) return ERR_INVALID_STREAM;
    if (error == ERR_COMMENT_LINE) continue;
    switch (type) {
      case 1:
      case 2:
      case 3:
        // A data record without data bytes adds nothing; it must not end the text either.
        if (n == 0) continue;
        // The last data byte may sit at FFFFFFFF but not beyond: 2 bytes at FFFFFFFE pass, 3 do
        // not.
        if (uint64_t(addr) + n > 0x100000000ull) return ERR_INVALID_RECORD;
        if (target) {
          if (n > targetSize) return ERR_INVALID_BUFFER_SIZE;
          std::memcpy(target, m_data, n);
        }
        address = addr;
        count = n;
        return ERR_NONE;
      case 4:
        return ERR_UNKNOWN_RECORD_TYPE;
      case 7:
      case 8:
      case 9:
        // The record does not end the text here; the callers store the address and go on reading,
        // so a later start address replaces an earlier one.
        address = addr;
        return ERR_START_ADDRESS_FOUND;
      default:  // 0 header, 5 and 6 record counts
        continue;
    }
  }
  // count is still 0, which the callers take as the end of the text.
  return ERR_NONE;
}

tagError CMotorolaSreReader::ReadStreamExt(CSectionList& list, std::istream& stream,
                                           int readData, tagAddMode mode, int lenient) {
  SetLastLine(0);
  const bool usable = !stream.fail();
  bool records = false;
  text::CLineReader lines(stream);
  for (;;) {
    ULONG address = 0, count = 0;
    // No target is passed, so the data is parsed and its checksum tested, but only address and
    // count are used.
    tagError error = NextLine(lines, address, count, nullptr, 0, lenient);
    if (error == ERR_START_ADDRESS_FOUND) {
      list.SetStartAddr(address);
      continue;
    }
    // A line too long to be a record before any data record: no S-record text, so the
    // automatic reader tries the other formats.
    if (error == ERR_INVALID_STREAM && usable && !records) return ERR_INVALID_FILE_TYPE;
    if (error != ERR_NONE) return error;
    if (count == 0) break;
    error = AddSection(list, address, count, mode);
    if (error != ERR_NONE) return error;
    records = true;
  }
  // Text with nothing but headers, counts or start addresses does not count as an S-record file.
  if (!records) return ERR_INVALID_FILE_TYPE;
  if (!readData) return ERR_NONE;
  lines.Release();
  if (m_file.Holds(stream) && !m_file.Reopen()) return ERR_FILE_NOT_FOUND;
  return ReadStreamData(list, stream, lenient);
}

tagError CMotorolaSreReader::ReadStreamData(CSectionList& list, std::istream& stream,
                                            int lenient) {
  // The line count starts again with the second pass, so an error names the line within the text
  // and not the total over both passes.
  SetLastLine(0);
  // The first pass can leave the end and fail states set, and seekg does nothing on a failed
  // stream.
  stream.clear();
  stream.seekg(0);
  text::CLineReader lines(stream);
  BYTE data[256];
  for (;;) {
    ULONG address = 0, count = 0;
    tagError error = NextLine(lines, address, count, data, sizeof data, lenient);
    if (error == ERR_START_ADDRESS_FOUND) {
      list.SetStartAddr(address);
      continue;
    }
    if (error != ERR_NONE) return error;
    if (count == 0) return ERR_NONE;
    error = InsertData(list, address, count, data);
    if (error != ERR_NONE) return error;
  }
}

// ---------------------------------------------------------------------------------------------
// Writer

tagError CMotorolaSreWriter::WriteFile(CSectionList& list, const char* path) {
  // The default is 32 bytes, whatever size an earlier call has left in m_bytesPerRecord.
  return WriteFile(list, 32, path);
}

tagError CMotorolaSreWriter::WriteFile(CSectionList& list, ULONG bytesPerRecord,
                                       const char* path) {
  if (bytesPerRecord < 1 || bytesPerRecord > 250) return ERR_INVALID_BUFFER_SIZE;
  return text::WriteTextFile(path, m_crlf, [&](std::ostream& file) {
    return WriteStream(list, bytesPerRecord, file);
  });
}

tagError CMotorolaSreWriter::WriteStream(CSectionList& list, std::ostream& stream) {
  return WriteStream(list, 32, stream);
}

tagError CMotorolaSreWriter::WriteStream(CSectionList& list, ULONG bytesPerRecord,
                                         std::ostream& stream) {
  // The count field (data + 5) is two hex digits; 0 would never advance.
  if (bytesPerRecord < 1 || bytesPerRecord > 250) return ERR_INVALID_BUFFER_SIZE;
  // WriteData has no parameter for the record size and takes it from this member, so it must be
  // set before the sections are written.
  m_bytesPerRecord = bytesPerRecord;
  tagError error = WriteSectionData(list, stream);
  if (error != ERR_NONE) return error;
  // Count 05 covers four address bytes of 0 and the checksum, which is the complement of 05, FA.
  stream << "S70500000000FA" << (m_crlf ? "\r\n" : "\n");
  return stream.fail() ? ERR_WRITE_STREAM : ERR_NONE;
}

tagError CMotorolaSreWriter::WriteData(std::ostream& stream, ULONG address, ULONG count,
                                       const BYTE* data) {
  // Room for the longest record: "S3", count, 8 address digits, 250 data bytes as 500 digits,
  // checksum and CR LF.
  char line[2 + 2 + 8 + 2 * 250 + 2 + 2];
  while (count > 0) {
    ULONG n = count < m_bytesPerRecord ? count : m_bytesPerRecord;
    char* p = line;
    *p++ = 'S';
    *p++ = '3';
    // The count covers 4 address bytes, the data and the checksum byte: 32 data bytes give 37,
    // written as 25 hex.
    unsigned sum = n + 5;
    p = text::PutByte(p, static_cast<BYTE>(n + 5));
    for (int shift = 24; shift >= 0; shift -= 8) {
      BYTE b = static_cast<BYTE>(address >> shift);
      sum += b;
      p = text::PutByte(p, b);
    }
    for (ULONG i = 0; i < n; ++i) {
      sum += data[i];
      p = text::PutByte(p, data[i]);
    }
    p = text::PutByte(p, static_cast<BYTE>(~sum));
    if (m_crlf) *p++ = '\r';
    *p++ = '\n';
    stream.write(line, p - line);
    if (stream.fail()) return ERR_WRITE_STREAM;
    // After a record that ends at FFFFFFFF the address wraps to 0, but count has then reached 0
    // and the loop ends.
    address += n;
    data += n;
    count -= n;
  }
  return ERR_NONE;
}

}  // namespace SectionList
