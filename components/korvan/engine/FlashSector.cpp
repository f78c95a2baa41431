/*
 * Holds the data that are to be programmed into a flash sector, range by range. A range pairs a
 * byte buffer of its own size with a list of sections that tells which of those bytes are loaded.
 * Load adds data, FillToBursts or FillWholeRange adds selected sections of erased bytes around
 * them, and after ResetProgramPosition repeated calls of NextBurstBlock hand out the result in
 * whole bursts. Sections and loading use data addresses, programming uses target addresses, and
 * both count from the range start. The sector holds a reference to each of its ranges and mostly
 * forwards calls to them in the order they were added.
 */
#include "components/korvan/engine/FlashSector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "components/korvan/engine/KorvanSection.h"

using SectionList::CSection;
using SectionList::CSectionList;

namespace {

// A section as the range's algorithms see it: first and last data address, inclusive.
struct Span {
  ULONG first;
  ULONG last;
  // FillToBursts and FillWholeRange clear the selection and then select what they add, so after
  // them a selected section is fill and an unselected one is loaded data.
  BOOL selected;
  ULONG addData;
};

// The sections of a list in address order. The list's walk position changes, nothing else.
std::vector<Span> Spans(const CSectionList& list) {
  // The cast lets const methods such as Bytes walk their list. Callers work on the returned copy,
  // so they may change the list while going through it. Walks of one list must not be nested, as
  // they share its position.
  CSectionList& walk = const_cast<CSectionList&>(list);
  std::vector<Span> spans;
  spans.reserve(walk.GetSectionCount());
  for (CSection* s = walk.GetFirstSection(FALSE); s; s = walk.GetNextSection(FALSE))
    spans.push_back({s->GetStartAddr(), s->GetEndAddr(), s->IsSelected(), s->GetAddData()});
  return spans;
}

// Gives null instead of throwing when memory runs out, so callers must test the result. The bytes
// are not initialised; AllocateBuffer and Stash write the whole buffer straight afterwards.
std::unique_ptr<BYTE[]> NewBuffer(ULONG size) { return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]); }

HRESULT Give(ULONG value, ULONG* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

KRV_DISPATCH_TABLE(DIZEBFlashRange) {
  // Built once, on the first call. Late-bound callers may keep the numbers, so an existing member
  // should keep its number and a new one should take a free one.
  static const platform::DispatchTable table{
      platform::DispMethod("Size", 1, &DIZEBFlashRange::Size),
      platform::DispMethod("StartAddr", 2, &DIZEBFlashRange::StartAddr),
      platform::DispMethod("TargetAddr", 3, &DIZEBFlashRange::TargetAddr),
      platform::DispMethod("NumOfSections", 4, &DIZEBFlashRange::NumOfSections),
      platform::DispMethod("Section", 5, &DIZEBFlashRange::Section),
      platform::DispMethod("RemoveSections", 6, &DIZEBFlashRange::RemoveSections),
      platform::DispMethod("GetSection", 7, &DIZEBFlashRange::GetSection)};
  return table;
}

KRV_DISPATCH_TABLE(DIZEBFlashSector) {
  // A property's get and put entries share one number, as with 10 for "Selected"; the kind of call
  // picks between them.
  static const platform::DispatchTable table{
      platform::DispMethod("NumOfRanges", 1, &DIZEBFlashSector::NumOfRanges),
      platform::DispMethod("Range", 2, &DIZEBFlashSector::Range),
      platform::DispMethod("RangeSize", 3, &DIZEBFlashSector::RangeSize),
      platform::DispMethod("RangeStartAddr", 4, &DIZEBFlashSector::RangeStartAddr),
      platform::DispMethod("RangeTargetAddr", 5, &DIZEBFlashSector::RangeTargetAddr),
      platform::DispMethod("IsProtected", 6, &DIZEBFlashSector::IsProtected),
      platform::DispMethod("NumOfSections", 7, &DIZEBFlashSector::NumOfSections),
      platform::DispMethod("Section", 8, &DIZEBFlashSector::Section),
      platform::DispMethod("RemoveSections", 9, &DIZEBFlashSector::RemoveSections),
      platform::DispGet("Selected", 10, &DIZEBFlashSector::get_Selected),
      platform::DispPut("Selected", 10, &DIZEBFlashSector::put_Selected),
      platform::DispGet("SWProtected", 11, &DIZEBFlashSector::get_SWProtected),
      platform::DispPut("SWProtected", 11, &DIZEBFlashSector::put_SWProtected),
      platform::DispGet("EmptyState", 12, &DIZEBFlashSector::get_EmptyState),
      platform::DispGet("Protected", 13, &DIZEBFlashSector::get_Protected),
      platform::DispGet("Unlocked", 14, &DIZEBFlashSector::get_Unlocked),
      platform::DispMethod("GetRange", 15, &DIZEBFlashSector::GetRange),
      platform::DispMethod("GetRangeSize", 16, &DIZEBFlashSector::GetRangeSize),
      platform::DispMethod("GetRangeStartAddr", 17, &DIZEBFlashSector::GetRangeStartAddr),
      platform::DispMethod("GetRangeTargetAddr", 18, &DIZEBFlashSector::GetRangeTargetAddr),
      platform::DispMethod("GetSection", 19, &DIZEBFlashSector::GetSection),
      platform::DispGet("SWProtection", 20, &DIZEBFlashSector::get_SWProtection),
      platform::DispPut("SWProtection", 20, &DIZEBFlashSector::put_SWProtection),
      platform::DispGet("Locked", 21, &DIZEBFlashSector::get_Locked),
      platform::DispGet("Parameter", 22, &DIZEBFlashSector::get_Parameter)};
  return table;
}

// =============================================================================================
// CoFlashRange

HRESULT CoFlashRange::Size(ULONG* size) { return Give(m_size, size); }
HRESULT CoFlashRange::StartAddr(ULONG* address) { return Give(DataStart(), address); }
HRESULT CoFlashRange::TargetAddr(ULONG* address) { return Give(TargetStart(), address); }

HRESULT CoFlashRange::NumOfSections(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_loaded.GetSectionCount());
  return S_FALSE;
}

