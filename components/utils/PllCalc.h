// PLL calculators: the clock generation unit of one controller, modelled from the oscillator
// frequency and shadow copies of its clock-control registers. Each calculator lists its
// registers and derived clocks in tables whose order is part of its interface (callers set
// registers by index). Clocks are computed on every call, never cached.
//
// Frequencies are in Hz. Products are formed in 64 bits; a clock that does not fit 32 bits
// answers 0xFFFFFFFF (and the VCO is then out of range).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "interfaces/ZEBTargIntf.h"

namespace krvutils {

// The target interface a calculator reads its registers through (no events).
class CMyTargIntfWrapper : public CZEBComponentWrapper<CMyTargIntfWrapper, IZEBTargIntf> {};

// Marks a register whose address has not been looked up yet.
constexpr ULONG kPllUnresolved = 0xFFFFFFFF;

// A 64-bit frequency as a 32-bit one; all ones when it does not fit.
inline ULONG PllFit(uint64_t hertz) { return hertz > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(hertz); }
// x / d, 0 for d 0.
inline ULONG PllDiv(uint64_t x, uint64_t d) { return d ? PllFit(x / d) : 0; }
// Takes count bits from bit low upwards and moves them down to bit 0: PllBits(0x0001C600, 9, 7)
// shifts to 0xE3 and masks to 0x63, which is 99. low and count must stay below 32, since a shift
// by the full width is undefined.
inline ULONG PllBits(ULONG value, int low, int count) { return (value >> low) & ((1u << count) - 1); }
// Returns the value with one field replaced and the other bits kept; nothing changes until the
// caller assigns the result. Field bits beyond count are cut off, so PllWithBits(0, 13, 3, 9)
// stores 1 in the field.
inline ULONG PllWithBits(ULONG value, int low, int count, ULONG field) {
  const ULONG mask = ((1u << count) - 1) << low;
  return (value & ~mask) | ((field << low) & mask);
}

// One row of the register table. The name serves callers and, in ResolveAddresses, the lookup in
// the target's core description, so it has to be spelled as the core description knows it.
struct PllRegisterEntry {
  std::string name;
  ULONG address = kPllUnresolved;
  // Answers false when it does not take the value; ReadFromTarget ignores that, SetRegister passes
  // it on.
  std::function<bool(ULONG)> setter;
  std::function<ULONG()> getter;
};

struct PllClockEntry {
  std::string name;
  std::function<ULONG()> getter;
};

// Base of the calculators. A derived constructor sets the start values and fills the two tables,
// after which the lookups by index and name work alike for each part. The virtual methods give the
// few clocks and states that callers can ask for without knowing the part.
class CPllCalc {
 public:
  virtual ~CPllCalc() = default;
  // The table functions hold this pointers and references to members. A copied calculator would
  // read and change the registers of the original, so copying is ruled out.
  CPllCalc(const CPllCalc&) = delete;
  CPllCalc& operator=(const CPllCalc&) = delete;

  virtual ULONG GetOscFreq() { return m_oscFreq; }
  virtual ULONG GetVcoClock() = 0;
  // Information for the caller: the clock methods do not consult it and give a frequency for a VCO
  // outside its window too.
  virtual bool IsVcoInRange() = 0;
  virtual ULONG GetMainClock() = 0;
  virtual std::string GetMainClockName() = 0;
  virtual ULONG GetPeriphClock() = 0;
  // Need not be a name in the clock table: the first-generation parts answer "SysClock" but do not
  // add it, so FindClock gives -1 for it.
  virtual std::string GetPeriphClockName() = 0;
  // Resolves the addresses, then reads every register in one list read.
  virtual bool ReadFromTarget(CMyTargIntfWrapper& target);
  // This and IsLocked stay false for a part that does not override them, such as CPemrelxPllCalc.
  virtual bool IsBypassed() { return false; }
  virtual bool IsLocked() { return false; }
  // Looks every register name up in the core description of the target's core; once all are
  // known they are kept for the life of the calculator.
  virtual bool ResolveAddresses(CMyTargIntfWrapper& target);

