/*
 * Converts variants to numbers and texts, and numbers back to variants. The numeric readers and
 * the BOOL form of GetBstrFromVariant switch on the type tag and refuse unlisted types, while the
 * HRESULT form lets the automation library convert a copy. GetDword64FromVariant handles the
 * 64-bit integers itself and passes the rest to GetDwordFromVariant.
 */
#include "framework/base/comext/AtlExtVariant.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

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
      // Signed and unsigned types share the unsigned member, so a VT_I2 of -1 gives 65535.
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
      // Both bounds lie just inside the int64_t range, and the negated test also sends NaN here.
      if (!(truncated > -9.2e18 && truncated < 9.2e18)) {
        value = 0;
        return TRUE;
      }
      // Negatives wrap through int64_t, so -1.0 gives 0xFFFFFFFF; converting a negative double
      // straight to DWORD would be undefined.
      value = static_cast<DWORD>(static_cast<int64_t>(truncated));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL GetDword64FromVariant(const VARIANT& variant, ULONGLONG& value) {
  if (variant.vt == VT_I8 || variant.vt == VT_UI8) {
    value = variant.ullVal;
    return TRUE;
  }
  DWORD low = 0;
  if (!GetDwordFromVariant(variant, low)) return FALSE;
  // The upper half is lost or zero, not sign-extended: a VT_I4 of -1 gives 4294967295, and a VT_R8
  // of 5000000000 gives 705032704.
  value = low;
  return TRUE;
}

HRESULT GetBstrFromVariant(const VARIANT& variant, BSTR& text) {
  text = nullptr;
  VARIANT copy;
  // VariantCopy clears its destination first, so the copy must start as a valid empty variant.
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, &variant);
  if (SUCCEEDED(hr)) hr = VariantChangeType(&copy, &copy, VARIANT_NOVALUEPROP, VT_BSTR);
  if (SUCCEEDED(hr) && copy.vt == VT_BSTR) {
    // The string passes to the caller, so the copy must not be cleared on this path.
    text = copy.bstrVal;
    return hr;
  }
  VariantClear(&copy);
  return FAILED(hr) ? hr : DISP_E_TYPEMISMATCH;
}

BOOL GetBstrFromVariant(const VARIANT& variant, BSTR* text, BOOL hex) {
  if (!text) return FALSE;
  // Large enough for the longest text, the 20 digits of the largest 64-bit value and the
  // terminator.
  char buffer[32];
  switch (variant.vt) {
    case VT_EMPTY:
      *text = nullptr;
      // A null string with TRUE is a valid result here, so callers must test the return value and
      // not the pointer.
      return TRUE;
    case VT_I1:
      std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(static_cast<signed char>(variant.cVal)));
      break;
    case VT_I2:
      std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(variant.iVal));
      break;
    case VT_I4:
      std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(variant.lVal));
      break;
    case VT_BSTR:
      *text = SysAllocStringLen(variant.bstrVal, SysStringLen(variant.bstrVal));
      // Copying by length keeps null characters inside the string.
      return *text != nullptr;
    case VT_BOOL:
      std::snprintf(buffer, sizeof buffer, "%s", variant.boolVal == VARIANT_TRUE ? "true" : "false");
      break;
    case VT_UI1:
    case VT_UI2:
    case VT_UI4: {
      const unsigned value = variant.vt == VT_UI1 ? variant.bVal : variant.vt == VT_UI2 ? variant.uiVal : variant.ulVal;
      // 255 gives "0xff" with hex and "255" without; the signed types ignore hex.
      std::snprintf(buffer, sizeof buffer, hex ? "0x%x" : "%u", value);
      break;
    }
    case VT_UI8:
      // The cast makes the argument match the PRIx64 and PRIu64 formats, whatever type ULONGLONG
      // is.
      std::snprintf(buffer, sizeof buffer, hex ? "0x%" PRIx64 : "%" PRIu64, static_cast<uint64_t>(variant.ullVal));
      break;
    default:
      return FALSE;
  }
  *text = platform::AllocBstr(buffer);
  return *text != nullptr;
}

void GetVariantFromDword(DWORD value, VARIANT& variant) {
  if (value <= 32767) {
    variant.vt = VT_I2;
    variant.iVal = static_cast<SHORT>(value);
  } else if (value & 0x80000000u) {
    // A VT_I4 would turn these values negative; a double holds each DWORD exactly, so 0x80000000
    // becomes 2147483648.0.
    variant.vt = VT_R8;
    variant.dblVal = static_cast<double>(value);
  } else {
    variant.vt = VT_I4;
    variant.lVal = static_cast<LONG>(value);
  }
}

}  // namespace AtlExt
