/*
 * Computes the clock frequencies of several controller families from an oscillator frequency and
 * shadow copies of their clock registers. A constructor gives the copies start values and fills
 * two tables with named register accessors and clock functions, through which callers then work by
 * index or name. ReadFromTarget replaces the copies with the target's values: it resolves the
 * names to addresses, reads them as one list and hands the results to the table setters. The
 * families share small helpers for fields, division and saturation, and differ in bit layout and
 * divider rules.
 */
#include "components/utils/PllCalc.h"

#include <strings.h>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"

namespace krvutils {

namespace {

constexpr ULONG kMHz = 1000000;
// Size of the two stack arrays in ReadFromTarget, which refuses a longer table. The longest one
// here, type 4 of CZRTAPllCalc, has 18 entries.
constexpr size_t kMaxRegisters = 32;

// The system control unit's PLLs shared by ZRKD, ZRKE and the ZRTA series. A status register
// says bypass (bit 0), lock (bit 2) and a cut-off input (bit 3, the VCO then runs free at
// 50 MHz); CON0 holds VCO bypass (bit 0), NDIV (9-15) and PDIV (24-27); CON1 the output
// dividers K2 (0-6), K3 (8-14) and K1 (16-22).
constexpr ULONG kFreeRunningVco = 50 * kMHz;

// (NDIV + 1) × oscillator / (PDIV + 1). CON0 0x0001C600 has NDIV 99 and PDIV 0, so 20 MHz gives
// 2000 MHz. The product is widened first, because 128 × 40 MHz no longer fits 32 bits.
ULONG SystemVcoClock(ULONG osc, ULONG con0) {
  return PllDiv(uint64_t{PllBits(con0, 9, 7) + 1} * osc, PllBits(con0, 24, 4) + 1);
}

// The PLL output behind divider field low of CON1 (K2 at 0, K3 at 8); under VCO bypass the
// oscillator divided by K1 (or nothing, for an output that has no bypass path).
ULONG PllOutput(ULONG osc, ULONG stat, ULONG con0, ULONG con1, ULONG vco, int low, bool bypassPath) {
  // Bypass is tested before the cut-off input, so a bypassed PLL answers from the oscillator even
  // with status bit 3 set. With K1 field 2, 20 MHz becomes 6666666 Hz; the fraction is dropped.
  if (PllBits(con0, 0, 1)) return bypassPath ? PllDiv(osc, PllBits(con1, 16, 7) + 1) : 0;
  // With the input cut off NDIV and PDIV no longer matter: K2 field 15 gives 50 MHz / 16 = 3125000
  // Hz.
  const ULONG input = PllBits(stat, 3, 1) ? kFreeRunningVco : vco;
  return PllDiv(input, PllBits(con1, low, 7) + 1);
}

// The ERAY PLL has no input divider and a 5-bit NDIV.
ULONG ErayVcoClock(ULONG osc, ULONG erayCon0) { return PllFit(uint64_t{PllBits(erayCon0, 9, 5) + 1} * osc); }

// Changes the status and the control bit together, because IsBypassed reads the status copy while
// PllOutput decides by CON0. The result is the state asked for, so false after switching off is
// not a failure.
bool SetBypassBits(ULONG& stat, ULONG& con0, bool on) {
  stat = PllWithBits(stat, 0, 1, on);
  con0 = PllWithBits(con0, 0, 1, on);
  return on;
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// ---------------------------------------------------------------- base

void CPllCalc::AddRegister(const char* name, std::function<bool(ULONG)> setter, std::function<ULONG()> getter) {
  // The position in the vector is the index callers use, so an entry put in before others shifts
  // their numbers.
  m_registers.push_back(PllRegisterEntry{name, kPllUnresolved, std::move(setter), std::move(getter)});
}

// The lambdas refer to the calculator's own member, not to a copy of its value, so changes made by
// steps or SetBypass show up through the table at once.
void CPllCalc::AddRegister(const char* name, ULONG& copy) {
  AddRegister(
      name,
      [&copy](ULONG value) {
        copy = value;
        return true;
      },
      [&copy] { return copy; });
}

// Masks both ways, since the member is wider than the register: 0x12345678 written here is kept as
// 0x5678.
void CPllCalc::AddRegister16(const char* name, ULONG& copy) {
  AddRegister(
      name,
      [&copy](ULONG value) {
        copy = value & 0xFFFF;
        return true;
      },
      [&copy] { return copy & 0xFFFF; });
}

// Stores a function, not a value. A lambda that calls a virtual method reaches the override of the
// finished object, even when a base constructor added it.
void CPllCalc::AddClock(const char* name, std::function<ULONG()> getter) {
  m_clocks.push_back(PllClockEntry{name, std::move(getter)});
}

bool CPllCalc::GetRegisterName(size_t index, std::string& name) const {
  if (index >= m_registers.size()) return false;
  name = m_registers[index].name;
  return true;
}

// Linear search for the first match, ignoring case. The result must be tested for -1 before it
// serves as an index, as SetRegisterByName does.
int CPllCalc::FindRegister(const std::string& name) const {
  for (size_t i = 0; i < m_registers.size(); ++i)
    if (SameName(m_registers[i].name, name)) return static_cast<int>(i);
  return -1;
}

// False means no such index, no setter, or a setter that refused the value, as SCU_CCUCON3 does on
// types 2 and 3 of CZRTAPllCalc.
bool CPllCalc::SetRegister(size_t index, ULONG value) {
  if (index >= m_registers.size() || !m_registers[index].setter) return false;
  return m_registers[index].setter(value);
}

bool CPllCalc::GetRegister(size_t index, ULONG& value) const {
  if (index >= m_registers.size() || !m_registers[index].getter) return false;
  value = m_registers[index].getter();
  return true;
}

bool CPllCalc::SetRegisterByName(const std::string& name, ULONG value) {
  const int index = FindRegister(name);
  return index >= 0 && SetRegister(static_cast<size_t>(index), value);
}

bool CPllCalc::GetRegisterByName(const std::string& name, ULONG& value) const {
  const int index = FindRegister(name);
  return index >= 0 && GetRegister(static_cast<size_t>(index), value);
}

bool CPllCalc::GetClockName(size_t index, std::string& name) const {
  if (index >= m_clocks.size()) return false;
  name = m_clocks[index].name;
  return true;
}

int CPllCalc::FindClock(const std::string& name) const {
  for (size_t i = 0; i < m_clocks.size(); ++i)
    if (SameName(m_clocks[i].name, name)) return static_cast<int>(i);
  return -1;
}

// A value of 0 together with true is a real answer, such as a clock with divider 0; an unknown
// index answers false and leaves value untouched.
bool CPllCalc::GetClock(size_t index, ULONG& value) const {
  if (index >= m_clocks.size() || !m_clocks[index].getter) return false;
  value = m_clocks[index].getter();
  return true;
}

// Goes from the target interface to its core information and asks that for the register names one
// by one. A failure at any stage leaves m_addressesResolved false, so the next call starts again
// from the first name.
bool CPllCalc::ResolveAddresses(CMyTargIntfWrapper& target) {
  if (m_registers.empty()) return false;
  // Known addresses are reused without another lookup, also when a later call passes a different
  // target.
  if (m_addressesResolved) return true;
  IZEBTargIntf* targIntf = target.GetUnknown();
  if (!targIntf) return false;
  platform::ComPtr<DIZEBTargIntf> face;
  if (FAILED(targIntf->QueryInterface(IID_DIZEBTargIntf, reinterpret_cast<void**>(&face))) || !face) return false;
  platform::ComPtr<IDispatch> coreInfo;
  if (face->GetCoreInfo(&coreInfo) != S_OK || !coreInfo) return false;
  CZEBCoreInfoWrapper core;
  if (!core.Attach(coreInfo.Get())) return false;
  try {
    bool all = true;
    for (PllRegisterEntry& entry : m_registers) {
      ULONG address = kPllUnresolved;
      // One unknown name fails the whole resolution. Entries before it keep their new address, so
      // AddressesResolved, not a single address, tells whether the table is complete.
      if (!core.GetRegAddrFromName(entry.name.c_str(), address)) {
        all = false;
        break;
      }
      entry.address = address;
    }
    m_addressesResolved = all;
  } catch (const CZEBException&) {
    m_addressesResolved = false;
  }
  return m_addressesResolved;
}

// Works in two phases: the values go into a local array, and the shadow copies change only once
// the whole read has returned S_OK. A failed read leaves the previous register values in place.
bool CPllCalc::ReadFromTarget(CMyTargIntfWrapper& target) {
  try {
    if (!ResolveAddresses(target)) return false;
    const size_t count = m_registers.size();
    // Has to come before the fixed arrays are filled, or a longer table would write past their
    // end.
    if (count > kMaxRegisters) return false;
    ULONG addresses[kMaxRegisters] = {};
    ULONG values[kMaxRegisters] = {};
    for (size_t i = 0; i < count; ++i) addresses[i] = m_registers[i].address;
    const HRESULT hr = target.GetUnknown()->ReadMemMulti(0, static_cast<ULONG>(count), addresses, values, nullptr);
    // A CZEBException raised here is caught below and becomes false. The next line also turns away
    // success codes other than S_OK.
    if (FAILED(hr)) ThrowZEBException(hr, target.GetUnknown(), &IID_IZEBTargIntf);
    if (hr != S_OK) return false;
    for (size_t i = 0; i < count; ++i) SetRegister(i, values[i]);  // a refusal is no failure
    return true;
  } catch (const CZEBException&) {
    return false;
  }
}

// ---------------------------------------------------------------- first-generation 32-bit parts

CZircelPllCalc::CZircelPllCalc() {
  m_oscFreq = 20 * kMHz;
  // The register can be added before the derived constructor sets its start value, because the
  // table refers to m_pllClc and reads it on demand.
  AddRegister("PLL_CLC", m_pllClc);
  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetMainClock(); });
}

// P divides in both cases, also under VCO bypass. ZRKG's start value has N 16 and P 2: 16 × 12 MHz
// / 2 = 96 MHz.
ULONG CZircelPllCalc::PlainVcoClock() {
  const uint64_t input = GetVcoBypass() ? uint64_t{m_oscFreq} : uint64_t{GetN()} * m_oscFreq;
  return PllDiv(input, GetP());
}

ULONG CZircelPllCalc::GetVcoClock() { return PlainVcoClock(); }

// PLL bypass skips the K divider as well. Otherwise K divides the virtual GetVcoClock, so a part
// with its own VCO rule is covered; ZRKG starts at 96 MHz / 8 = 12 MHz.
ULONG CZircelPllCalc::GetMainClock() {
  if (HasPllBypass() && GetPllBypass()) return m_oscFreq;
  return PllDiv(GetVcoClock(), GetK());
}

// The divider is 1 with the select bit set and 2 without; ZRKG starts with it clear, which halves
// 12 MHz to 6 MHz.
ULONG CZircelPllCalc::GetPeriphClock() { return PllDiv(GetMainClock(), 2 - (GetSysFreqSelect() ? 1 : 0)); }

// Tests the new value before storing it, so a refused step leaves the register alone. ZRKG at N 32
// refuses 33; at N 40 both directions refuse, as 41 and 39 lie outside 1 to 32.
bool CZircelPllCalc::IncN() {
  if (!IsValidN(GetN() + 1)) return false;
  SetN(GetN() + 1);
  return true;
}

bool CZircelPllCalc::DecN() {
  if (!IsValidN(GetN() - 1)) return false;
  SetN(GetN() - 1);
  return true;
}

bool CZircelPllCalc::IncK() {
  if (!IsValidK(GetK() + 1)) return false;
  SetK(GetK() + 1);
  return true;
}

bool CZircelPllCalc::DecK() {
  if (!IsValidK(GetK() - 1)) return false;
  SetK(GetK() - 1);
  return true;
}

bool CZircelPllCalc::IncP() {
  if (!HasP() || !IsValidP(GetP() + 1)) return false;
  SetP(GetP() + 1);
  return true;
}

bool CZircelPllCalc::DecP() {
  if (!HasP() || !IsValidP(GetP() - 1)) return false;
  SetP(GetP() - 1);
  return true;
}

bool CZircelPllCalc::IncVcoRange() {
  if (!IsValidVcoRange(GetVcoRange() + 1)) return false;
  SetVcoRange(GetVcoRange() + 1);
  return true;
}

// From range 0 the unsigned subtraction wraps to the largest value, which the range tests of the
// parts reject.
bool CZircelPllCalc::DecVcoRange() {
  if (!IsValidVcoRange(GetVcoRange() - 1)) return false;
  SetVcoRange(GetVcoRange() - 1);
  return true;
}

const ULONG CZRKFPllCalc::kNTable[8] = {8, 9, 10, 11, 12, 13, 14, 15};
// The order is that of the register field and must not be sorted: index 0 means K 2, index 1 K 16
// and index 7 K 10.
const ULONG CZRKFPllCalc::kKTable[8] = {2, 16, 4, 5, 6, 8, 9, 10};

CZRKFPllCalc::CZRKFPllCalc() {
  m_partName = "ZRKF";
  m_oscFreq = 16 * kMHz;
  // N index 2 and K index 7: 16 MHz × 10 = 160 MHz for the VCO, / 10 = 16 MHz for the main clock.
  m_pllClc = 0x00072300;
  m_maxCpuClock = 40 * kMHz;
  m_maxSysClock = 40 * kMHz;
}

bool CZRKFPllCalc::IsVcoInRange() {
  const ULONG vco = GetVcoClock();
  return vco >= 150 * kMHz && vco <= 200 * kMHz;
}

ULONG CZRKFPllCalc::GetN() { return kNTable[NIndex()]; }

ULONG CZRKFPllCalc::GetK() { return kKTable[KIndex()]; }

// Finds the divider in the table and stores its index, so SetN(12) stores 4. A value not in the
// table leaves the register as it was, without notice.
void CZRKFPllCalc::SetN(ULONG n) {
  for (ULONG i = 0; i < 8; ++i)
    if (kNTable[i] == n) m_pllClc = PllWithBits(m_pllClc, 12, 3, i);
}

void CZRKFPllCalc::SetK(ULONG k) {
  for (ULONG i = 0; i < 8; ++i)
    if (kKTable[i] == k) m_pllClc = PllWithBits(m_pllClc, 16, 3, i);
}

bool CZRKFPllCalc::IsValidN(ULONG n) {
  for (ULONG value : kNTable)
    if (value == n) return true;
  return false;
}

bool CZRKFPllCalc::IsValidK(ULONG k) {
  for (ULONG value : kKTable)
    if (value == k) return true;
  return false;
}

// The steps walk the tables in their order (K: 2, 16, 4, ...), not by value.
bool CZRKFPllCalc::IncN() {
  if (NIndex() >= 7) return false;
  m_pllClc = PllWithBits(m_pllClc, 12, 3, NIndex() + 1);
  return true;
}

bool CZRKFPllCalc::DecN() {
  // Index 0 must be caught here: 0 - 1 would be masked to 7 and jump from N 8 to N 15.
  if (NIndex() == 0) return false;
  m_pllClc = PllWithBits(m_pllClc, 12, 3, NIndex() - 1);
  return true;
}

bool CZRKFPllCalc::IncK() {
  if (KIndex() >= 7) return false;
  m_pllClc = PllWithBits(m_pllClc, 16, 3, KIndex() + 1);
  return true;
}

bool CZRKFPllCalc::DecK() {
  if (KIndex() == 0) return false;
  m_pllClc = PllWithBits(m_pllClc, 16, 3, KIndex() - 1);
  return true;
}

CZRKGPllCalc::CZRKGPllCalc() {
  m_partName = "ZRKG";
  m_oscFreq = 12 * kMHz;
  m_pllClc = 0x010F2742;
  m_maxCpuClock = 100 * kMHz;
  m_maxSysClock = 50 * kMHz;
}

// Range r covers 100 + 50r to 150 + 50r MHz, ends included, so exactly 150 MHz fits both range 0
// and range 1.
bool CZRKGPllCalc::IsVcoInRange() {
  const ULONG vco = GetVcoClock();
  const ULONG low = (100 + 50 * GetVcoRange()) * kMHz;
  return vco >= low && vco <= low + 50 * kMHz;
}

CZRKCPllCalc::CZRKCPllCalc() {
  m_partName = "ZRKC";
  m_oscFreq = 20 * kMHz;
  // N 100, P 1, K 16 and range 2 with the base-frequency flag set: the VCO counts as 400 MHz, not
  // 100 × 20 MHz, and the main clock is 25 MHz.
  m_pllClc = 0x01630F80;
  m_maxCpuClock = 150 * kMHz;
  m_maxSysClock = 75 * kMHz;
}

ULONG CZRKCPllCalc::GetVcoClock() {
  // With the base-frequency flag the VCO runs at the base frequency of its range.
  if (PllBits(m_pllClc, 24, 1) && !GetVcoBypass()) {
    static const ULONG base[4] = {200 * kMHz, 300 * kMHz, 400 * kMHz, 400 * kMHz};
    return base[GetVcoRange()];
  }
  return PlainVcoClock();
}

// The windows start at 400, 500 and 600 MHz. The base frequencies of these ranges, 200, 300 and
// 400 MHz, lie below them, so the answer is false while the flag decides the clock.
bool CZRKCPllCalc::IsVcoInRange() {
  const ULONG range = GetVcoRange();
  if (range > 2) return false;
  const ULONG vco = GetVcoClock();
  const ULONG low = (400 + 100 * range) * kMHz;
  return vco >= low && vco <= low + 100 * kMHz;
}

// ---------------------------------------------------------------- ZRKD and ZRKE

CZRKDPllCalc::CZRKDPllCalc() {
  m_oscFreq = 20 * kMHz;
  m_targetInternalClock = 180 * kMHz;
  AddRegister("SCU_PLLSTAT", m_pllStat);
  AddRegister("SCU_PLLCON0", m_pllCon0);
  AddRegister("SCU_PLLCON1", m_pllCon1);
  AddRegister("SCU_CCUCON0", m_ccuCon0);
  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetPllClock(); });
  AddClock("LmbClock", [this] { return GetLmbClock(); });
  AddClock("VqbClock", [this] { return GetVqbClock(); });
  AddClock("PvxClock", [this] { return GetPvxClock(); });
}