  // Takes effect on the next clock query, as no result is stored. The registers are left alone, so
  // a VCO that was in range may now be outside it.
  void SetOscFreq(ULONG hertz) { m_oscFreq = hertz; }
  // Set by the constructors and not used in any clock formula; the first-generation parts leave it
  // at 0.
  ULONG GetTargetInternalClock() const { return m_targetInternalClock; }

  size_t GetRegisterCount() const { return m_registers.size(); }
  size_t GetClockCount() const { return m_clocks.size(); }
  bool GetRegisterName(size_t index, std::string& name) const;
  int FindRegister(const std::string& name) const;
  bool SetRegister(size_t index, ULONG value);
  bool GetRegister(size_t index, ULONG& value) const;
  bool SetRegisterByName(const std::string& name, ULONG value);
  bool GetRegisterByName(const std::string& name, ULONG& value) const;
  bool GetClockName(size_t index, std::string& name) const;
  int FindClock(const std::string& name) const;
  bool GetClock(size_t index, ULONG& value) const;
  bool AddressesResolved() const { return m_addressesResolved; }
  // A bad index throws std::out_of_range from at(), where the other index methods answer false.
  // Before resolution the result is kPllUnresolved.
  ULONG GetRegisterAddress(size_t index) const { return m_registers.at(index).address; }

 protected:
  CPllCalc() = default;
  void AddRegister(const char* name, std::function<bool(ULONG)> setter, std::function<ULONG()> getter);
  // A register copy that takes every value whole.
  void AddRegister(const char* name, ULONG& copy);
  // A 16-bit register copy: keeps the low 16 bits of every value.
  void AddRegister16(const char* name, ULONG& copy);
  void AddClock(const char* name, std::function<ULONG()> getter);

  ULONG m_oscFreq = 0;
  ULONG m_targetInternalClock = 0;
  std::vector<PllRegisterEntry> m_registers;
  bool m_addressesResolved = false;
  std::vector<PllClockEntry> m_clocks;
};

// ---------------------------------------------------------------- first-generation 32-bit parts

// One register, PLL_CLC, with the bit layout of the part.
class CZircelPllCalc : public CPllCalc {
 public:
  ULONG GetVcoClock() override;
  ULONG GetMainClock() override;
  std::string GetMainClockName() override { return "PllClock"; }
  ULONG GetPeriphClock() override;
  std::string GetPeriphClockName() override { return "SysClock"; }
  // HasPllBypass is asked first, so a part without the bit answers false whatever its register
  // holds.
  bool IsBypassed() override { return HasPllBypass() && GetPllBypass(); }
  bool IsLocked() override { return HasLockStatus() && GetLockStatus(); }

  virtual ULONG GetN() = 0;
  virtual void SetN(ULONG n) = 0;
  virtual ULONG GetNMin() = 0;
  virtual ULONG GetNMax() = 0;
  virtual ULONG GetK() = 0;
  virtual void SetK(ULONG k) = 0;
  virtual ULONG GetKMin() = 0;
  virtual ULONG GetKMax() = 0;
  virtual bool HasP() { return true; }
  // The field holds P - 1: ZRKG's start value 0x010F2742 has 1 there, which is P 2.
  virtual ULONG GetP() { return PllBits(m_pllClc, 13, 3) + 1; }
  // Does not test its argument: 0 wraps to all ones and is stored as 7, which reads back as P 8.
  // IncP and DecP ask IsValidP before they call it.
  virtual void SetP(ULONG p) { m_pllClc = PllWithBits(m_pllClc, 13, 3, p - 1); }
  virtual ULONG GetPMin() { return 1; }
  virtual ULONG GetPMax() { return 8; }
  // Both limits belong to the range. Test a value here before SetN, which by itself does not
  // enforce them.
  virtual bool IsValidN(ULONG n) { return n >= GetNMin() && n <= GetNMax(); }
  virtual bool IsValidK(ULONG k) { return k >= GetKMin() && k <= GetKMax(); }
  virtual bool IsValidP(ULONG p) { return p >= GetPMin() && p <= GetPMax(); }
  virtual bool IncN();
  virtual bool DecN();
  virtual bool IncK();
  virtual bool DecK();
  virtual bool IncP();
  virtual bool DecP();
  virtual bool HasVcoRange() { return true; }
  virtual ULONG GetVcoRange() { return PllBits(m_pllClc, 6, 2); }
  // Stores the raw two-bit field, without the offset of 1 that P has.
  virtual void SetVcoRange(ULONG range) { m_pllClc = PllWithBits(m_pllClc, 6, 2, range); }
  virtual bool IncVcoRange();
  virtual bool DecVcoRange();
  virtual bool IsValidVcoRange(ULONG range) = 0;
  virtual bool HasPllBypass() { return true; }
  virtual bool GetPllBypass() = 0;
  virtual void SetPllBypass(bool on) = 0;
  virtual bool HasVcoBypass() { return true; }
  virtual bool GetVcoBypass() = 0;
  virtual void SetVcoBypass(bool on) = 0;
  virtual bool HasSysFreqSelect() { return true; }
  // Set makes SysClock equal to the main clock, clear makes it half of that.
  virtual bool GetSysFreqSelect() { return PllBits(m_pllClc, 2, 1); }
  virtual void SetSysFreqSelect(bool on) { m_pllClc = PllWithBits(m_pllClc, 2, 1, on); }
  virtual bool HasLockStatus() { return true; }
  virtual bool GetLockStatus() { return PllBits(m_pllClc, 0, 1); }
  virtual bool HasBypassInput() { return true; }
  // Reported for the caller; no clock of this family depends on it, nor on the lock bit.
  virtual bool GetBypassInput() { return PllBits(m_pllClc, 29, 1); }

