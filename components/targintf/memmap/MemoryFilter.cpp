/*
 * Routes memory reads, writes, fills, copies and checksums to the filter responsible for each
 * address and splits longer accesses where responsibility changes. Filters are kept in level
 * order, and Rebuild flattens their address ranges into two sorted lists without overlaps, one for
 * writes and one for reads. The routing methods look only at these lists, check the filter's mode
 * and hand each piece to the filter, which passes it to its external object or to the access
 * provider. Init has to run before filters are made. The flattened ranges point into the filter
 * list, so a change to the filters takes effect, and is complete, only after Rebuild.
 */
#include "components/targintf/memmap/MemoryFilter.h"

#include <strings.h>

#include <algorithm>

#include "components/targintf/memmap/MemMapMessages.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

namespace {

// Tests the widest bit first, so a mode that allows several widths gives the largest: the first
// and second bits together give 2. The result uses the same codes 1 to 3 as the width field of an
// access mode; 0 means none of the bits is set.
ULONG WidestOf(ULONG mode, ULONG bit1, ULONG bit2, ULONG bit3) {
  if (mode & bit3) return 3;
  if (mode & bit2) return 2;
  if (mode & bit1) return 1;
  return 0;
}

// An external object's answer to a write: a failure is E_FAIL; a success code of its own (a write it
// refused, or did only in part) reaches the caller as it came.
HRESULT ExternalWrite(HRESULT hr) { return FAILED(hr) ? E_FAIL : hr; }

// Marks the next n items or bytes as not done in a flag array (a progress object answers it too).
void MarkNotDone(IUnknown* object, ULONG n) {
  // A null object, or one without the flag array interface, is passed over: marking is an extra
  // and does not change the result of the access.
  if (!object) return;
  platform::ComPtr<IZEBFlagArray> flags;
  if (SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&flags))) && flags) flags->SetNextFlags(n);
}

// The number of consecutive items from first on that the range holds.
ULONG RunIn(const CMemoryRange& range, const ULONG* addresses, ULONG first, ULONG count) {
  // The run ends at the first address outside the range, even if later ones are inside again. With
  // a range 0x100-0x1FF and the addresses 0x100, 0x180, 0x300, 0x110, the answer from item 0 is 2.
  // It is 0 when the first item is already outside.
  ULONG n = 0;
  while (first + n < count && range.Holds(addresses[first + n])) ++n;
  return n;
}

// The bookkeeping of a read's pieces: pieces refused here, pieces the serving filter answered
// as refused, and the caller's flag array (created first when the options ask for it).
class CReadTally {
 public:
  CReadTally(IZEBFlagArray* flags, ULONG count, ULONG options) : m_flags(flags) {
    // An array the caller has already allocated is used as it is. If creating the flags fails, the
    // array is dropped and the read goes on without flags instead of failing.
    if (m_flags && (options & kMemOptionMakeFlags) && m_flags->IsAllocated() != S_OK &&
        FAILED(m_flags->InitFlags(count, 0)))
      m_flags = nullptr;
  }
  // Callers pass this pointer on to the filters, not the one they were given, because the
  // constructor may have dropped the array.
  IZEBFlagArray* Flags() const { return m_flags; }
  void Blocked(ULONG n) {
    if (m_flags) m_flags->SetNextFlags(n);
    m_refused = true;
  }
  // Takes only success codes; the callers return on a failure before they get here. The cursor
  // moves for S_OK alone, so for a refused or partial piece the flags are left to whoever served
  // it.
  void Served(HRESULT hr, ULONG n) {
    if (hr == S_MEMACCESS_PARTIAL && !m_remembered)
      m_refused = true;
    else if (hr == S_MEMACCESS_REFUSED)
      m_remembered = true;
    else if (hr == S_OK && m_flags)
      m_flags->AdvanceCursor(n);
  }
  // What the whole read answers once every piece is through; refusedAlone is the answer when
  // only the serving filters refused.
  HRESULT Result(HRESULT refusedAlone) const {
    // A piece refused by the list itself or served in part outweighs refusals by serving filters,
    // so refusedAlone is returned only when m_refused was never set.
    if (m_refused) return S_MEMACCESS_PARTIAL;
    return m_remembered ? refusedAlone : S_OK;
  }

 private:
  // Null when the caller gave no array or its flags could not be created.
  IZEBFlagArray* m_flags;
  bool m_refused = false, m_remembered = false;
};

// One access mode a device description can name: its keyword, the filter mode bit it sets, and the
// rights that decide which of the two range lists the device's addresses enter.
struct DeviceMode {
  const char* keyword;
  ULONG bit;
  ULONG rights;
};
// The rights name the direction a mode interferes with, not the one it permits. A ReadOnly device
// enters just the write list, where writes are refused, while reads of its addresses fall to
// whichever other filter holds them in the read list. WriteOnly is the mirror case, and NoAccess
// enters both lists.
constexpr DeviceMode kDeviceModes[] = {{"NoAccess", kMemFilterNoAccess, kMemRightsWrite | kMemRightsRead},
                                       {"ReadOnly", kMemFilterReadOnly, kMemRightsWrite},
                                       {"WarnWrite", kMemFilterWarnWrite, kMemRightsWrite},
                                       {"WriteOnly", kMemFilterWriteOnly, kMemRightsRead}};

// The two addresses in these texts are the bounds of the whole range that was hit, as Warn passes
// them, not those of the access.
const char* const kWriteRefused = "Write access to memory range 0x%08X-0x%08X refused !";
const char* const kWriteOccurred = "Write access to memory range 0x%08X-0x%08X occured !";
const char* const kBlocked = "Access to memory range 0x%08X-0x%08X blocked !";
const char* const kReadRefused = "Read access to memory range 0x%08X-0x%08X refused !";

}  // namespace

// ---------------------------------------------------------------- CMemoryFilter

