/*
 * Feeds values into one running CRC under the object lock. The three scalar methods share Repeat,
 * which adds the value count times, while a block goes in once. Each can report the CRC reached so
 * far, and put_Value restarts it from a given value.
 */
#include "components/utils/ZEBCheckSum.h"

#include "framework/base/comext/AtlExtVariant.h"

namespace krvutils {

HRESULT CoZEBCheckSum::get_Value(LONG* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  *value = static_cast<LONG>(crc_.GetCRC());
  return S_OK;
}

HRESULT CoZEBCheckSum::put_Value(LONG value) {
  auto lock = LockObject();
  crc_.SetCRC(static_cast<ULONG>(value));
  return S_OK;
}

HRESULT CoZEBCheckSum::get_Mode(tagZEBCheckSumMode* mode) {
  if (!mode) return E_POINTER;
  auto lock = LockObject();
  *mode = mode_;
  return S_OK;
}

// CRC16 is the single mode accepted, so mode_ keeps its initial value and there is nothing to
// store.
HRESULT CoZEBCheckSum::put_Mode(tagZEBCheckSumMode mode) { return mode == ZEBCheckSumCRC16 ? S_OK : E_INVALIDARG; }

template <class F>
HRESULT CoZEBCheckSum::Repeat(const VARIANT& count, LONG* checksum, F&& add) {
  DWORD n = 1;
  if (!AtlExt::GetDwordFromVariant(count, n)) n = 1;  // omitted or no number
  auto lock = LockObject();
  return platform::Guarded("ZEB.CheckSum", [&] {
    // A count of 0 adds nothing and still reports the current CRC.
    for (DWORD i = 0; i < n; ++i) add();
    if (checksum) *checksum = static_cast<LONG>(crc_.GetCRC());
    return S_OK;
  });
}

HRESULT CoZEBCheckSum::AddByte(BYTE value, VARIANT count, LONG* checksum) {
  return Repeat(count, checksum, [&] { crc_.AddByte(value); });
}

HRESULT CoZEBCheckSum::AddWord(SHORT value, VARIANT count, LONG* checksum) {
  return Repeat(count, checksum, [&] { crc_.AddWord(static_cast<WORD>(value)); });
}

HRESULT CoZEBCheckSum::AddDword(LONG value, VARIANT count, LONG* checksum) {
  return Repeat(count, checksum, [&] { crc_.AddDword(static_cast<ULONG>(value)); });
}

HRESULT CoZEBCheckSum::AddBlock(DWORD size, const BYTE* data, DWORD* checksum) {
  // A refused block leaves the running CRC as it was.
  if (size == 0 || !data) return E_INVALIDARG;
  auto lock = LockObject();
  crc_.AddBlock(size, data);
  if (checksum) *checksum = crc_.GetCRC();
  return S_OK;
}

}  // namespace krvutils
