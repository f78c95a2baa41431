// "ZEB.FlagArray": a bit array with a count of set bits and a cursor.
#pragma once

#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

class CoFlagArray : public platform::ObjectRoot, public IZEBFlagArray {
 public:
  BEGIN_COM_MAP(CoFlagArray)
    COM_INTERFACE_ENTRY(IZEBFlagArray)
  END_COM_MAP()

  ~CoFlagArray() { ClearFlags(); }

  HRESULT InitFlags(DWORD bits, LONG fill) override;
  HRESULT Unused4(ULONG bits, ULONG, ULONG) override { return bits ? E_NOTIMPL : E_INVALIDARG; }
  HRESULT ClearFlags() override;
  HRESULT WriteBits(DWORD count, const BYTE* buffer, DWORD start, DWORD* written) override;
  HRESULT ReadBits(DWORD count, BYTE* buffer, DWORD start, DWORD* read) override;
  HRESULT Unused8(ULONG count, BYTE* buffer, ULONG, ULONG*) override {
    return !count ? E_INVALIDARG : !buffer ? E_POINTER : E_NOTIMPL;
  }
  HRESULT GetFlagCount(LONG setOnly, DWORD* count) override;
  HRESULT SetFlag(DWORD bit) override;
  HRESULT ClearFlag(DWORD bit) override;
  HRESULT TestFlag(DWORD bit) override;
  HRESULT IsAllocated() override { return data_ ? S_OK : S_FALSE; }
  HRESULT WriteBitsAtCursor(DWORD count, const BYTE* buffer, DWORD* written) override;
  HRESULT AdvanceCursor(DWORD count) override;
  HRESULT SetCursor(DWORD bit) override;
  HRESULT GetCursor(DWORD* bit) override;
  HRESULT SetNextFlags(DWORD count) override { return SetNext(count, true); }
  HRESULT ClearNextFlags(DWORD count) override { return SetNext(count, false); }

  // A fresh buffer of bits bits filled as InitFlags does, keeping the bytes both sizes have;
  // FALSE at once when refuse is set, else whether the buffer could be had.
  BOOL ResizeFlags(DWORD bits, LONG fill, LONG refuse);

 private:
  bool Get(DWORD bit) const { return (data_[bit / 8] >> (bit % 8)) & 1; }
  // Sets or clears a bit below the bit count, keeping the set count exact.
  void Put(DWORD bit, bool value);
  HRESULT SetNext(DWORD count, bool value);
  // Copies up to count bits between the caller's buffer (bit i) and the array (bit start + i),
  // stopping at the end of the array; *done gets the number copied.
  template <class Buffer, class F>
  HRESULT Transfer(DWORD count, Buffer* buffer, DWORD start, DWORD* done, F&& copyBit);

  DWORD capacity_ = 0;
  DWORD bits_ = 0;
  DWORD set_ = 0;
  BYTE* data_ = nullptr;
  DWORD cursor_ = 0;
};

}  // namespace krvutils