CMemoryFilter::CMemoryFilter(ULONG id, ULONG level, ULONG rights, ULONG mode, IZEBMemoryAccessFilter* external,
                             CMemoryAccessProvider* provider)
    : m_id(id),
      m_level(level),
      m_mode(mode),
      m_rights(rights),
      m_singleWidth(WidestOf(mode, kMemFilterSingle8, kMemFilterSingle16, kMemFilterSingle32)),
      m_blockWidth(WidestOf(mode, kMemFilterBlock8, kMemFilterBlock16, kMemFilterBlock32)),
      m_external(external),
      m_provider(provider) {}

// Adds an inclusive range and keeps m_ranges sorted by start. FALSE means it overlaps a range this
// filter already has, and nothing is added. Overlaps between different filters are allowed here;
// Rebuild settles them by level.
BOOL CMemoryFilter::AddRange(ULONG start, ULONG size) {
  // Calculated in 64 bits so that an end past the address space is seen instead of wrapping. Start
  // 0xFFFFFF00 with size 0x200 gives 0x1000000FF, which is cut to 0xFFFFFFFF. Size 0 stands for
  // everything from start to the top.
  const unsigned long long last = static_cast<unsigned long long>(start) + size - 1;
  const ULONG end = size == 0 || last > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<ULONG>(last);
  auto at = m_ranges.begin();
  for (; at != m_ranges.end(); ++at) {
    // The list is sorted, so the first range beginning after the new end marks the insertion
    // point, and the ranges behind it cannot overlap. A range before that point must end below
    // start.
    if (at->start > end) break;
    if (!(at->end < start)) return FALSE;
  }
  m_ranges.insert(at, {start, end});
  return TRUE;
}

bool CMemoryFilter::SingleAllowed(ULONG mode) const {
  // Width code 0 asks for no particular width and is accepted. Codes 1 to 3 shift the 8-bit flag
  // by 0 to 2 places, so the flags for 8, 16 and 32 bits have to stay neighbours in that order.
  // Higher codes are refused.
  const ULONG code = mode & kMemModeWidthMask;
  return code == 0 || (code <= 3 && (m_mode & (kMemFilterSingle8 << (code - 1))));
}

bool CMemoryFilter::BlockAllowed(ULONG mode) const {
  // The same test as in SingleAllowed, on the block flags, which need the same neighbouring order.
  const ULONG code = mode & kMemModeWidthMask;
  return code == 0 || (code <= 3 && (m_mode & (kMemFilterBlock8 << (code - 1))));
}

HRESULT CMemoryFilter::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  // An external object that takes writes gets the mask as it came; the width check and the masking
  // below concern only accesses through the provider.
  if (TakesWrites()) return ExternalWrite(m_external->WriteMem(mode, address, value, mask));
  if (!SingleAllowed(mode)) return E_NOTIMPL;
  // Without target-side masking the untouched bits are read first and merged. With old 0x12345678,
  // mask 0x0000FF00 and value 0x0000AB00 the word written is 0x1234AB78. A failed read returns
  // before anything is written. Mask 0 means a plain write with no read.
  if (mask != 0 && !(m_mode & kMemFilterTargetMasks)) {
    ULONG old = 0;
    if (const HRESULT hr = m_provider->ReadMem(mode, address, &old); FAILED(hr)) return hr;
    return m_provider->WriteMem(mode, address, (old & ~mask) | (value & mask), mask);
  }
  return m_provider->WriteMem(mode, address, value, mask);
}

// An external object's refusal of a read (S_MEMACCESS_REFUSED, S_MEMACCESS_PARTIAL) reaches the
// caller as it does for blocks: data it did not give is no success.
HRESULT CMemoryFilter::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (TakesReads()) {
    const HRESULT hr = m_external->ReadMem(mode, address, value);
    return FAILED(hr) ? E_FAIL : hr;
  }
  if (!SingleAllowed(mode)) return E_NOTIMPL;
  return m_provider->ReadMem(mode, address, value);
}

HRESULT CMemoryFilter::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                     IUnknown* progress) {
  // With this bit the whole list goes down in one call together with the progress object. Without
  // it the items go one by one with mask 0, progress is not used, and items before a failing one
  // stay written.
  const bool whole = (m_mode & kMemFilterMultiWhole) != 0;
  if (TakesWrites()) {
    if (whole) return ExternalWrite(m_external->WriteMemMulti(mode, count, addresses, values, progress));
    for (ULONG i = 0; i < count; ++i)
      if (FAILED(m_external->WriteMem(mode, addresses[i], values[i], 0))) return E_FAIL;
    return S_OK;
  }
  if (!SingleAllowed(mode)) return E_NOTIMPL;
  if (whole) return m_provider->WriteMemMulti(mode, count, addresses, values, progress);
  for (ULONG i = 0; i < count; ++i)
    if (const HRESULT hr = m_provider->WriteMem(mode, addresses[i], values[i], 0); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CMemoryFilter::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                    IZEBFlagArray* flags) {
  const bool whole = (m_mode & kMemFilterMultiWhole) != 0;
  if (TakesReads()) {
    if (whole) {
      const HRESULT hr = m_external->ReadMemMulti(mode, count, addresses, values, flags);
      return FAILED(hr) ? E_FAIL : hr;
    }
    // Item by item, the separate answers are condensed into one: all items refused gives
    // S_MEMACCESS_REFUSED, while one refused out of three gives S_MEMACCESS_PARTIAL. A failure
    // ends the loop at once, leaving the values read so far in place.
    ULONG refused = 0;
    bool partial = false;
    for (ULONG i = 0; i < count; ++i) {
      const HRESULT hr = m_external->ReadMem(mode, addresses[i], &values[i]);
      if (FAILED(hr)) return E_FAIL;
      refused += hr == S_MEMACCESS_REFUSED ? 1 : 0;
      partial = partial || hr == S_MEMACCESS_PARTIAL;
    }
    // The count test keeps an empty list from counting as fully refused; it answers S_OK.
    if (count > 0 && refused == count) return S_MEMACCESS_REFUSED;
    return refused > 0 || partial ? S_MEMACCESS_PARTIAL : S_OK;
  }
  if (!SingleAllowed(mode)) return E_NOTIMPL;
  if (whole) return m_provider->ReadMemMulti(mode, count, addresses, values, flags);
  for (ULONG i = 0; i < count; ++i)
    if (const HRESULT hr = m_provider->ReadMem(mode, addresses[i], &values[i]); FAILED(hr)) return hr;
  return S_OK;
}

HRESULT CMemoryFilter::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  if (TakesWrites()) return ExternalWrite(m_external->WriteBlock(mode, start, count, data, progress));
  // A width the filter does not allow is an error only if the caller insists on it with the strict
  // flag. Otherwise the block is still written, because the provider is given the filter's own
  // widest block width in place of the caller's mode.
  if (!BlockAllowed(mode) && (mode & kMemModeWidthStrict)) return E_NOTIMPL;
  return m_provider->WriteBlock(m_blockWidth, start, count, data, progress);
}

