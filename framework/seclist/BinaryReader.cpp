/*
 * Refuses all reading of raw images without touching list or stream, and writes them by passing
 * the sections' data straight through.
 */
#include "framework/seclist/BinaryReader.h"

namespace SectionList {

tagError CBinaryReader::ReadResource(CSectionList&, HINSTANCE, const char*, const char*, int,
                                     tagAddMode) {
  return ERR_READ_STREAM;
}

tagError CBinaryReader::ReadStream(CSectionList&, std::istream&, int, tagAddMode) {
  return ERR_READ_STREAM;
}

tagError CBinaryWriter::WriteStream(CSectionList& list, std::ostream& stream) {
  tagError error = WriteSectionData(list, stream);
  // An earlier error is kept; the stream is checked only after success.
  if (error == ERR_NONE && stream.fail()) error = ERR_WRITE_STREAM;
  return error;
}

}  // namespace SectionList
