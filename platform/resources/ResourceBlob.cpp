/*
 * Packs resources into the binary blob form and reads it back. On the way out, repeated Add calls
 * gather encoded entries in one buffer and Finish puts the 16-byte header in front of them. On the
 * way in, the section is walked blob by blob and every entry becomes a record whose data pointer
 * refers to the input, so those bytes must outlive the records. The put helpers and ByteReader are
 * the write and read sides for the payloads inside entries; the reads check the bytes left before
 * they take any.
 */
#include "platform/resources/ResourceBlob.h"

#include <cstring>

#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

namespace platform {

namespace {
constexpr char kBlobMagic[8] = {'K', 'R', 'V', 'R', 'E', 'S', '0', '1'};
// Two 32-bit words and six 16-bit words: 4 + 4 + 6 * 2 = 20.
constexpr size_t kEntryHeader = 20;

// Rounds up to a multiple of 8: 29 becomes 36 with the low three bits cleared, 32, while 24 stays
// 24.
size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

bool ParseOne(const BYTE* blob, size_t size, std::vector<ResourceEntry>& entries) {
  const DWORD count = GetLE<DWORD>(blob + 12);
  size_t pos = 16;
  // Collected apart from the caller's list, so that a blob damaged halfway adds none of its
  // entries.
  std::vector<ResourceEntry> found;
  for (DWORD i = 0; i < count; ++i) {
    if (size - pos < kEntryHeader) return false;
    const BYTE* e = blob + pos;
    const DWORD entrySize = GetLE<DWORD>(e);
    const DWORD dataSize = GetLE<DWORD>(e + 4);
    const size_t typeLen = GetLE<WORD>(e + 14), nameLen = GetLE<WORD>(e + 16);
    const size_t dataAt = Align8(kEntryHeader + typeLen + nameLen);
    // dataAt is at least 24, so an entry that passes moves pos on by at least 24 and pos never
    // exceeds size. The data size is compared with a difference that is known not to wrap, because
    // dataAt was checked first.
    if (entrySize % 8 != 0 || entrySize > size - pos || dataAt > entrySize || dataSize > entrySize - dataAt)
      return false;
    ResourceEntry r;
    r.typeId = GetLE<WORD>(e + 8);
    r.nameId = GetLE<WORD>(e + 10);
    r.language = GetLE<WORD>(e + 12);
    r.typeName.assign(reinterpret_cast<const char*>(e + kEntryHeader), typeLen);
    r.name.assign(reinterpret_cast<const char*>(e + kEntryHeader + typeLen), nameLen);
    // Exactly one of id and text must be present: id 10 together with a text fails, and so does id
    // 0 without one.
    if ((r.typeId == 0) == r.typeName.empty() || (r.nameId == 0) == r.name.empty()) return false;
    r.data = e + dataAt;
    r.size = dataSize;
    found.push_back(std::move(r));
    pos += entrySize;
  }
  entries.insert(entries.end(), found.begin(), found.end());
  return true;
}
}  // namespace

bool ParseResourceBlobs(const BYTE* bytes, size_t size, std::vector<ResourceEntry>& entries) {
  size_t pos = 0;
  while (pos < size) {
    if (bytes[pos] == 0) {  // padding between blobs
      ++pos;
      continue;
    }
    if (size - pos < 16 || std::memcmp(bytes + pos, kBlobMagic, 8) != 0) return false;
    const DWORD total = GetLE<DWORD>(bytes + pos + 8);
    // The total includes the 16 header bytes, so the smallest blob still moves the position
    // forward.
    if (total < 16 || total > size - pos) return false;
    if (!ParseOne(bytes + pos, total, entries)) return false;
    pos += total;
  }
  return true;
}

void PutWord(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

void PutDword(std::vector<BYTE>& out, DWORD v) {
  PutWord(out, static_cast<WORD>(v));
  PutWord(out, static_cast<WORD>(v >> 16));
}

void PutText(std::vector<BYTE>& out, std::string_view text) {
  PutWord(out, static_cast<WORD>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

void ResourceBlobWriter::Add(WORD typeId, std::string_view typeName, WORD nameId, std::string_view name,
                             WORD language, const std::vector<BYTE>& data) {
  // The id wins over the text; storing both would make ParseOne refuse the entry.
  const std::string type = typeId ? std::string() : ToUpper(typeName);
  const std::string nm = nameId ? std::string() : ToUpper(name);
  // Must agree with ParseOne. For id 10 and the name LOGO the data starts at Align8(20 + 0 + 4) =
  // 24, and 5 data bytes give an entry of Align8(29) = 32.
  const size_t dataAt = Align8(kEntryHeader + type.size() + nm.size());
  const size_t entrySize = Align8(dataAt + data.size());
  const size_t start = entries_.size();
  PutDword(entries_, static_cast<DWORD>(entrySize));
  PutDword(entries_, static_cast<DWORD>(data.size()));
  PutWord(entries_, typeId);
  PutWord(entries_, nameId);
  PutWord(entries_, language);
  PutWord(entries_, static_cast<WORD>(type.size()));
  PutWord(entries_, static_cast<WORD>(nm.size()));
  PutWord(entries_, 0);
  entries_.insert(entries_.end(), type.begin(), type.end());
  entries_.insert(entries_.end(), nm.begin(), nm.end());
  entries_.resize(start + dataAt, 0);
  entries_.insert(entries_.end(), data.begin(), data.end());
  entries_.resize(start + entrySize, 0);
  ++count_;
}

std::vector<BYTE> ResourceBlobWriter::Finish() const {
  std::vector<BYTE> out(kBlobMagic, kBlobMagic + 8);
  PutDword(out, static_cast<DWORD>(16 + entries_.size()));
  PutDword(out, static_cast<DWORD>(count_));
  out.insert(out.end(), entries_.begin(), entries_.end());
  return out;
}

bool ByteReader::Word(WORD& v) {
  if (Left() < 2) return false;
  v = GetLE<WORD>(data_ + pos_);
  pos_ += 2;
  return true;
}

bool ByteReader::Dword(DWORD& v) {
  if (Left() < 4) return false;
  v = GetLE<DWORD>(data_ + pos_);
  pos_ += 4;
  return true;
}

bool ByteReader::Text(std::string& text) {
  WORD n = 0;
  // Word runs first and steps over the length, so Left counts only the bytes behind it.
  if (!Word(n) || Left() < n) return false;
  text.assign(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return true;
}

bool ByteReader::Skip(size_t n) {
  if (Left() < n) return false;
  pos_ += n;
  return true;
}

}  // namespace platform