HRESULT CMemoryFilter::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (TakesReads()) {
    const HRESULT hr = m_external->ReadBlock(mode, start, count, data, flags);
    if (FAILED(hr)) return E_FAIL;
    // The refused bytes are marked here because CReadTally::Served leaves the array untouched for
    // S_MEMACCESS_REFUSED. Without this the piece would have no entry in the flags.
    if (hr == S_MEMACCESS_REFUSED && flags) flags->SetNextFlags(count);
    return hr;
  }
  // The same width rule as in WriteBlock: only a strict request for a width that is not allowed
  // fails, and the provider reads with m_blockWidth.
  if (!BlockAllowed(mode) && (mode & kMemModeWidthStrict)) return E_NOTIMPL;
  return m_provider->ReadBlock(m_blockWidth, start, count, data, flags);
}

HRESULT CMemoryFilter::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  // Fills are not offered to an external object that takes writes. For the provider the width must
  // be allowed even without the strict flag, since the caller's mode is passed on unchanged here,
  // unlike in WriteBlock.
  if (TakesWrites()) return E_NOTIMPL;
  if (!BlockAllowed(mode)) return E_NOTIMPL;
  return m_provider->FillBlock(mode, start, count, pattern);
}

HRESULT CMemoryFilter::CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) {
  // The rules of FillBlock apply: no copying through an external object that takes writes, and the
  // requested width must be allowed.
  if (TakesWrites()) return E_NOTIMPL;
  if (!BlockAllowed(mode)) return E_NOTIMPL;
  return m_provider->CopyBlock(mode, source, destination, count);
}

HRESULT CMemoryFilter::CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  // The write side decides because the list's CalcCRC walks the write ranges. That caller stops at
  // any answer but S_OK, so an external filter in the block ends the whole calculation with
  // S_FALSE and checksum 0.
  if (TakesWrites()) {
    *checksum = 0;
    return S_FALSE;
  }
  if (!BlockAllowed(mode)) return E_NOTIMPL;
  return m_provider->CalcCRC(mode, start, count, checksum);
}

// ---------------------------------------------------------------- the list: filters

BOOL CMemoryFilterList::Init(CZEBDiagHelper* diag, CMemoryAccessProvider* provider) {
  // Each filter receives the provider when it is created, so this must come before the first
  // Install. On FALSE the list keeps what it had.
  if (!diag || !provider) return FALSE;
  m_pDiag = diag;
  m_pProvider = provider;
  return TRUE;
}

void CMemoryFilterList::Reset() {
  // The range lists are emptied before the filters they point to are destroyed. Afterwards Init is
  // needed again; the option word keeps its value.
  m_writeRanges.clear();
  m_readRanges.clear();
  m_filters.clear();
  std::fill(std::begin(m_ids), std::end(m_ids), false);
  m_pDiag = nullptr;
  m_pProvider = nullptr;
}

// Creates a filter and places it by level without touching the range lists, so the caller must add
// ranges and then call Rebuild. The list owns the filter and the returned pointer is only
// borrowed. Null means that all ids are in use.
CMemoryFilter* CMemoryFilterList::Install(ULONG level, ULONG rights, ULONG mode, IZEBMemoryAccessFilter* external) {
  size_t slot = 0;
  while (slot < kMaxMemoryFilters && m_ids[slot]) ++slot;
  if (slot == kMaxMemoryFilters) return nullptr;
  // An external filter whose low 16 mode bits are all clear gets the list's default options. The
  // list's own filters arrive with their options already merged in.
  if (external && (mode & 0xFFFF) == 0) mode |= m_dwOptions;
  // Ids are the slot number plus 1, so they start at 1, and the id of a deleted filter is given
  // out again.
  auto filter = std::make_unique<CMemoryFilter>(static_cast<ULONG>(slot + 1), level, rights, mode, external, m_pProvider);
  // The new filter goes behind those of equal level. Adding level 3 to levels 1, 3, 5 puts it
  // between 3 and 5, so of two filters of one level the earlier installed keeps the addresses both
  // claim.
  auto at = std::find_if(m_filters.begin(), m_filters.end(), [level](const auto& f) { return f->GetLevel() > level; });
  CMemoryFilter* made = filter.get();
  m_filters.insert(at, std::move(filter));
  m_ids[slot] = true;
  return made;
}

void CMemoryFilterList::Delete(ULONG id) {
  const LONG index = IndexOf(id);
  // An unknown id is ignored. This check also guards the m_ids access below, where id 0 would
  // index before the array.
  if (index < 0) return;
  // Ranges built from this filter now point to a destroyed object, so Rebuild must run before the
  // next access if the filter was part of the last one.
  m_filters.erase(m_filters.begin() + index);
  m_ids[id - 1] = false;
}