ULONG CZRKDPllCalc::GetVcoClock() { return SystemVcoClock(m_oscFreq, m_pllCon0); }

// At start status bit 3 is set and the result is 50 MHz / 16 = 3125000 Hz; with the bit cleared it
// is 2000 MHz / 16 = 125 MHz.
ULONG CZRKDPllCalc::GetPllClock() {
  return PllOutput(m_oscFreq, m_pllStat, m_pllCon0, m_pllCon1, GetVcoClock(), 0, true);
}

bool CZRKDPllCalc::SetBypass(bool on) { return SetBypassBits(m_pllStat, m_pllCon0, on); }

bool CZRKDPllCalc::Step(ULONG& reg, int low, int count, int direction, bool (*valid)(ULONG)) {
  // next is the value, one above the field. A direction of -1 turns into the largest unsigned
  // number and the sum wraps back: field 98 gives 100 upwards and 98 downwards.
  const ULONG next = PllBits(reg, low, count) + 1 + static_cast<ULONG>(direction);
  if (!valid(next)) return false;
  reg = PllWithBits(reg, low, count, next - 1);
  return true;
}

CZRKEPllCalc::CZRKEPllCalc() {
  m_oscFreq = 20 * kMHz;
  m_targetInternalClock = 300 * kMHz;
  // ZRKD's list lacks this first register, so SCU_PLLSTAT has index 1 here and 0 there; an index
  // holds for one kind of calculator.
  AddRegister("SCU_OSCCON", m_oscCon);
  AddRegister("SCU_PLLSTAT", m_pllStat);
  AddRegister("SCU_PLLCON0", m_pllCon0);
  AddRegister("SCU_PLLCON1", m_pllCon1);
  AddRegister("SCU_PLLERAYSTAT", m_pllErayStat);
  AddRegister("SCU_PLLERAYCON0", m_pllErayCon0);
  AddRegister("SCU_PLLERAYCON1", m_pllErayCon1);
  AddRegister("SCU_CCUCON0", m_ccuCon0);
  AddRegister("SCU_CCUCON1", m_ccuCon1);
  AddRegister("SCU_CCUCON2", m_ccuCon2);
  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetPllClock(); });
  AddClock("FsiClock", [this] { return GetFsiClock(); });
  AddClock("BbbClock", [this] { return GetBbbClock(); });
  AddClock("VetrClock", [this] { return GetVetrClock(); });
  AddClock("VqbClock", [this] { return GetVqbClock(); });
  AddClock("RefClock1", [this] { return GetRefClock1(); });
  AddClock("SriClock", [this] { return GetSriClock(); });
  AddClock("PvxClock", [this] { return GetPvxClock(); });
  AddClock("VcoErayClock", [this] { return GetVcoErayClock(); });
  AddClock("PllErayClock", [this] { return GetPllErayClock(); });
  AddClock("RefClock2", [this] { return GetRefClock2(); });
  AddClock("ErayClock", [this] { return GetErayClock(); });
  AddClock("EbuClock", [this] { return GetEbuClock(); });
}

