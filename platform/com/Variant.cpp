/*
 * Implements the parts of the self-clearing VARIANT holder that need more than a field assignment.
 * Converted reads go through VariantChangeType into a temporary holder, which frees whatever the
 * conversion allocated. Equality compares the stored type first and then the matching field,
 * without converting.
 */
#include "platform/com/Variant.h"

#include <cstring>


namespace platform {

// The holder takes its own reference, which VariantClear releases later; a null pointer is kept as
// a null object.
Variant::Variant(IDispatch* p) : Variant() {
  Set(VT_DISPATCH).pdispVal = p;
  if (p) p->AddRef();
}

Variant::Variant(IUnknown* p) : Variant() {
  Set(VT_UNKNOWN).punkVal = p;
  if (p) p->AddRef();
}

namespace {
// field selects the union member that belongs to type, so the two arguments must match.
template <class T>
T Read(const Variant& v, VARTYPE type, T fallback, T VARIANT::*field) {
  Variant c;
  if (FAILED(VariantChangeType(&c, &v, 0, type))) return fallback;
  return c.*field;
}
}  // namespace

int32_t Variant::ToInt32(int32_t fallback) const { return Read<LONG>(*this, VT_I4, fallback, &VARIANT::lVal); }
uint32_t Variant::ToUInt32(uint32_t fallback) const { return Read<ULONG>(*this, VT_UI4, fallback, &VARIANT::ulVal); }
int64_t Variant::ToInt64(int64_t fallback) const { return Read<LONGLONG>(*this, VT_I8, fallback, &VARIANT::llVal); }
double Variant::ToDouble(double fallback) const { return Read<DOUBLE>(*this, VT_R8, fallback, &VARIANT::dblVal); }

bool Variant::ToBool(bool fallback) const {
  Variant c;
  if (FAILED(VariantChangeType(&c, this, 0, VT_BOOL))) return fallback;
  return c.boolVal != VARIANT_FALSE;
}

std::string Variant::ToUtf8() const {
  Variant c;
  if (FAILED(VariantChangeType(&c, this, VARIANT_ALPHABOOL, VT_BSTR))) return {};
  return BstrToUtf8(c.bstrVal);
}

bool Variant::operator==(const VARIANT& other) const {
  if (vt != other.vt) return false;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR: {
      // A null and an empty BSTR both have length 0 and compare equal, and memcmp never sees a
      // null pointer.
      const UINT n = SysStringByteLen(bstrVal);
      return n == SysStringByteLen(other.bstrVal) && (n == 0 || std::memcmp(bstrVal, other.bstrVal, n) == 0);
    }
    case VT_I1: case VT_UI1: return bVal == other.bVal;
    case VT_I2: case VT_UI2: case VT_BOOL: return iVal == other.iVal;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: return lVal == other.lVal;
    case VT_R4: return fltVal == other.fltVal;
    case VT_R8: case VT_DATE: return dblVal == other.dblVal;
    default: return llVal == other.llVal;  // 64-bit values, pointers
  }
}

}  // namespace platform