HRESULT CMemoryFilterList::InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights,
                                         ULONG mode, IZEBMemoryAccessFilter* external, ULONG* id) {
  // Unlike filters made from descriptions, one installed here must bring an external object and at
  // least one range.
  if (count == 0 || !ranges || !external) return E_INVALIDARG;
  if (!id) return E_POINTER;
  CMemoryFilter* filter = Install(level, rights, mode, external);
  // S_FALSE covers each case in which the request was valid but no filter was installed: no free
  // id, overlapping ranges in the request, or no memory for the range lists. The id is written
  // only on success.
  if (!filter) return S_FALSE;
  for (ULONG i = 0; i < count; ++i) {
    if (!filter->AddRange(ranges[i].start, ranges[i].size)) {
      // No Rebuild is needed here, because the range lists have not seen the new filter yet.
      Delete(filter->GetId());
      return S_FALSE;
    }
  }
  if (!Rebuild()) {
    // The failed Rebuild left the lists partly filled, perhaps with pointers to the new filter, so
    // they are built again from the remaining filters.
    Delete(filter->GetId());
    Rebuild();
    return S_FALSE;
  }
  *id = filter->GetId();
  return S_OK;
}

HRESULT CMemoryFilterList::RemoveFilter(ULONG id) {
  // An unknown id is no error: the lists are rebuilt from the same filters and the answer is S_OK.
  Delete(id);
  return Rebuild() ? S_OK : S_FALSE;
}

CMemoryFilter* CMemoryFilterList::FindFilter(ULONG id) const {
  const LONG index = IndexOf(id);
  return index < 0 ? nullptr : m_filters[index].get();
}

// Gives a position that holds only until the next install or delete, because filters are inserted
// in level order; the id is what callers can keep.
LONG CMemoryFilterList::IndexOf(ULONG id) const {
  for (size_t i = 0; i < m_filters.size(); ++i)
    if (m_filters[i]->GetId() == id) return static_cast<LONG>(i);
  return -1;
}

// ---------------------------------------------------------------- the list: ranges

BOOL CMemoryFilterList::Insert(Ranges& list, ULONG start, ULONG end, CMemoryFilter* filter) {
  // Only the addresses no range holds yet are filled: lower levels keep what they have.
  unsigned long long b = start;
  // The bounds are kept in 64 bits so that stepping past a range that ends at 0xFFFFFFFF gives
  // 0x100000000 and ends the work, where 32 bits would wrap to 0.
  const unsigned long long e = end;
  for (size_t i = 0; i < list.size() && b <= e; ++i) {
    // The list holds pointers to its ranges, so this reference stays valid when the insert below
    // moves the list's elements.
    const CMemoryRange& r = *list[i];
    // The gap before r is filled, then work resumes behind r. With 0x200-0x2FF taken, adding
    // 0x100-0x4FF inserts 0x100-0x1FF here, sets b to 0x300, and the line after the loop appends
    // 0x300-0x4FF.
    if (b < r.m_start) {
      const unsigned long long last = std::min<unsigned long long>(e, r.m_start - 1ull);
      list.insert(list.begin() + i, std::make_unique<CMemoryRange>(static_cast<ULONG>(b), static_cast<ULONG>(last), filter));
      // After the insertion r sits one place further on; this step keeps the loop from visiting it
      // a second time.
      ++i;
      if (e < r.m_start) return TRUE;
      b = r.m_end + 1ull;
    } else if (b <= r.m_end) {
      b = r.m_end + 1ull;
    }
  }
  if (b <= e) list.push_back(std::make_unique<CMemoryRange>(static_cast<ULONG>(b), static_cast<ULONG>(e), filter));
  return TRUE;
}

// Builds both range lists anew. Filters are taken in level order and Insert never replaces an
// address already held, so the lowest level wins an overlap. The result is sorted and free of
// overlaps, which the single forward passes of the block methods rely on.
BOOL CMemoryFilterList::Rebuild() {
  m_writeRanges.clear();
  m_readRanges.clear();
  try {
    for (const auto& filter : m_filters) {
      for (const CMemoryFilter::Range& range : filter->GetRanges()) {
        // The rights choose the list, so one filter can serve writes while another serves reads of
        // the same address.
        if (filter->GetRights() & kMemRightsWrite) Insert(m_writeRanges, range.start, range.end, filter.get());
        if (filter->GetRights() & kMemRightsRead) Insert(m_readRanges, range.start, range.end, filter.get());
      }
    }
  } catch (const std::bad_alloc&) {
    // The lists are incomplete at this point; the caller has to rebuild them or give up on the
    // initialisation.
    return FALSE;
  }
  return TRUE;
}

// At most one range can hold an address, so the first hit is the answer. Null means no filter
// covers it, which the routing methods report as S_MEMACCESS_UNMAPPED.
const CMemoryRange* CMemoryFilterList::Find(const Ranges& list, ULONG address) {
  for (const auto& range : list)
    if (range->Holds(address)) return range.get();
  return nullptr;
}

// Looks for a refusing filter along the block, range by range. Only such a filter gives FALSE;
// addresses that no range holds do not, and a count of 0 answers TRUE.
BOOL CMemoryFilterList::IsWritable(ULONG start, ULONG count) const {
  ULONG address = start, left = count;
  for (const auto& range : m_writeRanges) {
    if (left == 0) break;
    if (!range->Holds(address)) continue;
    if (range->m_filter && range->m_filter->RefusesWrites()) return FALSE;
    const ULONG n = range->Clip(address, left);
    address += n;
    left -= n;
  }
  return TRUE;
}

void CMemoryFilterList::Warn(const char* format, const CMemoryRange& range) {
  // Silent below log level 10 and without a diagnostics helper, so refusals must be recognised by
  // the return code and not by the message.
  if (m_pDiag && m_pDiag->IsLogLevel(10)) m_pDiag->LevelPrintf(1, format, range.m_start, range.m_end);
}

