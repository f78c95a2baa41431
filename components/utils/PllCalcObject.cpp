/*
 * Answers COM calls by passing them to the calculator the object owns and turning the outcome into
 * an HRESULT. A call first rejects a null out pointer with E_POINTER, then takes the lock, then
 * answers E_FAIL if it needs a calculator and there is none. VARIANT arguments go through Deref,
 * ToReference and ToNumber, so a script may name a register or clock by text or by index. "No" and
 * "not found" come back as S_FALSE, which still passes SUCCEEDED, so a caller must look at the out
 * value or the exact code. The dispatch table at the end gives late-bound callers the same methods
 * by name and number.
 */
#include "components/utils/PllCalcObject.h"

#include "components/utils/PllCalcDlg.h"

#include "framework/base/comext/ZEBException.h"
#include "platform/com/Variant.h"

namespace krvutils {

namespace {

VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The answer is given twice, as the out value and as S_OK or S_FALSE. A false answer is therefore
// still a success code and must not be taken for a failed call.
HRESULT Answer(bool value, VARIANT_BOOL* out) {
  *out = Bool(value);
  return value ? S_OK : S_FALSE;
}

BSTR Text(const std::string& text) { return platform::AllocBstr(text); }

// A number from a VARIANT: 32 bits, signed or unsigned.
bool ToNumber(const VARIANT& source, ULONG& number) {
  VARIANT converted;
  VariantInit(&converted);
  // Unsigned goes first so that values from 0x80000000 up are accepted as they are. A negative
  // number does not fit VT_UI4 and takes the second conversion: -1 fails here, converts to VT_I4
  // and comes out as 0xFFFFFFFF. Text that holds a number converts too; other text fails both.
  if (SUCCEEDED(VariantChangeType(&converted, &source, 0, VT_UI4))) {
    number = converted.ulVal;
    return true;
  }
  VariantClear(&converted);
  if (SUCCEEDED(VariantChangeType(&converted, &source, 0, VT_I4))) {
    number = static_cast<ULONG>(converted.lVal);
    return true;
  }
  VariantClear(&converted);
  return false;
}

// Script engines often pass a variable as a reference to another VARIANT. One level is followed;
// with a null pointer inside, the outer VARIANT is returned and left to the type checks that
// follow.
const VARIANT& Deref(const VARIANT& v) { return (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) ? *v.pvarVal : v; }

// A register or clock reference: a text names it, anything else is an index.
struct Reference {
  bool isName = false;
  std::string name;
  ULONG index = 0;
};

// Text is never tried as a number: "2" looks for something named 2, while the integer 2 is an
// index. A null BSTR counts as the empty name. False means the value is neither text nor
// convertible to a number.
bool ToReference(const VARIANT& raw, Reference& ref) {
  const VARIANT& v = Deref(raw);
  if (v.vt == VT_BSTR || v.vt == (VT_BSTR | VT_BYREF)) {
    const BSTR text = v.vt == VT_BSTR ? v.bstrVal : (v.pbstrVal ? *v.pbstrVal : nullptr);
    ref.isName = true;
    ref.name = text ? platform::BstrToUtf8(text) : std::string();
    return true;
  }
  return ToNumber(v, ref.index);
}

}  // namespace

// Keeps C++ exceptions from crossing the COM boundary. The body is variadic because its statements
// may contain commas, and it has to return on every path, since nothing follows the guard in the
// methods that use it.
#define KRV_PLL_GUARD(...) \
  try {                    \
    __VA_ARGS__            \
  } catch (...) {          \
    return E_UNEXPECTED;   \
  }

HRESULT CoPllCalcBase::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  KRV_PLL_GUARD(*name = Text(m_name); return S_OK;)
}

HRESULT CoPllCalcBase::put_OscFreq(LONG hertz) {
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // The interface has only signed 32-bit numbers, so the bits are carried over unchanged in both
  // directions. 3,000,000,000 Hz is passed in, and read back, as -1294967296.
  m_calc->SetOscFreq(static_cast<ULONG>(hertz));
  return S_OK;
}

HRESULT CoPllCalcBase::get_OscFreq(LONG* hertz) {
  if (!hertz) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(*hertz = static_cast<LONG>(m_calc->GetOscFreq()); return S_OK;)
}

HRESULT CoPllCalcBase::get_MainClock(LONG* hertz) {
  if (!hertz) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(*hertz = static_cast<LONG>(m_calc->GetMainClock()); return S_OK;)
}

HRESULT CoPllCalcBase::get_PeriphClock(LONG* hertz) {
  if (!hertz) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(*hertz = static_cast<LONG>(m_calc->GetPeriphClock()); return S_OK;)
}

