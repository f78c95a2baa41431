/*
 * Turns byte positions in a data file held in memory into keys, entries and values without
 * building a tree. A caller starts with RootKey, goes to a child with Find or EntryAt, and passes
 * the resulting DatEntry to SubKey for a nested key or to the reader for its type. Positions count
 * from the start of the file, and the view neither owns nor copies the bytes, so they must outlive
 * the view and the names in its entries.
 */
#include "components/utils/DatFileView.h"

#include <cstring>

#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/seclist/SectionList.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

namespace krvutils {

namespace {

// Entry record: type, marker, unused, name size, unused, then the name.
constexpr size_t kEntryNameSize = 8;
// Type at 0, marker at 2, name size at 8 and name at 16, so the fixed part of a record is 16
// bytes.
constexpr size_t kEntryName = 16;
// Section record: size, start, CRC, marker, unused, then the data.
constexpr size_t kSectionHeader = 16;

}  // namespace

// Word and Dword check nothing themselves; the caller must first have tested the position with
// Inside.
WORD CDatFileView::Word(size_t pos) const { return platform::GetLE<WORD>(data_ + pos); }

DWORD CDatFileView::Dword(size_t pos) const { return platform::GetLE<DWORD>(data_ + pos); }

// The header must be known to fit before memcmp touches it. The root offset counts from the
// header's end, so a stored 0 means position 24.
bool CDatFileView::RootKey(size_t* key) const {
  if (!data_ || !Inside(0, kDatHeaderSize)) return false;
  if (std::memcmp(data_, kDatSignature, 8) != 0 || Dword(8) != kDatVersion) return false;
  const size_t root = kDatHeaderSize + size_t{Dword(16)};
  if (!IsKey(root)) return false;
  *key = root;
  return true;
}

bool CDatFileView::IsKey(size_t key) const {
  if (!Inside(key, 4) || Word(key + 2) != kDatKeyMarker) return false;
  // With 3 children, the 12 bytes after the count and marker must be in the file. A key without
  // children is valid.
  return Inside(key + 4, size_t{Word(key)} * 4);
}

// A bad key counts as having no children, which makes EntryAt and Find fail on it without a check
// of their own.
WORD CDatFileView::ChildCount(size_t key) const { return IsKey(key) ? Word(key) : 0; }

bool CDatFileView::EntryAt(size_t key, size_t index, DatEntry* entry) const {
  if (index >= ChildCount(key)) return false;
  const size_t pos = key + size_t{Dword(key + 4 + 4 * index)};
  // The sum can wrap where size_t has 32 bits, and pos < key catches that.
  if (pos < key || !Inside(pos, kEntryName) || Word(pos + 2) != kDatEntryMarker) return false;
  const size_t nameSize = Dword(pos + kEntryNameSize);
  if (!Inside(pos + kEntryName, nameSize)) return false;
  const char* name = reinterpret_cast<const char*>(data_ + pos + kEntryName);
  const void* end = std::memchr(name, 0, nameSize);
  if (!end) return false;  // the name runs past its size
  entry->type = Word(pos);
  entry->name = std::string_view(name, static_cast<size_t>(static_cast<const char*>(end) - name));
  // The value begins after the padded name, not after its terminator: for a record at 100 with
  // name size 8 and the name "Size", the value is at 124.
  entry->value = pos + kEntryName + nameSize;
  return true;
}

// A linear search in table order, so of two names that differ only in case the earlier one is
// found.
bool CDatFileView::Find(size_t key, std::string_view name, DatEntry* entry) const {
  const size_t count = ChildCount(key);
  for (size_t i = 0; i < count; ++i) {
    DatEntry candidate;
    if (EntryAt(key, i, &candidate) && platform::EqualsNoCase(candidate.name, name)) {
      *entry = candidate;
      return true;
    }
  }
  return false;
}

bool CDatFileView::SubKey(const DatEntry& entry, size_t* key) const {
  if (entry.type != DatKey || !IsKey(entry.value)) return false;
  *key = entry.value;
  return true;
}

// The type doesn't tell the width: ReadLong takes 4 bytes and ReadInt64 takes 8 from the same
// position. The caller has to know which was stored.
bool CDatFileView::ReadLong(const DatEntry& entry, LONG* value) const {
  if ((entry.type != DatInteger && entry.type != DatInteger2) || !Inside(entry.value, 4)) return false;
  *value = static_cast<LONG>(Dword(entry.value));
  return true;
}

bool CDatFileView::ReadInt64(const DatEntry& entry, LONGLONG* value) const {
  if ((entry.type != DatInteger && entry.type != DatInteger2) || !Inside(entry.value, 8)) return false;
  *value = platform::GetLE<LONGLONG>(data_ + entry.value);
  return true;
}

bool CDatFileView::ReadDouble(const DatEntry& entry, double* value) const {
  if (entry.type != DatDouble || !Inside(entry.value, 8)) return false;
  const ULONGLONG bits = platform::GetLE<ULONGLONG>(data_ + entry.value);
  std::memcpy(value, &bits, sizeof bits);
  return true;
}

bool CDatFileView::ReadString(const DatEntry& entry, std::string* value) const {
  if (entry.type != DatString || !Inside(entry.value, 1)) return false;
  const char* text = reinterpret_cast<const char*>(data_ + entry.value);
  // A string value has no stored length, so the search for its terminator is bounded by the end of
  // the file.
  const void* end = std::memchr(text, 0, size_ - entry.value);
  if (!end || end == text) return false;  // unterminated, or empty (which counts as missing)
  value->assign(text, static_cast<size_t>(static_cast<const char*>(end) - text));
  return true;
}

bool CDatFileView::BinarySize(const DatEntry& entry, DWORD* size) const {
  if (entry.type != DatBinary || !Inside(entry.value, 4)) return false;
  const DWORD n = Dword(entry.value);
  if (!Inside(entry.value + 4, n)) return false;
  *size = n;
  return true;
}

bool CDatFileView::ReadBinary(const DatEntry& entry, DWORD bufferSize, BYTE* buffer, DWORD* copied) const {
  DWORD stored = 0;
  if (!BinarySize(entry, &stored)) return false;
  // A short buffer is no error: 10 stored bytes and a buffer of 4 give 4 copied bytes and true.
  const DWORD n = stored < bufferSize ? stored : bufferSize;
  if (n) std::memcpy(buffer, data_ + entry.value + 4, n);
  *copied = n;
  return true;
}

bool CDatFileView::ReadSections(const DatEntry& entry, SectionList::CSectionList* list) const {
  if (entry.type != DatSectionList || !Inside(entry.value, 4)) return false;
  const DWORD count = Dword(entry.value);
  size_t pos = entry.value + 4;
  // The count needs no check of its own, because a count that is too large fails at the first
  // record that isn't there.
  for (DWORD i = 0; i < count; ++i) {
    if (!Inside(pos, kSectionHeader) || Word(pos + 10) != kDatSectionMarker) return false;
    const DWORD size = Dword(pos);
    const DWORD start = Dword(pos + 4);
    const WORD crc = Word(pos + 8);
    const size_t data = pos + kSectionHeader;
    if (!Inside(data, size)) return false;
    // The section is added without data and filled afterwards, before its CRC is compared; this is
    // why a failure can leave sections in the list.
    if (list->AddSection(start, size, nullptr, SectionList::ADD_SEPARATE) != SectionList::ERR_NONE) return false;
    SectionList::CSection* section = list->GetSectionByAddr(start);
    ULONG copied = 0;
    if (!section || section->InsertDataByOffset(0, size, data_ + data, &copied) != SectionList::ERR_NONE ||
        copied != size) {
      return false;
    }
    // The CRC starts at 0 and covers the data alone, without record header or padding.
    CZEBCRCCalculator calculator(CZEBCRCCalculator::c_dwCRC16Polynom);
    calculator.SetCRC(0);
    calculator.AddBlock(size, data_ + data);
    if ((calculator.GetCRC() & 0xFFFF) != crc) return false;
    // The next record follows the data, padded to a multiple of 4.
    const size_t padded = (size_t{size} + 3) & ~size_t{3};
    // A section of 5 bytes takes up 8, so with data at 100 the next record is at 108. The padding
    // is required only between records; after the last one it may be absent.
    pos = data + padded;
    if (i + 1 < count && pos > size_) return false;
  }
  return true;
}

}  // namespace krvutils