// The filter's mode blocks or refuses reads, also those an external filter would take.
bool CMemoryFilterList::ReadBlocked(const CMemoryRange& range) {
  // The filter is used without a null test; callers check it first.
  const CMemoryFilter* filter = range.m_filter;
  if (filter->GetMode() & kMemFilterNoAccess) {
    Warn(kBlocked, range);
    return true;
  }
  if (filter->GetMode() & kMemFilterWriteOnly) {
    Warn(kReadRefused, range);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- the list: built from descriptions

CMemoryFilter* CMemoryFilterList::CreateOwn(const char* name, ULONG level, ULONG mode, ULONG rights) {
  // Mode is taken as given, so callers merge m_dwOptions into it themselves. The filter has no
  // external object and serves its accesses through the provider.
  CMemoryFilter* filter = Install(level, rights, mode, nullptr);
  if (!filter) {
    if (m_pDiag) m_pDiag->FormatResourceError(IDS_TI_FILTER_CREATE_FAILED, E_FAIL, 0, name);
    return nullptr;
  }
  filter->SetName(name);
  return filter;
}

// Turns the numbered range entries of one device into a single filter. The diagnostics helper is
// used untested in the error branches; InitFromMcuInfo has checked it before.
BOOL CMemoryFilterList::AddDeviceFilter(IZEBMemDevInfo* device, const std::string& name, ULONG mode, ULONG rights) {
  CMemoryFilter* filter = CreateOwn(name.c_str(), kMemLevelDevice, mode, rights);
  if (!filter) return FALSE;
  CZEBMemDevInfoWrapper entry;
  entry.Create(device);
  // Numbering must have no holes, since the first missing start entry ends the list. Up to 100
  // ranges, 0 to 99, are read.
  for (int i = 0; i < 100; ++i) {
    std::string key = "Range" + std::to_string(i) + "Start";
    ULONG start = 0xFFFFFFFF;
    if (!entry.QueryNumEntry(key.c_str(), 0xFFFFFFFF, start)) {
      // Three spellings of the start entry are tried in turn; for range 2 these are Range2Start,
      // Range2Start1 and Range2Start0. The key that was found stays in the variable for the error
      // message.
      key += "1";
      if (!entry.QueryNumEntry(key.c_str(), 0xFFFFFFFF, start)) {
        key.back() = '0';
        if (!entry.QueryNumEntry(key.c_str(), 0xFFFFFFFF, start)) {
          // Having no range at all is worth a log line but is no error; for later numbers a
          // missing entry is simply the normal end.
          if (i == 0 && m_pDiag && m_pDiag->IsLogLevel(50))
            m_pDiag->LevelPrintf(1, "Memory device '%s': Missing range definition !", name.c_str());
          return TRUE;
        }
      }
    }
    // The default value doubles as the mark of an unusable entry, so a range cannot start at
    // 0xFFFFFFFF.
    if (start == 0xFFFFFFFF) {
      m_pDiag->FormatResourceError(IDS_TI_FILTER_BAD_START, E_FAIL, 0, name.c_str(), i, key.c_str());
      return FALSE;
    }
    const std::string sizeKey = "Range" + std::to_string(i) + "Size";
    ULONG size = 0xFFFFFFFF;
    // Here a missing entry is an error, because a start was found for this number. Size 0 is
    // accepted and reaches to the top of the address space through AddRange.
    if (!entry.QueryNumEntry(sizeKey.c_str(), 0xFFFFFFFF, size) || size == 0xFFFFFFFF) {
      m_pDiag->FormatResourceError(IDS_TI_FILTER_BAD_SIZE, E_FAIL, 0, name.c_str(), i, sizeKey.c_str());
      return FALSE;
    }
    if (!filter->AddRange(start, size)) {
      m_pDiag->FormatResourceError(IDS_TI_FILTER_ADD_RANGE, E_FAIL, 0, name.c_str(), i, start, start + size - 1);
      return FALSE;
    }
    // A mirror is optional and puts the same number of bytes at a second address under the same
    // filter. If it cannot be added this is reported, but the loop goes on, whereas a bad main
    // range fails the device.
    ULONG mirror = 0xFFFFFFFF;
    const std::string mirrorKey = "Range" + std::to_string(i) + "Mirror";
    if (entry.QueryNumEntry(mirrorKey.c_str(), 0xFFFFFFFF, mirror) && mirror != 0xFFFFFFFF &&
        !filter->AddRange(mirror, size))
      m_pDiag->FormatResourceError(IDS_TI_FILTER_ADD_RANGE, E_FAIL, 0, name.c_str(), i, mirror, mirror + size - 1);
  }
  return TRUE;
}

// Installs a standard filter, one for internal memory and one for each device that asks for it,
// then builds the range lists once at the end. Which filter wins an address depends on the levels,
// not on this order.
BOOL CMemoryFilterList::InitFromMcuInfo(IZEBMcuInfo* mcu, BOOL noKorvanFilters) {
  if (!mcu || !m_pDiag) return FALSE;
  try {
    CZEBMcuInfoWrapper controller;
    if (!controller.Create(mcu)) return FALSE;
    // The whole 32-bit space is addressable: the highest address rounded up to 16 bytes; a sum
    // past 0xFFFFFFFF (size 0) covers everything.
    ULONG size = controller.GetHighestAddr();
    // A highest address of 0x0003FFFF gives size 0x40000, so the standard range is 0-0x3FFFF. For
    // 0xFFFFFFFF the sum wraps to 0, which AddRange takes as the whole space, as it does when the
    // address is 0.
    if (size != 0) size = (size & 0xFFFFFFF0) + 16;
    CMemoryFilter* standard = CreateOwn("Standard", kMemLevelStandard, m_dwOptions, kMemRightsWrite | kMemRightsRead);
    if (!standard) return FALSE;
    standard->AddRange(0, size);

    CMemoryFilter* internal = nullptr;
    // Entries are read from number 0 until a size is missing. A size without its start is a broken
    // description and fails the initialisation.
    for (int i = 0;; ++i) {
      ULONG internalSize = 0, internalStart = 0;
      if (!controller.QueryNumEntry(("InternalSize" + std::to_string(i)).c_str(), 0, internalSize)) break;
      if (!controller.QueryNumEntry(("InternalStart" + std::to_string(i)).c_str(), 0, internalStart)) {
        m_pDiag->FormatResourceError(IDS_TI_FILTER_CREATE_FAILED, E_FAIL, 0, "Internal");
        return FALSE;
      }
      // The filter is created with the first entry found and shared by the rest, so a controller
      // without such entries uses up no id for it.
      if (!internal && !(internal = CreateOwn("Internal", kMemLevelInternal, m_dwOptions,
                                              kMemRightsWrite | kMemRightsRead)))
        return FALSE;
      internal->AddRange(internalStart, internalSize);
    }

    const ULONG devices = controller.GetNumOfMemDevs();
    for (ULONG d = 0; d < devices; ++d) {
      platform::ComPtr<IZEBMemDevInfo> device;
      // Devices that cannot be fetched are skipped, as are disabled ones below; neither makes the
      // initialisation fail.
      if (!controller.GetMemDevInfo(d, &device) || !device) continue;
      CZEBMemDevInfoWrapper entry;
      entry.Create(device.Get());
      if (!entry.IsEnabled()) continue;
      std::string name, handler;
      entry.GetName(name);
      entry.QueryStringEntry("Handler", handler);
      // Handler and mode keywords are compared without regard to case. A device with any other
      // handler gets no filter of its own, and its addresses stay with the filters that already
      // cover them.
      if (strcasecmp(handler.c_str(), "AccessFilter") == 0) {
        std::string modeText;
        entry.QueryStringEntry("Mode", modeText);
        const auto found = std::find_if(std::begin(kDeviceModes), std::end(kDeviceModes),
                                        [&](const DeviceMode& m) { return strcasecmp(m.keyword, modeText.c_str()) == 0; });
        // An unknown mode stops the initialisation instead of leaving the device without the
        // protection its description asks for.
        if (found == std::end(kDeviceModes)) {
          m_pDiag->FormatResourceError(IDS_TI_FILTER_BAD_MODE, E_FAIL, 0, name.c_str(), modeText.c_str());
          return FALSE;
        }
        if (!AddDeviceFilter(device.Get(), name, m_dwOptions | found->bit, found->rights)) return FALSE;
      } else if (strcasecmp(handler.c_str(), "Korvan") == 0 && !noKorvanFilters) {
        // For this handler the mode is fixed: writes are refused, and as only the write right is
        // given, reads go to another filter. The caller can switch these filters off with
        // noKorvanFilters.
        if (!AddDeviceFilter(device.Get(), name, m_dwOptions | kMemFilterReadOnly, kMemRightsWrite)) return FALSE;
      }
    }
  } catch (const CZEBException&) {
    return FALSE;
  }
  // Filters can be listed before Rebuild, but the ranges only after it, since it creates them.
  if (m_pDiag->IsLogLevel(75)) DumpFilters();
  if (!Rebuild()) {
    m_pDiag->ResourceError(IDS_TI_FILTER_REBUILD_FAILED, E_FAIL, nullptr, nullptr, 0);
    return FALSE;
  }
  if (m_pDiag->IsLogLevel(75)) DumpRanges();
  return TRUE;
}

BOOL CMemoryFilterList::InitStandardRange(ULONG start, ULONG end) {
  CMemoryFilter* standard = CreateOwn("Standard", kMemLevelStandard, m_dwOptions, kMemRightsWrite | kMemRightsRead);
  if (!standard) return FALSE;
  // End is inclusive. For 0 to 0xFFFFFFFF the size wraps to 0, which AddRange reads as everything
  // from start upwards, so the full space works too.
  standard->AddRange(start, end - start + 1);
  const bool dump = m_pDiag && m_pDiag->IsLogLevel(50);
  if (dump) DumpFilters();
  if (!Rebuild()) {
    if (m_pDiag) m_pDiag->ResourceError(IDS_TI_FILTER_REBUILD_FAILED, E_FAIL, nullptr, nullptr, 0);
    return FALSE;
  }
  if (dump) DumpRanges();
  return TRUE;
}

void CMemoryFilterList::DumpFilters() {
  if (!m_pDiag) return;
  m_pDiag->LevelPrintf(2, "Memory filter list - installed filters:");
  for (const auto& f : m_filters) {
    m_pDiag->LevelPrintf(2, "Memory filter: ID: %Xh, Level: %d, Mode: %X, Name: %s", f->GetId(),
                         static_cast<int>(f->GetLevel()), f->GetRights(), f->GetName().c_str());
    for (const CMemoryFilter::Range& r : f->GetRanges()) m_pDiag->LevelPrintf(2, "  Range: 0x%08X-0x%08X", r.start, r.end);
  }
}

void CMemoryFilterList::DumpRanges() {
  if (!m_pDiag) return;
  // Shows the lists after overlaps are settled, so a filter's range may appear in several pieces
  // or not at all.
  auto dump = [&](const char* title, const Ranges& list) {
    m_pDiag->LevelPrintf(2, "%s", title);
    for (const auto& r : list)
      m_pDiag->LevelPrintf(2, "Memory filter range: 0x%08X-0x%08X --> filter ID: 0x%04X, Name: %s", r->m_start,
                           r->m_end, r->m_filter ? r->m_filter->GetId() : 0u,
                           r->m_filter ? r->m_filter->GetName().c_str() : "");
  };
  dump("Memory filter list - write ranges:", m_writeRanges);
  dump("Memory filter list - read ranges:", m_readRanges);
}

// ---------------------------------------------------------------- routing

HRESULT CMemoryFilterList::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  const CMemoryRange* range = Find(m_writeRanges, address);
  if (!range) return S_MEMACCESS_UNMAPPED;
  CMemoryFilter* filter = range->m_filter;
  if (!filter) return E_FAIL;
  // The mode's refusal counts only when no external object takes the writes; if one does, it
  // decides for itself.
  if (!filter->TakesWrites() && filter->RefusesWrites()) {
    Warn(kWriteRefused, *range);
    return S_MEMACCESS_REFUSED;
  }
  const HRESULT hr = filter->WriteMem(mode, address, value, mask);
  // The write is carried out first and then reported; a failed one is not logged as having
  // occurred.
  if (SUCCEEDED(hr) && (filter->GetMode() & kMemFilterWarnWrite)) Warn(kWriteOccurred, *range);
  return hr;
}

HRESULT CMemoryFilterList::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  const CMemoryRange* range = Find(m_readRanges, address);
  if (!range) return S_MEMACCESS_UNMAPPED;
  CMemoryFilter* filter = range->m_filter;
  if (!filter) return E_FAIL;
  // Reads differ from writes here: the mode is tested before an external object gets a say.
  if (ReadBlocked(*range)) return S_MEMACCESS_REFUSED;
  return filter->ReadMem(mode, address, value);
}