ULONG CZRKEPllCalc::GetVcoClock() { return SystemVcoClock(m_oscFreq, m_pllCon0); }

ULONG CZRKEPllCalc::GetPllClock() {
  return PllOutput(m_oscFreq, m_pllStat, m_pllCon0, m_pllCon1, GetVcoClock(), 0, true);
}

bool CZRKEPllCalc::SetBypass(bool on) { return SetBypassBits(m_pllStat, m_pllCon0, on); }

ULONG CZRKEPllCalc::GetVcoErayClock() { return ErayVcoClock(m_oscFreq, m_pllErayCon0); }

ULONG CZRKEPllCalc::GetPllErayClock() {
  return PllOutput(m_oscFreq, m_pllErayStat, m_pllErayCon0, m_pllErayCon1, GetVcoErayClock(), 0, true);
}

// ---------------------------------------------------------------- ZRTA series

CZRTAPllCalc::CZRTAPllCalc(int type) : m_type(type) {
  static const char* const kNames[5] = {"ZRTC", "ZRTB", "ZRTE", "ZRTD", "ZRTA"};
  m_partName = type >= 0 && type < 5 ? kNames[type] : "";
  m_oscFreq = 20 * kMHz;
  m_targetInternalClock = 300 * kMHz;
  // From type 2 on the start values put 2 into the K3 field of both CON1 registers, the division
  // by 3 used by GetPll2Clock and GetPll2ErayClock.
  const bool newer = type >= 2;
  m_oscCon = type == 0 ? 0x0000011A : 0x0000001A;
  m_pllStat = 0x00000038;
  m_pllErayStat = 0x00000038;
  m_pllCon0 = 0x0001C600;
  m_pllCon1 = newer ? 0x0002020F : 0x0002000F;
  m_pllErayCon0 = 0x00012E00;
  m_pllErayCon1 = newer ? 0x000F020F : 0x000F000F;
  // Bits 28 and 29 are clear in all three values, so the source starts as the fixed 100 MHz. Type
  // 1 then has SRI at 100 MHz and SPB, with divider 2, at 50 MHz.
  m_ccuCon[0] = type == 0 ? 0x01010000 : type == 1 ? 0x01120101 : 0x01120148;
  m_ccuCon[1] = type == 0 ? 0x40002110 : type == 1 ? 0x40002211 : 0x00002211;
  m_ccuCon[2] = type == 0 ? 0 : type == 1 ? 0x400002B2 : 0x00000002;
  // CCUCON5's default 41h shows only on ZRTA: ZRTD and ZRTE list it but keep it 0.
  m_ccuCon[5] = type == 4 ? 0x00000041 : 0;

  AddRegister("SCU_OSCCON", m_oscCon);
  AddRegister("SCU_PLLSTAT", m_pllStat);
  AddRegister("SCU_PLLCON0", m_pllCon0);
  AddRegister("SCU_PLLCON1", m_pllCon1);
  AddRegister("SCU_PLLCON2", m_pllCon2);
  AddRegister("SCU_PLLERAYSTAT", m_pllErayStat);
  AddRegister("SCU_PLLERAYCON0", m_pllErayCon0);
  AddRegister("SCU_PLLERAYCON1", m_pllErayCon1);
  AddRegister("SCU_CCUCON0", m_ccuCon[0]);
  AddRegister("SCU_CCUCON1", m_ccuCon[1]);
  // Adds a register whose setter and getter check the type. On types 2 and 3, SCU_CCUCON3 and
  // those after it are listed, yet read as 0 and refuse a write.
  auto ccu = [this](int index) {
    const int needed = index == 2 ? 1 : 4;  // CCUCON2 from type 1 on, the others on type 4 only
    const char* const names[10] = {"SCU_CCUCON0", "SCU_CCUCON1", "SCU_CCUCON2", "SCU_CCUCON3", "SCU_CCUCON4",
                                   "SCU_CCUCON5", "SCU_CCUCON6", "SCU_CCUCON7", "SCU_CCUCON8", "SCU_CCUCON9"};
    AddRegister(
        names[index],
        [this, index, needed](ULONG value) {
          if (index == 2 ? m_type == 0 : m_type != needed) return false;
          m_ccuCon[index] = value;
          return true;
        },
        [this, index, needed] { return (index == 2 ? m_type == 0 : m_type != needed) ? 0u : m_ccuCon[index]; });
  };
  if (type >= 1) ccu(2);
  // The table has 10 registers for type 0, 11 for type 1, then 16, 17 and 18. SCU_CCUCON9 lands at
  // index 15, 16 or 17, so look it up by name.
  if (type >= 2) {
    for (int index = 3; index <= 6; ++index) ccu(index);
    if (type != 2) ccu(7);
    if (type == 4) ccu(8);
    ccu(9);
  }

  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetPllClock(); });
  AddClock("VcoErayClock", [this] { return GetVcoErayClock(); });
  AddClock("PllErayClock", [this] { return GetPllErayClock(); });
  AddClock("Osc0Clock", [this] { return m_oscFreq; });
  AddClock("Osc1Clock", [] { return 100 * kMHz; });
  AddClock("BackClock", [] { return 100 * kMHz; });
  AddClock("SriClock", [this] { return GetSriClock(); });
  AddClock("SpbClock", [this] { return GetSpbClock(); });
  AddClock("FsiClock", [this] { return GetFsiClock(); });
  AddClock("ErayClock", [this] { return GetErayClock(); });
  AddClock("RefClock1", [this] { return GetRefClock1(); });
  AddClock("RefClock2", [this] { return GetRefClock2(); });
  AddClock("BbbClock", [this] { return GetBbbClock(); });
  AddClock("MaxClock", [this] { return GetMaxClock(); });
  AddClock("StmClock", [this] { return GetStmClock(); });
  AddClock("GtmClock", [this] { return GetGtmClock(); });
  // Clocks that depend on the type come last, which keeps the 17 before them at the same index for
  // each type.
  if (type >= 1) AddClock("Cpu0Clock", [this] { return GetCpuClock(0); });
  if (type == 4) {
    AddClock("Pll2Clock", [this] { return GetPll2Clock(); });
    AddClock("Pll2ErayClock", [this] { return GetPll2ErayClock(); });
    AddClock("Cpu1Clock", [this] { return GetCpuClock(1); });
    AddClock("Cpu2Clock", [this] { return GetCpuClock(2); });
  }
}