// The section object keeps the range (and so its list) alive and finds its section by start.
HRESULT CoFlashRange::Section(LONG index, IDispatch** section) {
  if (!section) return E_POINTER;
  *section = nullptr;
  // The sign is tested first, because the cast would turn a negative index into a large positive
  // one.
  if (index < 0 || static_cast<ULONG>(index) >= m_loaded.GetSectionCount()) return E_INVALIDARG;
  CSection* found = m_loaded.GetSectionByIndex(static_cast<ULONG>(index));
  if (!found) return E_FAIL;
  return CreateKorvanSection(GetUnknown(), m_loaded, found->GetStartAddr(), nullptr, section);
}

HRESULT CoFlashRange::RemoveSections(LONG fillOnly) {
  RemoveLoaded(fillOnly ? TRUE : FALSE);
  return S_OK;
}

void CoFlashRange::SetOnChip(ULONG size, ULONG physicalStart, ULONG remappedStart) {
  m_onChip = TRUE;
  m_size = size;
  m_physicalStart = physicalStart;
  m_remappedStart = remappedStart;
  // An on-chip range starts out with remapped target addresses and physical data addresses, until
  // SetAddressViews chooses otherwise.
  m_targetRemapped = TRUE;
  m_dataRemapped = FALSE;
}

void CoFlashRange::SetExternal(ULONG size, ULONG targetStart, ULONG runTimeStart) {
  m_onChip = FALSE;
  m_size = size;
  m_targetStart = targetStart;
  m_runTimeStart = runTimeStart;
}

// Matters for on-chip ranges only. The data view should not change while data are loaded: sections
// hold absolute data addresses, whereas the buffer is indexed from DataStart(), so a moved start
// would pair them with the wrong bytes.
void CoFlashRange::SetAddressViews(BOOL targetRemapped, BOOL dataRemapped) {
  m_targetRemapped = targetRemapped ? TRUE : FALSE;
  m_dataRemapped = dataRemapped ? TRUE : FALSE;
}

void CoFlashRange::SetExternalAddresses(ULONG targetStart, ULONG runTimeStart) {
  // A new runTimeStart moves DataStart() of an external range, so it calls for the same care with
  // loaded data as a changed data view.
  m_targetStart = targetStart;
  m_runTimeStart = runTimeStart;
}

