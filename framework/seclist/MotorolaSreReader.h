// Motorola S-record program files: reader and writer.
//
// Record syntax, one record per line: "S", the type digit, then hex digit pairs: count (bytes
// that follow), address (2, 3 or 4 bytes by type), data, and the ones' complement checksum.
// Types 1/2/3 carry data, 7/8/9 the start address, 0/5/6 are skipped, 4 is not supported.
#pragma once


#include "framework/seclist/SectionListReader.h"
#include "framework/seclist/TextRecord.h"

namespace SectionList {

class CMotorolaSreReader : public CSectionListReader {
 public:
  CMotorolaSreReader() = default;

  using CSectionListReader::ReadFileExt;
  using CSectionListReader::ReadResource;  // not supported: 26
  tagError ReadFileExt(CSectionList& list, const char* path, int readData, tagAddMode mode,
                       int lenient) override;
  tagError ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                         tagAddMode mode, int lenient) override;
  virtual tagError ReadFileData(CSectionList& list, const char* path, int lenient);
  virtual tagError ReadStreamData(CSectionList& list, std::istream& stream, int lenient);

 protected:
  // The next data record (count = data bytes; 0 at the end of the text), or 21 with the start
  // address of a termination record. Data goes to target when it is given.
  tagError NextLine(std::istream& stream, ULONG& address, ULONG& count, BYTE* target,
                    ULONG targetSize, int lenient);
  // The same from lines, read on from where the last call ended.
  tagError NextLine(text::CLineReader& lines, ULONG& address, ULONG& count, BYTE* target, ULONG targetSize,
                    int lenient);
  // Parses one line of length characters: count = data bytes, type = type digit.
  tagError ParseLine(const char* line, ULONG length, ULONG& count, ULONG& type, ULONG& address,
                     BYTE* data, int lenient);
  static BYTE GetByteFromString(const char* text) { return text::DecodeByte(text); }

 private:
  text::CTextFile m_file;
  BYTE m_data[256];
};

class CMotorolaSreWriter : public CSectionListWriter {
 public:
  CMotorolaSreWriter() = default;

  // bytesPerRecord must lie in 1..250 (19 otherwise). Files are written with CR LF line ends.
  tagError WriteFile(CSectionList& list, ULONG bytesPerRecord, const char* path);
  tagError WriteFile(CSectionList& list, const char* path) override;
  tagError WriteStream(CSectionList& list, ULONG bytesPerRecord, std::ostream& stream);
  tagError WriteStream(CSectionList& list, std::ostream& stream) override;

 protected:
  tagError WriteData(std::ostream& stream, ULONG address, ULONG count, const BYTE* data) override;

 private:
  ULONG m_bytesPerRecord = 32;
  bool m_crlf = false;
};

}  // namespace SectionList
