// The core's memory access filter: address ranges of the core description ("FilterMemAccRange0",
// "FilterMemAccRange1", ... as "0x%08X-0x%08X", first and last address) that the debugger's memory
// accesses must not reach. Installed on the target interface's memory map, it answers reads
// inside the ranges with zeros (status 0x00040400, not read from the target) and swallows writes.
//
//   CMyMemoryAccessFilter filter;
//   filter.LoadRanges(coreDescription);
//   if (filter.Install(targIntf)) ...     // 1 also when there was nothing to install
//   filter.Remove(targIntf);
#pragma once

#include <vector>

#include "interfaces/ZEBMemoryMap.h"
#include "platform/core/Types.h"
#include "targintf/zircel2/SetupEnums.h"

class CZEBQueryEntryWrapper;

class CMyMemoryAccessFilter {
 public:
  // The generation picks the cookie that means "not installed": 0, or all ones in the first.
  explicit CMyMemoryAccessFilter(ZircelGeneration generation = GetZircelModuleGeneration());
  CMyMemoryAccessFilter(const CMyMemoryAccessFilter&) = delete;
  CMyMemoryAccessFilter& operator=(const CMyMemoryAccessFilter&) = delete;

  // Replaces the ranges with the core description's: up to the first empty or missing entry; an
  // entry that does not parse, or whose last address lies below its first, is skipped.
  void LoadRanges(CZEBQueryEntryWrapper& core);
  void AddRange(ULONG start, ULONG size);
  // Installs the filter over every range (level 99); 0 when the target interface has no memory
  // filter handling or refuses it.
  int Install(IUnknown* targIntf);
  void Remove(IUnknown* targIntf);

  const std::vector<tagZEBMemRange>& GetRanges() const { return m_ranges; }
  ULONG GetCookie() const { return m_cookie; }
  BOOL IsInstalled() const { return m_cookie != m_idleCookie; }

 private:
  // The filter the memory map calls; part of this object, so not reference counted.
  class CCallback : public IZEBMemoryAccessFilter {
   public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 0; }
    HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
    HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
    HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                          IUnknown* progress) override;
    HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
    HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
    HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  };

  std::vector<tagZEBMemRange> m_ranges;
  CCallback m_callback;
  ULONG m_idleCookie;
  ULONG m_cookie;
};