ULONG CZRTAPllCalc::GetVcoClock() { return SystemVcoClock(m_oscFreq, m_pllCon0); }

ULONG CZRTAPllCalc::GetPllClock() {
  return PllOutput(m_oscFreq, m_pllStat, m_pllCon0, m_pllCon1, GetVcoClock(), 0, true);
}

// Uses K3 and has no bypass path: under VCO bypass it answers 0, where GetPllClock gives the
// oscillator divided by K1.
ULONG CZRTAPllCalc::GetPll2Clock() {
  return PllOutput(m_oscFreq, m_pllStat, m_pllCon0, m_pllCon1, GetVcoClock(), 8, false);
}

ULONG CZRTAPllCalc::GetVcoErayClock() { return ErayVcoClock(m_oscFreq, m_pllErayCon0); }

ULONG CZRTAPllCalc::GetPllErayClock() {
  return PllOutput(m_oscFreq, m_pllErayStat, m_pllErayCon0, m_pllErayCon1, GetVcoErayClock(), 0, true);
}

ULONG CZRTAPllCalc::GetPll2ErayClock() {
  return PllOutput(m_oscFreq, m_pllErayStat, m_pllErayCon0, m_pllErayCon1, GetVcoErayClock(), 8, false);
}

ULONG CZRTAPllCalc::GetSourceClock() { return PllBits(m_ccuCon[0], 28, 2) ? GetPllClock() : 100 * kMHz; }