  const std::string& GetPartName() const { return m_partName; }
  ULONG GetPllClc() const { return m_pllClc; }
  // This and GetMaxSysClock are limits for the caller to compare with; the class does not hold a
  // clock to them.
  ULONG GetMaxCpuClock() const { return m_maxCpuClock; }
  ULONG GetMaxSysClock() const { return m_maxSysClock; }

 protected:
  CZircelPllCalc();
  // N × oscillator, or the oscillator under VCO bypass, divided by P.
  ULONG PlainVcoClock();

  ULONG m_pllClc = 0;
  std::string m_partName;
  ULONG m_maxCpuClock = 0;
  ULONG m_maxSysClock = 0;
};

// A part whose N and K fields are table indexes and which has no P divider, VCO range or lock bit.
// Its overrides give neutral answers that keep the base formulas right: P 1 changes nothing, and a
// true frequency select makes SysClock equal to the main clock.
class CZRKFPllCalc : public CZircelPllCalc {
 public:
  CZRKFPllCalc();
  bool IsVcoInRange() override;
  ULONG GetN() override;
  void SetN(ULONG n) override;
  // GetNMin and GetNMax are limits of the table index, not of N: GetN answers 8 to 15, and
  // IsValidN expects such a value. The same holds for K.
  ULONG GetNMin() override { return 0; }
  ULONG GetNMax() override { return 7; }
  ULONG GetK() override;
  void SetK(ULONG k) override;
  ULONG GetKMin() override { return 0; }
  ULONG GetKMax() override { return 7; }
  bool HasP() override { return false; }
  // Has to be 1 and not 0, because PlainVcoClock divides by it and PllDiv answers 0 for a zero
  // divider.
  ULONG GetP() override { return 1; }
  void SetP(ULONG) override {}
  ULONG GetPMin() override { return 0; }
  ULONG GetPMax() override { return 0; }
  bool IsValidN(ULONG n) override;
  bool IsValidK(ULONG k) override;
  bool IsValidP(ULONG) override { return true; }
  bool IncN() override;
  bool DecN() override;
  bool IncK() override;
  bool DecK() override;
  bool IncP() override { return false; }
  bool DecP() override { return false; }
  bool HasVcoRange() override { return false; }
  ULONG GetVcoRange() override { return 0; }
  void SetVcoRange(ULONG) override {}
  bool IncVcoRange() override { return false; }
  bool DecVcoRange() override { return false; }
  bool IsValidVcoRange(ULONG) override { return false; }
  bool GetPllBypass() override { return PllBits(m_pllClc, 15, 1); }
  void SetPllBypass(bool on) override { m_pllClc = PllWithBits(m_pllClc, 15, 1, on); }
  bool GetVcoBypass() override { return PllBits(m_pllClc, 10, 1); }
  void SetVcoBypass(bool on) override { m_pllClc = PllWithBits(m_pllClc, 10, 1, on); }
  bool HasSysFreqSelect() override { return false; }
  bool GetSysFreqSelect() override { return true; }
  void SetSysFreqSelect(bool) override {}
  bool HasLockStatus() override { return false; }
  bool GetLockStatus() override { return false; }
  bool HasBypassInput() override { return false; }
  bool GetBypassInput() override { return false; }

