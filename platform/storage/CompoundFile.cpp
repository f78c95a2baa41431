/*
 * Reads, edits and writes a compound file, a tree of named storages and streams laid out in the
 * sectors of a Backing. Open parses the header, sector tables and directory into memory, and
 * Create starts an empty root. After that, names and chains change in memory, while stream data
 * goes straight to the backing through Io, which picks ordinary sectors or the mini stream (the
 * root entry's data) by the stream's size. The structure reaches the backing only in Flush, which
 * skips table and directory sectors equal to the last written copies. Ids are indexes into
 * entries_.
 */
#include "platform/storage/CompoundFile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/LittleEndian.h"

namespace platform::storage {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
// The FAT sector numbers start at byte 76 of the header and fill it to the end: 76 + 109 * 4 =
// 512.
constexpr size_t kHeaderDifat = 109;
// A 512-byte sector holds 4 entries, a 4096-byte sector 32.
constexpr size_t kEntrySize = 128;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

// The first three fields are little endian in the file and the last eight bytes are kept as they
// are; PutClsid must stay the exact reverse.
CLSID GetClsid(const uint8_t* p) {
  CLSID c{};
  c.Data1 = GetLE<uint32_t>(p);
  c.Data2 = GetLE<uint16_t>(p + 4);
  c.Data3 = GetLE<uint16_t>(p + 6);
  std::memcpy(c.Data4, p + 8, 8);
  return c;
}
void PutClsid(uint8_t* p, const CLSID& c) {
  PutLE<uint32_t>(p, c.Data1);
  PutLE<uint16_t>(p + 4, c.Data2);
  PutLE<uint16_t>(p + 6, c.Data3);
  std::memcpy(p + 8, c.Data4, 8);
}

// Upper case of one UTF-16 code unit for name comparison: ASCII, Latin-1, Greek and Cyrillic,
// which covers the names the suite writes and those other tools write.
char16_t UpcaseUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1, so no fixed distance reaches it.
  if (c == 0xFF) return 0x178;
  // 0x3C2, the final sigma, is left alone: 0x20 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // These Cyrillic letters lie 0x50 above their capitals: 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

// Rounds up: 513 by 512 gives 2, and 0 gives 0. b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

// Length decides first, so "b" sorts before "aa"; names of equal length are compared by
// upper-cased units, and names that differ only in case are equal. The children lists and the
// trees in the file follow this order, and Find searches by it, so a change here would make
// existing names unfindable for other readers.
int CompareElementNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpcaseUnit(a[i]), y = UpcaseUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Opening and creating

HRESULT CompoundFile::Open(Backing* backing, bool writable, std::unique_ptr<CompoundFile>* out) {
  // The object goes to *out only after Load has succeeded, so a failed open leaves *out as it was.
  std::unique_ptr<CompoundFile> cf(new (std::nothrow) CompoundFile(backing, writable));
  if (!cf) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr;
  try {
    hr = cf->Load();
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  } catch (const std::length_error&) {
    // Sizes taken from a damaged file can exceed what a vector may hold; that is reported as
    // damage, not as lack of memory.
    hr = STG_E_DOCFILECORRUPT;
  }
  if (FAILED(hr)) return hr;
  *out = std::move(cf);
  return S_OK;
}

// Empties the backing, builds a directory whose only used entry is the root, and flushes at once,
// so that the backing already holds a complete file on return.
HRESULT CompoundFile::Create(Backing* backing, std::unique_ptr<CompoundFile>* out) {
  std::unique_ptr<CompoundFile> cf(new (std::nothrow) CompoundFile(backing, true));
  if (!cf) return STG_E_INSUFFICIENTMEMORY;
  HRESULT hr = backing->SetSize(0);
  if (FAILED(hr)) return hr;
  try {
    // One sector's worth of entries, to match the one directory sector taken below; Flush works
    // out the directory's length from the size of entries_.
    cf->entries_.resize(cf->sectorSize_ / kEntrySize);
    Entry& root = cf->entries_[kRootId];
    root.name = u"Root Entry";
    root.type = kTypeRoot;
    // The root has no data yet. Marking its chain as loaded keeps EnsureChain from following a
    // start that means nothing.
    root.chainLoaded = true;
    // Only GrowChain needs this variable; Flush takes the directory's start from dirChain_[0].
    uint32_t start = kEndOfChain;
    hr = cf->GrowChain(cf->dirChain_, start, 1, false);
    if (SUCCEEDED(hr)) hr = cf->Flush();
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  if (FAILED(hr)) return hr;
  *out = std::move(cf);
  return S_OK;
}

HRESULT CompoundFile::ReadSector(uint32_t sector, uint8_t* buffer) const {
  size_t got = 0;
  HRESULT hr = backing_->ReadAt(SectorOffset(sector), buffer, sectorSize_, &got);
  if (FAILED(hr)) return hr;
  // The last sector of a file may be cut short; what is missing reads as zeros.
  if (got < sectorSize_) std::memset(buffer + got, 0, sectorSize_ - got);
  return S_OK;
}

// The order is fixed by what depends on what: the header gives the sector size and table
// positions, the whole FAT must be there before a chain can be followed, and the mini FAT and
// directory are chains. The copies kept as written let Flush tell what has changed since.
HRESULT CompoundFile::Load() {
  uint64_t fileSize = backing_->Size();
  if (fileSize < kHeaderSize) return STG_E_INVALIDHEADER;
  uint8_t h[kHeaderSize];
  size_t got = 0;
  HRESULT hr = backing_->ReadAt(0, h, kHeaderSize, &got);
  if (FAILED(hr)) return hr;
  if (got != kHeaderSize || std::memcmp(h, kSignature, 8) != 0) return STG_E_INVALIDHEADER;
  headerClsid_ = GetClsid(h + 8);
  minor_ = GetLE<uint16_t>(h + 24);
  major_ = GetLE<uint16_t>(h + 26);
  // The byte order mark: the two bytes are FE FF in the file, which stands for little endian.
  if (GetLE<uint16_t>(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
  uint16_t shift = GetLE<uint16_t>(h + 30);
  // Version 3 goes with 512-byte sectors (shift 9), version 4 with 4096-byte sectors (shift 12);
  // no other pair is accepted.
  if (!((major_ == 3 && shift == 9) || (major_ == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  // A mini sector shift of 6 means 64 bytes.
  if (GetLE<uint16_t>(h + 32) != 6 || GetLE<uint32_t>(h + 56) != kMiniStreamCutoff) return STG_E_INVALIDHEADER;
  sectorSize_ = 1u << shift;
  perSector_ = sectorSize_ / 4;
  if (fileSize < sectorSize_) return STG_E_INVALIDHEADER;
  // The header takes a whole sector, which is not counted. Rounding up admits a last sector that
  // is cut short: 1300 bytes after a 512-byte header make 3 sectors.
  fileSectors_ = CeilDiv(fileSize - sectorSize_, sectorSize_);
  if (fileSectors_ > kMaxRegSect) return STG_E_DOCFILECORRUPT;
  transactionSig_ = GetLE<uint32_t>(h + 52);

  uint32_t numFat = GetLE<uint32_t>(h + 44);
  uint32_t firstDir = GetLE<uint32_t>(h + 48);
  uint32_t firstMiniFat = GetLE<uint32_t>(h + 60);
  uint32_t firstDifat = GetLE<uint32_t>(h + 68);
  uint32_t numDifat = GetLE<uint32_t>(h + 72);
  // Besides finding damage, this keeps the FAT's allocation below in proportion to the real size
  // of the file.
  if (numFat > fileSectors_ || numFat == 0) return STG_E_DOCFILECORRUPT;

  // The FAT's own sectors: the first 109 in the header, the rest in the DIFAT chain.
  for (size_t i = 0; i < kHeaderDifat && fatSectors_.size() < numFat; ++i) {
    uint32_t s = GetLE<uint32_t>(h + 76 + 4 * i);
    if (s >= fileSectors_) return STG_E_DOCFILECORRUPT;
    fatSectors_.push_back(s);
  }
  std::vector<uint8_t> sec(sectorSize_);
  uint32_t next = firstDifat;
  for (uint32_t k = 0; fatSectors_.size() < numFat; ++k) {
    // k is held to the header's count and the file's size, so a DIFAT chain that runs in a circle
    // ends as damage instead of going on.
    if (k >= numDifat || k >= fileSectors_ || next >= fileSectors_) return STG_E_DOCFILECORRUPT;
    hr = ReadSector(next, sec.data());
    if (FAILED(hr)) return hr;
    difatSectors_.push_back(next);
    // The last slot of a DIFAT sector links to the next one; with 512-byte sectors the other 127
    // hold FAT sector numbers.
    for (uint32_t i = 0; i + 1 < perSector_ && fatSectors_.size() < numFat; ++i) {
      uint32_t s = GetLE<uint32_t>(sec.data() + 4 * i);
      if (s >= fileSectors_) return STG_E_DOCFILECORRUPT;
      fatSectors_.push_back(s);
    }
    next = GetLE<uint32_t>(sec.data() + 4 * (perSector_ - 1));
  }

  fat_.resize(static_cast<size_t>(numFat) * perSector_);
  for (size_t k = 0; k < fatSectors_.size(); ++k) {
    hr = ReadSector(fatSectors_[k], sec.data());
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < perSector_; ++i) fat_[k * perSector_ + i] = GetLE<uint32_t>(sec.data() + 4 * i);
  }
  // Entries past the last sector can only be stale; treat them as free so that they are not
  // handed out as if they held something, and so that chains cannot point there.
  fatWritten_ = fat_;
  // Only fat_ is changed, not fatWritten_, so Flush sees the cleared entries as a difference and
  // writes them out.
  for (size_t i = static_cast<size_t>(fileSectors_); i < fat_.size(); ++i) fat_[i] = kFreeSect;

  // The mini FAT itself lies in ordinary sectors, hence false. Its length comes from following the
  // chain; the header's count is not consulted.
  hr = LoadChain(firstMiniFat, false, UINT64_MAX, &miniFatChain_);
  if (FAILED(hr)) return hr;
  miniFat_.resize(miniFatChain_.size() * perSector_);
  for (size_t k = 0; k < miniFatChain_.size(); ++k) {
    hr = ReadSector(miniFatChain_[k], sec.data());
    if (FAILED(hr)) return hr;
    for (uint32_t i = 0; i < perSector_; ++i) miniFat_[k * perSector_ + i] = GetLE<uint32_t>(sec.data() + 4 * i);
  }

  hr = LoadChain(firstDir, false, UINT64_MAX, &dirChain_);
  if (FAILED(hr)) return hr;
  if (dirChain_.empty()) return STG_E_DOCFILECORRUPT;
  hr = LoadDirectory();
  if (FAILED(hr)) return hr;

  miniFatWritten_ = miniFat_;
  headerWritten_.assign(h, h + kHeaderSize);
  return S_OK;
}

// Follows the table from start to the end mark and collects the sector numbers. For a mini chain,
// the mini FAT and the root entry must already be loaded.
HRESULT CompoundFile::LoadChain(uint32_t start, bool mini, uint64_t, std::vector<uint32_t>* out) const {
  out->clear();
  const std::vector<uint32_t>& table = mini ? miniFat_ : fat_;
  uint64_t bound = table.size();
  if (mini) {
    // Mini sectors beyond the root's data do not exist: with a root size of 130 bytes, only
    // numbers 0 to 2 are valid.
    bound = std::min<uint64_t>(bound, CeilDiv(entries_[kRootId].size, kMiniSectorSize));
  }
  uint32_t s = start;
  while (s != kEndOfChain) {
    // A sector number out of range or a chain longer than the table (a loop) is damage.
    if (s >= bound || out->size() >= bound) return STG_E_DOCFILECORRUPT;
    out->push_back(s);
    s = table[s];
  }
  return S_OK;
}

// Turns the binary trees of the file into parent ids and sorted children lists. The links and
// colours are not kept, because Flush builds new trees from the lists.
HRESULT CompoundFile::LoadDirectory() {
  const size_t count = dirChain_.size() * sectorSize_ / kEntrySize;
  dirWritten_.resize(dirChain_.size() * sectorSize_);
  for (size_t k = 0; k < dirChain_.size(); ++k) {
    HRESULT hr = ReadSector(dirChain_[k], dirWritten_.data() + k * sectorSize_);
    if (FAILED(hr)) return hr;
  }
  entries_.assign(count, Entry{});
  std::vector<uint32_t> left(count), right(count), child(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = dirWritten_.data() + i * kEntrySize;
    Entry& e = entries_[i];
    uint8_t type = p[66];
    if (type != kTypeStorage && type != kTypeStream && type != kTypeRoot) continue;  // unused
    uint16_t nameBytes = GetLE<uint16_t>(p + 64);
    if (nameBytes < 2 || nameBytes > 64 || (nameBytes & 1)) return STG_E_DOCFILECORRUPT;
    // The stored length is in bytes and includes the closing zero: a name of 5 units has 12, and
    // 12 / 2 - 1 = 5.
    e.name.resize(nameBytes / 2 - 1);
    for (size_t c = 0; c < e.name.size(); ++c) e.name[c] = static_cast<char16_t>(GetLE<uint16_t>(p + 2 * c));
    e.type = type;
    left[i] = GetLE<uint32_t>(p + 68);
    right[i] = GetLE<uint32_t>(p + 72);
    child[i] = GetLE<uint32_t>(p + 76);
    e.clsid = GetClsid(p + 80);
    e.stateBits = GetLE<uint32_t>(p + 96);
    e.ctime = GetLE<uint64_t>(p + 100);
    e.mtime = GetLE<uint64_t>(p + 108);
    e.start = GetLE<uint32_t>(p + 116);
    e.size = GetLE<uint64_t>(p + 120);
    // Version 3 files keep only 32 bits of size; some writers leave junk in the upper half.
    if (major_ == 3) e.size &= 0xFFFFFFFFu;
  }
  if (entries_[kRootId].type != kTypeRoot) return STG_E_DOCFILECORRUPT;

  // Walk every storage's tree in order. Any binary tree is accepted; an entry reached twice,
  // a link out of range or a second root is damage.
  std::vector<uint8_t> seen(count, 0);
  seen[kRootId] = 1;
  // Storages wait here for their turn and each tree is walked with a stack of its own, so a very
  // deep tree in a damaged file cannot use up the call stack.
  std::vector<uint32_t> storages{kRootId};
  std::vector<uint32_t> stack;
  while (!storages.empty()) {
    uint32_t parent = storages.back();
    storages.pop_back();
    uint32_t node = child[parent];
    stack.clear();
    while (node != kNoStream || !stack.empty()) {
      while (node != kNoStream) {
        if (node >= count || seen[node]) return STG_E_DOCFILECORRUPT;
        Entry& e = entries_[node];
        if (e.type != kTypeStorage && e.type != kTypeStream) return STG_E_DOCFILECORRUPT;
        seen[node] = 1;
        stack.push_back(node);
        node = left[node];
      }
      // No left link remains, so the node on top of the stack is next in order; its right subtree
      // follows.
      node = stack.back();
      stack.pop_back();
      entries_[node].parent = parent;
      entries_[parent].children.push_back(node);
      if (entries_[node].type == kTypeStorage) storages.push_back(node);
      node = right[node];
    }
    auto& kids = entries_[parent].children;
    // The file's tree may follow another order, but Find and Add do a binary search and need the
    // lists sorted by CompareElementNames.
    std::stable_sort(kids.begin(), kids.end(), [&](uint32_t a, uint32_t b) {
      return CompareElementNames(entries_[a].name, entries_[b].name) < 0;
    });
  }
  // Entries that no tree reaches are garbage; they become free slots.
  for (size_t i = 0; i < count; ++i)
    if (!seen[i]) entries_[i] = Entry{};
  for (Entry& e : entries_)
    if (e.type == kTypeStorage) e.start = e.size = 0;
  return S_OK;
}

// Chains are loaded at first use, so a damaged stream gives an error when it is touched and does
// not keep the rest of the file from opening. The call for the root goes only one level deep,
// since the root is never mini.
HRESULT CompoundFile::EnsureChain(uint32_t id) {
  Entry& e = entries_[id];
  if (e.chainLoaded) return S_OK;
  if (e.type == kTypeStorage) {
    e.chainLoaded = true;
    return S_OK;
  }
  // The root's data lies in ordinary sectors however short it is; only streams go into the mini
  // stream.
  bool mini = e.type == kTypeStream && e.size < kMiniStreamCutoff;
  if (mini) {
    HRESULT hr = EnsureChain(kRootId);
    if (FAILED(hr)) return hr;
  }
  uint64_t unit = mini ? kMiniSectorSize : sectorSize_;
  uint64_t need = CeilDiv(e.size, unit);
  std::vector<uint32_t> chain;
  if (e.size == 0) {
    // The start of an empty entry is not followed, whatever the file holds there.
    e.start = kEndOfChain;
  } else {
    HRESULT hr = LoadChain(e.start, mini, need, &chain);
    if (FAILED(hr)) return hr;
    // The chain must cover the size: 5000 bytes in 512-byte sectors need 10 sectors, and 9 would
    // be damage.
    if (chain.size() < need) return STG_E_DOCFILECORRUPT;
  }
  e.chain = std::move(chain);
  e.chainLoaded = true;
  // Sectors past the end of the data are given back when the file can be written.
  if (writable_ && e.chain.size() > need) ShrinkChain(e.chain, e.start, static_cast<size_t>(need), mini);
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Directory

HRESULT CompoundFile::Find(uint32_t parent, std::u16string_view name, uint32_t* id) const {
  const auto& kids = entries_[parent].children;
  // Finds the only place where the name could stand; the test after it tells a match from a mere
  // insertion point.
  auto it = std::lower_bound(kids.begin(), kids.end(), name, [&](uint32_t a, std::u16string_view n) {
    return CompareElementNames(entries_[a].name, n) < 0;
  });
  if (it == kids.end() || CompareElementNames(entries_[*it].name, name) != 0) return STG_E_FILENOTFOUND;
  *id = *it;
  return S_OK;
}

// The search leaves out slot 0, the root. If no slot is free, the directory grows by a sector's
// worth of entries and the first new one is given. The slot is not marked as taken, so the caller
// must set its type before asking for another. Growing can move entries_, which makes earlier
// Entry references invalid.
HRESULT CompoundFile::TakeEntry(uint32_t* id) {
  for (uint32_t i = 1; i < entries_.size(); ++i) {
    if (entries_[i].type == kTypeEmpty) {
      *id = i;
      return S_OK;
    }
  }
  if (entries_.size() >= kNoStream - sectorSize_) return STG_E_MEDIUMFULL;
  size_t old = entries_.size();
  entries_.resize(old + sectorSize_ / kEntrySize);
  *id = static_cast<uint32_t>(old);
  return S_OK;
}

HRESULT CompoundFile::Add(uint32_t parent, std::u16string_view name, uint8_t type, uint64_t now, uint32_t* id) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (name.empty() || name.size() > kMaxNameChars) return STG_E_INVALIDNAME;
  uint32_t existing;
  if (SUCCEEDED(Find(parent, name, &existing))) return STG_E_FILEALREADYEXISTS;
  uint32_t n;
  HRESULT hr = TakeEntry(&n);
  if (FAILED(hr)) return hr;
  // This reference must be taken after TakeEntry, which may have moved entries_.
  Entry& e = entries_[n];
  e = Entry{};
  e.name.assign(name);
  e.type = type;
  e.parent = parent;
  // A new entry has no chain to load, and Flush now writes its start from the empty chain instead
  // of from e.start.
  e.chainLoaded = true;
  // Streams get no times here, and Flush writes none for them.
  if (type == kTypeStorage) e.ctime = e.mtime = now;
  auto& kids = entries_[parent].children;
  auto it = std::lower_bound(kids.begin(), kids.end(), name, [&](uint32_t a, std::u16string_view nm) {
    return CompareElementNames(entries_[a].name, nm) < 0;
  });
  // The list must stay sorted for Find, so the id goes to its place and not to the end.
  kids.insert(it, n);
  *id = n;
  return S_OK;
}

// Lists the whole subtree without id itself; an element comes before its own children.
std::vector<uint32_t> CompoundFile::Descendants(uint32_t id) const {
  std::vector<uint32_t> out;
  std::vector<uint32_t> todo{id};
  while (!todo.empty()) {
    uint32_t x = todo.back();
    todo.pop_back();
    for (uint32_t c : entries_[x].children) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

// Works from the inside out: give back the sectors, unlink the element from its parent, then blank
// the entries. An id is free for reuse afterwards, so one kept by a caller may later name another
// element.
HRESULT CompoundFile::Remove(uint32_t id) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (id == kRootId || !Valid(id)) return STG_E_INVALIDPARAMETER;
  // The list is made first, because blanking an entry loses its children.
  std::vector<uint32_t> all = Descendants(id);
  all.push_back(id);
  for (uint32_t x : all) {
    Entry& e = entries_[x];
    // A stream whose chain is damaged is dropped without giving its sectors back.
    if (e.type == kTypeStream && SUCCEEDED(EnsureChain(x)))
      ShrinkChain(e.chain, e.start, 0, e.size < kMiniStreamCutoff);
  }
  // The parent is read from the entry, so this has to happen before the entries are blanked.
  auto& kids = entries_[entries_[id].parent].children;
  kids.erase(std::remove(kids.begin(), kids.end(), id), kids.end());
  for (uint32_t x : all) entries_[x] = Entry{};
  return S_OK;
}

HRESULT CompoundFile::Rename(uint32_t id, std::u16string_view name) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (name.empty() || name.size() > kMaxNameChars) return STG_E_INVALIDNAME;
  uint32_t parent = entries_[id].parent;
  uint32_t existing;
  // Finding the element itself is no conflict, which allows a rename that changes only the case of
  // letters.
  if (SUCCEEDED(Find(parent, name, &existing)) && existing != id) return STG_E_FILEALREADYEXISTS;
  auto& kids = entries_[parent].children;
  // The id is taken out while the list is still in order; with the new name in its old place, the
  // search below would run on an unsorted list.
  kids.erase(std::remove(kids.begin(), kids.end(), id), kids.end());
  entries_[id].name.assign(name);
  auto it = std::lower_bound(kids.begin(), kids.end(), name, [&](uint32_t a, std::u16string_view nm) {
    return CompareElementNames(entries_[a].name, nm) < 0;
  });
  kids.insert(it, id);
  return S_OK;
}

void CompoundFile::SetClass(uint32_t id, const CLSID& clsid) { entries_[id].clsid = clsid; }

void CompoundFile::SetStateBits(uint32_t id, uint32_t bits, uint32_t mask) {
  // Only bits in mask change: old 0xF0 with bits 0x0F and mask 0x3C gives 0xCC.
  entries_[id].stateBits = (entries_[id].stateBits & ~mask) | (bits & mask);
}

void CompoundFile::SetTimes(uint32_t id, const uint64_t* ctime, const uint64_t* mtime) {
  // A null pointer leaves that time as it is.
  if (ctime) entries_[id].ctime = *ctime;
  if (mtime) entries_[id].mtime = *mtime;
}

// ---------------------------------------------------------------------------------------------
// Sector allocation

void CompoundFile::SetFat(uint32_t index, uint32_t value) {
  fat_[index] = value;
  // No free sector lies below freeHint_; TakeSector searches upwards from it and would otherwise
  // miss this one.
  if (value == kFreeSect && index < freeHint_) freeHint_ = index;
}

void CompoundFile::SetMiniFat(uint32_t index, uint32_t value) {
  // Same rule as SetFat, with the hint that TakeMiniSector uses.
  miniFat_[index] = value;
  if (value == kFreeSect && index < miniFreeHint_) miniFreeHint_ = index;
}

HRESULT CompoundFile::TakeSector(uint32_t* index) {
  for (;;) {
    for (; freeHint_ < fat_.size(); ++freeHint_) {
      if (fat_[freeHint_] == kFreeSect) {
        *index = freeHint_++;
        // Marked at once, so it cannot be given out twice and already ends whatever chain the
        // caller links it to.
        fat_[*index] = kEndOfChain;
        return S_OK;
      }
    }
    // No free sector left: the FAT grows by one sector, which lives in the first of the
    // sectors it describes; the DIFAT grows too when the header's 109 slots are used up.
    size_t base = fat_.size();
    if (base + 2 * perSector_ >= kMaxRegSect) return STG_E_MEDIUMFULL;
    fat_.resize(base + perSector_, kFreeSect);
    fat_[base] = kFatSect;
    fatSectors_.push_back(static_cast<uint32_t>(base));
    // Each DIFAT sector adds perSector_ - 1 slots: with 512-byte sectors the first one raises the
    // capacity from 109 to 236.
    size_t capacity = kHeaderDifat + difatSectors_.size() * (perSector_ - 1);
    if (fatSectors_.size() > capacity) {
      fat_[base + 1] = kDifSect;
      difatSectors_.push_back(static_cast<uint32_t>(base + 1));
    }
    // The next round steps over the sectors just marked and takes the first free one, base + 1 or
    // base + 2.
    freeHint_ = static_cast<uint32_t>(base);
  }
}

HRESULT CompoundFile::TakeMiniSector(uint32_t* index) {
  uint32_t idx = kFreeSect;
  while (idx == kFreeSect) {
    for (; miniFreeHint_ < miniFat_.size(); ++miniFreeHint_) {
      if (miniFat_[miniFreeHint_] == kFreeSect) {
        idx = miniFreeHint_++;
        break;
      }
    }
    if (idx != kFreeSect) break;
    if (miniFat_.size() + perSector_ >= kMaxRegSect) return STG_E_MEDIUMFULL;
    uint32_t s;
    // The mini FAT grows by one ordinary sector, linked to the end of its chain; all the new mini
    // sectors it describes start out free.
    HRESULT hr = TakeSector(&s);
    if (FAILED(hr)) return hr;
    if (!miniFatChain_.empty()) SetFat(miniFatChain_.back(), s);
    miniFatChain_.push_back(s);
    miniFat_.resize(miniFat_.size() + perSector_, kFreeSect);
  }
  // The mini stream (the root's data) must reach the new mini sector.
  HRESULT hr = EnsureChain(kRootId);
  if (FAILED(hr)) return hr;
  Entry& root = entries_[kRootId];
  // Mini sector 9 ends at byte 640, so with 512-byte sectors the root needs 2 of them.
  uint64_t needBytes = (static_cast<uint64_t>(idx) + 1) * kMiniSectorSize;
  if (root.size < needBytes) {
    uint64_t needSectors = CeilDiv(needBytes, sectorSize_);
    if (root.chain.size() < needSectors) {
      hr = GrowChain(root.chain, root.start, static_cast<size_t>(needSectors - root.chain.size()), false);
      if (FAILED(hr)) return hr;
    }
    // LoadChain rejects mini sectors beyond this size, so it has to cover idx. Freeing mini
    // sectors does not lower it again.
    entries_[kRootId].size = needBytes;
  }
  miniFat_[idx] = kEndOfChain;
  *index = idx;
  return S_OK;
}

// Adds count sectors at the end of a chain, keeping the sector list and the table in step one
// sector at a time. On failure the sectors added so far stay linked. The references may point into
// entries_, which is not resized by anything called here.
HRESULT CompoundFile::GrowChain(std::vector<uint32_t>& chain, uint32_t& start, size_t count, bool mini) {
  for (size_t k = 0; k < count; ++k) {
    uint32_t idx;
    HRESULT hr = mini ? TakeMiniSector(&idx) : TakeSector(&idx);
    if (FAILED(hr)) return hr;
    if (chain.empty()) {
      // The first sector has no predecessor to link from, so the entry's start takes its number.
      start = idx;
    } else if (mini) {
      SetMiniFat(chain.back(), idx);
    } else {
      SetFat(chain.back(), idx);
    }
    chain.push_back(idx);
  }
  return S_OK;
}

// Keeps the first count sectors and frees the rest; a count at or above the chain's length frees
// nothing. The bytes in freed sectors are not cleared, which is why growth is followed by
// ZeroFill.
void CompoundFile::ShrinkChain(std::vector<uint32_t>& chain, uint32_t& start, size_t count, bool mini) {
  std::vector<uint32_t>& table = mini ? miniFat_ : fat_;
  for (size_t i = count; i < chain.size(); ++i) {
    if (chain[i] < table.size()) mini ? SetMiniFat(chain[i], kFreeSect) : SetFat(chain[i], kFreeSect);
  }
  if (count == 0) {
    start = kEndOfChain;
  } else if (count < chain.size() && chain[count - 1] < table.size()) {
    // The last sector kept still points to a freed one; without the end mark the chain would run
    // on into sectors that others may take.
    table[chain[count - 1]] = kEndOfChain;
  }
  chain.resize(std::min(count, chain.size()));
}

// ---------------------------------------------------------------------------------------------
// Stream data

uint64_t CompoundFile::MaxStreamSize() const {
  // Version 3 keeps only 32 bits of a size, as LoadDirectory shows; otherwise the highest sector
  // number sets the limit.
  return major_ == 3 ? 0xFFFFFFFFull : static_cast<uint64_t>(kMaxRegSect) * sectorSize_;
}

HRESULT CompoundFile::IoRegular(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* buffer, size_t size,
                                bool write) {
  while (size > 0) {
    uint64_t idx = offset / sectorSize_;
    uint32_t within = static_cast<uint32_t>(offset % sectorSize_);
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    // first stays at the head of the run while idx moves on. For chain 7, 8, 9, 20 with 512-byte
    // sectors, 2048 bytes from offset 0 become one call of 1536 bytes at sector 7 and one of 512
    // at sector 20.
    uint32_t first = chain[idx];
    size_t len = std::min<size_t>(size, sectorSize_ - within);
    // Neighbouring sectors that follow each other in the file go in one call.
    while (len < size && idx + 1 < chain.size() && chain[idx + 1] == chain[idx] + 1) {
      ++idx;
      len += std::min<size_t>(size - len, sectorSize_);
    }
    uint64_t at = SectorOffset(first) + within;
    HRESULT hr;
    if (write) {
      hr = backing_->WriteAt(at, buffer, len);
    } else {
      size_t got = 0;
      hr = backing_->ReadAt(at, buffer, len, &got);
      // As in ReadSector, what a file cut short no longer holds reads as zeros.
      if (SUCCEEDED(hr) && got < len) std::memset(buffer + got, 0, len - got);
    }
    if (FAILED(hr)) return hr;
    buffer += len;
    offset += len;
    size -= len;
  }
  return S_OK;
}

// Turns mini sector numbers into offsets within the root's data and leaves the rest to IoRegular.
// Mini sector 10 starts at byte 640, which is byte 128 of the root's second sector when sectors
// have 512 bytes.
HRESULT CompoundFile::IoMini(const std::vector<uint32_t>& chain, uint64_t offset, uint8_t* buffer, size_t size,
                             bool write) {
  HRESULT hr = EnsureChain(kRootId);
  if (FAILED(hr)) return hr;
  const Entry& root = entries_[kRootId];
  while (size > 0) {
    uint64_t idx = offset / kMiniSectorSize;
    uint32_t within = static_cast<uint32_t>(offset % kMiniSectorSize);
    if (idx >= chain.size()) return STG_E_DOCFILECORRUPT;
    uint32_t first = chain[idx];
    size_t len = std::min<size_t>(size, kMiniSectorSize - within);
    while (len < size && idx + 1 < chain.size() && chain[idx + 1] == chain[idx] + 1) {
      ++idx;
      len += std::min<size_t>(size - len, kMiniSectorSize);
    }
    uint64_t at = static_cast<uint64_t>(first) * kMiniSectorSize + within;
    // Measured against the sectors the root really has, so a mini sector number beyond them is
    // reported as damage.
    if (at + len > root.chain.size() * static_cast<uint64_t>(sectorSize_)) return STG_E_DOCFILECORRUPT;
    hr = IoRegular(root.chain, at, buffer, len, write);
    if (FAILED(hr)) return hr;
    buffer += len;
    offset += len;
    size -= len;
  }
  return S_OK;
}

// The entry's size alone decides which table its chain belongs to, so size and chain must agree at
// each call. The range is not checked against the size; Read clips it and Write grows the stream
// first.
HRESULT CompoundFile::Io(uint32_t id, uint64_t offset, uint8_t* buffer, size_t size, bool write) {
  HRESULT hr = EnsureChain(id);
  if (FAILED(hr)) return hr;
  const Entry& e = entries_[id];
  if (e.size < kMiniStreamCutoff) return IoMini(e.chain, offset, buffer, size, write);
  return IoRegular(e.chain, offset, buffer, size, write);
}

HRESULT CompoundFile::Read(uint32_t id, uint64_t offset, void* buffer, size_t size, size_t* got) {
  *got = 0;
  if (entries_[id].type != kTypeStream) return STG_E_INVALIDFUNCTION;
  uint64_t end = entries_[id].size;
  // Reading at or past the end is no error; it gives zero bytes.
  if (offset >= end || size == 0) return S_OK;
  size_t n = static_cast<size_t>(std::min<uint64_t>(size, end - offset));
  HRESULT hr;
  try {
    hr = Io(id, offset, static_cast<uint8_t*>(buffer), n, false);
  } catch (const std::bad_alloc&) {
    hr = STG_E_INSUFFICIENTMEMORY;
  }
  // On failure *got stays 0, even if part of the buffer has been filled.
  if (SUCCEEDED(hr)) *got = n;
  return hr;
}

// Clears a range that the chain must already cover. Sectors taken from the free ones still hold
// old bytes, which would otherwise show up as stream data.
HRESULT CompoundFile::ZeroFill(uint32_t id, uint64_t from, uint64_t to) {
  static const uint8_t zeros[16384] = {};
  while (from < to) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, to - from));
    // Io shares one pointer type for both directions; when writing it does not change the buffer,
    // so the cast is harmless to the constant zeros.
    HRESULT hr = Io(id, from, const_cast<uint8_t*>(zeros), n, true);
    if (FAILED(hr)) return hr;
    from += n;
  }
  return S_OK;
}

// Fits chain and size to the new length and moves the data when the kind of sector changes. Bytes
// gained are not cleared here; Write and Resize see to that.
HRESULT CompoundFile::ResizeChain(uint32_t id, uint64_t size) {
  HRESULT hr = EnsureChain(id);
  if (FAILED(hr)) return hr;
  Entry& e = entries_[id];
  bool oldMini = e.size < kMiniStreamCutoff;
  // With the cut-off at 4096, growing from 4000 to 4095 bytes stays in the mini stream, and 4096
  // moves to ordinary sectors.
  bool newMini = size < kMiniStreamCutoff;
  if (oldMini == newMini) {
    uint64_t need = CeilDiv(size, newMini ? kMiniSectorSize : sectorSize_);
    if (need > e.chain.size()) {
      hr = GrowChain(e.chain, e.start, static_cast<size_t>(need - e.chain.size()), newMini);
      if (FAILED(hr)) return hr;
    } else {
      ShrinkChain(e.chain, e.start, static_cast<size_t>(need), newMini);
    }
    entries_[id].size = size;
    return S_OK;
  }
  // Crossing the cut-off moves the data between the mini stream and ordinary sectors; less
  // than 4096 bytes ever move.
  size_t keep = static_cast<size_t>(std::min(e.size, size));
  std::vector<uint8_t> data(keep);
  if (keep) {
    // The data must be read while size and chain still describe its old place.
    hr = Io(id, 0, data.data(), keep, false);
    if (FAILED(hr)) return hr;
  }
  ShrinkChain(e.chain, e.start, 0, oldMini);
  // The new size has to be set before the data is written back, because Io picks the table by it.
  entries_[id].size = size;
  Entry& f = entries_[id];
  hr = GrowChain(f.chain, f.start, static_cast<size_t>(CeilDiv(size, newMini ? kMiniSectorSize : sectorSize_)), newMini);
  if (FAILED(hr)) return hr;
  if (keep) hr = Io(id, 0, data.data(), keep, true);
  return hr;
}

HRESULT CompoundFile::Write(uint32_t id, uint64_t offset, const void* data, size_t size) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (entries_[id].type != kTypeStream) return STG_E_INVALIDFUNCTION;
  if (size == 0) return S_OK;
  uint64_t limit = MaxStreamSize();
  // Compared by subtraction, because offset + size could wrap; offset is known to be within the
  // limit by then.
  if (offset > limit || size > limit - offset) return STG_E_MEDIUMFULL;
  try {
    uint64_t end = offset + size;
    uint64_t old = entries_[id].size;
    if (end > old) {
      HRESULT hr = ResizeChain(id, end);
      if (FAILED(hr)) return hr;
      // The gap must read as zeros: 10 bytes written at 1000 into a stream of 600 bytes clear
      // bytes 600 to 999 first.
      if (offset > old) {
        hr = ZeroFill(id, old, offset);
        if (FAILED(hr)) return hr;
      }
    }
    return Io(id, offset, const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), size, true);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

HRESULT CompoundFile::Resize(uint32_t id, uint64_t size) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (entries_[id].type != kTypeStream) return STG_E_INVALIDFUNCTION;
  if (size > MaxStreamSize()) return STG_E_MEDIUMFULL;
  try {
    uint64_t old = entries_[id].size;
    if (old == size) return S_OK;
    HRESULT hr = ResizeChain(id, size);
    // ZeroFill goes through Io and needs the grown chain, so it can only follow ResizeChain.
    if (SUCCEEDED(hr) && size > old) hr = ZeroFill(id, old, size);
    return hr;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing the structure

void CompoundFile::BuildTree(const std::vector<uint32_t>& sorted, size_t lo, size_t hi, int depth, int redDepth,
                             uint32_t* root, std::vector<uint32_t>& left, std::vector<uint32_t>& right,
                             std::vector<uint8_t>& color) const {
  // A tree split at the middle has every level but the last full; colouring the last
  // level red (when it is partial) gives every path the same number of black nodes.
  if (lo >= hi) {
    *root = kNoStream;
    return;
  }
  // The range is [lo, hi). Five names put index 2 on top, 1 and 4 below it, and 0 and 3 on the
  // last level.
  size_t mid = lo + (hi - lo) / 2;
  uint32_t id = sorted[mid];
  *root = id;
  color[id] = depth >= redDepth ? kRed : kBlack;
  // Names before the middle go left and those after it go right, so the tree keeps the list's
  // order. Halving keeps the recursion shallow.
  BuildTree(sorted, lo, mid, depth + 1, redDepth, &left[id], left, right, color);
  BuildTree(sorted, mid + 1, hi, depth + 1, redDepth, &right[id], left, right, color);
}

HRESULT CompoundFile::WriteTable(const std::vector<uint32_t>& table, std::vector<uint32_t>& written,
                                 const std::vector<uint32_t>& sectors) {
  std::vector<uint8_t> sec(sectorSize_);
  for (size_t k = 0; k < sectors.size(); ++k) {
    size_t base = k * perSector_;
    if (base + perSector_ > table.size()) break;
    // A sector that was not in the written copy before counts as changed.
    bool same = written.size() >= base + perSector_ &&
                std::memcmp(written.data() + base, table.data() + base, perSector_ * 4) == 0;
    if (same) continue;
    for (uint32_t i = 0; i < perSector_; ++i) PutLE<uint32_t>(sec.data() + 4 * i, table[base + i]);
    HRESULT hr = backing_->WriteAt(SectorOffset(sectors[k]), sec.data(), sectorSize_);
    if (FAILED(hr)) return hr;
  }
  // Taken over only after every changed sector is out. After a failure the old copy remains, and
  // the next Flush finds the differences again.
  written = table;
  return S_OK;
}

// Writes the directory, mini FAT, DIFAT, FAT and header in that order, then sets the file's
// length. Does nothing on a read-only file. It does not call Sync, so the bytes may still be on
// their way to the medium when it returns.
HRESULT CompoundFile::Flush() {
  if (!writable_) return S_OK;
  try {
    const size_t count = entries_.size();
    // Every sector the directory needs is allocated before the FAT is written.
    size_t dirSectors = count * kEntrySize / sectorSize_;
    uint32_t dirStart = dirChain_.empty() ? kEndOfChain : dirChain_[0];
    if (dirChain_.size() < dirSectors) {
      HRESULT hr = GrowChain(dirChain_, dirStart, dirSectors - dirChain_.size(), false);
      if (FAILED(hr)) return hr;
    }

    std::vector<uint32_t> left(count, kNoStream), right(count, kNoStream), child(count, kNoStream);
    std::vector<uint8_t> color(count, kBlack);
    for (size_t i = 0; i < count; ++i) {
      const Entry& e = entries_[i];
      if (e.type != kTypeStorage && e.type != kTypeRoot) continue;
      size_t n = e.children.size();
      // For 5 children, 1 and 3 fit and 7 does not, so full is 2 and the nodes at depth 2 become
      // red. For 3 children full is also 2, but no node lies that deep and all stay black.
      int full = 0;
      while ((size_t{2} << full) - 1 <= n) ++full;  // levels that are complete
      BuildTree(e.children, 0, n, 0, full, &child[i], left, right, color);
    }
    // Root is always black.
    color[kRootId] = kBlack;

    std::vector<uint8_t> dir(dirChain_.size() * sectorSize_, 0);
    for (size_t i = 0; i < dir.size() / kEntrySize; ++i) {
      uint8_t* p = dir.data() + i * kEntrySize;
      // Unused entries need these marks too: a link of zero would name entry 0, the root.
      PutLE<uint32_t>(p + 68, kNoStream);
      PutLE<uint32_t>(p + 72, kNoStream);
      PutLE<uint32_t>(p + 76, kNoStream);
      if (i >= count) continue;
      const Entry& e = entries_[i];
      if (e.type == kTypeEmpty) continue;
      for (size_t c = 0; c < e.name.size() && c < kMaxNameChars; ++c) PutLE<uint16_t>(p + 2 * c, e.name[c]);
      // Length in bytes with the closing zero: the 10 units of "Root Entry" give 22.
      PutLE<uint16_t>(p + 64, static_cast<uint16_t>((std::min(e.name.size(), kMaxNameChars) + 1) * 2));
      p[66] = e.type;
      p[67] = color[i];
      PutLE<uint32_t>(p + 68, left[i]);
      PutLE<uint32_t>(p + 72, right[i]);
      PutLE<uint32_t>(p + 76, child[i]);
      PutClsid(p + 80, e.clsid);
      PutLE<uint32_t>(p + 96, e.stateBits);
      if (e.type == kTypeStorage) {
        PutLE<uint64_t>(p + 100, e.ctime);
        PutLE<uint64_t>(p + 108, e.mtime);
      } else if (e.type == kTypeRoot) {
        // The root's creation time is left at zero.
        PutLE<uint64_t>(p + 108, e.mtime);
      }
      if (e.type == kTypeStorage) {
        PutLE<uint32_t>(p + 116, 0);
        PutLE<uint64_t>(p + 120, 0);
      } else {
        // A stream that was never touched has no chain in memory, so the start read from the file
        // is written back unchanged.
        PutLE<uint32_t>(p + 116, e.chainLoaded ? (e.chain.empty() ? kEndOfChain : e.chain[0]) : e.start);
        PutLE<uint64_t>(p + 120, e.size);
      }
    }
    for (size_t k = 0; k < dirChain_.size(); ++k) {
      size_t off = k * sectorSize_;
      if (dirWritten_.size() >= off + sectorSize_ &&
          std::memcmp(dirWritten_.data() + off, dir.data() + off, sectorSize_) == 0)
        continue;
      HRESULT hr = backing_->WriteAt(SectorOffset(dirChain_[k]), dir.data() + off, sectorSize_);
      if (FAILED(hr)) return hr;
    }
    // Replaced only after the last sector is written, so a Flush that failed earlier is made up
    // for by the next one.
    dirWritten_ = std::move(dir);

    HRESULT hr = WriteTable(miniFat_, miniFatWritten_, miniFatChain_);
    if (FAILED(hr)) return hr;

    // DIFAT sectors beyond the header.
    std::vector<uint8_t> sec(sectorSize_);
    for (size_t k = 0; k < difatSectors_.size(); ++k) {
      for (uint32_t i = 0; i + 1 < perSector_; ++i) {
        // The slots continue after the header's 109: with 512-byte sectors, the second DIFAT
        // sector begins with number 109 + 127 = 236.
        size_t j = kHeaderDifat + k * (perSector_ - 1) + i;
        PutLE<uint32_t>(sec.data() + 4 * i, j < fatSectors_.size() ? fatSectors_[j] : kFreeSect);
      }
      PutLE<uint32_t>(sec.data() + 4 * (perSector_ - 1), k + 1 < difatSectors_.size() ? difatSectors_[k + 1] : kEndOfChain);
      hr = backing_->WriteAt(SectorOffset(difatSectors_[k]), sec.data(), sectorSize_);
      if (FAILED(hr)) return hr;
    }
    hr = WriteTable(fat_, fatWritten_, fatSectors_);
    if (FAILED(hr)) return hr;

    std::vector<uint8_t> h(kHeaderSize, 0);
    std::memcpy(h.data(), kSignature, 8);
    PutClsid(h.data() + 8, headerClsid_);
    PutLE<uint16_t>(h.data() + 24, minor_);
    PutLE<uint16_t>(h.data() + 26, major_);
    PutLE<uint16_t>(h.data() + 28, 0xFFFE);
    PutLE<uint16_t>(h.data() + 30, major_ == 4 ? 12 : 9);
    PutLE<uint16_t>(h.data() + 32, 6);
    // Version 3 requires zero here; the count of directory sectors is kept in version 4 only.
    PutLE<uint32_t>(h.data() + 40, major_ == 4 ? static_cast<uint32_t>(dirChain_.size()) : 0);
    PutLE<uint32_t>(h.data() + 44, static_cast<uint32_t>(fatSectors_.size()));
    // dirChain_ has at least one sector: Load rejects an empty one and Create takes the first.
    PutLE<uint32_t>(h.data() + 48, dirChain_[0]);
    PutLE<uint32_t>(h.data() + 52, transactionSig_);
    PutLE<uint32_t>(h.data() + 56, kMiniStreamCutoff);
    PutLE<uint32_t>(h.data() + 60, miniFatChain_.empty() ? kEndOfChain : miniFatChain_[0]);
    PutLE<uint32_t>(h.data() + 64, static_cast<uint32_t>(miniFatChain_.size()));
    PutLE<uint32_t>(h.data() + 68, difatSectors_.empty() ? kEndOfChain : difatSectors_[0]);
    PutLE<uint32_t>(h.data() + 72, static_cast<uint32_t>(difatSectors_.size()));
    for (size_t i = 0; i < kHeaderDifat; ++i)
      PutLE<uint32_t>(h.data() + 76 + 4 * i, i < fatSectors_.size() ? fatSectors_[i] : kFreeSect);
    if (h != headerWritten_) {
      // The header follows the tables it points to, and only its 512 bytes are written, also when
      // the first sector has 4096.
      hr = backing_->WriteAt(0, h.data(), kHeaderSize);
      if (FAILED(hr)) return hr;
      headerWritten_ = std::move(h);
    }

    // The file ends after the last sector in use; free sectors at the end are cut off.
    size_t last = fat_.size();
    while (last > 0 && fat_[last - 1] == kFreeSect) --last;
    // One more for the header's sector: if sector 10 is the highest in use, last is 11 and the
    // file is 12 sectors long.
    uint64_t want = static_cast<uint64_t>(last + 1) * sectorSize_;
    if (backing_->Size() != want) {
      // This can also lengthen the file, for example when its last sector in use was cut short.
      hr = backing_->SetSize(want);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
}

}  // namespace platform::storage
