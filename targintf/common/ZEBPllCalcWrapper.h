// CZEBPllCalcWrapper: the client of a PLL calculator object (DIZEBPllCalc) of the utilities
// component: one member per operation, in the throwing style of ZEBWrapperBase (E_UNEXPECTED
// without an object, a failed HRESULT unless the throw flag is cleared; S_FALSE never raises).
// Registers and clocks are addressed by index or, in the by-name forms, by name.
//
//   CZEBPllCalcWrapper pll;
//   if (pll.Create("ZEB.ZRKDPllCalc")) {
//     pll.SetOscFreq(20000000);
//     DWORD stm = 0;
//     if (pll.ReadFromTarget(targetInterface) && pll.GetClock("StmClock", stm)) ...
//   }
#pragma once

#include <string>

#include "framework/header/ZEBWrapperBase.h"
#include "interfaces/ZEBPllCalc.h"
#include "platform/core/WindowTypes.h"

class CZEBPllCalcWrapper : public ZEBWrapperBase<DIZEBPllCalc> {
 public:
  // Attaches to a new calculator made by the utilities component; TRUE on success.
  BOOL Create(const char* progId);

  std::string GetName() const;           // 7
  HRESULT SetOscFreq(LONG hertz) const;  // 8
  DWORD GetOscFreq() const;              // 9
  DWORD GetMainClock() const;            // 10
  DWORD GetPeriphClock() const;          // 11
  // 12: TRUE on S_OK; the value is stored only then.
  BOOL GetClock(LONG index, DWORD& value) const;
  BOOL GetClock(const char* name, DWORD& value) const;
  BOOL HasDialog() const;                                     // 13
  BOOL ShowDialog(HWND parent) const;                         // 14
  BOOL ReadFromTarget(IUnknown* target) const;                // 15
  DWORD GetRegisterCount() const;                             // 16
  BOOL GetRegisterName(LONG index, std::string& name) const;  // 17
  // 18: TRUE when the calculator took the value (answered VARIANT_TRUE).
  BOOL SetRegisterValue(LONG index, DWORD value) const;
  BOOL SetRegisterValue(const char* name, DWORD value) const;
  // 19: TRUE when the call succeeded and the value converted to a number.
  BOOL GetValue(LONG index, DWORD& value) const;
  BOOL IsBypassed() const;                                 // 20
  BOOL IsLocked() const;                                   // 21
  BOOL GetFlag22() const;                                  // 22
  BOOL Query23(DWORD first, DWORD second) const;           // 23
  DWORD GetClockCount() const;                             // 24
  BOOL GetClockName(LONG index, std::string& name) const;  // 25
  BOOL GetMainClockName(std::string& name) const;          // 26
  BOOL GetPeriphClockName(std::string& name) const;        // 27
  DWORD GetCount28() const;                                // 28
  BOOL GetText29(LONG index, std::string& text) const;     // 29
  BOOL GetFlag30(LONG index) const;                        // 30
  BOOL GetFlag31(LONG index) const;                        // 31
  DWORD GetValue32(LONG index) const;                      // 32: 0 when the call failed
  DWORD GetValue33(LONG index) const;                      // 33
};
