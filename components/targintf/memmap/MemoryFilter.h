// The memory access filters of a memory map: CMemoryFilterList holds the filters (CMemoryFilter:
// identifier, level, mode, rights, name, own ranges, an optional external filter object) and
// derives from them the sorted, non-overlapping write and read ranges (CMemoryRange). A filtered
// access is looked up in those ranges, split at their borders and each piece is served by the
// filter that owns the range: refused, blocked, warned about, passed to the memory map's raw
// primitives (CMemoryAccessProvider) or to the external filter object.
//
// Lower levels win where ranges overlap; of equal levels the filter installed first. The list
// has no lock: it is used under its memory map's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBTargbase.h"

// The memory map's raw primitives: the family's, without filters and traces.
class CMemoryAccessProvider {
 public:
  virtual ~CMemoryAccessProvider() = default;
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) = 0;
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
  virtual HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) = 0;
  virtual HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) = 0;
  virtual HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
};

// Mode bits of a filter (the low 16 bits also of the list's option word).
enum : ULONG {
  kMemFilterSingle8 = 0x00000001,
  kMemFilterSingle16 = 0x00000002,
  kMemFilterSingle32 = 0x00000004,
  kMemFilterTargetMasks = 0x00000008,  // masked single writes are done by the target
  kMemFilterMultiWhole = 0x00000010,   // multiple accesses are passed whole
  kMemFilterBlock8 = 0x00000020,
  kMemFilterBlock16 = 0x00000040,
  kMemFilterBlock32 = 0x00000080,
  kMemOptionMakeFlags = 0x00000800,    // option: reads create the caller's missing flag array
  kMemFilterWriteOnly = 0x10000000,
  kMemFilterWarnWrite = 0x20000000,
  kMemFilterNoAccess = 0x40000000,
  kMemFilterReadOnly = 0x80000000,
};
// Rights: which range lists a filter's ranges go into.
enum : ULONG { kMemRightsWrite = 1, kMemRightsRead = 2 };

// Levels the list gives its own filters.
inline constexpr ULONG kMemLevelInternal = 0;
inline constexpr ULONG kMemLevelDevice = 99;
inline constexpr ULONG kMemLevelStandard = 100;
inline constexpr size_t kMaxMemoryFilters = 32;

class CMemoryFilter {
 public:
  struct Range {
    ULONG start, end;  // inclusive
  };

  CMemoryFilter(ULONG id, ULONG level, ULONG rights, ULONG mode, IZEBMemoryAccessFilter* external,
                CMemoryAccessProvider* provider);
  virtual ~CMemoryFilter() = default;

  // {start, size}; size 0 reaches 0xFFFFFFFF. FALSE when it shares an address with a range the
  // filter has (which keeps its ranges).
  BOOL AddRange(ULONG start, ULONG size);

  ULONG GetId() const { return m_id; }
  ULONG GetLevel() const { return m_level; }
  ULONG GetMode() const { return m_mode; }
  ULONG GetRights() const { return m_rights; }
  const std::string& GetName() const { return m_name; }
  void SetName(const std::string& name) { m_name = name; }
  const std::vector<Range>& GetRanges() const { return m_ranges; }
  IZEBMemoryAccessFilter* GetExternal() const { return m_external.Get(); }
  // Writes are refused ("ReadOnly" or "NoAccess").
  bool RefusesWrites() const { return (m_mode & (kMemFilterReadOnly | kMemFilterNoAccess)) != 0; }
  // The external object takes the accesses of that direction.
  bool TakesWrites() const { return m_external && (m_rights & kMemRightsWrite); }
  bool TakesReads() const { return m_external && (m_rights & kMemRightsRead); }

  // Serving one piece.
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask);
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value);
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values, IUnknown* progress);
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags);
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress);
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags);
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern);
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count);
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum);

 private:
  bool SingleAllowed(ULONG mode) const;
  bool BlockAllowed(ULONG mode) const;

  std::vector<Range> m_ranges;
  ULONG m_id, m_level;
  std::string m_name;
  ULONG m_mode, m_rights, m_singleWidth, m_blockWidth;
  platform::ComPtr<IZEBMemoryAccessFilter> m_external;
  CMemoryAccessProvider* m_provider;
};

