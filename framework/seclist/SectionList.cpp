/*
 * Keeps a program image as a sorted list of disjoint ranges in the 32-bit address space, each with
 * an optional heap buffer. AddRange finds the place of a new range and, depending on the mode,
 * refuses an overlap, merges it or joins touching neighbours, with Combine building the common
 * buffer. A range can be added without data and filled later through InsertData, which allocates
 * the buffer on first use. The list owns its sections as raw pointers. Adding, inserting, removing
 * and stepping through sections share one cursor, m_pos, so a call of one kind can change where
 * the next one starts.
 */
#include "framework/seclist/SectionList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace SectionList {

namespace {

// One past the highest address. It needs 64 bits, and so do the sums compared with it.
constexpr uint64_t kAddressLimit = 0x100000000ull;

// True when start .. start + size - 1 stays inside the 32-bit address space.
bool RangeFits(ULONG start, uint64_t size) { return size != 0 && start + size <= kAddressLimit; }

// Indexed by the error code, so the order must follow the values of tagError; code 21, for
// example, is "start address found". Texts with %d receive the line number.
const char* const kErrorTexts[] = {
    nullptr,
    "out of memory",
    "invalid section size",
    "address not in section",
    "offset not in section",
    "section has no data",
    "section overlap error",
    "invalid stream signature",
    "too many sections",
    "file not found",
    "create file failed",
    "invalid stream",
    "read from stream failed",
    "write to stream failed",
    "invalid data in stream",
    "invalid record in line %d",
    "invalid checksum in line %d",
    "no end record found",
    "unknown record type found in line %d",
    "invalid buffer size",
    "comment line found",
    "start address found",
    "resource not found",
    "invalid file structure",
    "invalid file type",
    "unknown file type",
    "function not implemented",
};

// The text of code with the line number put in; empty for code 0 and unknown codes.
std::string MessageText(tagError code, ULONG line) {
  if (code <= 0 || code >= static_cast<int32_t>(std::size(kErrorTexts))) return {};
  std::string text = kErrorTexts[code];
  size_t pos = text.find("%d");
  if (pos != std::string::npos) text.replace(pos, 2, std::to_string(line));
  return text;
}

}  // namespace

