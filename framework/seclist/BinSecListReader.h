// The binary section-list stream "SectionList 1.0": the suite's own compact program format.
//
// Layout (integers unsigned 32-bit little-endian): the 16-byte signature "SectionList 1.0" with
// its zero byte, the section count (at most 256), then per section a header (start, size, data
// flag, byte-sum checksum of the data) followed by size data bytes when the data flag is 1.
#pragma once

#include "framework/seclist/SectionListReader.h"

namespace SectionList {

inline constexpr char kBinSecListSignature[16] = "SectionList 1.0";
inline constexpr ULONG kMaxStoredSections = 256;

class CBinSecListReader : public CSectionListReader {
 public:
  CBinSecListReader() = default;

  using CSectionListReader::ReadResource;
  tagError ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                         tagAddMode mode, int lenient) override;
  // Reads the same layout from a module resource; never reads beyond the resource's size.
  tagError ReadResource(CSectionList& list, HINSTANCE module, const char* name, const char* type,
                        int readData, tagAddMode mode) override;
  // Reads the format from stream; lenient has no meaning here.
  virtual tagError ReadStream(CSectionList& list, std::istream& stream, int readData,
                              tagAddMode mode);
};

class CBinSecListWriter : public CSectionListWriter {
 public:
  CBinSecListWriter() = default;

  // Writes the list; a list of more than 256 sections is refused (8), since no reader takes it.
  tagError WriteStream(CSectionList& list, std::ostream& stream) override;
};

}  // namespace SectionList
