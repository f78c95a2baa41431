// Variant: a VARIANT that clears itself; constructed from C++ values.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Automation.h"

namespace platform {

class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  Variant(const VARIANT& v) {
    VariantInit(this);
    VariantCopy(this, &v);
  }
  Variant(const Variant& v) : Variant(static_cast<const VARIANT&>(v)) {}
  Variant(Variant&& v) noexcept {
    *static_cast<VARIANT*>(this) = v;
    VariantInit(&v);
  }
  Variant(bool b) : Variant() { Set(VT_BOOL).boolVal = ToVariantBool(b); }
  Variant(VARIANT_BOOL b) : Variant() { Set(VT_BOOL).boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(int8_t n) : Variant() { Set(VT_I1).cVal = n; }
  Variant(uint8_t n) : Variant() { Set(VT_UI1).bVal = n; }
  Variant(int16_t n) : Variant() { Set(VT_I2).iVal = n; }
  Variant(uint16_t n) : Variant() { Set(VT_UI2).uiVal = n; }
  Variant(int32_t n) : Variant() { Set(VT_I4).lVal = n; }
  Variant(uint32_t n) : Variant() { Set(VT_UI4).ulVal = n; }
  Variant(int64_t n) : Variant() { Set(VT_I8).llVal = n; }
  Variant(uint64_t n) : Variant() { Set(VT_UI8).ullVal = n; }
  Variant(float r) : Variant() { Set(VT_R4).fltVal = r; }
  Variant(double r) : Variant() { Set(VT_R8).dblVal = r; }
  Variant(std::string_view utf8) : Variant() { Set(VT_BSTR).bstrVal = AllocBstr(utf8); }
  Variant(const char* utf8) : Variant(std::string_view(utf8 ? utf8 : "")) {}
  Variant(const std::string& utf8) : Variant(std::string_view(utf8)) {}
  Variant(const OLECHAR* text) : Variant() { Set(VT_BSTR).bstrVal = SysAllocString(text); }
  Variant(IDispatch* p);
  Variant(IUnknown* p);
  ~Variant() { VariantClear(this); }

  Variant& operator=(const Variant& v) {
    VariantCopy(this, &v);
    return *this;
  }
  Variant& operator=(const VARIANT& v) {
    VariantCopy(this, &v);
    return *this;
  }
  Variant& operator=(Variant&& v) noexcept {
    if (this != &v) {
      VariantClear(this);
      *static_cast<VARIANT*>(this) = v;
      VariantInit(&v);
    }
    return *this;
  }

  void Clear() { VariantClear(this); }
  HRESULT ChangeType(VARTYPE type, USHORT flags = 0) { return VariantChangeType(this, this, flags, type); }
  // Gives the value to a caller-owned VARIANT (which is cleared first) and becomes empty.
  HRESULT Detach(VARIANT* out) {
    if (!out) return E_POINTER;
    VariantClear(out);
    *out = *this;
    VariantInit(this);
    return S_OK;
  }
  // Takes over a VARIANT's value; the source becomes empty.
  void Attach(VARIANT* v) {
    VariantClear(this);
    *static_cast<VARIANT*>(this) = *v;
    VariantInit(v);
  }
  HRESULT CopyTo(VARIANT* out) const {
    if (!out) return E_POINTER;
    VariantInit(out);
    return VariantCopy(out, this);
  }

  // Converted reads; the fallback comes back when the value does not convert.
  int32_t ToInt32(int32_t fallback = 0) const;
  uint32_t ToUInt32(uint32_t fallback = 0) const;
  int64_t ToInt64(int64_t fallback = 0) const;
  double ToDouble(double fallback = 0) const;
  bool ToBool(bool fallback = false) const;
  std::string ToUtf8() const;  // "" when it does not convert

  // Same type and same value (strings compared exactly, objects by pointer).
  bool operator==(const VARIANT& other) const;
  // Without this, comparing two holders is ambiguous in C++20 (each side could take the
  // comparison with the other converted to its plain VARIANT base).
  bool operator==(const Variant& other) const { return operator==(static_cast<const VARIANT&>(other)); }

 private:
  VARIANT& Set(VARTYPE t) {
    vt = t;
    return *this;
  }
};

}  // namespace platform
