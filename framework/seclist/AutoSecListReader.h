// Reading a program file of unknown format, and writing a list in a format the caller names.
#pragma once

#include "framework/seclist/SectionListReader.h"

namespace SectionList {

// The formats of program files.
enum tagFileType : int32_t {
  FILE_TYPE_UNKNOWN = 0,
  FILE_TYPE_INTEL_HEX = 1,
  FILE_TYPE_MOTOROLA_SRE = 2,
  FILE_TYPE_BIN_SECLIST = 3,  // the binary "SectionList 1.0" stream
  FILE_TYPE_SECLIST_STG = 4,  // a section list in a compound-file storage
};

class CAutoSecListReader : public CSectionListReader {
 public:
  CAutoSecListReader() = default;

  using CSectionListReader::ReadFile;
  // Empties the list and reads path in the format its content shows; adjacent ranges join
  // whatever mode says. A file that begins with a binary signature (the section-list stream's,
  // the compound file's) is read in that format; otherwise Intel hex is tried, then S-records.
  // The first reader that recognises the file (any result but 24) gives type and result, so a
  // damaged file reports its error under its type; a missing file is reported by the Intel hex
  // reader (type 1, 9); a file no reader recognises gives type 0 and 25. storageName names the
  // sub-storage of a compound file (null: its root). GetLastLine afterwards is the text
  // reader's last line.
  virtual tagError ReadFile(tagFileType& type, CSectionList& list, const char* path,
                            const char* storageName, int readData, tagAddMode mode);
};

class CAutoSecListWriter : public CSectionListWriter {
 public:
  CAutoSecListWriter() = default;

  using CSectionListWriter::WriteFile;
  // Intel hex (linear address records) and S-records with bytesPerRecord, the binary stream,
  // or a storage (storageName: its sub-storage, null: the root); 25 for any other type.
  virtual tagError WriteFile(tagFileType type, CSectionList& list, ULONG bytesPerRecord,
                             const char* path, const char* storageName);
};

}  // namespace SectionList