  static const ULONG kNTable[8];
  static const ULONG kKTable[8];

 private:
  // Three bits give 0 to 7, which matches the eight table entries, so GetN and GetK can index
  // without a test.
  ULONG NIndex() const { return PllBits(m_pllClc, 12, 3); }
  ULONG KIndex() const { return PllBits(m_pllClc, 16, 3); }
};

// Uses the base formulas unchanged and supplies the bit positions: N and K are stored less 1, and
// both bypass bits exist. P, the VCO range and the frequency select keep the places the base gives
// them.
class CZRKGPllCalc : public CZircelPllCalc {
 public:
  CZRKGPllCalc();
  bool IsVcoInRange() override;
  ULONG GetN() override { return PllBits(m_pllClc, 16, 6) + 1; }
  void SetN(ULONG n) override { m_pllClc = PllWithBits(m_pllClc, 16, 6, n - 1); }
  ULONG GetNMin() override { return 1; }
  // The six-bit field could hold 64. A larger N that arrives through the register table is used in
  // the clocks as it is; the limit binds the steps.
  ULONG GetNMax() override { return 32; }
  ULONG GetK() override { return PllBits(m_pllClc, 8, 4) + 1; }
  void SetK(ULONG k) override { m_pllClc = PllWithBits(m_pllClc, 8, 4, k - 1); }
  ULONG GetKMin() override { return 1; }
  ULONG GetKMax() override { return 16; }
  bool IsValidVcoRange(ULONG range) override { return range < 4; }
  bool GetPllBypass() override { return PllBits(m_pllClc, 4, 1); }
  void SetPllBypass(bool on) override { m_pllClc = PllWithBits(m_pllClc, 4, 1, on); }
  bool GetVcoBypass() override { return PllBits(m_pllClc, 5, 1); }
  void SetVcoBypass(bool on) override { m_pllClc = PllWithBits(m_pllClc, 5, 1, on); }
};

// Replaces the VCO formula to honour a base-frequency flag in bit 24. It has no PLL bypass, so
// IsBypassed is false and K divides the VCO clock in any state.
class CZRKCPllCalc : public CZircelPllCalc {
 public:
  CZRKCPllCalc();
  ULONG GetVcoClock() override;
  bool IsVcoInRange() override;
  ULONG GetN() override { return PllBits(m_pllClc, 16, 7) + 1; }
  void SetN(ULONG n) override { m_pllClc = PllWithBits(m_pllClc, 16, 7, n - 1); }
  ULONG GetNMin() override { return 20; }
  // The start value already has N 100, so the first IncN refuses until N is lowered.
  ULONG GetNMax() override { return 100; }
  ULONG GetK() override { return PllBits(m_pllClc, 8, 4) + 1; }
  void SetK(ULONG k) override { m_pllClc = PllWithBits(m_pllClc, 8, 4, k - 1); }
  ULONG GetKMin() override { return 1; }
  ULONG GetKMax() override { return 16; }
  // Range 3 fits the two-bit field but is not accepted; GetVcoClock still has a base frequency for
  // it, and IsVcoInRange answers false.
  bool IsValidVcoRange(ULONG range) override { return range < 3; }
  bool HasPllBypass() override { return false; }
  bool GetPllBypass() override { return false; }
  void SetPllBypass(bool) override {}
  bool GetVcoBypass() override { return PllBits(m_pllClc, 5, 1); }
  void SetVcoBypass(bool on) override { m_pllClc = PllWithBits(m_pllClc, 5, 1, on); }
};

// ---------------------------------------------------------------- system control unit parts

class CZRKDPllCalc : public CPllCalc {
 public:
  CZRKDPllCalc();
  ULONG GetVcoClock() override;
  // No window is modelled for this VCO, so true says nothing about its frequency.
  bool IsVcoInRange() override { return true; }
  ULONG GetMainClock() override { return GetLmbClock(); }
  std::string GetMainClockName() override { return "LmbClock"; }
  ULONG GetPeriphClock() override { return GetVqbClock(); }
  std::string GetPeriphClockName() override { return "VqbClock"; }
  // Read from the status copy, while the clocks follow bit 0 of CON0. SetBypass keeps the two
  // equal; a register set through the table changes one of them alone.
  bool IsBypassed() override { return PllBits(m_pllStat, 0, 1); }
  bool IsLocked() override { return PllBits(m_pllStat, 2, 1); }
  virtual bool SetBypass(bool on);
  virtual bool GetInputDisconnected() { return PllBits(m_pllStat, 3, 1); }
  // Switches GetPllClock between the computed VCO clock and the free-running 50 MHz.
  virtual void SetInputDisconnected(bool on) { m_pllStat = PllWithBits(m_pllStat, 3, 1, on); }

