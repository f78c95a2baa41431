/*
 * Converts between the Hz and bit/s of callers and the kilo units of the one calc_ they all share,
 * each method holding the object lock while it touches it.
 */
#include "components/utils/ZEBCanCalcObject.h"

namespace krvutils {

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing.
LONG Wrap(LONGLONG value) { return static_cast<LONG>(static_cast<uint32_t>(static_cast<ULONGLONG>(value))); }

}  // namespace

HRESULT CoZEBCanCalc::get_BaseClock(ULONG* hz) {
  if (!hz) return E_POINTER;
  auto lock = LockObject();
  *hz = static_cast<ULONG>(Wrap(LONGLONG{calc_.m_clock / 2} * 1000));
  return S_OK;
}

HRESULT CoZEBCanCalc::put_BaseClock(ULONG hz) {
  auto lock = LockObject();
  // m_clock holds the doubled clock in kHz, so 10,000,000 Hz is stored as 20000. Fractions are
  // cut: 1500 Hz is stored as 3 and reads back as 1000.
  calc_.m_clock = static_cast<DWORD>(Wrap(LONGLONG{static_cast<LONG>(hz)} * 2) / 1000);
  return S_OK;
}

HRESULT CoZEBCanCalc::get_BaudRate(ULONG* bps) {
  if (!bps) return E_POINTER;
  auto lock = LockObject();
  // The field setters and put_BTR change the timing without touching m_baud, so it is worked out
  // again before it is read.
  calc_.CalcBaudRate();
  *bps = static_cast<ULONG>(Wrap(LONGLONG{calc_.m_baud} * 1000));
  return S_OK;
}

HRESULT CoZEBCanCalc::put_BaudRate(ULONG bps) {
  auto lock = LockObject();
  calc_.m_baud = static_cast<DWORD>(static_cast<LONG>(bps) / 1000);
  calc_.Search();
  return S_OK;
}

HRESULT CoZEBCanCalc::get_BTR(ULONG* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  *value = calc_.GetBTR();
  return S_OK;
}

HRESULT CoZEBCanCalc::put_BTR(ULONG value) {
  auto lock = LockObject();
  // Bits 0-5 are BRP, 6-7 SJW, 8-11 TSEG1 and 12-14 TSEG2; higher bits are dropped. 0x1C01 gives
  // 1, 0, 12 and 1.
  calc_.m_BRP = static_cast<BYTE>(value & 0x3F);
  calc_.m_SJW = static_cast<BYTE>((value >> 6) & 3);
  calc_.m_TSEG1 = static_cast<BYTE>((value >> 8) & 0xF);
  calc_.m_TSEG2 = static_cast<BYTE>((value >> 12) & 7);
  return S_OK;
}

}  // namespace krvutils
