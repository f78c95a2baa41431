/*
 * Forwards work to a PLL calculator through its COM interface DIZEBPllCalc. Apart from Create,
 * each member wraps one interface call in a lambda and hands it to a base class helper, which
 * supplies the object pointer and passes the answer back as a C++ type. Where the interface takes
 * a VARIANT, small helpers build it, so an index and a name can go through the same interface
 * method. An object must be attached, for instance by Create, before the other members are of use.
 */
#include "targintf/common/ZEBPllCalcWrapper.h"

#include "platform/com/Com.h"

#include <cstdint>

using platform::Variant;
using ZEBWrapper::NumberVariant;

namespace {

Variant PllNameVariant(const char* name) { return ZEBWrapper::TextVariant(name, false); }

// A VARIANT owns the reference it carries, so one is added here and the caller's own count stays
// as it was. A null object gives VT_UNKNOWN with a null pointer and no AddRef.
Variant PllObjectVariant(IUnknown* object) {
  Variant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = object;
  if (object) object->AddRef();
  return value;
}

// Only a VT_BOOL holding VARIANT_TRUE (-1) counts; a VT_I4 of 1, an empty variant or a VT_BOOL
// holding 1 gives FALSE.
BOOL PllVariantTrue(const VARIANT& value) { return value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE; }

}  // namespace

BOOL CZEBPllCalcWrapper::Create(const char* progId) { return ZEBWrapper::CreateAndAttach(*this, progId); }

std::string CZEBPllCalcWrapper::GetName() const {
  std::string name;
  S(name, [](DIZEBPllCalc* p, BSTR* out) { return p->get_Name(out); });
  return name;
}

HRESULT CZEBPllCalcWrapper::SetOscFreq(LONG hertz) const {
  return Call([&](DIZEBPllCalc* p) { return p->put_OscFreq(hertz); });
}

DWORD CZEBPllCalcWrapper::GetOscFreq() const {
  // The interface carries the frequency as a signed LONG and the cast brings back the unsigned
  // value: 3000000000 Hz travels as -1294967296 and comes out as 3000000000.
  return static_cast<DWORD>(N<LONG>([](DIZEBPllCalc* p, LONG* v) { return p->get_OscFreq(v); }));
}

DWORD CZEBPllCalcWrapper::GetMainClock() const {
  return static_cast<DWORD>(N<LONG>([](DIZEBPllCalc* p, LONG* v) { return p->get_MainClock(v); }));
}

DWORD CZEBPllCalcWrapper::GetPeriphClock() const {
  return static_cast<DWORD>(N<LONG>([](DIZEBPllCalc* p, LONG* v) { return p->get_PeriphClock(v); }));
}

BOOL CZEBPllCalcWrapper::GetClock(LONG index, DWORD& value) const {
  LONG clock = 0;
  // The test is for S_OK itself, so S_FALSE also answers FALSE. The clock lands in a local first,
  // which leaves the caller's value unchanged in that case.
  if (Call([&](DIZEBPllCalc* p) { return p->GetClockValue(Variant(static_cast<int32_t>(index)), &clock); }) != S_OK)
    return FALSE;
  value = static_cast<DWORD>(clock);
  return TRUE;
}

BOOL CZEBPllCalcWrapper::GetClock(const char* name, DWORD& value) const {
  LONG clock = 0;
  if (Call([&](DIZEBPllCalc* p) { return p->GetClockValue(PllNameVariant(name), &clock); }) != S_OK) return FALSE;
  value = static_cast<DWORD>(clock);
  return TRUE;
}

BOOL CZEBPllCalcWrapper::HasDialog() const {
  return VB([](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->get_HasDialog(v); });
}

BOOL CZEBPllCalcWrapper::ShowDialog(HWND parent) const {
  // The interface takes the window handle as a LONG. In a 64-bit build the cast keeps the low 32
  // bits, which is enough because Windows window handles have only 32 significant bits.
  const LONG handle = static_cast<LONG>(reinterpret_cast<intptr_t>(parent));
  return VB([&](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->ShowDialog(handle, v); });
}

BOOL CZEBPllCalcWrapper::ReadFromTarget(IUnknown* target) const {
  return VB([&](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->ReadFromTarget(PllObjectVariant(target), v); });
}

DWORD CZEBPllCalcWrapper::GetRegisterCount() const {
  return static_cast<DWORD>(N<LONG>([](DIZEBPllCalc* p, LONG* v) { return p->get_RegisterCount(v); }));
}

BOOL CZEBPllCalcWrapper::GetRegisterName(LONG index, std::string& name) const {
  return SBo(name, [&](DIZEBPllCalc* p, BSTR* out) { return p->GetRegisterName(index, out); });
}

