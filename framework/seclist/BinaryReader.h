// Raw binary images: the data bytes of a section list, one section after the other, without
// addresses. Images carry no layout, so the reader exists for the family's sake and reads
// nothing.
#pragma once

#include "framework/seclist/SectionListReader.h"

namespace SectionList {

class CBinaryReader : public CSectionListReader {
 public:
  CBinaryReader() = default;

  using CSectionListReader::ReadResource;
  // 12: an image cannot be read into sections. ReadFile reports 9 for a file that cannot be
  // opened and 26 otherwise.
  tagError ReadResource(CSectionList& list, HINSTANCE module, const char* name, const char* type,
                        int readData, tagAddMode mode) override;
  virtual tagError ReadStream(CSectionList& list, std::istream& stream, int readData,
                              tagAddMode mode);
};

class CBinaryWriter : public CSectionListWriter {
 public:
  CBinaryWriter() = default;

  // The bytes of every section that has data, in address order; no fill for the gaps, and
  // sections without data contribute nothing.
  tagError WriteStream(CSectionList& list, std::ostream& stream) override;
};

}  // namespace SectionList
