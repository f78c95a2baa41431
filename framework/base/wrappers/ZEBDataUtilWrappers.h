// Client wrappers of the utility component's data objects: the CAN bit-timing calculator
// ("ZEB.CanCalc"), the checksum ("ZEB.CheckSum"), arrays and the array maker ("ZEB.ArrayMaker").
//
// The calculator and the checksum have the common shape of the utility wrappers: Create() gets
// the object from the utilities root object (0 when it cannot be had), and every member raises
// CZEBException for an empty wrapper (E_UNEXPECTED) or a failed HRESULT. The array wrapper
// raises the same way; the array maker's members report by their result and never raise.
//
//   CZEBArrayMakerWrapper maker;
//   CZEBArrayWrapper array;
//   if (maker.Create() && maker.CreateByteArray(256, array)) {
//     array.Fill(0xFF);
//     BYTE* bytes = array.GetBuffer();
//   }
#pragma once

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "interfaces/ZEBDataUtils.h"

// The bit timing of a CAN module: clock in Hz, baud rate in bit/s, the register fields and the
// packed register value.
class CZEBCanCalcWrapper : public CZEBUtilityWrapperT<CZEBCanCalcWrapper, DIZEBCanCalc> {
 public:
  static constexpr const char* kClassName = "ZEB.CanCalc";

  ULONG GetBaseClock() { return Get(&DIZEBCanCalc::get_BaseClock); }
  void SetBaseClock(ULONG value) { Set(&DIZEBCanCalc::put_BaseClock, value); }
  ULONG GetBaudRate() { return Get(&DIZEBCanCalc::get_BaudRate); }
  void SetBaudRate(ULONG value) { Set(&DIZEBCanCalc::put_BaudRate, value); }
  ULONG GetBRP() { return Get(&DIZEBCanCalc::get_BRP); }
  void SetBRP(ULONG value) { Set(&DIZEBCanCalc::put_BRP, value); }
  ULONG GetTSEG1() { return Get(&DIZEBCanCalc::get_TSEG1); }
  void SetTSEG1(ULONG value) { Set(&DIZEBCanCalc::put_TSEG1, value); }
  ULONG GetTSEG2() { return Get(&DIZEBCanCalc::get_TSEG2); }
  void SetTSEG2(ULONG value) { Set(&DIZEBCanCalc::put_TSEG2, value); }
  ULONG GetSJW() { return Get(&DIZEBCanCalc::get_SJW); }
  void SetSJW(ULONG value) { Set(&DIZEBCanCalc::put_SJW, value); }
  ULONG GetBTR() { return Get(&DIZEBCanCalc::get_BTR); }
  void SetBTR(ULONG value) { Set(&DIZEBCanCalc::put_BTR, value); }

 private:
  ULONG Get(HRESULT (DIZEBCanCalc::*get)(ULONG*));
  void Set(HRESULT (DIZEBCanCalc::*put)(ULONG), ULONG value);
};

// A running checksum (the modes of CZEBCRCCalculator) over values fed one at a time; each Add
// returns the checksum after adding the value count times.
class CZEBCheckSumWrapper : public CZEBUtilityWrapperT<CZEBCheckSumWrapper, DIZEBCheckSum> {
 public:
  static constexpr const char* kClassName = "ZEB.CheckSum";

  CZEBCheckSumWrapper() = default;
  CZEBCheckSumWrapper(const CZEBCheckSumWrapper& other)
      : CZEBUtilityWrapperT(other), m_pCheckSum(ZEBWrapper::AddRefed(other.m_pCheckSum)) {}
  CZEBCheckSumWrapper& operator=(const CZEBCheckSumWrapper& other);
  ~CZEBCheckSumWrapper() override { ZEBWrapper::ReleaseAndClear(m_pCheckSum); }
  void Destroy();

  ULONG GetValue();
  void SetValue(ULONG value);
  tagZEBCheckSumMode GetMode();
  void SetMode(tagZEBCheckSumMode mode);
  // The object does not implement it: raises E_NOTIMPL.
  ULONG Add(IUnknown* object);
  ULONG AddByte(BYTE value, UINT count = 1);
  ULONG AddWord(USHORT value, UINT count = 1);
  ULONG AddDword(ULONG value, UINT count = 1);
  ULONG AddBlock(ULONG count, const BYTE* data);

 private:
  // Asks for the direct interface on first use; raises with the refusal's HRESULT.
  void PrepareAccessCheckSum();

  IZEBCheckSum* m_pCheckSum = nullptr;  // null until a block is added
};

// An array object (made by the array maker, or handed out by a section).
class CZEBArrayWrapper {
 public:
  CZEBArrayWrapper() = default;
  CZEBArrayWrapper(const CZEBArrayWrapper& other);
  CZEBArrayWrapper& operator=(const CZEBArrayWrapper& other);
  virtual ~CZEBArrayWrapper() { Destroy(); }

  // Raises E_UNEXPECTED for a null object and the query's HRESULT when it is no array.
  void Create(IUnknown* object);
  void Destroy();
  void Release() { Destroy(); }
  int IsValid() const { return m_pArray != nullptr; }
  operator DIZEBArray*() const { return m_pArray; }
  operator IDispatch*() const { return m_pArray; }
  // Empty the wrapper and give the address of its slot.
  operator DIZEBArray**();
  operator IDispatch**();

  void SetItem(LONG index, ULONG value);
  void GetItem(LONG index, ULONG& value);
  // 0 when the object leaves the value unset.
  ULONG GetItem(LONG index);
  LONG GetSize();
  LONG GetType();
  int CanResize();
  void Resize(LONG size);
  ULONG CalcCheckSum(ULONG mode);
  void Fill(ULONG value);
  // The element buffer, valid while the array lives and is not resized; raises E_UNEXPECTED
  // when the array offers no direct access.
  BYTE* GetBuffer();

 private:
  // 1 when the direct interface is available (asked for on first use); never raises.
  int AccessArray();

  DIZEBArray* m_pArray = nullptr;
  IZEBArray* m_pDirect = nullptr;  // null until the buffer is asked for
};

// Makes arrays of a type and count.
class CZEBArrayMakerWrapper {
 public:
  static constexpr const char* kClassName = "ZEB.ArrayMaker";

  CZEBArrayMakerWrapper() = default;
  CZEBArrayMakerWrapper(const CZEBArrayMakerWrapper& other) : m_pMaker(ZEBWrapper::AddRefed(other.m_pMaker)) {}
  CZEBArrayMakerWrapper& operator=(const CZEBArrayMakerWrapper& other);
  virtual ~CZEBArrayMakerWrapper() { Destroy(); }

  // From the utilities root object; 1 when attached. Never raises.
  int Create();
  // 0 for a null object; otherwise attaches to the object's maker interface, 1 when it has one.
  int Create(IUnknown* object);
  void Destroy() { ZEBWrapper::ReleaseAndClear(m_pMaker); }
  void Release() { Destroy(); }
  int IsValid() const { return m_pMaker != nullptr; }
  operator DIZEBArrayMaker**() {
    Destroy();
    return &m_pMaker;
  }

  // 1 only when the maker answered S_OK; 0 for an empty wrapper or any other answer.
  int CreateByteArray(ULONG count, DIZEBArray** array);
  int CreateWordArray(ULONG count, DIZEBArray** array);
  int CreateDwordArray(ULONG count, DIZEBArray** array);

 private:
  int Make(HRESULT (DIZEBArrayMaker::*make)(LONG, DIZEBArray**), ULONG count, DIZEBArray** array);

  DIZEBArrayMaker* m_pMaker = nullptr;
};