// Type 0 divides by the field plus 1, type 1 by the field itself. From type 2 on a non-zero scale
// gives source × scale / (16 × div): 100 MHz with scale 8 and div 1 is 50 MHz.
ULONG CZRTAPllCalc::GetSriClock() {
  const ULONG div = PllBits(m_ccuCon[0], 8, 4);
  if (m_type == 0) return PllDiv(GetSourceClock(), div + 1);
  if (m_type == 1) return SourceDiv(div);
  if (div == 0) return 0;
  const ULONG scale = PllBits(m_ccuCon[0], 12, 4);
  if (scale == 0) return SourceDiv(div);
  return PllDiv(uint64_t{GetSourceClock()} * scale, 16ull * div);
}

ULONG CZRTAPllCalc::GetSpbClock() {
  const ULONG div = PllBits(m_ccuCon[0], 16, 4);
  if (m_type == 0) return PllDiv(GetSourceClock(), div + 1);
  // An odd divider acts as the even one below it: 3 divides by 2, and 1 becomes 0, for which
  // SourceDiv answers 0.
  return SourceDiv(div & ~1u);
}

ULONG CZRTAPllCalc::GetFsiClock() {
  const ULONG div = PllBits(m_ccuCon[0], 24, 4);
  return m_type == 0 ? PllDiv(GetSourceClock(), div + 1) : SourceDiv(div);
}

