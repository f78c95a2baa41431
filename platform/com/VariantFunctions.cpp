// VARIANT life cycle and type conversion.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/com/Automation.h"
#include "platform/core/Calendar.h"
#include "platform/core/Text.h"

namespace {

// Compares the whole type word, so a type with VT_ARRAY or VT_BYREF set gives false; callers deal
// with those flags first.
bool IsSupportedScalar(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4:
    case VT_UI4: case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL: case VT_ERROR: case VT_UNKNOWN:
    case VT_DISPATCH: case VT_VARIANT:
      return true;
    default:
      return false;
  }
}

// Copies by byte length, so embedded nulls and odd lengths survive. *hr is written only on
// failure, so the caller must set it to S_OK beforehand. A null string stays null and is no error.
BSTR CopyBstr(BSTR s, HRESULT* hr) {
  if (!s) return nullptr;
  BSTR c = SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
  if (!c) *hr = E_OUTOFMEMORY;
  return c;
}

// A by-value view of a by-reference variant: the pointed-to value, not owned.
HRESULT Dereference(const VARIANT* src, VARIANT* view) {
  // The bits are copied as they are, so strings, arrays and objects stay shared with the source.
  // The view must never go to VariantClear, which would free what the source still owns.
  if (!(src->vt & VT_BYREF)) {
    *view = *src;
    return S_OK;
  }
  const VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (!src->byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    // Refusing a second reference to a VARIANT bounds the recursion to one step. The inner variant
    // may still be a by-reference scalar or array.
    if (src->pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return Dereference(src->pvarVal, view);
  }
  VariantInit(view);
  view->vt = base;
  // base still carries VT_ARRAY and the element type; the view points to the same array descriptor
  // as the source.
  if (base & VT_ARRAY) {
    view->parray = *src->pparray;
    return S_OK;
  }
  switch (base) {
    // Signed and unsigned types of one width share a case because only the bits are moved.
    case VT_I1: case VT_UI1: view->bVal = *src->pbVal; break;
    case VT_I2: case VT_UI2: view->iVal = *src->piVal; break;
    case VT_BOOL: view->boolVal = *src->pboolVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: view->lVal = *src->plVal; break;
    case VT_R4: view->fltVal = *src->pfltVal; break;
    case VT_I8: case VT_UI8: case VT_CY: view->llVal = *src->pllVal; break;
    case VT_R8: case VT_DATE: view->dblVal = *src->pdblVal; break;
    case VT_BSTR: view->bstrVal = *src->pbstrVal; break;
    case VT_UNKNOWN: case VT_DISPATCH: view->punkVal = *src->ppunkVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

// A number on its way between two types.
struct Num {
  // kind tells which of i, u and r holds the value. u exists for values above INT64_MAX, which i
  // cannot hold, and integers stay out of r because a double is exact only up to 2^53.
  enum Kind { Int, UInt, Real } kind = Int;
  int64_t i = 0;
  uint64_t u = 0;
  double r = 0;
};

// Tries "&H" hexadecimal, then whole integers, then a real, so that integers keep every digit. *n
// is written only on success.
bool ParseNumber(std::string_view text, Num* n) {
  text = platform::Trim(text);
  if (text.empty()) return false;
  // "&HFF" gives 255. A bare "&H" is too short for this branch and fails the character check
  // below.
  if (text.size() > 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
    if (ec != std::errc() || p != text.data() + text.size()) return false;
    n->kind = Num::UInt;
    n->u = v;
    return true;
  }
  std::string_view body = text;
  if (body[0] == '+') body.remove_prefix(1);  // from_chars takes no plus sign
  if (body.empty()) return false;
  // Only digits, one sign, a point and an exponent: no "inf", "nan" or hexadecimal floats.
  for (char c : body)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return false;
  const char* end = body.data() + body.size();
  // A whole number that fits neither 64-bit type falls through to the real parser:
  // "18446744073709551616" becomes the double 2^64.
  const bool integral = body.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    if (body[0] == '-') {
      int64_t v;
      auto [p, ec] = std::from_chars(body.data(), end, v);
      if (ec == std::errc() && p == end) {
        n->kind = Num::Int;
        n->i = v;
        return true;
      }
    } else {
      uint64_t v;
      auto [p, ec] = std::from_chars(body.data(), end, v);
      if (ec == std::errc() && p == end) {
        n->kind = Num::UInt;
        n->u = v;
        return true;
      }
    }
  }
  double d;
  auto [p, ec] = std::from_chars(body.data(), end, d);
  // All characters must be used, which refuses texts like "1.2.3" or "5-3" that pass the character
  // check.
  if (p != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
  // from_chars leaves d unset when the value is out of range, so it is assigned here. "1e999"
  // becomes infinity, which makes a conversion to an integer type end in DISP_E_OVERFLOW instead
  // of a type mismatch.
  if (ec == std::errc::result_out_of_range || !std::isfinite(d)) d = std::numeric_limits<double>::infinity();
  n->kind = Num::Real;
  n->r = d;
  return true;
}

// Reads a scalar variant as a number. DISP_E_TYPEMISMATCH when it is none.
HRESULT ToNum(const VARIANT& v, Num* n) {
  // *n must be freshly constructed: most cases set only i and rely on the default kind Int. 32-bit
  // unsigned values fit i as well, so only VT_UI8 needs u.
  switch (v.vt) {
    case VT_EMPTY: n->kind = Num::Int; n->i = 0; return S_OK;
    case VT_I1: n->i = v.cVal; return S_OK;
    case VT_UI1: n->i = v.bVal; return S_OK;
    case VT_I2: n->i = v.iVal; return S_OK;
    case VT_UI2: n->i = v.uiVal; return S_OK;
    case VT_I4: n->i = v.lVal; return S_OK;
    case VT_INT: n->i = v.intVal; return S_OK;
    case VT_UI4: n->i = v.ulVal; return S_OK;
    case VT_UINT: n->i = v.uintVal; return S_OK;
    case VT_I8: n->i = v.llVal; return S_OK;
    case VT_UI8: n->kind = Num::UInt; n->u = v.ullVal; return S_OK;
    // True counts as -1, the numeric value of VARIANT_TRUE, so converting it to VT_I4 gives -1.
    case VT_BOOL: n->i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n->kind = Num::Real; n->r = v.fltVal; return S_OK;
    case VT_R8: case VT_DATE: n->kind = Num::Real; n->r = v.dblVal; return S_OK;
    // Currency is an integer count of ten-thousandths: 12345 stands for 1.2345.
    case VT_CY: n->kind = Num::Real; n->r = static_cast<double>(v.cyVal.int64) / 10000.0; return S_OK;
    case VT_BSTR: {
      const std::string text = platform::BstrToUtf8(v.bstrVal);
      return ParseNumber(text, n) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Fits a number into [lo, hi]; reals round half to even.
HRESULT FitSigned(const Num& n, int64_t lo, int64_t hi, int64_t* out) {
  if (n.kind == Num::Int) {
    if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
    *out = n.i;
  } else if (n.kind == Num::UInt) {
    // The cast needs a hi that is not negative, which holds for the limits FromNum passes. An
    // unsigned value cannot be below lo, as those are negative.
    if (n.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
    *out = static_cast<int64_t>(n.u);
  } else {
    if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the range
    // check, so 127.4 still fits VT_I1 while 127.5 becomes 128 and overflows.
    const double r = std::nearbyint(n.r);
    // INT64_MAX as a double rounds up to 2^63, so comparing with hi alone would let 2^63 through
    // to a cast that cannot represent it. The middle test excludes that value.
    if (r < static_cast<double>(lo) || r >= -static_cast<double>(std::numeric_limits<int64_t>::min()) ||
        r > static_cast<double>(hi))
      return DISP_E_OVERFLOW;
    *out = static_cast<int64_t>(r);
  }
  return S_OK;
}

HRESULT FitUnsigned(const Num& n, uint64_t hi, uint64_t* out) {
  if (n.kind == Num::Int) {
    if (n.i < 0 || static_cast<uint64_t>(n.i) > hi) return DISP_E_OVERFLOW;
    *out = static_cast<uint64_t>(n.i);
  } else if (n.kind == Num::UInt) {
    if (n.u > hi) return DISP_E_OVERFLOW;
    *out = n.u;
  } else {
    if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
    const double r = std::nearbyint(n.r);
    // The constant is 2^64, to which UINT64_MAX rounds as a double, so it needs its own test
    // before the cast. A value such as -0.4 has already rounded to zero and is accepted.
    if (r < 0 || r >= 18446744073709551616.0 || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
    *out = static_cast<uint64_t>(r);
  }
  return S_OK;
}

// Integers beyond 2^53 may lose their low digits here.
double AsReal(const Num& n) {
  return n.kind == Num::Int ? static_cast<double>(n.i) : n.kind == Num::UInt ? static_cast<double>(n.u) : n.r;
}

// out->vt is set only after the value fits. On failure *out keeps the type it came with, so a
// caller that passed an empty variant has nothing to free, even though a payload field may have
// been written.
HRESULT FromNum(const Num& n, VARTYPE vt, VARIANT* out) {
  int64_t s = 0;
  uint64_t u = 0;
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: hr = FitSigned(n, INT8_MIN, INT8_MAX, &s); out->cVal = static_cast<CHAR>(s); break;
    case VT_UI1: hr = FitUnsigned(n, UINT8_MAX, &u); out->bVal = static_cast<BYTE>(u); break;
    case VT_I2: hr = FitSigned(n, INT16_MIN, INT16_MAX, &s); out->iVal = static_cast<SHORT>(s); break;
    case VT_UI2: hr = FitUnsigned(n, UINT16_MAX, &u); out->uiVal = static_cast<USHORT>(u); break;
    case VT_I4: case VT_INT: hr = FitSigned(n, INT32_MIN, INT32_MAX, &s); out->lVal = static_cast<LONG>(s); break;
    case VT_UI4: case VT_UINT: hr = FitUnsigned(n, UINT32_MAX, &u); out->ulVal = static_cast<ULONG>(u); break;
    case VT_I8: hr = FitSigned(n, INT64_MIN, INT64_MAX, &s); out->llVal = s; break;
    case VT_UI8: hr = FitUnsigned(n, UINT64_MAX, &u); out->ullVal = u; break;
    // Any value other than zero is true, so 0.5 gives true without being rounded first.
    case VT_BOOL: out->boolVal = platform::ToVariantBool(AsReal(n) != 0 || (n.kind == Num::UInt && n.u)); break;
    case VT_R4: {
      const double r = AsReal(n);
      // The range is tested on the double, because casting a value outside float's range is
      // undefined.
      if (!std::isfinite(r) || std::fabs(r) > std::numeric_limits<float>::max()) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(r);
      break;
    }
    case VT_R8: {
      const double r = AsReal(n);
      if (!std::isfinite(r)) return DISP_E_OVERFLOW;
      out->dblVal = r;
      break;
    }
    case VT_DATE: {
      const double r = AsReal(n);
      // The range runs from 1 January 100 up to, but not including, 1 January 10000, the same
      // years the text parsers accept.
      if (!std::isfinite(r) || r < -657434.0 || r >= 2958466.0) return DISP_E_OVERFLOW;
      out->date = r;
      break;
    }
    case VT_CY: {
      const double r = AsReal(n) * 10000.0;
      // The limit is 2^63 as a double, so the cast to 64 bits cannot overflow. Below it, 1.23456
      // scales to 12345.6 and is stored as 12346.
      if (!std::isfinite(r) || std::fabs(r) >= 9.2233720368547758e18) return DISP_E_OVERFLOW;
      out->cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(r));
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

std::string FormatReal(double r, int digits) {
  // Handled apart so that negative zero does not print as "-0".
  if (r == 0) return "0";
  char buf[64];
  // %G drops trailing zeros and turns to an exponent for large values: 1e20 with 15 digits prints
  // "1E+20".
  std::snprintf(buf, sizeof buf, "%.*G", digits, r);
  return buf;
}

HRESULT ToText(const VARIANT& v, USHORT flags, std::string* text) {
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY: text->clear(); return S_OK;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        *text = v.boolVal ? "True" : "False";
      else
        *text = v.boolVal ? "-1" : "0";
      return S_OK;
    // Seven digits match what a float can hold: 0.1f prints "0.1", where 15 digits would expose
    // its rounding error.
    case VT_R4: *text = FormatReal(v.fltVal, 7); return S_OK;
    case VT_R8: *text = FormatReal(v.dblVal, 15); return S_OK;
    case VT_DATE: *text = platform::FormatDate(v.date); return S_OK;
    case VT_CY: {
      const int64_t c = v.cyVal.int64;
      // The magnitude is computed in unsigned arithmetic because negating the smallest int64_t
      // would overflow.
      const uint64_t mag = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      std::snprintf(buf, sizeof buf, "%s%llu", c < 0 ? "-" : "", static_cast<unsigned long long>(mag / 10000));
      *text = buf;
      // For -12500 the magnitude splits into 1 and 2500, giving "-1", then ".2500", which is cut
      // to "-1.25". The trimming loop stops because the fraction is not zero here.
      if (uint64_t frac = mag % 10000) {
        std::snprintf(buf, sizeof buf, ".%04llu", static_cast<unsigned long long>(frac));
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        *text += f;
      }
      return S_OK;
    }
    default: break;
  }
  // Only integer types get a number from here on; the real-valued types have returned above, so
  // Num::Real needs no branch.
  Num n;
  HRESULT hr = ToNum(v, &n);
  if (FAILED(hr)) return hr;
  if (n.kind == Num::UInt)
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n.u));
  else
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
  *text = buf;
  return S_OK;
}

// Writes a result that *out owns, and expects *out to be empty on entry. src is only a borrowed
// view and is never cleared. The checks run from special types to plain numbers, and each one
// relies on the cases before it having returned.
HRESULT Convert(const VARIANT* original, USHORT flags, VARTYPE vt, VARIANT* out) {
  VARIANT src;
  HRESULT hr = Dereference(original, &src);
  if (FAILED(hr)) return hr;
  // A target cannot be a reference, a vector or a bare VT_VARIANT. An array of VARIANT passes, for
  // the same-type copy below.
  if ((vt & (VT_BYREF | VT_VECTOR)) || ((vt & VT_TYPEMASK) == VT_VARIANT && !(vt & VT_ARRAY)))
    return DISP_E_BADVARTYPE;
  // A matching type is deep-copied. This must come before the refusals below, or VT_NULL to
  // VT_NULL and VT_ERROR to VT_ERROR would fail.
  if (src.vt == vt) return VariantCopy(out, &src);
  if ((vt & VT_ARRAY) || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  if (!IsSupportedScalar(vt)) return DISP_E_BADVARTYPE;
  // *out is already empty, so there is nothing to write.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL || vt == VT_NULL || vt == VT_ERROR || src.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if ((src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) || !src.punkVal) return DISP_E_TYPEMISMATCH;
    void* p = nullptr;
    // QueryInterface adds the reference that *out then owns, so no AddRef follows.
    hr = src.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
    if (FAILED(hr)) return hr;
    out->vt = vt;
    out->punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }

  if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
    // An object converts through its value property.
    if ((flags & VARIANT_NOVALUEPROP) || !src.punkVal) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    if (FAILED(src.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
      return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = disp->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                      nullptr, nullptr);
    disp->Release();
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // The added flag stops a second lookup when the value property itself returns an object, so
    // the recursion ends after one level.
    hr = Convert(&value, static_cast<USHORT>(flags | VARIANT_NOVALUEPROP), vt, out);
    // The fetched value is owned here, unlike src, and must be freed whether or not the conversion
    // worked.
    VariantClear(&value);
    return hr;
  }

  if (vt == VT_BSTR) {
    std::string text;
    hr = ToText(src, flags, &text);
    if (FAILED(hr)) return hr;
    BSTR b = platform::AllocBstr(text);
    if (!b) return E_OUTOFMEMORY;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
  }

  if (src.vt == VT_BSTR) {
    const std::string text{platform::Trim(platform::BstrToUtf8(src.bstrVal))};
    // Only these two words are special. Other text goes on to the number parser, so "5" converts
    // to true and "yes" is a type mismatch.
    if (vt == VT_BOOL && (platform::EqualsNoCase(text, "true") || platform::EqualsNoCase(text, "false"))) {
      out->vt = VT_BOOL;
      out->boolVal = platform::ToVariantBool(platform::EqualsNoCase(text, "true"));
      return S_OK;
    }
    if (vt == VT_DATE) {
      DATE d;
      // Text becomes a date only through ParseDate, without falling back to a number: "2.5" is
      // refused although the double 2.5 would convert.
      if (!platform::ParseDate(text, &d)) return DISP_E_TYPEMISMATCH;
      out->vt = VT_DATE;
      out->date = d;
      return S_OK;
    }
  }

  Num n;
  hr = ToNum(src, &n);
  if (FAILED(hr)) return hr;
  return FromNum(n, vt, out);
}

}  // namespace

void VariantInit(VARIANTARG* v) {
  // Must not be used on a variant that still owns something, since the old content is overwritten
  // without being freed.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant owns nothing, so it is only reset and the value it points to stays
  // untouched.
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      // When the array cannot be destroyed, the variant is left as it was, so the caller still
      // holds it.
      if (FAILED(hr)) return hr;
    } else {
      switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_UNKNOWN: case VT_DISPATCH: if (v->punkVal) v->punkVal->Release(); break;
        default:
          // VT_HRESULT holds no resource and is accepted here, though conversions and copies
          // refuse it. Other unknown types return an error and leave the variant unchanged.
          if (!IsSupportedScalar(v->vt) && v->vt != VT_HRESULT) return DISP_E_BADVARTYPE;
      }
    }
  }
  VariantInit(v);
  return S_OK;
}

// Makes the duplicate before touching dest, so a failed copy leaves dest with its old value. dest
// must be initialized, because its old content is freed.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT copy = *src;
  HRESULT hr = S_OK;
  // A by-reference source is copied as a reference, so both variants then point to the same value;
  // VariantCopyInd is the one that follows it.
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (src->parray) hr = SafeArrayCopy(src->parray, &copy.parray);
    } else if (src->vt == VT_BSTR) {
      copy.bstrVal = CopyBstr(src->bstrVal, &hr);
    } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      if (src->punkVal) src->punkVal->AddRef();
    } else if (!IsSupportedScalar(src->vt)) {
      hr = DISP_E_BADVARTYPE;
    }
  }
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest could not be cleared, so the duplicate has no owner and is freed here.
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // The view borrows from src and the copy owns its content. Because the copy is complete before
  // dest is cleared, dest may be the same variant as src.
  VARIANT view;
  HRESULT hr = Dereference(src, &view);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  VariantInit(&copy);
  hr = VariantCopy(&copy, &view);
  if (FAILED(hr)) return hr;
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // The result is built apart from dest, so dest keeps its value when the conversion fails.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Convert(src, flags, vt, &result);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The source may be the destination: the result owns its own copies, so clearing is safe.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}