HRESULT CMemoryFilterList::ModifyMem(ULONG, ULONG, ULONG address, ULONG) {
  const CMemoryRange* range = Find(m_writeRanges, address);
  if (!range) return S_MEMACCESS_UNMAPPED;
  const CMemoryFilter* filter = range->m_filter;
  if (!filter) return E_FAIL;
  // Modifying needs both directions, so a filter that refuses writes and one that is write-only
  // both refuse it. The tests come before the final E_NOTIMPL so that the caller can tell a
  // forbidden address from an operation that is not offered.
  if (filter->RefusesWrites()) {
    Warn(kWriteRefused, *range);
    return S_MEMACCESS_REFUSED;
  }
  if (filter->GetMode() & kMemFilterWarnWrite) Warn(kWriteOccurred, *range);
  if (filter->GetMode() & kMemFilterWriteOnly) {
    Warn(kReadRefused, *range);
    return S_MEMACCESS_REFUSED;
  }
  // Modify is not served through filters.
  return E_NOTIMPL;
}

HRESULT CMemoryFilterList::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                         IUnknown* progress) {
  ULONG done = 0;
  bool refused = false;
  HRESULT last = S_OK;
  for (const auto& range : m_writeRanges) {
    if (done >= count) break;
    // Neighbouring items in the same range are passed on as one call, with the address and value
    // pointers moved on by the items already done.
    const ULONG n = RunIn(*range, addresses, done, count);
    if (n == 0) continue;
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    if (!filter->TakesWrites() && filter->RefusesWrites()) {
      Warn(kWriteRefused, *range);
      // Marks the skipped items in the progress object, as no filter call will account for them.
      MarkNotDone(progress, n);
      refused = true;
    } else {
      last = filter->WriteMemMulti(mode, n, addresses + done, values + done, progress);
      // Ends at the first failure; earlier runs stay written.
      if (FAILED(last)) return last;
      if (filter->GetMode() & kMemFilterWarnWrite) Warn(kWriteOccurred, *range);
    }
    done += n;
  }
  if (done < count) return S_MEMACCESS_UNMAPPED;
  return refused ? S_MEMACCESS_PARTIAL : last;
}