ULONG CZRTAPllCalc::GetMaxClock() { return m_type == 0 ? GetSriClock() : SourceDiv(PllBits(m_ccuCon[1], 0, 4)); }

ULONG CZRTAPllCalc::GetStmClock() { return m_type == 0 ? GetSpbClock() : SourceDiv(PllBits(m_ccuCon[1], 8, 4)); }

ULONG CZRTAPllCalc::GetGtmClock() { return m_type == 0 ? GetSpbClock() : SourceDiv(PllBits(m_ccuCon[1], 12, 4)); }

// Zero differs by type: type 1 answers 0, the later ones the undivided source. Their non-zero
// divider works on GetMaxClock, so both dividers count: 100 MHz / 1 / 2 = 50 MHz at start.
ULONG CZRTAPllCalc::GetBbbClock() {
  if (m_type == 0) return GetSpbClock();
  const ULONG div = PllBits(m_ccuCon[2], 0, 4);
  if (m_type == 1) return SourceDiv(div);
  return div ? PllDiv(GetMaxClock(), div) : GetSourceClock();
}

// core must be 0 to 2, as from type 2 on it is added to 6 to index m_ccuCon.
ULONG CZRTAPllCalc::GetCpuClock(int core) {
  if (m_type == 0) return 0;
  if (m_type == 1) {
    if (core != 0) return 0;
    const ULONG div = PllBits(m_ccuCon[0], 0, 4);
    const ULONG scale = PllBits(m_ccuCon[0], 4, 4);
    if (scale == 0) return SourceDiv(div);
    return div ? PllDiv(uint64_t{GetSourceClock()} * scale, 16ull * div) : 0;
  }
  // The 6-bit divider d of CCUCON6 to CCUCON8 (0 to 63) slows the core by (64 - d) / 64 of
  // SriClock; 0 runs it at SriClock. The register reads 0 where the part does not have it.
  const ULONG d = PllBits(m_ccuCon[6 + core], 0, 6);
  const ULONG sri = GetSriClock();
  // d 32 halves a 100 MHz SRI clock to 50 MHz; the largest, 63, leaves 1562500 Hz.
  return d == 0 ? sri : PllFit(uint64_t{sri} * (64 - d) / 64);
}

