// Memory maps of a target interface: the status codes of their accesses, the external memory
// access filters (a flash module, for example) that take over the reads and writes of their
// ranges, the maps' own interfaces and their handler's.
#pragma once

#include "interfaces/ZEBDataUtils.h"
#include "platform/com/Com.h"

// Success codes of the memory map's accesses.
// Refused or blocked by a filter, or (block read without flag array) part of the data was not
// available: nothing or not everything was done.
inline constexpr HRESULT S_MEMACCESS_REFUSED = 0x00040400;
// Part of the access lies outside every range of the filter list; that part was not done.
inline constexpr HRESULT S_MEMACCESS_UNMAPPED = 0x00040401;
// Part of the access was refused and skipped (marked in the caller's flag array where there is
// one); the rest was done.
inline constexpr HRESULT S_MEMACCESS_PARTIAL = 0x00040402;

// Bits of the access mode word.
inline constexpr ULONG kMemModeWidthMask = 0xFF;         // 0 any, 1 8-bit, 2 16-bit, 3 32-bit
inline constexpr ULONG kMemModeDirect = 0x40000000;      // bypasses the filters
inline constexpr ULONG kMemModeWidthStrict = 0x80000000; // width mandatory for filtered blocks

// A range as filters are installed over it: size 0 reaches 0xFFFFFFFF.
struct tagZEBMemRange {
  ULONG start;
  ULONG size;
};

// An external filter: it receives the accesses of the ranges it is installed over.
struct IZEBMemoryAccessFilter : IUnknown {
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
};
KRV_INTERFACE_IID(IZEBMemoryAccessFilter, "B330CCA0-F37D-11D3-9E8E-00105AAF26D3")

// The memory access filters of one memory map, and its raw accesses underneath them (no filters,
// no traces): external filters reach the memory beneath themselves through members 3 to 7.
struct IZEBHandleMemoryFilter : IUnknown {
  // S_OK with the filter's identifier; S_FALSE when it could not be installed.
  virtual HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                                IZEBMemoryAccessFilter* filter, ULONG* id) = 0;
  // An unknown identifier removes nothing; S_FALSE when the range lists could not be rebuilt.
  virtual HRESULT RemoveFilter(ULONG id) = 0;
  virtual HRESULT WriteMemDirect(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMemDirect(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT WriteBlockDirect(ULONG mode, ULONG start, ULONG count, const BYTE* data) = 0;
  virtual HRESULT ReadBlockDirect(ULONG mode, ULONG start, ULONG count, BYTE* data) = 0;
  virtual HRESULT CalcCRCDirect(ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
  virtual HRESULT SetFilterName(ULONG id, BSTR name) = 0;
  virtual HRESULT GetFilterName(ULONG id, BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBHandleMemoryFilter, "E40E9700-3148-11D4-9EED-00105AAF26D3")

// The same for any memory map of a target interface, by the map's index.
struct IZEBHandleMemoryFilterExt : IUnknown {
  virtual HRESULT InstallFilter(ULONG map, ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights,
                                ULONG mode, IZEBMemoryAccessFilter* filter, ULONG* id) = 0;
  virtual HRESULT RemoveFilter(ULONG map, ULONG id) = 0;
  virtual HRESULT WriteMemDirect(ULONG map, ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMemDirect(ULONG map, ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT WriteBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, const BYTE* data) = 0;
  virtual HRESULT ReadBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, BYTE* data) = 0;
  virtual HRESULT CalcCRCDirect(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
  virtual HRESULT SetFilterName(ULONG map, ULONG id, BSTR name) = 0;
  virtual HRESULT GetFilterName(ULONG map, ULONG id, BSTR* name) = 0;
};
KRV_INTERFACE_IID(IZEBHandleMemoryFilterExt, "80B45300-A0FD-4011-858F-CEF93A4EE987")

// A memory map's traced primitives. They need a connected target (E_FAIL otherwise, except the
// two host checksums and the reserved member, which then answer S_OK and do nothing).
struct IZEBMemoryMap : IUnknown {
  // A mask of all ones means no mask.
  virtual HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) = 0;
  virtual HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) = 0;
  virtual HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) = 0;
  virtual HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                IUnknown* progress) = 0;
  // Mode 0 takes the map's default access mode.
  virtual HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                               IZEBFlagArray* flags) = 0;
  virtual HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                                 IUnknown* progress) = 0;
  virtual HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) = 0;
  virtual HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) = 0;
  virtual HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) = 0;
  virtual HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) = 0;
  // The target's checksum, in pieces of at most 0x8000 bytes whose checksums are added (16 bits
  // wide unless the map computes CRC-32).
  virtual HRESULT CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) = 0;
  // The same computed on the host over the caller's data, or over a repeated pattern byte.
  virtual HRESULT CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) = 0;
  virtual HRESULT CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) = 0;
  virtual HRESULT Reserved14(ULONG, ULONG, ULONG, ULONG, ULONG, ULONG) = 0;
};
KRV_INTERFACE_IID(IZEBMemoryMap, "87972535-D809-499F-AEFB-6049E0E78AFA")