  ULONG GetPllClock();
  ULONG GetLmbClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 8, 4) + 1); }
  // The start field is 1, so VQB runs at half the PLL clock: 3125000 / 2 = 1562500 Hz.
  ULONG GetVqbClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 0, 4) + 1); }
  ULONG GetPvxClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 24, 4) + 1); }

  // Fields as values (N, P, K1, K2 and the bus dividers + 1) and their steps: a step moves by
  // one when the value it reaches is valid and answers whether it moved.
  ULONG GetN() const { return PllBits(m_pllCon0, 9, 7) + 1; }
  ULONG GetP() const { return PllBits(m_pllCon0, 24, 4) + 1; }
  ULONG GetK1() const { return PllBits(m_pllCon1, 16, 7) + 1; }
  ULONG GetK2() const { return PllBits(m_pllCon1, 0, 7) + 1; }
  ULONG GetVqbDiv() const { return PllBits(m_ccuCon0, 0, 4) + 1; }
  ULONG GetLmbDiv() const { return PllBits(m_ccuCon0, 8, 4) + 1; }
  ULONG GetPvxDiv() const { return PllBits(m_ccuCon0, 24, 4) + 1; }
  // Takes N, not the field. Seven bits could reach 128, but the steps keep to 25 to 100; a
  // register value set through the table is not tested.
  static bool IsValidN(ULONG n) { return n >= 25 && n <= 100; }
  // 1 to 128 is exactly what a seven-bit field plus 1 can hold, so a step stops where the field
  // would wrap.
  static bool IsValidK1(ULONG k) { return k >= 1 && k <= 128; }
  static bool IsValidK2(ULONG k) { return k >= 1 && k <= 128; }
  static bool IsValidP(ULONG p) { return p >= 1 && p <= 16; }
  static bool IsValidVqbDiv(ULONG d) { return d >= 1 && d <= 16; }
  static bool IsValidLmbDiv(ULONG d) { return d >= 1 && d <= 16; }
  static bool IsValidPvxDiv(ULONG d) { return d >= 1 && d <= 16; }
  bool IncN() { return Step(m_pllCon0, 9, 7, +1, IsValidN); }
  bool DecN() { return Step(m_pllCon0, 9, 7, -1, IsValidN); }
  bool IncK1() { return Step(m_pllCon1, 16, 7, +1, IsValidK1); }
  bool DecK1() { return Step(m_pllCon1, 16, 7, -1, IsValidK1); }
  bool IncK2() { return Step(m_pllCon1, 0, 7, +1, IsValidK2); }
  bool DecK2() { return Step(m_pllCon1, 0, 7, -1, IsValidK2); }
  bool IncP() { return Step(m_pllCon0, 24, 4, +1, IsValidP); }
  bool DecP() { return Step(m_pllCon0, 24, 4, -1, IsValidP); }
  bool IncVqbDiv() { return Step(m_ccuCon0, 0, 4, +1, IsValidVqbDiv); }
  bool DecVqbDiv() { return Step(m_ccuCon0, 0, 4, -1, IsValidVqbDiv); }
  bool IncLmbDiv() { return Step(m_ccuCon0, 8, 4, +1, IsValidLmbDiv); }
  bool DecLmbDiv() { return Step(m_ccuCon0, 8, 4, -1, IsValidLmbDiv); }
  bool IncPvxDiv() { return Step(m_ccuCon0, 24, 4, +1, IsValidPvxDiv); }
  bool DecPvxDiv() { return Step(m_ccuCon0, 24, 4, -1, IsValidPvxDiv); }

  const std::string& GetPartName() const { return m_partName; }

 private:
  // The field holds value - 1.
  static bool Step(ULONG& reg, int low, int count, int direction, bool (*valid)(ULONG));

  std::string m_partName = "ZRKD";
  // Bit 3 is set, so until this copy changes the PLL output comes from the free-running VCO and
  // not from N and P.
  ULONG m_pllStat = 0x00000009;
  ULONG m_pllCon0 = 0x0001C600;
  // K2 is 16 and K1 is 3; K1 matters under VCO bypass only.
  ULONG m_pllCon1 = 0x0002000F;
  ULONG m_ccuCon0 = 0x80000001;
};