BOOL CoFlashRange::SetBurstAndFill(ULONG burstSize, BYTE erasedValue) {
  // A burst size of 0 would later be a divisor. It is refused with both values left as they were.
  if (burstSize == 0) return FALSE;
  m_burstSize = burstSize;
  // Affects later fills only; bytes already in the buffer are not rewritten.
  m_erasedValue = erasedValue;
  return TRUE;
}

// This is the origin for section addresses, buffer offsets and burst boundaries alike. An external
// range has a single data address, so the remap views play no part in it.
ULONG CoFlashRange::DataStart() const {
  if (!m_onChip) return m_runTimeStart;
  return m_dataRemapped ? m_remappedStart : m_physicalStart;
}

ULONG CoFlashRange::TargetStart() const {
  if (!m_onChip) return m_targetStart;
  return m_targetRemapped ? m_remappedStart : m_physicalStart;
}

BOOL CoFlashRange::ContainsDataAddress(ULONG address) const {
  // The end is exclusive and compared in 64 bits, so a range whose last byte is 0xFFFFFFFF still
  // contains that address.
  return address >= DataStart() && uint64_t{address} < DataEnd();
}

BYTE* CoFlashRange::BufferAt(ULONG targetAddress) {
  // The lower bound is tested before the subtraction, which would otherwise wrap to a huge offset
  // for an address below the range.
  if (!m_buffer || targetAddress < TargetStart() || uint64_t{targetAddress} - TargetStart() >= m_size) return nullptr;
  return m_buffer.get() + (targetAddress - TargetStart());
}

BYTE* CoFlashRange::BufferAtData(ULONG dataAddress) {
  if (!m_buffer || !ContainsDataAddress(dataAddress)) return nullptr;
  return m_buffer.get() + (dataAddress - DataStart());
}

BOOL CoFlashRange::AllocateBuffer(BOOL fill) {
  // An existing buffer is kept with its contents, and fill is then ignored. A range of size 0 gets
  // no buffer and answers FALSE.
  if (!m_buffer && m_size > 0) {
    m_buffer = NewBuffer(m_size);
    if (m_buffer) std::memset(m_buffer.get(), fill ? m_erasedValue : 0, m_size);
  }
  return m_buffer != nullptr;
}

void CoFlashRange::FreeData() {
  // Drops the loaded state only; a stash made earlier survives this call.
  m_loaded.RemoveSections(FALSE);
  m_buffer.reset();
}

ULONG CoFlashRange::ReadData(ULONG dataAddress, ULONG length, BYTE* destination) const {
  if (!m_buffer || !ContainsDataAddress(dataAddress)) return 0;
  // Cuts the read at the end of the range. With a range of 0x100 bytes at 0x1000, reading 0x40
  // bytes at 0x10F0 gives 0x10. Bytes outside loaded sections are copied too, with whatever the
  // buffer holds there.
  const ULONG n = static_cast<ULONG>(std::min<uint64_t>(length, DataEnd() - dataAddress));
  if (n) std::memcpy(destination, m_buffer.get() + (dataAddress - DataStart()), n);
  return n;
}

// Loaded bytes that the new data overlap must equal them unless overwrite is on; data beside
// the loaded bytes are added in either case, so no byte of a partly overlapping block is lost.
int CoFlashRange::Load(ULONG dataAddress, ULONG length, const BYTE* data, BOOL overwrite, ULONG* taken) {
  *taken = 0;
  // An address outside the range is no error: the answer is 0 with nothing taken, which lets the
  // sector's Load go on to its next range.
  if (!ContainsDataAddress(dataAddress)) return 0;
  const ULONG n = static_cast<ULONG>(std::min<uint64_t>(length, DataEnd() - dataAddress));
  if (n == 0) return 0;
  // Filling a new buffer with the erased value means that bytes never loaded read as erased flash.
  if (!AllocateBuffer(TRUE)) return -1;
  BYTE* target = m_buffer.get() + (dataAddress - DataStart());
  if (!overwrite) {
    // n is at least 1 here, and subtracting first keeps the sum within 32 bits even for a block
    // that ends at 0xFFFFFFFF.
    const ULONG last = dataAddress + (n - 1);
    for (const Span& s : Spans(m_loaded)) {
      // Relies on the spans being in address order: no later one can overlap either.
      if (s.first > last) break;
      if (s.last < dataAddress) continue;
      const ULONG from = std::max(s.first, dataAddress), to = std::min(s.last, last);
      // Only the shared part is compared. With 0x100-0x10F loaded and 0x10 new bytes at 0x108,
      // these are the 8 bytes 0x108-0x10F. A difference answers 1 before any section or byte has
      // changed.
      if (std::memcmp(target + (from - dataAddress), data + (from - dataAddress), to - from + 1ull) != 0) return 1;
    }
  }
  // The list comes before the copy, so if it refuses the section, the bytes loaded earlier are
  // still intact.
  if (m_loaded.AddSection(dataAddress, n, nullptr, SectionList::ADD_MERGE) != SectionList::ERR_NONE) return -1;
  std::memcpy(target, data, n);
  *taken = n;
  return 0;
}