class CMemoryRange {
 public:
  CMemoryRange(ULONG start, ULONG end, CMemoryFilter* filter) : m_start(start), m_end(end), m_filter(filter) {}
  virtual ~CMemoryRange() = default;
  bool Holds(ULONG address) const { return m_start <= address && address <= m_end; }
  // The part of [address, address + count) up to the range's end.
  ULONG Clip(ULONG address, ULONG count) const {
    const unsigned long long rest = static_cast<unsigned long long>(m_end) - address + 1;
    return rest < count ? static_cast<ULONG>(rest) : count;
  }
  ULONG m_start, m_end;
  CMemoryFilter* m_filter;  // not owned
};

class CMemoryFilterList {
 public:
  using Ranges = std::vector<std::unique_ptr<CMemoryRange>>;

  CMemoryFilterList() = default;
  CMemoryFilterList(const CMemoryFilterList&) = delete;
  CMemoryFilterList& operator=(const CMemoryFilterList&) = delete;
  virtual ~CMemoryFilterList() = default;

  // Both must be given.
  BOOL Init(CZEBDiagHelper* diag, CMemoryAccessProvider* provider);
  // Deletes every filter and range, frees every identifier, forgets diagnostics and provider.
  void Reset();
  // The standard, internal and memory device filters of a controller description; with
  // noKorvanFilters the devices of the flash programming server get none.
  BOOL InitFromMcuInfo(IZEBMcuInfo* mcu, BOOL noKorvanFilters);
  BOOL InitStandardRange(ULONG start, ULONG end);
  // A new filter (lowest free identifier, behind the filters of its level), not yet in the
  // range lists; null when no identifier is free. An external filter's mode without any of the
  // low 16 bits takes the option word.
  CMemoryFilter* Install(ULONG level, ULONG rights, ULONG mode, IZEBMemoryAccessFilter* external);
  // Install with ranges and a rebuild: S_OK with the identifier, S_FALSE (nothing left behind)
  // when a range overlaps another of the filter, no identifier is free or the rebuild fails.
  HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* external, ULONG* id);
  // Removes the filter (an unknown identifier removes nothing) and rebuilds: S_FALSE when the
  // rebuild failed.
  HRESULT RemoveFilter(ULONG id);
  BOOL Rebuild();
  // FALSE when any part of the range falls into a range whose filter refuses writes.
  BOOL IsWritable(ULONG start, ULONG count) const;

  // ---- the filtered primitives ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask);
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value);
  HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask);
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values, IUnknown* progress);
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags);
  HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                         IUnknown* progress);
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress);
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags);
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern);
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count);
  // The checksums of the pieces are added and masked with mask (the map's checksum width).
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum, ULONG mask = 0xFFFFFFFF);

  // ---- queries ----
  size_t GetFilterCount() const { return m_filters.size(); }
  CMemoryFilter* GetFilter(size_t index) const { return index < m_filters.size() ? m_filters[index].get() : nullptr; }
  CMemoryFilter* FindFilter(ULONG id) const;
  // The filter's index, -1 when no filter has that identifier.
  LONG IndexOf(ULONG id) const;
  const Ranges& WriteRanges() const { return m_writeRanges; }
  const Ranges& ReadRanges() const { return m_readRanges; }
  void DumpFilters();
  void DumpRanges();

  ULONG m_dwOptions = 0;
  ULONG m_dwDefaultMode = 0;
  ULONG m_dwCap265Value = 0;

 private:
  CMemoryFilter* CreateOwn(const char* name, ULONG level, ULONG mode, ULONG rights);
  BOOL AddDeviceFilter(IZEBMemDevInfo* device, const std::string& name, ULONG mode, ULONG rights);
  void Delete(ULONG id);
  static BOOL Insert(Ranges& list, ULONG start, ULONG end, CMemoryFilter* filter);
  static const CMemoryRange* Find(const Ranges& list, ULONG address);
  void Warn(const char* format, const CMemoryRange& range);
  // Reads of the range are blocked or refused by its filter (the warning written).
  bool ReadBlocked(const CMemoryRange& range);

  std::vector<std::unique_ptr<CMemoryFilter>> m_filters;
  Ranges m_writeRanges, m_readRanges;
  bool m_ids[kMaxMemoryFilters] = {};
  CZEBDiagHelper* m_pDiag = nullptr;
  CMemoryAccessProvider* m_pProvider = nullptr;
};
