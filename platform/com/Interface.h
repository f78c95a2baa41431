// IUnknown, IClassFactory and the machinery that ties an interface to its IID.
//
// An interface is a struct of pure virtual functions deriving from IUnknown. Its IID is declared
// right after it with KRV_INTERFACE_IID, which defines IID_<name> and lets templates find the IID
// from the type (platform::IidOf<I>()); a derived interface without its own declaration does not
// silently take its base's IID, it fails to compile.
#pragma once

#include <type_traits>

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"
#include "platform/core/Types.h"

namespace platform {

namespace detail {
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw "not a hex digit in a GUID";  // a compile-time error when evaluated as a constant
}
constexpr uint32_t HexValue(const char* s, int digits) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) v = (v << 4) | static_cast<uint32_t>(HexDigit(s[i]));
  return v;
}
}  // namespace detail

// A GUID from its text "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces optional. Meant for
// constants: a malformed text stops the compilation.
template <size_t N>
constexpr GUID MakeGuid(const char (&text)[N]) {
  const char* s = text;
  size_t len = N - 1;
  if (len == 38) {
    if (s[0] != '{' || s[37] != '}') throw "GUID braces";
    ++s;
    len = 36;
  }
  if (len != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "GUID layout";
  GUID g{};
  g.Data1 = detail::HexValue(s, 8);
  g.Data2 = static_cast<uint16_t>(detail::HexValue(s + 9, 4));
  g.Data3 = static_cast<uint16_t>(detail::HexValue(s + 14, 4));
  g.Data4[0] = static_cast<uint8_t>(detail::HexValue(s + 19, 2));
  g.Data4[1] = static_cast<uint8_t>(detail::HexValue(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::HexValue(s + 24 + 2 * i, 2));
  return g;
}

// The IID of interface I, as declared with KRV_INTERFACE_IID.
template <class I>
constexpr const IID& IidOf() {
  return KrvIidOf(std::type_identity<I>{});
}

}  // namespace platform

// Defines a named GUID constant (a CLSID, LIBID, service or command group id).
#define KRV_DEFINE_GUID(name, text) inline constexpr GUID name = ::platform::MakeGuid(text)

// Declares the IID of an interface: defines IID_<Itf> and makes platform::IidOf<Itf>() work.
// Use it in the namespace of the interface, right after its definition.
#define KRV_INTERFACE_IID(Itf, text)                                    \
  inline constexpr IID IID_##Itf = ::platform::MakeGuid(text);          \
  constexpr const IID& KrvIidOf(std::type_identity<Itf>) { return IID_##Itf; }

// For calls of the form QueryInterface(IID_PPV_ARGS(&p)).
#define IID_PPV_ARGS(pp)                                                                  \
  ::platform::IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), \
      reinterpret_cast<void**>(pp)

using LCID = DWORD;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release, never through delete on an interface
};
KRV_INTERFACE_IID(IUnknown, "00000000-0000-0000-C000-000000000046")

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};
KRV_INTERFACE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046")
