// The compound file format engine: header, FAT, DIFAT, mini FAT and mini stream, and the
// directory with its red-black trees. It knows sectors and directory entries; open modes,
// sharing and locks are the business of the classes in Docfile.h above it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"
#include "platform/storage/Backing.h"

namespace platform::storage {

// Element types as the directory stores them (the STGTY_* values, plus the root).
enum : uint8_t { kTypeEmpty = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };

// Compares two element names as the format orders them: shorter names first, then the
// upper-cased UTF-16 code units in order. Returns <0, 0 or >0.
int CompareElementNames(std::u16string_view a, std::u16string_view b);

class CompoundFile {
 public:
  static constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
  static constexpr uint32_t kDifSect = 0xFFFFFFFCu;
  static constexpr uint32_t kFatSect = 0xFFFFFFFDu;
  static constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
  static constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
  static constexpr uint32_t kNoStream = 0xFFFFFFFFu;
  static constexpr uint32_t kRootId = 0;
  static constexpr uint32_t kMiniSectorSize = 64;
  static constexpr uint32_t kMiniStreamCutoff = 4096;
  static constexpr size_t kMaxNameChars = 31;

  // One directory entry as kept in memory. The tree links of the file are not kept: each
  // storage holds its children sorted by name, and the trees are rebuilt when written.
  struct Entry {
    std::u16string name;
    uint8_t type = kTypeEmpty;
    CLSID clsid{};
    uint32_t stateBits = 0;
    uint64_t ctime = 0;
    uint64_t mtime = 0;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
    uint32_t parent = kNoStream;
    std::vector<uint32_t> children;  // storages and the root: sorted by CompareElementNames
    bool chainLoaded = false;
    std::vector<uint32_t> chain;     // streams: sectors (mini or regular by size); root: the mini stream
  };

  // Reads and checks the structure of an existing file. Damaged files give
  // STG_E_INVALIDHEADER (the header) or STG_E_DOCFILECORRUPT (anything reached from it).
  static HRESULT Open(Backing* backing, bool writable, std::unique_ptr<CompoundFile>* out);
  // Writes a new empty file (version 3, 512-byte sectors) over the backing.
  static HRESULT Create(Backing* backing, std::unique_ptr<CompoundFile>* out);

  bool Writable() const { return writable_; }
  uint32_t SectorSize() const { return sectorSize_; }
  uint16_t MajorVersion() const { return major_; }
  bool Valid(uint32_t id) const { return id < entries_.size() && entries_[id].type != kTypeEmpty; }
  const Entry& At(uint32_t id) const { return entries_[id]; }
  bool IsStorage(uint32_t id) const { return entries_[id].type == kTypeStorage || entries_[id].type == kTypeRoot; }

  // The child of storage `parent` with that name: S_OK, or STG_E_FILENOTFOUND.
  HRESULT Find(uint32_t parent, std::u16string_view name, uint32_t* id) const;
  // Adds an empty stream or storage below `parent`; the name must not be there yet.
  HRESULT Add(uint32_t parent, std::u16string_view name, uint8_t type, uint64_t now, uint32_t* id);
  // Removes the element and everything below it, freeing its sectors.
  HRESULT Remove(uint32_t id);
  // Gives the element a new name (which must be free in its storage).
  HRESULT Rename(uint32_t id, std::u16string_view name);
  void SetClass(uint32_t id, const CLSID& clsid);
  void SetStateBits(uint32_t id, uint32_t bits, uint32_t mask);
  void SetTimes(uint32_t id, const uint64_t* ctime, const uint64_t* mtime);
  // Ids of every element below `id` (not `id` itself), parents before children.
  std::vector<uint32_t> Descendants(uint32_t id) const;

  // Stream data. Reads stop at the end of the stream; writes past the end extend it, and the
  // bytes between the old end and the write read as zeros.
  HRESULT Read(uint32_t id, uint64_t offset, void* buffer, size_t size, size_t* got);
  HRESULT Write(uint32_t id, uint64_t offset, const void* data, size_t size);
  // New size for a stream; growth reads as zeros.
  HRESULT Resize(uint32_t id, uint64_t size);
  // The largest stream the file version can describe.
  uint64_t MaxStreamSize() const;

  // Writes every changed table, the directory and the header to the backing, and trims
  // free sectors from the end of the file.
  HRESULT Flush();

 private:
  CompoundFile(Backing* backing, bool writable) : backing_(backing), writable_(writable) {}
  HRESULT Load();
  HRESULT LoadDirectory();
  HRESULT LoadChain(uint32_t start, bool mini, uint64_t limitItems, std::vector<uint32_t>* out) const;
  HRESULT EnsureChain(uint32_t id);
  HRESULT ReadSector(uint32_t sector, uint8_t* buffer) const;
  uint64_t SectorOffset(uint32_t sector) const { return static_cast<uint64_t>(sector + 1) * sectorSize_; }
  HRESULT IoRegular(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* buffer, size_t size, bool write);
  HRESULT IoMini(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* buffer, size_t size, bool write);
  HRESULT Io(uint32_t id, uint64_t offset, uint8_t* buffer, size_t size, bool write);
  HRESULT ZeroFill(uint32_t id, uint64_t from, uint64_t to);
  HRESULT ResizeChain(uint32_t id, uint64_t size);

  // Sector allocation. Every index handed out is marked ENDOFCHAIN until linked.
  HRESULT TakeSector(uint32_t* index);
  HRESULT TakeMiniSector(uint32_t* index);
  HRESULT GrowChain(std::vector<uint32_t>& chain, uint32_t& start, size_t count, bool mini);
  void ShrinkChain(std::vector<uint32_t>& chain, uint32_t& start, size_t count, bool mini);
  void SetFat(uint32_t index, uint32_t value);
  void SetMiniFat(uint32_t index, uint32_t value);
  HRESULT WriteTable(const std::vector<uint32_t>& table, std::vector<uint32_t>& written,
                     const std::vector<uint32_t>& sectors);
  void BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth, int redDepth,
                 uint32_t* root, std::vector<uint32_t>& left, std::vector<uint32_t>& right,
                 std::vector<uint8_t>& color) const;
  HRESULT TakeEntry(uint32_t* id);

  Backing* backing_;
  bool writable_;
  uint16_t major_ = 3;
  uint16_t minor_ = 0x3E;
  uint32_t sectorSize_ = 512;
  uint32_t perSector_ = 128;   // 32-bit table entries per sector
  uint64_t fileSectors_ = 0;   // sectors present in the backing when opened
  uint32_t transactionSig_ = 0;
  CLSID headerClsid_{};

  std::vector<uint32_t> fat_;
  std::vector<uint32_t> fatSectors_;    // where each FAT sector lives
  std::vector<uint32_t> difatSectors_;  // the DIFAT chain beyond the header
  std::vector<uint32_t> miniFat_;
  std::vector<uint32_t> miniFatChain_;  // sectors holding the mini FAT
  std::vector<uint32_t> dirChain_;      // sectors holding the directory
  std::vector<Entry> entries_;

  // What the file held after the last flush, so that a flush writes only changed sectors.
  std::vector<uint32_t> fatWritten_;
  std::vector<uint32_t> miniFatWritten_;
  std::vector<uint8_t> dirWritten_;
  std::vector<uint8_t> headerWritten_;
  std::vector<uint32_t> fatSectorsWritten_;

  uint32_t freeHint_ = 0;
  uint32_t miniFreeHint_ = 0;
};

}  // namespace platform::storage
