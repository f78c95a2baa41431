// "ZEB.CheckSum": the framework's 16-bit CRC (CZEBCRCCalculator, polynomial mode 0x6003) over
// bytes, words, 32-bit words and blocks fed in one call at a time. The checksum runs on from call
// to call until Value is put.
#pragma once

#include "framework/base/system/ZEBCRCCalculator.h"
#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

class CoZEBCheckSum : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBCheckSum>, public IZEBCheckSum {
 public:
  BEGIN_COM_MAP(CoZEBCheckSum)
    COM_INTERFACE_ENTRY(DIZEBCheckSum)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IZEBCheckSum)
  END_COM_MAP()

  HRESULT get_Value(LONG* value) override;
  HRESULT put_Value(LONG value) override;
  HRESULT get_Mode(tagZEBCheckSumMode* mode) override;
  HRESULT put_Mode(tagZEBCheckSumMode mode) override;
  HRESULT Add(IUnknown*, LONG*) override { return E_NOTIMPL; }
  HRESULT AddByte(BYTE value, VARIANT count, LONG* checksum) override;
  HRESULT AddWord(SHORT value, VARIANT count, LONG* checksum) override;
  HRESULT AddDword(LONG value, VARIANT count, LONG* checksum) override;
  HRESULT AddBlock(DWORD size, const BYTE* data, DWORD* checksum) override;

 private:
  // Adds count (1 when omitted) times, then reports the checksum.
  template <class F>
  HRESULT Repeat(const VARIANT& count, LONG* checksum, F&& add);

  CZEBCRCCalculator crc_{CZEBCRCCalculator::c_dwCRC16Polynom};
  tagZEBCheckSumMode mode_ = ZEBCheckSumCRC16;
};

}  // namespace krvutils
