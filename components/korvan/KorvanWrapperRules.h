// The result rules the server's client wrappers share (used by their .cpp files only).
#pragma once

#include <string>

#include "framework/base/comext/ZEBWrapperSupport.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"

namespace KorvanWrap {

// Raises for a failed HRESULT, hands success codes back (the rule of every component wrapper).
using ZEBWrapper::Check;

// A job: anything but S_OK raises, so S_FALSE reaches the caller as an exception of its own.
inline void Done(HRESULT hr) {
  if (hr != S_OK) ThrowZEBException(hr, nullptr, nullptr);
}

// A value getter whose result is not looked at: the preset stays when the call gives nothing.
template <class T, class F>
T Value(F&& call, T preset = T{}) {
  T value = preset;
  call(&value);
  return value;
}

// A lookup: FALSE only at the end of an enumeration (E_INVALIDARG).
inline BOOL Found(HRESULT hr) { return hr != E_INVALIDARG; }

// Attaches a wrapper to an object handed out by a lookup; the object's reference is released.
template <class W>
void AttachFound(W& wrapper, IDispatch* object) {
  platform::ComPtr<IDispatch> held;
  held.Attach(object);
  wrapper.Attach(held.Get());
}

// A number out of a configuration answer: VT_BOOL (or VT_I2) read as its signed 16-bit value,
// anything else as the 32-bit value it converts to (0 when it does not).
inline LONG Number(const VARIANT& value, VARTYPE sixteenBit) {
  if (value.vt == sixteenBit) return sixteenBit == VT_BOOL ? static_cast<SHORT>(value.boolVal) : value.iVal;
  platform::Variant copy(value);
  return SUCCEEDED(copy.ChangeType(VT_I4)) ? copy.ToInt32() : 0;
}

// A text answer copied; any other type gives an empty text.
inline std::string Text(const VARIANT& value) {
  return value.vt == VT_BSTR && value.bstrVal ? platform::BstrToUtf8(value.bstrVal) : std::string();
}

// The configuration-parameter rule: get(name, &answer) raises on failure; TRUE for S_OK.
template <class Get>
BOOL GetParam(Get&& get, VARTYPE sixteenBit, LONG& value) {
  platform::Variant answer;
  const HRESULT hr = Check(get(&answer));
  value = Number(answer, sixteenBit);
  return hr == S_OK;
}
template <class Get>
BOOL GetParam(Get&& get, std::string& value) {
  platform::Variant answer;
  const HRESULT hr = Check(get(&answer));
  value = Text(answer);
  return hr == S_OK;
}
inline platform::Variant ParamValue(LONG value) { return platform::Variant(static_cast<int32_t>(value)); }
inline platform::Variant ParamValue(const char* value) { return ZEBWrapper::TextVariant(value, false); }

// Converts a returned automation string (freed by its holder).
inline std::string Utf8(const platform::Bstr& text) { return text.Get() ? text.Utf8() : std::string(); }

// A window handle as the 32-bit value the automation interfaces carry.
inline LONG WindowValue(HWND hwnd) { return static_cast<LONG>(reinterpret_cast<intptr_t>(hwnd)); }

}  // namespace KorvanWrap