ULONG CZRTAPllCalc::GetErayClock() { return PllDiv(GetPllErayClock(), PllBits(m_ccuCon[1], 4, 4)); }

// Both reference clocks divide by 2 × this + 2. The fixed 11 makes that 24, so 100 MHz becomes
// 4166666 Hz.
ULONG CZRTAPllCalc::RefDivider() {
  if (m_type == 0) return PllBits(m_ccuCon[1], 4, 4);
  if (m_type == 1) return PllBits(m_ccuCon[2], 4, 4);
  return 11;
}

ULONG CZRTAPllCalc::GetRefClock1() { return PllDiv(GetSourceClock(), 2 * RefDivider() + 2); }

ULONG CZRTAPllCalc::GetRefClock2() { return PllDiv(GetPllErayClock(), 2 * RefDivider() + 2); }

bool CZRTAPllCalc::SetBypass(bool on) { return SetBypassBits(m_pllStat, m_pllCon0, on); }

// ---------------------------------------------------------------- Pemrelx

CPemrelxPllCalc::CPemrelxPllCalc() {
  m_oscFreq = 8 * kMHz;
  m_targetInternalClock = 40 * kMHz;
  AddRegister16("PLLCON", m_pllCon);
  AddRegister16("SYSCON1", m_sysCon1);
  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetPllClock(); });
}

// The fields are one below the factors. At start the N field is 7 and the P field 1: 8 × 8 MHz / 2
// = 32 MHz.
ULONG CPemrelxPllCalc::GetVcoClock() { return PllDiv(uint64_t{GetN() + 1} * m_oscFreq, GetP() + 1); }

bool CPemrelxPllCalc::IsVcoInRange() {
  const ULONG band = GetVcoRange();
  if (band > 2) return false;
  const ULONG vco = GetVcoClock();
  const ULONG low = (100 + 50 * band) * kMHz;
  return vco >= low && vco <= low + 50 * kMHz;
}

ULONG CPemrelxPllCalc::GetPllClock() {
  const ULONG input = (GetPllCtrl() & 2) ? GetVcoClock() : m_oscFreq;
  return PllDiv(input, GetK() + 1);
}

// Each step first puts an invalid field at the end it leaves from, then moves when it can.
bool CPemrelxPllCalc::IncN() {
  // The limits apply to N + 1, so the field must be 7 to 31. An invalid 5 is set to 7, then moved
  // to 8, and the step answers true.
  if (!IsValidN(GetN() + 1)) SetN(7);
  // The candidate field N + 1 stands for N + 2; from field 31 that is 33 and the step is refused.
  if (!IsValidN(GetN() + 2)) return false;
  SetN(GetN() + 1);
  return true;
}

bool CPemrelxPllCalc::DecN() {
  if (!IsValidN(GetN() + 1)) SetN(31);
  // The candidate field N - 1 stands for N, so N itself is tested; field 7 is refused because 7 is
  // below 8.
  if (!IsValidN(GetN())) return false;
  SetN(GetN() - 1);
  return true;
}

bool CPemrelxPllCalc::IncK() {
  if (!IsValidK(GetK() + 1)) SetK(0);
  if (!IsValidK(GetK() + 2)) return false;
  SetK(GetK() + 1);
  return true;
}

bool CPemrelxPllCalc::DecK() {
  if (!IsValidK(GetK() + 1)) SetK(14);
  if (!IsValidK(GetK())) return false;
  SetK(GetK() - 1);
  return true;
}

bool CPemrelxPllCalc::IncP() {
  // The two-bit field stands for 1 to 4, which IsValidP accepts in full, so this reset takes
  // effect only under an override with narrower limits.
  if (!IsValidP(GetP() + 1)) SetP(0);
  if (!IsValidP(GetP() + 2)) return false;
  SetP(GetP() + 1);
  return true;
}

