// Reads the records of a binary data file ("ZEBDAT01") in place from its bytes in memory.
//
// Layout, all numbers little endian:
//   header (24 bytes): "ZEBDAT01", version 0x12340000, 4 unused, root offset (from byte 24), 4 unused
//   key record:        child count (16 bit), marker 0x5678, child offsets (32 bit each, counted
//                      from the start of the key record)
//   entry record:      value type (16 bit), marker 0x1234, 4 unused, name size (32 bit), 4 unused,
//                      the zero-terminated name padded to name size bytes, then the value
//   section record:    size, start, CRC-16 (16 bit), marker 0xABCD, 4 unused, the data padded
//                      to a multiple of 4
// Every position, count and size read from the file is checked against the file's size before
// it is used: a damaged file gives missing keys and values, never a read outside the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/Types.h"

namespace SectionList {
class CSectionList;
}

namespace krvutils {

// Value types of an entry record.
enum tagDatValueType : WORD {
  DatKey = 0,
  DatInteger = 1,
  DatDouble = 2,
  DatInteger2 = 3,  // read exactly like DatInteger
  DatString = 4,
  DatSectionList = 5,
  DatBinary = 6,
};

inline constexpr char kDatSignature[] = "ZEBDAT01";
inline constexpr DWORD kDatVersion = 0x12340000;
inline constexpr WORD kDatKeyMarker = 0x5678;
inline constexpr WORD kDatEntryMarker = 0x1234;
inline constexpr WORD kDatSectionMarker = 0xABCD;
inline constexpr size_t kDatHeaderSize = 24;

// One child of a key: its type, its name and where its value starts.
struct DatEntry {
  WORD type = 0;
  std::string_view name;
  size_t value = 0;  // position of the value in the file
};

class CDatFileView {
 public:
  CDatFileView() = default;
  CDatFileView(const BYTE* data, size_t size) : data_(data), size_(size) {}

  void Attach(const BYTE* data, size_t size) {
    data_ = data;
    size_ = size;
  }
  size_t Size() const { return size_; }

  // The position of the root key record: the signature, the version and the root record's
  // marker must be right. False for anything else.
  bool RootKey(size_t* key) const;
  // A key record lies at key: its marker is right and its child table lies inside the file.
  bool IsKey(size_t key) const;
  // The number of children of a valid key record.
  WORD ChildCount(size_t key) const;
  // The child at index of a valid key record. False past the end, for an offset outside the
  // file, a wrong entry marker, or a name that does not end inside its name size.
  bool EntryAt(size_t key, size_t index, DatEntry* entry) const;
  // The first child whose name equals name without regard to case; damaged children are skipped.
  bool Find(size_t key, std::string_view name, DatEntry* entry) const;

  // Values. Each is false for another value type or a value that does not lie inside the file.
  bool SubKey(const DatEntry& entry, size_t* key) const;
  bool ReadLong(const DatEntry& entry, LONG* value) const;
  bool ReadInt64(const DatEntry& entry, LONGLONG* value) const;
  bool ReadDouble(const DatEntry& entry, double* value) const;
  // An empty text counts as missing.
  bool ReadString(const DatEntry& entry, std::string* value) const;
  bool BinarySize(const DatEntry& entry, DWORD* size) const;
  // Copies the smaller of the stored size and bufferSize bytes; *copied gets the number.
  bool ReadBinary(const DatEntry& entry, DWORD bufferSize, BYTE* buffer, DWORD* copied) const;
  // Adds the stored sections to list (add mode 0), checking each section's marker and CRC.
  // On false the list may hold part of the sections; the caller drops it.
  bool ReadSections(const DatEntry& entry, SectionList::CSectionList* list) const;

 private:
  // Whether count bytes from pos lie inside the file (without overflow).
  bool Inside(size_t pos, size_t count) const { return pos <= size_ && count <= size_ - pos; }
  WORD Word(size_t pos) const;
  DWORD Dword(size_t pos) const;

  const BYTE* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace krvutils