void CoFlashRange::FillSections(BOOL fillOnly) {
  if (!m_buffer) return;
  for (const Span& s : Spans(m_loaded)) {
    if (fillOnly && !s.selected) continue;
    // Writes only the buffer. The sections stay, so the same routine serves to give fill its value
    // and to wipe data about to be removed.
    std::memset(m_buffer.get() + (s.first - DataStart()), m_erasedValue, s.last - s.first + 1ull);
  }
}

void CoFlashRange::AddFill(ULONG first, ULONG last) {
  // Kept separate from its neighbours so that fill can be selected, counted and removed without
  // touching loaded data. The bytes themselves are written later by FillSections(TRUE).
  if (m_loaded.AddSection(first, last - first + 1, nullptr, SectionList::ADD_SEPARATE) != SectionList::ERR_NONE) return;
  if (CSection* s = m_loaded.GetSectionByAddr(first)) s->SetSelection(TRUE);
}

// Offsets from the range start decide the bursts, the same origin the burst walk counts from.
BOOL CoFlashRange::FillToBursts() {
  if (m_burstSize == 0) return FALSE;
  // Only what this call adds will be selected, which is what confines FillSections(TRUE) at the
  // end to the fill.
  m_loaded.SetSelection(FALSE);
  // With bursts of one byte each address is a boundary, so there is nothing to fill.
  if (m_burstSize == 1) return TRUE;
  const uint64_t b = m_burstSize, start = DataStart(), end = DataEnd();
  const std::vector<Span> spans = Spans(m_loaded);
  std::vector<std::pair<uint64_t, uint64_t>> fills;  // [first, last + 1)
  uint64_t f = start;
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint64_t first = spans[i].first;
    // Rounds the section start down to a burst boundary. With the range at 0x1000 and bursts of
    // 0x10, a section at 0x1014 is aligned to 0x1010, and 0x1010-0x1013 becomes fill.
    const uint64_t aligned = start + (first - start) / b * b;
    if (std::max(f, aligned) < first) fills.emplace_back(std::max(f, aligned), first);
    // Gaps of up to one burst are filled completely, which joins the sections into one run. With
    // bursts of 8, a section ending at 0x1003 and the next starting at 0x100A leave a gap of 6
    // bytes, filled as 0x1004-0x1009.
    while (i + 1 < spans.size() && uint64_t{spans[i + 1].first} - spans[i].last - 1 <= b) {
      const uint64_t gap = uint64_t{spans[i + 1].first} - spans[i].last - 1;
      if (gap) fills.emplace_back(uint64_t{spans[i].last} + 1, spans[i + 1].first);
      ++i;
    }
    const uint64_t after = uint64_t{spans[i].last} + 1;
    f = after;
    if ((after - start) % b != 0) {
      // Rounds the end of the run up. With the range at 0x1000 and bursts of 0x10, data ending at
      // 0x1019 give after = 0x101A and f = 0x1020, so 0x101A-0x101F is filled. The minimum keeps
      // the fill inside a range that is not a multiple of the burst.
      f = std::min(end, start + ((after - start) / b + 1) * b);
      if (f > after) fills.emplace_back(after, f);
    }
  }
  // The pairs have an exclusive end, while AddFill expects the last address itself, hence the - 1.
  for (const auto& [from, to] : fills) AddFill(static_cast<ULONG>(from), static_cast<ULONG>(to - 1));
  FillSections(TRUE);
  return TRUE;
}

