// "ZEB.CanCalc": the CAN bit-timing calculator of the framework (CZEBCanCalc) with the clock in
// Hz and the baud rate in bit/s.
#pragma once

#include "framework/header/ZEBCanCalc.h"
#include "interfaces/ZEBDataUtils.h"

namespace krvutils {

// Each property reads or changes the same calc_, so the order of calls matters: the four field
// setters and put_BTR leave m_baud alone, get_BaudRate recomputes it first, and put_BaudRate sets
// it and runs Search.
class CoZEBCanCalc : public platform::ObjectRoot, public platform::DispatchImpl<DIZEBCanCalc> {
 public:
  BEGIN_COM_MAP(CoZEBCanCalc)
    COM_INTERFACE_ENTRY(DIZEBCanCalc)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // A 10 MHz module clock and all fields 0.
  CoZEBCanCalc() : calc_(20000) {}

  HRESULT get_BaseClock(ULONG* hz) override;
  HRESULT put_BaseClock(ULONG hz) override;
  HRESULT get_BaudRate(ULONG* bps) override;
  HRESULT put_BaudRate(ULONG bps) override;
  HRESULT get_BRP(ULONG* value) override { return Get(calc_.m_BRP, value); }
  HRESULT put_BRP(ULONG value) override { return Put(&calc_.m_BRP, value); }
  HRESULT get_TSEG1(ULONG* value) override { return Get(calc_.m_TSEG1, value); }
  HRESULT put_TSEG1(ULONG value) override { return Put(&calc_.m_TSEG1, value); }
  HRESULT get_TSEG2(ULONG* value) override { return Get(calc_.m_TSEG2, value); }
  HRESULT put_TSEG2(ULONG value) override { return Put(&calc_.m_TSEG2, value); }
  HRESULT get_SJW(ULONG* value) override { return Get(calc_.m_SJW, value); }
  HRESULT put_SJW(ULONG value) override { return Put(&calc_.m_SJW, value); }
  HRESULT get_BTR(ULONG* value) override;
  HRESULT put_BTR(ULONG value) override;

 private:
  // Takes the field by reference so that its value is read after the lock is taken, not while the
  // arguments are evaluated.
  HRESULT Get(const BYTE& field, ULONG* value) {
    if (!value) return E_POINTER;
    auto lock = LockObject();
    *value = field;
    return S_OK;
  }
  // Keeps the low byte of the value: 300 is stored as 44 and 256 as 0.
  HRESULT Put(BYTE* field, ULONG value) {
    auto lock = LockObject();
    *field = static_cast<BYTE>(value);
    return S_OK;
  }

  // Guarded by the object lock in every accessor.
  CZEBCanCalc calc_;
};

}  // namespace krvutils