HRESULT CoPllCalcBase::GetClockValue(VARIANT clock, LONG* hertz) {
  if (!hertz) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // The result is zeroed first, so every S_FALSE below leaves 0 in it. A reference that cannot be
  // converted also gives S_FALSE here, whereas GetValue and SetValue answer E_INVALIDARG. A name
  // is turned into an index by FindClock, whose negative result means there is no such clock.
  KRV_PLL_GUARD(*hertz = 0; Reference ref; if (!ToReference(clock, ref)) return S_FALSE; size_t index = ref.index;
                if (ref.isName) {
                  const int found = m_calc->FindClock(ref.name);
                  if (found < 0) return S_FALSE;
                  index = static_cast<size_t>(found);
                } ULONG value = 0;
                if (!m_calc->GetClock(index, value)) return S_FALSE; *hertz = static_cast<LONG>(value); return S_OK;)
}

HRESULT CoPllCalcBase::get_HasDialog(VARIANT_BOOL* has) {
  if (!has) return E_POINTER;
  auto lock = LockObject();
  KRV_PLL_GUARD(return Answer(HasDialog(), has);)
}

bool CoPllCalcBase::DoDialog(HWND parent) { return ShowPllCalcDialog(m_calc.get(), parent); }

HRESULT CoPllCalcBase::ShowDialog(LONG parent, VARIANT_BOOL* confirmed) {
  if (!confirmed) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // The lock stays held while the modal dialog is open, so calls from other threads wait until it
  // closes. HasDialog is asked first, and DoDialog does not run when it says no. A false answer
  // does not mean the registers are unchanged, because edits made before Cancel remain in the
  // calculator. The handle is widened through intptr_t to pointer size.
  KRV_PLL_GUARD(
      return Answer(HasDialog() && DoDialog(reinterpret_cast<HWND>(static_cast<intptr_t>(parent))), confirmed);)
}

HRESULT CoPllCalcBase::ReadFromTarget(VARIANT target, VARIANT_BOOL* read) {
  if (!read) return E_POINTER;
  const VARIANT& v = Deref(target);
  IUnknown* object = nullptr;
  if (v.vt == VT_UNKNOWN)
    object = v.punkVal;
  else if (v.vt == VT_DISPATCH)
    object = v.pdispVal;
  else
    return E_INVALIDARG;
  // Attaching queries the target interface before the lock is taken.
  CMyTargIntfWrapper wrapper;
  // The wrapper is declared before the lock and so is destroyed after the lock is released. An
  // exception that carries a success code is reported as E_FAIL, or the caller would take the
  // failed attach for a success.
  try {
    wrapper.Create(object, FALSE);
  } catch (const CZEBException& e) {
    return FAILED(e.m_hr) ? e.m_hr : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(return Answer(m_calc->ReadFromTarget(wrapper), read);)
}

HRESULT CoPllCalcBase::get_RegisterCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  *count = static_cast<LONG>(m_calc->GetRegisterCount());
  return S_OK;
}

HRESULT CoPllCalcBase::GetRegisterName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // The name is written in both cases, so the caller has a BSTR to free after S_FALSE as well. A
  // negative index reaches the calculator as a large unsigned one, -1 as 4294967295.
  KRV_PLL_GUARD(std::string text; const bool found = m_calc->GetRegisterName(static_cast<ULONG>(index), text);
                *name = Text(text); return found ? S_OK : S_FALSE;)
}

HRESULT CoPllCalcBase::SetValue(VARIANT reg, VARIANT value, VARIANT_BOOL* taken) {
  if (!taken) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // Both arguments are converted before the calculator is touched, so E_INVALIDARG means that no
  // register changed and that the out value was not written. A register the calculator refuses
  // gives VARIANT_FALSE with S_FALSE instead.
  KRV_PLL_GUARD(ULONG number = 0; if (!ToNumber(Deref(value), number)) return E_INVALIDARG; Reference ref;
                if (!ToReference(reg, ref)) return E_INVALIDARG;
                // The empty name stands for the first register.
                const bool set =
                    ref.isName && !ref.name.empty() ? m_calc->SetRegisterByName(ref.name, number)
                                                    : m_calc->SetRegister(ref.isName ? 0 : ref.index, number);
                return Answer(set, taken);)
}

