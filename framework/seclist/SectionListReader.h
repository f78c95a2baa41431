// Base classes of the section-list readers and writers of every program-file format.
#pragma once

#include <istream>
#include <ostream>

#include "framework/seclist/SectionList.h"
#include "platform/core/Module.h"

namespace SectionList {

// The resource type of section lists linked into a module.
inline constexpr char kSectionListResourceType[] = "SECTIONLIST";

// A reader fills a section list from a file or a stream. Text formats read in two passes: the
// first adds every record's range (without data) and takes the start address; the second,
// done only when data is wanted, copies the record bytes into the sections.
class CSectionListReader {
 public:
  CSectionListReader() = default;
  virtual ~CSectionListReader();

  // readData 0: sections without data; otherwise with data. Lenient readers ignore checksum
  // errors and a missing end record; the plain forms read strictly.
  tagError ReadFile(CSectionList& list, const char* path, int readData, tagAddMode mode);
  virtual tagError ReadFileExt(CSectionList& list, const char* path, int readData,
                               tagAddMode mode, int lenient);
  tagError ReadStream(CSectionList& list, std::istream& stream, int readData, tagAddMode mode);
  virtual tagError ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                                 tagAddMode mode, int lenient);

  // Reads a resource of module (null: the running program) by name and type; a null type means
  // "SECTIONLIST". 26 in readers without resource support.
  virtual tagError ReadResource(CSectionList& list, HINSTANCE module, const char* name,
                                const char* type, int readData, tagAddMode mode);
  tagError ReadResource(CSectionList& list, HINSTANCE module, UINT id, const char* type,
                        int readData, tagAddMode mode);

  // The number of the line read last; tells the line of a record error.
  ULONG GetLastLine() const { return m_lastLine; }

 protected:
  void SetLastLine(ULONG line) { m_lastLine = line; }
  void IncLastLine() { ++m_lastLine; }
  // Hooks through which every reader adds ranges and data; a subclass may watch progress here.
  virtual tagError AddSection(CSectionList& list, ULONG start, ULONG size, tagAddMode mode);
  virtual tagError InsertData(CSectionList& list, ULONG address, ULONG count, const BYTE* data);
  // Finds, loads and locks a resource (type null: "SECTIONLIST"); false when any step fails.
  static bool LoadResourceBytes(HINSTANCE module, const char* name, const char* type,
                                const BYTE*& data, size_t& size);

 private:
  ULONG m_lastLine = 0;
};

// A writer writes a section list to a file or a stream.
class CSectionListWriter {
 public:
  CSectionListWriter() = default;
  virtual ~CSectionListWriter();

  // Creates or truncates path for binary output (10 when that fails) and writes the list.
  virtual tagError WriteFile(CSectionList& list, const char* path);
  virtual tagError WriteStream(CSectionList& list, std::ostream& stream);

 protected:
  // Writes count bytes as they are; 13 when the stream fails.
  virtual tagError WriteData(std::ostream& stream, ULONG address, ULONG count, const BYTE* data);
  // WriteData for every section that has data, in address order (selected or not); the first
  // error ends the walk.
  tagError WriteSectionData(CSectionList& list, std::ostream& stream);
};

}  // namespace SectionList
