/*
 * Supplies what the format readers and writers share: opening files, finding resources and passing
 * ranges and bytes to a section list. The plain read calls go to the virtual ReadFileExt and
 * ReadStreamExt with lenient 0, so a stream format can override ReadStreamExt alone and still read
 * files. Writing mirrors this: WriteFile opens the file and calls the virtual WriteStream.
 */
#include "framework/seclist/SectionListReader.h"

#include <fstream>

#include "platform/resources/Resources.h"

namespace SectionList {

CSectionListReader::~CSectionListReader() = default;

tagError CSectionListReader::ReadFile(CSectionList& list, const char* path, int readData,
                                      tagAddMode mode) {
  return ReadFileExt(list, path, readData, mode, 0);
}

tagError CSectionListReader::ReadFileExt(CSectionList& list, const char* path, int readData,
                                         tagAddMode mode, int lenient) {
  if (!path) return ERR_FILE_NOT_FOUND;
  // Binary mode delivers the bytes as stored; on Windows, text mode would turn CR LF into LF and
  // stop at a 0x1A byte.
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) return ERR_FILE_NOT_FOUND;
  return ReadStreamExt(list, file, readData, mode, lenient);
}

tagError CSectionListReader::ReadStream(CSectionList& list, std::istream& stream, int readData,
                                        tagAddMode mode) {
  return ReadStreamExt(list, stream, readData, mode, 0);
}

tagError CSectionListReader::ReadStreamExt(CSectionList&, std::istream&, int, tagAddMode, int) {
  return ERR_NOT_IMPLEMENTED;
}

tagError CSectionListReader::ReadResource(CSectionList&, HINSTANCE, const char*, const char*, int,
                                          tagAddMode) {
  return ERR_NOT_IMPLEMENTED;
}

tagError CSectionListReader::ReadResource(CSectionList& list, HINSTANCE module, UINT id,
                                          const char* type, int readData, tagAddMode mode) {
  return ReadResource(list, module, MAKEINTRESOURCE(id), type, readData, mode);
}

bool CSectionListReader::LoadResourceBytes(HINSTANCE module, const char* name, const char* type,
                                           const BYTE*& data, size_t& size) {
  HRSRC info = FindResource(module, name, type ? type : kSectionListResourceType);
  // A step runs only if the one before it succeeded, so a failure ends with data null and size 0.
  // The bytes belong to the module: the caller must not free them or use them after the module is
  // unloaded.
  HGLOBAL handle = info ? LoadResource(module, info) : nullptr;
  data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
  size = data ? SizeofResource(module, info) : 0;
  return data != nullptr;
}

tagError CSectionListReader::AddSection(CSectionList& list, ULONG start, ULONG size,
                                        tagAddMode mode) {
  return list.AddSection(start, size, nullptr, mode);
}

tagError CSectionListReader::InsertData(CSectionList& list, ULONG address, ULONG count,
                                        const BYTE* data) {
  return list.InsertData(address, count, data, nullptr);
}

CSectionListWriter::~CSectionListWriter() = default;

tagError CSectionListWriter::WriteFile(CSectionList& list, const char* path) {
  if (!path) return ERR_CREATE_FILE_FAILED;
  std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!file.is_open()) return ERR_CREATE_FILE_FAILED;
  tagError error = WriteStream(list, file);
  // Closing flushes buffered bytes, so a full disk may show only now. That is why fail is tested
  // after close; an earlier error from WriteStream is kept.
  file.close();
  if (error == ERR_NONE && file.fail()) error = ERR_WRITE_STREAM;
  return error;
}

tagError CSectionListWriter::WriteStream(CSectionList&, std::ostream&) {
  return ERR_NOT_IMPLEMENTED;
}

tagError CSectionListWriter::WriteData(std::ostream& stream, ULONG, ULONG count,
                                       const BYTE* data) {
  // The address is not written, so gaps vanish: sections 0x100..0x10F and 0x200..0x20F come out as
  // 32 consecutive bytes.
  stream.write(reinterpret_cast<const char*>(data), count);
  return stream.fail() ? ERR_WRITE_STREAM : ERR_NONE;
}

tagError CSectionListWriter::WriteSectionData(CSectionList& list, std::ostream& stream) {
  // The list itself holds the position of the walk, so a WriteData override must not start another
  // walk of the same list.
  for (CSection* section = list.GetFirstSection(FALSE); section;
       section = list.GetNextSection(FALSE)) {
    if (!section->HasData()) continue;
    tagError error = WriteData(stream, section->GetStartAddr(), section->GetSize(),
                               section->GetBuffer(0, FALSE));
    if (error != ERR_NONE) return error;
  }
  return ERR_NONE;
}

}  // namespace SectionList