HRESULT CoPllCalcBase::GetValue(VARIANT reg, VARIANT* value) {
  if (!value) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // VariantClear frees what the caller's VARIANT held, so it must be initialised before the call.
  // The result is VT_I4 even for high values: 0x80000000 reads as -2147483648, and handing that to
  // SetValue restores the same bits through the signed conversion in ToNumber. An unknown register
  // yields 0 with S_FALSE.
  KRV_PLL_GUARD(Reference ref; if (!ToReference(reg, ref)) return E_INVALIDARG; ULONG number = 0;
                const bool found = ref.isName && !ref.name.empty()
                                       ? m_calc->GetRegisterByName(ref.name, number)
                                       : m_calc->GetRegister(ref.isName ? 0 : ref.index, number);
                if (!found) number = 0; VariantClear(value); value->vt = VT_I4; value->lVal = static_cast<LONG>(number);
                return found ? S_OK : S_FALSE;)
}

HRESULT CoPllCalcBase::get_IsBypassed(VARIANT_BOOL* bypassed) {
  if (!bypassed) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(return Answer(m_calc->IsBypassed(), bypassed);)
}

HRESULT CoPllCalcBase::get_IsLocked(VARIANT_BOOL* locked) {
  if (!locked) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(return Answer(m_calc->IsLocked(), locked);)
}

HRESULT CoPllCalcBase::get_Reserved1(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  // Touches no object state, so it needs neither the lock nor a calculator.
  return Answer(false, value);
}

HRESULT CoPllCalcBase::get_ClockCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  *count = static_cast<LONG>(m_calc->GetClockCount());
  return S_OK;
}

HRESULT CoPllCalcBase::GetClockName(LONG index, BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(std::string text; const bool found = m_calc->GetClockName(static_cast<ULONG>(index), text);
                *name = Text(text); return found ? S_OK : S_FALSE;)
}

HRESULT CoPllCalcBase::get_MainClockName(BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  // There is no separate found flag here: an empty name is what signals that there is no such
  // clock, and it is still handed out as a BSTR together with S_FALSE.
  KRV_PLL_GUARD(const std::string text = m_calc->GetMainClockName(); *name = Text(text);
                return text.empty() ? S_FALSE : S_OK;)
}

HRESULT CoPllCalcBase::get_PeriphClockName(BSTR* name) {
  if (!name) return E_POINTER;
  auto lock = LockObject();
  if (!m_calc) return E_FAIL;
  KRV_PLL_GUARD(const std::string text = m_calc->GetPeriphClockName(); *name = Text(text);
                return text.empty() ? S_FALSE : S_OK;)
}

#undef KRV_PLL_GUARD

}  // namespace krvutils

using platform::DispGet;
using platform::DispMethod;
using platform::DispPut;

// The numbers are the DISPIDs that clients may have stored, so an existing one must not be reused
// or renumbered. OscFreq has two entries under the number 2 because a property's getter and setter
// share one DISPID and are told apart by the kind of call. The table is built once, on the first
// call.
KRV_DISPATCH_TABLE(DIZEBPllCalc) {
  using I = DIZEBPllCalc;
  static const platform::DispatchTable table{
      DispGet("Name", 1, &I::get_Name),
      DispPut("OscFreq", 2, &I::put_OscFreq),
      DispGet("OscFreq", 2, &I::get_OscFreq),
      DispGet("MainClock", 3, &I::get_MainClock),
      DispGet("PeriphClock", 4, &I::get_PeriphClock),
      DispMethod("GetClockValue", 5, &I::GetClockValue),
      DispGet("HasDialog", 6, &I::get_HasDialog),
      DispMethod("ShowDialog", 7, &I::ShowDialog),
      DispMethod("ReadFromTarget", 8, &I::ReadFromTarget),
      DispGet("RegisterCount", 9, &I::get_RegisterCount),
      DispMethod("GetRegisterName", 10, &I::GetRegisterName),
      DispMethod("SetValue", 11, &I::SetValue),
      DispMethod("GetValue", 12, &I::GetValue),
      DispGet("IsBypassed", 13, &I::get_IsBypassed),
      DispGet("IsLocked", 14, &I::get_IsLocked),
      DispGet("Reserved1", 15, &I::get_Reserved1),
      DispMethod("Reserved2", 16, &I::Reserved2),
      DispGet("ClockCount", 17, &I::get_ClockCount),
      DispMethod("GetClockName", 18, &I::GetClockName),
      DispGet("MainClockName", 19, &I::get_MainClockName),
      DispGet("PeriphClockName", 20, &I::get_PeriphClockName),
      DispMethod("Reserved3", 21, &I::Reserved3),
      DispMethod("Reserved4", 22, &I::Reserved4),
      DispMethod("Reserved5", 23, &I::Reserved5),
      DispMethod("Reserved6", 24, &I::Reserved6),
      DispMethod("Reserved7", 25, &I::Reserved7),
      DispMethod("Reserved8", 26, &I::Reserved8),
  };
  return table;
}