void CoFlashRange::FillWholeRange() {
  m_loaded.SetSelection(FALSE);
  if (m_size == 0) return;
  // At least 1, because a step of 0 would keep the loop below from ever ending.
  const uint64_t most = std::max<ULONG>(1, m_loaded.GetMaxSectionSize());
  std::vector<std::pair<uint64_t, uint64_t>> gaps;
  uint64_t next = DataStart();
  for (const Span& s : Spans(m_loaded)) {
    if (s.first > next) gaps.emplace_back(next, s.first);
    // In 64 bits, so a section ending at 0xFFFFFFFF moves next to 0x100000000 and not back to 0.
    next = uint64_t{s.last} + 1;
  }
  if (next < DataEnd()) gaps.emplace_back(next, DataEnd());
  for (auto [from, to] : gaps) {
    // Cuts a gap into pieces the list can hold. With a maximum of 0x1000, a gap of 0x2500 becomes
    // sections of 0x1000, 0x1000 and 0x500.
    for (; from < to; from += std::min(most, to - from))
      AddFill(static_cast<ULONG>(from), static_cast<ULONG>(from + std::min(most, to - from) - 1));
  }
  FillSections(TRUE);
}

void CoFlashRange::RemoveLoaded(BOOL fillOnly) {
  // The wipe must come first, since it needs the sections to know which bytes to reset. The buffer
  // stays allocated, unlike in FreeData.
  FillSections(fillOnly);
  m_loaded.RemoveSections(fillOnly);
}

ULONG CoFlashRange::Bytes(BOOL fillOnly) const {
  ULONG bytes = 0;
  for (const Span& s : Spans(m_loaded))
    if (!fillOnly || s.selected) bytes += s.last - s.first + 1;
  return bytes;
}

BOOL CoFlashRange::HasSections(BOOL fillOnly) const {
  if (!fillOnly) return m_loaded.GetSectionCount() != 0;
  return m_loaded.GetSelection() != 0;
}

void CoFlashRange::ResetProgramPosition() {
  m_loaded.GetFirstSection(FALSE);
  // Call this before the first NextBurstBlock and again to repeat the walk; the position otherwise
  // stays where the last block ended.
  m_programPosition = DataStart();
}

// Bursts count from the range start. A part of the loaded data that is not a whole burst stops
// the walk with -1 instead of being left out: the caller must not report such data programmed.
int CoFlashRange::NextBurstBlock(ULONG* targetAddress, ULONG* dataAddress, ULONG* bursts, BYTE** data,
                                 ULONG maxBursts) {
  const std::vector<Span> spans = Spans(m_loaded);
  size_t i = 0;
  while (i < spans.size() && spans[i].last < m_programPosition) ++i;
  // Nothing is loaded at or after the position, so the walk is finished and the outputs are left
  // untouched.
  if (i == spans.size()) return 0;
  // Jumps over a gap to the next section, but stays put when the position is already inside one.
  m_programPosition = std::max<uint64_t>(m_programPosition, spans[i].first);
  *dataAddress = static_cast<ULONG>(m_programPosition);
  const uint64_t b = m_burstSize;
  // The data address is already set at this point, so the caller can tell where the walk stopped.
  if (b == 0 || maxBursts == 0 || (m_programPosition - DataStart()) % b != 0) return -1;
  // The run of sections without gaps from section i on ends at runEnd (one past its last byte).
  uint64_t runEnd = uint64_t{spans[i].last} + 1;
  // Loaded data and fill are separate sections even when they lie side by side. They have to be
  // joined here, or a burst made up of both would count as incomplete.
  for (size_t j = i + 1; j < spans.size() && spans[j].first == runEnd; ++j) runEnd = uint64_t{spans[j].last} + 1;
  // With bursts of 0x10, a run 0x1010-0x104F holds 4 bursts. With maxBursts 2 this call gives 2
  // and moves the position to 0x1030, and the next call gives the other 2.
  const uint64_t count = std::min<uint64_t>((runEnd - m_programPosition) / b, maxBursts);
  // The run ends before one burst is complete.
  if (count == 0) return -1;
  *targetAddress = ToTarget(*dataAddress);
  *bursts = static_cast<ULONG>(count);
  *data = BufferAtData(*dataAddress);
  // Advances only for a block that is handed out, so calling again after -1 stops at the same
  // place.
  m_programPosition += count * b;
  return 1;
}

