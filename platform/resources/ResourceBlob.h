// The compiled form of a module's resources: one or more blobs in the module's "krv_resources"
// section, written by the resource compiler (krvrc) and read by the lookups. Little endian:
//
//   blob:  "KRVRES01", u32 total size (a multiple of 8), u32 entry count, entries
//   entry: u32 entry size (a multiple of 8), u32 data size, u16 type id, u16 name id,
//          u16 language, u16 type name length, u16 name length, u16 zero,
//          type name, name, zeros up to a multiple of 8, data, zeros up to a multiple of 8
//
// A type or name id of 0 means the entry is named by the text instead. Blobs follow each other
// at 8-byte boundaries, with zero bytes between them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Types.h"

namespace platform {

struct ResourceEntry {
  WORD typeId = 0;        // 0: named type
  std::string typeName;   // upper case
  WORD nameId = 0;        // 0: named resource
  std::string name;       // upper case
  WORD language = 0;
  const BYTE* data = nullptr;  // inside the parsed bytes
  size_t size = 0;
};

// Parses every blob in bytes (data pointers point into bytes). False when a blob is damaged; the
// entries of the blobs before it are kept.
bool ParseResourceBlobs(const BYTE* bytes, size_t size, std::vector<ResourceEntry>& entries);

// Builds one blob. Names are stored in upper case, as lookups by name are case-blind.
class ResourceBlobWriter {
 public:
  void Add(WORD typeId, std::string_view typeName, WORD nameId, std::string_view name, WORD language,
           const std::vector<BYTE>& data);
  std::vector<BYTE> Finish() const;
  size_t Count() const { return count_; }

 private:
  std::vector<BYTE> entries_;
  size_t count_ = 0;
};

// Little-endian helpers shared by the resource encoders.
void PutWord(std::vector<BYTE>& out, WORD v);
void PutDword(std::vector<BYTE>& out, DWORD v);
// A u16 length and the bytes.
void PutText(std::vector<BYTE>& out, std::string_view text);

// Reads the same forms back with bounds checks; every call fails once a read runs past the end.
class ByteReader {
 public:
  ByteReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool Word(WORD& v);
  bool Dword(DWORD& v);
  bool Text(std::string& text);
  bool Skip(size_t n);
  size_t Offset() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  const BYTE* Here() const { return data_ + pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace platform
