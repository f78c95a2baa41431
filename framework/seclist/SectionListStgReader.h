// Section lists kept in a compound-file storage, at the root of a file or in a named
// sub-storage of it.
//
// Layout: the stream "Signature" (the 16 bytes "SectionList 1.0" and a zero byte), the stream
// "Count" (the number of sections, at most 256) and per section, in address order, the
// sub-storage "Section<i>" (i from 0, decimal) with the streams "Start" and "Size" and, when
// the section has data, "Data" (its bytes) and "Checksum" (the sum of its bytes). Numbers are
// unsigned 32-bit little endian at the start of their stream.
#pragma once

#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/seclist/SectionListReader.h"

namespace SectionList {

class CSectionListStgReader : public CSectionListReader {
 public:
  CSectionListStgReader() = default;

  using CSectionListReader::ReadFile;
  // Opens the compound file path read-only (9 when it cannot be opened, 24 when it is no
  // compound file) and, when storageName is given, its sub-storage of that name (23 when
  // missing); then ReadStg. The file and stream operations of the base report 9 or 26.
  virtual tagError ReadFile(CSectionList& list, const char* path, const char* storageName,
                            int readData, tagAddMode mode);
  // Reads the layout from storage. Each section's checksum covers that section's own bytes.
  virtual tagError ReadStg(CSectionList& list, Win32Ext::CStorage& storage, int readData,
                           tagAddMode mode);
};

class CSectionListStgWriter : public CSectionListWriter {
 public:
  CSectionListStgWriter() = default;

  using CSectionListWriter::WriteFile;
  // Opens the compound file path for writing, or creates it (9 when neither works), and, when
  // storageName is given, its sub-storage of that name, opened or created (13 when neither
  // works); then WriteStg. Other elements of the file stay as they are.
  virtual tagError WriteFile(CSectionList& list, const char* path, const char* storageName);
  // Writes the layout into storage, replacing elements of the same names; section storages of
  // higher indexes left from a longer list stay (the count makes readers ignore them). A list
  // of more than 256 sections is refused (8), since no reader takes it.
  virtual tagError WriteStg(CSectionList& list, Win32Ext::CStorage& storage);
};

}  // namespace SectionList
