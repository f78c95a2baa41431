/*
 * Converts between variants and plain numbers by switching on the type tag and reading the
 * matching union member, so an unlisted type is refused rather than coerced. GetVariantFromDword
 * picks types that GetDwordFromVariant reads back to the same value.
 */
#include "framework/base/AtlExtVariant.h"

#include <cmath>

namespace AtlExt {

BOOL GetBoolFromVariant(const VARIANT& variant, int& flag) {
  switch (variant.vt) {
    case VT_I2:
      flag = variant.iVal != 0;
      return TRUE;
    case VT_I4:
      flag = variant.lVal != 0;
      return TRUE;
    case VT_BOOL:
      flag = variant.boolVal != VARIANT_FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL GetDwordFromVariant(const VARIANT& variant, DWORD& value) {
  switch (variant.vt) {
    case VT_I2:
    case VT_UI2:
      // The sign is not extended: a VT_I2 of -1 gives 65535.
      value = variant.uiVal;
      return TRUE;
    case VT_I4:
    case VT_UI4:
      value = variant.ulVal;
      return TRUE;
    case VT_I8:
    case VT_UI8:
      value = static_cast<DWORD>(variant.ullVal);
      return TRUE;
    case VT_R8: {
      // Out-of-range doubles have no integer; they give 0 instead of undefined behaviour.
      const double truncated = std::trunc(variant.dblVal);
      // The negated test also catches NaN, which fails both comparisons.
      if (!(truncated > -9.2e18 && truncated < 9.2e18)) {
        value = 0;
        return TRUE;
      }
      // Going through int64_t lets negatives wrap: -1.0 gives 0xFFFFFFFF.
      value = static_cast<DWORD>(static_cast<int64_t>(truncated));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void GetVariantFromDword(DWORD value, VARIANT& variant) {
  if (value <= 32767) {
    variant.vt = VT_I2;
    variant.iVal = static_cast<SHORT>(value);
  } else if (value & 0x80000000u) {
    // As VT_I4, 0x80000000 would read as negative; the double holds 2147483648 exactly.
    variant.vt = VT_R8;
    variant.dblVal = static_cast<double>(value);
  } else {
    variant.vt = VT_I4;
    variant.lVal = static_cast<LONG>(value);
  }
}

}  // namespace AtlExt