HRESULT CMemoryFilterList::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                        IZEBFlagArray* flags) {
  CReadTally tally(flags, count, m_dwOptions);
  ULONG done = 0;
  while (done < count) {
    // The range is looked up afresh for each run, so the addresses may come in any order. With
    // 0x100 and 0x104 in one range and 0x900 in another, the sequence 0x100, 0x900, 0x104 makes
    // three runs.
    const CMemoryRange* range = Find(m_readRanges, addresses[done]);
    if (!range) break;
    const ULONG n = RunIn(*range, addresses, done, count);
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    if (ReadBlocked(*range)) {
      tally.Blocked(n);
    } else {
      const HRESULT hr = filter->ReadMemMulti(mode, n, addresses + done, values + done, tally.Flags());
      if (FAILED(hr)) return hr;
      tally.Served(hr, n);
    }
    done += n;
  }
  // An address outside the ranges stops the read; the values before it have been delivered, but
  // the answer is S_MEMACCESS_UNMAPPED.
  if (done < count) return S_MEMACCESS_UNMAPPED;
  return tally.Result(S_MEMACCESS_REFUSED);
}

HRESULT CMemoryFilterList::ModifyMemMulti(ULONG, ULONG, ULONG count, const ULONG* addresses, ULONG,
                                          IUnknown* progress) {
  ULONG done = 0;
  bool refused = false;
  while (done < count) {
    const CMemoryRange* range = Find(m_writeRanges, addresses[done]);
    if (!range) break;
    const ULONG n = RunIn(*range, addresses, done, count);
    const CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    // A run is either refused here or ends the call with E_NOTIMPL. The loop therefore gets
    // through a list only if each run is refused, and then answers S_MEMACCESS_PARTIAL; S_OK is
    // left for an empty list.
    if (filter->RefusesWrites() || (filter->GetMode() & kMemFilterWriteOnly)) {
      Warn(filter->RefusesWrites() ? kWriteRefused : kReadRefused, *range);
      MarkNotDone(progress, n);
      refused = true;
    } else {
      return E_NOTIMPL;
    }
    done += n;
  }
  if (done < count) return S_MEMACCESS_UNMAPPED;
  return refused ? S_MEMACCESS_PARTIAL : S_OK;
}