// The calculator answers VARIANT_TRUE when it took the value; that is the TRUE answered here.
BOOL CZEBPllCalcWrapper::SetRegisterValue(LONG index, DWORD value) const {
  // SetValue takes its key as a VARIANT: a 32-bit integer addresses the register by index, a text
  // by name as in the overload below.
  return VB([&](DIZEBPllCalc* p, VARIANT_BOOL* v) {
    return p->SetValue(Variant(static_cast<int32_t>(index)), NumberVariant(value), v);
  });
}

BOOL CZEBPllCalcWrapper::SetRegisterValue(const char* name, DWORD value) const {
  return VB(
      [&](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->SetValue(PllNameVariant(name), NumberVariant(value), v); });
}

BOOL CZEBPllCalcWrapper::GetValue(LONG index, DWORD& value) const {
  return VNTry(value,
               [&](DIZEBPllCalc* p, VARIANT* v) { return p->GetValue(Variant(static_cast<int32_t>(index)), v); });
}

BOOL CZEBPllCalcWrapper::IsBypassed() const {
  return VB([](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->get_IsBypassed(v); });
}

BOOL CZEBPllCalcWrapper::IsLocked() const {
  return VB([](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->get_IsLocked(v); });
}

BOOL CZEBPllCalcWrapper::GetFlag22() const {
  return VB([](DIZEBPllCalc* p, VARIANT_BOOL* v) { return p->get_Reserved1(v); });
}

BOOL CZEBPllCalcWrapper::Query23(DWORD first, DWORD second) const {
  Variant answer;
  // FAILED lets S_FALSE through, unlike the S_OK test in GetClock; the answer alone then decides,
  // and one left empty gives FALSE.
  if (FAILED(Call([&](DIZEBPllCalc* p) { return p->Reserved2(NumberVariant(first), NumberVariant(second), &answer); })))
    return FALSE;
  return PllVariantTrue(answer);
}

DWORD CZEBPllCalcWrapper::GetClockCount() const {
  return static_cast<DWORD>(N<LONG>([](DIZEBPllCalc* p, LONG* v) { return p->get_ClockCount(v); }));
}

BOOL CZEBPllCalcWrapper::GetClockName(LONG index, std::string& name) const {
  return SBo(name, [&](DIZEBPllCalc* p, BSTR* out) { return p->GetClockName(index, out); });
}

BOOL CZEBPllCalcWrapper::GetMainClockName(std::string& name) const {
  return SBo(name, [](DIZEBPllCalc* p, BSTR* out) { return p->get_MainClockName(out); });
}

BOOL CZEBPllCalcWrapper::GetPeriphClockName(std::string& name) const {
  return SBo(name, [](DIZEBPllCalc* p, BSTR* out) { return p->get_PeriphClockName(out); });
}

DWORD CZEBPllCalcWrapper::GetCount28() const {
  return VN([](DIZEBPllCalc* p, VARIANT* v) { return p->Reserved3(v); });
}

BOOL CZEBPllCalcWrapper::GetText29(LONG index, std::string& text) const {
  Variant answer;
  if (Call([&](DIZEBPllCalc* p) { return p->Reserved4(NumberVariant(index), &answer); }) != S_OK) return FALSE;
  // S_OK with an answer that is not a string, or with a null BSTR, still counts as success and
  // gives an empty text.
  text = answer.vt == VT_BSTR && answer.bstrVal ? platform::BstrToUtf8(answer.bstrVal) : std::string();
  return TRUE;
}

BOOL CZEBPllCalcWrapper::GetFlag30(LONG index) const {
  Variant answer;
  if (FAILED(Call([&](DIZEBPllCalc* p) { return p->Reserved5(NumberVariant(index), &answer); }))) return FALSE;
  return PllVariantTrue(answer);
}

BOOL CZEBPllCalcWrapper::GetFlag31(LONG index) const {
  Variant answer;
  if (FAILED(Call([&](DIZEBPllCalc* p) { return p->Reserved6(NumberVariant(index), &answer); }))) return FALSE;
  return PllVariantTrue(answer);
}

DWORD CZEBPllCalcWrapper::GetValue32(LONG index) const {
  return VN([&](DIZEBPllCalc* p, VARIANT* v) { return p->Reserved7(NumberVariant(index), v); });
}

DWORD CZEBPllCalcWrapper::GetValue33(LONG index) const {
  return VN([&](DIZEBPllCalc* p, VARIANT* v) { return p->Reserved8(NumberVariant(index), v); });
}