// Two PLLs side by side: the system PLL feeds the bus clocks, the ERAY PLL feeds RefClock2,
// ErayClock and EbuClock. SetBypass and the status queries concern the system PLL alone.
class CZRKEPllCalc : public CPllCalc {
 public:
  CZRKEPllCalc();
  ULONG GetVcoClock() override;
  bool IsVcoInRange() override { return true; }
  ULONG GetMainClock() override { return GetSriClock(); }
  std::string GetMainClockName() override { return "SriClock"; }
  ULONG GetPeriphClock() override { return GetVqbClock(); }
  std::string GetPeriphClockName() override { return "VqbClock"; }
  bool IsBypassed() override { return PllBits(m_pllStat, 0, 1); }
  bool IsLocked() override { return PllBits(m_pllStat, 2, 1); }
  virtual ULONG GetPllClock();
  virtual bool SetBypass(bool on);
  virtual bool GetInputDisconnected() { return PllBits(m_pllStat, 3, 1); }
  virtual void SetInputDisconnected(bool on) { m_pllStat = PllWithBits(m_pllStat, 3, 1, on); }

  // The bus dividers here are the field plus 1. The start CCUCON0 0x82030105 gives 4 for FSI, 2
  // for SRI, 6 for VQB and 3 for PVX.
  ULONG GetFsiClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 16, 4) + 1); }
  ULONG GetBbbClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon1, 16, 4) + 1); }
  ULONG GetVetrClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon1, 0, 4) + 1); }
  ULONG GetVqbClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 0, 4) + 1); }
  // 2 × field + 2 gives even dividers from 2 to 32; the start field 11 makes it 24.
  ULONG GetRefClock1() { return PllDiv(GetPllClock(), 2 * PllBits(m_ccuCon1, 8, 4) + 2); }
  ULONG GetSriClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 8, 4) + 1); }
  ULONG GetPvxClock() { return PllDiv(GetPllClock(), PllBits(m_ccuCon0, 24, 4) + 1); }
  ULONG GetVcoErayClock();
  ULONG GetPllErayClock();
  // Shares its CCUCON1 field with GetRefClock1 but divides the ERAY PLL, so changing the field
  // moves both clocks.
  ULONG GetRefClock2() { return PllDiv(GetPllErayClock(), 2 * PllBits(m_ccuCon1, 8, 4) + 2); }
  ULONG GetErayClock() { return PllDiv(GetPllErayClock(), PllBits(m_ccuCon2, 0, 4) + 1); }
  ULONG GetEbuClock() { return PllDiv(GetPllErayClock(), PllBits(m_ccuCon2, 8, 4) + 1); }

 private:
  std::string m_partName = "ZRKE";
  // Listed so that it can be read and set; no clock depends on it.
  ULONG m_oscCon = 0x0000001C;
  ULONG m_pllStat = 0x00000009;
  ULONG m_pllCon0 = 0x0001C600;
  ULONG m_pllCon1 = 0x0002000F;
  ULONG m_pllErayStat = 0x00000009;
  // NDIV 23 gives 24 × 20 MHz = 480 MHz for the ERAY VCO.
  ULONG m_pllErayCon0 = 0x00002E00;
  ULONG m_pllErayCon1 = 0x000F000F;
  ULONG m_ccuCon0 = 0x82030105;
  ULONG m_ccuCon1 = 0x80050B03;
  ULONG m_ccuCon2 = 0x80000001;
};

