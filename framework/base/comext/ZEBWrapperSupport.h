// What every component wrapper does around a forwarded call: refuse an empty wrapper, turn
// 8-bit texts into automation strings and back, and raise the framework exception for a
// failed HRESULT.
#pragma once

#include <string>

#include "framework/base/comext/ZEBException.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace ZEBWrapper {

// The interface pointer of a wrapper; raises E_UNEXPECTED when the wrapper is empty.
template <class P>
P* Held(P* pointer) {
  if (!pointer) ThrowZEBException(E_UNEXPECTED, nullptr, nullptr);
  return pointer;
}

// Adds a reference to a pointer that may be null and hands it on (for copies of wrappers).
template <class P>
P* AddRefed(P* pointer) {
  if (pointer) pointer->AddRef();
  return pointer;
}

// Releases a held pointer, if any, after setting the field to null.
template <class P>
void ReleaseAndClear(P*& pointer) {
  if (P* held = pointer) {
    pointer = nullptr;
    held->Release();
  }
}

// Raises the framework exception (no source object, no interface) for a failed HRESULT and
// hands every success code back.
inline HRESULT Check(HRESULT hr) {
  if (FAILED(hr)) ThrowZEBException(hr, nullptr, nullptr);
  return hr;
}

// An automation string made from an 8-bit text for the length of one call. A null text stays
// a null string; a string that cannot be allocated raises E_OUTOFMEMORY.
class CInBstr {
 public:
  explicit CInBstr(const char* text);
  explicit CInBstr(const std::string& text) : CInBstr(text.c_str()) {}
  CInBstr(const CInBstr&) = delete;
  CInBstr& operator=(const CInBstr&) = delete;
  ~CInBstr() { SysFreeString(m_bstr); }
  operator BSTR() const { return m_bstr; }

 private:
  BSTR m_bstr = nullptr;
};

// A VT_BSTR variant of the text; raises E_OUTOFMEMORY when it cannot be allocated. A null
// text gives the empty variant when emptyForNull is set, else an empty text.
platform::Variant TextVariant(const char* text, bool emptyForNull);

// Copies a returned automation string into text unless it is null; the string is freed by
// its holder.
inline void AssignIfNotNull(const platform::Bstr& returned, std::string& text) {
  if (returned.Get()) text = returned.Utf8();
}

}  // namespace ZEBWrapper