void CoFlashRange::CopySections(CSectionList& from, CSectionList& to) {
  for (const Span& s : Spans(from)) {
    // The target list is not emptied first; Restore does that itself. Separate sections keep the
    // boundaries, so each copy can carry its own selection and additional data.
    if (to.AddSection(s.first, s.last - s.first + 1, nullptr, SectionList::ADD_SEPARATE) != SectionList::ERR_NONE)
      continue;
    if (CSection* copy = to.GetSectionByAddr(s.first)) {
      copy->SetSelection(s.selected);
      copy->SetAddData(s.addData);
    }
  }
}

BOOL CoFlashRange::Stash() {
  CopySections(m_loaded, m_stash);
  if (!m_stashBuffer && m_size > 0) {
    m_stashBuffer = NewBuffer(m_size);
    if (!m_stashBuffer) return FALSE;
    // A range without a buffer is stashed as erased bytes, so Restore has a full buffer to copy in
    // either case.
    if (m_buffer)
      std::memcpy(m_stashBuffer.get(), m_buffer.get(), m_size);
    else
      std::memset(m_stashBuffer.get(), m_erasedValue, m_size);
  }
  // Freed only after the copies exist; if memory for the stash runs out, the loaded data are still
  // in place.
  FreeData();
  m_stashed = TRUE;
  return TRUE;
}

BOOL CoFlashRange::Restore() {
  // With nothing stashed this counts as success and leaves the loaded data alone.
  if (!m_stashed) return TRUE;
  m_stashed = FALSE;
  // What was loaded since the stash is discarded, not merged with it.
  m_loaded.RemoveSections(FALSE);
  CopySections(m_stash, m_loaded);
  if (!AllocateBuffer(TRUE)) return FALSE;
  if (m_stashBuffer) std::memcpy(m_buffer.get(), m_stashBuffer.get(), m_size);
  // Comes last because the sections and bytes above are copied out of the stash.
  DropStash();
  return TRUE;
}

void CoFlashRange::DropStash() {
  m_stashed = FALSE;
  m_stash.RemoveSections(FALSE);
  m_stashBuffer.reset();
}

// =============================================================================================
// CoFlashSector

HRESULT CoFlashSector::NumOfRanges(LONG* count) { return Flag(static_cast<LONG>(m_ranges.size()), count, false); }

HRESULT CoFlashSector::Range(LONG index, IDispatch** range) {
  if (!range) return E_POINTER;
  *range = nullptr;
  CoFlashRange* r = RangeOrNull(index);
  if (!r) return E_INVALIDARG;
  // The caller receives a reference of its own and has to release it.
  r->AddRef();
  *range = static_cast<DIZEBFlashRange*>(r);
  return S_OK;
}

HRESULT CoFlashSector::RangeSize(LONG index, ULONG* size) {
  CoFlashRange* r = RangeOrNull(index);
  // A null output pointer gives E_POINTER even when the index is wrong as well.
  return r ? r->Size(size) : (size ? E_INVALIDARG : E_POINTER);
}

HRESULT CoFlashSector::RangeStartAddr(LONG index, ULONG* address) {
  CoFlashRange* r = RangeOrNull(index);
  return r ? r->StartAddr(address) : (address ? E_INVALIDARG : E_POINTER);
}

HRESULT CoFlashSector::RangeTargetAddr(LONG index, ULONG* address) {
  CoFlashRange* r = RangeOrNull(index);
  return r ? r->TargetAddr(address) : (address ? E_INVALIDARG : E_POINTER);
}

HRESULT CoFlashSector::IsProtected(LONG* closed) { return Flag(IsClosedForWriting(), closed, true); }

HRESULT CoFlashSector::NumOfSections(LONG* count) { return Flag(static_cast<LONG>(SectionCount()), count, false); }

HRESULT CoFlashSector::Section(LONG index, IDispatch** section) {
  if (!section) return E_POINTER;
  *section = nullptr;
  if (index < 0) return E_INVALIDARG;
  ULONG before = 0;
  for (CoFlashRange* r : m_ranges) {
    const ULONG count = r->SectionCount();
    // The index runs on across the ranges. If the first range has 2 sections and the second 3,
    // index 3 is section 1 of the second range.
    if (static_cast<ULONG>(index) < before + count) return r->Section(static_cast<LONG>(index - before), section);
    before += count;
  }
  return E_INVALIDARG;
}

