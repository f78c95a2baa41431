/*
 * Collects a server's flash modules and turns file sections, loaded sections and flash sectors
 * into address ranges that can be compared. The readers ask for a count and then for the items one
 * by one; a failed count is taken as zero and an item that does not answer is passed over, so
 * callers get what could be read and no error. The range lists leave here merged, and
 * RangesOutside subtracts one such list from another.
 */
#include "host/FlashMods.h"

#include <algorithm>

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace krvhost {

namespace {

// The range of a section object (a file section or a module's loaded section); false when it
// does not answer its start and size.
bool SectionObjectRange(IDispatch* dispatch, AddressRange* range) {
  platform::ComPtr<DIZEBKorvanSection> section;
  LONG start = 0, size = 0;
  if (!dispatch || FAILED(dispatch->QueryInterface(IID_DIZEBKorvanSection, reinterpret_cast<void**>(&section))) ||
      !section || FAILED(section->get_SectionStart(&start)) || FAILED(section->get_SectionSize(&size)))
    return false;
  // The interface gives signed values: the cast keeps an address such as 0x80000000 positive when
  // it is widened. The end is summed in 64 bits, so start 0xFFFFFF00 with size 0x100 ends at
  // 0x100000000 instead of wrapping to 0.
  range->begin = static_cast<uint32_t>(start);
  range->end = range->begin + static_cast<uint32_t>(size);
  return true;
}

}  // namespace

std::vector<platform::ComPtr<DIZEBFlashMod>> FlashMods(DIZEBKorvan* server) {
  std::vector<platform::ComPtr<DIZEBFlashMod>> modules;
  LONG count = 0;
  if (FAILED(server->GetNumOfFlashMods(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    platform::ComPtr<IDispatch> dispatch;
    platform::ComPtr<DIZEBFlashMod> module;
    if (SUCCEEDED(server->GetFlashMod(platform::Variant(static_cast<int32_t>(i)), &dispatch)) && dispatch &&
        SUCCEEDED(dispatch->QueryInterface(IID_DIZEBFlashMod, reinterpret_cast<void**>(&module))))
      modules.push_back(std::move(module));
  }
  return modules;
}

bool SetModuleParam(DIZEBKorvan* server, const std::string& name, const VARIANT& value) {
  bool taken = false;
  // The loop goes on after a success and after a refusal, so modules that share a parameter all
  // get the value.
  for (const platform::ComPtr<DIZEBFlashMod>& module : FlashMods(server))
    if (SUCCEEDED(module->put_ConfigParam(platform::Bstr(name).Get(), value))) taken = true;
  return taken;
}

std::vector<AddressRange> MergeRanges(std::vector<AddressRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const AddressRange& a, const AddressRange& b) { return a.begin < b.begin; });
  std::vector<AddressRange> merged;
  for (const AddressRange& r : ranges) {
    if (r.end <= r.begin) continue;
    // Touching ranges join because the end is exclusive: [0,0x10) and [0x10,0x20) become [0,0x20).
    // The maximum keeps the longer end when the later range lies inside the earlier one.
    if (!merged.empty() && r.begin <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

std::vector<AddressRange> RangesOutside(const std::vector<AddressRange>& ranges,
                                        const std::vector<AddressRange>& cover) {
  // Both lists in address order: one walk over the cover serves every range.
  const std::vector<AddressRange> held = MergeRanges(cover);
  std::vector<AddressRange> outside;
  // Never moves back: the ranges ascend, so a cover range that ends before this one starts cannot
  // matter to a later one.
  size_t next = 0;
  for (const AddressRange& r : MergeRanges(ranges)) {
    // The first address of the range not yet dealt with. For [0,0x40) and a cover of [0x10,0x20)
    // and [0x30,0x50), the gaps [0,0x10) and [0x20,0x30) are stored; `at` ends at 0x50, so no tail
    // follows.
    uint64_t at = r.begin;
    while (next < held.size() && held[next].end <= at) ++next;
    // Walks with its own index, since a cover range that reaches past this range may also hold
    // part of the next.
    for (size_t i = next; i < held.size() && held[i].begin < r.end; ++i) {
      if (held[i].begin > at) outside.push_back({at, held[i].begin});
      at = std::max(at, held[i].end);
    }
    if (at < r.end) outside.push_back({at, r.end});
  }
  return outside;
}

std::vector<AddressRange> FileRanges(DIZEBKorvan* server) {
  std::vector<AddressRange> ranges;
  LONG count = 0;
  if (FAILED(server->GetNumOfFileSections(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    platform::ComPtr<IDispatch> dispatch;
    AddressRange range;
    if (SUCCEEDED(server->GetFileSection(i, &dispatch)) && SectionObjectRange(dispatch.Get(), &range))
      ranges.push_back(range);
  }
  return MergeRanges(std::move(ranges));
}

std::vector<AddressRange> LoadedRanges(DIZEBKorvan* server) {
  std::vector<AddressRange> ranges;
  for (const platform::ComPtr<DIZEBFlashMod>& module : FlashMods(server)) {
    LONG count = 0;
    if (FAILED(module->get_NumOfSections(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
      platform::ComPtr<IDispatch> dispatch;
      AddressRange range;
      if (SUCCEEDED(module->get_Section(i, &dispatch)) && SectionObjectRange(dispatch.Get(), &range))
        ranges.push_back(range);
    }
  }
  return MergeRanges(std::move(ranges));
}

std::vector<AddressRange> ModuleFlashRanges(DIZEBFlashMod* module) {
  std::vector<AddressRange> ranges;
  LONG sectors = 0;
  if (FAILED(module->get_NumOfSectors(&sectors))) sectors = 0;
  for (LONG i = 0; i < sectors; ++i) {
    platform::ComPtr<IDispatch> dispatch;
    platform::ComPtr<DIZEBFlashSector> sector;
    if (FAILED(module->get_Sector(i, &dispatch)) || !dispatch ||
        FAILED(dispatch->QueryInterface(IID_DIZEBFlashSector, reinterpret_cast<void**>(&sector))))
      continue;
    LONG count = 0;
    if (FAILED(sector->NumOfRanges(&count))) count = 0;
    for (LONG r = 0; r < count; ++r) {
      ULONG start = 0, size = 0;
      if (SUCCEEDED(sector->RangeStartAddr(r, &start)) && SUCCEEDED(sector->RangeSize(r, &size)))
        ranges.push_back({start, uint64_t(start) + size});
    }
  }
  // Sectors that touch join here, so the result tells where the flash lies but no longer where its
  // sectors begin.
  return MergeRanges(std::move(ranges));
}

}  // namespace krvhost