// The locale is ignored: number and date texts have one form for all locales.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

namespace platform {

namespace {
// Subtracting it turns a DATE day into the day number CivilFromDays takes; adding it to a
// DaysFromCivil result goes the other way.
constexpr int64_t kEpochOffset = kAutomationDateEpochOffset;
}  // namespace

std::string FormatDate(DATE date) {
  if (!std::isfinite(date)) return {};
  // The fraction counts forward from the start of the day, also for dates before 1899.
  double whole = std::trunc(date);
  // Rounds to whole seconds. For -1.25 the day is -1 and the fraction 0.25 gives 21600 seconds, so
  // the text is "1899-12-29 06:00:00".
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    whole += date < 0 ? -1 : 1;
  }
  const int64_t day = static_cast<int64_t>(whole);
  int64_t y;
  unsigned m, d;
  CivilFromDays(day - kEpochOffset, &y, &m, &d);
  char buf[64];
  const int hh = static_cast<int>(seconds / 3600), mm = static_cast<int>(seconds / 60 % 60),
            ss = static_cast<int>(seconds % 60);
  // Day zero with a time prints as the time alone, which ParseDate reads back as day zero. Day
  // zero at midnight prints as "1899-12-30".
  if (day == 0 && seconds != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hh, mm, ss);
  else if (seconds == 0)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(y), m, d, hh, mm, ss);
  return buf;
}