HRESULT CoFlashSector::RemoveSections(LONG fillOnly) {
  RemoveLoaded(fillOnly ? TRUE : FALSE);
  return S_OK;
}

void CoFlashSector::AddRange(CoFlashRange* range) {
  if (!range) return;
  // This reference is held until DestroyRanges releases it. The order of adding sets the range
  // index and the order in which Load goes through the ranges.
  range->AddRef();
  m_ranges.push_back(range);
}

void CoFlashSector::SetParameter(LONG parameter) {
  m_parameter = parameter;
  // Only the value -2 locks the sector; another value unlocks it again. A locked sector's Load
  // stores nothing.
  m_locked = parameter == -2 ? TRUE : FALSE;
}

ULONG CoFlashSector::Size() const {
  ULONG size = 0;
  for (CoFlashRange* r : m_ranges) size += r->GetSize();
  return size;
}

// This is the start of the range added first, which need not be the lowest address. A sector
// without ranges answers 0xFFFFFFFF.
ULONG CoFlashSector::FirstDataAddress() const { return m_ranges.empty() ? 0xFFFFFFFFu : m_ranges[0]->DataStart(); }
ULONG CoFlashSector::FirstTargetAddress() const {
  return m_ranges.empty() ? 0xFFFFFFFFu : m_ranges[0]->TargetStart();
}

BOOL CoFlashSector::ContainsDataAddress(ULONG address) const { return RangeOfDataAddress(address) != nullptr; }

CoFlashRange* CoFlashSector::RangeOfDataAddress(ULONG address, ULONG* index) const {
  for (size_t i = 0; i < m_ranges.size(); ++i) {
    if (m_ranges[i]->ContainsDataAddress(address)) {
      // Written only on a hit; on a miss the caller's index keeps its value.
      if (index) *index = static_cast<ULONG>(i);
      return m_ranges[i];
    }
  }
  return nullptr;
}

BOOL CoFlashSector::HasSections(BOOL fillOnly) const {
  return std::any_of(m_ranges.begin(), m_ranges.end(), [&](CoFlashRange* r) { return r->HasSections(fillOnly); });
}

BOOL CoFlashSector::HasStash() const {
  return std::any_of(m_ranges.begin(), m_ranges.end(), [](CoFlashRange* r) { return r->HasStash(); });
}

ULONG CoFlashSector::Bytes(BOOL fillOnly) const {
  ULONG bytes = 0;
  for (CoFlashRange* r : m_ranges) bytes += r->Bytes(fillOnly);
  return bytes;
}

ULONG CoFlashSector::SectionCount() const {
  ULONG count = 0;
  for (CoFlashRange* r : m_ranges) count += r->SectionCount();
  return count;
}

BOOL CoFlashSector::FillToBursts() {
  BOOL ok = TRUE;
  // The call stands to the left of && so that the remaining ranges are still filled after one has
  // failed.
  for (CoFlashRange* r : m_ranges) ok = r->FillToBursts() && ok;
  return ok;
}

void CoFlashSector::FillWholeRanges() {
  for (CoFlashRange* r : m_ranges) r->FillWholeRange();
}

BOOL CoFlashSector::AllocateBuffers(BOOL fill) {
  BOOL ok = TRUE;
  // As with the burst fill, a failure in one range does not keep the later ones from getting their
  // buffers.
  for (CoFlashRange* r : m_ranges) ok = r->AllocateBuffer(fill) && ok;
  return ok;
}

void CoFlashSector::SetAddressViews(BOOL targetRemapped, BOOL dataRemapped) {
  for (CoFlashRange* r : m_ranges) r->SetAddressViews(targetRemapped, dataRemapped);
}

BOOL CoFlashSector::SetBurstAndFill(ULONG burstSize, BYTE erasedValue) {
  // Tested before the loop so that no range is changed when the size is refused.
  if (burstSize == 0) return FALSE;
  for (CoFlashRange* r : m_ranges) r->SetBurstAndFill(burstSize, erasedValue);
  return TRUE;
}