// ---------------------------------------------------------------- second-generation 32-bit parts

// Types: 0 ZRTC, 1 ZRTB, 2 ZRTE, 3 ZRTD, 4 ZRTA.
class CZRTAPllCalc : public CPllCalc {
 public:
  // The type fixes the start values, the tables and the divider rules and does not change
  // afterwards. It is expected to be 0 to 4.
  explicit CZRTAPllCalc(int type);
  ULONG GetVcoClock() override;
  bool IsVcoInRange() override { return true; }
  ULONG GetMainClock() override { return GetSriClock(); }
  std::string GetMainClockName() override { return "SriClock"; }
  ULONG GetPeriphClock() override { return GetSpbClock(); }
  std::string GetPeriphClockName() override { return "SpbClock"; }
  bool IsBypassed() override { return PllBits(m_pllStat, 0, 1); }
  bool IsLocked() override { return PllBits(m_pllStat, 2, 1); }
  virtual bool SetBypass(bool on);
  virtual bool GetInputDisconnected() { return PllBits(m_pllStat, 3, 1); }
  virtual void SetInputDisconnected(bool on) { m_pllStat = PllWithBits(m_pllStat, 3, 1, on); }

  ULONG GetPllClock();
  // In the clock table this appears on type 4 alone, though the method can be called on the other
  // types.
  ULONG GetPll2Clock();
  ULONG GetVcoErayClock();
  ULONG GetPllErayClock();
  ULONG GetPll2ErayClock();
  ULONG GetSourceClock();
  ULONG GetSriClock();
  ULONG GetSpbClock();
  ULONG GetFsiClock();
  ULONG GetMaxClock();
  ULONG GetStmClock();
  ULONG GetGtmClock();
  ULONG GetBbbClock();
  ULONG GetCpuClock(int core);
  ULONG GetErayClock();
  ULONG GetRefClock1();
  ULONG GetRefClock2();
  int GetType() const { return m_type; }
  const std::string& GetPartName() const { return m_partName; }

 private:
  ULONG RefDivider();
  // d ? source / d : 0 for the dividers of types 1 to 4.
  ULONG SourceDiv(ULONG d) { return PllDiv(GetSourceClock(), d); }

  std::string m_partName;
  int m_type;
  ULONG m_oscCon = 0, m_pllStat = 0, m_pllCon0 = 0, m_pllCon1 = 0, m_pllCon2 = 0;
  ULONG m_pllErayStat = 0, m_pllErayCon0 = 0, m_pllErayCon1 = 0;
  // Indexed by the number in the register name. Entries a type does not accept stay 0, which
  // GetCpuClock takes as full SRI speed on types 2 and 3.
  ULONG m_ccuCon[10] = {};
};

// ---------------------------------------------------------------- 16-bit families

class CPemrelxPllCalc : public CPllCalc {
 public:
  CPemrelxPllCalc();
  ULONG GetVcoClock() override;
  bool IsVcoInRange() override;
  ULONG GetMainClock() override { return GetPllClock(); }
  std::string GetMainClockName() override { return "PllClock"; }
  ULONG GetPeriphClock() override { return GetPllClock(); }
  std::string GetPeriphClockName() override { return "PllClock"; }

