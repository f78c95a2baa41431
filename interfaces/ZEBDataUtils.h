// The data utility objects of the utility component, created by class name through the
// utilities root object: the flag array ("ZEB.FlagArray"), the checksum ("ZEB.CheckSum"), the
// CAN bit-timing calculator ("ZEB.CanCalc"), arrays of 8-, 16- and 32-bit elements and the
// array maker ("ZEB.ArrayMaker").
#pragma once

#include "interfaces/ZEBLib.h"
#include "platform/com/Com.h"

// A bit array with a count of set bits and a cursor. Bit b lives in byte b / 8 at bit b % 8;
// caller buffers use the same packing.
struct IZEBFlagArray : IUnknown {
  // E_INVALIDARG for 0 bits; every bit set when fill is non-zero, else cleared.
  virtual HRESULT InitFlags(ULONG bitCount, LONG fill) = 0;
  virtual HRESULT Unused4(ULONG count, ULONG, ULONG) = 0;  // E_NOTIMPL
  virtual HRESULT ClearFlags() = 0;
  // S_FALSE when the array ended before count bits were copied; written may be null.
  virtual HRESULT WriteBits(ULONG count, const BYTE* buffer, ULONG startBit, ULONG* written) = 0;
  virtual HRESULT ReadBits(ULONG count, BYTE* buffer, ULONG startBit, ULONG* read) = 0;
  virtual HRESULT Unused8(ULONG count, BYTE* buffer, ULONG, ULONG*) = 0;  // E_NOTIMPL
  // The set bits (setOnly) or all bits; S_FALSE when the number is 0.
  virtual HRESULT GetFlagCount(LONG setOnly, ULONG* count) = 0;
  virtual HRESULT SetFlag(ULONG bit) = 0;
  virtual HRESULT ClearFlag(ULONG bit) = 0;
  // S_OK when the bit is 1, S_FALSE when 0.
  virtual HRESULT TestFlag(ULONG bit) = 0;
  virtual HRESULT IsAllocated() = 0;
  virtual HRESULT WriteBitsAtCursor(ULONG count, const BYTE* buffer, ULONG* written) = 0;
  virtual HRESULT AdvanceCursor(ULONG count) = 0;
  virtual HRESULT SetCursor(ULONG bit) = 0;
  virtual HRESULT GetCursor(ULONG* bit) = 0;
  virtual HRESULT SetNextFlags(ULONG count) = 0;
  virtual HRESULT ClearNextFlags(ULONG count) = 0;
};
KRV_INTERFACE_IID(IZEBFlagArray, "4E9FB230-270D-11D4-9EE3-00105AAF26D3")

// The modes of the checksum object: 0 the 16-bit CRC of the framework's checksum calculator.
enum tagZEBCheckSumMode : LONG { ZEBCheckSumCRC16 = 0 };

// A running 16-bit CRC over values fed one at a time. Counts are VARIANTs (empty: 1); the out
// checksum may be null.
struct DIZEBCheckSum : IDispatch {
  virtual HRESULT get_Value(LONG* value) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
  virtual HRESULT get_Mode(tagZEBCheckSumMode* mode) = 0;
  virtual HRESULT put_Mode(tagZEBCheckSumMode mode) = 0;
  virtual HRESULT Add(IUnknown* object, LONG* value) = 0;  // E_NOTIMPL
  virtual HRESULT AddByte(BYTE value, VARIANT count, LONG* checksum) = 0;
  virtual HRESULT AddWord(SHORT value, VARIANT count, LONG* checksum) = 0;
  virtual HRESULT AddDword(LONG value, VARIANT count, LONG* checksum) = 0;
};
KRV_INTERFACE_IID(DIZEBCheckSum, "27249467-ADD5-4B53-A4E2-87EDFC3EFB1C")
KRV_DISPATCH_TABLE(DIZEBCheckSum);

struct IZEBCheckSum : IUnknown {
  // E_INVALIDARG for a size of 0 or null data.
  virtual HRESULT AddBlock(DWORD size, const BYTE* data, DWORD* checksum) = 0;
};
KRV_INTERFACE_IID(IZEBCheckSum, "5C47DA78-99A3-4F82-A262-D4CB72653D39")

// The bit timing of a CAN module: clock and baud rate in Hz and bit/s, the register fields and
// the packed register value.
struct DIZEBCanCalc : IDispatch {
  virtual HRESULT get_BaseClock(ULONG* value) = 0;
  virtual HRESULT put_BaseClock(ULONG value) = 0;
  virtual HRESULT get_BaudRate(ULONG* value) = 0;
  virtual HRESULT put_BaudRate(ULONG value) = 0;
  virtual HRESULT get_BRP(ULONG* value) = 0;
  virtual HRESULT put_BRP(ULONG value) = 0;
  virtual HRESULT get_TSEG1(ULONG* value) = 0;
  virtual HRESULT put_TSEG1(ULONG value) = 0;
  virtual HRESULT get_TSEG2(ULONG* value) = 0;
  virtual HRESULT put_TSEG2(ULONG value) = 0;
  virtual HRESULT get_SJW(ULONG* value) = 0;
  virtual HRESULT put_SJW(ULONG value) = 0;
  virtual HRESULT get_BTR(ULONG* value) = 0;
  virtual HRESULT put_BTR(ULONG value) = 0;
};
KRV_INTERFACE_IID(DIZEBCanCalc, "85FD8BF7-A8FB-4713-AC64-9358CF188AE5")
KRV_DISPATCH_TABLE(DIZEBCanCalc);

// An array of elements of type 1 (8-bit), 2 (16-bit) or 3 (32-bit).
struct DIZEBArray : IDispatch {
  virtual HRESULT SetItem(LONG position, ULONG value) = 0;
  virtual HRESULT GetItem(LONG position, ULONG* value) = 0;
  virtual HRESULT GetSize(LONG* count) = 0;
  virtual HRESULT GetType(LONG* type) = 0;
  virtual HRESULT CanResize(LONG* can) = 0;
  virtual HRESULT Resize(LONG count) = 0;
  // The 16-bit CRC of the array's bytes, starting from startValue.
  virtual HRESULT CalcCheckSum(ULONG startValue, ULONG* checksum) = 0;
  virtual HRESULT Fill(ULONG value) = 0;
  virtual HRESULT GetText(BSTR* text) = 0;
};
KRV_INTERFACE_IID(DIZEBArray, "67AA8574-E942-4A69-8BEF-78B7927EE57D")
KRV_DISPATCH_TABLE(DIZEBArray);

// The element buffer of an array, for callers in the same process; valid while the array lives
// and is not resized.
struct IZEBArray : IUnknown {
  virtual HRESULT GetBuffer(BYTE** buffer) = 0;
  virtual HRESULT GetByteSize(ULONG* size) = 0;
};
KRV_INTERFACE_IID(IZEBArray, "EF6B94E8-DE48-49CE-9EC5-797B8290FC9F")

// Makes empty (zeroed) arrays of a type and count.
struct DIZEBArrayMaker : IDispatch {
  virtual HRESULT MakeByteArray(LONG count, DIZEBArray** array) = 0;
  virtual HRESULT MakeWordArray(LONG count, DIZEBArray** array) = 0;
  virtual HRESULT MakeDwordArray(LONG count, DIZEBArray** array) = 0;
};
KRV_INTERFACE_IID(DIZEBArrayMaker, "9993A644-062D-4795-B639-B7133C207C1F")
KRV_DISPATCH_TABLE(DIZEBArrayMaker);