bool CPemrelxPllCalc::DecP() {
  if (!IsValidP(GetP() + 1)) SetP(3);
  if (!IsValidP(GetP())) return false;
  SetP(GetP() - 1);
  return true;
}

bool CPemrelxPllCalc::IncVcoRange() {
  // A band is tested as it stands, without the + 1 of the other fields. Band 3 becomes 0 and the
  // step ends at 1.
  if (!IsValidVcoRange(GetVcoRange())) SetVcoRange(0);
  if (!IsValidVcoRange(GetVcoRange() + 1)) return false;
  SetVcoRange(GetVcoRange() + 1);
  return true;
}

bool CPemrelxPllCalc::DecVcoRange() {
  if (!IsValidVcoRange(GetVcoRange())) SetVcoRange(2);
  if (!IsValidVcoRange(GetVcoRange() - 1)) return false;
  SetVcoRange(GetVcoRange() - 1);
  return true;
}

// ---------------------------------------------------------------- Fennic

CFennicxPllCalc::CFennicxPllCalc(int variant) : m_variant(variant) {
  static const ULONG kDefaults[3][9] = {
      {0x0002, 0x110D, 0x0F00, 0x000A, 0x0000, 0x8007, 0x0206, 0x013C, 0x0000},
      {0x0002, 0x108D, 0x0F00, 0x0008, 0x8001, 0x0007, 0x0206, 0x013C, 0x0000},
      {0x0002, 0xDDE9, 0xA704, 0x8100, 0x8000, 0x8003, 0x020C, 0x1001, 0x0000},
  };
  // Another variant number gets the start values of row 0, while GetVariant still reports the
  // number passed in.
  const int row = variant >= 0 && variant <= 2 ? variant : 0;
  for (int i = 0; i < 9; ++i) m_regs[i] = kDefaults[row][i];
  m_oscFreq = 8 * kMHz;
  m_targetInternalClock = 80 * kMHz;
  static const char* const kNames[9] = {"SCU_SYSCON0", "SCU_PLLSTAT",   "SCU_PLLCON0",  "SCU_PLLCON1", "SCU_PLLCON2",
                                        "SCU_PLLCON3", "SCU_PLLOSCCON", "SCU_HPOSCCON", "SCU_WUOSCCON"};
  // Position i means the same register in kNames, kDefaults and m_regs; the clock methods use
  // these positions as plain numbers, so the orders must stay in step.
  for (int i = 0; i < 9; ++i) AddRegister16(kNames[i], m_regs[i]);
  AddClock("ExtClock", [this] { return GetOscFreq(); });
  AddClock("VcoClock", [this] { return GetVcoClock(); });
  AddClock("PllClock", [this] { return GetPllClock(); });
}

ULONG CFennicxPllCalc::GetHighPrecisionClock() { return PllBits(m_regs[7], 0, 1) ? m_oscFreq : 0; }

ULONG CFennicxPllCalc::GetInputClock() { return PllBits(m_regs[1], 2, 1) ? 5 * kMHz : GetHighPrecisionClock(); }

ULONG CFennicxPllCalc::GetVcoClock() {
  const bool high = PllBits(m_regs[2], 2, 1);
  // With PLLSTAT bit 9 set the input clock and its factors are ignored and the range bit alone
  // picks the frequency.
  if (PllBits(m_regs[1], 9, 1)) return high ? 76 * kMHz : 38 * kMHz;
  // Variant 0 starts with 5 MHz × 16 / 1 = 80 MHz, variant 2 with 8 MHz × 40 / 2 = 160 MHz, just
  // inside the high window of IsVcoInRange.
  return PllDiv(uint64_t{GetInputClock()} * (PllBits(m_regs[2], 8, 6) + 1), PllBits(m_regs[3], 8, 4) + 1);
}

bool CFennicxPllCalc::IsVcoInRange() {
  const bool high = PllBits(m_regs[2], 2, 1);
  const ULONG vco = GetVcoClock();
  return high ? vco >= 96 * kMHz && vco <= 160 * kMHz : vco >= 48 * kMHz && vco <= 112 * kMHz;
}

ULONG CFennicxPllCalc::GetPllOutput() {
  // Bypass is tested first, so the lock bit does not matter then. Otherwise a locked PLL divides
  // the VCO by the PLLCON3 field plus 1: variant 0 starts at 80 MHz / 8 = 10 MHz.
  if (IsBypassed()) return PllDiv(GetInputClock(), PllBits(m_regs[4], 0, 10) + 1);
  if (IsLocked()) return PllDiv(GetVcoClock(), PllBits(m_regs[5], 0, 10) + 1);
  return 0;
}

ULONG CFennicxPllCalc::GetWakeUpClock() {
  if (PllBits(m_regs[8], 4, 1)) return 0;
  static const ULONG kWakeUp[4] = {560000, 200000, 300000, 150000};
  return kWakeUp[PllBits(m_regs[8], 0, 2)];
}

ULONG CFennicxPllCalc::GetPllClock() {
  switch (PllBits(m_regs[0], 0, 2)) {
    case 0:
      return GetWakeUpClock();
    case 1:
      return GetHighPrecisionClock();
    case 2:
      return GetPllOutput();
    // Stands for select value 3 alone; it passes the oscillator on without the enable bit that
    // GetHighPrecisionClock tests.
    default:
      return m_oscFreq;
  }
}

}  // namespace krvutils
