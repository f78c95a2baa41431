// Memory maps of a target interface: the status codes of their accesses and the external
// memory access filters (a flash module, for example) that take over the reads and writes of
// their ranges.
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
