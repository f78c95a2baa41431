// Intel hex program files: reader and writer.
//
// Record syntax, one record per line: ":" LL AAAA TT DD..DD CC in pairs of hex digits, with the
// data length, the 16-bit address, the record type, the data and the two's complement checksum.
// Types: 00 data, 01 end, 02 extended segment address, 03 start segment address, 04 extended
// linear address, 05 start linear address.
#pragma once

#include <string>

#include "framework/seclist/SectionListReader.h"
#include "framework/seclist/TextRecord.h"

namespace SectionList {

class CIntelHexReader : public CSectionListReader {
 public:
  CIntelHexReader() = default;

  using CSectionListReader::ReadFileExt;
  using CSectionListReader::ReadResource;
  tagError ReadFileExt(CSectionList& list, const char* path, int readData, tagAddMode mode,
                       int lenient) override;
  tagError ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                         tagAddMode mode, int lenient) override;
  // Reads the resource's bytes, up to its size or a zero byte, as Intel hex text.
  tagError ReadResource(CSectionList& list, HINSTANCE module, const char* name, const char* type,
                        int readData, tagAddMode mode) override;
  // The second pass alone, for a list whose sections already exist.
  virtual tagError ReadFileData(CSectionList& list, const char* path, int lenient);
  virtual tagError ReadStreamData(CSectionList& list, std::istream& stream, int lenient);

 protected:
  // The next data record (count = data bytes), end record (count 0) or start address record
  // (count 0xFFFFFFFF, address = the start address). Data goes to target when it is given.
  tagError NextLine(std::istream& stream, ULONG& address, ULONG& count, BYTE* target,
                    ULONG targetSize, int lenient);
  // The same from lines, read on from where the last call ended.
  tagError NextLine(text::CLineReader& lines, ULONG& address, ULONG& count, BYTE* target, ULONG targetSize,
                    int lenient);
  // Parses one line of length characters; data receives up to 255 bytes.
  tagError ParseLine(const char* line, ULONG length, ULONG& count, ULONG& type, ULONG& address16,
                     BYTE* data, int lenient);
  static BYTE GetByteFromString(const char* text) { return text::DecodeByte(text); }

 private:
  ULONG m_baseAddr = 0;
  int m_endSeen = 0;
  text::CTextFile m_file;
  BYTE m_data[256];
};

class CIntelHexWriter : public CSectionListWriter {
 public:
  CIntelHexWriter() = default;

  // Extended segment address records (type 02) for data below 1 MB instead of type 04.
  void SetUseSegRec(BOOL use) { m_useSegRec = use ? TRUE : FALSE; }
  BOOL GetUseSegRec() const { return m_useSegRec; }

  // bytesPerRecord must lie in 1..255 (19 otherwise). Files are written with CR LF line ends.
  tagError WriteFile(CSectionList& list, ULONG bytesPerRecord, const char* path);
  tagError WriteFile(CSectionList& list, const char* path) override;
  tagError WriteStream(CSectionList& list, ULONG bytesPerRecord, std::ostream& stream);
  tagError WriteStream(CSectionList& list, std::ostream& stream) override;

 protected:
  tagError WriteData(std::ostream& stream, ULONG address, ULONG count, const BYTE* data) override;

 private:
  ULONG m_bytesPerRecord = 32;
  BOOL m_useSegRec = FALSE;
  bool m_crlf = false;
};

}  // namespace SectionList