// Reads the forms FormatDate writes, and also a 'T' separator and times without seconds. *date is
// written only on success.
bool ParseDate(std::string_view text, DATE* date) {
  text = Trim(text);
  // Reads a field of fixed position and width; every character must belong to the number, so a
  // blank inside a field fails.
  auto number = [&](size_t pos, size_t len, int* out) {
    if (pos + len > text.size()) return false;
    auto [p, ec] = std::from_chars(text.data() + pos, text.data() + pos + len, *out);
    return ec == std::errc() && p == text.data() + pos + len;
  };
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  bool hasDate = false;
  size_t pos = 0;
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d)) return false;
    if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > 31) return false;
    int64_t ty;
    unsigned tm, td;
    // Converting to a day number and back exposes days the month lacks: 31 April comes back as 1
    // May, whose day 1 differs from 31.
    CivilFromDays(DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)), &ty, &tm, &td);
    if (static_cast<int>(td) != d) return false;  // 31 April and friends
    hasDate = true;
    pos = 10;
    if (pos < text.size()) {
      if (text[pos] != ' ' && text[pos] != 'T') return false;
      ++pos;
    }
  }
  if (pos < text.size()) {
    std::string_view t = text.substr(pos);
    // The two lengths are "hh:mm" and "hh:mm:ss"; checking them first keeps the indexed reads
    // below in range.
    if (t.size() != 5 && t.size() != 8) return false;
    if (!number(pos, 2, &h) || t[2] != ':' || !number(pos + 3, 2, &mi)) return false;
    if (t.size() == 8 && (t[5] != ':' || !number(pos + 6, 2, &s))) return false;
    if (h > 23 || mi > 59 || s > 59) return false;
  } else if (!hasDate) {
    return false;
  }
  const double dayPart = hasDate ? static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(mo),
                                                                      static_cast<unsigned>(d)) + kEpochOffset)
                                 : 0.0;
  // The time is a fraction of a day that grows away from zero, so it is subtracted on negative
  // days: 29 December 1899 06:00 is -1 - 0.25 = -1.25.
  const double frac = (h * 3600 + mi * 60 + s) / 86400.0;
  *date = dayPart < 0 ? dayPart - frac : dayPart + frac;
  return true;
}

}  // namespace platform

