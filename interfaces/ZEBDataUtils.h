// The data utility objects of the utility component, created by class name through the
// utilities root object: the flag array ("ZEB.FlagArray"), the checksum ("ZEB.CheckSum"), the
// CAN bit-timing calculator ("ZEB.CanCalc"), arrays of 8-, 16- and 32-bit elements, the array
// maker ("ZEB.ArrayMaker") and utilities ("ZEB.ArrayUtils"), and the rim helper
// ("ZEB.RimHelper"). None is registered: the root object makes them from krvutils's class table.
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

// Element types of an array: 8-, 16- and 32-bit elements.
enum tagZEBArrayType : LONG {
  ZEBArrayByte = 1,
  ZEBArrayWord = 2,
  ZEBArrayDword = 3,
};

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

// Arrays made from files or counts, clones, fills and comparisons. Arrays are passed as
// IUnknown; numbers in VARIANTs.
struct DIZEBArrayUtils : IDispatch {
  virtual HRESULT CreateByteArray(VARIANT source, DIZEBArray** array) = 0;
  virtual HRESULT CreateWordArray(VARIANT source, DIZEBArray** array) = 0;
  virtual HRESULT CreateDwordArray(VARIANT source, DIZEBArray** array) = 0;
  virtual HRESULT CloneArray(IUnknown* array, DIZEBArray** clone) = 0;
  virtual HRESULT FillArray(IUnknown* array, VARIANT value) = 0;
  virtual HRESULT FillPattern(IUnknown* array, VARIANT value1, LONG run1, VARIANT value2, LONG run2) = 0;
  virtual HRESULT FillAddresses(IUnknown* array, VARIANT start) = 0;
  virtual HRESULT FillRandom(IUnknown* array) = 0;
  virtual HRESULT IsEqual(IUnknown* array1, IUnknown* array2, VARIANT_BOOL* equal) = 0;
  virtual HRESULT CountDifferences(IUnknown* array1, IUnknown* array2, VARIANT* count) = 0;
};
KRV_INTERFACE_IID(DIZEBArrayUtils, "C757F077-D68D-418F-B504-6DA5F2B91810")
KRV_DISPATCH_TABLE(DIZEBArrayUtils);

// Six late-bound calls on the rim service object, an outside component.
struct IZEBRimHelper : IUnknown {
  virtual HRESULT GetText(BSTR* text) = 0;
  virtual HRESULT Query(BSTR text, LONG number, LONG* result) = 0;
  virtual HRESULT Check(LONG number) = 0;
  virtual HRESULT GetObject(BSTR text, IDispatch** object) = 0;
  virtual HRESULT GetNumber(LONG* number) = 0;
  virtual HRESULT GetTextOf(LONG number, BSTR* text) = 0;
};
KRV_INTERFACE_IID(IZEBRimHelper, "294F67CC-2B42-4B38-98D7-06BD90D5BB49")
// The rim service object; no file of the suite implements it.
KRV_DEFINE_GUID(CLSID_RimService, "34EAAC5E-5F09-4878-BCC0-915516905DAD");

// Class identifiers of the utility objects in krvutils's class table.
KRV_DEFINE_GUID(CLSID_CoArrayMaker, "E593E7CA-EA21-438E-8C2C-FE80C376D11A");
KRV_DEFINE_GUID(CLSID_CoArrayUtils, "6E04A87C-7983-46FC-9D2F-A2CECB91B374");
KRV_DEFINE_GUID(CLSID_CoZEBCheckSum, "896FFBB6-E6FA-4908-A0A0-F9F26894CC5B");
KRV_DEFINE_GUID(CLSID_CoZEBCanCalc, "51A35FDA-3F06-4FDF-B3B5-83EF6D27F2AF");
KRV_DEFINE_GUID(CLSID_CoFlagArray, "9CD24120-90F1-4EFA-9E93-22F3C1B5E1E4");
KRV_DEFINE_GUID(CLSID_CoRimHelper, "CBD8EC13-5160-48F3-8F2E-F191FFDBC83C");