void CoFlashSector::SetExternalAddresses(ULONG targetStart, ULONG runTimeStart) {
  for (CoFlashRange* r : m_ranges) {
    r->SetExternalAddresses(targetStart, runTimeStart);
    // The ranges are laid out one after another. With sizes 0x4000 and 0x2000 and a target start
    // of 0x10000, the second range starts at 0x14000.
    targetStart += r->GetSize();
    runTimeStart += r->GetSize();
  }
}

int CoFlashSector::Load(ULONG dataAddress, ULONG length, const BYTE* data, BOOL overwrite, ULONG* taken) {
  *taken = 0;
  for (CoFlashRange* r : m_ranges) {
    if (!r) return -1;
    if (*taken >= length) break;
    // Continues where the previous range stopped. A range that does not hold this address takes 0
    // bytes and is passed over, so a block that spans ranges needs them added in ascending address
    // order.
    const ULONG address = dataAddress + *taken;
    ULONG part = 0;
    // A locked sector counts the bytes that fall into it as taken but does not store them, so the
    // caller can move on past the sector.
    if (m_locked) {
      if (r->ContainsDataAddress(address))
        part = static_cast<ULONG>(std::min<uint64_t>(length - *taken, uint64_t{r->DataStart()} + r->GetSize() - address));
    } else {
      const int result = r->Load(address, length - *taken, data + *taken, overwrite, &part);
      // On failure *taken still counts what the earlier ranges accepted, and those bytes stay
      // loaded.
      if (result != 0) return result;
    }
    *taken += part;
  }
  return 0;
}

ULONG CoFlashSector::ReadLoaded(ULONG dataAddress, ULONG length, BYTE* destination) const {
  CoFlashRange* r = RangeOfDataAddress(dataAddress);
  // Reads from one range only. When the count is shorter than asked, the caller can go on at
  // dataAddress plus that count.
  return r ? r->ReadData(dataAddress, length, destination) : 0;
}

void CoFlashSector::FreeRanges() {
  for (CoFlashRange* r : m_ranges) r->FreeData();
}

void CoFlashSector::RemoveLoaded(BOOL fillOnly) {
  for (CoFlashRange* r : m_ranges) r->RemoveLoaded(fillOnly);
}

void CoFlashSector::SelectAllSections() {
  // Makes the methods that take fillOnly treat loaded data like fill, since they go by the
  // selection alone.
  for (CoFlashRange* r : m_ranges) r->Loaded().SetSelection(TRUE);
}

void CoFlashSector::UnselectAllSections() {
  for (CoFlashRange* r : m_ranges) r->Loaded().SetSelection(FALSE);
}

void CoFlashSector::ClearDifferences() {
  for (CoFlashRange* r : m_ranges) r->ClearDifferences();
}

ULONG CoFlashSector::Differences() const {
  ULONG differences = 0;
  for (CoFlashRange* r : m_ranges) differences += r->Differences();
  return differences;
}

BOOL CoFlashSector::Stash() {
  for (CoFlashRange* r : m_ranges)
    if (!r->Stash()) return FALSE;
  // Reached only when all ranges are stashed. If one fails, the earlier ones keep their stash and
  // the sector's selection is unchanged; Restore still brings those ranges back, as each has its
  // own flag.
  m_savedSelection = m_selected;
  m_selected = FALSE;
  m_stashed = TRUE;
  return TRUE;
}

BOOL CoFlashSector::Restore() {
  for (CoFlashRange* r : m_ranges)
    if (!r->Restore()) return FALSE;
  // The saved selection is valid only after a complete Stash; without this test an old value could
  // replace the present one.
  if (m_stashed) {
    m_selected = m_savedSelection;
    m_stashed = FALSE;
  }
  return TRUE;
}

void CoFlashSector::DropStash() {
  for (CoFlashRange* r : m_ranges) r->DropStash();
  // The selection saved by Stash is not brought back here: the sector ends up unselected, even if
  // nothing was stashed.
  m_selected = FALSE;
  m_stashed = FALSE;
}

void CoFlashSector::DestroyRanges() {
  std::vector<CoFlashRange*> ranges;
  // Empties the member first, so the sector no longer refers to a range while that range is being
  // released.
  ranges.swap(m_ranges);
  for (CoFlashRange* r : ranges) {
    // A range can outlive the sector if someone else holds a reference to it, so its buffers are
    // freed explicitly and not left to the last Release.
    r->FreeData();
    r->DropStash();
    r->Release();
  }
}