// Returns 0 and leaves the buffer alone when the code has no text or the text does not fit; it
// never cuts a text short. size includes the terminating zero, so "out of memory" with its 13
// characters needs 14.
int GetErrorMessage(char* buffer, ULONG size, tagError code, ULONG line) {
  std::string text = MessageText(code, line);
  if (text.empty() || buffer == nullptr || text.size() + 1 > size) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

int GetErrorMessage(std::string& text, tagError code, ULONG line) {
  // The longest text, "unknown record type found in line " with a ten-digit number, takes 45 bytes
  // with its zero.
  char buffer[64];
  if (!GetErrorMessage(buffer, sizeof buffer, code, line)) return 0;
  text = buffer;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// CSection

CSection::CSection(const CSection& other)
    : m_start(other.m_start), m_size(other.m_size), m_selected(other.m_selected),
      m_addData(other.m_addData) {
  // The copy gets a buffer of its own, because each section frees its buffer in the destructor.
  if (other.m_data) {
    m_data = static_cast<BYTE*>(std::malloc(m_size));
    if (!m_data) throw std::bad_alloc();
    std::memcpy(m_data, other.m_data, m_size);
  }
}

CSection& CSection::operator=(const CSection& other) {
  if (this == &other) return *this;
  BYTE* data = nullptr;
  if (other.m_data) {
    // The new buffer is ready before the old one is freed, so a failed allocation leaves this
    // section as it was.
    data = static_cast<BYTE*>(std::malloc(other.m_size));
    if (!data) throw std::bad_alloc();
    std::memcpy(data, other.m_data, other.m_size);
  }
  std::free(m_data);
  m_data = data;
  m_start = other.m_start;
  m_size = other.m_size;
  m_selected = other.m_selected;
  m_addData = other.m_addData;
  return *this;
}

// Buffers come from malloc or realloc, never from new, so that they can grow with realloc; free is
// the matching release.
CSection::~CSection() { std::free(m_data); }

namespace {

// Large images (program files of many megabytes) are backed by huge pages where the system
// offers them on request: touching a fresh buffer page by page otherwise costs more than
// reading the file. The buffer stays an ordinary C heap block.
void AdviseHugePages(BYTE* buffer, size_t size) {
  constexpr size_t kHugeThreshold = 4u << 20;
  if (size < kHugeThreshold) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // madvise wants a page-aligned start, and the advice must not reach into neighbouring heap
  // blocks, so the start is rounded up and the end down. With 4096-byte pages a buffer at 7010 hex
  // is advised from 8000 on.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(page - 1);
  // The result is ignored: if the system declines, the buffer simply stays on ordinary pages.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// Bytes that no data ever reaches keep kEmptyByte. A null result means either size 0 or no memory;
// the callers rule out size 0 beforehand and so can read it as the latter.
BYTE* CSection::AllocBuffer(ULONG size) {
  if (size == 0) return nullptr;
  BYTE* buffer = static_cast<BYTE*>(std::malloc(size));
  if (buffer) {
    // This must come before the memset, which touches the pages for the first time.
    AdviseHugePages(buffer, size);
    std::memset(buffer, kEmptyByte, size);
  }
  return buffer;
}

// Takes ownership of buffer and frees the old one. The two may be the same block after a realloc,
// hence the comparison; a null buffer leaves a section without data.
void CSection::Adopt(ULONG start, ULONG size, BYTE* buffer) {
  if (buffer != m_data) std::free(m_data);
  m_data = buffer;
  m_start = start;
  m_size = size;
}

BOOL CSection::IsAddrInSection(ULONG address) const {
  // Comparing the distance from the start avoids computing the end: for start FFFFFF00 and size
  // 100 hex, start + size would wrap to 0.
  return m_size != 0 && address >= m_start && address - m_start < m_size;
}

// The sign tells InsertData which way to walk: -1 towards lower sections, 1 towards higher ones.
int CSection::CompareAddr(ULONG address) const {
  if (address < m_start) return -1;
  if (address - m_start >= m_size) return 1;
  return 0;
}

// With allocate set, the first access creates a buffer for the whole section, not just for the
// part that is asked for.
BYTE* CSection::GetBuffer(ULONG offset, BOOL allocate) {
  if (offset >= m_size) return nullptr;
  if (!m_data) {
    if (!allocate) return nullptr;
    m_data = AllocBuffer(m_size);
    if (!m_data) return nullptr;
  }
  return m_data + offset;
}

BYTE* CSection::GetBufferByAddr(ULONG address, BOOL allocate) {
  if (!IsAddrInSection(address)) return nullptr;
  return GetBuffer(address - m_start, allocate);
}

// Copies no further than the end of the section and reports the length in copied, which lets the
// list carry on in the next section. A null source still allocates the buffer and reports a
// length, but writes nothing.
tagError CSection::InsertDataByOffset(ULONG offset, ULONG count, const BYTE* source,
                                      ULONG* copied) {
  if (offset >= m_size) return ERR_OFFSET_NOT_IN_SECTION;
  BYTE* target = GetBuffer(offset, TRUE);
  if (!target) return ERR_OUT_OF_MEMORY;
  // Size 100, offset F0 and count 20 (hex) leave room for 10 bytes.
  ULONG n = std::min(count, m_size - offset);
  if (n && source) std::memcpy(target, source, n);
  if (copied) *copied = n;
  return ERR_NONE;
}

tagError CSection::InsertDataByAddr(ULONG address, ULONG count, const BYTE* source,
                                    ULONG* copied) {
  if (!IsAddrInSection(address)) return ERR_ADDRESS_NOT_IN_SECTION;
  return InsertDataByOffset(address - m_start, count, source, copied);
}

// Reading never allocates: a section without a buffer is an error, and this is tested before the
// offset. A null target only asks how many bytes are available.
tagError CSection::GetDataByOffset(ULONG offset, ULONG count, BYTE* target,
                                   ULONG* copied) const {
  if (!m_data) return ERR_SECTION_HAS_NO_DATA;
  if (offset >= m_size) return ERR_OFFSET_NOT_IN_SECTION;
  ULONG n = std::min(count, m_size - offset);
  if (n && target) std::memcpy(target, m_data + offset, n);
  if (copied) *copied = n;
  return ERR_NONE;
}

tagError CSection::GetDataByAddr(ULONG address, ULONG count, BYTE* target,
                                 ULONG* copied) const {
  if (!m_data) return ERR_SECTION_HAS_NO_DATA;
  if (!IsAddrInSection(address)) return ERR_ADDRESS_NOT_IN_SECTION;
  return GetDataByOffset(address - m_start, count, target, copied);
}

ULONG CSection::CalcCheckSum() const { return m_data ? CalcCheckSum(m_start, m_size) : 0; }

// The plain sum of the bytes, cut to the width of ULONG. The count is clipped at the section end,
// and an address outside or a section without data gives 0, just as a run of zero bytes does.
ULONG CSection::CalcCheckSum(ULONG address, ULONG count) const {
  if (!m_data || !IsAddrInSection(address)) return 0;
  ULONG offset = address - m_start;
  count = std::min(count, m_size - offset);
  const BYTE* p = m_data + offset;
  ULONG sum = 0;
  for (ULONG i = 0; i < count; ++i) sum += p[i];
  return sum;
}

tagError CSection::Init(ULONG start, ULONG size, BOOL allocate) {
  // This also refuses size 0. At start FFFFFFFF only size 1 fits.
  if (!RangeFits(start, size)) return ERR_INVALID_SECTION_SIZE;
  BYTE* buffer = nullptr;
  if (allocate) {
    // Allocated before the old buffer is released, so a failure leaves the section unchanged.
    buffer = AllocBuffer(size);
    if (!buffer) return ERR_OUT_OF_MEMORY;
  }
  // A buffer of the old size cannot serve the new range, so it goes in either case.
  Adopt(start, size, buffer);
  return ERR_NONE;
}

// data must hold size bytes and must not point into this section's own buffer, which is released
// before the copy.
tagError CSection::Init(ULONG start, ULONG size, const BYTE* data) {
  tagError error = Init(start, size, static_cast<BOOL>(data != nullptr));
  if (error == ERR_NONE && data) std::memcpy(m_data, data, size);
  return error;
}

// Moves or resizes the range while each byte keeps its address: bytes in both the old and the new
// range survive, and the rest is filled with kEmptyByte.
tagError CSection::Redim(ULONG newStart, ULONG newSize) {
  if (!RangeFits(newStart, newSize)) return ERR_INVALID_SECTION_SIZE;
  if (!m_data) {
    m_start = newStart;
    m_size = newSize;
    return ERR_NONE;
  }
  // The common part is lo up to, not including, hi. Going from 100..1FF to 180..27F gives lo 180
  // and hi 200, so 80 hex bytes move from offset 80 to offset 0.
  uint64_t lo = std::max<uint64_t>(m_start, newStart);
  uint64_t hi = std::min<uint64_t>(uint64_t(m_start) + m_size, uint64_t(newStart) + newSize);
  // No address in common, so no byte survives and the section is left without a buffer.
  if (lo >= hi) {
    Adopt(newStart, newSize, nullptr);
    return ERR_NONE;
  }
  BYTE* buffer;
  if (newStart == m_start && newSize > m_size) {
    // Growing at the end keeps every byte in place; realloc avoids a copy of large buffers.
    buffer = static_cast<BYTE*>(std::realloc(m_data, newSize));
    // A failed realloc keeps the old block, and m_data still points to it.
    if (!buffer) return ERR_OUT_OF_MEMORY;
    std::memset(buffer + m_size, kEmptyByte, newSize - m_size);
    // realloc may have released the old block, so m_data must change before Adopt, which would
    // otherwise free that block again.
    m_data = buffer;
  } else {
    // Shrinking comes here too, even when the start stays the same.
    buffer = AllocBuffer(newSize);
    if (!buffer) return ERR_OUT_OF_MEMORY;
    std::memcpy(buffer + (lo - newStart), m_data + (lo - m_start), hi - lo);
  }
  Adopt(newStart, newSize, buffer);
  return ERR_NONE;
}

BOOL CSection::AddAddressOffset(LONG offset) {
  // Widening first lets the lowest LONG value be negated without overflow.
  if (offset < 0) return AddAddressOffset(static_cast<ULONG>(-int64_t(offset)), TRUE);
  return AddAddressOffset(static_cast<ULONG>(offset), FALSE);
}

BOOL CSection::AddAddressOffset(ULONG offset, BOOL subtract) {
  if (subtract) {
    // Moving down can only fail at the start; the end moves down with it.
    if (m_start < offset) return FALSE;
    m_start -= offset;
    return TRUE;
  }
  // The whole range must stay below 2^32, not only its start.
  if (uint64_t(m_start) + offset + m_size > kAddressLimit) return FALSE;
  m_start += offset;
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CSectionList

CSectionList::CSectionList() : m_pos(m_sections.end()) {}

CSectionList::~CSectionList() { CleanupSectionList(); }

// Returns null with the reason in the last error. Without data the section gets no buffer.
CSection* CSectionList::NewSection(ULONG start, ULONG size, const BYTE* data) {
  if (size > m_maxSectionSize) {
    SetLastError(ERR_INVALID_SECTION_SIZE);
    return nullptr;
  }
  CSection* section = new (std::nothrow) CSection;
  if (!section) {
    SetLastError(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (SetLastError(section->Init(start, size, data)) != ERR_NONE) {
    delete section;
    return nullptr;
  }
  return section;
}

void CSectionList::DeleteSection(CSection* section) { delete section; }

void CSectionList::CleanupSectionList() {
  for (CSection* section : m_sections) DeleteSection(section);
  m_sections.clear();
  // The cursor pointed at an element that is gone now.
  m_pos = m_sections.end();
}

tagError CSectionList::AddSection(ULONG start, ULONG size, const BYTE* data, tagAddMode mode) {
  // Any other mode value counts as ADD_JOIN.
  if (mode != ADD_SEPARATE && mode != ADD_MERGE) mode = ADD_JOIN;
  return SetLastError(AddRange(start, size, data, mode));
}

// A range of size 0 never creates or changes a section.
tagError CSectionList::AddEmptyRange(ULONG start, tagAddMode mode) {
  for (CSection* section : m_sections) {
    // An empty range inside a section is harmless when merging and an overlap otherwise.
    if (section->IsAddrInSection(start)) return mode == ADD_MERGE ? ERR_NONE : ERR_SECTION_OVERLAP;
    // The test for 0 keeps start - 1 from wrapping to FFFFFFFF and matching a section that ends
    // there.
    if (mode != ADD_SEPARATE && start != 0 && section->GetEndAddr() == start - 1) return ERR_NONE;
    if (section->GetStartAddr() > start) break;
  }
  return ERR_INVALID_SECTION_SIZE;
}

// Makes target cover first..last with the bytes of the sections from..to, and then the new data.
// All of them must lie within first..last. The source sections stay in the list for the caller to
// delete, and on an error target is unchanged.
tagError CSectionList::Combine(CSection* target, ULONG first, ULONG last, Iter from, Iter to,
                               ULONG dataAddr, ULONG dataSize, const BYTE* data) {
  uint64_t size64 = uint64_t(last) - first + 1;
  // A range over the whole address space has 2^32 bytes, which ULONG cannot hold.
  if (size64 >= kAddressLimit) return ERR_INVALID_SECTION_SIZE;
  ULONG size = static_cast<ULONG>(size64);
  // One buffer among the parts is enough to need a common one; parts without data then appear as
  // kEmptyByte.
  bool needBuffer = data != nullptr || target->m_data != nullptr;
  for (Iter it = from; it != to && !needBuffer; ++it) needBuffer = (*it)->m_data != nullptr;
  if (!needBuffer) {
    target->m_start = first;
    target->m_size = size;
    return ERR_NONE;
  }
  BYTE* buffer;
  if (target->m_data && target->m_start == first && size >= target->m_size) {
    // The target keeps its place at the front: grow its buffer where it lies.
    buffer = static_cast<BYTE*>(std::realloc(target->m_data, size));
    if (!buffer) return ERR_OUT_OF_MEMORY;
    std::memset(buffer + target->m_size, kEmptyByte, size - target->m_size);
    target->m_data = buffer;
  } else {
    buffer = CSection::AllocBuffer(size);
    if (!buffer) return ERR_OUT_OF_MEMORY;
    if (target->m_data)
      std::memcpy(buffer + (target->m_start - first), target->m_data, target->m_size);
  }
  for (Iter it = from; it != to; ++it) {
    const CSection* source = *it;
    // from may be the target itself, whose bytes are already in place.
    if (source != target && source->m_data)
      std::memcpy(buffer + (source->m_start - first), source->m_data, source->m_size);
  }
  // Copied last, so new data replaces old bytes where they overlap.
  if (data) std::memcpy(buffer + (dataAddr - first), data, dataSize);
  target->Adopt(first, size, buffer);
  return ERR_NONE;
}

// Returns the code and leaves it to AddSection to record it.
tagError CSectionList::AddRange(ULONG start, ULONG size, const BYTE* data, tagAddMode mode) {
  if (size == 0) return AddEmptyRange(start, mode);
  if (!RangeFits(start, size)) return ERR_INVALID_SECTION_SIZE;
  const ULONG end = start + size - 1;

  if (m_sections.empty()) {
    CSection* section = NewSection(start, size, data);
    if (!section) return m_lastError;
    m_sections.push_back(section);
    m_pos = m_sections.begin();
    return ERR_NONE;
  }

  // A range without data right after the last section, which has none either, in the join
  // modes: the last section grows (the text readers' first pass adds record after record so).
  if (!data && mode != ADD_SEPARATE && start != 0) {
    CSection* last = m_sections.back();
    // Sections that already have a buffer take the general path below, which also grows the
    // buffer.
    if (!last->m_data && last->GetEndAddr() == start - 1 && uint64_t(last->m_size) + size <= m_maxSectionSize) {
      last->m_size += size;
      m_pos = std::prev(m_sections.end());
      return ERR_NONE;
    }
  }

  // The first section that does not end before start. Sections are sorted and disjoint, so the
  // walk may begin at the current or the last section when that one still ends before start;
  // readers add in address order and so find their place at once.
  Iter it = m_sections.begin();
  if (m_sections.back()->GetEndAddr() < start) {
    it = std::prev(m_sections.end());
  } else if (m_pos != m_sections.end() && (*m_pos)->GetEndAddr() < start) {
    it = m_pos;
  }
  while (it != m_sections.end() && (*it)->GetEndAddr() < start) ++it;

  // Sections from it up to (not including) next overlap the new range.
  Iter next = it;
  while (next != m_sections.end() && (*next)->GetStartAddr() <= end) ++next;

  // Merging 180..37F into 100..1FF and 300..3FF gives first 100 and last 3FF: the first section
  // grows over all of it and the second goes. A section that only touches the result stays
  // separate.
  if (next != it) {
    if (mode != ADD_MERGE) return ERR_SECTION_OVERLAP;
    CSection* target = *it;
    ULONG first = std::min(start, target->GetStartAddr());
    ULONG last = std::max(end, (*std::prev(next))->GetEndAddr());
    tagError error = Combine(target, first, last, it, next, start, size, data);
    if (error != ERR_NONE) return error;
    // Only now, as Combine has copied their bytes.
    for (Iter del = std::next(it); del != next; ++del) DeleteSection(*del);
    m_sections.erase(std::next(it), next);
    m_pos = it;
    return ERR_NONE;
  }

  // No overlap: it is the insertion point. A successor that starts right after the new range is
  // absorbed in the join modes.
  Iter successor = m_sections.end();
  // end + 1 would wrap to 0 for a range that ends at FFFFFFFF; such a range has no successor.
  if (mode != ADD_SEPARATE && it != m_sections.end() && end != 0xFFFFFFFFu &&
      (*it)->GetStartAddr() == end + 1)
    successor = it;

  // end() stands for "no predecessor".
  Iter pred = it == m_sections.begin() ? m_sections.end() : std::prev(it);
  if (mode != ADD_SEPARATE && pred != m_sections.end() && start != 0 &&
      (*pred)->GetEndAddr() == start - 1 &&
      uint64_t((*pred)->GetSize()) + size <= m_maxSectionSize) {
    CSection* target = *pred;
    ULONG last = end;
    Iter to = it;
    // The new range may close the gap between two sections: 200..2FF between 100..1FF and 300..3FF
    // leaves one section 100..3FF. If the result would fill the whole address space, the successor
    // stays on its own.
    if (successor != m_sections.end() &&
        uint64_t((*successor)->GetEndAddr()) - target->GetStartAddr() + 1 < kAddressLimit) {
      last = (*successor)->GetEndAddr();
      to = std::next(successor);
    } else {
      // Cleared so that the successor is not deleted below.
      successor = m_sections.end();
    }
    tagError error = Combine(target, target->GetStartAddr(), last, pred, to, start, size, data);
    if (error != ERR_NONE) return error;
    if (successor != m_sections.end()) {
      DeleteSection(*successor);
      m_sections.erase(successor);
    }
    m_pos = pred;
    return ERR_NONE;
  }

  CSection* section = NewSection(start, size, data);
  if (!section) return m_lastError;
  if (successor != m_sections.end() &&
      uint64_t((*successor)->GetEndAddr()) - start + 1 < kAddressLimit) {
    // The new section already holds its data, so none is passed here and only the successor's
    // bytes are added.
    tagError error = Combine(section, start, (*successor)->GetEndAddr(), successor,
                             std::next(successor), 0, 0, nullptr);
    if (error != ERR_NONE) {
      // The section is not in the list yet, so nothing else would free it.
      DeleteSection(section);
      return SetLastError(error);
    }
    DeleteSection(*successor);
    *successor = section;
    // The new section has taken over the successor's place, which keeps the list sorted.
    m_pos = successor;
    return ERR_NONE;
  }
  // Inserting before the first section that lies higher keeps the order.
  m_pos = m_sections.insert(it, section);
  return ERR_NONE;
}

// Fills existing sections and never creates one. Data may run on through sections that touch, but
// it stops at the first gap and still returns ERR_NONE, so only copied tells whether everything
// was written.
tagError CSectionList::InsertData(ULONG address, ULONG count, const BYTE* data, ULONG* copied) {
  if (copied) *copied = 0;
  if (m_sections.empty()) return SetLastError(ERR_ADDRESS_NOT_IN_SECTION);
  // Within the current section's buffer (readers insert record after record there).
  if (m_pos != m_sections.end()) {
    CSection* section = *m_pos;
    // An address below the section wraps to a large offset. As no section reaches past 2^32, that
    // offset is never below m_size, and one comparison covers both sides.
    const ULONG offset = address - section->m_start;
    if (section->m_data && offset < section->m_size && count <= section->m_size - offset) {
      if (count && data) std::memcpy(section->m_data + offset, data, count);
      if (copied) *copied = count;
      return SetLastError(ERR_NONE);
    }
  }
  // The search starts at the cursor and walks towards the address; an address in a gap between two
  // sections ends it with an error.
  Iter it = m_pos != m_sections.end() ? m_pos : m_sections.begin();
  int direction = (*it)->CompareAddr(address);
  while (direction != 0) {
    if (direction > 0) {
      ++it;
      if (it == m_sections.end() || address < (*it)->GetStartAddr())
        return SetLastError(ERR_ADDRESS_NOT_IN_SECTION);
    } else {
      if (it == m_sections.begin() || address > (*std::prev(it))->GetEndAddr()) {
        if (it != m_sections.begin()) --it;
        return SetLastError(ERR_ADDRESS_NOT_IN_SECTION);
      }
      --it;
    }
    direction = (*it)->CompareAddr(address);
  }

  ULONG done = 0;
  // Writing 20 hex bytes at 1F0 into sections 100..1FF and 200..2FF puts 10 in each.
  for (;;) {
    m_pos = it;
    CSection* section = *it;
    ULONG n = 0;
    tagError error = section->InsertDataByAddr(address, count - done, data + done, &n);
    if (error != ERR_NONE) {
      // Bytes written to earlier sections stay, and copied counts them.
      if (copied) *copied = done;
      return SetLastError(error);
    }
    done += n;
    // A section that ends at FFFFFFFF has no successor, and its end + 1 would wrap to 0.
    if (done >= count || section->GetEndAddr() == 0xFFFFFFFFu) break;
    Iter following = std::next(it);
    if (following == m_sections.end() ||
        (*following)->GetStartAddr() != section->GetEndAddr() + 1)
      break;
    it = following;
    address = section->GetEndAddr() + 1;
  }
  if (copied) *copied = done;
  return SetLastError(ERR_NONE);
}

ULONG CSectionList::GetSectionCount(BOOL unselectedOnly) const {
  // TRUE counts the sections that are not selected; GetSelection counts the others.
  if (!unselectedOnly) return GetSectionCount();
  return static_cast<ULONG>(std::count_if(m_sections.begin(), m_sections.end(),
                                          [](const CSection* s) { return !s->IsSelected(); }));
}

ULONG CSectionList::GetSelection() const {
  return static_cast<ULONG>(std::count_if(m_sections.begin(), m_sections.end(),
                                          [](const CSection* s) { return s->IsSelected(); }));
}

void CSectionList::SetSelection(BOOL selected) {
  for (CSection* section : m_sections) section->SetSelection(selected);
}

void CSectionList::InvertSelection() {
  for (CSection* section : m_sections) section->InvertSelection();
}

// Sets the cursor for a walk with GetNextSection. The list must not be changed through other
// cursor-moving calls during the walk.
CSection* CSectionList::GetFirstSection(BOOL selectedOnly) {
  m_pos = m_sections.begin();
  if (m_pos == m_sections.end()) return nullptr;
  if (selectedOnly && !(*m_pos)->IsSelected()) return GetNextSection(TRUE);
  return *m_pos;
}

CSection* CSectionList::GetLastSection(BOOL selectedOnly) {
  if (m_sections.empty()) {
    m_pos = m_sections.end();
    return nullptr;
  }
  m_pos = std::prev(m_sections.end());
  if (selectedOnly && !(*m_pos)->IsSelected()) return GetPrevSection(TRUE);
  return *m_pos;
}

// Once the walk has run off the end the cursor stays there, and further calls return null until
// another call sets it.
CSection* CSectionList::GetNextSection(BOOL selectedOnly) {
  if (m_sections.empty() || m_pos == m_sections.end()) return nullptr;
  do {
    ++m_pos;
    if (m_pos == m_sections.end()) return nullptr;
  } while (selectedOnly && !(*m_pos)->IsSelected());
  return *m_pos;
}

// From the end position this steps back to the last section. At the first section it returns null
// and leaves the cursor there.
CSection* CSectionList::GetPrevSection(BOOL selectedOnly) {
  if (m_sections.empty()) return nullptr;
  do {
    if (m_pos == m_sections.begin()) return nullptr;
    --m_pos;
  } while (selectedOnly && !(*m_pos)->IsSelected());
  return *m_pos;
}

// Counts from 0. An index past the last section returns null and leaves the cursor at the end.
CSection* CSectionList::GetSectionByIndex(ULONG index) {
  m_pos = m_sections.begin();
  for (ULONG i = 0; i < index && m_pos != m_sections.end(); ++i) ++m_pos;
  return m_pos == m_sections.end() ? nullptr : *m_pos;
}

CSection* CSectionList::GetCurrentSection() const {
  return m_pos == m_sections.end() ? nullptr : *m_pos;
}

// Leaves the cursor alone. The sections are sorted, so the search stops at the first one that
// starts above the address.
CSection* CSectionList::GetSectionByAddr(ULONG address) const {
  for (CSection* section : m_sections) {
    if (section->IsAddrInSection(address)) return section;
    if (section->GetStartAddr() > address) break;
  }
  return nullptr;
}

template <class Pred>
void CSectionList::RemoveIf(Pred pred) {
  for (Iter it = m_sections.begin(); it != m_sections.end();) {
    if (pred(*it)) {
      DeleteSection(*it);
      it = m_sections.erase(it);
    } else {
      ++it;
    }
  }
  // The old cursor may have been erased, so it restarts at the first remaining section.
  m_pos = m_sections.begin();
}

void CSectionList::RemoveSections(BOOL selectedOnly) {
  RemoveIf([selectedOnly](const CSection* s) { return !selectedOnly || s->IsSelected(); });
}

void CSectionList::RemoveCurrentSection() {
  if (m_pos == m_sections.end()) return;
  DeleteSection(*m_pos);
  // The cursor moves on to the section after the removed one.
  m_pos = m_sections.erase(m_pos);
}

void CSectionList::RemoveSectionByIndex(ULONG index) {
  if (GetSectionByIndex(index)) RemoveCurrentSection();
}

BOOL CSectionList::AddAddressOffset(LONG offset) {
  if (offset < 0) return AddAddressOffset(static_cast<ULONG>(-int64_t(offset)), TRUE);
  return AddAddressOffset(static_cast<ULONG>(offset), FALSE);
}

BOOL CSectionList::AddAddressOffset(ULONG offset, BOOL subtract) {
  // The sections move in order and the first that cannot move stops the walk. When the moved
  // sections would then reach into the first unmoved one, nothing moves: the list must stay
  // sorted and free of overlaps.
  std::vector<CSection*> sections(m_sections.begin(), m_sections.end());
  size_t failing = sections.size();
  for (size_t i = 0; i < sections.size(); ++i) {
    // The move is tried on a copy of the range without data, so the list is untouched until the
    // outcome is known.
    CSection probe;
    probe.m_start = sections[i]->m_start;
    probe.m_size = sections[i]->m_size;
    if (!probe.AddAddressOffset(offset, subtract)) {
      failing = i;
      break;
    }
  }
  if (failing > 0 && failing < sections.size() && !subtract) {
    const CSection* before = sections[failing - 1];
    if (uint64_t(before->m_start) + offset + before->m_size > sections[failing]->m_start)
      return FALSE;
  }
  // Sections before the failing one do move: adding 10 to 1000..10FF and FFFFFF00..FFFFFFFF shifts
  // only the first. FALSE therefore means either that or no change at all.
  for (size_t i = 0; i < failing; ++i) sections[i]->AddAddressOffset(offset, subtract);
  return failing == sections.size() ? TRUE : FALSE;
}

// An address that was set wins over the lowest section start, but an empty list always gives
// kNoStartAddr. The fallback also moves the cursor to the first section.
ULONG CSectionList::GetStartAddr() {
  if (m_sections.empty()) return kNoStartAddr;
  if (m_startAddr != kNoStartAddr) return m_startAddr;
  m_pos = m_sections.begin();
  return (*m_pos)->GetStartAddr();
}

}  // namespace SectionList