  // Raw fields of PLLCON; a setter stores its argument into the field only.
  virtual ULONG GetK() { return PllBits(m_pllCon, 0, 4); }
  // Takes the raw field, one less than the divider: SetK(4) makes GetPllClock divide by 5.
  virtual void SetK(ULONG k) { m_pllCon = PllWithBits(m_pllCon, 0, 4, k); }
  virtual ULONG GetP() { return PllBits(m_pllCon, 4, 2); }
  virtual void SetP(ULONG p) { m_pllCon = PllWithBits(m_pllCon, 4, 2, p); }
  virtual ULONG GetVcoRange() { return PllBits(m_pllCon, 6, 2); }
  virtual void SetVcoRange(ULONG band) { m_pllCon = PllWithBits(m_pllCon, 6, 2, band); }
  virtual ULONG GetN() { return PllBits(m_pllCon, 8, 5); }
  virtual void SetN(ULONG n) { m_pllCon = PllWithBits(m_pllCon, 8, 5, n); }
  // GetPllClock looks at bit 1 of this field, so 2 and 3 select the VCO, 0 and 1 the oscillator.
  virtual ULONG GetPllCtrl() { return PllBits(m_pllCon, 13, 2); }
  virtual void SetPllCtrl(ULONG control) { m_pllCon = PllWithBits(m_pllCon, 13, 2, control); }
  virtual ULONG GetPllconBit15() { return PllBits(m_pllCon, 15, 1); }
  // The system clock prescaler of SYSCON1: set and read at bit 15, so a value set reads back.
  virtual void SetCpsys(ULONG on) { m_sysCon1 = PllWithBits(m_sysCon1, 15, 1, on & 1); }
  // For the caller's use: the main and the peripheral clock both answer PllClock without applying
  // the prescaler.
  virtual ULONG GetCpsys() { return PllBits(m_sysCon1, 15, 1); }
  // Arguments are the values the fields stand for (N + 1, K + 1, P + 1) and the band.
  virtual bool IsValidN(ULONG n) { return n >= 8 && n <= 32; }
  virtual bool IsValidK(ULONG k) { return k >= 1 && k <= 15; }
  virtual bool IsValidP(ULONG p) { return p >= 1 && p <= 4; }
  virtual bool IsValidVcoRange(ULONG band) { return band < 3; }
  // The steps are not virtual, but the accessors and limits they call are, so a derived part can
  // narrow a range without rewriting them.
  bool IncN();
  bool DecN();
  bool IncK();
  bool DecK();
  bool IncP();
  bool DecP();
  bool IncVcoRange();
  bool DecVcoRange();

  ULONG GetPllClock();
  ULONG GetPllCon() const { return m_pllCon; }
  ULONG GetSysCon1() const { return m_sysCon1; }

 private:
  // N field 7, band 2, P field 1 and K field 0 with control 1, so PllClock starts as the 8 MHz
  // oscillator itself.
  ULONG m_pllCon = 0x2790;
  ULONG m_sysCon1 = 0;
};

// Variants: 0 Fennic, 1 FennicM, 2 FennicH.
class CFennicxPllCalc : public CPllCalc {
 public:
  explicit CFennicxPllCalc(int variant);
  ULONG GetVcoClock() override;
  bool IsVcoInRange() override;
  ULONG GetMainClock() override { return GetPllClock(); }
  std::string GetMainClockName() override { return "PllClock"; }
  ULONG GetPeriphClock() override { return GetPllClock(); }
  std::string GetPeriphClockName() override { return "PllClock"; }
  // The bit is inverted: PLLSTAT bit 0 set means not bypassed, so a copy of 0 counts as bypassed.
  bool IsBypassed() override { return !PllBits(m_regs[1], 0, 1); }
  bool IsLocked() override { return PllBits(m_regs[1], 3, 1); }
  // The system clock, by the source SCU_SYSCON0 selects.
  virtual ULONG GetPllClock();

  // With PLLSTAT bit 2 clear this depends on the enable bit in HPOSCCON; when that is off the
  // input is 0, and so is a VCO that does not run free.
  ULONG GetInputClock();
  // 0 when the PLL is neither bypassed nor locked.
  ULONG GetPllOutput();
  ULONG GetHighPrecisionClock();
  ULONG GetWakeUpClock();
  int GetVariant() const { return m_variant; }

 private:
  // Kept for GetVariant. After construction the clock rules are the same for the three variants,
  // which differ in their start values.
  int m_variant;
  // SYSCON0, PLLSTAT, PLLCON0-3, PLLOSCCON, HPOSCCON, WUOSCCON.
  ULONG m_regs[9] = {};
};

}  // namespace krvutils
