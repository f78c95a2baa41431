// The flash modules of a flash programming server, as its clients reach them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/ZEBKorvan.h"
#include "platform/com/ComPtr.h"

namespace krvhost {

// Every module the server hands out, in its order; a module it cannot give is passed over.
std::vector<platform::ComPtr<DIZEBFlashMod>> FlashMods(DIZEBKorvan* server);

// Sets a module parameter on every module that knows it; true when at least one took it.
// Nothing is stored: the value holds for this run.
bool SetModuleParam(DIZEBKorvan* server, const std::string& name, const VARIANT& value);

// The addresses [begin, end) of a piece of data.
struct AddressRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t Size() const { return end - begin; }
  bool operator==(const AddressRange&) const = default;
};

// The ranges in address order, those that overlap or touch joined; empty ones dropped.
std::vector<AddressRange> MergeRanges(std::vector<AddressRange> ranges);
// The parts of `ranges` that no range of `cover` holds, merged.
std::vector<AddressRange> RangesOutside(const std::vector<AddressRange>& ranges,
                                        const std::vector<AddressRange>& cover);
// The sections of the server's program file, merged.
std::vector<AddressRange> FileRanges(DIZEBKorvan* server);
// The data the server's modules hold for their next job, merged.
std::vector<AddressRange> LoadedRanges(DIZEBKorvan* server);

// The flash a module programs: its sectors' ranges, merged.
std::vector<AddressRange> ModuleFlashRanges(DIZEBFlashMod* module);

}  // namespace krvhost