// The configuration of a memory map. Members from SetParam1 on take no lock and answer S_OK.
struct IZEBMemoryMapConfig : IUnknown {
  // The filters of a controller description (IZEBMcuInfo); with noKorvanFilters the devices of
  // the flash programming server get none.
  virtual HRESULT InitFromMcuInfo(IUnknown* controller, BOOL noKorvanFilters) = 0;
  // The standard filter over the configured standard range.
  virtual HRESULT InitStandardRange() = 0;
  virtual HRESULT SetParam1(ULONG value) = 0;
  virtual HRESULT SetStdRangeStart(ULONG start) = 0;
  virtual HRESULT SetStdRangeEnd(ULONG end) = 0;  // inclusive
  virtual HRESULT SetParam2(ULONG value) = 0;
  virtual HRESULT SetOptions(ULONG options) = 0;
  virtual HRESULT SetOptionBits(ULONG bits) = 0;
  virtual HRESULT ClearOptionBits(ULONG bits) = 0;
  virtual HRESULT GetOptions(ULONG* options) = 0;
  virtual HRESULT SetDefaultMode(ULONG mode) = 0;
  virtual HRESULT GetDefaultMode(ULONG* mode) = 0;
  virtual HRESULT SetCap265Value(ULONG value) = 0;
  virtual HRESULT GetCap265Value(ULONG* value) = 0;
};
KRV_INTERFACE_IID(IZEBMemoryMapConfig, "61A18422-51A8-4D03-85DF-8CE93E08ECB3")

// The memory maps of a target interface.
struct IZEBMemoryMapHandler : IUnknown {
  // A new map for the target interface; E_FAIL when a map of that name (without case) or that
  // identifier exists or the map cannot be initialised.
  virtual HRESULT CreateMap(IUnknown* targIntf, ULONG id, BSTR name, BOOL crc32, IZEBMemoryMapConfig** map) = 0;
};
KRV_INTERFACE_IID(IZEBMemoryMapHandler, "EB3DD78A-A019-47DF-AD7E-3FDAF8BE23C9")

// A memory map for automation clients. Indexes are 0-based (E_INVALIDARG past the end); numbers
// that may exceed 31 bits come as VT_UI4 variants. The information members answer S_FALSE, the
// memory members E_FAIL, when the map cannot be entered.
struct DIZEBMemoryMap : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Id(LONG* id) = 0;
  virtual HRESULT get_Param1(LONG* value) = 0;
  virtual HRESULT get_StdRangeStart(VARIANT* start) = 0;
  virtual HRESULT get_StdRangeEnd(VARIANT* end) = 0;
  virtual HRESULT get_Param2(LONG* value) = 0;
  // A missing or 0 mode is the map's default access mode.
  virtual HRESULT WriteMem(VARIANT address, VARIANT value, VARIANT mode) = 0;
  virtual HRESULT ReadMem(VARIANT address, VARIANT mode, VARIANT* value) = 0;
  // An array object (ZEB.Array) written or read whole from the address.
  virtual HRESULT WriteArray(VARIANT address, IUnknown* array) = 0;
  virtual HRESULT ReadArray(VARIANT address, IUnknown* array) = 0;
  // Every section of a section list; E_FAIL for an empty list.
  virtual HRESULT WriteSections(IUnknown* sectionList, LONG verify) = 0;
  virtual HRESULT ReadSections(IUnknown* sectionList) = 0;
  virtual HRESULT get_FilterCount(LONG* count) = 0;
  virtual HRESULT FilterName(LONG index, BSTR* name) = 0;
  virtual HRESULT FilterId(LONG index, LONG* id) = 0;
  virtual HRESULT FilterLevel(LONG index, LONG* level) = 0;
  virtual HRESULT FilterIsWrite(LONG index, VARIANT_BOOL* write) = 0;
  virtual HRESULT FilterIsRead(LONG index, VARIANT_BOOL* read) = 0;
  virtual HRESULT FilterIsExternal(LONG index, VARIANT_BOOL* external) = 0;
  virtual HRESULT FilterRangeCount(LONG index, LONG* count) = 0;
  virtual HRESULT FilterRangeStart(LONG index, LONG range, VARIANT* start) = 0;
  virtual HRESULT FilterRangeEnd(LONG index, LONG range, VARIANT* end) = 0;
  virtual HRESULT get_WriteRangeCount(LONG* count) = 0;
  virtual HRESULT WriteRangeStart(LONG index, VARIANT* start) = 0;
  virtual HRESULT WriteRangeEnd(LONG index, VARIANT* end) = 0;
  // The index of the owning filter; S_FALSE when the range has none.
  virtual HRESULT WriteRangeFilter(LONG index, LONG* filter) = 0;
  virtual HRESULT get_ReadRangeCount(LONG* count) = 0;
  virtual HRESULT ReadRangeStart(LONG index, VARIANT* start) = 0;
  virtual HRESULT ReadRangeEnd(LONG index, VARIANT* end) = 0;
  virtual HRESULT ReadRangeFilter(LONG index, LONG* filter) = 0;
};
KRV_INTERFACE_IID(DIZEBMemoryMap, "262C0DC8-C8DA-44C2-9DBB-55FB67F6B09B")
KRV_DISPATCH_TABLE(DIZEBMemoryMap);

// The memory maps for automation clients: a text finds a map by name (without case), anything
// else by index; S_FALSE when none matches.
struct DIZEBMemoryMapHandler : IDispatch {
  virtual HRESULT Map(VARIANT index, IDispatch** map) = 0;
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT Item(VARIANT index, IDispatch** map) = 0;
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT Reserved(VARIANT) = 0;
  virtual HRESULT _NewEnum(IUnknown** enumerator) = 0;
};
KRV_INTERFACE_IID(DIZEBMemoryMapHandler, "DE8463E2-504A-4563-9783-7495E62ECBBD")
KRV_DISPATCH_TABLE(DIZEBMemoryMapHandler);