namespace {

// The reader of VarDateFromStr: numbers, words and separators of a trimmed text.
struct VarDateReader {
  // Only a view, so the string behind it must outlive the reader.
  std::string_view text;
  size_t at = 0;

  bool AtEnd() const { return at >= text.size(); }
  // Gives '\0' at the end, so Eat fails there for a separator without a length check of its own.
  char Peek() const { return AtEnd() ? '\0' : text[at]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++at;
    return true;
  }
  bool Blanks() {
    const size_t start = at;
    while (!AtEnd() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at > start;
  }
  // A number of minDigits to maxDigits digits.
  bool Number(int* value, size_t minDigits, size_t maxDigits) {
    // Looks one digit past the maximum so that a longer run is refused instead of being cut: "123"
    // with a maximum of 2 fails and leaves the position unchanged.
    size_t end = at;
    while (end < text.size() && end - at < maxDigits + 1 && text[end] >= '0' && text[end] <= '9') ++end;
    const size_t digits = end - at;
    if (digits < minDigits || digits > maxDigits) return false;
    std::from_chars(text.data() + at, text.data() + end, *value);
    at = end;
    return true;
  }
  // Gives an empty view when no letter follows. The cast matters because isalpha is undefined for
  // negative char values, which UTF-8 bytes can produce.
  std::string_view Word() {
    const size_t start = at;
    while (!AtEnd() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    return text.substr(start, at - start);
  }
};

// Accepts the full English name or its first three letters in either case, so "sep" gives 9 but
// "Sept" gives 0, the sign for no match.
int VarDateMonthOfName(std::string_view name) {
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  for (int m = 0; m < 12; ++m) {
    const std::string_view full = kMonths[m];
    if (platform::EqualsNoCase(name, full) || platform::EqualsNoCase(name, full.substr(0, 3))) return m + 1;
  }
  return 0;
}

// "hh:mm[:ss] [AM|PM]" as seconds of the day; false when it is not one.
bool VarDateTimeOfDay(VarDateReader& in, int* seconds) {
  int h = 0, mi = 0, s = 0;
  if (!in.Number(&h, 1, 2) || !in.Eat(':') || !in.Number(&mi, 2, 2)) return false;
  if (in.Eat(':') && !in.Number(&s, 2, 2)) return false;
  // The blanks are skipped only to look for AM or PM; without one the position goes back to just
  // after the time.
  const size_t beforeBlanks = in.at;
  in.Blanks();
  const std::string_view half = in.Word();
  if (platform::EqualsNoCase(half, "AM") || platform::EqualsNoCase(half, "PM")) {
    if (h < 1 || h > 12) return false;
    // The remainder turns 12 into 0 first: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    h = h % 12 + (platform::EqualsNoCase(half, "PM") ? 12 : 0);
  } else if (!half.empty()) {
    return false;
  } else {
    in.at = beforeBlanks;
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  *seconds = h * 3600 + mi * 60 + s;
  return true;
}

}  // namespace

// The separators decide the order of day, month and year, and the locale is ignored. Text of the
// wrong shape gives DISP_E_TYPEMISMATCH, and a year outside 100 to 9999 gives DISP_E_OVERFLOW.
HRESULT VarDateFromStr(const OLECHAR* text, LCID, ULONG flags, DATE* date) {
  if (text == nullptr || date == nullptr) return E_INVALIDARG;
  if ((flags & VAR_TIMEVALUEONLY) && (flags & VAR_DATEVALUEONLY)) return E_INVALIDARG;
  const std::string utf8 = platform::Utf16ToUtf8(std::u16string_view(text, platform::Utf16Length(text)));
  // The reader points into utf8, which therefore has to be a named local that lives as long as the
  // reader.
  VarDateReader in{platform::Trim(utf8)};
  // 30 December 1899 is day zero of DATE, so a time alone yields a plain fraction: "06:00" gives
  // 0.25.
  int y = 1899, mo = 12, d = 30, seconds = 0;
  bool hasDate = true;
  // The date: its first number is followed by '-' (year first), '/' (month first) or a month
  // name (day first); a ':' makes it the hour of a time alone.
  int first = 0;
  // Five digits are allowed so that "12345-01-01" reaches the year check and reports an overflow.
  if (!in.Number(&first, 1, 5)) return DISP_E_TYPEMISMATCH;
  if (in.Eat('-')) {
    y = first;
    if (!in.Number(&mo, 1, 2) || !in.Eat('-') || !in.Number(&d, 1, 2)) return DISP_E_TYPEMISMATCH;
    // After the date comes the end, or a 'T' or blanks with something behind them; a trailing 'T'
    // is refused.
    if (!in.AtEnd() && ((!in.Eat('T') && !in.Blanks()) || in.AtEnd())) return DISP_E_TYPEMISMATCH;
  } else if (in.Eat('/')) {
    mo = first;
    if (!in.Number(&d, 1, 2) || !in.Eat('/') || !in.Number(&y, 1, 5)) return DISP_E_TYPEMISMATCH;
    if (!in.AtEnd() && !in.Blanks()) return DISP_E_TYPEMISMATCH;
  } else if (in.Peek() == ':') {
    // Goes back to the start so that VarDateTimeOfDay reads the hour again together with its
    // minutes.
    in.at = 0;
    hasDate = false;
  } else {
    d = first;
    if (!in.Blanks() || (mo = VarDateMonthOfName(in.Word())) == 0 || !in.Blanks() || !in.Number(&y, 1, 5))
      return DISP_E_TYPEMISMATCH;
    if (!in.AtEnd() && !in.Blanks()) return DISP_E_TYPEMISMATCH;
  }
  // A time is required when there is no date and optional after one.
  if ((!in.AtEnd() || !hasDate) && !VarDateTimeOfDay(in, &seconds)) return DISP_E_TYPEMISMATCH;
  if (!in.AtEnd()) return DISP_E_TYPEMISMATCH;
  if (hasDate) {
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return DISP_E_TYPEMISMATCH;
    if (y < 100 || y > 9999) return DISP_E_OVERFLOW;
    int64_t checkYear;
    unsigned checkMonth, checkDay;
    platform::CivilFromDays(platform::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)), &checkYear,
                            &checkMonth, &checkDay);
    if (static_cast<int>(checkDay) != d) return DISP_E_TYPEMISMATCH;  // 30 February and friends
  }
  // VAR_TIMEVALUEONLY drops the date only here, so a date in the text must still be valid.
  const double day =
      flags & VAR_TIMEVALUEONLY
          ? 0.0
          : static_cast<double>(platform::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) +
                                platform::kAutomationDateEpochOffset);
  const double time = flags & VAR_DATEVALUEONLY ? 0.0 : seconds / 86400.0;
  *date = day < 0 ? day - time : day + time;
  return S_OK;
}
