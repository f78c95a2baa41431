#include "framework/seclist/BinSecListReader.h"

#include <cstring>

#include "platform/core/LittleEndian.h"

namespace SectionList {

namespace {

bool ReadExact(std::istream& stream, void* buffer, std::streamsize size) {
  stream.read(static_cast<char*>(buffer), size);
  return stream.gcount() == size;
}

// The bytes left in a seekable stream, or -1 when the stream cannot tell.
int64_t BytesLeft(std::istream& stream) {
  std::streampos here = stream.tellg();
  if (here == std::streampos(-1)) return -1;
  stream.seekg(0, std::ios::end);
  std::streampos end = stream.tellg();
  stream.seekg(here);
  if (end == std::streampos(-1) || !stream) {
    stream.clear();
    stream.seekg(here);
    return -1;
  }
  return int64_t(end - here);
}

}  // namespace

tagError CBinSecListReader::ReadStreamExt(CSectionList& list, std::istream& stream, int readData,
                                          tagAddMode mode, int) {
  return ReadStream(list, stream, readData, mode);
}

tagError CBinSecListReader::ReadStream(CSectionList& list, std::istream& stream, int readData,
                                       tagAddMode mode) {
  char signature[16];
  if (!ReadExact(stream, signature, sizeof signature)) return ERR_READ_STREAM;
  if (std::memcmp(signature, kBinSecListSignature, sizeof signature) != 0)
    return ERR_INVALID_FILE_TYPE;
  BYTE word[4];
  if (!ReadExact(stream, word, sizeof word)) return ERR_READ_STREAM;
  ULONG count = platform::GetLE<ULONG>(word);
  if (count > kMaxStoredSections) return ERR_TOO_MANY_SECTIONS;

  for (ULONG i = 0; i < count; ++i) {
    BYTE header[16];
    if (!ReadExact(stream, header, sizeof header)) return ERR_READ_STREAM;
    const ULONG start = platform::GetLE<ULONG>(header);
    const ULONG size = platform::GetLE<ULONG>(header + 4);
    const ULONG hasData = platform::GetLE<ULONG>(header + 8);
    const ULONG checksum = platform::GetLE<ULONG>(header + 12);
    // Checked before the range is added: a missing data block is an error either way, and a
    // range joined to a section with data would allocate its full size for nothing.
    if (readData && !hasData) return ERR_INVALID_DATA_IN_STREAM;
    // Data announced beyond the end of a seekable stream is a short read. It is found before
    // the range is added, since joining it to a section with data would allocate its full size.
    if (hasData) {
      int64_t left = BytesLeft(stream);
      if (left >= 0 && left < int64_t(size)) return ERR_READ_STREAM;
    }
    tagError error = AddSection(list, start, size, mode);
    if (error != ERR_NONE) return error;
    if (!hasData) continue;
    if (!readData) {
      stream.ignore(size);
      if (stream.gcount() != std::streamsize(size)) return ERR_READ_STREAM;
      continue;
    }
    BYTE piece[255];
    for (ULONG offset = 0; offset < size;) {
      ULONG n = size - offset < sizeof piece ? size - offset : ULONG(sizeof piece);
      if (!ReadExact(stream, piece, n)) return ERR_READ_STREAM;
      error = InsertData(list, start + offset, n, piece);
      if (error != ERR_NONE) return error;
      offset += n;
    }
    // The checksum covers this header's own range, so sections that the add mode joined with
    // a neighbour still check out.
    const CSection* section = list.GetSectionByAddr(start);
    if (!section || uint64_t(start) + size - 1 > section->GetEndAddr())
      return ERR_INVALID_DATA_IN_STREAM;
    if (section->CalcCheckSum(start, size) != checksum) return ERR_INVALID_DATA_IN_STREAM;
  }
  return ERR_NONE;
}

tagError CBinSecListReader::ReadResource(CSectionList& list, HINSTANCE module, const char* name,
                                         const char* type, int readData, tagAddMode mode) {
  const BYTE* data = nullptr;
  size_t size = 0;
  if (!LoadResourceBytes(module, name, type, data, size)) return ERR_RESOURCE_NOT_FOUND;

  if (size < sizeof kBinSecListSignature ||
      std::memcmp(data, kBinSecListSignature, sizeof kBinSecListSignature) != 0)
    return ERR_INVALID_STREAM_SIGNATURE;
  size_t pos = sizeof kBinSecListSignature;
  // Every read below is checked against the resource's size; a resource shorter than what it
  // announces is a short read, as in a stream.
  if (size - pos < 4) return ERR_READ_STREAM;
  const ULONG count = platform::GetLE<ULONG>(data + pos);
  pos += 4;
  if (count > kMaxStoredSections) return ERR_TOO_MANY_SECTIONS;

  for (ULONG i = 0; i < count; ++i) {
    if (size - pos < 16) return ERR_READ_STREAM;
    const ULONG start = platform::GetLE<ULONG>(data + pos);
    const ULONG length = platform::GetLE<ULONG>(data + pos + 4);
    const ULONG hasData = platform::GetLE<ULONG>(data + pos + 8);
    const ULONG checksum = platform::GetLE<ULONG>(data + pos + 12);
    pos += 16;
    if (readData && !hasData) return ERR_INVALID_DATA_IN_STREAM;
    if (hasData && size - pos < length) return ERR_READ_STREAM;
    tagError error = AddSection(list, start, length, mode);
    if (error != ERR_NONE) return error;
    if (!hasData) continue;
    if (readData) {
      CSection* section = list.GetSectionByAddr(start);
      if (!section) return ERR_ADDRESS_NOT_IN_SECTION;
      if (uint64_t(start) + length - 1 > section->GetEndAddr()) return ERR_INVALID_DATA_IN_STREAM;
      BYTE* target = section->GetBufferByAddr(start, TRUE);
      if (!target) return ERR_OUT_OF_MEMORY;
      std::memcpy(target, data + pos, length);
      if (section->CalcCheckSum(start, length) != checksum) return ERR_INVALID_DATA_IN_STREAM;
    }
    pos += length;
  }
  return ERR_NONE;
}

tagError CBinSecListWriter::WriteStream(CSectionList& list, std::ostream& stream) {
  ULONG count = list.GetSectionCount();
  if (count > kMaxStoredSections) return ERR_TOO_MANY_SECTIONS;
  stream.write(kBinSecListSignature, sizeof kBinSecListSignature);
  if (stream.fail()) return ERR_WRITE_STREAM;
  BYTE word[4];
  platform::PutLE<ULONG>(word, count);
  stream.write(reinterpret_cast<const char*>(word), sizeof word);
  for (CSection* section = list.GetFirstSection(FALSE); section;
       section = list.GetNextSection(FALSE)) {
    BYTE header[16];
    platform::PutLE<ULONG>(header, section->GetStartAddr());
    platform::PutLE<ULONG>(header + 4, section->GetSize());
    platform::PutLE<ULONG>(header + 8, section->HasData() ? 1 : 0);
    platform::PutLE<ULONG>(header + 12, section->CalcCheckSum());
    stream.write(reinterpret_cast<const char*>(header), sizeof header);
    if (stream.fail()) return ERR_WRITE_STREAM;
    if (section->HasData()) {
      tagError error = WriteData(stream, section->GetStartAddr(), section->GetSize(),
                                 section->GetBuffer(0, FALSE));
      if (error != ERR_NONE) return error;
    }
  }
  return stream.fail() ? ERR_WRITE_STREAM : ERR_NONE;
}

}  // namespace SectionList