HRESULT CMemoryFilterList::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  ULONG address = start, left = count;
  const BYTE* at = data;
  bool refused = false;
  HRESULT last = S_OK;
  for (const auto& range : m_writeRanges) {
    if (left == 0) break;
    // Ranges below the address are passed over. After a gap no later range holds the address, so
    // left stays above 0: with ranges 0x000-0x0FF and 0x200-0x2FF, a write of 0x200 bytes at 0x080
    // writes 0x80 bytes and then answers S_MEMACCESS_UNMAPPED.
    if (!range->Holds(address)) continue;
    // The piece is limited to this range: at 0x1F0 with 0x20 bytes left and a range ending at
    // 0x1FF, n is 0x10 and the rest begins at 0x200.
    const ULONG n = range->Clip(address, left);
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    if (!filter->TakesWrites() && filter->RefusesWrites()) {
      Warn(kWriteRefused, *range);
      MarkNotDone(progress, n);
      refused = true;
    } else {
      last = filter->WriteBlock(mode, address, n, at, progress);
      if (FAILED(last)) return last;
      if (filter->GetMode() & kMemFilterWarnWrite) Warn(kWriteOccurred, *range);
    }
    // At the top of the address space this wraps to 0. The range holding 0xFFFFFFFF is the last in
    // the list, so bytes still left then count as unmapped and are not written from address 0.
    address += n;
    at += n;
    left -= n;
  }
  if (left > 0) return S_MEMACCESS_UNMAPPED;
  return refused ? S_MEMACCESS_PARTIAL : last;
}

HRESULT CMemoryFilterList::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  CReadTally tally(flags, count, m_dwOptions);
  ULONG address = start, left = count;
  BYTE* at = data;
  for (const auto& range : m_readRanges) {
    if (left == 0) break;
    if (!range->Holds(address)) continue;
    const ULONG n = range->Clip(address, left);
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    if (ReadBlocked(*range)) {
      // The caller's buffer keeps its old content for a blocked piece; only the flags and the
      // result show that these bytes were not read.
      tally.Blocked(n);
    } else {
      const HRESULT hr = filter->ReadBlock(mode, address, n, at, tally.Flags());
      if (FAILED(hr)) return hr;
      tally.Served(hr, n);
    }
    address += n;
    at += n;
    left -= n;
  }
  if (left > 0) return S_MEMACCESS_UNMAPPED;
  // When only serving filters refused, the answer depends on the flag array: with one it is
  // S_MEMACCESS_PARTIAL, without one S_MEMACCESS_REFUSED.
  return tally.Result(tally.Flags() ? S_MEMACCESS_PARTIAL : S_MEMACCESS_REFUSED);
}

HRESULT CMemoryFilterList::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  ULONG address = start, left = count;
  bool refused = false;
  for (const auto& range : m_writeRanges) {
    if (left == 0) break;
    if (!range->Holds(address)) continue;
    const ULONG n = range->Clip(address, left);
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    // There is no exception for external objects as in WriteBlock, because the filter's own
    // FillBlock answers E_NOTIMPL for them. A refused piece is skipped and the remaining ranges
    // are still filled.
    if (filter->RefusesWrites()) {
      Warn(kWriteRefused, *range);
      refused = true;
    } else {
      const HRESULT hr = filter->FillBlock(mode, address, n, pattern);
      if (FAILED(hr)) return hr;
      if (filter->GetMode() & kMemFilterWarnWrite) Warn(kWriteOccurred, *range);
    }
    address += n;
    left -= n;
  }
  if (left > 0) return S_MEMACCESS_UNMAPPED;
  return refused ? S_MEMACCESS_PARTIAL : S_OK;
}

HRESULT CMemoryFilterList::CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) {
  const CMemoryRange* range = Find(m_writeRanges, source);
  // Nothing copied: no range holds the source.
  if (!range) return S_MEMACCESS_UNMAPPED;
  // One filter has to serve the whole copy, so source and destination must lie in the same write
  // range. A copy between two ranges is answered as unmapped and copies nothing.
  if (!range->Holds(destination)) return S_MEMACCESS_UNMAPPED;
  CMemoryFilter* filter = range->m_filter;
  if (!filter) return E_FAIL;
  if (filter->RefusesWrites()) {
    Warn(kWriteRefused, *range);
    return S_MEMACCESS_REFUSED;
  }
  // The length is cut to what fits behind both addresses. In a range 0x000-0xFFF with source
  // 0xF00, destination 0x800 and count 0x200, the source leaves room for 0x100 and the destination
  // does not reduce it further.
  const ULONG n = range->Clip(destination, range->Clip(source, count));
  const HRESULT hr = filter->CopyBlock(mode, source, destination, n);
  if (SUCCEEDED(hr) && (filter->GetMode() & kMemFilterWarnWrite)) Warn(kWriteOccurred, *range);
  return hr;
}

// Adds up the checksums of the pieces and cuts the sum with mask after each one: 0xFFF0 and 0x0020
// under mask 0xFFFF give 0x0010. Pieces that may not be read are logged and add nothing, without
// changing the result code.
HRESULT CMemoryFilterList::CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum, ULONG mask) {
  ULONG address = start, left = count, total = 0;
  for (const auto& range : m_writeRanges) {
    if (left == 0) break;
    if (!range->Holds(address)) continue;
    const ULONG n = range->Clip(address, left);
    CMemoryFilter* filter = range->m_filter;
    if (!filter) return E_FAIL;
    if (filter->GetMode() & (kMemFilterNoAccess | kMemFilterWriteOnly)) {
      Warn(filter->GetMode() & kMemFilterNoAccess ? kBlocked : kReadRefused, *range);
    } else {
      ULONG piece = 0;
      const HRESULT hr = filter->CalcCRC(mode, address, n, &piece);
      // S_FALSE ends the calculation as well, not only failures. The caller then receives the
      // checksum of this piece, not the sum so far.
      if (hr != S_OK) {
        *checksum = piece;
        return hr;
      }
      total = (total + piece) & mask;
    }
    address += n;
    left -= n;
  }
  *checksum = total;
  // If a gap stops the walk, the checksum still holds the sum of the pieces before it.
  return left > 0 ? S_MEMACCESS_UNMAPPED : S_OK;
}
